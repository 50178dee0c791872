// Ambiguity-set resolution on line records: the vertical measures that read
// a record's reference rows, the choice between a record's code and its
// alternative by size, and the member picks that narrow a set.
//
// The measures answer 1 (yes), 0 (no) or -1 (unknown: a row is missing).
#pragma once

#include <cstdint>

struct LineContext;
struct LineCharRecord;

// Answer of a resolver: a code, 0 (no code) or -1 (undecided for now).
int resolve_ambiguity(int code, LineCharRecord* rec, LineContext* ctx);
// The code's own resolver (one per set 256..311).
int resolve_set_code(int code, LineCharRecord* rec, LineContext* ctx);

int which_ref_near(int v, int r1, int r2, int t);
int within_tol(int a, int b, int t);
int descends_below_baseline(const LineCharRecord* rec, int t);
int bottom_on_baseline(const LineCharRecord* rec, int flag, int t);
int top_at_xline(const LineCharRecord* rec, int t);
int top_at_capline(const LineCharRecord* rec, int flag, int t);
int height_is_xheight(const LineCharRecord* rec, int t);
int height_vs_ref(const LineCharRecord* rec, int t);
int ref_height_of(const LineCharRecord* rec);
int xheight_of(const LineCharRecord* rec);

int pick_set_member(const LineCharRecord* rec, int t, const LineCharRecord* line, int count);
int set_remove_member(LineCharRecord* rec, int c, int t, const LineCharRecord* line, int count);
// 0 keeps the record's code, -1 undecided, else the new code.
int choose_case_by_size(LineCharRecord* rec, LineContext* ctx);
