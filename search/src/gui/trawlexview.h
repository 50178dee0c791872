// TrawlexView: the search form. A folder, a pattern and a file-pattern
// field, a Search button that reads "Cancel" while a search runs, and the
// results pane below them, kept line for line in step with the results list.
#pragma once

#include "core/grepoutput.h"
#include "core/trawlexsettings.h"

#include <QByteArrayList>
#include <QWidget>

#include <memory>

class PipeProcess;
class QComboBox;
class QLineEdit;
class QPushButton;
class RichEditCtrlEx;

class TrawlexView : public QWidget
{
    Q_OBJECT

public:
    explicit TrawlexView(TrawlexSettings &settings, QWidget *parent = nullptr);
    // Ends a running search first; its child does not outlive the view.
    ~TrawlexView() override;

    // Form set-up: pane font, field limits and first values, grep and the
    // editor commands.
    void initialUpdate();

    // The fields and the pane.
    QComboBox *folderCombo() const { return folderCombo_; }
    QComboBox *patternCombo() const { return patternCombo_; }
    QComboBox *includeCombo() const { return includeCombo_; }
    QPushButton *searchButton() const { return searchButton_; }
    QPushButton *selectFolderButton() const { return selectFolderButton_; }
    RichEditCtrlEx *resultsPane() const { return pane_; }

    // Entry i describes pane line i: a file name (raw bytes), a tab and a
    // line number, or the line as grep wrote it.
    const QByteArrayList &results() const { return results_; }
    bool isBusy() const { return busy_; }
    PipeProcess *runner() const { return runner_.get(); }
    // The folder of the last search, as it was given to grep.
    const QString &searchFolder() const { return searchFolder_; }

    const QString &grepPath() const { return grepPath_; }
    void setGrepPath(const QString &path) { grepPath_ = path; }
    const EditorPaths &editorPaths() const { return editorPaths_; }

    // The history of a field: loadHistory fills the field from the stored
    // value (or the default when none is stored) and returns the number of
    // entries; saveHistory stores the field's text and list again.
    int loadHistory(SettingKey key, QComboBox *combo, const QString &defaultValue);
    void saveHistory(SettingKey key, QComboBox *combo);

    // Edit commands on the focused field: a combo's edit field or the pane.
    void editCopy();
    void editPaste();
    void editCut();
    void editUndo();
    void editSelectAll();
    bool copyEnabled() const;  // Copy and Select All
    bool pasteEnabled() const; // Paste, Cut and Undo

public slots:
    // The Search button: starts a search, or cancels the running one.
    void onSearch();
    // The Select Folder button: browses for the folder to search.
    void onSelectFolder();

protected:
    void customEvent(QEvent *event) override;
    // A plain message box with an OK button.
    virtual void showMessage(const QString &text);
    // The folder browser: true with the chosen folder, false when it gives
    // none (cancelled or failed). Files are shown but cannot be chosen.
    virtual bool getFolderName(QString &folder, const QString &startFolder, const QString &title);

private:
    void onGrepLine(const QByteArray &line);
    void onGrepFinished();
    void setBusy(bool busy);
    void choosePaneFont();
    void addListItem(QComboBox *combo, const QString &text);
    QLineEdit *focusedEdit() const;
    RichEditCtrlEx *focusedRichEdit() const;

    TrawlexSettings &settings_;
    QPushButton *selectFolderButton_;
    QPushButton *searchButton_;
    QComboBox *folderCombo_;
    QComboBox *patternCombo_;
    QComboBox *includeCombo_;
    RichEditCtrlEx *pane_;

    std::unique_ptr<PipeProcess> runner_;
    quint32 searchSerial_ = 0; // the cookie of the current search's events
    bool busy_ = false;
    bool waitCursorShown_ = false;
    QString searchFolder_;
    QString grepPath_;
    EditorPaths editorPaths_;
    GrepOutputParser parser_;
    QByteArrayList results_;
};
