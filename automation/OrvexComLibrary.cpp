// The one entry point of the Orvex_com library. Everything else in the library is hidden (see
// CMakeLists.txt), so its objects never merge with a host's copies of the same code.
#include "automation/ComProgram.h"
#include "automation/OrvexCom.h"

extern "C" __attribute__((visibility("default"))) orvex::IOrvexCOM* OrvexComCreateObject(std::uint32_t interfaceVersion)
{
    if (interfaceVersion != ORVEX_COM_INTERFACE_VERSION)
        return nullptr;
    try {
        return new orvex::TOrvexCOM();
    } catch (...) {
        return nullptr;
    }
}
