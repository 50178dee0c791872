// Alternative spellings turned into records and laid over a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "lexicon/page_text.h"
#include "lexicon/word_spelling.h"
#include "lines/char_buffer.h"
#include "lines/font_stats.h"
#include "lines/page_fixture.h"

namespace {

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

class WordSpelling : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    ctx_.pass_mask = 63;
  }
  void TearDown() override {
    font_stats_clear();
    PageFixture::TearDown();
  }

  // Records of the letters side by side, `gap` apart, widths by letter.
  static std::vector<CharRecord> letters(const std::string& s, int gap = 2) {
    std::vector<CharRecord> out;
    int x = 100;
    for (char c : s) {
      CharRecord r{};
      r.code = int16_t(uint8_t(c));
      r.top = 100;
      r.left = int16_t(x);
      r.width = int16_t(c == 'i' ? 6 : c == 'm' ? 24 : 14);
      r.height = 20;
      r.font_class = 1;
      r.ink_percent = 40;
      r.median_ink_row = 11;
      r.style_slant = 3;
      r.confidence = 90;
      out.push_back(r);
      x += r.width + gap;
    }
    out.front().line_flags |= kLineWordStart;
    out.back().line_flags |= kLineWordEnd;
    return out;
  }
  // Font statistics of a page that read these letters many times.
  void learn(const std::string& s) {
    std::vector<CharRecord> w = letters(s);
    for (int k = 0; k < 12; ++k) font_stats_add(&ctx_, w.data(), w.data() + w.size(), int(w.size()), 1);
  }

  PostprocContext ctx_{};
};

TEST_F(WordSpelling, SpellingsBecomeComposedAndExpandedRecords) {
  const struct {
    const char* text;
    std::vector<int> composed;
    int compositions;
    std::vector<int> expanded;
  } cases[] = {
      // ff is tried before ffi.
      {"office", {'o', 137, 'i', 'c', 'e'}, 1, {'o', 'f', 'f', 'i', 'c', 'e'}},
      {"in to", {'i', 'n', 't', 'o'}, 0, {'i', 'n', 't', 'o'}},
      {"  flat ", {135, 'a', 't'}, 1, {'f', 'l', 'a', 't'}},
      {"o\x90" "ce", {'o', 144, 'c', 'e'}, 0, {'o', 'f', 'f', 'i', 'c', 'e'}},
  };
  for (const auto& c : cases) {
    CharRecord out[8] = {};
    int mode = -1;
    CharRecord* end = spelling_to_records(out, out + 8, u(c.text), &mode);
    ASSERT_NE(end, nullptr) << c.text;
    std::vector<int> got;
    for (CharRecord* r = out; r < end; ++r) got.push_back(r->code);
    EXPECT_EQ(got, c.composed) << c.text;
    EXPECT_EQ(mode, c.compositions) << c.text;
    mode = 1;
    end = spelling_to_records(out, out + 8, u(c.text), &mode);
    ASSERT_NE(end, nullptr) << c.text;
    got.clear();
    for (CharRecord* r = out; r < end; ++r) got.push_back(r->code);
    EXPECT_EQ(got, c.expanded) << c.text;
    EXPECT_EQ(mode, 0);
  }
  CharRecord few[3] = {};
  int mode = -1;
  EXPECT_EQ(spelling_to_records(few, few + 3, u("word"), &mode), nullptr) << "no room";
  mode = 0;
  EXPECT_EQ(spelling_to_records(few, few + 3, u("o\x90"), &mode), nullptr) << "no room to expand";
}

TEST_F(WordSpelling, InToOverIntoBreaksBetweenNAndT) {
  learn("into");
  std::vector<CharRecord> old = letters("into");
  std::vector<CharRecord> fresh(4);
  int mode = -1;
  ASSERT_EQ(spelling_to_records(fresh.data(), fresh.data() + 4, u("in to"), &mode), fresh.data() + 4);
  apply_word_spelling(old.data(), 1, &ctx_, old.data() + 4, fresh.data(), fresh.data() + 4);
  EXPECT_EQ(set_spelling_word_breaks(fresh.data(), u("in to")), 1);
  EXPECT_EQ(fresh[1].line_flags, 0x2002);
  EXPECT_EQ(fresh[2].line_flags, 0x2001);
  EXPECT_EQ(fresh[0].line_flags & 3, 0);
  EXPECT_EQ(fresh[3].line_flags & 3, 0);
  EXPECT_EQ(set_spelling_word_breaks(fresh.data(), u("into")), 0);
}

TEST_F(WordSpelling, NewLettersShareTheOldWidthByTheirExpectedWidths) {
  learn("mio");
  std::vector<CharRecord> old = letters("rnio");  // 'm' misread as "rn"
  std::vector<CharRecord> fresh(3);
  for (int k = 0; k < 3; ++k) fresh[size_t(k)].code = int16_t("mio"[k]);
  fresh[0].confidence = 77;
  fresh[0].line_flags = 0x7;
  apply_word_spelling(old.data(), 1, &ctx_, old.data() + 4, fresh.data(), fresh.data() + 3);
  const int width = old.back().left + old.back().width - old.front().left;
  EXPECT_EQ(fresh[0].left, old.front().left);
  EXPECT_EQ(fresh[0].width + fresh[1].width + fresh[2].width, width);
  EXPECT_GT(fresh[0].width, fresh[2].width);
  EXPECT_GT(fresh[2].width, fresh[1].width);
  for (int k = 0; k < 3; ++k) {
    const CharRecord& n = fresh[size_t(k)];
    if (k) {
      EXPECT_EQ(n.left, fresh[size_t(k - 1)].left + fresh[size_t(k - 1)].width);
    }
    EXPECT_EQ(n.top, 100);
    EXPECT_EQ(n.height, 20);
    EXPECT_EQ(n.line_flags, 0x2000);
    EXPECT_EQ(n.confidence, 0);
    EXPECT_EQ(n.font_class, 1);
    EXPECT_EQ(n.style_slant, 3);
    EXPECT_EQ(n.ink_percent, 0);
  }

  // One letter for one takes the old box and ink.
  CharRecord one{};
  one.code = 'o';
  apply_word_spelling(old.data() + 3, 1, &ctx_, old.data() + 4, &one, &one + 1);
  EXPECT_EQ(one.left, old[3].left);
  EXPECT_EQ(one.width, old[3].width);
  EXPECT_EQ(one.ink_percent, 40);
  EXPECT_EQ(one.median_ink_row, 11);
  EXPECT_EQ(one.line_flags, 0x2000);
}

TEST_F(WordSpelling, ASpellingOverNothingRaises7720) {
  learn("mio");
  std::vector<CharRecord> old = letters("mio");
  CharRecord one{};
  one.code = 'o';
  int code = 0;
  try {
    apply_word_spelling(old.data(), 1, &ctx_, old.data(), &one, &one + 1);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 7720);
  // No new records: nothing to do, whatever the old stretch.
  apply_word_spelling(old.data(), 1, &ctx_, old.data(), &one, &one);
  EXPECT_EQ(one.line_flags, 0);
}

}  // namespace
