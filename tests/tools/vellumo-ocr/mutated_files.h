// Image files for fuzzing the reader's decoders: a picture written in one
// of the formats the reader takes, then (mostly) damaged. Shared by the
// decoder fuzz test and the longer fuzz run in bench/.
#pragma once

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdint>
#include <vector>

struct FuzzFormat {
  int format;
  bool grey;  // written from a grey copy of the picture
  const char* extension;
};

inline const FuzzFormat kFuzzFormats[] = {
    {IFF_PNG, true, "png"},      {IFF_PNG, false, "png"},       {IFF_PNM, false, "pbm"},
    {IFF_PNM, true, "pgm"},      {IFF_TIFF_G4, false, "tif"},   {IFF_TIFF_LZW, true, "tif"},
    {IFF_JFIF_JPEG, true, "jpg"}, {IFF_GIF, true, "gif"},        {IFF_WEBP, true, "webp"},
    {IFF_JP2, true, "jp2"},      {IFF_BMP, true, "bmp"},
};
constexpr int kFuzzFormatCount = sizeof kFuzzFormats / sizeof kFuzzFormats[0];

// xorshift numbers, the same on every machine.
class FuzzRandom {
 public:
  explicit FuzzRandom(uint32_t seed) : state_(seed * 2654435761u + 0x6A09E667u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

// Bit flips, a header byte set to an extreme, a cut tail or a run of
// random bytes.
inline void mutate_file(std::vector<uint8_t>& data, FuzzRandom& random) {
  if (data.empty()) return;
  const int size = static_cast<int>(data.size());
  switch (random.below(4)) {
    case 0:
      for (int n = 1 + random.below(8); n > 0; --n)
        data[static_cast<size_t>(random.below(size))] ^= static_cast<uint8_t>(1u << random.below(8));
      break;
    case 1:
      data[static_cast<size_t>(random.below(std::min(64, size)))] = random.below(2) ? 0xFF : 0x00;
      break;
    case 2:
      data.resize(static_cast<size_t>(random.below(size)));
      break;
    default:
      for (int n = 1 + random.below(64), at = random.below(size); n > 0 && at < size; --n, ++at)
        data[static_cast<size_t>(at)] = static_cast<uint8_t>(random.next());
      break;
  }
}

// `picture` (1-bit, set = black) written as `format`, sometimes marked
// 600 dpi, and damaged unless the seed spares it (one in eight). Empty
// when the format cannot be written.
inline std::vector<uint8_t> fuzz_image_file(PIX* picture, const FuzzFormat& format, uint32_t seed) {
  FuzzRandom random(seed);
  PIX* pix = format.grey ? pixConvert1To8(nullptr, picture, 255, 0) : pixCopy(nullptr, picture);
  if (random.below(4) == 0) pixSetResolution(pix, 600, 600);
  l_uint8* encoded = nullptr;
  size_t size = 0;
  const int written = pixWriteMem(&encoded, &size, pix, format.format);
  pixDestroy(&pix);
  if (written != 0 || !encoded) return {};
  std::vector<uint8_t> data(encoded, encoded + size);
  lept_free(encoded);
  if (random.below(8) != 0) mutate_file(data, random);
  return data;
}
