// SANE for tests: a configuration folder whose dll.conf names only the
// file-reading "pnm" backend (or SANE's "test" backend), and page files for
// it to read. Both backends come with libsane1; a test fails when they are
// missing. SANE reads SANE_CONFIG_DIR once per process, so every test
// shares one folder and writes its own dll.conf there.
#pragma once

#include "core/scanner.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

// The process's configuration folder, set before SANE first starts.
inline const QTemporaryDir &saneConfigFolder()
{
    static const QTemporaryDir folder = [] {
        QTemporaryDir made;
        qputenv("SANE_CONFIG_DIR", made.path().toLocal8Bit());
        return made;
    }();
    return folder;
}

struct SaneConfig
{
    const QTemporaryDir &dir = saneConfigFolder();

    // `backends` one per line; `extra` files (name, contents) beside it.
    explicit SaneConfig(const QByteArray &backends,
                        std::initializer_list<std::pair<const char *, QByteArray>> extra = {})
    {
        write("dll.conf", backends + '\n');
        for (const auto &[name, contents] : extra)
            write(name, contents);
    }
    ~SaneConfig() { setScanOptionHook({}); }
    void write(const char *name, const QByteArray &contents) const
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The pnm backend reads this file; `more` sets further options.
    void pnmReads(const QString &file, std::function<void(ScanOptions &)> more = {})
    {
        setScanOptionHook([file, more](ScanOptions &options) {
            options.setString("filename", file);
            if (more)
                more(options);
        });
    }
};

// A binary PNM file: P4 (1 bit, 1 = black), P5 (grey) or P6 (RGB), rows
// top first.
inline void writePnm(const QString &path, const char *magic, int width, int height, const QByteArray &pixels)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray(magic) + '\n' + QByteArray::number(width) + ' ' + QByteArray::number(height) + '\n');
    if (QByteArray(magic) != "P4")
        file.write("255\n");
    file.write(pixels);
}
