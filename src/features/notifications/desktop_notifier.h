#pragma once

#include "features/notifications/toast_activation.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QDBusMessage;

// Desktop notifications through the freedesktop notification service
// ("org.freedesktop.Notifications") on the session bus. The payload of a
// notification stays in this process: the bus only sees the notification's
// title, text and image, and a click is mapped back to the payload by the id
// the service gave out. Signals are accepted only from the owner of the
// service name.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kReplyAction = "inline-reply";

    struct Toast {
        int id = 0; // our stable id; showing the same id again replaces the shown one
        QString title;
        QString body;
        std::optional<QString> subtitle;
        std::optional<QString> imagePath; // a local file
        bool silent = false;
        QString payload;
        bool offerReply = false; // used only when the service supports inline replies
        QString replyPlaceholder;
    };

    explicit DesktopNotifier(QObject* parent = nullptr);

    // The bus to talk on; the session bus unless set (tests use a private bus).
    void setConnection(const QDBusConnection& connection);

    // Asks the service who it is and what it can do, and subscribes to its
    // click and reply signals. False when no service answers; the reason is
    // in lastError (the caller decides how loudly to report it).
    QCoro::Task<bool> initialize(QString appName, QString desktopEntry,
                                 std::function<void(const ToastActivation&)> onActivation);
    bool isReady() const { return m_ready; }
    // Why the last initialize gave false (empty after a success).
    QString lastError() const { return m_lastError; }
    bool supportsInlineReply() const { return m_capabilities.contains(QLatin1String(kReplyAction)); }
    bool supportsBodyMarkup() const { return m_capabilities.contains(QLatin1String("body-markup")); }
    QStringList capabilities() const { return m_capabilities; }

    // Shows (or replaces) a notification; false when the service refused it.
    QCoro::Task<bool> show(Toast toast);
    // Closes the notification shown under our id; unknown ids are ignored.
    void cancel(int id);

    // The text of a body in the form the service expects: with markup support
    // the characters & < > are escaped so that nothing in it is taken as markup.
    QString bodyText(const QString& text) const;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& actionKey, const QDBusMessage& message);
    void onReplied(uint serverId, const QString& text, const QDBusMessage& message);
    void onClosed(uint serverId, uint reason, const QDBusMessage& message);

private:
    struct Shown {
        uint serverId = 0;
        QString payload;
    };

    bool fromServiceOwner(const QDBusMessage& message);
    std::optional<int> idForServer(uint serverId) const;
    void subscribe();
    void unsubscribe();

    QDBusConnection m_connection;
    bool m_subscribed = false;
    bool m_ready = false;
    QString m_appName;
    QString m_desktopEntry;
    QStringList m_capabilities;
    QString m_lastError;
    QString m_serviceOwner;
    std::function<void(const ToastActivation&)> m_onActivation;
    QHash<int, Shown> m_shown; // our id -> what the service shows
};
