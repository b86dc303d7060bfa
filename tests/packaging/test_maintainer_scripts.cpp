// The package's maintainer scripts, run as dpkg runs them on a system laid
// out in a temporary folder that DPKG_ROOT names: what a purge keeps, what it
// says about it, and what goes; and the units installed disabled through
// installation, upgrade, removal and purge, with the real deb-systemd-helper.
// (scripts/package-check.sh takes the real package through its life, and runs
// the drop commands printed here against a real PostgreSQL server.)
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the maintainer script (postinst, prerm, postrm) with its arguments
// under root; its messages (stderr), one per line.
QStringList runScript(const QString &root, const QString &script, const QStringList &args)
{
    // Any failure (not finished within 30 seconds, a crash or a nonzero exit) comes back as the
    // one line "(SCRIPT ARGS failed)" instead of an empty list, so a QCOMPARE that expects the
    // script to say nothing fails and shows which run broke; the script's whole stderr goes to the
    // test log beside it.
    QProcess p;
    // The scripts get the test's own environment, so PATH still finds sh and deb-systemd-helper;
    // only the three dpkg variables below are added, and DPKG_ROOT makes the scripts act on the
    // temporary folder instead of the real system.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DPKG_ROOT"), root);
    env.insert(QStringLiteral("DPKG_MAINTSCRIPT_PACKAGE"), QStringLiteral("quorix"));
    env.insert(QStringLiteral("DPKG_MAINTSCRIPT_NAME"), script);
    p.setProcessEnvironment(env);
    // The script is run from the source tree through sh, with the arguments after its path; an
    // empty QString among them is passed as an empty argument, not dropped.
    p.start(QStringLiteral("sh"), QStringList{QStringLiteral(QVX_SOURCE_DIR "/packaging/debian/") + script} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << script << args << "failed:" << p.readAllStandardError();
        return {QStringLiteral("(") + script + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
                QStringLiteral(" failed)")};
    }
    // Only lines that start with "quorix:" are kept, in the order the script printed them, so the
    // comparisons see the package's messages alone.
    QStringList said;
    // deb-systemd-helper may speak too; the package's own lines are ours.
    for (const QString &line : QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("quorix:")))
            said << line;
    return said;
}

// Runs postrm with one action, "remove" or "purge" in these tests, and returns its messages as
// runScript does.
QStringList runPostrm(const QString &root, const QString &action)
{
    return runScript(root, QStringLiteral("postrm"), {action});
}

// Makes the parent folders first, so a path deep under the root can be written in one call; true
// only when the file opened and every byte was written, and for empty text that holds as soon as
// the file opens.
bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

const QStringList DropQuorixOnRunPostgresql{
    QStringLiteral("quorix: the agency's central database on PostgreSQL, database quorix, is kept, and so are its roles."),
    QStringLiteral("quorix: to drop them when they are no longer needed, run as a superuser of that server (on "
                   "Debian's own, sudo -u postgres before each):"),
    QStringLiteral("quorix:   psql -h /run/postgresql -d quorix -Atc 'select login from staff' > quorix-staff-logins.txt"),
    QStringLiteral("quorix:   dropdb -h /run/postgresql quorix"),
    QStringLiteral("quorix:   dropuser -h /run/postgresql qvx5-agency"),
    QStringLiteral("quorix:   dropuser -h /run/postgresql qvx_upload_server"),
    QStringLiteral("quorix:   xargs -r -d '\\n' -n 1 dropuser -h /run/postgresql < quorix-staff-logins.txt"),
};

} // namespace

// Two data-driven tests: for each one QtTest first calls its _data slot to build the named rows,
// then runs the test once per row, with a fresh temporary root each time.
class TestMaintainerScripts : public QObject
{
    Q_OBJECT

private slots:
    void purgeSaysWhatItKeeps_data();
    void purgeSaysWhatItKeeps();
    void unitsInstalledDisabled_keptAsChosen_data();
    void unitsInstalledDisabled_keptAsChosen();
};

// Each row becomes one agency.conf, one set of paths under the root, and what postrm remove then
// purge must print, keep and delete.
void TestMaintainerScripts::purgeSaysWhatItKeeps_data()
{
    // dbLine: a line added to agency.conf (empty: the shipped file alone).
    // layout: paths made under the root before the removal: "DIR/" a folder,
    // "LINK -> TARGET" a symbolic link, anything else a file.
    // said: what the purge says, @ROOT@ standing for the root.
    // kept, gone: paths under the root after the purge.
    QTest::addColumn<QString>("dbLine");
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("gone");

    // With nothing laid out, kept and gone are empty; the test still checks that var/lib/quorix
    // and etc/qvx5 are gone in every row.
    QTest::newRow("postgresql, the service's peer login on the local socket")
        << QStringLiteral("QVX5_AGENCY_DB=postgresql://qvx5-agency@/quorix?host=/run/postgresql") << QStringList{}
        << DropQuorixOnRunPostgresql << QStringList{} << QStringList{};
    // libpq's defaults: the login is the service's user, the database the
    // login's name; a socket folder may come percent-encoded.
    QTest::newRow("postgresql, no login, the socket folder encoded")
        << QStringLiteral("QVX5_AGENCY_DB=postgresql://%2Frun%2Fpostgresql/quorix") << QStringList{}
        << DropQuorixOnRunPostgresql << QStringList{} << QStringList{};
    // With neither login nor database, both fall back to qvx5-agency, as the comment above gives
    // for libpq; with no host, the commands carry no -h or -p and use the client's default
    // connection.
    QTest::newRow("postgresql, no login and no database")
        << QStringLiteral("QVX5_AGENCY_DB=postgres://") << QStringList{}
        << QStringList{QStringLiteral("quorix: the agency's central database on PostgreSQL, database qvx5-agency, is "
                                      "kept, and so are its roles."),
                       DropQuorixOnRunPostgresql.at(1),
                       QStringLiteral("quorix:   psql -d qvx5-agency -Atc 'select login from staff' > "
                                      "quorix-staff-logins.txt"),
                       QStringLiteral("quorix:   dropdb qvx5-agency"), QStringLiteral("quorix:   dropuser qvx5-agency"),
                       QStringLiteral("quorix:   dropuser qvx_upload_server"),
                       QStringLiteral("quorix:   xargs -r -d '\\n' -n 1 dropuser < quorix-staff-logins.txt")}
        << QStringList{} << QStringList{};
    // The password in the address and in its query never reaches the note
    // or the screen; an IPv6 host loses its brackets, a name its encoding.
    QTest::newRow("postgresql, passwords, a port, an IPv6 host, a name with a blank")
        << QStringLiteral(
               "  QVX5_AGENCY_DB = \"postgres://u:s3cret@[::1]:5433/my%20db?sslmode=require&password=p4ss\"  ")
        << QStringList{}
        << QStringList{QStringLiteral("quorix: the agency's central database on PostgreSQL, database 'my db', is kept, "
                                      "and so are its roles."),
                       DropQuorixOnRunPostgresql.at(1),
                       QStringLiteral("quorix:   psql -h ::1 -p 5433 -d 'my db' -Atc 'select login from staff' > "
                                      "quorix-staff-logins.txt"),
                       QStringLiteral("quorix:   dropdb -h ::1 -p 5433 'my db'"),
                       QStringLiteral("quorix:   dropuser -h ::1 -p 5433 u"),
                       QStringLiteral("quorix:   dropuser -h ::1 -p 5433 qvx_upload_server"),
                       QStringLiteral("quorix:   xargs -r -d '\\n' -n 1 dropuser -h ::1 -p 5433 < quorix-staff-logins.txt")}
        << QStringList{} << QStringList{};
    // The query's keywords win over the address's parts, as in libpq; the
    // superuser's own login is never offered for dropping.
    QTest::newRow("postgresql, the query's keywords, the superuser's login")
        << QStringLiteral("QVX5_AGENCY_DB=postgresql://x@db.example:1/y?user=postgres&dbname=quorix&host=pg.example&port=6000")
        << QStringList{}
        << QStringList{DropQuorixOnRunPostgresql.at(0), DropQuorixOnRunPostgresql.at(1),
                       QStringLiteral("quorix:   psql -h pg.example -p 6000 -d quorix -Atc 'select login from staff' > "
                                      "quorix-staff-logins.txt"),
                       QStringLiteral("quorix:   dropdb -h pg.example -p 6000 quorix"),
                       QStringLiteral("quorix:   dropuser -h pg.example -p 6000 qvx_upload_server"),
                       QStringLiteral("quorix:   xargs -r -d '\\n' -n 1 dropuser -h pg.example -p 6000 < "
                                      "quorix-staff-logins.txt")}
        << QStringList{} << QStringList{};
    // A primary and its standby: the commands name both hosts with their
    // ports, and libpq is told to pick the one that takes writes.
    QTest::newRow("postgresql, a primary and its standby")
        << QStringLiteral("QVX5_AGENCY_DB=postgresql://qvx5-agency@db1:5432,[2001:db8::2]:5433/quorix?"
                          "target_session_attrs=read-write")
        << QStringList{}
        << QStringList{DropQuorixOnRunPostgresql.at(0), DropQuorixOnRunPostgresql.at(1),
                       QStringLiteral("quorix:   export PGTARGETSESSIONATTRS=read-write    # of the hosts, the primary"),
                       QStringLiteral("quorix:   psql -h db1,2001:db8::2 -p 5432,5433 -d quorix -Atc 'select login "
                                      "from staff' > quorix-staff-logins.txt"),
                       QStringLiteral("quorix:   dropdb -h db1,2001:db8::2 -p 5432,5433 quorix"),
                       QStringLiteral("quorix:   dropuser -h db1,2001:db8::2 -p 5432,5433 qvx5-agency"),
                       QStringLiteral("quorix:   dropuser -h db1,2001:db8::2 -p 5432,5433 qvx_upload_server"),
                       QStringLiteral("quorix:   xargs -r -d '\\n' -n 1 dropuser -h db1,2001:db8::2 -p 5432,5433 < "
                                      "quorix-staff-logins.txt")}
        << QStringList{} << QStringList{};
    // Two hosts and one port: the port list pairs with the hosts by position, so the first host's
    // entry is empty (its default port) and the second's is 5433. The export of
    // PGTARGETSESSIONATTRS appears here though the address asks for nothing, so the script adds it
    // whenever there is more than one host.
    QTest::newRow("postgresql, two hosts, one port")
        << QStringLiteral("QVX5_AGENCY_DB=postgresql://qvx5-agency@db1,db2:5433/quorix") << QStringList{}
        << QStringList{DropQuorixOnRunPostgresql.at(0), DropQuorixOnRunPostgresql.at(1),
                       QStringLiteral("quorix:   export PGTARGETSESSIONATTRS=read-write    # of the hosts, the primary"),
                       QStringLiteral("quorix:   psql -h db1,db2 -p ,5433 -d quorix -Atc 'select login from staff' > "
                                      "quorix-staff-logins.txt"),
                       QStringLiteral("quorix:   dropdb -h db1,db2 -p ,5433 quorix"),
                       QStringLiteral("quorix:   dropuser -h db1,db2 -p ,5433 qvx5-agency"),
                       QStringLiteral("quorix:   dropuser -h db1,db2 -p ,5433 qvx_upload_server"),
                       QStringLiteral("quorix:   xargs -r -d '\\n' -n 1 dropuser -h db1,db2 -p ,5433 < "
                                      "quorix-staff-logins.txt")}
        << QStringList{} << QStringList{};
    // The nightly backup's own login is a role made for the database too;
    // one for another database is not this one's to drop.
    {
        // Inserted at index 5 of the shared list, the backup login's dropuser comes right after
        // qvx5-agency's and before qvx_upload_server's.
        QStringList said = DropQuorixOnRunPostgresql;
        said.insert(5, QStringLiteral("quorix:   dropuser -h /run/postgresql qvx5-agency-backup"));
        // The dbLine carries two settings split by a newline, so agency.conf gets both lines.
        QTest::newRow("postgresql, the nightly backup's login")
            << QStringLiteral("QVX5_AGENCY_DB=postgresql://qvx5-agency@/quorix?host=/run/postgresql\n"
                              "QVX5_AGENCY_BACKUP_DB=postgresql://qvx5-agency-backup@/quorix?host=/run/postgresql")
            << QStringList{} << said << QStringList{} << QStringList{};
    }
    // The backup login names database other, so the messages are the same as with the server's
    // login alone: no dropuser line for qvx5-agency-backup.
    QTest::newRow("postgresql, a backup login of another database")
        << QStringLiteral("QVX5_AGENCY_DB=postgresql://qvx5-agency@/quorix?host=/run/postgresql\n"
                          "QVX5_AGENCY_BACKUP_DB=postgresql://qvx5-agency-backup@/other?host=/run/postgresql")
        << QStringList{} << DropQuorixOnRunPostgresql << QStringList{} << QStringList{};
    // The setting is an absolute path; the layout and kept paths are relative to the root, and the
    // message names the file under the root, where the script looks for it. No rm line is offered
    // for a database outside the state folder.
    QTest::newRow("sqlite elsewhere")
        << QStringLiteral("QVX5_AGENCY_DB=/srv/quorix/central.sqlite")
        << QStringList{QStringLiteral("srv/quorix/central.sqlite")}
        << QStringList{QStringLiteral("quorix: the agency's central database @ROOT@/srv/quorix/central.sqlite is kept.")}
        << QStringList{QStringLiteral("srv/quorix/central.sqlite")} << QStringList{};
    // When the configured file does not exist, the purge says nothing at all.
    QTest::newRow("sqlite elsewhere, already gone")
        << QStringLiteral("QVX5_AGENCY_DB=/srv/quorix/central.sqlite") << QStringList{} << QStringList{}
        << QStringList{} << QStringList{};
    // A null dbLine leaves the shipped agency.conf with only a newline added, so the database is
    // looked for in the default state folder var/lib/qvx5-agency.
    QTest::newRow("the state folder with the database")
        << QString() << QStringList{QStringLiteral("var/lib/qvx5-agency/central.sqlite")}
        << QStringList{QStringLiteral("quorix: the agency's central database in @ROOT@/var/lib/qvx5-agency is kept."),
                       QStringLiteral("quorix: remove it by hand when it is no longer needed: rm -r "
                                      "@ROOT@/var/lib/qvx5-agency")}
        << QStringList{QStringLiteral("var/lib/qvx5-agency/central.sqlite")} << QStringList{};
    // An empty state folder is removed by the purge and nothing is said about it.
    QTest::newRow("an empty state folder")
        << QString() << QStringList{QStringLiteral("var/lib/qvx5-agency/")} << QStringList{} << QStringList{}
        << QStringList{QStringLiteral("var/lib/qvx5-agency")};
    // var/lib/qvx5-agency is a link to private/qvx5-agency; the message names the real folder
    // first and the link after it in the rm line, and both must still be there.
    QTest::newRow("the dynamic user's state folder with a key")
        << QString()
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency/receipt.key"),
                       QStringLiteral("var/lib/qvx5-agency -> private/qvx5-agency")}
        << QStringList{QStringLiteral("quorix: the agency's central database in @ROOT@/var/lib/private/qvx5-agency is "
                                      "kept."),
                       QStringLiteral("quorix: remove it by hand when it is no longer needed: rm -r "
                                      "@ROOT@/var/lib/private/qvx5-agency @ROOT@/var/lib/qvx5-agency")}
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency/receipt.key"), QStringLiteral("var/lib/qvx5-agency")}
        << QStringList{};
    // Both the empty folder and its link must go; the gone check also fails on a link left
    // dangling.
    QTest::newRow("the dynamic user's empty state folder")
        << QString()
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency/"),
                       QStringLiteral("var/lib/qvx5-agency -> private/qvx5-agency")}
        << QStringList{} << QStringList{}
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency"), QStringLiteral("var/lib/qvx5-agency")};
    // On PostgreSQL the nightly backup runs as a dynamic user of its own,
    // with its own state folder.
    QTest::newRow("the backup user's state folder with backups")
        << QStringLiteral("QVX5_AGENCY_BACKUP_DIR=/var/lib/qvx5-agency-backup")
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency-backup/quorix-20261213-031500Z.dump"),
                       QStringLiteral("var/lib/qvx5-agency-backup -> private/qvx5-agency-backup")}
        << QStringList{QStringLiteral("quorix: the agency's backups in @ROOT@/var/lib/private/qvx5-agency-backup are "
                                      "kept."),
                       QStringLiteral("quorix: remove it by hand when it is no longer needed: rm -r "
                                      "@ROOT@/var/lib/private/qvx5-agency-backup @ROOT@/var/lib/qvx5-agency-backup")}
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency-backup/quorix-20261213-031500Z.dump"),
                       QStringLiteral("var/lib/qvx5-agency-backup")}
        << QStringList{};
    // The backup user's empty folder and its link go while the server's folder with its database
    // stays; only the server's folder is spoken of.
    QTest::newRow("the backup user's empty state folder, the server's with its database")
        << QString()
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency/central.sqlite"),
                       QStringLiteral("var/lib/qvx5-agency -> private/qvx5-agency"),
                       QStringLiteral("var/lib/private/qvx5-agency-backup/"),
                       QStringLiteral("var/lib/qvx5-agency-backup -> private/qvx5-agency-backup")}
        << QStringList{QStringLiteral("quorix: the agency's central database in @ROOT@/var/lib/private/qvx5-agency is "
                                      "kept."),
                       QStringLiteral("quorix: remove it by hand when it is no longer needed: rm -r "
                                      "@ROOT@/var/lib/private/qvx5-agency @ROOT@/var/lib/qvx5-agency")}
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency/central.sqlite")}
        << QStringList{QStringLiteral("var/lib/private/qvx5-agency-backup"),
                       QStringLiteral("var/lib/qvx5-agency-backup")};
    // Backups outside the state folders are reported as kept, with no rm line.
    QTest::newRow("backups elsewhere")
        << QStringLiteral("QVX5_AGENCY_BACKUP_DIR=/srv/quorix-backups")
        << QStringList{QStringLiteral("srv/quorix-backups/quorix-20261213-031500Z.sqlite")}
        << QStringList{QStringLiteral("quorix: the agency's backups in @ROOT@/srv/quorix-backups are kept.")}
        << QStringList{QStringLiteral("srv/quorix-backups/quorix-20261213-031500Z.sqlite")} << QStringList{};
    // An empty backup folder outside the state folders stays, and nothing is said, unlike the
    // empty state folder of the row above that is removed.
    QTest::newRow("backups elsewhere, none made yet")
        << QStringLiteral("QVX5_AGENCY_BACKUP_DIR=/srv/quorix-backups")
        << QStringList{QStringLiteral("srv/quorix-backups/")} << QStringList{}
        << QStringList{QStringLiteral("srv/quorix-backups")} << QStringList{};
}

void TestMaintainerScripts::purgeSaysWhatItKeeps()
{
    QFETCH(QString, dbLine);
    QFETCH(QStringList, layout);
    QFETCH(QStringList, said);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, gone);

    // The temporary root is deleted with everything under it when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QFile shipped(QStringLiteral(QVX_SOURCE_DIR "/packaging/agency.conf"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString conf = root + QStringLiteral("/etc/qvx5/agency.conf");
    // The shipped file comes first, so dbLine is the last line of agency.conf; a trailing newline
    // is added even when dbLine is empty.
    QVERIFY(writeFile(conf, shipped.readAll() + dbLine.toUtf8() + '\n'));
    // Entries are made in the listed order; a link entry follows one that has already made its
    // parent folder, since making the link makes no folders.
    for (const QString &entry : layout) {
        // The part before " -> ", or the whole entry when there is none, is the path under the
        // root; the part after it is the link's target as written.
        const QString path = root + QLatin1Char('/') + entry.section(QStringLiteral(" -> "), 0, 0);
        if (entry.contains(QLatin1String(" -> ")))
            QVERIFY(QFile::link(entry.section(QStringLiteral(" -> "), 1), path));
        else if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(writeFile(path, "data"));
    }

    // postrm remove must print nothing; what it leaves for the purge is read back from the purge
    // note below.
    QCOMPARE(runPostrm(root, QStringLiteral("remove")), QStringList{});
    QFile note(root + QStringLiteral("/var/lib/quorix/purge-note"));
    // A missing note reads as empty, which passes the check.
    const QByteArray noted = note.open(QIODevice::ReadOnly) ? note.readAll() : QByteArray();
    // Neither password of the IPv6 row may be written into the note; on failure the note itself is
    // printed.
    QVERIFY2(!noted.contains("s3cret") && !noted.contains("p4ss"), noted.constData());
    // dpkg deletes the conffiles before it runs postrm purge.
    QVERIFY(QFile::remove(conf));
    // This second run is the one whose messages are compared.
    const QStringList purged = runPostrm(root, QStringLiteral("purge"));

    QStringList expected;
    // Each line is a copy, so replacing @ROOT@ with the real temporary path leaves the fetched
    // said list unchanged.
    for (QString line : said)
        expected << line.replace(QLatin1String("@ROOT@"), root);
    QCOMPARE(purged, expected);
    // exists() follows a link, so a kept link passes only while its target is still there.
    for (const QString &path : kept)
        QVERIFY2(QFileInfo(root + QLatin1Char('/') + path).exists(), qPrintable(path));
    // var/lib/quorix, where the note lives, and etc/qvx5 must be gone after every purge; the
    // isSymLink test catches a dangling link that exists() would report as absent.
    for (const QString &path : gone + QStringList{QStringLiteral("var/lib/quorix"), QStringLiteral("etc/qvx5")})
        QVERIFY2(!QFileInfo(root + QLatin1Char('/') + path).exists() &&
                     !QFileInfo(root + QLatin1Char('/') + path).isSymLink(),
                 qPrintable(path));
}

// Three rows: nothing enabled, the backup timer alone, and the server with the timer.
void TestMaintainerScripts::unitsInstalledDisabled_keptAsChosen_data()
{
    // enabled: the units the administrator enables after the installation,
    // as systemctl enable does, by their [Install] links.
    QTest::addColumn<QStringList>("enabled");
    // Links are named by their folder under /etc/systemd/system and the unit; only the timer of
    // the backup is linked, not its service.
    const QString timer = QStringLiteral("timers.target.wants/qvx5-agency-backup.timer");
    const QString server = QStringLiteral("multi-user.target.wants/qvx5-agency.service");
    QTest::newRow("neither") << QStringList{};
    QTest::newRow("the nightly backup") << QStringList{timer};
    QTest::newRow("the server and the nightly backup") << QStringList{server, timer};
}

// The server's unit and the backup's timer are installed disabled and stay
// so over an upgrade; once enabled they stay enabled over an upgrade and a
// removal; a purge removes their links, however they were made.
void TestMaintainerScripts::unitsInstalledDisabled_keptAsChosen()
{
    // The same root goes through fresh install, upgrade, a second upgrade after the chosen links
    // are made, removal and purge, in the order dpkg runs them.
    QFETCH(QStringList, enabled);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    // The unit files sit where the package installs them under the root.
    const QString units = root + QStringLiteral("/lib/systemd/system/");
    const QStringList shipped{QStringLiteral("qvx5-agency.service"), QStringLiteral("qvx5-agency-backup.service"),
                              QStringLiteral("qvx5-agency-backup.timer")};
    for (const QString &unit : shipped) {
        QFile source(QStringLiteral(QVX_SOURCE_DIR "/packaging/") + unit);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(units + unit, source.readAll()));
    }
    // The shipped agency.conf is put in place as the installed conffile, to be deleted again
    // before the purge.
    QFile conf(QStringLiteral(QVX_SOURCE_DIR "/packaging/agency.conf"));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QVERIFY(writeFile(root + QStringLiteral("/etc/qvx5/agency.conf"), conf.readAll()));
    // The links under /etc/systemd/system, as "DIR/UNIT", sorted.
    const auto links = [&] {
        QStringList found;
        // QDir::System is needed so that links whose target is missing are listed too: the targets
        // are absolute /lib/systemd/system paths, which need not exist outside the temporary root.
        QDirIterator it(root + QStringLiteral("/etc/systemd/system"), QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // Only links count; a plain file left in a .wants folder is not taken as an enabled
            // unit.
            if (info.isSymLink())
                found << info.dir().dirName() + QLatin1Char('/') + info.fileName();
        }
        // Sorted, so the comparison does not depend on the order in which the folders are read.
        found.sort();
        return found;
    };
    // Passed as the previously configured version, which makes postinst configure an upgrade.
    const QString oldVersion = QStringLiteral("3.1");

    // A fresh install gets an empty version argument and must enable nothing.
    QCOMPARE(runScript(root, QStringLiteral("postinst"), {QStringLiteral("configure"), QString()}), QStringList{});
    QCOMPARE(links(), QStringList{});
    // An upgrade from a disabled install must leave the units disabled.
    QCOMPARE(runScript(root, QStringLiteral("postinst"), {QStringLiteral("configure"), oldVersion}), QStringList{});
    QCOMPARE(links(), QStringList{});

    for (const QString &link : enabled) {
        const QString path = root + QStringLiteral("/etc/systemd/system/") + link;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The link points at the unit's absolute path without the root, as systemctl enable would
        // write it on the real system; its folder is the WANTEDBY.wants part of the row's path.
        QVERIFY(QFile::link(QStringLiteral("/lib/systemd/system/") + link.section(QLatin1Char('/'), 1), path));
    }
    // The expected links, sorted the same way as links() returns them.
    QStringList chosen = enabled;
    chosen.sort();
    // An upgrade after the administrator's choice must keep exactly those links, neither removing
    // them nor adding others.
    QCOMPARE(runScript(root, QStringLiteral("postinst"), {QStringLiteral("configure"), oldVersion}), QStringList{});
    QCOMPARE(links(), chosen);

    // dpkg runs prerm, deletes the package's files, then runs postrm.
    QCOMPARE(runScript(root, QStringLiteral("prerm"), {QStringLiteral("remove")}), QStringList{});
    // The unit files are deleted between prerm and postrm, so postrm remove runs without them, as
    // after dpkg has removed the package's files.
    for (const QString &unit : shipped)
        QVERIFY(QFile::remove(units + unit));
    QCOMPARE(runPostrm(root, QStringLiteral("remove")), QStringList{});
    // Removal without purge keeps the administrator's links.
    QCOMPARE(links(), chosen);
    // dpkg deletes the conffiles before postrm purge, as in the other test.
    QVERIFY(QFile::remove(root + QStringLiteral("/etc/qvx5/agency.conf")));
    QCOMPARE(runPostrm(root, QStringLiteral("purge")), QStringList{});
    // Purge removes every link, including the ones made by hand in this test rather than through
    // deb-systemd-helper.
    QCOMPARE(links(), QStringList{});
    // Nor does deb-systemd-helper keep a record of them.
    QCOMPARE(QDir(root + QStringLiteral("/var/lib/systemd/deb-systemd-helper-enabled"))
                 .entryList({QStringLiteral("*qvx5*")}, QDir::AllEntries | QDir::System),
             QStringList{});
}

// The tests need no GUI, so a non-GUI application object runs them.
QTEST_GUILESS_MAIN(TestMaintainerScripts)
#include "test_maintainer_scripts.moc"
