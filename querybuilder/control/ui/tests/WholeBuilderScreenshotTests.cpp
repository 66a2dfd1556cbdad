// The whole builder over the example shop database: the structure tree, the union navigation
// bar with brackets above the pages, and the metadata tree. To be looked at.
#include "framework/ui/testing/UiTesting.h"
#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/UnionNavBar.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"
#include "ShopCatalog.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace orvex {
namespace {

TEST(Screenshots, WholeBuilderWithTreesAndUnionBar)
{
    const auto shop = test::ShopCatalogProvider("shop-whole.db");
    test::OdbcMetadataProvider& provider = *shop;
    TtlSQL92SyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    builder.SetSyntaxProvider(&dialect);
    ASSERT_TRUE(test::LoadShopCatalog(builder, provider));
    builder.Builder().TreeOptionsMetadata().SetGroupingType(TtlQBObjectsGroupingType::ogtType);
    builder.resize(1240, 640);
    builder.SetSQL(u"select c.name, o.ordered_on, t.total from customers c inner join orders o on c.customer_id = o.customer_id "
                   u"left join (select order_id, sum(quantity) as total from order_lines group by order_id) t "
                   u"on t.order_id = o.order_id "
                   u"union all (select p.title, null, p.price from products p union select p.title, null, null from products p)");
    QApplication::processEvents();
    builder.StructureTree()->expandAll();
    ASSERT_EQ(builder.Pages().size(), 2u); // the main query and the derived table
    EXPECT_EQ(builder.PageControl()->count(), 2);
    EXPECT_EQ(builder.MetadataTree()->topLevelItemCount(), 1);
    EXPECT_TRUE(test::SaveScreenshot(builder, "qb-whole-builder"));
    // The second block of the union, then the derived table's page.
    builder.Query().SetActiveUnionSubQuery(builder.Query().UnionSubQueries().at(1));
    QApplication::processEvents();
    EXPECT_TRUE(test::SaveScreenshot(builder, "qb-whole-builder-second-block"));
    builder.PageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(test::SaveScreenshot(builder, "qb-whole-builder-derived-table"));
    // The options of the window: no structure tree, flat one-pixel frames, the bar at the bottom left.
    builder.PageControl()->setCurrentIndex(0);
    builder.Builder().TreeOptions().SetTreeVisible(false);
    builder.Builder().SetBorderStyle(qbbsUltraFlat);
    builder.Builder().SetUnionNavBarPos(unbBottomLeft);
    QApplication::processEvents();
    EXPECT_FALSE(builder.StructurePanel()->isVisible());
    EXPECT_TRUE(test::SaveScreenshot(builder, "qb-whole-builder-options"));
    builder.SQLContext().SetMetadataProvider(nullptr);
    builder.SetSyntaxProvider(nullptr);
}

// As a user first meets it: no widths set, the builder at the size it gives itself, every
// object of the example database listed as the universal dialect reads it through the driver.
TEST(Screenshots, WholeBuilderAtItsDefaultSize)
{
    const auto shop = test::ShopCatalogProvider("shop-default.db");
    TtlUniversalSyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    test::LoadShopJoin(builder, dialect, *shop);
    builder.show();
    QApplication::processEvents();
    for (QTreeWidgetItem* node : builder.MetadataTree()->AllNodes())
        node->setExpanded(true);
    builder.StructureTree()->expandAll();
    QApplication::processEvents();
    EXPECT_TRUE(test::SaveScreenshot(builder, "qb-whole-builder-default-size"));
    builder.SQLContext().SetMetadataProvider(nullptr);
    builder.SetSyntaxProvider(nullptr);
}

} // namespace
} // namespace orvex
