#pragma once
// Modal boxes in tests: a script of steps runs once the box is up, from the event loop.
#include "framework/ui/MsgDialogs.h"

#include <QDialog>
#include <QTimer>

#include <deque>
#include <functional>

namespace orvex::test {

using TModalStep = std::function<void(QDialog&)>;
std::deque<TModalStep>& ModalSteps();

// Queues what the next modal box does once shown (press keys, click, close).
inline void OnNextModal(TModalStep step) { ModalSteps().push_back(std::move(step)); }

void InstallModalScript();

} // namespace orvex::test
