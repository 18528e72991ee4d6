/*
 * Checks how chat messages are classified, laid out, painted and clicked. Most tests fill
 * MessageBubbleParams, build a MessageBubble from them and call layout() with a width and an
 * Environment before they read rectangles, hit-test points or paint into an image; content() is
 * read without a layout. Clicks and the entrance animation go through MessageBubbleView, which
 * gets its environment before its height is asked for. The functions for names, times, colours and
 * quote texts are called directly. A fixed clock and fixed localizations make the expected labels
 * exact.
 */
#include "base/app_localizations.h"
#include "features/messages/bubble/message_bubble.h"
#include "features/messages/bubble/message_bubble_support.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "models/settings_service.h"
#include "support/test_registry.h"
#include "support/ui_probes.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// Qt Test carries the columns of a data table as meta types, so each of these types needs a
// declaration before addColumn() and QFETCH can use it. The macro has to stand at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(MessageBubble::Content)
Q_DECLARE_METATYPE(MessageDisplayStyle)
Q_DECLARE_METATYPE(ChatMessage)
Q_DECLARE_METATYPE(QuotedMessagePreview)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

using uiprobe::en;

// The environment holds a pointer to the localizations, not a copy, so an object passed in must
// outlive every layout made with the result.
MessageBubble::Environment environment(const AppLocalizations& l10n = en())
{
    MessageBubble::Environment env;
    env.l10n = &l10n;
    // A fixed clock, 55 minutes after the timestamp in textMessage(), so that such a message
    // counts as sent today and its label is the bare "14:05" on whatever day the tests run.
    env.now = QDateTime(QDate(2026, 3, 18), QTime(15, 0));
    return env;
}

// Gives a message that is already on the server, with a mid and a sender. Tests overwrite single
// fields to reach other states, and those they leave alone keep their defaults.
ChatMessage textMessage(const QString& text, bool mine = false)
{
    ChatMessage m;
    m.id = QStringLiteral("m1");
    m.mid = 10;
    m.senderUid = 42;
    m.isMe = mine;
    m.text = text;
    m.timestamp = QDateTime(QDate(2026, 3, 18), QTime(14, 5));
    return m;
}

// With "bytes" false the content stays unset, as for a file known only by its hash; with true the
// message holds the file itself. The content_kind rows depend on this difference.
MessageMedia media(const QString& path, bool bytes, std::optional<QString> hash = std::nullopt)
{
    MessageMedia m;
    m.path = path;
    if (bytes) m.bytes = QByteArray("\x89PNG", 4);
    m.fileHash = hash;
    return m;
}

} // namespace

class TestBubble : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sends the standard locations to Qt's test folders, so that no test reads or writes the
    // user's own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void display_style_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<MessageDisplayStyle>("style");
        QTest::newRow("bubble") << QStringLiteral("bubble") << MessageDisplayStyle::bubble;
        QTest::newRow("column") << QStringLiteral("column") << MessageDisplayStyle::column;
        QTest::newRow("compact") << QStringLiteral("compact") << MessageDisplayStyle::compact;
        // Anything but the exact names falls back to the bubble style. The comparison heeds case,
        // so "Column" counts as unknown.
        QTest::newRow("empty") << QString() << MessageDisplayStyle::bubble;
        QTest::newRow("unknown") << QStringLiteral("Column") << MessageDisplayStyle::bubble;
    }
    void display_style()
    {
        QFETCH(QString, value);
        QFETCH(MessageDisplayStyle, style);
        QCOMPARE(messageDisplayStyleFrom(value), style);
    }

    void time_label_data()
    {
        QTest::addColumn<QDateTime>("timestamp");
        QTest::addColumn<QString>("label");
        const QDateTime now(QDate(2026, 3, 18), QTime(15, 0)); // a Wednesday
        QTest::newRow("today") << QDateTime(QDate(2026, 3, 18), QTime(9, 7)) << QStringLiteral("09:07");
        // Yesterday goes by the calendar, not by 24 hours: this message is only 15 hours and 1
        // minute old at the fixed clock and still gets the word.
        QTest::newRow("yesterday 23:59") << QDateTime(QDate(2026, 3, 17), QTime(23, 59))
                                         << QStringLiteral("Yesterday 23:59");
        QTest::newRow("day before") << QDateTime(QDate(2026, 3, 16), QTime(23, 59)) << QStringLiteral("Mon 23:59");
        // Six days and 23 hours before Wednesday 15:00 is the Wednesday before at 16:00. The
        // weekday form holds as long as fewer than seven full days have passed, even though the
        // name is then that of the current day; one hour further back, the next row gets the date.
        QTest::newRow("6 days 23 hours") << now.addSecs(-(6 * 24 + 23) * 3600) << QStringLiteral("Wed 16:00");
        QTest::newRow("7 days") << now.addDays(-7) << QStringLiteral("Mar 11 15:00");
    }
    void time_label()
    {
        QFETCH(QDateTime, timestamp);
        QFETCH(QString, label);
        // The clock passed in must be the same as "now" in the data function, since the expected
        // labels were worked out from it.
        QCOMPARE(formatMessageTime(timestamp, en(), QDateTime(QDate(2026, 3, 18), QTime(15, 0))), label);
    }

    // One message is changed step by step, and each row stores a copy of its state at that point.
    // A row therefore inherits what the lines above it set, and moving one changes what it tests.
    void content_kind_data()
    {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<MessageBubble::Content>("content");
        ChatMessage m = textMessage(QStringLiteral("hi"));
        QTest::newRow("text") << m << MessageBubble::Content::text;
        m.text = QStringLiteral("hello :cat+wave: there");
        QTest::newRow("sticker code between words") << m << MessageBubble::Content::stickerText;
        // Neither part is a complete code: the first has nothing after the plus, the second has no
        // colons around it. The text stays plain.
        m.text = QStringLiteral(":cat+: and cat+wave");
        QTest::newRow("no sticker code") << m << MessageBubble::Content::text;
        m = textMessage({});
        m.type = MessageType::image;
        // The type alone is not enough: an image message without media is shown as text.
        QTest::newRow("image without media") << m << MessageBubble::Content::text;
        m.media = media(QStringLiteral("abc"), false, QStringLiteral("abc"));
        QTest::newRow("image from the server") << m << MessageBubble::Content::attachment;
        // The hash is the same as in the row before; with a local path and the bytes at hand the
        // picture itself is shown instead of an attachment card.
        m.media = media(QStringLiteral("/tmp/x.png"), true, QStringLiteral("abc"));
        QTest::newRow("image right after sending") << m << MessageBubble::Content::image;
        // The media is still set here, so this row shows that a recall takes precedence over
        // whatever the message carried.
        m.isDeleted = true;
        QTest::newRow("recalled image") << m << MessageBubble::Content::tombstone;
        m = textMessage({});
        m.type = MessageType::audio;
        m.media = media(QStringLiteral("h"), false, QStringLiteral("h"));
        // A duration makes the audio a voice message even though no bytes are there. Without one
        // it is an attachment in the next row, and a plain audio player once the bytes are local.
        m.media->durationMs = 3000;
        QTest::newRow("audio with duration") << m << MessageBubble::Content::voice;
        m.media->durationMs.reset();
        QTest::newRow("audio from the server") << m << MessageBubble::Content::attachment;
        m.media = media(QStringLiteral("/tmp/a.mp3"), true);
        QTest::newRow("local audio") << m << MessageBubble::Content::audio;
        m = textMessage({});
        m.type = MessageType::video;
        m.media = media(QStringLiteral("/tmp/v.mp4"), true);
        QTest::newRow("local video") << m << MessageBubble::Content::video;
        m = textMessage({});
        m.type = MessageType::mergedForward;
        QTest::newRow("merged without preview") << m << MessageBubble::Content::text;
        MergedForwardPreview preview;
        preview.version = 1;
        // Version 1 with exactly one message is the only merged form here that is shown inline.
        preview.messages = {MergedForwardEntry{}};
        m.mergedForward = preview;
        QTest::newRow("v1 with one message") << m << MessageBubble::Content::mergedInline;
        m.mergedForward->messages.append(MergedForwardEntry{});
        QTest::newRow("v1 with two messages") << m << MessageBubble::Content::mergedCard;
        // Back to one message, so that only the version number differs from the inline row;
        // version 2 gives a card even then.
        m.mergedForward->messages.removeLast();
        m.mergedForward->version = 2;
        QTest::newRow("v2 with one message") << m << MessageBubble::Content::mergedCard;
        m = textMessage({});
        m.isUploadPlaceholder = true;
        QTest::newRow("placeholder") << m << MessageBubble::Content::placeholder;
    }
    void content_kind()
    {
        QFETCH(ChatMessage, message);
        QFETCH(MessageBubble::Content, content);
        MessageBubbleParams params;
        params.message = message;
        // The content kind follows from the message alone, so no layout or environment is needed.
        QCOMPARE(MessageBubble(params).content(), content);
    }

    // The same sender goes through two functions. bubbleSenderName() takes localizations, here the
    // Chinese ones, while linearSenderName() takes none and gives English.
    void sender_names_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<qint64>>("uid");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("bubbleZh");
        QTest::addColumn<QString>("linear");
        // A name that is not blank is passed on as it is, with its outer spaces.
        QTest::newRow("name") << std::optional<QString>(QStringLiteral(" Ann ")) << std::optional<qint64>(3) << false
                              << QStringLiteral(" Ann ") << QStringLiteral(" Ann ");
        // A name made only of spaces counts as no name, so the uid takes its place.
        QTest::newRow("uid only") << std::optional<QString>(QStringLiteral("  ")) << std::optional<qint64>(7) << false
                                  << QStringLiteral("用户 7") << QStringLiteral("User 7");
        // With neither name nor uid the two differ in more than language: the bubble says that the
        // sender is unknown, the linear form leaves the number off after "User ".
        QTest::newRow("nothing") << std::optional<QString>() << std::optional<qint64>() << false
                                 << QStringLiteral("未知") << QStringLiteral("User ");
        // For an own message without a name the uid is ignored and a word for oneself is used.
        QTest::newRow("own without profile") << std::optional<QString>() << std::optional<qint64>(1) << true
                                             << QStringLiteral("我") << QStringLiteral("Me");
    }
    void sender_names()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<qint64>, uid);
        QFETCH(bool, mine);
        QFETCH(QString, bubbleZh);
        QFETCH(QString, linear);
        ChatMessage m = textMessage(QStringLiteral("x"), mine);
        m.senderName = name;
        m.senderUid = uid;
        QCOMPARE(bubbleSenderName(m, AppLocalizations::forKind(AppLocalizations::Kind::Zh), std::nullopt), bubbleZh);
        QCOMPARE(linearSenderName(m, std::nullopt), linear);
    }

    void sender_colour_is_stable_per_uid()
    {
        QCOMPARE(linearSenderColor(5, false), linearSenderColor(5, false));
        // The sign of the uid does not matter, and a missing uid gets the colour of 0, so every
        // message gets some colour.
        QCOMPARE(linearSenderColor(-5, true), linearSenderColor(5, true));
        // Neighbouring uids must differ; this does not promise that any two uids do.
        QVERIFY(linearSenderColor(5, false) != linearSenderColor(6, false));
        QCOMPARE(linearSenderColor(std::nullopt, false), linearSenderColor(0, false));
        // With the second argument true, the same uid gets a lighter colour.
        QVERIFY(linearSenderColor(5, true).lightnessF() > linearSenderColor(5, false).lightnessF());
    }

    // The header depends on whether the preview is a reply or a forward, the body on the preview
    // alone. As in content_kind_data(), the previews are changed between rows, and each row keeps
    // a copy.
    void quote_texts_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QuotedMessagePreview>("preview");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("body");
        QuotedMessagePreview p;
        p.content = QStringLiteral("hi");
        // Without a name or uid the header ends after "Replying to " with its space; a uid then
        // fills the gap as "UID:8".
        QTest::newRow("reply without name or uid")
            << false << p << QStringLiteral("Replying to ") << QStringLiteral("hi");
        p.senderUid = 8;
        QTest::newRow("reply by uid") << false << p << QStringLiteral("Replying to UID:8") << QStringLiteral("hi");
        QuotedMessagePreview f;
        // A forward without a name drops the name from its header, and an empty preview counts as
        // an unavailable original.
        QTest::newRow("forward without name")
            << true << f << QStringLiteral("Forward") << QStringLiteral("Original message unavailable");
        f.senderName = QStringLiteral("Bo");
        // There is still no content, but a known content type now gives a label in brackets
        // instead of the unavailable text.
        f.contentType = QStringLiteral("file");
        QTest::newRow("forwarded file") << true << f << QStringLiteral("Forward Bo") << QStringLiteral("[File]");
        QuotedMessagePreview missing;
        // A missing original replaces the header as well as the body, whereas a recalled one, in
        // the next row, keeps its sender in the header.
        missing.isMissing = true;
        QTest::newRow("missing") << false << missing << QStringLiteral("Original message unavailable")
                                 << QStringLiteral("Original message unavailable");
        QuotedMessagePreview recalled;
        recalled.isDeleted = true;
        recalled.senderName = QStringLiteral("Al");
        QTest::newRow("recalled") << false << recalled << QStringLiteral("Replying to Al")
                                  << QStringLiteral("Recalled message");
    }
    void quote_texts()
    {
        QFETCH(bool, forward);
        QFETCH(QuotedMessagePreview, preview);
        QFETCH(QString, header);
        QFETCH(QString, body);
        ChatMessage m = textMessage(QStringLiteral("x"));
        // The header text is chosen by which of the two fields is set, so only one may be filled
        // here.
        if (forward)
            m.forwardPreview = preview;
        else
            m.quotePreview = preview;
        QCOMPARE(MessageBubble::quoteHeaderText(m, en()), header);
        QCOMPARE(MessageBubble::quoteBodyText(preview, en()), body);
    }

    void placeholder_label()
    {
        // The percentage is cut off, not rounded, so 0.999 stays at 99 and 100 is not shown before
        // the end. No progress yet reads as 0, and a value above 1 is held at 100.
        QCOMPARE(MessageBubble::placeholderLabel(0.999, en()), QStringLiteral("Uploading 99%"));
        QCOMPARE(MessageBubble::placeholderLabel(std::nullopt, en()), QStringLiteral("Uploading 0%"));
        QCOMPARE(MessageBubble::placeholderLabel(1.7, en()), QStringLiteral("Uploading 100%"));
    }

    // Own messages keep their time under the bubble; others show it only at
    // the start of a run; the linear styles show it only at a run start.
    void time_placement_data()
    {
        QTest::addColumn<MessageDisplayStyle>("style");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("runStart");
        QTest::addColumn<bool>("timeShown");
        QTest::addColumn<bool>("alignedRight");
        QTest::newRow("bubble own, not a run start") << MessageDisplayStyle::bubble << true << false << true << true;
        QTest::newRow("bubble other, run start") << MessageDisplayStyle::bubble << false << true << true << false;
        QTest::newRow("bubble other, inside a run") << MessageDisplayStyle::bubble << false << false << false << false;
        QTest::newRow("column own, inside a run") << MessageDisplayStyle::column << true << false << false << false;
        QTest::newRow("compact own, run start") << MessageDisplayStyle::compact << true << true << true << false;
    }
    void time_placement()
    {
        QFETCH(MessageDisplayStyle, style);
        QFETCH(bool, mine);
        QFETCH(bool, runStart);
        QFETCH(bool, timeShown);
        QFETCH(bool, alignedRight);
        MessageBubbleParams params;
        params.message = textMessage(QStringLiteral("hello"), mine);
        // showSenderInfo is what marks the start of a run.
        params.showSenderInfo = runStart;
        params.displayStyle = style;
        MessageBubble bubble(params);
        bubble.layout(600, environment());
        QCOMPARE(!bubble.timeRect().isNull(), timeShown);
        // The layout is 600 wide, so a right edge beyond 300 means the bubble sits on the right;
        // "hello" is too short to reach that far from the left. The linear styles start near the
        // left edge for own messages too, and alignedRight is not consulted for them.
        if (style == MessageDisplayStyle::bubble)
            QCOMPARE(bubble.bodyRect().right() > 300, alignedRight);
        else
            QVERIFY(bubble.bodyRect().left() < 60);
        // The label is available even where no time is drawn; only the null rectangle says that it
        // is hidden.
        QCOMPARE(bubble.timeLabel(), QStringLiteral("14:05"));
    }

    // "aspect" is width divided by height. The box starts 300 wide and takes its height from that:
    // 300 / 2.0 = 150, and for a missing ratio 300 / (4/3) = 225.
    void picture_box_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QSize>("box");
        QTest::newRow("two to one") << 2.0 << QSize(300, 150);
        QTest::newRow("no ratio is four to three") << 0.0 << QSize(300, 225);
        // At a ratio of 0.5 the height would be 600. It is cut to 400 and the width follows it,
        // 400 x 0.5 = 200, so the picture keeps its shape.
        QTest::newRow("tall is held at 400") << 0.5 << QSize(200, 400);
        // A sender's ratio can be anything; the box stays inside its bounds.
        QTest::newRow("a line of a picture") << 1e300 << QSize(300, 1);
        // Here the width would shrink to practically nothing, as the height does in the row above;
        // each side is kept at 1 pixel or more, so the box never becomes empty.
        QTest::newRow("a thread of a picture") << 1e-300 << QSize(1, 400);
    }

    void picture_box()
    {
        QFETCH(double, aspect);
        QFETCH(QSize, box);
        MessageBubbleParams params;
        params.message = textMessage({});
        params.message.type = MessageType::image;
        params.message.media = media(QStringLiteral("/tmp/x.png"), true, QStringLiteral("abc"));
        params.message.media->aspectRatio = aspect;
        MessageBubble bubble(params);
        // At 800 there is room for the full 300, so the box is set by the ratio and its bounds,
        // not by the window.
        bubble.layout(800, environment());
        QCOMPARE(bubble.content(), MessageBubble::Content::image);
        QCOMPARE(bubble.contentRect().size(), box);
    }

    void linear_content_is_at_most_720_wide()
    {
        MessageBubbleParams params;
        // The text would fill far more than 720 in one line, and the window offers 1400, so only
        // the limit itself can keep the content narrow.
        params.message = textMessage(QString(400, u'w'));
        params.displayStyle = MessageDisplayStyle::compact;
        MessageBubble bubble(params);
        bubble.layout(1400, environment());
        QVERIFY(bubble.contentRect().width() <= 720);
    }

    void recalled_reply_has_no_quote()
    {
        MessageBubbleParams params;
        params.message = textMessage({});
        // The quote stays in the message, so its absence from the layout has to come from the
        // recall.
        params.message.isDeleted = true;
        QuotedMessagePreview quote;
        quote.content = QStringLiteral("q");
        params.message.quotePreview = quote;
        MessageBubble bubble(params);
        bubble.layout(600, environment());
        QVERIFY(bubble.quoteRect().isNull());
        // The counterpart: the same quote on a live message does get a rectangle, placed above the
        // text. Without this the null rectangle above could have other causes.
        params.message.isDeleted = false;
        params.message.text = QStringLiteral("a");
        MessageBubble live(params);
        live.layout(600, environment());
        QVERIFY(!live.quoteRect().isNull());
        QVERIFY(live.quoteRect().bottom() < live.contentRect().top());
    }

    void markdown_switch_changes_the_drawing()
    {
        MessageBubbleParams params;
        params.message = textMessage(QStringLiteral("**bold** and `code`"));
        // Draws the same message with only the markdown switch changed. layout() must come first:
        // it returns the height the image needs and places what paint() draws.
        const auto render = [&](bool markdown) {
            MessageBubble::Environment env = environment();
            env.markdownEnabled = markdown;
            MessageBubble bubble(params);
            const int h = bubble.layout(500, env);
            QImage image(500, h, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels. Without the fill, two identical drawings could
            // compare as different and the test would prove nothing.
            image.fill(Qt::white);
            QPainter p(&image);
            bubble.paint(p);
            return std::make_pair(bubble.contentRect().size(), image);
        };
        const auto plain = render(false);
        const auto rich = render(true);
        QVERIFY(plain.second != rich.second);
    }

    void quote_tap_and_retry_callbacks()
    {
        MessageBubbleParams params;
        params.message = textMessage(QStringLiteral("reply"));
        QuotedMessagePreview quote;
        quote.mid = 77;
        quote.content = QStringLiteral("original");
        params.message.quotePreview = quote;
        std::optional<qint64> tapped;
        params.onQuoteTap = [&](qint64 mid) { tapped = mid; };
        MessageBubbleView view(params);
        view.setEnvironment(environment());
        // The view takes the height it asks for at this width, so the quote rectangle used for the
        // click below lies within it.
        view.resize(600, view.heightForWidth(600));
        view.show();
        view.activateAt(view.bubble().quoteRect().center());
        QCOMPARE(tapped, std::optional<qint64>(77));

        // The mid is still 77 and the callback still set, yet a click on a quote whose original is
        // missing must do nothing.
        quote.isMissing = true;
        params.message.quotePreview = quote;
        // Cleared so that the 77 from the first click cannot be taken for a second call.
        tapped.reset();
        view.setParams(params);
        view.activateAt(view.bubble().quoteRect().center());
        QVERIFY(!tapped);

        MessageBubbleParams failed;
        failed.message = textMessage(QStringLiteral("nope"), true);
        failed.message.status = MessageStatus::failed;
        int retries = 0;
        failed.onRetry = [&] { ++retries; };
        MessageBubbleView failedView(failed);
        failedView.setEnvironment(environment());
        failedView.resize(600, failedView.heightForWidth(600));
        failedView.show();
        QPoint iconPoint;
        // Searches for the failed icon by hit-testing point by point, column after column, so the
        // test need not know where the layout puts it. The break leaves only the inner loop; the
        // outer one stops because iconPoint is no longer null.
        for (int x = 0; x < 600 && iconPoint.isNull(); ++x)
            for (int y = 0; y < failedView.height(); ++y)
                if (failedView.bubble().hitTest(QPoint(x, y)).kind == MessageBubble::HitKind::failedIcon) {
                    iconPoint = QPoint(x, y);
                    break;
                }
        QVERIFY(!iconPoint.isNull());
        failedView.activateAt(iconPoint);
        QCOMPARE(retries, 1);
    }

    void entrance_runs_only_when_asked_at_creation()
    {
        MessageBubbleParams params;
        params.message = textMessage(QStringLiteral("new"));
        // This view starts without an entrance, so its height is the full one from the beginning
        // and serves as the reference for the animated view.
        params.animateEntrance = false;
        MessageBubbleView still(params);
        still.setEnvironment(environment());
        const int full = still.heightForWidth(500);
        params.animateEntrance = true;
        // Asking for the entrance later must not start one: a message already on screen would
        // shrink and grow again whenever its parameters were updated.
        still.setParams(params);
        QCOMPARE(still.heightForWidth(500), full);

        MessageBubbleView animated(params);
        animated.setEnvironment(environment());
        // Read before the event loop has run, while the entrance is still at its beginning and the
        // view lower than its final height.
        QVERIFY(animated.heightForWidth(500) < full);
        // The macro keeps the event loop running while it waits, which lets the animation advance;
        // the full height must be reached within two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(animated.heightForWidth(500), full, 2000);
    }

    void forwarded_text_shows_once_data()
    {
        QTest::addColumn<bool>("asForward");
        QTest::addColumn<QString>("cardText");
        QTest::addColumn<bool>("bodyShown");
        // The card already shows the forwarded text, so an identical body would repeat it and is
        // left out. If the texts differ, both are shown. A reply keeps its body even when it
        // matches the quote, because it is the sender's own message.
        QTest::newRow("forward of the same text") << true << QStringLiteral("see you at noon") << false;
        QTest::newRow("forward of other text") << true << QStringLiteral("an older version") << true;
        QTest::newRow("reply quoting the same text") << false << QStringLiteral("see you at noon") << true;
    }

    void forwarded_text_shows_once()
    {
        QFETCH(bool, asForward);
        QFETCH(QString, cardText);
        QFETCH(bool, bodyShown);
        MessageBubbleParams params;
        params.message = textMessage(QStringLiteral("see you at noon"));
        QuotedMessagePreview preview;
        preview.mid = 3;
        preview.senderName = QStringLiteral("bob");
        preview.content = cardText;
        // Each case sets its own pair of mid and preview; the rest of the message is the same, so
        // only the kind of reference can make the difference.
        if (asForward) {
            params.message.forwardedMid = 3;
            params.message.forwardPreview = preview;
        } else {
            params.message.quoteMid = 3;
            params.message.quotePreview = preview;
        }
        MessageBubble bubble(params);
        bubble.layout(600, environment());
        QVERIFY(!bubble.quoteRect().isNull());
        // An empty content rectangle means that the body is left out, while the card above it is
        // there in every row.
        QCOMPARE(!bubble.contentRect().isEmpty(), bodyShown);
    }

    void pending_upload_card_keeps_its_lines_and_offers_no_download()
    {
        MessageBubbleParams params;
        params.message = textMessage(QStringLiteral("[FILE] archive.zip"), true);
        params.message.type = MessageType::file;
        params.message.clientMid = QStringLiteral("c1");
        // A message on its way has no mid yet, only the clientMid by which the upload task below
        // refers to it.
        params.message.mid.reset();
        params.message.status = MessageStatus::pending;
        params.message.media = media(QStringLiteral("/tmp/archive.zip"), false, QStringLiteral("abc"));
        params.message.media->fileName = QStringLiteral("archive.zip");
        params.message.media->fileSize = 12 * 1024 * 1024;
        // The image has the size of the bubble's last layout, so layout() has to run before this.
        const auto drawn = [](const MessageBubble& bubble) {
            QImage image(bubble.width(), bubble.height(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            bubble.paint(painter);
            return image;
        };
        MessageBubble pending(params);
        pending.layout(600, environment());
        QCOMPARE(pending.content(), MessageBubble::Content::attachment);
        // Measured before any task is attached. The same rectangle then cuts both images, so their
        // parts can be compared pixel by pixel.
        const QRect card = pending.contentRect();
        const QImage idle = drawn(pending);
        FileTask task;
        task.id = QStringLiteral("t1");
        task.status = FileTaskStatus::transferring;
        task.fileName = QStringLiteral("archive.zip");
        task.totalBytes = 100;
        task.bytesTransferred = 87;
        task.clientMid = QStringLiteral("c1");
        // The task arrives after the layout and the bubble is painted again without a new one, so
        // the progress has to fit into the space already there.
        pending.setUploadTask(task);
        const QImage uploading = drawn(pending);
        // The name and size lines look the same with the progress drawn: it has a band of its own.
        const QRect lines(card.left(), card.top(), card.width(), 56);
        QCOMPARE(uploading.copy(lines), idle.copy(lines));
        // Together with the check above: the progress must be visible somewhere on the card, or
        // unchanged lines would prove nothing.
        QVERIFY(uploading.copy(card) != idle.copy(card));
        // Nothing to download yet: the card's right end is no button.
        const QPoint buttonSpot(card.right() - 8 - 18, card.top() + 32);
        QCOMPARE(pending.hitTest(buttonSpot).kind, MessageBubble::HitKind::attachmentCard);

        // The same message once it has arrived: sent, with a mid. The hash was there before as
        // well, so the download button depends on more than the hash.
        params.message.status = MessageStatus::sent;
        params.message.mid = 11;
        params.message.media->fileHash = QStringLiteral("abc");
        MessageBubble sent(params);
        sent.layout(600, environment());
        QCOMPARE(sent.hitTest(buttonSpot).kind, MessageBubble::HitKind::attachmentDownloadButton);
        // The pending card was taller even before it had a task, so the band for the progress is
        // reserved from the start and goes away once the message is sent.
        QVERIFY(sent.contentRect().height() < card.height());
    }
};

ORVANE_TEST_MAIN(TestBubble)
#include "tst_features_bubble.moc"
