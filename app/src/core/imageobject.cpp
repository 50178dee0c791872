/*
 * Holds one document page image and routes each operation to the kit: load, attach and destroy
 * replace the owned KitImage, page moves reread the same file, and the transforming commands wrap
 * a new kit image in a new ImageObject. Every in-place change calls changed(), which drops the
 * cached QImage so the next draw rebuilds it from the kit pixels.
 */
#include "core/imageobject.h"

#include "core/appsystem.h"

#include <QFileInfo>
#include <QPainter>

namespace {

// The default save dialog returns an empty path, so save() treats every save as cancelled until
// the widgets layer installs a real dialog.
QString cancelSave(const QString &, const QString &)
{
    return QString();
}

std::unique_ptr<ImageObject> wrap(std::unique_ptr<KitImage> image)
{
    return std::make_unique<ImageObject>(std::move(image));
}

} // namespace

SaveDialogSystem &saveDialogSystem()
{
    static SaveDialogSystem system{cancelSave};
    return system;
}

ImageObject::ImageObject() = default;

ImageObject::ImageObject(std::unique_ptr<KitImage> image)
{
    attach(std::move(image));
}

ImageObject::~ImageObject() = default;

bool ImageObject::load(const QString &path)
{
    // The name is set before opening, so a failed load leaves an empty object that still holds the
    // name it tried.
    destroy();
    fileName_ = path;
    image_ = kitOpen(path, 0);
    if (!image_) {
        kitErrorDisplay();
        return false;
    }
    pageCount_ = image_->pageCount();
    return true;
}

void ImageObject::attach(std::unique_ptr<KitImage> image)
{
    destroy();
    image_ = std::move(image);
    // An attached image counts as one page whatever its source; only load() takes a file's page
    // count.
    pageCount_ = image_ ? 1 : 0;
}

void ImageObject::destroy()
{
    image_.reset();
    pageCount_ = 0;
    // A cached drawing belongs to the freed image, so it goes as well.
    changed();
}

int ImageObject::colorCount() const
{
    if (!image_)
        return 0;
    // Example: 24 bits gives 1 << 24 = 16777216, 8 bits gives 256.
    return 1 << image_->bitCount();
}

void ImageObject::changed()
{
    drawn_ = QImage();
}

void ImageObject::draw(QPainter &painter, const QRect &target) const
{
    if (!image_)
        return;
    // Built on first draw and kept until changed(); an in-place edit that skipped changed() would
    // still draw the old pixels.
    if (drawn_.isNull())
        drawn_ = kitToQImage(*image_);
    painter.drawImage(target, drawn_);
}

int ImageObject::save(int)
{
    if (!image_)
        return KitError::BadArgument;
    const QString suggested = fileName_.isEmpty() ? QStringLiteral("Untitled.tif") : fileName_;
    QString path = saveDialogSystem().askSavePath(suggested, kitSaveFilter());
    if (path.isEmpty()) {
        // Recording 26 as the last error keeps a later kitErrorDisplay silent about this cancel.
        kitSetLastError(KitError::Cancelled);
        return KitError::Cancelled;
    }
    // kitSave picks the writer from the extension, so a bare name such as "scan" becomes
    // "scan.tif".
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tif");
    const int error = kitSave(*image_, path);
    if (error != KitError::None)
        kitErrorDisplay();
    return error;
}

bool ImageObject::setPage(int page)
{
    // The current page is refused too, so previousPage on page 0 (asking -1) and nextPage on the
    // last page return false without rereading.
    if (!image_ || page < 0 || page >= pageCount_ || page == image_->page())
        return false;
    if (!kitSetPage(*image_, page)) {
        kitErrorDisplay();
        return false;
    }
    changed();
    return true;
}

bool ImageObject::firstPage()
{
    return setPage(0);
}

bool ImageObject::previousPage()
{
    return setPage(currentPage() - 1);
}

bool ImageObject::nextPage()
{
    return setPage(currentPage() + 1);
}

bool ImageObject::lastPage()
{
    return setPage(pageCount_ - 1);
}

std::unique_ptr<ImageObject> ImageObject::rotated(int hundredths) const
{
    return wrap(image_ ? kitRotate(*image_, hundredths) : nullptr);
}

std::unique_ptr<ImageObject> ImageObject::colorReduced(int count, int option) const
{
    return wrap(image_ ? kitReduceColors(*image_, count, option) : nullptr);
}

std::unique_ptr<ImageObject> ImageObject::colorIncreased(int bitCount) const
{
    return wrap(image_ ? kitIncreaseColors(*image_, bitCount) : nullptr);
}

std::unique_ptr<ImageObject> ImageObject::cropped(const QRect &rect) const
{
    return wrap(image_ ? kitCrop(*image_, rect) : nullptr);
}

std::unique_ptr<ImageObject> ImageObject::copied() const
{
    return wrap(image_ ? kitCopy(*image_) : nullptr);
}

std::unique_ptr<ImageObject> ImageObject::fromClipboard()
{
    return wrap(kitFromClipboard());
}

void ImageObject::invert()
{
    if (!image_)
        return;
    kitInvert(*image_);
    changed();
}

void ImageObject::adjustBrightness(int amount)
{
    if (!image_)
        return;
    kitBrightness(*image_, amount);
    changed();
}

bool ImageObject::adjustContrast(int percent)
{
    if (!image_)
        return false;
    // Checked ahead of kitContrast, which refuses such images without a word, so that the user
    // gets a warning.
    if (image_->bitCount() <= 4) {
        appSystem().message(QStringLiteral("Vellumo"),
                            QStringLiteral("Image must be at least 256 colors to apply contrasting"),
                            MessageIcon::Warning);
        return false;
    }
    kitContrast(*image_, percent);
    changed();
    return true;
}
