#pragma once

#include "ui/kit_style.h"

#include <QWidget>

// A plain box filled in one colour role with rounded corners: the body of the
// sticker pack cards, their preview strips and the slots in them.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    RoundedPanel(KitRole role, qreal radius, QWidget* parent = nullptr);

    KitRole role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitRole m_role;
    qreal m_radius;
};
