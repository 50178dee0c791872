// The child-process runner: line cutting, event order, failures, cancel.
#include "printers.h"

#include "support.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace {

std::atomic<size_t> readCap{PipeProcess::ChunkSize};
std::atomic<size_t> largestReadAsked{0};

ssize_t cappedRead(int fd, void *buffer, size_t size)
{
    size_t asked = largestReadAsked.load();
    while (size > asked && !largestReadAsked.compare_exchange_weak(asked, size)) {
    }
    return ::read(fd, buffer, std::min(size, readCap.load()));
}

std::unique_ptr<PipeProcess> startChild(Collector &collector, const QStringList &arguments,
                                        quint32 cookie = 7)
{
    auto runner = std::make_unique<PipeProcess>(testChild(), arguments, plainEnvironment(),
                                                &collector, cookie);
    EXPECT_TRUE(runner->run()) << "errno " << runner->lastError();
    return runner;
}

QByteArrayList runChild(const QStringList &arguments, int *error = nullptr)
{
    Collector collector;
    auto runner = startChild(collector, arguments);
    EXPECT_TRUE(collector.waitFinished());
    if (error)
        *error = collector.finishedError();
    return collector.lines();
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

TEST(PipeProcess, CrLfGivesTwoLinesThenFinishedZero)
{
    Collector collector;
    auto runner = startChild(collector, {"write", hex("a\r\nb\n")});
    ASSERT_TRUE(collector.waitFinished());

    ASSERT_EQ(collector.events.size(), 4);
    EXPECT_EQ(collector.events[0].type, UPM_PROCESS_HANDLE);
    EXPECT_GT(collector.events[0].pid, 0);
    EXPECT_EQ(collector.lines(), (QByteArrayList{"a", "b"}));
    EXPECT_EQ(collector.events[3].type, UPM_FINISHED);
    EXPECT_EQ(collector.finishedError(), 0);
    for (const PostedEvent &event : collector.events)
        EXPECT_EQ(event.cookie, 7u);
    EXPECT_FALSE(runner->linePending());
    EXPECT_EQ(runner->pid(), 0) << "the child is reaped before the end is posted";
}

// Every output is read with reads of 1, 2, 3 bytes and of a full chunk, so
// that a CR, a LF or a NUL lands on each side of a read boundary.
struct SplitCase
{
    const char *name;
    QByteArray output;
    QByteArrayList lines;
};

class PipeProcessSplitting : public ::testing::TestWithParam<size_t>
{
};

TEST_P(PipeProcessSplitting, CutsLinesAtLineFeedsOnly)
{
    SystemCallsGuard guard;
    readCap = GetParam();
    pipeProcessSystem().readPipe = cappedRead;
    const SplitCase cases[] = {
        {"crlf", "a\r\nb\n", {"a", "b"}},
        {"last line without line end", "x\ny", {"x", "y"}},
        {"empty lines are posted", "\n\nz\n", {"", "", "z"}},
        {"empty remainder is not posted", "a\n", {"a"}},
        {"nothing at all", "", {}},
        {"NUL is data", QByteArray("a\0b\nc\0\n", 7), {QByteArray("a\0b", 3), QByteArray("c\0", 2)}},
        {"stray CR stays in the line", "a\rb\n", {"a\rb"}},
        {"one CR only is dropped", "a\r\r\n", {"a\r"}},
        {"CR at the very end", "a\r", {"a\r"}},
    };
    for (const SplitCase &c : cases) {
        const QStringList arguments = c.output.isEmpty() ? QStringList{"write"}
                                                         : QStringList{"write", hex(c.output)};
        int error = -1;
        EXPECT_EQ(runChild(arguments, &error), c.lines) << c.name << ", reads of " << GetParam();
        EXPECT_EQ(error, 0) << c.name;
    }
    readCap = PipeProcess::ChunkSize;
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, PipeProcessSplitting,
                         ::testing::Values(size_t{1}, size_t{2}, size_t{3}, PipeProcess::ChunkSize));

TEST(PipeProcess, CrAndLfInSeparateWritesEndTheLineWithoutTheCr)
{
    EXPECT_EQ(runChild({"write", hex("x\r"), hex("\ny\n")}), (QByteArrayList{"x", "y"}));
}

TEST(PipeProcess, LineLongerThanOneReadArrivesWhole)
{
    SystemCallsGuard guard;
    largestReadAsked = 0;
    pipeProcessSystem().readPipe = cappedRead;
    const QByteArrayList lines = runChild({"long", "5000"});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QByteArray(5000, 'x'));
    EXPECT_EQ(largestReadAsked.load(), PipeProcess::ChunkSize);
}

TEST(PipeProcess, StandardErrorSharesThePipeAndStandardInputIsEmpty)
{
    EXPECT_EQ(runChild({"stderr"}), (QByteArrayList{"out", "err"}));
    EXPECT_EQ(runChild({"stdin"}), (QByteArrayList{"eof"}));
}

TEST(PipeProcess, ArgumentsReachTheChildUnchanged)
{
    const QStringList arguments = {"-x", "", "two words", "say \"hi\"", "$(touch nope)", "a\\b", "ü"};
    QByteArrayList expected;
    for (const QString &argument : arguments)
        expected.append(argument.toUtf8());
    EXPECT_EQ(runChild(arguments), expected);
}

TEST(PipeProcess, ManyLinesKeepTheirOrder)
{
    const QByteArrayList lines = runChild({"lines", "3000"});
    ASSERT_EQ(lines.size(), 3000);
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], QByteArray::number(i));
}

// A spin that the other side does not end makes the next waits sleep at
// once, more of them the longer it goes on, and one success ends that: on
// a busy machine spinning for a side that waits for a processor only holds
// one more.
TEST(SpinPolicy, SpinsOnlyWhileItPays)
{
    using namespace std::chrono_literals;
    SpinPolicy policy;
    int asked = 0;
    const auto never = [&] { ++asked; return false; };
    // Waits that do not spin ask once; a spin asks at least 16 times.
    const auto skippedWaits = [&] {
        int skipped = 0;
        for (;;) {
            asked = 0;
            const bool done = policy.spin(20us, never);
            EXPECT_FALSE(done);
            if (asked > 1)
                return skipped;
            ++skipped;
        }
    };
    EXPECT_EQ(skippedWaits(), 0) << "the first wait spins";
    for (int expected : {2, 4, 8, 16, 32, 64, 64})
        EXPECT_EQ(skippedWaits(), expected);

    asked = 0;
    EXPECT_TRUE(policy.spin(20us, [&] { return ++asked > 0; })) << "a skipped wait still sees a hand-over";
    EXPECT_EQ(asked, 1);
    do { // skipped waits ask once, up to the next spin, which succeeds
        asked = 0;
        policy.spin(20us, [&] { return ++asked > 3; });
    } while (asked == 1);
    EXPECT_EQ(skippedWaits(), 0) << "after a success every wait spins again";
}

// A receiver that keeps up takes the lines that follow straight from the
// runner, still one at a time and in order.
TEST(PipeProcess, ReceiverMayTakeFollowingLinesDirectly)
{
    class Taker : public Collector
    {
    public:
        PipeProcess *runner = nullptr;
        int lineEvents = 0;
        int taken = 0;
        bool pendingWhileHeld = true;
        bool stallFirst = false;
        std::chrono::milliseconds wait{50};

    protected:
        void customEvent(QEvent *event) override
        {
            Collector::customEvent(event);
            if (event->type() != UPM_LINE)
                return;
            if (lineEvents++ == 0 && stallFirst)
                QThread::msleep(400); // the reader gives up waiting and posts the next line
            runner->startTaking(*static_cast<PipeLineEvent *>(event));
            QByteArray line;
            while (runner->takeNextLine(line, wait)) {
                ++taken;
                events.append(PostedEvent{UPM_LINE, 7, line});
                // The reader waits until this line is handled.
                pendingWhileHeld = pendingWhileHeld && runner->linePending();
            }
            runner->lineHandled();
        }
    };
    Taker taker;
    auto runner = std::make_unique<PipeProcess>(testChild(), QStringList{"lines", "3000"}, plainEnvironment(),
                                                &taker, 7);
    taker.runner = runner.get();
    ASSERT_TRUE(runner->run());
    ASSERT_TRUE(taker.waitFinished());
    const QByteArrayList lines = taker.lines();
    ASSERT_EQ(lines.size(), 3000);
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], QByteArray::number(i));
    EXPECT_GT(taker.taken, 0) << "some lines came without an event";
    EXPECT_EQ(taker.lineEvents + taker.taken, 3000);
    EXPECT_TRUE(taker.pendingWhileHeld);
    EXPECT_FALSE(runner->linePending());

    // A line already posted comes through the queue: the order holds.
    Taker slow;
    slow.stallFirst = true;
    slow.wait = std::chrono::milliseconds(1000); // longer than the reader waits
    runner = std::make_unique<PipeProcess>(testChild(), QStringList{"lines", "50"}, plainEnvironment(), &slow, 7);
    slow.runner = runner.get();
    ASSERT_TRUE(runner->run());
    ASSERT_TRUE(slow.waitFinished());
    QByteArrayList expected;
    for (int i = 0; i < 50; ++i)
        expected.append(QByteArray::number(i));
    EXPECT_EQ(slow.lines(), expected);
}

TEST(PipeProcess, MissingProgramPostsOnlyFinishedWithItsError)
{
    Collector collector;
    PipeProcess runner("/nonexistent/trawlex-no-such-program", {}, plainEnvironment(), &collector, 3);
    EXPECT_FALSE(runner.run());
    EXPECT_EQ(runner.lastError(), ENOENT);
    collector.drain(100);
    ASSERT_EQ(collector.events.size(), 1);
    EXPECT_EQ(collector.events[0].type, UPM_FINISHED);
    EXPECT_EQ(collector.events[0].error, ENOENT);
    EXPECT_EQ(collector.events[0].cookie, 3u);
}

TEST(PipeProcess, FailedPipePostsNothing)
{
    SystemCallsGuard guard;
    pipeProcessSystem().makePipe = [](int[2]) {
        errno = EMFILE;
        return -1;
    };
    Collector collector;
    PipeProcess runner(testChild(), {"write", "610a"}, plainEnvironment(), &collector, 0);
    EXPECT_FALSE(runner.run());
    EXPECT_EQ(runner.lastError(), EMFILE);
    collector.drain(100);
    EXPECT_TRUE(collector.events.isEmpty());
}

TEST(PipeProcess, ReadErrorDeliversTheLinesSoFarThenItsCode)
{
    SystemCallsGuard guard;
    static std::atomic<int> calls;
    calls = 0;
    pipeProcessSystem().readPipe = [](int, void *buffer, size_t) -> ssize_t {
        if (calls++ == 0) {
            memcpy(buffer, "a\nb", 3);
            return 3;
        }
        errno = EIO;
        return -1;
    };
    Collector collector;
    auto runner = startChild(collector, {"sleep", "60"});
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_EQ(collector.lines(), (QByteArrayList{"a", "b"}));
    EXPECT_EQ(collector.finishedError(), EIO);

    // The child that lost its reader is ended with the runner.
    const pid_t pid = collector.events[0].pid;
    runner.reset();
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(PipeProcess, OneLineInFlightUntilTheReceiverHandlesIt)
{
    Collector collector;
    auto runner = startChild(collector, {"write", hex("a\nb\nc\n")});
    QDeadlineTimer deadline(10000);
    while (!runner->linePending() && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(runner->linePending());
    QCoreApplication::sendPostedEvents(&collector);
    EXPECT_EQ(collector.lines().size(), 1) << "the reader waits before posting the next line";
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_EQ(collector.lines(), (QByteArrayList{"a", "b", "c"}));
    EXPECT_FALSE(runner->linePending());
}

TEST(PipeProcess, CancelEndsAChildThatHonoursSigterm)
{
    Collector collector;
    auto runner = startChild(collector, {"sleep", "120"});
    while (collector.lines().isEmpty() && !collector.finished())
        collector.drain(10);
    QElapsedTimer clock;
    clock.start();
    runner->cancel();
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(collector.lines(), QByteArrayList{"started"});
    EXPECT_EQ(collector.finishedError(), 0) << "a cancelled run ends as a normal one";
}

TEST(PipeProcess, CancelKillsAChildThatIgnoresSigtermAfterAboutASecond)
{
    Collector collector;
    auto runner = startChild(collector, {"ignoreterm", "120"});
    while (collector.lines().isEmpty() && !collector.finished())
        collector.drain(10);
    QElapsedTimer clock;
    clock.start();
    runner->cancel();
    ASSERT_TRUE(collector.waitFinished());
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(collector.finishedError(), 0);
    runner->cancel(); // after the end: nothing left to signal
}

TEST(PipeProcess, CancelReachesAChildThatClosedItsOutput)
{
    Collector collector;
    auto runner = startChild(collector, {"closeout", "120"});
    collector.drain(200);
    EXPECT_FALSE(collector.finished()) << "the end waits for the child itself";
    runner->cancel();
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_EQ(collector.finishedError(), 0);
}

TEST(PipeProcess, DestroyingARunningRunnerEndsTheChildAndPostsNoMore)
{
    Collector collector;
    auto runner = startChild(collector, {"ignoreterm", "120"});
    while (collector.lines().isEmpty())
        collector.drain(10);
    const pid_t pid = runner->pid();
    ASSERT_GT(pid, 0);
    runner.reset();
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is ended and reaped";
    collector.drain(100);
    EXPECT_FALSE(collector.finished()) << "nothing is posted to a detached receiver";
}

TEST(PipeProcess, ReceiverMayGoAwayWithLinesQueued)
{
    auto collector = std::make_unique<Collector>();
    auto runner = startChild(*collector, {"lines", "50"});
    while (!runner->linePending())
        QThread::msleep(1);
    runner->detachReceiver();
    collector.reset(); // drops the queued line; its hand-shake is released
    QElapsedTimer clock;
    clock.start();
    runner.reset();
    EXPECT_LT(clock.elapsed(), 5000);
}
