/*
 * Draws a card in place of a blocked image, with the host it would come from, a button that runs
 * the caller's load callback and a help button that opens an explanation. Text colours are taken
 * from the theme once, at construction, while the background is coloured anew at each paint. The
 * height follows from the wrapped texts: both size hints go through heightForWidth(), which caps
 * the width at 320 and never returns less than 120.
 */
#include "features/messages/media/untrusted_image_placeholder.h"

#include "base/app_localizations.h"
#include "features/messages/message_theme.h"
#include "features/messages/rich_text_host.h"
#include "ui/kit_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Falls back to English when the widget has no localisations in reach, so callers can use the
// result without a null check.
const AppLocalizations& l10nOf(const QWidget* widget)
{
    const AppLocalizations* l10n = AppLocalizations::of(widget);
    return l10n ? *l10n : AppLocalizations::forKind(AppLocalizations::Kind::En);
}

// Works on a copy, so the theme colour passed in stays as it is.
QColor alpha(QColor color, double a)
{
    color.setAlphaF(a);
    return color;
}

} // namespace

void showDomainTrustInfo(QWidget* context)
{
    const AppLocalizations& l10n = l10nOf(context);
    RichTextHost::current().showInfoDialog(context, l10n.markdownDomainProtectionTitle(),
                                           l10n.markdownDomainProtectionMessage(),
                                           kitGlyphIcon(KitGlyph::help, KitRole::primary));
}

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
    icon->setPixmap(kitGlyphIcon(KitGlyph::hideImage, theme.error).pixmap(20, 20));
    icon->setFixedSize(20, 20);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("untrusted-image-title"));
    title->setTextFormat(Qt::PlainText);
    // Word wrap makes the layout's height depend on its width, which heightForWidth() relies on.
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
    host->setTextFormat(Qt::PlainText);
    QFont mono = small;
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    host->setFont(mono);
    host->setStyleSheet(QStringLiteral("color: %1;").arg(variantColour));
    // 296 is the card's maximum width of 320 less the two margins of 12. The text is measured with
    // the label's own font, and the tooltip holds the uncut host.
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
    m_load->setIcon(kitGlyphIcon(KitGlyph::image, theme.error));
    m_load->setIconSize(QSize(16, 16));
    m_load->setFlat(true);
    m_load->setCursor(Qt::PointingHandCursor);
    // HexArgb keeps the alpha in the style sheet: 0.08 becomes 14 hex in front of the colour,
    // where the plain name() would drop it and give a solid background.
    m_load->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }"
                                         "QPushButton:hover { background: %2; border-radius: 4px; }")
                              .arg(theme.error.name(), alpha(theme.error, 0.08).name(QColor::HexArgb)));
    connect(m_load, &QPushButton::clicked, this, [onLoad = std::move(onLoad)] {
        // Calling an empty std::function throws, so a card made without a callback ignores the
        // click.
        if (onLoad) onLoad();
    });
    actions->addWidget(m_load);
    m_help = new QToolButton(this);
    m_help->setObjectName(QStringLiteral("untrusted-image-help"));
    m_help->setIcon(kitGlyphIcon(KitGlyph::help, theme.onSurfaceVariant));
    m_help->setIconSize(QSize(18, 18));
    m_help->setAutoRaise(true);
    m_help->setToolTip(l10n.markdownDomainProtectionTitle());
    connect(m_help, &QToolButton::clicked, this, [this] { showDomainTrustInfo(this); });
    actions->addWidget(m_help);
    column->addLayout(actions);
}

int UntrustedImagePlaceholder::heightForWidth(int width) const
{
    // A wider offer is measured at the width the card can really have: for 500 the texts are
    // wrapped at 320. If they then need 90, the result is still 120.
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
    return {qMin(w, 200), heightForWidth(w)};
}

void UntrustedImagePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MessageTheme theme = MessageTheme::of(this);
    p.setPen(QPen(alpha(theme.error, 0.35), 1));
    // Themes without a valid errorContainer get the error colour as fill, at the same
    // transparency.
    p.setBrush(alpha(theme.errorContainer.isValid() ? theme.errorContainer : theme.error, 0.35));
    // The half-pixel inset centres the 1-px outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
