// The document camera's two dialogs: SwitchCameraDlg picks a capture
// device; QuorvixLiteDlg shows its live picture (a capture thread pulls two
// frames a second) and turns the current frame into a new document with
// Camera > Capture an Image. Closing the live dialog, by any way, stops the
// capture.
#pragma once

#include "core/camera.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class FrameMailbox;

// The chosen camera (0 when the chooser is made) and the number of cameras
// the chooser found (-1 until then).
extern int nCameraIndex;
extern int nCameraCount;

class SwitchCameraDlg : public QDialog
{
    Q_OBJECT

public:
    explicit SwitchCameraDlg(QWidget *parent = nullptr);
    QComboBox *cameras() const { return cameras_; }

    // OK with a camera selected takes it; with none it ends as Cancel.
    void accept() override;

private:
    QComboBox *cameras_;
};

class QuorvixLiteDlg : public QDialog
{
    Q_OBJECT

public:
    // Starts capturing camera `index`; `captured` receives each captured
    // image (on the UI thread).
    QuorvixLiteDlg(int index, std::function<void(std::unique_ptr<KitImage>)> captured, QWidget *parent = nullptr);
    ~QuorvixLiteDlg() override;

    QAction *captureAction() const { return capture_; }
    // The frame shown last; null before the first.
    std::shared_ptr<const CameraFrame> lastFrame() const;

    // Camera > Capture an Image: the last frame as a new page. The dialog
    // stays open.
    void OnCaptureImage();
    void done(int result) override;

protected:
    void customEvent(QEvent *event) override;

private:
    void stop();

    std::shared_ptr<FrameMailbox> mailbox_;
    std::function<void(std::unique_ptr<KitImage>)> captured_;
    QAction *capture_;
    QWidget *picture_;
    bool stopped_ = false;
};
