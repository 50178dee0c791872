#include "core/imagearrival.h"

#include "core/appevents.h"
#include "core/appsystem.h"
#include "core/imagekit.h"
#include "core/scanner.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(arrivalLog, "vellumo.watch")

QPointer<QObject> arrivalWindow;

const QEvent::Type HandOverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class HandOver : public QEvent
{
public:
    explicit HandOver(QByteArray path) : QEvent(HandOverEvent), path(std::move(path)) {}
    QByteArray path;
};

// The UI thread's end of the hand-over.
class ArrivalReceiver : public QObject
{
public:
    explicit ArrivalReceiver(std::function<void(const QByteArray &)> arrived) : arrived_(std::move(arrived)) {}

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == HandOverEvent)
            arrived_(static_cast<HandOver *>(event)->path);
    }

private:
    std::function<void(const QByteArray &)> arrived_;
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

} // namespace

void setImageArrivalWindow(QObject *window)
{
    arrivalWindow = window;
}

ImageArrivals::ImageArrivals(size_t capacity) : capacity_(capacity)
{
    receiver_ = new ArrivalReceiver([this](const QByteArray &path) { handOver(path); });
    if (QCoreApplication::instance())
        receiver_->moveToThread(QCoreApplication::instance()->thread());
    reader_ = std::thread([this] { run(); });
}

ImageArrivals::~ImageArrivals()
{
    stop();
    delete receiver_;
}

bool ImageArrivals::add(const QByteArray &path)
{
    {
        std::lock_guard hold(lock_);
        if (!stopping_ && files_.size() + (hasCurrent_ ? 1 : 0) < capacity_) {
            files_.push_back(path);
            wake_.notify_all();
            return true;
        }
        if (stopping_)
            return false;
    }
    qCWarning(arrivalLog, "%s is not read: %zu pages are waiting already", path.constData(), capacity_);
    return false;
}

void ImageArrivals::rename(const QByteArray &from, const QByteArray &to)
{
    std::lock_guard hold(lock_);
    for (QByteArray &file : files_)
        if (file == from)
            file = to;
    if (hasCurrent_ && current_ == from)
        current_ = to;
}

size_t ImageArrivals::waiting() const
{
    std::lock_guard hold(lock_);
    return files_.size() + (hasCurrent_ ? 1 : 0);
}

void ImageArrivals::run()
{
    std::unique_lock hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !files_.empty(); });
        if (stopping_)
            break;
        current_ = files_.front();
        files_.pop_front();
        hasCurrent_ = true;
        if (wake_.wait_for(hold, Pause, [this] { return stopping_; }))
            break;
        const QByteArray path = current_;
        hold.unlock();
        sendToUi(receiver_, std::make_unique<HandOver>(path));
        hold.lock();
        hasCurrent_ = false;
    }
    hasCurrent_ = false;
    ended_ = true;
    wake_.notify_all();
}

// On the UI thread, while the reader waits.
void ImageArrivals::handOver(const QByteArray &path)
{
    {
        std::lock_guard hold(lock_);
        if (stopping_)
            return;
    }
    QObject *window = arrivalWindow;
    if (!window)
        return;
    hArrivedImage.reset();
    hArrivedImage = loadArrived(path);
    if (!hArrivedImage) {
        // Shown once the reader has gone on.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] { appSystem().message(QStringLiteral("Vellumo"), QString::fromLatin1(NotAnImageText), MessageIcon::Warning); },
            Qt::QueuedConnection);
        return;
    }
    sendToUi(window, std::make_unique<ImageArrivedEvent>());
}

void ImageArrivals::stop()
{
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
        files_.clear();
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
