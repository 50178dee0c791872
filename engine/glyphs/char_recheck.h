// Re-classification of a line's doubtful characters.
#pragma once

struct LineContext;

// 1 when a character of the current line changed.
int recheck_line_chars(LineContext* ctx);
