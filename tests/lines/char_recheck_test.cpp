// Re-classification of doubtful characters in their line, and the template
// entry points that read several records as one glyph.
#include "6_lines/char_recheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/fault.h"
#include "1_base/heap.h"
#include "1_base/line_geometry.h"
#include "1_base/page_store.h"
#include "2_records/char_buffer.h"
#include "3_geometry/glyph_ops.h"
#include "4_shapes/accents.h"
#include "5_glyphs/templates.h"
#include "6_lines/line_context.h"
#include "core/drawn_page.h"
#include "core/engine_fixture.h"
#include "shapes/font_glyph.h"

namespace {

constexpr uint16_t kRechecked = 0x1000;

class CharRecheck : public EngineJobTest {
 protected:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 384;

  void SetUp() override {
    EngineJobTest::SetUp();
    open_job(kWidth, kHeight);
    page_.assign(static_cast<size_t>(kHeight) * kWidth, 0);
  }
  void TearDown() override {
    release_template_set();
    engine_state().language_bits = 1;
    engine_state().template_sets = 0;
    EngineJobTest::TearDown();
  }

  void load_templates() {
    ASSERT_GE(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
    engine_state().template_sets = 1;
  }

  // Draws a rendered glyph with its left edge moved by dx; its page box.
  CharRecord draw(const GlyphImage& g, int dx) {
    const BitImage& h = g.header;
    for (int r = 0; r < h.rows; ++r)
      for (int c = 0; c < h.width; ++c)
        if ((h.row(r)[c / 8] >> (7 - c % 8)) & 1) ink(h.top + r, h.left + dx + c);
    CharRecord box{};
    box.top = h.top;
    box.left = static_cast<int16_t>(h.left + dx);
    box.height = h.rows;
    box.width = h.width;
    return box;
  }
  void ink(int y, int x) {
    if (y >= 0 && y < kHeight && x >= 0 && x < kWidth) page_[static_cast<size_t>(y) * kWidth + x] = 1;
  }
  void clear(int y, int x) {
    if (y >= 0 && y < kHeight && x >= 0 && x < kWidth) page_[static_cast<size_t>(y) * kWidth + x] = 0;
  }
  // Hands the drawn page to the page store.
  void store_page() {
    store_drawn_page(kWidth, kHeight,
                     [this](int y, int x) { return page_[static_cast<size_t>(y) * kWidth + x] != 0; });
  }

  // The template candidates of one page box.
  std::vector<std::pair<int, int>> candidates_of(CharRecord box) {
    CharRecord* boxes[1] = {&box};
    GlyphImage g{};
    std::vector<std::pair<int, int>> list;
    if (!glyph_from_boxes(&g, boxes, 1)) return list;
    int32_t out[6][4];
    const int n = template_candidates(&g, out, 6);
    for (int i = 0; i < n; ++i) list.emplace_back(out[i][0], out[i][1]);
    return list;
  }

  // A line context over the records: one line, word flags from the text's
  // spaces, the line end on the last character.
  void set_line(std::vector<LineCharRecord>& line, int chars) {
    for (int i = 0; i < chars; ++i) {
      set_refs_from_shape(&line[static_cast<size_t>(i)]);
      line[static_cast<size_t>(i)].fit_baseline = font_glyph::kBaselineRow;
    }
    metrics_.assign(1, LineMetrics{});
    ctx_ = LineContext{};
    ctx_.metrics = metrics_.data();
    ctx_.current = line.data();
    ctx_.line_count = static_cast<int32_t>(line.size());
    ctx_.tolerance = 3;
    ctx_.language = engine_state().language_bits;
    ctx_.template_sets = static_cast<int32_t>(engine_state().template_sets);
  }

  std::vector<uint8_t> page_;
  std::vector<LineMetrics> metrics_;
  LineContext ctx_{};
};

// Records of a text on baseline 300: letters 20 wide with 4 between them,
// x-height 20, capitals, digits and tall letters 30; a space starts a word.
std::vector<LineCharRecord> records_of(const std::string& text) {
  std::vector<LineCharRecord> line;
  int x = 100;
  bool start = true;
  for (char ch : text) {
    if (ch == ' ') {
      if (!line.empty()) line.back().base.line_flags |= kLineWordEnd;
      start = true;
      x += 20;
      continue;
    }
    LineCharRecord rec{};
    CharRecord& r = rec.base;
    r.code = static_cast<int16_t>(static_cast<uint8_t>(ch));
    const bool tall = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == 'l';
    r.height = static_cast<int16_t>(tall ? 30 : 20);
    r.top = static_cast<int16_t>(300 - r.height);
    r.left = static_cast<int16_t>(x);
    r.width = 16;
    r.confidence = 90;
    if (start) r.line_flags |= kLineWordStart;
    start = false;
    x += 20;
    line.push_back(rec);
  }
  line.back().base.line_flags |= kLineWordEnd | kLineEnd;
  return line;
}

TEST_F(CharRecheck, DegradedCapitalOBetweenDigitsBecomesZero) {
  font_glyph::Font font(font_glyph::kSans, 40);
  ASSERT_TRUE(font.ok());
  load_templates();
  GlyphImage one{}, zero{}, two{};
  ASSERT_TRUE(font.render(&one, '1'));
  ASSERT_TRUE(font.render(&zero, '0'));
  ASSERT_TRUE(font.render(&two, '2'));
  CharRecord b1 = draw(one, 0);
  CharRecord b0 = draw(zero, 40);
  CharRecord b2 = draw(two, 80);
  // A worn print: every third row of the middle glyph is broken.
  for (int y = b0.top; y < b0.top + b0.height; y += 3)
    for (int x = b0.left; x < b0.left + b0.width / 2; ++x) clear(y, x);
  store_page();

  // The worn glyph is not sure enough to keep a capital O between digits.
  const auto cands = candidates_of(b0);
  ASSERT_FALSE(cands.empty());
  EXPECT_LT(cands[0].second, 85);
  bool zero_offered = false;
  for (const auto& c : cands) zero_offered |= c.first == '0';
  ASSERT_TRUE(zero_offered);

  std::vector<LineCharRecord> line(3);
  const CharRecord boxes[3] = {b1, b0, b2};
  const int codes[3] = {'1', 'O', '2'};
  for (int i = 0; i < 3; ++i) {
    line[static_cast<size_t>(i)].base = boxes[i];
    line[static_cast<size_t>(i)].base.code = static_cast<int16_t>(codes[i]);
    line[static_cast<size_t>(i)].base.confidence = 60;
  }
  line[0].base.line_flags = kLineWordStart;
  line[2].base.line_flags = kLineWordEnd | kLineEnd;
  set_line(line, 3);
  const PageStats before = ctx_.page_stats;

  EXPECT_EQ(recheck_line_chars(&ctx_), 1);
  EXPECT_EQ(line[1].base.code, '0');
  EXPECT_TRUE(line[1].base.line_flags & kRechecked);
  EXPECT_EQ(line[1].base.flags & 0x88000000u, 0x88000000u);
  EXPECT_EQ(line[1].base.line_flags & (kLineWordStart | kLineWordEnd), 0);
  EXPECT_EQ(ctx_.page_stats.reclass_attempts, before.reclass_attempts + 1);
  EXPECT_EQ(ctx_.page_stats.reclass_unfinished, before.reclass_unfinished);
  // The digits beside it are not doubtful.
  EXPECT_EQ(line[0].base.code, '1');
  EXPECT_EQ(line[2].base.code, '2');
  EXPECT_FALSE(line[0].base.line_flags & kRechecked);

  // A sure O between digits stays: the clean glyph is read as itself.
  GlyphImage cap_o{};
  ASSERT_TRUE(font.render(&cap_o, 'O'));
  std::fill(page_.begin(), page_.end(), 0);
  draw(one, 0);
  CharRecord bo = draw(cap_o, 40);
  draw(two, 80);
  store_page();
  const auto sure = candidates_of(bo);
  ASSERT_FALSE(sure.empty());
  ASSERT_TRUE(sure[0].first == 'O' || sure[0].first == '0' || sure[0].first == 'o');
  ASSERT_GE(sure[0].second, 85);
  line[1].base = bo;
  line[1].base.code = 'O';
  set_line(line, 3);
  EXPECT_EQ(recheck_line_chars(&ctx_), 0);
  EXPECT_EQ(line[1].base.code, 'O');
}

TEST_F(CharRecheck, LineRulesWithoutTheImage) {
  struct Case {
    const char* name;
    int language;
    const char* text;
    int index;           // the record looked at
    uint32_t flags;      // its record flags
    int sign;            // a deleted sign over it behind the line end
    int want_code;
    bool want_rechecked;
    int want_count;
  };
  const Case cases[] = {
      // A 6 inside a Spanish word is an o with an acute accent.
      {"6 inside a word", 32, "a6b", 1, 0, 0, 211, true, 1},
      {"6 beside a digit", 32, "a61", 1, 0, 0, '6', false, 0},
      {"6 at a word start", 32, "6ab", 0, 0, 0, '6', false, 0},
      {"6 where o acute is foreign", 1, "a6b", 1, 0, 0, '6', false, 0},
      // A deleted sign over a flagged c of a Spanish word.
      {"c under a sign", 32, "ac", 1, 0x200, 1, 154, true, 1},
      {"c under a sign, not flagged", 32, "ac", 1, 0, 1, 'c', false, 0},
      {"c without a sign", 32, "ac", 1, 0x20000, 0, 'c', false, 0},
      // French: a vowel under a sign takes its last accented form the pair
      // model prefers; with no model none is preferred, and it stays e,
      // marked as re-checked all the same.
      {"e under a sign", 4, "le", 1, 0x20000, 1, 'e', true, 1},
      {"e under a sign, not French", 8, "le", 1, 0x20000, 1, 'e', false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_state().language_bits = c.language;
    auto line = records_of(c.text);
    const int chars = static_cast<int>(line.size());
    line[static_cast<size_t>(c.index)].base.flags = c.flags;
    if (c.sign) {
      // The sign sits over the record's upper half, inside its columns.
      LineCharRecord sign{};
      const CharRecord& r = line[static_cast<size_t>(c.index)].base;
      sign.base.code = 131;
      sign.base.top = static_cast<int16_t>(r.top - 6);
      sign.base.left = static_cast<int16_t>(r.left + 4);
      sign.base.width = 6;
      sign.base.height = 5;
      sign.base.line_flags = kLineDeleted;
      line.push_back(sign);
    }
    set_line(line, chars);
    EXPECT_EQ(recheck_line_chars(&ctx_), c.want_count);
    const CharRecord& r = line[static_cast<size_t>(c.index)].base;
    EXPECT_EQ(r.code, c.want_code);
    EXPECT_EQ((r.line_flags & kRechecked) != 0, c.want_rechecked);
  }
}

TEST_F(CharRecheck, LinesThatAreLeftAlone) {
  // Rejects only before the line end.
  auto rejects = records_of("abc");
  for (auto& r : rejects) r.base.code = kCodeReject;
  rejects.back().base.code = 'x';
  set_line(rejects, 3);
  const auto before = rejects;
  EXPECT_EQ(recheck_line_chars(&ctx_), 0);
  for (size_t i = 0; i < rejects.size(); ++i)
    EXPECT_EQ(std::memcmp(&rejects[i], &before[i], sizeof(LineCharRecord)), 0) << i;

  // A weak decision of low confidence marks its word for the word check.
  auto weak = records_of("ab");
  weak[0].base.flags = 0x80000000u;
  weak[0].base.confidence = 50;
  weak[1].base.flags = 0x80000000u;
  weak[1].base.confidence = 70;
  set_line(weak, 2);
  EXPECT_EQ(recheck_line_chars(&ctx_), 0);
  EXPECT_EQ(weak[0].base.word_flags & 2, 2);
  EXPECT_EQ(weak[1].base.word_flags & 2, 0);

  // A record far wider than high (a rule) is never doubtful, a reject
  // that cannot be cut from the page stays a reject.
  auto wide = records_of("1O2");
  wide[1].base.width = 200;
  auto blank = records_of("1O2");
  blank[1].base.code = kCodeReject;
  store_page();
  for (auto* line : {&wide, &blank}) {
    set_line(*line, 3);
    const int code = (*line)[1].base.code;
    EXPECT_EQ(recheck_line_chars(&ctx_), 0);
    EXPECT_EQ((*line)[1].base.code, code);
  }
}

// A worn typewritten m read as the ffl ligature: a ligature no taller than
// the line's x-height becomes a reject for the word correction.
TEST_F(CharRecheck, ALigatureNoTallerThanTheXHeightIsAReject) {
  struct Case {
    const char* name;
    int code, height, tall, x;
    int want_code;
    int want_count;
  };
  const Case cases[] = {
      {"ffl at the x-height", 136, 20, 30, 20, kCodeReject, 1},
      {"fi at the x-height", 134, 21, 30, 20, kCodeReject, 1},
      {"ffl nearer the x-height", 136, 24, 30, 20, kCodeReject, 1},
      {"ffl at the ascenders", 136, 30, 30, 20, 136, 0},
      {"ffi nearer the ascenders", 144, 26, 30, 20, 144, 0},
      {"line heights unknown", 136, 20, 0, 0, 136, 0},
      {"an m is left alone", 'm', 20, 30, 20, 'm', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = records_of("sun");
    CharRecord& r = line[1].base;
    r.code = static_cast<int16_t>(c.code);
    r.height = static_cast<int16_t>(c.height);
    r.top = static_cast<int16_t>(300 - c.height);
    r.width = 22;
    set_line(line, 3);
    current_line().tall_height = c.tall;
    current_line().main_height = c.x;
    EXPECT_EQ(recheck_line_chars(&ctx_), c.want_count);
    EXPECT_EQ(r.code, c.want_code);
    EXPECT_EQ((r.line_flags & kRechecked) != 0, c.want_count == 1);
    EXPECT_EQ(line[0].base.code, 's');
    EXPECT_EQ(line[2].base.code, 'n');
  }
  current_line() = LineGeometry{};
}

// Print at 300 dpi and more: a period read as e, a comma stroke as l. A
// letter far below the x-height is the mark its place on the baseline says.
TEST_F(CharRecheck, ALetterFarBelowTheXHeightIsAPeriodOrAComma) {
  struct Case {
    const char* name;
    int code, height, width, below, x;  // below: rows under the baseline
    int want_code;
  };
  const Case cases[] = {
      {"period read as e", 'e', 7, 6, 0, 21, '.'},
      {"period read as o, a row off", 'o', 8, 7, 1, 21, '.'},
      {"comma read as l", 'l', 14, 9, 7, 21, ','},
      {"comma read as 1", '1', 12, 6, 5, 21, ','},
      {"an e of the x-height", 'e', 21, 16, 0, 21, 'e'},
      {"a short l on the baseline", 'l', 14, 6, 0, 21, 'l'},
      {"a descending stroke as tall as the x-height", 'l', 21, 6, 7, 21, 'l'},
      {"a small e above the baseline", 'e', 7, 6, -8, 21, 'e'},
      {"line heights unknown", 'e', 7, 6, 0, 0, 'e'},
      {"a comma stays a comma", ',', 14, 9, 7, 21, ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = records_of("sun");
    CharRecord& r = line[1].base;
    r.code = static_cast<int16_t>(c.code);
    r.height = static_cast<int16_t>(c.height);
    r.width = static_cast<int16_t>(c.width);
    r.top = static_cast<int16_t>(300 + c.below - c.height);
    set_line(line, 3);
    for (auto& rec : line) rec.fit_baseline = 300;
    current_line().tall_height = c.x ? 30 : 0;
    current_line().main_height = c.x;
    const bool changes = c.want_code != c.code;
    EXPECT_EQ(recheck_line_chars(&ctx_), changes ? 1 : 0);
    EXPECT_EQ(r.code, c.want_code);
    EXPECT_EQ((r.line_flags & kRechecked) != 0, changes);
    EXPECT_EQ(line[0].base.code, 's');
  }
  current_line() = LineGeometry{};
}

TEST_F(CharRecheck, MemberMasksAndMatchingCodes) {
  EXPECT_EQ(full_member_mask(267), 0x1F);  // o O 0 and two more
  EXPECT_EQ(full_member_mask(266), 0x07);
  EXPECT_EQ(full_member_mask('o'), 0);
  EXPECT_EQ(full_member_mask(kCodeReject), 0);
  struct Match {
    int code;
    const char* chars;
    int want;
  };
  const Match matches[] = {
      {'2', "2", 1},  {'z', "2", 0},          {287, "2", 1},   {272, "I", 0},
      {273, "I", 1},  {kCodeSecondA, "a", 1}, {255, "\xff", 0}, {'"', "'\"", 1},
  };
  for (const Match& m : matches) EXPECT_EQ(code_matches_chars(m.code, m.chars), m.want) << m.code;
  for (int c : {'"', '(', '[', '{'}) EXPECT_TRUE(is_opening_punct(c)) << c;
  for (int c : {')', '<', 'a', '\''}) EXPECT_FALSE(is_opening_punct(c)) << c;
  for (int c : {'!', '"', '\'', ')', ',', '.', ':', ';', '?', ']', '}'})
    EXPECT_TRUE(is_closing_punct(c)) << c;
  for (int c : {'(', '-', 'a', '>'}) EXPECT_FALSE(is_closing_punct(c)) << c;
}

TEST_F(CharRecheck, PiecesOfOneLetterAreReadAsTheWholeLetter) {
  font_glyph::Font font(font_glyph::kSans, 40);
  ASSERT_TRUE(font.ok());
  load_templates();
  GlyphImage h{};
  ASSERT_TRUE(font.render(&h, 'H'));
  const CharRecord whole = draw(h, 0);
  store_page();
  // The whole letter reads as H; each half alone does not.
  const auto cands = candidates_of(whole);
  ASSERT_FALSE(cands.empty());
  ASSERT_EQ(cands[0].first, 'H');
  ASSERT_GT(cands[0].second, 30);

  // Three pieces side by side: two stems and the bar between them.
  auto pieces = [&whole] {
    std::vector<LineCharRecord> p(3);
    const int w = whole.width;
    const int cuts[4] = {0, w / 3, 2 * w / 3, w};
    for (int i = 0; i < 3; ++i) {
      CharRecord& r = p[static_cast<size_t>(i)].base;
      r = whole;
      r.code = kCodeReject;
      r.left = static_cast<int16_t>(whole.left + cuts[i]);
      r.width = static_cast<int16_t>(cuts[i + 1] - cuts[i]);
      r.top = static_cast<int16_t>(whole.top + i);  // tops differ a little
      r.height = static_cast<int16_t>(whole.height - i);
      r.ink_percent = 30;
      r.glyph_id = 7;
      r.line_flags = kLinePending;
    }
    p[0].base.line_flags |= kLineWordStart;
    p[2].base.line_flags |= kLineWordEnd;
    return p;
  };
  std::vector<LineCharRecord> p = pieces();
  for (const auto& piece : p) {
    const auto alone = candidates_of(piece.base);
    ASSERT_TRUE(alone.empty() || alone[0].first != 'H');
  }

  // classify_joined_records reads the span as one glyph.
  std::vector<CharRecord> span;
  for (const auto& piece : p) span.push_back(piece.base);
  int32_t out[6][4];
  const int n = classify_joined_records(span.data(), span.data() + span.size(), out, 6);
  ASSERT_GE(n, 1);
  EXPECT_EQ(out[0][0], 'H');
  EXPECT_GT(out[0][1], 30);
  // An empty span and a span of only the bar read as no H.
  EXPECT_EQ(classify_joined_records(span.data(), span.data(), out, 6), 0);
  const int bar = classify_joined_records(span.data() + 1, span.data() + 2, out, 6);
  EXPECT_TRUE(bar == 0 || out[0][0] != 'H');

  struct Case {
    const char* chars;
    int speck;
    int want;
    int rest_code;
  };
  const Case cases[] = {{"H", 0, 3, 0}, {"HK", 1, 3, kCodeSpeck}, {"2", 0, 0, kCodeReject}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    p = pieces();
    LineCharRecord* recs[3] = {&p[0], &p[1], &p[2]};
    EXPECT_EQ(merge_and_classify(c.chars, recs, 3, c.speck), c.want);
    EXPECT_EQ(p[1].base.code, c.rest_code);
    EXPECT_EQ(p[2].base.code, c.rest_code);
    if (c.want == 0) {
      EXPECT_EQ(p[0].base.code, kCodeReject);
      EXPECT_EQ(p[0].base.width, whole.width / 3);
      continue;
    }
    const CharRecord& f = p[0].base;
    EXPECT_EQ(f.code, 'H');
    EXPECT_EQ(f.top, whole.top);
    EXPECT_EQ(f.height, whole.height);
    EXPECT_EQ(f.left, whole.left);
    EXPECT_EQ(f.width, whole.width);
    EXPECT_EQ(f.ink_percent, 0);
    EXPECT_EQ(f.glyph_id, 0);
    EXPECT_EQ(f.line_flags, kLineWordStart | kLineWordEnd);
  }
}

TEST_F(CharRecheck, WordLetterScores) {
  int untemplated = 0;  // a sign the library has no templates for
  for (int c = 33; c < 256 && !untemplated; ++c)
    if (builtin_template_classes[c].count == 0 && accent_mark_code(c) == 0) untemplated = c;
  ASSERT_NE(untemplated, 0);
  const uint8_t letters[3] = {179, 'a', static_cast<uint8_t>(untemplated)};  // e acute, a, the sign
  uint8_t out[3];
  GlyphImage word{};
  load_templates();
  // A block with one pixel on its top row, left of the middle: the accent
  // cut finds an accent row at the very top and leaves nothing above it.
  const int top = 200, left = 100, w = 30, h = 24;
  ink(top, left + 13);
  for (int y = top + 1; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) ink(y, x);
  store_page();
  CharRecord box{};
  box.top = top;
  box.left = left;
  box.height = h;
  box.width = w;
  CharRecord* boxes[1] = {&box};
  ASSERT_EQ(glyph_from_boxes(&word, boxes, 1), 1);
  GlyphImage probe = word;
  int row = -1;
  ASSERT_EQ(find_accent_split_row(&probe, &row), 2);
  ASSERT_EQ(row, 0);
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(score_word_letters(&word, letters, out, 3), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], 50) << i;

  // Without accented letters the word is scored as it is: a rendered word
  // scores its own letters above a letter it does not hold.
  font_glyph::Font font(font_glyph::kSans, 40);
  ASSERT_TRUE(font.ok());
  GlyphImage o{};
  ASSERT_TRUE(font.render(&o, 'o'));
  std::fill(page_.begin(), page_.end(), 0);
  CharRecord bo = draw(o, 0);
  store_page();
  CharRecord* ob[1] = {&bo};
  ASSERT_EQ(glyph_from_boxes(&word, ob, 1), 1);
  const uint8_t plain[3] = {'o', 'x', static_cast<uint8_t>(untemplated)};
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(score_word_letters(&word, plain, out, 3), 2);
  EXPECT_GT(out[0], out[1]);
  EXPECT_LE(out[0], 100);
  EXPECT_EQ(out[2], 50);
  EXPECT_EQ(score_word_letters(&word, plain, out, 0), 0);

  // No template set: an error, not a guess.
  engine_state().template_sets = 0;
  EXPECT_EQ(run_guarded([&] { return score_word_letters(&word, letters, out, 3); }), 8301);
}

}  // namespace
