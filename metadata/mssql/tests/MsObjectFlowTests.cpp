// Catalog flows of tables, views, schemas and the instance through the real ADO and ODBC layers.
// No SQL Server runs here: the recording ODBC driver stands in for it and answers from hand-made
// scripted rows; every statement it received is compared with the expected list, so an
// unexpected statement fails the test. Create scripts are compared with golden files under
// tests/data (ORVEX_UPDATE_GOLDEN=1 rewrites them).
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsSchemas.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsViews.h"
#include "platform/ado/recorder/Recorder.h"
#include "MsFlowHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

// GCC 12 reports variants inside the large initializer lists of the scripted rows as maybe
// uninitialized; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace orvex;
using namespace orvex::recorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The shared flow helpers under this file's short names.
using TRows = orvex::testing::TFlowRows;
// Each pair is a column's name and its SQL type as text. The list fixes the columns of a scripted
// result set, and the rows then fill cells by column name, so a row may leave out cells and give
// the rest in its own order.
std::vector<TColumnSpec> Columns(std::initializer_list<std::pair<const char*, const char*>> list)
{
    return orvex::testing::FlowColumns(list);
}
using orvex::testing::I;
using orvex::testing::S;
// Must run on the session's script before Apply, since the connection made by Connect asks the
// server for its version and names first. The tests build their expected statements for version 9
// to match it.
void ScriptConnect2005(RecorderScript& s) { orvex::testing::ScriptFlowConnect(s); }
// The tests compare the whole statement log right after this call, so it has to leave the log
// without the statements of connecting. The instance test relies on this too: statements its host
// sent earlier are gone from the log once Connect returns.
std::unique_ptr<TMSDatabase> Connect(RecorderSession& rec) { return orvex::testing::FlowConnect(rec); }
void ExpectGolden(const std::string& name, const std::string& actual) { orvex::testing::ExpectFlowGolden(name, actual); }

} // namespace

// Scripts seven catalog answers, refreshes once and checks in turn the statements sent, the
// objects built from the rows, the create scripts, and the saving of one dropped column. The
// answers have to agree with each other: the rows for columns, indexes and keys name their table
// in tblname and uname, and key rows point to columns by colid.
TEST(MsTableFlows, BulkRefreshOfTwoTablesGivesTheGoldenScript)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptConnect2005(s);

    // The two tables have different owners, so matching the later rows by table name alone would
    // not be enough to describe them. Only Customers has a comment. The type comes padded to two
    // characters ("U "), as a char(2) column delivers it.
    TRows(Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"groupname", "nvarchar(128)"},
                   {"textgroup", "nvarchar(128)"}, {"owner", "nvarchar(128)"}, {"type", "char(2)"},
                   {"cmt", "nvarchar(4000)"}, {"principal", "nvarchar(128)"}, {"partcol", "nvarchar(128)"}}))
        .Row({{"id", I(101)}, {"name", S("Customers")}, {"groupname", S("PRIMARY")}, {"owner", S("dbo")},
              {"type", S("U ")}, {"cmt", S("Customers of the shop")}})
        .Row({{"id", I(102)}, {"name", S("Orders")}, {"groupname", S("PRIMARY")}, {"owner", S("sales")},
              {"type", S("U ")}})
        .AnswerTo(s, MsTablesSQL(9, "", ""));

    // One answer holds the columns of both tables, so both have a row named ID with colid 1, told
    // apart by tblname and uname. Lengths are in bytes, as the SQL Server catalog keeps them: 200
    // for an nvarchar is 100 characters, and -1 stands for max. The identity seed of Orders is
    // larger than 32 bits on purpose of the check further down, and only Qty carries a default.
    TRows(Columns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"id", "int"}, {"typename", "nvarchar(128)"},
                   {"systpname", "nvarchar(128)"}, {"length", "smallint"}, {"prec", "tinyint"}, {"scale", "tinyint"},
                   {"defname", "nvarchar(128)"}, {"defowner", "nvarchar(128)"}, {"defdef", "nvarchar(max)"},
                   {"is_persisted", "bit"}, {"is_ansi_padded", "bit"}, {"is_nullable", "bit"}, {"is_identity", "bit"},
                   {"is_xml_document", "bit"}, {"is_computed", "bit"}, {"iseed", "numeric(38,0)"},
                   {"iincr", "numeric(38,0)"}, {"nforrep", "int"}, {"formula", "nvarchar(max)"},
                   {"rulename", "nvarchar(128)"}, {"ruleowner", "nvarchar(128)"}, {"is_rowguidcol", "bit"},
                   {"parent_obj", "int"}, {"typeschema", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"},
                   {"collation", "nvarchar(128)"}, {"xmlcolname", "nvarchar(128)"}, {"xmlcolsch", "nvarchar(128)"},
                   {"tblname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}}))
        .Row({{"name", S("ID")}, {"colid", I(1)}, {"id", I(101)}, {"typename", S("int")}, {"systpname", S("int")},
              {"length", I(4)}, {"prec", I(10)}, {"scale", I(0)}, {"is_nullable", false}, {"is_identity", true},
              {"iseed", TDecimal{"1"}}, {"iincr", TDecimal{"1"}}, {"nforrep", I(0)}, {"typeschema", S("sys")},
              {"tblname", S("Customers")}, {"uname", S("dbo")}})
        .Row({{"name", S("Name")}, {"colid", I(2)}, {"id", I(101)}, {"typename", S("nvarchar")},
              {"systpname", S("nvarchar")}, {"length", I(200)}, {"prec", I(0)}, {"scale", I(0)},
              {"is_nullable", false}, {"is_identity", false}, {"typeschema", S("sys")},
              {"collation", S("Latin1_General_CI_AS")}, {"tblname", S("Customers")}, {"uname", S("dbo")}})
        .Row({{"name", S("Notes")}, {"colid", I(3)}, {"id", I(101)}, {"typename", S("nvarchar")},
              {"systpname", S("nvarchar")}, {"length", I(-1)}, {"prec", I(0)}, {"scale", I(0)},
              {"is_nullable", true}, {"is_identity", false}, {"typeschema", S("sys")}, {"cmt", S("Free text")},
              {"collation", S("Latin1_General_CI_AS")}, {"tblname", S("Customers")}, {"uname", S("dbo")}})
        .Row({{"name", S("ID")}, {"colid", I(1)}, {"id", I(102)}, {"typename", S("bigint")}, {"systpname", S("bigint")},
              {"length", I(8)}, {"prec", I(19)}, {"scale", I(0)}, {"is_nullable", false}, {"is_identity", true},
              {"iseed", TDecimal{"5000000000"}}, {"iincr", TDecimal{"10"}}, {"nforrep", I(0)},
              {"typeschema", S("sys")}, {"tblname", S("Orders")}, {"uname", S("sales")}})
        .Row({{"name", S("CustomerID")}, {"colid", I(2)}, {"id", I(102)}, {"typename", S("int")},
              {"systpname", S("int")}, {"length", I(4)}, {"prec", I(10)}, {"scale", I(0)}, {"is_nullable", false},
              {"is_identity", false}, {"typeschema", S("sys")}, {"tblname", S("Orders")}, {"uname", S("sales")}})
        .Row({{"name", S("Qty")}, {"colid", I(3)}, {"id", I(102)}, {"typename", S("int")}, {"systpname", S("int")},
              {"length", I(4)}, {"prec", I(10)}, {"scale", I(0)}, {"defname", S("DF__Orders__Qty__1234ABCD")},
              {"defowner", S("sales")}, {"defdef", S("((1))")}, {"parent_obj", I(102)}, {"is_nullable", false},
              {"is_identity", false}, {"typeschema", S("sys")}, {"tblname", S("Orders")}, {"uname", S("sales")}})
        .AnswerTo(s, MsColumnsSQL(9, mfpTable, true, "", "", ""));

    // Primary keys arrive as indexes with is_primary_key set; there is no separate key query, so
    // the field's key flag has to come from here together with the key columns below. In the
    // catalog, type 1 is a clustered index and 2 a nonclustered one. The key of Orders has a name
    // of the form the server generates, the key of Customers a chosen one.
    TRows(Columns({{"name", "nvarchar(128)"}, {"OrigFillFactor", "tinyint"}, {"groupname", "nvarchar(128)"},
                   {"indid", "int"}, {"cmt", "nvarchar(4000)"}, {"cmt2", "nvarchar(4000)"}, {"type", "tinyint"},
                   {"is_unique", "bit"}, {"ignore_dup_key", "bit"}, {"is_primary_key", "bit"},
                   {"is_unique_constraint", "bit"}, {"is_padded", "bit"}, {"is_disabled", "bit"},
                   {"is_hypothetical", "bit"}, {"allow_row_locks", "bit"}, {"allow_page_locks", "bit"},
                   {"no_recompute", "bit"}, {"auto_created", "bit"}, {"user_created", "bit"},
                   {"secondary_type", "char(1)"}, {"prixml", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                   {"uname", "nvarchar(128)"}}))
        .Row({{"name", S("IX_Customers_Name")}, {"OrigFillFactor", I(0)}, {"groupname", S("PRIMARY")},
              {"indid", I(2)}, {"type", I(2)}, {"is_unique", true}, {"is_primary_key", false},
              {"is_unique_constraint", false}, {"allow_row_locks", true}, {"allow_page_locks", true},
              {"tblname", S("Customers")}, {"uname", S("dbo")}})
        .Row({{"name", S("PK_Customers")}, {"OrigFillFactor", I(0)}, {"groupname", S("PRIMARY")}, {"indid", I(1)},
              {"type", I(1)}, {"is_unique", true}, {"is_primary_key", true}, {"is_unique_constraint", false},
              {"allow_row_locks", true}, {"allow_page_locks", true}, {"tblname", S("Customers")}, {"uname", S("dbo")}})
        .Row({{"name", S("PK__Orders__3214EC27")}, {"OrigFillFactor", I(0)}, {"groupname", S("PRIMARY")},
              {"indid", I(1)}, {"type", I(1)}, {"is_unique", true}, {"is_primary_key", true},
              {"is_unique_constraint", false}, {"allow_row_locks", true}, {"allow_page_locks", true},
              {"tblname", S("Orders")}, {"uname", S("sales")}})
        .AnswerTo(s, MsIndexesSQL(9, true, "", "", ""));

    // A key column finds its index by indname, tblname and uname together, and its field by name.
    // Name is descending in IX_Customers_Name, so the create script has a sort direction to carry
    // that differs from the default.
    TRows(Columns({{"name", "nvarchar(128)"}, {"indname", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                   {"uname", "nvarchar(128)"}, {"is_descending_key", "bit"}, {"is_included_column", "bit"},
                   {"partition_ordinal", "tinyint"}}))
        .Row({{"name", S("Name")}, {"indname", S("IX_Customers_Name")}, {"tblname", S("Customers")},
              {"uname", S("dbo")}, {"is_descending_key", true}, {"is_included_column", false},
              {"partition_ordinal", I(0)}})
        .Row({{"name", S("ID")}, {"indname", S("PK_Customers")}, {"tblname", S("Customers")}, {"uname", S("dbo")},
              {"is_descending_key", false}, {"is_included_column", false}, {"partition_ordinal", I(0)}})
        .Row({{"name", S("ID")}, {"indname", S("PK__Orders__3214EC27")}, {"tblname", S("Orders")},
              {"uname", S("sales")}, {"is_descending_key", false}, {"is_included_column", false},
              {"partition_ordinal", I(0)}})
        .AnswerTo(s, MsIndexKeyColumnsSQL(9, true, "", "", ""));

    // One check has a chosen name and one a name of the server's generated form, matching the mix
    // among the indexes. Both texts come in the bracketed form in which the server stores
    // expressions.
    TRows(Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"text", "nvarchar(4000)"}, {"dsbl", "int"},
                   {"nrepl", "int"}, {"cmt", "nvarchar(4000)"}, {"tblname", "nvarchar(128)"},
                   {"uname", "nvarchar(128)"}}))
        .Row({{"id", I(201)}, {"name", S("CK_Customers_Name")}, {"text", S("([Name]<>N'')")}, {"dsbl", I(0)},
              {"nrepl", I(0)}, {"tblname", S("Customers")}, {"uname", S("dbo")}})
        .Row({{"id", I(202)}, {"name", S("CK__Orders__Qty__0123ABCD")}, {"text", S("([Qty]>(0))")}, {"dsbl", I(0)},
              {"nrepl", I(0)}, {"tblname", S("Orders")}, {"uname", S("sales")}})
        .AnswerTo(s, MsChecksSQL(9, true, "", "", ""));

    // The two triggers differ in each thing the script must carry: events, enabled or disabled,
    // AFTER or INSTEAD OF, and a name with or without its schema. The first definition starts with
    // a line break, so finding the header must not depend on CREATE being the first character.
    TRows(Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"type", "char(2)"}, {"is_disabled", "bit"},
                   {"is_not_for_replication", "bit"}, {"is_instead_of_trigger", "bit"},
                   {"definition", "nvarchar(max)"}, {"execute_as_principal_id", "int"}, {"execas", "nvarchar(128)"},
                   {"ins", "bit"}, {"upd", "bit"}, {"dlt", "bit"}, {"cmt", "nvarchar(4000)"},
                   {"assembly", "nvarchar(128)"}, {"assembly_class", "nvarchar(4000)"},
                   {"assembly_method", "nvarchar(4000)"}, {"aexecasid", "int"}, {"aexecas", "nvarchar(128)"},
                   {"tblname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}}))
        .Row({{"id", I(401)}, {"name", S("trCustomersAudit")}, {"type", S("TR")}, {"is_disabled", false},
              {"is_not_for_replication", false}, {"is_instead_of_trigger", false},
              {"definition", S("\r\nCREATE TRIGGER trCustomersAudit ON dbo.Customers FOR INSERT, UPDATE AS\r\n"
                               "  UPDATE dbo.Customers SET Name = LTRIM(Name) WHERE ID IN (SELECT ID FROM inserted)")},
              {"ins", true}, {"upd", true}, {"tblname", S("Customers")}, {"uname", S("dbo")}})
        .Row({{"id", I(402)}, {"name", S("trOrdersNoDelete")}, {"type", S("TR")}, {"is_disabled", true},
              {"is_not_for_replication", false}, {"is_instead_of_trigger", true},
              {"definition", S("CREATE TRIGGER sales.trOrdersNoDelete ON sales.Orders INSTEAD OF DELETE AS\r\n"
                               "  RAISERROR('No deletes', 16, 1)")},
              {"dlt", true}, {"tblname", S("Orders")}, {"uname", S("sales")}})
        .AnswerTo(s, MsTriggersSQL(9, true, "", "", ""));

    // A foreign key is one row, not one row per column: keycnt says how many of the numbered fkey
    // and rkey pairs are in use. SQL Server allows sixteen columns in a key, hence the two loops.
    std::vector<TColumnSpec> keyColumns = Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"ftname", "nvarchar(128)"},
                                                   {"delete_referential_action", "tinyint"},
                                                   {"update_referential_action", "tinyint"}, {"rtown", "nvarchar(128)"},
                                                   {"keycnt", "smallint"}});
    // Column ids in the referencing table, fkey1 to fkey16.
    for (int i = 1; i <= 16; ++i)
        keyColumns.push_back({"fkey" + std::to_string(i), "smallint"});
    // Column ids in the referenced table; rkeyN pairs with fkeyN.
    for (int i = 1; i <= 16; ++i)
        keyColumns.push_back({"rkey" + std::to_string(i), "smallint"});
    for (const char* c : {"cmt", "dsbl", "nrepl", "tblname", "uname"})
        keyColumns.push_back({c, std::string(c) == "cmt" ? "nvarchar(4000)" : "nvarchar(128)"});
    // With keycnt 1 just the first pair counts: fkey1 = 2 is the colid of CustomerID in Orders,
    // and rkey1 = 1 is the colid of ID in Customers. Turning these ids into names needs the
    // columns of both tables, which is what the checks on the key's field texts look at. Delete
    // action 1 is CASCADE and update action 0 is NO ACTION.
    TRows(keyColumns)
        .Row({{"id", I(301)}, {"name", S("FK_Orders_Customers")}, {"ftname", S("Customers")},
              {"delete_referential_action", I(1)}, {"update_referential_action", I(0)}, {"rtown", S("dbo")},
              {"keycnt", I(1)}, {"fkey1", I(2)}, {"rkey1", I(1)}, {"dsbl", I(0)}, {"nrepl", I(0)},
              {"tblname", S("Orders")}, {"uname", S("sales")}})
        .AnswerTo(s, MsForeignKeysSQL(9, true, "", "", ""));
    // Comes after the last answer is scripted and before the first connection, an order all tests
    // here keep.
    rec.Apply();

    auto db = Connect(rec);
    TMSTables* tables = MsTablesOf(*db);
    tables->Refresh();
    // ElementsAre checks number and order as well as text: one statement per kind of object, with
    // empty name filters, however many tables there are. A refresh that went back to asking table
    // by table would fail here.
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsTablesSQL(9, "", ""), MsColumnsSQL(9, mfpTable, true, "", "", ""),
                            MsIndexesSQL(9, true, "", "", ""), MsIndexKeyColumnsSQL(9, true, "", "", ""),
                            MsChecksSQL(9, true, "", "", ""), MsTriggersSQL(9, true, "", "", ""),
                            MsForeignKeysSQL(9, true, "", "", "")));
    ASSERT_EQ(tables->Count(), 2);
    // The lookup takes both spellings of a qualified name, "owner.name" and "name (owner)".
    TMSTable* customers = tables->FindByName("dbo.Customers");
    TMSTable* orders = tables->FindByName("Orders (sales)");
    // Stops the test here if either table is missing, because the pointers are dereferenced from
    // now on.
    ASSERT_TRUE(customers && orders);
    // read back: key flags from the indexes, 64-bit identity, the key's column names
    EXPECT_TRUE(customers->FindField("ID")->GetIsPrimaryKey());
    // 5000000000 is above 2147483647, the largest 32-bit integer, so a seed narrowed to int on its
    // way from the numeric column would show up here.
    EXPECT_EQ(orders->FindField("ID")->GetIdentitySeed(), 5000000000LL);
    // The server stores the default as ((1)); reading takes off one outer pair of parentheses,
    // leaving (1).
    EXPECT_EQ(orders->FindField("Qty")->GetDefaultValue(), "(1)");
    // The reference is to an object inside the collection, so it is used before anything changes
    // the keys of Orders.
    const TMSForeignKey& fk = *orders->ForeignKeys().GetItem(0);
    EXPECT_EQ(fk.GetTableFieldsText(false), "CustomerID");
    EXPECT_EQ(fk.GetForeignTableFieldsText(false), "ID");
    EXPECT_EQ(fk.GetDeleteAction(), msfkaCascade);
    EXPECT_TRUE(customers->Fields().GetLoaded());   // the sub-collections count as read
    // Filling a table from the catalog must not count as an edit, or an untouched table would look
    // as if it had something to save.
    EXPECT_FALSE(customers->GetModified());
    // The trigger gives back just its body: the blank line, the CREATE TRIGGER header and the AS
    // with its line break are gone, while the indentation of the first body line stays.
    EXPECT_SQL(customers->Triggers().GetItem(0)->GetSQL(),
              "  UPDATE dbo.Customers SET Name = LTRIM(Name) WHERE ID IN (SELECT ID FROM inserted)");

    // Both scripts share one golden file, joined by a blank line, so a change in the scripting of
    // either table shows up there.
    ExpectGolden("bulk_refresh_2005.sql", customers->GetCreateSQL() + "\r\n\r\n" + orders->GetCreateSQL());
    // scripting asked the server nothing more
    EXPECT_EQ(rec.Log().Statements().size(), 7u);

    // a dropped column becomes part of its table's change script, which Save applies in one
    // confirmed transaction through the batch runner
    rec.Log().Clear();
    // Positions count from 0, so 2 is Qty, after ID and CustomerID. Nothing is sent yet: the drop
    // waits in the table until Save.
    orders->Fields().DeleteItem(2, true);
    const std::string change = orders->GetChangeScript();
    // The default's constraint goes first, since SQL Server refuses to drop a column while a
    // default constraint still depends on it. The constraint's name is the one read from the
    // column row (defname), not one made up by the script.
    EXPECT_SQL(change, "ALTER TABLE [sales].[Orders]\r\nDROP CONSTRAINT [DF__Orders__Qty__1234ABCD]\r\nGO\r\n\r\n"
                      "ALTER TABLE [sales].[Orders]\r\nDROP COLUMN [Qty]\r\nGO");
    // Answers the question put before the commit with yes. The callback has to be set before Save
    // for the COMMIT expected below.
    db->OnConfirmCommit = [](const std::string&) { return true; };
    // Each part between GO lines is sent as its own statement; GO itself is a separator for the
    // client and never reaches the server. Autocommit is switched off before the first part and on
    // again after the commit, so the two drops succeed or fail together and the connection is left
    // as it was.
    orders->Save();
    // the runner may keep the blank lines before a statement
    EXPECT_THAT(ActivityTrimmed(rec.Log()),
                ElementsAre("AUTOCOMMIT OFF", "EXEC ALTER TABLE [sales].[Orders]\r\nDROP CONSTRAINT [DF__Orders__Qty__1234ABCD]",
                            "EXEC ALTER TABLE [sales].[Orders]\r\nDROP COLUMN [Qty]", "COMMIT", "AUTOCOMMIT ON"));
    // After a successful save the table as it now stands is the new starting point, so a second
    // Save has no drop to repeat.
    EXPECT_EQ(orders->GetChangeScript(), "");
}

// A table's dependencies: the dependency catalog, then what its columns and keys tie it to (bound
// defaults, foreign keys of other tables on its columns, referenced tables, column types).
TEST(MsTableFlows, DependenciesIncludeBindingsKeysAndTypes)
{
    // Two answers are scripted: who depends on the table according to the dependency catalog, and
    // the bindings of its columns and keys. The test then checks into which of the two lists each
    // row falls.
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptConnect2005(s);
    // The row reads "name depends on depname". Orders stands on the depname side, so the view
    // belongs to the objects that use the table.
    TRows(Columns({{"name", "nvarchar(128)"}, {"usrname", "nvarchar(128)"}, {"type", "char(2)"},
                   {"depname", "nvarchar(128)"}, {"depusrname", "nvarchar(128)"}, {"deptype", "char(2)"}}))
        .Row({{"name", S("vOrders")}, {"usrname", S("dbo")}, {"type", S("V ")}, {"depname", S("Orders")},
              {"depusrname", S("dbo")}, {"deptype", S("U ")}})
        .AnswerTo(s, MsDependenciesSQL(9, "dbo", "Orders", MsParentDependencyExtras("Orders")));
    // Here onobj decides the direction: true means the object depends on this table (a foreign key
    // of Lines), false that the table depends on the object. depcolname is this table's own
    // column, while parname and colname name the other side: the key's table and column, or the
    // referenced column.
    TRows(Columns({{"name", "nvarchar(128)"}, {"type", "char(2)"}, {"usrname", "nvarchar(128)"},
                   {"depcolname", "nvarchar(128)"}, {"onobj", "bit"}, {"parname", "nvarchar(128)"},
                   {"colname", "nvarchar(128)"}}))
        .Row({{"name", S("dfZero")}, {"type", S("D ")}, {"usrname", S("dbo")}, {"depcolname", S("Qty")}, {"onobj", false}})
        .Row({{"name", S("FK_Lines_Orders")}, {"type", S("F ")}, {"usrname", S("dbo")}, {"depcolname", S("ID")},
              {"onobj", true}, {"parname", S("Lines")}, {"colname", S("OrderID")}})
        .Row({{"name", S("Customers")}, {"type", S("U ")}, {"usrname", S("dbo")}, {"depcolname", S("CustomerID")},
              {"onobj", false}, {"colname", S("ID")}})
        .Row({{"name", S("Amount")}, {"type", S("T")}, {"usrname", S("dbo")}, {"depcolname", S("Total")}, {"onobj", false}})
        .AnswerTo(s, MsTableBindingsSQL(9, "Orders", "dbo"));
    rec.Apply();
    auto db = Connect(rec);
    // The table is added by hand and never refreshed. Name and owner are enough, because both
    // dependency queries are built from them, and so no table or column answers are scripted.
    TMSTable* table = MsTablesOf(*db)->Add();
    table->SetName("Orders");
    table->SetOwner("dbo");
    // GetDependencies fills both lists: first the objects that use the table, then those the table
    // uses.
    TMSDependencyList usedBy, uses;
    table->GetDependencies(usedBy, uses);
    std::vector<std::string> usedByNames, usesNames;
    // Parent and column stay empty for an object that is no key on a column, so the view reads
    // "vOrders//" and the foreign key "FK_Lines_Orders/Lines/OrderID".
    for (const auto& info : usedBy)
        usedByNames.push_back(info->Name + "/" + info->ParentName + "/" + info->ColumnName);
    // The type is expected without its padding: the scripted "D " becomes "dfZero:D<-Qty".
    // RefColumnName holds this table's column, not the column on the other side.
    for (const auto& info : uses)
        usesNames.push_back(info->Name + ":" + info->Type + "<-" + info->RefColumnName);
    // The order matters too: rows of the dependency catalog come before those of the bindings.
    EXPECT_THAT(usedByNames, ElementsAre("vOrders//", "FK_Lines_Orders/Lines/OrderID"));
    EXPECT_THAT(usesNames, ElementsAre("dfZero:D<-Qty", "Customers:U<-CustomerID", "Amount:T<-Total"));

    // each tier filters every part to the table and leaves DEFAULT constraints out
    for (int version : {8, 9}) {
        // The quote in the name checks the escaping: O'Rders has to appear as N'O''Rders' in each
        // filter.
        const std::string sql = MsTableBindingsSQL(version, "O'Rders", "dbo");
        // A default object made on its own has parent 0, whereas a DEFAULT constraint has its
        // table as parent. Without this condition the column's own constraints would be listed as
        // things the table depends on.
        EXPECT_THAT(sql, HasSubstr(version >= 9 ? "d.parent_object_id = 0" : "d.parent_obj = 0"));
        std::size_t filters = 0;
        // Counts how often the whole owner and name filter occurs, continuing one character past
        // the last hit.
        for (std::size_t at = sql.find("u.name = N'dbo' AND o.name = N'O''Rders'"); at != std::string::npos;
             at = sql.find("u.name = N'dbo' AND o.name = N'O''Rders'", at + 1))
            ++filters;
        // The statement has one filter for each of its parts, six from version 9 on and five
        // before. A part added to the query needs its filter and a new count here; a part without
        // a filter would bring in rows of other tables.
        EXPECT_EQ(filters, version >= 9 ? 6u : 5u);
    }
}

// A view's definition reaches the client in pieces of at most 4000 characters: the first two in
// the view's own row (text and text2), the rest as rows of a further query. The test uses short
// pieces to check how they are joined.
TEST(MsViewFlows, RefreshAssemblesDefinitionsFromPieces)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptConnect2005(s);
    // vA is spread over text, text2 and two later pieces and starts with blank lines; vB fits in
    // text alone. The pair covers the joined and the simple case in one refresh.
    TRows(Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"encrypted", "bit"}, {"text", "nvarchar(4000)"},
                   {"text2", "nvarchar(4000)"}, {"owner", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"},
                   {"principal", "nvarchar(128)"}}))
        .Row({{"id", I(501)}, {"name", S("vA")}, {"encrypted", false},
              {"text", S("\r\n\r\nCREATE VIEW dbo.vA AS SELECT o.ID, ")}, {"text2", S("o.Qty FROM sales.Orders o ")},
              {"owner", S("dbo")}, {"cmt", S("Big orders")}})
        .Row({{"id", I(502)}, {"name", S("vB")}, {"encrypted", false}, {"text", S("CREATE VIEW dbo.vB AS SELECT 1 AS one")},
              {"owner", S("dbo")}})
        .AnswerTo(s, MsViewsSQL(9, "", ""));
    // The rows have far fewer columns than those of the table test, so reading the fields of a
    // view must cope with result sets that lack the others.
    TRows(Columns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"typename", "nvarchar(128)"},
                   {"typeschema", "nvarchar(128)"}, {"is_nullable", "bit"}, {"tblname", "nvarchar(128)"},
                   {"uname", "nvarchar(128)"}}))
        .Row({{"name", S("ID")}, {"colid", I(1)}, {"typename", S("bigint")}, {"typeschema", S("sys")},
              {"is_nullable", false}, {"tblname", S("vA")}, {"uname", S("dbo")}})
        .Row({{"name", S("one")}, {"colid", I(1)}, {"typename", S("int")}, {"typeschema", S("sys")},
              {"is_nullable", false}, {"tblname", S("vB")}, {"uname", S("dbo")}})
        .AnswerTo(s, MsColumnsSQL(9, mfpView, true, "", "", ""));
    // the further pieces of all views arrive together, ordered by piece number
    TRows(Columns({{"text", "nvarchar(4000)"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}}))
        .Row({{"text", S("WHERE o.Qty > 100 ")}, {"name", S("vA")}, {"owner", S("dbo")}})
        .Row({{"text", S("AND o.ID > 0")}, {"name", S("vA")}, {"owner", S("dbo")}})
        .AnswerTo(s, MsViewChunksSQL(9, true, "", ""));
    // Indexes, their key columns and triggers are asked for views as well. These answers have
    // columns but no rows, which is the ordinary case of views without any of them.
    const std::vector<TColumnSpec> none = Columns({{"name", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                                                   {"uname", "nvarchar(128)"}});
    for (const std::string& sql : {MsIndexesSQL(9, true, "", "", ""), MsIndexKeyColumnsSQL(9, true, "", "", ""),
                                   MsTriggersSQL(9, true, "", "", "")})
        TRows(none).AnswerTo(s, sql);
    rec.Apply();

    auto db = Connect(rec);
    TMSViews* views = MsViewsOf(*db);
    views->Refresh();
    // One statement per kind for all views together, with the further pieces fetched last.
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsViewsSQL(9, "", ""), MsColumnsSQL(9, mfpView, true, "", "", ""),
                            MsIndexesSQL(9, true, "", "", ""), MsIndexKeyColumnsSQL(9, true, "", "", ""),
                            MsTriggersSQL(9, true, "", "", ""), MsViewChunksSQL(9, true, "", "")));
    ASSERT_EQ(views->Count(), 2);
    TMSView* a = views->Find("vA", "dbo");
    ASSERT_NE(a, nullptr);
    // The pieces are put end to end in order of arrival with nothing between them: the blank after
    // "o.ID," or after "> 100" is the last character of its piece. A separator or a trim per piece
    // would change the text, possibly in the middle of a word. Only the blank lines before CREATE
    // are dropped.
    EXPECT_SQL(a->GetDef(), "CREATE VIEW dbo.vA AS SELECT o.ID, o.Qty FROM sales.Orders o WHERE o.Qty > 100 AND o.ID > 0");
    // The comment is no part of the definition, so it follows as a batch of its own after GO.
    EXPECT_SQL(a->GetCreateSQL(),
              "CREATE VIEW dbo.vA AS SELECT o.ID, o.Qty FROM sales.Orders o WHERE o.Qty > 100 AND o.ID > 0\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'Big orders', 'schema', N'dbo', 'view', N'vA'\r\nGO");
    // Without text2 and without further pieces the definition is simply text; pieces of vA must
    // not leak into it.
    EXPECT_SQL(views->Find("vB", "dbo")->GetDef(), "CREATE VIEW dbo.vB AS SELECT 1 AS one");
    EXPECT_EQ(a->Fields().GetItem(0)->GetName(), "ID");
    // The bulk column query worked, so no view had to be reported.
    EXPECT_TRUE(views->LastRefreshErrors.empty());
}

// Runs in three stages on one recording: an instance on its own lists databases and runs a script,
// a database passes its connection settings to another instance, and the schemas of that database
// are read and scripted.
TEST(MsInstanceFlows, DatabaseListAndSchemaList)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptConnect2005(s);
    // Compared as literal text, so the instance's listing must send exactly this statement,
    // ordering included.
    TRows(Columns({{"name", "nvarchar(128)"}}))
        .Row({{"name", S("master")}})
        .Row({{"name", S("model")}})
        .Row({{"name", S("Shop")}})
        .AnswerTo(s, "SELECT name FROM master..sysdatabases ORDER BY name");
    // The owner of sales (boss) differs from its name, so that a mix-up of name and principal
    // would be visible.
    TRows(Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"principal", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}}))
        .Row({{"id", I(1)}, {"name", S("dbo")}, {"principal", S("dbo")}})
        .Row({{"id", I(2)}, {"name", S("guest")}, {"principal", S("guest")}})
        .Row({{"id", I(5)}, {"name", S("sales")}, {"principal", S("boss")}, {"cmt", S("Sales things")}})
        .AnswerTo(s, MsSchemasSQL(""));
    rec.Apply();

    // a disconnected instance connects for the listing and disconnects again
    TMSHost host;
    host.SetHostName("recorder");
    host.SetLogin("sa");
    host.SetPassword("secret");
    host.SetDatabaseName("master");
    // A login set by name means SQL Server authentication, not Windows authentication.
    EXPECT_FALSE(host.IsWinAuth());
    TStringList names;
    host.GetDatabaseNames(names);
    EXPECT_THAT(names.Lines(), ElementsAre("master", "model", "Shop"));
    EXPECT_FALSE(host.GetConnected());
    // Version and name stay known after the disconnect. The name comes from the server's answer,
    // not from the host name set above, which is "recorder".
    EXPECT_EQ(host.ServerVersion, 9);
    EXPECT_EQ(host.ServerName, "DBHOST");
    // Connecting takes the first two statements and the listing the third.
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre("EXEC master..xp_msver",
                            "SELECT USER AS usr, SYSTEM_USER AS lgn, SERVERPROPERTY('MachineName') AS host, "
                            "SERVERPROPERTY('InstanceName') AS instance",
                            "SELECT name FROM master..sysdatabases ORDER BY name"));
    // the instance runs a script statement by statement through the batch runner
    ASSERT_TRUE(host.Login());
    // Removes the statements of the login, so that the log holds the script's own ones alone.
    rec.Log().Clear();
    host.ExecuteScript("PRINT 'one'\r\nGO\r\nPRINT 'two'\r\nGO", false);
    std::vector<std::string> run = rec.Log().Statements();
    // Only line breaks at the start are cut; the rest of each statement is compared as sent.
    for (auto& statement : run)   // the runner may keep the line break after GO
        statement.erase(0, statement.find_first_not_of("\r\n"));
    EXPECT_THAT(run, ElementsAre("PRINT 'one'", "PRINT 'two'"));
    host.Disconnect();
    // a database hands its settings over through the framework's host update
    auto db = Connect(rec);
    // Starts with Windows authentication on, so that the check for false below proves the setting
    // was overwritten and not just left at a default.
    TMSHost other;
    other.SetWinAuth(true);
    db->UpdateHost(&other);
    EXPECT_EQ(other.GetDatabaseName(), "Shop");
    EXPECT_EQ(other.GetHostName(), "recorder");
    EXPECT_EQ(other.GetLogin(), "sa");
    EXPECT_FALSE(other.IsWinAuth());
    // The instance refers back to the database it got its settings from. It is declared after db
    // and therefore destroyed before it.
    EXPECT_EQ(other.Database, db.get());

    // the schemas of the destination database
    TMSSchemas* schemas = MsSchemasOf(*db);
    schemas->Refresh();
    // A schema has no owner part in its qualified name, so the plain names are expected.
    EXPECT_THAT(FillQualifiedNameList(*schemas), ElementsAre("dbo", "guest", "sales"));
    // dbo does not count as a system schema although each database has it, while guest does.
    EXPECT_FALSE(schemas->GetItem(0)->System);
    EXPECT_TRUE(schemas->GetItem(1)->System);
    EXPECT_EQ(schemas->GetItem(2)->Principal, "boss");
    EXPECT_EQ(schemas->GetItem(2)->GetComment(), "Sales things");
    // The principal becomes the AUTHORIZATION clause. The comment's property names the schema
    // level alone, with no object type and name after it as a view's has.
    EXPECT_SQL(schemas->GetItem(2)->GetCreateSQL(),
              "CREATE SCHEMA [sales]\r\n  AUTHORIZATION [boss]\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'Sales things', 'schema', N'sales'\r\nGO");
    // The log starts fresh with Connect, so this also shows that scripting a schema asks the
    // server nothing.
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(MsSchemasSQL("")));
}

// One view that refers to a missing table makes the column query for all views fail. The refresh
// then asks view by view, so the views that work still get their columns and the broken one is
// reported.
TEST(MsViewFlows, ABrokenViewFallsBackToOneViewAtATime)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptConnect2005(s);
    TRows(Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"encrypted", "bit"}, {"text", "nvarchar(4000)"},
                   {"text2", "nvarchar(4000)"}, {"owner", "nvarchar(128)"}}))
        .Row({{"id", I(1)}, {"name", S("vA")}, {"encrypted", false}, {"text", S("CREATE VIEW vA AS SELECT 1 AS a")},
              {"owner", S("dbo")}})
        .Row({{"id", I(2)}, {"name", S("vB")}, {"encrypted", false}, {"text", S("CREATE VIEW vB AS SELECT x FROM gone")},
              {"owner", S("dbo")}})
        .AnswerTo(s, MsViewsSQL(9, "", ""));
    // The bulk query fails with the server's error for a missing object, which is what sends the
    // refresh down the single path.
    s.OnExact(MsColumnsSQL(9, mfpView, true, "", "", "")).Error("42S02", 208, "Invalid object name 'gone'.");
    // The query for one named view needs no tblname or uname in its rows, since it is known whose
    // columns they are.
    TRows(Columns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"typename", "nvarchar(128)"}}))
        .Row({{"name", S("a")}, {"colid", I(1)}, {"typename", S("int")}})
        .AnswerTo(s, MsColumnsSQL(9, mfpView, false, "vA", "dbo", ""));
    // Asked alone, the broken view fails again; this second error is the one that can be tied to
    // its name.
    s.OnExact(MsColumnsSQL(9, mfpView, false, "vB", "dbo", "")).Error("42S02", 208, "Invalid object name 'gone'.");
    // One empty result set serves four queries, so it holds the name columns of all of them:
    // tblname and uname for indexes and triggers, owner for the pieces of definitions.
    const std::vector<TColumnSpec> none = Columns({{"name", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                                                   {"uname", "nvarchar(128)"}, {"owner", "nvarchar(128)"}});
    for (const std::string& sql : {MsIndexesSQL(9, true, "", "", ""), MsIndexKeyColumnsSQL(9, true, "", "", ""),
                                   MsTriggersSQL(9, true, "", "", ""), MsViewChunksSQL(9, true, "", "")})
        TRows(none).AnswerTo(s, sql);
    rec.Apply();

    auto db = Connect(rec);
    TMSViews* views = MsViewsOf(*db);
    std::string told;
    // Set before Refresh, which reports through it. The lambda writes to told by reference, so
    // told has to live as long as the refresh may call it.
    views->OnRefreshErrors = [&](const std::string& text) { told = text; };
    views->Refresh();
    ASSERT_EQ(views->Count(), 2);
    // vA has its one column although the bulk query failed, and vB stays in the list with none
    // instead of being removed.
    EXPECT_EQ(views->GetItem(0)->Fields().Count(), 1);
    EXPECT_EQ(views->GetItem(1)->Fields().Count(), 0);
    // rfind with position 0 finds the text only at the very start, so the message must begin with
    // the view's qualified name; vA, which worked, is not named first.
    EXPECT_EQ(told.rfind("View 'dbo.vB'. ", 0), 0u) << told;
    EXPECT_THAT(told, ::testing::HasSubstr("Invalid object name 'gone'."));
    // The single mode ends with the refresh, so the next one tries the bulk query first again.
    EXPECT_FALSE(views->RefreshingColumnsSingly);
}
