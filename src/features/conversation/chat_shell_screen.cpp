/*
 * Lays out the routed page, with a conversation sidebar before it in the row while the screen
 * registry reports an expanded layout. rebuild() switches between the two arrangements, and
 * applyWidth() puts m_width and m_collapsed onto the sidebar if there is one. The sidebar reports
 * drags and toggles through callbacks that change these two fields; they are stored when a drag
 * ends or a toggle happens. The fields outlive the sidebar, so a newly built one starts from the
 * same state.
 */
#include "features/conversation/chat_shell_screen.h"

#include "features/conversation/chat_list_screen.h"
#include "models/settings_service.h"
#include "shell/route_screen_registry.h"

#include <QEvent>
#include <QHBoxLayout>

namespace {

const QString kCollapsedKey = QStringLiteral("chat_list_collapsed");
const QString kWidthKey = QStringLiteral("chat_sidebar_width");

} // namespace

ChatShellScreen::ChatShellScreen(SessionHolder& sessions, QWidget* child, QWidget* parent)
    : QWidget(parent), m_sessions(sessions), m_child(child)
{
    setObjectName(QStringLiteral("chatShellScreen"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    if (m_child) m_child->setParent(this);
    // Comes before rebuild(), which hands m_collapsed to the new sidebar; the applyWidth() inside
    // it finds no sidebar yet and returns.
    loadDividerPosition();
    rebuild();
    connect(&SettingsService::instance(), &SettingsService::changed, this, &ChatShellScreen::rebuild);
}

ChatShellScreen::~ChatShellScreen()
{
    // The routed page closes after this object: its last writes must not call back here.
    disconnect(&SettingsService::instance(), nullptr, this, nullptr);
}

void ChatShellScreen::loadDividerPosition()
{
    SettingsService& settings = SettingsService::instance();
    m_collapsed = settings.getValue(kCollapsedKey, false);
    // Stored values are used as read; only a drag clamps them.
    m_width = settings.getValue(kWidthKey, kDefaultWidth);
    // A result equal to the default may be a fallback, so an existing key is read once more as an
    // integer.
    if (settings.contains(kWidthKey) && m_width == kDefaultWidth)
        m_width = static_cast<double>(settings.getValue<qint64>(kWidthKey, static_cast<qint64>(kDefaultWidth)));
    applyWidth();
}

void ChatShellScreen::saveDividerPosition()
{
    SettingsService& settings = SettingsService::instance();
    settings.setValue(kCollapsedKey, m_collapsed);
    settings.setValue(kWidthKey, m_width);
}

void ChatShellScreen::rebuild()
{
    const bool expanded = RouteScreenRegistry::instance().expandedLayout();
    // Resizes and settings changes both land here; without this return each would replace the
    // sidebar. m_built lets the first call through even when expanded is false, the field's
    // initial value.
    if (m_built && expanded == m_expandedLayout) return;
    m_built = true;
    m_expandedLayout = expanded;
    // Deletes the layout items only; the page widget lives on and is added again below.
    while (QLayoutItem* item = m_row->takeAt(0))
        delete item;
    if (m_sidebarBox) {
        m_sidebarBox->deleteLater();
        // The old box survives until the event loop deletes it, so the pointers are cleared now
        // and eventFilter() and applyWidth() ignore it.
        m_sidebarBox = nullptr;
        m_sidebar = nullptr;
    }
    if (expanded) {
        m_row->setContentsMargins(16, 16, 0, 16);
        m_sidebarBox = new QWidget(this);
        m_sidebarBox->setObjectName(QStringLiteral("chatSidebarBox"));
        m_sidebarBox->setAttribute(Qt::WA_Hover);
        m_sidebarBox->installEventFilter(this);
        auto* boxLayout = new QHBoxLayout(m_sidebarBox);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        ChatListScreen::Params params;
        params.sidebarMode = true;
        params.collapsed = m_collapsed;
        params.hovered = m_hovered;
        params.onToggleCollapse = [this] { toggleCollapse(); };
        params.onResizeDrag = [this](double delta) { updateDividerPosition(delta); };
        params.onResizeEnd = [this] { endResize(); };
        m_sidebar = new ChatListScreen(m_sessions, params, m_sidebarBox);
        boxLayout->addWidget(m_sidebar);
        m_row->addWidget(m_sidebarBox);
        m_row->addSpacing(8);
        applyWidth();
    } else {
        m_row->setContentsMargins(0, 0, 0, 0);
    }
    if (m_child) m_row->addWidget(m_child, 1);
}

void ChatShellScreen::applyWidth()
{
    if (!m_sidebarBox) return;
    // The cast drops the fraction, but m_width keeps it, so small drag steps add up: three of 0.4
    // from 260 show 261.
    m_sidebarBox->setFixedWidth(m_collapsed ? kCollapsedWidth : static_cast<int>(m_width));
    if (m_sidebar) m_sidebar->setCollapsed(m_collapsed);
}

void ChatShellScreen::updateDividerPosition(double delta)
{
    // A drag on a collapsed sidebar first opens it at 260: a delta of 15 gives 275, and -100 gives
    // 160, clamped to 200.
    if (m_collapsed) {
        m_collapsed = false;
        m_width = kReexpandWidth;
        applyWidth();
    }
    m_width = std::clamp(m_width + delta, kMinWidth, kMaxWidth);
    applyWidth();
}

void ChatShellScreen::endResize()
{
    // The clamp stops at 200, so a drag that ends there collapses the sidebar; 260 is kept as the
    // width for the next expansion.
    if (m_width <= kMinWidth) {
        m_collapsed = true;
        m_width = kReexpandWidth;
        applyWidth();
    }
    saveDividerPosition();
}

void ChatShellScreen::toggleCollapse()
{
    m_collapsed = !m_collapsed;
    applyWidth();
    saveDividerPosition();
}

bool ChatShellScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sidebarBox && m_sidebar) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
            m_hovered = true;
            m_sidebar->setHovered(true);
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
            m_hovered = false;
            m_sidebar->setHovered(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatShellScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuild();
}
