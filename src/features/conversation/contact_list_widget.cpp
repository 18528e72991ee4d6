#include "features/conversation/contact_list_widget.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/presence_service.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/room_tile_delegate.h"
#include "features/people/online_avatar_badge.h"
#include "ui/empty_state.h"
#include "ui/kit_style.h"

#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

ContactListWidget::ContactListWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("contactListWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("contactList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(41, 41));
    m_list->setSpacing(2);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [](QListWidgetItem* item) {
        ConversationNavigation::push(profileLocation(item->data(Qt::UserRole).toString()));
    });
    connect(&ChatDataService::instance(), &ChatDataService::changed, this, &ContactListWidget::refresh);
    connect(&PresenceService::instance(), &PresenceService::changed, this, &ContactListWidget::refresh);
    refresh();
}

QString ContactListWidget::profileLocation(const QString& contactId)
{
    const QString uid = contactId.startsWith(u'U') ? contactId.mid(1) : contactId;
    return QStringLiteral("/user/") + uid;
}

void ContactListWidget::refresh()
{
    const QList<Contact>& contacts = ChatDataService::instance().contacts();
    m_list->clear();
    for (const Contact& contact : contacts) {
        // One pixel more on the right and below for the online dot.
        QPixmap avatar(41 * devicePixelRatio(), 41 * devicePixelRatio());
        avatar.setDevicePixelRatio(devicePixelRatio());
        avatar.fill(Qt::transparent);
        QPainter painter(&avatar);
        RoomTileDelegate::paintAvatar(painter, QRect(0, 0, 40, 40), contact.name, false, palette());
        if (OnlineAvatarBadge::showsDot(OnlineAvatarBadge::uidOfRoom(contact.roomId)))
            OnlineAvatarBadge::paintDot(painter, QRectF(0, 0, 40, 40), 20, KitStyle::color(this, KitRole::surface));
        painter.end();
        auto* item = new QListWidgetItem(QIcon(avatar), contact.name, m_list);
        item->setData(Qt::UserRole, contact.roomId);
        item->setSizeHint(QSize(0, 56));
    }
    const bool empty = contacts.isEmpty();
    m_list->setVisible(!empty);
    if (empty && !m_empty) {
        EmptyState::Params params;
        params.title = AppLocalizations::forContext(this).convNoContacts();
        params.fill = true;
        m_empty = new EmptyState(params, this);
        m_empty->setObjectName(QStringLiteral("contactListEmpty"));
        layout()->addWidget(m_empty);
    } else if (!empty && m_empty) {
        delete m_empty;
    }
}
