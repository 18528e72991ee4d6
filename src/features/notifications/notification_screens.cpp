#include "features/notifications/notification_screens.h"

#include "chat/chat_data_service.h"
#include "chat/feed_conversation_list.h"
#include "chat/notification_presenter.h"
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
    void addFriendToContacts(qint64 uid) override { ChatDataService::instance().roomLoader().addFriendToContacts(uid); }
    void removeRoom(const QString& roomId) override { ChatDataService::instance().roomLoader().removeRoom(roomId); }
    void loadContactsAndRooms() override { ChatDataService::instance().roomLoader().loadContactsAndRooms(); }
    int roomNotifyLevel(const QString& roomId) const override
    {
        return ChatDataService::instance().preferences().roomNotifyLevel(roomId);
    }
};

} // namespace

NotificationPresenter& appNotificationPresenter()
{
    static AppNotificationPresenter presenter;
    return presenter;
}

FeedConversationList& appFeedConversationList()
{
    static ChatFeedConversationList conversations;
    return conversations;
}

void registerNotificationScreens(SessionHolder& sessions)
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    registry.registerScreen(
        QStringLiteral("/notifications"), [&sessions](const RouteState&, const QVariantMap&) -> QWidget* {
            auto* screen = new NotificationsScreen(AppNotificationService::instance().router(), sessions);
            screen->setProperty(RouteScreenRegistry::kOwnBackControl, true); // its bar's back button
            return screen;
        });
    registry.registerScreen(QStringLiteral("/announcement"),
                            [&sessions](const RouteState&, const QVariantMap&) -> QWidget* {
                                return new AnnouncementScreen(AppNotificationService::instance().router(), sessions);
                            });

    static AppNotificationRouting routing;
    OrvaneApp::setNotificationRouting(&routing);

    ChatDataService::instance().alerts().setNotificationPresenter(&appNotificationPresenter());
}
