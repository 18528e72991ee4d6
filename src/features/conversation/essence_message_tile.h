#pragma once

#include "models/chat_message.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;
class QToolButton;

// One row of a group's essence page: the sender's avatar, name and time, two
// lines of the message (or what stands for it) and, for those who may, a
// button that takes the message off the list. It has no tap action.
class EssenceMessageTile : public QWidget
{
    Q_OBJECT
public:
    // What the row shows, worked out from the message (none: not found on this device).
    struct Texts {
        std::optional<QString> name;
        std::optional<QString> time;
        QString body;
        bool bodyOneLine = false; // a file name or a stand-in: one line
        std::optional<QString> avatarUrl;
    };
    static Texts textsFor(qint64 mid, const std::optional<ChatMessage>& message, const QDateTime& now);
    // "yyyy/MM/dd HH:mm" after more than 365 days, "MM/dd HH:mm" after 1 to
    // 365 days, else (and for a time ahead of now) "HH:mm"; in local time.
    static QString formatTime(const QDateTime& time, const QDateTime& now);

    // onRemove is given only when removing is allowed.
    EssenceMessageTile(qint64 mid, const std::optional<ChatMessage>& message, std::function<void()> onRemove,
                       QWidget* parent = nullptr);

    qint64 mid() const { return m_mid; }
    const Texts& texts() const { return m_texts; }
    QToolButton* removeButton() const { return m_remove; }
    QWidget* avatar() const { return m_avatar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideBody();

    qint64 m_mid;
    Texts m_texts;
    QWidget* m_avatar = nullptr;
    QLabel* m_body = nullptr;
    QToolButton* m_remove = nullptr;
};
