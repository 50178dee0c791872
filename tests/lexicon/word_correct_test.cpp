// Words of a line, their classes, the document word list and the spellings
// proposed for doubtful words, over the built-in English dictionary.
#include "7_lexicon/word_correct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "2_records/char_buffer.h"
#include "2_records/code_maps.h"
#include "7_lexicon/doc_words.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_session.h"
#include "dictionary_page_fixture.h"

namespace {

// Gives a string literal the unsigned byte type the lexicon functions take; the literal lives for
// the whole program, so the pointer stays valid across calls.
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Each test gets dictionary 1 opened, a context tied to its session with fresh document and
// tried-word lists, and an empty candidate array that TearDown releases.
class WordCorrect : public DictionaryPageFixture {
 protected:
  // The base SetUp must run before open_dictionary, and ctx_.session is copied from session_ only
  // after the dictionary is open.
  void SetUp() override {
    DictionaryPageFixture::SetUp();
    open_dictionary(1);
    ctx_.session = session_;
    ctx_.mode = 0x8A220785u;
    ctx_.pass_mask = 63;
    ctx_.pair_reference = -1;
    // Only the first wildcard character is set; the rest of the array stays zero from ctx_'s
    // value-initialisation.
    ctx_.wildcard_text[0] = '^';
    ctx_.doc_list = doc_list_create(kDocListEntries);
    ctx_.tried = doc_list_create(kTriedListEntries);
    ASSERT_NE(ctx_.doc_list, nullptr);
    ASSERT_NE(ctx_.tried, nullptr);
  }
  void TearDown() override {
    // Candidates go first, then both lists, then the font statistics that
    // SuggestionsForADoubtfulWord adds, all before the base fixture closes the page.
    free_candidates(list_, kAlternatives);
    doc_list_free(ctx_.doc_list);
    doc_list_free(ctx_.tried);
    font_stats_clear();
    DictionaryPageFixture::TearDown();
  }

  // Records of one word in `records_`, 16 wide and 20 tall, 2 apart.
  WordRecord make_word(const std::string& letters, int font_class = 1) {
    // Each call replaces records_, so a WordRecord from an earlier call points into storage that
    // is no longer valid; the classification test copies records_ for this reason.
    records_.assign(letters.size(), CharRecord{});
    for (size_t i = 0; i < letters.size(); ++i) {
      CharRecord& r = records_[i];
      r.code = int16_t(uint8_t(letters[i]));
      // '#' is turned into the reject code instead of being copied as a plain byte.
      if (letters[i] == '#') r.code = kCodeReject;
      r.top = 100;
      // Letters start 18 apart, which leaves 2-pixel gaps between 16-wide boxes: the third letter
      // sits at 100 + 36 = 136.
      r.left = int16_t(100 + 18 * i);
      r.width = 16;
      r.height = 20;
      r.ink_percent = 40;
      r.font_class = int16_t(font_class);
      r.confidence = 90;
    }
    // A one-letter word gets both marks on its single record.
    records_.front().line_flags |= kLineWordStart;
    records_.back().line_flags |= kLineWordEnd;
    // The word spans [first, end) over records_; its flags stay zero until classify_word fills
    // them.
    WordRecord w{};
    w.first = records_.data();
    w.end = records_.data() + records_.size();
    w.item_count = uint16_t(records_.size());
    return w;
  }
  std::vector<std::string> texts(int n) const {
    std::vector<std::string> out;
    // Reads the first n slots as C strings, so n must not exceed the number of slots a call
    // filled.
    for (int i = 0; i < n; ++i) out.emplace_back(reinterpret_cast<const char*>(list_[i]));
    return out;
  }

  PostprocContext ctx_{};
  std::vector<CharRecord> records_;
  // Zeroed so that slots never filled read as null, both for TearDown and for the checks after
  // cleaning.
  uint8_t* list_[kAlternatives] = {};
};

TEST_F(WordCorrect, LookupsTakeEngineTextAndTrimPunctuation) {
  EXPECT_EQ(word_in_lexicon(&ctx_, u("house")), 1);
  EXPECT_EQ(word_in_lexicon(&ctx_, u("hovse")), 0);
  EXPECT_EQ(word_in_lexicon_trimmed(&ctx_, u("(house),")), 1);
  EXPECT_EQ(word_in_lexicon_trimmed(&ctx_, u("\",.")), 0) << "nothing left after trimming";
  int parts = 0;
  // Splitting at '-' gives "the", "hovse" and "garden"; two of them are known, and parts reports
  // all three.
  EXPECT_EQ(count_known_parts(&ctx_, u("the-hovse-garden"), &parts, 1, '-'), 2);
  EXPECT_EQ(parts, 3);
  // With a minimum length of 2, "a" is not counted, which leaves only "house".
  EXPECT_EQ(count_known_parts(&ctx_, u("a-house"), &parts, 2, '-'), 1) << "'a' is too short";
  // A value-initialised context has no session, so nothing can be found.
  PostprocContext closed{};
  EXPECT_EQ(word_in_lexicon(&closed, u("house")), 0) << "no session";
}

TEST_F(WordCorrect, DocumentListCountsSightingsAndPrunesRareWords) {
  struct Case {
    const char* text;
    int sightings;
    bool kept;
  };
  // Each word is inserted as many times as its sightings field says; kept says whether it should
  // survive pruning.
  const Case cases[] = {
      {"Quillane", 2, false}, {"Vellumo", 3, true},   // capitalised: 3 needed
      {"trawlex", 6, false},  {"glyphic", 7, true},   // lower case: 7 needed
  };
  DocWordList* list = ctx_.doc_list;
  for (const Case& c : cases)
    for (int i = 0; i < c.sightings; ++i) EXPECT_EQ(word_list_insert(list, u(c.text)), i + 1);
  EXPECT_EQ(doc_list_count_entries(list), 4);
  doc_list_prune(list);
  for (const Case& c : cases)
    EXPECT_EQ(doc_list_lookup(list, u(c.text)) > 0, c.kept) << c.text;
  EXPECT_EQ(doc_list_count_entries(list), 2);
  // Sightings are counted on the trimmed text, and entries stay sorted.
  EXPECT_EQ(word_list_insert(list, u("(Vellumo),")), 4);
  uint8_t buf[8];
  // Entries sort by byte value, so "Vellumo" ('V') comes before "glyphic" ('g'); the call returns
  // the copied length, 7.
  EXPECT_EQ(doc_list_entry_text(list, 0, buf, 8), 7);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "Vellumo");
  // A 4-byte buffer holds three letters and the terminator.
  EXPECT_EQ(doc_list_entry_text(list, 1, buf, 4), 3) << "cut to the buffer";
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "gly");
  // Index 2 lies past the two entries left after pruning.
  EXPECT_EQ(doc_list_entry_text(list, 2, buf, 8), -1);
  EXPECT_EQ(word_list_insert(list, u("...")), 0) << "nothing left after trimming";
}

TEST_F(WordCorrect, AFullDocumentListIgnoresNewWords) {
  DocWordList* small = doc_list_create(2);
  EXPECT_EQ(word_list_insert(small, u("b")), 1);
  EXPECT_EQ(word_list_insert(small, u("a")), 1);
  // Both slots are taken, so a new word is refused with 0.
  EXPECT_EQ(word_list_insert(small, u("c")), 0);
  EXPECT_EQ(word_list_insert(small, u("a")), 2) << "a known word still counts";
  uint8_t buf[4];
  // "a" was inserted after "b" yet sits at index 0, so inserts keep the list sorted.
  doc_list_entry_text(small, 0, buf, 4);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "a");
  doc_list_free(small);
}

TEST_F(WordCorrect, WordsAreClassifiedByTheirCore) {
  struct Case {
    const char* text;
    const char* before;  // the previous word, or null
    uint16_t set;
    uint16_t clear;
  };
  // For each case every bit in set must be on and every bit in clear must be off; other bits are
  // not checked.
  const Case cases[] = {
      {"House", nullptr, kLexWordCapitalStart, kLexWordCapitalised},  // the first word: not capitalised
      {"House", "old", kLexWordCapitalised | kLexWordCapitalStart, kLexWordSentenceStart},
      {"House", "ended.", kLexWordSentenceStart | kLexWordCapitalStart, kLexWordCapitalised},
      {"House", "end.", kLexWordSentenceStart | kLexWordCapitalStart, kLexWordCapitalised},
      {"Smith", "Dr.", kLexWordCapitalised, kLexWordSentenceStart},  // a title before a name
      {"etc.", "this", kLexWordShortAbbrev, kLexWordClassOther},
      {"NATO", "the", kLexWordShortCaps | kLexWordAllCaps, kLexWordCapitalised},
      {"U.S.A.", "the", kLexWordCapsAbbrev | kLexWordAllCaps, kLexWordCapitalised},
      {"1996", "in", kLexWordDigits, kLexWordClassOther | kLexWordClassText},
      {"(12)", "in", kLexWordDigits, kLexWordClassOther | kLexWordClassText},
      {"12a", "in", 0, kLexWordDigits | kLexWordClassOther},
      {"a1b2c3d4e5", "x", kLexWordClassOther | kLexWordClassText, kLexWordDigits},
      {"ab#c", "x", kLexWordHasReject, kLexWordClassOther},
  };
  for (const Case& c : cases) {
    WordRecord prev{};
    std::vector<CharRecord> prev_records;
    // The previous word is built first and its records copied, because the next make_word call
    // replaces records_.
    if (c.before) {
      make_word(c.before);
      prev_records = records_;
      prev.first = prev_records.data();
      prev.end = prev_records.data() + prev_records.size();
      // The previous word is classified on its own, so its flags are ready when w looks back at
      // it.
      classify_word(nullptr, &prev);
    }
    WordRecord w = make_word(c.text);
    // With no previous word, w is classified as the first word of the text.
    classify_word(c.before ? &prev : nullptr, &w);
    EXPECT_EQ(w.flags & c.set, c.set) << c.text << " after " << (c.before ? c.before : "-");
    EXPECT_EQ(w.flags & c.clear, 0) << c.text << " after " << (c.before ? c.before : "-");
  }
}

TEST_F(WordCorrect, SplittingALineMakesOneWordPerSpaceAndGrowsNoPool) {
  // "THE BIG Dog" between two all-capital words loses its capitalised marks.
  records_.clear();
  const char* words[] = {"THE", "Dog", "RAN", "far"};
  int x = 100;
  // Letters step 18 and each word adds 20 more, so "Dog" starts at 100 + 3*18 + 20 = 174.
  for (const char* w : words) {
    for (size_t i = 0; i < strlen(w); ++i) {
      CharRecord r{};
      r.code = int16_t(w[i]);
      r.top = 100, r.left = int16_t(x), r.width = 16, r.height = 20;
      if (i == 0) r.line_flags |= kLineWordStart;
      if (i + 1 == strlen(w)) r.line_flags |= kLineWordEnd;
      records_.push_back(r);
      x += 18;
    }
    x += 20;
  }
  NodePool* pool = node_pool_create(3, sizeof(WordRecord));
  ASSERT_NE(pool, nullptr);
  ListNode* head = node_pool_list_head(pool);
  // Four words need four nodes; with only three the split reports -1.
  EXPECT_EQ(split_words(records_.data(), records_.data() + records_.size(), pool, head, 0), -1)
      << "four words do not fit a pool of three";
  node_pool_free(pool);
  pool = node_pool_create(8, sizeof(WordRecord));
  head = node_pool_list_head(pool);
  ASSERT_EQ(split_words(records_.data(), records_.data() + records_.size(), pool, head, 0), 4);
  std::vector<WordRecord*> got;
  // The list is circular with head as its sentinel, so the walk stops on reaching head again.
  for (ListNode* n = head->next; n != head; n = n->next) got.push_back(word_of(n));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1]->item_count, 3);
  EXPECT_EQ(got[1]->left, 100 + 3 * 18 + 20);
  // The word box runs from 'D' at 174 to the right edge of 'g': 2*18 + 16 = 52.
  EXPECT_EQ(got[1]->width, 2 * 18 + 16);
  // "Dog" lies between the all-capital "THE" and "RAN" and carries neither capital mark.
  EXPECT_EQ(got[1]->flags & (kLexWordShortCaps | kLexWordCapitalised), 0);
  EXPECT_NE(got[0]->flags & kLexWordAllCaps, 0);
  node_pool_free(pool);
}

TEST_F(WordCorrect, CleaningSortsDropsDuplicatesAndDisallowedSpellings) {
  const char* in[] = {"dog", "cat", "dog", "c@t", "ant"};
  int count = 0;
  for (const char* t : in) {
    // Each text is copied into its own allocation, sized past its length to leave room for the
    // terminator.
    list_[count] = static_cast<uint8_t*>(engine_alloc(1, long(strlen(t)) + 2, 0, nullptr));
    std::strcpy(reinterpret_cast<char*>(list_[count]), t);
    ++count;
  }
  // "c@t" holds '@', which is not among the allowed bytes, so it is dropped along with the second
  // "dog"; the three that remain come out sorted.
  const uint8_t allowed[] = "acdgnot";
  count = candidates_sort_unique(list_, count, allowed);
  EXPECT_EQ(texts(count), (std::vector<std::string>{"ant", "cat", "dog"}));
  // Slots emptied by cleaning are set to null.
  for (int i = count; i < 5; ++i) EXPECT_EQ(list_[i], nullptr);
}

TEST_F(WordCorrect, AWordReadAsDigitsGivesItsDigitForm) {
  int count = 0;
  WordRecord w = make_word("lO5");
  EXPECT_EQ(candidate_as_digits(&w, list_, kAlternatives, &count), 1);
  ASSERT_EQ(count, 1);
  // 'l' and 'O' read as 1 and 0, so "lO5" gives the single candidate "105".
  EXPECT_STREQ(reinterpret_cast<char*>(list_[0]), "105");
  w = make_word("lOx");
  EXPECT_EQ(candidate_as_digits(&w, list_, kAlternatives, &count), 0) << "x has no digit twin";
  // A failed conversion adds nothing, so count still holds the earlier candidate.
  EXPECT_EQ(count, 1);
}

TEST_F(WordCorrect, ADocumentWordIsOfferedOnlyAboveThreeQuartersAgreement) {
  // Eight letters: 7 agreeing is above 75 percent, 6 is exactly at it.
  for (int i = 0; i < 3; ++i) {
    word_list_insert(ctx_.doc_list, u("Quillane"));
    word_list_insert(ctx_.doc_list, u("Qoxllane"));
  }
  WordRecord w = make_word("Quxllane");
  // "Quxllane" differs from each document word in one place of eight, so each scores 7.
  EXPECT_EQ(word_lattice_match_score(u("Quillane"), &w), 7);
  EXPECT_EQ(word_lattice_match_score(u("Qoxllane"), &w), 7);
  w = make_word("Qoillanx");
  // "Qoillanx" differs from each in two places and scores 6, exactly 75 percent.
  EXPECT_EQ(word_lattice_match_score(u("Quillane"), &w), 6);
  EXPECT_EQ(word_lattice_match_score(u("Qoxllane"), &w), 6);
  int count = 0;
  // Both words were seen three times, yet at 6 of 8 neither is offered.
  EXPECT_EQ(candidates_from_doc_list(&ctx_, &w, list_, kAlternatives, &count), 0);
  w = make_word("Quxllane");
  // At 7 of 8, both document words are offered.
  EXPECT_EQ(candidates_from_doc_list(&ctx_, &w, list_, kAlternatives, &count), 2);
  EXPECT_EQ(word_lattice_match_score(u("Quill"), &w), 0) << "another length";
}

TEST_F(WordCorrect, LatticeQueriesAreBoundedForEveryLength) {
  const int cases[][2] = {{0, 1}, {1, 200}, {3, 66}, {200, 1}, {250, 1}};
  // Each pair is a length and its budget; the values shown fit 200 divided by the length, rounded
  // down and never below 1, with length 0 also giving 1.
  for (const auto& c : cases) EXPECT_EQ(lattice_query_budget(c[0]), c[1]) << c[0];
}

TEST_F(WordCorrect, ScoresAreOrderedHighestFirstTiesInReadingOrder) {
  const int16_t scores[] = {5, 9, 5, 12, 9};
  int16_t order[5];
  score_order(scores, 5, order);
  // 12 at index 3 leads, the two 9s follow in index order (1 then 4), then the 5s at 0 and 2.
  const int16_t expected[] = {3, 1, 4, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(order[i], expected[i]);
  // No score lies below 5, so there is no maximum.
  EXPECT_EQ(index_of_max_below(scores, 5, 5), nullptr);
  // The largest score below 12 is 9, and the first 9, at index 1, is returned.
  EXPECT_EQ(index_of_max_below(scores, 5, 12), scores + 1);
}

TEST_F(WordCorrect, SuggestionsForADoubtfulWord) {
  // "hous#": the reject becomes a wildcard, and the pattern finds "house".
  WordRecord w = make_word("hous#");
  // Statistics for the word's five letters are added to the context first; TearDown clears them.
  font_stats_add(&ctx_, w.first, w.end, 5, 1);
  classify_word(nullptr, &w);
  const int n = suggest_words(&ctx_, &w, list_, kAlternatives, nullptr);
  ASSERT_GT(n, 0);
  const std::vector<std::string> got = texts(n);
  EXPECT_NE(std::find(got.begin(), got.end(), "house"), got.end());
  // Each neighbour being strictly greater than the one before means the list is both sorted and
  // free of duplicates.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]) << "sorted, once each";
}

TEST_F(WordCorrect, ShortWordsAskForMoreSpellingsThanLongOnes) {
  // Each row gives an item count, whether the full-list mode bit is passed, and the number wanted
  // out of 51.
  const int cases[][3] = {
      // items, mode bit 2 (the full list), wanted of 51
      {0, 0, 0}, {1, 0, 3}, {3, 0, 3}, {4, 0, 2}, {5, 0, 2}, {6, 0, 1}, {20, 0, 1}, {4, 1, 51},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spellings_wanted(c[0], c[1] ? uint32_t(kModeSuggestFull) : 0u, kAlternatives), c[2]) << c[0];
  // With a list of 2, a three-item word asks for 2, not 3.
  EXPECT_EQ(spellings_wanted(3, 0, 2), 2) << "never more than the list holds";
}

TEST_F(WordCorrect, AWordWithoutRecordsRaises7802) {
  WordRecord w{};
  int code = 0;
  try {
    // An empty WordRecord has no records, which the call reports by throwing; if nothing is
    // thrown, code stays 0 and the test fails.
    suggest_words(&ctx_, &w, list_, kAlternatives, nullptr);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 7802);
}

}  // namespace
