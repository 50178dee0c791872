// The Image menu's dialogs on a page window: each command opens one
// "Untitled" copy and leaves the page as it was; the dialogs' bars, checks,
// buttons and "Copy to OCR Settings"; the histogram window; the image open
// dialog with its preview and statistics, and File Open through it.
#include "gui_support.h"
#include "imaging_support.h"

#include "core/commands.h"
#include "core/imageglue.h"
#include "core/imagestate.h"
#include "core/progress.h"
#include "gui/dlghisto.h"
#include "gui/imagedlgs.h"
#include "gui/imageopendlg.h"
#include "gui/pixmiradoc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Starts a full program with its messages recorded, and gives short ways to reach its frame,
// documents, active page and settings.
struct Program
{
    SystemRecorder record;
    StartedProgram program;

    MainFrame *frame() const { return program.frame(); }
    DocTemplate *docs() const { return program.app->documents(); }
    PixmiraDoc *active() const { return docs()->activeDocument(); }
    FilterSettings &settings() const { return program.app->settings(); }
    // Wraps the image in a new document titled Page, which the tests then drive through the
    // frame's commands.
    PixmiraDoc *adopt(std::unique_ptr<KitImage> image)
    {
        return docs()->newDocument(std::make_unique<ImageObject>(std::move(image)), QStringLiteral("Page"));
    }
    // updateCommands runs first, so the action's enabled state matches the window that is active
    // now rather than when the actions were last refreshed.
    bool enabled(int command) const
    {
        frame()->updateCommands();
        return frame()->commandAction(command)->isEnabled();
    }
};

// Finds a control by the object name made from its numeric id. It uses EXPECT_TRUE because gtest's
// fatal assertions work only in functions returning void, so a missing control is reported and
// nullptr is returned.
template <typename Control = QWidget>
Control *control(QWidget *dialog, int id)
{
    auto *found = dialog->findChild<Control *>(QString::number(id));
    EXPECT_TRUE(found) << "control " << id;
    return found;
}

// Clicks a standard button of the dialog's button box, so the dialog's own OK or Cancel handling
// runs.
void press(QDialog *dialog, QDialogButtonBox::StandardButton button)
{
    dialog->findChild<QDialogButtonBox *>()->button(button)->click();
}

// A grey page with a dark bar and a mid-grey block, rows with padding.
std::unique_ptr<KitImage> greyPage(int width = 203, int height = 101)
{
    auto page = std::make_unique<KitImage>(width, height, 8);
    // The dark bar fills columns 40 to 47 at grey 10. Elsewhere, rows below 60 are 120 and the
    // rest is 220. 203 columns do not fill whole 4-byte rows, so each row ends in padding.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            setKitPixel(*page, x, y, x >= 40 && x < 48 ? 10 : (y > 60 ? 120 : 220));
    return page;
}

bool sameBytes(const KitImage &a, const KitImage &b)
{
    // Compares the whole buffer, padding included, so any write to the page shows up.
    return a.byteCount() == b.byteCount() && std::memcmp(a.bits(), b.bits(), a.byteCount()) == 0;
}

} // namespace

TEST(ImageMenu, EveryCommandOpensOneUntitledCopyAndLeavesThePage)
{
    Program p;
    PixmiraDoc *page = p.adopt(greyPage());
    const auto before = kitCopy(*page->image()->image());
    // Each row gives the command, what to do in its dialog, a check of the new page, and whether
    // hCurrentImage must move to that page. Background Equalize opens no dialog and must keep the
    // bar below 40. Sharpen must leave flat paper at (150, 20) at 220.
    const struct
    {
        int command;
        std::function<void(QDialog *)> answer; // none: no dialog
        std::function<void(const KitImage &)> check;
        bool current;
    } commands[] = {
        {Command::ImageColors,
         [](QDialog *d) {
             control<QRadioButton>(d, ImgColors::Colors2)->click();
             press(d, QDialogButtonBox::Ok);
         },
         [](const KitImage &made) { EXPECT_EQ(made.bitCount(), 1); }, true},
        {Command::RotateOther,
         [](QDialog *d) {
             // A 90-degree turn swaps the sides, so 203 by 101 becomes 101 by 203.
             control<QLineEdit>(d, RotateDlg::AngleEdit)->setText("90");
             press(d, QDialogButtonBox::Ok);
         },
         [](const KitImage &made) { EXPECT_EQ(QSize(made.width(), made.height()), QSize(101, 203)); }, false},
        {Command::RotateOtherKey,
         [](QDialog *d) {
             // A 180-degree turn moves bar column 44 to 203 - 1 - 44 = 158 and row 0 to the bottom
             // row, so that pixel is still grey 10.
             control<QLineEdit>(d, RotateDlg::AngleEdit)->setText("180");
             press(d, QDialogButtonBox::Ok);
         },
         [](const KitImage &made) { EXPECT_EQ(kitPixel(made, 203 - 1 - 44, 0), 10); }, false},
        {Command::Brightness,
         [](QDialog *d) {
             // One page step adds 10. The check reads (100, 80), which was 120, so it must come
             // out brighter than 120.
             control<QScrollBar>(d, BrightnessDlg::AmountBar)->triggerAction(QAbstractSlider::SliderPageStepAdd);
             EXPECT_EQ(control<QLabel>(d, BrightnessDlg::AmountValue)->text(), "  10    ");
             press(d, QDialogButtonBox::Ok);
         },
         [](const KitImage &made) { EXPECT_GT(kitPixel(made, 100, 80), 120); }, true},
        {Command::Contrast,
         [](QDialog *d) {
             // The check reads (100, 10), paper at 220, which more contrast must push higher.
             control<QLineEdit>(d, ImgContrast::PercentEdit)->setText("50");
             press(d, QDialogButtonBox::Ok);
         },
         [](const KitImage &made) { EXPECT_GT(kitPixel(made, 100, 10), 220); }, true},
        {Command::GammaCorrection,
         [](QDialog *d) {
             // One page step of gamma must lift the 120 grey at (100, 80).
             control<QScrollBar>(d, GammaDlg::AmountBar)->triggerAction(QAbstractSlider::SliderPageStepAdd);
             press(d, QDialogButtonBox::Ok);
         },
         [](const KitImage &made) { EXPECT_GT(kitPixel(made, 100, 80), 120); }, true},
        {Command::Scale,
         [](QDialog *d) {
             // Half of 203 columns is 101.
             control<QPushButton>(d, ScaleDlg::Half)->click();
             press(d, QDialogButtonBox::Ok);
         },
         [](const KitImage &made) { EXPECT_EQ(made.width(), 101); }, true},
        {Command::Binarize, [](QDialog *d) { press(d, QDialogButtonBox::Ok); },
         [](const KitImage &made) {
             // The bar at grey 10 must become 0, and the paper at 220 must become 255.
             EXPECT_EQ(kitPixel(made, 44, 50), 0);
             EXPECT_EQ(kitPixel(made, 150, 20), 255);
         },
         true},
        {Command::BackgroundEqualize, nullptr, [](const KitImage &made) { EXPECT_LT(kitPixel(made, 44, 50), 40); },
         true},
        {Command::Sharpen, [](QDialog *d) { press(d, QDialogButtonBox::Ok); },
         [](const KitImage &made) { EXPECT_EQ(kitPixel(made, 150, 20), 220); }, true},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.command);
        // The original page is made active again each round, since each command leaves its new
        // copy active.
        p.frame()->mdiArea()->setActiveSubWindow(page->frame());
        ASSERT_TRUE(p.enabled(c.command));
        // hCurrentImage is set to the page, so the check below can tell whether the command moved
        // it.
        hCurrentImage = page->image()->image();
        const size_t count = p.docs()->documents().size();
        // The answer is queued first, since sendCommand returns only after the dialog has been
        // answered.
        if (c.answer)
            onNextDialog<QDialog>(c.answer);
        ASSERT_TRUE(p.frame()->sendCommand(c.command));
        ASSERT_EQ(p.docs()->documents().size(), count + 1) << "one new window";
        PixmiraDoc *made = p.active();
        ASSERT_NE(made, page);
        EXPECT_EQ(made->title(), "Untitled");
        EXPECT_EQ(made->frame()->windowTitle(), "Untitled");
        c.check(*made->image()->image());
        EXPECT_EQ(hCurrentImage, c.current ? made->image()->image() : page->image()->image());
        // before was copied ahead of the loop, so every command is checked against the page's
        // first state.
        EXPECT_TRUE(sameBytes(*page->image()->image(), *before)) << "the page is as it was, byte for byte";
        // Progress must be back at stage 0 after each command.
        EXPECT_EQ(nProgressStage, 0);
    }
    // Any message box shown during the loop would appear here as a failure.
    EXPECT_TRUE(p.record->messages.isEmpty()) << p.record->messages.join('\n').toStdString();
}

TEST(ImageMenu, CancelOpensNothingAndPagesDrawnToTheirWindowAreLeftAlone)
{
    Program p;
    p.adopt(greyPage());
    const size_t count = p.docs()->documents().size();
    for (int command : {int(Command::ImageColors), int(Command::Brightness), int(Command::Scale),
                        int(Command::Binarize), int(Command::Sharpen), int(Command::RotateOther)}) {
        // Cancel in each dialog must leave the document count as it was.
        onNextDialog<QDialog>([](QDialog *d) { press(d, QDialogButtonBox::Cancel); });
        ASSERT_TRUE(p.frame()->sendCommand(command)) << command;
        EXPECT_EQ(p.docs()->documents().size(), count) << command;
    }
    auto scaled = greyPage();
    // Once a page carrying KitInfoScaledToWindow is active, Colors, Binarize, Background Equalize
    // and Histogram are disabled.
    scaled->setInfoFlags(KitInfoScaledToWindow);
    p.adopt(std::move(scaled));
    for (int command : {int(Command::ImageColors), int(Command::Binarize), int(Command::BackgroundEqualize),
                        int(Command::Histogram)})
        EXPECT_FALSE(p.enabled(command)) << command;
}

TEST(ImageMenu, ScaleButtonsAndTheEightBitFactor)
{
    Program p;
    p.adopt(std::make_unique<KitImage>(1001, 501, 24));
    onNextDialog<QDialog>([](QDialog *d) {
        auto *width = control<QLineEdit>(d, ScaleDlg::WidthEdit);
        auto *height = control<QLineEdit>(d, ScaleDlg::HeightEdit);
        EXPECT_EQ(width->text(), "1001") << "starts at the page's size";
        // Half gives 500 by 250 from 1001 by 501. Quadruple then works from those values, not from
        // the page's size, and gives 2000 by 1000.
        control<QPushButton>(d, ScaleDlg::Half)->click();
        EXPECT_EQ(width->text() + " x " + height->text(), "500 x 250");
        control<QPushButton>(d, ScaleDlg::Quadruple)->click();
        EXPECT_EQ(width->text() + " x " + height->text(), "2000 x 1000");
        press(d, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::Scale));
    EXPECT_EQ(QSize(p.active()->image()->image()->width(), p.active()->image()->image()->height()),
              QSize(2000, 1000));

    p.adopt(std::make_unique<KitImage>(1000, 400, 8));
    // A width of 499 out of 1000 is a factor of 0.499, which is made 0.5, so the copy is 500 wide.
    // A width of 498 is kept.
    for (const auto &[typed, made] : {std::pair{"499", 500}, {"498", 498}}) {
        const QString width = QString::fromLatin1(typed);
        onNextDialog<QDialog>([width](QDialog *d) {
            control<QLineEdit>(d, ScaleDlg::WidthEdit)->setText(width);
            press(d, QDialogButtonBox::Ok);
        });
        PixmiraDoc *page = p.active();
        ASSERT_TRUE(p.frame()->sendCommand(Command::Scale));
        EXPECT_EQ(p.active()->image()->image()->width(), made) << typed;
        // The original page is made active again so the next round scales its 1000 columns, not
        // the copy.
        p.frame()->mdiArea()->setActiveSubWindow(page->frame());
    }

    // Sizes the kit cannot make are refused in the dialog, which stays open.
    const size_t count = p.docs()->documents().size();
    // Each refused OK shows one more message and leaves the dialog open: a height of 0 first, then
    // 30000 by 30000, which is past the pixel limit.
    onNextDialog<QDialog>([&p](QDialog *d) {
        control<QLineEdit>(d, ScaleDlg::HeightEdit)->setText("0");
        press(d, QDialogButtonBox::Ok);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(p.record->messages.size(), 1);
        control<QLineEdit>(d, ScaleDlg::WidthEdit)->setText("30000");
        control<QLineEdit>(d, ScaleDlg::HeightEdit)->setText("30000");
        press(d, QDialogButtonBox::Ok);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(p.record->messages.size(), 2);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::Scale));
    EXPECT_EQ(p.docs()->documents().size(), count);
}

TEST(ImageMenu, RotateRefusesZeroAndScrollsNoLowerThanAHundredth)
{
    Program p;
    p.adopt(greyPage());
    const size_t count = p.docs()->documents().size();
    onNextDialog<QDialog>([&p](QDialog *d) {
        auto *edit = control<QLineEdit>(d, RotateDlg::AngleEdit);
        // The edit starts at the default angle of 1, shown with two decimals and four trailing
        // spaces.
        EXPECT_EQ(edit->text(), "1.00    ");
        edit->setText("0");
        press(d, QDialogButtonBox::Ok);
        EXPECT_TRUE(d->isVisible()) << "refused by the range check";
        ASSERT_EQ(p.record->messages.size(), 1);
        EXPECT_TRUE(p.record->messages[0].contains("0.01 and 359.99"));
        edit->setText("12");
        // editingFinished is emitted by hand, as leaving the edit would do, and the bar must
        // follow the typed 12.
        emit edit->editingFinished();
        auto *bar = control<QScrollBar>(d, RotateDlg::AngleBar);
        EXPECT_EQ(bar->value(), 12) << "leaving the edit moves the bar";
        // From bar value 1, a line step down would reach 0, so the angle stops at 0.01 and the bar
        // stays at 1.
        bar->setValue(1);
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(edit->text(), "0.01    ");
        EXPECT_EQ(bar->value(), 1);
        press(d, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::RotateOther));
    EXPECT_EQ(p.docs()->documents().size(), count + 1);
}

TEST(ImageMenu, GammaReopensAtItsLastValueAndCopiesToTheOcrSettings)
{
    Program p;
    PixmiraDoc *page = p.adopt(greyPage());
    onNextDialog<QDialog>([](QDialog *d) {
        auto *bar = control<QScrollBar>(d, GammaDlg::AmountBar);
        // Two page steps of 10 from 0 give 20.
        EXPECT_EQ(bar->value(), 0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(control<QLabel>(d, GammaDlg::AmountValue)->text(), "  20    ");
        press(d, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::GammaCorrection));
    // OK stores the amount under GammaMenu.
    EXPECT_EQ(p.program.stored("FilterConfig/GammaMenu"), "20");

    // The original page is made active again, since OK left the new copy active.
    p.frame()->mdiArea()->setActiveSubWindow(page->frame());
    const size_t count = p.docs()->documents().size();
    onNextDialog<QDialog>([](QDialog *d) {
        auto *bar = control<QScrollBar>(d, GammaDlg::AmountBar);
        EXPECT_EQ(bar->value(), 20) << "reopened at the last value";
        // One page step down gives 10. Copy to OCR Settings stores it as GammaSize, sets it in
        // memory and closes the dialog, but opens nothing and leaves GammaMenu at 20.
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        control<QPushButton>(d, GammaDlg::CopyToOcr)->click();
        EXPECT_FALSE(d->isVisible());
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::GammaCorrection));
    EXPECT_EQ(p.docs()->documents().size(), count) << "Copy to OCR Settings applies nothing";
    EXPECT_EQ(p.settings().gammaSize, 10);
    EXPECT_EQ(p.program.stored("FilterConfig/GammaSize"), "10");
    EXPECT_EQ(p.program.stored("FilterConfig/GammaMenu"), "20");

    // A negative amount applies nothing but still opens a copy.
    onNextDialog<QDialog>([](QDialog *d) {
        // setValue alone emits no actionTriggered. Triggering SliderMove makes the bar report -30
        // the way a dragged thumb would.
        control<QScrollBar>(d, GammaDlg::AmountBar)->setValue(-30);
        control<QScrollBar>(d, GammaDlg::AmountBar)->triggerAction(QAbstractSlider::SliderMove);
        press(d, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::GammaCorrection));
    ASSERT_EQ(p.docs()->documents().size(), count + 1);
    // The copy holds the same bytes as the page: a negative amount changes no pixel, yet it is
    // still stored.
    EXPECT_TRUE(sameBytes(*p.active()->image()->image(), *page->image()->image()));
    EXPECT_EQ(p.program.stored("FilterConfig/GammaMenu"), "-30");
}

TEST(ImageMenu, BinarizeAndSharpenDialogsEditLiveAndPutBack)
{
    Program p;
    p.adopt(greyPage());
    FilterSettings &s = p.settings();
    // Binarize's window size starts at its default of 4.
    ASSERT_EQ(s.winSizeBin, 4);
    onNextDialog<QDialog>([&s](QDialog *d) {
        auto *window = control<QScrollBar>(d, ImgBinarize::WindowSizeBar);
        // A page step of 10 gives 14, which is written to the settings at once.
        window->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(control<QLabel>(d, ImgBinarize::WindowSizeValue)->text(), "  14    ");
        EXPECT_EQ(s.winSizeBin, 14) << "live";
        control<QScrollBar>(d, ImgBinarize::IntensityBar)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // Copy closes the dialog without a new page. It puts the Binarize values back, with
        // strength at 11, so the step had made 12. The chosen 14 and 12 are stored under the OCR
        // keys only.
        control<QPushButton>(d, ImgBinarize::CopyToOcr)->click();
    });
    const size_t count = p.docs()->documents().size();
    ASSERT_TRUE(p.frame()->sendCommand(Command::Binarize));
    EXPECT_EQ(p.docs()->documents().size(), count);
    EXPECT_EQ(s.winSizeBin, 4) << "Binarize keeps its own values";
    EXPECT_EQ(s.strengthSizeBin, 11);
    EXPECT_EQ(p.program.stored("FilterConfig/WinSize"), "14") << "the setting is the one chosen";
    EXPECT_EQ(p.program.stored("FilterConfig/StrengthSize"), "12");
    EXPECT_EQ(p.program.stored("FilterConfig/WinSizeBin"), "");

    onNextDialog<QDialog>([](QDialog *d) {
        // OK after a step down from 4 keeps 3 in memory and stores it.
        control<QScrollBar>(d, ImgBinarize::WindowSizeBar)->triggerAction(QAbstractSlider::SliderSingleStepSub);
        press(d, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::Binarize));
    EXPECT_EQ(s.winSizeBin, 3);
    EXPECT_EQ(p.program.stored("FilterConfig/WinSizeBin"), "3");

    onNextDialog<QDialog>([&s](QDialog *d) {
        auto *bar = control<QScrollBar>(d, ImgSharpen::IntensityBar);
        // The sharpen bar starts at 2. One page step sets 10 in the settings, while the bar itself
        // stops at 5.
        EXPECT_EQ(bar->value(), 2);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(s.sharpenSizeBin, 10);
        EXPECT_EQ(bar->value(), 5) << "the bar stays at its end";
        press(d, QDialogButtonBox::Cancel);
    });
    // Binarize's OK left its new copy active, so the first document, the page, is made active
    // before Sharpen runs.
    p.frame()->mdiArea()->setActiveSubWindow(p.docs()->documents().front()->frame());
    ASSERT_TRUE(p.frame()->sendCommand(Command::Sharpen));
    EXPECT_EQ(s.sharpenSizeBin, 2) << "Cancel puts it back";
    onNextDialog<QDialog>([](QDialog *d) {
        // One step up gives 3, and then Copy sets the radius to 3 and the depth to 1, while
        // sharpenSizeBin goes back to 2.
        control<QScrollBar>(d, ImgSharpen::IntensityBar)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        control<QPushButton>(d, ImgSharpen::CopyToOcr)->click();
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::Sharpen));
    EXPECT_EQ(s.radiusSize, 3);
    EXPECT_EQ(s.depthSize, 1);
    EXPECT_EQ(s.sharpenSizeBin, 2);
}

TEST(ImageMenu, ColorsOnAColourPage)
{
    Program p;
    auto colour = std::make_unique<KitImage>(40, 30, 24);
    // Row 5 gets a dark colour in columns 0 to 19 and a light one in columns 20 to 39.
    for (int x = 0; x < 40; ++x)
        setKitPixel(*colour, x, 5, x < 20 ? 0x203040 : 0xF0E0D0);
    p.adopt(std::move(colour));
    const size_t count = p.docs()->documents().size();
    onNextDialog<QDialog>([](QDialog *d) {
        // On a 24-bit page, the dialog starts on 24 Bit and its OK button reads Set Colors.
        EXPECT_TRUE(control<QRadioButton>(d, ImgColors::Bits24)->isChecked());
        EXPECT_EQ(d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->text(), "Set Colors");
        press(d, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::ImageColors));
    EXPECT_EQ(p.docs()->documents().size(), count) << "24 Bit on a 24-bit page does nothing";

    onNextDialog<QDialog>([](QDialog *d) {
        control<QRadioButton>(d, ImgColors::Colors2)->click();
        press(d, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::ImageColors));
    ASSERT_EQ(p.docs()->documents().size(), count + 1);
    const KitImage &two = *p.active()->image()->image();
    // Two colours make a 1-bit page where the dark half of row 5 is 0 and the light half is 1.
    EXPECT_EQ(two.bitCount(), 1);
    EXPECT_EQ(kitPixel(two, 5, 5), 0);
    EXPECT_EQ(kitPixel(two, 30, 5), 1);
}

TEST(Histogram, TwoGreysPeakAndTheWindowClosesWithItsCloseButton)
{
    Program p;
    auto page = std::make_unique<KitImage>(51, 20, 8);
    // Rows 0 to 9 are grey 60 and rows 10 to 19 are grey 200, with 510 pixels each. The two bins
    // are equal, so both reach the top.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 51; ++x)
            setKitPixel(*page, x, y, y < 10 ? 60 : 200);
    p.adopt(std::move(page));
    const size_t count = p.docs()->documents().size();
    ASSERT_TRUE(p.frame()->sendCommand(Command::Histogram));
    EXPECT_EQ(p.docs()->documents().size(), count) << "a window of its own, no document";
    QPointer<DlgHisto> window = histogramWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Image Histogram");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());

    const int h = window->height();
    // The curve starts at (11, h - 10) and has one point per grey at x = 10 + grey. Greys 60 and
    // 200 reach y = 40, while every empty bin sits on the baseline h - 10.
    const QPolygon curve = DlgHisto::curve(h);
    ASSERT_EQ(curve.size(), 257);
    EXPECT_EQ(curve[0], QPoint(11, h - 10));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(curve[i + 1], QPoint(10 + i, i == 60 || i == 200 ? 40 : h - 10)) << i;
    const QImage shown = window->grab().toImage();
    // The grabbed pixels at x = 70 and x = 210, y = 40, lie on the two peaks and are dark grey,
    // while x = 140 between them stays white.
    EXPECT_EQ(shown.pixelColor(70, 40), QColor(64, 64, 64)) << "the peak at grey 60";
    EXPECT_EQ(shown.pixelColor(210, 40), QColor(64, 64, 64)) << "the peak at grey 200";
    EXPECT_EQ(shown.pixelColor(140, 40), QColor(Qt::white));

    // A second Histogram command replaces the window. Posting DeferredDelete by hand runs the old
    // window's deletion, so the QPointer turns null.
    ASSERT_TRUE(p.frame()->sendCommand(Command::Histogram));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "one window at a time";
    window = histogramWindow();
    ASSERT_TRUE(window);
    // close() returns true, and the deferred delete then removes the window, so histogramWindow()
    // has none left.
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_FALSE(histogramWindow());
}

// ------------------------------------------------------------ Open dialog

namespace {

// A temporary folder holding a 100 by 50 image, a 1000 by 500 image, a file that starts with the
// PNG signature but holds no picture, and a subfolder named sub.
struct ImageFolder
{
    QTemporaryDir dir;
    QString small = dir.filePath("small.png");
    QString big = dir.filePath("big.png");
    QString damaged = dir.filePath("damaged.png");

    ImageFolder()
    {
        // The preview checks below expect this new 8-bit page to be drawn black.
        KitImage black(100, 50, 8);
        kitSave(black, small);
        kitSave(KitImage(1000, 500, 8), big);
        QFile file(damaged);
        file.open(QIODevice::WriteOnly);
        file.write("\x89PNG\r\n\x1a\n not really a picture");
        QDir(dir.path()).mkdir("sub");
    }
};

QLineEdit *nameBox(ImageOpenDlg &dialog)
{
    // fileNameEdit is the object name of the name field in Qt's own file dialog widget.
    return dialog.findChild<QLineEdit *>("fileNameEdit");
}

// Returns the six statistic values in the order name, size, type, depth, dimensions and date.
QStringList statistics(ImageOpenDlg &dialog)
{
    QStringList shown;
    for (auto id : {ImageOpenDlg::NameValue, ImageOpenDlg::SizeValue, ImageOpenDlg::TypeValue,
                    ImageOpenDlg::DepthValue, ImageOpenDlg::DimensionsValue, ImageOpenDlg::DateValue})
        shown << dialog.value(id)->text();
    return shown;
}

} // namespace

TEST(ImageOpen, PreviewAndStatisticsFollowTheName)
{
    ImageFolder folder;
    ImageOpenDlg dialog(folder.dir.path());
    ASSERT_TRUE(nameBox(dialog));
    EXPECT_TRUE(control<QCheckBox>(&dialog, ImageOpenDlg::ShowStatistics)->isChecked());
    EXPECT_TRUE(control<QCheckBox>(&dialog, ImageOpenDlg::PreviewImage)->isChecked());
    PreviewArea *preview = dialog.previewArea();
    // The preview area is 200 by 200, the size the fit rules were worked out for.
    ASSERT_EQ(preview->size(), QSize(200, 200));

    // Typing a name updates the preview and the statistics at once, with no button pressed.
    nameBox(dialog)->setText("small.png");
    EXPECT_EQ(dialog.previewName(), folder.small);
    ASSERT_TRUE(preview->hasImage());
    EXPECT_EQ(preview->target(), QRect(50, 75, 100, 50)) << "its own size, centred";
    const QImage drawn = preview->grab().toImage();
    // The corners of the drawn image are black, and the pixels just outside it, at (49, 75) and
    // (150, 125), show the light grey background.
    EXPECT_EQ(drawn.pixelColor(50, 75), QColor(Qt::black));
    EXPECT_EQ(drawn.pixelColor(149, 124), QColor(Qt::black));
    EXPECT_EQ(drawn.pixelColor(49, 75), QColor(192, 192, 192));
    EXPECT_EQ(drawn.pixelColor(150, 125), QColor(192, 192, 192));
    const QStringList shown = statistics(dialog);
    const QString bytes = QStringLiteral("%1 (bytes)").arg(QFileInfo(folder.small).size());
    EXPECT_EQ(shown.mid(0, 5), (QStringList{"small.png", bytes, "png", "8-bit", "100(w) x 50(h)"}));
    EXPECT_FALSE(shown[5].isEmpty());

    nameBox(dialog)->setText("big.png");
    EXPECT_EQ(preview->target(), QRect(0, 50, 200, 100)) << "fitted";
    EXPECT_EQ(dialog.value(ImageOpenDlg::DimensionsValue)->text(), "1000(w) x 500(h)");

    nameBox(dialog)->setText("*.tif");
    EXPECT_FALSE(preview->hasImage()) << "a pattern shows nothing";
    EXPECT_EQ(statistics(dialog), QStringList(6, QString()));

    // big.png is chosen first, so the folder name has something to clear.
    nameBox(dialog)->setText("big.png");
    nameBox(dialog)->setText("sub");
    EXPECT_EQ(statistics(dialog), QStringList(6, QString())) << "a folder clears the statistics";
    EXPECT_TRUE(dialog.previewName().isEmpty());

    nameBox(dialog)->setText("damaged.png");
    EXPECT_FALSE(preview->hasImage()) << "no preview, no crash";
    // A damaged file shows the kit's last error in the message line instead of a preview.
    EXPECT_EQ(dialog.value(ImageOpenDlg::MessageLine)->text(), previewErrorText(kitLastError()));
    EXPECT_FALSE(dialog.value(ImageOpenDlg::MessageLine)->text().isEmpty());
    EXPECT_EQ(statistics(dialog), QStringList(6, QString()));

    // Statistics switched off: the labels stay but are disabled.
    nameBox(dialog)->setText("small.png");
    control<QCheckBox>(&dialog, ImageOpenDlg::ShowStatistics)->setChecked(false);
    // With statistics switched off, the value labels are disabled rather than hidden.
    EXPECT_FALSE(dialog.value(ImageOpenDlg::NameValue)->isEnabled());
    control<QCheckBox>(&dialog, ImageOpenDlg::PreviewImage)->setChecked(false);
    EXPECT_FALSE(preview->hasImage());
    control<QCheckBox>(&dialog, ImageOpenDlg::PreviewImage)->setChecked(true);
    EXPECT_TRUE(preview->hasImage()) << "drawn afresh";
}

TEST(ImageOpen, FileOpenThroughThePreviewRemembersTheFolder)
{
    ImageFolder folder;
    Program p;
    p.settings().autoOcr = 0;
    // The stored FilePath is the folder the open dialog must start in.
    p.program.app->store().setString(VellumoKey::FilePath, folder.dir.path());
    // A load callback is set so the test can see it taken away while the dialog is open and put
    // back afterwards.
    kitSetLoadCallback(DrawProgress);
    bool checked = false;
    onNextDialog<ImageOpenDlg>([&](ImageOpenDlg *dialog) {
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link that the dialog reports resolved.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.dir.path()).canonicalPath());
        EXPECT_EQ(kitLoadCallback(), nullptr) << "no load progress while the dialog is open";
        nameBox(*dialog)->setText("small.png");
        // A click on the preview opens the previewed file and closes the dialog.
        QTest::mouseClick(dialog->previewArea(), Qt::LeftButton);
        checked = true;
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::FileOpen));
    ASSERT_TRUE(checked);
    EXPECT_EQ(kitLoadCallback(), &DrawProgress) << "put back";
    // The callback is cleared so that it does not carry over into later tests.
    kitSetLoadCallback(nullptr);
    ASSERT_TRUE(p.active());
    EXPECT_EQ(p.active()->title(), "small.png");
    // The stored folder has no trailing slash, the opened file heads the recent list, and the
    // status line is back to Ready.
    EXPECT_EQ(p.program.stored("Settings/FilePath"), folder.dir.path()) << "without a trailing /";
    EXPECT_EQ(p.program.app->store().recentFiles().value(0), folder.small);
    EXPECT_EQ(p.frame()->statusText(), "Ready");
    EXPECT_TRUE(p.record->messages.isEmpty());

    // A damaged file chosen: the kit's error, and nothing opens.
    const size_t count = p.docs()->documents().size();
    onNextDialog<ImageOpenDlg>([&](ImageOpenDlg *dialog) {
        // selectFile followed by accept picks the damaged file without going through the preview.
        dialog->selectFile(folder.damaged);
        static_cast<QDialog *>(dialog)->accept(); // the file dialog's own OK
    });
    ASSERT_TRUE(p.frame()->sendCommand(Command::FileOpen));
    EXPECT_EQ(p.docs()->documents().size(), count);
    ASSERT_EQ(p.record->messages.size(), 1);
    const int error = kitLastError();
    // The message title is Vellumo, and its text holds the kit's error number and error text.
    EXPECT_EQ(p.record->messages[0],
              QStringLiteral("Vellumo|Image Read error: (%1) : %2").arg(error).arg(kitErrorText(error)));

    // Cancelled: nothing said.
    onNextDialog<ImageOpenDlg>([](ImageOpenDlg *dialog) { dialog->reject(); });
    // Rejecting the dialog shows no message and opens nothing.
    ASSERT_TRUE(p.frame()->sendCommand(Command::FileOpen));
    EXPECT_EQ(p.record->messages.size(), 1);
    EXPECT_EQ(p.docs()->documents().size(), count);
}
