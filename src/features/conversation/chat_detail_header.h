#pragma once

#include "models/chat_room.h"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class SessionHolder;

// The conversation's header: the leading close/back button, the room's avatar
// (with the peer's online dot) and name, a group's subtitle, and the video
// call, essence and "more" actions. The avatar and the name lead to the
// room's profile.
class ChatDetailHeader : public QWidget
{
    Q_OBJECT
public:
    // The peer's online dot is that of the current session's presence.
    explicit ChatDetailHeader(const SessionHolder& sessions, QWidget* parent = nullptr);

    QToolButton* leadingButton() const { return m_leading; }
    QLabel* avatarLabel() const { return m_avatar; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* videoCallButton() const { return m_videoCall; }
    QToolButton* essenceAction() const { return m_essenceAction; }
    QToolButton* moreButton() const { return m_more; }
    // The header shows the peer of a private room as online.
    bool peerOnlineShown() const { return m_peerOnlineShown; }
    // The layout the header was drawn for (expanded: the leading button closes).
    bool drawnExpanded() const { return m_expanded; }

    // Draws the header for the room (none yet: "Loading…"); roomId empty: no room at all.
    void render(const std::optional<ChatRoom>& room, const QString& roomId);

Q_SIGNALS:
    void profileRequested();
    void videoCallRequested();
    void settingsRequested();
    void essenceRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QWidget* styleContext() const;
    QPixmap avatarPixmap(const ChatRoom& room, const QString& roomId);

    const SessionHolder& m_sessions;
    QToolButton* m_leading = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_videoCall = nullptr;
    QToolButton* m_essenceAction = nullptr;
    QToolButton* m_more = nullptr;
    bool m_peerOnlineShown = false;
    bool m_expanded = false;
};
