#pragma once

#include "rules/delimited_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace qvx {

// One record of a CSV file and the line it starts on (1 for the first line;
// a quoted field with line ends in it makes the next record start further
// down).
struct CsvRecord
{
    int line = 0;
    QStringList fields;
};

// A parse failure: the line it was found on and what is wrong.
struct CsvProblem
{
    int line = 0;
    QString reason;
};

// Reads CSV as spreadsheets write it (RFC 4180) from a device, record by
// record: fields separated by commas, records by CRLF or LF (a lone CR too),
// a field in double quotes may hold commas, line ends and doubled quotes. The
// text is UTF-8 with or without a byte-order mark when the whole file is, and
// else Windows-1252, as older spreadsheets save it (the desktop's row import
// judges a file the same way); a device that cannot be read twice, such as a
// pipe, is taken as UTF-8. A quote inside a field that does not start with one
// is taken as it stands. Lines that are wholly empty are skipped. The device
// is read a piece at a time, so a file of any length takes the memory of one
// piece and of the records it holds. A failure (on a pipe, bytes that are not
// UTF-8; a quoted field never closed, text after a closing quote) ends the
// records; those before it are handed out first.
class CsvStream
{
public:
    explicit CsvStream(QIODevice &device) : m_device(device) {}

    // The next record; false at the end of the file, or at a failure, which
    // problem() then gives.
    bool next(CsvRecord &record);
    bool failed() const { return m_failed; }
    const CsvProblem &problem() const { return m_problem; }

private:
    void chooseEncoding();
    bool readPiece();
    void fail(int line, const QString &reason);

    QIODevice &m_device;
    DelimitedReader m_reader{QLatin1Char(',')};
    QList<DelimitedRecord> m_ready;
    qsizetype m_nextReady = 0;
    QByteArray m_partLine; // the bytes of a line not complete yet
    int m_byteLine = 1;    // the line m_partLine starts on
    bool m_ended = false;
    bool m_encodingKnown = false;
    bool m_windows1252 = false;
    bool m_failed = false;
    CsvProblem m_problem;
};

// The same reading of CSV already in memory, all records at once. A failure
// leaves records as far as they were read and is returned in problem.
bool readCsv(const QByteArray &data, QList<CsvRecord> &records, CsvProblem &problem);

// A record with CRLF at its end, each field as csvField writes it: exactly
// what was stored, for files that are read back (the charter list's export).
QString csvLine(const QStringList &fields);

} // namespace qvx
