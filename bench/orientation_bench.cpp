// Orientation benchmark: every page of a corpus folder read upright and
// turned one, two and three quarter turns counter-clockwise; the engine
// should find each as it lies (upright read, a turned page reported with
// its turn).
//
//   orientation_bench CORPUS_DIR
//
// CORPUS_DIR holds manifest.tsv with the columns id, lang and image (see
// corpus_bench). Prints, per page, what was found for each of the four
// turns ("ok" or the turn found; "-" upright), and the counts found right.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "8_driver/entry.h"
#include "8_driver/recognise.h"
#include "page_image.h"
#include "vellumo/ocr.h"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else if (c != '\r')
      out.back() += c;
  }
  return out;
}

// The turn the engine found the page in: 0 when it read it as upright,
// 1 to 3 for the quarter turns it reported, -1 when it failed otherwise.
int turn_found(const OcrPageImage& page, int language) {
  static std::vector<char> text(1 << 16);
  const int status = ocr_page(page.width, page.height, language, page.bits.data(), text.data(),
                              static_cast<int>(text.size()), 0);
  const uint32_t mode = engine_state().engine_mode;
  if (status == 0) return 0;
  if (mode & kOrientationTurned1) return 1;
  if (mode & kOrientationTurned2) return 2;
  if (mode & kOrientationTurned3) return 3;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::ifstream manifest(dir + "/manifest.tsv");
  std::string line;
  if (!std::getline(manifest, line)) {
    std::fprintf(stderr, "%s/manifest.tsv: cannot be read\n", dir.c_str());
    return 2;
  }
  const std::vector<std::string> header = split_tabs(line);
  int c_id = -1, c_lang = -1, c_image = -1;
  for (int i = 0; i < static_cast<int>(header.size()); ++i) {
    if (header[static_cast<size_t>(i)] == "id") c_id = i;
    if (header[static_cast<size_t>(i)] == "lang") c_lang = i;
    if (header[static_cast<size_t>(i)] == "image") c_image = i;
  }
  if (c_id < 0 || c_lang < 0 || c_image < 0) {
    std::fprintf(stderr, "%s/manifest.tsv: needs the columns id, lang and image\n", dir.c_str());
    return 2;
  }
  // The engine prints a trace line per page on standard output.
  std::FILE* report = fdopen(dup(fileno(stdout)), "w");
  if (!report || !std::freopen("/dev/null", "w", stdout)) return 2;
  std::fprintf(report, "%-24s %8s %8s %8s %8s\n", "page", "upright", "1 left", "2 left",
               "3 left");
  int right[4] = {}, pages = 0;
  while (std::getline(manifest, line)) {
    const std::vector<std::string> f = split_tabs(line);
    if (line.empty() || line[0] == '#' || static_cast<int>(f.size()) <= std::max(c_id, std::max(c_lang, c_image)))
      continue;
    OcrPageImage page;
    std::string error;
    if (!read_page_image(dir + "/" + f[static_cast<size_t>(c_image)], page, error)) {
      std::fprintf(stderr, "%s: %s\n", f[static_cast<size_t>(c_id)].c_str(), error.c_str());
      continue;
    }
    int language = language_code(f[static_cast<size_t>(c_lang)]);
    if (language == 0) language = kLanguageEnglish;
    ++pages;
    std::fprintf(report, "%-24s", f[static_cast<size_t>(c_id)].c_str());
    for (int k = 0; k < 4; ++k) {
      const int found = turn_found(page, language);
      right[k] += found == k;
      const std::string shown = found == k ? "ok" : found < 0 ? "failed" : found == 0 ? "-" : std::to_string(found);
      std::fprintf(report, " %8s", shown.c_str());
      std::fflush(report);
      if (k < 3) page = turn_page_left(page);
    }
    std::fprintf(report, "\n");
  }
  std::fprintf(report, "%-24s", "found as it lies");
  for (int k = 0; k < 4; ++k) std::fprintf(report, " %5d/%-2d", right[k], pages);
  std::fprintf(report, "\n");
  std::fclose(report);
  return 0;
}
