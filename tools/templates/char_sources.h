// What the template library is trained on: the training faces, the
// characters rendered for each class, and the ambiguity sets a prototype
// may stand for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FaceStyle { regular, bold, italic };

struct TrainingFace {
  const char* family;  // design family: a condensed or mono cut of one is its own
  const char* file;    // below the font directory
  FaceStyle style;
  bool single_storey_a;  // its 'a' is the second shape, code 155
  bool double_storey_g;  // its 'g' is the ordinary shape; others give 156
  // Drawn at every size, pen position and style (Liberation, DejaVu); the
  // other families add their designs with fewer variations, which keeps
  // training within minutes.
  bool every_variation;
  // Its 'l' ends in a tail to the right: at 16 x 16 that is a 't' whose
  // crossbar is lost, so its 'l' is not trained.
  bool l_with_tail;
};

// The training faces, regular, bold and italic where the family has them:
// Liberation, DejaVu and the families taken from Debian's font packages
// (fonts-noto-core, fonts-noto-mono, fonts-ebgaramond, fonts-sil-gentiumplus,
// fonts-sil-charis, fonts-open-sans, fonts-lato, fonts-roboto-unhinted,
// fonts-go, fonts-cantarell, fonts-paratype, fonts-vollkorn, fonts-cabin,
// fonts-gnutypewriter, fonts-courier-prime).
const std::vector<TrainingFace>& training_faces();

// One way to draw a class's character: codepoints side by side, or laid
// over each other.
struct CharSource {
  std::vector<uint32_t> text;
  bool overlay = false;
};

// Where a sample of a class comes from: the class code, the engine code it
// shows (the class itself, or 'a' / 'g' drawn for 155 / 156) and its
// drawings in order of preference (the first one the face has is used).
struct ClassSource {
  int code;
  std::vector<CharSource> drawings;
  // For 155 and 156: which faces draw this shape.
  bool (*face_filter)(const TrainingFace&) = nullptr;
};

// Every class of set 0x1350001 that gets prototypes.
const std::vector<ClassSource>& class_sources();
// All classes of the set, including those allowed in no language (empty).
const std::vector<int>& library_classes();

// An ambiguity set that prototypes may carry. Each member's class holds
// the prototypes of its own pictures that carry the set.
struct TemplateSet {
  int code;
  std::vector<int> members;
  // Members whose capital and small forms differ only in size: at 16 x 16
  // they are one shape, so their pictures always carry the set.
  std::vector<int> size_only = {};
};
const std::vector<TemplateSet>& template_sets();
// Codes whose prototypes always carry the plain code: the verifier accepts
// only these winners when a glyph has many blank rows.
bool keeps_plain_code(int code);
