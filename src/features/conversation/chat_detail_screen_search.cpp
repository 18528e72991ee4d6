// The conversation view's search: Ctrl+F lays the search page over the view;
// a chosen hit closes it and the view jumps to that message.
#include "features/conversation/chat_detail_screen.h"

#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_search_messages_screen.h"

#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QPointer>
#include <QShortcut>
#include <QTimer>

void ChatDetailScreen::setupSearch()
{
    m_searchKey = new QShortcut(QKeySequence::Find, this);
    m_searchKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_searchKey, &QShortcut::activated, this, [this] { openMessageSearch(); });
}

ChatSearchMessagesScreen* ChatDetailScreen::openMessageSearch()
{
    if (!isValidRoom()) return nullptr;
    if (m_messageSearch) {
        m_messageSearch->raise();
        m_messageSearch->searchField()->setFocus(Qt::ShortcutFocusReason);
        return m_messageSearch;
    }
    ChatSearchMessagesScreen* search = ChatSearchMessagesScreen::openOver(this, m_roomId);
    m_messageSearch = search;
    const QString roomId = m_roomId;
    const int generation = m_roomGeneration;
    connect(search, &ChatSearchMessagesScreen::messageChosen, this,
            [this, roomId, generation](const ChatMessage& message) {
                // A hit of a room the view has left since is not looked for here.
                if (roomId != m_roomId || generation != m_roomGeneration) return;
                if (m_inputBar) m_inputBar->field()->setFocus(Qt::OtherFocusReason);
                jumpToMessage(message);
            });
    connect(search, &ChatSearchMessagesScreen::dismissed, this, [this] {
        // Once the page is gone: the input takes the keys again.
        if (!m_inputBar) return;
        QPointer<QWidget> field(m_inputBar->field());
        QTimer::singleShot(0, this, [field] {
            if (field) field->setFocus(Qt::OtherFocusReason);
        });
    });
    return search;
}
