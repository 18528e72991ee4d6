/*
 * Builds a page of permission cards with switches and leaves it once the user skips or confirms.
 * The constructor sets up the fixed widgets, then loadStatuses() copies the states from
 * PermissionCenter, lets rebuildRows() create the cards and lets applyState() match the controls
 * to m_loading and m_busy. The switches edit m_selected, which finish() reads after it has
 * recorded that onboarding was handled and before it hands over to the router. rebuildRows() has
 * to run before applyState(), because new switches start enabled and only applyState() locks those
 * of granted kinds.
 */
#include "features/account/permission_onboarding_screen.h"

#include "base/app_localizations.h"
#include "features/account/permission_presentation.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/centred_row.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"
#include "ui/page_title_bar.h"
#include "ui/scrollable_fill.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QToolButton>
#include <QVBoxLayout>

// The quoted name is what Qt logging rules match to switch these messages on or off.
Q_LOGGING_CATEGORY(lcPermissionOnboarding, "PermissionOnboardingScreen")

namespace {

// Greatest width of the column with its margins: at 24 on either side, the cards get at most 560 -
// 48 = 512.
constexpr int kOnboardingMaxWidth = 560;

} // namespace

PermissionOnboardingScreen::PermissionOnboardingScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("permissionOnboardingScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    for (const OvPermissionKind kind : shownKinds())
        m_statuses.insert(kind, OvPermissionStatus::unknown);

    // The router lays its back control over the bar's leading corner.
    auto* bar = new PageTitleBar(l10n.permTitle(), PageTitleBar::Back::router, QString(), this);
    bar->setProperty("ovRole", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->titleLabel()->setObjectName(QStringLiteral("permOnboardingTitle"));
    m_skip = new QToolButton(bar);
    m_skip->setObjectName(QStringLiteral("permOnboardingSkip"));
    m_skip->setAutoRaise(true);
    m_skip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_skip->setText(l10n.permSkip());
    connect(m_skip, &QToolButton::clicked, this, [this] { finish(false); });
    bar->addTrailing(m_skip);

    auto* content = new QWidget();
    content->setMaximumWidth(kOnboardingMaxWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(PermissionPresentation::mutedLabel(l10n.permIntro(), content));
    m_loadingSpinner = new InlineLoadingIndicator(24, 8, content);
    column->addWidget(m_loadingSpinner, 0, Qt::AlignHCenter);
    m_rowsHost = new QWidget(content);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    column->addWidget(m_rowsHost);
    auto* note = PermissionPresentation::mutedLabel(l10n.permRequestedOnUse(), content);
    QFont noteFont = note->font();
    // Scaled from the label's own font, so 10 points become 9.
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.9);
    note->setFont(noteFont);
    column->addWidget(note);
    column->addStretch(1);
    m_confirm = new KitButton(KitButton::Kind::filled, l10n.permConfirmAndRequest(), false, content);
    m_confirm->setObjectName(QStringLiteral("permOnboardingConfirm"));
    m_confirm->setMinimumHeight(48);
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { finish(true); });
    // A child of the button but in no layout, so applyState() has to place it by hand.
    m_confirmSpinner = new InlineLoadingIndicator(20, 0, m_confirm);
    m_confirmSpinner->hide();
    column->addWidget(m_confirm);

    QWidget* centre = centredInRow(content);

    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar, 0, 0);
    outer->addWidget(new ScrollableFill(centre, this), 1, 0);
    outer->setRowStretch(1, 1);

    // m_loading is still true here, so this shows the spinner and blocks the confirmation;
    // loadStatuses() then lifts both.
    applyState();
    loadStatuses();
}

// The constructor, loadStatuses(), finish() and rebuildRows() all loop over this list, so a kind
// added here takes part in each of them, and its position decides where its card stands.
QList<OvPermissionKind> PermissionOnboardingScreen::shownKinds()
{
    return {OvPermissionKind::notification, OvPermissionKind::camera, OvPermissionKind::microphone};
}

// A kind outside shownKinds(), such as batteryOptimization, has no entry and reads as unknown.
OvPermissionStatus PermissionOnboardingScreen::statusOf(OvPermissionKind kind) const
{
    return m_statuses.value(kind, OvPermissionStatus::unknown);
}

// Works without suspending and may be called again: the cards are then built anew from the fresh
// states. The selection only shrinks here, so a kind that was granted once and later is not comes
// back switched off.
void PermissionOnboardingScreen::loadStatuses()
{
    const PermissionCenter& center = PermissionCenter::instance();
    for (const OvPermissionKind kind : shownKinds()) {
        const OvPermissionStatus status = center.statusOf(kind);
        m_statuses.insert(kind, status);
        if (status == OvPermissionStatus::granted) m_selected.removeAll(kind);
    }
    m_loading = false;
    rebuildRows();
    applyState();
}

// Has no co_await, so the whole body runs within the call and a caller may drop the task. m_busy
// is set before anything else and never cleared, which turns a second click, or a click on the
// other button, into a no-op.
QCoro::Task<> PermissionOnboardingScreen::finish(bool withRequests)
{
    if (m_busy) co_return;
    m_busy = true;
    applyState();
    PermissionCenter& center = PermissionCenter::instance();
    // A failed write is only logged; the user still moves on to the next page.
    if (!center.markOnboardingHandled()) qCWarning(lcPermissionOnboarding) << "Onboarding choice could not be stored";
    if (withRequests) {
        for (const OvPermissionKind kind : shownKinds()) {
            if (!m_selected.contains(kind) || statusOf(kind) == OvPermissionStatus::granted) continue;
            const OvPermissionStatus answer = center.statusOf(kind);
            // noquote() keeps the debug stream from putting quotation marks around the joined
            // string.
            qCInfo(lcPermissionOnboarding).noquote() << "Onboarding permission " +
                                                            PermissionPresentation::qualifiedName(kind) + " -> " +
                                                            PermissionPresentation::qualifiedName(answer);
        }
    }
    // A setting that was never stored counts as false and leads to the update setup page.
    const bool updateSetupHandled =
        SettingsService::instance().getValue(QStringLiteral("appUpdateSetupHandled"), false);
    if (AppRouter* router = appRouterOf(this))
        router->go(updateSetupHandled ? QStringLiteral("/login") : QStringLiteral("/updates/setup"));
    // Busy stays set: the page is being left.
}

// Throws away all cards and builds one per shown kind from m_statuses and m_selected. While
// m_loading is set it stops after the clearing, which leaves the list empty.
void PermissionOnboardingScreen::rebuildRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // takeAt() hands over the layout item but not its widget, so the two are released
            // separately. deleteLater() waits for the event loop, and hiding and detaching the
            // card keeps it off the page until then.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // These maps point into the cards just discarded, so they have to be emptied along with them.
    m_switches.clear();
    m_statusLabels.clear();
    if (m_loading) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    for (const OvPermissionKind kind : shownKinds()) {
        const OvPermissionStatus status = statusOf(kind);
        const bool granted = status == OvPermissionStatus::granted;
        auto* card = new QFrame(m_rowsHost);
        card->setObjectName(QStringLiteral("permOnboardingRow"));
        card->setProperty("ovRole", QStringLiteral("card"));
        card->setAttribute(Qt::WA_StyledBackground, true);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(16);
        auto* icon = new QLabel(card);
        icon->setPixmap(PermissionPresentation::icon(kind, KitStyle::color(this, KitRole::primary)).pixmap(24, 24));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = new QLabel(PermissionPresentation::title(kind, l10n), card);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::Medium);
        name->setFont(nameFont);
        texts->addWidget(name);
        texts->addWidget(PermissionPresentation::mutedLabel(PermissionPresentation::description(kind, l10n), card));
        auto* statusText = PermissionPresentation::mutedLabel(PermissionPresentation::statusLabel(status, l10n), card);
        statusText->setObjectName(QStringLiteral("permOnboardingStatus"));
        // Replaces the muted colour that mutedLabel() has set.
        if (granted) {
            QPalette palette = statusText->palette();
            palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
            statusText->setPalette(palette);
        }
        texts->addWidget(statusText);
        auto* toggle = new KitSwitch(card);
        toggle->setObjectName(QStringLiteral("permOnboardingSwitch"));
        toggle->setAccessibleName(PermissionPresentation::title(kind, l10n));
        // Set before the connection below, so restoring a switch does not run its handler. A
        // granted kind shows as on although loadStatuses() has taken it out of m_selected.
        toggle->setChecked(granted || m_selected.contains(kind));
        // Keeps each kind in m_selected at most once. Changes on a busy page or for a granted kind
        // leave the selection alone.
        connect(toggle, &QAbstractButton::toggled, this, [this, kind](bool on) {
            if (m_busy || statusOf(kind) == OvPermissionStatus::granted) return;
            if (!on) {
                m_selected.removeAll(kind);
            } else if (!m_selected.contains(kind)) {
                m_selected.append(kind);
            }
        });
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addLayout(texts, 1);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        m_rows->addWidget(card);
        m_switches.insert(kind, toggle);
        m_statusLabels.insert(kind, statusText);
    }
}

// Derives the state of every control from m_loading, m_busy and m_statuses, so it has to be called
// after any of them changes. Skipping needs only a page that is not busy, while confirming also
// needs the statuses to be loaded.
void PermissionOnboardingScreen::applyState()
{
    m_loadingSpinner->setVisible(m_loading);
    m_skip->setEnabled(!m_busy);
    m_confirm->setEnabled(!m_loading && !m_busy);
    for (auto it = m_switches.cbegin(); it != m_switches.cend(); ++it)
        it.value()->setEnabled(!m_busy && statusOf(it.key()) != OvPermissionStatus::granted);
    // The label is blanked while busy because the spinner sits in the middle of the button.
    m_confirm->setText(m_busy ? QString() : AppLocalizations::forContext(this).permConfirmAndRequest());
    if (m_busy) {
        const QSize hint = m_confirmSpinner->sizeHint();
        // Centres the spinner by halving the spare space: a 300 by 48 button and a 20 by 20 hint
        // give the corner (140, 14).
        m_confirmSpinner->setGeometry(
            QRect(QPoint((m_confirm->width() - hint.width()) / 2, (m_confirm->height() - hint.height()) / 2), hint));
        m_confirmSpinner->show();
        m_confirmSpinner->raise();
    } else {
        m_confirmSpinner->hide();
    }
}
