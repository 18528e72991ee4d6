/*
 * Checks a search field, a flashing highlight, text with a marked hit, a three-state filter chip
 * and the on-screen keyboard's inset, by sending input events or setting values and reading the
 * widgets back. Callbacks are lambdas that append to local lists or counters, so a test can
 * compare what was reported and in what order. The keyboard inset belongs to a process-wide
 * instance, so its test sets a starting value of its own.
 */
#include "models/settings_service.h"
#include "shell/app_virtual_keyboard.h"
#include "support/test_registry.h"
#include "ui/flash_highlight.h"
#include "ui/highlighted_text.h"
#include "ui/keyboard_inset.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"
#include "ui/tri_state_filter_chip.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

class TestSearchHighlight : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchFieldTypingAndClearing();
    void searchFieldFollowsTheController();
    void searchFieldSubmitAndDebounce();
    void searchFieldOutline();
    void flashAlpha_data();
    void flashAlpha();
    void flashRunsOnce();
    void highlightedRuns_data();
    void highlightedRuns();
    void highlightedTextIsCutToTwoLines();
    void chipCycles();
    void keyboardKeepsInsetAtZero();
};

void TestSearchHighlight::searchFieldTypingAndClearing()
{
    TextController controller;
    QStringList changes;
    int clears = 0;
    // The options are filled by position: a text, the change callback, the submit callback, left
    // empty here, and the clear callback.
    OVSearchField field(
        &controller, {QStringLiteral("Search"), [&](const QString& text) { changes << text; }, {}, [&] { ++clears; }});
    field.show();
    QVERIFY(!field.isClearButtonShown());
    QTest::keyClicks(field.lineEdit(), QStringLiteral("a"));
    QCOMPARE(changes, QStringList({"a"}));
    QCOMPARE(controller.text(), QStringLiteral("a"));
    QVERIFY(field.isClearButtonShown());
    QTest::mouseClick(field.clearButton(), Qt::LeftButton);
    QCOMPARE(controller.text(), QString());
    QCOMPARE(field.lineEdit()->text(), QString());
    QVERIFY(!field.isClearButtonShown());
    QCOMPARE(clears, 1);
    QCOMPARE(changes, QStringList({"a"})); // the clearing itself is no edit
    QCOMPARE(field.clearButton()->toolTip(), QStringLiteral("Delete"));
}

void TestSearchHighlight::searchFieldFollowsTheController()
{
    TextController first(QStringLiteral("preset"));
    OVSearchField field(&first, {});
    field.show();
    QVERIFY(field.isClearButtonShown());
    QCOMPARE(field.lineEdit()->text(), QStringLiteral("preset"));
    first.setText(QString());
    QVERIFY(!field.isClearButtonShown());

    TextController second;
    // The switch has to cut the link to the first controller as well as make the new one: the text
    // set on the first one below must not reach the field.
    field.setController(&second);
    second.setText(QStringLiteral("moved"));
    QCOMPARE(field.lineEdit()->text(), QStringLiteral("moved"));
    first.setText(QStringLiteral("old controller"));
    QCOMPARE(field.lineEdit()->text(), QStringLiteral("moved"));
}

void TestSearchHighlight::searchFieldSubmitAndDebounce()
{
    TextController controller;
    QStringList changes;
    QStringList submits;
    // The ten-second delay far outlasts the key presses, so the change report is still pending
    // when Return arrives. With a short delay the report could come first and the checks would
    // depend on timing.
    OVSearchField field(&controller, {QString(),
                                      [&](const QString& text) { changes << text; },
                                      [&](const QString& text) { submits << text; },
                                      {},
                                      10s});
    field.show();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("ab"));
    QVERIFY(changes.isEmpty());
    QVERIFY(field.hasPendingDebounce());
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    QCOMPARE(submits, QStringList({"ab"}));
    QVERIFY(!field.hasPendingDebounce()); // a submit cancels the pending report

    // The controller still holds "ab" from the first field, so typing "c" here reports "abc". The
    // shared list was empty until now, so a single entry is expected.
    OVSearchField quick(&controller, {QString(), [&](const QString& text) { changes << text; }, {}, {}, 30ms});
    quick.show();
    QTest::keyClicks(quick.lineEdit(), QStringLiteral("c"));
    QTRY_COMPARE(changes, QStringList({"abc"}));
}

void TestSearchHighlight::searchFieldOutline()
{
    TextController controller;
    OVSearchField field(&controller, {});
    field.show();
    QCOMPARE(field.outlineWidth(), 1.0);
    field.setEnabled(false);
    QCOMPARE(field.outlineWidth(), 0.0);
}

void TestSearchHighlight::flashAlpha_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("alpha");
    QTest::newRow("start") << 0.0 << 0.0;
    QTest::newRow("end") << 1.0 << 0.0;
    // The label's 210 ms at t = 1/6 makes a whole run 1260 ms, or 420 ms for each of the three
    // pulses, with the peak halfway through a pulse.
    QTest::newRow("first peak, 210 ms") << 1.0 / 6.0 << 0.42;
    QTest::newRow("end of first pulse") << 1.0 / 3.0 << 0.0;
    // 0.9 lies 0.7 of the way through the third pulse. A straight fall from the 0.42 peak would
    // give 0.42 * 0.6 = 0.252 there; the expected 0.168 is two thirds of that, so the end of the
    // run is damped further.
    QTest::newRow("fading part") << 0.9 << 0.168;
}

void TestSearchHighlight::flashAlpha()
{
    QFETCH(double, t);
    QFETCH(double, alpha);
    // An absolute tolerance is used because several rows expect 0, where the relative comparison
    // QCOMPARE makes for doubles is of no use.
    QVERIFY2(qAbs(FlashHighlight::alphaAt(t, 3) - alpha) < 1e-9,
             qPrintable(QString::number(FlashHighlight::alphaAt(t, 3))));
}

void TestSearchHighlight::flashRunsOnce()
{
    FlashHighlight flash(new QLabel(QStringLiteral("message")), true, 3, 20);
    QVERIFY(flash.isRunning());
    QTRY_VERIFY(!flash.isRunning());
    // A finished run rests at its end value of 1.0, where the alpha is back to 0, so no tint is
    // left behind.
    QCOMPARE(flash.value(), 1.0);
    QCOMPARE(flash.currentAlpha(), 0.0);

    FlashHighlight off(new QLabel(QStringLiteral("message")), false);
    QVERIFY(!off.isRunning());
    QCOMPARE(off.currentAlpha(), 0.0);
}

void TestSearchHighlight::highlightedRuns_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("hitStart");
    QTest::addColumn<int>("hitEnd");
    QTest::newRow("inside") << 2 << 3 << 2 << 5;
    // The end is exclusive and cut to the ten characters of the text: 3 + 100 becomes 10. The
    // three rows after this one have nothing to mark and expect the empty range 0, 0.
    QTest::newRow("length past the end") << 3 << 100 << 3 << 10;
    QTest::newRow("no hit") << -1 << 3 << 0 << 0;
    QTest::newRow("zero length") << 4 << 0 << 0 << 0;
    QTest::newRow("start past the end") << 12 << 2 << 0 << 0;
}

void TestSearchHighlight::highlightedRuns()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, hitStart);
    QFETCH(int, hitEnd);
    const HighlightedText::Excerpt excerpt{QStringLiteral("0123456789"), start, length};
    QCOMPARE(HighlightedText::hitRange(excerpt), std::make_pair(hitStart, hitEnd));
    HighlightedText view(excerpt);
    view.resize(400, 40);
    QCOMPARE(view.displayedText(), excerpt.text);
}

void TestSearchHighlight::highlightedTextIsCutToTwoLines()
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    HighlightedText view({text, 5, 4});
    view.resize(200, 100);
    const QString shown = view.displayedText();
    // U+2026 is the ellipsis. Sixty words need far more than two lines at a width of 200, so the
    // text has to be cut.
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(shown.size() < text.size());
    QCOMPARE(view.heightForWidth(200), 2 * view.fontMetrics().height());
}

void TestSearchHighlight::chipCycles()
{
    QList<TriStateFilter> passed;
    TriStateFilterChip chip(QStringLiteral("Pinned"), TriStateFilter::any,
                            [&](TriStateFilter next) { passed << next; });
    chip.show();
    QVERIFY(!chip.isSelected());
    // Starting from any, the three clicks report yes, no and any again, which is one full round.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(&chip, Qt::LeftButton);
        chip.setValue(passed.last()); // the caller hands the value back
    }
    QCOMPARE(passed, QList<TriStateFilter>({TriStateFilter::yes, TriStateFilter::no, TriStateFilter::any}));

    TriStateFilterChip disabled(
        QStringLiteral("Off"), TriStateFilter::yes, [&](TriStateFilter next) { passed << next; }, false);
    disabled.show();
    QVERIFY(disabled.isSelected());
    QTest::mouseClick(&disabled, Qt::LeftButton);
    // The disabled chip appends to the same list, so a count still at 3 shows that its click
    // reported nothing.
    QCOMPARE(passed.size(), 3);
}

void TestSearchHighlight::keyboardKeepsInsetAtZero()
{
    KeyboardInset::instance().setValue(120);
    // The spy is created after the value is set to 120, so that change is not counted. The three
    // it sees are 120 to 0 when the keyboard is built, 0 to 30, and 30 back to 0 on the settings
    // signal; destroying the keyboard adds none.
    QSignalSpy changes(&KeyboardInset::instance(), &KeyboardInset::changed);
    {
        AppVirtualKeyboard keyboard;
        QCOMPARE(KeyboardInset::instance().value(), 0.0);
        QCOMPARE(keyboard.sizeHint(), QSize(0, 0));
        KeyboardInset::instance().setValue(30);
        Q_EMIT SettingsService::instance().changed();
        QCOMPARE(KeyboardInset::instance().value(), 0.0);
    }
    QCOMPARE(KeyboardInset::instance().value(), 0.0);
    QCOMPARE(changes.count(), 3);
}

ORVANE_TEST_MAIN(TestSearchHighlight)
#include "tst_ui_search_highlight.moc"
