#pragma once

#include <QNetworkInformation>

namespace qvx {

// Whether the machine has an Internet connection. Behind an interface so a
// test can stand in an offline machine.
class ConnectionState
{
public:
    virtual ~ConnectionState() = default;
    virtual bool IsConnected() = 0;
};

// The platform's reachability information. Where the platform has no backend
// or cannot tell, the machine counts as connected: a wrong "offline" would
// stop a filing that could have gone through.
class SystemConnectionState : public ConnectionState
{
public:
    bool IsConnected() override;
};

// A fixed answer, for tests and for platforms where the check must be skipped.
class FixedConnectionState : public ConnectionState
{
public:
    explicit FixedConnectionState(bool connected) : m_connected(connected) {}
    bool IsConnected() override { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }

private:
    bool m_connected;
};

// Only a definite "disconnected" counts as offline; a local network counts as
// a connection, as the old connection-state call did.
bool connectedFromReachability(QNetworkInformation::Reachability reachability);

} // namespace qvx
