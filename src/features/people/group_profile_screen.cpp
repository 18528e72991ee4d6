/*
 * Loads a group's profile in stages and shows it as one page that is rebuilt on change. load()
 * seeds the fields from the constructor's parameters, lays the server's preview over them and, for
 * a member, the member list over that; a visitor to a group with public messages gets a message
 * preview instead. The asynchronous steps change fields and then call render(), which discards the
 * old page and has buildLoaded() make a new one, so pointers into the page last until the next
 * render. Joining changes the same fields and loads again.
 */
#include "features/people/group_profile_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/people/group_profile_parts.h"
#include "features/people/group_values.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/clipboard_text.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_entry_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcGroupProfile, "GroupProfileScreen")

namespace {

constexpr int kContentWidth = 680;
constexpr int kPinnedBandHeight = 56;

QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // server and user text is never markup
    label->setText(text);
    label->setWordWrap(wrap);
    return label;
}

// Accepts real strings alone: a missing key or a number gives empty text, where
// QVariant::toString() would have turned 5 into "5".
QString mapText(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

// Takes a whole number first, then decimal text, so both 42 and " 42 " give 42. Text that does not
// parse gives none, and the caller then keeps the owner it had.
std::optional<qint64> uidOf(const QVariant& value)
{
    if (const std::optional<qint64> number = GroupValues::wholeNumber(value)) return number;
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const qint64 uid = value.toString().trimmed().toLongLong(&ok);
        if (ok) return uid;
    }
    return std::nullopt;
}

// Fills the profile cache for a sender of the preview; the page reads it when it renders.
QCoro::Task<> groupProfileFetchSender(qint64 uid)
{
    // Nobody awaits this task, so a failure is logged here and goes no further. The sender then
    // keeps the fallback name from previewSenderName(). The coroutine holds no pointer to the page
    // and may outlive it.
    try {
        co_await ChatDataService::instance().profiles().ensureUserProfile(uid);
    } catch (const std::exception& e) {
        qCDebug(lcGroupProfile) << "GroupProfile: ensureUserProfile failed uid=" << uid << e.what();
    }
}

} // namespace

// m_numericGid is parsed from the member m_gid, because the parameter has been moved from by then.
// That relies on m_gid being declared before it, as members are initialised in declaration order.
GroupProfileScreen::GroupProfileScreen(QString gid, std::optional<QVariantMap> initialData,
                                       std::optional<QString> groupName, QWidget* parent)
    : QWidget(parent), m_gid(std::move(gid)), m_numericGid(GroupValues::parseGroupId(m_gid)),
      m_initialData(std::move(initialData)), m_groupName(std::move(groupName))
{
    setObjectName(QStringLiteral("groupProfileScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* failedPage = new QWidget();
    auto* failed = new QVBoxLayout(failedPage);
    failed->addStretch();
    auto* notFound = plainLabel(l10n.groupProfileNotFound(), failedPage);
    notFound->setObjectName(QStringLiteral("groupProfileNotFound"));
    notFound->setAlignment(Qt::AlignCenter);
    failed->addWidget(notFound);
    m_retry = new KitButton(KitButton::Kind::text, l10n.convRetry(), false, failedPage);
    m_retry->setObjectName(QStringLiteral("groupProfileRetry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    failed->addWidget(m_retry, 0, Qt::AlignHCenter);
    failed->addStretch();

    m_scroll = new QScrollArea();
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The pages stand in the order loading, failed, empty, content. There is no empty page, hence
    // the null.
    m_pages = new LoadStateBody({new InlineLoadingIndicator(32, 0), failedPage, nullptr, m_scroll}, this);
    column->addWidget(m_pages);

    // The band collapses as the page scrolls and stays pinned at 56 px.
    m_pinnedBand = new GroupProfileBanner(this);
    m_pinnedBand->setObjectName(QStringLiteral("groupProfilePinnedBand"));
    m_pinnedBand->setFixedHeight(kPinnedBandHeight);
    m_pinnedBand->hide();
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The banner is 160 px high and the band 56, so beyond 104 px of scrolling less than 56 px
        // of the banner is left and the band takes its place without a jump.
        const bool pinned = state() == State::content && value > GroupProfileBanner::kHeight - kPinnedBandHeight;
        m_pinnedBand->setVisible(pinned);
        if (pinned) m_pinnedBand->raise();
        // Raising the band would cover the close button, so the button goes back on top
        // afterwards.
        m_close->raise();
    });

    // The close button stays over the top left corner in every state.
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("groupProfileClose"));
    m_close->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurface));
    m_close->setIconSize(QSize(22, 22));
    m_close->setFixedSize(36, 36);
    m_close->setAutoRaise(true);
    m_close->setToolTip(l10n.convClose());
    m_close->setAccessibleName(l10n.convClose());
    m_close->move(8, 8);
    m_close->raise();
    connect(m_close, &QToolButton::clicked, this, &GroupProfileScreen::close);

    // Sender names in the preview come from the profile cache, so a change of users can alter the
    // rows shown. Other changes, a hidden page or a page without preview rows need no rebuild.
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, [this](const ChatChanges& changes) {
        if (!(changes.entities & EntityChangeFlag::users)) return;
        if (isVisible() && state() == State::content && m_previewMessages && !m_previewMessages->isEmpty()) render();
    });
    render();
    // Has to come last, since render() uses the widgets made above. A QCoro task starts running at
    // once, so for a group id that is not positive the error state is already reached when the
    // constructor returns.
    load();
}

GroupProfileScreen::~GroupProfileScreen()
{
    // Qt would drop this connection only in ~QObject, when the fields its slot reads are already
    // destroyed, so it is cut here first.
    disconnect(&ChatDataService::instance(), nullptr, this, nullptr);
}

// Derived from m_loading and m_errorCode instead of being stored, so both have to be up to date
// before render() is called.
GroupProfileScreen::State GroupProfileScreen::state() const
{
    return LoadStateBody::stateFor(m_loading, m_errorCode.has_value(), false);
}

// Runs at construction, on retry and after joining, and emits loadFinished on success and on
// failure alike. Fields keep their values from an earlier run until something newer replaces them:
// the membership set by joinGroup() holds unless the seed or the preview says otherwise. A missing
// login or a failed preview is no error; the page then shows what it has.
QCoro::Task<> GroupProfileScreen::load()
{
    m_loading = true;
    m_errorCode.reset();
    render();
    try {
        // Thrown so that a bad id takes the same path to the error page as a failure further down.
        if (m_numericGid <= 0) throw std::runtime_error("the group id is not a positive integer");
        const QString base = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
        m_baseUrl = base;
        m_groupAvatarUrl = base + QStringLiteral("/avatar/get_avatar/group/") + QString::number(m_numericGid);

        const AuthState& auth = AuthState::instance();
        const std::optional<qint64> uid = auth.uid();
        const std::optional<QString> password = auth.password();
        // Kept for loadOlderPreviewMessages(), which asks for later pages with the login this load
        // used.
        m_authUid = uid;
        m_authPassword = password;

        // Seeded from the parameters until the server answers.
        m_displayName = m_groupName.value_or(QString());
        if (m_initialData) {
            const QVariantMap& data = *m_initialData;
            const QString name = mapText(data, "groupname");
            if (!name.isEmpty()) m_displayName = name;
            if (const std::optional<qint64> owner = GroupValues::wholeNumber(data.value(QStringLiteral("creater"))))
                m_ownerUid = owner;
            m_introduction = mapText(data, "introduction");
            m_enterHint = mapText(data, "enter_hint");
            // Stays unset when the value cannot be read, which is a third state: the details card
            // then leaves the line out, and joinGroup() goes ahead as if no review were needed.
            m_requireReview = GroupValues::looseBool(data.value(QStringLiteral("require_review")));
            const QVariant members = data.value(QStringLiteral("members"));
            if (members.metaType().id() == QMetaType::QVariantList) {
                const QVariantList list = members.toList();
                m_memberCount = list.size();
                // Without this check a missing uid would compare equal to a list entry that is no
                // whole number, since two empty optionals are equal, and a logged out visitor
                // would count as a member.
                if (uid)
                    m_isMember = std::any_of(list.cbegin(), list.cend(),
                                             [&](const QVariant& m) { return GroupValues::wholeNumber(m) == uid; });
            }
        }
        if (m_ownerUid) m_ownerName = QString::number(*m_ownerUid);

        if (uid && password) {
            const ApiResult<std::optional<OvGroupPreview>> previewed =
                co_await whileAlive(this, OvApiClient::instance().groups().previewGroup(*uid, *password, m_numericGid));
            // A failed request leaves the seeded values in place, and so does a successful one
            // that carries no preview.
            if (!previewed.ok()) {
                qCDebug(lcGroupProfile) << "GroupProfile: previewGroup failed"
                                        << qUtf8Printable(previewed.error().message);
            } else if (const std::optional<OvGroupPreview>& preview = *previewed) {
                // Texts replace the seed only when they are not empty, so a sparse reply does not
                // wipe a known name. The count, the membership and the flags below are taken as
                // they come.
                if (!preview->groupname.isEmpty()) m_displayName = preview->groupname;
                if (!preview->introduction.isEmpty()) m_introduction = preview->introduction;
                if (!preview->enterHint.isEmpty()) m_enterHint = preview->enterHint;
                m_memberCount = preview->memberCount;
                m_isMember = preview->isMember;
                m_allowDirectJoin = preview->allowDirectJoin;
                m_publicMessages = preview->publicMessages;
                m_requireReview = preview->requireReview;
                m_previewMembers = preview->members;
                OvGroupPreviewMember owner;
                owner.username.clear();
                for (const OvGroupPreviewMember& member : preview->members) {
                    if (member.role == u"owner") {
                        owner = member;
                        break;
                    }
                }
                // A uid of 0 is read as no owner found, which keeps the seeded owner. The name is
                // checked separately, so an owner without a username still updates the uid.
                if (owner.uid != 0) m_ownerUid = owner.uid;
                if (!owner.username.isEmpty()) m_ownerName = owner.username;
            }

            // The membership used here is the merged one, so it can rest on the seed or on an
            // earlier join when the preview failed. Members get the full list, visitors at most
            // the message preview.
            if (m_isMember) {
                const std::optional<OvJson> reply = co_await whileAlive(
                    this, OvApiClient::instance().groups().getGroupMembers(*uid, *password, m_numericGid));
                // A missing reply or one that is no object changes nothing; the preview's values
                // stay.
                if (reply && reply->is_object()) {
                    const QVariantMap map = GroupValues::toVariant(*reply).toMap();
                    const QVariantList members = map.value(QStringLiteral("members")).toList();
                    m_memberCount = members.size();
                    const QVariant settingsValue = map.value(QStringLiteral("settings"));
                    if (settingsValue.metaType().id() == QMetaType::QVariantMap) {
                        const QVariantMap settings = settingsValue.toMap();
                        const QString hint = mapText(settings, "enter_hint");
                        if (!hint.isEmpty()) m_enterHint = hint;
                        const QString intro = mapText(settings, "introduction");
                        if (!intro.isEmpty()) m_introduction = intro;
                        // Assigned only when the setting is readable, so an absent key does not
                        // turn a known answer back into an unknown one.
                        if (const auto review =
                                GroupValues::looseBool(settings.value(QStringLiteral("require_review"))))
                            m_requireReview = review;
                        if (const auto open = GroupValues::looseBool(settings.value(QStringLiteral("public_messages"))))
                            m_publicMessages = *open;
                    }
                    QVariantMap ownerRow;
                    for (const QVariant& member : members) {
                        const QVariantMap row = member.toMap();
                        if (row.value(QStringLiteral("role")).toString() == u"owner") {
                            ownerRow = row;
                            break;
                        }
                    }
                    // The uid may be a number or text here. A row of "uid": "42" without a
                    // username sets the owner to 42 and the name to "42".
                    if (const std::optional<qint64> owner = uidOf(ownerRow.value(QStringLiteral("uid"))))
                        m_ownerUid = owner;
                    const QString ownerName = mapText(ownerRow, "username");
                    if (!ownerName.isEmpty())
                        m_ownerName = ownerName;
                    else if (m_ownerUid)
                        m_ownerName = QString::number(*m_ownerUid);
                }
            } else if (m_publicMessages) {
                // Started without waiting: the page appears now, with a spinner in the preview
                // card, and loadPreviewMessages() renders again when the messages are there.
                loadPreviewMessages(*uid, *password);
            }
        }
        // Last fallbacks, so the page has something to show: the owner's number, and a title such
        // as "Group 7".
        if (m_ownerName.isEmpty() && m_ownerUid) m_ownerName = QString::number(*m_ownerUid);
        if (m_displayName.isEmpty()) m_displayName = QStringLiteral("Group ") + QString::number(m_numericGid);
        m_loading = false;
        render();
        Q_EMIT loadFinished();
    } catch (const std::exception& e) {
        qCCritical(lcGroupProfile) << "GroupProfileScreen: _load failed" << e.what();
        m_loading = false;
        // state() looks at whether a code is set, not at its text. m_loading is cleared first so
        // that render() shows the failed page with its retry button.
        m_errorCode = QStringLiteral("loadFailed");
        render();
        Q_EMIT loadFinished();
    }
}

// The password is taken by value because the coroutine goes on after load() may have ended, when a
// reference into its frame would dangle.
QCoro::Task<> GroupProfileScreen::loadPreviewMessages(qint64 uid, QString password)
{
    m_previewLoading = true;
    // A page that could not be loaded is empty (the request logs why).
    const QList<ChatMessage> page = co_await whileAlive(
        this, OvApiClient::instance().messages().queryMessageHistory(uid, password, 0, 0, m_numericGid));
    applyPreviewPage(page, true);
    m_previewLoading = false;
    // While another load() is running the state is not content; its own final render() then shows
    // the messages stored here.
    if (state() == State::content) render();
    Q_EMIT previewChanged();
}

// Asks for the page before the smallest message id seen so far, where the first request passed 0.
// Returns without a signal when there is no login, no usable id or a request already under way.
QCoro::Task<> GroupProfileScreen::loadOlderPreviewMessages()
{
    if (!m_authUid || !m_authPassword || !m_oldestPreviewMid || m_previewLoading) co_return;
    m_previewLoading = true;
    // Rebuilds the page with the button disabled while the request runs.
    render();
    const QList<ChatMessage> page =
        co_await whileAlive(this, OvApiClient::instance().messages().queryMessageHistory(
                                      *m_authUid, *m_authPassword, 0, *m_oldestPreviewMid, m_numericGid));
    applyPreviewPage(page, false);
    m_previewLoading = false;
    render();
    Q_EMIT previewChanged();
}

// Stores a page and works out where the next one starts. The first page replaces what was there,
// later ones are joined to it. The smallest id is searched over the joined list, so it does not
// depend on the order within a page.
void GroupProfileScreen::applyPreviewPage(const QList<ChatMessage>& page, bool replace)
{
    QList<ChatMessage> list = page;
    if (!replace && m_previewMessages) list.append(*m_previewMessages); // the older page goes in front
    std::optional<qint64> oldest;
    for (const ChatMessage& message : std::as_const(list)) {
        const qint64 mid = message.mid.value_or(0);
        // Messages without an id count as 0 and are passed over: ids 120, none and 95 give 95. If
        // no id is usable the result stays unset and no older page can be requested.
        if (mid > 0 && (!oldest || mid < *oldest)) oldest = mid;
    }
    m_previewMessages = list;
    m_oldestPreviewMid = oldest;
    // A full page suggests there is more, a shorter one was the last. If the messages end exactly
    // on a page boundary, one more request is offered and brings back an empty page.
    m_hasOlderPreview = page.size() >= kPreviewPageSize;
    prefetchPreviewSenders(list);
}

// Starts a lookup for senders the page cannot name yet. The set begins with the preview's members,
// whom previewSenderName() finds without the cache, and then grows with the senders met, so ten
// messages from one person cause one request at most.
void GroupProfileScreen::prefetchPreviewSenders(const QList<ChatMessage>& messages)
{
    QSet<qint64> seen;
    for (const OvGroupPreviewMember& member : std::as_const(m_previewMembers))
        seen.insert(member.uid);
    const auto& cache = ChatDataService::instance().users().profiles();
    for (const ChatMessage& message : messages) {
        if (!message.senderUid || *message.senderUid < 0) continue;
        const qint64 uid = *message.senderUid;
        if (seen.contains(uid)) continue;
        seen.insert(uid);
        // The key must match the one previewSenderName() looks up: uid 42 is "U42".
        if (cache.contains(QStringLiteral("U") + QString::number(uid))) continue;
        // Destroying a QCoro task does not stop its coroutine, so the lookups go on side by side
        // after the loop has moved on.
        QCoro::Task<> fetching = groupProfileFetchSender(uid);
        Q_UNUSED(fetching)
    }
}

// Tries the cached profile, then the preview's member list, then falls back to "U42". Names made
// of blanks are skipped at both steps. A missing or negative uid gives empty text, and the row
// then has no sender line.
QString GroupProfileScreen::previewSenderName(std::optional<qint64> uid) const
{
    if (!uid || *uid < 0) return {};
    if (const std::optional<UserProfile> user =
            ChatDataService::instance().users().get(QStringLiteral("U") + QString::number(*uid))) {
        const QString name = user->username.trimmed();
        if (!name.isEmpty()) return name;
    }
    for (const OvGroupPreviewMember& member : m_previewMembers) {
        if (member.uid != *uid) continue;
        const QString name = member.username.trimmed();
        if (!name.isEmpty()) return name;
        break;
    }
    return QStringLiteral("U") + QString::number(*uid);
}

QString GroupProfileScreen::previewBody(const ChatMessage& message) const
{
    // Checked before the type, so that the text of a recalled message is not shown.
    if (message.isDeleted) return AppLocalizations::forContext(this).bubbleMessageRecalled();
    if (message.type == MessageType::text) return message.text;
    // Other kinds are named by their content type in brackets, for example "[image/png]".
    return QStringLiteral("[") + message.contentType + QStringLiteral("]");
}

// Sends the join request, asking for a message first when the group reviews its joins. The ways
// out below emit joinFinished, whether the user cancels, is not logged in, is refused or gets in.
QCoro::Task<> GroupProfileScreen::joinGroup()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) {
        showSnack(l10n.groupProfileNotLoggedIn());
        Q_EMIT joinFinished();
        co_return;
    }
    QString message;
    if (m_requireReview.value_or(false)) {
        TextEntryDialog::Params params;
        params.title = l10n.groupProfileJoinRequestTitle();
        params.hint = l10n.groupProfileJoinRequestHint();
        params.cancelLabel = l10n.convCancel();
        params.confirmLabel = l10n.convConfirm();
        params.icon = kitGlyphIcon(KitGlyph::chatBubble, KitRole::onSurfaceVariant);
        params.maxLines = 3;
        params.allowEmpty = true;
        const std::optional<QString> entered = co_await whileAlive(this, TextEntryDialog::ask(this, params));
        // No value means the dialog was cancelled, and nothing is sent. Confirming an empty field
        // is allowed and sends an empty message.
        if (!entered) {
            Q_EMIT joinFinished();
            co_return;
        }
        message = entered->trimmed();
    }
    // Set after the dialog, so the button is disabled and the spinner shown just while the request
    // runs.
    m_joining = true;
    render();
    const std::optional<OvJson> reply =
        co_await whileAlive(this, OvApiClient::instance().groups().joinGroup(*uid, *password, m_numericGid, message));
    // Reads a flag as true, false or unknown; a value of another type is unknown. It dereferences
    // the reply, so it may be called only after the check for a missing reply below.
    const auto flag = [&](const char* key) {
        const auto it = reply->find(key);
        return it != reply->end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
    };
    if (!reply) {
        showSnack(l10n.groupProfileJoinFailed());
    } else if (flag("pending") == true) {
        // Turns the button into a disabled "pending" one at the next render; the membership stays
        // as it was.
        m_requestPending = true;
        showSnack(l10n.groupProfilePending());
    } else if (reply->contains("error") || flag("success") == false) {
        // A refusal is no membership: the page stays as it is.
        qCWarning(lcGroupProfile) << "GroupProfile: joinGroup refused" << dumpJson(*reply);
        showSnack(l10n.groupProfileJoinFailed());
    } else {
        // Reached when the reply is neither pending nor a refusal; an explicit "success" is not
        // required.
        m_isMember = true;
        showSnack(l10n.groupProfileJoined());
        // Not awaited: joinFinished does not mean that the reload has ended, which loadFinished
        // tells.
        load();
    }
    m_joining = false;
    render();
    Q_EMIT joinFinished();
}

// Both texts are taken by value, since they are needed after the coroutine has been suspended.
QCoro::Task<> GroupProfileScreen::copyText(QString text, QString success)
{
    const bool copied = co_await whileAlive(this, copyTextToClipboard(text));
    if (copied)
        showSnack(success);
    else
        showSnack(AppLocalizations::forContext(this).groupProfileCopyFailed(), true);
}

void GroupProfileScreen::showSnack(const QString& message, bool error)
{
    OrvaneSnackbarService::instance().show(message, error ? SnackbarType::error : SnackbarType::info);
}

// Group 7 opens as "/chat/G7"; an id that is not positive has no conversation to open.
void GroupProfileScreen::openConversation()
{
    if (m_numericGid <= 0) return;
    if (AppRouter* router = appRouterOf(this)) router->go(QStringLiteral("/chat/G") + QString::number(m_numericGid));
}

// Hides QWidget::close(): it leaves the route instead of closing a widget. A page with nothing
// beneath it on the stack cannot pop and goes to the chat list.
void GroupProfileScreen::close()
{
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    if (router->canPop())
        router->pop();
    else
        router->go(QStringLiteral("/chat"));
}

QStringList GroupProfileScreen::shownPreviewRows() const
{
    QStringList rows;
    for (QLabel* label : m_previewRowLabels)
        rows << label->property("rowText").toString();
    return rows;
}

// Reads the property because the label's visible text may be cut off with an ellipsis.
QStringList GroupProfileScreen::shownMemberChips() const
{
    QStringList chips;
    for (QLabel* label : m_chipLabels)
        chips << label->property("fullName").toString();
    return chips;
}

// Brings the widgets in line with the fields. Loading and error just switch the page, whereas
// content is rebuilt from scratch, so nothing inside the old page survives and the scroll position
// has to be carried over by hand.
void GroupProfileScreen::render()
{
    switch (state()) {
    case State::loading:
    case State::error:
    case State::empty:
        m_pages->setState(state());
        break;
    case State::content: {
        const int scrolled = m_scroll->verticalScrollBar()->value();
        // These point into the page about to go, and buildLoaded() appends to the lists, so they
        // are emptied first.
        m_previewRowLabels.clear();
        m_chipLabels.clear();
        m_action = nullptr;
        m_older = nullptr;
        m_copy = nullptr;
        // setWidget() would delete the old page at once. render() can be running from a click on a
        // button inside that page, so it is taken out first and deleted later from the event loop.
        QWidget* old = m_scroll->takeWidget();
        if (old) old->deleteLater();
        m_scroll->setWidget(buildLoaded());
        m_pages->setState(State::content);
        m_scroll->verticalScrollBar()->setValue(scrolled);
        break;
    }
    }
    // The band lies outside the scroll area and would otherwise stay over the loading or failed
    // page.
    if (state() != State::content) m_pinnedBand->hide();
    m_close->raise();
}

void GroupProfileScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Over the page, left of the scroll bar.
    const int bar = m_scroll->verticalScrollBar()->isVisible() ? m_scroll->verticalScrollBar()->width() : 0;
    // The band is in no layout and has to be sized by hand: a page of 800 px with a 14 px bar
    // gives 786. The lower limit keeps a very narrow page from giving a negative width.
    m_pinnedBand->setFixedWidth(std::max(0, width() - bar));
    m_pinnedBand->move(0, 0);
}

// Makes an empty card and hands its layout out through body. The frame has no parent until the
// caller adds it to a layout; an empty title leaves out the heading.
QWidget* GroupProfileScreen::card(const QString& title, QVBoxLayout** body)
{
    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("groupProfileCard"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::surfaceContainerLow));
    frame->setPalette(palette);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    if (!title.isEmpty()) {
        auto* heading = plainLabel(title, frame);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    *body = layout;
    return frame;
}

// Builds the whole page from the current fields and sets the pointers render() cleared. The result
// has no parent; the scroll area takes ownership of it in setWidget().
QWidget* GroupProfileScreen::buildLoaded()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* page = new QWidget();
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 24);
    outer->setSpacing(0);
    outer->addWidget(new GroupProfileBanner(page));

    auto* centre = new QWidget(page);
    // The side margins of 16 are part of this width: 680 + 32 = 712 leaves 680 for the content.
    centre->setMaximumWidth(kContentWidth + 32);
    auto* content = new QVBoxLayout(centre);
    content->setContentsMargins(16, 0, 16, 0);
    content->setSpacing(12);
    auto* centreRow = new QHBoxLayout();
    centreRow->addWidget(centre);
    outer->addLayout(centreRow);
    outer->addStretch();

    content->addWidget(new GroupAvatarRing(m_groupAvatarUrl, 72, centre), 0, Qt::AlignHCenter);

    auto* name = plainLabel(m_displayName, centre);
    name->setObjectName(QStringLiteral("groupProfileName"));
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    nameFont.setBold(true);
    name->setFont(nameFont);
    content->addWidget(name);
    auto* owner = plainLabel(QStringLiteral("@") + m_ownerName, centre);
    owner->setObjectName(QStringLiteral("groupProfileOwner"));
    owner->setAlignment(Qt::AlignCenter);
    content->addWidget(owner);

    // The one action: into the conversation, pending, join, or invite only.
    QString label;
    bool enabled = false;
    KitGlyph glyph = KitGlyph::block;
    // The order matters: membership outranks a pending request, and that outranks direct joining.
    // If none applies, the defaults above give a disabled button with the block symbol.
    if (m_isMember) {
        label = l10n.groupProfileSendMessage();
        enabled = true;
        glyph = KitGlyph::chat;
    } else if (m_requestPending) {
        label = l10n.groupProfilePending();
        glyph = KitGlyph::update;
    } else if (m_allowDirectJoin) {
        label = l10n.groupProfileJoinGroup();
        enabled = !m_joining;
        glyph = KitGlyph::groups;
    } else {
        label = l10n.groupProfileInviteOnly();
    }
    auto* action = new KitButton(KitButton::Kind::filled, label, false, centre);
    action->setObjectName(QStringLiteral("groupProfileAction"));
    action->setEnabled(enabled);
    // The icon is left out while joining, because the spinner below is placed at the button's left
    // edge.
    if (!m_joining) action->setLeadingIcon(kitGlyphIcon(glyph, KitRole::onPrimary));
    m_action = action;
    if (m_joining && !m_isMember && !m_requestPending && m_allowDirectJoin) {
        auto* spinner = new InlineLoadingIndicator(18, 0, action);
        spinner->setObjectName(QStringLiteral("groupProfileJoinSpinner"));
        spinner->move(16, 8);
    }
    // Pending and invite-only buttons get no handler, in keeping with their being disabled.
    if (m_isMember)
        connect(action, &QPushButton::clicked, this, &GroupProfileScreen::openConversation);
    else if (!m_requestPending && m_allowDirectJoin)
        connect(action, &QPushButton::clicked, this, [this] { joinGroup(); });
    content->addWidget(action);

    // One pointer serves the cards in turn: each call of card() redirects it, so a card has to be
    // filled before the next one is made.
    QVBoxLayout* body = nullptr;
    if (!m_introduction.isEmpty()) {
        content->addWidget(card(l10n.groupProfileIntroduction(), &body));
        // Read at each rebuild and on by default, so a changed setting shows at the next render.
        // Both variants carry the same object name, by which either can be found.
        if (SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true)) {
            auto* intro = new MarkdownRenderer(m_introduction, true, false, {});
            intro->setObjectName(QStringLiteral("groupProfileIntroduction"));
            body->addWidget(intro);
        } else {
            // Made without a parent; adding it to the card's layout gives it one.
            auto* intro = plainLabel(m_introduction, nullptr);
            intro->setObjectName(QStringLiteral("groupProfileIntroduction"));
            intro->setTextInteractionFlags(Qt::TextSelectableByMouse);
            body->addWidget(intro);
        }
    }
    if (!m_enterHint.isEmpty()) {
        QWidget* hintCard = card(QString(), &body);
        auto* row = new QHBoxLayout();
        auto* icon = new QLabel(hintCard);
        icon->setPixmap(kitGlyphIcon(KitGlyph::info, KitRole::primary).pixmap(20, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        auto* small = plainLabel(l10n.groupProfileJoinHint(), hintCard);
        QFont smallFont = small->font();
        smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
        small->setFont(smallFont);
        texts->addWidget(small);
        auto* hint = plainLabel(m_enterHint, hintCard);
        hint->setObjectName(QStringLiteral("groupProfileEnterHint"));
        texts->addWidget(hint);
        row->addLayout(texts, 1);
        body->addLayout(row);
        content->addWidget(hintCard);
    }

    // The details.
    QWidget* details = card(QString(), &body);
    auto* idRow = new QHBoxLayout();
    idRow->addWidget(plainLabel(l10n.groupProfileGroupId(), details), 1);
    auto* idValue = plainLabel(m_gid, details, false);
    idValue->setObjectName(QStringLiteral("groupProfileGid"));
    idRow->addWidget(idValue);
    m_copy = new QToolButton(details);
    m_copy->setObjectName(QStringLiteral("groupProfileCopyGid"));
    m_copy->setIcon(kitGlyphIcon(KitGlyph::contentCopy, KitRole::onSurfaceVariant));
    m_copy->setAutoRaise(true);
    m_copy->setToolTip(l10n.groupProfileGroupId());
    connect(m_copy, &QToolButton::clicked, this,
            [this] { copyText(m_gid, AppLocalizations::forContext(this).groupProfileGroupIdCopied()); });
    idRow->addWidget(m_copy);
    body->addLayout(idRow);
    // An unknown count drops the row, while a known count of 0 is shown.
    if (m_memberCount) {
        auto* countRow = new QHBoxLayout();
        countRow->addWidget(plainLabel(l10n.groupProfileMembers(), details), 1);
        auto* count = plainLabel(QString::number(*m_memberCount), details, false);
        count->setObjectName(QStringLiteral("groupProfileMemberCount"));
        countRow->addWidget(count);
        body->addLayout(countRow);
    }
    // Tests whether the answer is known, not whether it is yes; the value itself picks the text
    // below.
    if (m_requireReview) {
        auto* review =
            plainLabel(*m_requireReview ? l10n.groupProfileReviewRequired() : l10n.groupProfileNoReview(), details);
        review->setObjectName(QStringLiteral("groupProfileReview"));
        body->addWidget(review);
    }
    content->addWidget(details);

    if (!m_isMember && !m_previewMembers.isEmpty()) {
        QWidget* membersCard = card(l10n.groupProfileMembers(), &body);
        body->addLayout(groupProfileMemberGrid(m_previewMembers, m_baseUrl, this, membersCard, m_chipLabels));
        content->addWidget(membersCard);
    }

    // A joined member no longer sees this card, even if preview messages are still stored.
    if (!m_isMember && m_publicMessages) {
        QWidget* previewCard = card(l10n.groupProfileMessagePreview(), &body);
        previewCard->setObjectName(QStringLiteral("groupProfilePreviewCard"));
        auto* note = plainLabel(l10n.groupProfilePreviewNote(), previewCard);
        QPalette muted = note->palette();
        muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        note->setPalette(muted);
        body->addWidget(note);
        // Unset means the first page has not arrived yet, which differs from an empty list, where
        // there is nothing to show.
        if (!m_previewMessages) {
            body->addWidget(new InlineLoadingIndicator(24, 8, previewCard));
        } else if (m_previewMessages->isEmpty()) {
            auto* none = plainLabel(l10n.groupProfileNoPreview(), previewCard);
            none->setObjectName(QStringLiteral("groupProfileNoPreview"));
            body->addWidget(none);
        } else {
            if (m_hasOlderPreview) {
                m_older = new KitButton(KitButton::Kind::text, l10n.groupProfileLoadEarlier(), false, previewCard);
                m_older->setObjectName(QStringLiteral("groupProfileLoadEarlier"));
                // Matches the check in loadOlderPreviewMessages(), which ignores a second request
                // while one is running.
                m_older->setEnabled(!m_previewLoading);
                connect(m_older, &QPushButton::clicked, this, [this] { loadOlderPreviewMessages(); });
                body->addWidget(m_older, 0, Qt::AlignHCenter);
            }
            for (qsizetype i = m_previewMessages->size() - 1; i >= 0; --i) {
                const ChatMessage& message = m_previewMessages->at(i);
                auto* row = new QWidget(previewCard);
                auto* rowColumn = new QVBoxLayout(row);
                rowColumn->setContentsMargins(0, 4, 0, 4);
                rowColumn->setSpacing(2);
                const QString sender = previewSenderName(message.senderUid);
                if (!sender.isEmpty()) {
                    auto* senderLabel = plainLabel(sender, row, false);
                    QFont bold = senderLabel->font();
                    bold.setBold(true);
                    senderLabel->setFont(bold);
                    rowColumn->addWidget(senderLabel);
                }
                const QString text = previewBody(message);
                auto* bodyLabel = plainLabel(text, row);
                bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
                // Sender and body are separate labels, so the joined text is kept here for
                // shownPreviewRows(): "U42", a line break and the message, or the message alone
                // without a sender.
                bodyLabel->setProperty("rowText", sender.isEmpty() ? text : sender + u'\n' + text);
                rowColumn->addWidget(bodyLabel);
                m_previewRowLabels << bodyLabel;
                body->addWidget(row);
            }
        }
        content->addWidget(previewCard);
    }
    return page;
}
