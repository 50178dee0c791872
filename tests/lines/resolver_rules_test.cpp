// The resolvers of the ambiguity sets on small lines, and the pending set a
// word pass leaves behind when it settles one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"
#include "6_lines/postprocess.h"
#include "6_lines/ref_lines.h"
#include "6_lines/resolvers.h"
#include "job_chars.h"

namespace {

// Rows a set record shows (the word's rows spread onto it).
enum : unsigned {
  kRowBase = 1,   // baseline 300
  kRowX = 2,      // x-line 280
  kRowCap = 4,    // cap line 270
  kRowFit = 8,    // fitted baseline 300
  kRowHeight = 16,  // full height 30
  kRowsAll = kRowBase | kRowX | kRowCap | kRowFit,
};

struct SetGlyph {
  int top, height, width;
  unsigned rows;
};

class Resolvers : public JobChars {
 protected:
  std::vector<LineCharRecord> line;
  std::vector<LineMetrics> metrics = std::vector<LineMetrics>(1);
  std::vector<FontClass> classes = std::vector<FontClass>(kFontClassSlots);
  LineContext ctx{};

  // One line of `text` on baseline 300; words split at spaces, '#' is a
  // record of `set` with the glyph g, every other character a plain record
  // of its usual size with the rows its shape shows.
  void build(const std::string& text, int set, const SetGlyph& g) {
    line.clear();
    int left = 100;
    bool word_start = true;
    for (char ch : text) {
      if (ch == ' ') {
        line.back().base.line_flags |= kLineWordEnd;
        word_start = true;
        left += 10;
        continue;
      }
      LineCharRecord r{};
      CharRecord& b = r.base;
      b.left = static_cast<int16_t>(left);
      b.width = 12;
      if (ch == '#') {
        b.code = static_cast<int16_t>(set);
        b.member_mask = set_full_mask(set);
        b.top = static_cast<int16_t>(g.top);
        b.height = static_cast<int16_t>(g.height);
        b.width = static_cast<int16_t>(g.width);
        r.shape_props = static_cast<int16_t>(shape_props_of(b) & 0xffff);
        if (g.rows & kRowBase) r.ref[kRefBaseline] = 300;
        if (g.rows & kRowX) r.ref[kRefXLine] = 280;
        if (g.rows & kRowCap) r.ref[kRefCap] = 270;
        if (g.rows & kRowHeight) r.ref[kRefHeight] = 30;
        if (g.rows & kRowFit) r.fit_baseline = 300;
      } else {
        b.code = static_cast<uint8_t>(ch);
        plain_glyph(b);
        set_refs_from_shape(&r);
        r.fit_baseline = 300;
      }
      if (word_start) b.line_flags |= kLineWordStart;
      word_start = false;
      left += b.width + 2;
      line.push_back(r);
    }
    line.back().base.line_flags |= kLineWordEnd | kLineEnd;
    ctx = LineContext{};
    ctx.current = line.data();
    ctx.line_count = static_cast<int>(line.size());
    ctx.metrics = metrics.data();
    ctx.font_table = classes.data();
    ctx.tolerance = 3;
    ctx.pass = 1;
    ctx.line_ready = 1;
    ctx.language = kLanguageEnglish;
  }

  static void plain_glyph(CharRecord& b) {
    const std::string x_high = "acemnorsuvwxz", tall = "bdfhklt", desc = "gjpqy";
    const int c = b.code;
    int top = 270, height = 30;
    if (x_high.find(static_cast<char>(c)) != std::string::npos) {
      top = 280;
      height = 20;
    } else if (desc.find(static_cast<char>(c)) != std::string::npos) {
      top = 280;
      height = 27;
    } else if (c == '.' || c == ',') {
      top = 296;
      height = c == '.' ? 4 : 8;
      b.width = 4;
    } else if (c == '\'') {
      height = 8;
      b.width = 4;
    } else if (c == '-') {
      top = 288;
      height = 3;
      b.width = 10;
    }
    (void)tall;
    b.top = static_cast<int16_t>(top);
    b.height = static_cast<int16_t>(height);
  }
};

TEST_F(Resolvers, EachSetByItsContext) {
  const SetGlyph cap{271, 29, 12, kRowsAll};
  const SetGlyph xh{281, 19, 12, kRowsAll};
  const SetGlyph cap_tall{270, 30, 12, kRowsAll};
  const SetGlyph desc{281, 26, 12, kRowsAll};
  struct Case {
    const char* name;
    const char* text;
    int set;
    SetGlyph g;
    int flag;
    int language;
    int want;
  };
  const Case cases[] = {
      // Case pairs: the top against the cap line and the x-line.
      {"cC near the cap line", "#at", 256, cap, 0, kLanguageEnglish, 'C'},
      {"cC at the x-line", "a#t", 256, xh, 0, kLanguageEnglish, 'c'},
      {"cC with no rows", "a#t", 256, {281, 19, 12, 0}, 0, kLanguageEnglish, -1},
      {"pP reaching below", "a#e", 259, desc, 0, kLanguageEnglish, 'p'},
      {"pP on the baseline", "A#E", 259, cap_tall, 0, kLanguageEnglish, 'P'},
      // Dots: ten in a row are dots even where one alone reads as a comma.
      {"ten low dots", "##########", 276, {297, 5, 2, kRowsAll}, 0, kLanguageEnglish, '.'},
      {"one low dot", "a#", 276, {297, 5, 2, kRowsAll}, 0, kLanguageEnglish, ','},
      {"dot on the baseline", "a#", 276, {296, 4, 4, kRowsAll}, 0, kLanguageEnglish, '.'},
      {"quote or comma high", "a#", 277, {271, 8, 4, kRowsAll}, 0, kLanguageEnglish, '\''},
      {"quote or comma low", "a#", 277, {294, 8, 4, kRowsAll}, 0, kLanguageEnglish, ','},
      {"dot or quote high", "a#", 310, {271, 8, 6, kRowsAll}, 0, kLanguageEnglish, '"'},
      {"dot or quote low", "a#", 310, {296, 4, 4, kRowsAll}, 0, kLanguageEnglish, '.'},
      // Rules: the baseline decides; without one nothing does.
      {"dash above the baseline", "a # b", 282, {288, 3, 10, kRowsAll}, 0, kLanguageEnglish, '-'},
      {"underscore on the baseline", "a # b", 282, {299, 3, 10, kRowsAll}, 0, kLanguageEnglish, '_'},
      {"rule without baseline", "a # b", 282, {299, 3, 10, 0}, 0, kLanguageEnglish, -1},
      {"dash, tilde or rule unplaced", "a # b", 311, {288, 3, 10, 0}, 0, kLanguageEnglish, -1},
      {"dash, tilde or rule on the baseline", "a # b", 311, {299, 3, 10, kRowsAll}, 0,
       kLanguageEnglish, '_'},
      // s, S and 5; 2, z and Z; o, O and 0 among letters and among digits.
      {"sS5 small", "a#e", 266, xh, 0, kLanguageEnglish, 's'},
      {"sS5 among capitals", "A#T", 266, cap_tall, 0, kLanguageEnglish, 'S'},
      {"sS5 among digits", "1#2", 266, cap_tall, 0, kLanguageEnglish, '5'},
      {"2zZ among digits", "1#3", 287, cap_tall, 0, kLanguageEnglish, '2'},
      {"2zZ small", "a#e", 287, xh, 0, kLanguageEnglish, 'z'},
      {"oO0 small", "d#g", 267, xh, 0, kLanguageEnglish, 'o'},
      {"oO0 among capitals", "D#G", 267, cap_tall, 0, kLanguageEnglish, 'O'},
      {"oO0 among digits", "1#5", 267, cap_tall, 0, kLanguageEnglish, '0'},
      // l, I, 1 and the other letter-or-digit sets.
      {"lI1 among digits", "1#5", 273, cap_tall, 0, kLanguageEnglish, '1'},
      {"lI1 among small letters", "a#e", 273, cap_tall, 0, kLanguageEnglish, 'l'},
      {"lI1 before a consonant at a word start", "go #n", 273, cap_tall, 0, kLanguageEnglish, 'I'},
      {"17 narrow", "o#", 281, {270, 30, 8, kRowsAll}, 0, kLanguageEnglish, '1'},
      {"lZ as narrow as a round letter", "o#", 278, {270, 30, 8, kRowsAll}, 0, kLanguageEnglish, 'Z'},
      {"lZ clearly wider", "o#", 278, {270, 30, 30, kRowsAll}, 0, kLanguageEnglish, 'l'},
      {"9q among digits", "1#", 275, cap_tall, 0, kLanguageEnglish, '9'},
      {"9q at the x-line", "a#a", 275, desc, 0, kLanguageEnglish, 'q'},
      {"gB8 reaching below", "a#e", 279, desc, 0, kLanguageEnglish, 'g'},
      {"gB8 among digits", "1#2", 279, cap_tall, 0, kLanguageEnglish, '8'},
      {"a8 small", "c#t", 290, xh, 0, kLanguageEnglish, 'a'},
      {"a8 tall", "1#2", 290, cap_tall, 0, kLanguageEnglish, '8'},
      {"J) before a letter", "#a", 286, cap_tall, 0, kLanguageEnglish, 'J'},
      {"J) at a word end", "a#", 286, cap_tall, 0, kLanguageEnglish, ')'},
      {"colon or bar from the cap line", "a # b", 309, cap_tall, 0, kLanguageEnglish, '|'},
      {"colon or bar from the x-line", "a # b", 309, xh, 0, kLanguageEnglish, ':'},
      {"7? at a word start", "#a", 305, cap_tall, 0, kLanguageEnglish, '7'},
      {"7? after small letters at the line end", "ab#", 305, cap_tall, 0, kLanguageEnglish, '?'},
      {"Xx% small", "a#e", 307, xh, 0, kLanguageEnglish, 'x'},
      {"i or inverted ? inside a word", "a#", 298, xh, 0, kLanguageEnglish, 'i'},
      {"B or sharp s at a word start", "#ad", 299, cap_tall, 0, kLanguageGerman, 'B'},
      {"B or sharp s inside a word", "a#e", 299, cap_tall, 0, kLanguageGerman, kCodeSharpS},
      // An answer the language does not allow comes back as no code.
      {"B or sharp s inside an English word", "a#e", 299, cap_tall, 0, kLanguageEnglish, 0},
      {"slashed O in Danish", "a#", 296, cap_tall, 0, kLanguageDanish, 147},
      {"slashed zero in English", "a#", 296, cap_tall, 0, kLanguageEnglish, 148},
  };
  for (const Case& c : cases) {
    job_language(c.language);
    build(c.text, c.set, c.g);
    ctx.case_flag = c.flag;
    ctx.language = c.language;
    int seen = 0;
    for (LineCharRecord& r : line) {
      if (r.base.code != c.set) continue;
      ++seen;
      EXPECT_EQ(resolve_ambiguity(c.set, &r, &ctx), c.want) << c.name;
    }
    EXPECT_GT(seen, 0) << c.name;
  }
}

// Every dot of a ten-dot word counts ten: the walk left from the last one
// takes in the word's first record, as the walk right from the first takes in
// the last.
TEST_F(Resolvers, EveryDotOfATenDotWordIsAFullStop) {
  job_language(kLanguageEnglish);
  build("##########", 276, {297, 5, 2, kRowsAll});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(resolve_ambiguity(276, &line[i], &ctx), '.') << i;
  // Nine are not a run: the last one reads as the comma its shape is.
  build("#########", 276, {297, 5, 2, kRowsAll});
  EXPECT_EQ(resolve_ambiguity(276, &line[8], &ctx), ',');
}

// An x-high round glyph at a loose start is the small letter; once that
// member is gone the rule names nothing and the later rules decide among
// the members left.
TEST_F(Resolvers, RoundLetterWithoutItsSmallMemberGoesOnToTheLaterRules) {
  job_language(kLanguageEnglish);
  const SetGlyph xh{281, 19, 12, kRowsAll};
  build("d#g", 267, xh);
  EXPECT_EQ(resolve_ambiguity(267, &line[1], &ctx), 'o');
  build("d#g", 267, xh);
  line[1].base.member_mask = static_cast<uint8_t>(set_full_mask(267) & ~1u);  // no 'o'
  EXPECT_EQ(resolve_ambiguity(267, &line[1], &ctx), 'O');
}

TEST_F(Resolvers, NotAllowedIsNoCodeButTheResolverStillAnswers) {
  // A caller that allows only small letters.
  build_allowed_chars(reinterpret_cast<const uint8_t*>("abcdefghijklmnopqrstuvwxyz"), kLanguageEnglish);
  build("#at", 256, {271, 29, 12, kRowsAll});
  EXPECT_EQ(resolve_set_code(256, &line[0], &ctx), 'C');
  EXPECT_EQ(resolve_ambiguity(256, &line[0], &ctx), 0);
  line[0].base.top = 281;
  EXPECT_EQ(resolve_ambiguity(256, &line[0], &ctx), 'c');
}

TEST_F(Resolvers, CaseDecisionFlagDecidesWhatRowsLeaveOpen) {
  job_language(kLanguageEnglish);
  // Far from both the cap line and the x-line: open until the last round.
  build("a#t", 256, {276, 24, 12, kRowsAll});
  line[1].ref[kRefXLine] = 284;
  line[1].ref[kRefCap] = 266;
  EXPECT_EQ(resolve_ambiguity(256, &line[1], &ctx), -1);
  ctx.case_flag = 1;
  EXPECT_EQ(resolve_ambiguity(256, &line[1], &ctx), 'c');
  line[1].base.top = 262;  // above the cap line
  EXPECT_EQ(resolve_ambiguity(256, &line[1], &ctx), 'C');
}

TEST_F(Resolvers, HalfWayBetweenCapAndXLine) {
  job_language(kLanguageEnglish);
  // Cap line 270 and x-line 276: a top at 273 is as near to one as to the
  // other. At a word start it is a capital, after a small letter not.
  for (const char* text : {"#AT", "a#t"}) {
    build(text, 256, {273, 27, 12, kRowsAll});
    for (LineCharRecord& r : line) {
      r.ref[kRefXLine] = r.ref[kRefXLine] ? 276 : 0;
      if (r.base.code == 256) r.ref[kRefXLine] = 276;
    }
    LineCharRecord& set = text[0] == '#' ? line[0] : line[1];
    EXPECT_EQ(resolve_ambiguity(256, &set, &ctx), text[0] == '#' ? 'C' : 'c') << text;
  }
}

TEST_F(Resolvers, BaselineOffFromTheFitLeavesACasePairOpen) {
  job_language(kLanguageEnglish);
  // Only the x-line and a baseline row that lies 3 pixels off the fit.
  build("a#t", 256, {281, 19, 12, kRowX | kRowFit});
  line[1].ref[kRefBaseline] = 303;
  EXPECT_EQ(resolve_ambiguity(256, &line[1], &ctx), -1);
  line[1].ref[kRefBaseline] = 300;
  EXPECT_EQ(resolve_ambiguity(256, &line[1], &ctx), 'c');
}

TEST_F(Resolvers, RemovingAMemberNeverBringsItBack) {
  job_language(kLanguageEnglish);
  // A cap-height 'cC' without an x-line would be picked as its capital; with
  // the capital removed the small letter is what is left.
  build("#AT", 256, {270, 30, 12, kRowBase | kRowCap | kRowFit});
  EXPECT_EQ(pick_set_member(&line[0], 3, line.data(), 3), 'C');
  EXPECT_EQ(set_remove_member(&line[0], 'C', 3, line.data(), 3), 1);
  EXPECT_EQ(line[0].base.code, 'c');
  EXPECT_EQ(line[0].base.member_mask, 0);
}

TEST_F(Resolvers, FontClassTellsSFromFive) {
  job_language(kLanguageEnglish);
  // Separable means: S low 10 high 40, 5 low 30 high 60.
  FontClass& fc = classes[3];
  fc.S_samples = 5;
  fc.five_samples = 5;
  fc.S_detail_lo = 10;
  fc.S_detail_hi = 40;
  fc.five_detail_lo = 30;
  fc.five_detail_hi = 60;
  build("a#", 266, {270, 30, 12, kRowsAll});
  line[1].base.font_class = 3;
  line[1].base.shape_detail = static_cast<uint16_t>((41 << 8) | 11);
  EXPECT_EQ(font_class_s_or_5(&line[1], 0, &ctx), 'S');
  line[1].base.shape_detail = static_cast<uint16_t>((59 << 8) | 29);
  EXPECT_EQ(font_class_s_or_5(&line[1], 0, &ctx), '5');
  // Mixed evidence: only the strict form gives an answer.
  line[1].base.shape_detail = static_cast<uint16_t>((59 << 8) | 11);
  EXPECT_EQ(font_class_s_or_5(&line[1], 0, &ctx), 0);
  EXPECT_EQ(font_class_s_or_5(&line[1], 1, &ctx), '5');
  // The page default class has no samples: no comparison.
  line[1].base.font_class = 0;
  EXPECT_EQ(font_class_s_or_5(&line[1], 1, &ctx), 0);
}

TEST_F(Resolvers, ShapeDetailDistance) {
  struct Case {
    int a, b, t, want;
  };
  const Case cases[] = {
      {0x1123, 0x1123, 2, 2},                 // same fields, same top
      {0x1123, 0x9123, 2, 1},                 // top fields 8 apart
      {0x0000, 0x0003, 2, -2},                // one field 3 apart: beyond t
      {0x0000, 0x0004, 2, -1},                // 2t or more
      {0x0000, 0x0003 << 9, 2, -2},           // the last field counts too
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape_detail_distance(c.a, c.b, c.t), c.want) << std::hex << c.a << " " << c.b;
}

TEST_F(Resolvers, ContextKindAndSentenceStart) {
  job_language(kLanguageEnglish);
  build("12#4", 273, {270, 30, 12, kRowsAll});
  EXPECT_EQ(char_context_kind(&line[2], &ctx), 2);
  build("ab#e", 273, {270, 30, 12, kRowsAll});
  EXPECT_EQ(char_context_kind(&line[2], &ctx), 0);
  // After a full stop a word starts a sentence; after a small letter not.
  build("so. #t", 273, {270, 30, 12, kRowsAll});
  EXPECT_EQ(sentence_start_kind(&line[3], 0, &ctx), 1);
  build("so #t", 273, {270, 30, 12, kRowsAll});
  EXPECT_EQ(sentence_start_kind(&line[2], 0, &ctx), 0);
}

// The word pass settles a set into one member and keeps the set it came from
// in the member-mask byte, where the readers of a pending set find it again.
TEST_F(Resolvers, SettledSetStaysReadableAsThePendingSet) {
  job_language(kLanguageEnglish);
  build("o a#", 273, {270, 30, 12, kRowsAll});
  LineCharRecord& l = line[2];
  l.base.font_class = 0;
  ASSERT_EQ(resolve_ambiguity(273, &l, &ctx), 'l');
  settle_word_refs_and_case(&line[1], &ctx);
  ASSERT_EQ(l.base.code, 'l');
  EXPECT_TRUE(l.base.member_mask & 0x80);
  EXPECT_EQ(255 - static_cast<int8_t>(l.base.member_mask), 273);
  // The baseline borrowing of a word skips a neighbour whose baseline is
  // off when it is (or pends) an l-I-1 set: the 'l' here lies 6 pixels
  // low, the 'o' before it on the fit.
  LineCharRecord next = line.back();
  next.base.code = 'x';
  next.base.left = static_cast<int16_t>(l.base.left + 30);
  next.base.line_flags = kLineWordStart | kLineWordEnd | kLineEnd;
  line.back().base.line_flags = static_cast<uint16_t>(line.back().base.line_flags & ~kLineEnd);
  line.push_back(next);
  line[2].ref[kRefBaseline] = 306;
  line[3].ref[kRefBaseline] = 0;
  borrow_baseline(&line[3], line.data(), 200, 3);
  EXPECT_EQ(line[3].ref[kRefBaseline], 300);
  // With the byte cleared the 'l' is an ordinary neighbour and lends its
  // offset.
  line[2].base.member_mask = 0;
  line[3].ref[kRefBaseline] = 0;
  borrow_baseline(&line[3], line.data(), 200, 3);
  EXPECT_EQ(line[3].ref[kRefBaseline], 306);
}

// A resolver that removes a member and so leaves the set with its last one
// answers with that code; the set it came from is kept all the same.
TEST_F(Resolvers, SetNarrowedToItsLastMemberStaysReadableAsThePendingSet) {
  job_language(kLanguageEnglish);
  // A full-height s-or-5 glyph: the resolver removes 's'.
  build("o a#", 304, {270, 30, 12, kRowsAll | kRowHeight});
  settle_word_refs_and_case(&line[1], &ctx);
  const CharRecord& r = line[2].base;
  ASSERT_EQ(r.code, '5');
  EXPECT_TRUE(r.member_mask & 0x80);
  EXPECT_EQ(255 - static_cast<int8_t>(r.member_mask), 304);
  // In the rounds with the case-decision flag the byte is cleared as for
  // any other settled set.
  build("o a#", 304, {270, 30, 12, kRowsAll | kRowHeight});
  ctx.case_flag = 1;
  settle_word_refs_and_case(&line[1], &ctx);
  EXPECT_EQ(line[2].base.code, '5');
  EXPECT_EQ(line[2].base.member_mask, 0);
}

}  // namespace
