// The layout rules, the two-pane frame with its divider, and the side panel,
// with a real preferences file in a temporary folder.
#include "models/settings_service.h"
#include "shell/responsive_sidebar.h"
#include "shell/responsive_sidebar_layer.h"
#include "shell/section_two_pane_shell.h"
#include "shell/wide_screen_helper.h"
#include "support/test_registry.h"
#include "ui/kit_navigation.h"
#include "ui/overlay_host.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

// Checks the adaptive layout from the bare width rules up to real windows. Table rows feed modes,
// thresholds and widths to WideScreenHelper and drag sequences to SectionTwoPaneShell, first
// without showing a window, then with real geometry and mouse events. The last test opens a side
// panel in an OverlayHost and awaits its result. The tests share the SettingsService singleton,
// which init() points at a new file for each test function and data row, so a row sees only the
// keys it stored itself. The metatype declaration lets WindowSizeClass be a table column.
Q_DECLARE_METATYPE(WindowSizeClass)

namespace {

SectionTwoPaneShell::Options forumOptions()
{
    // The tests below show the numbers at work: 320 is the default width, 260 the smallest and 520
    // the largest expanded width, 200 the point at or under which a release collapses the pane,
    // and 72 the collapsed width. The first text is the prefix of the stored keys, forum_width and
    // forum_collapsed.
    return {QStringLiteral("forum"), 320, 260, 520, 200, 72, QStringLiteral("Drag to resize panels")};
}

} // namespace

class TestResponsiveLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void sizeClasses_data();
    void sizeClasses();
    void divider_data();
    void divider();
    void dividerTapAndRestore();
    void paneGeometry();
    void dividerMouseDrag();
    void sidebarWideClosesWithValueOrBarrier();

private:
    // Holds the preferences file of the running test; deleting it removes the folder, so it has to
    // live until cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestResponsiveLayout::init()
{
    // Qt Test runs this before each data row too, and a new folder means no stored value leaks
    // from one row into the next.
    m_dir = std::make_unique<QTemporaryDir>();
    SettingsService::instance().resetForTests(m_dir->filePath(QStringLiteral("preferences.json")));
    SettingsService::instance().init();
    // Overlays go to the OverlayHost around the context if there is one, otherwise to its window;
    // a null context without a host gives null.
    KitNavigation::setRootOverlayLookupForTests([](QWidget* context) -> QWidget* {
        if (OverlayHost* host = OverlayHost::of(context)) return host;
        return context ? context->window() : nullptr;
    });
}

void TestResponsiveLayout::cleanup()
{
    // The lookup is static, so it is taken out before another test can meet it.
    KitNavigation::setRootOverlayLookupForTests({});
    m_dir.reset();
}

void TestResponsiveLayout::sizeClasses_data()
{
    QTest::addColumn<QString>("mode");
    // Leaving the key out is different from storing a number: only then does the helper use its
    // own default.
    QTest::addColumn<int>("wideThreshold"); // -1: not stored
    QTest::addColumn<int>("splitThreshold");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<WindowSizeClass>("sizeClass");
    using C = WindowSizeClass;
    QTest::newRow("defaults, 599") << "auto" << -1 << -1 << 599.0 << false << C::compact;
    QTest::newRow("defaults, 600") << "auto" << -1 << -1 << 600.0 << true << C::medium;
    QTest::newRow("defaults, 800 is wide but medium") << "auto" << -1 << -1 << 800.0 << true << C::medium;
    QTest::newRow("defaults, 1000") << "auto" << -1 << -1 << 1000.0 << true << C::expanded;
    // The stored wide threshold is held between 400 and 1200. With 300 stored, 400 is already wide
    // and 399 is not; with 5000 stored, the change comes at 1200.
    QTest::newRow("threshold 300 acts as 400") << "auto" << 300 << -1 << 400.0 << true << C::medium;
    QTest::newRow("threshold 300, width 399") << "auto" << 300 << -1 << 399.0 << false << C::compact;
    QTest::newRow("threshold 5000 acts as 1200") << "auto" << 5000 << -1 << 1200.0 << true << C::expanded;
    QTest::newRow("threshold 5000, width 1199") << "auto" << 5000 << -1 << 1199.0 << false << C::compact;
    // Expanded needs both thresholds. With wide at 600 and split at 500, a width of 550 passes the
    // split but is not wide, so it stays compact; at 600 both hold and medium is skipped.
    QTest::newRow("split below wide: 550 compact") << "auto" << 600 << 500 << 550.0 << false << C::compact;
    QTest::newRow("split below wide: 600 expanded") << "auto" << 600 << 500 << 600.0 << true << C::expanded;
    // The forced modes ignore the width altogether and give the two extreme classes, never medium.
    QTest::newRow("forceWide at 300") << "forceWide" << -1 << -1 << 300.0 << true << C::expanded;
    QTest::newRow("forceNarrow at 2000") << "forceNarrow" << -1 << -1 << 2000.0 << false << C::compact;
    QTest::newRow("unknown mode follows width") << "sideways" << -1 << -1 << 700.0 << true << C::medium;
}

void TestResponsiveLayout::sizeClasses()
{
    QFETCH(QString, mode);
    QFETCH(int, wideThreshold);
    QFETCH(int, splitThreshold);
    QFETCH(double, width);
    QFETCH(bool, wide);
    QFETCH(WindowSizeClass, sizeClass);
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("layoutMode"), mode);
    // A negative column value means the key is not written.
    if (wideThreshold >= 0) settings.setValue(QStringLiteral("wideScreenThreshold"), wideThreshold);
    if (splitThreshold >= 0) settings.setValue(QStringLiteral("splitScreenThreshold"), splitThreshold);
    QCOMPARE(WideScreenHelper::isWideWithWidth(width), wide);
    QCOMPARE(WideScreenHelper::sizeClassWithWidth(width), sizeClass);

    // The same rules through a window of that width.
    QWidget window;
    // The window is never shown; its size alone decides. The widths in the table are whole
    // numbers, so the cast loses nothing.
    window.resize(static_cast<int>(width), 700);
    QCOMPARE(WideScreenHelper::isWide(&window), wide);
    QCOMPARE(WideScreenHelper::sizeClassOf(&window), sizeClass);
}

void TestResponsiveLayout::divider_data()
{
    // Each step: a drag by dx (a number) or "end" for the release.
    QTest::addColumn<QList<double>>("drags"); // NaN marks a release
    // The last three columns are read after the whole sequence, not after each step.
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("paneWidth");
    const double end = qQNaN();
    // The pane starts at 320, so this drag ends at 170 and the release collapses it. The
    // remembered width becomes the minimum of 260, while the pane itself takes 72.
    QTest::newRow("release below 200 collapses") << QList<double>{-150, end} << true << 260.0 << 72.0;
    // 320 - 120 is exactly 200: the threshold itself still collapses.
    QTest::newRow("release at 200 collapses") << QList<double>{-120, end} << true << 260.0 << 72.0;
    // 320 - 90 = 230 lies between the threshold and the minimum, so the release widens the pane to
    // 260 instead of collapsing it.
    QTest::newRow("release at 230 snaps to 260") << QList<double>{-90, end} << false << 260.0 << 260.0;
    QTest::newRow("never beyond 520") << QList<double>{400, end} << false << 520.0 << 520.0;
    // No release follows, so nothing collapses yet: the raw result of -180 is held at 200, which
    // is under the minimum a release would restore.
    QTest::newRow("while dragging, the threshold is the floor") << QList<double>{-500} << false << 200.0 << 200.0;
    // After the collapse, the drag by 30 only opens the pane at 260 and its distance is not added;
    // the next 40 then gives 300.
    QTest::newRow("collapsed drag expands at 260, then follows")
        << QList<double>{-150, end, 30, 40} << false << 300.0 << 300.0;
}

void TestResponsiveLayout::divider()
{
    QFETCH(QList<double>, drags);
    QFETCH(bool, collapsed);
    QFETCH(double, width);
    QFETCH(double, paneWidth);
    // Forced wide, because the shell is not shown and its own width should not decide the layout.
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), "forceWide");
    SectionTwoPaneShell shell(new QLabel(QStringLiteral("content")), new QLabel(QStringLiteral("list")), true,
                              forumOptions());
    for (double step : drags) {
        // NaN is not equal even to itself, so a comparison with == would miss the release marker.
        if (qIsNaN(step))
            shell.endDrag();
        else
            shell.dragBy(step);
    }
    QCOMPARE(shell.isCollapsed(), collapsed);
    // sidebarWidth() is the remembered expanded width, listPaneWidth() what the pane takes now;
    // they differ while it is collapsed.
    QCOMPARE(shell.sidebarWidth(), width);
    QCOMPARE(shell.listPaneWidth(), paneWidth);
}

void TestResponsiveLayout::dividerTapAndRestore()
{
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("layoutMode"), "forceWide");
    {
        // A tap on an expanded divider does nothing; a stored width of 100 shows as 260.
        settings.setValue(QStringLiteral("forum_width"), 100);
        // The shell reads the stored width when it is built, so the value has to be in the
        // settings before this line.
        SectionTwoPaneShell shell(new QWidget, new QWidget, true, forumOptions());
        QCOMPARE(shell.sidebarWidth(), 260.0);
        shell.tapDivider();
        QCOMPARE(shell.isCollapsed(), false);
        QCOMPARE(shell.sidebarWidth(), 260.0);
        // Collapse, which persists both keys.
        shell.dragBy(-100);
        // 260 - 100 = 160 is under the threshold of 200, so the release collapses the pane.
        shell.endDrag();
        QVERIFY(shell.isCollapsed());
    }
    // The fallbacks here and below are the opposite of what is expected, so a key that was never
    // written fails the test.
    QCOMPARE(settings.getValue(QStringLiteral("forum_collapsed"), false), true);
    QCOMPARE(settings.getValue(QStringLiteral("forum_width"), 0.0), 260.0);
    {
        // A second shell stands for the next start: it knows the collapsed state only from the
        // settings.
        SectionTwoPaneShell shell(new QWidget, new QWidget, true, forumOptions());
        QVERIFY(shell.isCollapsed());
        // A tap on the collapsed divider opens it at the default width, and persists.
        shell.tapDivider();
        QVERIFY(!shell.isCollapsed());
        // The stored width was 260, so 320 shows that the tap goes to the default and not back to
        // the last width.
        QCOMPARE(shell.sidebarWidth(), 320.0);
    }
    QCOMPARE(settings.getValue(QStringLiteral("forum_collapsed"), true), false);
    QCOMPARE(settings.getValue(QStringLiteral("forum_width"), 0.0), 320.0);
}

void TestResponsiveLayout::paneGeometry()
{
    auto& settings = SettingsService::instance();
    auto* content = new QLabel(QStringLiteral("content"));
    auto* list = new QLabel(QStringLiteral("list"));
    settings.setValue(QStringLiteral("layoutMode"), "forceWide");
    SectionTwoPaneShell shell(content, list, true, forumOptions());
    shell.resize(1200, 800);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    // The list ends 6 pixels before the divider at 320 and starts 12 below the top, which makes it
    // 314 by 788.
    QCOMPARE(list->geometry(), QRect(0, 12, 320 - 6, 800 - 12));
    QCOMPARE(shell.divider()->geometry(), QRect(320, 0, 12, 800));
    // The divider covers 320 to 332, so the content begins at 332 and keeps 12 pixels free on the
    // right: 1200 - 332 - 12 = 856 wide.
    QCOMPARE(content->geometry(), QRect(332, 12, 1200 - 332 - 12, 800 - 12));

    // Without the split flag only the list pane shows, over the full width.
    shell.setSplit(false);
    // The change may take effect only in the event loop, so the test polls; the geometry is
    // compared once the hiding is done.
    QTRY_VERIFY(content->isHidden());
    QCOMPARE(list->geometry(), QRect(0, 0, 1200, 800));

    // Outside the expanded layout only the content pane shows.
    settings.setValue(QStringLiteral("layoutMode"), "forceNarrow");
    // No call to the shell here: a living shell follows a changed layout mode by itself, and the
    // missing split flag no longer matters.
    QTRY_VERIFY(list->isHidden());
    QVERIFY(content->isVisible());
    QCOMPARE(content->geometry(), QRect(0, 0, 1200, 800));
}

void TestResponsiveLayout::dividerMouseDrag()
{
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), "forceWide");
    SectionTwoPaneShell shell(new QWidget, new QWidget, true, forumOptions());
    shell.resize(1200, 800);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QWidget* divider = shell.divider();
    QCOMPARE(divider->cursor().shape(), Qt::SizeHorCursor);
    const QPoint start(6, 400);
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    // A move event has no button of its own; the held left button is given in the buttons
    // argument, which is what tells a drag from a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-140, 0)),
                     QPointF(divider->mapToGlobal(start + QPoint(-140, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(divider, &move);
    QVERIFY(shell.isDragging());
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(-140, 0));
    QVERIFY(!shell.isDragging());
    // 320 - 140 = 180, under the threshold of 200, so the mouse release collapses the pane just as
    // endDrag() does above.
    QVERIFY(shell.isCollapsed());
    QTRY_COMPARE(shell.divider()->geometry().x(), 72);
}

void TestResponsiveLayout::sidebarWideClosesWithValueOrBarrier()
{
    OverlayHost host;
    host.resize(1000, 700);
    auto* page = new QWidget();
    host.addLayer(page, OverlayHost::Layer::content);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Closed through its callback: the value comes back.
    ResponsiveSidebar::Close close;
    // The builder receives the close callback and the test keeps a copy, so that it can close the
    // panel from outside. The panel is built before show() first suspends, which is why the layer
    // can be looked up right after it.
    auto task = ResponsiveSidebar::show(page, [&close](QWidget*, const ResponsiveSidebar::Close& c) {
        close = c;
        return new QLabel(QStringLiteral("panel"));
    });
    auto* layer = host.findChild<ResponsiveSidebarLayer*>();
    QVERIFY(layer);
    const QRect panel = layer->panelRect();
    // QRect::right() is left + width - 1, hence the extra 1 beside the margin of 12.
    QCOMPARE(panel.right(), 1000 - 12 - 1);
    QVERIFY(panel.width() <= 360);
    // waitFor() runs an event loop until the task ends, so the closing call must be queued first
    // and run inside it.
    QTimer::singleShot(0, [&close] { close(QStringLiteral("chosen")); });
    QCOMPARE(QCoro::waitFor(std::move(task)).toString(), QStringLiteral("chosen"));

    // A click on the barrier dismisses it without a value; a click inside does not.
    auto second = ResponsiveSidebar::show(
        page, [](QWidget*, const ResponsiveSidebar::Close&) { return new QLabel(QStringLiteral("panel")); });
    QTRY_VERIFY(host.findChild<ResponsiveSidebarLayer*>());
    // Children are listed in the order they were added, so last() is the new layer even if the
    // first one is still waiting to be deleted.
    layer = host.findChildren<ResponsiveSidebarLayer*>().last();
    QTest::mouseClick(layer, Qt::LeftButton, {}, layer->panelRect().center());
    QVERIFY(layer->isVisible());
    // The panel is at most 360 wide and ends at 987, so its left edge is at 628 or more and (20,
    // 20) is surely on the barrier.
    QTimer::singleShot(0, [layer] { QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(20, 20)); });
    // An invalid QVariant is how the caller sees a dismissal without a choice.
    QVERIFY(!QCoro::waitFor(std::move(second)).isValid());
}

ORVANE_TEST_MAIN(TestResponsiveLayout)
#include "tst_shell_responsive_layout.moc"
