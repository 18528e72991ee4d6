/*
 * Shows a start page in a centred, scrollable column and leads on from it with a single button.
 * The constructor builds the widgets without words; applyTexts() then fills in the texts and the
 * logo, and does so again when the page is shown and when the language or the palette changes. The
 * button first stores that the first start is over, then sends the router to whatever
 * nextLocation() names at that moment.
 */
#include "features/login/welcome_screen.h"

#include "base/app_localizations.h"
#include "features/login/update_preferences.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/centred_row.h"
#include "ui/feature_item.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/packaged_image.h"
#include "ui/scrollable_fill.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWelcomeScreen, "WelcomeScreen")

namespace {

constexpr int kWelcomeMaxWidth = 500;
constexpr int kWelcomeLogoSize = 100;

// The product logo with rounded corners; the initial on the primary colour
// when the packaged image is missing.
QPixmap welcomeLogo(const QWidget* context)
{
    const QPixmap source = packagedPixmap(QStringLiteral(":/assets/logo.png"));
    QPixmap logo(kWelcomeLogoSize, kWelcomeLogoSize);
    // A new pixmap starts with undefined contents; clearing it keeps the corners outside the
    // rounded path transparent.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, kWelcomeLogoSize, kWelcomeLogoSize), 20, 20);
    // Set before either branch draws, so the image and the fallback letter get the same rounded
    // corners.
    painter.setClipPath(rounded);
    if (!source.isNull()) {
        painter.drawPixmap(logo.rect(),
                           source.scaled(logo.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        return logo;
    }
    painter.fillRect(logo.rect(), KitStyle::color(context, KitRole::primary));
    QFont font = painter.font();
    // A size in pixels ties the letter to the 100-pixel square, whatever the point size of the
    // default font.
    font.setPixelSize(52);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(KitStyle::color(context, KitRole::onPrimary));
    painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("O"));
    return logo;
}

} // namespace

WelcomeScreen::WelcomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomeScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute turns
    // that on.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* content = new QWidget();
    content->setMaximumWidth(kWelcomeMaxWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(12);

    m_logo = new QLabel(content);
    m_logo->setObjectName(QStringLiteral("welcomeLogo"));
    m_logo->setAlignment(Qt::AlignCenter);
    // Reserves the logo's height in the layout before applyTexts() has set a pixmap.
    m_logo->setFixedHeight(kWelcomeLogoSize);
    column->addWidget(m_logo);

    m_name = new QLabel(content);
    m_name->setObjectName(QStringLiteral("welcomeName"));
    m_name->setAlignment(Qt::AlignCenter);
    QFont nameFont = m_name->font();
    // Scales the inherited font instead of fixing a size, so the name follows the application
    // font: 10 pt becomes 22 pt here, and the tagline below becomes 11.5 pt.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 2.2);
    nameFont.setWeight(QFont::Bold);
    m_name->setFont(nameFont);
    column->addWidget(m_name);

    m_tagline = new QLabel(content);
    m_tagline->setObjectName(QStringLiteral("welcomeTagline"));
    m_tagline->setAlignment(Qt::AlignCenter);
    m_tagline->setWordWrap(true);
    QFont taglineFont = m_tagline->font();
    taglineFont.setPointSizeF(taglineFont.pointSizeF() * 1.15);
    m_tagline->setFont(taglineFont);
    column->addWidget(m_tagline);
    column->addSpacing(16);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("welcomeFeatures"));
    card->setProperty("ovRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 20, 20, 20);
    cardColumn->setSpacing(20);
    // The order here is the order in m_features, and applyTexts() pairs by index: speed gets the
    // first title and text, devices the second, dns the third. The items start with empty strings
    // for that reason.
    for (KitGlyph glyph : {KitGlyph::speed, KitGlyph::devices, KitGlyph::dns}) {
        auto* item = new FeatureItem(kitGlyphIcon(glyph, KitRole::primary), QString(), QString(), card);
        m_features.append(item);
        cardColumn->addWidget(item);
    }
    column->addWidget(card);
    column->addSpacing(24);

    m_getStarted = new KitButton(KitButton::Kind::filled, QString(), false, content);
    m_getStarted->setObjectName(QStringLiteral("welcomeGetStarted"));
    m_getStarted->setMinimumHeight(48);
    connect(m_getStarted, &QAbstractButton::clicked, this, &WelcomeScreen::completeWelcome);
    column->addWidget(m_getStarted);
    // Takes up spare height below the button, so the column stays packed at the top in a tall
    // window.
    column->addStretch(1);

    QWidget* centre = centredInRow(content);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ScrollableFill(centre, this));
    // Comes last because it writes to the logo, the labels, the feature items and the button,
    // which must all exist.
    applyTexts();
}

// Reads the stored preference on each call and keeps no copy, so an answer given since the page
// was built counts.
QString WelcomeScreen::nextLocation()
{
    return UpdatePreferences::isSetupHandled() ? QStringLiteral("/login") : QStringLiteral("/updates/setup");
}

void WelcomeScreen::completeWelcome()
{
    // A failed write is logged by the store; the next start shows this page
    // again, which is better than a page that cannot be left.
    if (!SettingsService::instance().setValue(QStringLiteral("isFirstLaunch"), false))
        qCWarning(lcWelcomeScreen) << "Could not store the end of the first start";
    // Navigation comes after the write, so the next page already finds the first start marked as
    // done. Without a router around the page, the click only stores the setting.
    if (AppRouter* router = pageRouter(this)) router->go(nextLocation());
}

void WelcomeScreen::applyTexts()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The logo is drawn anew with the texts because its fallback takes its colours from the
    // current palette.
    m_logo->setPixmap(welcomeLogo(this));
    m_name->setText(l10n.welcomeProductName());
    m_tagline->setText(l10n.welcomeTagline());
    // Both lists hold three entries, one for each glyph in the constructor. The loop runs over
    // m_features, so a fourth item needs a fourth title and text here, or at() goes out of range.
    const QStringList titles{l10n.welcomeFeature1Title(), l10n.welcomeFeature2Title(), l10n.welcomeFeature3Title()};
    const QStringList texts{l10n.welcomeFeature1Text(), l10n.welcomeFeature2Text(), l10n.welcomeFeature3Text()};
    for (qsizetype i = 0; i < m_features.size(); ++i) {
        m_features.at(i)->titleLabel()->setText(titles.at(i));
        m_features.at(i)->descriptionLabel()->setText(texts.at(i));
    }
    m_getStarted->setText(l10n.welcomeGetStarted());
}

// A palette change needs the same refresh as a language change, for the sake of the drawn logo.
void WelcomeScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) applyTexts();
}

void WelcomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The language scope is known once the page sits in the window.
    applyTexts();
}
