// The symbol fixes of a line: pieces that form one sign, small signs that
// are no signs, runs of specks, ordinal digits, dashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/language_bits.h"
#include "1_base/records.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/char_joining.h"
#include "6_lines/line_context.h"
#include "job_chars.h"

namespace {

// A record from `left`, `width` wide, rows top..top + height, on baseline
// 300 (x-line 280, cap line 270).
LineCharRecord box(int code, int left, int width, int top, int height, uint16_t line_flags = 0) {
  // Value-initialising the record leaves every field not set here at zero, including flags, slant
  // and ink, so tests set only what they check. For example, box('a', 100, 12, 280, 20) covers
  // columns 100..112 and rows 280..300, which puts its bottom on the baseline.
  LineCharRecord r{};
  r.base.code = static_cast<int16_t>(code);
  r.base.left = static_cast<int16_t>(left);
  r.base.width = static_cast<int16_t>(width);
  r.base.top = static_cast<int16_t>(top);
  r.base.height = static_cast<int16_t>(height);
  r.base.line_flags = line_flags;
  // Every record points at font class slot 1, the only slot the fixture fills in SetUp.
  r.base.font_class = 1;
  r.fit_baseline = 300;
  r.ref[kRefBaseline] = 300;
  r.ref[kRefXLine] = 280;
  r.ref[kRefCap] = 270;
  // A code for which code_is_set holds starts with the mask that set_full_mask returns for it, so
  // tests can compare a joined record's mask against set_full_mask of the new code.
  if (code_is_set(code)) r.base.member_mask = set_full_mask(code);
  return r;
}

constexpr uint16_t kStart = kLineWordStart;
constexpr uint16_t kEnd = kLineWordEnd;
// kLast marks both a word end and the line end; codes() stops at the first record carrying
// kLineEnd.
constexpr uint16_t kLast = kLineWordEnd | kLineEnd;

// A line driven through the symbol fixes with line metrics (x-height 20,
// cap height 30, word gap 10).
class LineSymbols : public JobChars {
 protected:
  // The font class values match the line metrics, so a sign measured against either one gets the
  // same heights. fit[0] is 34 and fit[2] is 26; the quote pair test takes their middle as 30.
  void SetUp() override {
    job_language(kLanguageEnglish);
    metrics_ = LineMetrics{};
    metrics_.x_height = 20;
    metrics_.cap_height = 30;
    metrics_.word_gap = 10;
    metrics_.letter_gap = 2;
    // Only slots 0 and 2 of fit are set; any other slots stay zero from LineMetrics{}.
    metrics_.fit[0] = 34;  // tall height
    metrics_.fit[2] = 26;  // main height
    table_[1] = FontClass{};
    table_[1].cap_height = 30;
    table_[1].x_height = 20;
    table_[1].dot_width = 5;
    table_[1].comma_height = 9;
    table_[1].quote_height = 9;
  }

  // Builds a fresh context over the caller's vector. The context stores line.data(), so the vector
  // must not grow or be reassigned while the context is in use. Tests that reassign `line` call
  // ctx() again.
  LineContext& ctx(std::vector<LineCharRecord>& line) {
    ctx_ = LineContext{};
    ctx_.current = line.data();
    ctx_.line_count = static_cast<int>(line.size());
    ctx_.metrics = &metrics_;
    ctx_.font_table = table_;
    ctx_.tolerance = 3;
    // The tests change pass afterwards through ctx_.pass and reuse ctx_ without calling ctx()
    // again.
    ctx_.dpi = 300;
    ctx_.pass = 1;
    // The word passes write the line back into a page buffer.
    page_.assign(kPageRecordsMax, CharRecord{});
    ctx_.char_records = page_.data();
    int words = 0;
    // Each record flagged kStart counts as one word. For example, 'a'(kStart|kEnd), '('(kStart)
    // and ')' give a word_count of 2.
    for (const LineCharRecord& r : line) words += (r.base.line_flags & kStart) != 0;
    metrics_.word_count = static_cast<int16_t>(words);
    return ctx_;
  }

  // The codes up to the line end.
  static std::vector<int> codes(const std::vector<LineCharRecord>& line) {
    // The record that carries kLineEnd is included; any records after it are dropped from the
    // result.
    std::vector<int> out;
    for (const LineCharRecord& r : line) {
      out.push_back(r.base.code);
      if (r.base.line_flags & kLineEnd) break;
    }
    return out;
  }

  LineMetrics metrics_{};
  FontClass table_[kFontClassSlots] = {};
  LineContext ctx_{};
  std::vector<CharRecord> page_;
};

// ---- pair rules ---------------------------------------------------------------------------

TEST_F(LineSymbols, QuotePiecesJoinWhenTheDoubleSignIsAllowed) {
  // want is the code the first piece takes after a join; 0 means the call must return 0 and leave
  // both codes as they were.
  struct Case {
    int language;
    int code;  // both pieces
    int top;
    int second_left;
    int want;  // 0: not joined
  };
  // The two pieces are 4 wide. A second left of 105 leaves a 1-pixel gap; a left of 125 leaves 21.
  // The '<' at top 292 with height 12 ends at row 304, below the baseline at 300, whereas top 284
  // ends at 296.
  const Case cases[] = {
      {kLanguageEnglish, '\'', 270, 105, '"'},
      {kLanguageEnglish, '`', 270, 105, '"'},
      {kLanguageEnglish, '\'', 270, 125, 0},  // far apart: wider than the window
      {kLanguageGerman, ',', 296, 105, 191},
      {kLanguageEnglish, ',', 296, 105, 0},  // no low quotes in English
      {kLanguageSwedish, '<', 284, 106, 152},
      {kLanguageSwedish, '>', 284, 106, 153},
      {kLanguageSwedish, '<', 292, 106, 0},  // reaches the baseline: two signs
  };
  for (const Case& c : cases) {
    job_language(c.language);
    // Quote pieces are 9 tall, the same as quote_height in font class 1; angle pieces are 12 tall.
    const int h = c.code == '<' || c.code == '>' ? 12 : 9;
    LineCharRecord first = box(c.code, 100, 4, c.top, h, kStart);
    LineCharRecord second = box(c.code, c.second_left, 4, c.top, h, kEnd);
    if (c.code == '<' || c.code == '>') first.base.width = second.base.width = 5;
    // join_quote takes the second piece first; a join returns 1.
    EXPECT_EQ(join_quote(&second, &first), c.want ? 1 : 0) << c.code << " " << c.language;
    if (!c.want) {
      EXPECT_EQ(first.base.code, c.code);
      EXPECT_EQ(second.base.code, c.code);
      continue;
    }
    // After a join the first record holds the double sign, the second's code is 0, and the first's
    // right edge moves to the second's. For example, 100 + 9 = 105 + 4.
    EXPECT_EQ(first.base.code, c.want);
    EXPECT_EQ(second.base.code, 0);
    EXPECT_EQ(first.base.left + first.base.width, second.base.left + second.base.width);
    // A word of its own with the start of the first and the end of the second.
    EXPECT_EQ(first.base.line_flags & (kStart | kEnd), kStart | kEnd);
  }
}

// A second piece 19 tall is more than twice the first piece's 9. A pending flag on the first piece
// also blocks the join, even when the sizes match.
TEST_F(LineSymbols, QuotePiecesOfUnlikeSizeOrUndecidedStayApart) {
  LineCharRecord first = box('\'', 100, 4, 270, 9, kStart);
  LineCharRecord second = box('\'', 105, 4, 270, 19);  // more than twice as tall
  EXPECT_EQ(join_quote(&second, &first), 0);
  second = box('\'', 105, 4, 270, 9);
  first.base.line_flags |= kLinePending;
  EXPECT_EQ(join_quote(&second, &first), 0);
}

TEST_F(LineSymbols, BracketPiecesMakeARoundLetter) {
  struct Case {
    const char* what;
    LineCharRecord first, second;
    bool joined;
  };
  // Every case puts the second piece 12 to the right of the first except "far apart", which starts
  // at 116 and leaves a 4-pixel gap after the first piece's right edge at 112. "union too wide"
  // spans 100..136. "heights 4 apart" pairs 26 against 22.
  const Case cases[] = {
      {"( )", box('(', 100, 12, 274, 26), box(')', 112, 12, 274, 26), true},
      {"{ )", box('{', 100, 12, 274, 26), box(')', 112, 12, 274, 26), true},
      {"reject )", box(255, 100, 12, 275, 25), box(')', 112, 12, 274, 26), true},
      {"( dot", box('(', 100, 12, 274, 26), box('.', 112, 12, 275, 25), true},
      {"heights 4 apart", box('(', 100, 12, 274, 26), box(')', 112, 12, 278, 22), false},
      {"far apart", box('(', 100, 12, 274, 26), box(')', 116, 12, 274, 26), false},
      {"( a", box('(', 100, 12, 274, 26), box('a', 112, 12, 274, 26), false},
      {"union too wide", box('(', 100, 18, 274, 26), box(')', 118, 18, 274, 26), false},
  };
  // 25 * 13 / 128 is 325 / 128, which truncates to 2.
  const int typical = 25;  // 13/128 of it: 2 pixels
  for (const Case& c : cases) {
    LineCharRecord first = c.first, second = c.second;
    // The second piece is passed first, then the typical width, then the first piece; a join
    // returns 1.
    EXPECT_EQ(join_parentheses(&second, typical, &first), c.joined ? 1 : 0) << c.what;
    // A joined first piece takes code 267 and its full set mask. Otherwise its code stays as it
    // came in, including the reject code 255.
    EXPECT_EQ(first.base.code, c.joined ? 267 : c.first.base.code) << c.what;
    if (c.joined) {
      EXPECT_EQ(first.base.member_mask, set_full_mask(267)) << c.what;
    }
  }
}

TEST_F(LineSymbols, RaisedTAndMBecomeTheTradeMark) {
  // The capital spans rows 270..300, 30 tall, so 70% of it is 21 and 30% is 9.
  const LineCharRecord capital = box('A', 80, 20, 270, 30);
  struct Case {
    const char* what;
    int top, height;
    bool joined;
  };
  // "raised and small" spans rows 268..278: 10 tall and 22 above the baseline. "too low" ends at
  // 292, only 8 above. "too tall" is 22, more than 21.
  const Case cases[] = {
      {"raised and small", 268, 10, true},
      {"too low", 280, 12, false},   // bottom 292: less than 30% above
      {"too tall", 268, 22, false},  // more than 70% of the capital
  };
  for (const Case& c : cases) {
    LineCharRecord cap = capital;
    LineCharRecord t = box('T', 102, 8, c.top, c.height);
    LineCharRecord m = box('M', 110, 10, c.top, c.height);
    // The capital, T and M are passed in reading order; on a join the T takes code 237.
    EXPECT_EQ(join_tm_sign(&cap, &t, &m), c.joined ? 1 : 0) << c.what;
    EXPECT_EQ(t.base.code, c.joined ? 237 : 'T') << c.what;
  }
  LineCharRecord t = box('T', 102, 8, 268, 10), m = box('M', 110, 10, 268, 10);
  // With no capital record the call returns 0.
  EXPECT_EQ(join_tm_sign(nullptr, &t, &m), 0);  // no capital before it
}

TEST_F(LineSymbols, AnFTakesTheDotOfTheIAfterIt) {
  struct Case {
    const char* what;
    int f_code, l_left, l_height;
    bool pending, joined;
  };
  // The f spans columns 100..112 and rows 270..300. An l at 108 overlaps it; an l at 112 starts at
  // the f's right edge. Code 137 stands in the f's place in the "ff l" case and still joins.
  const Case cases[] = {
      {"f l", 'f', 108, 20, true, true},       {"ff l", 137, 108, 20, true, true},
      {"l decided", 'f', 108, 20, false, false}, {"l right of the f", 'f', 112, 20, true, false},
      {"l as tall as the f", 'f', 108, 25, true, false},
  };
  for (const Case& c : cases) {
    LineCharRecord f = box(c.f_code, 100, 12, 270, 30);
    // The l is placed so that it ends on the baseline at 300, whatever its height.
    LineCharRecord l = box('l', c.l_left, 5, 300 - c.l_height, c.l_height,
                           c.pending ? kLinePending : 0);
    // The l is passed first; only a pending l is joined.
    EXPECT_EQ(join_i_dot(&l, &f), c.joined ? 1 : 0) << c.what;
    if (!c.joined) continue;
    // The joined l becomes an 'i' that spans the f's rows 270..300 and is no longer pending.
    EXPECT_EQ(l.base.code, 'i') << c.what;
    EXPECT_EQ(l.base.top, 270) << c.what;
    EXPECT_EQ(l.base.top + l.base.height, 300) << c.what;
    EXPECT_FALSE(l.base.line_flags & kLinePending) << c.what;
  }
}

TEST_F(LineSymbols, DegreeStrokeAndOMakePercent) {
  // The degree piece spans 94..102 and rows 272..280, the stroke 100..108 and rows 270..300, and
  // the 'o' 106..114 and rows 292..300.
  std::vector<LineCharRecord> line = {
      box('5', 80, 12, 272, 28, kStart), box(183, 94, 8, 272, 8), box('/', 100, 8, 270, 30),
      box('o', 106, 8, 292, 8, kLast)};
  // The three pieces merge into the first record: their union is columns 94..114 and rows
  // 270..300. The first record takes the 'o''s word end, and the other two codes become 0.
  EXPECT_EQ(join_percent(&line[1], &line[2], &line[3]), 1);
  EXPECT_EQ(line[1].base.code, '%');
  EXPECT_EQ(line[1].base.top, 270);
  EXPECT_EQ(line[1].base.top + line[1].base.height, 300);
  EXPECT_EQ(line[1].base.left + line[1].base.width, 114);
  EXPECT_TRUE(line[1].base.line_flags & kEnd);
  EXPECT_EQ(line[2].base.code, 0);
  EXPECT_EQ(line[3].base.code, 0);
  // A stroke that does not rise above the 'o' is no part of a '%'.
  line = {box(183, 94, 8, 272, 8), box('/', 100, 8, 294, 6), box('o', 106, 8, 292, 8, kLast)};
  EXPECT_EQ(join_percent(&line[0], &line[1], &line[2]), 0);
  EXPECT_EQ(line[0].base.code, 183);
}

TEST_F(LineSymbols, ABackslashWithPiecesAboveItsMiddleIsVOrW) {
  // The backslash spans rows 280..300, so its middle is row 290; each quote piece covers rows
  // 280..286.
  std::vector<LineCharRecord> line = {box('\\', 100, 10, 280, 20, kStart),
                                      box('\'', 108, 4, 280, 6, kLast)};
  // The return value counts the pieces joined: one piece gives code 262 and two give 263. With two
  // pieces the right edge grows to 114 + 4 = 118.
  EXPECT_EQ(join_backslash(&line[0]), 1);
  EXPECT_EQ(line[0].base.code, 262);
  EXPECT_EQ(line[1].base.code, 0);
  line = {box('\\', 100, 10, 280, 20, kStart), box('\'', 108, 4, 280, 6),
          box('\'', 114, 4, 280, 6, kLast)};
  EXPECT_EQ(join_backslash(&line[0]), 2);
  EXPECT_EQ(line[0].base.code, 263);
  EXPECT_EQ(line[0].base.left + line[0].base.width, 118);
  // A piece reaching below the middle, or a letter, is left alone.
  line = {box('\\', 100, 10, 280, 20, kStart), box('\'', 108, 4, 280, 12, kLast)};
  EXPECT_EQ(join_backslash(&line[0]), 0);
  line = {box('\\', 100, 10, 280, 20, kStart), box('a', 108, 4, 280, 6, kLast)};
  EXPECT_EQ(join_backslash(&line[0]), 0);
  EXPECT_EQ(line[0].base.code, '\\');
}

TEST_F(LineSymbols, OrdinalEndingsTurnLettersIntoDigits) {
  struct Case {
    const char* word;
    const char* want;
  };
  // "Sst" and "ath" stay as they are. "th" has no letter before the ending, and "lsx" has no
  // ordinal ending.
  const Case cases[] = {
      {"lst", "1st"}, {"Sth", "5th"}, {"lOth", "10th"}, {"Sst", "Sst"},
      {"lSth", "15th"}, {"ath", "ath"}, {"th", "th"},   {"lsx", "lsx"},
  };
  for (const Case& c : cases) {
    std::vector<LineCharRecord> line;
    const std::string w = c.word;
    for (size_t i = 0; i < w.size(); ++i)
      line.push_back(box(static_cast<uint8_t>(w[i]), 100 + 14 * static_cast<int>(i), 12, 280, 20,
                         i == 0 ? kStart : 0));
    line.back().base.line_flags |= kLast;
    // The call receives the line's last record and the line's start.
    fix_ordinal_digits(&line.back(), line.data());
    std::string got;
    for (const LineCharRecord& r : line) got += static_cast<char>(r.base.code);
    EXPECT_EQ(got, c.want) << c.word;
  }
}

// ---- the walk -----------------------------------------------------------------------------

TEST_F(LineSymbols, DashesUnderscoresAndSignsInTheWalk) {
  struct Case {
    const char* what;
    std::vector<LineCharRecord> line;
    std::vector<int> want;
  };
  std::vector<LineCharRecord> italic_f = {box('f', 100, 10, 270, 30, kStart),
                                          box('5', 112, 12, 272, 28, kLast)};
  italic_f[0].base.style_slant = 3;
  // Expected codes: a 30-wide hyphen between letters becomes 138, but the same width between
  // digits stays '-'. The underscore at rows 302..304 lies below both neighbours' baselines and is
  // removed from the codes. A 28-tall degree sign between digits becomes '0'.
  const Case cases[] = {
      {"a long hyphen is a dash",
       {box('a', 100, 12, 280, 20, kLast & ~kLineEnd), box('-', 120, 30, 288, 3, kStart | kEnd),
        box('b', 160, 12, 270, 30, kStart | kLast)},
       {'a', 138, 'b'}},
      {"a short hyphen stays",
       {box('a', 100, 12, 280, 20, kStart), box('-', 112, 10, 288, 3),
        box('b', 122, 12, 270, 30, kLast)},
       {'a', '-', 'b'}},
      {"between digits a dash must be longer",
       {box('1', 100, 12, 272, 28, kStart), box('-', 113, 30, 288, 3),
        box('2', 144, 12, 272, 28, kLast)},
       {'1', '-', '2'}},
      {"an underscore under its neighbours goes",
       {box('a', 100, 12, 280, 20, kStart), box('_', 104, 16, 302, 2),
        box('b', 112, 12, 270, 30, kLast)},
       {'a', 'b'}},
      {"an italic f before a digit is a florin (Dutch)", italic_f, {250, '5'}},
      {"a degree sign of digit height in a number is a zero",
       {box('1', 100, 12, 272, 28, kStart), box(183, 114, 12, 272, 28),
        box('5', 128, 12, 272, 28, kLast)},
       {'1', '0', '5'}},
  };
  for (const Case& c : cases) {
    // The language comes from the case text: only the florin case runs in Dutch.
    job_language(std::string(c.what).find("Dutch") != std::string::npos ? kLanguageDutch
                                                                         : kLanguageEnglish);
    std::vector<LineCharRecord> line = c.line;
    // The case line is copied first, so each run starts from the table as written.
    fix_line_symbols(&ctx(line), 1);
    EXPECT_EQ(codes(line), c.want) << c.what;
  }
}

TEST_F(LineSymbols, AParenthesisJoinRunsTheWordPassesAgain) {
  std::vector<LineCharRecord> line = {box('a', 80, 12, 280, 20, kStart | kEnd),
                                      box('(', 100, 12, 274, 26, kStart),
                                      box(')', 112, 12, 274, 26, kLast)};
  // The join returns 1. The ')' is marked deleted, and the '(' record is no longer a set code
  // because the word passes have run again.
  EXPECT_EQ(fix_line_symbols(&ctx(line), 1), 1);
  EXPECT_EQ(line[2].base.line_flags & kLineDeleted, kLineDeleted);
  EXPECT_FALSE(code_is_set(line[1].base.code));  // settled by the word passes
  line = {box('a', 80, 12, 280, 20, kStart), box('b', 94, 12, 270, 30, kLast)};
  // A line with nothing to join returns 0.
  EXPECT_EQ(fix_line_symbols(&ctx(line), 1), 0);
}

TEST_F(LineSymbols, TheSecondPassFlagsAStyledLine) {
  std::vector<LineCharRecord> line = {box('a', 100, 12, 280, 20, kStart),
                                      box('b', 114, 12, 270, 30, kLast)};
  // Style code 2 on the only font class in use.
  table_[1].style_code = 2;
  fix_line_symbols(&ctx(line), 1);
  // Bit 0x20 of the metrics flags is set only on pass 2 and only while the style code is 2.
  EXPECT_FALSE(metrics_.flags & 0x20);  // first pass: no flag
  ctx_.pass = 2;
  // ctx_ is reused as it stands, without calling ctx(), so the line and page buffer are not reset
  // between passes.
  fix_line_symbols(&ctx_, 1);
  EXPECT_TRUE(metrics_.flags & 0x20);
  // The flag is cleared by hand, because the call does not clear it when the style code is back to
  // 1.
  metrics_.flags = 0;
  table_[1].style_code = 1;
  fix_line_symbols(&ctx_, 1);
  EXPECT_FALSE(metrics_.flags & 0x20);
}

TEST_F(LineSymbols, QuotePairPassJoinsAShortBackslashAndItsPieces) {
  // Main height 26, tall 34: the middle is 30.
  std::vector<LineCharRecord> line = {box('a', 80, 12, 280, 20, kStart | kEnd),
                                      box('\\', 100, 10, 280, 20, kStart),
                                      box('\'', 108, 4, 280, 6, kLast)};
  // The backslash is 20 tall, which is below the middle of 30; it joins with the quote after it,
  // and the quote is marked deleted.
  EXPECT_EQ(join_quote_pairs(&ctx(line)), 1);
  // Any of the three codes counts as a joined backslash.
  EXPECT_TRUE(line[1].base.code == 'v' || line[1].base.code == 'V' || line[1].base.code == 262)
      << line[1].base.code;
  EXPECT_TRUE(line[2].base.line_flags & kLineDeleted);
  // A backslash as tall as the line's tall letters, inside a word, stays.
  line = {box('a', 80, 12, 280, 20, kStart), box('\\', 94, 10, 266, 34),
          box('\'', 102, 4, 266, 6, kLast)};
  EXPECT_EQ(join_quote_pairs(&ctx(line)), 0);
  EXPECT_EQ(line[1].base.code, '\\');
}

TEST_F(LineSymbols, TheLastRefitFlagsLettersOffTheirRows) {
  // Each letter stands between 'a', 'h' and 'e' that fit the rows: x-line
  // 280, cap line 270, baseline 300. A letter whose box fits its reading
  // keeps it undoubted; one whose height contradicts it is flagged.
  struct Case {
    const char* what;
    int code, top, height;
    bool flagged;
  };
  // Each case pairs a reading with a height that fits it and with one that does not: for example,
  // 'n' spanning rows 272..300 reaches nearly cap height.
  const Case cases[] = {
      {"an x-height letter", 'n', 280, 20, false},
      {"an x-height letter as tall as a capital", 'n', 272, 28, true},
      {"an ascender", 'd', 270, 30, false},
      {"an ascender only x-height tall", 'd', 280, 20, true},
      {"a descender", 'p', 280, 28, false},
      {"a descender ending on the baseline", 'p', 280, 20, true},
      {"a capital", 'H', 270, 30, false},
      {"a capital only x-height tall", 'H', 280, 20, true},
      {"a digit", '4', 270, 30, false},
      {"a digit up to the x-line only", '4', 280, 20, true},
  };
  for (const Case& c : cases) {
    std::vector<LineCharRecord> line = {box('a', 100, 12, 280, 20, kStart),
                                        box('h', 114, 12, 270, 30),
                                        box(c.code, 128, 12, c.top, c.height),
                                        box('e', 142, 12, 280, 20, kLast)};
    // The refs are taken from each record's own shape before the refit.
    for (LineCharRecord& r : line) set_refs_from_shape(&r);
    ctx(line);
    refit_line_words(&ctx_);
    // The verdict shows only as kLinePending on the middle letter. Its neighbours must stay
    // unflagged and its code must stay unchanged.
    EXPECT_EQ((line[2].base.line_flags & kLinePending) != 0, c.flagged) << c.what;
    for (int i : {0, 1, 3}) EXPECT_FALSE(line[i].base.line_flags & kLinePending) << c.what << " " << i;
    EXPECT_EQ(line[2].base.code, c.code) << c.what;  // the reading stays; only its doubt changes
  }
  // Every word of the line is refitted, not only the first.
  std::vector<LineCharRecord> line = {box('a', 100, 12, 280, 20, kStart),
                                      box('e', 114, 12, 280, 20, kEnd),
                                      box('b', 140, 12, 270, 30, kStart),
                                      box('n', 154, 12, 272, 28),
                                      box('e', 168, 12, 280, 20, kLast)};
  for (LineCharRecord& r : line) set_refs_from_shape(&r);
  ctx(line);
  refit_line_words(&ctx_);
  EXPECT_TRUE(line[3].base.line_flags & kLinePending);
  EXPECT_FALSE(line[2].base.line_flags & kLinePending);
  // A capital followed by smaller capitals is a small-capitals word.
  line = {box('S', 100, 14, 270, 30, kStart), box('M', 116, 14, 278, 22),
          box('A', 132, 14, 278, 22, kLast)};
  for (LineCharRecord& r : line) set_refs_from_shape(&r);
  ctx(line);
  refit_line_words(&ctx_);
  EXPECT_TRUE(line[0].base.line_flags & kLineSmallCaps);
  EXPECT_TRUE(line[2].base.line_flags & kLineSmallCaps);
}

// ---- small signs --------------------------------------------------------------------------

TEST_F(LineSymbols, SmallSignsAgainstTheLineRows) {
  struct Case {
    const char* what;
    int code, left, width, top, height;
    uint16_t flags;
    int want;  // 0: removed
  };
  // The line rows are an x-line at 280 and a baseline at 300. A 5×5 dot at rows 295..300 stays.
  // The same dot at 283..288 becomes 139 when it starts a word. An 18×4 dot becomes '-'. A 3×3 dot
  // at 282 and a 2×2 dot at 298 become 0. A 20-tall comma becomes the reject code 255.
  const Case cases[] = {
      {"a dot on the baseline stays", '.', 130, 5, 295, 5, kEnd, '.'},
      {"a floating dot at a word start is a raised dot", '.', 130, 5, 283, 5, kStart | kEnd, 139},
      {"a floating wide flat dot is a dash", '.', 130, 18, 287, 4, kEnd, '-'},
      {"a tiny dot high up goes", '.', 130, 3, 282, 3, kEnd, 0},
      {"a speck of a dot goes", '.', 130, 2, 298, 2, kEnd, 0},
      {"a comma as tall as a letter is rejected", ',', 130, 5, 283, 20, kEnd, 255},
      {"a colon of x-height stays", ':', 130, 5, 281, 19, kEnd, ':'},
      {"a short colon goes", ':', 130, 5, 290, 10, kEnd, 0},
      {"a colon below the baseline goes", ':', 130, 5, 286, 19, kEnd, 0},
      {"an underscore of a letter's width stays", '_', 130, 16, 302, 2, kEnd, '_'},
      {"a short underscore goes", '_', 130, 8, 302, 2, kEnd, 0},
  };
  // The sign sits between 'b' and 'c', which starts the next word.
  for (const Case& c : cases) {
    std::vector<LineCharRecord> line = {box('a', 100, 12, 280, 20, kStart),
                                        box('b', 114, 12, 270, 30, 0),
                                        box(c.code, c.left, c.width, c.top, c.height, c.flags),
                                        box('c', 160, 12, 280, 20, kStart | kLast)};
    // Every case runs with the sign's ink at 80 percent.
    line[2].base.ink_percent = 80;
    ctx(line);
    const int changed = small_sign_rule(&line[2], &ctx_);
    EXPECT_EQ(line[2].base.code, c.want) << c.what;
    // The return value is 1 exactly when the code changed, removal to 0 included.
    EXPECT_EQ(changed, c.want != c.code ? 1 : 0) << c.what;
    if (c.want == 255) {
      // A reject also sets bit 0x00800000 in the record's flags.
      EXPECT_TRUE(line[2].base.flags & 0x00800000u) << c.what;
    }
  }
}

// ---- noise runs ---------------------------------------------------------------------------

TEST_F(LineSymbols, ARunOfSpecksCollapsesOnlyWithTheChangeFlag) {
  auto make = [] {
    // The specks are 4×3 at row 290, starting at column 130 and spaced 6 apart, alternating '-'
    // and 252; the first speck starts a word and the 'e' ends the line.
    std::vector<LineCharRecord> line = {box('w', 60, 14, 280, 20, kStart),
                                        box('o', 76, 12, 280, 20), box('r', 90, 10, 280, 20),
                                        box('d', 102, 12, 270, 30, kEnd)};
    for (int i = 0; i < 4; ++i)
      line.push_back(box(i % 2 ? 252 : '-', 130 + 6 * i, 4, 290, 3, i == 0 ? kStart : 0));
    line.push_back(box('e', 170, 12, 280, 20, kStart | kLast));
    return line;
  };
  std::vector<LineCharRecord> line = make();
  // With a change flag of 0 the call returns 0 and changes no code, but it sets bit 0x40 in the
  // metrics flags.
  EXPECT_EQ(clean_noise_runs(&ctx(line), 0), 0);
  EXPECT_EQ(codes(line), (std::vector<int>{'w', 'o', 'r', 'd', '-', 252, '-', 252, 'e'}));
  EXPECT_TRUE(metrics_.flags & 0x40);

  line = make();
  metrics_.flags = 0;
  EXPECT_NE(clean_noise_runs(&ctx(line), 1), 0);
  // With the flag set, the four specks collapse into one reject that is a word of its own. A
  // second call finds nothing and returns 0.
  EXPECT_EQ(codes(line), (std::vector<int>{'w', 'o', 'r', 'd', 255, 'e'}));
  EXPECT_EQ(line[4].base.line_flags & (kStart | kEnd), kStart | kEnd);
  EXPECT_EQ(clean_noise_runs(&ctx_, 1), 0);  // nothing more to do

  // Three specks are no run.
  line = make();
  // Index 7 is the fourth speck, which leaves three specks before the 'e'.
  line.erase(line.begin() + 7);
  line[6].base.line_flags |= 0;
  EXPECT_EQ(clean_noise_runs(&ctx(line), 1), 0);
}

TEST_F(LineSymbols, ALoneSpeckFarFromTheLineGoes) {
  // The speck ends at column 43, 57 pixels before the word at 100; in the second line it ends at
  // 93, 7 pixels before the word.
  std::vector<LineCharRecord> line = {box('.', 40, 3, 296, 3, kStart | kEnd),
                                      box('w', 100, 14, 280, 20, kStart),
                                      box('e', 116, 12, 280, 20, kLast)};
  EXPECT_NE(clean_noise_runs(&ctx(line), 1), 0);
  EXPECT_EQ(codes(line), (std::vector<int>{'w', 'e'}));
  // Close to the word it stays.
  line = {box('.', 90, 3, 296, 3, kStart | kEnd), box('w', 100, 14, 280, 20, kStart),
          box('e', 116, 12, 280, 20, kLast)};
  EXPECT_EQ(clean_noise_runs(&ctx(line), 1), 0);
}

TEST_F(LineSymbols, ALineOfStrokesIsOneRejectUnlessItIsARule) {
  // Four strokes with different codes ('-', 252, ':' and '|') make up the whole line.
  std::vector<LineCharRecord> line = {box('-', 100, 4, 290, 3, kStart), box(252, 106, 4, 290, 3),
                                      box(':', 112, 4, 290, 6), box('|', 118, 2, 290, 8, kLast)};
  // They become a single reject in the first record, which now carries the line end.
  EXPECT_NE(clean_noise_runs(&ctx(line), 1), 0);
  EXPECT_EQ(line[0].base.code, 255);
  EXPECT_TRUE(line[0].base.line_flags & kLineEnd);
  // A drawn rule: one code repeated.
  line.clear();
  // Twelve '-' records 6 wide are spaced 6 apart, so they touch end to end.
  for (int i = 0; i < 12; ++i) line.push_back(box('-', 100 + 6 * i, 6, 290, 3, i ? 0 : kStart));
  line.back().base.line_flags |= kLast;
  EXPECT_EQ(clean_noise_runs(&ctx(line), 1), 0);
  EXPECT_EQ(codes(line), std::vector<int>(12, '-'));
}

// ---- phrase substitution ------------------------------------------------------------------

TEST(SubstitutePhrase, OnlyALineOfTheExactLengthIsCompared) {
  PhrasePair pair{};
  // The from table holds 'a' onward and the to table holds 'A' onward.
  for (int i = 0; i < kPhraseLength; ++i) {
    pair.from[i] = static_cast<uint8_t>('a' + i);
    pair.to[i] = static_cast<uint8_t>('A' + i);
  }
  pair.edge_offset = 1;
  pair.middle_offset = 2;
  auto line_of = [&](int n) {
    std::vector<LineCharRecord> line(static_cast<size_t>(n));
    // Each line code is its from code plus 1 at the ends (i < 4 or i > 16) and plus 2 in the
    // middle, matching edge_offset and middle_offset.
    for (int i = 0; i < n && i < kPhraseLength; ++i)
      line[static_cast<size_t>(i)].base.code =
          static_cast<int16_t>(pair.from[i] + ((i < 4 || i > 16) ? 1 : 2));
    return line;
  };
  std::vector<LineCharRecord> line = line_of(kPhraseLength);
  // On a full match the call returns kPhraseLength and writes the to codes in reverse order, each
  // with its offset added back. For example, line[0] gets to[20] + 1.
  EXPECT_EQ(substitute_phrase(0, line.data(), kPhraseLength, &pair), kPhraseLength);
  EXPECT_EQ(line[0].base.code, 'A' + 20 + 1);  // the second table is read from its end
  EXPECT_EQ(line[10].base.code, 'A' + 10 + 2);
  EXPECT_EQ(line[20].base.code, 'A' + 0 + 1);

  line = line_of(kPhraseLength);
  line[5].base.code = 'z';
  // A mismatch at index 5 makes the call return 5 and leave every code unchanged.
  EXPECT_EQ(substitute_phrase(0, line.data(), kPhraseLength, &pair), 5);
  EXPECT_EQ(line[0].base.code, 'a' + 1);  // nothing changed
  for (int n : {20, 22}) {
    line = line_of(n);
    // For lengths 20 and 22 the call returns its first argument, 7, unchanged and compares
    // nothing.
    EXPECT_EQ(substitute_phrase(7, line.data(), n, &pair), 7) << n;
    EXPECT_EQ(line[0].base.code, 'a' + 1) << n;
  }
  // The engine's own data holds no phrase: nothing matches.
  line = line_of(kPhraseLength);
  // Without a pair argument the call returns 0 and leaves the line unchanged.
  EXPECT_EQ(substitute_phrase(0, line.data(), kPhraseLength), 0);
  EXPECT_EQ(line[0].base.code, 'a' + 1);
}

}  // namespace
