/*
 * Ties a TAgentEngine to the Qt loop: a notifier on its connection reads arriving events, and a
 * queued call dispatches them later. The engine's callbacks point into the pump until its
 * destructor clears them, so the engine must outlive the pump.
 */
#include "scheduler/agent/AgentEventPump.h"

#include "framework/ui/UiGuard.h"
#include "scheduler/agent/AgentEngine.h"

#include <QSocketNotifier>

namespace orvex {

TAgentEventPump::TAgentEventPump(TAgentEngine& engine, QObject* parent) : QObject(parent), FEngine(engine)
{
    FEngine.OnEventsQueued = [this] { PostDispatch(); };
    FEngine.OnConnectionChanged = [this] { Watch(); };
    Watch();
    // Events that arrived before the pump existed.
    PostDispatch();
}

TAgentEventPump::~TAgentEventPump()
{
    FEngine.OnEventsQueued = nullptr;
    FEngine.OnConnectionChanged = nullptr;
}

void TAgentEventPump::Watch()
{
    delete FNotifier;
    FNotifier = nullptr;
    if (FEngine.EventFd() < 0)
        return;
    FNotifier = new QSocketNotifier(FEngine.EventFd(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Readable(); });
}

void TAgentEventPump::Lost(const std::string& reason)
{
    // A closed connection stays readable and would fire endlessly. Watch makes a new notifier
    // after a reconnect.
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (OnConnectionLost)
        OnConnectionLost(reason);
}

void TAgentEventPump::Readable()
{
    try {
        FEngine.ReadEvents();
    } catch (const ECOMSchedulerUnavailable& e) {
        Lost(e.what());
    }
}

void TAgentEventPump::PostDispatch()
{
    if (FPosted)
        return;
    FPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before dispatching, so events queued by a handler can post again. Three
            // events queued before the loop runs need only one dispatch.
            FPosted = false;
            try {
                FEngine.DispatchEvents();
            } catch (const ECOMSchedulerUnavailable& e) {
                Lost(e.what());
            } catch (const std::exception& e) {
                ShowException(e);
            }
        },
        Qt::QueuedConnection);
}

} // namespace orvex
