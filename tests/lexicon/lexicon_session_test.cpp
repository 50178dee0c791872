// Sessions, dictionary objects and their API codes, over the built-in
// dictionaries and the resource table.
#include "7_lexicon/lexicon_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/fault.h"
#include "1_base/resource.h"
#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/lexicon_language.h"

namespace {

// Points at the string's own buffer, so the pointer is valid only while that string lives; a
// temporary such as u(std::string(49, 'a')) lasts until the end of the full call expression, which
// is long enough for a lookup.
const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// Gives 0 both when the table has no such entry and when the entry is not loaded (no handle), so
// the tests read 0 as "released".
int32_t uses(int type, int id) {
  const ResourceEntry* e = resource_entry(type, id);
  return e && e->handle ? e->use_count : 0;
}

// Every test starts and ends without sessions.
class Sessions : public ::testing::Test {
 protected:
  // Disarming first keeps a fault armed by an earlier failing test from breaking this test's first
  // handle request; zero users proves the previous test closed every session.
  void SetUp() override {
    fault_disarm();
    ASSERT_EQ(lexicon_resources_users(), 0);
  }
  // Closes each session still listed, then expects every shared resource released; a session the
  // test closed itself must be taken out with closed() first, or it would be closed a second time
  // here.
  void TearDown() override {
    fault_disarm();
    for (EngineHandle* s : open_) lexicon_session_close(s);
    EXPECT_EQ(lexicon_resources_users(), 0);
  }
  EngineHandle* open_session() {
    EngineHandle* s = nullptr;
    EXPECT_EQ(lexicon_session_open(&s), 0);
    open_.push_back(s);
    return s;
  }
  // std::erase removes every copy of s, so teardown never closes it again.
  void closed(EngineHandle* s) { std::erase(open_, s); }
  // The language table must be selected before the open, because the "builtin" name opens the
  // block of the table selected at that moment; the dictionary keeps that block afterwards. The
  // name handle is freed once the open returns, and d stays nullptr when the open fails.
  EngineHandle* open_main(EngineHandle* session, int language) {
    select_language_table(language);
    EngineHandle* name = lexicon_name_new("builtin", "DCTA");
    EngineHandle* d = nullptr;
    EXPECT_EQ(lexicon_open_dictionary(session, name, &d, nullptr, 0), 0);
    lexicon_name_free(name);
    return d;
  }
  std::vector<EngineHandle*> open_;
};

// Resources 3/128 and 4/101 go from 0 to 1 with the first session, stay at 1 for the second, and
// return to 0 only when the last one closes.
TEST_F(Sessions, FirstSessionAcquiresAndLastReleasesTheSharedResources) {
  EXPECT_EQ(uses(3, 128), 0);
  EngineHandle* a = open_session();
  EXPECT_EQ(lexicon_resources_users(), 1);
  EXPECT_EQ(uses(3, 128), 1);
  EXPECT_EQ(uses(4, 101), 1);
  EngineHandle* b = open_session();
  EXPECT_EQ(uses(3, 128), 1) << "a second session shares what the first acquired";
  EXPECT_EQ(lexicon_session_close(a), 0);
  closed(a);
  EXPECT_EQ(uses(4, 101), 1);
  EXPECT_EQ(lexicon_session_close(b), 0);
  closed(b);
  EXPECT_EQ(uses(3, 128), 0);
  EXPECT_EQ(uses(4, 101), 0);
  // After its close, b is no longer in the session list, so a second close is refused with -3
  // rather than releasing anything again.
  EXPECT_EQ(lexicon_session_close(b), -3) << "no longer a listed session";
  open_session();
  EXPECT_EQ(uses(3, 128), 1) << "acquired again";
}

// With one session already holding the resources, a new session whose own handle request fails
// returns -2 and leaves the user count at 1.
TEST_F(Sessions, FailedOpenReleasesOnlyWhatItTook) {
  EngineHandle* a = open_session();
  EngineHandle* d = open_main(a, 1);
  ASSERT_NE(d, nullptr);
  // The next handle request (the new session's own) fails.
  fault_arm(1);
  EngineHandle* b = nullptr;
  EXPECT_EQ(lexicon_session_open(&b), -2);
  fault_disarm();
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(lexicon_resources_users(), 1);
  EXPECT_EQ(uses(3, 128), 1);
  EXPECT_EQ(lexicon_lookup(a, u("the")), 0) << "the first session still works";
  // Without any session a failed open gives back what it acquired.
  lexicon_session_close(a);
  closed(a);
  // Makes request n fail for n = 1, 2, 3 in turn; each failed open must leave no users and
  // resource 4/101 released. The first n at which the open succeeds is kept for teardown and ends
  // the loop.
  for (long n = 1; n <= 3; ++n) {
    fault_arm(n);
    EngineHandle* c = nullptr;
    const int r = lexicon_session_open(&c);
    fault_disarm();
    if (r == 0) {
      open_.push_back(c);
      break;
    }
    EXPECT_EQ(lexicon_resources_users(), 0) << "request " << n;
    EXPECT_EQ(uses(4, 101), 0) << "request " << n;
  }
}

TEST_F(Sessions, NamesAreCutAndTagsChecked) {
  const std::string long_name(300, 'n');
  EngineHandle* name = lexicon_name_new(long_name.c_str(), "DCTA");
  const uint8_t* data = handle_lock(name);
  // strnlen is bounded at 400 so a name without a terminator would show as 400; the 300-byte name
  // is cut to 260, and the tag sits at offset 340.
  EXPECT_EQ(strnlen(reinterpret_cast<const char*>(data), 400), 260u);
  EXPECT_EQ(memcmp(data + 340, "DCTA", 4), 0);
  handle_unlock(name);
  lexicon_name_free(name);

  EngineHandle* s = open_session();
  EngineHandle* bad = lexicon_name_new("x", "DCTX");
  EngineHandle* d = nullptr;
  // A tag other than "DCTA" is refused with -5 and opens nothing, so d stays nullptr and the
  // session counts no dictionary.
  EXPECT_EQ(lexicon_open_dictionary(s, bad, &d, nullptr, 0), -5);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(lexicon_is_open(s), 0);
  EXPECT_EQ(lexicon_open_dictionary(nullptr, bad, &d, nullptr, 0), -1);
  EXPECT_EQ(lexicon_open_dictionary(s, nullptr, &d, nullptr, 0), -2);
  lexicon_name_free(bad);
}

// Dictionaries are tried in opening order; 0 means some dictionary knows the word and -1 that none
// does. At 49 letters a word is still looked up (-1); at 50 it is refused with -6.
TEST_F(Sessions, LookupsGoThroughTheDictionariesInOrder) {
  EngineHandle* s = open_session();
  EngineHandle* en = open_main(s, 1);
  EngineHandle* fr = open_main(s, 4);
  ASSERT_TRUE(en && fr);
  EXPECT_EQ(lexicon_is_open(s), 2);
  EXPECT_EQ(lexicon_lookup(s, u("the")), 0);
  EXPECT_EQ(lexicon_lookup(s, u("maison")), 0) << "found by the second dictionary";
  EXPECT_EQ(lexicon_lookup(s, u("\xe9" "cole")), 0) << "Windows-1252 text through the code table";
  EXPECT_EQ(lexicon_lookup(s, u("qxzvwk")), -1);
  EXPECT_EQ(lexicon_lookup(s, u("")), -1);
  EXPECT_EQ(lexicon_lookup(s, u(std::string(49, 'a'))), -1);
  EXPECT_EQ(lexicon_lookup(s, u(std::string(50, 'a'))), -6);
  EXPECT_EQ(lexicon_lookup(nullptr, u("the")), -1);

  // Closing the first leaves the second first.
  EXPECT_EQ(lexicon_close_dictionary(s, en), 0);
  EXPECT_EQ(lexicon_is_open(s), 1);
  EXPECT_EQ(lexicon_lookup(s, u("maison")), 0);
  EXPECT_EQ(lexicon_close_dictionary(s, en), -5) << "no longer listed";
  EXPECT_EQ(lexicon_close_dictionary(nullptr, fr), -3);
}

TEST_F(Sessions, DictionariesKeepTheBlockTheyWereOpenedOn) {
  EngineHandle* s = open_session();
  EngineHandle* de = open_main(s, 8);
  // The German dictionary keeps German rules after language 1 is selected: the noun is found only
  // with its capital.
  select_language_table(1);  // another language is selected since
  EXPECT_EQ(lexicon_lookup(s, u("Haus")), 0);
  EXPECT_EQ(lexicon_lookup(s, u("haus")), -1);
  EXPECT_EQ(lexicon_lookup(s, u("Und")), 0);
  EXPECT_EQ(lexicon_close_dictionary(s, de), 0);
}

TEST_F(Sessions, AbbreviationFlagsAcceptWithoutLookup) {
  EngineHandle* s = open_session();
  open_main(s, 1);
  EXPECT_EQ(lexicon_lookup(s, u("QXZV")), -1);
  EXPECT_EQ(lexicon_lookup(s, u("Qzx.")), -1);
  // The session record lies right after the handle header (s + 1). Value 2 accepts the
  // all-capitals "QXZV" without a lookup, but not the five-letter "QXZVW".
  reinterpret_cast<LexiconSession*>(s + 1)->abbreviation_flags = 2;
  EXPECT_EQ(lexicon_lookup(s, u("QXZV")), 0);
  EXPECT_EQ(lexicon_lookup(s, u("QXZVW")), -1) << "at most four characters";
  // Assigning 4 replaces 2; with it "Qzx." is accepted and "QZx." is not.
  reinterpret_cast<LexiconSession*>(s + 1)->abbreviation_flags = 4;
  EXPECT_EQ(lexicon_lookup(s, u("Qzx.")), 0);
  EXPECT_EQ(lexicon_lookup(s, u("QZx.")), -1);
}

struct Collected {
  std::vector<std::string> texts;
  size_t stop_after = 1000;
};

// Candidates must arrive numbered 1, 2, 3 and so on in delivery order, which holds because texts
// is cleared before each request; clearing go_on after stop_after texts asks the search to stop.
void collect(void* data, LexiconCandidate* c) {
  auto* col = static_cast<Collected*>(data);
  col->texts.emplace_back(reinterpret_cast<const char*>(c->text));
  EXPECT_EQ(c->number, int(col->texts.size()));
  if (col->texts.size() >= col->stop_after) c->go_on = 0;
}

TEST_F(Sessions, CandidatesComeThroughTheCallback) {
  EngineHandle* s = open_session();
  open_main(s, 1);
  Collected col;
  EngineHandle* cb = lexicon_callback_new(collect, &col);
  EXPECT_EQ(lexicon_candidates(s, u("teh"), kMethodNearMiss | kMethodSwap, cb), 0);
  ASSERT_FALSE(col.texts.empty());
  EXPECT_EQ(col.texts[0], "the");
  col.texts.clear();
  col.stop_after = 2;
  // Stopping after two candidates makes the call return -16 with exactly two texts collected.
  EXPECT_EQ(lexicon_candidates(s, u("teh"), kMethodNearMiss, cb), -16);
  EXPECT_EQ(col.texts.size(), 2u);
  // A method mask of 256 is refused with -7; a null session gives -1.
  EXPECT_EQ(lexicon_candidates(s, u("teh"), 256, cb), -7);
  EXPECT_EQ(lexicon_candidates(nullptr, u("teh"), 4, cb), -1);
  // Confusion pairs from the session's own index: rn=m.
  col.texts.clear();
  col.stop_after = 1000;
  EXPECT_EQ(lexicon_candidates(s, u("rnan"), kMethodPairs, cb), 0);
  EXPECT_NE(std::find(col.texts.begin(), col.texts.end(), "man"), col.texts.end());
  lexicon_callback_free(cb);
}

// The header of the bad image fails with the API code of reader result 12, yet the dictionary
// already open still answers its lookups.
TEST_F(Sessions, FailedHeaderLoadFreesOnlyTheNewBuffer) {
  EngineHandle* s = open_session();
  open_main(s, 1);
  ASSERT_EQ(lexicon_lookup(s, u("the")), 0);
  // A block that claims eleven sections.
  std::vector<uint8_t> bad(lexicon_image().data, lexicon_image().data + lexicon_image().size);
  bad[lexfmt::kSectionCount] = 11;
  lexicon_image_set(bad.data(), uint32_t(bad.size()));
  EngineHandle* name = lexicon_name_new("bad", "DCTA");
  EngineHandle* d = nullptr;
  EXPECT_EQ(lexicon_open_dictionary(s, name, &d, nullptr, 0), lexicon_api_code(12));
  lexicon_name_free(name);
  EXPECT_EQ(lexicon_is_open(s), 1);
  EXPECT_EQ(lexicon_lookup(s, u("the")), 0) << "the open dictionary is intact";
  EXPECT_EQ(lexicon_lookup(s, u("cat")), 0);
}

// What a session answers: each word's lookup and the candidates of a few.
struct Answers {
  std::vector<int> lookups;
  std::vector<std::string> candidates;
  // The defaulted comparison compares both vectors element by element, so lookup results and
  // candidate order must match exactly.
  bool operator==(const Answers&) const = default;
};

// The words, each with a letter dropped, the first two swapped and the
// first letter doubled: known words and near misses of every kind.
std::vector<std::string> with_near_misses(const std::vector<std::string>& words) {
  // For "the" this gives the, he, te, th, hte, tthe: a word of n letters adds n + 2 entries, or n
  // + 1 when n is 1 because then nothing is swapped.
  std::vector<std::string> all;
  for (const std::string& w : words) {
    all.push_back(w);
    for (size_t i = 0; i < w.size(); ++i) all.push_back(w.substr(0, i) + w.substr(i + 1));
    if (w.size() > 1) all.push_back(std::string{w[1], w[0]} + w.substr(2));
    all.push_back(w.substr(0, 1) + w);
  }
  return all;
}

// Every word is looked up, but only every seventh word asks for candidates; each group ends with
// "|" so that two runs compare equal only when the group boundaries agree.
Answers ask(EngineHandle* session, const std::vector<std::string>& words) {
  Answers a;
  for (const std::string& w : words) a.lookups.push_back(lexicon_lookup(session, u(w)));
  Collected col;
  EngineHandle* cb = lexicon_callback_new(collect, &col);
  for (size_t i = 0; i < words.size(); i += 7) {
    col.texts.clear();
    lexicon_candidates(session, u(words[i]), kMethodNearMiss | kMethodSwap | kMethodPairs, cb);
    a.candidates.insert(a.candidates.end(), col.texts.begin(), col.texts.end());
    a.candidates.push_back("|");
  }
  lexicon_callback_free(cb);
  return a;
}

const LexiconState& state_of(EngineHandle* dictionary) {
  // The dictionary object lies right after the handle header, as the session record does at s + 1.
  return reinterpret_cast<const DictionaryObject*>(dictionary + 1)->state;
}

// A built-in dictionary is read where it lies in the program's data (the
// larger ones would otherwise be paged through a work buffer); the same
// block handed in from elsewhere is copied as before. Both give the same
// answers, known words and misses, lookups and candidates.
TEST_F(Sessions, BuiltInDictionariesAreReadInPlaceOtherBlocksAreCopied) {
  struct Case {
    int language;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {1, {"the", "house", "running", "quickly", "network", "Connecticut"}},
      {4, {"maison", "\xe9" "cole", "travail", "fen\xeatre"}},
      {8, {"Haus", "Stra\xdf" "e", "und", "M\xe4" "dchen", "Verbindung"}},
      {16, {"casa", "citt\xe0", "lavoro", "perch\xe9"}},
      {32, {"casa", "ni\xf1" "o", "trabajo", "canci\xf3n"}},
      {64, {"casa", "cora\xe7\xe3" "o", "trabalho"}},
      {128, {"hus", "arbete", "m\xe5" "nga", "k\xf6ra"}},
      {256, {"hus", "arbejde", "s\xf8" "ster", "p\xe5"}},
      {512, {"hus", "arbeid", "s\xf8" "ster", "v\xe6re"}},
      {1024, {"huis", "werken", "gebruiker", "twee\xebn"}},
      {2048, {"talo", "k\xe4ytt\xe4j\xe4", "verkko", "ty\xf6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::vector<std::string> words = with_near_misses(c.words);
    EngineHandle* s = open_session();
    EngineHandle* builtin = open_main(s, c.language);
    ASSERT_NE(builtin, nullptr);
    const LexiconImage image = lexicon_image();
    EXPECT_TRUE(image.in_place);
    EXPECT_EQ(state_of(builtin).buffer, image.data) << "read where it lies";
    EXPECT_EQ(state_of(builtin).buffer_handle, nullptr) << "no work buffer";
    // The slack bytes past the built-in image must be zero, since the reader may look ahead past
    // the block's end.
    EXPECT_EQ(std::vector<uint8_t>(image.data + image.size, image.data + image.size + kLexiconImageSlack),
              std::vector<uint8_t>(kLexiconImageSlack, 0))
        << "the reader's look-ahead past the end finds zeros";
    const Answers in_place = ask(s, words);
    EXPECT_GT(std::count(in_place.lookups.begin(), in_place.lookups.end(), 0), 2);
    EXPECT_GT(std::count(in_place.lookups.begin(), in_place.lookups.end(), -1), 2);

    // The same bytes from elsewhere: copied into a work buffer (paged when
    // the block is larger than the buffer).
    const std::vector<uint8_t> bytes(image.data, image.data + image.size);
    // Pointing the image at the copied bytes makes the next open read them; the built-in
    // dictionary is closed first so that only the copy answers in the comparison.
    lexicon_image_set(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(lexicon_close_dictionary(s, builtin), 0);
    EngineHandle* name = lexicon_name_new("copied", "DCTA");
    EngineHandle* copied = nullptr;
    ASSERT_EQ(lexicon_open_dictionary(s, name, &copied, nullptr, 0), 0);
    lexicon_name_free(name);
    // A different buffer and a work buffer handle show the bytes were copied rather than read in
    // place.
    EXPECT_NE(state_of(copied).buffer, bytes.data());
    EXPECT_NE(state_of(copied).buffer_handle, nullptr);
    EXPECT_EQ(ask(s, words), in_place);
    lexicon_session_close(s);
    closed(s);
  }
}

// Blocks read in place pass the header checks a copied block passes, and a
// block cut short of the body its header promises reads as the list ends
// that a paged copy finds past the cut, not the bytes that lie beyond it.
TEST_F(Sessions, ABlockReadInPlaceIsCheckedLikeACopiedOne) {
  EngineHandle* s = open_session();
  ASSERT_NE(open_main(s, 1), nullptr);
  const LexiconImage english = lexicon_image();
  lexicon_session_close(s);
  closed(s);
  const std::vector<std::string> words =
      with_near_misses({"the", "house", "apple", "zebra", "yesterday", "morning", "quiet"});

  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    uint32_t size;
    int open_result;
  };
  // The eleven-section block fails in both modes. The block cut to half its size still opens, and
  // it must answer the same whether it is read in place or paged.
  const Case cases[] = {
      {"eleven sections", lexfmt::kSectionCount, 11, english.size, lexicon_api_code(12)},
      {"cut short", 0, english.data[0], english.size / 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> block(english.data, english.data + english.size + kLexiconImageSlack);
    block[c.at] = c.value;
    // Zeros behind the cut, as behind a built-in block.
    std::fill(block.begin() + c.size, block.begin() + c.size + kLexiconImageSlack, 0);
    Answers answers[2];
    for (bool in_place : {true, false}) {
      EngineHandle* session = open_session();
      lexicon_image_set(block.data(), c.size, in_place);
      EngineHandle* name = lexicon_name_new("changed", "DCTA");
      EngineHandle* d = nullptr;
      EXPECT_EQ(lexicon_open_dictionary(session, name, &d, nullptr, 0), c.open_result) << in_place;
      lexicon_name_free(name);
      if (d) {
        // bool indexes answers; when both opens fail, both entries stay empty and compare equal.
        EXPECT_EQ(state_of(d).buffer == block.data(), in_place);
        answers[in_place] = ask(session, words);
      }
      lexicon_session_close(session);
      closed(session);
    }
    EXPECT_EQ(answers[true], answers[false]);
    if (c.open_result == 0) {
      const std::vector<int>& found = answers[true].lookups;
      EXPECT_GT(std::count(found.begin(), found.end(), 0), 0);
      EXPECT_GT(std::count(found.begin(), found.end(), -1), 0);
    }
  }
}

// Reader result i maps to expected[i] for i from 0 to 27, e.g. 12 gives -5; values outside the
// table, such as 238 or -3, come back unchanged.
TEST(ApiCodes, FollowTheTable) {
  const int expected[28] = {0,   -4, -5, -10, -11, -6, -5, -6, -1, 9,  10, -2, -5, -10,
                            -11, 15, 16, -7,  -10, -1, -6, 21, -3, 23, -6, -6, 0,  0};
  for (int i = 0; i < 28; ++i) EXPECT_EQ(lexicon_api_code(i), expected[i]) << i;
  EXPECT_EQ(lexicon_api_code(238), 238);
  EXPECT_EQ(lexicon_api_code(-3), -3);
}

}  // namespace
