// Binarisation benchmark: makes the 1-bit pages that several standard
// binarisations give of every grey or colour page of a corpus folder, so
// that each can be read and scored with corpus_bench.
//
//   binarise_bench OUT_DIR CORPUS_DIR
//
// CORPUS_DIR holds manifest.tsv as corpus_bench reads it. For each method
// M, OUT_DIR/M/ gets manifest.tsv, pages/ID.png (1 bit, the page's
// resolution kept) and pages/ID.gt.txt (the ground truth copied); then
//
//   corpus_bench --fold OUT_DIR/M
//
// scores it. Prints the median milliseconds each method took a page. The
// method named "road" is the page library's two-colour reduction and
// "camera" its adaptive threshold of camera pages with Vellumo's default
// window and strength (page_road.h).
#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "page_road.h"

namespace {

// Otsu's threshold of the whole page.
PIX* otsu_global(PIX* grey) {
  PIX* out = nullptr;
  pixOtsuAdaptiveThreshold(grey, pixGetWidth(grey), pixGetHeight(grey), 0, 0, 0.0f, nullptr, &out);
  return out;
}

PIX* sauvola(PIX* grey) {
  PIX* out = nullptr;
  pixSauvolaBinarizeTiled(grey, 8, 0.35f, 1, 1, nullptr, &out);
  return out;
}

PIX* background_otsu(PIX* grey) {
  l_int32 t = 0;
  return pixOtsuThreshOnBackgroundNorm(grey, nullptr, 10, 15, 100, 50, 255, 2, 2, 0.1f, &t);
}

PIX* road(PIX* grey) { return binarise_grey_pix(grey); }

bool read_lines(const std::string& path, std::vector<std::vector<std::string>>& rows) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return !rows.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: binarise_bench OUT_DIR CORPUS_DIR\n");
    return 2;
  }
  const std::string out = argv[1], dir = argv[2];
  std::vector<std::vector<std::string>> rows;
  if (!read_lines(dir + "/manifest.tsv", rows)) {
    std::fprintf(stderr, "binarise_bench: cannot read %s/manifest.tsv\n", dir.c_str());
    return 1;
  }
  std::map<std::string, size_t> col;
  for (size_t i = 0; i < rows[0].size(); ++i) col[rows[0][i]] = i;
  if (!col.count("id") || !col.count("image") || !col.count("gt")) {
    std::fprintf(stderr, "binarise_bench: the manifest needs id, image and gt columns\n");
    return 1;
  }
  setMsgSeverity(L_SEVERITY_NONE);
  const std::vector<std::pair<std::string, std::function<PIX*(PIX*)>>> methods = {
      {"t128", [](PIX* g) { return pixThresholdToBinary(g, 128); }},
      {"otsu", otsu_global},
      {"bgnorm-otsu", background_otsu},
      {"sauvola", sauvola},
      {"camera", [](PIX* g) { return camera_threshold_pix(g, 4, 11); }},
      {"adaptive", [](PIX* g) { return pixConvertTo1Adaptive(g); }},
      {"road", road},
  };
  mkdir(out.c_str(), 0755);
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, std::ofstream> manifests;
  for (const auto& m : methods) {
    const std::string d = out + "/" + m.first;
    mkdir(d.c_str(), 0755);
    mkdir((d + "/pages").c_str(), 0755);
    manifests[m.first].open(d + "/manifest.tsv");
    for (size_t i = 0; i < rows[0].size(); ++i) manifests[m.first] << (i ? "\t" : "") << rows[0][i];
    manifests[m.first] << "\n";
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.size() < rows[0].size()) continue;
    const std::string id = row[col["id"]];
    PIX* page = pixRead((dir + "/" + row[col["image"]]).c_str());
    if (!page) {
      std::fprintf(stderr, "binarise_bench: %s cannot be read\n", id.c_str());
      continue;
    }
    PIX* grey = pixConvertTo8(page, 0);
    std::ifstream gt_in(dir + "/" + row[col["gt"]], std::ios::binary);
    const std::string gt((std::istreambuf_iterator<char>(gt_in)), std::istreambuf_iterator<char>());
    for (const auto& m : methods) {
      const auto start = std::chrono::steady_clock::now();
      PIX* binary = m.second(grey);
      times[m.first].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!binary) {
        std::fprintf(stderr, "binarise_bench: %s gave nothing for %s\n", m.first.c_str(), id.c_str());
        continue;
      }
      pixCopyResolution(binary, page);
      const std::string d = out + "/" + m.first + "/pages/";
      pixWrite((d + id + ".png").c_str(), binary, IFF_PNG);
      std::ofstream(d + id + ".gt.txt", std::ios::binary) << gt;
      pixDestroy(&binary);
      std::vector<std::string> cells = row;
      cells[col["image"]] = "pages/" + id + ".png";
      cells[col["gt"]] = "pages/" + id + ".gt.txt";
      for (size_t i = 0; i < cells.size(); ++i) manifests[m.first] << (i ? "\t" : "") << cells[i];
      manifests[m.first] << "\n";
    }
    pixDestroy(&grey);
    pixDestroy(&page);
  }
  for (auto& [name, t] : times) {
    std::sort(t.begin(), t.end());
    std::printf("%-14s median %.1f ms a page\n", name.c_str(), t.empty() ? 0.0 : t[t.size() / 2]);
  }
  return 0;
}
