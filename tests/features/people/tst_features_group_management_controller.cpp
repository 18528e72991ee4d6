// The group management controller against the test server, without a page:
// the role and join requests it reads per viewer, the member entries it keeps,
// what it refuses before asking the server, and that a closed page takes no
// answer that arrives after it.
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "chat/chat_data_service.h"
#include "features/people/group_management_controller.h"
#include "route_families.h"
#include "session/auth_state.h"
#include "support/session_test_fixture.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using ovtest::TestServer;

namespace {

const QString kGroupMembersPath = QStringLiteral("/group/members");
const QString kGroupRequestsPath = QStringLiteral("/group/join_requests");
const QString kGroupAvatarPath = QStringLiteral("/avatar/upload_group_avatar");

// The part alice, the signed-in user, plays in the group under test; bob owns the group whenever
// she does not.
enum class GroupViewer { owner, admin, member };

// Turns a notice into its enumerator name through the meta-object, so data rows can state the
// expected notice as plain text and a failed comparison prints a readable word.
QString groupNoticeText(GroupManagementController::Notice notice)
{
    return QString::fromLatin1(QMetaEnum::fromType<GroupManagementController::Notice>().valueToKey(int(notice)));
}

} // namespace

// QTest::addColumn and QFETCH need the enum as a metatype. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace and ahead of the first use.
Q_DECLARE_METATYPE(GroupViewer)

class TestGroupManagementController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    // Qt Test runs this before every data row and cleanup() after it, so request counts, groups
    // and replaced replies never carry over from one row to the next.
    void init();
    void cleanup() { f.reset(); }

    void loadReadsTheRole_data();
    void loadReadsTheRole();
    void entriesWithoutAUidAreLeftOut();
    void avatarIsRefusedBeforeAnyUpload_data();
    void avatarIsRefusedBeforeAnyUpload();
    void closedPageDropsLateAnswers();

private:
    qint64 makeGroup(GroupViewer viewer);
    std::unique_ptr<GroupManagementController> openController(qint64 gid);

    std::unique_ptr<SessionFixture> f;
    qint64 m_bob = 0;
    // Names of the notices raised by controllers from openController(), in the order they came.
    QStringList m_notices;
};

void TestGroupManagementController::init()
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    m_bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    QVERIFY(m_bob > 0);
    QCOMPARE(f->signIn(true), std::nullopt);
    m_notices.clear();
}

// Adds a group holding both alice and bob and returns its id. The admin role is granted in a
// second step because it needs the id that addGroup() hands out.
qint64 TestGroupManagementController::makeGroup(GroupViewer viewer)
{
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Book Club");
    group.ownerUid = viewer == GroupViewer::owner ? f->aliceUid : m_bob;
    group.members = {f->aliceUid, m_bob};
    const qint64 gid = f->server().data().addGroup(group);
    if (viewer == GroupViewer::admin) ovtest::setGroupAdmin(f->server(), gid, f->aliceUid, true);
    return gid;
}

std::unique_ptr<GroupManagementController> TestGroupManagementController::openController(qint64 gid)
{
    const GroupManagementServices services{AuthState::instance(), OvApiClient::instance(), ChatDataService::instance()};
    auto controller = std::make_unique<GroupManagementController>(services, gid);
    // Connected before the controller is handed out, so notices raised from the first load onwards
    // are recorded.
    connect(controller.get(), &GroupManagementController::noticeRaised, this,
            [this](GroupManagementController::Notice notice) { m_notices << groupNoticeText(notice); });
    return controller;
}

void TestGroupManagementController::loadReadsTheRole_data()
{
    QTest::addColumn<GroupViewer>("viewer");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("manager");
    QTest::addColumn<int>("requestLoads");

    QTest::newRow("owner") << GroupViewer::owner << 2 << true << 1;
    QTest::newRow("admin") << GroupViewer::admin << 1 << true << 1;
    QTest::newRow("member") << GroupViewer::member << 0 << false << 0;
}

void TestGroupManagementController::loadReadsTheRole()
{
    QFETCH(GroupViewer, viewer);
    QFETCH(int, role);
    QFETCH(bool, manager);
    QFETCH(int, requestLoads);
    const qint64 gid = makeGroup(viewer);
    auto controller = openController(gid);
    // A new controller already counts as loading, before load() has been called.
    QVERIFY(controller->isLoading());
    QVERIFY(controller->groupAvatarUrl().isEmpty()); // no base address yet
    runTask(controller->load());
    QVERIFY(!controller->isLoading() && !controller->loadFailed());
    // The role is optional, so an ordinary member's 0 stays distinct from a role that is not
    // known.
    QCOMPARE(controller->myRole(), std::optional<int>(role));
    QCOMPARE(controller->isManager(), manager);
    QCOMPARE(controller->isOwner(), viewer == GroupViewer::owner);
    QCOMPARE(controller->members().size(), 2);
    // One of the two members is expected here in every row, whichever of them owns the group.
    QCOMPARE(controller->newOwnerCandidates().size(), 1);
    // Only those who manage the group read its join requests.
    QCOMPARE(f->server().requestCount(kGroupRequestsPath), requestLoads);
    QVERIFY(controller->groupAvatarUrl().endsWith(QStringLiteral("/avatar/get_avatar/group/%1?v=0").arg(gid)));
}

void TestGroupManagementController::entriesWithoutAUidAreLeftOut()
{
    const qint64 gid = makeGroup(GroupViewer::member);
    const qint64 alice = f->aliceUid;
    // Replaces the server's answer for the member list with three entries, of which only alice's
    // has a numeric uid: the second has none and the third carries the text "x12". One member must
    // remain.
    f->server().onEnvelope(kGroupMembersPath, [alice](const TestServer::EnvelopeRequest&) {
        OvJson members = OvJson::array();
        members.push_back({{"uid", alice}, {"username", "alice"}, {"role", "member"}});
        members.push_back({{"username", "nobody"}, {"role", "member"}});
        members.push_back({{"uid", "x12"}, {"username", "text uid"}, {"role", "member"}});
        return TestServer::EnvelopeReply::ok({{"success", true}, {"members", members}});
    });
    auto controller = openController(gid);
    runTask(controller->load());
    QCOMPARE(controller->members().size(), 1);
    QCOMPARE(controller->myRole(), std::optional<int>(0));
    // No settings came: none are made up.
    QVERIFY(!controller->settings());

    // A reply that is no member list is a failure, not an empty group.
    f->server().onEnvelope(kGroupMembersPath, [](const TestServer::EnvelopeRequest&) {
        // The envelope itself reports success and only its body has the wrong shape, an array
        // where an object with "members" belongs, so the failure has to come from reading the
        // body.
        return TestServer::EnvelopeReply::ok(OvJson::array());
    });
    // Created after the first load, so it counts the second one alone. A load that fails must
    // still announce that it finished.
    QSignalSpy finished(controller.get(), &GroupManagementController::loadFinished);
    runTask(controller->load(true));
    QCOMPARE(finished.size(), 1);
    QVERIFY(controller->loadFailed());
}

void TestGroupManagementController::avatarIsRefusedBeforeAnyUpload_data()
{
    QTest::addColumn<GroupViewer>("viewer");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("notice");

    // The file here is readable, so only the role can cause the refusal. The other two rows use
    // viewers who manage the group, which leaves the file as the cause.
    QTest::newRow("member") << GroupViewer::member << QStringLiteral("picture.png") << QStringLiteral("avatarDenied");
    QTest::newRow("missing file") << GroupViewer::owner << QStringLiteral("gone.png") << QStringLiteral("cannotRead");
    QTest::newRow("empty file") << GroupViewer::admin << QStringLiteral("empty.png") << QStringLiteral("cannotRead");
}

void TestGroupManagementController::avatarIsRefusedBeforeAnyUpload()
{
    QFETCH(GroupViewer, viewer);
    QFETCH(QString, file);
    QFETCH(QString, notice);
    QTemporaryDir dir;
    {
        // The inner scope closes both files before the controller reads them, which flushes the
        // written bytes to disk. Opening the second one for writing is enough to create it with
        // zero length.
        QFile picture(dir.filePath(QStringLiteral("picture.png")));
        QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write("not really a picture") > 0);
        QFile empty(dir.filePath(QStringLiteral("empty.png")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    auto controller = openController(makeGroup(viewer));
    // The role comes from the member list, so the load has to finish before an upload can be
    // judged by it.
    runTask(controller->load());
    runTask(controller->uploadAvatar(dir.filePath(file)));
    // Comparing the whole list also proves that the load raised no notice and that the refusal was
    // reported once.
    QCOMPARE(m_notices, QStringList{notice});
    QCOMPARE(f->server().requestCount(kGroupAvatarPath), 0);
    QCOMPARE(controller->avatarVersion(), 0);
}

void TestGroupManagementController::closedPageDropsLateAnswers()
{
    auto controller = openController(makeGroup(GroupViewer::owner));
    QSignalSpy finished(controller.get(), &GroupManagementController::loadFinished);
    // A QCoro task starts running at once and suspends at its first wait. It is not awaited here,
    // so close() comes while the load is still under way.
    QCoro::Task<> loading = controller->load();
    controller->close();
    // Keeps the event loop turning so a late answer has time to arrive; a signal that must not
    // come cannot be waited for directly.
    QTest::qWait(300);
    QCOMPARE(finished.size(), 0);
    QVERIFY(controller->members().isEmpty());
    // Nothing more is asked once the page is gone.
    const int loads = f->server().requestCount(kGroupMembersPath);
    // The count before this call is the baseline, not a fixed number, because the first load may
    // already have reached the server.
    runTask(controller->load());
    QCOMPARE(f->server().requestCount(kGroupMembersPath), loads);
}

ORVANE_TEST_MAIN(TestGroupManagementController)
#include "tst_features_group_management_controller.moc"
