// Themes from the appearance settings and the motion tokens.
#include "models/app_state.h"
#include "models/settings_service.h"
#include "shell/app_theme.h"
#include "shell/app_theme_color_source.h"
#include "support/test_registry.h"
#include "ui/kit_style.h"
#include "ui/ov_motion.h"
#include "ui/ov_theme.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

class TestTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void seedColour_data();
    void seedColour();
    void customColoursReplaceRoles();
    void cardOpacity_data();
    void cardOpacity();
    void backgroundImageMakesPageTransparent();
    void raisedSurfaceAndSnackBar();
    void schemeContrast();
    void motion();
    void kitRolesFollowTheTheme();

private:
    // Holds the settings file for the whole run, so the tests work on the same file and the same
    // service.
    QTemporaryDir m_dir;
};

void TestTheme::initTestCase()
{
    // Done once for all tests; between rows only the keys listed in init are removed.
    SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
    SettingsService::instance().init();
}

void TestTheme::init()
{
    // Each settings key a test here writes has to be in this list, or its value leaks into the
    // following rows.
    for (const char* key : {"themeColor", "customColors", "backgroundImagePath", "cardOpacity", "enableAnimations"})
        SettingsService::instance().remove(QString::fromLatin1(key));
    // The switch is shared by the whole program, so a motion test that stops early would otherwise
    // leave it off.
    OVMotion::setAnimationsEnabled(true);
}

void TestTheme::seedColour_data()
{
    QTest::addColumn<QString>("themeColor");
    QTest::addColumn<QString>("customColors"); // JSON text, "" for none
    QTest::addColumn<QRgb>("seed");
    QTest::newRow("custom without a seed") << "custom"
                                           << "" << QRgb(0xFF6750A4);
    // 4294901760 is 0xFFFF0000, a red for the primary role only. It does not serve as the seed,
    // which stays at the default.
    QTest::newRow("custom with other colours only") << "custom"
                                                    << R"({"primary": 4294901760})" << QRgb(0xFF6750A4);
    // Colours are stored as decimal ARGB numbers: 4278255360 is 0xFF00FF00, an opaque green.
    QTest::newRow("custom seed") << "custom"
                                 << R"({"seedColor": 4278255360})" << QRgb(0xFF00FF00);
    // "blue" and a name that is not known both end at the default seed.
    QTest::newRow("blue is the default") << "blue"
                                         << "" << QRgb(0xFF6750A4);
    QTest::newRow("unknown name") << "teal"
                                  << "" << QRgb(0xFF6750A4);
}

void TestTheme::seedColour()
{
    QFETCH(QString, themeColor);
    QFETCH(QString, customColors);
    QFETCH(QRgb, seed);
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("themeColor"), themeColor);
    // For an empty text the key stays absent, as init removed it, instead of holding an empty
    // value.
    if (!customColors.isEmpty())
        settings.setJsonValue(QStringLiteral("customColors"), OvJson::parse(customColors.toStdString()));
    QCOMPARE(AppState::instance().themeColor().rgba(), seed);
    // The generated primary follows the seed's hue: same scheme as from the seed directly.
    const OvColorScheme expected = OvColorScheme::fromSeed(QColor::fromRgba(seed), OvColorScheme::Brightness::light);
    // Skipped where the user set a primary, since that colour replaces the generated one and the
    // comparison would not hold.
    if (!customColors.contains("primary")) QCOMPARE(AppTheme::light().colorScheme.primary, expected.primary);
}

void TestTheme::customColoursReplaceRoles()
{
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("themeColor"), QStringLiteral("custom"));
    // The numbers are 0xFFFF0000 for primary and 0xFF0000FF for surface, and each is used
    // unchanged in the light and the dark theme.
    settings.setJsonValue(QStringLiteral("customColors"),
                          OvJson::parse(R"({"primary": 4294901760, "surface": 4278190335, "shadow": 4278190080})"));
    for (const OvThemeData& theme : {AppTheme::light(), AppTheme::dark()}) {
        QCOMPARE(theme.colorScheme.primary.rgba(), QRgb(0xFFFF0000));
        QCOMPARE(theme.colorScheme.surface.rgba(), QRgb(0xFF0000FF));
        QCOMPARE(theme.colorScheme.shadow.rgba(), QRgb(0xFF000000)); // not a user colour: generated
    }
    // Another theme colour ignores the stored colours.
    settings.setValue(QStringLiteral("themeColor"), QStringLiteral("red"));
    QVERIFY(AppTheme::light().colorScheme.primary.rgba() != QRgb(0xFFFF0000));
}

void TestTheme::cardOpacity_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("alpha");
    QTest::newRow("opaque") << 1.0 << 255;
    // 0.5 of 255 is 127.5, which is rounded up to 128.
    QTest::newRow("half") << 0.5 << 128;
    QTest::newRow("none") << 0.0 << 0;
    // Values outside 0 to 1 are clamped: -2 gives alpha 0 and 3 gives 255.
    QTest::newRow("below zero") << -2.0 << 0;
    QTest::newRow("above one") << 3.0 << 255;
    // NaN cannot be clamped by comparison, so it has its own result: a fully opaque card.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 255;
}

void TestTheme::cardOpacity()
{
    QFETCH(double, opacity);
    QFETCH(int, alpha);
    const OvColorScheme scheme = OvColorScheme::fromSeed(QColor(0xFF6750A4), OvColorScheme::Brightness::light);
    const OvThemeData theme = OVTheme::build(std::nullopt, scheme, false, opacity);
    QCOMPARE(theme.card.color.alpha(), alpha);
    // rgb() reports full alpha whatever the colour holds, so this compares the colour alone and
    // shows that the opacity changes nothing else.
    QCOMPARE(theme.card.color.rgb(), scheme.surfaceContainerLow.rgb());
    QCOMPARE(theme.card.radius, 20);
}

void TestTheme::backgroundImageMakesPageTransparent()
{
    const OvColorScheme scheme = OvColorScheme::fromSeed(QColor(0xFF6750A4), OvColorScheme::Brightness::dark);
    const OvThemeData plain = OVTheme::build(QStringLiteral("Noto Sans"), scheme, false, 1.0);
    // Differs from the plain theme only in the background image flag, so any difference below
    // comes from that.
    const OvThemeData image = OVTheme::build(QStringLiteral("Noto Sans"), scheme, true, 1.0);
    QCOMPARE(plain.scaffoldBackground, scheme.surface);
    QCOMPARE(image.scaffoldBackground.alpha(), 0);
    QCOMPARE(image.appBar.background.alpha(), 0);
    // Only the page and the app bar let the image through; cards, dialogs and bottom sheets keep a
    // solid ground for their content.
    QCOMPARE(image.card.color.alpha(), 255);
    QCOMPARE(image.dialog.background.alpha(), 255);
    QCOMPARE(image.bottomSheet.background.alpha(), 255);
    QCOMPARE(image.fontFamily.value_or(QString()), QStringLiteral("Noto Sans"));

    // Through the settings: a stored path selects the transparent form.
    SettingsService::instance().setValue(QStringLiteral("backgroundImagePath"), QStringLiteral("/tmp/bg.png"));
    // The test creates no such file: a stored path is enough to select the transparent form.
    QCOMPARE(AppTheme::light().scaffoldBackground.alpha(), 0);
}

void TestTheme::raisedSurfaceAndSnackBar()
{
    const OvColorScheme light = OvColorScheme::fromSeed(QColor(0xFF6750A4), OvColorScheme::Brightness::light);
    const OvColorScheme dark = OvColorScheme::fromSeed(QColor(0xFF6750A4), OvColorScheme::Brightness::dark);
    const OvThemeData l = OVTheme::build(std::nullopt, light, false, 1.0);
    const OvThemeData d = OVTheme::build(std::nullopt, dark, false, 1.0);
    // Raised surfaces take opposite ends of the container roles: the lowest one in the light
    // theme, a high one in the dark theme.
    QCOMPARE(l.dialog.background, light.surfaceContainerLowest);
    QCOMPARE(d.dialog.background, dark.surfaceContainerHigh);
    QCOMPARE(l.snackBar.background, light.inverseSurface);
    QCOMPARE(l.snackBar.action, light.inversePrimary);
    // The dark snack bar does not use the inverse colours of the light one, so its action takes
    // the normal primary to match.
    QCOMPARE(d.snackBar.background, dark.surfaceContainerHighest);
    QCOMPARE(d.snackBar.action, dark.primary);
    QCOMPARE(l.bottomSheet.barrier.alpha(), 128);
    // Compared with a tolerance, because a colour keeps its alpha in whole steps and 0.32 need not
    // come back exactly.
    QVERIFY(qAbs(l.scrollbar.thumb.alphaF() - 0.32) < 0.01);
    QVERIFY(qAbs(l.scrollbar.activeThumb.alphaF() - 0.55) < 0.01);
    QVERIFY(l.styleSheet().contains(QStringLiteral("QScrollBar")));
}

void TestTheme::schemeContrast()
{
    // Text roles stay readable on their surfaces in both brightnesses.
    for (const auto brightness : {OvColorScheme::Brightness::light, OvColorScheme::Brightness::dark}) {
        // Black and white are included as seeds without a hue, the extreme inputs for a generated
        // scheme.
        for (const QRgb seed : {0xFF6750A4u, 0xFFF44336u, 0xFF4CAF50u, 0xFFFF9800u, 0xFF000000u, 0xFFFFFFFFu}) {
            const OvColorScheme s = OvColorScheme::fromSeed(QColor::fromRgba(seed), brightness);
            // Lightness runs from 0 to 255. On a white surface at 255, for example, the text has
            // to be darker than 105.
            QVERIFY(std::abs(s.onSurface.lightness() - s.surface.lightness()) > 150);
            QVERIFY(std::abs(s.onPrimary.lightness() - s.primary.lightness()) > 80);
        }
    }
}

void TestTheme::motion()
{
    using namespace std::chrono_literals;
    // The child carries no setting of its own, so what it gets comes from its parent or the
    // program's switch.
    QObject parent;
    QObject child(&parent);
    QCOMPARE(OVMotion::respecting(&child, OVMotion::kQuick), 150ms);
    OVMotion::setAnimationsEnabled(false);
    QCOMPARE(OVMotion::respecting(&child, OVMotion::kStandard), 0ms);
    // A null object is accepted and simply follows the program's switch.
    QCOMPARE(OVMotion::respecting(nullptr, OVMotion::kStandard), 0ms);
    parent.setProperty(OVMotion::kScopeProperty, true);
    // The property set on the parent reaches the child and outranks the switch, which is still
    // off, so the full 200 ms return.
    QCOMPARE(OVMotion::respecting(&child, OVMotion::kStandard), 200ms);
    // The kit's own animations follow the program's switch.
    QVERIFY(KitStyle::reducedMotion());
    OVMotion::setAnimationsEnabled(true);
    QVERIFY(!KitStyle::reducedMotion());
}

// The kit reads its roles from the scheme of the palette's brightness and asks
// the theme again after the appearance settings change.
void TestTheme::kitRolesFollowTheTheme()
{
    // Only the window colour is set, as the kit tells light from dark by the palette's brightness.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    // Taken before the theme is installed as source, so this is the colour the kit derives from
    // the palette alone. The last check compares with it.
    const QColor derived = KitStyle::color(light, KitRole::primaryContainer);

    AppThemeColorSource::install();
    // A failing check returns from the test at once, and without the guard the source would stay
    // installed for the tests after it.
    const auto cleanup = qScopeGuard([] { KitStyle::setColorSchemeSource(nullptr); });
    QCOMPARE(KitStyle::color(light, KitRole::primary), AppTheme::light().colorScheme.primary);
    QCOMPARE(KitStyle::color(dark, KitRole::primary), AppTheme::dark().colorScheme.primary);
    QCOMPARE(KitStyle::color(dark, KitRole::onInverseSurface), AppTheme::dark().colorScheme.onInverseSurface);

    const QColor before = KitStyle::color(light, KitRole::primary);
    QVERIFY(SettingsService::instance().setValue(QStringLiteral("themeColor"), QStringLiteral("green")));
    // No refresh is called in between: the kit has to notice the changed setting by itself and not
    // answer with a colour it kept.
    QCOMPARE(KitStyle::color(light, KitRole::primary), AppTheme::light().colorScheme.primary);
    // Makes sure the two themes really differ in this role, so that the comparison above could
    // have caught a stale colour.
    QVERIFY(KitStyle::color(light, KitRole::primary) != before);

    KitStyle::setColorSchemeSource(nullptr);
    // With the source gone the kit falls back to its own derivation and keeps nothing of the
    // theme.
    QCOMPARE(KitStyle::color(light, KitRole::primaryContainer), derived);
}

ORVANE_TEST_MAIN(TestTheme)
#include "tst_shell_theme.moc"
