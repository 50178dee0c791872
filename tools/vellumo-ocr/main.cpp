// vellumo-ocr [--lang CODE] [--layout N] [--marks] [--] IMAGE...
//
// Reads each image along Vellumo's page road (page_road.h) and prints its
// text as UTF-8, plain or, with --marks, with a '^' before each letter the
// engine doubted. A page read turned or inverted says so on stderr. A page
// without ink prints "BAD-DATA"; one with ink that gives no text, a file
// (or a page of a multi-page file) that cannot be read or recognised gets
// one line on stderr naming it and the cause; the rest is still read, and
// the exit status is 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "page_image.h"
#include "page_road.h"
#include "page_text.h"
#include "text_utf8.h"
#include "vellumo/ocr.h"

namespace {


// Printed after every argument error and by --help; usage errors exit with status 2, while
// failures to read exit with status 1.
const char kUsage[] =
    "usage: vellumo-ocr [--lang en|da|nl|fi|fr|de|it|no|pt|es|sv] [--layout N] [--marks] "
    "[--] IMAGE...\n";

const char kHelp[] =
    "Reads each image file and prints its text.\n"
    "  --lang CODE   language of the pages (default en)\n"
    "  --layout N    -1 the page is one block, 0 automatic (default), 1 one text flow,\n"
    "                N > 1 the page has N columns (at most 256)\n"
    "  --marks       keep the doubt marks: a '^' before each letter the engine doubted\n"
    "  --            the arguments that follow are file names\n"
    "Every page of a multi-page TIFF or an animated GIF is read, each under its own\n"
    "header. A page whose print is larger than the engine reads best (lower-case letters\n"
    "over 22 pixels high) is reduced to that size before it is read; the print is\n"
    "measured on the page, whatever resolution its file states, and a page with too\n"
    "little print to measure is reduced to 300 dpi when its file states more. A page that\n"
    "holds more text than the engine takes at once is read in parts, cut at white rows.\n"
    "Grey and colour pages are reduced to two colours so that light strokes stay whole. A\n"
    "page that gives no text as it lies is turned a quarter, a half and three quarters\n"
    "and read again; a page read turned says so on standard error. A page mostly of ink\n"
    "(light print on a dark ground) is read inverted, and says so. A page without ink\n"
    "prints BAD-DATA; one with ink that gives no text says so on standard error, and\n"
    "whether it is mostly dark, with exit status 1.\n";

// A file name as printed: control characters escaped, so that every
// message stays one line and a header cannot be forged.
std::string printable_name(const std::string& name) {
  // For example "a\nb" becomes "a\\nb" and byte 0x1B becomes "\x1B". Bytes from 0x80 up pass
  // unchanged, so UTF-8 names stay readable.
  std::string out;
  for (unsigned char c : name) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// True only when the whole string is one decimal number in range: "3x", "" and a value that
// overflows long (errno set to ERANGE) all give false. errno is cleared first because strtol sets
// it only on failure.
bool parse_int(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return !errno && end && !*end && end != text;
}

}  // namespace

int main(int argc, char** argv) {
  int language = kLanguageEnglish;
  int layout = 0;
  bool marks = false;
  std::vector<std::string> files;
  bool options_ended = false;
  // After "--" every argument is a file name, even one starting with '-'.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_ended) {
      files.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--lang" || arg == "--layout") {
      // An option that needs a value but comes last is a usage error.
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vellumo-ocr: %s needs a value\n%s", arg.c_str(), kUsage);
        return 2;
      }
      const char* value = argv[++i];
      if (arg == "--lang") {
        language = language_code(value);
        if (language == 0) {
          std::fprintf(stderr,
                       "vellumo-ocr: unknown language '%s' (en, da, nl, fi, fr, de, it, no, pt, es, sv)\n",
                       value);
          return 2;
        }
      } else if (long v = 0; !parse_int(value, v) || v < -1) {
        std::fprintf(stderr, "vellumo-ocr: layout '%s' is not -1, 0 or a column count\n", value);
        return 2;
      } else if (v > kOcrMaxColumns) {
        std::fprintf(stderr, "vellumo-ocr: layout '%s' is more columns than the layout can hold (at most %d)\n",
                     value, kOcrMaxColumns);
        return 2;
      } else {
        layout = static_cast<int>(v);
      }
    } else if (arg == "--marks") {
      marks = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "vellumo-ocr: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  int exit_status = 0;
  // Each file is handled on its own; a failure marks the exit status and the loop goes on with the
  // next file.
  for (const std::string& file : files) {
    const std::string name = printable_name(file);
    PageFile image;
    std::string error;
    if (!image.open(file, error)) {
      std::fprintf(stderr, "vellumo-ocr: %s: %s\n", name.c_str(), error.c_str());
      exit_status = 1;
      continue;
    }
    const int pages = image.page_count();
    for (int index = 0; index < pages; ++index) {
      // For example, index 1 of a three-page "scan.tif" is labelled "scan.tif [page 2]"; a
      // single-page file keeps the plain name.
      const std::string label = pages > 1 ? name + " [page " + std::to_string(index + 1) + "]" : name;
      RoadSettings settings;
      settings.language = language;
      settings.layout = layout;
      RoadResult road;
      if (!read_file_page_road(image, index, settings, road, error)) {
        std::fprintf(stderr, "vellumo-ocr: %s: %s\n", label.c_str(), error.c_str());
        exit_status = 1;
        continue;
      }
      // Pages that are too small or give no text print nothing on stdout, only a cause on stderr.
      if (road.status == RoadStatus::TooSmall) {
        std::fprintf(stderr, "vellumo-ocr: %s: the page is too small to read\n", label.c_str());
        exit_status = 1;
        continue;
      }
      if (road.status == RoadStatus::NoText) {
        std::fprintf(stderr, "vellumo-ocr: %s: no text found on the page, upright or turned; the page is mostly %s\n",
                     label.c_str(), road.dark ? "dark" : "light");
        exit_status = 1;
        continue;
      }
      const PageText& result = road.text;
      if (road.inverted) {
        // stdout is flushed before each stderr message, so that when both streams go to one place
        // the notes come out in order with the text.
        std::fflush(stdout);
        std::fprintf(stderr, "vellumo-ocr: %s: read inverted (light print on a dark page)\n", label.c_str());
      }
      if (road.turn) {
        std::fflush(stdout);
        std::fprintf(stderr, "vellumo-ocr: %s: read turned %d degrees counter-clockwise (the page lies turned)\n",
                     label.c_str(), 90 * road.turn);
      }
      // The parts that were read are shown even when another part failed.
      if (result.parts > 0) {
        // The header is printed only when more than one file or page could be shown.
        if (files.size() > 1 || pages > 1) std::printf("==> %s <==\n", label.c_str());
        // Doubt marks are removed from the Windows-1252 text before it is converted to UTF-8.
        const std::string utf8 = cp1252_to_utf8(marks ? result.text : drop_doubt_marks(result.text));
        std::fputs(utf8.c_str(), stdout);
        // Ends the text with a newline, so that the next header starts on its own line.
        if (!utf8.empty() && utf8.back() != '\n') std::fputc('\n', stdout);
      }
      // A page that was read only in part still has its text printed above, but the exit status
      // becomes 1.
      if (result.failed > 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "vellumo-ocr: %s: %s\n", label.c_str(), page_failure_cause(result).c_str());
        exit_status = 1;
      }
    }
  }
  return exit_status;
}
