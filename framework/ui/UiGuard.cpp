#include "framework/ui/UiGuard.h"

#include "framework/NamedStrings.h"
#include "framework/ui/MsgDialogs.h"

#include <string>

namespace orvex {

namespace {
TErrorSink gErrorSink;
bool gShowing = false;

void Report(const std::string& message)
{
    if (gErrorSink) {
        gErrorSink(message);
        return;
    }
    // An error raised while its box is up (a paint, a timer) is not stacked into a second box.
    if (gShowing)
        return;
    gShowing = true;
    try {
        ShowError(message);
    } catch (...) {
    }
    gShowing = false;
}
} // namespace

void SetErrorSink(TErrorSink sink) { gErrorSink = std::move(sink); }

void ShowException(const std::exception& error) { Report(error.what()); }

void ShowUnknownException() { Report(GetNamedString("SUnknownError", "An unknown error occurred.")); }

TOrvexApplication::TOrvexApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TOrvexApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace orvex
