/*
 * Positions a list pane, a divider and a content pane by hand instead of through a QLayout.
 * Divider gestures and setSplit change the state and then call relayout, which either animates or
 * jumps to the new width; a settings change only calls relayout. Both ways end in place, which
 * sets all geometry and visibility, and resizing calls it directly. The wanted width comes from
 * listPaneWidth, while m_shownWidth holds the width last placed, so an interrupted animation goes
 * on from there. Width and collapsed state are stored when a gesture ends, not during the drag.
 */
#include "shell/section_two_pane_shell.h"

#include "models/settings_service.h"
#include "shell/wide_screen_helper.h"
#include "ui/kit_style.h"
#include "ui/section_pane_divider.h"

#include <QEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>

SectionTwoPaneShell::SectionTwoPaneShell(QWidget* content, QWidget* list, bool split, Options options, QWidget* parent)
    : QWidget(parent), m_content(content), m_list(list), m_split(split), m_options(std::move(options)),
      m_width(m_options.defaultWidth)
{
    setObjectName(QStringLiteral("sectionTwoPaneShell"));
    if (m_list) m_list->setParent(this);
    if (m_content) m_content->setParent(this);
    m_divider = new SectionPaneDivider(m_options.dividerLabel, this);
    connect(m_divider, &SectionPaneDivider::dragged, this, &SectionTwoPaneShell::dragBy);
    connect(m_divider, &SectionPaneDivider::dragEnded, this, &SectionTwoPaneShell::endDrag);
    connect(m_divider, &SectionPaneDivider::tapped, this, &SectionTwoPaneShell::tapDivider);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kLayoutAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { place(value.toDouble()); });
    // Forced layouts and thresholds can change while the shell is shown.
    connect(&SettingsService::instance(), &SettingsService::changed, this, [this] { relayout(true); });
    // The divider and the animation must exist by now: restore sets the divider's collapsed state
    // and relayout stops the animation.
    restore();
    relayout(false);
}

QWidget* SectionTwoPaneShell::divider() const
{
    return m_divider;
}

bool SectionTwoPaneShell::isExpandedLayout() const
{
    return WideScreenHelper::isExpanded(this);
}

void SectionTwoPaneShell::setSplit(bool split)
{
    if (split == m_split) return;
    m_split = split;
    relayout(true);
}

void SectionTwoPaneShell::restore()
{
    auto& settings = SettingsService::instance();
    m_collapsed = settings.getValue(m_options.paneId + QStringLiteral("_collapsed"), false);
    // NaN stands for "no usable double", which no real width can be mistaken for.
    double width =
        settings.getValue(m_options.paneId + QStringLiteral("_width"), std::numeric_limits<double>::quiet_NaN());
    // A whole number is stored as an integer.
    if (std::isnan(width))
        width = static_cast<double>(
            settings.getValue<qint64>(m_options.paneId + QStringLiteral("_width"), qint64(m_options.defaultWidth)));
    // With the default options a stored 900 becomes 520 and a stored 100 becomes 260.
    m_width = std::clamp(width, m_options.minWidth, m_options.maxWidth);
    m_divider->setCollapsed(m_collapsed);
}

void SectionTwoPaneShell::persist()
{
    auto& settings = SettingsService::instance();
    settings.setValue(m_options.paneId + QStringLiteral("_collapsed"), m_collapsed);
    settings.setValue(m_options.paneId + QStringLiteral("_width"), m_width);
}

void SectionTwoPaneShell::dragBy(double dx)
{
    m_dragging = true;
    // The first movement on a collapsed pane only opens it at the minimum width and ignores dx;
    // later steps add to that.
    if (m_collapsed) {
        m_collapsed = false;
        m_width = m_options.minWidth;
        m_divider->setCollapsed(false);
    } else {
        // The lower limit is the collapse threshold, not the minimum width, so that endDrag can
        // tell a collapse. With the defaults, 320 and a dx of -150 give 200, which collapses on
        // release, while 230 goes back to 260.
        m_width = std::clamp(m_width + dx, m_options.collapseThreshold, m_options.maxWidth);
    }
    relayout(false);
}

void SectionTwoPaneShell::endDrag()
{
    // Cleared before relayout, which does not animate during a drag.
    m_dragging = false;
    if (!m_collapsed && m_width <= m_options.collapseThreshold) {
        m_collapsed = true;
        m_width = m_options.minWidth;
        m_divider->setCollapsed(true);
    } else if (!m_collapsed) {
        m_width = std::clamp(m_width, m_options.minWidth, m_options.maxWidth);
    }
    persist();
    relayout(true);
}

void SectionTwoPaneShell::tapDivider()
{
    if (!m_collapsed) return;
    m_collapsed = false;
    // The width from before the collapse is gone, as endDrag replaced it with the minimum.
    m_width = m_options.defaultWidth;
    m_divider->setCollapsed(false);
    persist();
    relayout(true);
}

void SectionTwoPaneShell::relayout(bool animate)
{
    const double target = listPaneWidth();
    const bool shouldAnimate = animate && !m_dragging && m_shownWidth >= 0 && !KitStyle::reducedMotion() &&
                               isVisible() && m_shownWidth != target;
    // Stopped in both cases, or the old run's next frames would overwrite the width placed here.
    m_animation->stop();
    if (!shouldAnimate) {
        place(target);
        return;
    }
    m_animation->setStartValue(m_shownWidth);
    m_animation->setEndValue(target);
    m_animation->start();
}

void SectionTwoPaneShell::place(double listWidth)
{
    m_shownWidth = listWidth;
    const bool expanded = isExpandedLayout();
    // Checked before the split, so outside the expanded layout the content shows even when m_split
    // is false.
    if (!expanded) {
        if (m_list) m_list->hide();
        m_divider->hide();
        if (m_content) {
            m_content->setGeometry(rect());
            m_content->show();
        }
        return;
    }
    if (!m_split) {
        m_divider->hide();
        if (m_content) m_content->hide();
        if (m_list) {
            m_list->setGeometry(rect());
            m_list->show();
        }
        return;
    }
    // At a shell width of 1000 and a list width of 320, the list covers 0 to 314, the divider
    // starts at 320, and the content starts at 332 and is 656 wide.
    const int w = static_cast<int>(std::lround(listWidth));
    if (m_list) {
        m_list->setGeometry(0, kCardInset, std::max(0, w - kListGap), std::max(0, height() - kCardInset));
        m_list->show();
    }
    m_divider->setGeometry(w, 0, kDividerWidth, height());
    m_divider->show();
    m_divider->raise();
    if (m_content) {
        const int left = w + kDividerWidth;
        m_content->setGeometry(left, kCardInset, std::max(0, width() - left - kCardInset),
                               std::max(0, height() - kCardInset));
        m_content->show();
    }
}

void SectionTwoPaneShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize goes straight to the final width.
    m_animation->stop();
    place(listPaneWidth());
}

void SectionTwoPaneShell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) place(listPaneWidth());
}
