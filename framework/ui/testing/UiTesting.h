#pragma once
// Support of the Qt test programs: the program's main (offscreen, a modal box nobody answers
// closes at once), scripted answers to modal boxes, and screenshots to be looked at.
#include "framework/ui/MsgDialogs.h"

#include <QDialog>
#include <QString>

#include <deque>
#include <functional>

class QWidget;

namespace orvex::test {

using TModalStep = std::function<void(QDialog&)>;
std::deque<TModalStep>& ModalSteps();

// Queues what the next modal box does once shown (press keys, click, close).
inline void OnNextModal(TModalStep step) { ModalSteps().push_back(std::move(step)); }

// Each modal box runs the next queued step; without one it closes at once with -1.
void InstallModalScript();

// Where screenshots go: $ORVEX_SCREENSHOT_DIR, else the build tree's screenshots folder.
QString ScreenshotFolder();
// Shows the widget and saves what it draws as <folder>/<name>.png; answers whether it was saved.
bool SaveScreenshot(QWidget& widget, const QString& name);

} // namespace orvex::test
