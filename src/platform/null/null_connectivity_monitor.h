#pragma once

#include "platform/connectivity_monitor.h"

// No network information at all: the kinds cannot be told (the sign-in
// screen shows no connection) and the real-time connection assumes the
// network is there.
class NullConnectivityMonitor final : public ConnectivityMonitor
{
    Q_OBJECT
public:
    using ConnectivityMonitor::ConnectivityMonitor;

protected:
    std::optional<QList<ConnectivityKind>> platformKinds() const override { return std::nullopt; }
};
