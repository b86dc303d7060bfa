#pragma once

#include "core/filing_receipt.h"
#include "core/list_history.h"
#include "platform/automation.h"
#include "platform/permissions.h"
#include "report/legacy_file.h"
#include "report/report.h"

#include <QString>
#include <array>
#include <memory>

namespace qvx {

enum class ResultKind { None = 0, Courio = 1, Upload = 2 };

// Everything the program keeps for the whole run: the report with its file
// state, the start-up settings, and the submission state. Made once in main and
// handed to windows and commands by reference, so each test builds its own.
struct AppState
{
    // The report and its file.
    Report report;
    QString currentFileName;
    bool reportChanged = false;
    QString PinNumber;
    // The undoable steps of the officials and branch lists of this report.
    ListHistory listHistory{report, reportChanged};

    // Start-up settings, written once by start-up.
    QString appType;  // "1" Credit Union, "2" Regional Office
    QString modeText; // "Credit Union " or "Regional Office "
    QString submissionUrl;
    QString employeeNumber;
    QString employeeRegion;
    std::unique_ptr<Permissions> permissionObject;
    std::array<QString, 4> permissionLevels; // add, update, delete, access
    QString scopeCode;
    QString zipDatabasePath;
    QString legacySignature;

    // Settings this platform adds.
    QString programDir;
    QString iniPath;
    // The user's own qvx5.INI, read after iniPath for the keys a user may set
    // (userSettableKeys); empty for none.
    QString userIniPath;
    QString driveA;
    QString driveB;
    int postTimeoutSeconds = 60;
    int recoveryIntervalSeconds = 60;
    QString serverDb;
    // How long a statement of the central database's sessions may wait for a
    // lock, or run, before the command gives up with a message.
    int serverDbTimeoutSeconds = 10;
    QString permissionsPath;
    // The agency's public key that filing receipts are checked against
    // (ReceiptPublicKey, else receipt.pub beside the program).
    QString receiptPublicKey;

    // Submission state.
    bool certified = false;
    int ViceChairCount = 0;
    ResultKind resultKind = ResultKind::None;
    QString UploadStatus;
    // The receipt of the last Courio post, for its confirmation.
    ConfirmationReceipt UploadReceipt;

    // Components created by class name (permissions, server components).
    ObjectFactory factory;

    bool isCreditUnionMode() const { return appType == QLatin1String("1"); }
    bool isRegionalOfficeMode() const { return appType == QLatin1String("2"); }

    static inline const QString LegacySignature = DefaultLegacySignature;
};

} // namespace qvx
