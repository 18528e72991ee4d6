// The app lock over the composed program: a signed-in user with an open
// conversation locks the window; messages that arrive meanwhile come as
// banners over the lock screen that carry no message text and take no input,
// and get their text back after the unlock. Also the window's own title bar,
// normal and maximised. With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/notifications/app_notification_overlay.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_banner_card.h"
#include "shell/app_router.h"
#include "shell/custom_title_bar.h"
#include "shell/lock_gate.h"
#include "shell/lock_screen.h"
#include "shell/lock_service.h"
#include "shell/orvane_app.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "ui/elided_label.h"
#include "ui/overlay_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

constexpr char kMasterPassword[] = "harbour-lights-42";

// Every text a card holds, shown or not.
QStringList textsOf(NotificationBannerCard* card)
{
    QStringList texts;
    for (QLabel* label : card->findChildren<QLabel*>())
        texts << label->text();
    for (ElidedLabel* label : card->findChildren<ElidedLabel*>())
        texts << label->text();
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    texts << card->toolTip() << card->accessibleName() << card->accessibleDescription();
    return texts;
}

bool anyContains(const QStringList& texts, const QString& needle)
{
    for (const QString& text : texts)
        if (text.contains(needle)) return true;
    return false;
}

} // namespace

class TestDesktopLock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void bannersOverTheLockScreenCarryNoMessage();
    void titleBarNormalAndMaximised();

private:
    NotificationBannerCard* waitForCard(const QString& roomId);
    LockGate* gate() const { return m_app->findChild<LockGate*>(); }

    std::unique_ptr<convtest::Fixture> m_f;
    VirtualSessionClock m_bannerClock; // the banners' display and quiet-period timers
    std::unique_ptr<OrvaneApp> m_app;
    AppNotificationOverlay* m_overlay = nullptr;
    qint64 m_carol = -1;
    qint64 m_dave = -1;
};

void TestDesktopLock::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    m_carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    m_dave = m_f->server().addUser(QStringLiteral("dave"), QStringLiteral("dave-password"));
    QVERIFY(m_carol > 0 && m_dave > 0);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_f->addFromBob(QStringLiteral("Are we still on for the review tomorrow?"), now - 120);
    m_f->addFromBob(QStringLiteral("I moved it to 10:30, room 4."), now - 60);

    scenario::quietFirstRunPrompts();

    // A master password in this profile; set, the program stays unlocked.
    LockService::instance().resetForTests();
    LockService::instance().init();
    QCoro::waitFor(LockService::instance().enableMasterPassword(QString::fromLatin1(kMasterPassword)));
    QVERIFY(!LockService::instance().isLocked());

    AppNotificationService::instance().resetForTests(&m_bannerClock);
    composeApplication();
    // The window counts as the one in front: under a bare X server (no window
    // manager) it never gets the focus, and banners only show in a window in front.
    AppNotificationService::instance().setFocusQuery([] { return std::optional<bool>(true); });

    m_app = scenario::openConnectedApp();
    QVERIFY(m_app);
    m_overlay = m_app->overlayHost()->findChild<AppNotificationOverlay*>();
    QVERIFY(m_overlay);

    m_app->router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    QTRY_VERIFY_WITH_TIMEOUT(m_app->findChild<ChatDetailScreen*>(), 10000);
    ChatDetailScreen* chat = m_app->findChild<ChatDetailScreen*>();
    QTRY_VERIFY_WITH_TIMEOUT(chat->controller()->newestPageLoaded() && chat->isVisible(), 10000);
    QTest::qWait(500); // the page transition
    ovtest::saveShot(*m_app, QStringLiteral("desk-conversation-open"));

    // The feed's first load keeps banners back for a while; let that pass once
    // the program's session has loaded its feed.
    QVERIFY(scenario::programFeedLoaded(*m_app));
    m_bannerClock.advance(AppNotificationService::kSuppressionPeriod + 1s);
    QVERIFY(!AppNotificationService::instance().bannersSuppressed());
}

void TestDesktopLock::cleanupTestCase()
{
    m_app.reset();
    AppNotificationService::instance().resetForTests();
    LockService::instance().resetForTests();
    m_f.reset();
}

NotificationBannerCard* TestDesktopLock::waitForCard(const QString& roomId)
{
    NotificationBannerCard* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (NotificationBannerCard* card : m_overlay->cards()) {
                if (card->item().notification.roomId == roomId && card->entry() >= 1.0) found = card;
            }
            return found != nullptr;
        },
        10000);
    return found;
}

void TestDesktopLock::bannersOverTheLockScreenCarryNoMessage()
{
    const QString carolRoom = QStringLiteral("U") + QString::number(m_carol);
    const QString daveRoom = QStringLiteral("U") + QString::number(m_dave);
    const QString carolText = QStringLiteral("Lunch at the pier at noon?");
    const QString daveText = QStringLiteral("The door code for tonight is 4711");
    const QString location = m_app->router()->currentLocation();

    // Unlocked, a banner shows the message.
    m_f->pushFrom(m_carol, carolText);
    NotificationBannerCard* carolCard = waitForCard(carolRoom);
    QVERIFY(carolCard);
    QCOMPARE(carolCard->bodyLabel()->text(), carolText);
    QVERIFY(!carolCard->isLocked());

    // Locking replaces the conversation with the lock screen; the banner that
    // is already shown loses its text at once.
    LockService::instance().lock();
    QVERIFY(gate()->lockScreen());
    QTRY_VERIFY(gate()->lockScreen()->isVisible());
    QTRY_VERIFY(!m_app->findChild<ChatDetailScreen*>() || !m_app->findChild<ChatDetailScreen*>()->isVisible());
    QVERIFY(carolCard->isLocked());
    QVERIFY(!anyContains(textsOf(carolCard), carolText));

    // A message that arrives while locked comes without its text.
    m_f->pushFrom(m_dave, daveText);
    NotificationBannerCard* daveCard = waitForCard(daveRoom);
    QVERIFY(daveCard);
    QVERIFY(daveCard->isLocked());
    QVERIFY(!anyContains(textsOf(daveCard), daveText));
    QVERIFY(!anyContains(textsOf(daveCard), QStringLiteral("4711")));
    QVERIFY(!daveCard->bodyLabel()->isVisibleTo(daveCard));
    QVERIFY(!daveCard->closeButton()->isVisibleTo(daveCard));
    QVERIFY(daveCard->isVisible());
    QTest::qWait(100);
    ovtest::saveShot(*m_app, QStringLiteral("desk-lock-screen-banner"));

    // The banners take no input: a click where one lies reaches the lock
    // screen, and one delivered to a card itself neither opens nor dismisses it.
    const QPoint onCard = daveCard->mapTo(m_app.get(), daveCard->rect().center());
    QWidget* hit = m_app->childAt(onCard);
    QVERIFY(hit);
    QVERIFY2(gate()->lockScreen()->isAncestorOf(hit) || hit == gate()->lockScreen(),
             qPrintable(hit->metaObject()->className()));
    QTest::mouseClick(daveCard, Qt::LeftButton, {}, daveCard->rect().center());
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(m_app.get(), onCard));
    QCOMPARE(m_app->router()->currentLocation(), location);
    for (const AppNotificationItem& item : AppNotificationService::instance().items())
        QVERIFY(!item.dismissing);
    QVERIFY(LockService::instance().isLocked());

    // After the unlock the banners show their messages again and take input.
    QVERIFY(QCoro::waitFor(LockService::instance().unlockWithPassword(QString::fromLatin1(kMasterPassword))));
    QTRY_VERIFY(!daveCard->isLocked());
    QCOMPARE(daveCard->bodyLabel()->text(), daveText);
    QCOMPARE(carolCard->bodyLabel()->text(), carolText);
    QVERIFY(daveCard->closeButton()->isVisibleTo(daveCard));
    daveCard->closeButton()->click();
    QVERIFY(AppNotificationService::instance().items().last().dismissing);
    AppNotificationService::instance().clear();
}

void TestDesktopLock::titleBarNormalAndMaximised()
{
    auto* bar = m_app->findChild<CustomTitleBar*>();
    QVERIFY(bar);
    QCOMPARE(bar->height(), CustomTitleBar::kHeight);
    QVERIFY(!bar->isMaximizedShown());
    ovtest::saveShot(*bar, QStringLiteral("desk-title-bar-normal"));

    m_app->showMaximized();
    QTRY_VERIFY(bar->isMaximizedShown());
    QTest::qWait(200);
    ovtest::saveShot(*bar, QStringLiteral("desk-title-bar-maximised"));
    ovtest::saveShot(*m_app, QStringLiteral("desk-window-maximised"));
    m_app->showNormal();
    QTRY_VERIFY(!bar->isMaximizedShown());
}

ORVANE_TEST_MAIN(TestDesktopLock)
#include "tst_features_desktop_lock.moc"
