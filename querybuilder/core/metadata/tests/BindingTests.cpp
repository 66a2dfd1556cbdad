// Name binding over statements built in code against an offline metadata container.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Statistics.h"
#include "querybuilder/core/metadata/Binding.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

namespace orvex::test {
namespace {

using Parts = std::initializer_list<std::u16string_view>;

// Builds SQL syntax trees by hand, with no parser, so that name binding can be checked against a
// small in-memory schema. The usual path is to make nodes with Col, Op, From and Derived, join
// them with Select, call PrepareAndFixup on the statement, and read the bindings back through
// Block, Source and ColumnOfItem. Builders hand over ownership as unique_ptr, so a test that needs
// a node later takes a raw pointer before moving it into its parent. Nodes are created in the
// fixture's Context, so the fixture must outlive the statements. The schema is shared state: tests
// refer to its tables by index, in the order the constructor adds them.
struct BindFixture {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    // Declared after Context, whose address it takes, so it is built after Context and destroyed
    // before it.
    TtlMetadataContainer Container{nullptr, &Context};
    TtlBaseSQLContext* C = &Context;

    // t1(x integer, y), t2(x, z), dbo.t3(x); t1 is also known as "Ord".
    BindFixture()
    {
        Context.SetSyntaxProvider(&Provider);
        Context.SetMetadataContainer(&Container);
        Container.SetLoadingFlag(true);
        // The order of these calls fixes the indexes tests use: Items(0) is t1, Items(1) is t2 and
        // Items(2) is dbo.t3. A new table belongs after them.
        auto* t1 = Table(u"", u"t1", {u"x", u"y"});
        // x of t1 is the one field given a type here. Parameter tests depend on that: compared
        // with x they expect ftInteger, compared with y they expect 0.
        t1->GetFields().Items(0)->FieldType = ftInteger;
        t1->SetAltName(u"Ord");
        Table(u"", u"t2", {u"x", u"z"});
        Table(u"dbo", u"t3", {u"x"});
    }
    // Runs before the members are destroyed. Container goes before Context, so without this
    // Context would be left pointing at a destroyed container for the rest of the teardown.
    ~BindFixture() { Context.SetMetadataContainer(nullptr); }

    // Adds a table to Container and returns a plain pointer for further changes, such as an
    // alternate name. An empty schema gives an unqualified table.
    TtlMetadataTable* Table(std::u16string_view schema, std::u16string_view name, Parts fields)
    {
        auto* table = Container.AddNew<TtlMetadataTable>();
        table->SetNames(u"", schema, name);
        for (std::u16string_view field : fields)
            table->OwnFields().AddFieldByText(field);
        return table;
    }
    template <class T>
    std::unique_ptr<T> Name(Parts parts)
    {
        // Parts are passed outermost first, but Part(0) of the result is the innermost one: {dbo,
        // t3, x} gives Part(0) = x and Part(2) = dbo.
        auto name = NewNode<T>(C);
        for (std::u16string_view part : parts)
            name->AddPart(part, false);
        return name;
    }
    std::unique_ptr<TSQLFromObject> From(Parts parts, std::u16string_view alias = {})
    {
        auto object = NewNode<TSQLFromObject>(C);
        object->SetName(Name<TSQLDatabaseObject>(parts));
        // An empty alias means no alias node at all, which matters to binding: an aliased source
        // can no longer be reached through its object name, while an unaliased one can.
        if (!alias.empty()) {
            auto a = NewNode<TSQLAliasObjectAlias>(C);
            a->SetAlias(TastTokenIdentifier::CreateWith(C, false, alias));
            object->SetAlias(std::move(a));
        }
        return object;
    }
    std::unique_ptr<TSQLExpressionItem> Col(Parts parts)
    {
        auto e = NewNode<TSQLExpressionColumn>(C);
        // The column starts unbound, holding just the written parts. Its source and field are
        // filled in when the finished statement is prepared.
        e->SetColumn(Name<TSQLObjectColumn>(parts));
        return e;
    }
    std::unique_ptr<TSQLExpressionItem> Param(std::u16string_view name)
    {
        auto p = NewNode<TSQLExpressionParameter>(C);
        p->SetParameterName(TastToken::CreateWithText(C, name));
        return p;
    }
    std::unique_ptr<TSQLExpressionItem> Op(std::unique_ptr<TSQLExpressionItem> l, std::u16string_view op,
                                           std::unique_ptr<TSQLExpressionItem> r)
    {
        // The operator is passed as text, so the same helper builds comparisons such as x = y and
        // arithmetic such as x + y.
        return TSQLExpressionOperatorBinary::CreateBinary(C, std::move(l), op, std::move(r));
    }
    std::unique_ptr<TSQLSelectItem> Item(std::unique_ptr<TSQLExpressionItem> e, std::u16string_view alias = {})
    {
        auto item = NewNode<TSQLSelectItemExpression>(C);
        item->SetExpression(std::move(e));
        // Leaving out the alias changes the result fields: a plain column still gives its own
        // name, but an unnamed expression such as a.x + y adds no field.
        if (!alias.empty()) {
            auto a = NewNode<TSQLAliasExpressionAlias>(C);
            a->SetName(TastTokenIdentifier::CreateWith(C, false, alias));
            item->SetAlias(std::move(a));
        }
        return item;
    }
    std::unique_ptr<TSQLSelectItem> AllOf(Parts parts)
    {
        auto item = NewNode<TSQLSelectItemAllTableColumns>(C);
        item->SetObject(Name<TSQLDatabaseObject>(parts));
        return item;
    }
    std::unique_ptr<TSQLSelectItem> All() { return NewNode<TSQLSelectItemAllColumns>(C); }

    // SELECT items FROM sources [WHERE where] as a statement.
    std::unique_ptr<TSQLSelectStatement> Select(std::vector<std::unique_ptr<TSQLSelectItem>> items,
                                                std::vector<std::unique_ptr<TSQLFromSource>> sources,
                                                std::unique_ptr<TSQLExpressionItem> where = nullptr)
    {
        // The statement gets exactly one block, which is what lets Block take Items(0) without
        // searching.
        auto block = NewNode<TSQLSubQuerySelectExpression>(C);
        auto list = NewNode<TSQLSelectItems>(C);
        for (auto& item : items)
            list->Add(std::move(item));
        block->SetSelectList(std::move(list));
        auto from = NewNode<TSQLFromClause>(C);
        for (auto& source : sources)
            from->Add(std::move(source));
        block->SetFrom(std::move(from));
        // Where may be null, which leaves the block without a condition.
        block->SetWhere(std::move(where));
        auto statement = NewNode<TSQLSelectStatement>(C);
        statement->Add(std::move(block));
        return statement;
    }
    std::unique_ptr<TSQLFromSource> Derived(std::unique_ptr<TSQLSelectStatement> statement, std::u16string_view alias)
    {
        auto query = NewNode<TSQLFromQuery>(C);
        // The inner statement moves into the source, so pointers to its nodes must be taken before
        // this call. They stay valid, because moving a unique_ptr does not move the node.
        query->SetStatement(std::move(statement));
        auto a = NewNode<TSQLAliasObjectAlias>(C);
        a->SetAlias(TastTokenIdentifier::CreateWith(C, false, alias));
        query->SetAlias(std::move(a));
        return query;
    }
    static TSQLSubQuerySelectExpression& Block(TSQLSubSelectStatement& s)
    {
        // The cast is unchecked. It holds for statements made by Select, whose first item is a
        // select block, and not for one whose first item is some other kind of node.
        return *static_cast<TSQLSubQuerySelectExpression*>(s.Items(0));
    }
    static TSQLObjectColumn& ColumnOfItem(TSQLSubSelectStatement& s, int index)
    {
        // Needs an item made by Item from a plain column. An item from All or AllOf has another
        // type, and an expression such as x + y is not itself a column to dereference.
        auto* item = static_cast<TSQLSelectItemExpression*>(Block(s).SelectList()->Item(index));
        return *ColumnOfExpression(item->Expression());
    }
    static TSQLFromSource* Source(TSQLSubSelectStatement& s, int index) { return Block(s).From()->Items(index); }
    std::u16string Text(TSQLQualifiedName& name) { return NodeToSQLText(name, Context.SQLBuilderPlain()); }
    // The parts alone, outermost first (a bound column is written through its source).
    static std::u16string PartsText(const TSQLQualifiedName& name)
    {
        std::u16string text;
        // Counts down because the outermost part has the highest index. For q.z, Part(1) gives
        // "q." and Part(0) gives "z" without a dot. A name with no parts gives an empty string.
        for (int i = name.PartCount() - 1; i >= 0; --i)
            text += name.Part(i)->Text() + (i > 0 ? u"." : u"");
        return text;
    }
    std::vector<std::u16string> ResultNames(TtlMetadataFieldsList& fields)
    {
        std::vector<std::u16string> names;
        // Keeps list order and duplicates, so a test can check the position of each field as well
        // as its name.
        for (int i = 0; i < fields.Count(); ++i)
            names.push_back(fields.Items(i)->NameStr());
        return names;
    }
};

template <class... T>
std::vector<std::unique_ptr<TSQLSelectItem>> Items(std::unique_ptr<T>... items)
{
    // Filled by push_back because a braced list would have to copy its elements and unique_ptr
    // cannot be copied. The comma fold runs left to right, so items keep the order of the
    // arguments, and each derived pointer converts to the base type on the way in.
    std::vector<std::unique_ptr<TSQLSelectItem>> list;
    (list.push_back(std::move(items)), ...);
    return list;
}

template <class... T>
std::vector<std::unique_ptr<TSQLFromSource>> Sources(std::unique_ptr<T>... sources)
{
    // Order matters here too: Source finds sources by index, and an unqualified column held by two
    // sources binds to the later one.
    std::vector<std::unique_ptr<TSQLFromSource>> list;
    (list.push_back(std::move(sources)), ...);
    return list;
}

TEST(NameBinding, ColumnsBindToTheirSources)
{
    // Each case: a statement, the select item looked at, the source it binds to (-1 none) and
    // the column as written afterwards.
    struct Case {
        const char* What;
        // A function rather than a ready statement, because the nodes must be created in the
        // context of the fixture made for that case.
        std::function<std::unique_ptr<TSQLSelectStatement>(BindFixture&)> Make;
        int Item, Source;
        std::u16string_view Written;
    } cases[] = {
        {"qualified by the first alias",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"a", u"x"})), f.Item(f.Col({u"x"}))), Sources(f.From({u"t1"}, u"a"), f.From({u"t2"}, u"b"))); },
         0, 0, u"x"},
        {"unqualified, the last source holding it",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"a", u"x"})), f.Item(f.Col({u"x"}))), Sources(f.From({u"t1"}, u"a"), f.From({u"t2"}, u"b"))); },
         1, 1, u"x"},
        {"only one source holds it",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"y"}))), Sources(f.From({u"t1"}, u"a"), f.From({u"t2"}, u"b"))); },
         0, 0, u"y"},
        {"alternate name in another case",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"ORD", u"y"}))), Sources(f.From({u"ord"}))); },
         0, 0, u"y"},
        {"three parts naming schema and object",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"dbo", u"t3", u"x"}))), Sources(f.From({u"t1"}), f.From({u"dbo", u"t3"}))); },
         0, 1, u"x"},
        {"object name as qualifier",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"T2", u"z"}))), Sources(f.From({u"t1"}), f.From({u"t2"}))); },
         0, 1, u"z"},
        {"unknown qualifier stays as written",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"q", u"z"}))), Sources(f.From({u"t1"}))); },
         0, -1, u"q.z"},
        {"an alias hides the object name",
         [](BindFixture& f) { return f.Select(Items(f.Item(f.Col({u"t1", u"x"}))), Sources(f.From({u"t1"}, u"a"))); },
         0, -1, u"t1.x"},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps bindings and metadata from one statement out of the next.
        // It is declared before the statement, so it is destroyed after it.
        BindFixture f;
        auto statement = c.Make(f);
        statement->PrepareAndFixup({}, {});
        TSQLObjectColumn& column = BindFixture::ColumnOfItem(*statement, c.Item);
        // The index becomes a node pointer after preparation, and -1 becomes null, so one
        // comparison covers bound and unbound cases.
        TSQLFromSource* expected = c.Source < 0 ? nullptr : BindFixture::Source(*statement, c.Source);
        EXPECT_EQ(column.Source(), expected) << c.What;
        // Binding strips the qualifier from the parts, since the source now supplies it: dbo.t3.x
        // is left with x. An unbound name keeps its parts, as q.z does.
        EXPECT_EQ(U8(BindFixture::PartsText(column)), U8(c.Written)) << c.What;
        // The sources here are known tables, so a bound column must also have found its field.
        // Without metadata the two can differ, as when an alias alone binds the column.
        EXPECT_EQ(column.MetadataField() != nullptr, expected != nullptr) << c.What;
    }
}

TEST(NameBinding, FromObjectsFindTheirMetadataObjects)
{
    BindFixture f;
    // The three sources cover a match by alternate name, a match by real name in another case, and
    // a name the container does not hold.
    auto statement = f.Select(Items(f.All()), Sources(f.From({u"ord"}), f.From({u"T2"}, u"b"), f.From({u"missing"})));
    statement->PrepareAndFixup({}, {});
    auto* ord = static_cast<TSQLFromObject*>(BindFixture::Source(*statement, 0));
    EXPECT_EQ(ord->GetMetadataObject(), f.Container.Items(0));
    // Binding replaces the written ord with the table's real name, while the plain builder below
    // still shows the alternate name.
    EXPECT_EQ(BindFixture::PartsText(*ord->Name()), u"t1");
    EXPECT_EQ(f.Text(*ord->Name()), u"Ord"); // written through its source
    EXPECT_EQ(ord->Name()->Source(), ord);
    EXPECT_EQ(BindFixture::Source(*statement, 1)->GetMetadataObject(), f.Container.Items(1));
    // An unknown object is not an error: it stays in the FROM clause with no metadata object and
    // no fields.
    EXPECT_EQ(BindFixture::Source(*statement, 2)->GetMetadataObject(), nullptr);
    EXPECT_EQ(BindFixture::Source(*statement, 2)->Fields().Count(), 0);
    // The star takes the fields source by source: x, y from t1, then x, z from t2, and nothing
    // from missing. The repeated x is kept.
    EXPECT_EQ(f.ResultNames(BindFixture::Block(*statement).ResultFields()),
              (std::vector<std::u16string>{u"x", u"y", u"x", u"z"}));
    // A second pass re-derives the same bindings.
    statement->PrepareAndFixup({}, {});
    EXPECT_EQ(ord->GetMetadataObject(), f.Container.Items(0));
    // Four again, not eight: a second pass must replace the result fields rather than add to them.
    EXPECT_EQ(BindFixture::Block(*statement).ResultFields().Count(), 4);
}

TEST(NameBinding, CorrelatedSubQueriesSeeOuterSources)
{
    BindFixture f;
    // select * from t1 where exists(select * from t2 where x = 1 and y = 2)
    auto inner = f.Select(Items(f.All()), Sources(f.From({u"t2"})), f.Op(f.Col({u"x"}), u"=", f.Col({u"y"})));
    // Both pointers are taken while inner still owns the tree, because inner is moved into the
    // exists node below.
    auto* innerWhere = static_cast<TSQLExpressionOperatorBinary*>(BindFixture::Block(*inner).Where());
    TSQLFromSource* innerSource = BindFixture::Source(*inner, 0);
    auto exists = NewNode<TSQLExpressionExists>(f.C);
    exists->SetSubQuery(std::move(inner));
    auto outer = f.Select(Items(f.All()), Sources(f.From({u"t1"})), std::move(exists));
    outer->PrepareAndFixup({}, {});
    // Both t1 and t2 have an x, and the inner source wins.
    EXPECT_EQ(ColumnOfExpression(innerWhere->Operand())->Source(), innerSource);
    // t2 has no y, so the search goes on to the enclosing statement and finds it in t1.
    EXPECT_EQ(ColumnOfExpression(innerWhere->RightOperand())->Source(), BindFixture::Source(*outer, 0));
}

TEST(NameBinding, DerivedTablesSeeOnlyTheirOwnSources)
{
    BindFixture f;
    // select d.y from t1, (select y, x as w from t2) d
    auto inner = f.Select(Items(f.Item(f.Col({u"y"})), f.Item(f.Col({u"x"}), u"w")), Sources(f.From({u"t2"})));
    TSQLObjectColumn& innerY = BindFixture::ColumnOfItem(*inner, 0);
    auto outer = f.Select(Items(f.Item(f.Col({u"d", u"w"}))), Sources(f.From({u"t1"}), f.Derived(std::move(inner), u"d")));
    outer->PrepareAndFixup({}, {});
    // t2 has no y. t1 has one, but it stands beside the derived table rather than around it, so
    // the column must stay unbound.
    EXPECT_EQ(innerY.Source(), nullptr);
    TSQLFromSource* derived = BindFixture::Source(*outer, 1);
    // The derived table offers its result names: the unbound y still counts under its written
    // name, and x appears under its alias w.
    EXPECT_EQ(f.ResultNames(derived->Fields()), (std::vector<std::u16string>{u"y", u"w"}));
    EXPECT_EQ(BindFixture::ColumnOfItem(*outer, 0).Source(), derived);
    EXPECT_EQ(BindFixture::PartsText(BindFixture::ColumnOfItem(*outer, 0)), u"w");
    // The part alone is w. The d comes from the source the column is bound to, so changing that
    // source's alias would change this text.
    EXPECT_EQ(f.Text(BindFixture::ColumnOfItem(*outer, 0)), u"d.w");
}

TEST(NameBinding, WithItemsAreVisibleToTheStatementButNotToDerivedTables)
{
    BindFixture f;
    // with w(k) as (select x from t1) select k from w, (select * from w) d
    auto withQuery = f.Select(Items(f.Item(f.Col({u"x"}))), Sources(f.From({u"t1"})));
    auto item = NewNode<TSQLWithClauseItem>(f.C);
    item->SetQueryName(TastTokenIdentifier::CreateWith(f.C, false, u"w"));
    auto columns = NewNode<TastNodeWithList>(f.C);
    columns->Add(TastTokenIdentifier::CreateWith(f.C, false, u"k"));
    // The column list renames the query's result by position, so x of t1 is seen outside as k.
    item->SetColumnList(std::move(columns));
    item->SetQuery(std::move(withQuery));
    // Kept because item is moved into the clause two lines below, and the test later compares this
    // pointer with the source's WithItem.
    TSQLWithClauseItem* w = item.get();
    auto with = NewNode<TSQLWithClause>(f.C);
    with->Add(std::move(item));
    auto derivedStatement = f.Select(Items(f.All()), Sources(f.From({u"w"})));
    TSQLFromSource* innerW = BindFixture::Source(*derivedStatement, 0);
    auto statement = f.Select(Items(f.Item(f.Col({u"k"}))), Sources(f.From({u"w"}), f.Derived(std::move(derivedStatement), u"d")));
    // Must come before PrepareAndFixup, or the name w in FROM would have no WITH item to find.
    statement->SetWith(std::move(with));
    statement->PrepareAndFixup({}, {});
    auto* outerW = static_cast<TSQLFromObject*>(BindFixture::Source(*statement, 0));
    EXPECT_EQ(outerW->WithItem, w);
    EXPECT_EQ(f.ResultNames(w->ResultFields()), std::vector<std::u16string>{u"k"});
    EXPECT_EQ(BindFixture::ColumnOfItem(*statement, 0).Source(), outerW);
    // The same name inside the derived table does not reach the WITH item. The container has no w
    // either, so that source ends up with no fields.
    EXPECT_EQ(static_cast<TSQLFromObject*>(innerW)->WithItem, nullptr);
    EXPECT_EQ(innerW->Fields().Count(), 0);
}

TEST(NameBinding, ResultFieldsOfBlocks)
{
    BindFixture f;
    // select a.*, x + 1, y as yy, x + 1 as s from t1 a, t2 b
    auto statement = f.Select(Items(f.AllOf({u"b"}), f.Item(f.Op(f.Col({u"a", u"x"}), u"+", f.Col({u"y"}))),
                                    f.Item(f.Col({u"y"}), u"yy"), f.Item(f.Op(f.Col({u"x"}), u"+", f.Col({u"z"})), u"s")),
                              Sources(f.From({u"t1"}, u"a"), f.From({u"t2"}, u"b")));
    statement->PrepareAndFixup({}, {});
    TtlMetadataFieldsList& result = BindFixture::Block(*statement).ResultFields();
    // Traced item by item: b.* gives x and z, the unnamed sum gives nothing, and the two aliased
    // items give yy and s.
    EXPECT_EQ(f.ResultNames(result), (std::vector<std::u16string>{u"x", u"z", u"yy", u"s"}));
    auto* all = static_cast<TSQLSelectItemAllTableColumns*>(BindFixture::Block(*statement).SelectList()->Item(0));
    EXPECT_EQ(all->Object()->Source(), BindFixture::Source(*statement, 1));
    EXPECT_EQ(all->Object()->PartCount(), 0); // written through its source
}

TEST(NameBinding, ParametersLearnWhatTheyAreComparedWith)
{
    struct Case {
        const char* What;
        std::function<std::unique_ptr<TSQLExpressionItem>(BindFixture&)> Where;
        // The operator expected reads as if the column stood on the left. An empty SourceName also
        // means that no metadata object is expected.
        std::u16string_view Operator, FieldName, SourceName;
        int DataType;
    } cases[] = {
        {"column left", [](BindFixture& f) { return f.Op(f.Col({u"x"}), u">", f.Param(u":p")); }, u">", u"x", u"t1", ftInteger},
        {"parameter left", [](BindFixture& f) { return f.Op(f.Param(u":p"), u">", f.Col({u"x"})); }, u"<", u"x", u"t1", ftInteger},
        {"parameter left of <=", [](BindFixture& f) { return f.Op(f.Param(u":p"), u"<=", f.Col({u"y"})); }, u">=", u"y", u"t1", 0},
        {"unbound column", [](BindFixture& f) { return f.Op(f.Col({u"q"}), u"=", f.Param(u":p")); }, u"=", u"q", u"", 0},
        {"not a comparison", [](BindFixture& f) { return f.Op(f.Col({u"x"}), u"+", f.Param(u":p")); }, u"", u"", u"", 0},
        {"like pattern",
         [](BindFixture& f) {
             auto like = NewNode<TSQLExpressionLikeTemplate>(f.C);
             like->SetOperand(f.Col({u"y"}));
             like->OperatorWord = u"Like";
             // The negation becomes part of the operator text, hence Not Like in the expected
             // value.
             like->IsNot = true;
             like->SetPattern(f.Param(u":p"));
             return std::unique_ptr<TSQLExpressionItem>(std::move(like));
         },
         u"Not Like", u"y", u"t1", 0},
        {"tested value of a like",
         [](BindFixture& f) {
             auto like = NewNode<TSQLExpressionLikeTemplate>(f.C);
             // With the parameter as the tested value instead of the pattern, nothing is learned,
             // even though the other side is a known column.
             like->SetOperand(f.Param(u":p"));
             like->OperatorWord = u"Like";
             like->SetPattern(f.Col({u"y"}));
             return std::unique_ptr<TSQLExpressionItem>(std::move(like));
         },
         u"", u"", u"", 0},
        {"between high bound",
         [](BindFixture& f) {
             auto between = NewNode<TSQLExpressionBetween>(f.C);
             between->SetOperand(f.Col({u"x"}));
             between->SetLowBound(f.Col({u"y"}));
             between->SetHighBound(f.Param(u":p"));
             // A value is outside the range when it is below the low bound or above the high one.
             // For the high bound the negated test is therefore x > :p, where a plain BETWEEN
             // would give <=.
             between->IsNot = true;
             return std::unique_ptr<TSQLExpressionItem>(std::move(between));
         },
         u">", u"x", u"t1", ftInteger},
        {"in list",
         [](BindFixture& f) {
             auto in = NewNode<TSQLExpressionInSet>(f.C);
             in->SetOperand(f.Col({u"x"}));
             auto values = NewNode<TSQLExpressionsList>(f.C);
             values->Add(f.Param(u":p"));
             in->SetValueList(std::move(values));
             return std::unique_ptr<TSQLExpressionItem>(std::move(in));
         },
         u"In", u"x", u"t1", ftInteger},
    };
    for (const Case& c : cases) {
        BindFixture f;
        auto where = c.Where(f);
        std::vector<TastNodeBase*> nodes;
        // Collected before where is moved into the statement. The node stays at the same address,
        // so the pointer still works after preparation.
        CollectDescendants(where.get(), nodes);
        TSQLExpressionParameter* parameter = nullptr;
        for (TastNodeBase* node : nodes)
            if (node->InheritsFrom(TSQLExpressionParameter::Class))
                parameter = static_cast<TSQLExpressionParameter*>(node);
        // An ASSERT rather than an EXPECT, because the checks below dereference the pointer.
        ASSERT_NE(parameter, nullptr) << c.What;
        auto statement = f.Select(Items(f.All()), Sources(f.From({u"t1"})), std::move(where));
        statement->PrepareAndFixup({}, {});
        // A parameter on the left flips the operator: :p > x is recorded as x < :p, and :p <= y as
        // y >= :p.
        EXPECT_EQ(U8(parameter->CompareOperator), U8(c.Operator)) << c.What;
        EXPECT_EQ(U8(parameter->FieldName), U8(c.FieldName)) << c.What;
        // This is the table's real name t1, not its alternate name Ord. For an unbound column the
        // field name is kept, but the source name is empty.
        EXPECT_EQ(U8(parameter->SourceName), U8(c.SourceName)) << c.What;
        EXPECT_EQ(parameter->DataType, c.DataType) << c.What;
        EXPECT_EQ(parameter->MetadataObject, c.SourceName.empty() ? nullptr : f.Container.Items(0)) << c.What;
    }
}

TEST(NameBinding, AlternateNamesAreWrittenWithClosingQuotesDoubled)
{
    struct Case {
        // With quoting on, a quote inside the name is doubled and the whole is wrapped, so Big "O"
        // becomes "Big ""O""". With icNone the name is written raw, with no wrapping and no
        // doubling.
        std::u16string_view AltName;
        TtlIdentQuotation Quotation;
        bool UseAltNames;
        std::string_view Source, Column;
    } cases[] = {
        {u"Ord", TtlIdentQuotation::icIfNeed, true, "Ord", "Ord.Amount"},
        {u"Big \"O\"", TtlIdentQuotation::icIfNeed, true, "\"Big \"\"O\"\"\"", "\"Big \"\"O\"\"\".Amount"},
        {u"Ord", TtlIdentQuotation::icAll, true, "\"Ord\"", "\"Ord\".\"Amount\""},
        {u"Big \"O\"", TtlIdentQuotation::icNone, true, "Big \"O\"", "Big \"O\".Amount"},
        {u"Ord", TtlIdentQuotation::icIfNeed, false, "t1", "t1.x"},
    };
    for (const Case& c : cases) {
        BindFixture f;
        // Replaces the Ord set by the fixture, so that each case controls the name of both the
        // table and its x field.
        f.Container.Items(0)->SetAltName(c.AltName);
        f.Container.Items(0)->GetFields().Items(0)->AltName = u"Amount";
        auto statement = f.Select(Items(f.Item(f.Col({u"x"}))), Sources(f.From({u"t1"})));
        statement->PrepareAndFixup({}, {});
        // The alternate names are applied by the builder and not by binding: the same bound tree
        // gives Ord.Amount or t1.x, depending on the flags.
        TSQLBuilderFast builder;
        builder.SetQuoteIdentifiers(c.Quotation);
        builder.SetUseAltNames(c.UseAltNames);
        EXPECT_EQ(U8(NodeToSQLText(*BindFixture::Source(*statement, 0), builder)), c.Source);
        EXPECT_EQ(U8(NodeToSQLText(BindFixture::ColumnOfItem(*statement, 0), builder)), c.Column);
    }
}

TEST(NameBinding, VirtualObjectsAndFieldsAreExpandedWhenAsked)
{
    BindFixture f;
    auto* v = f.Container.AddNew<TtlMetadataView>();
    v->SetNames(u"", u"", u"v");
    // Makes v a virtual object that stands for t2. Its own fields are added by hand below, so d
    // can carry an expression that t2 has no field for.
    v->SetExpression(u"t2");
    v->OwnFields().AddFieldByText(u"x");
    TtlMetadataField* doubled = v->OwnFields().AddFieldByText(u"d");
    // The text and the tree describe the same expression. The x columns in the tree have no
    // qualifier, and one is added when the field is expanded.
    doubled->SetExpressionTree(u"x + x", f.Op(f.Col({u"x"}), u"+", f.Col({u"x"})));
    auto statement = f.Select(Items(f.Item(f.Col({u"d"}))), Sources(f.From({u"v"})));
    statement->PrepareAndFixup({}, {});
    TSQLBuilderFast builder;
    EXPECT_EQ(U8(NodeToSQLText(*BindFixture::Source(*statement, 0), builder)), "v");
    EXPECT_EQ(U8(NodeToSQLText(BindFixture::ColumnOfItem(*statement, 0), builder)), "v.d");
    // Both flags go on the same builder over the same tree, so expansion is purely a matter of
    // writing and needs no second binding pass.
    builder.SetExpandVirtualObjects(true);
    builder.SetExpandVirtualFields(true);
    // The view's name turns into the alias of its expression, which keeps the qualifier v valid in
    // the columns below.
    EXPECT_EQ(U8(NodeToSQLText(*BindFixture::Source(*statement, 0), builder)), "t2 v");
    EXPECT_EQ(U8(NodeToSQLText(BindFixture::ColumnOfItem(*statement, 0), builder)), "v.x + v.x");
    // As a select item the expanded field also gets As d, so the result column keeps its name.
    // Inside a larger expression no alias is written, as the line above shows.
    EXPECT_EQ(U8(NodeToSQLText(*BindFixture::Block(*statement).SelectList()->Item(0), builder)), "v.x + v.x As d");
}

// The query model's stand-in: holds the statement it replaced and writes it.
class HoldingProxy : public TSQLSubSelectStatementProxy {
    // Declares the class identity that InheritsFrom(HoldingProxy::Class) checks in the test. It is
    // paired with AST_CLASS_DEF below the class.
    AST_CLASS_DECL()
public:
    using TSQLSubSelectStatementProxy::TSQLSubSelectStatementProxy;
    // Owns the replaced statement. It is null until TakeStatement runs, so CreateStatement must
    // not be called before that.
    std::unique_ptr<TSQLSubSelectStatement> Held;
    std::unique_ptr<TSQLSubSelectStatement> CreateStatement(TtlBaseSQLContext* context) const override
    {
        // Returns a clone and keeps the original, so it can be called more than once. CreateClone
        // yields a raw pointer, which is wrapped at once to give the caller ownership.
        return std::unique_ptr<TSQLSubSelectStatement>(static_cast<TSQLSubSelectStatement*>(Held->CreateClone(context)));
    }
    void TakeStatement(std::unique_ptr<TSQLSubSelectStatement> statement, void* data) override
    {
        // The data pointer is the one given to ReplaceSubSelectsInTree and must point to an int.
        // It counts how many statements were handed over.
        ++*static_cast<int*>(data);
        Held = std::move(statement);
    }
};
AST_CLASS_DEF(HoldingProxy, TSQLSubSelectStatementProxy);

TEST(SubSelects, EverySubSelectIsReplacedByTheFactorysProduct)
{
    BindFixture f;
    // select * from (select x from t1) d where exists(select * from t2 where z in (select y from t1))
    auto innermost = f.Select(Items(f.Item(f.Col({u"y"}))), Sources(f.From({u"t1"})));
    auto in = NewNode<TSQLExpressionInSubQuery>(f.C);
    in->SetOperand(f.Col({u"z"}));
    in->SetSubQuery(std::move(innermost));
    auto existsQuery = f.Select(Items(f.All()), Sources(f.From({u"t2"})), std::move(in));
    auto exists = NewNode<TSQLExpressionExists>(f.C);
    exists->SetSubQuery(std::move(existsQuery));
    auto statement = f.Select(Items(f.All()),
                              Sources(f.Derived(f.Select(Items(f.Item(f.Col({u"x"}))), Sources(f.From({u"t1"}))), u"d")),
                              std::move(exists));
    TSQLBuilderFast builder;
    // Taken before the replacement, as the reference for the final check. The statement is not
    // prepared, so the names are written as they were built.
    const std::u16string before = NodeToSQLText(*statement, builder);
    int made = 0;
    ReplaceSubSelectsInTree(statement.get(), &made, &TSQLSubSelectStatementProxy::CreateProxy<HoldingProxy>);
    // The outer two are replaced; the one inside a replaced statement now belongs to the proxy.
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(BindFixture::Source(*statement, 0)->InheritsFrom(TSQLFromQuery::Class));
    EXPECT_TRUE(static_cast<TSQLFromQuery*>(BindFixture::Source(*statement, 0))->Statement()->InheritsFrom(HoldingProxy::Class));
    // Replacement must not show in the SQL: each proxy writes the statement it holds.
    EXPECT_EQ(NodeToSQLText(*statement, builder), before);
}

TEST(MetadataNames, FromObjectForAMetadataObject)
{
    BindFixture f;
    auto* orders = f.Table(u"dbo", u"orders", {u"id"});
    auto alias = TastTokenIdentifier::CreateWith(f.C, false, u"o");
    // The alias is passed as a raw pointer, so the test keeps ownership of its own token.
    auto source = CreateFromObjectForMetadataObject(f.C, *orders, alias.get());
    // The source comes back already bound to its object, with no PrepareAndFixup call.
    EXPECT_EQ(source->GetMetadataObject(), orders);
    EXPECT_EQ(source->Name()->Source(), source.get());
    TSQLBuilderFast builder;
    EXPECT_EQ(U8(NodeToSQLText(*source, builder)), "dbo.orders o");
    orders->SetAltName(u"Order lines.2024");
    auto named = CreateFromObjectForMetadataObject(f.C, *orders, nullptr);
    // The dot in the alternate name must not split it. It stays a single part, and the schema dbo
    // is not put in front.
    EXPECT_EQ(named->Name()->PartCount(), 1);
    // Quoted because of the spaces and the dot. Unquoted, the text would read as several names.
    EXPECT_EQ(U8(NodeToSQLText(*named, builder)), "\"Order lines.2024\"");
}

TEST(MetadataNames, CustomAggregatesMatchAnyVariantOfTheName)
{
    BindFixture f;
    f.Container.DefaultSchemas().AddIdentifierText(u"s1");
    f.Container.DefaultSchemas().AddIdentifierText(u"s2");
    auto name = f.Name<TSQLQualifiedName>({u"f"});
    auto variants = f.Context.GetNameVariants(*name);
    std::vector<std::u16string> texts;
    for (int i = 0; i < variants->Count(); ++i)
        texts.push_back(variants->Items(i)->GetSQLText());
    // The name as written comes first, followed by one variant per default schema in the order
    // they were added.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"f", u"s1.f", u"s2.f"}));

    f.Container.CustomAggregateFunctions().Add(*f.Name<TSQLQualifiedName>({u"s2", u"Median"}));
    // The unqualified name matches through its variant with s2, and letter case is ignored.
    EXPECT_TRUE(f.Context.IsCustomAggregate(*f.Name<TSQLQualifiedName>({u"MEDIAN"})));
    EXPECT_TRUE(f.Context.IsCustomAggregate(*f.Name<TSQLQualifiedName>({u"s2", u"median"})));
    // A schema given explicitly is not replaced by a default one, so s3.median does not match
    // s2.Median.
    EXPECT_FALSE(f.Context.IsCustomAggregate(*f.Name<TSQLQualifiedName>({u"s3", u"median"})));
    auto written = f.Name<TSQLQualifiedName>({u"median"});
    f.Context.NormalizeAggregateName(*written);
    // Normalizing takes both the schema and the spelling from the registered name, so median
    // becomes s2.Median.
    EXPECT_EQ(written->GetSQLText(), u"s2.Median");
}

TEST(NameBinding, StatisticsCountTheObjectsAndColumnsNamesReferTo)
{
    BindFixture f;
    // select o.x, o.y, o.x, q.z from t1 o
    auto statement = f.Select(Items(f.Item(f.Col({u"o", u"x"})), f.Item(f.Col({u"o", u"y"})), f.Item(f.Col({u"o", u"x"})),
                                    f.Item(f.Col({u"q", u"z"}))),
                              Sources(f.From({u"t1"}, u"o")));
    statement->PrepareAndFixup({}, {});
    // Counting comes after binding, because statistics are kept for the objects and fields that
    // names were bound to. Clearing first makes the counts below come from this one pass.
    statement->ClearStatistics();
    EXPECT_GT(statement->CountStatistics(), 0);
    TtlStatsObjects& objects = *statement->StatsObjects();
    ASSERT_EQ(objects.Count(), 1);
    EXPECT_EQ(objects.Items(0)->MetadataObject, f.Container.Items(0));
    EXPECT_EQ(objects.Items(0)->Aliases().Count(), 1);
    TtlStatsColumns& columns = *statement->StatsColumns();
    ASSERT_EQ(columns.Count(), 2) << "x once, y once; the unbound q.z names no object";
    EXPECT_EQ(columns.Items(0)->MetadataObject, f.Container.Items(0));
    EXPECT_EQ(columns.Items(0)->ColumnName()->Part(0)->Text(), u"x");
    EXPECT_EQ(columns.Items(1)->ColumnName()->Part(0)->Text(), u"y");
    // Each result field of the block carries what its select item uses.
    TtlMetadataFieldsList& result = BindFixture::Block(*statement).ResultFields();
    // Result fields are not merged the way statistics are: the repeated o.x and the unbound q.z
    // each keep a field, which makes four.
    ASSERT_EQ(result.Count(), 4);
    ASSERT_EQ(result.Items(1)->StatsColumns().Count(), 1);
    EXPECT_EQ(result.Items(1)->StatsColumns().Items(0)->ColumnName()->Part(0)->Text(), u"y");
    // The field for q.z exists but carries no column, because its name was bound to nothing.
    EXPECT_EQ(result.Items(3)->StatsColumns().Count(), 0);

    auto all = f.Select(Items(f.All()), Sources(f.From({u"t2"})));
    all->PrepareAndFixup({}, {});
    all->ClearStatistics();
    all->CountStatistics();
    TtlMetadataFieldsList& allResult = BindFixture::Block(*all).ResultFields();
    ASSERT_EQ(allResult.Count(), 2);
    // A field that comes from a star is also credited to its table. Index 1 is z, and the object
    // is t2.
    ASSERT_EQ(allResult.Items(1)->StatsObjects().Count(), 1);
    EXPECT_EQ(allResult.Items(1)->StatsObjects().Items(0)->MetadataObject, f.Container.Items(1));
}

TEST(MetadataNames, AggregateNamesLeaveOutTheDefaultDatabase)
{
    struct Case {
        // An initializer_list does not own its elements. Here the braces that initialize the local
        // array keep the parts alive as long as cases. Assigning a new list to Name later would
        // leave it dangling.
        Parts Name;
        TtlObjectPrefixSkipping Mode;
        std::string_view Written;
    } cases[] = {
        {{u"count"}, TtlObjectPrefixSkipping::opsSkipAll, "count(*)"},
        {{u"sales", u"dbo", u"median"}, TtlObjectPrefixSkipping::opsSkipAll, "dbo.median(*)"},
        {{u"sales", u"dbo", u"median"}, TtlObjectPrefixSkipping::opsSkipNone, "sales.dbo.median(*)"},
        {{u"other", u"dbo", u"median"}, TtlObjectPrefixSkipping::opsSkipAll, "other.dbo.median(*)"},
        {{u"median"}, TtlObjectPrefixSkipping::opsSkipAll, "median(*)"},
    };
    BindFixture f;
    // The name is a temporary that is destroyed at the end of this statement, so the test has no
    // pointer to it afterwards.
    f.Container.SetDefaultDatabase(f.Name<TSQLQualifiedName>({u"sales"}).get());
    for (const Case& c : cases) {
        auto aggregate = NewNode<TSQLExpressionAggregate>(f.C);
        aggregate->SetName(f.Name<TSQLQualifiedName>(c.Name));
        TSQLBuilderFast builder;
        builder.SetObjectPrefixSkipping(c.Mode);
        // Only the database part is dropped, and only when it equals the default: sales.dbo.median
        // becomes dbo.median, while other.dbo.median stays whole. With no arguments the call is
        // written with (*).
        EXPECT_EQ(U8(NodeToSQLText(*aggregate, builder)), c.Written);
    }
}

TEST(NameBinding, NodeListSourcesNameTheirColumns)
{
    BindFixture f;
    auto source = NewNode<TSQLFromNodesList>(f.C);
    auto nodes = NewNode<TastNodeWithList>(f.C);
    nodes->AddKeyword(u"Values");
    nodes->AddSymbol(u"(1, 2)", true, 3);
    source->SetSourceNodes(std::move(nodes));
    auto alias = NewNode<TSQLAliasObjectAlias>(f.C);
    alias->SetAlias(TastTokenIdentifier::CreateWith(f.C, false, u"v"));
    source->SetAlias(std::move(alias));
    auto columns = NewNode<TastNodeWithList>(f.C);
    columns->Add(TastTokenIdentifier::CreateWith(f.C, false, u"a"));
    columns->Add(TastTokenIdentifier::CreateWith(f.C, false, u"b"));
    // The names must come from this list, since a source made of raw nodes has no metadata object
    // to supply fields.
    source->SetColumnList(std::move(columns));
    auto statement = f.Select(Items(f.Item(f.Col({u"v", u"b"}))), Sources(std::move(source)));
    statement->PrepareAndFixup({}, {});
    TSQLFromSource* list = BindFixture::Source(*statement, 0);
    EXPECT_EQ(f.ResultNames(list->Fields()), (std::vector<std::u16string>{u"a", u"b"}));
    // The listed names bind like real fields: v.b finds the source through its alias v and the
    // column b in its list.
    EXPECT_EQ(BindFixture::ColumnOfItem(*statement, 0).Source(), list);
    TSQLBuilderFast builder;
    EXPECT_EQ(U8(NodeToSQLText(*list, builder)), "Values (1, 2) v(a, b)");
}

TEST(NameBinding, WithoutAContainerNamesStayAsWritten)
{
    BindFixture f;
    // Undoes what the constructor did, so this context has no schema to search.
    f.Context.SetMetadataContainer(nullptr);
    auto statement = f.Select(Items(f.Item(f.Col({u"a", u"x"})), f.All()), Sources(f.From({u"t1"}, u"a")));
    // Missing metadata is a normal state here: preparation must finish and leave what it cannot
    // look up empty.
    EXPECT_NO_THROW(statement->PrepareAndFixup({}, {}));
    EXPECT_EQ(BindFixture::Source(*statement, 0)->GetMetadataObject(), nullptr);
    EXPECT_EQ(BindFixture::Source(*statement, 0)->Fields().Count(), 0);
    // The alias still binds its column; no field is known.
    EXPECT_EQ(BindFixture::ColumnOfItem(*statement, 0).Source(), BindFixture::Source(*statement, 0));
    EXPECT_EQ(BindFixture::ColumnOfItem(*statement, 0).MetadataField(), nullptr);
    f.Context.SetMetadataContainer(&f.Container);
}

TEST(NameBinding, VirtualObjectsTakeTheColumnsOfTheirSource)
{
    BindFixture f;
    auto* v = f.Container.AddNew<TtlMetadataView>();
    v->SetNames(u"", u"", u"v");
    v->SetExpression(u"t2");
    // v has no fields of its own, so loading takes them from t2, the object named in its
    // expression.
    v->EnsureFieldsLoaded();
    EXPECT_EQ(f.ResultNames(v->GetFields()), (std::vector<std::u16string>{u"x", u"z"}));
    EXPECT_THROW(v->SetExpression(u"select"), Exception);
    // A rejected expression must leave the previous one in place, so the new text may be stored
    // only once it has been accepted.
    EXPECT_EQ(v->Expression(), u"t2");
}

} // namespace
} // namespace orvex::test
