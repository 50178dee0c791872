/*
 * Tests the resource table, whose rows are keyed by type and id and hold either built-in bytes or
 * a file named in the data directory. resource_get hands every caller the same handle and counts
 * it in the row's use_count; resource_release lowers the count and frees the copy when it reaches
 * zero. resource_size and resource_read answer from the copy in use when there is one.
 * resources_open and resources_close count users of the whole table, and the fault_* calls make
 * the next handle request fail. Each ResourceTest sets a fresh data directory and then opens the
 * table.
 */
#include "1_base/resource.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "1_base/builtin_data.h"
#include "1_base/fault.h"

namespace {

namespace fs = std::filesystem;

// Counts entries in /proc/self/fd. The iterator holds a descriptor of its own while listing, but
// it does so in every count, so comparing two counts still shows whether the code under test left
// a descriptor open.
int open_descriptor_count() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Expects a non-null handle whose locked data spans h->size bytes. It copies them out between the
// lock and the unlock, so the lock count comes back to where it was.
std::vector<uint8_t> handle_bytes(EngineHandle* h) {
  const uint8_t* data = handle_lock(h);
  std::vector<uint8_t> out(data, data + h->size);
  handle_unlock(h);
  return out;
}

// A private data directory with the table open for the test.
class ResourceTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the pattern in place, so each test starts from an empty
  // directory of its own and no file written by one test is seen by another.
  void SetUp() override {
    char pattern[] = "/tmp/vellumo-resources-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(resources_set_data_dir(dir_.c_str()), 0);
    resources_open();
  }
  // The fault is disarmed first so that an armed fault that never fired cannot outlive the test.
  // The data directory is then cleared for the suites below, which never set one.
  void TearDown() override {
    fault_disarm();
    resources_close();
    resources_set_data_dir("");
    fs::remove_all(dir_);
  }
  void write_file(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string dir_;
};

// Thirteen bytes written as file contents; the tests only compare them back.
const std::vector<uint8_t> kModelBytes = {'K', 'O', 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1};

struct Row {
  int32_t type;
  int32_t id;
  const char* file;  // null for a built-in row
};

// Two built-in rows and two file rows of different types, so sharing is checked for both kinds of
// source.
const Row kSharedRows[] = {{4, 301, nullptr}, {8, 100, nullptr}, {5, 101, "qem1"}, {0, 101, "qem9"}};

TEST_F(ResourceTest, TwoGetsShareOneCopyThatTheSecondReleaseFrees) {
  for (const Row& row : kSharedRows) {
    SCOPED_TRACE(testing::Message() << row.type << "," << row.id);
    if (row.file) write_file(row.file, kModelBytes);
    const ResourceEntry* entry = resource_entry(row.type, row.id);
    ASSERT_NE(entry, nullptr);

    EngineHandle* first = resource_get(row.type, row.id);
    ASSERT_NE(first, nullptr);
    EngineHandle* second = resource_get(row.type, row.id);
    EXPECT_EQ(second, first);
    EXPECT_EQ(entry->use_count, 2);

    // The first release keeps the copy because one use is left. The second frees it and clears the
    // row. The third is refused with -1 because no row holds that handle any more.
    EXPECT_EQ(resource_release(first), 0);
    EXPECT_EQ(entry->handle, first);
    EXPECT_EQ(entry->use_count, 1);
    EXPECT_EQ(resource_release(first), 0);
    EXPECT_EQ(entry->handle, nullptr);
    EXPECT_EQ(entry->use_count, 0);
    EXPECT_EQ(resource_release(first), -1);
  }
}

TEST_F(ResourceTest, CopiesHoldTheBuiltInBytesAndTheFileBytes) {
  EngineHandle* map = resource_get(4, 301);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size, builtin_code_map_size());
  EXPECT_EQ(std::memcmp(handle_lock(map), builtin_code_map, map->size), 0);
  handle_unlock(map);
  resource_release(map);

  write_file("qem5", kModelBytes);
  EngineHandle* model = resource_get(5, 160);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(handle_bytes(model), kModelBytes);
  resource_release(model);
}

// The template library, which only a data stream reads, is read where it
// lies; the other built-in rows still hand out a copy that users may patch.
TEST_F(ResourceTest, TheTemplateLibraryIsReadInPlaceOtherRowsAreCopied) {
  EngineHandle* library = resource_get(8, 100);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->size, builtin_template_library_size());
  EXPECT_EQ(handle_lock(library), builtin_template_library);
  handle_unlock(library);
  uint8_t head[4];
  // resource_read also works on the row that is read in place, not only on copied rows.
  ASSERT_EQ(resource_read(8, 100, head, sizeof head), 0);
  EXPECT_EQ(std::memcmp(head, builtin_template_library, sizeof head), 0);
  EXPECT_EQ(resource_release(library), 0);
  EXPECT_EQ(resource_entry(8, 100)->handle, nullptr);

  EngineHandle* map = resource_get(4, 301);
  ASSERT_NE(map, nullptr);
  uint8_t* copy = handle_lock(map);
  EXPECT_NE(copy, builtin_code_map);
  EXPECT_EQ(std::memcmp(copy, builtin_code_map, map->size), 0);
  handle_unlock(map);
  resource_release(map);
}

TEST_F(ResourceTest, ASharedCopyIsNotReloadedNorOverwritten) {
  write_file("qem2", kModelBytes);
  EngineHandle* first = resource_get(5, 104);
  ASSERT_NE(first, nullptr);
  // A user may patch its copy in place (byte-order swaps) ...
  handle_lock(first)[0] = 'X';
  handle_unlock(first);
  // ... and the file may go away: later users share that copy.
  fs::remove(dir_ + "/qem2");
  // fault_arm(1) would fail the next handle request. fault_requests_seen() staying 0 proves that
  // the cached copy was returned without asking for one.
  fault_arm(1);
  EngineHandle* second = resource_get(5, 104);
  EXPECT_EQ(fault_requests_seen(), 0) << "no new handle for a cached resource";
  ASSERT_EQ(second, first);
  EXPECT_EQ(handle_bytes(second)[0], 'X');
  resource_release(first);
  resource_release(second);
}

TEST_F(ResourceTest, AbsentFileIsNoResourceAndNoError) {
  // Taken before the call, so the later count shows that a missing file leaves no descriptor
  // behind.
  const int fds = open_descriptor_count();
  EXPECT_EQ(resource_get(5, 108), nullptr);
  const ResourceEntry* entry = resource_entry(5, 108);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->handle, nullptr);
  EXPECT_EQ(entry->use_count, 0);
  EXPECT_EQ(resource_size(5, 108), 0);
  uint8_t buffer[4];
  EXPECT_EQ(resource_read(5, 108, buffer, sizeof buffer), -1);
  EXPECT_EQ(open_descriptor_count(), fds);
}

TEST_F(ResourceTest, NamesThatAreNotRegularFilesAreNoResource) {
  fs::create_directory(dir_ + "/qem1");
  ASSERT_EQ(mkfifo((dir_ + "/qem3").c_str(), 0600), 0);
  const int fds = open_descriptor_count();
  for (int32_t id : {101, 108}) {
    SCOPED_TRACE(id);
    // Opening a FIFO for reading blocks until a writer appears, so the name has to be rejected as
    // not a regular file before it is ever opened.
    EXPECT_EQ(resource_get(5, id), nullptr);  // a FIFO must not block here
    EXPECT_EQ(resource_size(5, id), 0);
    EXPECT_EQ(resource_entry(5, id)->handle, nullptr);
  }
  EXPECT_EQ(open_descriptor_count(), fds);
}

TEST_F(ResourceTest, FileShorterThanItsMeasuredSizeIsNoResource) {
  // Kernel attribute files claim a page but hold a short text.
  const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                              "/sys/kernel/profiling", "/sys/power/state"};
  // stat reports 4096 bytes for these files, but a read returns far fewer. The test skips on
  // machines where none of the candidates exists.
  std::string short_file;
  for (const char* c : candidates) {
    struct stat st;
    if (stat(c, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 4096) {
      short_file = c;
      break;
    }
  }
  if (short_file.empty()) GTEST_SKIP() << "no short kernel attribute file here";
  fs::create_symlink(short_file, dir_ + "/qem4");
  const int fds = open_descriptor_count();
  EXPECT_EQ(resource_get(5, 110), nullptr);
  EXPECT_EQ(resource_entry(5, 110)->handle, nullptr);
  std::vector<uint8_t> buffer(4096);
  EXPECT_EQ(resource_read(5, 110, buffer.data(), 4096), -1);
  EXPECT_EQ(open_descriptor_count(), fds);
}

TEST_F(ResourceTest, ReadCopiesNoMoreThanTheBufferOrTheResource) {
  write_file("qem1", kModelBytes);
  const int32_t model_size = static_cast<int32_t>(kModelBytes.size());
  struct Case {
    int32_t type, id, size, asked;
  } cases[] = {
      {5, 101, model_size, 5},           // smaller buffer, file row
      {5, 101, model_size, model_size},  // exact
      {5, 101, model_size, 20},          // larger buffer: only the resource
      {0, 102, builtin_metric_tables_size(), 3},
      {0, 102, builtin_metric_tables_size(), 0},
  };
  // Five bytes are copied for a request of 5. For a request of 20 against the 13-byte file, only
  // 13 bytes are copied and bytes 13 to 63 must keep their 0xEE fill. A request of 0 writes
  // nothing.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.type << "," << k.id << " asked " << k.asked);
    ASSERT_EQ(resource_size(k.type, k.id), k.size);
    std::vector<uint8_t> whole(static_cast<size_t>(k.size));
    std::vector<uint8_t> buffer(64, 0xEE);
    ASSERT_EQ(resource_read(k.type, k.id, whole.data(), k.size), 0);
    ASSERT_EQ(resource_read(k.type, k.id, buffer.data(), k.asked), 0);
    const int32_t copied = std::min(k.asked, k.size);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + copied, buffer.begin()));
    for (size_t i = static_cast<size_t>(copied); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " written past the copy";
  }
  // A null buffer and a negative length are both refused with -1.
  EXPECT_EQ(resource_read(5, 101, nullptr, 4), -1);
  uint8_t one;
  EXPECT_EQ(resource_read(5, 101, &one, -1), -1);
}

TEST_F(ResourceTest, SizeAndReadAgreeWithTheCopyInUse) {
  write_file("qem1", kModelBytes);
  EngineHandle* h = resource_get(5, 101);
  ASSERT_NE(h, nullptr);
  // The file grows on disk; users of the shared copy must not read past it.
  write_file("qem1", std::vector<uint8_t>(100, 1));
  // While the 13-byte copy is in use, size and read follow the copy and not the 100-byte file.
  // Once the last release frees the copy, the size comes from the file again.
  EXPECT_EQ(resource_size(5, 101), h->size);
  std::vector<uint8_t> buffer(100, 0);
  EXPECT_EQ(resource_read(5, 101, buffer.data(), 100), 0);
  EXPECT_TRUE(std::equal(kModelBytes.begin(), kModelBytes.end(), buffer.begin()));
  resource_release(h);
  EXPECT_EQ(resource_size(5, 101), 100);
}

TEST_F(ResourceTest, UnknownRowsAndHandlesAreRefused) {
  EXPECT_EQ(resource_entry(9, 9), nullptr);
  EXPECT_EQ(resource_get(9, 9), nullptr);
  // Type 4 is known but id 0 is not, so the id alone decides that there is no row.
  EXPECT_EQ(resource_get(4, 0), nullptr);
  EXPECT_EQ(resource_size(9, 9), 0);
  uint8_t b;
  EXPECT_EQ(resource_read(9, 9, &b, 1), -1);
  EXPECT_EQ(resource_release(nullptr), -1);
  // A handle made outside the table belongs to no row, so release refuses it and the caller frees
  // it.
  EngineHandle* stranger = handle_new(4, 0);
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(resource_release(stranger), -1);
  handle_free(stranger);
}

TEST_F(ResourceTest, InjectedHandleFailureGivesNullAndLeavesNothingOpen) {
  write_file("qem1", kModelBytes);
  // A file row and the in-place built-in row both fail when the handle request faults. Neither one
  // keeps the failure, so the next get succeeds.
  for (const Row& row : {Row{5, 101, "qem1"}, Row{8, 100, nullptr}}) {
    SCOPED_TRACE(row.id);
    const int fds = open_descriptor_count();
    fault_arm(1);
    EXPECT_EQ(resource_get(row.type, row.id), nullptr);
    EXPECT_TRUE(fault_fired());
    fault_disarm();
    EXPECT_EQ(resource_entry(row.type, row.id)->handle, nullptr);
    EXPECT_EQ(resource_entry(row.type, row.id)->use_count, 0);
    EXPECT_EQ(open_descriptor_count(), fds);
    // The failure is not remembered.
    EngineHandle* h = resource_get(row.type, row.id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(resource_release(h), 0);
  }
}

// ---- users of the table -----------------------------------------------------

class ResourceUsers : public ::testing::Test {
 protected:
  // Releases any uses of 4,301 that a test left, then closes twice to balance the most opens any
  // test here makes. Closing when there are no users is harmless, as CloseWithoutUserDoesNothing
  // shows.
  void TearDown() override {
    while (resource_entry(4, 301)->use_count > 0) resource_release(resource_entry(4, 301)->handle);
    resources_close();
    resources_close();
  }
};

TEST_F(ResourceUsers, ClosedTableGivesNothing) {
  EXPECT_EQ(resource_get(4, 301), nullptr);
  EXPECT_EQ(resource_size(4, 301), 0);
  uint8_t b;
  EXPECT_EQ(resource_read(4, 301, &b, 1), -1);
}

TEST_F(ResourceUsers, CloseWithoutUserDoesNothing) {
  EXPECT_EQ(resources_close(), 0);
  EXPECT_EQ(resources_close(), 0);
  // Had the closes counted below zero, one open would leave the table shut.
  EXPECT_EQ(resources_open(), 0);
  EngineHandle* h = resource_get(4, 301);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(resource_release(h), 0);
}

TEST_F(ResourceUsers, LastUserFreesTheCopiesAndReleasesFailAfterwards) {
  resources_open();
  resources_open();
  EngineHandle* h = resource_get(4, 301);
  ASSERT_NE(h, nullptr);
  // The lock is left in place on purpose. The final close must free the copy anyway.
  handle_lock(h);  // a user unwound by an error may leave its lock
  // After two opens, the first close leaves one user, so the copy survives. The second close frees
  // it.
  resources_close();
  EXPECT_EQ(resource_entry(4, 301)->handle, h) << "one user is left";
  resources_close();
  EXPECT_EQ(resource_entry(4, 301)->handle, nullptr);
  EXPECT_EQ(resource_entry(4, 301)->use_count, 0);
  EXPECT_EQ(resource_release(h), -1);
  // Reopened, the table loads a fresh copy.
  resources_open();
  EngineHandle* again = resource_get(4, 301);
  ASSERT_NE(again, nullptr);
  // A lock count of 0 shows that the new copy is a fresh one and not the freed one, which still
  // held a lock.
  EXPECT_EQ(again->lock_count, 0);
  EXPECT_EQ(resource_release(again), 0);
}

// ---- the data directory -----------------------------------------------------

TEST(ResourceDataDir, SeparatorIsAddedAndOverlongDirectoriesRefused) {
  // kResourceDataDirSize counts the added '/' and the NUL. With a size of N, fits has N-2
  // characters, and adding '/' and NUL brings it to N. too_long has N-1 characters and no room for
  // the '/'. too_long_with_separator already ends in '/', but its N characters plus the NUL still
  // exceed N.
  const std::string fits(kResourceDataDirSize - 2, 'd');       // + '/' + NUL
  const std::string too_long(kResourceDataDirSize - 1, 'd');  // no room for '/'
  const std::string too_long_with_separator = too_long + "/";
  struct Case {
    const char* dir;
    int result;
    std::string want;
  } cases[] = {
      {"/data", 0, "/data/"},
      {"/data/", 0, "/data/"},
      {"", 0, ""},
      {nullptr, 0, ""},
      {"rel", 0, "rel/"},
      {fits.c_str(), 0, fits + "/"},
      {too_long.c_str(), -1, "keep/"},
      {too_long_with_separator.c_str(), -1, "keep/"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dir ? k.dir : "(null)");
    // Reset before each case, so that a refused call can be seen to keep "keep/". The empty and
    // null cases give "" with no separator added.
    resources_set_data_dir("keep");
    EXPECT_EQ(resources_set_data_dir(k.dir), k.result);
    EXPECT_EQ(std::string(resources_data_dir()), k.want);
  }
  // Leaves the default empty directory for later suites.
  resources_set_data_dir("");
}

}  // namespace
