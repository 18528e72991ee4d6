#pragma once

#include <QWidget>

class QVariantAnimation;

// The 12 px strip between the two panes of a SectionTwoPaneShell: a short bar
// centred in it (wider while hovered or collapsed, in the primary colour while
// hovered), a left-right resize cursor, and the drag and tap gestures.
class SectionPaneDivider : public QWidget
{
    Q_OBJECT
public:
    explicit SectionPaneDivider(const QString& label, QWidget* parent = nullptr);

    void setCollapsed(bool collapsed);
    bool isHovered() const { return m_hovered; }

Q_SIGNALS:
    void dragged(double dx);
    void dragEnded();
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateTo(double emphasis);

    bool m_hovered = false;
    bool m_collapsed = false;
    bool m_pressed = false;
    bool m_moved = false;
    double m_lastX = 0;
    double m_emphasis = 0; // 0 normal .. 1 hovered or collapsed
    QVariantAnimation* m_animation = nullptr;
};
