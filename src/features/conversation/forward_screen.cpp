/*
 * Lets the user pick a contact or group and forwards one message to it. The target list is rebuilt
 * from the chat data on each query change, and a tap starts a coroutine that asks for
 * confirmation, sends the message, then asks whether to stay or go to the room. While the send
 * runs, m_isForwarding swaps the list for a spinner and blocks further taps. A successful send
 * also adds a local copy to the target conversation. The screen closes only once the last question
 * has been answered.
 */
#include "features/conversation/forward_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/conversation_navigation.h"
#include "models/lenient_readers.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcForwardScreen, "ForwardScreen")

namespace {

constexpr int kForwardAvatar = 48;

// A reply object that carries a refusal ("error", or "success": false) is no acceptance.
bool isRefusedForward(const OvJson& reply)
{
    // An "error" that is present but null does not count as a refusal.
    if (reply.contains("error") && !reply.at("error").is_null()) return true;
    const auto success = reply.find("success");
    // Only a boolean false refuses; a missing "success" or one of another type does not.
    return success != reply.end() && success->is_boolean() && !success->get<bool>();
}

// The reply's "mid": none when absent; a reply whose "mid" is no whole number is unusable.
std::optional<qint64> forwardedMidOf(const OvJson& reply)
{
    const auto mid = reply.find("mid");
    if (mid == reply.end() || mid->is_null()) return std::nullopt;
    if (mid->is_number_integer()) return mid->get<qint64>();
    if (mid->is_number_float()) {
        const double value = mid->get<double>();
        // Accepts a float only if it equals its truncated value: 12.0 gives 12, while 12.5
        // truncates to 12, differs from it and falls through to the throw.
        const std::optional<qint64> whole = LenientReaders::truncatedToInt(value);
        if (whole && static_cast<double>(*whole) == value) return whole;
    }
    throw std::runtime_error("the reply's mid is not a number");
}

} // namespace

// The message is copied into the screen, so forwarding does not depend on the page it came from.
ForwardScreen::ForwardScreen(ChatMessage message, QWidget* parent) : QWidget(parent), m_message(std::move(message))
{
    setObjectName(QStringLiteral("forwardScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(l10n.forwardTitle(), PageTitleBar::Back::own, l10n.forwardCancel(), this);
    bar->setObjectName(QStringLiteral("forwardAppBar"));
    bar->titleLabel()->setObjectName(QStringLiteral("forwardTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("forwardBack"));
    connect(bar, &PageTitleBar::backClicked, this, &ForwardScreen::closeScreen);
    column->addWidget(bar);

    m_controller = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.forwardSearchHint();
    params.autofocus = true;
    // Typing, submitting and clearing all lead to setQuery, so the list follows each edit without
    // waiting for Enter.
    params.onChanged = [this](const QString& text) { setQuery(text); };
    params.onSubmitted = [this](const QString& text) { setQuery(text); };
    params.onClear = [this] { setQuery(QString()); };
    m_search = new OVSearchField(m_controller, params, this);
    m_search->setObjectName(QStringLiteral("forwardSearch"));
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 8, 16, 8);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    m_body = new QStackedWidget(this);
    m_list = new QListWidget(m_body);
    m_list->setObjectName(QStringLiteral("forwardTargets"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget::item { border-bottom: 1px solid %1; }")
            .arg(KitStyle::withAlpha(KitStyle::color(this, KitRole::outlineVariant), 0.5).name(QColor::HexArgb)));
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row number is the index into m_shown, which holds because rebuild() fills both in
        // the same order. The target is looked up here and passed by value.
        const int row = m_list->row(item);
        if (row >= 0 && row < m_shown.size()) onTargetTap(m_shown.at(row));
    });
    auto* loading = new QWidget(m_body);
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* spinner = new InlineLoadingIndicator(36, 0, loading);
    spinner->setObjectName(QStringLiteral("forwardLoading"));
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_loading = loading;
    m_body->addWidget(m_list);
    m_body->addWidget(m_loading);
    column->addWidget(m_body, 1);
    rebuild();
}

ForwardScreen::~ForwardScreen() = default;

bool ForwardScreen::closeScreen()
{
    // The page the window's router shows, else the kit's nearest route.
    if (AppRouter* router = appRouterOf(this); router && router->canPop()) return router->pop();
    return KitNavigation::pop(this);
}

QList<ForwardScreen::Target> ForwardScreen::allTargets()
{
    ChatDataService& data = ChatDataService::instance();
    QList<Target> targets;
    QSet<QString> seen;
    // Contacts go first, so when a room id appears both here and among the rooms, the contact's
    // name and avatar are used and the entry is not marked as a group.
    for (const Contact& contact : data.list().contacts()) {
        if (seen.contains(contact.roomId)) continue;
        seen.insert(contact.roomId);
        targets << Target{contact.roomId, contact.name, contact.avatar, false};
    }
    for (const ChatRoom& room : data.list().rooms()) {
        // Of the rooms only those whose id starts with "G" are offered, and they are marked as
        // groups.
        if (!room.id.startsWith(u'G') || seen.contains(room.id)) continue;
        seen.insert(room.id);
        targets << Target{room.id, room.name, room.avatar, true};
    }
    return targets;
}

QList<ForwardScreen::Target> ForwardScreen::filterTargets(const QList<Target>& targets, const QString& query)
{
    // The query matches anywhere in the name or the id, ignoring case and outer spaces: " g12 "
    // finds a room with the id "G123". A blank query keeps the whole list.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return targets;
    QList<Target> matching;
    for (const Target& target : targets) {
        if (target.name.toLower().contains(q) || target.id.toLower().contains(q)) matching << target;
    }
    return matching;
}

void ForwardScreen::setQuery(const QString& query)
{
    m_query = query;
    // If a send is running this only keeps the spinner up; the stored query takes effect at the
    // rebuild that follows the send.
    rebuild();
}

QString ForwardScreen::bodyPage() const
{
    if (m_body->currentWidget() == m_loading) return QStringLiteral("loading");
    if (m_body->currentWidget() == m_list) return QStringLiteral("list");
    return QStringLiteral("empty");
}

void ForwardScreen::rebuild()
{
    // Returns before touching m_shown or the list, so both stay as they were until the send ends.
    if (m_isForwarding) {
        m_body->setCurrentWidget(m_loading);
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_shown = filteredTargets();
    // The list and its row widgets are made anew each time, so nothing may keep a pointer to a row
    // across a rebuild.
    m_list->clear();
    const QColor muted = KitStyle::color(this, KitRole::onSurfaceVariant);
    for (const Target& target : std::as_const(m_shown)) {
        auto* item = new QListWidgetItem(m_list);
        // 64 is the 48-pixel avatar plus the row's margins of 8 above and below. The view does not
        // measure the row widget, so the height has to be given here.
        item->setSizeHint(QSize(0, 64));
        item->setData(Qt::AccessibleTextRole, target.name);
        auto* row = new QWidget(m_list);
        // Lets clicks pass through the row widget to the list, which otherwise would not emit
        // itemClicked.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(16, 8, 16, 8);
        rowLayout->setSpacing(16);
        auto* avatar = new QLabel(row);
        avatar->setFixedSize(kForwardAvatar, kForwardAvatar);
        avatar->setPixmap(kitGlyphBadge(this, target.isGroup ? KitGlyph::group : KitGlyph::person, kForwardAvatar, 24));
        auto* name = new QLabel(target.name, row);
        name->setObjectName(QStringLiteral("forwardTargetName"));
        name->setTextFormat(Qt::PlainText);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        auto* kind = new QLabel(row);
        // Drawn at device resolution to stay sharp: at a pixel ratio of 1.5 the 20-unit icon is
        // made 30 pixels wide.
        kind->setPixmap(Symbols::pixmap(kitGlyphSymbol(target.isGroup ? KitGlyph::group : KitGlyph::person),
                                        qRound(20 * devicePixelRatioF()), muted, devicePixelRatioF()));
        rowLayout->addWidget(avatar);
        rowLayout->addWidget(name, 1);
        rowLayout->addWidget(kind);
        m_list->setItemWidget(item, row);
    }
    if (!m_shown.isEmpty()) {
        m_body->setCurrentWidget(m_list);
        return;
    }
    const bool searching = !m_query.trimmed().isEmpty();
    const QString kind = searching ? QStringLiteral("noResults") : QStringLiteral("noTargets");
    // The object name records which empty page is showing. While the kind stays the same the page
    // is reused, so typing on in a search without matches does not recreate it.
    if (!m_empty || m_empty->objectName() != QStringLiteral("forwardEmpty_") + kind) {
        EmptyState::Params params;
        params.icon = kitGlyphIcon(searching ? KitGlyph::search : KitGlyph::groups, KitRole::onSurfaceVariant);
        params.title = searching ? l10n.forwardNoResults() : l10n.forwardSearchHint();
        auto* empty = new EmptyState(params, m_body);
        empty->setObjectName(QStringLiteral("forwardEmpty_") + kind);
        m_body->addWidget(empty);
        // The old page leaves the stack at once but is deleted later, from the event loop.
        if (m_empty) {
            m_body->removeWidget(m_empty);
            m_empty->deleteLater();
        }
        m_empty = empty;
    }
    m_body->setCurrentWidget(m_empty);
}

// --- forwarding ---------------------------------------------------------------------

QCoro::Task<> ForwardScreen::onTargetTap(Target target)
{
    if (m_isForwarding) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> confirm;
    confirm.actions = {OrvaneDialogAction<bool>{l10n.forwardCancel(), false},
                       OrvaneDialogAction<bool>{l10n.forwardConfirm(), true, true}};
    const QString question = l10n.forwardConfirmText(target.name);
    const QString title = l10n.forwardConfirmTitle();
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, question, title, confirm));
    // A second row tapped while the first question was open waits its turn.
    if (!answer || !*answer || m_isForwarding) co_return;

    // False covers missing credentials, a message without an id and a refused send; in those cases
    // the screen stays open for another try.
    const bool ok = co_await whileAlive(this, performForward(target));
    if (!ok) co_return;

    OrvaneDialogOptions<bool> where;
    where.actions = {OrvaneDialogAction<bool>{l10n.forwardStay(), false},
                     OrvaneDialogAction<bool>{l10n.forwardGo(), true, true}};
    const QString whereTitle = l10n.forwardWhereTitle();
    const std::optional<bool> go =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, QString(), whereTitle, where));
    // Dismissing this question leaves the screen open, while both buttons close it and differ only
    // in whether the room is opened.
    if (!go) co_return;
    const QString roomId = target.id;
    // Closes first, so that the chat opens over the page beneath and not over this screen. What
    // follows uses only locals, no members.
    closeScreen();
    if (*go) ConversationNavigation::push(QStringLiteral("/chat/") + roomId);
}

QCoro::Task<bool> ForwardScreen::performForward(Target target)
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Forwarding needs the signed-in uid and password and the message's server-side id; if one is
    // missing it ends before the spinner shows.
    if (!uid || !password || !m_message.mid) co_return false;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const ChatMessage original = m_message;
    const qint64 forwardedMid = *original.mid;
    m_isForwarding = true;
    // Called right after the flag is set, to bring up the spinner before the request starts.
    rebuild();

    bool ok = false;
    // The same client id goes out with the request and into the local copy, as both its id and its
    // clientMid, so the two can be matched.
    const QString clientMid = ConversationKeys::makeClientMid();
    OvSendMessageOptions options;
    options.contentType = original.type == MessageType::file ? QStringLiteral("file") : QStringLiteral("plain");
    options.clientMid = clientMid;
    if (original.media) options.fileHash = original.media->fileHash;
    options.forwarded = forwardedMid;
    const QString recipient = target.id;
    const QString content = original.text;
    const OvSendMessageResult result = co_await whileAlive(
        this, OvApiClient::instance().messages().sendMessage(*uid, *password, recipient, content, options));
    // A missing reply and a reply that carries a refusal both show the failure message, but only
    // the refusal is logged, as there is an error code to go with it.
    if (!result.reply || isRefusedForward(*result.reply)) {
        if (result.reply)
            qCWarning(lcForwardScreen).noquote() << "forward refused:" << result.errorCode.value_or(QString());
        OrvaneSnackbarService::instance().show(l10n.forwardFailed(), SnackbarType::error);
    } else {
        ChatMessage copy;
        copy.id = clientMid;
        copy.clientMid = clientMid;
        // Stays unset when the reply carries no "mid"; the copy is still added and is then known
        // by its client id.
        copy.mid = forwardedMidOf(*result.reply);
        copy.senderUid = *uid;
        copy.isMe = true;
        copy.status = MessageStatus::sent;
        copy.timestamp = QDateTime::currentDateTimeUtc();
        copy.text = original.text;
        copy.type = original.type;
        copy.media = original.media;
        copy.contentType = QStringLiteral("plain");
        copy.forwardedMid = forwardedMid;
        // The preview describes the original message, while the fields set above describe the new
        // one: the copy's sender is the signed-in user, the preview's sender is whoever wrote the
        // original.
        QuotedMessagePreview preview;
        preview.mid = forwardedMid;
        preview.senderUid = original.senderUid;
        // For an own message the name comes from the signed-in profile, and stays unset if there
        // is none.
        if (original.isMe) {
            if (const std::optional<UserProfile>& profile = auth.profile()) preview.senderName = profile->username;
        } else {
            preview.senderName = original.senderName;
        }
        preview.content = original.text;
        preview.contentType = original.type == MessageType::file ? QStringLiteral("file") : QStringLiteral("plain");
        if (original.media) {
            preview.fileHash = options.fileHash;
            preview.fileName = original.media->fileName;
        }
        copy.forwardPreview = preview;
        // Puts the message into the target conversation straight away, before the user is asked
        // whether to go there.
        ChatDataService::instance().live().addSentMessage(recipient, copy);
        OrvaneSnackbarService::instance().show(l10n.forwardDone(), SnackbarType::info);
        ok = true;
    }
    // Cleared before rebuild(), which would otherwise show the spinner again. The rebuild brings
    // the list back with the current query.
    m_isForwarding = false;
    rebuild();
    co_return ok;
}
