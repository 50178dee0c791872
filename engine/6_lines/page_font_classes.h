// The page's font classes.
//
// The font groups of a batch are many and small. Between the first and the
// second line pass they are mapped to the page's font classes (at most 38,
// in the 40-slot page table shared by every batch of the page): compatible
// classes of neighbouring words and lines are merged, the new classes once
// more over the whole table, and every record takes its page class. In the
// second pass each line's unclassed records take their neighbours' class
// when the style agrees, else a class measured from them.
//
//   Compatibility   font_classes_compatible, font_class_distance
//   Merging         merge_font_classes, final_merge
//   Assignment      font_class_assign, assign_line_classes,
//                   single_word_group, add_group_as_class,
//                   merge_with_previous_line, clear_weak_slant
//   Second pass     font_class_test_page, link_unclassed_run
#pragma once

#include <cstdint>

struct CharRecord;
struct FontClass;
struct LineContext;

constexpr int kPageFontClassesMax = 38;

// 0 when the two classes cannot be one font and size, else a score 1..8.
// mode 0 normal, 1 strict, 2 a measured run against a class.
int font_classes_compatible(const FontClass& a, const FontClass& b, int mode);
// The height difference the last compatibility test measured: cap heights,
// the mean of cap and x-heights, x-heights alone, or -1.
int font_class_distance();

// Merges classes i and j of table (count classes in use) into the lower
// index and returns it; group_codes (group_count + 1 entries) follow.
int merge_font_classes(int i, int j, FontClass* table, int16_t* group_codes, int group_count,
                       int* count);
// Every class added since classes_before is merged into the first class
// it is strictly compatible with.
void final_merge(FontClass* table, int16_t* group_codes, int group_count, int* count,
                 int classes_before);

// The page classes of the batch's groups (between the first and the
// second line pass).
void font_class_assign(LineContext* ctx);
// Over the current line's records (line_start, line_count): without merge
// the best score of a neighbouring pair of classes (0 none); with merge the
// first pair reaching threshold is merged (1). 0 when the table is full.
int assign_line_classes(LineContext* ctx, bool merge, int threshold);
// A one-record word gets a work group of its own: 1 made, 0 not, -1 when
// no group is left.
int single_word_group(LineContext* ctx, CharRecord* record);
// The group as a new page class; -1 when 38 are in use.
int add_group_as_class(LineContext* ctx, int group);
void merge_with_previous_line(LineContext* ctx, int prev_start, int prev_count);
void clear_weak_slant(LineContext* ctx);

// Classes for the current line's unclassed records (second pass): 1 when
// the caller must run the word passes of the line again.
int font_class_test_page(LineContext* ctx);
// Links the unclassed records of chars[from, to) that are not pending into
// one circular list; its first record, -1 for none.
int link_unclassed_run(int from, int to, const CharRecord* chars, int16_t* links);

// Classes in use at the end of the page's previous batch.
int& font_classes_before_batch();
