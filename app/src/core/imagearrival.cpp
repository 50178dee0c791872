#include "core/imagearrival.h"

#include "core/appevents.h"
#include "core/appsystem.h"
#include "core/delayednotify.h"
#include "core/imagekit.h"
#include "core/scanner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QPointer<QObject> arrivalWindow;

std::atomic<long long> pauseMilliseconds = 500;

// A file gone at its turn may be in the middle of a rename whose report
// is on its way (a rename's second record comes within MoveOutGrace of the
// watcher): its new name is awaited this long. By then the system holds
// the rename's records, if it was one, and the file is set aside until
// the watcher has read them.
constexpr auto GoneGrace = std::chrono::milliseconds(300);

const QEvent::Type HandOverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class HandOver : public QEvent
{
public:
    HandOver(QByteArray path, bool *tried) : QEvent(HandOverEvent), path(std::move(path)), tried(tried) {}
    QByteArray path;
    bool *tried; // set by the UI thread while the reader waits
};

// The UI thread's end of the hand-over.
class ArrivalReceiver : public QObject
{
public:
    explicit ArrivalReceiver(std::function<bool(const QByteArray &)> arrived) : arrived_(std::move(arrived)) {}

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != HandOverEvent)
            return;
        auto *handOver = static_cast<HandOver *>(event);
        *handOver->tried = arrived_(handOver->path);
    }

private:
    std::function<bool(const QByteArray &)> arrived_;
};

// A name that is not text in the locale's encoding is opened by its bytes
// and read through the open file.
std::unique_ptr<KitImage> loadArrived(const QByteArray &path)
{
    const QString name = QFile::decodeName(path);
    if (QFile::encodeName(name) == path)
        return kitOpen(name);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<KitImage> image = kitOpen(QStringLiteral("/proc/self/fd/%1").arg(fd));
    ::close(fd);
    return image;
}

// Shown once the reader has gone on, with the file's name on a line of
// its own below the message.
void sayNotAnImage(const QByteArray &path)
{
    const QString text = QString::fromLatin1(NotAnImageText) + u'\n' + QFile::decodeName(path);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text] { appSystem().message(QStringLiteral("Vellumo"), text, MessageIcon::Warning); }, Qt::QueuedConnection);
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFile(const ImageArrivals::Content &a, const ImageArrivals::Content &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && sameTime(a.modified, b.modified) &&
           sameTime(a.changed, b.changed);
}

// The digest of the file's bytes; empty with errno set when it cannot be
// read, or when `stopping` is set on the way.
QByteArray digestOf(const QByteArray &path, const std::atomic<bool> &stopping)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(65536);
    ssize_t length = 0;
    do {
        length = ::read(fd, buffer.data(), buffer.size());
        if (length > 0)
            hash.addData(QByteArrayView(buffer.data(), length));
    } while (!stopping && (length > 0 || (length < 0 && errno == EINTR)));
    const int error = errno;
    ::close(fd);
    if (stopping || length < 0) {
        errno = stopping ? EINTR : error;
        return QByteArray();
    }
    return hash.result();
}

} // namespace

void setImageArrivalWindow(QObject *window)
{
    arrivalWindow = window;
}

void ImageArrivals::setPause(std::chrono::milliseconds pause)
{
    pauseMilliseconds = pause.count();
}

ImageArrivals::ImageArrivals(size_t capacity) : capacity_(capacity)
{
    goneReady_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    receiver_ = new ArrivalReceiver([this](const QByteArray &path) { return handOver(path); });
    if (QCoreApplication::instance())
        receiver_->moveToThread(QCoreApplication::instance()->thread());
    reader_ = std::thread([this] { run(); });
}

ImageArrivals::~ImageArrivals()
{
    stop();
    delete receiver_;
    if (goneReady_ >= 0)
        ::close(goneReady_);
}

bool ImageArrivals::add(const QByteArray &path, std::weak_ptr<DelayedDirectoryChangeHandler> from)
{
    struct stat info;
    const off_t size = ::stat(path.constData(), &info) == 0 ? info.st_size : -1;
    std::lock_guard hold(lock_);
    if (stopping_)
        return false;
    // Written again before its turn: one turn, for the latest write.
    if (Arrival *waiting = findWaitingLocked(path)) {
        waiting->size = size;
        waiting->rewritten = false;
        return true;
    }
    files_.push_back({path, size, false, std::move(from), ++added_});
    mostWaiting_ = std::max(mostWaiting_, waitingLocked());
    wake_.notify_all();
    return true;
}

void ImageArrivals::rename(const QByteArray &from, const QByteArray &to)
{
    renamePaths(from, [&](QByteArray &path) {
        if (path != from)
            return false;
        path = to;
        return true;
    });
}

void ImageArrivals::renameFolder(const QByteArray &from, const QByteArray &to)
{
    const QByteArray oldPrefix = from.endsWith('/') ? from : from + '/';
    const QByteArray newPrefix = to.endsWith('/') ? to : to + '/';
    renamePaths(oldPrefix, [&](QByteArray &path) {
        if (!path.startsWith(oldPrefix))
            return false;
        path = newPrefix + path.mid(oldPrefix.size());
        return true;
    });
}

// The paths that `renamed` changes sort together from `first` on, so what
// was read is found in one range.
void ImageArrivals::renamePaths(const QByteArray &first, const std::function<bool(QByteArray &)> &renamed)
{
    std::lock_guard hold(lock_);
    for (Arrival &file : files_)
        renamed(file.path);
    if (hasCurrent_)
        renamed(current_.path);
    for (auto it = gone_.begin(); it != gone_.end();) {
        if (!renamed(it->arrival.path)) {
            ++it;
            continue;
        }
        Arrival back = std::move(it->arrival);
        it = gone_.erase(it);
        comeBackLocked(std::move(back));
    }
    std::map<QByteArray, Content> known;
    for (auto it = read_.lower_bound(first); it != read_.end();) {
        QByteArray path = it->first;
        if (!renamed(path))
            break;
        known.emplace(std::move(path), it->second);
        it = read_.erase(it);
    }
    for (auto &[path, content] : known)
        read_[path] = content;
    wake_.notify_all();
}

// The file of the path still before its turn (in its pause or waiting),
// if any.
ImageArrivals::Arrival *ImageArrivals::findWaitingLocked(const QByteArray &path)
{
    if (hasCurrent_ && pausing_ && current_.path == path)
        return &current_;
    const auto at = std::find_if(files_.begin(), files_.end(), [&](const Arrival &file) { return file.path == path; });
    return at != files_.end() ? &*at : nullptr;
}

// A file set aside, renamed: it waits again in its old place, unless a
// file of its new name waits already.
void ImageArrivals::comeBackLocked(Arrival arrival)
{
    if (findWaitingLocked(arrival.path))
        return;
    const auto place = std::find_if(files_.begin(), files_.end(),
                                    [&](const Arrival &file) { return file.order > arrival.order; });
    files_.insert(place, std::move(arrival));
    mostWaiting_ = std::max(mostWaiting_, waitingLocked());
}

void ImageArrivals::writing(const QByteArray &path)
{
    std::lock_guard hold(lock_);
    for (Arrival &file : files_)
        if (file.path == path)
            file.rewritten = true;
    if (hasCurrent_ && current_.path == path)
        current_.rewritten = true;
}

void ImageArrivals::forget(const QByteArray &path)
{
    std::lock_guard hold(lock_);
    read_.erase(path);
}

size_t ImageArrivals::waiting() const
{
    std::lock_guard hold(lock_);
    return waitingLocked();
}

bool ImageArrivals::full() const
{
    std::lock_guard hold(lock_);
    return waitingLocked() >= capacity_;
}

uint64_t ImageArrivals::goneSoFar() const
{
    std::lock_guard hold(lock_);
    return goneSoFar_;
}

void ImageArrivals::settleGone(uint64_t upTo)
{
    std::vector<Arrival> settled;
    {
        std::lock_guard hold(lock_);
        for (auto it = gone_.begin(); it != gone_.end();) {
            if (it->count > upTo) {
                ++it;
                continue;
            }
            settled.push_back(std::move(it->arrival));
            it = gone_.erase(it);
        }
    }
    for (const Arrival &file : settled)
        if (const auto from = file.from.lock())
            from->onFileGone(file.path);
}

size_t ImageArrivals::mostWaiting() const
{
    std::lock_guard hold(lock_);
    return mostWaiting_;
}

// On the reader, after the file's pause; the lock is not held.
ImageArrivals::Verdict ImageArrivals::examine(const Arrival &arrival, Content &content)
{
    const QByteArray &path = arrival.path;
    if (arrival.rewritten)
        return Verdict::Leave;
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Verdict::Gone : Verdict::NotAnImage;
    if (!S_ISREG(info.st_mode))
        return Verdict::NotAnImage; // a pipe or a device: no page, however empty
    if (info.st_size == 0)
        return Verdict::Leave; // made, not yet written
    if (arrival.size >= 0 && info.st_size != arrival.size)
        return Verdict::Leave; // written again since: that write's close brings it back
    content = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, QByteArray()};
    Content known;
    {
        std::lock_guard hold(lock_);
        const auto at = read_.find(path);
        if (at != read_.end()) {
            if (sameFile(at->second, content))
                return Verdict::Leave;
            known = at->second;
        }
    }
    content.digest = digestOf(path, stopping_);
    if (content.digest.isEmpty()) {
        if (stopping_)
            return Verdict::Leave;
        return errno == ENOENT ? Verdict::Gone : Verdict::NotAnImage;
    }
    if (known.size == content.size && known.digest == content.digest) {
        std::lock_guard hold(lock_);
        read_[path] = content; // the same bytes: known by their new times from now on
        return Verdict::Leave;
    }
    return Verdict::Read;
}

void ImageArrivals::run()
{
    std::unique_lock hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !files_.empty(); });
        if (stopping_)
            break;
        current_ = std::move(files_.front());
        files_.pop_front();
        hasCurrent_ = true;
        pausing_ = true;
        const std::chrono::milliseconds pause(pauseMilliseconds.load());
        if (wake_.wait_for(hold, pause, [this] { return bool(stopping_); }))
            break;
        pausing_ = false;
        for (;;) {
            const Arrival arrival = current_;
            hold.unlock();
            Content content;
            Verdict verdict = examine(arrival, content);
            hold.lock();
            if (stopping_)
                break;
            if (current_.path != arrival.path)
                continue; // renamed meanwhile: looked at by its new name
            if (current_.rewritten)
                verdict = Verdict::Leave;
            if (verdict == Verdict::Gone) {
                if (wake_.wait_for(hold, GoneGrace, [&] { return stopping_ || current_.path != arrival.path; }))
                    continue;
                // Its rename may be among the changes the watcher holds back.
                gone_.push_back({std::move(current_), ++goneSoFar_});
                const uint64_t one = 1;
                while (::write(goneReady_, &one, sizeof one) < 0 && errno == EINTR) {
                }
                break;
            }
            hold.unlock();
            switch (verdict) {
            case Verdict::Read: {
                bool tried = false;
                sendToUi(receiver_, std::make_unique<HandOver>(arrival.path, &tried));
                if (tried) {
                    std::lock_guard again(lock_);
                    read_[arrival.path] = content;
                }
                break;
            }
            case Verdict::Leave:
            case Verdict::Gone: break;
            case Verdict::NotAnImage: sayNotAnImage(arrival.path); break;
            }
            hold.lock();
            break;
        }
        if (stopping_)
            break;
        hasCurrent_ = false;
    }
    hasCurrent_ = false;
    ended_ = true;
    wake_.notify_all();
}

// On the UI thread, while the reader waits. Whether the file was tried.
bool ImageArrivals::handOver(const QByteArray &path)
{
    if (stopping_)
        return false;
    QObject *window = arrivalWindow;
    if (!window)
        return false;
    hArrivedImage.reset();
    hArrivedImage = loadArrived(path);
    if (!hArrivedImage) {
        sayNotAnImage(path);
        return true;
    }
    sendToUi(window, std::make_unique<ImageArrivedEvent>());
    return true;
}

void ImageArrivals::stop()
{
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
        files_.clear();
        gone_.clear();
    }
    wake_.notify_all();
    if (!reader_.joinable())
        return;
    // A hand-over already posted is let through (it reads nothing now), so
    // that the reader can end.
    std::unique_lock hold(lock_);
    while (!ended_) {
        hold.unlock();
        QCoreApplication::sendPostedEvents(receiver_, QEvent::MetaCall);
        hold.lock();
        wake_.wait_for(hold, std::chrono::milliseconds(5), [this] { return ended_; });
    }
    hold.unlock();
    reader_.join();
}
