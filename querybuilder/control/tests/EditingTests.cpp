// Editing the model as the visual builder does: checking columns in the boxes, links drawn
// between columns and made from relations, join kinds, derived tables and box placement.
#include "platform/base/Utf.h"
#include "querybuilder/control/tests/QueryTexts.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using test::U8;

// Runs edits on a query model and compares the SQL it regenerates with an expected text. A test
// loads a statement through the fixture, which parses it into blocks, datasources, links and
// select rows, then calls the setters a box or a grid would call, and reads the statement back.
// Provider, catalog and builder meet in one shared context, so a change of dialect or metadata
// there reaches the model. Expected texts are in the builder's own form, with capitalised keywords
// and prefixed columns. The provider here adds nulls ordering to SQL-92, which the sort test near
// the end relies on.
class NullsProvider : public TtlSQL92SyntaxProvider {
public:
    bool IsSupportNullsOrdering() const override { return true; }
};

// Orders(id, cust, amount) and Customers(id, name), with the relation Customers.id -> Orders.cust.
struct Catalog {
    // Fills the container and then hands it to the context. As a member of the fixture it is built
    // before the fixture's constructor body sets the syntax provider, so the names below are
    // parsed while that provider is not yet in place.
    explicit Catalog(TtlBaseSQLContext& context) : Container(nullptr, &context)
    {
        Container.SetLoadingFlag(true);
        // Adds a table with only its last name part filled. Fields keep the order of the list, and
        // tests address them by position: in Orders, 0 is id, 1 is cust and 2 is amount.
        auto table = [&](const char16_t* name, std::initializer_list<const char16_t*> fields) {
            TtlMetadataTable* t = Container.AddNew<TtlMetadataTable>();
            t->SetNames(u"", u"", name);
            for (const char16_t* f : fields)
                t->OwnFields().AddFieldByText(f);
            // The fields were added by hand, so the list is marked as loaded here.
            t->OwnFields().Loaded = true;
            return t;
        };
        table(u"Orders", {u"id", u"cust", u"amount"});
        TtlMetadataTable* customers = table(u"Customers", {u"id", u"name"});
        // The relation belongs to the table on the key side. Its key field is a column of
        // Customers and its child field a column of the table named as child, so the pair reads
        // Customers.id = Orders.cust.
        TtlMetadataRelation* relation = customers->OwnRelations().AddNew();
        relation->KeyFields().Add(*context.ParseQualifiedName(u"id"));
        relation->ChildFields().Add(*context.ParseQualifiedName(u"cust"));
        auto child = context.ParseIdentifier(u"Orders");
        relation->SetChildName(child.get());
        // One customer has many orders. A link made between these two columns takes its
        // cardinalities from here, as the test of drawn links checks.
        relation->SetKeyCardinality(cardOne);
        relation->SetChildCardinality(cardMany);
        context.SetMetadataContainer(&Container);
    }
    TtlMetadataContainer Container;
};

class EditingTest : public ::testing::Test {
protected:
    EditingTest() { Context.SetSyntaxProvider(&Provider); }
    // Members are destroyed in reverse order, so the catalog goes before the context. Detaching
    // the container first keeps the context from holding a pointer to a destroyed one.
    ~EditingTest() override { Context.SetMetadataContainer(nullptr); }
    void Load(const char* sql) { Builder.SetSQL(Utf8ToUtf16(sql)); }
    std::string SQL() { return U8(Builder.GetSQL()); }
    // Looks the block up on each call, so after another Load it gives the block of the new
    // statement. Pointers to datasources, links or rows taken earlier have to be fetched again.
    TtlUnionSubQuery& First() { return *Builder.Query().GetFirstUnionSubQuery(); }
    TtlSelectList& Rows() { return First().SelectList(); }
    // Names the checked columns in the order of the box's field list, not in the order they were
    // checked. A null entry stands for the all-columns row and is shown as an asterisk.
    std::vector<std::string> Checked(TtlDatasource& ds)
    {
        std::vector<std::string> names;
        for (TtlMetadataField* f : ds.CheckedFields())
            names.push_back(f == nullptr ? "*" : U8(f->NameStr()));
        return names;
    }

    // The order of these members matters: the catalog and the builder take the context by
    // reference, so it must be built before them and destroyed after them, and the provider must
    // outlive the context that points to it.
    NullsProvider Provider;
    TtlBaseSQLContext Context;
    Catalog Metadata{Context};
    TtlQueryBuilder Builder{Context};
};

TEST_F(EditingTest, CheckingColumnsInABoxEditsTheSelectList)
{
    Load("select * from Orders");
    TtlDatasource* orders = First().Datasources()[0];
    // Checked in the reverse of field order on purpose: the select list keeps the order of
    // checking (amount, id), while the box reports field order (id, amount).
    orders->SetFieldChecked(u"amount", true);
    orders->SetFieldChecked(u"id", true);
    EXPECT_EQ(SQL(), "Select Orders.amount, Orders.id From Orders");
    EXPECT_EQ(Checked(*orders), (std::vector<std::string>{"id", "amount"}));
    EXPECT_EQ(Rows().FindField(orders, u"AMOUNT"), Rows().Items(0)) << "column names compare as identifiers";

    // A column with criteria leaves the output but keeps its row; one without goes.
    Rows().Items(0)->SetCriteriaText(0, u"> 5");
    EXPECT_EQ(SQL(), "Select Orders.amount, Orders.id From Orders Where Orders.amount > 5");
    orders->SetFieldChecked(u"amount", false);
    orders->SetFieldChecked(u"id", false);
    // With no row left in the output the statement falls back to an asterisk, while the condition
    // on amount stays in the WHERE clause.
    EXPECT_EQ(SQL(), "Select * From Orders Where Orders.amount > 5");
    EXPECT_TRUE(orders->CheckedFields().empty());
    EXPECT_EQ(Rows().Count(), 2) << "the emptied row went behind the criteria row";

    // The amount row still exists for its criteria, so checking everything puts that row back in
    // the output instead of adding a second one. It stays first, and id and cust follow: the
    // statement reads amount, id, cust while the box reads id, cust, amount.
    orders->CheckAll();
    EXPECT_EQ(Checked(*orders), (std::vector<std::string>{"id", "cust", "amount"}));
    EXPECT_EQ(SQL(), "Select Orders.amount, Orders.id, Orders.cust From Orders Where Orders.amount > 5");
    orders->UncheckAll();
    EXPECT_EQ(SQL(), "Select * From Orders Where Orders.amount > 5");

    // The all-columns row of the box is t.*.
    orders->SetFieldChecked(u"", true);
    EXPECT_EQ(Checked(*orders), (std::vector<std::string>{"*"}));
    EXPECT_EQ(SQL(), "Select Orders.* From Orders Where Orders.amount > 5");

    // The text is not a single identifier, so the lookup throws rather than reporting that no
    // field was found.
    EXPECT_THROW(Rows().FindField(orders, u"a b"), EQueryModelError);
}

TEST_F(EditingTest, CaptionsCountTheCheckedColumns)
{
    // Three sources for three forms of caption: a table in the catalog, a prefixed name the
    // catalog does not have, and a table with an alias.
    Load("select * from Orders, s.T, Customers c");
    auto sources = First().Datasources();
    TtlDatasource* orders = sources[0];
    EXPECT_EQ(U8(orders->UpdateCaption(true)), "Orders");
    orders->SetFieldChecked(u"id", true);
    EXPECT_EQ(U8(orders->UpdateCaption(true)), "(1)Orders");
    // The all-columns row is shown as an asterisk and is not added to the number: with id also
    // checked the prefix is (*1), and with id unchecked again it is (*). Without the argument, the
    // same call gives the caption with no prefix at all.
    orders->SetFieldChecked(u"", true);
    EXPECT_EQ(U8(orders->UpdateCaption(true)), "(*1)Orders");
    orders->SetFieldChecked(u"id", false);
    EXPECT_EQ(U8(orders->UpdateCaption(true)), "(*)Orders");
    EXPECT_EQ(U8(orders->UpdateCaption()), "Orders");
    EXPECT_EQ(U8(sources[1]->GetCaption()), "T (s)") << "an unknown object: its name, then its prefix";
    EXPECT_EQ(U8(sources[2]->GetCaption()), "c (Customers)");
    // The handler gets the finished caption by reference and may change it. The changed text is
    // both returned and stored in CaptionText.
    Builder.OnCustomizeDatasourceCaption = [](TtlUnionSubQuery&, std::u16string& caption, TtlDatasource&) { caption += u"!"; };
    EXPECT_EQ(U8(sources[2]->UpdateCaption()), "c (Customers)!");
    EXPECT_EQ(U8(sources[2]->CaptionText), "c (Customers)!");
}

TEST_F(EditingTest, NewWhereLinkTakesTheOuterJoinOfTheLinkBesideIt)
{
    // The version is set before the context gets the provider, so the statement is loaded under
    // Oracle 8 rules, where joins are comparisons in WHERE with (+) marks.
    TtlOracleSyntaxProvider oracle;
    oracle.SetServerVersion(TtlQBServerVersionOracle::svOracle8);
    Context.SetSyntaxProvider(&oracle);
    Load("select * from Customers c, Orders o where c.id = o.cust(+)");
    auto sources = First().Datasources();
    // The arguments read left source, left column, right column, right source. Nothing here asks
    // for an outer join: the new link takes LeftAllRows from the existing link between the same
    // two sources, so o.amount gets its (+) just as o.cust has.
    TtlLink* added = First().CreateLinkBetween(sources[0], u"name", u"amount", sources[1]);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->WhereStyle);
    EXPECT_TRUE(added->LeftAllRows);
    EXPECT_EQ(SQL(), "Select * From Customers c, Orders o Where c.id = o.cust(+) And c.name = o.amount(+)");
    // The Oracle provider is a local of this test, so the context must get the fixture's provider
    // back before the local is destroyed.
    Context.SetSyntaxProvider(&Provider);
}

TEST_F(EditingTest, TypedNamesAndDroppedObjectsBindToTheDatasources)
{
    Load("select * from Orders, Customers");
    // A statement that selects only an asterisk still has a row to type into. Each new text
    // replaces the one before and is bound afresh: name exists only in Customers, id exists in
    // both tables, and an unknown name stays as typed, without a prefix.
    TtlSelectItem* row = Rows().Items(0);
    row->SetExpressionText(u"name");
    EXPECT_EQ(U8(row->GetExpressionText()), "Customers.name") << "the column of the datasource that has it";
    ASSERT_NE(row->ColumnName(), nullptr);
    EXPECT_EQ(row->BoundSource(), First().Datasources()[1]->SourceNode());
    row->SetExpressionText(u"id");
    EXPECT_EQ(U8(row->GetExpressionText()), "Customers.id") << "the last datasource first";
    row->SetExpressionText(u"nothing");
    EXPECT_EQ(U8(row->GetExpressionText()), "nothing");

    TtlMetadataObject* customers = Metadata.Container.FindObject(*Context.ParseQualifiedName(u"Customers"));
    ASSERT_NE(customers, nullptr);
    // Customers is already in the FROM list, so the dropped copy gets the alias Customers1. The
    // point becomes the box's Left and Top.
    TtlDatasource* dropped = First().AddMetadataObject(*customers, {300, 40});
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(U8(dropped->GetAlias()), "Customers1");
    EXPECT_EQ(dropped->Left, 300);
    EXPECT_EQ(dropped->Top, 40);
    EXPECT_EQ(dropped->Kind, TtlDatasource::dkTable);

    Load("select * from Orders where id in (select cust from Orders) and exists (select * from Customers)");
    // A sub-select can sit in a criteria cell or in the row's expression, so both are searched.
    // The expression is counted once per criteria cell: a row with no criteria adds nothing, and
    // one with two cells would count its expression twice.
    int proxies = 0;
    for (int i = 0; i < Rows().Count(); ++i)
        for (int k = 0; k < Rows().Items(i)->CriteriaCount(); ++k)
            proxies += CountProxiesOf(Rows().Items(i)->Criteria(k)) + CountProxiesOf(Rows().Items(i)->Expression());
    EXPECT_EQ(proxies, 2) << "each sub-select of the criteria is a model sub-query";
}

TEST_F(EditingTest, BoxColumnsFollowTheFieldsListOrder)
{
    TtlMetadataTable* orders = static_cast<TtlMetadataTable*>(Metadata.Container.FindObject(*Context.ParseQualifiedName(u"Orders")));
    ASSERT_NE(orders, nullptr);
    orders->OwnFields().Items(1)->PrimaryKey = true; // cust
    // Descriptions run against field order: id has b, amount has a, and cust has none. Each sort
    // type below therefore gives a different sequence.
    orders->OwnFields().Items(0)->ShortDescription = u"b";
    orders->OwnFields().Items(2)->ShortDescription = u"a";
    // Clears the query before loading it again, so that the datasource and its field list are
    // built anew under the options and handlers set at that moment.
    auto columns = [&] {
        Builder.SetSQL(u"");
        Load("select * from Orders");
        std::string names;
        TtlMetadataFieldsList& fields = First().Datasources()[0]->SourceNode()->Fields();
        for (int i = 0; i < fields.Count(); ++i)
            names += (i > 0 ? "," : "") + U8(fields.Items(i)->NameStr());
        return names;
    };
    EXPECT_EQ(columns(), "cust,id,amount") << "key fields first";
    // Stays off for the rest of the test. Otherwise cust, as the key, would come first and hide
    // what the sort types do.
    Builder.FieldsListOptions().SetKeyFieldsFirst(false);
    EXPECT_EQ(columns(), "id,cust,amount");
    Builder.FieldsListOptions().SetSortType(flsName);
    EXPECT_EQ(columns(), "amount,cust,id");
    Builder.FieldsListOptions().SetSortType(flsDescription);
    EXPECT_EQ(columns(), "cust,amount,id") << "no description first, then by description";
    // The handler works on the list after it is sorted: cust, amount, id becomes id, cust, amount
    // when the item at 2 moves to 0.
    Builder.OnCustomizeDatasourceFieldsList = [](TtlQueryBuilder&, TtlDatasource&, TtlMetadataFieldsList& fields) {
        fields.Move(2, 0);
    };
    EXPECT_EQ(columns(), "id,cust,amount");
}

TEST_F(EditingTest, AlternateNamesBecomeAliasesWhenAsked)
{
    TtlMetadataObject* orders = Metadata.Container.FindObject(*Context.ParseQualifiedName(u"Orders"));
    orders->GetFields().Items(2)->AltName = u"Total";
    Builder.SelectListOptions().SetCreateColumnAliasesFromAltNames(true);
    // The expected text has the real column name with the alternate name only as its alias, so the
    // builder is told not to write alternate names itself. The id column has no alternate name and
    // so gets no alias.
    Context.SQLBuilderPlain().SetUseAltNames(false);
    Load("select * from Orders");
    TtlDatasource* ds = First().Datasources()[0];
    ds->SetFieldChecked(u"amount", true);
    ds->SetFieldChecked(u"id", true);
    EXPECT_EQ(SQL(), "Select Orders.amount As Total, Orders.id From Orders");
}

TEST_F(EditingTest, GridRowsIgnoreEditsWhileTheGridReloadsAndGoWhenRemoved)
{
    Load("select id, cust from Orders");
    TtlSelectItem* row = Rows().Items(0);
    // While this flag is set the row's setters change nothing, so a grid that writes its cells as
    // it reloads cannot alter the query. The flag must be cleared afterwards, or real edits would
    // be dropped as well.
    Rows().Refreshing = true;
    row->SetExpressionText(u"amount");
    row->SetAliasText(u"x");
    row->SetCriteriaText(0, u"1");
    row->SetSortTypeText(u"Descending");
    Rows().Refreshing = false;
    EXPECT_EQ(SQL(), "Select Orders.id, Orders.cust From Orders");
    // Deleting the row object is enough to remove it: the list and the next generated statement no
    // longer contain it.
    delete Rows().Items(0);
    EXPECT_EQ(SQL(), "Select Orders.cust From Orders") << "a removed row leaves the statement";
    EXPECT_EQ(First().Datasources()[0]->GetImageIndex(), Builder.AddObjectFormOptions().ImageIndexTables());
}

TEST_F(EditingTest, FieldsJoinTheGroupingAndInsertWhereAsked)
{
    Load("select cust, sum(amount) from Orders group by cust");
    TtlDatasource* orders = First().Datasources()[0];
    // The list already groups by cust, and an ungrouped plain column beside it would not be valid
    // SQL, so the new row starts out grouped. Output is a separate switch, set on the returned
    // row.
    TtlSelectItem* added = Rows().AddField(orders, u"id");
    EXPECT_TRUE(added->Grouping()) << "a field added to a grouped list is grouped";
    added->SetOutputByUser(true);
    EXPECT_EQ(SQL(), "Select Orders.cust, Sum(Orders.amount), Orders.id From Orders Group By Orders.cust, Orders.id");

    // Index 0 puts the new row before the existing ones, where AddField put its row at the end.
    Rows().InsertField(0, orders, u"amount")->SetOutputByUser(true);
    EXPECT_EQ(U8(Rows().Items(0)->GetExpressionText()), "Orders.amount");
}

TEST_F(EditingTest, LinksDrawnBetweenColumnsJoinTheSources)
{
    Load("select * from Customers, Orders");
    auto sources = First().Datasources();
    TtlLink* link = First().CreateLinkBetween(sources[0], u"id", u"cust", sources[1]);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->Simple());
    EXPECT_EQ(link->JoinTarget(), sources[1]);
    EXPECT_EQ(link->LeftCardinality, cardOne) << "from the relation Customers -> Orders";
    EXPECT_EQ(link->RightCardinality, cardMany);
    EXPECT_EQ(SQL(), "Select * From Customers Inner Join Orders On Customers.id = Orders.cust");
    EXPECT_EQ(First().FindLink(sources[0], u"id", u"cust", sources[1]), link);

    // The two flags together give the join kind: left alone is Left Join, and adding right to it
    // makes Full Join. Setting the kind works the other way and clears both flags for Inner.
    link->SetLeftAllRows(true);
    EXPECT_TRUE(link->LeftAllRows);
    EXPECT_EQ(SQL(), "Select * From Customers Left Join Orders On Customers.id = Orders.cust");
    link->SetRightAllRows(true);
    EXPECT_EQ(SQL(), "Select * From Customers Full Join Orders On Customers.id = Orders.cust");
    link->SetJoinKind(TSQLJoinKindInner::Class);
    EXPECT_FALSE(link->LeftAllRows || link->RightAllRows);

    // A condition written the other way round still has the target on its right side.
    Load("select * from Customers inner join Orders on Orders.cust = Customers.id");
    sources = First().Datasources();
    ASSERT_EQ(First().Links().size(), 1u);
    // The sources are ordered by the join and not by the text: Customers is left and Orders, the
    // join target, is right, although the condition names Orders first. The cardinalities follow
    // the sources, so the left one is still one.
    EXPECT_EQ(First().Links()[0]->LeftSource(), sources[0]);
    EXPECT_EQ(First().Links()[0]->RightSource(), sources[1]);
    EXPECT_EQ(First().Links()[0]->LeftCardinality, cardOne);
}

TEST_F(EditingTest, RelationsMakeLinksForANewObject)
{
    Load("select * from Orders");
    TtlDatasource* customers = First().AddObject(u"Customers");
    // The result is not the number of links: it is 2 here while Links() holds a single one.
    EXPECT_EQ(First().CreateLinksFromRelations(customers), 2) << "one relation, one link";
    ASSERT_EQ(First().Links().size(), 1u);
    EXPECT_EQ(SQL(), "Select * From Orders Inner Join Customers On Customers.id = Orders.cust");
    // The first call had the key side of the relation as the new source; this one has the child
    // side, so relations are found from either end.
    TtlDatasource* other = First().AddObject(u"Orders");
    EXPECT_EQ(U8(other->GetAlias()), "Orders1");
    EXPECT_EQ(First().CreateLinksFromRelations(other), 2);
}

TEST_F(EditingTest, WhereJoinsCarryTheDialectsOuterJoinMarks)
{
    TtlOracleSyntaxProvider oracle;
    oracle.SetServerVersion(TtlQBServerVersionOracle::svOracle8);
    Context.SetSyntaxProvider(&oracle);
    Load("select * from Customers c, Orders o where c.id = o.cust(+)");
    ASSERT_EQ(First().Links().size(), 1u);
    TtlLink* link = First().Links()[0];
    EXPECT_TRUE(link->WhereStyle);
    EXPECT_TRUE(link->LeftAllRows) << "the mark on the target's column keeps every left row";
    EXPECT_FALSE(link->RightAllRows);

    // The mark stands on the side that may be missing: a right join keeps every Orders row, so (+)
    // moves from o.cust to c.id. Inner removes it, and LeftAllRows puts it back on o.cust.
    link->SetJoinKind(TSQLJoinKindRight::Class);
    EXPECT_EQ(SQL(), "Select * From Customers c, Orders o Where c.id(+) = o.cust");
    link->SetJoinKind(TSQLJoinKindInner::Class);
    EXPECT_EQ(SQL(), "Select * From Customers c, Orders o Where c.id = o.cust");
    link->SetLeftAllRows(true);
    EXPECT_EQ(SQL(), "Select * From Customers c, Orders o Where c.id = o.cust(+)");
    Context.SetSyntaxProvider(&Provider);
}

TEST_F(EditingTest, DerivedTablesFollowTheirSubQuery)
{
    Load("select * from Orders");
    auto* derived = dynamic_cast<TtlDataSourceQuery*>(First().AddDerivedTable());
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(U8(derived->GetAlias()), "Query");
    // The way from a derived table to its editable model: its FROM node holds a statement, which
    // is a proxy, and the proxy leads to the sub-query. Edits to that sub-query show in the outer
    // statement and in the derived table's columns.
    auto* proxy = dynamic_cast<TtlSubSelectStatementProxy*>(static_cast<TSQLFromQuery*>(derived->SourceNode())->Statement());
    ASSERT_NE(proxy, nullptr);
    TtlUnionSubQuery& inner = *proxy->SubQuery()->GetFirstUnionSubQuery();
    TtlDatasource* customers = inner.AddObject(u"Customers");
    customers->SetFieldChecked(u"name", true);
    EXPECT_EQ(SQL(), "Select * From Orders, (Select Customers.name From Customers) Query");
    ASSERT_EQ(derived->SourceNode()->Fields().Count(), 1) << "the derived table's columns follow the select list";
    EXPECT_EQ(U8(derived->SourceNode()->Fields().Items(0)->NameStr()), "name");
    derived->SetFieldChecked(u"name", true);
    EXPECT_EQ(SQL(), "Select Query.name From Orders, (Select Customers.name From Customers) Query");
    EXPECT_EQ(U8(First().AddDerivedTable()->GetAlias()), "Query1");
}

TEST_F(EditingTest, NewBoxesGoToTheHighestFreePlace)
{
    Load("select * from Orders, Customers");
    auto sources = First().Datasources();
    // The first box ends at 10 + 100 = 110 and the second at 10 + 50 = 60. Columns are 210 apart,
    // so they start at 10, 220 and 430.
    sources[0]->Left = 10, sources[0]->Top = 10, sources[0]->Height = 100, sources[0]->Width = 150;
    sources[1]->Left = 220, sources[1]->Top = 10, sources[1]->Height = 50, sources[1]->Width = 150;
    TtlDatasource* added = First().AddObject(u"Orders");
    added->Width = 150;
    const TtlPoint p = First().FindFreePosition(*added, 800, 150, 0);
    EXPECT_EQ(p.X, 430) << "the third column is free at the top";
    EXPECT_EQ(p.Y, 10);
    // A third column would end at 430 + 150 = 580, which fits in 800 but not in 400. Of the two
    // that remain, the second is free sooner, below 60, and the place found is 80. With a step of
    // 25 that becomes 75.
    const TtlPoint narrow = First().FindFreePosition(*added, 400, 150, 0);
    EXPECT_EQ(narrow.X, 220) << "two columns fit: the second is free lower";
    EXPECT_EQ(narrow.Y, 80);
    const TtlPoint snapped = First().FindFreePosition(*added, 400, 150, 25);
    EXPECT_EQ(snapped.Y, 75);
}

TEST_F(EditingTest, ChoiceListsAndNullsOrderingOfARow)
{
    Load("select amount from Orders");
    TtlSelectItem* row = Rows().Items(0);
    // The first choice is empty and means no aggregate, so the sorted part starts at the second.
    std::vector<std::u16string> names = row->GetAggregateNames();
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(names[0].empty());
    EXPECT_NE(std::find(names.begin(), names.end(), u"Sum Distinct"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
    std::vector<std::u16string> choices = row->GetCriteriaForChoices();
    EXPECT_EQ(std::vector<std::u16string>(choices.begin(), choices.begin() + 3),
              (std::vector<std::u16string>{u"Where", u"Group By", u"Having"}));

    // The text is matched without regard to case and read back in its standard form. Nulls
    // ordering is part of the same text, so setting plain Ascending resets it to 0.
    row->SetSortTypeText(u"descending nulls first");
    EXPECT_EQ(U8(row->GetSortTypeText()), "Descending Nulls First");
    EXPECT_EQ(SQL(), "Select Orders.amount From Orders Order By Orders.amount Desc Nulls First");
    row->SetSortTypeText(u"ascending nulls last");
    EXPECT_EQ(U8(row->GetSortTypeText()), "Ascending Nulls Last");
    row->SetSortTypeText(u"Ascending");
    EXPECT_EQ(row->NullsOrdering(), 0);
}

// A name binds to the nearest source that has it, as in SQL: an alias renamed at one level
// rewrites that level's references and the deeper ones that reach out to it (past levels in
// between), never a deeper level's own source of the same name.
TEST_F(EditingTest, RenamingAnAliasRewritesTheReferencesBoundToItsOwnLevel)
{
    // Both levels call their source t and neither reaches outside itself, so renaming one must
    // leave the other's references alone.
    const char* sameName = "select t.id from Orders t where t.cust in (select t.cust from Orders t where t.amount > 1)";
    const char* correlated = "select c.id from Customers c where c.id in (select o.cust from Orders o where o.amount > c.id)";
    const char* twoOut = "select c.id from Customers c where c.id in (select o.cust from Orders o where o.cust in "
                         "(select t.cust from Orders t where t.amount > c.id))";
    // The deepest t.id could mean the t of either outer level, and the nearer one, Orders, takes
    // it. Renaming level 0 to x leaves it as t.id; renaming level 1 to y turns it into y.id.
    const char* shadowed = "select t.id from Customers t where t.id in (select t.cust from Orders t where t.cust in "
                           "(select o.cust from Orders o where o.amount > t.id))";
    struct Case {
        const char* text;
        int level;
        const char16_t* alias;
        const char* expected;
    } cases[] = {
        {sameName, 0, u"x", "Select x.id From Orders x Where x.cust In (Select t.cust From Orders t Where t.amount > 1)"},
        {sameName, 1, u"y", "Select t.id From Orders t Where t.cust In (Select y.cust From Orders y Where y.amount > 1)"},
        {correlated, 0, u"k", "Select k.id From Customers k Where k.id In (Select o.cust From Orders o Where o.amount > k.id)"},
        {correlated, 1, u"p", "Select c.id From Customers c Where c.id In (Select p.cust From Orders p Where p.amount > c.id)"},
        {twoOut, 0, u"k",
         "Select k.id From Customers k Where k.id In (Select o.cust From Orders o Where o.cust In "
         "(Select t.cust From Orders t Where t.amount > k.id))"},
        {shadowed, 0, u"x",
         "Select x.id From Customers x Where x.id In (Select t.cust From Orders t Where t.cust In "
         "(Select o.cust From Orders o Where o.amount > t.id))"},
        {shadowed, 1, u"y",
         "Select t.id From Customers t Where t.id In (Select y.cust From Orders y Where y.cust In "
         "(Select o.cust From Orders o Where o.amount > y.id))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / level " + std::to_string(c.level));
        Load(c.text);
        // Walks down from the outermost query, one child per step. Each text has one sub-query per
        // level, which the assertion confirms before index 0 is used.
        TtlSubQuery* level = &Builder.Query();
        for (int i = 0; i < c.level; ++i) {
            ASSERT_EQ(level->ChildSubQueries().size(), 1u);
            level = level->ChildSubQueries()[0];
        }
        TtlUnionSubQuery& block = *level->ActiveUnionSubQuery();
        ASSERT_EQ(block.Datasources().size(), 1u);
        TtlDatasource& source = *block.Datasources()[0];
        // The level's first column is its own.
        EXPECT_EQ(block.SelectList().Items(0)->BoundSource(), source.SourceNode());
        source.SetAlias(c.alias);
        EXPECT_EQ(SQL(), c.expected);
    }
}

// A level binds against the datasources the levels around it have now: after the outer
// datasource was replaced, a column typed in the sub-query reaches the new one.
TEST_F(EditingTest, ASubQueryBindsToTheDatasourcesAroundItAsTheyAreNow)
{
    Load("select o.id from Orders o where exists (select c.id from Customers c where c.id > 1)");
    ASSERT_EQ(First().Datasources().size(), 1u);
    ASSERT_TRUE(First().DeleteDatasource(First().Datasources()[0]));
    TtlDatasource* outer = First().AddObject(u"Orders", u"k");
    ASSERT_NE(outer, nullptr);
    // The sub-query stands in the WHERE clause and names only its own source, so it must survive
    // the deletion of the outer datasource.
    ASSERT_EQ(Builder.Query().ChildSubQueries().size(), 1u) << SQL();
    TtlUnionSubQuery& inner = *Builder.Query().ChildSubQueries()[0]->ActiveUnionSubQuery();
    TtlSelectItem* typed = inner.SelectList().AddItem();
    typed->SetExpressionText(u"k.amount");
    typed->SetOutput(true);
    EXPECT_EQ(typed->BoundSource(), outer->SourceNode());
    // Renaming proves the binding: the typed k.amount becomes m.amount only if it refers to the
    // new outer source and is not just stored text.
    outer->SetAlias(u"m");
    EXPECT_NE(SQL().find("(Select c.id, m.amount From Customers c"), std::string::npos) << SQL();
}

} // namespace
} // namespace orvex
