/*
 * Shows one pin on a painted card and swaps it when setContent() receives a different value. The
 * constructor builds all widgets once, and fillContent() afterwards changes only their texts,
 * colours, widths and visibility. When the pin's id changes, startFade() first takes a picture of
 * the old lines, which then fades out above the new ones. Painting and tap testing both go through
 * cardRect(), so the area that reacts is the area drawn as the card.
 */
#include "features/conversation/pinned_messages_bar.h"

#include "base/app_localizations.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/ov_motion.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int kCardRadius = 12;
// A longer name is cut down to this width before the text is.
constexpr int kSenderKeptWidth = 160;

// The thin primary-coloured mark at the card's leading edge.
class PinAccent : public QWidget
{
public:
    explicit PinAccent(QWidget* parent) : QWidget(parent) { setFixedSize(3, 38); }

protected:
    // The colour is looked up on each paint instead of being stored in the widget.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitStyle::color(this, KitRole::primary));
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }
};

QFont pinBarFont(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor pinBarFaded(const QWidget* widget, KitRole role, double opacity)
{
    QColor color = KitStyle::color(widget, role);
    color.setAlphaF(opacity);
    return color;
}

} // namespace

PinnedMessagesBar::PinnedMessagesBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pinnedMessagesBar"));
    setCursor(Qt::PointingHandCursor);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* row = new QHBoxLayout(this);
    // cardRect() subtracts these same margins, so changing them moves both the painted card and
    // its tap area.
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(0);
    row->addSpacing(10);
    row->addWidget(new PinAccent(this), 0, Qt::AlignVCenter);
    row->addSpacing(10);

    // The two lines have a widget of their own so that startFade() can render them without the
    // accent mark and the list button.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("pinnedBarContent"));
    auto* lines = new QVBoxLayout(m_body);
    lines->setContentsMargins(0, 6, 0, 6);
    lines->setSpacing(2);
    auto* first = new QHBoxLayout();
    first->setSpacing(0);
    m_pinIcon = new QLabel(m_body);
    m_pinIcon->setPixmap(kitGlyphIcon(KitGlyph::pushPin, KitStyle::color(this, KitRole::primary), 11).pixmap(11, 11));
    m_title = new QLabel(l10n.bubblePinned(), m_body);
    m_title->setObjectName(QStringLiteral("pinnedBarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(pinBarFont(this, 11, QFont::DemiBold));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
    m_title->setPalette(titlePalette);
    m_page = new QLabel(m_body);
    m_page->setObjectName(QStringLiteral("pinnedBarPage"));
    m_page->setTextFormat(Qt::PlainText);
    m_page->setFont(pinBarFont(this, 11, QFont::Normal));
    QPalette pagePalette = m_page->palette();
    pagePalette.setColor(QPalette::WindowText, pinBarFaded(this, KitRole::onSurfaceVariant, 0.6));
    m_page->setPalette(pagePalette);
    first->addWidget(m_pinIcon);
    first->addSpacing(3);
    first->addWidget(m_title);
    first->addWidget(m_page);
    first->addStretch(1);
    lines->addLayout(first);

    auto* second = new QHBoxLayout();
    second->setSpacing(0);
    m_sender = new ElidedLabel(m_body);
    m_sender->setObjectName(QStringLiteral("pinnedBarSender"));
    m_sender->setFont(pinBarFont(this, 12, QFont::Medium));
    // The name takes what it needs, the text the rest; both are cut when the bar is narrow.
    m_sender->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_attachmentIcon = new QLabel(m_body);
    m_attachmentIcon->setPixmap(
        kitGlyphIcon(KitGlyph::attachFile, pinBarFaded(this, KitRole::onSurface, 0.6), 12).pixmap(12, 12));
    m_text = new ElidedLabel(m_body);
    m_text->setObjectName(QStringLiteral("pinnedBarText"));
    m_text->setFont(pinBarFont(this, 12, QFont::Normal));
    second->addWidget(m_sender);
    second->addWidget(m_attachmentIcon);
    second->addSpacing(2);
    second->addWidget(m_text);
    lines->addLayout(second);
    row->addWidget(m_body, 1);

    m_viewAll = new QToolButton(this);
    m_viewAll->setObjectName(QStringLiteral("pinnedBarViewAll"));
    m_viewAll->setAutoRaise(true);
    m_viewAll->setMinimumSize(36, 36);
    m_viewAll->setIconSize(QSize(18, 18));
    m_viewAll->setIcon(kitGlyphIcon(KitGlyph::list, KitRole::onSurfaceVariant));
    m_viewAll->setToolTip(l10n.convPinnedViewAll());
    m_viewAll->setCursor(Qt::ArrowCursor);
    // The button consumes its own clicks, so asking for the list does not also emit tapped().
    connect(m_viewAll, &QToolButton::clicked, this, &PinnedMessagesBar::viewAllRequested);
    row->addWidget(m_viewAll, 0, Qt::AlignVCenter);
    row->addSpacing(4);

    // Kept out of the layout on purpose: it has to lie over m_body, and startFade() gives it that
    // geometry each time.
    m_leaving = new QLabel(this);
    // Clicks during a fade go to what lies beneath the picture.
    m_leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* leavingOpacity = new QGraphicsOpacityEffect(m_leaving);
    m_leaving->setGraphicsEffect(leavingOpacity);
    m_leaving->hide();
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [leavingOpacity](const QVariant& value) { leavingOpacity->setOpacity(value.toDouble()); });
    // The picture is hidden when the fade runs to its end; an interrupted fade is handled in
    // startFade().
    connect(m_fade, &QVariantAnimation::finished, m_leaving, &QWidget::hide);
    // Needs every label created above. It also draws the default, empty content, which
    // setContent() would skip as equal to the current one.
    fillContent();
}

void PinnedMessagesBar::setContent(const Content& content)
{
    // Repeated updates with the same values neither restart the fade nor touch the labels.
    if (content == m_content) return;
    // Only another id fades. When the message of the same pin is found later, "..." is replaced by
    // its text at once.
    const bool otherPin = content.messageId != m_content.messageId;
    // Has to run before fillContent(), since it renders the labels while they still hold the old
    // pin.
    if (otherPin) startFade();
    m_content = content;
    fillContent();
}

void PinnedMessagesBar::startFade()
{
    // Stopping an animation early does not emit finished(), so the old picture must be hidden here
    // by hand.
    m_fade->stop();
    m_leaving->hide();
    const auto duration = OVMotion::respecting(this, std::chrono::milliseconds(kFadeMs));
    // With a zero duration, a hidden bar or lines that have no size yet there is nothing to fade,
    // and the new content simply appears.
    if (duration.count() <= 0 || !isVisible() || m_body->size().isEmpty()) return;
    // The old pin's picture on the card colour, fading out over the new one.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels: lines of 300 x 40 at a ratio of 1.5 need 450 x 60.
    // Setting the ratio on it makes the label show it at 300 x 40 again, without blur.
    QPixmap picture(m_body->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    // The opaque fill keeps the new text from showing through the picture at the start of the
    // fade.
    picture.fill(KitStyle::color(this, KitRole::surfaceContainerLow));
    m_body->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    m_leaving->setPixmap(picture);
    // Both widgets are children of the bar, so the geometry can be copied without mapping.
    m_leaving->setGeometry(m_body->geometry());
    m_leaving->raise();
    m_leaving->show();
    m_fade->setDuration(static_cast<int>(duration.count()));
    m_fade->start();
}

// Chooses the second line in the order: message not found, text, attachment, nothing. The labels
// are reused from pin to pin, so every branch has to set the attachment icon's visibility itself,
// or the previous pin's icon would stay.
void PinnedMessagesBar::fillContent()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_page->setText(m_content.pageLabel);
    m_page->setVisible(!m_content.pageLabel.isEmpty());
    m_viewAll->setVisible(!m_content.pageLabel.isEmpty());
    const QColor ink = KitStyle::color(this, KitRole::onSurface);
    // The sender label is only hidden here and keeps its old text, which is why lineText() checks
    // its visibility.
    if (!m_content.hasMessage) {
        m_sender->hide();
        m_attachmentIcon->hide();
        m_text->setText(QStringLiteral("..."));
        QColor faded = ink;
        faded.setAlphaF(0.4);
        m_text->setColor(faded);
        return;
    }
    m_sender->setVisible(!m_content.sender.isEmpty());
    m_sender->setText(m_content.sender.isEmpty() ? QString() : l10n.convPinnedSender(m_content.sender));
    // Whole pixels round the name's width down: a little room keeps a short name from being cut.
    const int need = m_sender->fontMetrics().horizontalAdvance(m_sender->text()) + 2;
    m_sender->setMaximumWidth(need);
    // A name needing 90 pixels gets 90 as both minimum and maximum and is not cut. One needing 240
    // may take up to 240 but can shrink to 160 when the bar is narrow.
    m_sender->setMinimumWidth(std::min(need, kSenderKeptWidth));
    m_sender->setColor(ink);
    if (!m_content.text.isEmpty()) {
        m_attachmentIcon->hide();
        m_text->setText(m_content.text);
        m_text->setColor(ink);
    } else if (m_content.hasMedia) {
        m_attachmentIcon->show();
        m_text->setText(m_content.attachmentName.isEmpty() ? l10n.convPinnedAttachment() : m_content.attachmentName);
        QColor faded = ink;
        faded.setAlphaF(0.6);
        m_text->setColor(faded);
    } else {
        m_attachmentIcon->hide();
        m_text->setText(QString());
    }
}

QString PinnedMessagesBar::lineText() const
{
    QString line;
    // Tested relative to the bar, so the result is also right while the bar itself is not shown.
    if (m_sender->isVisibleTo(this)) line += m_sender->text();
    return line + m_text->text();
}

QRect PinnedMessagesBar::cardRect() const
{
    // A bar of 400 x 62 with margins 12, 6, 12, 6 gives a card of 376 x 50 at (12, 6).
    return rect().marginsRemoved(layout()->contentsMargins());
}

void PinnedMessagesBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerLow));
    painter.drawRoundedRect(QRectF(cardRect()), kCardRadius, kCardRadius);
}

void PinnedMessagesBar::mousePressEvent(QMouseEvent* event)
{
    // A press in the margins is accepted as well but leaves the flag false, so it goes no further.
    m_pressed = event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint());
    event->accept();
}

void PinnedMessagesBar::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // The default content has id 0, so an unfilled card emits nothing.
    if (tap && m_content.messageId > 0) Q_EMIT tapped(m_content.messageId);
}
