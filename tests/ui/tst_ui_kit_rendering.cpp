/*
 * Puts dialogs, snackbars, placeholders and banners on a plain window, takes a picture of it and
 * compares chosen pixels with the colours the style gives. Dialogs and snackbars fade in, so the
 * tests poll until the final colour or full opacity is reached before they judge a picture. The
 * dialog tests start a task, find the dialog among the window's children, inspect it and close it,
 * and only then wait for the task's result.
 */
#include "shell/https_fallback_banner.h"
#include "shell/server_connection_banner.h"
#include "support/test_registry.h"
#include "ui/empty_state.h"
#include "ui/hold_to_confirm_button.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/list_skeleton.h"
#include "ui/notice_card.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_entry_dialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

// Renders the kit's views offscreen and checks what only pixels show: rounded
// corners and drawn surfaces. With ORVANE_KIT_PNG_DIR set, the images are saved
// there for a look by eye.
class TestKitRendering : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alertDialogOverWindow();
    void multiLineFieldInADialogReachesTheScreen();
    void snackbarKinds();
    void placeholdersAndBanners();

private:
    void save(const QImage& image, const QString& name);
};

void TestKitRendering::save(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANE_KIT_PNG_DIR");
    if (dir.isEmpty()) return;
    // QVERIFY returns only from this helper: a failed save marks the test as failed, but the
    // calling slot runs on. The folder must already exist, since saving an image creates none.
    QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("kit-%1.png").arg(name))));
}

void TestKitRendering::alertDialogOverWindow()
{
    QWidget window;
    window.resize(720, 520);
    window.setAutoFillBackground(true);
    auto* page = new QLabel(QStringLiteral("Page content under the dialog"), &window);
    page->setGeometry(20, 60, 400, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OrvaneDialogOptions<bool> options;
    options.actions = {{QStringLiteral("Cancel"), false, false, false}, {QStringLiteral("Sign out"), true, true, true}};
    auto task = showOrvaneErrorDialog<bool>(&window,
                                            QStringLiteral("You will need your password to sign in again on this "
                                                           "device. Drafts that were not sent stay on this computer."),
                                            QStringLiteral("Sign out?"), options);
    // The task has already run far enough to put its overlay on the window, so it can be found
    // without processing events first.
    auto* layer = window.findChild<OrvaneDialogOverlay*>();
    QVERIFY(layer);
    // The body's geometry is relative to the overlay; shifting it by the overlay's position gives
    // window coordinates, which the grabbed picture uses.
    const QRect body = layer->body()->geometry().translated(layer->pos());
    // Compared as rgb() values, because QColor equality also looks at the colour's spec and its
    // wider channels.
    const QRgb surface = KitStyle::color(layer, KitRole::surfaceContainerHigh).rgb();
    // The fade-in has ended when the body shows its surface (a busy machine may take longer than kFadeMs).
    QTRY_COMPARE_WITH_TIMEOUT(window.grab().toImage().pixelColor(body.left() + 40, body.top() + 3).rgb(), surface,
                              OrvaneDialogOverlay::kFadeMs + 5000);
    const QImage image = window.grab().toImage();
    save(image, QStringLiteral("dialog"));
    // The title bar strip is not dimmed; the barrier is.
    QCOMPARE(image.pixelColor(5, 5), window.palette().color(QPalette::Window));
    QVERIFY(image.pixelColor(5, 100).lightness() < window.palette().color(QPalette::Window).lightness());
    // Rounded: the body's corner pixel shows the barrier, its inside the surface.
    QVERIFY(image.pixelColor(body.topLeft() + QPoint(1, 1)) != image.pixelColor(body.center()));
    // 40 px in and 3 px down is past the rounded corner and still above the text, so it shows bare
    // surface.
    QCOMPARE(image.pixelColor(body.left() + 40, body.top() + 3).rgb(), surface);
    // Closing comes before waiting: the task ends when the dialog does, and nobody else is there
    // to answer it.
    layer->requestClose();
    QCoro::waitFor(std::move(task));
}

// What a display shows of a dialog's multi-line field once the dialog has
// faded in: its text area in the field's base colour with the placeholder, not
// the page that lay there before. Only a platform that shows windows apart
// from the widgets' own buffer can tell (xcb, e.g. under Xvfb): offscreen
// reads that buffer back, so the check is skipped there.
void TestKitRendering::multiLineFieldInADialogReachesTheScreen()
{
    if (QGuiApplication::platformName() != u"xcb") QSKIP("needs a display read back from the screen (xcb)");
    QWidget window;
    window.resize(720, 520);
    window.setAutoFillBackground(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TextEntryDialog::Params params;
    params.title = QStringLiteral("Add Friend");
    params.hint = QStringLiteral("Say hello and introduce yourself");
    params.cancelLabel = QStringLiteral("Cancel");
    params.confirmLabel = QStringLiteral("Add Friend");
    params.maxLines = 3;
    params.allowEmpty = true;
    auto task = TextEntryDialog::ask(&window, params);
    auto* dialog = window.findChild<TextEntryDialog*>();
    QVERIFY(dialog && dialog->textEdit());
    // The viewport is the part of the editor that paints the text, without the frame around it.
    QWidget* area = dialog->textEdit()->viewport();
    const QColor base = area->palette().color(QPalette::Base);
    // If the field and the page had the same colour, the dot count below could pass with the old
    // page still on the screen.
    QVERIFY(base != window.palette().color(QPalette::Window));
    const auto shown = [&] {
        // Reads the display afresh on every call, so polling sees the fade progress.
        const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
        int baseDots = 0;
        int inkDots = 0;
        // Staying 2 px inside keeps the border's pixels out of both counts.
        const QRect inside = area->rect().adjusted(2, 2, -2, -2);
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor dot = screen.pixelColor(area->mapTo(&window, QPoint(x, y)));
                // Exact matches count as base and clearly lighter or darker dots as ink; the soft
                // edges of letters fall in neither. The base must cover over 60 percent: an area
                // of 200 × 50 has 10000 dots and needs more than 6000, plus more than 40 of ink.
                if (dot == base)
                    ++baseDots;
                else if (std::abs(dot.lightness() - base.lightness()) > 60)
                    ++inkDots;
            }
        }
        // Mostly the base, with the placeholder's letters on it.
        return baseDots * 10 > inside.width() * inside.height() * 6 && inkDots > 40;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), OrvaneDialogOverlay::kFadeMs + 5000);
    dialog->cancelButton()->click();
    // A cancelled dialog gives no value, which differs from a confirmed empty text.
    QVERIFY(!QCoro::waitFor(std::move(task)).has_value());
}

void TestKitRendering::snackbarKinds()
{
    QWidget window;
    window.resize(480, 300);
    window.setAutoFillBackground(true);
    auto* overlay = new OrvaneSnackbarOverlay(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<std::pair<SnackbarType, QString>> kinds{
        {SnackbarType::info, QStringLiteral("Copied to the clipboard")},
        {SnackbarType::success, QStringLiteral("Password changed")},
        {SnackbarType::error, QStringLiteral("The server did not answer in time. Check your connection and try "
                                             "again in a moment.")}};
    for (const auto& [type, text] : kinds) {
        // The message goes to the shared service, not to the overlay, yet it has to appear in the
        // overlay made on this window.
        OrvaneSnackbarService::instance().show(text, type);
        // A bar still fading blends with the window behind it, and its pixels would not match
        // backgroundColor().
        QTRY_COMPARE(overlay->opacity(), 1.0);
        const QImage image = window.grab().toImage();
        // The kind's number in the name keeps the three pictures from overwriting each other.
        save(image, QStringLiteral("snackbar-%1").arg(static_cast<int>(type)));
        const QRect bar = overlay->snackbarRect();
        // The point lies just below the bar's top edge and 14 px in, clear of text and corner. For
        // a bar 48 high at y 200, the centre is 223 and the row 223 - 24 + 3 = 202.
        QCOMPARE(image.pixelColor(bar.left() + 14, bar.center().y() - bar.height() / 2 + 3).rgb(),
                 overlay->backgroundColor().rgb());
        QVERIFY(image.pixelColor(bar.topLeft()) != overlay->backgroundColor()); // rounded corner
    }
    // The service outlives this window, so its state is cleared before the next slot runs.
    OrvaneSnackbarService::instance().resetForTests();
}

void TestKitRendering::placeholdersAndBanners()
{
    QWidget window;
    window.resize(480, 640);
    window.setAutoFillBackground(true);
    auto* empty = new EmptyState({kitGlyphIcon(KitGlyph::cloudOff), QStringLiteral("No conversations yet"),
                                  QStringLiteral("Messages you send and receive show up here."), nullptr, false, false},
                                 &window);
    // There is no layout: the pieces are stacked by hand, from here down to the hold button ending
    // at 635 in a window 640 high.
    empty->setGeometry(0, 0, 480, 220);
    auto* skeleton = new ListSkeleton(3, &window);
    skeleton->setGeometry(0, 220, 480, 200);
    auto* banner = new ServerConnectionBanner(
        ServerConnectionBannerPhase::disconnected, [] {}, &window);
    banner->move(20, 430);
    // Nothing else would size the banner, so it takes its own hint; the last check confirms that
    // the width held once shown.
    banner->resize(banner->sizeHint());
    auto* card = new NoticeCard(
        kitGlyphIcon(KitGlyph::noEncryption),
        QStringLiteral("Connection Fell Back to "
                       "Unencrypted HTTP"),
        QStringLiteral("HTTPS was enabled, but this server could not open an encrypted "
                       "connection. Your traffic is now sent over plain HTTP."),
        QStringLiteral("Dismiss"), [] {}, &window);
    // The height follows from how the text wraps at 480 px. heightForWidth() is -1 for a widget
    // without such a rule, and then 110 is used, which still ends above the button at 595.
    card->setGeometry(0, 480, 480, card->heightForWidth(480) > 0 ? card->heightForWidth(480) : 110);
    auto* hold = new HoldToConfirmButton(
        QStringLiteral("Hold to reset the local database"), [] {}, std::chrono::milliseconds(1500), &window);
    hold->setGeometry(20, 595, 440, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // One picture holds all the pieces, mainly to be looked at; the checks after it cover only
    // visibility and width.
    const QImage image = window.grab().toImage();
    save(image, QStringLiteral("placeholders"));
    QVERIFY(empty->titleLabel()->isVisible());
    QVERIFY(banner->width() >= banner->sizeHint().width());
}

ORVANE_TEST_MAIN(TestKitRendering)
#include "tst_ui_kit_rendering.moc"
