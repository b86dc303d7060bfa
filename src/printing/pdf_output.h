#pragma once

#include <QString>
#include <functional>

class QIODevice;

namespace qvx {

class Printer;
class Report;

// Renders a printout into a PDF file: US Letter, quarter-inch margins (the
// printable area of an ordinary office printer), 600 dots per inch. The file
// is written beside path and renamed over it only when complete, so a failure
// never leaves a half-written file or damages the one that was there. False
// with *error set when the file could not be written.
bool printToPdf(const QString &path, const std::function<void(Printer &)> &printout, QString *error = nullptr);

// The same page set-up into an open device, for a caller that makes the file
// itself (its mode, its name taken exclusively). False when the printout
// could not be rendered.
bool printToPdfDevice(QIODevice &device, const std::function<void(Printer &)> &printout);

// The report printout into a PDF file.
bool PrintReportToPdf(const Report &report, const QString &path, QString *error = nullptr);

} // namespace qvx
