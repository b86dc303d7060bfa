/*
 * Fakes an object pool and the data objects it hands out, so a test can script failures and then
 * read back what the code under test asked for. installFakeServer registers a factory under
 * ObjectPool::ClassName that builds a FakePool around one shared FakeServer, and every data object
 * that pool returns shares the same record. FakeServer holds both the test's settings and the log:
 * each call and release is appended to calls in order, and the live pool and data object counts
 * rise in constructors and fall in destructors. Because the record is held by shared_ptr, the test
 * can still read it after every fake is gone.
 */
#pragma once

// A pool and data object that record what the program asked of them and
// answer as a test sets them up, put in the object factory by class name.

#include "core/app_state.h"
#include "central/server_components.h"
#include "submission/server_upload.h"

#include <QStringList>
#include <memory>

namespace qvx::test {

struct FakeServer
{
    // Set up by the test.
    int projectFailures = 0;              // objGetProjInstance leaves -1 this many times
    int classFailures = 0;                // objGetClassInstance leaves -1 this many times
    QString answer = QStringLiteral(" "); // AddReport's error text on return
    bool addRaises = false;               // AddReport fails as a lost call

    // What happened, in order.
    QStringList calls;
    int pools = 0; // pool objects alive
    int dataObjects = 0;
    ReportArrays received;
    QList<int> constants;

    // Counts exact matches of a whole call line, e.g. count("CloseIt") or count("release pool").
    int count(const QString &call) const { return int(calls.count(call)); }
};

class FakeDataObject : public DataObject
{
public:
    explicit FakeDataObject(std::shared_ptr<FakeServer> s) : m_s(std::move(s)) { ++m_s->dataObjects; }
    ~FakeDataObject() override
    {
        --m_s->dataObjects;
        m_s->calls << QStringLiteral("release data object");
    }
    void setComputerName(const QString &name) override { m_s->calls << QStringLiteral("ComputerName=") + name; }
    void setUserName(const QString &name) override { m_s->calls << QStringLiteral("UserName=") + name; }
    void setSecurityFlag(const QString &flag) override { m_s->calls << QStringLiteral("SecurityFlag=") + flag; }
    ResultArray MyResultSet(const QString &, int, int, QString &errorText) override
    {
        errorText = QStringLiteral("not expected");
        return {};
    }
    long AddReport(QStringList &header, TextTable &officials, TextTable &branches, int arg4, int arg5, bool arg6,
                   QString &errorText) override
    {
        // The error text passed in is logged before addRaises is checked, so a raised call still
        // shows in calls while received and constants keep their earlier values.
        m_s->calls << QStringLiteral("AddReport error text [") + errorText + QLatin1Char(']');
        if (m_s->addRaises)
            throw RuntimeError(-2147467259, QStringLiteral("KorvelSvr"), QStringLiteral("Connection lost"));
        m_s->received = {header, officials, branches};
        m_s->constants = {arg4, arg5, arg6 ? 1 : 0};
        errorText = m_s->answer;
        return 0;
    }
    void CloseIt() override { m_s->calls << QStringLiteral("CloseIt"); }

private:
    std::shared_ptr<FakeServer> m_s;
};

class FakePool : public ObjectPool
{
public:
    explicit FakePool(std::shared_ptr<FakeServer> s) : m_s(std::move(s)) { ++m_s->pools; }
    ~FakePool() override
    {
        --m_s->pools;
        m_s->calls << QStringLiteral("release pool");
    }
    qint16 objGetProjInstance(const QString &projectName, qint16 &projectInstance) override
    {
        m_s->calls << QStringLiteral("objGetProjInstance ") + projectName;
        // Post-decrement: with projectFailures = 2 the first two calls leave -1 and later ones
        // leave 7; the counter keeps falling below zero afterwards, which still reads as success.
        projectInstance = m_s->projectFailures-- > 0 ? -1 : 7;
        return 0;
    }
    std::unique_ptr<DataObject> objGetClassInstance(const QString &className, qint16 &, qint16 &classInstance) override
    {
        m_s->calls << QStringLiteral("objGetClassInstance ") + className;
        if (m_s->classFailures-- > 0) {
            classInstance = -1;
            return nullptr;
        }
        classInstance = 3;
        // The new data object shares this pool's FakeServer, so its calls and its release land in
        // the same log.
        return std::make_unique<FakeDataObject>(m_s);
    }
    qint16 ReturnProjInstance(qint16 &projectInstance, qint16 &classInstance) override
    {
        m_s->calls << QStringLiteral("ReturnProjInstance %1 %2").arg(projectInstance).arg(classInstance);
        return 0;
    }

private:
    std::shared_ptr<FakeServer> m_s;
};

inline std::shared_ptr<FakeServer> installFakeServer(AppState &state)
{
    auto server = std::make_shared<FakeServer>();
    // Each creation through the factory yields a new FakePool, all of them sharing this one
    // server.
    state.factory.registerClass(ObjectPool::ClassName, [server]() -> std::unique_ptr<AutomationObject> {
        return std::make_unique<FakePool>(server);
    });
    return server;
}

} // namespace qvx::test
