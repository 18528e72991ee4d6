// The connectivity self-check against the local test server: which hosts are
// dialled on which port, the elapsed-time text, a reachable and a refused
// host, no second run while one is under way, and the page's way back.
#include "chat/session.h"
#include "support/login_test_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "api/ip_override_service.h"
#include "base/app_localizations.h"
#include "features/account/account_screens.h"
#include "features/account/connectivity_self_check_screen.h"
#include "ui/kit_button.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Leaving port out gives an entry with no port at all, which is different from port 0. The rows of
// hosts_data() use both kinds, because the port of an entry must not show up in the list of hosts.
IpOverrideEntry overrideEntry(const QString& ip, std::optional<int> port = std::nullopt)
{
    IpOverrideEntry entry;
    entry.ip = ip;
    entry.port = port;
    return entry;
}

} // namespace

// The tests come in two groups. hosts(), port() and elapsedText() run the screen's static
// functions over the rows of their _data() slot and open no window. The last two tests open a real
// page through the router and lay the self-check over it. Each test function, and each data row,
// gets its own fixture from init() and gives it up in cleanup().
class TestConnectivitySelfCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void hosts_data();
    void hosts();
    void port_data();
    void port();
    void elapsedText_data();
    void elapsedText();
    void reachableAndRefusedHosts();
    void pageLeavesOnBack();

private:
    // Lives from init() to cleanup(). A router or page pointer taken from it is valid within one
    // test and must not be kept in a member.
    std::unique_ptr<LoginFixture> m_f;
    SessionHolder m_sessions; // no session: these pages do not read one
};

void TestConnectivitySelfCheck::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // The tests compare literal English texts, so the language is fixed here and does not depend
    // on the machine.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestConnectivitySelfCheck::init()
{
    m_f = std::make_unique<LoginFixture>();
    // When the server does not start, the failed check in init() makes Qt Test skip the test
    // function, so the tests can use m_f without a null check.
    QVERIFY(m_f->start());
    registerAccountScreens(m_sessions);
}

void TestConnectivitySelfCheck::cleanup()
{
    // The override service is a singleton shared by the whole process. Entries set by
    // reachableAndRefusedHosts() would otherwise still be there for the next test.
    IpOverrideService::instance().setEntries({});
    m_f.reset();
}

void TestConnectivitySelfCheck::hosts_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QList<IpOverrideEntry>>("entries");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no entries: the server alone")
        << QStringLiteral("https://chat.example.org") << QList<IpOverrideEntry>{}
        << QStringList{QStringLiteral("chat.example.org")};
    QTest::newRow("entries in their order")
        << QStringLiteral("https://chat.example.org")
        << QList<IpOverrideEntry>{overrideEntry(QStringLiteral("10.0.0.2"), 8443),
                                  overrideEntry(QStringLiteral("10.0.0.1"))}
        << QStringList{QStringLiteral("chat.example.org"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.1")};
    // The comparison is by host alone. The server's port 7001 does not make it differ from the
    // entry without a port, so one host is left.
    QTest::newRow("an entry equal to a server given by IP")
        << QStringLiteral("http://192.0.2.7:7001") << QList<IpOverrideEntry>{overrideEntry(QStringLiteral("192.0.2.7"))}
        << QStringList{QStringLiteral("192.0.2.7")};
    // The same address without a port and with port 80 is one host to check, listed where it first
    // occurs.
    QTest::newRow("two entries with one IP")
        << QStringLiteral("https://chat.example.org")
        << QList<IpOverrideEntry>{overrideEntry(QStringLiteral("10.0.0.9")),
                                  overrideEntry(QStringLiteral("10.0.0.9"), 80)}
        << QStringList{QStringLiteral("chat.example.org"), QStringLiteral("10.0.0.9")};
    // QUrl::host() returns an IPv6 address without its brackets. The entry is written with them,
    // so they must be taken off before the two can be seen as equal.
    QTest::newRow("IPv6 server and entry") << QStringLiteral("https://[2001:db8::1]")
                                           << QList<IpOverrideEntry>{overrideEntry(QStringLiteral("[2001:db8::1]"))}
                                           << QStringList{QStringLiteral("2001:db8::1")};
}

void TestConnectivitySelfCheck::hosts()
{
    QFETCH(QString, base);
    QFETCH(QList<IpOverrideEntry>, entries);
    QFETCH(QStringList, expected);
    QCOMPARE(ConnectivitySelfCheckScreen::hostsToCheck(QUrl(base), entries), expected);
}

// The scheme decides the port just where the URL names none: https gives 443 and http gives 80. A
// port in the URL wins with either scheme.
void TestConnectivitySelfCheck::port_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("expected");
    QTest::newRow("secure without port") << QStringLiteral("https://chat.example.org") << 443;
    QTest::newRow("plain without port") << QStringLiteral("http://chat.example.org") << 80;
    QTest::newRow("own port") << QStringLiteral("https://chat.example.org:7001") << 7001;
    QTest::newRow("own port, plain") << QStringLiteral("http://127.0.0.1:7001/") << 7001;
}

void TestConnectivitySelfCheck::port()
{
    QFETCH(QString, base);
    QFETCH(int, expected);
    QCOMPARE(ConnectivitySelfCheckScreen::portFor(QUrl(base)), expected);
}

void TestConnectivitySelfCheck::elapsedText_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("expected");
    // Whole milliseconds, cut and not rounded: 1999600 / 1000 gives 1999, where rounding would
    // show 2000.
    QTest::newRow("remainder dropped") << qint64(1999600) << QStringLiteral("1999 ms");
    QTest::newRow("under a millisecond") << qint64(999) << QStringLiteral("0 ms");
    QTest::newRow("exact") << qint64(42000) << QStringLiteral("42 ms");
}

void TestConnectivitySelfCheck::elapsedText()
{
    QFETCH(qint64, micros);
    QFETCH(QString, expected);
    QCOMPARE(ConnectivitySelfCheckScreen::elapsedText(micros, AppLocalizations::forKind(AppLocalizations::Kind::En)),
             expected);
}

void TestConnectivitySelfCheck::reachableAndRefusedHosts()
{
    // The test server listens on 127.0.0.1 only: 127.0.0.2 refuses the same port.
    QVERIFY(IpOverrideService::instance().setEntries(
        {overrideEntry(QStringLiteral("127.0.0.2"), 443), overrideEntry(QStringLiteral("127.0.0.1"))}));
    AppRouter* router = m_f->openWindow(QStringLiteral("/login"));
    QWidget* page = nullptr;
    // The assignment sits inside the condition on purpose: each retry asks the router again until
    // a page exists and is visible.
    QTRY_VERIFY((page = router->currentPage()) && page->isVisible());
    QPointer<ConnectivitySelfCheckScreen> screen = ConnectivitySelfCheckScreen::open(page);
    QVERIFY(screen->isVisible());
    QCOMPARE(screen->geometry(), page->rect());
    QVERIFY(screen->introLabel()->isVisible());
    QCOMPARE(screen->introLabel()->text(), QStringLiteral("Test server and configured IP endpoints"));

    // Connected before the click so that a quick run cannot finish unseen. The spy keeps counting
    // over both runs, which is why the second wait below expects 2.
    QSignalSpy finished(screen.data(), &ConnectivitySelfCheckScreen::runFinished);
    QTest::mouseClick(screen->runButton(), Qt::LeftButton);
    // Read straight after the click, before any wait: the run has to mark itself as started and
    // lock the button within the click handler.
    QVERIFY(screen->isRunning());
    QVERIFY(!screen->runButton()->isEnabled());
    // A second press while running starts nothing.
    screen->run();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QVERIFY(!screen->isRunning());
    QVERIFY(screen->runButton()->isEnabled());

    const auto& results = screen->results();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).host, QStringLiteral("127.0.0.1"));
    QVERIFY(results.at(0).ok);
    QCOMPARE(results.at(1).host, QStringLiteral("127.0.0.2"));
    QVERIFY(!results.at(1).ok);
    const QList<QWidget*> rows = screen->resultRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->findChild<QLabel*>(QStringLiteral("selfCheckHost"))->text(), QStringLiteral("127.0.0.1"));
    // The measured time differs from run to run, so the expected text is built from the result
    // itself, with the same cut to whole milliseconds.
    QCOMPARE(rows.at(0)->findChild<QLabel*>(QStringLiteral("selfCheckDetail"))->text(),
             QStringLiteral("%1 ms").arg(results.at(0).elapsedMicros / 1000));
    QCOMPARE(rows.at(1)->findChild<QLabel*>(QStringLiteral("selfCheckDetail"))->text(),
             QStringLiteral("Connection failed"));
    ovtest::saveShot(*m_f->window, QStringLiteral("self-check"));

    // A new run keeps the old rows until its own replace them.
    QTest::mouseClick(screen->runButton(), Qt::LeftButton);
    // Checked before the event loop gets a turn, so these are still the two rows of the first run.
    QCOMPARE(screen->resultRows().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 15000);
    screen->closePage();
}

void TestConnectivitySelfCheck::pageLeavesOnBack()
{
    AppRouter* router = m_f->openWindow(QStringLiteral("/login"));
    QWidget* page = nullptr;
    QTRY_VERIFY((page = router->currentPage()) && page->isVisible());
    // Pass 0 clicks the back button, pass 1 presses Escape and pass 2 presses Alt+Left. Each opens
    // a new screen over the same page, so the page must survive being covered and uncovered
    // several times.
    for (int way = 0; way < 3; ++way) {
        QPointer<ConnectivitySelfCheckScreen> screen = ConnectivitySelfCheckScreen::open(page);
        QSignalSpy closed(screen.data(), &ConnectivitySelfCheckScreen::closed);
        if (way == 0) {
            QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        } else {
            // The key goes to a child button and not to the screen, so the shortcut has to work
            // while a control inside the page has the focus.
            screen->runButton()->setFocus();
            QTest::keyClick(screen->runButton(), way == 1 ? Qt::Key_Escape : Qt::Key_Left,
                            way == 1 ? Qt::NoModifier : Qt::AltModifier);
        }
        QCOMPARE(closed.count(), 1);
        // The closed signal is already counted at this point, but the object may go later through
        // the event loop. The QPointer turns null once it is deleted.
        QTRY_VERIFY(!screen);
        // The page under it stays.
        QCOMPARE(router->currentPage(), page);
    }
}

ORVANE_TEST_MAIN(TestConnectivitySelfCheck)
#include "tst_features_connectivity_self_check.moc"
