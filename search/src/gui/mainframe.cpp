/*
 * Hosts one TrawlexView as the central widget and builds the Edit and Help menus around the view's
 * slots and actions. It saves and restores its placement through TrawlexSettings. The Edit
 * actions' enabled states are recomputed from the view whenever the menu opens or the focus moves.
 * activateFrame reads the stored "mainWindowPos", lets a caller's show command override its own,
 * and applies it with setWindowPlacement. closeEvent captures windowPlacement, turns a minimised
 * show command into a restorable one, and writes it back.
 */
#include "gui/mainframe.h"

#include "gui/aboutdlg.h"
#include "gui/trawlexview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>

MainFrame::MainFrame(TrawlexSettings &settings, QWidget *parent)
    : QMainWindow(parent), settings_(settings), view_(new TrawlexView(settings, this))
{
    // The application title alone, without a document name.
    setWindowTitle(QStringLiteral("Search in Files"));
    setCentralWidget(view_);
    // Runs after view_ exists, since the actions call its slots and the menus take its own
    // actions.
    createMenus();
    view_->initialUpdate();
    // At least 720 by 520 even when the content asks for less; a stored placement applied through
    // activateFrame replaces this.
    resize(sizeHint().expandedTo(QSize(720, 520)));
}

MainFrame::~MainFrame()
{
    // The widgets' own tear-down moves the focus; the frame is no longer
    // there to hear of it.
    disconnect(qApp, nullptr, this, nullptr);
}

void MainFrame::createMenus()
{
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    undoAction_ = edit->addAction(QStringLiteral("&Undo"), view_, &TrawlexView::editUndo);
    // Each edit command has two shortcuts: the Ctrl letter and the older Alt, Shift or Ctrl form
    // with Backspace, Delete or Insert.
    undoAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    edit->addSeparator();
    cutAction_ = edit->addAction(QStringLiteral("Cu&t"), view_, &TrawlexView::editCut);
    cutAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    copyAction_ = edit->addAction(QStringLiteral("&Copy"), view_, &TrawlexView::editCopy);
    copyAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    pasteAction_ = edit->addAction(QStringLiteral("&Paste"), view_, &TrawlexView::editPaste);
    pasteAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    // Ctrl+A is named but is no accelerator of the frame; the fields have
    // their own.
    selectAllAction_ = edit->addAction(QStringLiteral("Select All\tCtrl+A"), view_, &TrawlexView::editSelectAll);

    edit->addSeparator();
    edit->addAction(view_->selectGrepProgramAction());

    helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutAction_ = helpMenu_->addAction(QStringLiteral("&About Trawlex..."), this, &MainFrame::onAppAbout);
    helpMenu_->addSeparator();
    helpMenu_->addActions(view_->helpActions());

    connect(edit, &QMenu::aboutToShow, this, &MainFrame::updateEditActions);
    // focusChanged is application-wide, which is why the destructor drops every connection from
    // qApp to this frame.
    connect(qApp, &QApplication::focusChanged, this, &MainFrame::updateEditActions);
    // Sets the initial states before any focus change has happened.
    updateEditActions();
}

void MainFrame::updateEditActions()
{
    const bool copy = view_->copyEnabled();
    const bool paste = view_->pasteEnabled();
    copyAction_->setEnabled(copy);
    // Select All goes with the view's copy state, and Cut and Undo with its paste state.
    selectAllAction_->setEnabled(copy);
    pasteAction_->setEnabled(paste);
    cutAction_->setEnabled(paste);
    undoAction_->setEnabled(paste);
}

void MainFrame::onAppAbout()
{
    // Modal and on the stack, so the dialog is destroyed when exec returns.
    AboutDlg about(settings_.fileName(), this);
    about.exec();
}

// ---------------------------------------------------------------- Placement

WindowPlacement MainFrame::windowPlacement() const
{
    // Starts from the defaults: show command 1, flags 0, minimised and maximised positions -1.
    WindowPlacement placement;
    const Qt::WindowStates state = windowState();
    // A frame minimised from maximised has both states set; it records 2 plus the
    // restore-to-maximised flag.
    if (state & Qt::WindowMinimized) {
        placement.showCommand = ShowMinimized;
        if (state & Qt::WindowMaximized)
            placement.flags |= PlacementRestoreToMaximized;
    } else if (state & Qt::WindowMaximized) {
        placement.showCommand = ShowMaximized;
    }
    // normalGeometry is the rectangle a maximised or minimised frame returns to; when it is
    // invalid, the current geometry is used.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    placement.left = normal.left();
    placement.top = normal.top();
    // Right and bottom lie one past the rectangle: left 10 and width 700 give right 710.
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    return placement;
}

void MainFrame::saveWindowPlacement(const WindowPlacement &placement)
{
    settings_.setString(SettingKey::MainWindowPos, formatPlacement(placement));
}

std::optional<WindowPlacement> MainFrame::loadWindowPlacement() const
{
    return parsePlacement(settings_.string(SettingKey::MainWindowPos));
}

void MainFrame::setWindowPlacement(const WindowPlacement &placement)
{
    // Differences in 64 bits, so extreme stored values cannot overflow: right 2147483647 and left
    // -2147483648 give about 4.3e9, which the limit rejects.
    const qint64 width = qint64(placement.right) - placement.left;
    const qint64 height = qint64(placement.bottom) - placement.top;
    constexpr qint64 Largest = 1 << 24; // far beyond any screen, well within QRect
    // An empty, inverted or oversized rectangle leaves the geometry alone, but the show command
    // below is still applied.
    if (width > 0 && height > 0 && width <= Largest && height <= Largest) {
        QRect target(placement.left, placement.top, int(width), int(height));
        // A frame placed where no screen is any more comes back on the
        // primary screen.
        bool seen = false;
        for (const QScreen *screen : QGuiApplication::screens())
            seen = seen || screen->availableGeometry().intersects(target);
        if (!seen && QGuiApplication::primaryScreen())
            target.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
            setWindowState(Qt::WindowNoState);
        setGeometry(target);
    }
    applyShowCommand(static_cast<int>(placement.showCommand));
}

void MainFrame::applyShowCommand(int command)
{
    // Any other value, including 1, 9, 10 and -1, shows the frame normally.
    switch (command) {
    case ShowHide:
        hide();
        break;
    case ShowMinimized:
    case ShowMinimize:
    case ShowMinNoActive:
    case ShowForceMinimize:
        showMinimized();
        break;
    case ShowMaximized:
        showMaximized();
        break;
    case ShowNoActivate:
    case ShowAsIs:
    case ShowNA:
        show();
        break;
    default:
        showNormal();
        break;
    }
}

void MainFrame::bringLastActivePopupToTop(int show)
{
    // Commands that hide or leave activation elsewhere do not raise anything.
    if (show == ShowHide || show == ShowNoActivate || show == ShowMinimize || show == ShowMinNoActive
        || show == ShowNA)
        return;
    // An open modal dialog is raised instead of the frame, so it stays in front of it.
    QWidget *top = QApplication::activeModalWidget();
    if (!top)
        top = this;
    top->raise();
    top->activateWindow();
}

void MainFrame::activateFrame(int show)
{
    // -1 becomes 1 for a hidden frame and 9 for a minimised one; on a visible, normal frame it
    // stays -1 and the frame is only raised.
    if (show == ShowDefaultFromFrame) {
        if (!isVisible())
            show = ShowNormal;
        else if (isMinimized())
            show = ShowRestore;
    }
    bringLastActivePopupToTop(show);
    if (show == ShowDefaultFromFrame)
        return;
    if (std::optional<WindowPlacement> placement = loadWindowPlacement()) {
        // Any caller's command except 1 overrides the stored one; with 1 the stored command is
        // used.
        if (show != ShowNormal)
            placement->showCommand = static_cast<std::uint32_t>(show);
        // A stored "hidden" would leave the program running unseen.
        else if (placement->showCommand == ShowHide)
            placement->showCommand = ShowNormal;
        // A stored placement also moves and sizes the frame, not only shows it.
        setWindowPlacement(*placement);
    } else {
        applyShowCommand(show);
    }
    // Raised again once the frame is shown, since the first call may have come while it was hidden
    // or minimised.
    bringLastActivePopupToTop(show);
}

void MainFrame::closeEvent(QCloseEvent *event)
{
    WindowPlacement placement = windowPlacement();
    // A frame closed while minimised from maximised stores 3, so it comes back maximised.
    placement.showCommand = closingShowCommand(placement);
    saveWindowPlacement(placement);
    event->accept();
}
