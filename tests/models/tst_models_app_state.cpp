/*
 * Checks that the application state is a view of the settings store: tests write raw values
 * through SettingsService and read them back through AppState, which turns missing, unknown or
 * malformed values into defaults. Both are singletons, and before each test the store alone is
 * moved to a new file, which works because the getters keep no copy. The last part covers the
 * changed signal, which follows each accepted write until dispose() ends it. As that cannot be
 * undone here, the dispose test has to run after the others.
 */
#include "models/app_state.h"
#include "models/settings_service.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

SettingsService& appSettings()
{
    return SettingsService::instance();
}

AppState& state()
{
    return AppState::instance();
}

} // namespace

class TestAppState : public QObject
{
    Q_OBJECT

private:
    // Holds the settings files of all tests and is deleted with the test object.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Sends Qt's standard locations to test folders, so the user's own settings are not
        // touched.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // Static, because the count must go on across calls: the first test gets prefs1.json, the
        // next prefs2.json. Each data row gets its own file too, so no row sees another's values.
        static int counter = 0;
        appSettings().resetForTests(m_dir.filePath(QStringLiteral("prefs%1.json").arg(++counter)));
        // Follows resetForTests(), which names the file that the store is to use from now on.
        appSettings().init();
    }

    void defaultsWithNothingStored()
    {
        QCOMPARE(state().themeMode(), AppState::ThemeMode::system);
        QCOMPARE(state().fontFamily(), std::optional<QString>(QStringLiteral("HarmonyOS Sans SC")));
        // The same colour as the key "blue" gives, so the default key and the default colour
        // agree.
        QCOMPARE(state().themeColor(), QColor::fromRgba(0xFF6750A4));
        QCOMPARE(state().themeColorKey(), QStringLiteral("blue"));
        QCOMPARE(state().cardOpacity(), 1.0);
        QCOMPARE(state().backgroundImagePath(), QString());
        QVERIFY(state().animationsEnabled());
        // An empty locale means that the system's language is followed; it is not an error.
        QVERIFY(!state().locale());
        QVERIFY(!state().customColors());
        QVERIFY(!state().customSeedColor());
    }

    void gettersReadTheStoreEveryTime()
    {
        // The state object already exists when these values are written, so a copy made at its
        // creation would show the old ones.
        QVERIFY(appSettings().setValue(QStringLiteral("cardOpacity"), 0.35));
        QVERIFY(appSettings().setValue(QStringLiteral("backgroundImagePath"), QStringLiteral("/tmp/bg.png")));
        QVERIFY(appSettings().setValue(QStringLiteral("enableAnimations"), false));
        QCOMPARE(state().cardOpacity(), 0.35);
        QCOMPARE(state().backgroundImagePath(), QStringLiteral("/tmp/bg.png"));
        QVERIFY(!state().animationsEnabled());
        // A value of the wrong kind reads as the default.
        QVERIFY(appSettings().setValue(QStringLiteral("cardOpacity"), 1));
        QCOMPARE(state().cardOpacity(), 1.0);
    }

    void themeMode_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<AppState::ThemeMode>("mode");
        QTest::newRow("light") << "light" << AppState::ThemeMode::light;
        QTest::newRow("dark") << "dark" << AppState::ThemeMode::dark;
        QTest::newRow("system") << "system" << AppState::ThemeMode::system;
        // Names are compared with their case: "Dark" is not "dark" and falls back to system.
        QTest::newRow("unknown") << "Dark" << AppState::ThemeMode::system;
    }

    void themeMode()
    {
        QFETCH(QString, theme);
        QFETCH(AppState::ThemeMode, mode);
        QVERIFY(appSettings().setValue(QStringLiteral("theme"), theme));
        QCOMPARE(state().themeMode(), mode);
    }

    void fontFamily_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("customName");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("named") << "Noto Sans"
                               << "" << std::optional<QString>(QStringLiteral("Noto Sans"));
        // An empty result stands for the system's font. The custom name is filled in here to show
        // that it is ignored without "__custom__".
        QTest::newRow("system default") << "System Default"
                                        << "Custom" << std::optional<QString>();
        QTest::newRow("custom") << "__custom__"
                                << "My Font" << std::optional<QString>(QStringLiteral("My Font"));
        // A custom choice without a name must not yield an empty family name; it reads as the
        // system's font.
        QTest::newRow("custom without name") << "__custom__"
                                             << "" << std::optional<QString>();
    }

    void fontFamily()
    {
        QFETCH(QString, family);
        QFETCH(QString, customName);
        QFETCH(std::optional<QString>, expected);
        QVERIFY(appSettings().setValue(QStringLiteral("fontFamily"), family));
        QVERIFY(appSettings().setValue(QStringLiteral("customFontName"), customName));
        QCOMPARE(state().fontFamily(), expected);
    }

    void themeColor_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("customColors"); // JSON text stored, empty for none
        QTest::addColumn<quint32>("argb");
        QTest::newRow("red") << "red"
                             << "" << 0xFFF44336u;
        QTest::newRow("green") << "green"
                               << "" << 0xFF4CAF50u;
        QTest::newRow("purple") << "purple"
                                << "" << 0xFF9C27B0u;
        QTest::newRow("orange") << "orange"
                                << "" << 0xFFFF9800u;
        QTest::newRow("blue") << "blue"
                              << "" << 0xFF6750A4u;
        // An unknown key gets the default colour, but the key itself is kept as stored, which the
        // end of the test checks.
        QTest::newRow("unknown") << "teal"
                                 << "" << 0xFF6750A4u;
        // 4278190335 is 0xFF0000FF, an opaque blue: alpha in the top byte, then red, green and
        // blue.
        QTest::newRow("custom with seed") << "custom"
                                          << R"({"seedColor":4278190335})" << 0xFF0000FFu;
        QTest::newRow("custom without seed") << "custom"
                                             << R"({"primary":4278190335})" << 0xFF6750A4u;
        QTest::newRow("custom without colours") << "custom"
                                                << "" << 0xFF6750A4u;
        QTest::newRow("custom, seed not an integer") << "custom"
                                                     << R"({"seedColor":"0xFF0000FF"})" << 0xFF6750A4u;
        // A whole number written with ".0" is a double in JSON and is refused, although its value
        // would fit.
        QTest::newRow("custom, seed a double") << "custom"
                                               << R"({"seedColor":4278190335.0})" << 0xFF6750A4u;
        // 4294967296 is 2 to the power of 32, one more than a 32-bit colour can hold. Cut to 32
        // bits it would become 0, a transparent black.
        QTest::newRow("custom, seed out of range") << "custom"
                                                   << R"({"seedColor":4294967296})" << 0xFF6750A4u;
        // The list holds a valid colour number, but without a name it cannot be the seed.
        QTest::newRow("custom, colours not an object") << "custom"
                                                       << R"([4278190335])" << 0xFF6750A4u;
        QTest::newRow("seed ignored unless custom") << "red"
                                                    << R"({"seedColor":4278190335})" << 0xFFF44336u;
    }

    void themeColor()
    {
        QFETCH(QString, key);
        QFETCH(QString, customColors);
        QFETCH(quint32, argb);
        // The key is written in every row, since it decides whether the custom colours are looked
        // at.
        QVERIFY(appSettings().setValue(QStringLiteral("themeColor"), key));
        if (!customColors.isEmpty())
            QVERIFY(appSettings().setValue(QStringLiteral("customColors"), customColors)); // stored as its text
        // Only the list row logs this message. It has to be announced before the getter runs, and
        // Qt Test fails the row if it does not come.
        if (customColors.startsWith(u'['))
            QTest::ignoreMessage(QtCriticalMsg, "Failed to decode JSON setting for key: customColors");
        const QColor color = state().themeColor();
        QCOMPARE(color.rgba(), argb);
        // rgba() would convert from any colour model, so the model is checked separately.
        QCOMPARE(color.spec(), QColor::Rgb);
        QCOMPARE(state().themeColorKey(), key);
    }

    void customColorsKeepsOnlyArgbIntegers()
    {
        // Two of the four entries survive: the text and the negative number are dropped without
        // spoiling the rest. 16 is kept although its alpha is 0, as any value from 0 to 0xFFFFFFFF
        // counts.
        QVERIFY(
            appSettings().setJsonValue(QStringLiteral("customColors"),
                                       OvJson{{"seedColor", 0xFF112233u}, {"accent", 16}, {"bad", "x"}, {"neg", -1}}));
        const auto colors = state().customColors();
        QVERIFY(colors);
        QCOMPARE(colors->size(), 2);
        QCOMPARE(colors->value("seedColor"), 0xFF112233u);
        QCOMPARE(colors->value("accent"), 16u);
        QCOMPARE(state().customSeedColor(), std::optional<quint32>(0xFF112233u));
    }

    void locale_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QString>>("expected");
        // Only "system" maps to an empty result; the other codes in the table come back as they
        // were stored.
        QTest::newRow("system") << "system" << std::optional<QString>();
        QTest::newRow("zh") << "zh" << std::optional<QString>(QStringLiteral("zh"));
        QTest::newRow("en") << "en" << std::optional<QString>(QStringLiteral("en"));
        QTest::newRow("och") << "och" << std::optional<QString>(QStringLiteral("och"));
    }

    void locale()
    {
        QFETCH(QString, language);
        QFETCH(std::optional<QString>, expected);
        QVERIFY(appSettings().setValue(QStringLiteral("language"), language));
        QCOMPARE(state().locale(), expected);
    }

    void everyWriteIsPassedOn()
    {
        // The spy must exist before the first write, as it counts only what is sent after its
        // creation.
        QSignalSpy changed(&state(), &AppState::changed);
        QVERIFY(appSettings().setValue(QStringLiteral("saveChatDrafts"), false));
        // This key was not stored, yet removing it still succeeds and is passed on, so receivers
        // must expect a signal without a real change.
        QVERIFY(appSettings().remove(QStringLiteral("nothing")));
        QVERIFY(appSettings().setJsonValue(QStringLiteral("customColors"), OvJson::object()));
        // One signal for each of the three calls, without merging and without a wait for the event
        // loop.
        QCOMPARE(changed.size(), 3);

        // A refused write changes nothing and tells nobody.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unsupported value kind"));
        // A list is not a kind that setValue() accepts; the store logs it and returns false, and
        // the count stays at 3.
        QVERIFY(!appSettings().setValue(QStringLiteral("theme"), OvJson::array({1, 2})));
        QCOMPARE(changed.size(), 3);
    }

    void disposeStopsPassingOn()
    {
        // Last: the singleton stays unsubscribed.
        QSignalSpy changed(&state(), &AppState::changed);
        // Qt Test runs slots in the order they are declared, so a test that needs the signal has
        // to stand above this one.
        state().dispose();
        QVERIFY(appSettings().setValue(QStringLiteral("theme"), QStringLiteral("dark")));
        QCOMPARE(changed.size(), 0);
        // Reading does not depend on the subscription: the new theme is visible although no signal
        // was sent.
        QCOMPARE(state().themeMode(), AppState::ThemeMode::dark);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestAppState)
#include "tst_models_app_state.moc"
