/*
 * Shows the top page of a navigation stack and animates a newly shown top from two snapshots
 * instead of live widgets. setPages takes a picture of the old top, brings the stacked layout in
 * line with the new list, then calls startTransition, which lays an overlay over the page and
 * drives its progress from 0 to 1. The overlay deletes itself when the animation ends; the guarded
 * pointer to it then turns null, and isAnimating reads just that.
 */
#include "shell/route_navigator.h"

#include "shell/route_screen_registry.h"

#include <QEasingCurve>
#include <QPainter>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace {

// Paints one frame of a page transition from snapshots.
class TransitionOverlay : public QWidget
{
public:
    TransitionOverlay(QWidget* parent, QPixmap previous, QPixmap next, PageTransition transition, bool expanded)
        : QWidget(parent), m_previous(std::move(previous)), m_next(std::move(next)), m_transition(transition),
          m_expanded(expanded)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
    }

    void setProgress(double value)
    {
        m_progress = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The curve runs fast first and settles slowly: at half time t is already 1 - 0.5^3 =
        // 0.875.
        const double t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_progress);
        const double w = width(), h = height();
        const double sign = m_transition.forward ? 1.0 : -1.0;
        switch (m_transition.kind) {
        case RouteTransitionKind::section:
            // Fade in while sliding to rest, on the surface colour.
            p.fillRect(rect(), palette().color(QPalette::Window));
            p.setOpacity(t);
            // The offset shrinks to zero as t reaches 1. In an expanded area 800 px high, a
            // forward move starts 48 px too low and a backward one 48 px too high.
            if (m_expanded)
                p.drawPixmap(QPointF(0, sign * 0.06 * h * (1 - t)), m_next);
            else
                p.drawPixmap(QPointF(sign * 0.08 * w * (1 - t), 0), m_next);
            break;
        case RouteTransitionKind::room:
            p.drawPixmap(0, 0, m_previous);
            if (m_expanded) {
                p.setOpacity(t);
                p.drawPixmap(QPointF(0.05 * w * (1 - t), 0), m_next);
            } else {
                p.drawPixmap(QPointF(w * (1 - t), 0), m_next);
            }
            break;
        case RouteTransitionKind::standard:
        case RouteTransitionKind::none:
            p.drawPixmap(0, 0, m_previous);
            p.setOpacity(t);
            p.drawPixmap(QPointF(0.08 * w * (1 - t), 0), m_next);
            break;
        }
    }

private:
    QPixmap m_previous;
    QPixmap m_next;
    PageTransition m_transition;
    bool m_expanded;
    double m_progress = 0;
};

} // namespace

RouteNavigator::RouteNavigator(QWidget* parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

QList<QWidget*> RouteNavigator::pages() const
{
    QList<QWidget*> list;
    for (const auto& page : m_pages) {
        // The guarded pointer is null once the caller has deleted the page, so deleted pages drop
        // out here.
        if (page) list << page.data();
    }
    return list;
}

QWidget* RouteNavigator::currentPage() const
{
    return m_layout->currentWidget();
}

bool RouteNavigator::isAnimating() const
{
    return !m_overlay.isNull();
}

void RouteNavigator::setPages(const QList<QWidget*>& pages, const PageTransition& transition)
{
    QWidget* previousTop = m_layout->currentWidget();
    QPixmap previous;
    QWidget* newTop = pages.isEmpty() ? nullptr : pages.last();
    // An unchanged top, a hidden or empty navigator or a duration of 0 switches without animation.
    const bool animate = newTop && newTop != previousTop && transition.kind != RouteTransitionKind::none &&
                         transition.enterMs > 0 && isVisible() && width() > 0 && height() > 0;
    // Must come before the layout changes, while the old top is still the current widget.
    if (animate && previousTop) previous = previousTop->grab();

    for (const auto& old : std::as_const(m_pages)) {
        // Taking a page out of the layout neither deletes nor reparents it; it stays a child of
        // the navigator until its owner deletes it.
        if (old && !pages.contains(old.data())) m_layout->removeWidget(old);
    }
    m_pages.clear();
    for (QWidget* page : pages) {
        if (m_layout->indexOf(page) < 0) m_layout->addWidget(page);
        m_pages << page;
    }
    if (newTop && newTop != previousTop) {
        m_layout->setCurrentWidget(newTop);
        // Recorded for each change of the top page, also when the transition did not play.
        m_lastTransition = transition;
        if (animate) startTransition(previous, newTop, transition);
    }
}

void RouteNavigator::startTransition(const QPixmap& previous, QWidget* page, const PageTransition& transition)
{
    // A transition still running gives way to the new one; its overlay goes when control returns
    // to the event loop.
    if (m_overlay) m_overlay->deleteLater();
    // The layout may not have placed the page yet, and the snapshot needs its final size.
    page->setGeometry(rect());
    const QPixmap next = page->grab();
    auto* overlay =
        new TransitionOverlay(this, previous, next, transition, RouteScreenRegistry::instance().expandedLayout());
    m_overlay = overlay;
    overlay->show();
    overlay->raise();
    // As a child of the overlay, the animation ends with it and cannot report progress to a
    // deleted widget.
    auto* animation = new QVariantAnimation(overlay);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(transition.enterMs);
    connect(animation, &QVariantAnimation::valueChanged, overlay,
            [overlay](const QVariant& value) { overlay->setProgress(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, overlay, &QObject::deleteLater);
    animation->start();
}
