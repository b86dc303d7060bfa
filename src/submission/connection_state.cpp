/*
 * Answers connectivity from Qt's network-information backend, loading one on first use; every
 * reachability other than Disconnected counts as connected.
 */
#include "submission/connection_state.h"

namespace qvx {

bool connectedFromReachability(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

bool SystemConnectionState::IsConnected()
{
    using Feature = QNetworkInformation::Feature;
    // With no backend available the state is unknown, which counts as connected.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(Feature::Reachability))
        return true;
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(Feature::Reachability))
        return true;
    return connectedFromReachability(info->reachability());
}

} // namespace qvx
