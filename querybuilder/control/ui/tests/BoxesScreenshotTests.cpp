// Datasource boxes over the example shop database's catalog (read by the SQLite catalog loader
// through the SQLite ODBC driver): caption icons, key marks, type and description columns, a
// derived table and a tiled background picture; to be looked at.
#include "framework/ui/testing/UiTesting.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "ShopCatalog.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>

namespace orvex {
namespace {

// A faint diagonal pattern to tile the surface with.
std::string Pattern()
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(QColor(246, 248, 252));
    QPainter painter(&image);
    painter.setPen(QColor(226, 232, 242));
    painter.drawLine(0, 23, 23, 0);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST(Screenshots, DatasourceBoxesWithIconsAndColumns)
{
    const auto shop = test::ShopCatalogProvider("shop-boxes.db");
    test::OdbcMetadataProvider& provider = *shop;
    TtlSQL92SyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    builder.SetSyntaxProvider(&dialect);
    ASSERT_TRUE(test::LoadShopCatalog(builder, provider));
    builder.resize(1000, 600);
    builder.Builder().SetTableChecksCountInCaption(true);
    builder.Builder().SetBkImagePos(bkipTile);
    builder.Builder().BkImage().SetData(Pattern());
    builder.SetSQL(u"select c.name, c.city, o.ordered_on, l.quantity, t.total from customers c "
                   u"inner join orders o on c.customer_id = o.customer_id "
                   u"inner join order_lines l on o.order_id = l.order_id "
                   u"inner join (select product_id, count(*) as total from order_lines group by product_id) t "
                   u"on l.product_id = t.product_id");
    TtlQueryBuilderWorkArea& area = *builder.Sheets().at(0)->WorkArea();
    ASSERT_EQ(area.Boxes().size(), 4u);
    const QPoint places[] = {{20, 20}, {280, 60}, {540, 20}, {780, 150}};
    auto datasources = builder.Query().GetFirstUnionSubQuery()->Datasources();
    for (std::size_t i = 0; i < datasources.size(); ++i)
        area.BoxOf(datasources[i])->MoveBoxTo(places[i].x(), places[i].y());
    EXPECT_TRUE(test::SaveScreenshot(builder, "boxes-default-columns"));

    // Descriptions in their own column, the type column in upper case, key names in dark red.
    // The SQLite catalog reader leaves keys and descriptions out: the test gives a few.
    const std::map<std::u16string, std::u16string> notes{{u"customer_id", u"who ordered"}, {u"order_id", u"the order"},
                                                         {u"name", u"full name"}, {u"quantity", u"pieces"},
                                                         {u"ordered_on", u"day of the order"}};
    for (TtlQueryBuilderDataSourceControl* box : area.Boxes())
        for (int r = 0; r < box->FieldsList().count(); ++r)
            if (TtlMetadataField* field = box->FieldsList().FieldAt(r)) {
                const auto note = notes.find(field->NameStrNotQuoted());
                field->ShortDescription = note != notes.end() ? note->second : u"";
                field->PrimaryKey = r == 1 && !box->IsDerivedTable();
            }
    TtlFieldsListOptions& options = builder.FieldsListOptions();
    options.BeginUpdate();
    options.DescriptionColumnOptions().SetVisible(true);
    options.TypeColumnOptions().SetFieldTypeCase(ftcUpperCase);
    options.NameColumnOptions().SetPKFontColor(0x000080);
    options.EndUpdate();
    builder.SetDefaultTableWidth(250);
    const QPoint wider[] = {{20, 20}, {300, 70}, {580, 20}, {700, 230}};
    for (std::size_t i = 0; i < datasources.size(); ++i)
        area.BoxOf(datasources[i])->MoveBoxTo(wider[i].x(), wider[i].y());
    EXPECT_TRUE(test::SaveScreenshot(builder, "boxes-description-column"));
    builder.SQLContext().SetMetadataProvider(nullptr);
    builder.SetSyntaxProvider(nullptr);
}

} // namespace
} // namespace orvex
