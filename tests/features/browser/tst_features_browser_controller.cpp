// The browser's controller without widgets or a web engine: the tabs and the
// limit of eight, what a typed address becomes, find answers of other tabs,
// the bookmark flag of the shown page, the order of back requests, and what a
// tab's page reports while no browser is open. A tab's view, where one is
// needed, is a stand-in that records what it is asked.
#include "features/browser/browser_controller.h"
#include "features/browser/browser_session.h"
#include "features/messages/browser_storage.h"
#include "features/messages/search_engines.h"
#include "models/settings_service.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// A tab's view that records the find texts and the steps back.
class RecordingPageView final : public BrowserWebView
{
public:
    // Each entry is a direction mark and then the searched text: ">" for forward, "<" for
    // backward. A lone ">" is therefore a forward search for empty text.
    QStringList finds;
    int backs = 0;
    // The answer of canGoBack(). Tests flip it to choose between a step back inside the page and
    // what the controller does when the page has no history left.
    bool goesBack = false;

    QWidget* widget() const override { return nullptr; }
    QUrl url() const override { return {}; }
    QString title() const override { return {}; }
    void load(const QUrl&) override {}
    void reload() override {}
    void stop() override {}
    void back() override { ++backs; }
    void forward() override {}
    bool canGoBack() const override { return goesBack; }
    bool canGoForward() const override { return false; }
    // The callback is dropped without being called, so a test that waits for a script's result
    // would never get one.
    void runIsolatedScript(const QString&, std::function<void(const QVariant&)>) override {}
    void applySettings(const Settings&) override {}
    void findText(const QString& text, bool backward) override
    {
        finds.append((backward ? QStringLiteral("<") : QStringLiteral(">")) + text);
    }
    qint64 renderProcessId() const override { return 0; }
};

// The tab owns the view from here on. The raw pointer is taken before the move, which leaves the
// local one empty, and must not be used once the tab is closed.
RecordingPageView* giveView(BrowserTab* tab)
{
    auto view = std::make_unique<RecordingPageView>();
    RecordingPageView* raw = view.get();
    tab->view = std::move(view);
    return raw;
}

// Both are shared instances, so controllers made one after another in a test work on the same tabs
// and the same storage.
BrowserControllerServices services()
{
    return {BrowserSession::instance(), BrowserStorage::instance()};
}

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase, init, cleanup and the _data
// slot. init and cleanup surround every test and every data row.
class TestBrowserController : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Asks the session rather than a controller, so it also works when no controller exists.
    static int tabCount() { return static_cast<int>(BrowserSession::instance().tabs().size()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init()
    {
        // The file is named after the running test, such as preferences-newTabsStopAtEight.json,
        // which keeps the settings of one test out of the next. The rows of a data-driven test
        // share one name.
        SettingsService::instance().resetForTests(m_dir.filePath(
            QStringLiteral("preferences-%1.json").arg(QString::fromLatin1(QTest::currentTestFunction()))));
        BrowserSession::instance().resetForTests();
    }
    // Qt Test calls this after a failed test too. The test's local controllers are already
    // destroyed by then.
    void cleanup() { BrowserSession::instance().resetForTests(); }

    void entryMakesOrReusesATab()
    {
        {
            // The inner scope destroys this controller before the next one is made. The tabs
            // outlive it because the session holds them.
            BrowserController controller(services());
            controller.open(std::nullopt);
            QCOMPARE(tabCount(), 1);
            QCOMPARE(controller.activeTab()->url, QStringLiteral("about:blank"));
            controller.openNewTab(QStringLiteral("https://two.example/"));
            // With tab 0 selected, index 1 further down proves that the second visit switched tabs
            // instead of keeping the last choice.
            controller.selectTab(0);
        }
        // A second visit with the address of an open tab shows that tab.
        BrowserController again(services());
        again.open(QStringLiteral("  https://two.example/ "));
        QCOMPARE(tabCount(), 2);
        QCOMPARE(again.activeIndex(), 1);
        // Without an address the tabs stay as they were.
        BrowserController third(services());
        third.open(std::nullopt);
        QCOMPARE(tabCount(), 2);
    }

    void newTabsStopAtEight()
    {
        BrowserController controller(services());
        controller.open(std::nullopt);
        QSignalSpy refused(&controller, &BrowserController::tabLimitReached);
        // Blank text neither opens a tab nor counts as a refusal: the spy still reads 0 after the
        // loop.
        controller.openNewTab(QStringLiteral("   "));
        QCOMPARE(tabCount(), 1);
        // Starts at 1 because open() already made the first tab: i runs from 1 to 7, which gives
        // eight in all.
        for (int i = 1; i < BrowserController::kTabLimit; ++i)
            controller.openNewTab(QStringLiteral("example.com/%1").arg(i));
        QCOMPARE(tabCount(), 8);
        QCOMPARE(refused.count(), 0);
        controller.openNewTab(QStringLiteral("https://ninth.example/"));
        QCOMPARE(tabCount(), 8);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(controller.activeTab()->url, QStringLiteral("http://example.com/7"));
    }

    void submittedTextOpensOrSearches_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("url");
        // The row with words passes only if the controller searches with this same engine under
        // freshly reset settings.
        const SearchEngineConfig bing =
            SearchEngineConfig::byId(QStringLiteral("bing")).value_or(SearchEngineConfig::defaultEngine());
        QTest::newRow("address") << " example.com/a "
                                 << "http://example.com/a";
        QTest::newRow("words") << "two words" << bing.searchUrl(QStringLiteral("two words"));
        QTest::newRow("blank: nothing loads") << "   "
                                              << "about:blank";
    }
    void submittedTextOpensOrSearches()
    {
        QFETCH(QString, typed);
        QFETCH(QString, url);
        BrowserController controller(services());
        controller.open(std::nullopt);
        // Editing is switched on first, so the check after the submit proves that submitAddress()
        // ended it, even for blank text.
        controller.startEditingAddress();
        QVERIFY(controller.isEditingAddress());
        controller.submitAddress(typed);
        QVERIFY(!controller.isEditingAddress());
        QCOMPARE(controller.activeTab()->url, url);
    }

    void findAnswersOfOtherTabsAreIgnored()
    {
        BrowserController controller(services());
        controller.open(QStringLiteral("https://one.example/"));
        BrowserTab* first = controller.activeTab();
        controller.openNewTab(QStringLiteral("https://two.example/"));
        // Put in place before the bar opens, so that it records the searches from the first one
        // on.
        RecordingPageView* view = giveView(controller.activeTab());
        QVERIFY(controller.openFind());
        controller.findTextChanged(QStringLiteral("ab"));
        controller.findAgain(QStringLiteral("ab"), true);
        QCOMPARE(view->finds, (QStringList{">ab", "<ab"}));

        first->onFindResult(1, 9, true);
        QVERIFY(!controller.findTotal());
        controller.activeTab()->onFindResult(2, 3, true);
        QCOMPARE(controller.findTotal(), std::optional<int>(3));
        // The page counts matches from 1 and the controller from 0, so match 2 of 3 becomes index
        // 1.
        QCOMPARE(controller.findActiveIndex(), 1);
        // Closing the bar clears the page's marks.
        controller.toggleFind();
        QVERIFY(!controller.isFindVisible() && !controller.findTotal());
        QCOMPARE(view->finds.last(), QStringLiteral(">"));
    }

    void findNeedsAPage()
    {
        BrowserController controller(services());
        controller.open(std::nullopt);
        QSignalSpy toggled(&controller, &BrowserController::findToggled);
        // The tab is still at about:blank. The refusal shows only in the return value, with no
        // findToggled signal.
        QVERIFY(!controller.openFind());
        QVERIFY(!controller.isFindVisible());
        QCOMPARE(toggled.count(), 0);
    }

    void bookmarkFlagFollowsTheShownPage()
    {
        QVERIFY(BrowserStorage::instance().addBookmark(QStringLiteral("https://kept.example/"), QStringLiteral("K")));
        BrowserController controller(services());
        controller.open(QStringLiteral("https://kept.example/"));
        QVERIFY(controller.isBookmarked());
        // Attached after open(), so it counts just two changes: off for the new tab, on again for
        // tab 0.
        QSignalSpy flagged(&controller, &BrowserController::bookmarkChanged);
        controller.openNewTab(QStringLiteral("https://other.example/"));
        QVERIFY(!controller.isBookmarked());
        controller.selectTab(0);
        QVERIFY(controller.isBookmarked());
        QCOMPARE(flagged.count(), 2);
    }

    void backRequestsGoInOrder()
    {
        BrowserController controller(services());
        controller.open(QStringLiteral("https://one.example/"));
        controller.openNewTab(QStringLiteral("https://two.example/"));
        RecordingPageView* view = giveView(controller.activeTab());
        // Address editing, the find bar and page history are all active together, so each back
        // request has to pick one: first the address, then the bar, then the page, and last the
        // tab itself.
        view->goesBack = true;
        controller.startEditingAddress();
        QVERIFY(controller.openFind());
        // waitFor() runs an event loop until the coroutine ends. True means that the request was
        // used up, false that nothing was left to undo.
        const auto back = [&controller] { return QCoro::waitFor(controller.handleSystemBack()); };

        QVERIFY(back());
        QVERIFY(!controller.isEditingAddress() && controller.isFindVisible());
        QVERIFY(back());
        QVERIFY(!controller.isFindVisible());
        QVERIFY(back());
        QCOMPARE(view->backs, 1);
        view->goesBack = false;
        QVERIFY(back());
        QCOMPARE(tabCount(), 1);
        QCOMPARE(controller.activeTab()->url, QStringLiteral("https://one.example/"));
        // The last tab stays for the next visit: the router's request leaves.
        QVERIFY(!back());
        QSignalSpy leaving(&controller, &BrowserController::leaveRequested);
        QVERIFY(controller.takeBackRequest());
        // The signal may come only once the event loop runs, so this polls instead of comparing at
        // once.
        QTRY_COMPARE(leaving.count(), 1);
        QCOMPARE(tabCount(), 1);
        // After this call the controller no longer takes the request, which lets the router leave.
        controller.allowPop();
        QVERIFY(!controller.takeBackRequest());
    }

    void closingTheLastTabLeaves()
    {
        BrowserController controller(services());
        controller.open(QStringLiteral("https://one.example/"));
        QSignalSpy leaving(&controller, &BrowserController::leaveRequested);
        // Unlike a back request on the last tab, an explicit close does empty the list, and then
        // asks to leave.
        QCoro::waitFor(controller.closeTab(controller.activeTab()));
        QCOMPARE(tabCount(), 0);
        QCOMPARE(leaving.count(), 1);
        // A tab that is not in the list closes nothing.
        QCoro::waitFor(controller.closeTab(nullptr));
        QCOMPARE(leaving.count(), 1);
    }

    void pageReportsKeepTheTabCurrentWithoutABrowser()
    {
        BrowserTab* tab = BrowserSession::instance().createTab(QStringLiteral("about:blank"), {});
        BrowserTabViewCallbacks callbacks;
        // The null controller stands for a closed browser. The tab is named by its id, not by a
        // pointer.
        BrowserController::fillPageCallbacks(callbacks, services(), nullptr, tab->id);
        callbacks.onStateChanged(QStringLiteral("Page"), QStringLiteral("https://page.example/"), false, 100, false);
        QCOMPARE(tab->url, QStringLiteral("https://page.example/"));
        // value(0) gives an empty entry when the history is empty, so a missing record fails the
        // comparison instead of reading out of range.
        QCOMPARE(BrowserStorage::instance().getHistory().value(0).value(QStringLiteral("url")).toString(),
                 QStringLiteral("https://page.example/"));
        callbacks.onErrorDescription(QStringLiteral("ERR_FAILED"));
        QCOMPARE(tab->errorDescription, std::optional<QString>(QStringLiteral("ERR_FAILED")));
        // The theme colour is the shown browser's alone.
        callbacks.onThemeColor(QColor(Qt::red));
        QVERIFY(!tab->themeColor);

        BrowserController controller(services());
        BrowserTabViewCallbacks live;
        // Same tab and same services as before; only the controller differs, so it alone accounts
        // for the colour now being stored.
        BrowserController::fillPageCallbacks(live, services(), &controller, tab->id);
        QSignalSpy changed(&controller, &BrowserController::changed);
        live.onThemeColor(QColor(Qt::red));
        QCOMPARE(tab->themeColor, std::optional<QColor>(QColor(Qt::red)));
        QCOMPARE(changed.count(), 1);
        // A window the page opens becomes a tab after the engine's own handling.
        live.onOpenInNewTab(QStringLiteral("https://popup.example/"));
        // Still one right after the call: this shows that the opening is deferred. The next line
        // runs the event loop until the tab appears.
        QCOMPARE(tabCount(), 1);
        QTRY_COMPARE(tabCount(), 2);
        QCOMPARE(controller.activeTab()->url, QStringLiteral("https://popup.example/"));
    }
};

ORVANE_TEST_MAIN(TestBrowserController)
#include "tst_features_browser_controller.moc"
