// The browser's history and bookmarks lists on real widgets over a real
// preferences file: day headings, the search with its pause, deleting rows,
// clearing the history through its dialog, the letter avatars, and a tapped
// row handing its address back through the router.
#include "base/app_localizations.h"
#include "features/browser/browser_list_screen.h"
#include "features/browser/browser_screens.h"
#include "features/messages/browser_storage.h"
#include "models/settings_service.h"
#include "support/link_dialogs.h"
#include "support/login_test_fixture.h"
#include "support/shell_lock_fixture.h"
#include "support/test_registry.h"
#include "ui/empty_state.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSet>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Lets the enum travel in the QVariants behind addColumn() and QFETCH. It has to stand outside the
// anonymous namespace and before the first use.
Q_DECLARE_METATYPE(BrowserListMode)

namespace {

// The tests write the lists as JSON text under these preference keys, past BrowserStorage, so they
// can also store lists that are damaged or hold duplicates.
const QString kHistoryKey = QStringLiteral("browserHistory");
const QString kBookmarksKey = QStringLiteral("browserBookmarks");

QString entryJson(const QString& url, const QString& title, std::optional<QDateTime> at, const char* timeKey)
{
    QString json = QString::fromUtf8("{\"url\":\"%1\",\"title\":\"%2\"").arg(url, title);
    if (at) json += QString::fromUtf8(",\"%1\":%2").arg(QLatin1String(timeKey)).arg(at->toMSecsSinceEpoch());
    return json + u'}';
}

// Counts back in calendar days and sets a local time of day, so a change of the clocks cannot push
// the result onto another day.
QDateTime daysAgoAt(int days, QTime time)
{
    return QDateTime(QDate::currentDate().addDays(-days), time);
}

// The rows as shown: "# heading" or the row's title line.
QStringList shownRows(const BrowserListScreen* screen)
{
    // Reads the model behind the list, so the result holds rows that are scrolled out of sight as
    // well.
    QStringList rows;
    const QStandardItemModel* model = screen->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        const bool heading =
            index.data(BrowserListScreen::KindRole).toInt() == static_cast<int>(BrowserListScreen::RowKind::heading);
        rows.append((heading ? QStringLiteral("# ") : QString()) + index.data(BrowserListScreen::TitleRole).toString());
    }
    return rows;
}

// Checks the kind as well as the address, so a heading is never returned. If an address is there
// twice the first row wins; without a match the index is invalid.
QModelIndex rowOf(const BrowserListScreen* screen, const QString& url)
{
    const QStandardItemModel* model = screen->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        if (index.data(BrowserListScreen::KindRole).toInt() == static_cast<int>(BrowserListScreen::RowKind::entry) &&
            index.data(BrowserListScreen::UrlRole).toString() == url)
            return index;
    }
    return {};
}

QString emptyText(const BrowserListScreen* screen)
{
    // An empty state that is missing or hidden gives an empty string. Visibility depends on the
    // window, so this works only once the window has been shown.
    return screen->emptyState() && screen->emptyState()->isVisible() ? screen->emptyState()->titleLabel()->text()
                                                                     : QString();
}

// The button is a part of the row and not a widget of its own. Its place is worked out from the
// row's rectangle, and the click goes to the viewport, whose coordinates visualRect() uses.
void clickDelete(BrowserListScreen* screen, const QString& url)
{
    const QModelIndex index = rowOf(screen, url);
    // A failure here leaves just this helper; the calling test is marked as failed but runs on.
    QVERIFY2(index.isValid(), qPrintable(url));
    const QRect rect = BrowserListScreen::deleteButtonRect(screen->listView()->visualRect(index));
    QTest::mouseClick(screen->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

} // namespace

// Most tests follow one path: store a list, open the screen in a window of its own, then act with
// the mouse or keyboard and compare the rows, the preferences and the snackbar.
class TestBrowserList : public QObject
{
    Q_OBJECT

private:
    // Made anew for each test by init().
    std::unique_ptr<ShellPreferences> m_preferences;
    // Owns the screen that open() builds, so the pointer returned by open() is good until
    // cleanup() or the next open().
    std::unique_ptr<QWidget> m_window;

    // Callers store their list before calling this. It returns null if the window does not appear
    // in time, which is why they check the result first.
    BrowserListScreen* open(BrowserListMode mode)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(600, 700);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* screen = new BrowserListScreen(mode, m_window.get());
        layout->addWidget(screen);
        m_window->show();
        // Mouse clicks, focus and isVisible() count on a window that is really on screen.
        if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
        return screen;
    }

    static void storeList(const QString& key, const QStringList& entries)
    {
        // Replaces the whole list under the key. The entries must already be JSON objects, since
        // they are only joined with commas.
        QVERIFY(SettingsService::instance().setValue(key, u'[' + entries.join(u',') + u']'));
    }

    // Three days of history: two rows today, one just before last midnight, one two days ago.
    static void storeThreeDays()
    {
        // One second past midnight today and 23:59:30 yesterday lie just 31 seconds apart, yet
        // belong under different headings. A grouping by hours passed instead of by calendar day
        // would fail here.
        storeList(kHistoryKey, {entryJson(QStringLiteral("https://news.example/today"), QStringLiteral("Morning News"),
                                          QDateTime::currentDateTime(), "visitedAt"),
                                entryJson(QStringLiteral("https://docs.example/Guide"), QStringLiteral("Qt guide"),
                                          daysAgoAt(0, QTime(0, 0, 1)), "visitedAt"),
                                entryJson(QStringLiteral("https://late.example/"), QStringLiteral("Late"),
                                          daysAgoAt(1, QTime(23, 59, 30)), "visitedAt"),
                                entryJson(QStringLiteral("https://old.example/"), QStringLiteral("Older"),
                                          daysAgoAt(2, QTime(12, 0)), "visitedAt")});
    }

private Q_SLOTS:
    // Fixes the language, since the tests compare whole English texts and the machine may be set
    // to another one.
    void initTestCase() { AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En)); }

    void init()
    {
        m_preferences = std::make_unique<ShellPreferences>();
        // The snackbar service is shared by the whole program, so a message left by an earlier
        // test would be taken for one of this test.
        OrvaneSnackbarService::instance().resetForTests();
    }

    void cleanup()
    {
        // The window goes first, so the screen is gone before the preferences it works with.
        m_window.reset();
        OrvaneSnackbarService::instance().resetForTests();
        m_preferences.reset();
    }

    void historyUnderDayHeadings()
    {
        storeThreeDays();
        BrowserListScreen* screen = open(BrowserListMode::history);
        QVERIFY(screen);
        // The third heading is a date and changes with the day of the run, so the expected text is
        // worked out here. The numbers get no leading zeros.
        const QDate twoDaysAgo = QDate::currentDate().addDays(-2);
        QCOMPARE(shownRows(screen),
                 (QStringList{
                      QStringLiteral("# Today"), QStringLiteral("Morning News"), QStringLiteral("Qt guide"),
                      QStringLiteral("# Yesterday"), QStringLiteral("Late"),
                      QStringLiteral("# %1/%2/%3").arg(twoDaysAgo.year()).arg(twoDaysAgo.month()).arg(twoDaysAgo.day())}
                  << QStringLiteral("Older")));
        QVERIFY(screen->listView()->isVisible());
        QVERIFY(screen->clearButton()->isEnabled());
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("browserListTitle"))->text(), QStringLiteral("History"));
    }

    void untimedAndUntitledEntries()
    {
        // The first entry has neither title nor time, the second an empty title and an address
        // that cannot be parsed. Both still have to appear.
        storeList(kHistoryKey,
                  {"{\"url\":\"https://www.example.org/page\"}", "{\"url\":\"::not a url::\",\"title\":\"\"}"});
        BrowserListScreen* screen = open(BrowserListMode::history);
        QVERIFY(screen);
        // No time counts as the epoch, in local time; no title shows the address.
        const QDate epoch = QDateTime::fromMSecsSinceEpoch(0).date();
        // West of Greenwich the epoch falls on the last day of 1969, so the date is calculated and
        // not written out. Both entries stand under the one heading.
        QCOMPARE(shownRows(screen),
                 (QStringList{QStringLiteral("# %1/%2/%3").arg(epoch.year()).arg(epoch.month()).arg(epoch.day()),
                              QStringLiteral("https://www.example.org/page"), QStringLiteral("::not a url::")}));
        const QModelIndex first = rowOf(screen, QStringLiteral("https://www.example.org/page"));
        QCOMPARE(first.data(BrowserListScreen::LetterRole).toString(), QStringLiteral("W"));
        // No title and no host to take a letter from leave the question mark.
        QCOMPARE(rowOf(screen, QStringLiteral("::not a url::")).data(BrowserListScreen::LetterRole).toString(),
                 QStringLiteral("?"));
    }

    void sectionTitles_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("title");
        // A fixed "today" passed in by the test keeps these rows independent of the clock.
        const QDate today(2024, 3, 7);
        QTest::newRow("same day") << today << today << "Today";
        QTest::newRow("day before") << QDate(2024, 3, 6) << today << "Yesterday";
        QTest::newRow("two days ago, no leading zeros") << QDate(2024, 3, 5) << today << "2024/3/5";
        // The day before is found by the calendar, so a change of month and year makes no
        // difference.
        QTest::newRow("across a year") << QDate(2023, 12, 31) << QDate(2024, 1, 1) << "Yesterday";
        // A day ahead, as after a clock was set back, is written as a date and not counted as
        // today.
        QTest::newRow("in the future") << QDate(2024, 3, 8) << today << "2024/3/8";
        QTest::newRow("two-digit month and day") << QDate(2023, 11, 25) << today << "2023/11/25";
    }

    void sectionTitles()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, today);
        QFETCH(QString, title);
        // The catalogue is passed in as well, so the language set in initTestCase() plays no part
        // here.
        QCOMPARE(BrowserListScreen::sectionTitle(day, today, AppLocalizations::forKind(AppLocalizations::Kind::En)),
                 title);
        // The other catalogues have their own words for the two near days.
        if (title == u"Today")
            QCOMPARE(BrowserListScreen::sectionTitle(day, today, AppLocalizations::forKind(AppLocalizations::Kind::Zh)),
                     QStringLiteral("今天"));
    }

    void avatars_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("letter");
        // A title wins over the host, which would have given Z, and its first letter is put in
        // upper case.
        QTest::newRow("title first") << "hello"
                                     << "https://zed.example/"
                                     << "H";
        QTest::newRow("host without title") << ""
                                            << "https://www.example.com/x"
                                            << "W";
        QTest::newRow("neither") << ""
                                 << "not a url"
                                 << "?";
        QTest::newRow("non-Latin title") << QStringLiteral("日本") << "https://a.example/" << QStringLiteral("日");
        // This emoji takes two UTF-16 units. Taking just the first unit would leave half a
        // character.
        QTest::newRow("emoji title kept whole")
            << QStringLiteral("\U0001F600 smile") << "" << QStringLiteral("\U0001F600");
    }

    void avatars()
    {
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, letter);
        QCOMPARE(BrowserListScreen::avatarLetter(title, url), letter);
    }

    void avatarColourFollowsTheHost()
    {
        // The scheme, the path, the query and the fragment must have no influence: the next
        // comparison changes all of them and keeps the host.
        const QColor colour = BrowserListScreen::avatarColor(QStringLiteral("https://example.com/a"));
        // The host alone decides, the same in every run.
        QCOMPARE(BrowserListScreen::avatarColor(QStringLiteral("http://example.com/b?c#d")), colour);
        // An address without a host falls back to the same colour as an empty one.
        QCOMPARE(BrowserListScreen::avatarColor(QStringLiteral("not a url")),
                 BrowserListScreen::avatarColor(QString()));
        // The colours are the same in every run, so the result of this count is too: the 200
        // made-up hosts together reach each of the 18 colours, and no colour beyond them.
        QSet<QRgb> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(BrowserListScreen::avatarColor(QStringLiteral("https://h%1.example/").arg(i)).rgba());
        QCOMPARE(seen.size(), 18);
        QVERIFY(seen.contains(0xFFE53935)); // red 600
        QVERIFY(seen.contains(0xFF546E7A)); // blue grey 600
    }

    void searchWaitsThenFilters()
    {
        storeThreeDays();
        BrowserListScreen* screen = open(BrowserListMode::history);
        QVERIFY(screen);
        QVERIFY(!screen->searchField()->isVisible());
        // The same button opens the search and, further down, closes it.
        QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
        QVERIFY(screen->isSearchOpen());
        // The field takes the focus by itself, so the user can type without another click.
        QTRY_VERIFY(screen->searchField()->lineEdit()->hasFocus());
        QCOMPARE(screen->searchField()->lineEdit()->placeholderText(), QStringLiteral("Search history"));

        // Upper case in the field matches lower case in an address, after the pause.
        QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral(" GUIDE "));
        // Directly after typing the pause is still running, so the query is empty and all four
        // entries are shown.
        QCOMPARE(screen->query(), QString());
        QCOMPARE(screen->visibleEntries().size(), 4);
        // The query is kept trimmed and in lower case: " GUIDE " becomes "guide".
        QTRY_COMPARE(screen->query(), QStringLiteral("guide"));
        // Headings of days without a match disappear along with their rows.
        QCOMPARE(shownRows(screen), (QStringList{QStringLiteral("# Today"), QStringLiteral("Qt guide")}));

        // A title matches as well.
        screen->searchField()->lineEdit()->clear();
        QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("late"));
        QTRY_COMPARE(screen->query(), QStringLiteral("late"));
        QCOMPARE(shownRows(screen), (QStringList{QStringLiteral("# Yesterday"), QStringLiteral("Late")}));

        // Closing the field empties it and shows everything again.
        QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
        QVERIFY(!screen->isSearchOpen());
        QVERIFY(!screen->searchField()->isVisible());
        QCOMPARE(screen->searchField()->lineEdit()->text(), QString());
        // Closing takes effect without the pause, so these checks need no waiting.
        QCOMPARE(screen->query(), QString());
        QCOMPARE(screen->visibleEntries().size(), 4);
    }

    void queryWithoutMatches()
    {
        storeThreeDays();
        BrowserListScreen* screen = open(BrowserListMode::history);
        QVERIFY(screen);
        QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
        QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("nothing like it"));
        // Waits, because the text appears only once the pause is over and the filter has run.
        QTRY_COMPARE(emptyText(screen), QStringLiteral("No results found"));
        // The button follows the rows shown, not the list stored: entries() still holds all four
        // while nothing is visible.
        QVERIFY(!screen->clearButton()->isEnabled());
        QCOMPARE(screen->entries().size(), 4);
    }

    void emptyLists_data()
    {
        QTest::addColumn<BrowserListMode>("mode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("no history") << BrowserListMode::history << ""
                                    << "No history yet";
        // Text that is not JSON counts as an empty list and is not reported as an error.
        QTest::newRow("unreadable history") << BrowserListMode::history << "{broken"
                                            << "No history yet";
        QTest::newRow("no bookmarks") << BrowserListMode::bookmarks << ""
                                      << "No bookmarks yet";
    }

    void emptyLists()
    {
        QFETCH(BrowserListMode, mode);
        QFETCH(QString, stored);
        QFETCH(QString, text);
        // For the rows without stored text the key stays unset, which is a different case from an
        // empty list.
        if (!stored.isEmpty())
            QVERIFY(SettingsService::instance().setValue(mode == BrowserListMode::history ? kHistoryKey : kBookmarksKey,
                                                         stored));
        BrowserListScreen* screen = open(mode);
        QVERIFY(screen);
        QCOMPARE(emptyText(screen), text);
        QCOMPARE(screen->model()->rowCount(), 0);
        // The screen may have no such button, so it is checked only where there is one.
        if (screen->clearButton()) QVERIFY(!screen->clearButton()->isEnabled());
    }

    void deleteRow_data()
    {
        QTest::addColumn<BrowserListMode>("mode");
        QTest::addColumn<QString>("snackbar");
        QTest::newRow("bookmark") << BrowserListMode::bookmarks << "Bookmark removed";
        // The empty text stands for no message at all: a history row goes silently, while a
        // removed bookmark is announced.
        QTest::newRow("history") << BrowserListMode::history << "";
    }

    void deleteRow()
    {
        QFETCH(BrowserListMode, mode);
        QFETCH(QString, snackbar);
        const bool bookmarks = mode == BrowserListMode::bookmarks;
        // The two lists name their time differently.
        const char* timeKey = bookmarks ? "addedAt" : "visitedAt";
        const QString twice = QStringLiteral("https://twice.example/");
        // A list from an older version may hold one address twice.
        storeList(bookmarks ? kBookmarksKey : kHistoryKey,
                  {entryJson(twice, QStringLiteral("Twice 1"), QDateTime::currentDateTime(), timeKey),
                   entryJson(QStringLiteral("https://stays.example/"), QStringLiteral("Stays"),
                             QDateTime::currentDateTime(), timeKey),
                   entryJson(twice, QStringLiteral("Twice 2"), QDateTime::currentDateTime(), timeKey)});
        BrowserListScreen* screen = open(mode);
        QVERIFY(screen);
        QCOMPARE(screen->entries().size(), 3);

        clickDelete(screen, twice);
        // From three entries to one: deletion goes by address, so both copies disappear with a
        // single click.
        QCOMPARE(screen->entries().size(), 1);
        QVERIFY(!rowOf(screen, twice).isValid());
        QVERIFY(rowOf(screen, QStringLiteral("https://stays.example/")).isValid());
        // Read back through the storage, which proves that the row is gone from the preferences
        // and not just from the screen.
        const QList<QVariantMap> stored =
            bookmarks ? BrowserStorage::instance().getBookmarks() : BrowserStorage::instance().getHistory();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), snackbar);
        // The page stays open.
        QVERIFY(screen->isVisible());
    }

    void rowStaysWhenTheListCannotBeWritten()
    {
        storeList(kBookmarksKey, {entryJson(QStringLiteral("https://kept.example/"), QStringLiteral("Kept"),
                                            QDateTime::currentDateTime(), "addedAt")});
        BrowserListScreen* screen = open(BrowserListMode::bookmarks);
        QVERIFY(screen);
        // The preferences move to a folder that is a plain file; the list read before stays on screen.
        QTemporaryDir dir;
        // No folder can be made below a plain file, so each attempt to write there fails, whatever
        // rights the test runs with.
        const QString blocker = dir.filePath(QStringLiteral("blocked"));
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Done only after the screen is open, so that it has already read its one entry from the
        // old place.
        SettingsService::instance().resetForTests(blocker + QStringLiteral("/preferences.json"));
        SettingsService::instance().init();
        clickDelete(screen, QStringLiteral("https://kept.example/"));
        // The row may go only when the new list has been written. Otherwise the screen would hide
        // a bookmark that is still stored.
        QVERIFY(rowOf(screen, QStringLiteral("https://kept.example/")).isValid());
        // A message that the bookmark was removed would be untrue here.
        QCOMPARE(OrvaneSnackbarService::instance().message(), std::nullopt);
    }

    void clearHistory_data()
    {
        QTest::addColumn<QString>("answer"); // a button, or empty for dismissing the dialog
        QTest::addColumn<bool>("cleared");
        QTest::newRow("Clear") << "Clear" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("dismissed") << "" << false;
    }

    void clearHistory()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cleared);
        storeThreeDays();
        BrowserListScreen* screen = open(BrowserListMode::history);
        QVERIFY(screen);
        QTest::mouseClick(screen->clearButton(), Qt::LeftButton);
        OrvaneAlertDialog* dialog = nullptr;
        // The dialog does not have to be there right after the click, so the pointer is fetched
        // again until it is set.
        TRY_VERIFY_IN_ORDER(dialog = linktest::shownAlert());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Clear history"));
        if (answer.isEmpty()) {
            auto* layer = m_window->findChild<OrvaneDialogOverlay*>();
            QVERIFY(layer);
            // Closes the dialog without choosing a button. It has to count as a "no".
            layer->requestClose();
        } else {
            QAbstractButton* button = linktest::buttonOf(dialog, answer);
            QVERIFY(button);
            button->click();
        }
        // Waits for the layer as well as the dialog, so the answer is judged with nothing left on
        // top of the screen.
        TRY_VERIFY_IN_ORDER(!linktest::shownAlert() && !m_window->findChild<OrvaneDialogOverlay*>());
        if (cleared) {
            // The list is emptied after the dialog has answered, so this too needs a wait.
            TRY_VERIFY_IN_ORDER(screen->entries().isEmpty());
            QCOMPARE(emptyText(screen), QStringLiteral("No history yet"));
            // Clearing removes the key itself and does not leave an empty list behind.
            QVERIFY(!SettingsService::instance().contains(kHistoryKey));
            QVERIFY(!screen->clearButton()->isEnabled());
        } else {
            // Give the answer its turn to arrive; nothing may change.
            waitInOrder([] { return false; }, 100);
            // Checks the screen and the storage separately, since either could change without the
            // other.
            QCOMPARE(screen->entries().size(), 4);
            QCOMPARE(BrowserStorage::instance().getHistory().size(), 4);
        }
    }

    void tappedRowReturnsItsAddress_data()
    {
        QTest::addColumn<BrowserListMode>("mode");
        QTest::addColumn<bool>("tap");
        QTest::newRow("history, tapped") << BrowserListMode::history << true;
        QTest::newRow("bookmarks, tapped") << BrowserListMode::bookmarks << true;
        QTest::newRow("history, left with Escape") << BrowserListMode::history << false;
    }

    void tappedRowReturnsItsAddress()
    {
        QFETCH(BrowserListMode, mode);
        QFETCH(bool, tap);
        // init() has already made preferences for this test. They are given up before LoginFixture
        // sets up its own surroundings, and resetting the empty pointer again in cleanup() does no
        // harm.
        m_preferences.reset();
        LoginFixture fixture;
        QVERIFY(fixture.start());
        QVERIFY(!fixture.signIn());
        // Must come before the push, which needs the two browser addresses to be known to the
        // router.
        registerBrowserScreens();
        const QString url = QStringLiteral("https://tapped.example/path?q=1");
        // A second entry in the history makes sure that the address returned belongs to the tapped
        // row and is not simply the only one.
        QVERIFY(
            BrowserStorage::instance().recordVisit(QStringLiteral("https://other.example/"), QStringLiteral("Other")));
        QVERIFY(BrowserStorage::instance().recordVisit(url, QStringLiteral("Tapped")));
        QVERIFY(BrowserStorage::instance().addBookmark(url, QStringLiteral("Tapped")));

        // Starts on another page, so that the list has something to return to when it closes.
        AppRouter* router = fixture.openWindow(QStringLiteral("/about"));
        QTRY_COMPARE(router->currentPath(), QStringLiteral("/about"));
        const QString location = mode == BrowserListMode::history ? QStringLiteral("/browser/history")
                                                                  : QStringLiteral("/browser/bookmarks");
        // A start value that no page returns. It tells a push that never finished from one that
        // finished with nothing.
        QVariant result = QStringLiteral("not returned");
        // The coroutine takes what it needs as parameters, which live in its own frame, and
        // captures nothing. The result goes out through a pointer, so result has to outlive the
        // task.
        const auto push = [](AppRouter* r, QString where, QVariant* out) -> QCoro::Task<> {
            *out = co_await r->push(where);
        };
        // Runs up to the push and then stays suspended until the page has been left, so the test
        // can work on the open page in the meantime.
        QCoro::Task<> pushed = push(router, location, &result);
        BrowserListScreen* screen = nullptr;
        QTRY_VERIFY((screen = qobject_cast<BrowserListScreen*>(router->currentPage())) && screen->isVisible());
        // While the page still slides in, its rows move and a click could miss.
        QTRY_VERIFY(!router->rootNavigator()->isAnimating());
        QCOMPARE(screen->mode(), mode);
        QCOMPARE(screen->listView()->isVisible(), true);

        if (tap) {
            const QModelIndex index = rowOf(screen, url);
            QVERIFY(index.isValid());
            // The middle of the row, in contrast to clickDelete(), which aims at the button's own
            // rectangle.
            QTest::mouseClick(screen->listView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              screen->listView()->visualRect(index).center());
        } else {
            QTest::keyClick(screen, Qt::Key_Escape);
        }
        // Ends once the push has delivered its value, so result is final in the next line.
        QCoro::waitFor(std::move(pushed));
        // Leaving with Escape gives an invalid QVariant, which a caller can tell from an address.
        QCOMPARE(result, tap ? QVariant(url) : QVariant());
        QTRY_COMPARE(router->currentPath(), QStringLiteral("/about"));
    }
};

ORVANE_TEST_MAIN(TestBrowserList)
#include "tst_features_browser_list.moc"
