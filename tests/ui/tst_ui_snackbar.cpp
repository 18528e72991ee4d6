/*
 * Checks a message service that shows one short notice at a time, and the overlay that draws the
 * notice over a window. A new message replaces the text and kind held by the service, emits
 * changed and starts the time again; the overlay follows the service without being told by the
 * test. The overlay tests use windows of a fixed size, so the bar's place can be worked out from
 * the gap constants.
 */
#include "support/test_registry.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_overlay.h"
#include "ui/orvane_snackbar_service.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestSnackbar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void replacementRestartsTheTime();
    void clearNotifiesOnlyWhenShown();
    void removedAfterThreeSeconds();
    void kindsAndColours();
    void overlayPlacementAndWrapping();
    void overlayFadesOnlyWhenFirstShown();
    void overlayIsClickThrough();
};

// Qt Test calls the slot named init before each test function. The service outlives the single
// tests, so without the reset a message or running timer from one would spoil the signal counts of
// the next.
void TestSnackbar::init()
{
    OrvaneSnackbarService::instance().resetForTests();
}

void TestSnackbar::replacementRestartsTheTime()
{
    OrvaneSnackbarService& service = OrvaneSnackbarService::instance();
    QSignalSpy changes(&service, &OrvaneSnackbarService::changed);
    service.showError(QStringLiteral("first"));
    QTest::qWait(2000);
    // This comes 2 s into the first message's time. After the 1.5 s wait below, 3.5 s have passed
    // since the first message but only 1.5 s since this one, so a timer that had not been
    // restarted would already have removed it.
    service.show(QStringLiteral("second"));
    QCOMPARE(service.message(), std::optional<QString>(QStringLiteral("second")));
    QCOMPARE(service.type(), SnackbarType::info);
    QCOMPARE(changes.count(), 2);
    // The first message's 3 s pass: the second one, posted later, stays.
    QTest::qWait(1500);
    QCOMPARE(service.message(), std::optional<QString>(QStringLiteral("second")));
    // It goes once its own 3 s are over.
    QTRY_VERIFY_WITH_TIMEOUT(!service.message(), 3000);
    // Two messages and one expiry make three signals.
    QCOMPARE(changes.count(), 3);
}

void TestSnackbar::clearNotifiesOnlyWhenShown()
{
    OrvaneSnackbarService& service = OrvaneSnackbarService::instance();
    QSignalSpy changes(&service, &OrvaneSnackbarService::changed);
    service.clear();
    QCOMPARE(changes.count(), 0);
    service.showSuccess(QStringLiteral("done"));
    service.clear();
    QCOMPARE(changes.count(), 2);
    QVERIFY(!service.message());
    // The timer must stop with the message, or it would fire later with nothing left to remove.
    QVERIFY(!service.timer().isActive());
    service.clear();
    QCOMPARE(changes.count(), 2);
}

void TestSnackbar::removedAfterThreeSeconds()
{
    OrvaneSnackbarService& service = OrvaneSnackbarService::instance();
    service.show(QStringLiteral("transient"));
    QVERIFY(service.timer().isActive());
    QCOMPARE(service.timer().interval(), 3000);
    QVERIFY(service.timer().isSingleShot());
    QTRY_VERIFY_WITH_TIMEOUT(!service.message().has_value(), 5000);
}

void TestSnackbar::kindsAndColours()
{
    QWidget window;
    window.resize(600, 400);
    auto* overlay = new OrvaneSnackbarOverlay(&window);
    // Expected colours are taken from the overlay's own palette, so the comparison holds whatever
    // colours the platform supplies.
    const QPalette& palette = overlay->palette();
    OrvaneSnackbarService::instance().showError(QStringLiteral("failed"));
    QCOMPARE(overlay->backgroundColor(), KitStyle::color(palette, KitRole::error));
    QCOMPARE(overlay->foregroundColor(), KitStyle::color(palette, KitRole::onError));
    OrvaneSnackbarService::instance().show(QStringLiteral("note"));
    QCOMPARE(overlay->shownType(), SnackbarType::info);
    QCOMPARE(overlay->shownText(), QStringLiteral("note"));
    QCOMPARE(overlay->backgroundColor(), KitStyle::color(palette, KitRole::inverseSurface));
    QCOMPARE(overlay->foregroundColor(), KitStyle::color(palette, KitRole::onInverseSurface));
    OrvaneSnackbarService::instance().showSuccess(QStringLiteral("saved"));
    QCOMPARE(overlay->backgroundColor(), KitStyle::color(palette, KitRole::primary));
}

void TestSnackbar::overlayPlacementAndWrapping()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto* overlay = new OrvaneSnackbarOverlay(&window);
    QCOMPARE(overlay->geometry(), window.rect());
    OrvaneSnackbarService::instance().show(QStringLiteral("Short"));
    QRect bar = overlay->snackbarRect();
    // QRect::bottom() is top + height - 1, so one is added to get the bar's true lower edge.
    QCOMPARE(bar.bottom() + 1, 300 - OrvaneSnackbarOverlay::kBottomGap);
    QVERIFY(qAbs(bar.center().x() - 200) <= 1);
    const int oneLine = bar.height();

    // Each run of five x becomes "word ", which gives twelve words in 60 characters with spaces to
    // break at.
    OrvaneSnackbarService::instance().show(QString(60, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("word ")));
    bar = overlay->snackbarRect();
    QVERIFY(bar.left() >= OrvaneSnackbarOverlay::kSideGap);
    QVERIFY(bar.right() < 400 - OrvaneSnackbarOverlay::kSideGap);
    QVERIFY(bar.height() > oneLine); // wrapped, not cut
    QCOMPARE(bar.bottom() + 1, 300 - OrvaneSnackbarOverlay::kBottomGap);

    window.resize(500, 300);
    QCOMPARE(overlay->geometry(), window.rect());
}

void TestSnackbar::overlayFadesOnlyWhenFirstShown()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto* overlay = new OrvaneSnackbarOverlay(&window);
    OrvaneSnackbarService::instance().show(QStringLiteral("one"));
    QVERIFY(overlay->isSnackbarShown());
    // The event loop has not run since the message was posted, so the fade cannot have finished
    // yet.
    QVERIFY(overlay->opacity() < 1.0);
    QTRY_COMPARE(overlay->opacity(), 1.0);
    OrvaneSnackbarService::instance().showError(QStringLiteral("two"));
    QCOMPARE(overlay->opacity(), 1.0); // replaced without a new fade
    OrvaneSnackbarService::instance().clear();
    QVERIFY(!overlay->isSnackbarShown()); // removed at once
    QVERIFY(overlay->snackbarRect().isEmpty());
}

void TestSnackbar::overlayIsClickThrough()
{
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton(QStringLiteral("beneath"), &window);
    button->setGeometry(0, 200, 400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* overlay = new OrvaneSnackbarOverlay(&window);
    OrvaneSnackbarService::instance().show(QStringLiteral("over the button"));
    const QPoint centre = overlay->snackbarRect().center();
    QVERIFY(button->geometry().contains(centre));
    // childAt() passes over widgets that are transparent for mouse events. Getting the button at
    // the bar's centre therefore shows that a click there reaches what lies beneath.
    QCOMPARE(window.childAt(centre), button);
    // A page added later does not cover the snackbar.
    auto* later = new QWidget(&window);
    later->setGeometry(window.rect());
    later->show();
    // Qt stacks sibling widgets in the order of the children list, the last on top, so the overlay
    // has to move behind the newcomer in that list to be drawn above it.
    QVERIFY(window.children().indexOf(overlay) > window.children().indexOf(later));
}

ORVANE_TEST_MAIN(TestSnackbar)
#include "tst_ui_snackbar.moc"
