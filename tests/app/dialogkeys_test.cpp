// Vellumo's dialogs by keys alone: every control is in the Tab cycle, each
// value is set by keys on the focused control (the value bars by the arrow
// keys, Page Up/Down and Home/End), the bars bear the name of what they
// set and their value labels follow, and the dialog's result carries what
// the keys set.
#include "gui_support.h"

#include "core/camera.h"
#include "core/commands.h"
#include "core/imagekit.h"
#include "gui/aboutdlg.h"
#include "gui/camconfigdlg.h"
#include "gui/cameradlg.h"
#include "gui/dirwatcherdlg.h"
#include "gui/imagedlgs.h"
#include "gui/imageopendlg.h"
#include "gui/imgsrcdlg.h"
#include "gui/valuebar.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A control of a dialog: its object name, "ok" for the OK button, or
// "button:" and a button's text.
QWidget *findControl(QDialog *dialog, const QString &name)
{
    // Matches "ok" first, then the "button:" prefix, and only then an object name, so a widget
    // whose object name is "ok" or starts with "button:" is never found by its name.
    if (name == QLatin1String("ok"))
        return dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // The prefix "button:" is seven characters long, so mid(7) leaves the button text; the first
    // button whose text matches exactly is returned, and no match gives null, which the callers'
    // ASSERT_TRUE reports.
    if (name.startsWith(QLatin1String("button:"))) {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
            if (button->text() == name.mid(7))
                return button;
        return nullptr;
    }
    // findChild searches recursively, so a control nested in a group box or another container is
    // found too; with duplicate object names, the first one Qt finds is returned.
    return dialog->findChild<QWidget *>(name);
}

// What a user can operate: buttons, bars, fields, lists; not the parts of
// one (a list's scroll bars, a combo box's field).
bool isControl(const QWidget *widget, const QWidget *dialog)
{
    // Only these kinds of widget count as controls, so labels, frames and group boxes are never
    // checked for Tab reach.
    if (!qobject_cast<const QAbstractButton *>(widget) && !qobject_cast<const QAbstractSlider *>(widget) &&
        !qobject_cast<const QLineEdit *>(widget) && !qobject_cast<const QComboBox *>(widget) &&
        !qobject_cast<const QAbstractItemView *>(widget) && !qobject_cast<const QAbstractSpinBox *>(widget))
        return false;
    // Walks up to the dialog: a widget inside a scroll area, a combo box or a spin box is one of
    // its parts and is reached through it, so it is not counted on its own.
    for (const QWidget *up = widget->parentWidget(); up && up != dialog; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(up) || qobject_cast<const QComboBox *>(up) ||
            qobject_cast<const QAbstractSpinBox *>(up))
            return false;
    // Hidden or disabled controls are skipped, since Tab cannot land on them.
    return widget->isVisible() && widget->isEnabled();
}

// Builds a label for failure messages from the class name, the object name and, for buttons, the
// text, as in "QPushButton 'ok' OK"; other widgets end with an empty text.
QString nameOf(const QWidget *widget)
{
    const QString text = qobject_cast<const QAbstractButton *>(widget)
                             ? static_cast<const QAbstractButton *>(widget)->text()
                             : QString();
    return QStringLiteral("%1 '%2' %3")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text);
}

// The widgets that Tab visits from the focus, once round.
QList<QWidget *> tabCycle()
{
    // Relies on the focus moving round a closed loop: the walk stops at the first widget seen
    // twice or when nothing has the focus, and the cap of 300 presses ends it if the focus never
    // repeats.
    QList<QWidget *> visited;
    for (int i = 0; i < 300; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || visited.contains(focus))
            break;
        visited.append(focus);
        // The key goes to the focused widget itself, so a control that takes Tab for itself ends
        // the walk there and leaves the later controls unvisited.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return visited;
}

// The radio buttons of an exclusive group share one place in the Tab
// cycle, the one last focused, and the arrow keys move within the group;
// any other control is its own group.
QList<QWidget *> radioGroup(QWidget *widget)
{
    // Anything but a radio button is a group of one.
    auto *radio = qobject_cast<QRadioButton *>(widget);
    if (!radio)
        return {widget};
    QList<QWidget *> group;
    // An explicit QButtonGroup comes first, and its buttons may have different parents.
    if (radio->group()) {
        for (QAbstractButton *each : radio->group()->buttons())
            group.append(each);
    } else if (radio->autoExclusive()) {
        for (QRadioButton *each : radio->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
            if (each->autoExclusive())
                group.append(each);
    }
    return group;
}

// Presses Tab on the focus until `target` (or its radio group) has it,
// then the arrow keys within the group.
bool tabTo(QWidget *target)
{
    // For a radio target, the whole group shares one Tab stop, so the Tab presses stop as soon as
    // any member has the focus.
    const QList<QWidget *> group = radioGroup(target);
    for (int i = 0; i < 300 && !group.contains(QApplication::focusWidget()); ++i) {
        // Returns false at once when the focus is lost, because a key sent to no widget changes
        // nothing and the loop would only run to its cap.
        if (!QApplication::focusWidget())
            return false;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Down is tried first and then Up, each at most group.size() times, so the target is reached
    // from any member whichever way the arrows go; a target that is not a radio button already has
    // the focus here.
    for (const Qt::Key arrow : {Qt::Key_Down, Qt::Key_Up})
        for (int i = 0; i < group.size() && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), arrow);
    return QApplication::focusWidget() == target;
}

QString accessibleName(QWidget *widget)
{
    // Reads the name that a screen reader announces, through Qt's accessibility interface; a
    // widget without an interface gives an empty string, which fails any expected name.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QString shownText(QWidget *widget)
{
    // Only labels and line edits are read; any other widget gives an empty text, so a "shows"
    // check naming one can only pass with an empty expected text.
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    return QString();
}

// One control reached by Tab and worked by keys.
struct Step
{
    QString control;
    // Sent in order to the widget that holds the focus after tabTo, which is the target even for a
    // radio group.
    QList<QKeyCombination> keys = {}; // pressed on it
    QString typed = {};               // then typed into it; FOLDER: the test's folder
    QString name = {};                // its accessible name, when given
    // Split at '=' into the object name of a widget and the exact text expected in it, padding
    // spaces included, as in "123=  89    "; only the first two parts are used, so the expected
    // text cannot itself contain '='.
    QString shows = {};               // "control=text" shown afterwards
};

struct Program
{
    // Declared before program, so by the language's rules it is constructed first and destroyed
    // last, around the program's whole life.
    SystemRecorder record;
    StartedProgram program;
    // Collects the command ids that the About dialog's callback passes on, in the order they came.
    QList<int> commands;
    // A fresh temporary directory for each case; the Wireless Capture and Open cases use its path.
    QTemporaryDir folder;

    FilterSettings &settings() const { return program.app->settings(); }
    VellumoSettings &store() const { return program.app->store(); }
    MainFrame *frame() const { return program.frame(); }
};

struct DialogCase
{
    // Also the SCOPED_TRACE label that names the case in a failure.
    const char *title;
    // Returns a new dialog that the test then owns through a unique_ptr.
    std::function<QDialog *(Program &)> open;
    QList<Step> steps;
    // After the dialog has ended with `result`.
    std::function<void(Program &, QDialog *, int result)> check;
};

// Short names so the step tables read as key lists; each converts implicitly to a QKeyCombination
// with no modifier.
constexpr QKeyCombination Home = Qt::Key_Home, End = Qt::Key_End, PageUp = Qt::Key_PageUp,
                          PageDown = Qt::Key_PageDown, Left = Qt::Key_Left, Right = Qt::Key_Right,
                          Down = Qt::Key_Down, Space = Qt::Key_Space;

// Two cameras in the chooser, put back at the end.
struct TwoCameras
{
    TwoCameras()
    {
        // Replaces only the device lister, so the chooser offers these two devices, at indexes 0
        // and 1.
        cameraSystem().listDevices = [] {
            return QList<CameraDevice>{{QStringLiteral("/memory/0"), QStringLiteral("Desk Camera")},
                                       {QStringLiteral("/memory/1"), QStringLiteral("Book Camera")}};
        };
    }
    // Resets the whole camera system to its defaults, not only the lister, so any other camera
    // hook a case changed is reset as well.
    ~TwoCameras() { cameraSystem() = cameraDefaultSystem(); }
};

const QList<DialogCase> &dialogCases()
{
    // A function-local static, built on the first call and shared by every later one.
    static const QList<DialogCase> cases{
        {"Adjust Brightness", [](Program &p) { return new BrightnessDlg(p.frame()); },
         {{"200", {End, PageUp, Left}, {}, "Brightness", "123=  89    "}, {"ok", {Space}}},
         [](Program &, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // End, Page Up and Left walk back from the top by one page and one step to 89, which
             // the value label shows with its padding as "  89    ".
             EXPECT_EQ(static_cast<BrightnessDlg *>(d)->amount(), 89);
         }},
        {"Gamma Correction", [](Program &p) { return new GammaDlg(p.settings(), p.store(), p.frame()); },
         {{"168", {Home, PageDown, Right}, {}, "Gamma Correction", "169= -39    "}, {"363"}, {"ok", {Space}}},
         [](Program &, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // Home, Page Down and Right walk up from the bottom by one page and one step to -39.
             EXPECT_EQ(static_cast<GammaDlg *>(d)->model().amount(), -39);
         }},
        {"Adjust Binarization", [](Program &p) { return new ImgBinarize(p.settings(), p.store(), p.frame()); },
         {{"351", {End, PageUp, Left}, {}, "Binarization Window Size", "1431=  14    "},
          {"354", {Home, PageDown, Right}, {}, "Binarization Intensity", "1424=  16    "},
          {"357"},
          {"ok", {Space}}},
         [](Program &p, QDialog *, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // The dialog writes both values into the shared settings and into the store; stored()
             // reads back the saved text.
             EXPECT_EQ(p.settings().winSizeBin, 14);
             EXPECT_EQ(p.settings().strengthSizeBin, 16);
             EXPECT_EQ(p.program.stored("FilterConfig/WinSizeBin"), "14");
             EXPECT_EQ(p.program.stored("FilterConfig/StrengthSizeBin"), "16");
         }},
        {"Adjust Sharpness", [](Program &p) { return new ImgSharpen(p.settings(), p.store(), p.frame()); },
         {{"360", {End, Left, Left}, {}, "Sharpening Intensity", "362=   3    "}, {"359"}, {"ok", {Space}}},
         [](Program &p, QDialog *, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             EXPECT_EQ(p.settings().sharpenSizeBin, 3);
             EXPECT_EQ(p.program.stored("FilterConfig/SharpenSizeBin"), "3");
         }},
        {"Contrast adjustment", [](Program &p) { return new ImgContrast(p.frame()); },
         {{"124", {}, "-40"}, {"101", {PageDown, Right}, {}, "Contrast Percentage", "124=-29"}, {"ok", {Space}}},
         [](Program &, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // The typed -40 moves the bar first, so Page Down and Right start from there and end
             // at -29, as the label shows.
             EXPECT_EQ(static_cast<ImgContrast *>(d)->percent(), -29);
         }},
        {"Rotate Image", [](Program &p) { return new RotateDlg(p.frame()); },
         {{"122", {}, "45.5", "Angle"},
          {"101", {PageDown, Left}, {}, "Rotation Angle", "122=54.00    "},
          {"ok", {Space}}},
         [](Program &, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // The result is kept in hundredths of a degree, so the 54.00 shown is 5400.
             EXPECT_EQ(static_cast<RotateDlg *>(d)->hundredths(), 5400);
         }},
        {"Rotate Image, Home and End", [](Program &p) { return new RotateDlg(p.frame()); },
         {{"101", {End, Left}, {}, {}, "122=358.00    "}, {"101", {Home}, {}, {}, "122=1.00    "}, {"ok", {Space}}},
         [](Program &, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // Home lands on 1.00, not 0.00, and gives 100 hundredths; End and Left had shown
             // 358.00 before it.
             EXPECT_EQ(static_cast<RotateDlg *>(d)->hundredths(), 100);
         }},
        {"Scale Image", [](Program &p) { return new ScaleDlg(QSize(1001, 501), p.frame()); },
         {{"108", {}, "600"},
          {"109", {}, "300"},
          {"111", {Space}, {}, {}, "108=300"},
          {"4002", {Space}, {}, {}, "109=37"},
          {"110", {Space}, {}, {}, "108=150"},
          {"4001", {Space}, {}, {}, "109=296"},
          {"ok", {Space}}},
         [](Program &, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // Checked after all four toggles, so the size is the one they left behind rather than
             // the values typed first.
             EXPECT_EQ(static_cast<ScaleDlg *>(d)->chosenSize(), QSize(600, 296));
         }},
        {"Color Depth Management", [](Program &p) { return new ImgColors(256, p.frame()); },
         {{"145", {Down}}, {"ok", {Space}}},
         [](Program &, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             EXPECT_EQ(static_cast<ImgColors *>(d)->target(), 2);
         }},
        {"OCR settings",
         [](Program &p) {
             // Both options are cleared before the dialog opens, so the check that they are 1
             // proves the Space presses set them.
             p.settings().doDeskew = 0;
             p.settings().f1Speech = 0;
             return new CamConfigDlg(p.settings(), p.store(), p.frame());
         },
         {{"1024", {Space}},
          {"1018", {Space}},
          {"1021", {Space}},
          {"1022", {Space}},
          {"101", {Home, PageDown, Right}, {}, "Binarization Window Size", "101-value=  13    "},
          {"1006", {End, PageUp, Left}, {}, "Binarization Intensity", "1006-value=  14    "},
          {"1019", {End, Left}, {}, "Sharpening Intensity", "1019-value=   9    "},
          {"1027", {Home, PageDown, PageDown, Right}, {}, "Brightness Correction", "1027-value= -29    "},
          {"1023"},
          {"ok", {Space}}},
         [](Program &p, QDialog *, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             const FilterSettings &s = p.settings();
             // Each option pair is checked on both sides, so a press that set one must also have
             // left its partner cleared.
             EXPECT_EQ(s.doDeskew, 1);
             EXPECT_EQ(s.f1Speech, 1);
             EXPECT_EQ(s.origLayout, 1);
             EXPECT_EQ(s.flowLayout, 0);
             EXPECT_EQ(s.singleCol, 1);
             EXPECT_EQ(s.multiCol, 0);
             EXPECT_EQ(s.winSize, 13);
             EXPECT_EQ(s.strengthSize, 14);
             EXPECT_EQ(s.radiusSize, 9);
             EXPECT_EQ(s.depthSize, 4);
             EXPECT_EQ(s.gammaSize, -29);
             EXPECT_EQ(p.program.stored("FilterConfig/WinSize"), "13");
             EXPECT_EQ(p.program.stored("FilterConfig/GammaSize"), "-29");
         }},
        {"Image Source",
         [](Program &p) {
             // The source starts as the camera, so the check that it is no longer the camera
             // proves the Space presses moved it.
             p.settings().nFromScanner = 0;
             p.settings().nFromCamera = 1;
             return new ImgSrcDlg(p.settings(), p.store(), p.frame());
         },
         {{"1013", {Space}}, {"1012", {Space}}, {"ok", {Space}}},
         [](Program &p, QDialog *, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             EXPECT_FALSE(p.settings().bCameraSource);
             EXPECT_EQ(p.program.stored("FilterConfig/ImageSource"), "0");
         }},
        {"Please Select a Camera", [](Program &p) { return new SwitchCameraDlg(p.frame()); },
         {{"7013", {Down}}, {"ok", {Space}}},
         [](Program &, QDialog *, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // nCameraIndex is a global, read after the dialog ends; Down from the first device
             // selects the second, index 1.
             EXPECT_EQ(nCameraIndex, 1);
         }},
        {"About",
         [](Program &p) { return new AboutDlg([&p](int command) { p.commands.append(command); }, p.frame()); },
         {{"button:Tutorial", {Space}}, {"button:Help", {Space}}, {"ok", {Space}}},
         [](Program &p, QDialog *, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             // The callback captures p by reference and each button press appends its command, so
             // this also checks the order of the presses.
             EXPECT_EQ(p.commands, (QList<int>{Command::HelpTutorial, Command::HelpPage}));
         }},
        {"Wireless Capture", [](Program &p) { return new DirWatcherDlg(p.store(), QString(), p.frame()); },
         {{"32424"}, {"32422"}, {"32421", {}, "FOLDER"}, {"32423", {Space}}, {"32421", {Qt::Key_Escape}}},
         [](Program &p, QDialog *, int) { EXPECT_EQ(p.program.stored("FilterConfig/EyeFiPath"), p.folder.path()); }},
        {"Open",
         [](Program &p) {
             // Writes a real 100 x 50 image into the folder, so the dialog has a file to select by
             // name.
             kitSave(KitImage(100, 50, 8), p.folder.filePath("small.png"));
             return new ImageOpenDlg(p.folder.path(), OpenAllOptions, p.frame());
         },
         {{"fileNameEdit", {}, "small.png"}, {"1370", {Space}}, {"1371"}, {"1372", {Space}}},
         [](Program &p, QDialog *d, int result) {
             EXPECT_EQ(result, QDialog::Accepted);
             auto *dialog = static_cast<ImageOpenDlg *>(d);
             EXPECT_EQ(dialog->selectedFiles(), QStringList{p.folder.filePath("small.png")});
             // The Space press on this check box left it cleared by the time the dialog ended.
             EXPECT_FALSE(d->findChild<QCheckBox *>("1370")->isChecked());
         }},
    };
    return cases;
}

// Runs the steps in the open dialog; the last step ends it.
void workByKeys(QDialog *dialog, const DialogCase &c, Program &p)
{
    // An ASSERT here returns from this function alone; the caller then finds the dialog still open
    // and rejects it, so exec() returns.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    ASSERT_TRUE(QApplication::focusWidget()) << "the dialog gives the focus to a control";
    ASSERT_EQ(QApplication::focusWidget()->window(), dialog);

    // The cycle is taken once, before any step, starting from wherever the dialog put the focus.
    const QList<QWidget *> cycle = tabCycle();
    for (QWidget *widget : dialog->findChildren<QWidget *>()) {
        if (!isControl(widget, dialog))
            continue;
        // A radio button passes when any member of its group is in the cycle, because the group
        // has one Tab stop.
        const QList<QWidget *> stop = radioGroup(widget);
        EXPECT_TRUE(std::any_of(stop.begin(), stop.end(), [&](QWidget *each) { return cycle.contains(each); }))
            << nameOf(widget).toStdString() << " is not reached by Tab";
    }

    for (const Step &step : c.steps) {
        SCOPED_TRACE(step.control.toStdString());
        QWidget *control = findControl(dialog, step.control);
        ASSERT_TRUE(control);
        ASSERT_TRUE(tabTo(control)) << nameOf(control).toStdString() << " is not reached by Tab";
        if (!step.name.isEmpty()) {
            EXPECT_EQ(accessibleName(control), step.name);
        }
        // Keys go to the focused widget rather than to control; after tabTo succeeds, they are the
        // same widget.
        for (const QKeyCombination key : step.keys)
            QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        if (!step.typed.isEmpty()) {
            // "FOLDER" stands for this case's temporary directory, which is known only at run
            // time.
            const QString typed = step.typed == QLatin1String("FOLDER") ? p.folder.path() : step.typed;
            // Ctrl+A selects whatever the field holds, so the typed text replaces it instead of
            // being added to it.
            QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(control, typed);
        }
        if (!step.shows.isEmpty()) {
            const QStringList shown = step.shows.split(u'=');
            QWidget *value = findControl(dialog, shown[0]);
            ASSERT_TRUE(value);
            EXPECT_EQ(shownText(value), shown[1]);
        }
        // A step that ends the dialog ends the run, since later steps would act on a hidden
        // dialog.
        if (!dialog->isVisible())
            return;
    }
}

} // namespace

TEST(DialogKeys, EveryControlIsReachedByTabAndEveryValueSetByKeys)
{
    for (const DialogCase &c : dialogCases()) {
        SCOPED_TRACE(c.title);
        // A fresh program for each case, so settings that one dialog changed never reach the next.
        Program p;
        // Declared after p, so it is destroyed first and the camera defaults are restored while
        // the program still exists.
        TwoCameras cameras;
        // Declared last, so the dialog is deleted before the cameras and the program it was opened
        // in.
        std::unique_ptr<QDialog> dialog(c.open(p));
        // exec() blocks in its own event loop, so the keys are sent from a zero-delay timer that
        // fires inside that loop.
        QTimer::singleShot(0, [&] {
            workByKeys(dialog.get(), c, p);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the keys did not end the dialog";
                // Rejecting ends exec(), so a case whose keys did not close the dialog cannot hang
                // the whole test.
                dialog->reject();
            }
        });
        const int result = dialog->exec();
        // Runs while the dialog still exists, because some checks read the dialog's own result
        // methods.
        c.check(p, dialog.get(), result);
    }
}

// Esc on a focused value bar closes its dialog as Cancel, and what the
// bar moved is put back.
TEST(DialogKeys, EscOnAValueBarCancels)
{
    Program p;
    // Kept before any dialog opens; in the first test the bars 360, 351 and 1019 set
    // sharpenSizeBin, winSizeBin and radiusSize, so a Cancel that left one moved shows up at the
    // end.
    const int sharpen = p.settings().sharpenSizeBin;
    const int window = p.settings().winSizeBin;
    const int radius = p.settings().radiusSize;
    const struct
    {
        std::function<QDialog *()> open;
        const char *bar;
    } dialogs[] = {
        {[&] { return new BrightnessDlg(p.frame()); }, "200"},
        {[&] { return new ImgSharpen(p.settings(), p.store(), p.frame()); }, "360"},
        {[&] { return new ImgBinarize(p.settings(), p.store(), p.frame()); }, "351"},
        {[&] { return new CamConfigDlg(p.settings(), p.store(), p.frame()); }, "1019"},
    };
    for (const auto &each : dialogs) {
        SCOPED_TRACE(each.bar);
        std::unique_ptr<QDialog> dialog(each.open());
        QTimer::singleShot(0, [&] {
            // The inner lambda lets ASSERT_TRUE return from it alone, so the cleanup after it
            // still runs.
            [&] {
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
                QWidget *bar = findControl(dialog.get(), QString::fromLatin1(each.bar));
                ASSERT_TRUE(tabTo(bar));
                // End moves the bar as far as it goes, so a value that is not put back differs
                // from the one kept.
                QTest::keyClick(bar, Qt::Key_End);
                QTest::keyClick(bar, Qt::Key_Escape);
                EXPECT_FALSE(dialog->isVisible()) << "Esc closes the dialog";
            }();
            if (dialog->isVisible())
                dialog->done(-1);
        });
        EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    }
    // Compared once after all four dialogs, so every Cancel must have put back what its bar moved.
    EXPECT_EQ(p.settings().sharpenSizeBin, sharpen);
    EXPECT_EQ(p.settings().winSizeBin, window);
    EXPECT_EQ(p.settings().radiusSize, radius);
}

// Each key moves a value bar one way whatever the layout direction: Left
// and Up towards the start, Right and Down towards the end (a keypad's
// arrows and Shift alike), Page Up and Page Down by a page, Home and End
// to the ends.
TEST(DialogKeys, AValueBarsKeysMoveItTheWayTheyPoint)
{
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The value expected after the key on a left-to-right bar that starts at 50 of 0 to 100.
        int leftToRight;
        // The value on a mirrored bar: Left and Right swap, so Left gives 51, while Up and Down
        // keep their direction.
        int rightToLeft;
    } keys[] = {
        {Qt::Key_Left, Qt::NoModifier, 49, 51},     {Qt::Key_Right, Qt::NoModifier, 51, 49},
        {Qt::Key_Left, Qt::KeypadModifier, 49, 51}, {Qt::Key_Right, Qt::ShiftModifier, 51, 49},
        {Qt::Key_Up, Qt::NoModifier, 49, 49},       {Qt::Key_Down, Qt::NoModifier, 51, 51},
        {Qt::Key_Up, Qt::KeypadModifier, 49, 49},   {Qt::Key_Down, Qt::ShiftModifier, 51, 51},
        {Qt::Key_PageUp, Qt::NoModifier, 40, 40},   {Qt::Key_PageDown, Qt::NoModifier, 60, 60},
        {Qt::Key_Home, Qt::NoModifier, 0, 0},       {Qt::Key_End, Qt::NoModifier, 100, 100},
    };
    for (const bool mirrored : {false, true})
        for (const auto &each : keys) {
            SCOPED_TRACE(testing::Message() << QKeySequence(each.key | each.modifiers).toString().toStdString()
                                            << (mirrored ? ", right to left" : ", left to right"));
            // A new bar at 50 for each key, so the presses never add up; Page Up gives 40 here, a
            // page of 10, and one arrow press moves it by 1.
            ValueBar bar(QStringLiteral("Amount"), SettingRange{0, 100}, 50, nullptr);
            if (mirrored)
                bar.setLayoutDirection(Qt::RightToLeft);
            // The bar is never shown; QTest delivers the key event to it directly.
            QTest::keyClick(&bar, each.key, each.modifiers);
            EXPECT_EQ(bar.value(), mirrored ? each.rightToLeft : each.leftToRight);
        }
}

// The style draws no focus on a scroll bar; a value bar shows its own.
TEST(DialogKeys, AFocusedValueBarIsSeenToHaveTheFocus)
{
    Program p;
    BrightnessDlg dialog(p.frame());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QWidget *bar = findControl(&dialog, QStringLiteral("200"));
    ASSERT_TRUE(tabTo(bar));
    // Grabs the bar as drawn while it holds the focus, then again after Tab has moved the focus to
    // OK; the two pictures differ only if the bar paints its own focus mark.
    const QImage focused = bar->grab().toImage();
    ASSERT_TRUE(tabTo(findControl(&dialog, QStringLiteral("ok"))));
    EXPECT_NE(bar->grab().toImage(), focused);
}
