// A host program of the Orvex_com library that links nothing of it: it loads the library by its
// path with plain dlopen, runs one object per project given, all at once on threads of its own,
// releases them, lets go of the library and ends. Under AddressSanitizer the leak check at its
// end covers everything the library and what it loaded still held.
//
//   orvex_com_unloading_host LIBRARY PROJECT...
// Prints one line per run ("run N: code C") and, after the library is let go of, whether it is
// still loaded; exit 0 when every run succeeded.
#include "automation/OrvexCom.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LIBRARY PROJECT...\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto factory = reinterpret_cast<orvex::IOrvexCOM* (*)(std::uint32_t)>(dlsym(library, ORVEX_COM_FACTORY_NAME));
    if (!factory)
        return 2;
    std::vector<std::int32_t> codes(static_cast<std::size_t>(argc - 2), -1);
    std::vector<std::thread> threads;
    for (int i = 2; i < argc; ++i)
        threads.emplace_back([&, i] {
            orvex::IOrvexCOM* com = factory(ORVEX_COM_INTERFACE_VERSION);
            if (!com)
                return;
            const std::string log = std::string(argv[i]) + ".log";
            if (com->Execute(argv[i], log.c_str(), 0) == ORVEX_COM_S_OK)
                com->ResultCode(&codes[static_cast<std::size_t>(i - 2)]);
            com->Release();
        });
    for (std::thread& thread : threads)
        thread.join();
    int failed = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        std::printf("run %zu: code %d\n", i, codes[i]);
        failed += codes[i] != ORVEX_COM_RESULT_SUCCESS;
    }
    dlclose(library);
    std::printf("loaded after dlclose: %s\n", dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) ? "yes" : "no");
    return failed == 0 ? 0 : 1;
}
