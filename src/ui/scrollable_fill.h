#pragma once

#include <QScrollArea>

// A scroll view whose one section fills the rest of the viewport with a child
// that does not scroll itself, so a short or empty page can still be pulled
// down to refresh.
class ScrollableFill : public QScrollArea
{
    Q_OBJECT
public:
    explicit ScrollableFill(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

private:
    QWidget* m_child;
};
