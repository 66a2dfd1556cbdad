#include "framework/ui/testing/UiTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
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

void ExpectBox(const QString& text, int result)
{
    OnNextModal([text, result](QDialog& dialog) {
        const QString shown = BoxText(dialog);
        EXPECT_TRUE(shown.contains(text)) << "expected a box saying \"" << text.toStdString() << "\", got \""
                                          << shown.toStdString() << "\"";
        dialog.done(result);
    });
}

QString BoxText(QDialog& dialog)
{
    if (auto* box = dynamic_cast<TMessageDlgForm*>(&dialog))
        return box->TextLabel()->text();
    QStringList parts{dialog.windowTitle()};
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            parts << label->text();
    return parts.join(" | ");
}

void InstallModalScript()
{
    SetModalHook([](QDialog& dialog) {
        if (ModalSteps().empty()) {
            // An error or question the test did not expect fails it, with what the box says;
            // it is closed at once so that the test does not hang.
            ADD_FAILURE() << "An unexpected box (" << dialog.metaObject()->className() << "): \""
                          << BoxText(dialog).toStdString() << "\"";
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
    // Layouts settle in posted events (a word-wrapped label takes its height only then): a shot
    // taken at once shows a half laid out window, which the user never sees.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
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
    // A step one test queued and no box took is not left for the next test.
    struct TClearSteps : ::testing::EmptyTestEventListener {
        void OnTestStart(const ::testing::TestInfo&) override { orvex::test::ModalSteps().clear(); }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new TClearSteps);
    return RUN_ALL_TESTS();
}
