// ImgSrcDlg: "Image Source", the scanner or the camera.
#pragma once

#include "core/filtersettings.h"

#include <QDialog>

class QRadioButton;

// Holds an ImgSrcModel built on the given settings and store. The two buttons are exposed so
// callers can read or click them.
class ImgSrcDlg : public QDialog
{
    Q_OBJECT

public:
    ImgSrcDlg(FilterSettings &settings, VellumoSettings &store, QWidget *parent = nullptr);

    QRadioButton *scannerButton() const { return scanner_; }
    QRadioButton *cameraButton() const { return camera_; }

    void accept() override;
    void reject() override;

private:
    ImgSrcModel model_;
    QRadioButton *scanner_;
    QRadioButton *camera_;
};
