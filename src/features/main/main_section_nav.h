#pragma once

#include "ui/kit_glyphs.h"

#include <QList>
#include <QWidget>

// The navigation between the main sections: a rail of destinations down the
// left edge (wide windows) or a bar along the bottom (narrow ones). Every
// destination shows its label, its outlined icon (filled when selected) and
// its count badge ("99+" from 100 on, nothing below 1).
class MainSectionNav : public QWidget
{
    Q_OBJECT
public:
    struct Item {
        QString label;
        KitGlyph icon = KitGlyph::chatBubble;
        qint64 badge = 0;
    };

    static constexpr int kRailWidth = 80;
    static constexpr int kBarHeight = 64;

    MainSectionNav(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setItems(const QList<Item>& items, int selected);
    const QList<Item>& items() const { return m_items; }
    int selected() const { return m_selected; }
    Qt::Orientation orientation() const { return m_orientation; }
    // The area of position i, in this widget's coordinates.
    QRect itemRect(int position) const;
    // With a translucent backdrop (the narrow bar over the page).
    void setBackdrop(bool translucent, double opacity);

    // "" below 1, the number up to 99, "99+" from 100.
    static QString badgeText(qint64 count);

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Orientation m_orientation;
    QList<Item> m_items;
    int m_selected = 0;
    bool m_backdrop = false;
    double m_backdropOpacity = 0.0;
};
