/*
 * Checks that whileAlive() passes a task's value or exception on to the waiting coroutine while
 * its context object exists, and ends the waiter without resuming it once the context is gone. The
 * work is held back by a Gate signal, so a test can delete the context between the start of the
 * wait and the result, then call open(). What happened is recorded in a Trail owned by the test,
 * which can still be read after the widget and the coroutine frames are destroyed.
 */
#include "api/api_error_from.h"
#include "base/while_alive.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>

// Work that waits for the test to open its gate, then gives a value or fails.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

namespace {

// A QCoro task starts at once and runs to its first real wait, so it is already listening when the
// caller gets the task back. The signal is not remembered: an emission before that point would be
// missed.
QCoro::Task<int> valueAfter(Gate* gate, int value)
{
    co_await qCoro(gate, &Gate::opened);
    co_return value;
}

QCoro::Task<void> nothingAfter(Gate* gate)
{
    co_await qCoro(gate, &Gate::opened);
}

QCoro::Task<int> failureAfter(Gate* gate)
{
    co_await qCoro(gate, &Gate::opened);
    throw std::runtime_error("the work failed");
}

QCoro::Task<int> serverRefusalAfter(Gate* gate)
{
    co_await qCoro(gate, &Gate::opened);
    throw ApiErrorException(ApiError{QStringLiteral("PERMISSION_DENIED"), QStringLiteral("not yours")});
}

// What a waiting coroutine got to: each line it reached, and whether its frame
// (with this local in it) was destroyed.
struct Trail {
    int value = 0;
    bool resumed = false;
    bool caught = false;
    bool afterInner = false;
    int framesDestroyed = 0;
};

// The destructor runs whether the coroutine returns, throws or is ended from outside, so it counts
// unwound frames in every case. Copying is barred because a copy would count the same frame twice.
struct FrameLocal {
    Trail* trail;
    explicit FrameLocal(Trail* t) : trail(t) {}
    ~FrameLocal() { ++trail->framesDestroyed; }
    FrameLocal(const FrameLocal&) = delete;
    FrameLocal& operator=(const FrameLocal&) = delete;
};

enum class Work { value, failure };

// Opens the gate and lets the waiting coroutines run: a signal resumes its
// waiter from the event loop.
void open(Gate& gate)
{
    Q_EMIT gate.opened();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A widget that waits the way the screens do: a member coroutine that touches
// its own fields after the wait and catches ordinary failures.
class Waiter : public QWidget
{
public:
    int shown = 0;

    QCoro::Task<void> wait(Gate* gate, Trail* trail, Work work)
    {
        FrameLocal local(trail);
        try {
            int value = 0;
            if (work == Work::value)
                value = co_await whileAlive(this, valueAfter(gate, 7));
            else
                value = co_await whileAlive(this, failureAfter(gate));
            trail->resumed = true;
            trail->value = value;
            shown = value; // a dead widget's field: must never be reached
        } catch (const std::exception&) {
            // The work's exception arrives here while the widget lives. When the widget is dead
            // this handler must not run either, because it too writes to a member.
            trail->caught = true;
            shown = -1;
        }
    }

    QCoro::Task<void> waitTwice(Gate* gate, Trail* trail)
    {
        FrameLocal local(trail);
        // If the inner coroutine is ended, this one can never get a result and has to be ended as
        // well. Its own FrameLocal makes that visible as a second count.
        co_await wait(gate, trail, Work::value);
        trail->afterInner = true;
        shown += 100;
    }
};

} // namespace

class TestWhileAlive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void givesTheWorksValueWhileTheContextLives();
    void rethrowsTheWorksFailureWhileTheContextLives();
    void failureArrivesAsAValueThroughApiResultOf();
    void endsTheWaiterWhoseContextDied_data();
    void endsTheWaiterWhoseContextDied();
    void endsTheCoroutinesThatAwaitTheEndedOne();
};

void TestWhileAlive::givesTheWorksValueWhileTheContextLives()
{
    Gate gate;
    Waiter waiter;
    Trail trail;
    QCoro::Task<void> running = waiter.wait(&gate, &trail, Work::value);
    QVERIFY(!trail.resumed);
    open(gate);
    QVERIFY(running.isReady());
    QVERIFY(trail.resumed);
    QCOMPARE(trail.value, 7);
    QCOMPARE(waiter.shown, 7);
    // The count is 1 although the task object is still held: locals go when the coroutine body
    // finishes, not when the task does.
    QCOMPARE(trail.framesDestroyed, 1);

    bool voidResumed = false;
    QObject context;
    // The captures live in the lambda object and not in the coroutine frame, so the lambda is kept
    // in a named variable that outlasts the wait.
    auto voidWait = [&]() -> QCoro::Task<void> {
        co_await whileAlive(&context, nothingAfter(&gate));
        voidResumed = true;
    };
    QCoro::Task<void> voidRunning = voidWait();
    open(gate);
    QVERIFY(voidResumed);
}

void TestWhileAlive::rethrowsTheWorksFailureWhileTheContextLives()
{
    Gate gate;
    Waiter waiter;
    Trail trail;
    QCoro::Task<void> running = waiter.wait(&gate, &trail, Work::failure);
    open(gate);
    QVERIFY(running.isReady());
    QVERIFY(!trail.resumed);
    QVERIFY(trail.caught);
    QCOMPARE(waiter.shown, -1);
    QCOMPARE(trail.framesDestroyed, 1);
}

void TestWhileAlive::failureArrivesAsAValueThroughApiResultOf()
{
    Gate gate;
    QObject context;
    std::optional<ApiResult<int>> refused;
    std::optional<ApiResult<int>> given;
    auto wait = [&]() -> QCoro::Task<void> {
        // apiResultOf() turns the thrown refusal into a result that holds the error, so the
        // coroutine goes on to its second wait instead of leaving by exception.
        ApiResult<int> first = co_await whileAlive(&context, apiResultOf(serverRefusalAfter(&gate)));
        refused.emplace(std::move(first));
        ApiResult<int> second = co_await whileAlive(&context, apiResultOf(valueAfter(&gate, 3)));
        given.emplace(std::move(second));
    };
    QCoro::Task<void> running = wait();
    // This ends only the first wait. The second piece of work starts after it and listens afresh,
    // which is why the gate is opened again further down.
    open(gate);
    QVERIFY(refused.has_value());
    QVERIFY(!refused->ok());
    QCOMPARE(refused->error().code, ApiErrorCode::server);
    QCOMPARE(refused->error().error, QStringLiteral("PERMISSION_DENIED"));
    QCOMPARE(refused->error().message, QStringLiteral("not yours"));
    open(gate);
    QVERIFY(given.has_value());
    QVERIFY(given->ok());
    QCOMPARE(given->value(), 3);
    QVERIFY(running.isReady());
}

void TestWhileAlive::endsTheWaiterWhoseContextDied_data()
{
    QTest::addColumn<Work>("work");
    QTest::addColumn<bool>("keepTask");
    QTest::newRow("the work gives a value, the task is kept") << Work::value << true;
    QTest::newRow("the work gives a value, the task is dropped") << Work::value << false;
    QTest::newRow("the work fails, the task is kept") << Work::failure << true;
    QTest::newRow("the work fails, the task is dropped") << Work::failure << false;
}

void TestWhileAlive::endsTheWaiterWhoseContextDied()
{
    QFETCH(Work, work);
    QFETCH(bool, keepTask);
    Gate gate;
    Trail trail;
    auto waiter = std::make_unique<Waiter>();
    std::optional<QCoro::Task<void>> kept;
    // Destroying a QCoro::Task does not stop its coroutine, so both ways leave a waiter running.
    // They differ in who is left to own the frame when the waiter is ended.
    if (keepTask)
        kept.emplace(waiter->wait(&gate, &trail, work));
    else
        waiter->wait(&gate, &trail, work); // started and left running, as a slot does
    waiter.reset();
    QCOMPARE(trail.framesDestroyed, 0); // still waiting for the work
    open(gate);
    // Neither the line after the wait nor the failure handler ran, and the
    // coroutine's frame was unwound.
    QVERIFY(!trail.resumed);
    QVERIFY(!trail.caught);
    QCOMPARE(trail.framesDestroyed, 1);
    // A kept task must count as finished even though its body never reached the end, or code
    // awaiting it would hang.
    if (kept) QVERIFY(kept->isReady());
}

void TestWhileAlive::endsTheCoroutinesThatAwaitTheEndedOne()
{
    Gate gate;
    Trail trail;
    auto waiter = std::make_unique<Waiter>();
    QCoro::Task<void> running = waiter->waitTwice(&gate, &trail);
    waiter.reset();
    open(gate);
    QVERIFY(!trail.resumed);
    QVERIFY(!trail.afterInner);
    // One frame is wait() and the other waitTwice(), each with a FrameLocal of its own.
    QCOMPARE(trail.framesDestroyed, 2);
    QVERIFY(running.isReady());
}

ORVANE_TEST_MAIN(TestWhileAlive)
#include "tst_ui_while_alive.moc"
