// The candidate lattice and the word text utilities.
#include "7_lexicon/lattice.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "7_lexicon/word_text.h"
#include "core/engine_fixture.h"

namespace {

LatticeSlot slot(const char* text, int covers = 1) {
  // A zeroed slot keeps unset text bytes and fields at zero; `covers` is the number of positions
  // the candidate spans.
  LatticeSlot s{};
  strncpy(s.text, text, kLatticeSlotText);
  s.covers = uint8_t(covers);
  return s;
}

// The starting path goes only to `first`; the vector holds what `lattice_next` yields until it
// returns 0.
std::vector<std::string> all_paths(CandidateLattice* l, std::string* first = nullptr) {
  char out[64];
  lattice_first(l, out, sizeof out);
  if (first) *first = out;
  std::vector<std::string> paths;
  while (lattice_next(l, out, sizeof out)) {
    paths.emplace_back(out);
    // Caps the enumeration, so a lattice that never ends still lets the test finish.
    if (paths.size() > 500) break;
  }
  return paths;
}

using Lattice = EngineHeapTest;

TEST_F(Lattice, CreationRefusesEmptyInput) {
  // Empty text or a per-position capacity of 0 yields no lattice.
  EXPECT_EQ(lattice_create("", 4), nullptr);
  EXPECT_EQ(lattice_create("abc", 0), nullptr);
  CandidateLattice* l = lattice_create("abc", 4);
  ASSERT_NE(l, nullptr);
  // A fresh position weighs 0x7FFF; a position past the three letters reads as 0.
  EXPECT_EQ(lattice_weight(l, 1), 0x7FFF);
  EXPECT_EQ(lattice_weight(l, 7), 0) << "out of range";
  lattice_free(l);
}

TEST_F(Lattice, AddingCandidates) {
  CandidateLattice* l = lattice_create("cat", 3);
  // Position 1 starts with its recognised letter as candidate 0, so "o" makes the count 2.
  EXPECT_EQ(lattice_add(l, slot("o"), 1), 1);
  EXPECT_EQ(lattice_add(l, slot("o"), 1), 1) << "present after the first: not stored again";
  EXPECT_EQ(l->positions[1].count, 2u);
  // The count reaches the capacity of 3 here, so the next add is refused.
  EXPECT_EQ(lattice_add(l, slot("a"), 1), 1) << "the recognised letter again is a further candidate";
  EXPECT_EQ(l->positions[1].count, 3u);
  EXPECT_EQ(lattice_add(l, slot("u"), 1), 0) << "full";
  EXPECT_EQ(lattice_add(l, slot("u"), 3), 0) << "out of range";
  // A candidate is matched by its text and its coverage together, so "o" over two positions is
  // new, but finds no room.
  EXPECT_EQ(lattice_add(l, slot("o", 2), 1), 0) << "covering two positions differs, and the position is full";
  lattice_free(l);
}

TEST_F(Lattice, PathsFollowTheWeightsAndNeverRepeatAMovedPosition) {
  CandidateLattice* l = lattice_create("cat", 4);
  lattice_add(l, slot("o"), 1);
  lattice_add(l, slot("h"), 0);
  // Position 0 weighs least, position 1 most: position 1 is the fastest digit.
  lattice_set_weight(l, 1, 0);
  lattice_set_weight(l, 5, 1);
  lattice_set_weight(l, 0, 2);  // never moves
  std::string first;
  const auto paths = all_paths(l, &first);
  EXPECT_EQ(first, "cat");
  // Positions {c,h}, {a,o} and {t} with position 1 fastest give cat, cot, hat, hot in turn.
  EXPECT_EQ(paths, (std::vector<std::string>{"cot", "hat", "hot"}));
  lattice_free(l);
}

TEST_F(Lattice, Bit15KeepsTheRecognisedLetterOutOfPaths) {
  CandidateLattice* l = lattice_create("cat", 4);
  lattice_add(l, slot("o"), 1);
  lattice_add(l, slot("u"), 1);
  // Bit 15 on position 1 makes its cursor start at candidate 1, so the first path reads "cot". The
  // only further path is "cut", because a wrap goes back to 1 and ends the enumeration.
  lattice_set_weight(l, 0x8000 | 3, 1);
  const auto paths = all_paths(l);
  // The first path (cursor 1) is the starting point; the odometer then
  // wraps to candidate 1, never to 0.
  EXPECT_EQ(paths, (std::vector<std::string>{"cut"}));
  lattice_free(l);
  CandidateLattice* only = lattice_create("ab", 2);
  // Position 0 holds only its recognised letter, so bit 15 cannot move it off candidate 0.
  lattice_set_weight(only, 0x8000 | 1, 0);
  std::string first;
  all_paths(only, &first);
  EXPECT_EQ(only->positions[0].cursor, 0) << "a lone candidate is used even under bit 15";
  lattice_free(only);
}

TEST_F(Lattice, ACandidateCoveringTwoPositionsSkipsTheNext) {
  CandidateLattice* l = lattice_create("rnat", 3);
  // "m" covers "rn", so the path after "rnat" skips position 1 and reads "mat".
  lattice_add(l, slot("m", 2), 0);
  lattice_set_weight(l, 1, 0);
  for (int p = 1; p < 4; ++p) lattice_set_weight(l, 0, p);
  const auto paths = all_paths(l);
  EXPECT_EQ(paths, (std::vector<std::string>{"mat"}));
  lattice_free(l);
}

TEST_F(Lattice, CollectedDuplicatesAreProducedOnce) {
  CandidateLattice* l = lattice_create("ab", 4);
  // "a"+"b" and "ab" covering both give the same text.
  lattice_add(l, slot("ab", 2), 0);
  lattice_add(l, slot("x"), 0);
  lattice_add(l, slot("y"), 1);
  // Positions {a,ab,x} and {b,y} with position 1 fastest give ab first, then ay, ab, ab, xb and
  // xy. With "ab" in place, position 1 is skipped, so ab+b and ab+y read alike.
  lattice_set_weight(l, 1, 0);
  lattice_set_weight(l, 2, 1);
  const auto before = all_paths(l);
  EXPECT_EQ(std::count(before.begin(), before.end(), "ab"), 2) << "ab+b and ab+y both read ab";
  // Collecting records the one repeated text in the visited list, and later enumerations leave out
  // its second showing.
  ASSERT_EQ(lattice_collect(l, 100), 1);
  EXPECT_EQ(l->visited_count, 1u);
  const auto after = all_paths(l);
  EXPECT_EQ(std::count(after.begin(), after.end(), "ab"), 1);
  EXPECT_EQ(after.size(), before.size() - 1);
  // A copy carries the visited list.
  CandidateLattice* copy = lattice_copy(l);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(all_paths(copy), after);
  lattice_free(copy);
  lattice_free(l);
}

TEST_F(Lattice, PathTextStopsBeforeACandidateThatDoesNotFit) {
  CandidateLattice* l = lattice_create("abc", 3);
  lattice_add(l, slot("xyz"), 2);
  lattice_set_weight(l, 1, 2);
  lattice_set_weight(l, 0, 0);
  lattice_set_weight(l, 0, 1);
  // After "ab" and the NUL, 2 of the 5 bytes remain, too few for "xyz".
  char out[5];
  lattice_first(l, out, sizeof out);
  ASSERT_EQ(lattice_next(l, out, sizeof out), 1);
  EXPECT_STREQ(out, "ab") << "xyz needs 3 of the 2 bytes left";
  lattice_free(l);
}

// ---- word text ----------------------------------------------------------------------

TEST(WordText, LigaturesOfCodesAndTexts) {
  // Code 134 is a ligature code, while a plain letter code has no entry.
  ASSERT_NE(ligature_of_code(134), nullptr);
  EXPECT_STREQ(ligature_of_code(134)->letters, "fi");
  EXPECT_EQ(ligature_of_code('f'), nullptr);
  const LigatureEntry* e = ligature_of_text("ffiord", 10);
  ASSERT_NE(e, nullptr);
  // "ff" comes before "ffi" in the table, so it matches first even though "ffi" also fits.
  EXPECT_STREQ(e->letters, "ff") << "records are tried in table order";
  EXPECT_EQ(ligature_of_text("f", 10), nullptr);
  EXPECT_EQ(ligature_of_text("", 10), nullptr);
  EXPECT_EQ(ligature_of_text("ffl", 0), nullptr) << "a bound of 0 allows one letter";
}

TEST(WordText, PunctuationTrimming) {
  const uint8_t text[] = "(\"word,\")";
  const uint8_t* end = text + strlen(reinterpret_cast<const char*>(text));
  // Leading openers and trailing closers are stripped from each end, leaving "word".
  const uint8_t* s = text_skip_openers(text, end);
  const uint8_t* e = text_back_over_closers(s, end);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s), size_t(e - s)), "word");
}

CharRecord rec(int code, uint16_t flags = 0) {
  CharRecord r{};
  r.code = int16_t(code);
  r.line_flags = flags;
  return r;
}

TEST(WordText, RunsOverRecords) {
  // "co-" ending a line, then "op is"
  std::vector<CharRecord> r = {rec('c', kLineWordStart), rec('o'), rec('-', kLineWordEnd | kLineEnd),
                               rec('o'), rec('p', kLineWordEnd), rec('i', kLineWordStart),
                               rec('s', kLineWordEnd)};
  const CharRecord* f = r.data();
  const CharRecord* end = f + r.size();
  // The line-end hyphen does not stop the run: c o - o p makes 5, and the word end after p stops
  // it.
  EXPECT_EQ(items_run_until_char(f, end, ' '), 5) << "across the line-end hyphen";
  EXPECT_EQ(items_run_until_char(f + 5, end, ' '), 2);
  EXPECT_EQ(items_run_until_char(f, end, 'p'), 4) << "a line-end hyphen does not stop the run";
  std::vector<CharRecord> t = {rec('a'), rec('b', kLineEnd), rec('x')};
  // A line end without a hyphen stops the run after "b", before the searched "x" is reached.
  EXPECT_EQ(items_run_until_char(t.data(), t.data() + 3, 'x'), 2) << "stops after a line end";
  std::vector<CharRecord> dots = {rec('.'), rec('.'), rec('.', kLineEnd), rec('.')};
  // The run of dots stops after the record flagged as a line end, giving 3.
  EXPECT_EQ(items_run_of_char(dots.data(), dots.data() + 4, '.'), 3);
  EXPECT_EQ(items_run_of_char(dots.data(), dots.data() + 4, ' '), 0);
}

TEST(WordText, FindingAWordsCharacterInAText) {
  const uint8_t text[] = "the cat";
  CharRecord c = rec('c');
  // In "the cat", "c" sits at index 4.
  EXPECT_EQ(text_find_item_char(text, &c), text + 4);
  CharRecord edge = rec('q', kLineWordStart);
  // A record flagged as a word start may match a space, found at index 3.
  EXPECT_EQ(text_find_item_char(text, &edge), text + 3) << "a word start meets a space";
  std::vector<CharRecord> w = {rec('x', kLineWordStart), rec('a'), rec('q', kLineWordEnd)};
  WordRecord word{w.data(), w.data() + 3, 0, 0, 0, 0, 0, 0};
  // The word's start and end records let spaces pass, and "a" is found at index 5.
  EXPECT_EQ(text_find_word_char(&word, text), text + 5) << "spaces of the word's edges pass; a is found";
  WordRecord single{w.data(), w.data() + 1, 0, 0, 0, 0, 0, 0};
  // A lone "x" never matches, and the result points at the terminating NUL, index 7.
  EXPECT_EQ(text_find_word_char(&single, text), text + 7);
}

}  // namespace
