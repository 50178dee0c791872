// How well the built-in template library reads single glyphs of fonts it
// was not trained on: letters, digits and punctuation of Linux Libertine,
// Linux Biolinum, Carlito and Caladea at 9 to 12 pt, 200 dpi, rendered with
// FreeType, binarised at half grey and cut to their ink. Each glyph goes
// through the class pass (kind 1, n = 2, mode index 2) and entry 0 is read.
//
//   glyph_templates [--all-styles] [--confusions N] [--exhaustive] [--show C]
//                   [--library FILE.bin --classes FILE.txt] [--font FILE]...
//
// --library and --classes read a library the builder wrote instead of the
// built-in one; --font measures these faces instead (the style is taken
// from the file name). Together they measure a library on training faces
// it was built without (the builder's --hold-out).
//
// --show C prints each misread picture of the character C beside the
// prototype that won it and the nearest prototype that reads it right.
// --exhaustive also compares each answer with the nearest prototype of all
// proposed classes, to show what the pruned search loses.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/resource.h"
#include "data/char_tables.h"
#include "core/engine_state.h"
#include "glyphs/templates.h"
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

struct Tally {
  long glyphs = 0, exact = 0, in_set = 0;
  void add(bool e, bool s) {
    ++glyphs;
    exact += e;
    in_set += e || s;
  }
};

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
  std::printf("  %-22s %6ld glyphs  top-1 %5.1f%%  set holds it %5.1f%%\n", name, t.glyphs,
              100.0 * static_cast<double>(t.exact) / static_cast<double>(t.glyphs),
              100.0 * static_cast<double>(t.in_set) / static_cast<double>(t.glyphs));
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
      if (reads_as(p.code, c) && d < right_distance) {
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

}  // namespace

int main(int argc, char** argv) {
  bool all_styles = false;
  bool exhaustive = false;
  long exhaustive_total = 0, exhaustive_nearer = 0, exhaustive_right[2] = {}, exhaustive_count[2] = {};
  int confusions_shown = 12;
  int show_char = 0;
  std::string library_path, classes_path;
  std::vector<std::string> font_paths;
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
    } else {
      std::fprintf(stderr,
                   "usage: %s [--all-styles] [--confusions N] [--exhaustive] [--show C] "
                   "[--library FILE.bin --classes FILE.txt] [--font FILE]...\n",
                   argv[0]);
      return 1;
    }
  }
  std::vector<uint8_t> library_bytes;
  static TemplateClassEntry library_classes[256];
  TemplateClassTable library_table = template_builtin_classes;
  if (!library_path.empty() || !classes_path.empty()) {
    std::ifstream in(library_path, std::ios::binary);
    library_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (library_bytes.empty() || !read_classes(classes_path, library_classes)) {
      std::fprintf(stderr, "cannot read the library %s with the classes %s\n",
                   library_path.c_str(), classes_path.c_str());
      return 1;
    }
    library_table.classes = library_classes;
    template_library_override(library_bytes.data(), static_cast<int32_t>(library_bytes.size()),
                              &library_table);
  }
  std::vector<BenchFace> faces(std::begin(kFaces), std::end(kFaces));
  if (!font_paths.empty()) {
    faces.clear();
    for (const std::string& path : font_paths) faces.push_back({path.c_str(), style_of(path)});
  }
  resources_open();
  engine_state().language_bits = 1;
  const int loaded = run_guarded([] { return load_template_set(kTemplateSetBuiltin); });
  if (loaded != 1) {
    std::fprintf(stderr, "the template library did not load: %d\n", loaded);
    return 1;
  }
  std::string chars;
  for (int c = 33; c < 127; ++c) chars += static_cast<char>(c);

  std::map<std::string, std::map<std::string, Tally>> tallies;  // style -> family -> tally
  std::map<std::string, Tally> by_face;
  std::map<std::pair<int, int>, long> confusions;
  long confidence_bins[2][6] = {};
  const int bin_edges[6] = {11, 30, 50, 70, 90, 101};
  double seconds = 0;
  long classified = 0;
  for (const BenchFace& bf : faces) {
    if (!all_styles && std::strcmp(bf.style, "regular") != 0) continue;
    auto face = FontFace::open(bf.path);
    if (!face) {
      std::fprintf(stderr, "missing font %s\n", bf.path);
      return 1;
    }
    const char* base = std::strrchr(bf.path, '/') + 1;
    for (int points = 9; points <= 12; ++points)
      for (int offset : {0, 32})
        for (char ch : chars) {
          const int c = static_cast<unsigned char>(ch);
          const GreyImage grey = face->render({static_cast<uint32_t>(c)}, points, 200, offset);
          GlyphImage glyph;
          if (grey.rows == 0 || !cut_glyph(binarise(grey, 128), &glyph)) continue;
          const auto start = std::chrono::steady_clock::now();
          template_classify(&glyph, 1, 2, 2);
          seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          ++classified;
          const TemplateCandidate& r = template_set_state().template_results[0];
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
                  best_code = set.prototypes[e.first + j].code;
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
          tallies[bf.style][family_of(c)].add(exact, in_set);
          const bool letter_or_digit = std::isalnum(c);
          if (letter_or_digit) {
            tallies[bf.style]["letters and digits"].add(exact, in_set);
            by_face[base].add(exact, in_set);
          }
          tallies[bf.style]["overall"].add(exact, in_set);
          if (!exact && !in_set) ++confusions[{c, code}];
          if (!exact && !in_set && c == show_char) show_misread(base, points, offset, c, glyph, r);
          int bin = 0;
          while (r.confidence >= bin_edges[bin]) ++bin;
          ++confidence_bins[exact || in_set ? 0 : 1][bin];
        }
  }

  std::printf("Template classifier on unseen fonts, 9-12 pt at 200 dpi (kind 1, n = 2, mode 2)\n");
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
