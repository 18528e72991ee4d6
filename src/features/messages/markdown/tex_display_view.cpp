/*
 * Shows one formula on a canvas inside a scroll area. The canvas reports its natural size, the
 * formula plus its insets, and the view stretches it to the viewport or lets it scroll sideways.
 * The view's height is fixed to match, and this fitting runs again on each resize.
 */
#include "features/messages/markdown/tex_display_view.h"

#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace {

constexpr int kInsetX = 8;
constexpr int kInsetY = 16;

class FormulaCanvas : public QWidget
{
public:
    FormulaCanvas(const TexFormula& formula, const QColor& color, QWidget* parent)
        : QWidget(parent), m_formula(formula), m_color(color)
    {}
    QSize natural() const
    {
        // Rounded up so that no fraction of a pixel is cut off: a width of 100.3 gives 101 + 16 =
        // 117.
        return {int(std::ceil(m_formula.width)) + 2 * kInsetX, int(std::ceil(m_formula.height())) + 2 * kInsetY};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const double x = (width() - m_formula.width) / 2;
        m_formula.paint(p, QPointF(x, kInsetY), m_color);
    }

private:
    // Only a reference, so the canvas must be given the view's own member and not the
    // constructor's argument, which may be a temporary.
    const TexFormula& m_formula;
    QColor m_color;
};

} // namespace

TexDisplayView::TexDisplayView(const TexFormula& formula, const QColor& color, QWidget* parent)
    : QScrollArea(parent), m_formula(formula), m_color(color)
{
    setObjectName(QStringLiteral("markdown-display-formula"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area must not size the canvas itself; updateCanvas() does.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    setWidget(new FormulaCanvas(m_formula, m_color, this));
    widget()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateCanvas();
}

QSize TexDisplayView::sizeHint() const
{
    return static_cast<FormulaCanvas*>(widget())->natural();
}

void TexDisplayView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    updateCanvas();
}

void TexDisplayView::updateCanvas()
{
    const QSize natural = static_cast<FormulaCanvas*>(widget())->natural();
    // With a natural width of 500, a 400 px viewport gets a 500 px canvas and scrolls, while a 600
    // px viewport gets a 600 px canvas with the formula centred.
    const int width = qMax(natural.width(), viewport()->width());
    widget()->resize(width, natural.height());
    const bool scrolls = natural.width() > viewport()->width();
    // The scroll bar takes its height from the view, so it is added on top; otherwise it would
    // cover the bottom of the canvas.
    setFixedHeight(natural.height() + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0));
}
