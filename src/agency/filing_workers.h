#pragma once

#include "agency/upload_server.h"

namespace qvx {

class Clock;

// The store of one worker over its connection; SqlFilingStore by default.
using StoreMaker = std::function<std::unique_ptr<FilingStore>(const QString &connectionName)>;

// The upload server's handlers over the central database at address: each
// worker thread opens its own connection (a connection belongs to the thread
// that opened it), at its first request, and closes it when the thread ends.
// A database that cannot be opened then is tried again at the next request;
// meanwhile filings are answered 503. clock must outlive the server.
// match checks a filing's PIN (verifyPin when not given); it is called from
// every worker thread. With receiptKeys, accepted filings get signed receipts;
// with receiptMailQueued, their receipts are queued for e-mail, and it is
// called (from the worker) after each.
HandlerFactory sqlFilingHandlers(const QString &address, const Clock &clock, const QString &path = DefaultFilingPath,
                                 StoreMaker makeStore = {},
                                 std::function<bool(const QString &pin, const QByteArray &hash)> match = {},
                                 std::shared_ptr<const ReceiptKeys> receiptKeys = {},
                                 std::function<void()> receiptMailQueued = {});

} // namespace qvx
