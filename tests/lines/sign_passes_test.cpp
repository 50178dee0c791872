// Sign, stray, stacked-line and digit-gap passes on hand-built lines.
//
// Every line sits on baseline 300 with cap height 30 and x-height 20 (so
// the sign tolerance is 5): capitals and ascenders from row 270, x-height
// letters from row 280.
#include "6_lines/sign_passes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"
#include "job_chars.h"

namespace {

// Baseline row for every hand-built record unless a test passes another. With cap height 30 and
// x-height 20, capitals and ascenders span rows 270 to 300 and short letters span rows 280 to 300.
constexpr int kBase = 300;

// The fixture owns the page records, the current and previous line buffers (a_, b_), the metrics
// and the font classes, and points ctx_ into them. Each test loads lines with
// set_current/set_previous, runs one pass, then reads back a_, b_, page_ or ctx_.
class SignPasses : public JobChars {
 protected:
  // ctx_ keeps raw pointers into the member vectors. The vectors are sized once at construction
  // and never resized, so these pointers stay valid for the whole test.
  void SetUp() override {
    ctx_.metrics = metrics_.data();
    ctx_.char_records = page_.data();
    ctx_.buffer_a = ctx_.current = a_.data();
    ctx_.buffer_b = ctx_.previous = b_.data();
    ctx_.font_table = fonts_.data();
    ctx_.dpi = 200;
    ctx_.tolerance = 3;
    // All four metric slots get the same heights, so a pass that reads the current line's slot or
    // a neighbouring one sees the same geometry.
    for (LineMetrics& m : metrics_) {
      m.cap_height = 30;
      m.x_height = 20;
    }
  }

  // A record with its shape rows, on the line's fitted baseline.
  static LineCharRecord rec(int code, int left, int top, int width, int height,
                            int base = kBase) {
    // Zero-initialised, so flags, glyph_id, accent, font_class and line_flags start at 0. Tests
    // use glyph_id as a tag and keep tag 0 for untagged records.
    LineCharRecord r{};
    r.base.code = static_cast<int16_t>(code);
    r.base.left = static_cast<int16_t>(left);
    r.base.top = static_cast<int16_t>(top);
    r.base.width = static_cast<int16_t>(width);
    r.base.height = static_cast<int16_t>(height);
    // A set code starts with every member live.
    if (code_is_set(code)) r.base.member_mask = set_full_mask(code);
    // The reference rows are taken from the box. fit_baseline is written afterwards, so it always
    // ends up equal to `base`.
    set_refs_from_shape(&r);
    r.fit_baseline = static_cast<int16_t>(base);
    return r;
  }

  // The letters of text from column x, 20 apart (spaces leave a word gap);
  // capitals and "bdfhklt" are 30 high, the rest 20.
  static std::vector<LineCharRecord> letters(const std::string& text, int x = 100,
                                             int base = kBase) {
    // Each character steps x by 20 and gets width 16, which leaves a 4-pixel gap between letters
    // and a 24-pixel gap across a space. Example: letters("ab cd") puts a at 100 (top 280), b at
    // 120 (top 270), c at 160 and d at 180.
    std::vector<LineCharRecord> out;
    bool start = true;
    for (char ch : text) {
      if (ch == ' ') {
        // A space closes the word of the letter before it. A leading space has nothing to close
        // and only moves x.
        if (!out.empty()) out.back().base.line_flags |= kLineWordEnd;
        start = true;
        x += 20;
        continue;
      }
      // Digits count as tall here as well, so "21 34" sits at cap height.
      const bool tall = (ch >= 'A' && ch <= 'Z') || std::string("bdfhklt").find(ch) != std::string::npos ||
                        (ch >= '0' && ch <= '9');
      const int h = tall ? 30 : 20;
      // The top is base minus height, so every letter's bottom lands exactly on the baseline.
      out.push_back(rec(static_cast<uint8_t>(ch), x, base - h, 16, h, base));
      if (start) out.back().base.line_flags |= kLineWordStart;
      start = false;
      x += 20;
    }
    // The last letter closes both its word and the line, so end_index() always finds it.
    out.back().base.line_flags |= kLineWordEnd | kLineEnd;
    return out;
  }

  // Puts records into the current line (page records at `start`).
  void set_current(const std::vector<LineCharRecord>& line, int start = 0) {
    // Each record goes both into the current line buffer at i and into the page records at start +
    // i. Passes that edit the page array can then be checked against page_, and passes that edit
    // the buffer against a_.
    for (size_t i = 0; i < line.size(); ++i) {
      a_[i] = line[i];
      page_[static_cast<size_t>(start) + i] = line[i].base;
    }
    ctx_.line_start = start;
    ctx_.line_count = static_cast<int>(line.size());
  }
  // Same as set_current, for the previous line buffer and ctx_.prev_start/prev_count.
  void set_previous(const std::vector<LineCharRecord>& line, int start = 0) {
    for (size_t i = 0; i < line.size(); ++i) {
      b_[i] = line[i];
      page_[static_cast<size_t>(start) + i] = line[i].base;
    }
    ctx_.prev_start = start;
    ctx_.prev_count = static_cast<int>(line.size());
  }

  // Index of the current line's end record.
  int end_index() const {
    // Returns the first record carrying kLineEnd, or -1 if there is none. Tests check that a
    // deleted record ends up at an index past this one.
    for (int i = 0; i < ctx_.line_count; ++i)
      if (a_[static_cast<size_t>(i)].base.line_flags & kLineEnd) return i;
    return -1;
  }
  // The current record tagged with glyph id `tag`; its index in *at.
  const LineCharRecord* tagged(int tag, int* at = nullptr) const {
    // Looks a record up by glyph_id rather than by position, because the passes reorder records.
    // Returns nullptr if the tag is no longer within the line count.
    for (int i = 0; i < ctx_.line_count; ++i)
      if (a_[static_cast<size_t>(i)].base.glyph_id == tag) {
        if (at) *at = i;
        return &a_[static_cast<size_t>(i)];
      }
    return nullptr;
  }

  // Four metric slots, so tests that set ctx_.line_index to 1 still read real metrics for the line
  // above.
  std::vector<LineMetrics> metrics_ = std::vector<LineMetrics>(4);
  std::vector<CharRecord> page_ = std::vector<CharRecord>(kPageRecordsMax);
  std::vector<LineCharRecord> a_ = std::vector<LineCharRecord>(kLineRecordsMax);
  std::vector<LineCharRecord> b_ = std::vector<LineCharRecord>(kLineRecordsMax);
  std::vector<FontClass> fonts_ = std::vector<FontClass>(kFontClassSlots);
  LineContext ctx_{};
};

// ---- specks and strays --------------------------------------------------------------------

struct StrayCase {
  // Label shown by SCOPED_TRACE when a case fails.
  const char* what;
  LineCharRecord record;  // stands between "ab" and "cd"
  uint16_t want_flags;    // line flags once deleted; 0 = it stays
};

// Each case puts one record at column 142, between "ab" (100 to 136) and "cd" (160 to 196). A
// deleted record must leave 4 live records and be moved past the line end with exactly want_flags.
// A kept record must stay at index 2 with 5 live.
TEST_F(SignPasses, SpecksAndStraysLeaveTheLine) {
  auto speck = rec(kCodeSpeck, 142, 290, 0, 0);
  auto colon = rec(':', 142, 285, 4, 15);
  // With this flag bit set, a colon-sized piece is expected to be deleted outright.
  colon.base.flags = 0x40000;
  const StrayCase cases[] = {
      {"empty speck", speck, kLineDeleted},
      {"acute above the cap band", rec(kCodeAcute, 142, 250, 6, 8), kLineDeleted | 0x10},
      {"circumflex needs twice the tolerance", rec(kCodeCircumflex, 142, 262, 6, 4), 0},
      {"circumflex high above", rec(kCodeCircumflex, 142, 250, 6, 4), kLineDeleted | 0x10},
      {"comma under the band", rec(',', 142, 306, 4, 8), kLineDeleted | 0x20},
      {"comma on the baseline", rec(',', 142, 296, 4, 8), 0},
      {"tiny piece", rec('.', 142, 297, 2, 2), kLineDeleted},
      {"colon piece", colon, kLineDeleted},
      {"underscore", rec('_', 142, 302, 16, 2), kLineDeleted},
      {"vertical rule", rec(kCodeVerticalRule, 142, 230, 2, 100), 0},
      {"rule set at mid height", rec(282, 142, 290, 10, 2), 0},
      {"rule set far below", rec(282, 142, 316, 10, 2), kLineDeleted | 0x20},
      {"rule set above", rec(282, 142, 262, 10, 2), kLineDeleted | 0x10},
  };
  // The line is rebuilt for every case, because the pass rewrites the buffer it is given.
  for (const StrayCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto line = letters("ab");
    // Clears b's word-end and line-end flags, so the line runs on through the tested record into
    // "cd".
    line.back().base.line_flags = 0;
    LineCharRecord r = c.record;
    r.base.glyph_id = 77;
    line.push_back(r);
    auto tail = letters("cd", 160);
    line.insert(line.end(), tail.begin(), tail.end());
    set_current(line);
    const int live = drop_specks_and_strays(&ctx_, ctx_.line_count);
    int at = -1;
    const LineCharRecord* t = tagged(77, &at);
    ASSERT_NE(t, nullptr);
    if (c.want_flags) {
      // One deleted record out of five leaves four live.
      EXPECT_EQ(live, 4);
      EXPECT_GT(at, end_index());
      EXPECT_EQ(t->base.line_flags, c.want_flags);
    } else {
      EXPECT_EQ(live, 5);
      EXPECT_EQ(at, 2);
    }
  }
}

// The inner 'o' covers columns 103 to 113 and rows 284 to 298, wholly inside the 'a' at 100 to 116
// and 280 to 300. It is expected to go.
TEST_F(SignPasses, BoxInsideBoxGoesButNotTheLOfAnF) {
  auto line = letters("ab");
  auto inner = rec('o', 103, 284, 10, 14);  // inside the 'a'
  inner.base.glyph_id = 5;
  line.insert(line.begin() + 1, inner);
  line[0].base.line_flags = kLineWordStart;
  set_current(line);
  EXPECT_EQ(drop_specks_and_strays(&ctx_, ctx_.line_count), 2);
  EXPECT_GT(tagged(5) - a_.data(), end_index());

  // The 'l' pushed to 100 to 110 lies under the 'f' in the same way, yet both letters must stay
  // live.
  auto fl = letters("fl");
  fl[1].base.left = 100;  // the 'l' under the f's hood
  fl[1].base.width = 10;
  set_current(fl);
  EXPECT_EQ(drop_specks_and_strays(&ctx_, ctx_.line_count), 2);
}

// Both pieces carry flag 0x200 and sit over the same place. The 'm' (rows 280 to 300, height 20)
// must keep index 1. The shorter twin (rows 282 to 300, height 18) must be moved past the line
// end, leaving 3 live records.
TEST_F(SignPasses, SplitPiecesOverOnePlaceKeepTheTaller) {
  auto line = letters("amb");
  line[1].base.flags = 0x200;
  line[1].base.glyph_id = 1;
  auto twin = rec('n', 121, 282, 16, 18);
  twin.base.flags = 0x200;
  twin.base.glyph_id = 2;
  line.insert(line.begin() + 2, twin);
  set_current(line);
  EXPECT_EQ(drop_specks_and_strays(&ctx_, ctx_.line_count), 3);
  int at = -1;
  tagged(1, &at);
  EXPECT_EQ(at, 1);
  tagged(2, &at);
  EXPECT_GT(at, end_index());
}

// drop_space_records is expected to report one drop on the first call and zero on a repeat call,
// once the specks are already handled.
TEST_F(SignPasses, SpeckRecordsLeaveBothLines) {
  // The previous line ends in a speck; the current line is one speck.
  auto prev = letters("ab");
  // The 'b' starts a word. After the speck behind it is dropped, it must take over the word-end
  // and line-end flags.
  prev[1].base.line_flags = kLineWordStart;
  prev.push_back(rec(kCodeSpeck, 150, 296, 3, 3));
  prev.back().base.line_flags = kLineWordEnd | kLineEnd;
  set_previous(prev, 0);
  auto cur = std::vector<LineCharRecord>{rec(kCodeSpeck, 100, 296, 3, 3)};
  cur[0].base.line_flags = kLineWordStart | kLineWordEnd | kLineEnd;
  set_current(cur, 10);
  EXPECT_EQ(drop_space_records(&ctx_), 1);
  // The line end moves onto the last real record of the previous line.
  EXPECT_EQ(b_[1].base.line_flags & (kLineWordEnd | kLineEnd), kLineWordEnd | kLineEnd);
  EXPECT_EQ(b_[2].base.line_flags, kLineDeleted);
  EXPECT_EQ(page_[2].line_flags, kLineDeleted);  // written back
  // A line's only record is turned into a reject instead of being deleted, so the line keeps one
  // record.
  EXPECT_EQ(a_[0].base.code, kCodeReject);        // a line's only record stays
  EXPECT_EQ(drop_space_records(&ctx_), 0);
}

// ---- accents and dots -----------------------------------------------------------------------

struct AccentCase {
  const char* what;
  int language;
  char letter;
  int sign;                 // code of the sign record
  int left, top, w, h;      // the sign's box (the letter is at 120, 20 wide)
  int want_accent;          // accent byte the letter gets
  int want_letter;          // the letter's code afterwards
  bool sign_stays;          // the sign is still a live record
};

// Each case builds "x", the letter, "z" with the letter at 120 to 136 (rows 280 to 300) and the
// sign placed right after it. The pass returns the live count and reports a tolerance of 5 for
// these metrics.
TEST_F(SignPasses, AccentsJoinTheirLetters) {
  const AccentCase cases[] = {
      {"acute over e", kLanguageFrench, 'e', kCodeAcute, 123, 270, 8, 7, kCodeAcute, 'e', false},
      {"acute over a short l", kLanguageSpanish, 'l', kCodeAcute, 121, 272, 8, 6, kCodeAcute,
       kCodeDotlessI, false},
      {"tilde over n", kLanguageSpanish, 'n', kCodeTilde, 121, 273, 14, 4, kCodeTilde, 'n', false},
      {"tilde too narrow", kLanguageSpanish, 'n', kCodeTilde, 126, 273, 5, 4, 0, 'n', true},
      {"ring over a", kLanguageSwedish, 'a', kCodeRing, 123, 272, 8, 7, kCodeRing, 'a', false},
      {"grave not in German", kLanguageGerman, 'e', kCodeGrave, 123, 270, 8, 7, 0, 'e', false},
      {"circumflex over k stays", kLanguageFrench, 'k', kCodeCircumflex, 122, 262, 8, 5, 0, 'k', true},
      {"grave below the letter's middle", kLanguageFrench, 'e', kCodeGrave, 123, 283, 8, 7, 0, 'e',
       false},
  };
  for (const AccentCase& c : cases) {
    SCOPED_TRACE(c.what);
    job_language(c.language);
    auto line = letters(std::string("x") + c.letter + "z");
    // Shortening the 'l' to rows 282 to 300 makes it an i-sized stroke. An acute over it is
    // expected to turn it into kCodeDotlessI.
    if (c.letter == 'l') {  // an i-sized stroke read as l
      line[1].base.top = 282;
      line[1].base.height = 18;
    }
    auto sign = rec(c.sign, c.left, c.top, c.w, c.h);
    sign.base.glyph_id = 9;
    line[1].base.glyph_id = 8;
    line.insert(line.begin() + 2, sign);
    set_current(line);
    int32_t tol = 0;
    const int live = attach_accent_marks(a_.data(), ctx_.line_count, metrics_.data(), 0, &tol);
    EXPECT_EQ(tol, 5);
    const LineCharRecord* L = tagged(8);
    EXPECT_EQ(L->base.accent, c.want_accent);
    EXPECT_EQ(L->base.code, c.want_letter);
    int at = -1;
    tagged(9, &at);
    // A sign the pass leaves live stays at or before the line end. A consumed or dropped sign is
    // moved past it, and the live count falls from 4 to 3.
    EXPECT_EQ(at <= end_index(), c.sign_stays);
    EXPECT_EQ(live, c.sign_stays ? 4 : 3);
  }
}

// Both dots must always leave the line, giving 3 live records. Where the language has the
// diaeresis letter, the vowel takes kCodeDiaeresis. Otherwise it keeps its code and carries
// kLineDotRemoved instead.
TEST_F(SignPasses, TwoDotsOverAVowel) {
  struct Case {
    int language;
    char vowel;
    bool composes;
  };
  const Case cases[] = {
      {kLanguageGerman, 'a', true},  {kLanguageGerman, 'o', true},  {kLanguageGerman, 'u', true},
      {kLanguageSwedish, 'a', true}, {kLanguageSwedish, 'o', true}, {kLanguageGerman, 'e', false},
      {kLanguageSwedish, 'i', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.vowel) + " in language " + std::to_string(c.language));
    job_language(c.language);
    // "B" dot vowel dot "r": the dots read as separate records.
    auto line = letters(std::string("B") + c.vowel + "r");
    line[1].base.glyph_id = 8;
    // The dots at 122 to 127 and 130 to 135 sit over the vowel (120 to 136), with their bottom at
    // row 277, above its top at 280.
    auto left_dot = rec('.', 122, 272, 5, 5);
    auto right_dot = rec('.', 130, 272, 5, 5);
    // The right dot is inserted first, so inserting the left dot at index 1 does not shift the
    // right dot's intended slot. The order becomes B, left dot, vowel, right dot, r.
    line.insert(line.begin() + 2, right_dot);
    line.insert(line.begin() + 1, left_dot);
    set_current(line);
    int32_t tol = 0;
    const int live = attach_accent_marks(a_.data(), ctx_.line_count, metrics_.data(), 0, &tol);
    const LineCharRecord* V = tagged(8);
    EXPECT_EQ(live, 3);
    if (c.composes) {
      EXPECT_EQ(V->base.accent, kCodeDiaeresis);
      // The composed code must reduce back to the same vowel and be an allowed code in this
      // language.
      const int composed = accent_compose(V->base.code, V->base.accent);
      EXPECT_EQ(code_base_letter(composed), c.vowel);
      EXPECT_TRUE(code_allowed(composed));
      EXPECT_FALSE(V->base.line_flags & kLineDotRemoved);
    } else {
      // No diaeresis letter: the vowel stays itself, remembering the dots.
      EXPECT_EQ(V->base.accent, 0);
      EXPECT_EQ(V->base.code, c.vowel);
      EXPECT_TRUE(V->base.line_flags & kLineDotRemoved);
    }
  }
}

// Here the right dot is the line's end record. Once it is absorbed, the line end must move to the
// vowel, which is now a_[1] after the left dot's removal.
TEST_F(SignPasses, DiaeresisAsTheLastRecordsOfTheLine) {
  job_language(kLanguageGerman);
  auto line = letters("Ba");
  line[1].base.glyph_id = 8;
  // The 'a' closes its word but not the line, so only the dot carries kLineEnd.
  line[1].base.line_flags = kLineWordEnd;
  auto right_dot = rec('.', 130, 272, 5, 5);
  right_dot.base.line_flags = kLineWordEnd | kLineEnd;
  line.push_back(right_dot);
  line.insert(line.begin() + 1, rec('.', 122, 272, 5, 5));
  set_current(line);
  int32_t tol = 0;
  EXPECT_EQ(attach_accent_marks(a_.data(), ctx_.line_count, metrics_.data(), 0, &tol), 2);
  EXPECT_EQ(tagged(8)->base.accent, kCodeDiaeresis);
  EXPECT_TRUE(a_[1].base.line_flags & kLineEnd);
}

TEST_F(SignPasses, RightDotBesideAnFThatSwallowedTheLeftOne) {
  job_language(kLanguageGerman);
  auto line = letters("fur");
  // With width 24 the 'f' spans 100 to 124 and covers where a left dot would be. The lone right
  // dot at 130 must still give the 'u' its diaeresis, leaving f, u, r live.
  line[0].base.width = 24;  // reaches into the u
  line[1].base.glyph_id = 8;
  line.insert(line.begin() + 2, rec('.', 130, 272, 5, 5));
  set_current(line);
  int32_t tol = 0;
  EXPECT_EQ(attach_accent_marks(a_.data(), ctx_.line_count, metrics_.data(), 0, &tol), 3);
  EXPECT_EQ(tagged(8)->base.accent, kCodeDiaeresis);
}

// A line of one record is returned unchanged by both passes, even when that record is a sign.
TEST_F(SignPasses, OneLineRecordIsLeftAlone) {
  job_language(kLanguageFrench);
  auto line = std::vector<LineCharRecord>{rec(kCodeAcute, 100, 250, 8, 7)};
  line[0].base.line_flags = kLineWordStart | kLineWordEnd | kLineEnd;
  set_current(line);
  int32_t tol = 0;
  EXPECT_EQ(attach_accent_marks(a_.data(), 1, metrics_.data(), 0, &tol), 1);
  EXPECT_EQ(a_[0].base.line_flags, kLineWordStart | kLineWordEnd | kLineEnd);
  EXPECT_EQ(drop_specks_and_strays(&ctx_, 1), 1);
}

// The acute at column 200 lies beyond every letter (k at 100, m at 140 to 156). So it always ends
// deleted past the line end, with line flags that depend only on its top row: 255, 306 or 288.
TEST_F(SignPasses, LoneAcuteIsDeletedByItsPlace) {
  job_language(kLanguageFrench);
  struct Case {
    int top;
    uint16_t flags;
  };
  for (const Case& c : {Case{255, kLineDeleted | 0x10}, Case{306, kLineDeleted | 0x20},
                        Case{288, kLineDeleted}}) {
    auto line = letters("k m");
    auto acute = rec(kCodeAcute, 200, c.top, 6, 7);
    acute.base.glyph_id = 9;
    line.insert(line.begin() + 1, acute);
    set_current(line);
    int32_t tol = 0;
    attach_accent_marks(a_.data(), ctx_.line_count, metrics_.data(), 0, &tol);
    int at = -1;
    EXPECT_EQ(tagged(9, &at)->base.line_flags, c.flags) << c.top;
    EXPECT_GT(at, end_index());
  }
}

// ---- strays between lines -----------------------------------------------------------------------

TEST_F(SignPasses, DotOverAnLMakesAnI) {
  // The dot at 121 to 127 (rows 268 to 274) and the far dot over the 'o' are both already behind
  // the line end, marked as deleted. Only the one over the short l is expected to rejoin it.
  job_language(kLanguageEnglish);
  auto line = letters("al o");
  line[1].base.top = 278;  // an i-sized stroke read as l
  line[1].base.height = 22;
  line[1].base.glyph_id = 8;
  line[1].base.line_flags |= kLineDeleted;  // its word was up for recheck
  line[2].base.glyph_id = 6;
  auto dot = rec('.', 121, 268, 6, 6);
  dot.base.line_flags = kLineDeleted | 0x10;
  dot.base.glyph_id = 9;
  auto far_dot = rec('.', 161, 250, 6, 6);  // over the o, and not an l
  far_dot.base.line_flags = kLineDeleted;
  far_dot.base.glyph_id = 10;
  line.push_back(far_dot);
  line.push_back(dot);
  set_current(line);
  fix_marks_and_underscores(&ctx_);
  // The new 'i' box is the union of the stroke (120 to 136, rows 278 to 300) and the dot (121 to
  // 127, rows 268 to 274): left 120, width 16, top 268, height 268 to 300 = 32.
  const LineCharRecord* i = tagged(8);
  EXPECT_EQ(i->base.code, 'i');
  EXPECT_EQ(i->base.top, 268);
  EXPECT_EQ(i->base.height, 32);
  EXPECT_EQ(i->base.left, 120);
  EXPECT_EQ(i->base.width, 16);
  EXPECT_EQ(i->base.flags & 0x3000000u, 0x3000000u);
  // The stroke's own deletion mark and extra bit are cleared, and the dot is left with plain
  // kLineDeleted.
  EXPECT_EQ(i->base.line_flags & (kLineDeleted | 0x10), 0);
  EXPECT_EQ(tagged(9)->base.line_flags, kLineDeleted);
  EXPECT_EQ(tagged(6)->base.code, 'o');
  EXPECT_EQ(tagged(10)->base.line_flags, kLineDeleted);
}

// The 'e' spans 120 to 136 and rows 280 to 300. An acute fits only when its box lies over the
// letter's columns, ends above row 280, is not too far up, and the letter has no accent yet. A dot
// never fits an 'e'.
TEST_F(SignPasses, SignFitsOnlyAboveItsLetter) {
  job_language(kLanguageFrench);
  const auto e = rec('e', 120, 280, 16, 20);
  EXPECT_TRUE(sign_fits_letter(rec(kCodeAcute, 124, 270, 8, 7), e, &ctx_));
  EXPECT_FALSE(sign_fits_letter(rec(kCodeAcute, 124, 276, 8, 7), e, &ctx_));  // touches it
  EXPECT_FALSE(sign_fits_letter(rec(kCodeAcute, 124, 240, 8, 7), e, &ctx_));  // too far up
  EXPECT_FALSE(sign_fits_letter(rec(kCodeAcute, 140, 270, 8, 7), e, &ctx_));  // beside it
  EXPECT_FALSE(sign_fits_letter(rec('.', 124, 272, 6, 6), e, &ctx_));         // a dot, no l
  auto taken = e;
  taken.base.accent = kCodeGrave;
  EXPECT_FALSE(sign_fits_letter(rec(kCodeAcute, 124, 270, 8, 7), taken, &ctx_));
  // With a well-sampled font class the sign may not float over the cap line.
  auto classed = e;
  classed.base.font_class = 3;
  fonts_[3].samples = 30;
  fonts_[3].cap_height = 30;
  // The boundary lies between rows 267 and 266, three rows above the cap line at 270.
  EXPECT_TRUE(sign_fits_letter(rec(kCodeAcute, 124, 267, 8, 7), classed, &ctx_));
  EXPECT_FALSE(sign_fits_letter(rec(kCodeAcute, 124, 266, 8, 7), classed, &ctx_));
}

// The hyphen at 140 to 150, row 190, lies between b (120 to 136) and c (160 to 176) of the line
// above on baseline 200. It must be inserted there in both the page records and the previous
// buffer. The newline and the current line then shift one slot right.
TEST_F(SignPasses, StrayGoesToThePreviousLine) {
  // Previous line "ab cd" on baseline 200 (page records 0-3, then its
  // newline); the current line "xy" holds a hyphen that belongs above.
  auto prev = letters("ab cd", 100, 200);
  set_previous(prev, 0);
  // Page slot 4 holds the previous line's newline, so after the move it must appear at slot 5.
  page_[4].code = kCodeLineEnd;
  auto cur = letters("xy");
  auto hyphen = rec('-', 140, 190, 10, 3, kBase);
  hyphen.base.line_flags = kLineDeleted | 0x10;
  cur.push_back(hyphen);
  set_current(cur, 5);
  ctx_.line_index = 1;
  fix_marks_and_underscores(&ctx_);
  // The previous line grows from 4 to 5 records. The current line starts one slot later and drops
  // to its two letters.
  EXPECT_EQ(ctx_.prev_count, 5);
  EXPECT_EQ(ctx_.line_start, 6);
  EXPECT_EQ(ctx_.line_count, 2);
  const char want[] = {'a', 'b', '-', 'c', 'd', kCodeLineEnd, 'x', 'y'};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(page_[static_cast<size_t>(i)].code, want[i]) << i;
  EXPECT_EQ(b_[2].base.code, '-');
  EXPECT_FALSE(b_[2].base.line_flags & kLineDeleted);
  EXPECT_EQ(a_[0].base.code, 'x');
}

// With the hyphen at column 300, no gap in "ab cd" (100 to 196) can take it. The counts stay 4 and
// 3, and page slot 7 (after x at 5 and y at 6) still holds it.
TEST_F(SignPasses, StrayStaysWhenThePreviousLineHasNoPlaceForIt) {
  auto prev = letters("ab cd", 100, 200);
  set_previous(prev, 0);
  page_[4].code = kCodeLineEnd;
  auto cur = letters("xy");
  auto hyphen = rec('-', 300, 190, 10, 3, kBase);  // right of every letter
  hyphen.base.line_flags = kLineDeleted | 0x10;
  cur.push_back(hyphen);
  set_current(cur, 5);
  ctx_.line_index = 1;
  fix_marks_and_underscores(&ctx_);
  EXPECT_EQ(ctx_.prev_count, 4);
  EXPECT_EQ(ctx_.line_count, 3);
  EXPECT_EQ(page_[7].code, '-');
}

// The dot was marked on the previous line (baseline 200), but its box at 125 to 131, rows 268 to
// 274, sits over the short l of the current line. It must turn that l into 'i', and its own
// record, in both b_ and page_, must become plain kLineDeleted.
TEST_F(SignPasses, DotBelowThePreviousLineJoinsThisOne) {
  job_language(kLanguageEnglish);
  auto prev = letters("ab", 100, 200);
  auto dot = rec('.', 125, 268, 6, 6, 200);
  dot.base.line_flags = kLineDeleted | 0x20;
  prev.push_back(dot);
  set_previous(prev, 0);
  auto cur = letters("xl");
  cur[1].base.top = 278;
  cur[1].base.height = 22;
  set_current(cur, 4);
  ctx_.line_index = 1;
  fix_marks_and_underscores(&ctx_);
  EXPECT_EQ(a_[1].base.code, 'i');
  EXPECT_EQ(b_[2].base.line_flags, kLineDeleted);
  EXPECT_EQ(page_[2].line_flags, kLineDeleted);
}

// ---- underlines ------------------------------------------------------------------------------------

TEST_F(SignPasses, UnderscoreUnderlinesTheWordAboveIt) {
  // The underscore spans 158 to 216 at row 303, under "cde" (160 to 216). Records 2 to 4 get
  // kLineUnderlined. kLineUnderlineOn goes only on c and d, not on the word's last letter. The
  // tally records one match of width 58.
  auto line = letters("ab cde fg");
  auto under = rec('_', 158, 303, 58, 2);
  under.base.line_flags = kLineDeleted;
  line.push_back(under);
  set_current(line);
  fix_marks_and_underscores(&ctx_);
  for (int i = 0; i < 7; ++i) {
    const uint16_t lf = a_[static_cast<size_t>(i)].base.line_flags;
    const bool in_word = i >= 2 && i <= 4;
    EXPECT_EQ((lf & kLineUnderlined) != 0, in_word) << i;
    EXPECT_EQ((lf & kLineUnderlineOn) != 0, i == 2 || i == 3) << i;
  }
  EXPECT_EQ(ctx_.underline_now.matched, 1);
  EXPECT_EQ(ctx_.underline_now.matched_width, 58);
  EXPECT_EQ(ctx_.underline_now.unmatched_width, 0);
}

// The underscore at row 263 lies just under the previous line's baseline at 260 and spans 158 to
// 196, covering c and d. Those records are underlined in b_ and in the page records, and
// underline_prev counts the match.
TEST_F(SignPasses, UnderscoreOfTheLineBelowUnderlinesThePreviousLine) {
  auto prev = letters("ab cd", 100, 260);
  set_previous(prev, 0);
  page_[4].code = kCodeLineEnd;
  auto cur = letters("xy", 100, 330);
  auto under = rec('_', 158, 263, 38, 2, 330);  // under "cd" above
  under.base.line_flags = kLineDeleted | 0x10;
  cur.push_back(under);
  set_current(cur, 5);
  metrics_[0].cap_height = 30;
  ctx_.line_index = 1;
  fix_marks_and_underscores(&ctx_);
  EXPECT_EQ(ctx_.underline_prev.matched, 1);
  EXPECT_TRUE(b_[2].base.line_flags & kLineUnderlined);
  EXPECT_TRUE(b_[3].base.line_flags & kLineUnderlined);
  EXPECT_FALSE(b_[1].base.line_flags & kLineUnderlined);
  EXPECT_TRUE(page_[3].line_flags & kLineUnderlined);  // written back
}

// validate_underlines returns 1 when it withdraws the underlining, and then clears both bits on
// all four records. Unmatched width of 24 per 100 is kept and 25 is withdrawn. With nothing
// unmatched, 3 of 4 underlined records pass and 2 do not. Zero matched width is always withdrawn.
TEST_F(SignPasses, DoubtfulUnderliningIsWithdrawn) {
  struct Case {
    int matched_width, unmatched_width;
    int underlined;  // of the 4 records of the word "abcd"
    bool cleared;
  };
  const Case cases[] = {
      {100, 24, 4, false},  // clear quarter
      {100, 25, 4, true},   // a quarter unmatched
      {100, 0, 3, false},   // one of four missing: (4 - 1) / 3 = 1 allowed
      {100, 0, 2, true},
      {0, 0, 0, true},
  };
  for (const Case& c : cases) {
    auto line = letters("abcd");
    for (int i = 0; i < c.underlined; ++i)
      line[static_cast<size_t>(i)].base.line_flags |= kLineUnderlined | kLineUnderlineOn;
    set_current(line);
    // A tally of one match with the given matched and unmatched widths.
    UnderlineTally t{1, static_cast<int16_t>(c.matched_width),
                     static_cast<int16_t>(c.unmatched_width)};
    EXPECT_EQ(validate_underlines(a_.data(), t), c.cleared ? 1 : 0)
        << c.matched_width << "/" << c.unmatched_width << "/" << c.underlined;
    for (int i = 0; c.cleared && i < 4; ++i)
      EXPECT_EQ(a_[static_cast<size_t>(i)].base.line_flags & (kLineUnderlined | kLineUnderlineOn), 0);
  }
}

// ---- stacked lines ------------------------------------------------------------------------------

class StackedLines : public SignPasses, public ::testing::WithParamInterface<int> {};

// The upper letters sit at rows 220 to 250, wholly above the cap line at 270, between the lower
// letters' columns. They are queued behind the line end as deleted records.
TEST_P(StackedLines, TenCharactersAboveTheCapLineSplitTheLine) {
  const int upper = GetParam();
  // The lower line's 12 letters from column 100, 20 apart; the upper
  // line's letters in between, read as strays above the line.
  auto line = letters("abcdefghijkm");
  for (int i = 0; i < upper; ++i) {
    auto r = rec('A' + i, 110 + 20 * i, 220, 8, 30);
    r.base.line_flags = kLineDeleted | 0x10;
    line.push_back(r);
  }
  set_current(line);
  // Below 10 such records the pass returns 0 and leaves the line as it was. From 10 upward it
  // rebuilds the buffer as the upper line, a kCodeLineEnd, then the lower line, all with
  // line_flags 0. It returns 12 + upper + 1 records.
  const int n = reorder_stacked_chars(&ctx_, a_.data());
  if (upper < 10) {
    EXPECT_EQ(n, 0);
    EXPECT_EQ(a_[0].base.code, 'a');
    EXPECT_EQ(a_[12].base.line_flags, kLineDeleted | 0x10);
    return;
  }
  ASSERT_EQ(n, 12 + upper + 1);
  for (int i = 0; i < upper; ++i) EXPECT_EQ(a_[static_cast<size_t>(i)].base.code, 'A' + i);
  EXPECT_EQ(a_[static_cast<size_t>(upper)].base.code, kCodeLineEnd);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(a_[static_cast<size_t>(upper + 1 + i)].base.code, "abcdefghijkm"[i]);
  for (int i = 0; i < n; ++i) EXPECT_EQ(a_[static_cast<size_t>(i)].base.line_flags, 0) << i;
}

// 9, 10 and 14 cover just below, at and above the threshold.
INSTANTIATE_TEST_SUITE_P(Counts, StackedLines, ::testing::Values(9, 10, 14));

// With every fit_baseline zeroed and no fit in the metrics, the pass has no baseline and returns
// 0. Once the metrics carry a fit, the same 10 over 12 split gives 10 + 1 + 12 = 23.
TEST_F(SignPasses, StackedTestUsesTheLineGeometryWithoutAFit) {
  auto line = letters("abcdefghijkm");
  for (int i = 0; i < 10; ++i) {
    auto r = rec('A' + i, 110 + 20 * i, 220, 8, 30);
    r.base.line_flags = kLineDeleted | 0x10;
    line.push_back(r);
  }
  for (LineCharRecord& r : line) r.fit_baseline = 0;
  set_current(line);
  EXPECT_EQ(reorder_stacked_chars(&ctx_, a_.data()), 0);  // no baseline at all
  metrics_[0].fit[2] = 20;   // main height
  metrics_[0].fit[4] = 100;  // base_x
  metrics_[0].fit[5] = kBase;
  // The line is loaded again so the second call starts from the same records as the first.
  set_current(line);
  EXPECT_EQ(reorder_stacked_chars(&ctx_, a_.data()), 23);
}

// ---- pending sets ---------------------------------------------------------------------------------

TEST_F(SignPasses, PendingSetIsPutBackInAChangedWord) {
  // Both l's carry kCharIsSet, a stored member mask and kLinePending. Only the one whose word has
  // a record flagged 0x800000 is turned back into set 273. That one gets member mask 7, its low 16
  // shape-property bits recomputed and kLinePending cleared. The l in "bl" keeps everything.
  const int set = 273;  // l I 1
  auto line = letters("al bl");
  for (size_t i : {size_t{1}, size_t{3}}) {
    line[i].base.flags = kCharIsSet;
    line[i].base.member_mask = static_cast<uint8_t>(255 - set);
    line[i].base.line_flags |= kLinePending;
  }
  line[0].base.flags = 0x800000;  // a later pass changed this word
  set_current(line);
  apply_pending_alternatives(&ctx_);
  EXPECT_EQ(a_[1].base.code, set);
  EXPECT_EQ(a_[1].base.member_mask, 7);
  EXPECT_EQ(a_[1].shape_props, static_cast<int16_t>(shape_props_of(a_[1].base) & 0xFFFF));
  EXPECT_FALSE(a_[1].base.line_flags & kLinePending);
  EXPECT_EQ(a_[3].base.code, 'l');  // its word changed nothing
  EXPECT_TRUE(a_[3].base.line_flags & kLinePending);
}

// When the flag sits on the pending record itself, the set is not restored and the 'l' keeps its
// code.
TEST_F(SignPasses, PendingSetStaysOffTheChangedRecordItself) {
  auto line = letters("al");
  line[1].base.flags = kCharIsSet | 0x1000000;
  line[1].base.member_mask = static_cast<uint8_t>(255 - 273);
  set_current(line);
  apply_pending_alternatives(&ctx_);
  EXPECT_EQ(a_[1].base.code, 'l');
}

// ---- digit one beside a narrow gap -------------------------------------------------------------

TEST_F(SignPasses, DigitOneJoinsItsNeighbourAcrossANarrowGap) {
  // Each case moves the last word so that it starts `gap` pixels after the right edge (left + 16)
  // of the word before it. Example: in "ab cd 21 34" the '1' ends at 256, so a gap of 4 moves '3'
  // from 280 to 260. A join clears the second word's kLineWordStart, writes the letter gap 3 into
  // gaps[split - 1] and lowers word_count by one.
  struct Case {
    const char* what;
    const char* text;
    int gap;           // pixels between the '1' and its neighbour
    int word_gap;      // S
    int font_a, font_b;
    bool joined;
  };
  const Case cases[] = {
      {"narrow gap after", "ab cd 21 34", 4, 10, 1, 1, true},
      {"narrow gap before", "ab cd 34 12", 4, 10, 1, 1, true},
      {"gap not below S", "ab cd 21 34", 10, 10, 1, 1, false},
      {"no threshold", "ab cd 21 34", 4, 0, 1, 1, false},
      {"letters beside", "ab cd 21 xy", 4, 10, 1, 1, false},
      {"fonts differ", "ab cd 21 34", 4, 10, 1, 2, true},
      {"no font class", "ab cd 21 34", 4, 10, 0, 0, false},
      {"too few words", "cd 21 34", 4, 10, 1, 1, false},
  };
  // Font class 1 gets pitch_alt 1 for every case in this table.
  fonts_[1].pitch_alt = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto line = letters(c.text);
    const int n = static_cast<int>(line.size());
    // The last two words: move the last one to `gap` pixels after the other.
    int split = n - 1;
    while (!(line[static_cast<size_t>(split)].base.line_flags & kLineWordStart)) --split;
    const int shift = line[static_cast<size_t>(split - 1)].base.left + 16 + c.gap -
                      line[static_cast<size_t>(split)].base.left;
    for (int i = split; i < n; ++i) line[static_cast<size_t>(i)].base.left += shift;
    for (int i = 0; i < n; ++i)
      line[static_cast<size_t>(i)].base.font_class = static_cast<int16_t>(i < split ? c.font_a : c.font_b);
    set_current(line);
    int words = 0;
    for (const auto& r : line) words += (r.base.line_flags & kLineWordStart) ? 1 : 0;
    // A gap counts as narrow only when it is below word_gap. A word_gap of 0 turns the join off
    // altogether.
    metrics_[0].word_gap = static_cast<int8_t>(c.word_gap);
    metrics_[0].letter_gap = 3;
    metrics_[0].word_count = static_cast<int16_t>(words);
    int8_t gaps[kLineRecordsMax] = {};
    EXPECT_EQ(join_digit_one_gaps(&ctx_, gaps), c.joined);
    EXPECT_EQ((a_[static_cast<size_t>(split)].base.line_flags & kLineWordStart) == 0, c.joined);
    EXPECT_EQ(gaps[split - 1], c.joined ? 3 : 0);
    EXPECT_EQ(metrics_[0].word_count, words - (c.joined ? 1 : 0));
  }
}

// Record 5 is the '1' turned into set 281. Shifting the last word left by 16 leaves an 8-pixel
// gap, below word_gap 10. The join happens only when the set's other neighbour is the digit '2',
// not the letter 'a'; text[6] tells the two strings apart.
TEST_F(SignPasses, SetHoldingADigitOneJoinsOnlyAmongDigits) {
  fonts_[1].pitch_alt = 0;
  for (const char* text : {"ab cd 21 34", "ab cd a1 34"}) {
    auto line = letters(text);
    for (auto& r : line) r.base.font_class = 1;
    line[5].base.code = 281;  // '1' or '7'
    line[5].base.member_mask = set_full_mask(281);
    for (size_t i = 6; i < 8; ++i) line[i].base.left = static_cast<int16_t>(line[i].base.left - 16);
    set_current(line);
    metrics_[0].word_gap = 10;
    metrics_[0].word_count = 4;
    int8_t gaps[kLineRecordsMax] = {};
    EXPECT_EQ(join_digit_one_gaps(&ctx_, gaps), text[6] == '2') << text;
  }
}

// The last word moves left by 16 to a gap of 8 and carries kLineDeleted. After the join, the first
// half's records 4 and 5 must carry it too.
TEST_F(SignPasses, JoinedWordIsRecheckedWhenItsSecondHalfWas) {
  fonts_[1].pitch_alt = 0;
  auto line = letters("ab cd 21 34");
  for (auto& r : line) r.base.font_class = 1;
  for (size_t i = 6; i < 8; ++i) {
    line[i].base.left = static_cast<int16_t>(line[i].base.left - 20 + 4);
    line[i].base.line_flags |= kLineDeleted;
  }
  set_current(line);
  metrics_[0].word_gap = 10;
  metrics_[0].word_count = 4;
  int8_t gaps[kLineRecordsMax] = {};
  ASSERT_TRUE(join_digit_one_gaps(&ctx_, gaps));
  EXPECT_TRUE(a_[4].base.line_flags & kLineDeleted);
  EXPECT_TRUE(a_[5].base.line_flags & kLineDeleted);
}

// ---- overlap -----------------------------------------------------------------------------------------

TEST(SignOverlap, SlantMovesTheRightEdge) {
  // a spans 100 to 120 and rows 100 to 140. b spans 122 to 132 and rows 120 to 140, so upright
  // they do not overlap.
  CharRecord a{}, b{};
  a.left = 100;
  a.width = 20;
  a.top = 100;
  a.height = 40;
  b.left = 122;
  b.width = 10;
  b.top = 120;
  b.height = 20;
  EXPECT_EQ(box_overlap_slanted(a, b), 0);
  a.style_slant = 5;  // slanted: a's right edge moves by 20 * 20 / 80 = 5
  // The slanted right edge of 125 reaches 3 pixels past b's left at 122.
  EXPECT_EQ(box_overlap_slanted(a, b), 3);
  a.height = 0;  // a speck has no slant to follow
  EXPECT_EQ(box_overlap_slanted(a, b), 0);
  b.left = 105;
  // The result 15 is a's right edge 120 less b's left 105. That is more than b's own width of 10.
  EXPECT_EQ(box_overlap_slanted(a, b), 15);
}

}  // namespace
