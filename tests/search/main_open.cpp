/*
 * Installs the desktop sandbox, sets Qt's offscreen platform before QApplication reads it, then
 * runs every test.
 */
#include "desktop_sandbox.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    DesktopSandbox::instance().install();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
