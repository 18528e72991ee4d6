/*
 * Checks the widgets that stand in for content or surround it: empty and error states, skeletons,
 * pull to refresh, the list footer, a settings tile and a label with a line limit. Most tests
 * build one widget, drive it with synthetic wheel, mouse or key events and read its state through
 * accessors. Animations are a program-wide switch shared by the tests, so it is put back after
 * each of them.
 */
#include "base/app_localizations.h"
#include "support/test_registry.h"
#include "ui/clamped_label.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/list_skeleton.h"
#include "ui/load_more_footer.h"
#include "ui/ov_motion.h"
#include "ui/pull_to_refresh.h"
#include "ui/setting_nav_tile.h"
#include "ui/skeleton_box.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

class TestPlaceholders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void emptyStateLines_data();
    void emptyStateLines();
    void emptyStateTitleKeepsOneLineWhenThereIsRoom_data();
    void emptyStateTitleKeepsOneLineWhenThereIsRoom();
    void pullToRefreshAroundFilledEmptyState();
    void pullToRefreshOnlyAtTheTop();
    void pullToRefreshEndsWhenTheRefreshFails();
    void listSkeletonRows();
    void skeletonAnimation();
    void loadMoreFooter_data();
    void loadMoreFooter();
    void settingNavTile();
    void errorStateRetries();
    void clampedLabelLines_data();
    void clampedLabelLines();
};

namespace {

// Sends wheel notches of +120 directly to the target, one after the other. No event loop runs in
// between, so timers and queued calls have no chance to act until the caller waits.
void wheelUp(QWidget* target, int times)
{
    for (int i = 0; i < times; ++i) {
        QWheelEvent wheel(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(0, 0), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
    }
}

} // namespace

void TestPlaceholders::cleanup()
{
    // Runs even when a test stops at a failed check, so animations switched off in
    // skeletonAnimation() do not stay off for later tests.
    OVMotion::setAnimationsEnabled(true);
}

void TestPlaceholders::emptyStateLines_data()
{
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("compact");
    QTest::newRow("no subtitle") << QString() << false;
    QTest::newRow("subtitle") << QStringLiteral("Start a chat") << false;
    // Has a subtitle, so it checks the small icon but not the height, which is measured only
    // without one.
    QTest::newRow("compact") << QStringLiteral("x") << true;
}

void TestPlaceholders::emptyStateLines()
{
    QFETCH(QString, subtitle);
    QFETCH(bool, compact);
    EmptyState state({kitGlyphIcon(KitGlyph::info), QStringLiteral("No chats"), subtitle, nullptr, compact, false});
    // With an empty subtitle the label is not created at all, so callers must expect null.
    QCOMPARE(state.subtitleLabel() != nullptr, !subtitle.isEmpty());
    QCOMPARE(state.icon()->iconSize(), compact ? 28 : 44);
    QCOMPARE(state.titleLabel()->font().weight(), QFont::DemiBold);
    QVERIFY(state.content()->maximumWidth() <= 420);
    // An empty subtitle leaves no gap: the content is as tall as icon, gap and title.
    if (subtitle.isEmpty()) {
        state.resize(400, 400);
        state.show();
        // Padding of 24 at top and bottom and one gap of 16: an icon 44 high gives 108 plus the
        // title. A leftover gap for the missing subtitle would make the sum too small.
        const int expected = 24 + state.icon()->height() + 16 + state.titleLabel()->sizeHint().height() + 24;
        QCOMPARE(state.content()->sizeHint().height(), expected);
    }
}

void TestPlaceholders::emptyStateTitleKeepsOneLineWhenThereIsRoom_data()
{
    QTest::addColumn<bool>("fill");
    QTest::newRow("plain") << false;
    QTest::newRow("in a scroll view") << true;
}

void TestPlaceholders::emptyStateTitleKeepsOneLineWhenThereIsRoom()
{
    QFETCH(bool, fill);
    const QString title = QStringLiteral("No pending friend requests");
    EmptyState state({kitGlyphIcon(KitGlyph::info), title, {}, nullptr, false, fill});
    state.resize(1000, 600);
    state.show();
    QVERIFY(QTest::qWaitForWindowExposed(&state));
    QLabel* label = state.titleLabel();
    // The width the title needs unwrapped in the label's own font. A narrower label would have to
    // break the line although the state is 1000 wide.
    const int oneLine = QFontMetrics(label->font()).horizontalAdvance(title);
    QVERIFY2(label->width() >= oneLine, qPrintable(QStringLiteral("%1 < %2").arg(label->width()).arg(oneLine)));
    QVERIFY(state.content()->width() <= 420);
    // Centred in the space given.
    const QRect content(state.content()->mapTo(&state, QPoint(0, 0)), state.content()->size());
    // Allows for integer rounding: content 420 wide in 1000 starts at 290 and ends at 709, so its
    // centre is 499 and not 500.
    QVERIFY(qAbs(content.center().x() - state.width() / 2) <= 2);
}

void TestPlaceholders::pullToRefreshAroundFilledEmptyState()
{
    int refreshes = 0;
    auto* empty =
        new EmptyState({kitGlyphIcon(KitGlyph::info), QStringLiteral("Nothing here"), {}, nullptr, false, true});
    PullToRefresh pull(
        empty,
        [&]() -> QCoro::Task<void> {
            // Counted before the first suspension, so the number is right as soon as the refresh
            // has started. The timer then holds it open long enough for a second pull.
            ++refreshes;
            QTimer timer;
            timer.start(50);
            co_await timer;
        },
        false);
    pull.resize(400, 500);
    pull.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pull));
    QVERIFY(pull.scrollArea());
    // Three notches up at the top are enough for a pull. The count is compared right after them,
    // so the refresh must start within the wheel events.
    wheelUp(pull.scrollArea()->viewport(), 3);
    QCOMPARE(refreshes, 1);
    QVERIFY(pull.isRefreshing());
    wheelUp(pull.scrollArea()->viewport(), 3); // the spinner stays until the refresh ends
    QCOMPARE(refreshes, 1);
    QTRY_VERIFY(!pull.isRefreshing());
}

void TestPlaceholders::pullToRefreshOnlyAtTheTop()
{
    int refreshes = 0;
    auto* list = new QListWidget();
    // 200 rows in a window 300 high give the list a long way to scroll.
    for (int i = 0; i < 200; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    PullToRefresh pull(
        list,
        [&]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        },
        false);
    pull.resize(300, 300);
    pull.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pull));
    // Away from the top, a wheel up belongs to the list and must not count as a pull.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    wheelUp(list->viewport(), 1); // scrolls the list
    QCOMPARE(refreshes, 0);
    list->verticalScrollBar()->setValue(0);
    wheelUp(list->viewport(), 3);
    // The refresh finishes at once here, and the three notches must still make one refresh, not
    // several.
    QCOMPARE(refreshes, 1);
}

void TestPlaceholders::pullToRefreshEndsWhenTheRefreshFails()
{
    int refreshes = 0;
    PullToRefresh pull(
        new QWidget(),
        [&]() -> QCoro::Task<void> {
            ++refreshes;
            QTimer timer;
            timer.start(10);
            co_await timer;
            // Thrown after a suspension, so the error surfaces later from the event loop and not
            // inside the wheel event. The widget has to absorb it and leave its refreshing state.
            throw std::runtime_error("no reply");
        },
        true);
    pull.resize(300, 300);
    pull.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pull));
    wheelUp(pull.scrollArea()->viewport(), 3);
    QCOMPARE(refreshes, 1);
    QTRY_VERIFY(!pull.isRefreshing());
    wheelUp(pull.scrollArea()->viewport(), 3); // the next pull refreshes again
    QCOMPARE(refreshes, 2);
}

void TestPlaceholders::listSkeletonRows()
{
    ListSkeleton none(0);
    QCOMPARE(none.findChildren<SkeletonBox*>().size(), 0);
    // A count of zero is valid and gives no boxes.
    QCOMPARE(none.sizeHint().height(), 16); // only the list's padding

    ListSkeleton five(5);
    const QList<SkeletonBox*> boxes = five.findChildren<SkeletonBox*>();
    // Each row has three boxes, so row i owns the indices 3i to 3i + 2: the round 40 by 40 box,
    // the first bar and the second bar.
    QCOMPARE(boxes.size(), 15);
    // The widths fit 96 + (37 × i mod 80): row 2 gives 96 + 74 = 170, and row 3 wraps from 111 to
    // 31 and gives 127.
    const QList<int> firstBars{96, 133, 170, 127, 164};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(ListSkeleton::firstBarWidth(i), firstBars.at(i));
        QCOMPARE(boxes.at(3 * i)->size(), QSize(40, 40));
        QCOMPARE(boxes.at(3 * i)->borderRadius(), 999.0);
        QCOMPARE(boxes.at(3 * i + 1)->width(), firstBars.at(i));
        QCOMPARE(boxes.at(3 * i + 2)->height(), 10);
    }
}

void TestPlaceholders::skeletonAnimation()
{
    SkeletonBox moving(100, 12, 12);
    moving.show();
    QVERIFY(moving.isAnimating());
    QCOMPARE(moving.colorAt(0.0), KitStyle::mix(KitStyle::color(&moving, KitRole::surfaceContainerHighest),
                                                KitStyle::color(&moving, KitRole::surfaceContainerHigh), 0.35));

    // Switched off before the second box is created and shown, so the box never starts moving.
    OVMotion::setAnimationsEnabled(false);
    SkeletonBox still(100, 12, 12);
    still.show();
    QVERIFY(!still.isAnimating());
    // Without animation the box rests at the middle phase, and the wait below shows that no timer
    // moves it on.
    QCOMPARE(still.phase(), 0.5);
    QTest::qWait(100);
    QCOMPARE(still.phase(), 0.5);
}

// The rows cover all four combinations. The spinner follows loading alone; the end text needs both
// no loading and nothing more to load, so the two never show together.
void TestPlaceholders::loadMoreFooter_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("hasMore");
    QTest::addColumn<bool>("spinner");
    QTest::addColumn<bool>("endText");
    QTest::newRow("loading with more") << true << true << true << false;
    QTest::newRow("loading at the end") << true << false << true << false;
    QTest::newRow("idle with more") << false << true << false << false;
    QTest::newRow("idle at the end") << false << false << false << true;
}

void TestPlaceholders::loadMoreFooter()
{
    QFETCH(bool, loading);
    QFETCH(bool, hasMore);
    QFETCH(bool, spinner);
    QFETCH(bool, endText);
    LoadMoreFooter footer(loading, hasMore);
    QCOMPARE(footer.showsSpinner(), spinner);
    QCOMPARE(footer.showsEndText(), endText);
    // Idle with more to come, the footer must take no height, or the list would end in a blank
    // strip.
    if (!spinner && !endText) QCOMPARE(footer.sizeHint().height(), 0);
    if (endText) QCOMPARE(footer.endLabel()->text(), QStringLiteral("No more"));
}

void TestPlaceholders::settingNavTile()
{
    int taps = 0;
    SettingNavTile enabled(kitGlyphIcon(KitGlyph::info), QStringLiteral("Storage"), QStringLiteral("1.2 GB"),
                           [&] { ++taps; });
    enabled.resize(300, 56);
    enabled.show();
    QTest::mouseClick(&enabled, Qt::LeftButton);
    QCOMPARE(taps, 1);

    // Shares the counter with the enabled tile, so taps has to stay at 1 after both the click and
    // the Return key.
    SettingNavTile disabled(
        kitGlyphIcon(KitGlyph::info), QStringLiteral("Debug"), QString(), [&] { ++taps; }, false);
    disabled.resize(300, 56);
    disabled.show();
    QTest::mouseClick(&disabled, Qt::LeftButton);
    QTest::keyClick(&disabled, Qt::Key_Return);
    QCOMPARE(taps, 1);
    // An empty subtitle creates no label.
    QVERIFY(!disabled.subtitleLabel());
    // The icon, the chevron and the title all fade to 38 percent opacity. The tolerance covers the
    // rounding of stored alpha values.
    QVERIFY(qAbs(disabled.leadingIcon()->paintedColor().alphaF() - 0.38) < 0.01);
    QVERIFY(qAbs(disabled.chevron()->paintedColor().alphaF() - 0.38) < 0.01);
    QVERIFY(qAbs(disabled.titleLabel()->palette().color(QPalette::WindowText).alphaF() - 0.38) < 0.01);
}

void TestPlaceholders::errorStateRetries()
{
    int retries = 0;
    ErrorState state(
        QStringLiteral("Could not load"), QString(), [&] { ++retries; }, QStringLiteral("Retry"));
    // As with the other widgets, an empty text means no label, so messageLabel() is null.
    QVERIFY(!state.messageLabel());
    QCOMPARE(state.retryButton()->text(), QStringLiteral("Retry"));
    QCOMPARE(state.retryButton()->kind(), KitButton::Kind::tonal);
    // The state is never shown; QTest hands the click to the button directly.
    QTest::mouseClick(state.retryButton(), Qt::LeftButton);
    QCOMPARE(retries, 1);
}

// Covers text within the limit, text with its own breaks and text beyond the limit. In the third
// case nothing is dropped: the rest joins the last allowed line, with a space in place of the
// break. Empty text gives no lines, not one empty line.
void TestPlaceholders::clampedLabelLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << QStringLiteral("Spam") << 2 << QStringList{QStringLiteral("Spam")};
    QTest::newRow("own line breaks kept")
        << QStringLiteral("Spam in \"General\"\nsecond line") << 3
        << QStringList{QStringLiteral("Spam in \"General\""), QStringLiteral("second line")};
    QTest::newRow("the last line takes the rest")
        << QStringLiteral("a\nb\nc") << 2 << QStringList{QStringLiteral("a"), QStringLiteral("b c")};
    QTest::newRow("empty") << QString() << 2 << QStringList{};
}

void TestPlaceholders::clampedLabelLines()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(QStringList, lines);
    ClampedLabel label(maxLines);
    label.setText(text);
    // The width of 400 is meant to hold each of these short texts, so only their own breaks and
    // maxLines shape the result.
    QCOMPARE(label.displayedLines(400), lines);
}

// The .moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, not in a header.
ORVANE_TEST_MAIN(TestPlaceholders)
#include "tst_ui_placeholders.moc"
