// The work area over the example shop database's catalog, read by the SQLite catalog loader
// through the SQLite ODBC driver, in each link painter style: to be looked at.
#include "framework/ui/testing/UiTesting.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "ShopCatalog.h"

#include <QTest>

#include <gtest/gtest.h>


namespace orvex {
namespace {

TEST(Screenshots, WorkAreaInTheThreePainterStyles)
{
    const auto shop = test::ShopCatalogProvider("shop-surface.db");
    test::OdbcMetadataProvider& provider = *shop;
    TtlSQL92SyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    builder.SetSyntaxProvider(&dialect);
    ASSERT_TRUE(test::LoadShopCatalog(builder, provider));
    EXPECT_EQ(builder.MetadataContainer().Count(), 5); // four tables and SQLite's sequence table
    builder.resize(1280, 560); // the trees beside the page leave the work area room for the four boxes
    builder.SetSQL(u"select c.name, o.ordered_on, p.title, l.quantity from customers c "
                   u"inner join orders o on c.customer_id = o.customer_id "
                   u"inner join order_lines l on o.order_id = l.order_id "
                   u"left join products p on l.product_id = p.product_id");
    TtlQueryBuilderWorkArea& area = *builder.Sheets().at(0)->WorkArea();
    ASSERT_EQ(area.Boxes().size(), 4u);
    ASSERT_EQ(area.LinkControls().size(), 3u);
    const QPoint places[] = {{20, 30}, {250, 60}, {500, 20}, {740, 90}};
    auto datasources = builder.Query().GetFirstUnionSubQuery()->Datasources();
    for (std::size_t i = 0; i < datasources.size(); ++i) {
        TtlQueryBuilderDataSourceControl* box = area.BoxOf(datasources[i]);
        box->MoveBoxTo(places[i].x(), places[i].y());
        EXPECT_GT(box->FieldsList().count(), 4) << i; // the columns came from the catalog
    }
    // The second line focused: drawn two pixels wide.
    builder.show();
    builder.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&builder));
    area.setFocus(Qt::MouseFocusReason);
    area.SetFocusedLink(area.LinkControls().at(1));
    for (const auto& [className, file] : {std::pair{"TtlQueryBuilderLinkPainterSimple", "work-area-simple"},
                                          std::pair{"TtlQueryBuilderLinkPainterMSSQL", "work-area-mssql-style"},
                                          std::pair{"TtlQueryBuilderLinkPainterAccess", "work-area-access-style"}}) {
        builder.SetLinkPainterClassName(className);
        EXPECT_TRUE(test::SaveScreenshot(builder, file));
    }
    builder.SQLContext().SetMetadataProvider(nullptr);
    builder.SetSyntaxProvider(nullptr);
}

} // namespace
} // namespace orvex
