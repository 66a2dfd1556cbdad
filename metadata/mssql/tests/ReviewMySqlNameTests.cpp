// MySQL names in backquotes: a backquote inside a name never ends it early.
#include "metadata/mssql/ZADOBatchSql.h"

#include <gtest/gtest.h>

using namespace orvex;

TEST(ReviewMySqlName, InnerBackquotesAreDoubled)
{
    struct Case {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"plain", "`plain`"},
        {"a`b", "`a``b`"},
        {"`a`b`", "```a``b```"},      // not a quoted name: its inner backquote is single
        {"`a``b`", "`a``b`"},         // already quoted
        {"x`; DROP TABLE t; --", "`x``; DROP TABLE t; --`"},
        {"`", "````"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteMySqlName(c.name, 50000), c.quoted) << c.name;
    EXPECT_EQ(QuoteMySqlName("a`b", 32305), "a`b") << "servers before 3.23.6 know no quoting";
}
