// The grep command of a search: the command line shown to the user, and the
// argument list and environment that the child really gets.
//
// The child's arguments are built from the form's fields one by one and
// never pass through a shell: the pattern goes in a single --regexp=
// argument, each file pattern in its own --include= argument, and the
// folder follows "--", so no field can add an option or run a command.
//
// grep matches in a UTF-8 locale, so that case-blind matching knows the
// case of every letter, and whole words end where Unicode's word characters
// end: grep's own --word-regexp only knows ASCII word characters, so the
// pattern is wrapped the way grep wraps it, with Unicode properties on.
// Files are read as text whatever they hold (--binary-files=text), so a
// Latin-1 file, which is not valid UTF-8, still shows its matching lines.
// File names end with a NUL (--null), so that a name holding a line feed or
// any other byte is read back whole.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct SearchRequest
{
    QString grepPath;     // quoted or not
    QString pattern;      // already trimmed
    QString includeFiles; // file patterns separated by ";" or tabs
    QString folder;
};

// The fixed options, as the shown command line writes them (beginning with
// a blank).
extern const char GrepOptionLiteral[];

// File patterns split at ";" and tab; only empty tokens are skipped.
QStringList splitIncludeTokens(const QString &includeFiles);

// The folder with its backslashes turned into slashes, as it is searched.
QString searchFolderForm(const QString &folder);

QString unquotedPath(const QString &path);

// The program part of the shown command: the grep path in double quotes
// (unless it is quoted already) followed by the option literal.
QString shownProgramText(const QString &grepPath);
// The rest of the shown command: recursion, case and word options, one
// --include='token' per token, --regexp="pattern" with backslashes doubled
// and double quotes escaped, and the folder in double quotes.
QString shownArgumentsText(const SearchRequest &request);
QString shownCommandLine(const SearchRequest &request);

// What the child gets: argv[1..] and its whole environment.
QStringList grepArguments(const SearchRequest &request);
// The pattern as grep gets it: whole words only, with Unicode properties.
QString wholeWordPattern(const QString &pattern);
// The program's environment without the variables by which a user's grep
// settings would change the output that is parsed (GREP_OPTIONS,
// GREP_COLORS, GREP_COLOR), and with LC_ALL set to matchingLocale(base).
QStringList grepEnvironment(const QProcessEnvironment &base);
// The locale grep matches in: the user's (LC_ALL, else LC_CTYPE, else LANG)
// when it is installed and UTF-8, else C.UTF-8.
QString matchingLocale(const QProcessEnvironment &base);

// grep in the program's own folder when one is there, else the one on PATH,
// else the bare name (whose start then fails with a readable message).
QString findGrepProgram(const QString &programFolder);
