// MainFrame: the program's window. The search form is its only content; the
// menu bar carries the Edit commands and Help. The frame's placement is
// applied the first time it is shown and saved when it closes.
#pragma once

#include "core/trawlexsettings.h"
#include "core/windowplacement.h"

#include <QMainWindow>

class QAction;
class QMenu;
class TrawlexView;

class MainFrame : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainFrame(TrawlexSettings &settings, QWidget *parent = nullptr);
    ~MainFrame() override;

    TrawlexView *view() const { return view_; }

    // Shows the frame with a show command: with a stored placement the
    // placement is applied (its own show command when show is 1), else the
    // frame is shown with show at its default place. -1 only shows a hidden
    // frame or restores a minimised one.
    void activateFrame(int show);

    // The frame's placement now, in the stored form, and applying one.
    WindowPlacement windowPlacement() const;
    void setWindowPlacement(const WindowPlacement &placement);
    void saveWindowPlacement(const WindowPlacement &placement);
    std::optional<WindowPlacement> loadWindowPlacement() const;

    QMenu *helpMenu() const { return helpMenu_; }
    QAction *aboutAction() const { return aboutAction_; }
    QAction *undoAction() const { return undoAction_; }
    QAction *cutAction() const { return cutAction_; }
    QAction *copyAction() const { return copyAction_; }
    QAction *pasteAction() const { return pasteAction_; }
    QAction *selectAllAction() const { return selectAllAction_; }

public slots:
    // Help > About: the About box, modal.
    void onAppAbout();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createMenus();
    void updateEditActions();
    void applyShowCommand(int show);
    void bringLastActivePopupToTop(int show);

    TrawlexSettings &settings_;
    TrawlexView *view_;
    QMenu *helpMenu_ = nullptr;
    QAction *aboutAction_ = nullptr;
    QAction *undoAction_ = nullptr;
    QAction *cutAction_ = nullptr;
    QAction *copyAction_ = nullptr;
    QAction *pasteAction_ = nullptr;
    QAction *selectAllAction_ = nullptr;
};
