// Flows of partition functions, reports, XML schema collections and the database's revert
// through the real ADO and ODBC layers. No SQL Server runs here: the recording ODBC driver stands
// in for it (see MsFlowHelpers.h); the rows it answers with are hand-made.
#include "metadata/MetaText.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsPartitions.h"
#include "metadata/mssql/MsReports.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsXmlSchemas.h"
#include "metadata/mssql/tests/MsFlowHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace orvex;
using namespace orvex::recorder;
using namespace orvex::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A database the server already has (made outside a repository, it would count as new).
std::unique_ptr<TMSDatabase> ConnectExisting(RecorderSession& rec)
{
    auto db = FlowConnect(rec);
    // Drops the modifications noted while the database object was set up, so the change scripts
    // built later hold only what a test edits after this point.
    db->GetModifyList().Clear();
    return db;
}

// A function on int with the values 10 and 20 as read, and a scheme over it.
struct TPartitionFixture {
    // Both pointers are plain and the fixture deletes nothing, so it may be used only while the
    // database passed to it is alive. The tests declare the database first for that reason.
    TMSPartitionFunc* func;
    TMSPartitionScheme* scheme;
    explicit TPartitionFixture(TMSDatabase& db)
    {
        func = dynamic_cast<TMSPartitionFuncs*>(db.GetCollection(mckPartitionFuncs))->Add();
        func->SetName("pf");
        func->RangeRight = true;
        func->SetValues({"10", "20"});
        // The baseline is the list of boundaries as the server has them. A later SetValues changes
        // the current list alone, and comparing the two shows which values came and which went.
        func->BaselineValues = func->GetValues();
        // Comes after the setters, because the name, the range side and the values set above would
        // otherwise count as edits and end up in the change script.
        func->ClearModifications(false);
        scheme = dynamic_cast<TMSPartitionSchemes*>(db.GetCollection(mckPartitionSchemes))->Add();
        scheme->SetName("ps");
        scheme->FunctionName = "pf";
        // Two boundary values cut the data into three partitions, so a scheme over this function
        // lists three file groups.
        scheme->SetFileGroups({"G1", "G1", "G1"});
        scheme->ClearModifications(false);
    }
};

} // namespace

TEST(MsPartitionFlows, ValueChangesOfAUsedAndAnUnusedFunction)
{
    RecorderSession rec;
    ScriptFlowConnect(rec.Script());
    // The answer to the in-use query decides how a function may be altered: a row with a
    // function_id means that a scheme uses it, while the same column without a row means that none
    // does.
    rec.Script().OnExact(MsPartitionFuncInUseSQL("pf")).Columns({{"function_id", "int"}}).Row({I(65536)});
    rec.Apply();
    auto db = ConnectExisting(rec);
    TPartitionFixture p(*db);
    // Pairs the new boundary 30 with the file group that receives its partition. It turns up in
    // the script as NEXT USED [G2].
    p.scheme->NextUsed = {{"30", "G2"}};
    // Going from {10, 20} to {20, 30}, the value 20 is in both lists and gives no statement, 30 is
    // new and gives a SPLIT, and 10 is gone and gives a MERGE.
    p.func->SetValues({"20", "30"});
    // NEXT USED has to stand before the SPLIT, since SQL Server puts the partition made by a split
    // into the file group marked that way. The function itself stays in place, as it cannot be
    // dropped while a scheme depends on it.
    EXPECT_SQL(p.func->GetChangeScript(),
              "ALTER PARTITION SCHEME [ps]\r\nNEXT USED [G2]\r\nGO\r\n\r\n"
              "ALTER PARTITION FUNCTION [pf] ()\r\nSPLIT RANGE (30)\r\nGO\r\n\r\n"
              "ALTER PARTITION FUNCTION [pf] ()\r\nMERGE RANGE (10)\r\nGO");

    // no scheme uses it: dropped and created
    rec.Script().Clear();
    // The old answer is cleared first, so the same query now returns no row. The edit of the
    // function is still pending, which lets one change be scripted both ways.
    rec.Script().OnExact(MsPartitionFuncInUseSQL("pf")).Columns({{"function_id", "int"}});
    rec.Apply();
    // A recreated function needs its whole definition again: the type, the range side and the full
    // new list (20, 30), not just the values that differ.
    EXPECT_SQL(p.func->GetChangeScript(),
              "DROP PARTITION FUNCTION [pf]\r\nGO\r\n\r\nCREATE PARTITION FUNCTION [pf] (int)\r\nAS RANGE RIGHT\r\n"
              "FOR VALUES (20, 30)\r\nGO");
}

TEST(MsPartitionFlows, RenameAsksWithTheNameTheServerKnows)
{
    RecorderSession rec;
    ScriptFlowConnect(rec.Script());
    // The answer is scripted for pf although the object is called pf2 by the time it asks. A query
    // with the new name would find nothing on the server and make a used function look unused.
    rec.Script().OnExact(MsPartitionFuncInUseSQL("pf")).Columns({{"function_id", "int"}}).Row({I(65536)});
    rec.Apply();
    auto db = ConnectExisting(rec);
    TPartitionFixture p(*db);
    p.func->SetName("pf2");
    // in use under its old name: nothing is written and the name goes back
    EXPECT_EQ(p.func->GetChangeScript(), "");
    // GetChangeScript has a side effect here: when the rename cannot be done, it puts the old name
    // back into the object, so the model agrees with the server again.
    EXPECT_EQ(p.func->GetName(), "pf");
    // Exactly one statement was sent, the in-use query with the old name. Building the script asks
    // the server but changes nothing on it.
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(MsPartitionFuncInUseSQL("pf")));

    // unused: dropped under the old name, created under the new one
    rec.Script().Clear();
    rec.Script().OnExact(MsPartitionFuncInUseSQL("pf")).Columns({{"function_id", "int"}});
    rec.Apply();
    // The name is pf again at this point. Clearing the modifications makes it the starting point
    // of the next rename, so the query and the DROP use pf while the CREATE uses pf3.
    p.func->ClearModifications(false);
    p.func->SetName("pf3");
    EXPECT_SQL(p.func->GetChangeScript(),
              "DROP PARTITION FUNCTION [pf]\r\nGO\r\n\r\nCREATE PARTITION FUNCTION [pf3] (int)\r\nAS RANGE RIGHT\r\n"
              "FOR VALUES (10, 20)\r\nGO");
}

namespace {

// A report folder of its own, removed afterwards.
class TTempDir {
public:
    TTempDir()
    {
        // mkdtemp writes the unique suffix over the six X characters in place, so the pattern must
        // be a writable string and not a literal. The assignment below copies the result before
        // the local string goes away.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-reports-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TTempDir()
    {
        // The overload with an error code reports a failed removal through ec instead of throwing,
        // which matters because a destructor must not let an exception out.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps the bytes as given. The stream is a temporary and closes at the end of the
    // statement, so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<TColumnSpec> ReportColumns()
{
    // Shared by the query that only describes the table and by the one that reads its rows, so
    // both report the same columns.
    return FlowColumns({{"id", "int"}, {"repalias", "nvarchar(128)"}, {"repname", "nvarchar(128)"},
                        {"source", "varbinary(max)"}});
}

void ScriptReportsTable(RecorderScript& s)
{
    // Two answers make the report table known: the table list names dbo.mvreports, and the TOP 0
    // query gives its columns without reading a row.
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}, {"type", "char(2)"}}))
        .Row({{"id", I(7)}, {"name", S("mvreports")}, {"owner", S("dbo")}, {"type", S("U ")}})
        .AnswerTo(s, MsTablesSQL(9, "", ""));
    s.OnExact("SELECT TOP 0 * FROM [dbo].[mvreports]\r\nGO").Columns(ReportColumns());
}

} // namespace

TEST(MsReportFlows, TableAndFileReports)
{
    TTempDir dir;
    // The upper-case extension checks that FRP is recognised like frp. Both Sales files count as
    // separate reports although they share a name, and notes.txt is passed over, which leaves two
    // file reports.
    WriteFile(dir.Path() / "Sales.FRP", "frp");
    WriteFile(dir.Path() / "Sales.frf", "frf");
    WriteFile(dir.Path() / "notes.txt", "x");
    RecorderSession rec;
    ScriptFlowConnect(rec.Script());
    ScriptReportsTable(rec.Script());
    TFlowRows(ReportColumns())
        .Row({{"id", I(1)}, {"repalias", S("Shop")}, {"repname", S("O'Brien")}, {"source", TBytes{0x01, 0xAB}}})
        .AnswerTo(rec.Script(), "SELECT *  FROM [dbo].[mvreports] ORDER BY repname");
    rec.Apply();
    auto db = ConnectExisting(rec);
    db->Settings().ReportDir = dir.Path().string();
    TMetaReports& reports = *db->GetReports();
    reports.Refresh();
    ASSERT_EQ(reports.Count(), 3);
    EXPECT_EQ(reports.GetItem(0)->GetName(), "O'Brien");
    EXPECT_EQ(reports.GetItem(0)->GetFormat(), rfDatabase);
    EXPECT_EQ(reports.GetItem(0)->Content(), (TBytes{0x01, 0xAB}));
    // The stored report comes first, but a directory listing has no fixed order. The two file
    // reports are therefore collected and compared without regard to order.
    std::vector<std::pair<std::string, int>> files;
    for (int i = 1; i < 3; ++i)
        files.emplace_back(reports.GetItem(i)->GetName(), reports.GetItem(i)->GetFormat());
    EXPECT_THAT(files, ::testing::UnorderedElementsAre(std::pair<std::string, int>{"Sales", rfFileFrp},
                                                       std::pair<std::string, int>{"Sales", rfFileFrf}));
    // Reading a report from the table must not mark it as modified, or a later save would write
    // back rows that nobody edited.
    EXPECT_FALSE(reports.GetItem(0)->GetModified());

    // a rename and a change in one save: two updates, the rename first
    auto* stored = dynamic_cast<TMSReport*>(reports.GetItem(0));
    stored->SetName("Q'4");
    stored->SetContent({0x0F});
    // Each update finds its row by the name it has at that moment: the first by O'Brien, the
    // second by Q'4. In the reverse order, with these same conditions, the content update would
    // match no row.
    EXPECT_SQL(stored->GetChangeScript(),
              "UPDATE [dbo].[mvreports] SET repname=N'Q''4' where repname=N'O''Brien';\r\n"
              "UPDATE [dbo].[mvreports] SET source=0x0F where repname=N'Q''4';");
    // new ones are inserted, an empty content as NULL; deleted ones removed
    auto* added = dynamic_cast<TMSReport*>(reports.Add());
    added->SetName("O'Neil");
    EXPECT_SQL(added->GetChangeScript(), "INSERT INTO [dbo].[mvreports] (repalias, repname, source)\r\n"
                                        "VALUES (N'', N'O''Neil', NULL)\r\nGO");
    // Content returns a reference, so the bytes are changed in place. The report is still unsaved
    // and is scripted as an INSERT again, now with 0x01AB where NULL stood.
    added->Content() = {0x01, 0xAB};
    EXPECT_THAT(added->GetChangeScript(), HasSubstr("N'O''Neil', 0x01AB)"));
    // The dropped mark wins over the pending creation: the script is a DELETE by name and no
    // longer an INSERT.
    added->AddModification(mkDropped);
    EXPECT_SQL(added->GetChangeScript(), "DELETE FROM [dbo].[mvreports] WHERE repname = N'O''Neil'\r\nGO");
}

TEST(MsReportFlows, WithoutTheTableOnlyFileReports)
{
    TTempDir dir;
    WriteFile(dir.Path() / "Sales.frf", "frf");
    RecorderSession rec;
    ScriptFlowConnect(rec.Script());
    // The catalog lists only Orders, so no report table is found. No answer is scripted for
    // reading stored reports, and Refresh has to manage with the folder alone.
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}}))
        .Row({{"id", I(7)}, {"name", S("Orders")}, {"owner", S("dbo")}})
        .AnswerTo(rec.Script(), MsTablesSQL(9, "", ""));
    rec.Apply();
    auto db = ConnectExisting(rec);
    db->Settings().ReportDir = dir.Path().string();
    TMetaReports& reports = *db->GetReports();
    reports.Refresh();
    ASSERT_EQ(reports.Count(), 1);
    EXPECT_EQ(reports.GetItem(0)->GetFormat(), rfFileFrf);
    // The content of a file report is the bytes of the file, which holds the text frf.
    EXPECT_EQ(reports.GetItem(0)->Content(), (TBytes{'f', 'r', 'f'}));
}

TEST(MsReportFlows, AStoredReportDeletedMeanwhile)
{
    RecorderSession rec;
    ScriptFlowConnect(rec.Script());
    // The answer has the right columns but no row, which is how a report looks after someone else
    // has deleted it.
    rec.Script().OnExact("SELECT *  FROM [dbo].[mvreports] WHERE repname = N'Gone'").Columns(ReportColumns());
    rec.Apply();
    auto db = ConnectExisting(rec);
    TMetaReport* report = db->GetReports()->Add();
    report->SetName("Gone");
    // The report was added by hand. Clearing its modifications makes it stand for one that was
    // already stored and not for a new one.
    report->ClearModifications(false);
    try {
        report->Load();
        FAIL() << "no error";
    } catch (const EMsSqlMetaRefreshFail& e) {
        const std::string m = e.what();
        // The first letter is the Cyrillic one at U+0421, which looks like a Latin C and takes the
        // two UTF-8 bytes D0 A1. The literal is split because a hex escape takes in all hex digits
        // that follow, and the a of "an't" is one.
        EXPECT_EQ(m, "\xD0\xA1" "an't find object Gone in the Shop database.");
        // substr counts bytes, so a length of 2 covers exactly that one letter.
        EXPECT_EQ(m.substr(0, 2), "\u0421");
    }
}

// ---- XML schema collections --------------------------------------------------------------

namespace {

// Hand-made rows of the catalog views, by the query that reads them.
struct TXmlCatalog {
    // The key is the full query text from MsXmlViewSQL, so a row is found only if the rebuild asks
    // with the same view, ids and name style.
    std::map<std::string, std::vector<TMsXmlRow>> rows;
    // Part of each key, so it has to be set before the first Add. Rows added earlier would stay
    // under the other view names.
    bool early = false;
    std::vector<std::string> asked;
    // What id means depends on the view: for msxComponentsOfCollection and msxNamespace it is the
    // collection, for the others used here a component. Calls with the same key append, so one
    // query can return several rows in the order they were added.
    void Add(TMsXmlView view, int id, TMsXmlRow row, int ns = 0)
    {
        rows[MsXmlViewSQL(view, early, id, ns)].push_back(std::move(row));
    }
    TMsXmlQuery Query()
    {
        // The function captures this, so the catalog must outlive it. A query without rows gets an
        // empty result and not an error, so a case lists only the views that matter to it.
        return [this](const std::string& sql) {
            asked.push_back(sql);
            auto it = rows.find(sql);
            return it == rows.end() ? std::vector<TMsXmlRow>{} : it->second;
        };
    }
};

TMsXmlRow Component(int id, int collection, const char* name, int scope, const char* kind, int ns = 1, int base = 0,
                    const char* derivation = "")
{
    // A scope of 0 marks a component at the top level; otherwise it is the id of the component
    // that contains it. The defaults give namespace 1, no base and no derivation.
    return {{"xml_component_id", std::int64_t(id)}, {"xml_collection_id", std::int64_t(collection)},
            {"name", std::string(name)}, {"scoping_xml_component_id", std::int64_t(scope)},
            {"kind", std::string(kind)}, {"xml_namespace_id", std::int64_t(ns)},
            {"base_xml_component_id", std::int64_t(base)}, {"derivation_desc", std::string(derivation)}};
}

// The built-in string type of the "sys" collection (1).
void AddBuiltInString(TXmlCatalog& c)
{
    // Component 16 belongs to collection 1, so its namespace is looked up under collection 1 as
    // well, not under the user's collection 65536.
    c.Add(msxComponentById, 16, Component(16, 1, "string", 0, "P", 1));
    c.Add(msxNamespace, 1, {{"name", std::string("http://www.w3.org/2001/XMLSchema")}}, 1);
}

} // namespace

TEST(MsXmlSchemaRebuild, Goldens)
{
    struct Case {
        const char* golden;
        std::function<void(TXmlCatalog&)> fill;
    } cases[] = {
        {"xml_element_string.xsd",
         [](TXmlCatalog& c) {
             AddBuiltInString(c);
             // Element e (100) gets its type through its placement: 100 leads to component 16,
             // which is the built-in string.
             c.Add(msxComponentsOfCollection, 65536, Component(100, 65536, "e", 0, "E", 1));
             c.Add(msxNamespace, 65536, {{"name", std::string("urn:a")}}, 1);
             // The default value holds an ampersand, a less-than sign and quotes, which cannot all
             // stand unescaped in a quoted XML attribute.
             c.Add(msxElement, 100, {{"must_be_qualified", true}, {"is_extension_blocked", true},
                                     {"is_restriction_blocked", true}, {"default_value", std::string("a&b<\"c\"")}});
             c.Add(msxPlacementOf, 100, {{"placed_xml_component_id", std::int64_t(16)}});
         }},
        {"xml_no_namespace.xsd",
         [](TXmlCatalog& c) {
             // No namespace row is added, so the schema has none. Type 100 restricts base 101,
             // which is missing from the collection's list and can be found only by its id.
             c.Add(msxComponentsOfCollection, 65536, Component(100, 65536, "n", 0, "S", 1, 101, "RESTRICTION"));
             c.Add(msxComponentById, 101, Component(101, 65536, "base", 0, "S", 1));
             c.Add(msxFacets, 100, {{"kind", std::string("LX")}, {"value", std::string("10")}});
             c.Add(msxFacets, 100, {{"kind", std::string("PT")}, {"is_fixed", true}, {"value", std::string("[a-z]*")}});
         }},
        {"xml_nested_unbounded.xsd",
         [](TXmlCatalog& c) {
             c.Add(msxComponentsOfCollection, 65536, Component(100, 65536, "root", 0, "E", 1));
             // The scopes form a chain: 101 lies in 100, 102 in 101 and 103 in 102. The middle two
             // have no name, so the nesting has to be rebuilt from the ids.
             c.Add(msxComponentsOfCollection, 65536, Component(101, 65536, "", 100, "K", 1));
             c.Add(msxComponentsOfCollection, 65536, Component(102, 65536, "", 101, "M", 1));
             c.Add(msxComponentsOfCollection, 65536, Component(103, 65536, "item", 102, "E", 1));
             // A second top-level element in namespace 2 makes the one collection span two
             // namespaces, urn:a and urn:b.
             c.Add(msxComponentsOfCollection, 65536, Component(200, 65536, "other", 0, "E", 2));
             c.Add(msxNamespace, 65536, {{"name", std::string("urn:a")}}, 1);
             c.Add(msxNamespace, 65536, {{"name", std::string("urn:b")}}, 2);
             c.Add(msxModelGroup, 102, {{"compositor", std::string("S")}});
             c.Add(msxPlacementOfPlaced, 103,
                   {{"min_occurences", std::string("0")}, {"max_occurences", std::string("2147483647")}});
         }},
    };
    for (Case& c : cases) {
        // Each case starts from a fresh catalog, because several of them reuse ids such as 100 and
        // 65536 and their rows would mix.
        TXmlCatalog catalog;
        c.fill(catalog);
        const auto text = RebuildMsXmlSchema(65536, false, catalog.Query());
        // The result is empty when nothing could be rebuilt, so it is checked before it is
        // dereferenced.
        ASSERT_TRUE(text) << c.golden;
        ExpectFlowGolden(c.golden, *text);
    }
}

TEST(MsXmlSchemaRebuild, ViewNamesByBuildAndEmptyCollections)
{
    // The change lies between builds 1116 and 1117. A text without a build number, or an empty
    // one, gets the standard names.
    const std::pair<const char*, bool> versions[] = {{"SQL Server  9.00.1116.00", true},
                                                     {"SQL Server  9.00.1117.00", false},
                                                     {"SQL Server  9.00.1399.06", false},
                                                     {"SQL Server", false},
                                                     {"", false}};
    for (const auto& [text, early] : versions)
        EXPECT_EQ(MsXmlUsesEarlyViewNames(text), early) << text;
    EXPECT_SQL(MsXmlViewSQL(msxComponentsOfCollection, true, 5), "SELECT * FROM sys.xml_components WHERE xml_collection_id = 5");
    EXPECT_SQL(MsXmlViewSQL(msxComponentsOfCollection, false, 5),
              "SELECT *  FROM sys.xml_schema_components WHERE xml_collection_id = 5");
    EXPECT_SQL(MsXmlViewSQL(msxNamespace, false, 5, 2), "SELECT name, xml_namespace_id FROM sys.xml_schema_namespaces "
                                                       "WHERE (xml_collection_id = 5) AND (xml_namespace_id = 2) ");
    TXmlCatalog empty;
    // A collection without components gives no schema at all, which callers can tell apart from an
    // empty text.
    EXPECT_FALSE(RebuildMsXmlSchema(7, false, empty.Query()));
    // The built-in sys collection is left out of the list. Version 8 has no XML schema
    // collections, so its query text is empty.
    EXPECT_THAT(MsXmlSchemaCollsSQL(9, ""), HasSubstr(" WHERE xc.name != 'sys' ORDER BY xc.name, s.name"));
    EXPECT_EQ(MsXmlSchemaCollsSQL(8, ""), "");
}

TEST(MsXmlSchemaFlows, LoadRebuildsThroughTheServerViews)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);   // build 1399: the standard view names
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"create_date", "datetime"},
                           {"modify_date", "datetime"}, {"owner", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}}))
        .Row({{"id", I(65536)}, {"name", S("Coll")}, {"owner", S("dbo")}})
        .AnswerTo(s, MsXmlSchemaCollsSQL(9, ""));
    // The scoping id is NULL here, while the hand-made rows above use 0. Both have to be taken as
    // a top-level component, or element e would not appear in the text.
    TFlowRows(FlowColumns({{"xml_component_id", "int"}, {"xml_collection_id", "int"}, {"name", "nvarchar(128)"},
                           {"scoping_xml_component_id", "int"}, {"kind", "char(1)"}, {"xml_namespace_id", "int"},
                           {"base_xml_component_id", "int"}}))
        .Row({{"xml_component_id", I(100)}, {"xml_collection_id", I(65536)}, {"name", S("e")},
              {"scoping_xml_component_id", TNull{}}, {"kind", S("E")}, {"xml_namespace_id", I(1)}})
        .AnswerTo(s, MsXmlViewSQL(msxComponentsOfCollection, false, 65536));
    // the other views have no rows for it
    s.OnRegex("^SELECT .*FROM +sys\\.xml_schema_").Columns({{"xml_component_id", "int"}});
    rec.Apply();
    auto db = ConnectExisting(rec);
    auto& colls = *dynamic_cast<TMSXMLSchemaColls*>(db->GetCollection(mckXMLSchemaColls));
    colls.Refresh();
    ASSERT_EQ(colls.Count(), 1);
    EXPECT_EQ(colls.GetItem(0)->GetOwner(), "dbo");
    // With no placement row the element has no type, so it is written as an empty element.
    EXPECT_THAT(colls.GetItem(0)->GetSchemaText(), HasSubstr("<xs1:element name=\"e\" ></xs1:element >"));
    EXPECT_THAT(colls.GetItem(0)->GetCreateSQL(),
                HasSubstr("CREATE XML SCHEMA COLLECTION [dbo].[Coll] AS N'<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
}

// ---- revert ------------------------------------------------------------------------------

TEST(MsDatabaseRevert, ManyModifiedTablesRefreshTheCollectionFewReloadOneByOne)
{
    // Of five tables, four are modified in the first round and two in the second. The switch to a
    // full refresh lies somewhere between; the test does not pin the exact limit.
    for (int modified : {4, 2}) {
        RecorderSession rec;
        ScriptFlowConnect(rec.Script());
        rec.Apply();
        auto db = ConnectExisting(rec);
        auto& tables = *dynamic_cast<TMSTables*>(db->GetCollection(mckTables));
        for (const char* name : {"t1", "t2", "t3", "t4", "t5"}) {
            TMSTable* t = tables.Add();
            t->SetName(name);
            t->SetOwner("dbo");
        }
        // Without this the five added tables would all count as modified, and both rounds would
        // look alike to Revert.
        tables.ClearModifications(false);
        for (int i = 0; i < modified; ++i)
            tables.GetItem(i)->SetComment("changed");
        // Removes what connecting has logged, so that the first statement found below is the first
        // one Revert sends.
        rec.Log().Clear();
        try {
            db->Revert();
        } catch (const std::exception&) {
            // the recorder has no rows for these tables: only the queries asked matter here
        }
        const auto statements = rec.Log().Statements();
        ASSERT_FALSE(statements.empty());
        // An empty name and owner make the query cover all tables, while t1 and dbo limit it to
        // one. The first statement is enough to tell the two ways apart.
        if (modified == 4)
            EXPECT_EQ(statements[0], MsTablesSQL(9, "", "")) << "whole collection";
        else
            EXPECT_EQ(statements[0], MsTablesSQL(9, "t1", "dbo")) << "one by one";
    }
}
