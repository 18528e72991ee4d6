// The group essence page by role against the test server: the owner sees the
// list newest id first, with a message beyond the paging bound shown by its
// bare id, and may remove; a plain member sees no remove buttons and the
// server refuses the member's removal; a site administrator who is a plain
// member may remove without the member list being asked.
#include "support/conversation_test_fixture.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/conversation/essence_message_tile.h"
#include "features/conversation/group_essence_screen.h"
#include "session/auth_state.h"
#include "ui/orvane_snackbar_service.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The fixed index 300 used by the tests must also stay below this count.
constexpr int kGroupMessages = 620; // more than the newest page and ten older ones

} // namespace

// Qt Test runs these slots in the order they are declared, and they share one fixture, so both the
// signed-in user and the essence list carry over. The list starts as messages 619, 300 and 0; the
// owner removes 619, bob's attempt changes nothing, and carol removes 300, which leaves 0.
// Reordering or dropping a test changes what the later ones find.
class TestFeaturesGroupEssenceRoles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ownerSeesTheListInOrderAndMayRemove();
    void plainMemberMayNotRemove();
    void siteAdministratorMayRemove();

private:
    std::unique_ptr<GroupEssenceScreen> openPage();
    static QList<qint64> shownIds(const GroupEssenceScreen& page);

    std::unique_ptr<convtest::Fixture> m_f;
    qint64 m_gid = 0;
    qint64 m_carol = 0;
    QList<qint64> m_mids; // oldest first
};

void TestFeaturesGroupEssenceRoles::initTestCase()
{
    // The tests compare tooltips and snackbar texts with English literals, so the language is
    // fixed first.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    m_carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"), QStringLiteral("admin"));
    m_gid = m_f->server().data().addGroup(
        ovtest::TestGroup{0, QStringLiteral("Orchard"), m_f->uid(), {m_f->uid(), m_f->bob, m_carol}, QString()});
    // Puts the messages one minute apart in the past: message 0 is 620 minutes old and message 619
    // is one minute old, so none lies in the future.
    const double start = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kGroupMessages * 60.0;
    for (int i = 0; i < kGroupMessages; ++i) {
        ovtest::TestMessage message;
        message.room = QStringLiteral("G%1").arg(m_gid);
        message.senderUid = m_f->bob;
        message.content = QStringLiteral("Apple %1").arg(i);
        message.time = start + i * 60.0;
        // The position in this list equals the number in the text, so m_mids.at(300) is the id of
        // "Apple 300".
        m_mids << m_f->server().data().addMessage(message);
    }
    // Marked out of order: the page sorts them.
    const AuthState& auth = AuthState::instance();
    // These calls go through the real client with the owner's credentials, so the fixture must
    // already be online.
    for (const int index : {300, 0, kGroupMessages - 1}) {
        QVERIFY(QCoro::waitFor(
            OvApiClient::instance().groups().addEssence(*auth.uid(), *auth.password(), m_gid, m_mids.at(index))));
    }
}

void TestFeaturesGroupEssenceRoles::cleanupTestCase()
{
    m_f.reset();
}

// Returns the page even if loading failed or timed out after 30 seconds; the callers' own checks
// have to catch that.
std::unique_ptr<GroupEssenceScreen> TestFeaturesGroupEssenceRoles::openPage()
{
    auto page = std::make_unique<GroupEssenceScreen>(m_gid, QStringLiteral("Orchard"));
    page->resize(480, 640);
    page->show();
    QSignalSpy finished(page.get(), &GroupEssenceScreen::loadFinished);
    // Waits only while loading is still under way, since a load that ended before the spy was
    // connected would send no further signal.
    if (page->state() == GroupEssenceScreen::State::loading) finished.wait(30000);
    return page;
}

QList<qint64> TestFeaturesGroupEssenceRoles::shownIds(const GroupEssenceScreen& page)
{
    QList<qint64> ids;
    for (EssenceMessageTile* tile : page.tiles())
        ids << tile->mid();
    return ids;
}

void TestFeaturesGroupEssenceRoles::ownerSeesTheListInOrderAndMayRemove()
{
    // Requests are counted from here, so that history fetched earlier does not weigh on the paging
    // bound.
    const int historyBefore = m_f->server().requestCount(QStringLiteral("/message/history"));
    std::unique_ptr<GroupEssenceScreen> page = openPage();
    QCOMPARE(page->state(), GroupEssenceScreen::State::content);
    const qint64 newest = m_mids.last();
    const qint64 middle = m_mids.at(300);
    const qint64 oldest = m_mids.first();
    QCOMPARE(shownIds(*page), QList<qint64>({newest, middle, oldest}));
    // The paging stopped at its bound: the oldest one is shown by its id.
    QVERIFY(m_f->server().requestCount(QStringLiteral("/message/history")) - historyBefore <=
            1 + GroupEssenceScreen::kMaxOlderPages);
    // Message 0 was never fetched, so the tile has only the id to show.
    QVERIFY(!page->messageFor(oldest));
    QCOMPARE(page->tiles().last()->texts().body, QString::number(oldest));
    QCOMPARE(page->tiles().first()->texts().body, QStringLiteral("Apple %1").arg(kGroupMessages - 1));
    QVERIFY(page->mayRemove());
    for (EssenceMessageTile* tile : page->tiles()) {
        QVERIFY(tile->removeButton());
        QCOMPARE(tile->removeButton()->toolTip(), QStringLiteral("Remove from essence"));
    }

    QSignalSpy finished(page.get(), &GroupEssenceScreen::loadFinished);
    // Blocks until the removal has run to its end, so the list can be compared at once.
    QCoro::waitFor(page->removeEssence(newest));
    QCOMPARE(shownIds(*page), QList<qint64>({middle, oldest}));
}

void TestFeaturesGroupEssenceRoles::plainMemberMayNotRemove()
{
    QVERIFY(m_f->signInAgainAs(QStringLiteral("bob"), QStringLiteral("peer-password")));
    std::unique_ptr<GroupEssenceScreen> page = openPage();
    QCOMPARE(page->state(), GroupEssenceScreen::State::content);
    QVERIFY(!page->mayRemove());
    for (EssenceMessageTile* tile : page->tiles())
        QVERIFY(!tile->removeButton());
    // Nor does the server take it from a member.
    OrvaneSnackbarService::instance().resetForTests();
    // Still holds messages 300 and 0 from the owner's test; first() needs at least one entry.
    const QList<qint64> before = shownIds(*page);
    // With no button to click, the removal is called directly to reach the server's own check.
    QCoro::waitFor(page->removeEssence(before.first()));
    // The snackbar was reset beforehand, so this text can only come from the refused attempt.
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("Operation failed, please retry")));
    // A refused removal must leave the tile in place.
    QCOMPARE(shownIds(*page), before);
}

void TestFeaturesGroupEssenceRoles::siteAdministratorMayRemove()
{
    QVERIFY(m_f->signInAgainAs(QStringLiteral("carol"), QStringLiteral("carol-password")));
    // The profile may arrive after signing in returns, so the page is opened only once it is
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(AuthState::instance().profile().has_value(), 10000);
    // Taken after signing in, so that only member queries made while opening the page would show
    // up.
    const int memberQueries = m_f->server().requestCount(QStringLiteral("/group/members"));
    std::unique_ptr<GroupEssenceScreen> page = openPage();
    QVERIFY(page->mayRemove());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/members")), memberQueries);
    const QList<qint64> before = shownIds(*page);
    QVERIFY(page->tiles().first()->removeButton());
    QCoro::waitFor(page->removeEssence(before.first()));
    // Everything but the removed first entry remains, in the same order.
    QCOMPARE(shownIds(*page), before.mid(1));
}

ORVANE_TEST_MAIN(TestFeaturesGroupEssenceRoles)
#include "tst_features_group_essence_roles.moc"
