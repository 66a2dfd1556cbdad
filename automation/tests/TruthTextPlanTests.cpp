// The column plan that writes a bit's literal from a Boolean handed out as text (PostgreSQL's
// driver hands out its Booleans as "1" and "0" on its default settings), against the general path
// (the text read as the dataset reads it, then FormatColumn), with what the server hands out as
// the input: its Booleans, and texts and fixed-width characters holding truth words and others.
// The server's own truth of each Boolean is the reader of the written literals.
#include "automation/tests/AutomationTestSupport.h"
#include "automation/tests/ScriptChecker.h"
#include "engine/InsertFormatter.h"
#include "metadata/mssql/MsTypes.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace orvex;
using namespace orvex::testing;

namespace {

// What the independent checker of SQL Server's row rules refuses of the literal in a bit column.
std::string BitRefusal(const std::string& literal)
{
    TScriptChecker checker;
    checker.Load("CREATE TABLE t (v bit NULL)\nINSERT INTO t (v) VALUES (" + literal + ")\n");
    std::string refused;
    for (const std::string& r : checker.Refused)
        refused += r + "; ";
    return refused;
}

} // namespace

TEST(TruthTexts, PlannedBitsOfPostgreSqlsBooleansAndTextsAreTheGeneralPathsLiterals)
{
    UseOdbcTestEnvironment();
    const std::string table = "planned_truths";
    const std::string login = odbc::BuildConnectionString({{"DSN", kPostgreSqlDsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    const std::vector<std::string> drops{"DROP TABLE IF EXISTS " + table};
    ExecuteOnServer(login, drops);
    const TDropAtEnd dropAtEnd(login, drops);
    // Row r takes the r-th value of each column, round; the last row is NULL.
    const std::vector<std::pair<std::string, std::vector<std::string>>> columns{
        {"BOOLEAN", {"true", "false", "'t'", "'f'", "'yes'", "'off'"}},
        {"TEXT", {"'1'", "'0'", "'t'", "'F'", "'TRUE'", "'false'", "'True '", "' 1'", "'yes'", "''", "'-1'", "'10'", "'é'"}},
        {"CHAR(5)", {"'1'", "'t'", "'true'", "'FALSE'", "'0'", "'x'"}},
        {"VARCHAR(8)", {"'f'", "'T'", "'2'", "'fals'", "'truee'"}}};
    const TRoundTable made = RoundValuesTable(table, columns);
    const int rows = made.Rows;
    ExecuteOnServer(login, made.Statements);

    TODBCDatabase db;
    db.SetName(kPostgreSqlDsn);
    db.Login = kTestLogin;
    db.Password = kTestPassword;
    ASSERT_TRUE(db.Connect());
    // The server's own truth of each Boolean, by id.
    std::map<std::int64_t, std::string> truths;
    {
        auto query = db.CreateQuery("SELECT id, CASE WHEN c0 THEN 'one' ELSE 'zero' END FROM " + table + " WHERE c0 IS NOT NULL",
                                    qfForwardOnly);
        query->Open();
        for (; !query->Eof(); query->Next())
            truths[std::get<std::int64_t>(query->GetValue(0))] = std::get<std::string>(query->GetValue(1)) == "one" ? "1" : "0";
        query->Close();
    }
    ASSERT_EQ(truths.size(), static_cast<std::size_t>(rows - 1));

    std::map<std::string, int> written, declined;
    const int flags = qfForwardOnly | qfStreamRows;
    for (const bool rowQuery : {false, true}) {
        SCOPED_TRACE(rowQuery ? "row query" : "plain query");
        auto query = rowQuery ? db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags)
                              : db.CreateQuery("SELECT * FROM " + table + " ORDER BY id", flags);
        query->Open();
        ASSERT_TRUE(query->CanCapture());
        const std::vector<TCapturedRow> captured = CaptureEveryRow(*query);
        ASSERT_EQ(captured.size(), static_cast<std::size_t>(rows));
        // The Boolean is handed out as text on the driver's default settings: planned.
        EXPECT_EQ(query->CapturedForm(1).Shape, csText);
        TMsInsertFormatter formatter;
        for (int i = 1; i < query->FieldCount(); ++i) {
            const std::size_t c = static_cast<std::size_t>(i - 1);
            const TCapturedForm form = query->CapturedForm(i);
            const TFieldDef& field = query->GetFieldDef(i);
            for (const bool notNull : {false, true}) {
                formatter.DestColumns = {{true, msftBit, notNull, 0, 0}};
                const TColumnWriter writer = formatter.PlanColumn(0, field, form.Shape);
                if (!writer.Write)
                    continue;
                for (const TCapturedRow& row : captured) {
                    TVariant id;
                    query->ConvertCaptured(0, row[0], id);
                    const TCapturedValue& value = row[static_cast<std::size_t>(i)];
                    ASSERT_EQ(value.Kind, form.DataKind);
                    TVariant converted;
                    query->ConvertCaptured(i, value, converted);
                    std::string general;
                    bool refused = false;
                    try {
                        formatter.FormatColumn(0, converted, field, general);
                    } catch (const EInsertFormatError&) {
                        refused = true;
                    }
                    const std::string text = value.Length >= 0 ? value.Bytes.substr(0, static_cast<std::size_t>(value.Length)) : "";
                    const std::string where =
                        fmt::format("column {} id {} text '{}' not null {}", columns[c].first, std::get<std::int64_t>(id), text, notNull);
                    if (value.Length == form.NullLength) {
                        EXPECT_EQ(writer.NullLiteral, !refused) << where;
                        if (writer.NullLiteral) {
                            EXPECT_EQ(general, "NULL") << where;
                        }
                        continue;
                    }
                    ASSERT_LE(static_cast<std::size_t>(value.Length), value.Bytes.size()) << where;
                    TPlainValue plain;
                    plain.Text = std::string_view(value.Bytes.data(), static_cast<std::size_t>(value.Length));
                    std::string fast;
                    const bool wrote = writer.Write(formatter, 0, field, plain, fast);
                    std::string buffer(TColumnWriter::PutRoom(plain), '\x7F');
                    const char* const end = writer.Put(formatter, 0, field, plain, buffer.data());
                    EXPECT_EQ(end != nullptr, wrote) << where;
                    if (!wrote) {
                        EXPECT_TRUE(refused) << where;
                        EXPECT_EQ(fast, "") << where;
                        ++declined[columns[c].first];
                        continue;
                    }
                    EXPECT_FALSE(refused) << where;
                    EXPECT_EQ(fast, general) << where;
                    EXPECT_EQ(std::string(static_cast<const char*>(buffer.data()), end), fast) << where;
                    EXPECT_EQ(BitRefusal(fast), "") << where;
                    ++written[columns[c].first];
                    if (c == 0) {
                        EXPECT_EQ(fast, truths.at(std::get<std::int64_t>(id))) << where;
                    }
                }
            }
        }
        query->Close();
    }
    // Every Boolean written by the plan; texts of truth words too, other texts and padded
    // characters left to FormatColumn's refusal.
    EXPECT_EQ(written["BOOLEAN"], 2 * 2 * (rows - 1));
    EXPECT_EQ(declined["BOOLEAN"], 0);
    EXPECT_GT(written["TEXT"], 10);
    EXPECT_GT(declined["TEXT"], 10);
    EXPECT_GT(written["CHAR(5)"], 0);
    EXPECT_GT(declined["CHAR(5)"], 0);
    EXPECT_GT(written["VARCHAR(8)"], 0);
    EXPECT_GT(declined["VARCHAR(8)"], 0);
}
