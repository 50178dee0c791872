// Page font classes: small capitals paired with the capitals of their
// font, and the second pass giving a line's unclassed records a class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/records.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/font_groups.h"
#include "6_lines/line_context.h"
#include "6_lines/page_font_classes.h"
#include "page_fixture.h"

namespace {

FontClass measured(int small_caps, int cap, int x) {
  FontClass f{};
  f.samples = 24;
  f.small_caps = static_cast<int8_t>(small_caps);
  f.cap_height = static_cast<int16_t>(cap);
  f.cap_samples = cap ? 12 : 0;
  f.x_height = static_cast<int16_t>(x);
  f.x_samples = x ? 12 : 0;
  return f;
}

TEST(PageClassPairs, SmallCapitalsPairWithTheCapitalsOfTheirFont) {
  // A small-capital class (capitals 30, small capitals 22 as its
  // x-height) against a class of unknown state whose only height is 22 or
  // 26: they pair when the small capitals match the other's capitals.
  struct Case {
    const char* what;
    FontClass a, b;
    bool compatible;
  };
  const Case cases[] = {
      {"small capitals as tall as the other's capitals", measured(1, 30, 22), measured(0, 22, 0), true},
      {"the same, sides swapped", measured(0, 22, 0), measured(1, 30, 22), true},
      {"small capitals shorter than the other's capitals", measured(1, 30, 22), measured(0, 26, 0), false},
      {"neither in small capitals", measured(0, 30, 22), measured(0, 22, 0), false},
      {"small capitals against a disproved class", measured(1, 30, 22), measured(-1, 22, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(font_classes_compatible(c.a, c.b, 0) > 0, c.compatible) << c.what;
  }
}

TEST(PageClassPairs, TheFinalMergeComparesOnlyPairsWithAClassOfThisBatch) {
  // Three classes of one font and size; groups 1..3 name them.
  struct Case {
    int before;  // classes that existed after the previous batch
    int count;   // classes left
    std::vector<int16_t> codes;
  };
  const Case cases[] = {
      {0, 1, {0, 1, 1, 1}},  // the page's first batch: all one class
      {2, 2, {0, 1, 2, 1}},  // 1 and 2 were compared before: only 3 merges
      {3, 3, {0, 1, 2, 3}},  // nothing new: nothing compared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    FontClass table[kFontClassSlots] = {};
    for (int k = 1; k <= 3; ++k) table[k] = measured(0, 30, 20);
    std::vector<int16_t> codes = {0, 1, 2, 3};
    int count = 3;
    final_merge(table, codes.data(), 3, &count, c.before);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(codes, c.codes);
  }
}

// A line of records in the context's current buffer and the page buffer,
// with the work tables the second pass measures a run with.
class SecondPassClasses : public PageFixture {
 protected:
  struct Rec {
    int code;
    int font_class;
    int slant;  // style/slant byte
    uint16_t line_flags;
  };

  LineContext& line_of(const std::vector<Rec>& recs) {
    line_.assign(recs.size() + 4, LineCharRecord{});
    int x = 100;
    for (size_t i = 0; i < recs.size(); ++i) {
      LineCharRecord& l = line_[i];
      CharRecord& r = l.base;
      r.code = static_cast<int16_t>(recs[i].code);
      const bool tall = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZbdfhklt").find(static_cast<char>(r.code)) !=
                        std::string::npos;
      r.height = static_cast<int16_t>(tall ? 30 : 20);
      r.top = static_cast<int16_t>(300 - r.height);
      r.left = static_cast<int16_t>(x);
      r.width = 16;
      x += 20;
      r.font_class = static_cast<int16_t>(recs[i].font_class);
      r.style_slant = static_cast<uint8_t>(recs[i].slant);
      r.line_flags = recs[i].line_flags;
      r.ink_percent = 40;
      if (code_is_set(r.code)) r.member_mask = 0x3;
      l.fit_baseline = 300;
      l.ref[kRefBaseline] = 300;
    }
    page_.assign(kPageRecordsMax, CharRecord{});
    work_.assign(kPageRecordsMax, 0);
    groups_.assign(kFontGroupSlots, FontClass{});
    codes_.assign(kFontGroupSlots, 0);
    ctx_ = LineContext{};
    ctx_.current = line_.data();
    ctx_.line_count = static_cast<int>(recs.size());
    ctx_.line_start = 0;
    ctx_.char_records = page_.data();
    ctx_.char_capacity = kPageRecordsMax;
    ctx_.font_table = table_;
    ctx_.font_class_count = 1;
    ctx_.tolerance = 3;
    ctx_.record_work = work_.data();
    ctx_.font_groups = groups_.data();
    ctx_.group_codes = codes_.data();
    return ctx_;
  }

  std::vector<LineCharRecord> line_;
  std::vector<CharRecord> page_;
  std::vector<int16_t> work_;
  std::vector<FontClass> groups_;
  std::vector<int16_t> codes_;
  FontClass table_[kFontClassSlots] = {};
  LineContext ctx_{};
};

constexpr uint16_t kS = kLineWordStart, kE = kLineWordEnd, kL = kLineWordEnd | kLineEnd;
constexpr int kUp = 1, kItalic = 5;

TEST_F(SecondPassClasses, UnclassedRecordsTakeTheirNeighboursClassOrOneOfTheirOwn) {
  // Class 1: upright text, capitals 30, x-height 20, many slant samples.
  table_[1] = measured(0, 30, 20);
  table_[1].style_code = 1;
  table_[1].slant_samples = 20;
  struct Case {
    const char* what;
    std::vector<Rec> line;
    int answer;
    std::vector<int> classes;  // after the pass
    int class_count;
  };
  const std::vector<Case> cases = {
      {"no class anywhere on the line",
       {{'o', 0, kUp, kS}, {'n', 0, kUp, 0}, {'e', 0, kUp, kL}},
       1, {0, 0, 0}, 1},
      {"an upright word between words of class 1",
       {{'t', 1, kUp, kS}, {'o', 1, kUp, kE}, {'s', 0, kUp, kS}, {'e', 0, kUp, kE},
        {'a', 1, kUp, kS}, {'n', 1, kUp, kL}},
       0, {1, 1, 1, 1, 1, 1}, 1},
      {"a set in the run asks for the word passes again",
       {{'t', 1, kUp, kS}, {'o', 1, kUp, kE}, {266, 0, kUp, kS}, {'e', 0, kUp, kE},
        {'a', 1, kUp, kS}, {'n', 1, kUp, kL}},
       1, {1, 1, 1, 1, 1, 1}, 1},
      // The word's slant is read over its own records: the first letter has
      // none, the three after it lean.
      {"an italic word after upright text gets a class of its own",
       {{'t', 1, kUp, kS}, {'h', 1, kUp, 0}, {'e', 1, kUp, kE},
        {'w', 0, 0, kS}, {'o', 0, kItalic, 0}, {'r', 0, kItalic, 0}, {'d', 0, kItalic, kL}},
       0, {1, 1, 1, 2, 2, 2, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineContext& ctx = line_of(c.line);
    EXPECT_EQ(font_class_test_page(&ctx), c.answer);
    std::vector<int> got;
    for (size_t i = 0; i < c.line.size(); ++i) got.push_back(line_[i].base.font_class);
    EXPECT_EQ(got, c.classes);
    EXPECT_EQ(ctx.font_class_count, c.class_count);
    if (c.class_count == 2) {
      EXPECT_EQ(table_[2].style_code, kItalic);
    }
  }
}

TEST_F(SecondPassClasses, ARunInASmallCapitalClassIsMarkedAsSmallCapitals) {
  // "Word" set in small capitals: a capital as tall as the capitals, the
  // rest as tall as the small capitals; the run takes class 1 before it.
  table_[1] = measured(1, 30, 22);
  LineContext& ctx = line_of({{'A', 1, kUp, kS}, {'B', 1, kUp, kE},
                              {'W', 0, kUp, kS}, {'o', 0, kUp, 0}, {'R', 0, kUp, kL}});
  line_[4].base.height = 22;
  line_[4].base.top = 278;
  font_class_test_page(&ctx);
  for (int i = 2; i < 5; ++i) {
    const CharRecord& r = line_[static_cast<size_t>(i)].base;
    EXPECT_EQ(r.font_class, 1) << i;
    EXPECT_TRUE(r.line_flags & kLineSmallCaps) << i;
  }
  // The tall capital starts the small-capital word; the small one does not.
  EXPECT_EQ(line_[2].base.line_flags & (kLineSmallCapsFirst | kLinePending),
            kLineSmallCapsFirst | kLinePending);
  EXPECT_FALSE(line_[4].base.line_flags & kLineSmallCapsFirst);
  EXPECT_TRUE(line_[3].base.line_flags & kLinePending);  // lower case: decide again
}

}  // namespace
