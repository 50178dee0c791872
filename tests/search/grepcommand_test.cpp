// The shown command line, the child's arguments and environment, and
// finding grep.
#include "printers.h"

#include "grepfixture.h"

#include "core/grepoutput.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const SearchRequest example{"/opt/tools/grep", "a\\b", "*.c;*.h", "C:\\src"};

} // namespace

TEST(GrepCommand, ShownCommandLineOfTheExampleForm)
{
    EXPECT_EQ(strlen(GrepOptionLiteral), 131u);
    EXPECT_EQ(shownCommandLine(example),
              "\"/opt/tools/grep\" --line-buffered --with-filename --line-number --context=2"
              " --devices=skip --color=always --binary-files=without-match --perl-regexp"
              " --recursive --ignore-case --word-regexp --include='*.c' --include='*.h'"
              " --regexp=\"a\\\\b\" \"C:/src\"");
    EXPECT_EQ(shownProgramText("\"/q/grep\""), "\"/q/grep\"" + QString(GrepOptionLiteral))
        << "a quoted path is not quoted again";
}

TEST(GrepCommand, ShownFieldsAsTheyAreWritten)
{
    SearchRequest request = example;
    request.pattern = "say \"hi\"";
    EXPECT_TRUE(shownArgumentsText(request).contains("--regexp=\"say \\\"hi\\\"\" "));
    request.folder = "C:\\";
    EXPECT_TRUE(shownArgumentsText(request).endsWith(" \"C:/\""));
    EXPECT_EQ(searchFolderForm("C:\\"), "C:/");
    request.includeFiles = "";
    EXPECT_FALSE(shownArgumentsText(request).contains("--include"));
}

TEST(GrepCommand, IncludeTokensSplitAtSemicolonAndTabOnly)
{
    EXPECT_EQ(splitIncludeTokens("*.c; ;*.h"), (QStringList{"*.c", " ", "*.h"}));
    EXPECT_EQ(splitIncludeTokens("\t*.c;;*.txt\t"), (QStringList{"*.c", "*.txt"}));
    EXPECT_EQ(splitIncludeTokens(""), QStringList{});
    EXPECT_EQ(splitIncludeTokens("*.c *.h"), QStringList{"*.c *.h"});
}

TEST(GrepCommand, ChildArgumentsKeepEveryFieldInItsOwnArgument)
{
    const QStringList fixed = {"--line-buffered", "--with-filename", "--line-number", "--context=2",
                               "--devices=skip", "--color=always", "--binary-files=without-match",
                               "--perl-regexp", "--recursive", "--ignore-case", "--word-regexp"};
    const QStringList expected =
        fixed + QStringList{"--include=*.c", "--include=*.h", "--regexp=a\\b", "--", "C:/src"};
    EXPECT_EQ(grepArguments(example), expected);

    SearchRequest hostile{"grep", "x\" --file=/etc/passwd $(touch pwned) `id`",
                          "--exclude=*;'*.c'", "-r"};
    EXPECT_EQ(grepArguments(hostile).mid(fixed.size()),
              (QStringList{"--include=--exclude=*", "--include='*.c'",
                           "--regexp=x\" --file=/etc/passwd $(touch pwned) `id`", "--", "-r"}));
}

TEST(GrepCommand, ChildEnvironmentDropsGrepSettingsAndUsesTheCLocale)
{
    qputenv("GREP_OPTIONS", "--invert-match");
    qputenv("GREP_COLORS", "mt=01;32");
    qputenv("GREP_COLOR", "01;32");
    qputenv("LANG", "en_US.UTF-8");
    const QStringList environment = grepEnvironment(QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(environment.contains("LC_ALL=C"));
    EXPECT_TRUE(environment.contains("LANG=en_US.UTF-8"));
    for (const QString &entry : environment)
        EXPECT_FALSE(entry.startsWith("GREP_")) << entry.toStdString();
    EXPECT_EQ(qgetenv("GREP_OPTIONS"), "--invert-match") << "the program's own environment is untouched";

    // What the child really sees.
    Collector collector;
    PipeProcess runner(testChild(), {"env", "GREP_OPTIONS", "GREP_COLORS", "GREP_COLOR", "LC_ALL"},
                       environment, &collector, 0);
    ASSERT_TRUE(runner.run());
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_EQ(collector.lines(), (QByteArrayList{"GREP_OPTIONS unset", "GREP_COLORS unset",
                                                 "GREP_COLOR unset", "LC_ALL=C"}));

    // And grep keeps its normal output although the user's settings say otherwise.
    SearchTree tree;
    const QByteArrayList lines = runGrep(fooRequest(tree.path(), "b.h"));
    EXPECT_EQ(lines, QByteArrayList{"\x1b[35m\x1b[K" + QFile::encodeName(tree.path()) + "/sub/b.h"
                                    "\x1b[m\x1b[K\x1b[36m\x1b[K:\x1b[m\x1b[K\x1b[32m\x1b[K1\x1b[m\x1b[K"
                                    "\x1b[36m\x1b[K:\x1b[m\x1b[Kint \x1b[01;31m\x1b[Kfoo\x1b[m\x1b[K;"});
    for (const char *name : {"GREP_OPTIONS", "GREP_COLORS", "GREP_COLOR", "LANG"})
        qunsetenv(name);
}

TEST(GrepCommand, PatternWithQuotesSubstitutionAndOptionTextIsSearchedLiterally)
{
    SearchTree tree;
    const QString marker = tree.path() + "/pwned";
    SearchRequest request = fooRequest(tree.path());
    request.pattern = "say \"hi\" --file=/etc/hostname";
    QByteArrayList lines = runGrep(request);
    ASSERT_EQ(lines.size(), 2) << "the line holding the text and its context, no pattern file read";
    EXPECT_TRUE(lines[0].contains("quoted.txt"));
    EXPECT_TRUE(lines[0].contains("\x1b[01;31m\x1b[Ksay \"hi\" --file=/etc/hostname\x1b[m"));
    EXPECT_TRUE(lines[1].contains("quoted.txt")) << "context";
    EXPECT_FALSE(lines[1].contains("\x1b[01;31m"));

    request.pattern = "$(touch " + marker + ") `touch " + marker + "`";
    int error = -1;
    lines = runGrep(request, &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(lines.isEmpty()) << lines.value(0).constData();
    EXPECT_FALSE(QFileInfo::exists(marker)) << "no shell ran the pattern";

    // As a stand-in for grep, the test child shows the arguments it got.
    request.grepPath = testChild();
    request.pattern = "x\" $(touch " + marker + ") --file=/etc/passwd";
    lines = runGrep(request);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QByteArrayList{"--regexp=" + request.pattern.toUtf8(), "--",
                              QFile::encodeName(tree.path())}));
}

TEST(GrepCommand, FolderNamedLikeAnOptionIsAFolder)
{
    SearchTree tree;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tree.path()));
    const QByteArrayList lines = runGrep(fooRequest("-r"));
    QDir::setCurrent(previous);
    ASSERT_EQ(lines.size(), 1);
    GrepOutputParser parser;
    const GrepResultLine result = parser.parse(lines[0], "-r");
    EXPECT_EQ(result.entry, "-r/dash.c\t1");
    EXPECT_EQ(result.pieces[0].text, "dash.c, +1      \t");
}

TEST(GrepCommand, GrepBesideTheProgramWinsOverPath)
{
    QTemporaryDir folder;
    const QString onPath = findGrepProgram(folder.path());
    EXPECT_TRUE(QFileInfo(onPath).isExecutable()) << onPath.toStdString();
    EXPECT_TRUE(onPath.endsWith("/grep"));

    QFile beside(folder.path() + "/grep");
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    EXPECT_EQ(findGrepProgram(folder.path()), onPath) << "not executable: not taken";
    beside.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(findGrepProgram(folder.path()), folder.path() + "/grep");
    EXPECT_EQ(unquotedPath("\"/a b/grep\""), "/a b/grep");
    EXPECT_EQ(unquotedPath("/a/grep"), "/a/grep");
}
