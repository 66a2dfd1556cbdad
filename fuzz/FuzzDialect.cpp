#include "fuzz/FuzzTargets.h"

#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/dialects/Dialects.h"

#include <cstdio>
#include <string>

namespace orvex::fuzz {

void FuzzDialect(const char* dialect, const std::uint8_t* data, std::size_t size)
{
    // The core and the dialects stay up for the whole run.
    static const bool started = [] {
        static TtlQueryBuilderCore core;
        RegisterDialects();
        return true;
    }();
    (void)started;
    const std::u16string text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    TqbParseRequest request;
    request.Dialect = dialect;
    try {
        TqbParseResult first;
        std::string fault = RoundTripFault(request, text, &first);
        if (fault.empty() && !first.Ok) {
            request.Entry = TtlParseEntry::Expression;
            fault = RoundTripFault(request, text);
        }
        if (!fault.empty()) {
            // The whole difference: a NUL kept in a name must show, not end the report.
            std::fprintf(stderr, "%s: ", dialect);
            std::fwrite(fault.data(), 1, fault.size(), stderr);
            std::fputc('\n', stderr);
            __builtin_trap();
        }
    } catch (const Exception&) {
    }
}

} // namespace orvex::fuzz
