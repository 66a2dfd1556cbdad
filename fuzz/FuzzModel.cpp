/*
 * Loads arbitrary bytes as SQL into the query builder's model and checks that what the model
 * writes is stable. The written text must parse and pass RoundTripFault; it is then loaded and
 * written again, and both trees must mean the same. Refused input ends quietly, but a fault found
 * in the model's own text is printed and traps.
 */
#include "fuzz/FuzzTargets.h"

#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/dialects/Dialects.h"

#include <cstdio>
#include <string>

namespace orvex::fuzz {

namespace {

[[noreturn]] void Stop(const char* dialect, const std::string& fault)
{
    // The whole difference: a NUL kept in a name must show, not end the report.
    std::fprintf(stderr, "%s (model): ", dialect);
    std::fwrite(fault.data(), 1, fault.size(), stderr);
    std::fputc('\n', stderr);
    __builtin_trap();
}

} // namespace

void FuzzModel(const char* dialect, const std::uint8_t* data, std::size_t size)
{
    // Set up once, on the first call; the inner static keeps the core alive after the lambda
    // returns.
    static const bool started = [] {
        static TtlQueryBuilderCore core;
        RegisterDialects();
        return true;
    }();
    (void)started;
    const TqbDialect* found = FindDialect(dialect);
    if (found == nullptr)
        return;
    const std::u16string text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    // Declaration order matters: destruction runs backwards, so the builder goes before the
    // context it refers to, and the context before its provider.
    std::unique_ptr<TtlBaseSyntaxProvider> provider = found->Class->Create();
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(provider.get());
    TtlQueryBuilder builder(context);
    std::string written;
    try {
        builder.SetSQL(text);
        if (builder.Sleeping())
            return;
        written = Utf16ToUtf8(builder.GetSQL());
    } catch (const Exception&) {
        return; // a text the dialect or the model refuses
    }
    if (written.empty())
        return;
    TqbParseRequest request;
    request.Dialect = dialect;
    const TqbParseResult first = ParseText(request, Utf8ToUtf16(written));
    if (!first.Ok)
        Stop(dialect, "the model's text does not parse: " + first.Error + "\n  written as\n" + written);
    if (std::string fault = RoundTripFault(request, Utf8ToUtf16(written)); !fault.empty())
        Stop(dialect, fault);
    std::string again;
    // Unlike the first load, a refusal here is a fault, since the text is the model's own.
    try {
        builder.SetSQL(Utf8ToUtf16(written));
        again = Utf16ToUtf8(builder.GetSQL());
    } catch (const Exception& e) {
        Stop(dialect, std::string("the model refuses its own text: ") + e.what() + "\n  written as\n" + written);
    }
    const TqbParseResult second = ParseText(request, Utf8ToUtf16(again));
    if (!second.Ok)
        Stop(dialect, "loaded again, the model's text does not parse: " + second.Error + "\n  written as\n" + again);
    // Meanings are compared, not texts, so the second writing may be spelled differently.
    if (TreeMeaning(request, second.Dump) != TreeMeaning(request, first.Dump))
        Stop(dialect, "loaded again, the model writes another tree:\n  " + again + "\n  instead of\n  " + written);
}

} // namespace orvex::fuzz
