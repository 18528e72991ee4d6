/*
 * Shows the contacts of the chat data in a list view and opens a profile on click. A delivery that
 * touches contacts leads to refresh(), which reloads the whole list into the model and switches
 * between the view and the empty state. Presence takes a shorter path: it only repaints the view,
 * because the delegate looks it up while painting.
 */
#include "features/conversation/contact_list_widget.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/session.h"
#include "features/conversation/contact_list_model.h"
#include "features/conversation/contact_tile_delegate.h"
#include "features/conversation/conversation_navigation.h"
#include "ui/empty_state.h"

#include <QListView>
#include <QVBoxLayout>

ContactListWidget::ContactListWidget(const SessionHolder& sessions, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("contactListWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new ContactListModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("contactList"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new ContactTileDelegate(sessions, m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSpacing(2);
    // Holds because the delegate gives every row the same height; a delegate with varying heights
    // would need this removed.
    m_view->setUniformItemSizes(true);
    m_view->setMouseTracking(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_view);
    connect(m_view, &QListView::clicked, this, [](const QModelIndex& index) {
        ConversationNavigation::push(profileLocation(index.data(ContactListModel::RoomIdRole).toString()));
    });
    // The model, view and layout must exist before refresh() runs, both here at the end and on
    // later deliveries.
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, &ContactListWidget::onChanges);
    // The online dots.
    connect(&sessions, &SessionHolder::presenceChanged, m_view->viewport(), qOverload<>(&QWidget::update));
    refresh();
}

QStringList ContactListWidget::names() const
{
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row)
        names << m_model->contactAt(row)->name;
    return names;
}

QString ContactListWidget::profileLocation(const QString& contactId)
{
    // Only a leading capital U is cut off: "U12" gives "/user/12", and "12" gives the same.
    const QString uid = contactId.startsWith(u'U') ? contactId.mid(1) : contactId;
    return QStringLiteral("/user/") + uid;
}

void ContactListWidget::onChanges(const ChatChanges& changes)
{
    // Deliveries can carry several kinds of change in one mask; those without the contacts flag
    // are ignored.
    if (changes.entities & EntityChangeFlag::contacts) refresh();
}

void ContactListWidget::refresh()
{
    const QList<Contact>& contacts = ChatDataService::instance().list().contacts();
    m_model->setContacts(contacts);
    const bool empty = contacts.isEmpty();
    m_view->setVisible(!empty);
    // Built at the first empty list and kept while the list stays empty, so repeated deliveries do
    // not stack up copies.
    if (empty && !m_empty) {
        EmptyState::Params params;
        params.title = AppLocalizations::forContext(this).convNoContacts();
        params.fill = true;
        m_empty = new EmptyState(params, this);
        m_empty->setObjectName(QStringLiteral("contactListEmpty"));
        layout()->addWidget(m_empty);
    } else if (!empty && m_empty) {
        // m_empty is a QPointer and turns null here, which lets a later empty list build the state
        // again. The deleted widget also leaves the layout by itself.
        delete m_empty;
    }
}
