/*
 * Builds the card that stands in for a blocked image: a title, a message, the host the image would
 * come from, and two buttons. The card fetches nothing itself; the load button runs the callback
 * given to the constructor, and the help button opens an explanatory dialog through MarkdownHooks.
 * The constructor lays out the children once, the size methods derive the height from the wrapped
 * texts within a width of 320, and paintEvent() draws the tinted background behind the children.
 */
#include "features/messages/untrusted_image_placeholder.h"

#include "base/app_localizations.h"
#include "features/messages/markdown_hooks.h"
#include "features/messages/message_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Falls back to the En texts when no localizations are found for the widget, so callers always get
// a usable reference.
const AppLocalizations& l10nOf(const QWidget* widget)
{
    const AppLocalizations* l10n = AppLocalizations::of(widget);
    return l10n ? *l10n : AppLocalizations::forKind(AppLocalizations::Kind::En);
}

QColor alpha(QColor color, double a)
{
    color.setAlphaF(a);
    return color;
}

// Draws on a 24 by 24 grid scaled to the wanted size, with two device pixels per logical pixel for
// sharp edges. For size 20 the pixmap is 40 by 40 pixels, the scale is 20/24, and grid point 24
// lands on logical 20. Kind 0 is the shield, 1 the image, and any other value the help sign.
QPixmap symbol(int size, const QColor& color, int kind)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 24.0;
    p.scale(u, u);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (kind == 0) {
        // A picture behind a shield: the image-protection symbol.
        p.drawRoundedRect(QRectF(3, 5, 14, 12), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(5, 15), QPointF(9, 10), QPointF(12, 13), QPointF(14, 11), QPointF(17, 14)});
        QPainterPath shield;
        shield.moveTo(17, 10);
        shield.lineTo(22, 12);
        shield.lineTo(22, 16);
        shield.quadTo(22, 20, 17, 22);
        shield.quadTo(12, 20, 12, 16);
        shield.lineTo(12, 12);
        shield.closeSubpath();
        // The brush is set only now, so the picture stays an outline and the shield is filled.
        p.setBrush(color);
        p.drawPath(shield);
    } else if (kind == 1) {
        // An image.
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(6, 17), QPointF(10, 12), QPointF(13, 15), QPointF(15, 13), QPointF(18, 17)});
        p.drawEllipse(QPointF(15, 8.5), 1.3, 1.3);
    } else {
        // A rounded help sign.
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath hook;
        hook.moveTo(9.5, 9.5);
        hook.quadTo(9.5, 7, 12, 7);
        hook.quadTo(14.5, 7, 14.5, 9.5);
        hook.quadTo(14.5, 11, 12, 12.5);
        hook.lineTo(12, 14);
        p.drawPath(hook);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17), 0.6, 0.6);
    }
    return pixmap;
}

} // namespace

void showDomainTrustInfo(QWidget* context)
{
    const AppLocalizations& l10n = l10nOf(context);
    MarkdownHooks::instance().showInfoDialog(context, l10n.markdownDomainProtectionTitle(),
                                             l10n.markdownDomainProtectionMessage());
}

// Colours and texts are taken from the parent once, here; only the background drawn in
// paintEvent() follows a later theme change.
UntrustedImagePlaceholder::UntrustedImagePlaceholder(const QUrl& uri, std::function<void()> onLoad, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("untrusted-image-placeholder"));
    const MessageTheme theme = MessageTheme::of(parent);
    const AppLocalizations& l10n = l10nOf(parent);
    setMaximumWidth(320);
    setMinimumHeight(120);
    // The wrapped texts decide the height at the width the card gets.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbol(20, theme.error, 0));
    icon->setFixedSize(20, 20);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("untrusted-image-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setText(l10n.markdownImageBlockedTitle());
    QFont titleFont;
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.error.name()));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    const QString variantColour = theme.onSurfaceVariant.name();
    QFont small;
    small.setPixelSize(12);
    column->addSpacing(6);
    auto* message = new QLabel(this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setText(l10n.markdownImageBlockedMessage());
    message->setFont(small);
    message->setStyleSheet(QStringLiteral("color: %1;").arg(variantColour));
    column->addWidget(message);

    column->addSpacing(4);
    auto* host = new QLabel(this);
    host->setObjectName(QStringLiteral("untrusted-image-host"));
    // The host comes from the image address, and a QLabel would otherwise guess whether its text
    // is markup.
    host->setTextFormat(Qt::PlainText);
    QFont mono = small;
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    host->setFont(mono);
    host->setStyleSheet(QStringLiteral("color: %1;").arg(variantColour));
    // 296 is the widest card, 320, less the 12 margin on both sides. The width is measured with
    // the label's own font, and the tooltip keeps the full host for names that were cut.
    host->setText(QFontMetrics(mono).elidedText(uri.host(), Qt::ElideRight, 296));
    host->setToolTip(uri.host());
    column->addWidget(host);

    column->addSpacing(8);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(4);
    actions->addStretch(1);
    m_load = new QPushButton(this);
    m_load->setObjectName(QStringLiteral("untrusted-image-load"));
    m_load->setText(l10n.markdownLoadImage());
    m_load->setIcon(QIcon(symbol(16, theme.error, 1)));
    m_load->setIconSize(QSize(16, 16));
    m_load->setFlat(true);
    m_load->setCursor(Qt::PointingHandCursor);
    // The hover colour is written with its alpha channel, since a plain name() would drop it and
    // give a solid fill. An alpha of 0.08 becomes the leading hex pair 14.
    m_load->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }"
                                         "QPushButton:hover { background: %2; border-radius: 4px; }")
                              .arg(theme.error.name(), alpha(theme.error, 0.08).name(QColor::HexArgb)));
    // The callback is moved into the connection and lives as long as it does. An empty callback is
    // allowed and makes the click do nothing.
    connect(m_load, &QPushButton::clicked, this, [onLoad = std::move(onLoad)] {
        if (onLoad) onLoad();
    });
    actions->addWidget(m_load);
    m_help = new QToolButton(this);
    m_help->setObjectName(QStringLiteral("untrusted-image-help"));
    m_help->setIcon(QIcon(symbol(18, theme.onSurfaceVariant, 2)));
    m_help->setIconSize(QSize(18, 18));
    m_help->setAutoRaise(true);
    m_help->setToolTip(l10n.markdownDomainProtectionTitle());
    connect(m_help, &QToolButton::clicked, this, [this] { showDomainTrustInfo(this); });
    actions->addWidget(m_help);
    column->addLayout(actions);
}

// The width is capped because the card never grows past 320: a width of 500 is measured as 320.
// Narrower cards wrap into more lines and so get taller, while 120 stays the lower limit, matching
// the minimum height set in the constructor.
int UntrustedImagePlaceholder::heightForWidth(int width) const
{
    const int w = qMin(width, 320);
    const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w)
                                                                 : layout()->totalSizeHint().height();
    return qMax(120, height);
}

QSize UntrustedImagePlaceholder::sizeHint() const
{
    return {320, heightForWidth(320)};
}

QSize UntrustedImagePlaceholder::minimumSizeHint() const
{
    // Never squeezed below what its texts need at its current width.
    const int w = width() > 0 ? qMin(width(), 320) : 320;
    // The width asked for is at most 200, though the height belongs to the current width. At 280
    // wide this gives 200 by the height for 280; at 150 it gives 150 by the height for 150.
    return {qMin(w, 200), heightForWidth(w)};
}

void UntrustedImagePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MessageTheme theme = MessageTheme::of(this);
    p.setPen(QPen(alpha(theme.error, 0.35), 1));
    // A theme without a valid container colour falls back to the error colour at the same opacity.
    p.setBrush(alpha(theme.errorContainer.isValid() ? theme.errorContainer : theme.error, 0.35));
    // Insetting by half a pixel centres the one-pixel border on the outermost pixels; on the bare
    // rectangle its outer half would be clipped away.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
