// User-defined functions without a server: DDL texts, catalog query texts per version tier, and
// the row readers fed with hand-made typed rows.
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsFunctions.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::TMsTestRows;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using orvex::testing::Database;

// Adds a function to the database and brings it to the state of one just read from the server.
// AfterLoad and ClearModifications come last, so that only what a test edits afterwards counts as
// a change. Without a definition text the test supplies the parts itself, through setters or rows.
TMSUDF* LoadedFunction(TMSDatabase& db, const std::string& name, TMSUDFKind kind, const std::string& def = "")
{
    TMSUDF* f = MsFunctionsOf(db)->Add();
    f->SetName(name);
    f->SetOwner("dbo");
    f->Kind = kind;
    f->SetDef(def);
    f->AfterLoad();
    f->ClearModifications(false);
    return f;
}

// Hand-made rows of the parameter query as a 2005 server sends them.
TMsTestRows ParameterRows(std::vector<std::vector<TVariant>> rows)
{
    // A row must give its thirteen values in exactly this order, with TNull for a missing comment
    // or default.
    return TMsTestRows({{"name", ftString}, {"colid", ftInteger}, {"id", ftInteger}, {"typename", ftString},
                        {"systpname", ftString}, {"length", ftSmallint}, {"prec", ftSmallint}, {"scale", ftSmallint},
                        {"is_nullable", ftBoolean}, {"typeschema", ftString}, {"cmt", ftString},
                        {"default_value", ftString}, {"has_default_value", ftBoolean}},
                       std::move(rows));
}

} // namespace

// The first argument is the server version (8 for 2000, 9 for 2005). The flag asks for the
// functions of the whole database at once; without it, name and owner select one function.
TEST(MsFunctions, CatalogQueriesPerTier)
{
    // the bulk parameter query keeps the assembly functions' parameters
    EXPECT_THAT(MsFunctionParametersSQL(9, true, "", ""),
                HasSubstr("WHERE o.type in ('FN', 'IF', 'TF', 'FS', 'FT') ORDER BY o.name, u.name, pr.parameter_id"));
    // With a single function selected, sorting by parameter number is enough. The quote in the
    // name is doubled within the literal.
    EXPECT_THAT(MsFunctionParametersSQL(9, false, "f'g", "dbo"),
                HasSubstr("WHERE o.name = N'f''g' AND u.name = N'dbo' ORDER BY pr.parameter_id"));
    EXPECT_THAT(MsFunctionParametersSQL(9, false, "f", "dbo"), Not(HasSubstr("tblname")));
    EXPECT_THAT(MsFunctionsSQL(9, "", ""), HasSubstr(" WHERE o.type IN ('FN', 'IF', 'TF', 'FS', 'FT') ORDER BY "
                                                     "o.name, u.name OPTION (ROBUST PLAN)"));
    // In 2000 a long definition is split over several syscomments rows. This query fetches the
    // first two side by side, the second through an outer join because a short function has only
    // one.
    EXPECT_SQL(MsFunctionsSQL(8, "f", "dbo"),
              "SELECT o.id, o.name, c.encrypted, CAST(c.text AS text) AS text, CAST(c2.text AS text) AS text2, "
              "u.name AS owner, o.status, o.type, CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sysobjects o INNER "
              "JOIN syscomments c ON c.id = o.id AND c.colid = 1 LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND "
              "c2.colid = 2 AND c.number = c2.number INNER JOIN sysusers u ON u.uid = o.uid LEFT OUTER JOIN "
              "sysproperties p ON p.id = o.id AND p.smallid = 0 AND p.name = 'MS_Description' WHERE o.name = N'f' "
              "AND u.name = N'dbo' OPTION (ROBUST PLAN)");
    // Continues where the function query stops: chunks 1 and 2 are already read, so only colid
    // above 2 is fetched, in order, ready to be appended.
    EXPECT_SQL(MsFunctionChunksSQL(8, false, "f'g", "dbo"),
              "SELECT c.text FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id INNER JOIN sysusers u ON "
              "u.uid = o.uid WHERE c.colid > 2 AND o.name = N'f''g' AND u.name = N'dbo' ORDER BY c.colid OPTION "
              "(ROBUST PLAN)");
    // An empty text means that this version has no chunk query to run.
    EXPECT_EQ(MsFunctionChunksSQL(9, true, "", ""), "");
    // Limited to type TF, the functions that declare a returned table. The outer join to
    // syscomments keeps primary and unique keys, which have no text there.
    EXPECT_SQL(MsFunctionConstraintsSQL(8, true, "", ""),
              "SELECT o.id, o.name, o.xtype, cm.text, CAST(p.[value] AS nvarchar(4000)) AS cmt, f.name AS fnname, "
              "u.name AS uname FROM sysobjects o INNER JOIN sysobjects f ON f.id = o.parent_obj INNER JOIN sysusers "
              "u ON u.uid = f.uid LEFT OUTER JOIN syscomments cm ON o.id = cm.id LEFT OUTER JOIN sysproperties p ON "
              "p.id = o.id AND p.name = 'MS_Description' WHERE f.type = 'TF' ORDER BY f.name, u.name, o.name "
              "OPTION (ROBUST PLAN)");
    // a key's index is looked up within the returned table only
    EXPECT_SQL(MsFunctionConstraintColumnsSQL(9, false, "f", "dbo"),
              "SELECT o.name, c.name AS colname FROM sysobjects o INNER JOIN sys.objects f ON f.object_id = "
              "o.parent_obj INNER JOIN sys.schemas u ON u.schema_id = f.schema_id LEFT OUTER JOIN sysindexes i ON "
              "o.name = i.name AND i.id = o.parent_obj LEFT OUTER JOIN sysindexkeys k ON i.id = k.id AND i.indid = "
              "k.indid LEFT OUTER JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid AND LEFT(c.name, 1) <> '@' "
              "WHERE f.name = N'f' AND u.name = N'dbo' ORDER BY o.name, k.keyno OPTION (ROBUST PLAN)");
    // before 2005 the column query of all functions lists the scalar functions' parameters too
    EXPECT_THAT(MsColumnsSQL(8, mfpFunction, true, "", "", ""), HasSubstr("WHERE tb.type IN ('FN', 'IF', 'TF', 'FT')"));
}

// One parameter query delivers three kinds of rows, told apart by name: an empty name is the
// return value, a leading @ marks a parameter, and any other name is a column of the returned
// table.
TEST(MsFunctions, RowReaderSortsParametersReturnValueAndColumns)
{
    auto db = Database(9);
    TMSUDF* scalar = LoadedFunction(*db, "s", mufScalar, "CREATE FUNCTION s (@a int) RETURNS nvarchar(20) AS BEGIN "
                                                        "RETURN N'' END");
    // The length column counts bytes, and nvarchar takes two per character, so 40 becomes a size
    // of 20. The second row has a default but no text for it.
    ParameterRows({{std::string(""), std::int64_t{0}, std::int64_t{7}, std::string("nvarchar"), std::string("nvarchar"),
                    std::int64_t{40}, std::int64_t{0}, std::int64_t{0}, true, std::string("sys"), TNull{}, TNull{},
                    false},
                   {std::string("@a"), std::int64_t{1}, std::int64_t{7}, std::string("int"), std::string("int"),
                    std::int64_t{4}, std::int64_t{10}, std::int64_t{0}, true, std::string("sys"),
                    std::string("the a"), TNull{}, true}})
        .ForEach([&](TDataSet& row) { scalar->LoadParameterRow(row); });
    EXPECT_EQ(scalar->GetRetUserType(), "nvarchar");
    EXPECT_EQ(scalar->GetRetType(), msftNVarChar);
    EXPECT_EQ(scalar->GetRetSize(), 20);   // from the byte length, as parameters
    // The return value's row must not show up as a parameter, so one argument remains out of two
    // rows.
    ASSERT_EQ(scalar->Arguments().Count(), 1);
    // has_default_value is true while default_value is null: the default is NULL itself, which
    // must not be confused with having no default.
    EXPECT_EQ(scalar->Arguments().GetItem(0)->GetDefaultValue(), "NULL");
    EXPECT_EQ(scalar->Arguments().GetItem(0)->GetComment(), "the a");

    TMSUDF* table = LoadedFunction(*db, "t", mufTable);
    // Parameters and returned columns are numbered separately: @p and a both have colid 1, so the
    // number cannot tell them apart.
    ParameterRows({{std::string("@p"), std::int64_t{1}, std::int64_t{8}, std::string("int"), std::string("int"),
                    std::int64_t{4}, std::int64_t{10}, std::int64_t{0}, true, std::string("sys"), TNull{}, TNull{},
                    false},
                   {std::string("a"), std::int64_t{1}, std::int64_t{8}, std::string("int"), std::string("int"),
                    std::int64_t{4}, std::int64_t{10}, std::int64_t{0}, false, std::string("sys"), TNull{}, TNull{},
                    false},
                   {std::string("b"), std::int64_t{2}, std::int64_t{8}, std::string("varchar"), std::string("varchar"),
                    std::int64_t{10}, std::int64_t{0}, std::int64_t{0}, true, std::string("sys"), TNull{}, TNull{},
                    false}})
        .ForEach([&](TDataSet& row) { table->LoadParameterRow(row); });
    ASSERT_EQ(table->Arguments().Count(), 1);
    EXPECT_EQ(table->Arguments().GetItem(0)->GetName(), "@p");
    ASSERT_EQ(table->RetFields().Count(), 2);
    EXPECT_EQ(table->RetFields().GetItem(0)->GetName(), "a");
    // varchar takes one byte per character, so the length of 10 is kept as it is, unlike nvarchar
    // above.
    EXPECT_EQ(table->RetFields().GetItem(1)->GetColumnDefinition(false), "[b] varchar(10) NULL");

    // an inline function's columns belong to no list
    TMSUDF* inlined = LoadedFunction(*db, "i", mufInline);
    // The row has neither an empty name nor a leading @, so only the function's kind keeps it out
    // of the returned columns.
    ParameterRows({{std::string("x"), std::int64_t{1}, std::int64_t{9}, std::string("int"), std::string("int"),
                    std::int64_t{4}, std::int64_t{10}, std::int64_t{0}, true, std::string("sys"), TNull{}, TNull{},
                    false}})
        .ForEach([&](TDataSet& row) { inlined->LoadParameterRow(row); });
    EXPECT_EQ(inlined->Arguments().Count(), 0);
    EXPECT_EQ(inlined->RetFields().Count(), 0);
}

// Constraints are read in two passes: the first set of rows creates them, the second supplies the
// key columns, matched by constraint name. The order matters, as a column row needs its constraint
// to be there.
TEST(MsFunctions, ReturnedTableConstraints)
{
    auto db = Database(9);
    TMSUDF* f = LoadedFunction(*db, "t", mufTable);
    // hand-made rows of the constraint query and of the constraint-column query, in key order
    TMsTestRows({{"id", ftInteger}, {"name", ftString}, {"xtype", ftString}, {"text", ftString}},
                {{std::int64_t{1}, std::string("PK_t"), std::string("PK"), TNull{}},
                 {std::int64_t{2}, std::string("DF_t"), std::string("D "), std::string("(0)")},
                 {std::int64_t{3}, std::string("CK_t"), std::string("C "), std::string("([b]>(0))  ")},
                 {std::int64_t{4}, std::string("UQ_t"), std::string("UQ"), TNull{}}})
        .ForEach([&](TDataSet& row) { f->LoadConstraintRow(row); });
    // The null column of CK_t must leave the check text alone. PK_t lists b before a, and that key
    // order must survive into the definition; the blank after c must not.
    TMsTestRows({{"name", ftString}, {"colname", ftString}},
                {{std::string("CK_t"), TNull{}},
                 {std::string("PK_t"), std::string("b")},
                 {std::string("PK_t"), std::string("a")},
                 {std::string("UQ_t"), std::string("c ")}})
        .ForEach([&](TDataSet& row) { f->LoadConstraintColumnRow(row); });
    // Four rows give three constraints: the default DF_t is not kept in this list.
    ASSERT_EQ(f->RetConstraints().Count(), 3);
    EXPECT_EQ(f->RetConstraints().GetItem(0)->GetDef(), "PRIMARY KEY (b, a)");
    EXPECT_EQ(f->RetConstraints().GetItem(0)->Kind, mucPrimaryKey);
    // A check keeps its catalog text, less the trailing blanks, whereas the text of a key is put
    // together from its columns.
    EXPECT_EQ(f->RetConstraints().GetItem(1)->GetDef(), "([b]>(0))");
    EXPECT_EQ(f->RetConstraints().GetItem(2)->GetDef(), "UNIQUE (c)");

    // SetDef works out the kind from the leading keywords: case does not matter, and tabs or line
    // breaks may separate PRIMARY from KEY, but something must. PRIMARYKEY and an empty text fall
    // back to mucOther.
    struct Case {
        const char* def;
        TMSUDFConstraintKind kind;
    };
    const Case cases[] = {
        {"primary\tkey\r\n(a)", mucPrimaryKey}, {"PRIMARY KEY(a)", mucPrimaryKey}, {"unique (a)", mucUnique},
        {"CHECK(a > 0)", mucCheck},            {"PRIMARYKEY (a)", mucOther},     {"", mucOther},
    };
    // One constraint is reused for the whole table, so a kind left over from the previous text
    // would show: PRIMARYKEY comes right after a CHECK.
    TMSUDFConstraint* c = f->RetConstraints().GetItem(2);
    for (const Case& k : cases) {
        c->SetDef(k.def);
        EXPECT_EQ(c->Kind, k.kind) << k.def;
    }
    // Editing a constraint of the returned table has to mark the function itself as changed, or
    // the edit would never reach a script.
    EXPECT_TRUE(f->HasChanged(1));
}

// Covers both sources of a function's text: one is assembled from its parts, the other is given as
// a definition and only has its CREATE turned into ALTER.
TEST(MsFunctions, BuiltAndAlteredTexts)
{
    auto db = Database(9);
    // No definition is given, so GetDefinitionText has to build the statement from the table name,
    // body, arguments, columns and constraints set below.
    TMSUDF* f = LoadedFunction(*db, "t", mufTable);
    f->SetRetTableName("@r");
    f->SetBody("BEGIN\r\n  RETURN\r\nEND");
    f->SetIsSchemaBinding(true);
    TMSUDFArgument* a = f->Arguments().Add();
    a->SetName("@a");
    a->SetArgType(msftInt);
    TMSUDFArgument* b = f->Arguments().Add();
    b->SetName("@b");
    b->SetArgType(msftVarChar);
    b->SetSize(5);
    // The default is SQL text, quotes included, and goes into the script unchanged.
    b->SetDefaultValue("'x'");
    TMSField* col = f->RetFields().Add();
    col->SetName("a");
    col->SetFieldType(msftInt);
    col->SetIsNotNull(true);
    f->RetConstraints().Add()->SetDef("PRIMARY KEY (a)");
    // Argument types are bracketed while column types are not, and the constraint follows the
    // columns inside the same parentheses.
    EXPECT_SQL(f->GetDefinitionText(),
              "CREATE FUNCTION [dbo].[t]\r\n  ( @a [int],\r\n    @b [varchar](5) = 'x' )\r\nRETURNS @r TABLE (\r\n"
              "  [a] int NOT NULL,\r\n  PRIMARY KEY (a)\r\n)\r\nWITH SCHEMABINDING\r\nAS\r\nBEGIN\r\n  RETURN\r\nEND\r\nGO");

    // a new definition alters without descriptions; each description follows only when its bit is set
    TMSUDF* s = LoadedFunction(*db, "s", mufScalar, "CREATE FUNCTION s (@a int) RETURNS int AS BEGIN RETURN @a END");
    TMSUDFArgument* sa = s->Arguments().Add();
    sa->SetName("@a");
    // Repeated because the argument was added after the helper had finished; otherwise it would
    // count as an edit.
    s->AfterLoad();
    s->ClearModifications(false);
    // The new text still says CREATE and names no owner. The script swaps the verb and leaves the
    // rest as written.
    s->SetDef("CREATE FUNCTION s (@a int) RETURNS int AS BEGIN RETURN @a + 1 END");
    EXPECT_SQL(s->GetChangeScript(), "ALTER FUNCTION s (@a int) RETURNS int AS BEGIN RETURN @a + 1 END\r\nGO");
    // The definition change is still pending, so the ALTER is repeated and the parameter's
    // description follows as a batch of its own.
    sa->SetComment("the a");
    EXPECT_SQL(s->GetAlterSQL("s"), "ALTER FUNCTION s (@a int) RETURNS int AS BEGIN RETURN @a + 1 END\r\nGO\r\n\r\n"
                                   "EXEC sp_addextendedproperty 'MS_Description', N'the a', 'schema', N'dbo', "
                                   "'function', N's', 'parameter', N'@a'\r\nGO");
    // Makes the current state the loaded one: neither the ALTER nor the parameter's description
    // may come back, only the function's own comment set next.
    s->AfterLoad();
    s->SetComment("Adds one");
    EXPECT_SQL(s->GetAlterSQL("s"), "EXEC sp_addextendedproperty 'MS_Description', N'Adds one', 'schema', N'dbo', "
                                   "'function', N's'\r\nGO");
    EXPECT_SQL(s->GetDropSQL("s"), "DROP FUNCTION [dbo].[s]\r\nGO");
}

// For a 2000 server the default has to be cut out of the CREATE FUNCTION text, so these cases aim
// at what could mislead the search for the end of a parameter.
TEST(MsFunctions, DefaultsOf2000ParametersComeFromTheHeader)
{
    auto db = Database(8);
    struct Case {
        const char* def;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"CREATE FUNCTION f (@a int = 5, @b int) RETURNS int AS BEGIN RETURN 1 END", "@a", "5"},
        {"CREATE FUNCTION f (@a int, @b varchar(3) = 'a)b') RETURNS int AS BEGIN RETURN 1 END", "@b", "'a)b'"},
        {"CREATE FUNCTION f ( /* (x */ @a int = (1)) RETURNS int AS BEGIN RETURN 1 END", "@a", "(1)"},
        {"CREATE FUNCTION f (@a int) RETURNS int AS BEGIN RETURN 1 END", "@a", ""},
        {"CREATE FUNCTION f () RETURNS int AS BEGIN RETURN 1 END", "@a", ""},
    };
    for (const Case& c : cases) {
        TMSUDF* f = LoadedFunction(*db, "f", mufScalar, c.def);
        EXPECT_EQ(f->GetArgumentDefault(c.name), c.expected) << c.def;
    }
}

// An assembly function has no SQL body; its definition is composed from its properties and ends in
// an EXTERNAL NAME clause.
TEST(MsFunctions, AssemblyFunctionScriptEndsWithOneGo)
{
    auto db = Database(9);
    TMSUDF* f = MsFunctionsOf(*db)->Add();
    f->SetName("clrF");
    f->SetOwner("dbo");
    f->IsAssembly = true;
    f->NullOnNullInput = true;
    f->AssemblyName = "Tools";
    f->AssemblyClass = "Tools.Funcs";
    f->AssemblyMethod = "Twice";
    f->SetRetType(msftInt);
    TMSUDFArgument* a = f->Arguments().Add();
    a->SetName("@a");
    a->SetArgType(msftInt);
    // Must come after the properties and arguments are set, since the text is composed from them
    // at this point.
    f->BuildAssemblyDef();
    // The class name stays one bracketed part although it contains a dot; split at the dot, the
    // external name would have four parts instead of three. The null-input option comes from
    // NullOnNullInput.
    EXPECT_SQL(f->GetDef(), "CREATE FUNCTION [dbo].[clrF]\r\n  ( @a [int] )\r\nRETURNS [int]\r\n"
                           "  WITH EXECUTE AS CALLER, RETURNS NULL ON NULL INPUT\r\nAS\r\n"
                           "EXTERNAL NAME [Tools].[Tools.Funcs].[Twice]");
    // The stored definition carries no GO, so the create script adds exactly one.
    EXPECT_EQ(f->GetCreateSQL(), f->GetDef() + "\r\nGO");
}
