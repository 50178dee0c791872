// Generated pages of the kinds that broke the engine before: filled blobs,
// thick strokes, noise, giant letters, tiny text and strongly skewed text.
// Shared by the fuzz test and the longer fuzz run in bench/; a page depends
// only on its kind and seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render_text.h"
#include "test_bitmap.h"

enum class PageKind { kBlobs, kNoise, kGiantLetters, kTinyText, kSkewedText, kStrokes, kCount };

inline const char* page_kind_name(PageKind kind) {
  switch (kind) {
    case PageKind::kBlobs: return "blobs";
    case PageKind::kNoise: return "noise";
    case PageKind::kGiantLetters: return "giant letters";
    case PageKind::kTinyText: return "tiny text";
    case PageKind::kSkewedText: return "skewed text";
    case PageKind::kStrokes: return "strokes";
    case PageKind::kCount: break;
  }
  return "?";
}

// A small seeded generator (the same numbers on every machine).
class PageRandom {
 public:
  explicit PageRandom(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint32_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }

 private:
  uint32_t state_;
};

inline void draw_ellipse(TestBitmap& page, int cy, int cx, int ry, int rx) {
  for (int y = -ry; y <= ry; ++y) {
    const double f = 1.0 - double(y) * y / (double(ry) * ry);
    const int half = static_cast<int>(rx * std::sqrt(f > 0 ? f : 0));
    for (int x = -half; x <= half; ++x) page.set(cy + y, cx + x);
  }
}

// A straight stroke of the given thickness from (y0, x0) to (y1, x1).
inline void draw_stroke(TestBitmap& page, int y0, int x0, int y1, int x1, int thickness) {
  const int steps = std::max(std::abs(y1 - y0), std::abs(x1 - x0)) + 1;
  for (int i = 0; i <= steps; ++i) {
    const int y = y0 + (y1 - y0) * i / steps;
    const int x = x0 + (x1 - x0) * i / steps;
    page.fill(y - thickness / 2, x - thickness / 2, thickness, thickness);
  }
}

inline void draw_noise(TestBitmap& page, PageRandom& random, int per_mille) {
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (random.below(1000) < per_mille) page.set(y, x);
}

inline std::string random_words(PageRandom& random, int letters) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?-()";
  std::string s;
  for (int i = 0; i < letters; ++i)
    s += random.below(6) == 0 ? ' ' : kChars[random.below(sizeof kChars - 1)];
  return s;
}

// Lines of text at `pixel_size` with the baseline rising `slope` rows per
// column; without a font the text is left out.
inline void draw_text(TestBitmap& page, PageRandom& random, int pixel_size, double slope) {
  const std::string font = test_font_path();
  if (font.empty()) return;
  TextRenderer text(font, pixel_size);
  if (!text.ok()) return;
  const int pitch = pixel_size * 3 / 2 + 1;
  const int start = slope < 0 ? page.height / 2 : pixel_size + 2;
  for (int base = start; base < page.height; base += pitch)
    text.draw(page, random_words(random, 20 + random.below(60)), 4 + random.below(20), base, slope);
}

// The page of `kind` for `seed`: at most about 1200 x 900 pixels, so that a
// sanitizer build reads it quickly.
inline TestBitmap generated_page(PageKind kind, uint32_t seed) {
  PageRandom random(seed);
  const int width = 32 * random.between(2, 36);
  const int height = random.between(40, 900);
  TestBitmap page(width, height);
  switch (kind) {
    case PageKind::kBlobs:
      for (int n = random.between(1, 12); n > 0; --n)
        draw_ellipse(page, random.below(height), random.below(width), random.between(2, height / 2),
                     random.between(2, width / 2));
      break;
    case PageKind::kNoise:
      draw_noise(page, random, random.between(1, 400));
      break;
    case PageKind::kGiantLetters: {
      const std::string font = test_font_path();
      if (font.empty()) break;
      TextRenderer text(font, random.between(height / 3, height));
      if (text.ok()) text.draw(page, random_words(random, 4), 0, height - height / 5);
      break;
    }
    case PageKind::kTinyText:
      draw_text(page, random, random.between(3, 7), 0);
      break;
    case PageKind::kSkewedText:
      draw_text(page, random, random.between(10, 40), (random.below(2) ? 1 : -1) * (random.between(5, 100) / 100.0));
      break;
    case PageKind::kStrokes:
      for (int n = random.between(1, 10); n > 0; --n)
        draw_stroke(page, random.below(height), random.below(width), random.below(height), random.below(width),
                    random.between(1, 40));
      break;
    case PageKind::kCount:
      break;
  }
  return page;
}

// The page as ocr_page takes it: bottom-up rows, set bit = white.
inline std::vector<uint8_t> engine_page_bits(const TestBitmap& page) {
  const int stride = (page.width + 31) / 32 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(stride) * page.height, 0xFF);
  for (int y = 0; y < page.height; ++y)
    for (int i = 0; i < page.stride; ++i)
      out[static_cast<size_t>(page.height - 1 - y) * stride + i] = static_cast<uint8_t>(~page.row(y)[i]);
  return out;
}
