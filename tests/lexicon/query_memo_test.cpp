// Queries kept for the page: a kept query must hand the routine exactly
// what the lexicon itself hands it, in order, and stop where the routine
// stops it; a run the routine stopped is never kept.
#include "7_lexicon/query_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_query.h"
#include "7_lexicon/lexicon_session.h"

namespace {

const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

struct Delivered {
  std::vector<std::string> texts;
  std::vector<int> numbers;
  size_t stop_after = 1000;
  int answer = 0;
  bool operator==(const Delivered& o) const {
    return texts == o.texts && numbers == o.numbers && answer == o.answer;
  }
};

void take(void* data, LexiconCandidate* c) {
  auto* d = static_cast<Delivered*>(data);
  d->texts.emplace_back(reinterpret_cast<const char*>(c->text));
  d->numbers.push_back(c->number);
  if (d->texts.size() >= d->stop_after) c->go_on = 0;
}

std::string shown(const Delivered& d) {
  std::string s = "answer " + std::to_string(d.answer) + ":";
  for (const auto& t : d.texts) s += " " + t;
  return s;
}

class QueryMemo : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = open_english();
    query_memo_clear();
  }
  void TearDown() override {
    query_memo_clear();
    for (EngineHandle* s : sessions_) lexicon_session_close(s);
  }
  EngineHandle* open_english() {
    EngineHandle* s = nullptr;
    EXPECT_EQ(lexicon_session_open(&s), 0);
    sessions_.push_back(s);
    select_language_table(1);
    EngineHandle* name = lexicon_name_new("builtin", "DCTA");
    EngineHandle* d = nullptr;
    EXPECT_EQ(lexicon_open_dictionary(s, name, &d, nullptr, 0), 0);
    lexicon_name_free(name);
    return s;
  }
  // The lexicon's own answer, and the memo's.
  Delivered fresh(const std::string& word, int methods, size_t stop_after) {
    Delivered d;
    d.stop_after = stop_after;
    EngineHandle* cb = lexicon_callback_new(take, &d);
    d.answer = lexicon_candidates(session_, u(word), methods, cb);
    lexicon_callback_free(cb);
    return d;
  }
  Delivered kept(const std::string& word, int methods, size_t stop_after) {
    Delivered d;
    d.stop_after = stop_after;
    d.answer = query_memo_candidates(session_, u(word), methods, take, &d);
    return d;
  }
  EngineHandle* session_ = nullptr;
  std::vector<EngineHandle*> sessions_;
};

struct MemoCase {
  const char* word;
  int methods;
  size_t first_stop;   // the routine stops after this many candidates
  size_t second_stop;  // on the second asking
  bool first_kept;
};

TEST_F(QueryMemo, AKeptQueryHandsOnWhatTheLexiconHandsOn) {
  const MemoCase cases[] = {
      {"t^e", 0x97, 1000, 1000, true},   // replayed whole
      {"t^e", 0x97, 1000, 2, true},      // replayed, stopped after two
      {"t^e", 0x97, 2, 1000, false},     // stopped first: asked again of the lexicon
      {"tbe", 0x97, 1000, 1000, true},   // anagrams, near misses, splits, pairs
      {"tbe", 0x96, 1000, 1, true},
      {"teh", kMethodNearMiss | kMethodSwap, 1000, 1000, true},
      {"thecat", kMethodSplit, 1000, 1000, true},
      {"qqqqzx", 0x97, 1000, 1000, true},  // nothing found is kept too
      {"T^e.", 0x97, 1000, 1000, true},    // case and punctuation put back
  };
  int nonempty = 0;
  for (const MemoCase& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " methods " + std::to_string(c.methods));
    const Delivered want_first = fresh(c.word, c.methods, c.first_stop);
    const Delivered want_second = fresh(c.word, c.methods, c.second_stop);
    query_memo_clear();
    const Delivered got_first = kept(c.word, c.methods, c.first_stop);
    EXPECT_EQ(got_first, want_first) << shown(got_first) << " | " << shown(want_first);
    EXPECT_EQ(query_memo_count(), c.first_kept ? 1 : 0);
    const Delivered got_second = kept(c.word, c.methods, c.second_stop);
    EXPECT_EQ(got_second, want_second) << shown(got_second) << " | " << shown(want_second);
    EXPECT_EQ(query_memo_count(), 1) << "a run to its end is kept";
    nonempty += !want_second.texts.empty();
  }
  EXPECT_GE(nonempty, 6) << "the cases must find candidates to compare";
}

// A run that failed is answered as it failed and asked again next time,
// never replayed with its error for the rest of the page.
TEST_F(QueryMemo, AFailedRunIsNotKept) {
  const int bad_methods = 0x100 | kMethodNearMiss;
  const Delivered want = fresh("teh", bad_methods, 1000);
  ASSERT_LT(want.answer, 0);
  ASSERT_NE(want.answer, -16);
  EXPECT_EQ(kept("teh", bad_methods, 1000), want);
  EXPECT_EQ(query_memo_count(), 0);
  EXPECT_EQ(kept("teh", bad_methods, 1000), want);
  EXPECT_EQ(query_memo_count(), 0);
}

TEST_F(QueryMemo, QueriesAreKeptApartByTextMethodsAndSession) {
  const Delivered near = fresh("teh", kMethodNearMiss, 1000);
  const Delivered swap = fresh("teh", kMethodSwap, 1000);
  const Delivered other = fresh("hte", kMethodSwap, 1000);
  ASSERT_NE(near.texts, swap.texts);
  EXPECT_EQ(kept("teh", kMethodNearMiss, 1000), near);
  EXPECT_EQ(kept("teh", kMethodSwap, 1000), swap);
  EXPECT_EQ(kept("hte", kMethodSwap, 1000), other);
  EXPECT_EQ(query_memo_count(), 3);
  EXPECT_EQ(kept("teh", kMethodNearMiss, 1000), near);
  EXPECT_EQ(query_memo_count(), 3);
  // Another session may hold other dictionaries: the kept queries go.
  session_ = open_english();
  EXPECT_EQ(kept("teh", kMethodSwap, 1000), swap);
  EXPECT_EQ(query_memo_count(), 1);
}

TEST_F(QueryMemo, WhenTheAreaIsFullQueriesAreAskedOfTheLexicon) {
  std::vector<std::string> words;
  for (const char* shape : {"x^^^", "^^^x", "^x^^", "^^x^", "x^^", "^x^", "^^x"})
    for (char c = 'a'; c <= 'z'; ++c) {
      std::string w = shape;
      w[w.find('x')] = c;
      words.push_back(w);
    }
  std::vector<Delivered> want;
  for (const auto& w : words) want.push_back(fresh(w, kMethodPattern, 1000));
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(kept(words[i], kMethodPattern, 1000), want[i]) << words[i];
  const int count = query_memo_count();
  EXPECT_GT(count, 0);
  EXPECT_LT(count, int(words.size())) << "the patterns' candidates must overflow the area";
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(kept(words[i], kMethodPattern, 1000), want[i]) << words[i];
  EXPECT_EQ(query_memo_count(), count);
}

}  // namespace
