// Candidate enumeration: the seven methods, the candidate list and the
// word cache, over small dictionaries built like the built-in ones.
#include "7_lexicon/lexicon_query.h"

#include <algorithm>

#include "7_lexicon/lexicon_charset.h"
#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/word_cache.h"
#include "lexicon_fixture.h"

namespace {

const std::vector<std::string> kEnglish = {
    "the", "then", "they", "cat", "cot", "cut", "coat", "act", "mat", "rat", "bat", "cast",
    "hat", "that", "this", "like", "Paris", "café", "cafe", "dog", "dogs", "bird", "word",
    "kit", "kite", "cane", "can", "bee"};

// Enumerates every candidate of one query, as the session's enumeration
// does: the methods run again whenever the list has been read.
std::vector<std::string> candidates(const std::string& word, int methods,
                                    const LexiconPairIndex* pairs = nullptr, int* last = nullptr) {
  const uint8_t* list[kCandidatesDefault];
  LexiconEnumRecord rec{};
  rec.candidates = list;
  rec.capacity = kCandidatesDefault;
  lexicon_record_start(&rec, methods);
  rec.pair_index = pairs;
  std::vector<std::string> out;
  const uint8_t* w = reinterpret_cast<const uint8_t*>(word.c_str());
  int r = lexicon_run_methods(&rec, w, 1);
  for (int guard = 0; guard < 1000; ++guard) {
    while (rec.read_cursor < rec.count)
      out.emplace_back(reinterpret_cast<const char*>(lexicon_record_candidate(&rec, rec.read_cursor++)));
    if (r != kQueryMore) break;
    r = lexicon_run_methods(&rec, w, 0);
  }
  if (last) *last = r;
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class EnglishQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dict = new TestDictionary;
    dict->block = build_language_block("english", kEnglish);
  }
  static void TearDownTestSuite() { delete dict; }
  void SetUp() override { ASSERT_EQ(dict->open(0, code_table().data()), 0); }
  static TestDictionary* dict;
};
TestDictionary* EnglishQueries::dict = nullptr;

TEST_F(EnglishQueries, NearMissOffersTheForTehFirst) {
  const auto c = candidates("teh", kMethodNearMiss | kMethodSwap);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0], "the");
  EXPECT_EQ(std::count(c.begin(), c.end(), "the"), 1) << "a candidate is delivered once";
}

TEST_F(EnglishQueries, NearMissFindsOneEditAwayAndRestoresCase) {
  const auto c = candidates("cst", kMethodNearMiss);
  for (const char* w : {"cat", "cot", "cut", "cast"}) EXPECT_TRUE(has(c, w)) << w;
  EXPECT_FALSE(has(c, "coat")) << "two edits away";
  const auto swapped = candidates("DGO", kMethodSwap);
  EXPECT_TRUE(has(swapped, "DOG"));
  EXPECT_FALSE(has(swapped, "DOGS"));
  const auto first = candidates("Kte", kMethodSwap | kMethodNearMiss);
  EXPECT_FALSE(has(first, "Kit")) << "an insertion and a deletion";
  EXPECT_TRUE(has(first, "Kite"));
}

TEST_F(EnglishQueries, WildcardPatternFindsSameLengthWords) {
  const auto c = candidates("c^t", kMethodPattern);
  std::vector<std::string> sorted = c;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"cat", "cot", "cut"}));
  EXPECT_EQ(candidates("C^T", kMethodPattern).size(), 3u);
  EXPECT_TRUE(candidates("^^^^t", kMethodPattern).empty()) << "four wildcards find nothing";
  const auto two = candidates("^a^", kMethodPattern);
  for (const char* w : {"cat", "mat", "rat", "bat", "hat", "can"}) EXPECT_TRUE(has(two, w)) << w;
}

TEST_F(EnglishQueries, AccentVariantsOfAnUnaccentedWord) {
  const auto c = candidates("cafe", kMethodAccents);
  EXPECT_TRUE(has(c, cp1252("café")));
  EXPECT_TRUE(has(c, "cafe"));
  EXPECT_EQ(c.size(), 2u);
}

TEST_F(EnglishQueries, SplitsRunTogetherWords) {
  const auto c = candidates("thecat", kMethodSplit);
  ASSERT_FALSE(c.empty());
  EXPECT_TRUE(has(c, "the cat"));
  EXPECT_TRUE(has(candidates("Thecat", kMethodSplit), "The cat"));
  EXPECT_TRUE(candidates("thexcat", kMethodSplit).empty());
}

TEST_F(EnglishQueries, AnagramsOfAWord) {
  const auto c = candidates("tac", kMethodPattern);
  EXPECT_TRUE(has(c, "cat"));
  EXPECT_TRUE(has(c, "act"));
  // Shorter arrangements follow: "at" is no word here, but "can" comes
  // from "nac" and "the" from "het".
  EXPECT_TRUE(has(candidates("nac", kMethodPattern), "can"));
  EXPECT_TRUE(candidates("abcdefghi", kMethodPattern).empty()) << "more than 8 letters";
}

TEST_F(EnglishQueries, RuleSuggestionsOfferTheSoundAlikeSpellings) {
  // m may stand for n, a vowel for any vowel, t for d: "mat" sounds like
  // "mit" unit for unit.
  EXPECT_TRUE(has(candidates("mit", kMethodRules), "mat"));
  // The rules also reach "cat", "cot" and "cut", but their first sound
  // differs from k, so only the candidates that score best are offered.
  const auto c = candidates("kat", kMethodRules);
  EXPECT_TRUE(has(c, "kit"));
  EXPECT_FALSE(has(c, "cat"));
}

TEST_F(EnglishQueries, ConfusionPairsSubstituteOnceAndTwice) {
  const auto pairs = make_confusion_pairs();
  std::vector<uint16_t> offsets;
  for (size_t at = 0; pairs[at]; at += strlen(reinterpret_cast<const char*>(&pairs[at])) + 1)
    offsets.push_back(uint16_t(at));
  uint8_t first[256];
  std::fill(std::begin(first), std::end(first), uint8_t(offsets.size()));
  for (size_t i = offsets.size(); i-- > 0;) first[pairs[offsets[i]]] = uint8_t(i);
  const LexiconPairIndex idx{pairs.data(), first, offsets.data(), int(offsets.size())};
  EXPECT_TRUE(has(candidates("rnat", kMethodPairs, &idx), "mat"));  // rn=m
  EXPECT_TRUE(has(candidates("tbe", kMethodPairs, &idx), "the"));   // b=h
  EXPECT_TRUE(has(candidates("tbc", kMethodPairs, &idx), "the"));   // b=h and c=e
  EXPECT_TRUE(candidates("tbc", kMethodPairs).empty()) << "no pair list, no substitutions";
}

TEST_F(EnglishQueries, PunctuationIsSetAsideAndPutBack) {
  const auto c = candidates("\"teh,\"", kMethodNearMiss | kMethodSwap);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0], "\"the,\"");
  // A parenthesised group inside the word goes; the query becomes "cat".
  EXPECT_TRUE(has(candidates("c(x)at", kMethodAccents), "cat"));
}

TEST_F(EnglishQueries, LongQueriesAndFullLists) {
  int last = 0;
  EXPECT_TRUE(candidates(std::string(51, 'a'), kMethodNearMiss, nullptr, &last).empty());
  EXPECT_EQ(last, kQueryTooLong);
  candidates(std::string(50, 'a'), kMethodNearMiss, nullptr, &last);
  EXPECT_EQ(last, kQueryDone);
  // A list of 4 entries holds 3 candidates; the fourth answers "full".
  const uint8_t* list[4];
  LexiconEnumRecord rec{};
  rec.candidates = list;
  rec.capacity = 4;
  lexicon_record_start(&rec, kMethodPattern);
  int r = lexicon_run_methods(&rec, reinterpret_cast<const uint8_t*>("^a^"), 1);
  while (r == kQueryMore) r = lexicon_run_methods(&rec, reinterpret_cast<const uint8_t*>("^a^"), 0);
  EXPECT_EQ(r, kQueryFull);
  EXPECT_EQ(rec.count, 3);
}

TEST(LexiconQueries, GermanNearMissesKeepTheStoredCase) {
  TestDictionary d;
  d.block = build_language_block("german", {"Haus", "Maus", "und", "Hund"});
  ASSERT_EQ(d.open(0, code_table().data()), 0);
  const auto c = candidates("Hasu", kMethodSwap);
  EXPECT_TRUE(has(c, "Haus"));
  const auto u = candidates("udn", kMethodSwap);
  EXPECT_TRUE(has(u, "und"));
  EXPECT_TRUE(has(candidates("Hnud", kMethodSwap), "Hund"));
}

TEST(LexiconQueries, ItalianRuleSuggestionsAreEmittedAtOnce) {
  TestDictionary d;
  d.block = build_language_block("italian", {"casa", "cosa", "caso", "cassa"});
  ASSERT_EQ(d.open(0, code_table().data()), 0);
  const auto c = candidates("coso", kMethodRules);
  for (const char* w : {"casa", "cosa", "caso"}) EXPECT_TRUE(has(c, w)) << w;
  EXPECT_FALSE(has(c, "cassa")) << "letter for letter only";
}

// The pattern, accent and near-miss searches as a plain walk: every code
// of every level looked up in turn, the whole prefix decoded and compared
// afresh, a word emitted before the words below it.
struct PlainWalk {
  std::string query;
  int bits = 0;  // near-miss bits; 0 for a pattern search
  bool base_letters = false;
  int pass = 0;
  std::vector<std::string> found = {};

  void run(uint32_t list, std::vector<uint8_t>& codes) {
    LexiconReader& r = lexicon_reader();
    const int first = lexicon_section_first_code(r.current_section);
    for (int v = 0; v < 4 * r.codes_per_plane; v += 4) {
      if (v == r.escape_code || v < first) continue;
      lexicon_seek(list);
      if (!lexicon_find_child(v)) continue;
      const uint32_t node = r.position;
      const bool ends = r.last_l & lexfmt::kNodeEnd;
      codes.push_back(uint8_t(v));
      codes.push_back(255);
      uint8_t text[kLexiconQueryCodes + 2];
      lexicon_decode_suffix(text, codes.data());
      codes.pop_back();
      const std::string t(reinterpret_cast<const char*>(text));
      bool in_pass = true;
      if (bits && t.size() == 1) {
        const bool same = lexicon_table_lower(uint8_t(t[0])) == lexicon_table_lower(uint8_t(query[0]));
        in_pass = pass == 0 ? same : !same;
      }
      if (in_pass) {
        int answer = 1;
        if (v != r.plane_shift) {
          const auto* q = reinterpret_cast<const uint8_t*>(query.c_str());
          if (bits) {
            lexicon_fold_lower_word(text);
            answer = lexicon_near_miss_compare(q, text, bits);
          } else {
            answer = lexicon_pattern_compare(q, text, base_letters);
          }
        }
        if ((answer & 2) && v != r.plane_shift && ends && !has(found, t)) found.push_back(t);
        if (answer & 1) run(node + 1, codes);
      }
      codes.pop_back();
    }
  }

  // Near misses run one method after the other (inserted, deleted or
  // replaced letters first, then swaps), each in its two passes.
  std::vector<std::string> all() {
    LexiconReader& r = lexicon_reader();
    r.current_section = 0;
    const int asked = bits;
    for (int method : {kMethodNearMiss, kMethodSwap}) {
      if (asked && !(asked & method)) continue;
      bits = asked & method;
      for (pass = 0; pass < (bits ? 2 : 1); ++pass) {
        lexicon_seek_first_level(3 * uint32_t(r.codes_per_plane));
        std::vector<uint8_t> codes;
        run(r.position + 1, codes);
      }
      if (!asked) break;
    }
    bits = asked;
    return found;
  }
};

struct WalkLayout {
  const char* name;
  int codes_per_plane;
  int dense_threshold;
};

// The searches read each node's child list once and decode and compare
// a letter at a time; they must find what the plain walk finds, in its
// order, through plane shifts (P = 8) and dense child tables.
TEST(LexiconQueries, SearchesFindWhatThePlainWalkFindsInItsOrder) {
  const WalkLayout layouts[] = {
      {"wide planes, sparse lists", 32, 12},
      {"narrow planes, sparse lists", 8, 1000},
      {"wide planes, dense lists", 32, 2},
      {"narrow planes, dense lists", 8, 2},
  };
  const std::string alphabet = "abcdefghijklmno";
  for (const WalkLayout& l : layouts) {
    std::vector<std::string> words = random_words(1500, alphabet, 5, 2, 9);
    TestDictionary d;
    d.block = build_block(words, 1, l.codes_per_plane, l.dense_threshold);
    ASSERT_EQ(d.open(), 0);
    int compared = 0, nonempty = 0;
    for (size_t i = 0; i < 160; i += 4) {
      const std::string w = words[i];
      const size_t at = (i / 4) % w.size();
      std::string one = w, two = w, replaced = w, dropped = w, swapped = w;
      one[at] = '^';
      two[at] = '^';
      two[(at + 2) % w.size()] = '^';
      replaced[at] = alphabet[(alphabet.find(w[at]) + 3) % alphabet.size()];
      dropped.erase(at, 1);
      if (at + 1 < w.size()) std::swap(swapped[at], swapped[at + 1]);
      struct Case {
        std::string query;
        int methods;
        PlainWalk walk;
      };
      std::vector<Case> cases = {
          {one, kMethodPattern, PlainWalk{one}},
          {two, kMethodPattern, PlainWalk{two}},
          {w, kMethodAccents, PlainWalk{w, 0, true}},
          {replaced, kMethodNearMiss, PlainWalk{replaced, kMethodNearMiss}},
          {dropped, kMethodNearMiss | kMethodSwap, PlainWalk{dropped, kMethodNearMiss | kMethodSwap}},
          {swapped, kMethodSwap, PlainWalk{swapped, kMethodSwap}},
      };
      for (Case& c : cases) {
        if (c.query.size() < 2) continue;
        const std::vector<std::string> expected = c.walk.all();
        size_t bytes = 0;
        for (const auto& e : expected) bytes += e.size() + 1;
        ASSERT_LT(bytes, 400u) << "the candidate pool would fill: " << c.query;
        EXPECT_EQ(candidates(c.query, c.methods), expected) << l.name << ": " << c.query << " " << c.methods;
        ++compared;
        nonempty += !expected.empty();
      }
    }
    EXPECT_GT(compared, 200) << l.name;
    EXPECT_GT(nonempty, 100) << l.name << ": the searches must find words to compare";
  }
}

TEST(SpellingDistance, CountsSharedSoundUnits) {
  auto sd = [](const char* a, const char* b) {
    return spelling_distance(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b));
  };
  EXPECT_EQ(sd("cat", "cat"), 2);       // one vowel group, and both ends together
  EXPECT_EQ(sd("cat", "cot"), 2);
  EXPECT_EQ(sd("cat", "kat"), 0);       // the first consonants differ
  EXPECT_EQ(sd("make", "mak"), 2);      // a final e is ignored
  EXPECT_EQ(sd("what", "wat"), 0);      // leading w skipped: h against a vowel stops the walk
  EXPECT_EQ(sd("church", "chorch"), 2);  // ch and rch units agree, u against o
  EXPECT_EQ(sd("phone", "fone"), 0);     // ph is one unit, not f
}

TEST(WordCache, KeepsShortWordsAndEvictsTheLeastRecentlyUsed) {
  word_cache_init();
  auto put = [](const std::string& w, int v) { word_cache_put(reinterpret_cast<const uint8_t*>(w.c_str()), v); };
  auto get = [](const std::string& w) { return word_cache_get(reinterpret_cast<const uint8_t*>(w.c_str())); };
  put("abcdefghijkl", 1);
  EXPECT_EQ(get("abcdefghijkl"), 1);
  put("abcdefghijklm", 1);
  EXPECT_EQ(get("abcdefghijklm"), -1) << "13 characters are not cached";
  // Built by append: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
  auto word = [](int i) { return std::string("w").append(std::to_string(i)); };
  word_cache_init();
  for (int i = 0; i < 64; ++i) put(word(i), 1);
  EXPECT_EQ(get("w0"), 1);  // w0 is now the most recent, w1 the oldest
  put("w64", 1);
  EXPECT_EQ(get("w1"), -1);
  EXPECT_EQ(get("w0"), 1);
  for (int i = 2; i <= 64; ++i) EXPECT_EQ(get(word(i)), 1) << i;
}

}  // namespace
