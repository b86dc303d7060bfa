#include "regional_windows/frm_search_by_number.h"

#include "core/app_state.h"
#include "forms/form_support.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window_placement.h"
#include "regional_windows/frm_search.h"
#include "regional/report_history.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStringListModel>
#include <QVBoxLayout>

namespace qvx {

frmSearchByNumber::frmSearchByNumber(Context ctx, ServerHooks hooks, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmSearchByNumber"));
    setWindowTitle(QStringLiteral("Open"));
    setModal(true);

    txtCuNumber = named<QLineEdit>(this, QStringLiteral("txtCuNumber"));
    txtCuNumber->setMaxLength(5);
    txtCuNumber->installEventFilter(this);
    fitChars(txtCuNumber, 7);
    txtYear = named<QLineEdit>(this, QStringLiteral("txtYear"));
    fitChars(txtYear, 6);
    UpDown1 = named<QSpinBox>(this, QStringLiteral("UpDown1"));
    const int thisYear = ctx.clock.today().year();
    // A year's report is filed after the year ends, so the last year that has
    // ended is the one staff look for first; this year stays one step up.
    const int lastEndedYear = thisYear - 1;
    UpDown1->setRange(thisYear - 10, thisYear);
    UpDown1->setValue(lastEndedYear);
    UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    UpDown1->setFixedWidth(UpDown1->sizeHint().height()); // arrows only, beside the year
    UpDown1->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
    txtYear->setText(QString::number(lastEndedYear));
    connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) { txtYear->setText(QString::number(v)); });

    // The years with a report of the charter, offered by the year field; any
    // other year can still be typed.
    lblYears = named<QLabel>(this, QStringLiteral("lblYears"));
    lblYears->setBuddy(txtYear);
    m_years = new QStringListModel(this);
    m_yearCompleter = new QCompleter(m_years, this);
    m_yearCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_yearCompleter->setMaxVisibleItems(11);
    txtYear->setCompleter(m_yearCompleter);
    txtYear->installEventFilter(this);
    // What the year holds, said of the year field as the years above are.
    lblVersions = named<QLabel>(this, QStringLiteral("lblVersions"));
    lblVersions->setBuddy(txtYear);
    connect(txtYear, &QLineEdit::textChanged, this, &frmSearchByNumber::showVersions);
    // A charter changed says nothing of the old one's versions.
    connect(txtCuNumber, &QLineEdit::textChanged, this, &frmSearchByNumber::showVersions);
    connect(txtCuNumber, &QLineEdit::editingFinished, this, &frmSearchByNumber::lookUpYears);
    connect(txtCuNumber, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.size() == txtCuNumber->maxLength())
            lookUpYears();
    });

    const auto button = [this](const char *name, const char *text, void (frmSearchByNumber::*slot)()) {
        auto *b = named<QPushButton>(this, QLatin1String(name));
        b->setText(QLatin1String(text));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    CmdBrowse = button("CmdBrowse", "&Browse", &frmSearchByNumber::CmdBrowse_Click);
    cmdOk = button("cmdOk", "&OK", &frmSearchByNumber::cmdOk_Click);
    cmdCancel = button("cmdCancel", "&Cancel", &frmSearchByNumber::reject);
    cmdOk->setDefault(true);

    auto *form = new QFormLayout;
    Captions caption(this);
    auto *charterRow = new QHBoxLayout;
    charterRow->addWidget(txtCuNumber);
    charterRow->addWidget(CmdBrowse);
    charterRow->addStretch();
    form->addRow(caption(QStringLiteral("Charter Number:"), txtCuNumber), charterRow);
    auto *yearRow = new QHBoxLayout;
    yearRow->setSpacing(0);
    yearRow->addWidget(txtYear);
    yearRow->addWidget(UpDown1);
    yearRow->addStretch();
    form->addRow(caption(QStringLiteral("Report Year:"), txtYear), yearRow);
    form->addRow(QString(), lblYears);
    form->addRow(QString(), lblVersions);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    txtCuNumber->setAccessibleDescription(QStringLiteral("Up to 5 digits"));
    txtYear->setAccessibleDescription(QStringLiteral("YYYY"));
    // The arrows beside the year show no number of their own.
    describeField(UpDown1, QStringLiteral("Report Year up or down"));
    setEntryOrder({txtCuNumber, txtYear, UpDown1, CmdBrowse, cmdOk, cmdCancel});
    keepWindowPlacement(this, QStringLiteral("searchByNumber"));
}

frmSearchByNumber::~frmSearchByNumber()
{
    // QDialog's destructor hides the window, and the charter field then loses
    // the focus and finishes its editing: that must not look years up in a
    // window that is half gone.
    txtCuNumber->disconnect(this);
}

namespace {

// The dialog's own check: true, with the box said, when it refuses charter.
bool refuseFederalCharter(Context &ctx, const QString &charter)
{
    if (!federalAccessDenied(ctx.state, charter))
        return false;
    ctx.dialogs.message(retrieval_text::FederalDenied, OKOnly | Critical, QStringLiteral("Quorix"));
    return true;
}

void retrieveAfterDialog(Context &ctx, const RetrievalHooks &hooks, const QString &charter, const QString &year)
{
    // The dialog is gone from the screen before the server is asked.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    RetrieveServerReport(ctx, hooks, charter, year);
}

} // namespace

bool frmSearchByNumber::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtYear && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down && !m_years->stringList().isEmpty()) {
        showYears();
        return true;
    }
    if (watched == txtCuNumber && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Digits and Backspace are typed; other keys that would type
        // something are dropped. Keys that type nothing (arrows, Tab) pass.
        if (key->key() != Qt::Key_Backspace && !text.isEmpty() && text.at(0).isPrint() &&
            !(text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmSearchByNumber::CmdBrowse_Click()
{
    const QString chosen = frmSearch::showModal(m_ctx, m_hooks, this);
    if (!chosen.isEmpty()) {
        txtCuNumber->setText(chosen);
        lookUpYears();
    }
}

QStringList frmSearchByNumber::offeredYears() const
{
    return m_years->stringList();
}

void frmSearchByNumber::showYears()
{
    if (m_years->stringList().isEmpty())
        return;
    m_yearCompleter->setCompletionPrefix(QString());
    m_yearCompleter->complete();
    // The year already in the field is the one marked in the list.
    const int at = m_years->stringList().indexOf(txtYear->text().trimmed());
    if (at >= 0)
        m_yearCompleter->popup()->setCurrentIndex(m_yearCompleter->completionModel()->index(at, 0));
}

void frmSearchByNumber::lookUpYears()
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString charter = txtCuNumber->text().trimmed();
    if (charter == m_yearsCharter)
        return;
    m_yearsCharter = charter;
    QStringList years;
    const bool found = digits.match(charter).hasMatch() && ReportYears(m_ctx, m_hooks, charter, years, &m_versions);
    m_yearsFound = found && !years.isEmpty();
    if (!found)
        m_versions.clear();
    m_years->setStringList(years);
    showVersions();
    QString line;
    if (found && years.isEmpty())
        line = QStringLiteral("No reports on file for charter ") + charter + QLatin1Char('.');
    else if (found)
        line = QStringLiteral("Reports on file: ") + years.join(QStringLiteral(", "));
    // Heard when it changes, and with the year field whenever that is entered.
    announceText(lblYears, line);
    txtYear->setAccessibleDescription(line.isEmpty() ? QStringLiteral("YYYY") : QStringLiteral("YYYY. ") + line);
    if (txtYear->hasFocus())
        showYears();
}

void frmSearchByNumber::showVersions()
{
    QString line;
    const QString year = txtYear->text().trimmed();
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    // Said of a whole year only, not of one half typed.
    if (m_yearsFound && txtCuNumber->text().trimmed() == m_yearsCharter && fourDigits.match(year).hasMatch()) {
        QList<ReportVersion> ofYear;
        for (const ReportVersion &v : std::as_const(m_versions))
            if (QString::number(v.year) == year)
                ofYear << v;
        if (ofYear.isEmpty())
            line = QStringLiteral("No report on file for ") + year + QLatin1Char('.');
        else if (ofYear.size() == 1)
            line = QStringLiteral("1 version on file; ") + versionStoredText(ofYear.constFirst());
        else
            line = QString::number(ofYear.size()) + QStringLiteral(" versions on file; latest ") +
                   versionStoredText(ofYear.constFirst());
    }
    if (lblVersions->text() != line)
        announceText(lblVersions, line);
}

void frmSearchByNumber::cmdOk_Click()
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString charter = txtCuNumber->text().trimmed();
    // A pasted number with anything but digits in it counts as none.
    if (charter.isEmpty() || !digits.match(charter).hasMatch())
        return;
    if (refuseFederalCharter(m_ctx, charter))
        return;
    m_charter = charter;
    m_year = txtYear->text().trimmed();
    accept();
}

void OpenCharterCommand(Context &ctx, QWidget *parent, const RetrievalHooks &hooks)
{
    QString charter;
    QString year;
    {
        frmSearchByNumber dialog(ctx, hooks.server, parent);
        if (dialog.exec() != QDialog::Accepted)
            return;
        charter = dialog.charter();
        year = dialog.year();
    }
    retrieveAfterDialog(ctx, hooks, charter, year);
}

bool OpenCharterReport(Context &ctx, const RetrievalHooks &hooks, const QString &charter, const QString &year)
{
    if (refuseFederalCharter(ctx, charter))
        return false;
    retrieveAfterDialog(ctx, hooks, charter, year);
    return true;
}

} // namespace qvx
