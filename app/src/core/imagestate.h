// Vellumo's process-wide image state.
#pragma once

class KitImage;

// The page last processed by the pipeline or an image command; the zoom
// works on it. Not an owner: an image clears it when it is freed.
extern KitImage *hCurrentImage;

// The size of the page being read (the pipeline sets it before each read;
// resolution enhancement sets the scaled size).
extern int nPageWidth;
extern int nPageHeight;
