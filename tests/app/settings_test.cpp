// The settings store and the start-up and dialog rules of FilterSettings.
#include "support.h"

#include "core/filtersettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <functional>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The QSettings object is destroyed when the function returns, which writes the values to the file
// before the caller reads it.
void seed(const QString &file, std::initializer_list<std::pair<const char *, const char *>> values)
{
    QSettings ini(file, QSettings::IniFormat);
    for (const auto &[key, value] : values)
        ini.setValue(QString::fromLatin1(key), QString::fromLatin1(value));
}

// The settings as read at start-up, and whether LoadFilterSettings asked for the ready message to
// be spoken.
struct Started
{
    FilterSettings settings;
    bool speakReady = false;
};

// Reads one file in two steps: readStartupSettings first, then LoadFilterSettings. The second
// step's return value says whether speech announces that the program is ready.
Started start(const QString &file)
{
    VellumoSettings store(file);
    Started started;
    readStartupSettings(started.settings, store);
    started.speakReady = LoadFilterSettings(started.settings, store);
    return started;
}

} // namespace

// Every key is listed with the INI section and key name it must use. Keys are in FilterConfig,
// except the file path, the three addresses and the MP3 path, which are in Settings.
TEST(VellumoSettings, KeysHaveTheirNamesAndSections)
{
    const struct
    {
        VellumoKey key;
        const char *section;
        const char *name;
    } keys[] = {
        {VellumoKey::AutoOCR, "FilterConfig", "AutoOCR"},       {VellumoKey::TextWindow, "FilterConfig", "TextWindow"},
        {VellumoKey::ImageSource, "FilterConfig", "ImageSource"}, {VellumoKey::Language, "FilterConfig", "Language"},
        {VellumoKey::DoResEnhance, "FilterConfig", "DoResEnhance"}, {VellumoKey::DoThresh, "FilterConfig", "DoThresh"},
        {VellumoKey::DoSharpen, "FilterConfig", "DoSharpen"},   {VellumoKey::WinSize, "FilterConfig", "WinSize"},
        {VellumoKey::StrengthSize, "FilterConfig", "StrengthSize"},
        {VellumoKey::WinSizeBin, "FilterConfig", "WinSizeBin"},
        {VellumoKey::StrengthSizeBin, "FilterConfig", "StrengthSizeBin"},
        {VellumoKey::SharpenSizeBin, "FilterConfig", "SharpenSizeBin"},
        {VellumoKey::RadiusSize, "FilterConfig", "RadiusSize"}, {VellumoKey::DepthSize, "FilterConfig", "DepthSize"},
        {VellumoKey::DoDeskew, "FilterConfig", "DoDeskew"},     {VellumoKey::FlowLayout, "FilterConfig", "FlowLayout"},
        {VellumoKey::OrigLayout, "FilterConfig", "OrigLayout"}, {VellumoKey::SingleCol, "FilterConfig", "SingleCol"},
        {VellumoKey::MultiCol, "FilterConfig", "MultiCol"},     {VellumoKey::F1Speech, "FilterConfig", "F1Speech"},
        {VellumoKey::Gamma, "FilterConfig", "Gamma"},           {VellumoKey::GammaSize, "FilterConfig", "GammaSize"},
        {VellumoKey::GammaMenu, "FilterConfig", "GammaMenu"},   {VellumoKey::EyeFiPath, "FilterConfig", "EyeFiPath"},
        {VellumoKey::FilePath, "Settings", "FilePath"},         {VellumoKey::TutorialAddress, "Settings", "TutorialAddress"},
        {VellumoKey::HelpAddress, "Settings", "HelpAddress"},   {VellumoKey::WebSiteAddress, "Settings", "WebSiteAddress"},
        {VellumoKey::MP3BasePath, "Settings", "MP3BasePath"},
    };
    for (const auto &k : keys) {
        EXPECT_EQ(VellumoSettings::section(k.key), k.section) << k.name;
        EXPECT_EQ(VellumoSettings::keyName(k.key), k.name);
    }
    // With no file given, the store uses a file named vellumo.ini.
    EXPECT_TRUE(VellumoSettings().fileName().endsWith("/vellumo.ini"));
}

TEST(VellumoSettings, IntegersReadAbsentAsNothing)
{
    TempIni ini;
    // 1000 is read as an absent key; unreadable text is absent too; negative values are kept.
    seed(ini.file, {{"FilterConfig/WinSize", "7"}, {"FilterConfig/StrengthSize", "1000"},
                    {"FilterConfig/RadiusSize", "three"}, {"FilterConfig/GammaSize", "-20"}});
    VellumoSettings store(ini.file);
    EXPECT_EQ(store.integer(VellumoKey::WinSize), 7);
    EXPECT_EQ(store.integer(VellumoKey::GammaSize), -20);
    EXPECT_EQ(store.integer(VellumoKey::StrengthSize), std::nullopt) << "1000 stands for an absent key";
    EXPECT_EQ(store.integer(VellumoKey::RadiusSize), std::nullopt) << "unreadable reads as absent";
    EXPECT_EQ(store.integer(VellumoKey::DepthSize), std::nullopt);
    store.setInteger(VellumoKey::Language, 8);
    // Integers are written as text, so a plain QSettings reads "8" back.
    EXPECT_EQ(QSettings(ini.file, QSettings::IniFormat).value("FilterConfig/Language").toString(), "8");
}

TEST(VellumoSettings, RecentFilesAreFourNewestFirst)
{
    TempIni ini;
    VellumoSettings store(ini.file);
    EXPECT_TRUE(store.recentFiles().isEmpty());
    // Trace of the adds: a, b, c give c b a. Adding a again moves it to the front, giving a c b.
    // Then d gives d a c b, and e gives e d a c. Only four are kept, so b drops off.
    for (const char *path : {"/p/a.png", "/p/b.png", "/p/c.png", "/p/a.png", "/p/d.png", "/p/e.png"})
        store.addRecentFile(QString::fromLatin1(path));
    const QStringList expected{"/p/e.png", "/p/d.png", "/p/a.png", "/p/c.png"};
    EXPECT_EQ(store.recentFiles(), expected);
    QSettings file(ini.file, QSettings::IniFormat);
    file.beginGroup("Recent File List");
    // The list is stored as File1 to File4 in the "Recent File List" group, with the newest in
    // File1.
    EXPECT_EQ(file.childKeys(), (QStringList{"File1", "File2", "File3", "File4"}));
    EXPECT_EQ(file.value("File1").toString(), "/p/e.png");
    EXPECT_EQ(file.value("File4").toString(), "/p/c.png");
    file.endGroup();

    store.removeRecentFile("/p/a.png");
    // A fresh store on the same file shows that the removal was written, not just held in memory.
    EXPECT_EQ(VellumoSettings(ini.file).recentFiles(), (QStringList{"/p/e.png", "/p/d.png", "/p/c.png"}));
}

TEST(VellumoSettings, AboutAddressesHaveDefaultsAndCanBeSet)
{
    TempIni ini;
    VellumoSettings store(ini.file);
    const VellumoKey keys[] = {VellumoKey::TutorialAddress, VellumoKey::HelpAddress, VellumoKey::WebSiteAddress};
    for (VellumoKey key : keys) {
        // The three addresses have defaults that are not empty and differ from each other, so each
        // menu entry opens its own page.
        EXPECT_FALSE(store.address(key).isEmpty());
        EXPECT_EQ(store.address(key), VellumoSettings::defaultAddress(key));
    }
    EXPECT_NE(store.address(keys[0]), store.address(keys[1]));
    EXPECT_NE(store.address(keys[1]), store.address(keys[2]));
    // A stored address replaces the default and is read back by a new store.
    store.setString(VellumoKey::HelpAddress, "https://help.example/vellumo");
    EXPECT_EQ(VellumoSettings(ini.file).address(VellumoKey::HelpAddress), "https://help.example/vellumo");
}

// With no file at all, every field takes its built-in value. The camera is the source, speech is
// off, and all five filter flags are false.
TEST(FilterSettings, NoIniFileGivesTheBuiltInValues)
{
    TempIni ini;
    const Started started = start(ini.file);
    const FilterSettings &s = started.settings;
    EXPECT_EQ(s.autoOcr, 1);
    EXPECT_EQ(s.textWindow, 1);
    EXPECT_TRUE(s.bCameraSource);
    EXPECT_EQ(s.nFromCamera, 1);
    EXPECT_EQ(s.nFromScanner, 0);
    EXPECT_EQ(s.language, 1);
    EXPECT_EQ(s.flowLayout, 1);
    EXPECT_EQ(s.origLayout, 0);
    EXPECT_EQ(s.multiCol, 1);
    EXPECT_EQ(s.singleCol, 0);
    EXPECT_EQ(s.gammaSize, -35);
    EXPECT_EQ(s.winSize, 4);
    EXPECT_EQ(s.strengthSize, 11);
    EXPECT_EQ(s.radiusSize, 2);
    EXPECT_EQ(s.depthSize, 1);
    EXPECT_FALSE(s.bResEnhance || s.bSharpen || s.bDeskew || s.bGamma || s.bThresh);
    EXPECT_EQ(s.f1Speech, 0);
    EXPECT_FALSE(started.speakReady) << "nothing is spoken";
    // Reading alone must not create the file.
    EXPECT_FALSE(QFile::exists(ini.file)) << "reading writes nothing";
}

namespace {

// A settings file of exactly `bytes` bytes that sets WinSize to 9, padded
// with a comment line.
bool writeSettingsOfSize(const QString &path, qint64 bytes)
{
    // The header is 26 bytes: "[FilterConfig]\n" is 15, "WinSize=9\n" is 10, and the comment's ";"
    // is 1. Padding and a newline fill the rest, so 100 bytes gives 73 x's. `bytes` must be at
    // least 27.
    QByteArray text = "[FilterConfig]\nWinSize=9\n;";
    text += QByteArray(bytes - text.size() - 1, 'x') + '\n';
    QFile file(path);
    // True only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text) == bytes;
}

// Runs `check` with this thread held to file permissions as any user but
// root is, so that a file of mode 000 cannot be read even when the tests
// run as root. Capabilities belong to a thread: the rest of the process
// keeps its own, and this thread gets them back afterwards.
void withoutPermissionOverride(const std::function<void()> &check)
{
    // Version 3 capabilities come in two 32-bit words, and pid 0 means the calling thread. The
    // saved copy is used to put the sets back afterwards.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    ASSERT_EQ(::syscall(SYS_capget, &header, saved), 0);
    __user_cap_data_struct held[2] = {saved[0], saved[1]};
    // Both capabilities are below 32, so they are in the first word. Only the effective set loses
    // them; the permitted set keeps them, so the later capset can restore them.
    held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ASSERT_EQ(::syscall(SYS_capset, &header, held), 0);
    check();
    ASSERT_EQ(::syscall(SYS_capset, &header, saved), 0);
}

// Used with lstat, this compares the entry itself, not a link's target. A replaced or rewritten
// entry changes its inode, mode, size or modification time.
bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

// A settings file that cannot serve is not opened: reading a FIFO would
// block the start until something wrote to it, a file far larger than any
// settings file would be read whole, and the first write would put a
// regular file in place of the FIFO, the folder, the link or the file that
// could not be read, holding only the changed keys. The program starts
// with the built-in values, says why once and keeps its changes in memory.
TEST(VellumoSettings, AnUnusableSettingsFileIsNotOpened)
{
    // Each kind builds one unusable entry at the settings path and gives the reason the refusal
    // must state.
    const struct
    {
        const char *what;
        bool (*make)(const QString &path);
        const char *says;
        bool unreadable; // checked with file permissions held; %1 in `says`
                         // is the system's text for a refused access
    } kinds[] = {
        {"FIFO", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "is not a regular file", false},
        {"folder", [](const QString &path) { return QDir().mkdir(path); }, "is not a regular file", false},
        {"link to nothing",
         [](const QString &path) { return QFile::link(path + QStringLiteral(".gone"), path); },
         "is a link to a file that does not exist", false},
        {"link to itself", [](const QString &path) { return QFile::link(path, path); },
         "is a link that never reaches a file", false},
        {"links in a ring",
         [](const QString &path) {
             // The first call makes path.other a link to the path, and the second makes the path a
             // link to path.other, so the two links point at each other.
             return QFile::link(path, path + QStringLiteral(".other")) &&
                    QFile::link(path + QStringLiteral(".other"), path);
         },
         "is a link that never reaches a file", false},
        {"unreadable",
         [](const QString &path) { return writeSettingsOfSize(path, 100) && QFile::setPermissions(path, {}); },
         "cannot be read (%1)", true},
        {"larger than any settings file",
         [](const QString &path) { return writeSettingsOfSize(path, VellumoSettings::MaxFileBytes + 1); },
         "is larger than any settings file (1048577 bytes, at most 1048576)", false},
    };
    for (const auto &kind : kinds) {
        TempIni ini;
        // TempIni's file must not exist yet, so each kind can create its entry there.
        ASSERT_TRUE(kind.make(ini.file)) << kind.what;
        struct stat before;
        ASSERT_EQ(::lstat(QFile::encodeName(ini.file).constData(), &before), 0) << kind.what;
        QString says = QString::fromLatin1(kind.says);
        if (kind.unreadable)
            says = says.arg(QString::fromLocal8Bit(std::strerror(EACCES)));
        // The program still starts with the built-in values and stays silent. The store names its
        // refusal once and keeps writes and recent files in memory, where later reads see them.
        const auto check = [&] {
            const Started started = start(ini.file);
            EXPECT_EQ(started.settings.autoOcr, 1) << kind.what;
            EXPECT_EQ(started.settings.winSize, 4) << kind.what;
            EXPECT_FALSE(started.speakReady) << kind.what;

            VellumoSettings store(ini.file);
            EXPECT_EQ(store.refusal(), QStringLiteral("the settings file %1 %2: Vellumo starts with its built-in "
                                                      "settings and keeps changes only until it ends")
                                           .arg(ini.file, says))
                << kind.what;
            EXPECT_EQ(store.fileName(), ini.file) << kind.what;
            store.setInteger(VellumoKey::WinSize, 7);
            store.addRecentFile(QStringLiteral("/pages/one.png"));
            EXPECT_EQ(store.integer(VellumoKey::WinSize), 7) << kind.what;
            EXPECT_EQ(store.recentFiles(), QStringList{QStringLiteral("/pages/one.png")}) << kind.what;
        };
        // A file of mode 000 can be read by root, so only the unreadable kind drops the override
        // capabilities for the check.
        if (kind.unreadable)
            withoutPermissionOverride(check);
        else
            check();
        struct stat after;
        ASSERT_EQ(::lstat(QFile::encodeName(ini.file).constData(), &after), 0) << kind.what;
        // The entry must be unchanged after the writes above, so nothing was put in place of the
        // FIFO, folder, link or file.
        EXPECT_TRUE(sameEntry(before, after)) << kind.what << ": still in place as it was";
    }

    // Three files that are accepted: a regular file, a file that does not exist yet, and a link to
    // a regular file, which is read through.
    TempIni regular;
    seed(regular.file, {{"FilterConfig/WinSize", "9"}});
    EXPECT_TRUE(VellumoSettings(regular.file).refusal().isEmpty());
    EXPECT_EQ(VellumoSettings(regular.file).integer(VellumoKey::WinSize), 9);
    TempIni absent;
    EXPECT_TRUE(VellumoSettings(absent.file).refusal().isEmpty()) << "made by the first write";
    TempIni linked;
    seed(linked.file + QStringLiteral(".target"), {{"FilterConfig/WinSize", "9"}});
    ASSERT_TRUE(QFile::link(linked.file + QStringLiteral(".target"), linked.file));
    EXPECT_TRUE(VellumoSettings(linked.file).refusal().isEmpty()) << "a link to a settings file is one";
    EXPECT_EQ(VellumoSettings(linked.file).integer(VellumoKey::WinSize), 9);
}

// The limits take what the program itself could have written: a file of
// exactly the largest size, and entries as long as the longest path.
TEST(VellumoSettings, AFileAndEntriesUpToTheirLimitsAreRead)
{
    TempIni ini;
    // A file of exactly MaxFileBytes is still read.
    ASSERT_TRUE(writeSettingsOfSize(ini.file, VellumoSettings::MaxFileBytes));
    EXPECT_TRUE(VellumoSettings(ini.file).refusal().isEmpty());
    EXPECT_EQ(VellumoSettings(ini.file).integer(VellumoKey::WinSize), 9);

    TempIni longest;
    // '/' plus MaxEntryLength - 1 letters gives a path of exactly MaxEntryLength characters, the
    // longest entry that is accepted.
    const QString path = u'/' + QString(VellumoSettings::MaxEntryLength - 1, u'p');
    seed(longest.file, {{"Recent File List/File1", qPrintable(path)}});
    VellumoSettings store(longest.file);
    EXPECT_TRUE(store.refusal().isEmpty()) << store.refusal().toStdString();
    EXPECT_EQ(store.recentFiles(), QStringList{path});
}

// An entry longer than any setting (a recent file of megabytes made the
// File menu take seconds to open) reads as absent and is said once; the
// rest of the file is used, and the key is the program's own again once
// it writes it.
TEST(VellumoSettings, EntriesLongerThanAnySettingAreIgnored)
{
    // One character longer than the limit allows.
    const QString tooLong = u'/' + QString(VellumoSettings::MaxEntryLength, u'p');
    TempIni ini;
    seed(ini.file, {{"Recent File List/File1", qPrintable(tooLong)},
                    {"Recent File List/File2", "/p/b.png"},
                    {"Settings/TutorialAddress", qPrintable(tooLong)},
                    {"FilterConfig/WinSize", "7"}});
    {
        // The store lives in this block, so its write is in the file before the second store reads
        // it.
        VellumoSettings store(ini.file);
        EXPECT_EQ(store.refusal(),
                  QStringLiteral("the settings file %1 holds 2 entries longer than any setting (Recent File "
                                 "List/File1, Settings/TutorialAddress): Vellumo ignores them")
                      .arg(ini.file));
        // The too-long File1 is skipped, but the rest of the file is still used.
        EXPECT_EQ(store.recentFiles(), QStringList{QStringLiteral("/p/b.png")});
        EXPECT_EQ(store.address(VellumoKey::TutorialAddress),
                  VellumoSettings::defaultAddress(VellumoKey::TutorialAddress));
        EXPECT_EQ(store.integer(VellumoKey::WinSize), 7);
        // Adding a file rewrites the whole recent list, which drops the too-long File1. The next
        // store therefore names only the address.
        store.addRecentFile(QStringLiteral("/p/c.png"));
        EXPECT_EQ(store.recentFiles(), (QStringList{QStringLiteral("/p/c.png"), QStringLiteral("/p/b.png")}));
    }
    VellumoSettings again(ini.file);
    EXPECT_EQ(again.refusal(), QStringLiteral("the settings file %1 holds an entry longer than any setting "
                                              "(Settings/TutorialAddress): Vellumo ignores it")
                                   .arg(ini.file));
    EXPECT_EQ(again.recentFiles(), (QStringList{QStringLiteral("/p/c.png"), QStringLiteral("/p/b.png")}));
    EXPECT_EQ(again.integer(VellumoKey::WinSize), 7);

    // Named up to three, so that the message stays one line.
    TempIni many;
    {
        // The QSettings is destroyed at the end of the block, so the five entries are written
        // before VellumoSettings reads them.
        QSettings file(many.file, QSettings::IniFormat);
        for (const char *key : {"A", "B", "C", "D", "E"})
            file.setValue(QStringLiteral("Extra/") + key, tooLong);
    }
    // Only the first three keys are named; the other two are counted as "2 more".
    EXPECT_EQ(VellumoSettings(many.file).refusal(),
              QStringLiteral("the settings file %1 holds 5 entries longer than any setting (Extra/A, Extra/B, "
                             "Extra/C and 2 more): Vellumo ignores them")
                  .arg(many.file));
}

TEST(FilterSettings, ImageSourceChoosesScannerOrCamera)
{
    const struct
    {
        const char *stored; // nullptr: absent
        bool camera;
    } cases[] = {{"0", false}, {"2", false}, {"1", true}, {nullptr, true}, {"1000", true}};
    for (const auto &c : cases) {
        TempIni ini;
        if (c.stored)
            seed(ini.file, {{"FilterConfig/ImageSource", c.stored}});
        const FilterSettings s = start(ini.file).settings;
        EXPECT_EQ(s.bCameraSource, c.camera) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(s.nFromCamera, c.camera ? 1 : 0);
        EXPECT_EQ(s.nFromScanner, c.camera ? 0 : 1);
    }
}

TEST(FilterSettings, StoredValuesAreTakenAndFlagsDerived)
{
    TempIni ini;
    seed(ini.file, {{"FilterConfig/DoResEnhance", "1"}, {"FilterConfig/DoSharpen", "1"},
                    {"FilterConfig/AutoOCR", "2"}, {"FilterConfig/Language", "2048"},
                    {"FilterConfig/TextWindow", "0"}, {"FilterConfig/Gamma", "2"},
                    {"FilterConfig/SingleCol", "1"}, {"FilterConfig/GammaSize", "10"}});
    const FilterSettings s = start(ini.file).settings;
    EXPECT_TRUE(s.bResEnhance) << "enhancement from the start, without the dialog";
    EXPECT_TRUE(s.bSharpen);
    // Gamma stored as 2 leaves bGamma false.
    EXPECT_FALSE(s.bGamma) << "only 1 turns a flag on";
    EXPECT_EQ(s.autoOcr, 2) << "taken as stored: not 1, so Auto-OCR is off";
    EXPECT_EQ(s.language, 2048);
    EXPECT_EQ(s.textWindow, 0);
    EXPECT_EQ(s.singleCol, 1);
    // The stored 10 is not taken at start-up, so the field keeps its built-in -35.
    EXPECT_EQ(s.gammaSize, -35) << "read only by the OCR dialog";
}

TEST(FilterSettings, ValuesThatFeedArithmeticAreCheckedWhenRead)
{
    const struct
    {
        const char *key;
        const char *stored;
        // The member pointer chooses which field of the read settings each case checks.
        int FilterSettings::*field;
        int expected;
    } cases[] = {
        {"WinSize", "0", &FilterSettings::winSize, 4},       {"WinSize", "1", &FilterSettings::winSize, 4},
        {"WinSize", "30", &FilterSettings::winSize, 4},      {"WinSize", "2", &FilterSettings::winSize, 2},
        {"WinSize", "25", &FilterSettings::winSize, 25},     {"WinSizeBin", "0", &FilterSettings::winSizeBin, 4},
        {"WinSizeBin", "26", &FilterSettings::winSizeBin, 4}, {"WinSizeBin", "9", &FilterSettings::winSizeBin, 9},
        {"StrengthSize", "4", &FilterSettings::strengthSize, 11},
        {"StrengthSize", "26", &FilterSettings::strengthSize, 11},
        {"StrengthSize", "5", &FilterSettings::strengthSize, 5},
        {"RadiusSize", "-1", &FilterSettings::radiusSize, 2}, {"RadiusSize", "11", &FilterSettings::radiusSize, 2},
        {"RadiusSize", "0", &FilterSettings::radiusSize, 0}, {"RadiusSize", "10", &FilterSettings::radiusSize, 10},
    };
    for (const auto &c : cases) {
        TempIni ini;
        seed(ini.file, {{qPrintable(QStringLiteral("FilterConfig/") + c.key), c.stored}});
        EXPECT_EQ(start(ini.file).settings.*c.field, c.expected) << c.key << "=" << c.stored;
    }
}

TEST(FilterSettings, SpeechOnAsksForTheReadyMessage)
{
    TempIni ini;
    seed(ini.file, {{"FilterConfig/F1Speech", "1"}});
    EXPECT_TRUE(start(ini.file).speakReady);
}

TEST(CamConfigModel, UseDefaultWritesItsTwelveKeysInOrder)
{
    TempIni ini;
    seed(ini.file, {{"FilterConfig/DoResEnhance", "0"}, {"FilterConfig/DoThresh", "0"}, {"FilterConfig/Gamma", "1"},
                    {"FilterConfig/F1Speech", "1"}, {"FilterConfig/GammaSize", "20"}, {"FilterConfig/DoDeskew", "1"}});
    QStringList writes;
    // The recording backend lists each write as "section/key=value" in order, while the file is
    // still written.
    VellumoSettings store(std::make_unique<RecordingBackend>(ini.file, writes));
    FilterSettings s;
    readStartupSettings(s, store);
    LoadFilterSettings(s, store);
    CamConfigModel dialog(s, store);
    dialog.initDialog();
    // initDialog takes the stored GammaSize of 20, which start-up leaves at its built-in value.
    EXPECT_EQ(s.gammaSize, 20);
    // The defaults write twelve keys, with GammaSize -17 rather than the built-in -35.
    // DoResEnhance, DoThresh and Gamma are not among them.
    dialog.useDefault();

    const QStringList expected{
        "FilterConfig/DoDeskew=0",   "FilterConfig/DoSharpen=0",  "FilterConfig/WinSize=4",
        "FilterConfig/StrengthSize=11", "FilterConfig/RadiusSize=2", "FilterConfig/DepthSize=1",
        "FilterConfig/FlowLayout=1", "FilterConfig/OrigLayout=0", "FilterConfig/SingleCol=0",
        "FilterConfig/MultiCol=1",   "FilterConfig/F1Speech=0",   "FilterConfig/GammaSize=-17",
    };
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(s.gammaSize, -17);
    EXPECT_EQ(s.f1Speech, 0) << "speech off";
    // The in-memory flags are not changed by the defaults, so they no longer match the file until
    // the next OK writes them.
    EXPECT_TRUE(s.bResEnhance) << "enhancement on until the next OK";
    EXPECT_TRUE(s.bThresh);
    EXPECT_FALSE(s.bGamma);
    EXPECT_FALSE(s.bDeskew);
    QSettings file(ini.file, QSettings::IniFormat);
    EXPECT_EQ(file.value("FilterConfig/DoResEnhance").toString(), "0") << "unchanged in the file";
    EXPECT_EQ(file.value("FilterConfig/DoThresh").toString(), "0");
    EXPECT_EQ(file.value("FilterConfig/Gamma").toString(), "1");
}

TEST(CamConfigModel, OkWritesEveryKeyInOrderAndDerivesTheFlags)
{
    TempIni ini;
    QStringList writes;
    VellumoSettings store(std::make_unique<RecordingBackend>(ini.file, writes));
    FilterSettings s;
    CamConfigModel dialog(s, store);
    dialog.initDialog();
    dialog.toggleDeskew();
    dialog.toggleSpeech();
    dialog.setSharpen(true);
    dialog.chooseFlowLayout(false);
    // The bar stops at 25, so 40 is clamped to 25, and the call returns the value it kept.
    EXPECT_EQ(dialog.setWinSize(40), 25) << "clamped to the bar";
    EXPECT_EQ(dialog.setRadiusSize(7), 7);
    // Setting the sharpening radius to 7 also sets the depth to 3.
    EXPECT_EQ(s.depthSize, 3) << "sharpening 7 gives depth 3";
    dialog.ok();
    EXPECT_TRUE(s.bDeskew);
    EXPECT_TRUE(s.bSharpen);
    // OK writes all fifteen keys in this order. Choosing the other layout writes FlowLayout 0 with
    // OrigLayout 1, and speech switched on writes F1Speech 1.
    const QStringList expected{
        "FilterConfig/DoResEnhance=0", "FilterConfig/DoThresh=0",   "FilterConfig/DoSharpen=1",
        "FilterConfig/WinSize=25",     "FilterConfig/StrengthSize=11", "FilterConfig/RadiusSize=7",
        "FilterConfig/DepthSize=3",    "FilterConfig/DoDeskew=1",   "FilterConfig/FlowLayout=0",
        "FilterConfig/OrigLayout=1",   "FilterConfig/SingleCol=0",  "FilterConfig/MultiCol=1",
        "FilterConfig/F1Speech=1",     "FilterConfig/Gamma=0",      "FilterConfig/GammaSize=-35",
    };
    EXPECT_EQ(writes, expected);
}

TEST(CamConfigModel, CancelRestoresTheBarsAndRereadsTheLayout)
{
    TempIni ini;
    seed(ini.file, {{"FilterConfig/SingleCol", "1"}, {"FilterConfig/MultiCol", "0"}});
    VellumoSettings store(ini.file);
    FilterSettings s;
    CamConfigModel dialog(s, store);
    dialog.initDialog();
    dialog.setWinSize(9);
    // The gamma bar stops at -50, so -60 is clamped to -50.
    dialog.setGammaSize(-60);
    EXPECT_EQ(s.gammaSize, -50);
    dialog.toggleSpeech();
    dialog.toggleDeskew();
    dialog.chooseFlowLayout(false);
    // Cancel puts the bars back to the values they held when the dialog opened. It reads the four
    // layout keys from the file again and leaves speech off, since it was never written.
    dialog.cancel();
    EXPECT_EQ(s.winSize, 4);
    EXPECT_EQ(s.gammaSize, -35);
    EXPECT_EQ(s.f1Speech, 0) << "never written: speech stays off";
    EXPECT_EQ(s.flowLayout, 1);
    EXPECT_EQ(s.origLayout, 0);
    EXPECT_EQ(s.singleCol, 1) << "as stored";
    EXPECT_EQ(s.multiCol, 0);
    // The deskew box keeps its change in memory, but the flag it feeds is not derived again.
    EXPECT_EQ(s.doDeskew, 1) << "other boxes stay changed in memory";
    EXPECT_FALSE(s.bDeskew) << "but not in the flags";
}

TEST(ImgSrcModel, OkWritesTheSourceAndCancelRestoresIt)
{
    TempIni ini;
    VellumoSettings store(ini.file);
    FilterSettings s;
    ImgSrcModel dialog(s, store);
    dialog.initDialog();
    dialog.fromScanner();
    EXPECT_TRUE(dialog.scannerChecked());
    EXPECT_FALSE(dialog.cameraChecked());
    // OK writes the scanner as source 0 and clears the camera flag.
    dialog.ok();
    EXPECT_FALSE(s.bCameraSource);
    EXPECT_EQ(store.integer(VellumoKey::ImageSource), 0);

    dialog.initDialog();
    dialog.fromCamera();
    // Cancel after choosing the camera keeps the stored scanner, in memory, in the dialog and in
    // the file.
    dialog.cancel();
    EXPECT_FALSE(s.bCameraSource);
    EXPECT_TRUE(dialog.scannerChecked());
    EXPECT_EQ(store.integer(VellumoKey::ImageSource), 0);
}
