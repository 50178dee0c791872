// Pages of real text, drawn with FreeType in the fonts the templates are
// trained on, and handed over as ocr_page takes a page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "render_text.h"

// A training font by its file under /usr/share/fonts/truetype (the Debian
// packages fonts-liberation2 and fonts-dejavu-core); empty when missing.
inline std::string training_font(const std::string& file) {
  const std::string path = "/usr/share/fonts/truetype/" + file;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return path;
  }
  return {};
}

// UTF-8 text as the engine's 8-bit text (Windows-1252, here only its
// Latin-1 part).
inline std::string latin1_of(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return out;
}

// Latin-1 lines drawn one below the other, `pitch` rows apart, from column
// 60; the page is as wide as asked (a multiple of 32) and as tall as the
// lines need.
inline TestBitmap render_text_page(const std::string& font, int pixel_size,
                                   const std::vector<std::string>& lines, int width, int pitch) {
  TestBitmap page(width, (static_cast<int>(lines.size()) + 1) * pitch + 64);
  TextRenderer text(font, pixel_size);
  if (!text.ok()) return page;
  for (size_t i = 0; i < lines.size(); ++i)
    text.draw(page, lines[i], 60, 32 + pitch * (static_cast<int>(i) + 1));
  return page;
}

// The page as the caller hands it over: bottom-up rows, set bit = white.
inline std::vector<uint8_t> caller_page(const TestBitmap& page) {
  const int stride = (page.width + 31) / 32 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(stride) * page.height, 0xFF);
  for (int y = 0; y < page.height; ++y)
    for (int i = 0; i < page.stride; ++i)
      out[static_cast<size_t>(page.height - 1 - y) * stride + i] = static_cast<uint8_t>(~page.row(y)[i]);
  return out;
}
