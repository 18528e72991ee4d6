/*
 * Shows the pending forum requests as cards and carries out the decisions made on them.
 * loadPendingForums() fills m_requests and the loading and error fields, and rebuild() draws the
 * page that fits them. A decision goes from its button through a confirmation dialog to
 * sendDecision(), which marks it in m_actions, waits for the answer and reloads the list once it
 * is accepted. m_cards belongs to the latest drawing and is emptied by each rebuild(), while
 * m_actions outlives it, so a card built anew still shows a running decision.
 */
#include "features/forums/pending_forums_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/forum_pending_service.h"
#include "chat/session.h"
#include "session/auth_state.h"
#include "ui/admin_page_kit.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_label.h"
#include "ui/kit_style.h"
#include "ui/load_state_body.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/pull_to_refresh.h"
#include "ui/review_reason_field.h"
#include "ui/text_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPendingForums, "PendingForumsScreen")

namespace {

// Used for the symbols, the blank icon and the progress circle alike. The sizes have to agree, or
// a button would change its width when a decision starts.
constexpr int kPendingIconSize = 18;

const AppLocalizations& pendingL10n(const QObject* context)
{
    return AppLocalizations::forContext(context);
}

// An empty icon of the glyph's size, so a button keeps its width while its
// symbol gives way to a progress circle.
QIcon pendingBlankIcon()
{
    QPixmap blank(kPendingIconSize, kPendingIconSize);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// Wrapping is on by default so that a long introduction grows downwards instead of widening the
// card.
QLabel* pendingLabel(const QString& text, QWidget* parent, KitRole role, double scale = 1.0, bool bold = false)
{
    QLabel* label = kitLabel(text, parent, role, scale, bold);
    label->setWordWrap(true);
    return label;
}

} // namespace

PendingForumsScreen::PendingForumsScreen(SessionHolder& sessions, QWidget* parent)
    : QWidget(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("pending-forums-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new AdminPageScaffold({pendingL10n(this).pendingForumsTitle(), nullptr, kMaxContentWidth}, this);
    layout->addWidget(m_scaffold);
    // A change of account or role is drawn at once.
    connect(&AuthState::instance(), &AuthState::changed, this, &PendingForumsScreen::rebuild);
    // m_loading starts as true, so this first drawing already counts as loading although nothing
    // has been sent yet.
    rebuild();
    // The task is not awaited, since a QCoro task starts at the call and runs on by itself.
    // Without a login or administrator role it ends right here, and its loadFinished is emitted
    // before a caller can connect to it.
    loadPendingForums();
}

PendingForumsScreen::~PendingForumsScreen() = default;

std::optional<PendingForumsScreen::Action> PendingForumsScreen::actionFor(qint64 requestId) const
{
    // No entry means that no decision is running for this request.
    const auto it = m_actions.constFind(requestId);
    if (it == m_actions.constEnd()) return std::nullopt;
    return *it;
}

QWidget* PendingForumsScreen::cardFor(qint64 requestId) const
{
    // An unknown id yields a default Card, whose empty QPointer turns into null. The two button
    // getters below rely on the same.
    return m_cards.value(requestId).card;
}

KitButton* PendingForumsScreen::approveButtonFor(qint64 requestId) const
{
    return m_cards.value(requestId).approve;
}

KitButton* PendingForumsScreen::rejectButtonFor(qint64 requestId) const
{
    return m_cards.value(requestId).reject;
}

// Draws the present fields and has to be called after each change to m_loading, m_error or
// m_requests. The card table is emptied first and filled again by buildCard() when there is
// content, so the card getters return null in the other states.
void PendingForumsScreen::rebuild()
{
    const AppLocalizations& l10n = pendingL10n(this);
    m_cards.clear();
    if (!AuthState::instance().isAdmin()) {
        auto* notice = new AdminEmptyState(l10n.pendingForumsNoAccess(), kitGlyphIcon(KitGlyph::lock));
        notice->setObjectName(QStringLiteral("pendingForumsNoAccess"));
        m_scaffold->setBody(notice); // the body of the states goes with it
        // The scroll area lives inside the body that was just replaced, so both pointers are
        // cleared together. A later call with administrator rights finds m_body null and builds
        // the two again.
        m_body = nullptr;
        m_list = nullptr;
        return;
    }
    // The body is kept from one drawing to the next. Only the column of cards is replaced, while
    // the loading, error and empty pages are built once with it.
    if (!m_body) {
        m_body = buildBody();
        m_scaffold->setBody(m_body);
    }
    const LoadStateBody::State state = LoadStateBody::stateFor(m_loading, m_error.has_value(), m_requests.isEmpty());
    if (state == LoadStateBody::State::content) {
        auto* column = new QWidget();
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(16, 12, 16, 24);
        layout->setSpacing(12);
        for (const PendingForumApproval& request : std::as_const(m_requests))
            layout->addWidget(buildCard(request, column));
        // Takes up the spare height, so that a few cards stay at the top instead of being spread
        // over the page.
        layout->addStretch(1);
        // The old column may hold the button whose click led here: it goes on the next turn.
        if (QWidget* old = m_list->takeWidget()) old->deleteLater();
        // QScrollArea deletes a widget that is still set as soon as it gets another one. This is
        // why the old column had to be taken out beforehand.
        m_list->setWidget(column);
    }
    // The state is switched last, when the new column is already in place.
    m_body->setState(state);
}

// Creates one page for each state, and sets m_list on the way. rebuild() needs m_list as soon as
// there is content, so it must not be used before this has run.
LoadStateBody* PendingForumsScreen::buildBody()
{
    const AppLocalizations& l10n = pendingL10n(this);
    QPointer<PendingForumsScreen> self(this);
    // Gives the load back as a task that the pull gesture can wait for. The button of the error
    // page just starts a load and does not wait.
    const auto reload = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->loadPendingForums());
    };
    auto* loading = new QWidget();
    auto* centre = new QVBoxLayout(loading);
    centre->addWidget(new InlineLoadingIndicator(32, 0, loading), 0, Qt::AlignCenter);
    loading->setObjectName(QStringLiteral("pendingForumsLoading"));
    auto* failed = new AdminErrorState(l10n.pendingForumsLoadFailed(), [self] {
        if (self) self->loadPendingForums();
    });
    failed->setObjectName(QStringLiteral("pendingForumsError"));
    auto* empty = new AdminEmptyState(l10n.pendingForumsEmpty(), kitGlyphIcon(KitGlyph::inbox));
    empty->setObjectName(QStringLiteral("pendingForumsEmpty"));
    m_list = new QScrollArea();
    m_list->setObjectName(QStringLiteral("pendingForumsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the column take the width of the viewport, which the wrapping labels need to break
    // their lines.
    m_list->setWidgetResizable(true);
    return new LoadStateBody({loading, new PullToRefresh(failed, reload, false),
                              new PullToRefresh(empty, reload, false), new PullToRefresh(m_list, reload, false)});
}

// Builds the card of one request, enters it in m_cards and then brings its buttons in line with
// m_actions. It reads the request and changes nothing on the server.
QWidget* PendingForumsScreen::buildCard(const PendingForumApproval& request, QWidget* parent)
{
    const AppLocalizations& l10n = pendingL10n(this);
    auto* card = new QFrame(parent);
    // The id makes the name unique and the style sheet selects by it: request 42 gives the rule
    // for #pendingForumCard42. Without the selector the background and the round corners would
    // also apply to the labels and buttons inside.
    card->setObjectName(QStringLiteral("pendingForumCard%1").arg(request.requestId));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                            .arg(card->objectName(), KitStyle::color(this, KitRole::surfaceContainerLow).name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(6);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    QLabel* name = pendingLabel(request.forumname, card, KitRole::onSurface, 1.3, true);
    name->setObjectName(QStringLiteral("pendingForumName"));
    titleRow->addWidget(name, 0);
    // Any other type, such as "create", gets no chip.
    if (request.type == u"edit") {
        QLabel* chip = pendingLabel(l10n.pendingForumsEditChip(), card, KitRole::onSecondaryContainer, 0.85);
        chip->setObjectName(QStringLiteral("pendingForumEditChip"));
        // Undoes the wrapping set by pendingLabel(), so the chip stays on one line.
        chip->setWordWrap(false);
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 2px 8px; }")
                                .arg(KitStyle::color(this, KitRole::secondaryContainer).name()));
        titleRow->addWidget(chip, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    QLabel* queue =
        pendingLabel(l10n.pendingForumsQueue(QString::number(request.requestId)), card, KitRole::primary, 0.95, true);
    queue->setObjectName(QStringLiteral("pendingForumQueue"));
    layout->addWidget(queue);
    QLabel* creator = pendingLabel(l10n.pendingForumsCreator(request.creater), card, KitRole::onSurfaceVariant, 0.95);
    creator->setObjectName(QStringLiteral("pendingForumCreator"));
    layout->addWidget(creator);
    // An introduction of nothing but blanks counts as missing and gets the placeholder in a weaker
    // colour. Otherwise the text is shown as it came, untrimmed.
    const bool noIntroduction = request.introduction.trimmed().isEmpty();
    QLabel* introduction = pendingLabel(noIntroduction ? l10n.pendingForumsNoIntro() : request.introduction, card,
                                        noIntroduction ? KitRole::onSurfaceVariant : KitRole::onSurface);
    introduction->setObjectName(QStringLiteral("pendingForumIntroduction"));
    layout->addWidget(introduction);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* rejectButton = new KitButton(KitButton::Kind::text, l10n.pendingForumsReject(), true, card);
    rejectButton->setObjectName(QStringLiteral("pendingForumReject"));
    auto* approveButton = new KitButton(KitButton::Kind::filled, l10n.pendingForumsApprove(), false, card);
    approveButton->setObjectName(QStringLiteral("pendingForumApprove"));
    buttons->addWidget(rejectButton);
    buttons->addWidget(approveButton);
    layout->addLayout(buttons);

    // The two spinners start as null and are filled in by the loop below.
    Card widgets{card, rejectButton, approveButton, nullptr, nullptr};
    for (KitButton* button : {rejectButton, approveButton}) {
        // The spinner is a child of the button but in no layout, so syncCard() has to place it by
        // hand.
        auto* spinner = new InlineLoadingIndicator(kPendingIconSize, 0, button);
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        spinner->hide();
        (button == rejectButton ? widgets.rejectSpinner : widgets.approveSpinner) = spinner;
    }
    // This has to happen before syncCard(), which finds the widgets through this table.
    m_cards.insert(request.requestId, widgets);

    QPointer<PendingForumsScreen> self(this);
    // The request is captured by copy, because a reload replaces m_requests while the card may
    // still be there.
    connect(rejectButton, &KitButton::clicked, this, [self, request] {
        if (self) self->reject(request);
    });
    connect(approveButton, &KitButton::clicked, this, [self, request] {
        if (self) self->approve(request);
    });
    // A card that is built while its decision is running starts out disabled and with its progress
    // circle.
    syncCard(request.requestId);
    return card;
}

// The buttons of one card follow its action: both disabled while one runs,
// the running one's symbol replaced by a progress circle.
void PendingForumsScreen::syncCard(qint64 requestId)
{
    const Card widgets = m_cards.value(requestId);
    // Reached with empty pointers when the request has no card at the moment, for example after a
    // reload that no longer lists it.
    if (!widgets.approve || !widgets.reject) return;
    const std::optional<Action> running = actionFor(requestId);
    const auto sync = [&](KitButton* button, InlineLoadingIndicator* spinner, Action action, KitGlyph glyph,
                          KitRole role) {
        // An empty optional equals no action, so nothing is busy when no decision runs. While
        // approve runs, the reject button is disabled but keeps its symbol, and the approve button
        // is disabled and shows the circle.
        const bool busy = running == action;
        button->setEnabled(!running);
        button->setLeadingIcon(busy ? pendingBlankIcon()
                                    : kitGlyphIcon(glyph, KitStyle::color(this, role), kPendingIconSize));
        if (!spinner) return;
        spinner->setVisible(busy);
        if (busy) {
            // Size hints are used because a new card has not been laid out yet and its button has
            // no final height. With a button hint of 40 and a spinner 18 high, the top edge is (40
            // - 18) / 2 = 11.
            const QSize size = spinner->sizeHint();
            const int left = button->kind() == KitButton::Kind::text ? 12 : 16;
            spinner->setGeometry(left, (button->sizeHint().height() - size.height()) / 2, size.width(), size.height());
        }
    };
    sync(widgets.reject, widgets.rejectSpinner, Action::reject, KitGlyph::block, KitRole::error);
    sync(widgets.approve, widgets.approveSpinner, Action::approve, KitGlyph::verified, KitRole::onPrimary);
}

// Records the running decision, or removes it when given nullopt, and updates the card if there is
// one. The record is kept even without a card.
void PendingForumsScreen::setAction(qint64 requestId, std::optional<Action> action)
{
    if (action)
        m_actions.insert(requestId, *action);
    else
        m_actions.remove(requestId);
    syncCard(requestId);
}

// Fetches the queue and draws each stage of it. Without a user id or password it ends with the
// error "unauthorized" and sends nothing.
QCoro::Task<void> PendingForumsScreen::loadPendingForums()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) {
        m_loading = false;
        m_error = QStringLiteral("unauthorized");
        rebuild();
        Q_EMIT loadFinished();
        co_return;
    }
    if (!auth.isAdmin()) {
        // The queue is for administrators only: nothing is asked of the server.
        m_loading = false;
        m_error.reset();
        rebuild();
        Q_EMIT loadFinished();
        co_return;
    }
    // Numbers the loads so that only the newest may change the screen. If load 1 is still waiting
    // when load 2 starts, m_loadSequence is 2, and the answer to load 1 is dropped because 1 is
    // not 2.
    const quint64 sequence = ++m_loadSequence;
    m_loading = true;
    m_error.reset();
    rebuild();
    QCoro::Task<ApiResult<QList<PendingForumApproval>>> request =
        OvApiClient::instance().forums().getApprovingForumList(*uid, *password);
    ApiResult<QList<PendingForumApproval>> queue = co_await whileAlive(this, std::move(request));
    if (!queue.ok())
        qCCritical(lcPendingForums) << "PendingForumsScreen: getApprovingForumList failed"
                                    << qUtf8Printable(queue.error().message);
    // This comes after the log line, so a failure of an outdated load is still logged. An outdated
    // load neither redraws nor emits loadFinished, and the newer one does both.
    if (sequence != m_loadSequence) co_return;
    m_loading = false;
    if (queue.ok()) {
        // Smaller ids come first, whatever order the server used.
        std::stable_sort(
            queue->begin(), queue->end(),
            [](const PendingForumApproval& a, const PendingForumApproval& b) { return a.requestId < b.requestId; });
        m_requests = *queue;
    } else {
        // m_requests keeps the list of the last successful load.
        m_error = QStringLiteral("loadFailed");
    }
    rebuild();
    Q_EMIT loadFinished();
}

// Takes the request by value, since the coroutine goes on after the caller's object may be gone.
// It ends silently if the role is missing, a decision is already running for this request or the
// dialog is declined.
QCoro::Task<void> PendingForumsScreen::approve(PendingForumApproval request)
{
    if (!AuthState::instance().adminCredentials() || m_actions.contains(request.requestId)) co_return;
    const AppLocalizations& l10n = pendingL10n(this);
    QCoro::Task<bool> asked = showAdminConfirmDialog(this, l10n.pendingForumsApproveTitle(),
                                                     l10n.pendingForumsApproveMessage(request.forumname),
                                                     l10n.pendingForumsApprove(), kitGlyphIcon(KitGlyph::verified));
    const bool confirmed = co_await whileAlive(this, std::move(asked));
    if (!confirmed) co_return;
    // The role is checked again right before sending: it may have changed meanwhile.
    const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
    // Another decision on the same request may have started while the dialog was open, so
    // m_actions is looked at again too.
    if (!credentials || m_actions.contains(request.requestId)) co_return;

    const qint64 id = request.requestId;
    QCoro::Task<bool> sent = OvApiClient::instance().forums().approveForum(credentials->uid, credentials->password, id);
    co_await whileAlive(this,
                        sendDecision(id, Action::approve, std::move(sent),
                                     l10n.pendingForumsApproved(request.forumname), l10n.pendingForumsApproveFailed()));
}

// Follows the same steps as approve(), with a field for a reason in the dialog.
QCoro::Task<void> PendingForumsScreen::reject(PendingForumApproval request)
{
    if (!AuthState::instance().adminCredentials() || m_actions.contains(request.requestId)) co_return;
    const AppLocalizations& l10n = pendingL10n(this);
    // The coroutine owns the controller, because the field in the dialog works on it through a
    // plain pointer and the text is read after the dialog has closed.
    auto controller = std::make_unique<TextController>();
    auto* field = new ReviewReasonField(controller.get());
    QCoro::Task<bool> asked = showAdminConfirmDialog(
        this, l10n.pendingForumsRejectTitle(), l10n.pendingForumsRejectMessage(request.forumname),
        l10n.pendingForumsReject(), kitGlyphIcon(KitGlyph::block), AdminConfirmOptions{field, true});
    const bool confirmed = co_await whileAlive(this, std::move(asked));
    // The text has to be copied out before the controller is destroyed on the next line.
    const QString reason = controller->text().trimmed();
    controller.reset();
    if (!confirmed) co_return;
    const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
    if (!credentials || m_actions.contains(request.requestId)) co_return;

    const qint64 id = request.requestId;
    // A reason of blanks only is trimmed to nothing and passed as nullopt rather than as an empty
    // string.
    const std::optional<QString> sentReason = reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
    QCoro::Task<bool> sent =
        OvApiClient::instance().forums().rejectForum(credentials->uid, credentials->password, id, sentReason);
    co_await whileAlive(this,
                        sendDecision(id, Action::reject, std::move(sent), l10n.pendingForumsRejected(request.forumname),
                                     l10n.pendingForumsRejectFailed()));
}

// Common end of approve() and reject(). The request in sent is already under way when this is
// entered, as QCoro tasks start when they are called.
QCoro::Task<void> PendingForumsScreen::sendDecision(qint64 requestId, Action action, QCoro::Task<bool> sent,
                                                    QString doneText, QString failedText)
{
    // Locks both buttons of the card before the first wait, so that a second click cannot send
    // another decision.
    setAction(requestId, action);
    const bool accepted = co_await whileAlive(this, std::move(sent));
    OrvaneSnackbarService::instance().show(accepted ? doneText : failedText);
    if (accepted) {
        // The reload is awaited while the action is still recorded, so a request that has just
        // been decided cannot be clicked again before the new list arrives. After a refusal the
        // list stays as it is.
        co_await whileAlive(this, loadPendingForums());
        // The session may have no such service at the moment, hence the null check.
        if (ForumPendingService* pending = m_sessions.forumPending()) pending->refresh();
    }
    // Unlocks the card after a refusal so the decision can be tried again. After a successful
    // reload the card is normally gone, and this just clears the record.
    setAction(requestId, std::nullopt);
}
