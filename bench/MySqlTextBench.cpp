// The MySQL text layer: lexing statements and analysing a stored procedure's body, each at
// several sizes so that the time per byte shows whether it stays linear.
//
// Run by hand:  build-bench/bench/orvex_mysql_text_bench
#include "metadata/mysql/MyLexer.h"
#include "metadata/mysql/MyStatementAnalyser.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace orvex;

namespace {

// Builds SQL text in memory and times the lexer and the statement analyser on it, with no server
// involved. Both builders append whole pieces until the requested size is reached, and each
// benchmark builds its text before the timed loop. The rate is computed from the real length, so
// an even rate across the sizes means linear time.
const char* const kStatements[] = {
    "SELECT o.id, o.placed_at, SUM(i.quantity * i.price) AS total FROM shop.orders o "
    "JOIN order_items i ON i.order_id = o.id WHERE o.placed_at >= '2010-01-01' GROUP BY o.id;\n",
    "INSERT INTO audit_log (object_id, action, note) VALUES (42, 'update', 'price changed from 1.5e3');\n",
    "UPDATE products SET price = price * 1.10, `last change` = NOW() WHERE category IN (1, 2, 3);\n",
    "/* nightly clean-up */ DELETE FROM sessions WHERE expires < UNIX_TIMESTAMP() - 86400; -- done\n",
};

std::string Statements(std::size_t bytes)
{
    std::string text;
    // Cycles through the samples and stops only after a whole statement, so the text may run past
    // the requested size by less than one statement.
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += kStatements[i % std::size(kStatements)];
    return text;
}

// A procedure body of about the given size: a block of statements and control flow.
std::string Procedure(std::size_t bytes)
{
    std::string text = "CREATE PROCEDURE refresh_totals (IN since DATE)\nBEGIN\n  DECLARE n INT DEFAULT 0;\n";
    for (int i = 0; text.size() < bytes; ++i) {
        // The block number goes into the table name and the literals, so no two blocks are alike:
        // the first uses totals_0, the next totals_1.
        const std::string k = std::to_string(i);
        text += "  IF n > " + k + " THEN\n    UPDATE totals_" + k + " t JOIN orders o ON o.id = t.order_id SET t.sum = "
                "calc_sum(o.id, " + k + ") WHERE o.placed_at >= since;\n  ELSE\n    SET n = n + (SELECT COUNT(*) FROM "
                "order_items WHERE order_id = " + k + ");\n  END IF;\n";
    }
    return text + "END";
}

void LexStatements(benchmark::State& state)
{
    const std::string text = Statements(static_cast<std::size_t>(state.range(0)));
    std::size_t tokens = 0;
    for (auto _ : state) {
        // A fresh lexer per pass starts at the beginning of the text; its setup is timed too.
        TMyLexer lexer;
        lexer.SetText(text);
        while (lexer.NextToken() != kMyTokEndOfInput)
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(LexStatements)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void AnalyseProcedure(benchmark::State& state)
{
    const std::string text = Procedure(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto ctx = AnalyseStatement(text, false);
        // Text that failed to parse would give a rate for work that was not done in full, so it is
        // reported as an error.
        if (!ctx->ErrorText.empty())
            state.SkipWithError("the procedure did not parse");
        benchmark::DoNotOptimize(ctx);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Sizes of 10 KiB, 100 KiB and 1 MiB.
BENCHMARK(AnalyseProcedure)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
