// A page without a route: every way back closes it once, runs the page's own
// closing step through the overlay too, and deletes it.
#include "support/test_registry.h"
#include "ui/kit_navigation.h"
#include "ui/plain_overlay_page.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// Puts one page per data row through a single back gesture, then compares the page's own counter
// with the number of closed signals. StepPage counts in an override of closePage(), so a way back
// that went around the virtual call would leave the counter at 0. The gesture goes to the line
// edit inside the page, except in the row that calls closePage() directly.
class TestPlainOverlayPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyWayBackClosesOnce_data();
    void everyWayBackClosesOnce();
};

namespace {

class StepPage : public PlainOverlayPage
{
public:
    int steps = 0;
    QLineEdit* field = nullptr;

    static StepPage* open(QWidget* host)
    {
        auto* page = new StepPage();
        page->field = new QLineEdit(page);
        page->coverHost(host);
        return page;
    }

    // The count rises only while the page is still open. The check has to come before the base
    // call, since isClosed() is true after it and the step would go uncounted.
    void closePage() override
    {
        if (!isClosed()) ++steps;
        PlainOverlayPage::closePage();
    }
};

} // namespace

void TestPlainOverlayPage::everyWayBackClosesOnce_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("Alt+Left") << QStringLiteral("altLeft");
    QTest::newRow("the kit's Back from inside") << QStringLiteral("pop");
    QTest::newRow("its back control") << QStringLiteral("control");
}

void TestPlainOverlayPage::everyWayBackClosesOnce()
{
    QFETCH(QString, way);

    QWidget host;
    host.resize(400, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    StepPage* page = StepPage::open(&host);
    QPointer<StepPage> guarded(page);
    QCOMPARE(page->geometry(), host.rect());
    QSignalSpy closed(page, &PlainOverlayPage::closed);
    page->field->setFocus();

    if (way == u"esc")
        QTest::keyClick(page->field, Qt::Key_Escape);
    else if (way == u"altLeft")
        QTest::keyClick(page->field, Qt::Key_Left, Qt::AltModifier);
    else if (way == u"pop")
        QVERIFY(KitNavigation::pop(page->field));
    else
        page->closePage();

    QCOMPARE(closed.count(), 1);
    QCOMPARE(page->steps, 1);
    QVERIFY(page->isClosed());
    QVERIFY(page->isHidden());
    // Closed once: no way back reaches it again.
    page->closePage();
    QVERIFY(!page->popWith({}));
    QTest::keyClick(&host, Qt::Key_Escape);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(page->steps, 1);
    // The checks above still use the page after it has closed, so its deletion is awaited here:
    // the macro runs the event loop until the guard turns null.
    QTRY_VERIFY(!guarded);
}

ORVANE_TEST_MAIN(TestPlainOverlayPage)
#include "tst_ui_plain_overlay_page.moc"
