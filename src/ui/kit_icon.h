#pragma once

#include "ui/kit_style.h"

#include <QIcon>
#include <QWidget>

#include <optional>

// An icon drawn in one colour: the given colour, or a colour role of the
// widget's palette. Takes no pointer input.
class KitIcon : public QWidget
{
    Q_OBJECT
public:
    explicit KitIcon(const QIcon& icon, int size, KitRole role, QWidget* parent = nullptr);

    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }
    void setRole(KitRole role);
    void setColor(const QColor& color);
    void setOpacity(double opacity);
    void setIconSize(int size);
    int iconSize() const { return m_size; }
    // The colour the icon is painted in now.
    QColor paintedColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QIcon m_icon;
    int m_size;
    KitRole m_role;
    std::optional<QColor> m_color;
    double m_opacity = 1.0;
};
