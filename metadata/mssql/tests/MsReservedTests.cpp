/*
 * Checks the reserved words and the function list of SQL Server: their sizes, the lookup of words,
 * and the stored order of both. A function entry is a string whose key may end in a bar and a
 * minimum version; the tests find entries by key and let ParseMsFunctionEntry take them apart.
 */
#include "metadata/mssql/MsReserved.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvex;

TEST(MsReserved, CountsAndMarks)
{
    EXPECT_EQ(MsReservedWordsSource().size(), 386u);
    EXPECT_EQ(MsReservedWords().size(), 386u);
    EXPECT_EQ(MsFunctionsSource().size(), 232u);
    int v8 = 0, v9 = 0;
    for (const auto& e : MsFunctions()) {
        const int v = ParseMsFunctionEntry(e).MinVersion;
        // The comparison adds 0 or 1, so entries with another minimum version, such as the 0 of
        // unmarked ones, are not counted.
        v8 += v == 8;
        v9 += v == 9;
    }
    EXPECT_EQ(v8, 2);
    EXPECT_EQ(v9, 49);
}

TEST(MsReserved, WordLookup)
{
    EXPECT_TRUE(IsMsReservedWord("GROUP BY"));
    EXPECT_TRUE(IsMsReservedWord("order by"));
    EXPECT_TRUE(IsMsReservedWord("End-Exec"));
    EXPECT_TRUE(IsMsReservedWord("select"));
    // An entry must match as a whole; beginning with the word GROUP is not enough.
    EXPECT_FALSE(IsMsReservedWord("GROUPX"));
    EXPECT_FALSE(IsMsReservedWord("Cargo"));
    EXPECT_TRUE(IsMsReservedWord("identitycol"));
}

// The words stand in their stored order: a locale order in which "_" and "-" sort before
// letters, unlike a comparison of character codes.
TEST(MsReserved, WordsKeepTheirStoredOrder)
{
    const auto& w = MsReservedWords();
    auto pos = [&](std::string_view word) { return std::find(w.begin(), w.end(), word) - w.begin(); };
    const std::pair<const char*, const char*> ordered[] = {
        {"IDENTITY", "IDENTITY_INSERT"}, {"IDENTITY_INSERT", "IDENTITYCOL"}, {"END", "END-EXEC"},
        {"END-EXEC", "EQUALS"},         {"GROUP", "GROUP BY"},             {"GROUP BY", "GROUPING"},
        {"CURRENT_USER", "CURSOR"},     {"ORDER BY", "ORDINALITY"},
    };
    // Adding one demands direct neighbours, so a word inserted between a pair fails here even if
    // the order is right.
    for (const auto& [before, after] : ordered)
        EXPECT_EQ(pos(before) + 1, pos(after)) << before << " / " << after;
    EXPECT_EQ(w.front(), "ABSOLUTE");
    EXPECT_EQ(w.back(), "ZONE");
}

TEST(MsReserved, FunctionOrderAndEntries)
{
    const auto& f = MsFunctions();
    // A key that is not found gives the list's size, so the result may be used as an index only
    // for keys known to exist.
    auto pos = [&](std::string_view key) {
        return std::find_if(f.begin(), f.end(), [&](const std::string& e) { return MsFunctionKey(e) == key; }) - f.begin();
    };
    EXPECT_LT(pos("CHAR"), pos("CHARINDEX"));
    EXPECT_EQ(f[pos("CHAR")], "CHAR(integer_expression)");
    // sys.fn_built_permissions sorts by its upper-cased key among the S entries
    const auto sys = pos("SYS.FN_BUILT_PERMISSIONS|9");
    EXPECT_LT(pos("SUSER_SNAME"), sys);
    EXPECT_LT(sys, pos("SYSTEM_USER"));
    // Starts at 1 because each entry is compared with the one before it; equal keys are allowed.
    for (std::size_t i = 1; i < f.size(); ++i)
        EXPECT_LE(MsFunctionKey(f[i - 1]), MsFunctionKey(f[i]));
    // An entry without a version mark gets minimum version 0, and the mark is not part of the
    // parsed name, as the second entry shows.
    const auto cast = ParseMsFunctionEntry(f[pos("CAST")]);
    EXPECT_EQ(cast.Pattern, "CAST(expression AS data_type [(length)])");
    EXPECT_EQ(cast.MinVersion, 0);
    const auto collation = ParseMsFunctionEntry(f[pos("COLLATIONPROPERTY|8")]);
    EXPECT_EQ(collation.Name, "COLLATIONPROPERTY");
    EXPECT_EQ(collation.MinVersion, 8);
}
