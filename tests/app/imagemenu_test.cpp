// The Image menu on a real X display (Xvfb): on a page window every item is
// enabled; each dialog, chosen with the mouse from the menu and confirmed,
// makes one "Untitled" window; the histogram window opens from the menu
// and closes.
#include "gui_support.h"
#include "imaging_support.h"

#include "core/commands.h"
#include "gui/dlghisto.h"
#include "gui/pixmiradoc.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An 8-bit page of 203 x 101 pixels: columns 40 to 47 are a dark bar of grey 10, and the rest is
// grey 220 above row 61 and grey 120 from row 61 down. The step checks read these greys, for
// example (44, 10) in the bar, (100, 80) at 120, and (100, 10) and (150, 20) at 220.
std::unique_ptr<KitImage> greyPage()
{
    auto page = std::make_unique<KitImage>(203, 101, 8);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 203; ++x)
            setKitPixel(*page, x, y, x >= 40 && x < 48 ? 10 : (y > 60 ? 120 : 220));
    return page;
}

// A menu text as read, without its Alt letter's mark.
QString withoutMnemonic(QString text)
{
    // A doubled ampersand is a literal one, so it is parked as \x01 while the single marks are
    // removed and then put back: "&Save && Quit" becomes "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}

// Returns the first menu whose title matches with the mnemonic marks ignored, or nullptr if none
// matches.
QMenu *menuTitled(const QList<QMenu *> &menus, const QString &title)
{
    for (QMenu *menu : menus)
        if (withoutMnemonic(menu->title()) == title)
            return menu;
    return nullptr;
}

// Every item of the menu and its submenus, by text.
void collectItems(QMenu *menu, QList<QAction *> &items)
{
    // Separators are skipped and submenus are walked into, so `items` holds only the actions that
    // can be triggered.
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu())
            collectItems(action->menu(), items);
        else
            items.append(action);
    }
}

// Only the menu's own actions are searched, not its submenus, so an item of the rotate submenu has
// to be chosen through that submenu.
QAction *itemTitled(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (withoutMnemonic(action->text()) == text)
            return action;
    return nullptr;
}

// Queues a handler for the next QDialog that runs `before`, if one was given, and then clicks the
// OK button of its button box.
void confirmNextDialog(std::function<void(QDialog *)> before)
{
    onNextDialog<QDialog>([before](QDialog *dialog) {
        if (before)
            before(dialog);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

// Opens the menu and clicks the item, as the user does; with a dialog to
// come, confirms it (after `answer`).
void choose(QMenu *menu, const QString &text, bool dialog = false, std::function<void(QDialog *)> answer = {})
{
    // A failed assertion here ends only this helper, and gtest still records the failure against
    // the test.
    QAction *action = itemTitled(menu, text);
    ASSERT_TRUE(action) << text.toStdString();
    // The item is clicked at the centre of its geometry, in the popup's own coordinates.
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Only now: waiting for the menu runs the events that would find no
    // dialog yet.
    if (dialog)
        confirmNextDialog(std::move(answer));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

} // namespace

TEST(ImageMenuOnX, EveryItemThroughTheMenu)
{
    // The test needs a real X display, so it stops under any other Qt platform.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    SystemRecorder record;
    StartedProgram program;
    program.app->settings().autoOcr = 0;
    MainFrame *frame = program.frame();
    DocTemplate *docs = program.app->documents();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    PixmiraDoc *page = docs->newDocument(std::make_unique<ImageObject>(greyPage()), QStringLiteral("Page"));
    // A copy of the source pixels, used after each step to show that the commands leave the
    // original page untouched.
    const auto before = kitCopy(*page->image()->image());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page->frame()));

    QMenu *image = menuTitled(frame->currentMenus(), QStringLiteral("Image"));
    ASSERT_TRUE(image);
    // The second entry of the Image menu is expected to be the rotate submenu; `value` returns
    // null when the entry is missing.
    QMenu *rotate = image->actions().value(1) ? image->actions().value(1)->menu() : nullptr;
    ASSERT_TRUE(rotate);
    // Refreshes the enabled state of every command before the items are read.
    frame->updateCommands();
    QList<QAction *> items;
    collectItems(image, items);
    ASSERT_GE(items.size(), 22);
    for (QAction *item : items)
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();

    // Each step gives the menu, the item text, an optional action on the dialog before OK, whether
    // a dialog comes at all, and a check of the new image.
    const struct
    {
        QMenu *menu;
        const char *item;
        std::function<void(QDialog *)> answer;
        bool dialog;
        std::function<void(const KitImage &)> check;
    } steps[] = {
        {image, "Colors...", {}, true, [](const KitImage &made) { EXPECT_EQ(made.bitCount(), 8); }},
        {rotate, "Other...", {}, true,
         [](const KitImage &made) { EXPECT_EQ(QSize(made.width(), made.height()), QSize(205, 105)); }},
        {image, "Brightness...", {}, true, [](const KitImage &made) { EXPECT_EQ(kitPixel(made, 44, 10), 10); }},
        {image, "Contrast...", {}, true, [](const KitImage &made) { EXPECT_EQ(kitPixel(made, 100, 80), 120); }},
        {image, "Gamma Correction...", {}, true,
         [](const KitImage &made) { EXPECT_EQ(kitPixel(made, 100, 10), 220); }},
        {image, "Scale...",
         [](QDialog *dialog) { dialog->findChild<QPushButton *>(QStringLiteral("111"))->click(); }, true,
         [](const KitImage &made) { EXPECT_EQ(made.width(), 101); }},
        {image, "Binarize...", {}, true,
         [](const KitImage &made) {
             EXPECT_EQ(kitPixel(made, 44, 30), 0);
             EXPECT_EQ(kitPixel(made, 150, 30), 255);
         }},
        {image, "Background Equalize", {}, false, [](const KitImage &made) { EXPECT_LT(kitPixel(made, 44, 30), 40); }},
        {image, "Sharpen...", {}, true, [](const KitImage &made) { EXPECT_EQ(kitPixel(made, 150, 20), 220); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.item);
        // Each result becomes the active window, so the source page is activated again before the
        // next command.
        frame->mdiArea()->setActiveSubWindow(page->frame());
        const size_t count = docs->documents().size();
        choose(step.menu, QString::fromLatin1(step.item), step.dialog, step.answer);
        // Each command must add exactly one document.
        ASSERT_EQ(docs->documents().size(), count + 1);
        PixmiraDoc *made = docs->activeDocument();
        ASSERT_NE(made, page);
        EXPECT_EQ(made->frame()->windowTitle(), "Untitled");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made->frame()));
        step.check(*made->image()->image());
        EXPECT_TRUE(sameImage(*page->image()->image(), *before));
    }

    frame->mdiArea()->setActiveSubWindow(page->frame());
    // The histogram opens as a window and not as a dialog, so no confirmation is queued.
    choose(image, QStringLiteral("Histogram"));
    // A QPointer becomes null once the window is deleted, which is what the check below relies on.
    QPointer<DlgHisto> histogram = histogramWindow();
    ASSERT_TRUE(histogram);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(histogram));
    EXPECT_EQ(histogram->windowTitle(), "Image Histogram");
    EXPECT_TRUE(histogram->close());
    // Runs the pending deferred deletions, so the closed window is gone before the pointer is
    // tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(histogram);
    // Nothing may have been recorded by the system recorder during the whole run.
    EXPECT_TRUE(record->messages.isEmpty()) << record->messages.join('\n').toStdString();
}
