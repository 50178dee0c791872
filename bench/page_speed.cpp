// Page speed: how long the reader takes for a page, from process start to
// text, and what it costs in memory and page faults.
//
//   page_speed [--tool PATH] [--runs N] [--variant NAME] [--save DIR] CORPUS_DIR
//
// CORPUS_DIR holds manifest.tsv (columns id, lang, image; an optional
// variant column picks the pages with --variant, e.g. "clean"). Two ways
// of reading, each repeated N times (default 5):
//
// - one process per page: `TOOL --lang LANG IMAGE` started for every page;
//   wall time from fork to reaping, the child's peak resident memory and its
//   page faults (minor + major) from wait4;
// - all pages in one process: this program reads every page as the reader
//   does (the page library's decoders and road, and the UTF-8 conversion),
//   one after the other; each page's wall time and the page faults it
//   added, and this process's peak resident memory at the end.
//
// Prints per page the median over the runs (wall and processor
// milliseconds: on a busy machine the wall time grows with the load, the
// processor time much less), then the median over the pages of those
// medians. --save DIR writes each page's text of the one-process
// reading to DIR/ID.txt (as the reader prints it), to compare with the
// texts the reader writes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page_image.h"
#include "page_road.h"
#include "page_text.h"
#include "text_utf8.h"

namespace {

struct Page {
  std::string id, lang, image;
};

struct Sample {
  double ms = 0;
  double cpu_ms = 0;  // user + system
  long peak_kb = 0;
  long faults = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else if (c != '\r')
      out.back().push_back(c);
  }
  return out;
}

bool read_manifest(const std::string& dir, const std::string& variant, std::vector<Page>& pages) {
  std::ifstream in(dir + "/manifest.tsv");
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  const std::vector<std::string> header = split_tabs(line);
  auto column = [&](const char* name) {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int c_id = column("id"), c_lang = column("lang"), c_image = column("image"),
            c_variant = column("variant");
  if (c_id < 0 || c_lang < 0 || c_image < 0) return false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split_tabs(line);
    const int needed = std::max({c_id, c_lang, c_image, c_variant});
    if (static_cast<int>(f.size()) <= needed) continue;
    if (!variant.empty() && (c_variant < 0 || f[static_cast<size_t>(c_variant)] != variant)) continue;
    pages.push_back({f[static_cast<size_t>(c_id)], f[static_cast<size_t>(c_lang)],
                     dir + "/" + f[static_cast<size_t>(c_image)]});
  }
  return true;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double cpu_ms_of(const struct rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double cpu_ms_so_far() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_ms_of(usage);
}

// One reader process on one page, its output thrown away.
bool run_process(const std::string& tool, const Page& page, Sample& s) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
    }
    execl(tool.c_str(), tool.c_str(), "--lang", page.lang.c_str(), page.image.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  s.ms = ms_since(start);
  s.cpu_ms = cpu_ms_of(usage);
  s.peak_kb = usage.ru_maxrss;
  s.faults = usage.ru_minflt + usage.ru_majflt;
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

long faults_so_far() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// One page read in this process as the reader reads it; its text as the
// reader would print it.
bool read_in_process(const Page& page, Sample& s, std::string& printed) {
  const long faults_before = faults_so_far();
  const double cpu_before = cpu_ms_so_far();
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  RoadSettings settings;
  settings.language = language_code(page.lang);
  PageFile file;
  RoadResult road;
  if (settings.language == 0 || !file.open(page.image, error) || !read_file_page_road(file, 0, settings, road, error))
    return false;
  const PageText& result = road.text;
  printed = cp1252_to_utf8(drop_doubt_marks(result.text));
  if (!printed.empty() && printed.back() != '\n') printed.push_back('\n');
  s.ms = ms_since(start);
  s.cpu_ms = cpu_ms_so_far() - cpu_before;
  s.faults = faults_so_far() - faults_before;
  return result.parts > 0;
}

struct Table {
  std::vector<std::vector<Sample>> per_page;  // [page][run]
};

void print_table(const char* title, const std::vector<Page>& pages, const Table& t, bool per_page_peak,
                 long process_peak_kb) {
  std::printf("\n%s\n%-28s %9s %9s %10s %9s\n", title, "page", "ms", "cpu ms", "peak MB", "faults");
  std::vector<double> page_ms, page_cpu, page_faults, page_peak;
  for (size_t p = 0; p < pages.size(); ++p) {
    std::vector<double> ms, cpu, faults, peak;
    for (const Sample& s : t.per_page[p]) {
      ms.push_back(s.ms);
      cpu.push_back(s.cpu_ms);
      faults.push_back(static_cast<double>(s.faults));
      peak.push_back(s.peak_kb / 1024.0);
    }
    page_ms.push_back(median(ms));
    page_cpu.push_back(median(cpu));
    page_faults.push_back(median(faults));
    page_peak.push_back(median(peak));
    if (per_page_peak)
      std::printf("%-28s %9.2f %9.2f %10.2f %9.0f\n", pages[p].id.c_str(), page_ms.back(), page_cpu.back(),
                  page_peak.back(), page_faults.back());
    else
      std::printf("%-28s %9.2f %9.2f %10s %9.0f\n", pages[p].id.c_str(), page_ms.back(), page_cpu.back(), "-",
                  page_faults.back());
  }
  const double peak = per_page_peak ? *std::max_element(page_peak.begin(), page_peak.end())
                                    : process_peak_kb / 1024.0;
  std::printf("%-28s %9.2f %9.2f %10.2f %9.0f   (medians over %zu pages; peak: %s)\n", "MEDIAN",
              median(page_ms), median(page_cpu), peak, median(page_faults), pages.size(),
              per_page_peak ? "the largest page's median" : "the process's");
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool = "build/bin/vellumo-ocr", dir, variant, save;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tool" && i + 1 < argc) {
      tool = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--variant" && i + 1 < argc) {
      variant = argv[++i];
    } else if (a == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      dir = a;
    } else {
      dir.clear();
      break;
    }
  }
  std::vector<Page> pages;
  if (dir.empty()) {
    std::fprintf(stderr,
                 "usage: page_speed [--tool PATH] [--runs N] [--variant NAME] [--save DIR] CORPUS_DIR\n");
    return 2;
  }
  if (!read_manifest(dir, variant, pages) || pages.empty()) {
    std::fprintf(stderr, "%s/manifest.tsv: no pages to read\n", dir.c_str());
    return 2;
  }

  Table separate, together;
  separate.per_page.resize(pages.size());
  together.per_page.resize(pages.size());
  // Every process run comes first, while this program is still small: a
  // child's peak memory counts the pages it shares with its parent until
  // it starts the reader, so a parent grown by reading pages itself would
  // show in the reader's figure.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  for (int run = 0; run < runs; ++run)
    for (size_t p = 0; p < pages.size(); ++p) {
      Sample s;
      if (!run_process(tool, pages[p], s)) {
        std::fprintf(stderr, "%s: the reader failed on %s\n", tool.c_str(), pages[p].id.c_str());
        return 1;
      }
      separate.per_page[p].push_back(s);
    }
  for (int run = 0; run < runs; ++run)
    for (size_t p = 0; p < pages.size(); ++p) {
      Sample s;
      std::string printed;
      if (!read_in_process(pages[p], s, printed)) {
        std::fprintf(stderr, "%s: cannot be read in this process\n", pages[p].id.c_str());
        return 1;
      }
      together.per_page[p].push_back(s);
      if (run == 0 && !save.empty()) {
        std::ofstream out(save + "/" + pages[p].id + ".txt", std::ios::binary);
        out << printed;
      }
    }
  struct rusage self {};
  getrusage(RUSAGE_SELF, &self);
  std::printf("%d runs; medians over the runs per page, then over the pages\n", runs);
  std::printf("(a reader's peak cannot read below this program's own, %.2f MB, when it started them)\n",
              before.ru_maxrss / 1024.0);
  print_table("one process per page (start to exit)", pages, separate, true, 0);
  print_table("all pages in one process (decode to text)", pages, together, false, self.ru_maxrss);
  return 0;
}
