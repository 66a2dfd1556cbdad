// The column plans that write a date's or a date and time's literal from the text a driver hands
// out, against the general path (the text read as the dataset reads it, then FormatColumn), with
// every text the servers hand out for their date and time types as the input: zero days and
// days off the calendar, years before 1000 and past 9999, fractions of every length, times past a
// day and negative ones, NULL. The server's own digits of each day are the reader of the written
// date literals.
#include "automation/tests/AutomationTestSupport.h"
#include "automation/tests/ScriptChecker.h"
#include "engine/InsertFormatter.h"
#include "metadata/DateTimeText.h"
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

// One test parameter. Name becomes part of the table name and the suffix of the test's name, so it
// may hold only letters, digits and underscores. Dsn is used to connect and also decides which
// server's values are loaded.
struct TDateServer {
    const char* Name;
    const char* Dsn;
};

// One column of the test table. Its index in the list is the number in the server's column name,
// and its captured field is that index plus one, as the id comes first.
struct TDateColumn {
    std::string Type;
    std::vector<std::string> Values; // row r takes the r-th, round; the last row is NULL
    std::string Digits = {};         // the server's yyyymmdd of the column's day, for date columns
};

// Picks the columns by server, because each accepts dates the other refuses: zero days on one
// side, BC years, infinity and five-digit years on the other. The values are plain text that gets
// quoted without escaping, so none may contain a quote.
std::vector<TDateColumn> DateColumns(bool maria)
{
    if (maria) // zero days and days off the calendar kept (the inserts allow them)
        return {{"DATE",
                 {"0000-00-00", "0000-01-01", "2000-00-15", "2000-01-00", "2001-02-29", "2000-04-31", "0001-01-01", "0099-06-15",
                  "0999-12-31", "1000-01-01", "1752-12-31", "1753-01-01", "1900-02-28", "2000-02-29", "2079-06-06", "9999-12-31"},
                 "DATE_FORMAT(c, '%Y%m%d')"},
                {"DATETIME",
                 {"0000-00-00 00:00:00", "0001-01-01 00:00:00", "0999-12-31 23:59:59", "2001-02-29 10:00:00", "2024-02-29 12:34:56",
                  "9999-12-31 23:59:59", "2000-01-01 00:00:00"}},
                {"DATETIME(3)", {"2024-02-29 12:34:56.789", "2000-01-01 00:00:00.000", "1752-12-31 23:59:59.997", "0000-00-00 00:00:00"}},
                {"DATETIME(6)", {"2020-06-01 08:00:00.123456", "2020-06-01 08:00:00.000001", "9999-12-31 23:59:59.999999",
                                 "2020-06-01 08:00:00"}},
                {"TIME", {"-838:59:59", "838:59:59", "-00:00:01", "24:00:00", "00:00:00", "23:59:59"}},
                {"TIME(6)", {"12:34:56.789012", "-12:00:00.5", "100:00:00.000001"}},
                {"TIMESTAMP(2) NULL", {"2038-01-19 03:14:07.99", "1970-01-01 00:00:01", "0000-00-00 00:00:00"}}};
    return {{"DATE",
             {"0001-01-01", "0099-06-15", "0999-12-31", "1752-12-31", "1753-01-01", "2000-02-29", "9999-12-31", "10000-01-01",
              "294276-12-31", "0001-01-01 BC", "4713-01-01 BC", "infinity", "-infinity"},
             "to_char(c, 'YYYYMMDD')"},
            {"TIMESTAMP", {"0001-01-01 00:00:00", "2000-01-01 00:00:00.5", "2020-06-01 08:00:00.123456", "9999-12-31 23:59:59.999999",
                           "10000-01-01 00:00:00", "0044-03-15 12:00:00 BC", "infinity"}},
            {"TIMESTAMP(0)", {"2023-11-14 22:13:21", "1900-02-28 23:59:59"}},
            {"TIMESTAMPTZ", {"2021-03-04 05:06:07+02", "2021-03-04 23:06:07-05"}},
            {"TIME", {"00:00:00", "23:59:59.999999", "24:00:00", "12:34:56.5"}}};
}

// As the row loop takes a captured value of a planned shape (the writer decides the rest).
bool PlainOf(TCapturedShape shape, const TCapturedValue& captured, TPlainValue& plain)
{
    // The negative length has to be ruled out before the cast, which would turn it into a huge
    // unsigned number. A length beyond the captured bytes would make the view below read past
    // their end.
    if (captured.Length < 0 || static_cast<std::uint64_t>(captured.Length) > captured.Bytes.size())
        return false;
    // The view borrows the captured bytes, so plain is usable only while the captured row lives.
    plain.Text = std::string_view(captured.Bytes.data(), static_cast<std::size_t>(captured.Length));
    // Nineteen characters is the form "2024-02-29 12:34:56". A text with a fraction, such as
    // "2024-02-29 12:34:56.789" with 23, is turned away here and never reaches the writer.
    if (shape == csDateTimeText)
        return plain.Text.size() == 19 && IsPlainDateTimeText(plain.Text);
    // A date text passes whatever it holds, so "10000-01-01" or "infinity" goes on to the writer,
    // which has to decline it itself. Any shape other than the two gives false.
    return shape == csDateText;
}

// Runs the literal through the script checker as an insert into a one-column table of the declared
// type. The refusals come back joined, so an empty string means the literal was accepted.
std::string Refusal(const std::string& declaration, const std::string& literal)
{
    TScriptChecker checker;
    checker.Load("CREATE TABLE t (v " + declaration + " NULL)\nINSERT INTO t (v) VALUES (" + literal + ")\n");
    std::string refused;
    for (const std::string& r : checker.Refused)
        refused += r + "; ";
    return refused;
}

class DateTexts : public ::testing::TestWithParam<TDateServer> {};

} // namespace

// Captures the same table through two kinds of query and, for each date or date and time value,
// tries every destination type with date checks off and on. Each time the general path's literal
// or refusal is worked out first, then the planned writer's Write and Put are held against it.
TEST_P(DateTexts, PlannedLiteralsOfTheServersTextsAreTheGeneralPathsLiterals)
{
    const TDateServer& server = GetParam();
    UseOdbcTestEnvironment();
    const bool maria = std::string(server.Dsn) == kMariaDbDsn;
    const std::string table = std::string("planned_dates_") + server.Name;
    const std::string login = odbc::BuildConnectionString({{"DSN", server.Dsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    const std::vector<TDateColumn> columns = DateColumns(maria);
    // The same drop runs before the create, so a table left behind by an interrupted run does not
    // get in the way, and again through the guard below, also when an ASSERT leaves the test
    // early.
    const std::vector<std::string> drops{"DROP TABLE IF EXISTS " + table};
    ExecuteOnServer(login, drops);
    // Locals are destroyed in reverse order, so the database object declared further down is gone
    // before this guard is.
    const TDropAtEnd dropAtEnd(login, drops);
    std::vector<std::pair<std::string, std::vector<std::string>>> quoted;
    for (const TDateColumn& column : columns) {
        quoted.emplace_back(column.Type, std::vector<std::string>{});
        for (const std::string& v : column.Values)
            quoted.back().second.push_back("'" + v + "'");
    }
    TRoundTable made = RoundValuesTable(table, quoted);
    const int rows = made.Rows;
    if (maria) // zero days and days off the calendar kept
        for (std::size_t i = 1; i < made.Statements.size(); ++i)
            made.Statements[i] = "SET STATEMENT sql_mode = 'ALLOW_INVALID_DATES' FOR " + made.Statements[i];
    ExecuteOnServer(login, made.Statements);

    TODBCDatabase db;
    db.SetName(server.Dsn);
    db.Login = kTestLogin;
    db.Password = kTestPassword;
    ASSERT_TRUE(db.Connect());
    // The server's own digits of each date column's day, by id.
    std::map<std::pair<std::size_t, std::int64_t>, std::string> digits;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].Digits.empty())
            continue;
        std::string expression = columns[c].Digits;
        // Puts the column's number into the expression: for column 0, "DATE_FORMAT(c, ..." becomes
        // "DATE_FORMAT(c0, ...". An expression without "(c" would make replace throw.
        expression.replace(expression.find("(c"), 2, "(c" + std::to_string(c));
        auto query = db.CreateQuery("SELECT id, " + expression + " FROM " + table + " ORDER BY id", qfForwardOnly);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            const TVariant text = query->GetValue(1);
            // A NULL day holds no string and leaves no entry, so a literal written for such a row
            // would fail the lookup further down.
            if (const auto* held = std::get_if<std::string>(&text))
                digits[{c, std::get<std::int64_t>(query->GetValue(0))}] = *held;
        }
        query->Close();
    }
    // Without this, an empty result would only show up later as failed lookups.
    ASSERT_GT(digits.size(), 5u);

    std::map<std::string, int> written, declined;
    std::set<std::string> writtenTexts, declinedTexts;
    const int flags = qfForwardOnly | qfStreamRows;
    // The row query is given no ORDER BY, so rows are matched to the server's digits by their id
    // and not by their position.
    for (const bool rowQuery : {false, true}) {
        SCOPED_TRACE(rowQuery ? "row query" : "plain query");
        auto query = rowQuery ? db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags)
                              : db.CreateQuery("SELECT * FROM " + table + " ORDER BY id", flags);
        query->Open();
        ASSERT_TRUE(query->CanCapture());
        const std::vector<TCapturedRow> captured = CaptureEveryRow(*query);
        ASSERT_EQ(captured.size(), static_cast<std::size_t>(rows));
        TMsInsertFormatter formatter;
        // Field 0 is the id, so the loop starts at 1 and field i belongs to column i - 1.
        for (int i = 1; i < query->FieldCount(); ++i) {
            const std::size_t c = static_cast<std::size_t>(i - 1);
            const TCapturedForm form = query->CapturedForm(i);
            const TFieldDef& field = query->GetFieldDef(i);
            if (form.Shape != csDateText && form.Shape != csDateTimeText)
                continue;
            for (const TCapturedRow& row : captured) {
                TVariant id;
                query->ConvertCaptured(0, row[0], id);
                const TCapturedValue& value = row[static_cast<std::size_t>(i)];
                // The plan is made for the form's data kind, so a value captured as another kind
                // is not comparable with it.
                if (value.Kind != form.DataKind)
                    continue;
                // The general path's value: the dataset's reading of the text, or its refusal.
                TVariant converted;
                bool readRefused = false;
                try {
                    // Only the dataset's own refusal is caught; any other exception fails the
                    // test.
                    query->ConvertCaptured(i, value, converted);
                } catch (const EFieldValueError&) {
                    readRefused = true;
                }
                const std::string text = value.Length >= 0 ? value.Bytes.substr(0, static_cast<std::size_t>(value.Length)) : "";
                const std::string name = fmt::format("column {} ({}) text '{}'", columns[c].Type, static_cast<int>(form.Shape), text);
                TPlainValue plain;
                // NULL is excluded here because it is checked through NullLiteral below and is
                // never handed to the writer.
                const bool planned = value.Length != form.NullLength && PlainOf(form.Shape, value, plain);
                for (const bool checkDates : {false, true}) {
                    formatter.CheckDates = checkDates;
                    // Type -1 stands for a destination whose type is not known; the type put in
                    // its place is only a filler next to the false flag.
                    for (int type = -1; type < MsFieldTypeCount; ++type) {
                        const bool known = type >= 0;
                        const TMSFieldType dest = known ? static_cast<TMSFieldType>(type) : msftUserDefined;
                        // The formatter gets a single destination column, which is why the calls
                        // below pass index 0 whatever field is being tested.
                        formatter.DestColumns = {{known, dest, false, dest == msftDatetime2 ? 7 : 0, 0}};
                        const TColumnWriter writer = formatter.PlanColumn(0, field, form.Shape);
                        // No Write means this pairing of shape and destination has no plan, so
                        // there is nothing to compare.
                        if (!writer.Write)
                            continue;
                        const std::string where = name + " into " + (known ? MsFieldTypeNames[dest] : "unknown") +
                                                  (checkDates ? " checked" : "");
                        std::string general;
                        // A text the dataset could not read already counts as refused by the
                        // general path, so a planned literal for it fails the test.
                        bool refused = readRefused;
                        if (!readRefused) {
                            try {
                                formatter.FormatColumn(0, converted, field, general);
                            } catch (const EInsertFormatError&) {
                                refused = true;
                            }
                        }
                        if (value.Length == form.NullLength) {
                            // The plan may promise a NULL literal exactly when the general path
                            // accepts NULL for this destination.
                            EXPECT_EQ(writer.NullLiteral, !refused) << where;
                            if (writer.NullLiteral) {
                                EXPECT_EQ(general, "NULL") << where;
                            }
                            continue;
                        }
                        if (!planned)
                            continue;
                        std::string fast;
                        const bool wrote = writer.Write(formatter, 0, field, plain, fast);
                        // The buffer has just the room PutRoom promises. The filler byte makes a
                        // position that Put counts but does not write show up in the comparison.
                        std::string buffer(TColumnWriter::PutRoom(plain), '\x7F');
                        const char* const end = writer.Put(formatter, 0, field, plain, buffer.data());
                        // Put reports a decline with a null end and Write with false; both must
                        // decide alike for the same text.
                        EXPECT_EQ(end != nullptr, wrote) << where;
                        if (!wrote) {
                            // A declined Write must leave the output as it found it, with no
                            // half-written literal.
                            EXPECT_EQ(fast, "") << where;
                            ++declined[form.Shape == csDateText ? "date" : "date and time"];
                            declinedTexts.insert(text);
                            continue;
                        }
                        // The rule runs one way: a plan may decline a text the general path
                        // accepts, but must not write one it refuses.
                        EXPECT_FALSE(refused) << where;
                        EXPECT_EQ(fast, general) << where;
                        // The cast gives both ends of the range the same pointer type, which the
                        // string constructor needs.
                        EXPECT_EQ(std::string(static_cast<const char*>(buffer.data()), end), fast) << where;
                        ++written[form.Shape == csDateText ? "date" : "date and time"];
                        writtenTexts.insert(text);
                        if (form.Shape == csDateText) {
                            // The server's digits of the day, and a day a date column stores as it.
                            const auto held = digits.find({c, std::get<std::int64_t>(id)});
                            // The ASSERT leaves the test when the entry is missing, so the next
                            // line never dereferences the end iterator.
                            ASSERT_NE(held, digits.end()) << where;
                            // For "2000-02-29" the server gives 20000229, so the literal must be
                            // '20000229'.
                            EXPECT_EQ(fast, "'" + held->second + "'") << where;
                            if (dest == msftDate && !checkDates) {
                                EXPECT_EQ(Refusal("date", fast), "") << where;
                            }
                        }
                    }
                }
            }
        }
        query->Close();
    }
    // These count combinations of value, destination, check setting and query, not distinct texts.
    // They keep the test from passing when hardly anything was planned.
    EXPECT_GT(written["date"], 20);
    EXPECT_GT(written["date and time"], 10);
    EXPECT_GT(declined["date"], 5);
    // Years before 1000 are the plan's; a day before 1753 where dates are checked, a zero day or
    // one off the calendar, and years past 9999 the general path's.
    for (const char* text : {"0001-01-01", "0999-12-31", "1752-12-31", "2000-02-29", "9999-12-31"})
        EXPECT_EQ(writtenTexts.count(text), 1u) << text;
    // A text can be in both sets, as they gather over all destinations and both check settings;
    // this one was also required among the written texts above.
    EXPECT_EQ(declinedTexts.count("1752-12-31"), 1u);
    for (const char* text : maria ? std::vector<const char*>{"0000-00-00", "0000-01-01", "2000-00-15", "2001-02-29"}
                                  : std::vector<const char*>{"10000-01-01", "0001-01-01 BC", "infinity"})
        EXPECT_EQ(writtenTexts.count(text), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Servers, DateTexts,
                         ::testing::Values(TDateServer{"mariadb", kMariaDbDsn}, TDateServer{"postgresql", kPostgreSqlDsn}),
                         [](const ::testing::TestParamInfo<TDateServer>& info) { return std::string(info.param.Name); });
