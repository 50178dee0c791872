// PixmiraDoc: one page image document in its own window of the frame's MDI
// area, and DocTemplate, which makes documents with their windows and
// carries the document commands: saving, the clipboard, the page moves, the
// image commands that open their result as a new "Untitled" document, the
// zoom and printing.
#pragma once

#include "core/filtersettings.h"
#include "core/imageobject.h"
#include "gui/pixmiraview.h"

#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class DocTemplate;
class KitImage;
class MainFrame;
class PixmiraDoc;
class QPrinter;

// The zoom's factor; 1 while no zoom window is open.
extern float fZoomFactor;
// Zoom steps stop before the zoomed image would pass this many pixels.
inline constexpr long long ZoomPixelLimit = 1LL << 26;

// The image commands that update handlers disable for images drawn scaled
// to their window.
bool commandsApply(const PixmiraDoc &doc);

class PixmiraDoc : public QObject
{
    Q_OBJECT

public:
    explicit PixmiraDoc(DocTemplate &docTemplate);
    ~PixmiraDoc() override;

    ImageObject *image() const { return image_.get(); }
    void setImage(std::unique_ptr<ImageObject> image);

    QString title() const { return title_; }
    void setTitle(const QString &title);
    QString pathName() const { return pathName_; }
    // The path and, as title, the file name.
    void setPathName(const QString &path);
    bool isModified() const { return modified_; }
    void setModifiedFlag(bool modified) { modified_ = modified; }

    // Opens a file: every page in turn, each read when "AutoOCR" is 1.
    // False (contents deleted) when the file cannot be loaded.
    bool onOpenDocument(const QString &path);
    void deleteContents();

    // "%s - %d x %d, %d Colors" up to 256 colours, else "%s - %d x %d,
    // 24-Bit Color".
    void updateStatusText(const QString &name);
    // A new document of this template holding the object, titled
    // "Untitled"; an empty object shows the kit's last error (not a cancel).
    PixmiraDoc *openResultAsNewDocument(std::unique_ptr<ImageObject> result);

    void updateAllViews();
    PixmiraView *view() const { return view_; }
    QMdiSubWindow *frame() const { return frame_; }

private:
    friend class DocTemplate;

    DocTemplate &template_;
    std::unique_ptr<ImageObject> image_;
    QString title_;
    QString pathName_;
    bool modified_ = false;
    QPointer<QMdiSubWindow> frame_;
    QPointer<PixmiraView> view_;
};

class DocTemplate : public QObject
{
    Q_OBJECT

public:
    DocTemplate(MainFrame &frame, FilterSettings &settings);
    ~DocTemplate() override;

    MainFrame &mainFrame() const { return frame_; }
    FilterSettings &settings() const { return settings_; }

    // The document opener: a new document opened from the file, its window
    // shown; false when the file cannot be read.
    bool openDocumentFile(const QString &path);
    // A new document around the object, with its window made and shown.
    PixmiraDoc *newDocument(std::unique_ptr<ImageObject> image, const QString &title, bool maximised = false);
    // Closes the document's window and frees the document.
    void closeDocument(PixmiraDoc *doc);

    PixmiraDoc *activeDocument() const;
    std::vector<PixmiraDoc *> documents() const;
    PixmiraDoc *zoomDocument() const { return zoomDoc_; }

    // Reads an opened page when "AutoOCR" is 1 (the recognition pipeline),
    // leaving "Ready" or its word about the page in the status bar.
    void setOpenPageReader(std::function<void(PixmiraDoc &, KitImage &)> reader);

    // The printer that Print Setup, Print and Print Preview share.
    QPrinter &printer();
    // Prints the document's pages on the printer (the page range it asks).
    void printDocument(PixmiraDoc &doc, QPrinter &printer, bool preview);

    // Image commands, also reached through the frame's routes.
    void onZoom(int command);
    void onNormalViewing();

private:
    friend class PixmiraDoc;
    friend class DocFrame;

    void registerCommands();
    void route(int id, std::function<void(PixmiraDoc &)> run, std::function<bool(const PixmiraDoc &)> enabled);
    void frameClosing(PixmiraDoc *doc);
    QMdiSubWindow *createFrame(PixmiraDoc *doc);

    void onCopy(PixmiraDoc &doc);
    void onCut(PixmiraDoc &doc);
    void onPageMove(PixmiraDoc &doc, int command);
    void onNewFromResult(PixmiraDoc &doc, std::unique_ptr<ImageObject> result);
    void onOneBitCommand(PixmiraDoc &doc, int command);
    void onResolutionEnhancement(PixmiraDoc &doc);

    // The Image menu's dialogs and the commands behind them
    // (imagecommands.cpp).
    void registerImageCommands();
    void openResult(PixmiraDoc &doc, std::unique_ptr<KitImage> result, bool current);
    void onImageColors(PixmiraDoc &doc);
    void onImageRotateOther(PixmiraDoc &doc);
    void onImageBrightness(PixmiraDoc &doc);
    void onImageContrast(PixmiraDoc &doc);
    void onImageGamma(PixmiraDoc &doc);
    void onImageScale(PixmiraDoc &doc);
    void onImageBinarize(PixmiraDoc &doc);
    void onImageBackgroundEqualize(PixmiraDoc &doc);
    void onImageSharpen(PixmiraDoc &doc);
    void onHistogram(PixmiraDoc &doc);
    void onPrint(PixmiraDoc &doc, bool preview);

    MainFrame &frame_;
    FilterSettings &settings_;
    std::vector<std::unique_ptr<PixmiraDoc>> docs_;
    QPointer<PixmiraDoc> zoomDoc_;
    std::function<void(PixmiraDoc &, KitImage &)> pageReader_;
    std::unique_ptr<QPrinter> printer_;
};

// A document's window: closing it frees the document.
class DocFrame : public QMdiSubWindow
{
    Q_OBJECT

public:
    DocFrame(DocTemplate &docTemplate, PixmiraDoc *doc);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    DocTemplate &template_;
    QPointer<PixmiraDoc> doc_;
};
