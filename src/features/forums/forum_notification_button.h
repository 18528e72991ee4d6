#pragma once

#include <QToolButton>

class SessionHolder;

// The bell of the forum list: carries the number of unread forum
// notifications, written out in full, while there is at least one. Follows
// the signed-in session's notification feed (none while signed out). A press marks the forum notifications read
// (without waiting) and opens the forum notification sheet.
class ForumNotificationButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ForumNotificationButton(SessionHolder& sessions, QWidget* parent = nullptr);

    int count() const { return m_count; }
    // The badge's text; empty while there is none.
    QString badgeText() const { return m_count >= 1 ? QString::number(m_count) : QString(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    SessionHolder& m_sessions;
    int m_count = 0;
};
