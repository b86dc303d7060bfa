#pragma once

#include "report/report.h"

#include <QString>

class QIODevice;

namespace qvx {

class Dialogs;

// The namespace written on the top element; the reader does not look at it.
inline const QString ReportNamespace = QStringLiteral("http://www.vantor.gov/QVX1.xsd");
inline const QString ReportSignature = QStringLiteral("this is a valid QVX file");

// A file larger than this is not a report and is not read at all.
constexpr qint64 MaxReportFileSize = 16 * 1024 * 1024;

QString EscapeXmlText(const QString &text);

// The whole document as the writer prints it: fixed lines, CR LF after each.
// Every value and attribute is escaped, and a character that XML does not
// allow is written as U+FFFD, so whatever the report holds the document reads.
QByteArray reportDocument(const Report &report, const QString &pin);

// Writes the document to device; -1 when all of it was written, else the error number.
int writeReportDocument(QIODevice &device, const Report &report, const QString &pin);

// Writes beside path and renames over it only when the whole document is down,
// so a failure never damages the file that was there. -1 when written, else
// the error number; 75 when something other than a regular file stands at
// path (saveTargetRefusal says what), which is then left alone. A new file
// that holds a PIN is made readable by its owner only; a file that was there
// keeps its mode.
int WriteReportFile(const QString &path, const Report &report, const QString &pin);

// Replaces report with the file's content: 0 when read, 1 when the file is not a
// report document (report unchanged): not well-formed, nested deeper than 64
// elements, a start tag with more than 64 attributes or longer than 64 KiB, a
// document type declaration (DTD) of any kind, or a character that XML does
// not allow (raw, as a reference, or a lone surrogate in UTF-16). A wrong signature shows "Invalid
// file type!". A file with more officials or branches than the tables hold
// raises RuntimeError 9 and leaves report as it was. Neither the file name nor
// the report-changed flag is touched.
int ReadReportFile(const QString &path, Report &report, Dialogs &dialogs);

// The look at the markup that every reading of a report document takes before
// a parser sees it: false for nesting deeper than 64 elements, a start tag with
// more than 64 attributes or longer than 64 KiB, or a document type declaration,
// any of which no report has and which can hold a parser for minutes.
bool markupWithinLimits(const QByteArray &bytes);

// The same reading from bytes already in memory. When pin is given, a read
// document also hands back the pin attribute of its Report element ("" when
// none), which the desktop ignores and the upload server checks.
int readReportDocument(const QByteArray &bytes, Report &report, Dialogs &dialogs, QString *pin = nullptr);

} // namespace qvx
