// Procedures, functions, defaults, rules and user types without a server: DDL texts, catalog
// query texts per version tier, and row loaders fed with hand-made typed rows.
#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsProcedures.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::TMsTestRows;
using ::testing::HasSubstr;

namespace {

// A database that is never connected: the version decides the tier of every text.
using orvex::testing::Database;

// A procedure as loaded from the server: its change log starts empty.
TMSProcedure* LoadedProcedure(TMSDatabase& db, const std::string& name, int number = 1, const std::string& def = "")
{
    // The procedure is created inside the database's own collection and only a plain pointer is
    // handed out, so the tests never free it. Later lookups and deletions through that collection
    // see it.
    TMSProcedures* procedures = MsProceduresOf(db);
    TMSProcedure* p = procedures->Add();
    p->SetName(name);
    p->SetOwner("dbo");
    // The number is narrowed to 16 bits, so a value above 65535 would wrap silently. The tests
    // pass only 1 and 2.
    p->SetNumber(static_cast<std::uint16_t>(number));
    p->SetDef(def);
    p->AfterLoad();
    // This has to come after the setters, so that nothing they record survives. Tests that expect
    // an empty change script, or only the statement for their own edit, depend on it.
    p->ClearModifications(false);
    return p;
}

} // namespace

// ---- procedures ----------------------------------------------------------------------------

TEST(MsProcedures, CatalogQueriesPerTier)
{
    // one procedure on 2005: the T-SQL and the assembly branch, each filtered by Unicode names
    const std::string one = MsProceduresSQL(9, "p'x", "dbo", 1);
    // The closing UNION ALL marks this as the first of the two branches. A WHERE clause covers
    // only its own SELECT, so the name and owner filter has to be repeated in the assembly branch.
    EXPECT_THAT(one, HasSubstr("WHERE o.type IN ('P', 'RF') AND o.name = N'p''x' AND u.name = N'dbo' UNION ALL "));
    EXPECT_THAT(one, HasSubstr("WHERE o.type = 'PC' AND o.name = N'p''x' AND u.name = N'dbo' "));
    EXPECT_THAT(one, HasSubstr("CAST(p.[value] AS nvarchar(4000)) AS cmt"));
    // Number 2 moves the query to sys.numbered_procedures, the catalog view for members after the
    // first. Columns with no source there, such as cmt and the assembly ones, are still returned
    // as '' or NULL constants, so the column names stay available to whoever reads the rows.
    EXPECT_SQL(MsProceduresSQL(9, "p", "dbo", 2),
              "SELECT o.object_id AS id, o.name, o.type, n.procedure_number AS number, n.definition AS text, "
              "u.name AS owner, '' AS cmt, pr.name AS principal, '' AS assembly, '' AS assembly_class, "
              "'' AS assembly_method, NULL AS execute_as_principal_id, '' AS execas FROM sys.objects o "
              "INNER JOIN sys.numbered_procedures n ON n.object_id = o.object_id "
              "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
              "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
              "WHERE o.type IN ('P', 'RF') AND o.name = N'p' AND u.name = N'dbo' AND n.procedure_number = 2");
    // Empty name and owner with number 0 mean no filter: only the type test remains, and an ORDER
    // BY appears. Text pieces 1 and 2 come back in the same row through two joins. The description
    // join requires c.number = 1, so later group members get a null cmt.
    EXPECT_SQL(MsProceduresSQL(8, "", "", 0),
              "SELECT o.id, o.name, o.status, c.number, c.encrypted, c.text, c2.text AS text2, u.name AS owner, "
              "CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id "
              "AND c.colid = 1 LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND c.number = "
              "c2.number INNER JOIN sysusers u ON u.uid = o.uid LEFT OUTER JOIN sysproperties p ON p.id = o.id AND "
              "p.smallid = 0 AND p.name = 'MS_Description' AND c.number = 1 WHERE o.type = 'P' ORDER BY o.name, "
              "u.name OPTION (ROBUST PLAN)");
    // The tier for 7 has neither the sysproperties join nor a cmt column. A lookup of one
    // procedure also carries no ORDER BY.
    EXPECT_SQL(MsProceduresSQL(7, "p", "dbo", 3),
              "SELECT o.id, o.name, o.status, c.number, c.encrypted, c.text, c2.text AS text2, u.name AS owner "
              "FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1 LEFT OUTER JOIN "
              "syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND c.number = c2.number INNER JOIN sysusers u ON "
              "u.uid = o.uid WHERE o.name = N'p' AND u.name = N'dbo' AND c.number = 3 OPTION (ROBUST PLAN)");

    // argument names and procedure names travel as Unicode literals with quotes doubled
    EXPECT_SQL(MsProcedureArgumentsSQL(8, false, "@a'b", "p", 1, "dbo"),
              "SELECT c.name, c.colid, t.name AS typename, c.length, c.prec, c.scale, c.status, c.number, "
              "CAST(p.[value] AS nvarchar(4000)) AS cmt FROM syscolumns c INNER JOIN systypes t ON c.xusertype = "
              "t.xusertype INNER JOIN sysobjects sp ON c.id = sp.id INNER JOIN sysusers u ON sp.uid = u.uid LEFT "
              "OUTER JOIN sysproperties p ON p.id = c.id AND p.smallid = c.colid AND p.type = 5 AND p.name = "
              "'MS_Description' AND c.number = 1 WHERE sp.name = N'p' AND u.name = N'dbo' AND c.number = 1 AND "
              "c.name = N'@a''b' OPTION (ROBUST PLAN)");
    // For number 1 the filter holds no procedure number at all, while number 2 below reads another
    // view and filters by procedure_number. Giving an argument name narrows the result to that one
    // parameter.
    EXPECT_THAT(MsProcedureArgumentsSQL(9, false, "@a", "p", 1, "dbo"),
                HasSubstr(" WHERE sp.name = N'p' AND u.name = N'dbo' AND c.name = N'@a' ORDER BY c.parameter_id"));
    EXPECT_THAT(MsProcedureArgumentsSQL(9, false, "", "p", 2, "dbo"),
                HasSubstr("FROM sys.numbered_procedure_parameters c INNER JOIN sys.types t ON c.user_type_id = "
                          "t.user_type_id INNER JOIN sys.procedures sp ON c.object_id = sp.object_id INNER JOIN "
                          "sys.schemas u ON sp.schema_id = u.schema_id WHERE sp.name = N'p' AND u.name = N'dbo' "
                          "AND c.procedure_number = 2 ORDER BY c.parameter_id"));
    // With the flag set, the parameters of all procedures come in one result. The rows therefore
    // carry spname and owner to tell whose they are, and the sort keeps each procedure's rows
    // together in parameter order.
    EXPECT_SQL(MsProcedureArgumentsSQL(7, true, "", "", 0, ""),
              "SELECT c.name, c.colid, t.name AS typename, c.length, c.prec, c.scale, c.status, c.number, sp.name AS "
              "spname, u.name AS owner FROM syscolumns c INNER JOIN systypes t ON c.xusertype = t.xusertype INNER "
              "JOIN sysobjects sp ON c.id = sp.id INNER JOIN sysusers u ON sp.uid = u.uid WHERE sp.type = 'P' "
              "ORDER BY sp.name, c.number, u.name, c.colid OPTION (ROBUST PLAN)");
    // The main query already returns pieces 1 and 2, so this one starts at colid 3. The order by
    // colid matters because the pieces only give the original text when joined in sequence.
    EXPECT_SQL(MsProcedureChunksSQL(8, false, "p'q", "dbo", 2),
              "SELECT c.text FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id INNER JOIN sysusers u ON "
              "u.uid = o.uid WHERE c.colid > 2 AND o.name = N'p''q' AND u.name = N'dbo' AND c.number = 2 ORDER BY "
              "c.colid OPTION (ROBUST PLAN)");
    // On 2005 the definition arrives whole in one column, so there are no further pieces to fetch
    // and the query text is empty.
    EXPECT_EQ(MsProcedureChunksSQL(9, true, "", "", 0), "");
}

TEST(MsProcedures, BuiltCreateTexts)
{
    struct Case {
        const char* label;
        bool recompile, encryption, replication;
        int number;
        // Parameter lines are separated by "\r\n" and carry no indent of their own; the builder
        // puts four spaces before each.
        const char* params;
        const char* expected;
    };
    // Number 1 gets no suffix, while 2 adds " ;2". Options share one WITH line joined by commas,
    // and FOR REPLICATION stands on its own line after it. With neither parameters nor options, an
    // empty line is left before AS.
    const Case cases[] = {
        {"bare", false, false, false, 1, "", "CREATE PROCEDURE [dbo].[p]\r\n\r\nAS\r\nSELECT 1\r\nGO"},
        {"numbered", false, false, false, 2, "", "CREATE PROCEDURE [dbo].[p] ;2\r\n\r\nAS\r\nSELECT 1\r\nGO"},
        {"options alone", true, true, true, 1, "",
         "CREATE PROCEDURE [dbo].[p]\r\nWITH RECOMPILE, ENCRYPTION\r\nFOR REPLICATION\r\nAS\r\nSELECT 1\r\nGO"},
        {"encryption after parameters", false, true, false, 1, "@a int,\r\n@b int",
         "CREATE PROCEDURE [dbo].[p]\r\n    @a int,\r\n    @b int\r\nWITH ENCRYPTION\r\nAS\r\nSELECT 1\r\nGO"},
        {"replication alone", false, false, true, 1, "",
         "CREATE PROCEDURE [dbo].[p]\r\nFOR REPLICATION\r\nAS\r\nSELECT 1\r\nGO"},
    };
    for (const Case& c : cases)
        EXPECT_SQL(MsBuildProcedureSQL("p", "dbo", c.recompile, c.encryption, c.replication, c.number, "SELECT 1",
                                       c.params),
                   c.expected)
            << c.label;
    // a closing bracket inside a name is doubled
    EXPECT_SQL(MsBuildProcedureSQL("a]b", "o]", false, false, false, 1, "RETURN", ""),
              "CREATE PROCEDURE [o]]].[a]]b]\r\n\r\nAS\r\nRETURN\r\nGO");
}

TEST(MsProcedures, ParametersOf2000TakeDefaultsFromTheHeader)
{
    auto db = Database(8);
    // The text must be in place before the rows are loaded, because the 2000 rows have no column
    // for defaults. The header mixes in a line comment, a comma inside a string, a tab before "=",
    // a bracketed expression and a last parameter followed by WITH.
    TMSProcedure* p = LoadedProcedure(*db, "p", 1,
                                      "CREATE PROCEDURE p\r\n  @a int = 5 OUTPUT, -- five\r\n  @b varchar(10) = 'x,y',\r\n"
                                      "  @c int\t= (1 + 2), @d int = NULL\r\nWITH RECOMPILE AS SELECT 1");
    // hand-made rows as a 2000 server sends them
    TMsTestRows rows({{"name", ftString}, {"colid", ftSmallint}, {"typename", ftString}, {"length", ftSmallint},
                      {"prec", ftSmallint}, {"scale", ftInteger}, {"status", ftSmallint}, {"number", ftSmallint},
                      {"cmt", ftString}},
                     {{std::string("@a"), std::int64_t{1}, std::string("int"), std::int64_t{4}, std::int64_t{10},
                       std::int64_t{0}, std::int64_t{0x48}, std::int64_t{1}, std::string("the a")},
                      {std::string("@b"), std::int64_t{2}, std::string("varchar"), std::int64_t{10}, std::int64_t{10},
                       TNull{}, std::int64_t{8}, std::int64_t{1}, TNull{}},
                      {std::string("@c"), std::int64_t{3}, std::string("int"), std::int64_t{4}, std::int64_t{10},
                       std::int64_t{0}, std::int64_t{8}, std::int64_t{1}, TNull{}},
                      {std::string("@d"), std::int64_t{4}, std::string("int"), std::int64_t{4}, std::int64_t{10},
                       std::int64_t{0}, std::int64_t{8}, std::int64_t{1}, TNull{}}});
    // Each row adds one argument, so the row order fixes the indexes used below.
    rows.ForEach([&](TDataSet& row) { p->LoadArgumentRow(row); });
    ASSERT_EQ(p->Arguments().Count(), 4);
    const TMSSPArgument& a = *p->Arguments().GetItem(0);
    // The value ends before OUTPUT: "= 5 OUTPUT, -- five" gives just "5", with neither the keyword
    // nor the comment.
    EXPECT_EQ(a.GetDefaultValue(), "5");
    // The status of @a is 0x48 against 8 for the others. The additional bit, 0x40, is how
    // syscolumns marks an output parameter.
    EXPECT_TRUE(a.GetIsOutput());
    EXPECT_EQ(a.GetComment(), "the a");
    // A comma inside quotes does not end the value, and the quotes stay part of it.
    EXPECT_EQ(p->Arguments().GetItem(1)->GetDefaultValue(), "'x,y'");
    EXPECT_FALSE(p->Arguments().GetItem(1)->GetIsOutput());
    EXPECT_EQ(p->Arguments().GetItem(2)->GetDefaultValue(), "(1 + 2)");
    // An explicit NULL default is kept as the text "NULL", which sets it apart from the empty
    // string that stands for no default. The value stops before WITH.
    EXPECT_EQ(p->Arguments().GetItem(3)->GetDefaultValue(), "NULL");
    // The declaration is put together from the loaded fields and not copied from the header, so
    // the comment and the tab are gone and each parameter has its own line. Type names have no
    // brackets on this tier, unlike on 2005.
    EXPECT_EQ(p->Arguments().GetDeclarationText(),
              "@a int = 5 OUTPUT,\r\n@b varchar(10) = 'x,y',\r\n@c int = (1 + 2),\r\n@d int = NULL");

    struct Case {
        const char* def;
        const char* name;
        const char* expected;
    };
    // An empty result covers both a missing default and an "=" with nothing after it. The bracket
    // that closes the parameter list is not part of the value, but brackets around the value are,
    // so "(7))" gives "(7)". Looking for @a must not stop at @ab, and line breaks around the value
    // are skipped.
    const Case cases[] = {
        {"CREATE PROCEDURE p @a int AS SELECT 1", "@a", ""},
        {"CREATE PROCEDURE p (@a int = 7) AS SELECT 1", "@a", "7"},
        {"CREATE PROCEDURE p (@a int = (7)) AS SELECT 1", "@a", "(7)"},
        {"CREATE PROCEDURE p @ab int = 1, @a int = 2 AS SELECT 1", "@a", "2"},
        {"CREATE PROCEDURE p @a int =\r\n 3\r\n FOR REPLICATION AS SELECT 1", "@a", "3"},
        {"CREATE PROCEDURE p @a int = AS SELECT 1", "@a", ""},
    };
    for (const Case& c : cases) {
        // No argument rows are loaded here: the default is read straight from the definition.
        // Every pass adds another "q" with number 1, so the returned pointer is used instead of a
        // lookup by name.
        TMSProcedure* q = LoadedProcedure(*db, "q", 1, c.def);
        EXPECT_EQ(q->GetArgumentDefault(c.name), c.expected) << c.def;
    }
}

TEST(MsProcedures, ParametersOf2005TakeSizesFromByteLengths)
{
    auto db = Database(9);
    // The text declares only @n and @m while five rows follow, so what is expected of @v, @s and
    // @c can come only from the rows.
    TMSProcedure* p = LoadedProcedure(*db, "p", 1, "CREATE PROCEDURE p @n nvarchar(10), @m nvarchar(max) AS SELECT 1");
    // hand-made rows as a 2005 server sends them
    TMsTestRows rows({{"name", ftString}, {"colid", ftInteger}, {"number", ftInteger}, {"typename", ftString},
                      {"length", ftSmallint}, {"prec", ftSmallint}, {"scale", ftSmallint}, {"is_output", ftBoolean},
                      {"has_default_value", ftBoolean}, {"is_cursor_ref", ftBoolean}, {"default_value", ftString},
                      {"cmt", ftString}},
                     {{std::string("@n"), std::int64_t{1}, std::int64_t{1}, std::string("nvarchar"), std::int64_t{20},
                       std::int64_t{0}, std::int64_t{0}, false, false, false, TNull{}, TNull{}},
                      {std::string("@m"), std::int64_t{2}, std::int64_t{1}, std::string("nvarchar"), std::int64_t{-1},
                       std::int64_t{0}, std::int64_t{0}, true, false, false, TNull{}, TNull{}},
                      {std::string("@v"), std::int64_t{3}, std::int64_t{1}, std::string("varbinary"), std::int64_t{16},
                       std::int64_t{0}, std::int64_t{0}, false, true, false, TNull{}, TNull{}},
                      {std::string("@s"), std::int64_t{4}, std::int64_t{1}, std::string("nvarchar"), std::int64_t{8},
                       std::int64_t{0}, std::int64_t{0}, false, true, false, std::string("it's"), TNull{}},
                      {std::string("@c"), std::int64_t{5}, std::int64_t{1}, std::string("cursor"), std::int64_t{0},
                       std::int64_t{0}, std::int64_t{0}, true, false, true, TNull{}, TNull{}}});
    rows.ForEach([&](TDataSet& row) { p->LoadArgumentRow(row); });
    ASSERT_EQ(p->Arguments().Count(), 5);
    // The server reports bytes, and nvarchar takes two per character: 20 bytes make size 10.
    EXPECT_EQ(p->Arguments().GetItem(0)->GetSize(), 10);
    // A length of -1 means max and must pass through without being halved.
    EXPECT_EQ(p->Arguments().GetItem(1)->GetSize(), -1);
    EXPECT_TRUE(p->Arguments().GetItem(1)->GetIsOutput());
    // varbinary has one byte per unit, so 16 stays 16.
    EXPECT_EQ(p->Arguments().GetItem(2)->GetSize(), 16);
    // The row sets has_default_value but its default_value is null, which means the default itself
    // is NULL. For @n and @m the flag is false, and no default appears in the declaration.
    EXPECT_EQ(p->Arguments().GetItem(2)->GetDefaultValue(), "NULL");
    // The row holds the bare value it's. It becomes a Unicode literal with the quote doubled,
    // ready to be placed in a declaration.
    EXPECT_EQ(p->Arguments().GetItem(3)->GetDefaultValue(), "N'it''s'");
    // VARYING follows from is_cursor_ref, which only the @c row sets.
    EXPECT_TRUE(p->Arguments().GetItem(4)->GetIsVarying());
    EXPECT_EQ(p->Arguments().GetDeclarationText(),
              "@n [nvarchar](10),\r\n@m [nvarchar](max) OUTPUT,\r\n@v [varbinary](16) = NULL,\r\n"
              "@s [nvarchar](4) = N'it''s',\r\n@c [cursor] VARYING OUTPUT");
}

TEST(MsProcedures, ChangeScriptsAndDescriptions)
{
    auto db = Database(9);
    TMSProcedure* p = LoadedProcedure(*db, "p", 1, "CREATE PROCEDURE p @a int AS SELECT @a");
    TMSSPArgument* a = p->Arguments().Add();
    a->SetName("@a");
    a->SetArgType(msftInt);
    p->AfterLoad();
    // The argument was added by hand after the helper had cleared the log, so the log is cleared
    // again. Otherwise the script below could hold more than the description.
    p->ClearModifications(false);

    // only the parameter's description changed: only its statement
    a->SetComment("the a");
    EXPECT_SQL(p->GetChangeScript(), "EXEC sp_addextendedproperty 'MS_Description', N'the a', 'schema', N'dbo', "
                                    "'procedure', N'p', 'parameter', N'@a'\r\nGO");
    // LoadedComment stands for the description the server already has. While it was empty the
    // script used sp_addextendedproperty; now that it is filled, the same kind of edit gives
    // sp_updateextendedproperty.
    a->LoadedComment = "the a";
    a->SetComment("it's");
    EXPECT_SQL(p->GetAlterSQL("p"), "EXEC sp_updateextendedproperty 'MS_Description', N'it''s', 'schema', N'dbo', "
                                   "'procedure', N'p', 'parameter', N'@a'\r\nGO");

    // a new definition: ALTER without descriptions; the description follows when its bit is set
    p->AfterLoad();
    // This also forgets the pending description of @a. It is still set on the argument, yet the
    // next script contains only the ALTER.
    p->ClearModifications(false);
    p->SetDef("CREATE PROCEDURE p @a int AS SELECT @a + 1");
    // The stored text is reused with CREATE turned into ALTER. The name stays as written, without
    // an added owner or brackets.
    EXPECT_SQL(p->GetChangeScript(), "ALTER PROCEDURE p @a int AS SELECT @a + 1\r\nGO");
    p->SetComment("Adds one");
    // The definition change is still in the log, so both parts appear, the ALTER first. A
    // description of the procedure itself has no 'parameter' pair at the end.
    EXPECT_SQL(p->GetAlterSQL("p"), "ALTER PROCEDURE p @a int AS SELECT @a + 1\r\nGO\r\n\r\n"
                                   "EXEC sp_addextendedproperty 'MS_Description', N'Adds one', 'schema', N'dbo', "
                                   "'procedure', N'p'\r\nGO");

    // parameters of later group members keep no descriptions
    TMSProcedure* p2 = LoadedProcedure(*db, "p", 2, "CREATE PROCEDURE p;2 @b int AS SELECT @b");
    TMSSPArgument* b = p2->Arguments().Add();
    b->SetName("@b");
    b->SetComment("ignored");
    EXPECT_EQ(b->GetComment(), "");
    // The refused description leaves no trace in the change log either, so there is nothing to
    // script.
    EXPECT_EQ(p2->GetChangeScript(), "");

    // a procedure without a stored text is built from its parts
    TMSProcedure* fresh = MsProceduresOf(*db)->Add();
    fresh->SetName("n");
    fresh->SetOwner("dbo");
    // The leading spaces survive in the built text, while the trailing line breaks are dropped, so
    // GO follows directly on the next line.
    fresh->SetBody("  SELECT 1\r\n\r\n");
    TMSSPArgument* x = fresh->Arguments().Add();
    x->SetName("@x");
    x->SetArgType(msftDecimal);
    // For a decimal, the size is the total number of digits and the precision set next is the
    // number after the point, giving (10, 2).
    x->SetSize(10);
    x->SetPrecision(2);
    x->SetComment("amount");
    // Create scripts carry the parameter descriptions too, each as a batch of its own after the
    // procedure, because the procedure must exist before a property can be attached to it.
    EXPECT_SQL(fresh->GetCreateSQL(),
              "CREATE PROCEDURE [dbo].[n]\r\n    @x [decimal](10, 2)\r\nAS\r\n  SELECT 1\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'amount', 'schema', N'dbo', 'procedure', N'n', "
              "'parameter', N'@x'\r\nGO");
}

TEST(MsProcedures, DroppingGroupMembers)
{
    auto db = Database(9);
    TMSProcedures* procedures = MsProceduresOf(*db);
    LoadedProcedure(*db, "p", 1, "CREATE PROCEDURE p AS SELECT 1");
    TMSProcedure* p2 = LoadedProcedure(*db, "p", 2, "CREATE PROCEDURE p;2 AS SELECT 2");
    // the server would drop the whole group: a later member alone is refused, naming the group
    try {
        p2->GetDropSQL("p");
        // FAIL leaves the test by returning, not by throwing an Exception, so the handler below
        // sees only the refusal from GetDropSQL.
        FAIL() << "dropping p;2 alone was accepted";
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("'dbo.p;2'"));
        EXPECT_THAT(e.what(), HasSubstr("group 'dbo.p'"));
    }
    // deleting it from the collection is refused before anything is recorded
    EXPECT_THROW(procedures->DeleteItem(1, true), Exception);
    // The refusal must leave both the collection and the change log as they were, which this count
    // and the empty script after it confirm.
    ASSERT_EQ(procedures->Count(), 2);
    EXPECT_EQ(p2->GetChangeScript(), "");
    // DROP PROCEDURE takes no member number, so the first member's statement removes the whole
    // group. Asking for the text changes nothing in the collection.
    EXPECT_SQL(procedures->GetItem(0)->GetDropSQL("p"), "DROP PROCEDURE [dbo].[p]\r\nGO");
    // once the first member is gone, the others have nothing left to drop
    procedures->DeleteItem(0, true);
    // p2 has moved to index 0 but the pointer is still good. An empty text is expected here
    // instead of the earlier exception, since the group's drop already covers it.
    EXPECT_EQ(p2->GetDropSQL("p"), "");
    // The same member that was refused before can now be deleted. p2 is not used after this point.
    procedures->DeleteItem(0, true);
    EXPECT_EQ(procedures->Count(), 0);
}

TEST(MsProcedures, FindByNameAndNumber)
{
    auto db = Database(9);
    TMSProcedures* procedures = MsProceduresOf(*db);
    TMSProcedure* p1 = LoadedProcedure(*db, "p", 1);
    TMSProcedure* p2 = LoadedProcedure(*db, "p", 2);
    // This name contains a semicolon that does not introduce a number, so it must be found as a
    // whole.
    TMSProcedure* x = LoadedProcedure(*db, "x;y");
    struct Case {
        const char* text;
        const char* owner;
        TMSProcedure* expected;
    };
    // A name without a number finds member 1, letter case is ignored, and blanks around the
    // semicolon are allowed. An empty owner still finds the procedures of dbo, while a different
    // owner finds none.
    const Case cases[] = {
        {"p", "", p1},     {"p;2", "", p2},   {"P ; 2", "dbo", p2}, {"p;1", "", p1},
        {"p;3", "", nullptr},   // no such number: the plain lookup of the whole text
        {"x;y", "", x},    // not a number after ";": the plain lookup
        {"p;2", "other", nullptr},
    };
    for (const Case& c : cases) {
        // Find returns a more general type, and the cast is not checked at run time; it relies on
        // this collection holding TMSProcedure objects. A null result stays null.
        TMSProcedure* found = static_cast<TMSProcedure*>(procedures->Find(c.text, c.owner, true));
        EXPECT_EQ(found, c.expected) << c.text;
    }
}

TEST(MsProcedures, AssemblyDefinitionEndsWithOneGo)
{
    auto db = Database(9);
    TMSProcedure* p = MsProceduresOf(*db)->Add();
    p->SetName("clr");
    p->SetOwner("dbo");
    p->IsAssembly = true;
    p->AssemblyName = "Tools";
    p->AssemblyClass = "Tools.Procs";
    p->AssemblyMethod = "Run";
    p->ExecAs = msecUser;
    // With msecUser the name is written as a Unicode string literal, not in brackets, so its quote
    // is doubled: o'neil becomes N'o''neil'.
    p->ExecAsUser = "o'neil";
    TMSSPArgument* a = p->Arguments().Add();
    a->SetName("@s");
    a->SetArgType(msftNVarChar);
    a->SetSize(-1);
    // The definition is composed from the fields at the moment of this call, so the names, the
    // execution context and the parameters all have to be set first.
    p->BuildAssemblyDef();
    EXPECT_SQL(p->GetDef(), "CREATE PROCEDURE [dbo].[clr]\r\n  @s [nvarchar](max)\r\n  WITH EXECUTE AS N'o''neil'\r\n"
                           "AS\r\nEXTERNAL NAME [Tools].[Tools.Procs].[Run]");
    // The stored definition ends without GO, and GetCreateSQL appends it. If the build step added
    // one as well, the script would end with two.
    EXPECT_EQ(p->GetCreateSQL(), p->GetDef() + "\r\nGO");
}
