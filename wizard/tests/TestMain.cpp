#include "framework/ui/MsgDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Discovery runs the program without the test's environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // A box nobody answers must not hang a test.
    orvex::SetModalHook([](QDialog& d) { QTimer::singleShot(0, &d, [&d] { d.done(-1); }); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
