// How the built shape tests read single glyphs of faces they were not
// written on: letters, digits and punctuation of Linux Libertine, Linux
// Biolinum, Carlito and Caladea at 9 to 12 pt, 200 dpi, rendered with
// FreeType, binarised at half grey and cut to their ink, on a line whose
// x-height and tall height come from the same face. Measuring only.
//
// Per test: how often it accepts its own characters (and where it rejects
// them), what it answers for the other characters, and the median time per
// glyph over five runs. The glyphs are the printable ASCII characters and
// the five f-ligatures where the face has them. Then the Libertine d and g,
// which the template library refuses, with what the template pass and the
// d and g tests say, and the Libertine n, which the confusion verifier
// refuses, with what the n test says.
//
//   glyph_shapes [--font FILE]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/line_geometry.h"
#include "1_base/resource.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_reshape.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"
#include "4_shapes/shape_util.h"
#include "5_glyphs/confusion.h"
#include "5_glyphs/templates.h"
#include "render.h"
#include "shape_harness.h"

namespace {

const char* const kFaces[] = {
    "/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf",
    "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf",
    "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
    "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
};

// The f-ligatures as the glyphs carry them (Unicode) and as the tests
// answer them (engine codes).
constexpr int kLigFf = 0xFB00, kLigFi = 0xFB01, kLigFl = 0xFB02, kLigFfi = 0xFB03, kLigFfl = 0xFB04;

struct BenchRule {
  const char* name;
  int (*fn)();
  std::vector<int> own;  // the characters the test is for
};

std::vector<int> chars(const char* s) { return std::vector<int>(s, s + std::strlen(s)); }

// The tests written so far (later shape families add theirs).
const BenchRule kRules[] = {
    {"r", shape_rule_r, chars("r")},
    {"o", shape_rule_o, chars("oO0")},
    {"e", shape_rule_e, chars("e")},
    {"c", shape_rule_c, chars("cC")},
    {"a", shape_rule_a, chars("a")},
    {"a (one storey)", shape_rule_a_alt, chars("a")},
    {"d", shape_rule_d, chars("d")},
    {"b", shape_rule_b, chars("b")},
    {"q", shape_rule_q, chars("q")},
    {"p", shape_rule_p, chars("pP")},
    {"g", shape_rule_g, chars("g")},
    {"g (open)", shape_rule_g_alt, chars("g")},
    {"t", shape_rule_t, chars("t")},
    {"f", shape_rule_f, chars("f")},
    {"i/j", shape_rule_ij, chars("ij")},
    {"n", shape_rule_n, chars("n")},
    {"h", shape_rule_h, chars("h")},
    {"m", shape_rule_m, chars("m")},
    {"u", shape_rule_u, chars("uU")},
    {"fi", shape_rule_lig_fi, {kLigFi}},
    {"ffl/ffi", shape_rule_lig_ffl_ffi, {kLigFfl, kLigFfi}},
    {"ff", shape_rule_lig_ff, {kLigFf}},
    {"fl", shape_rule_lig_fl, {kLigFl}},
    {"s", shape_rule_s, chars("sS")},
    {"z", shape_rule_z, chars("zZ")},
    {"x", shape_rule_x, chars("xX")},
    {"k", shape_rule_k, chars("k")},
    {"y", shape_rule_y, chars("yY")},
    {"w", shape_rule_w, chars("wW")},
    {"v", shape_rule_v, chars("vV")},
    {"2", shape_rule_2, chars("2")},
    {"3", shape_rule_3, chars("3")},
    {"4", shape_rule_4, chars("4")},
    {"5", shape_rule_5, chars("5")},
    {"6", shape_rule_6, chars("6")},
    {"7", shape_rule_7, chars("7")},
    {"8", shape_rule_8, chars("8")},
    {"9", shape_rule_9, chars("9")},
    {"T", shape_rule_cap_t, chars("T")},
    {"A", shape_rule_cap_a, chars("A")},
    {"E", shape_rule_cap_e, chars("E")},
    {"N", shape_rule_cap_n, chars("N")},
    {"R", shape_rule_cap_r, chars("R")},
    {"H", shape_rule_cap_h, chars("H")},
    {"L", shape_rule_cap_l, chars("L")},
    {"D", shape_rule_cap_d, chars("D")},
    {"M", shape_rule_cap_m, chars("M")},
    {"F", shape_rule_cap_f, chars("F")},
    {"B", shape_rule_cap_b, chars("B")},
    {"G", shape_rule_cap_g, chars("G")},
    {"K", shape_rule_cap_k, chars("K")},
    {"Q", shape_rule_cap_q, chars("Q")},
    {"J", shape_rule_cap_j, chars("J")},
    {"!", shape_rule_exclam, chars("!")},
    {"(", shape_rule_paren_open, chars("(")},
    {")", shape_rule_paren_close, chars(")")},
    {":;", shape_rule_colon, chars(":;")},
    {"?", shape_rule_question, chars("?")},
    {"=", shape_rule_equals, chars("=")},
    {"{", shape_rule_brace_open, chars("{")},
    {"}", shape_rule_brace_close, chars("}")},
    {"[", shape_rule_bracket_open, chars("[")},
    {"]", shape_rule_bracket_close, chars("]")},
    {"#", shape_rule_hash, chars("#")},
    {"*", shape_rule_asterisk, chars("*")},
    {"< >", shape_rule_angle, chars("<>")},
    {"@", shape_rule_at, chars("@")},
    {"+", shape_rule_plus, chars("+")},
    {"$", shape_rule_dollar, chars("$")},
    {"%", shape_rule_percent, chars("%")},
    {"&", shape_rule_ampersand, chars("&")},
    {"pound", shape_rule_pound, {0xA3}},
    {"ae", shape_rule_ae, {0xE6}},
    {"AE", shape_rule_cap_ae, {0xC6}},
    {"oe", shape_rule_oe, {0x153}},
    {"cent", shape_rule_cent, {0xA2}},
    {"slashed", shape_rule_zero_slash, {0xF8, 0xD8}},
    {"OE", shape_rule_cap_oe, {0x152}},
    {"sharp s", shape_rule_esszet, {0xDF}},
    {"guillemets", shape_rule_guillemets, {0xAB, 0xBB}},
    {"inverted ?", shape_rule_question_inverted, {0xBF}},
    {"cedilla", shape_rule_cedilla, {0xE7, 0xC7}},
    {"section", shape_rule_section, {0xA7}},
    {"242", shape_rule_smacker, {0xA4}},
    {"yen", shape_rule_yen, {0xA5}},
    {"i body", shape_rule_i_body, {0x131}},
};

// The signs and special letters beyond ASCII that the tests read.
const int kLatinSigns[] = {0xA2, 0xA3, 0xA4, 0xA5, 0xA7, 0xAB, 0xBB, 0xBF, 0xC6, 0xC7, 0xD8,
                           0xDF, 0xE6, 0xE7, 0xF8, 0x131, 0x152, 0x153};

bool is_own(const BenchRule& rule, int c) {
  return std::find(rule.own.begin(), rule.own.end(), c) != rule.own.end();
}

struct BenchGlyph {
  std::string face;
  int points;
  int offset;
  int c;
  LineGeometry line;
  std::unique_ptr<GlyphImage> up = std::make_unique<GlyphImage>();
};

std::string code_text(int code) {
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  static const char* const kLigatureNames[] = {"ff", "fi", "fl", "ffi", "ffl"};
  if (code >= kLigFf && code <= kLigFfl) return kLigatureNames[code - kLigFf];
  if (code >= 0xA0 && code < 0x800) {
    // A character given, as UTF-8.
    std::string out;
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    return out;
  }
  std::string out = "#";
  out += std::to_string(code);
  return out;
}

// An answer: a printable ASCII code as itself, any other engine code or
// set by its display name.
std::string answer_text(int code) {
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  return code_name(code);
}

std::string own_text(const BenchRule& rule) {
  std::string out;
  for (int c : rule.own) {
    if (!out.empty() && c >= 127) out.push_back(' ');
    out.append(code_text(c));
  }
  return out;
}

GlyphImage turned;

void install(GlyphImage* up, const LineGeometry& line) {
  glyph_transpose(&turned, up);
  CurrentGlyphState& g = current_glyph_state();
  g.current_glyph = g.base_glyph = up;
  g.current_glyph_t = g.base_glyph_t = &turned;
  g.current_store_entry = nullptr;
  set_current_glyph();
  current_line() = line;
}

int run(int (*fn)()) {
  shape_side_outputs_reset();
  shape_reject_where() = "";
  return fn();
}

// Rows of a character's ink at a size; 0 when it cannot be cut.
int ink_rows(const FontFace& face, uint32_t c, int points) {
  GlyphImage g;
  const GreyImage grey = face.render({c}, points, 200, 0);
  if (grey.rows == 0 || !cut_glyph(binarise(grey, 128), &g)) return 0;
  return g.header.rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths(std::begin(kFaces), std::end(kFaces));
  bool custom = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--font") && i + 1 < argc) {
      if (!custom) paths.clear();
      custom = true;
      paths.push_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--font FILE]...\n", argv[0]);
      return 1;
    }
  }
  prepare_standalone_shape_tests();

  // The glyphs.
  std::vector<BenchGlyph> glyphs;
  for (const std::string& path : paths) {
    auto face = FontFace::open(path);
    if (!face) {
      std::fprintf(stderr, "missing font %s\n", path.c_str());
      return 1;
    }
    const std::string base = path.substr(path.find_last_of('/') + 1);
    for (int points = 9; points <= 12; ++points) {
      LineGeometry line{};
      line.main_height = ink_rows(*face, 'x', points);
      line.tall_height = ink_rows(*face, 'H', points);
      std::vector<int> codes;
      for (int c = 33; c < 127; ++c) codes.push_back(c);
      for (int c = kLigFf; c <= kLigFfl; ++c) codes.push_back(c);
      for (int c : kLatinSigns) codes.push_back(c);
      for (int offset : {0, 32})
        for (int c : codes) {
          BenchGlyph g;
          const GreyImage grey = face->render({static_cast<uint32_t>(c)}, points, 200, offset);
          if (grey.rows == 0 || !cut_glyph(binarise(grey, 128), g.up.get())) continue;
          g.face = base;
          g.points = points;
          g.offset = offset;
          g.c = c;
          g.line = line;
          glyphs.push_back(std::move(g));
        }
    }
  }
  std::printf("Shape tests on unseen faces, 9-12 pt at 200 dpi, two pen offsets: %zu glyphs\n",
              glyphs.size());

  for (const BenchRule& rule : kRules) {
    long own_total = 0, own_accepted = 0, others = 0, others_accepted = 0;
    std::map<std::string, long> own_rejects;         // step -> count
    std::map<std::pair<int, int>, long> confusions;  // (char, answer) -> count
    std::map<std::string, std::pair<long, long>> by_face;
    std::vector<double> times;
    for (int pass = 0; pass < 5; ++pass) {
      const auto start = std::chrono::steady_clock::now();
      for (BenchGlyph& g : glyphs) {
        install(g.up.get(), g.line);
        const int answer = run(rule.fn);
        if (pass != 0) continue;
        const bool own = is_own(rule, g.c);
        if (own) {
          ++own_total;
          by_face[g.face].first += 1;
          if (answer != 0) {
            ++own_accepted;
            by_face[g.face].second += 1;
          } else {
            ++own_rejects[shape_reject_where()];
          }
        } else {
          ++others;
          if (answer != 0) {
            ++others_accepted;
            ++confusions[{g.c, answer}];
          }
        }
      }
      times.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "\n%s (%s): own %ld/%ld accepted (%.1f%%), others %ld/%ld answered; median %.2f "
        "us per glyph (install included)\n",
        rule.name, own_text(rule).c_str(), own_accepted, own_total,
        own_total ? 100.0 * static_cast<double>(own_accepted) / static_cast<double>(own_total)
                  : 0.0,
        others_accepted, others, 1e6 * times[2] / static_cast<double>(glyphs.size()));
    std::printf("  own by face:");
    for (const auto& [face, t] : by_face)
      std::printf(" %s %ld/%ld", face.c_str(), t.second, t.first);
    std::printf("\n  own rejected at:");
    std::vector<std::pair<long, std::string>> steps;
    for (const auto& [step, n] : own_rejects) steps.push_back({n, step});
    std::sort(steps.rbegin(), steps.rend());
    for (size_t i = 0; i < steps.size() && i < 8; ++i)
      std::printf(" [%s] %ld", steps[i].second.c_str(), steps[i].first);
    std::printf("\n  answers for others:");
    std::vector<std::pair<long, std::pair<int, int>>> worst;
    for (const auto& [pair, n] : confusions) worst.push_back({n, pair});
    std::sort(worst.rbegin(), worst.rend());
    for (size_t i = 0; i < worst.size() && i < 12; ++i)
      std::printf(" %s->%s %ld", code_text(worst[i].second.first).c_str(),
                  answer_text(worst[i].second.second).c_str(), worst[i].first);
    std::printf("\n");
  }

  // The table as the decision classifier runs it: for each glyph the
  // answer of the first test in table order that answers (a rejection and
  // "does not apply" passed over), as (character given, code answered).
  {
    std::map<int, std::map<int, long>> matrix;
    for (BenchGlyph& g : glyphs) {
      install(g.up.get(), g.line);
      int answer = 0;
      for (int e = 0; e < kShapeRuleCount && answer == 0; ++e) {
        const int a = run(shape_rule_table.functions[e]);
        if (a > 0) answer = a;
      }
      ++matrix[g.c][answer];
    }
    std::printf("\nConfusion matrix of the table in order (given: answered count ...; 0 = none answered)\n");
    for (const auto& [c, answers] : matrix) {
      long total = 0;
      for (const auto& [a, n] : answers) total += n;
      std::printf("  %-4s %3ld:", code_text(c).c_str(), total);
      for (const auto& [a, n] : answers) std::printf(" %s %ld", a == 0 ? "0" : answer_text(a).c_str(), n);
      std::printf("\n");
    }
  }

  // The Libertine d and g, which the template library refuses.
  resources_open();
  const int loaded = run_guarded([] { return load_template_set(kTemplateSetBuiltin); });
  std::printf("\nLibertine d and g (template pass kind 1, n = 2, mode 2; then the shape tests)\n");
  for (BenchGlyph& g : glyphs) {
    if (g.face != "LinLibertine_R.otf" || (g.c != 'd' && g.c != 'g')) continue;
    int template_code = -1;
    if (loaded == 1) {
      template_classify(g.up.get(), 1, 2, 2);
      template_code = template_set_state().template_results[0].result_code;
    }
    install(g.up.get(), g.line);
    std::printf("  %c %2d pt +%2d/64 %2dx%-2d template %-6s", g.c, g.points, g.offset,
                g.up->header.rows, g.up->header.width,
                template_code < 0 ? "-" : code_text(template_code).c_str());
    for (const BenchRule& rule : kRules) {
      if (!is_own(rule, g.c)) continue;
      const int answer = run(rule.fn);
      std::printf("  %s: %s%s%s", rule.name, code_text(answer).c_str(), answer ? "" : " at ",
                  answer ? "" : shape_reject_where());
    }
    std::printf("\n");
  }

  // The glyphs the template pass reads as '[' or as the set of p and P:
  // what the E, F, L and R tests answer for them.
  std::printf("\nRead as '[' or <p-P> by the templates: the E, F, L and R tests\n");
  if (loaded == 1) {
    std::map<std::string, long> tally;  // "<glyph> as <reading>: <E> <F> <L> <R>" -> count
    long seen = 0;
    for (BenchGlyph& g : glyphs) {
      if (g.offset != 0) continue;
      template_classify(g.up.get(), 1, 2, 2);
      const int t = template_set_state().template_results[0].result_code;
      if (t != '[' && t != 259) continue;
      install(g.up.get(), g.line);
      std::string key = code_text(g.c) + " as " + (t == '[' ? "[" : "<p-P>") + ":";
      for (int (*fn)() : {shape_rule_cap_e, shape_rule_cap_f, shape_rule_cap_l, shape_rule_cap_r}) {
        const int answer = run(fn);
        key += " ";
        key += answer ? code_text(answer) : std::string("0@") + shape_reject_where();
      }
      ++tally[key];
      ++seen;
    }
    std::printf("  %ld glyphs (first pen offset)\n", seen);
    for (const auto& [key, n] : tally) std::printf("  %-40s %ld\n", key.c_str(), n);
  }

  // The Libertine n, whose serif foot makes the confusion verifier's shape
  // rule refuse it: what the verifier and the n test say.
  std::printf("\nLibertine n (the verifier's shape rule for n; then the n test)\n");
  for (BenchGlyph& g : glyphs) {
    if (g.face != "LinLibertine_R.otf" || g.c != 'n') continue;
    install(g.up.get(), g.line);
    int substitute = 0;
    const int verified = run_guarded([&] { return verify_char_shape('n', 0, &substitute); });
    const int answer = run(shape_rule_n);
    std::printf("  n %2d pt +%2d/64 %2dx%-2d verifier %s  n test: %s%s%s (style %d)\n", g.points,
                g.offset, g.up->header.rows, g.up->header.width,
                verified == 1 ? "accepts" : "refuses", code_text(answer).c_str(),
                answer ? "" : " at ", answer ? "" : shape_reject_where(),
                current_glyph_state().test_style);
  }
  return 0;
}
