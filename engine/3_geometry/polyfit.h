// Polyline fitting of sample profiles.
//
// A profile of at most 64 samples is approximated by at most 16 vertices:
// the chord between two samples is split at the sample that leaves a band
// around it, recursively, in 256ths of a pixel; the band widens with the
// secant of the chord's angle. The fine fit works on the samples, the
// coarse fit on the fine fit's vertices.
//
// The fit state (record, tolerance, nesting depth) is module-level: fits
// are never nested. Fits raise nothing (every chord has a positive length).
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"

// Fine fit of count samples (0..64) into poly with tolerance tol. A fit
// that would need more than 16 vertices, or more than 15 nested splits,
// restarts with a larger tolerance (4/3 of it, at least one more), so it
// always completes. Returns the vertex count (0 for no samples).
int polyfit_samples(const int8_t* samples, int count, int tol, PolyProfile* poly);
// Coarse fit over the vertices of fine into coarse.
int polyfit_vertices(const PolyProfile* fine, int tol, PolyProfile* coarse);

// Automatic tolerance from the set's sample count and extent.
int profile_fit_tolerance(int count, int extent);
int profile_fit_tolerance(const EdgeProfileSet* set);
int profile_fit_tolerance(const RowInkProfile* set);

// Fine fit of the set's samples into its fine polyline; vertex count.
int profile_fit_polyline(EdgeProfileSet* set, int tol);
int profile_fit_polyline(RowInkProfile* set, int tol);
int profile_fit_polyline_auto(EdgeProfileSet* set);
int profile_fit_polyline_auto(RowInkProfile* set);

// Coarse fit over the set's fine polyline (twice the automatic tolerance
// for the _auto form); vertex count.
int profile_fit_coarse_polyline(EdgeProfileSet* set, int tol);
int profile_fit_coarse_polyline_auto(EdgeProfileSet* set);
