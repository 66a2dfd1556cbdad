// Catalog flows of procedures, functions, defaults, rules and user types through the real ADO
// and ODBC layers. No SQL Server runs here: the recording ODBC driver stands in for it (see
// MsFlowHelpers.h); the rows it answers with are hand-made.
#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDefaultsRules.h"
#include "metadata/mssql/MsDomains.h"
#include "metadata/mssql/MsFunctions.h"
#include "metadata/mssql/MsProcedures.h"
#include "metadata/mssql/tests/MsFlowHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

// GCC 12 reports variants inside the large initializer lists of the scripted rows as maybe
// uninitialized; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace orvex;
using namespace orvex::recorder;
using namespace orvex::testing;
using ::testing::ElementsAre;

namespace {

// Columns of the procedure catalog answer, shared by the full list, the single-procedure query and
// the empty answer. The rows below name just the columns they fill.
std::vector<TColumnSpec> ProcedureColumns()
{
    return FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"type", "char(2)"}, {"number", "smallint"},
                        {"text", "nvarchar(max)"}, {"owner", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"},
                        {"principal", "nvarchar(128)"}, {"assembly", "nvarchar(128)"},
                        {"assembly_class", "nvarchar(4000)"}, {"assembly_method", "nvarchar(4000)"},
                        {"execute_as_principal_id", "int"}, {"execas", "nvarchar(128)"}});
}

// The query for all procedures needs spname and owner to tell which procedure a parameter belongs
// to. When a single procedure is asked for, its caller knows that already, so the two columns are
// missing.
std::vector<TColumnSpec> ProcedureArgumentColumns(bool all)
{
    auto columns = FlowColumns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"number", "smallint"},
                                {"typename", "nvarchar(128)"}, {"length", "smallint"}, {"prec", "tinyint"},
                                {"scale", "tinyint"}, {"is_output", "bit"}, {"has_default_value", "bit"},
                                {"is_cursor_ref", "bit"}, {"default_value", "nvarchar(4000)"},
                                {"cmt", "nvarchar(4000)"}});
    if (all) {
        columns.push_back({"spname", "nvarchar(128)"});
        columns.push_back({"owner", "nvarchar(128)"});
    }
    return columns;
}

} // namespace

// Refresh reads all procedures with one query and all their parameters with a second, then shares
// the parameter rows out among the items. The test goes on to script the loaded procedures and
// ends with loading one that the server does not have.
TEST(MsProcedureFlows, RefreshLoadsGroupsParametersAndAssemblyProcedures)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // The answer is registered under the exact query text, made by the same function as in the
    // expectations, so a different version, name or number would miss it. The rows are a CLR
    // procedure, which names assembly, class and method and has an empty text, and two members of
    // the group p, which share id 602 and differ by number.
    TFlowRows(ProcedureColumns())
        .Row({{"id", I(601)}, {"name", S("clrProc")}, {"type", S("PC")}, {"number", I(1)}, {"text", S("")},
              {"owner", S("dbo")}, {"assembly", S("Tools")}, {"assembly_class", S("Tools.Procs")},
              {"assembly_method", S("Run")}, {"execute_as_principal_id", I(-2)}, {"execas", S("")}})
        .Row({{"id", I(602)}, {"name", S("p")}, {"type", S("P ")}, {"number", I(1)},
              {"text", S("\r\nCREATE PROCEDURE dbo.p @a int AS SELECT @a")}, {"owner", S("dbo")},
              {"cmt", S("First of the group")}})
        .Row({{"id", I(602)}, {"name", S("p")}, {"type", S("P ")}, {"number", I(2)},
              {"text", S("CREATE PROCEDURE dbo.p;2 @b nvarchar(10) = N'x' AS SELECT @b")}, {"owner", S("dbo")},
              {"cmt", S("")}})
        .AnswerTo(s, MsProceduresSQL(9, "", "", 0));
    // Name, owner and number together lead a parameter to its procedure: @a belongs to p number 1
    // and @b to p number 2. The row of @b carries no default value, so the N'x' expected below has
    // to be taken from the procedure's text.
    TFlowRows(ProcedureArgumentColumns(true))
        .Row({{"name", S("@s")}, {"colid", I(1)}, {"number", I(1)}, {"typename", S("nvarchar")}, {"length", I(-1)},
              {"prec", I(0)}, {"scale", I(0)}, {"is_output", false}, {"has_default_value", true},
              {"is_cursor_ref", false}, {"default_value", S("none")}, {"spname", S("clrProc")}, {"owner", S("dbo")}})
        .Row({{"name", S("@a")}, {"colid", I(1)}, {"number", I(1)}, {"typename", S("int")}, {"length", I(4)},
              {"prec", I(10)}, {"scale", I(0)}, {"is_output", false}, {"has_default_value", false},
              {"is_cursor_ref", false}, {"cmt", S("The a")}, {"spname", S("p")}, {"owner", S("dbo")}})
        .Row({{"name", S("@b")}, {"colid", I(1)}, {"number", I(2)}, {"typename", S("nvarchar")}, {"length", I(20)},
              {"prec", I(0)}, {"scale", I(0)}, {"is_output", false}, {"has_default_value", false},
              {"is_cursor_ref", false}, {"cmt", S("")}, {"spname", S("p")}, {"owner", S("dbo")}})
        .AnswerTo(s, MsProcedureArgumentsSQL(9, true, "", "", 0, ""));
    // Columns without rows are what the server returns for an unknown name. The last part of this
    // test runs into this answer.
    TFlowRows(ProcedureColumns()).AnswerTo(s, MsProceduresSQL(9, "gone", "dbo", 1));
    // Comes after the last scripted answer and before the connection is made; the other flows keep
    // the same order.
    rec.Apply();

    auto db = FlowConnect(rec);
    TMSProcedures* procedures = MsProceduresOf(*db);
    procedures->Refresh();
    // ElementsAre fixes both the order and the number of statements, so a query sent per procedure
    // would fail here.
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsProceduresSQL(9, "", "", 0), MsProcedureArgumentsSQL(9, true, "", "", 0, "")));
    ASSERT_EQ(procedures->Count(), 3);
    // The first member of a group is found by its plain name, the others by the name followed by a
    // semicolon and the number.
    auto* p1 = static_cast<TMSProcedure*>(procedures->Find("p", "", false));
    auto* p2 = static_cast<TMSProcedure*>(procedures->Find("p;2", "", false));
    // Find gives a null pointer for a missing item and the cast keeps it null, so the test has to
    // stop here before the pointers are used.
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->GetNumber(), 1);
    EXPECT_EQ(p2->GetNumber(), 2);
    ASSERT_EQ(p2->Arguments().Count(), 1);
    // The row gives the length in bytes. nvarchar takes two per character, so 20 bytes become a
    // size of 10.
    EXPECT_EQ(p2->Arguments().GetItem(0)->GetSize(), 10);
    EXPECT_EQ(p2->Arguments().GetItem(0)->GetDefaultValue(), "N'x'");
    EXPECT_EQ(p1->Arguments().GetItem(0)->GetComment(), "The a");
    // Loading sets fields through the same objects that record edits, so this makes sure no change
    // marks are left and an untouched procedure scripts nothing.
    EXPECT_FALSE(p1->GetModified());
    EXPECT_EQ(p1->GetChangeScript(), "");

    std::string script;
    // Joins the scripts in collection order with an empty line between them and none in front, so
    // a change in that order also shows as a difference from the golden text.
    for (int i = 0; i < procedures->Count(); ++i)
        script += (i ? "\r\n\r\n" : "") + procedures->GetItem(i)->GetCreateSQL();
    ExpectFlowGolden("procedures_2005.sql", script);
    // Still the two statements of Refresh: rendering the CREATE texts works from what was loaded
    // and sends no query.
    EXPECT_EQ(rec.Log().Statements().size(), 2u);

    // a procedure gone from the server
    rec.Log().Clear();
    // No number is set on this item, and the query expected at the end asks for number 1.
    TMSProcedure* gone = procedures->Add();
    gone->SetName("gone");
    gone->SetOwner("dbo");
    try {
        gone->Load();
        // Reached when Load returns without an exception; the macro records the failure and leaves
        // the test.
        FAIL() << "a missing procedure loaded";
    } catch (const ENoItem& e) {
        EXPECT_STREQ(e.what(), "Item 'gone' is not found in collection.");
    }
    // The load ends with the first query. As no procedure came back, its parameters are not asked
    // for.
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(MsProceduresSQL(9, "gone", "dbo", 1)));
}

// Loads a single member of a group, which takes the narrower form of both queries: name, owner and
// number go into each, so neither the rest of the group nor other procedures are read.
TEST(MsProcedureFlows, OneGroupMemberLoadsAgainByItsNumber)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    TFlowRows(ProcedureColumns())
        .Row({{"id", I(602)}, {"name", S("p")}, {"type", S("P ")}, {"number", I(2)},
              {"text", S("CREATE PROCEDURE dbo.p;2 @b int = 4 OUTPUT AS SELECT @b")}, {"owner", S("dbo")},
              {"cmt", S("")}})
        .AnswerTo(s, MsProceduresSQL(9, "p", "dbo", 2));
    // The name is followed by the number and then the owner in this query function, whereas
    // MsProceduresSQL takes the owner before the number.
    TFlowRows(ProcedureArgumentColumns(false))
        .Row({{"name", S("@b")}, {"colid", I(1)}, {"number", I(2)}, {"typename", S("int")}, {"length", I(4)},
              {"prec", I(10)}, {"scale", I(0)}, {"is_output", true}, {"has_default_value", false},
              {"is_cursor_ref", false}, {"cmt", S("")}})
        .AnswerTo(s, MsProcedureArgumentsSQL(9, false, "", "p", 2, "dbo"));
    rec.Apply();

    auto db = FlowConnect(rec);
    TMSProcedure* p2 = MsProceduresOf(*db)->Add();
    p2->SetName("p");
    p2->SetOwner("dbo");
    // The number is kept apart from the name, which stays p. It has to be set before Load, because
    // the query is built from it.
    p2->SetNumber(2);
    p2->Load();
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsProceduresSQL(9, "p", "dbo", 2), MsProcedureArgumentsSQL(9, false, "", "p", 2, "dbo")));
    // The definition is the server's text with the group number in its header left in place.
    EXPECT_SQL(p2->GetDef(), "CREATE PROCEDURE dbo.p;2 @b int = 4 OUTPUT AS SELECT @b");
    ASSERT_EQ(p2->Arguments().Count(), 1);
    // The parameter row has no default value, so the 4 comes from the procedure's text.
    EXPECT_EQ(p2->Arguments().GetItem(0)->GetDefaultValue(), "4");
    EXPECT_TRUE(p2->Arguments().GetItem(0)->GetIsOutput());
}

// Refresh reads all functions with five queries in a fixed order: functions, parameters, returned
// columns, constraints and constraint columns. The rows of the last four carry the function's name
// and owner, by which they can be assigned. One function of each kind is used: a CLR scalar (FS),
// a scalar written in SQL (FN) and one that returns a table (TF).
TEST(MsFunctionFlows, RefreshReadsParametersColumnsAndKeysOfAllFunctions)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // The CLR function has no text and names its assembly, class and method instead; the other two
    // bring their full CREATE text.
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"type", "char(2)"}, {"text", "nvarchar(max)"},
                           {"owner", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}, {"principal", "nvarchar(128)"},
                           {"assembly", "nvarchar(128)"}, {"assembly_class", "nvarchar(4000)"},
                           {"assembly_method", "nvarchar(4000)"}, {"null_on_null_input", "bit"},
                           {"execute_as_principal_id", "int"}, {"execas", "nvarchar(128)"}}))
        .Row({{"id", I(701)}, {"name", S("clrF")}, {"type", S("FS")}, {"owner", S("dbo")}, {"assembly", S("Tools")},
              {"assembly_class", S("Tools.Funcs")}, {"assembly_method", S("Twice")}, {"null_on_null_input", true},
              {"execute_as_principal_id", I(0)}})
        .Row({{"id", I(702)}, {"name", S("fScalar")}, {"type", S("FN")},
              {"text", S("CREATE FUNCTION dbo.fScalar (@a int) RETURNS nvarchar(20) AS BEGIN RETURN N'x' END")},
              {"owner", S("dbo")}, {"cmt", S("Scalar")}, {"null_on_null_input", false}})
        .Row({{"id", I(703)}, {"name", S("fTable")}, {"type", S("TF")},
              {"text", S("CREATE FUNCTION dbo.fTable () RETURNS @r TABLE (a int NOT NULL, b int NOT NULL, "
                         "PRIMARY KEY (a, b)) AS BEGIN RETURN END")},
              {"owner", S("dbo")}, {"null_on_null_input", false}})
        .AnswerTo(s, MsFunctionsSQL(9, "", ""));
    const auto parameterColumns =
        FlowColumns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"id", "int"}, {"typename", "nvarchar(128)"},
                     {"systpname", "nvarchar(128)"}, {"length", "smallint"}, {"prec", "tinyint"}, {"scale", "tinyint"},
                     {"typeschema", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}, {"default_value", "nvarchar(4000)"},
                     {"has_default_value", "bit"}, {"tblname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}});
    // The rows with colid 0 and an empty name describe the return value, not a parameter. That is
    // why clrF ends up with one argument although it has two rows, and why fScalar gets its return
    // size from here: 40 bytes of nvarchar make 20 characters. There is no row for fTable, which
    // takes no parameters.
    TFlowRows(parameterColumns)
        .Row({{"name", S("")}, {"colid", I(0)}, {"id", I(701)}, {"typename", S("int")}, {"length", I(4)},
              {"prec", I(10)}, {"scale", I(0)}, {"has_default_value", false}, {"tblname", S("clrF")},
              {"uname", S("dbo")}})
        .Row({{"name", S("@a")}, {"colid", I(1)}, {"id", I(701)}, {"typename", S("int")}, {"length", I(4)},
              {"prec", I(10)}, {"scale", I(0)}, {"has_default_value", false}, {"tblname", S("clrF")},
              {"uname", S("dbo")}})
        .Row({{"name", S("")}, {"colid", I(0)}, {"id", I(702)}, {"typename", S("nvarchar")}, {"length", I(40)},
              {"prec", I(0)}, {"scale", I(0)}, {"has_default_value", false}, {"tblname", S("fScalar")},
              {"uname", S("dbo")}})
        .Row({{"name", S("@a")}, {"colid", I(1)}, {"id", I(702)}, {"typename", S("int")}, {"length", I(4)},
              {"prec", I(10)}, {"scale", I(0)}, {"cmt", S("the a")}, {"has_default_value", false},
              {"tblname", S("fScalar")}, {"uname", S("dbo")}})
        .AnswerTo(s, MsFunctionParametersSQL(9, true, "", ""));
    // The columns of the returned table come from the general column query, asked with
    // mfpFunction. Both rows belong to fTable, the one function here that returns a table.
    TFlowRows(FlowColumns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"id", "int"}, {"typename", "nvarchar(128)"},
                           {"systpname", "nvarchar(128)"}, {"length", "smallint"}, {"prec", "tinyint"},
                           {"scale", "tinyint"}, {"is_nullable", "bit"}, {"typeschema", "nvarchar(128)"},
                           {"tblname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}}))
        .Row({{"name", S("a")}, {"colid", I(1)}, {"id", I(703)}, {"typename", S("int")}, {"systpname", S("int")},
              {"length", I(4)}, {"prec", I(10)}, {"scale", I(0)}, {"is_nullable", false}, {"typeschema", S("sys")},
              {"tblname", S("fTable")}, {"uname", S("dbo")}})
        .Row({{"name", S("b")}, {"colid", I(2)}, {"id", I(703)}, {"typename", S("int")}, {"systpname", S("int")},
              {"length", I(4)}, {"prec", I(10)}, {"scale", I(0)}, {"is_nullable", false}, {"typeschema", S("sys")},
              {"tblname", S("fTable")}, {"uname", S("dbo")}})
        .AnswerTo(s, MsColumnsSQL(9, mfpFunction, true, "", "", ""));
    // This row gives just the key's name and kind, with no text. Its id is the constraint's own,
    // so the function is named by fnname and uname.
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"xtype", "char(2)"}, {"text", "nvarchar(4000)"},
                           {"cmt", "nvarchar(4000)"}, {"fnname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}}))
        .Row({{"id", I(704)}, {"name", S("PK__fTable__1")}, {"xtype", S("PK")}, {"fnname", S("fTable")},
              {"uname", S("dbo")}})
        .AnswerTo(s, MsFunctionConstraintsSQL(9, true, "", ""));
    // Both rows name the same constraint, which joins them into one key. Their order, a before b,
    // is the column order expected in the key definition.
    TFlowRows(FlowColumns({{"name", "nvarchar(128)"}, {"colname", "nvarchar(128)"}, {"fnname", "nvarchar(128)"},
                           {"uname", "nvarchar(128)"}}))
        .Row({{"name", S("PK__fTable__1")}, {"colname", S("a")}, {"fnname", S("fTable")}, {"uname", S("dbo")}})
        .Row({{"name", S("PK__fTable__1")}, {"colname", S("b")}, {"fnname", S("fTable")}, {"uname", S("dbo")}})
        .AnswerTo(s, MsFunctionConstraintColumnsSQL(9, true, "", ""));
    rec.Apply();

    auto db = FlowConnect(rec);
    TMSUDFs* functions = MsFunctionsOf(*db);
    functions->Refresh();
    // The order is part of the check: parameters, columns and constraints can be attached only
    // once the functions exist, and key columns only once their constraint does.
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsFunctionsSQL(9, "", ""), MsFunctionParametersSQL(9, true, "", ""),
                            MsColumnsSQL(9, mfpFunction, true, "", "", ""), MsFunctionConstraintsSQL(9, true, "", ""),
                            MsFunctionConstraintColumnsSQL(9, true, "", "")));
    ASSERT_EQ(functions->Count(), 3);
    TMSUDF* clr = functions->Find("clrF", "dbo");
    TMSUDF* scalar = functions->Find("fScalar", "dbo");
    TMSUDF* table = functions->Find("fTable", "dbo");
    ASSERT_TRUE(clr && scalar && table);
    EXPECT_EQ(clr->Arguments().Count(), 1);
    EXPECT_EQ(scalar->GetRetSize(), 20);
    EXPECT_EQ(table->Arguments().Count(), 0);
    ASSERT_EQ(table->RetFields().Count(), 2);
    // Put together from the constraint row and its two column rows, since the catalog answer has
    // no text for the key.
    EXPECT_EQ(table->RetConstraints().GetItem(0)->GetDef(), "PRIMARY KEY (a, b)");
    EXPECT_FALSE(table->GetModified());
    EXPECT_EQ(scalar->GetChangeScript(), "");

    std::string script;
    for (int i = 0; i < functions->Count(); ++i)
        script += (i ? "\r\n\r\n" : "") + functions->GetItem(i)->GetCreateSQL();
    ExpectFlowGolden("functions_2005.sql", script);
}

// First reads the user types and scripts them, then forces a rule to be rebuilt. The rule is bound
// to a table column and to a user type, so its change script has to take both bindings off and put
// them back.
TEST(MsTypeFlows, RefreshOfUserTypesAndTheBindingsOfARule)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // The three rows differ in what they must script: an alias type with a collation, a CLR type
    // with an assembly and class but an empty base name, and an alias type with a default and a
    // rule bound to it.
    TFlowRows(FlowColumns({{"xusertype", "int"}, {"name", "nvarchar(128)"}, {"basename", "nvarchar(128)"},
                           {"length", "smallint"}, {"prec", "tinyint"}, {"scale", "tinyint"}, {"owner", "nvarchar(128)"},
                           {"allownulls", "bit"}, {"defname", "nvarchar(128)"}, {"down", "nvarchar(128)"},
                           {"rulename", "nvarchar(128)"}, {"rown", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"},
                           {"collation", "nvarchar(128)"}, {"assembly", "nvarchar(128)"},
                           {"assembly_class", "nvarchar(4000)"}, {"is_binary_ordered", "bit"}}))
        .Row({{"xusertype", I(257)}, {"name", S("Name")}, {"basename", S("nvarchar")}, {"length", I(40)},
              {"prec", I(0)}, {"scale", I(0)}, {"owner", S("dbo")}, {"allownulls", false},
              {"collation", S("Latin1_General_CI_AS")}})
        .Row({{"xusertype", I(258)}, {"name", S("Point")}, {"basename", S("")}, {"length", I(20)}, {"prec", I(0)},
              {"scale", I(0)}, {"owner", S("geo")}, {"allownulls", true}, {"assembly", S("Geo")},
              {"assembly_class", S("Geo.Point")}, {"is_binary_ordered", true}})
        .Row({{"xusertype", I(259)}, {"name", S("Qty")}, {"basename", S("int")}, {"length", I(4)}, {"prec", I(10)},
              {"scale", I(0)}, {"owner", S("dbo")}, {"allownulls", true}, {"defname", S("dZero")},
              {"down", S("dbo")}, {"rulename", S("rPos")}, {"rown", S("dbo")}, {"cmt", S("Quantity")}})
        .AnswerTo(s, MsDomainsSQL(9, false, "", ""));
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"text", "nvarchar(max)"},
                           {"owner", "nvarchar(128)"}, {"principal", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}}))
        .Row({{"id", I(801)}, {"name", S("rPos")}, {"text", S("CREATE RULE rPos AS @v > 0")}, {"owner", S("dbo")}})
        .AnswerTo(s, MsBoundObjectsCatalogSQL(9, MsRuleTexts, "", ""));
    // the rule is bound to a column of a table and to a user type: one row of each
    TFlowRows(FlowColumns({{"name", "nvarchar(128)"}, {"type", "char(2)"}, {"usrname", "nvarchar(128)"},
                           {"colname", "nvarchar(128)"}, {"onobj", "bit"}}))
        .Row({{"name", S("Orders")}, {"type", S("U ")}, {"usrname", S("sales")}, {"colname", S("Qty")},
              {"onobj", true}})
        .Row({{"name", S("Qty")}, {"type", S("T ")}, {"usrname", S("dbo")}, {"colname", S("")}, {"onobj", true}})
        .AnswerTo(s, MsBoundObjectsBindingsSQL(9, MsRuleTexts, "rPos", "dbo"));
    // Answers with a column that is tied to the rule by way of a user type, as opposed to the
    // direct bindings in the answer before.
    TFlowRows(FlowColumns({{"name", "nvarchar(128)"}, {"usrname", "nvarchar(128)"}, {"colname", "nvarchar(128)"}}))
        .Row({{"name", S("Lines")}, {"usrname", S("sales")}, {"colname", S("Qty")}})
        .AnswerTo(s, MsTypeBoundColumnsSQL(9, MsRuleTexts, "rPos", "dbo"));
    rec.Apply();

    auto db = FlowConnect(rec);
    TMSDomains* types = MsDomainsOf(*db);
    // Needs a single query, as the names of the bound default and rule come in the same row as the
    // type.
    types->Refresh();
    ASSERT_EQ(types->Count(), 3);
    std::string script;
    for (int i = 0; i < types->Count(); ++i)
        script += (i ? "\r\n\r\n" : "") + types->GetItem(i)->GetCreateSQL();
    ExpectFlowGolden("types_2005.sql", script);

    TMSRules* rules = MsRulesOf(*db);
    rules->Refresh();
    TMSBoundObject* rule = rules->Find("rPos", "dbo");
    ASSERT_NE(rule, nullptr);
    // Marks property 1 as changed without altering a value, which is enough to make the script
    // drop the rule and create it again.
    rule->MarkChanged(1);
    // SQL Server refuses to drop a rule that is still bound, so the unbind calls stand before the
    // DROP and the bind calls after the CREATE. A row with a column name gives a three-part name,
    // the user type its name alone. Binding to a type also passes the rule on to existing columns
    // of that type, so the unbind for Lines has to come last; placed earlier, the later bind could
    // undo it.
    EXPECT_SQL(rule->GetChangeScript(), "EXEC sp_unbindrule N'[sales].[Orders].[Qty]'\r\nGO\r\n\r\n"
                                       "EXEC sp_unbindrule N'[Qty]'\r\nGO\r\n\r\n"
                                       "DROP RULE [dbo].[rPos]\r\nGO\r\n\r\n"
                                       "CREATE RULE [dbo].[rPos]\r\nAS\r\n@v > 0\r\nGO\r\n\r\n"
                                       "EXEC sp_bindrule N'rPos', N'[sales].[Orders].[Qty]'\r\nGO\r\n\r\n"
                                       "EXEC sp_bindrule N'rPos', N'[Qty]'\r\nGO\r\n\r\n"
                                       "EXEC sp_unbindrule N'[sales].[Lines].[Qty]'\r\nGO");
    // Four statements in all, each sent once. The two binding queries ask for this rule alone, by
    // name and owner.
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsDomainsSQL(9, false, "", ""), MsBoundObjectsCatalogSQL(9, MsRuleTexts, "", ""),
                            MsBoundObjectsBindingsSQL(9, MsRuleTexts, "rPos", "dbo"),
                            MsTypeBoundColumnsSQL(9, MsRuleTexts, "rPos", "dbo")));
}
