// Texts of assemblies, partition functions and schemes, DDL triggers and aggregates, built from
// model objects and hand-made catalog rows.
#include "metadata/MetaText.h"
#include "metadata/mssql/MsAssemblies.h"
#include "metadata/mssql/MsDDLTriggers.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsPartitions.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::TMsTestRows;

namespace {

// Builds small database models in memory and compares the script text they give, whole or by its
// beginning, with no server involved. A test takes an item out of its collection through
// CollectionOf, fills it by setters or feeds it a catalog row through LoadFromRow, and asks for
// SQL. Create texts need nothing more. Change scripts need a baseline first: Loaded fixes the name
// and clears pending changes, and what is set after that call counts as the change. CollectionOf
// dereferences the cast at once, so the collection type named in the call must be the one the
// database keeps for that kind.
template <class Collection>
Collection& CollectionOf(TMSDatabase& db, TMsCollectionKind kind)
{
    return *dynamic_cast<Collection*>(db.GetCollection(kind));
}

// An object as if read from the server: no pending changes.
template <class Item>
Item* Loaded(Item* item, const std::string& name)
{
    // The name goes in before the changes are cleared, so it becomes the stored name; a later
    // SetName is then a rename, and DROP statements still use this one.
    item->SetName(name);
    item->ClearModifications(false);
    return item;
}

} // namespace

TEST(MsAssemblies, CreateText)
{
    TMSDatabase db;
    db.ServerVersion = 9;
    TMSAssembly* a = CollectionOf<TMSAssemblies>(db, mckAssemblies).Add();
    a->SetName("Tools");
    a->Principal = "dbo";
    // The apostrophe is there to be doubled: to'ols has to come out as to''ols inside the N'...'
    // literal.
    a->AddFile("/lib/to'ols.dll");
    a->SetPermission(msapExternalAccess);
    EXPECT_SQL(a->GetCreateSQL(), "CREATE ASSEMBLY [Tools]\r\n  AUTHORIZATION [dbo]\r\nFROM \r\n  N'/lib/to''ols.dll'\r\n"
                                 "WITH PERMISSION_SET = EXTERNAL_ACCESS\r\nGO");
    // With no Principal the AUTHORIZATION line is left out, while the permission set is written
    // even when nobody chose one, as SAFE. Names outside ASCII pass through unchanged.
    TMSAssembly* named = CollectionOf<TMSAssemblies>(db, mckAssemblies).Add();
    named->SetName("Инструменты");
    named->AddFile("/библиотеки/инструменты.dll");
    EXPECT_SQL(named->GetCreateSQL(), "CREATE ASSEMBLY [Инструменты]\r\nFROM \r\n  N'/библиотеки/инструменты.dll'\r\n"
                                     "WITH PERMISSION_SET = SAFE\r\nGO");
    // CREATE ASSEMBLY has no clause for visibility, so turning it off adds an ALTER ASSEMBLY in a
    // batch of its own after the first GO.
    a->SetVisible(false);
    EXPECT_SQL(a->GetCreateSQL(), "CREATE ASSEMBLY [Tools]\r\n  AUTHORIZATION [dbo]\r\nFROM \r\n  N'/lib/to''ols.dll'\r\n"
                                 "WITH PERMISSION_SET = EXTERNAL_ACCESS\r\nGO\r\n\r\n"
                                 "ALTER ASSEMBLY [Tools]\r\nWITH VISIBILITY = OFF\r\nGO");
    // an assembly without files is refused before any text is written, by its name
    TMSAssembly* bare = CollectionOf<TMSAssemblies>(db, mckAssemblies).Add();
    bare->SetName("Bare");
    try {
        (void)bare->GetCreateSQL();
        // ADD_FAILURE and not FAIL: the test goes on, because the rename checks below use the same
        // object.
        ADD_FAILURE() << "an assembly without files was scripted";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Bare"), std::string::npos) << e.what();
    }
    // no rename reaches the server
    Loaded(bare, "Bare")->SetName("Other");
    // The name reads "Bare" again after SetName("Other"), so the model does not keep a name that
    // the server never received.
    EXPECT_EQ(bare->GetRenameSQL("Bare"), "");
    EXPECT_EQ(bare->GetName(), "Bare");
}

// The script is the difference between a loaded assembly with a.dll and b.dll and the state a case
// describes, so every case starts from a database of its own.
TEST(MsAssemblies, AlterText)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;   // the new list (loaded: a.dll, b.dll)
        // Each flag is one change on top of the loaded state: UNSAFE instead of the loaded
        // permission, visibility off, and the unchecked-data option.
        bool permission, visibility, unchecked;
        // Rules the texts fix: one option stays on the WITH line, two or more get a line each;
        // options come before file clauses; DROP FILE ALL is written when no loaded file remains.
        // UNCHECKED DATA only accompanies another change, so alone it gives an empty script.
        const char* expected;
    } cases[] = {
        {"all files replaced", {"c.dll"}, false, false, false,
         "ALTER ASSEMBLY [A]\r\n  DROP FILE ALL\r\n  ADD FILE FROM \r\n    N'c.dll'\r\nGO"},
        {"one of two removed", {"a.dll"}, false, false, false, "ALTER ASSEMBLY [A]\r\n  DROP FILE \r\n    N'b.dll'\r\nGO"},
        {"permission only", {"a.dll", "b.dll"}, true, false, false,
         "ALTER ASSEMBLY [A]\r\n  WITH PERMISSION_SET = UNSAFE\r\nGO"},
        {"permission and visibility", {"a.dll", "b.dll"}, true, true, false,
         "ALTER ASSEMBLY [A]\r\n  WITH\r\n    PERMISSION_SET = UNSAFE,\r\n    VISIBILITY = OFF\r\nGO"},
        {"unchecked data with a change", {"a.dll", "b.dll"}, true, false, true,
         "ALTER ASSEMBLY [A]\r\n  WITH\r\n    PERMISSION_SET = UNSAFE,\r\n    UNCHECKED DATA\r\nGO"},
        {"unchecked data alone", {"a.dll", "b.dll"}, false, false, true, ""},
        {"options and files", {"a.dll", "b.dll", "o'c.dll"}, false, true, false,
         "ALTER ASSEMBLY [A]\r\n  WITH VISIBILITY = OFF\r\n  ADD FILE FROM \r\n    N'o''c.dll'\r\nGO"},
    };
    for (const Case& c : cases) {
        TMSDatabase db;
        TMSAssembly* a = CollectionOf<TMSAssemblies>(db, mckAssemblies).Add();
        // The kept a.dll has 1 here and 0 in the new list below, yet "one of two removed" drops
        // b.dll alone: files are matched by name, not by this number.
        a->SetFiles({{"a.dll", 1}, {"b.dll", 2}});
        // Makes the list just set the baseline for the comparison, so it has to run before the new
        // list replaces it.
        a->KeepLoadedFiles();
        Loaded(a, "A");
        std::vector<TMSAssemblyFile> files;
        for (const std::string& f : c.files)
            files.push_back({f, 0});
        // An unchanged list is not set again, which keeps the option cases free of file changes.
        if (c.files != std::vector<std::string>{"a.dll", "b.dll"})
            a->SetFiles(files);
        if (c.permission)
            a->SetPermission(msapUnsafe);
        if (c.visibility)
            a->SetVisible(false);
        a->UnCheckData = c.unchecked;
        EXPECT_SQL(a->GetChangeScript(), c.expected) << c.what;
    }
}

TEST(MsAssemblies, PermissionSetsFromTheCatalog)
{
    TMSDatabase db;
    TMSAssembly* a = CollectionOf<TMSAssemblies>(db, mckAssemblies).Add();
    // 1, 2 and 3 are the catalog's codes; 0 and 4 lie outside them and must fall back to SAFE, the
    // most restricted set. One object takes all the rows, so the last case also shows UNSAFE from
    // code 3 being replaced.
    const std::pair<int, TMSAssemblyPermission> cases[] = {
        {0, msapSafe}, {1, msapSafe}, {2, msapExternalAccess}, {3, msapUnsafe}, {4, msapSafe}};
    for (const auto& [code, permission] : cases) {
        // Values belong to columns by position, so a column added here needs its value at the same
        // place in the row.
        TMsTestRows rows({{"id", ftInteger}, {"permission_set", ftInteger}, {"is_visible", ftBoolean}},
                         {{std::int64_t(5), std::int64_t(code), true}});
        rows.ForEach([&](TDataSet& row) { a->LoadFromRow(row); });
        EXPECT_EQ(a->GetPermission(), permission) << code;
    }
}

TEST(MsPartitions, FunctionAndSchemeTexts)
{
    TMSDatabase db;
    TMSPartitionFunc* f = CollectionOf<TMSPartitionFuncs>(db, mckPartitionFuncs).Add();
    f->SetName("pf");
    f->RangeRight = true;
    f->SetValues({"10", "20"});
    // No ParamType was set: int is what a new function starts with.
    EXPECT_SQL(f->GetCreateSQL(), "CREATE PARTITION FUNCTION [pf] (int)\r\nAS RANGE RIGHT\r\nFOR VALUES (10, 20)\r\nGO");
    f->ParamType = msftNVarChar;
    // -1 stands for max, as in the catalog's max_length, and is written as nvarchar(max).
    f->Size = -1;
    f->CollationName = "Latin1_General_BIN";
    f->RangeRight = false;
    // Values are finished literals, quotes and N included; the create text joins them with commas
    // and adds nothing.
    f->SetValues({"N'a'"});
    EXPECT_SQL(f->GetCreateSQL(), "CREATE PARTITION FUNCTION [pf] (nvarchar(max) COLLATE Latin1_General_BIN)\r\n"
                                 "AS RANGE LEFT\r\nFOR VALUES (N'a')\r\nGO");

    TMSPartitionScheme* s = CollectionOf<TMSPartitionSchemes>(db, mckPartitionSchemes).Add();
    s->SetName("ps");
    s->FunctionName = "pf";
    // Several partitions may share a file group, so repeated names are kept: merging the four G1
    // entries into one would change the mapping.
    s->SetFileGroups({"G1", "G1", "G1", "G1"});
    EXPECT_SQL(s->GetCreateSQL(), "CREATE PARTITION SCHEME [ps]\r\nAS PARTITION [pf]\r\nTO ([G1], [G1], [G1], [G1])\r\nGO");

    // once applied, the values are the baseline: nothing more to split or merge
    Loaded(f, "pf");
    // Loaded does no more than set the name and clear the modifications, and this is enough to
    // move the current values into BaselineValues.
    EXPECT_EQ(f->BaselineValues, f->GetValues());

    // a rename and a file-group change in one script: dropped and created once
    Loaded(s, "ps");
    // Both edits come after Loaded, so the DROP names the stored ps and the CREATE the new ps2
    // with its new group. Two separate scripts would drop the scheme twice.
    s->SetName("ps2");
    s->SetFileGroups({"G2"});
    EXPECT_SQL(TrimTrailingCRLF(s->GetChangeScript()), "DROP PARTITION SCHEME [ps]\r\nGO\r\n\r\nCREATE PARTITION SCHEME [ps2]\r\n"
                                    "AS PARTITION [pf]\r\nTO ([G2])\r\nGO");
}

TEST(MsPartitions, BoundaryValuesAreLocaleFreeLiterals)
{
    struct Case {
        TVariant value;
        // Whether the column type takes a quoted literal. NULL ignores it and stays bare, since
        // N'NULL' would be a four-letter string.
        bool quoted;
        // Dates are written as yyyymmdd, which SQL Server reads alike under every DATEFORMAT;
        // 890000000 nanoseconds become .890. Decimals keep their digits as text, 1234.50 with its
        // last zero, and trailing spaces of strings are cut.
        const char* literal;
    } cases[] = {
        {TTimestamp{2007, 3, 4, 5, 6, 7, 890000000}, true, "N'20070304 05:06:07.890'"},
        {TTimestamp{2007, 12, 31, 0, 0, 0, 0}, true, "N'20071231 00:00:00.000'"},
        {2.5, false, "2.5"},
        {TDecimal{"1234.50"}, false, "1234.50"},
        {std::int64_t(-7), false, "-7"},
        {std::string("O'Brien  "), true, "N'O''Brien'"},
        {std::string("Иван"), true, "N'Иван'"},
        {TNull{}, true, "NULL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsBoundaryLiteral(c.value, c.quoted), c.literal);
    EXPECT_TRUE(MsPartitionTypeIsQuoted(msftNVarChar));
    EXPECT_TRUE(MsPartitionTypeIsQuoted(msftUserDefined));
    EXPECT_FALSE(MsPartitionTypeIsQuoted(msftDecimal));
}

TEST(MsPartitions, FunctionRowsHalveUnicodeLengths)
{
    TMSDatabase db;
    TMSPartitionFunc* f = CollectionOf<TMSPartitionFuncs>(db, mckPartitionFuncs).Add();
    struct Case {
        const char* type;
        // max_length counts bytes and nvarchar takes two per character, so 100 gives 50. The -1
        // for max must not be halved, varchar keeps its 30, and int takes the precision 10 instead
        // of the length 4.
        std::int64_t maxLength, precision;
        int size;
    } cases[] = {{"nvarchar", 100, 0, 50}, {"nvarchar", -1, 0, -1}, {"varchar", 30, 0, 30}, {"int", 4, 10, 10}};
    for (const Case& c : cases) {
        TMsTestRows rows({{"id", ftInteger}, {"type", ftWideString}, {"max_length", ftInteger},
                          {"precision", ftInteger}, {"scale", ftInteger}, {"boundary_value_on_right", ftBoolean}},
                         {{std::int64_t(1), std::string(c.type), c.maxLength, c.precision, std::int64_t(0), true}});
        // The same function is loaded again for each case, so a Size left from the row before
        // would show up.
        rows.ForEach([&](TDataSet& row) { f->LoadFromRow(row); });
        EXPECT_EQ(f->Size, c.size) << c.type;
        EXPECT_TRUE(f->RangeRight);
    }
}

TEST(MsDDLTriggers, CreateAlterAndScopeTexts)
{
    TMSDatabase db;
    TMSDDLTrigger* t = CollectionOf<TMSDDLTriggers>(db, mckDDLTriggers).Add();
    t->SetName("t");
    t->SetEvents({"CREATE_TABLE", "DROP_TABLE"});
    t->SetSQL("PRINT 'x'");
    EXPECT_SQL(t->GetCreateSQL(), "CREATE TRIGGER [t] ON DATABASE\r\nWITH EXECUTE AS CALLER\r\n"
                                 "FOR CREATE_TABLE, DROP_TABLE\r\nAS\r\nPRINT 'x'\r\nGO");
    // A trigger cannot be created disabled, so DISABLE TRIGGER follows in its own batch.
    // ENCRYPTION joins the WITH list ahead of EXECUTE AS.
    t->SetDisabled(true);
    t->SetWithEncryption(true);
    EXPECT_SQL(t->GetCreateSQL(), "CREATE TRIGGER [t] ON DATABASE\r\nWITH ENCRYPTION, EXECUTE AS CALLER\r\n"
                                 "FOR CREATE_TABLE, DROP_TABLE\r\nAS\r\nPRINT 'x'\r\nGO\r\n\r\n"
                                 "DISABLE TRIGGER [t] ON DATABASE\r\nGO");
    // Put back before the baseline is taken, so that the scripts below carry neither option.
    t->SetDisabled(false);
    t->SetWithEncryption(false);

    // moved to the server: dropped where it was, created where it goes
    Loaded(t, "t");
    // LoadedOnServer is the scope the trigger was read from, GetIsOnServer the scope wanted. ALTER
    // TRIGGER cannot move a trigger between them, so a difference means DROP in the old scope and
    // CREATE in the new.
    t->LoadedOnServer = false;
    t->SetIsOnServer(true);
    EXPECT_SQL(t->GetChangeScript(), "DROP TRIGGER [t] ON DATABASE\r\nGO\r\n\r\nCREATE TRIGGER [t] ON ALL SERVER\r\n"
                                    "WITH EXECUTE AS CALLER\r\nFOR CREATE_TABLE, DROP_TABLE\r\nAS\r\nPRINT 'x'\r\nGO");
    // Writing the DROP for the old scope must not leave the object switched back to it.
    EXPECT_TRUE(t->GetIsOnServer());

    // a change in the same scope is one ALTER
    t->LoadedOnServer = true;
    t->ClearModifications(false);
    t->SetSQL("PRINT 'y'");
    EXPECT_SQL(t->GetChangeScript(), "ALTER TRIGGER [t] ON ALL SERVER\r\nWITH EXECUTE AS CALLER\r\n"
                                    "FOR CREATE_TABLE, DROP_TABLE\r\nAS\r\nPRINT 'y'\r\nGO");
    // a rename writes it again under the new name
    t->ClearModifications(false);
    t->SetName("t2");
    // rfind with position 0 compares the beginning only; the body after the CREATE line is not
    // looked at here.
    EXPECT_EQ(t->GetChangeScript().rfind("DROP TRIGGER [t] ON ALL SERVER\r\nGO\r\n\r\nCREATE TRIGGER [t2] ON ALL SERVER", 0), 0u);
}

TEST(MsDDLTriggers, DefinitionParse)
{
    struct Case {
        const char* definition;
        const char* preamble;
        // The body starts after the AS that ends the header, not the one in EXECUTE AS, even
        // across a line break, nor one inside a string. Line breaks after AS and white space at
        // the end are cut, a space on the same line stays, and without such an AS the body is
        // empty.
        const char* body;
    } cases[] = {
        {"CREATE TRIGGER t ON DATABASE FOR CREATE_TABLE AS\r\n\r\nPRINT 1  \r\n", "", "PRINT 1"},
        {"-- keep me\r\n/* and me */\r\nCREATE TRIGGER t ON DATABASE FOR DROP_TABLE AS PRINT 2",
         "-- keep me\r\n/* and me */\r\n", " PRINT 2"},
        {"CREATE TRIGGER t ON DATABASE WITH EXECUTE AS 'u' AS\r\nPRINT 'AS'", "", "PRINT 'AS'"},
        {"CREATE TRIGGER t ON DATABASE WITH EXECUTE\r\n  AS CALLER FOR CREATE_TABLE AS SELECT 3", "", " SELECT 3"},
        {"CREATE TRIGGER t ON DATABASE FOR CREATE_TABLE", "", ""},
    };
    TMSDatabase db;
    TMSDDLTrigger* t = CollectionOf<TMSDDLTriggers>(db, mckDDLTriggers).Add();
    for (const Case& c : cases) {
        // One trigger parses all the definitions in turn, so the third must clear the preamble of
        // the second, and the last the body of the one before.
        t->Definition = c.definition;
        t->ParseDefinition();
        EXPECT_EQ(t->Preamble, c.preamble) << c.definition;
        EXPECT_EQ(t->GetSQL(), c.body) << c.definition;
    }
    t->Definition = cases[1].definition;
    t->ParseDefinition();
    t->SetName("t");
    t->SetEvents({"DROP_TABLE"});
    // The comments kept in Preamble go back in front of the statement, while the header itself is
    // written anew from the model, with the name in brackets.
    EXPECT_EQ(t->GetCreateSQL().rfind("-- keep me\r\n/* and me */\r\nCREATE TRIGGER [t] ON DATABASE", 0), 0u);
}

TEST(MsDDLTriggers, CatalogWithoutCollateAtLevelSeventy)
{
    const std::string modern = MsDDLTriggersSQL("o'k", true);
    EXPECT_NE(modern.find("o.name COLLATE database_default AS name"), std::string::npos);
    // The name filter has to stand in both halves of the UNION ALL, or the unfiltered half would
    // return all its triggers. parent_class = 0 keeps triggers on tables out.
    EXPECT_NE(modern.find("WHERE o.parent_class = 0 AND o.name = N'o''k' UNION ALL "), std::string::npos);
    EXPECT_NE(modern.find("WHERE o.name = N'o''k'"), std::string::npos);
    const std::string old = MsDDLTriggersSQL("", false);
    EXPECT_EQ(old.find("COLLATE"), std::string::npos);
    // " ORDER BY 2" has eleven characters. A column position is used to sort the result of the
    // union.
    EXPECT_EQ(old.substr(old.size() - 11), " ORDER BY 2");
    EXPECT_SQL(MsDDLTriggerEventsSQL("t", 1, false),
              "SELECT e.type, e.type_desc, t.name AS name FROM sys.server_events e INNER JOIN sys.server_triggers t "
              "ON t.object_id = e.object_id WHERE t.name = N't'");

    TMSDatabase db;
    // The collection decides on COLLATE from the database's compatibility level, without it at 70
    // and with it at 90.
    db.CompatibilityLevel = 70;
    EXPECT_EQ(CollectionOf<TMSDDLTriggers>(db, mckDDLTriggers).GetCatalogSQL("", "").find("COLLATE"), std::string::npos);
    db.CompatibilityLevel = 90;
    EXPECT_NE(CollectionOf<TMSDDLTriggers>(db, mckDDLTriggers).GetCatalogSQL("", "").find("COLLATE"), std::string::npos);
}

TEST(MsAggregates, RowAndCreateText)
{
    TMSDatabase db;
    TMSAggregate* a = CollectionOf<TMSAggregates>(db, mckAggregates).Add();
    a->SetName("Concat");
    a->SetOwner("dbo");
    // Lengths are in bytes as for partition functions: plength 200 becomes 100 characters, rlength
    // -1 stays max. The class name arrives with its brackets and must not get a second pair.
    TMsTestRows rows({{"id", ftInteger}, {"assembly", ftWideString}, {"assembly_class", ftWideString},
                      {"param", ftWideString}, {"ptype", ftWideString}, {"ptypesch", ftWideString},
                      {"plength", ftInteger}, {"pprec", ftInteger}, {"pscale", ftInteger}, {"rtype", ftWideString},
                      {"rtypesch", ftWideString}, {"rlength", ftInteger}, {"rprec", ftInteger}, {"rscale", ftInteger}},
                     {{std::int64_t(9), std::string("Tools"), std::string("[Ns.Cls]"), std::string("@v"),
                       std::string("nvarchar"), std::string("sys"), std::int64_t(200), std::int64_t(0), std::int64_t(0),
                       std::string("nvarchar"), std::string("sys"), std::int64_t(-1), std::int64_t(0),
                       std::int64_t(0)}});
    rows.ForEach([&](TDataSet& row) { a->LoadFromRow(row); });
    EXPECT_EQ(a->ParamSize, 100);
    EXPECT_EQ(a->ReturnSize, -1);
    EXPECT_SQL(a->GetCreateSQL(), "CREATE AGGREGATE [dbo].[Concat] (@v [nvarchar](100))\r\nRETURNS [nvarchar](max)\r\n"
                                 "EXTERNAL NAME [Tools].[Ns.Cls]\r\nGO");
    // There is no ALTER AGGREGATE, so a changed definition is scripted as DROP and CREATE.
    Loaded(a, "Concat")->MarkDefinitionChanged();
    EXPECT_EQ(a->GetChangeScript().rfind("DROP AGGREGATE [dbo].[Concat]\r\nGO\r\n\r\nCREATE AGGREGATE", 0), 0u);
}
