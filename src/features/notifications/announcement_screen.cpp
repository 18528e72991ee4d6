/*
 * Shows the announcement page: a list of cards fetched from the server, a bell whose badge counts
 * unread items of the session's notification feed, and buttons to add, edit and delete for admins.
 * load() fetches the list, resolves the sender names and stores both in m_entries; rebuild() then
 * redraws badge, buttons and cards from the members. Feed changes and a return to the page's route
 * start quiet reloads. The dialogs and requests are coroutines whose waits in the page's methods
 * go through whileAlive(), with the page as the object watched.
 */
#include "features/notifications/announcement_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/notifications/notification_glyphs.h"
#include "features/notifications/notification_presentation.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "session/session_clock.h"
#include "shell/app_router.h"
#include "ui/app_sheet.h"
#include "ui/centred_row.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_style.h"
#include "ui/list_skeleton.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"
#include "ui/text_entry_dialog.h"
#include "ui/time_formatting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

Q_LOGGING_CATEGORY(lcAnnouncementScreen, "AnnouncementScreen")

using NotificationPresentation::l10nOf;

namespace {

QToolButton* glyphButton(QWidget* parent, NotificationGlyph glyph, KitRole role, int size, const QString& tooltip)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(notificationGlyphIcon(glyph, KitStyle::color(parent, role), size));
    button->setIconSize(QSize(size, size));
    button->setToolTip(tooltip);
    return button;
}

// A column limited to the page's maximum content width, centred.
QWidget* centred(QWidget* content, QWidget* parent)
{
    content->setMaximumWidth(AnnouncementScreen::kMaxContentWidth);
    return centredInRow(content, parent);
}

// Shows the announcements of the feed in a sheet; once it closes they count as
// read, also when the page that opened it has gone meanwhile.
QCoro::Task<void> showAnnouncementFeedSheet(QWidget* context, AppSheet::Builder builder, SessionHolder& sessions)
{
    // The reference is only sure to be valid until the first wait, and the sheet may stay open for
    // long. The QPointer turns null if the holder is destroyed meanwhile. No page member is used
    // here, which lets the function finish without the page.
    const QPointer<SessionHolder> holder(&sessions);
    co_await AppSheet::open(context, builder);
    // The session of when the sheet closes; none after sign-out.
    if (NotificationService* feed = holder ? holder->notifications() : nullptr) feed->actions().markAnnouncementRead();
}

} // namespace

// The router may be null, in which case returning to the page triggers no reload. A null clock
// means the system clock. All widgets must exist before rebuild() runs, as it touches the badge,
// the bell, the add button and the body without checks.
AnnouncementScreen::AnnouncementScreen(AppRouter* router, SessionHolder& sessions, QWidget* parent, SessionClock* clock)
    : QWidget(parent), m_router(router), m_sessions(sessions), m_clock(clock)
{
    setObjectName(QStringLiteral("announcement-screen"));
    const AppLocalizations& l10n = l10nOf(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 8, 8);
    auto* title = new QLabel(l10n.announceTitle(), bar);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    m_bell = glyphButton(bar, NotificationGlyph::bell, KitRole::onSurface, 24, l10n.announceNotificationsTooltip());
    m_bell->setObjectName(QStringLiteral("announcement-bell"));
    m_bell->setFixedSize(40, 40);
    connect(m_bell, &QToolButton::clicked, this, [this] { showNotificationList(); });
    // The badge is a child of the bell outside any layout, so rebuild() positions it by hand.
    m_badge = new QLabel(m_bell);
    m_badge->setObjectName(QStringLiteral("announcement-badge"));
    m_badge->setAlignment(Qt::AlignCenter);
    // Lets clicks on the badge reach the bell beneath it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont badgeFont = m_badge->font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.7);
    m_badge->setFont(badgeFont);
    m_badge->setStyleSheet(
        QStringLiteral("background:%1;color:%2;border-radius:7px;padding:0 3px;")
            .arg(KitStyle::color(this, KitRole::error).name(), KitStyle::color(this, KitRole::onError).name()));
    barLayout->addWidget(title, 1);
    barLayout->addWidget(m_bell);
    layout->addWidget(bar);

    auto* errorPage = new ErrorState(
        l10n.announceLoadFailed(), QString(), [this] { load(true); }, l10n.notifRetry());
    auto* emptyPage = new EmptyState({notificationGlyphIcon(NotificationGlyph::campaign, Qt::black, 48),
                                      l10n.announceEmpty(), QString(), nullptr, false, true});
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* column = new QWidget();
    m_listLayout = new QVBoxLayout(column);
    // The bottom margin of 80 is the add button's height of 56 plus its distance of 24 from the
    // edge, so the last card can be scrolled clear of it.
    m_listLayout->setContentsMargins(16, 12, 16, 80);
    m_listLayout->setSpacing(12);
    // The stretch stays the last item, as cards are inserted before it; it keeps a short list at
    // the top.
    m_listLayout->addStretch(1);
    scroll->setWidget(centred(column, scroll));
    // The four pages serve loading, failure, an empty list and content; rebuild() chooses among
    // them through setState().
    m_body = new LoadStateBody({new ListSkeleton(5), errorPage, emptyPage, scroll}, this);
    layout->addWidget(m_body, 1);

    // The add button belongs to the page itself and floats over the body, so placeAddButton() sets
    // its position instead of the layout.
    m_add = glyphButton(this, NotificationGlyph::add, KitRole::onPrimaryContainer, 24, QString());
    m_add->setObjectName(QStringLiteral("announcement-add"));
    m_add->setFixedSize(56, 56);
    m_add->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:16px;}")
                             .arg(KitStyle::color(this, KitRole::primaryContainer).name()));
    connect(m_add, &QToolButton::clicked, this, [this] { showCreateDialog(); });

    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &AnnouncementScreen::onFeedChanged);
    if (m_router) {
        // Remembers the starting path, so that a location signal for the page already shown is not
        // taken for a return to it.
        m_lastPath = m_router->currentPath();
        connect(m_router, &AppRouter::locationChanged, this, &AnnouncementScreen::onLocationChanged);
    } else {
        qCDebug(lcAnnouncementScreen) << "AnnouncementScreen: attach router listener failed";
    }
    rebuild();
    // A QCoro task starts running when it is created, and dropping the returned object does not
    // cancel it. The other unawaited calls in this class rely on this too.
    load(true);
}

AnnouncementScreen::~AnnouncementScreen() = default;

// Gives an empty text for zero or less, the number itself up to 99, and "99+" from 100 on.
QString AnnouncementScreen::badgeFor(int count)
{
    if (count <= 0) return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString AnnouncementScreen::badgeText() const
{
    // Asks for visibility relative to the bell, so the answer is also right while the page as a
    // whole is not on screen.
    return m_badge->isVisibleTo(m_bell) ? m_badge->text() : QString();
}

QWidget* AnnouncementScreen::currentBody() const
{
    return m_body->currentWidget();
}

QList<QWidget*> AnnouncementScreen::cards() const
{
    QList<QWidget*> list;
    for (const auto& card : m_cards)
        if (card) list.append(card);
    return list;
}

void AnnouncementScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Keeps the button 24 from the right and bottom edges: on a page of 400 by 600 the 56 wide button
// goes to 320, 520. Raising it keeps it above the body.
void AnnouncementScreen::placeAddButton()
{
    m_add->move(width() - m_add->width() - 24, height() - m_add->height() - 24);
    m_add->raise();
}

// With showLoading the skeleton replaces the list until the data is there. Without it the present
// cards stay up and are exchanged at the end, which suits reloads the user did not ask for.
QCoro::Task<void> AnnouncementScreen::load(bool showLoading)
{
    ++m_loadCount;
    if (showLoading) m_loading = true;
    m_error.reset();
    rebuild();
    // A list that could not be read is empty (the request logs why).
    const QList<Announcement> list =
        co_await whileAlive(this, OvApiClient::instance().notifications().getAnnouncements());
    const QList<Entry> entries = co_await whileAlive(this, resolveSenderNames(list));
    // Stored only once the names are resolved as well, so the cards do not appear first with
    // numbers and then with names.
    m_entries = entries;
    m_loading = false;
    // Marks everything the feed holds now as known, so a later change signal about these same
    // items does not start another reload.
    for (const NotificationInfo& n : heldAnnouncements())
        m_seen.insert(n.identityKey());
    rebuild();
}

// Asks for each sender once, however many announcements they wrote: senders 5, 5 and 9 make two
// requests. A profile that can't be read leaves senderName unset, and buildCard() then shows a
// text with the user's number. The list is taken by value because it must outlive the waits.
QCoro::Task<QList<AnnouncementScreen::Entry>> AnnouncementScreen::resolveSenderNames(QList<Announcement> list)
{
    QList<qint64> senders;
    for (const Announcement& a : std::as_const(list))
        if (!senders.contains(a.sender)) senders.append(a.sender);
    QHash<qint64, QString> names;
    for (qsizetype start = 0; start < senders.size(); start += kNameBatch) {
        // The requests of one batch run together; the batches one after another.
        const qsizetype end = std::min(start + qsizetype(kNameBatch), senders.size());
        std::vector<QCoro::Task<std::optional<UserProfile>>> batch;
        // Creating the tasks already starts them, so the whole batch is under way before the first
        // one is awaited.
        for (qsizetype i = start; i < end; ++i)
            batch.push_back(OvApiClient::instance().users().getUserByUid(senders.at(i)));
        for (qsizetype i = start; i < end; ++i) {
            // The batch is indexed from zero while i runs over all senders, hence the subtraction.
            // Each task is moved out because it is awaited just once.
            const std::optional<UserProfile> profile = co_await whileAlive(this, std::move(batch[size_t(i - start)]));
            if (profile) names.insert(senders.at(i), profile->username);
        }
    }
    QList<Entry> entries;
    // Goes over the announcements again, not the senders, so the server's order is kept and
    // repeated senders each get their name.
    for (const Announcement& a : std::as_const(list)) {
        Entry entry{a, std::nullopt};
        if (names.contains(a.sender)) entry.senderName = names.value(a.sender);
        entries.append(entry);
    }
    co_return entries;
}

// Without a session feed the result is an empty list, so callers need no check of their own and
// the badge simply disappears.
QList<NotificationInfo> AnnouncementScreen::heldAnnouncements() const
{
    const NotificationService* feed = m_sessions.notifications();
    return feed ? feed->inbox().announcementNotifications() : QList<NotificationInfo>();
}

// Separates items not met before from changes to known ones, such as being marked read. Only new
// items lead to a reload of the list, but the badge is refreshed in both cases by the rebuild() at
// the end.
void AnnouncementScreen::onFeedChanged()
{
    const QList<NotificationInfo> list = heldAnnouncements();
    bool anyNew = false;
    for (const NotificationInfo& n : list) {
        const QString key = n.identityKey();
        // The loop does not stop at the first new item, as every key has to be recorded; a skipped
        // one would count as new at the next signal.
        if (!m_seen.contains(key)) anyNew = true;
        m_seen.insert(key);
    }
    // Before the first load has finished there are no entries, and that load will bring the list
    // anyway.
    if (anyNew && m_entries) {
        SessionClock& clock = m_clock ? *m_clock : SessionClock::system();
        // The delay lets several arrivals share one reload, and assigning the new timer replaces
        // the one held before. The QPointer covers a callback that comes after the page is
        // destroyed.
        m_reloadTimer = clock.startTimer(kReloadDelay, [self = QPointer<AnnouncementScreen>(this)] {
            if (!self) return;
            // Moves the running timer into a local, so it lives until the callback ends while the
            // member is already free for a new one.
            const std::unique_ptr<SessionTimer> done = std::move(self->m_reloadTimer);
            self->load(false);
        });
    }
    rebuild();
}

// Reloads only on the change from another path to this one. The query is cut off first, so going
// from "/announcement" to "/announcement?a=1" is no return and reloads nothing.
void AnnouncementScreen::onLocationChanged(const QString& location)
{
    const QString path = location.section(u'?', 0, 0);
    const bool returned = path == u"/announcement" && m_lastPath != u"/announcement";
    m_lastPath = path;
    if (returned) load(false);
}

// Brings all visible parts in line with the members and the feed, and may be called at any time
// after construction. Existing cards are thrown away and built anew, so no pointer to a card
// should be kept across a call.
void AnnouncementScreen::rebuild()
{
    const int unread = NotificationInbox::categoryUnreadCount(heldAnnouncements());
    m_badge->setText(badgeFor(unread));
    m_badge->setVisible(unread > 0);
    m_badge->adjustSize();
    // Twice the corner radius of 7, so a single digit sits in a round badge. Size and minimum
    // width have to be settled before the move, which reads the width: a badge of 14 on the 40
    // wide bell goes to x 24.
    m_badge->setMinimumWidth(14);
    m_badge->move(m_bell->width() - m_badge->width() - 2, 2);

    const bool admin = AuthState::instance().isAdmin();
    m_add->setVisible(admin);
    placeAddButton();

    for (const auto& card : std::as_const(m_cards))
        if (card) card->deleteLater();
    m_cards.clear();
    m_body->setState(LoadStateBody::stateFor(m_loading, m_error.has_value(), !m_entries || m_entries->isEmpty()));
    // The loop below dereferences m_entries, so it relies on stateFor() not choosing content when
    // its third argument says there are no entries.
    if (m_body->state() != LoadStateBody::State::content) return;
    int index = 0;
    for (const Entry& entry : std::as_const(*m_entries)) {
        QWidget* card = buildCard(entry, admin);
        // Inserting from index 0 puts the new cards before the stretch and before old cards that
        // still await deletion.
        m_listLayout->insertWidget(index++, card);
        m_cards.append(card);
    }
}

// Returns a card without a parent; inserting it into the list layout hands it over to the column
// widget. Whether the edit and delete buttons exist is decided here, so a change of the admin
// state shows after the next rebuild().
QWidget* AnnouncementScreen::buildCard(const Entry& entry, bool admin)
{
    const AppLocalizations& l10n = l10nOf(this);
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("announcement-%1").arg(entry.announcement.key));
    card->setFrameShape(QFrame::StyledPanel);
    // The list scrolls; a card keeps at least its natural height.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 12, 12);
    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(card);
    icon->setPixmap(
        notificationGlyphIcon(NotificationGlyph::campaign, KitStyle::color(this, KitRole::primary), 24).pixmap(24, 24));
    auto* names = new QVBoxLayout();
    auto* sender = new QLabel(card);
    sender->setTextFormat(Qt::PlainText);
    sender->setObjectName(QStringLiteral("announcement-sender"));
    sender->setText(entry.senderName.value_or(l10n.announceUser(QString::number(entry.announcement.sender))));
    QFont senderFont = sender->font();
    senderFont.setWeight(QFont::DemiBold);
    sender->setFont(senderFont);
    QPalette senderPalette = sender->palette();
    senderPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
    sender->setPalette(senderPalette);
    auto* when = new QLabel(formatDateTime(entry.announcement.dateTime().toLocalTime()), card);
    names->addWidget(sender);
    names->addWidget(when);
    head->addWidget(icon, 0, Qt::AlignTop);
    head->addLayout(names, 1);
    if (admin) {
        // The click handlers keep their own copy, since entry refers to an element of m_entries,
        // which a reload replaces.
        const Announcement announcement = entry.announcement;
        auto* edit =
            glyphButton(card, NotificationGlyph::edit, KitRole::onSurfaceVariant, 18, l10n.announceEditTooltip());
        edit->setObjectName(QStringLiteral("announcement-edit"));
        connect(edit, &QToolButton::clicked, this, [this, announcement] { showEditDialog(announcement); });
        auto* remove =
            glyphButton(card, NotificationGlyph::deleteBin, KitRole::error, 18, l10n.announceDeleteTooltip());
        remove->setObjectName(QStringLiteral("announcement-delete"));
        connect(remove, &QToolButton::clicked, this, [this, announcement] { confirmDelete(announcement); });
        head->addWidget(edit, 0, Qt::AlignTop);
        head->addWidget(remove, 0, Qt::AlignTop);
    }
    layout->addLayout(head);
    // The setting is read while the card is built, so cards already shown keep their form until
    // the next rebuild().
    if (SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true)) {
        layout->addWidget(new MarkdownRenderer(entry.announcement.content, true, false, {}, card));
    } else {
        auto* text = new QLabel(card);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setText(entry.announcement.content);
        layout->addWidget(text);
    }
    return card;
}

// Gives nothing both when the dialog is cancelled and when the text is blank; only the blank case
// shows a message. The text comes back untrimmed, so " hi " keeps its spaces while "  " is
// refused. The arguments are taken by value because the coroutine uses them on its own time.
QCoro::Task<std::optional<QString>> AnnouncementScreen::askContent(QString title, QString hint, QIcon icon,
                                                                   QString initialText)
{
    const AppLocalizations& l10n = l10nOf(this);
    TextEntryDialog::Params params{std::move(title),
                                   std::move(hint),
                                   l10n.announceCancel(),
                                   l10n.announceConfirm(),
                                   std::move(icon),
                                   std::move(initialText),
                                   5,
                                   true};
    const std::optional<QString> text = co_await whileAlive(this, TextEntryDialog::ask(this, params));
    if (!text) co_return std::nullopt;
    if (text->trimmed().isEmpty()) {
        OrvaneSnackbarService::instance().show(l10n.announceContentEmpty());
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<void> AnnouncementScreen::showCreateDialog()
{
    const AppLocalizations& l10n = l10nOf(this);
    const std::optional<QString> content = co_await whileAlive(
        this, askContent(l10n.announceNewTitle(), l10n.announceNewHint(),
                         notificationGlyphIcon(NotificationGlyph::campaign, Qt::black, 24), QString()));
    if (!content) co_return;
    // The credentials are read after the dialog has closed, because the user may have been signed
    // out while it was open. Without them the method ends quietly and sends nothing.
    const AuthState& auth = AuthState::instance();
    if (!auth.uid() || !auth.password()) co_return;
    const bool ok = co_await whileAlive(
        this, OvApiClient::instance().notifications().createAnnouncement(*auth.uid(), *auth.password(), *content));
    OrvaneSnackbarService::instance().show(ok ? l10n.announceCreated() : l10n.announceCreateFailed());
    // Only a successful change reloads the list; after a failure the cards stay as they are.
    if (ok) co_await whileAlive(this, load(true));
}

// Works like showCreateDialog(), but starts from the present text and sends the announcement's key
// along to say which one to change. The by-value parameter keeps text and key available even if a
// reload replaces the entries while the dialog is open.
QCoro::Task<void> AnnouncementScreen::showEditDialog(Announcement announcement)
{
    const AppLocalizations& l10n = l10nOf(this);
    const std::optional<QString> content = co_await whileAlive(
        this, askContent(l10n.announceEditTitle(), l10n.announceEditHint(),
                         notificationGlyphIcon(NotificationGlyph::edit, Qt::black, 24), announcement.content));
    if (!content) co_return;
    const AuthState& auth = AuthState::instance();
    if (!auth.uid() || !auth.password()) co_return;
    const bool ok = co_await whileAlive(this, OvApiClient::instance().notifications().editAnnouncement(
                                                  *auth.uid(), *auth.password(), announcement.key, *content));
    OrvaneSnackbarService::instance().show(ok ? l10n.announceUpdated() : l10n.announceUpdateFailed());
    if (ok) co_await whileAlive(this, load(true));
}

QCoro::Task<void> AnnouncementScreen::confirmDelete(Announcement announcement)
{
    const AppLocalizations& l10n = l10nOf(this);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* message = new QLabel(l10n.announceDeleteMessage(), content);
    message->setWordWrap(true);
    auto* quoted = new QLabel(content);
    quoted->setTextFormat(Qt::PlainText);
    quoted->setWordWrap(true);
    quoted->setText(announcement.content);
    // Shows about three lines of the announcement: with a line spacing of 16 the limit is 50
    // pixels. Longer text is cut off, so the dialog stays small.
    quoted->setMaximumHeight(quoted->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(message);
    column->addWidget(quoted);
    OrvaneDialogOptions<bool> options;
    options.content = content;
    options.icon = notificationGlyphIcon(NotificationGlyph::deleteBin, Qt::black, 24);
    // The second member of each action is the value the dialog returns, false for cancel and true
    // for confirm.
    options.actions = {OrvaneDialogAction<bool>{l10n.announceCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.announceConfirm(), true, true, true}};
    const QString title = l10n.announceDeleteTitle();
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, l10n.announceDeleteMessage(), title, options));
    // A dialog closed without a choice returns no value and counts as a cancel.
    if (!confirmed || !*confirmed) co_return;
    const AuthState& auth = AuthState::instance();
    if (!auth.uid() || !auth.password()) co_return;
    const bool ok = co_await whileAlive(this, OvApiClient::instance().notifications().deleteAnnouncement(
                                                  *auth.uid(), *auth.password(), announcement.key));
    OrvaneSnackbarService::instance().show(ok ? l10n.announceDeleted() : l10n.announceDeleteFailed());
    if (ok) co_await whileAlive(this, load(true));
}

// Takes a snapshot of the feed and builds the sheet from it, so items that arrive while it is open
// show up only when it is opened again. Marking the items as read is left to
// showAnnouncementFeedSheet(), which does it after closing.
QCoro::Task<void> AnnouncementScreen::showNotificationList()
{
    const AppLocalizations& l10n = l10nOf(this);
    const NotificationService* feed = m_sessions.notifications();
    // The sheet shows the feed as it is now.
    const bool loading = feed && feed->inbox().isLoading();
    const QList<NotificationInfo> list = heldAnnouncements();
    const QString title = l10n.announceNotificationsTooltip();
    const QString empty = l10n.announceNoNotifications();
    // Captures copies and nothing of the page, so the builder doesn't depend on the page's
    // lifetime.
    const AppSheet::Builder builder = [=]() {
        auto* sheet = new SheetScaffold(title, 0.8);
        auto* body = new QWidget(sheet);
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(16, 8, 16, 16);
        layout->setSpacing(6);
        if (loading) {
            layout->addWidget(new InlineLoadingIndicator(20, 16, body));
        } else if (list.isEmpty()) {
            layout->addWidget(new EmptyState(
                {notificationGlyphIcon(NotificationGlyph::bell, Qt::black, 48), empty, QString(), nullptr, true, false},
                body));
        } else {
            for (const NotificationInfo& n : list) {
                auto* row = new QWidget(body);
                auto* rowLayout = new QVBoxLayout(row);
                rowLayout->setContentsMargins(0, 0, 0, 0);
                auto* head = new QHBoxLayout();
                // Deleted announcements get the bin in the error colour and edited ones the edit
                // glyph; any other event falls back to the campaign glyph. The last two use the
                // primary colour.
                const bool deleted = n.event == u"announcement.deleted";
                const NotificationGlyph glyph = deleted ? NotificationGlyph::deleteBin
                                                : n.event == u"announcement.edited"
                                                    ? NotificationGlyph::editNotification
                                                    : NotificationGlyph::campaign;
                const QColor accent = KitStyle::color(body, deleted ? KitRole::error : KitRole::primary);
                auto* icon = new QLabel(row);
                icon->setPixmap(notificationGlyphIcon(glyph, accent, 16).pixmap(16, 16));
                auto* titleLabel = new QLabel(row);
                titleLabel->setTextFormat(Qt::PlainText);
                titleLabel->setText(n.title);
                QPalette palette = titleLabel->palette();
                palette.setColor(QPalette::WindowText, accent);
                titleLabel->setPalette(palette);
                auto* time = new QLabel(formatDateTime(n.dateTime().toLocalTime()), row);
                head->addWidget(icon);
                head->addWidget(titleLabel, 1);
                head->addWidget(time);
                auto* content = new QLabel(row);
                content->setTextFormat(Qt::PlainText);
                content->setWordWrap(true);
                content->setText(n.content);
                rowLayout->addLayout(head);
                rowLayout->addWidget(content);
                layout->addWidget(row);
            }
        }
        layout->addStretch(1);
        sheet->setBody(body);
        return sheet;
    };
    co_await whileAlive(this, showAnnouncementFeedSheet(this, builder, m_sessions));
}
