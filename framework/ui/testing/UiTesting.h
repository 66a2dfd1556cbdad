#pragma once
// Support of the Qt test programs: the program's main (offscreen; a modal box no step was queued
// for fails the running test with its text and closes), scripted answers to modal boxes, and
// screenshots to be looked at.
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

// Queues an expected box: its text must contain `text`; it closes with `result`.
void ExpectBox(const QString& text, int result = -1);

// What a box says: a message box's text, else its title and the texts of its labels.
QString BoxText(QDialog& dialog);

// Each modal box runs the next queued step; a box without one fails the running test with its
// text and closes at once with -1.
void InstallModalScript();

// Where screenshots go: $ORVEX_SCREENSHOT_DIR, else the build tree's screenshots folder.
QString ScreenshotFolder();
// Shows the widget and saves what it draws as <folder>/<name>.png; answers whether it was saved.
bool SaveScreenshot(QWidget& widget, const QString& name);

} // namespace orvex::test
