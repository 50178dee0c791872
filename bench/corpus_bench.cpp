// Corpus benchmark: runs vellumo-ocr on every page of a corpus folder and
// scores its text against the ground truth.
//
//   corpus_bench [--tool PATH | --texts DIR] [--fold] [--save DIR] [--compare DIR] CORPUS_DIR
//
// CORPUS_DIR holds manifest.tsv (a header line naming the columns, among
// them id, lang, image and gt; one tab-separated row per page, paths
// relative to the folder). Each page is read as
// `TOOL --marks --lang LANG IMAGE` (TOOL defaults to the vellumo-ocr next to
// this program) and its UTF-8 output compared with the ground-truth text.
// --texts scores texts a reader wrote before instead, DIR/ID.txt a page.
// --save writes each page's text as read (with the marks) to DIR/ID.txt
// (a page that cannot be written makes the exit status 1);
// --compare reads DIR/ID.txt of each page (saved before, say by another
// build) and lists every page whose text is not the same, byte for byte;
// the exit status is then 1.
//
// The reader marks each letter the engine left in doubt with a '^' before
// it. The text is scored plain, the marks dropped (CER, WER), and with the
// marks as they stand (CER marked); the marks column counts the doubted
// letters and how many of them are right (aligned with an equal
// ground-truth character).
//
// Both texts are compared as the corpus scorer does: every line stripped,
// its whitespace runs collapsed to one space, blank lines dropped, lines
// joined by one space. CER = character edit distance / ground-truth
// characters, WER the same over words. --fold maps typographic quotes,
// dashes, the ellipsis, the fi/fl ligatures and narrow or no-break spaces
// to ASCII first. Texts are not Unicode-normalised: the engine writes
// precomposed characters, as the corpus's ground truth has them.
//
// Prints one line per page (edits, rates, seconds, peak memory of the
// reader process), then per language, per variant (when the manifest has
// that column) and over all pages the pooled rates (sum of edits / sum of
// ground-truth units), pages per second and the largest peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---- text -------------------------------------------------------------------------------

std::u32string utf8_decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = 0;
    char32_t cp = 0xFFFD;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c >> 3) == 0x1E) {
      cp = c & 0x07;
      n = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (i + n > s.size()) {
      out.push_back(0xFFFD);
      break;
    }
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    i += ok ? n : 1;
  }
  return out;
}

bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string fold(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s) {
    switch (c) {
      case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0xAB: case 0xBB:
        out.push_back('"');
        break;
      case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2039: case 0x203A:
        out.push_back('\'');
        break;
      case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212:
        out.push_back('-');
        break;
      case 0x2026:
        out += U"...";
        break;
      case 0xFB01:
        out += U"fi";
        break;
      case 0xFB02:
        out += U"fl";
        break;
      case 0xA0: case 0x202F: case 0x2009:
        out.push_back(' ');
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A doubted character carries this bit while the text is normalised.
constexpr char32_t kDoubted = 0x40000000;

bool is_line_break(char32_t c) {
  return c == '\n' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == '\r' || c == 0x0B ||
         c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E;
}

// Lines stripped and collapsed, blank lines dropped, joined by spaces.
// With `doubt_marks`, each '^' is dropped and the character after it
// carries kDoubted.
std::u32string normalise(const std::string& text, bool folding, bool doubt_marks = false) {
  std::u32string s = utf8_decode(text);
  if (folding) s = fold(s);
  if (doubt_marks) {
    std::u32string marked;
    bool doubt = false;
    for (char32_t c : s) {
      if (c == '^') {
        doubt = true;
        continue;
      }
      marked.push_back(doubt && !is_space(c) && !is_line_break(c) ? c | kDoubted : c);
      doubt = false;
    }
    s = marked;
  }
  std::u32string out;
  std::u32string line;
  auto flush = [&] {
    // Collapse the line's whitespace runs; strip its ends.
    std::u32string collapsed;
    bool pending_space = false;
    for (char32_t c : line) {
      if (is_space(c)) {
        pending_space = !collapsed.empty();
        continue;
      }
      if (pending_space) collapsed.push_back(' ');
      pending_space = false;
      collapsed.push_back(c);
    }
    if (!collapsed.empty()) {
      if (!out.empty()) out.push_back(' ');
      out += collapsed;
    }
    line.clear();
  };
  for (char32_t c : s) {
    if (is_line_break(c))
      flush();
    else
      line.push_back(c);
  }
  flush();
  return out;
}

std::vector<std::u32string> words_of(const std::u32string& s) {
  std::vector<std::u32string> out;
  std::u32string w;
  for (char32_t c : s) {
    if (c == ' ') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w.push_back(c);
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

template <class T>
long levenshtein(const std::vector<T>& a, const std::vector<T>& b) {
  const size_t m = b.size();
  std::vector<long> row(m + 1);
  for (size_t j = 0; j <= m; ++j) row[j] = static_cast<long>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    long diagonal = row[0];
    row[0] = static_cast<long>(i);
    for (size_t j = 1; j <= m; ++j) {
      const long up = row[j];
      const long cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = up;
    }
  }
  return row[m];
}

// How many of the doubted characters of `o` (those carrying kDoubted)
// align with an equal character of `g` on a least-edit alignment.
long doubted_right(const std::u32string& g, const std::u32string& o) {
  const size_t n = g.size(), m = o.size();
  std::vector<uint32_t> d((n + 1) * (m + 1));
  auto at = [&](size_t i, size_t j) -> uint32_t& { return d[i * (m + 1) + j]; };
  for (size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<uint32_t>(i);
  for (size_t j = 0; j <= m; ++j) at(0, j) = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1,
                           at(i - 1, j - 1) + (g[i - 1] == (o[j - 1] & ~kDoubted) ? 0 : 1)});
  long right = 0;
  size_t i = n, j = m;
  while (i > 0 && j > 0) {
    const bool same = g[i - 1] == (o[j - 1] & ~kDoubted);
    if (at(i, j) == at(i - 1, j - 1) + (same ? 0 : 1)) {
      right += same && (o[j - 1] & kDoubted);
      --i;
      --j;
    } else if (at(i, j) == at(i, j - 1) + 1) {
      --j;
    } else {
      --i;
    }
  }
  return right;
}

struct Score {
  long gt_chars = 0;
  long char_edits = 0;
  long gt_words = 0;
  long word_edits = 0;
  long marked_edits = 0;  // character edits of the text with its marks
  long doubted = 0;
  long doubted_right = 0;
};

Score score(const std::string& gt, const std::string& ocr, bool folding) {
  const std::u32string g = normalise(gt, folding);
  std::u32string o = normalise(ocr, folding, true);
  Score s;
  const std::u32string with_marks = normalise(ocr, folding);
  s.marked_edits = levenshtein(std::vector<char32_t>(g.begin(), g.end()),
                               std::vector<char32_t>(with_marks.begin(), with_marks.end()));
  for (char32_t c : o) s.doubted += (c & kDoubted) != 0;
  if (s.doubted) s.doubted_right = doubted_right(g, o);
  for (char32_t& c : o) c &= ~kDoubted;
  s.gt_chars = static_cast<long>(g.size());
  s.char_edits = levenshtein(std::vector<char32_t>(g.begin(), g.end()),
                             std::vector<char32_t>(o.begin(), o.end()));
  // Words as numbers: equal words get equal numbers.
  std::unordered_map<std::u32string, int> ids;
  auto numbered = [&](const std::u32string& text) {
    std::vector<int> out;
    for (const std::u32string& w : words_of(text)) {
      auto it = ids.emplace(w, static_cast<int>(ids.size())).first;
      out.push_back(it->second);
    }
    return out;
  };
  const std::vector<int> gw = numbered(g);
  const std::vector<int> ow = numbered(o);
  s.gt_words = static_cast<long>(gw.size());
  s.word_edits = levenshtein(gw, ow);
  return s;
}

double rate(long edits, long total) { return total > 0 ? 100.0 * edits / total : 0.0; }

// ---- running the reader -------------------------------------------------------------

struct Run {
  std::string out;
  int status = -1;
  double seconds = 0;
  long peak_kb = 0;
};

Run run_reader(const std::string& tool, const std::string& lang, const std::string& image) {
  Run r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    execl(tool.c_str(), tool.c_str(), "--marks", "--lang", lang.c_str(), image.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    r.out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) == pid) {
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_kb = usage.ru_maxrss;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  for (char c : line) {
    if (c == '\t') {
      out.push_back(field);
      field.clear();
    } else if (c != '\r') {
      field.push_back(c);
    }
  }
  out.push_back(field);
  return out;
}

std::string default_tool(const char* argv0) {
  std::string self = argv0;
  char resolved[4096];
  const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n > 0) self.assign(resolved, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/vellumo-ocr";
}

struct Pool {
  Score score;
  int pages = 0;
  double seconds = 0;
  long peak_kb = 0;
  int failures = 0;
};

void print_pool(const char* name, const Pool& p) {
  std::printf("%-8s pages %2d  CER %6.2f%%  WER %6.2f%%  CER marked %6.2f%%  marks %5ld (%5.1f%% "
              "right)  %.2f pages/s  peak %.1f MB%s\n",
              name, p.pages, rate(p.score.char_edits, p.score.gt_chars),
              rate(p.score.word_edits, p.score.gt_words),
              rate(p.score.marked_edits, p.score.gt_chars), p.score.doubted,
              rate(p.score.doubted_right, p.score.doubted),
              p.seconds > 0 ? p.pages / p.seconds : 0.0, p.peak_kb / 1024.0,
              p.failures ? "  (reader failed on some pages)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool, texts, save, compare;
  std::string dir;
  bool folding = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tool" && i + 1 < argc) {
      tool = argv[++i];
    } else if (a == "--texts" && i + 1 < argc) {
      texts = argv[++i];
    } else if (a == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else if (a == "--compare" && i + 1 < argc) {
      compare = argv[++i];
    } else if (a == "--fold") {
      folding = true;
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      dir = a;
    } else {
      std::fprintf(stderr, "usage: %s [--tool PATH | --texts DIR] [--fold] [--save DIR] [--compare DIR] CORPUS_DIR\n",
                   argv[0]);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: %s [--tool PATH | --texts DIR] [--fold] [--save DIR] [--compare DIR] CORPUS_DIR\n",
                 argv[0]);
    return 2;
  }
  if (tool.empty()) tool = default_tool(argv[0]);
  // A saved set that silently misses pages would make a later --compare
  // report differences that are not there.
  if (!save.empty() && access(save.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "%s: not a folder that can be written\n", save.c_str());
    return 2;
  }
  std::string manifest;
  if (!read_file(dir + "/manifest.tsv", &manifest)) {
    std::fprintf(stderr, "%s/manifest.tsv: cannot be read\n", dir.c_str());
    return 2;
  }
  std::istringstream lines(manifest);
  std::string line;
  if (!std::getline(lines, line)) {
    std::fprintf(stderr, "%s/manifest.tsv: empty\n", dir.c_str());
    return 2;
  }
  const std::vector<std::string> header = split_tabs(line);
  auto column = [&](const char* name) {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int c_id = column("id"), c_lang = column("lang"), c_image = column("image"),
            c_gt = column("gt");
  if (c_id < 0 || c_lang < 0 || c_image < 0 || c_gt < 0) {
    std::fprintf(stderr, "%s/manifest.tsv: needs the columns id, lang, image and gt\n",
                 dir.c_str());
    return 2;
  }
  const int c_variant = column("variant");
  const int needed = std::max({c_id, c_lang, c_image, c_gt});

  std::printf("%-24s %-4s %7s %6s %7s %6s %6s %7s %7s %13s %7s %8s\n", "page", "lang", "chars",
              "edits", "CER%", "words", "edits", "WER%", "marked%", "marks (right)", "seconds",
              "peak MB");
  std::map<std::string, Pool> by_lang, by_variant;
  Pool all;
  std::vector<std::string> differing;  // pages whose text differs from --compare's
  bool save_failed = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split_tabs(line);
    if (static_cast<int>(f.size()) <= needed) continue;
    const std::string& id = f[static_cast<size_t>(c_id)];
    const std::string& lang = f[static_cast<size_t>(c_lang)];
    std::string gt;
    if (!read_file(dir + "/" + f[static_cast<size_t>(c_gt)], &gt)) {
      std::fprintf(stderr, "%s: ground truth cannot be read\n", id.c_str());
      continue;
    }
    Run r;
    if (texts.empty()) {
      r = run_reader(tool, lang, dir + "/" + f[static_cast<size_t>(c_image)]);
    } else {
      r.status = read_file(texts + "/" + id + ".txt", &r.out) && !r.out.empty() ? 0 : 1;
    }
    if (!save.empty()) {
      std::ofstream out(save + "/" + id + ".txt", std::ios::binary);
      out << r.out;
      if (!out) {
        std::fprintf(stderr, "%s/%s.txt: cannot be written\n", save.c_str(), id.c_str());
        save_failed = true;
      }
    }
    if (!compare.empty()) {
      std::string before;
      if (!read_file(compare + "/" + id + ".txt", &before) || before != r.out) differing.push_back(id);
    }
    const Score s = score(gt, r.out, folding);
    const std::string marks = std::to_string(s.doubted) + " (" + std::to_string(s.doubted_right) + ")";
    std::printf("%-24s %-4s %7ld %6ld %6.2f%% %6ld %6ld %6.2f%% %6.2f%% %13s %7.3f %8.1f%s\n",
                id.c_str(), lang.c_str(), s.gt_chars, s.char_edits, rate(s.char_edits, s.gt_chars),
                s.gt_words, s.word_edits, rate(s.word_edits, s.gt_words),
                rate(s.marked_edits, s.gt_chars), marks.c_str(), r.seconds, r.peak_kb / 1024.0,
                r.status == 0 ? "" : "  reader failed");
    std::vector<Pool*> pools{&by_lang[lang], &all};
    if (c_variant >= 0 && c_variant < static_cast<int>(f.size()))
      pools.push_back(&by_variant[f[static_cast<size_t>(c_variant)]]);
    for (Pool* p : pools) {
      p->score.gt_chars += s.gt_chars;
      p->score.char_edits += s.char_edits;
      p->score.gt_words += s.gt_words;
      p->score.word_edits += s.word_edits;
      p->score.marked_edits += s.marked_edits;
      p->score.doubted += s.doubted;
      p->score.doubted_right += s.doubted_right;
      ++p->pages;
      p->seconds += r.seconds;
      p->peak_kb = std::max(p->peak_kb, r.peak_kb);
      if (r.status != 0) ++p->failures;
    }
  }
  std::printf("\npooled%s\n", folding ? " (folded)" : "");
  for (const auto& [lang, p] : by_lang) print_pool(lang.c_str(), p);
  if (by_variant.size() > 1)
    for (const auto& [variant, p] : by_variant) print_pool(variant.c_str(), p);
  print_pool("all", all);
  if (!compare.empty()) {
    if (differing.empty()) {
      std::printf("\nevery page's text is the same as in %s\n", compare.c_str());
    } else {
      std::printf("\n%zu pages read otherwise than in %s:", differing.size(), compare.c_str());
      for (const std::string& id : differing) std::printf(" %s", id.c_str());
      std::printf("\n");
      return 1;
    }
  }
  return save_failed ? 1 : 0;
}
