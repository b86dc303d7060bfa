/*
 * Builds the upload server's per-thread request handlers over the central database. Each call of
 * the factory that sqlFilingHandlers returns makes a new SqlWorker. That worker owns a uniquely
 * named connection, a store over that connection and a FilingService over the store. The handler
 * holds the worker by shared pointer, so the worker lives as long as the handler. The connection
 * is opened on the first request, and on later ones while it stays closed; the worker's destructor
 * drops the store before closing the connection.
 */
#include "agency/filing_workers.h"

#include "agency/sql_filing_store.h"
#include "central/central_database.h"

#include <atomic>
#include <memory>

namespace qvx {

namespace {

// One worker thread's connection, store and service.
class SqlWorker
{
public:
    SqlWorker(QString address, const Clock &clock, const QString &path, const StoreMaker &makeStore,
              const std::function<bool(const QString &pin, const QByteArray &hash)> &match,
              std::shared_ptr<const ReceiptKeys> receiptKeys, std::function<void()> receiptMailQueued)
        : m_address(std::move(address)), m_connection(uniqueName()),
          m_store(makeStore ? makeStore(m_connection) : std::make_unique<SqlFilingStore>(m_connection)),
          m_service(*m_store, clock, path, match)
    {
        m_service.setReceiptKeys(std::move(receiptKeys));
        m_service.setReceiptMail(std::move(receiptMailQueued));
    }
    ~SqlWorker()
    {
        // The store goes first, so the connection is not closed beneath it.
        m_store.reset();
        closeCentralDatabase(m_connection);
    }
    SqlWorker(const SqlWorker &) = delete;
    SqlWorker &operator=(const SqlWorker &) = delete;

    FilingReply handle(const FilingRequest &request)
    {
        if (!QSqlDatabase::contains(m_connection)) {
            // Until it opens, the store finds no connection and the service
            // answers 503.
            QString error;
            openCentralDatabase(m_address, m_connection, error);
        }
        return m_service.handle(request);
    }

private:
    static QString uniqueName()
    {
        // Atomic because workers are made on several threads; the first name is
        // qvx-upload-worker-1, the next qvx-upload-worker-2.
        static std::atomic<int> next = 0;
        return QStringLiteral("qvx-upload-worker-") + QString::number(++next);
    }

    QString m_address;
    QString m_connection;
    std::unique_ptr<FilingStore> m_store;
    FilingService m_service;
};

} // namespace

HandlerFactory sqlFilingHandlers(const QString &address, const Clock &clock, const QString &path, StoreMaker makeStore,
                                 std::function<bool(const QString &pin, const QByteArray &hash)> match,
                                 std::shared_ptr<const ReceiptKeys> receiptKeys,
                                 std::function<void()> receiptMailQueued)
{
    // clock is captured by reference, the rest by value; every call of this factory makes a fresh
    // worker with its own connection.
    return [address, &clock, path, makeStore, match, receiptKeys, receiptMailQueued]() -> RequestHandler {
        auto worker =
            std::make_shared<SqlWorker>(address, clock, path, makeStore, match, receiptKeys, receiptMailQueued);
        // The handler shares ownership of the worker, which is destroyed with the last copy of the
        // handler.
        return [worker](const FilingRequest &request) { return worker->handle(request); };
    };
}

} // namespace qvx
