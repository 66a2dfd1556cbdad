// Permissions: a user's grants on securables, an object's grants and a login's server and
// database grants. Texts are checked from model objects; catalog reads run through the real ADO
// and ODBC layers against the recording ODBC driver, which stands in for SQL Server (none can run
// here) and answers from hand-made rows.
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsGrants.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsLogins.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsUsers.h"
#include "metadata/mssql/tests/MsFlowHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace orvex;
using namespace orvex::recorder;
using namespace orvex::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Positions in a grant's Current, Baseline and AppliedAs arrays, not values. The cells hold 0 for
// nothing, 1 for DENY, 2 for GRANT and 3 for GRANT with the grant option, as the expected texts
// below show.
constexpr int SELECT = 0, INSERT = 1, UPDATE = 4;

// The user is created inside db's own user list, so the pointer is for use while db lives and the
// tests never delete it.
TMSUser* AddUser(TMSDatabase& db, const char* name)
{
    auto* user = static_cast<TMSUser*>(MsUsersOf(db)->Add());
    user->SetName(name);
    return user;
}

} // namespace

TEST(MsUserGrants, StatementTexts)
{
    TMSDatabase db;
    TMSUser* user = AddUser(db, "u");
    // A change edits a fresh grant to [u] that already points at [dbo].[t]; expected is the whole
    // script of the list, not a fragment.
    struct Case {
        const char* what;
        std::function<void(TMSGrant&)> change;
        const char* expected;
    } cases[] = {
        {"one grant of four lines", [](TMSGrant& g) { g.Current[SELECT] = 2; },
         "GRANT SELECT\r\nON [dbo].[t]\r\nTO [u]\r\nGO"},
        {"applied-as order",
         [](TMSGrant& g) {
             // Both cells are plain grants, yet they need two statements because AS names one
             // principal. The statements follow the applied-as names, so INSERT for "Alf" precedes
             // SELECT for "zed" although SELECT has the lower index.
             g.Current[SELECT] = g.Current[INSERT] = 2;
             g.AppliedAs[SELECT] = "zed";
             g.AppliedAs[INSERT] = "Alf";
         },
         "GRANT INSERT\r\nON [dbo].[t]\r\nTO [u] AS [Alf]\r\nGO\r\n\r\nGRANT SELECT\r\nON [dbo].[t]\r\nTO [u] AS [zed]\r\nGO"},
        {"same applied-as shares a statement",
         [](TMSGrant& g) { g.Current[SELECT] = g.Current[UPDATE] = 1; },
         "DENY SELECT, UPDATE\r\nON [dbo].[t]\r\nTO [u] CASCADE\r\nGO"},
        {"revoke all",
         [](TMSGrant& g) {
             // With every cell going from 2 to 0 the script collapses to REVOKE ALL instead of
             // listing the permissions.
             g.Baseline.fill(2);
             g.Current.fill(0);
         },
         "REVOKE ALL\r\nON [dbo].[t]\r\nFROM [u] CASCADE\r\nGO"},
        {"grant option added",
         [](TMSGrant& g) {
             // Moving from 2 to 3 is not written as one GRANT: the old permission is revoked with
             // CASCADE first, then granted again with the option, so the order of the two batches
             // matters.
             g.Baseline[SELECT] = 2;
             g.Current[SELECT] = 3;
         },
         "REVOKE SELECT\r\nON [dbo].[t]\r\nFROM [u] CASCADE\r\nGO\r\n\r\nGRANT SELECT\r\nON [dbo].[t]\r\nTO [u] WITH GRANT "
         "OPTION\r\nGO"},
        {"a column",
         [](TMSGrant& g) { g.Columns[g.AddColumn("c]1")].second.Current[UPDATE] = 2; },
         "GRANT UPDATE\r\nON [dbo].[t] ([c]]1])\r\nTO [u]\r\nGO"},
        {"a schema",
         [](TMSGrant& g) {
             // Class 15 is written as SCHEMA:: with the name alone. The owner "dbo" set by the
             // loop stays in the grant but must not appear in the text.
             g.ClassCode = 15;
             g.Name = "sales";
             g.Current[SELECT] = 2;
         },
         "GRANT SELECT\r\nON SCHEMA::[sales]\r\nTO [u]\r\nGO"},
        {"a type",
         [](TMSGrant& g) {
             // Class 19, unlike a schema, keeps its owner in the name: TYPE::[dbo].[money2].
             g.ClassCode = 19;
             g.Name = "money2";
             // Index 5 is EXECUTE.
             g.Current[5] = 2;
         },
         "GRANT EXECUTE\r\nON TYPE::[dbo].[money2]\r\nTO [u]\r\nGO"},
    };
    for (const Case& c : cases) {
        // A new list per case keeps one case's grants out of the next one's script; just the user
        // is shared.
        TMSGrants grants(user);
        TMSGrant* g = grants.Add();
        g->Name = "t";
        g->Owner = "dbo";
        // Runs after the default name and owner are set, so that a case can replace them.
        c.change(*g);
        g->Modified = true;
        EXPECT_SQL(grants.GetSQL(), c.expected) << c.what;
        // Once modifications are cleared the same list must script nothing, or a change already
        // saved would be written again.
        grants.ClearModifications();
        EXPECT_EQ(grants.GetSQL(), "") << c.what;
    }
}

TEST(MsUserGrants, CopiesComeInReverseOrderAndUsersScriptThem)
{
    TMSDatabase db;
    TMSUser* user = AddUser(db, "u");
    TMSGrants grants(user);
    grants.Insert(0)->Name = "a";
    grants.Insert(1)->Name = "b";
    TMSGrants copy(user);
    // The source holds "a", "b" and the copy holds "b", "a". Code that pairs a list with its copy
    // by index would therefore match the wrong grants.
    copy.Assign(grants);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetItem(0)->Name, "b");
    EXPECT_EQ(copy.GetItem(1)->Name, "a");

    // a user's object-permission change is its grants' statements
    user->ClearModifications(false);
    TMSGrant* g = user->Grants->Add();
    g->Name = "t";
    g->Owner = "dbo";
    g->Current[SELECT] = 2;
    g->Modified = true;
    // The modifications were cleared before the grant was added, so this mark is the one change
    // left and the script holds the grant statement with nothing about the user itself.
    user->MarkChanged(4);
    EXPECT_SQL(user->GetAlterSQL("u"), "GRANT SELECT\r\nON [dbo].[t]\r\nTO [u]\r\nGO");
}

TEST(MsUserGrants, ReadFrom2000ServersWithColumnBitmaps)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    auto columns = FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}, {"type", "char(2)"},
                                {"action", "int"}, {"protecttype", "int"}, {"columns", "varbinary(32)"},
                                {"grantor", "int"}, {"colnum", "int"}});
    // Two rows share id 5 and must merge into one grant: a table-wide SELECT from action 193, and
    // a column UPDATE from action 197 whose bitmap names the columns.
    TFlowRows rows(columns);
    rows.Row({{"id", I(5)}, {"name", S("t")}, {"owner", S("dbo")}, {"action", I(193)}, {"protecttype", I(205)},
              {"columns", TBytes{0x01}}, {"colnum", I(3)}})
        .Row({{"id", I(5)}, {"name", S("t")}, {"owner", S("dbo")}, {"action", I(197)}, {"protecttype", I(204)},
              {"columns", TBytes{0x0A}}, {"colnum", I(3)}});
    // twenty more objects with column permissions: their names need a second syscolumns query
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("x" + std::to_string(10 + i));
    for (int i = 0; i < 20; ++i)
        rows.Row({{"id", I(100 + i)}, {"name", FlowText(names[i].c_str())}, {"owner", S("dbo")}, {"action", I(197)},
                  {"protecttype", I(205)}, {"columns", TBytes{0x02}}, {"colnum", I(1)}});
    // The answer is tied to the text the builder gives for version 8, principal id 0 and this
    // name, so Refresh has to ask with the same three values. The quote in the name brings its
    // escaping into the match.
    rows.AnswerTo(s, MsUserGrantsSQL(8, 0, "u'1"));
    // Object 5 heads the first batch of ids. This longer prefix is scripted ahead of the general
    // one below, which would match the same statement.
    s.OnPrefix("SELECT id, colid, name FROM syscolumns WHERE id in (5, ")
        .Columns({{"id", "int"}, {"colid", "smallint"}, {"name", "nvarchar(128)"}})
        .Row({I(5), I(1), S("price")})
        .Row({I(5), I(3), S("qty")});
    // Answers the second batch with no rows, so the columns of the objects in it get no names; the
    // objects still count as grants.
    s.OnPrefix("SELECT id, colid, name FROM syscolumns WHERE id in (")
        .Columns({{"id", "int"}, {"colid", "smallint"}, {"name", "nvarchar(128)"}});
    rec.Apply();
    auto db = FlowConnect(rec);
    // Must be set before Refresh, since the version selects which catalog query is sent.
    db->ServerVersion = 8;
    TMSUser* user = AddUser(*db, "u'1");
    TMSGrants grants(user);
    grants.Refresh();
    // One merged grant for "t" plus the twenty generated objects.
    ASSERT_EQ(grants.Count(), 21);
    // The starting value only keeps the pointer valid; the loop then finds the grant by name,
    // wherever sorting put it.
    const TMSGrant* t = grants.GetItem(20);   // sorted by name: "t" after "x.."? no: "t" < "x"
    for (int i = 0; i < grants.Count(); ++i)
        if (grants.GetItem(i)->Name == "t")
            t = grants.GetItem(i);
    EXPECT_EQ(t->Current[SELECT], 2);   // bit 0: the whole table
    // The bitmap 0x0A is binary 1010, so bits 1 and 3 are set. Bit n stands for colid n, which
    // gives colid 1 "price" and colid 3 "qty".
    ASSERT_EQ(t->Columns.size(), 2u);
    EXPECT_EQ(t->Columns[0].first, "price");
    EXPECT_EQ(t->Columns[1].first, "qty");
    // Protecttype 204 loads as 3, a grant with the grant option, while 205 above loads as 2.
    // Baseline is filled by the read too, so later edits have something to be compared with.
    EXPECT_EQ(t->Columns[1].second.Baseline[UPDATE], 3);
    int syscolumnQueries = 0;
    // rfind with position 0 tests for a prefix, and the comparison adds 1 for a match.
    for (const std::string& statement : rec.Log().Statements())
        syscolumnQueries += statement.rfind("SELECT id, colid, name FROM syscolumns", 0) == 0;
    EXPECT_EQ(syscolumnQueries, 2);
}

TEST(MsUserGrants, ReadFrom2005ServersByClassAndId)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // The table and the schema deliberately share major_id 7, so a reader that keyed on the id
    // alone would merge them and the count of 3 would fail.
    TFlowRows(FlowColumns({{"objclass", "tinyint"}, {"major_id", "int"}, {"minor_id", "int"}, {"type", "char(4)"},
                           {"state", "char(1)"}, {"objname", "nvarchar(128)"}, {"objtype", "char(2)"},
                           {"schname", "nvarchar(128)"}, {"colname", "nvarchar(128)"}}))
        .Row({{"objclass", I(1)}, {"major_id", I(7)}, {"minor_id", I(0)}, {"type", S("SL  ")}, {"state", S("G")},
              {"objname", S("t")}, {"schname", S("dbo")}})
        .Row({{"objclass", I(3)}, {"major_id", I(7)}, {"minor_id", I(0)}, {"type", S("SL  ")}, {"state", S("W")},
              {"objname", S("sales")}})
        .Row({{"objclass", I(4)}, {"major_id", I(9)}, {"minor_id", I(0)}, {"type", S("IM  ")}, {"state", S("D")},
              {"objname", S("clerks")}, {"objtype", S("R ")}})
        .AnswerTo(s, MsUserGrantsSQL(9, 4, "u"));
    rec.Apply();
    auto db = FlowConnect(rec);
    TMSUser* user = AddUser(*db, "u");
    // Has to precede Refresh: the scripted query was built for principal id 4.
    user->PrincipalId = 4;
    TMSGrants grants(user);
    grants.Refresh();
    ASSERT_EQ(grants.Count(), 3);
    // Grants come out in name order, clerks, sales, t, though the rows arrive the other way round.
    EXPECT_EQ(grants.GetItem(0)->Name, "clerks");
    // The catalog's class 4 covers several kinds of principal; objtype "R " turns it into the
    // model's 13.
    EXPECT_EQ(grants.GetItem(0)->ClassCode, 13);   // a role
    EXPECT_EQ(grants.GetItem(1)->Name, "sales");
    EXPECT_EQ(grants.GetItem(1)->ClassCode, 15);
    // State W becomes 3, and the padded code "SL  " is still recognised as SELECT.
    EXPECT_EQ(grants.GetItem(1)->Current[SELECT], 3);
    EXPECT_EQ(grants.GetItem(2)->ClassCode, 11);
}

TEST(MsLoginGrants, ServerAndDatabaseGrants)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // Supplies the permission names by class and code; the scripts below turn codes such as COSQ
    // into CONNECT SQL.
    s.OnPrefix("SELECT bp.Class_desc")
        .Columns({{"Class_desc", "nvarchar(60)"}, {"Permission_name", "nvarchar(60)"}, {"Type", "char(4)"}})
        .Row({S("SERVER"), S("CONNECT SQL"), S("COSQ")})
        .Row({S("DATABASE"), S("CREATE TABLE"), S("CRTB")})
        .Row({S("LOGIN"), S("IMPERSONATE"), S("IM  ")});
    s.OnExact("SELECT name FROM master..sysdatabases ORDER BY name")
        .Columns({{"name", "nvarchar(128)"}})
        .Row({S("Sh]op")})
        .Row({S("odd:name")});
    TFlowRows(FlowColumns({{"dbname", "nvarchar(128)"}, {"permtype", "char(4)"}, {"permstate", "char(1)"}}))
        .Row({{"dbname", S("Sh]op")}, {"permtype", S("CO  ")}, {"permstate", S("G")}})
        .AnswerTo(s, MsDatabaseGrantsSQL({"Sh]op"}, "ann"));
    rec.Apply();
    auto host = std::make_unique<TMSHost>();
    host->SetHostName("recorder");
    host->SetLogin("sa");
    host->SetPassword("secret");
    host->SetDatabaseName("Shop");
    ASSERT_TRUE(host->Login());
    TMSLogin* ann = host->Logins()->Add();
    ann->SetName("ann");

    TMSBaseGrant* server = ann->ServerGrants.Add();
    server->ClassCode = 16;
    // Pairs of permission code and state: G grants, D denies, W grants with the grant option.
    server->ToApply = {{"COSQ", "G"}};
    // SQL Server accepts server-level grants only while master is the current database, so the
    // script switches there and then returns to the connection's own database, Shop.
    EXPECT_SQL(ann->ServerGrants.GetSQL(), "USE [master]\r\nGO\r\n\r\nGRANT CONNECT SQL TO [ann]\r\nGO\r\n\r\nUSE [Shop]\r\nGO");
    TMSBaseGrant* other = ann->ServerGrants.Add();
    // Class 9 is scripted as LOGIN::, with the closing bracket in the name doubled.
    other->ClassCode = 9;
    other->Name = "b]ob";
    other->ToApply = {{"IM", "D"}};
    EXPECT_THAT(ann->ServerGrants.GetSQL(), HasSubstr("DENY IMPERSONATE ON LOGIN::[b]]ob] TO [ann]\r\nGO"));

    // Drops the statements sent so far, because ElementsAre below demands exactly the two that
    // Refresh sends.
    rec.Log().Clear();
    ann->DatabaseGrants.Refresh();
    // the database with a colon is not asked
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("SELECT name FROM master..sysdatabases ORDER BY name",
                                                    MsDatabaseGrantsSQL({"Sh]op"}, "ann")));
    EXPECT_THAT(MsDatabaseGrantsSQL({"Sh]op"}, "o'k"), HasSubstr("FROM [Sh]]op].sys.database_permissions"));
    EXPECT_THAT(MsDatabaseGrantsSQL({"Sh]op"}, "o'k"), HasSubstr("pr.name = N'o''k'"));
    ASSERT_EQ(ann->DatabaseGrants.Count(), 1);
    TMSBaseGrant* shop = ann->DatabaseGrants.GetItem(0);
    // The char(4) value "CO  " is stored without its padding.
    EXPECT_EQ(shop->Loaded.at(0).first, "CO");
    // The loaded CO is left out of the script; what gets written comes from ToApply.
    shop->ToApply = {{"CRTB", "W"}};
    EXPECT_SQL(shop->GetSQL(), "USE [Sh]]op]\r\nGO\r\n\r\nGRANT CREATE TABLE ON DATABASE::[Sh]]op] TO [ann] WITH GRANT "
                              "OPTION\r\nGO\r\n\r\nUSE [Shop]\r\nGO");
}

TEST(MsObjectGrants, TableGrantsFromSysprotects)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // Ann's null bitmap and her 0x01 both mean the whole table, bob's 0x0A means columns 1 and 3,
    // and the row for "nobody" must produce no statement.
    s.OnPrefix("SELECT p.action, p.protecttype, p.columns, p.grantor, MAX(c.colid) AS colnum, u.name FROM sysprotects")
        .Columns({{"action", "int"}, {"protecttype", "int"}, {"columns", "varbinary(32)"}, {"grantor", "int"},
                  {"colnum", "int"}, {"name", "nvarchar(128)"}})
        .Row({I(193), I(205), TNull{}, I(1), I(3), S("ann")})
        .Row({I(195), I(205), TBytes{0x01}, I(1), I(3), S("ann")})
        .Row({I(197), I(206), TBytes{0x0A}, I(1), I(3), S("bob")})
        .Row({I(224), I(205), TBytes{}, I(1), I(3), S("nobody")});
    rec.Apply();
    auto db = FlowConnect(rec);
    TMSTable* table = MsTablesOf(*db)->Add();
    table->SetName("t");
    table->SetOwner("dbo");
    // This id ends up in the query's WHERE clause, which the last check looks for.
    table->ObjectId = 5;
    // Order matters: the bitmap's column numbers are resolved by position in this list, so bits 1
    // and 3 give c0 and c2 and skip "c 1".
    for (const char* name : {"c0", "c 1", "c2"})
        table->Fields().Add()->SetName(name);
    // Ann's two permissions share one statement since state and scope agree; bob's denial is
    // limited to his columns.
    EXPECT_SQL(table->GetGrantsSQL(), "GRANT SELECT, INSERT\r\nON [dbo].[t]\r\nTO [ann]\r\nGO\r\n\r\n"
                                     "DENY UPDATE\r\nON [dbo].[t] ([c0], [c2])\r\nTO [bob]\r\nGO");
    EXPECT_THAT(rec.Log().Statements(), ::testing::Contains(HasSubstr("WHERE p.id = 5 GROUP BY p.id")));
}
