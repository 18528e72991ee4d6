#pragma once

#include <QToolButton>

// The bell of the forum list: carries the number of unread forum
// notifications, written out in full, while there is at least one. Follows
// the notification feed. A press marks the forum notifications read (without
// waiting) and opens the forum notification sheet.
class ForumNotificationButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ForumNotificationButton(QWidget* parent = nullptr);

    int count() const { return m_count; }
    // The badge's text; empty while there is none.
    QString badgeText() const { return m_count >= 1 ? QString::number(m_count) : QString(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    int m_count = 0;
};
