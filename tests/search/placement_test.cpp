// The stored window placement: its ten numbers and the closing show command.
#include "printers.h"

#include "core/windowplacement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, TenNumbersInTheirOrder)
{
    WindowPlacement p;
    p.flags = 2;
    p.showCommand = 3;
    p.minX = -32000;
    p.minY = -32000;
    p.maxX = -1;
    p.maxY = -1;
    p.left = -8;
    p.top = 40;
    p.right = 1928;
    p.bottom = 1080;
    EXPECT_EQ(formatPlacement(p), "2,3,-32000,-32000,-1,-1,-8,40,1928,1080");
    EXPECT_EQ(parsePlacement(formatPlacement(p)), p);

    // The widest values of every field still make one whole value.
    WindowPlacement widest;
    widest.flags = widest.showCommand = 4294967295u;
    widest.minX = widest.minY = widest.maxX = widest.maxY = -2147483647 - 1;
    widest.left = widest.top = widest.right = widest.bottom = -2147483647 - 1;
    const QString text = formatPlacement(widest);
    EXPECT_EQ(text.size(), 2 * 10 + 8 * 11 + 9);
    EXPECT_EQ(parsePlacement(text), widest);
}

TEST(WindowPlacement, AnythingButTenNumbersIsIgnoredAsAWhole)
{
    const char *rejected[] = {
        "",
        "   ",
        "0,1,-1,-1,-1,-1,10,20,30",          // nine numbers
        "0,1,-1,-1,-1,-1,10,20,30,40,50",    // eleven
        "0,1,-1,-1,-1,-1,10,2x0,30,40",      // a stray letter
        "0,1,-1,-1,-1,-1,10,20,30,40x",      // behind the last number
        "0,1,-1,-1,-1,-1,10,,30,40",         // an empty field
        "0;1;-1;-1;-1;-1;10;20;30;40",       // other separators
        "-1,1,-1,-1,-1,-1,10,20,30,40",      // negative flags
        "0,4294967296,-1,-1,-1,-1,10,20,30,40", // beyond 32 bits
        "0,1,-1,-1,-1,-1,2147483648,20,30,40",
        "0,1,-1,-1,-1,-1,0x10,20,30,40",
    };
    for (const char *text : rejected)
        EXPECT_FALSE(parsePlacement(QString::fromLatin1(text)).has_value()) << text;

    const auto spaced = parsePlacement(" 0, 1 ,-1,-1,-1,-1, 10,20,30,40 ");
    ASSERT_TRUE(spaced.has_value());
    EXPECT_EQ(spaced->right, 30);
}

TEST(WindowPlacement, ClosingShowCommand)
{
    const struct
    {
        std::uint32_t flags;
        std::uint32_t show;
        std::uint32_t stored;
    } cases[] = {
        {0, ShowNormal, ShowNormal},
        {0, ShowMaximized, ShowMaximized},
        {0, ShowMinimized, ShowAsIs},                      // minimised from a normal size
        {PlacementRestoreToMaximized, ShowMinimized, ShowMaximized}, // minimised from maximised
    };
    for (const auto &c : cases) {
        WindowPlacement p;
        p.flags = c.flags;
        p.showCommand = c.show;
        EXPECT_EQ(closingShowCommand(p), c.stored) << c.flags << " " << c.show;
    }
}
