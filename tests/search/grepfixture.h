// A small tree of files to search with the real grep, and a helper that runs
// a search through the runner exactly as the program does.
#pragma once

#include "support.h"

#include "core/grepcommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class SearchTree
{
public:
    SearchTree()
    {
        EXPECT_TRUE(dir_.isValid());
        write("sub/a.c", "one\ntwo\nfoo bar foo\nthree\nfour\nfive\nsix\nseven\nfoo\n");
        write("sub/b.h", "int foo;\n");
        write("latin1.txt", "caf\xe9 foo\n");               // Latin-1 text
        write("utf8.txt", "na\xc3\xafve foo\n");             // UTF-8 text
        write("dos.txt", "dos foo\r\n");                     // CR LF line end
        write("stray.txt", "x\rfoo y\n");                    // a CR inside the line
        write(QByteArray("cr\rname.txt"), "foo here\n");     // a CR in the file name
        write("binary.dat", QByteArray("foo\0bin\n", 8));    // read as text too
        write("-r/dash.c", "foo in dash\n");
        write("quoted.txt", "say \"hi\" --file=/etc/hostname\nfoo\n");
    }

    QString path() const { return dir_.path(); }

    void write(const QByteArray &relative, const QByteArray &content)
    {
        const QByteArray full = QFile::encodeName(dir_.path()) + '/' + relative;
        const QByteArray folder = full.left(full.lastIndexOf('/'));
        QDir().mkpath(QFile::decodeName(folder));
        FILE *file = fopen(full.constData(), "wb");
        ASSERT_NE(file, nullptr) << full.constData();
        fwrite(content.constData(), 1, static_cast<size_t>(content.size()), file);
        fclose(file);
    }

private:
    QTemporaryDir dir_;
};

// Runs the search and returns grep's output lines.
inline QByteArrayList runGrep(const SearchRequest &request, int *error = nullptr)
{
    Collector collector;
    PipeProcess runner(unquotedPath(request.grepPath), grepArguments(request),
                       grepEnvironment(QProcessEnvironment::systemEnvironment()), &collector, 1);
    EXPECT_TRUE(runner.run()) << "errno " << runner.lastError();
    EXPECT_TRUE(collector.waitFinished());
    if (error)
        *error = collector.finishedError();
    return collector.lines();
}

inline SearchRequest fooRequest(const QString &folder, const QString &include = QStringLiteral("*"))
{
    return SearchRequest{findGrepProgram(QString()), QStringLiteral("foo"), include, folder};
}
