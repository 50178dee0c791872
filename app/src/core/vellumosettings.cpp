/*
 * Stores the program's settings as INI entries. The Keys table maps each VellumoKey to a section
 * and a name. A backend does the storing: IniBackend over a QSettings file, or MemoryBackend when
 * refusalOf rejects the file, in which case values live only for the run. VellumoSettings reads
 * integers, treating 1000 and non-numbers as absent, and reads strings with a default. It also
 * keeps the recent-file list as File1, File2 and so on, without duplicates, most recent first.
 */
#include "core/vellumosettings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char FilterSection[] = "FilterConfig";
const char SettingsSection[] = "Settings";
const char RecentSection[] = "Recent File List";

// The value that stands for an absent key.
constexpr int AbsentValue = 1000;

struct KeyEntry
{
    VellumoKey key;
    const char *section;
    const char *name;
};

// section() and keyName() look keys up here, so every read and write of a key goes to the same
// section and name.
const KeyEntry Keys[] = {
    {VellumoKey::AutoOCR, FilterSection, "AutoOCR"},
    {VellumoKey::TextWindow, FilterSection, "TextWindow"},
    {VellumoKey::ImageSource, FilterSection, "ImageSource"},
    {VellumoKey::Language, FilterSection, "Language"},
    {VellumoKey::DoResEnhance, FilterSection, "DoResEnhance"},
    {VellumoKey::DoThresh, FilterSection, "DoThresh"},
    {VellumoKey::DoSharpen, FilterSection, "DoSharpen"},
    {VellumoKey::WinSize, FilterSection, "WinSize"},
    {VellumoKey::StrengthSize, FilterSection, "StrengthSize"},
    {VellumoKey::WinSizeBin, FilterSection, "WinSizeBin"},
    {VellumoKey::StrengthSizeBin, FilterSection, "StrengthSizeBin"},
    {VellumoKey::SharpenSizeBin, FilterSection, "SharpenSizeBin"},
    {VellumoKey::RadiusSize, FilterSection, "RadiusSize"},
    {VellumoKey::DepthSize, FilterSection, "DepthSize"},
    {VellumoKey::DoDeskew, FilterSection, "DoDeskew"},
    {VellumoKey::FlowLayout, FilterSection, "FlowLayout"},
    {VellumoKey::OrigLayout, FilterSection, "OrigLayout"},
    {VellumoKey::SingleCol, FilterSection, "SingleCol"},
    {VellumoKey::MultiCol, FilterSection, "MultiCol"},
    {VellumoKey::F1Speech, FilterSection, "F1Speech"},
    {VellumoKey::Gamma, FilterSection, "Gamma"},
    {VellumoKey::GammaSize, FilterSection, "GammaSize"},
    {VellumoKey::GammaMenu, FilterSection, "GammaMenu"},
    {VellumoKey::EyeFiPath, FilterSection, "EyeFiPath"},
    {VellumoKey::FilePath, SettingsSection, "FilePath"},
    {VellumoKey::TutorialAddress, SettingsSection, "TutorialAddress"},
    {VellumoKey::HelpAddress, SettingsSection, "HelpAddress"},
    {VellumoKey::WebSiteAddress, SettingsSection, "WebSiteAddress"},
    {VellumoKey::MP3BasePath, SettingsSection, "MP3BasePath"},
};

// A linear search; Keys[0] is the fallback for a key missing from the table.
const KeyEntry &entry(VellumoKey key)
{
    for (const KeyEntry &e : Keys)
        if (e.key == key)
            return e;
    return Keys[0]; // every key is in the table; the tests check it
}

QString recentKey(int index)
{
    // Index 0 gives "File1".
    return QStringLiteral("File%1").arg(index + 1);
}

// An entry longer than any setting reads as absent; it stays in the file
// until the program writes that key itself.
class IniBackend : public SettingsBackend
{
public:
    // Every key is scanned once at open; any value longer than MaxEntryLength goes into ignored_,
    // and the notice is built for refusal().
    explicit IniBackend(std::unique_ptr<QSettings> settings) : settings_(std::move(settings))
    {
        const QStringList keys = settings_->allKeys();
        for (const QString &key : keys)
            if (settings_->value(key).toString().size() > VellumoSettings::MaxEntryLength)
                ignored_.insert(key);
        if (ignored_.empty())
            return;
        // Named up to a few, so that the message stays one line.
        const int named = 3;
        // std::set keeps the names sorted. With five long entries, the first three are named and "
        // and 2 more" is added.
        QStringList names(ignored_.begin(), std::next(ignored_.begin(), std::min<int>(named, ignored_.size())));
        QString list = names.join(QStringLiteral(", "));
        if (ignored_.size() > named)
            list += QStringLiteral(" and %1 more").arg(ignored_.size() - named);
        notice_ = ignored_.size() == 1
                      ? QStringLiteral("the settings file %1 holds an entry longer than any setting (%2): "
                                       "Vellumo ignores it")
                            .arg(settings_->fileName(), list)
                      : QStringLiteral("the settings file %1 holds %2 entries longer than any setting (%3): "
                                       "Vellumo ignores them")
                            .arg(settings_->fileName())
                            .arg(ignored_.size())
                            .arg(list);
    }

    std::optional<QString> read(const QString &section, const QString &key) const override
    {
        // QSettings addresses a key in an INI section as "section/key".
        const QString name = section + u'/' + key;
        // An ignored entry reads as absent, so the caller's default applies.
        if (ignored_.count(name))
            return std::nullopt;
        const QVariant value = settings_->value(name);
        if (!value.isValid())
            return std::nullopt;
        return value.toString();
    }
    void write(const QString &section, const QString &key, const QString &value) override
    {
        // Once the program writes a key, it is no longer ignored and its new value reads back.
        ignored_.erase(section + u'/' + key);
        settings_->setValue(section + u'/' + key, value);
        // Synced after each change, so the file is updated at once.
        settings_->sync();
    }
    void remove(const QString &section, const QString &key) override
    {
        ignored_.erase(section + u'/' + key);
        settings_->remove(section + u'/' + key);
        settings_->sync();
    }
    QString fileName() const override { return settings_->fileName(); }
    QString refusal() const override { return notice_; }

private:
    std::unique_ptr<QSettings> settings_;
    std::set<QString> ignored_;
    QString notice_;
};

// The values of a settings file that was not opened, kept for this run.
class MemoryBackend : public SettingsBackend
{
public:
    MemoryBackend(const QString &file, const QString &refusal) : file_(file), refusal_(refusal) {}

    std::optional<QString> read(const QString &section, const QString &key) const override
    {
        const auto found = values_.find(section + u'/' + key);
        if (found == values_.end())
            return std::nullopt;
        return found->second;
    }
    void write(const QString &section, const QString &key, const QString &value) override
    {
        // Writes go only to this map; the file on disk is never touched.
        values_[section + u'/' + key] = value;
    }
    void remove(const QString &section, const QString &key) override { values_.erase(section + u'/' + key); }
    QString fileName() const override { return file_; }
    QString refusal() const override { return refusal_; }

private:
    std::map<QString, QString> values_;
    QString file_;
    QString refusal_;
};

// Why the file cannot serve as the settings file; empty when it can. An
// absent file is made by the first write, but a link to an absent file
// is not absent: the first write would replace the link. A file that
// cannot be read would be replaced by one holding only the changed keys.
QString refusalOf(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    QString why;
    struct stat status;
    // stat follows links, so a link is judged by the file it reaches.
    if (::stat(path.constData(), &status) != 0) {
        const int error = errno;
        struct stat link;
        // When lstat also finds nothing, there is no file and no link; the first write creates the
        // file.
        if (error == ENOENT && ::lstat(path.constData(), &link) != 0)
            return QString();
        if (error == ENOENT)
            why = QStringLiteral("is a link to a file that does not exist");
        else if (error == ELOOP)
            why = QStringLiteral("is a link that never reaches a file");
        else
            why = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    } else if (!S_ISREG(status.st_mode)) {
        why = QStringLiteral("is not a regular file");
    } else if (status.st_size > VellumoSettings::MaxFileBytes) {
        why = QStringLiteral("is larger than any settings file (%1 bytes, at most %2)")
                  .arg(status.st_size)
                  .arg(VellumoSettings::MaxFileBytes);
    } else if (const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC); fd < 0) {
        why = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        ::close(fd);
        return QString();
    }
    return QStringLiteral("the settings file %1 %2: Vellumo starts with its built-in settings "
                          "and keeps changes only until it ends")
        .arg(file, why);
}

} // namespace

SettingsBackend::~SettingsBackend() = default;

QString SettingsBackend::refusal() const
{
    return QString();
}

std::unique_ptr<SettingsBackend> makeIniBackend(const QString &iniFile)
{
    // The memory backend keeps the file name and the reason, so fileName() and refusal() still
    // report them.
    const QString refusal = refusalOf(iniFile);
    if (!refusal.isEmpty())
        return std::make_unique<MemoryBackend>(iniFile, refusal);
    return std::make_unique<IniBackend>(std::make_unique<QSettings>(iniFile, QSettings::IniFormat));
}

std::unique_ptr<SettingsBackend> makeUserBackend()
{
    // Where QSettings keeps the user's INI file of organisation "vellumo".
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vellumo.ini");
    const QString refusal = refusalOf(file);
    if (!refusal.isEmpty())
        return std::make_unique<MemoryBackend>(file, refusal);
    return std::make_unique<IniBackend>(
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vellumo")));
}

VellumoSettings::VellumoSettings() : backend_(makeUserBackend()) {}

VellumoSettings::VellumoSettings(const QString &iniFile) : backend_(makeIniBackend(iniFile)) {}

VellumoSettings::VellumoSettings(std::unique_ptr<SettingsBackend> backend) : backend_(std::move(backend)) {}

VellumoSettings::~VellumoSettings() = default;

QString VellumoSettings::section(VellumoKey key)
{
    return QString::fromLatin1(entry(key).section);
}

QString VellumoSettings::keyName(VellumoKey key)
{
    return QString::fromLatin1(entry(key).name);
}

QString VellumoSettings::fileName() const
{
    return backend_->fileName();
}

QString VellumoSettings::refusal() const
{
    return backend_->refusal();
}

std::optional<int> VellumoSettings::integer(VellumoKey key) const
{
    const std::optional<QString> text = backend_->read(section(key), keyName(key));
    if (!text)
        return std::nullopt;
    bool ok = false;
    // " 42 " reads as 42. "1000", "abc" and an empty value all read as absent.
    const int value = text->trimmed().toInt(&ok);
    if (!ok || value == AbsentValue)
        return std::nullopt;
    return value;
}

void VellumoSettings::setInteger(VellumoKey key, int value)
{
    backend_->write(section(key), keyName(key), QString::number(value));
}

QString VellumoSettings::string(VellumoKey key, const QString &defaultValue) const
{
    // An absent key, and an entry that is ignored for its length, both give the default.
    return backend_->read(section(key), keyName(key)).value_or(defaultValue);
}

void VellumoSettings::setString(VellumoKey key, const QString &value)
{
    backend_->write(section(key), keyName(key), value);
}

QStringList VellumoSettings::recentFiles() const
{
    QStringList files;
    // Empty slots and repeated paths are skipped, and order is kept: File1 "a", File2 "", File3
    // "a", File4 "b" gives [a, b].
    for (int i = 0; i < RecentFileCount; ++i) {
        const QString path = backend_->read(QString::fromLatin1(RecentSection), recentKey(i)).value_or(QString());
        if (!path.isEmpty() && !files.contains(path))
            files.append(path);
    }
    return files;
}

void VellumoSettings::addRecentFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QStringList files = recentFiles();
    // The path moves to the front. With [a, b, c], adding b gives [b, a, c]; the list is then cut
    // to RecentFileCount.
    files.removeAll(path);
    files.prepend(path);
    writeRecentFiles(files.mid(0, RecentFileCount));
}

void VellumoSettings::removeRecentFile(const QString &path)
{
    QStringList files = recentFiles();
    // The file is written only when the path was on the list.
    if (files.removeAll(path) > 0)
        writeRecentFiles(files);
}

void VellumoSettings::writeRecentFiles(const QStringList &files)
{
    const QString recent = QString::fromLatin1(RecentSection);
    // Slots past the new end are removed, so a shorter list leaves no old File entries behind.
    for (int i = 0; i < RecentFileCount; ++i) {
        if (i < files.size())
            backend_->write(recent, recentKey(i), files.at(i));
        else
            backend_->remove(recent, recentKey(i));
    }
}

QString VellumoSettings::defaultAddress(VellumoKey key)
{
    // Keys that are not addresses give an empty string.
    switch (key) {
    case VellumoKey::TutorialAddress:
        return QStringLiteral("https://en.wikipedia.org/wiki/Optical_character_recognition");
    case VellumoKey::HelpAddress:
        return QStringLiteral(VELLUMO_HELP_ADDRESS);
    case VellumoKey::WebSiteAddress:
        return QStringLiteral("https://en.wikipedia.org/wiki/Kurzweil_Reading_Machine");
    default:
        return QString();
    }
}

QString VellumoSettings::address(VellumoKey key) const
{
    // A stored value wins over the built-in address.
    return string(key, defaultAddress(key));
}
