#pragma once

#include "features/messages/markdown/tex_formula.h"

#include <QScrollArea>

// A display formula, centred, scrolling sideways when it is wider than the view.
class TexDisplayView : public QScrollArea
{
    Q_OBJECT
public:
    TexDisplayView(const TexFormula& formula, const QColor& color, QWidget* parent = nullptr);

    const TexFormula& formula() const { return m_formula; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateCanvas();

    TexFormula m_formula;
    QColor m_color;
};
