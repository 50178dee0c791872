// Word classes, run-together words, substitution rules and the shared-glyph
// letter swap of a finished batch, over the built-in English dictionary.
#include "7_lexicon/word_postfix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "2_records/char_buffer.h"
#include "2_records/code_maps.h"
#include "2_records/page_glyph_store.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_session.h"
#include "7_lexicon/word_rules.h"
#include "dictionary_page_fixture.h"

namespace {

// Gives a string literal the unsigned byte type the word functions take.
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Opens dictionary 1 for each test and restores the glyph store's last id afterwards.
class WordPostfix : public DictionaryPageFixture {
 protected:
  void SetUp() override {
    DictionaryPageFixture::SetUp();
    open_dictionary(1);
  }
  void TearDown() override {
    // The shared-glyph test moves last_id to 3010; restoring kStoreKeptIdLimit stops that change
    // from reaching later tests.
    glyph_store_state().last_id = kStoreKeptIdLimit;
    DictionaryPageFixture::TearDown();
  }

  // Appends the words of `line` (spaces between words) to `buf`: letters 16
  // wide, 2 apart, words 12 apart; a '|' inside a word stands for a gap of
  // `wide` pixels without a word break. Ends with a newline record.
  static void add_line(std::vector<CharRecord>& buf, const std::string& line, int wide = 12,
                       int top = 100) {
    int x = 100;
    bool start = true;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // A space ends the word on the record before it and widens the step: 18 + 10 leaves a
      // 12-pixel gap between words.
      if (c == ' ') {
        buf.back().line_flags |= kLineWordEnd;
        x += 10;
        start = true;
        continue;
      }
      if (c == '|') {
        // The next letter starts at the previous left + 16 + wide, a gap of exactly wide pixels
        // with no word break, for example 14 in the run-together test.
        x += wide - 2;
        continue;
      }
      CharRecord r{};
      r.code = int16_t(uint8_t(c));
      r.top = int16_t(top);
      r.left = int16_t(x);
      r.width = 16;
      r.height = 20;
      r.confidence = 90;
      r.font_class = 1;
      if (start) r.line_flags |= kLineWordStart;
      start = false;
      buf.push_back(r);
      x += 18;
    }
    // The last letter closes both the word and the line; the newline record after it belongs to no
    // word.
    buf.back().line_flags |= kLineWordEnd | kLineEnd;
    CharRecord nl{};
    nl.code = kCodeNewline;
    buf.push_back(nl);
  }

  // The text of records [first, end), words separated by spaces.
  static std::string text_of(const CharRecord* first, const CharRecord* end) {
    char out[512];
    chars_to_text(first, end, 15, out, sizeof out, "");
    return out;
  }

};

TEST_F(WordPostfix, WordsAreClassedByTheirLetters) {
  const struct {
    const char* text;
    int word_class;
  } cases[] = {
      {"at", 6},     {".,a", 5},   {"a.,;", 5},  {"ab,.;!", 5}, {"house", 1},  {"HOUSE", 2},
      {"1234", 3},   {"House", 4}, {"HOUSe", 2}, {"hoUse", 1},  {"a12b3", 8}, {"a1b2c", 1},  {"house.", 1},
  };
  // Trailing punctuation leaves "house." in the same class as "house", while a single letter with
  // punctuation falls in class 5 and the two letters "at" in class 6.
  for (const auto& c : cases) EXPECT_EQ(classify_word_text(u(c.text)), c.word_class) << c.text;
  // Classes 1 to 4 each map to their own flag bit, and class 6 maps to none.
  EXPECT_EQ(word_class_flag(1), 8);
  EXPECT_EQ(word_class_flag(2), 0x10);
  EXPECT_EQ(word_class_flag(4), 0x20);
  EXPECT_EQ(word_class_flag(3), 0x40);
  EXPECT_EQ(word_class_flag(6), 0);
}

TEST_F(WordPostfix, SplitsAreAllowedOnlyBetweenFittingCodes) {
  const struct {
    char a, b;
    int allowed;
  } cases[] = {
      {'a', 'b', 1},  {'i', 'n', 0},  {'n', 'l', 0},  {'I', 'a', 0},  {'L', 'a', 0},  {'a', 'L', 1},
      {'5', 'a', 1},  {'a', '5', 0},  {'0', '5', 0},  {'2', '5', 1},  {',', '(', 1},  {'.', '$', 1},
      {'.', ',', 0},  {',', '5', 1},  {'.', '5', 0},  {'5', '(', 1},  {'a', '\'', 1}, {'a', '.', 0},
      {'\'', 'a', 1}, {'(', 'a', 0},
  };
  // Each row gives a left code, a right code and whether a word may be split between them; 'i'
  // then 'n' and 'n' then 'l' never split.
  for (const auto& c : cases)
    EXPECT_EQ(split_allowed_between(c.a, c.b), c.allowed) << c.a << c.b;
}

TEST_F(WordPostfix, GapStatisticsSetOneWideGapApart) {
  const int gaps[] = {2, 10, 2};
  GapStatistics s{};
  // Gaps of 2, 10 and 2 pixels; the statistics are kept in tenths of a pixel.
  gap_statistics(gaps, 3, &s);
  EXPECT_EQ(s.median, 22);  // tenths, within bin 2
  EXPECT_EQ(s.deviation, 0);  // the wide gap lies beyond an empty stretch
  EXPECT_EQ(s.largest, 100);
  // The largest gap, 100, is above this threshold, so it stands apart from the others.
  EXPECT_EQ(split_threshold(s), 65);
  const int even[] = {3, 3, 3, 3};
  gap_statistics(even, 4, &s);
  EXPECT_LT(s.largest, split_threshold(s)) << "no gap stands out";
  // With no gaps, median and largest both stay at 1.
  gap_statistics(gaps, 0, &s);
  EXPECT_EQ(s.median, 1);
  EXPECT_EQ(s.largest, 1);
}

TEST_F(WordPostfix, RunTogetherWordsSplitAtTheirWideGap) {
  const struct {
    const char* line;
    int split_after;  // record index of the new word end, -1 none
  } cases[] = {
      {"we|not", 1},     // two known words read without their space
      {"hi|lot", -1},    // never between i and l
      {"of|an", 1},      // four records
      {"wenot", -1},     // no gap stands out
      {"xq|zv", -1},     // neither part is known
  };
  for (const auto& c : cases) {
    std::vector<CharRecord> buf;
    // Gaps marked '|' are 14 pixels wide, against 2 between the other letters.
    add_line(buf, c.line, 14);
    // n leaves out the closing newline record.
    const int n = int(buf.size()) - 1;
    classify_line_words(buf.data(), n, session_);
    split_runon_words(buf.data(), n, session_);
    int ends = 0;
    // The last letter always carries a word end, so only ends before it are counted, and each must
    // be followed by a new word start.
    for (int i = 0; i + 1 < n; ++i)
      if (buf[i].line_flags & kLineWordEnd) {
        ++ends;
        EXPECT_EQ(i, c.split_after) << c.line;
        EXPECT_TRUE(buf[i + 1].line_flags & kLineWordStart) << c.line;
      }
    EXPECT_EQ(ends, c.split_after < 0 ? 0 : 1) << c.line;
  }
}

TEST_F(WordPostfix, ALineOfMostlyUnknownWordsIsLeftAlone) {
  std::vector<CharRecord> buf;
  add_line(buf, "xqzv qqxz zzqv the");
  const int n = int(buf.size()) - 1;
  // Returns 1 only when fewer than a quarter of the words are known: 1 of 4 is exactly 25 percent
  // and gives 0, while 1 of 5 gives 1.
  EXPECT_EQ(classify_line_words(buf.data(), n, session_), 0) << "1 of 4 known: not below a quarter";
  buf.clear();
  add_line(buf, "xqzv qqxz zzqv wxqz the");
  EXPECT_EQ(classify_line_words(buf.data(), int(buf.size()) - 1, session_), 1);
  buf.clear();
  add_line(buf, "xqzv the");
  EXPECT_EQ(classify_line_words(buf.data(), int(buf.size()) - 1, session_), 0);
  // Records 0 to 3 are "xqzv" and record 5 is the 'h' of "the" (records 4 to 6), so a word's class
  // and known mark are set on its middle letters too.
  EXPECT_EQ(buf[0].word_flags, kWordClassLower);
  EXPECT_EQ(buf[5].word_flags, kWordClassLower | kWordKnown);
}

TEST_F(WordPostfix, RuleKindsFollowTheTwoLengths) {
  // Rows are the first length, 0 to 3, and columns the second; where both are nonzero the kind is
  // 3*(p-1) + r (2 and 3 give 6), and any zero gives 10.
  const int kinds[4][4] = {{10, 10, 10, 10}, {10, 1, 2, 3}, {10, 4, 5, 6}, {10, 7, 8, 9}};
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rule_edit_kind(p, r), kinds[p][r]) << p << r;
  // A first length above 3 also gives 10.
  EXPECT_EQ(rule_edit_kind(4, 1), 10);
}

TEST_F(WordPostfix, ARewriteNeedsExactlyOneKnownResult) {
  WordRule table[] = {
      {"q", "e", 0, 0, 10, 0},  // words of 8 or more
      {"v", "a", 0, 0, 3, 0},   {"v", "e", 0, 0, 3, 0},  // both give known words
      {"z", "t", 0, 0, 99, 0},  // a placeholder
  };
  int16_t index[256];
  // index maps a byte to the first rule whose pattern starts with it; table[1].run counts the two
  // adjacent 'v' rules, and their kind is rule_edit_kind(1, 1).
  rule_index_build(4, table, index);
  EXPECT_EQ(index['q'], 0);
  EXPECT_EQ(index['v'], 1);
  EXPECT_EQ(table[1].run, 2);
  EXPECT_EQ(table[1].kind, 1);
  // No rule begins with 'a'.
  EXPECT_EQ(index['a'], -1);
  const struct {
    const char* word;
    const char* result;  // "" none
  } cases[] = {
      {"qlephant", "elephant"}, {"qxample", ""}, {"vnd", ""}, {"zhe", ""}, {"", ""},
  };
  // "qxample" would become a known word but has only 7 letters; "vnd" becomes both "and" and
  // "end", so there is no single result; the empty word matches nothing.
  for (const auto& c : cases) {
    int at = -1;
    uint8_t out[128] = {};
    const WordRule* rule = rule_rewrite_word(u(c.word), session_, table, index, &at, out);
    if (*c.result) {
      ASSERT_NE(rule, nullptr) << c.word;
      EXPECT_STREQ(reinterpret_cast<char*>(out), c.result);
      // at is the offset of the rewritten stretch, here 0 for a first letter.
      EXPECT_EQ(at, 0);
    } else {
      EXPECT_EQ(rule, nullptr) << c.word;
    }
  }
}

TEST_F(WordPostfix, TheBuiltInEnglishRulesMendAMisreadWord) {
  const WordRuleSet* set = word_rules_for_language(1);
  ASSERT_NE(set, nullptr);
  // Language 1 has 200 rules in its first table and 82 in its second.
  EXPECT_EQ(set->counts[0], 200);
  EXPECT_EQ(set->counts[1], 82);
  EXPECT_EQ(word_rules_for_language(0x20)->counts[0], 46);
  EXPECT_EQ(word_rules_for_language(0x80)->counts[0], 2);
  // Language 4 has no rule set.
  EXPECT_EQ(word_rules_for_language(4), nullptr);
  int16_t index[256];
  // Only the first table is indexed and used here.
  rule_index_build(set->counts[0], set->tables[0], index);
  int at = -1;
  uint8_t out[128] = {};
  const WordRule* rule = rule_rewrite_word(u("sumrner"), session_, set->tables[0], index, &at, out);
  ASSERT_NE(rule, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "summer");
  // The "rn" at offset 3 of "sumrner" is replaced by 'm'.
  EXPECT_EQ(at, 3);
}

TEST_F(WordPostfix, ARuleMergesRecordsIntoTheirUnion) {
  std::vector<CharRecord> buf;
  add_line(buf, "the sumrner is");
  const int n = int(buf.size()) - 1;
  classify_line_words(buf.data(), n, session_);
  // Records 6 and 7 are the 'r' and 'n' of "sumrner"; copies are kept to check the merged box
  // afterwards.
  const CharRecord r = buf[6], n2 = buf[7];
  const int m = apply_word_rules(buf.data(), n, n + 10, session_, 1);
  // Merging two records into one lowers the count from n to n - 1.
  ASSERT_EQ(m, n - 1);
  EXPECT_EQ(text_of(buf.data(), buf.data() + m), "the summer is");
  EXPECT_EQ(buf[6].code, 'm');
  EXPECT_EQ(buf[6].left, r.left);
  // The merged 'm' spans from the left edge of the 'r' to the right edge of the 'n'.
  EXPECT_EQ(buf[6].width, n2.left + n2.width - r.left);
  // After the merge, records 3 to 8 hold "summer", and each one is marked rewritten.
  for (int i = 3; i <= 8; ++i) EXPECT_EQ(buf[i].word_flags & kWordRewritten, kWordRewritten) << i;
  EXPECT_EQ(buf[0].word_flags & 0x80, 0);
}

// A batch of one line followed by records kept for the next batch.
TEST_F(WordPostfix, ALongerWordLeavesTheKeptRecordsAsTheyWere) {
  // Room 100 lets the one-letter-longer "staffed" in; room 0 leaves only five spare records, and
  // the word is kept as it was read.
  for (const int room : {100, 0}) {
    std::vector<CharRecord> buf;
    add_line(buf, "the staHed is");
    const int batch = int(buf.size());
    add_line(buf, "kept", 12, 300);
    // The second line's records are copied so the test can check later that the rewrite shifted
    // them intact.
    std::vector<CharRecord> kept(buf.begin() + batch, buf.end());
    int char_count = int(buf.size()), batch_count = batch;
    const int capacity = char_count + 5 + room;
    buf.resize(size_t(capacity));
    CharRecord* end = buf.data() + batch;
    LineMetrics metrics[2] = {};
    metrics[0].first_record = 0;
    // The second line's metrics start at the first kept record.
    metrics[1].first_record = int16_t(batch);
    word_postfix_driver(buf.data(), &char_count, &batch_count, &end, capacity, metrics, 1, session_,
                        1, 300);
    // "staHed" to "staffed" adds one record, and the batch count, the total count and end all move
    // by it.
    const int grown = room ? 1 : 0;
    EXPECT_EQ(batch_count, batch + grown);
    EXPECT_EQ(char_count, batch + int(kept.size()) + grown);
    EXPECT_EQ(end, buf.data() + batch + grown);
    EXPECT_EQ(text_of(buf.data(), buf.data() + batch_count - 1),
              room ? "the staffed is" : "the staHed is");
    EXPECT_EQ(buf[batch_count - 1].code, kCodeNewline);
    // In both cases the kept records follow the batch byte for byte.
    EXPECT_EQ(std::memcmp(buf.data() + batch_count, kept.data(), kept.size() * sizeof(CharRecord)),
              0)
        << "room " << room;
  }
}

TEST_F(WordPostfix, RulesRunOnlyAboveTwoHundredFiftyDpi) {
  const struct {
    int dpi;
    int language;
    const char* result;
  } cases[] = {
      {300, 1, "the summer is"}, {251, 2, "the summer is"}, {250, 1, "the sumrner is"},
      {300, 4, "the sumrner is"}, {200, 1, "the sumrner is"},
  };
  for (const auto& c : cases) {
    std::vector<CharRecord> buf;
    add_line(buf, "the sumrner is");
    LineMetrics metrics[1] = {};
    int char_count = int(buf.size()), batch_count = char_count;
    CharRecord* end = buf.data() + batch_count;
    buf.resize(buf.size() + 20);
    word_postfix_driver(buf.data(), &char_count, &batch_count, &end, int(buf.size()), metrics, 1,
                        session_, c.language, c.dpi);
    EXPECT_EQ(text_of(buf.data(), buf.data() + batch_count - 1), c.result) << c.dpi;
  }
}

// The records of one stored glyph change letter together, and only when
// the partner letter makes most of the unknown words they are in known.
TEST_F(WordPostfix, ASharedGlyphChangesLetterOnlyWhereMostOfItsWordsBecomeKnown) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<int> group;  // records of the stored glyph 3005
    const char* result;
  };
  const Case cases[] = {
      // A c read as e: "the" is known as it is and keeps its e, two of the
      // three other words become known, and the unknown "exqz" follows.
      {"majority", "the ean eold exqz be", {2, 3, 6, 10}, "the can cold cxqz be"},
      // One word of four happens to be known with c: an e stays e
      // everywhere, in that word too.
      {"one chance word", "the cat sat on ean exqz eqxz ezqx", {11, 14, 18, 22},
       "the cat sat on ean exqz eqxz ezqx"},
  };
  for (const Case& c : cases) {
    // Sets the glyph store's last id to 3010 before each case; TearDown puts it back.
    glyph_store_state().last_id = 3010;
    std::vector<CharRecord> buf;
    add_line(buf, c.line);
    const int n = int(buf.size()) - 1;
    // In the first case records 2, 3, 6 and 10 are the leading e of the first four words; in the
    // second, records 11, 14, 18 and 22 are the e of the four unknown words.
    for (const int at : c.group) buf[size_t(at)].glyph_id = 3005;
    int char_count = n + 1, batch_count = n + 1;
    CharRecord* end = buf.data() + batch_count;
    LineMetrics metrics[1] = {};
    // At 200 dpi the substitution rules stay off, so only the shared-glyph swap can change
    // letters.
    word_postfix_driver(buf.data(), &char_count, &batch_count, &end, char_count, metrics, 1,
                        session_, 1, 200);
    EXPECT_EQ(text_of(buf.data(), buf.data() + n), c.result) << c.name;
  }
}

}  // namespace
