#include "framework/ui/testing/UiTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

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

QString ScreenshotFolder()
{
    const QByteArray env = qgetenv("ORVEX_SCREENSHOT_DIR");
    const QString folder = env.isEmpty() ? QString(ORVEX_BINARY_DIR) + "/screenshots" : QString::fromLocal8Bit(env);
    QDir().mkpath(folder);
    return folder;
}

bool SaveScreenshot(QWidget& widget, const QString& name)
{
    widget.show();
    const QPixmap shot = widget.grab();
    return !shot.isNull() && shot.save(ScreenshotFolder() + "/" + name + ".png");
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
