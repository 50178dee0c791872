#include "core/vellumosettings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <map>

#include <sys/stat.h>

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

const KeyEntry &entry(VellumoKey key)
{
    for (const KeyEntry &e : Keys)
        if (e.key == key)
            return e;
    return Keys[0]; // every key is in the table; the tests check it
}

QString recentKey(int index)
{
    return QStringLiteral("File%1").arg(index + 1);
}

class IniBackend : public SettingsBackend
{
public:
    explicit IniBackend(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

    std::optional<QString> read(const QString &section, const QString &key) const override
    {
        const QVariant value = settings_->value(section + u'/' + key);
        if (!value.isValid())
            return std::nullopt;
        return value.toString();
    }
    void write(const QString &section, const QString &key, const QString &value) override
    {
        settings_->setValue(section + u'/' + key, value);
        settings_->sync();
    }
    void remove(const QString &section, const QString &key) override
    {
        settings_->remove(section + u'/' + key);
        settings_->sync();
    }
    QString fileName() const override { return settings_->fileName(); }

private:
    std::unique_ptr<QSettings> settings_;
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
// absent file is made by the first write.
QString refusalOf(const QString &file)
{
    struct stat status;
    if (::stat(QFile::encodeName(file).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return QString();
    return QStringLiteral("the settings file %1 is not a regular file: Vellumo starts with its built-in settings "
                          "and keeps changes only until it ends")
        .arg(file);
}

} // namespace

SettingsBackend::~SettingsBackend() = default;

QString SettingsBackend::refusal() const
{
    return QString();
}

std::unique_ptr<SettingsBackend> makeIniBackend(const QString &iniFile)
{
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
    return backend_->read(section(key), keyName(key)).value_or(defaultValue);
}

void VellumoSettings::setString(VellumoKey key, const QString &value)
{
    backend_->write(section(key), keyName(key), value);
}

QStringList VellumoSettings::recentFiles() const
{
    QStringList files;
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
    files.removeAll(path);
    files.prepend(path);
    writeRecentFiles(files.mid(0, RecentFileCount));
}

void VellumoSettings::removeRecentFile(const QString &path)
{
    QStringList files = recentFiles();
    if (files.removeAll(path) > 0)
        writeRecentFiles(files);
}

void VellumoSettings::writeRecentFiles(const QStringList &files)
{
    const QString recent = QString::fromLatin1(RecentSection);
    for (int i = 0; i < RecentFileCount; ++i) {
        if (i < files.size())
            backend_->write(recent, recentKey(i), files.at(i));
        else
            backend_->remove(recent, recentKey(i));
    }
}

QString VellumoSettings::defaultAddress(VellumoKey key)
{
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
    return string(key, defaultAddress(key));
}
