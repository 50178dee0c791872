// The image open dialog: Qt's own (not the desktop's) file dialog with a
// panel beside it that previews the image named in it and shows its
// statistics; clicking the preview opens that file. The rules are those of
// core/imageopen.h; each control's object name is its id.
#pragma once

#include "core/imageopen.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QImage>

class MainFrame;
class QCheckBox;
class QLabel;
class VellumoSettings;

// The preview area: light grey, the image drawn into its fitted rectangle.
class PreviewArea : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PreviewArea(QWidget *parent = nullptr);
    void showImage(const QImage &image, const QRect &target);
    void clearImage();
    bool hasImage() const { return !image_.isNull(); }
    QRect target() const { return target_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
    QRect target_;
};

class ImageOpenDlg : public QFileDialog
{
    Q_OBJECT

public:
    enum Control {
        ShowStatistics = 1370,
        PreviewImage = 1371,
        Preview = 1372,
        NameValue = 1380,
        SizeValue = 1381,
        TypeValue = 1382,
        DepthValue = 1383,
        DimensionsValue = 1384,
        DateValue = 1386,
        MessageLine = 1387,
    };
    static constexpr int PreviewSide = 200;

    // In the folder (the current one when empty) with the option bits of
    // core/imageopen.h.
    explicit ImageOpenDlg(const QString &folder, int options = OpenAllOptions, QWidget *parent = nullptr);

    // The file previewed now, empty when none.
    QString previewName() const { return held_; }
    PreviewArea *previewArea() const { return preview_; }
    QLabel *value(Control id) const;

private:
    // The name in the name box (or the selection) as the preview takes it.
    void nameChanged(const QString &name);
    void folderChanged();
    // By value: the name may be the one held, which a new name clears.
    void updateImagePreview(QString name, bool force);
    void clearImageStatistics();
    void forgetImage();
    void showImageOpenControls();
    void previewClicked();

    int options_;
    QString held_;
    KitHeader header_;
    bool readable_ = false;
    QCheckBox *statistics_ = nullptr;
    QCheckBox *previewBox_ = nullptr;
    PreviewArea *preview_ = nullptr;
    QList<QLabel *> statisticsLabels_;
    QLabel *message_ = nullptr;
};

// File Open: the dialog in the remembered folder ("FilePath"), the load
// progress off meanwhile; the chosen file read once by the kit ("Image Read
// error: (%ld) : %s" when it cannot be), then opened as a document, and its
// folder remembered. "Ready" in the status bar unless a document opened:
// its opening leaves "Ready" or what its reading found.
void openImageFile(MainFrame &frame, VellumoSettings &store);
