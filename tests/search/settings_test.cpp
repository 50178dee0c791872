// The settings store: key names, group, defaults and write-back.
#include "printers.h"

#include "core/trawlexsettings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Checks TrawlexSettings over a temporary INI file, where values sit in the Settings group under
// spaced key names and reads fall back to defaults. loadEditorPaths writes all four editor keys
// back, so the file then lists each one even though only one was seeded. The seed QSettings is
// scoped so that it is destroyed, and its value written, before TrawlexSettings opens the same
// file.
TEST(TrawlexSettings, EditorPathsAreReadWithDefaultsAndWrittenBack)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/trawlex.ini";
    {
        QSettings seed(file, QSettings::IniFormat);
        // The quotes are part of the stored value and come back unchanged.
        seed.setValue("Settings/UltraEdit Pathname", "\"/opt/ue/uedit\"");
    }
    // No defaults: editors without a stored command are looked for when a
    // match is opened.
    const EditorPaths defaults = TrawlexSettings::defaultEditorPaths();
    for (const QString &path : {defaults.xemacs, defaults.ultraEdit, defaults.notepad, defaults.codeWright})
        EXPECT_TRUE(path.isEmpty()) << path.toStdString();

    TrawlexSettings settings(file);
    const EditorPaths paths = settings.loadEditorPaths();
    EXPECT_EQ(paths.ultraEdit, "\"/opt/ue/uedit\"") << "a stored value wins";
    EXPECT_EQ(paths.xemacs, defaults.xemacs);
    EXPECT_EQ(paths.notepad, defaults.notepad);

    QSettings written(file, QSettings::IniFormat);
    written.beginGroup("Settings");
    // All four keys exist after one load, even the three that were never seeded, so
    // loadEditorPaths wrote the defaults back.
    EXPECT_EQ(written.childKeys(), (QStringList{"CodeWright Pathname", "Notepad Pathname",
                                                "UltraEdit Pathname", "XEmacs Pathname"}));
    EXPECT_EQ(written.value("XEmacs Pathname").toString(), defaults.xemacs);
}

TEST(TrawlexSettings, StringsKeepLineBreaksAndKeyNames)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/trawlex.ini";
    TrawlexSettings settings(file);
    EXPECT_EQ(settings.string(SettingKey::PatternHistory, "none"), "none");
    settings.setString(SettingKey::PatternHistory, "foo\r\n<Empty>");
    // A second TrawlexSettings on the same file reads the value back, CR LF included.
    EXPECT_EQ(TrawlexSettings(file).string(SettingKey::PatternHistory), "foo\r\n<Empty>");

    const struct
    {
        SettingKey key;
        const char *name;
    } names[] = {
        {SettingKey::PatternHistory, "Pattern History"}, {SettingKey::IncludeFiles, "Include Files"},
        {SettingKey::SearchFolders, "Search Folders"},   {SettingKey::GrepPathname, "Grep Pathname"},
        {SettingKey::XEmacsPathname, "XEmacs Pathname"}, {SettingKey::UltraEditPathname, "UltraEdit Pathname"},
        {SettingKey::NotepadPathname, "Notepad Pathname"},
        {SettingKey::CodeWrightPathname, "CodeWright Pathname"},
        {SettingKey::MainWindowPos, "mainWindowPos"},
        {SettingKey::RegexOverviewAddress, "Regex Overview Address"},
        {SettingKey::RegexExamplesAddress, "Regex Examples Address"},
        {SettingKey::RegexCheatSheetAddress, "Regex Cheat Sheet Address"},
    };
    // keyName is static, so each key's name in the file is fixed no matter which file is open.
    for (const auto &entry : names)
        EXPECT_EQ(TrawlexSettings::keyName(entry.key), entry.name);
}

TEST(TrawlexSettings, HelpAddressesHaveDefaultsAndCanBeSet)
{
    QTemporaryDir dir;
    TrawlexSettings settings(dir.path() + "/trawlex.ini");
    for (SettingKey key : {SettingKey::RegexOverviewAddress, SettingKey::RegexExamplesAddress,
                           SettingKey::RegexCheatSheetAddress}) {
        EXPECT_TRUE(settings.helpAddress(key).startsWith("https://"));
        // With nothing stored, helpAddress gives the key's defaultHelpAddress.
        EXPECT_EQ(settings.helpAddress(key), TrawlexSettings::defaultHelpAddress(key));
    }
    settings.setString(SettingKey::RegexExamplesAddress, "file:///usr/share/doc/grep/examples.html");
    EXPECT_EQ(settings.helpAddress(SettingKey::RegexExamplesAddress), "file:///usr/share/doc/grep/examples.html");
    // Setting one address leaves the others at their own defaults, and those defaults differ from
    // each other.
    EXPECT_NE(settings.helpAddress(SettingKey::RegexOverviewAddress),
              settings.helpAddress(SettingKey::RegexCheatSheetAddress));
}
