// Catalog flows of procedures, functions, defaults, rules and user types through the real ADO
// and ODBC layers. No SQL Server runs here: the recording ODBC driver stands in for it (see
// MsFlowHelpers.h); the rows it answers with are hand-made.
#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsProcedures.h"
#include "metadata/mssql/tests/MsFlowHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// GCC 12 reports variants inside the large initializer lists of the scripted rows as maybe
// uninitialized; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace orvex;
using namespace orvex::recorder;
using namespace orvex::testing;
using ::testing::ElementsAre;

namespace {

TVariant S(const char* text) { return FlowText(text); }
TVariant I(std::int64_t n) { return FlowInt(n); }

std::vector<TColumnSpec> ProcedureColumns()
{
    return FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"type", "char(2)"}, {"number", "smallint"},
                        {"text", "nvarchar(max)"}, {"owner", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"},
                        {"principal", "nvarchar(128)"}, {"assembly", "nvarchar(128)"},
                        {"assembly_class", "nvarchar(4000)"}, {"assembly_method", "nvarchar(4000)"},
                        {"execute_as_principal_id", "int"}, {"execas", "nvarchar(128)"}});
}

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

TEST(MsProcedureFlows, RefreshLoadsGroupsParametersAndAssemblyProcedures)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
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
    TFlowRows(ProcedureColumns()).AnswerTo(s, MsProceduresSQL(9, "gone", "dbo", 1));
    rec.Apply();

    auto db = FlowConnect(rec);
    TMSProcedures* procedures = MsProceduresOf(*db);
    procedures->Refresh();
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsProceduresSQL(9, "", "", 0), MsProcedureArgumentsSQL(9, true, "", "", 0, "")));
    ASSERT_EQ(procedures->Count(), 3);
    auto* p1 = static_cast<TMSProcedure*>(procedures->Find("p", "", false));
    auto* p2 = static_cast<TMSProcedure*>(procedures->Find("p;2", "", false));
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->GetNumber(), 1);
    EXPECT_EQ(p2->GetNumber(), 2);
    ASSERT_EQ(p2->Arguments().Count(), 1);
    EXPECT_EQ(p2->Arguments().GetItem(0)->GetSize(), 10);
    EXPECT_EQ(p2->Arguments().GetItem(0)->GetDefaultValue(), "N'x'");
    EXPECT_EQ(p1->Arguments().GetItem(0)->GetComment(), "The a");
    EXPECT_FALSE(p1->GetModified());
    EXPECT_EQ(p1->GetChangeScript(), "");

    std::string script;
    for (int i = 0; i < procedures->Count(); ++i)
        script += (i ? "\r\n\r\n" : "") + procedures->GetItem(i)->GetCreateSQL();
    ExpectFlowGolden("procedures_2005.sql", script);
    EXPECT_EQ(rec.Log().Statements().size(), 2u);

    // a procedure gone from the server
    rec.Log().Clear();
    TMSProcedure* gone = procedures->Add();
    gone->SetName("gone");
    gone->SetOwner("dbo");
    try {
        gone->Load();
        FAIL() << "a missing procedure loaded";
    } catch (const ENoItem& e) {
        EXPECT_STREQ(e.what(), "Item 'gone' is not found in collection.");
    }
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(MsProceduresSQL(9, "gone", "dbo", 1)));
}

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
    p2->SetNumber(2);
    p2->Load();
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre(MsProceduresSQL(9, "p", "dbo", 2), MsProcedureArgumentsSQL(9, false, "", "p", 2, "dbo")));
    EXPECT_EQ(p2->GetDef(), "CREATE PROCEDURE dbo.p;2 @b int = 4 OUTPUT AS SELECT @b");
    ASSERT_EQ(p2->Arguments().Count(), 1);
    EXPECT_EQ(p2->Arguments().GetItem(0)->GetDefaultValue(), "4");
    EXPECT_TRUE(p2->Arguments().GetItem(0)->GetIsOutput());
}
