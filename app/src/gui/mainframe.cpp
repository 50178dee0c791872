/*
 * The application's main window. Every command id gets a QAction, and commands run only through
 * the routes map: each route pairs a handler with an optional updater that sets enabled and
 * checked states. Two menu sets share these actions and are swapped as document windows come and
 * go. The status bar has a message pane that doubles as a progress bar, plus lock-key panes polled
 * on a timer. The text editor window is kept beside the frame, with the following_ flag breaking
 * the echo of each placement. exitProgram is the single shutdown path and runs once.
 */
#include "gui/mainframe.h"

#include "core/appevents.h"
#include "core/appsystem.h"
#include "core/commands.h"
#include "core/languages.h"
#include "core/lockkeys.h"
#include "core/mp3export.h"
#include "core/ocrtext.h"
#include "core/progress.h"
#include "core/speech.h"
#include "core/windowlayout.h"
#include "gui/aboutdlg.h"
#include "gui/camconfigdlg.h"
#include "gui/framekeys.h"
#include "gui/imageopendlg.h"
#include "gui/imgsrcdlg.h"
#include "gui/textwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace {

// The key of every command that no menu carries, as the spoken key help
// names them (F1 to F6) and then the reading commands.
const struct
{
    Qt::Key key;
    int command;
} FunctionKeys[] = {
    {Qt::Key_F1, Command::ScanPage},     {Qt::Key_F2, Command::StopReading},
    {Qt::Key_F3, Command::ReplayText},   {Qt::Key_F4, Command::PauseResume},
    {Qt::Key_F5, Command::SpeakKeyHelp}, {Qt::Key_F6, Command::ExitNow},
    {Qt::Key_F7, Command::ReadTextWindow}, {Qt::Key_F8, Command::ExportMp3},
    {Qt::Key_F9, Command::InsertText},
};

// The caps, num and scroll panes are re-read this often, so a lock key change shows within a
// quarter second.
constexpr int LockPollInterval = 250; // ms

} // namespace

// Status pane 0: the message, and while image clean-up runs the progress
// bar, a vertical hatch in white on blue.
class StatusPane : public QLabel
{
public:
    using QLabel::QLabel;

    void setMessage(const QString &text)
    {
        // -1 means no progress, so paintEvent draws only the text.
        percent_ = -1;
        setText(text);
    }
    void setProgress(const QString &label, int percent)
    {
        setText(label);
        // Any value of 0 or above turns the bar on until setMessage resets it.
        percent_ = percent;
        repaint(); // the work that paints it holds the event loop
    }
    int progress() const { return percent_; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The bar is drawn over the label's text, filled blue and then hatched white.
        QLabel::paintEvent(event);
        if (percent_ < 0)
            return;
        const QRect bar = progressBarRect(rect(), percent_);
        // Nothing is drawn when the rectangle computed for this percent is empty.
        if (bar.width() <= 0 || bar.height() <= 0)
            return;
        QPainter painter(this);
        painter.fillRect(bar, QColor(0, 0, 255));
        painter.fillRect(bar, QBrush(Qt::white, Qt::VerPattern));
    }

private:
    int percent_ = -1;
};

namespace {

// A guarded pointer: once the frame is destroyed, progress paints reaching paintFrameProgress do
// nothing.
QPointer<MainFrame> progressFrame;

void paintFrameProgress(const QString &label, int percent)
{
    if (progressFrame)
        progressFrame->paintProgress(label, percent);
}

} // namespace

MainFrame::MainFrame(FilterSettings &settings, VellumoSettings &store, QWidget *parent)
    : QMainWindow(parent), settings_(settings), store_(store), mdiArea_(new QMdiArea(this))
{
    setWindowTitle(QStringLiteral("Vellumo"));
    setCentralWidget(mdiArea_);
    // Actions come before menus because newMenu looks each id up in actions_. Menus come before
    // the routes because updateCommands also refreshes the recent-file items that the menus hold.
    createActions();
    createMenus();
    createStatusBar();
    registerFrameCommands();
    setAcceptDrops(true);
    loadTextEditor();
    // On each activation change the menu bar follows whether any document window exists.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow *) { showMenusFor(!mdiArea_->subWindowList().isEmpty()); });
    clearOcrText();
    updateCommands();
    // The progress system paints through this frame from now on.
    progressFrame = this;
    progressSystem().paint = paintFrameProgress;
    new FrameKeys(*this);
}

MainFrame::~MainFrame()
{
    // The three editor callbacks capture this frame, so they are cleared before it goes away.
    TerSetImgScrnSzCall({});
    TerSetImgScrnLocCall({});
    TerSetImgExitCall({});
}

// ------------------------------------------------------------------ Actions

QAction *MainFrame::addCommand(int id, const QString &text)
{
    auto *action = new QAction(text, this);
    // The id is kept on the action so code holding only the action can recover its command.
    action->setData(id);
    // The frame's keys answer the accelerators (FrameKeys); the shortcuts
    // tell the menus and screen readers which keys those are.
    action->setShortcuts(acceleratorKeys(id));
    connect(action, &QAction::triggered, this, [this, id] { sendCommand(id); });
    // Added to the frame itself so the shortcuts fire even when no shown menu holds the action.
    addAction(action); // keys work without a menu
    actions_.insert(id, action);
    return action;
}

void MainFrame::createActions()
{
    using namespace Command;
    addCommand(FileNew, QStringLiteral("Recognize"));
    addCommand(FileOpen, QStringLiteral("Open...\tCtrl+O"));
    addCommand(FileClose, QStringLiteral("Close"));
    addCommand(FileSave, QStringLiteral("Save...\tCtrl+S"));
    addCommand(FilePrint, QStringLiteral("Print...\tCtrl+P"));
    addCommand(FilePrintPreview, QStringLiteral("Print Preview"));
    addCommand(FilePrintSetup, QStringLiteral("Print Setup..."));
    addCommand(SelectSource, QStringLiteral("Select Source"));
    addCommand(Acquire, QStringLiteral("Acquire"));
    addCommand(DocumentCamera, QStringLiteral("Document Camera..."));
    addCommand(WirelessCapture, QStringLiteral("Wireless Capture..."));
    // Recent-file slots start without text; updateRecentFiles sets their text and visibility.
    for (int i = 0; i < VellumoSettings::RecentFileCount; ++i)
        recentActions_.append(addCommand(FileMru1 + i, QString()));
    recentPlaceholder_ = new QAction(QStringLiteral("Recent File"), this);
    recentPlaceholder_->setEnabled(false);
    addCommand(AppExit, QStringLiteral("Exit"));

    addCommand(EditUndo, QStringLiteral("Undo"));
    addCommand(EditCopy, QStringLiteral("Copy\tCtrl+C"));
    addCommand(EditCut, QStringLiteral("Cut\tCtrl+X"));
    addCommand(EditPaste, QStringLiteral("Paste\tCtrl+V"));

    addCommand(AutoOcr, QStringLiteral("Auto-OCR"))->setCheckable(true);
    addCommand(ImageSource, QStringLiteral("Image Source..."));
    addCommand(OcrOptions, QStringLiteral("OCR..."));
    for (const LanguageItem &item : languageItems())
        addCommand(item.command, QString::fromLatin1(item.name))->setCheckable(true);
    addCommand(FullScreen, QStringLiteral("Full-Screen (Restart Program!)"))->setCheckable(true);

    addCommand(ImageColors, QStringLiteral("Colors..."));
    addCommand(RotateLeft, QStringLiteral("Rotate Left"));
    addCommand(Flip, QStringLiteral("Flip"));
    addCommand(RotateRight, QStringLiteral("Rotate Right"));
    addCommand(RotateOther, QStringLiteral("Other..."));
    addCommand(Brightness, QStringLiteral("Brightness..."));
    addCommand(Contrast, QStringLiteral("Contrast..."));
    addCommand(GammaCorrection, QStringLiteral("Gamma Correction..."));
    addCommand(Invert, QStringLiteral("Invert"));
    addCommand(Scale, QStringLiteral("Scale..."));
    addCommand(Binarize, QStringLiteral("Binarize..."));
    addCommand(BackgroundEqualize, QStringLiteral("Background Equalize"));
    addCommand(ResolutionEnhancement, QStringLiteral("Resolution Enhancement"));
    addCommand(Deskew, QStringLiteral("DeSkew"));
    addCommand(Despeckle, QStringLiteral("DeSpeckle"));
    addCommand(Sharpen, QStringLiteral("Sharpen..."));
    addCommand(StraightenLines, QStringLiteral("Straighten Lines"));
    addCommand(Histogram, QStringLiteral("Histogram"));
    addCommand(ExifInfo, QStringLiteral("Exif Info"));
    addCommand(ZoomIn, QStringLiteral("Zoom In\t+"));
    addCommand(ZoomOut, QStringLiteral("Zoom Out\t-"));
    addCommand(NormalViewing, QStringLiteral("Normal Viewing (1:1)\t/"));

    addCommand(PageNext, QStringLiteral("Next"));
    addCommand(PagePrevious, QStringLiteral("Previous"));
    addCommand(PageFirst, QStringLiteral("First"));
    addCommand(PageLast, QStringLiteral("Last"));
    addCommand(Recognize, QStringLiteral("<OCR>"));

    addCommand(WindowCascade, QStringLiteral("Cascade"));
    addCommand(WindowTile, QStringLiteral("Tile"));
    addCommand(WindowArrange, QStringLiteral("Arrange Icons"));
    addCommand(AppAbout, QStringLiteral("About Vellumo..."));
    addCommand(HelpTutorial, QStringLiteral("Tutorial"));
    addCommand(HelpPage, QStringLiteral("Help"));
    addCommand(HelpWebSite, QStringLiteral("Web Site"));

    // Commands on no menu; their keys reach them from the text window too.
    addCommand(ExportMp3, QString());
    addCommand(StopReading, QString());
    addCommand(ReplayText, QString());
    addCommand(ExitNow, QString());
    addCommand(PauseResume, QString());
    addCommand(SpeakKeyHelp, QString());
    addCommand(InsertText, QString());
    addCommand(ReadTextWindow, QString());
    addCommand(HistogramClose, QString());
    addCommand(ScanPage, QString());
    // Every command in FunctionKeys was added just above, so each lookup finds an action. The
    // application context lets the keys fire while the text window has focus.
    for (const auto &entry : FunctionKeys) {
        QAction *action = actions_.value(entry.command);
        QList<QKeySequence> keys{QKeySequence(entry.key)};
        // Scan Page answers Escape as well as F1, with Escape listed first.
        if (entry.command == ScanPage)
            keys.prepend(QKeySequence(Qt::Key_Escape));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
}

QMenu *MainFrame::newMenu(const QString &title, const QList<int> &ids)
{
    auto *menu = new QMenu(title, this);
    for (int id : ids) {
        // An id of 0 marks a separator. FileMru1 stands for the placeholder plus every recent-file
        // slot.
        if (id == 0)
            menu->addSeparator();
        else if (id == Command::FileMru1) {
            menu->addAction(recentPlaceholder_);
            menu->addActions(recentActions_);
        } else
            menu->addAction(actions_.value(id));
    }
    // States are refreshed each time a menu is about to open.
    connect(menu, &QMenu::aboutToShow, this, &MainFrame::updateCommands);
    return menu;
}

// Called once for each menu set, so each set owns its own Settings menu while both share the same
// actions.
QMenu *MainFrame::newSettingsMenu()
{
    using namespace Command;
    QMenu *settings = newMenu(QStringLiteral("Settings"), {AutoOcr, ImageSource, OcrOptions});
    QMenu *language = settings->addMenu(QStringLiteral("Language"));
    for (const LanguageItem &item : languageItems())
        language->addAction(actions_.value(item.command));
    connect(language, &QMenu::aboutToShow, this, &MainFrame::updateCommands);
    settings->addAction(actions_.value(FullScreen));
    return settings;
}

void MainFrame::createMenus()
{
    using namespace Command;
    plainMenus_ = {
        newMenu(QStringLiteral("File"), {FileOpen, FilePrintSetup, 0, SelectSource, Acquire, DocumentCamera,
                                         WirelessCapture, 0, FileMru1, 0, AppExit}),
        newMenu(QStringLiteral("Edit"), {EditPaste}),
        newSettingsMenu(),
        newMenu(QStringLiteral("About"), {AppAbout}),
    };
    QMenu *rotate = newMenu(QStringLiteral("Rotate"), {RotateLeft, Flip, RotateRight, RotateOther});
    QMenu *image = newMenu(QStringLiteral("Image"), {ImageColors});
    image->addMenu(rotate);
    for (int id : {Brightness, Contrast, GammaCorrection, Invert, Scale, Binarize, BackgroundEqualize,
                   ResolutionEnhancement, Deskew, Despeckle, Sharpen, StraightenLines, Histogram, ExifInfo,
                   ZoomIn, ZoomOut, NormalViewing})
        image->addAction(actions_.value(id));
    // The nullptr entry puts the Recognize action directly on the bar, between Page and Window.
    documentMenus_ = {
        newMenu(QStringLiteral("File"), {FileOpen, FileClose, FileSave, 0, FilePrint, FilePrintPreview,
                                         FilePrintSetup, 0, SelectSource, Acquire, DocumentCamera, WirelessCapture,
                                         0, FileMru1, 0, AppExit}),
        newMenu(QStringLiteral("Edit"), {EditCopy, EditCut, EditPaste}),
        newSettingsMenu(),
        image,
        newMenu(QStringLiteral("Page"), {PageNext, PagePrevious, PageFirst, PageLast}),
        nullptr, // the top-level "<OCR>" item
        newMenu(QStringLiteral("Window"), {WindowCascade, WindowTile, WindowArrange}),
        newMenu(QStringLiteral("About"), {AppAbout}),
    };
    // Every title and item gets its Alt letter; the menus with a document
    // hold every item, so an item keeps one letter in both sets.
    auto titles = [this](const QList<QMenu *> &menus) {
        QList<QAction *> bar;
        for (QMenu *menu : menus)
            bar.append(menu ? menu->menuAction() : actions_.value(Command::Recognize));
        return bar;
    };
    // The document set comes first because it holds every item. Its letters are then kept when the
    // plain set is assigned.
    assignMnemonics(titles(documentMenus_));
    assignMnemonics(titles(plainMenus_));
    showMenusFor(false);
}

void MainFrame::showMenusFor(bool document)
{
    documentMenusShown_ = document;
    // Clearing the bar does not delete the menus, since the frame parents them; they are re-added
    // below.
    menuBar()->clear();
    for (QMenu *menu : document ? documentMenus_ : plainMenus_) {
        if (menu)
            menuBar()->addMenu(menu);
        else
            menuBar()->addAction(actions_.value(Command::Recognize));
    }
    updateCommands();
}

QList<QMenu *> MainFrame::currentMenus() const
{
    // The nullptr placeholder is dropped so callers get real menus only.
    QList<QMenu *> menus = documentMenusShown_ ? documentMenus_ : plainMenus_;
    menus.removeAll(nullptr);
    return menus;
}

void MainFrame::createStatusBar()
{
    messagePane_ = new StatusPane(QStringLiteral("Ready"), this);
    // The stretch factor lets the message pane take all width the lock panes leave.
    statusBar()->addWidget(messagePane_, 1);
    const char *names[3] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i) {
        lockPanes_[i] = new QLabel(this);
        lockPanes_[i]->setAlignment(Qt::AlignCenter);
        // Each lock pane is as wide as its label plus 8 pixels, so blanking its text does not
        // shift the bar.
        lockPanes_[i]->setMinimumWidth(lockPanes_[i]->fontMetrics().horizontalAdvance(QLatin1String(names[i])) + 8);
        lockPanes_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addPermanentWidget(lockPanes_[i]);
    }
    lockTimer_ = new QTimer(this);
    connect(lockTimer_, &QTimer::timeout, this, &MainFrame::refreshLockPanes);
    lockTimer_->start(LockPollInterval);
    // Filled once at once, rather than blank until the first tick.
    refreshLockPanes();
}

void MainFrame::refreshLockPanes()
{
    const LockKeyState state = readLockKeys();
    lockPanes_[0]->setText(state.caps ? QStringLiteral("CAP") : QString());
    lockPanes_[1]->setText(state.num ? QStringLiteral("NUM") : QString());
    lockPanes_[2]->setText(state.scroll ? QStringLiteral("SCRL") : QString());
}

void MainFrame::setStatusText(const QString &text)
{
    messagePane_->setMessage(text);
}

void MainFrame::paintProgress(const QString &label, int percent)
{
    messagePane_->setProgress(label, percent);
    // The work that paints progress holds the event loop: the windows are
    // brought up to date here, between its stages.
    repaint();
    // The text window is repainted too, but only if it exists and is shown.
    if (hTextWindow_ && hTextWindow_->isVisible())
        hTextWindow_->repaint();
}

void MainFrame::openMenuBar(QAction *title)
{
    // With no title given, the first visible menu on the bar is opened.
    if (!title)
        for (QAction *action : menuBar()->actions())
            if (action->isVisible() && action->menu()) {
                title = action;
                break;
            }
    if (!title)
        return;
    activateWindow();
    raise();
    if (title->menu())
        menuBar()->setActiveAction(title);
    else
        title->trigger(); // "<OCR>" is a command of its own
}

int MainFrame::progressShown() const
{
    return messagePane_->progress();
}

QRect MainFrame::statusPaneRect() const
{
    return messagePane_->rect();
}

QString MainFrame::statusText() const
{
    return messagePane_->text();
}

// ------------------------------------------------------------------ Routing

void MainFrame::setCommandHandler(int id, Handler run, Updater update)
{
    // A handler may be set for an id no menu knows; it gets a text-less action so it can be routed
    // and enabled.
    if (!actions_.contains(id))
        addCommand(id, QString());
    // Inserting again for the same id replaces the earlier route.
    routes_.insert(id, Route{std::move(run), std::move(update)});
    updateCommands();
}

bool MainFrame::hasCommandHandler(int id) const
{
    return routes_.contains(id);
}

QAction *MainFrame::commandAction(int id) const
{
    return actions_.value(id);
}

bool MainFrame::sendCommand(int id)
{
    const auto route = routes_.constFind(id);
    // Returns false, without running anything, when the id has no route or its route has no
    // handler.
    if (route == routes_.constEnd() || !route->run)
        return false;
    if (route->update) {
        QAction *action = actions_.value(id);
        // The updater runs first. A command it leaves disabled is refused, just as a greyed menu
        // item would be.
        route->update(action);
        if (!action->isEnabled())
            return false;
    }
    // The handler is copied before the call, so the route can be replaced while it runs without
    // freeing the running function.
    const Handler run = route->run; // a handler may replace its own route
    run();
    // After exitProgram no states are refreshed.
    if (!exiting_)
        updateCommands();
    return true;
}

void MainFrame::updateCommands()
{
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
        const auto route = routes_.constFind(it.key());
        const bool routed = route != routes_.constEnd() && route->run;
        // Every action without a handler is disabled. A routed one is enabled, and then its
        // updater may disable or check it.
        it.value()->setEnabled(routed);
        if (routed && route->update)
            route->update(it.value());
    }
    // Runs last, so the recent-file enabled states below override those set in the loop.
    updateRecentFiles();
}

void MainFrame::updateRecentFiles()
{
    const QStringList files = store_.recentFiles();
    for (int i = 0; i < recentActions_.size(); ++i) {
        QAction *action = recentActions_.at(i);
        // Slots past the end of the list are hidden. For example, with two files and four slots,
        // slots 3 and 4 are hidden.
        const bool used = i < files.size();
        action->setVisible(used);
        if (used) {
            QString shown = QDir::toNativeSeparators(files.at(i));
            // Ampersands are doubled so a path shows literally. For example, "/tmp/a&b.png" in
            // slot 0 becomes "&1 /tmp/a&&b.png", shown as "1 /tmp/a&b.png" with 1 as its Alt
            // letter.
            shown.replace(u'&', QStringLiteral("&&"));
            action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
            // Recent entries are usable only while a document opener is set.
            action->setEnabled(bool(opener_));
        }
    }
    recentPlaceholder_->setVisible(files.isEmpty());
}

void MainFrame::registerFrameCommands()
{
    using namespace Command;
    // Wraps a predicate into an updater that only sets the checked state, leaving enabled as
    // routing set it.
    auto checkedWhen = [](std::function<bool()> on) {
        return [on = std::move(on)](QAction *action) { action->setChecked(on()); };
    };
    setCommandHandler(
        AutoOcr,
        [this] {
            // Any value other than 1 becomes 1, and 1 becomes 0. For example, 2 becomes 1.
            settings_.autoOcr = settings_.autoOcr != 1 ? 1 : 0;
            store_.setInteger(VellumoKey::AutoOCR, settings_.autoOcr);
        },
        checkedWhen([this] { return settings_.autoOcr == 1; }));
    setCommandHandler(
        FullScreen,
        [this] {
            // The layout follows at the next start.
            settings_.textWindow = settings_.textWindow != 1 ? 1 : 0;
            store_.setInteger(VellumoKey::TextWindow, settings_.textWindow);
        },
        checkedWhen([this] { return settings_.textWindow == 0; }));
    setCommandHandler(ImageSource, [this] {
        ImgSrcDlg dialog(settings_, store_, this);
        dialog.exec();
    });
    setCommandHandler(OcrOptions, [this] {
        CamConfigDlg dialog(settings_, store_, this);
        dialog.exec();
    });
    for (const LanguageItem &item : languageItems()) {
        // The language code is copied into the updater, so each item checks against its own code.
        const int code = item.code;
        setCommandHandler(
            item.command, [this, command = item.command] { onLanguage(command); },
            checkedWhen([this, code] { return settings_.language == code; }));
    }
    setCommandHandler(ExitNow, [this] {
        appSystem().beep();
        exitProgram();
    });
    setCommandHandler(AppExit, [this] { exitProgram(); });
    setCommandHandler(InsertText, [this] { TerInsertText(hTextWindow_, OcrTextBuffer.c_str(), -1, -1, true); });
    // An empty handler keeps Histogram Close routed and enabled, so its key is taken without
    // effect.
    setCommandHandler(HistogramClose, [] {});
    setCommandHandler(AppAbout, [this] { onAppAbout(); });
    setCommandHandler(HelpTutorial, [this] { openAddress(store_.address(VellumoKey::TutorialAddress)); });
    setCommandHandler(HelpPage, [this] { openAddress(store_.address(VellumoKey::HelpAddress)); });
    setCommandHandler(HelpWebSite, [this] { openAddress(store_.address(VellumoKey::WebSiteAddress)); });
    setCommandHandler(WindowCascade, [this] { mdiArea_->cascadeSubWindows(); });
    setCommandHandler(WindowTile, [this] { mdiArea_->tileSubWindows(); });
    setCommandHandler(WindowArrange, [this] {
        // Minimised document windows in a row along the bottom edge.
        int x = 0;
        for (QMdiSubWindow *window : mdiArea_->subWindowList())
            if (window->isMinimized()) {
                window->move(x, mdiArea_->viewport()->height() - window->height());
                x += window->width();
            }
    });
}

void MainFrame::onLanguage(int command)
{
    const LanguageItem *item = languageByCommand(command);
    // An unknown command changes nothing.
    if (!item)
        return;
    // The setting, the editor's dictionary and the stored value all change together.
    settings_.language = item->code;
    TerSwitchDict(item->code);
    store_.setInteger(VellumoKey::Language, item->code);
}

void MainFrame::onAppAbout()
{
    // The About dialog runs its commands through the frame's routing, so they obey the same enable
    // rules.
    AboutDlg about([this](int command) { sendCommand(command); }, this);
    about.exec();
}

// ------------------------------------------------------------------ Documents

void MainFrame::setDocumentOpener(std::function<bool(const QString &)> opener)
{
    opener_ = std::move(opener);
    // Clearing the opener removes the Open and recent-file routes, which disables them and hides
    // nothing.
    if (!opener_) {
        routes_.remove(Command::FileOpen);
        for (int i = 0; i < VellumoSettings::RecentFileCount; ++i)
            routes_.remove(Command::FileMru1 + i);
        updateCommands();
        return;
    }
    setCommandHandler(Command::FileOpen, [this] { onFileOpen(); });
    for (int i = 0; i < VellumoSettings::RecentFileCount; ++i)
        setCommandHandler(Command::FileMru1 + i, [this, i] {
            const QStringList files = store_.recentFiles();
            // A recent file that fails to open is dropped from the list. An index past the end of
            // a list that has shrunk does nothing.
            if (i < files.size() && !openDocumentFile(files.at(i)))
                store_.removeRecentFile(files.at(i));
        });
}

bool MainFrame::openDocumentFile(const QString &path)
{
    // Fails when there is no opener or the opener rejects the path. Only a successful open is
    // recorded, as an absolute path.
    if (!opener_ || !opener_(path))
        return false;
    store_.addRecentFile(QFileInfo(path).absoluteFilePath());
    updateRecentFiles();
    return true;
}

void MainFrame::onFileOpen()
{
    openImageFile(*this, store_);
}

void MainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags are accepted only while an opener exists and the data carries URLs.
    if (opener_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent *event)
{
    if (!opener_)
        return;
    event->acceptProposedAction();
    activateWindow();
    // Non-local URLs are skipped, and each local file is opened in turn. One failure does not stop
    // the rest.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            openDocumentFile(url.toLocalFile());
}

void MainFrame::setImageArrivedHandler(std::function<void(const ImageArrivedEvent &)> handler)
{
    imageArrived_ = std::move(handler);
}

void MainFrame::customEvent(QEvent *event)
{
    // An image-arrived event with no handler set is consumed and dropped. Other custom events go
    // to the base class.
    if (event->type() == WM_IMAGE_ARRIVED) {
        if (imageArrived_)
            imageArrived_(*static_cast<ImageArrivedEvent *>(event));
        return;
    }
    QMainWindow::customEvent(event);
}

// ------------------------------------------------------------------- Layout

void MainFrame::loadTextEditor()
{
    // These callbacks capture this frame and are cleared in the destructor.
    TerSetImgScrnSzCall([this](int width, int height) { onTextWindowSize(width, height); });
    TerSetImgScrnLocCall([this](int x, int y) { onTextWindowMove(x, y); });
    TerSetImgExitCall([this](int, int) { exitProgram(); });
}

void MainFrame::layoutWindows()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // 1024 by 768 is used when no screen can be found.
    const QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
    const WindowLayout layout = computeWindowLayout(size, settings_.textWindow == 1);
    placeWindow(this, layout.frame);
    // The text window is created only once. Later calls place the frame alone.
    if (!textWindowMade_) {
        hTextWindow_ = TerCreateWindowAlt(layout.textWindow.x(), layout.textWindow.y(), layout.textWindow.width(),
                                          layout.textWindow.height(), this, settings_.language);
        if (layout.textWindowShown)
            hTextWindow_->show();
        else
            hTextWindow_->hide();
        textWindowMade_ = true;
        placeWindow(hTextWindow_, layout.textWindow);
    }
    activateWindow();
    raise();
}

// While one window is being placed beside the other, the events of that
// placement are not followed back (Qt delivers them synchronously).
void MainFrame::placeBeside(QWidget *window, const QRect &outer)
{
    // The flag is raised only for the duration of the placement, which delivers its move and
    // resize events synchronously. A nested follow then sees it and stops, so the two windows do
    // not chase each other.
    following_ = true;
    placeWindow(window, outer);
    following_ = false;
}

void MainFrame::followFrameMove()
{
    placeBeside(hTextWindow_, textWindowBeside(outerGeometry(this)));
    activateWindow();
    raise();
}

void MainFrame::followFrameSize()
{
    placeBeside(hTextWindow_, textWindowBeside(outerGeometry(this)));
}

void MainFrame::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Following happens only once the text window exists, when the setting is 1, and when the move
    // is not a shutdown or an echo of placeBeside.
    if (textWindowMade_ && settings_.textWindow == 1 && !exiting_ && !following_)
        followFrameMove();
}

void MainFrame::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (textWindowMade_ && settings_.textWindow == 1 && !exiting_ && !following_)
        followFrameSize();
}

void MainFrame::onTextWindowSize(int, int)
{
    // One size notification is swallowed each time the flag is set, and the flag then clears
    // itself.
    if (ignoreTextSize_) {
        ignoreTextSize_ = false;
        return;
    }
    if (exiting_ || following_)
        return;
    activateWindow();
    // The frame moves to sit beside the text window, the reverse of followFrameMove.
    placeBeside(this, frameBeside(outerGeometry(hTextWindow_)));
    show();
}

void MainFrame::onTextWindowMove(int, int)
{
    if (following_)
        return;
    // The ignore flag skips only the repositioning. Below, it is cleared and the frame is raised,
    // unless the program is exiting.
    if (!ignoreTextMove_ && !exiting_) {
        activateWindow();
        placeBeside(this, frameBeside(outerGeometry(hTextWindow_)));
        show();
    }
    ignoreTextMove_ = false;
    if (!exiting_) {
        activateWindow();
        raise();
    }
}

// --------------------------------------------------------------------- Exit

void MainFrame::exitProgram(int status)
{
    // Runs only once; close events and the editor's exit callback may call it again.
    if (exiting_)
        return;
    exiting_ = true;
    // The poll timer, speech and MP3 export are stopped before the windows are hidden and the
    // event loop is told to end.
    lockTimer_->stop();
    speechSystem().stopAll();
    stopMp3Export();
    if (hTextWindow_)
        hTextWindow_->hide();
    hide();
    QCoreApplication::exit(status);
}

void MainFrame::closeEvent(QCloseEvent *event)
{
    // The close is always accepted, and the whole program then exits.
    event->accept();
    exitProgram();
}
