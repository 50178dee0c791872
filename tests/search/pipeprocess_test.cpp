// The child-process runner: line cutting, event order, failures, cancel.
#include "printers.h"

#include "greplines.h"
#include "support.h"

#include "core/longline.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Largest number of bytes one read may return. It is atomic because reads happen on the runner's
// reader thread, while tests set it on this thread.
std::atomic<size_t> readCap{PipeProcess::ChunkSize};
// Largest size the runner asked for in one read.
std::atomic<size_t> largestReadAsked{0};

// Raises largestReadAsked to size if size is larger; on failure compare_exchange_weak reloads the
// current value, and the loop stops once that value is at least size. It then reads at most
// readCap bytes, which forces short reads.
ssize_t cappedRead(int fd, void *buffer, size_t size)
{
    size_t asked = largestReadAsked.load();
    while (size > asked && !largestReadAsked.compare_exchange_weak(asked, size)) {
    }
    return ::read(fd, buffer, std::min(size, readCap.load()));
}

// The cookie comes back on every posted event, which lets tests tell runs apart.
std::unique_ptr<PipeProcess> startChild(Collector &collector, const QStringList &arguments,
                                        quint32 cookie = 7, std::unique_ptr<LongLineKeeper> keeper = nullptr)
{
    auto runner = std::make_unique<PipeProcess>(testChild(), arguments, plainEnvironment(),
                                                &collector, cookie, std::move(keeper));
    EXPECT_TRUE(runner->run()) << "errno " << runner->lastError();
    return runner;
}

// Runs the child until it finishes and returns every line it posted. The finishing error is also
// returned when asked for.
QByteArrayList runChild(const QStringList &arguments, int *error = nullptr)
{
    Collector collector;
    auto runner = startChild(collector, arguments);
    EXPECT_TRUE(collector.waitFinished());
    if (error)
        *error = collector.finishedError();
    return collector.lines();
}

// The child takes the bytes to write in hex, so CR, LF and NUL reach it intact through argv.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

// Four events arrive: the process handle first, the two lines, then finished with error 0.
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
    EXPECT_EQ(runner->batchesInFlight(), 0);
    // A pid of 0 means the child was reaped before the end was posted.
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
    // Only a line feed ends a line, and only one CR right before it is removed. A final piece
    // without a line feed is still a line. Lengths are given where NUL is part of the data.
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
        // With nothing to write, no hex argument is passed.
        const QStringList arguments = c.output.isEmpty() ? QStringList{"write"}
                                                         : QStringList{"write", hex(c.output)};
        int error = -1;
        EXPECT_EQ(runChild(arguments, &error), c.lines) << c.name << ", reads of " << GetParam();
        EXPECT_EQ(error, 0) << c.name;
    }
    // Puts the cap back for the tests that follow.
    readCap = PipeProcess::ChunkSize;
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, PipeProcessSplitting,
                         ::testing::Values(size_t{1}, size_t{2}, size_t{3}, PipeProcess::ChunkSize));

// The CR is still removed when its line feed comes in a later write.
TEST(PipeProcess, CrAndLfInSeparateWritesEndTheLineWithoutTheCr)
{
    EXPECT_EQ(runChild({"write", hex("x\r"), hex("\ny\n")}), (QByteArrayList{"x", "y"}));
}

TEST(PipeProcess, LineLongerThanOneReadArrivesWhole)
{
    SystemCallsGuard guard;
    largestReadAsked = 0;
    readCap = 1024;
    pipeProcessSystem().readPipe = cappedRead;
    // Each read returns at most 1024 bytes, yet the 5000-byte line arrives whole. The runner keeps
    // asking for a full chunk.
    const QByteArrayList lines = runChild({"long", "5000"});
    readCap = PipeProcess::ChunkSize;
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QByteArray(5000, 'x'));
    EXPECT_EQ(largestReadAsked.load(), PipeProcess::ChunkSize);
}

// Standard error shares the output pipe, and standard input gives end of file at once.
TEST(PipeProcess, StandardErrorSharesThePipeAndStandardInputIsEmpty)
{
    EXPECT_EQ(runChild({"stderr"}), (QByteArrayList{"out", "err"}));
    EXPECT_EQ(runChild({"stdin"}), (QByteArrayList{"eof"}));
}

TEST(PipeProcess, ArgumentsReachTheChildUnchanged)
{
    // No shell is involved. The empty argument, quotes, backslash and "$(...)" arrive as the same
    // UTF-8 bytes.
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

// Lines come in batches, in order, each batch within its bounds.
TEST(PipeProcess, LinesComeInBoundedBatchesInOrder)
{
    Collector collector;
    auto runner = startChild(collector, {"lines", "20000"});
    ASSERT_TRUE(collector.waitFinished());
    const QByteArrayList lines = collector.lines();
    ASSERT_EQ(lines.size(), 20000);
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], QByteArray::number(i));
    // Fewer events than lines shows that lines are grouped. Each group has between 1 and
    // BatchLines lines.
    EXPECT_LT(collector.batchSizes.size(), 20000) << "not one event per line";
    for (qsizetype size : collector.batchSizes) {
        EXPECT_GT(size, 0);
        EXPECT_LE(size, PipeProcess::BatchLines);
    }
}

namespace {

// Sums user and system CPU time of the whole process, in milliseconds.
qint64 processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Waits (without handling events) until the runner has its bound of
// batches waiting for the receiver.
bool waitForFullHandOver(const PipeProcess &runner)
{
    // Sleeps instead of handling events, so no batch is taken off while waiting. The result is
    // true only when the bound is reached within 20 seconds.
    QDeadlineTimer deadline(20000);
    while (runner.batchesInFlight() < PipeProcess::MaxInFlight && !deadline.hasExpired())
        QThread::msleep(1);
    return runner.batchesInFlight() == PipeProcess::MaxInFlight;
}

} // namespace

// A receiver that does not keep up holds the reader (and then the child)
// back at a bound of batches, and the reader sleeps meanwhile.
TEST(PipeProcess, BusyReceiverHoldsTheReaderBackAsleep)
{
    Collector collector;
    auto runner = startChild(collector, {"lines", "300000"});
    ASSERT_TRUE(waitForFullHandOver(*runner));
    const qint64 cpuBefore = processCpuMs();
    // Less than 100 ms of CPU during a 300 ms sleep shows that the reader is blocked, not polling.
    QThread::msleep(300);
    EXPECT_LT(processCpuMs() - cpuBefore, 100) << "nobody spins while the receiver is busy";
    EXPECT_EQ(runner->batchesInFlight(), PipeProcess::MaxInFlight);

    // Once events are handled, all 300000 lines arrive in order.
    ASSERT_TRUE(collector.waitFinished());
    const QByteArrayList lines = collector.lines();
    ASSERT_EQ(lines.size(), 300000);
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], QByteArray::number(i));
    EXPECT_EQ(runner->batchesInFlight(), 0);
}

// Cancel drops what waits for the receiver and what is still to come.
TEST(PipeProcess, CancelDropsTheLinesNotYetHandled)
{
    Collector collector;
    auto runner = startChild(collector, {"lines", "300000"});
    ASSERT_TRUE(waitForFullHandOver(*runner));
    QElapsedTimer clock;
    clock.start();
    // Nothing has been handled yet, so the cancel drops every queued batch. No line reaches the
    // collector, and the run still ends with error 0.
    runner->cancel();
    EXPECT_EQ(runner->batchesInFlight(), 0) << "dropped at once";
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(collector.lines().isEmpty());
    EXPECT_EQ(collector.finishedError(), 0);
}

TEST(PipeProcess, MissingProgramPostsOnlyFinishedWithItsError)
{
    Collector collector;
    // Run fails with ENOENT. Exactly one finished event is posted, with that error and this
    // cookie.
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
    // A failing pipe means no child is made, and nothing is posted at all.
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
    // Static because the hook is a lambda with no captures. Atomic because the reader thread calls
    // it.
    static std::atomic<int> calls;
    calls = 0;
    pipeProcessSystem().readPipe = [](int, void *buffer, size_t) -> ssize_t {
        if (calls++ == 0) {
            // The first read gives "a\nb". The unfinished "b" is still posted as a line before the
            // EIO ends the run.
            memcpy(buffer, "a\nb", 3);
            return 3;
        }
        errno = EIO;
        return -1;
    };
    Collector collector;
    // The child sleeps, so the read error, not the child's exit, ends the run.
    auto runner = startChild(collector, {"sleep", "60"});
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_EQ(collector.lines(), (QByteArrayList{"a", "b"}));
    EXPECT_EQ(collector.finishedError(), EIO);

    // The child that lost its reader is ended with the runner.
    const pid_t pid = collector.events[0].pid;
    // Destroying the runner ends the child. kill(pid, 0) returning -1 shows that the pid no longer
    // exists.
    runner.reset();
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(PipeProcess, CancelEndsAChildThatHonoursSigterm)
{
    Collector collector;
    auto runner = startChild(collector, {"sleep", "120"});
    // Waits for the child's "started" line, so that it is running before the cancel.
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
    // The child ignores SIGTERM, so the end comes only after a wait of about a second. The bounds
    // are 0.9 to 5 seconds.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(collector.finishedError(), 0);
    runner->cancel(); // after the end: nothing left to signal
}

TEST(PipeProcess, CancelReachesAChildThatClosedItsOutput)
{
    Collector collector;
    auto runner = startChild(collector, {"closeout", "120"});
    // The child closed its output, but the run is not finished until the child itself ends.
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
    // Destroying a running runner kills and reaps the child, and nothing is posted afterwards.
    runner.reset();
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is ended and reaped";
    collector.drain(100);
    EXPECT_FALSE(collector.finished()) << "nothing is posted to a detached receiver";
}

TEST(PipeProcess, ReceiverMayGoAwayWithLinesQueued)
{
    auto collector = std::make_unique<Collector>();
    auto runner = startChild(*collector, {"lines", "50"});
    while (runner->batchesInFlight() == 0)
        QThread::msleep(1);
    // The receiver is detached first, then destroyed with a batch still queued. Destroying the
    // runner must then end within 5 seconds.
    runner->detachReceiver();
    collector.reset(); // drops the queued line; its hand-shake is released
    QElapsedTimer clock;
    clock.start();
    runner.reset();
    EXPECT_LT(clock.elapsed(), 5000);
}

// ------------------------------------------------------------ Long lines

namespace {

// Keeps what it is given, to show what the runner hands over.
class RecordingKeeper : public LongLineKeeper
{
public:
    // Size of the head each long line began with.
    QList<qsizetype> headSizes;
    void begin(QByteArrayView head) override
    {
        headSizes.append(head.size());
        line_ = head.toByteArray();
    }
    void feed(QByteArrayView bytes) override { line_ += bytes; }
    // Hands over the gathered line and empties the keeper for the next one.
    QByteArray finish() override { return std::exchange(line_, QByteArray()); }

private:
    QByteArray line_;
};

// The child's arguments that write each piece count times, a write each.
QStringList repeatArguments(const QList<std::pair<QByteArray, int>> &pieces)
{
    // The child's arguments are "repeat" followed by a hex piece and its count for each piece.
    QStringList arguments{"repeat"};
    for (const auto &[bytes, count] : pieces)
        arguments << hex(bytes) << QString::number(count);
    return arguments;
}

// Keeps failure messages short: each line's size and its last three bytes in hex.
std::string lineSizes(const QByteArrayList &lines)
{
    std::string sizes;
    for (const QByteArray &line : lines)
        sizes += std::to_string(line.size()) + " bytes ending " + line.right(3).toHex().toStdString() + "; ";
    return sizes;
}

// The whole output the child writes, used to build the expected lines.
QByteArray repeatedBytes(const QList<std::pair<QByteArray, int>> &pieces)
{
    QByteArray bytes;
    for (const auto &[piece, count] : pieces)
        bytes += piece.repeated(count);
    return bytes;
}

} // namespace

class PipeProcessLongLines : public ::testing::TestWithParam<size_t>
{
};

// From LongLineBytes on a line goes to the keeper, every byte once and in
// order but for the CR before its line feed, whatever the reads.
TEST_P(PipeProcessLongLines, GoThroughTheKeeperByteForByte)
{
    SystemCallsGuard guard;
    readCap = GetParam();
    pipeProcessSystem().readPipe = cappedRead;
    const qsizetype longest = PipeProcess::LongLineBytes;
    const struct
    {
        const char *name;
        QList<std::pair<QByteArray, int>> output;
        QByteArrayList lines;
        QList<bool> cut;
    } cases[] = {
        {"as long as is held whole", {{"x", int(longest)}, {"\r\n", 1}}, {QByteArray(longest, 'x')}, {false}},
        {"one byte longer", {{"x", int(longest) + 1}, {"\n", 1}}, {QByteArray(longest + 1, 'x')}, {true}},
        {"CRs inside and before the line feed",
         {{"a\r", 40000}, {"\r\n", 1}, {"next", 1}},
         {QByteArray("a\r").repeated(40000), "next"},
         {true, false}},
        {"a CR at the very end stays", {{"b", 70000}, {"\r", 1}}, {QByteArray(70000, 'b') + "\r"}, {true}},
        {"two CRs before the line feed", {{"d", 70000}, {"\r\r\n", 1}}, {QByteArray(70000, 'd') + "\r"}, {true}},
        {"lines on either side", {{"before\n", 1}, {"c", 200000}, {"\nafter\n", 1}},
         {"before", QByteArray(200000, 'c'), "after"}, {false, true, false}},
    };
    for (const auto &c : cases) {
        Collector collector;
        auto keeper = std::make_unique<RecordingKeeper>();
        RecordingKeeper &recorder = *keeper;
        auto runner = startChild(collector, repeatArguments(c.output), 7, std::move(keeper));
        // Lines of up to 200000 bytes read one byte at a time need a longer wait.
        ASSERT_TRUE(collector.waitFinished(60000)) << c.name;
        // Compared apart, so that a failure does not print lines of kilobytes.
        EXPECT_TRUE(collector.lines() == c.lines) << c.name << ", reads of " << GetParam() << ": "
                                                  << lineSizes(collector.lines()) << " against " << lineSizes(c.lines);
        EXPECT_EQ(collector.cutFlags(), c.cut) << c.name;
        // A line goes to the keeper only once it is longer than LongLineBytes.
        for (qsizetype head : recorder.headSizes)
            EXPECT_GT(head, longest) << c.name;
        // The runner holds at most LongLineBytes plus one chunk of any line.
        EXPECT_LE(runner->largestLineHeld(), longest + qsizetype(PipeProcess::ChunkSize)) << c.name;
    }
    readCap = PipeProcess::ChunkSize;
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, PipeProcessLongLines,
                         ::testing::Values(size_t{1}, size_t{3}, size_t{4093}, PipeProcess::ChunkSize));

// A grep line of megabytes, written in pieces that cut its marks and
// characters at the reads' ends: the runner never holds it, and what it
// posts shows in the pane as the whole line would.
TEST(PipeProcess, AGrepLineOfMegabytesIsPostedAsThePaneShowsIt)
{
    SystemCallsGuard guard;
    readCap = 4093;
    pipeProcessSystem().readPipe = cappedRead;
    const QList<std::pair<QByteArray, int>> output = {
        {"short\n", 1},
        {nullLine("/t/big.txt", "2", ':', ""), 1},
        {"caf\xc3\xa9 \xe2\x82\xac" + QByteArray(80, 'x') + red("needle"), 80000},
        {"tail\r\n", 1},
        {nullLine("/t/big.txt", "3", '-', "context"), 1},
    };
    const QByteArray whole = repeatedBytes(output);
    const QByteArrayList expected = whole.split('\n');
    ASSERT_GT(expected[1].size(), 8 * 1000 * 1000);

    Collector collector;
    auto keeper = std::make_unique<GrepLineKeeper>();
    const GrepLineKeeper &grepKeeper = *keeper;
    auto runner = startChild(collector, repeatArguments(output), 7, std::move(keeper));
    ASSERT_TRUE(collector.waitFinished(60000));
    readCap = PipeProcess::ChunkSize;
    const QByteArrayList lines = collector.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(collector.cutFlags(), (QList<bool>{false, true, false}));
    EXPECT_EQ(lines[0], "short");
    EXPECT_EQ(lines[2], expected[2]);
    // The line that reaches the receiver is under 256 KiB, yet it parses to the same pane text,
    // red parts and entry as the whole line.
    EXPECT_LT(lines[1].size(), 256 * 1024) << "what reaches the receiver";

    GrepOutputParser parser;
    const QByteArray line = expected[1].chopped(1); // without its CR
    const GrepResultLine shown = parser.parse(lines[1], "/t", true);
    EXPECT_EQ(paneLine(shown), paneLine(parser.parse(line, "/t")));
    EXPECT_EQ(redTexts(shown), redTexts(parser.parse(line, "/t")));
    EXPECT_EQ(parser.entry(lines[1], true), "/t/big.txt\t2");

    EXPECT_LE(runner->largestLineHeld(), PipeProcess::LongLineBytes + qsizetype(PipeProcess::ChunkSize));
    // The grep keeper itself holds under 1 MiB of the line.
    EXPECT_LT(grepKeeper.largestHeld(), 1024 * 1024);
}

// Given no keeper, a runner keeps a long line's start.
TEST(PipeProcess, WithoutAKeeperALongLinesStartIsKept)
{
    // The first line is 100000 bytes. Without a keeper, its first LongLineBytes bytes are kept,
    // and the next line arrives as usual.
    const QByteArrayList lines = runChild(repeatArguments({{"0123456789", 10000}, {"\nend\n", 1}}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray("0123456789").repeated(10000).left(PipeProcess::LongLineBytes));
    EXPECT_EQ(lines[1], "end");
}
