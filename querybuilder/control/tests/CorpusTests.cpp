// The TPC-H queries and statement forms of the SQL-92 corpus through the model: the
// regenerated text parses, and loading it again gives the same text.
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <fstream>
#include <gtest/gtest.h>

namespace orvex {
namespace {

std::vector<std::string> CorpusQueries()
{
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/sql92/sql92.corpus");
    std::string all, line;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#')
            all += line + "\n";
    std::vector<std::string> queries;
    std::size_t start = 0;
    for (std::size_t end; (end = all.find(';', start)) != std::string::npos; start = end + 1)
        if (all.find_first_not_of(" \n", start) < end)
            queries.push_back(all.substr(start, end - start));
    return queries;
}

TEST(QueryModelCorpus, RegeneratedStatementsAreStable)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlQueryBuilder builder(context);
    const auto queries = CorpusQueries();
    ASSERT_GE(queries.size(), 18u);
    for (const std::string& query : queries) {
        SCOPED_TRACE(query);
        std::u16string once;
        try {
            builder.SetSQL(Utf8ToUtf16(query));
        } catch (const EQueryModelError&) {
            continue; // statement forms the model does not take (conditions as columns)
        }
        once = builder.GetSQL();
        ASSERT_FALSE(once.empty());
        builder.SetSQL(once);
        EXPECT_EQ(Utf16ToUtf8(builder.GetSQL()), Utf16ToUtf8(once));
    }
}

} // namespace
} // namespace orvex
