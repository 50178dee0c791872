// The piece joins of a line that classify two records again as one glyph:
// an apostrophe over the rest of a '2', a stem and a bracket that form the
// bowl letter, a short slash and a stroke that form an arched letter. Each
// line is cut from a letter rendered on a page, so that the joined glyph
// reads as the letter whenever the join is tried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "5_glyphs/templates.h"
#include "6_lines/char_joining.h"
#include "6_lines/char_recheck.h"
#include "6_lines/line_context.h"
#include "core/drawn_page.h"
#include "core/engine_fixture.h"
#include "shapes/font_glyph.h"

namespace {

constexpr uint32_t kSplitPiece = 0x200;
constexpr uint16_t kStart = kLineWordStart;
constexpr uint16_t kEnd = kLineWordEnd;
constexpr uint16_t kLast = kLineWordEnd | kLineEnd;

struct JoinCase {
  const char* what;
  std::vector<LineCharRecord> line;
  int first;  // the pair's first record
  int want;   // the code the pair becomes, 0: left alone
};


class QuoteJoins : public EngineJobTest {
 protected:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 384;

  void SetUp() override {
    EngineJobTest::SetUp();
    open_job(kWidth, kHeight);
    ASSERT_GE(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
    engine_state().template_sets = 1;
  }
  void TearDown() override {
    release_template_set();
    engine_state().template_sets = 0;
    EngineJobTest::TearDown();
  }

  // Renders `letter` on an empty page and hands the page to the store; the
  // letter's box.
  CharRecord draw(uint32_t letter) {
    font_glyph::Font font(font_glyph::kSans, 40);
    EXPECT_TRUE(font.ok());
    GlyphImage g{};
    EXPECT_TRUE(font.render(&g, letter));
    std::vector<uint8_t> page(static_cast<size_t>(kHeight) * kWidth, 0);
    const BitImage& h = g.header;
    for (int r = 0; r < h.rows; ++r)
      for (int c = 0; c < h.width; ++c)
        if ((h.row(r)[c / 8] >> (7 - c % 8)) & 1)
          page[static_cast<size_t>(h.top + r) * kWidth + static_cast<size_t>(h.left + c)] = 1;
    store_drawn_page(kWidth, kHeight,
                     [&page](int y, int x) { return page[static_cast<size_t>(y) * kWidth + x] != 0; });
    CharRecord box{};
    box.top = h.top;
    box.left = h.left;
    box.height = h.rows;
    box.width = h.width;
    return box;
  }

  static LineCharRecord piece(int code, const CharRecord& box, uint16_t line_flags = 0) {
    LineCharRecord r{};
    r.base = box;
    r.base.code = static_cast<int16_t>(code);
    r.base.line_flags = line_flags;
    r.base.confidence = 80;
    r.fit_baseline = font_glyph::kBaselineRow;
    return r;
  }
  // The columns [from, to) of a box; the rows [from, to).
  static CharRecord columns(const CharRecord& b, int from, int to) {
    CharRecord r = b;
    r.left = static_cast<int16_t>(b.left + from);
    r.width = static_cast<int16_t>(to - from);
    return r;
  }
  static CharRecord rows(const CharRecord& b, int from, int to) {
    CharRecord r = b;
    r.top = static_cast<int16_t>(b.top + from);
    r.height = static_cast<int16_t>(to - from);
    return r;
  }
  // A record far right of the drawn letter, closing the line.
  static LineCharRecord tail(int code, uint16_t line_flags) {
    CharRecord b{};
    b.top = font_glyph::kBaselineRow - 20;
    b.height = 20;
    b.left = 500;
    b.width = 16;
    return piece(code, b, line_flags);
  }

  int join(std::vector<LineCharRecord>& line, int main_height, int tall_height) {
    metrics_ = LineMetrics{};
    metrics_.fit[0] = static_cast<int16_t>(tall_height);
    metrics_.fit[2] = static_cast<int16_t>(main_height);
    ctx_ = LineContext{};
    ctx_.current = line.data();
    ctx_.line_count = static_cast<int>(line.size());
    ctx_.metrics = &metrics_;
    ctx_.line_index = 0;
    ctx_.tolerance = 3;
    ctx_.dpi = 300;
    return join_quote_pairs(&ctx_);
  }

  // The pair at `first` read as one glyph allowing `chars`, on a copy of
  // the line: what a join would make of it.
  static int classified(std::vector<LineCharRecord> line, int first, const char* chars) {
    LineCharRecord* pair[2] = {&line[static_cast<size_t>(first)], &line[static_cast<size_t>(first) + 1]};
    if (!merge_and_classify(chars, pair, 2, 0)) return 0;
    return line[static_cast<size_t>(first)].base.code;
  }

  // Every case's pair reads as the letter when classified as one glyph, so a
  // case left alone is left alone by the rule, not by the classifier.
  void check_cases(std::vector<JoinCase>& cases, int main_height, int tall_height, const char* chars) {
    for (JoinCase& c : cases) {
      SCOPED_TRACE(c.what);
      const int letter = classified(c.line, c.first, chars);
      ASSERT_NE(letter, 0);
      const std::vector<LineCharRecord> before = c.line;
      const int joins = join(c.line, main_height, tall_height);
      const LineCharRecord& f = c.line[static_cast<size_t>(c.first)];
      if (c.want == 0) {
        EXPECT_EQ(joins, 0);
        EXPECT_EQ(f.base.code, before[static_cast<size_t>(c.first)].base.code);
        EXPECT_EQ(c.line[static_cast<size_t>(c.first) + 1].base.code,
                  before[static_cast<size_t>(c.first) + 1].base.code);
        continue;
      }
      EXPECT_EQ(joins, 1);
      EXPECT_EQ(f.base.code, c.want);
      EXPECT_EQ(letter, c.want);
      // The first record takes both boxes; the second leaves the line.
      const CharRecord& a = before[static_cast<size_t>(c.first)].base;
      const CharRecord& b = before[static_cast<size_t>(c.first) + 1].base;
      EXPECT_EQ(f.base.top, std::min(a.top, b.top));
      EXPECT_EQ(f.base.top + f.base.height, std::max(a.top + a.height, b.top + b.height));
      EXPECT_EQ(f.base.left, a.left);
      EXPECT_EQ(f.base.width, std::max(a.left + a.width, b.left + b.width) - a.left);
      EXPECT_FALSE(f.base.line_flags & kLinePending);
      int visible = 0;
      for (const LineCharRecord& r : c.line) {
        if (r.base.line_flags & kLineDeleted) continue;
        ++visible;
        if (r.base.line_flags & kLineEnd) break;
      }
      EXPECT_EQ(visible, static_cast<int>(before.size()) - 1);
    }
  }

  LineMetrics metrics_{};
  LineContext ctx_{};
};

TEST_F(QuoteJoins, AnApostropheOverTheRestOfATwoJoinsIntoIt) {
  const CharRecord two = draw('2');
  const int h = two.height;
  const CharRecord top = rows(two, 0, h * 2 / 5), bottom = rows(two, h * 2 / 5, h);
  auto apostrophe = [&](uint16_t lf = 0, uint32_t flags = kSplitPiece) {
    LineCharRecord r = piece('\'', top, lf);
    r.base.flags = flags;
    return r;
  };
  auto rest = [&](uint16_t lf = 0, uint32_t flags = kSplitPiece) {
    LineCharRecord r = piece(kCodeReject, bottom, lf);
    r.base.flags = flags;
    return r;
  };
  std::vector<JoinCase> cases = {
      {"apostrophe first", {apostrophe(kStart), rest(kEnd), tail('a', kStart | kLast)}, 0, '2'},
      {"apostrophe second", {rest(kStart), apostrophe(kEnd), tail('a', kStart | kLast)}, 0, '2'},
      {"apostrophe not split off", {apostrophe(kStart, 0), rest(kEnd), tail('a', kStart | kLast)}, 0, 0},
      {"rest not split off", {apostrophe(kStart), rest(kEnd, 0), tail('a', kStart | kLast)}, 0, 0},
      {"apostrophe first, its dot removed",
       {apostrophe(kStart | kLineDotRemoved), rest(kEnd), tail('a', kStart | kLast)}, 0, 0},
      {"apostrophe second, its dot removed",
       {rest(kStart), apostrophe(kEnd | kLineDotRemoved), tail('a', kStart | kLast)}, 0, 0},
  };
  // Side by side, neither left edge within the other's left half.
  const CharRecord left = columns(two, 0, two.width / 2);
  const CharRecord right = columns(two, two.width / 2 + 1, two.width);
  std::vector<LineCharRecord> apart = {piece('\'', left, kStart), piece(kCodeReject, right, kEnd),
                                       tail('a', kStart | kLast)};
  apart[0].base.flags = apart[1].base.flags = kSplitPiece;
  cases.push_back({"side by side", apart, 0, 0});
  check_cases(cases, 20, 30, "2");
}

TEST_F(QuoteJoins, AStemAndABracketAtAWordStartJoinIntoABowlLetter) {
  for (const int letter : {'b', 'p'}) {
    SCOPED_TRACE(static_cast<char>(letter));
    const CharRecord whole = draw(static_cast<uint32_t>(letter));
    const int w = whole.width;
    const CharRecord stem = columns(whole, 0, w / 3), bowl = columns(whole, w / 3, w);
    auto pair = [&](int s, uint16_t s_flags, int b, uint16_t b_flags, int after) {
      const uint16_t starts = (b_flags & kEnd) ? kStart : 0;
      return std::vector<LineCharRecord>{piece(s, stem, s_flags), piece(b, bowl, b_flags),
                                         tail(after, static_cast<uint16_t>(kLast | starts))};
    };
    std::vector<JoinCase> cases = {
        {"l )", pair('l', kStart, ')', 0, 'e'), 0, letter},
        {"I >", pair('I', kStart, '>', 0, 'e'), 0, letter},
        {"l ) then a dot", pair('l', kStart, ')', 0, '.'), 0, 0},
        {"l ) ending the word", pair('l', kStart, ')', kEnd, 'e'), 0, 0},
        {"l ending its word", pair('l', kStart | kEnd, ')', kStart, 'e'), 0, 0},
        {"l its dot removed", pair('l', kStart | kLineDotRemoved, ')', 0, 'e'), 0, 0},
        {"l ]", pair('l', kStart, ']', 0, 'e'), 0, 0},
        {"1 )", pair('1', kStart, ')', 0, 'e'), 0, 0},
    };
    // Inside a word: the stem does not start it.
    std::vector<LineCharRecord> inside = {tail('a', kStart), piece('l', stem), piece(')', bowl),
                                          tail('e', kLast)};
    inside[0].base.left = static_cast<int16_t>(stem.left - 20);
    inside[3].base.left = static_cast<int16_t>(bowl.left + bowl.width + 4);
    cases.push_back({"l ) inside a word", inside, 1, 0});
    check_cases(cases, 22, 30, "bpD");
  }
}

TEST_F(QuoteJoins, AShortSlashAndAStrokeJoinIntoAnArchedLetter) {
  // Pieces of an 'n' (main height its own height, tall height 30) and of
  // an 'm' whose right part reads as 'n'.
  const CharRecord n = draw('n');
  const int main_height = n.height, tall = n.height + 10;
  const CharRecord stem = columns(n, 0, n.width / 3), arch = columns(n, n.width / 3, n.width);
  auto line = [&](uint16_t slash_flags, int second, int before = 0) {
    std::vector<LineCharRecord> l;
    if (before) {
      l.push_back(piece(before, columns(stem, -24, -8), kStart));
      slash_flags = static_cast<uint16_t>(slash_flags & ~kStart);
    }
    l.push_back(piece('/', stem, slash_flags));
    l.push_back(piece(second, arch));
    l.push_back(tail('e', kLast));
    return l;
  };
  std::vector<JoinCase> cases = {
      {"/ l at a word start", line(kStart, 'l'), 0, 'n'},
      {"/ 1", line(kStart, '1'), 0, 'n'},
      {"/ -", line(kStart, '-'), 0, 'n'},
      {"/ reject", line(kStart, kCodeReject), 0, 'n'},
      {"/ o, the o tall", line(kStart, 'o'), 0, 'n'},
      {"/ , the comma tall", line(kStart, ','), 0, 'n'},
      {"/ l after a letter", line(0, 'l', 'a'), 1, 'n'},
      {"/ l after a digit", line(0, 'l', '4'), 1, 0},
      {"/ a", line(kStart, 'a'), 0, 0},
      {"/ ending its word", line(kStart | kEnd, 'l'), 0, 0},
      {"/ its dot removed", line(kStart | kLineDotRemoved, 'l'), 0, 0},
  };
  check_cases(cases, main_height, tall, "mnru");

  // Against a taller main height the arch is short: an 'o' no longer
  // counts as a stroke, an 'l' still does.
  const int high_main = main_height * 3 / 2;
  std::vector<JoinCase> short_arch = {
      {"/ o, the o short", line(kStart, 'o'), 0, 0},
      {"/ l, short", line(kStart, 'l'), 0, 'n'},
  };
  check_cases(short_arch, high_main, high_main + 10, "mnru");
  // Both must be shorter than the middle of the main and tall heights.
  std::vector<JoinCase> tall_pieces = {{"/ l, the line lower", line(kStart, 'l'), 0, 0}};
  check_cases(tall_pieces, main_height - 6, main_height - 2, "mnru");

  const CharRecord m = draw('m');
  const CharRecord m_stem = columns(m, 0, m.width / 4), m_rest = columns(m, m.width / 4, m.width);
  std::vector<JoinCase> arches = {
      {"/ n of an m", {piece('/', m_stem, kStart), piece('n', m_rest), tail('e', kLast)}, 0, 'm'},
  };
  check_cases(arches, m.height, m.height + 10, "mnru");
}

}  // namespace
