// The glyph queue: nodes and their records, the store passes of a flush,
// and glyphs that stay queued.
#include "5_glyphs/glyph_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "2_records/char_buffer.h"
#include "2_records/char_tables.h"
#include "2_records/page_glyph_store.h"
#include "2_records/page_stats.h"
#include "5_glyphs/templates.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"
#include "template_library_fixture.h"

namespace {

using glyph_art::draw;

// A ring `thickness` pixels thick.
std::vector<std::string> ring(int rows, int width, int thickness = 2) {
  std::vector<std::string> art(static_cast<size_t>(rows), std::string(static_cast<size_t>(width), '.'));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c)
      if (r < thickness || r >= rows - thickness || c < thickness || c >= width - thickness)
        art[r][c] = '#';
  return art;
}

std::vector<std::string> side_by_side(const std::vector<std::string>& a,
                                      const std::vector<std::string>& b, int gap) {
  std::vector<std::string> out;
  for (size_t r = 0; r < a.size(); ++r)
    out.push_back(a[r] + std::string(static_cast<size_t>(gap), '.') + b[r]);
  return out;
}

class GlyphQueue : public EngineJobTest {
 protected:
  void SetUp() override {
    EngineJobTest::SetUp();
    open_job(1600, 2208);
    char_buffer_state().char_capacity = 4000;
    ASSERT_NE(char_buffer_alloc(), nullptr);
    glyph_store_init();
    glyph_queue_init(30000);
    // A letter the store's passes offer: the broad class.
    for (int c = 'a'; c <= 'z' && broad_ == 0; ++c)
      if (char_class_table[static_cast<size_t>(c + 1)] & kClassBroad) broad_ = c;
    ASSERT_NE(broad_, 0);
  }
  void TearDown() override {
    glyph_store_init();
    EngineJobTest::TearDown();
  }

  void store_letter(const std::vector<std::string>& art, int code) {
    GlyphImage g{};
    draw(&g, art);
    StoredGlyph* e = glyph_store_new_entry(&g.header);
    e->code = static_cast<int16_t>(code);
    e->confidence = 90;
    glyph_store_insert(e, 0);
  }

  // A reject record at the end of the buffer with the glyph queued for it,
  // then a newline.
  void queue_reject(const std::vector<std::string>& art, int left = 100) {
    static GlyphImage g;
    g = GlyphImage{};
    draw(&g, art, 200, left);
    CharBufferModule& b = char_buffer_state();
    CharRecord& r = b.char_buffer[b.char_count];
    r = CharRecord{};
    r.code = kCodeReject;
    char_set_box_from_glyph(&r, &g.header);
    glyph_queue_add(&g.header, b.char_count);
    ++b.char_count;
    CharRecord& nl = b.char_buffer[b.char_count++];
    nl = CharRecord{};
    nl.code = kCodeNewline;
  }

  int flush() {
    CharBufferModule& b = char_buffer_state();
    return glyph_queue_flush(&b.char_count, &b.first_unflushed, b.char_buffer);
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    const CharBufferModule& b = char_buffer_state();
    for (int i = 0; i < b.char_count; ++i) out.push_back(b.char_buffer[i].code);
    return out;
  }

  int broad_ = 0;
};

TEST_F(GlyphQueue, TwoTouchingStoredLettersBecomeTwoRecordsInOrder) {
  store_letter(ring(14, 12), broad_);
  queue_reject(side_by_side(ring(14, 12), ring(14, 12), 0), 300);
  ASSERT_EQ(glyph_queue_pending_count(), 1);
  EXPECT_EQ(flush(), 0);
  ASSERT_EQ(codes(), (std::vector<int>{broad_, broad_, kCodeNewline}));
  const CharRecord* r = char_buffer_state().char_buffer;
  EXPECT_EQ(r[0].left, 300);
  EXPECT_EQ(r[1].left, 312);
  EXPECT_EQ(r[0].width, 12);
  EXPECT_EQ(r[0].height, 14);
  EXPECT_EQ(r[0].flags & 0x20000u, 0x20000u);
  EXPECT_EQ(page_stats().store_matches, 2);
  // Nothing is left to wait.
  EXPECT_EQ(glyph_queue_count_in(kQueuePending), 0);
  EXPECT_EQ(glyph_queue_count_in(kQueueWaiting), 0);
}

TEST_F(GlyphQueue, AMatchCoveringTheWholeImageGivesOneRecord) {
  store_letter(ring(14, 12), broad_);
  // A speck touches the letter's right side: the lookup does not know the
  // glyph, the store pass finds the letter at its left end.
  std::vector<std::string> art = side_by_side(ring(14, 12), std::vector<std::string>(14, ".."), 0);
  art[6].replace(12, 2, "##");
  art[7].replace(12, 2, "##");
  queue_reject(art);
  flush();
  EXPECT_EQ(codes(), (std::vector<int>{broad_, kCodeNewline}));
  EXPECT_EQ(page_stats().store_matches, 1);
}

TEST_F(GlyphQueue, ALeftoverOfTwoRowsIsDropped) {
  store_letter(ring(14, 12), broad_);
  std::vector<std::string> art = side_by_side(ring(14, 12), std::vector<std::string>(14, "...."), 1);
  art[12].replace(13, 4, "####");
  art[13].replace(13, 4, "####");
  queue_reject(art);
  flush();
  EXPECT_EQ(codes(), (std::vector<int>{broad_, kCodeNewline}));
  EXPECT_EQ(glyph_queue_count_in(kQueuePending) + glyph_queue_count_in(kQueueWaiting), 0);
}

// The templates read every piece a stored letter is found in as well: when
// most of them read otherwise and no lookup ever confirmed it, the stored
// letter is a misreading: it is cut out of no more queued glyphs, and it
// leaves the store.
TEST_F(GlyphQueue, AStoredLetterThePiecesContradictIsNotCutOutAndLeaves) {
  // Two letters of the broad class: one the templates read alike, one they
  // read as another letter.
  int other = 0;
  for (int c = broad_ + 1; c <= 'z' && other == 0; ++c)
    if (char_class_table[static_cast<size_t>(c + 1)] & kClassBroad) other = c;
  ASSERT_NE(other, 0);
  // A stored letter lookups have confirmed stands even so.
  struct Case {
    int stored, read;
    bool confirmed;
    bool agree;
  } cases[] = {{broad_, broad_, false, true},
               {other, other == 'x' ? 'y' : 'x', false, false},
               {broad_, broad_ == 'x' ? 'y' : 'x', true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " " << c.read << " " << c.confirmed);
    glyph_store_init();
    glyph_queue_init(30000);
    CharBufferModule& b = char_buffer_state();
    b.char_count = 0;
    b.first_unflushed = 0;
    page_stats() = PageStats{};
    template_fixture::AcceptAllLibrary library;
    // A second class far from every glyph, so that the reading is ranked.
    ASSERT_EQ(library.install(c.read, c.read, '-'), 1);
    engine_state().template_sets = 1;
    for (auto& table : engine_state().metric_tables)
      for (uint16_t& w : table) w = 0xFFFF;
    store_letter(ring(14, 12, 4), c.stored);
    const uint16_t id = glyph_store_current_id();
    if (c.confirmed) glyph_store_find_id(id)->hits = 1;
    for (int i = 0; i < 3; ++i)
      queue_reject(side_by_side(ring(14, 12, 4), ring(14, 12, 4), 0), 300 + 100 * i);
    flush();
    EXPECT_EQ(glyph_store_find_id(id) != nullptr, c.agree);
    if (c.agree) {
      EXPECT_EQ(page_stats().store_matches, 6);
      EXPECT_EQ(codes(), (std::vector<int>{c.stored, c.stored, kCodeNewline, c.stored, c.stored,
                                           kCodeNewline, c.stored, c.stored, kCodeNewline}));
    } else {
      // Three pieces read otherwise outvote it before the right pass: no
      // queued glyph loses a piece to the misreading.
      EXPECT_EQ(page_stats().store_matches, 0);
      for (int code : codes()) EXPECT_NE(code, c.stored);
    }
    engine_state().template_sets = 0;
    release_template_set();
    template_library_override(nullptr, 0, nullptr);
  }
}

TEST_F(GlyphQueue, AGlyphNothingExplainsKeepsARejectWithAFreshIdAndWaits) {
  const std::vector<std::string> blot = {"#..#", "####", "..##", "#..#", "####"};
  queue_reject(blot);
  flush();
  ASSERT_EQ(codes(), (std::vector<int>{kCodeReject, kCodeNewline}));
  const uint16_t first_id = char_buffer_state().char_buffer[0].glyph_id;
  EXPECT_EQ(first_id, 3001);
  EXPECT_EQ(glyph_queue_count_in(kQueuePending), 1);
  EXPECT_EQ(glyph_queue_pending_count(), 1);
  ASSERT_NE(glyph_queue_find(first_id, kQueuePending), nullptr);
  // The next flush tries again and gives it another id, in the same record.
  flush();
  ASSERT_EQ(codes(), (std::vector<int>{kCodeReject, kCodeNewline}));
  EXPECT_GT(char_buffer_state().char_buffer[0].glyph_id, first_id);
}

TEST_F(GlyphQueue, RecordsAreReRegisteredDroppedAndSaved) {
  queue_reject({"##", "##", "##"}, 100);
  queue_reject({"##", "##", "##"}, 500);
  ASSERT_EQ(glyph_queue_count_in(kQueuePending), 2);
  // Saved aside and back.
  glyph_queue_save_pending();
  EXPECT_EQ(glyph_queue_count_in(kQueuePending), 0);
  EXPECT_EQ(glyph_queue_count_in(kQueueSaved), 2);
  EXPECT_EQ(glyph_queue_pending_count(), 0);
  queue_reject({"#"}, 900);
  glyph_queue_restore_pending();
  EXPECT_EQ(glyph_queue_count_in(kQueuePending), 2);
  EXPECT_EQ(glyph_queue_pending_count(), 2);
  // Dropping frees pending nodes; nodes re-registered by key wait and come
  // back.
  flush();  // both get placeholders (keys)
  const uint16_t key = char_buffer_state().char_buffer[0].glyph_id;
  ASSERT_NE(key, 0);
  glyph_queue_set_record(key, 0);
  EXPECT_EQ(glyph_queue_count_in(kQueueWaiting), 1);
  glyph_queue_drop_pending();
  EXPECT_EQ(glyph_queue_count_in(kQueuePending), 1);
  ASSERT_NE(glyph_queue_find(key, kQueuePending), nullptr);
  glyph_queue_clear_pending();
  EXPECT_EQ(glyph_queue_count_in(kQueuePending), 0);
  EXPECT_EQ(glyph_queue_pending_count(), 0);
}

TEST_F(GlyphQueue, OnlyTheGlyphsQueuedLastAreShiftedWhereverTheyLie) {
  // The first glyph lies right of the second: a shift by position would
  // move the wrong one.
  queue_reject({"##", "##", "##"}, 500);  // record 0
  queue_reject({"##", "##", "##"}, 100);  // record 2
  CharBufferModule& b = char_buffer_state();
  b.char_buffer[b.char_count] = b.char_buffer[2];  // record 4, where the second one moves
  b.char_buffer[b.char_count + 1] = b.char_buffer[3];
  b.char_count += 2;
  glyph_queue_shift_last(1, 2);
  flush();
  EXPECT_NE(b.char_buffer[0].glyph_id, 0);
  EXPECT_EQ(b.char_buffer[2].glyph_id, 0);
  EXPECT_NE(b.char_buffer[4].glyph_id, 0);
}

TEST_F(GlyphQueue, AFullPoolLeavesTheGlyphUnqueued) {
  glyph_queue_init(1024);
  std::vector<std::string> big(60, std::string(200, '#'));
  const int free_before = glyph_queue_pool_free();
  GlyphImage g{};
  draw(&g, big);
  ASSERT_GT(glyph_queue_node_size(&g.header), free_before);
  glyph_queue_add(&g.header, 0);
  EXPECT_EQ(glyph_queue_count_in(kQueuePending), 0);
  EXPECT_EQ(glyph_queue_pool_free(), free_before);
}

}  // namespace
