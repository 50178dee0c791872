// The document camera.
//   CameraSystem        the devices and sources the camera uses
//   frameFromSource     a source's rows as a padded bottom-up bitmap
//   CameraDS            one opened camera and its frames
//   V4L2                the system-call table, the device list, and the
//                       source: largest size, libv4lconvert, mmap streaming
#include "core/camera.h"

#include "core/imagekit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

// ---------------------------------------------------------- CameraSystem

CameraSystem cameraDefaultSystem()
{
    // The lambdas read cameraSystem() when they are called, so a later change to deviceFolder or
    // listDevices in the live table also changes what openDevice opens.
    CameraSystem system;
    system.deviceFolder = QStringLiteral("/dev");
    system.listDevices = [] { return listV4l2Devices(cameraSystem().deviceFolder); };
    system.openDevice = [](int index, QString *notice, QString *error) -> std::unique_ptr<FrameSource> {
        const QList<CameraDevice> devices = cameraSystem().listDevices();
        // The list is read afresh on each open, so the index refers to the devices present now; an
        // index outside it sets error and gives null.
        if (index < 0 || index >= devices.size()) {
            *error = QStringLiteral("no camera %1").arg(index);
            return nullptr;
        }
        return openV4l2Source(devices[index].path, notice, error);
    };
    return system;
}

CameraSystem &cameraSystem()
{
    static CameraSystem system = cameraDefaultSystem();
    return system;
}

// ------------------------------------------------------------- Frames

bool frameFromSource(const SourceFrame &source, CameraFrame &frame)
{
    // Rejects a null buffer, a width or height of zero or less, more than KitMaxPixels pixels, and
    // rows shorter than three bytes per pixel. The products are taken in 64 bits so large sizes
    // cannot overflow int.
    if (!source.data || source.width <= 0 || source.height <= 0 ||
        int64_t(source.width) * source.height > KitMaxPixels || int64_t(source.bytesPerLine) < 3 * int64_t(source.width))
        return false;
    const size_t row = 3 * size_t(source.width);
    // Rounds the row up to a multiple of 4: width 5 gives row 15 and stride 16, while width 4
    // gives row 12 and stride 12.
    const size_t stride = (row + 3) & ~size_t(3);
    frame.width = source.width;
    frame.height = source.height;
    frame.stride = int(stride);
    // assign fills every byte with zero, so the padding after each row stays zero.
    frame.bits.assign(stride * size_t(source.height), 0);
    // Source row y goes to destination row height-1-y, which gives bottom-up order: with height 3,
    // source row 0 lands in row 2.
    for (int y = 0; y < source.height; ++y)
        std::memcpy(frame.bits.data() + size_t(source.height - 1 - y) * stride,
                    source.data + size_t(y) * size_t(source.bytesPerLine), row);
    return true;
}

std::unique_ptr<KitImage> kitFromCameraFrame(const CameraFrame &frame)
{
    auto image = std::make_unique<KitImage>(frame.width, frame.height, 24);
    // Copies the shorter of the two strides per row, so neither buffer is read or written past its
    // row; rows keep the frame's order.
    const size_t row = std::min<size_t>(size_t(frame.stride), size_t(image->stride()));
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image->bits() + size_t(y) * size_t(image->stride()),
                    frame.bits.data() + size_t(y) * size_t(frame.stride), row);
    return image;
}

// ------------------------------------------------------------- CameraDS

CameraDS::~CameraDS()
{
    CloseCamera();
}

int CameraDS::CameraCount()
{
    return int(cameraSystem().listDevices().size());
}

bool CameraDS::CameraName(int index, QString &name)
{
    const QList<CameraDevice> devices = cameraSystem().listDevices();
    if (index < 0 || index >= devices.size())
        return false;
    name = devices[index].name;
    return true;
}

bool CameraDS::OpenCamera(int index, bool, QString *notice)
{
    // Any camera already open is released first, so its source and frame go before the new device
    // is opened.
    CloseCamera();
    QString shown;
    QString error;
    source_ = cameraSystem().openDevice(index, &shown, &error);
    // The notice is passed on even when opening fails; it is empty when the source said nothing.
    if (notice)
        *notice = shown;
    if (!source_)
        return false;
    width_ = source_->width();
    height_ = source_->height();
    opened_ = true;
    return true;
}

std::shared_ptr<const CameraFrame> CameraDS::QueryFrame(bool *failed)
{
    if (failed)
        *failed = false;
    if (!source_)
        return nullptr;
    SourceFrame source;
    const GrabResult result = source_->grab(cameraSystem().grabTimeoutMs, source);
    // NoFrame returns null with failed left false, and Failed returns null with failed true, so
    // callers can tell a missed frame from a dead device.
    if (result != GrabResult::Frame) {
        if (failed)
            *failed = result == GrabResult::Failed;
        return nullptr;
    }
    // A reader still holds the last frame: this one gets a buffer of its own.
    if (!frame_ || frame_.use_count() > 1)
        frame_ = std::make_shared<CameraFrame>();
    else // the last reader let go on another thread: its reads come first
        std::atomic_thread_fence(std::memory_order_acquire);
    // frameFromSource checks everything before it writes, so a rejected frame leaves frame_
    // unchanged and failed false.
    if (!frameFromSource(source, *frame_))
        return nullptr;
    return frame_;
}

void CameraDS::CloseCamera()
{
    // The source goes first, stopping the device; readers still holding a frame keep it, because
    // only this object's reference is dropped.
    source_.reset();
    frame_.reset();
    opened_ = false;
    width_ = 0;
    height_ = 0;
}

// ------------------------------------------------------------------ V4L2

namespace {

int systemOpen(const char *path, int flags)
{
    // open and ioctl take variable arguments, so these fixed-signature wrappers are what fit the
    // table's function pointer types.
    return ::open(path, flags);
}

int systemIoctl(int fd, unsigned long request, void *arg)
{
    return ::ioctl(fd, request, arg);
}

} // namespace

const V4l2Calls &v4l2DefaultCalls()
{
    static const V4l2Calls calls{systemOpen, ::close, systemIoctl, ::poll, ::mmap, ::munmap};
    return calls;
}

V4l2Calls &v4l2Calls()
{
    // A live copy of the defaults, which tests replace entry by entry to play a device.
    static V4l2Calls calls = v4l2DefaultCalls();
    return calls;
}

namespace {

// An ioctl through the table, tried again when a signal interrupted it.
int xioctl(int fd, unsigned long request, void *arg)
{
    int result;
    do
        result = v4l2Calls().ioctl(fd, request, arg);
    while (result < 0 && errno == EINTR);
    return result;
}

QString systemError(const char *what)
{
    // Reads errno, so it has to be called right after the failing call, before anything else can
    // change errno.
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// What the node can do: its own capabilities where the driver gives them.
uint32_t deviceCaps(const v4l2_capability &caps)
{
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone; otherwise capabilities
    // is all there is.
    return caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities;
}

bool canStreamFrames(const v4l2_capability &caps)
{
    const uint32_t can = deviceCaps(caps);
    // Both bits are needed because the source reads frames by mmap streaming, not by read.
    return (can & V4L2_CAP_VIDEO_CAPTURE) && (can & V4L2_CAP_STREAMING);
}

QString cardName(const v4l2_capability &caps)
{
    // The card field need not end in a NUL, so its length is bounded by the array size.
    const char *card = reinterpret_cast<const char *>(caps.card);
    return QString::fromUtf8(card, int(strnlen(card, sizeof caps.card)));
}

// Frame sizes listed per pixel format and size at most (a driver that
// never ends its list stops here).
constexpr uint32_t MaxListed = 64;

// The largest frame size the device lists in any of its formats (by
// pixels, then width); 0 x 0 when it lists none.
void largestFrameSize(int fd, uint32_t &width, uint32_t &height)
{
    width = height = 0;
    // Formats and sizes are enumerated by index until the driver refuses an index (the end of its
    // list) or MaxListed is reached.
    for (uint32_t f = 0; f < MaxListed; ++f) {
        v4l2_fmtdesc format{};
        format.index = f;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &format) < 0)
            break;
        for (uint32_t s = 0; s < MaxListed; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = format.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            uint32_t w = 0, h = 0;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                w = size.discrete.width;
                h = size.discrete.height;
            } else {
                // A stepwise or continuous range counts as its largest size.
                w = size.stepwise.max_width;
                h = size.stepwise.max_height;
            }
            // Example: 1920x1080 (2073600 pixels) beats 1280x960 (1228800); between two sizes of
            // equal pixel count, the wider one wins.
            if (uint64_t(w) * h > uint64_t(width) * height || (uint64_t(w) * h == uint64_t(width) * height && w > width)) {
                width = w;
                height = h;
            }
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break; // one range per format
        }
    }
}

int devOpsIoctl(void *, int fd, unsigned long request, void *arg)
{
    // The first argument is the converter's private data, unused here; ioctls go through the
    // table, while read and write below call the system directly.
    return v4l2Calls().ioctl(fd, request, arg);
}

ssize_t devOpsRead(void *, int fd, void *buffer, size_t n)
{
    return ::read(fd, buffer, n);
}

ssize_t devOpsWrite(void *, int fd, const void *buffer, size_t n)
{
    return ::write(fd, buffer, n);
}

// libv4lconvert's device calls go through the table as well.
const libv4l_dev_ops ConvertOps = {nullptr, nullptr, devOpsIoctl, devOpsRead, devOpsWrite, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr};

// The number of buffers requested; the driver may grant another count, and at most this many are
// mapped.
constexpr uint32_t BufferCount = 4;

class V4l2Source : public FrameSource
{
public:
    ~V4l2Source() override
    {
        // Streaming is turned off before the buffers are unmapped; the converter, made on the
        // descriptor, is destroyed before the descriptor is closed.
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        // buffers_ holds only buffers that were mapped, so a start that failed partway unmaps
        // exactly those.
        for (const Mapped &buffer : buffers_)
            v4l2Calls().munmap(buffer.start, buffer.length);
        if (convert_)
            v4lconvert_destroy(convert_);
        if (fd_ >= 0)
            v4l2Calls().close(fd_);
    }

    bool open(const QString &path, QString *notice, QString *error)
    {
        // Non-blocking, so VIDIOC_DQBUF fails with EAGAIN instead of waiting when no buffer is
        // ready; grab waits in poll instead.
        fd_ = v4l2Calls().open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return failWith(error, systemError("cannot open the camera"));
        v4l2_capability caps{};
        if (xioctl(fd_, VIDIOC_QUERYCAP, &caps) < 0 || !canStreamFrames(caps))
            return failWith(error, QStringLiteral("not a camera that streams frames"));
        // Built with ConvertOps, so the converter's own ioctls go through the replaceable table
        // too.
        convert_ = v4lconvert_create_with_dev_ops(fd_, nullptr, &ConvertOps);
        if (!convert_)
            return failWith(error, QStringLiteral("the frame converter cannot start"));

        // Focus by itself where the camera can; most cannot, and that is fine.
        v4l2_control focus{V4L2_CID_FOCUS_AUTO, 1};
        // The result is ignored: a camera without automatic focus still opens.
        xioctl(fd_, VIDIOC_S_CTRL, &focus);

        uint32_t width = 0, height = 0;
        largestFrameSize(fd_, width, height);
        // A device that lists no sizes keeps the size of its current format.
        if (width == 0 || height == 0) {
            v4l2_format current{};
            current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(fd_, VIDIOC_G_FMT, &current) < 0)
                return failWith(error, systemError("cannot read the camera's format"));
            width = current.fmt.pix.width;
            height = current.fmt.pix.height;
        }
        // The format comes before startStreaming because the buffers requested there are sized for
        // the format that is set.
        if (!setFormat(width, height, notice, error))
            return false;
        return startStreaming(error);
    }

    // Taken from dst_, the size the device actually accepted, not the size that was asked for.
    int width() const override { return int(dst_.fmt.pix.width); }
    int height() const override { return int(dst_.fmt.pix.height); }

    GrabResult grab(int timeoutMs, SourceFrame &frame) override
    {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = v4l2Calls().poll(&ready, 1, timeoutMs);
        // A time-out or an interrupting signal counts as no frame, so the caller simply tries
        // again.
        if (polled == 0 || (polled < 0 && errno == EINTR))
            return GrabResult::NoFrame;
        if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return GrabResult::Failed;
        v4l2_buffer buffer{};
        if (!dequeue(buffer))
            return errno == EAGAIN ? GrabResult::NoFrame : GrabResult::Failed;
        // Frames that queued up while none was asked for are old: the
        // newest is the one-shot grab's frame.
        v4l2_buffer newer{};
        // Each older buffer is queued back so the device keeps all of its buffers. With frames A,
        // B and C waiting, A and B go back, and C is converted.
        while (dequeue(newer)) {
            xioctl(fd_, VIDIOC_QBUF, &buffer);
            buffer = newer;
        }
        int converted = -1;
        // A buffer flagged as an error or with an index outside the mapped ones is not converted,
        // so converted stays -1.
        if (!(buffer.flags & V4L2_BUF_FLAG_ERROR) && buffer.index < buffers_.size()) {
            const Mapped &mapped = buffers_[buffer.index];
            // A bytesused of 0 means the whole mapping; otherwise the count is clamped to the
            // mapping's length.
            const size_t used = buffer.bytesused ? std::min<size_t>(buffer.bytesused, mapped.length) : mapped.length;
            converted = v4lconvert_convert(convert_, &src_, &dst_, static_cast<unsigned char *>(mapped.start),
                                           int(used), converted_.data(), int(converted_.size()));
        }
        // The buffer goes back to the device whatever the conversion gave; if it cannot be queued
        // again, the device is treated as failed.
        if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
            return GrabResult::Failed;
        // Anything short of a whole image, -1 included, counts as no frame.
        if (converted < int(dst_.fmt.pix.sizeimage))
            return GrabResult::NoFrame; // a damaged or partial frame
        // The frame points into converted_, which the next grab overwrites.
        frame.data = converted_.data();
        frame.width = int(dst_.fmt.pix.width);
        frame.height = int(dst_.fmt.pix.height);
        frame.bytesPerLine = int(dst_.fmt.pix.bytesperline);
        return GrabResult::Frame;
    }

private:
    struct Mapped
    {
        void *start;
        size_t length;
    };

    static bool failWith(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }

    // The device's own format for blue-green-red frames of the size (the
    // converter picks it); the size the device takes instead, when it
    // takes another, is said in `notice`.
    bool setFormat(uint32_t width, uint32_t height, QString *notice, QString *error)
    {
        v4l2_format wanted{};
        wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        wanted.fmt.pix.width = width;
        wanted.fmt.pix.height = height;
        wanted.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        wanted.fmt.pix.field = V4L2_FIELD_ANY;
        v4l2_format source{};
        // The converter fills source with a format the device offers and that it can turn into
        // BGR24 at about this size.
        if (v4lconvert_try_format(convert_, &wanted, &source) < 0)
            return failWith(error, QStringLiteral("no frame format that can be read: %1")
                                       .arg(QString::fromLocal8Bit(v4lconvert_get_error_message(convert_))));
        // The driver may change the size and writes back the one it took, which the check below
        // compares with the size asked for.
        if (xioctl(fd_, VIDIOC_S_FMT, &source) < 0)
            return failWith(error, systemError("the camera refuses its format"));
        // Example: asking for 3264x2448 and getting 1920x1080 gives a notice that names 3264x2448.
        if ((source.fmt.pix.width != width || source.fmt.pix.height != height) && notice)
            *notice = QString::fromLatin1(SizeRefusedText).arg(width).arg(height);
        src_ = source;
        dst_ = source;
        // dst_ is the device's format with tightly packed BGR24 rows: 640x480 gives 1920 bytes per
        // line and an image size of 921600.
        dst_.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        dst_.fmt.pix.bytesperline = 3 * source.fmt.pix.width;
        dst_.fmt.pix.sizeimage = dst_.fmt.pix.bytesperline * source.fmt.pix.height;
        // A zero or oversized frame is rejected before converted_ is sized for it.
        if (dst_.fmt.pix.width == 0 || dst_.fmt.pix.height == 0 ||
            int64_t(dst_.fmt.pix.width) * dst_.fmt.pix.height > KitMaxPixels)
            return failWith(error, QStringLiteral("the camera's frame size cannot be read"));
        // Holds one whole converted image; grab converts into it every time.
        converted_.resize(dst_.fmt.pix.sizeimage);
        return true;
    }

    bool startStreaming(QString *error)
    {
        v4l2_requestbuffers request{};
        request.count = BufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // A count of 0 means the driver granted no buffers even though the call succeeded.
        if (xioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
            return failWith(error, systemError("the camera gives no frame buffers"));
        for (uint32_t i = 0; i < std::min(request.count, BufferCount); ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0)
                return failWith(error, systemError("the camera's frame buffers cannot be read"));
            void *start = v4l2Calls().mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                           off_t(buffer.m.offset));
            if (start == MAP_FAILED)
                return failWith(error, systemError("the camera's frame buffers cannot be mapped"));
            buffers_.push_back({start, buffer.length});
            // Each buffer is queued as soon as it is mapped, so the device can fill it once
            // streaming starts.
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
                return failWith(error, systemError("the camera takes no frame buffer"));
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0)
            return failWith(error, systemError("the camera does not start"));
        // Set only after STREAMON succeeds, so the destructor turns streaming off only when it was
        // turned on.
        streaming_ = true;
        return true;
    }

    bool dequeue(v4l2_buffer &buffer)
    {
        buffer = {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        // False, with errno EAGAIN, when no filled buffer is waiting, because the descriptor is
        // non-blocking.
        return xioctl(fd_, VIDIOC_DQBUF, &buffer) == 0;
    }

    int fd_ = -1;
    v4lconvert_data *convert_ = nullptr;
    // src_ is the device's format as set; dst_ is the BGR24 format the converter produces.
    v4l2_format src_{};
    v4l2_format dst_{};
    std::vector<Mapped> buffers_;
    std::vector<uint8_t> converted_;
    bool streaming_ = false;
};

} // namespace

QList<CameraDevice> listV4l2Devices(const QString &folder)
{
    // Matches names such as video0 or video12; the captured number sets the order.
    static const QRegularExpression node(QStringLiteral("^video(\\d+)$"));
    QList<std::pair<int, QString>> nodes;
    for (const QString &name : QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = node.match(name);
        if (match.hasMatch())
            nodes.append({match.captured(1).toInt(), QDir(folder).filePath(name)});
    }
    // Pairs sort by number first, so video2 comes before video10, which a plain name sort would
    // put after it.
    std::sort(nodes.begin(), nodes.end());
    QList<CameraDevice> devices;
    for (const auto &[number, path] : nodes) {
        // Each node is opened only to query it and then closed. Nodes that cannot be opened or
        // cannot stream are left out, so list indices can differ from node numbers: with video1
        // left out, video2 is index 1.
        const int fd = v4l2Calls().open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability caps{};
        if (xioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && canStreamFrames(caps))
            devices.append({path, cardName(caps)});
        v4l2Calls().close(fd);
    }
    return devices;
}

std::unique_ptr<FrameSource> openV4l2Source(const QString &path, QString *notice, QString *error)
{
    auto source = std::make_unique<V4l2Source>();
    // On failure the source is destroyed, and its destructor releases whatever open had already
    // set up.
    if (!source->open(path, notice, error))
        return nullptr;
    return source;
}
