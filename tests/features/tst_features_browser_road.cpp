// The in-app browser in the composed program, with the real web engine and
// pages served from 127.0.0.1: alice opens the browser from the settings
// search, types a page's address and the page's theme colour reaches the bars;
// a page's window.open makes a tab; a ninth tab is refused with the screen's
// snackbar; find counts "1/3"; a killed renderer brings the crash dialog; a
// page's own jump to a custom scheme goes nowhere, her click on such a link
// asks first; the history lists the pages she visited. Needs a display: it
// runs under Xvfb (tst_features_browser_road_xvfb). With ORVANE_SHOT_DIR set
// the themed browser is saved there.
#include "support/conversation_test_fixture.h"
#include "support/link_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/browser/browser_screen.h"
#include "features/browser/browser_screen_parts.h"
#include "features/browser/browser_session.h"
#include "features/browser/browser_tab_web_view.h"
#include "features/messages/browser_storage.h"
#include "features/messages/link_launcher.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/elided_label.h"
#include "ui/orvane_alert_dialog.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

#include <csignal>

namespace {

using linktest::shownAlert;

// Head and body are pasted in unescaped, so callers pass finished markup, with the title and any
// theme-color tag inside head.
QByteArray page(const QByteArray& head, const QByteArray& body)
{
    return "<!doctype html><html><head><meta charset='utf-8'>" + head + "</head><body>" + body + "</body></html>";
}

// The texts of every label under root (plain and elided).
QStringList textsUnder(const QWidget* root)
{
    // findChildren() walks the whole subtree and returns hidden labels too, so a text in this list
    // does not prove that it is on screen.
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        texts << label->text();
    for (const ElidedLabel* label : root->findChildren<ElidedLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and here they share one signed-in window
// and one BrowserSession. The first slot opens the browser and leaves it open, and the later ones
// carry on in it. The history slot looks for /site/themed, which the first slot visited. Moving a
// slot, or running one alone, breaks what follows: with no browser screen visit() returns false at
// once.
class TestBrowserRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void openedFromSettingsTakesThePageColour();
    void windowOpenMakesATab();
    void findCountsMatches();
    void ninthTabIsRefused();
    void customSchemeOnlyAfterConfirmation();
    void killedRendererShowsTheCrashDialog();
    void historyListsVisitedPages();

private:
    // Looked up afresh on each call. It can be null before the browser route has opened, so
    // visit() checks it and the first slot polls for it.
    BrowserScreen* browser() const { return BrowserScreen::current(); }
    QString url(const QString& path) const { return m_f->server().httpBaseUrl() + path; }
    // Types the address into the active tab and waits until it has loaded.
    bool visit(const QString& path);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // LinkLauncher is given a plain pointer to this member, so cleanupTestCase() uninstalls it
    // before the test object dies.
    linktest::RecordingLauncher m_launcher;
};

void TestBrowserRoad::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    // A skip in initTestCase() skips the test slots as well. It comes before the fixture and the
    // window are made, so neither exists on such a platform.
    if (QGuiApplication::platformName() == u"offscreen") QSKIP("QtWebEngine needs a display");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The slots compare English text, such as "Built-in Browser" and the snackbar's sentence, so
    // the language is pinned.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    LinkLauncher::setCurrent(&m_launcher);
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    ovtest::TestServer& server = m_f->server();
    // The inner handler keeps its own copy of html, because it answers requests long after this
    // function has returned.
    const auto serve = [&server](const QString& path, const QByteArray& html) {
        server.onPlain("GET", path, [html](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200, html, "text/html; charset=utf-8");
        });
    };
    // #c62828 is the colour the first slot expects on the toolbar as QColor(0xc6, 0x28, 0x28).
    serve(QStringLiteral("/site/themed"),
          page("<title>Themed</title><meta name='theme-color' content='#c62828'>", "<h1>A red page</h1>"));
    // The script runs while the page loads, with no click needed, so visiting the page is enough
    // to bring the popup.
    serve(QStringLiteral("/site/opener"),
          page("<title>Opener</title>", "<p>opens a window</p><script>window.open('/site/popup');</script>"));
    serve(QStringLiteral("/site/popup"), page("<title>Popup</title>", "<p>the new window</p>"));
    // Three of the four paragraphs hold "needle" once each, which gives the totals in "1/3" and
    // "2/3".
    serve(QStringLiteral("/site/find"),
          page("<title>Find</title>", "<p>needle one</p><p>hay</p><p>needle two</p><p>and a needle</p>"));
    // The link is a block of full width and 400 pixels high, so a click at (60, 60) lands on it
    // without measuring the page. The script tries the same scheme 100 ms after it runs, without a
    // click, so one page covers both cases.
    serve(QStringLiteral("/site/scheme"),
          page("<title>Scheme</title>",
               "<a id='go' href='orvane-test://hello' style='display:block;width:100%;height:400px'>open it</a>"
               "<script>setTimeout(function(){location.href='orvane-test://scripted';},100);</script>"));
    scenario::quietFirstRunPrompts();
    BrowserSession::instance().resetForTests();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

void TestBrowserRoad::cleanupTestCase()
{
    // The window goes first, while the session, the server and the launcher it uses are still
    // there.
    m_app.reset();
    // clearAll() is a coroutine. waitFor() runs the event loop until it has finished, so the
    // fixture is not torn down in the middle of the clearing.
    QCoro::waitFor(BrowserSession::instance().clearAll());
    m_f.reset();
    LinkLauncher::setCurrent(nullptr);
}

bool TestBrowserRoad::visit(const QString& path)
{
    BrowserScreen* screen = browser();
    if (!screen || !screen->activeTab()) return false;
    // The tab the address goes into (a page may open another one meanwhile).
    const int tabId = screen->activeTab()->id;
    QTest::mouseClick(screen->addressPill(), Qt::LeftButton);
    // Without this the typed address would be added to whatever the field already holds.
    screen->addressField()->clear();
    QTest::keyClicks(screen->addressField(), url(path).mid(QStringLiteral("http://").size()));
    QTest::keyClick(screen->addressField(), Qt::Key_Return);
    const QString target = url(path);
    return QTest::qWaitFor(
        [&] {
            // The tab is looked up by id at each poll instead of keeping a pointer across the
            // event loop. If it is closed meanwhile, the lookup finds nothing and visit() returns
            // false when the time is up.
            for (const BrowserTab* tab : BrowserSession::instance().tabs()) {
                if (tab->id == tabId) return tab->url.startsWith(target) && !tab->isLoading;
            }
            return false;
        },
        15000);
}

void TestBrowserRoad::openedFromSettingsTakesThePageColour()
{
    // The entry is hidden on this build but found by the settings search.
    m_app->router()->go(QStringLiteral("/settings"));
    SettingsScreen* settings = nullptr;
    // QTRY_VERIFY evaluates its expression again at each poll, so the assignment inside it looks
    // for the screen anew until one exists and is visible.
    QTRY_VERIFY_WITH_TIMEOUT((settings = m_app->findChild<SettingsScreen*>()) && settings->isVisible(), 10000);
    settings->setSearchActive(true);
    QTest::keyClicks(settings->searchField(), QStringLiteral("Built-in Browser"));
    QListWidget* results = nullptr;
    QListWidgetItem* entry = nullptr;
    QTRY_VERIFY((results = settings->findChild<QListWidget*>(QStringLiteral("settingsSearchResults"))) &&
                results->isVisible());
    // The row is recognised by the id stored in its data, not by its label, so other hits for the
    // same search text do not matter.
    for (int i = 0; i < results->count(); ++i) {
        if (results->item(i)->data(Qt::UserRole + 1).toString() == u"launchInAppBrowser") entry = results->item(i);
    }
    QVERIFY(entry);
    // Item views take mouse events on their viewport, and visualItemRect() is given in viewport
    // coordinates.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(entry).center());
    QTRY_VERIFY_WITH_TIMEOUT(browser() && browser()->isVisible(), 10000);
    QCOMPARE(m_app->router()->currentPath(), QStringLiteral("/browser"));
    // No address is typed until this optional holds a value.
    QTRY_VERIFY_WITH_TIMEOUT(BrowserTabWebView::appliedSettings().has_value(), 20000);
    QVERIFY(browser()->newTabPage()->isVisible());

    QVERIFY(visit(QStringLiteral("/site/themed")));
    // visit() returns when loading ends, and the theme colour may reach the bars after that, so
    // the background is polled. The foreground is then compared directly: white on this dark red.
    QTRY_COMPARE_WITH_TIMEOUT(browser()->toolbarBackground(), QColor(0xc6, 0x28, 0x28), 10000);
    QCOMPARE(browser()->toolbarForeground(), QColor(Qt::white));
    QCOMPARE(browser()->shownAddress(), QStringLiteral("http://127.0.0.1/site/themed"));
    // Plain http: no lock.
    QCOMPARE(browser()->shownBadge(), BrowserScreenRules::AddressBadge::notSecure);
    // The chip's text comes from the page's title, which can arrive after the load, so it is
    // polled too.
    QTRY_COMPARE(browser()->chips().first()->label(), QStringLiteral("Themed"));
    ovtest::saveShot(*m_app, QStringLiteral("browser-themed"));
}

void TestBrowserRoad::windowOpenMakesATab()
{
    // The count is taken relative to the tabs already open, so the slot does not depend on how
    // many earlier slots left.
    const int before = int(BrowserSession::instance().tabs().size());
    QVERIFY(visit(QStringLiteral("/site/opener")));
    QTRY_COMPARE_WITH_TIMEOUT(int(BrowserSession::instance().tabs().size()), before + 1, 10000);
    // The popup's tab becomes the active one, but its address may be set later than the tab
    // itself, hence a second wait. The find slot then goes on in this tab.
    QTRY_VERIFY_WITH_TIMEOUT(browser()->activeTab()->url.endsWith(QLatin1String("/site/popup")), 10000);
}

void TestBrowserRoad::findCountsMatches()
{
    QVERIFY(visit(QStringLiteral("/site/find")));
    QTest::mouseClick(browser()->bottomButton(1), Qt::LeftButton);
    QVERIFY(browser()->findBar()->isVisible());
    QTest::keyClicks(browser()->findField(), QStringLiteral("needle"));
    // The engine searches asynchronously. The first number is the current match and the second the
    // total, so the next button must turn 1/3 into 2/3.
    QTRY_COMPARE_WITH_TIMEOUT(browser()->findCountText(), QStringLiteral("1/3"), 10000);
    QTest::mouseClick(browser()->findChild<QToolButton*>(QStringLiteral("browserFindNext")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(browser()->findCountText(), QStringLiteral("2/3"), 10000);
    // Esc closes the find bar before anything else.
    QTest::keyClick(browser()->findField(), Qt::Key_Escape);
    QTRY_VERIFY(!browser()->isFindVisible());
    QVERIFY(browser()->isVisible());
}

void TestBrowserRoad::ninthTabIsRefused()
{
    QToolButton* newTab = browser()->bottomButton(0);
    // The size is read right after each click, so this relies on a click adding its tab at once.
    // If clicks stopped adding tabs below the limit, the loop would not end.
    while (BrowserSession::instance().tabs().size() < BrowserScreen::kTabLimit)
        QTest::mouseClick(newTab, Qt::LeftButton);
    // No click up to the limit was refused, so the text checked below comes from the one extra
    // click.
    QVERIFY(browser()->snackbarText().isEmpty());
    QTest::mouseClick(newTab, Qt::LeftButton);
    QCOMPARE(int(BrowserSession::instance().tabs().size()), BrowserScreen::kTabLimit);
    QCOMPARE(browser()->snackbarText(), QStringLiteral("Too many tabs open. Close a tab first"));
    // Back to three tabs: the extra blank ones close through their chips.
    while (BrowserSession::instance().tabs().size() > 3) {
        // Tabs are closed from the end of the chip row, which keeps the older ones at the front.
        // The short wait lets the close finish before the loop asks for the last chip again.
        QTest::mouseClick(browser()->chips().last()->closeButton(), Qt::LeftButton);
        QTest::qWait(50);
    }
    // The following slots work on activeTab(), so the selection is made definite here.
    browser()->controller().selectTab(0);
}

void TestBrowserRoad::customSchemeOnlyAfterConfirmation()
{
    // The recorder is shared by the whole class. Emptying it makes the isEmpty() checks below
    // speak for this slot alone.
    m_launcher.external.clear();
    m_launcher.handed.clear();
    QVERIFY(visit(QStringLiteral("/site/scheme")));
    // The page's own jump went nowhere and asked nothing.
    QTest::qWait(800);
    // The 800 ms wait outlasts the page's 100 ms timer, so the scripted jump has been tried by the
    // time these checks run.
    QVERIFY(!shownAlert());
    QVERIFY(m_launcher.handed.isEmpty());

    // Her click on the link asks first, naming the scheme; cancelled, nothing opens.
    QWidget* view = browser()->activeTab()->view->widget();
    // QWebEngineView takes input through an inner widget, its focus proxy. A click sent to the
    // outer view would not reach the page.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 60));
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shownAlert()) != nullptr, 10000);
    QVERIFY(dialog->findChild<QLabel*>() != nullptr);
    QStringList texts = textsUnder(dialog);
    QVERIFY2(texts.join(QLatin1Char('\n')).contains(QLatin1String("orvane-test")), qPrintable(texts.join('|')));
    QAbstractButton* cancel = linktest::buttonOf(dialog, QStringLiteral("Cancel"));
    QVERIFY(cancel);
    cancel->click();
    QTRY_VERIFY(!shownAlert());
    // A launch that came late, after the dialog had closed, would still be recorded within this
    // wait.
    QTest::qWait(300);
    QVERIFY(m_launcher.handed.isEmpty());
}

void TestBrowserRoad::killedRendererShowsTheCrashDialog()
{
    // The tab object outlives the crash and gets a new view, so tab is kept here while tab->view
    // is read again at each poll.
    BrowserTab* tab = browser()->activeTab();
    QVERIFY(tab && tab->view);
    const qint64 pid = tab->view->renderProcessId();
    // This guards the kill below: on POSIX a pid of 0 would signal the test's own process group,
    // and a negative one another group or many processes.
    QVERIFY(pid > 0);
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shownAlert()) != nullptr, 15000);
    // Read while the dialog is still open, so it is the value from before Retry.
    const int generation = tab->generation;
    QVERIFY(!dialog->actionButtons().isEmpty());
    dialog->actionButtons().last()->click(); // "Retry"; the first closes the tab
    QTRY_VERIFY(!shownAlert());
    // The tab gets a fresh page at its address.
    QTRY_VERIFY_WITH_TIMEOUT(tab->generation > generation || tab->view, 10000);
    // A process id different from the killed one shows that a new renderer is serving the tab.
    QTRY_VERIFY_WITH_TIMEOUT(tab->view && tab->view->renderProcessId() != pid, 15000);
}

void TestBrowserRoad::historyListsVisitedPages()
{
    // The stored history is checked before the page, so a failure tells whether the visit was not
    // recorded or just not listed.
    const QList<QVariantMap> history = BrowserStorage::instance().getHistory();
    QStringList urls;
    for (const QVariantMap& entry : history)
        urls << entry.value(QStringLiteral("url")).toString();
    QVERIFY2(urls.contains(url(QStringLiteral("/site/themed"))), qPrintable(urls.join(' ')));

    // The task is held but not awaited. The router's current path tells when the page is up.
    QCoro::Task<QVariant> listing = m_app->router()->push(QStringLiteral("/browser/history"));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentPath(), QStringLiteral("/browser/history"), 10000);
    QWidget* page = m_app->router()->currentPage();
    QVERIFY(page);
    const QString visited = url(QStringLiteral("/site/themed"));
    const auto listed = [page, &visited] {
        // A row counts if its data map holds the address or its shown text contains it, so the
        // check does not depend on how the list is built.
        for (const QAbstractItemView* list : page->findChildren<QAbstractItemView*>()) {
            const QAbstractItemModel* model = list->model();
            for (int row = 0; model && row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                if (index.data(Qt::UserRole).toMap().value(QStringLiteral("url")).toString() == visited ||
                    index.data(Qt::DisplayRole).toString().contains(visited))
                    return true;
            }
        }
        // This is QStringList::contains(), which compares whole strings: a label must be exactly
        // the address, while a row's text above may have more around it.
        return textsUnder(page).contains(visited);
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);
    m_app->router()->back();
    QTRY_COMPARE(m_app->router()->currentPath(), QStringLiteral("/browser"));
}

ORVANE_TEST_MAIN(TestBrowserRoad)
#include "tst_features_browser_road.moc"
