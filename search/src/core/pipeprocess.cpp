// PipeProcess: child start-up, the reader thread and cancel.
//
//   Events ............ registered types and the line hand-shake
//   System calls ...... the replaceable table and its real entries
//   Start ............. run()
//   Reader thread ..... readOutput(), postLine(), waitLineConsumed()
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

namespace {

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits for done() on the processor, without sleeping, for at most limit.
// It never gives the processor away: on a busy machine a yield can cost a
// whole time slice, far beyond the limit; a waiter whose other side is not
// running gives up after limit and sleeps instead. The clock is read
// every 16 turns, so a spin asks done() at least 16 times.
template <typename Done>
bool spinUntil(std::chrono::microseconds limit, Done done)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    for (int turn = 0; !done(); ++turn) {
        if (turn % 16 == 15 && Clock::now() >= until)
            return false;
        cpuRelax();
    }
    return true;
}

} // namespace

bool SpinPolicy::spin(std::chrono::microseconds limit, const std::function<bool()> &done)
{
    if (skip_ > 0) {
        --skip_;
        return done();
    }
    if (spinUntil(limit, done)) {
        failures_ = 0;
        return true;
    }
    failures_ = std::min(failures_ + 1, 6);
    skip_ = 1 << failures_;
    return false;
}

const QEvent::Type UPM_LINE = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type UPM_FINISHED = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type UPM_PROCESS_HANDLE = static_cast<QEvent::Type>(QEvent::registerEventType());

void PipeLineToken::markConsumed()
{
    consumed_.store(true, std::memory_order_release);
    // Taken and released so that a reader between its check and its sleep
    // cannot miss the notice.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool PipeLineToken::isConsumed() const
{
    return consumed_.load(std::memory_order_acquire);
}

bool PipeLineToken::waitConsumed(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return isConsumed(); });
}

PipeLineEvent::PipeLineEvent(QByteArray line, quint32 cookie, std::shared_ptr<PipeLineToken> token)
    : QEvent(UPM_LINE), line_(std::move(line)), cookie_(cookie), token_(std::move(token))
{
}

PipeLineEvent::~PipeLineEvent()
{
    if (token_)
        token_->markConsumed();
}

PipeFinishedEvent::PipeFinishedEvent(int error, quint32 cookie)
    : QEvent(UPM_FINISHED), error_(error), cookie_(cookie)
{
}

PipeStartedEvent::PipeStartedEvent(pid_t pid, quint32 cookie)
    : QEvent(UPM_PROCESS_HANDLE), pid_(pid), cookie_(cookie)
{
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
                         QObject *receiver, quint32 cookie)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      environment_(std::move(environment)),
      cookie_(cookie),
      receiver_(receiver)
{
}

bool PipeProcess::run()
{
    if (started_ || readFd_ >= 0) {
        lastError_ = EALREADY;
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        lastError_ = errno;
        return false;
    }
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

void PipeProcess::readOutput()
{
    QByteArray current;
    char buffer[ChunkSize];
    int error = 0;
    bool abandoned = false;
    for (;;) {
        pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (fds[1].revents != 0) {
            abandoned = true;
            break;
        }
        const ssize_t count = currentSystem.readPipe(readFd_, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (count == 0)
            break; // every writer has closed the pipe: the normal end

        // Bytes are data, NUL included; only LF ends a line.
        const char *position = buffer;
        const char *const end = buffer + count;
        while (position < end) {
            const char *lineFeed = static_cast<const char *>(memchr(position, '\n', end - position));
            if (!lineFeed) {
                current.append(position, end - position);
                break;
            }
            current.append(position, lineFeed - position);
            // Checked on the gathered line, so a CR that ended the previous
            // read is dropped as well.
            if (current.endsWith('\r'))
                current.chop(1);
            postLine(std::exchange(current, QByteArray()));
            position = lineFeed + 1;
        }
    }
    closeFd(readFd_);
    if (!current.isEmpty() && !abandoned)
        postLine(std::move(current));
    // At the normal end the child is ending too; after a failure it may
    // run on, and the destructor ends it.
    reapChild(error == 0 && !abandoned);
    post(new PipeFinishedEvent(error, cookie_));
}

void PipeProcess::postLine(QByteArray line)
{
    auto token = std::make_shared<PipeLineToken>();
    {
        // Pending and posted together: whoever sees the line pending finds
        // it in the receiver's queue or in the hand-over.
        std::lock_guard lock(mutex_);
        pendingLine_ = token;
        if (receiver_ && receiverWaiting_ && !handoffFull_.load(std::memory_order_relaxed)) {
            handoffLine_ = std::move(line);
            handoffToken_ = token;
            handoffFull_.store(true, std::memory_order_release);
        } else if (receiver_) {
            QCoreApplication::postEvent(receiver_, new PipeLineEvent(std::move(line), cookie_, token));
        } else {
            token->markConsumed(); // nobody to hand it to
        }
    }
    waitLineConsumed();
}

void PipeProcess::startTaking(const PipeLineEvent &event)
{
    takenToken_ = event.token_;
}

bool PipeProcess::takeNextLine(QByteArray &line, std::chrono::microseconds wait)
{
    if (!takenToken_)
        return false;
    {
        std::lock_guard lock(mutex_);
        // A reader that gave up waiting has posted a later line already: it
        // must come through the queue, after the lines before it.
        if (pendingLine_ != takenToken_) {
            takenToken_->markConsumed();
            takenToken_.reset();
            return false;
        }
        // Waiting before the line is handed back, so that the reader's next
        // line cannot miss the hand-over.
        receiverWaiting_ = true;
    }
    takenToken_->markConsumed();
    takenToken_.reset();
    receiverSpin_.spin(wait, [this] { return handoffFull_.load(std::memory_order_acquire); });
    std::lock_guard lock(mutex_);
    receiverWaiting_ = false;
    if (!handoffFull_.load(std::memory_order_relaxed))
        return false;
    line = std::move(handoffLine_);
    handoffLine_ = QByteArray();
    takenToken_ = std::move(handoffToken_);
    handoffFull_.store(false, std::memory_order_relaxed);
    return true;
}

void PipeProcess::lineHandled()
{
    if (takenToken_) {
        takenToken_->markConsumed();
        takenToken_.reset();
    }
}

// One line in flight at most: a long output cannot flood the receiver's
// queue, and a receiver that stalls only slows the reader down.
void PipeProcess::waitLineConsumed()
{
    std::shared_ptr<PipeLineToken> token;
    {
        std::lock_guard lock(mutex_);
        token = pendingLine_;
    }
    if (!token)
        return;
    // A receiver that keeps up hands the line back within microseconds: a
    // short spin then sees it without the sleep and wake-up of a blocking
    // wait, which would cost more than handling the line itself.
    if (!readerSpin_.spin(SpinLimit, [&token] { return token->isConsumed(); }))
        token->waitConsumed(LineWaitLimit);
    token->markConsumed();
}

void PipeProcess::post(QEvent *event)
{
    std::lock_guard lock(mutex_);
    if (receiver_)
        QCoreApplication::postEvent(receiver_, event);
    else
        delete event;
}

bool PipeProcess::linePending() const
{
    std::lock_guard lock(mutex_);
    return pendingLine_ && !pendingLine_->isConsumed();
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
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (pid() != 0) {
        cancel();
        reapChild(true);
    }
    closeFd(readFd_);
    closeFd(wakeFd_);
}
