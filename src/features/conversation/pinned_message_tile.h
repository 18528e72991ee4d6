#pragma once

#include "models/chat_message.h"
#include "models/pinned_message.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

// One pin in the sheet of pinned messages: its sender and pin time, the
// message's text (or its attachment, or the bare message id when nothing is
// known of it), who pinned it, and for managers a button that unpins it.
// A tap anywhere else on the tile calls onTap.
class PinnedMessageTile : public QWidget
{
    Q_OBJECT
public:
    PinnedMessageTile(const PinnedMessage& pin, const std::optional<ChatMessage>& message,
                      const std::optional<QString>& pinnerName, std::function<void()> onTap,
                      std::function<void()> onUnpin, QWidget* parent = nullptr);

    // The pin time as the tile shows it: "HH:mm" under 24 hours, "MM/dd HH:mm"
    // under 366 days, else "yyyy/MM/dd HH:mm" (local time).
    static QString formatTime(double seconds, const QDateTime& now = QDateTime::currentDateTime());

    const PinnedMessage& pin() const { return m_pin; }
    QString senderText() const;
    QString bodyText() const;
    QString footerText() const;
    QToolButton* unpinButton() const { return m_unpin; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PinnedMessage m_pin;
    std::function<void()> m_onTap;
    std::function<void()> m_onUnpin;
    bool m_pressed = false;
    class QLabel* m_sender = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_footer = nullptr;
    QToolButton* m_unpin = nullptr;
};
