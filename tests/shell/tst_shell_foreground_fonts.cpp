// Foreground tracking on real windows and the font choices.
#include "shell/app_foreground_service.h"
#include "shell/font_loader_service.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class TestForegroundFonts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void notifiesOncePerChange();
    void followsWindowActivation();
    void fontChoices();
    void loadFont();
};

void TestForegroundFonts::init()
{
    // Both services are singletons and would carry their state from one test into the next.
    AppForegroundService::instance().resetForTests();
    FontLoaderService::instance().resetForTests();
}

void TestForegroundFonts::notifiesOncePerChange()
{
    auto& service = AppForegroundService::instance();
    QSignalSpy spy(&service, &AppForegroundService::changed);
    // After a reset the program counts as in front, even without a window.
    QVERIFY(service.isForeground());
    service.onWindowFocus(); // already in front
    QCOMPARE(spy.count(), 0);
    // Two blurs in a row are one change, so the count goes to 1 and not 2.
    service.onWindowBlur();
    service.onWindowBlur();
    QCOMPARE(spy.count(), 1);
    QVERIFY(!service.isForeground());
    // Hidden to the tray and shown again.
    service.setForeground(true);
    QCOMPARE(spy.count(), 2);
}

void TestForegroundFonts::followsWindowActivation()
{
    auto& service = AppForegroundService::instance();
    QWidget window;
    // Not shown yet: not in front.
    service.initialize(&window);
    // initialize() takes over the state of the window at once: the value goes from true to false
    // with no event processed in between.
    QVERIFY(!service.isForeground());
    window.show();
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(service.isForeground());

    QWidget other;
    other.show();
    // Created after the first activation, so the two signals counted below are the loss to the
    // other window and the return.
    QSignalSpy spy(&service, &AppForegroundService::changed);
    QApplication::setActiveWindow(&other);
    // Activation may arrive through the event loop, so the state is polled instead of read once.
    QTRY_VERIFY(!service.isForeground());
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(service.isForeground());
    QCOMPARE(spy.count(), 2);

    // Minimised or hidden, the window is not in front even while it keeps the focus.
    window.showMinimized();
    QTRY_VERIFY(!service.isForeground());
    window.showNormal();
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(service.isForeground());
    window.hide();
    QTRY_VERIFY(!service.isForeground());
}

void TestForegroundFonts::fontChoices()
{
    auto& fonts = FontLoaderService::instance();
    const QStringList choices = fonts.getSystemFonts();
    QVERIFY(choices.size() >= 3);
    // The fixed entries come first whatever is installed; the sorting applies only to the families
    // after them.
    QCOMPARE(choices.mid(0, 3), (QStringList{"System Default", "HarmonyOS Sans SC", "__custom__"}));
    const QStringList installed = choices.mid(3);
    QStringList sorted = installed;
    // QString's own order compares code units and ignores the locale: "Zeta" sorts before "alpha".
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a < b; });
    QCOMPARE(installed, sorted);
    QStringList unique = installed;
    // removeDuplicates() edits the list in place and returns how many entries it dropped, hence
    // the copy.
    QCOMPARE(unique.removeDuplicates(), qsizetype(0));
    // Listed once per process.
    QCOMPARE(fonts.getSystemFonts(), choices);
}

void TestForegroundFonts::loadFont()
{
    auto& fonts = FontLoaderService::instance();
    // The default entry names no family, so there is nothing to load and the result is the same as
    // for an unknown name.
    QCOMPARE(fonts.loadFont(QStringLiteral("System Default")), std::nullopt);
    QCOMPARE(fonts.loadFont(QStringLiteral("HarmonyOS Sans SC")), std::optional<QString>("HarmonyOS Sans SC"));
    QCOMPARE(fonts.loadFont(QStringLiteral("No Such Family 4711")), std::nullopt);
    const QStringList installed = QFontDatabase::families();
    // Placed last because QSKIP leaves the function; the checks above have then already run.
    if (installed.isEmpty()) QSKIP("no fonts installed");
    QCOMPARE(fonts.loadFont(installed.first()), std::optional<QString>(installed.first()));
}

ORVANE_TEST_MAIN(TestForegroundFonts)
#include "tst_shell_foreground_fonts.moc"
