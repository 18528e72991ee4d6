// The settings screen with alice signed in against the test server: switches
// and their side effects (drafts removed, media proxy stopped), the compact
// dropdown, the theme toggle, the sliders, rows that appear and disappear with
// other settings, the hook for entries with editors of their own, the search,
// and the narrow (500 px) and wide (1200 px) layouts in every locale. With
// ORVANE_SHOT_DIR set the layouts are saved there.
#include "support/settings_screen_window.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/settings/setting_editor_registry.h"
#include "features/settings/setting_editors.h"
#include "features/settings/settings_category_switcher.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "models/settings_catalogue.h"
#include "models/settings_service.h"
#include "storage/draft_service.h"
#include "storage/media_proxy_service.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "ui/kit_switch.h"
#include "ui/ov_motion.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// One signed-in session serves the whole run, while each test opens its own window. Settings and
// drafts live in services that outlast a window, so init() removes the stored settings whose
// defaults the tests rely on. Most tests open the screen, choose a category, work a control found
// by key and object name, and then check the service as well as the widget.
class TestSettingsScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void draftSwitchesRemoveTheirGroup();
    void mediaProxySwitchStopsTheProxy();
    void compactDropdownWritesOnlyItsOptions();
    void ipOverrideModeIsInstalledAgain();
    void themeToggleAndRadioGroup();
    void slidersClampAndApplyWindowOpacity();
    void rowsFollowOtherSettings();
    void entriesWithEditorsOfTheirOwn();
    void searchOpensTheHitsCategory();
    void layoutsInEveryLocale_data();
    void layoutsInEveryLocale();
    void rowsAreBuiltAsTheyComeIntoView();
    void categorySwitchSlidesTheEntriesIn_data();
    void categorySwitchSlidesTheEntriesIn();

private:
    SettingsScreen* openScreen(QSize size = QSize(500, 800));
    QWidget* row(const QString& key) const;
    template <typename T>
    T* control(const QString& key, const QString& name) const
    {
        // Looks only inside the row of that key, and returns null when the row is missing or has
        // no such control, so a caller has to check the result before using it.
        QWidget* r = row(key);
        return r ? r->findChild<T*>(name) : nullptr;
    }

    // Started once in initTestCase(), since starting the server and signing in for each test is
    // not needed; it is released only after the last window has gone.
    std::unique_ptr<SessionFixture> m_f;
    std::unique_ptr<QWidget> m_window;
    // Not owned; it lives in m_window and is good only as long as that window is. cleanup() clears
    // it first, so it does not outlive the screen.
    SettingsScreen* m_screen = nullptr;
};

void TestSettingsScreen::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    // signIn() returns a value when something went wrong, so an empty result means that alice is
    // signed in.
    QVERIFY(!m_f->signIn().has_value());
}

void TestSettingsScreen::init()
{
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    // Removed rather than set, so each test starts from the defaults, such as "system" for the
    // theme. A new test that relies on the default of another key, where some test writes that
    // key, has to add it here.
    for (const char* key :
         {"saveChatDrafts", "saveForumDrafts", "mediaProxyEnabled", "language", "theme", "themeColor",
          "imageCompressionEnabled", "windowOpacity", "cardOpacity", "ipOverrideMode", "syncMode", "layoutMode"})
        SettingsService::instance().remove(QString::fromLatin1(key));
}

void TestSettingsScreen::cleanup()
{
    m_screen = nullptr;
    m_window.reset();
}

void TestSettingsScreen::cleanupTestCase()
{
    m_f.reset();
}

SettingsScreen* TestSettingsScreen::openScreen(QSize size)
{
    // m_window is passed by reference so that the helper can fill it. A test may call this twice,
    // for instance to see the screen in another language; controls have to be looked up again
    // after each call.
    m_screen = settingstest::openSettingsScreen(m_window, size);
    return m_screen;
}

QWidget* TestSettingsScreen::row(const QString& key) const
{
    return settingstest::settingRow(m_screen, key);
}

void TestSettingsScreen::draftSwitchesRemoveTheirGroup()
{
    DraftService& drafts = DraftService::instance();
    // One draft in each group, so that turning off one switch can be seen to leave the other group
    // alone.
    runTask(drafts.saveDraft(QStringLiteral("chat"), QStringLiteral("U7"), OvJson{{"content", "hello"}}));
    runTask(drafts.saveDraft(QStringLiteral("forum_post"), QStringLiteral("1"), OvJson{{"content", "post"}}));
    QVERIFY(openScreen());
    m_screen->selectCategory(SettingCategory::drafts);
    QTRY_VERIFY(row(QStringLiteral("saveChatDrafts")));

    auto* chatSwitch =
        control<KitSwitch>(QStringLiteral("saveChatDrafts"), QStringLiteral("settingSwitch_saveChatDrafts"));
    QVERIFY(chatSwitch && chatSwitch->isChecked());
    QTest::mouseClick(chatSwitch, Qt::LeftButton);
    // The default passed in is the opposite of the expected value, here and after the second
    // click, so a setting that was not written at all cannot pass by accident.
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("saveChatDrafts"), true), false);
    // The setting is written within the click, but the drafts are removed by a task that may still
    // be running, hence the repeated check.
    QTRY_VERIFY(!runTask(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U7"))).has_value());
    QVERIFY(runTask(drafts.loadDraft(QStringLiteral("forum_post"), QStringLiteral("1"))).has_value());

    // Turning it on again restores nothing.
    QTest::mouseClick(chatSwitch, Qt::LeftButton);
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("saveChatDrafts"), false), true);
    QVERIFY(!runTask(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U7"))).has_value());

    auto* forumSwitch =
        control<KitSwitch>(QStringLiteral("saveForumDrafts"), QStringLiteral("settingSwitch_saveForumDrafts"));
    QVERIFY(forumSwitch);
    QTest::mouseClick(forumSwitch, Qt::LeftButton);
    // The drafts of the kind "forum_post" belong to the switch for forum drafts, although the two
    // names differ.
    QTRY_VERIFY(!runTask(drafts.loadDraft(QStringLiteral("forum_post"), QStringLiteral("1"))).has_value());
    QVERIFY(!forumSwitch->isChecked());
}

void TestSettingsScreen::mediaProxySwitchStopsTheProxy()
{
    MediaProxyService& proxy = MediaProxyService::instance();
    // Asking for a proxied address is what starts the proxy, as the next line checks; the address
    // returned is not needed.
    proxy.resolveUrl(QStringLiteral("http://127.0.0.1:9/clip.mp4"));
    QVERIFY(proxy.isRunning());
    QVERIFY(openScreen());
    m_screen->selectCategory(SettingCategory::connection);
    auto* proxySwitch =
        control<KitSwitch>(QStringLiteral("mediaProxyEnabled"), QStringLiteral("settingSwitch_mediaProxyEnabled"));
    QVERIFY(proxySwitch);
    QTest::mouseClick(proxySwitch, Qt::LeftButton);
    // Checked without a wait: the proxy has to be down by the time the click returns.
    QVERIFY(!proxy.isRunning());
    // Turning it on starts nothing by itself.
    QTest::mouseClick(proxySwitch, Qt::LeftButton);
    QVERIFY(SettingsService::instance().getValue(QStringLiteral("mediaProxyEnabled"), false));
    QVERIFY(!proxy.isRunning());
}

void TestSettingsScreen::compactDropdownWritesOnlyItsOptions()
{
    // Written before the screen is opened, so the dropdown is built with a value it has no option
    // for.
    SettingsService::instance().setValue(QStringLiteral("themeColor"), QStringLiteral("teal"));
    QVERIFY(openScreen());
    auto* color = control<QComboBox>(QStringLiteral("themeColor"), QStringLiteral("settingDropdown_themeColor"));
    QVERIFY(color);
    QCOMPARE(color->width(), 170);
    // A stored value outside the options is shown as itself; choosing it writes nothing.
    QCOMPARE(color->currentText(), u"teal"_qs);
    const SettingItem item = *SettingsCatalogue::item(QStringLiteral("themeColor"));
    // The false result means that nothing was written: "teal" is what is stored, but it is not one
    // of the item's options.
    QVERIFY(!runTask(SettingEditors::applyCompactChoice(item, QStringLiteral("teal"), nullptr)));
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("themeColor"), QString()), u"teal"_qs);
    // A choice writes the option's value.
    color->activated(color->findText(QStringLiteral("Green")));
    QTRY_COMPARE(SettingsService::instance().getValue(QStringLiteral("themeColor"), QString()), u"green"_qs);
    // The list holds just the item's options again; no entry for "teal" is left once a real option
    // has been chosen.
    QCOMPARE(color->count(), item.options.size());

    // The language dropdown in Chinese: choosing "English" stores "en".
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    QVERIFY(openScreen());
    auto* language = control<QComboBox>(QStringLiteral("language"), QStringLiteral("settingDropdown_language"));
    QVERIFY(language);
    // init() removed the stored language, so this is the default entry, "follow the system", in
    // Chinese.
    QCOMPARE(language->currentText(), u"跟随系统"_qs);
    // Emitting activated() stands for a pick by the user; Qt does not send that signal when code
    // merely changes the current index.
    language->activated(language->findText(QStringLiteral("English")));
    QTRY_COMPARE(SettingsService::instance().getValue(QStringLiteral("language"), QString()), u"en"_qs);
}

void TestSettingsScreen::ipOverrideModeIsInstalledAgain()
{
    QVERIFY(openScreen());
    m_screen->selectCategory(SettingCategory::connection);
    auto* mode = control<QComboBox>(QStringLiteral("ipOverrideMode"), QStringLiteral("settingDropdown_ipOverrideMode"));
    QVERIFY(mode);
    SettingRevision* revision = SettingsService::instance().revisionOf(QStringLiteral("ipOverrideMode"));
    // The revision rises with each write to the key, so it counts the writes: one for the
    // dropdown, and a second that comes only if the service is given the new mode. Without the
    // second step the value would stop at before + 1.
    const int before = revision->value();
    mode->activated(mode->findText(QStringLiteral("Selected domains")));
    QTRY_COMPARE(revision->value(), before + 2); // the dropdown, then the service storing its mode
    // The label "Selected domains" stands for the stored value "mixed".
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("ipOverrideMode"), QString()), u"mixed"_qs);
}

void TestSettingsScreen::themeToggleAndRadioGroup()
{
    QVERIFY(openScreen());
    auto* dark = control<QToolButton>(QStringLiteral("theme"), QStringLiteral("toggleSegment_dark"));
    auto* system = control<QToolButton>(QStringLiteral("theme"), QStringLiteral("toggleSegment_system"));
    QVERIFY(dark && system);
    QVERIFY(system->isChecked());
    QTest::mouseClick(dark, Qt::LeftButton);
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("theme"), QString()), u"dark"_qs);
    // The value is stored within the click, but the segments may follow later, so this one is
    // waited for.
    QTRY_VERIFY(dark->isChecked());
    QVERIFY(!system->isChecked());
    // Three cases: a theme value with an icon of its own, an unknown theme value, which gets the
    // general theme icon, and a key that is not the theme, which gets a plain circle even for
    // "dark".
    QCOMPARE(SettingEditors::_getToggleIcon(QStringLiteral("theme"), QStringLiteral("dark")), u"dark_mode"_qs);
    QCOMPARE(SettingEditors::_getToggleIcon(QStringLiteral("theme"), QStringLiteral("sepia")), u"brightness_medium"_qs);
    QCOMPARE(SettingEditors::_getToggleIcon(QStringLiteral("other"), QStringLiteral("dark")), u"circle"_qs);

    // The radio group selects no row for a value outside its options.
    SettingsService::instance().setValue(QStringLiteral("syncMode"), QStringLiteral("partial"));
    // Chosen after "partial" has been stored, so the radio buttons find a value that fits neither
    // of them.
    m_screen->selectCategory(SettingCategory::connection);
    auto* full = control<QRadioButton>(QStringLiteral("syncMode"), QStringLiteral("settingRadio_full"));
    auto* browsing = control<QRadioButton>(QStringLiteral("syncMode"), QStringLiteral("settingRadio_browsing"));
    QVERIFY(full && browsing);
    QVERIFY(!full->isChecked() && !browsing->isChecked());
    // click() needs no position on screen, so it works even if the row is scrolled out of view.
    browsing->click();
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("syncMode"), QString()), u"browsing"_qs);
    QVERIFY(browsing->isChecked() && !full->isChecked());
}

void TestSettingsScreen::slidersClampAndApplyWindowOpacity()
{
    // Stored before opening, so the label shows that the slider starts from the stored value: 0.8
    // gives 80%.
    SettingsService::instance().setValue(QStringLiteral("windowOpacity"), 0.8);
    QVERIFY(openScreen());
    auto* slider = control<QSlider>(QStringLiteral("windowOpacity"), QStringLiteral("settingSlider_windowOpacity"));
    auto* percent = control<QLabel>(QStringLiteral("windowOpacity"), QStringLiteral("settingPercent"));
    QVERIFY(slider && percent);
    QCOMPARE(percent->text(), u"80%"_qs);
    slider->setValue(slider->minimum());
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("windowOpacity"), 1.0), 0.1);
    QCOMPARE(percent->text(), u"10%"_qs);
    // Compared with a tolerance because QWidget keeps its opacity in steps of 1/255, so 0.1 does
    // not come back exactly.
    QVERIFY(qAbs(m_window->windowOpacity() - 0.1) < 0.01);
    slider->setValue(slider->minimum() - 5); // the slider itself stops at 10 %
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("windowOpacity"), 1.0), 0.1);
    m_window->setWindowOpacity(1.0);

    auto* card = control<QSlider>(QStringLiteral("cardOpacity"), QStringLiteral("settingSlider_cardOpacity"));
    QVERIFY(card);
    // With 100 % at the top, both sliders move 5 points a step: 20 steps from 0 % for the cards,
    // and 18 steps from 10 % for the window, as 90 / 18 = 5.
    QCOMPARE(card->maximum() - card->minimum(), 20);
    QCOMPARE(slider->maximum() - slider->minimum(), 18);
    card->setValue(card->minimum());
    // Unlike the window, which stops at 10 %, a card may become fully transparent.
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("cardOpacity"), 1.0), 0.0);
}

void TestSettingsScreen::rowsFollowOtherSettings()
{
    QVERIFY(openScreen());
    // The same pointer serves for the whole theme part: the row is built even while it does not
    // apply, and is hidden and shown rather than created and deleted.
    QWidget* customTheme = row(QStringLiteral("customTheme"));
    QVERIFY(customTheme);
    QVERIFY(customTheme->isHidden());
    // Whichever editor writes it, the custom colours row follows themeColor.
    SettingsService::instance().setValue(QStringLiteral("themeColor"), QStringLiteral("custom"));
    // No wait: the row has to follow within the setValue() call, though no control on the screen
    // was touched.
    QVERIFY(!customTheme->isHidden());
    SettingsService::instance().setValue(QStringLiteral("themeColor"), QStringLiteral("red"));
    QVERIFY(customTheme->isHidden());

    SettingsService::instance().setValue(QStringLiteral("imageCompressionQuality"), 0.6);
    m_screen->selectCategory(SettingCategory::connection);
    QWidget* quality = row(QStringLiteral("imageCompressionQuality"));
    // Shown because image compression is on by default and init() removed any stored value.
    QVERIFY(quality && !quality->isHidden());
    auto* compress = control<KitSwitch>(QStringLiteral("imageCompressionEnabled"),
                                        QStringLiteral("settingSwitch_imageCompressionEnabled"));
    QVERIFY(compress);
    QTest::mouseClick(compress, Qt::LeftButton);
    QVERIFY(quality->isHidden());
    QTest::mouseClick(compress, Qt::LeftButton);
    QVERIFY(!quality->isHidden());
    // The row was hidden and shown again and still has the stored quality, 0.6 as 60%.
    QCOMPARE(quality->findChild<QLabel*>(QStringLiteral("settingPercent"))->text(), u"60%"_qs);
}

void TestSettingsScreen::entriesWithEditorsOfTheirOwn()
{
    QVERIFY(openScreen());
    m_screen->selectCategory(SettingCategory::storage);
    // Without an editor: title and description, and no control at all.
    QWidget* rooms = row(QStringLiteral("maxCachedRooms"));
    QVERIFY(rooms);
    QCOMPARE(rooms->property("settingEditor").toString(), u"ownEditor"_qs);
    QCOMPARE(rooms->findChild<QLabel*>(QStringLiteral("settingTitle"))->text(), u"Cached chat rooms"_qs);
    QVERIFY(rooms->findChildren<QAbstractButton*>().isEmpty());
    QVERIFY(rooms->findChildren<QComboBox*>().isEmpty());

    SettingEditorRegistry::instance().registerEditor(QStringLiteral("maxCachedRooms"),
                                                     [](const SettingItem& item, QWidget*) -> QWidget* {
                                                         auto* label = new QLabel(item.key);
                                                         label->setObjectName(QStringLiteral("ownRoomsEditor"));
                                                         return label;
                                                     });
    // The registry is asked when a row is built, so the category has to be left and opened again
    // before the new editor can appear.
    m_screen->selectCategory(SettingCategory::drafts);
    m_screen->selectCategory(SettingCategory::storage);
    // The registered editor takes the row's place.
    QTRY_VERIFY(qobject_cast<QLabel*>(row(QStringLiteral("maxCachedRooms"))));
    // The registry is shared by the whole program; an editor left in it would turn up in later
    // tests that open the storage category.
    SettingEditorRegistry::instance().unregisterEditor(QStringLiteral("maxCachedRooms"));
}

void TestSettingsScreen::searchOpensTheHitsCategory()
{
    QVERIFY(openScreen(QSize(1200, 800)));
    QCOMPARE(m_screen->bodyMode(), u"wide"_qs);
    // A category other than that of the expected hit, so the change to appearance at the end can
    // only come from choosing the hit.
    m_screen->selectCategory(SettingCategory::drafts);
    QTest::mouseClick(m_screen->searchButton(), Qt::LeftButton);
    QVERIFY(m_screen->isSearchActive());
    QVERIFY(m_screen->searchField()->isVisible());
    QTest::keyClicks(m_screen->searchField(), QStringLiteral("   "));
    QCOMPARE(m_screen->bodyMode(), u"wide"_qs); // blanks keep the layouts
    m_screen->searchField()->clear();
    // No setting matches this, yet the body still changes to the results, which then show the
    // label for an empty search.
    QTest::keyClicks(m_screen->searchField(), QStringLiteral("zzqq"));
    QCOMPARE(m_screen->bodyMode(), u"results"_qs);
    QTRY_VERIFY(m_screen->findChild<QLabel*>(QStringLiteral("settingsNoMatch")));
    m_screen->searchField()->clear();
    QTest::keyClicks(m_screen->searchField(), QStringLiteral("dark"));
    ovtest::saveShot(*m_window, QStringLiteral("settings-search-en"));
    auto* results = m_screen->findChild<QListWidget*>(QStringLiteral("settingsSearchResults"));
    QVERIFY(results && results->count() >= 3);
    QStringList listed;
    for (int i = 0; i < results->count(); ++i)
        listed << results->item(i)->data(Qt::UserRole + 1).toString();
    // startsWith() on a list compares the whole first entry, so the first hit has to be exactly
    // "theme" and not just a key beginning with it. On failure the keys found are printed.
    QVERIFY2(listed.startsWith(u"theme"_qs), qPrintable(listed.join(u',')));
    // The click goes to the viewport because an item view gets its mouse events there; the
    // position is the middle of the first hit.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(0)).center());
    QTRY_VERIFY(!m_screen->isSearchActive());
    QCOMPARE(m_screen->selectedCategory(), SettingCategory::appearance);
    QVERIFY(m_screen->searchField()->text().isEmpty());
    QTRY_COMPARE(m_screen->bodyMode(), u"wide"_qs);

    // Closing the search clears the field.
    QTest::mouseClick(m_screen->searchButton(), Qt::LeftButton);
    QTest::keyClicks(m_screen->searchField(), QStringLiteral("font"));
    QTest::mouseClick(m_screen->searchButton(), Qt::LeftButton);
    QVERIFY(!m_screen->isSearchActive());
    // The search was closed by its button this time, not by choosing a hit, and the query has to
    // be gone in that case too.
    QVERIFY(m_screen->query().isEmpty());
}

void TestSettingsScreen::layoutsInEveryLocale_data()
{
    // The kind travels as a plain int and is cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("title");
    QTest::newRow("en") << int(AppLocalizations::Kind::En) << "en"
                        << "Appearance";
    QTest::newRow("zh") << int(AppLocalizations::Kind::Zh) << "zh"
                        << "界面";
    QTest::newRow("och") << int(AppLocalizations::Kind::Och) << "och"
                         << "觀";
}

void TestSettingsScreen::layoutsInEveryLocale()
{
    QFETCH(int, kind);
    QFETCH(QString, code);
    QFETCH(QString, title);
    AppLocalizations::setCurrent(&AppLocalizations::forKind(static_cast<AppLocalizations::Kind>(kind)));
    QVERIFY(openScreen(QSize(500, 860)));
    QCOMPARE(m_screen->bodyMode(), u"narrow"_qs);
    auto* dropdown = m_screen->findChild<QComboBox*>(QStringLiteral("settingsCategoryDropdown"));
    QVERIFY(dropdown);
    QCOMPARE(dropdown->count(), 7);
    // A newly opened screen starts at appearance, so the title column holds the name of that
    // category in each language.
    QCOMPARE(m_screen->findChild<QLabel*>(QStringLiteral("settingsCategoryTitle"))->text(), title);
    ovtest::saveShot(*m_window, QStringLiteral("settings-narrow-") + code);
    // The category chosen from the dropdown survives a change to the wide layout.
    dropdown->activated(3);
    QTRY_COMPARE(m_screen->selectedCategory(), SettingCategory::storage);
    m_window->resize(1200, 860);
    QTRY_COMPARE(m_screen->bodyMode(), u"wide"_qs);
    QCOMPARE(m_screen->selectedCategory(), SettingCategory::storage);
    auto* list = m_screen->findChild<QListWidget*>(QStringLiteral("settingsCategoryList"));
    QVERIFY(list);
    QCOMPARE(list->width(), 240);
    // The dropdown and the list have the same order, so index 3 in the one and row 3 in the other
    // are both storage, and row 0, clicked next, is appearance.
    QCOMPARE(list->currentRow(), 3);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QTRY_COMPARE(m_screen->selectedCategory(), SettingCategory::appearance);
    QTest::qWait(50);
    ovtest::saveShot(*m_window, QStringLiteral("settings-wide-") + code);
    m_screen->selectCategory(SettingCategory::connection);
    ovtest::saveShot(*m_window, QStringLiteral("settings-wide-connection-") + code);
    // "forceNarrow" switches the layout at once, keeping the category.
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), QStringLiteral("forceNarrow"));
    // The window is still 1200 px wide, where the screen would use the wide layout by itself, so
    // the narrow one can only come from the setting.
    QTRY_COMPARE(m_screen->bodyMode(), u"narrow"_qs);
    QCOMPARE(m_screen->selectedCategory(), SettingCategory::connection);
}

// Opening a category builds the rows in view (and a little ahead); the rest
// come as the list is scrolled to them.
void TestSettingsScreen::rowsAreBuiltAsTheyComeIntoView()
{
    SettingsEntryList::setBuildAllForTests(false);
    // A failed QVERIFY returns from the function at once. The guard puts the switch back even
    // then; without it the later tests would look for rows that were not built.
    const auto restore = qScopeGuard([] { SettingsEntryList::setBuildAllForTests(true); });
    // Kept low, so that the rows of the category do not all fit and some are left to be built
    // later.
    QVERIFY(openScreen(QSize(500, 420)));
    auto* list = m_screen->findChild<SettingsEntryList*>(QStringLiteral("settingsContent"));
    QVERIFY(list);
    const QList<SettingItem> items = SettingsScreen::shownItems(SettingCategory::appearance);
    const int rows = int(items.size()) + 1;
    QCOMPARE(list->rowCount(), rows);
    // Both ends matter: more than one row must be there at once, but not the whole list.
    QVERIFY(list->builtRows() > 1);
    QVERIFY2(list->builtRows() < rows, qPrintable(QString::number(list->builtRows())));
    QVERIFY(row(items.first().key));
    QVERIFY(!row(items.last().key));
    // Building rows can change the height of the list and with it the end of the scroll bar, so
    // one jump to the end may not reach the last row. The loop asks for the maximum again each
    // time, and 100 rounds at most keep a failure from hanging the test.
    for (int i = 0; i < 100 && list->builtRows() < rows; ++i) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    QCOMPARE(list->builtRows(), rows);
    QVERIFY(row(items.last().key));
}

void TestSettingsScreen::categorySwitchSlidesTheEntriesIn_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("animations");
    QTest::addColumn<int>("duration");
    QTest::addColumn<double>("slide");
    // The easing curves are passed as the numbers of their types, which is how the test compares
    // them further down.
    QTest::addColumn<int>("incoming");
    QTest::addColumn<int>("outgoing");
    QTest::newRow("narrow") << QSize(500, 800) << true << 280 << 0.04 << int(QEasingCurve::OutCubic)
                            << int(QEasingCurve::InCubic);
    QTest::newRow("wide") << QSize(1200, 800) << true << 300 << 0.05 << int(QEasingCurve::InOutCubic)
                          << int(QEasingCurve::InOutCubic);
    // Same figures as the wide row: the transition is worked out in the same way even when it is
    // not played, and only isSwitching() tells the two apart.
    QTest::newRow("reduced motion") << QSize(1200, 800) << false << 300 << 0.05 << int(QEasingCurve::InOutCubic)
                                    << int(QEasingCurve::InOutCubic);
}

// Another category keeps the layout and its selector; its entries fade in
// from the right while the old ones fade out, at once where animations are off.
void TestSettingsScreen::categorySwitchSlidesTheEntriesIn()
{
    QFETCH(QSize, size);
    QFETCH(bool, animations);
    QFETCH(int, duration);
    QFETCH(double, slide);
    QFETCH(int, incoming);
    QFETCH(int, outgoing);
    QVERIFY(openScreen(size));
    // Set on the screen itself and before the category changes, since the switcher has to know it
    // when the transition starts.
    m_screen->setProperty(OVMotion::kScopeProperty, animations);
    SettingsCategorySwitcher* switcher = m_screen->categorySwitcher();
    QVERIFY(switcher);
    // A QPointer, so that the test can see the old entries being deleted: it becomes null with the
    // widget.
    QPointer<QWidget> before = switcher->content();
    QVERIFY(before);
    // Each layout has its own selector, the dropdown when narrow and the list when wide, so
    // whichever exists is used.
    QPointer<QWidget> selector = m_screen->findChild<QComboBox*>(QStringLiteral("settingsCategoryDropdown"));
    if (!selector) selector = m_screen->findChild<QListWidget*>(QStringLiteral("settingsCategoryList"));
    QVERIFY(selector);

    m_screen->selectCategory(SettingCategory::storage);
    QCOMPARE(m_screen->categorySwitcher(), switcher);
    QVERIFY(selector); // the layout stays, only the entries change
    if (auto* dropdown = qobject_cast<QComboBox*>(selector.data()))
        QCOMPARE(dropdown->currentData().toInt(), int(SettingCategory::storage));
    else
        QCOMPARE(qobject_cast<QListWidget*>(selector.data())->currentRow(), 3);
    QVERIFY(!before); // the old entries leave as a picture
    // One title only: the old entries, title included, are no longer among the widgets while the
    // new ones slide in.
    QCOMPARE(m_screen->findChildren<QLabel*>(QStringLiteral("settingsCategoryTitle")).size(), 1);
    const SettingsCategorySwitcher::Transition& transition = switcher->lastTransition();
    QCOMPARE(transition.durationMs, duration);
    QCOMPARE(transition.slideFraction, slide);
    QCOMPARE(int(transition.incoming.type()), incoming);
    QCOMPARE(int(transition.outgoing.type()), outgoing);
    // With animations off the change is over as soon as selectCategory() returns, so nothing may
    // be running here.
    QCOMPARE(switcher->isSwitching(), animations);
    if (animations) QVERIFY(switcher->content()->x() > 0); // it starts to the right
    QTRY_VERIFY(!switcher->isSwitching());
    // However the change was made, the entries must end up filling the switcher, with no shift
    // left over from the slide.
    QCOMPARE(switcher->content()->geometry(), switcher->rect());
    // The effect used for the fade has to be gone as well; left on, it would keep the entries
    // being drawn through it.
    QVERIFY(!switcher->content()->graphicsEffect());
}

ORVANE_TEST_MAIN(TestSettingsScreen)
#include "tst_features_settings_screen.moc"
