#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// What the update check found.
struct UpdateCheckOutcome {
    bool updateAvailable = false;
    QString latestVersion;
    QString currentVersion;
    QString changelog;
};

// The services the root view drives but does not own: the real-time services
// it starts and stops on the signed-in edges and the signed-in session, the call service, the
// information snackbar and the update check. The composition registers the
// implementation (OrvaneApp::setServices); every default does nothing, so an
// unregistered service is skipped.
class RootViewServices
{
public:
    virtual ~RootViewServices() = default;

    // The real-time start on a signed-in edge, called in this order.
    // The signed-in session begins (nothing while one runs) with its
    // connection, its presence and its notification feed, which starts polling.
    virtual void sessionBegin() {}
    virtual void chatDataInit() {}
    // The session's connection connects.
    virtual void chatWsConnect() {}

    // The stop on a signed-out edge, called in this order.
    // The signed-in session ends: its services are destroyed, the connection
    // (after a goodbye to the server), presence and the notification feed with them.
    virtual void sessionEnd() {}
    virtual void appNotificationClear() {}
    virtual void chatDataReset() {}
    virtual void backgroundServiceStop() {}
    virtual void backgroundForegroundTaskStop() {}

    // Calls: the handler to run with the caller's uid, and the call service's start.
    virtual void setIncomingCallHandler(std::function<void(qint64 peerUid)> handler) { Q_UNUSED(handler); }
    virtual void callServiceInit() {}

    // An information snackbar.
    virtual void showInfoSnackbar(QWidget* context, const QString& text)
    {
        Q_UNUSED(context);
        Q_UNUSED(text);
    }

    // Updates: the first-run prompt of the update preference (true when shown),
    // the check, and the prompt for a found update.
    virtual QCoro::Task<bool> maybeShowUpdatePreferencePrompt(QWidget* context);
    virtual QCoro::Task<UpdateCheckOutcome> checkForUpdate();
    virtual QCoro::Task<void> promptUpdate(QWidget* context, UpdateCheckOutcome outcome);
};
