// Pages no printer makes: single blobs, thick strokes, noise, tiny text,
// and a short seeded run of generated pages, all through ocr_page. Under
// the sanitizers these catch memory faults that a release build hides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "1_base/fault.h"
#include "core/own_process.h"
#include "generated_pages.h"
#include "vellumo/ocr.h"

namespace {

struct PageRead {
  int status;
  std::string text;
};

PageRead read_page(const TestBitmap& page) {
  const std::vector<uint8_t> bits = engine_page_bits(page);
  std::vector<char> text(16384, '#');
  text.back() = '\0';
  const int status = ocr_page(page.width, page.height, 1, bits.data(), text.data(),
                              static_cast<int>(text.size()), 0);
  return {status, text.data()};
}

// A page read with status 0 has text to show: one that gives none says so
// with its own status, so that no page of ink reads as silence.
bool answered(const PageRead& r) {
  if (r.status == kOcrStatusTextFailed || r.status == kOcrStatusNoText) return true;
  return r.status == kOcrStatusOk && r.text.find_first_not_of(" \r\n") != std::string::npos;
}

struct HostileCase {
  const char* name;
  std::function<TestBitmap()> page;
};

// Each of these once made classification write through a glyph copy that
// it had already released.
TEST(HostilePage, ReadsWithoutFault) {
  const HostileCase cases[] = {
      {"one filled ellipse",
       [] {
         TestBitmap p(224, 220);
         draw_ellipse(p, 110, 110, 90, 70);
         return p;
       }},
      {"a thick X",
       [] {
         TestBitmap p(256, 240);
         draw_stroke(p, 20, 20, 220, 230, 24);
         draw_stroke(p, 20, 230, 220, 20, 24);
         return p;
       }},
      {"noise of 1 percent",
       [] {
         TestBitmap p(416, 300);
         PageRandom random(7);
         draw_noise(p, random, 10);
         return p;
       }},
      {"4 px text",
       [] {
         TestBitmap p(640, 200);
         PageRandom random(3);
         draw_text(p, random, 4, 0);
         return p;
       }},
  };
  in_own_process([&] {
    for (const HostileCase& c : cases) {
      const PageRead r = read_page(c.page());
      EXPECT_TRUE(answered(r)) << c.name << ": status " << r.status << ", text \"" << r.text << '"';
      if (r.status == kOcrStatusOk) {
        EXPECT_LT(r.text.size(), 16383u) << c.name;
      }
    }
  });
}

// A short seeded run over every kind of generated page; the longer run is
// bench/page_fuzz.
TEST(HostilePage, GeneratedPagesReadWithoutFault) {
  in_own_process([] {
    for (uint32_t seed = 1; seed <= 4; ++seed)
      for (int k = 0; k < static_cast<int>(PageKind::kCount); ++k) {
        const PageKind kind = static_cast<PageKind>(k);
        const PageRead r = read_page(generated_page(kind, seed));
        EXPECT_TRUE(answered(r)) << page_kind_name(kind) << " seed " << seed << ": status " << r.status
                                 << ", text \"" << r.text << '"';
      }
  });
}

}  // namespace
