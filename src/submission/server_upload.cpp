#include "submission/server_upload.h"

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "submission/submission_rules.h"

namespace qvx {

namespace {

// Splits at each occurrence of mark in turn.
QString stripMark(QString t, QChar mark)
{
    for (qsizetype at = t.indexOf(mark); at >= 0; at = t.indexOf(mark)) {
        const QString left = t.left(at);
        const QString right = t.mid(at + 1);
        if (right.trimmed().isEmpty())
            t = left;
        else if (right.startsWith(QLatin1Char(' ')))
            t = left + right;
        else
            t = left + QLatin1Char(' ') + right;
    }
    return t;
}

QString withLeadingBlank(int n)
{
    return n < 0 ? QString::number(n) : QString(QLatin1Char(' ') + QString::number(n));
}

// The pool and data object of one upload, released on every way out.
class UploadSession
{
public:
    UploadSession(Context &ctx, const UploadHooks &hooks) : m_ctx(ctx), m_hooks(hooks) {}
    ~UploadSession() { release(); }
    UploadSession(const UploadSession &) = delete;
    UploadSession &operator=(const UploadSession &) = delete;

    // The connect sequence; false after 11 attempts at one stage. A pool that
    // cannot be created raises, as for the other callers that do not retry it.
    bool connect();
    DataObject &data() { return *m_data; }
    void release();

private:
    void status(const QString &text)
    {
        if (m_hooks.setStatus)
            m_hooks.setStatus(text);
    }

    static constexpr int Attempts = 11;
    static constexpr int WaitMs = 1000;

    Context &m_ctx;
    const UploadHooks &m_hooks;
    std::unique_ptr<ObjectPool> m_pool;
    std::unique_ptr<DataObject> m_data;
    qint16 m_project = -1;
    qint16 m_class = -1;
    bool m_busy = false;
};

bool UploadSession::connect()
{
    m_busy = true;
    if (m_hooks.setBusy)
        m_hooks.setBusy(true);
    status(upload_text::Connecting);
    m_pool = m_ctx.state.factory.createAs<ObjectPool>(ObjectPool::ClassName);

    m_project = -1;
    for (int counter = 0; counter < Attempts;) {
        m_pool->objGetProjInstance(ObjectPool::ProjectName, m_project);
        if (m_project >= 0)
            break;
        ++counter;
        status(QStringLiteral("Requesting Project Instance. Please Wait For Retry ") + withLeadingBlank(counter) +
               QStringLiteral("..."));
        m_ctx.clock.wait(WaitMs);
    }
    if (m_project < 0)
        return false;

    m_class = -1;
    status(QStringLiteral("Requesting Object From Zembra. Please Wait..."));
    for (int counter = 0; counter < Attempts;) {
        m_data = m_pool->objGetClassInstance(DataObject::ClassName, m_project, m_class);
        if (m_class >= 0 && m_data)
            break;
        m_data.reset();
        ++counter;
        status(QStringLiteral("Requesting Object From Zembra. Please Wait For Retry ") + withLeadingBlank(counter + 1) +
               QStringLiteral("..."));
        m_ctx.clock.wait(WaitMs);
    }
    if (!m_data)
        return false;
    status(upload_text::ObjectCreated);
    m_data->setComputerName(QString());
    m_data->setUserName(m_ctx.state.employeeNumber);
    return true;
}

void UploadSession::release()
{
    m_data.reset();
    if (m_pool) {
        try {
            m_pool->ReturnProjInstance(m_project, m_class);
        } catch (const RuntimeError &) {
            // Giving the instance back is the pool's own affair; the upload's
            // outcome is already decided.
        }
        m_pool.reset();
    }
    if (m_busy && m_hooks.setBusy)
        m_hooks.setBusy(false);
    m_busy = false;
}

} // namespace

QString StripNamePunctuation(QString text)
{
    return stripMark(stripMark(std::move(text), QLatin1Char(',')), QLatin1Char('.'));
}

void CleanOfficialNames(Report &report)
{
    for (int row = 0; row < report.officialCount(); ++row) {
        for (int column : {int(ocol::lastname), int(ocol::firstname), int(ocol::midinit)}) {
            QString text = report.official(row, column);
            if (column == ocol::midinit && !text.trimmed().isEmpty())
                text = text.trimmed().left(1);
            report.setOfficial(row, column, StripNamePunctuation(text));
        }
    }
}

QString DeriveSecurityFlag(const QString &addLevel, const QString &employeeRegion, const QString &scopeCode,
                           QString &errorText)
{
    errorText.clear();
    if (addLevel == QLatin1String("G") || addLevel == QLatin1String("R"))
        return QString(addLevel + employeeRegion).trimmed();
    if (addLevel == QLatin1String("S"))
        return QString(addLevel + scopeCode).trimmed();
    if (addLevel == QLatin1String("N"))
        errorText = upload_text::PermissionDenied;
    return QString();
}

ReportArrays ReportArrays::from(const Report &report)
{
    ReportArrays a;
    for (int s = 0; s <= slot::comments; ++s)
        a.header << report.header(s);
    for (int row = 0; row < report.officialCount(); ++row) {
        QStringList cells;
        for (int c = 0; c <= ocol::acctnumber; ++c)
            cells << report.official(row, c);
        a.officials << cells;
    }
    for (int row = 0; row < report.branchCount(); ++row) {
        QStringList cells;
        for (int c = 0; c <= bcol::isforeign; ++c)
            cells << report.branch(row, c);
        a.branches << cells;
    }
    return a;
}

UploadOutcome UploadReport(Context &ctx, const UploadHooks &hooks)
{
    AppState &state = ctx.state;
    UploadSession session(ctx, hooks);
    const auto status = [&](const QString &text) {
        if (hooks.setStatus)
            hooks.setStatus(text);
    };
    try {
        if (!session.connect())
            return UploadOutcome::Unreachable;

        QString error;
        const QString securityFlag =
            DeriveSecurityFlag(state.permissionLevels[0], state.employeeRegion, state.scopeCode, error);
        if (!error.isEmpty()) {
            ctx.dialogs.message(error, OKOnly);
            return UploadOutcome::Refused;
        }
        DataObject &data = session.data();
        data.setSecurityFlag(securityFlag);
        data.setComputerName(QString());
        data.setUserName(state.employeeNumber);

        CleanOfficialNames(state.report);
        if (hooks.refreshOfficialsGrid)
            hooks.refreshOfficialsGrid();

        ReportArrays arrays = ReportArrays::from(state.report);
        error = QStringLiteral(" ");
        // 2: the header array is one row of slots; 4: the tables are given as
        // rows of cells; true: a report already stored for that credit union
        // and report date is replaced. The data object takes them as fixed.
        data.AddReport(arrays.header, arrays.officials, arrays.branches, 2, 4, true, error);
        const bool accepted = error.trimmed().isEmpty();
        status(accepted ? upload_text::Successful : upload_text::Failed);
        if (!accepted)
            ctx.dialogs.message(error, OKOnly);
        data.CloseIt();
        return accepted ? UploadOutcome::Accepted : UploadOutcome::Refused;
    } catch (const RuntimeError &e) {
        ctx.dialogs.message(submissionErrorText(e), OKOnly);
        return UploadOutcome::Unreachable;
    }
}

} // namespace qvx
