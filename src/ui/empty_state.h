#pragma once

#include <QIcon>
#include <QWidget>

class KitIcon;
class QLabel;

// What an empty list shows: an icon, a title, an optional subtitle and an
// optional action, centred and at most 420 px wide. compact makes it smaller;
// fill puts it in a scroll view as tall as the space given, so a pull-down
// refresh around it still works.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    struct Params {
        QIcon icon;
        QString title;
        QString subtitle;
        QWidget* action = nullptr; // taken over
        bool compact = false;
        bool fill = false;
    };

    explicit EmptyState(Params params, QWidget* parent = nullptr);

    KitIcon* icon() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* action() const { return m_action; }
    QWidget* content() const { return m_content; }
    bool isCompact() const { return m_compact; }

private:
    KitIcon* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_action = nullptr;
    QWidget* m_content = nullptr;
    bool m_compact;
};
