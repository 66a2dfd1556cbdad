// Query-builder metadata: adding objects (linear), partial-name lookups, the XML round trip and
// binding a TPC-H-size statement. Built into orvex_querybuilder_bench; run by hand.
#include "querybuilder/core/metadata/Binding.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "bench/QueryBuilderBenchTrees.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <benchmark/benchmark.h>

namespace orvex::test {
namespace {


struct Metadata {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    // Needs the context's address, so it is declared after it and destroyed before it.
    TtlMetadataContainer Container{nullptr, &Context};
    Metadata()
    {
        Context.SetSyntaxProvider(&Provider);
        Context.SetMetadataContainer(&Container);
        Container.SetLoadingFlag(true);
    }
    // Detaches first, because the container is destroyed before the context, which would otherwise
    // still point at it.
    ~Metadata() { Context.SetMetadataContainer(nullptr); }
    TtlMetadataTable* Table(std::u16string_view name, int fields)
    {
        auto* table = Container.AddNew<TtlMetadataTable>();
        table->SetNames(u"sales", u"dbo", name);
        auto field = NewNode<TSQLQualifiedName>(&Context);
        for (int i = 0; i < fields; ++i) {
            // One name node serves all the fields, so the previous part must be cleared before the
            // next is added.
            field->ClearName();
            field->AddPart(Numbered(u"c", i), false);
            table->OwnFields().AddField(field.get());
        }
        return table;
    }
};

void BM_AddObjects(benchmark::State& state)
{
    for (auto _ : state) {
        Metadata m;
        // The adding is enclosed in one update, and closing that update counts towards the time.
        m.Container.BeginUpdate();
        for (long long i = 0; i < state.range(0); ++i)
            m.Table(Numbered(u"t", i), 0);
        m.Container.EndUpdate();
        benchmark::DoNotOptimize(m.Container.Count());
        state.PauseTiming(); // freeing is not what is measured
        // Emptied while the clock stands still, so little is left for the destructor, which runs
        // after timing resumes.
        m.Container.Clear();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
// Runs 12500, the powers of two 16384, 32768 and 65536, and 100000.
BENCHMARK(BM_AddObjects)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_PartialNameLookup(benchmark::State& state)
{
    Metadata m;
    for (long long i = 0; i < 100000; ++i)
        m.Table(Numbered(u"t", i), 0);
    // With a default database and schema set, names that leave these parts out can still be looked
    // up.
    m.Container.SetDefaultDatabase(m.Context.ParseQualifiedName(u"sales").get());
    m.Container.DefaultSchemas().AddIdentifierText(u"dbo");
    std::vector<std::unique_ptr<TSQLQualifiedName>> names;
    // The names alternate between one and two parts: t0, dbo.t97, t194, dbo.t291. The largest is
    // t96903, so all of them name an existing table.
    for (long long i = 0; i < 1000; ++i)
        names.push_back(m.Context.ParseQualifiedName((i % 2 ? u"dbo." : u"") + Numbered(u"t", i * 97)));
    for (auto _ : state)
        for (auto& name : names)
            benchmark::DoNotOptimize(m.Container.FindObject(*name));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_PartialNameLookup)->Unit(benchmark::kMicrosecond);

void BM_XmlRoundTrip10kTables(benchmark::State& state)
{
    Metadata m;
    for (long long i = 0; i < 10000; ++i)
        m.Table(Numbered(u"t", i), 10);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::u16string xml = m.Container.GetXML();
        size = xml.size();
        // The text goes back into the container it came from, so one iteration covers both writing
        // and reading.
        m.Container.SetXML(xml);
    }
    state.counters["xml_kchars"] = static_cast<double>(size) / 1000;
}
BENCHMARK(BM_XmlRoundTrip10kTables)->Unit(benchmark::kMillisecond);

// select ... from customer, orders, lineitem, supplier, nation, region where ... (TPC-H query 5
// with more columns), bound against 1,000 tables.
void BM_BindTpchSizeStatement(benchmark::State& state)
{
    Metadata m;
    // Sixteen fields, c0 to c15, cover the c0 to c6 that the statement uses.
    for (const char16_t* t : kTpchTables)
        m.Table(t, 16);
    // 994 more tables and the six above make 1,000.
    for (long long i = 0; i < 994; ++i)
        m.Table(Numbered(u"t", i), 10);
    auto statement = BuildTpchSizeStatement(&m.Context);
    // The same tree is bound again in each iteration, so all but the first pass work on a
    // statement already bound.
    for (auto _ : state)
        statement->PrepareAndFixup({}, {});
}
BENCHMARK(BM_BindTpchSizeStatement)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvex::test
