// The window's layer stack: fixed order of the layers whatever the order of
// insertion, alert layers among the modal ones, and the snackbar on top
// letting clicks through to the page.
#include "support/test_registry.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/overlay_host.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

// Each test builds its own OverlayHost and compares object names from bottom to top, so every
// layer that takes part in a comparison needs a name first.
class TestOverlayHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void layersKeepTheirOrder();
    void alertLayerSitsAmongModalLayers();
    void snackbarOverEverythingLetsClicksThrough();
    void concealedDialogsAndTransfersLieUnderThePages();

private:
    static QStringList order(const OverlayHost& host);
};

void TestOverlayHost::init()
{
    // Lets KitNavigation find the host that a widget belongs to, which raiseLayer() and the
    // dialogs in these tests work with.
    KitNavigation::setRootOverlayLookupForTests([](QWidget* context) -> QWidget* { return OverlayHost::of(context); });
    // The service is a single shared instance, so it is reset before and after each test to keep a
    // message from one test out of the next.
    OrvaneSnackbarService::instance().resetForTests();
}

void TestOverlayHost::cleanup()
{
    // An empty function takes the lookup of init() out again.
    KitNavigation::setRootOverlayLookupForTests({});
    OrvaneSnackbarService::instance().resetForTests();
}

// Turns the host's stack into names, lowest layer first, so that a failed comparison prints
// readable lists.
QStringList TestOverlayHost::order(const OverlayHost& host)
{
    QStringList names;
    for (QWidget* child : host.stackedChildren())
        names << child->objectName();
    return names;
}

void TestOverlayHost::layersKeepTheirOrder()
{
    OverlayHost host;
    host.resize(600, 400);
    // Gives each widget its name before it joins the host. Layers fill the host unless the caller
    // passes false.
    const auto add = [&host](const char* name, OverlayHost::Layer layer, bool fill = true) {
        auto* widget = new QWidget();
        widget->setObjectName(QString::fromLatin1(name));
        host.addLayer(widget, layer, fill);
        return widget;
    };
    // Inserted out of order.
    add("snackbar", OverlayHost::Layer::snackbar);
    add("cards", OverlayHost::Layer::sessionCards);
    QWidget* content = add("content", OverlayHost::Layer::content);
    add("banners", OverlayHost::Layer::banners, false);
    add("background", OverlayHost::Layer::background);
    add("transfer", OverlayHost::Layer::transfer, false);
    QCOMPARE(order(host), (QStringList{"background", "content", "banners", "transfer", "cards", "snackbar"}));

    // Raising a lower layer does not lift it above a higher one.
    content->raise();
    // The layer is raised both through Qt and through KitNavigation; the order is read after the
    // two calls, and content must still be second from the bottom.
    KitNavigation::raiseLayer(content);
    QCOMPARE(order(host), (QStringList{"background", "content", "banners", "transfer", "cards", "snackbar"}));

    // Filled layers follow the host's size; the others keep their own.
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.resize(900, 500);
    // Retried because the new geometry may arrive with a later event. The filled layer must cover
    // the whole 900 by 500 host.
    QTRY_COMPARE(content->geometry(), QRect(0, 0, 900, 500));
}

void TestOverlayHost::alertLayerSitsAmongModalLayers()
{
    OverlayHost host;
    host.resize(800, 600);
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("content"));
    host.addLayer(page, OverlayHost::Layer::content);
    auto* snackbar = new QWidget();
    snackbar->setObjectName(QStringLiteral("snackbar"));
    host.addLayer(snackbar, OverlayHost::Layer::snackbar);
    auto* banners = new QWidget();
    banners->setObjectName(QStringLiteral("banners"));
    host.addLayer(banners, OverlayHost::Layer::banners, false);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Two alert dialogs: each goes above the page, below the banners; the newer on top.
    auto first = OrvaneDialogOverlay::show(
        page, [](const OrvaneDialogOverlay::OnPop&) { return new QLabel("a"); }, true);
    auto second = OrvaneDialogOverlay::show(
        page, [](const OrvaneDialogOverlay::OnPop&) { return new QLabel("b"); }, true);
    // No events are processed after the two calls, so both overlays must already be in the host
    // when show() returns. They are expected in the order of opening; swapped names would fail the
    // comparison below.
    const QList<OrvaneDialogOverlay*> layers = host.findChildren<OrvaneDialogOverlay*>();
    QCOMPARE(layers.size(), 2);
    layers.at(0)->setObjectName(QStringLiteral("alert1"));
    layers.at(1)->setObjectName(QStringLiteral("alert2"));
    QTRY_COMPARE(order(host), (QStringList{"content", "alert1", "alert2", "banners", "snackbar"}));
    // Below the title bar strip.
    QCOMPARE(layers.at(0)->geometry().top(), OrvaneDialogOverlay::kTopInset);
    // The close is requested before the wait, because waitFor() blocks until the task ends. The
    // value passed here comes back as the result of the task.
    layers.at(1)->requestClose(QStringLiteral("x"));
    QCOMPARE(QCoro::waitFor(std::move(second)).toString(), QStringLiteral("x"));
    layers.at(0)->requestClose();
    // Closing without a value ends the task with an invalid result, which callers can tell from a
    // chosen answer.
    QVERIFY(!QCoro::waitFor(std::move(first)).isValid());
}

void TestOverlayHost::snackbarOverEverythingLetsClicksThrough()
{
    OverlayHost host;
    host.resize(800, 600);
    auto* button = new QPushButton(QStringLiteral("under"));
    auto* page = new QWidget();
    button->setParent(page);
    // The button covers the whole page, so wherever the snackbar appears there is something to
    // click beneath it.
    button->setGeometry(0, 0, 800, 600);
    host.addLayer(page, OverlayHost::Layer::content);
    auto* snackbar = new OrvaneSnackbarOverlay(&host);
    host.addLayer(snackbar, OverlayHost::Layer::snackbar);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    OrvaneSnackbarService::instance().show(QStringLiteral("Saved"), SnackbarType::success);
    QTRY_VERIFY(snackbar->isSnackbarShown());
    QCOMPARE(host.stackedChildren().last(), snackbar);
    QSignalSpy clicked(button, &QPushButton::clicked);
    const QPoint onSnackbar = snackbar->snackbarRect().center();
    // QTest sends a click straight to the widget it is given and does no hit testing of its own.
    // childAt() does that part: the snackbar is topmost, yet the button must be found at its
    // centre.
    QCOMPARE(host.childAt(onSnackbar), button);
    // The point is in host coordinates and has to be mapped into those of the button.
    QTest::mouseClick(host.childAt(onSnackbar), Qt::LeftButton, {}, button->mapFrom(&host, onSnackbar));
    QCOMPARE(clicked.count(), 1);
}

// While the program is locked the pages (the lock screen) cover the alert
// dialogs and the transfer overlay, which take no input, also a dialog opened
// meanwhile; unlocking puts everything back as it was.
void TestOverlayHost::concealedDialogsAndTransfersLieUnderThePages()
{
    OverlayHost host;
    host.resize(800, 600);
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("content"));
    page->setAutoFillBackground(true);
    host.addLayer(page, OverlayHost::Layer::content);
    auto* transfer = new QWidget();
    transfer->setObjectName(QStringLiteral("transfer"));
    // Lies well inside the 800 by 600 host, so its centre, about (689, 539), is also a point of
    // the page and can show which of the two is hit.
    transfer->setGeometry(600, 500, 180, 80);
    host.addLayer(transfer, OverlayHost::Layer::transfer, false);
    auto* banners = new QWidget();
    banners->setObjectName(QStringLiteral("banners"));
    host.addLayer(banners, OverlayHost::Layer::banners, false);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto before = OrvaneDialogOverlay::show(
        page, [](const OrvaneDialogOverlay::OnPop&) { return new QLineEdit(); }, true);
    QList<OrvaneDialogOverlay*> dialogs = host.findChildren<OrvaneDialogOverlay*>();
    QCOMPARE(dialogs.size(), 1);
    dialogs.at(0)->setObjectName(QStringLiteral("alert1"));
    QTRY_COMPARE(order(host), (QStringList{"content", "alert1", "banners", "transfer"}));
    // Puts the focus inside the dialog so that concealing has a focus to take away.
    dialogs.at(0)->findChild<QLineEdit*>()->setFocus();

    host.setConcealed(true);
    // Compared without retrying: the new order must be in place when setConcealed() returns. The
    // dialog and the transfer layer drop below the content in their former order, while the
    // banners stay above it.
    QCOMPARE(order(host), (QStringList{"alert1", "transfer", "content", "banners"}));
    QVERIFY(!dialogs.at(0)->isEnabled());
    QVERIFY(!transfer->isEnabled());
    // Also holds when no widget has the focus at all, as a null widget has no ancestor.
    QVERIFY(!dialogs.at(0)->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(host.childAt(transfer->geometry().center()), page);

    // Opened while locked: under the pages and disabled before it is shown.
    auto during = OrvaneDialogOverlay::show(
        page, [](const OrvaneDialogOverlay::OnPop&) { return new QLineEdit(); }, true);
    dialogs = host.findChildren<OrvaneDialogOverlay*>();
    QCOMPARE(dialogs.size(), 2);
    dialogs.at(1)->setObjectName(QStringLiteral("alert2"));
    // The new dialog goes directly under the content, above the transfer layer that was concealed
    // earlier.
    QCOMPARE(order(host), (QStringList{"alert1", "transfer", "alert2", "content", "banners"}));
    QVERIFY(!dialogs.at(1)->isEnabled());
    QLineEdit* field = dialogs.at(1)->findChild<QLineEdit*>();
    // Qt refuses focus to a disabled widget, and the field is disabled through its dialog.
    field->setFocus();
    QVERIFY(!field->hasFocus());

    host.setConcealed(false);
    // Each layer returns to its own place, not to its concealed sequence: alert2 lay above the
    // transfer layer and is now below it again.
    QCOMPARE(order(host), (QStringList{"content", "alert1", "alert2", "banners", "transfer"}));
    QVERIFY(dialogs.at(0)->isEnabled() && dialogs.at(1)->isEnabled() && transfer->isEnabled());

    // Concealing must not have ended the tasks; both dialogs still close on request and give their
    // empty results.
    dialogs.at(1)->requestClose();
    QVERIFY(!QCoro::waitFor(std::move(during)).isValid());
    dialogs.at(0)->requestClose();
    QVERIFY(!QCoro::waitFor(std::move(before)).isValid());
}

ORVANE_TEST_MAIN(TestOverlayHost)
#include "tst_ui_overlay_host.moc"
