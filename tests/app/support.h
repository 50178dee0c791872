// Shared helpers of Vellumo's tests: a settings backend that records every
// write in order, and guards that record and restore the desktop's and the
// voice's replaceable functions.
#pragma once

#include "printers.h"

#include "core/appsystem.h"
#include "core/speech.h"
#include "core/vellumosettings.h"

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Writes go to an INI file and into a list "Section/Key=value", in order.
class RecordingBackend : public SettingsBackend
{
public:
    RecordingBackend(const QString &iniFile, QStringList &writes) : ini_(makeIniBackend(iniFile)), writes_(writes) {}

    std::optional<QString> read(const QString &section, const QString &key) const override
    {
        return ini_->read(section, key);
    }
    void write(const QString &section, const QString &key, const QString &value) override
    {
        writes_.append(section + u'/' + key + u'=' + value);
        ini_->write(section, key, value);
    }
    void remove(const QString &section, const QString &key) override { ini_->remove(section, key); }
    QString fileName() const override { return ini_->fileName(); }

private:
    std::unique_ptr<SettingsBackend> ini_;
    QStringList &writes_;
};

// What the program asked of the desktop and the voice while a test ran.
struct Recorded
{
    QList<QStringList> starts; // program, then its arguments
    QStringList messages;
    int beeps = 0;
    QByteArrayList spoken;
    int stops = 0;
    // Every utterance by its number, and those stopped one by one (a
    // message box closed) by their text.
    QHash<UtteranceId, QByteArray> utterances;
    QByteArrayList silenced;
};

Recorded &recorded();

// Replaces the desktop's and the voice's functions with recorders and puts
// the defaults back at the end of the test.
class SystemRecorder
{
public:
    SystemRecorder();
    ~SystemRecorder();
    SystemRecorder(const SystemRecorder &) = delete;
    SystemRecorder &operator=(const SystemRecorder &) = delete;
    Recorded &operator*() { return recorded(); }
    Recorded *operator->() { return &recorded(); }
};

// A temporary folder with the INI file path in it.
struct TempIni
{
    QTemporaryDir dir;
    QString file = dir.path() + QStringLiteral("/vellumo.ini");
};
