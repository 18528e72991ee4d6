// Banners over the composed program with two accounts: alice has the window in
// front on another page while bob writes 150 messages into their group in a
// burst (the banners' own clock stands still, so none leaves by its timer). She gets one banner for the group, counting
// the messages and showing the newest, never more than three banners at once, all inside the window.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/test_registry.h"
#include "support/virtual_session_clock.h"
#include "support/ws_peer.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_banner_card.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTest>

using namespace std::chrono_literals;

class TestBannerRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void aBurstInOneGroupGivesOneCountingBanner();

private:
    QList<NotificationBannerCard*> shownCards() const;

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    VirtualSessionClock m_bannerClock; // banners stay until this clock moves
    wspeer::Peer m_bob;
    qint64 m_gid = 0;
};

void TestBannerRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    ovtest::TestGroup club;
    club.groupname = QStringLiteral("Night Owls");
    club.ownerUid = m_f->bob;
    club.members = {m_f->bob, m_f->uid()};
    m_gid = m_f->server().data().addGroup(club);
    QVERIFY(m_gid > 0);
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));

    scenario::quietFirstRunPrompts();
    AppNotificationService::instance().resetForTests(&m_bannerClock);
    composeApplication();
    // The window is the one in front (a bare X server gives no window the focus).
    AppNotificationService::instance().setFocusQuery([] { return std::optional<bool>(true); });
    m_app = scenario::openConnectedApp(QSize(1000, 700));
    QVERIFY(m_app);
    // The feed's first load keeps banners back for a while; let that pass once
    // the program's session has loaded its feed.
    QVERIFY(scenario::programFeedLoaded(*m_app));
    m_app->router()->go(QStringLiteral("/settings"));
    QTest::qWait(400);
    m_bannerClock.advance(AppNotificationService::kSuppressionPeriod + 1s);
    QVERIFY(!AppNotificationService::instance().bannersSuppressed());
}

void TestBannerRoad::cleanupTestCase()
{
    m_app.reset();
    AppNotificationService::instance().resetForTests();
    m_f.reset();
}

QList<NotificationBannerCard*> TestBannerRoad::shownCards() const
{
    QList<NotificationBannerCard*> shown;
    for (NotificationBannerCard* card : m_app->findChildren<NotificationBannerCard*>()) {
        if (card->isVisible()) shown << card;
    }
    return shown;
}

void TestBannerRoad::aBurstInOneGroupGivesOneCountingBanner()
{
    const QString group = QStringLiteral("G%1").arg(m_gid);
    int most = 0;
    for (int n = 1; n <= 150; ++n) {
        m_bob.sendText(group, QStringLiteral("owl %1").arg(n),
                       QStringLiteral("c17000000000%1").arg(n, 5, 10, QLatin1Char('0')));
        if (n % 10 == 0) {
            QTest::qWait(20);
            most = std::max(most, int(shownCards().size()));
        }
    }
    NotificationBannerCard* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(!shownCards().isEmpty() &&
                                 (card = shownCards().constLast())->bodyLabel()->text() == QStringLiteral("owl 150"),
                             15000);
    most = std::max(most, int(shownCards().size()));
    QCOMPARE(shownCards().size(), 1);
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    QVERIFY(card->subtitleLabel()->text().contains(QStringLiteral("new messages")));
    // Once it has slid in, the banner lies inside the window.
    const auto inWindow = [&] { return QRect(card->mapTo(m_app.get(), QPoint(0, 0)), card->size()); };
    QTRY_VERIFY2(m_app->rect().contains(inWindow()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                    .arg(inWindow().x())
                                                                    .arg(inWindow().y())
                                                                    .arg(inWindow().width())
                                                                    .arg(inWindow().height())));
}

ORVANE_TEST_MAIN(TestBannerRoad)
#include "tst_features_banner_road.moc"
