// A small service for the tests: "console" or "daemon" mode, serving a registered running
// object in the system folder ($ORVEX_SYSTEM_RUNTIME_DIR) until SIGINT or SIGTERM.
#include "platform/ipc/RunningObject.h"
#include "platform/service/ServiceHost.h"

#include <poll.h>

using namespace orvex;

int main(int argc, char** argv)
{
    // Without an argument the mode is empty and the program ends with 1 before a host exists.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "console" && mode != "daemon")
        return 1;
    TServiceHost host(mode == "console" ? TServiceMode::Console : TServiceMode::Daemon);
    try {
        host.Log("Service: Starting...");
        auto object = TRunningObject::Register("{7E57DAE0-0000-4000-8000-000000000001}", TRunningScope::System,
                                               TRunningObjectFolders::Default());
        // Echoes the arguments, so a caller can tell that its call came through.
        object->Server().SetCallHandler([](const TIpcCaller&, std::uint32_t, const TIpcValues& args) {
            return TIpcReply::Ok(args);
        });
        // Sent only once the object is registered and has its handler: whoever waits for READY=1
        // can call at once.
        host.Ready();
        host.Log("Service: Started.");
        while (!host.StopRequested()) {
            // No timeout is needed, as a stop signal makes StopFd readable; StopRequested in the
            // loop's condition then reads it.
            pollfd p[2] = {{host.StopFd(), POLLIN, 0}, {object->Server().Fd(), POLLIN, 0}};
            poll(p, 2, -1);
            if (p[1].revents & POLLIN)
                object->Server().Dispatch();
        }
        host.Stopping();
        host.Log("Service: Stopping...");
        // Released before the last line is logged, so "Stopped." comes after the object is gone.
        object.reset();
        host.Log("Service: Stopped.");
        return 0;
    } catch (const std::exception& e) {
        host.Log(std::string("Service: Start failed: ") + e.what(), TServiceLogLevel::Error);
        return 1;
    }
}
