// ImageObject: one page image as a document holds it: the kit image, its
// file name, the kit's info flags and the file's page count. Owned by its
// document (or by the command that made it until a document takes it).
#pragma once

#include "core/imagekit.h"

#include <QImage>
#include <QString>

#include <memory>

class QPainter;

class ImageObject
{
public:
    ImageObject();
    // Wraps an image (see attach).
    explicit ImageObject(std::unique_ptr<KitImage> image);
    ~ImageObject();
    ImageObject(const ImageObject &) = delete;
    ImageObject &operator=(const ImageObject &) = delete;

    // Opens the first page of a file; on failure shows the kit's error and
    // stays empty.
    bool load(const QString &path);
    // Takes an image over (none gives an empty object); page count 1.
    void attach(std::unique_ptr<KitImage> image);
    // Frees the image.
    void destroy();

    bool isEmpty() const { return !image_; }
    KitImage *image() const { return image_.get(); }
    // Null when empty.
    const KitHeader *header() const { return image_ ? &image_->header() : nullptr; }
    QString fileName() const { return fileName_; }
    int infoFlags() const { return image_ ? image_->infoFlags() : 0; }
    int pageCount() const { return pageCount_; }
    int currentPage() const { return image_ ? image_->page() : 0; }
    // 2 to the bit count (2^24 for colour).
    int colorCount() const;

    void draw(QPainter &painter, const QRect &target) const;

    // The save-as dialog, then the writer; the kit error, 0 on success. A
    // cancelled dialog (26) reports nothing, a failed write shows the error.
    int save(int options);

    // Page moves of a multi-page file; false where there is no such page.
    bool firstPage();
    bool previousPage();
    bool nextPage();
    bool lastPage();
    bool setPage(int page);

    // New objects (empty when the kit failed), page count 1.
    std::unique_ptr<ImageObject> rotated(int hundredths) const;
    std::unique_ptr<ImageObject> colorReduced(int count, int option) const;
    std::unique_ptr<ImageObject> colorIncreased(int bitCount) const;
    std::unique_ptr<ImageObject> cropped(const QRect &rect) const;
    std::unique_ptr<ImageObject> copied() const;
    static std::unique_ptr<ImageObject> fromClipboard();

    // In place.
    void invert();
    void adjustBrightness(int amount);
    // Refuses images of 4 bits or less with a message box.
    bool adjustContrast(int percent);

private:
    void changed();

    std::unique_ptr<KitImage> image_;
    QString fileName_;
    int pageCount_ = 0;
    mutable QImage drawn_; // the image as Qt draws it, made on first draw
};

// The save-as dialog: the chosen file name, empty when cancelled. The
// default cancels (no widgets); the widgets layer installs Qt's dialog.
struct SaveDialogSystem
{
    QString (*askSavePath)(const QString &suggested, const QString &filter);
};
SaveDialogSystem &saveDialogSystem();
