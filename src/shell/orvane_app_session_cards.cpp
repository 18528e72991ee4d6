/*
 * Covers its parent with a dark barrier and shows one card on it, depending on how far the restore
 * of a saved session has come. Signals from the auth state lead to refresh(), which picks the
 * wanted card and calls rebuild() only if something visible would differ. rebuild() replaces the
 * whole card instead of editing it, then shows, raises and places it. Buttons on the failure card
 * act on the shared auth state, whose change signal brings control back to refresh().
 */
#include "shell/orvane_app_session_cards.h"

#include "base/app_localizations.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/orvane_dialogs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Falls back to the English texts while no current catalogue is set, so a card can be built at any
// time.
const AppLocalizations& catalogue()
{
    const AppLocalizations* current = AppLocalizations::current();
    return current ? *current : AppLocalizations::forKind(AppLocalizations::Kind::En);
}

} // namespace

OrvaneAppSessionCards::OrvaneAppSessionCards(bool hasSavedSession, AppRouter* router, QWidget* parent)
    : QWidget(parent), m_hasSavedSession(hasSavedSession), m_router(router)
{
    setObjectName(QStringLiteral("savedSessionCards"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    auto& auth = AuthState::instance();
    connect(&auth, &AuthState::changed, this, &OrvaneAppSessionCards::refresh);
    connect(&auth.sessionNotifier(), &AuthSessionNotifier::changed, this, &OrvaneAppSessionCards::refresh);
    refresh();
}

void OrvaneAppSessionCards::refresh()
{
    const auto& auth = AuthState::instance();
    Card wanted = Card::none;
    // Without a saved session at start the wanted card stays none, whatever the restore status
    // says.
    if (m_hasSavedSession) {
        if (auth.restoreStatus() == SavedSessionRestoreStatus::restoring) wanted = Card::loading;
        if (auth.restoreStatus() == SavedSessionRestoreStatus::failed) wanted = Card::failure;
    }
    const int reason = static_cast<int>(auth.restoreFailureReason());
    // The reason matters only for the failure card: a second failure for another reason needs a
    // new text, while a changed reason during loading is ignored.
    if (wanted == m_card && (wanted != Card::failure || reason == m_failureReason)) return;
    // Must be stored before rebuild(), which reads the reason from this field.
    m_failureReason = reason;
    rebuild(wanted);
}

void OrvaneAppSessionCards::rebuild(Card card)
{
    m_card = card;
    // rebuild() can run from inside a click on one of the old card's own buttons, for example when
    // Retry changes the restore status. Deferred deletion keeps that button alive until its
    // handler has returned.
    if (m_body) m_body->deleteLater();
    m_body = nullptr;
    if (card == Card::none) {
        hide();
        return;
    }
    const AppLocalizations& l10n = catalogue();
    if (card == Card::loading) {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(new InlineLoadingIndicator(28), 0, Qt::AlignHCenter);
        auto* text = new QLabel(l10n.restoreConnectingMessage());
        text->setObjectName(QStringLiteral("savedSessionLoadingText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        m_body = buildOrvaneInfoDialog(this, content, kitGlyphIcon(KitGlyph::refresh), l10n.restoreConnectingTitle(),
                                       {}, false);
    } else {
        const auto reason = static_cast<RestoreFailureReason>(m_failureReason);
        // The general message is the default, so a reason without a text of its own still gets
        // one.
        QString message = l10n.restoreFailedOther();
        if (reason == RestoreFailureReason::duplicateSession) message = l10n.restoreFailedDuplicate();
        if (reason == RestoreFailureReason::network) message = l10n.restoreFailedNetwork();
        if (reason == RestoreFailureReason::secureStorageUnavailable) message = l10n.restoreFailedNoSecureStorage();
        QList<QAbstractButton*> buttons;
        auto* ok = new KitButton(KitButton::Kind::text, l10n.kitDialogOk());
        ok->setObjectName(QStringLiteral("savedSessionOk"));
        connect(ok, &QAbstractButton::clicked, this, [this] {
            AuthState::instance().clearSavedSessionRestoreFailure();
            // The router is held by a QPointer, so a router destroyed earlier reads as null here
            // and the navigation is skipped.
            if (m_router) m_router->go(QStringLiteral("/login"));
            // Removes the card even if clearing the failure sent no signal; if the signal already
            // did it, refresh() finds nothing changed and returns.
            refresh();
        });
        buttons.append(ok);
        // A retry cannot bring back secrets that were never stored.
        if (reason != RestoreFailureReason::duplicateSession &&
            reason != RestoreFailureReason::secureStorageUnavailable) {
            auto* retry = new KitButton(KitButton::Kind::filled, l10n.restoreRetry());
            retry->setObjectName(QStringLiteral("savedSessionRetry"));
            // Straight to the restore: the key was checked before the first attempt.
            connect(retry, &QAbstractButton::clicked, this, [] { AuthState::instance().restoreSavedSession(); });
            buttons.append(retry);
        }
        m_body = buildOrvaneErrorDialog(this, buttons, message, l10n.restoreFailedTitle());
    }
    // Changing a widget's parent hides it and drops its window type, so show() has to come after
    // this.
    m_body->setParent(this);
    m_body->show();
    show();
    raise();
    placeCard();
    // Takes the keyboard away from the page below, so that typing ends in keyPressEvent() here.
    setFocus(Qt::OtherFocusReason);
    update();
}

// Centres the card and keeps the margin free around it. A layer 1000 wide gives the full 420 at x
// = 290; one 400 wide gives 352 at x = 24. The height follows from the chosen width because the
// text wraps.
void OrvaneAppSessionCards::placeCard()
{
    if (!m_body) return;
    const int width = std::min(kMaxCardWidth, std::max(0, this->width() - 2 * kCardMargin));
    const int height = std::min(m_body->heightForWidth(width), std::max(0, this->height() - 2 * kCardMargin));
    m_body->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void OrvaneAppSessionCards::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black at 54 %: 0.54 * 255 is 137.7, rounded to an alpha of 138.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.54 * 255)));
}

void OrvaneAppSessionCards::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void OrvaneAppSessionCards::mousePressEvent(QMouseEvent* event)
{
    // The barrier does not close on a click; nothing under it can be used.
    event->accept();
}

void OrvaneAppSessionCards::keyPressEvent(QKeyEvent* event)
{
    // Escape does not dismiss the cards either.
    event->accept();
}

void OrvaneAppSessionCards::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The texts were fetched when the card was built, so a new language needs a new card. This
    // calls rebuild() directly because refresh() would see the same card and reason and return
    // early.
    if (event->type() == QEvent::LanguageChange && m_card != Card::none) rebuild(m_card);
}
