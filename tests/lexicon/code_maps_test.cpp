// Code map conversions, the numeric tables, the confusable lists and the
// letter-pair model files.
#include "2_records/code_maps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/resource.h"
#include "2_records/pair_model.h"
#include "7_lexicon/lexicon_session.h"

namespace {

// Adds the zero the converter stops at and fills the output with 0xAA, so the check at out[n]
// shows the converter wrote its own terminator.
std::string ext(const std::vector<uint8_t>& codes, int capacity) {
  std::vector<uint8_t> in = codes;
  in.push_back(0);
  std::vector<uint8_t> out(size_t(capacity) + 1, 0xAA);
  const int n = text_to_external(in.data(), out.data(), capacity);
  EXPECT_EQ(out[size_t(n)], 0);
  return std::string(reinterpret_cast<char*>(out.data()), size_t(n));
}

// Opens resources for each test and frees every engine table on tear-down, so tests using this
// fixture start with nothing loaded.
class ResourcesOpen : public ::testing::Test {
 protected:
  void SetUp() override { resources_open(); }
  void TearDown() override {
    pair_table_free();
    char_tables_free();
    char_map_free();
    char_strings_free();
    resources_close();
  }
};

using CodeMap = ResourcesOpen;

TEST_F(CodeMap, ConvertsEngineCodesToExternalText) {
  EXPECT_EQ(code_map_available(), 0);
  EXPECT_EQ(ext({'a', 255, 'b'}, 20), "a~b");      // a reject
  EXPECT_EQ(ext({180}, 20), "_");                   // no equivalent
  EXPECT_EQ(ext({134, 'x'}, 20), "fix");            // the fi ligature
  EXPECT_EQ(ext({144}, 20), "ffi");
  EXPECT_EQ(ext({163}, 20), "\xe1");                // a acute
  // Capacity counts the terminator: with 3, 'a' takes one byte and 'fi' would need two more plus
  // the zero, so the text stops at 'a'; with capacity 1 only the zero fits.
  EXPECT_EQ(ext({'a', 134, 'b'}, 3), "a") << "a piece that does not fit ends the text";
  EXPECT_EQ(ext({'a', 'b'}, 1), "");
  EXPECT_EQ(char_to_external('q'), 'q');
  EXPECT_STREQ(char_name(134), "fi");
  EXPECT_EQ(char_name(163), nullptr);
  EXPECT_EQ(char_from_external(0xE9), 179);
  EXPECT_EQ(char_from_external(0x80), 0x7F) << "the euro sign has no engine code";
  const uint8_t text[] = {'c', 0xE9, 0x9C, 0};
  uint8_t codes[8];
  // With capacity 3 two codes and the terminator fit, so 0x9C is not converted.
  EXPECT_EQ(text_from_external(text, codes, 3), 2);
  EXPECT_EQ(codes[1], 179);
  EXPECT_EQ(codes[2], 0);
}

TEST(CodeMapErrors, ShortMapRaises7804) {
  // The resource table is closed: the map has no size.
  ASSERT_EQ(resource_entry(4, 301)->use_count, 0);
  // Freed first so no map left by an earlier test stays in place and the load must go to the
  // closed resource.
  char_map_free();
  try {
    code_map_load();
    FAIL() << "no error raised";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 7804);
  }
}

using NumericTables = ResourcesOpen;

TEST_F(NumericTables, LogarithmsOfSmallAndLargeValues) {
  EXPECT_EQ(char_table_value(2), 0) << "no tables loaded yet";
  ASSERT_EQ(char_tables_load(), 1);
  EXPECT_EQ(char_table_value(0), 0);
  EXPECT_EQ(char_table_value(1), 0);
  // Up to 255 the values are exact: 2 gives 8191, one below log2(2)·8192, and 255 the floor of its
  // scaled log less one.
  EXPECT_EQ(char_table_value(2), 8191);
  EXPECT_EQ(char_table_value(255), int(std::floor(std::log2(255.0) * 8192)) - 1);
  // Larger keys are checked only to within 8192·2/256 + 2 = 66 of the scaled log; 4096 must land
  // near 12·8192 = 98304.
  for (uint32_t k : {256u, 300u, 4096u, 65535u, 1u << 20, 0xFFFFFFFFu}) {
    const double exact = std::log2(double(k)) * 8192;
    EXPECT_NEAR(char_table_value(k), exact, 8192.0 * 2 / 256 + 2) << k;
  }
  char_tables_free();
  EXPECT_EQ(char_table_value(300), 0);
  EXPECT_EQ(char_tables_probe(), 1);
  EXPECT_EQ(char_table_value(300), 0) << "the probe leaves nothing loaded";
  ASSERT_EQ(char_tables_load(), 1);
  run_cleanup_table();
  EXPECT_EQ(char_table_value(300), 0) << "the clean-up table frees them";
}

// Before char_strings_build the lists do not exist and the call raises 1301; afterwards out[0] is
// the letter itself and the rest its confusables.
TEST(Confusables, BuiltFromTheAmbiguitySets) {
  uint8_t out[80];
  try {
    char_confusables('i', out, nullptr);
    FAIL() << "lists not built";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 1301);
  }
  char_strings_build();
  EXPECT_EQ(char_confusables('i', out, nullptr), 1);
  EXPECT_EQ(out[0], 'i');
  EXPECT_NE(strchr(reinterpret_cast<char*>(out + 1), 'I'), nullptr);
  EXPECT_EQ(strchr(reinterpret_cast<char*>(out + 1), 'i'), nullptr) << "never itself";
  const uint8_t filter[] = "I";
  // A filter keeps only the confusables it names: "I" leaves "iI" and returns 1, while "#" leaves
  // the letter alone and returns 0.
  EXPECT_EQ(char_confusables('i', out, filter), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "iI");
  const uint8_t none[] = "#";
  EXPECT_EQ(char_confusables('i', out, none), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "i");
  char_strings_free();
}

using CaseOfHighCodes = ResourcesOpen;

TEST_F(CaseOfHighCodes, FollowTheCaseOfTheExternalLetters) {
  EXPECT_EQ(high_code_to_upper(155), 'A');  // the second shapes of a and g
  EXPECT_EQ(high_code_to_upper(156), 'G');
  EXPECT_EQ(high_code_to_lower('Q'), 'Q');
  EXPECT_EQ(high_code_to_lower(300), 300);
  EXPECT_EQ(high_code_to_upper(141), 142);  // ae
  EXPECT_EQ(high_code_to_upper(143), 149);  // oe
  EXPECT_EQ(high_code_to_lower(149), 143);
  // Every accented lower-case letter meets its capital in Windows-1252.
  int checked = 0;
  // Only external codes 0xE0 and up are lower-case letters here; 0xF7 is the division sign and
  // 0xFF's capital is not 0x20 below it, so both are skipped, as are codes with no capital.
  for (int c = 160; c < 256; ++c) {
    const uint8_t e = char_to_external(c);
    if (e < 0xE0 || e == 0xF7 || e == 0xFF || high_code_to_upper(c) == c) continue;
    EXPECT_EQ(char_to_external(high_code_to_upper(c)), e - 0x20) << c;
    EXPECT_EQ(high_code_to_lower(high_code_to_upper(c)), c) << c;
    ++checked;
  }
  // Requiring more than 20 checked letters keeps the loop from passing with nothing tested.
  EXPECT_GT(checked, 20);
}

// ---- letter-pair model files ------------------------------------------------------

struct ModelFile {
  bool big_endian = true;
  uint16_t version = 1;
  uint32_t header_value = 1234;
  std::string alphabet = " abc";
  // matrix[left][right] = record index or -1
  std::vector<int16_t> matrix;
  struct Record {
    uint16_t value, weight;
    uint8_t middle, more;
  };
  std::vector<Record> records;
  // Overrides for damaged files.
  int64_t alphabet_offset = -1, records_offset = -1;
  int64_t record_count = -1;

  // Lays out a 28-byte header (two marker bytes, version, six 32-bit values), the alphabet padded
  // to even length, an n×n matrix of 16-bit record indexes, then 6-byte records.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b;
    auto p16 = [&](uint16_t v) {
      if (big_endian) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
      } else {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
      }
    };
    auto p32 = [&](uint32_t v) {
      if (big_endian) {
        p16(uint16_t(v >> 16));
        p16(uint16_t(v));
      } else {
        p16(uint16_t(v));
        p16(uint16_t(v >> 16));
      }
    };
    const uint32_t n = uint32_t(alphabet.size());
    // For the alphabet " abc", n is 4: the alphabet starts at 28, the matrix at 32 and the records
    // at 32 + 2·16 = 64.
    const uint32_t a_at = 28, m_at = a_at + ((n + 1) & ~1u), r_at = m_at + 2 * n * n;
    // The marker reads "OK" in big-endian files and "KO" in little-endian ones.
    b.push_back(big_endian ? 'O' : 'K');
    b.push_back(big_endian ? 'K' : 'O');
    p16(version);
    p32(header_value);
    p32(alphabet_offset >= 0 ? uint32_t(alphabet_offset) : a_at);
    p32(n);
    p32(m_at);
    p32(records_offset >= 0 ? uint32_t(records_offset) : r_at);
    p32(record_count >= 0 ? uint32_t(record_count) : uint32_t(records.size()));
    for (char c : alphabet) b.push_back(uint8_t(c));
    while (b.size() < m_at) b.push_back(0);
    // Matrix entries not given are written as -1, no record.
    for (uint32_t i = 0; i < n * n; ++i) p16(uint16_t(i < matrix.size() ? matrix[i] : -1));
    for (const auto& r : records) {
      p16(r.value);
      p16(r.weight);
      b.push_back(r.middle);
      b.push_back(r.more);
    }
    return b;
  }
};

// "abc" with the pair (space, b) holding a then c, and (a, c) holding b.
ModelFile good_model() {
  ModelFile m;
  m.matrix.assign(16, -1);
  // Indexes are left·4 + right by alphabet position: space 0, a 1, b 2, c 3.
  m.matrix[0 * 4 + 2] = 0;  // ' ' , 'b'
  m.matrix[1 * 4 + 3] = 2;  // 'a' , 'c'
  // Records 0 and 1 hold a then c for (space, b); record 2 holds b for (a, c).
  m.records = {{11, 500, 'a', 2}, {12, 300, 'c', 0}, {13, 700, 'b', 0}};
  return m;
}

// Gives each test an empty temporary data directory that holds only the model file write() puts
// there.
class PairModel : public ResourcesOpen {
 protected:
  void SetUp() override {
    ResourcesOpen::SetUp();
    char tmpl[] = "/tmp/pairmodelXXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(resources_set_data_dir(dir_.c_str()), 0);
    // The score checks are in char_table_value units, which read 0 when no tables are loaded.
    ASSERT_EQ(char_tables_load(), 1);
  }
  void TearDown() override {
    pair_table_free();
    // The file goes first because rmdir removes only an empty directory; the data directory is
    // then reset so later tests do not look in the removed one.
    std::remove((dir_ + "/qem1").c_str());
    rmdir(dir_.c_str());
    resources_set_data_dir("");
    ResourcesOpen::TearDown();
  }
  void write(const ModelFile& m) {
    // Freeing the model first makes the next load read the file just written rather than keep the
    // earlier outcome.
    pair_table_free();
    const auto b = m.bytes();
    FILE* f = std::fopen((dir_ + "/qem1").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  std::string dir_;
};

TEST_F(PairModel, AbsentFileMeansNoModel) {
  EXPECT_EQ(pair_table_probe(), 0);
  EXPECT_EQ(pair_table_load(1), 0);
  EXPECT_FALSE(pair_table_has_char('a'));
  EXPECT_EQ(pair_table_count(), 0u);
  int l = 'a', r = 'b';
  // With no model both neighbours are set to 255 and no record comes back.
  EXPECT_EQ(pair_table_entry(&l, &r), nullptr);
  EXPECT_EQ(l, 255);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(pair_table_score(reinterpret_cast<const uint8_t*>("ab"), 2), 0);
}

// A page probes for the model at set-up and asks for it again at every
// batch: a file found absent is not looked for again until the next page
// frees the model, when a file that has appeared since is read.
TEST_F(PairModel, AnAbsentFileIsLookedForOnceAPage) {
  const auto b = good_model().bytes();
  const std::string path = dir_ + "/qem1";
  auto put_file = [&] {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  };
  EXPECT_EQ(pair_table_probe(), 0);
  put_file();
  EXPECT_EQ(pair_table_load(1), 0) << "the page's batches trust the probe";
  EXPECT_EQ(pair_table_load(1024), 0) << "Dutch reads the same file";
  EXPECT_EQ(pair_table_probe(), 1) << "the next page looks again";
  EXPECT_EQ(pair_table_load(1), 1);

  // A second round: this load records the absence, so the file put back is not read until the
  // model is freed again.
  std::remove(path.c_str());
  pair_table_free();
  EXPECT_EQ(pair_table_load(1), 0);
  put_file();
  EXPECT_EQ(pair_table_load(1), 0);
  pair_table_free();
  EXPECT_EQ(pair_table_load(1), 1) << "freeing the model forgets the absence";
}

TEST_F(PairModel, LoadsAndLooksUpNeighbourPairs) {
  for (bool big : {true, false}) {
    ModelFile m = good_model();
    m.big_endian = big;
    write(m);
    EXPECT_EQ(pair_table_probe(), 1);
    ASSERT_EQ(pair_table_load(1), 1) << (big ? "big" : "little");
    EXPECT_EQ(pair_table_version(), 1);
    // The count is the header's 32-bit value, 1234, and the maximum is the largest record weight,
    // 700.
    EXPECT_EQ(pair_table_count(), 1234u);
    EXPECT_EQ(pair_table_max_value(), 700u);
    EXPECT_TRUE(pair_table_has_char('B')) << "capitals fold";
    EXPECT_FALSE(pair_table_has_char('z'));
    int l = ' ', r = 'b';
    const uint8_t* e = pair_table_entry(&l, &r);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(pair_record_value(e), 11);
    EXPECT_EQ(pair_record_char(e), 'a');
    // The chain's second record lies directly after the first, kPairRecordBytes on.
    EXPECT_EQ(pair_record_char(e + kPairRecordBytes), 'c');
    // A neighbour outside the alphabet: set to 255, no record.
    l = 'z';
    r = 'b';
    EXPECT_EQ(pair_table_entry(&l, &r), nullptr);
    // Only the unknown side is rewritten; the known right neighbour keeps 'b'.
    EXPECT_EQ(l, 255);
    EXPECT_EQ(r, 'b');
    // "a" alone: space on both sides; (space, space) has no record.
    EXPECT_EQ(pair_table_score(reinterpret_cast<const uint8_t*>("a"), 1), 0);
    // In "abc", a stands between space and b (weight 500) and b between a
    // and c (700); c's neighbours (b, space) have no records.
    const int score = pair_table_score(reinterpret_cast<const uint8_t*>("abc"), 3);
    // The weights' logs are summed and divided by the word's length: about (73450 + 77420) / 3 ≈
    // 50290.
    EXPECT_EQ(score, (char_table_value(500) + char_table_value(700)) / 3);
    pair_table_free();
  }
}

TEST_F(PairModel, WrongVersionForTheLanguageRow) {
  ModelFile m = good_model();
  write(m);
  EXPECT_EQ(pair_table_load(1024), 0) << "Dutch asks qem1 at version 8";
  // Rewriting frees the loaded model, so the version-8 file is read afresh for the same language
  // row.
  m.version = 8;
  write(m);
  EXPECT_EQ(pair_table_load(1024), 1);
  EXPECT_EQ(pair_table_version(), 8);
}

// Each damage is applied alone to an otherwise good file, and each must make the load fail as if
// no file existed.
TEST_F(PairModel, DamagedFilesCountAsAbsent) {
  struct Damage {
    const char* what;
    void (*apply)(ModelFile&);
  };
  // With three records the valid indexes are 0..2, so 3 is past the end; matrix[5] is the pair (a,
  // a).
  const Damage damages[] = {
      {"alphabet beyond the file", [](ModelFile& m) { m.alphabet_offset = 1 << 20; }},
      {"records beyond the file", [](ModelFile& m) { m.records_offset = 1 << 20; }},
      {"more records than stored", [](ModelFile& m) { m.record_count = 40; }},
      {"index past the records", [](ModelFile& m) { m.matrix[5] = 3; }},
      {"negative index", [](ModelFile& m) { m.matrix[5] = -7; }},
      {"chain off the end", [](ModelFile& m) { m.records[2].more = 2; }},
      {"empty alphabet", [](ModelFile& m) { m.alphabet.clear(); }},
  };
  for (const auto& d : damages) {
    ModelFile m = good_model();
    d.apply(m);
    write(m);
    EXPECT_EQ(pair_table_load(1), 0) << d.what;
    // A failed load must leave no alphabet from the damaged file behind.
    EXPECT_FALSE(pair_table_has_char('a')) << d.what;
  }
}

}  // namespace

namespace {

// Runs without the fixture, so it opens and closes the resources itself.
TEST(EngineTables, ReleaseFreesTheWordLevelTables) {
  resources_open();
  resources_open();  // the release closes one user of the table
  ASSERT_EQ(char_tables_load(), 1);
  char_strings_build();
  ASSERT_EQ(code_map_available(), 0);
  // Releasing returns 0 and leaves the logarithm table empty, the confusable lists unbuilt and
  // entry (4, 301) with no users.
  EXPECT_EQ(engine_tables_release(), 0);
  EXPECT_TRUE(engine_tables_released());
  EXPECT_EQ(char_table_value(1000), 0);
  uint8_t out[80];
  EXPECT_THROW(char_confusables('i', out, nullptr), EngineError);
  EXPECT_EQ(resource_entry(4, 301)->use_count, 0);
  resources_close();
}

}  // namespace
