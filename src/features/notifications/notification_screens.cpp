#include "features/notifications/notification_screens.h"

#include "chat/chat_data_service.h"
#include "chat/feed_conversation_list.h"
#include "chat/notification_presenter.h"
#include "chat/notification_service.h"
#include "features/notifications/announcement_screen.h"
#include "features/notifications/app_notification_routing.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_presentation.h"
#include "features/notifications/notifications_screen.h"
#include "shell/orvane_app.h"
#include "shell/route_screen_registry.h"

namespace {

// The feed and the conversation model show what they bring in through the
// app's presenter: the in-app banner and the system toast.
class AppNotificationPresenter final : public NotificationPresenter
{
public:
    void present(const AppNotification& notification) override
    {
        AppNotificationService::instance().present(notification);
    }
    void presentUrgent(const AppNotification& notification) override
    {
        AppNotificationService::instance().presentUrgent(notification);
    }
    void suppressInAppBanners() override { AppNotificationService::instance().suppressInAppBanners(); }
};

// The conversation model as the feed's conversation list: an accepted friend
// joins the contacts, a group left, removed or deleted leaves the rooms, and a
// group's notify level decides whether its essence pushes show.
class ChatFeedConversationList final : public FeedConversationList
{
public:
    void addFriendToContacts(qint64 uid) override { ChatDataService::instance().addFriendToContacts(uid); }
    void removeRoom(const QString& roomId) override { ChatDataService::instance().removeRoom(roomId); }
    void loadContactsAndRooms() override { ChatDataService::instance().loadContactsAndRooms(); }
    int roomNotifyLevel(const QString& roomId) const override
    {
        return ChatDataService::instance().preferences().roomNotifyLevel(roomId);
    }
};

} // namespace

void registerNotificationScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    registry.registerScreen(QStringLiteral("/notifications"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        auto* screen = new NotificationsScreen(AppNotificationService::instance().router());
        screen->setProperty(RouteScreenRegistry::kOwnBackControl, true); // its bar's back button
        return screen;
    });
    registry.registerScreen(QStringLiteral("/announcement"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new AnnouncementScreen(AppNotificationService::instance().router());
    });

    static AppNotificationRouting routing;
    OrvaneApp::setNotificationRouting(&routing);

    static AppNotificationPresenter presenter;
    NotificationService::instance().dispatch().setPresenter(&presenter);
    static ChatFeedConversationList conversations;
    NotificationService::instance().dispatch().setConversationList(&conversations);
    ChatDataService::instance().setNotificationPresenter(&presenter);
}
