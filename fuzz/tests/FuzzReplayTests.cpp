// The committed fuzz corpus, replayed in every build: each input the fuzzers kept (and each that
// once crashed a target) must go through its target again without a crash or a sanitizer report.
#include "fuzz/FuzzTargets.h"
#include "metadata/access/tests/AccessTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

using namespace orvex;

namespace {

// The inputs of one target's corpus folder, in a stable order.
std::vector<std::string> CorpusOf(const std::string& target)
{
    std::vector<std::string> inputs;
    const std::filesystem::path folder = std::filesystem::path(ORVEX_FUZZ_CORPUS) / target;
    // Iterating a missing folder would throw; the check turns it into an empty list, which Replay
    // reports as a failure.
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                inputs.push_back(entry.path().string());
    // The directory iterator gives no fixed order, so sorting keeps runs comparable between
    // machines.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string ReadAll(const std::string& path)
{
    // Binary mode, so that no byte is translated on the way to the target.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs one target over its folder's files. The bodies return nothing to check: a difference or a
// crash ends the whole test process, so inputs after it are not reached.
void Replay(const std::string& target, const std::function<void(const std::uint8_t*, std::size_t)>& body)
{
    const auto inputs = CorpusOf(target);
    // An empty or misnamed folder would otherwise pass with nothing replayed.
    EXPECT_FALSE(inputs.empty()) << "no corpus for " << target;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::string bytes = ReadAll(input);
        body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

} // namespace

// The first argument is the folder's name below ORVEX_FUZZ_CORPUS and must match it exactly; a new
// target needs a folder with at least one file in it, or its test fails.
TEST(FuzzCorpus, XmlReaderAndProjectLoader) { Replay("xml", fuzz::FuzzXml); }
TEST(FuzzCorpus, TsqlScannerAndSplitter) { Replay("tsql", fuzz::FuzzTsql); }
TEST(FuzzCorpus, UserScriptSplitters) { Replay("userscript", fuzz::FuzzUserScript); }
TEST(FuzzCorpus, ConnectionStrings) { Replay("connectionstring", fuzz::FuzzConnectionString); }
TEST(FuzzCorpus, MySQLLexerAndAnalyser) { Replay("mysqllexer", fuzz::FuzzMySQLLexer); }
TEST(FuzzCorpus, LiteralWritersGiveTheRulesBytes) { Replay("literals", fuzz::FuzzLiterals); }
TEST(FuzzCorpus, SqliteTaggedTextsGiveTheCasesBytes) { Replay("sqlitetags", fuzz::FuzzSqliteTags); }
TEST(FuzzCorpus, RowValueTextsSplitIntoTheValuesWritten) { Replay("recordtext", fuzz::FuzzRecordText); }
TEST(FuzzCorpus, QuotedRowTextsSplitIntoTheValuesWritten) { Replay("quotedtext", fuzz::FuzzQuotedText); }
TEST(FuzzCorpus, ScriptTextsConvertAndBlockCommentsFormatAsTheirReferences) { Replay("scripttext", fuzz::FuzzScriptText); }
TEST(FuzzCorpus, Utf16ConversionsMatchStepwiseDecodingAndIconv) { Replay("utf16text", fuzz::FuzzUtf16Text); }

TEST(FuzzCorpus, QueryBuilderDialectsRoundTrip)
{
    for (const char* dialect : {"sql92", "access", "postgresql", "mysql", "mssql", "universal", "oracle", "db2",
                                "interbase", "firebird"}) {
        SCOPED_TRACE(dialect);
        // Each dialect has a folder of its own, such as qb_mysql, so adding a name to the list
        // needs a corpus too. The lambda holds the loop variable by reference, which is sound
        // because Replay calls it before returning.
        Replay(std::string("qb_") + dialect,
               [&](const std::uint8_t* data, std::size_t size) { fuzz::FuzzDialect(dialect, data, size); });
    }
}

TEST(FuzzCorpus, QueryBuilderModelRoundTrip)
{
    for (const char* dialect : {"sql92", "access", "postgresql", "mysql", "mssql", "universal", "oracle", "db2",
                                "interbase", "firebird"}) {
        SCOPED_TRACE(dialect);
        // The model's inputs lie apart from the parser's: mysql is read from qbmodel_mysql here,
        // not from qb_mysql.
        Replay(std::string("qbmodel_") + dialect,
               [&](const std::uint8_t* data, std::size_t size) { fuzz::FuzzModel(dialect, data, size); });
    }
}

TEST(FuzzCorpus, DamagedAccessFiles)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV1997.mdb");
    const std::string fixture = orvex::testing::AccessFixture("testV1997.mdb");
    // The inputs are cuts and edits, not databases, and their offsets wrap at the fixture's
    // length. Another fixture would therefore turn the same corpus into different damage, and
    // inputs kept for one particular fault might no longer reach it.
    Replay("access", [&](const std::uint8_t* data, std::size_t size) { fuzz::FuzzAccess(data, size, fixture); });
}
