// Markdown cost per message: parsing alone, and parsing plus building the
// views and laying them out at a chat width, for short, long, code-heavy and
// TeX-heavy texts (code colours and formulas already in the script cache, as
// for a message shown again); and the script worker's own time for one code
// block and one formula when the cache does not have them.
#include "features/messages/markdown/markdown_code_view.h"
#include "features/messages/markdown/markdown_parser.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/markdown/markdown_text_view.h"
#include "features/messages/markdown/script_worker.h"
#include "features/messages/markdown/tex_display_view.h"
#include "features/messages/message_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

#include <benchmark/benchmark.h>

namespace {

// The values are used both as the benchmark argument and as the index into the names in setLabel,
// so a new sample needs its name at the same position there and a place in the two loops that list
// the kinds.
enum Sample { Short, Long, CodeHeavy, TexHeavy };

// Takes a plain int because benchmark arguments are integers.
QString sampleText(int kind)
{
    switch (kind) {
    case Short:
        return QStringLiteral("See you at **noon**, @alice! `ok`?");
    case Long: {
        QString text;
        // Twelve sections numbered 0 to 11. One arg call fills every %1 in the string, so the
        // heading, the link and the quote of the first section all get 0.
        for (int i = 0; i < 12; ++i) {
            text += QStringLiteral("## Section %1\n\nA paragraph with *emphasis*, **strong text**, ~~struck~~ words, "
                                   "==highlights==, a =!spoiler!=, a [link](https://example.org/%1) and @bob. "
                                   "It goes on for a while so that lines wrap at the chat width.\n\n"
                                   "- item one\n- item two with `code`\n- [x] done\n\n> a quote %1\n\n")
                        .arg(i);
        }
        text += QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n");
        return text;
    }
    case CodeHeavy: {
        QString text = QStringLiteral("Here is the fix:\n\n");
        // Gives eight fenced blocks, four C++ and four Python. The number i + 1 makes each block
        // differ from the others of its language, from "x * 1" to "x * 4".
        for (int i = 0; i < 4; ++i) {
            text +=
                QStringLiteral("```cpp\n#include <vector>\n// step %1\nint sum(const std::vector<int>& v)\n{\n"
                               "    int total = 0; // running total\n    for (int x : v)\n        total += x * %1;\n"
                               "    return total;\n}\n```\n\nand in Python:\n\n```python\ndef sum(v):\n"
                               "    \"\"\"Adds up.\"\"\"\n    return sum(x * %1 for x in v)  # done\n```\n\n")
                    .arg(i + 1);
        }
        return text;
    }
    // TexHeavy lands here, as would any value outside the enum. The text has three inline formulas
    // and two display formulas.
    default:
        return QStringLiteral("Euler: $e^{i\\pi} + 1 = 0$ and $\\sqrt{a^2 + b^2}$ inline, then\n\n"
                              "$$\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$$\n\n"
                              "and $\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$ with a matrix-free display:\n\n"
                              "$$\\frac{\\partial f}{\\partial x} = \\lim_{h \\to 0} \\frac{f(x+h) - f(x)}{h}$$");
    }
}

// Passed to Apply, so each benchmark registered with it runs once per sample, with the argument
// shown by name, as in "text:2" for the code-heavy one.
void sampleArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"text"});
    for (int kind : {Short, Long, CodeHeavy, TexHeavy})
        b->Arg(kind);
}

// Uses the argument as an unchecked index, so it only fits benchmarks registered through
// sampleArgs, whose values are 0 to 3. BM_ScriptJob gives its argument another meaning and sets
// its own label.
void setLabel(benchmark::State& state)
{
    static const char* const names[] = {"short", "long", "code-heavy", "tex"};
    state.SetLabel(names[state.range(0)]);
}

// Looks for three kinds of unfinished work: code views, formulas inside text views, and
// placeholders for display formulas. findChildren searches the whole tree below root, so nested
// views count too.
bool scriptsPending(const QWidget& root)
{
    for (const MarkdownCodeView* code : root.findChildren<MarkdownCodeView*>())
        if (code->isHighlightPending()) return true;
    for (const MarkdownTextView* text : root.findChildren<MarkdownTextView*>())
        if (text->hasPendingFormulas()) return true;
    // Placeholders are found by object name and count as done once they hold a TexDisplayView. The
    // name must match the one the renderer gives them, or this loop finds nothing and the wait
    // ends too early.
    for (const QWidget* slot : root.findChildren<QWidget*>(QStringLiteral("markdown-pending-formula")))
        if (!slot->findChild<TexDisplayView*>()) return true;
    return false;
}

// Builds each sample once and waits until the worker has answered for it.
void warmScriptCache()
{
    for (int kind : {Short, Long, CodeHeavy, TexHeavy}) {
        // Same flags and theme as in the benchmarks below, so that the work asked for here is the
        // work they will ask for.
        MarkdownRenderer renderer(sampleText(kind), false, false);
        renderer.setTheme(MessageTheme::light());
        QElapsedTimer timer;
        timer.start();
        // The limit of 30 seconds applies to each sample. If it runs out, the benchmarks still
        // run, but that sample may not be fully cached.
        while (scriptsPending(renderer) && timer.elapsed() < 30000) {
            // This loop holds the main thread, so queued events reach the views only through this
            // call. The short sleep keeps the wait from spinning when there are none.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
    }
}

void BM_MarkdownParse(benchmark::State& state)
{
    const QString text = sampleText(int(state.range(0)));
    for (auto _ : state) {
        // The tree is also destroyed inside the loop, so freeing it is part of the measured time.
        MarkdownNode root = MarkdownParser::parse(text, false);
        benchmark::DoNotOptimize(root);
    }
    setLabel(state);
}
BENCHMARK(BM_MarkdownParse)->Apply(sampleArgs)->Unit(benchmark::kMicrosecond);

// A new message on screen: parse, build the block views and lay them out.
void BM_MarkdownParseAndLayout(benchmark::State& state)
{
    const QString text = sampleText(int(state.range(0)));
    for (auto _ : state) {
        // A new renderer in each pass puts both building and destroying the views into the time.
        // It is never shown, so painting is not included.
        MarkdownRenderer renderer(text, false, false);
        renderer.setTheme(MessageTheme::light());
        const int height = renderer.heightForWidth(600);
        renderer.resize(600, height);
        benchmark::DoNotOptimize(height);
    }
    setLabel(state);
}
BENCHMARK(BM_MarkdownParseAndLayout)->Apply(sampleArgs)->Unit(benchmark::kMicrosecond);

// A window resize: the built views stay, only the layout runs again.
void BM_MarkdownRelayout(benchmark::State& state)
{
    const QString text = sampleText(int(state.range(0)));
    MarkdownRenderer renderer(text, false, false);
    renderer.setTheme(MessageTheme::light());
    int width = 600;
    for (auto _ : state) {
        const int height = renderer.heightForWidth(width);
        // Passes alternate between 600 and 420, so a layout kept for the previous width cannot
        // answer the next call.
        width = width == 600 ? 420 : 600;
        benchmark::DoNotOptimize(height);
    }
    setLabel(state);
}
BENCHMARK(BM_MarkdownRelayout)->Apply(sampleArgs)->Unit(benchmark::kMicrosecond);

// The worker's round trip for one job with a loaded engine and an empty cache.
void BM_ScriptJob(benchmark::State& state)
{
    const bool tex = state.range(0) == 1;
    const QString input =
        tex ? QStringLiteral("\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}")
            : QStringLiteral("#include <vector>\n// Adds up the values.\nint sum(const std::vector<int>& v)\n{\n"
                             "    int total = 0;\n    for (int x : v) total += x; // each one\n    return total;\n}\n");
    const ScriptWorker::Job job = tex ? ScriptWorker::Job::Typeset : ScriptWorker::Job::Highlight;
    const QString option = tex ? QStringLiteral("display") : QStringLiteral("cpp");
    ScriptWorker& worker = ScriptWorker::instance();
    for (auto _ : state) {
        // Without this, passes after the first could be answered from the cache, as the input
        // stays the same. It empties the shared worker's cache, which the benchmarks registered
        // above want filled.
        worker.clearCache();
        const ScriptWorker::Result result = worker.run(job, input, option);
        if (!result.ok) state.SkipWithError(result.error.toUtf8().constData());
    }
    state.SetLabel(tex ? "display formula" : "10-line cpp block");
}
BENCHMARK(BM_ScriptJob)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to be set before
    // that. The offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Moves the standard writable locations to test folders, away from the user's own data, before
    // anything asks for a path.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The first answers include loading the bundles into the engine.
    QElapsedTimer timer;
    timer.start();
    ScriptWorker::instance().run(ScriptWorker::Job::Highlight, QStringLiteral("int x;"), QStringLiteral("cpp"));
    // restart returns the time so far and begins again from zero, so the TeX figure below does not
    // contain the highlight time.
    const qint64 highlightLoad = timer.restart();
    ScriptWorker::instance().run(ScriptWorker::Job::Typeset, QStringLiteral("x"), QStringLiteral("inline"));
    std::fprintf(stderr, "first answer (bundle load included): highlight %lld ms, TeX %lld ms\n",
                 static_cast<long long>(highlightLoad), static_cast<long long>(timer.elapsed()));
    // Needs the application object, since it builds widgets, and has to come before the benchmarks
    // so that they find the answers in the cache.
    warmScriptCache();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
