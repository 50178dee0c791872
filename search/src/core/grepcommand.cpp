#include "core/grepcommand.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <clocale>
#include <cstring>

#include <langinfo.h>

const char GrepOptionLiteral[] =
    " --line-buffered --with-filename --line-number --context=2 --devices=skip"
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

QString wholeWordPattern(const QString &pattern)
{
    return QStringLiteral("(*UCP)(?<!\\w)(?:") + pattern + QStringLiteral(")(?!\\w)");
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
