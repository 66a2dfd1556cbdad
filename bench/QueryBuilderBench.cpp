// Query-builder core: tokenising, the test dialect on growing texts (time should grow linearly)
// and deep brackets; the dialects: their queries, generated texts of growing size, deep brackets. Run by hand:
//   cmake --preset bench && cmake --build build-bench --target orvex_querybuilder_bench && build-bench/bench/orvex_querybuilder_bench
#include "platform/base/Utf.h"
#include "querybuilder/core/tests/MiniDialect.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/access/AccessSyntaxProvider.h"
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"
#include "querybuilder/dialects/mssql/MSSQLSyntaxProvider.h"
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"
#include "querybuilder/dialects/firebird/FBSyntaxProvider.h"
#include "querybuilder/dialects/interbase/IBSyntaxProvider.h"
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"

#include <benchmark/benchmark.h>

#include <fstream>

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

// ---- SQL-92 dialect: the TPC-H queries of its corpus, generated texts of growing size, deep brackets.

std::vector<std::u16string> TpcHQueries(const std::string& dialect = "sql92")
{
    std::ifstream in(std::string(ORVEX_BENCH_SOURCE_DIR) + "/querybuilder/dialects/" + dialect + "/" + dialect + ".corpus");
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

void BM_SQL92TpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries();
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_SQL92TpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain, 1: wide select list, 2: long IN list, 3: many joins.
void BM_SQL92Generated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a.b = 1 and c <> 'x' or d between 1 and 2", size, u" and "); break;
    case 1: text = u"select " + Repeat(u"t.a + 1 as x, f(b, c)", size, u", ") + u" from t"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join t1 on t1.a = t0.a", size, u""); break;
    }
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_SQL92Generated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_SQL92DeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_SQL92DeepBrackets1000)->Unit(benchmark::kMillisecond);

// ---- Access dialect: the TPC-H queries of its corpus (#dates#, IIf), generated texts of growing size.

void BM_AccessTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("access");
    TtlMSAccessSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_AccessTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain with dates and "!" names, 1: wide select list with TOP, 2: long IN list.
void BM_AccessGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"t!b = #1/1/2001# and c & 'x' <> 'y' or d mod 2 = 1", size, u" and "); break;
    case 1: text = u"select top 10 percent " + Repeat(u"IIf(a > 1, b, c) as x, t.[y z]", size, u", ") + u" from t"; break;
    default: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    }
    TtlMSAccessSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_AccessGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// ---- PostgreSQL dialect: the TPC-H queries of its corpus (:: casts, LIMIT), generated texts of
// growing size, deep brackets.

void BM_PostgreSQLTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("postgresql");
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_PostgreSQLTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain with casts and operators, 1: wide select list, 2: long IN list.
void BM_PostgreSQLGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a.b::int = 1 and c ~~ 'x%' or d between 1 and 2", size, u" and "); break;
    case 1: text = u"select " + Repeat(u"t.a[1] + 1 as x, f(b, c)", size, u", ") + u" from t limit 10"; break;
    default: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    }
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_PostgreSQLGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void BM_PostgreSQLDeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_PostgreSQLDeepBrackets1000)->Unit(benchmark::kMillisecond);

// ---- SQL Server dialect: the TPC-H queries of its corpus (TOP, CONVERT, DATEADD), generated texts
// of growing size, deep brackets and sub-queries.

void BM_MSSQLTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("mssql");
    TtlMSSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_MSSQLTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain with variables and COLLATE, 1: wide select list with TOP and CONVERT,
// 2: long IN list, 3: many joins with table hints.
void BM_MSSQLGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a.b = @start_date and c collate Latin1_General_CI_AS <> N'x' or d between 1 and 2", size, u" and "); break;
    case 1: text = u"select top 10 percent " + Repeat(u"convert(varchar(10), a, 112) as x, dateadd(day, -1, [y z])", size, u", ") + u" from t"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join t1 with (nolock) on t1.a = t0.a", size, u""); break;
    }
    TtlMSSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_MSSQLGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

// kind 0: condition and operand brackets, 1: nested sub-queries, 2: nested calls.
void BM_MSSQLDeep1000(benchmark::State& state)
{
    const std::size_t depth = 1000;
    std::u16string text;
    switch (state.range(0)) {
    case 0:
        text = std::u16string(depth, u'(') + u"a = " + std::u16string(depth, u'(') + u"1" + std::u16string(2 * depth, u')');
        break;
    case 1: text = u"x in " + Repeat(u"(select top 1 a from t where a in ", 34 * depth, u"") + u"(1)" + std::u16string(depth, u')'); break;
    default: text = u"x = " + Repeat(u"f(", 2 * depth, u"") + u"1" + std::u16string(depth, u')'); break;
    }
    TtlMSSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_MSSQLDeep1000)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- MySQL dialect: the TPC-H queries of its corpus (interval arithmetic, LIMIT, a backslash in a
// string), generated texts of growing size, deep brackets.

void BM_MySQLTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("mysql");
    TtlMYSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_MySQLTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain with MySQL operators, 1: wide select list with aliases, 2: long IN list,
// 3: many joins.
void BM_MySQLGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a <=> 1 and b div 2 = 1 or s = 'it\\'s' and d > now() - interval 1 day", size, u" or "); break;
    case 1: text = u"select " + Repeat(u"t.a + 1 as x, f(b, c) 'y'", size, u", ") + u" from t limit 10, 20"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join t1 on t1.k = t0.k", size, u"") ; break;
    }
    TtlMYSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_MySQLGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_MySQLDeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
    TtlMYSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_MySQLDeepBrackets1000)->Unit(benchmark::kMillisecond);

// ---- Oracle dialect: the TPC-H queries of its corpus (interval literals, to_date, ROWNUM), generated
// texts of growing size, deep brackets.

void BM_OracleTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("oracle");
    TtlOracleSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_OracleTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain with outer-join marks and PRIOR, 1: wide select list with analytic calls,
// 2: long IN list, 3: many joins.
void BM_OracleGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a.x(+) = b.y and prior c = d or s = 'it''s' and e > sysdate - interval '1' day", size, u" or "); break;
    case 1: text = u"select " + Repeat(u"t.a + 1 x, rank() over (partition by b order by c desc) \"y\"", size, u", ") + u" from t where rownum <= 10"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join t1 on t1.k = t0.k", size, u"") ; break;
    }
    TtlOracleSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_OracleGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_OracleDeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
    TtlOracleSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_OracleDeepBrackets1000)->Unit(benchmark::kMillisecond);

// ---- Universal dialect: the TPC-H queries of its corpus (names in brackets, back quotes and double
// quotes), generated texts of growing size, deep brackets and calls.

void BM_UniversalTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("universal");
    TtlUniversalSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_UniversalTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain, 1: wide select list of calls with conditions, 2: long IN list, 3: many joins.
void BM_UniversalGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"[a].`b` = @p and c <> 'x' or d between 1 and 2", size, u" and "); break;
    case 1: text = u"select " + Repeat(u"[t].a + 1 as x, iif(b > 1, c, 0)", size, u", ") + u" from t"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join `t1` on t1.a = t0.a", size, u""); break;
    }
    TtlUniversalSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_UniversalGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

// kind 0: brackets, 1: nested calls, 2: bracketed conditions.
void BM_UniversalDeep1000(benchmark::State& state)
{
    const std::u16string open[] = {u"(", u"f(", u"("};
    const std::u16string inner[] = {u"1", u"1", u"a = 1"};
    const auto kind = static_cast<std::size_t>(state.range(0));
    std::u16string text = kind == 2 ? u"" : u"x = ";
    for (int i = 0; i < 1000; ++i)
        text += open[kind];
    text += inner[kind] + std::u16string(1000, u')');
    TtlUniversalSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_UniversalDeep1000)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- DB2 dialect: the TPC-H queries of its corpus (labeled durations, DATE(), FETCH FIRST), a
// 200-column select list (DB2 reserves few words, so each word after an item is tried as an alias),
// generated texts of growing size, deep brackets.

void BM_DB2TpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("db2");
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_DB2TpcHParseAndWrite)->Unit(benchmark::kMillisecond);

void BM_DB2SelectList200(benchmark::State& state)
{
    std::u16string text = u"select ";
    for (int i = 0; i < 200; ++i)
        text += (i > 0 ? u", column_" : u"column_") + Utf8ToUtf16(std::to_string(i)) + (i % 2 == 0 ? u" c" : u"");
    text += u" from t where a = 1 fetch first 10 rows only";
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_DB2SelectList200)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain with registers and labeled durations, 1: wide select list with OLAP calls,
// 2: long IN list, 3: many joins.
void BM_DB2Generated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a.b = 1 and c <> 'it''s' or d > current date - 3 days", size, u" or "); break;
    case 1: text = u"select " + Repeat(u"t.a + 1 x, rank() over (partition by b order by c desc) \"y\"", size, u", ") + u" from t fetch first 10 rows only"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join t1 on t1.k = t0.k", size, u""); break;
    }
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_DB2Generated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_DB2DeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_DB2DeepBrackets1000)->Unit(benchmark::kMillisecond);

// ---- InterBase dialect: the TPC-H queries of its corpus (and its first FIRST/SKIP, PLAN and
// CONTAINING forms), generated texts of growing size, deep brackets.

void BM_InterbaseTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("interbase");
    TtlIBSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_InterbaseTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain of InterBase predicates, 1: wide select list, 2: long IN list, 3: many joins.
void BM_InterbaseGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a.x containing b and c not starting with 'it''s' or e !< :p", size, u" or "); break;
    case 1: text = u"select first 10 skip ? " + Repeat(u"t.a + 1 x, cast(b as varchar(10)) \"y\"", size, u", ") + u" from t plan (t natural)"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join t1 on t1.k = t0.k", size, u"") ; break;
    }
    TtlIBSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_InterbaseGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_InterbaseDeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
    TtlIBSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_InterbaseDeepBrackets1000)->Unit(benchmark::kMillisecond);

// ---- Firebird dialect: the TPC-H queries of its corpus (CASE, EXTRACT, derived tables), generated
// texts of growing size, deep brackets.

void BM_FirebirdTpcHParseAndWrite(benchmark::State& state)
{
    const std::vector<std::u16string> queries = TpcHQueries("firebird");
    TtlFirebirdSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirebirdTpcHParseAndWrite)->Unit(benchmark::kMillisecond);

// kind 0: AND/OR chain with IS DISTINCT FROM and IIF, 1: wide select list with CASE, 2: long IN list,
// 3: many joins to derived tables.
void BM_FirebirdGenerated(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    switch (state.range(1)) {
    case 0: text = u"select * from where " + Repeat(u"a.x is distinct from b and iif(c = 1, d, e) containing 'it''s' or f = @p", size, u" or "); break;
    case 1: text = u"select first 10 skip ? " + Repeat(u"case when t.a > 1 then extract(year from d) else 0 end x", size, u", ") + u" from t plan (t natural)"; break;
    case 2: text = u"select * from t where a in (" + Repeat(u"12345", size, u", ") + u")"; break;
    default: text = u"select * from t0" + Repeat(u" left join (select k from t1) d on d.k = t0.k", size, u"") ; break;
    }
    TtlFirebirdSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_FirebirdGenerated)->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_FirebirdDeepBrackets1000(benchmark::State& state)
{
    const std::u16string text = u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
    TtlFirebirdSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}
BENCHMARK(BM_FirebirdDeepBrackets1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvex::test

BENCHMARK_MAIN();
