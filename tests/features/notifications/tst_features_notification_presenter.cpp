/*
 * Drives the app's notification presenter through its public calls and checks where a notification
 * ends up: in the banner queue, on the desktop, or nowhere. Tests feed it with add, present,
 * presentUrgent or showSystemTest, then read items(), the overlay's cards or the calls a fake
 * service has recorded over a private session bus. The presenter is one shared instance, so init()
 * resets it and hands it a fresh notifier, focus query and virtual clock before the test body
 * runs. Queue times move when f->clock is advanced, while card animations and D-Bus signals need
 * real time and are polled for. Desktop tests call bringUpDesktop() first, as it sets the
 * capabilities and binds the router.
 */
#include "features/notifications/app_notification_overlay.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/inline_reply_service.h"
#include "features/notifications/notification_banner_card.h"
#include "models/settings_service.h"
#include "platform/linux/freedesktop_notifier.h"
#include "platform/platform_services.h"
#include "shell/app_router.h"
#include "support/private_dbus.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVariantMap>

// A desktop notification service of the tests' own: records every call and
// sends the click and reply signals a real one sends.
class RecordingNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One row per Notify call, holding the arguments as they came over the bus, so tests can
    // compare the exact text and hints that left the program.
    struct Call {
        QString appName;
        // Zero asks for a new notification; another value names the shown one to replace.
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        // The id handed back to the caller. Tests emit click and reply signals with it, since the
        // presenter has to match it to a notification it sent.
        uint id = 0;
    };

    // The answer to GetCapabilities. It has to be set before the presenter initialises, as body
    // escaping and the inline-reply action depend on it.
    QStringList capabilities;
    QList<Call> calls;
    QList<uint> closed;

public Q_SLOTS:
    // QtDBus exports the slots under their C++ names, so the odd capitals are part of the
    // protocol: renaming one would make calls to it fail.
    QStringList GetCapabilities() { return capabilities; }
    // QtDBus sends the return value as the first output and the reference parameters after it,
    // which gives the order name, vendor, version, specification version.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("recording-notifications");
    }
    // The parameter types form the D-Bus signature susssasa{sv}i. Changing a type or the order,
    // even of the two ignored arguments, would stop incoming calls from matching this slot.
    uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int /*timeout*/)
    {
        // A replacement keeps its id and a new notification gets the next number: new gives 1,
        // replacing 1 gives 1 again, the next new one gives 2. Counting up before use keeps 0
        // free, which the protocol reserves for "replaces nothing".
        const uint id = replacesId ? replacesId : ++m_lastId;
        calls.append(Call{appName, replacesId, summary, body, actions, hints, id});
        return id;
    }
    void CloseNotification(uint id) { closed.append(id); }

Q_SIGNALS:
    // Emitting one of these from a test puts a real signal on the bus, because the object is
    // registered with ExportAllSignals on the service connection.
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationReplied(uint id, const QString& text);
    void NotificationClosed(uint id, uint reason);

private:
    // Not set back between tests, unlike calls, so ids go on rising through the run. Tests take
    // the id from the recorded call and do not assume 1.
    uint m_lastId = 0;
};

namespace {

// Title and body are derived from the id: "a" gives "Title a" and "Body of a". No group or room is
// set, so several samples stay separate banners even with the same route.
AppNotification sample(const QString& id, const QString& event = QStringLiteral("message.private"),
                       const QString& route = QStringLiteral("/notifications"))
{
    AppNotification n;
    n.id = id;
    n.title = QStringLiteral("Title %1").arg(id);
    n.body = QStringLiteral("Body of %1").arg(id);
    n.route = route;
    n.event = event;
    return n;
}

using namespace std::chrono_literals;

// Error lines of the presenter, recorded by a message handler that passes
// every message on to the one installed before it.
QtMessageHandler g_previousHandler = nullptr;
// Shared by the tests that install the handler below; they clear it first, so a count of 1 refers
// to their own messages.
QStringList g_presenterErrors;
// Runs for messages of the whole process while installed. Only critical ones of the presenter's
// category are kept, and the category pointer is tested before it is compared, since a message may
// come without one.
void recordPresenterErrors(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg && context.category && QLatin1String(context.category) == "AppNotificationService")
        g_presenterErrors << message;
    // Recorded lines are passed on too, so they still show up in the test log. The pointer is null
    // until the installing test has stored the handler it replaced.
    if (g_previousHandler) g_previousHandler(type, context, message);
}

} // namespace

// The presenter: banner or desktop notification or nothing, the banner queue
// on a virtual clock, the overlay's gestures, and desktop notifications over a
// private D-Bus session bus with a recording notification service.
class TestNotificationPresenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase and cleanupTestCase run once, init and
    // cleanup run around each test function and again for each data row, and a slot ending in
    // _data fills the rows of its namesake.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bannerDurationsAndLifetime();
    void duplicateIdsAreIgnored();
    void oneBannerPerConversation();
    void atMostThreeBannersInsideTheWindow_data();
    void atMostThreeBannersInsideTheWindow();
    void quietPeriodHoldsBannersButNotPunishments();
    void typeGate_data();
    void typeGate();
    void anySettingsWriteClearsBanners();
    void lifecycleResetsBanners_data();
    void lifecycleResetsBanners();
    void openRouteRules();
    void stableId_data();
    void stableId();

    void overlayGestures_data();
    void overlayGestures();
    void overlayTapOpensTheRoute();
    void narrowStackGeometry();
    void lockedBannersHideTheMessage();

    void desktopNotificationIsRecorded();
    void missingServiceIsReportedOnceAndRetried();
    void platformWithoutNotificationsKeepsTheBanners();
    void clickOpensTheStoredRoute();
    void signalsFromOthersAreIgnored();
    void inlineReplyWhereOffered();
    void inlineReplyRefusals_data();
    void inlineReplyRefusals();

private:
    // A process-wide instance: banners, notifier and queries would leak into the next test without
    // the reset in init() and cleanup().
    AppNotificationService& presenter() { return AppNotificationService::instance(); }
    bool bringUpDesktop(const QStringList& capabilities);
    void sendMouse(QWidget* target, QEvent::Type type, QPointF pos, quint64 time);

    ovtest::PrivateDBus m_bus;
    // Outlives the single test, so init() clears the recorded calls.
    RecordingNotificationServer m_server;
    std::unique_ptr<QDBusConnection> m_service;
    std::unique_ptr<QDBusConnection> m_client;
    // A third participant on the bus. Having its own connection gives it its own bus name, which
    // lets a test send a signal that does not come from the service.
    std::unique_ptr<QDBusConnection> m_stranger;

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<AppRouter> m_router;
    QString m_start; // where the router stands after its redirects
    // Answer to the presenter's focus query, read anew at each query, so a test switches between
    // front and away by plain assignment.
    std::optional<bool> m_focused = true;
    // Number of times the presenter asked for feedback, whatever the two flags it passes.
    int m_feedback = 0;
};

// Starts the bus, then opens three named connections to it, for the service, the presenter's
// notifier and an outsider. They must be separate, because the sender of a signal is told apart by
// its connection.
void TestNotificationPresenter::initTestCase()
{
    // Turns off the debug output of the TestServer logging category, to keep the log readable.
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    QVERIFY(m_bus.start());
    m_service = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("notification-service")));
    m_client = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("notification-client")));
    m_stranger = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("notification-stranger")));
    QVERIFY(m_service->isConnected() && m_client->isConnected() && m_stranger->isConnected());
    // The object is exported before the service name is claimed, so anyone who sees the name on
    // the bus also finds an object that answers.
    QVERIFY(m_service->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_server,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(m_service->registerService(QStringLiteral("org.freedesktop.Notifications")));
}

// Takes things down in reverse order: the presenter first, because its notifier was built on
// m_client, then the connections, then the bus. The handles are reset before disconnectFromBus
// because Qt keeps a connection open as long as a QDBusConnection object still refers to it.
void TestNotificationPresenter::cleanupTestCase()
{
    presenter().resetForTests();
    m_service.reset();
    m_client.reset();
    m_stranger.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-stranger"));
    m_bus.stop();
}

// Gives the test a signed-in session, a clean presenter and a new router. The session comes first
// because the presenter is given the address of its clock.
void TestNotificationPresenter::init()
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    QCOMPARE(f->signIn(), std::nullopt);
    m_focused = true;
    m_feedback = 0;
    m_server.calls.clear();
    m_server.closed.clear();
    // Has to precede the setters below: a reset puts the presenter back to its defaults, so what
    // was set earlier would have to be set again.
    presenter().resetForTests(&f->clock);
    // Only the private bus, never the desktop's own notification service.
    m_server.capabilities = {QStringLiteral("body")};
    presenter().setNotifierForTests(std::make_unique<FreedesktopNotifier>(*m_client));
    // The lambda reads the member when called, so later changes to m_focused take effect without
    // setting the query again.
    presenter().setFocusQuery([this] { return m_focused; });
    presenter().setFeedback([this](bool, bool) { ++m_feedback; });
    m_router = std::make_unique<AppRouter>(QStringLiteral("/"));
    // The router may redirect away from "/" while it is built, so tests for "nothing was opened"
    // compare with this stored location.
    m_start = m_router->currentLocation();
}

// The presenter lets go first, since it has been given the fixture's clock and perhaps the router.
// Destroying either before the reset would leave it with a dangling pointer.
void TestNotificationPresenter::cleanup()
{
    presenter().resetForTests();
    m_router.reset();
    f.reset();
}

// Makes desktop notifications ready with the given capabilities and tells whether that worked. The
// order matters: capabilities first, then a new notifier that has not asked for them yet, then
// initialize(), which also binds the router that clicks need.
bool TestNotificationPresenter::bringUpDesktop(const QStringList& capabilities)
{
    m_server.capabilities = capabilities;
    presenter().setNotifierForTests(std::make_unique<FreedesktopNotifier>(*m_client));
    runTask(presenter().initialize(m_router.get()));
    return presenter().toastsReady();
}

// Delivers a left-button event straight to the widget with a chosen timestamp, so a gesture's
// speed is set by the numbers and not by how fast the test runs.
void TestNotificationPresenter::sendMouse(QWidget* target, QEvent::Type type, QPointF pos, quint64 time)
{
    // QMouseEvent takes the buttons held after the event: on release the left one is already up,
    // on press and move it is down.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(target, &event);
}

// ---------------------------------------------------------------- queue

void TestNotificationPresenter::bannerDurationsAndLifetime()
{
    presenter().add(sample(QStringLiteral("a")));
    presenter().add(sample(QStringLiteral("b")));
    presenter().add(sample(QStringLiteral("c")));
    const QList<AppNotificationItem> items = presenter().items();
    QCOMPARE(items.size(), 3);
    // The display time grows with the banners already queued: 5 s for the first, 1 s more for each
    // of the next two.
    QCOMPARE(items.at(0).displayDuration.count(), 5000);
    QCOMPARE(items.at(1).displayDuration.count(), 6000);
    QCOMPARE(items.at(2).displayDuration.count(), 7000);

    // At 5000 ms the first banner's time is up, while the third, with 7000 ms, has 2000 ms left.
    f->clock.advance(5000ms);
    QVERIFY(presenter().items().at(0).dismissing);
    QVERIFY(!presenter().items().at(2).dismissing);
    // A dismissed banner stays in the list for 600 ms so that its card can leave. At 5600 ms the
    // first is gone and two remain.
    f->clock.advance(600ms); // the removal after a dismissal
    QCOMPARE(presenter().items().size(), 2);
    // The clock now stands at 5600 + 1400 = 7000 ms. The second banner ran out at 6000 and was
    // removed at 6600, so last() is the third.
    f->clock.advance(1400ms); // 7 s after the third was added
    QVERIFY(presenter().items().last().dismissing);
    f->clock.advance(600ms);
    QVERIFY(presenter().items().isEmpty());
}

// An id counts as taken until its banner is really removed, so adding it again neither shows a
// second banner nor revives one that is leaving.
void TestNotificationPresenter::duplicateIdsAreIgnored()
{
    QSignalSpy changed(&presenter(), &AppNotificationService::changed);
    presenter().add(sample(QStringLiteral("a")));
    presenter().add(sample(QStringLiteral("a")));
    QCOMPARE(presenter().items().size(), 1);
    presenter().dismiss(QStringLiteral("a"));
    presenter().add(sample(QStringLiteral("a"))); // still queued while it leaves
    QCOMPARE(presenter().items().size(), 1);
    QVERIFY(presenter().items().first().dismissing);
    // One signal for the first add and one for the dismissal; the two ignored adds emit nothing.
    QCOMPARE(changed.count(), 2);
}

namespace {

// A group chat message whose id is room and number, such as "G1:7". The ids differ, so messages
// are not taken for duplicates, but they share the group key, which makes them merge into one
// banner.
AppNotification roomMessage(const QString& room, int n)
{
    AppNotification message = sample(QStringLiteral("%1:%2").arg(room).arg(n), QStringLiteral("message.group"),
                                     QStringLiteral("/chat/") + room);
    message.title = QStringLiteral("Room %1").arg(room);
    message.body = QStringLiteral("message %1").arg(n);
    message.groupKey = room;
    message.roomId = room;
    return message;
}

// Counts the banners that still stand, leaving out those within their 600 ms of removal, which
// items() also returns.
int liveBanners(const QList<AppNotificationItem>& items)
{
    return int(std::count_if(items.cbegin(), items.cend(), [](const AppNotificationItem& i) { return !i.dismissing; }));
}

} // namespace

// Follows one conversation through its banner's life: merging, a repeated message, the restarted
// display time, and a new banner after the old one has gone.
void TestNotificationPresenter::oneBannerPerConversation()
{
    QWidget host;
    host.resize(1000, 700);
    AppNotificationOverlay overlay(&host);
    host.show();
    // 150 messages 20 ms apart take 3000 ms of virtual time, less than the 5000 ms display time,
    // so the banner cannot run out in the middle of the burst.
    for (int n = 1; n <= 150; ++n) {
        runTask(presenter().present(roomMessage(QStringLiteral("G1"), n)));
        f->clock.advance(20ms);
    }
    QCOMPARE(presenter().items().size(), 1);
    const AppNotificationItem banner = presenter().items().first();
    // The merged banner counts the messages but shows the text of the newest one.
    QCOMPARE(banner.count, 150);
    QCOMPARE(banner.notification.body, QStringLiteral("message 150"));
    QCOMPARE(banner.notification.route, QStringLiteral("/chat/G1"));
    QCOMPARE(overlay.cards().size(), 1);
    NotificationBannerCard* card = overlay.cards().first();
    QCOMPARE(card->bodyLabel()->text(), QStringLiteral("message 150"));
    QCOMPARE(card->subtitleLabel()->text(), QStringLiteral("150 new messages"));
    QVERIFY(card->subtitleLabel()->isVisibleTo(card));

    // A message delivered twice is counted once.
    runTask(presenter().present(roomMessage(QStringLiteral("G1"), 150)));
    QCOMPARE(presenter().items().first().count, 150);

    // Each newer message restarts the display time: 5 s after the last one.
    f->clock.advance(4000ms);
    // Message 151 arrives 4 s after the burst, while the banner still stands, and starts a fresh 5
    // s.
    runTask(presenter().present(roomMessage(QStringLiteral("G1"), 151)));
    f->clock.advance(4000ms);
    // 8 s have passed since the burst but only 4 s since message 151. Without the restart the
    // banner would be leaving by now.
    QVERIFY(!presenter().items().first().dismissing);
    f->clock.advance(1000ms);
    QVERIFY(presenter().items().first().dismissing);

    // Once the banner left, the next message starts a banner of its own.
    f->clock.advance(600ms);
    runTask(presenter().present(roomMessage(QStringLiteral("G1"), 152)));
    QCOMPARE(presenter().items().size(), 1);
    QCOMPARE(presenter().items().first().count, 1);
    // The old banner's card leaves by an animation in real time, so two cards may exist for a
    // moment after the queue already holds one item.
    QTRY_COMPARE_WITH_TIMEOUT(overlay.cards().size(), 1, 3000);
    // With a count of 1 there is nothing to sum up, so the "new messages" line stays hidden.
    QVERIFY(!overlay.cards().first()->subtitleLabel()->isVisibleTo(overlay.cards().first()));
}

// Covers both layouts, which change at a width of 600 px, and a low window where height is scarce.
void TestNotificationPresenter::atMostThreeBannersInsideTheWindow_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("wide") << QSize(1000, 700);
    QTest::newRow("narrow") << QSize(480, 700);
    QTest::newRow("wide and low") << QSize(700, 260);
}

void TestNotificationPresenter::atMostThreeBannersInsideTheWindow()
{
    QFETCH(QSize, window);
    QWidget host;
    host.resize(window);
    AppNotificationOverlay overlay(&host);
    host.show();
    // The clock is not advanced during these 36 messages, so no banner runs out: the limit of
    // three alone pushes the older ones away.
    for (int room = 1; room <= 12; ++room) {
        for (int n = 1; n <= 3; ++n) {
            runTask(presenter().present(roomMessage(QStringLiteral("G%1").arg(room), n)));
            const QList<AppNotificationItem> items = presenter().items();
            QVERIFY2(liveBanners(items) <= 3, qPrintable(QString::number(liveBanners(items))));
            // With the clock at rest the 600 ms removal does not fire either. To stay within four,
            // a banner that is already leaving must go as soon as the next one is pushed out.
            QVERIFY(items.size() <= 4); // and one on its way out
        }
    }
    // The newest conversations are the ones shown.
    QStringList routes;
    for (const AppNotificationItem& item : presenter().items())
        if (!item.dismissing) routes << item.notification.route;
    QCOMPARE(routes,
             (QStringList{QStringLiteral("/chat/G10"), QStringLiteral("/chat/G11"), QStringLiteral("/chat/G12")}));
    QTRY_COMPARE_WITH_TIMEOUT(overlay.cards().size(), 3, 3000);
    for (NotificationBannerCard* card : overlay.cards()) {
        // Waits for the entrance animation to end, as a card still sliding in may lie partly
        // outside the window.
        QTRY_COMPARE_WITH_TIMEOUT(card->entry(), 1.0, 3000);
        // The widget is larger than the card it paints by a shadow margin on each side. The shadow
        // may be cut off by the window edge, so it is taken off before the check.
        const int shadow = NotificationBannerCard::kShadow;
        // A card the overlay has hidden is not on screen, so its position is not tested.
        if (!card->isVisible()) continue;
        QVERIFY2(
            host.rect().contains(card->geometry().adjusted(shadow, shadow, -shadow, -shadow)),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(card->x()).arg(card->y()).arg(card->width()).arg(card->height())));
    }
}

// During the quiet period an ordinary notification is dropped, while presentUrgent still gets
// through.
void TestNotificationPresenter::quietPeriodHoldsBannersButNotPunishments()
{
    // The desktop side is made ready first, so that an empty call list below shows a decision of
    // the presenter and not a service that was not up.
    QVERIFY(bringUpDesktop({QStringLiteral("body"), QStringLiteral("actions")}));
    presenter().suppressInAppBanners();
    runTask(presenter().present(sample(QStringLiteral("chat"))));
    QVERIFY(presenter().items().isEmpty());
    QVERIFY(m_server.calls.isEmpty()); // in front: no desktop notification either

    runTask(presenter().presentUrgent(sample(QStringLiteral("punish"), QStringLiteral("punishment.muted"))));
    QCOMPARE(presenter().items().size(), 1);
    // A count of exactly 1 also shows that the held-back "chat" notification gave no feedback.
    QCOMPARE(m_feedback, 1);

    // The quiet period has ended 10 s after it was asked for.
    f->clock.advance(10000ms);
    QVERIFY(!presenter().bannersSuppressed());
    runTask(presenter().present(sample(QStringLiteral("later"))));
    // last() is compared because it finds the new banner whether or not the earlier one is still
    // queued.
    QCOMPARE(presenter().items().last().notification.id, QStringLiteral("later"));
}

// Each row switches one chat setting off. Only the setting that belongs to the event blocks it;
// summaries and events that are not chat messages pass in spite of the switch.
void TestNotificationPresenter::typeGate_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("offSetting");
    QTest::addColumn<bool>("shown");
    QTest::newRow("group off") << "message.group"
                               << "groupChat" << false;
    QTest::newRow("private off") << "message.private"
                                 << "privateChat" << false;
    QTest::newRow("private with group off") << "message.private"
                                            << "groupChat" << true;
    QTest::newRow("summary passes") << "message.summary"
                                    << "privateChat" << true;
    QTest::newRow("other passes") << "friend.request"
                                  << "groupChat" << true;
}

// Runs the same event through both ways out, the banner in front and the desktop notification when
// away, because the settings must hold for both.
void TestNotificationPresenter::typeGate()
{
    QFETCH(QString, event);
    QFETCH(QString, offSetting);
    QFETCH(bool, shown);
    QVERIFY(bringUpDesktop({QStringLiteral("body")}));
    // Written before anything is presented: once the presenter is initialised, a settings write
    // clears the banners and would spoil the count below.
    SettingsService::instance().setValue(offSetting, false);

    m_focused = true;
    runTask(presenter().present(sample(QStringLiteral("front"), event)));
    QCOMPARE(presenter().items().size(), shown ? 1 : 0);

    m_focused = false;
    // Being away takes two steps here, losing focus and leaving the resumed state, as in the other
    // desktop tests.
    presenter().didChangeAppLifecycleState(AppLifecycleState::inactive);
    runTask(presenter().present(sample(QStringLiteral("away"), event)));
    QCOMPARE(m_server.calls.size(), shown ? 1 : 0);
}

// A write to any key empties the queue at once, without the 600 ms of a normal dismissal.
void TestNotificationPresenter::anySettingsWriteClearsBanners()
{
    presenter().add(sample(QStringLiteral("a")));
    presenter().add(sample(QStringLiteral("b")));
    // Observers are installed by the first initialisation.
    runTask(presenter().initialize(m_router.get()));
    SettingsService::instance().setValue(QStringLiteral("someUnrelatedKey"), 3);
    QVERIFY(presenter().items().isEmpty());
    f->clock.advance(10000ms); // no timer of the dropped banners is left to fire
    QVERIFY(presenter().items().isEmpty());
}

// In the states column -1 is not a state but the order to add another banner at that point. Hidden
// and paused clear the queue, while inactive, a mere loss of focus, leaves it alone.
void TestNotificationPresenter::lifecycleResetsBanners_data()
{
    QTest::addColumn<QList<int>>("states"); // AppLifecycleState values in order
    QTest::addColumn<bool>("cleared");
    QTest::newRow("hidden to tray") << QList<int>{int(AppLifecycleState::hidden)} << true;
    QTest::newRow("paused") << QList<int>{int(AppLifecycleState::paused)} << true;
    // Banner "b" arrives after the clearing by hidden, so an empty queue at the end proves that
    // coming back clears too. The last row shows that resuming from inactive does not.
    QTest::newRow("restored") << QList<int>{int(AppLifecycleState::hidden), -1, int(AppLifecycleState::resumed)}
                              << true;
    QTest::newRow("inactive only") << QList<int>{int(AppLifecycleState::inactive)} << false;
    QTest::newRow("inactive and back") << QList<int>{int(AppLifecycleState::inactive), int(AppLifecycleState::resumed)}
                                       << false;
}

void TestNotificationPresenter::lifecycleResetsBanners()
{
    QFETCH(QList<int>, states);
    QFETCH(bool, cleared);
    presenter().add(sample(QStringLiteral("a")));
    for (const int state : states) {
        if (state < 0) {
            // A banner that came while the window was away.
            presenter().add(sample(QStringLiteral("b")));
            continue;
        }
        // The table holds plain ints so that -1 fits in beside the states; the other values are
        // turned back into the enum here.
        presenter().didChangeAppLifecycleState(AppLifecycleState(state));
    }
    QCOMPARE(presenter().items().isEmpty(), cleared);
}

// A route is opened only when a router is bound, the path starts with a slash, and it is not the
// current location.
void TestNotificationPresenter::openRouteRules()
{
    presenter().openRoute(QStringLiteral("/notifications")); // no router bound yet
    QCOMPARE(m_router->currentLocation(), m_start);
    runTask(presenter().initialize(m_router.get()));
    presenter().openRoute(QStringLiteral("notifications"));
    QCOMPARE(m_router->currentLocation(), m_start);
    presenter().openRoute(QStringLiteral("/notifications"));
    QCOMPARE(m_router->currentLocation(), QStringLiteral("/notifications"));
    // The location alone could not reveal a second copy of the same page, so the depth of the root
    // stack and of the current branch are added up and compared.
    const int depth = int(m_router->rootStack().size() + m_router->branchStack(m_router->currentBranch()).size());
    presenter().openRoute(QStringLiteral("/notifications")); // already there
    QCOMPARE(int(m_router->rootStack().size() + m_router->branchStack(m_router->currentBranch()).size()), depth);
}

// The expected values follow h = 31 * h + character, starting from 0. For "abc" that is 97 * 961 +
// 98 * 31 + 99 = 93217 + 3038 + 99 = 96354. They must not change, or ids would no longer be
// stable.
void TestNotificationPresenter::stableId_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("abc") << "abc" << 96354;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("hello") << "hello" << 99162322;
    // The 32-bit hash is 0x80000000 here: only the low 31 bits are kept.
    QTest::newRow("wraps") << "polygenelubricants" << 0;
}

void TestNotificationPresenter::stableId()
{
    QFETCH(QString, text);
    QFETCH(int, id);
    QCOMPARE(AppNotificationService::stableId(text), id);
    // The result has to fit a signed int without going negative, hence the dropped top bit.
    QVERIFY(AppNotificationService::stableId(text) >= 0);
}

// -------------------------------------------------------------- overlay

void TestNotificationPresenter::overlayGestures_data()
{
    QTest::addColumn<int>("hostWidth");
    QTest::addColumn<QPointF>("move"); // distance of the drag, px
    QTest::addColumn<int>("ms");       // its duration
    QTest::addColumn<bool>("dismissed");
    QTest::newRow("fling right") << 1000 << QPointF(60, 0) << 100 << true;
    QTest::newRow("slow drag right") << 1000 << QPointF(60, 0) << 2000 << false;
    QTest::newRow("fling left") << 1000 << QPointF(-60, 0) << 100 << false;
    QTest::newRow("wide fling up") << 1000 << QPointF(0, -60) << 100 << false;
    QTest::newRow("narrow fling up") << 480 << QPointF(0, -60) << 100 << true;
    QTest::newRow("narrow fling down") << 480 << QPointF(0, 60) << 100 << false;
}

void TestNotificationPresenter::overlayGestures()
{
    QFETCH(int, hostWidth);
    QFETCH(QPointF, move);
    QFETCH(int, ms);
    QFETCH(bool, dismissed);
    QWidget host;
    host.resize(hostWidth, 700);
    AppNotificationOverlay overlay(&host);
    host.show();
    presenter().add(sample(QStringLiteral("a")));
    presenter().add(sample(QStringLiteral("b")));
    NotificationBannerCard* card = overlay.cardFor(QStringLiteral("a"));
    QVERIFY(card);
    // 600 px is the smallest width that gets the wide layout, so 1000 is wide and 480 narrow.
    QCOMPARE(overlay.isWideLayout(), hostWidth >= 600);

    const QPointF start(card->width() / 2.0, card->height() / 2.0);
    // Press, half way and end carry the times 1000, 1000 + ms / 2 and 1000 + ms; for a 100 ms
    // fling these are 1000, 1050 and 1100.
    sendMouse(card, QEvent::MouseButtonPress, start, 1000);
    sendMouse(card, QEvent::MouseMove, start + move / 2, 1000 + ms / 2);
    sendMouse(card, QEvent::MouseButtonRelease, start + move, 1000 + ms);
    // "a" can still be read here although it was dismissed, because the clock has not moved and
    // the removal is yet to come.
    QCOMPARE(presenter().items().first().dismissing, dismissed);
    QVERIFY(!presenter().items().last().dismissing); // the other card runs on
    QCOMPARE(m_router->currentLocation(), m_start);  // a drag never opens
}

// Initialising binds the router first; without it openRoute() does nothing and the tap could not
// be seen to work.
void TestNotificationPresenter::overlayTapOpensTheRoute()
{
    runTask(presenter().initialize(m_router.get()));
    QWidget host;
    host.resize(1000, 700);
    AppNotificationOverlay overlay(&host);
    host.show();
    AppNotification shown = sample(QStringLiteral("a"));
    shown.subtitle = QStringLiteral("Weekend hikers");
    presenter().add(shown);
    NotificationBannerCard* card = overlay.cardFor(QStringLiteral("a"));
    QVERIFY(card);
    // The entrance runs in real time. Waiting for its end makes the click and the picture meet the
    // card in its final place.
    QTRY_COMPARE_WITH_TIMEOUT(card->entry(), 1.0, 3000);
    ovtest::saveShot(host, QStringLiteral("banner_wide"));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 2));
    QVERIFY(presenter().items().first().dismissing);
    QCOMPARE(m_router->currentLocation(), QStringLiteral("/notifications"));

    // The close button only dismisses.
    presenter().add(sample(QStringLiteral("b"), QStringLiteral("message.private"), QStringLiteral("/account")));
    NotificationBannerCard* second = overlay.cardFor(QStringLiteral("b"));
    QVERIFY(second);
    second->closeButton()->click();
    QVERIFY(presenter().items().last().dismissing);
    QCOMPARE(m_router->currentLocation(), QStringLiteral("/notifications"));

    // Cleared at once, the cards go without an exit animation.
    presenter().clear();
    // Checked without waiting: an exit animation would leave cards here and fail the test.
    QVERIFY(overlay.cards().isEmpty());
}

// In a narrow window the cards overlap in a stack of fixed height instead of standing apart.
void TestNotificationPresenter::narrowStackGeometry()
{
    QWidget host;
    host.resize(480, 800);
    AppNotificationOverlay overlay(&host);
    host.show();
    for (const char* id : {"a", "b", "c"})
        presenter().add(sample(QString::fromLatin1(id)));
    QVERIFY(!overlay.isWideLayout());
    QCOMPARE(overlay.cardArea().height(), 170);
    // Once the cards stand in place, the last lies 40 px below the first.
    QTRY_COMPARE_WITH_TIMEOUT(overlay.cards().last()->entry(), 1.0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(overlay.cards().first()->entry(), 1.0, 3000);
    QCOMPARE(overlay.cards().last()->y() - overlay.cards().first()->y(), 40);
    // A fourth pushes the oldest out: three stand once it has left.
    presenter().add(sample(QStringLiteral("d")));
    // The limit marks the oldest as leaving at once, but its card goes only after the exit
    // animation, hence the wait that follows.
    QVERIFY(presenter().items().first().dismissing);
    QTRY_COMPARE_WITH_TIMEOUT(overlay.cards().size(), 3, 3000);
    // The area is as high as before the fourth banner, since three cards stand again.
    QCOMPARE(overlay.cardArea().height(), 170);
    ovtest::saveShot(host, QStringLiteral("banner_narrow"));
}

// While the lock query answers true, a card keeps body and subtitle hidden, so message text does
// not show on a locked screen.
void TestNotificationPresenter::lockedBannersHideTheMessage()
{
    bool locked = true;
    // Captures a local by reference, so the query is valid only during this test. The overlay is
    // declared later and therefore destroyed before the variable.
    presenter().setLockQuery([&locked] { return locked; });
    QWidget host;
    host.resize(1000, 700);
    AppNotificationOverlay overlay(&host);
    host.show();
    AppNotification n = sample(QStringLiteral("secret"));
    n.subtitle = QStringLiteral("sub");
    presenter().add(n);
    NotificationBannerCard* card = overlay.cardFor(QStringLiteral("secret"));
    QVERIFY(card);
    // isVisibleTo(card) asks whether the label would show inside its card, whatever the state of
    // the window around it.
    QVERIFY(!card->bodyLabel()->isVisibleTo(card));
    QVERIFY(!card->subtitleLabel()->isVisibleTo(card));

    locked = false;
    // The answer is asked for anew: a card added after unlocking shows its body.
    presenter().add(sample(QStringLiteral("open")));
    QVERIFY(overlay.cardFor(QStringLiteral("open"))->bodyLabel()->isVisibleTo(overlay.cardFor(QStringLiteral("open"))));
}

// ------------------------------------------------- desktop notifications

void TestNotificationPresenter::missingServiceIsReportedOnceAndRetried()
{
    const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    QVERIFY(m_service->unregisterService(serviceName));
    // Gives the name back even when a check fails and returns early; otherwise the desktop tests
    // that run later would fail too.
    const auto reRegister = qScopeGuard([&] { m_service->registerService(serviceName); });
    g_presenterErrors.clear();
    g_previousHandler = qInstallMessageHandler(recordPresenterErrors);
    // Declared after the other guard and so run before it: the message handler is restored first.
    const auto uninstall = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
    m_focused = false; // every notification would go to the desktop

    runTask(presenter().initialize(m_router.get()));
    QVERIFY(!presenter().toastsReady());
    QVERIFY(!presenter().isInitialized());
    QCOMPARE(presenter().initializationAttempts(), 1);
    // Every settings write retries while desktop notifications are on; events
    // meanwhile find nothing to show. None of it is reported again.
    for (int i = 0; i < 5; ++i) {
        SettingsService::instance().setValue(QStringLiteral("someUnrelatedKey"), i);
        // The first initialisation was attempt 1 and each write adds one: i = 0 gives 2, i = 4
        // gives 6.
        QCOMPARE(presenter().initializationAttempts(), 2 + i);
        // A retry started by a settings write finishes later, so the state is polled before the
        // next step.
        QTRY_VERIFY(!presenter().isInitialized());
        presenter().didChangeAppLifecycleState(AppLifecycleState::inactive);
        runTask(presenter().present(sample(QStringLiteral("m%1").arg(i))));
    }
    QVERIFY(!presenter().toastsReady());
    QCOMPARE(g_presenterErrors.size(), 1);
    QVERIFY(g_presenterErrors.first().startsWith(QStringLiteral("Local notification initialization failed")));
    QVERIFY(m_server.calls.isEmpty());
    // Switched off: no retry.
    SettingsService::instance().setValue(QStringLiteral("systemNotifications"), false);
    // Still 6 after the write that switches notifications off, although earlier writes each
    // started a retry.
    QCOMPARE(presenter().initializationAttempts(), 6);

    // The service appears; switching desktop notifications on brings them up.
    QVERIFY(m_service->registerService(serviceName));
    // This write is itself the trigger for attempt 7, so no direct call to initialize() is needed.
    SettingsService::instance().setValue(QStringLiteral("systemNotifications"), true);
    QTRY_VERIFY(presenter().toastsReady());
    QCOMPARE(presenter().initializationAttempts(), 7);
    presenter().didChangeAppLifecycleState(AppLifecycleState::inactive);
    runTask(presenter().present(sample(QStringLiteral("late"))));
    // Only "late" arrives. The notifications presented during the outage were not kept for later
    // delivery.
    QCOMPARE(m_server.calls.size(), 1);
    // Ready now: later settings writes leave the notifications alone.
    SettingsService::instance().setValue(QStringLiteral("someUnrelatedKey"), 9);
    QCOMPARE(presenter().initializationAttempts(), 7);
    QCOMPARE(g_presenterErrors.size(), 1);
}

// The notifier comes from the chosen platform; one without notifications is
// reported as a missing service once, and the in-window banners still work.
void TestNotificationPresenter::platformWithoutNotificationsKeepsTheBanners()
{
    // Chosen before the reset below, which drops the notifier set in init(), so that the presenter
    // takes its notifier from this platform.
    PlatformServices::choose(PlatformKind::null);
    const auto restore = qScopeGuard([] { PlatformServices::install(nullptr); });
    presenter().resetForTests(&f->clock);
    // The reset also dropped the focus query from init(), so it has to be set again.
    presenter().setFocusQuery([this] { return m_focused; });
    g_presenterErrors.clear();
    g_previousHandler = qInstallMessageHandler(recordPresenterErrors);
    const auto uninstall = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });

    runTask(presenter().initialize(m_router.get()));
    QVERIFY(!presenter().toastsReady());
    QCOMPARE(g_presenterErrors.size(), 1);
    QVERIFY(g_presenterErrors.first().startsWith(QStringLiteral("Local notification initialization failed")));
    QVERIFY(g_presenterErrors.first().contains(QStringLiteral("no notification service")));
    m_focused = false;
    presenter().didChangeAppLifecycleState(AppLifecycleState::inactive);
    // With no service to send to, the call reports false and adds no second error line, as the
    // final count confirms.
    QVERIFY(!runTask(presenter().showSystemTest(sample(QStringLiteral("away")))));
    m_focused = true;
    presenter().didChangeAppLifecycleState(AppLifecycleState::resumed);
    runTask(presenter().present(sample(QStringLiteral("here"))));
    QCOMPARE(presenter().items().size(), 1);
    QVERIFY(m_server.calls.isEmpty());
    QCOMPARE(g_presenterErrors.size(), 1);
}

// Checks what crosses the bus for one notification, and that the route does not.
void TestNotificationPresenter::desktopNotificationIsRecorded()
{
    QVERIFY(bringUpDesktop({QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}));
    // Bringing the notifications up stores that permission has been asked for.
    QVERIFY(SettingsService::instance().getValue<bool>(QStringLiteral("notificationPermissionPrompted"), false));
    m_focused = false;
    presenter().didChangeAppLifecycleState(AppLifecycleState::inactive);
    SettingsService::instance().setValue(QStringLiteral("notificationSound"), false);

    AppNotification n = sample(QStringLiteral("x"), QStringLiteral("friend.request"), QStringLiteral("/secret-route"));
    // The service announced body-markup, so characters with a meaning in markup must be escaped or
    // they would be read as tags.
    n.body = QStringLiteral("<b>Tom & Jerry</b>");
    n.subtitle = QStringLiteral("line two");
    runTask(presenter().present(n));
    QCOMPARE(m_server.calls.size(), 1);
    const RecordingNotificationServer::Call call = m_server.calls.first();
    QCOMPARE(call.appName, QStringLiteral("Orvane"));
    QCOMPARE(call.summary, QStringLiteral("Title x"));
    // The subtitle follows the body after a line break; both are sent as a single text.
    QCOMPARE(call.body, QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;\nline two"));
    // Actions are a flat list of key and label pairs. The key "default" stands for a click on the
    // notification itself and needs no label.
    QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QString()}));
    QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    QVERIFY(!call.hints.contains(QStringLiteral("image-path")));
    // The route stays in the program.
    for (const QVariant& value : call.hints)
        QVERIFY(!value.toString().contains(QStringLiteral("secret-route")));
    QVERIFY(presenter().items().isEmpty());

    // The same notification again replaces the shown one.
    runTask(presenter().present(n));
    QCOMPARE(m_server.calls.size(), 2);
    // The presenter remembers the id the service gave it for this notification and sends it along,
    // so the desktop shows one entry and not two.
    QCOMPARE(m_server.calls.last().replacesId, call.id);
}

void TestNotificationPresenter::clickOpensTheStoredRoute()
{
    QVERIFY(bringUpDesktop({QStringLiteral("body"), QStringLiteral("actions")}));
    m_focused = false;
    presenter().didChangeAppLifecycleState(AppLifecycleState::inactive);
    AppNotification n = sample(QStringLiteral("y"), QStringLiteral("friend.request"), QStringLiteral("/notifications"));
    QVERIFY(runTask(presenter().showSystemTest(n)));
    QCOMPARE(m_server.calls.size(), 1);
    // Without markup support the body goes as it is.
    QCOMPARE(m_server.calls.first().body, n.body);
    // The click travels over the bus to the notifier and on to the router. It carries just an id
    // and a key, so the route has to come from what the presenter stored when sending.
    Q_EMIT m_server.ActionInvoked(m_server.calls.first().id, QStringLiteral("default"));
    QTRY_COMPARE(m_router->currentLocation(), QStringLiteral("/notifications"));
}

void TestNotificationPresenter::signalsFromOthersAreIgnored()
{
    QVERIFY(bringUpDesktop({QStringLiteral("body"), QStringLiteral("actions")}));
    AppNotification n = sample(QStringLiteral("z"), QStringLiteral("friend.request"), QStringLiteral("/notifications"));
    QVERIFY(runTask(presenter().showSystemTest(n)));
    const uint id = m_server.calls.first().id;
    // Path, interface, name and notification id are those of a genuine click; the sender is the
    // only difference, so it alone must cause the refusal.
    QDBusMessage forged =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    forged << id << QStringLiteral("default");
    QVERIFY(m_stranger->send(forged));
    // An unknown id from the real service is ignored as well.
    Q_EMIT m_server.ActionInvoked(id + 100, QStringLiteral("default"));
    // That nothing happens cannot be polled for, so the test allows 200 ms for both signals to
    // arrive and be handled.
    QTest::qWait(200);
    QCOMPARE(m_router->currentLocation(), m_start);
}

// Follows a reply from the desktop signal to the request at the test server, then checks that the
// action is left out when the service does not offer it.
void TestNotificationPresenter::inlineReplyWhereOffered()
{
    QVERIFY(bringUpDesktop({QStringLiteral("body"), QStringLiteral("actions"), QStringLiteral("inline-reply")}));
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("builder-1"));
    // A private chat's room is "U" and the user's id, so id 2 would give the room "U2" and the
    // route "/chat/U2".
    AppNotification n =
        sample(QStringLiteral("r"), QStringLiteral("message.private"), QStringLiteral("/chat/U%1").arg(bob));
    n.roomId = QStringLiteral("U%1").arg(bob);
    n.groupKey = n.roomId;
    QVERIFY(runTask(presenter().showSystemTest(n)));
    const RecordingNotificationServer::Call call = m_server.calls.first();
    QVERIFY(call.actions.contains(QStringLiteral("inline-reply")));

    // Taken as a baseline, so that the check below sees exactly one further request.
    const int before = f->server().requestCount(QStringLiteral("/message/send"));
    Q_EMIT m_server.NotificationReplied(call.id, QStringLiteral("  on my way  "));
    QTRY_COMPARE(f->server().requestCount(QStringLiteral("/message/send")), before + 1);
    bool found = false;
    for (const auto& request : f->server().requests()) {
        if (request.path != u"/message/send") continue;
        // The spaces around the typed text are gone by the time it is sent.
        QCOMPARE(fromStd(request.inner.at("content").get<std::string>()), QStringLiteral("on my way"));
        QCOMPARE(fromStd(request.inner.at("recipient").get<std::string>()), *n.roomId);
        found = true;
    }
    // Without this flag the loop would pass unnoticed if it met no send request at all.
    QVERIFY(found);
    // A reply the server took closes the notification; the window was never needed.
    QCOMPARE(m_router->currentLocation(), m_start);

    // Without the capability there is no reply action: the reply stays in the window.
    m_server.calls.clear();
    presenter().resetForTests(&f->clock);
    presenter().setNotifierForTests(std::make_unique<FreedesktopNotifier>(*m_client));
    QVERIFY(bringUpDesktop({QStringLiteral("body"), QStringLiteral("actions")}));
    QVERIFY(runTask(presenter().showSystemTest(n)));
    QVERIFY(!m_server.calls.first().actions.contains(QStringLiteral("inline-reply")));
}

// The rows each break a different condition for a reply: text that is more than spaces, the action
// "reply", and a payload in JSON that names a room of a known kind.
void TestNotificationPresenter::inlineReplyRefusals_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("payload");
    const QString good = QStringLiteral("{\"route\":\"/chat/U2\",\"room_id\":\"U2\"}");
    QTest::newRow("spaces only") << "reply"
                                 << "   " << good;
    QTest::newRow("not a reply") << "open"
                                 << "hi" << good;
    QTest::newRow("no payload") << "reply"
                                << "hi"
                                << "";
    // A plain route was a valid place to go but not a JSON payload, so it yields no room to
    // answer.
    QTest::newRow("bare route") << "reply"
                                << "hi"
                                << "/chat/U2";
    // The room ids used in these tests begin with U or G; one that begins with X tells no kind of
    // recipient.
    QTest::newRow("room of no kind") << "reply"
                                     << "hi"
                                     << "{\"route\":\"/x\",\"room_id\":\"X2\"}";
    QTest::newRow("no room") << "reply"
                             << "hi"
                             << "{\"route\":\"/announcement\"}";
}

// Calls the reply handler directly, without bus or presenter, as the refusal depends on the
// activation alone.
void TestNotificationPresenter::inlineReplyRefusals()
{
    QFETCH(QString, action);
    QFETCH(QString, input);
    QFETCH(QString, payload);
    const ToastActivation activation{7, action, input, payload};
    QVERIFY(!runTask(InlineReplyService::handle(activation)));
    // The server is new for each row, so zero means that the refusal came before a request was
    // sent.
    QCOMPARE(f->server().requestCount(QStringLiteral("/message/send")), 0);
}

// The .moc include after it is needed because the Q_OBJECT classes are declared in a source file,
// not in a header.
ORVANE_TEST_MAIN(TestNotificationPresenter)
#include "tst_features_notification_presenter.moc"
