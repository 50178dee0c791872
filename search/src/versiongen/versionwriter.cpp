/*
 * Serialises a version resource into a byte vector. BlockWriter appends little-endian words and
 * opens each block with a zero length placeholder. Everything written until the matching close()
 * becomes that block's value and children, and close() patches in the real length. Blocks
 * therefore nest by closing inner ones before outer ones. utf16FromUtf8 turns the build's UTF-8
 * keys and values into the UTF-16 that the blocks hold.
 */
#include "versiongen/versionwriter.h"

#include <stdexcept>

namespace {

// Keeps every block's header on a 4-byte boundary by aligning before the header and again after
// the key.
class BlockWriter
{
public:
    std::vector<std::uint8_t> bytes;

    void put16(std::uint16_t value)
    {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void put32(std::uint32_t value)
    {
        put16(static_cast<std::uint16_t>(value & 0xFFFF));
        put16(static_cast<std::uint16_t>(value >> 16));
    }
    // Writes the UTF-16 units followed by a zero unit. For example, u"VS_VERSION_INFO" takes 15
    // units plus the zero, 32 bytes.
    void putText(const std::u16string &text)
    {
        for (char16_t unit : text)
            put16(static_cast<std::uint16_t>(unit));
        put16(0);
    }
    void align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }

    // Opens a block; the returned position is handed to close().
    std::size_t open(std::uint16_t valueLength, std::uint16_t type, const std::u16string &key)
    {
        align();
        // For the root at 0, the 6 header bytes plus the 32 key bytes end at 38. Aligning pads
        // that to 40, and the 52-byte fixed information then ends at 92.
        const std::size_t start = bytes.size();
        put16(0); // total length, set by close()
        put16(valueLength);
        put16(type);
        putText(key);
        align();
        return start;
    }
    // The total length does not count the padding behind the block.
    void close(std::size_t start)
    {
        // The length covers the header through the current end, children and their inner padding
        // included. Only padding added by a later open() or align() is left out.
        const std::size_t length = bytes.size() - start;
        if (length > 0xFFFF)
            throw std::length_error("version block longer than 65535 bytes");
        bytes[start] = static_cast<std::uint8_t>(length & 0xFF);
        bytes[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }
};

std::uint32_t high(const std::uint16_t version[4])
{
    return (std::uint32_t(version[0]) << 16) | version[1];
}

std::uint32_t low(const std::uint16_t version[4])
{
    return (std::uint32_t(version[2]) << 16) | version[3];
}

} // namespace

std::vector<std::uint8_t> buildVersionResource(const VersionResourceContent &content)
{
    constexpr std::uint16_t Binary = 0;
    constexpr std::uint16_t Text = 1;
    BlockWriter out;
    // 52 bytes are the 13 words written below, or none when the fixed information is left out.
    const std::size_t root = out.open(content.withFixedInfo ? 52 : 0, Binary, u"VS_VERSION_INFO");
    if (content.withFixedInfo) {
        out.put32(0xFEEF04BD); // signature
        out.put32(0x00010000); // structure version
        out.put32(high(content.fileVersion));
        out.put32(low(content.fileVersion));
        out.put32(high(content.productVersion));
        out.put32(low(content.productVersion));
        out.put32(0x3F); // flags mask
        out.put32(content.fileFlags);
        out.put32(0); // operating system: not named
        out.put32(content.fileType);
        out.put32(0); // subtype
        out.put32(0); // date, high and low
        out.put32(0);
    }

    if (!content.tables.empty()) {
        const std::size_t info = out.open(0, Text, u"StringFileInfo");
        for (const VersionStringTable &table : content.tables) {
            const std::size_t tableStart = out.open(0, Text, table.languageCodePage);
            for (const auto &[key, value] : table.strings) {
                // A string's value length counts its characters with the zero.
                const std::size_t string = out.open(static_cast<std::uint16_t>(value.size() + 1), Text, key);
                out.putText(value);
                out.close(string);
            }
            out.close(tableStart);
        }
        out.close(info);
    }

    if (!content.translations.empty()) {
        const std::size_t info = out.open(0, Text, u"VarFileInfo");
        const std::size_t var =
            out.open(static_cast<std::uint16_t>(4 * content.translations.size()), Binary, u"Translation");
        for (const auto &[language, codePage] : content.translations) {
            out.put16(language);
            out.put16(codePage);
        }
        out.close(var);
        out.close(info);
    }
    out.close(root);
    // Padding after the root is not counted in its length but pads the whole buffer to a multiple
    // of 4.
    out.align();
    return out.bytes;
}

std::u16string utf16FromUtf8(const std::string &text)
{
    std::u16string result;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // Classifies the lead byte by its high bits: 0xxxxxxx takes 0 extra bytes, 110xxxxx takes
        // 1, 1110xxxx takes 2 and 11110xxx takes 3. Continuation bytes and 0xF8 and above give -1.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        char32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        // Every continuation byte must lie inside the text and have the form 10xxxxxx.
        bool good = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; good && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            good = (next >> 6) == 2;
            code = (code << 6) | (next & 0x3F);
        }
        // A bad sequence yields one U+FFFD and advances only one byte, so the bytes after it are
        // tried again as leads.
        if (!good || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            result.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Splits the code into a surrogate pair. U+1F600 becomes 0xF600, which gives 0xD83D and
        // 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return result;
}
