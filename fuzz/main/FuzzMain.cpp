// One libFuzzer program per target (ORVEX_FUZZ_TARGET names it); built by hand with the "fuzz"
// preset (clang). The Access target reads the intact file named by ORVEX_FUZZ_ACCESS_FIXTURE; the
// query-builder targets name their dialect with ORVEX_FUZZ_DIALECT (the parser alone) or
// ORVEX_FUZZ_MODEL_DIALECT (through the query model).
#include "fuzz/FuzzTargets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
#if defined(ORVEX_FUZZ_MODEL_DIALECT)
    orvex::fuzz::FuzzModel(ORVEX_FUZZ_MODEL_DIALECT, data, size);
#elif defined(ORVEX_FUZZ_DIALECT)
    orvex::fuzz::FuzzDialect(ORVEX_FUZZ_DIALECT, data, size);
#elif ORVEX_FUZZ_ACCESS
    static const std::string fixture = [] {
        const char* path = std::getenv("ORVEX_FUZZ_ACCESS_FIXTURE");
        return std::string(path ? path : "");
    }();
    orvex::fuzz::FuzzAccess(data, size, fixture);
#else
    orvex::fuzz::ORVEX_FUZZ_TARGET(data, size);
#endif
    return 0;
}
