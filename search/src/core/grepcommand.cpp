#include "core/grepcommand.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <clocale>
#include <cstring>

#include <langinfo.h>

const char GrepOptionLiteral[] =
    " --line-buffered --with-filename --null --line-number --context=2 --devices=skip"
    " --color=always --binary-files=text --perl-regexp";

namespace {

const QStringList &fixedOptions()
{
    static const QStringList options =
        QString::fromLatin1(GrepOptionLiteral).split(u' ', Qt::SkipEmptyParts);
    return options;
}

// As the command line is shown; whole words come from the pattern itself.
const QStringList searchOptions = {"--recursive", "--ignore-case", "--word-regexp"};
const QStringList childSearchOptions = {"--recursive", "--ignore-case"};

bool isInstalledUtf8Locale(const QString &name)
{
    if (name.isEmpty())
        return false;
    const locale_t locale = newlocale(LC_CTYPE_MASK, name.toLocal8Bit().constData(), locale_t(0));
    if (locale == locale_t(0))
        return false;
    const char *codeset = nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

} // namespace

QStringList splitIncludeTokens(const QString &includeFiles)
{
    static const QRegularExpression separators(QStringLiteral("[;\t]"));
    return includeFiles.split(separators, Qt::SkipEmptyParts);
}

QString searchFolderForm(const QString &folder)
{
    QString form = folder;
    form.replace(u'\\', u'/');
    return form;
}

QString unquotedPath(const QString &path)
{
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        return path.mid(1, path.size() - 2);
    return path;
}

QString shownProgramText(const QString &grepPath)
{
    QString program = grepPath;
    if (!program.startsWith(u'"'))
        program = u'"' + program + u'"';
    return program + QString::fromLatin1(GrepOptionLiteral);
}

QString shownArgumentsText(const SearchRequest &request)
{
    QString arguments = QStringLiteral(" ");
    for (const QString &option : searchOptions)
        arguments += option + u' ';
    for (const QString &token : splitIncludeTokens(request.includeFiles))
        arguments += QStringLiteral("--include='") + token + QStringLiteral("' ");
    QString pattern = request.pattern;
    pattern.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    pattern.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    arguments += QStringLiteral("--regexp=\"") + pattern + QStringLiteral("\" ");
    arguments += u'"' + searchFolderForm(request.folder) + u'"';
    return arguments;
}

QString shownCommandLine(const SearchRequest &request)
{
    return shownProgramText(request.grepPath) + shownArgumentsText(request);
}

namespace {

// What the wrapper needs to know of a pattern, read the way PCRE2 reads it:
// the start-of-pattern settings in front, whether it ends inside \Q or in
// an extended-mode comment, and whether its groups balance.
struct PatternShape
{
    qsizetype settingsEnd = 0;  // the leading (*UTF), (*CR), (*LIMIT_...=n) items
    bool quoteOpen = false;     // ends inside \Q without \E
    qsizetype commentStart = -1; // ends in a "#" comment of extended mode
    bool balanced = true;       // groups close in order, no lone backslash at the end
};

// Start-of-pattern items must come before anything else; backtracking
// verbs such as (*COMMIT) or (*FAIL) belong where the user put them.
qsizetype leadingSettingsEnd(const QString &pattern)
{
    static const QRegularExpression setting(
        QStringLiteral("\\G\\(\\*(?!(?:ACCEPT|FAIL|F|COMMIT|PRUNE|SKIP|THEN)\\))[A-Z_0-9]+(?:=[0-9]+)?\\)"));
    qsizetype end = 0;
    for (QRegularExpressionMatch m = setting.match(pattern, end); m.hasMatch();
         m = setting.match(pattern, end))
        end = m.capturedEnd();
    return end;
}

// Option letters of (?imnsxx-^) or (?x: ...): the extended flag after them.
bool extendedAfter(QStringView letters, bool extended)
{
    bool on = true;
    for (QChar c : letters) {
        if (c == u'^') {
            extended = false;
        } else if (c == u'-') {
            on = false;
        } else if (c == u'x') {
            extended = on;
        }
    }
    return extended;
}

PatternShape patternShape(const QString &pattern)
{
    PatternShape shape;
    shape.settingsEnd = leadingSettingsEnd(pattern);
    const qsizetype size = pattern.size();
    bool extended = false;
    QList<bool> groups; // the extended flag to restore when each group closes
    qsizetype at = shape.settingsEnd;
    const auto charAt = [&](qsizetype i) { return i < size ? pattern[i] : QChar(); };
    while (at < size) {
        const QChar c = pattern[at];
        if (c == u'\\') {
            if (at + 1 >= size) {
                shape.balanced = false; // PCRE2: "\ at end of pattern"
                return shape;
            }
            if (pattern[at + 1] != u'Q') {
                at += 2;
                continue;
            }
            const qsizetype end = pattern.indexOf(QLatin1String("\\E"), at + 2);
            if (end < 0) {
                shape.quoteOpen = true;
                return shape;
            }
            at = end + 2;
            continue;
        }
        if (c == u'[') {
            // A class: "]" first is a member, POSIX names and \Q...\E inside.
            at += 1;
            if (charAt(at) == u'^')
                ++at;
            if (charAt(at) == u']')
                ++at;
            while (at < size && pattern[at] != u']') {
                if (pattern[at] == u'\\' && charAt(at + 1) == u'Q') {
                    const qsizetype end = pattern.indexOf(QLatin1String("\\E"), at + 2);
                    if (end < 0) {
                        shape.quoteOpen = true;
                        return shape;
                    }
                    at = end + 2;
                } else if (pattern[at] == u'\\') {
                    at += 2;
                } else if (pattern[at] == u'[' && (charAt(at + 1) == u':' || charAt(at + 1) == u'.'
                                                   || charAt(at + 1) == u'=')) {
                    const qsizetype end = pattern.indexOf(QString(pattern[at + 1]) + u']', at + 2);
                    at = end < 0 ? at + 1 : end + 2;
                } else {
                    ++at;
                }
            }
            ++at; // the closing "]" (or the end: an unclosed class is an error anyway)
            continue;
        }
        if (c == u'#' && extended) {
            const qsizetype end = pattern.indexOf(u'\n', at);
            if (end < 0) {
                shape.commentStart = at;
                break;
            }
            at = end + 1;
            continue;
        }
        if (c == u'(') {
            if (charAt(at + 1) == u'?' && charAt(at + 2) == u'#') { // (?# comment )
                const qsizetype end = pattern.indexOf(u')', at + 3);
                at = end < 0 ? size : end + 1;
                continue;
            }
            if (charAt(at + 1) == u'*' && charAt(at + 2).isUpper()) { // (*VERB) or (*MARK:name)
                const qsizetype end = pattern.indexOf(u')', at + 2);
                at = end < 0 ? size : end + 1;
                continue;
            }
            if (charAt(at + 1) == u'?') {
                qsizetype end = at + 2;
                while (end < size && QStringLiteral("imnsxJU-^").contains(pattern[end]))
                    ++end;
                const QStringView letters = QStringView(pattern).mid(at + 2, end - at - 2);
                if (charAt(end) == u')') { // (?x): for the rest of the enclosing group
                    extended = extendedAfter(letters, extended);
                    at = end + 1;
                    continue;
                }
                if (charAt(end) == u':') { // (?x: ... ): for this group only
                    groups.append(extended);
                    extended = extendedAfter(letters, extended);
                    at = end + 1;
                    continue;
                }
            }
            groups.append(extended);
            ++at;
            continue;
        }
        if (c == u')') {
            if (groups.isEmpty()) {
                shape.balanced = false;
                return shape;
            }
            extended = groups.takeLast();
        }
        ++at;
    }
    shape.balanced = shape.balanced && groups.isEmpty();
    return shape;
}

} // namespace

// grep's own reading of whole words (the match is neither preceded nor
// followed by a word character) as lookarounds around the pattern, with
// Unicode's word characters. The pattern is closed first, so that nothing
// of the pattern takes the suffix in: an open \Q gets its \E and a closing
// extended-mode comment is dropped. Start-of-pattern items stay in front.
// A pattern that does not balance is given to grep as it is, which then
// reports its own error for it.
QString wholeWordPattern(const QString &pattern)
{
    const PatternShape shape = patternShape(pattern);
    if (!shape.balanced)
        return pattern;
    QString body = pattern.mid(shape.settingsEnd);
    if (shape.commentStart >= 0)
        body.truncate(shape.commentStart - shape.settingsEnd);
    if (shape.quoteOpen)
        body += QStringLiteral("\\E");
    return QStringLiteral("(*UCP)") + pattern.left(shape.settingsEnd) + QStringLiteral("(?<!\\w)(?:") + body
        + QStringLiteral(")(?!\\w)");
}

QStringList grepArguments(const SearchRequest &request)
{
    QStringList arguments = fixedOptions() + childSearchOptions;
    for (const QString &token : splitIncludeTokens(request.includeFiles))
        arguments.append(QStringLiteral("--include=") + token);
    arguments.append(QStringLiteral("--regexp=") + wholeWordPattern(request.pattern));
    arguments.append(QStringLiteral("--"));
    arguments.append(searchFolderForm(request.folder));
    return arguments;
}

QStringList grepEnvironment(const QProcessEnvironment &base)
{
    QProcessEnvironment environment = base;
    for (const char *name : {"GREP_OPTIONS", "GREP_COLORS", "GREP_COLOR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LC_ALL"), matchingLocale(base));
    return environment.toStringList();
}

QString matchingLocale(const QProcessEnvironment &base)
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QString value = base.value(QString::fromLatin1(name));
        if (value.isEmpty())
            continue;
        return isInstalledUtf8Locale(value) ? value : QStringLiteral("C.UTF-8");
    }
    return QStringLiteral("C.UTF-8");
}

QString findGrepProgram(const QString &programFolder)
{
    const QFileInfo beside(programFolder + QStringLiteral("/grep"));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("grep"));
    if (!onPath.isEmpty())
        return onPath;
    return QStringLiteral("grep");
}
