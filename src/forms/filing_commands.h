#pragma once

#include "core/context.h"

#include <QString>
#include <functional>

class QWidget;

namespace qvx {

class ConnectionState;

// What the filing commands use of the main window.
struct FilingHooks
{
    std::function<bool()> saveToCurrentFile;                // SaveToCurrentFile
    std::function<bool()> writeCurrentFile;                 // the same, leaving the window's fields out
    std::function<void(const QString &)> setStatus;         // status bar, first panel
    std::function<void(const QString &)> printConfirmation; // Print Confirmation in the confirmation window
    std::function<void()> refreshOfficialsGrid;             // the officials grid from the report
    std::function<void(bool)> setBusy;                      // the hourglass pointer on or off
};

// File > Write Transmission File: the checks, the two statements and the
// preparer's word, then a copy of the saved report file to diskette drive a: or b:.
void WriteTransmissionFileCommand(Context &ctx, QWidget *parent, const FilingHooks &hooks);

// File > Courio: the same checks for a federally insured credit union, the PIN,
// a save with the PIN in the file, the post, and the confirmation.
void CourioCommand(Context &ctx, QWidget *parent, ConnectionState &connection, const FilingHooks &hooks);

// File > Upload (Regional Office): the checks, the two statements by report
// date, the address check, then the report in memory into the central
// database; on success the report's file, if it has one, goes into BACKUP.
void UploadCommand(Context &ctx, QWidget *parent, const FilingHooks &hooks);

} // namespace qvx
