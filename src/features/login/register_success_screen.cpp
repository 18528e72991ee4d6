/*
 * Shows the closing page of registration: a painted badge, a green heading, a short text and one
 * button that goes to the login page. Everything is built once in the constructor and no request
 * is made.
 */
#include "features/login/register_success_screen.h"

#include "features/login/login_texts.h"
#include "features/login/register_page_parts.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Shared by the circle, the check mark and the heading, so a change here keeps the three in step.
const QColor kSuccessGreen(0x2E, 0x7D, 0x32);

// The green check mark in a pale green circle, 80 across.
QPixmap successBadge()
{
    QPixmap badge(80, 80);
    // A new QPixmap has undefined content, so it is cleared first; otherwise the corners outside
    // the circle could show stray pixels.
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::withAlpha(kSuccessGreen, 0.15));
    painter.drawEllipse(QRectF(0, 0, 80, 80));
    // The glyph is half as wide as the badge, so an offset of (80 - 40) / 2 = 20 centres it.
    // Change the three sizes together.
    paintKitGlyph(painter, QRectF(20, 20, 40, 40), KitGlyph::checkCircle, kSuccessGreen);
    return badge;
}

} // namespace

RegisterSuccessScreen::RegisterSuccessScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("registerSuccessScreen"));
    const AppLocalizations& l10n = loginTexts(parent);
    QVBoxLayout* column = nullptr;
    QFrame* card = RegisterPageParts::frame(this, QString(), &column);

    auto* badge = new QLabel(card);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(successBadge());
    column->addWidget(badge);
    QLabel* heading = RegisterPageParts::heading(l10n.registerSuccessHeading(), card);
    heading->setObjectName(QStringLiteral("registerSuccessHeading"));
    // Edits a copy of the label's own palette, so that only the text colour differs and its other
    // colours stay as they were.
    QPalette headingPalette = heading->palette();
    headingPalette.setColor(QPalette::WindowText, kSuccessGreen);
    heading->setPalette(headingPalette);
    column->addWidget(heading);
    column->addWidget(RegisterPageParts::muted(l10n.registerSuccessText(), card));
    column->addSpacing(16);

    m_backToLogin = new KitButton(KitButton::Kind::filled, l10n.registerSuccessButton(), false, card);
    m_backToLogin->setObjectName(QStringLiteral("registerSuccessBackToLogin"));
    m_backToLogin->setLeadingIcon(kitGlyphIcon(KitGlyph::login, KitRole::onPrimary));
    m_backToLogin->setFixedHeight(48);
    connect(m_backToLogin, &QPushButton::clicked, this, [this] {
        // Replaces the registration pages: going back does not return to them.
        if (AppRouter* router = pageRouter(this)) router->go(QStringLiteral("/login"));
    });
    column->addWidget(m_backToLogin);
}
