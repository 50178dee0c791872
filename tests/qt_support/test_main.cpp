// The main of the Qt programs' test programs: the application each needs
// (VELLUMO_TEST_APP 0: none of the GUI, 1: the GUI without widgets, 2: the
// widgets), on the offscreen platform unless the test names another.
#if VELLUMO_TEST_APP == 2
#include <QApplication>
using TestApplication = QApplication;
#elif VELLUMO_TEST_APP == 1
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
#if VELLUMO_TEST_APP == 2
    // A test that closes its last window goes on with the next.
    QApplication::setQuitOnLastWindowClosed(false);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
