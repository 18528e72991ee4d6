// The licence browser: search, the count line, the cards and the detail sheet
// over a small table, and the table the build embeds.
#include "support/test_registry.h"

#include "api/domain_trust_service.h"
#include "features/about/licence_table.h"
#include "features/about/licenses_screen.h"
#include "support/link_dialogs.h"
#include "support/shell_lock_fixture.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/sheet_scaffold.h"
#include "ui/text_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Strings are taken by value and moved into the row. The two addresses default to null strings, so
// a row without links leaves them out. Fields not set here, such as isDirectDependency, keep what
// LicencePackage gives them.
LicencePackage fixturePackage(QString name, QString description, QString version, QStringList licenses,
                              QString homepage = {}, QString repository = {})
{
    LicencePackage p;
    p.name = std::move(name);
    p.description = std::move(description);
    p.version = std::move(version);
    p.licenses = std::move(licenses);
    p.homepage = std::move(homepage);
    p.repository = std::move(repository);
    return p;
}

// Table order is deliberately not alphabetical: the list keeps it.
LicenceTable fixtureTable()
{
    // The second list holds the licence texts by row position: the third and fourth entries are
    // empty, so zlib and libcore have no text, and the fifth belongs to repo-only. The tests below
    // also address rows by number (0, 2 and 4), so a new row belongs at the end.
    return LicenceTable::fromRows(
        {
            fixturePackage(QStringLiteral("qt6-base"), QStringLiteral("Qt 6 core module"), QStringLiteral("6.4.2"),
                           {QStringLiteral("LGPL-3.0-only"), QStringLiteral("GPL-2.0-only")},
                           QStringLiteral("https://www.qt.io/"), QStringLiteral("https://code.qt.io/qt/qtbase")),
            fixturePackage(QStringLiteral("openssl"), QStringLiteral("Secure Sockets Layer toolkit"),
                           QStringLiteral("3.0.19"), {QStringLiteral("Apache-2.0")},
                           QStringLiteral("https://www.openssl.org/")),
            fixturePackage(QStringLiteral("zlib"), QStringLiteral("compression library - runtime"), QString(),
                           {QStringLiteral("Zlib")}),
            fixturePackage(QStringLiteral("libcore"), QStringLiteral("core helpers"), QStringLiteral("1.0"), {}),
            fixturePackage(QStringLiteral("repo-only"), QString(), QStringLiteral("0.1"), {}, QString(),
                           QStringLiteral("https://example.org/repo-only")),
            fixturePackage(QStringLiteral("bad-link"), QStringLiteral("a homepage that does not parse"), QString(), {},
                           QStringLiteral("http://exa mple.org/")),
        },
        {QStringLiteral("Qt licence text"), QStringLiteral("Apache licence text"), QString(), QString(),
         QStringLiteral("repo licence")});
}

// Reads the rows through the screen's model, so the result is what the current query leaves, in
// list order, and not the whole table.
QStringList listedNames(const LicensesScreen& screen)
{
    QStringList names;
    const LicencePackageModel* model = screen.model();
    for (int i = 0; i < model->rowCount(); ++i)
        names.append(model->package(i).name);
    return names;
}

// The row within the current listing, or -1 when the name is absent or filtered out. It equals the
// table row only while no query hides an earlier row.
int listedIndexOf(const LicensesScreen& screen, const QString& name)
{
    return static_cast<int>(listedNames(screen).indexOf(name));
}

// Takes the first label inside each link item as its caption. An item without a label is skipped,
// so the result can be shorter than the number of items.
QStringList shownLinkLabels(SheetScaffold* sheet)
{
    QStringList labels;
    for (QWidget* item : sheet->findChildren<QWidget*>(QStringLiteral("licenceLinkItem"))) {
        const auto labelsIn = item->findChildren<QLabel*>();
        if (!labelsIn.isEmpty()) labels.append(labelsIn.first()->text());
    }
    return labels;
}

} // namespace

class TestLicensesScreen : public QObject
{
    Q_OBJECT

private:
    // Created first in init() and released last in cleanup(), so it outlives the window and the
    // screen inside it.
    std::unique_ptr<ShellPreferences> m_preferences;
    // Parent of the screen: resetting the window deletes the screen too, which is why m_screen is
    // a plain pointer.
    std::unique_ptr<QWidget> m_window;
    // Built once and shared by all test functions, so it must stay unchanged; a test that needs a
    // different row copies one first.
    LicenceTable m_table = fixtureTable();
    LicensesScreen* m_screen = nullptr;
    // Records the addresses instead of opening them. It lives as long as the test object, so
    // init() empties both lists; otherwise links from an earlier function would be counted again.
    linktest::RecordingLauncher m_launcher;

    // Sends one key event per character, so the query passes through each of its prefixes on the
    // way. An empty text sends no keys and leaves the screen in its opening state.
    void typeQuery(const QString& text)
    {
        QLineEdit* edit = m_screen->searchField()->lineEdit();
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }

    // Null when the name is not listed, so callers check the result before using it. The sheet is
    // read straight after the click without waiting, which means the screen has to create it while
    // handling the click.
    SheetScaffold* openDetail(const QString& name)
    {
        const int listed = listedIndexOf(*m_screen, name);
        if (listed < 0) return nullptr;
        // Through a click on the card, as the user does.
        QListView* list = m_screen->listView();
        const QRect rect = list->visualRect(m_screen->model()->index(listed));
        // Scrolling has to come before the click point is worked out: visualRect() answers in
        // viewport coordinates, which change with the scroll position, and a row out of view could
        // not be hit.
        list->scrollTo(m_screen->model()->index(listed));
        // Item views receive their mouse events on the viewport, so the click is sent there and
        // not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(m_screen->model()->index(listed)).center());
        Q_UNUSED(rect)
        return m_screen->detailSheet();
    }

private Q_SLOTS:
    void init()
    {
        m_preferences = std::make_unique<ShellPreferences>();
        // This service and the snackbar service are process-wide. The hosts that one function
        // trusts and the message that another leaves behind must not reach the next one, where the
        // absence of a message is checked.
        DomainTrustService::instance().resetForTests();
        OrvaneSnackbarService::instance().resetForTests();
        // Answers null for every widget, so no root overlay is found through this lookup. The hook
        // is global, and cleanup() replaces it with an empty function.
        KitNavigation::setRootOverlayLookupForTests([](QWidget*) -> QWidget* { return nullptr; });
        m_launcher.external.clear();
        m_launcher.handed.clear();
        // Only the address is handed over, so cleanup() sets the current launcher back to null.
        LinkLauncher::setCurrent(&m_launcher);
        m_window = std::make_unique<QWidget>();
        // The height matters to the detail test: 70 % of 720 is 504, and the sheet may differ from
        // that by at most 2 pixels.
        m_window->resize(640, 720);
        m_screen = new LicensesScreen(m_table, m_window.get());
        // The window has no layout, so the screen would keep its own default size without this
        // line.
        m_screen->setGeometry(m_window->rect());
        m_window->show();
        // Later checks use isVisible() and real mouse clicks, and both need the window to be on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The window goes first, while the launcher, the overlay lookup and the preferences are
        // still in place for whatever the screen does as it is destroyed.
        m_window.reset();
        m_screen = nullptr;
        LinkLauncher::setCurrent(nullptr);
        KitNavigation::setRootOverlayLookupForTests({});
        OrvaneSnackbarService::instance().resetForTests();
        m_preferences.reset();
    }

    // Each keystroke filters at once: lower-case "contains" on name or
    // description, the query not trimmed, in table order.
    void searchListsMatchingRowsInTableOrder_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // The full table order. Each expected list below is a subset of it in the same order,
        // because the comparison is exact.
        const QStringList all{"qt6-base", "openssl", "zlib", "libcore", "repo-only", "bad-link"};
        QTest::newRow("empty lists all") << QString() << all;
        QTest::newRow("capitals find a lower-case name") << QStringLiteral("QT6") << QStringList{"qt6-base"};
        // The description reads "Sockets" with a capital S, so the row is found only if both the
        // query and the text are folded to one case.
        QTest::newRow("capitals find a lower-case description") << QStringLiteral("SOCKETS") << QStringList{"openssl"};
        // Two rows match for different reasons: qt6-base by its description "Qt 6 core module",
        // libcore already by its name.
        QTest::newRow("without a leading space") << QStringLiteral("core") << QStringList{"qt6-base", "libcore"};
        // "Qt 6 core module" has a space before the word. "core helpers" starts with it, so
        // libcore drops out; a trimmed query would list both.
        QTest::newRow("a leading space is kept") << QStringLiteral(" core") << QStringList{"qt6-base"};
        // Trimming would find zlib here. Neither its name nor its description contains the word
        // followed by a space, so the list is empty.
        QTest::newRow("a trailing space is kept") << QStringLiteral("zlib ") << QStringList{};
        // Found inside "library - runtime". The hyphen and the blanks are matched as ordinary
        // characters.
        QTest::newRow("punctuation is literal") << QStringLiteral("- run") << QStringList{"zlib"};
        QTest::newRow("nothing matches") << QStringLiteral("no-such-package") << QStringList{};
    }
    void searchListsMatchingRowsInTableOrder()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        typeQuery(query);
        // Compared without waiting: the list has to be filtered by the time the last key event
        // returns.
        QCOMPARE(listedNames(*m_screen), names);
        // The word is the same for every number, so a single hit reads "1 packages".
        QCOMPARE(m_screen->countLabel()->text(), QStringLiteral("%1 packages").arg(names.size()));
        // The message and the list take turns: with no rows the label is visible and the list
        // hidden, otherwise the reverse.
        QCOMPARE(m_screen->emptyLabel()->isVisible(), names.isEmpty());
        QCOMPARE(m_screen->listView()->isVisible(), !names.isEmpty());
        if (names.isEmpty()) QCOMPARE(m_screen->emptyLabel()->text(), QStringLiteral("No packages found"));
    }

    void clearButtonListsEverythingAgainAndHides()
    {
        QVERIFY(!m_screen->searchField()->isClearButtonShown());
        typeQuery(QStringLiteral("zzz"));
        QCOMPARE(m_screen->countLabel()->text(), QStringLiteral("0 packages"));
        // The button's appearing and hiding are polled, since they may come later than the key
        // event. The text, the rows and the count are compared directly after the click.
        QTRY_VERIFY(m_screen->searchField()->isClearButtonShown());
        QTest::mouseClick(m_screen->searchField()->clearButton(), Qt::LeftButton);
        QCOMPARE(m_screen->searchField()->lineEdit()->text(), QString());
        QCOMPARE(m_screen->model()->rowCount(), m_table.size());
        QCOMPARE(m_screen->countLabel()->text(), QStringLiteral("%1 packages").arg(m_table.size()));
        QVERIFY(m_screen->listView()->isVisible());
        QTRY_VERIFY(!m_screen->searchField()->isClearButtonShown());
    }

    // The card shows a version badge only with a version, at most two lines
    // of description, and one chip per licence identifier.
    void cardShowsOnlyWhatTheRowHas()
    {
        // The layout is computed from a row, a width and a font, so the card can be checked
        // without painting. The list's own font keeps the measured text close to what the list
        // draws.
        const QFont font = m_screen->listView()->font();
        // Row 0 is qt6-base: it has a version, two identifiers, and a description short enough for
        // one line at a width of 600.
        const LicenceCardLayout withVersion = LicenceCardDelegate::layoutCard(m_table.at(0), 600, font);
        QVERIFY(!withVersion.badge.isEmpty());
        QVERIFY(withVersion.badge.left() > withVersion.name.right());
        QCOMPARE(withVersion.chips.size(), 2);
        QCOMPARE(withVersion.descriptionLines.size(), 1);

        const LicenceCardLayout noVersion = LicenceCardDelegate::layoutCard(m_table.at(2), 600, font);
        QVERIFY(noVersion.badge.isEmpty());

        // Row 4 is repo-only, with neither description nor identifiers. Its card must come out
        // lower than the first one, so the missing parts may not leave empty space behind.
        const LicenceCardLayout bare = LicenceCardDelegate::layoutCard(m_table.at(4), 600, font);
        QVERIFY(bare.descriptionLines.isEmpty());
        QVERIFY(bare.chips.isEmpty());
        QVERIFY(bare.height < withVersion.height);

        LicencePackage wordy = m_table.at(0);
        // 19 characters repeated 40 times make 760, far more than two lines hold at a width of
        // 300, so the line limit has to take effect.
        wordy.description = QStringLiteral("a long description ").repeated(40);
        const LicenceCardLayout clamped = LicenceCardDelegate::layoutCard(wordy, 300, font);
        QCOMPARE(clamped.descriptionLines.size(), 2);
    }

    // A row expects only the parts it has data for. The section names must be given in the order
    // in which the test asks for them, since the two lists are compared exactly.
    void detailSheetShowsSectionsWithContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("links");
        const QString d = QStringLiteral("licenceSectionDescription");
        const QString t = QStringLiteral("licenceSectionType");
        const QString l = QStringLiteral("licenceSectionLinks");
        const QString x = QStringLiteral("licenceSectionText");
        QTest::newRow("everything") << QStringLiteral("qt6-base") << QStringLiteral("Version: 6.4.2")
                                    << QStringList{d, t, l, x} << QStringList{"Homepage", "Repository"};
        QTest::newRow("homepage only") << QStringLiteral("openssl") << QStringLiteral("Version: 3.0.19")
                                       << QStringList{d, t, l, x} << QStringList{"Homepage"};
        // The empty version, the missing addresses and the empty text each remove their part;
        // description and type remain.
        QTest::newRow("no version, links or text")
            << QStringLiteral("zlib") << QString() << QStringList{d, t} << QStringList{};
        QTest::newRow("repository only, no description")
            << QStringLiteral("repo-only") << QStringLiteral("Version: 0.1") << QStringList{l, x}
            << QStringList{"Repository"};
    }
    void detailSheetShowsSectionsWithContent()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, links);
        SheetScaffold* sheet = openDetail(name);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->title(), name);
        // A missing label counts as an empty string, so a row without a version passes whether the
        // label is left out or blank.
        auto* versionLabel = sheet->findChild<QLabel*>(QStringLiteral("licenceVersion"));
        QCOMPARE(versionLabel ? versionLabel->text() : QString(), version);
        QStringList shown;
        // Asks for the names in a fixed order, so the result tells which sections exist and not
        // how they are arranged on the sheet.
        for (const QString& section :
             {QStringLiteral("licenceSectionDescription"), QStringLiteral("licenceSectionType"),
              QStringLiteral("licenceSectionLinks"), QStringLiteral("licenceSectionText")}) {
            if (sheet->findChild<QLabel*>(section)) shown.append(section);
        }
        QCOMPARE(shown, sections);
        QCOMPARE(shownLinkLabels(sheet), links);
        // About 70 % of the window's height.
        QVERIFY(qAbs(sheet->height() - m_window->height() * 0.7) <= 2);
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        // The screen has to forget the sheet after it closes. This is polled because closing need
        // not finish within the click.
        QTRY_VERIFY(!m_screen->detailSheet());
    }

    void copyButtonCopiesTheLicenceText()
    {
        SheetScaffold* sheet = openDetail(QStringLiteral("qt6-base"));
        QVERIFY(sheet);
        auto* text = sheet->findChild<QLabel*>(QStringLiteral("licenceText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Qt licence text"));
        auto* copy = sheet->findChild<QToolButton*>(QStringLiteral("licenceCopyText"));
        QVERIFY(copy);
        QCOMPARE(copy->toolTip(), QStringLiteral("Copy to clipboard"));
        // Emptied first, so that text left from before cannot satisfy the comparison at the end.
        QGuiApplication::clipboard()->clear();
        copy->click();
        // The message is awaited before the clipboard is read, so the comparison below runs once
        // the copy has been reported. Without a message the optional gives an empty string and
        // polling goes on.
        QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
                     QStringLiteral("License text copied to clipboard"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Qt licence text"));
    }

    // Links go through the program's link opener (a trusted host opens at
    // once); an address that does not parse does nothing at all.
    void linksOpenThroughTheLinkOpener()
    {
        // Both hosts of the row are trusted beforehand, so that the click leads straight to the
        // launcher.
        DomainTrustService::instance().setTrustedDomains({QStringLiteral("code.qt.io"), QStringLiteral("www.qt.io")});
        SheetScaffold* sheet = openDetail(QStringLiteral("qt6-base"));
        QVERIFY(sheet);
        const auto items = sheet->findChildren<QWidget*>(QStringLiteral("licenceLinkItem"));
        QCOMPARE(items.size(), 2);
        // Links are listed homepage first, so index 1 is the repository; the address expected
        // below is that of code.qt.io.
        QTest::mouseClick(items.at(1), Qt::LeftButton);
        QTRY_COMPARE(m_launcher.external, QStringList{QStringLiteral("https://code.qt.io/qt/qtbase")});
        // The first sheet must be gone before the next is opened. openDetail() returns whatever
        // sheet the screen holds, and that could still be the old one.
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_screen->detailSheet());

        sheet = openDetail(QStringLiteral("bad-link"));
        QVERIFY(sheet);
        const auto bad = sheet->findChildren<QWidget*>(QStringLiteral("licenceLinkItem"));
        // The address has a blank in its host and does not parse, yet its link item is still
        // shown; only the click has no effect.
        QCOMPARE(bad.size(), 1);
        QTest::mouseClick(bad.first(), Qt::LeftButton);
        // Nothing is expected to happen, so there is no condition to poll for. The pause gives a
        // late dialog, message or launch time to show up.
        QTest::qWait(50);
        QVERIFY(!linktest::shownAlert());
        QVERIFY(!OrvaneSnackbarService::instance().message().has_value());
        // The single entry is the repository opened above; a second one would come from the bad
        // link.
        QCOMPARE(m_launcher.external.size(), 1);
        QVERIFY(m_launcher.handed.isEmpty());
    }

    // The table the build generated from the libraries the program links.
    void embeddedTableListsTheLinkedLibraries()
    {
        const LicenceTable& table = LicenceTable::embedded();
        // A lower bound only, because the exact number changes with the libraries that are linked.
        QVERIFY(table.size() > 10);
        QStringList names;
        for (qsizetype i = 0; i < table.size(); ++i) {
            const LicencePackage& p = table.at(i);
            QVERIFY2(!p.name.isEmpty(), qPrintable(QString::number(i)));
            // A row may lack either the text or the identifiers, but not both. On failure the
            // package is named in the output.
            QVERIFY2(table.hasLicenceText(i) || !p.licenses.isEmpty(), qPrintable(p.name));
            names.append(p.name);
        }
        for (const QString& name : {QStringLiteral("qt6-base"), QStringLiteral("openssl"), QStringLiteral("sqlite3")}) {
            // One name is appended per row, so a position in names is also a table row. The check
            // for -1 must come before the row is used, as a failed QVERIFY2 leaves the function.
            const qsizetype row = names.indexOf(name);
            QVERIFY2(row >= 0, qPrintable(name));
            QVERIFY2(table.hasLicenceText(row), qPrintable(name));
            QVERIFY(table.at(row).isDirectDependency);
        }
        QVERIFY(table.licenceText(names.indexOf(QStringLiteral("qt6-base"))).contains(QStringLiteral("Qt Company")));
        QVERIFY(table.licenceText(names.indexOf(QStringLiteral("openssl"))).contains(QStringLiteral("OpenSSL")));

        // A screen built without a table shows the embedded one. It is separate from m_screen,
        // which holds the fixture rows.
        LicensesScreen screen;
        QCOMPARE(screen.countLabel()->text(), QStringLiteral("%1 packages").arg(table.size()));
    }
};

ORVANE_TEST_MAIN(TestLicensesScreen)
#include "tst_features_licenses_screen.moc"
