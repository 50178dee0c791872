// Which glyphs the line passes hand to the cut lattice, and the images they
// hand over: a wide reject's queued glyph, an 'n' or 'm' that lost a dot,
// or in single-record mode the record's own box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/heap.h"
#include "2_records/page_glyph_store.h"
#include "3_geometry/work_glyph.h"
#include "5_glyphs/glyph_queue.h"
#include "6_lines/postprocess.h"
#include "8_driver/buffer_flush.h"
#include "glyphs/glyph_art.h"
#include "page_fixture.h"

namespace {

// A blot with no blank row or column, so that the queue keeps it whole.
std::vector<std::string> blot(int rows, int width) {
  std::vector<std::string> art;
  for (int r = 0; r < rows; ++r) {
    std::string row;
    for (int c = 0; c < width; ++c) row += (r + 2 * c) % 5 == 0 || r % 3 == 0 ? '#' : '.';
    art.push_back(row);
  }
  return art;
}

class GlyphSplit : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    glyph_store_init();
    glyph_queue_init(30000);
  }
  void TearDown() override {
    glyph_store_init();
    PageFixture::TearDown();
  }

  // A reject at the end of the buffer with its glyph queued, then a flush
  // that gives it its key (its glyph id). Returns the record's index.
  int queue_reject(const std::vector<std::string>& art) {
    glyph_ = static_cast<GlyphImage*>(
        engine_alloc(1, static_cast<long>(kWorkGlyphBytes), kAllocZero, nullptr));
    glyph_art::draw(glyph_, art, 200, 300);
    CharBufferModule& b = char_buffer_state();
    const int index = b.char_count;
    CharRecord& r = b.char_buffer[b.char_count];
    r = CharRecord{};
    r.code = kCodeReject;
    char_set_box_from_glyph(&r, &glyph_->header);
    glyph_queue_add(&glyph_->header, b.char_count);
    ++b.char_count;
    char_append_line_end(0);
    glyph_queue_flush(&b.char_count, &b.first_unflushed, b.char_buffer);
    return index;
  }

  GlyphImage* glyph_ = nullptr;
};

TEST(GlyphSplitCandidates, KindFollowsCodeWidthAndMode) {
  struct Case {
    int code;
    int width;
    uint16_t line_flags;
    bool single;
    int kind;
  };
  const Case cases[] = {
      {kCodeReject, 10, 0, false, kSplitNone},  // too narrow to hold two
      {kCodeReject, 11, 0, false, kSplitQueued},
      {kCodeReject, 40, kLineDeleted, false, kSplitNone},  // behind the line end
      {'n', 30, kLineDotRemoved, false, kSplitFromBox},
      {'m', 30, kLineDotRemoved, false, kSplitFromBox},
      {'n', 30, 0, false, kSplitNone},
      {'o', 30, kLineDotRemoved, false, kSplitNone},
      // One record asked for: its own box, whatever it is.
      {'g', 12, 0, true, kSplitFromBox},
      {kCodeReject, 40, 0, true, kSplitFromBox},
  };
  for (const Case& c : cases) {
    CharRecord r{};
    r.code = static_cast<int16_t>(c.code);
    r.width = static_cast<int16_t>(c.width);
    r.height = 20;
    r.line_flags = c.line_flags;
    EXPECT_EQ(split_candidate_kind(r, c.single), c.kind)
        << "code " << c.code << " width " << c.width << " single " << c.single;
  }
}

TEST_F(GlyphSplit, AQueuedRejectIsSplitFromItsQueuedImage) {
  // 100 x 30 pixels: wider than a glyph record's own bitmap holds, as the
  // queue keeps word pieces.
  const std::vector<std::string> art = blot(30, 100);
  const int index = queue_reject(art);
  CharRecord& r = char_buffer_state().char_buffer[index];
  ASSERT_EQ(r.code, kCodeReject);
  ASSERT_NE(r.glyph_id, 0);
  ASSERT_NE(glyph_queue_find(r.glyph_id, kQueuePending), nullptr);
  ASSERT_EQ(split_candidate_kind(r, false), kSplitQueued);

  GlyphImage* image = split_candidate_image(&r, kSplitQueued);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->header.rows, 30);
  EXPECT_EQ(image->header.width, 100);
  EXPECT_EQ(image->header.top, 200);
  EXPECT_EQ(image->header.left, 300);
  EXPECT_EQ(glyph_art::text(image), art);
  engine_free(image);
}

TEST_F(GlyphSplit, ARejectTheQueueNoLongerHoldsIsSkipped) {
  const int index = queue_reject(blot(20, 40));
  CharRecord& r = char_buffer_state().char_buffer[index];
  glyph_queue_clear_pending();
  EXPECT_EQ(split_candidate_image(&r, kSplitQueued), nullptr);
  // Nor does a record of a glyph id the queue never had find anything.
  CharRecord other = r;
  other.glyph_id = static_cast<uint16_t>(r.glyph_id + 1000);
  EXPECT_EQ(split_candidate_image(&other, kSplitQueued), nullptr);
}

TEST_F(GlyphSplit, ABoxWithoutInkGivesNoImage) {
  // The page image of the fixture is blank.
  CharRecord r{};
  r.code = 'n';
  r.top = 100;
  r.left = 100;
  r.height = 20;
  r.width = 30;
  EXPECT_EQ(split_candidate_image(&r, kSplitFromBox), nullptr);
  EXPECT_EQ(split_candidate_image(&r, kSplitNone), nullptr);
}

}  // namespace
