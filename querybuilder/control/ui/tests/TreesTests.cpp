// The query-structure and metadata trees over a component with an offline metadata container.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// No server here: the container is offline, so added objects are not probed for fields.
struct Model {
    // The provider is set before any test calls SetSQL, so the text is parsed with the SQL-92
    // dialect in place.
    Model()
    {
        Builder.SQLContext().SetSyntaxProvider(&Provider);
        Builder.MetadataContainer()->SetLoadingFlag(true);
    }
    // AddNew creates the object inside the container and the names are filled in afterwards. The
    // caller gets a plain pointer that it need not keep or delete. Empty database and schema names
    // are accepted, and the grouping tests rely on that.
    template <class T> T* Add(std::u16string_view db, std::u16string_view schema, std::u16string_view name)
    {
        T* object = Builder.MetadataContainer()->AddNew<T>();
        object->SetNames(db, schema, name);
        return object;
    }
    // Declared before Builder so that it is destroyed after it: the builder's context is given
    // only this object's address.
    TtlSQL92SyntaxProvider Provider;
    TtlQueryBuilder Builder;
};

QString Text(QTreeWidgetItem* node) { return node->text(0); }

// Lists direct children only, in tree order, so a comparison checks the order and the count along
// with the texts.
QStringList Children(QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << Text(node->child(i));
    return texts;
}

QStringList Roots(QTreeWidget& tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << Text(tree.topLevelItem(i));
    return texts;
}

// A query with a single block gets no UNIONS node: FIELDS and FROM hang directly under the query.
TEST(QueryStructureTree, OneBlockShowsItsContentUnderTheQuery)
{
    Model m;
    m.Builder.SetSQL(u"SELECT a.x, a.y FROM a, b");
    // Items counts from zero, so this switches off a.y and leaves a.x as the only listed field.
    m.Builder.Query().GetFirstUnionSubQuery()->SelectList().Items(1)->SetOutput(false);
    TtlTreeViewQueryStructure tree(m.Builder);
    tree.Rebuild();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_EQ(Children(root), (QStringList{"FIELDS", "FROM"}));
    EXPECT_EQ(Children(root->child(0)), QStringList{"a.x"}) << "a column without output is not listed";
    EXPECT_EQ(Children(root->child(1)), (QStringList{"a", "b"}));
}

TEST(QueryStructureTree, UnionsAndBracketsAndStatesThatSurviveARebuild)
{
    Model m;
    // The outer level has two operands: the block over a, and the bracketed pair over b and c.
    // This gives UNIONS two children, the second being "()" with two blocks of its own.
    m.Builder.SetSQL(u"SELECT x FROM a UNION (SELECT y FROM b UNION SELECT z FROM c)");
    TtlTreeViewQueryStructure tree(m.Builder);
    tree.Rebuild();
    QTreeWidgetItem* root = tree.topLevelItem(0);
    ASSERT_EQ(Children(root), QStringList{"UNIONS"});
    QTreeWidgetItem* unions = root->child(0);
    ASSERT_EQ(unions->childCount(), 2);
    EXPECT_EQ(Text(unions->child(1)), "()");
    EXPECT_EQ(unions->child(1)->childCount(), 2);

    // The UNIONS node and the query node hold the same object and keep their states apart.
    root->setExpanded(true);
    // The two states must be opposite. If both nodes were expanded, states mixed up between them
    // would still pass the checks below.
    unions->setExpanded(false);
    tree.setCurrentItem(unions->child(0));
    tree.Rebuild();
    // The nodes are fetched again after the rebuild, and the current item is compared with the
    // node now at the old position instead of an earlier pointer.
    root = tree.topLevelItem(0);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_FALSE(root->child(0)->isExpanded());
    EXPECT_EQ(tree.currentItem(), root->child(0)->child(0));

    // Choosing a block's datasource makes that block active.
    auto* block = static_cast<TtlUnionSubQuery*>(TtlTreeView::NodeData(root->child(0)->child(1)->child(0)));
    // A FROM node is found by its block's root group, not by the block itself, which has its own
    // node.
    QTreeWidgetItem* from = tree.FindNode(&block->RootGroup());
    ASSERT_NE(from, nullptr);
    tree.setCurrentItem(from->child(0));
    EXPECT_EQ(m.Builder.ActiveSubQuery()->ActiveUnionSubQuery(), block);
    tree.SelectObjectNode(block->Datasources().front());
    EXPECT_EQ(tree.currentItem(), from->child(0));
}

// The top level depends on how many databases the objects name. With sales alone, the schemas move
// up to be roots. Once other databases or a link appear, each of them gets a root folder and the
// schemas are no longer at the top.
TEST(MetadataTree, FoldersByDatabaseAndSchema)
{
    Model m;
    m.Builder.TreeOptionsMetadata().SetGroupingType(TtlQBObjectsGroupingType::ogtDatabaseSchema);
    m.Add<TtlMetadataTable>(u"sales", u"dbo", u"t1");
    m.Add<TtlMetadataTable>(u"sales", u"hr", u"t2");
    TtlTreeViewMetadata tree(m.Builder);
    tree.Rebuild();
    EXPECT_EQ(Roots(tree), (QStringList{"dbo", "hr"})) << "one database: no database folder";
    // Differs from sales only in case and still gets its own folder, so database names are told
    // apart case-sensitively.
    m.Add<TtlMetadataTable>(u"Sales", u"dbo", u"t3");
    m.Add<TtlMetadataTable>(u"", u"", u"t4");
    // Named as emptily as t4, so the link set below is the only thing that sends it to "@remote"
    // and not to "(current database)".
    auto* linked = m.Add<TtlMetadataTable>(u"", u"", u"t5");
    auto link = TastTokenIdentifier::CreateFromText(&m.Builder.SQLContext(), u"remote");
    linked->SetDatabaseLink(link.get());
    tree.Rebuild();
    EXPECT_EQ(Roots(tree), (QStringList{"(current database)", "sales", "Sales", "@remote"}))
        << Roots(tree).join(",").toStdString();
}

TEST(BuilderTrees, TreesBesideTheBuilderOutliveItEmptyAndDisabled)
{
    TtlSQL92SyntaxProvider provider;
    // Held by pointer so the test can destroy the builder while both trees are still alive. The
    // provider is a local declared earlier, so it outlives the builder.
    auto builder = std::make_unique<TtlQueryBuilder>();
    builder->SQLContext().SetSyntaxProvider(&provider);
    builder->MetadataContainer()->SetLoadingFlag(true);
    builder->MetadataContainer()->AddNew<TtlMetadataTable>()->SetNames(u"", u"", u"t1");
    TtlTreeViewMetadata metadata(*builder);
    TtlTreeViewQueryStructure structure(*builder);
    metadata.Rebuild();
    structure.Rebuild();
    // Both trees must have content first, or being empty after the reset would prove nothing. The
    // structure tree has a root even though no SQL was set.
    ASSERT_GT(metadata.topLevelItemCount(), 0);
    ASSERT_GT(structure.topLevelItemCount(), 0);
    builder.reset();
    for (TtlTreeView* tree : std::initializer_list<TtlTreeView*>{&metadata, &structure}) {
        EXPECT_TRUE(tree->BuilderGone());
        EXPECT_EQ(tree->topLevelItemCount(), 0);
        EXPECT_FALSE(tree->isEnabled());
    }
    // Rebuilding without a builder must do nothing and leave the trees empty. Counts cannot be
    // negative, so a sum of zero means both are zero.
    metadata.Rebuild();
    structure.Rebuild();
    EXPECT_EQ(metadata.topLevelItemCount() + structure.topLevelItemCount(), 0);
}

TEST(MetadataTree, DefaultExpandLevel)
{
    Model m;
    m.Builder.TreeOptionsMetadata().SetGroupingType(TtlQBObjectsGroupingType::ogtTypeDatabaseSchema);
    // Keeps the folder of the only database, which would otherwise be left out, so the checks
    // below have three nested levels to walk.
    m.Builder.TreeOptionsMetadata().SetHideSingleDatabaseNode(false);
    m.Add<TtlMetadataTable>(u"sales", u"dbo", u"t1");
    TtlTreeViewMetadata tree(m.Builder);
    // Level 0 opens nothing, 1 opens the roots only, and -1 opens all three levels checked. The
    // same tree is reused, so the round with level 1 also shows that the default level wins over
    // the collapsed root left by level 0.
    for (int level : {0, 1, -1}) {
        m.Builder.TreeOptionsMetadata().SetDefaultExpandLevel(level);
        tree.Rebuild();
        QTreeWidgetItem* root = tree.topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->isExpanded(), level != 0) << level;
        EXPECT_EQ(root->child(0)->isExpanded(), level < 0) << level;
        EXPECT_EQ(root->child(0)->child(0)->isExpanded(), level < 0) << level;
    }
}

TEST(MetadataTree, AddsObjectsAndProceduresWithTheirAlias)
{
    Model m;
    m.Builder.SetSQL(u"SELECT 1");
    m.Builder.TreeOptionsMetadata().SetGroupingType(TtlQBObjectsGroupingType::ogtNone);
    m.Add<TtlMetadataTable>(u"", u"", u"orders");
    m.Add<TtlMetadataProcedure>(u"", u"", u"orders_of");
    TtlTreeViewMetadata tree(m.Builder);
    TtlUnionSubQuery& block = *m.Builder.Query().GetFirstUnionSubQuery();
    // The tree asks this callback which block receives an added object. It captures the block by
    // reference, so the block is taken after SetSQL has built the query.
    tree.TargetUnionSubQuery = [&] { return &block; };
    tree.Rebuild();
    ASSERT_EQ(Roots(tree), (QStringList{"orders", "orders_of"}));
    EXPECT_NE(tree.AddNodeObjectAt(tree.topLevelItem(0), QPoint(40, 30)), nullptr);
    // The x of the drop point becomes the datasource's Left.
    EXPECT_EQ(block.Datasources().back()->Left, 40);

    bool answer = false;
    // The handler captures answer by reference, so one handler serves both the cancelled and the
    // accepted call. It fills in the call text either way, which leaves the return value alone to
    // decide whether the procedure is added.
    m.Builder.OnProcedureParameters = [&](TtlUnionSubQuery&, const TSQLQualifiedName&, std::u16string& call) {
        call = u"orders_of(7)";
        return answer;
    };
    EXPECT_EQ(tree.AddNodeObject(tree.topLevelItem(1)), nullptr) << "cancelled";
    answer = true;
    TtlDatasource* proc = tree.AddNodeObject(tree.topLevelItem(1));
    ASSERT_NE(proc, nullptr);
    // The alias is the procedure's name with an underscore added, so it differs from the name
    // itself.
    EXPECT_EQ(Utf16ToUtf8(proc->GetAlias()), "orders_of_");
    // SELECT 1 starts with no datasources, then come the table and the accepted procedure. A third
    // entry would mean the cancelled call had left something behind.
    EXPECT_EQ(block.Datasources().size(), 2u);
}

// Writes pictures to look at. The data spans two schemas and three kinds of object, so the
// metadata tree has several folders at the schema and type levels.
TEST(ScreenshotsQueryBuilderDialogs, Trees)
{
    Model m;
    for (const char16_t* name : {u"customers", u"orders", u"order_items"})
        m.Add<TtlMetadataTable>(u"shop", u"dbo", name);
    m.Add<TtlMetadataView>(u"shop", u"dbo", u"v_open_orders");
    m.Add<TtlMetadataProcedure>(u"shop", u"sales", u"orders_of");
    m.Builder.TreeOptionsMetadata().SetGroupingType(TtlQBObjectsGroupingType::ogtDatabaseSchemaType);
    m.Builder.SetSQL(u"SELECT o.id, c.name FROM orders o INNER JOIN customers c ON o.customer_id = c.id "
                     u"UNION SELECT i.order_id, i.sku FROM order_items i");
    TtlTreeViewMetadata metadata(m.Builder);
    metadata.Rebuild();
    metadata.resize(260, 300);
    test::SaveScreenshot(metadata, "qb-metadata-tree");
    TtlTreeViewQueryStructure structure(m.Builder);
    // Set before Rebuild so that the option is in force when the nodes are made; expandAll then
    // opens whatever is still closed.
    m.Builder.TreeOptions().SetExpandQueryNodes(true);
    structure.Rebuild();
    structure.expandAll();
    structure.resize(420, 300);
    test::SaveScreenshot(structure, "qb-structure-tree");
}

} // namespace
} // namespace orvex
