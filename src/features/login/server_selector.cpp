/*
 * Keeps the list of saved servers with its selected index, mirrors the selection in a chip and
 * carries changes through to storage and the API layer. Construction builds the chip, loads the
 * list and starts a probe; a click opens the sheet, whose handlers lead back into the coroutines
 * that change the list. These share m_servers and m_selectedIndex, which can change at any
 * suspension, so an index is checked again after a wait. A generation counter settles which of
 * several overlapping probes may report.
 */
#include "features/login/server_selector.h"

#include "api/domain_trust_service.h"
#include "api/ov_api_client.h"
#include "api/server_branding_service.h"
#include "base/while_alive.h"
#include "chat/chat_ws_service.h"
#include "chat/session.h"
#include "features/login/login_texts.h"
#include "features/login/saved_server_store.h"
#include "features/login/server_bottom_sheet.h"
#include "session/auth_state.h"
#include "ui/app_sheet.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

ServerSelector::ServerSelector(SessionHolder& sessions, std::function<void()> onServerChanged, QWidget* parent)
    : QWidget(parent), m_sessions(sessions), m_onServerChanged(std::move(onServerChanged)),
      m_servers(SavedServerStore::defaultServers())
{
    // Equal stretches on both sides keep the chip centred in the row.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    m_chip = new QPushButton(this);
    m_chip->setObjectName(QStringLiteral("serverChip"));
    m_chip->setCursor(Qt::PointingHandCursor);
    auto* chipLayout = new QHBoxLayout(m_chip);
    // The chip is as wide as its name, status and unfold mark.
    chipLayout->setSizeConstraint(QLayout::SetMinimumSize);
    chipLayout->setContentsMargins(14, 10, 10, 10);
    chipLayout->setSpacing(8);
    m_name = new QLabel(m_chip);
    QFont font = m_name->font();
    font.setWeight(QFont::Medium);
    m_name->setFont(font);
    // The widgets on the chip let mouse events through, so a press anywhere on it reaches the
    // button.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    chipLayout->addWidget(m_name);
    m_spinner = new InlineLoadingIndicator(16, 0, m_chip);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    chipLayout->addWidget(m_spinner);
    m_statusIcon = new QLabel(m_chip);
    m_statusIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    chipLayout->addWidget(m_statusIcon);
    auto* unfold = new KitIcon(kitGlyphIcon(KitGlyph::unfoldMore), 18, KitRole::onSurfaceVariant, m_chip);
    unfold->setAttribute(Qt::WA_TransparentForMouseEvents);
    chipLayout->addWidget(unfold);
    layout->addWidget(m_chip);
    layout->addStretch(1);
    connect(m_chip, &QPushButton::clicked, this, [this] { showServerDialog(); });

    // Comes last because updateChip touches the labels and the spinner created above.
    loadServers();
}

void ServerSelector::loadServers()
{
    const SavedServerStore::Loaded loaded = SavedServerStore::load();
    m_servers = loaded.servers;
    m_selectedIndex = loaded.selectedIndex;
    m_isLoading = false;
    updateChip();
    // The task is not awaited: it runs up to its first suspension here and finishes later from the
    // event loop.
    probeSelectedServer();
}

void ServerSelector::saveServers()
{
    SavedServerStore::save(m_servers, m_selectedIndex);
}

void ServerSelector::updateChip()
{
    m_chip->setVisible(!m_isLoading);
    // An index outside the list leaves the previous name standing instead of reading past the end.
    if (m_selectedIndex >= 0 && m_selectedIndex < m_servers.size())
        m_name->setText(m_servers.at(m_selectedIndex).displayName);
    // Spinner and status icon exclude each other: loading shows the spinner, either outcome shows
    // the icon.
    m_spinner->setVisible(m_probeStatus == ProbeStatus::loading);
    m_statusIcon->setVisible(m_probeStatus != ProbeStatus::loading);
    const bool connected = m_probeStatus == ProbeStatus::connected;
    m_statusIcon->setPixmap(kitGlyphIcon(connected ? KitGlyph::checkCircle : KitGlyph::cancel,
                                         KitStyle::color(this, connected ? KitRole::primary : KitRole::error))
                                .pixmap(18, 18));
}

QCoro::Task<void> ServerSelector::probeSelectedServer()
{
    // Each probe takes its own number. If probe 1 is still waiting when a new selection starts
    // probe 2, the counter stands at 2, so probe 1 wakes with 1 and leaves without touching the
    // status.
    const int generation = ++m_probeGeneration;
    m_probeStatus = ProbeStatus::loading;
    updateChip();
    Q_EMIT probeStatusChanged(m_probeStatus);
    bool reachable = false;
    if (m_selectedIndex >= 0 && m_selectedIndex < m_servers.size()) {
        // A copy, because the list may be edited or reordered while the probe is pending.
        const ServerInfo entry = m_servers.at(m_selectedIndex);
        reachable = co_await whileAlive(this, OvApiClient::instance().server().probeServer(entry));
    } else {
        // With no valid selection the transport's own connection is probed instead.
        reachable = co_await whileAlive(this, OvApiClient::instance().transport().probeServerConnection());
    }
    if (generation != m_probeGeneration) co_return;
    m_probeStatus = reachable ? ProbeStatus::connected : ProbeStatus::failed;
    updateChip();
    Q_EMIT probeStatusChanged(m_probeStatus);
}

QCoro::Task<void> ServerSelector::signOutBeforeSwitch()
{
    auto& auth = AuthState::instance();
    if (!auth.isSignedIn()) co_return;
    // The chat connection is closed before the logout is awaited, so it does not stay open during
    // that wait. There may be no chat service, hence the null test.
    if (ChatWsService* ws = m_sessions.ws()) ws->disconnect();
    co_await whileAlive(this, auth.logout());
}

void ServerSelector::afterSwitch()
{
    OvApiClient::instance().transport().invalidateCache();
    // Both refreshes are started side by side and not awaited; dropping a task object does not
    // stop its coroutine.
    QCoro::Task<void> host = DomainTrustService::instance().refreshServerHost();
    QCoro::Task<void> branding = ServerBrandingService::instance().refresh();
    Q_UNUSED(host)
    Q_UNUSED(branding)
}

QCoro::Task<void> ServerSelector::selectServer(int index)
{
    // Callback and sheet are taken before the wait, so the steps at the end act on the sheet that
    // was open when the choice was made. The QPointer turns null if that sheet is deleted
    // meanwhile.
    const std::function<void()> onChanged = m_onServerChanged;
    QPointer<SheetScaffold> sheet = m_sheet;
    co_await whileAlive(this, signOutBeforeSwitch());
    // Tested after the wait, since the list may have shrunk during the sign-out.
    if (index < 0 || index >= m_servers.size()) co_return;
    m_selectedIndex = index;
    updateChip();
    saveServers();
    afterSwitch();
    probeSelectedServer();
    if (onChanged) onChanged();
    if (sheet) sheet->dismiss();
}

QCoro::Task<void> ServerSelector::addServer(ServerInfo entry)
{
    co_await whileAlive(this, signOutBeforeSwitch());
    m_servers.append(entry);
    // The new entry becomes the selection: appended to two servers, it makes the size 3 and the
    // index 2.
    m_selectedIndex = static_cast<int>(m_servers.size()) - 1;
    updateChip();
    saveServers();
    afterSwitch();
    probeSelectedServer();
    if (m_onServerChanged) m_onServerChanged();
}

QCoro::Task<void> ServerSelector::editServer(int index, ServerInfo entry)
{
    if (index < 0 || index >= m_servers.size()) co_return;
    // Decided before the wait. Editing an unselected entry needs only the save, with no sign-out,
    // probe or callback.
    const bool selected = index == m_selectedIndex;
    if (selected) co_await whileAlive(this, signOutBeforeSwitch());
    // The sign-out may have suspended, so the upper bound is tested again before the write.
    if (index >= m_servers.size()) co_return;
    m_servers[index] = entry;
    updateChip();
    saveServers();
    if (!selected) co_return;
    afterSwitch();
    probeSelectedServer();
    if (m_onServerChanged) m_onServerChanged();
}

QCoro::Task<void> ServerSelector::deleteServer(int index)
{
    // The last remaining server cannot be deleted, so the list never becomes empty here.
    if (m_servers.size() <= 1 || index < 0 || index >= m_servers.size()) co_return;
    m_servers.removeAt(index);
    // Keeps the index on the same server when an earlier one goes: with index 2 selected, deleting
    // 0 gives 1. Deleting the selected entry at the end, 2 of three, skips this step and is
    // clamped to 1 by the next; deleting it further up selects the entry that moves into its
    // place.
    if (index < m_selectedIndex) --m_selectedIndex;
    if (m_selectedIndex >= m_servers.size()) m_selectedIndex = static_cast<int>(m_servers.size()) - 1;
    updateChip();
    saveServers();
    afterSwitch();
    probeSelectedServer();
    if (m_onServerChanged) m_onServerChanged();
}

QCoro::Task<void> ServerSelector::showServerDialog()
{
    // One sheet at a time: a second click does nothing while the first sheet exists.
    if (m_sheet) co_return;
    // The handlers are stored in the sheet's content, so they hold a guarded pointer and do
    // nothing once the selector is gone.
    QPointer<ServerSelector> self(this);
    ServerBottomSheet::Handlers handlers;
    handlers.onSelect = [self](int index) {
        if (self) self->selectServer(index);
    };
    handlers.onAdd = [self](ServerInfo entry) -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->addServer(entry));
    };
    handlers.onEdit = [self](int index, ServerInfo entry) -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->editServer(index, entry));
    };
    handlers.onDelete = [self](int index) -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->deleteServer(index));
    };
    // The sheet starts from copies; its changes come back through the handlers.
    const QList<ServerInfo> servers = m_servers;
    const int selected = m_selectedIndex;
    const QString title = loginTexts(this).serverSelectTitle();
    const AppSheet::Builder builder = [self, servers, selected, handlers, title]() {
        auto* sheet = new SheetScaffold(title, 0.9);
        sheet->setBody(new ServerBottomSheet(servers, selected, handlers, sheet));
        if (self) self->m_sheet = sheet;
        return sheet;
    };
    co_await whileAlive(this, AppSheet::open(this, builder));
}
