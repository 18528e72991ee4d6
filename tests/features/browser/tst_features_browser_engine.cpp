// The browser's web engine with real pages: a tab's view made through
// BrowserTabWebView against pages served from 127.0.0.1. QtWebEngine needs a
// display: the tests skip offscreen and run under Xvfb (tst_features_browser_engine_xvfb).
#include "features/browser/browser_session.h"
#include "features/browser/browser_tab_web_view.h"
#include "models/settings_service.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <sys/types.h>

namespace {

// Serves fixed pages over HTTP/1.1, one request per connection.
class PageServer : public QObject
{
    Q_OBJECT
public:
    // Connects before listening, so no connection can come in unhandled. Without a port argument
    // the system picks a free one, so url() and otherHostUrl() give usable addresses only after
    // this has returned true.
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &PageServer::accept);
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString url(const QString& path) const
    {
        // The path goes in with the last arg(), so a percent sign in it is not taken for a
        // placeholder.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // Extra headers must be whole lines ending in CRLF, because answer() puts Content-Length
    // directly behind them.
    void page(const QString& path, const QString& html, const QByteArray& extraHeaders = {})
    {
        // The key is the bare path: answer() cuts off the query before it looks a page up.
        // Registering a path a second time replaces the first page.
        m_pages.insert(path.toUtf8(),
                       {QByteArray("Content-Type: text/html; charset=utf-8\r\n") + extraHeaders, html.toUtf8()});
    }
    // The same path on the other loopback name: another host to the engine.
    QString otherHostUrl(const QString& path) const
    {
        return QStringLiteral("http://localhost:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // The Content-Disposition header makes the engine treat a navigation to this path as a
    // download instead of showing the body.
    void attachment(const QString& path, const QByteArray& body)
    {
        m_pages.insert(path.toUtf8(), {QByteArray("Content-Type: application/octet-stream\r\n"
                                                  "Content-Disposition: attachment; filename=\"data.bin\"\r\n"),
                                       body});
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // The socket is a child of the server and would otherwise live until the server goes.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The socket is also the context object of the lambda, so the connection ends with it
            // and answer() is not called for a deleted socket.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        }
    }
    void answer(QTcpSocket* socket)
    {
        // A request may arrive in pieces. What has come so far is kept for each socket, and the
        // reference lets the next line append to the stored bytes.
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        // The blank line ends the headers. Until it is there, the next readyRead carries on from
        // the stored bytes.
        if (!request.contains("\r\n\r\n")) return;
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        // For "GET /cookie?x=1 HTTP/1.1" the second word is "/cookie?x=1", and cutting at the
        // question mark leaves "/cookie". A line without a second word gives an empty path, which
        // ends in the 404 reply.
        QByteArray path = line.value(1);
        if (const qsizetype query = path.indexOf('?'); query >= 0) path.truncate(query);
        // This ends the life of the stored bytes that request refers to, so the path had to be
        // copied out before and request must not be used below.
        m_requests.remove(socket);
        const auto found = m_pages.constFind(path);
        QByteArray reply;
        // Unknown paths get an empty 404. The /broken-frame page relies on this with its /missing
        // frame.
        if (found == m_pages.constEnd()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            reply = "HTTP/1.1 200 OK\r\n" + found->first +
                    "Content-Length: " + QByteArray::number(found->second.size()) + "\r\nConnection: close\r\n\r\n" +
                    found->second;
        }
        socket->write(reply);
        // Closes only after the written bytes have been sent, which keeps the promise of
        // "Connection: close" without cutting off the body.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Path to header lines and body, both sent exactly as stored.
    QHash<QByteArray, std::pair<QByteArray, QByteArray>> m_pages;
    // Bytes received for requests whose headers are not complete yet.
    QHash<QTcpSocket*, QByteArray> m_requests;
};

// Whatever the system would be asked to open for the test's scheme.
class SystemOpener : public QObject
{
    Q_OBJECT
public:
    // Expected to stay empty: an address in here means that something was opened without the user
    // being asked.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this by the name given to setUrlHandler() and calls it with one QUrl,
    // so it must stay a slot with this name and parameter.
    void open(const QUrl& url) { opened.append(url); }
};

// One tab of the session, shown in a window, with everything its view reports.
struct ShownTab {
    // Null until open() has run. It is not deleted here; cleanup() clears the session's tabs after
    // each test.
    BrowserTab* tab = nullptr;
    // The view from the latest attach(). Once the tab is recycled this pointer is out of date
    // until attach() is called again.
    BrowserWebView* view = nullptr;
    QWidget host;
    QList<QColor> themeColours;
    QStringList newTabs;
    QList<QUrl> external;
    QList<QUrl> downloads;
    QStringList errors;
    // Active match, number of matches and whether the search is done, one entry for each report in
    // order of arrival.
    QList<std::tuple<int, int, bool>> finds;
    int rendererGone = 0;

    // The body runs before the members are destroyed. Without the reparenting, host would delete
    // the view's widget as its child while the tab's view still refers to it.
    ~ShownTab()
    {
        // As the browser screen does when it closes: the view stays with its tab.
        if (tab && tab->view && tab->view->widget()) tab->view->widget()->setParent(nullptr);
    }

    // Makes the tab, shows the window and then attaches the view, in that order. The callbacks
    // hold this, so the object must stay where it is for as long as the view can report.
    bool open(const QString& url, QString* error)
    {
        tab = BrowserSession::instance().createTab(url, [this](int active, int matches, bool done) {
            finds.append({active, matches, done});
        });
        host.resize(800, 600);
        host.setLayout(new QVBoxLayout);
        host.layout()->setContentsMargins(0, 0, 0, 0);
        host.show();
        return attach(error);
    }

    // Kept apart from open() because a recycled tab gets a new view in the same window. On failure
    // it returns false, with view set to null and the reason expected in error.
    bool attach(QString* error)
    {
        BrowserTabViewInputs inputs;
        inputs.callbacks.onStateChanged = [this](const std::optional<QString>& title, const QString& url,
                                                 bool isLoading, int progress, bool hasError) {
            // The reports run through the program's own applyTabState(), so the tab fields the
            // tests look at come from the real code and not from a copy of it here.
            BrowserTabWebView::applyTabState(*tab, title, url, isLoading, progress, hasError);
        };
        // The list keeps the whole sequence of colours, while the tab holds just the latest one.
        inputs.callbacks.onThemeColor = [this](const QColor& colour) {
            themeColours.append(colour);
            tab->themeColor = colour;
        };
        inputs.callbacks.onRenderProcessGone = [this] { ++rendererGone; };
        inputs.callbacks.onErrorDescription = [this](const QString& text) {
            errors.append(text);
            tab->errorDescription = text;
        };
        inputs.callbacks.onOpenExternal = [this](const QUrl& url) { external.append(url); };
        inputs.callbacks.onDownloadRequest = [this](const QUrl& url) { downloads.append(url); };
        inputs.callbacks.onOpenInNewTab = [this](const QString& url) { newTabs.append(url); };
        view = BrowserTabWebView::attach(*tab, inputs, error);
        if (!view) return false;
        host.layout()->addWidget(view->widget());
        view->widget()->show();
        return true;
    }

    // The three conditions together tell a finished page from the one before it, as long as the
    // addresses differ. After a reload of the same address the old state still satisfies them, so
    // a caller has to let the reload begin first.
    bool loaded(const QString& url) const { return tab->url == url && !tab->isLoading && tab->progress == 100; }
};

} // namespace

// The tests share one server, one settings file and one engine profile. Those that need a tab open
// their own ShownTab, and cleanup() empties the session between them.
class TestBrowserEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the test functions of the whole class, so none of them
        // has to check for a display.
        if (QGuiApplication::platformName() == u"offscreen") QSKIP("QtWebEngine needs a display");
        QVERIFY(m_dir.isValid());
        // The engine's profile goes under the application-data folder: keep it in the test's folder.
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
        QVERIFY(m_server.start());
        // From here on an orvane-test: address given to QDesktopServices lands in m_system instead
        // of reaching the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("orvane-test"), &m_system, "open");

        // The spaces around the colour are intended: the value has to be trimmed before it can be
        // read.
        m_server.page(QStringLiteral("/theme"),
                      QStringLiteral("<html><head><meta name=\"theme-color\" content=\" #336699 \"></head>"
                                     "<body>Theme</body></html>"));
        // The markup has no theme colour. The script adds one after 300 ms, so a single look at
        // the page when it loads would most likely miss it.
        m_server.page(QStringLiteral("/late-theme"),
                      QStringLiteral("<html><head><title>Late</title></head><body>Late<script>"
                                     "setTimeout(function () { var m = document.createElement('meta');"
                                     " m.name = 'theme-color'; m.content = '#102030';"
                                     " document.head.appendChild(m); }, 300);</script></body></html>"));
        // What a page's own scripts can see of the program, reported in its title.
        m_server.page(QStringLiteral("/probe"),
                      QStringLiteral("<html><head><meta name=\"theme-color\" content=\"#80112233\"></head><body>"
                                     "<script>setTimeout(function () { document.title = [typeof qt,"
                                     " typeof ovThemeColor, typeof window.orvaneAuthDone, typeof window.captchaDone,"
                                     " typeof QWebChannel].join(','); }, 1500);</script></body></html>"));
        // The window is opened from a timer, without a click. The relative address resolves
        // against this server, which gives the full address the test compares.
        m_server.page(QStringLiteral("/opener"),
                      QStringLiteral("<html><body>Opener<script>setTimeout(function () {"
                                     " window.open('/other', '_blank'); }, 200);</script></body></html>"));
        m_server.page(QStringLiteral("/other"), QStringLiteral("<html><body>Other</body></html>"));
        // Three paragraphs with one "apple" each, so the number of matches is 3.
        m_server.page(QStringLiteral("/find"),
                      QStringLiteral("<html><body><p>apple</p><p>pear apple</p><p>apple</p></body></html>"));
        // The title changes 700 ms after the attempt to leave. Seeing "after" therefore proves
        // that the page is still running and that the attempt is over.
        m_server.page(QStringLiteral("/script-scheme"),
                      QStringLiteral("<html><head><title>Script</title></head><body><script>"
                                     "setTimeout(function () { location.href = 'orvane-test:from-script'; }, 100);"
                                     "setTimeout(function () { document.title = 'after'; }, 800);"
                                     "</script></body></html>"));
        // With no body margin the link covers the top left 400 by 300 pixels, so a click at (50,
        // 50) hits it.
        m_server.page(QStringLiteral("/click-scheme"),
                      QStringLiteral("<html><head><title>Click</title></head><body style=\"margin:0\">"
                                     "<a href=\"orvane-test:clicked\" style=\"display:block;width:400px;"
                                     "height:300px;background:#ccc\">Open</a></body></html>"));
        // The three calls block the script one after another, so the title is set only when they
        // have all been answered. It joins the answers of confirm and prompt.
        m_server.page(QStringLiteral("/dialogs"),
                      QStringLiteral("<html><body><script>setTimeout(function () { alert('hello');"
                                     " var yes = confirm('Go on?'); var name = prompt('Name?', 'x');"
                                     " document.title = yes + ',' + name; }, 100);</script></body></html>"));
        // One frame goes to a port the engine refuses and the other gets a 404 from this server:
        // two kinds of failure inside a page that itself loads.
        m_server.page(QStringLiteral("/broken-frame"),
                      QStringLiteral("<html><head><title>Frame</title></head><body>"
                                     "<iframe src=\"http://127.0.0.1:9/\"></iframe>"
                                     "<iframe src=\"/missing\"></iframe></body></html>"));
        m_server.attachment(QStringLiteral("/file"), QByteArray(2048, 'x'));
        // The cookie is not HttpOnly, so document.cookie can show it to the test.
        m_server.page(QStringLiteral("/cookie"), QStringLiteral("<html><body>Cookie</body></html>"),
                      "Set-Cookie: visit=1; Path=/; Max-Age=3600\r\n");
        m_server.page(QStringLiteral("/plain"), QStringLiteral("<html><body>Plain</body></html>"));
    }

    // The handler must go while m_system still exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("orvane-test")); }

    void cleanup()
    {
        // Waits in an event loop until the session has dropped its tabs. By now the ShownTab of
        // the test is gone and has let go of the view's widget.
        QCoro::waitFor(BrowserSession::instance().clearAll());
        // Carries out the pending deleteLater() calls now, so that leftovers of one test do not
        // reach into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void themeColourIsReadWithoutAnythingInThePage()
    {
        ShownTab shown;
        QString error;
        QVERIFY2(shown.open(m_server.url(QStringLiteral("/theme")), &error), qPrintable(error));
        // The first wait is long because the engine may still have to start.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.themeColours.isEmpty(), 20000);
        QCOMPARE(shown.themeColours.first().rgba(), QColor(0x33, 0x66, 0x99).rgba());

        // A theme colour that appears a little after the page has loaded.
        shown.view->load(QUrl(m_server.url(QStringLiteral("/late-theme"))));
        // Looks at the tab's latest colour and not at the list, which still begins with the colour
        // of the page before.
        QTRY_COMPARE_WITH_TIMEOUT(shown.tab->themeColor.value_or(QColor()).rgba(), QColor(0x10, 0x20, 0x30).rgba(),
                                  10000);

        // The page's own scripts find no bridge, handler or hand-back of the program, and the
        // colour is read all the same (eight digits, alpha first).
        shown.view->load(QUrl(m_server.url(QStringLiteral("/probe"))));
        // The typeof operator gives "undefined" for a missing name instead of raising an error, so
        // one name that did exist would show up in its place in the title.
        QTRY_COMPARE_WITH_TIMEOUT(shown.tab->title.value_or(QString()),
                                  QStringLiteral("undefined,undefined,undefined,undefined,undefined"), 10000);
        // No wait is needed: the title comes 1.5 s after the script runs, long after the colour in
        // the head. In #80112233 the 80 is the alpha, as in the number compared here.
        QCOMPARE(shown.tab->themeColor.value_or(QColor()).rgba(), 0x80112233u);
    }

    void newWindowBecomesANewTabRequest()
    {
        ShownTab shown;
        QString error;
        QVERIFY2(shown.open(m_server.url(QStringLiteral("/opener")), &error), qPrintable(error));
        // Counted after the test's own window is up, so that window is part of the number.
        const int windowsBefore = QApplication::topLevelWidgets().size();
        // Comparing the whole list also proves that the request came once and not twice.
        QTRY_COMPARE_WITH_TIMEOUT(shown.newTabs, QStringList{m_server.url(QStringLiteral("/other"))}, 20000);
        // Gives a window that should not be there the time to show up.
        QTest::qWait(300);
        // The engine opened nothing itself, and the tab stayed on its page.
        QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
        QCOMPARE(shown.tab->url, m_server.url(QStringLiteral("/opener")));
    }

    void findReportsTheActiveMatchFromOne()
    {
        ShownTab shown;
        QString error;
        QVERIFY2(shown.open(m_server.url(QStringLiteral("/find")), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(m_server.url(QStringLiteral("/find"))), 20000);
        shown.view->findText(QStringLiteral("apple"), false);
        // A missing entry reads as (0, 0, false), so the true at the end tells a real report from
        // none. The indexes 0 to 3 below count on one report for each search.
        QTRY_COMPARE_WITH_TIMEOUT(shown.finds.value(0), std::make_tuple(1, 3, true), 10000);
        // The same text again moves on to the next match, from 1 to 2.
        shown.view->findText(QStringLiteral("apple"), false);
        QTRY_COMPARE_WITH_TIMEOUT(shown.finds.value(1), std::make_tuple(2, 3, true), 10000);
        // The true asks for the search to go backwards, from match 2 to match 1.
        shown.view->findText(QStringLiteral("apple"), true);
        QTRY_COMPARE_WITH_TIMEOUT(shown.finds.value(2), std::make_tuple(1, 3, true), 10000);
        shown.view->findText(QStringLiteral("plum"), false);
        // Without a match the active number is 0, which is why counting from one matters.
        QTRY_COMPARE_WITH_TIMEOUT(shown.finds.value(3), std::make_tuple(0, 0, true), 10000);
    }

    void killedRendererIsReportedAndARecycledTabLoadsAgain()
    {
        ShownTab shown;
        QString error;
        const QString url = m_server.url(QStringLiteral("/theme"));
        QVERIFY2(shown.open(url, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(url), 20000);
        const qint64 pid = shown.view->renderProcessId();
        // Must hold before the kill: a pid of 0 would send the signal to the test's own process
        // group.
        QVERIFY(pid > 0);
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        // One killed process must give exactly one report.
        QTRY_COMPARE_WITH_TIMEOUT(shown.rendererGone, 1, 20000);

        // Recycling takes the view away but keeps the tab and its address. shown.view is not to be
        // used again before attach() has renewed it.
        QCoro::waitFor(BrowserSession::instance().recycleTab(shown.tab));
        QVERIFY(!shown.tab->view);
        QVERIFY2(shown.attach(&error), qPrintable(error));
        // Counts the recycling: one so far.
        QCOMPARE(shown.tab->viewGeneration, 1);
        QTRY_VERIFY_WITH_TIMEOUT(shown.view->renderProcessId() > 0 && shown.view->renderProcessId() != pid, 20000);
        // Nobody called load() on the new view, so the address comes from the tab itself.
        QTRY_COMPARE_WITH_TIMEOUT(shown.view->url().toString(), url, 20000);
    }

    void otherSchemesLeaveOnlyByTheUsersClick()
    {
        ShownTab shown;
        QString error;
        // A page's script cannot send the user anywhere outside.
        const QString scripted = m_server.url(QStringLiteral("/script-scheme"));
        QVERIFY2(shown.open(scripted, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(shown.tab->title.value_or(QString()), QStringLiteral("after"), 20000);
        QVERIFY(shown.external.isEmpty());
        QCOMPARE(shown.tab->url, scripted);
        // A navigation that was refused must not be shown as a page that failed to load.
        QVERIFY(!shown.tab->hasError);

        // The user's click is handed over for confirmation, and the engine opens nothing itself.
        const QString clicked = m_server.url(QStringLiteral("/click-scheme"));
        shown.view->load(QUrl(clicked));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(clicked), 20000);
        QTest::qWait(300);
        // The web view takes its input in an inner widget, which it names as its focus proxy. A
        // click sent to the outer widget might not reach the page.
        QWidget* input = shown.view->widget()->focusProxy() ? shown.view->widget()->focusProxy() : shown.view->widget();
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(50, 50));
        QTRY_COMPARE_WITH_TIMEOUT(shown.external, QList<QUrl>{QUrl(QStringLiteral("orvane-test:clicked"))}, 10000);
        QTest::qWait(300);
        QCOMPARE(shown.tab->url, clicked);
        QVERIFY(!shown.tab->hasError);
        // m_system is shared by the whole class, so this also covers what ran before.
        QVERIFY(m_system.opened.isEmpty());
    }

    void downloadIsCancelledAndReported()
    {
        ShownTab shown;
        QString error;
        const QString page = m_server.url(QStringLiteral("/find"));
        QVERIFY2(shown.open(page, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(page), 20000);
        shown.view->load(QUrl(m_server.url(QStringLiteral("/file"))));
        QTRY_COMPARE_WITH_TIMEOUT(shown.downloads, QList<QUrl>{QUrl(m_server.url(QStringLiteral("/file")))}, 20000);
        // The navigation turned into a download, so no new page appears. The wait leaves time for
        // a late failure report, which must not come.
        QTest::qWait(300);
        QVERIFY(!shown.tab->hasError);
    }

    void mainFrameFailuresOnlyAreReported()
    {
        ShownTab shown;
        QString error;
        // A frame that fails to load is no failure of the page.
        const QString framed = m_server.url(QStringLiteral("/broken-frame"));
        QVERIFY2(shown.open(framed, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(framed), 20000);
        // The frames may fail after the page counts as loaded, so their reports get time to
        // arrive.
        QTest::qWait(500);
        QVERIFY(shown.errors.isEmpty());
        QVERIFY(!shown.tab->hasError);

        // A port the engine refuses to reach.
        shown.view->load(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.errors.isEmpty(), 20000);
        // The description and the state come through separate callbacks, so having the first does
        // not mean the second is there.
        QTRY_VERIFY_WITH_TIMEOUT(shown.tab->hasError && !shown.tab->isLoading, 10000);
        // The failure stays shown after the engine's own error page.
        QTest::qWait(500);
        QVERIFY(shown.tab->hasError);
        QVERIFY(shown.tab->errorDescription && !shown.tab->errorDescription->isEmpty());
    }

    void pageDialogsGoThroughTheHooks()
    {
        QString error;
        // Works on the engine directly, without a session tab, so that the hooks can be the test's
        // own.
        BrowserWebEngine* engine = BrowserWebEngine::instance(&error);
        QVERIFY2(engine, qPrintable(error));
        QStringList alerts;
        QStringList confirms;
        QString title;
        BrowserWebView::Hooks hooks;
        hooks.alert = [&alerts](const QString& message) { alerts.append(message); };
        // The true is handed back to the page as the result of confirm() and becomes the first
        // word of the title.
        hooks.confirm = [&confirms](const QString& message) {
            confirms.append(message);
            return true;
        };
        hooks.titleChanged = [&title](const QString& text) { title = text; };
        std::unique_ptr<BrowserWebView> view =
            engine->createView(hooks, BrowserWebView::Settings(), QUrl(m_server.url(QStringLiteral("/dialogs"))));
        // A prompt is refused without a dialog.
        QTRY_COMPARE_WITH_TIMEOUT(title, QStringLiteral("true,null"), 20000);
        // Both dialogs came before the title was set, so plain comparisons will do.
        QCOMPARE(alerts, QStringList{QStringLiteral("hello")});
        QCOMPARE(confirms, QStringList{QStringLiteral("Go on?")});
        // The hooks refer to local variables, so the view and its pending deletions are finished
        // while those still exist.
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cookiesOfAHostGoAndItsContactIsNoted()
    {
        // One second of slack, so that a contact made right away is not missed through rounding of
        // the times.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        QString error;
        BrowserWebEngine* engine = BrowserWebEngine::instance(&error);
        QVERIFY2(engine, qPrintable(error));
        ShownTab shown;
        QVERIFY2(shown.open(m_server.url(QStringLiteral("/cookie")), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(m_server.url(QStringLiteral("/cookie"))), 20000);
        // The same page under the other name sets a second cookie called visit. Cookies belong to
        // a host, so the two are kept apart.
        shown.view->load(QUrl(m_server.otherHostUrl(QStringLiteral("/cookie"))));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(m_server.otherHostUrl(QStringLiteral("/cookie"))), 20000);
        const QStringList contacted = engine->hostsContactedSince(start);
        QVERIFY(contacted.contains(QStringLiteral("127.0.0.1")));
        QVERIFY(contacted.contains(QStringLiteral("localhost")));
        // Nothing can have been contacted since a moment in the future, so this proves that the
        // time given really filters.
        QVERIFY(engine->hostsContactedSince(QDateTime::currentDateTimeUtc().addSecs(5)).isEmpty());
        // The script answers later through a callback, so the question mark stands for "no answer
        // yet". If it is still there after 5 s it is returned and matches none of the expected
        // values.
        const auto cookieOfPage = [&shown] {
            QString text = QStringLiteral("?");
            shown.view->runIsolatedScript(QStringLiteral("document.cookie"),
                                          [&text](const QVariant& result) { text = result.toString(); });
            (void)QTest::qWaitFor([&text] { return text != u"?"; }, 5000);
            return text;
        };
        QTRY_COMPARE_WITH_TIMEOUT(cookieOfPage(), QStringLiteral("visit=1"), 10000);
        QTest::qWait(300); // the store's notice of the new cookie

        // Deleting the cookies of one host reports success only once they are gone,
        // and leaves the other host's.
        std::optional<bool> answer;
        // The optional keeps "not answered yet" apart from an answer of false.
        engine->deleteCookiesOfHost(QStringLiteral("localhost"), [&answer](bool ok) { answer = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000);
        QVERIFY(*answer);
        // Loads /plain, because /cookie would set the cookie again.
        shown.view->load(QUrl(m_server.otherHostUrl(QStringLiteral("/plain"))));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(m_server.otherHostUrl(QStringLiteral("/plain"))), 20000);
        QCOMPARE(cookieOfPage(), QString());
        shown.view->load(QUrl(m_server.url(QStringLiteral("/plain"))));
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(m_server.url(QStringLiteral("/plain"))), 20000);
        QCOMPARE(cookieOfPage(), QStringLiteral("visit=1"));

        answer.reset();
        engine->deleteAllCookies([&answer](bool ok) { answer = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000);
        QVERIFY(*answer);
        shown.view->reload();
        // The address stays the same, so loaded() would still be true from before. The wait lets
        // the reload begin first.
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded(m_server.url(QStringLiteral("/plain"))), 20000);
        QCOMPARE(cookieOfPage(), QString());
    }

    void userAgentCarriesTheProgramsName()
    {
        // An empty setting, so that no agent chosen by the user takes part.
        SettingsService::instance().setValue(QStringLiteral("browserUserAgent"), QString());
        const QString agent = BrowserTabWebView::resolveUserAgent();
        QString error;
        BrowserWebEngine* engine = BrowserWebEngine::instance(&error);
        QVERIFY2(engine, qPrintable(error));
        // The program's name is added behind the engine's own agent, which stays whole at the
        // front.
        QVERIFY(agent.startsWith(engine->defaultUserAgent()));
        QVERIFY(agent.contains(QStringLiteral(" Orvane/")));
        // This is the mark by which an Android WebView is known.
        QVERIFY(!agent.contains(QStringLiteral("; wv)")));
    }

private:
    // Declared first and so destroyed last, after the server and the opener.
    QTemporaryDir m_dir;
    PageServer m_server;
    SystemOpener m_system;
};

ORVANE_TEST_MAIN(TestBrowserEngine)
#include "tst_features_browser_engine.moc"
