/*
 * Carries the folder watcher's reports from its worker thread to the UI thread and filters them
 * there. Each report becomes a DirChangeNotification inside a NotificationEvent, which DelayedWnd
 * receives in customEvent and hands back to the handler that posted it. That handler then applies
 * its patterns and flags and calls the wrapped handler. The single DelayedWnd is shared by every
 * handler through a pointer guarded by a mutex; the pointer is cleared when the object is
 * destroyed. Each notification holds a shared_ptr to its handler, so the handler outlives every
 * report still queued.
 */
#include "core/delayednotify.h"

#include "core/appevents.h"
#include "core/appsystem.h"
#include "core/imagearrival.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

// ---------------------------------------------------------------- patterns

bool WildcardMatch(const QByteArray &text, const QByteArray &pattern)
{
    // Greedy matching that backtracks only to the last "*". Example: text "ab.png" and pattern
    // "*.png". The "*" is recorded at p=0, then "." fails against "a" and "b", so the star's run
    // grows to t=1 and then t=2. From there ".png" matches to the end.
    qsizetype t = 0, p = 0;
    qsizetype starAt = -1, resumeAt = 0; // the last "*" and where its run ends now
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (starAt >= 0) {
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty rest, so "ab" matches "ab*". Any other unmatched
    // pattern byte fails the match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

// Empty pieces are dropped, so "*.png;;*.jpg" gives two patterns. A text of separators only gives
// an empty list, which lets every path pass as an include filter.
QByteArrayList splitPatterns(const QString &text)
{
    QByteArrayList patterns;
    for (const QByteArray &piece : text.toLocal8Bit().split(';'))
        if (!piece.isEmpty())
            patterns.append(piece);
    return patterns;
}

bool matchesAny(const QByteArray &path, const QByteArrayList &patterns)
{
    for (const QByteArray &pattern : patterns)
        if (WildcardMatch(path, pattern))
            return true;
    return false;
}

qsizetype fileNameOffset(const QByteArray &path)
{
    // lastIndexOf gives -1 when the path has no "/", so the offset is 0 and the whole path is
    // taken as the name.
    return path.lastIndexOf('/') + 1;
}

// Owns the notification until customEvent moves it out. An event dropped undelivered frees the
// notification with itself.
class NotificationEvent : public QEvent
{
public:
    explicit NotificationEvent(std::unique_ptr<DirChangeNotification> notification)
        : QEvent(DelayedWnd::NotifyEvent), notification(std::move(notification))
    {
    }
    std::unique_ptr<DirChangeNotification> notification;
};

// Guards `window`, which the worker threads read through instance() and the UI thread clears on
// destruction.
std::mutex windowLock;
DelayedWnd *window = nullptr;

} // namespace

// ---------------------------------------------------------------- handler

DelayedDirectoryChangeHandler::DelayedDirectoryChangeHandler(std::shared_ptr<DirectoryChangeHandler> wrapped,
                                                             const QString &include, const QString &exclude,
                                                             uint32_t filterFlags,
                                                             std::shared_ptr<ImageArrivals> arrivals)
    : notifier_(DelayedWnd::instance()), wrapped_(std::move(wrapped)), arrivals_(std::move(arrivals)),
      filterFlags_(filterFlags)
{
    // With neither text given, both lists stay empty, so every path passes the patterns.
    if (!include.isEmpty() || !exclude.isEmpty())
        setFilters(include, exclude);
}

DelayedDirectoryChangeHandler::~DelayedDirectoryChangeHandler() = default;

// A text of one pattern with a stray ";" is that one pattern.
void DelayedDirectoryChangeHandler::setFilters(const QString &include, const QString &exclude)
{
    include_ = splitPatterns(include);
    exclude_ = splitPatterns(exclude);
}

void DelayedDirectoryChangeHandler::setPartialPathOffset(const QByteArray &folder)
{
    // Example: folder "/data/in" has 8 bytes, which gives offset 9. A path "/data/in/a/b.png" is
    // then matched as "a/b.png". "/data/in/" gives 9 as well, because no separator is added.
    partialPathOffset_ = 0;
    if (filterFlags_ & DirFilter::PartialPath)
        partialPathOffset_ = int(folder.size()) + (folder.endsWith('/') ? 0 : 1);
}

void DelayedDirectoryChangeHandler::post(int kind, const QByteArray &path, const QByteArray &newPath, uint32_t value)
{
    auto notification = std::make_unique<DirChangeNotification>();
    // shared_from_this requires this handler to be owned by a std::shared_ptr. The reference keeps
    // the handler alive until delivery, even after its watch has ended.
    notification->owner = shared_from_this();
    notification->kind = kind;
    notification->path = path;
    notification->newPath = newPath;
    notification->value = value;
    notification->partialPathOffset = partialPathOffset_;
    // A null notifier_ means no application object existed when the handler was made, and then the
    // report is dropped.
    if (notifier_)
        notifier_->postNotification(std::move(notification));
}

void DelayedDirectoryChangeHandler::onFileAdded(const QByteArray &path)
{
    post(DirChange::FileAdded, path);
    // A new file is both reported and queued as a page. A completed rewrite (onFileWritten) is
    // only queued.
    if (arrivals_)
        arrivals_->add(path, weak_from_this());
}

void DelayedDirectoryChangeHandler::onFileWriting(const QByteArray &path)
{
    if (arrivals_)
        arrivals_->writing(path);
}

void DelayedDirectoryChangeHandler::onFileWritten(const QByteArray &path)
{
    if (arrivals_)
        arrivals_->add(path, weak_from_this());
}

void DelayedDirectoryChangeHandler::onFolderRenamed(const QByteArray &oldPath, const QByteArray &newPath)
{
    if (arrivals_)
        arrivals_->renameFolder(oldPath, newPath);
}

void DelayedDirectoryChangeHandler::onFileRemoved(const QByteArray &path)
{
    post(DirChange::FileRemoved, path);
    // A removed file still waiting as a page is taken out of the queue.
    if (arrivals_)
        arrivals_->forget(path);
}

void DelayedDirectoryChangeHandler::onFileGone(const QByteArray &path)
{
    post(DirChange::FileGone, path);
}

void DelayedDirectoryChangeHandler::onFileNameChanged(const QByteArray &oldPath, const QByteArray &newPath)
{
    post(DirChange::NameChanged, oldPath, newPath);
    if (arrivals_)
        arrivals_->rename(oldPath, newPath); // a page still waiting is read by its new name
}

void DelayedDirectoryChangeHandler::onFileModified(const QByteArray &path)
{
    post(DirChange::FileModified, path);
}

void DelayedDirectoryChangeHandler::onReadDirectoryChangesError(uint32_t error, const QByteArray &folder)
{
    post(DirChange::ReadError, folder, QByteArray(), error);
}

void DelayedDirectoryChangeHandler::onWatchStarted(uint32_t error, const QByteArray &folder)
{
    if (!(filterFlags_ & DirFilter::NoStartedReports))
        post(DirChange::WatchStarted, folder, QByteArray(), error);
}

// Posted without waiting for its delivery: the caller of the stop may be
// the UI thread itself.
void DelayedDirectoryChangeHandler::onWatchStopped(const QByteArray &folder)
{
    if (!(filterFlags_ & DirFilter::NoStoppedReports))
        post(DirChange::WatchStopped, folder);
}

void DelayedDirectoryChangeHandler::dispatchNotification(const DirChangeNotification &n)
{
    // Without a wrapped handler, a report is dropped without being filtered.
    if (!wrapped_ || !passesFilters(n))
        return;
    // Two beeps are the only sign that the wrapped handler threw.
    try {
        switch (n.kind) {
        case DirChange::FileAdded: wrapped_->onFileAdded(n.path); break;
        case DirChange::FileRemoved: wrapped_->onFileRemoved(n.path); break;
        case DirChange::FileModified: wrapped_->onFileModified(n.path); break;
        case DirChange::NameChanged: wrapped_->onFileNameChanged(n.path, n.newPath); break;
        case DirChange::ReadError: wrapped_->onReadDirectoryChangesError(n.value, n.path); break;
        case DirChange::WatchStarted: wrapped_->onWatchStarted(n.value, n.path); break;
        case DirChange::WatchStopped: wrapped_->onWatchStopped(n.path); break;
        case DirChange::FileGone: wrapped_->onFileGone(n.path); break;
        default: break;
        }
    } catch (...) {
        // Nothing may leave an event handler.
        appSystem().beep();
        appSystem().beep();
    }
}

bool DelayedDirectoryChangeHandler::passesFilters(const DirChangeNotification &n) const
{
    // The handler's own filter is asked at most once. It is asked before the patterns with
    // AskFirst, after them when neither AskFirst nor NeverAsk is set, and never with NeverAsk.
    const uint32_t flags = filterFlags_;
    if ((flags & DirFilter::NoPatterns) && (flags & DirFilter::NeverAsk))
        return true;
    // Errors and start/stop reports concern the folder, so patterns and the handler's filter never
    // hold them back.
    if (n.kind == DirChange::ReadError || n.kind == DirChange::WatchStarted || n.kind == DirChange::WatchStopped)
        return true;
    if ((flags & DirFilter::AskFirst) && !(flags & DirFilter::NeverAsk) && wrapped_ &&
        !wrapped_->onFilterNotification(n.kind, n.path, n.newPath))
        return false;
    if (!(flags & DirFilter::NoPatterns)) {
        // Each path is cut by its own file name: a rename may cross folders.
        auto offsetOf = [&](const QByteArray &path) -> qsizetype {
            if (flags & DirFilter::FileNameOnly)
                return fileNameOffset(path);
            if (flags & DirFilter::PartialPath)
                return std::min<qsizetype>(n.partialPathOffset, path.size());
            return 0;
        };
        auto passes = [&](const QByteArray &path) {
            const QByteArray part = path.mid(offsetOf(path));
            return passesIncludeFilter(part) && !hitsExcludeFilter(part);
        };
        // A rename passes when either name passes. Example: "a.tmp" renamed to "a.png" passes an
        // include of "*.png".
        if (!passes(n.path) && !(n.kind == DirChange::NameChanged && passes(n.newPath)))
            return false;
    }
    if (flags & (DirFilter::AskFirst | DirFilter::NeverAsk))
        return true;
    return !wrapped_ || wrapped_->onFilterNotification(n.kind, n.path, n.newPath);
}

bool DelayedDirectoryChangeHandler::passesIncludeFilter(const QByteArray &path) const
{
    // An empty include list lets everything in; an empty exclude list below excludes nothing.
    return include_.isEmpty() || matchesAny(path, include_);
}

bool DelayedDirectoryChangeHandler::hitsExcludeFilter(const QByteArray &path) const
{
    return matchesAny(path, exclude_);
}

// ------------------------------------------------------------------ window

const QEvent::Type DelayedWnd::NotifyEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

DelayedWnd::DelayedWnd(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DelayedWnd"));
}

DelayedWnd *DelayedWnd::instance()
{
    // The lock makes concurrent first calls from several threads create a single object.
    std::lock_guard hold(windowLock);
    QCoreApplication *app = QCoreApplication::instance();
    if (!window && app) {
        // Made on the UI thread by the first watch; from elsewhere it only
        // moves there (and is not freed with the application).
        const bool ui = app->thread() == QThread::currentThread();
        // Only an object made on the UI thread gets the application as parent. One made elsewhere
        // is moved to the UI thread so that its events are handled there.
        window = new DelayedWnd(ui ? app : nullptr);
        if (!ui)
            window->moveToThread(app->thread());
        // The pointer is cleared when the object dies, so later calls to instance() make a new one
        // rather than use a freed one.
        QObject::connect(window, &QObject::destroyed, [] {
            std::lock_guard gone(windowLock);
            window = nullptr;
        });
    }
    return window;
}

void DelayedWnd::deliverPending()
{
    DelayedWnd *target = nullptr;
    {
        std::lock_guard hold(windowLock);
        target = window;
    }
    // sendPostedEvents may only deliver to an object of the calling thread, so from any other
    // thread this does nothing.
    if (target && target->thread() == QThread::currentThread())
        QCoreApplication::sendPostedEvents(target, NotifyEvent);
}

void DelayedWnd::postNotification(std::unique_ptr<DirChangeNotification> notification)
{
    postToUi(this, std::make_unique<NotificationEvent>(std::move(notification)));
}

void DelayedWnd::customEvent(QEvent *event)
{
    if (event->type() != NotifyEvent)
        return QObject::customEvent(event);
    auto *notify = static_cast<NotificationEvent *>(event);
    // Freed here, after delivery: its owner may go with it.
    std::unique_ptr<DirChangeNotification> notification = std::move(notify->notification);
    // The notification is null when an earlier delivery already moved it out of this event.
    if (notification && notification->owner)
        notification->owner->dispatchNotification(*notification);
}
