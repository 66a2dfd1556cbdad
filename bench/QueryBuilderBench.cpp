// Query-builder core: tokenising, the test dialect on growing texts (time should grow linearly)
// and deep brackets. Run by hand:
//   cmake --preset bench && cmake --build build-bench --target orvex_querybuilder_bench && build-bench/bench/orvex_querybuilder_bench
#include "querybuilder/core/tests/MiniDialect.h"

#include <benchmark/benchmark.h>

namespace orvex::test {
namespace {

const TtlQueryBuilderCore GCore;

std::u16string Repeat(std::u16string_view piece, std::size_t size, std::u16string_view separator)
{
    std::u16string text;
    text.reserve(size + piece.size());
    while (text.size() < size) {
        if (!text.empty())
            text += separator;
        text += piece;
    }
    return text;
}

void BM_Tokenise1MB(benchmark::State& state)
{
    const std::u16string text =
        Repeat(u"select a, \"Größe\", b + 12 from t /* note */ where x = 'text' -- end", 1 << 20, u"\r\n");
    auto scanner = CreateScannerOf<MiniScanner>();
    for (auto _ : state) {
        scanner->SetText(text);
        benchmark::DoNotOptimize(scanner->GetTokenCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
    state.counters["tokens"] = scanner->GetTokenCount();
}
BENCHMARK(BM_Tokenise1MB)->Unit(benchmark::kMillisecond);

void BM_MiniDialectExpression(benchmark::State& state)
{
    const std::u16string text = Repeat(u"a + (b + 1) + ((c)) + 'x'", static_cast<std::size_t>(state.range(0)), u" + ");
    MiniSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseExpression(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MiniDialectExpression)->RangeMultiplier(8)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_MiniDialectSelectList(benchmark::State& state)
{
    const std::u16string text = u"select " + Repeat(u"column_name", static_cast<std::size_t>(state.range(0)), u", ");
    MiniSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MiniDialectSelectList)->RangeMultiplier(8)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_DeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = std::u16string(1000, u'(') + u"a" + std::u16string(1000, u')');
    MiniSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseExpression(text);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_DeepBrackets1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvex::test

BENCHMARK_MAIN();
