// The document camera: the V4L2 layer on a camera played through its
// system-call table (devices and names, the largest size, a refused size,
// libv4lconvert's frames, the newest frame, grabs that time out, a device
// that goes away), frames handed on as padded bottom-up rows, the capture
// thread on frames from memory (hanging sources, a thread that outlives
// its dialog), and the Document Camera command end to end. On a machine
// with the kernel's vivid driver loaded, one test reads a real V4L2
// device.
#include "engine_stub.h"
#include "gui_support.h"
#include "imaging_support.h"

#include "core/camera.h"
#include "core/capture.h"
#include "core/commands.h"
#include "gui/cameradlg.h"
#include "gui/pixmiradoc.h"

#include <QComboBox>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <linux/videodev2.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// ------------------------------------------------------ A played camera

struct Size
{
    uint32_t width;
    uint32_t height;
};

// A YUYV camera played through the V4L2 call table. Paths ending in one of
// its node names open it; other paths go to the system.
struct PlayedCamera
{
    std::map<std::string, uint32_t> nodes{{"video0", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING},
                                          {"video1", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING}};
    std::vector<Size> sizes{{640, 480}, {1600, 1200}, {1280, 720}};
    bool refuseLargest = false;
    Size current{640, 480};
    std::atomic<int> queuedFrames{0}; // frames ready for the next grabs
    std::atomic<bool> gone{false};    // the device was unplugged
    int lastPollTimeout = -1;
    std::atomic<int> pollsWithoutFrame{0};
    std::map<int, std::string> open; // fd -> node
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<bool> queued;
    bool streaming = false;
    int frameNumber = 0; // the frame last filled: its top rows' grey
    int focusSet = -1;

    static PlayedCamera *&current_()
    {
        static PlayedCamera *camera = nullptr;
        return camera;
    }

    PlayedCamera() : saved_(v4l2Calls())
    {
        current_() = this;
        v4l2Calls() = {openCall, closeCall, ioctlCall, pollCall, mmapCall, munmapCall};
    }
    ~PlayedCamera()
    {
        v4l2Calls() = saved_;
        current_() = nullptr;
    }
    PlayedCamera(const PlayedCamera &) = delete;
    PlayedCamera &operator=(const PlayedCamera &) = delete;

    static PlayedCamera &self() { return *current_(); }

    static int openCall(const char *path, int flags)
    {
        const std::string p(path);
        for (const auto &[name, caps] : self().nodes)
            if (p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0 &&
                (p.size() == name.size() || p[p.size() - name.size() - 1] == '/')) {
                const int fd = eventfd(0, EFD_CLOEXEC);
                self().open[fd] = name;
                return fd;
            }
        return ::open(path, flags);
    }
    static int closeCall(int fd)
    {
        self().open.erase(fd);
        return ::close(fd);
    }
    static void setPix(v4l2_pix_format &pix, Size size)
    {
        pix.width = size.width;
        pix.height = size.height;
        pix.pixelformat = V4L2_PIX_FMT_YUYV;
        pix.field = V4L2_FIELD_NONE;
        pix.bytesperline = 2 * size.width;
        pix.sizeimage = 2 * size.width * size.height;
        pix.colorspace = V4L2_COLORSPACE_SRGB;
    }
    Size takes(Size asked) const
    {
        for (const Size &s : sizes)
            if (s.width == asked.width && s.height == asked.height)
                return refuseLargest && s.width == 1600 ? sizes[0] : s;
        return sizes[0];
    }
    // Top half of grey `frameNumber`, bottom half black.
    void fill(std::vector<uint8_t> &buffer)
    {
        ++frameNumber;
        const uint8_t top = uint8_t(std::min(235, 16 + 20 * frameNumber));
        for (uint32_t y = 0; y < current.height; ++y)
            for (uint32_t x = 0; x < current.width; x += 2) {
                uint8_t *p = buffer.data() + size_t(y) * 2 * current.width + 2 * x;
                const uint8_t luma = y < current.height / 2 ? top : 16;
                p[0] = luma;
                p[1] = 128;
                p[2] = luma;
                p[3] = 128;
            }
    }
    static int fail(int error)
    {
        errno = error;
        return -1;
    }

    static int ioctlCall(int fd, unsigned long request, void *arg)
    {
        PlayedCamera &c = self();
        if (!c.open.count(fd))
            return ::ioctl(fd, request, arg);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto *caps = static_cast<v4l2_capability *>(arg);
            *caps = {};
            std::strcpy(reinterpret_cast<char *>(caps->driver), "played");
            std::strcpy(reinterpret_cast<char *>(caps->card), c.open[fd] == "video0" ? "Played Document Camera"
                                                                                     : "Played Metadata");
            std::strcpy(reinterpret_cast<char *>(caps->bus_info), "platform:played");
            caps->device_caps = c.nodes[c.open[fd]];
            caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto *f = static_cast<v4l2_fmtdesc *>(arg);
            if (f->index != 0 || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return fail(EINVAL);
            f->pixelformat = V4L2_PIX_FMT_YUYV;
            std::strcpy(reinterpret_cast<char *>(f->description), "YUYV 4:2:2");
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto *s = static_cast<v4l2_frmsizeenum *>(arg);
            if (s->pixel_format != V4L2_PIX_FMT_YUYV || s->index >= c.sizes.size())
                return fail(EINVAL);
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = c.sizes[s->index].width;
            s->discrete.height = c.sizes[s->index].height;
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return fail(EINVAL);
            if (request == VIDIOC_G_FMT) {
                setPix(f->fmt.pix, c.current);
                return 0;
            }
            if (f->fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV && request == VIDIOC_S_FMT)
                return fail(EINVAL);
            const Size taken = c.takes({f->fmt.pix.width, f->fmt.pix.height});
            setPix(f->fmt.pix, taken);
            if (request == VIDIOC_S_FMT)
                c.current = taken;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto *r = static_cast<v4l2_requestbuffers *>(arg);
            r->count = std::min<uint32_t>(r->count, 3);
            c.buffers.assign(r->count, std::vector<uint8_t>(size_t(2) * c.current.width * c.current.height));
            c.queued.assign(r->count, false);
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            if (b->index >= c.buffers.size())
                return fail(EINVAL);
            b->length = uint32_t(c.buffers[b->index].size());
            b->m.offset = b->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            if (b->index >= c.buffers.size() || c.queued[b->index])
                return fail(EINVAL);
            c.queued[b->index] = true;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            if (c.gone)
                return fail(ENODEV);
            if (!c.streaming || c.queuedFrames == 0)
                return fail(EAGAIN);
            for (uint32_t i = 0; i < c.buffers.size(); ++i)
                if (c.queued[i]) {
                    c.queued[i] = false;
                    --c.queuedFrames;
                    c.fill(c.buffers[i]);
                    b->index = i;
                    b->bytesused = uint32_t(c.buffers[i].size());
                    b->flags = 0;
                    return 0;
                }
            return fail(EAGAIN);
        }
        case VIDIOC_STREAMON: c.streaming = true; return 0;
        case VIDIOC_STREAMOFF: c.streaming = false; return 0;
        case VIDIOC_S_CTRL: {
            auto *control = static_cast<v4l2_control *>(arg);
            if (control->id != V4L2_CID_FOCUS_AUTO)
                return fail(EINVAL);
            c.focusSet = control->value;
            return 0;
        }
        }
        return fail(ENOTTY);
    }
    static int pollCall(pollfd *fds, nfds_t n, int timeoutMs)
    {
        PlayedCamera &c = self();
        if (n != 1 || !c.open.count(fds[0].fd))
            return ::poll(fds, n, timeoutMs);
        c.lastPollTimeout = timeoutMs;
        fds[0].revents = 0;
        if (c.gone) {
            fds[0].revents = POLLERR;
            return 1;
        }
        if (c.queuedFrames > 0) {
            fds[0].revents = POLLIN;
            return 1;
        }
        ++c.pollsWithoutFrame;
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }
    static void *mmapCall(void *address, size_t length, int protection, int flags, int fd, off_t offset)
    {
        PlayedCamera &c = self();
        if (!c.open.count(fd))
            return ::mmap(address, length, protection, flags, fd, offset);
        const size_t index = size_t(offset) / 4096;
        if (index >= c.buffers.size() || length != c.buffers[index].size())
            return MAP_FAILED;
        return c.buffers[index].data();
    }
    static int munmapCall(void *, size_t) { return 0; }

private:
    V4l2Calls saved_;
};

// The blue-green-red pixel of a bottom-up frame, the row counted from the
// top.
int framePixel(const CameraFrame &frame, int x, int y)
{
    const uint8_t *p = frame.bits.data() + size_t(frame.height - 1 - y) * size_t(frame.stride) + 3 * size_t(x);
    return p[2] << 16 | p[1] << 8 | p[0];
}

struct CameraFolder
{
    QTemporaryDir dir;
    CameraFolder(std::initializer_list<const char *> files)
    {
        for (const char *name : files) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
        }
    }
};

// ------------------------------------------------ Frames from memory

// Frames from memory: each grab gives `frame` (top-down blue-green-red),
// or waits out the time-out when `silent`, or blocks until released when
// `hang` is set (a source that ignores its time-out).
struct MemoryCamera
{
    std::mutex mutex;
    std::condition_variable released;
    std::vector<uint8_t> frame;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    bool silent = false;
    bool hang = false;
    std::atomic<int> grabs{0};
    std::atomic<int> open{0};   // sources alive
    std::atomic<int> opened{0}; // sources made
    int openedIndex = -1;

    void release()
    {
        {
            std::lock_guard lock(mutex);
            hang = false;
        }
        released.notify_all();
    }
};

class MemorySource : public FrameSource
{
public:
    explicit MemorySource(std::shared_ptr<MemoryCamera> camera) : camera_(std::move(camera)) { ++camera_->open; }
    ~MemorySource() override { --camera_->open; }
    int width() const override { return camera_->width; }
    int height() const override { return camera_->height; }
    GrabResult grab(int timeoutMs, SourceFrame &frame) override
    {
        ++camera_->grabs;
        std::unique_lock lock(camera_->mutex);
        camera_->released.wait(lock, [this] { return !camera_->hang; });
        if (camera_->silent) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return GrabResult::NoFrame;
        }
        copy_ = camera_->frame;
        frame = {copy_.data(), camera_->width, camera_->height, camera_->bytesPerLine};
        return GrabResult::Frame;
    }

private:
    std::shared_ptr<MemoryCamera> camera_;
    std::vector<uint8_t> copy_;
};

// A 1001 x 12 frame (rows of 3003 bytes and 5 more, as a source may pad
// them): white, a red bar in column 500 below a blue top row.
constexpr int BarHeight = 12;
std::shared_ptr<MemoryCamera> barCamera()
{
    auto camera = std::make_shared<MemoryCamera>();
    camera->width = 1001;
    camera->height = BarHeight;
    camera->bytesPerLine = 3 * 1001 + 5;
    camera->frame.assign(size_t(camera->bytesPerLine) * BarHeight, 0xFF);
    for (int y = 0; y < BarHeight; ++y) {
        uint8_t *row = camera->frame.data() + size_t(y) * size_t(camera->bytesPerLine);
        row[3 * 500] = 0, row[3 * 500 + 1] = 0, row[3 * 500 + 2] = 0xFF;
        if (y == 0)
            for (int x = 0; x < 1001; ++x)
                row[3 * x] = 0xFF, row[3 * x + 1] = 0, row[3 * x + 2] = 0;
    }
    return camera;
}

// The page shows the bar frame: no column shifted, the blue row on top.
void expectBarPage(const KitImage &page)
{
    ASSERT_EQ(page.width(), 1001);
    ASSERT_EQ(page.height(), BarHeight);
    ASSERT_EQ(page.bitCount(), 24);
    for (int y = 0; y < BarHeight; ++y) {
        EXPECT_EQ(kitPixel(page, 500, y), y == 0 ? 0x0000FF : 0xFF0000) << "row " << y;
        EXPECT_EQ(kitPixel(page, 499, y), y == 0 ? 0x0000FF : 0xFFFFFF) << "row " << y;
        EXPECT_EQ(kitPixel(page, 1000, y), y == 0 ? 0x0000FF : 0xFFFFFF) << "row " << y;
    }
}

// Installs memory cameras named as given; puts the system back at the end.
struct MemoryCameras
{
    std::vector<std::shared_ptr<MemoryCamera>> cameras;
    int savedWait = CaptureStopWaitMs;

    explicit MemoryCameras(std::vector<std::shared_ptr<MemoryCamera>> list, QStringList names = {})
        : cameras(std::move(list))
    {
        if (names.isEmpty())
            for (size_t i = 0; i < cameras.size(); ++i)
                names.append(QStringLiteral("Memory Camera %1").arg(i));
        cameraSystem().listDevices = [names] {
            QList<CameraDevice> devices;
            for (const QString &name : names)
                devices.append({QStringLiteral("/memory/") + name, name});
            return devices;
        };
        auto all = cameras;
        cameraSystem().openDevice = [all](int index, QString *, QString *error) -> std::unique_ptr<FrameSource> {
            if (index < 0 || size_t(index) >= all.size()) {
                *error = QStringLiteral("no such camera");
                return nullptr;
            }
            all[size_t(index)]->openedIndex = index;
            ++all[size_t(index)]->opened;
            return std::make_unique<MemorySource>(all[size_t(index)]);
        };
        cameraSystem().grabTimeoutMs = 100;
    }
    ~MemoryCameras()
    {
        for (auto &camera : cameras)
            camera->release();
        JoinCapture();
        cameraSystem() = cameraDefaultSystem();
        CaptureStopWaitMs = savedWait;
    }
};

// Puts the camera system back (after the thread has ended).
struct CameraSystemGuard
{
    ~CameraSystemGuard()
    {
        JoinCapture();
        cameraSystem() = cameraDefaultSystem();
    }
};

// Runs `work` on dialog D once it is the active modal dialog (within 10 s;
// then whatever is modal is closed, so that a fault ends the test).
template <typename D>
void whenShown(std::function<void(D *)> work)
{
    auto *timer = new QTimer;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    QObject::connect(timer, &QTimer::timeout, [timer, work, deadline] {
        if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            work(dialog);
        } else if (Clock::now() > deadline) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no " << D::staticMetaObject.className() << " was shown";
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
        }
    });
    timer->start(10);
}

bool waitForFrame(QuorvixLiteDlg *live)
{
    return QTest::qWaitFor([live] { return live->lastFrame() != nullptr; }, 5000);
}

} // namespace

// ------------------------------------------------------------------ V4L2

TEST(V4l2Camera, DevicesAreTheFoldersStreamingCaptureNodesByName)
{
    PlayedCamera camera;
    // video1 is a metadata node; video2 and video10 are plain files that
    // are no devices at all; "videos" and "camera0" are not video nodes.
    CameraFolder folder({"video0", "video1", "video2", "video10", "videos", "camera0"});
    camera.nodes["video10"] = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    const QList<CameraDevice> devices = listV4l2Devices(folder.dir.path());
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].path, folder.dir.filePath("video0"));
    EXPECT_EQ(devices[0].name, "Played Document Camera");
    EXPECT_EQ(devices[1].path, folder.dir.filePath("video10"));
    EXPECT_TRUE(camera.open.empty()); // every node closed again

    QTemporaryDir empty;
    EXPECT_TRUE(listV4l2Devices(empty.path()).isEmpty());
    EXPECT_TRUE(listV4l2Devices(empty.filePath("missing")).isEmpty());
}

TEST(V4l2Camera, OpensAtTheLargestSizeAndSaysWhenItIsRefused)
{
    PlayedCamera camera;
    CameraFolder folder({"video0"});
    QString notice, error;
    {
        std::unique_ptr<FrameSource> source = openV4l2Source(folder.dir.filePath("video0"), &notice, &error);
        ASSERT_TRUE(source) << error.toStdString();
        EXPECT_EQ(source->width(), 1600);
        EXPECT_EQ(source->height(), 1200);
        EXPECT_EQ(camera.current.width, 1600u);
        EXPECT_TRUE(notice.isEmpty());
        EXPECT_EQ(camera.focusSet, 1);
        EXPECT_TRUE(camera.streaming);
    }
    EXPECT_FALSE(camera.streaming); // stopped and closed when the source goes
    EXPECT_TRUE(camera.open.empty());

    camera.refuseLargest = true;
    std::unique_ptr<FrameSource> refused = openV4l2Source(folder.dir.filePath("video0"), &notice, &error);
    ASSERT_TRUE(refused) << error.toStdString();
    EXPECT_EQ(notice, "Sorry!: 1600x1200 is not supported!");
    EXPECT_EQ(refused->width(), 640);
    EXPECT_EQ(refused->height(), 480);

    EXPECT_FALSE(openV4l2Source(folder.dir.filePath("video1"), &notice, &error)); // metadata only
    EXPECT_FALSE(openV4l2Source(folder.dir.filePath("missing"), &notice, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(V4l2Camera, GrabsTheNewestFrameConvertedAndTimesOutWithoutOne)
{
    PlayedCamera camera;
    camera.sizes = {{640, 480}};
    CameraFolder folder({"video0"});
    QString notice, error;
    std::unique_ptr<FrameSource> source = openV4l2Source(folder.dir.filePath("video0"), &notice, &error);
    ASSERT_TRUE(source) << error.toStdString();

    // Three frames queued up: the grab hands the newest, converted from
    // YUYV to blue-green-red (grey top half, black bottom half).
    camera.queuedFrames = 3;
    SourceFrame frame;
    ASSERT_EQ(source->grab(100, frame), GrabResult::Frame);
    EXPECT_EQ(camera.frameNumber, 3);
    EXPECT_EQ(camera.queuedFrames, 0);
    CameraFrame rows;
    ASSERT_TRUE(frameFromSource(frame, rows));
    EXPECT_EQ(rows.width, 640);
    EXPECT_EQ(rows.stride, 1920);
    // Without colour, the converter passes the luma through as grey: 76
    // in frame 3's top half, 16 below.
    EXPECT_EQ(framePixel(rows, 0, 0), 0x4C4C4C);
    EXPECT_EQ(framePixel(rows, 639, 239), 0x4C4C4C);
    EXPECT_EQ(framePixel(rows, 0, 240), 0x101010);
    EXPECT_EQ(framePixel(rows, 639, 479), 0x101010);

    // No frame comes: the grab gives up after its time-out.
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(source->grab(150, frame), GrabResult::NoFrame);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(camera.lastPollTimeout, 150);

    // Unplugged.
    camera.gone = true;
    EXPECT_EQ(source->grab(150, frame), GrabResult::Failed);
}

TEST(V4l2Camera, TheCaptureThreadEndsWhenTheDeviceGoesAway)
{
    PlayedCamera camera;
    CameraSystemGuard guard;
    camera.sizes = {{320, 240}};
    CameraFolder folder({"video0"});
    cameraSystem().deviceFolder = folder.dir.path();
    cameraSystem().grabTimeoutMs = 50;
    std::atomic<int> frames{0};
    camera.queuedFrames = 1;
    ASSERT_TRUE(StartCapture(0, false, 2592, 1944, 20, [&](const std::shared_ptr<const CameraFrame> &frame) {
        EXPECT_EQ(frame->width, 320);
        ++frames;
        return 1;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0 && camera.pollsWithoutFrame > 0; }, 5000));
    camera.gone = true;
    EXPECT_TRUE(QTest::qWaitFor([] { return !captureRunning(); }, 5000));
    EXPECT_EQ(lastCaptureExitCode(), CaptureNoCamera);
    EXPECT_TRUE(camera.open.empty());
}

// Loaded with `modprobe vivid`, the kernel's test driver gives real V4L2
// capture devices; elsewhere the test says so and is skipped.
TEST(V4l2Camera, ReadsAFrameFromTheVividDriver)
{
    QString path;
    for (const CameraDevice &device : listV4l2Devices(QStringLiteral("/dev")))
        if (device.name.startsWith(QStringLiteral("vivid"), Qt::CaseInsensitive)) {
            path = device.path;
            break;
        }
    if (path.isEmpty())
        GTEST_SKIP() << "no vivid capture device in /dev (as root, 'modprobe vivid' loads the kernel's test camera)";
    QString notice, error;
    std::unique_ptr<FrameSource> source = openV4l2Source(path, &notice, &error);
    ASSERT_TRUE(source) << error.toStdString();
    SourceFrame frame;
    GrabResult result = GrabResult::NoFrame;
    for (int i = 0; i < 10 && result == GrabResult::NoFrame; ++i)
        result = source->grab(1000, frame);
    ASSERT_EQ(result, GrabResult::Frame);
    CameraFrame rows;
    ASSERT_TRUE(frameFromSource(frame, rows));
    EXPECT_EQ(rows.width, source->width());
    EXPECT_GT(rows.width * rows.height, 0);
}

// ---------------------------------------------------------- Frames

TEST(CameraFrames, RowsArePaddedBottomUpAndReadersKeepTheirFrames)
{
    auto camera = barCamera();
    MemoryCameras installed({camera});
    CameraDS ds;
    ASSERT_TRUE(ds.OpenCamera(0, false));
    EXPECT_EQ(ds.width(), 1001);
    std::shared_ptr<const CameraFrame> first = ds.QueryFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stride, 3004);
    expectBarPage(*kitFromCameraFrame(*first));

    // A reader holds the first frame: the next goes elsewhere, and the
    // first stays whole after the camera has closed.
    camera->frame.assign(camera->frame.size(), 0);
    std::shared_ptr<const CameraFrame> second = ds.QueryFrame();
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    ds.CloseCamera();
    expectBarPage(*kitFromCameraFrame(*first));
    EXPECT_EQ(framePixel(*second, 500, 3), 0);
    EXPECT_EQ(framePixel(*first, 500, 3), 0xFF0000);

    // Frames that are no whole picture are refused.
    CameraFrame rows;
    const uint8_t pixel[3] = {};
    EXPECT_FALSE(frameFromSource({pixel, 2, 1, 3}, rows)); // rows shorter than their pixels
    EXPECT_FALSE(frameFromSource({pixel, 0, 1, 3}, rows));
    EXPECT_FALSE(frameFromSource({nullptr, 1, 1, 3}, rows));
    EXPECT_TRUE(frameFromSource({pixel, 1, 1, 3}, rows));
}

// ---------------------------------------------------------- Capture thread

TEST(CaptureThread, AHangingGrabIsLeftAndItsFrameReachesNoDialog)
{
    auto camera = barCamera();
    MemoryCameras installed({camera});
    CaptureStopWaitMs = 200;
    camera->hang = true;
    std::optional<QuorvixLiteDlg> live;
    live.emplace(0, [](std::unique_ptr<KitImage>) {});
    live->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera->grabs > 0; }, 5000));

    // Closing waits 200 ms for the hanging grab, then goes; the thread
    // still runs and holds its camera, so no capture starts.
    const Clock::time_point start = Clock::now();
    live->close();
    live.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(captureRunning());
    EXPECT_FALSE(StartCapture(0, false, 2592, 1944, 2, [](const std::shared_ptr<const CameraFrame> &) { return 1; }));

    // The grab returns: its frame goes to the mailbox of a dialog that is
    // gone (the sanitizers watch), and the thread ends.
    camera->release();
    ASSERT_TRUE(QTest::qWaitFor([] { return !captureRunning(); }, 5000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(camera->open, 0);
    EXPECT_EQ(lastCaptureExitCode(), CaptureEndedOk);
}

TEST(CaptureThread, AGrabWithoutFramesTimesOutAndClosingStopsTheThread)
{
    auto camera = barCamera();
    camera->silent = true;
    MemoryCameras installed({camera});
    cameraSystem().grabTimeoutMs = 150;
    QuorvixLiteDlg live(0, [](std::unique_ptr<KitImage>) {});
    live.show();
    // Grabs keep timing out and the thread keeps asking.
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera->grabs >= 3; }, 5000));
    EXPECT_FALSE(live.lastFrame());
    const Clock::time_point start = Clock::now();
    live.close();
    EXPECT_FALSE(captureRunning());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(camera->open, 0);

    // A camera that cannot be opened ends the thread with 2, one without a
    // callback with 3.
    ASSERT_TRUE(StartCapture(5, false, 2592, 1944, 2, [](const std::shared_ptr<const CameraFrame> &) { return 1; }));
    ASSERT_TRUE(QTest::qWaitFor([] { return !captureRunning(); }, 5000));
    EXPECT_EQ(lastCaptureExitCode(), CaptureNoCamera);
    ASSERT_TRUE(StartCapture(0, false, 2592, 1944, 2, nullptr));
    ASSERT_TRUE(QTest::qWaitFor([] { return !captureRunning(); }, 5000));
    EXPECT_EQ(lastCaptureExitCode(), CaptureNoCallback);
}

// ------------------------------------------------------ The command

// With no capture device Document Camera says so (shown, and heard with
// speech on) instead of opening a chooser with nothing to choose; a
// chooser without cameras ends as Cancel all the same.
TEST(DocumentCamera, WithNoDeviceItSaysNoCameraWasFound)
{
    for (const char *speech : {"0", "1"}) {
        SCOPED_TRACE(speech);
        SystemRecorder record;
        StartedProgram program({{"FilterConfig/F1Speech", speech}});
        CameraSystemGuard guard;
        QTemporaryDir empty;
        cameraSystem().deviceFolder = empty.path();
        record->spoken.clear();
        QString modalShown;
        QTimer::singleShot(0, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modalShown = QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        program.frame()->updateCommands();
        ASSERT_TRUE(program.frame()->commandAction(Command::DocumentCamera)->isEnabled());
        ASSERT_TRUE(program.frame()->sendCommand(Command::DocumentCamera));
        QTest::qWait(100);
        EXPECT_EQ(modalShown, QString()) << "no chooser, no live picture";
        EXPECT_EQ(record->messages, QStringList{"Vellumo|No camera was found"});
        EXPECT_EQ(record->spoken, speech[0] == '1' ? QByteArrayList{"No camera was found"} : QByteArrayList{});
        EXPECT_EQ(nCameraCount, 0);
        EXPECT_FALSE(captureRunning());

        SwitchCameraDlg chooser(program.frame());
        EXPECT_EQ(chooser.cameras()->count(), 0);
        EXPECT_EQ(chooser.windowTitle(), "Please Select a Camera");
        chooser.accept();
        EXPECT_EQ(chooser.result(), QDialog::Rejected);
    }
}

TEST(DocumentCamera, TwoCapturesMakeTwoDocumentsEachReadWhenAutoOcrIsOn)
{
    for (const char *autoOcr : {"1", "0"}) {
        SCOPED_TRACE(autoOcr);
        SystemRecorder record;
        StartedProgram program({{"FilterConfig/AutoOCR", autoOcr}});
        EngineStub engine;
        engine.answer = [](size_t, const EngineCall &) { return "camera text"; };
        auto first = std::make_shared<MemoryCamera>();
        auto second = barCamera();
        MemoryCameras installed({first, second}, {QStringLiteral("Desk Camera"), QStringLiteral("Bar Camera")});

        QStringList names;
        QString liveTitle;
        whenShown<SwitchCameraDlg>([&](SwitchCameraDlg *chooser) {
            for (int i = 0; i < chooser->cameras()->count(); ++i)
                names.append(chooser->cameras()->itemText(i));
            chooser->cameras()->setCurrentIndex(1);
            chooser->accept();
            whenShown<QuorvixLiteDlg>([&](QuorvixLiteDlg *live) {
                liveTitle = live->windowTitle();
                EXPECT_TRUE(waitForFrame(live));
                live->captureAction()->trigger();
                live->captureAction()->trigger();
                EXPECT_TRUE(live->isVisible()); // the dialog stays open
                live->close();
            });
        });
        ASSERT_TRUE(program.frame()->sendCommand(Command::DocumentCamera));

        EXPECT_EQ(names, (QStringList{"Desk Camera", "Bar Camera"}));
        EXPECT_EQ(liveTitle, "Document Camera Image Capture");
        EXPECT_EQ(nCameraIndex, 1);
        EXPECT_EQ(second->openedIndex, 1);
        EXPECT_EQ(first->opened, 0);
        // Closing stopped the thread and closed the camera.
        EXPECT_FALSE(captureRunning());
        EXPECT_EQ(second->open, 0);

        const std::vector<PixmiraDoc *> docs = program.app->documents()->documents();
        ASSERT_EQ(docs.size(), 2u);
        for (PixmiraDoc *doc : docs) {
            EXPECT_EQ(doc->title(), "Document Camera Image");
            expectBarPage(*doc->image()->image());
        }
        EXPECT_NE(docs[0]->image()->image(), docs[1]->image()->image());
        EXPECT_TRUE(docs[1]->frame()->isMaximized());
        EXPECT_EQ(engine.shown.size(), std::strcmp(autoOcr, "1") == 0 ? 2u : 0u);
        EXPECT_TRUE(program.stored("Recent File List/File1").isEmpty());
    }
}
