// The engine's trace lines, handed to the caller's log callback.
//
// The engine never writes to standard output or standard error: a line
// goes to the callback set with ocr_set_log (vellumo/ocr.h), or nowhere
// when none is set, the default.
#pragma once

// Formats one line (the format ends it with "\n") and hands it to the log
// callback; does nothing, not even the formatting, when there is none.
void engine_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
