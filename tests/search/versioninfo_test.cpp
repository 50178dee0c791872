// The version reader: the resource the build embeds, string tables in
// order, the block layout byte by byte, and damaged resources.
#include "printers.h"

#include "core/versioninfo.h"
#include "versiongen/versionwriter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

VersionResourceContent twoLanguages()
{
    VersionResourceContent content;
    content.fileVersion[0] = 2;
    content.fileVersion[1] = 5;
    content.fileVersion[3] = 9;
    content.tables.push_back({u"040904b0", {{u"ProductName", u"Search in Files"}, {u"FileVersion", u"2.5"}}});
    content.tables.push_back({u"040704b0", {{u"ProductName", u"Suche in Dateien \u00fcberall"}, {u"Empty", u""}}});
    content.translations = {{0x0409, 0x04B0}, {0x0407, 0x04B0}};
    return content;
}

std::uint32_t fixedWord(const VersionInfo &info, int index)
{
    const auto &f = info.fixedFileInfo();
    return f[4 * index] | (f[4 * index + 1] << 8) | (f[4 * index + 2] << 16) | (std::uint32_t(f[4 * index + 3]) << 24);
}

} // namespace

TEST(VersionInfo, TheBuildEmbedsTheProgramsVersion)
{
    const VersionInfo info(QCoreApplication::applicationFilePath());
    EXPECT_EQ(info.header().key, "VS_VERSION_INFO");
    EXPECT_EQ(fixedWord(info, 0), 0xFEEF04BDu);
    const QStringList parts = QString(TRAWLEX_VERSION).split('.');
    EXPECT_EQ(fixedWord(info, 2), (parts[0].toUInt() << 16) | parts[1].toUInt());
    ASSERT_EQ(info.stringFileInfo().size(), 1);
    ASSERT_EQ(info.stringFileInfo()[0].tables.size(), 1);
    EXPECT_EQ(info.stringFileInfo()[0].tables[0].key, "040904b0");
    const QString text = versionText(info);
    EXPECT_TRUE(text.contains("ProductVersion = " TRAWLEX_VERSION "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("CompanyName = Quillane\n")) << text.toStdString();
    ASSERT_EQ(info.varFileInfo().size(), 1);
    ASSERT_EQ(info.varFileInfo()[0].vars.size(), 1);
    EXPECT_EQ(info.varFileInfo()[0].vars[0].key, "Translation");
    EXPECT_EQ(info.varValues(info.varFileInfo()[0].vars[0]), (QList<std::uint16_t>{0x0409, 0x04B0}));

    // Another module has none here.
    const VersionInfo other(QStringLiteral("/bin/sh"));
    EXPECT_EQ(other.size(), 0);
    EXPECT_TRUE(other.stringFileInfo().isEmpty());
    EXPECT_TRUE(versionText(other).isEmpty());
}

TEST(VersionInfo, TwoStringTablesGiveTheLinesOfBothFirstTableFirst)
{
    const VersionInfo info(bytesOf(buildVersionResource(twoLanguages())));
    EXPECT_EQ(versionText(info), QString::fromUtf16(u"ProductName = Search in Files\n"
                                                    u"FileVersion = 2.5\n"
                                                    u"ProductName = Suche in Dateien \u00fcberall\n"
                                                    u"Empty = \n"));
    EXPECT_EQ(info.stringFileInfo()[0].tables[1].key, "040704b0");
    EXPECT_EQ(fixedWord(info, 2), 0x00020005u);
    EXPECT_EQ(fixedWord(info, 3), 0x00000009u);
    EXPECT_EQ(info.varValues(info.varFileInfo().value(0).vars.value(0)),
              (QList<std::uint16_t>{0x0409, 0x04B0, 0x0407, 0x04B0}));
}

TEST(VersionInfo, BlocksAreReadByTheirLayout)
{
    // Hand-made: a root without fixed information, a string table whose key
    // needs padding, and a string of odd length followed by another.
    const unsigned char raw[] = {
        // root: length, value length 0, type 0, "VS_VERSION_INFO" + 0 (32 bytes) -> 38, pad to 40
        0x8E, 0x00, 0x00, 0x00, 0x00, 0x00,
        'V', 0, 'S', 0, '_', 0, 'V', 0, 'E', 0, 'R', 0, 'S', 0, 'I', 0, 'O', 0, 'N', 0, '_', 0, 'I', 0,
        'N', 0, 'F', 0, 'O', 0, 0, 0, 0, 0,
        // StringFileInfo at 40: 6 + 30 = 36, no padding
        0x66, 0x00, 0x00, 0x00, 0x01, 0x00,
        'S', 0, 't', 0, 'r', 0, 'i', 0, 'n', 0, 'g', 0, 'F', 0, 'i', 0, 'l', 0, 'e', 0, 'I', 0, 'n', 0,
        'f', 0, 'o', 0, 0, 0,
        // StringTable at 76: key "x" (4 bytes) -> 10, pad to 12
        0x42, 0x00, 0x00, 0x00, 0x01, 0x00, 'x', 0, 0, 0, 0, 0,
        // String at 88: key "ab" -> 12, value "xyz" -> 20 (length 20, next at 108)
        0x14, 0x00, 0x04, 0x00, 0x01, 0x00, 'a', 0, 'b', 0, 0, 0, 'x', 0, 'y', 0, 'z', 0, 0, 0,
        // String at 108: key "k" -> 10, pad to 12, value "v" -> 16 (length 16, ends at 124)
        0x10, 0x00, 0x02, 0x00, 0x01, 0x00, 'k', 0, 0, 0, 0, 0, 'v', 0, 0, 0,
        // String at 124: value length 0, so no value is read
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 'n', 0, 0, 0, 0, 0, 'q', 0, 0, 0,
    };
    const VersionInfo info(QByteArray(reinterpret_cast<const char *>(raw), sizeof raw));
    EXPECT_EQ(info.firstChild(), 40);
    EXPECT_EQ(info.fixedFileInfo(), (std::array<std::uint8_t, 52>{}));
    ASSERT_EQ(info.stringFileInfo().size(), 1);
    const VersionInfo::StringTable &table = info.stringFileInfo()[0].tables.value(0);
    EXPECT_EQ(table.key, "x");
    EXPECT_EQ(table.length, 0x42);
    ASSERT_EQ(table.strings.size(), 3);
    EXPECT_EQ(table.strings[0].key, "ab");
    EXPECT_EQ(table.strings[0].value, "xyz");
    EXPECT_EQ(table.strings[1].key, "k");
    EXPECT_EQ(table.strings[1].value, "v");
    EXPECT_EQ(table.strings[2].key, "n");
    EXPECT_EQ(table.strings[2].value, "");
}

TEST(VersionInfo, DamagedResourcesNeverReadOutside)
{
    const QByteArray whole = bytesOf(buildVersionResource(twoLanguages()));
    const QString full = versionText(VersionInfo(whole));

    // Every cut-off copy reads without going past its end, and what it
    // reads of the strings is what the whole one holds, in order.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        const QByteArray cut = whole.left(size);
        const VersionInfo info(cut);
        int checked = 0;
        for (const auto &fileInfo : info.stringFileInfo())
            for (const auto &table : fileInfo.tables)
                for (const auto &string : table.strings) {
                    EXPECT_TRUE(full.contains(string.key)) << size;
                    ++checked;
                }
        EXPECT_LE(checked, 4) << size;
    }

    // The StringFileInfo block starts at 92: 40 bytes of root header and
    // key, then 52 of fixed information.
    const struct
    {
        const char *name;
        qsizetype at;          // 16-bit value to change
        std::uint16_t value;
        int strings;           // strings still read
        int varFileInfos;
    } cases[] = {
        {"root key changed", 6, 'X', 0, 0},
        // Claims nothing: its tables are not walked, and the walk meets a
        // table where it expects the next top-level block.
        {"string file info of length 0", 92, 0, 0, 0},
        // Claims everything: the var block is read as a third table whose
        // one string is "Translation".
        {"string file info of length 0xFFFF", 92, 0xFFFF, 5, 0},
        {"unknown top-level key", 98, 'Q', 0, 0},
    };
    for (const auto &c : cases) {
        QByteArray damaged = whole;
        damaged[c.at] = static_cast<char>(c.value & 0xFF);
        damaged[c.at + 1] = static_cast<char>(c.value >> 8);
        const VersionInfo info(damaged);
        int strings = 0;
        for (const auto &fileInfo : info.stringFileInfo())
            for (const auto &table : fileInfo.tables)
                strings += static_cast<int>(table.strings.size());
        EXPECT_EQ(strings, c.strings) << c.name;
        EXPECT_EQ(info.varFileInfo().size(), c.varFileInfos) << c.name;
    }

    // Lengths of zero and 0xFFFF everywhere.
    for (qsizetype at = 0; at + 1 < whole.size(); at += 2)
        for (std::uint8_t fill : {std::uint8_t(0x00), std::uint8_t(0xFF)}) {
            QByteArray damaged = whole;
            damaged[at] = static_cast<char>(fill);
            damaged[at + 1] = static_cast<char>(fill);
            const VersionInfo info(damaged);
            EXPECT_LE(versionText(info).size(), whole.size()) << at;
        }
}
