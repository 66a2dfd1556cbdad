// The whole builder over the example shop database: the structure tree, the union navigation
// bar with brackets above the pages, and the metadata tree. To be looked at.
#include "framework/ui/testing/UiTesting.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/UnionNavBar.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvex {
namespace {

std::string ShopFile()
{
    orvex::testing::UseOdbcTestEnvironment();
    const std::string path = (std::filesystem::path(std::getenv("ODBCINI")).parent_path() / "shop-whole.db").string();
    std::filesystem::remove(path);
    return odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}});
}

std::vector<std::string> ShopTables()
{
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/examples/shop.sql");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> statements;
    const std::string all = text.str();
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find(";\n", at);
        if (end == std::string::npos)
            end = all.size();
        const std::string statement = all.substr(at, end - at);
        if (const std::size_t create = statement.find("CREATE TABLE"); create != std::string::npos)
            statements.push_back(statement.substr(create));
        at = end + 2;
    }
    return statements;
}

TEST(Screenshots, WholeBuilderWithTreesAndUnionBar)
{
    test::OdbcMetadataProvider provider(ShopFile());
    for (const std::string& sql : ShopTables())
        provider.Run(sql);
    TtlSQL92SyntaxProvider dialect;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* builder = new TtlQueryBuilderWidget;
    builder->SetSyntaxProvider(&dialect);
    builder->SQLContext().SetMetadataProvider(&provider);
    ASSERT_TRUE(SQLiteLoadMetadataObjects(builder->SQLContext(), builder->MetadataContainer(), nullptr,
                                          builder->SQLContext().ParseQualifiedName(u"MAIN").get()));
    builder->SetSQL(u"select c.name, o.ordered_on from customers c inner join orders o on c.customer_id = o.customer_id "
                    u"union all (select p.title, p.price from products p union select p.title, null from products p)");
    builder->Builder().TreeOptionsMetadata().SetGroupingType(TtlQBObjectsGroupingType::ogtType);
    auto* structure = new TtlTreeViewQueryStructure(builder->Builder());
    auto* metadata = new TtlTreeViewMetadata(builder->Builder());
    auto* bar = new TtlUnionNavBar(builder->Query());
    auto* centre = new QVBoxLayout;
    centre->addWidget(bar);
    centre->addWidget(builder, 1);
    row->addWidget(structure);
    row->addLayout(centre, 1);
    row->addWidget(metadata);
    structure->setFixedWidth(230);
    metadata->setFixedWidth(170);
    structure->Rebuild();
    structure->expandAll();
    metadata->Rebuild();
    window.resize(1240, 560);
    EXPECT_EQ(metadata->topLevelItemCount(), 1);
    EXPECT_TRUE(test::SaveScreenshot(window, "qb-whole-builder"));
    builder->SQLContext().SetMetadataProvider(nullptr);
    builder->SetSyntaxProvider(nullptr);
}

} // namespace
} // namespace orvex
