// Late font-group passes on a hand-made batch: heavy glyphs by their ink,
// and a queued glyph covering several pitch cells split into them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "1_base/heap.h"
#include "2_records/char_buffer.h"
#include "2_records/font_class.h"
#include "2_records/page_glyph_store.h"
#include "6_lines/fixed_pitch.h"
#include "6_lines/font_groups.h"
#include "6_lines/line_context.h"
#include "page_fixture.h"

namespace {

// Each test starts with the glyph store freshly initialised and every font class zeroed, builds
// its line through the page fixture's add and end_line, and only then asks ctx() for a context
// over the character buffer.
class FontGroupPaths : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    // Run on entry and again on exit, so no test starts from the glyph store state another test
    // left behind.
    glyph_store_init();
    for (FontClass& f : table_) f = FontClass{};
  }
  void TearDown() override {
    glyph_store_init();
    PageFixture::TearDown();
  }

  // The context is rebuilt from the buffer's current count on every call, so it must be taken
  // after end_line. Setting both char_count and batch_count to the whole buffer makes a pass treat
  // every record as one batch.
  LineContext& ctx() {
    CharBufferModule& b = char_buffer_state();
    ctx_ = LineContext{};
    ctx_.char_records = b.char_buffer;
    ctx_.char_count = b.char_count;
    ctx_.batch_count = b.char_count;
    ctx_.char_capacity = b.char_capacity;
    ctx_.font_table = table_;
    ctx_.font_class_count = 3;
    return ctx_;
  }

  FontClass table_[kFontClassSlots] = {};
  LineContext ctx_{};
};

TEST_F(FontGroupPaths, GlyphsInkierThanTheirCodeAreBold) {
  // Six 'e' of class 1, one of them with twice the ink; class 2's 'e's are
  // all heavy, and a code with too few samples is never judged.
  table_[1].ink_percent = 40;
  table_[2].ink_percent = 40;
  struct Item {
    int code, font_class, ink;
    bool bold;
  };
  const Item items[] = {
      {'e', 1, 40, false}, {'e', 1, 41, false}, {'e', 1, 39, false}, {'e', 1, 40, false},
      {'e', 1, 40, false}, {'e', 1, 80, true},  {'e', 2, 80, false}, {'e', 2, 80, false},
      {'e', 2, 80, false}, {'o', 1, 90, false}, {'o', 1, 40, false},
  };
  for (const Item& it : items) {
    // Each glyph is added as a word of its own, so word boundaries play no part in which glyphs
    // turn bold.
    CharRecord& r = add(it.code, kLineWordStart | kLineWordEnd, 10);
    r.font_class = static_cast<int16_t>(it.font_class);
    r.ink_percent = static_cast<uint8_t>(it.ink);
  }
  end_line();
  bold_by_ink(&ctx());
  // The records keep their insertion order, so items[i] lines up with buffer slot i. The line end
  // that end_line appends comes after all of them and is not checked.
  for (size_t i = 0; i < std::size(items); ++i)
    EXPECT_EQ((char_buffer_state().char_buffer[i].line_flags & kLineBold) != 0, items[i].bold)
        << i;
}

TEST_F(FontGroupPaths, AClassOfHeavyInkIsBoldAsAWhole) {
  // Classes 1 and 2 are usual text; class 3, far inkier, marks every glyph.
  const int inks[4] = {0, 30, 32, 70};
  // All three classes get 40 samples. Each record carries exactly its class's ink, so class 3
  // cannot stand out within its own class; only the comparison between classes can mark it bold.
  for (int c = 1; c <= 3; ++c) {
    table_[c].samples = 40;
    table_[c].ink_percent = static_cast<uint8_t>(inks[c]);
  }
  for (int c = 1; c <= 3; ++c) {
    CharRecord& r = add('x', kLineWordStart | kLineWordEnd, 10);
    r.font_class = static_cast<int16_t>(c);
    r.ink_percent = static_cast<uint8_t>(inks[c]);
  }
  end_line();
  bold_by_ink(&ctx());
  const CharRecord* buf = char_buffer_state().char_buffer;
  EXPECT_FALSE(buf[0].line_flags & kLineBold);
  EXPECT_FALSE(buf[1].line_flags & kLineBold);
  EXPECT_TRUE(buf[2].line_flags & kLineBold);
}

// A queued image of `blocks` ink blocks, each 16 columns wide and 20 rows
// tall, 20 columns apart, at page position (100, 100).
BitImage* queued_blocks(int blocks) {
  // A row is rounded up to whole bytes. For three blocks the image is 60 columns wide, and (60 +
  // 7) / 8 gives 8 bytes per row.
  const int width = 20 * blocks, rows = 20, bpr = (width + 7) / 8;
  // The header and the rows come from a single allocation. kAllocZero clears it, so the only ink
  // is the bits the loop below sets.
  auto* img = static_cast<BitImage*>(
      engine_alloc(1, static_cast<long>(sizeof(BitImage)) + rows * bpr, kAllocZero, page_list()));
  img->rows = rows;
  img->width = static_cast<int16_t>(width);
  img->bytes_per_row = static_cast<int16_t>(bpr);
  img->size = static_cast<uint16_t>(rows * bpr);
  img->top = 100;
  img->left = 100;
  // Columns 2 through 17 of every 20 are inked, which leaves two blank columns on each side of a
  // block. 0x80 >> (x % 8) makes the high bit of each byte the leftmost column.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      if (x % 20 >= 2 && x % 20 < 18)
        img->row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return img;
}

TEST_F(FontGroupPaths, AGlyphOverSeveralCellsSplitsIntoThem) {
  CharRecord& whole = add(255, kLineWordStart | kLineWordEnd, 60);
  whole.height = 20;
  end_line();
  BitImage* img = queued_blocks(3);
  ASSERT_NE(img, nullptr);
  LineContext& c = ctx();
  // The whole glyph is 60 wide, exactly three 20-pixel cells. Its pieces replace it in place, and
  // the line end moves from slot 1 to slot 3.
  EXPECT_EQ(split_glyph_into_cells(&c, img, 3, 20, 0), 2);
  EXPECT_EQ(c.char_count, 4);  // three pieces and the line end
  const CharRecord* buf = char_buffer_state().char_buffer;
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(buf[k].flags & 0x800) << k;  // a piece of a pitch split
    EXPECT_GE(buf[k].left, 100 + 20 * k) << k;
    EXPECT_LE(buf[k].left + buf[k].width, 100 + 20 * (k + 1)) << k;
  }
  EXPECT_EQ(buf[0].line_flags & (kLineWordStart | kLineWordEnd), kLineWordStart);
  EXPECT_EQ(buf[1].line_flags & (kLineWordStart | kLineWordEnd), 0);
  EXPECT_EQ(buf[2].line_flags & (kLineWordStart | kLineWordEnd), kLineWordEnd);
  EXPECT_EQ(buf[3].code, kCodeNewline);
}

TEST_F(FontGroupPaths, GlyphsThatAreNoRunOfCellsStayWhole) {
  struct Case {
    const char* what;
    int cells;
    int cap_height, x_height;  // of the page's default class
  };
  const Case cases[] = {
      {"cells narrower than 5 pixels", 15, 0, 0},
      {"no cells", 0, 0, 0},
      {"taller than 3/2 of the capitals", 3, 12, 0},
      {"no taller than half the x-height", 3, 0, 40},
  };
  for (const Case& cs : cases) {
    // The fixture resets only once per TEST_F, so each case resets the store, the table and the
    // page by hand.
    TearDown();
    SetUp();
    // Only the default class is given heights here. With 15 cells over 60 columns each cell is 4
    // pixels wide, which is below the 5-pixel floor.
    table_[0].cap_height = static_cast<int16_t>(cs.cap_height);
    table_[0].x_height = static_cast<int16_t>(cs.x_height);
    CharRecord& whole = add(255, kLineWordStart | kLineWordEnd, 60);
    whole.height = 20;
    end_line();
    BitImage* img = queued_blocks(3);
    LineContext& c = ctx();
    // The default class stands for the line's pitch class here.
    ASSERT_EQ(fixed_pitch_class(), 0) << cs.what;
    EXPECT_EQ(split_glyph_into_cells(&c, img, cs.cells, 20, 0), 0) << cs.what;
    // Two records means the glyph and the line end, so no piece was inserted.
    EXPECT_EQ(c.char_count, 2) << cs.what;
    EXPECT_EQ(char_buffer_state().char_buffer[0].code, 255) << cs.what;
  }
}

}  // namespace

namespace {

// One group's records, linked into a circular list in buffer order.
struct GroupList {
  std::vector<CharRecord> chars;
  std::vector<int16_t> links;
  // Each record sits 40 pixels to the right of the one before and is height / 2 + 2 wide, so
  // neighbours never overlap.
  void add(int code, int height, int top, uint16_t flags = 0) {
    CharRecord r{};
    r.code = static_cast<int16_t>(code);
    r.height = static_cast<int16_t>(height);
    r.top = static_cast<int16_t>(top);
    r.width = static_cast<int16_t>(height / 2 + 2);
    r.left = static_cast<int16_t>(10 + 40 * static_cast<int>(chars.size()));
    r.line_flags = flags;
    r.ink_percent = 40;
    chars.push_back(r);
  }
  void link() {
    const int n = static_cast<int>(chars.size());
    links.resize(static_cast<size_t>(n));
    // Each record links to the next and the last wraps round to index 0, so three records give {1,
    // 2, 0}.
    for (int i = 0; i < n; ++i) links[static_cast<size_t>(i)] = static_cast<int16_t>((i + 1) % n);
  }
};

TEST(FontGroupStats, HeightsAreMeasuredAtTheShiftTheyNeed) {
  struct Case {
    int cap, x;
    int shift;
  };
  // The taller the capitals, the larger the shift needed to measure them: 30 needs none, 80 needs
  // 1 and 150 needs 2. The heights found may be off by up to one step of 1 << shift.
  const Case cases[] = {{30, 20, 0}, {80, 56, 1}, {150, 100, 2}};
  for (const Case& c : cases) {
    GroupList g;
    const int base = 400;
    for (int k = 0; k < 6; ++k) {
      g.add('H', c.cap, base - c.cap, k == 0 ? kLineWordStart : 0);
      g.add('x', c.x, base - c.x);
      g.add('o', c.x, base - c.x, k == 5 ? kLineWordEnd : 0);
    }
    g.link();
    FontClass group{};
    EXPECT_EQ(fill_font_stats_scaled(0, &group, g.chars.data(), g.links.data()), c.shift)
        << c.cap;
    EXPECT_NEAR(group.cap_height, c.cap, 1 << c.shift) << c.cap;
    EXPECT_NEAR(group.x_height, c.x, 1 << c.shift) << c.cap;
    EXPECT_EQ(group.samples, 18) << c.cap;
    // Too tall for the shift asked: nothing is measured.
    if (c.shift > 0) {
      FontHistograms h{};
      // At one shift below the one needed, these heights do not fit, and the call measures nothing
      // and returns 0.
      EXPECT_EQ(fill_font_stats(&group, 0, c.shift - 1, g.chars.data(), g.links.data(), &h), 0)
          << c.cap;
    }
  }
}

}  // namespace
