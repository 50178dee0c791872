// Training the template library: samples to labelled prototypes, keys,
// groups and limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "5_glyphs/template_match.h"

// One distinct training picture of a character in one face, with how many
// renderings gave it.
struct Sample {
  TemplateRecord picture;
  int source;      // class the character was drawn for
  int face;        // index into training_faces()
  int weight;      // renderings that gave this picture
  int blank_rows;  // percent of rows without ink
  int label = 0;   // engine code or ambiguity set it is trained as
};

struct TrainingOptions {
  std::string font_dir = "/usr/share/fonts";
  int dpi = 200;
  // Every size from min to max (every second one for a face drawn in
  // brief), then the large sizes in brief for every face: at 200 dpi these
  // span the x-heights of 9 pt at 150 dpi to 14 pt at 400 dpi.
  int min_points = 7;
  int max_points = 18;
  std::vector<int> large_points = {20, 23, 26, 30};
  int jobs = 4;
  bool verbose = false;
  // Faces whose family is one of these, or whose file name holds one, are
  // left out, so that a library can be measured on faces it has not seen.
  std::vector<std::string> held_out;
};

// Renders every class's characters in every training face, size and
// degradation; identical pictures of one character in one face are merged.
std::vector<Sample> render_samples(const TrainingOptions& options);

struct TrainedPrototype {
  TemplateRecord picture;
  uint16_t code = 0;
  uint16_t group_mask = 0;
  uint8_t own_threshold = 0;
  uint8_t max_missing = 0;
  uint8_t max_excess = 0;
  int family = -1;  // design family of the face it was drawn in
};

struct TrainedClass {
  int code = 0;
  int nkeys = 0;
  std::vector<TrainedPrototype> prototypes;  // keys first
};

struct TrainedLibrary {
  std::vector<TemplateRecord> groups;
  std::vector<TrainedClass> classes;  // in code order, empty ones included
};

// Labels the samples (plain codes or the ambiguity sets that cannot be told
// apart), chooses at most 52 of each class's pictures as prototypes where
// they read the training pictures of all classes best, picks the keys,
// builds the group templates and masks and sets the limits.
TrainedLibrary train_library(std::vector<Sample>& samples, const TrainingOptions& options);

// The library in its big-endian layout, and the class table rows (first,
// count, nkeys, key_offset) for codes 0..255.
struct LibraryImage {
  std::vector<uint8_t> bytes;
  int16_t classes[256][4] = {};
};
LibraryImage lay_out_library(const TrainedLibrary& library);
