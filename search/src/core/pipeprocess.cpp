// PipeProcess: child start-up, the reader thread and cancel.
//
//   Events ............ registered types and the line hand-shake
//   Long lines ........ the keeper of a runner given none
//   System calls ...... the replaceable table and its real entries
//   Start ............. run()
//   Reader thread ..... readOutput(), the line being read, deliver()
//   Ending ............ cancel(), reapChild(), the destructor
#include "core/pipeprocess.h"

#include "core/spawn.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

// ---------------------------------------------------------------- Events

const QEvent::Type UPM_LINE = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type UPM_FINISHED = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type UPM_PROCESS_HANDLE = static_cast<QEvent::Type>(QEvent::registerEventType());

void PipeFlow::handled()
{
    inFlight_.fetch_sub(1, std::memory_order_acq_rel);
    wake();
}

void PipeFlow::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

PipeLineEvent::PipeLineEvent(QByteArray bytes, QList<qsizetype> ends, QList<qsizetype> cut, quint32 cookie,
                             std::shared_ptr<PipeFlow> flow)
    : QEvent(UPM_LINE)
    , bytes_(std::move(bytes))
    , ends_(std::move(ends))
    , cut_(std::move(cut))
    , cookie_(cookie)
    , flow_(std::move(flow))
{
}

PipeLineEvent::~PipeLineEvent()
{
    if (flow_)
        flow_->handled();
}

PipeFinishedEvent::PipeFinishedEvent(int error, quint32 cookie)
    : QEvent(UPM_FINISHED), error_(error), cookie_(cookie)
{
}

PipeStartedEvent::PipeStartedEvent(pid_t pid, quint32 cookie)
    : QEvent(UPM_PROCESS_HANDLE), pid_(pid), cookie_(cookie)
{
}

// ------------------------------------------------------------ Long lines

void LineHeadKeeper::begin(QByteArrayView head)
{
    head_ = head.first(std::min(head.size(), PipeProcess::LongLineBytes)).toByteArray();
}

void LineHeadKeeper::feed(QByteArrayView)
{
}

QByteArray LineHeadKeeper::finish()
{
    return std::exchange(head_, QByteArray());
}

// ---------------------------------------------------------- System calls

namespace {

int systemMakePipe(int fds[2])
{
    return pipe2(fds, O_CLOEXEC);
}

int systemSpawn(pid_t *pid, const char *path, int outputFd, char *const argv[],
                char *const envp[])
{
    SpawnOptions options;
    options.outputFd = outputFd;
    return spawnChild(pid, path, argv, envp, options);
}

ssize_t systemReadPipe(int fd, void *buffer, size_t size)
{
    return ::read(fd, buffer, size);
}

const PipeProcessSystem defaultSystem = {systemMakePipe, systemSpawn, systemReadPipe};
PipeProcessSystem currentSystem = defaultSystem;

} // namespace

PipeProcessSystem &pipeProcessSystem()
{
    return currentSystem;
}

const PipeProcessSystem &pipeProcessDefaultSystem()
{
    return defaultSystem;
}

// ----------------------------------------------------------------- Start

PipeProcess::PipeProcess(QString program, QStringList arguments, QStringList environment,
                         QObject *receiver, quint32 cookie, std::unique_ptr<LongLineKeeper> keeper)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      environment_(std::move(environment)),
      cookie_(cookie),
      keeper_(keeper ? std::move(keeper) : std::make_unique<LineHeadKeeper>()),
      receiver_(receiver)
{
}

bool PipeProcess::run()
{
    if (started_ || readFd_ >= 0) {
        lastError_ = EALREADY;
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        lastError_ = errno;
        return false;
    }
    flow_ = std::make_shared<PipeFlow>(wakeFd_);
    int fds[2];
    if (currentSystem.makePipe(fds) != 0) {
        lastError_ = errno;
        closeFd(wakeFd_);
        return false;
    }
    readFd_ = fds[0];
    int writeFd = fds[1];

    const QByteArray path = QFile::encodeName(program_);
    SpawnVector argv;
    argv.add(path);
    for (const QString &argument : arguments_)
        argv.add(argument.toUtf8());
    SpawnVector envp;
    for (const QString &entry : environment_)
        envp.add(entry.toUtf8());

    pid_t pid = 0;
    const int rc = currentSystem.spawn(&pid, path.constData(), writeFd, argv.finish(), envp.finish());
    closeFd(writeFd); // the child is now the only writer: its end breaks the pipe
    if (rc != 0) {
        lastError_ = rc;
        closeFd(readFd_);
        closeFd(wakeFd_);
        post(new PipeFinishedEvent(rc, cookie_));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        pid_ = pid;
    }
    // The reader waits in poll() only, never in a read, so that a cancel
    // or the runner's end always reaches it.
    fcntl(readFd_, F_SETFL, fcntl(readFd_, F_GETFL) | O_NONBLOCK);
    post(new PipeStartedEvent(pid, cookie_));

    try {
        reader_ = std::thread(&PipeProcess::readOutput, this);
    } catch (const std::system_error &e) {
        lastError_ = e.code().value();
        post(new PipeFinishedEvent(lastError_, cookie_));
        closeFd(readFd_);
        closeFd(wakeFd_);
        // Nobody would read or reap the child: end it now.
        {
            std::lock_guard lock(mutex_);
            ::kill(pid, SIGKILL);
        }
        reapChild(true);
        return false;
    }
    started_ = true;
    return true;
}

// --------------------------------------------------------- Reader thread

// The lines gathered for the next post.
struct PipeProcess::Batch
{
    QByteArray bytes;
    QList<qsizetype> ends;
    QList<qsizetype> cut;
    bool isEmpty() const { return ends.isEmpty(); }
    bool isFull() const { return ends.size() >= BatchLines || bytes.size() >= BatchBytes; }
    void add(QByteArrayView line, bool isCut = false)
    {
        bytes.append(line);
        ends.append(bytes.size());
        if (isCut)
            cut.append(ends.size() - 1);
    }
};

// A line read across reads: held whole up to LongLineBytes, beyond that
// handed to the keeper as it comes. A CR at the end of what was read is
// held back until the next byte shows whether it ends the line.
class PipeProcess::LineGatherer
{
public:
    LineGatherer(LongLineKeeper &keeper, std::atomic<qsizetype> &largest) : keeper_(keeper), largest_(largest) {}

    bool isEmpty() const { return !keeping_ && current_.isEmpty(); }

    // Bytes of the line, without a line feed.
    void add(QByteArrayView bytes)
    {
        if (keeping_) {
            feed(bytes);
            return;
        }
        current_.append(bytes);
        if (current_.size() > largest_.load(std::memory_order_relaxed))
            largest_.store(current_.size(), std::memory_order_relaxed);
        // Counted without a CR at its end, which may go with the line feed.
        if (current_.size() - (current_.endsWith('\r') ? 1 : 0) <= LongLineBytes)
            return;
        keeping_ = true;
        QByteArrayView head = current_;
        heldCr_ = head.endsWith('\r');
        if (heldCr_)
            head.chop(1);
        keeper_.begin(head);
        current_ = QByteArray();
    }

    // The line ends, at a line feed (whose CR goes) or at the end of the
    // output; take(line, cut) gets it.
    template <typename Take>
    void end(bool lineFeed, Take take)
    {
        if (keeping_) {
            if (heldCr_ && !lineFeed)
                keeper_.feed("\r");
            keeping_ = heldCr_ = false;
            take(QByteArrayView(keeper_.finish()), true);
            return;
        }
        QByteArrayView line = current_;
        if (lineFeed && line.endsWith('\r'))
            line.chop(1);
        take(line, false);
        current_.clear();
    }

    // Drops the line.
    void clear()
    {
        if (keeping_)
            keeper_.finish();
        keeping_ = heldCr_ = false;
        current_ = QByteArray();
    }

private:
    void feed(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return;
        if (heldCr_)
            keeper_.feed("\r");
        heldCr_ = bytes.endsWith('\r');
        if (heldCr_)
            bytes.chop(1);
        keeper_.feed(bytes);
    }

    LongLineKeeper &keeper_;
    std::atomic<qsizetype> &largest_;
    QByteArray current_;
    bool keeping_ = false;
    bool heldCr_ = false;
};

void PipeProcess::readOutput()
{
    using Clock = std::chrono::steady_clock;
    static_assert(ChunkSize <= LongLineBytes, "a line within one read is never cut");
    std::unique_ptr<char[]> buffer(new char[ChunkSize]);
    LineGatherer current(*keeper_, largestLineHeld_); // the line being read across reads
    Batch batch;
    Clock::time_point batchStart;
    int error = 0;
    bool pipeReady = false;
    for (;;) {
        if (abandoned_.load())
            break;
        if (dropping_.load()) {
            batch = Batch();
            current.clear();
        }
        // A full batch goes as soon as there is room for it; lines held
        // back go once they have waited BatchLinger and the receiver is idle.
        int timeout = -1;
        if (!batch.isEmpty()) {
            if (batch.isFull()) {
                if (!deliver(batch, false))
                    break;
            } else if (flow_->inFlight() == 0) {
                const auto due = batchStart + BatchLinger - Clock::now();
                if (due <= Clock::duration::zero()) {
                    if (!deliver(batch, true))
                        break;
                } else {
                    timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due).count());
                }
            }
        }
        if (!pipeReady) {
            // Waits for output, for the held lines to fall due, or (with
            // the receiver busy) for it to finish a batch.
            if (!waitForWake(true, &pipeReady, timeout))
                break;
            if (!pipeReady)
                continue;
        }
        const ssize_t count = currentSystem.readPipe(readFd_, buffer.get(), ChunkSize);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pipeReady = false;
                continue;
            }
            error = errno;
            break;
        }
        if (count == 0)
            break; // every writer has closed the pipe: the normal end
        // A short read has emptied the pipe for now.
        pipeReady = static_cast<size_t>(count) == ChunkSize;

        // Bytes are data, NUL included; only LF ends a line.
        const char *position = buffer.get();
        const char *const end = position + count;
        bool stopped = false;
        const auto take = [&](QByteArrayView line, bool cut) {
            if (batch.isEmpty())
                batchStart = Clock::now();
            batch.add(line, cut);
            stopped = batch.isFull() && !deliver(batch, false);
        };
        while (position < end && !stopped) {
            const char *lineFeed = static_cast<const char *>(memchr(position, '\n', end - position));
            const QByteArrayView bytes(position, (lineFeed ? lineFeed : end) - position);
            if (dropping_.load()) {
                // Read and dropped.
            } else if (lineFeed && current.isEmpty()) {
                // The whole line lies in this read.
                take(bytes.endsWith('\r') ? bytes.chopped(1) : bytes, false);
            } else {
                current.add(bytes);
                if (lineFeed)
                    current.end(true, take);
            }
            if (!lineFeed)
                break;
            position = lineFeed + 1;
        }
        if (stopped)
            break;
        // A child that writes line by line would have the reader read (and
        // the receiver take) a line at a time: while lines are held back,
        // its output gathers in the pipe for a moment before the next read.
        if (!pipeReady && !batch.isEmpty() && !waitForWake(false, nullptr, int(ReadPause.count())))
            break;
    }
    closeFd(readFd_);
    const bool abandoned = abandoned_.load();
    if (!abandoned && !dropping_.load()) {
        if (!current.isEmpty())
            current.end(false, [&batch](QByteArrayView line, bool cut) { batch.add(line, cut); });
        if (!batch.isEmpty())
            deliver(batch, false);
    }
    current.clear();
    // At the normal end the child is ending too; after a failure it may
    // run on, and the destructor ends it.
    reapChild(error == 0 && !abandoned);
    post(new PipeFinishedEvent(error, cookie_));
}

// Posts the batch once fewer than MaxInFlight wait for the receiver; a
// partial batch is posted only while none waits. Sleeps until then; false
// when the runner is abandoned meanwhile (a cancel drops the batch).
bool PipeProcess::deliver(Batch &batch, bool partial)
{
    const int room = partial ? 1 : MaxInFlight;
    while (flow_->inFlight() >= room) {
        if (abandoned_.load())
            return false;
        if (dropping_.load()) {
            batch = Batch();
            return true;
        }
        waitForWake(false, nullptr, -1);
    }
    if (dropping_.load()) {
        batch = Batch();
        return true;
    }
    std::lock_guard lock(mutex_);
    if (receiver_) {
        flow_->posted();
        QCoreApplication::postEvent(receiver_, new PipeLineEvent(std::move(batch.bytes), std::move(batch.ends),
                                                                 std::move(batch.cut), cookie_, flow_));
    }
    batch = Batch();
    return true;
}

// Sleeps until the flow is woken (a batch handled, a cancel, the end),
// with alsoPipe until the pipe has output, or for at most timeout
// milliseconds (-1: no limit). False when the runner is abandoned or the
// wait itself fails.
bool PipeProcess::waitForWake(bool alsoPipe, bool *pipeReady, int timeout)
{
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {readFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, alsoPipe ? 2 : 1, timeout) >= 0)
            break;
        if (errno != EINTR)
            return false;
    }
    if (fds[0].revents != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    if (pipeReady)
        *pipeReady = alsoPipe && fds[1].revents != 0;
    return !abandoned_.load();
}

void PipeProcess::post(QEvent *event)
{
    std::lock_guard lock(mutex_);
    if (receiver_)
        QCoreApplication::postEvent(receiver_, event);
    else
        delete event;
}

pid_t PipeProcess::pid() const
{
    std::lock_guard lock(mutex_);
    return pid_;
}

void PipeProcess::detachReceiver()
{
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

// ---------------------------------------------------------------- Ending

// The child is reaped only here, under the lock, so a process id that
// cancel() signals can never belong to another process by then.
bool PipeProcess::childExitedLocked()
{
    if (pid_ == 0)
        return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true; // not our child any more
    return info.si_pid != 0;
}

void PipeProcess::reapChild(bool wait)
{
    pid_t pid;
    {
        std::lock_guard lock(mutex_);
        pid = pid_;
        if (pid == 0)
            return;
        if (!wait && !childExitedLocked())
            return;
    }
    // Wait without reaping, outside the lock, so that cancel() can still
    // signal a child that closed its output but goes on running.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
}

void PipeProcess::cancel()
{
    // What waits for the receiver goes at once, and so does every line
    // still to come: the reader goes on reading until the child's end.
    if (flow_ && !dropping_.exchange(true)) {
        {
            std::lock_guard lock(mutex_);
            if (receiver_)
                QCoreApplication::removePostedEvents(receiver_, UPM_LINE);
        }
        flow_->wake();
    }
    {
        std::lock_guard lock(mutex_);
        if (childExitedLocked())
            return;
        ::kill(pid_, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + CancelGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard lock(mutex_);
        if (childExitedLocked())
            return;
    }
    std::lock_guard lock(mutex_);
    if (!childExitedLocked())
        ::kill(pid_, SIGKILL);
}

void PipeProcess::closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

PipeProcess::~PipeProcess()
{
    detachReceiver();
    if (reader_.joinable()) {
        cancel();
        // The child is gone, but another process may still hold the pipe:
        // tell the reader not to wait for it.
        abandoned_.store(true);
        flow_->wake();
        reader_.join();
    }
    if (pid() != 0) {
        cancel();
        reapChild(true);
    }
    closeFd(readFd_);
    closeFd(wakeFd_);
}
