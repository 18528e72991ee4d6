/*
 * Exercises dialogs, text entry and sheets that open as layers inside a window, and the tasks
 * through which they hand back an answer. A typical test creates a HostWindow, starts a task,
 * finds the new layer with topLayer(), sends clicks or keys and then waits for the task. The
 * waiting runs the event loop, which the fade-out needs, so a layer can already be closing while
 * its task is still pending. A chosen answer arrives as a value, a close without one as an empty
 * optional. The root overlay lookup and the snackbar service outlive a single test, so init()
 * resets them each time.
 */
#include "support/test_registry.h"
#include "ui/app_sheet.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"
#include "ui/text_entry_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <QPointer>

#include <memory>

// Lets a table column hold an expected answer that may be true, false or none.
Q_DECLARE_METATYPE(std::optional<bool>)

// A window like the program's: a 40 px title bar strip with a button, a page
// with a button beneath.
struct HostWindow {
    // Owns both buttons through Qt's parent relation, so the two raw pointers below are valid only
    // as long as this window exists.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPushButton* titleButton = nullptr;
    QPushButton* pageButton = nullptr;

    HostWindow()
    {
        window->resize(800, 600);
        titleButton = new QPushButton(QStringLiteral("minimise"), window.get());
        titleButton->setGeometry(700, 5, 90, 30);
        pageButton = new QPushButton(QStringLiteral("page"), window.get());
        pageButton->setGeometry(20, 300, 100, 30);
        window->show();
        window->activateWindow();
        // Focus is given only inside an active window, and several tests check the focus widget or
        // wait for it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
};

namespace {

// Lists the open layers from oldest to newest, since findChildren follows the order of the
// window's child list. Layers that are fading out still exist as children, so they are filtered
// out here.
QList<OrvaneDialogOverlay*> layers(QWidget* host)
{
    QList<OrvaneDialogOverlay*> open;
    for (OrvaneDialogOverlay* layer : host->findChildren<OrvaneDialogOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        if (layer->isVisible() && !layer->isClosing()) open.append(layer);
    return open;
}

// Gives null when no layer is open, and also when the only one left is already closing.
OrvaneDialogOverlay* topLayer(QWidget* host)
{
    const QList<OrvaneDialogOverlay*> open = layers(host);
    return open.isEmpty() ? nullptr : open.last();
}

// The list is empty when the body is not an OrvaneAlertDialog, such as a text entry or a sheet.
QList<QAbstractButton*> buttonsOf(OrvaneDialogOverlay* layer)
{
    auto* body = qobject_cast<OrvaneAlertDialog*>(layer->body());
    return body ? body->actionButtons() : QList<QAbstractButton*>();
}

void clickAt(QWidget* window, QPoint pos)
{
    // mouseClick() delivers to the widget it is given, whatever covers it. Looking up the target
    // by position first is what lets a test show that a layer shields the page. childAt() passes
    // over hidden widgets and those transparent to the mouse, and gives null on bare window area.
    QWidget* target = window->childAt(pos);
    if (!target) target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, pos));
}

// Runs the event loop until the task completes and returns its result. The task is moved from, so
// call this once per task and do not ask the task anything afterwards.
template <typename T>
std::optional<T> finish(QCoro::Task<std::optional<T>>& task)
{
    return QCoro::waitFor(std::move(task));
}

// A two-button question whose Cancel gives false. That is an answer in its own right and differs
// from the empty optional that Escape or a barrier click leaves. Without dismissible, only a
// button or a close from code ends the dialog.
OrvaneDialogOptions<bool> yesNo(bool dismissible = true)
{
    OrvaneDialogOptions<bool> options;
    options.actions = {{QStringLiteral("Cancel"), false, false, false}, {QStringLiteral("Delete"), true, true, true}};
    options.barrierDismissible = dismissible;
    return options;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void defaultOkButtonCompletesWithNull();
    void pressedButtonGivesItsValue_data();
    void pressedButtonGivesItsValue();
    void barrierAndEscapeRespectDismissible_data();
    void barrierAndEscapeRespectDismissible();
    void firstValueWins();
    void titleBarStaysUsable();
    void titleAndMessageLines();
    void newestDialogTakesInput();
    void snackbarAboveDialogIsClickThrough();
    void standaloneDialogWithoutOverlay();
    void buildOperations();
    void textEntry_data();
    void textEntry();
    void textEntryEnterKey();
    void textEntryCancelAndOutside();
    void sheetResults();
    void layersGiveTheFocusBack_data();
    void layersGiveTheFocusBack();
    void sheetOnCloseReplacesClose();
};

void TestDialogs::init()
{
    // An empty function removes a lookup set by an earlier test, so that dialogs open as layers in
    // the host window again.
    KitNavigation::setRootOverlayLookupForTests({});
    OrvaneSnackbarService::instance().resetForTests();
}

void TestDialogs::cleanup()
{
    // Runs even when a test stopped early at a failed check, so a replaced lookup does not outlive
    // the test that set it.
    KitNavigation::setRootOverlayLookupForTests({});
}

void TestDialogs::defaultOkButtonCompletesWithNull()
{
    HostWindow host;
    auto task = showOrvaneInfoDialog(host.window.get(), QStringLiteral("Saved."));
    OrvaneDialogOverlay* layer = topLayer(host.window.get());
    QVERIFY(layer);
    const QList<QAbstractButton*> buttons = buttonsOf(layer);
    QCOMPARE(buttons.size(), 1);
    auto* ok = qobject_cast<KitButton*>(buttons.first());
    QVERIFY(ok);
    QCOMPARE(ok->kind(), KitButton::Kind::filled);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    // The default button carries no value, so pressing OK and dismissing look the same to the
    // caller.
    QVERIFY(!finish(task).has_value());
    QVERIFY(layers(host.window.get()).isEmpty());
}

void TestDialogs::pressedButtonGivesItsValue_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<std::optional<bool>>("expected");
    QTest::newRow("cancel") << 0 << std::optional<bool>(false);
    QTest::newRow("confirm") << 1 << std::optional<bool>(true);
}

void TestDialogs::pressedButtonGivesItsValue()
{
    QFETCH(int, button);
    // The expected value is itself an optional: the cancel row wants a held false, which is not
    // equal to an empty optional.
    QFETCH(std::optional<bool>, expected);
    HostWindow host;
    auto task = showOrvaneErrorDialog<bool>(host.window.get(), QStringLiteral("Delete the file?"),
                                            QStringLiteral("Delete"), yesNo());
    OrvaneDialogOverlay* layer = topLayer(host.window.get());
    QVERIFY(layer);
    const QList<QAbstractButton*> buttons = buttonsOf(layer);
    QCOMPARE(buttons.size(), 2);
    auto* confirm = qobject_cast<KitButton*>(buttons.at(1));
    // The button at index 1 is the Delete action of yesNo(), whose last two flags are set. It
    // shows as filled and destructive, while Cancel, with both flags off, is a plain text button.
    QVERIFY(confirm->isDestructive());
    QCOMPARE(confirm->kind(), KitButton::Kind::filled);
    QCOMPARE(qobject_cast<KitButton*>(buttons.at(0))->kind(), KitButton::Kind::text);
    QTest::mouseClick(buttons.at(button), Qt::LeftButton);
    QCOMPARE(finish(task), expected);
}

void TestDialogs::barrierAndEscapeRespectDismissible_data()
{
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("dismissible") << true;
    QTest::newRow("not dismissible") << false;
}

void TestDialogs::barrierAndEscapeRespectDismissible()
{
    QFETCH(bool, dismissible);
    HostWindow host;
    auto task =
        showOrvaneInfoDialog<bool>(host.window.get(), QStringLiteral("Continue?"), std::nullopt, yesNo(dismissible));
    OrvaneDialogOverlay* layer = topLayer(host.window.get());
    QVERIFY(layer);
    // The layer receives the focus on its own. The key below is sent straight to it, so only this
    // wait proves that a user's Escape would arrive there.
    QTRY_VERIFY(layer->hasFocus());
    QTest::keyClick(layer, Qt::Key_Escape);
    if (dismissible) {
        QVERIFY(layer->isClosing());
        // The result is handed over at the end of the fade, so a caller does not go on while the
        // layer is still visible.
        QVERIFY(!task.isReady()); // completes after the fade-out
        QVERIFY(!finish(task).has_value());
        return;
    }
    // A click on the barrier (the page button lies beneath it) changes nothing either.
    QSignalSpy pageClicks(host.pageButton, &QPushButton::clicked);
    // The page button covers x 20 to 119 and y 300 to 329, so this point would press it if the
    // layer let the click through.
    clickAt(host.window.get(), QPoint(40, 310));
    QCOMPARE(pageClicks.count(), 0);
    // Waits longer than a fade takes. A close wrongly started by the key or the click would have
    // finished by then and shown in the checks below.
    QTest::qWait(OrvaneDialogOverlay::kFadeMs + 50);
    QVERIFY(!layer->isClosing());
    QVERIFY(!task.isReady());
    // The dialog must still be answerable after the ignored input, which also ends the task.
    QTest::mouseClick(buttonsOf(layer).at(1), Qt::LeftButton);
    QCOMPARE(finish(task), std::optional<bool>(true));
}

void TestDialogs::firstValueWins()
{
    HostWindow host;
    auto task = showOrvaneInfoDialog<bool>(host.window.get(), QStringLiteral("Continue?"), std::nullopt, yesNo());
    OrvaneDialogOverlay* layer = topLayer(host.window.get());
    const QList<QAbstractButton*> buttons = buttonsOf(layer);
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    // The layer still exists while it fades out, so this click and the Escape after it can reach
    // it. Neither may overwrite the true from the first click.
    QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    QTest::keyClick(layer, Qt::Key_Escape);
    QCOMPARE(finish(task), std::optional<bool>(true));
}

void TestDialogs::titleBarStaysUsable()
{
    HostWindow host;
    auto task = showOrvaneInfoDialog(host.window.get(), QStringLiteral("Notice"));
    OrvaneDialogOverlay* layer = topLayer(host.window.get());
    // The layer leaves the 40 px title strip free: it starts at y 40 and is 600 - 40 = 560 high.
    QCOMPARE(layer->geometry(), QRect(0, 40, 800, 560));
    QSignalSpy titleClicks(host.titleButton, &QPushButton::clicked);
    // The point lies on the title button, which covers x 700 to 789 and y 5 to 34, above the
    // layer's top edge.
    clickAt(host.window.get(), QPoint(740, 20));
    QCOMPARE(titleClicks.count(), 1);
    QVERIFY(!layer->isClosing());
    // The layer follows the window's size.
    host.window->resize(600, 500);
    QCOMPARE(layer->geometry(), QRect(0, 40, 600, 460));
    QVERIFY(layer->body()->width() <= OrvaneDialogOverlay::kMaxBodyWidth);
    // A close without an argument counts as no answer.
    layer->requestClose();
    QVERIFY(!finish(task).has_value());
}

void TestDialogs::titleAndMessageLines()
{
    HostWindow host;
    auto info = showOrvaneInfoDialog(host.window.get(), QStringLiteral("Plain"), QString());
    auto* body = qobject_cast<OrvaneAlertDialog*>(topLayer(host.window.get())->body());
    QVERIFY(!body->titleLabel()); // an empty title adds no line
    // Text in an info dialog cannot be selected. The error dialog further down allows it, so that
    // a user can copy the message.
    QCOMPARE(body->messageLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    QCOMPARE(body->tone(), OrvaneAlertTone::info);
    topLayer(host.window.get())->requestClose();
    // Waiting here ends the first dialog completely before the next one opens.
    finish(info);

    auto error = showOrvaneErrorDialog(host.window.get(), QStringLiteral("Code 42"), QStringLiteral("Failed"));
    body = qobject_cast<OrvaneAlertDialog*>(topLayer(host.window.get())->body());
    QCOMPARE(body->titleLabel()->text(), QStringLiteral("Failed"));
    QVERIFY(body->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    topLayer(host.window.get())->requestClose();
    finish(error);

    // A content view replaces the message.
    OrvaneDialogOptions<> options;
    options.content = new QLabel(QStringLiteral("custom"));
    auto custom = showOrvaneInfoDialog(host.window.get(), QStringLiteral("ignored"), QStringLiteral("T"), options);
    body = qobject_cast<OrvaneAlertDialog*>(topLayer(host.window.get())->body());
    // Compares pointers: the widget passed in is itself placed in the dialog.
    QCOMPARE(body->content(), options.content);
    QVERIFY(!body->messageLabel());
    topLayer(host.window.get())->requestClose();
    finish(custom);
}

void TestDialogs::newestDialogTakesInput()
{
    HostWindow host;
    auto first = showOrvaneInfoDialog<bool>(host.window.get(), QStringLiteral("first"), std::nullopt, yesNo());
    auto second = showOrvaneInfoDialog<bool>(host.window.get(), QStringLiteral("second"), std::nullopt, yesNo());
    const QList<OrvaneDialogOverlay*> open = layers(host.window.get());
    QCOMPARE(open.size(), 2);
    // The newest layer is on top: a click on the barrier reaches it, not the first.
    QCOMPARE(host.window->childAt(QPoint(30, 100)), open.at(1));
    clickAt(host.window.get(), QPoint(30, 100));
    QVERIFY(!finish(second).has_value());
    // One barrier click closes one layer, so the older dialog keeps waiting for its own answer.
    QVERIFY(!open.at(0)->isClosing());
    QTest::mouseClick(buttonsOf(open.at(0)).at(0), Qt::LeftButton);
    QCOMPARE(finish(first), std::optional<bool>(false));
}

void TestDialogs::snackbarAboveDialogIsClickThrough()
{
    HostWindow host;
    // Created before the dialog, so by age alone it would lie beneath the layer. The order check
    // below shows that it is nevertheless moved to the front.
    auto* snackbar = new OrvaneSnackbarOverlay(host.window.get());
    // Not dismissible, so that nothing but the explicit close at the end can finish this dialog.
    auto task = showOrvaneInfoDialog<bool>(host.window.get(), QStringLiteral("Open"), std::nullopt, yesNo(false));
    OrvaneDialogOverlay* layer = topLayer(host.window.get());
    OrvaneSnackbarService::instance().show(QStringLiteral("Saved"));
    // The rectangle is used below as window coordinates, and an empty one would make the check at
    // its centre meaningless.
    const QRect bar = snackbar->snackbarRect();
    QVERIFY(!bar.isEmpty());
    // Drawn above the layer...
    const QObjectList& children = host.window->children();
    QVERIFY(children.indexOf(snackbar) > children.indexOf(layer));
    // ...but a click on it reaches the barrier beneath.
    QCOMPARE(host.window->childAt(bar.center()), layer);
    // The value travels as a QVariant and is converted to the task's type: the integer 1 arrives
    // as true.
    layer->requestClose(QVariant(1));
    QCOMPARE(finish(task), std::optional<bool>(true));
    OrvaneSnackbarService::instance().resetForTests();
}

void TestDialogs::standaloneDialogWithoutOverlay()
{
    HostWindow host;
    // With a lookup that finds no overlay, the dialog has no layer to live in and opens as a
    // QDialog below the host window.
    KitNavigation::setRootOverlayLookupForTests([](QWidget*) -> QWidget* { return nullptr; });
    auto task = showOrvaneInfoDialog<bool>(host.window.get(), QStringLiteral("Standalone"), std::nullopt, yesNo());
    QVERIFY(layers(host.window.get()).isEmpty());
    QDialog* dialog = host.window->findChild<QDialog*>();
    QVERIFY(dialog);
    auto* body = dialog->findChild<OrvaneAlertDialog*>();
    QVERIFY(body);
    QCOMPARE(body->actionButtons().size(), 2);
    // Closed with its window before any answer: nothing chosen, and the waiter ends.
    host.window.reset();
    QTRY_VERIFY(task.isReady());
    QVERIFY(!finish(task).has_value());

    // Without a context widget there is nowhere to open a dialog, so the task must end with no
    // answer instead of waiting forever.
    auto none = showOrvaneInfoDialog<bool>(nullptr, QStringLiteral("No screen"));
    QVERIFY(!finish(none).has_value());
}

void TestDialogs::buildOperations()
{
    HostWindow host;
    OrvaneAlertDialog* info = buildOrvaneInfoDialog(host.window.get(), new QLabel(QStringLiteral("Update ready")),
                                                    QIcon(), QStringLiteral("Update"));
    QCOMPARE(info->actionButtons().size(), 1);
    QCOMPARE(info->actionButtons().first()->text(), QStringLiteral("OK"));
    // The build functions return the body without showing it, and the test deletes each one it
    // does not place in a layer.
    delete info;

    OrvaneAlertDialog* bare =
        buildOrvaneInfoDialog(host.window.get(), new QLabel(QStringLiteral("x")), QIcon(), QString(), {}, false);
    QVERIFY(bare->actionButtons().isEmpty());
    delete bare;

    auto* retry = new QPushButton(QStringLiteral("Retry"));
    OrvaneAlertDialog* error = buildOrvaneErrorDialog(host.window.get(), {retry}, QStringLiteral("Server unreachable"),
                                                      QStringLiteral("Offline"));
    // Buttons supplied by the caller take the place of the default one; none is added.
    QCOMPARE(error->actionButtons(), QList<QAbstractButton*>({retry}));
    // Unlike the text of a shown error dialog, the message of a built one cannot be selected.
    QCOMPARE(error->messageLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    QCOMPARE(error->tone(), OrvaneAlertTone::error);
    delete error;

    // The default button of a built body placed in a layer pops that layer.
    auto task = OrvaneDialogOverlay::show(
        host.window.get(),
        [&](const OrvaneDialogOverlay::OnPop&) -> QWidget* {
            return buildOrvaneInfoDialog(host.window.get(), new QLabel(QStringLiteral("x")), QIcon(), QString());
        },
        false);
    auto* body = qobject_cast<OrvaneAlertDialog*>(topLayer(host.window.get())->body());
    QTest::mouseClick(body->actionButtons().first(), Qt::LeftButton);
    // The default button pops without a value, which reaches this untyped task as an invalid
    // QVariant.
    QVERIFY(!QCoro::waitFor(std::move(task)).isValid());
}

void TestDialogs::textEntry_data()
{
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("spaces, empty not allowed") << false << "   " << false << "";
    // Spaces are trimmed to an empty text, which is a real answer here: the optional holds "",
    // whereas cancelling gives an optional without a value.
    QTest::newRow("spaces, empty allowed") << true << "   " << true << "";
    QTest::newRow("trimmed") << false << "  alice  " << true << "alice";
}

void TestDialogs::textEntry()
{
    QFETCH(bool, allowEmpty);
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    QFETCH(QString, expected);
    HostWindow host;
    TextEntryDialog::Params params{QStringLiteral("Add friend"),
                                   QStringLiteral("User name or UID"),
                                   QStringLiteral("Cancel"),
                                   QStringLiteral("Add"),
                                   QIcon(),
                                   QString(),
                                   1,
                                   allowEmpty};
    auto task = TextEntryDialog::ask(host.window.get(), params);
    auto* dialog = qobject_cast<TextEntryDialog*>(topLayer(host.window.get())->body());
    QVERIFY(dialog);
    // Typing has to work without a click into the field first.
    QTRY_VERIFY(dialog->lineEdit()->hasFocus());
    QTest::keyClicks(dialog->lineEdit(), typed);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    if (!closes) {
        QVERIFY(!topLayer(host.window.get())->isClosing());
        // Confirming was refused because the trimmed text is empty, so Cancel is needed to end the
        // task.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QVERIFY(!QCoro::waitFor(std::move(task)).has_value());
        return;
    }
    QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>(expected));
}

void TestDialogs::textEntryEnterKey()
{
    HostWindow host;
    TextEntryDialog::Params single{QStringLiteral("Name"),
                                   {},
                                   QStringLiteral("Cancel"),
                                   QStringLiteral("OK"),
                                   QIcon(),
                                   QStringLiteral("bob"),
                                   1,
                                   false};
    auto task = TextEntryDialog::ask(host.window.get(), single);
    auto* dialog = qobject_cast<TextEntryDialog*>(topLayer(host.window.get())->body());
    QCOMPARE(dialog->lineEdit()->text(), QStringLiteral("bob"));
    // In a one-line field Return confirms, and the text given at the start is returned unchanged.
    QTest::keyClick(dialog->lineEdit(), Qt::Key_Return);
    QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>(QStringLiteral("bob")));

    // Five lines instead of one give a text edit in place of the line edit, where Return belongs
    // to the text.
    TextEntryDialog::Params multi{
        QStringLiteral("Note"), {}, QStringLiteral("Cancel"), QStringLiteral("Send"), QIcon(), QString(), 5, true};
    auto note = TextEntryDialog::ask(host.window.get(), multi);
    dialog = qobject_cast<TextEntryDialog*>(topLayer(host.window.get())->body());
    QVERIFY(dialog->textEdit());
    QTest::keyClicks(dialog->textEdit(), QStringLiteral("line one"));
    QTest::keyClick(dialog->textEdit(), Qt::Key_Return);
    QTest::keyClicks(dialog->textEdit(), QStringLiteral("line two"));
    QVERIFY(!topLayer(host.window.get())->isClosing()); // Enter started a new line
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(note)), std::optional<QString>(QStringLiteral("line one\nline two")));
}

void TestDialogs::textEntryCancelAndOutside()
{
    HostWindow host;
    TextEntryDialog::Params params{QStringLiteral("Reason"),
                                   {},
                                   QStringLiteral("Cancel"),
                                   QStringLiteral("Send"),
                                   QIcon(),
                                   QStringLiteral("text"),
                                   1,
                                   false};
    auto outside = TextEntryDialog::ask(host.window.get(), params);
    // The point is in the bottom left corner, on the barrier. The prefilled text must not be
    // returned, since a click outside is not a confirmation.
    clickAt(host.window.get(), QPoint(10, 590));
    QVERIFY(!QCoro::waitFor(std::move(outside)).has_value());
}

void TestDialogs::layersGiveTheFocusBack_data()
{
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<bool>("dialogOnTop");
    QTest::addColumn<bool>("focusBefore"); // the page button had the focus before the layer opened
    QTest::newRow("dialog") << false << true << true;
    // With no earlier focus to restore, the focus is expected on the page button, because the
    // dialog is opened with it as context.
    QTest::newRow("dialog, nothing focused before") << false << true << false;
    QTest::newRow("sheet") << true << false << true;
    QTest::newRow("dialog over a sheet") << true << true << true;
}

void TestDialogs::layersGiveTheFocusBack()
{
    QFETCH(bool, sheet);
    QFETCH(bool, dialogOnTop);
    QFETCH(bool, focusBefore);
    HostWindow host;
    // Keys go where a user's keys go: to the focus widget of the active window.
    const auto pressEscape = [&host] { QTest::keyClick(host.window->windowHandle(), Qt::Key_Escape); };
    if (focusBefore) {
        host.pageButton->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(host.pageButton));
    } else if (QWidget* focused = QApplication::focusWidget()) {
        // A window may focus one of its buttons when it becomes active, so the empty state has to
        // be made on purpose.
        focused->clearFocus();
        QVERIFY(!QApplication::focusWidget());
    }
    // The pointer turns null when the sheet is deleted, so the waits below can test it before use.
    QPointer<SheetScaffold> scaffold;
    // Both tasks are optional because a row may open only one of the two layers; emplace() starts
    // a task only where it is wanted.
    std::optional<QCoro::Task<std::optional<QString>>> sheetTask;
    if (sheet) {
        sheetTask.emplace(showAppSheet<QString>(host.window.get(), [&] {
            scaffold = new SheetScaffold(QStringLiteral("Pick one"), 0.6);
            scaffold->setBody(new QLineEdit());
            return scaffold.data();
        }));
        QTRY_VERIFY(scaffold &&
                    (scaffold->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == scaffold));
    }
    // A dialog over a sheet is opened from a widget inside that sheet, as a form in it would do.
    QWidget* const context = sheet ? static_cast<QWidget*>(scaffold->body()) : host.pageButton;
    std::optional<QCoro::Task<std::optional<bool>>> dialog;
    if (dialogOnTop) {
        dialog.emplace(showOrvaneInfoDialog<bool>(context, QStringLiteral("Continue?"), std::nullopt, yesNo()));
        OrvaneDialogOverlay* layer = topLayer(host.window.get());
        QVERIFY(layer);
        QTRY_VERIFY(layer->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == layer);
        // Focus that wanders beneath an open layer comes back to it.
        host.pageButton->setFocus();
        QTRY_VERIFY(layer->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == layer);
        // The key goes through the window to the focus widget, so it closes the dialog only if the
        // focus really came back. The sheet beneath must not take this key.
        pressEscape();
        QVERIFY(!finish(*dialog).has_value());
    }
    if (sheet) {
        // Back on the sheet: its Escape still works without a click first.
        QTRY_VERIFY(scaffold &&
                    (scaffold->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == scaffold));
        // Sent without setting the focus by hand. If closing the dialog had left the focus
        // elsewhere, the sheet would stay open and the wait below would not end.
        pressEscape();
        QVERIFY(!QCoro::waitFor(std::move(*sheetTask)).has_value());
    }
    // The page has the focus again: where it was, else the widget the layer was opened from.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(host.pageButton));
}

void TestDialogs::sheetResults()
{
    HostWindow host;
    QPointer<SheetScaffold> sheet;
    QPushButton* pick = nullptr;
    auto picked = showAppSheet<QString>(host.window.get(), [&] {
        sheet = new SheetScaffold(QStringLiteral("Pick one"), 0.8);
        pick = new QPushButton(QStringLiteral("Second"));
        // A widget inside the sheet can close it with a result: pop() is given the button, not the
        // sheet, and still ends the right task.
        QObject::connect(pick, &QPushButton::clicked, pick,
                         [pick] { KitNavigation::pop(pick, QStringLiteral("second")); });
        sheet->setBody(pick);
        return sheet.data();
    });
    // The check comes straight after the call, so the builder must already have run before
    // showAppSheet() returns its task.
    QVERIFY(sheet && sheet->isOpen());
    // The fraction limits the height: at 0.8 of a 600 px window the sheet may take at most 480 px,
    // and less if its content is small.
    QVERIFY(sheet->height() <= qRound(host.window->height() * 0.8));
    QTest::mouseClick(pick, Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(picked)), std::optional<QString>(QStringLiteral("second")));

    auto dismissed = showAppSheet<QString>(host.window.get(), [&] {
        sheet = new SheetScaffold(QStringLiteral("Pick one"), 0.6);
        return sheet.data();
    });
    // The close button acts as a dismissal, so the caller gets no value.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    QVERIFY(!QCoro::waitFor(std::move(dismissed)).has_value());
}

void TestDialogs::sheetOnCloseReplacesClose()
{
    HostWindow host;
    QPointer<SheetScaffold> sheet;
    int onCloseCalls = 0;
    auto task = showAppSheet<bool>(host.window.get(), [&] {
        sheet = new SheetScaffold(QStringLiteral("Form"), 0.8);
        // The callback refers to the local counter, which outlives the sheet because the task is
        // awaited before the test returns.
        AppSheet::setOnClose(sheet, [&] { ++onCloseCalls; });
        return sheet.data();
    });
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // With a callback set, the close button only reports the wish to close. The sheet stays open
    // and its task pending until something calls pop().
    QCOMPARE(onCloseCalls, 1);
    QVERIFY(sheet && sheet->isOpen());
    QVERIFY(!task.isReady());
    KitNavigation::pop(sheet, true);
    QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<bool>(true));
}

// As with every Q_OBJECT class defined in a .cpp file, the moc include has to follow the class.
ORVANE_TEST_MAIN(TestDialogs)
#include "tst_ui_dialogs.moc"
