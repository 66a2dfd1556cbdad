// Exports the automation library's factory name, but its factory makes no object.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void* OrvexComCreateObject(std::uint32_t)
{
    return nullptr;
}
