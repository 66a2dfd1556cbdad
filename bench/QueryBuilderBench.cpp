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
#include <span>

namespace orvex::test {
namespace {

// Times the tokeniser and the parser on fixed, generated and corpus texts. The small test dialect
// is measured by benchmarks the BENCHMARK macro registers, the real dialects by table rows that
// Register turns into named benchmarks while the initialiser near the end runs. The bodies build
// their text, provider and context first and repeat the work inside the state loop, so making the
// text is not counted. Statics of one file are initialised in the order they are written, so the
// core object stands first and the table rows stand above the initialiser that reads them.
const TtlQueryBuilderCore GCore;

// Adds whole pieces until the length reaches size, so the result may run past it but never ends in
// a cut piece. Repeat(u"ab", 5, u", ") goes from 2 characters to 6 and returns "ab, ab". Size
// counts UTF-16 units; a size of 0 gives an empty text. The piece must not be empty, or the text
// never grows and the loop does not end.
std::u16string Repeat(std::u16string_view piece, std::size_t size, std::u16string_view separator)
{
    std::u16string text;
    // The loop stops after reaching size, not before, so the last piece needs room beyond it.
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
    // The piece mixes plain and quoted names, non-ASCII letters, a number, a string and both kinds
    // of comment. The line break as separator is needed: it ends the "--" comment, which would
    // otherwise swallow all the pieces after the first.
    const std::u16string text =
        Repeat(u"select a, \"Größe\", b + 12 from t /* note */ where x = 'text' -- end", 1 << 20, u"\r\n");
    // One scanner serves all iterations; SetText hands it the whole text again each time.
    auto scanner = CreateScannerOf<MiniScanner>();
    for (auto _ : state) {
        scanner->SetText(text);
        benchmark::DoNotOptimize(scanner->GetTokenCount());
    }
    // The length is in UTF-16 units of two bytes, hence the doubling: 1 << 20 units count as about
    // 2 MiB per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
    // The count of the last pass, not a sum over the iterations.
    state.counters["tokens"] = scanner->GetTokenCount();
}
BENCHMARK(BM_Tokenise1MB)->Unit(benchmark::kMillisecond);

void BM_MiniDialectExpression(benchmark::State& state)
{
    // The separator is an operator too, so the pieces join into one long sum with shallow
    // brackets: length grows, nesting does not.
    const std::u16string text = Repeat(u"a + (b + 1) + ((c)) + 'x'", static_cast<std::size_t>(state.range(0)), u" + ");
    // Declared before the context, which is given its address, so it is destroyed after the
    // context.
    MiniSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        // The tree is freed at the end of each iteration, so the time covers building and freeing
        // it.
        auto node = context.ParseExpression(text);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The library runs both ends of the range and the powers of 8 between them: 1024, 4096, 32768,
// 262144 and 1048576. Complexity(oN) fits a straight line through these times; a large RMS in the
// report means the growth is not linear.
BENCHMARK(BM_MiniDialectExpression)->RangeMultiplier(8)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_MiniDialectSelectList(benchmark::State& state)
{
    // The text ends after the list, without a FROM, so the items make up nearly all of the work.
    // At size 1024 there are 79 columns: 78 names with their separators give 1012 characters, so
    // one more is added.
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

// A single name inside 1000 bracket pairs: a short text whose cost comes from nesting rather than
// length. There is one depth, so no growth is fitted.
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

// ---- The dialects: the TPC-H queries of each corpus parsed and written, generated texts of growing
// size, deep brackets. One table row per dialect; the benchmarks keep their names BM_<Dialect>....

std::vector<std::u16string> TpcHQueries(const std::string& dialect)
{
    // The dialect names both the folder and the file: "sql92" reads sql92/sql92.corpus below the
    // dialects folder. A file that cannot be opened yields no lines and so an empty list, without
    // an error.
    std::ifstream in(std::string(ORVEX_BENCH_SOURCE_DIR) + "/querybuilder/dialects/" + dialect + "/" + dialect + ".corpus");
    std::string all, line;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#')
            all += line + "\n";
    std::vector<std::u16string> queries;
    std::size_t start = 0;
    // Cuts at each semicolon, which is left out of the query, and stops after 18 queries. Text
    // after the last semicolon is dropped: "a;b;c" gives "a" and "b". The search knows no SQL, so
    // a semicolon inside a string or comment would cut there too.
    for (std::size_t end; (end = all.find(';', start)) != std::string::npos && queries.size() < 18; start = end + 1)
        queries.push_back(Utf8ToUtf16(all.substr(start, end - start)));
    return queries;
}

// One iteration goes through the whole corpus, parsing each query once and writing its tree twice,
// once with each builder. Reading the file happens before the loop and is not counted.
template <class Provider>
void TpcHParseAndWrite(benchmark::State& state, const std::string& corpus)
{
    const std::vector<std::u16string> queries = TpcHQueries(corpus);
    Provider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    // Both builders are made once and reused, so setting them up is not part of the time.
    TSQLBuilder builder;
    TSQLBuilderFast fast;
    for (auto _ : state)
        for (const std::u16string& q : queries) {
            auto node = context.ParseSelectStatement(q);
            benchmark::DoNotOptimize(NodeToSQLText(*node, builder));
            benchmark::DoNotOptimize(NodeToSQLText(*node, fast));
        }
    // The rate flag gives queries per second over all iterations, and kInvert turns that into
    // seconds per query. With 18 queries and 9 ms per iteration it shows 0.0005 s.
    state.counters["per query"] =
        benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// The timed part shared by the generated texts and the DB2 select list. The caller builds the text
// beforehand, and the loop covers parsing and freeing the tree.
template <class Provider>
void ParseStatement(benchmark::State& state, const std::u16string& text)
{
    Provider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSelectStatement(text);
        benchmark::DoNotOptimize(node.get());
    }
}

// Like ParseStatement, but for a bare search condition, so the deep texts need no SELECT around
// them.
template <class Provider>
void ParseCondition(benchmark::State& state, const std::u16string& text)
{
    Provider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (auto _ : state) {
        auto node = context.ParseSearchCondition(text, true, false);
        benchmark::DoNotOptimize(node.get());
    }
}

// A generated text: Prefix, then Piece repeated up to the size with Separator between, then Suffix.
struct TGeneratedText {
    // These are views and own nothing, so they must point at text that outlives the benchmark run,
    // as the literals in the tables do. Piece must not be empty, because Repeat would not end.
    std::u16string_view Prefix, Piece, Separator, Suffix;
};

// The first benchmark argument is the size, the second the index of the text in the dialect's row.
template <class Provider>
void Generated(benchmark::State& state, std::span<const TGeneratedText> kinds)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    // The index is not checked here; Register passes just the indices that exist in the row.
    const TGeneratedText& kind = kinds[static_cast<std::size_t>(state.range(1))];
    // Size applies to the repeated part alone, with prefix and suffix on top. The IN list at 1024
    // holds 147 values: each takes 7 characters with its separator, and 146 would give 1020.
    const std::u16string text = std::u16string(kind.Prefix) + Repeat(kind.Piece, size, kind.Separator) + std::u16string(kind.Suffix);
    ParseStatement<Provider>(state, text);
    state.SetComplexityN(static_cast<int64_t>(size));
}

// The brackets surround the right operand of a comparison, not a condition, so this measures
// nesting of values.
template <class Provider>
void DeepBrackets1000(benchmark::State& state)
{
    ParseCondition<Provider>(state, u"x = " + std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')'));
}

struct TDialectBench {
    std::string Name;   // BM_<Name>TpcHParseAndWrite, BM_<Name>Generated, BM_<Name>DeepBrackets1000
    std::string Corpus; // the folder of <corpus>.corpus
    // The position in this list is the kind, which shows up as the last argument in the
    // benchmark's name, as in BM_SQL92Generated/1024/2.
    std::vector<TGeneratedText> Texts;
    // False leaves out the common deep-brackets benchmark for this dialect.
    bool DeepBrackets = true;
};

// Adds two or three benchmarks for one table row. The row must have static lifetime, because the
// benchmarks run long after this call returns and one of them still reads the row's texts.
template <class Provider>
void Register(const TDialectBench& dialect)
{
    // The lambda below captures by value, so it holds its own copy of the string, not this
    // reference.
    const std::string& corpus = dialect.Corpus;
    benchmark::RegisterBenchmark(("BM_" + dialect.Name + "TpcHParseAndWrite").c_str(),
        [corpus](benchmark::State& state) { TpcHParseAndWrite<Provider>(state, corpus); })
        ->Unit(benchmark::kMillisecond);
    // The texts live in the static table below, so the span stays valid.
    const std::span<const TGeneratedText> texts = dialect.Texts;
    std::vector<int64_t> kinds;
    for (std::size_t i = 0; i < texts.size(); ++i)
        kinds.push_back(static_cast<int64_t>(i));
    // ArgsProduct pairs each of the three sizes with each kind: four texts give 12 runs, three
    // give 9.
    benchmark::RegisterBenchmark(("BM_" + dialect.Name + "Generated").c_str(),
        [texts](benchmark::State& state) { Generated<Provider>(state, texts); })
        ->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, kinds})
        ->Unit(benchmark::kMillisecond);
    if (dialect.DeepBrackets)
        benchmark::RegisterBenchmark(("BM_" + dialect.Name + "DeepBrackets1000").c_str(), DeepBrackets1000<Provider>)
            ->Unit(benchmark::kMillisecond);
}

// The trailing space is needed, since Generated joins the prefix and the first piece with nothing
// between them.
const std::u16string_view kSelectAllWhere = u"select * from where ";
// Shared by all the rows below and placed third in each, so kind 2 is the same text for every
// dialect and its times can be compared.
const TGeneratedText kInList{u"select * from t where a in (", u"12345", u", ", u")"};

// kind 0: an AND/OR chain, 1: a wide select list, 2: a long IN list, 3 (where present): many joins.
const TDialectBench kSQL92{"SQL92", "sql92",
    {{kSelectAllWhere, u"a.b = 1 and c <> 'x' or d between 1 and 2", u" and ", u""},
        {u"select ", u"t.a + 1 as x, f(b, c)", u", ", u" from t"}, kInList,
        {u"select * from t0", u" left join t1 on t1.a = t0.a", u"", u""}}};
// #dates#, "!" names, TOP, IIf; no deep-brackets entry.
const TDialectBench kAccess{"Access", "access",
    {{kSelectAllWhere, u"t!b = #1/1/2001# and c & 'x' <> 'y' or d mod 2 = 1", u" and ", u""},
        {u"select top 10 percent ", u"IIf(a > 1, b, c) as x, t.[y z]", u", ", u" from t"}, kInList},
    false};
// casts and operators, LIMIT.
const TDialectBench kPostgreSQL{"PostgreSQL", "postgresql",
    {{kSelectAllWhere, u"a.b::int = 1 and c ~~ 'x%' or d between 1 and 2", u" and ", u""},
        {u"select ", u"t.a[1] + 1 as x, f(b, c)", u", ", u" from t limit 10"}, kInList}};
// variables and COLLATE, TOP and CONVERT, joins with table hints; deep texts of their own below.
const TDialectBench kMSSQL{"MSSQL", "mssql",
    {{kSelectAllWhere, u"a.b = @start_date and c collate Latin1_General_CI_AS <> N'x' or d between 1 and 2", u" and ", u""},
        {u"select top 10 percent ", u"convert(varchar(10), a, 112) as x, dateadd(day, -1, [y z])", u", ", u" from t"},
        kInList, {u"select * from t0", u" left join t1 with (nolock) on t1.a = t0.a", u"", u""}},
    false};
// MySQL operators, interval arithmetic, a backslash in a string, aliases, LIMIT.
const TDialectBench kMySQL{"MySQL", "mysql",
    {{kSelectAllWhere, u"a <=> 1 and b div 2 = 1 or s = 'it\\'s' and d > now() - interval 1 day", u" or ", u""},
        {u"select ", u"t.a + 1 as x, f(b, c) 'y'", u", ", u" from t limit 10, 20"}, kInList,
        {u"select * from t0", u" left join t1 on t1.k = t0.k", u"", u""}}};
// outer-join marks and PRIOR, analytic calls, ROWNUM.
const TDialectBench kOracle{"Oracle", "oracle",
    {{kSelectAllWhere, u"a.x(+) = b.y and prior c = d or s = 'it''s' and e > sysdate - interval '1' day", u" or ", u""},
        {u"select ", u"t.a + 1 x, rank() over (partition by b order by c desc) \"y\"", u", ", u" from t where rownum <= 10"},
        kInList, {u"select * from t0", u" left join t1 on t1.k = t0.k", u"", u""}}};
// names in brackets, back quotes and double quotes, calls with conditions; deep texts of their own below.
const TDialectBench kUniversal{"Universal", "universal",
    {{kSelectAllWhere, u"[a].`b` = @p and c <> 'x' or d between 1 and 2", u" and ", u""},
        {u"select ", u"[t].a + 1 as x, iif(b > 1, c, 0)", u", ", u" from t"}, kInList,
        {u"select * from t0", u" left join `t1` on t1.a = t0.a", u"", u""}},
    false};
// registers and labeled durations, OLAP calls, FETCH FIRST.
const TDialectBench kDB2{"DB2", "db2",
    {{kSelectAllWhere, u"a.b = 1 and c <> 'it''s' or d > current date - 3 days", u" or ", u""},
        {u"select ", u"t.a + 1 x, rank() over (partition by b order by c desc) \"y\"", u", ", u" from t fetch first 10 rows only"},
        kInList, {u"select * from t0", u" left join t1 on t1.k = t0.k", u"", u""}}};
// CONTAINING, STARTING WITH, !<, FIRST/SKIP, PLAN.
const TDialectBench kInterbase{"Interbase", "interbase",
    {{kSelectAllWhere, u"a.x containing b and c not starting with 'it''s' or e !< :p", u" or ", u""},
        {u"select first 10 skip ? ", u"t.a + 1 x, cast(b as varchar(10)) \"y\"", u", ", u" from t plan (t natural)"},
        kInList, {u"select * from t0", u" left join t1 on t1.k = t0.k", u"", u""}}};
// IS DISTINCT FROM, IIF, CASE, EXTRACT, joins to derived tables.
const TDialectBench kFirebird{"Firebird", "firebird",
    {{kSelectAllWhere, u"a.x is distinct from b and iif(c = 1, d, e) containing 'it''s' or f = @p", u" or ", u""},
        {u"select first 10 skip ? ", u"case when t.a > 1 then extract(year from d) else 0 end x", u", ", u" from t plan (t natural)"},
        kInList, {u"select * from t0", u" left join (select k from t1) d on d.k = t0.k", u"", u""}}};

// SQL Server kind 0: condition and operand brackets, 1: nested sub-queries, 2: nested calls.
void BM_MSSQLDeep1000(benchmark::State& state)
{
    const std::size_t depth = 1000;
    std::u16string text;
    switch (state.range(0)) {
    case 0:
        // Opens depth brackets around the condition and depth more around the operand, so 2 *
        // depth closing ones are needed at the end.
        text = std::u16string(depth, u'(') + u"a = " + std::u16string(depth, u'(') + u"1" + std::u16string(2 * depth, u')');
        break;
    // The repeated piece is exactly 34 characters long, so 34 * depth gives depth copies to match
    // the depth closing brackets. Changing the piece means changing the 34; the 2 for "f(" below
    // follows the same rule. At depth 2 the text has the shape x in (select ... in (select ... in
    // (1))).
    case 1: text = u"x in " + Repeat(u"(select top 1 a from t where a in ", 34 * depth, u"") + u"(1)" + std::u16string(depth, u')'); break;
    default: text = u"x = " + Repeat(u"f(", 2 * depth, u"") + u"1" + std::u16string(depth, u')'); break;
    }
    ParseCondition<TtlMSSQLSyntaxProvider>(state, text);
}

// Universal kind 0: brackets, 1: nested calls, 2: bracketed conditions.
void BM_UniversalDeep1000(benchmark::State& state)
{
    // Both arrays are indexed by the kind, so they must stay the same length and cover the range
    // registered below. Each opening text holds exactly one bracket, which is why one run of 1000
    // closing brackets fits all kinds.
    const std::u16string open[] = {u"(", u"f(", u"("};
    const std::u16string inner[] = {u"1", u"1", u"a = 1"};
    const auto kind = static_cast<std::size_t>(state.range(0));
    // Kind 2 brackets a whole condition, "a = 1", so it takes no comparison in front.
    std::u16string text = kind == 2 ? u"" : u"x = ";
    for (int i = 0; i < 1000; ++i)
        text += open[kind];
    text += inner[kind] + std::u16string(1000, u')');
    ParseCondition<TtlUniversalSyntaxProvider>(state, text);
}

// A 200-column DB2 select list: DB2 reserves few words, so each word after an item is tried as an alias.
void BM_DB2SelectList200(benchmark::State& state)
{
    std::u16string text = u"select ";
    // Even columns get the alias c and odd ones none: column_0 c, column_1, column_2 c. Both
    // outcomes of the alias attempt are thus measured in equal number.
    for (int i = 0; i < 200; ++i)
        text += (i > 0 ? u", column_" : u"column_") + Utf8ToUtf16(std::to_string(i)) + (i % 2 == 0 ? u" c" : u"");
    text += u" from t where a = 1 fetch first 10 rows only";
    ParseStatement<TtlDB2SyntaxProvider>(state, text);
}

// Runs during static initialisation, so the benchmarks are known before main starts them. The bool
// exists to give the lambda a place to run.
const bool GDialectsRegistered = [] {
    Register<TtlSQL92SyntaxProvider>(kSQL92);
    Register<TtlMSAccessSyntaxProvider>(kAccess);
    Register<TtlPGSQLSyntaxProvider>(kPostgreSQL);
    Register<TtlMSSQLSyntaxProvider>(kMSSQL);
    // DenseRange(0, 2) runs the kinds 0, 1 and 2, the last of which falls to the default case.
    benchmark::RegisterBenchmark("BM_MSSQLDeep1000", BM_MSSQLDeep1000)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
    Register<TtlMYSQLSyntaxProvider>(kMySQL);
    Register<TtlOracleSyntaxProvider>(kOracle);
    Register<TtlUniversalSyntaxProvider>(kUniversal);
    benchmark::RegisterBenchmark("BM_UniversalDeep1000", BM_UniversalDeep1000)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
    Register<TtlDB2SyntaxProvider>(kDB2);
    benchmark::RegisterBenchmark("BM_DB2SelectList200", BM_DB2SelectList200)->Unit(benchmark::kMillisecond);
    Register<TtlIBSyntaxProvider>(kInterbase);
    Register<TtlFirebirdSyntaxProvider>(kFirebird);
    return true;
}();

} // namespace
} // namespace orvex::test

// An executable has one main, so the other benchmark files built into this one must not define
// theirs.
BENCHMARK_MAIN();
