// Query-builder trees: writing a TPC-H-size statement through the formatting and the one-line
// builder, cloning and freeing it, and normalising a condition of 10,000 terms (flattening must
// stay linear). Built into orvex_querybuilder_bench; run by hand.
#include "bench/QueryBuilderBenchTrees.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <benchmark/benchmark.h>

namespace orvex::test {
namespace {

// Times writing, cloning and normalising on trees built in code, so no parsing is involved. This
// fixture gives the first three benchmarks their statement: the dialect is set on the context
// before the tree is built, and the statement, declared last, is freed before both. The
// normalising benchmark builds its own condition, because each pass uses it up.
struct Tree {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    std::unique_ptr<TSQLSelectStatement> Statement;
    Tree()
    {
        Context.SetSyntaxProvider(&Provider);
        Statement = BuildTpchSizeStatement(&Context);
    }
};

void BM_WriteTpchTree(benchmark::State& state)
{
    Tree t;
    TSQLBuilder builder;
    std::size_t size = 0;
    // The builder is reused, and the size kept is that of the last text written.
    for (auto _ : state)
        size = NodeToSQLText(*t.Statement, builder).size();
    state.counters["chars"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteTpchTree)->Unit(benchmark::kMicrosecond);

void BM_WriteTpchTreeFast(benchmark::State& state)
{
    Tree t;
    TSQLBuilderFast builder;
    for (auto _ : state)
        benchmark::DoNotOptimize(NodeToSQLText(*t.Statement, builder).size());
}
BENCHMARK(BM_WriteTpchTreeFast)->Unit(benchmark::kMicrosecond);

void BM_CloneAndFreeTpchTree(benchmark::State& state)
{
    Tree t;
    // The clone is a temporary that dies at the end of this statement, so freeing it is timed with
    // the cloning.
    for (auto _ : state)
        benchmark::DoNotOptimize(t.Statement->Clone(&t.Context).get());
}
BENCHMARK(BM_CloneAndFreeTpchTree)->Unit(benchmark::kMicrosecond);

// ((((x0 = 0 AND x1 = 1) AND x2 = 2) ...): nested two-term ANDs, flattened into one.
void BM_NormaliseNestedAnd(benchmark::State& state)
{
    MiniSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    // term(3) makes x3 = 3, so no two terms are alike.
    auto term = [&](long long i) {
        auto column = NewNode<TSQLExpressionColumn>(&context);
        auto name = NewNode<TSQLObjectColumn>(&context);
        name->AddPart(Numbered(u"x", i), false);
        column->SetColumn(std::move(name));
        auto number = NewNode<TSQLExpressionConstant>(&context);
        number->AddNumber(QBIntText(i));
        return TSQLExpressionOperatorBinary::CreateBinary(&context, std::move(column), u"=", std::move(number));
    };
    for (auto _ : state) {
        // Normalising takes the condition over, so a new one is built for each iteration with the
        // clock stopped.
        state.PauseTiming();
        std::unique_ptr<TSQLExpressionItem> condition = term(0);
        // Each step puts the condition so far on the left of a new AND: N terms give N - 1 ANDs,
        // nested just as deep.
        for (long long i = 1; i < state.range(0); ++i) {
            auto both = NewNode<TSQLExpressionAnd>(&context);
            both->Add(std::move(condition));
            both->Add(term(i));
            condition = std::move(both);
        }
        state.ResumeTiming();
        condition = NormalizeCondition(std::move(condition));
        benchmark::DoNotOptimize(condition.get());
        state.PauseTiming();
        // Freed while the clock is stopped; left to the end of the scope, it would be freed after
        // timing resumes and be counted.
        condition.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
// Runs 625, the powers of four 1024 and 4096, and 10000, and fits a straight line to the times.
BENCHMARK(BM_NormaliseNestedAnd)->RangeMultiplier(4)->Range(625, 10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
} // namespace orvex::test
