/*
 * Implements the camera chooser and the live capture dialog. The capture thread's callback hands
 * each frame to a shared FrameMailbox, which keeps it under a mutex and posts FrameArrived to the
 * dialog. The dialog's customEvent then repaints FramePicture, which reads the mailbox's last
 * frame. The thread holds its own shared_ptr to the mailbox. stop() detaches the dialog before
 * StopCapture, so frames that arrive late are stored but reach no one. The chooser resets the two
 * globals, lists the named cameras and writes the chosen index back on OK.
 */
#include "gui/cameradlg.h"

#include "core/capture.h"
#include "core/imagekit.h"
#include "gui/framekeys.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>

#include <mutex>

int nCameraIndex = 0;
int nCameraCount = -1;

namespace {

// registerEventType hands out a type number no other event uses, so customEvent can tell frame
// notices from other custom events.
const QEvent::Type FrameArrived = QEvent::Type(QEvent::registerEventType());

} // namespace

// The hand-over between the capture thread and the live dialog: the last
// frame, and the dialog to tell while it exists. The dialog lets go before
// it is destroyed, so a thread that outlives it tells no one.
class FrameMailbox
{
public:
    explicit FrameMailbox(QObject *receiver) : receiver_(receiver) {}

    void deliver(const std::shared_ptr<const CameraFrame> &frame)
    {
        // The lock also covers the posting. detach() therefore cannot clear receiver_ between the
        // null check and postEvent.
        std::lock_guard lock(mutex_);
        // Replacing last_ drops only this mailbox's reference. A paint or capture still holding
        // the previous frame keeps it alive.
        last_ = frame;
        if (receiver_)
            QCoreApplication::postEvent(receiver_, new QEvent(FrameArrived));
    }
    void detach()
    {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }
    // Returns a copy of the pointer, so the caller can use the frame after the lock is released.
    std::shared_ptr<const CameraFrame> last() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    QObject *receiver_;
    std::shared_ptr<const CameraFrame> last_;
};

namespace {

// The live picture, stretched over the whole widget.
class FramePicture : public QWidget
{
public:
    FramePicture(const FrameMailbox &mailbox, QWidget *parent) : QWidget(parent), mailbox_(mailbox)
    {
        // paintEvent covers every pixel itself, with the frame or with the window colour, so Qt
        // can skip erasing the background.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(320, 240);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const std::shared_ptr<const CameraFrame> frame = mailbox_.last();
        if (!frame) {
            painter.fillRect(rect(), palette().window());
            return;
        }
        // The QImage wraps the frame's bytes without copying them. The local shared_ptr keeps them
        // valid until painting ends.
        const QImage image(frame->bits.data(), frame->width, frame->height, frame->stride, QImage::Format_BGR888);
        // The rows are bottom-up.
        painter.translate(0, height());
        // With the translate, row y is drawn at height - y. For a 240-pixel-high widget, buffer
        // row 0 lands at the bottom edge.
        painter.scale(1, -1);
        // The frame is stretched to the widget's size, whatever its aspect ratio.
        painter.drawImage(QRect(0, 0, width(), height()), image);
    }

private:
    const FrameMailbox &mailbox_;
};

} // namespace

// --------------------------------------------------------- SwitchCameraDlg

SwitchCameraDlg::SwitchCameraDlg(QWidget *parent) : QDialog(parent)
{
    // The reset happens on every construction, so a chooser opened again starts from camera 0.
    nCameraIndex = 0;
    nCameraCount = -1;
    setWindowTitle(QStringLiteral("Please Select a Camera"));
    cameras_ = new QComboBox(this);
    cameras_->setObjectName(QStringLiteral("7013"));
    const int count = CameraDS::CameraCount();
    for (int i = 0; i < count; ++i) {
        QString name;
        if (CameraDS::CameraName(i, name))
            cameras_->addItem(name);
    }
    // This counts only the cameras whose name was read and listed.
    nCameraCount = cameras_->count();
    // With no cameras listed, index 0 is not below the count, so nothing is selected and OK ends
    // as Cancel.
    cameras_->setCurrentIndex(nCameraIndex < cameras_->count() ? nCameraIndex : -1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SwitchCameraDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cameras_);
    layout->addWidget(buttons);
}

void SwitchCameraDlg::accept()
{
    const int chosen = cameras_->currentIndex();
    if (chosen < 0) {
        reject();
        return;
    }
    nCameraIndex = chosen;
    QDialog::accept();
}

// ---------------------------------------------------------- QuorvixLiteDlg

QuorvixLiteDlg::QuorvixLiteDlg(int index, std::function<void(std::unique_ptr<KitImage>)> captured,
                               QWidget *parent)
    : QDialog(parent), mailbox_(std::make_shared<FrameMailbox>(this)), captured_(std::move(captured))
{
    setWindowTitle(QStringLiteral("Document Camera Image Capture"));
    setWindowIcon(QApplication::windowIcon());
    auto *menus = new QMenuBar(this);
    QMenu *camera = menus->addMenu(QStringLiteral("Camera"));
    capture_ = camera->addAction(QStringLiteral("Capture an Image"));
    // Its id, as the frame's commands carry theirs: Alt+C, C captures.
    capture_->setData(7015);
    assignMnemonics(menus->actions());
    connect(capture_, &QAction::triggered, this, &QuorvixLiteDlg::OnCaptureImage);
    picture_ = new FramePicture(*mailbox_, this);
    picture_->setObjectName(QStringLiteral("7000"));
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menus);
    layout->addWidget(picture_);
    resize(640, 520);

    // The thread keeps only the mailbox.
    std::shared_ptr<FrameMailbox> mailbox = mailbox_;
    // The lambda captures a copy of the shared_ptr, not this, so a delivery racing the dialog's
    // destruction still finds a live mailbox.
    StartCapture(index, false, 2592, 1944, 2, [mailbox](const std::shared_ptr<const CameraFrame> &frame) {
        mailbox->deliver(frame);
        return 1;
    });
}

QuorvixLiteDlg::~QuorvixLiteDlg()
{
    // This covers a dialog destroyed without done(). stopped_ makes a second call return at once.
    stop();
}

std::shared_ptr<const CameraFrame> QuorvixLiteDlg::lastFrame() const
{
    return mailbox_->last();
}

void QuorvixLiteDlg::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    // The detach comes before StopCapture, so frames delivered while capture winds down post no
    // events to this dialog.
    mailbox_->detach();
    StopCapture();
}

void QuorvixLiteDlg::done(int result)
{
    // done() is the common end of accept, reject and close, so capture stops however the dialog
    // ends.
    stop();
    QDialog::done(result);
}

void QuorvixLiteDlg::customEvent(QEvent *event)
{
    if (event->type() == FrameArrived)
        picture_->update();
}

void QuorvixLiteDlg::OnCaptureImage()
{
    const std::shared_ptr<const CameraFrame> frame = mailbox_->last();
    // Nothing happens before the first frame arrives, or when no callback was given.
    if (frame && captured_)
        captured_(kitFromCameraFrame(*frame));
}
