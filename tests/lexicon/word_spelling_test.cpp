// Alternative spellings turned into records and laid over a word.
#include "7_lexicon/word_spelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "2_records/char_buffer.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/page_text.h"
#include "core/drawn_page.h"
#include "lines/page_fixture.h"

namespace {

// Gives the spelling literals the unsigned byte type the spelling functions take.
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Shared by the three fixtures below: it sets the pass mask and clears the font statistics that
// learn adds.
class WordSpellingBase : public PageFixture {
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
    // The same letters are added twelve times, so the statistics hold many sightings of each.
    std::vector<CharRecord> w = letters(s);
    for (int k = 0; k < 12; ++k) font_stats_add(&ctx_, w.data(), w.data() + w.size(), int(w.size()), 1);
  }

  PostprocContext ctx_{};
};

class WordSpelling : public WordSpellingBase {};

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
    // Eight records leave room for every spelling here, whether expanded or not.
    CharRecord out[8] = {};
    // mode -1 asks for composed records and comes back with the number of compositions; mode 1
    // gives the letters expanded and comes back 0.
    int mode = -1;
    CharRecord* end = spelling_to_records(out, out + 8, u(c.text), &mode);
    ASSERT_NE(end, nullptr) << c.text;
    std::vector<int> got;
    for (CharRecord* r = out; r < end; ++r) got.push_back(r->code);
    EXPECT_EQ(got, c.composed) << c.text;
    // "office" composes its ff into one record and leaves 'i' apart, "  flat " loses its spaces
    // and composes fl, "in to" only drops its space, and the composed input byte passes through
    // without counting.
    EXPECT_EQ(mode, c.compositions) << c.text;
    mode = 1;
    end = spelling_to_records(out, out + 8, u(c.text), &mode);
    ASSERT_NE(end, nullptr) << c.text;
    got.clear();
    for (CharRecord* r = out; r < end; ++r) got.push_back(r->code);
    // Expanded, each composed record becomes its letters, and the composed input byte opens into
    // three.
    EXPECT_EQ(got, c.expanded) << c.text;
    EXPECT_EQ(mode, 0);
  }
  CharRecord few[3] = {};
  int mode = -1;
  // "word" needs four records, but only three fit.
  EXPECT_EQ(spelling_to_records(few, few + 3, u("word"), &mode), nullptr) << "no room";
  mode = 0;
  // The input expands to four records, one more than fit.
  EXPECT_EQ(spelling_to_records(few, few + 3, u("o\x90"), &mode), nullptr) << "no room to expand";
}

TEST_F(WordSpelling, InToOverIntoBreaksBetweenNAndT) {
  learn("into");
  std::vector<CharRecord> old = letters("into");
  std::vector<CharRecord> fresh(4);
  int mode = -1;
  // Composing "in to" gives four records, which fill fresh exactly.
  ASSERT_EQ(spelling_to_records(fresh.data(), fresh.data() + 4, u("in to"), &mode), fresh.data() + 4);
  // Lays the four letters over the old "into" so they carry its geometry before the break is set.
  apply_word_spelling(old.data(), 1, &ctx_, old.data() + 4, fresh.data(), fresh.data() + 4);
  EXPECT_EQ(set_spelling_word_breaks(fresh.data(), u("in to")), 1);
  // The 0x2000 bit from laying stays; each side of the break gets its own low bit, and the outer
  // letters get none.
  EXPECT_EQ(fresh[1].line_flags, 0x2002);
  EXPECT_EQ(fresh[2].line_flags, 0x2001);
  EXPECT_EQ(fresh[0].line_flags & 3, 0);
  EXPECT_EQ(fresh[3].line_flags & 3, 0);
  // Without a space, no break is set.
  EXPECT_EQ(set_spelling_word_breaks(fresh.data(), u("into")), 0);
}

TEST_F(WordSpelling, NewLettersShareTheOldWidthByTheirExpectedWidths) {
  learn("mio");
  // The old stretch runs from 100 to 154, 54 pixels, for three new letters.
  std::vector<CharRecord> old = letters("rnio");  // 'm' misread as "rn"
  std::vector<CharRecord> fresh(3);
  for (int k = 0; k < 3; ++k) fresh[size_t(k)].code = int16_t("mio"[k]);
  fresh[0].confidence = 77;
  fresh[0].line_flags = 0x7;
  // 'm' expects the most width and 'i' the least, so the 54 pixels are shared in that order and
  // the letters touch end to end.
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
    // Each laid record loses the confidence and ink of the old ones, has its earlier flags
    // replaced by 0x2000, and takes the font class and slant of the old records.
    EXPECT_EQ(n.confidence, 0);
    EXPECT_EQ(n.font_class, 1);
    EXPECT_EQ(n.style_slant, 3);
    EXPECT_EQ(n.ink_percent, 0);
  }

  // One letter for one takes the old box and ink.
  CharRecord one{};
  one.code = 'o';
  // The last old letter, 'o', is replaced by a single new letter.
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
    // An empty old stretch cannot take a new letter, so the call throws 7720; if it does not, code
    // stays 0.
    apply_word_spelling(old.data(), 1, &ctx_, old.data(), &one, &one + 1);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 7720);
  // No new records: nothing to do, whatever the old stretch.
  apply_word_spelling(old.data(), 1, &ctx_, old.data(), &one, &one);
  // Nothing was written to the record.
  EXPECT_EQ(one.line_flags, 0);
}

}  // namespace

namespace {

class AlignedSpelling : public WordSpellingBase {};

// Collects each record's code as one char, which is enough for the letter codes used here.
std::string codes(const CharRecord* first, const CharRecord* end) {
  std::string s;
  for (const CharRecord* p = first; p < end; ++p) s += char(p->code);
  return s;
}

TEST_F(AlignedSpelling, SharedLettersKeepTheirRecordsAndTheRestTakeTheOldGeometry) {
  // Twelve letters cover every old and new text in the cases.
  learn("housetimcats");
  const struct {
    const char* old_text;
    const char* new_text;
    const char* kept;  // per new letter: 'k' the old record kept whole, 'n' a new letter
  } cases[] = {
      {"hause", "house", "knkkk"},
      {"tirne", "time", "kknk"},  // rn read for m
      {"cat", "cats", "kknn"},    // the last shared letter goes with the new one
      {"cats", "cat", "kkn"},
      {"xyz", "ab", "nn"},        // nothing shared: laid over the whole
  };
  // Kept letters keep confidence 90 and lack the 0x2000 bit; new letters have confidence 0 and
  // carry it; every letter keeps top 100.
  for (const auto& c : cases) {
    std::vector<CharRecord> old = letters(c.old_text);
    const size_t n = strlen(c.new_text);
    std::vector<CharRecord> fresh(n);
    for (size_t k = 0; k < n; ++k) fresh[k].code = int16_t(c.new_text[k]);
    ASSERT_EQ(apply_aligned_spelling(&ctx_, old.data(), old.data() + old.size(), fresh.data(),
                                     fresh.data() + n),
              1)
        << c.old_text;
    EXPECT_EQ(codes(fresh.data(), fresh.data() + n), c.new_text) << c.old_text;
    for (size_t k = 0; k < n; ++k) {
      const CharRecord& r = fresh[k];
      const bool kept = c.kept[k] == 'k';
      EXPECT_EQ(r.confidence, kept ? 90 : 0) << c.old_text << " " << k;
      EXPECT_EQ(bool(r.line_flags & 0x2000), !kept) << c.old_text << " " << k;
      EXPECT_EQ(r.top, 100) << c.old_text << " " << k;
    }
    // Word start and end come from the old stretch's ends.
    EXPECT_EQ(fresh.front().line_flags & 0xDFFF, kLineWordStart) << c.old_text;
    EXPECT_EQ(fresh.back().line_flags & 0xDFFF, kLineWordEnd) << c.old_text;
    // The new letters cover the old stretch from its left edge to its right.
    EXPECT_EQ(fresh.front().left, old.front().left) << c.old_text;
    EXPECT_EQ(fresh.back().left + fresh.back().width, old.back().left + old.back().width) << c.old_text;
  }
}

TEST_F(AlignedSpelling, ALetterStandingForTwoSpansBoth) {
  learn("time");
  std::vector<CharRecord> old = letters("tirne");
  std::vector<CharRecord> fresh(4);
  for (int k = 0; k < 4; ++k) fresh[size_t(k)].code = int16_t("time"[k]);
  ASSERT_EQ(apply_aligned_spelling(&ctx_, old.data(), old.data() + 5, fresh.data(), fresh.data() + 4), 1);
  // 'm' (fresh[2]) spans the old 'r' and 'n': it starts at old[2]'s left and ends at old[3]'s
  // right edge.
  EXPECT_EQ(fresh[2].left, old[2].left);
  EXPECT_EQ(fresh[2].left + fresh[2].width, old[3].left + old[3].width);
  EXPECT_EQ(fresh[2].font_class, 1);
  // 'e' goes back to the old 'e' at old[4].
  EXPECT_EQ(fresh[3].left, old[4].left);
}

TEST_F(AlignedSpelling, AcrossAJoinedGlyphTheRunsGiveTheirEdgeLetters) {
  learn("abcdx");
  for (const uint32_t joined : {0u, 0x1000u, 0x20000u}) {
    std::vector<CharRecord> old = letters("abcd");
    // 'b' and 'c' get the same flag value; 0 is the unjoined case.
    old[1].flags |= joined;
    old[2].flags |= joined;
    std::vector<CharRecord> fresh(4);
    for (int k = 0; k < 4; ++k) fresh[size_t(k)].code = int16_t("abxd"[k]);
    ASSERT_EQ(apply_aligned_spelling(&ctx_, old.data(), old.data() + 4, fresh.data(), fresh.data() + 4), 1);
    // 'b' is kept whole unless it is joined to the 'c' that changes.
    EXPECT_EQ(bool(fresh[1].line_flags & 0x2000), joined != 0) << joined;
    EXPECT_EQ(fresh[1].confidence, joined ? 0 : 90) << joined;
    // The 'd' after the changed letter keeps its record either way.
    EXPECT_EQ(fresh[3].confidence, 90) << joined;
  }
}

TEST_F(AlignedSpelling, NewLettersTakeTheFontOfTheNearestLetterWhenNothingMatches) {
  learn("abxyz");
  // letters also builds a record for the space, at index 2; it becomes a reject with no class.
  std::vector<CharRecord> line = letters("ab xyz");
  line[0].font_class = 3;
  line[1].font_class = 4;
  line[2].font_class = -1;  // the space-less gap record stands for nothing
  line[2].code = kCodeReject;
  line[3].font_class = -1;
  line[4].font_class = -1;
  line[5].font_class = -1;
  // The context's record range is where the nearest classed letter is looked for.
  ctx_.records_first = line.data();
  ctx_.records_end = line.data() + line.size();
  CharRecord fresh[2] = {};
  fresh[0].code = 'q';
  fresh[1].code = 'r';
  ASSERT_EQ(apply_aligned_spelling(&ctx_, line.data() + 3, line.data() + 6, fresh, fresh + 2), 1);
  // "xyz" has no class of its own, so both new letters take class 4 from 'b', the nearest classed
  // letter, not class 3 from 'a'.
  EXPECT_EQ(fresh[0].font_class, 4);
  EXPECT_EQ(fresh[1].font_class, 4);
  // With no letter around at all the class is 1.
  ctx_.records_first = line.data() + 3;
  ctx_.records_end = line.data() + 6;
  ASSERT_EQ(apply_aligned_spelling(&ctx_, line.data() + 3, line.data() + 6, fresh, fresh + 2), 1);
  EXPECT_EQ(fresh[0].font_class, 1);
}

TEST_F(AlignedSpelling, EmptyStretchesAreLeftAlone) {
  std::vector<CharRecord> old = letters("ab");
  CharRecord fresh[2] = {};
  fresh[0].code = 'a';
  // An empty old stretch gives 0.
  EXPECT_EQ(apply_aligned_spelling(&ctx_, old.data(), old.data(), fresh, fresh + 1), 0);
  // With no new letters the result is also 0, and fresh[0] is left as it was.
  EXPECT_EQ(apply_aligned_spelling(&ctx_, old.data(), old.data() + 2, fresh, fresh), 0);
  EXPECT_EQ(fresh[0].line_flags, 0);
}

}  // namespace

namespace {

// Adds a drawn page so that laying can fit letters to real ink.
class FittedSpelling : public WordSpellingBase {
 protected:
  // Ink in rows 105..119 over columns [from, to).
  void ink_columns(int from, int to) {
    // The page is 1600 by 2208; the callback marks a pixel as ink when it returns true.
    store_drawn_page(1600, 2208,
                     [=](int y, int x) { return y >= 105 && y < 120 && x >= from && x < to; });
  }
};

TEST_F(FittedSpelling, ALetterOverOldGlyphsNoWiderThanItTakesTheirInk) {
  learn("rnmly");
  // "rn" read where the page shows one glyph: the new 'm' covers both.
  std::vector<CharRecord> old = letters("rn");
  // Ink runs from one past the old 'r''s left edge to one before the old 'n''s right edge: one
  // glyph under both records.
  ink_columns(old[0].left + 1, old[1].left + old[1].width - 1);
  CharRecord m{};
  m.code = 'm';
  CharRecord two[2] = {m, m};
  two[1].code = 'e';
  // Only the first record, 'm', is laid; 'e' lies outside the range passed.
  apply_word_spelling(old.data(), 1, &ctx_, old.data() + 2, two, two + 1);  // one for two
  // The 'm' fits the ink: rows 105 to 119 give top 105 and height 15, its left is one past the old
  // left, and the box is fully inked, hence 100 percent.
  EXPECT_EQ(two[0].top, 105);
  EXPECT_EQ(two[0].height, 15);
  EXPECT_EQ(two[0].left, old[0].left + 1);
  EXPECT_EQ(two[0].ink_percent, 100);
}

// The line's correction clears, before each spelling, only the records
// the spellings before it reached: turning a spelling into records,
// laying it over the word (with the page's ink to fit to) and giving it
// its word breaks must write nothing past its last record.
TEST_F(FittedSpelling, LayingASpellingWritesNothingPastItsLastRecord) {
  learn("housetimcatsrnly");
  const struct {
    const char* old_text;
    const char* new_text;
  } cases[] = {
      {"hause", "house"}, {"tirne", "time"}, {"cat", "cats"}, {"cats", "cat"}, {"xyz", "ab"},
      {"rn", "m"},        {"m", "iy"},       {"into", "in to"}, {"office", "of fice"}, {"efface", "effaces"},
  };
  // 32 records leave room past every spelling; the sentinel fills them so that any write past the
  // end shows up.
  constexpr int kRoom = 32;
  constexpr uint8_t kSentinel = 0x5A;
  int laid = 0;
  for (const auto& c : cases) {
    std::vector<CharRecord> old = letters(c.old_text);
    ink_columns(old.front().left + 1, old.back().left + old.back().width - 1);
    int mode = -1;
    for (int pass = 0; pass < 2; ++pass) {
      // A second pass runs only when the first one composed something; mode then holds that count
      // and asks for the expanded form.
      if (pass == 1 && mode <= 0) break;
      std::vector<CharRecord> buffer(kRoom);
      std::memset(static_cast<void*>(buffer.data()), kSentinel, sizeof(CharRecord) * kRoom);
      CharRecord* end = spelling_to_records(buffer.data(), buffer.data() + kRoom, u(c.new_text), &mode);
      ASSERT_NE(end, nullptr) << c.new_text;
      const size_t n = size_t(end - buffer.data());
      auto untouched = [&]() {
        // Compares every byte from the end of the laid records to the end of the buffer against
        // the sentinel.
        const auto* b = reinterpret_cast<const uint8_t*>(end);
        const auto* e = reinterpret_cast<const uint8_t*>(buffer.data() + kRoom);
        return std::all_of(b, e, [](uint8_t x) { return x == kSentinel; });
      };
      EXPECT_TRUE(untouched()) << c.new_text << ": spelling_to_records";
      // The laid records start cleared, as the correction clears them.
      for (size_t k = 0; k < n; ++k) {
        // Each laid record is zeroed except for its code.
        const int16_t code = buffer[k].code;
        std::memset(static_cast<void*>(&buffer[k]), 0, sizeof(CharRecord));
        buffer[k].code = code;
      }
      ASSERT_EQ(apply_aligned_spelling(&ctx_, old.data(), old.data() + old.size(), buffer.data(), end), 1);
      EXPECT_TRUE(untouched()) << c.old_text << " -> " << c.new_text << ": apply_aligned_spelling";
      set_spelling_word_breaks(buffer.data(), u(c.new_text));
      EXPECT_TRUE(untouched()) << c.old_text << " -> " << c.new_text << ": set_spelling_word_breaks";
      ++laid;
    }
  }
  // laid counts passes, so more passes than cases shows that at least one spelling was also laid
  // in expanded form.
  EXPECT_GT(laid, int(std::size(cases))) << "ligatures give some spellings a second, expanded form";
}

TEST_F(FittedSpelling, AnOldGlyphWiderThanTheLetterGivesItNothing) {
  learn("imy");
  // One wide glyph respelt "iy": 'y' stands over most of it, but neither
  // letter may take the whole glyph's ink.
  std::vector<CharRecord> old = letters("m");
  // Ink fills the whole 24-wide 'm' box.
  ink_columns(old[0].left, old[0].left + old[0].width);
  CharRecord ly[2] = {};
  ly[0].code = 'i';
  ly[1].code = 'y';
  // Two new letters are laid over one old glyph.
  apply_word_spelling(old.data(), 1, &ctx_, old.data() + 1, ly, ly + 2);
  for (const CharRecord& r : ly) {
    // Top stays at 100, not the ink's 105: neither letter was fitted to the ink.
    EXPECT_EQ(r.top, 100) << char(r.code);
    EXPECT_LT(r.width, old[0].width) << char(r.code);
  }
  // The two letters meet, with 'i' ending where 'y' starts.
  EXPECT_EQ(ly[0].left + ly[0].width, ly[1].left);
}

}  // namespace
