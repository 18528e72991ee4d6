// The forum review in the composed program: a user asks for a forum, the
// administrator sees the administration badge, opens the review queue,
// approves the request, the badge clears and the forum joins the forum list.
// With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/api_test_environment.h"
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/forums/pending_forums_screen.h"
#include "features/main/main_screen.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"

#include <QLoggingCategory>
#include <QTest>

namespace {

OrvaneAlertDialog* reviewDialogIn(QWidget* root)
{
    for (OrvaneDialogOverlay* layer : root->findChildren<OrvaneDialogOverlay*>())
        if (layer->isVisible() && !layer->isClosing()) return qobject_cast<OrvaneAlertDialog*>(layer->body());
    return nullptr;
}

} // namespace

class TestForumReviewRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void administratorApprovesAForumRequest();

private:
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestForumReviewRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(locale == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_f->server().addUser(QStringLiteral("admin"), QStringLiteral("admin-password"), QStringLiteral("admin")) >
            0);
    // Bob asks for a forum; it waits in the review queue.
    QVERIFY(ovtest::addForumRequest(m_f->server(), 1, m_f->bob, QStringLiteral("Harbour Birds"),
                                    QStringLiteral("Gulls, terns and the odd heron.")));
    QVERIFY(m_f->signInAgainAs(QStringLiteral("admin"), QStringLiteral("admin-password")));
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestForumReviewRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestForumReviewRoad::administratorApprovesAForumRequest()
{
    m_app = scenario::openSignedInApp(QSize(1280, 800));
    QVERIFY(m_app);
    // The sign-in edge begins the session, whose review watch counts the
    // request: the main screen's badge shows it.
    MainScreen* main = nullptr;
    QTRY_VERIFY((main = m_app->findChild<MainScreen*>()));
    QTRY_VERIFY_WITH_TIMEOUT(main->badgeCountFor(QStringLiteral("/admin")) >= 1, 10000);
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("review-road-1-badge"));

    m_app->router()->push(QStringLiteral("/admin/pending-forums"));
    PendingForumsScreen* queue = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((queue = m_app->findChild<PendingForumsScreen*>()) && queue->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!queue->isLoading(), 10000);
    QTRY_VERIFY(queue->approveButtonFor(1));
    QTest::qWait(400); // the page transition
    ovtest::saveShot(*m_app, QStringLiteral("review-road-2-queue"));

    QTest::mouseClick(queue->approveButtonFor(1), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = reviewDialogIn(m_app.get())));
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("review-road-3-confirm"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(!queue->approveButtonFor(1), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(main->badgeCountFor(QStringLiteral("/admin")), 0, 10000);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("review-road-4-empty"));

    // The approved forum is now in the public list.
    const QList<Forum> forums = ApiTestEnvironment::wait(OvApiClient::instance().forums().getForumList()).value();
    const bool listed =
        std::any_of(forums.cbegin(), forums.cend(), [](const Forum& forum) { return forum.name == u"Harbour Birds"; });
    QVERIFY(listed);

    // Back (Alt+Left) leaves the queue.
    QTest::keyClick(m_app.get(), Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(m_app->router()->currentPath() != u"/admin/pending-forums");
}

ORVANE_TEST_MAIN(TestForumReviewRoad)
#include "tst_features_forum_review_road.moc"
