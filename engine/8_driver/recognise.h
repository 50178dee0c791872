// The recognition driver and the page-orientation check.
//
//   Driver        recognise_blocks, recognition_state_init, extract_line_image
//   Orientation   orientation_sample_glyph, orientation_turn_sample,
//                 orientation_vote_glyph, orientation_vote,
//                 orientation_winner, orientation_decided, orientation_apply,
//                 orientation_reset
//
// recognise_blocks finds the lines of every text block, cuts each line out
// of the page as a BitImage and hands it to the cell segmenter. Meanwhile
// sample glyphs are classified in four rotations and vote for the one they
// read best in; when the page turns out to lie turned, recognition stops
// and the driver answers -10 per quarter turn.
#pragma once

#include <cstdint>

#include "1_base/engine_state.h"
#include "1_base/records.h"

struct GlyphHolder;
struct GlyphImage;
struct BandProfile;

// Different letters counted per rotation slot toward a clear reading.
constexpr int kOrientationClearLetters = 4;

struct OrientationState {
  int votes[4] = {};   // per rotation slot: 0 upright, k = k quarter turns
  // Per slot: samples read there, and not the opposite way, as a letter
  // that tells a direction with a confident reading; and the first
  // different codes among those letters.
  int clear[4] = {};
  int16_t clear_codes[4][kOrientationClearLetters] = {};
  int samples = 0;
  int decisions = 0;   // 0 to 4
  int cumulative = 0;  // rotation applied so far
  unsigned tried = 1;  // bit r: absolute rotation r tried
  int sampled_lines = 0;     // lines that gave samples
  int last_sampled_line = 0; // lines_read when the last sample was taken
};

struct RecognitionState {
  OrientationState orientation;
  // Per page and pass.
  int lines_read = 0;  // lines with ink handed to the segmenter
  int cells_read = 0;  // cells handed to the character buffer
  int block_skip_recognition = 0;
  // The header of the last line image handed to the segmenter.
  BitImage last_line{};
  // The separator profiles of the line under work.
  BandProfile* top_profile = nullptr;
  BandProfile* bottom_profile = nullptr;
};
RecognitionState& recognition_state();

// 0 when every pass is done; -10, -20 or -30 when the page lies turned by
// 1, 2 or 3 quarter turns; -1 when a rotation cannot be recorded.
int recognise_blocks();
// Per-pass set-up: output tables for `line_slots` lines, the character
// buffer, the glyph queue, cleared statistics and counters.
void recognition_state_init(int line_slots);
// Cuts the current line out of the page and segments it.
void extract_line_image();

// Orientation weight of an engine code (0 outside 0..311).
int orientation_weight(int code);
void orientation_sample_glyph(GlyphHolder* holder);
// Samples the letters of lines lying turned across the page rows r0..r1
// and columns c0..c1 (a band too tall for a line image); 1 when the votes
// show a turn.
int orientation_sample_band(int r0, int r1, int c0, int c1);
// Turns a sampled glyph a quarter turn (1, the way of glyph_rotate_quarter)
// or a half turn (2) and crops it to its ink; 0 when it cannot be turned.
int orientation_turn_sample(GlyphImage* glyph, int quarter_turns);
// One glyph's reading in a rotation slot: the weight of what it read as,
// and the code and weight of its most confident reading that tells a
// direction, when that reading is confident (code 0 and weight 0 if not).
struct OrientationReading {
  int weight = 0;
  int clear_code = 0;
  int clear_weight = 0;
};
// Adds one glyph's readings in the four rotation slots to the votes and
// the clear readings.
void orientation_vote_glyph(const OrientationReading readings[4]);
// 1 when the slot's clear readings are evidence enough for a turn: enough
// of them, of enough different letters, at least a tenth of the samples
// and at least as many as upright's.
int orientation_turn_clear(int slot);
void orientation_vote(const GlyphHolder* results, int slot);
int orientation_winner(int mode);
int orientation_decided(int mode);
int orientation_apply(int k, int test_only);
void orientation_reset();
