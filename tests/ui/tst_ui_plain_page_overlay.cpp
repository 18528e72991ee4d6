// A page laid over others without a route: in the window's dialog layer it
// covers the area it is given and follows it, its back keys close it, and
// while the program is locked it lies under the pages and takes no back key.
#include "support/test_registry.h"
#include "ui/overlay_host.h"
#include "ui/plain_page_overlay.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

class TestPlainPageOverlay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageOnTheLayerCoversTheArea();
    void backKeysCloseThePage_data();
    void backKeysCloseThePage();
    void concealedPageTakesNoBackKey();
};

namespace {

// A window with a host, the routed pages inside it under a title strip, and a page laid over them.
struct LayerScene {
    OverlayHost host;
    QWidget* pages = nullptr;
    QLineEdit* field = nullptr;
    QPointer<QWidget> page;
    int backs = 0;

    LayerScene()
    {
        host.resize(600, 400);
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 40, 0, 0);
        pages = new QWidget(content);
        column->addWidget(pages);
        host.addLayer(content, OverlayHost::Layer::content);
        host.show();
        page = new QWidget();
        field = new QLineEdit(page);
        PlainPageOverlay::installOnLayer(page, &host, pages, [this] { ++backs; });
        field->setFocus();
    }
};

} // namespace

void TestPlainPageOverlay::pageOnTheLayerCoversTheArea()
{
    LayerScene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    QCOMPARE(OverlayHost::layerOf(scene.page), OverlayHost::Layer::modal);
    QTRY_COMPARE(scene.page->geometry(), QRect(scene.pages->mapTo(&scene.host, QPoint(0, 0)), scene.pages->size()));
    QCOMPARE(scene.page->geometry().top(), 40);

    scene.host.resize(700, 500);
    QTRY_COMPARE(scene.page->geometry(), QRect(QPoint(0, 40), QSize(700, 460)));
}

void TestPlainPageOverlay::backKeysCloseThePage_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Right after it opens the page itself holds the focus.
    QTest::addColumn<bool>("onThePage");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier) << false;
    QTest::newRow("Esc on the page") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("Alt+Left on the page") << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
}

void TestPlainPageOverlay::backKeysCloseThePage()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, onThePage);
    LayerScene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    QWidget* target = onThePage ? scene.page.data() : scene.field;
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(scene.backs, 1);

    QTest::mouseClick(scene.field, Qt::BackButton);
    QCOMPARE(scene.backs, 2);
}

void TestPlainPageOverlay::concealedPageTakesNoBackKey()
{
    LayerScene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    scene.host.setConcealed(true);
    QVERIFY(!scene.page->isEnabled());
    QTest::keyClick(&scene.host, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(scene.page, Qt::Key_Escape);
    QCOMPARE(scene.backs, 0);

    scene.host.setConcealed(false);
    scene.field->setFocus();
    QTRY_VERIFY(scene.field->hasFocus());
    QTest::keyClick(scene.field, Qt::Key_Escape);
    QCOMPARE(scene.backs, 1);
}

ORVANE_TEST_MAIN(TestPlainPageOverlay)
#include "tst_ui_plain_page_overlay.moc"
