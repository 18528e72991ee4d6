#pragma once

#include "ui/kit_glyphs.h"

#include <QWidget>

// One result row of the palette: the icon in a disc, the title and, when
// there is one, the subtitle, each on one line cut with an ellipsis.
class CommandPaletteTile : public QWidget
{
    Q_OBJECT
public:
    CommandPaletteTile(KitGlyph icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void hovered();
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    KitGlyph m_icon;
    QString m_title;
    QString m_subtitle;
    bool m_highlighted = false;
};
