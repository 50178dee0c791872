/*
 * Prints a failed check with only the part of the file name after the last slash, flushes at once,
 * and returns failed so RT_ASSERT can test it.
 */
#include "core/rtassert.h"

#include <cstdio>
#include <cstring>

int rtAssertReport(const char *condition, int failed, const char *sourceFile, int line,
                   const char *function)
{
    if (failed) {
        const char *slash = std::strrchr(sourceFile, '/');
        const char *name = slash ? slash + 1 : sourceFile;
        std::printf("rtASSERT: '%s' is 0 in %s, line %d (in %s())\n", condition, name, line, function);
        std::fflush(stdout);
    }
    return failed;
}
