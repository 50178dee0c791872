// The cut lattice on letters that touch: printed with FreeType at negative
// letter spacing, classified with the built-in templates, split into one
// record per letter in place of the piece's record.
#include "5_glyphs/cut_lattice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/line_geometry.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_image.h"
#include "2_records/page_glyph_store.h"
#include "2_records/page_stats.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/work_glyph.h"
#include "5_glyphs/templates.h"
#include "8_driver/buffer_flush.h"
#include "8_driver/recognise.h"
#include "recognition_fixture.h"
#include "render_text.h"

namespace {

// The built-in template set the entry loads for every page.
constexpr uint32_t kOrdinaryTemplateSet = 0x1350001;
constexpr int kPixelSize = 40;
constexpr int kBaseline = 60;

struct Ink {
  int top = 1 << 20, left = 1 << 20, bottom = -1, right = -1;
};

Ink ink_of(const TestBitmap& b) {
  Ink k;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.pixel(y, x)) {
        k.top = std::min(k.top, y);
        k.left = std::min(k.left, x);
        k.bottom = std::max(k.bottom, y);
        k.right = std::max(k.right, x);
      }
  return k;
}

class CutLattice : public RecognitionTest {
 protected:
  void SetUp() override {
    RecognitionTest::SetUp();
    ASSERT_EQ(run_guarded([] {
                recognition_state_init(20);
                if (load_template_set(kOrdinaryTemplateSet)) engine_state().template_sets |= 0x1;
                return 0;
              }),
              0);
    ASSERT_TRUE(engine_state().template_sets & 0x1);
    glyph_store_init();
    font_ = test_font_path();
  }
  void TearDown() override {
    release_template_set();
    engine_state().template_sets = 0;
    glyph_store_init();
    RecognitionTest::TearDown();
  }

  // Draws text at the given tracking into a work image cropped to its ink,
  // with the page position of the drawing; *xrow gets the top of an 'x' on
  // the same baseline.
  GlyphImage* draw_piece(const std::string& text, int tracking, int* xrow) {
    TextRenderer r(font_, kPixelSize);
    EXPECT_TRUE(r.ok());
    r.set_tracking(tracking);
    TestBitmap b(256, 96);
    r.draw(b, text, 16, kBaseline);
    TestBitmap x(256, 96);
    r.draw(x, "x", 16, kBaseline);
    *xrow = ink_of(x).top;
    const Ink k = ink_of(b);
    auto* g = static_cast<GlyphImage*>(
        engine_alloc(1, static_cast<long>(kWorkGlyphBytes), kAllocZero, page_list()));
    EXPECT_NE(g, nullptr);
    BitImage& h = g->header;
    h.rows = static_cast<int16_t>(k.bottom - k.top + 1);
    h.width = static_cast<int16_t>(k.right - k.left + 1);
    h.bytes_per_row = static_cast<int16_t>((h.width + 7) / 8);
    h.size = static_cast<uint16_t>(h.rows * h.bytes_per_row);
    h.top = static_cast<int16_t>(k.top);
    h.left = static_cast<int16_t>(k.left);
    for (int y = k.top; y <= k.bottom; ++y)
      for (int c = k.left; c <= k.right; ++c)
        if (b.pixel(y, c)) h.row(y - k.top)[(c - k.left) >> 3] |= 0x80 >> ((c - k.left) & 7);
    return g;
  }

  // The piece as the one reject of a line in the character buffer, split;
  // the records that replace it.
  std::vector<CharRecord> split(GlyphImage* piece, int xrow, int* added) {
    CharBufferModule& b = char_buffer_state();
    b.char_count = 0;
    CharRecord& r = b.char_buffer[b.char_count++];
    r = CharRecord{};
    r.code = kCodeReject;
    char_set_box_from_glyph(&r, &piece->header);
    char_append_line_end(0);
    int batch = b.char_count;
    const int top = piece->header.top;
    *added = -1;
    EXPECT_EQ(run_guarded([&] {
                *added = split_touching_forward(piece, 0, kBaseline + 1 - top, xrow - top, 0, 0, 0,
                                                b.char_buffer, 0, 0, &stats_, &b.char_count,
                                                &batch);
                return 0;
              }),
              0);
    return std::vector<CharRecord>(b.char_buffer, b.char_buffer + std::max(*added, 0) + 1);
  }

  std::string font_;
  PageStats stats_{};
};

TEST_F(CutLattice, TouchingLettersSplitIntoOneRecordEach) {
  if (font_.empty()) GTEST_SKIP() << "no test font";
  struct Case {
    const char* text;
    int tracking;
  };
  const Case cases[] = {{"mm", 3}, {"rn", 3}, {"rm", 3}, {"ll", 3}};
  for (const Case& c : cases) {
    BlockHeader* mark = page_heap_top();
    int xrow = 0;
    GlyphImage* piece = draw_piece(c.text, c.tracking, &xrow);
    // The letters touch: no blank column runs through the piece.
    std::vector<uint8_t> any(static_cast<size_t>(piece->header.bytes_per_row), 0);
    for (int y = 0; y < piece->header.rows; ++y)
      for (int k = 0; k < piece->header.bytes_per_row; ++k) any[k] |= piece->header.row(y)[k];
    bool blank = false;
    for (int x = 0; x < piece->header.width; ++x)
      if (!((any[x >> 3] >> (7 - (x & 7))) & 1)) blank = true;
    EXPECT_FALSE(blank) << c.text;

    int added = 0;
    const std::vector<CharRecord> out = split(piece, xrow, &added);
    ASSERT_EQ(added, 1) << c.text;
    for (int i = 0; i < 2; ++i)
      EXPECT_TRUE(set_has_member(out[static_cast<size_t>(i)], c.text[i]))
          << c.text << " record " << i << " reads " << out[static_cast<size_t>(i)].code;
    EXPECT_LT(out[0].left, out[1].left) << c.text;
    page_heap_pop_to(mark);
  }
}

TEST_F(CutLattice, APieceNoChainExplainsStaysWhole) {
  // A solid bar the height of the letters and as wide as three: its halves
  // read nothing, so the piece's record stays as it was.
  BlockHeader* mark = page_heap_top();
  auto* g = static_cast<GlyphImage*>(
      engine_alloc(1, static_cast<long>(kWorkGlyphBytes), kAllocZero, page_list()));
  ASSERT_NE(g, nullptr);
  BitImage& h = g->header;
  h.rows = 19;
  h.width = 60;
  h.bytes_per_row = 8;
  h.size = 19 * 8;
  h.top = 41;
  h.left = 17;
  for (int y = 0; y < h.rows; ++y)
    for (int c = 0; c < h.width; ++c)
      if (y < 3 || y > 15 || c % 20 < 4) h.row(y)[c >> 3] |= 0x80 >> (c & 7);
  int added = -1;
  const std::vector<CharRecord> out = split(g, 41, &added);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(out[0].code, kCodeReject);
  EXPECT_EQ(out[0].width, 60);
  EXPECT_EQ(char_buffer_state().char_count, 2);  // the piece and the line end
  page_heap_pop_to(mark);
}

}  // namespace

