// The folder watcher on inotify.
//
//   errors           watchErrorFromErrno, FormatErrorMessage
//   handler          DirectoryChangeHandler
//   worker           WatchWorker: requests, the poll loop, one folder's events
//   watcher          DirectoryChangeWatcher
//
// Each watched folder has an inotify instance of its own, holding one watch
// per folder of its tree. One worker thread polls them all and an eventfd
// that carries start, stop and exit requests; the caller waits for the
// answer, which the worker gives without ever waiting for anyone.
//
// inotify reports a file when it is created; a file created in the tree
// counts as added only when its writer closes it (IN_CLOSE_WRITE), so that
// a page being copied in is never read half-written. Every later close
// after a write is a page too (written again, in rounds, or over an old
// name), read but not reported unless the filter asks for modifications;
// a write that begins (IN_MODIFY) holds back a page of the file still
// waiting until that write's close.
// Links and files moved in are whole at once; a folder made or moved in
// has its files found and awaited. A rename's two records are paired by
// their cookie, also across two reads however long the changes are held
// back between them; a file moved out of the tree, whose second record
// never comes, counts as removed.
//
// While the pages waiting fill their queue, the worker reads no changes
// (the system keeps them); when the system itself drops changes, the tree
// is walked again for what changed since its queue was last seen empty.
// A page gone at its turn may have been renamed by a change kept so: it
// is settled as gone only when the worker has read every change that the
// system held when the page was set aside.
#include "core/dirwatcher.h"

#include "core/delayednotify.h"
#include "core/imagearrival.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(watchLog, "vellumo.watch")

using Clock = std::chrono::steady_clock;

// The second record of a rename follows the first within the same system
// call; a first record still alone after this is a file moved out.
constexpr auto MoveOutGrace = std::chrono::milliseconds(200);
// A file found in a new folder (made before its watch was in place) whose
// writer may still be busy: read when its size and time stay this long.
constexpr auto SettleInterval = std::chrono::milliseconds(500);
// How often a worker held back by a full queue of pages looks again.
constexpr auto HoldCheck = std::chrono::milliseconds(50);
// File times come from a coarse clock: a walk after lost changes takes
// files changed this long before the system's queue was empty as well.
constexpr time_t LostChangesSlack = 1;
// A read that leaves room for the largest record has emptied the system's
// queue of changes.
constexpr size_t LargestRecord = sizeof(inotify_event) + NAME_MAX + 1;

constexpr uint32_t FolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

size_t bufferSize = 4096;
size_t arrivalCapacity = ImageArrivals::DefaultCapacity;

const struct
{
    uint32_t code;
    const char *text;
} ErrorTexts[] = {
    {WatchError::None, "The operation completed."},
    {WatchError::NotFound, "The folder does not exist."},
    {WatchError::TooManyOpenFiles, "Too many files are open."},
    {WatchError::AccessDenied, "Access to the folder is denied."},
    {WatchError::OutOfMemory, "There is not enough memory to watch the folder."},
    {WatchError::InvalidParameter, "A folder, a notify filter and a handler are needed."},
    {WatchError::BadPathname, "The path does not name a folder."},
    {WatchError::NoMoreThreads, "The watch thread could not be started."},
    {WatchError::NoWatchesLeft, "The system's limit of watched folders has been reached."},
};

int initInotify(int flags)
{
    return inotify_init1(flags);
}

int addInotifyWatch(int fd, const char *path, uint32_t mask)
{
    return inotify_add_watch(fd, path, mask);
}

QByteArray withSlash(const QByteArray &folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

long readInotify(int fd, void *buffer, size_t size)
{
    return ::read(fd, buffer, size);
}

} // namespace

WatchSystem watchDefaultSystem()
{
    return {initInotify, addInotifyWatch, readInotify};
}

WatchSystem &watchSystem()
{
    static WatchSystem system = watchDefaultSystem();
    return system;
}

// ------------------------------------------------------------------ errors

uint32_t watchErrorFromErrno(int error)
{
    switch (error) {
    case 0: return WatchError::None;
    case ENOENT: return WatchError::NotFound;
    case EMFILE:
    case ENFILE: return WatchError::TooManyOpenFiles;
    case EACCES:
    case EPERM: return WatchError::AccessDenied;
    case ENOMEM: return WatchError::OutOfMemory;
    case EINVAL: return WatchError::InvalidParameter;
    case ENOTDIR: return WatchError::BadPathname;
    case ENOSPC: return WatchError::NoWatchesLeft;
    default: return WatchError::SystemBase + uint32_t(error);
    }
}

QString FormatErrorMessage(uint32_t code)
{
    for (const auto &entry : ErrorTexts)
        if (entry.code == code)
            return QString::fromLatin1(entry.text);
    if (code > WatchError::SystemBase && code < WatchError::SystemBase + 4096)
        return QString::fromLocal8Bit(std::strerror(int(code - WatchError::SystemBase))) + u'.';
    return QStringLiteral("Unknown error %1.").arg(code);
}

// ----------------------------------------------------------------- handler

DirectoryChangeHandler::~DirectoryChangeHandler() = default;
void DirectoryChangeHandler::onFileAdded(const QByteArray &) {}
void DirectoryChangeHandler::onFileRemoved(const QByteArray &) {}
void DirectoryChangeHandler::onFileNameChanged(const QByteArray &, const QByteArray &) {}
void DirectoryChangeHandler::onFileModified(const QByteArray &) {}
void DirectoryChangeHandler::onReadDirectoryChangesError(uint32_t, const QByteArray &) {}
void DirectoryChangeHandler::onWatchStarted(uint32_t, const QByteArray &) {}
void DirectoryChangeHandler::onWatchStopped(const QByteArray &) {}
void DirectoryChangeHandler::onFileGone(const QByteArray &) {}

bool DirectoryChangeHandler::onFilterNotification(int, const QByteArray &, const QByteArray &)
{
    return true;
}

// ------------------------------------------------------------------ worker

// One watched folder. The fields above `fd` are set before the start
// request and never change; the rest belong to the worker.
struct WatchRecord
{
    QByteArray folder; // as given
    QByteArray canonical;
    uint32_t notifyFilter = 0;
    bool subtree = false;
    std::shared_ptr<DelayedDirectoryChangeHandler> handler;
    int fd = -1;
    int rootWatch = -1;

    // Each folder's watch, and its path below the folder ("" or "a/b/").
    std::unordered_map<int, QByteArray> dirs;
    std::vector<char> buffer;
    uint64_t bytesRead = 0; // of change records, since the start

    // Files created and not yet closed by their writer; `settle` for files
    // found in a new folder, whose creation came before its watch.
    struct Created
    {
        bool settle = false;
        long long size = -1;
        timespec time{};
        Clock::time_point check;
    };
    std::map<QByteArray, Created> created;

    // First records of renames waiting for their second.
    struct MoveOut
    {
        uint32_t cookie;
        QByteArray path;
        bool folder;
        Clock::time_point deadline;
    };
    std::vector<MoveOut> movedOut;
    bool overflowSaid = false;
    // The wall-clock time of the last read that emptied the system's queue:
    // changes the system drops came after it. The record telling of the
    // loss ends a full queue, so it may come many reads (minutes) later.
    timespec drainedAt{};

    QByteArray full(const QByteArray &below) const { return withSlash(folder) + below; }

    ~WatchRecord()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct WatchWorker
{
    enum class Ask { Start, Stop, Exit };
    struct Request
    {
        Ask ask;
        std::shared_ptr<WatchRecord> record;
        std::promise<uint32_t> answer;
    };

    explicit WatchWorker(DirectoryChangeWatcher &owner) : owner(owner) {}
    ~WatchWorker()
    {
        if (wake >= 0)
            ::close(wake);
    }

    uint32_t ask(Ask what, std::shared_ptr<WatchRecord> record = {})
    {
        std::future<uint32_t> answer;
        {
            std::lock_guard hold(lock);
            requests.push_back({what, std::move(record), {}});
            answer = requests.back().answer.get_future();
        }
        const uint64_t one = 1;
        while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        return answer.get();
    }

    // Which files a walk of a folder takes: none (those there when the
    // watch starts), all (a folder made or moved in later), or those
    // changed since a time (after the system dropped changes).
    enum class Take { None, All, ChangedSince };

    void run();
    bool held() const { return owner.arrivals_->full(); }
    bool takeRequests(); // false on exit
    void start(WatchRecord &record);
    void stop(const std::shared_ptr<WatchRecord> &record);
    void fail(WatchRecord &record, uint32_t error);
    bool readChanges(WatchRecord &record);
    bool handle(WatchRecord &record, const inotify_event &event, const char *name);
    void addTree(WatchRecord &record, const QByteArray &below, Take take, timespec since = {});
    void walk(WatchRecord &record, const QByteArray &prefix, Take take, timespec since);
    void rescan(WatchRecord &record);
    void dropTree(WatchRecord &record, const QByteArray &below);
    void renameTree(WatchRecord &record, const QByteArray &from, const QByteArray &to);
    void expire(WatchRecord &record, Clock::time_point now, bool held);
    void settleGone();
    int timeout(Clock::time_point now, bool held) const;

    void added(WatchRecord &record, const QByteArray &below)
    {
        if (record.notifyFilter & NotifyFilter::FileName)
            record.handler->onFileAdded(record.full(below));
    }
    void removed(WatchRecord &record, const QByteArray &below)
    {
        if (record.notifyFilter & NotifyFilter::FileName)
            record.handler->onFileRemoved(record.full(below));
    }
    // A write of a file already there has completed: a page all the same.
    void written(WatchRecord &record, const QByteArray &below)
    {
        record.handler->onFileWritten(record.full(below));
        if (record.notifyFilter & NotifyFilter::LastWrite)
            record.handler->onFileModified(record.full(below));
    }

    DirectoryChangeWatcher &owner;
    int wake = -1;
    std::thread thread;
    std::mutex lock;
    std::deque<Request> requests;
    std::vector<std::shared_ptr<WatchRecord>> active; // the worker's own

    // The pages set aside up to `goneUpTo` are settled once each folder
    // has been read up to its mark: what the system held for it then.
    uint64_t goneUpTo = 0;
    std::vector<std::pair<std::shared_ptr<WatchRecord>, uint64_t>> goneMarks;
};

void WatchWorker::run()
{
    std::vector<pollfd> polled;
    for (;;) {
        // A full queue of pages holds every folder's changes back.
        const bool holding = held();
        polled.clear();
        polled.push_back({wake, POLLIN, 0});
        polled.push_back({owner.arrivals_->goneReady(), POLLIN, 0});
        if (!holding)
            for (const auto &record : active)
                polled.push_back({record->fd, POLLIN, 0});
        const int ready = ::poll(polled.data(), polled.size(), timeout(Clock::now(), holding));
        if (ready < 0 && errno != EINTR)
            qCWarning(watchLog, "poll: %s", std::strerror(errno));
        // Records read now are those polled; requests may change `active`.
        std::vector<std::shared_ptr<WatchRecord>> readable;
        for (size_t i = 2; ready > 0 && i < polled.size(); ++i)
            if (polled[i].revents)
                readable.push_back(active[i - 2]);
        for (const auto &record : readable)
            if (std::find(active.begin(), active.end(), record) != active.end() && !readChanges(*record))
                fail(*record, watchErrorFromErrno(errno));
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < active.size();) {
            const std::shared_ptr<WatchRecord> record = active[i];
            expire(*record, now, held());
            i += std::find(active.begin(), active.end(), record) != active.end() ? 1 : 0;
        }
        if (polled[1].revents) {
            uint64_t count = 0;
            while (::read(polled[1].fd, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        settleGone();
        if (polled[0].revents && !takeRequests())
            return;
    }
}

bool WatchWorker::takeRequests()
{
    uint64_t count = 0;
    while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<Request> taken;
    {
        std::lock_guard hold(lock);
        taken.swap(requests);
    }
    for (Request &request : taken) {
        switch (request.ask) {
        case Ask::Start:
            start(*request.record);
            active.push_back(request.record);
            request.answer.set_value(0);
            break;
        case Ask::Stop:
            stop(request.record);
            request.answer.set_value(0);
            break;
        case Ask::Exit:
            for (const auto &record : std::vector(active))
                stop(record);
            request.answer.set_value(0);
            return false;
        }
    }
    return true;
}

void WatchWorker::start(WatchRecord &record)
{
    record.buffer.assign(bufferSize, 0);
    record.dirs[record.rootWatch] = QByteArray();
    ::clock_gettime(CLOCK_REALTIME, &record.drainedAt);
    // The folders below, as they are now; their files report nothing.
    walk(record, QByteArray(), Take::None, {});
    record.handler->onWatchStarted(0, record.folder);
}

void WatchWorker::stop(const std::shared_ptr<WatchRecord> &record)
{
    const auto at = std::find(active.begin(), active.end(), record);
    if (at == active.end())
        return; // its watch has ended by itself
    active.erase(at);
    ::close(record->fd);
    record->fd = -1;
    record->handler->onWatchStopped(record->folder);
}

// A folder that can no longer be read: its watch ends, and then it is
// said once, so that whoever hears of it finds the folder no longer watched.
void WatchWorker::fail(WatchRecord &record, uint32_t error)
{
    ::close(record.fd);
    record.fd = -1;
    const auto at = std::find_if(active.begin(), active.end(), [&](const auto &r) { return r.get() == &record; });
    std::shared_ptr<WatchRecord> keep;
    if (at != active.end()) {
        keep = *at;
        active.erase(at);
    }
    owner.forget(&record);
    record.handler->onReadDirectoryChangesError(error, record.folder);
}

// False with errno set when the folder can no longer be read.
bool WatchWorker::readChanges(WatchRecord &record)
{
    timespec readAt;
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    ssize_t length;
    do
        length = watchSystem().readChanges(record.fd, record.buffer.data(), record.buffer.size());
    while (length < 0 && errno == EINTR);
    if (length < 0) {
        if (errno != EAGAIN)
            return false;
        length = 0;
    }
    record.bytesRead += uint64_t(length);
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
        inotify_event event;
        std::memcpy(&event, record.buffer.data() + at, sizeof event);
        const char *name = record.buffer.data() + at + sizeof event;
        const ssize_t next = at + ssize_t(sizeof event) + ssize_t(event.len);
        if (next > length)
            break;
        if (!handle(record, event, event.len ? name : ""))
            return false;
        at = next;
    }
    // Set after the records: a loss told in this read came before it.
    if (size_t(length) + LargestRecord <= record.buffer.size())
        record.drainedAt = readAt;
    return true;
}

// One change record; false (errno set) when the watched folder has gone.
bool WatchWorker::handle(WatchRecord &record, const inotify_event &event, const char *name)
{
    if (event.mask & IN_Q_OVERFLOW) {
        // The system dropped changes: the tree tells what they were.
        if (!record.overflowSaid)
            qCWarning(watchLog, "%s: too many changes at once, the folder is looked through again",
                      record.folder.constData());
        record.overflowSaid = true;
        rescan(record);
        return true;
    }
    const auto dir = record.dirs.find(event.wd);
    if (dir == record.dirs.end())
        return true; // a folder whose watch has gone
    if (event.wd == record.rootWatch && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        errno = ENOENT;
        return false;
    }
    if (event.mask & IN_IGNORED) {
        record.dirs.erase(dir);
        return true;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
        return true; // told by its parent
    const QByteArray below = dir->second + name;
    const bool isFolder = event.mask & IN_ISDIR;

    if (event.mask & IN_CREATE) {
        if (isFolder) {
            if (record.subtree)
                addTree(record, below, Take::All);
        } else {
            struct stat info;
            const bool made = ::lstat(record.full(below).constData(), &info) == 0;
            if (made && (!S_ISREG(info.st_mode) || info.st_nlink > 1))
                added(record, below); // a link: nobody writes it
            else
                record.created[below] = {};
        }
    }
    // A file already there written again: a page of it still waiting
    // would be read half-written.
    if ((event.mask & IN_MODIFY) && !isFolder && !record.created.count(below))
        record.handler->onFileWriting(record.full(below));
    if ((event.mask & IN_CLOSE_WRITE) && !isFolder) {
        if (record.created.erase(below))
            added(record, below);
        else
            written(record, below);
    }
    if ((event.mask & IN_DELETE) && !isFolder) {
        record.created.erase(below);
        removed(record, below);
    }
    if (event.mask & IN_MOVED_FROM)
        record.movedOut.push_back({event.cookie, below, isFolder, Clock::now() + MoveOutGrace});
    if (event.mask & IN_MOVED_TO) {
        const auto from = std::find_if(record.movedOut.begin(), record.movedOut.end(),
                                       [&](const auto &move) { return move.cookie == event.cookie; });
        if (from != record.movedOut.end()) {
            const QByteArray old = from->path;
            record.movedOut.erase(from);
            if (isFolder) {
                renameTree(record, old, below);
            } else {
                const auto writing = record.created.find(old);
                if (writing != record.created.end()) {
                    record.created[below] = writing->second;
                    record.created.erase(old);
                }
                if (record.notifyFilter & NotifyFilter::FileName)
                    record.handler->onFileNameChanged(record.full(old), record.full(below));
            }
        } else if (isFolder) {
            if (record.subtree)
                addTree(record, below, Take::All); // moved in with its pages
        } else {
            added(record, below);
        }
    }
    return true;
}

// Watches a folder of the tree and the folders below it.
void WatchWorker::addTree(WatchRecord &record, const QByteArray &below, Take take, timespec since)
{
    const QByteArray path = record.full(below);
    const int watch = watchSystem().addWatch(record.fd, path.constData(), FolderEvents | IN_DONT_FOLLOW);
    if (watch < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            qCWarning(watchLog, "%s: not watched: %s", path.constData(), std::strerror(errno));
        return;
    }
    const QByteArray prefix = below + '/';
    record.dirs[watch] = prefix;
    walk(record, prefix, take, since);
}

// The folder below the watched one at `prefix` ("" or "a/b/"): its
// subfolders are watched (when the watch takes the subtree), and the files
// it takes are awaited like files created later, in case their writer is
// still busy.
void WatchWorker::walk(WatchRecord &record, const QByteArray &prefix, Take take, timespec since)
{
    DIR *dir = ::opendir(record.full(prefix).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info;
        if (::fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QByteArray below = prefix + name;
        if (S_ISDIR(info.st_mode)) {
            if (record.subtree)
                addTree(record, below, take, since);
            continue;
        }
        if (take == Take::None || record.created.count(below))
            continue;
        if (take == Take::ChangedSince) {
            if (!S_ISREG(info.st_mode) || info.st_ctim.tv_sec < since.tv_sec ||
                (info.st_ctim.tv_sec == since.tv_sec && info.st_ctim.tv_nsec < since.tv_nsec))
                continue;
        } else if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
            added(record, below); // a link: nobody writes it
            continue;
        }
        record.created[below] = {true, info.st_size, info.st_mtim, Clock::now() + SettleInterval};
    }
    ::closedir(dir);
}

// After changes were dropped: folders made meanwhile are watched, and the
// files changed since the system's queue was last empty are awaited. A
// page that was read already is known by its content and not read again.
void WatchWorker::rescan(WatchRecord &record)
{
    timespec since = record.drainedAt;
    since.tv_sec -= LostChangesSlack;
    walk(record, QByteArray(), Take::ChangedSince, since);
}

// A folder moved out of the tree: its watches go, its files are forgotten.
void WatchWorker::dropTree(WatchRecord &record, const QByteArray &below)
{
    const QByteArray prefix = below + '/';
    for (auto it = record.dirs.begin(); it != record.dirs.end();) {
        if (it->second.startsWith(prefix)) {
            inotify_rm_watch(record.fd, it->first);
            it = record.dirs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = record.created.lower_bound(prefix); it != record.created.end() && it->first.startsWith(prefix);)
        it = record.created.erase(it);
}

void WatchWorker::renameTree(WatchRecord &record, const QByteArray &from, const QByteArray &to)
{
    const QByteArray oldPrefix = from + '/';
    const QByteArray newPrefix = to + '/';
    for (auto &[watch, path] : record.dirs)
        if (path.startsWith(oldPrefix))
            path = newPrefix + path.mid(oldPrefix.size());
    std::vector<std::pair<QByteArray, WatchRecord::Created>> moved;
    for (auto it = record.created.lower_bound(oldPrefix);
         it != record.created.end() && it->first.startsWith(oldPrefix);) {
        moved.emplace_back(newPrefix + it->first.mid(oldPrefix.size()), it->second);
        it = record.created.erase(it);
    }
    record.created.insert(moved.begin(), moved.end());
    record.handler->onFolderRenamed(record.full(from), record.full(to));
}

// Renames whose second record did not come, and files found in new folders
// that have settled.
void WatchWorker::expire(WatchRecord &record, Clock::time_point now, bool held)
{
    if (held) {
        // A rename's second record may be the next the system keeps: its
        // grace runs from when the changes are read again.
        for (WatchRecord::MoveOut &move : record.movedOut)
            move.deadline = std::max(move.deadline, now + MoveOutGrace);
        return; // the settled files wait for room among the pages
    }
    while (!record.movedOut.empty() && record.movedOut.front().deadline <= now) {
        const WatchRecord::MoveOut move = record.movedOut.front();
        record.movedOut.erase(record.movedOut.begin());
        if (move.folder) {
            dropTree(record, move.path);
        } else {
            record.created.erase(move.path);
            removed(record, move.path);
        }
    }
    for (auto it = record.created.begin(); it != record.created.end();) {
        WatchRecord::Created &file = it->second;
        if (!file.settle || file.check > now) {
            ++it;
            continue;
        }
        struct stat info;
        if (::lstat(record.full(it->first).constData(), &info) != 0) {
            it = record.created.erase(it); // its removal is reported by itself
            continue;
        }
        if (info.st_size == file.size && info.st_mtim.tv_sec == file.time.tv_sec &&
            info.st_mtim.tv_nsec == file.time.tv_nsec) {
            const QByteArray below = it->first;
            it = record.created.erase(it);
            added(record, below);
            continue;
        }
        file.size = info.st_size;
        file.time = info.st_mtim;
        file.check = now + SettleInterval;
        ++it;
    }
}

// Pages the reader found gone and set aside: their renames, if any, came
// before they were set aside, so they are among the changes the system
// held then. Once those are read, what no rename brought back is gone.
void WatchWorker::settleGone()
{
    ImageArrivals &arrivals = *owner.arrivals_;
    for (;;) {
        for (const auto &[record, mark] : goneMarks)
            if (record->fd >= 0 && record->bytesRead < mark)
                return;
        goneMarks.clear();
        arrivals.settleGone(goneUpTo); // nothing when they were settled already
        const uint64_t soFar = arrivals.goneSoFar();
        if (soFar == goneUpTo)
            return;
        goneUpTo = soFar;
        for (const auto &record : active) {
            int held = 0;
            if (::ioctl(record->fd, FIONREAD, &held) == 0 && held > 0)
                goneMarks.emplace_back(record, record->bytesRead + uint64_t(held));
        }
    }
}

// Milliseconds until the next deadline of any folder, -1 for none. A
// worker held back looks again for room among the pages now and then.
int WatchWorker::timeout(Clock::time_point now, bool held) const
{
    Clock::time_point next = held ? now + HoldCheck : Clock::time_point::max();
    for (const auto &record : active) {
        for (const auto &move : record->movedOut)
            next = std::min(next, move.deadline);
        if (held)
            continue;
        for (const auto &[path, file] : record->created)
            if (file.settle)
                next = std::min(next, file.check);
    }
    if (next == Clock::time_point::max())
        return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return int(std::clamp<long long>(wait, 0, 60000));
}

// ----------------------------------------------------------------- watcher

DirectoryChangeWatcher::DirectoryChangeWatcher(uint32_t filterFlags)
    : filterFlags_(filterFlags ? filterFlags : 8), arrivals_(std::make_shared<ImageArrivals>(arrivalCapacity))
{
}

DirectoryChangeWatcher::~DirectoryChangeWatcher()
{
    unwatchAllDirectories();
    arrivals_->stop();
    DelayedWnd::deliverPending();
}

void DirectoryChangeWatcher::setChangeBufferSize(size_t bytes)
{
    bufferSize = bytes;
}

void DirectoryChangeWatcher::setArrivalCapacity(size_t pages)
{
    arrivalCapacity = pages;
}

namespace {

// The path itself when it cannot be resolved (it will not be watched).
QByteArray canonicalOf(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    QByteArray canonical(resolved);
    std::free(resolved);
    return canonical;
}

} // namespace

// A folder that no longer resolves is found by the path it was given.
std::shared_ptr<WatchRecord> DirectoryChangeWatcher::takeRecord(const QByteArray &path)
{
    const QByteArray canonical = canonicalOf(path);
    std::lock_guard hold(lock_);
    const auto at = std::find_if(records_.begin(), records_.end(), [&](const auto &record) {
        return record->canonical == canonical || record->folder == path;
    });
    if (at == records_.end())
        return nullptr;
    std::shared_ptr<WatchRecord> record = *at;
    records_.erase(at);
    return record;
}

bool DirectoryChangeWatcher::stopRecord(const std::shared_ptr<WatchRecord> &record)
{
    if (!record || !worker_)
        return false;
    worker_->ask(WatchWorker::Ask::Stop, record);
    return true;
}

void DirectoryChangeWatcher::forget(const WatchRecord *record)
{
    std::lock_guard hold(lock_);
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [&](const auto &entry) { return entry.get() == record; }),
                   records_.end());
}

uint32_t DirectoryChangeWatcher::startWorker()
{
    if (worker_)
        return 0;
    auto worker = std::make_unique<WatchWorker>(*this);
    worker->wake = ::eventfd(0, EFD_CLOEXEC);
    if (worker->wake < 0)
        return watchErrorFromErrno(errno);
    try {
        worker->thread = std::thread([w = worker.get()] { w->run(); });
    } catch (const std::system_error &) {
        return WatchError::NoMoreThreads;
    }
    worker_ = std::move(worker);
    return 0;
}

uint32_t DirectoryChangeWatcher::watchDirectory(const QString &folder, uint32_t notifyFilter,
                                                std::shared_ptr<DirectoryChangeHandler> handler, bool watchSubtree,
                                                const QString &include, const QString &exclude)
{
    if (notifyFilter == 0 || !handler)
        return WatchError::InvalidParameter;
    if (const uint32_t error = checkDirectory(folder))
        return error;
    const QByteArray path = QFile::encodeName(folder);
    stopRecord(takeRecord(path));

    auto record = std::make_shared<WatchRecord>();
    record->folder = path;
    record->canonical = canonicalOf(path);
    record->notifyFilter = notifyFilter;
    record->subtree = watchSubtree;
    record->fd = watchSystem().inotifyInit(IN_NONBLOCK | IN_CLOEXEC);
    if (record->fd < 0)
        return watchErrorFromErrno(errno);
    record->rootWatch = watchSystem().addWatch(record->fd, path.constData(), FolderEvents);
    if (record->rootWatch < 0)
        return watchErrorFromErrno(errno);
    record->handler = std::make_shared<DelayedDirectoryChangeHandler>(std::move(handler), include, exclude,
                                                                      filterFlags_, arrivals_);
    record->handler->setPartialPathOffset(path);
    if (const uint32_t error = startWorker())
        return error;
    worker_->ask(WatchWorker::Ask::Start, record);
    std::lock_guard hold(lock_);
    records_.push_back(std::move(record));
    return 0;
}

uint32_t DirectoryChangeWatcher::checkDirectory(const QString &folder)
{
    if (folder.isEmpty())
        return WatchError::InvalidParameter;
    const QByteArray path = QFile::encodeName(folder);
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return watchErrorFromErrno(errno);
    if (!S_ISDIR(info.st_mode))
        return WatchError::BadPathname;
    // inotify wants to read the folder.
    if (::access(path.constData(), R_OK) != 0)
        return watchErrorFromErrno(errno);
    return 0;
}

bool DirectoryChangeWatcher::isWatchingDirectory(const QString &folder) const
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray canonical = canonicalOf(path);
    std::lock_guard hold(lock_);
    return std::any_of(records_.begin(), records_.end(), [&](const auto &record) {
        return record->canonical == canonical || record->folder == path;
    });
}

bool DirectoryChangeWatcher::unwatchDirectory(const QString &folder)
{
    if (!worker_)
        return false;
    return stopRecord(takeRecord(QFile::encodeName(folder)));
}

bool DirectoryChangeWatcher::unwatchAllDirectories()
{
    if (!worker_)
        return false;
    {
        std::lock_guard hold(lock_);
        records_.clear();
    }
    worker_->ask(WatchWorker::Ask::Exit);
    worker_->thread.join();
    worker_.reset();
    return true;
}

QStringList DirectoryChangeWatcher::watchedDirectories() const
{
    std::lock_guard hold(lock_);
    QStringList folders;
    for (const auto &record : records_)
        folders.append(QFile::decodeName(record->folder));
    return folders;
}
