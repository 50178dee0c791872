// Glyph features: side profiles with their polylines, row crossings and
// the row-ink profile, computed into the glyph's own record.
//
// Sections:
//   builders        glyph_prepare_features, glyph_compute_features,
//                   glyph_build_edge_profiles,
//                   glyph_build_edge_profile, glyph_left_edge_profile,
//                   glyph_right_edge_profile, glyph_row_crossings,
//                   glyph_row_transitions, glyph_row_ink_profile
//   derived fits    edge_profiles_normalise, poly_chord_check,
//                   build_companded_profile
//   notches         profile_fill_notches, glyph_fill_profile_notches
//   measures        glyph_fill_percent
//
// Features are rebuilt whenever the bitmap changes; glyph_prepare_features
// keeps those of the last few glyphs, keyed by size and every bitmap byte.
// The glyph given must have at most 64 rows; a profile holds 64 samples.
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"
#include "3_geometry/polyfit.h"

// Side profiles, crossings and row ink, in this order; those of a glyph of
// the same size and bitmap bytes prepared a moment before are taken over.
void glyph_prepare_features(GlyphImage* glyph);
// The same always computed afresh.
void glyph_compute_features(GlyphImage* glyph);
void glyph_build_edge_profiles(GlyphImage* glyph);
// One side (0 left, 1 right): distances, notches filled, fine fit, depth
// and remainder, coarse fit.
void glyph_build_edge_profile(GlyphImage* glyph, int side);
// Count, extent and per-row distance to the first ink from that side (the
// width for an empty row).
void glyph_left_edge_profile(GlyphImage* glyph);
void glyph_right_edge_profile(GlyphImage* glyph);
// Ink runs per row (one-pixel gaps bridged), spikes removed, 5-bin classes.
void glyph_row_crossings(GlyphImage* glyph);
// Plain ink runs per row into a caller's block, with the 5-bin classes.
void glyph_row_transitions(const GlyphImage* glyph, CrossingBlock* block);
// Set pixels per row and their fine fit.
void glyph_row_ink_profile(GlyphImage* glyph);
// percent_of(set pixels, rows x width).
int glyph_fill_percent(const GlyphImage* glyph);

// Depth (the fine fit less the running minimum from the nearer end) and
// remainder (fine less depth) from the fine fit.
void edge_profiles_normalise(EdgeProfileSet* set);
// pos[j] - pos[i] when the fine vertices between i and j stay within the
// set's tolerance of the chord, else 0.
int poly_chord_check(const EdgeProfileSet* set, int i, int j);
// Companded counts (n <= 64) into the scratch glyph's row-ink profile, fitted
// with tolerance 10; returns the sum of the companded samples. The fit stays
// in glyph_scratch_image()->row_ink until the scratch glyph is next used.
int build_companded_profile(const uint16_t* counts, int n);

// Fills one-sample notches and bumps of 2 or 3 steps in place.
void profile_fill_notches(int8_t* samples, int n);
// Clears thin ink spurs (at most 3 rows) sticking out toward one side,
// judged on that side's profile; 1 when anything was cleared. The caller
// rebuilds the features.
int glyph_fill_profile_notches(GlyphImage* glyph, int side);
