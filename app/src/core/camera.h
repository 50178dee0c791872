// The document camera: video capture devices through V4L2. The devices are
// the capture nodes of a device folder (the system's /dev by default),
// named by their driver's card name; one is opened at its largest frame
// size, its frames converted by libv4lconvert to 24-bit blue-green-red
// and handed on as the rows of a bottom-up bitmap, each row padded to 4
// bytes. Frames are pulled one at a time, each grab waiting at most a
// set time. Camera settings pages are never shown.
//
// CameraDS reads frames through the FrameSource interface, so tests feed
// frames from memory; the V4L2 source makes its system calls through a
// replaceable table, so tests can play a device.
#pragma once

#include <QList>
#include <QString>

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KitImage;

// A frame as the camera hands it on: a 24-bit bitmap's rows, bottom row
// first, blue-green-red, each row padded to 4 bytes (the padding zero).
struct CameraFrame
{
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bits;
};

// What a source hands over: top-down rows of blue, green and red, each
// `bytesPerLine` long. Borrowed: valid until the next grab or until the
// source goes.
struct SourceFrame
{
    const uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
};

enum class GrabResult {
    Frame,
    NoFrame, // none within the time-out, or a damaged one
    Failed,  // the device stopped working (unplugged, say)
};

class FrameSource
{
public:
    virtual ~FrameSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Waits at most `timeoutMs` for the next frame.
    virtual GrabResult grab(int timeoutMs, SourceFrame &frame) = 0;
};

struct CameraDevice
{
    QString path; // such as /dev/video0
    QString name; // the driver's card name
};

// What the camera reaches outside itself. Tests list their own devices and
// open sources that feed frames from memory.
struct CameraSystem
{
    // The folder whose video nodes are the devices.
    QString deviceFolder;
    // The capture devices in enumeration order.
    std::function<QList<CameraDevice>()> listDevices;
    // Opens device `index` of that list at its largest frame size; null
    // when it cannot. `notice` gets a text to show the user (a size the
    // camera refused) and `error` why it failed.
    std::function<std::unique_ptr<FrameSource>(int index, QString *notice, QString *error)> openDevice;
    // Called (on the capture thread) with a notice to show.
    std::function<void(const QString &text)> notice;
    // How long one grab waits for a frame.
    int grabTimeoutMs = 2000;
};
CameraSystem &cameraSystem();
// V4L2 devices in /dev, no notices shown.
CameraSystem cameraDefaultSystem();

// Said when the camera set itself to another size than the largest it
// listed (the two numbers: the size asked for).
inline constexpr const char *SizeRefusedText = "Sorry!: %1x%2 is not supported!";
// Said by Document Camera when there is no capture device to choose.
inline constexpr const char *NoCameraText = "No camera was found";

// The frame of a source as a bottom-up padded bitmap (a copy); false when
// the source's frame is not a whole picture.
bool frameFromSource(const SourceFrame &source, CameraFrame &frame);
// A 24-bit page of the frame.
std::unique_ptr<KitImage> kitFromCameraFrame(const CameraFrame &frame);

class CameraDS
{
public:
    CameraDS() = default;
    virtual ~CameraDS();
    CameraDS(const CameraDS &) = delete;
    CameraDS &operator=(const CameraDS &) = delete;

    static int CameraCount();
    // The name of device `index`; false when there is no such device.
    static bool CameraName(int index, QString &name);

    // Opens device `index` at its largest size; camera settings pages are
    // never shown, so `showPages` changes nothing.
    bool OpenCamera(int index, bool showPages, QString *notice = nullptr);
    // The next frame, or null when none came within the grab time-out
    // (`failed` set when the device stopped working). The frame is the
    // reader's to keep: the next one goes into a new buffer while any
    // reader holds the last.
    std::shared_ptr<const CameraFrame> QueryFrame(bool *failed = nullptr);
    void CloseCamera();

    bool isOpened() const { return opened_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::unique_ptr<FrameSource> source_;
    std::shared_ptr<CameraFrame> frame_;
    bool opened_ = false;
    int width_ = 0;
    int height_ = 0;
};

// ------------------------------------------------------------------ V4L2

// The system calls of the V4L2 layer (libv4lconvert's ioctls included).
struct V4l2Calls
{
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    int (*poll)(struct pollfd *fds, nfds_t count, int timeoutMs);
    void *(*mmap)(void *address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void *address, size_t length);
};
V4l2Calls &v4l2Calls();
const V4l2Calls &v4l2DefaultCalls();

// The folder's video capture nodes ("video" and a number, in number
// order) that can stream frames.
QList<CameraDevice> listV4l2Devices(const QString &folder);
// A device opened at its largest frame size, streaming.
std::unique_ptr<FrameSource> openV4l2Source(const QString &path, QString *notice, QString *error);
