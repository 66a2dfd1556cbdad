#pragma once
// Exceptions must never unwind through Qt's event loop (that ends the program): every slot
// runs its body through Guarded, which shows the error in the application's error box.
#include <QApplication>

#include <exception>
#include <functional>

namespace orvex {

// Shows the error box for the exception currently being handled or given.
void ShowException(const std::exception& error);
void ShowUnknownException();

template <class F>
void Guarded(F&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowUnknownException();
    }
}

// Where the error box goes; tests replace it to see what would be shown.
using TErrorSink = std::function<void(const std::string& message)>;
void SetErrorSink(TErrorSink sink);

// The programs' application object: the last guard for a handler that forgot its own.
class TOrvexApplication : public QApplication {
public:
    TOrvexApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace orvex
