/*
 * Decides when the hover toolbar of a painted row appears, where it sits and when it goes. hover
 * and pointerLeft only start one of two single-shot timers, and showNow or hideNow does the work
 * when a timer ends. The row is remembered by key and looked up again at each step, because the
 * model can change while a timer runs. After scrolling or a layout change place must be called to
 * keep the toolbar at its row.
 */
#include "features/conversation/message_list_hover_toolbar.h"

#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_host.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_row_params.h"
#include "features/conversation/message_row_painter.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "features/messages/bubble/message_hover_action_menu.h"

#include <QAbstractItemView>

MessageListHoverToolbar::MessageListHoverToolbar(QAbstractItemView* view, MessageListHost& host,
                                                 MessageListRowParams& rows)
    : QObject(view), m_view(view), m_host(host), m_rows(rows)
{
    m_showTimer.setSingleShot(true);
    m_hideTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &MessageListHoverToolbar::showNow);
    connect(&m_hideTimer, &QTimer::timeout, this, &MessageListHoverToolbar::hideNow);
}

MessageListHoverToolbar::~MessageListHoverToolbar()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    // The toolbar is a child of the window, not of this object, so it has to be removed here.
    if (m_menu) m_menu->deleteLater();
}

QWidget* MessageListHoverToolbar::menu() const
{
    return m_menu;
}

void MessageListHoverToolbar::hover(const QString& key)
{
    if (key == m_hoveredKey) return;
    // The hide is scheduled first: scheduleShow stops it again for a row that can have a toolbar,
    // while for an upload placeholder it returns early and the old toolbar still goes.
    if (!m_hoveredKey.isEmpty()) scheduleHide();
    m_hoveredKey = key;
    if (!key.isEmpty()) scheduleShow(key);
}

void MessageListHoverToolbar::pointerLeft()
{
    if (!m_hoveredKey.isEmpty()) scheduleHide();
    m_hoveredKey.clear();
}

void MessageListHoverToolbar::dismiss()
{
    hideNow();
    m_hoveredKey.clear();
}

void MessageListHoverToolbar::scheduleShow(const QString& key)
{
    const int row = m_host.listModel()->rowOfKey(key);
    if (row < 0 || m_host.listModel()->messageAt(row).isUploadPlaceholder) return;
    m_hideTimer.stop();
    m_showTimer.stop();
    // A toolbar of another row closes at once, but that of the same row stays, and showNow then
    // leaves it as it is.
    if (m_menu && m_menuKey != key) hideNow();
    if (MessageBubbleView* other = MessageBubbleView::openHoverMenuOwner()) other->hideHoverActionsImmediately();
    m_pendingKey = key;
    m_showTimer.start(MessageBubbleTimings::instance().hoverShowMs);
}

void MessageListHoverToolbar::scheduleHide()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    m_hideTimer.start(MessageBubbleTimings::instance().hoverHideMs);
}

void MessageListHoverToolbar::showNow()
{
    m_hideTimer.stop();
    if (m_menu && m_menuKey == m_pendingKey) return;
    const int row = m_host.listModel()->rowOfKey(m_pendingKey);
    QWidget* overlay = m_view->window();
    if (row < 0 || !overlay || !m_view->isVisible()) return;
    const QList<MessageAction> list = filterActions(m_rows.actionsFor(row, false), isHoverKind);
    if (list.isEmpty()) return;
    if (m_menu) hideNow();
    auto* menu = new MessageHoverActionMenu(list, m_host.listModel()->messageAt(row).id, overlay);
    // Moving from the row onto the toolbar would otherwise let the hide timer run out under the
    // pointer.
    connect(menu, &MessageHoverActionMenu::entered, this, [this] {
        m_showTimer.stop();
        m_hideTimer.stop();
    });
    connect(menu, &MessageHoverActionMenu::left, this, &MessageListHoverToolbar::scheduleHide);
    m_menu = menu;
    m_menuKey = m_pendingKey;
    place();
    menu->show();
    menu->raise();
}

void MessageListHoverToolbar::place()
{
    if (!m_menu) return;
    const int row = m_host.listModel()->rowOfKey(m_menuKey);
    if (row < 0) {
        hideNow();
        return;
    }
    const QModelIndex index = m_host.listModel()->index(row);
    const QRect rowRect = m_view->visualRect(index);
    if (!rowRect.intersects(m_view->viewport()->rect())) {
        hideNow();
        return;
    }
    // Without a bubble the toolbar is placed by the whole row. The bubble's rectangle is relative
    // to the row, so it is moved by the row's corner before it is mapped from the viewport to the
    // window.
    QRect body = rowRect;
    const MessageRowContext context = m_host.listDelegate()->contextAt(row);
    if (const MessageBubble* bubble =
            m_host.rowPainter().bubble(m_host.listModel()->messageAt(row), context, m_host.listDelegate()->rowWidth()))
        body = bubble->bodyRect().translated(rowRect.topLeft());
    QWidget* overlay = m_menu->parentWidget();
    const QRect inOverlay(m_view->viewport()->mapTo(overlay, body.topLeft()), body.size());
    m_menu->move(hoverMenuPosition(inOverlay, overlay->size(), hoverMenuWidth(m_menu->actions())));
}

void MessageListHoverToolbar::hideNow()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    if (m_menu) {
        m_menu->hide();
        // Deletion waits for the event loop, in case the toolbar is still handling an event. The
        // pointer is cleared right away, so a new toolbar can be made meanwhile.
        m_menu->deleteLater();
    }
    m_menu = nullptr;
    m_menuKey.clear();
}
