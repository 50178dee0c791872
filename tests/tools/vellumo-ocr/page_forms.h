// One drawn page of text and the same page written in every form the
// decoders take (formats, depths, palettes, alpha, photometric kinds,
// tilings, transparency), for the reader's and Vellumo's tests alike.
#pragma once

#include <leptonica/allheaders.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "png_writer.h"
#include "render_text.h"

namespace page_forms {

// The three lines of text drawn on every page; expected_text() and drawn_lines() both walk this
// array in order.
const char* const kLines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "A reading machine takes a printed page and",
    "reads its text aloud, line by line.",
};

// Joins the lines with a newline between each pair and none at either end, so three lines give two
// newlines: "The quick ... dog.\nA reading ...\nreads its text aloud, line by line."
inline std::string expected_text() {
  std::string t;
  for (const char* l : kLines) t += std::string(t.empty() ? "" : "\n") + l;
  return t;
}

// The lines drawn with ink set, 36-pixel letters with 30 pixels of margin
// (all `scale` times as large).
inline TestBitmap drawn_lines(int scale = 1) {
  // The page is 1024 x 256 pixels times `scale`. The baselines fall at 60, 120 and 180 (times
  // scale), so three 36-pixel lines fit with room below the last.
  TestBitmap page(1024 * scale, 256 * scale);
  TextRenderer r(test_font_path(), 36 * scale);
  int baseline = 60 * scale;
  for (const char* line : kLines) {
    r.draw(page, line, 30 * scale, baseline);
    baseline += 60 * scale;
  }
  return page;
}

// The drawn page in grey: ink `ink` on paper `paper`, with a shade that
// darkens the paper by up to `shade` levels from left to right.
inline PIX* grey_page(const TestBitmap& drawn, int ink, int paper, int shade = 0) {
  // The shade grows with x by integer division: with width 1024 and shade 40, x = 512 darkens by
  // 20 levels and x = 0 by none. Ink is darkened too, and std::max keeps the darkest pixel at 0.
  PIX* pix = pixCreate(drawn.width, drawn.height, 8);
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x) {
      const int dark = shade * x / drawn.width;
      pixSetPixel(pix, x, y, static_cast<l_uint32>(std::max(0, (drawn.pixel(y, x) ? ink : paper) - dark)));
    }
  return pix;
}

inline PIX* bilevel_page(const TestBitmap& drawn) {
  // 1-bit page with set meaning black. Pixels start at 0 (white), so only ink pixels need setting.
  PIX* pix = pixCreate(drawn.width, drawn.height, 1);
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x)
      if (drawn.pixel(y, x)) pixSetPixel(pix, x, y, 1);
  return pix;
}

// One page written in many forms. Each writer gets the drawn page and the
// path; false when it cannot write.
using Writer = std::function<bool(const TestBitmap&, const std::string&)>;

inline void set_bit(std::vector<uint8_t>& row, int x, bool on) {
  // Only ever sets bits, most significant first, and never clears them, so the row must start
  // zeroed. For example, x = 10 sets bit 0x20 of byte 1.
  if (on) row[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// The page has one sample per pixel, or three for PHOTOMETRIC_RGB; `planar` chooses separate
// planes and `tiled` chooses 64-pixel tiles over 16-row strips.
inline bool write_tiff(const std::string& path, const TestBitmap& drawn, int bps, int photometric, bool tiled,
                bool planar, int compression = COMPRESSION_NONE) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const int w = drawn.width, h = drawn.height;
  const int spp = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  // The value of a sample for ink or paper as the photometric kind reads it.
  const bool white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
  // The largest sample value: 1 for 1 bit, 255 for 8 and 65535 for 16.
  const unsigned top = (1u << bps) - 1;
  // Under MINISBLACK, ink is 0 and paper is `top`. Under MINISWHITE the comparison flips, so ink
  // is `top` and paper 0; both read as black text on white.
  auto sample = [&](int y, int x) -> unsigned {
    const bool ink = drawn.pixel(y, x);
    return ink != white_is_zero ? 0 : top;
  };
  // Packs n pixels from x0 into `out`. Pixels past the page's right or bottom edge, as in a tile
  // that overhangs it, get `top`. 16-bit samples are copied in the machine's own byte order, and
  // `out` must hold at least 2n bytes, which both callers' buffers of twice the width plus 8
  // provide.
  auto pack = [&](int y, int x0, int n, std::vector<uint8_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    for (int i = 0; i < n; ++i) {
      const unsigned v = x0 + i < w && y < h ? sample(y, x0 + i) : top;
      if (bps == 1) {
        if (v) out[static_cast<size_t>(i >> 3)] |= static_cast<uint8_t>(0x80 >> (i & 7));
      } else if (bps == 8) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
      } else {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(&out[static_cast<size_t>(2 * i)], &s, 2);
      }
    }
  };
  bool ok = true;
  if (tiled) {
    // Tiles are 64 x 64. A tile that runs past the page's edge is filled through pack's padding.
    const int tw = 64, th = 64;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, th);
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
    std::vector<uint8_t> row(static_cast<size_t>(tw * 2 + 8));
    // Counts one sample per pixel: 8 bytes for 1 bit, 64 for 8 and 128 for 16.
    const size_t row_bytes = static_cast<size_t>(bps == 1 ? (tw + 7) / 8 : tw * bps / 8);
    for (int ty = 0; ty < h; ty += th)
      for (int tx = 0; tx < w; tx += tw) {
        // Each tile row is packed into the scratch row and then copied into its place in the tile
        // buffer.
        for (int r = 0; r < th; ++r) {
          pack(ty + r, tx, tw, row);
          std::memcpy(tile.data() + static_cast<size_t>(r) * row_bytes, row.data(), row_bytes);
        }
        // Once `ok` is false, the && skips writing the tiles that remain, though the loops still
        // run to the end.
        ok = ok && TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0) >= 0;
      }
  } else {
    // Strips of 16 rows each.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 2 + 8);
    // Planes are written whole, one after another, and each plane gets the same values. A planar
    // RGB page is therefore grey: black ink on white paper in all three samples.
    for (int s = 0; s < spp; ++s)
      for (int y = 0; y < h; ++y) {
        // Separate planes, one sample a row at a time (three-sample
        // pages are only written planar here).
        pack(y, 0, w, row);
        ok = ok && TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(s)) >= 0;
      }
  }
  // Closing writes the file out. `ok` reports only the tile and scanline writes.
  TIFFClose(tif);
  return ok;
}

// A TIFF of one colour sample (MINISBLACK) or three (RGB) and an alpha
// sample of kind `extra` (EXTRASAMPLE_UNASSALPHA or _ASSOCALPHA): every
// colour sample 0, the text only in alpha.
inline bool write_alpha_tiff(const std::string& path, const TestBitmap& drawn, int colours, uint16_t extra) {
  // Every pixel has `colours` colour samples plus one alpha sample.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const int w = drawn.width, h = drawn.height, spp = colours + 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colours == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  // Pixel x's alpha sits at x*spp + colours: with three colours that is byte 4x+3. All colour
  // bytes stay 0, so paper is fully transparent black and ink is opaque black; the page reads
  // right only if transparency is shown as white.
  std::vector<uint8_t> row(static_cast<size_t>(w * spp));
  bool ok = true;
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x * spp + colours)] = drawn.pixel(y, x) ? 255 : 0;
    ok = ok && TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// A GIF of two colours, `ink` for the text and `paper` for the rest, the
// paper's entry (1) transparent.
inline bool write_transparent_gif(const std::string& path, const TestBitmap& drawn, GifColorType ink,
                                  GifColorType paper) {
  // One frame covering the whole page from the origin, with palette index 1 as the transparent
  // entry. Pixels go row by row: ink 0, paper 1.
  GifFrame page{0, 0, drawn.width, drawn.height, 1, DISPOSAL_UNSPECIFIED, {}};
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x) page.pixels.push_back(drawn.pixel(y, x) ? GifPixelType{0} : GifPixelType{1});
  // The colour table holds ink at entry 0 and paper at entry 1, matching the indices written
  // above.
  return write_gif(path, {page}, {drawn.width, drawn.height, {ink, paper}});
}

// A form's label paired with the writer that produces it.
struct Form {
  const char* name;
  Writer write;
};

// The page written as each form; every form reads as the plain grey page.
inline std::vector<Form> forms(int w, int h) {
  // In black_first, entry 0 is black; in white_first, entry 0 is white.
  const std::vector<png_color> black_first = {{0, 0, 0}, {255, 255, 255}};
  const std::vector<png_color> white_first = {{255, 255, 255}, {0, 0, 0}};
  return {
      {"1-bit palette PNG, entry 0 black",
       [=](const TestBitmap& d, const std::string& p) {
         return write_png(p, w, h, PNG_COLOR_TYPE_PALETTE, 1,
                          [&](int y, std::vector<uint8_t>& row) {
                            // Paper bits are set to entry 1 (white); ink bits are left as the row
                            // gives them, entry 0 (black).
                            for (int x = 0; x < w; ++x) set_bit(row, x, !d.pixel(y, x));
                          },
                          {.palette = black_first});
       }},
      {"1-bit palette PNG, entry 0 white",
       [=](const TestBitmap& d, const std::string& p) {
         return write_png(p, w, h, PNG_COLOR_TYPE_PALETTE, 1,
                          [&](int y, std::vector<uint8_t>& row) {
                            // The reverse of the form above: ink bits are set, pointing at entry
                            // 1, which is black in white_first.
                            for (int x = 0; x < w; ++x) set_bit(row, x, d.pixel(y, x));
                          },
                          {.palette = white_first});
       }},
      {"RGBA PNG with the text only in alpha",
       [=](const TestBitmap& d, const std::string& p) {
         return write_png(p, w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, [&](int y, std::vector<uint8_t>& row) {
           // Only the alpha byte (4x+3) is written, 255 under ink and 0 under paper. The colour
           // bytes are left as the row gives them, so the text exists only in alpha.
           for (int x = 0; x < w; ++x) row[static_cast<size_t>(4 * x + 3)] = d.pixel(y, x) ? 255 : 0;
         });
       }},
      {"grey+alpha PNG with the text only in alpha",
       [=](const TestBitmap& d, const std::string& p) {
         return write_png(p, w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8, [&](int y, std::vector<uint8_t>& row) {
           // Grey+alpha is two bytes a pixel; alpha is the second.
           for (int x = 0; x < w; ++x) row[static_cast<size_t>(2 * x + 1)] = d.pixel(y, x) ? 255 : 0;
         });
       }},
      {"8-bit grey PNG with tRNS",
       [=](const TestBitmap& d, const std::string& p) {
         // The transparent key is white, the same as the paper, so transparency and paper agree
         // here.
         png_color_16 white{};
         white.gray = 255;
         return write_png(
             p, w, h, PNG_COLOR_TYPE_GRAY, 8,
             [&](int y, std::vector<uint8_t>& row) {
               for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = d.pixel(y, x) ? 0 : 255;
             },
             {.trns_colour = &white});
       }},
      // Paper that is transparent: a viewer shows it white, whatever
      // colour the file keeps under it.
      {"8-bit grey PNG, paper transparent by tRNS one level above the ink",
       [=](const TestBitmap& d, const std::string& p) {
         // Paper is grey level 1 and is keyed transparent; ink is level 0 and opaque. Judging by
         // level alone would take nearly black paper for ink, so the paper must read white by its
         // transparency.
         png_color_16 key{};
         key.gray = 1;
         return write_png(
             p, w, h, PNG_COLOR_TYPE_GRAY, 8,
             [&](int y, std::vector<uint8_t>& row) {
               for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = d.pixel(y, x) ? 0 : 1;
             },
             {.trns_colour = &key});
       }},
      {"16-bit grey PNG, paper transparent by tRNS one level above the ink",
       [=](const TestBitmap& d, const std::string& p) {
         // The same key in 16 bits. Setting only the low byte (2x+1) of each big-endian sample
         // makes paper value 1, while ink stays 0.
         png_color_16 key{};
         key.gray = 1;
         return write_png(
             p, w, h, PNG_COLOR_TYPE_GRAY, 16,
             [&](int y, std::vector<uint8_t>& row) {
               for (int x = 0; x < w; ++x)
                 if (!d.pixel(y, x)) row[static_cast<size_t>(2 * x + 1)] = 1;  // big-endian
             },
             {.trns_colour = &key});
       }},
      {"1-bit palette PNG, paper a transparent entry darker than the ink",
       [=](const TestBitmap& d, const std::string& p) {
         // tRNS {255, 0} makes entry 0 opaque and entry 1 fully transparent. Paper bits select
         // entry 1 (black, transparent) and ink selects entry 0 (grey 64, opaque), so the paper is
         // darker than the ink.
         return write_png(
             p, w, h, PNG_COLOR_TYPE_PALETTE, 1,
             [&](int y, std::vector<uint8_t>& row) {
               for (int x = 0; x < w; ++x) set_bit(row, x, !d.pixel(y, x));
             },
             {.palette = {{64, 64, 64}, {0, 0, 0}}, .trns = {255, 0}});
       }},
      {"8-bit colour palette PNG, paper a transparent entry",
       [=](const TestBitmap& d, const std::string& p) {
         // Ink is index 0, navy (0, 0, 96) and opaque. Paper is index 1, black and transparent.
         return write_png(
             p, w, h, PNG_COLOR_TYPE_PALETTE, 8,
             [&](int y, std::vector<uint8_t>& row) {
               for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = d.pixel(y, x) ? 0 : 1;
             },
             {.palette = {{0, 0, 96}, {0, 0, 0}}, .trns = {255, 0}});
       }},
      {"RGB PNG, dark paper transparent by tRNS",
       [=](const TestBitmap& d, const std::string& p) {
         // The key (0, 0, 64) matches the paper's colour, since only its blue byte is written as
         // 64. Ink keeps the row's own bytes.
         png_color_16 key{};
         key.blue = 64;
         return write_png(
             p, w, h, PNG_COLOR_TYPE_RGB, 8,
             [&](int y, std::vector<uint8_t>& row) {
               for (int x = 0; x < w; ++x)
                 if (!d.pixel(y, x)) row[static_cast<size_t>(3 * x + 2)] = 64;
             },
             {.trns_colour = &key});
       }},
      {"grey+alpha TIFF with the text only in alpha",
       [=](const TestBitmap& d, const std::string& p) {
         // One grey sample plus unassociated alpha. Grey is 0 everywhere and only alpha carries
         // the text.
         return write_alpha_tiff(p, d, 1, EXTRASAMPLE_UNASSALPHA);
       }},
      {"RGBA TIFF with the text only in premultiplied alpha",
       [=](const TestBitmap& d, const std::string& p) {
         // Associated (premultiplied) alpha: with colour 0, ink at alpha 255 is opaque black and
         // paper at alpha 0 is empty.
         return write_alpha_tiff(p, d, 3, EXTRASAMPLE_ASSOCALPHA);
       }},
      {"8-bit colour palette TIFF, paper transparent in alpha",
       [=](const TestBitmap& d, const std::string& p) {
         // A palette index plus one alpha sample per pixel, two bytes in all.
         TIFF* tif = TIFFOpen(p.c_str(), "w");
         if (!tif) return false;
         const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
         TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
         TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 2);
         TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
         std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
         // 96 * 257 scales the 8-bit level 96 to the colour map's 16-bit range, since 255 * 257 =
         // 65535. Every entry other than 0 stays black.
         b[0] = 96 * 257;  // navy ink, black paper
         TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
         std::vector<uint8_t> row(static_cast<size_t>(2 * w));
         bool ok = true;
         for (int y = 0; y < h; ++y) {
           for (int x = 0; x < w; ++x) {
             // Ink is index 0 (navy) at alpha 255; paper is index 1 (black) at alpha 0.
             row[static_cast<size_t>(2 * x)] = d.pixel(y, x) ? 0 : 1;
             row[static_cast<size_t>(2 * x + 1)] = d.pixel(y, x) ? 255 : 0;
           }
           ok = ok && TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
         }
         TIFFClose(tif);
         return ok;
       }},
      {"2-colour GIF, paper a transparent entry darker than the ink",
       [=](const TestBitmap& d, const std::string& p) {
         // The same trap as the transparent palette forms: navy ink on transparent black paper.
         return write_transparent_gif(p, d, {0, 0, 96}, {0, 0, 0});
       }},
      {"1-bit palette TIFF, entry 0 black",
       [=](const TestBitmap& d, const std::string& p) {
         TIFF* tif = TIFFOpen(p.c_str(), "w");
         if (!tif) return false;
         TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
         TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
         // Entry 0 is black and entry 1 white. Paper bits are set to 1, so they read white.
         uint16_t r[2] = {0, 65535}, g[2] = {0, 65535}, b[2] = {0, 65535};
         TIFFSetField(tif, TIFFTAG_COLORMAP, r, g, b);
         std::vector<uint8_t> row(static_cast<size_t>((w + 7) / 8));
         for (int y = 0; y < h; ++y) {
           std::fill(row.begin(), row.end(), 0);
           for (int x = 0; x < w; ++x) set_bit(row, x, !d.pixel(y, x));
           TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
         }
         TIFFClose(tif);
         return true;
       }},
      {"2-colour GIF, entry 0 black",
       [=](const TestBitmap& d, const std::string& p) {
         // A 1-bit Leptonica page whose colour map gives entry 0 black and entry 1 white. Paper
         // pixels are set to 1, ink is left at 0.
         PIX* pix = pixCreate(w, h, 1);
         for (int y = 0; y < h; ++y)
           for (int x = 0; x < w; ++x)
             if (!d.pixel(y, x)) pixSetPixel(pix, x, y, 1);
         PIXCMAP* map = pixcmapCreate(1);
         pixcmapAddColor(map, 0, 0, 0);
         pixcmapAddColor(map, 255, 255, 255);
         pixSetColormap(pix, map);
         const bool ok = pixWrite(p.c_str(), pix, IFF_GIF) == 0;
         pixDestroy(&pix);
         return ok;
       }},
      {"tiled 8-bit TIFF",
       [=](const TestBitmap& d, const std::string& p) {
         return write_tiff(p, d, 8, PHOTOMETRIC_MINISBLACK, true, false);
       }},
      {"tiled G4 TIFF",
       [=](const TestBitmap& d, const std::string& p) {
         return write_tiff(p, d, 1, PHOTOMETRIC_MINISWHITE, true, false, COMPRESSION_CCITTFAX4);
       }},
      {"planar RGB TIFF",
       [=](const TestBitmap& d, const std::string& p) {
         return write_tiff(p, d, 8, PHOTOMETRIC_RGB, false, true);
       }},
      {"16-bit MINISWHITE TIFF",
       [=](const TestBitmap& d, const std::string& p) {
         return write_tiff(p, d, 16, PHOTOMETRIC_MINISWHITE, false, false);
       }},
      // Pages of 2 and 4 bits: black and white are the ends of their greys.
      {"4-bit BMP of 16 greys",
       [=](const TestBitmap& d, const std::string& p) {
         PIX* pix = pixCreate(w, h, 4);
         // Sixteen linear greys, from black at 0 to white at 15. Ink is written as 0 and paper as
         // 15.
         PIXCMAP* map = pixcmapCreateLinear(4, 16);
         pixSetColormap(pix, map);
         for (int y = 0; y < h; ++y)
           for (int x = 0; x < w; ++x) pixSetPixel(pix, x, y, d.pixel(y, x) ? 0 : 15);
         const bool ok = pixWrite(p.c_str(), pix, IFF_BMP) == 0;
         pixDestroy(&pix);
         return ok;
       }},
      {"4-bit palette PNG, white first",
       [=](const TestBitmap& d, const std::string& p) {
         // The palette runs from white at index 0 (17 * 15 = 255) down to black at index 15. Ink
         // takes index 15, so the rows start at 0 (white) and only ink nibbles are set.
         std::vector<png_color> greys;
         for (int i = 15; i >= 0; --i) greys.push_back({static_cast<png_byte>(17 * i), static_cast<png_byte>(17 * i),
                                                       static_cast<png_byte>(17 * i)});
         return write_png(p, w, h, PNG_COLOR_TYPE_PALETTE, 4,
                          [&](int y, std::vector<uint8_t>& row) {
                            // Even x fills the high nibble and odd x the low one: x = 5 sets the
                            // low nibble of byte 2.
                            for (int x = 0; x < w; ++x)
                              if (d.pixel(y, x)) row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 ? 15 : 0xF0);
                          },
                          {.palette = greys});
       }},
      {"2-bit grey PNG",
       [=](const TestBitmap& d, const std::string& p) {
         // Four pixels a byte, the first in the top two bits. Paper is set to 3 (white) and ink
         // stays 0: x = 5 sets bits 3 << 4 of byte 1.
         return write_png(p, w, h, PNG_COLOR_TYPE_GRAY, 2, [&](int y, std::vector<uint8_t>& row) {
           for (int x = 0; x < w; ++x)
             if (!d.pixel(y, x)) row[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>(3 << (6 - 2 * (x % 4)));
         });
       }},
      {"PGM with maxval 15",
       [=](const TestBitmap& d, const std::string& p) {
         std::ofstream out(p, std::ios::binary);
         // A maxval of 15 makes 15 white and 0 black, so no sample goes above 15.
         out << "P5\n" << w << " " << h << "\n15\n";
         for (int y = 0; y < h; ++y)
           for (int x = 0; x < w; ++x) out.put(static_cast<char>(d.pixel(y, x) ? 0 : 15));
         return static_cast<bool>(out);
       }},
      {"PGM with a comment after a header number",
       [=](const TestBitmap& d, const std::string& p) {
         std::ofstream out(p, std::ios::binary);
         // A netpbm comment runs to the end of its line, so the height on the next line follows
         // it.
         out << "P5\n" << w << " # width\n" << h << "\n255\n";
         for (int y = 0; y < h; ++y)
           for (int x = 0; x < w; ++x) out.put(static_cast<char>(d.pixel(y, x) ? 0 : 255));
         return static_cast<bool>(out);
       }},
  };
}

}  // namespace page_forms
