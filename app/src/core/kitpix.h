// Between kit images and Leptonica images, for the kit and the processing
// glue: one row conversion each way (shared with the command-line reader).
#pragma once

#include "core/imagekit.h"

#include "pix_ptr.h"

#include <memory>

// The image as Leptonica holds it: top-down, 1 bit with ink set, 4 bits
// with the palette as colour map, 8 bits grey, 24 bits as 32-bit RGB.
PixPtr kitToPix(const KitImage &image);

// Bitmap rows of the size and depth (1, 8 or 24) as such a Leptonica image;
// the rows are copied, never changed.
PixPtr pixFromBits(const uint8_t *bits, int width, int height, int depth);

// A Leptonica image of any depth in the kit's forms (see imagekit.h); the
// resolution comes along. With `progress` the load callback is called as
// rows are converted; null with KitError::Cancelled when it answers 0.
std::unique_ptr<KitImage> kitFromPix(Pix *pix, bool progress = false);
