// The example shop database's tables in a SQLite file of the calling test, reached through the
// SQLite ODBC driver as a user's catalog would be, and loaded into a builder.
#pragma once

#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::test {

// The CREATE TABLE statements of examples/shop.sql, in their order.
inline std::vector<std::string> ShopCreateStatements()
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

// A provider over a fresh SQLite file named fileName (beside the test's ODBC settings) holding
// the shop's tables.
inline std::unique_ptr<OdbcMetadataProvider> ShopCatalogProvider(const std::string& fileName)
{
    orvex::testing::UseOdbcTestEnvironment();
    const std::string path = (std::filesystem::path(std::getenv("ODBCINI")).parent_path() / fileName).string();
    std::filesystem::remove(path);
    auto provider = std::make_unique<OdbcMetadataProvider>(
        odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}}));
    for (const std::string& sql : ShopCreateStatements())
        provider->Run(sql);
    return provider;
}

// The shop's tables as the builder's catalog (database MAIN), through provider.
inline bool LoadShopCatalog(TtlQueryBuilderWidget& builder, OdbcMetadataProvider& provider)
{
    builder.SQLContext().SetMetadataProvider(&provider);
    return SQLiteLoadMetadataObjects(builder.SQLContext(), builder.MetadataContainer(), nullptr,
                                     builder.SQLContext().ParseQualifiedName(u"MAIN").get());
}

// The example's join of customers and orders.
inline constexpr std::u16string_view kShopJoin =
    u"select c.name, o.ordered_on from customers c inner join orders o on c.customer_id = o.customer_id";

// The shop's tables as the builder's catalog, read through provider as dialect reads a live
// catalog (objects and relations).
inline void LoadShopCatalogAs(TtlQueryBuilderWidget& builder, TtlBaseSyntaxProvider& dialect, OdbcMetadataProvider& provider)
{
    builder.SetSyntaxProvider(&dialect);
    builder.SQLContext().SetMetadataProvider(&provider);
    dialect.LoadMetadataObjects(builder.SQLContext(), builder.MetadataContainer(), nullptr, nullptr);
    dialect.LoadMetadataRelations(builder.SQLContext(), builder.MetadataContainer(), nullptr, nullptr);
}

// The example's join in builder, over the shop's tables as LoadShopCatalogAs reads them.
inline void LoadShopJoin(TtlQueryBuilderWidget& builder, TtlBaseSyntaxProvider& dialect, OdbcMetadataProvider& provider)
{
    LoadShopCatalogAs(builder, dialect, provider);
    builder.SetSQL(kShopJoin);
}

} // namespace orvex::test
