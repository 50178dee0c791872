// The Image menu's commands: each shows its dialog, then works on a copy of
// the page, whose result opens as a new "Untitled" document; the page
// itself never changes. The histogram opens its own window.
#include "gui/pixmiradoc.h"

#include "core/commands.h"
#include "core/imagedialogs.h"
#include "core/imageedits.h"
#include "core/imagestate.h"
#include "gui/dlghisto.h"
#include "gui/imagedlgs.h"
#include "gui/mainframe.h"

#include <QPointer>

namespace {

// Dereferences the document's image object and its page without checking either, so every caller
// needs a page present; the dialog commands check this through confirmed() before reaching here.
const KitImage &pageOf(const PixmiraDoc &doc)
{
    return *doc.image()->image();
}

std::unique_ptr<KitImage> pageCopy(const PixmiraDoc &doc)
{
    return kitCopy(pageOf(doc));
}

// A dialog's event loop may outlive the document (it can be closed from
// elsewhere meanwhile): its answer is used only while the page is there.
bool confirmed(QDialog &dialog, const QPointer<PixmiraDoc> &doc)
{
    // The order matters: exec() runs first, then the QPointer, which is null once the document is
    // destroyed, guards the calls on doc. An accepted dialog for a closed document, or for one
    // without a page, counts as cancelled.
    return dialog.exec() == QDialog::Accepted && doc && doc->image() && doc->image()->image();
}

} // namespace

void DocTemplate::registerImageCommands()
{
    using namespace Command;
    // Maps each command id to the handler it runs; RotateOther and RotateOtherKey both run
    // onImageRotateOther, so two ids share one handler.
    const struct
    {
        int id;
        void (DocTemplate::*run)(PixmiraDoc &);
    } commands[] = {
        {ImageColors, &DocTemplate::onImageColors},
        {RotateOther, &DocTemplate::onImageRotateOther},
        {RotateOtherKey, &DocTemplate::onImageRotateOther},
        {Brightness, &DocTemplate::onImageBrightness},
        {Contrast, &DocTemplate::onImageContrast},
        {GammaCorrection, &DocTemplate::onImageGamma},
        {Scale, &DocTemplate::onImageScale},
        {Binarize, &DocTemplate::onImageBinarize},
        {BackgroundEqualize, &DocTemplate::onImageBackgroundEqualize},
        {Sharpen, &DocTemplate::onImageSharpen},
        {Histogram, &DocTemplate::onHistogram},
    };
    for (const auto &command : commands)
        route(command.id, [this, run = command.run](PixmiraDoc &doc) { (this->*run)(doc); }, commandsApply);
    installHistogramWindow();
}

void DocTemplate::openResult(PixmiraDoc &doc, std::unique_ptr<KitImage> result, bool current)
{
    auto object = std::make_unique<ImageObject>(std::move(result));
    // With current true the result goes to onNewFromResult; with false it goes to
    // openResultAsNewDocument, and views are updated only when that reports success. Rotate always
    // passes false; binarize and background equalize pass whether their edit changed the copy.
    if (current) {
        onNewFromResult(doc, std::move(object));
        return;
    }
    if (doc.openResultAsNewDocument(std::move(object)))
        doc.updateAllViews();
}

void DocTemplate::onImageColors(PixmiraDoc &doc)
{
    const int colors = doc.image()->colorCount();
    ImgColors dialog(colors, &frame_);
    if (!confirmed(dialog, &doc))
        return;
    const ColorsAction action = colorsAction(colors, dialog.target());
    // colorsAction decides from the page's count and the chosen target: Nothing opens no document,
    // Reduce calls kitReduceColors with ColorsOption, and any other kind calls kitIncreaseColors.
    if (action.kind == ColorsAction::Nothing)
        return;
    openResult(doc,
               action.kind == ColorsAction::Reduce ? kitReduceColors(pageOf(doc), action.value, ColorsOption)
                                                   : kitIncreaseColors(pageOf(doc), action.value),
               true);
}

void DocTemplate::onImageRotateOther(PixmiraDoc &doc)
{
    RotateDlg dialog(&frame_);
    if (confirmed(dialog, &doc))
        openResult(doc, kitRotate(pageOf(doc), dialog.hundredths()), false);
}

void DocTemplate::onImageBrightness(PixmiraDoc &doc)
{
    BrightnessDlg dialog(&frame_);
    if (!confirmed(dialog, &doc))
        return;
    std::unique_ptr<KitImage> copy = pageCopy(doc);
    kitBrightness(*copy, dialog.amount());
    openResult(doc, std::move(copy), true);
}

void DocTemplate::onImageContrast(PixmiraDoc &doc)
{
    ImgContrast dialog(&frame_);
    if (!confirmed(dialog, &doc))
        return;
    std::unique_ptr<KitImage> copy = pageCopy(doc);
    kitContrast(*copy, dialog.percent()); // pages of 16 colours or fewer stay as they are
    openResult(doc, std::move(copy), true);
}

void DocTemplate::onImageGamma(PixmiraDoc &doc)
{
    GammaDlg dialog(settings_, frame_.store(), &frame_);
    if (!confirmed(dialog, &doc))
        return;
    std::unique_ptr<KitImage> copy = pageCopy(doc);
    // Only a positive amount changes the copy; with zero or less the unchanged copy still opens as
    // a result, and applied() is called either way.
    if (dialog.model().amount() > 0)
        kitBrightness(*copy, dialog.model().amount());
    dialog.model().applied();
    openResult(doc, std::move(copy), true);
}

void DocTemplate::onImageScale(PixmiraDoc &doc)
{
    const QSize size(pageOf(doc).width(), pageOf(doc).height());
    ScaleDlg dialog(size, &frame_);
    // Accepting with the page's own size opens nothing, e.g. an 800 by 600 page left at 800 by
    // 600.
    if (!confirmed(dialog, &doc) || dialog.chosenSize() == size)
        return;
    openResult(doc, scaledImage(pageOf(doc), dialog.chosenSize()), true);
}

void DocTemplate::onImageBinarize(PixmiraDoc &doc)
{
    ImgBinarize dialog(settings_, frame_.store(), &frame_);
    if (!confirmed(dialog, &doc))
        return;
    std::unique_ptr<KitImage> copy = pageCopy(doc);
    const bool changed = binarizeImage(*copy, settings_);
    openResult(doc, std::move(copy), changed);
}

void DocTemplate::onImageSharpen(PixmiraDoc &doc)
{
    ImgSharpen dialog(settings_, frame_.store(), &frame_);
    if (!confirmed(dialog, &doc))
        return;
    std::unique_ptr<KitImage> copy = pageCopy(doc);
    sharpenImage(*copy, settings_);
    openResult(doc, std::move(copy), true);
}

void DocTemplate::onImageBackgroundEqualize(PixmiraDoc &doc)
{
    // No dialog here, so the copy is edited at once; equalizeBackground receives the owning
    // pointer itself, not the image.
    std::unique_ptr<KitImage> copy = pageCopy(doc);
    const bool changed = equalizeBackground(copy);
    openResult(doc, std::move(copy), changed);
}

void DocTemplate::onHistogram(PixmiraDoc &doc)
{
    // The histogram reads the page directly, with no copy and no new document.
    showPageHistogram(pageOf(doc));
}
