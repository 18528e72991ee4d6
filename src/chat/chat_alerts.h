#pragma once

#include "models/chat_message.h"

#include <QString>

class NotificationPresenter;
struct ChatModelParts;

// Which messages alert the user (the room's notification level, mentions, the
// chat settings) and how an alert is shown: the in-app banner and the system
// toast, through the presenter the program installs.
class ChatAlerts
{
public:
    explicit ChatAlerts(ChatModelParts& parts) : m_parts(parts) {}

    // Who shows an alerting live message; nobody when null.
    void setNotificationPresenter(NotificationPresenter* presenter) { m_presenter = presenter; }
    NotificationPresenter* notificationPresenter() const { return m_presenter; }
    // The in-app banner (and toast) of an alerting live message.
    void presentMessageBanner(const QString& roomId, const ChatMessage& message);
    // Whether the message counts as unread and alerts (not own, the room's level, mentions).
    bool messageAlerts(const QString& roomId, const ChatMessage& message) const;
    // Whether the chat settings show banners for the room's kind.
    bool shouldSendNotification(const QString& roomId) const;
    static bool shouldNotifyMessage(qint64 uid, const QString& username, const QString& text, int level);
    // "@name" as a word of its own (case ignored).
    static bool containsMention(const QString& text, const QString& name);

private:
    ChatModelParts& m_parts;
    NotificationPresenter* m_presenter = nullptr;
};
