// Layout and paint cost of one screen of mixed message bubbles (text,
// markdown, quotes, voice, files, merged forwards, tombstones) at 720 px,
// alone and as the conversation's scrolled list.
#include "base/app_localizations.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble/message_bubble.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

// Sixteen messages, so each of the eight kinds below comes twice: index 3 and index 11 are both
// voice messages. The salt goes into the ids and into the texts of cases 0, 1, 2 and the default;
// the other kinds have the same content for every salt.
QList<MessageBubbleParams> screenOfMessages(int salt)
{
    QList<MessageBubbleParams> list;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 16; ++i) {
        MessageBubbleParams p;
        ChatMessage& m = p.message;
        // Salt and index together keep ids distinct across lists, and the hyphen keeps salt 1 with
        // index 11 ("b1-11") apart from salt 11 with index 1 ("b11-1").
        m.id = QStringLiteral("b%1-%2").arg(salt).arg(i);
        m.mid = i + 1;
        // True for indexes 0, 3, 6, 9, 12 and 15, so the screen mixes own and received messages.
        m.isMe = i % 3 == 0;
        m.senderUid = 10 + i % 4;
        m.senderName = QStringLiteral("Sender %1").arg(i % 4);
        // Each message is 90 seconds older than the one before it, which puts the last 1350
        // seconds before the first.
        m.timestamp = now.addSecs(-i * 90);
        switch (i % 8) {
        case 0:
            m.text = QStringLiteral("Short message %1").arg(salt);
            break;
        case 1:
            m.text =
                QStringLiteral("**Markdown** with `code`, a [link](https://example.org) and a list:\n\n- one\n- two %1")
                    .arg(salt);
            break;
        case 2: {
            m.text = QStringLiteral("Reply %1").arg(salt);
            QuotedMessagePreview q;
            q.mid = 3;
            q.senderName = QStringLiteral("Ann");
            q.content = QStringLiteral("The quoted text that is a little longer than one line of the quote box");
            m.quotePreview = q;
            break;
        }
        case 3: {
            m.type = MessageType::audio;
            MessageMedia media;
            media.path = QStringLiteral("voice");
            media.bytes = QByteArray(20000, '\x70');
            media.durationMs = 8000;
            m.media = media;
            break;
        }
        case 4: {
            m.type = MessageType::file;
            MessageMedia media;
            media.path = QStringLiteral("hash");
            media.fileHash = QStringLiteral("hash");
            media.fileName = QStringLiteral("report.pdf");
            media.fileSize = 123456;
            media.mimeType = QStringLiteral("application/pdf");
            m.media = media;
            break;
        }
        case 5: {
            m.type = MessageType::mergedForward;
            MergedForwardPreview preview;
            preview.messageCount = 4;
            preview.sourceRoomName = QStringLiteral("Room");
            // The preview carries two default entries while its count says four, so count and list
            // length differ here.
            preview.messages = {MergedForwardEntry{}, MergedForwardEntry{}};
            m.mergedForward = preview;
            break;
        }
        case 6:
            m.isDeleted = true;
            break;
        default:
            // 300 letters without a space leave no word boundary to wrap at, so a line can only
            // break inside the run.
            m.text = QString(300, u'w') + QString::number(salt);
            break;
        }
        list.append(p);
    }
    return list;
}

MessageBubble::Environment environment()
{
    MessageBubble::Environment env;
    // The environment holds just a pointer, so the localizations object has to outlive it. Asking
    // for English by name keeps the texts independent of the system language.
    env.l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
    return env;
}

// Everything cached: what scrolling back over a screen costs.
void BM_ScreenLayoutAndPaintCached(benchmark::State& state)
{
    // Built once with a fixed salt, so every pass sees the same texts. The bubbles themselves are
    // new in each pass, so only what is cached outside them can be reused.
    const QList<MessageBubbleParams> messages = screenOfMessages(0);
    const MessageBubble::Environment env = environment();
    // Premultiplied ARGB is a format QPainter draws to quickly. The image is not cleared between
    // passes, so each pass paints over the last one.
    QImage target(720, 4000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        int y = 0;
        for (const MessageBubbleParams& params : messages) {
            MessageBubble bubble(params);
            // The layout comes before the paint and returns the height that places the next
            // bubble.
            const int h = bubble.layout(720, env);
            // Translations add up, so each bubble needs its own save and restore. With heights 40
            // and 60 the third bubble belongs at 100, but without the restore it would land at
            // 140.
            painter.save();
            painter.translate(0, y);
            bubble.paint(painter);
            painter.restore();
            y += h;
        }
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_ScreenLayoutAndPaintCached)->Unit(benchmark::kMicrosecond);

// New texts every time: markdown laid out and drawn for the first time.
void BM_ScreenLayoutAndPaintUncached(benchmark::State& state)
{
    const MessageBubble::Environment env = environment();
    QImage target(720, 4000, QImage::Format_ARGB32_Premultiplied);
    int salt = 1;
    for (auto _ : state) {
        // Building the messages is kept out of the time; only layout and paint are measured.
        state.PauseTiming();
        // The salt starts at 1 and grows with each pass, so the texts differ from pass to pass and
        // from the salt 0 of the cached benchmark.
        const QList<MessageBubbleParams> messages = screenOfMessages(salt++);
        state.ResumeTiming();
        QPainter painter(&target);
        int y = 0;
        for (const MessageBubbleParams& params : messages) {
            MessageBubble bubble(params);
            const int h = bubble.layout(720, env);
            painter.save();
            painter.translate(0, y);
            bubble.paint(painter);
            painter.restore();
            y += h;
        }
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_ScreenLayoutAndPaintUncached)->Unit(benchmark::kMillisecond);

// Layout alone at a new width (a window resize).
void BM_ScreenRelayout(benchmark::State& state)
{
    const QList<MessageBubbleParams> messages = screenOfMessages(0);
    const MessageBubble::Environment env = environment();
    // The bubbles live across all passes, unlike in the two benchmarks above, so their
    // construction is not measured.
    QList<MessageBubble> bubbles;
    for (const MessageBubbleParams& params : messages)
        bubbles.append(MessageBubble(params));
    int width = 600;
    for (auto _ : state) {
        int total = 0;
        for (MessageBubble& bubble : bubbles)
            total += bubble.layout(width, env);
        // Switches between 600 and 720, so no bubble is asked twice in a row for the same width.
        width = width == 600 ? 720 : 600;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ScreenRelayout)->Unit(benchmark::kMicrosecond);

// The conversation's painted list of bubbles (200 mixed messages) scrolled by
// one screen and painted: rows come from the list's layout cache.
void BM_ListScreenScrolled(benchmark::State& state)
{
    // The factory is shared state outside this function, so it is set before the view exists and
    // replaced by an empty one at the end.
    MessageRowPainter::install([] { return std::make_unique<BubbleRowPainter>(); });
    QList<ChatMessage> messages;
    // Thirteen salts with sixteen messages each give 208 messages.
    for (int salt = 0; salt < 13; ++salt)
        for (const MessageBubbleParams& params : screenOfMessages(salt))
            messages.append(params.message);
    MessageListView view;
    view.resize(720, 900);
    // A hidden widget gets its resize event only when it is about to be shown, so the view is
    // sized and shown before it receives the messages.
    view.show();
    view.setMessages(messages);
    QPixmap frame(view.viewport()->size());
    QScrollBar* bar = view.verticalScrollBar();
    view.setFollowBottom(false);
    int value = 0;
    for (auto _ : state) {
        // Moves on by one view height and returns to the top when the next step would pass the
        // end. With a maximum of 2000 the positions are 900, 1800, 0 and then 900 again.
        value = value + 900 > bar->maximum() ? 0 : value + 900;
        bar->setValue(value);
        // render paints at once into the pixmap, where an update request would wait for an event
        // loop that does not run here.
        view.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.cacheKey());
    }
    MessageRowPainter::install({});
}
BENCHMARK(BM_ListScreenScrolled)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // The benchmarks use widgets, pixmaps and fonts, which need this object, so it is created
    // before they run and outlives them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
