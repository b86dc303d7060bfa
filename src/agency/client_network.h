#pragma once

#include <QString>

namespace qvx {

// The network a client's address belongs to, as the upload server counts a
// client: an IPv4 address is its own network, an IPv6 address stands for its
// /64 (one subscriber's whole prefix, which a single machine can draw fresh
// addresses from at will), an IPv4 address mapped into IPv6 is the IPv4
// address. Text that is no address (empty, a socket path) is returned as it
// is, so it still counts as one client of its own.
QString clientNetwork(const QString &address);

} // namespace qvx
