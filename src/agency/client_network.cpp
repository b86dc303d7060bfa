/*
 * Parses the text with QHostAddress and returns it unchanged, unwrapped to IPv4, or cut to its /64
 * prefix.
 */
#include "agency/client_network.h"

#include <QHostAddress>

namespace qvx {

QString clientNetwork(const QString &address)
{
    QHostAddress host;
    if (!host.setAddress(address))
        return address;
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    if (host.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    Q_IPV6ADDR bytes = host.toIPv6Address();
    // Bytes 8 to 15 are the interface half, so 2001:db8:1:2:aa::1 becomes 2001:db8:1:2::/64.
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace qvx
