// The administration pages' kit (frame, placeholders, search field, confirm
// dialog) and the reason field of a rejection.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "ui/admin_page_kit.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/review_reason_field.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Returns the first overlay that is a direct child of `host`, visible and not already closing, or
// null when there is none. A layer on its way out can still be a child of the window, so the
// closing check keeps a test from picking up a dialog that has been answered.
OrvaneDialogOverlay* openLayer(QWidget* host)
{
    for (OrvaneDialogOverlay* layer : host->findChildren<OrvaneDialogOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        if (layer->isVisible() && !layer->isClosing()) return layer;
    return nullptr;
}

// The caller owns the window. Widgets that the tests create with a plain `new` and this window as
// parent are deleted along with it.
std::unique_ptr<QWidget> shownWindow(int width, int height)
{
    auto window = std::make_unique<QWidget>();
    window->resize(width, height);
    window->show();
    return window;
}

} // namespace

class TestAdminKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so every case
    // begins with an empty lookup.
    void init() { KitNavigation::setRootOverlayLookupForTests({}); }

    void frameLimitsTheBody_data();
    void frameLimitsTheBody();
    void searchFieldClearDeliversEmptyText();
    void errorStateRetries();
    void confirmDialog_data();
    void confirmDialog();
    void confirmDialogContentReplacesMessage();

    void reasonPresets_data();
    void reasonPresets();
    void reasonPresetsFollowTheLocale();
};

// The limit passed to the scaffold is 960: a 1400 pixel window is capped to it, while a 700 pixel
// one stays below it and the body takes the full width.
void TestAdminKit::frameLimitsTheBody_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("bodyWidth");
    QTest::newRow("wide window") << 1400 << 960;
    QTest::newRow("narrow window") << 700 << 700;
}

void TestAdminKit::frameLimitsTheBody()
{
    QFETCH(int, windowWidth);
    QFETCH(int, bodyWidth);
    auto window = shownWindow(windowWidth, 600);
    auto* frame = new AdminPageScaffold({QStringLiteral("Accounts"), new QWidget(), 960}, window.get());
    frame->resize(windowWidth, 600);
    frame->show();
    // Polls instead of comparing once, because the layout may give the body its final width only
    // after further events.
    QTRY_COMPARE(frame->body()->width(), bodyWidth);
    // Measured in the frame's own coordinates. With 1400 and 960 the left edge belongs at (1400 -
    // 960) / 2 = 220, with 700 and 700 at 0; one pixel of rounding is allowed.
    const QPoint left = frame->body()->mapTo(frame, QPoint(0, 0));
    QVERIFY(qAbs(left.x() - (windowWidth - bodyWidth) / 2) <= 1); // centred
}

void TestAdminKit::searchFieldClearDeliversEmptyText()
{
    auto window = shownWindow(400, 100);
    TextController controller;
    QStringList heard;
    // The callback records each text it is given in `heard`, so the test sees both the values and
    // how often they were delivered.
    auto* field = new AdminSearchField(
        &controller, {QStringLiteral("Search users"), [&](const QString& text) { heard << text; }, {}, false},
        window.get());
    field->show();
    QVERIFY(!field->isClearButtonShown());
    QCOMPARE(field->clearButton()->toolTip(), QStringLiteral("Cancel"));
    QTest::keyClicks(field->lineEdit(), QStringLiteral("a"));
    QVERIFY(field->isClearButtonShown());
    QCOMPARE(controller.text(), QStringLiteral("a"));
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    QVERIFY(!field->isClearButtonShown());
    QCOMPARE(controller.text(), QString());
    // Exactly two deliveries in this order: the typed letter, then the empty text from the clear
    // button. A repeated or missing notification fails here even when the controller ends up
    // right.
    QCOMPARE(heard, (QStringList{QStringLiteral("a"), QString()}));
}

// The widget is neither shown nor given a parent. QTest hands the click straight to the button, so
// no window is needed.
void TestAdminKit::errorStateRetries()
{
    int retries = 0;
    AdminErrorState error(QStringLiteral("Failed"), [&] { ++retries; });
    QVERIFY(error.retryButton());
    QCOMPARE(error.retryButton()->text(), QStringLiteral("Retry"));
    QCOMPARE(error.retryButton()->kind(), KitButton::Kind::tonal);
    QTest::mouseClick(error.retryButton(), Qt::LeftButton);
    QCOMPARE(retries, 1);
}

void TestAdminKit::confirmDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("expected");
    QTest::newRow("confirm") << "confirm" << true;
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("escape") << "escape" << false;
    QTest::newRow("tap outside") << "outside" << false;
}

// The dialog is started without waiting for its answer, operated like a user would, and only then
// awaited. Each row takes one way out, and only the confirm button yields true.
void TestAdminKit::confirmDialog()
{
    QFETCH(QString, how);
    QFETCH(bool, expected);
    auto window = shownWindow(800, 600);
    window->activateWindow();
    // Focus can only arrive in an active window, and the escape row waits for the layer to have
    // it.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // A QCoro task starts running at the call, so the dialog is already open when `openLayer`
    // looks for it on the next line. The task must be kept, as it carries the answer.
    QCoro::Task<bool> task =
        showAdminConfirmDialog(window.get(), QStringLiteral("Delete user"), QStringLiteral("Delete bob?"),
                               QStringLiteral("Delete"), kitGlyphIcon(KitGlyph::deleteForever), {nullptr, true});
    OrvaneDialogOverlay* layer = openLayer(window.get());
    QVERIFY(layer);
    auto* body = qobject_cast<OrvaneAlertDialog*>(layer->body());
    QVERIFY(body);
    const QList<QAbstractButton*> buttons = body->actionButtons();
    // Checked before the indexed access below. Cancel comes first and the confirming button
    // second.
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("Cancel"));
    auto* confirm = qobject_cast<KitButton*>(buttons.at(1));
    QVERIFY(confirm && confirm->isDestructive());
    QCOMPARE(confirm->kind(), KitButton::Kind::filled);
    if (how == u"confirm") {
        QTest::mouseClick(confirm, Qt::LeftButton);
    } else if (how == u"cancel") {
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    } else if (how == u"escape") {
        QTRY_VERIFY(layer->hasFocus());
        QTest::keyClick(layer, Qt::Key_Escape);
    } else {
        // Sent to the layer itself, near its top left corner, so the press doesn't go to the
        // dialog body.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(10, 10));
    }
    // Runs the event loop until the dialog's coroutine finishes and gives its result. The task is
    // moved in and can't be used afterwards.
    QCOMPARE(QCoro::waitFor(std::move(task)), expected);
}

// With a content widget given, the dialog must show that very widget in place of the message text.
void TestAdminKit::confirmDialogContentReplacesMessage()
{
    auto window = shownWindow(800, 600);
    auto* content = new QLabel(QStringLiteral("extra"));
    QCoro::Task<bool> task =
        showAdminConfirmDialog(window.get(), QStringLiteral("Reject"), QStringLiteral("The message"),
                               QStringLiteral("Reject"), kitGlyphIcon(KitGlyph::block), {content, true});
    OrvaneDialogOverlay* layer = openLayer(window.get());
    QVERIFY(layer);
    auto* body = qobject_cast<OrvaneAlertDialog*>(layer->body());
    QVERIFY(body);
    QCOMPARE(body->content(), content);
    // Either form is accepted: no message label at all, or one that is hidden.
    QVERIFY(!body->messageLabel() || !body->messageLabel()->isVisible());
    // Cancels so that the coroutine finishes before the window goes away.
    QTest::mouseClick(body->actionButtons().at(0), Qt::LeftButton);
    QVERIFY(!QCoro::waitFor(std::move(task)));
}

// Taps ("tap:<chip>") and typed texts ("type:<text>") in order, then the
// field's text and the selected chip.
void TestAdminKit::reasonPresets_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    // Index of the checked chip counted from 0, or -1 when none is.
    QTest::addColumn<int>("selected");
    QTest::newRow("tap fills and selects") << QString() << QStringList{"tap:2"} << "Duplicate" << 2;
    QTest::newRow("tap again empties") << QString() << QStringList{"tap:2", "tap:2"} << QString() << -1;
    // Matching ignores the outer spaces but leaves them in the text; the next row shows that a tap
    // then removes everything, spaces included.
    QTest::newRow("spaces around a preset select it") << "  Off topic  " << QStringList{} << "  Off topic  " << 1;
    QTest::newRow("tapping the selected chip clears") << "  Off topic  " << QStringList{"tap:1"} << QString() << -1;
    QTest::newRow("a preset replaces free text") << "too vague" << QStringList{"tap:1"} << "Off topic" << 1;
    QTest::newRow("another preset replaces a preset")
        << QString() << QStringList{"tap:0", "tap:3"} << "Not suitable for public display" << 3;
    // 205 characters go in and the first 200 stay.
    QTest::newRow("typing past the limit is cut")
        << QString() << QStringList{"type:" + QString(205, u'x')} << QString(200, u'x') << -1;
}

void TestAdminKit::reasonPresets()
{
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, selected);
    auto window = shownWindow(420, 300);
    TextController controller(start);
    auto* field = new ReviewReasonField(&controller, window.get());
    field->show();
    for (const QString& step : steps) {
        // `mid(4)` drops "tap:", so "tap:2" gives chip 2; `mid(5)` below drops "type:". Typed text
        // is inserted in one piece, so the limit has to hold for a long insertion too.
        if (step.startsWith(u"tap:"))
            QTest::mouseClick(field->chips().at(step.mid(4).toInt()), Qt::LeftButton);
        else
            field->editor()->insertPlainText(step.mid(5));
    }
    QCOMPARE(controller.text(), text);
    // The controller and the editor must agree after every sequence, whichever side the change
    // came from.
    QCOMPARE(field->editor()->toPlainText(), text);
    QCOMPARE(field->selectedPreset(), selected);
    // With -1 no index matches, so all chips must be unchecked.
    for (int i = 0; i < field->chips().size(); ++i)
        QCOMPARE(field->chips().at(i)->isChecked(), i == selected);
    // Only a final tap that leaves text is checked, for example position 9 after "Duplicate". The
    // empty test comes first because `last()` needs an element.
    if (!steps.isEmpty() && steps.last().startsWith(u"tap:") && !text.isEmpty())
        QCOMPARE(field->editor()->textCursor().position(), text.size()); // caret at the end
}

void TestAdminKit::reasonPresetsFollowTheLocale()
{
    auto window = shownWindow(420, 300);
    // Set on the window before the field is created; the field takes its language from there
    // through its parent.
    window->setProperty(AppLocalizations::kScopeProperty, QStringLiteral("zh"));
    TextController controller(QStringLiteral("Duplicate"));
    auto* field = new ReviewReasonField(&controller, window.get());
    QCOMPARE(field->chips().at(2)->text(), QStringLiteral("重复提交"));
    // The English preset is ordinary free text under Chinese, so no chip matches it.
    QCOMPARE(field->selectedPreset(), -1);
    QCOMPARE(field->editor()->placeholderText(), QStringLiteral("驳回理由（选填，会通知提交者）"));
    // Changed through the controller this time, not the editor: the selection must follow at once,
    // again ignoring outer spaces.
    controller.setText(QStringLiteral(" 重复提交 "));
    QCOMPARE(field->selectedPreset(), 2);
    QVERIFY(field->chips().at(2)->isChecked());
    // Each language must offer four presets that are filled in and fit the field's limit, since
    // longer text would be cut.
    for (const char* language : {"en", "zh", "och"}) {
        QObject scope;
        scope.setProperty(AppLocalizations::kScopeProperty, QString::fromLatin1(language));
        const QStringList presets = ReviewReasonField::presets(&scope);
        QCOMPARE(presets.size(), 4);
        for (const QString& preset : presets)
            QVERIFY(!preset.isEmpty() && preset.size() <= ReviewReasonField::kMaxLength);
    }
}

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file.
ORVANE_TEST_MAIN(TestAdminKit)
#include "tst_ui_admin_kit.moc"
