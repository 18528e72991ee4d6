// A group over the composed program with two accounts: alice, who runs the
// group, has written its rules as the entry hint; bob has sent two pictures.
// Opening the group shows the rules as a notice that alice closes for good;
// a picture opens in the viewer among the group's pictures and pages to the
// other one.
#include "route_families.h"
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/test_images.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_essence_view.h"
#include "features/conversation/chat_detail_notice.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/media/image_lightbox.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"

#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

namespace {

// A viewport point on the picture of the row showing the file, if it shows one.
std::optional<QPoint> pointOnPictureOf(MessageListView* list, const QString& hash)
{
    // Rows are searched from the top. A row whose media carries the hash but gives no picture hit
    // does not end the search, and when no row qualifies the answer is nullopt, so a caller can
    // simply ask again later.
    const MessageListModel* model = list->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const ChatMessage& message = model->messageAt(row);
        if (!message.media || message.media->fileHash != hash) continue;
        // Scrolling comes before visualRect(), because that rectangle is in viewport coordinates
        // and moves with the scroll position.
        list->scrollTo(model->index(row), QAbstractItemView::PositionAtCenter);
        const QRect rect = list->visualRect(model->index(row));
        // The row is probed on a 3-pixel grid: a row 300 wide and 90 high takes at most 100 x 30 =
        // 3000 hit tests. Asking the row painter avoids repeating the bubble's layout here.
        for (int y = rect.top(); y <= rect.bottom(); y += 3)
            for (int x = rect.left(); x <= rect.right(); x += 3) {
                const MessageRowHit hit = list->rowPainter().hitTest(
                    QPoint(x, y), rect, message, list->listDelegate()->contextAt(row), list->font());
                if (hit.kind == MessageBubble::HitKind::image) return QPoint(x, y);
            }
    }
    return std::nullopt;
}

} // namespace

// Qt Test runs initTestCase() once before the test slot and cleanupTestCase() once after it, even
// when the setup failed, so the cleanup has to cope with pointers that are still null.
class TestGroupWelcomeRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rulesShowOnceAndPicturesPage();

private:
    ChatDetailScreen* openGroup();

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    qint64 m_gid = 0;
    // File hashes in sending order; the test expects the first one at index 0 in the viewer.
    QStringList m_pictures;
};

void TestGroupWelcomeRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    ovtest::TestGroup club;
    club.groupname = QStringLiteral("Sketch Club");
    club.ownerUid = m_f->uid();
    club.members = {m_f->uid(), m_f->bob};
    m_gid = m_f->server().data().addGroup(club);
    QVERIFY(m_gid > 0);
    // The uid and password are dereferenced below, so this has to stay after startOnline() has
    // succeeded.
    const AuthState& auth = AuthState::instance();
    OvJson settings = OvJson::object();
    settings["enter_hint"] = "Be kind. Post your own sketches only.";
    // waitFor() runs an event loop until the request's coroutine ends, so the hint is set before
    // the program is opened.
    QVERIFY(QCoro::waitFor(
        OvApiClient::instance().groups().updateGroupSettings(*auth.uid(), *auth.password(), m_gid, settings)));

    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    // The group is addressed as "G" and its id, as in the chat route: id 7 gives "G7".
    const QString group = QStringLiteral("G%1").arg(m_gid);
    const QList<QColor> colors{Qt::darkCyan, Qt::darkMagenta};
    for (int i = 0; i < colors.size(); ++i) {
        const QString hash = ovtest::storeUploadedFile(m_f->server(), ovtest::pngBytes(120, 90, colors.at(i)),
                                                       QStringLiteral("sketch-%1.png").arg(i + 1), m_f->bob);
        const QString clientMid = QStringLiteral("c170000000000090%1").arg(i);
        m_bob.sendFile(group, hash, clientMid);
        // Waiting for each acknowledgement before the next send fixes the order of the pictures.
        // The ids end in 900 and 901, so one acknowledgement cannot be taken for the other.
        QVERIFY(m_bob.waitForAck(clientMid));
        m_pictures << hash;
    }

    // The program opens only after the hint and both pictures are in place, so the group is
    // complete the first time it is shown.
    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

void TestGroupWelcomeRoad::cleanupTestCase()
{
    // The program goes first, while the fixture and its server still exist.
    m_app.reset();
    m_f.reset();
}

ChatDetailScreen* TestGroupWelcomeRoad::openGroup()
{
    m_app->router()->go(QStringLiteral("/chat/G%1").arg(m_gid));
    ChatDetailScreen* chat = nullptr;
    // The screen is looked up anew on every poll, since it may not be shown yet when go() returns.
    // A screen whose newest page has not loaded within 10 seconds counts as not opened and gives
    // null.
    const bool opened = QTest::qWaitFor(
        [&] {
            chat = scenario::shownIn<ChatDetailScreen>(*m_app);
            return chat && chat->controller()->newestPageLoaded();
        },
        10000);
    return opened ? chat : nullptr;
}

void TestGroupWelcomeRoad::rulesShowOnceAndPicturesPage()
{
    ChatDetailScreen* chat = openGroup();
    QVERIFY(chat);
    // The rules greet alice in the notice slot; she closes them.
    QTRY_VERIFY_WITH_TIMEOUT(chat->essenceView()->enterHintNotice()->isVisible(), 10000);
    QCOMPARE(chat->essenceView()->enterHintNotice()->text(), QStringLiteral("Be kind. Post your own sketches only."));
    QTest::mouseClick(chat->essenceView()->enterHintNotice()->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!chat->essenceView()->enterHintNotice()->isVisible());

    // Bob's first picture opens in the viewer among the group's pictures.
    MessageListView* list = chat->messageList();
    // Both pictures must be in the gallery before the click, or the viewer could open with fewer
    // than the two pages expected below.
    QTRY_COMPARE_WITH_TIMEOUT(list->gallery().items.size(), 2, 10000);
    std::optional<QPoint> at;
    // The macro evaluates its expression on each try, so the point is computed again until the
    // picture can be hit, and the last value is the one clicked.
    QTRY_VERIFY_WITH_TIMEOUT((at = pointOnPictureOf(list, m_pictures.first())).has_value(), 10000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *at);
    ImageLightbox* viewer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((viewer = scenario::shownIn<ImageLightbox>(*m_app)) != nullptr, 10000);
    QCOMPARE(viewer->pageCount(), 2);
    QCOMPARE(viewer->currentIndex(), 0);
    // Pages count from zero, so 1 is the second and last picture.
    viewer->goToPage(1);
    QCOMPARE(viewer->currentIndex(), 1);
    QTest::keyClick(viewer, Qt::Key_Escape);
    QTRY_VERIFY(!scenario::shownIn<ImageLightbox>(*m_app));

    // Opened again, the rules stay closed.
    m_app->router()->go(QStringLiteral("/settings"));
    // The old screen has to be gone first; otherwise openGroup() could find it still shown and
    // return without the group having been opened again.
    QTRY_VERIFY_WITH_TIMEOUT(!scenario::shownIn<ChatDetailScreen>(*m_app), 10000);
    chat = openGroup();
    QVERIFY(chat);
    // The hint must have reached the controller again before its absence on screen means anything:
    // a hidden notice could otherwise just be one whose text had not arrived. The short wait after
    // this gives the notice time to appear.
    QTRY_COMPARE_WITH_TIMEOUT(chat->controller()->group()->groupEnterHint(),
                              QStringLiteral("Be kind. Post your own sketches only."), 10000);
    QTest::qWait(300);
    QVERIFY(!chat->essenceView()->enterHintNotice()->isVisible());
}

ORVANE_TEST_MAIN(TestGroupWelcomeRoad)
#include "tst_features_group_welcome_road.moc"
