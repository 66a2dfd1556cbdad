// The script runner against the recording ODBC driver (no SQL Server runs here): what reaches
// the server, in which pieces, and what a failing statement does to the run.
#include "metadata/mssql/ZADOBatchSql.h"
#include "platform/ado/Ado.h"
#include "platform/ado/recorder/Recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace orvex;
using namespace orvex::recorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Members are destroyed in reverse order, so the runner goes before the connection it points to,
// and the connection before the recorder session behind it. Keep this order when adding members.
class Runner : public ::testing::Test {
protected:
    RecorderSession rec;
    TADOConnection con;
    TZADOBatchSql runner;

    void SetUp() override
    {
        con.SetConnectionString(rec.AdoConnectionString());
        runner.SetConnection(&con);
    }
    // Clearing the log first makes the result hold this run's statements only. When Execute
    // throws, nothing is returned, so tests of failures must read the log themselves.
    std::vector<std::string> Run(const std::string& script)
    {
        rec.Apply();
        rec.Log().Clear();
        runner.SetSqlText(script);
        runner.Execute();
        return rec.Log().Statements();
    }
};

} // namespace

TEST_F(Runner, CutsAtGoLinesAndDropsTheSeparator)
{
    // The line break after a GO line stays at the head of the next statement, while the one before
    // GO is dropped.
    EXPECT_THAT(Run("SELECT 1\r\nGO\r\nSELECT 2\r\nGO\r\n"), ElementsAre("SELECT 1", "\r\nSELECT 2"));
    // A GO line inside a string, a block comment or a bracketed name does not cut. Bare line feeds
    // reach the server as CR LF.
    EXPECT_THAT(Run("SELECT 1\ngo\nSELECT 'x\nGO\n' -- GO\n/*\nGO\n*/\nSELECT [a\nGO\n] AS LOGO"),
                ElementsAre("SELECT 1", "\r\nSELECT 'x\r\nGO\r\n' -- GO\r\n/*\r\nGO\r\n*/\r\nSELECT [a\r\nGO\r\n] AS LOGO"));
    // Pieces that hold only comments and blanks are not sent.
    EXPECT_THAT(Run("-- nothing to do\r\n\r\nGO\r\n/* really */\r\n"), IsEmpty());
    EXPECT_EQ(runner.RowsAffected(), 0);
}

TEST_F(Runner, RemovesGeneratedHeaders)
{
    EXPECT_THAT(Run("-- Definition for table t\r\n\r\n--\r\nCREATE TABLE t (\r\n  a int)\r\nGO\r\n"),
                ElementsAre("CREATE TABLE t (\r\n  a int)"));
    // A header before a one-line statement keeps the statement.
    EXPECT_THAT(Run("-- Definition for view v\r\n--\r\nCREATE VIEW v AS SELECT 1\r\nGO"), ElementsAre("CREATE VIEW v AS SELECT 1"));
    // Headers one after the other go, other comments before them too; later comments stay.
    EXPECT_THAT(Run("-- generated\r\n-- Definition for a\r\n-- Definition for b\r\n\r\nDROP TABLE a\r\n-- Definition for c\r\n"),
                ElementsAre("DROP TABLE a\r\n-- Definition for c"));
    // Without a header in the exact spelling the text comes back unchanged, its leading comment
    // included.
    EXPECT_EQ(StripGeneratedHeaders("-- note\r\nSELECT 1"), "-- note\r\nSELECT 1");
    EXPECT_EQ(StripGeneratedHeaders("-- definition for x\r\nSELECT 1"), "-- definition for x\r\nSELECT 1") << "exact case";
}

TEST_F(Runner, EventsSkipStatementsAndSumRowCounts)
{
    rec.Script().OnPrefix("UPDATE a").RowCount(3);
    rec.Script().OnPrefix("UPDATE b").RowCount(4);
    std::vector<std::string> seen;
    int before = 0, after = 0;
    runner.OnBeforeExecute = [&](TZADOBatchSql&) { ++before; };
    runner.OnAfterExecute = [&](TZADOBatchSql&) { ++after; };
    // The handler gets the statement trimmed, whereas the server still receives the leading line
    // break and indentation. Setting skip keeps the statement from the server, but the
    // after-statement event still fires for it.
    runner.OnBeforeStatementExec = [&](TZADOBatchSql&, const std::string& sql, bool& skip, std::int32_t&) {
        seen.push_back(sql);
        skip = sql.rfind("DELETE", 0) == 0;
    };
    std::vector<std::int32_t> results;
    runner.OnAfterStatementExec = [&](TZADOBatchSql&, const std::string&, std::int32_t& res) { results.push_back(res); };
    EXPECT_THAT(Run("UPDATE a SET x = 1\r\nGO\r\nDELETE FROM c\r\nGO\r\n  UPDATE b SET y = 2  \r\n"),
                ElementsAre("UPDATE a SET x = 1", "\r\n  UPDATE b SET y = 2"));
    EXPECT_THAT(seen, ElementsAre("UPDATE a SET x = 1", "DELETE FROM c", "UPDATE b SET y = 2"));
    // The skipped statement counts 0, not the 3 of the statement before it.
    EXPECT_THAT(results, ElementsAre(3, 0, 4));
    // The total is 3 + 0 + 4.
    EXPECT_EQ(runner.RowsAffected(), 7);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
}

TEST_F(Runner, AFailingStatementStopsTheRunUnlessTheHandlerGoesOn)
{
    // Both prefixes match the bad insert, and the test relies on this error winning over the row
    // count below.
    rec.Script().OnPrefix("INSERT INTO bad").Error("23000", 2627, "Violation of PRIMARY KEY constraint.");
    rec.Script().OnPrefix("INSERT").RowCount(1);
    const std::string script = "INSERT INTO t VALUES (1)\r\nGO\r\nINSERT INTO bad VALUES (1)\r\nGO\r\nINSERT INTO t VALUES (2)\r\nGO\r\n";

    // Gives RowsAffected a value from a completed run before the failing one.
    Run("INSERT INTO t VALUES (0)");
    ASSERT_EQ(runner.RowsAffected(), 1);
    bool afterCalled = false;
    runner.OnAfterExecute = [&](TZADOBatchSql&) { afterCalled = true; };
    rec.Log().Clear();
    runner.SetSqlText(script);
    try {
        runner.Execute();
        FAIL() << "the failure was not reported";
    } catch (const EOleException& e) {
        EXPECT_THAT(e.what(), HasSubstr("Violation of PRIMARY KEY constraint."));
    }
    // The failing statement was sent and so is logged; the third insert never leaves the runner,
    // and the after-run event does not fire.
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("INSERT INTO t VALUES (1)", "\r\nINSERT INTO bad VALUES (1)"));
    EXPECT_FALSE(afterCalled);
    EXPECT_EQ(runner.RowsAffected(), 1) << "keeps the value of the last completed run";

    std::vector<std::string> errors;
    runner.OnStatementError = [&](TZADOBatchSql&, const std::exception& e, bool& stop) {
        // stop arrives as true, so a handler that does nothing ends the run; it must clear the
        // flag to go on.
        EXPECT_TRUE(stop);
        errors.push_back(e.what());
        stop = false;
    };
    // The failed insert counts among the three logged statements, while the rows add up to 1 + 0 +
    // 1 = 2.
    EXPECT_EQ(Run(script).size(), 3u);
    EXPECT_THAT(errors, ElementsAre(HasSubstr("Violation of PRIMARY KEY")));
    EXPECT_EQ(runner.RowsAffected(), 2) << "the failed statement adds nothing";
    EXPECT_TRUE(afterCalled);

    // Errors other than database errors end the run at once, whatever the handler says.
    runner.OnBeforeStatementExec = [](TZADOBatchSql&, const std::string&, bool&, std::int32_t&) {
        throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(Run(script), std::runtime_error);
    // Still the one error from the run before: OnStatementError was not asked about the
    // runtime_error, which went straight through Execute.
    EXPECT_THAT(errors, ::testing::SizeIs(1));
}

TEST_F(Runner, ChecksConnectionAndProvider)
{
    TZADOBatchSql lone;
    // The component name is put in front of the message.
    lone.Name = "ScriptRunner";
    try {
        lone.Execute();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "ScriptRunner: Connection component not defined.");
    }
    con.SetProvider("SQLNCLI10");
    EXPECT_THAT(Run("SELECT 1"), ElementsAre("SELECT 1"));
    // The connection is closed first so that the check at the end can tell whether the refusal
    // came before any attempt to open it.
    con.Close();
    con.SetProvider("MSDASQL");
    try {
        Run("SELECT 1");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Unknown OLE DB Provider name.");
    }
    EXPECT_FALSE(con.Connected()) << "nothing is opened for a provider the runner refuses";
}

TEST_F(Runner, ReadsAStreamInPiecesAndCompletesCutStatements)
{
    rec.Apply();
    // The first statement ends a few bytes before the 10000-byte boundary, so the second is cut
    // by it; the third is longer than a whole piece.
    std::string first = "INSERT INTO t VALUES ('" + std::string(9950, 'a') + "')";
    std::string second = "INSERT INTO t VALUES ('" + std::string(200, 'b') + "')";
    std::string third = "INSERT INTO t VALUES ('" + std::string(25000, 'c') + "')";
    std::string script = first + "\r\nGO\r\n" + second + "\r\nGO\r\n" + third + "\r\nGO\r\nSELECT 4";
    std::istringstream stream(script);
    runner.SqlStream = &stream;
    runner.Execute();
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(first, "\r\n" + second, "\r\n" + third, "\r\nSELECT 4"));
    // The runner has to read the stream to its end, including the last statement, which has no GO
    // after it.
    EXPECT_EQ(stream.peek(), std::char_traits<char>::eof());

    // A GO line cut by the boundary still separates.
    std::string pad = "SELECT '" + std::string(9988, 'x') + "'";   // 9997 bytes
    std::string cut = pad + "\r\nGO\r\nSELECT 5";                             // "G" is byte 10000
    // Guards the arithmetic above: index 9999 is the last byte of the first piece, so "O" opens
    // the next one. If the padding changed, the test could pass without cutting the GO line.
    ASSERT_EQ(cut[9999], 'G');
    std::istringstream stream2(cut);
    rec.Log().Clear();
    runner.SqlStream = &stream2;
    runner.Execute();
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(pad, "\r\nSELECT 5"));
}

TEST(ZADOBatchSqlLiterals, MsSqlLiterals)
{
    struct Case {
        TFieldType type;
        TVariant value;
        std::string literal;
    };
    // 1899-12-30 is day zero of OLE dates, so a variant on that day is written as a time alone,
    // and a date-time at midnight as a date alone. Fractions are in nanoseconds: 250000000 gives
    // ".250". A date-time leaves out a zero fraction, but the variant time writes ".000". Strings
    // lose trailing blanks and have their quotes doubled, and of the text cases only ftWideString
    // gets the N prefix.
    const Case cases[] = {
        {ftInteger, TNull(), "NULL"},
        {ftInteger, std::int64_t(-5), "-5"},
        {ftFloat, 0.1, "0.1"},
        {ftCurrency, 12.5, "12.5"},
        {ftBCD, TDecimal{"123.4500"}, "123.4500"},
        {ftBoolean, true, "1"},
        {ftDate, TTimestamp{2001, 2, 3}, "'20010203'"},
        {ftTime, TTimestamp{1899, 12, 30, 4, 5, 6, 250000000}, "'04:05:06.250'"},
        {ftDateTime, TTimestamp{2001, 2, 3, 4, 5, 6, 0}, "'20010203 04:05:06'"},
        {ftDateTime, TTimestamp{2001, 2, 3}, "'20010203'"},
        {ftDateTime, TTimestamp{2001, 2, 3, 4, 5, 6, 250000000}, "'20010203 04:05:06.250'"},
        {ftVarBytes, TBytes{0x00, 0xAF, 0x10}, "0x00AF10"},
        {ftBlob, TBytes{}, "0x"},
        {ftString, std::string("O'Brien  "), "'O''Brien'"},
        {ftWideString, std::string("Caf\xC3\xA9"), "N'Caf\xC3\xA9'"},
        {ftVariant, std::int64_t(7), "7"},
        {ftVariant, TTimestamp{1899, 12, 30, 1, 2, 3, 0}, "'01:02:03.000'"},
        {ftVariant, std::string("x"), "'x'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldToMsSqlLiteral(c.type, c.value), c.literal) << c.literal;

    std::istringstream empty("");
    EXPECT_EQ(StreamToHexLiteral(empty), "0x");
    std::string bytes(2500, '\x01');
    bytes[2499] = '\xFE';
    std::istringstream stream(bytes);
    // Moves the read position away from the start to show that the function goes back. All 2500
    // bytes give 5000 digits plus "0x"; reading on from 100 would give only 4800.
    stream.seekg(100);
    std::string hex = StreamToHexLiteral(stream);
    EXPECT_EQ(hex.size(), 2 + 5000u) << "read from the start, in blocks";
    // The last two bytes, 0x01 and 0xFE, show that the final partial block is complete and in
    // order.
    EXPECT_EQ(hex.substr(hex.size() - 4), "01FE");
}
