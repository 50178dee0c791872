// Animated GIFs for the tests, written image by image.
#pragma once

#include <gif_lib.h>

#include <string>
#include <vector>

// One image of an animated GIF: its place on the screen, its transparent
// index or -1, its disposal and its pixels, top row first.
struct GifFrame {
  int left, top, width, height, transparent, disposal;
  std::vector<GifPixelType> pixels;
};

// The screen the images are drawn on and its 2-colour global map.
struct GifScreen {
  int width = 40, height = 20;
  GifColorType colours[2] = {{255, 255, 255}, {0, 0, 0}};
};

// Writes a GIF of these images on this screen (by default 40 x 20, white
// and black); false when the file cannot be written.
inline bool write_gif(const std::string& path, const std::vector<GifFrame>& frames, GifScreen screen = {}) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(2, screen.colours);
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, screen.width, screen.height, 1, 0, map) == GIF_OK;
  for (const GifFrame& f : frames) {
    GraphicsControlBlock control{};
    control.DisposalMode = f.disposal;
    control.TransparentColor = f.transparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&control, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) == GIF_OK;
    for (int r = 0; r < f.height && ok; ++r)
      ok = EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data()) + r * f.width, f.width) == GIF_OK;
  }
  GifFreeMapObject(map);
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  return ok;
}
