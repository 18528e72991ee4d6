/*
 * Shows whether the battery optimization permission is granted and lets the user confirm or
 * dismiss the prompt. m_status and m_busy hold the state, and applyState alone turns them into
 * icon, text and controls, so a change to either has to be followed by a call to it. Confirming
 * reads the status from PermissionCenter and closes the page with true if it is granted;
 * dismissing closes it with false, after storing the "don't ask again" choice if it is ticked.
 */
#include "features/account/battery_optimization_screen.h"

#include "base/app_localizations.h"
#include "features/account/permission_presentation.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/centred_row.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/scrollable_fill.h"
#include "ui/symbol_icons.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcBatteryOptimization, "BatteryOptimizationScreen")

namespace {

constexpr int kBatteryMaxWidth = 520;

} // namespace

BatteryOptimizationScreen::BatteryOptimizationScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("batteryOptimizationScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // The router lays its back control over the bar's leading corner.
    auto* bar = new PageTitleBar(l10n.permBatteryTitle(), PageTitleBar::Back::router, QString(), this);
    bar->setProperty("ovRole", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->titleLabel()->setObjectName(QStringLiteral("batteryTitle"));

    auto* content = new QWidget();
    content->setMaximumWidth(kBatteryMaxWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(12);
    m_icon = new QLabel(content);
    m_icon->setObjectName(QStringLiteral("batteryIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    auto* heading = new QLabel(l10n.permBatteryTitle(), content);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    m_explanation = PermissionPresentation::mutedLabel(QString(), content);
    m_explanation->setObjectName(QStringLiteral("batteryExplanation"));
    m_explanation->setAlignment(Qt::AlignCenter);
    column->addWidget(m_explanation);
    column->addSpacing(8);

    m_actions = new QWidget(content);
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    auto* card = new QFrame(m_actions);
    card->setProperty("ovRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 8, 16, 8);
    m_dontAsk = new QCheckBox(l10n.permDontAskAgain(), card);
    m_dontAsk->setObjectName(QStringLiteral("batteryDontAskAgain"));
    // The tick is only remembered here. dismiss stores it, so ticking the box and then confirming
    // leaves the stored choice untouched.
    connect(m_dontAsk, &QCheckBox::toggled, this, [this](bool on) { m_dontAskAgain = on; });
    cardRow->addWidget(m_dontAsk);
    actions->addWidget(card);
    m_confirm = new KitButton(KitButton::Kind::filled, l10n.convConfirm(), false, m_actions);
    m_confirm->setObjectName(QStringLiteral("batteryConfirm"));
    m_confirm->setMinimumHeight(48);
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { request(); });
    // The spinner lies on the button without a layout; applyState centres it by hand.
    m_spinner = new InlineLoadingIndicator(20, 0, m_confirm);
    m_spinner->hide();
    actions->addWidget(m_confirm);
    m_cancel = new QToolButton(m_actions);
    m_cancel->setObjectName(QStringLiteral("batteryCancel"));
    m_cancel->setAutoRaise(true);
    m_cancel->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setText(l10n.convCancel());
    connect(m_cancel, &QToolButton::clicked, this, &BatteryOptimizationScreen::dismiss);
    actions->addWidget(m_cancel, 0, Qt::AlignHCenter);
    column->addWidget(m_actions);
    column->addStretch(1);

    QWidget* centre = centredInRow(content);

    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar, 0, 0);
    outer->addWidget(new ScrollableFill(centre, this), 1, 0);
    // The scroll area gets all the height the title bar leaves.
    outer->setRowStretch(1, 1);

    // These come last because applyState touches the icon, the explanation and the action widgets,
    // which must exist by then.
    applyState();
    refreshStatus();
}

void BatteryOptimizationScreen::refreshStatus()
{
    m_status = PermissionCenter::instance().statusOf(OvPermissionKind::batteryOptimization);
    applyState();
}

QCoro::Task<> BatteryOptimizationScreen::request()
{
    if (m_busy) co_return;
    m_busy = true;
    applyState();
    const OvPermissionStatus answer = PermissionCenter::instance().statusOf(OvPermissionKind::batteryOptimization);
    m_status = answer;
    m_busy = false;
    applyState();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Any status other than granted keeps the page open, with a message, so that the user can try
    // again or cancel.
    if (answer != OvPermissionStatus::granted) {
        OrvaneSnackbarService::instance().show(l10n.permBatteryStillOn());
        co_return;
    }
    OrvaneSnackbarService::instance().show(l10n.permBatteryOff());
    // Leaving comes last, because the pop may take this page away and nothing after it may use its
    // members.
    leave(true);
}

void BatteryOptimizationScreen::dismiss()
{
    if (m_busy) return;
    if (m_dontAskAgain) {
        // A choice that could not be stored is only logged; the page closes all the same, and the
        // result is false in both cases.
        if (PermissionCenter::instance().muteBatteryPrompt())
            qCInfo(lcBatteryOptimization).noquote() << "Battery optimization prompt muted by user.";
        else
            qCWarning(lcBatteryOptimization) << "Battery prompt choice could not be stored";
    }
    leave(false);
}

// Hands the result to whoever opened the page. It returns false and leaves the page open when
// there is no router around it or nothing to go back to, as for a first page.
bool BatteryOptimizationScreen::leave(bool result)
{
    AppRouter* router = appRouterOf(this);
    if (!router || !router->canPop()) return false;
    return router->pop(result);
}

void BatteryOptimizationScreen::applyState()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool granted = m_status == OvPermissionStatus::granted;
    const QColor color = KitStyle::color(this, granted ? KitRole::primary : KitRole::error);
    // The size is asked for in device pixels to stay sharp: a ratio of 1.5 gives 72 * 1.5 = 108.
    m_icon->setPixmap(Symbols::pixmap(kitGlyphSymbol(granted ? KitGlyph::batterySaver : KitGlyph::batteryAlert),
                                      qRound(72 * devicePixelRatioF()), color, devicePixelRatioF()));
    m_explanation->setText(granted ? l10n.permBatteryOff() : l10n.permBatteryExplain());
    // Once granted there is nothing left to decide, so the checkbox and both buttons go together
    // and the router's back control is the way out.
    m_actions->setVisible(!granted);
    m_dontAsk->setEnabled(!m_busy);
    m_confirm->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    // The label is emptied while busy, so that the spinner does not lie over the text; the minimum
    // height of 48 keeps the button from shrinking.
    m_confirm->setText(m_busy ? QString() : l10n.convConfirm());
    if (m_busy) {
        const QSize hint = m_spinner->sizeHint();
        // Centred in the button: with a button of 200 by 48 and a hint of 20 by 20 the corner is
        // at (90, 14).
        m_spinner->setGeometry(
            QRect(QPoint((m_confirm->width() - hint.width()) / 2, (m_confirm->height() - hint.height()) / 2), hint));
        m_spinner->show();
        m_spinner->raise();
    } else {
        m_spinner->hide();
    }
}
