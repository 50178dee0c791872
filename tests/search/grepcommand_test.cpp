// The shown command line, the child's arguments and environment, and
// finding grep.
#include "printers.h"

#include "grepfixture.h"

#include "core/grepoutput.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Fields in the order grep path, pattern, include list and folder, as the expected lines below
// show. The pattern is a, backslash, b.
const SearchRequest example{"/opt/tools/grep", "a\\b", "*.c;*.h", "C:\\src"};

} // namespace

TEST(GrepCommand, ShownCommandLineOfTheExampleForm)
{
    // In the shown form, the path and the pattern are in double quotes and the pattern's backslash
    // is doubled. Each include token is single-quoted, the folder gets forward slashes, and whole
    // words appear as --word-regexp.
    EXPECT_EQ(shownCommandLine(example),
              "\"/opt/tools/grep\" --line-buffered --with-filename --null --line-number --context=2"
              " --devices=skip --color=always --binary-files=text --perl-regexp"
              " --recursive --ignore-case --word-regexp --include='*.c' --include='*.h'"
              " --regexp=\"a\\\\b\" \"C:/src\"");
    // GrepOptionLiteral is the fixed option text that follows the program.
    EXPECT_EQ(shownProgramText("\"/q/grep\""), "\"/q/grep\"" + QString(GrepOptionLiteral))
        << "a quoted path is not quoted again";
}

TEST(GrepCommand, ShownFieldsAsTheyAreWritten)
{
    SearchRequest request = example;
    request.pattern = "say \"hi\"";
    // A double quote inside the pattern is shown escaped with a backslash.
    EXPECT_TRUE(shownArgumentsText(request).contains("--regexp=\"say \\\"hi\\\"\" "));
    request.folder = "C:\\";
    // "C:\" is shown as "C:/", so a trailing backslash cannot escape the closing quote.
    EXPECT_TRUE(shownArgumentsText(request).endsWith(" \"C:/\""));
    EXPECT_EQ(searchFolderForm("C:\\"), "C:/");
    request.includeFiles = "";
    // An empty include list gives no --include at all.
    EXPECT_FALSE(shownArgumentsText(request).contains("--include"));
}

TEST(GrepCommand, IncludeTokensSplitAtSemicolonAndTabOnly)
{
    // Only semicolons and tabs split, and empty tokens are dropped. A token that is a single space
    // is kept untrimmed, so the second case shows tabs are not trimmed either.
    EXPECT_EQ(splitIncludeTokens("*.c; ;*.h"), (QStringList{"*.c", " ", "*.h"}));
    EXPECT_EQ(splitIncludeTokens("\t*.c;;*.txt\t"), (QStringList{"*.c", "*.txt"}));
    EXPECT_EQ(splitIncludeTokens(""), QStringList{});
    // A space does not split.
    EXPECT_EQ(splitIncludeTokens("*.c *.h"), QStringList{"*.c *.h"});
}

TEST(GrepCommand, ChildArgumentsKeepEveryFieldInItsOwnArgument)
{
    // These are the eleven fixed options. Unlike the shown line, there is no --word-regexp here,
    // because whole words are built into the expression.
    const QStringList fixed = {"--line-buffered", "--with-filename", "--null", "--line-number", "--context=2",
                               "--devices=skip", "--color=always", "--binary-files=text",
                               "--perl-regexp", "--recursive", "--ignore-case"};
    // Worked example: a\b becomes (*UCP)(?<!\w)(?:a\b)(?!\w). The non-capturing group keeps an
    // alternation inside the bounds, the lookarounds require no word character on either side, and
    // (*UCP) lets \w cover Unicode letters. "--" ends the options, so the folder is never read as
    // one.
    const QStringList expected = fixed + QStringList{"--include=*.c", "--include=*.h",
                                                     "--regexp=(*UCP)(?<!\\w)(?:a\\b)(?!\\w)", "--", "C:/src"};
    EXPECT_EQ(grepArguments(example), expected);

    // Every field holds shell syntax or option text. Each must arrive as its own argument,
    // unchanged.
    SearchRequest hostile{"grep", "x\" --file=/etc/passwd $(touch pwned) `id`",
                          "--exclude=*;'*.c'", "-r"};
    // Skips the fixed options. Each include token is prefixed with --include=, and the folder "-r"
    // comes after "--".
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
    // Expected rule: the first of LC_ALL, LC_CTYPE and LANG that is set is kept if it is an
    // installed UTF-8 locale. Otherwise C.UTF-8 is used, even when a later variable names a UTF-8
    // locale, as the "the C locale" case shows.
    for (const auto &c : cases) {
        QProcessEnvironment environment;
        // section() splits at the first '=', so a value that holds '=' stays whole.
        for (const QString &variable : c.variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        EXPECT_EQ(matchingLocale(environment), c.locale) << c.name;
    }
}

TEST(GrepCommand, ChildEnvironmentDropsGrepSettingsAndMatchesInUtf8)
{
    // These change this process's environment. LC_ALL is restored at the end, and the others are
    // unset.
    qputenv("GREP_OPTIONS", "--invert-match");
    qputenv("GREP_COLORS", "mt=01;32");
    qputenv("GREP_COLOR", "01;32");
    qputenv("LANG", "en_US.UTF-8");
    const QString previousAll = qEnvironmentVariable("LC_ALL");
    qputenv("LC_ALL", "C");
    const QStringList environment = grepEnvironment(QProcessEnvironment::systemEnvironment());
    // LC_ALL=C is replaced by C.UTF-8, while LANG passes unchanged.
    EXPECT_TRUE(environment.contains("LC_ALL=C.UTF-8"));
    EXPECT_TRUE(environment.contains("LANG=en_US.UTF-8"));
    for (const QString &entry : environment)
        EXPECT_FALSE(entry.startsWith("GREP_")) << entry.toStdString();
    // grepEnvironment works on a copy.
    EXPECT_EQ(qgetenv("GREP_OPTIONS"), "--invert-match") << "the program's own environment is untouched";

    // What the child really sees.
    Collector collector;
    // In its "env" mode the test child prints each named variable, or "NAME unset", one per line.
    PipeProcess runner(testChild(), {"env", "GREP_OPTIONS", "GREP_COLORS", "GREP_COLOR", "LC_ALL"},
                       environment, &collector, 0);
    ASSERT_TRUE(runner.run());
    ASSERT_TRUE(collector.waitFinished());
    EXPECT_EQ(collector.lines(), (QByteArrayList{"GREP_OPTIONS unset", "GREP_COLORS unset",
                                                 "GREP_COLOR unset", "LC_ALL=C.UTF-8"}));

    // And grep keeps its normal output although the user's settings say otherwise.
    SearchTree tree;
    const QByteArrayList lines = runGrep(fooRequest(tree.path(), "b.h"));
    // These are grep's --color=always escapes: the file name, the NUL from --null, the line number
    // and separator, then the match. The match is coloured 01;31, not the 01;32 the user's
    // variables asked for.
    EXPECT_EQ(lines, QByteArrayList{"\x1b[35m\x1b[K" + QFile::encodeName(tree.path()) + "/sub/b.h"
                                    "\x1b[m\x1b[K" + QByteArray(1, '\0') + "\x1b[32m\x1b[K1\x1b[m\x1b[K"
                                    "\x1b[36m\x1b[K:\x1b[m\x1b[Kint \x1b[01;31m\x1b[Kfoo\x1b[m\x1b[K;"});
    for (const char *name : {"GREP_OPTIONS", "GREP_COLORS", "GREP_COLOR", "LANG", "LC_ALL"})
        qunsetenv(name);
    // An LC_ALL that was empty beforehand is left unset.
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
    // Quotes and option-like text are matched literally in the fixture's quoted.txt. The output is
    // one matching line plus one context line.
    ASSERT_EQ(lines.size(), 2) << "the line holding the text and its context, no pattern file read";
    EXPECT_TRUE(lines[0].contains("quoted.txt"));
    EXPECT_TRUE(lines[0].contains("\x1b[01;31m\x1b[Ksay \"hi\" --file=/etc/hostname\x1b[m"));
    EXPECT_TRUE(lines[1].contains("quoted.txt")) << "context";
    // The context line carries no match colour.
    EXPECT_FALSE(lines[1].contains("\x1b[01;31m"));

    request.pattern = "$(touch " + marker + ") `touch " + marker + "`";
    int error = -1;
    lines = runGrep(request, &error);
    // A search that finds nothing still leaves error at 0.
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(lines.isEmpty()) << lines.value(0).constData();
    // The marker's absence shows no shell evaluated the pattern.
    EXPECT_FALSE(QFileInfo::exists(marker)) << "no shell ran the pattern";

    // As a stand-in for grep, the test child shows the arguments it got.
    request.grepPath = testChild();
    request.pattern = "x\" $(touch " + marker + ") --file=/etc/passwd";
    lines = runGrep(request);
    ASSERT_GE(lines.size(), 3);
    // The last three arguments are the wrapped pattern, "--" and the folder, each exactly as
    // given.
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QByteArrayList{"--regexp=" + wholeWordPattern(request.pattern).toUtf8(), "--",
                              QFile::encodeName(tree.path())}));
}

TEST(GrepCommand, FolderNamedLikeAnOptionIsAFolder)
{
    SearchTree tree;
    const QString previous = QDir::currentPath();
    // Runs from inside the tree so "-r" names a relative folder. The working directory is restored
    // before the assertions, so a failed ASSERT cannot leave it changed.
    ASSERT_TRUE(QDir::setCurrent(tree.path()));
    const QByteArrayList lines = runGrep(fooRequest("-r"));
    QDir::setCurrent(previous);
    ASSERT_EQ(lines.size(), 1);
    GrepOutputParser parser;
    const GrepResultLine result = parser.parse(lines[0], "-r");
    // The entry joins the path and the line number with a tab. The first piece shows the name
    // relative to the folder, then ", +1", padding and a tab.
    EXPECT_EQ(result.entry, "-r/dash.c\t1");
    EXPECT_EQ(result.pieces[0].text, "dash.c, +1      \t");
}

TEST(GrepCommand, GrepBesideTheProgramWinsOverPath)
{
    QTemporaryDir folder;
    // The empty folder has no grep, so the search falls back to one on PATH.
    const QString onPath = findGrepProgram(folder.path());
    EXPECT_TRUE(QFileInfo(onPath).isExecutable()) << onPath.toStdString();
    EXPECT_TRUE(onPath.endsWith("/grep"));

    QFile beside(folder.path() + "/grep");
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    // An empty file named grep that cannot be executed is ignored.
    EXPECT_EQ(findGrepProgram(folder.path()), onPath) << "not executable: not taken";
    beside.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(findGrepProgram(folder.path()), folder.path() + "/grep");
    // Only surrounding double quotes are removed. A bare path comes back unchanged.
    EXPECT_EQ(unquotedPath("\"/a b/grep\""), "/a b/grep");
    EXPECT_EQ(unquotedPath("/a/grep"), "/a/grep");
}

// Matching knows Unicode's cases and word characters, and a Latin-1 file
// (not valid UTF-8) still shows its matching line as text.
TEST(GrepCommand, UnicodeCaseAndWholeWordsWithLatin1FilesShownAsText)
{
    SearchTree tree;
    // The UTF-8 file has a non-ASCII capital and an accented word. The Latin-1 file has accented
    // letters that are not valid UTF-8.
    tree.write("words/utf8.txt", "Dies ist \xc3\x9c" "BER alles\nein caf\xc3\xa9 hier\nnur caf hier\n");
    tree.write("words/latin1.txt", "un caf noir, cr\xe8me br\xfbl\xe9" "e\n");
    const QString folder = tree.path() + "/words";
    GrepOutputParser parser;
    // Each matching line as the pane shows it, in output order.
    const auto matchingLines = [&](const QString &pattern) {
        // Each result line is parsed, red pieces are bracketed, and only lines holding six spaces
        // and a tab are kept. Context lines lack that mark, so they drop out. The list is sorted
        // so the order grep walks the two files does not matter.
        SearchRequest request = fooRequest(folder);
        request.pattern = pattern;
        int error = -1;
        const QByteArrayList lines = runGrep(request, &error);
        EXPECT_EQ(error, 0);
        QStringList matches;
        for (const QByteArray &line : lines) {
            // --binary-files=text is among the fixed options, so the Latin-1 file must not be
            // reported as binary.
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
    // The "ein café" line is not a match because the accent is a word character under (*UCP). The
    // Latin-1 line still matches and is shown as text.
    EXPECT_EQ(matchingLines("caf"),
              (QStringList{QString::fromUtf8("latin1.txt, +1      \tun [caf] noir, cr\u00e8me br\u00fbl\u00e9e"),
                           "utf8.txt, +3      \tnur [caf] hier"}))
        << QString::fromUtf8("caf is not a whole word in caf\u00e9; the Latin-1 line is text").toStdString();
}

namespace {

// The numbers of the lines that grep names as matching (context left out).
QList<int> matchedLineNumbers(const QByteArrayList &lines, const QString &folder)
{
    GrepOutputParser parser;
    QList<int> numbers;
    for (const QByteArray &line : lines) {
        const GrepResultLine result = parser.parse(line, QFile::encodeName(folder));
        // Entries are path, tab, line number. A tab at position 0 would mean no path.
        const qsizetype tab = result.entry.indexOf('\t');
        // Only a first piece ending in two spaces and a tab counts as a match; context lines are
        // left out.
        if (tab > 0 && !result.pieces.isEmpty() && result.pieces[0].text.endsWith("  \t"))
            numbers.append(result.entry.mid(tab + 1).toInt());
    }
    // Sorted so the comparison does not depend on output order.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// GNU grep's own whole words (-w) on an extended expression, case-blind.
QList<int> grepWordLines(const QString &expression, const QString &file)
{
    QProcess grep;
    // Plain GNU grep with -w, -i, -n and -E. Output lines are "number:text", so the number is what
    // stands before the first colon.
    grep.start(findGrepProgram(QString()), {"-w", "-i", "-n", "-E", "-e", expression, "--", file});
    EXPECT_TRUE(grep.waitForFinished(20000));
    QList<int> numbers;
    for (const QByteArray &line : grep.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            numbers.append(line.left(line.indexOf(':')).toInt());
    return numbers;
}

} // namespace

// Every pattern that grep takes is taken with whole words too, and finds the
// lines that grep's own whole-word reading finds (for an equivalent
// extended expression) in ASCII text.
TEST(GrepCommand, WholeWordsTakeEveryPatternGrepTakes)
{
    SearchTree tree;
    // The trailing numbers are the line numbers the table below expects.
    tree.write("words/text.txt",
               "x a+b(c) y\n"     // 1
               "xa+b(c) y\n"      // 2
               "path foo\\ bar\n" // 3
               "foo\\bar\n"       // 4
               "cat dog\n"        // 5
               "catalog\n"        // 6
               "hot dog\n"        // 7
               "dogma\n"          // 8
               "abab ab\n"        // 9
               "x_y foo\n"        // 10
               "foo_bar\n"        // 11
               "123 foo 456\n");  // 12
    const QString folder = tree.path() + "/words";
    const struct
    {
        const char *pattern;
        // An expression that grep -E, with -w, reads the same way.
        const char *extended; // the same for grep -E
        QList<int> lines;
    } cases[] = {
        {"\\Qa+b(c)", "a\\+b\\(c\\)", {1}},
        {"\\Qa+b(c)\\E", "a\\+b\\(c\\)", {1}},
        {"\\Qfoo\\", "foo\\\\", {3}},
        {"foo\\\\", "foo\\\\", {3}},
        {"cat|dog", "cat|dog", {5, 7}},
        {"^cat", "^cat", {5}},
        {"dog$", "dog$", {5, 7}},
        {"^(?:cat|hot) dog$", "^(cat|hot) dog$", {5, 7}},
        {"(ab)\\1", "(ab)\\1", {9}},
        {"(?<p>ab)\\k<p>", "(ab)\\1", {9}},
        {"[[:digit:]]+", "[[:digit:]]+", {12}},
        {"[a-f]oo", "[a-f]oo", {3, 4, 10, 12}},
        {"[^)]oo", "[^)]oo", {3, 4, 10, 12}},
        {"a[]+]b\\(c\\)", "a[]+]b\\(c\\)", {1}},
        {"(?x) cat # the animal", "cat", {5}},
        {"(?x: cat | dog )", "cat|dog", {5, 7}},
        {"(?x)(?-x:c)a t # the animal", "cat", {5}},
        {"(*UCP)(*CR)dog", "dog", {5, 7}},
        {"do(?#a comment)g", "dog", {5, 7}},
        {"x\\w+", "x\\w+", {2, 10}},
    };
    for (const auto &c : cases) {
        SearchRequest request = fooRequest(folder);
        request.pattern = QString::fromLatin1(c.pattern);
        int error = -1;
        const QByteArrayList lines = runGrep(request, &error);
        EXPECT_EQ(error, 0) << c.pattern;
        // Both the program and GNU grep must give the table's lines, so the table is itself
        // checked against grep.
        EXPECT_EQ(matchedLineNumbers(lines, folder), c.lines) << c.pattern << " " << lines.value(0).constData();
        EXPECT_EQ(grepWordLines(QString::fromLatin1(c.extended), folder + "/text.txt"), c.lines)
            << c.extended << " (the table's reference)";
    }

    // What grep refuses is refused with grep's own words.
    const struct
    {
        const char *pattern;
        const char *message;
    } refused[] = {
        {"foo\\", "\\ at end of pattern"},
        {"a)|(b", "unmatched closing parenthesis"},
        {"(a", "missing closing parenthesis"},
    };
    for (const auto &r : refused) {
        SearchRequest request = fooRequest(folder);
        request.pattern = QString::fromLatin1(r.pattern);
        const QByteArrayList lines = runGrep(request);
        // A refused pattern produces a single output line holding grep's message.
        ASSERT_EQ(lines.size(), 1) << r.pattern;
        EXPECT_TRUE(lines[0].contains(r.message)) << r.pattern << ": " << lines[0].constData();
    }
}
