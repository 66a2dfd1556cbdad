#pragma once
// Hands the service's events to the agent engine through the Qt loop: the connection is
// watched for arriving events, and queued events are dispatched from the loop, never inside a
// call that waits for the service (a status handler that asks the service again would
// otherwise wait on itself).
#include <QObject>

#include <functional>
#include <string>

class QSocketNotifier;

namespace orvex {

class TAgentEngine;

class TAgentEventPump : public QObject {
    Q_OBJECT
public:
    explicit TAgentEventPump(TAgentEngine& engine, QObject* parent = nullptr);
    ~TAgentEventPump() override;

    // Called with the reason when the connection to the service was lost.
    std::function<void(const std::string& reason)> OnConnectionLost;

private:
    void Watch();
    void Readable();
    void PostDispatch();
    void Lost(const std::string& reason);

    TAgentEngine& FEngine;
    QSocketNotifier* FNotifier = nullptr;
    bool FPosted = false;
};

} // namespace orvex
