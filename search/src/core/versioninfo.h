// VersionInfo: reads a version resource (see versiongen/versionwriter.h for
// its block layout) into records: the fixed file information, the string
// tables of "StringFileInfo" and the values of "VarFileInfo". Damaged data
// never reads outside the resource: a block that claims more than there is
// ends where the resource ends.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

class VersionInfo
{
public:
    struct Header
    {
        std::uint16_t length = 0;
        std::uint16_t valueLength = 0;
        std::uint16_t type = 0;
        QString key;
    };
    struct String : Header
    {
        QString value;
    };
    struct StringTable : Header // key: language and code page, 8 hex digits
    {
        QList<String> strings;
    };
    struct StringFileInfo : Header
    {
        QList<StringTable> tables;
    };
    struct Var : Header
    {
        qsizetype valuePosition = 0; // in the resource
    };
    struct VarFileInfo : Header
    {
        QList<Var> vars;
    };

    // The version resource of a module. The running program carries its
    // own, made by the build; any other module has none here.
    explicit VersionInfo(const QString &modulePath);
    // A resource at hand.
    explicit VersionInfo(const QByteArray &resource);

    const Header &header() const { return header_; }
    // The 52 bytes of fixed file information as stored; zero when absent.
    const std::array<std::uint8_t, 52> &fixedFileInfo() const { return fixedFileInfo_; }
    qsizetype firstChild() const { return firstChild_; }
    const QString &modulePath() const { return modulePath_; }
    qsizetype size() const { return buffer_.size(); }
    const QList<StringFileInfo> &stringFileInfo() const { return stringFileInfo_; }
    const QList<VarFileInfo> &varFileInfo() const { return varFileInfo_; }

    // A var's value as 16-bit numbers (language and code-page pairs), as far
    // as the resource holds them.
    QList<std::uint16_t> varValues(const Var &var) const;

private:
    void init(const QByteArray &resource);
    qsizetype parseStringFileInfo(qsizetype position, StringFileInfo &record) const;
    qsizetype parseStringTable(qsizetype position, StringTable &record) const;
    qsizetype parseString(qsizetype position, String &record) const;
    qsizetype parseVarFileInfo(qsizetype position, VarFileInfo &record) const;
    qsizetype parseVar(qsizetype position, Var &record) const;

    // Reads a block's header and key; returns where its value or first
    // child starts. The block's end goes to blockEnd.
    qsizetype readHeader(qsizetype position, Header &header, qsizetype &blockEnd) const;
    std::uint16_t read16(qsizetype position) const;
    // A zero-terminated UTF-16 text from position, not beyond limit; stop
    // is set behind its zero (or to limit).
    QString readText(qsizetype position, qsizetype limit, qsizetype &stop) const;

    Header header_;
    std::array<std::uint8_t, 52> fixedFileInfo_{};
    qsizetype firstChild_ = 0;
    QString modulePath_;
    QByteArray buffer_;
    QList<StringFileInfo> stringFileInfo_;
    QList<VarFileInfo> varFileInfo_;
};

// The version resource that the build embedded in this program.
QByteArray embeddedVersionResource();

// One line "key = value" for every string of every table, in the order of
// the resource: the About box's version text.
QString versionText(const VersionInfo &info);
