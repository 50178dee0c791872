// How well the built-in template library reads single glyphs of fonts it
// was not trained on: letters, digits and punctuation of Linux Libertine,
// Linux Biolinum, Carlito and Caladea at 9 to 12 pt, 200 dpi (or --dpi N),
// rendered with FreeType, binarised at half grey and cut to their ink. Each
// glyph goes through the class pass (kind 1, n = 2, mode index 2) and entry
// 0 is read.
//
//   glyph_templates [--dpi N] [--all-styles] [--confusions N] [--exhaustive] [--show C]
//                   [--library FILE.bin --classes FILE.txt] [--font FILE]...
//                   [--leave-one-out BUILDER [--jobs N] [--family NAME]...]
//
// --library and --classes read a library the builder wrote instead of the
// built-in one; --font measures these faces instead (the style is taken
// from the file name). Together they measure a library on training faces
// it was built without (the builder's --hold-out).
//
// --leave-one-out first trains, with the library builder BUILDER, one
// library for each training family without that family's faces, and reads
// the family's faces with it (9-12 pt as above; regular faces, or all with
// --all-styles); then it measures the built-in library on the measuring
// faces. --family limits the families left out to those named. A result
// counts as exact (the plain character), as in a set (the
// character or a set that holds it) and as merged (in a set, or its case
// partner: c for C).
//
// --show C prints each misread picture of the character C beside the
// prototype that won it and the nearest prototype that reads it right.
// --exhaustive also compares each answer with the nearest prototype of all
// proposed classes, to show what the pruned search loses.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/resource.h"
#include "2_records/char_tables.h"
#include "5_glyphs/templates.h"
#include "render.h"

namespace {

struct BenchFace {
  const char* path;
  const char* style;
};

const BenchFace kFaces[] = {
    {"/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf", "regular"},
    {"/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf", "regular"},
    {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", "regular"},
    {"/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf", "regular"},
    {"/usr/share/fonts/opentype/linux-libertine/LinLibertine_RB.otf", "bold"},
    {"/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf", "bold"},
    {"/usr/share/fonts/truetype/crosextra/Caladea-Bold.ttf", "bold"},
    {"/usr/share/fonts/opentype/linux-libertine/LinLibertine_RI.otf", "italic"},
    {"/usr/share/fonts/truetype/crosextra/Carlito-Italic.ttf", "italic"},
    {"/usr/share/fonts/truetype/crosextra/Caladea-Italic.ttf", "italic"},
};

const char* family_of(int c) {
  if (c >= 'a' && c <= 'z') return "lower case";
  if (c >= 'A' && c <= 'Z') return "capitals";
  if (c >= '0' && c <= '9') return "digits";
  return "punctuation";
}

// The character a plain result stands for.
int plain_char(int code) { return code == 155 ? 'a' : code == 156 ? 'g' : code; }

// Whether a result code is the character or a set that holds it.
bool reads_as(int code, int c) {
  if (code < 256) return plain_char(code) == c;
  if (code > 311) return false;
  for (uint8_t m : ambiguity_set_strings[static_cast<size_t>(code - 256)]) {
    if (!m) break;
    if (plain_char(m) == c) return true;
  }
  return false;
}

std::string code_text(int code) {
  if (code >= 256 && code <= 311) {
    std::string text(1, '<');
    for (uint8_t m : ambiguity_set_strings[static_cast<size_t>(code - 256)]) {
      if (!m) break;
      if (m < 127) {
        text += static_cast<char>(m);
      } else {
        text += '#';
        text += std::to_string(m);
      }
    }
    text += '>';
    return text;
  }
  if (code == 0) return "(none)";
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  std::string text(1, '#');
  text += std::to_string(code);
  return text;
}

// Whether a result is the character's case partner, or a set holding it.
bool reads_as_case_partner(int code, int c) {
  if (!std::isalpha(c)) return false;
  const int partner = std::islower(c) ? std::toupper(c) : std::tolower(c);
  return reads_as(code, partner);
}

struct Tally {
  long glyphs = 0, exact = 0, in_set = 0, merged = 0;
  void add(bool e, bool s, bool m = false) {
    ++glyphs;
    exact += e;
    in_set += e || s;
    merged += e || s || m;
  }
};

double percent(long part, long whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The style of a face from its file name.
const char* style_of(const std::string& path) {
  const std::string base = path.substr(path.find_last_of('/') + 1);
  const bool bold = base.find("Bold") != std::string::npos || base.find("_RB") != std::string::npos;
  const bool italic = base.find("Italic") != std::string::npos ||
                      base.find("Oblique") != std::string::npos ||
                      base.find("_RI") != std::string::npos;
  return bold && italic ? "bold italic" : bold ? "bold" : italic ? "italic" : "regular";
}

// The class rows the builder's --classes writes.
bool read_classes(const std::string& path, TemplateClassEntry* classes) {
  std::ifstream in(path);
  int code, first, count, nkeys, offset, rows = 0;
  while (in >> code >> first >> count >> nkeys >> offset) {
    if (code < 0 || code > 255) return false;
    classes[code] = {static_cast<int16_t>(first), static_cast<int16_t>(count),
                     static_cast<int16_t>(nkeys), static_cast<int16_t>(offset)};
    ++rows;
  }
  return rows == 256;
}

void print_tally(const char* name, const Tally& t) {
  if (!t.glyphs) return;
  std::printf("  %-22s %6ld glyphs  top-1 %5.1f%%  set holds it %5.1f%%  merged %5.1f%%\n", name,
              t.glyphs, percent(t.exact, t.glyphs), percent(t.in_set, t.glyphs),
              percent(t.merged, t.glyphs));
}

// Prints a misread glyph's template beside the prototype that won it and
// the nearest one that reads it right.
void show_misread(const char* face, int points, int offset, int c, const GlyphImage& glyph,
                  const TemplateCandidate& r) {
  const TemplateSetState& set = template_set_state();
  TemplateRecord picture;
  glyph_to_template16(&glyph, &picture);
  const TemplateClassEntry& e = set.class_table->classes[r.class_code];
  const TemplateRecord& proto = set.prototypes[e.first + r.variant].template_;
  // The nearest prototype that reads the glyph right.
  int right = -1, right_distance = 300;
  for (int i = 0; i < set.template_class_count; ++i) {
    const TemplateClassEntry& ce = set.class_table->classes[set.template_class_list[i].class_code];
    for (int j = 0; j < ce.count; ++j) {
      const PrototypeRecord& p = set.prototypes[ce.first + j];
      const int d = template_distance(picture, p.template_);
      if (reads_as(set.prototype_codes[ce.first + j], c) && d < right_distance) {
        right_distance = d;
        right = ce.first + j;
      }
    }
  }
  const TemplateRecord& near = set.prototypes[right < 0 ? 0 : right].template_;
  std::printf("%s %d pt +%d/64: %d x %d read %s (distance %d, prototype %d); nearest right "
              "prototype %d at %d\n",
              face, points, offset, glyph.header.rows, glyph.header.width,
              code_text(r.result_code).c_str(), r.distance, e.first + r.variant, right,
              right_distance);
  for (int row = 0; row < 16; ++row) {
    std::string line;
    const TemplateRecord* shown[3] = {&picture, &proto, &near};
    for (const TemplateRecord* t : shown) {
      const int v = (t->bytes[row * 2] << 8) | t->bytes[row * 2 + 1];
      for (int col = 0; col < 16; ++col) line += (v & (0x8000 >> col)) ? '#' : '.';
      line += "   ";
    }
    std::printf("  %s\n", line.c_str());
  }
}

// Every benchmark glyph of the faces (regular only unless all_styles), 9-12
// pt at `dpi` at two pen positions, classified; `seen` gets each with its entry 0.
// False when a face cannot be opened.
using GlyphSeen = std::function<void(const BenchFace&, int points, int offset, int c,
                                     const GlyphImage&, const TemplateCandidate&)>;
bool classify_faces(const std::vector<BenchFace>& faces, bool all_styles, int dpi,
                    double* seconds, long* classified, const GlyphSeen& seen) {
  for (const BenchFace& bf : faces) {
    if (!all_styles && std::strcmp(bf.style, "regular") != 0) continue;
    auto face = FontFace::open(bf.path);
    if (!face) {
      std::fprintf(stderr, "missing font %s\n", bf.path);
      return false;
    }
    for (int points = 9; points <= 12; ++points)
      for (int offset : {0, 32})
        for (int c = 33; c < 127; ++c) {
          const GreyImage grey = face->render({static_cast<uint32_t>(c)}, points, dpi, offset);
          GlyphImage glyph;
          if (grey.rows == 0 || !cut_glyph(binarise(grey, 128), &glyph)) continue;
          const auto start = std::chrono::steady_clock::now();
          template_classify(&glyph, 1, 2, 2);
          *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          ++*classified;
          seen(bf, points, offset, c, glyph, template_set_state().template_results[0]);
        }
  }
  return true;
}

// Reads a library the builder wrote in place of the built-in one; an empty
// path goes back to the built-in library.
bool use_library(const std::string& library_path, const std::string& classes_path) {
  static std::vector<uint8_t> library_bytes;
  static TemplateClassEntry library_classes[256];
  static TemplateClassTable library_table;
  release_template_set();
  if (library_path.empty()) {
    template_library_override(nullptr, 0, nullptr);
  } else {
    std::ifstream in(library_path, std::ios::binary);
    library_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (library_bytes.empty() || !read_classes(classes_path, library_classes)) {
      std::fprintf(stderr, "cannot read the library %s with the classes %s\n",
                   library_path.c_str(), classes_path.c_str());
      return false;
    }
    library_table = template_builtin_classes;
    library_table.classes = library_classes;
    template_library_override(library_bytes.data(), static_cast<int32_t>(library_bytes.size()),
                              &library_table);
  }
  const int loaded = run_guarded([] { return load_template_set(kTemplateSetBuiltin); });
  if (loaded != 1) {
    std::fprintf(stderr, "the template library did not load: %d\n", loaded);
    return false;
  }
  return true;
}

struct TrainingFaceEntry {
  std::string family, style, path;
};

// The builder's training faces, from its --list-faces.
std::vector<TrainingFaceEntry> list_training_faces(const std::string& builder) {
  std::vector<TrainingFaceEntry> out;
  FILE* pipe = popen(("'" + builder + "' --list-faces").c_str(), "r");
  if (!pipe) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t a = text.find('\t');
    const size_t b = a == std::string::npos ? a : text.find('\t', a + 1);
    if (b == std::string::npos) continue;
    out.push_back({text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)});
  }
  pclose(pipe);
  return out;
}

// Each training family read by a library trained on the others. Letters
// and digits; returns false when a library could not be made or read.
bool leave_one_out(const std::string& builder, int jobs, bool all_styles, int dpi,
                   const std::vector<std::string>& only) {
  const std::vector<TrainingFaceEntry> entries = list_training_faces(builder);
  if (entries.empty()) {
    std::fprintf(stderr, "%s --list-faces gave no faces\n", builder.c_str());
    return false;
  }
  std::vector<std::string> families;
  for (const TrainingFaceEntry& e : entries)
    if (std::find(families.begin(), families.end(), e.family) == families.end() &&
        (only.empty() || std::find(only.begin(), only.end(), e.family) != only.end()))
      families.push_back(e.family);
  if (families.empty()) {
    std::fprintf(stderr, "no training family of that name\n");
    return false;
  }
  char pattern[] = "/tmp/glyph-templates-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::string dir = pattern;
  const std::string library = dir + "/library.bin", classes = dir + "/classes.txt";
  std::printf("Each training family read by a library trained without it (letters and digits, "
              "%s, 9-12 pt at %d dpi)\n",
              all_styles ? "all styles" : "regular", dpi);
  std::printf("  %-18s %6s %7s %7s %7s %8s\n", "family", "glyphs", "top-1", "in set", "merged",
              "train s");
  Tally pooled;
  bool ok = true;
  for (const std::string& family : families) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "'" + builder + "' --hold-out '" + family + "' --library '" +
                                library + "' --classes '" + classes + "' --jobs " +
                                std::to_string(jobs) + " > /dev/null";
    const int status = std::system(command.c_str());
    const double train_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || !use_library(library, classes)) {
      std::fprintf(stderr, "no library without %s\n", family.c_str());
      ok = false;
      break;
    }
    std::vector<BenchFace> faces;
    for (const TrainingFaceEntry& e : entries)
      if (e.family == family) faces.push_back({e.path.c_str(), e.style.c_str()});
    Tally t;
    double seconds = 0;
    long classified = 0;
    ok = classify_faces(faces, all_styles, dpi, &seconds, &classified,
                        [&](const BenchFace&, int, int, int c, const GlyphImage&,
                            const TemplateCandidate& r) {
                          if (!std::isalnum(c)) return;
                          const bool exact = r.result_code < 256 && plain_char(r.result_code) == c;
                          t.add(exact, reads_as(r.result_code, c),
                                reads_as_case_partner(r.result_code, c));
                        });
    if (!ok) break;
    std::printf("  %-18s %6ld %6.1f%% %6.1f%% %6.1f%% %8.1f\n", family.c_str(), t.glyphs,
                percent(t.exact, t.glyphs), percent(t.in_set, t.glyphs), percent(t.merged, t.glyphs),
                train_seconds);
    std::fflush(stdout);
    pooled.glyphs += t.glyphs;
    pooled.exact += t.exact;
    pooled.in_set += t.in_set;
    pooled.merged += t.merged;
  }
  if (ok)
    std::printf("  %-18s %6ld %6.1f%% %6.1f%% %6.1f%%\n\n", "all families", pooled.glyphs,
                percent(pooled.exact, pooled.glyphs), percent(pooled.in_set, pooled.glyphs),
                percent(pooled.merged, pooled.glyphs));
  std::remove(library.c_str());
  std::remove(classes.c_str());
  rmdir(dir.c_str());
  return ok && use_library("", "");
}

}  // namespace

int main(int argc, char** argv) {
  bool all_styles = false;
  bool exhaustive = false;
  long exhaustive_total = 0, exhaustive_nearer = 0, exhaustive_right[2] = {}, exhaustive_count[2] = {};
  int confusions_shown = 12;
  int show_char = 0;
  int jobs = 4;
  int dpi = 200;
  std::string library_path, classes_path, builder;
  std::vector<std::string> font_paths, families;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--all-styles")) {
      all_styles = true;
    } else if (!std::strcmp(argv[i], "--exhaustive")) {
      exhaustive = true;
    } else if (!std::strcmp(argv[i], "--show") && i + 1 < argc) {
      show_char = static_cast<unsigned char>(argv[++i][0]);
    } else if (!std::strcmp(argv[i], "--confusions") && i + 1 < argc) {
      confusions_shown = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--library") && i + 1 < argc) {
      library_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--classes") && i + 1 < argc) {
      classes_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--font") && i + 1 < argc) {
      font_paths.push_back(argv[++i]);
    } else if (!std::strcmp(argv[i], "--leave-one-out") && i + 1 < argc) {
      builder = argv[++i];
    } else if (!std::strcmp(argv[i], "--family") && i + 1 < argc) {
      families.push_back(argv[++i]);
    } else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--dpi") && i + 1 < argc) {
      dpi = std::atoi(argv[++i]);
      if (dpi < 50 || dpi > 1200) {
        std::fprintf(stderr, "--dpi takes 50 to 1200\n");
        return 1;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--dpi N] [--all-styles] [--confusions N] [--exhaustive] [--show C] "
                   "[--library FILE.bin --classes FILE.txt] [--font FILE]... "
                   "[--leave-one-out BUILDER [--jobs N] [--family NAME]...]\n",
                   argv[0]);
      return 1;
    }
  }
  std::vector<BenchFace> faces(std::begin(kFaces), std::end(kFaces));
  if (!font_paths.empty()) {
    faces.clear();
    for (const std::string& path : font_paths) faces.push_back({path.c_str(), style_of(path)});
  }
  resources_open();
  engine_state().language_bits = 1;
  if (!builder.empty() && !leave_one_out(builder, jobs, all_styles, dpi, families)) return 1;
  if (!use_library(library_path, classes_path)) return 1;

  std::map<std::string, std::map<std::string, Tally>> tallies;  // style -> family -> tally
  std::map<std::string, Tally> by_face;
  std::map<std::pair<int, int>, long> confusions;
  long confidence_bins[2][6] = {};
  const int bin_edges[6] = {11, 30, 50, 70, 90, 101};
  double seconds = 0;
  long classified = 0;
  const bool read = classify_faces(
      faces, all_styles, dpi, &seconds, &classified,
      [&](const BenchFace& bf, int points, int offset, int c, const GlyphImage& glyph,
          const TemplateCandidate& r) {
        const char* base = std::strrchr(bf.path, '/') + 1;
        const int code = r.result_code;
        if (exhaustive) {
          // The nearest prototype of all classes the pass may propose.
          const TemplateSetState& set = template_set_state();
          TemplateRecord picture;
          glyph_to_template16(&glyph, &picture);
          int best = 300, best_code = 0;
          for (int i = 0; i < set.template_class_count; ++i) {
            const TemplateClassEntry& e = set.class_table->classes[set.template_class_list[i].class_code];
            const int cls = set.template_class_list[i].class_code;
            if (!(set.class_table->masks[2][(cls - 1) / 16] & (0x8000 >> ((cls - 1) % 16)))) continue;
            for (int j = 0; j < e.count; ++j) {
              const int d = template_distance(picture, set.prototypes[e.first + j].template_);
              if (d < best) {
                best = d;
                best_code = set.prototype_codes[e.first + j];
              }
            }
          }
          ++exhaustive_total;
          if (best < r.distance) ++exhaustive_nearer;
          const bool ex_right = reads_as(best_code, c);
          if (std::isalnum(c)) exhaustive_right[std::strcmp(bf.style, "regular") == 0] += ex_right;
          if (std::isalnum(c)) exhaustive_count[std::strcmp(bf.style, "regular") == 0] += 1;
        }
        const bool exact = code < 256 && plain_char(code) == c;
        const bool in_set = !exact && reads_as(code, c);
        const bool partner = reads_as_case_partner(code, c);
        tallies[bf.style][family_of(c)].add(exact, in_set, partner);
        const bool letter_or_digit = std::isalnum(c);
        if (letter_or_digit) {
          tallies[bf.style]["letters and digits"].add(exact, in_set, partner);
          by_face[base].add(exact, in_set, partner);
        }
        tallies[bf.style]["overall"].add(exact, in_set, partner);
        if (!exact && !in_set) ++confusions[{c, code}];
        if (!exact && !in_set && c == show_char) show_misread(base, points, offset, c, glyph, r);
        int bin = 0;
        while (r.confidence >= bin_edges[bin]) ++bin;
        ++confidence_bins[exact || in_set ? 0 : 1][bin];
      });
  if (!read) return 1;

  std::printf("Template classifier on unseen fonts, 9-12 pt at %d dpi (kind 1, n = 2, mode 2)\n",
              dpi);
  for (const auto& [style, families] : tallies) {
    std::printf("%s:\n", style.c_str());
    for (const char* f : {"lower case", "capitals", "digits", "letters and digits", "punctuation",
                          "overall"}) {
      const auto it = families.find(f);
      if (it != families.end()) print_tally(f, it->second);
    }
  }
  std::printf("letters and digits by face:\n");
  for (const auto& [face, t] : by_face) print_tally(face.c_str(), t);
  std::printf("confidence of entry 0 (right = the character or a set holding it):\n");
  const char* bin_names[6] = {"10", "11-29", "30-49", "50-69", "70-89", "90-100"};
  for (int b = 0; b < 6; ++b)
    std::printf("  %-7s right %6ld  wrong %6ld\n", bin_names[b], confidence_bins[0][b],
                confidence_bins[1][b]);
  std::vector<std::pair<long, std::pair<int, int>>> worst;
  for (const auto& [pair, n] : confusions) worst.push_back({n, pair});
  std::sort(worst.rbegin(), worst.rend());
  std::printf("most frequent confusions (character -> result):\n");
  for (int i = 0; i < confusions_shown && i < static_cast<int>(worst.size()); ++i)
    std::printf("  %s -> %s  %ld\n", code_text(worst[i].second.first).c_str(),
                code_text(worst[i].second.second).c_str(), worst[i].first);
  if (exhaustive && exhaustive_total)
    std::printf("exhaustive search: nearer than the class pass for %.2f%% of glyphs; letters and "
                "digits right %.1f%% (regular), %.1f%% (other styles)\n",
                100.0 * static_cast<double>(exhaustive_nearer) / static_cast<double>(exhaustive_total),
                exhaustive_count[1] ? 100.0 * exhaustive_right[1] / exhaustive_count[1] : 0.0,
                exhaustive_count[0] ? 100.0 * exhaustive_right[0] / exhaustive_count[0] : 0.0);
  std::printf("classification: %ld glyphs, %.1f us per glyph\n", classified,
              classified ? 1e6 * seconds / static_cast<double>(classified) : 0.0);
  release_template_set();
  template_library_override(nullptr, 0, nullptr);
  resources_close();
  return 0;
}
