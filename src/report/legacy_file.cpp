#include "report/legacy_file.h"

#include "platform/blanks.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "platform/text_encoding.h"
#include "rules/field_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qvx {

namespace {

constexpr int LayoutARecordLength = 128;
constexpr int LayoutBRecordLength = 255;
constexpr int LayoutAMaxText = LayoutARecordLength - 2;

constexpr int FirstHeaderRecord = 2;
constexpr int LastHeaderRecord = 22;
constexpr int FirstOfficialRecord = 25;
constexpr int LastLayoutBOfficialRecord = 74;
constexpr int FirstBranchRecord = 75;

constexpr int LayoutAOfficialFields = 13;
constexpr int LayoutBOfficialFields = 12;
constexpr int BranchFields = 8;

// Ends a read: the file is not a legacy report or cannot be read whole.
struct NotLegacyFile
{
};
// A layout A length field beyond the record: on the first record this is how a
// layout B file shows itself.
struct RecordLengthError
{
};

class RecordFile
{
public:
    RecordFile(const QByteArray &bytes, int recordLength) : m_bytes(bytes), m_recordLength(recordLength) {}

    bool startsInFile(int record) const { return offset(record) < m_bytes.size(); }

    // A record wholly past the end reads as empty text, as it always did.
    QString text(int record) const
    {
        const qint64 at = offset(record);
        if (at >= m_bytes.size())
            return QString();
        // A layout B record holds nothing but its text, so a last record cut
        // short, or a line end a transfer added, still reads as far as it goes.
        if (m_recordLength == LayoutBRecordLength)
            return decodeWindows1252(m_bytes.mid(at, m_recordLength));
        if (at + 2 > m_bytes.size())
            throw NotLegacyFile();
        const int length = static_cast<unsigned char>(m_bytes[at]) | (static_cast<unsigned char>(m_bytes[at + 1]) << 8);
        if (length > LayoutAMaxText)
            throw RecordLengthError();
        // The bytes after the text carry nothing, so a last record may end with its text.
        if (at + 2 + length > m_bytes.size())
            throw NotLegacyFile();
        return decodeWindows1252(m_bytes.mid(at + 2, length));
    }

private:
    qint64 offset(int record) const { return qint64(record - 1) * m_recordLength; }

    const QByteArray &m_bytes;
    int m_recordLength;
};

// The "|"-terminated fields from the left; text after the last "|" is ignored.
QStringList fieldsOf(const QString &record, int limit)
{
    QStringList fields;
    qsizetype start = 0;
    while (fields.size() < limit) {
        const qsizetype bar = record.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            break;
        fields << record.mid(start, bar - start);
        start = bar + 1;
    }
    return fields;
}

void storeOfficial(Report &report, int row, const QStringList &fields, bool stripPhones)
{
    Report::OfficialRow values;
    for (qsizetype c = 0; c < fields.size(); ++c)
        values[c] = fields[c];
    if (stripPhones) {
        values[ocol::hpone] = StripPhone(values[ocol::hpone]);
        values[ocol::wphone] = StripPhone(values[ocol::wphone]);
    }
    report.setOfficialRow(row, values);
    report.setOfficialCount(report.officialCount() + 1);
}

void storeBranch(Report &report, int row, const QStringList &fields)
{
    Report::BranchRow values;
    for (qsizetype c = 0; c < fields.size(); ++c)
        values[c] = fields[c];
    report.setBranchRow(row, values);
    report.setBranchCount(report.branchCount() + 1);
}

QString signatureOr(const QString &signature)
{
    return signature.isEmpty() ? DefaultLegacySignature : signature;
}

// The whole file, or nothing when it is not a plain file of a sensible size.
bool loadFile(const QString &path, QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxLegacyFileSize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.read(MaxLegacyFileSize + 1);
    return file.error() == QFileDevice::NoError && bytes.size() <= MaxLegacyFileSize;
}

int refuse(Dialogs &dialogs)
{
    dialogs.message(QStringLiteral("This is not a Valid Quorix File"), OKOnly | Critical,
                    QStringLiteral("File Access Error"));
    return 2;
}

void readHeader(const RecordFile &file, Report &report)
{
    for (int record = FirstHeaderRecord; record <= LastHeaderRecord; ++record)
        report.setHeader(record - FirstHeaderRecord, trimBlanks(file.text(record)));
}

// Layout B from bytes already loaded; the report is replaced only when all of it was read.
int readLayoutB(const QByteArray &bytes, Report &target, Dialogs &dialogs, const QString &signature)
{
    try {
        const RecordFile file(bytes, LayoutBRecordLength);
        if (trimBlanks(file.text(1)) != signatureOr(signature))
            return refuse(dialogs);

        Report report;
        readHeader(file, report);
        report.setHeader(slot::phone, StripPhone(report.header(slot::phone)));
        report.setHeader(slot::fax, StripPhone(report.header(slot::fax)));

        for (int record = FirstOfficialRecord; record <= LastLayoutBOfficialRecord && file.startsInFile(record);
             ++record) {
            const QString text = trimBlanks(file.text(record));
            if (text.contains(QLatin1Char('|')))
                storeOfficial(report, record - FirstOfficialRecord, fieldsOf(text, LayoutBOfficialFields), true);
        }
        // Past the branch table (record 275) the row index raises error 9 and ends the read.
        for (int record = FirstBranchRecord; file.startsInFile(record); ++record) {
            const QString text = trimBlanks(file.text(record));
            if (text.contains(QLatin1Char('|')))
                storeBranch(report, record - FirstBranchRecord, fieldsOf(text, BranchFields));
        }

        target = std::move(report);
        return 0;
    } catch (const NotLegacyFile &) {
    } catch (const RuntimeError &) {
    }
    return refuse(dialogs);
}

} // namespace

int readLegacyDocument(const QByteArray &bytes, Report &target, Dialogs &dialogs, const QString &signature)
{
    if (bytes.size() > MaxLegacyFileSize)
        return refuse(dialogs);
    try {
        const RecordFile file(bytes, LayoutARecordLength);
        QString firstRecord;
        try {
            firstRecord = file.text(1);
        } catch (const RecordLengthError &) {
            return readLayoutB(bytes, target, dialogs, signature);
        }
        if (trimBlanks(firstRecord) != signatureOr(signature))
            return refuse(dialogs);

        Report report;
        readHeader(file, report);
        // Past the officials table (record 75) the row index raises error 9 and ends the read.
        for (int record = FirstOfficialRecord; file.startsInFile(record); ++record) {
            const QString text = trimBlanks(file.text(record));
            if (text.contains(QLatin1Char('|')))
                storeOfficial(report, record - FirstOfficialRecord, fieldsOf(text, LayoutAOfficialFields), false);
        }

        target = std::move(report);
        return 0;
    } catch (const NotLegacyFile &) {
    } catch (const RecordLengthError &) {
    } catch (const RuntimeError &) {
    }
    return refuse(dialogs);
}

int readFixedRecordDocument(const QByteArray &bytes, Report &target, Dialogs &dialogs, const QString &signature)
{
    if (bytes.size() > MaxLegacyFileSize)
        return refuse(dialogs);
    return readLayoutB(bytes, target, dialogs, signature);
}

int ReadLegacyFile(const QString &path, Report &report, Dialogs &dialogs, const QString &signature)
{
    QByteArray bytes;
    if (!loadFile(path, bytes))
        return refuse(dialogs);
    return readLegacyDocument(bytes, report, dialogs, signature);
}

int ReadFixedRecordFile(const QString &path, Report &report, Dialogs &dialogs, const QString &signature)
{
    QByteArray bytes;
    if (!loadFile(path, bytes))
        return refuse(dialogs);
    return readFixedRecordDocument(bytes, report, dialogs, signature);
}

QString MoveToBackup(const QString &path)
{
    QString source = path;
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = folderOf(source);
    const QString backupFolder = folder + QLatin1String("BACKUP");
    const QString target = backupFolder + QLatin1Char('/') + fileTitle(source);

    // A BACKUP that is a link, or a name in it that is anything but a plain
    // file, would take the copy somewhere else or replace a device: the move
    // is refused and nothing is touched.
    if (QFileInfo(backupFolder).isSymLink())
        return backupFolder + QStringLiteral(" is a symbolic link, not a folder; ") + source +
               QStringLiteral(" was not moved into it.");
    if (const QString refusal = saveTargetRefusal(target); !refusal.isEmpty())
        return refusal + QLatin1Char(' ') + source + QStringLiteral(" was not moved into BACKUP.");

    if (!QFileInfo(backupFolder).isDir() && !QDir().mkdir(backupFolder))
        return QString();
    // Only a plain file is moved: a device or pipe could be read without end.
    if (!QFileInfo(source).isFile())
        return QString();

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    // Written beside its place and renamed over it, so an older backup of the same
    // name is replaced only by a complete copy.
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    // The copy keeps the mode of the file it copies: a file kept from other
    // eyes (it may hold a PIN) stays so in BACKUP.
    if (!out.setPermissions(in.permissions())) {
        out.cancelWriting();
        return QString();
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return QString();
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return QString();
        }
    }
    in.close();
    if (!commitWhole(out))
        return QString();
    QFile::remove(source);
    return QString();
}

} // namespace qvx
