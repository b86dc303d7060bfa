/*
 * Shared helpers for the Qt tests. A file-scope object points the user-scope settings at an empty
 * temporary folder before any test runs, so window sizes saved by one run never reach the next.
 * onNextModal polls for the next modal window from a timer owned by the application. fullReport
 * and postedReportMismatch build and check report data. The folder helpers try permission bits
 * first and the immutable attribute second, and undo both when neither works. ApplicationFontSize
 * and showSettled get windows ready for layout checks: the first swaps the application font and
 * puts it back, the second shows a window and waits for it.
 */
#include "support/test_support.h"

#include "platform/scripted_dialogs.h"
#include "report/report_file.h"

#include <QApplication>
#include <QDomDocument>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace qvx::test {

namespace {

// The windows keep their sizes in the user's settings. A test or a picture
// starts from none and leaves none: what one run (or the user) left there must
// not size the windows of the next.
const struct FreshSettings
{
    // A static object, so this folder lasts for the whole test process and is removed when the
    // process exits.
    QTemporaryDir dir;
    FreshSettings()
    {
        // Both formats are redirected, so settings land in the empty folder whichever format the
        // windows use.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
} freshSettings;

} // namespace

void onNextModal(std::function<void(QWidget *)> fn, int timeoutMs)
{
    // The timer belongs to the application, so a test that ends before any
    // modal shows leaves nothing behind; it stops before fn runs, since fn
    // may open a nested event loop of its own.
    auto *timer = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    // check runs on every 10 ms tick and once more straight away; the isActive test makes any call
    // that comes after the stop do nothing, so fn runs at most once.
    auto check = [timer, fn = std::move(fn), deadline] {
        if (!timer->isActive())
            return;
        QWidget *modal = QApplication::activeModalWidget();
        // No modal yet and time is left: wait for the next tick. Once the deadline has passed with
        // no modal, the timer stops and fn never runs.
        if (!modal && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (modal)
            fn(modal);
    };
    // The timer is the context object, so the connection ends when deleteLater destroys the timer.
    QObject::connect(timer, &QTimer::timeout, timer, check);
    timer->start(10);
    // A zero-delay call runs check on the next pass of the event loop, before the first 10 ms
    // tick. It is dropped if the timer is already gone.
    QTimer::singleShot(0, timer, check);
}

Report fullReport(int officials, int branches)
{
    Report r;
    // Appended to text fields so that XML special characters (&, <, >, both quotes) and letters
    // beyond ASCII travel through writing and reading.
    const QString markup = QStringLiteral(" & <x> 'q' \"d\" Ünïcødé ñ");
    r.setHeader(slot::cu_number, QStringLiteral("12345"));
    r.setHeader(slot::checkdigit, QStringLiteral("0123"));
    r.setHeader(slot::cu_name, QStringLiteral("Federal Credit Union") + markup);
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2005"));
    r.setHeader(slot::am_date, QStringLiteral("03/15/2005"));
    r.setHeader(slot::street, QStringLiteral("1 Main St") + markup);
    r.setHeader(slot::city, QStringLiteral("Springfield") + markup);
    r.setHeader(slot::state, QStringLiteral("VA"));
    r.setHeader(slot::zip_code, QStringLiteral("22314-1234"));
    r.setHeader(slot::when_open, QStringLiteral("Mon-Fri") + markup);
    r.setHeader(slot::hours, QStringLiteral("9-5") + markup);
    r.setHeader(slot::actual_street, QStringLiteral("2 Office Rd") + markup);
    r.setHeader(slot::actual_city, QStringLiteral("Alexandria") + markup);
    r.setHeader(slot::actual_state, QStringLiteral("VA"));
    r.setHeader(slot::actual_zip_code, QStringLiteral("22315"));
    r.setHeader(slot::cc1, QStringLiteral("True"));
    r.setHeader(slot::cc2, QStringLiteral("False"));
    r.setHeader(slot::cc3, QStringLiteral("False"));
    r.setHeader(slot::phone, QStringLiteral("7035551234"));
    r.setHeader(slot::fax, QStringLiteral("7035554321"));
    r.setHeader(slot::cuemail, QStringLiteral("info@example.org") + markup);
    r.setHeader(slot::cert_name, QStringLiteral("Pat Smith") + markup);
    r.setHeader(slot::cert_title, QStringLiteral("President") + markup);
    r.setHeader(slot::cert_date, QStringLiteral("01/10/2006"));
    r.setHeader(slot::official_changed, QStringLiteral("1"));
    r.setHeader(slot::comments, QStringLiteral("New CEO since March.") + markup);
    for (int i = 0; i < officials; ++i) {
        const QString n = QString::number(i + 1);
        // The status alternates by index: i = 0 gives "F", i = 1 gives "P", i = 2 gives "F" again.
        r.appendOfficial({QStringLiteral("Lastname") + n + markup, QStringLiteral("First") + n + markup, QStringLiteral("Q"),
                          QStringLiteral("Director"), i % 2 ? QStringLiteral("P") : QStringLiteral("F"),
                          QStringLiteral("Street ") + n + markup, QStringLiteral("City") + markup, QStringLiteral("MD"),
                          QStringLiteral("20850"), QStringLiteral("3015550100"), QStringLiteral("3015550199"),
                          QStringLiteral("o") + n + QStringLiteral("@example.org") + markup, QString(), QString()});
    }
    for (int i = 0; i < branches; ++i) {
        const QString n = QString::number(i + 1);
        // "1" in that column on every seventh branch starting at the first: with 200 branches that
        // is rows 0, 7, …, 196, so 29 rows.
        r.appendBranch({QStringLiteral("Branch ") + n + markup, QStringLiteral("Road ") + n + markup, QStringLiteral("Town") + markup,
                        QStringLiteral("NC"), QStringLiteral("27601"), QStringLiteral("USA") + markup, QStringLiteral("9195550000"),
                        i % 7 == 0 ? QStringLiteral("1") : QStringLiteral("0"), QString()});
    }
    return r;
}

QString postedReportMismatch(const QByteArray &body, const QString &pin, const Report &expected)
{
    QDomDocument doc;
    // Parsed without namespace processing. Any parse failure is reported before the pin and the
    // content are looked at.
    if (!doc.setContent(body, false))
        return QStringLiteral("the posted body is not well-formed XML");
    if (doc.documentElement().tagName() != QLatin1String("Report"))
        return QStringLiteral("the posted document is not a Report but ") + doc.documentElement().tagName();
    if (doc.documentElement().attribute(QStringLiteral("pin")) != pin)
        return QStringLiteral("the posted pin is ") + doc.documentElement().attribute(QStringLiteral("pin"));
    Report sent;
    ScriptedDialogs quiet;
    // The scripted dialogs take any message the reader would show; a nonzero result counts as
    // unreadable.
    if (readReportDocument(body, sent, quiet) != 0)
        return QStringLiteral("the posted document does not read as a report");
    // Only operator== is used here, hence the negation.
    if (!(sent == expected))
        return QStringLiteral("the posted report differs from the expected one");
    return QString();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate drops the old content. A short write counts as failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Creates and then removes a file named ".probe"; if the file can be created, the folder still
// accepts new files.
static bool canCreateIn(const QString &path)
{
    QFile probe(path + QStringLiteral("/.probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

bool makeFolderReadOnly(const QString &path)
{
    // Owner may read and enter but not write. Root ignores these bits, so the probe below can
    // still succeed when the tests run as root.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    if (!canCreateIn(path))
        return true;
    // The immutable attribute needs privileges and file system support. It counts only when chattr
    // exits with 0 and the probe then fails.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0 && !canCreateIn(path))
        return true;
    // Neither way worked: both changes are undone so the folder is left writable.
    makeFolderWritable(path);
    return false;
}

void makeFolderWritable(const QString &path)
{
    // Its exit code is ignored, so this also runs where the attribute was never set.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void addFontSizeRows(std::initializer_list<int> points)
{
    QTest::addColumn<int>("points");
    for (int p : points)
        QTest::addRow("%d pt", p) << p;
}

ApplicationFontSize::ApplicationFontSize(int points)
    : m_saved(QApplication::font())
{
    QFont font = m_saved;
    font.setPointSize(points);
    QApplication::setFont(font);
}

ApplicationFontSize::~ApplicationFontSize()
{
    restore();
}

void ApplicationFontSize::restore()
{
    // After an explicit restore() the destructor does nothing, so it cannot undo a font the test
    // set later.
    if (m_restored)
        return;
    QApplication::setFont(m_saved);
    m_restored = true;
}

bool showSettled(QWidget *w)
{
    w->show();
    // The extra 50 ms lets pending layout and paint events run. The result says only whether the
    // window was exposed.
    const bool exposed = QTest::qWaitForWindowExposed(w);
    QTest::qWait(50);
    return exposed;
}

} // namespace qvx::test
