/*
 * Checks the helpers that turn times, durations and failure codes into text, and also BlurHash
 * validation, playback ownership, route events, the clipboard and emoji detection. Most checks are
 * table driven: a slot ending in _data fills the rows and the slot of the same name runs once per
 * row. Relative times are measured from a fixed moment, so the wall clock has no influence. The
 * coordinator, the route observer and the clipboard are shared by the whole process, so their
 * tests give back what they claimed, subscribed or copied.
 */
#include "base/app_localizations.h"
#include "support/test_registry.h"
#include "ui/app_route_observer.h"
#include "ui/blur_hash.h"
#include "ui/clipboard_text.h"
#include "ui/emoji_highlighter.h"
#include "ui/failure_reason.h"
#include "ui/font_chain.h"
#include "ui/playback_coordinator.h"
#include "ui/time_formatting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace std::chrono_literals;

// Test columns hold their values by meta type, so the types used as columns below are declared
// here.
Q_DECLARE_METATYPE(AppLocalizations::Kind)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestFormatting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timeAgo_data();
    void timeAgo();
    void timeAgoLocales_data();
    void timeAgoLocales();
    void duration_data();
    void duration();
    void timestamp_data();
    void timestamp();
    void dateTimePatterns_data();
    void dateTimePatterns();
    void failureReason_data();
    void failureReason();
    void blurHash_data();
    void blurHash();
    void playbackCoordinator();
    void routeObserver();
    void clipboardRoundTrip();
    void emojiRuns_data();
    void emojiRuns();
};

namespace {

// Carries no time zone, so it is local time; the rows are differences from it and come out the
// same in any zone.
const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0));

// A negative argument gives a moment after kNow, which the "future" row uses.
qint64 secondsBefore(qint64 seconds)
{
    return kNow.toSecsSinceEpoch() - seconds;
}

const AppLocalizations& en()
{
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

} // namespace

// The rows sit close to the limits between units, since every unit is cut down to whole numbers:
// 3599 s is still 59 minutes, and one second more is an hour.
void TestFormatting::timeAgo_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("expected");
    const qint64 minute = 60, hour = 3600, day = 86400;
    QTest::newRow("59 s") << secondsBefore(59) << "Just now";
    QTest::newRow("60 s") << secondsBefore(60) << "1m ago";
    QTest::newRow("59 min 59 s") << secondsBefore(hour - 1) << "59m ago";
    QTest::newRow("1 h") << secondsBefore(hour) << "1h ago";
    QTest::newRow("23 h 59 min") << secondsBefore(day - minute) << "23h ago";
    QTest::newRow("6 d 23 h") << secondsBefore(6 * day + 23 * hour) << "6d ago";
    QTest::newRow("7 d") << secondsBefore(7 * day) << "1w ago";
    // 29 / 7 gives 4 whole weeks; weeks are used until day 30, where months of 30 days take over.
    QTest::newRow("29 d") << secondsBefore(29 * day) << "4w ago";
    QTest::newRow("30 d") << secondsBefore(30 * day) << "1mo ago";
    // 364 / 30 gives 12, so "12mo" is a valid result just before years begin at day 365.
    QTest::newRow("364 d") << secondsBefore(364 * day) << "12mo ago";
    QTest::newRow("365 d") << secondsBefore(365 * day) << "1y ago";
    // 1000 / 365 is 2.7, cut down to 2.
    QTest::newRow("1000 d") << secondsBefore(1000 * day) << "2y ago";
    // A time ahead of now, as from a clock that runs differently, reads as just now; only zero and
    // negative times count as no time and give the dash.
    QTest::newRow("future") << secondsBefore(-5 * day) << "Just now";
    QTest::newRow("zero") << qint64(0) << "\u2014";
    QTest::newRow("negative") << qint64(-10) << "\u2014";
}

void TestFormatting::timeAgo()
{
    QFETCH(qint64, time);
    QFETCH(QString, expected);
    QCOMPARE(formatTimeAgo(en(), time, kNow), expected);
}

void TestFormatting::timeAgoLocales_data()
{
    QTest::addColumn<AppLocalizations::Kind>("kind");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zh minutes") << AppLocalizations::Kind::Zh << secondsBefore(300) << "5分钟前";
    // This locale puts a space between number and unit where the Zh row has none, so the texts
    // can't share one pattern.
    QTest::newRow("och minutes") << AppLocalizations::Kind::Och << secondsBefore(300) << "5 分前";
    QTest::newRow("zh just now") << AppLocalizations::Kind::Zh << secondsBefore(3) << "刚刚";
    QTest::newRow("och just now") << AppLocalizations::Kind::Och << secondsBefore(3) << "方纔";
    // 65 / 30 is cut down to 2 months, and the 800 days of the next row to 2 years.
    QTest::newRow("zh months") << AppLocalizations::Kind::Zh << secondsBefore(65 * 86400) << "2个月前";
    QTest::newRow("och years") << AppLocalizations::Kind::Och << secondsBefore(800 * 86400) << "2 年前";
}

void TestFormatting::timeAgoLocales()
{
    QFETCH(AppLocalizations::Kind, kind);
    QFETCH(qint64, time);
    QFETCH(QString, expected);
    QCOMPARE(formatTimeAgo(AppLocalizations::forKind(kind), time, kNow), expected);
}

void TestFormatting::duration_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << "00:00";
    // 187 s is 3 × 60 + 7, and both fields are padded to two digits.
    QTest::newRow("3 min 7 s") << qint64(187'000) << "03:07";
    // Rounding would give 01:00 here, a second that has not been completed yet.
    QTest::newRow("fraction truncated") << qint64(59'999) << "00:59";
    QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << "59:59";
    // The hour field appears only from 3600 s on and is not padded, while minutes and seconds keep
    // two digits.
    QTest::newRow("one hour") << qint64(3600'000) << "1:00:00";
    QTest::newRow("1:02:03") << qint64((3600 + 2 * 60 + 3) * 1000) << "1:02:03";
    QTest::newRow("12 hours") << qint64(12 * 3600'000LL) << "12:00:00";
    QTest::newRow("negative") << qint64(-5000) << "00:00";
}

void TestFormatting::duration()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, expected);
    QCOMPARE(formatDuration(std::chrono::milliseconds(milliseconds)), expected);
}

void TestFormatting::timestamp_data()
{
    QTest::addColumn<std::optional<double>>("seconds");
    QTest::addColumn<QString>("expected");
    // The seconds are derived from a local date, so the expected text holds in whatever time zone
    // the test runs.
    const QDateTime local(QDate(2024, 5, 6), QTime(7, 8, 9));
    const double seconds = static_cast<double>(local.toSecsSinceEpoch());
    QTest::newRow("none") << std::optional<double>() << "\u2014";
    QTest::newRow("zero") << std::optional<double>(0.0) << "\u2014";
    QTest::newRow("negative") << std::optional<double>(-1.0) << "\u2014";
    // A value between 0 and 1 has no whole second and is treated like zero, not as the first
    // moment of the epoch.
    QTest::newRow("below one second") << std::optional<double>(0.7) << "\u2014";
    QTest::newRow("seconds") << std::optional<double>(seconds) << "2024-05-06 07:08";
    QTest::newRow("fraction truncated") << std::optional<double>(seconds + 0.9) << "2024-05-06 07:08";
}

void TestFormatting::timestamp()
{
    QFETCH(std::optional<double>, seconds);
    QFETCH(QString, expected);
    QCOMPARE(formatTimestamp(seconds), expected);
}

void TestFormatting::dateTimePatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("time") << "HH:mm:ss"
                          << "07:08:09";
    QTest::newRow("month and day") << "MM-dd"
                                   << "05-06";
    QTest::newRow("am/pm marker") << "h:mm a"
                                  << "7:08 AM";
    // The quotes keep the letters of "year" from being read as pattern fields; the quotes
    // themselves are dropped.
    QTest::newRow("quoted literal") << "yyyy'year'"
                                    << "2024year";
}

void TestFormatting::dateTimePatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    // The AM/PM text can depend on the default locale, so it is pinned before formatting. The
    // setting applies to the whole process and stays in force for later slots.
    QLocale::setDefault(QLocale::c());
    const QDateTime local(QDate(2024, 5, 6), QTime(7, 8, 9));
    QCOMPARE(formatDateTime(local, pattern), expected);
    // Leaving out the pattern gives the same layout that formatTimestamp() uses.
    QCOMPARE(formatDateTime(local), QStringLiteral("2024-05-06 07:08"));
}

void TestFormatting::failureReason_data()
{
    QTest::addColumn<AppLocalizations::Kind>("kind");
    QTest::addColumn<std::optional<QString>>("code");
    QTest::addColumn<QString>("expected");
    // No code and an empty code both fall back to the general message, so a caller need not tell
    // them apart.
    QTest::newRow("none") << AppLocalizations::Kind::En << std::optional<QString>() << "Send failed, tap to retry";
    QTest::newRow("empty") << AppLocalizations::Kind::En << std::optional<QString>(QString())
                           << "Send failed, tap to retry";
    QTest::newRow("timeout") << AppLocalizations::Kind::En << std::optional<QString>("send.timeout")
                             << "Send timed out, check your network";
    QTest::newRow("network zh") << AppLocalizations::Kind::Zh << std::optional<QString>("send.network")
                                << "网络中断，这条没能发出去";
    QTest::newRow("rejected och") << AppLocalizations::Kind::Och << std::optional<QString>("send.rejected")
                                  << "伺服器未接受此訊";
    QTest::newRow("upload") << AppLocalizations::Kind::En << std::optional<QString>("send.upload")
                            << "Attachment upload failed";
    // The code itself comes back in any language, which keeps an unfamiliar reason visible instead
    // of hiding it behind the general text.
    QTest::newRow("unknown code unchanged")
        << AppLocalizations::Kind::Zh << std::optional<QString>("send.unknown") << "send.unknown";
}

void TestFormatting::failureReason()
{
    QFETCH(AppLocalizations::Kind, kind);
    QFETCH(std::optional<QString>, code);
    QFETCH(QString, expected);
    QCOMPARE(localizeFailureReason(AppLocalizations::forKind(kind), code), expected);
}

void TestFormatting::blurHash_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("none") << std::optional<QString>() << false;
    // Six characters is the shortest text accepted; the row with five fails although its
    // characters are all in the alphabet.
    QTest::newRow("six alphabet characters") << std::optional<QString>("LEHV6n") << true;
    QTest::newRow("typical hash") << std::optional<QString>("LEHV6nWB2yk8pyo0adR*.7kCMdnj") << true;
    QTest::newRow("punctuation of the alphabet") << std::optional<QString>("#$%*+,-.:;=?@[]^_{|}~") << true;
    QTest::newRow("five characters") << std::optional<QString>("LEHV6") << false;
    QTest::newRow("with a space") << std::optional<QString>("LEHV 6nWB") << false;
    // The slash is not in the alphabet, although much other punctuation is, as the row above with
    // the signs shows.
    QTest::newRow("with a slash") << std::optional<QString>("LEHV/6nWB") << false;
    QTest::newRow("non-ASCII") << std::optional<QString>("LEHVé6nWB") << false;
}

void TestFormatting::blurHash()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidBlurHash(text), valid);
}

void TestFormatting::playbackCoordinator()
{
    PlaybackCoordinator& coordinator = PlaybackCoordinator::instance();
    int firstPaused = 0;
    int secondPaused = 0;
    // Owners are told apart by address alone, so any two distinct objects serve as keys and their
    // values play no part.
    const int first = 1;
    const int second = 2;
    coordinator.claim(&first, [&] { ++firstPaused; });
    coordinator.claim(&first, [&] { ++firstPaused; });
    QCOMPARE(firstPaused, 0); // claiming again as the owner pauses nothing

    // Claiming as a different owner runs the pause callback that the previous owner handed in,
    // here once.
    coordinator.claim(&second, [&] { ++secondPaused; });
    QCOMPARE(firstPaused, 1);
    QCOMPARE(coordinator.currentOwner(), &second);

    coordinator.release(&first); // not the owner: nothing changes
    QCOMPARE(coordinator.currentOwner(), &second);

    // A pause that releases its own claim leaves the new owner in place.
    coordinator.claim(&first, [&] {
        ++firstPaused;
        coordinator.release(&first);
    });
    QCOMPARE(secondPaused, 1);
    // This claim pauses the first owner, whose callback calls release() while the claim is still
    // under way. Its count goes from 1 to 2, and the release must not wipe out the new owner.
    coordinator.claim(&second, [&] { ++secondPaused; });
    QCOMPARE(firstPaused, 2);
    QCOMPARE(coordinator.currentOwner(), &second);

    coordinator.release(&second);
    QCOMPARE(coordinator.currentOwner(), nullptr);
    coordinator.claim(&first, [] {});
    QCOMPARE(secondPaused, 1); // released owners are never paused later
    // The coordinator outlives this slot, so the claim keyed by a local's address is given up
    // before that local goes away.
    coordinator.release(&first);
}

void TestFormatting::routeObserver()
{
    AppRouteObserver& observer = AppRouteObserver::instance();
    // Plain QObjects stand for the routes; the observer only needs their identity here.
    QObject home, viewer, other;
    QStringList events;
    const int subscriber = 0;
    observer.subscribe(&subscriber, &viewer,
                       {[&] { events << QStringLiteral("covered"); }, [&] { events << QStringLiteral("uncovered"); }});
    // The first argument is the route being pushed, the second the one beneath it. The viewer is
    // on top here, so its subscriber hears nothing.
    observer.didPush(&viewer, &home);
    QVERIFY(events.isEmpty()); // its own push is no cover
    // Now the viewer is the route beneath, so the push reports it covered and the pop that follows
    // reports it uncovered.
    observer.didPush(&other, &viewer);
    observer.didPop(&other, &viewer);
    QCOMPARE(events, QStringList({"covered", "uncovered"}));
    // The callbacks refer to the local list, so they must be gone before the slot returns. The
    // push after this leaves the count at 2.
    observer.unsubscribe(&subscriber);
    observer.didPush(&other, &viewer);
    QCOMPARE(events.size(), 2);
}

void TestFormatting::clipboardRoundTrip()
{
    // The clipboard helpers are coroutines; waitFor() runs an event loop until each one has its
    // result.
    QVERIFY(QCoro::waitFor(copyTextToClipboard(QStringLiteral("copied text"))));
    QCOMPARE(QCoro::waitFor(readTextFromClipboard()), std::optional<QString>(QStringLiteral("copied text")));
    // An empty clipboard reads as no value at all, not as an empty string.
    QGuiApplication::clipboard()->clear();
    QCOMPARE(QCoro::waitFor(readTextFromClipboard()), std::optional<QString>());
}

void TestFormatting::emojiRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs"); // "start+length" per run
    // Digits, # and * can start a keycap emoji, but on their own they are ordinary text.
    QTest::newRow("no emoji") << QStringLiteral("plain 123 #*") << "";
    // Positions and lengths count UTF-16 units. The face lies outside the basic plane and takes
    // two, so after the "a" it is 1+2.
    QTest::newRow("face inside text") << QStringLiteral("a\U0001F600b") << "1+2";
    // U+FE0F asks for the emoji form and belongs to the run: one unit for the heart and one for
    // the selector. Without it, as in the next row, the heart stays text.
    QTest::newRow("heart for emoji") << QStringLiteral("\u2764\uFE0F!") << "0+2";
    QTest::newRow("heart as text") << QStringLiteral("\u2764 x") << "";
    QTest::newRow("skin tone") << QStringLiteral("\U0001F44D\U0001F3FD") << "0+4";
    // Three people of two units each and two joiners of one make a single run of 8.
    QTest::newRow("joined family") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 hi") << "0+8";
    QTest::newRow("keycap") << QStringLiteral("1\uFE0F\u20E3 and 1") << "0+3";
    QTest::newRow("flag") << QStringLiteral("\U0001F1E8\U0001F1F3") << "0+4";
    // Neighbouring emoji merge into one run, 0+4. The space and the x take units 4 and 5, so the
    // heart starts a second run at 6.
    QTest::newRow("two in a row, two apart") << QStringLiteral("\U0001F600\U0001F389 x\u2764\uFE0F") << "0+4,6+2";
    // A joiner with nothing to join is left out, so the run is 2 long and not 3.
    QTest::newRow("lone joiner at the end") << QStringLiteral("\U0001F600\u200D") << "0+2";
}

void TestFormatting::emojiRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, runs);
    QStringList found;
    for (const FontChain::TextRun& run : FontChain::emojiRuns(text))
        found << QStringLiteral("%1+%2").arg(run.start).arg(run.length);
    QCOMPARE(found.join(u','), runs);
    QCOMPARE(FontChain::emojiFamilies().first(), QStringLiteral("Noto Color Emoji"));

    // An editable document shows the same runs in the emoji font, its text untouched.
    QTextDocument document;
    document.setPlainText(text);
    EmojiHighlighter highlighter(&document);
    // Highlights at once, so the formats can be read below without an event loop running first.
    highlighter.rehighlight();
    QStringList shown;
    for (const QTextLayout::FormatRange& range : document.firstBlock().layout()->formats()) {
        // The layout may hold other formats too; only ranges that put the emoji font first are
        // counted.
        if (range.format.fontFamilies().toStringList().value(0) == u"Noto Color Emoji")
            shown << QStringLiteral("%1+%2").arg(range.start).arg(range.length);
    }
    QCOMPARE(shown.join(u','), runs);
    QCOMPARE(document.toPlainText(), text);
    // The formats live in the block's layout and not in the document, so highlighting must leave
    // no undo step for the user to trip over.
    QVERIFY(!document.isUndoAvailable());
}

ORVANE_TEST_MAIN(TestFormatting)
#include "tst_ui_formatting.moc"
