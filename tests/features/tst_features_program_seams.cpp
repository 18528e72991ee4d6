// The seams a lower folder declares and the program fills, as the composed
// program has them: each is installed and reaches the program's own service,
// none runs on its do-nothing default.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/test_registry.h"

#include "chat/chat_data_service.h"
#include "chat/feed_conversation_list.h"
#include "chat/notification_service.h"
#include "features/app_composition.h"

#include <QLoggingCategory>
#include <QTest>

#include <typeinfo>

class TestProgramSeams : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_f.reset(); }
    void notificationFeedChangesTheConversationList();

private:
    std::unique_ptr<convtest::Fixture> m_f;
};

void TestProgramSeams::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    composeApplication();
}

// An accepted friend request that the feed brings in (fetched, or answered on
// the notifications page) puts the friend in the contacts at once; a group's
// notify level (whether its essence pushes show) is the room's own.
void TestProgramSeams::notificationFeedChangesTheConversationList()
{
    FeedConversationList* list = NotificationService::instance().conversationList();
    QVERIFY(list);
    QVERIFY(typeid(*list) != typeid(FeedConversationList));

    ChatDataService& model = ChatDataService::instance();
    const QString bobRoom = ChatDataService::roomIdFromUid(m_f->bob);
    const auto bobIsAContact = [&] {
        return std::any_of(model.contacts().cbegin(), model.contacts().cend(),
                           [&](const Contact& contact) { return contact.roomId == bobRoom; });
    };
    QVERIFY(!bobIsAContact());
    // The socket's sign-in reloads the list from the server, where bob is no
    // friend yet: that reload comes first.
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 10000);
    list->addFriendToContacts(m_f->bob);
    QTRY_VERIFY_WITH_TIMEOUT(bobIsAContact(), 10000);

    OvChatPreferenceUpdate muted;
    muted.notifyLevel = 2;
    QVERIFY(QCoro::waitFor(model.updateRoomPreference(bobRoom, muted)));
    QCOMPARE(list->roomNotifyLevel(bobRoom), 2);
}

ORVANE_TEST_MAIN(TestProgramSeams)
#include "tst_features_program_seams.moc"
