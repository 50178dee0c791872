// VellumoSettings: the one store of the program's settings, an INI file
// named after the program in the user's configuration folder. Every key
// name and its section live in this store's table; a value is written the
// moment it changes, nothing at exit.
#pragma once

#include <QString>
#include <QStringList>

#include <climits>
#include <memory>
#include <optional>

enum class VellumoKey {
    // Section "FilterConfig"
    AutoOCR,
    TextWindow,
    ImageSource,
    Language,
    DoResEnhance,
    DoThresh,
    DoSharpen,
    WinSize,
    StrengthSize,
    WinSizeBin,
    StrengthSizeBin,
    SharpenSizeBin,
    RadiusSize,
    DepthSize,
    DoDeskew,
    FlowLayout,
    OrigLayout,
    SingleCol,
    MultiCol,
    F1Speech,
    Gamma,
    GammaSize,
    GammaMenu,
    EyeFiPath,
    // Section "Settings"
    FilePath,
    TutorialAddress,
    HelpAddress,
    WebSiteAddress,
    MP3BasePath,
};

// Where values are kept: one read and one write per value, replaceable so
// that tests can see the order of writes (the INI file itself is sorted).
class SettingsBackend
{
public:
    virtual ~SettingsBackend();
    // The stored text, or nothing when the key is absent.
    virtual std::optional<QString> read(const QString &section, const QString &key) const = 0;
    virtual void write(const QString &section, const QString &key, const QString &value) = 0;
    virtual void remove(const QString &section, const QString &key) = 0;
    virtual QString fileName() const = 0;
    // Why the file was not opened, or which of its entries are ignored;
    // empty when all of it is used (or it is still to be made).
    virtual QString refusal() const;
};

// An INI file through QSettings; each write reaches the disk at once
// (QSettings writes a new file and renames it). A file that exists but is
// not a regular file (a FIFO, a device, a folder) is not opened: reading a
// FIFO blocks, and the first write would put a file in its place. Neither
// is a link to nothing or a link that loops, a file that cannot be read,
// nor one far larger than any settings file. Values then live in memory
// until the program ends, starting from none. An entry longer than any
// setting reads as absent; the rest of the file is used.
std::unique_ptr<SettingsBackend> makeIniBackend(const QString &iniFile);
// The user's file: QSettings(IniFormat, UserScope, "vellumo"), that is
// vellumo.ini in the user's configuration folder; refused as above.
std::unique_ptr<SettingsBackend> makeUserBackend();

class VellumoSettings
{
public:
    // The user's settings.
    VellumoSettings();
    // Settings kept in the given INI file instead (for tests).
    explicit VellumoSettings(const QString &iniFile);
    explicit VellumoSettings(std::unique_ptr<SettingsBackend> backend);
    ~VellumoSettings();
    VellumoSettings(const VellumoSettings &) = delete;
    VellumoSettings &operator=(const VellumoSettings &) = delete;

    // The program writes a few dozen short keys and a handful of paths, a
    // few kilobytes at most: a larger file is none of its own, and reading
    // it whole (QSettings does) would hold the start and take its size in
    // memory.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    // Every text setting is a path or a web address: no path that names a
    // file is longer than PATH_MAX, nor is any address the program opens.
    // A longer entry would only slow each menu showing it.
    static constexpr qsizetype MaxEntryLength = PATH_MAX;

    static QString section(VellumoKey key);
    static QString keyName(VellumoKey key);
    QString fileName() const;
    // Why the settings file was not opened (the program then starts with
    // its built-in values), or which of its entries are ignored; empty when
    // all of it is used. Said once, at start.
    QString refusal() const;

    // An integer: absent, unreadable (not a whole number) or exactly 1000
    // all read as nothing, so that the caller keeps its built-in value.
    std::optional<int> integer(VellumoKey key) const;
    void setInteger(VellumoKey key, int value);

    QString string(VellumoKey key, const QString &defaultValue = QString()) const;
    void setString(VellumoKey key, const QString &value);

    // The recent-file list: File1 to File4 of "Recent File List", newest
    // first.
    static constexpr int RecentFileCount = 4;
    QStringList recentFiles() const;
    // Puts the path first (dropping an older entry of it and the oldest
    // beyond four) and writes the list.
    void addRecentFile(const QString &path);
    void removeRecentFile(const QString &path);

    // The three addresses of the About box's browser commands.
    QString address(VellumoKey key) const;
    static QString defaultAddress(VellumoKey key);

private:
    void writeRecentFiles(const QStringList &files);

    std::unique_ptr<SettingsBackend> backend_;
};
