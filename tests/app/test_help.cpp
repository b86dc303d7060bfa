#include "app/mdi_main.h"
#include "app/shell_windows.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "report/report.h"
#include "validation/frm_messages.h"
#include "validation/validation.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

using namespace qvx;

namespace {

enum Modes { CreditUnion = 1, RegionalOffice = 2, Both = 3 };

struct Message
{
    QString text;
    QString file;
    int modes = Both;
};

// Which mode can show the texts of a source file; the rest can show theirs in both.
int modesOf(const QString &file)
{
    static const QStringList regional = {QStringLiteral("submission/server_upload"),
                                         QStringLiteral("validation/address_verification"), QStringLiteral("regional/"),
                                         QStringLiteral("central/"), QStringLiteral("forms/statement_commands")};
    // The agency's answers to a Courio filing are shown as its status.
    static const QStringList creditUnion = {QStringLiteral("submission/submission_texts"),
                                            QStringLiteral("submission/post_report"),
                                            QStringLiteral("agency/filing_service")};
    // Compare with Previous Year runs in both: from the central database or a file.
    if (file.contains(QLatin1String("regional_windows/frm_compare")))
        return Both;
    for (const QString &part : regional)
        if (file.contains(part))
            return RegionalOffice;
    for (const QString &part : creditUnion)
        if (file.contains(part))
            return CreditUnion;
    return Both;
}

// The same for one of its texts: the upload asks the filing commands' question
// about unsaved changes too.
int modesOf(const QString &file, const QString &text)
{
    return text == QLatin1String("Save Changes?") ? int(Both) : modesOf(file);
}

// One source file with its comments removed and every string literal (adjacent
// ones joined) replaced by @n@, n indexing literals.
struct Source
{
    QString path;
    QString code;
    QStringList literals;
    QStringList characters; // the character literals, unescaped
};

Source lex(const QString &path, const QString &text)
{
    Source s{path, QString(), {}, {}};
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        const bool lineStart = i == 0 || text.at(i - 1) == QLatin1Char('\n');
        if ((c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('/')) ||
            (lineStart && c == QLatin1Char('#'))) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'')) {
            s.code += c;
            ++i;
            QString value;
            while (i < n && text.at(i) != QLatin1Char('\'')) {
                if (text.at(i) == QLatin1Char('\\'))
                    s.code += text.at(i++);
                value += text.at(i);
                s.code += text.at(i++);
            }
            s.code += QLatin1Char('\'');
            ++i;
            s.characters << value;
        } else if (c == QLatin1Char('"')) {
            QString value;
            ++i;
            while (i < n && text.at(i) != QLatin1Char('"')) {
                QChar ch = text.at(i++);
                if (ch == QLatin1Char('\\') && i < n) {
                    const QChar e = text.at(i++);
                    ch = e == QLatin1Char('r') ? QChar(u'\r') : e == QLatin1Char('n') ? QChar(u'\n') : e;
                }
                value += ch;
            }
            ++i;
            // "a" "b" is one literal.
            static const QRegularExpression joined(QStringLiteral("@(\\d+)@\\s*$"));
            const auto m = joined.match(s.code);
            if (m.hasMatch()) {
                s.literals[m.captured(1).toInt()] += value;
            } else {
                s.code += QLatin1Char('@') + QString::number(s.literals.size()) + QLatin1Char('@');
                s.literals << value;
            }
        } else {
            s.code += c;
            ++i;
        }
    }
    return s;
}

// The text of a call's first argument, from just after its opening parenthesis.
QString firstArgument(const QString &code, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (depth-- == 0)
                return code.mid(open, i - open);
        } else if (c == QLatin1Char(',') && depth == 0)
            return code.mid(open, i - open);
    }
    return QString();
}

// The sources of the windows program, lexed.
QList<Source> programSources()
{
    QList<Source> sources;
    QDirIterator it(QStringLiteral(QVX_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Platform code shows what it is given; the command-line tools print
        // rather than show, the agency's among them with what central/ keeps
        // for them alone (schema_use). The upload server's answers to a
        // filing are the exception: the credit union sees them as its status.
        const bool filingAnswers = path.contains(QLatin1String("/agency/filing_service."));
        if (path.contains(QLatin1String("/platform/")) ||
            (path.contains(QLatin1String("/agency/")) && !filingAnswers) || path.endsWith(QLatin1String("_tool.cpp")) ||
            path.endsWith(QLatin1String("/make_zip_table_main.cpp")) ||
            path.endsWith(QLatin1String("/zip_table.cpp")) || path.endsWith(QLatin1String("/staff.cpp")) ||
            path.contains(QLatin1String("/central/schema_use.")))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QString text = QString::fromUtf8(f.readAll());
        // Of the filing service's declarations only its answers' texts; the
        // rest are the log's words and the server's path.
        if (filingAnswers && path.endsWith(QLatin1String(".h"))) {
            const qsizetype from = text.indexOf(QLatin1String("namespace filing_text {"));
            const qsizetype to = text.indexOf(QLatin1String("} // namespace filing_text"));
            text = from >= 0 && to > from ? text.mid(from, to - from) + QLatin1String("}") : QString();
        }
        sources << lex(path.mid(qsizetype(sizeof(QVX_SOURCE_DIR))), text);
    }
    return sources;
}

// Every text the windows program can show the user, read from its sources:
// the prompts of message and input boxes and the status bar texts (literals,
// and named texts by name), the findings of the checks, and the named texts
// of the message catalogues (the *_text namespaces and the checks' headers).
QList<Message> collectMessages()
{
    const QList<Source> sources = programSources();

    QList<Message> found;
    QHash<QString, QList<Message>> named;
    static const QRegularExpression literal(QStringLiteral("@(\\d+)@"));
    static const QRegularExpression identifier(QStringLiteral("\\b([A-Za-z_]\\w*)\\b"));
    const auto addLiterals = [&](const Source &s, const QString &code) {
        for (auto m = literal.globalMatch(code); m.hasNext();)
            found << Message{s.literals.at(m.next().captured(1).toInt()), s.path, modesOf(s.path)};
    };

    static const QRegularExpression definition(
        QStringLiteral("\\b([A-Za-z_]\\w*)\\s*=\\s*(?:QStringLiteral|QLatin1String|QString)?\\s*\\(?\\s*@(\\d+)@"));
    static const QRegularExpression textFunction(QStringLiteral("\\bQString\\s+(\\w+)\\s*\\([^;{]*\\)\\s*\\{"));
    // The connect sequence's texts are kept per caller.
    static const QRegularExpression catalogue(QStringLiteral("namespace (?:\\w+::)*(\\w+_text|server_caller) \\{"));
    for (const Source &s : sources) {
        for (auto m = definition.globalMatch(s.code); m.hasNext();) {
            const auto d = m.next();
            named[d.captured(1)] << Message{s.literals.at(d.captured(2).toInt()), s.path, modesOf(s.path)};
            // What the checks declare in their headers are their findings.
            if (s.path.contains(QLatin1String("validation/")) && s.path.endsWith(QLatin1String(".h")))
                found << named[d.captured(1)].last();
        }
        // A function that builds a text answers for the texts in its body.
        for (auto m = textFunction.globalMatch(s.code); m.hasNext();) {
            const auto f = m.next();
            const QString body =
                s.code.mid(f.capturedEnd(), s.code.indexOf(QStringLiteral("\n}"), f.capturedEnd()) - f.capturedEnd());
            for (auto l = literal.globalMatch(body); l.hasNext();)
                named[f.captured(1)] << Message{s.literals.at(l.next().captured(1).toInt()), s.path, modesOf(s.path)};
        }
        for (auto m = catalogue.globalMatch(s.code); m.hasNext();) {
            const auto c = m.next();
            const QRegularExpression close(QStringLiteral("\\} // namespace (?:\\w+::)*") + c.captured(1));
            qsizetype end = s.code.indexOf(close, c.capturedEnd());
            if (end < 0)
                end = s.code.size();
            addLiterals(s, s.code.mid(c.capturedEnd(), end - c.capturedEnd()));
        }
    }

    static const QRegularExpression shown(QStringLiteral("\\b(message|input|setStatus|setStatusText|status)\\s*\\("));
    // The phone fields' own check is given its message with the field, and so
    // is a refusal that puts the cursor on the field it names.
    static const QRegularExpression givenWithField(
        QStringLiteral("\\b(?:installPhoneLeavingCheck\\s*\\(|refuse\\s*\\(\\s*\\w+\\s*,)([^;]*);"));
    // Texts gathered for a box, and the error texts that commands show.
    static const QRegularExpression appended(QStringLiteral("\\b(errors|findings|error)\\s*\\+?=([^;=][^;]*);"));
    static const QRegularExpression finding(
        QStringLiteral("\\.(required|fixed|row|rowRequired|duplicate)\\s*\\(([^;]*);"));
    static const QRegularExpression requiredTable(QStringLiteral("\\{\\s*slot::\\w+\\s*,\\s*(@\\d+@)\\s*\\}"));
    static const QRegularExpression listLine(QStringLiteral("\\btext\\s*\\+?=([^;=][^;]*);"));
    for (const Source &s : sources) {
        QStringList expressions;
        for (auto m = shown.globalMatch(s.code); m.hasNext();)
            expressions << firstArgument(s.code, m.next().capturedEnd());
        for (auto m = givenWithField.globalMatch(s.code); m.hasNext();)
            expressions << m.next().captured(1);
        for (const auto *re : {&appended, &finding})
            for (auto m = re->globalMatch(s.code); m.hasNext();)
                expressions << m.next().captured(2);
        for (auto m = requiredTable.globalMatch(s.code); m.hasNext();)
            expressions << m.next().captured(1);
        // The lists of the checks, and the summaries that are all this file shows.
        if (s.path.contains(QLatin1String("validation/validation.cpp")))
            for (auto m = listLine.globalMatch(s.code); m.hasNext();)
                expressions << m.next().captured(1);
        if (s.path.contains(QLatin1String("forms/statement_commands.cpp")))
            expressions << s.code;
        for (const QString &e : expressions) {
            addLiterals(s, e);
            // Named texts: constants by name anywhere, local variables of the same file.
            for (auto m = identifier.globalMatch(e); m.hasNext();) {
                const QString name = m.next().captured(1);
                for (const Message &text : named.value(name))
                    if (name.at(0).isUpper() || text.file == s.path)
                        found << text;
            }
        }
    }
    for (Message &m : found)
        m.modes = modesOf(m.file, m.text);
    return found;
}

QString folded(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

// The plain text of a help document from its message index on.
QString messageIndex(const QString &file)
{
    QFile f(QStringLiteral(QVX_SOURCE_DIR "/help/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString html = QString::fromUtf8(f.readAll());
    const qsizetype start = html.indexOf(QStringLiteral("<a name=\"messages\">"));
    if (start < 0)
        return QString();
    QTextDocument doc;
    doc.setHtml(html.mid(start));
    return folded(doc.toPlainText());
}

// One row of a message table: the message as the guide quotes it, and what
// the guide says causes it, each as plain text.
struct IndexEntry
{
    QString message;
    QString cause;
};

QList<IndexEntry> indexEntries(const QString &file)
{
    QFile f(QStringLiteral(QVX_SOURCE_DIR "/help/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(f.readAll());
    const qsizetype start = html.indexOf(QStringLiteral("<a name=\"messages\">"));
    if (start < 0)
        return {};
    const auto plain = [](const QString &cell) {
        QTextDocument doc;
        doc.setHtml(cell);
        return folded(doc.toPlainText());
    };
    static const QRegularExpression row(QStringLiteral("<tr><td><b>(.*?)</b></td><td>(.*?)</td><td>.*?</td></tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    QList<IndexEntry> entries;
    for (auto m = row.globalMatch(html, start); m.hasNext();) {
        const auto r = m.next();
        entries << IndexEntry{plain(r.captured(1)), plain(r.captured(2))};
    }
    return entries;
}

// Where a quoted message has a stand-in for what the program fills in: words
// in lower case between parentheses, n for a number, XX for a state code.
QList<std::pair<qsizetype, qsizetype>> standIns(const QString &message)
{
    static const QRegularExpression standIn(QStringLiteral("\\([a-z][a-z ]*\\)|\\bn\\b|\\bXX\\b"));
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (auto m = standIn.globalMatch(message); m.hasNext();) {
        const auto s = m.next();
        spans.append({s.capturedStart(), s.capturedEnd()});
    }
    return spans;
}

// Whether message, blanks aside, is a run of the program's texts, with a
// stand-in wherever the program puts in a value of its own.
bool madeOfTexts(const QString &message, const QSet<QString> &texts)
{
    const auto spans = standIns(message);
    QList<bool> reached(message.size() + 1, false);
    reached[0] = true;
    for (qsizetype i = 0; i <= message.size(); ++i) {
        if (!reached.at(i))
            continue;
        qsizetype at = i;
        while (at < message.size() && message.at(at).isSpace())
            ++at;
        if (at == message.size())
            return true;
        for (const auto &[from, to] : spans)
            if (from == at)
                reached[to] = true;
        const QStringView rest = QStringView(message).mid(at);
        for (const QString &text : texts)
            if (rest.startsWith(text))
                reached[at + text.size()] = true;
    }
    return false;
}

// The message as a pattern over a finding's folded text.
QRegularExpression messagePattern(const QString &message)
{
    QString pattern = QStringLiteral("^");
    qsizetype done = 0;
    for (const auto &[from, to] : standIns(message)) {
        pattern += QRegularExpression::escape(message.mid(done, from - done)) + QStringLiteral(".+?");
        done = to;
    }
    return QRegularExpression(pattern + QRegularExpression::escape(message.mid(done)) + QLatin1Char('$'));
}

void setCell(Report &r, const FindingTarget &t, const QString &value)
{
    switch (t.area) {
    case FindingTarget::Header: r.setHeader(t.field, value); break;
    case FindingTarget::Official: r.setOfficial(t.row, t.field, value); break;
    case FindingTarget::Branch: r.setBranch(t.row, t.field, value); break;
    case FindingTarget::None: break;
    }
}

const Finding *findingFor(const QList<Finding> &findings, const QRegularExpression &message)
{
    for (const Finding &f : findings)
        if (message.match(folded(f.text)).hasMatch())
            return &f;
    return nullptr;
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void index_holdsEveryMessageOfItsMode_data();
    void index_holdsEveryMessageOfItsMode();
    void index_quotesWhatTheProgramShows_data();
    void index_quotesWhatTheProgramShows();
    void contents_opensModeGuide();
    void messagesWindow_f1OpensIndex();
};

void TestHelp::index_holdsEveryMessageOfItsMode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");
    QTest::newRow("Credit Union") << QStringLiteral("qvx.html") << int(CreditUnion);
    QTest::newRow("Regional Office") << QStringLiteral("qvx-regional.html") << int(RegionalOffice);
}

void TestHelp::index_holdsEveryMessageOfItsMode()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    const QString index = messageIndex(file);
    QVERIFY2(!index.isEmpty(), "the help has no message index");

    const QList<Message> messages = collectMessages();
    // The collection itself is checked on texts of each kind it reads.
    QStringList texts;
    for (const Message &m : messages)
        texts << m.text;
    for (const char *sample : {"Save Changes Before Exit?", " Official's Zip Address", "Mailing Address City",
                               "Certifying Official Tite is Required!\r", " has invalid State", "Invalid PinNumber",
                               "Problem Sending the Transmission File!", "Office Address Zipcode Not Found!",
                               "Quorix closed before your last changes were saved. Restore them?", "Printing..."})
        QVERIFY2(texts.contains(QString::fromUtf8(sample)), sample);

    QStringList missing;
    for (const Message &m : messages) {
        const QString text = folded(m.text);
        // SQL texts kept beside the messages are not shown.
        if (!(m.modes & mode) || text.isEmpty() || index.contains(text) || text.startsWith(QLatin1String("Select ")) ||
            text == QLatin1String("Like"))
            continue;
        const QString entry = QLatin1Char('"') + text + QStringLiteral("\" (") + m.file + QLatin1Char(')');
        if (!missing.contains(entry)) {
            missing << entry;
            qWarning().noquote() << "not in the index:" << entry;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the index:\n") + missing.join(QLatin1Char('\n'))));
}

void TestHelp::index_quotesWhatTheProgramShows_data()
{
    index_holdsEveryMessageOfItsMode_data();
}

void TestHelp::index_quotesWhatTheProgramShows()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    const QList<IndexEntry> entries = indexEntries(file);
    QVERIFY2(entries.size() > 50, "the message tables were not read");

    QSet<QString> texts;
    for (const Source &s : programSources())
        for (const QString &literal : s.literals + s.characters)
            if (const QString text = folded(literal); !text.isEmpty() && (modesOf(s.path, literal) & mode))
                texts.insert(text);

    // Every field blank: one official, a domestic and a foreign branch.
    Report blank;
    blank.setOfficialCount(1);
    blank.setBranchCount(2);
    blank.setBranch(1, bcol::isforeign, QStringLiteral("1"));
    const QDate today(2006, 1, 15);
    const QList<Finding> blankFindings = ReportFindings(blank, today);
    const QString blankCause = QStringLiteral("is empty (or holds only blanks)");

    QStringList wrong;
    for (const IndexEntry &entry : entries) {
        if (!madeOfTexts(entry.message, texts)) {
            wrong << QLatin1Char('"') + entry.message + QStringLiteral("\" is no text this version shows");
            continue;
        }
        // A message said to come from an empty field comes from that field
        // when it is blank, and from nothing else in it.
        if (!entry.cause.contains(blankCause))
            continue;
        const QRegularExpression pattern = messagePattern(entry.message);
        const Finding *finding = findingFor(blankFindings, pattern);
        if (!finding) {
            wrong << QLatin1Char('"') + entry.message + QStringLiteral("\" does not come from a blank field");
            continue;
        }
        Report filled = blank;
        setCell(filled, finding->target, QStringLiteral("x"));
        if (findingFor(ReportFindings(filled, today), pattern))
            wrong << QLatin1Char('"') + entry.message + QStringLiteral("\" comes from a field that is not empty");
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TestHelp::contents_opensModeGuide()
{
    AppState state;
    state.appType = QStringLiteral("1");
    state.modeText = QStringLiteral("Credit Union ");
    state.programDir = QStringLiteral(QVX_SOURCE_DIR);
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    MDImain window(ctx);
    window.endProgram = [] {};
    window.runCommand(QStringLiteral("mnuContents"));
    QVERIFY(window.helpWindow());
    QTextBrowser *browser = window.helpWindow()->browser();
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Credit Union Version")));
    QVERIFY(browser->source().fragment().isEmpty());

    // The messages window asks for the index; the frame opens it there.
    window.showHelp(QStringLiteral("messages"));
    QCOMPARE(browser->source().fragment(), QStringLiteral("messages"));
    QVERIFY(browser->verticalScrollBar()->value() > 0);
}

void TestHelp::messagesWindow_f1OpensIndex()
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    frmMessages window(ctx);
    window.setMessage(QStringLiteral("Hours is a required field \r\n"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.lblHint->isVisible());
    QVERIFY(window.lblHint->text().contains(QStringLiteral("Help on these messages")));
    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().kind, QStringLiteral("help"));
    QCOMPARE(dialogs.shown().first().prompt, QStringLiteral("messages"));

    // The confirmation is no list of errors.
    state.resultKind = ResultKind::Courio;
    frmMessages confirmation(ctx);
    confirmation.show();
    QVERIFY(!confirmation.lblHint->isVisible());
}

QTEST_MAIN(TestHelp)
#include "test_help.moc"
