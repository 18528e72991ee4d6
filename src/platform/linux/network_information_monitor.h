#pragma once

#include "platform/connectivity_monitor.h"

// The network links as Qt's network information back-end reports them
// (NetworkManager on Linux). Without a back-end the kinds cannot be told.
class NetworkInformationMonitor final : public ConnectivityMonitor
{
    Q_OBJECT
public:
    explicit NetworkInformationMonitor(QObject* parent = nullptr);

protected:
    std::optional<QList<ConnectivityKind>> platformKinds() const override;

private:
    bool m_backendLoaded = false;
};
