/*
 * Builds and paints the action bar for selected messages, together with its button type. State
 * enters through setSelection, which stores mode and count and calls refresh; that sets
 * visibility, title, title colour and enabled buttons, and then refreshCompact picks the button
 * form from the bar's width. A resize repeats just that last step, while a palette change repeats
 * the whole refresh because the title was handed a fixed colour. Clicks run callbacks supplied by
 * the owner, and an unset callback is skipped.
 */
#include "features/conversation/room_selection_mode.h"

#include "base/app_localizations.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kButtonIcon = 18;
constexpr int kButtonHeight = 40;
constexpr int kButtonIconGap = 8;

// Used by both sizeHint and paintEvent, so the label is measured in the font it is drawn with.
QFont buttonFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// --- one button -------------------------------------------------------------------

RoomSelectionMode::ActionButton::ActionButton(Symbols::Symbol symbol, const QString& label, bool primary,
                                              bool mirrorInRtl, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_primary(primary), m_mirror(mirrorInRtl)
{
    // The text is what sizeHint measures and paintEvent draws; tooltip and accessible name keep
    // the label available when the icon stands alone.
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Maximum makes sizeHint the upper limit, yet lets the layout shrink the button towards
    // minimumSizeHint.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize RoomSelectionMode::ActionButton::minimumSizeHint() const
{
    // Icon plus 12 px on each side: 18 + 24 = 42 wide, 40 high.
    return {std::max(kButtonHeight, kButtonIcon + 2 * 12), kButtonHeight};
}

void RoomSelectionMode::ActionButton::setCompact(bool compact)
{
    if (compact == m_compact) return;
    m_compact = compact;
    // The size hint depends on m_compact, so the layout has to ask again; a repaint alone would
    // keep the old width.
    updateGeometry();
    update();
}

QSize RoomSelectionMode::ActionButton::sizeHint() const
{
    if (m_compact) return minimumSizeHint();
    const int label = QFontMetrics(buttonFont(font())).horizontalAdvance(text());
    // A 60 px label gives 14 + 18 + 8 + 60 + 14 = 114.
    return {14 + kButtonIcon + kButtonIconGap + label + 14, kButtonHeight};
}

QColor RoomSelectionMode::ActionButton::backgroundColor() const
{
    // Checked before m_primary, so both kinds of button look the same while disabled.
    if (!isEnabled()) return KitStyle::color(this, KitRole::surfaceContainerHighest);
    return KitStyle::color(this, m_primary ? KitRole::primary : KitRole::secondaryContainer);
}

QColor RoomSelectionMode::ActionButton::foregroundColor() const
{
    if (!isEnabled()) return KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), 0.38);
    return KitStyle::color(this, m_primary ? KitRole::onPrimary : KitRole::onSecondaryContainer);
}

void RoomSelectionMode::ActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath pill;
    pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor background = backgroundColor();
    // Pressed wins over hovered, and a disabled button shows neither.
    if (isEnabled() && isDown())
        background = KitStyle::mix(background, foregroundColor(), 0.12);
    else if (isEnabled() && underMouse())
        background = KitStyle::mix(background, foregroundColor(), 0.08);
    painter.fillPath(pill, background);
    if (hasFocus()) {
        painter.setPen(QPen(KitStyle::color(this, KitRole::primary), 2));
        painter.drawPath(pill);
    }

    const QColor foreground = foregroundColor();
    // Also true when the layout made the button narrower than its label needs, even if it isn't
    // compact.
    const bool iconOnly = showsIconOnly();
    const int padding = iconOnly ? 12 : 14;
    const QFont font = buttonFont(this->font());
    const int label = iconOnly ? 0 : QFontMetrics(font).horizontalAdvance(text());
    const int content = kButtonIcon + (iconOnly ? 0 : kButtonIconGap + label);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Distance from the leading edge, which is the right one in right-to-left layouts. With a 60
    // px label in a 114 px button the content is 86 wide, so x is 14; the icon then starts at 14,
    // or at 114 - 14 - 18 = 82 from the left when mirrored.
    int x = std::max(padding, (width() - content) / 2);
    QRect icon(rtl ? width() - x - kButtonIcon : x, (height() - kButtonIcon) / 2, kButtonIcon, kButtonIcon);
    // Confines the flip to the icon; without save and restore the label drawn below would be
    // mirrored too.
    painter.save();
    if (m_mirror && rtl) {
        // Arrows point the way the text runs.
        painter.translate(icon.center().x() * 2 + 1, 0);
        painter.scale(-1, 1);
    }
    Symbols::paint(painter, icon, m_symbol, foreground);
    painter.restore();
    if (iconOnly) return;
    // Steps past the icon in reading direction. In the 114 px example x becomes 40, and right to
    // left the label starts at 114 - 40 - 60 = 14.
    x += kButtonIcon + kButtonIconGap;
    const QRect text(rtl ? width() - x - label : x, 0, label, height());
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(text, Qt::AlignCenter, this->text());
}

// --- the bar ------------------------------------------------------------------------

RoomSelectionMode::RoomSelectionMode(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("roomSelectionMode"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* row = new QHBoxLayout(this);
    // The divider line above the row is painted; it takes the first pixel.
    row->setContentsMargins(kLeftSpace, 12 + 1, kRightSpace, 12);
    row->setSpacing(8);
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("selectionTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    m_title->setFont(titleFont);
    // The title's own width is ignored and it takes what the buttons leave, so a long title can't
    // push them out of the bar.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_copy = new ActionButton(kitGlyphSymbol(KitGlyph::contentCopy), l10n.selectCopy(), false, false, this);
    m_copy->setObjectName(QStringLiteral("selectionCopy"));
    m_merge = new ActionButton(kitGlyphSymbol(KitGlyph::send), l10n.selectMergeForward(), false, true, this);
    m_merge->setObjectName(QStringLiteral("selectionMergeForward"));
    m_forwardHere = new ActionButton(kitGlyphSymbol(KitGlyph::login), l10n.selectForwardHere(), true, true, this);
    m_forwardHere->setObjectName(QStringLiteral("selectionForwardHere"));
    row->addWidget(m_title, 1);
    row->addWidget(m_copy);
    row->addWidget(m_merge);
    row->addWidget(m_forwardHere);
    // The callback is tested at click time, so it can be set or replaced after construction.
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        if (m_onCopy) m_onCopy();
    });
    connect(m_merge, &QAbstractButton::clicked, this, [this] {
        if (m_onMerge) m_onMerge();
    });
    connect(m_forwardHere, &QAbstractButton::clicked, this, [this] {
        if (m_onForwardHere) m_onForwardHere();
    });
    // Qt won't clear the background first, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Needs the title and buttons in place. As m_mode starts false, the bar begins hidden.
    refresh();
}

QString RoomSelectionMode::titleFor(int selectedCount)
{
    const AppLocalizations& l10n = AppLocalizations::forContext();
    if (selectedCount <= 0) return l10n.selectTitleNone();
    return l10n.selectTitleCount(QString::number(selectedCount));
}

QString RoomSelectionMode::title() const
{
    return m_title->text();
}

void RoomSelectionMode::setSelection(bool selectionMode, int selectedCount)
{
    // Clamped before the comparison, so -1 after 0 counts as no change.
    selectedCount = std::max(0, selectedCount);
    if (selectionMode == m_mode && selectedCount == m_count) return;
    m_mode = selectionMode;
    m_count = selectedCount;
    refresh();
}

void RoomSelectionMode::refresh()
{
    setVisible(m_mode);
    m_title->setText(titleFor(m_count));
    m_title->setColor(KitStyle::color(this, m_count > 0 ? KitRole::onSurface : KitRole::onSurfaceVariant));
    // A disabled button emits no clicked signal, so the callbacks run only with something
    // selected.
    for (ActionButton* button : {m_copy, m_merge, m_forwardHere})
        button->setEnabled(m_count > 0);
    refreshCompact();
}

void RoomSelectionMode::refreshCompact()
{
    // Decided from the bar's width, not from the buttons' sizes, so the switch can't feed back
    // into itself. A bar of 427 px leaves 399 and is compact; 428 leaves 400 and shows labels. The
    // buttons switch together.
    const bool compact = compactFor(availableWidth());
    for (ActionButton* button : {m_copy, m_merge, m_forwardHere})
        button->setCompact(compact);
}

void RoomSelectionMode::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshCompact();
}

void RoomSelectionMode::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

void RoomSelectionMode::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KitStyle::color(this, KitRole::surfaceContainerHigh));
    // The raised surface's shadow falls on its top edge, over the divider line.
    QColor shadow = palette().color(QPalette::Shadow);
    if (!shadow.isValid()) shadow = Qt::black;
    // Fades from 18% to nothing over the top 6 px.
    QLinearGradient fade(0, 0, 0, 6);
    fade.setColorAt(0, KitStyle::withAlpha(shadow, 0.18));
    fade.setColorAt(1, KitStyle::withAlpha(shadow, 0.0));
    painter.fillRect(QRect(0, 0, width(), 6), fade);
    // Drawn last, into the one pixel that the layout's top margin keeps free for it.
    painter.fillRect(QRect(0, 0, width(), 1),
                     KitStyle::withAlpha(KitStyle::color(this, KitRole::outlineVariant), 0.45));
}
