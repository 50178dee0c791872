// The image open dialog and File Open.
//
//   PreviewArea     the clickable preview
//   ImageOpenDlg    the panel, following the name box, the selection and
//                   the folder
//   openImageFile   File Open
#include "gui/imageopendlg.h"

#include "core/appsystem.h"
#include "core/imagekit.h"
#include "core/vellumosettings.h"
#include "gui/mainframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

// ---------------------------------------------------------- PreviewArea

PreviewArea::PreviewArea(QWidget *parent) : QAbstractButton(parent)
{
    // A fixed PreviewSide square named by the Preview id; as a QAbstractButton it emits clicked
    // when pressed.
    setObjectName(QString::number(ImageOpenDlg::Preview));
    setFixedSize(ImageOpenDlg::PreviewSide, ImageOpenDlg::PreviewSide);
    setCursor(Qt::PointingHandCursor);
}

// The image is drawn into target rather than stretched over the whole area; update() only
// schedules the repaint.
void PreviewArea::showImage(const QImage &image, const QRect &target)
{
    image_ = image;
    target_ = target;
    update();
}

void PreviewArea::clearImage()
{
    image_ = QImage();
    target_ = QRect();
    update();
}

void PreviewArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
    // The grey fill is always painted; a disabled area shows only grey yet keeps its image for
    // when it is enabled again.
    if (!image_.isNull() && isEnabled())
        painter.drawImage(target_, image_);
}

// --------------------------------------------------------- ImageOpenDlg

ImageOpenDlg::ImageOpenDlg(const QString &folder, int options, QWidget *parent)
    : QFileDialog(parent), options_(options)
{
    // The panel is added to the dialog's own layout and the name box is found by its object name;
    // both exist only in Qt's own file dialog, not in a native one.
    setOption(QFileDialog::DontUseNativeDialog);
    setWindowTitle(QStringLiteral("Open"));
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(imageOpenFilter());
    if (!folder.isEmpty())
        setDirectory(folder);

    auto *panel = new QWidget(this);
    auto *grid = new QGridLayout(panel);
    statistics_ = new QCheckBox(QStringLiteral("Show statistics"), panel);
    statistics_->setObjectName(QString::number(ShowStatistics));
    // Each box starts checked only when its feature is both offered and shown in options.
    statistics_->setChecked((options & OpenStatisticsOffered) && (options & OpenStatisticsShown));
    previewBox_ = new QCheckBox(QStringLiteral("Preview image"), panel);
    previewBox_->setObjectName(QString::number(PreviewImage));
    previewBox_->setChecked((options & OpenPreviewOffered) && (options & OpenPreviewShown));
    preview_ = new PreviewArea(panel);
    grid->addWidget(statistics_, 0, 0);
    grid->addWidget(previewBox_, 0, 1);
    grid->addWidget(preview_, 1, 0, 1, 2, Qt::AlignCenter);
    const struct
    {
        int label;
        const char *text;
        int value;
    } rows[] = {{1373, "Name :", NameValue},       {1374, "Size :", SizeValue},
                {1375, "Type :", TypeValue},       {1376, "Color Depth :", DepthValue},
                {1377, "Dimensions :", DimensionsValue}, {1379, "Date/time :", DateValue}};
    int row = 2;
    for (const auto &each : rows) {
        auto *label = new QLabel(QString::fromLatin1(each.text), panel);
        label->setObjectName(QString::number(each.label));
        auto *value = new QLabel(panel);
        value->setObjectName(QString::number(each.value));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row++, 1);
        // Labels and values share one list so showImageOpenControls shows, hides, enables or
        // disables them together.
        statisticsLabels_ << label << value;
    }
    message_ = new QLabel(panel);
    message_->setObjectName(QString::number(MessageLine));
    message_->setWordWrap(true);
    grid->addWidget(message_, row++, 0, 1, 2);
    grid->setRowStretch(row, 1);
    // Beside the file dialog's own controls.
    if (auto *own = qobject_cast<QGridLayout *>(layout()))
        own->addWidget(panel, 0, own->columnCount(), own->rowCount(), 1);

    // A selection change and typing in the name box both go through nameChanged; entering a folder
    // clears the preview and statistics.
    connect(this, &QFileDialog::currentChanged, this, &ImageOpenDlg::nameChanged);
    connect(this, &QFileDialog::directoryEntered, this, &ImageOpenDlg::folderChanged);
    if (auto *nameBox = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        connect(nameBox, &QLineEdit::textChanged, this, &ImageOpenDlg::nameChanged);
    connect(statistics_, &QCheckBox::toggled, this, [this] {
        showImageOpenControls();
        // Not forced, so the held file is not reread; only the statistics are refilled when the
        // box is now checked.
        updateImagePreview(held_, false);
    });
    connect(previewBox_, &QCheckBox::toggled, this, [this](bool on) {
        showImageOpenControls();
        if (on)
            updateImagePreview(held_, true); // drawn afresh
        else
            preview_->clearImage();
    });
    connect(preview_, &QAbstractButton::clicked, this, &ImageOpenDlg::previewClicked);
    showImageOpenControls();
}

QLabel *ImageOpenDlg::value(Control id) const
{
    return findChild<QLabel *>(QString::number(id));
}

void ImageOpenDlg::nameChanged(const QString &name)
{
    // Relative names are joined to the current folder, e.g. scan.png in /data becomes
    // /data/scan.png; empty and absolute names pass unchanged, and the name ValidatePreviewName
    // gives back is what gets loaded.
    const QString path = name.isEmpty() || QDir::isAbsolutePath(name) ? name : directory().filePath(name);
    updateImagePreview(ValidatePreviewName(path).name, false);
}

void ImageOpenDlg::folderChanged()
{
    updateImagePreview(QString(), false);
}

void ImageOpenDlg::clearImageStatistics()
{
    for (Control id : {NameValue, SizeValue, TypeValue, DepthValue, DimensionsValue, DateValue})
        value(id)->clear();
}

void ImageOpenDlg::forgetImage()
{
    held_.clear();
    readable_ = false;
    preview_->clearImage();
    message_->clear();
}

void ImageOpenDlg::updateImagePreview(QString name, bool force)
{
    // An empty name clears everything. A new name, or force, reopens the file; the same name
    // without force reuses what is held and only refreshes the statistics. A file that fails to
    // open stays held with readable_ false, so choosing it again keeps the message without another
    // read.
    if (name.isEmpty()) {
        clearImageStatistics();
        forgetImage();
        return;
    }
    // Names are compared as they are: on Linux a.png and A.png are two files.
    if (name != held_ || force) {
        clearImageStatistics();
        forgetImage();
        held_ = name;
        std::unique_ptr<KitImage> image = kitOpen(name);
        if (!image) {
            message_->setText(previewErrorText(kitLastError()));
            return;
        }
        // The header is kept so later statistics refreshes need no reread.
        header_ = image->header();
        readable_ = true;
        if (previewBox_->isChecked()) {
            // The wait cursor covers only the resize and is restored before anything is drawn.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // fitPreviewRect gives the rect the picture fits into within the area, and the image
            // is resized to exactly that rect's size; a failed resize leaves the area grey.
            const QRect target = fitPreviewRect(preview_->size(), QSize(image->width(), image->height()));
            std::unique_ptr<KitImage> small = kitResize(*image, target.width(), target.height());
            QApplication::restoreOverrideCursor();
            if (small)
                preview_->showImage(kitToQImage(*small), target);
        }
    }
    if (!readable_ || !statistics_->isChecked())
        return;
    // The name shown is only the file part of the held path.
    const ImageStatistics shown = imageStatistics(QFileInfo(held_).fileName(), held_, header_);
    value(NameValue)->setText(shown.name);
    value(SizeValue)->setText(shown.size);
    value(TypeValue)->setText(shown.type);
    value(DepthValue)->setText(shown.colorDepth);
    value(DimensionsValue)->setText(shown.dimensions);
    value(DateValue)->setText(shown.date);
}

void ImageOpenDlg::showImageOpenControls()
{
    // Zero options leave every control as the constructor made it.
    if (options_ == 0)
        return;
    statistics_->setVisible(options_ & OpenStatisticsOffered);
    statistics_->setEnabled(options_ & OpenStatisticsOffered);
    const bool checked = statistics_->isChecked();
    // Statistics show when offered and checked, or when always shown, and are greyed only when
    // both flags are set and the box is unchecked: e.g. offered and shown with the box cleared
    // gives visible but disabled rows. The preview area follows the same rule for its flags, and
    // paintEvent skips the image while it is disabled.
    const bool shown = ((options_ & OpenStatisticsOffered) && checked) || (options_ & OpenStatisticsShown);
    const bool enabled = !((options_ & OpenStatisticsOffered) && (options_ & OpenStatisticsShown) && !checked);
    for (QLabel *label : statisticsLabels_) {
        label->setVisible(shown);
        label->setEnabled(enabled);
    }
    previewBox_->setVisible(options_ & OpenPreviewOffered);
    previewBox_->setEnabled(options_ & OpenPreviewOffered);
    const bool area = (options_ & OpenPreviewShown) || ((options_ & OpenPreviewOffered) && previewBox_->isChecked());
    preview_->setVisible(area);
    preview_->setEnabled(area);
}

void ImageOpenDlg::previewClicked()
{
    // A click on the preview opens the held file as if it were chosen and Open pressed; with
    // nothing held it does nothing.
    const QString name = ValidatePreviewName(held_).name;
    if (name.isEmpty())
        return;
    selectFile(name);
    QFileDialog::accept();
}

// ------------------------------------------------------------- File Open

void openImageFile(MainFrame &frame, VellumoSettings &store)
{
    // The load callback is off while the dialog runs, so the preview's reads go without it, and is
    // put back at the end; the function has no early return, so every path restores it.
    const KitLoadCallback callback = kitLoadCallback();
    kitSetLoadCallback(nullptr);
    ImageOpenDlg dialog(store.string(VellumoKey::FilePath), OpenAllOptions, &frame);
    bool opened = false;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString path = dialog.selectedFiles().constFirst();
        // The file is opened here only to check that it reads; that image is dropped at once and
        // the frame opens the path itself. The folder is remembered whenever the check passes,
        // even if the frame then fails.
        if (kitOpen(path)) {
            opened = frame.openDocumentFile(path);
            store.setString(VellumoKey::FilePath, rememberedFolder(path));
        } else {
            // The error number and its text are joined into one message.
            const int error = kitLastError();
            appSystem().message(QStringLiteral("Vellumo"),
                                QString::asprintf("Image Read error: (%ld) : %s", long(error),
                                                  qUtf8Printable(kitErrorText(error))),
                                MessageIcon::Error);
        }
    }
    // An opened file has said its word: "Ready", or what its reading
    // found ("No text found on the page"), which stays.
    if (!opened)
        frame.setStatusText(QStringLiteral("Ready"));
    kitSetLoadCallback(callback);
}
