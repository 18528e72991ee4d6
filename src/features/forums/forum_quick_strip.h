#pragma once

#include "models/forum_records.h"

#include <QList>
#include <QScrollArea>

class QToolButton;

// A horizontal row of forums for quick access: each forum's picture above its
// name on one line. A tap asks to open that forum. Empty: shows nothing.
class ForumQuickStrip : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kHeight = 84;
    static constexpr int kItemWidth = 64;
    static constexpr int kPictureRadius = 24;
    static constexpr int kMinimumForums = 3; // fewer than this and the list screen leaves the strip out

    explicit ForumQuickStrip(QWidget* parent = nullptr);

    void setForums(const QList<Forum>& forums);
    const QList<Forum>& forums() const { return m_forums; }
    // The items, in order (one per forum).
    QList<QWidget*> items() const { return m_items; }

Q_SIGNALS:
    void forumActivated(const QString& forumId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<Forum> m_forums;
    QList<QWidget*> m_items;
    QWidget* m_host = nullptr;
};
