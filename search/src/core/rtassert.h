// The program's only trace: a failed check is reported on standard output
// and the program carries on.
#pragma once

// When failed is non-zero, prints
// "rtASSERT: '<condition>' is 0 in <file name>, line <line> (in <function>())"
// on standard output. Returns failed, so a check can be used in a condition.
int rtAssertReport(const char *condition, int failed, const char *sourceFile, int line,
                   const char *function);

#define RT_ASSERT(condition) \
    (rtAssertReport(#condition, !(condition), __FILE__, __LINE__, __func__) == 0)
