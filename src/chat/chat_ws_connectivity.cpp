/*
 * Reports connectivity from QNetworkInformation, both on request and as a signal forwarded from
 * its reachabilityChanged. One shared rule, isOnline, serves both, so they cannot disagree about
 * the same reachability.
 */
#include "chat/chat_ws_connectivity.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

Q_LOGGING_CATEGORY(lcChatWsConnectivity, "ChatWsConnectivity")

namespace {

// QNetworkInformation with the platform's default back-end. Without a
// back-end (or with an unknown reachability) the network counts as present.
class PlatformConnectivity final : public ChatWsConnectivity
{
public:
    PlatformConnectivity()
    {
        // instance() stays null until a back-end is loaded, so one loaded elsewhere is reused.
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
            qCInfo(lcChatWsConnectivity) << "no network information back-end; assuming the network is present";
            return;
        }
        if (QNetworkInformation* info = QNetworkInformation::instance()) {
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, this,
                             [this](QNetworkInformation::Reachability reachability) {
                                 Q_EMIT connectivityChanged(isOnline(reachability));
                             });
        }
    }

    bool hasNetworkConnectivity() override
    {
        const QNetworkInformation* info = QNetworkInformation::instance();
        return !info || isOnline(info->reachability());
    }

private:
    static bool isOnline(QNetworkInformation::Reachability reachability)
    {
        // Local, Site and Unknown count as online as well, so a LAN without internet access does
        // not block connecting.
        return reachability != QNetworkInformation::Reachability::Disconnected;
    }
};

} // namespace

ChatWsConnectivity& ChatWsConnectivity::platform()
{
    // Never deleted, so nothing of it runs during static destruction.
    static PlatformConnectivity* connectivity = new PlatformConnectivity;
    return *connectivity;
}
