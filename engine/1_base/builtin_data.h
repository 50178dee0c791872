// Data built into the engine that the resource table hands out.
//
// Each resource is a byte array plus a function returning its size, both
// defined in one source file: a file of this folder, or a source that
// data.cmake generates at build time.
//
// Numeric resources are big-endian and begin with their byte-order tag.
#pragma once

#include <cstdint>

// (4, 301) code map between engine codes and external bytes (256 bytes).
extern const uint8_t builtin_code_map[];
int32_t builtin_code_map_size();

// (4, 101) code table: Windows-1252 to code page 850 and back (512 bytes).
extern const uint8_t builtin_code_table[];
int32_t builtin_code_table_size();

// (3, 128) confusion pairs: NUL-ended "x=y" strings, ended by an empty one.
extern const uint8_t builtin_confusion_pairs[];
int32_t builtin_confusion_pairs_size();

// (7, 101) logarithm table, type "LT"; (7, 102) exponent table, type "ET".
extern const uint8_t builtin_log_table[];
int32_t builtin_log_table_size();
extern const uint8_t builtin_exp_table[];
int32_t builtin_exp_table_size();

// (8, 100) glyph template library, tag "Km"; generated with its class table
// (builtin_template_classes, 5_glyphs/templates.h) by tools/templates.
extern const uint8_t builtin_template_library[];
int32_t builtin_template_library_size();

// (0, 102) glyph-size metric tables, tag "Km".
extern const uint8_t builtin_metric_tables[];
int32_t builtin_metric_tables_size();

// (4, 302) and (4, 102): one byte each, never read.
extern const uint8_t builtin_unread_byte[];
int32_t builtin_unread_byte_size();
// (4, 303): a 128-byte table the engine never reads.
extern const uint8_t builtin_unread_table[];
int32_t builtin_unread_table_size();
