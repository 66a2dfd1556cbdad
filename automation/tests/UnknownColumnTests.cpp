// Values written for a destination column whose type the model does not know (a server that
// does not answer the columns query): each literal, loaded by the checker of SQL Server's row
// rules into the column types it may meet, is stored unchanged or refused, never changed.
#include "automation/tests/ScriptChecker.h"
#include "engine/InsertFormatter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::testing;

TEST(UnknownColumns, TimesFinerThanMillisecondsLoadUnchangedOrAreRefused)
{
    struct TCase {
        const char* Name;
        TTimestamp Value;
        TFieldType Kind;
        const char* Column;  // a type the destination's column may have
        const char* Stored;  // the value as that column holds it, or nullptr: refused
    } cases[] = {
        {"microseconds into time", {1899, 12, 30, 23, 59, 59, 999999000}, ftTime, "time", "23:59:59.9999990"},
        {"microseconds into datetime2", {2001, 2, 3, 4, 5, 6, 123456000}, ftDateTime, "datetime2", "20010203 04:05:06.1234560"},
        {"microseconds into datetime", {2001, 2, 3, 4, 5, 6, 123456000}, ftDateTime, "datetime", nullptr},
        {"half a millisecond into datetime2", {2001, 2, 3, 0, 0, 0, 500000}, ftDateTime, "datetime2", "20010203 00:00:00.0005000"},
        {"half a millisecond into datetime", {2001, 2, 3, 0, 0, 0, 500000}, ftDateTime, "datetime", nullptr},
        {"milliseconds datetime keeps", {2001, 2, 3, 4, 5, 6, 7000000}, ftDateTime, "datetime", "20010203 04:05:06.007"},
    };
    TMsInsertFormatter formatter;
    formatter.CheckDates = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string literal = formatter.FormatValueText(c.Value, TFieldDef{"v", c.Kind, 0, 0, false});
        TScriptChecker checker;
        checker.Load(std::string("CREATE TABLE t (v ") + c.Column + " NULL)\nINSERT INTO t (v) VALUES (" + literal + ")\n");
        if (!c.Stored) {
            EXPECT_EQ(checker.Refused.size(), 1u) << literal;
            continue;
        }
        EXPECT_THAT(checker.Refused, ::testing::IsEmpty());
        ASSERT_EQ(checker.Table("t").Rows.size(), 1u);
        EXPECT_EQ(checker.Table("t").Rows[0].at("v").text, c.Stored);
    }
}
