// Scanning through SANE's test backend, a device with a scan mode and a
// scan area: the letter-size scan asks for grey and is clamped to the
// device's area, Acquire keeps the device's own settings.
#include "sane_support.h"

#include <gtest/gtest.h>

TEST(Sane, TheLetterScanIsGreyAndClampedToTheDevice)
{
    // SANE's test backend: colour by default, an area of at most 200 mm.
    SaneConfig sane("test", {{"test.conf", "number_of_devices 1\nmode Color\nresolution 50\n"}});
    const ScanResult plain = scanPage({"test:0", false});
    ASSERT_FALSE(plain.image.isNull()) << plain.error.toStdString() << " (libsane1's test backend)";
    EXPECT_EQ(plain.image.format(), QImage::Format_RGB888) << "Acquire keeps the device's own settings";

    const ScanResult letter = scanPage({"test:0", true});
    ASSERT_FALSE(letter.image.isNull()) << letter.error.toStdString();
    EXPECT_EQ(letter.image.format(), QImage::Format_Grayscale8);
    // 8.5 x 11 inches clamp to 200 x 200 mm: about 394 pixels at 50 dpi.
    EXPECT_EQ(letter.image.width(), letter.image.height());
    EXPECT_NEAR(letter.image.width(), 394, 2);
}
