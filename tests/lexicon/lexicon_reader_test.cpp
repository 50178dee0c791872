// The compressed format round trip: what the writer stores, the reader
// finds, through every coding and layout choice the writer makes.
#include <map>
#include <set>

#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/lexicon_query.h"
#include "lexicon_fixture.h"
#include "lexicon_tables.h"

namespace {

struct Layout {
  const char* name;
  int codes_per_plane;
  int dense_threshold;
};

// P = 8 leaves five letter codes per plane, so most letters need one or
// two plane shifts; a dense threshold of 2 makes nearly every list dense.
const Layout kLayouts[] = {
    {"wide planes, sparse lists", 32, 12},
    {"narrow planes, sparse lists", 8, 1000},
    {"wide planes, dense lists", 32, 2},
    {"narrow planes, dense lists", 8, 2},
};

class LayoutRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(LayoutRoundTrip, EveryStoredWordIsFoundAndOthersAreNot) {
  const Layout& l = GetParam();
  const std::string alphabet = "abcdefghijklmno";
  std::vector<std::string> words = random_words(1500, alphabet, 7);
  const std::set<std::string> stored(words.begin(), words.end());
  TestDictionary d;
  d.block = build_block(words, 1, l.codes_per_plane, l.dense_threshold);
  ASSERT_EQ(d.open(), 0);
  for (const auto& w : stored) EXPECT_EQ(check(w), 0) << l.name << ": " << w;
  int false_hits = 0;
  for (const auto& w : random_words(1500, alphabet, 99)) {
    const int r = check(w);
    EXPECT_TRUE(r == 0 || r == 8) << w;
    if (r == 0 && !stored.count(w)) ++false_hits;
  }
  EXPECT_EQ(false_hits, 0) << l.name;
  // Prefixes of stored words are words only when stored themselves.
  for (const auto& w : stored) {
    const std::string prefix = w.substr(0, w.size() - 1);
    if (prefix.size() >= 2 && !stored.count(prefix)) {
      EXPECT_EQ(check(prefix), 8) << prefix;
    }
  }
}

// Each child list the searches read once gives, code for code, what the
// plain sibling-by-sibling lookup finds: the same children at the same
// places, and nothing for the codes it does not find, over every list of
// the graph.
TEST_P(LayoutRoundTrip, ChildListsHoldWhatThePlainLookupFinds) {
  const Layout& l = GetParam();
  TestDictionary d;
  d.block = build_block(random_words(800, "abcdefghijklmno", 17, 2, 8), 1, l.codes_per_plane, l.dense_threshold);
  ASSERT_EQ(d.open(), 0);
  LexiconReader& r = lexicon_reader();
  r.current_section = 0;
  lexicon_seek_first_level(3 * uint32_t(r.codes_per_plane));
  std::vector<uint32_t> lists = {r.position + 1};
  std::set<uint32_t> seen;
  std::map<uint32_t, std::vector<uint32_t>> first_reading;
  int children = 0, escapes = 0;
  while (!lists.empty()) {
    const uint32_t list = lists.back();
    lists.pop_back();
    if (!seen.insert(list).second) continue;
    uint8_t codes[64];
    uint32_t places[64];
    lexicon_seek(list);
    if (lexicon_seek_block() == r.escape_code) ++escapes;
    lexicon_seek(list);
    const int n = lexicon_list_children(codes, places);
    ASSERT_LE(n, 64);
    for (int i = 0; i < n; ++i) first_reading[list].insert(first_reading[list].end(), {codes[i], places[i]});
    for (int i = 1; i < n; ++i) ASSERT_LT(codes[i - 1], codes[i]) << "in code order";
    int k = 0;
    // The lookup answers 1 for the end mark and the escape code themselves:
    // neither is a child.
    for (int code = 0; code < 255; ++code) {
      if (code == r.escape_code) continue;
      lexicon_seek(list);
      const int found = lexicon_find_child(code);
      const uint32_t at = r.position;
      const int flags = r.last_l;
      const bool listed = k < n && codes[k] == code;
      ASSERT_EQ(found == 1, listed) << l.name << ": code " << code << " of list " << list;
      if (!listed) continue;
      lexicon_seek(places[k] - 1);
      ASSERT_EQ(lexicon_seek_block(), code);
      EXPECT_EQ(r.position, at) << l.name << ": code " << code;
      EXPECT_EQ(r.last_l, flags) << l.name << ": code " << code;
      lists.push_back(at + 1);
      ++k;
      ++children;
    }
    EXPECT_EQ(k, n) << "every listed child is one the lookup finds";
  }
  EXPECT_GT(children, 800) << l.name;
  // Read again, the lists (those the reader kept among them) are the same.
  for (const auto& [list, reading] : first_reading) {
    uint8_t codes[64];
    uint32_t places[64];
    lexicon_seek(list);
    const int n = lexicon_list_children(codes, places);
    std::vector<uint32_t> again;
    for (int i = 0; i < n; ++i) again.insert(again.end(), {codes[i], places[i]});
    ASSERT_EQ(again, reading) << l.name << ": list " << list;
  }
  if (l.dense_threshold < 12) {
    EXPECT_GT(escapes, 0) << l.name << ": dense lists are read through their tables";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutRoundTrip, ::testing::ValuesIn(kLayouts));

TEST(LexiconReader, PagedAccessAnswersLikeDirectAccess) {
  const std::string alphabet = "abcdefghijklmnopqrst";
  std::vector<std::string> words = random_words(6000, alphabet, 3, 3, 14);
  TestDictionary d;
  d.block = build_block(words);
  const uint32_t header = lexfmt::get16(&d.block[lexfmt::kHeaderLength]);
  const uint32_t body = uint32_t(d.block.size()) - header;
  ASSERT_GT(body, 20000u);
  std::vector<std::string> probes = words;
  for (const auto& w : random_words(3000, alphabet, 11, 3, 14)) probes.push_back(w);

  ASSERT_EQ(d.open(), 0);
  ASSERT_EQ(lexicon_reader().access, LexiconAccess::direct);
  std::vector<int> direct;
  for (const auto& w : probes) direct.push_back(check(w));

  // Room for a quarter of the body in place and a full set of page slots;
  // then a buffer so small that only a few pages are cached.
  for (uint32_t room : {body / 4 + 64 * 96 + 32, uint32_t(10 * 96 + 32)}) {
    ASSERT_EQ(d.open(header + room), 0);
    ASSERT_EQ(lexicon_reader().access, LexiconAccess::paged);
    for (size_t i = 0; i < probes.size(); ++i) ASSERT_EQ(check(probes[i]), direct[i]) << probes[i];
  }
}

TEST(LexiconReader, HeaderLoadRefusesBadBlocksAndSmallBuffers) {
  TestDictionary d;
  d.block = build_block({"alpha", "beta"});
  ASSERT_EQ(d.open(), 0);
  const uint32_t header = lexfmt::get16(&d.block[lexfmt::kHeaderLength]);
  EXPECT_EQ(d.open(header - 1), 22);
  EXPECT_EQ(lexicon_reader().state, nullptr);

  TestDictionary bad = d;
  bad.block[lexfmt::kSectionCount] = 11;
  EXPECT_EQ(bad.open(), 12);
  bad.block = d.block;
  bad.block[lexfmt::kSectionTable] = bad.block[lexfmt::kSectionTable + 1] = 0;
  EXPECT_EQ(bad.open(), 12);
  EXPECT_EQ(check("alpha"), 8) << "no dictionary is current after a failed load";
}

TEST(LexiconReader, LetterJustPastTheRangeIsUnencodable) {
  TestDictionary d;
  d.block = build_block({"abc", "abd"});
  ASSERT_EQ(d.open(), 0);
  const LexiconReader& r = lexicon_reader();
  ASSERT_EQ(r.first_letter, 'a');
  ASSERT_EQ(r.letter_range, 4);
  uint8_t out[8];
  int n = 0;
  EXPECT_EQ(lexicon_encode_letter('d', out, &n), 1);
  n = 0;
  EXPECT_EQ(lexicon_encode_letter(uint8_t('a' + 4), out, &n), 0);
  EXPECT_EQ(out[0], 255);
  // The byte after table 1 is not consulted even when it would look valid.
  d.block[lexfmt::get16(&d.block[lexfmt::kTable1]) + 4] = 4;
  ASSERT_EQ(d.open(), 0);
  n = 0;
  EXPECT_EQ(lexicon_encode_letter(uint8_t('a' + 4), out, &n), 0);
}

TEST(LexiconReader, DecodingUndoesEncodingAcrossPlanes) {
  TestDictionary d;
  // More letters than one plane of P = 8 holds.
  d.block = build_block({"abcdefghijklmn", "nmlkjihgfedcba"}, 1, 8);
  ASSERT_EQ(d.open(), 0);
  uint8_t codes[kLexiconQueryCodes];
  const uint8_t word[] = "mancheg";
  const int n = lexicon_encode_query(word, codes);
  EXPECT_GT(n, 7) << "letters of planes 1 and 2 take shift codes";
  uint8_t text[kLexiconQueryCodes];
  lexicon_decode_suffix(text, codes);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "mancheg");
}

// The word decoder as it reads the letter tables, written out on its own:
// codes of 252 and up write nothing and keep the shift state, a code
// below the section's first letter code clears it, a shift counts up to
// two planes, a letter resets it (and is dropped when printable_only and
// flagged unprintable).
std::string reference_decode(const uint8_t* codes, bool printable_only) {
  const LexiconReader& r = lexicon_reader();
  const int first = lexicon_section_first_code(r.current_section);
  std::string out;
  int plane = 0;
  for (int i = 0; codes[i] != 255; ++i) {
    const int c = codes[i];
    if (c >= 252) continue;
    if (c < first) {
      plane = 0;
    } else if (c == r.plane_shift) {
      if (plane < 2) ++plane;
    } else {
      const int at = 2 * (c / 4 + plane * r.codes_per_plane);
      if (!printable_only || r.table4[at - 1] != 255) out += char(r.table4[at]);
      plane = 0;
    }
  }
  return out.substr(0, out.find('\0'));  // a letter 0 ends the string
}

// Decoding the whole word and decoding a code at a time both give what
// the reference decoder gives, for any string of codes: shifts (also three
// in a row), codes below the section's first letter code, 252 to 254,
// letters flagged unprintable.
TEST(LexiconReader, DecodingGivesWhatTheReferenceDecoderGives) {
  TestDictionary d;
  d.block = build_block({"abcdefghijklmn", "nmlkjihgfedcba"}, 1, 8);
  ASSERT_EQ(d.open(), 0);
  LexiconReader& r = lexicon_reader();
  const int first = lexicon_section_first_code(r.current_section);
  ASSERT_GT(first, 0);
  // Flag the letter of plane 0's last code unprintable, in a copy of the
  // letter table the reader is pointed at for this test.
  const uint8_t* const table4 = r.table4;
  std::vector<uint8_t> flagged(table4 - 1, table4 + 2 * 3 * r.codes_per_plane + 2);
  const int unprintable = 4 * (r.codes_per_plane - 1);
  ASSERT_NE(unprintable, r.plane_shift);
  flagged[size_t(2 * (unprintable / 4))] = 255;
  r.table4 = flagged.data() + 1;

  const uint8_t shift = uint8_t(r.plane_shift);
  const uint8_t letter = uint8_t(first != r.plane_shift ? first : first + 4);
  ASSERT_NE(letter, shift);
  const std::vector<std::vector<uint8_t>> fixed = {
      {letter},                                   // plane 0
      {shift, letter},                            // one shift
      {shift, shift, letter},                     // two shifts
      {shift, shift, shift, letter},              // a third shift is no further plane
      {shift, 0, letter},                         // a code below the first letter code clears the shift
      {shift, 252, letter, 253, 254, letter},     // 252-254 write nothing and keep the shift
      {letter, uint8_t(unprintable), letter},     // unprintable in the middle
      {shift, uint8_t(unprintable), letter},      // the shift reaches past the flag
  };
  std::vector<std::vector<uint8_t>> strings = fixed;
  uint32_t x = 12345;
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> codes;
    const int len = 1 + int(x % 20);
    for (int i = 0; i < len; ++i) {
      x = x * 1103515245u + 12345u;
      const int pick = int((x >> 16) % 10);
      codes.push_back(pick < 3 ? shift
                      : pick < 4 ? uint8_t(252 + (x >> 8) % 3)
                      : pick < 5 ? uint8_t((x >> 4) % 4)
                                 : uint8_t(4 * ((x >> 8) % uint32_t(r.codes_per_plane))));
    }
    strings.push_back(codes);
  }
  int dropped = 0;
  for (auto codes : strings) {
    codes.push_back(255);
    for (bool printable : {false, true}) {
      const std::string want = reference_decode(codes.data(), printable);
      uint8_t whole[kLexiconQueryCodes];
      if (printable) {
        lexicon_decode_printable(codes.data(), whole);
      } else {
        lexicon_decode_suffix(whole, codes.data());
      }
      std::string steps;
      int plane = 0;
      bool ended = false;
      for (size_t i = 0; codes[i] != 255; ++i) {
        const int l = lexicon_decode_step(codes[i], first, &plane, printable);
        if (l == 0) ended = true;
        if (l > 0 && !ended) steps += char(l);
      }
      std::string shown;
      for (uint8_t c : codes) shown += std::to_string(c) + " ";
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole)), want) << shown << printable;
      EXPECT_EQ(steps, want) << shown << printable;
      if (printable) dropped += want != reference_decode(codes.data(), false);
    }
  }
  EXPECT_GT(dropped, 10) << "unprintable letters must be met";
  // The fixed strings decode to distinct letters of distinct planes.
  std::set<std::string> distinct;
  for (size_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> codes = fixed[i];
    codes.push_back(255);
    distinct.insert(reference_decode(codes.data(), false));
  }
  EXPECT_EQ(distinct.size(), 3u);
  r.table4 = table4;
}

// A list the reader kept is not taken for another dictionary's list at
// the same position.
TEST(LexiconReader, KeptChildListsGoWithEveryHeaderLoad) {
  TestDictionary a, b;
  a.block = build_block({"ab", "c"});
  b.block = build_block({"a", "bc"});
  auto root_list = []() {
    lexicon_seek_root_children();
    const uint32_t at = lexicon_reader().position;
    uint8_t codes[64];
    uint32_t places[64];
    std::vector<uint32_t> out = {at};
    lexicon_seek(at);
    const int n = lexicon_list_children(codes, places);
    for (int i = 0; i < n; ++i) out.insert(out.end(), {codes[i], places[i]});
    return out;
  };
  ASSERT_EQ(a.open(), 0);
  const std::vector<uint32_t> in_a = root_list();
  ASSERT_EQ(in_a.size(), 5u) << "two children: the list is kept";
  ASSERT_EQ(b.open(), 0);
  const std::vector<uint32_t> in_b = root_list();
  ASSERT_EQ(in_b[0], in_a[0]) << "both root lists lie at one position";
  EXPECT_NE(in_b, in_a);
  uint8_t codes[8];
  lexicon_encode_query(reinterpret_cast<const uint8_t*>("ab"), codes);
  ASSERT_EQ(in_b.size(), 5u);
  EXPECT_EQ(in_b[1], codes[0]);
  EXPECT_EQ(in_b[3], codes[1]) << "b's top level holds a and b";
  ASSERT_EQ(a.open(), 0);
  EXPECT_EQ(root_list(), in_a);
}

struct CheckCase {
  const char* word;
  int expected;
};

class EnglishChecks : public ::testing::TestWithParam<CheckCase> {
 protected:
  static void SetUpTestSuite() {
    dict = new TestDictionary;
    dict->block = build_block({"the", "cat", "etc.", "word", "dog", "Paris", "ASCII", "well", "known",
                               "AT&T", "a", "c", std::string(49, 'x')});
  }
  static void TearDownTestSuite() { delete dict; }
  void SetUp() override { ASSERT_EQ(dict->open(), 0); }
  static TestDictionary* dict;
};
TestDictionary* EnglishChecks::dict = nullptr;

TEST_P(EnglishChecks, Answers) {
  EXPECT_EQ(check(GetParam().word), GetParam().expected) << '"' << GetParam().word << '"';
}

const CheckCase kEnglishCases[] = {
    {"", 0},                 // empty word is known
    {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},   // 49 characters
    {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 24},  // 50 characters
    {"etc.", 0},             // stored with its full stop
    {"etc", 8},
    {"cat.", 0},             // checked without the full stop
    {"word(s)", 0},          // a final parenthesised letter goes
    {"(word)", 0},
    {"(c)cat", 0},           // a leading (c) goes as a whole
    {"dog's", 0},
    {"DOG'S", 0},
    {"dog'S", 8},            // S only after an all-capitals word
    {"The", 0},              // sentence start
    {"THE", 0},
    {"paris", 8},            // a capitalised word stays capitalised
    {"PARIS", 0},
    {"ASCII", 0},
    {"Ascii", 8},
    {"well-known", 0},       // each part is a word
    {"well-knwn", 8},
    {"AT&T", 0},             // a separator word stored whole
    {"...", 0},              // only punctuation
    {"\"cat\",", 0},
    {"1,024.5", 0},          // numbers are known
    {"1..2", 8},
    {"cats", 8},
    {"ca", 8},
};
INSTANTIATE_TEST_SUITE_P(Cases, EnglishChecks, ::testing::ValuesIn(kEnglishCases));

TEST(LexiconReader, GermanCaseLettersFindSentenceStarts) {
  TestDictionary d;
  // As the compiler stores them: "Haus" is a noun, "und" a lower-case
  // word stored with both case letters.
  d.block = build_block({"haus2", "und1", "und2", "gro\xe1" "1", "gro\xe1" "2"}, 5);
  ASSERT_EQ(d.open(), 0);
  const CheckCase cases[] = {{"Haus", 0}, {"HAUS", 0}, {"haus", 8}, {"Und", 0},
                             {"und", 0},  {"UND", 0},  {"Hau", 8},  {"gro\xe1", 0}};
  for (const auto& c : cases) EXPECT_EQ(check(c.word), c.expected) << c.word;
}

TEST(LexiconReader, UnmappedCharacterNoLongerEndsTheWord) {
  TestDictionary d;
  const auto table = make_code_table();
  d.block = build_block({"c", "cur", "coeur"}, 3);
  ASSERT_EQ(d.open(0, table.data()), 0);
  // Windows-1252 0x9C (oe) has no code page 850 counterpart.
  ASSERT_EQ(table[0x9C], 0);
  EXPECT_EQ(check("c\x9c" "ur"), 8);
  EXPECT_EQ(check("coeur"), 0);
}

TEST(LexiconReader, FrenchCapitalsReachAccentedWords) {
  WriterInput in;
  in.language_id = 3;
  WriterSection rules;
  rules.kind = 5;
  rules.flags = 0x12;
  // Capitals to lower-case letters, E also to the accented e.
  for (char c = 'a'; c <= 'z'; ++c) {
    rules.rules[uint8_t(c)] = std::string(1, c);
    rules.rules[uint8_t(c - 32)] = std::string(1, c);
  }
  rules.rules['E'] = "e\x82\x8a";
  rules.rules[0x90] = "\x82";  // capital e acute
  WriterSection words;
  words.kind = 1;
  words.flags = 0xE8;
  words.words = {"\x82" "cole", "\x82t\x82", "mer"};
  in.sections = {rules, words};
  TestDictionary d;
  d.block = lexicon_write_block(in);
  ASSERT_EQ(d.open(), 0);
  const CheckCase cases[] = {{"ECOLE", 0}, {"\x90" "COLE", 0}, {"ETE", 0}, {"MER", 0},
                             {"\x82" "cole", 0}, {"ecole", 8}, {"ECOLES", 8}, {"ET", 8}};
  for (const auto& c : cases) EXPECT_EQ(check(c.word), c.expected) << c.word;
}

}  // namespace
