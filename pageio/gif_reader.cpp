// GIF a line at a time through giflib. Every image of an animated GIF is a
// page: the images are drawn one after the other on a grey canvas of the
// file's screen size, with their transparency and disposal, and each page
// is the canvas as its image leaves it.
#include <gif_lib.h>

#include <algorithm>

#include "page_decoder.h"

namespace {

int gif_read(GifFileType* gif, GifByteType* buffer, int n) {
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(n), static_cast<FILE*>(gif->UserData)));
}

struct GifHolder {
  GifFileType* gif = nullptr;
  explicit GifHolder(FILE* file) {
    int status = 0;
    gif = DGifOpen(file, gif_read, &status);
  }
  ~GifHolder() {
    int status = 0;
    if (gif) DGifCloseFile(gif, &status);
  }
};

// Walks the records up to the next image and reads its descriptor and
// graphics control; false at the end of the file or on damage.
bool next_image(GifFileType* gif, GraphicsControlBlock& control, bool& damaged) {
  control = GraphicsControlBlock{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  damaged = false;
  while (true) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) {
      damaged = true;
      return false;
    }
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) {
        damaged = true;
        return false;
      }
      return true;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        damaged = true;
        return false;
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) DGifExtensionToGCB(block[0], block + 1, &control);
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          damaged = true;
          return false;
        }
      }
    }
  }
}

bool skip_image_data(GifFileType* gif) {
  int size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &size, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  return true;
}

int depth_of(const ColorMapObject* map) {
  const int bits = map->BitsPerPixel;
  return bits <= 1 ? 1 : bits <= 2 ? 2 : bits <= 4 ? 4 : 8;
}

// An image's map as r, g, b bytes as the page shows it: its transparent
// entry, if any, white.
std::vector<uint8_t> map_on_white(const ColorMapObject* map, const GraphicsControlBlock& control) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < map->ColorCount && i < (1 << depth_of(map)); ++i)
    rgb.insert(rgb.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  std::vector<uint8_t> alpha;
  if (control.TransparentColor >= 0 && control.TransparentColor < 256) {
    alpha.assign(static_cast<size_t>(control.TransparentColor) + 1, 255);
    alpha.back() = 0;
  }
  return palette_on_white(std::move(rgb), alpha);
}

class GifDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    std::rewind(file);
    GifHolder g(file);
    if (!g.gif) {
      error = kNotAnImage;
      return false;
    }
    int images = 0;
    GraphicsControlBlock control;
    bool damaged = false;
    while (next_image(g.gif, control, damaged)) {
      if (images == 0) {
        width_ = g.gif->SWidth > 0 ? g.gif->SWidth : g.gif->Image.Width;
        height_ = g.gif->SHeight > 0 ? g.gif->SHeight : g.gif->Image.Height;
      }
      const ColorMapObject* map = g.gif->Image.ColorMap ? g.gif->Image.ColorMap : g.gif->SColorMap;
      if (map && palette_in_colour(map_on_white(map, control))) colour_ = true;
      ++images;
      if (!skip_image_data(g.gif)) break;
    }
    if (images == 0) {
      error = damaged ? kDamagedImage : kNotAnImage;
      return false;
    }
    pages_ = images;
    return true;
  }

  bool decode(FILE* file, int index, DecodedPage& page, std::string& error) override {
    if (static_cast<long long>(width_) * height_ > kWholeDecodeBudget) {
      error = too_large_to_decode(width_, height_);
      return false;
    }
    // The canvas still holds the last image drawn (its disposal waits for
    // the next), so that page is read again without drawing anything: a
    // page measured and then read, or read page by page, draws each image
    // once.
    if (!session_ || index < next_ - 1) restart(file);
    while (next_ <= index) {
      if (!draw_next(error)) {
        session_.reset();
        return false;
      }
    }
    PageBuilder builder;
    if (!builder.start(width_, height_, 0, two_colour_, page)) {
      error = "not enough memory for the page";
      return false;
    }
    for (int y = 0; y < height_; ++y) builder.add_row(canvas_.data() + static_cast<size_t>(y) * width_);
    builder.finish();
    return true;
  }

 private:
  void restart(FILE* file) {
    std::rewind(file);
    session_ = std::make_unique<GifHolder>(file);
    next_ = 0;
    canvas_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 255);
    saved_.clear();
    dispose_ = DISPOSAL_UNSPECIFIED;
    two_colour_ = true;
  }

  // Undoes what the previous image's disposal asks, then draws the next one.
  bool draw_next(std::string& error) {
    GifFileType* gif = session_->gif;
    if (!gif) {
      error = kNotAnImage;
      return false;
    }
    if (dispose_ == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, last_.top); y < std::min(height_, last_.top + last_.rows); ++y)
        for (int x = std::max(0, last_.left); x < std::min(width_, last_.left + last_.columns); ++x)
          canvas_[static_cast<size_t>(y) * width_ + x] = 255;
    } else if (dispose_ == DISPOSE_PREVIOUS && !saved_.empty()) {
      canvas_ = saved_;
    }
    GraphicsControlBlock control;
    bool damaged = false;
    if (!next_image(gif, control, damaged)) {
      error = kDamagedImage;
      return false;
    }
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) {
      error = kDamagedImage;
      return false;
    }
    // The transparent entry counts as white when a two-colour map's
    // lighter entry is taken for the paper.
    std::vector<uint8_t> grey = grey_of_palette(map_on_white(map, control), depth_of(map));
    grey.resize(256, 0);
    if (depth_of(map) != 1) two_colour_ = false;
    if (control.DisposalMode == DISPOSE_PREVIOUS) saved_ = canvas_;
    std::vector<GifPixelType> line(static_cast<size_t>(std::max(d.Width, 1)));
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int first = d.Interlace ? kStart[pass] : 0;
      const int step = d.Interlace ? kStep[pass] : 1;
      for (int r = first; r < d.Height; r += step) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
          error = kDamagedImage;
          return false;
        }
        const int y = d.Top + r;
        if (y < 0 || y >= height_) continue;
        for (int c = 0; c < d.Width; ++c) {
          const int x = d.Left + c;
          if (x < 0 || x >= width_ || line[static_cast<size_t>(c)] == control.TransparentColor) continue;
          canvas_[static_cast<size_t>(y) * width_ + x] = grey[line[static_cast<size_t>(c)]];
        }
      }
    }
    last_ = {d.Top, d.Left, d.Height, d.Width};
    dispose_ = control.DisposalMode;
    ++next_;
    return true;
  }

  struct Rect {
    int top = 0, left = 0, rows = 0, columns = 0;
  };
  std::unique_ptr<GifHolder> session_;
  int next_ = 0;
  std::vector<uint8_t> canvas_;  // grey, top row first
  std::vector<uint8_t> saved_;
  bool two_colour_ = true;  // every image so far drawn with a two-colour map
  Rect last_;
  int dispose_ = DISPOSAL_UNSPECIFIED;
};

}  // namespace

std::unique_ptr<PageDecoder> make_gif_decoder() { return std::make_unique<GifDecoder>(); }
