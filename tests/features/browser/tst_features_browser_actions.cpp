// The browser's menu, bottom-bar actions, long-press menus and page dialogs,
// driven through a small stand-in for the browser screen. The web engine is a
// recording stand-in (its cookies and cache are the engine's business); the
// preferences, the session, the dialogs and the image download are real, the
// download against a server on 127.0.0.1.
#include "api/domain_trust_service.h"
#include "features/browser/browser_actions.h"
#include "features/browser/browser_image_downloader.h"
#include "features/browser/browser_session.h"
#include "features/browser/browser_web_view.h"
#include "features/messages/browser_storage.h"
#include "models/settings_service.h"
#include "support/download_dialog_stub.h"
#include "support/link_dialogs.h"
#include "support/shell_lock_fixture.h"
#include "support/silent_servers.h"
#include "support/test_registry.h"
#include "support/ui_probes.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

using linktest::buttonOf;
using linktest::RecordingLauncher;
using linktest::shownAlert;

namespace {

// The browser screen as the actions see it.
class TestBrowserHost final : public BrowserActionsHost
{
public:
    explicit TestBrowserHost(QWidget* window) : window(window) {}

    // One flag drives both this and isShown(). A test sets shown to false to play a screen that
    // has gone away, and the actions then get a null context.
    QWidget* actionsContext() const override { return shown ? window : nullptr; }
    bool isShown() const override { return shown; }
    void showSnackbar(const QString& text) override { snackbars.append(text); }
    // Reads the real session, so a test chooses the active tab by opening one through openTab()
    // and not by setting anything on the host.
    BrowserTab* activeTab() const override { return BrowserSession::instance().activeTab(); }
    QString appliedUserAgent() const override { return userAgent; }
    void openNewTab(const QString& url) override { newTabs.append(url); }
    // Just the id is noted and the session is left alone, so a test can still read the tab after
    // the actions asked to close it. A null tab shows up as -1.
    void closeTab(BrowserTab* tab) override { closedTabs.append(tab ? tab->id : -1); }
    void openListPage(const QString& route) override { listPages.append(route); }
    void openFindBar() override { ++findBars; }
    // The parameter hides the field of the same name, so the assignment needs this->.
    void setBookmarked(bool bookmarked) override { this->bookmarked = bookmarked; }
    void redraw() override { ++redraws; }
    void leave() override { ++leaves; }

    // Not owned. The fixture keeps the window alive longer than the host.
    QWidget* window;
    bool shown = true;
    QString userAgent;
    QStringList snackbars;
    QStringList newTabs;
    QList<int> closedTabs;
    QStringList listPages;
    int findBars = 0;
    // Empty until setBookmarked() is called, so a test can tell "never told" from "told false".
    std::optional<bool> bookmarked;
    int redraws = 0;
    int leaves = 0;
};

// The engine's cookie store and cache, recorded; each call answers at once.
class RecordingEngine final : public BrowserWebEngine
{
public:
    // The page view is not part of these tests. A null view is enough, since the actions are
    // driven through the host and the session.
    std::unique_ptr<BrowserWebView> createView(BrowserWebView::Hooks, const BrowserWebView::Settings&,
                                               const QUrl&) override
    {
        return nullptr;
    }
    QString defaultUserAgent() const override { return QStringLiteral("TestEngine/1"); }
    // The call is counted before the result is given, so a failed attempt counts too. The callback
    // runs inside the call, before it returns.
    void deleteAllCookies(std::function<void(bool ok)> done) override
    {
        ++allCookies;
        done(!failCookies);
    }
    // The host is recorded even when the deletion is set to fail. That lets a test see how many
    // hosts were tried before the caller gave up.
    void deleteCookiesOfHost(const QString& host, std::function<void(bool ok)> done) override
    {
        cookieHosts.append(host);
        done(!failCookies);
    }
    void clearHttpCache(std::function<void(bool ok)> done) override
    {
        ++cacheClears;
        done(!failCache);
    }
    // The bound is inclusive and the order is that of the contacted list. The filter really uses
    // the time passed in, so a caller that computes a wrong start time gets the wrong hosts.
    QStringList hostsContactedSince(const QDateTime& since) const override
    {
        QStringList hosts;
        for (const auto& [host, when] : contacted) {
            if (when >= since) hosts << host;
        }
        return hosts;
    }

    // The engine object lives as long as the test class, so counters and failure flags would leak
    // from one test into the next without this call in init().
    void reset()
    {
        allCookies = 0;
        cookieHosts.clear();
        cacheClears = 0;
        failCookies = false;
        failCache = false;
        contacted.clear();
    }

    int allCookies = 0;
    QStringList cookieHosts;
    int cacheClears = 0;
    bool failCookies = false;
    bool failCache = false;
    // Hosts the pages reached, and when.
    QList<std::pair<QString, QDateTime>> contacted;
};

// Answers GET requests on 127.0.0.1 by path, and remembers each request's head.
class ImageServer : public QObject
{
public:
    // No port is given, so the system picks a free one and url() has to ask for it after this has
    // succeeded. The inner loop empties the queue because one signal can stand for several waiting
    // connections.
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString url(const QString& path) const
    {
        // The path goes in last on purpose. It can hold escapes such as %2F, and a later arg()
        // would take the %2 in them for a place marker.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    QList<QByteArray> heads;
    // The length is spelled out: 8 signature bytes and 12 bytes of text make 20. The bytes are
    // compared as they are, so they need not decode as a picture.
    static inline const QByteArray kImage = QByteArray("\x89PNG\r\n\x1a\n-test-image-", 20);

private:
    // Runs on each readyRead. A request head can arrive in pieces, so the bytes are gathered per
    // socket until the blank line that ends the head has come.
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // The head is not complete yet. What has arrived stays in the buffer for the next
        // readyRead.
        if (end < 0) return;
        const QByteArray head = buffer.left(end);
        // The buffer is a reference into the hash, and the head was copied out of it just before,
        // so clearing it does not touch the recorded text.
        buffer.clear();
        heads.append(head);
        // In "GET /missing.png HTTP/1.1" the second word is the path. value() gives an empty array
        // when there is no second word, and such a request falls through to the plain image
        // answer.
        const QByteArray path = head.split(' ').value(1);
        if (path == "/missing.png") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else if (path == "/huge-announced.png") {
            // The header promises 900000000 bytes but 20 follow. A client can refuse this one by
            // its announced length alone, since counting what arrives would never reach the limit.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 900000000\r\n"
                          "Connection: close\r\n\r\n");
            socket->write(kImage);
        } else if (path == "/endless.png") {
            // No length announced: the client has to count.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n"
                          "Connection: close\r\n\r\n");
            // Sixteen pieces of 16 KiB make 256 KiB, four times the 64 KiB limit that
            // imageDownloadLimits() passes in.
            const QByteArray piece(16 * 1024, 'x');
            for (int i = 0; i < 16; ++i)
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            // A chunk of length zero ends a chunked body, so the answer is well formed and the
            // size is the one reason left to refuse it.
            socket->write("0\r\n\r\n");
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(kImage.size()) + "\r\nConnection: close\r\n\r\n" + kImage);
        }
        socket->flush();
        // Closes after the pending bytes are written, so the answer is not cut short. The
        // disconnected signal then deletes the socket.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// Builds the text that the tests store under the "browserHistory" setting, so they can place
// visits at chosen times in the past. visitedAt is in milliseconds since the epoch, and the
// address doubles as the title.
QString historyJson(const QList<QPair<QString, qint64>>& entries)
{
    QJsonArray list;
    for (const auto& [url, visitedAt] : entries)
        list.append(QJsonObject{
            {QStringLiteral("url"), url}, {QStringLiteral("title"), url}, {QStringLiteral("visitedAt"), visitedAt}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Reads the history back through the storage in the order it gives. The callers compare whole
// lists, so that order is checked as well.
QStringList historyUrls()
{
    QStringList urls;
    for (const QVariantMap& entry : BrowserStorage::instance().getHistory())
        urls.append(entry.value(QStringLiteral("url")).toString());
    return urls;
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would be noticed.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

using uiprobe::shownSheet;

} // namespace

class TestBrowserActions : public QObject
{
    Q_OBJECT

private:
    // The order of these fields matters: members are destroyed from the last to the first, so the
    // actions go before the host they refer to, and the host before its window.
    std::unique_ptr<ShellPreferences> m_preferences;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<TestBrowserHost> m_host;
    std::unique_ptr<BrowserActions> m_actions;
    // The engine and the launcher are shared by all the tests of the class. init() empties them,
    // and they are handed out as plain pointers, which stay valid because the objects outlive each
    // test.
    RecordingEngine m_engine;
    RecordingLauncher m_launcher;

    // Opens a tab in the real session. The tests count on the new tab becoming the active one.
    // Leaving out the title plays a page that has none, which differs from an empty title.
    BrowserTab* openTab(const QString& url, std::optional<QString> title = std::nullopt)
    {
        BrowserTab* tab = BrowserSession::instance().createTab(url, {});
        tab->title = std::move(title);
        return tab;
    }

    // Waits for the alert, presses the button with that label (none: dismisses
    // it with Escape) and waits for the task. False when something was missing.
    template <typename Task>
    bool pressAlert(Task& task, const QString& label)
    {
        // The dialog is shown by a coroutine and may come a few event loop turns later, so it is
        // polled: up to 300 rounds of 10 ms, about 3 seconds.
        OrvaneAlertDialog* dialog = nullptr;
        for (int i = 0; i < 300 && !(dialog = shownAlert()); ++i)
            QTest::qWait(10);
        // Plain false instead of a QVERIFY: the macros only return from the function they stand
        // in, so the caller has to check the result.
        if (!dialog) return false;
        if (label.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QAbstractButton* button = buttonOf(dialog, label);
            if (!button) return false;
            button->click();
        }
        // The answer may start further work before the task ends, so up to 5 more seconds are
        // allowed. Without this wait the caller would compare results too early.
        for (int i = 0; i < 500 && !task.isReady(); ++i)
            QTest::qWait(10);
        return task.isReady();
    }

    // Waits for the sheet and presses its row with that value.
    template <typename Task>
    bool pickRow(Task& task, const QString& sheetName, const QString& value)
    {
        // Same polling as in pressAlert(), but for a sheet found by its name, so another open
        // sheet is not mistaken for it.
        SheetScaffold* sheet = nullptr;
        for (int i = 0; i < 300 && !(sheet = shownSheet(sheetName)); ++i)
            QTest::qWait(10);
        if (!sheet) return false;
        // The rows carry object names made of a fixed prefix and their value: "copy" is found as
        // "browser-sheet-copy".
        auto* row = sheet->findChild<QPushButton*>(QStringLiteral("browser-sheet-") + value);
        if (!row) return false;
        row->click();
        for (int i = 0; i < 500 && !task.isReady(); ++i)
            QTest::qWait(10);
        return task.isReady();
    }

private Q_SLOTS:
    // Qt Test calls this before each test, and before each data row of one. The services are
    // singletons that live for the whole process, so their state is wiped here as well as the
    // fixture's own.
    void init()
    {
        m_preferences = std::make_unique<ShellPreferences>();
        DomainTrustService::instance().resetForTests();
        OrvaneSnackbarService::instance().resetForTests();
        BrowserSession::instance().resetForTests();
        // Makes the lookup find no root overlay for any widget, so the dialogs and sheets do not
        // depend on an app shell being there. cleanup() puts an empty lookup back.
        KitNavigation::setRootOverlayLookupForTests([](QWidget*) -> QWidget* { return nullptr; });
        m_launcher.external.clear();
        m_launcher.handed.clear();
        // From here on links that would leave the app end up in the launcher's lists and no real
        // browser is started.
        LinkLauncher::setCurrent(&m_launcher);
        m_engine.reset();
        m_window = std::make_unique<QWidget>();
        m_window->resize(640, 480);
        m_window->show();
        // Dialogs and key presses need a window that is really up, so the test does not go on
        // until it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_host = std::make_unique<TestBrowserHost>(m_window.get());
        m_actions = std::make_unique<BrowserActions>(*m_host);
        m_actions->setWebEngine(&m_engine);
    }
    // Runs after a failed test too, since a failing macro merely returns from the test. That makes
    // this the place to undo global changes. The actions go first, then the host and the window,
    // and the preferences last because the steps before may still use them.
    void cleanup()
    {
        m_actions.reset();
        m_host.reset();
        m_window.reset();
        BrowserSession::instance().resetForTests();
        LinkLauncher::setCurrent(nullptr);
        // A dialog stub put in by a test holds references to that test's locals, so it must not
        // stay on for the next test.
        FileDialogs::install(nullptr);
        KitNavigation::setRootOverlayLookupForTests({});
        OrvaneSnackbarService::instance().resetForTests();
        m_preferences.reset();
    }

    // Qt Test finds a table by the _data suffix: menuEntries_data() runs first, then menuEntries()
    // once for each of its rows.
    void menuEntries_data();
    void menuEntries();
    void bookmarkToggle();
    void openExternalAndTrust_data();
    void openExternalAndTrust();
    void openExternalWithoutHandler();
    void pageSchemes_data();
    void pageSchemes();
    void longPressMenus_data();
    void longPressMenus();
    void clearByRange_data();
    void clearByRange();
    void clearDialogChoices();
    void clearReportsEngineFailures();
    void rangedCookieClearTakesHostsOutsideTheHistory();
    void cacheClearWithoutEngineIsAFailure();
    void imageNames_data();
    void imageNames();
    void imageDownloadLimits_data();
    void imageDownloadLimits();
    void imageDownloadTimesOut();
    void imageDownloadSavedWhereChosen();
    void failedSaveKeepsTheOlderFile();
    void downloadDialog();
    void crashedPage_data();
    void crashedPage();
    void crashedTabClosedMeanwhile();
    void exitClosesEveryTab();
    void actionsGoneWhileDialogOpen();
};

// Each row names a menu entry, the page it is used on and what should follow. An empty string or a
// zero means that this effect must not happen, so a row also checks that an entry does nothing
// beyond its job.
void TestBrowserActions::menuEntries_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("route");    // list page pushed
    QTest::addColumn<int>("findBars");     // find bar openings
    QTest::addColumn<bool>("dialog");      // a dialog asks something
    QTest::addColumn<QString>("snackbar"); // the first message

    const QString page = QStringLiteral("https://site.example/a");
    const QString blank = QStringLiteral("about:blank");
    // The two list pages are tried on a web page and on a blank tab, as they do not need a page to
    // work on.
    QTest::newRow("bookmarks") << "bookmarks" << page << "/browser/bookmarks" << 0 << false << "";
    QTest::newRow("history") << "history" << blank << "/browser/history" << 0 << false << "";
    QTest::newRow("find on a page") << "find" << page << "" << 1 << false << "";
    // A blank tab has nothing to search, link to or copy. The entry is still in the menu, but
    // triggering it has no effect and gives no message.
    QTest::newRow("find on a blank tab") << "find" << blank << "" << 0 << false << "";
    QTest::newRow("external on a page") << "external" << page << "" << 0 << true << "";
    QTest::newRow("external on a blank tab") << "external" << blank << "" << 0 << false << "";
    QTest::newRow("copy a blank tab") << "copy" << blank << "" << 0 << false << "";
    // Sharing ends on the clipboard, so its message is the one for a copied link.
    QTest::newRow("share a page copies it") << "share" << page << "" << 0 << false << "Link copied";
    QTest::newRow("clear data") << "cleardata" << page << "" << 0 << true << "";
}

void TestBrowserActions::menuEntries()
{
    QFETCH(QString, value);
    QFETCH(QString, url);
    QFETCH(QString, route);
    QFETCH(int, findBars);
    QFETCH(bool, dialog);
    QFETCH(QString, snackbar);
    openTab(url);

    // The menu has the window as its parent and an owner here. Deleting it first is fine, because
    // a deleted child takes itself off its parent's list.
    std::unique_ptr<QMenu> menu(m_actions->buildMenu(m_window.get()));
    QStringList values;
    for (QAction* action : menu->actions()) {
        // The object name is the entry's value, by which the entry is found again below. A
        // separator becomes "-", so its place in the order is checked too.
        values.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
        QVERIFY(action->isSeparator() || !action->icon().isNull());
    }
    QCOMPARE(values,
             (QStringList{"copy", "bookmarks", "history", "find", "share", "external", "cleardata", "-", "exit"}));
    // The names are looked up in the symbol set itself, apart from the icon check above. The name
    // is given to QVERIFY2 so that a failure tells which one is missing.
    for (const char* name : {"content_copy", "bookmarks", "history", "search", "share", "open_in_new",
                             "cleaning_services", "exit_to_app", "tab", "download"})
        QVERIFY2(Symbols::exists(Symbols::Symbol{name}), name);

    QAction* action = menu->findChild<QAction*>(value);
    QVERIFY(action);
    action->trigger();
    // Some effects come after a turn of the event loop. The checks that follow look once and do
    // not retry, so this pause must be long enough for the dialog to show.
    QTest::qWait(50);
    QCOMPARE(m_host->listPages, route.isEmpty() ? QStringList() : QStringList{route});
    QCOMPARE(m_host->findBars, findBars);
    OrvaneAlertDialog* alert = shownAlert();
    QCOMPARE(alert != nullptr, dialog);
    if (alert) QTest::keyClick(alert, Qt::Key_Escape);
    // The dialog has to be gone before the test ends, or the next row would find this one and take
    // it for its own.
    QTRY_VERIFY(!shownAlert());
    if (!snackbar.isEmpty()) {
        QTRY_VERIFY(!m_host->snackbars.isEmpty());
        // The offscreen clipboard may refuse; then the failure is said.
        if (m_host->snackbars.first() == snackbar)
            QCOMPARE(QApplication::clipboard()->text(), url);
        else
            QCOMPARE(m_host->snackbars.first(), QStringLiteral("Copy failed. Clipboard needs HTTPS or localhost."));
    } else {
        // There is no event to wait for when nothing should happen, so a late message gets a short
        // time to turn up.
        QTest::qWait(20);
        QCOMPARE(m_host->snackbars, QStringList());
    }
    // A dismissed offer still opens the page outside.
    const bool opened = value == u"external" && url != u"about:blank";
    // For "external" on the page the list holds that one address, though the dialog was answered
    // with Escape. For the blank tab and the other entries it stays empty.
    QCOMPARE(m_launcher.external, opened ? QStringList{url} : QStringList());
}

// Toggles the same page on and off, then starts again with a titled page and a blank tab. The
// stored bookmarks are checked along with what the host was told.
void TestBrowserActions::bookmarkToggle()
{
    const QString url = QStringLiteral("https://untitled.example/page");
    openTab(url);
    auto added = m_actions->toggleBookmark();
    QTRY_VERIFY(added.isReady());
    QCOMPARE(m_host->bookmarked, std::optional<bool>(true));
    QCOMPARE(m_host->snackbars, QStringList{QStringLiteral("Bookmark added")});
    const QList<QVariantMap> bookmarks = BrowserStorage::instance().getBookmarks();
    QCOMPARE(bookmarks.size(), 1);
    // A page without a title is kept under its address.
    QCOMPARE(bookmarks.first().value(QStringLiteral("title")).toString(), url);

    auto removed = m_actions->toggleBookmark();
    QTRY_VERIFY(removed.isReady());
    QCOMPARE(m_host->bookmarked, std::optional<bool>(false));
    QCOMPARE(m_host->snackbars.last(), QStringLiteral("Bookmark removed"));
    QVERIFY(!BrowserStorage::instance().isBookmarked(url));

    // A titled page keeps its title; a blank tab is never bookmarked.
    BrowserSession::instance().resetForTests();
    // The session was emptied but the bookmarks were not. The page counts as new because the
    // toggle before had removed it, so this toggle adds it again.
    openTab(url, QStringLiteral("Home"));
    auto titled = m_actions->toggleBookmark();
    QTRY_VERIFY(titled.isReady());
    QCOMPARE(BrowserStorage::instance().getBookmarks().first().value(QStringLiteral("title")).toString(),
             QStringLiteral("Home"));
    // The new blank tab is now the active one, so the toggle works on it and no longer on the
    // titled page.
    openTab(QStringLiteral("about:blank"));
    auto blank = m_actions->toggleBookmark();
    QTRY_VERIFY(blank.isReady());
    QCOMPARE(BrowserStorage::instance().getBookmarks().size(), 1);
    // Added, removed, added: three messages. The blank tab gave none.
    QCOMPARE(m_host->snackbars.size(), 3);
}

// The rows differ in whether the host was already set to open outside, since that decides which of
// two dialogs is shown and which buttons it has.
void TestBrowserActions::openExternalAndTrust_data()
{
    QTest::addColumn<bool>("alwaysBefore");
    QTest::addColumn<QString>("answer"); // button label; empty: dismissed
    QTest::addColumn<bool>("alwaysAfter");
    QTest::addColumn<bool>("trustedAfter");
    QTest::addColumn<QString>("snackbar");

    // Trusting a host comes only with this answer. The row is the one where trustedAfter is true.
    QTest::newRow("always open and trust") << false << "Always open externally & trust" << true << true
                                           << "shop.example will always open in the external browser";
    QTest::newRow("open only") << false << "Open only" << false << false << "";
    QTest::newRow("dismissed") << false << "" << false << false << "";
    QTest::newRow("stop opening externally")
        << true << "Stop opening externally" << false << false
        << "shop.example links will no longer be forced to open in the external browser";
    // Cancel keeps the old setting. trustedAfter is still false, as a host that opens outside is
    // not by that a trusted one.
    QTest::newRow("always-external, cancelled") << true << "Cancel" << true << false << "";
}

void TestBrowserActions::openExternalAndTrust()
{
    QFETCH(bool, alwaysBefore);
    QFETCH(QString, answer);
    QFETCH(bool, alwaysAfter);
    QFETCH(bool, trustedAfter);
    QFETCH(QString, snackbar);
    const QString host = QStringLiteral("shop.example");
    const QString url = QStringLiteral("https://shop.example/cart?id=1");
    // Set before the call, because the dialog to show is chosen from the stored state.
    if (alwaysBefore) BrowserStorage::instance().addAlwaysExternalDomain(host);

    auto task = m_actions->openExternalAndTrust(url);
    OrvaneAlertDialog* dialog = nullptr;
    // The assignment sits in its own parentheses because it is meant as a value to test. The macro
    // repeats it until a dialog is found.
    QTRY_VERIFY((dialog = shownAlert()));
    QVERIFY(dialog->titleLabel()->text().startsWith(alwaysBefore ? u"Stop opening" : u"Open in external"));
    // pressAlert() looks the dialog up again and finds the same one, since it is still open.
    QVERIFY(pressAlert(task, answer));

    QCOMPARE(BrowserStorage::instance().isAlwaysExternal(host), alwaysAfter);
    const bool trusted = DomainTrustService::instance().trustedDomains().contains(host + QStringLiteral("/*"));
    QCOMPARE(trusted, trustedAfter);
    // Whatever the answer, the page opens in the system browser.
    QCOMPARE(m_launcher.external, QStringList{url});
    QCOMPARE(m_host->snackbars, snackbar.isEmpty() ? QStringList() : QStringList{snackbar});
}

// Covers three links that cannot take the usual path: one the system refuses, one without a host
// and one that is no address.
void TestBrowserActions::openExternalWithoutHandler()
{
    class RefusingLauncher final : public LinkLauncher
    {
    public:
        bool openExternal(const QUrl&) override { return false; }
    } refusing;
    // The launcher is held by pointer and this one lives on the stack, so the shared launcher is
    // put back further down, before it goes out of scope.
    LinkLauncher::setCurrent(&refusing);
    m_actions->openExternal(QUrl(QStringLiteral("https://nowhere.example/")));
    QCOMPARE(m_host->snackbars, QStringList{QStringLiteral("No app found to open this link")});
    // A link without a host opens at once, with no offer about its host.
    LinkLauncher::setCurrent(&m_launcher);
    // Three slashes leave the host part empty. A setting per host makes no sense here, so no
    // dialog may come up.
    auto task = m_actions->openExternalAndTrust(QStringLiteral("https:///path-only"));
    QTRY_VERIFY(task.isReady());
    QVERIFY(!shownAlert());
    QCOMPARE(m_launcher.external, QStringList{QStringLiteral("https:///path-only")});
    // Text that is no address opens nothing.
    auto garbage = m_actions->openExternalAndTrust(QStringLiteral("::not a url::"));
    QTRY_VERIFY(garbage.isReady());
    // The one entry is from the link before. The text added none.
    QCOMPARE(m_launcher.external.size(), 1);
}

// The rows form two groups. Schemes with an empty handed column are refused outright, and the
// others need a confirmation and then go to the system unchanged.
void TestBrowserActions::pageSchemes_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("asked");     // the scheme is confirmed by name first
    QTest::addColumn<QString>("handed"); // given to the system's handler

    QTest::newRow("javascript") << "javascript:alert(document.cookie)" << false << "";
    QTest::newRow("file") << "file:///etc/passwd" << false << "";
    QTest::newRow("data") << "data:text/html,<script>1</script>" << false << "";
    QTest::newRow("tel, confirmed") << "tel:+4912345" << true << "tel:+4912345";
    // Opened at once from a message, but not from a page.
    QTest::newRow("mailto, confirmed") << "mailto:someone@example.com" << true << "mailto:someone@example.com";
    QTest::newRow("own links, confirmed") << "orvane://group/7" << true << "orvane://group/7";
    QTest::newRow("custom app scheme, confirmed") << "zoommtg://join?id=1" << true << "zoommtg://join?id=1";
}

// Sends the link down two roads, straight from a page and through the long-press menu, and expects
// the same decision on both.
void TestBrowserActions::pageSchemes()
{
    QFETCH(QString, link);
    QFETCH(bool, asked);
    QFETCH(QString, handed);
    auto task = m_actions->openExternalFromPage(QUrl(link));
    if (asked) {
        QVERIFY(pressAlert(task, QStringLiteral("Open Anyway")));
    } else {
        QTRY_VERIFY(task.isReady());
        QVERIFY(!shownAlert());
        // The refusal is reported through the app-wide snackbar service and not through the host,
        // so m_host->snackbars would not show it.
        QCOMPARE(OrvaneSnackbarService::instance().type(), SnackbarType::error);
    }
    // The launcher keeps two lists. Links of custom schemes must land in the handed one, and the
    // check after this makes sure that none went out as a web page.
    QCOMPARE(m_launcher.handed, handed.isEmpty() ? QStringList() : QStringList{handed});
    QCOMPARE(m_launcher.external, QStringList());

    // The long-press menu's "external" takes the same road for such links.
    m_launcher.handed.clear();
    auto fromMenu = m_actions->showLongPressLinkMenu(link);
    // pickRow() also waits for the menu's task, and here that succeeds while the confirmation is
    // still to be answered. So the menu does not wait for that dialog. If it did, pickRow() would
    // run out of time.
    QVERIFY(pickRow(fromMenu, QStringLiteral("browser-link-menu"), QStringLiteral("external")));
    if (asked) {
        OrvaneAlertDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownAlert()));
        // The first road confirmed the link, this one declines it. Nothing may then be handed
        // over, which is also what the refused schemes expect.
        buttonOf(dialog, QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!shownAlert());
    }
    QTest::qWait(20);
    // The list was emptied before the menu was opened, so an entry here could only come from the
    // second road.
    QCOMPARE(m_launcher.handed, QStringList());
}

// One row per sheet entry. At most one of the last three columns is filled, so a row fails as well
// when its entry has a second effect.
void TestBrowserActions::longPressMenus_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("newTab");
    QTest::addColumn<QString>("external");
    QTest::addColumn<QString>("copied");

    const QString link = QStringLiteral("https://linked.example/next");
    const QString image = QStringLiteral("https://img.example/cat.jpg");
    QTest::newRow("link, new tab") << "browser-link-menu"
                                   << "newtab" << link << ""
                                   << "";
    // A long press names the link already, so it opens at once. The "external" entry of the
    // browser menu shows a dialog about the host for the same kind of address.
    QTest::newRow("link, external without a dialog") << "browser-link-menu"
                                                     << "external"
                                                     << "" << link << "";
    QTest::newRow("link, copy") << "browser-link-menu"
                                << "copy"
                                << ""
                                << "" << link;
    QTest::newRow("image, external") << "browser-image-menu"
                                     << "external"
                                     << "" << image << "";
    QTest::newRow("image, copy") << "browser-image-menu"
                                 << "copy"
                                 << ""
                                 << "" << image;
}

// Each row runs its sheet twice, first picking the entry and then closing the sheet, and compares
// the counts after both.
void TestBrowserActions::longPressMenus()
{
    QFETCH(QString, sheet);
    QFETCH(QString, value);
    QFETCH(QString, newTab);
    QFETCH(QString, external);
    QFETCH(QString, copied);
    const bool isLink = sheet == u"browser-link-menu";
    // The same addresses as in the data table. A change there has to be made here too, or the
    // comparisons below fail.
    const QString url =
        isLink ? QStringLiteral("https://linked.example/next") : QStringLiteral("https://img.example/cat.jpg");

    auto task = isLink ? m_actions->showLongPressLinkMenu(url) : m_actions->showLongPressImageMenu(url);
    QVERIFY(pickRow(task, sheet, value));
    QTest::qWait(20);
    QVERIFY(!shownAlert());
    QCOMPARE(m_host->newTabs, newTab.isEmpty() ? QStringList() : QStringList{newTab});
    QCOMPARE(m_launcher.external, external.isEmpty() ? QStringList() : QStringList{external});
    if (!copied.isEmpty()) {
        QTRY_COMPARE(m_host->snackbars.size(), 1);
        // The clipboard can refuse in a test run, and then the message is another one. The text is
        // compared only when the copy was reported as done.
        if (m_host->snackbars.first() == u"Link copied") QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    // Dismissing the sheet does nothing.
    auto dismissed = isLink ? m_actions->showLongPressLinkMenu(url) : m_actions->showLongPressImageMenu(url);
    SheetScaffold* open = nullptr;
    QTRY_VERIFY((open = shownSheet(sheet)));
    // Closing the sheet must end the task as well. A task that waited on would show up as a
    // timeout on the next line.
    open->closeButton()->click();
    QTRY_VERIFY(dismissed.isReady());
    // Still the number from the first half of the test, so closing the sheet opened no further tab
    // and no further page.
    QCOMPARE(m_host->newTabs.size(), newTab.isEmpty() ? 0 : 1);
    QCOMPARE(m_launcher.external.size(), external.isEmpty() ? 0 : 1);
}

// The range is the index of the choice in the dialog: 0 is the last hour, 1 the last 24 hours, 2
// the last 7 days and 3 all time. The expected lists follow from the visit times set in
// clearByRange().
void TestBrowserActions::clearByRange_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("history");
    QTest::addColumn<bool>("cookies");
    QTest::addColumn<bool>("cache");
    QTest::addColumn<QStringList>("historyLeft");
    QTest::addColumn<QStringList>("cookieHosts"); // hosts whose cookies go
    QTest::addColumn<int>("allCookies");
    QTest::addColumn<int>("cacheClears");

    const QStringList everything{"https://now.example/a", "https://www.now.example/b", "https://day.example/",
                                 "https://old.example/"};
    // The visits 1 and 2 minutes ago fall in the last hour, those 5 hours and 10 days ago do not.
    // The host with www is its own entry in the cookie list, so it is not merged with the one
    // without.
    QTest::newRow("last hour, history and cookies")
        << 0 << true << true << false << QStringList{"https://day.example/", "https://old.example/"}
        << QStringList{"now.example", "www.now.example"} << 0 << 0;
    // The history gives the hosts but is not cleared, so all four visits stay. Five hours ago now
    // counts as well, which adds day.example.
    QTest::newRow("last 24 hours, cookies only")
        << 1 << false << true << false << everything << QStringList{"now.example", "www.now.example", "day.example"}
        << 0 << 0;
    QTest::newRow("last 7 days, history only")
        << 2 << true << false << false << QStringList{"https://old.example/"} << QStringList() << 0 << 0;
    // With no time limit the engine is asked once to drop all cookies, and no single host is
    // named.
    QTest::newRow("all time, history and cookies")
        << 3 << true << true << false << QStringList() << QStringList() << 1 << 0;
    // The cache is cleared as a whole, whatever the range. The history and the cookies are left
    // alone because their boxes are off.
    QTest::newRow("cache with any range") << 0 << false << false << true << everything << QStringList() << 0 << 1;
}

// The engine reports no contacted hosts in this test, so the cookie hosts can come from the
// history alone. When both are cleared, as in the first row, they have to be read before the
// entries are deleted.
void TestBrowserActions::clearByRange()
{
    QFETCH(int, range);
    QFETCH(bool, history);
    QFETCH(bool, cookies);
    QFETCH(bool, cache);
    QFETCH(QStringList, historyLeft);
    QFETCH(QStringList, cookieHosts);
    QFETCH(int, allCookies);
    QFETCH(int, cacheClears);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Written as a raw setting because a normal visit would be stamped with the present time. The
    // offsets are 1 minute, 2 minutes, 5 hours and 10 days.
    SettingsService::instance().setValue(QStringLiteral("browserHistory"),
                                         historyJson({{"https://now.example/a", now - 60'000},
                                                      {"https://www.now.example/b", now - 120'000},
                                                      {"https://day.example/", now - 5 * 3'600'000},
                                                      {"https://old.example/", now - 10 * 86'400'000LL}}));
    openTab(QStringLiteral("https://now.example/a"));

    auto task = m_actions->clearBrowsingData(range, history, cookies, cache);
    QTRY_VERIFY(task.isReady());
    QCOMPARE(historyUrls(), historyLeft);
    QStringList hosts = m_engine.cookieHosts;
    // The order in which hosts are cleared is not promised, so both lists are sorted before they
    // are compared.
    hosts.sort();
    cookieHosts.sort();
    QCOMPARE(hosts, cookieHosts);
    QCOMPARE(m_engine.allCookies, allCookies);
    QCOMPARE(m_engine.cacheClears, cacheClears);
    // One message for the whole run, however many steps it had.
    QCOMPARE(m_host->snackbars, QStringList{QStringLiteral("Browsing data cleared")});
}

// Checks the dialog's starting state and that its boxes and range reach the clearing. The one
// visit is 30 days old, so it goes away only if "All time" was really taken over.
void TestBrowserActions::clearDialogChoices()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The LL suffix is needed: 30 * 86400000 is 2592000000, which does not fit in a 32-bit int.
    SettingsService::instance().setValue(QStringLiteral("browserHistory"),
                                         historyJson({{"https://old.example/", now - 30 * 86'400'000LL}}));
    // Cancel clears nothing.
    auto cancelled = m_actions->showClearBrowsingDataDialog();
    QVERIFY(pressAlert(cancelled, QStringLiteral("Cancel")));
    QCOMPARE(historyUrls().size(), 1);

    // The dialog starts at the last hour, history and cache ticked, cookies not.
    auto task = m_actions->showClearBrowsingDataDialog();
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownAlert()));
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Clear browsing data"));
    auto* hour = dialog->findChild<QRadioButton*>(QStringLiteral("browser-clear-range-0"));
    auto* all = dialog->findChild<QRadioButton*>(QStringLiteral("browser-clear-range-3"));
    auto* historyBox = dialog->findChild<QCheckBox*>(QStringLiteral("browser-clear-history"));
    auto* cookiesBox = dialog->findChild<QCheckBox*>(QStringLiteral("browser-clear-cookies"));
    auto* cacheBox = dialog->findChild<QCheckBox*>(QStringLiteral("browser-clear-cache"));
    // All five are checked before the first use, so a renamed control fails the test here and does
    // not crash it.
    QVERIFY(hour && all && historyBox && cookiesBox && cacheBox);
    QVERIFY(hour->isChecked());
    QCOMPARE(all->text(), QStringLiteral("All time"));
    QVERIFY(historyBox->isChecked() && !cookiesBox->isChecked() && cacheBox->isChecked());
    // After these three clicks the choice is all time with history and cookies on and the cache
    // off. Each of the three differs from the starting state, so ignoring one of them would show
    // below.
    all->click();
    cookiesBox->click();
    cacheBox->click();
    QVERIFY(pressAlert(task, QStringLiteral("Clear")));
    // Retried, so the test does not depend on the dialog's task also covering the clearing that
    // follows the answer.
    QTRY_COMPARE(m_host->snackbars, QStringList{QStringLiteral("Browsing data cleared")});
    QCOMPARE(historyUrls(), QStringList());
    QCOMPARE(m_engine.allCookies, 1);
    QCOMPARE(m_engine.cacheClears, 0);
}

// Cookies and cache both fail while the history works, to show that one failing step does not stop
// the others.
void TestBrowserActions::clearReportsEngineFailures()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SettingsService::instance().setValue(
        QStringLiteral("browserHistory"),
        historyJson({{"https://a.example/", now - 1000}, {"https://b.example/", now - 2000}}));
    m_engine.failCookies = true;
    m_engine.failCache = true;
    auto task = m_actions->clearBrowsingData(0, true, true, true);
    QTRY_VERIFY(task.isReady());
    // The first failing host ends the cookie step; the other steps go on.
    QCOMPARE(m_engine.cookieHosts.size(), 1);
    QCOMPARE(historyUrls(), QStringList());
    QCOMPARE(m_engine.cacheClears, 1);
    // Two steps failed but there is one message, and it replaces the one for success.
    QCOMPARE(m_host->snackbars, QStringList{QStringLiteral("Some browsing data could not be cleared")});
}

// Cookies also come from hosts that never make it into the history. The engine's list of contacted
// hosts has to be added to the hosts of the visited pages.
void TestBrowserActions::rangedCookieClearTakesHostsOutsideTheHistory()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SettingsService::instance().setValue(QStringLiteral("browserHistory"),
                                         historyJson({{"https://now.example/a", now - 60'000}}));
    // A frame's host and a redirecting host were reached in the last hour,
    // another host only two days ago.
    const QDateTime utcNow = QDateTime::currentDateTimeUtc();
    // now.example is in the history as well, yet it must be cleared once: the expected list below
    // names it a single time. old.example is filtered out by the start time the actions pass to
    // the engine.
    m_engine.contacted = {{QStringLiteral("ads.example"), utcNow.addSecs(-120)},
                          {QStringLiteral("now.example"), utcNow.addSecs(-60)},
                          {QStringLiteral("sso.example"), utcNow.addSecs(-30)},
                          {QStringLiteral("old.example"), utcNow.addDays(-2)}};
    auto task = m_actions->clearBrowsingData(0, false, true, false);
    QTRY_VERIFY(task.isReady());
    QStringList hosts = m_engine.cookieHosts;
    hosts.sort();
    QCOMPARE(hosts, (QStringList{"ads.example", "now.example", "sso.example"}));
    QCOMPARE(m_host->snackbars, QStringList{QStringLiteral("Browsing data cleared")});
}

void TestBrowserActions::cacheClearWithoutEngineIsAFailure()
{
    // No engine could be loaded: its cache was not cleared, and the user is told.
    m_actions->setWebEngine(nullptr);
    // Has to come before the call that logs. Qt Test also fails the test if the message never
    // comes, so the logging is checked along the way.
    QTest::ignoreMessage(QtCriticalMsg, "Failed to clear webview cache");
    auto task = m_actions->clearBrowsingData(3, false, false, true);
    QTRY_VERIFY(task.isReady());
    QCOMPARE(m_host->snackbars, QStringList{QStringLiteral("Some browsing data could not be cleared")});
}

// The expected names show the steps: take the last path segment that is not empty, decode it,
// replace separators and control characters with "_", drop leading dots, and add ".png" if no
// extension is left.
void TestBrowserActions::imageNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "https://x.example/a/b/photo.jpg?size=2"
                           << "photo.jpg";
    QTest::newRow("no extension") << "https://x.example/pics/cat"
                                  << "cat.png";
    QTest::newRow("no path") << "https://x.example"
                             << "image.png";
    QTest::newRow("only a slash") << "https://x.example/"
                                  << "image.png";
    QTest::newRow("trailing slash") << "https://x.example/album/"
                                    << "album.png";
    // Decoded this is "../../etc/passwd". With "_" for the slashes and without the two leading
    // dots it becomes "_.._etc_passwd". The dots in the middle count as an extension, so no ".png"
    // is added.
    QTest::newRow("escaped parent folders") << "https://x.example/%2e%2e%2f%2e%2e%2fetc%2fpasswd"
                                            << "_.._etc_passwd";
    // A segment of nothing but dots has no characters left, so the default name is used.
    QTest::newRow("dot dot segment") << "https://x.example/a/%2e%2e"
                                     << "image.png";
    // The backslash separates folders on some systems, so it is replaced like a slash. The
    // extension is kept as it came.
    QTest::newRow("backslashes") << "https://x.example/..%5C..%5Cevil.exe"
                                 << "_.._evil.exe";
    // Without its leading dot the name has no extension any more, which is why ".png" follows.
    QTest::newRow("hidden file") << "https://x.example/.bashrc"
                                 << "bashrc.png";
    // The line feed and the null character each turn into one "_".
    QTest::newRow("control characters") << "https://x.example/a%0Ab%00.gif"
                                        << "a_b_.gif";
    QTest::newRow("decoded unicode") << "https://x.example/%E5%9B%BE.webp" << QString::fromUtf8("图.webp");
}

// The name depends on the address alone, so neither a server nor a folder is needed.
void TestBrowserActions::imageNames()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(BrowserImageDownloader::fileNameFor(QUrl(url)), name);
}

// The error column holds a part of the expected message. The file column is set exactly when the
// download should succeed.
void TestBrowserActions::imageDownloadLimits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error"); // empty: saved
    QTest::addColumn<QString>("file");

    QTest::newRow("saved") << "/img/photo.png"
                           << ""
                           << "photo.png";
    QTest::newRow("not found") << "/missing.png"
                               << "HTTP 404"
                               << "";
    // The server sends far less than it announced, so the refusal must come from the header.
    QTest::newRow("announced length over the limit") << "/huge-announced.png"
                                                     << "larger than"
                                                     << "";
    QTest::newRow("streamed past the limit") << "/endless.png"
                                             << "larger than"
                                             << "";
    // The escaped slashes are part of one segment. The name they give must stay a plain file name
    // within the folder.
    QTest::newRow("escaping name kept inside") << "/x/..%2F..%2Fescape.png"
                                               << ""
                                               << "_.._escape.png";
}

// Runs the downloader against the local server with a limit of 64 KiB, and then looks at the
// folder as well as at the result, since a refused download must leave no partial file.
void TestBrowserActions::imageDownloadLimits()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QFETCH(QString, file);
    ImageServer server;
    QVERIFY(server.start());
    QTemporaryDir root;
    // A folder inside the temporary one, so that a file written one level too high can be found at
    // the end.
    const QString folder = root.filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(folder));
    // An older file of the same name is replaced.
    if (!file.isEmpty()) {
        QFile old(QDir(folder).filePath(file));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    // waitFor() runs an event loop until the task is done. The server lives in this same thread
    // and could not answer if the test simply blocked.
    const BrowserImageDownloader::Result result = QCoro::waitFor(BrowserImageDownloader::download(
        QUrl(server.url(path)), QStringLiteral("OrvaneTest/2 UA"), folder, 64 * 1024, std::chrono::seconds(10)));
    if (error.isEmpty()) {
        QVERIFY2(result.filePath, qPrintable(result.error));
        QCOMPARE(*result.filePath, QDir(folder).filePath(file));
        QFile saved(*result.filePath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), ImageServer::kImage);
        // Exactly one file: the older one was replaced and no temporary file was left next to it.
        QCOMPARE(filesIn(folder), QStringList{file});
        QVERIFY(server.heads.first().contains("\r\nUser-Agent: OrvaneTest/2 UA"));
    } else {
        QVERIFY(!result.filePath);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        // The failing rows start with an empty folder, so anything found here came from the broken
        // download.
        QCOMPARE(filesIn(folder), QStringList());
    }
    // Nothing was ever written beside the folder.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("images")});
}

// The 300 ms limit is what has to end this download. The error text is checked too, because a
// refused connection would also leave the file path empty.
void TestBrowserActions::imageDownloadTimesOut()
{
    ovtest::MuteServer server;
    QVERIFY(server.start());
    QTemporaryDir folder;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/slow.png").arg(server.port()));
    const BrowserImageDownloader::Result result = QCoro::waitFor(
        BrowserImageDownloader::download(url, QString(), folder.path(), 1024, std::chrono::milliseconds(300)));
    QVERIFY(!result.filePath);
    QVERIFY2(result.error.contains(u"timed out"), qPrintable(result.error));
    QCOMPARE(filesIn(folder.path()), QStringList());
}

// Follows a download from the request to the chosen place, then repeats it with a missing image
// and with the screen gone.
void TestBrowserActions::imageDownloadSavedWhereChosen()
{
    ImageServer server;
    QVERIFY(server.start());
    QTemporaryDir chosen;
    const QString target = chosen.filePath(QStringLiteral("mine.png"));
    QString suggested;
    // The stub answers in place of the user. It takes the name by value, so the text lives in the
    // coroutine and not with the caller, and notes it to be checked later.
    DownloadDialogStub::install([&suggested, target](QString name) -> QCoro::Task<std::optional<QString>> {
        suggested = name;
        co_return target;
    });
    // Differs from the engine's default, so the header check below shows that the agent applied by
    // the browser screen was sent.
    m_host->userAgent = QStringLiteral("Applied/1");

    auto task = m_actions->downloadImage(server.url(QStringLiteral("/gallery/sunset")));
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 15000);
    // The success itself is not announced. The one message is from the start of the download.
    QCOMPARE(m_host->snackbars, QStringList{QStringLiteral("Downloading image…")});
    // The address ends in "sunset" with no extension, so the suggested name has ".png" added, as
    // in imageNames().
    QCOMPARE(suggested, QStringLiteral("sunset.png"));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), ImageServer::kImage);
    QVERIFY(server.heads.first().contains("\r\nUser-Agent: Applied/1"));
    // The private folder is this user's only and keeps nothing behind.
    const QString folder = BrowserActions::imageDownloadFolder();
    QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // The image first lands in the private folder and must be gone from there once it has been
    // saved to the chosen place.
    QCOMPARE(filesIn(folder), QStringList());

    // A failure is logged and said; with the screen gone nothing is said.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to download image: .*/missing.png"));
    auto failed = m_actions->downloadImage(server.url(QStringLiteral("/missing.png")));
    QTRY_VERIFY_WITH_TIMEOUT(failed.isReady(), 15000);
    QCOMPARE(m_host->snackbars.last(), QStringLiteral("Failed to download image"));
    // From here on the host gives a null context, as after leaving the browser.
    m_host->shown = false;
    auto hidden = m_actions->downloadImage(server.url(QStringLiteral("/gallery/other.png")));
    QTRY_VERIFY(hidden.isReady());
    // One message from the first download and two from the failed one, start and failure. The
    // hidden one added none.
    QCOMPARE(m_host->snackbars.size(), 3);
}

// A save that breaks off halfway must not cost the user the file that was there before. The
// download itself goes well, and the disk is made to fail only once the dialog is answered.
void TestBrowserActions::failedSaveKeepsTheOlderFile()
{
    ImageServer server;
    QVERIFY(server.start());
    QTemporaryDir chosen;
    const QString target = chosen.filePath(QStringLiteral("mine.png"));
    {
        // The block closes the file before the test goes on, so its five bytes are really on disk.
        QFile older(target);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    // The disk fills up once the file is chosen: no write may grow a file past 8 bytes.
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the limit raises this signal, which ends the process by default. Ignored, the
    // write fails with an error instead, and that is the case to test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowering the limit inside the dialog lets the download to the private folder finish first.
    // The image has 20 bytes and the limit is 8, so writing the copy has to fail.
    DownloadDialogStub::install([target, before](QString) -> QCoro::Task<std::optional<QString>> {
        rlimit small{8, before.rlim_max}; // the soft limit only, so it can be raised again
        setrlimit(RLIMIT_FSIZE, &small);
        co_return target;
    });
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to download image: .*/gallery/sunset"));
    auto task = m_actions->downloadImage(server.url(QStringLiteral("/gallery/sunset")));
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 15000);
    // The limit and the signal handler apply to the whole process. They are put back before the
    // next comparison, because a failing one would return and leave them in place for the tests
    // after it.
    rlimit restore = before;
    setrlimit(RLIMIT_FSIZE, &restore);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(m_host->snackbars.last(), QStringLiteral("Failed to download image"));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("older"));
    // No half-written temporary file may remain beside the older one.
    QCOMPARE(QDir(chosen.path()).entryList(QDir::Files), QStringList{QStringLiteral("mine.png")});
}

// The dialog never downloads by itself: one answer hands the address to the system browser and the
// other drops it.
void TestBrowserActions::downloadDialog()
{
    const QUrl file(QStringLiteral("https://files.example/setup.zip"));
    auto cancelled = m_actions->showDownloadDialog(file);
    QVERIFY(pressAlert(cancelled, QStringLiteral("Cancel")));
    QCOMPARE(m_launcher.external, QStringList());
    auto opened = m_actions->showDownloadDialog(file);
    QVERIFY(pressAlert(opened, QStringLiteral("Open in browser")));
    // A single entry, so the cancelled dialog before did not open anything later on.
    QCOMPARE(m_launcher.external, QStringList{file.toString()});
    // Only web downloads are offered.
    auto other = m_actions->showDownloadDialog(QUrl(QStringLiteral("file:///tmp/x.zip")));
    // The task ends without a question being asked, so there is no button to press here.
    QTRY_VERIFY(other.isReady());
    QVERIFY(!shownAlert());
}

// Closing the dialog without an answer counts as "Close Tab", since a crashed page cannot be shown
// further.
void TestBrowserActions::crashedPage_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("recycled");
    QTest::newRow("retry") << "Retry" << true;
    QTest::newRow("close tab") << "Close Tab" << false;
    QTest::newRow("dismissed closes the tab") << "" << false;
}

// Two tabs are open and the second one crashes, so the test can tell whether a retry keeps the tab
// in its place.
void TestBrowserActions::crashedPage()
{
    QFETCH(QString, answer);
    QFETCH(bool, recycled);
    openTab(QStringLiteral("https://one.example/"));
    BrowserTab* tab = openTab(QStringLiteral("https://two.example/"), QStringLiteral("Two"));
    // Noted before the crash is handled, as the retry changes it in the same tab object.
    const int generation = tab->generation;

    auto task = m_actions->handleRendererGone(tab);
    QVERIFY(pressAlert(task, answer));
    if (recycled) {
        // Same place, address and title; a new generation makes a fresh view.
        QCOMPARE(BrowserSession::instance().tabs().size(), 2);
        // The pointer is compared and not just the address: the tab is reused and no new one takes
        // its place.
        QCOMPARE(BrowserSession::instance().tabs().at(1), tab);
        QCOMPARE(tab->url, QStringLiteral("https://two.example/"));
        QCOMPARE(tab->title, std::optional<QString>(QStringLiteral("Two")));
        QVERIFY(tab->generation > generation);
        QCOMPARE(m_host->redraws, 1);
        QCOMPARE(m_host->closedTabs, QList<int>());
    } else {
        QCOMPARE(tab->generation, generation);
        // The host merely records the request, so the tab still exists and its id can be read.
        QCOMPARE(m_host->closedTabs, QList<int>{tab->id});
        QCOMPARE(m_host->redraws, 0);
    }
}

// The task holds on to a tab that can vanish while it waits. After the answer it has to find out
// whether the tab is still there before it touches it.
void TestBrowserActions::crashedTabClosedMeanwhile()
{
    BrowserTab* tab = openTab(QStringLiteral("https://gone.example/"));
    auto task = m_actions->handleRendererGone(tab);
    QTRY_VERIFY(shownAlert());
    // The user closes the tab from its chip while the dialog is open.
    auto closing = BrowserSession::instance().closeTab(0);
    QTRY_VERIFY(closing.isReady());
    // A retry for a closed tab must do nothing: no redraw, no second close and no tab brought
    // back.
    QVERIFY(pressAlert(task, QStringLiteral("Retry")));
    QCOMPARE(m_host->redraws, 0);
    QCOMPARE(m_host->closedTabs, QList<int>());
    QVERIFY(BrowserSession::instance().isEmpty());

    // With the screen gone before the crash, no dialog shows.
    BrowserTab* other = openTab(QStringLiteral("https://other.example/"));
    m_host->shown = false;
    auto hidden = m_actions->handleRendererGone(other);
    // The task ends by itself, without waiting for an answer that nobody could give.
    QTRY_VERIFY(hidden.isReady());
    QVERIFY(!shownAlert());
}

// Leaves the browser once by a direct call and once through the menu entry, to see that both empty
// the session.
void TestBrowserActions::exitClosesEveryTab()
{
    openTab(QStringLiteral("https://a.example/"));
    openTab(QStringLiteral("https://b.example/"));
    // Read before the exit, because the counter must survive the emptying of the session.
    const int nextId = BrowserSession::instance().nextId();
    auto task = m_actions->exitBrowser();
    QTRY_VERIFY(task.isReady());
    QVERIFY(BrowserSession::instance().isEmpty());
    QCOMPARE(m_host->leaves, 1);
    // The ids go on: the next visit's new tab is a new one.
    QCOMPARE(BrowserSession::instance().nextId(), nextId);

    // Built before the third tab exists. The entry therefore has to work on the tabs open when it
    // is triggered, not on those from when the menu was made.
    std::unique_ptr<QMenu> menu(m_actions->buildMenu(m_window.get()));
    openTab(QStringLiteral("https://c.example/"));
    menu->findChild<QAction*>(QStringLiteral("exit"))->trigger();
    // The menu keeps the task it starts to itself, so the test waits for its effect on the host.
    QTRY_COMPARE(m_host->leaves, 2);
    QVERIFY(BrowserSession::instance().isEmpty());
}

void TestBrowserActions::actionsGoneWhileDialogOpen()
{
    // The screen, and its actions with it, go away while a dialog waits: the
    // answer then changes and opens nothing, and nothing touches the old screen.
    auto task = m_actions->openExternalAndTrust(QStringLiteral("https://late.example/"));
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownAlert()));
    // Actions first, then the host they refer to, as in cleanup(). The window stays, and the
    // dialog with it, so its button can still be pressed.
    m_actions.reset();
    m_host.reset();
    // The answer with the most effects is chosen: it would store a setting, add trust, show a
    // message and open the page.
    buttonOf(dialog, QStringLiteral("Always open externally & trust"))->click();
    // The task must still run to its end after its owner is gone, and not stay suspended.
    QTRY_VERIFY(task.isReady());
    QCOMPARE(m_launcher.external, QStringList());
    QVERIFY(!BrowserStorage::instance().isAlwaysExternal(QStringLiteral("late.example")));
}

ORVANE_TEST_MAIN(TestBrowserActions)
#include "tst_features_browser_actions.moc"
