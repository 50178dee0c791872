// MainFrame: Vellumo's MDI frame. Beside it, as a window of its own, sits
// the text window; the frame lays both out at start and keeps them side by
// side. It owns the menus (one set without a document, one with), the keys,
// the status bar with its lock-key panes, and routes every command id to
// the handler that its part of the program registers: the frame's own
// (settings, language, exit, insert, window arrangement, About), and those
// that the document, the pipeline and speech register. A command without a
// handler is disabled.
#pragma once

#include "core/filtersettings.h"
#include "core/vellumosettings.h"

#include <QHash>
#include <QMainWindow>

#include <functional>

class ImageArrivedEvent;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class TextWindow;

class MainFrame : public QMainWindow
{
    Q_OBJECT

public:
    MainFrame(FilterSettings &settings, VellumoSettings &store, QWidget *parent = nullptr);
    ~MainFrame() override;

    // Places the frame and makes the text window (once); called at start
    // after the frame is shown.
    void layoutWindows();

    TextWindow *textWindow() const { return hTextWindow_; }
    VellumoSettings &store() const { return store_; }
    QMdiArea *mdiArea() const { return mdiArea_; }

    // Commands: every id has one action; running a command is what a
    // command message to the frame does.
    using Handler = std::function<void()>;
    using Updater = std::function<void(QAction *)>;
    void setCommandHandler(int id, Handler run, Updater update = {});
    bool hasCommandHandler(int id) const;
    // Runs the command's handler; false when it has none or it is disabled.
    bool sendCommand(int id);
    QAction *commandAction(int id) const;
    // Runs every update handler (enabled and checked states).
    void updateCommands();

    // The menus now in the menu bar (without or with a document).
    QList<QMenu *> currentMenus() const;
    // Opens a menu of the menu bar (the first one when none is given), as
    // Alt, F10 and Alt with the menu's letter do; a title that is a
    // command runs it.
    void openMenuBar(QAction *title = nullptr);
    bool documentMenusShown() const { return documentMenusShown_; }

    // Opening a file as a document (File Open, recent files, dropped
    // files); the document registers the opener. Returns whether it opened.
    void setDocumentOpener(std::function<bool(const QString &)> opener);
    bool openDocumentFile(const QString &path);

    // The pipeline's handler of WM_IMAGE_ARRIVED.
    void setImageArrivedHandler(std::function<void(const ImageArrivedEvent &)> handler);

    // Status bar pane 0, and the lock-key panes' texts.
    void setStatusText(const QString &text);
    QString statusText() const;
    // The progress painter's bar in pane 0 with its label; the next status
    // text ends it. The percent shown last, -1 when no bar is shown.
    void paintProgress(const QString &label, int percent);
    int progressShown() const;
    QRect statusPaneRect() const;
    QLabel *lockPane(int index) const { return lockPanes_[index]; }
    void refreshLockPanes();

    // The one way out: speech and a running export stop, the windows close
    // and the event loop ends with the status.
    void exitProgram(int status = 0);
    bool exiting() const { return exiting_; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createStatusBar();
    void registerFrameCommands();
    void loadTextEditor();
    void showMenusFor(bool document);
    void updateRecentFiles();
    QAction *addCommand(int id, const QString &text);
    QMenu *newMenu(const QString &title, const QList<int> &ids);
    QMenu *newSettingsMenu();

    void onLanguage(int command);
    void onFileOpen();
    void onAppAbout();
    void placeBeside(QWidget *window, const QRect &outer);
    void followFrameMove();
    void followFrameSize();
    void onTextWindowSize(int width, int height);
    void onTextWindowMove(int x, int y);

    struct Route
    {
        Handler run;
        Updater update;
    };

    FilterSettings &settings_;
    VellumoSettings &store_;
    QMdiArea *mdiArea_;
    TextWindow *hTextWindow_ = nullptr;
    bool textWindowMade_ = false;
    bool ignoreTextSize_ = true; // the callbacks' first calls come from creation
    bool ignoreTextMove_ = true;
    bool exiting_ = false;
    bool following_ = false;
    bool documentMenusShown_ = false;

    QHash<int, QAction *> actions_;
    QHash<int, Route> routes_;
    QList<QMenu *> plainMenus_;
    QList<QMenu *> documentMenus_;
    QList<QAction *> recentActions_;
    QAction *recentPlaceholder_ = nullptr;
    class StatusPane *messagePane_ = nullptr;
    QLabel *lockPanes_[3] = {};
    QTimer *lockTimer_ = nullptr;
    std::function<bool(const QString &)> opener_;
    std::function<void(const ImageArrivedEvent &)> imageArrived_;
};
