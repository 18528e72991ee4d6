/*
 * Lays real widgets over rows of the painted list: at most one MessageBubbleView for a whole row
 * and one SelectableMessageText for a row's text. Both are children of the viewport and are tied
 * to the row's key, not its number, so place() finds their row again after rows were added or
 * removed. place() has to run after scrolling, layout or model changes; it moves, updates, hides
 * or closes them. Mouse events that the list received reach the text through forwardToText.
 */
#include "features/conversation/message_list_live_views.h"

#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_host.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_row_params.h"
#include "features/conversation/message_row_painter.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "features/messages/bubble/selectable_message_text.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>

MessageListLiveViews::MessageListLiveViews(QAbstractItemView* view, MessageListHost& host, MessageListRowParams& rows)
    : QObject(view), m_view(view), m_host(host), m_rows(rows)
{}

MessageBubbleView* MessageListLiveViews::row() const
{
    return m_live;
}

SelectableMessageText* MessageListLiveViews::text() const
{
    return m_liveText;
}

void MessageListLiveViews::setEnvironment(const MessageBubble::Environment& env)
{
    if (m_live) m_live->setEnvironment(env);
    // The selectable copy follows the painted text; a new look drops it.
    closeText();
}

MessageBubbleView* MessageListLiveViews::openRow(int row)
{
    const QString key = m_host.listModel()->keyAt(row);
    // Opening the same row again hands back the view in place, so whatever runs in it goes on.
    // Another row's view is closed first.
    if (m_live && m_liveKey == key) return m_live;
    closeRow();
    auto* live = new MessageBubbleView(m_rows.paramsFor(row), m_view->viewport());
    live->setObjectName(QStringLiteral("liveMessageRow"));
    if (auto* painter = dynamic_cast<BubbleRowPainter*>(&m_host.rowPainter()))
        live->setEnvironment(painter->environment());
    // The new view starts with the attachment state the delegate holds for this row, not with a
    // blank one.
    MessageBubble::AttachmentVisual visual = m_host.listDelegate()->rowState(key).attachment;
    live->bubble().setAttachmentVisual(visual);
    live->installEventFilter(this);
    m_live = live;
    m_liveKey = key;
    // Remembers which revision the parameters above came from, so place() sets them again only
    // after a change. The view, key and revision must all be set before place(), which works from
    // them.
    m_liveRevision = m_host.listModel()->revisionAt(row);
    place();
    live->show();
    return live;
}

void MessageListLiveViews::closeRow()
{
    if (m_live) {
        m_live->hide();
        // Deletion waits for the event loop, because the call may come from within one of the
        // view's own events. Hiding it takes it off the screen until then.
        m_live->deleteLater();
    }
    m_live = nullptr;
    // The key is copied and the members are cleared before the delegate and host are called, so
    // code they run finds no live row any more.
    const QString key = m_liveKey;
    m_liveKey.clear();
    if (!key.isEmpty()) {
        MessageListDelegate::RowState state = m_host.listDelegate()->rowState(key);
        // The row's state outlives the view. Extra height left in it would keep the row taller
        // than its painted bubble, so it goes back to 0; the host is told only when the delegate
        // reports a change.
        if (state.liveExtraHeight != 0) {
            state.liveExtraHeight = 0;
            if (m_host.listDelegate()->setRowState(key, state)) m_host.repaintRow(key, true);
        }
    }
}

void MessageListLiveViews::openText(int row)
{
    closeText();
    const MessageListModel* model = m_host.listModel();
    const ChatMessage& message = model->messageAt(row);
    // A row painter of another kind has no environment to build the copy from; the call then ends
    // with the old copy closed and no new one.
    auto* painter = dynamic_cast<BubbleRowPainter*>(&m_host.rowPainter());
    if (!painter) return;
    const MessageBubble::Environment& env = painter->environment();
    const QString key = model->keyAt(row);
    // The callback below can run much later. The guarded pointer covers the case that this object
    // is gone by then, and the key is turned into a row only at that moment, since row numbers
    // shift.
    QPointer<MessageListLiveViews> self(this);
    auto* text = new SelectableMessageText(
        message.text, env.markdownEnabled, env.theme, env.theme.onSurface,
        [self, key] {
            if (!self) return QList<MessageAction>{};
            return self->m_rows.actionsFor(self->m_host.listModel()->rowOfKey(key), false);
        },
        m_view->viewport());
    connect(text, &SelectableMessageText::menuShown, this, &MessageListLiveViews::contextMenuShown);
    m_liveText = text;
    m_liveTextKey = key;
    // place() closes a copy whose revision differs from the row's, so this is set before it runs.
    m_liveTextRevision = model->revisionAt(row);
    place();
    text->show();
    text->settle();
}

void MessageListLiveViews::closeText()
{
    if (m_liveText) {
        m_liveText->hide();
        m_liveText->deleteLater();
    }
    m_liveText = nullptr;
    m_liveTextKey.clear();
    m_textDragging = false;
    // The target is a widget inside the copy. Kept any longer, it would take the next forwarded
    // event to a widget about to be deleted.
    m_textTarget = nullptr;
}

void MessageListLiveViews::place()
{
    MessageListModel* model = m_host.listModel();
    MessageListDelegate* delegate = m_host.listDelegate();
    const QRect visible = m_view->viewport()->rect();
    if (m_live) {
        const int row = model->rowOfKey(m_liveKey);
        // The message has left the model, so there is no row to lie over.
        if (row < 0) {
            closeRow();
        } else {
            // The live row is updated in place when its message changes, unlike the text copy
            // below, which is closed.
            if (model->revisionAt(row) != m_liveRevision) {
                m_liveRevision = model->revisionAt(row);
                m_live->setParams(m_rows.paramsFor(row));
            }
            const QRect rect = m_view->visualRect(model->index(row));
            // A playing row keeps its player while scrolled away; it is only hidden.
            m_live->setGeometry(QRect(rect.left(), rect.top(), delegate->rowWidth(), rect.height()));
            m_live->setVisible(rect.intersects(visible));
        }
    }
    if (m_liveText) {
        const int row = model->rowOfKey(m_liveTextKey);
        // A row that is gone gives an empty rect and a null bubble, and the test below closes the
        // copy.
        const QRect rect = row >= 0 ? m_view->visualRect(model->index(row)) : QRect();
        const MessageBubble* bubble =
            row >= 0 ? m_host.rowPainter().bubble(model->messageAt(row), delegate->contextAt(row), delegate->rowWidth())
                     : nullptr;
        // The copy goes away when the row scrolls out of view or its text changes.
        if (!bubble || !rect.intersects(visible) || bubble->content() != MessageBubble::Content::text ||
            model->revisionAt(row) != m_liveTextRevision) {
            closeText();
            return;
        }
        const QRect content = bubble->contentRect().translated(rect.topLeft());
        // A short text can have content narrower than the width it was laid out at: with content
        // of 180 and a layout width of 240 the copy gets 240, which leaves its lines the same
        // room. The height is at least 1.
        const int width = std::max(content.width(), bubble->textLayoutWidth());
        m_liveText->setGeometry(QRect(content.topLeft(), QSize(width, std::max(content.height(), 1))));
    }
}

void MessageListLiveViews::forwardToText(QEvent::Type type, const QPoint& position, Qt::MouseButton button,
                                         Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!m_liveText) return;
    QWidget* viewport = m_view->viewport();
    // The first event picks the widget and later ones keep it, much as a mouse grab does, so a
    // selection dragged out of one text view goes on there instead of jumping to another.
    if (!m_textTarget) {
        const QPoint inText = m_liveText->mapFrom(viewport, position);
        QWidget* target = m_liveText->childAt(inText);
        if (!target) {
            // A position beside the inner widgets goes to the first text view. Its viewport is the
            // target because a QTextEdit gets its mouse events through that.
            const QList<QTextEdit*> views = m_liveText->textViews();
            if (views.isEmpty()) return;
            target = views.first()->viewport();
        }
        m_textTarget = target;
    }
    QWidget* target = m_textTarget;
    // The copy is a child of the list's viewport, so the viewport is an ancestor of the target, as
    // mapFrom expects.
    const QPointF local = target->mapFrom(viewport, position);
    const QPointF global = viewport->mapToGlobal(QPointF(position));
    // The copy takes the keyboard focus like a pressed text does (Ctrl+C copies).
    if (type == QEvent::MouseButtonPress) target->setFocus(Qt::MouseFocusReason);
    // The target's own coordinates serve as both local and window position. sendEvent delivers
    // before it returns and does not take ownership, so the event can live on the stack.
    QMouseEvent forwarded(type, local, local, global, button, buttons, modifiers);
    QCoreApplication::sendEvent(target, &forwarded);
}

bool MessageListLiveViews::eventFilter(QObject* watched, QEvent* event)
{
    // The type goes first: a row being destroyed still sends events, and reading
    // m_live for those would downcast a half-destroyed widget.
    if (event->type() == QEvent::Enter && watched == m_live) Q_EMIT pointerEnteredRow();
    // The filter only watches: the event goes on to the live row, which still handles the pointer
    // entering it.
    return QObject::eventFilter(watched, event);
}
