/*
 * Builds the session devices page and runs its server actions. load() asks for sessions and
 * devices together, stores both results in the page, and rebuild() then makes both tabs' lists
 * anew from them. Rows come from buildRow(), whose callbacks start the coroutines that ask the
 * user, call the server, show a snack and, on success, load again, so a list is not patched in
 * place. m_actions holds the buttons of the current lists, which setBusy() switches off while a
 * request runs. m_loadGeneration lets only the newest load store its results.
 */
#include "features/account/session_devices_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/account/session_device_labels.h"
#include "session/auth_state.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/kit_tab_bar.h"
#include "ui/load_state_body.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/time_formatting.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// These object names are also the lookup keys: rows(), renameButtonOf() and removeButtonOf() find
// their widgets by them, so buildRow() has to set the same ones.
const QString kRowName = QStringLiteral("sessionDeviceRow");
const QString kRenameName = QStringLiteral("sessionDeviceRename");
const QString kRemoveName = QStringLiteral("sessionDeviceRemove");
// Used both as the rename field's limit and as the counter's second number, so the two cannot
// drift apart.
constexpr int kDeviceNameMaxLength = 50;

QIcon symbolIcon(KitGlyph glyph, KitRole role)
{
    return kitGlyphIcon(glyph, role);
}

// Makes a wrapping label in a theme colour at nine tenths of the font size, for example 9 pt from
// 10 pt. Plain text format matters because session and device data is shown through it: markup in
// a value appears as typed.
QLabel* smallLabel(const QString& text, QWidget* parent, KitRole role)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

QWidget* indentedDivider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 0, 16, 0);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    // Without this the frame would not paint its Window colour, and the one pixel line would stay
    // invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, KitStyle::color(parent, KitRole::outlineVariant));
    line->setPalette(palette);
    row->addWidget(line);
    return holder;
}

// The place of a tab's list, which each load builds anew.
QWidget* listHolder()
{
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

} // namespace

// Settles whose sessions are shown, builds the title bar and both tabs, then starts the first
// load. m_targetUid is set here and not changed later in this code; the title, the requests and
// the rename buttons all depend on it.
SessionDevicesScreen::SessionDevicesScreen(std::optional<qint64> uid, std::optional<QString> username, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionDevicesScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Another user's sessions only for an administrator; anyone else sees the own.
    const AuthState& auth = AuthState::instance();
    const bool administrator = auth.isSignedIn() && auth.profile() && auth.profile()->hasAdminAccess();
    // An administrator with uid 7 who opens the page for 9 gets m_targetUid 9. Opening it for 7
    // leaves it unset, so the own account keeps its rename buttons. A request by anyone else is
    // ignored without a message.
    if (uid && administrator && uid != auth.uid()) m_targetUid = uid;

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    QString title = l10n.accountSessionDevices();
    // The name is added only when another user is really shown, so an ignored request does not put
    // a foreign name above the own sessions.
    if (m_targetUid && username && !username->isEmpty()) title += QStringLiteral(" · ") + *username;
    auto* bar = new PageTitleBar(title, PageTitleBar::Back::router, QString(), this);
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("sessionDevicesTitle"));
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("sessionDevicesRefresh"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(symbolIcon(KitGlyph::refresh, KitRole::onSurfaceVariant));
    m_refresh->setIconSize(QSize(24, 24));
    m_refresh->setToolTip(l10n.sessDevRetry());
    connect(m_refresh, &QToolButton::clicked, this, [this] { load(); });
    bar->addTrailing(m_refresh);
    grid->addWidget(bar, 0, 0);

    m_tabs = createKitTabBar(this);
    m_tabs->setObjectName(QStringLiteral("sessionDevicesTabs"));
    m_tabs->addTab(l10n.sessDevDevicesTab());
    m_tabs->addTab(l10n.sessDevSessionsTab());
    grid->addWidget(m_tabs, 1, 0);

    // The tabs switch between two bodies; each shows the state of the last load.
    m_tabBodies = new QStackedWidget(this);
    m_devicesHolder = listHolder();
    // The views go in as loading, failure, empty and list. The Devices tab has no failure view,
    // which is why showTab() reports a failure for the Sessions tab alone. Each body gets its own
    // empty view, since a widget can have only one parent.
    m_devicesBody = new LoadStateBody(
        {new InlineLoadingIndicator(24, 24), nullptr, buildEmpty(m_tabBodies), m_devicesHolder}, m_tabBodies);
    m_sessionsHolder = listHolder();
    m_sessionsBody = new LoadStateBody(
        {new InlineLoadingIndicator(24, 24), buildUnsupported(m_tabBodies), buildEmpty(m_tabBodies), m_sessionsHolder},
        m_tabBodies);
    // The bodies must be added in the order of the tabs, because the tab bar's index is passed
    // straight to the stack below.
    m_tabBodies->addWidget(m_devicesBody);
    m_tabBodies->addWidget(m_sessionsBody);
    grid->addWidget(m_tabBodies, 2, 0);
    grid->setRowStretch(2, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_tabBodies, &QStackedWidget::setCurrentIndex);

    setLoading(true);
    load();
}

// Gives the built list if there is one, even while a reload hides it behind the loading view.
// Without a list it gives the body's failure or empty view, and null during a load.
QWidget* SessionDevicesScreen::tabContent(Tab tab) const
{
    // A reload keeps the last list until its results arrive.
    QWidget* list = tab == devicesTab ? m_devicesList.data() : m_sessionsList.data();
    if (list) return list;
    const LoadStateBody* body = tab == devicesTab ? m_devicesBody : m_sessionsBody;
    return body->state() == LoadStateBody::State::loading ? nullptr : body->view(body->state());
}

// Searches the tab's content by object name. The failure and empty views hold no such rows, so
// they give an empty list, as does a first load still under way.
QList<QWidget*> SessionDevicesScreen::rows(Tab tab) const
{
    QWidget* content = tabContent(tab);
    return content ? content->findChildren<QWidget*>(kRowName) : QList<QWidget*>();
}

QAbstractButton* SessionDevicesScreen::renameButtonOf(QWidget* row)
{
    return row ? row->findChild<QAbstractButton*>(kRenameName) : nullptr;
}

QAbstractButton* SessionDevicesScreen::removeButtonOf(QWidget* row)
{
    return row ? row->findChild<QAbstractButton*>(kRemoveName) : nullptr;
}

// Turning loading on switches both bodies to the indicator. Turning it off leaves them as they
// are: the caller must go on to rebuild(), where showTab() picks the new state.
void SessionDevicesScreen::setLoading(bool loading)
{
    m_loading = loading;
    m_refresh->setEnabled(!loading);
    if (!loading) return;
    m_devicesBody->setState(LoadStateBody::State::loading);
    m_sessionsBody->setState(LoadStateBody::State::loading);
}

// Applies the busy flag to the buttons in m_actions. The refresh button is not among them; it
// follows setLoading().
void SessionDevicesScreen::setBusy(bool busy)
{
    m_busy = busy;
    for (const auto& [button, alwaysDisabled] : std::as_const(m_actions)) {
        // The pointer turns null once its row is deleted. A button flagged as always disabled,
        // such as remove on the current session, stays off when busy ends.
        if (button) button->setEnabled(!busy && !alwaysDisabled);
    }
}

void SessionDevicesScreen::showSnack(const QString& text)
{
    OrvaneSnackbarService::instance().show(text);
}

// Fetches both lists, stores them and rebuilds the tabs. It can be started again while an earlier
// run still waits, for instance by a successful rename or removal.
QCoro::Task<void> SessionDevicesScreen::load()
{
    // Marks this run as the newest. If a second load starts while the first waits, the counter
    // goes from 1 to 2; the first still holds 1 and drops its results below.
    const quint64 generation = ++m_loadGeneration;
    setLoading(true);
    OvApiClient& client = OvApiClient::instance();
    // Both requests run side by side.
    QCoro::Task<std::optional<OvTokenListResult>> sessionsRequest = client.accounts().listSessions(m_targetUid);
    QCoro::Task<std::optional<OvDeviceListResult>> devicesRequest = client.accounts().listDevices(m_targetUid);
    // The requests were both created above, so waiting for them in turn costs about as long as the
    // slower one. Each wait goes through whileAlive because the page may be closed meanwhile and
    // the lines after it use its members.
    std::optional<OvTokenListResult> sessions = co_await whileAlive(this, std::move(sessionsRequest));
    std::optional<OvDeviceListResult> devices = co_await whileAlive(this, std::move(devicesRequest));
    // An outdated run leaves m_loading set, so the indicator stays until the newest run ends.
    if (generation != m_loadGeneration) co_return;
    // A request without a result overwrites the earlier one too: after a failed reload the old
    // sessions are gone and the tab shows the failure.
    m_sessions = std::move(sessions);
    m_devices = std::move(devices);
    // Has to come before rebuild(), which returns at once while m_loading is set.
    setLoading(false);
    rebuild();
    Q_EMIT loadFinished();
}

// Makes both lists from the stored results and swaps them in.
void SessionDevicesScreen::rebuild()
{
    if (m_loading) return;
    // The builders below append their buttons to this list, so it is emptied before they run;
    // clearing it later would lose the new ones.
    m_actions.clear();
    showTab(m_devicesBody, m_devicesHolder, m_devicesList, buildDevicesTab(m_devicesHolder));
    showTab(m_sessionsBody, m_sessionsHolder, m_sessionsList, buildSessionsTab(m_sessionsHolder));
    // New buttons start enabled. This switches off those that are always disabled, and all of them
    // if a request is still running when the lists are replaced.
    setBusy(m_busy);
}

void SessionDevicesScreen::showTab(LoadStateBody* body, QWidget* holder, QPointer<QWidget>& list, QWidget* newList)
{
    if (list) {
        // The old list is hidden at once, so that it does not share the holder with the new one,
        // but deleted only later: a pull on that very list may have started the load that is now
        // finishing.
        list->hide();
        list->deleteLater();
    }
    // A null newList clears the pointer, and tabContent() then falls back to the body's view.
    list = newList;
    if (newList) holder->layout()->addWidget(newList);
    // Missing sessions also give a null list, so both failed and empty are passed as true and
    // stateFor() decides between them. Missing devices count as empty only.
    const bool failed = body == m_sessionsBody && !m_sessions;
    body->setState(LoadStateBody::stateFor(false, failed, !newList));
}

// Puts a column of rows into a scroll area that reloads the page when pulled. The column passes to
// the scroll area, which deletes it.
QWidget* SessionDevicesScreen::wrapList(QWidget* column, QWidget* parent)
{
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the width of the view, so that long labels wrap instead of running
    // out of it.
    scroll->setWidgetResizable(true);
    // A bar that is always present keeps the rows equally wide whether or not the list is long
    // enough to scroll.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(column);
    // The callback holds a guarded pointer, so a pull that arrives after the page is gone does
    // nothing.
    QPointer<SessionDevicesScreen> self(this);
    return new PullToRefresh(
        scroll,
        [self]() -> QCoro::Task<void> {
            if (self) co_await whileAlive(self, self->load());
        },
        false, parent);
}

// Makes the view for a tab without rows. It can be pulled to reload like a list, so the user is
// not stuck on it.
QWidget* SessionDevicesScreen::buildEmpty(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* empty = new EmptyState({symbolIcon(KitGlyph::devices, KitRole::onSurfaceVariant), l10n.sessDevNoDevices(),
                                  QString(), nullptr, false, true});
    empty->setObjectName(QStringLiteral("sessionDevicesEmpty"));
    QPointer<SessionDevicesScreen> self(this);
    return new PullToRefresh(
        empty,
        [self]() -> QCoro::Task<void> {
            if (self) co_await whileAlive(self, self->load());
        },
        true, parent);
}

// Makes the failure view of the Sessions tab, shown when the sessions request gave no result. Its
// button starts a new load.
QWidget* SessionDevicesScreen::buildUnsupported(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* retry = new KitButton(KitButton::Kind::filled, l10n.sessDevRetry());
    retry->setObjectName(QStringLiteral("sessionDevicesUnsupportedRetry"));
    retry->setLeadingIcon(symbolIcon(KitGlyph::refresh, KitRole::onPrimary));
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    auto* view = new EmptyState(
        {symbolIcon(KitGlyph::cloudOff, KitRole::outline), l10n.sessDevUnsupported(), QString(), retry, false, false},
        parent);
    view->setObjectName(QStringLiteral("sessionDevicesUnsupported"));
    return view;
}

QWidget* SessionDevicesScreen::buildCurrentBadge(QWidget* parent)
{
    auto* badge = new QLabel(AppLocalizations::forContext(this).sessDevCurrentDevice(), parent);
    badge->setObjectName(QStringLiteral("sessionDevicesCurrentBadge"));
    badge->setTextFormat(Qt::PlainText);
    const QColor background = KitStyle::color(parent, KitRole::primaryContainer);
    const QColor foreground = KitStyle::color(parent, KitRole::onPrimaryContainer);
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 1px 8px; }")
                             .arg(background.name(), foreground.name()));
    QFont font = badge->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    badge->setFont(font);
    // Keeps the badge at the size of its text; the row's stretch takes the remaining width.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

// Lays out the row shared by both tabs: symbol, title with an optional badge, one small label per
// subtitle, then the buttons. The callbacks decide what the buttons act on, so the row itself
// knows nothing of sessions or devices.
QWidget* SessionDevicesScreen::buildRow(QWidget* parent, KitGlyph symbol, const QString& title, bool current,
                                        const QStringList& subtitles, bool removable, std::function<void()> onRename,
                                        std::function<void()> onRemove)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* row = new QWidget(parent);
    row->setObjectName(kRowName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(16);
    auto* icon = new KitIcon(symbolIcon(symbol, KitRole::onSurfaceVariant), 28, KitRole::onSurfaceVariant, row);
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("sessionDeviceTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    // Limits a wrapped title to two lines: with a line spacing of 17 pixels the limit is 17 * 2 +
    // 2 = 36.
    titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2 + 2);
    QFont titleFont = titleLabel->font();
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    titleRow->addWidget(titleLabel);
    if (current) titleRow->addWidget(buildCurrentBadge(row), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    for (const QString& line : subtitles) {
        QLabel* label = smallLabel(line, row, KitRole::onSurfaceVariant);
        label->setObjectName(QStringLiteral("sessionDeviceSubtitle"));
        text->addWidget(label);
    }
    layout->addLayout(text, 1);

    // An empty function means that renaming is not offered, and then no button is made, so
    // renameButtonOf() gives null for the row.
    if (onRename) {
        auto* rename = new QToolButton(row);
        rename->setObjectName(kRenameName);
        rename->setAutoRaise(true);
        rename->setIcon(symbolIcon(KitGlyph::edit, KitRole::onSurfaceVariant));
        rename->setIconSize(QSize(22, 22));
        rename->setToolTip(l10n.sessDevRename());
        connect(rename, &QToolButton::clicked, this, std::move(onRename));
        layout->addWidget(rename, 0, Qt::AlignVCenter);
        m_actions.append({rename, false});
    }
    auto* remove = new QToolButton(row);
    remove->setObjectName(kRemoveName);
    remove->setAutoRaise(true);
    remove->setIcon(symbolIcon(KitGlyph::logout, KitRole::onSurfaceVariant));
    remove->setIconSize(QSize(22, 22));
    remove->setToolTip(l10n.sessDevRemoveDevice());
    connect(remove, &QToolButton::clicked, this, std::move(onRemove));
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    // The remove button exists on every row, but the flag marks it as always disabled where
    // removal is not allowed. It is not disabled here; the setBusy() call at the end of rebuild()
    // does that.
    m_actions.append({remove, !removable});
    return row;
}

// Turns a sign-in into a row with its platform, its address if known, and its times. The current
// session gets the badge and cannot be removed from its row.
QWidget* SessionDevicesScreen::buildSessionRow(const OvAuthTokenInfo& session, QWidget* parent)
{
    using namespace SessionDeviceLabels;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QStringList subtitles{platformLabel(l10n, session.platform, session.ua)};
    if (!session.ip.isEmpty()) subtitles << QStringLiteral("IP: ") + session.ip;
    subtitles << l10n.sessDevIssuedAt() + u' ' + formatTime(session.createdAt) + QStringLiteral(" · ") +
                     l10n.sessDevLastActive() + u' ' + formatTimeAgo(l10n, session.lastSeen);
    // The callbacks below keep their own copy of the session, because the next load replaces
    // m_sessions, and a guarded pointer to the page.
    QPointer<SessionDevicesScreen> self(this);
    std::function<void()> onRename;
    // In administrator mode onRename stays empty, which leaves the button out of the row.
    if (!isAdminMode()) {
        onRename = [self, session] {
            if (self) self->renameSessionDevice(session);
        };
    }
    return buildRow(parent, platformGlyph(session.platform, session.ua), deviceLabel(l10n, session), session.isCurrent,
                    subtitles, !session.isCurrent, std::move(onRename), [self, session] {
                        if (self) self->confirmRemoveSession(session);
                    });
}

// Turns a device into a row. It passes an empty user agent to the label and symbol lookups, so
// only the platform code tells them something. The row of the current device cannot be removed.
QWidget* SessionDevicesScreen::buildDeviceRow(const OvDeviceInfo& device, int sessionCount, bool current,
                                              QWidget* parent)
{
    using namespace SessionDeviceLabels;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QStringList subtitles{platformLabel(l10n, device.platform, QString()),
                                l10n.sessDevSessionCount() + QStringLiteral(": ") + QString::number(sessionCount) +
                                    QStringLiteral(" · ") + l10n.sessDevLastActive() + u' ' +
                                    formatTimeAgo(l10n, device.lastSeenAt)};
    QPointer<SessionDevicesScreen> self(this);
    std::function<void()> onRename;
    if (!isAdminMode()) {
        onRename = [self, device] {
            if (self) self->renameDevice(device);
        };
    }
    return buildRow(parent, platformGlyph(device.platform, QString()), device.displayName(), current, subtitles,
                    !current, std::move(onRename), [self, device] {
                        if (self) self->confirmRevokeDevice(device);
                    });
}

QWidget* SessionDevicesScreen::buildDevicesTab(QWidget* parent)
{
    // No result and a result without devices both give null, which showTab() turns into the empty
    // view.
    if (!m_devices || m_devices->devices.isEmpty()) return nullptr;
    const QHash<QString, int> counts = SessionDeviceLabels::sessionCountByDevice(m_sessions);
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const OvDeviceInfo& device : std::as_const(m_devices->devices)) {
        if (!first) layout->addWidget(indentedDivider(column));
        first = false;
        // A device without sessions is not in the hash and value() gives 0 for it. With two
        // sessions on device A and one that has no device id, A shows 2 and device B shows 0.
        layout->addWidget(buildDeviceRow(device, counts.value(device.deviceId),
                                         SessionDeviceLabels::isCurrentDevice(m_sessions, device.deviceId), column));
    }
    layout->addStretch(1);
    return wrapList(column, parent);
}

// Builds the usage line, the button for signing out the others and the scrolling rows. Only the
// rows scroll; the two parts above them stay in view.
QWidget* SessionDevicesScreen::buildSessionsTab(QWidget* parent)
{
    // The old widgets still exist at this point, as showTab() deletes them later. Without this
    // reset both accessors would keep pointing at them when no new list is made.
    m_signOutOthers = nullptr;
    m_usage = nullptr;
    if (!m_sessions || m_sessions->sessions.isEmpty()) return nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* page = new QWidget(parent);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(8);

    auto* usageRow = new QHBoxLayout();
    usageRow->setContentsMargins(16, 12, 16, 0);
    usageRow->setSpacing(8);
    usageRow->addWidget(new KitIcon(symbolIcon(KitGlyph::analytics, KitRole::primary), 20, KitRole::primary, page));
    // Three sessions with a limit of 5 read as "3 / 5"; a limit of 0 reads as unlimited.
    m_usage =
        new QLabel(SessionDeviceLabels::usageText(l10n, m_sessions->sessions.size(), m_sessions->maxPerUser), page);
    m_usage->setObjectName(QStringLiteral("sessionDevicesUsage"));
    m_usage->setTextFormat(Qt::PlainText);
    usageRow->addWidget(m_usage, 1);
    pageLayout->addLayout(usageRow);

    // With the current session as the only entry there is nothing to sign out, so the button is
    // left out and m_signOutOthers stays null.
    const bool othersExist = std::any_of(m_sessions->sessions.cbegin(), m_sessions->sessions.cend(),
                                         [](const OvAuthTokenInfo& session) { return !session.isCurrent; });
    if (othersExist) {
        auto* holder = new QHBoxLayout();
        holder->setContentsMargins(16, 0, 16, 0);
        m_signOutOthers = new KitButton(KitButton::Kind::tonal, l10n.sessDevSignOutOthers(), false, page);
        m_signOutOthers->setObjectName(QStringLiteral("sessionDevicesSignOutOthers"));
        m_signOutOthers->setLeadingIcon(symbolIcon(KitGlyph::logout, KitRole::onSecondaryContainer));
        m_signOutOthers->setMinimumHeight(40);
        connect(m_signOutOthers, &QPushButton::clicked, this, [this] { confirmRevokeAllOthers(); });
        holder->addWidget(m_signOutOthers);
        pageLayout->addLayout(holder);
        // Registered like the row buttons, so that busy disables it as well.
        m_actions.append({m_signOutOthers.data(), false});
    }

    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const OvAuthTokenInfo& session : std::as_const(m_sessions->sessions)) {
        if (!first) layout->addWidget(indentedDivider(column));
        first = false;
        layout->addWidget(buildSessionRow(session, column));
    }
    layout->addStretch(1);
    QWidget* list = wrapList(column, page);
    pageLayout->addWidget(list, 1);
    return page;
}

// Asks a yes or no question and gives true only for the confirm button. The texts are taken by
// value because a coroutine goes on using its parameters after the caller's statement has ended.
QCoro::Task<bool> SessionDevicesScreen::confirm(QString title, QString message, QString confirmLabel, bool destructive)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.sessDevCancel(), false, false, false},
                       OrvaneDialogAction<bool>{confirmLabel, true, true, destructive}};
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, message, title, options));
    // A dialog that closes without an answer counts as a refusal.
    co_return answer.value_or(false);
}

// Asks first, then revokes the one session. The session is a copy, so a load that finishes while
// the dialog is open cannot pull it away.
QCoro::Task<void> SessionDevicesScreen::confirmRemoveSession(OvAuthTokenInfo session)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool confirmed = co_await whileAlive(
        this, confirm(l10n.sessDevRemoveTitle(), l10n.sessDevRemoveMessage(), l10n.sessDevRemoveDevice(), false));
    if (!confirmed) co_return;
    // Set only after the user has agreed, so a cancelled dialog leaves the buttons alone. If a
    // load ends during the request, rebuild() applies the flag to the new buttons too.
    setBusy(true);
    const std::optional<bool> removed =
        co_await whileAlive(this, OvApiClient::instance().accounts().revokeSession(session.id, m_targetUid));
    setBusy(false);
    // Looked up again, so the messages do not rest on a reference taken before the waits.
    const AppLocalizations& shown = AppLocalizations::forContext(this);
    // No result and an answer of false are both treated as failure; the lists then stay as they
    // were and no load follows.
    if (removed.value_or(false)) {
        showSnack(shown.sessDevRemoved());
        co_await whileAlive(this, load());
    } else {
        showSnack(shown.sessDevRemoveFailed());
    }
}

// Takes the same steps as confirmRemoveSession() and shows the same texts, but revokes by device
// id.
QCoro::Task<void> SessionDevicesScreen::confirmRevokeDevice(OvDeviceInfo device)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool confirmed = co_await whileAlive(
        this, confirm(l10n.sessDevRemoveTitle(), l10n.sessDevRemoveMessage(), l10n.sessDevRemoveDevice(), false));
    if (!confirmed) co_return;
    setBusy(true);
    const std::optional<bool> removed =
        co_await whileAlive(this, OvApiClient::instance().accounts().revokeDevice(device.deviceId, m_targetUid));
    setBusy(false);
    const AppLocalizations& shown = AppLocalizations::forContext(this);
    if (removed.value_or(false)) {
        showSnack(shown.sessDevRemoved());
        co_await whileAlive(this, load());
    } else {
        showSnack(shown.sessDevRemoveFailed());
    }
}

// Signs out every session but the current one in a single request. Unlike the single removals, its
// confirm button is marked as destructive.
QCoro::Task<void> SessionDevicesScreen::confirmRevokeAllOthers()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool confirmed =
        co_await whileAlive(this, confirm(l10n.sessDevSignOutOthersTitle(), l10n.sessDevSignOutOthersMessage(),
                                          l10n.sessDevSignOutOthers(), true));
    if (!confirmed) co_return;
    setBusy(true);
    const std::optional<bool> done =
        co_await whileAlive(this, OvApiClient::instance().accounts().revokeAllOtherSessions(m_targetUid));
    setBusy(false);
    const AppLocalizations& shown = AppLocalizations::forContext(this);
    if (done.value_or(false)) {
        showSnack(shown.sessDevSignedOutOthers());
        co_await whileAlive(this, load());
    } else {
        showSnack(shown.sessDevSignOutOthersFailed());
    }
}

// Chooses how a sign-in is renamed: through its device when it has a device id, otherwise through
// the session itself.
QCoro::Task<void> SessionDevicesScreen::renameSessionDevice(OvAuthTokenInfo session)
{
    if (session.deviceId.isEmpty()) {
        co_await whileAlive(this, renameBySession(session));
        co_return;
    }
    OvDeviceInfo device;
    bool found = false;
    // The stored device is preferred, because its label is what the dialog offers for editing and
    // may differ from the one in the session.
    if (m_devices) {
        for (const OvDeviceInfo& candidate : std::as_const(m_devices->devices)) {
            if (candidate.deviceId == session.deviceId) {
                device = candidate;
                found = true;
                break;
            }
        }
    }
    // The devices request may have failed or may not list this device. A record made from the
    // session is enough, since renameDevice() reads only the id and the label.
    if (!found) {
        device.deviceId = session.deviceId;
        device.deviceName = session.deviceName;
        device.label = session.label;
        device.platform = session.platform;
        device.lastSeenAt = 0;
    }
    co_await whileAlive(this, renameDevice(device));
}

// Shows the rename dialog with the current label filled in. Cancelling gives no value, while
// saving an emptied field gives an empty string, which the callers do send to the server.
QCoro::Task<std::optional<QString>> SessionDevicesScreen::askLabel(QString current)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("renameDeviceContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = smallLabel(l10n.sessDevNameLabel(), content, KitRole::onSurfaceVariant);
    layout->addWidget(caption);
    auto* field = new QLineEdit(current, content);
    field->setObjectName(QStringLiteral("renameDeviceField"));
    // Also cuts a longer label that is already in the field: one of 60 characters is shown with
    // its first 50.
    field->setMaxLength(kDeviceNameMaxLength);
    field->setPlaceholderText(l10n.sessDevNameHint());
    field->setMinimumHeight(40);
    field->setMinimumWidth(280);
    layout->addWidget(field);
    auto* helperRow = new QHBoxLayout();
    helperRow->addWidget(smallLabel(l10n.sessDevNameHelper(), content, KitRole::onSurfaceVariant), 1);
    auto* counter = smallLabel(QString(), content, KitRole::onSurfaceVariant);
    counter->setObjectName(QStringLiteral("renameDeviceCounter"));
    counter->setWordWrap(false);
    helperRow->addWidget(counter, 0, Qt::AlignTop);
    layout->addLayout(helperRow);

    // The dialog deletes the field with itself: the text is kept aside.
    auto text = std::make_shared<QString>(current);
    // Keeps the copy and the counter in step with the field; "Laptop" shows 6/50. Spaces at the
    // ends are counted here although they are trimmed on saving.
    const auto update = [counter, text](const QString& now) {
        *text = now;
        counter->setText(QString::number(now.size()) + u'/' + QString::number(kDeviceNameMaxLength));
    };
    // Called once by hand, since the signal is not connected yet. It also replaces the copy with
    // the field's possibly shortened text.
    update(field->text());
    connect(field, &QLineEdit::textChanged, counter, update);
    // Waits for the event loop, because the field is not yet in a shown dialog here. With the
    // field as context, the call is dropped if the field is deleted first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });

    OrvaneDialogOptions<bool> options;
    options.content = content;
    options.actions = {OrvaneDialogAction<bool>{l10n.sessDevCancel(), std::nullopt, false, false},
                       OrvaneDialogAction<bool>{l10n.sessDevSave(), true, true, false}};
    const std::optional<bool> saved =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, QString(), l10n.sessDevRenameTitle(), options));
    // Cancel carries no value, and a dialog closed without an answer gives none either; both end
    // here.
    if (!saved.value_or(false)) co_return std::nullopt;
    co_return text->trimmed();
}

// Asks for a label and stores it under the device id. The request names no target user, unlike the
// removals, which fits the rows offering it only outside administrator mode.
QCoro::Task<void> SessionDevicesScreen::renameDevice(OvDeviceInfo device)
{
    const std::optional<QString> label = co_await whileAlive(this, askLabel(device.label));
    if (!label) co_return;
    setBusy(true);
    const std::optional<bool> renamed =
        co_await whileAlive(this, OvApiClient::instance().accounts().updateDeviceLabel(device.deviceId, *label));
    setBusy(false);
    const AppLocalizations& shown = AppLocalizations::forContext(this);
    if (renamed.value_or(false)) {
        showSnack(shown.sessDevRenamed());
        // Loads both lists again, so the new name reaches the Devices and the Sessions tab
        // together.
        co_await whileAlive(this, load());
    } else {
        showSnack(shown.sessDevRenameFailed());
    }
}

// Serves sign-ins without a device id, for which the label is stored under the session's id.
// Otherwise it runs like renameDevice().
QCoro::Task<void> SessionDevicesScreen::renameBySession(OvAuthTokenInfo session)
{
    const std::optional<QString> label = co_await whileAlive(this, askLabel(session.label));
    if (!label) co_return;
    setBusy(true);
    const std::optional<bool> renamed =
        co_await whileAlive(this, OvApiClient::instance().accounts().renameSession(session.id, *label));
    setBusy(false);
    const AppLocalizations& shown = AppLocalizations::forContext(this);
    if (renamed.value_or(false)) {
        showSnack(shown.sessDevRenamed());
        co_await whileAlive(this, load());
    } else {
        showSnack(shown.sessDevRenameFailed());
    }
}
