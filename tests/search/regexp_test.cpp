// RegExp over 8-bit text, and the trace of failed checks.
#include "printers.h"

#include "core/regexp.h"
#include "core/rtassert.h"

#include <QList>

#include <gtest/gtest.h>

// Checks RegExp as a stateful matcher: setPattern compiles a pattern, match or matchPrefix finds a
// first match, findNext continues from there, and matchStart, matchEnd and getSubMatch read the
// current match. getSubMatch counts capture groups from 0, so index 0 is the pattern's first
// parenthesised group, and a group that took no part or does not exist gives an empty array. After
// findNext fails, both match positions read 0. A rejected pattern prints a line through
// rtAssertReport, which the last tests capture from stdout.
TEST(RegExp, FirstMatchWithItsGroups)
{
    RegExp re;
    ASSERT_TRUE(re.setPattern("(a)(b)?(c)"));
    ASSERT_TRUE(re.match("xxac"));
    EXPECT_EQ(re.matchStart(), 2);
    EXPECT_EQ(re.matchEnd(), 4);
    EXPECT_EQ(re.getSubMatch(0), "a");
    EXPECT_EQ(re.getSubMatch(1), "") << "a group that took no part";
    EXPECT_EQ(re.getSubMatch(2), "c");
    EXPECT_EQ(re.getSubMatch(3), "") << "no such group";
    EXPECT_EQ(re.getSubMatch(-1), "");
}

TEST(RegExp, FindNextWalksTheMatchesThenStops)
{
    RegExp re;
    ASSERT_TRUE(re.setPattern("a(\\d)"));
    ASSERT_TRUE(re.match("a1-a2-a3"));
    QByteArray digits;
    QList<int> starts;
    do {
        digits += re.getSubMatch(0);
        starts.append(re.matchStart());
    } while (re.findNext());
    EXPECT_EQ(digits, "123");
    EXPECT_EQ(starts, (QList<int>{0, 3, 6}));
    // Once findNext has returned false the current match is cleared: both ends read 0, the group
    // is empty and a further findNext stays false.
    EXPECT_EQ(re.matchStart(), 0);
    EXPECT_EQ(re.matchEnd(), 0);
    EXPECT_FALSE(re.findNext());
    EXPECT_EQ(re.getSubMatch(0), "");
}

TEST(RegExp, FindNextSearchesTheRestAsATextOfItsOwn)
{
    RegExp re;
    ASSERT_TRUE(re.setPattern("^a"));
    ASSERT_TRUE(re.match("aab"));
    // The text after the first match is searched as if it began there, so ^ anchors at index 1 and
    // finds the second a. The position is still reported against the whole text.
    ASSERT_TRUE(re.findNext());
    EXPECT_EQ(re.matchStart(), 1);
    EXPECT_FALSE(re.findNext());
}

TEST(RegExp, EmptyMatchesDoNotLoopForEver)
{
    RegExp re;
    ASSERT_TRUE(re.setPattern("x*"));
    ASSERT_TRUE(re.match("abx"));
    // found starts at 1 for the match that match() found. The cap of 100 lets the test end even if
    // findNext kept returning empty matches at one position.
    int found = 1;
    while (re.findNext() && found < 100)
        ++found;
    EXPECT_LT(found, 10);
}

TEST(RegExp, CaseMultiLineAndBytes)
{
    RegExp re;
    ASSERT_TRUE(re.setPattern("^FOO"));
    EXPECT_FALSE(re.match("foo"));
    re.setIgnoreCase(true);
    EXPECT_TRUE(re.match("x\nfoo")) << "^ matches after a line feed";
    EXPECT_EQ(re.matchStart(), 2);

    ASSERT_TRUE(re.setPattern("([^\x1b]+)\x1b"));
    ASSERT_TRUE(re.match("caf\xe9\r\x1b"));
    EXPECT_EQ(re.getSubMatch(0), "caf\xe9\r") << "any byte but ESC, CR included";

    ASSERT_TRUE(re.setPattern("b.d"));
    EXPECT_TRUE(re.match(QByteArray("ab\0d", 4))) << "NUL is an ordinary byte";
}

TEST(RegExp, BadPatternMatchesNothingAndIsTraced)
{
    RegExp re;
    // Capturing starts before both calls, because either of them may write the trace.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(re.setPattern("(unclosed"));
    EXPECT_FALSE(re.match("(unclosed"));
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find("rtASSERT: "), std::string::npos);
    EXPECT_NE(trace.find("in regexp.cpp, line "), std::string::npos);
}

TEST(RtAssertReport, PrintsOnlyWhenFailedAndReturnsIt)
{
    testing::internal::CaptureStdout();
    // A value of 0 counts as failed: the line is printed and 0 is returned. A nonzero value prints
    // nothing and is passed through. The path is cut to its file name, and the function name gets
    // ().
    EXPECT_EQ(rtAssertReport("!FAILED(result)", 0, "/a/b/view.cpp", 12, "OnGrepLine"), 0);
    EXPECT_EQ(rtAssertReport("!FAILED(result)", 5, "/a/b/view.cpp", 12, "OnGrepLine"), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "rtASSERT: '!FAILED(result)' is 0 in view.cpp, line 12 (in OnGrepLine())\n");
}

// The start of a longer text tells its first match only when no way of
// matching reached the start's end first.
TEST(RegExp, MatchPrefixTellsWhenTheStartSuffices)
{
    const struct
    {
        const char *pattern;
        QByteArray text;
        RegExp::Prefix expected;
        int end;
    } cases[] = {
        {"^ab", "abc", RegExp::Prefix::Whole, 2},
        {"^ab", "a", RegExp::Prefix::NeedMore, 0},
        {"^ab", "xb", RegExp::Prefix::None, 0},
        {"^a[^;]+;", "abc;rest", RegExp::Prefix::Whole, 4},
        {"^a[^;]+;", "abcdef", RegExp::Prefix::NeedMore, 0},
        {"^a.+?b.+?;", "a1b2;", RegExp::Prefix::Whole, 5},
        // a lazy gap whose first way runs past the end: a longer text may match earlier
        {"^a.+?b[^;]+;", "a1b22", RegExp::Prefix::NeedMore, 0},
        {"^a.+?b", "", RegExp::Prefix::None, 0},
        // the first way meets the end before the second completes
        {"^a(?:.*z|b)", "ab", RegExp::Prefix::NeedMore, 0},
        {"^a(?:b|.*z)", "ab", RegExp::Prefix::Whole, 2},
    };
    for (const auto &c : cases) {
        RegExp re;
        ASSERT_TRUE(re.setPattern(c.pattern));
        // Whole means the start already holds the match a longer text would give. NeedMore means
        // some earlier way of matching reached the text's end, so more text could change the
        // result; for example, "^ab" on "a" uses up the a. None means no match at all. matchEnd
        // stays 0 unless the result is Whole.
        EXPECT_EQ(re.matchPrefix(c.text), c.expected) << c.pattern << " on " << c.text.constData();
        EXPECT_EQ(re.matchEnd(), c.end) << c.pattern << " on " << c.text.constData();
        // matchPrefix gives at most one match, so findNext fails afterwards.
        EXPECT_FALSE(re.findNext()) << "one match only";
    }
}
