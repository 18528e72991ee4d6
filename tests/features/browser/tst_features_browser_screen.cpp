// The browser screen without a web engine: what the address bar makes of a
// typed text, how addresses show, the colours a page gives the bars, the limit
// of eight tabs, find counts, the order of back requests, suggestions from a
// server on 127.0.0.1, and the views surviving the screen. The tabs' web views
// are small stand-ins that record what the screen asks of them.
#include "features/browser/browser_screen.h"
#include "features/browser/browser_screen_parts.h"
#include "features/browser/browser_session.h"
#include "features/browser/browser_tab_web_view.h"
#include "features/messages/browser_storage.h"
#include "features/messages/link_launcher.h"
#include "features/messages/search_engines.h"
#include "models/settings_service.h"
#include "support/link_dialogs.h"
#include "support/shell_lock_fixture.h"
#include "support/test_registry.h"
#include "ui/kit_navigation.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// A tab's web view that records what it is asked and answers as told.
class FakeView final : public BrowserWebView
{
public:
    // Registers itself in all() on creation, so the list runs in the order the tabs were made. The
    // widget starts without a parent and belongs to this view until something places it in a
    // layout or stack.
    FakeView(BrowserWebView::Hooks hooks, const Settings& settings, const QUrl& initial)
        : hooks(std::move(hooks)), settings(settings), initial(initial), m_widget(new QWidget)
    {
        all().append(this);
    }
    // Leaves the list first, so viewOf() cannot meet a view half destroyed. If a Qt parent has
    // already deleted the widget, the QPointer is null and the delete does nothing.
    ~FakeView() override
    {
        all().removeAll(this);
        delete m_widget.data();
    }

    // One list shared by all tests, holding raw pointers it does not own. A tab's view is found by
    // comparing against it, and a test can tell from unchanged pointers that no view was rebuilt.
    static QList<FakeView*>& all()
    {
        static QList<FakeView*> views;
        return views;
    }

    QWidget* widget() const override { return m_widget.data(); }
    // The latest load() wins, and before any load it is the address given at creation. reload()
    // and back() leave the result unchanged.
    QUrl url() const override { return loads.isEmpty() ? initial : loads.last(); }
    QString title() const override { return QString(); }
    void load(const QUrl& url) override { loads.append(url); }
    void reload() override { ++reloads; }
    void stop() override {}
    // Counts the call but leaves goesBack as it is, so a test that wants the history used up has
    // to clear the flag itself.
    void back() override { ++backs; }
    void forward() override {}
    bool canGoBack() const override { return goesBack; }
    bool canGoForward() const override { return false; }
    // Calls done before returning, so whatever the screen does with the answer has happened by the
    // time the hook that led here returns.
    void runIsolatedScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        // As the engine answers: the meta's content (empty without one), or true.
        if (script.contains(QLatin1String("theme-color")))
            done(QVariant(themeColor));
        else
            done(QVariant(true));
    }
    void applySettings(const Settings& replaced) override
    {
        settings = replaced;
        ++settingsApplied;
    }
    // Writes direction and text into one string: a forward search for "ab" becomes ">ab", a
    // backward one "<ab", and a search for an empty text leaves a lone ">".
    void findText(const QString& text, bool backward) override
    {
        finds.append((backward ? QStringLiteral("<") : QStringLiteral(">")) + text);
    }
    qint64 renderProcessId() const override { return 0; }

    // Public so that a test can play the engine: calling loadStarted, findResult or
    // newWindowRequested here is how page events reach the screen.
    BrowserWebView::Hooks hooks;
    Settings settings;
    // Kept apart from loads, so a test can tell an address the view was created with from one it
    // was later asked to load.
    QUrl initial;
    QList<QUrl> loads;
    QStringList finds;
    // What the theme-colour script gets as its answer. Left empty it stands for a page without
    // such a meta tag.
    QString themeColor;
    bool goesBack = false;
    int reloads = 0;
    int backs = 0;
    int settingsApplied = 0;

private:
    // A QPointer because the widget may sit under a Qt parent, which deletes its children; the
    // pointer then turns null instead of dangling.
    QPointer<QWidget> m_widget;
};

// Makes the stand-in views; its cookies and cache are always cleared.
class FakeEngine final : public BrowserWebEngine
{
public:
    // The caller receives ownership. The tests get at the same object through FakeView::all(), so
    // their pointers are good for as long as the tab keeps its view.
    std::unique_ptr<BrowserWebView> createView(BrowserWebView::Hooks hooks, const BrowserWebView::Settings& settings,
                                               const QUrl& initialUrl) override
    {
        return std::make_unique<FakeView>(std::move(hooks), settings, initialUrl);
    }
    QString defaultUserAgent() const override { return QStringLiteral("Mozilla/5.0 (Linux; wv) Engine/1"); }
    // This and the two clearing calls below report success at once, within the call, so nothing
    // that waits for them has to return to the event loop.
    void deleteAllCookies(std::function<void(bool)> done) override { done(true); }
    void deleteCookiesOfHost(const QString&, std::function<void(bool)> done) override { done(true); }
    void clearHttpCache(std::function<void(bool)> done) override { done(true); }
    QStringList hostsContactedSince(const QDateTime&) const override { return {}; }
};

// The stand-in behind a tab's view.
FakeView* viewOf(const BrowserTab* tab)
{
    // Gives null for a missing tab as well as for a tab that has no view yet, so callers can check
    // the result with one QVERIFY.
    if (!tab || !tab->view) return nullptr;
    for (FakeView* view : FakeView::all()) {
        if (view->widget() == tab->view->widget()) return view;
    }
    return nullptr;
}

// Answers every request with one JSON body and remembers the request lines.
class SuggestionServer : public QObject
{
public:
    // Read when a request arrives, so it may be set before or after start(), but changing it does
    // not alter a reply already waiting for its delay.
    QByteArray body;
    // Time between the arrival of a request and its answer. A test raises it to act while a fetch
    // is still open.
    int delayMs = 0;
    QStringList requests;

    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them until nextPendingConnection() returns null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is the context object, so this handler goes away together with its
                // connection.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    // Keeps what stands before the first carriage return, which is the request
                    // line with its method and path. The headers are dropped.
                    requests.append(QString::fromUtf8(head.left(head.indexOf('\r'))));
                    // The length is counted in bytes from the body itself. For the body
                    // ["late",["late one"]] the header says 21, and the client knows the reply is
                    // complete after that many.
                    const QByteArray reply =
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body;
                    // The client may hang up during the delay and the socket may be deleted by
                    // then. The guarded pointer turns null in that case, where the captured raw
                    // one would dangle.
                    QPointer<QTcpSocket> guarded(socket);
                    // With this server as the context, a reply still waiting when the server is
                    // destroyed is not run.
                    QTimer::singleShot(delayMs, this, [guarded, reply] {
                        if (!guarded) return;
                        guarded->write(reply);
                        // Closes after the written bytes have gone out, in keeping with the
                        // "Connection: close" header.
                        guarded->disconnectFromHost();
                    });
                });
            }
        });
        // No port is named, so the system picks a free one and parallel runs do not collide.
        return m_server.listen(QHostAddress::LocalHost);
    }
    // Valid after start() has succeeded; before that the port is 0. The typed text is expected to
    // follow directly after "q=".
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/suggest?q=").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Builds the expected address with the program's own engine table, so the tests check that a text
// was searched without repeating the format of the search address. An unknown id falls back to the
// default engine.
QString searchFor(const QString& text)
{
    return SearchEngineConfig::byId(QStringLiteral("bing"))
        .value_or(SearchEngineConfig::defaultEngine())
        .searchUrl(text);
}

} // namespace

// Each test opens a screen in a window, acts on it with real mouse and key events, and plays the
// page through the hooks of the FakeView behind a tab. Tabs live in the BrowserSession singleton
// and not in the screen, so dropping m_window closes the screen while the tabs stay. init() and
// cleanup() therefore have to reset the session, the engine, the launcher and the suggestion base,
// which would otherwise carry over to the next test.
class TestBrowserScreen : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellPreferences> m_preferences;
    // Owns the screen as its child widget. Resetting it is how a test leaves the browser, and
    // every BrowserScreen pointer obtained before that is then invalid.
    std::unique_ptr<QWidget> m_window;
    linktest::RecordingLauncher m_launcher;
    // Handed to the screen by address, so it must last as long as any test's screen; being a
    // member of the test object it does.
    FakeEngine m_engine;

    // A shown browser screen whose first settings sync is done.
    BrowserScreen* open(std::optional<QString> initialUrl = std::nullopt)
    {
        // The assignment destroys a window left from an earlier call before the new screen is
        // built, so two screens do not exist side by side.
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        // The window is the parent and deletes the screen. The pointer returned from here is
        // borrowed.
        auto* screen = new BrowserScreen({BrowserSession::instance(), BrowserStorage::instance()},
                                         std::move(initialUrl), m_window.get());
        screen->resize(900, 700);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
        // The applied settings are asked of the class and not of this screen, so a value from an
        // earlier screen can satisfy the wait at once. A test that depends on the sync of a
        // reopened screen has to wait for its effect.
        if (!QTest::qWaitFor([] { return BrowserTabWebView::appliedSettings().has_value(); }, 2000)) return nullptr;
        return screen;
    }
    // Counts in the session, so the number is right whichever screen is open. The cast gives the
    // plain int that the comparisons use.
    static int tabCount() { return static_cast<int>(BrowserSession::instance().tabs().size()); }

private Q_SLOTS:
    void init()
    {
        m_preferences = std::make_unique<ShellPreferences>();
        // Makes the lookup of a root overlay find nothing, as the bare test window stands alone
        // without the rest of the app around it.
        KitNavigation::setRootOverlayLookupForTests([](QWidget*) -> QWidget* { return nullptr; });
        LinkLauncher::setCurrent(&m_launcher);
        // The launcher is one object for all tests, so its records have to be emptied before each.
        m_launcher.external.clear();
        m_launcher.handed.clear();
        BrowserSession::instance().resetForTests();
        // Drops the address set by a suggestion test, whose local server no longer exists once
        // that test has returned.
        BrowserScreen::setSuggestionBaseForTests(std::nullopt);
        BrowserScreen::setEngineForTests(&m_engine);
        // A user agent of its own, so the web engine's library is never asked for its default.
        SettingsService::instance().setValue(QStringLiteral("browserUserAgent"), QStringLiteral("Test/1"));
    }

    void cleanup()
    {
        // The order matters: the screen goes first, while its tabs still exist, then the session
        // with its views, and the engine and launcher are withdrawn last, when nothing created
        // here uses them any more.
        m_window.reset();
        BrowserSession::instance().resetForTests();
        BrowserScreen::setEngineForTests(nullptr);
        LinkLauncher::setCurrent(nullptr);
    }

    void addressTextOpensOrSearches_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty value means that nothing may be loaded at all.
        QTest::addColumn<QString>("loaded");
        QTest::newRow("host with a dot") << "example.com"
                                         << "http://example.com";
        QTest::newRow("full address kept") << "https://example.com/a?b=1"
                                           << "https://example.com/a?b=1";
        QTest::newRow("trimmed") << "  example.org/x  "
                                 << "http://example.org/x";
        QTest::newRow("two words") << "two words" << searchFor(QStringLiteral("two words"));
        QTest::newRow("dot and a space") << "example.com test" << searchFor(QStringLiteral("example.com test"));
        // A port alone does not make an address: without a dot in the host the text goes to the
        // search engine.
        QTest::newRow("host and port without a dot") << "localhost:8080" << searchFor(QStringLiteral("localhost:8080"));
        QTest::newRow("only spaces") << "   " << QString();
    }
    void addressTextOpensOrSearches()
    {
        QFETCH(QString, typed);
        QFETCH(QString, loaded);
        BrowserScreen* screen = open();
        QVERIFY(screen);
        // Fetched before typing, so the later check also shows that the text loads in the tab
        // already open and not in a new one.
        FakeView* view = viewOf(screen->activeTab());
        QVERIFY(view);
        QTest::mouseClick(screen->addressPill(), Qt::LeftButton);
        QVERIFY(screen->isEditingAddress());
        QVERIFY(screen->addressField()->isVisible());
        QTest::keyClicks(screen->addressField(), typed);
        QTest::keyClick(screen->addressField(), Qt::Key_Return);
        // Holds for every row, also for blank input: Return ends editing even when it loads
        // nothing.
        QVERIFY(!screen->isEditingAddress());
        if (loaded.isEmpty())
            QVERIFY(view->loads.isEmpty());
        else
            QCOMPARE(view->loads, QList<QUrl>{QUrl(loaded)});
    }

    void addressShowsSchemeHostAndPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("root path") << "https://example.com/"
                                   << "https://example.com";
        QTest::newRow("no path") << "https://example.com"
                                 << "https://example.com";
        // Four parts disappear in one row: ":8080", "?q=1", "#top" and the slash after "b". The
        // scheme stays, so plain http remains visible.
        QTest::newRow("port, query, fragment, trailing slash") << "http://example.com:8080/a/b/?q=1#top"
                                                               << "http://example.com/a/b";
        QTest::newRow("blank tab") << "about:blank"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void addressShowsSchemeHostAndPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        // A plain function of the address, so this test opens no screen.
        QCOMPARE(BrowserScreenRules::displayUrl(url), shown);
    }

    void lockOnlyForHttpsWithoutErrors_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("failed");
        // The badge travels as an int, which QFETCH and QCOMPARE handle without registering the
        // enum as a metatype.
        QTest::addColumn<int>("badge");
        using Badge = BrowserScreenRules::AddressBadge;
        QTest::newRow("https") << "https://example.com/" << false << int(Badge::secure);
        QTest::newRow("http") << "http://example.com/" << false << int(Badge::notSecure);
        // The failure outranks the scheme: an https address whose load failed must not show the
        // lock.
        QTest::newRow("https that failed (certificate)") << "https://expired.example/" << true << int(Badge::failed);
        // A blank tab has no badge value of its own and shares the one for plain http.
        QTest::newRow("blank") << "about:blank" << false << int(Badge::notSecure);
    }
    void lockOnlyForHttpsWithoutErrors()
    {
        QFETCH(QString, url);
        QFETCH(bool, failed);
        QFETCH(int, badge);
        QCOMPARE(int(BrowserScreenRules::addressBadge(url, failed)), badge);
    }

    void pageColourReachesTheBars_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("foreground");
        // On a light background the text is black at 87 % opacity, on the dark one below it is
        // solid white.
        QTest::newRow("light page") << "#ffffff" << QColor(Qt::white) << QColor::fromRgbF(0, 0, 0, 0.87f);
        QTest::newRow("dark page") << "#1a237e" << QColor(0x1a, 0x23, 0x7e) << QColor(Qt::white);
    }
    void pageColourReachesTheBars()
    {
        QFETCH(QString, meta);
        QFETCH(QColor, background);
        QFETCH(QColor, foreground);
        BrowserScreen* screen = open(QStringLiteral("https://example.com/"));
        QVERIFY(screen);
        FakeView* view = viewOf(screen->activeTab());
        QVERIFY(view);
        view->themeColor = meta;
        view->hooks.loadStopped(QUrl(QStringLiteral("https://example.com/")));
        QCOMPARE(screen->toolbarBackground(), background);
        QCOMPARE(screen->toolbarForeground(), foreground);
        // Read from the palette of the bottom bar, since the two checks before cover the toolbar
        // alone.
        QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("browserBottomBar"))->palette().color(QPalette::Window),
                 background);
        // A later page without a colour keeps the last one.
        view->themeColor.clear();
        // Just the start of the next load is reported, so the check covers the time before that
        // page has said anything about its colour.
        view->hooks.loadStarted(QUrl(QStringLiteral("https://example.com/next")));
        QCOMPARE(screen->toolbarBackground(), background);
    }

    void tabLimitAppliesInsideNotOnEntry()
    {
        BrowserScreen* screen = open();
        QVERIFY(screen);
        // Starts at 1 because open() has already made a blank tab: one plus seven new ones gives
        // the eight expected below.
        for (int i = 1; i < BrowserScreen::kTabLimit; ++i)
            screen->openNewTab(QStringLiteral("example.com/%1").arg(i));
        QCOMPARE(tabCount(), 8);
        QCOMPARE(screen->chips().size(), 8);
        QVERIFY(screen->snackbarText().isEmpty());

        // The bottom bar's button and a page's request for a window.
        QTest::mouseClick(screen->bottomButton(0), Qt::LeftButton);
        QCOMPARE(tabCount(), 8);
        QCOMPARE(screen->snackbarText(), QStringLiteral("Too many tabs open. Close a tab first"));
        // The request comes from a page, not from a button, and must meet the same limit.
        viewOf(screen->activeTab())->hooks.newWindowRequested(QUrl(QStringLiteral("https://popup.example/")));
        // A requested window opens with a delay, so an unchanged count right after the call would
        // prove nothing. The wait gives a wrongly opened tab time to appear.
        QTest::qWait(50);
        QCOMPARE(tabCount(), 8);

        // An address handed over on entry always gets a tab; an open one is reused.
        m_window.reset();
        screen = open(QStringLiteral("example.com/3"));
        QVERIFY(screen);
        QCOMPARE(tabCount(), 8);
        QCOMPARE(screen->activeTab()->url, QStringLiteral("http://example.com/3"));
        m_window.reset();
        // No open tab has this address, so entry goes past the limit to a ninth tab.
        screen = open(QStringLiteral("https://ninth.example/"));
        QVERIFY(screen);
        QCOMPARE(tabCount(), 9);
        QCOMPARE(screen->activeTab()->url, QStringLiteral("https://ninth.example/"));
    }

    void newWindowOpensATab()
    {
        BrowserScreen* screen = open(QStringLiteral("https://example.com/"));
        QVERIFY(screen);
        viewOf(screen->activeTab())->hooks.newWindowRequested(QUrl(QStringLiteral("https://popup.example/")));
        // Waits, because the tab is not promised to exist when the hook returns.
        QTRY_COMPARE(tabCount(), 2);
        QCOMPARE(screen->activeTab()->url, QStringLiteral("https://popup.example/"));
        // The new view is created with the address; it does not begin blank and load it
        // afterwards.
        QCOMPARE(viewOf(screen->activeTab())->initial, QUrl(QStringLiteral("https://popup.example/")));
    }

    void findCounts_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("matches");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("shown");
        QTest::newRow("third of twelve") << 3 << 12 << true << "3/12";
        QTest::newRow("first of three") << 1 << 3 << true << "1/3";
        // Zero matches count as "No results" when the report is final.
        QTest::newRow("none") << 0 << 0 << true << "No results";
        // An unfinished count shows nothing, so "1/5" does not flash up while the total may still
        // grow.
        QTest::newRow("still counting") << 1 << 5 << false << "";
    }
    void findCounts()
    {
        QFETCH(int, active);
        QFETCH(int, matches);
        QFETCH(bool, done);
        QFETCH(QString, shown);
        BrowserScreen* screen = open(QStringLiteral("https://example.com/"));
        QVERIFY(screen);
        FakeView* view = viewOf(screen->activeTab());
        QTest::mouseClick(screen->bottomButton(1), Qt::LeftButton);
        QVERIFY(screen->isFindVisible());
        QTest::keyClicks(screen->findField(), QStringLiteral("ab"));
        // Looks at the last search alone, because typing "ab" key by key may have searched for "a"
        // before.
        QCOMPARE(view->finds.last(), QStringLiteral(">ab"));
        // The active match is counted from 1, so 3 of 12 reads "3/12" without any shift.
        view->hooks.findResult(active, matches, done);
        QCOMPARE(screen->findCountText(), shown);
        QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("browserFindPrevious")), Qt::LeftButton);
        QCOMPARE(view->finds.last(), QStringLiteral("<ab"));
    }

    void findReportOfAnotherTabIsIgnored()
    {
        BrowserScreen* screen = open(QStringLiteral("https://one.example/"));
        QVERIFY(screen);
        FakeView* first = viewOf(screen->activeTab());
        screen->openNewTab(QStringLiteral("https://two.example/"));
        screen->openFindBar();
        // The first tab is still alive in the background and its hooks still work. Were its report
        // accepted, the bar of the second tab would read "2/7".
        first->hooks.findResult(2, 7, true);
        QCOMPARE(screen->findCountText(), QString());
        // Closing the bar clears the page's highlighting.
        FakeView* second = viewOf(screen->activeTab());
        // The bar is open, so toggling closes it. The page's marks are removed by searching for an
        // empty text, recorded as a lone ">".
        screen->controller().toggleFind();
        QVERIFY(!screen->isFindVisible());
        QCOMPARE(second->finds.last(), QStringLiteral(">"));
    }

    void findNotOfferedOnABlankTab()
    {
        BrowserScreen* screen = open();
        QVERIFY(screen);
        // The same button opens the bar in findCounts(); the difference here is that the tab shows
        // no page.
        QTest::mouseClick(screen->bottomButton(1), Qt::LeftButton);
        QVERIFY(!screen->isFindVisible());
    }

    void backRequestsStepByStep()
    {
        BrowserScreen* screen = open(QStringLiteral("https://one.example/"));
        QVERIFY(screen);
        screen->openNewTab(QStringLiteral("https://two.example/"));
        FakeView* view = viewOf(screen->activeTab());
        // Sets up every layer at once: a page with history, an open address field and an open find
        // bar on the second of two tabs. Each back request below must undo exactly one of them.
        view->goesBack = true;
        screen->startEditingAddress(QString());
        screen->openFindBar();
        QVERIFY(screen->isEditingAddress() && screen->isFindVisible());

        // handleSystemBack() is a coroutine; waitFor() runs the event loop until it has finished.
        // True means the screen used the request up itself, false that it has nothing left to
        // undo.
        const auto back = [screen] { return QCoro::waitFor(screen->controller().handleSystemBack()); };
        QVERIFY(back());
        QVERIFY(!screen->isEditingAddress());
        QVERIFY(screen->isFindVisible());
        QVERIFY(back());
        QVERIFY(!screen->isFindVisible());
        QVERIFY(back());
        QCOMPARE(view->backs, 1);
        view->goesBack = false;
        QVERIFY(back());
        QCOMPARE(tabCount(), 1);
        QCOMPARE(screen->activeTab()->url, QStringLiteral("https://one.example/"));
        // The last tab: the screen may close, the tab stays.
        QVERIFY(!back());
        QCOMPARE(tabCount(), 1);
        // The screen takes this request and begins to leave. Once allowsPop() is true it no longer
        // takes one, so the second call returns false and the pop can go through.
        QVERIFY(screen->takeBackRequest());
        QTRY_VERIFY(screen->allowsPop());
        QVERIFY(!screen->takeBackRequest());
    }

    void closingTheLastChipLeavesAndTheNextVisitStartsAfresh()
    {
        BrowserScreen* screen = open(QStringLiteral("https://one.example/"));
        QVERIFY(screen);
        QCOMPARE(screen->chips().size(), 1);
        QTest::mouseClick(screen->chips().first()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->allowsPop());
        // The last tab is not replaced by a blank one at this point, so the session is really
        // empty while the screen is leaving.
        QVERIFY(BrowserSession::instance().isEmpty());
        QVERIFY(screen->emptyState()->isVisible());
        m_window.reset();
        screen = open();
        QVERIFY(screen);
        // With an empty session and no address to open, the new screen makes one blank tab.
        QCOMPARE(tabCount(), 1);
        QCOMPARE(screen->activeTab()->url, QStringLiteral("about:blank"));
        QVERIFY(screen->newTabPage()->isVisible());
    }

    void viewsOutliveTheScreen()
    {
        BrowserScreen* screen = open(QStringLiteral("https://one.example/"));
        QVERIFY(screen);
        screen->openNewTab(QStringLiteral("https://two.example/"));
        // A copy of the list of pointers. Comparing it later shows that the views are the same
        // objects in the same order, not rebuilt ones.
        const QList<FakeView*> views = FakeView::all();
        QCOMPARE(views.size(), 2);
        QWidget* second = views.at(1)->widget();
        QCOMPARE(screen->viewStack()->currentWidget(), second);
        m_window.reset();
        QCOMPARE(FakeView::all(), views);
        // A widget deletes its children, so the views' widgets must be taken out of the stack
        // before the screen dies. Left inside, they would be destroyed with the window and the
        // tabs would have nothing to show.
        QVERIFY(second->parentWidget() == nullptr);

        // Tabs exist already, so opening without an address adds no blank one and returns to the
        // tab that was active before.
        screen = open();
        QVERIFY(screen);
        QCOMPARE(FakeView::all(), views);
        QCOMPARE(screen->viewStack()->count(), 2);
        QCOMPARE(screen->viewStack()->currentWidget(), second);
        QCOMPARE(screen->activeTab()->url, QStringLiteral("https://two.example/"));
    }

    void changedSettingsReloadOpenTabsOnce()
    {
        BrowserScreen* screen = open(QStringLiteral("https://one.example/"));
        QVERIFY(screen);
        // Stays valid through the reopenings below, because the session and not the screen keeps
        // the view.
        FakeView* view = viewOf(screen->activeTab());
        QCOMPARE(view->settings.userAgent, QStringLiteral("Test/1"));
        QVERIFY(!view->settings.allowMixedContent);

        // Reopening without a change reloads nothing.
        m_window.reset();
        QVERIFY(open());
        QCOMPARE(view->reloads, 0);
        // The spaces around the value must be gone when it reaches the view.
        SettingsService::instance().setValue(QStringLiteral("browserUserAgent"), QStringLiteral("  Custom/2  "));
        SettingsService::instance().setValue(QStringLiteral("browserMixedContent"), QStringLiteral("allow"));
        m_window.reset();
        QVERIFY(open());
        // Waits for the effect, as open() may return before the reopened screen has applied its
        // settings. Two settings changed, yet the tab reloads once.
        QTRY_COMPARE(view->reloads, 1);
        QCOMPARE(view->settings.userAgent, QStringLiteral("Custom/2"));
        QVERIFY(view->settings.allowMixedContent);
    }

    void failedLoadShowsTheErrorPageUntilTheNextLoad()
    {
        BrowserScreen* screen = open(QStringLiteral("https://down.example/"));
        QVERIFY(screen);
        FakeView* view = viewOf(screen->activeTab());
        view->hooks.loadStarted(QUrl(QStringLiteral("https://down.example/")));
        view->hooks.loadStopped(QUrl(QStringLiteral("https://down.example/")));
        // The error is reported after the load has stopped, so the stop must not be taken as
        // success for good.
        view->hooks.mainFrameLoadError(QStringLiteral("ERR_CONNECTION_REFUSED"));
        QVERIFY(screen->errorOverlay()->isVisible());
        QCOMPARE(screen->shownBadge(), BrowserScreenRules::AddressBadge::failed);
        QCOMPARE(screen->errorOverlay()->detailsText()->text(), QStringLiteral("ERR_CONNECTION_REFUSED"));
        // The settings of the test before may have reloaded the tab once already.
        const int reloadsBefore = view->reloads;
        // Retrying reloads the view; it does not issue a new load() with the address.
        QTest::mouseClick(screen->errorOverlay()->retryButton(), Qt::LeftButton);
        QCOMPARE(view->reloads, reloadsBefore + 1);
        view->hooks.loadStarted(QUrl(QStringLiteral("https://down.example/")));
        // The start of a load is enough to take the error page away, and the tab's stored
        // description goes with it, so the old error cannot come back.
        QVERIFY(!screen->errorOverlay()->isVisible());
        QVERIFY(!screen->activeTab()->errorDescription);
    }

    void urlChangesRecordVisitsAndRecentShowsThem()
    {
        BrowserScreen* screen = open(QStringLiteral("https://site.example/"));
        QVERIFY(screen);
        FakeView* view = viewOf(screen->activeTab());
        // The title comes before the address change, so the visit recorded by the latter can carry
        // it.
        view->hooks.titleChanged(QStringLiteral("Site"));
        view->hooks.urlChanged(QUrl(QStringLiteral("https://site.example/page#part")));
        const QList<QVariantMap> history = BrowserStorage::instance().getHistory();
        QVERIFY(!history.isEmpty());
        // The newest visit stands first, and the part after "#" is kept in the history although
        // the address bar hides it.
        QCOMPARE(history.first().value(QStringLiteral("url")).toString(),
                 QStringLiteral("https://site.example/page#part"));
        QCOMPARE(history.first().value(QStringLiteral("title")).toString(), QStringLiteral("Site"));

        // A new screen's "Recent" list: an entry without a title shows its URL and its first letter.
        BrowserStorage::instance().recordVisit(QStringLiteral("https://untitled.example/"), QString());
        m_window.reset();
        // Clears the tabs but not the history, so the next screen starts with a blank tab whose
        // page lists the visits.
        BrowserSession::instance().resetForTests();
        screen = open();
        QVERIFY(screen);
        const QList<QPushButton*> rows = screen->newTabPage()->recentRows();
        QVERIFY(!rows.isEmpty());
        const auto* avatar = rows.first()->findChild<BrowserRecentAvatar*>();
        QVERIFY(avatar);
        QCOMPARE(avatar->letter(), QStringLiteral("H"));
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        QCOMPARE(tabCount(), 2); // a further tab; the blank one stays
        QCOMPARE(screen->activeTab()->url, QStringLiteral("https://untitled.example/"));
    }

    void suggestionsAfterTypingPauses()
    {
        SuggestionServer server;
        // The reply's form is an array holding the query and then the list of suggestions; the
        // second element is what the panel shows.
        server.body = R"(["two words",["two words one","two words two"]])";
        QVERIFY(server.start());
        BrowserScreen::setSuggestionBaseForTests(server.base());
        BrowserScreen* screen = open();
        QVERIFY(screen);
        screen->startEditingAddress(QString());
        QTest::keyClicks(screen->addressField(), QStringLiteral("two words"));
        // Covers both the pause after typing and the round trip to the server.
        QTRY_COMPARE(screen->suggestions(), (QStringList{"two words one", "two words two"}));
        QCOMPARE(server.requests.size(), 1); // one fetch after the last keystroke
        QVERIFY(server.requests.first().contains(QLatin1String("two%20words")));
        QVERIFY(screen->suggestionPanel()->isVisible());

        // Typing on to something address-like empties the list and fetches nothing.
        screen->addressField()->clear();
        // The first letters, such as "example", are not address-like yet. They cause no fetch
        // because the keys follow each other faster than the pause that starts one.
        QTest::keyClicks(screen->addressField(), QStringLiteral("example.com"));
        QVERIFY(screen->suggestions().isEmpty());
        // Waits past the pause with 200 ms to spare, so a fetch that was wrongly scheduled would
        // have reached the server by now.
        QTest::qWait(BrowserScreen::kSuggestDebounceMs + 200);
        QCOMPARE(server.requests.size(), 1);

        // A picked suggestion is searched.
        screen->addressField()->clear();
        QTest::keyClicks(screen->addressField(), QStringLiteral("two words"));
        QTRY_COMPARE(screen->suggestions().size(), 2);
        auto* row = screen->suggestionPanel()->findChild<QPushButton*>(QStringLiteral("browserSuggestion"));
        QVERIFY(row);
        // Copied before the click, since picking a row ends editing and the row may not outlive
        // that.
        const QString picked = row->text();
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(viewOf(screen->activeTab())->loads.last(), QUrl(searchFor(picked)));
        QVERIFY(!screen->isEditingAddress());
    }

    void suggestionReplyAfterSubmitIsDropped()
    {
        SuggestionServer server;
        server.body = R"(["late",["late one"]])";
        // Long enough for the test to press Return between the request and its answer.
        server.delayMs = 400;
        QVERIFY(server.start());
        BrowserScreen::setSuggestionBaseForTests(server.base());
        BrowserScreen* screen = open();
        QVERIFY(screen);
        screen->startEditingAddress(QString());
        QTest::keyClicks(screen->addressField(), QStringLiteral("late"));
        // Waiting for the request to arrive matters: submitting earlier would test a fetch that
        // had not begun, not a late reply.
        QTRY_COMPARE(server.requests.size(), 1); // the fetch is on its way
        QTest::keyClick(screen->addressField(), Qt::Key_Return);
        // The answer is due 400 ms after the request arrived, so this wait of 700 ms ends well
        // after it was sent. An empty list then means the reply was dropped and not that it is
        // still to come.
        QTest::qWait(server.delayMs + 300);
        QVERIFY(screen->suggestions().isEmpty());
        QVERIFY(!screen->suggestionPanel()->isVisible());
    }
};

// The test class with its Q_OBJECT stands in this source file and not in a header, so moc's output
// has to be included at the end of it.
ORVANE_TEST_MAIN(TestBrowserScreen)
#include "tst_features_browser_screen.moc"
