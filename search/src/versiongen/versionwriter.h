// Writes a version resource: the tree of blocks that the About box reads back
// (root "VS_VERSION_INFO" with the 52-byte fixed file information, then
// "StringFileInfo" with string tables and "VarFileInfo" with "Translation").
// Every block: 16-bit total length, 16-bit value length, 16-bit type, a
// UTF-16 key with its zero, padding to 32 bits, the value, padding, children.
// All numbers little-endian. The build makes the program's own with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VersionStringTable
{
    std::u16string languageCodePage; // 8 hexadecimal digits, e.g. u"040904b0"
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

struct VersionResourceContent
{
    std::uint16_t fileVersion[4] = {0, 0, 0, 0};
    std::uint16_t productVersion[4] = {0, 0, 0, 0};
    std::uint32_t fileFlags = 0;
    std::uint32_t fileType = 1; // an application
    bool withFixedInfo = true;
    std::vector<VersionStringTable> tables;
    // Language and code-page pairs of "Translation".
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
};

std::vector<std::uint8_t> buildVersionResource(const VersionResourceContent &content);

// UTF-8 text as UTF-16 (malformed bytes become U+FFFD).
std::u16string utf16FromUtf8(const std::string &text);
