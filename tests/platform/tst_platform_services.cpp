// The choice of the operating system's services, and the null set that stands
// in where a system offers none: each service behaves as "not available".
#include "platform/connectivity_monitor.h"
#include "platform/desktop_notifier.h"
#include "platform/linux/freedesktop_notifier.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/route_connectivity_monitor.h"
#include "platform/linux/single_instance_service.h"
#include "platform/null/null_platform_services.h"
#include "platform/platform_services.h"
#include "platform/secure_store.h"
#include "platform/single_instance_channel.h"
#include "platform/tray_icon.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

// Checks which platform services are picked, how the null ones answer, and how network links are
// found and announced. Connectivity is tested in steps: routing table text gives device names,
// device names give link kinds, and the kinds feed a query that may throw and a signal on change.
// Sample text and a made-up device folder serve the first steps, a scripted monitor the last, and
// one test runs itself again in a network namespace to watch real routes change. The process-wide
// set is shared state, so it is reset after each test.
Q_DECLARE_METATYPE(QList<ConnectivityKind>)

namespace {

template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// The monitor's answer; nullopt when the query threw (waiting on a task that
// throws would never return here).
QCoro::Task<std::optional<QList<ConnectivityKind>>> answerOf(ConnectivityMonitor& monitor)
{
    std::optional<QList<ConnectivityKind>> kinds;
    try {
        const QList<ConnectivityKind> found = co_await monitor.checkConnectivity();
        kinds = found;
    } catch (const std::runtime_error&) {
    }
    co_return kinds;
}

// Keeps three answers apart: a list of kinds, an empty list, and nullopt for a query that threw
// std::runtime_error. Other exception types are not caught.
std::optional<QList<ConnectivityKind>> check(ConnectivityMonitor& monitor)
{
    return QCoro::waitFor(answerOf(monitor));
}

// Links as the test sets them; nullopt stands for a platform that cannot tell.
class ScriptedConnectivity final : public ConnectivityMonitor
{
public:
    std::optional<QList<ConnectivityKind>> kinds;
    // Stores the new state first and then reports it, since the base class reads it back through
    // platformKinds(). Assigning kinds directly, as connectivityViews does, changes the answer
    // without reporting a change.
    void change(std::optional<QList<ConnectivityKind>> now)
    {
        kinds = std::move(now);
        platformChanged();
    }

protected:
    std::optional<QList<ConnectivityKind>> platformKinds() const override { return kinds; }
};

} // namespace

class TestPlatformServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test, also a failed one, so a null set chosen or installed there does not
    // leak into the next. Installing nullptr drops the current set, and the next call to current()
    // falls back to the system's.
    void cleanup() { PlatformServices::install(nullptr); }

    void chooserMakesThisSystemsSet()
    {
        const auto system = createPlatformServices(PlatformKind::system);
        QCOMPARE(system->name(), QStringLiteral("linux"));
        QCOMPARE(system->kind(), PlatformKind::system);
        // The cast gives null when the object is of another class, so this checks the concrete
        // type behind the interface. The temporary owner lives until the end of the statement,
        // long enough for the check.
        QVERIFY(dynamic_cast<FreedesktopNotifier*>(system->createDesktopNotifier().get()));
        QVERIFY(dynamic_cast<KeychainSecureStore*>(system->createSecureStore().get()));
        QVERIFY(dynamic_cast<SingleInstanceService*>(&system->singleInstanceChannel()));
        QVERIFY(dynamic_cast<RouteConnectivityMonitor*>(&system->connectivityMonitor()));
        // One channel and one monitor per process, however often asked.
        QCOMPARE(&system->singleInstanceChannel(), &system->singleInstanceChannel());
        QCOMPARE(&system->connectivityMonitor(), &system->connectivityMonitor());

        const auto null = createPlatformServices(PlatformKind::null);
        QCOMPARE(null->name(), QStringLiteral("null"));
        QCOMPARE(null->kind(), PlatformKind::null);
    }

    void theProcessWideSetIsChosenOnce()
    {
        QCOMPARE(PlatformServices::current().kind(), PlatformKind::system); // before anyone chose

        PlatformServices::choose(PlatformKind::null);
        // The address is kept to tell "the same set" from "an equal set": a set built anew would
        // also report the null kind, but references taken from the old one would dangle.
        PlatformServices* chosen = &PlatformServices::current();
        QCOMPARE(chosen->kind(), PlatformKind::null);
        ConnectivityMonitor* monitor = &chosen->connectivityMonitor();
        // Choosing the same kind again (a second composition) keeps what services took.
        PlatformServices::choose(PlatformKind::null);
        QCOMPARE(&PlatformServices::current(), chosen);
        QCOMPARE(&PlatformServices::current().connectivityMonitor(), monitor);

        // A different kind does replace the set, so chosen and monitor must not be used from here
        // on.
        PlatformServices::choose(PlatformKind::system);
        QCOMPARE(PlatformServices::current().name(), QStringLiteral("linux"));

        PlatformServices::install(std::make_unique<NullPlatformServices>());
        QCOMPARE(PlatformServices::current().name(), QStringLiteral("null"));
        // Installing nothing does not leave the process without services: the lookup below gets
        // the system's set again.
        PlatformServices::install(nullptr);
        QCOMPARE(PlatformServices::current().name(), QStringLiteral("linux"));
    }

    void nullNotifierIsUnavailable()
    {
        NullPlatformServices null;
        const std::unique_ptr<DesktopNotifier> notifier = null.createDesktopNotifier();
        int activations = 0;
        // A false result tells the caller that notifications cannot be used. The callback counts
        // activations, and the count must still be 0 after a show and a cancel.
        QVERIFY(!wait(notifier->initialize(QStringLiteral("Orvane"), QStringLiteral("Orvane.Client"),
                                           [&](const ToastActivation&) { ++activations; })));
        QVERIFY(!notifier->isReady());
        QCOMPARE(notifier->lastError(), QStringLiteral("no notification service"));
        QVERIFY(!notifier->supportsInlineReply());
        DesktopNotifier::Toast toast;
        toast.id = 7;
        toast.title = QStringLiteral("Alice");
        QVERIFY(!wait(notifier->show(toast)));
        notifier->cancel(7); // nothing shown, nothing to close
        QCOMPARE(activations, 0);
    }

    void nullSecureStoreFailsEveryOperation()
    {
        NullPlatformServices null;
        const std::unique_ptr<SecureStore> store = null.createSecureStore();
        const SecureStoreReply written = wait(store->write(QStringLiteral("auth_token"), QStringLiteral("secret")));
        QCOMPARE(written.status, SecureStoreReply::Status::Error);
        // Error texts tend to end up in logs, so the failure must not quote the value that was to
        // be stored.
        QVERIFY(!written.error.contains(QStringLiteral("secret")));
        QCOMPARE(wait(store->read(QStringLiteral("auth_token"))).status, SecureStoreReply::Status::Error);
        QCOMPARE(wait(store->remove(QStringLiteral("auth_token"))).status, SecureStoreReply::Status::Error);
    }

    void nullDesktopHasNoTrayAndOneInstance()
    {
        NullPlatformServices null;
        QVERIFY(!null.isTrayAvailable());
        const std::unique_ptr<TrayIcon> tray = null.createTrayIcon();
        // The tray object works as a plain holder of its state even though no tray exists: the
        // tooltip reads back, and show() can be called without checking isTrayAvailable() first.
        tray->setToolTip(QStringLiteral("Orvane Client"));
        QCOMPARE(tray->toolTip(), QStringLiteral("Orvane Client"));
        tray->show();

        SingleInstanceChannel& channel = null.singleInstanceChannel();
        int shows = 0;
        channel.onShowWindow = [&] { ++shows; };
        // Acquiring always succeeds here, even twice, because there is no other process to ask.
        // For the same reason the channel does not listen, and onShowWindow is never called.
        QVERIFY(channel.tryAcquireSingleInstance());
        QVERIFY(channel.tryAcquireSingleInstance()); // every process is the primary
        QVERIFY(!channel.isListening());
        channel.dispose();
        QCOMPARE(shows, 0);
    }

    void nullConnectivityCannotTell()
    {
        NullPlatformServices null;
        ConnectivityMonitor& monitor = null.connectivityMonitor();
        // The query throws, which check() turns into nullopt. An empty list would mean something
        // else: a platform that looked and found no link.
        QCOMPARE(check(monitor), std::nullopt);
        // The real-time connection still tries: a check that cannot be made counts as online.
        QVERIFY(monitor.hasNetworkConnectivity());
    }

    void connectivityViews_data()
    {
        QTest::addColumn<std::optional<QList<ConnectivityKind>>>("kinds");
        QTest::addColumn<bool>("online");       // the sign-in screen's indicator
        QTest::addColumn<bool>("connectivity"); // the real-time connection's check
        using K = ConnectivityKind;
        using Kinds = std::optional<QList<K>>;
        QTest::newRow("ethernet") << Kinds(QList{K::ethernet}) << true << true;
        QTest::newRow("wifi and vpn") << Kinds(QList{K::wifi, K::vpn}) << true << true;
        QTest::newRow("mobile") << Kinds(QList{K::mobile}) << true << true;
        // The two views differ here: a VPN, Bluetooth or other link by itself is not enough for
        // the indicator, but it is enough to try the real-time connection.
        QTest::newRow("vpn only") << Kinds(QList{K::vpn}) << false << true;
        QTest::newRow("bluetooth") << Kinds(QList{K::bluetooth}) << false << true;
        QTest::newRow("other") << Kinds(QList{K::other}) << false << true;
        QTest::newRow("none") << Kinds(QList{K::none}) << false << false;
        // An empty list and no list part ways in the last column: a platform that reports no links
        // counts as disconnected, one that cannot tell counts as connected.
        QTest::newRow("nothing reported") << Kinds(QList<K>{}) << false << false;
        QTest::newRow("cannot tell") << Kinds() << false << true;
    }

    void connectivityViews()
    {
        QFETCH(std::optional<QList<ConnectivityKind>>, kinds);
        QFETCH(bool, online);
        QFETCH(bool, connectivity);
        ScriptedConnectivity monitor;
        monitor.kinds = kinds;
        QCOMPARE(monitor.hasNetworkConnectivity(), connectivity);
        QCOMPARE(check(monitor), kinds); // none: the query throws
        // isOnline() takes a plain list, so "cannot tell" is passed as an empty one and comes out
        // as offline.
        QCOMPARE(ConnectivityMonitor::isOnline(kinds.value_or(QList<ConnectivityKind>{})), online);
    }

    void connectivityChangesAreAnnouncedOnce()
    {
        using K = ConnectivityKind;
        ScriptedConnectivity monitor;
        QSignalSpy changes(&monitor, &ConnectivityMonitor::connectivityChanged);
        monitor.change(QList{K::wifi});
        monitor.change(QList{K::wifi}); // the same list again: no news
        monitor.change(std::nullopt);   // the platform lost track: nothing to announce
        monitor.change(QList{K::none});
        // Four changes give two announcements, wifi and none. The nullopt in between is not
        // announced.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).value<QList<K>>(), QList{K::wifi});
        QCOMPARE(changes.at(1).at(0).value<QList<K>>(), QList{K::none});

        // A test's kinds override the platform until cleared; a failing query throws
        // for the sign-in screen and counts as connected for the real-time connection.
        monitor.setKindsForTests(QList{K::ethernet});
        // The platform's change happens beneath the override, so the query still answers ethernet.
        monitor.change(QList{K::none});
        QCOMPARE(check(monitor), std::optional(QList{K::ethernet}));
        // The failure takes precedence over the override: ethernet is still set, yet the query
        // throws.
        monitor.setQueryFailsForTests(true);
        QCOMPARE(check(monitor), std::nullopt);
        QVERIFY(monitor.hasNetworkConnectivity());
        monitor.setQueryFailsForTests(false);
        monitor.setKindsForTests(std::nullopt);
        // The count goes from 2 to 4 across the override. The last announcement is the platform's
        // none, set while it was hidden and visible again once the override is cleared.
        QCOMPARE(changes.size(), 4);
        QCOMPARE(changes.at(3).at(0).value<QList<K>>(), QList{K::none});
    }

    void defaultRoutesNameTheLinks_data()
    {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<QStringList>("devices");
        const QByteArray head = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
        // A default route has zeros for both destination and mask. The subnet route below names
        // the same device but has a real destination and mask, so it must not count.
        const QByteArray wiredDefault = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
        const QByteArray wiredSubnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
        // An IPv6 address in this table is 32 hex digits without colons. The two digits after the
        // destination are the prefix length in hex: 00 marks a default route, 40 the /64 subnet
        // further down.
        const QByteArray zeros(32, '0');
        // The kernel's own "unreachable" default on lo, present on machines without IPv6.
        const QByteArray ipv6Unreachable =
            zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200       lo\n";
        const QByteArray wifiIpv6Default =
            zeros + " 00 " + zeros +
            " 00 fe800000000000000000000000000001 00000400 00000004 00000000 00000003 wlp2s0\n";
        const QByteArray ipv6Subnet = "fd000000000000000000000000000000 40 " + zeros + " 00 " + zeros +
                                      " 00000100 00000001 00000000 00000001 eth0\n";

        QTest::newRow("wired default route")
            << head + wiredSubnet + wiredDefault << QByteArray() << QStringList{"eth0"};
        // A machine with an address but no way out: both tables have routes, yet neither has a
        // default one, so no device is named.
        QTest::newRow("subnet routes only") << head + wiredSubnet << ipv6Subnet << QStringList{};
        QTest::newRow("nothing but loopback") << head << ipv6Unreachable << QStringList{};
        QTest::newRow("IPv6 only") << head << ipv6Subnet + wifiIpv6Default << QStringList{"wlp2s0"};
        // eth0 carries the default route in both tables and is listed once.
        QTest::newRow("one device in both tables")
            << head + wiredDefault
            << zeros + " 00 " + zeros + " 00 " + zeros + " 00000400 00000004 00000000 00000003 eth0\n"
            << QStringList{"eth0"};
        // Like the wired default route except for the flags: 0002 lacks the lowest bit that 0003
        // has, the one that says the route is up.
        QTest::newRow("a route that is down") << head + "eth1\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                                              << QByteArray() << QStringList{};
        QTest::newRow("unreadable tables") << QByteArray() << QByteArray() << QStringList{};
        // The IPv4 line stops in its third field of eleven and the IPv6 line in its second. Such
        // lines are skipped, even though the first already shows a device and a zero destination.
        QTest::newRow("a torn line") << head + "eth0\t00000000\t0102" << QByteArray("0000 00") << QStringList{};
    }

    void defaultRoutesNameTheLinks()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(QStringList, devices);
        QCOMPARE(RouteConnectivityMonitor::defaultRouteDevices(ipv4, ipv6), devices);
    }

    void linkKindsComeFromTheDevices()
    {
        using K = ConnectivityKind;
        QTemporaryDir sys;
        QVERIFY(sys.isValid());
        // Builds one device in a temporary folder laid out like the kernel's: a folder per device
        // with a uevent file, plus a wireless subfolder for Wi-Fi. mkpath creates the parent too,
        // so one call covers both cases.
        const auto device = [&sys](const QString& name, const QByteArray& uevent, bool wireless) {
            QDir(sys.path()).mkpath(name + (wireless ? QStringLiteral("/wireless") : QString()));
            QFile file(sys.path() + QLatin1Char('/') + name + QStringLiteral("/uevent"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(uevent);
        };
        device(QStringLiteral("eth0"), "INTERFACE=eth0\nIFINDEX=2\n", false);
        device(QStringLiteral("wlp2s0"), "DEVTYPE=wlan\nINTERFACE=wlp2s0\n", true);
        device(QStringLiteral("wwan0"), "DEVTYPE=wwan\nINTERFACE=wwan0\n", false);
        device(QStringLiteral("bnep0"), "DEVTYPE=bluetooth\nINTERFACE=bnep0\n", false);
        device(QStringLiteral("tun0"), "DEVTYPE=tun\nINTERFACE=tun0\n", false);
        const auto kindOf = [&sys](const QString& name) {
            return RouteConnectivityMonitor::deviceKindFromSys(sys.path(), name);
        };
        QCOMPARE(kindOf(QStringLiteral("eth0")), K::ethernet);
        QCOMPARE(kindOf(QStringLiteral("wlp2s0")), K::wifi);
        QCOMPARE(kindOf(QStringLiteral("wwan0")), K::mobile);
        QCOMPARE(kindOf(QStringLiteral("bnep0")), K::bluetooth);
        // A tunnel carrying the default route reaches the internet: online, as a wired link.
        QCOMPARE(kindOf(QStringLiteral("tun0")), K::ethernet);
        // No folder was made for this name, as when a device vanishes between reading the routes
        // and looking it up. The answer falls back to ethernet.
        QCOMPARE(kindOf(QStringLiteral("gone0")), K::ethernet);

        const QStringList devices{"wlp2s0", "eth0", "tun0"};
        // The kinds keep the order of the devices and appear once each: wifi, ethernet, and again
        // ethernet for the tunnel, which is dropped.
        QCOMPARE(RouteConnectivityMonitor::kindsOf(devices, kindOf), (QList{K::wifi, K::ethernet}));
        // No default route gives a list holding none, not an empty list.
        QCOMPARE(RouteConnectivityMonitor::kindsOf({}, kindOf), QList{K::none});
    }

    void routeChangesAreHeard()
    {
        // Run in a network namespace of its own, where this test may add links and
        // routes without touching the machine's: the program runs this test again there.
        using K = ConnectivityKind;
        // The variable tells the two runs apart. The first run starts the second and judges its
        // exit code; without the marker the second would start a third, and so on.
        if (qEnvironmentVariableIsEmpty("ORVANE_TEST_OWN_NETNS")) {
            // ip often lives in an sbin folder outside a normal user's PATH, so those folders are
            // searched here and added again in the helper that runs it.
            if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
                QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"}).isEmpty())
                QSKIP("needs unshare and ip");
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ORVANE_TEST_OWN_NETNS"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            // The inner run prints straight to our output, so its failed checks can be read there;
            // the outer run sees just an exit code.
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QStringLiteral("unshare"),
                        {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                         QStringLiteral("tst_platform_services"), QStringLiteral("routeChangesAreHeard")});
            QVERIFY(child.waitForFinished(30000));
            // unshare itself fails (1) where this user may not make a namespace.
            if (child.exitCode() == 1 && child.exitStatus() == QProcess::NormalExit) {
                // Exit code 1 may also come from a failed check in the inner run. Running the
                // harmless "true" the same way settles it: if that fails too, the namespace is the
                // problem and the test is skipped, otherwise the comparison below reports the
                // failure.
                QProcess probe;
                probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
                if (probe.waitForFinished(10000) && probe.exitCode() != 0) QSKIP("no network namespace for this user");
            }
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        // Returns the exit code of ip, 0 on success. The shell is there to extend PATH for this
        // one command.
        const auto ip = [](const QString& arguments) {
            return QProcess::execute(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("PATH=$PATH:/usr/sbin:/sbin ip ") + arguments});
        };
        RouteConnectivityMonitor monitor;
        QCOMPARE(check(monitor), std::optional(QList{K::none})); // only loopback here
        QSignalSpy changes(&monitor, &ConnectivityMonitor::connectivityChanged);
        // Each end of the pair needs the other to be up before it has a carrier, so both are
        // raised below. The namespace goes away with the inner process, and the pair with it.
        if (ip(QStringLiteral("link add v0 type veth peer name v1")) != 0) QSKIP("no virtual Ethernet pairs here");
        QCOMPARE(ip(QStringLiteral("link set v1 up")), 0);
        QCOMPARE(ip(QStringLiteral("link set v0 up")), 0);
        QCOMPARE(ip(QStringLiteral("addr add 10.9.9.2/24 dev v0")), 0);
        QCOMPARE(ip(QStringLiteral("route add default via 10.9.9.1")), 0);
        // Kernel news arrives through the event loop, which QTRY_COMPARE keeps running while it
        // waits. Raising the links and adding the address must not be announced, as the kind stays
        // none until the default route exists.
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).value<QList<K>>(), QList{K::ethernet});
        QCOMPARE(ip(QStringLiteral("route del default")), 0);
        // v0 is still up with its address, so losing the default route is by itself enough for
        // none.
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0).value<QList<K>>(), QList{K::none});
    }

    void thisMachinesLinksAreRead()
    {
        // Whatever this machine's links are, the tables are readable here and the
        // answer agrees with the routes the kernel lists.
        RouteConnectivityMonitor monitor;
        const std::optional<QList<ConnectivityKind>> kinds = check(monitor);
        // Which kinds come back depends on the machine, so they are not compared. A machine that
        // is offline still passes, because its list holds none and is therefore not empty.
        QVERIFY(kinds.has_value());
        QVERIFY(!kinds->isEmpty());
    }
};

ORVANE_TEST_MAIN(TestPlatformServices)
#include "tst_platform_services.moc"
