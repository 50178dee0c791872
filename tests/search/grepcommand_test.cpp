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
    EXPECT_EQ(shownCommandLine(example),
              "\"/opt/tools/grep\" --line-buffered --with-filename --line-number --context=2"
              " --devices=skip --color=always --binary-files=text --perl-regexp"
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
                               "--devices=skip", "--color=always", "--binary-files=text",
                               "--perl-regexp", "--recursive", "--ignore-case"};
    const QStringList expected = fixed + QStringList{"--include=*.c", "--include=*.h",
                                                     "--regexp=(*UCP)(?<!\\w)(?:a\\b)(?!\\w)", "--", "C:/src"};
    EXPECT_EQ(grepArguments(example), expected);

    SearchRequest hostile{"grep", "x\" --file=/etc/passwd $(touch pwned) `id`",
                          "--exclude=*;'*.c'", "-r"};
    EXPECT_EQ(grepArguments(hostile).mid(fixed.size()),
              (QStringList{"--include=--exclude=*", "--include='*.c'",
                           "--regexp=" + wholeWordPattern("x\" --file=/etc/passwd $(touch pwned) `id`"), "--",
                           "-r"}));
}

TEST(GrepCommand, MatchingLocaleIsTheUsersWhenItIsUtf8)
{
    const struct
    {
        const char *name;
        QStringList variables;
        const char *locale;
    } cases[] = {
        {"UTF-8 and installed", {"LANG=C.utf8"}, "C.utf8"},
        {"LC_ALL first", {"LC_ALL=C.utf8", "LANG=C"}, "C.utf8"},
        {"LC_CTYPE before LANG", {"LC_CTYPE=C.UTF-8", "LANG=POSIX"}, "C.UTF-8"},
        {"the C locale", {"LC_ALL=C", "LANG=C.utf8"}, "C.UTF-8"},
        {"not installed", {"LANG=xx_XX.UTF-8"}, "C.UTF-8"},
        {"not UTF-8", {"LANG=POSIX"}, "C.UTF-8"},
        {"none", {}, "C.UTF-8"},
    };
    for (const auto &c : cases) {
        QProcessEnvironment environment;
        for (const QString &variable : c.variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        EXPECT_EQ(matchingLocale(environment), c.locale) << c.name;
    }
}

TEST(GrepCommand, ChildEnvironmentDropsGrepSettingsAndMatchesInUtf8)
{
    qputenv("GREP_OPTIONS", "--invert-match");
    qputenv("GREP_COLORS", "mt=01;32");
    qputenv("GREP_COLOR", "01;32");
    qputenv("LANG", "en_US.UTF-8");
    const QString previousAll = qEnvironmentVariable("LC_ALL");
    qputenv("LC_ALL", "C");
    const QStringList environment = grepEnvironment(QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(environment.contains("LC_ALL=C.UTF-8"));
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
                                                 "GREP_COLOR unset", "LC_ALL=C.UTF-8"}));

    // And grep keeps its normal output although the user's settings say otherwise.
    SearchTree tree;
    const QByteArrayList lines = runGrep(fooRequest(tree.path(), "b.h"));
    EXPECT_EQ(lines, QByteArrayList{"\x1b[35m\x1b[K" + QFile::encodeName(tree.path()) + "/sub/b.h"
                                    "\x1b[m\x1b[K\x1b[36m\x1b[K:\x1b[m\x1b[K\x1b[32m\x1b[K1\x1b[m\x1b[K"
                                    "\x1b[36m\x1b[K:\x1b[m\x1b[Kint \x1b[01;31m\x1b[Kfoo\x1b[m\x1b[K;"});
    for (const char *name : {"GREP_OPTIONS", "GREP_COLORS", "GREP_COLOR", "LANG", "LC_ALL"})
        qunsetenv(name);
    if (!previousAll.isEmpty())
        qputenv("LC_ALL", previousAll.toUtf8());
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
              (QByteArrayList{"--regexp=" + wholeWordPattern(request.pattern).toUtf8(), "--",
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

// Matching knows Unicode's cases and word characters, and a Latin-1 file
// (not valid UTF-8) still shows its matching line as text.
TEST(GrepCommand, UnicodeCaseAndWholeWordsWithLatin1FilesShownAsText)
{
    SearchTree tree;
    tree.write("words/utf8.txt", "Dies ist \xc3\x9c" "BER alles\nein caf\xc3\xa9 hier\nnur caf hier\n");
    tree.write("words/latin1.txt", "un caf noir, cr\xe8me br\xfbl\xe9" "e\n");
    const QString folder = tree.path() + "/words";
    GrepOutputParser parser;
    // Each matching line as the pane shows it, in output order.
    const auto matchingLines = [&](const QString &pattern) {
        SearchRequest request = fooRequest(folder);
        request.pattern = pattern;
        int error = -1;
        const QByteArrayList lines = runGrep(request, &error);
        EXPECT_EQ(error, 0);
        QStringList matches;
        for (const QByteArray &line : lines) {
            EXPECT_FALSE(line.contains("binary file")) << line.constData();
            QString shown;
            for (const ColouredPiece &piece : parser.parse(line, QFile::encodeName(folder)).pieces)
                shown += piece.colour == PieceColour::Red ? '[' + piece.text + ']' : piece.text;
            if (shown.contains("      \t"))
                matches.append(shown.trimmed());
        }
        matches.sort();
        return matches;
    };

    EXPECT_EQ(matchingLines(QString::fromUtf8("\u00fcber")),
              QStringList{QString::fromUtf8("utf8.txt, +1      \tDies ist [\u00dcBER] alles")})
        << "ignore case knows the case of a non-ASCII letter";
    EXPECT_EQ(matchingLines("caf"),
              (QStringList{QString::fromUtf8("latin1.txt, +1      \tun [caf] noir, cr\u00e8me br\u00fbl\u00e9e"),
                           "utf8.txt, +3      \tnur [caf] hier"}))
        << QString::fromUtf8("caf is not a whole word in caf\u00e9; the Latin-1 line is text").toStdString();
}
