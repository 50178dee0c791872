/*
 * Wraps one QSettings object and turns each SettingKey into the key "Settings/<name>", so every
 * value is read and written as a string under one group. The store is either the user's native
 * settings for this organisation and application, or an INI file given by path. Every write is
 * synced to disk at once. Editor commands and help addresses take their defaults from static
 * helpers here. loadEditorPaths reads each editor command and writes it straight back, so even a
 * first run leaves all four keys in the store.
 */
#include "core/trawlexsettings.h"

#include <QDir>
#include <QSettings>

namespace {

// The group prefix: string and setString join it to the key name with a slash, as in
// "Settings/Include Files".
const char Group[] = "Settings";

} // namespace

TrawlexSettings::TrawlexSettings()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Quillane"), QStringLiteral("Search in Files")))
{
}

TrawlexSettings::TrawlexSettings(const QString &iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

TrawlexSettings::~TrawlexSettings() = default;

QString TrawlexSettings::keyName(SettingKey key)
{
    // These names are the keys as stored, so renaming one makes values already saved under the old
    // name unreachable.
    switch (key) {
    case SettingKey::PatternHistory: return QStringLiteral("Pattern History");
    case SettingKey::IncludeFiles: return QStringLiteral("Include Files");
    case SettingKey::SearchFolders: return QStringLiteral("Search Folders");
    case SettingKey::GrepPathname: return QStringLiteral("Grep Pathname");
    case SettingKey::XEmacsPathname: return QStringLiteral("XEmacs Pathname");
    case SettingKey::UltraEditPathname: return QStringLiteral("UltraEdit Pathname");
    case SettingKey::NotepadPathname: return QStringLiteral("Notepad Pathname");
    case SettingKey::CodeWrightPathname: return QStringLiteral("CodeWright Pathname");
    case SettingKey::MainWindowPos: return QStringLiteral("mainWindowPos");
    case SettingKey::RegexOverviewAddress: return QStringLiteral("Regex Overview Address");
    case SettingKey::RegexExamplesAddress: return QStringLiteral("Regex Examples Address");
    case SettingKey::RegexCheatSheetAddress: return QStringLiteral("Regex Cheat Sheet Address");
    }
    // Reached only for a value outside the listed cases; the key then becomes "Settings/" with
    // nothing after it.
    return QString();
}

QString TrawlexSettings::fileName() const
{
    return settings_->fileName();
}

QString TrawlexSettings::string(SettingKey key, const QString &defaultValue) const
{
    const QString name = QString::fromLatin1(Group) + u'/' + keyName(key);
    return settings_->value(name, defaultValue).toString();
}

void TrawlexSettings::setString(SettingKey key, const QString &value)
{
    settings_->setValue(QString::fromLatin1(Group) + u'/' + keyName(key), value);
    // Flushed on every call, so the value is on disk before setString returns; each call costs one
    // file write.
    settings_->sync();
}

EditorPaths TrawlexSettings::defaultEditorPaths()
{
    return EditorPaths();
}

EditorPaths TrawlexSettings::loadEditorPaths()
{
    // The defaults are all empty strings, so an editor never set reads back as empty.
    const EditorPaths defaults = defaultEditorPaths();
    EditorPaths paths;
    paths.xemacs = string(SettingKey::XEmacsPathname, defaults.xemacs);
    paths.ultraEdit = string(SettingKey::UltraEditPathname, defaults.ultraEdit);
    paths.notepad = string(SettingKey::NotepadPathname, defaults.notepad);
    paths.codeWright = string(SettingKey::CodeWrightPathname, defaults.codeWright);
    // Even empty values are written, so the keys appear in the store for the user to fill in.
    setString(SettingKey::XEmacsPathname, paths.xemacs);
    setString(SettingKey::UltraEditPathname, paths.ultraEdit);
    setString(SettingKey::NotepadPathname, paths.notepad);
    setString(SettingKey::CodeWrightPathname, paths.codeWright);
    return paths;
}

QString TrawlexSettings::defaultHelpAddress(SettingKey key)
{
    switch (key) {
    case SettingKey::RegexOverviewAddress:
        return QStringLiteral("https://www.pcre.org/current/doc/html/pcre2pattern.html");
    case SettingKey::RegexExamplesAddress:
        return QStringLiteral("https://www.gnu.org/software/grep/manual/html_node/Usage.html");
    case SettingKey::RegexCheatSheetAddress:
        return QStringLiteral("https://www.pcre.org/current/doc/html/pcre2syntax.html");
    default:
        return QString();
    }
}

QString TrawlexSettings::helpAddress(SettingKey key) const
{
    // A stored value, even an empty one, wins; only a missing key yields the built-in address.
    return string(key, defaultHelpAddress(key));
}

QString TrawlexSettings::defaultIncludeFiles()
{
    return QStringLiteral("*");
}

QString TrawlexSettings::defaultSearchFolder()
{
    // Looked up on each call from the home path Qt reports.
    return QDir::homePath();
}
