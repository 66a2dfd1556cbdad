#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace orvex::test {

std::deque<TModalStep>& ModalSteps()
{
    static std::deque<TModalStep> steps;
    return steps;
}

void InstallModalScript()
{
    SetModalHook([](QDialog& dialog) {
        if (ModalSteps().empty()) {
            // A box nobody scripted must not hang the test: close it at once.
            QTimer::singleShot(0, &dialog, [&dialog] { dialog.done(-1); });
            return;
        }
        TModalStep step = std::move(ModalSteps().front());
        ModalSteps().pop_front();
        QTimer::singleShot(0, &dialog, [&dialog, step] { step(dialog); });
    });
}

} // namespace orvex::test

int main(int argc, char** argv)
{
    // Discovery runs the program without the test's environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    orvex::test::InstallModalScript();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
