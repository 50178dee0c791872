// Makes the program's version resource at build time:
//   trawlex_mkversion OUTPUT MAJOR.MINOR.PATCH[.BUILD] KEY=VALUE...
// Each KEY=VALUE (UTF-8) becomes a string of the US-English Unicode table.
#include "versiongen/versionwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Splits the text at dots. Each part must be one to five decimal digits and at most 65535; the
// length test runs before std::stoul, so an overlong part never reaches it and cannot make it
// throw. A fifth part is refused. For example, "2.1.0" fills out[0..2] and leaves out[3] at its
// earlier value.
bool parseVersion(const std::string &text, std::uint16_t out[4])
{
    std::istringstream in(text);
    std::string part;
    int count = 0;
    while (std::getline(in, part, '.')) {
        if (count == 4 || part.empty() || part.find_first_not_of("0123456789") != std::string::npos
            || part.size() > 5 || std::stoul(part) > 0xFFFF)
            return false;
        out[count++] = static_cast<std::uint16_t>(std::stoul(part));
    }
    // Fewer than three parts fail, though out may already be partly filled.
    return count >= 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT VERSION KEY=VALUE...\n", argv[0]);
        return 2;
    }
    VersionResourceContent content;
    if (!parseVersion(argv[2], content.fileVersion)) {
        std::fprintf(stderr, "%s: bad version '%s'\n", argv[0], argv[2]);
        return 2;
    }
    // The product version is always the file version.
    std::copy(content.fileVersion, content.fileVersion + 4, content.productVersion);

    // The one string table, US English with Unicode, matches the single translation pair added
    // below.
    VersionStringTable table{u"040904b0", {}};
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const std::size_t equals = pair.find('=');
        // The split is at the first '=', so a value may itself hold '=' or be empty, but the key
        // may not be empty.
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "%s: expected KEY=VALUE, got '%s'\n", argv[0], argv[i]);
            return 2;
        }
        table.strings.emplace_back(utf16FromUtf8(pair.substr(0, equals)), utf16FromUtf8(pair.substr(equals + 1)));
    }
    content.tables.push_back(table);
    content.translations.emplace_back(0x0409, 0x04B0);

    const std::vector<std::uint8_t> bytes = buildVersionResource(content);
    const std::string output = argv[1];
    // Writing to OUTPUT.tmp and then renaming means OUTPUT is replaced only by a complete file. A
    // failed write leaves the .tmp behind and exits with 1; usage errors exit with 2.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
