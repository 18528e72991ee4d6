// The browser's tabs and the rules of a tab's web view that need no engine:
// closing and recycling tabs, the navigation rule, theme colours, the state
// update and the user-agent settings.
#include "features/browser/browser_session.h"
#include "features/browser/browser_tab_web_view.h"
#include "models/settings_service.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A web view that only notes that it ended (the session owns it as the tab's keep-alive token).
class EndingWebView final : public BrowserWebView
{
public:
    // The count lives in the test, so it can still be read after the view itself is gone.
    explicit EndingWebView(int* ended) : m_ended(ended) {}
    // Lets a test tell a settings push that reloaded the page from one that did nothing.
    int reloads = 0;
    // Stays empty until applySettings is called, so a test may read through it only after a push
    // has happened.
    std::optional<Settings> settings;
    ~EndingWebView() override { ++*m_ended; }

    // The getters answer null, empty or false, so a tab can own this view with no engine and no
    // page behind it.
    QWidget* widget() const override { return nullptr; }
    QUrl url() const override { return {}; }
    QString title() const override { return {}; }
    void load(const QUrl&) override {}
    void reload() override { ++reloads; }
    void stop() override {}
    void back() override {}
    void forward() override {}
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void runIsolatedScript(const QString&, std::function<void(const QVariant&)>) override {}
    // Keeps the last settings alone; reloads tells how many pushes led to them.
    void applySettings(const Settings& applied) override { settings = applied; }
    void findText(const QString&, bool) override {}
    qint64 renderProcessId() const override { return 0; }

private:
    int* m_ended;
};

// Lists the addresses in tab order, so one comparison checks both which tabs are left and how they
// are ordered. The texts are held by the list and outlast the tabs.
QStringList urlsOf(const BrowserSession& session)
{
    QStringList urls;
    for (const BrowserTab* tab : session.tabs())
        urls.append(tab->url);
    return urls;
}

} // namespace

// All tests share the one BrowserSession instance, which is reset before each of them. The
// settings are reset just once, so a value written by one test is still there for the tests
// declared after it. Qt Test runs them in the order of declaration, which makes that order part of
// the setup. The class has Q_OBJECT in a source file, hence the moc include at the end.
class TestBrowserSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points the settings at a file in a temporary folder, so the tests do not touch the user's
    // own preferences. QVERIFY returns on failure, so the reset does not run without a valid
    // folder.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
    }
    // Qt Test calls this before each test function and again before each data row. The tab counter
    // starts over as well: tests that expect the first tab to have id 1 depend on it.
    void init() { BrowserSession::instance().resetForTests(); }

    void createdTabIsAppendedAndShown()
    {
        BrowserSession& session = BrowserSession::instance();
        // Counts from here on. The two createTab calls account for the two signals expected at the
        // end; reading the tabs or calling onFindResult adds none.
        QSignalSpy changed(&session, &BrowserSession::changed);
        QVERIFY(session.isEmpty());
        // An empty session reports index 0, not -1, so the index alone can't tell "no tabs" from
        // "first tab shown". isEmpty() or a null activeTab() does.
        QCOMPARE(session.activeIndex(), 0);
        QVERIFY(!session.activeTab());

        int found = 0;
        BrowserTab* a = session.createTab(QStringLiteral("https://a.example/"), {});
        // Folds both numbers into one so that swapped arguments show: active 1 with 3 matches
        // gives 1 * 10 + 3 = 13, the other way round it would be 31.
        BrowserTab* b = session.createTab(QStringLiteral("https://b.example/"),
                                          [&found](int active, int matches, bool) { found = active * 10 + matches; });
        QCOMPARE(urlsOf(session), QStringList({"https://a.example/", "https://b.example/"}));
        QCOMPARE(session.activeIndex(), 1);
        QCOMPARE(session.activeTab(), b);
        QCOMPARE(a->id, 1);
        QCOMPARE(b->id, 2);
        QVERIFY(!b->title && !b->errorDescription && !b->themeColor && !b->view);
        QVERIFY(!b->isLoading && !b->hasError);
        QCOMPARE(b->progress, 0);
        QCOMPARE(b->generation, 0);
        b->onFindResult(1, 3, true);
        QCOMPARE(found, 13);
        QCOMPARE(changed.count(), 2);
    }

    // Each row starts with tabs A, B, C at 0, 1, 2. Closing a tab in front of the shown one moves
    // the index down by one; closing the shown tab shows its right neighbour, or the left one if
    // it was last.
    void closeTabKeepsTheRightTabShown_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("activeAfter");
        const QStringList abc{"A", "B", "C"};
        // C slides from place 2 to place 1, so the index has to drop too; left at 2 it would point
        // past the end.
        QTest::newRow("shown C, close A: C stays shown") << 2 << 0 << QStringList{"B", "C"} << 1;
        // The index stays 1, but that place now holds C.
        QTest::newRow("shown B, close B: C shown") << 1 << 1 << QStringList{"A", "C"} << 1;
        // Place 2 is gone after the close, so the index falls back to the new last place, 1.
        QTest::newRow("shown C, close C: B shown") << 2 << 2 << QStringList{"A", "B"} << 1;
        QTest::newRow("shown A, close C: only the list") << 0 << 2 << QStringList{"A", "B"} << 0;
        // An index outside 0 to 2 must change neither the list nor the shown tab, and no view may
        // end.
        QTest::newRow("index -1 ignored") << 1 << -1 << abc << 1;
        QTest::newRow("index = count ignored") << 1 << 3 << abc << 1;
    }
    void closeTabKeepsTheRightTabShown()
    {
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(QStringList, left);
        QFETCH(int, activeAfter);
        BrowserSession& session = BrowserSession::instance();
        int ended = 0;
        for (const char* name : {"A", "B", "C"}) {
            BrowserTab* tab = session.createTab(QString::fromLatin1(name), {});
            tab->view = std::make_unique<EndingWebView>(&ended);
        }
        // Creating a tab also shows it, so after the loop C is shown; the row's own starting point
        // has to be set by hand.
        session.setActiveIndex(active);
        QCOMPARE(session.activeIndex(), active);

        // The task is kept instead of awaited at once. A QCoro task runs on its own up to its
        // first suspension, so the checks below see the state before the event loop turns again.
        QCoro::Task<void> closing = session.closeTab(closed);
        // The list and the shown tab are right before the close has finished.
        QCOMPARE(urlsOf(session), left);
        QCOMPARE(session.activeIndex(), activeAfter);
        // A task can't be copied, so it is moved in; waitFor then spins an event loop until the
        // close is done.
        QCoro::waitFor(std::move(closing));
        // The closed tab's view ended with it; the others live on.
        QCOMPARE(ended, 3 - left.size());
    }

    void closingTheOnlyTabLeavesAnEmptySession()
    {
        BrowserSession& session = BrowserSession::instance();
        session.createTab(QStringLiteral("https://a.example/"), {});
        QCoro::waitFor(session.closeTab(0));
        QVERIFY(session.isEmpty());
        // Back to the same answers a fresh session gives: index 0 and no active tab.
        QCOMPARE(session.activeIndex(), 0);
        QVERIFY(!session.activeTab());
    }

    void indexOfUrlMatchesExactText()
    {
        BrowserSession& session = BrowserSession::instance();
        session.createTab(QStringLiteral("https://a.example/"), {});
        session.createTab(QStringLiteral("https://b.example/"), {});
        session.createTab(QStringLiteral("https://b.example/"), {});
        // The address is open twice, at 1 and 2; the first match wins.
        QCOMPARE(session.indexOfUrl(QStringLiteral("https://b.example/")), std::optional<int>(1));
        // No URL normalising takes place: a missing final slash or an upper-case scheme counts as
        // a different address.
        QCOMPARE(session.indexOfUrl(QStringLiteral("https://b.example")), std::nullopt);
        QCOMPARE(session.indexOfUrl(QStringLiteral("HTTPS://a.example/")), std::nullopt);
    }

    void clearAllEndsEveryViewAndTheCounterGoesOn()
    {
        BrowserSession& session = BrowserSession::instance();
        int ended = 0;
        for (int i = 0; i < 3; ++i)
            session.createTab(QStringLiteral("https://example.org/%1").arg(i), {})->view =
                std::make_unique<EndingWebView>(&ended);
        session.setActiveIndex(1);
        // As with closing one tab, the list is empty and the index is 0 before the task is
        // awaited; the views are counted after it.
        QCoro::Task<void> clearing = session.clearAll();
        QVERIFY(session.isEmpty());
        QCOMPARE(session.activeIndex(), 0);
        QCoro::waitFor(std::move(clearing));
        QCOMPARE(ended, 3);
        // The cleared tabs had ids 1 to 3. The next one gets 4, so an id kept from before the
        // clear can't match a new tab.
        QCOMPARE(session.createTab(QStringLiteral("https://example.org/"), {})->id, 4);
    }

    void recycleTabResetsTheLoadState()
    {
        BrowserSession& session = BrowserSession::instance();
        int ended = 0;
        BrowserTab* withView = session.createTab(QStringLiteral("https://a.example/"), {});
        BrowserTab* withoutView = session.createTab(QStringLiteral("https://b.example/"), {});
        // Both tabs get the same used state, so the checks afterwards prove that the reset does
        // not depend on a view being there.
        for (BrowserTab* tab : {withView, withoutView}) {
            tab->title = QStringLiteral("Page");
            tab->isLoading = true;
            tab->hasError = true;
            tab->progress = 40;
            tab->errorDescription = QStringLiteral("gone");
            tab->themeColor = QColor(Qt::red);
        }
        withView->view = std::make_unique<EndingWebView>(&ended);
        // Matches the tab's own generation, which is 0 for a new tab.
        withView->viewGeneration = 0;

        QCoro::waitFor(session.recycleTab(withView));
        QCoro::waitFor(session.recycleTab(withoutView));
        // Just one of the two tabs had a view to end.
        QCOMPARE(ended, 1);
        QVERIFY(!withView->view);
        for (BrowserTab* tab : {withView, withoutView}) {
            // The generation goes up even for the tab that had no view.
            QCOMPARE(tab->generation, 1);
            QVERIFY(!tab->isLoading && !tab->hasError && !tab->errorDescription && !tab->themeColor);
            QCOMPARE(tab->progress, 0);
            // It keeps what the fresh view needs to load the same page.
            QCOMPARE(tab->title, std::optional<QString>(QStringLiteral("Page")));
        }
        QCOMPARE(withView->id, 1);
        QCOMPARE(withView->url, QStringLiteral("https://a.example/"));
    }

    void recycleOfAClosedTabDoesNothing()
    {
        BrowserSession& session = BrowserSession::instance();
        BrowserTab* kept = session.createTab(QStringLiteral("https://a.example/"), {});
        BrowserTab* closed = session.createTab(QStringLiteral("https://b.example/"), {});
        QCoro::waitFor(session.closeTab(1));
        // A caller that waited on a dialog may still hold the closed tab's address.
        QCoro::waitFor(session.recycleTab(closed));
        // The closed tab is no longer in the list, so the call must find nothing to recycle: the
        // remaining tab keeps generation 0 and the list keeps its one entry.
        QCOMPARE(kept->generation, 0);
        QCOMPARE(session.tabs().size(), 1);
    }

    // "inside" means the view loads the address itself, "instead" is another address to load in
    // its place, and "external" is one meant for the system. No row expects more than one of them;
    // where none is set, the navigation is dropped.
    void navigationRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QString>("instead");
        QTest::addColumn<QString>("external");
        QTest::newRow("https") << "https://example.org/a" << true << false << true << ""
                               << "";
        // The scheme is matched whatever its case; QUrl turns it into lower case when parsing.
        QTest::newRow("HTTP upper case") << "HTTP://example.org/" << true << true << true << ""
                                         << "";
        QTest::newRow("mailto clicked") << "mailto:someone@example.org" << true << true << false << ""
                                        << "mailto:someone@example.org";
        QTest::newRow("tel clicked") << "tel:+123" << true << true << false << ""
                                     << "tel:+123";
        // This row and the next each lack one condition for leaving the browser: here the user did
        // not click, there the click was in a frame. Both are dropped, while the mailto and tel
        // rows above meet both conditions.
        QTest::newRow("custom scheme by script") << "orvane-test:go" << true << false << false << ""
                                                 << "";
        QTest::newRow("custom scheme in a frame") << "orvane-test:go" << false << true << false << ""
                                                  << "";
        QTest::newRow("intent with web fallback")
            << "intent://scan/#Intent;scheme=zxing;S.browser_fallback_url=https%3A%2F%2Fexample.org%2Fapp;end" << true
            << false << false << "https://example.org/app"
            << "";
        // This fallback decodes to a javascript address, which is not loaded. What remains is a
        // clicked outside address, so the whole intent goes to the system unchanged.
        QTest::newRow("intent with javascript fallback")
            << "intent://x/#Intent;S.browser_fallback_url=javascript%3Aalert(1);end" << true << true << false << ""
            << "intent://x/#Intent;S.browser_fallback_url=javascript%3Aalert(1);end";
        QTest::newRow("intent without fallback, by script") << "intent://x/#Intent;end" << true << false << false << ""
                                                            << "";
        // A click does not help here: data and javascript are neither loaded in the main frame nor
        // passed to the system. The same data address is accepted in a frame further down.
        QTest::newRow("data in the main frame") << "data:text/html,hi" << true << true << false << ""
                                                << "";
        QTest::newRow("javascript clicked") << "javascript:alert(1)" << true << true << false << ""
                                            << "";
        QTest::newRow("data in a frame") << "data:text/html,hi" << false << false << true << ""
                                         << "";
        QTest::newRow("blank frame") << "about:blank" << false << false << true << ""
                                     << "";
        QTest::newRow("srcdoc frame") << "about:srcdoc" << false << false << true << ""
                                      << "";
        // Frames may load data and about pages, but not local files, even after a click.
        QTest::newRow("file in a frame") << "file:///etc/passwd" << false << true << false << ""
                                         << "";
        QTest::newRow("blank main frame") << "about:blank" << true << false << false << ""
                                          << "";
        QTest::newRow("no address") << "" << true << true << false << ""
                                    << "";
    }
    void navigationRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, byUser);
        QFETCH(bool, inside);
        QFETCH(QString, instead);
        QFETCH(QString, external);
        const BrowserTabWebView::NavigationDecision decision =
            BrowserTabWebView::decideNavigation(QUrl(url), mainFrame, byUser);
        QCOMPARE(decision.loadInside, inside);
        // An unset address becomes an empty string here, which is why "" in the table stands for
        // "none".
        QCOMPARE(decision.loadInstead.value_or(QUrl()).toString(), instead);
        // Whatever leaves for the system is confirmed by the screen first.
        QCOMPARE(decision.openExternal.value_or(QUrl()).toString(), external);
    }

    // Where isColour is false, the last column is only filler; the test does not compare it.
    void themeColourParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isColour");
        QTest::addColumn<uint>("argb");
        // Six digits carry no alpha, so the colour becomes opaque: 336699 gives ff336699.
        QTest::newRow("six digits") << "#336699" << true << 0xff336699u;
        QTest::newRow("six digits, no hash") << "336699" << true << 0xff336699u;
        QTest::newRow("white") << "#FFFFFF" << true << 0xffffffffu;
        // Here 80 is the alpha, followed by red 33, green 66 and blue 99.
        QTest::newRow("eight digits read alpha first") << "#80336699" << true << 0x80336699u;
        QTest::newRow("three digits") << "#369" << false << 0u;
        QTest::newRow("colour name") << "red" << false << 0u;
        QTest::newRow("functional notation") << "rgb(1, 2, 3)" << false << 0u;
        QTest::newRow("not hexadecimal") << "#33669G" << false << 0u;
        // This text and the signed one below are eight characters long, like a full alpha colour,
        // and number parsers in the manner of strtoul accept them. Checking length and conversion
        // alone would let them through.
        QTest::newRow("hexadecimal prefix") << "0x336699" << false << 0u;
        QTest::newRow("sign") << "+0336699" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
    }
    void themeColourParsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, isColour);
        QFETCH(uint, argb);
        const std::optional<QColor> colour = BrowserTabWebView::parseHexColor(text);
        QCOMPARE(colour.has_value(), isColour);
        // Compares rgba() so that the alpha counts too; the guard keeps rejected texts from
        // reading an empty optional.
        if (colour) QCOMPARE(colour->rgba(), static_cast<QRgb>(argb));
    }

    // One tab is carried through the steps, so each call starts from the state the one before it
    // left. Moving a step changes what the later ones check.
    void stateUpdate()
    {
        BrowserTab tab;
        tab.url = QStringLiteral("https://a.example/");
        tab.title = QStringLiteral("A");
        tab.errorDescription = QStringLiteral("old failure");

        // Progress alone needs no redraw.
        BrowserTabStateChange change = BrowserTabWebView::applyTabState(tab, tab.title, tab.url, false, 40, false);
        // Title, address, loading and error flags equal what the tab already holds; the new 40 is
        // stored all the same.
        QVERIFY(!change.redraw);
        QCOMPARE(tab.progress, 40);

        // A load start at a new address: the visit is recorded with the title known then.
        change = BrowserTabWebView::applyTabState(tab, tab.title, QStringLiteral("https://b.example/"), true, 0, false);
        QVERIFY(change.redraw && change.urlChanged);
        QCOMPARE(change.visitTitle, QStringLiteral("A"));
        QCOMPARE(tab.url, QStringLiteral("https://b.example/"));
        QVERIFY(tab.isLoading);
        // The step from not loading to loading is what clears the old failure text.
        QVERIFY(!tab.errorDescription);

        // An empty address (another scheme's) leaves the tab's alone.
        change = BrowserTabWebView::applyTabState(tab, QStringLiteral("B"), QString(), true, 30, false);
        // Loading was already on, so the new title is the change that asks for a redraw here.
        QVERIFY(change.redraw && !change.urlChanged);
        QCOMPARE(tab.title, std::optional<QString>(QStringLiteral("B")));
        QCOMPARE(tab.url, QStringLiteral("https://b.example/"));

        // A new tab without a title records its address as the title.
        BrowserTab fresh;
        fresh.url = QStringLiteral("about:blank");
        change =
            BrowserTabWebView::applyTabState(fresh, std::nullopt, QStringLiteral("https://c.example/"), true, 0, false);
        // The new address is used, not the about:blank the tab held before the call.
        QCOMPARE(change.visitTitle, QStringLiteral("https://c.example/"));

        // A failure keeps its description until the next load starts.
        tab.errorDescription = QStringLiteral("refused");
        change = BrowserTabWebView::applyTabState(tab, tab.title, tab.url, false, 30, true);
        QVERIFY(change.redraw && tab.hasError && tab.errorDescription);
        BrowserTabWebView::applyTabState(tab, tab.title, tab.url, false, 100, false);
        // The flag and the text are separate: a good load clears hasError while the old
        // description is still there, so the text alone does not mean that the tab is in error.
        QVERIFY(!tab.hasError && tab.errorDescription);
        BrowserTabWebView::applyTabState(tab, tab.title, tab.url, true, 0, false);
        QVERIFY(!tab.errorDescription);
    }

    void userAgentAndMixedContentSettings()
    {
        SettingsService& settings = SettingsService::instance();
        // Blanks around the stored value are dropped when the user agent is resolved.
        QVERIFY(settings.setValue(QStringLiteral("browserUserAgent"), QStringLiteral("  Custom/1.0  ")));
        QCOMPARE(BrowserTabWebView::resolveUserAgent(), QStringLiteral("Custom/1.0"));

        // Holds only while nothing has written this setting: the settings are not reset between
        // tests, so an earlier test that allowed mixed content would break it.
        QVERIFY(!BrowserTabWebView::isMixedContentAllowed());
        QVERIFY(settings.setValue(QStringLiteral("browserMixedContent"), QStringLiteral("Allow")));
        // The store takes "Allow", but just the exact lower-case "allow" switches mixed content
        // on; other text leaves it blocked.
        QVERIFY(!BrowserTabWebView::isMixedContentAllowed());
        QVERIFY(settings.setValue(QStringLiteral("browserMixedContent"), QStringLiteral("allow")));
        QVERIFY(BrowserTabWebView::isMixedContentAllowed());
    }

    void settingsSyncReloadsOnlyAfterAChange()
    {
        BrowserSession& session = BrowserSession::instance();
        SettingsService& settings = SettingsService::instance();
        // Both values are written afresh because the test before this one leaves its own user
        // agent and "allow" behind.
        QVERIFY(settings.setValue(QStringLiteral("browserUserAgent"), QStringLiteral("First/1")));
        QVERIFY(settings.setValue(QStringLiteral("browserMixedContent"), QStringLiteral("block")));
        int ended = 0;
        // The tab takes ownership below; this plain pointer only looks into the view and is valid
        // as long as the tab keeps it.
        auto* shown = new EndingWebView(&ended);
        session.createTab(QStringLiteral("https://a.example/"), {})->view.reset(shown);
        // A tab whose view was not made yet gets its settings when it is made.
        session.createTab(QStringLiteral("https://b.example/"), {});

        // The first sync of the process always pushes.
        QVERIFY(BrowserTabWebView::syncSettings(session));
        QCOMPARE(shown->reloads, 1);
        QCOMPARE(shown->settings->userAgent, QStringLiteral("First/1"));
        QVERIFY(!shown->settings->allowMixedContent);
        QCOMPARE(BrowserTabWebView::appliedSettings()->userAgent, QStringLiteral("First/1"));

        // Nothing changed since the last sync, so it reports false and the page is not loaded
        // again.
        QVERIFY(!BrowserTabWebView::syncSettings(session));
        QCOMPARE(shown->reloads, 1);

        QVERIFY(settings.setValue(QStringLiteral("browserUserAgent"), QStringLiteral("Second/2")));
        QVERIFY(BrowserTabWebView::syncSettings(session));
        QCOMPARE(shown->reloads, 2);
        QCOMPARE(shown->settings->userAgent, QStringLiteral("Second/2"));

        // The user agent stays the same here, so this shows that the mixed content setting alone
        // is enough for a push and a reload.
        QVERIFY(settings.setValue(QStringLiteral("browserMixedContent"), QStringLiteral("allow")));
        QVERIFY(BrowserTabWebView::syncSettings(session));
        QCOMPARE(shown->reloads, 3);
        QVERIFY(shown->settings->allowMixedContent);
    }

private:
    // Removes the folder and the preferences file in it when the test object is destroyed, so it
    // has to be a member and not a local of initTestCase.
    QTemporaryDir m_dir;
};

ORVANE_TEST_MAIN(TestBrowserSession)
#include "tst_features_browser_session.moc"
