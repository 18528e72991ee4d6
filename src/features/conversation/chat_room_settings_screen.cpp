/*
 * Shows the settings page of one conversation and answers with the message picked in its search,
 * or with nothing. The constructor builds the widgets; render() fills in what can change from the
 * fields that the preferences, the group introduction and the user's actions write. Pin and notify
 * level show at once and go back when the update is not accepted, while alias and description
 * change only after it is. open() waits on a completer it shares with the page, which closeWith()
 * or the destructor completes. The actions check m_closed after a wait, because a closed page
 * exists until its queued deletion runs.
 */
#include "features/conversation/chat_room_settings_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/conversation/chat_search_messages_screen.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/global_chat_search_screen.h"
#include "features/people/group_management_screen.h"
#include "shell/route_page_completer.h"
#include "storage/chat_export_service.h"
#include "storage/local_message_store.h"
#include "ui/app_sheet.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/setting_nav_tile.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcRoomSettings, "ChatRoomSettingsScreen")

namespace {

// Reads the number behind a one-letter prefix. With prefix G, "G42" gives 42, while "U42", a lone
// "G", "G4x" and a number too large for qint64 give nothing.
std::optional<qint64> roomNumberAfter(const QString& roomId, QChar prefix)
{
    if (roomId.size() < 2 || roomId.at(0) != prefix) return std::nullopt;
    const QString rest = roomId.mid(1);
    for (const QChar c : rest) {
        // isDigit() also accepts digits of other scripts, so the second test keeps to ASCII. The
        // loop turns away a sign as well, which toLongLong() would take: "G-5" is no room number.
        if (!c.isDigit() || c.unicode() > 0x7f) return std::nullopt;
    }
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

QLabel* mutedLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Left to itself, QLabel guesses whether a text is markup. Descriptions and group
    // introductions are shown through this label and must appear as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    QFont small = label->font();
    // Scaled from the label's own font, so it follows the application's size: 10 points become 9.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    return label;
}

QToolButton* headerButton(const Symbols::Symbol& symbol, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Symbols::icon(symbol, KitRole::onSurfaceVariant));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    // The button shows only an icon, so the tip is also what a screen reader can say.
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Taps on a plain widget run an action.
class TapFilter : public QObject
{
public:
    // The filter becomes a child of the widget it watches and is deleted with it, which is why
    // callers need not keep the pointer.
    TapFilter(QWidget* target, std::function<void()> onTap) : QObject(target), m_onTap(std::move(onTap))
    {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only the release of the left button counts as a tap and is consumed. All other events,
        // the press included, go on to the widget.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_onTap();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onTap;
};

// The edit sheet's save: the sheet closes once the server took the change
// and stays open with its texts otherwise.
QCoro::Task<> saveFromEditSheet(QPointer<ChatRoomSettingsScreen> screen, QPointer<SheetScaffold> sheet, QString alias,
                                QString description)
{
    // A QCoro task starts running at once, so screen is still the one the click handler has just
    // checked. The sheet is tested after the wait instead, as it may have been closed meanwhile.
    const bool saved = co_await screen->saveChatInfo(std::move(alias), std::move(description));
    if (saved && sheet) AppSheet::closeWith(sheet, QVariant(true));
}

} // namespace

ChatRoomSettingsScreen::ChatRoomSettingsScreen(ChatRoom room, QWidget* parent)
    : QWidget(parent), m_room(std::move(room)), m_completer(std::make_shared<RoutePageCompleter>()),
      m_chosen(std::make_shared<std::optional<ChatMessage>>())
{
    setObjectName(QStringLiteral("chatRoomSettingsScreen"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, KitStyle::color(this, KitRole::surface));
    setPalette(page);

    const ChatRoomPreference preference = ChatDataService::instance().preferences().getRoomPreference(m_room.id);
    // Either source is enough to show the room as pinned.
    m_isPinned = preference.isPinned || m_room.isPinned;
    m_notifyLevel = preference.notifyLevel;
    // An alias of nothing but spaces counts as none, and the room's own name becomes the title.
    m_chatName = preference.alias.trimmed().isEmpty() ? m_room.name : preference.alias;
    m_chatDescription = preference.description;

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(m_chatName, PageTitleBar::Back::own, l10n.convClose(), this);
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("roomSettingsTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_close = bar->backButton();
    m_close->setObjectName(QStringLiteral("roomSettingsClose"));
    m_close->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurfaceVariant));
    connect(bar, &PageTitleBar::backClicked, this, [this] { closeWith(std::nullopt); });
    // Only a room id with a peer's uid gets this button. In other rooms m_profile stays null, so
    // code using it must check, as render() does.
    if (targetUidOf(m_room.id)) {
        m_profile = headerButton({"account_circle"}, m_chatName, QStringLiteral("roomSettingsProfile"), bar);
        connect(m_profile, &QToolButton::clicked, this, &ChatRoomSettingsScreen::openProfile);
        bar->addTrailing(m_profile);
    }
    m_edit = headerButton({"edit"}, l10n.roomSetEditChat(), QStringLiteral("roomSettingsEdit"), bar);
    connect(m_edit, &QToolButton::clicked, this, &ChatRoomSettingsScreen::showEditSheet);
    bar->addTrailing(m_edit);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("roomSettingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width of the content the same whether or not the page
    // overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 8, 0, 16);
    list->setSpacing(0);

    m_description = mutedLine(QString(), content);
    m_description->setObjectName(QStringLiteral("roomSettingsDescription"));
    m_description->setContentsMargins(16, 8, 16, 16);
    new TapFilter(m_description, [this] { showEditSheet(); });
    list->addWidget(m_description);

    auto* pinRow = new QWidget(content);
    pinRow->setObjectName(QStringLiteral("roomSettingsPinRow"));
    auto* pinLayout = new QHBoxLayout(pinRow);
    pinLayout->setContentsMargins(16, 10, 16, 10);
    pinLayout->setSpacing(16);
    auto* pinIcon = new QLabel(pinRow);
    pinIcon->setPixmap(kitGlyphIcon(KitGlyph::pushPin, KitRole::onSurfaceVariant).pixmap(24, 24));
    pinLayout->addWidget(pinIcon);
    auto* pinTexts = new QVBoxLayout();
    pinTexts->setSpacing(2);
    pinTexts->addWidget(new QLabel(l10n.roomSetPinChat(), pinRow));
    pinTexts->addWidget(mutedLine(l10n.roomSetPinChatHint(), pinRow));
    pinLayout->addLayout(pinTexts, 1);
    m_pinSwitch = new KitSwitch(pinRow);
    m_pinSwitch->setObjectName(QStringLiteral("roomSettingsPinSwitch"));
    m_pinSwitch->setAccessibleName(l10n.roomSetPinChat());
    m_pinSwitch->setChecked(m_isPinned);
    // Bound to clicked, not toggled: render() moves the switch with setChecked(), which in Qt's
    // buttons emits toggled but not clicked. Putting back a refused pin therefore sends no new
    // update.
    connect(m_pinSwitch, &KitSwitch::clicked, this, [this](bool checked) { setPinned(checked); });
    pinLayout->addWidget(m_pinSwitch);
    list->addWidget(pinRow);

    // Rooms that are not groups have no such tile, and m_groupTile stays null for them.
    if (groupIdOf(m_room.id)) {
        m_groupTile = new SettingNavTile(
            kitGlyphIcon(KitGlyph::groups), l10n.roomSetGroupManagement(), QString(), [this] { openGroupManagement(); },
            true, content);
        m_groupTile->setObjectName(QStringLiteral("roomSettingsGroup"));
        list->addWidget(m_groupTile);
    }
    m_levelTile = new SettingNavTile(
        Symbols::icon({"notifications"}, KitRole::onSurfaceVariant), l10n.roomSetNotifyLevel(),
        levelName(m_notifyLevel, l10n), [this] { showNotifyLevelSheet(); }, true, content);
    m_levelTile->setObjectName(QStringLiteral("roomSettingsLevel"));
    list->addWidget(m_levelTile);
    m_searchTile = new SettingNavTile(
        kitGlyphIcon(KitGlyph::search), l10n.roomSetSearchMessages(), l10n.roomSetSearchMessagesHint(),
        [this] { openInRoomSearch(); }, true, content);
    m_searchTile->setObjectName(QStringLiteral("roomSettingsSearch"));
    list->addWidget(m_searchTile);
    m_searchAllTile = new SettingNavTile(
        kitGlyphIcon(KitGlyph::chat), l10n.roomSetSearchAll(), QString(), [this] { openGlobalSearch(); }, true,
        content);
    m_searchAllTile->setObjectName(QStringLiteral("roomSettingsSearchAll"));
    list->addWidget(m_searchAllTile);
    m_exportTile = new SettingNavTile(
        Symbols::icon({"download"}, KitRole::onSurfaceVariant), l10n.roomSetExport(), QString(),
        [this] { exportChat(); }, true, content);
    m_exportTile->setObjectName(QStringLiteral("roomSettingsExport"));
    list->addWidget(m_exportTile);
    list->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    // Has to come after the title, description, switch and level tile are built, since render()
    // uses these four without a null check.
    render();
    // The page appears without waiting for the introduction. Dropping the returned task does not
    // stop the coroutine, which renders again when a text arrives.
    if (const std::optional<qint64> gid = groupIdOf(m_room.id)) loadGroupIntroduction(*gid);
}

ChatRoomSettingsScreen::~ChatRoomSettingsScreen()
{
    // Covers a page destroyed without closeWith(), for example together with its parent. Otherwise
    // open() would wait for ever; m_chosen is still empty then, so it answers with nothing.
    m_completer->complete(QVariant());
}

QCoro::Task<std::optional<ChatMessage>> ChatRoomSettingsScreen::open(QWidget* context, ChatRoom room)
{
    // Laid over the conversation's own page, so that a page the settings push
    // through the router (the peer's profile) comes on top of both.
    if (!context) co_return std::nullopt;
    auto* screen = new ChatRoomSettingsScreen(std::move(room), context);
    QPointer<ChatRoomSettingsScreen> guarded(screen);
    // The page is held through a QPointer because this callback belongs to the overlay and must do
    // nothing once the page is gone.
    screen->m_overlay = PlainPageOverlay::install(screen, context, [guarded] {
        if (guarded) guarded->closeWith(std::nullopt);
    });
    // Copied into the coroutine's frame, because the page may be deleted before the wait ends.
    // After the co_await only these two are used, never screen.
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    const std::shared_ptr<std::optional<ChatMessage>> chosen = screen->m_chosen;
    // Waiting for a signal that has already been sent could last for ever, so a finished completer
    // is not waited for.
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
    co_return *chosen;
}

// The prefix decides the kind of room: "G7" is group 7 and "U7" the conversation with uid 7, so at
// most one of this and targetUidOf() gives a value.
std::optional<qint64> ChatRoomSettingsScreen::groupIdOf(const QString& roomId)
{
    return roomNumberAfter(roomId, u'G');
}

std::optional<qint64> ChatRoomSettingsScreen::targetUidOf(const QString& roomId)
{
    return roomNumberAfter(roomId, u'U');
}

// Level 0 and any value not known here read as all messages, so a stored level never lacks a name.
// The numbers match the rows of the sheet in pickNotifyLevel().
QString ChatRoomSettingsScreen::levelName(int level, const AppLocalizations& l10n)
{
    switch (level) {
    case 1:
        return l10n.roomSetLevelMentions();
    case 2:
        return l10n.roomSetLevelMute();
    default:
        return l10n.roomSetLevelAll();
    }
}

// Copies the fields to the widgets and reads nothing back, so it can be called as often as needed.
// Whoever changes one of the shown fields calls it afterwards.
void ChatRoomSettingsScreen::render()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_title->setText(m_chatName);
    if (m_profile) m_profile->setToolTip(m_chatName);
    // The description set for this room wins over the group's introduction. The placeholder, in
    // the muted colour, appears only when both are empty.
    const QString shown = m_chatDescription.isEmpty() ? m_groupIntroduction : m_chatDescription;
    const bool empty = shown.isEmpty();
    m_description->setText(empty ? l10n.roomSetNoDescription() : shown);
    QPalette palette = m_description->palette();
    palette.setColor(QPalette::WindowText,
                     KitStyle::color(this, empty ? KitRole::onSurfaceVariant : KitRole::onSurface));
    m_description->setPalette(palette);
    m_pinSwitch->setChecked(m_isPinned);
    if (m_levelTile->subtitleLabel()) m_levelTile->subtitleLabel()->setText(levelName(m_notifyLevel, l10n));
}

void ChatRoomSettingsScreen::closeWith(std::optional<ChatMessage> message)
{
    // The close button, the overlay and a search hit all end up here; the first one decides the
    // answer and later calls change nothing.
    if (m_closed) return;
    m_closed = true;
    if (m_overlay) m_overlay->release();
    *m_chosen = std::move(message);
    hide();
    deleteLater();
    // Comes last because open() may resume inside this call and read m_chosen, which must be set
    // by then. The deletion above is only queued, so the page still exists here.
    m_completer->complete(QVariant());
}

QCoro::Task<> ChatRoomSettingsScreen::loadGroupIntroduction(qint64 gid)
{
    const ApiResult<QList<OvJson>> found = co_await whileAlive(this, OvApiClient::instance().groups().infoGroup(gid));
    // After a failed request the page keeps what it shows; a missing introduction is not reported
    // to the user.
    if (m_closed || !found.ok()) co_return;
    const QList<OvJson>& info = *found;
    // The group is expected as the first entry of a list, an object with a text under
    // "introduction". Any other shape ends here or at the next check and changes nothing.
    if (info.isEmpty() || !info.first().is_object()) co_return;
    const auto introduction = info.first().find("introduction");
    if (introduction == info.first().end() || !introduction->is_string()) co_return;
    m_groupIntroduction = fromStd(introduction->get<std::string>()).trimmed();
    render();
}

QCoro::Task<> ChatRoomSettingsScreen::setPinned(bool pinned)
{
    // Kept for a refusal: tapping an unpinned room shows it pinned at once, and if the update is
    // not accepted, old is false again and render() moves the switch back.
    const bool old = m_isPinned;
    m_isPinned = pinned;
    render();
    OvChatPreferenceUpdate update;
    // Only the field being changed is set, here and in setNotifyLevel(), so the update says
    // nothing about the alias, description or level.
    update.isPinned = pinned;
    const bool accepted =
        co_await whileAlive(this, ChatDataService::instance().preferences().updateRoomPreference(m_room.id, update));
    if (m_closed) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (accepted) {
        OrvaneSnackbarService::instance().show(pinned ? l10n.roomSetPinned() : l10n.roomSetUnpinned());
    } else {
        m_isPinned = old;
        render();
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailed());
    }
    // Emitted after success and refusal alike, but not when the page was closed during the wait.
    Q_EMIT actionSettled();
}

// Works like setPinned(), with the old level restored on refusal. Success brings no message, since
// the tile's subtitle already shows the new level.
QCoro::Task<> ChatRoomSettingsScreen::setNotifyLevel(int level)
{
    const int old = m_notifyLevel;
    m_notifyLevel = level;
    render();
    OvChatPreferenceUpdate update;
    update.notifyLevel = level;
    const bool accepted =
        co_await whileAlive(this, ChatDataService::instance().preferences().updateRoomPreference(m_room.id, update));
    if (m_closed) co_return;
    if (!accepted) {
        m_notifyLevel = old;
        render();
        OrvaneSnackbarService::instance().showError(AppLocalizations::forContext(this).convOperationFailed());
    }
    Q_EMIT actionSettled();
}

void ChatRoomSettingsScreen::showNotifyLevelSheet()
{
    // The task is dropped, but the coroutine goes on by itself until the sheet is answered.
    pickNotifyLevel();
}

QCoro::Task<> ChatRoomSettingsScreen::pickNotifyLevel()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Copied for the builder, so the marked row is the level at the time of opening.
    const int current = m_notifyLevel;
    const AppSheet::Builder builder = [&l10n, current]() {
        auto* sheet = new SheetScaffold(l10n.roomSetNotifyLevel(), 0.8);
        sheet->setObjectName(QStringLiteral("notifyLevelSheet"));
        auto* body = new QWidget(sheet);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 12);
        // A row's position is the level it stores: 0 all, 1 mentions, 2 mute, as in levelName().
        // Changing the order here would change what a tap saves.
        const QList<std::pair<QString, QString>> levels = {
            {l10n.roomSetLevelAll(), l10n.roomSetLevelAllHint()},
            {l10n.roomSetLevelMentions(), l10n.roomSetLevelMentionsHint()},
            {l10n.roomSetLevelMute(), l10n.roomSetLevelMuteHint()}};
        for (int level = 0; level < levels.size(); ++level) {
            const QIcon icon = level == current ? kitGlyphIcon(KitGlyph::checkCircle, KitRole::primary)
                                                : kitGlyphIcon(KitGlyph::radioUnchecked, KitRole::onSurfaceVariant);
            auto* tile = new SettingNavTile(
                icon, levels.at(level).first, levels.at(level).second,
                [sheet, level] { AppSheet::closeWith(sheet, QVariant(level)); }, true, body);
            tile->setObjectName(QStringLiteral("notifyLevel%1").arg(level));
            tile->chevron()->hide();
            tile->setProperty("selected", level == current);
            column->addWidget(tile);
        }
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<int> chosen = co_await whileAlive(this, showAppSheet<int>(this, builder));
    // No value means that the sheet was closed without a choice. Picking the level already set
    // does send an update again.
    if (m_closed || !chosen) co_return;
    co_await whileAlive(this, setNotifyLevel(*chosen));
}

QCoro::Task<bool> ChatRoomSettingsScreen::saveChatInfo(QString alias, QString description)
{
    // Both texts are trimmed before they are sent and shown. A cleared field travels as an empty
    // text, which is how an alias or description is removed.
    const QString trimmedAlias = alias.trimmed();
    const QString trimmedDescription = description.trimmed();
    OvChatPreferenceUpdate update;
    update.alias = trimmedAlias;
    update.description = trimmedDescription;
    const bool accepted =
        co_await whileAlive(this, ChatDataService::instance().preferences().updateRoomPreference(m_room.id, update));
    // A closed page answers false even if the update was accepted, so saveFromEditSheet() then
    // leaves the sheet alone.
    if (m_closed) co_return false;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (accepted) {
        // Asked from the preferences instead of using trimmedAlias, which may be empty and would
        // leave the title blank. The room's own name goes along for that case.
        m_chatName = ChatDataService::instance().preferences().displayNameForRoom(m_room.id, m_room.name);
        m_chatDescription = trimmedDescription;
        render();
        OrvaneSnackbarService::instance().show(l10n.roomSetUpdated());
    } else {
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailed());
    }
    Q_EMIT actionSettled();
    co_return accepted;
}

void ChatRoomSettingsScreen::showEditSheet()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QPointer<ChatRoomSettingsScreen> self(this);
    // This is the name on show, so the alias field starts with the room's own name while no alias
    // is set.
    const QString name = m_chatName;
    const QString description = m_chatDescription;
    const AppSheet::Builder builder = [&l10n, self, name, description]() {
        auto* sheet = new SheetScaffold(l10n.roomSetEditChat(), 0.8);
        sheet->setObjectName(QStringLiteral("editChatSheet"));
        auto* body = new QWidget(sheet);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(16, 4, 16, 16);
        column->setSpacing(6);
        column->addWidget(new QLabel(l10n.roomSetAlias(), body));
        auto* alias = new QLineEdit(name, body);
        alias->setObjectName(QStringLiteral("editChatAlias"));
        column->addWidget(alias);
        column->addWidget(mutedLine(l10n.roomSetAliasHint(), body));
        column->addSpacing(8);
        column->addWidget(new QLabel(l10n.roomSetDescription(), body));
        auto* text = new QPlainTextEdit(description, body);
        text->setObjectName(QStringLiteral("editChatDescription"));
        const int line = text->fontMetrics().lineSpacing();
        // Keeps the field between three and five lines high: a line spacing of 20 gives 72 to 112
        // pixels.
        text->setMinimumHeight(line * 3 + 12);
        text->setMaximumHeight(line * 5 + 12);
        column->addWidget(text);
        column->addWidget(mutedLine(l10n.roomSetDescriptionHint(), body));
        auto* save = new KitButton(KitButton::Kind::filled, l10n.roomSetSave(), false, body);
        save->setObjectName(QStringLiteral("editChatSave"));
        save->setLeadingIcon(Symbols::icon({"save"}, KitRole::onPrimary));
        auto* saveRow = new QHBoxLayout();
        saveRow->addStretch();
        saveRow->addWidget(save);
        column->addLayout(saveRow);
        QPointer<SheetScaffold> guardedSheet(sheet);
        // With the sheet as context the connection ends when the sheet is destroyed, so the two
        // input fields, which belong to it, exist whenever this runs. Their texts are passed on by
        // value and the save needs no widget afterwards.
        QObject::connect(save, &QPushButton::clicked, sheet, [self, guardedSheet, alias, text] {
            if (self) saveFromEditSheet(self, guardedSheet, alias->text(), text->toPlainText());
        });
        sheet->setBody(body);
        return sheet;
    };
    // The answer is not needed: when the sheet closes with true, saveChatInfo() has already
    // updated the page.
    QCoro::Task<std::optional<bool>> shown = showAppSheet<bool>(this, builder);
    Q_UNUSED(shown)
}

QCoro::Task<> ChatRoomSettingsScreen::exportChat(std::optional<QString> format)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The waits below work with this copy and with messages, not with the page's own fields.
    const QString roomId = m_room.id;
    try {
        const QList<ChatMessage> messages =
            co_await whileAlive(this, LocalMessageStore::instance().loadAllMessages(roomId));
        if (m_closed) co_return;
        // Checked before the format is asked for, so nobody chooses a format for an empty
        // conversation.
        if (messages.isEmpty()) {
            OrvaneSnackbarService::instance().show(l10n.roomSetNothingToExport());
            Q_EMIT actionSettled();
            co_return;
        }
        // A caller that passes a format skips the sheet.
        if (!format) {
            const AppSheet::Builder builder = [&l10n]() {
                auto* sheet = new SheetScaffold(l10n.roomSetExport(), 0.8);
                sheet->setObjectName(QStringLiteral("exportFormatSheet"));
                auto* body = new QWidget(sheet);
                auto* column = new QVBoxLayout(body);
                column->setContentsMargins(0, 0, 0, 12);
                // Each choice is used twice, as the sheet's answer and as the end of the tile's
                // object name, and "json" is compared again below.
                for (const auto& [text, choice] : {std::pair{l10n.roomSetExportJson(), QStringLiteral("json")},
                                                   std::pair{l10n.roomSetExportCsv(), QStringLiteral("csv")}}) {
                    auto* tile = new SettingNavTile(
                        Symbols::icon({"download"}, KitRole::onSurfaceVariant), text, QString(),
                        [sheet, choice] { AppSheet::closeWith(sheet, QVariant(choice)); }, true, body);
                    tile->setObjectName(QStringLiteral("export_") + choice);
                    tile->chevron()->hide();
                    column->addWidget(tile);
                }
                sheet->setBody(body);
                return sheet;
            };
            format = co_await whileAlive(this, showAppSheet<QString>(this, builder));
            if (m_closed) co_return;
            // Closing the sheet without a choice is an ordinary end: the action settles and no
            // message is shown.
            if (!format) {
                Q_EMIT actionSettled();
                co_return;
            }
        }
        // Each wait its own statement: GCC 12 mishandles a co_await inside ?:.
        bool written = false;
        // Only "json" is tested; any other format, also one passed by the caller, is written as
        // CSV.
        if (*format == u"json")
            written = co_await whileAlive(this, ChatExportService::exportJson(roomId, messages));
        else
            written = co_await whileAlive(this, ChatExportService::exportCsv(roomId, messages));
        if (m_closed) co_return;
        if (written) OrvaneSnackbarService::instance().show(l10n.roomSetExported());
    } catch (const std::exception& e) {
        // Errors of loading, choosing and writing all arrive here and go no further. The log line
        // is written even for a closed page, while the message needs an open one.
        qCWarning(lcRoomSettings).noquote() << "Chat export failed" << e.what();
        if (m_closed) co_return;
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailed());
    }
    Q_EMIT actionSettled();
}

void ChatRoomSettingsScreen::openInRoomSearch()
{
    runInRoomSearch();
}

QCoro::Task<> ChatRoomSettingsScreen::runInRoomSearch()
{
    QPointer<ChatRoomSettingsScreen> self(this);
    ChatSearchMessagesScreen* search = ChatSearchMessagesScreen::openOver(this, m_room.id);
    if (!search) co_return;
    // A hit closes the settings too, and open() hands the message on to its caller. If the search
    // is left without a hit, the settings stay.
    connect(search, &ChatSearchMessagesScreen::messageChosen, this, [self](const ChatMessage& message) {
        if (self) self->closeWith(message);
    });
}

void ChatRoomSettingsScreen::openGlobalSearch()
{
    // The hit chosen there is not used here.
    QCoro::Task<std::optional<LocalMessageSearchResult>> searching = GlobalChatSearchScreen::open(this);
    Q_UNUSED(searching)
}

void ChatRoomSettingsScreen::openGroupManagement()
{
    const std::optional<qint64> gid = groupIdOf(m_room.id);
    // The tile exists for groups only, but the id is parsed anew here and must not be used when
    // empty.
    if (!gid) return;
    // The group's own name is passed, not the alias that the title may show.
    QCoro::Task<> managing = GroupManagementScreen::open(this, *gid, m_room.name);
    Q_UNUSED(managing)
}

void ChatRoomSettingsScreen::openProfile()
{
    const std::optional<qint64> uid = targetUidOf(m_room.id);
    if (!uid) return;
    // Room "U42" leads to "/user/42". The settings are not closed by this and remain under the
    // profile.
    ConversationNavigation::push(QStringLiteral("/user/") + QString::number(*uid));
}
