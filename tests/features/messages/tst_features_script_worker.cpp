/*
 * Checks the shared worker that highlights code and typesets formulas, through its two entrances.
 * cached() returns what is known and otherwise queues the job, with the finished signal telling
 * when to ask again; run() returns the result itself. Both use the same cache, which also keeps
 * failures. The worker is one instance for all tests, so inputs are made unique and the time-out
 * is reset after each test.
 */
#include "features/messages/markdown/code_highlighter.h"
#include "features/messages/markdown/script_worker.h"
#include "features/messages/markdown/tex_typesetter.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

namespace {

// Inputs nobody asked for yet in this run, so that nothing comes from the cache.
QString fresh(const QString& text)
{
    // The counter separates two calls within the same millisecond. The suffix starts with //, so
    // in C++ code it is a comment and leaves the tokens before it at their offsets.
    static int counter = 0;
    return text + QStringLiteral(" // %1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter);
}

} // namespace

class TestScriptWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after a failed test too, so the 1 ms time-out set below cannot leak into another test.
    void cleanup() { ScriptWorker::instance().setCallTimeout(std::chrono::milliseconds(3000)); }

    void answers_later_then_from_the_cache()
    {
        ScriptWorker& worker = ScriptWorker::instance();
        // Connected before the first request, so that a quick answer is not missed.
        QSignalSpy finished(&worker, &ScriptWorker::finished);
        const QString code = fresh(QStringLiteral("int x = 1;"));
        const QString key = ScriptWorker::keyFor(ScriptWorker::Job::Highlight, code, QStringLiteral("cpp"));
        QVERIFY(!worker.cached(ScriptWorker::Job::Highlight, code, QStringLiteral("cpp")));
        // Asking again while it runs queues nothing more.
        QVERIFY(!worker.cached(ScriptWorker::Job::Highlight, code, QStringLiteral("cpp")));
        QTRY_VERIFY(finished.contains(QVariantList{key}));
        const auto answer = worker.cached(ScriptWorker::Job::Highlight, code, QStringLiteral("cpp"));
        QVERIFY(answer && answer->ok);
        // The token for int: offset 0, length 3, class type.
        QVERIFY(answer->value.contains(QLatin1String("0 3 type")));
        // Leaves time for a second signal, which would come if the repeated request had queued its
        // own job.
        QTest::qWait(50);
        QCOMPARE(finished.count(QVariantList{key}), 1);
    }

    void failures_are_answers_too()
    {
        ScriptWorker& worker = ScriptWorker::instance();
        const QString formula = fresh(QStringLiteral("\\nosuchmacro"));
        const ScriptWorker::Result first = worker.run(ScriptWorker::Job::Typeset, formula, QStringLiteral("inline"));
        QVERIFY(!first.ok);
        QVERIFY(first.error.startsWith(QLatin1String("Undefined control sequence")));
        // The same input is found in the cache straight after run(), with the same error text, so
        // a broken formula need not be typeset again.
        const auto again = worker.cached(ScriptWorker::Job::Typeset, formula, QStringLiteral("inline"));
        QVERIFY(again && !again->ok);
        QCOMPARE(again->error, first.error);
    }

    void over_long_input_is_refused_at_once()
    {
        // One character over the limit. The very first request already holds a failed answer, so a
        // caller does not wait for a signal.
        const QString input(ScriptWorker::kMaxInputLength + 1, u'a');
        const auto answer = ScriptWorker::instance().cached(ScriptWorker::Job::Highlight, input, QStringLiteral("cpp"));
        QVERIFY(answer && !answer->ok);
    }

    // A call running past its time-out is interrupted and fails; the worker
    // answers the next jobs (highlighting and TeX) as before.
    void a_long_call_is_interrupted_and_the_worker_recovers()
    {
        ScriptWorker& worker = ScriptWorker::instance();
        // Load the grammar first so that only the call itself meets the short time-out.
        QVERIFY(worker.run(ScriptWorker::Job::Highlight, fresh(QStringLiteral("int a;")), QStringLiteral("cpp")).ok);
        QString heavy;
        // Stops within 200 characters of the highlighter's limit. One line is much shorter than
        // 200, so the last one cannot push the text over it, and the call fails by time and not by
        // length.
        for (int i = 0; heavy.size() < CodeHighlighter::kMaxHighlightLength - 200; ++i)
            heavy += QStringLiteral("template <typename T> int f%1(const T& v) { return v * %1; /* c */ }\n").arg(i);
        worker.setCallTimeout(std::chrono::milliseconds(1));
        const ScriptWorker::Result interrupted = worker.run(ScriptWorker::Job::Highlight, heavy, QStringLiteral("cpp"));
        QVERIFY(!interrupted.ok);
        QCOMPARE(interrupted.error, QStringLiteral("timed out"));

        // Back to a generous limit, so that a slow machine does not fail the jobs that show the
        // recovery.
        worker.setCallTimeout(std::chrono::milliseconds(10000));
        const QList<CodeToken> tokens =
            CodeHighlighter::highlight(fresh(QStringLiteral("return 1;")), QStringLiteral("cpp"));
        // The word return starts at 0 and is 6 characters long.
        QVERIFY(tokens.contains(CodeToken{0, 6, QStringLiteral("keyword")}));
        QString error;
        // The // of the unique suffix is turned into a plus sign, so the input reads as an
        // ordinary sum behind x^2.
        QVERIFY2(TexTypesetter::typeset(fresh(QStringLiteral("x^2")).replace(QStringLiteral("//"), QStringLiteral("+")),
                                        false, QFont(), &error),
                 qPrintable(error));
    }
};

ORVANE_TEST_MAIN(TestScriptWorker)
#include "tst_features_script_worker.moc"
