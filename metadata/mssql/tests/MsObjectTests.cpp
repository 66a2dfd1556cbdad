/*
 * Exercises the shared base of SQL Server catalog objects through a minimal item and collection,
 * with hand-made rows in place of a server. Rows go one at a time into the collection or an item,
 * and the resulting state or generated SQL is compared with literals. The change script tests
 * depend on call order: an item's state is first declared as loaded, then edited, then scripted.
 * The remaining tests pin dependency and name list queries per server version, and the object
 * class that the script parser assigns to each statement.
 */
#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsDependencies.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsSchemas.h"
#include "metadata/mssql/MsSplitter.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsUsers.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::TMsTestRows;

namespace {

// A minimal concrete object: what a table or view class supplies to the base.
class TTestItem : public TMSItemWDef {
public:
    using TMSItemWDef::TMSItemWDef;
    // A NULL size becomes -1, which keeps it apart from 0, the value of an item whose row loader
    // never ran.
    void LoadFromRow(TDataSet& row) override { Size = MsRowInt(row, "size", -1); }
    std::string GetCreateSQL() override { return "CREATE THING [" + GetName() + "]\r\nGO"; }
    std::string GetDropSQL(const std::string& name) override { return "DROP THING [" + name + "]\r\nGO"; }
    // The description is the one property this item can alter: when property 0 is marked as
    // changed, the base builds the statement for the name passed in; otherwise the empty string
    // stands for nothing to do.
    std::string GetAlterSQL(const std::string& name) override
    {
        return HasChanged(0) ? GetCommentSQL(name, false) : std::string();
    }
    // Gives the closing arguments of the description procedures. Owner dbo and name New yield
    // 'schema', N'dbo', 'table', N'New', the tail of the statements expected below.
    std::string GetExtPropLevels(const std::string& name) override
    {
        return "'schema', N'" + GetOwner() + "', 'table', N'" + name + "'";
    }
    // Hands a row straight to the base's sorter. The lists belong to the caller and grow from call
    // to call, so one pair has to be passed for a whole row set.
    void Rows(TDataSet& row, TMSDependencyList& usedBy, TMSDependencyList& uses) const
    {
        AddDependencyRow(row, usedBy, uses);
    }
    // Keeps this initial 0 in names-only loading, which is how a test sees that LoadFromRow was
    // not called.
    std::int64_t Size = 0;
};

// The class token given to the base makes Add and LoadRow create TTestItem objects. The unchecked
// cast in Item and the casts after Add in the tests rely on this.
class TTestCollection : public TMSBaseObjCollection {
public:
    TTestCollection() : TMSBaseObjCollection(nullptr, TMetaItemClass::Of<TTestItem>()) {}
    // An empty name stands for the whole catalog, and the owner is then ignored; otherwise one
    // object is addressed by owner and name.
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override
    {
        return name.empty() ? "SELECT all" : "SELECT " + owner + "." + name;
    }
    // Owners have to count here, since the tests hold two items named Cargo that differ by owner.
    bool UsesOwnerNames() const override { return true; }
    TTestItem* Item(int i) const { return static_cast<TTestItem*>(GetItem(i)); }
};

// Two rows with the same name and different owners. The first has trailing blanks in its texts;
// the second has a negative status and a NULL comment and size. Their order matters, as the tests
// address dbo's item as 0 and the one of sales as 1.
TMsTestRows CatalogRows()
{
    // Values are matched to columns by position, so a row needs an entry for each of the six
    // columns, with TNull{} where it has no value.
    return TMsTestRows({{"Name", ftString}, {"owner", ftString}, {"status", ftInteger}, {"cmt", ftString},
                        {"principal", ftString}, {"size", ftInteger}},
                       {{std::string("Cargo   "), std::string("dbo "), std::int64_t(1), std::string("Freight  "),
                         TNull{}, std::int64_t(40)},
                        {std::string("Cargo"), std::string("sales"), std::int64_t(-5), TNull{},
                         std::string("boss "), TNull{}}});
}

} // namespace

// Two rows loaded into an empty collection must give two items in row order, with the padding
// blanks cut from name, owner, comment and principal.
TEST(MsObjectBase, RowLoadingMergesRowsInOrder)
{
    TTestCollection c;
    auto rows = CatalogRows();
    // With false as the second argument the item's LoadFromRow runs too; true stops after the
    // common fields.
    rows.ForEach([&](TDataSet& row) { c.LoadRow(row, false); });
    ASSERT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item(0)->GetName(), "Cargo");
    EXPECT_EQ(c.Item(0)->GetOwner(), "dbo");
    EXPECT_EQ(c.Item(0)->GetComment(), "Freight");
    EXPECT_FALSE(c.Item(0)->System);
    EXPECT_EQ(c.Item(0)->Size, 40);
    EXPECT_EQ(c.Item(1)->GetOwner(), "sales");
    EXPECT_TRUE(c.Item(1)->System);            // negative status
    EXPECT_EQ(c.Item(1)->Principal, "boss");
    EXPECT_EQ(c.Item(1)->Size, -1);            // NULL size
    // The position has moved one step per merged row, so it equals the count when loading began
    // with an empty collection.
    EXPECT_EQ(c.LoadPosition, 2);
    EXPECT_EQ(c.LastLoadedItem, c.Item(1));

    // names-only rows do not call the row loader
    TTestCollection names;
    auto again = CatalogRows();
    again.ForEach([&](TDataSet& row) { names.LoadRow(row, true); });
    // A call of the row loader would have left 40 here, the size in the first row.
    EXPECT_EQ(names.Item(0)->Size, 0);
}

// Covers lookup by name and owner. Without an owner an exact match in dbo wins over other owners,
// and the third argument of Find permits a match that ignores case.
TEST(MsObjectBase, FindPrefersDboAndExactCase)
{
    TTestCollection c;
    auto rows = CatalogRows();
    rows.ForEach([&](TDataSet& row) { c.LoadRow(row, false); });
    EXPECT_EQ(c.Find("Cargo", "", false), c.Item(0));
    EXPECT_EQ(c.Find("Cargo", "sales", false), c.Item(1));
    EXPECT_EQ(c.Find("CARGO", "", false), nullptr);
    EXPECT_EQ(c.Find("CARGO", "", true), c.Item(1));   // the last case-insensitive match
    // Both qualified spellings lead to the same item: owner first with a dot, or owner last in
    // parentheses. A bare name goes to dbo's item.
    EXPECT_EQ(FindMsItemByName(c, "sales.Cargo"), c.Item(1));
    EXPECT_EQ(FindMsItemByName(c, "Cargo (sales)"), c.Item(1));
    EXPECT_EQ(FindMsItemByName(c, "Cargo"), c.Item(0));
    // Deleting dbo's item moves the one of sales to index 0, so Item(0) below is a different
    // object from the one above.
    c.Delete(0);
    EXPECT_EQ(c.Find("Cargo", "", false), c.Item(0));  // only the other owner's is left
    EXPECT_EQ(FillQualifiedNameList(c), std::vector<std::string>{"sales.Cargo"});

    std::string name, owner;
    // The last parenthesised part is the owner, so a name can contain parentheses of its own. With
    // no such part the owner becomes dbo.
    SplitNameAndOwner("Big (x) (sales)", name, owner);
    EXPECT_EQ(name, "Big (x)");
    EXPECT_EQ(owner, "sales");
    SplitNameAndOwner("Plain", name, owner);
    EXPECT_EQ(name, "Plain");
    EXPECT_EQ(owner, "dbo");
}

// Takes one item through a rename and an added, changed and cleared description, then scripts a
// new item. The marks are cleared between the steps, so each script holds just the changes made
// since.
TEST(MsObjectBase, ChangeScriptAndDescriptions)
{
    TTestCollection c;
    auto* item = static_cast<TTestItem*>(c.Add());
    item->SetName("Old");
    item->SetOwner("dbo");
    // These two calls make the present state the baseline: Old becomes the name known to the
    // server, and a later SetName turns into a rename. Without them the item would count as new
    // and be scripted as a CREATE, like the last item of this test.
    item->ClearModifications(false);   // as read from the server
    item->AfterLoad();

    item->SetName("New");
    item->SetComment("It's new");
    // The rename stands first, so the description statement can already address the object as New.
    // The apostrophe in the comment is doubled inside the literal.
    EXPECT_SQL(item->GetChangeScript(),
              "EXEC sp_rename N'[dbo].[Old]', N'New', 'OBJECT'\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'It''s new', 'schema', N'dbo', 'table', N'New'\r\nGO");

    // with a description on the server: update, or drop when cleared
    item->ClearModifications(false);
    // Set by hand because no row was loaded. The flag turns the script from sp_addextendedproperty
    // to the update or drop procedure.
    item->HasServerComment = true;
    item->ChangedProps = 0;
    item->SetComment("Other");
    EXPECT_SQL(item->GetChangeScript(),
              "EXEC sp_updateextendedproperty 'MS_Description', N'Other', 'schema', N'dbo', 'table', N'New'\r\nGO");
    // The flag is not set again, yet the drop statement below needs it, so clearing the marks must
    // leave it true.
    item->ClearModifications(false);
    item->SetComment("");
    EXPECT_SQL(item->GetChangeScript(),
              "EXEC sp_dropextendedproperty 'MS_Description', 'schema', N'dbo', 'table', N'New'\r\nGO");

    // a new object renders its CREATE only; no description statement without a comment
    auto* fresh = static_cast<TTestItem*>(c.Add());
    // With no baseline declared, the name goes into the CREATE text and not into an sp_rename.
    fresh->SetName("Fresh");
    EXPECT_EQ(fresh->GetChangeScript(), "CREATE THING [Fresh]\r\nGO");
    EXPECT_EQ(fresh->GetCommentSQL("Fresh", true), "");
}

// A rename must reach the stored definition as well, since the object is scripted from that text,
// but it may touch just the name in the CREATE header.
TEST(MsObjectBase, RenameFollowsDefinition)
{
    TTestCollection c;
    auto* view = static_cast<TTestItem*>(c.Add());
    view->SetName("v1");
    // The text has v1 in five places: the comment, the header, the string literal, the start of
    // the alias v1x and the source after FROM. Only the header is to become v2.
    view->SetDef("/* v1 keeps its name here */\r\nCREATE VIEW v1 AS SELECT 'v1' AS v1x FROM v1");
    view->SetName("v2");
    EXPECT_EQ(view->GetDef(), "/* v1 keeps its name here */\r\nCREATE VIEW v2 AS SELECT 'v1' AS v1x FROM v1");
    EXPECT_EQ(view->GetAlterDefinition(view->GetDef()),
              "/* v1 keeps its name here */\r\nALTER VIEW v2 AS SELECT 'v1' AS v1x FROM v1\r\nGO");
    // The first CREATE sits in a line comment and the second is a bracketed name, so the
    // lower-case keyword before PROC is the one replaced. Outer white space is cut, while the two
    // blanks after the keyword stay.
    EXPECT_EQ(CreateToAlter("  -- CREATE\r\n[CREATE] create  PROC p\r\nGO\r\n"),
              "-- CREATE\r\n[CREATE] ALTER  PROC p\r\nGO");
}

TEST(MsDependencies, QueryTextsPerTier)
{
    // The extra conditions also match the parent's name on either side, which brings in the
    // dependencies of children such as triggers. The name appears in four literals, each with its
    // apostrophe doubled.
    const std::string v8 = MsDependenciesSQL(8, "dbo", "O'Cargo", MsParentDependencyExtras("O'Cargo"));
    EXPECT_SQL(v8,
              "SELECT d.number, d.depnumber, d.selall, d.resultobj, d.readobj, o.name, o.type, u.name AS usrname,"
              " po.name AS parname, po.type AS partype, od.name AS depname, od.type AS deptype, ud.name AS depusrname,"
              " pod.name AS depparname, pod.type AS deppartype, COL_NAME(d.id, d.number) AS colname,"
              " COL_NAME(d.depid, d.depnumber) AS depcolname FROM sysdepends d"
              " INNER JOIN sysobjects o ON o.id = d.id INNER JOIN sysusers u ON u.uid = o.uid"
              " INNER JOIN sysobjects od ON od.id = d.depid INNER JOIN sysusers ud ON ud.uid = od.uid"
              " LEFT OUTER JOIN sysobjects po ON po.id = o.parent_obj LEFT OUTER JOIN sysobjects pod ON pod.id = od.parent_obj"
              " WHERE (u.name = N'dbo' AND (o.name = N'O''Cargo' OR po.name = N'O''Cargo'))"
              " OR (ud.name = N'dbo' AND (od.name = N'O''Cargo' OR pod.name = N'O''Cargo'))");
    // The members of a procedure group share one name, so the number has to be compared too:
    // d.number on the dependent side and d.depnumber on the referenced side.
    const std::string numbered = MsDependenciesSQL(8, "dbo", "p", MsNumberedDependencyExtras(2));
    EXPECT_NE(numbered.find("(o.name = N'p' AND d.number = 2)"), std::string::npos);
    EXPECT_NE(numbered.find("(od.name = N'p' AND d.depnumber = 2)"), std::string::npos);
    // Without extras each side keeps the plain name condition. UNION ALL adds further parts, one
    // of which takes rows with parent_class 0 by the referenced name alone.
    const std::string v9 = MsDependenciesSQL(9, "dbo", "Cargo", {});
    EXPECT_NE(v9.find("FROM sys.sql_dependencies d"), std::string::npos);
    EXPECT_NE(v9.find("WHERE (os.name = N'dbo' AND (o.name = N'Cargo')) OR (ros.name = N'dbo' AND (ro.name = N'Cargo')) "
                      "UNION ALL "),
              std::string::npos);
    EXPECT_NE(v9.find("WHERE o.parent_class = 0 AND ros.name = N'dbo' AND (ro.name = N'Cargo')"), std::string::npos);
}

// Each row pairs a dependent object with the one it refers to. Row 1 has Cargo as the referenced
// object, so vCargo goes to usedBy. Row 2 has Cargo as parent of the dependent trigger, so pLog
// goes to uses. Row 3 has Cargo as parent of the referenced trigger, so pAudit goes to usedBy.
TEST(MsDependencies, RowsSortIntoUsedByAndUses)
{
    TTestCollection c;
    auto* table = static_cast<TTestItem*>(c.Add());
    table->SetName("Cargo");
    table->SetOwner("dbo");
    // hand-made rows: a view reading the table, a trigger of the table using a procedure, and
    // a procedure that references the trigger (found through the parent-name condition)
    TMsTestRows rows({{"name", ftString}, {"usrname", ftString}, {"type", ftString}, {"parname", ftString},
                      {"partype", ftString}, {"colname", ftString}, {"depname", ftString},
                      {"depusrname", ftString}, {"deptype", ftString}, {"depparname", ftString},
                      {"deppartype", ftString}, {"depcolname", ftString}, {"selall", ftBoolean},
                      {"resultobj", ftBoolean}, {"readobj", ftBoolean}},
                     {{std::string("vCargo"), std::string("dbo"), std::string("V "), TNull{}, TNull{}, TNull{},
                       std::string("Cargo"), std::string("dbo"), std::string("U "), TNull{}, TNull{},
                       std::string("Weight"), true, false, true},
                      {std::string("trCargo"), std::string("dbo"), std::string("TR"), std::string("Cargo"),
                       std::string("U"), TNull{}, std::string("pLog"), std::string("dbo"), std::string("P "), TNull{},
                       TNull{}, TNull{}, false, false, false},
                      {std::string("pAudit"), std::string("dbo"), std::string("P"), TNull{}, TNull{}, TNull{},
                       std::string("trCargo"), std::string("dbo"), std::string("TR"), std::string("Cargo"),
                       std::string("U"), TNull{}, false, true, false}});
    TMSDependencyList usedBy, uses;
    rows.ForEach([&](TDataSet& row) { table->Rows(row, usedBy, uses); });
    ASSERT_EQ(usedBy.size(), 2u);
    EXPECT_EQ(usedBy[0]->Name, "vCargo");
    // Type codes arrive padded to two characters, and the blank must be cut before they are
    // compared.
    EXPECT_EQ(usedBy[0]->Type, "V");
    EXPECT_EQ(usedBy[0]->RefColumnName, "Weight");
    // selall counts 1, resultobj 2 and readobj 4. The view's row has the first and the last set,
    // giving 5; the row of pAudit has resultobj alone, giving 2.
    EXPECT_EQ(usedBy[0]->Flags, 1 | 4);
    EXPECT_EQ(usedBy[1]->Name, "pAudit");
    EXPECT_EQ(usedBy[1]->Flags, 2);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0]->Name, "pLog");
    EXPECT_EQ(uses[0]->Type, "P");
}

TEST(MsNameLists, CatalogTexts)
{
    EXPECT_SQL(MsTriggerListSQL(8),
              "SELECT o.id, o.name, t.name AS tblname, u.name AS owner, t.type, t.status,"
              " CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sysobjects o INNER JOIN sysobjects t ON t.id = o.parent_obj"
              " INNER JOIN sysusers u ON u.uid = t.uid LEFT OUTER JOIN sysproperties p ON p.id = o.id"
              " AND p.name = 'MS_Description' WHERE o.type IN ('TR', 'TA') AND t.type IN ('U', 'S', 'V')"
              " ORDER BY o.name, t.name, u.name OPTION (ROBUST PLAN)");
    // In sysindexes indid 0 is a heap and 255 holds text data, so both are left out, as are the
    // automatically created statistics, whose names begin with _WA_Sys_.
    EXPECT_SQL(MsIndexListSQL(7),
              "SELECT i.name, i.indid AS id, t.name AS tblname, u.name AS owner, t.type, t.status"
              " FROM sysindexes i INNER JOIN sysobjects t ON t.id = i.id INNER JOIN sysusers u ON t.uid = u.uid"
              " LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.parent_obj = i.id WHERE i.indid > 0 AND i.indid < 255 "
              "AND t.type IN ('U', 'S', 'V') AND LEFT(i.name, 8) <> '_WA_Sys_' ORDER BY i.name, t.name, u.name"
              " OPTION (ROBUST PLAN)");
    // The 2005 form filters on index_id, and the type condition follows at once, with no upper
    // limit in between.
    EXPECT_NE(MsIndexListSQL(9).find("WHERE i.index_id > 0 AND t.type IN"), std::string::npos);
}

TEST(MsStatementClasses, TheModelAnswersForClassifiedStatements)
{
    // No registration by hand: the model registers its classes before the splitter's first answer.
    TMSParser parser;
    parser.SplitText("CREATE DATABASE shop\r\nGO\r\nALTER TABLE dbo.t ADD c int\r\nGO\r\n"
                     "CREATE UNIQUE INDEX ix ON t (c)\r\nGO\r\nCREATE TRIGGER tr ON t FOR INSERT AS SELECT 1\r\nGO\r\n"
                     "EXEC sp_addrole N'r'\r\nGO\r\nCREATE SCHEMA s\r\nGO\r\nCREATE SYNONYM sy FOR t\r\nGO\r\n"
                     "SELECT * FROM t\r\nGO\r\nBEGIN TRAN");
    // One entry per batch, in script order. A query answers with the class of the table it reads,
    // sp_addrole with the user class, and the null at the end means that BEGIN TRAN has no class.
    const std::type_info* expected[] = {&typeid(TMetaDatabase), &typeid(TMSTable), &typeid(TMSIndex),
                                        &typeid(TMSTrigger),    &typeid(TMSUser),  &typeid(TMSSchema),
                                        &typeid(TMSSynonym),    &typeid(TMSTable), nullptr};
    // A fatal check, because the loop uses the statement number as index into expected and a
    // surplus statement would read past its end.
    ASSERT_EQ(parser.GetStatementCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < parser.GetStatementCount(); ++i) {
        const std::type_info* actual = parser.GetStatement(i)->GetObjectClass();
        // Compares the addresses of the type_info objects, not their contents. The message tests
        // for null first, since a statement without a class has no name to print.
        EXPECT_EQ(actual, expected[i]) << parser.GetStatement(i)->GetText() << ": "
                                       << (actual ? actual->name() : "none");
    }
}
