#pragma once

#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusMessage;

// Desktop notifications through the freedesktop notification service
// ("org.freedesktop.Notifications") on the session bus. The payload of a
// notification stays in this process: the bus only sees the notification's
// title, text and image, and a click is mapped back to the payload by the id
// the service gave out. Signals are accepted only from the owner of the
// service name.
class FreedesktopNotifier final : public QObject, public DesktopNotifier
{
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kReplyAction = "inline-reply";

    // Talks on the session bus, or on the given one (tests use a private bus).
    explicit FreedesktopNotifier(QObject* parent = nullptr);
    explicit FreedesktopNotifier(const QDBusConnection& connection, QObject* parent = nullptr);

    // Moves to another bus; the notifier starts over there.
    void setConnection(const QDBusConnection& connection);

    // Asks the service who it is and what it can do, and subscribes to its
    // click and reply signals. False when no service answers; the reason is
    // in lastError (the caller decides how loudly to report it).
    QCoro::Task<bool> initialize(QString appName, QString desktopEntry,
                                 std::function<void(const ToastActivation&)> onActivation) override;
    bool isReady() const override { return m_ready; }
    // Why the last initialize gave false (empty after a success).
    QString lastError() const override { return m_lastError; }
    bool supportsInlineReply() const override { return m_capabilities.contains(QLatin1String(kReplyAction)); }
    bool supportsBodyMarkup() const { return m_capabilities.contains(QLatin1String("body-markup")); }
    QStringList capabilities() const { return m_capabilities; }

    // Shows (or replaces) a notification; false when the service refused it.
    QCoro::Task<bool> show(Toast toast) override;
    // Closes the notification shown under our id; unknown ids are ignored.
    void cancel(int id) override;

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
