// An owned Leptonica image.
#pragma once

#include <memory>

struct Pix;

struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;
