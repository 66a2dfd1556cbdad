// The query model: loading and regenerating the TPC-H queries, row filters of growing size, and
// every model operation on nested sub-queries and on sub-queries side by side.
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/tests/ModelShapes.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>

namespace orvex {
namespace {

// A query model over the SQL-92 dialect (the context has its dialect before the model is made).
struct TSql92Model {
    static TtlBaseSQLContext& Over(TtlBaseSQLContext& context, TtlSQL92SyntaxProvider& provider)
    {
        context.SetSyntaxProvider(&provider);
        return context;
    }
    TtlSQL92SyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlQueryBuilder Builder{Over(Context, Provider)};
};

std::vector<std::u16string> ModelTpcHQueries()
{
    std::ifstream in(std::string(ORVEX_BENCH_SOURCE_DIR) + "/querybuilder/dialects/sql92/sql92.corpus");
    std::string all, line;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#')
            all += line + "\n";
    std::vector<std::u16string> queries;
    std::size_t start = 0;
    for (std::size_t end; (end = all.find(';', start)) != std::string::npos && queries.size() < 18; start = end + 1)
        queries.push_back(Utf8ToUtf16(all.substr(start, end - start)));
    return queries;
}

// Per iteration: each of the 18 queries parsed, loaded and regenerated to text.
void BM_ModelTpcHLoadAndRegenerate(benchmark::State& state)
{
    const auto queries = ModelTpcHQueries();
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    for (auto _ : state)
        for (const auto& query : queries) {
            builder.SetSQL(query);
            benchmark::DoNotOptimize(builder.GetSQL());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}
BENCHMARK(BM_ModelTpcHLoadAndRegenerate)->Unit(benchmark::kMillisecond);

// A row filter of N terms: N / 2 columns of two conditions each.
void BM_ModelFilterTerms(benchmark::State& state)
{
    const int terms = static_cast<int>(state.range(0));
    std::string text = "select * from where ";
    for (int i = 0; i < terms; ++i) {
        if (i > 0)
            text += i % 2 == 0 ? " or " : " and ";
        text += "c" + std::to_string(i % 17) + " = " + std::to_string(i);
    }
    const std::u16string sql = Utf8ToUtf16(text);
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    for (auto _ : state) {
        builder.SetSQL(sql);
        benchmark::DoNotOptimize(builder.GetSQL());
    }
    state.SetComplexityN(terms);
}
BENCHMARK(BM_ModelFilterTerms)->RangeMultiplier(2)->Range(25, 400)->Complexity()->Unit(benchmark::kMillisecond);

// A SELECT of N items over one table, and N sub-queries nested as IN conditions.
std::u16string ManySelectItems(int items)
{
    std::u16string text = u"select ";
    for (int i = 0; i < items; ++i)
        text += (i > 0 ? u", t.c" : u"t.c") + Utf8ToUtf16(std::to_string(i)) + u" as a" + Utf8ToUtf16(std::to_string(i));
    return text + u" from t";
}

std::u16string NestedInSubQueries(int depth)
{
    return test::NestedWhereText(depth);
}

// The same, each level reading its own table: every level's statistics name the tables below it.
std::u16string NestedInSubQueriesOfTables(int depth)
{
    std::u16string text;
    for (int i = 0; i < depth; ++i) {
        const std::u16string t = u"t" + Utf8ToUtf16(std::to_string(i));
        text += u"select " + t + u".a from " + t + u" where " + t + u".a in (";
    }
    text += u"select t.a from t";
    text += std::u16string(static_cast<std::size_t>(depth), u')');
    return text;
}

// N sub-queries side by side, each the IN condition of its own column of one table: no nesting.
std::u16string SideBySideInSubQueries(int count)
{
    std::u16string text = u"select t.a from t where ";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? u" and t.c" : u"t.c") + Utf8ToUtf16(std::to_string(i)) + u" in (select s.a from s)";
    return text;
}

// Loading: the text parsed and turned into the model, which is emptied first (the text the model
// already holds is not loaded again); freeing the model is not counted. Regenerating: the
// statement made again from the model and written as text, as after every change.
template <std::u16string (*Text)(int)> void ModelLoad(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    for (auto _ : state) {
        state.PauseTiming();
        builder.ClearQuery();
        state.ResumeTiming();
        builder.SetSQL(sql);
    }
    state.SetComplexityN(state.range(0));
}

// Freeing a loaded model, as loading another text does first.
template <std::u16string (*Text)(int)> void ModelFree(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    for (auto _ : state) {
        state.PauseTiming();
        builder.SetSQL(sql);
        state.ResumeTiming();
        builder.ClearQuery();
    }
    state.SetComplexityN(state.range(0));
}

template <std::u16string (*Text)(int)> void ModelRegenerate(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    builder.SetSQL(sql);
    for (auto _ : state) {
        builder.ResetStatement();
        benchmark::DoNotOptimize(builder.GetSQL());
    }
    state.SetComplexityN(state.range(0));
}

// The select-list row of a level's union sub-query that holds a criterion (the one after `skip`
// such rows).
TtlSelectItem* CriterionRow(TtlSubQuery& query, int skip = 0)
{
    TtlSelectList& list = query.ActiveUnionSubQuery()->SelectList();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->CriteriaCount() > 0 && list.Items(i)->Criteria(0) != nullptr && skip-- == 0)
            return list.Items(i);
    return nullptr;
}

TtlSubQuery& Level(TtlQueryBuilder& builder, int level)
{
    TtlSubQuery* at = &builder.Query();
    for (int i = 0; i < level && !at->ChildSubQueries().empty(); ++i)
        at = at->ChildSubQueries()[0];
    return *at;
}

// Where a change is made: the first condition, and the condition half way through (nested: the
// one of the middle level; side by side: the middle one of the top level).
TtlSelectItem* FirstCondition(TtlQueryBuilder& builder, int) { return CriterionRow(builder.Query()); }
TtlSelectItem* MiddleLevelCondition(TtlQueryBuilder& builder, int count) { return CriterionRow(Level(builder, count / 2)); }
TtlSelectItem* MiddleCondition(TtlQueryBuilder& builder, int count) { return CriterionRow(builder.Query(), count / 2); }
using TConditionAt = TtlSelectItem* (*)(TtlQueryBuilder&, int);

// Changing the dialect of a loaded model (between two providers of the same dialect, so the
// text stays the same) and writing the statement again.
template <std::u16string (*Text)(int)> void ModelChangeDialect(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlSQL92SyntaxProvider other;
    TtlQueryBuilder& builder = model.Builder;
    builder.SetSQL(sql);
    bool toOther = true;
    for (auto _ : state) {
        builder.SetSyntaxProvider(toOther ? static_cast<TtlBaseSyntaxProvider*>(&other) : &model.Provider);
        toOther = !toOther;
        benchmark::DoNotOptimize(builder.GetSQL());
    }
    state.SetComplexityN(state.range(0));
}

// Detaching the dialect, as every builder does when it closes (attaching it again not counted).
template <std::u16string (*Text)(int)> void ModelDetachDialect(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    builder.SetSQL(sql);
    for (auto _ : state) {
        builder.SetSyntaxProvider(nullptr);
        state.PauseTiming();
        builder.SetSyntaxProvider(&model.Provider);
        benchmark::DoNotOptimize(builder.GetSQL());
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

// Deleting the first condition (nested: and with it every level below) and writing the statement
// again (loading it again not counted).
template <std::u16string (*Text)(int)> void ModelDelete(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    for (auto _ : state) {
        state.PauseTiming();
        builder.SetSQL(sql);
        TtlSelectItem* row = FirstCondition(builder, 0);
        state.ResumeTiming();
        row->SetCriteriaText(0, u"");
        benchmark::DoNotOptimize(builder.GetSQL());
    }
    state.SetComplexityN(state.range(0));
}

// A change half way through and its undoing: the middle condition replaced and put back, the
// statement written after each.
template <std::u16string (*Text)(int), TConditionAt Middle> void ModelChangeAndUndo(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    builder.SetSQL(sql);
    TtlSelectItem* row = Middle(builder, static_cast<int>(state.range(0)));
    const std::u16string original = row->GetCriteriaText(0);
    for (auto _ : state) {
        row->SetCriteriaText(0, u"= 1");
        benchmark::DoNotOptimize(builder.GetSQL());
        row->SetCriteriaText(0, original);
        benchmark::DoNotOptimize(builder.GetSQL());
    }
    state.SetComplexityN(state.range(0));
}

// The statistics of the regenerated statement counted again.
template <std::u16string (*Text)(int)> void ModelStatistics(benchmark::State& state)
{
    const std::u16string sql = Text(static_cast<int>(state.range(0)));
    TSql92Model model;
    TtlQueryBuilder& builder = model.Builder;
    builder.SetSQL(sql);
    std::unique_ptr<TSQLSelectStatement> statement = builder.CloneStatement();
    for (auto _ : state) {
        TastNodeBase::ClearStatisticsTree(statement.get());
        while (statement->CountStatistics() != 0) {
        }
    }
    state.SetComplexityN(state.range(0));
}

void BM_ModelLoadSelectItems(benchmark::State& state) { ModelLoad<ManySelectItems>(state); }
void BM_ModelRegenerateSelectItems(benchmark::State& state) { ModelRegenerate<ManySelectItems>(state); }
void BM_ModelLoadNestedIn(benchmark::State& state) { ModelLoad<NestedInSubQueries>(state); }
void BM_ModelRegenerateNestedIn(benchmark::State& state) { ModelRegenerate<NestedInSubQueries>(state); }
void BM_ModelFreeNestedIn(benchmark::State& state) { ModelFree<NestedInSubQueries>(state); }
void BM_ModelLoadNestedInTables(benchmark::State& state) { ModelLoad<NestedInSubQueriesOfTables>(state); }
void BM_ModelRegenerateNestedInTables(benchmark::State& state) { ModelRegenerate<NestedInSubQueriesOfTables>(state); }
// Every operation on nested sub-queries at 10, 100, 1,000 and 3,000 levels, and on sub-queries
// side by side at 10, 100, 1,000 and 4,000. 4,000 nested levels are past the parser's nesting
// limit (refused as some 3,100 brackets deep) and far past the 32 levels SQL Server takes: the
// 4,000 case is the one without nesting.
void BM_ModelNestedLoad(benchmark::State& state) { ModelLoad<NestedInSubQueries>(state); }
void BM_ModelNestedRegenerate(benchmark::State& state) { ModelRegenerate<NestedInSubQueries>(state); }
void BM_ModelNestedChangeDialect(benchmark::State& state) { ModelChangeDialect<NestedInSubQueries>(state); }
void BM_ModelNestedDetachDialect(benchmark::State& state) { ModelDetachDialect<NestedInSubQueries>(state); }
void BM_ModelNestedDelete(benchmark::State& state) { ModelDelete<NestedInSubQueries>(state); }
void BM_ModelNestedChangeAndUndo(benchmark::State& state) { ModelChangeAndUndo<NestedInSubQueries, MiddleLevelCondition>(state); }
void BM_ModelNestedStatistics(benchmark::State& state) { ModelStatistics<NestedInSubQueries>(state); }
void BM_ModelNestedFree(benchmark::State& state) { ModelFree<NestedInSubQueries>(state); }
void BM_ModelSideBySideLoad(benchmark::State& state) { ModelLoad<SideBySideInSubQueries>(state); }
void BM_ModelSideBySideRegenerate(benchmark::State& state) { ModelRegenerate<SideBySideInSubQueries>(state); }
void BM_ModelSideBySideChangeDialect(benchmark::State& state) { ModelChangeDialect<SideBySideInSubQueries>(state); }
void BM_ModelSideBySideDetachDialect(benchmark::State& state) { ModelDetachDialect<SideBySideInSubQueries>(state); }
void BM_ModelSideBySideDelete(benchmark::State& state) { ModelDelete<SideBySideInSubQueries>(state); }
void BM_ModelSideBySideChangeAndUndo(benchmark::State& state) { ModelChangeAndUndo<SideBySideInSubQueries, MiddleCondition>(state); }
void BM_ModelSideBySideStatistics(benchmark::State& state) { ModelStatistics<SideBySideInSubQueries>(state); }
void BM_ModelSideBySideFree(benchmark::State& state) { ModelFree<SideBySideInSubQueries>(state); }
#define ORVEX_LEVELS(name) BENCHMARK(name)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Complexity()->Unit(benchmark::kMillisecond)
#define ORVEX_ITEMS(name) BENCHMARK(name)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Complexity()->Unit(benchmark::kMillisecond)
ORVEX_LEVELS(BM_ModelNestedLoad);
ORVEX_LEVELS(BM_ModelNestedRegenerate);
ORVEX_LEVELS(BM_ModelNestedChangeDialect);
ORVEX_LEVELS(BM_ModelNestedDetachDialect);
ORVEX_LEVELS(BM_ModelNestedDelete);
ORVEX_LEVELS(BM_ModelNestedChangeAndUndo);
ORVEX_LEVELS(BM_ModelNestedStatistics);
ORVEX_LEVELS(BM_ModelNestedFree);
ORVEX_ITEMS(BM_ModelSideBySideLoad);
ORVEX_ITEMS(BM_ModelSideBySideRegenerate);
ORVEX_ITEMS(BM_ModelSideBySideChangeDialect);
ORVEX_ITEMS(BM_ModelSideBySideDetachDialect);
ORVEX_ITEMS(BM_ModelSideBySideDelete);
ORVEX_ITEMS(BM_ModelSideBySideChangeAndUndo);
ORVEX_ITEMS(BM_ModelSideBySideStatistics);
ORVEX_ITEMS(BM_ModelSideBySideFree);

BENCHMARK(BM_ModelLoadSelectItems)->RangeMultiplier(2)->Range(125, 4000)->Arg(4000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRegenerateSelectItems)->RangeMultiplier(2)->Range(125, 4000)->Arg(4000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoadNestedIn)->RangeMultiplier(2)->Range(10, 1000)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRegenerateNestedIn)->RangeMultiplier(2)->Range(10, 1000)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoadNestedInTables)->RangeMultiplier(2)->Range(10, 1000)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRegenerateNestedInTables)->RangeMultiplier(2)->Range(10, 1000)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFreeNestedIn)->RangeMultiplier(2)->Range(10, 1000)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);

// Every model operation on every way a query grows (the shapes of the growth test): nested
// derived tables, nested select-list and WHERE sub-queries at 250 to 2,000 levels (and 3,000,
// near the parser's nesting limit), joins, unions and flat lists at 250 to 4,000. "load (bound)"
// loads with the shape's tables in the metadata container.
void ShapeOperation(benchmark::State& state, const test::TModelShape* shape, const test::TModelOperation* operation,
                    bool bound)
{
    const int size = static_cast<int>(state.range(0));
    const std::u16string sql = shape->Text(size);
    test::TShapeModel model(bound ? shape->Tables(size) : 0);
    for (auto _ : state) {
        state.PauseTiming();
        model.Builder.SetSyntaxProvider(&model.Provider);
        model.Builder.ClearQuery();
        if (operation->Loaded)
            model.Builder.SetSQL(sql);
        state.ResumeTiming();
        operation->Run(model, sql);
    }
    state.SetComplexityN(size);
}

// What a loaded model holds per unit of the shape (level, table, union operand, list entry): the
// heap in use after loading less the heap in use before, divided by the size.
void ShapeMemory(benchmark::State& state, const test::TModelShape* shape)
{
    const int size = static_cast<int>(state.range(0));
    const std::u16string sql = shape->Text(size);
    test::TShapeModel model;
    double bytes = 0;
    for (auto _ : state) {
        model.Builder.ClearQuery();
        const std::size_t before = mallinfo2().uordblks;
        model.Builder.SetSQL(sql);
        (void)model.Builder.GetSQL();
        bytes = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
    }
    state.counters["bytes_per_unit"] = bytes / size;
}

const bool kShapeBenchmarks = [] {
    for (const test::TModelShape& shape : test::kModelShapes)
        benchmark::RegisterBenchmark((std::string("BM_ShapeMemory/") + shape.Name).c_str(), ShapeMemory, &shape)
            ->Arg(1000)
            ->Arg(2000)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (const test::TModelShape& shape : test::kModelShapes) {
        const bool nested = std::string_view(shape.Name).find("nested") != std::string_view::npos;
        for (const test::TModelOperation& operation : test::ModelOperations())
            for (const bool bound : {false, true}) {
                if (bound && std::string_view(operation.Name) != "load")
                    continue;
                const std::string name = std::string("BM_Shape/") + shape.Name + "/" + operation.Name + (bound ? " (bound)" : "");
                auto* b = benchmark::RegisterBenchmark(name.c_str(), ShapeOperation, &shape, &operation, bound);
                for (int size = 250; size <= 4000; size *= 2)
                    if (!nested || size <= 2000)
                        b->Arg(size);
                if (nested)
                    b->Arg(3000);
                b->Complexity()->Unit(benchmark::kMillisecond)->Iterations(3);
            }
    }
    return true;
}();

} // namespace
} // namespace orvex
