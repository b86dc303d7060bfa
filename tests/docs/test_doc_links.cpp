// The README and the guides under docs/ link to each other, to headings and to
// pictures. A heading renamed or a file moved leaves a link that goes nowhere
// on a page nobody rereads; this finds each one, with its file and line.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The anchor a Markdown renderer gives a heading: letters, digits, blanks,
// hyphens and underscores kept, lower case, blanks as hyphens; a repeated
// heading gets -1, -2, ...
QString anchorOf(const QString &heading)
{
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
        else if (c == QLatin1Char(' '))
            anchor += QLatin1Char('-');
    }
    return anchor;
}

// A Markdown file's lines with its fenced code blocks blanked, so that neither
// a heading nor a link inside one counts.
QStringList proseLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    bool inFence = false;
    for (QString &line : lines) {
        const bool fence = line.trimmed().startsWith(QStringLiteral("```"));
        if (fence || inFence)
            line.clear();
        if (fence)
            inFence = !inFence;
    }
    return lines;
}

QSet<QString> anchorsIn(const QString &path)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.*?)\\s*#*\\s*$"));
    QSet<QString> anchors;
    QHash<QString, int> seen;
    for (const QString &line : proseLines(path)) {
        const QRegularExpressionMatch m = heading.match(line);
        if (!m.hasMatch())
            continue;
        // What a heading shows: the text of its links and code spans.
        QString text = m.captured(1);
        text.replace(QRegularExpression(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)")), QStringLiteral("\\1"));
        const QString base = anchorOf(text);
        const int n = seen[base]++;
        anchors.insert(n == 0 ? base : base + QLatin1Char('-') + QString::number(n));
    }
    return anchors;
}

// Every relative link of the file (inline links and pictures, outside code)
// that names a file which is not there, or a heading its file does not have:
// "file:line: target".
QStringList brokenLinks(const QString &path)
{
    static const QRegularExpression codeSpan(QStringLiteral("`[^`]*`"));
    static const QRegularExpression link(QStringLiteral("!?\\[[^\\]]*\\]\\(\\s*<?([^)\\s>]+)>?(?:\\s+\"[^\"]*\")?\\s*\\)"));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QFileInfo here(path);
    QStringList broken;
    const QStringList lines = proseLines(path);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        line.replace(codeSpan, QString());
        QRegularExpressionMatchIterator it = link.globalMatch(line);
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            if (scheme.match(target).hasMatch())
                continue; // another site's page: not this repository's to keep
            const qsizetype hash = target.indexOf(QLatin1Char('#'));
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            const QString resolved = file.isEmpty() ? here.absoluteFilePath() : here.dir().absoluteFilePath(file);
            bool ok = QFileInfo::exists(resolved);
            if (ok && !anchor.isEmpty())
                ok = resolved.endsWith(QStringLiteral(".md")) && anchorsIn(resolved).contains(anchor);
            if (!ok)
                broken << QStringLiteral("%1:%2: %3").arg(here.fileName()).arg(i + 1).arg(target);
        }
    }
    return broken;
}

} // namespace

class TestDocLinks : public QObject
{
    Q_OBJECT

private slots:
    void projectDocuments_linksResolve();
    void readme_givesTheTwoCommandsFirst();
    void brokenLinks_found_data();
    void brokenLinks_found();
};

void TestDocLinks::projectDocuments_linksResolve()
{
    const QDir source(QStringLiteral(QVX_SOURCE_DIR));
    QStringList files{source.filePath(QStringLiteral("README.md"))};
    const QDir docs(source.filePath(QStringLiteral("docs")));
    for (const QString &name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        files << docs.filePath(name);
    QVERIFY2(files.size() > 1, "no guides under docs/");
    QStringList broken;
    for (const QString &file : files) {
        QVERIFY2(QFileInfo(file).isReadable(), qPrintable(file));
        broken << brokenLinks(file);
    }
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("links that go nowhere:\n") + broken.join(QLatin1Char('\n'))));
    // The README leads to every guide.
    for (const QString &file : files.mid(1)) {
        const QString name = QStringLiteral("docs/") + QFileInfo(file).fileName();
        QFile readme(files.first());
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QVERIFY2(readme.readAll().contains(QByteArray("](" + name.toUtf8())),
                 qPrintable(QStringLiteral("README.md does not link ") + name));
    }
}

// A newcomer reads the README's first lines: how to run the program and how to
// test it. CI runs that same test command, so the two cannot drift apart.
void TestDocLinks::readme_givesTheTwoCommandsFirst()
{
    QFile readme(QStringLiteral(QVX_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype open = text.indexOf(QStringLiteral("\n```"));
    QVERIFY2(open >= 0 && text.indexOf(QStringLiteral("\n## ")) > open, "README.md has no commands before its first section");
    const qsizetype close = text.indexOf(QStringLiteral("\n```"), open + 4);
    QStringList commands;
    for (const QString &line : text.mid(open + 1, close - open - 1).split(QLatin1Char('\n')).mid(1))
        commands << line.section(QLatin1Char('#'), 0, 0).trimmed();
    QCOMPARE(commands, (QStringList{QStringLiteral("make run"), QStringLiteral("make test")}));

    QFile ci(QStringLiteral(QVX_SOURCE_DIR "/.ci/run"));
    QVERIFY2(ci.open(QIODevice::ReadOnly), qPrintable(ci.fileName()));
    const QStringList ciLines = QString::fromUtf8(ci.readAll()).split(QLatin1Char('\n'));
    QVERIFY2(ciLines.contains(commands.last()), ".ci/run does not run the README's test command");
}

void TestDocLinks::brokenLinks_found_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("broken");
    const QString headings = QStringLiteral("# Guide\n\n## The agency's tool\n\n## Setting up `init` and PostgreSQL\n\n"
                                            "## Notes\n\n## Notes\n\n");
    QTest::newRow("a heading with an apostrophe, code and a repeat")
        << headings + QStringLiteral("[a](#the-agencys-tool) [b](#setting-up-init-and-postgresql) [c](#notes-1) "
                                     "[d](other.md#other-heading)\n")
        << QStringList{};
    QTest::newRow("a heading that is not there")
        << headings + QStringLiteral("See [the tool](#the-agency-s-tool) and [notes](#notes-2).\n")
        << QStringList{QStringLiteral("guide.md:11: #the-agency-s-tool"), QStringLiteral("guide.md:11: #notes-2")};
    QTest::newRow("a file or picture that is not there")
        << QStringLiteral("[gone](docs/gone.md) ![shot](images/none.png) [x](other.md#notes)\n")
        << QStringList{QStringLiteral("guide.md:1: docs/gone.md"), QStringLiteral("guide.md:1: images/none.png"),
                       QStringLiteral("guide.md:1: other.md#notes")};
    QTest::newRow("code, other sites and a heading in a code block do not count")
        << QStringLiteral("`[a](gone.md)` [site](https://example.org/x#y) [m](mailto:a@b.c)\n"
                          "```sh\n# Not a heading\n[b](gone.md)\n```\n[c](#not-a-heading)\n")
        << QStringList{QStringLiteral("guide.md:6: #not-a-heading")};
}

void TestDocLinks::brokenLinks_found()
{
    QFETCH(QString, text);
    QFETCH(QStringList, broken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile other(dir.filePath(QStringLiteral("other.md")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("# Other heading\n");
    other.close();
    QFile guide(dir.filePath(QStringLiteral("guide.md")));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    guide.write(text.toUtf8());
    guide.close();
    QCOMPARE(brokenLinks(guide.fileName()), broken);
}

QTEST_GUILESS_MAIN(TestDocLinks)
#include "test_doc_links.moc"
