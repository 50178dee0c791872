// TrawlexSettings: the one store of the program's settings. Every value is a
// string in group "Settings" of the application "Search in Files" of the
// organisation "Quillane"; every key name lives in this store's table.
#pragma once

#include <QString>

#include <memory>

class QSettings;

enum class SettingKey {
    PatternHistory,
    IncludeFiles,
    SearchFolders,
    GrepPathname,
    XEmacsPathname,
    UltraEditPathname,
    NotepadPathname,
    CodeWrightPathname,
    MainWindowPos,
    RegexOverviewAddress,
    RegexExamplesAddress,
    RegexCheatSheetAddress,
};

// Editor commands, each stored and used with its enclosing double quotes;
// empty when there is none.
struct EditorPaths
{
    QString xemacs;
    QString ultraEdit;
    QString notepad;
    QString codeWright;
};

class TrawlexSettings
{
public:
    // The user's settings.
    TrawlexSettings();
    // Settings kept in the given INI file instead (for tests).
    explicit TrawlexSettings(const QString &iniFile);
    ~TrawlexSettings();
    TrawlexSettings(const TrawlexSettings &) = delete;
    TrawlexSettings &operator=(const TrawlexSettings &) = delete;

    static QString keyName(SettingKey key);
    // Where the settings are kept.
    QString fileName() const;

    QString string(SettingKey key, const QString &defaultValue = QString()) const;
    // Written to disk at once (QSettings writes a new file and renames it).
    void setString(SettingKey key, const QString &value);

    // Reads the four editor commands with their defaults and writes all four
    // back, so that the user finds them in the settings file to edit.
    EditorPaths loadEditorPaths();
    // The defaults: none. Without a stored command the editors are looked
    // for when a match is opened (see editorCommand), so that one installed
    // later is found too.
    static EditorPaths defaultEditorPaths();

    // The help pages on regular expressions (grep runs with Perl-compatible
    // ones): an overview, examples and a cheat sheet, each a setting of its
    // own with these defaults.
    QString helpAddress(SettingKey key) const;
    static QString defaultHelpAddress(SettingKey key);

    // First values of the file-pattern and folder fields when nothing has
    // been searched yet: every file, below the user's home folder.
    static QString defaultIncludeFiles();
    static QString defaultSearchFolder();

private:
    std::unique_ptr<QSettings> settings_;
};
