/*
 * Shows the profile of the user whose id the page was opened with, and offers friend requests,
 * messaging and blocking. The constructor builds the fixed frame and starts loadProfile, which
 * gathers the profile and the relation, stores them together and has rebuildLoaded and showState
 * present the result. The action button and the menu text are derived from the relation flags,
 * m_requestSent and m_busy, so code that changes those must call refreshActions or refreshMenu
 * afterwards. The requests are coroutines that touch members after their waits and rely on
 * whileAlive for the page's lifetime. settled() follows a finished load or request, not a
 * cancelled one.
 */
#include "features/people/user_profile_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/people/people_labels.h"
#include "features/people/profile_picture_widget.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/feature_flags.h"
#include "shell/page_router.h"
#include "ui/clickable_frame.h"
#include "ui/clipboard_text.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/text_entry_dialog.h"
#include "ui/time_formatting.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcUserProfile, "UserProfileScreen")

namespace {

constexpr int kProfileMaxWidth = 720;

// The band behind the avatar: a diagonal gradient from the primary container
// (top left) to the secondary container (bottom right).
class UserProfileBand : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, KitStyle::color(this, KitRole::primaryContainer));
        gradient.setColorAt(1, KitStyle::color(this, KitRole::secondaryContainer));
        painter.fillRect(rect(), gradient);
    }
};

// The avatar's 4-pixel circular border in the outline-variant colour.
class UserProfileAvatarRing : public QWidget
{
public:
    // 152 is the 144 pixel picture of radius 72 plus the 4 pixel border on both sides.
    // rebuildLoaded places the picture at (4, 4) to match, so these numbers have to change
    // together.
    explicit UserProfileAvatarRing(QWidget* parent) : QWidget(parent) { setFixedSize(152, 152); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(KitStyle::color(this, KitRole::outlineVariant), 4));
        // The pen is centred on the outline, so insetting by half its width keeps the stroke
        // inside: the ellipse is 148 wide and the stroke covers 0 to 4 at the left edge.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

// Makes an empty card and hands its layout back through column, which must not be null. The card
// is a child of parent but in no layout yet, so the caller adds it. An empty title gives a card
// without a heading.
QFrame* userProfileCard(QWidget* parent, const QString& title, QVBoxLayout** column)
{
    auto* card = new QFrame(parent);
    card->setProperty("ovRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, card);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    *column = layout;
    return card;
}

} // namespace

UserProfileScreen::UserProfileScreen(const QString& userId, QWidget* parent) : QWidget(parent), m_userId(userId)
{
    setObjectName(QStringLiteral("userProfileScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // A grid, not a column: the router lays its back control over the top left corner.
    auto* column = new QGridLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The router lays its back control over the bar's leading corner.
    auto* bar = new PageTitleBar(QString(), PageTitleBar::Back::router, QString(), this);
    m_shareButton = new QToolButton(bar);
    m_shareButton->setObjectName(QStringLiteral("userProfileShare"));
    m_shareButton->setAutoRaise(true);
    m_shareButton->setIcon(kitGlyphIcon(KitGlyph::share, KitRole::onSurface));
    // The share text with an empty name doubles as the tooltip; trimming removes a space left at
    // either end by the missing name.
    m_shareButton->setToolTip(l10n.userProfileShare(QString()).trimmed());
    connect(m_shareButton, &QToolButton::clicked, this, [this] {
        if (!m_profile) return;
        OrvaneSnackbarService::instance().show(
            AppLocalizations::forContext(this).userProfileShare(m_profile->username));
    });
    bar->addTrailing(m_shareButton);
    m_menuButton = new QToolButton(bar);
    m_menuButton->setObjectName(QStringLiteral("userProfileMenu"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setIcon(kitGlyphIcon(KitGlyph::moreVert, KitRole::onSurface));
    m_menuButton->setToolTip(l10n.userProfileMore());
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_menuButton);
    m_blockAction = menu->addAction(l10n.userProfileBlock());
    // One action serves both directions, decided when it is triggered. An unknown block state
    // counts as not blocked, matching the text that refreshMenu sets.
    connect(m_blockAction, &QAction::triggered, this, [this] {
        if (m_blockedByMe.value_or(false))
            unblockUser();
        else
            blockUser();
    });
    m_menuButton->setMenu(menu);
    bar->addTrailing(m_menuButton);
    column->addWidget(bar, 0, 0);

    auto* failedPage = new QWidget();
    auto* failedColumn = new QVBoxLayout(failedPage);
    failedColumn->addStretch(1);
    auto* notFound = new QLabel(l10n.userProfileNotFound(), failedPage);
    notFound->setObjectName(QStringLiteral("userProfileNotFound"));
    notFound->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(notFound);
    m_retry = new KitButton(KitButton::Kind::text, l10n.userProfileRetry(), false, failedPage);
    connect(m_retry, &KitButton::clicked, this, [this] { loadProfile(); });
    failedColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);

    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    auto* hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(0);
    auto* band = new UserProfileBand(host);
    band->setFixedHeight(104);
    hostColumn->addWidget(band);
    auto* centreRow = new QHBoxLayout();
    centreRow->addStretch(1);
    auto* content = new QWidget(host);
    content->setMaximumWidth(kProfileMaxWidth);
    m_loadedColumn = new QVBoxLayout(content);
    m_loadedColumn->setContentsMargins(16, 0, 16, 24);
    m_loadedColumn->setSpacing(12);
    // The weight of 100 against 1 on each side gives the content nearly all the width until its
    // maximum is reached: about 588 of 600 pixels, but 720 of 1000 with 140 left on each side.
    centreRow->addWidget(content, 100);
    centreRow->addStretch(1);
    hostColumn->addLayout(centreRow);
    hostColumn->addStretch(1);
    scroll->setWidget(host);

    // This page has nothing for the third slot; state() always passes false as its last argument.
    m_body = new LoadStateBody({new InlineLoadingIndicator(24, 24), failedPage, nullptr, scroll}, this);
    column->addWidget(m_body, 1, 0);
    column->setRowStretch(1, 1);
    showState();
    // Comes last because the task runs at once up to its first wait, and showState inside it needs
    // the body, the buttons and the menu action to exist.
    loadProfile();
}

// A missing profile counts as a failure once loading is over, so a lookup that gives null leads to
// the failure page with its retry button, without m_failed being set.
UserProfileScreen::State UserProfileScreen::state() const
{
    return LoadStateBody::stateFor(m_loading, m_failed || !m_profile, false);
}

// False until a profile is loaded and while nobody is signed in. The uid in the profile is text,
// so the own number is turned into text for the comparison.
bool UserProfileScreen::isOwnProfile() const
{
    const std::optional<qint64> own = AuthState::instance().uid();
    return m_profile && own && m_profile->uid == QString::number(*own);
}

// Picks the one button for the action row. With m_isFriend false, friendRequest on and
// m_blockedByPeer unknown the result is addFriend; with m_isFriend true and privateChat off it is
// none. The flags are read at each call, but a change shows only at the next refreshActions.
UserProfileScreen::Actions UserProfileScreen::actions() const
{
    if (state() != State::content) return Actions::none;
    // The own profile has no action row.
    if (isOwnProfile()) return Actions::none;
    // Unknown is not the same as not a friend: without an answer about the relation no button is
    // offered, and the dereferences below need a value.
    if (!m_isFriend) return Actions::none;
    const OvFeatureFlags& flags = FeatureFlags::instance().flags();
    if (!*m_isFriend && flags.friendRequest)
        return m_blockedByPeer.value_or(false) ? Actions::blockedByPeer : Actions::addFriend;
    if (*m_isFriend && flags.privateChat) return Actions::sendMessage;
    return Actions::none;
}

// Expects seconds as a decimal number in text: 1700000000, with or without spaces around it, is
// formatted as a date and time. Text that is no number is logged and shown unchanged.
QString UserProfileScreen::formatJoined(const QString& text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok) {
        qCWarning(lcUserProfile).noquote() << "Failed to parse timestamp:" << text;
        return text;
    }
    return formatTimestamp(seconds, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void UserProfileScreen::showState()
{
    m_body->setState(state());
    const bool loaded = state() == State::content;
    m_shareButton->setVisible(loaded);
    refreshMenu();
}

void UserProfileScreen::refreshMenu()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_menuButton->setVisible(state() == State::content && !isOwnProfile());
    m_blockAction->setText(m_blockedByMe.value_or(false) ? l10n.userProfileUnblock() : l10n.userProfileBlock());
}

// Loads the profile, then the relation to it, and publishes both at the end. Results stay in local
// variables until the waits are over, so the members never mix a new profile with an old relation.
// An invalid id and a finished lookup both end with settled().
QCoro::Task<> UserProfileScreen::loadProfile()
{
    m_loading = true;
    m_failed = false;
    showState();
    bool ok = false;
    const qint64 uid = m_userId.toLongLong(&ok, 10);
    if (!ok) {
        qCWarning(lcUserProfile) << "UserProfileScreen: _loadProfile failed: invalid userId";
        m_loading = false;
        m_failed = true;
        showState();
        Q_EMIT settled();
        co_return;
    }
    // The lookups log their own failures and give null: no profile, or no relation.
    OvApiClient& client = OvApiClient::instance();
    const std::optional<UserProfile> profile = co_await whileAlive(this, client.users().getUserByUid(uid, 0));
    std::optional<bool> isFriend;
    std::optional<bool> blockedByMe;
    std::optional<bool> blockedByPeer;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> own = auth.uid();
    const std::optional<QString> password = auth.password();
    // The relation needs a signed-in user and somebody else's profile. For the own profile, or
    // when signed out, the three flags stay empty and no action button appears.
    if (profile && own && password && uid != *own) {
        const std::optional<OvRelationship> relation =
            co_await whileAlive(this, client.users().queryRelationship(*own, *password, uid));
        if (relation) {
            isFriend = relation->isFriend;
            blockedByMe = relation->blockedByMe;
            blockedByPeer = relation->blockedByPeer;
        } else {
            // Second source when the relation query gives nothing. It tells only whether the user
            // is in the friend list; both block flags stay unknown and are read as false
            // elsewhere.
            const std::optional<QList<qint64>> friends =
                co_await whileAlive(this, client.users().getFriendList(*own, *password));
            if (friends) isFriend = friends->contains(uid);
        }
    }
    m_profile = profile;
    m_isFriend = isFriend;
    m_blockedByMe = blockedByMe;
    m_blockedByPeer = blockedByPeer;
    // Must be cleared before rebuildLoaded, which calls refreshActions: actions() returns none
    // unless state() is already content.
    m_loading = false;
    rebuildLoaded();
    showState();
    Q_EMIT settled();
}

// Empties the column and fills it again from m_profile, in display order: header, action row,
// signature, details, introduction. An empty signature, e-mail or introduction is left out, and
// its member pointer stays null.
void UserProfileScreen::rebuildLoaded()
{
    // takeAt passes ownership of the layout item but not of its widget, so the two are disposed of
    // separately. Widgets are hidden at once because deleteLater leaves them alive until the event
    // loop runs; a stretch has no widget.
    while (QLayoutItem* item = m_loadedColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_actionRow = nullptr;
    m_actionButton = nullptr;
    m_joined = nullptr;
    m_emailRow = nullptr;
    m_signCard = nullptr;
    m_introCard = nullptr;
    if (!m_profile) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QWidget* content = m_loadedColumn->parentWidget();
    const UserProfile& profile = *m_profile;

    // Header: the avatar over the band's lower edge, the name and "@name".
    auto* header = new QWidget(content);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    auto* ring = new UserProfileAvatarRing(header);
    auto* picture = new ProfilePictureWidget(profile.avatar(), 72, ring);
    picture->move(4, 4);
    headerColumn->addWidget(ring, 0, Qt::AlignHCenter);
    auto* name = new QLabel(profile.username, header);
    name->setObjectName(QStringLiteral("userProfileName"));
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setPointSize(20);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignHCenter);
    headerColumn->addWidget(name);
    auto* handle = peopleMutedLabel(QStringLiteral("@") + profile.username, 11, header);
    handle->setAlignment(Qt::AlignHCenter);
    headerColumn->addWidget(handle);
    m_loadedColumn->addWidget(header);

    m_actionRow = new QWidget(content);
    auto* actionLayout = new QHBoxLayout(m_actionRow);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    m_loadedColumn->addWidget(m_actionRow);
    refreshActions();

    const QString sign = profile.personalSign.value_or(QString());
    if (!sign.isEmpty()) {
        QVBoxLayout* cardColumn = nullptr;
        auto* card = userProfileCard(content, l10n.userProfileSign(), &cardColumn);
        auto* text = peopleMutedLabel(QStringLiteral("\"%1\"").arg(sign), 11, card);
        QFont italic = text->font();
        italic.setItalic(true);
        text->setFont(italic);
        text->setWordWrap(true);
        cardColumn->addWidget(text);
        m_signCard = card;
        m_loadedColumn->addWidget(card);
    }

    QVBoxLayout* detailColumn = nullptr;
    auto* details = userProfileCard(content, QString(), &detailColumn);
    detailColumn->addWidget(
        detailRow(details, l10n.userProfileUserId(), profile.uid, true, l10n.userProfileUserIdCopied()));
    if (!profile.email.isEmpty()) {
        m_emailRow = detailRow(details, l10n.userProfileEmail(), profile.email, true, l10n.userProfileEmailCopied());
        detailColumn->addWidget(m_emailRow);
    }
    QWidget* joined = detailRow(details, l10n.userProfileJoined(), formatJoined(profile.createTime), false, QString());
    // Each detailRow gives its value label the same name, so the search is made inside this row
    // only; from the page it could find another row's value.
    m_joined = joined->findChild<QLabel*>(QStringLiteral("userProfileDetailValue"));
    detailColumn->addWidget(joined);
    m_loadedColumn->addWidget(details);

    const QString introduction = profile.introduction.value_or(QString());
    if (!introduction.isEmpty()) {
        QVBoxLayout* cardColumn = nullptr;
        auto* card = userProfileCard(content, l10n.userProfileIntroduction(), &cardColumn);
        if (SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true)) {
            cardColumn->addWidget(new MarkdownRenderer(introduction, true, false, {}, card));
        } else {
            auto* text = new QLabel(introduction, card);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            cardColumn->addWidget(text);
        }
        m_introCard = card;
        m_loadedColumn->addWidget(card);
    }
    m_loadedColumn->addStretch(1);
}

// Builds a row with a label over a value. A copyable row gets a tap handler and a copy icon;
// otherwise the handler is an empty function and confirmation goes unused. The row is in no layout
// until the caller adds it.
QWidget* UserProfileScreen::detailRow(QWidget* parent, const QString& label, const QString& value, bool copyable,
                                      const QString& confirmation)
{
    QPointer<UserProfileScreen> self(this);
    std::function<void()> onTap;
    if (copyable) {
        onTap = [self, value, confirmation] {
            if (self) self->copyText(value, confirmation);
        };
    }
    auto* row = new ClickableFrame(std::move(onTap), parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(peopleMutedLabel(label, 9, row));
    auto* valueLabel = new QLabel(value, row);
    valueLabel->setObjectName(QStringLiteral("userProfileDetailValue"));
    valueLabel->setTextFormat(Qt::PlainText);
    QFont font = valueLabel->font();
    font.setWeight(QFont::Medium);
    valueLabel->setFont(font);
    texts->addWidget(valueLabel);
    layout->addLayout(texts, 1);
    if (copyable) {
        auto* icon = new QLabel(row);
        icon->setPixmap(kitGlyphIcon(KitGlyph::contentCopy, KitRole::onSurfaceVariant).pixmap(18, 18));
        layout->addWidget(icon);
    }
    return row;
}

// Replaces the button rather than altering it, as kind, text, icon and click handler differ by
// case. Before the first build there is no row and the call does nothing.
void UserProfileScreen::refreshActions()
{
    if (!m_actionRow) return;
    if (m_actionButton) {
        // Hidden at once but deleted later: the old button may still be handling the click that
        // led here.
        m_actionButton->hide();
        m_actionButton->deleteLater();
        m_actionButton = nullptr;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    KitButton* button = nullptr;
    switch (actions()) {
    case Actions::none:
        break;
    case Actions::blockedByPeer:
        button = new KitButton(KitButton::Kind::tonal, l10n.userProfileBlockedByPeer(), false, m_actionRow);
        button->setLeadingIcon(kitGlyphIcon(KitGlyph::block));
        button->setEnabled(false);
        break;
    case Actions::addFriend:
        if (m_requestSent) {
            // Sent and waiting for the answer: nothing more to ask from here.
            button = new KitButton(KitButton::Kind::tonal, l10n.userProfileRequestPending(), false, m_actionRow);
            button->setLeadingIcon(kitGlyphIcon(KitGlyph::personAdd));
            button->setEnabled(false);
            break;
        }
        button = new KitButton(KitButton::Kind::tonal, l10n.userProfileAddFriend(), false, m_actionRow);
        button->setLeadingIcon(kitGlyphIcon(KitGlyph::personAdd));
        button->setEnabled(!m_busy);
        connect(button, &KitButton::clicked, this, [this] { addFriend(); });
        break;
    case Actions::sendMessage:
        button = new KitButton(KitButton::Kind::filled, l10n.userProfileSendMessage(), false, m_actionRow);
        button->setLeadingIcon(kitGlyphIcon(KitGlyph::send));
        connect(button, &KitButton::clicked, this, [this] {
            // The route is built from the id this page was opened with, not from the reply.
            bool ok = false;
            const qint64 uid = m_userId.toLongLong(&ok, 10);
            AppRouter* router = pageRouter(this);
            // Opens nothing without a router or for an id that is not positive; id 42 leads to
            // /chat/U42.
            if (router && ok && uid > 0) router->go(QStringLiteral("/chat/U") + QString::number(uid));
        });
        break;
    }
    m_actionRow->setVisible(button != nullptr);
    if (button) {
        button->setObjectName(QStringLiteral("userProfileAction"));
        m_actionRow->layout()->addWidget(button);
        m_actionButton = button;
    }
}

void UserProfileScreen::copyText(const QString& text, const QString& confirmation)
{
    QPointer<UserProfileScreen> self(this);
    // The lambda captures nothing and takes everything as parameters: a coroutine copies its
    // parameters into its frame, while captures would be gone once this temporary lambda is
    // destroyed at the end of the statement.
    [](QPointer<UserProfileScreen> view, QString value, QString done) -> QCoro::Task<> {
        const bool ok = co_await whileAlive(view, copyTextToClipboard(value));
        if (ok)
            OrvaneSnackbarService::instance().show(done);
        else
            OrvaneSnackbarService::instance().showError(AppLocalizations::forContext(view).userProfileCopyFailed());
    }(self, text, confirmation);
}

// Asks for a greeting, sends the request and shows the outcome. m_busy is set only after the
// dialog closes, hence the tests before and after it. Cancelling leaves the state as it was and
// emits nothing.
QCoro::Task<> UserProfileScreen::addFriend()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> own = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!own || !password) {
        OrvaneSnackbarService::instance().showError(l10n.userProfileNotLoggedIn());
        co_return;
    }
    if (!m_profile || m_busy) co_return;
    bool ok = false;
    const qint64 uid = m_profile->uid.toLongLong(&ok, 10);
    if (!ok) co_return;
    TextEntryDialog::Params params;
    params.title = l10n.userProfileAddFriend();
    params.hint = l10n.userProfileSayHello();
    params.cancelLabel = l10n.userProfileCancel();
    params.confirmLabel = l10n.userProfileAddFriend();
    params.icon = kitGlyphIcon(KitGlyph::personAdd);
    params.maxLines = 3;
    params.allowEmpty = true;
    const std::optional<QString> word = co_await whileAlive(this, TextEntryDialog::ask(this, params));
    // No value means cancelled, while an empty greeting goes on. m_busy is tested again because
    // another request may have started while the dialog was open.
    if (!word || m_busy) co_return;
    m_busy = true;
    refreshActions();
    const OvAddFriendResult result =
        co_await whileAlive(this, OvApiClient::instance().users().addFriend(*own, *password, uid, *word));
    const AppLocalizations& now = AppLocalizations::forContext(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    m_requestSent = result.ok;
    // FRIEND_BLOCKED does not say which side blocked. If m_blockedByMe is true the user is told to
    // unblock first; otherwise, also when it is unknown, the message says the other side blocked.
    if (result.ok)
        snackbar.showSuccess(now.userProfileRequestSent(m_profile ? m_profile->username : QString()));
    else if (result.errorCode != QStringLiteral("FRIEND_BLOCKED"))
        snackbar.showError(now.userProfileRequestFailed());
    else if (m_blockedByMe.value_or(false))
        snackbar.showError(now.userProfileUnblockFirst());
    else
        snackbar.showError(now.userProfileBlockedByPeer());
    m_busy = false;
    refreshActions();
    Q_EMIT settled();
}

// Asks first, then blocks. Own uid, password and target are taken before the dialog, so the
// request uses the values from when it was opened. Without them, or if the dialog is dismissed or
// cancelled, nothing is sent and settled() is not emitted.
QCoro::Task<> UserProfileScreen::blockUser()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> own = auth.uid();
    const std::optional<QString> password = auth.password();
    bool ok = false;
    const qint64 uid = m_profile ? m_profile->uid.toLongLong(&ok, 10) : 0;
    if (!own || !password || !ok) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.userProfileCancel(), false},
                       OrvaneDialogAction<bool>{l10n.userProfileBlock(), true, true, true}};
    const std::optional<bool> answer = co_await whileAlive(
        this, showOrvaneInfoDialog<bool>(this, l10n.userProfileBlockQuestion(), l10n.userProfileBlock(), options));
    if (!answer || !*answer) co_return;
    // A failure is logged by the request and reads as not done.
    const bool done = co_await whileAlive(this, OvApiClient::instance().users().blockUser(*own, *password, uid));
    const AppLocalizations& now = AppLocalizations::forContext(this);
    if (done) {
        // A block is treated as the end of the friendship, so a send-message button may give way
        // to the add-friend one where friendRequest is on. A request from there that is refused
        // with FRIEND_BLOCKED then asks to unblock first.
        m_isFriend = false;
        m_blockedByMe = true;
        OrvaneSnackbarService::instance().show(now.userProfileBlock());
        refreshActions();
        refreshMenu();
    } else {
        OrvaneSnackbarService::instance().showError(now.convOperationFailed());
    }
    Q_EMIT settled();
}

// Sends at once, with no question first. On failure m_blockedByMe keeps its value, so the menu
// goes on offering to unblock.
QCoro::Task<> UserProfileScreen::unblockUser()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> own = auth.uid();
    const std::optional<QString> password = auth.password();
    bool ok = false;
    const qint64 uid = m_profile ? m_profile->uid.toLongLong(&ok, 10) : 0;
    if (!own || !password || !ok) co_return;
    // A failure is logged by the request and reads as not done.
    const bool done = co_await whileAlive(this, OvApiClient::instance().users().unblockUser(*own, *password, uid));
    const AppLocalizations& now = AppLocalizations::forContext(this);
    if (done) {
        // m_isFriend is left alone: after a block made here it is false, so unblocking does not
        // bring the friendship back.
        m_blockedByMe = false;
        OrvaneSnackbarService::instance().showSuccess(now.userProfileUnblocked());
        refreshActions();
        refreshMenu();
    } else {
        OrvaneSnackbarService::instance().showError(now.convOperationFailed());
    }
    Q_EMIT settled();
}
