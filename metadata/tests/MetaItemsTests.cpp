/*
 * Checks how typed metadata items record their changes and how reports are kept as files on disk.
 * The setter tests empty the change log, act, and read it back through LogText, where 4:x means
 * change kind 4 with the text x. The report tests make their folders first, then a connected
 * database whose ReportDir points there, and compare the files on disk with what Save, Reload and
 * DeleteItem should have done. The trash folder is shared state behind SetTrashFolder, so the
 * folder fixture has to outlive the report work and then puts the former value back.
 */
#include "MetaTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace orvex;
using namespace orvex::test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string and no error, so comparing the result with
// non-empty text also proves that the file exists. Binary mode keeps line ends unchanged.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // An output stream does not create folders, and the report and trash folders do not exist yet
    // when a test starts.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

// A fresh folder under the build tree with a report folder and a trash folder.
struct TReportFolders {
    fs::path Root;
    fs::path Reports;
    fs::path Trash;
    fs::path PreviousTrash;

    TReportFolders()
    {
        // GoogleTest returns null here when no test is running, so this fixture can only be built
        // while a test runs. The test's name becomes the folder name, which keeps the files of
        // differently named tests apart.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Root = fs::path(ORVEX_BINARY_DIR) / "test-output" / "metafw" / info->name();
        // Leftovers of an earlier run would spoil the checks for missing files. Neither subfolder
        // is created afterwards, which lets a test see the report folder come into being on the
        // first Save.
        fs::remove_all(Root);
        Reports = Root / "reports";
        Trash = Root / "Trash";
        PreviousTrash = SetTrashFolder(Trash);
    }
    ~TReportFolders() { SetTrashFolder(PreviousTrash); }
};

// A connected database whose reports live in `folder`.
struct TReportDatabase {
    TTestDatabase Database;
    explicit TReportDatabase(const fs::path& folder)
    {
        Database.SetName("db");
        Database.Settings().ReportDir = folder.string();
        Database.Open();
        Database.ClearModifications(false);
    }
    // Adds a report to the model only; no file is touched until Save, Reload or a delete. The
    // report still counts as new until the test clears its log or reloads it.
    TMetaReport* NewReport(const std::string& name, std::uint8_t format)
    {
        TMetaReport* report = Database.GetReports()->Add();
        report->SetName(name);
        report->SetFormat(format);
        return report;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Column, index, key and function setters

TEST(MetaItemSetters, EachSetterRecordsOneAlterOnChange)
{
    TTestDatabase database;
    TMetaTable* table = database.GetTables()->Add();
    TMetaField* field = table->GetFields()->Add();
    TMetaIndex* index = table->GetIndices()->Add();
    auto keys = std::make_unique<TMetaForeignKeys>(table, TMetaItemClass::Of<TMetaForeignKey>());
    TMetaForeignKey* key = keys->Add();
    auto udfs = std::make_unique<TMetaUDFs>(&database, TMetaItemClass::Of<TMetaUDF>());
    TMetaUDF* udf = udfs->Add();
    // A new object ignores alter entries because its create entry covers them, so the log is
    // emptied to make the four objects count as saved. The name x becomes the text of the entries
    // checked below.
    for (TMetaObject* object : std::initializer_list<TMetaObject*>{field, index, key, udf}) {
        object->SetName("x");
        object->ClearModifications(false);
    }

    struct TCase {
        const char* What;
        TMetaObject* Object;
        std::function<void()> SameValue;
        std::function<void()> NewValue;
    };
    // A second list object with equal lines. Handing the key its own list back records nothing,
    // while handing it this copy records an alter, so the key column setter tells lists apart by
    // identity and not by content.
    TStringList sameLines = key->GetKeyColumns();
    const std::vector<TCase> cases = {
        {"size", field, [&] { field->SetSize(0); }, [&] { field->SetSize(10); field->SetSize(10); }},
        {"precision", field, [&] { field->SetPrecision(0); }, [&] { field->SetPrecision(5); }},
        {"unique", index, [&] { index->SetUnique(false); }, [&] { index->SetUnique(true); }},
        {"key columns", key, [&] { key->SetKeyColumns(key->GetKeyColumns()); },
         [&] { key->SetKeyColumns(sameLines); }},
        {"referenced columns", key, [&] { key->SetReferencedColumns(key->GetReferencedColumns()); },
         [&] { key->SetReferencedColumns({"id"}); }},
        {"referenced table", key, [&] { key->SetReferencedTable(""); }, [&] { key->SetReferencedTable("t"); }},
        {"library", udf, [&] { udf->SetLibName(""); }, [&] { udf->SetLibName("lib.so"); }},
    };
    for (const auto& c : cases) {
        // Some objects serve several cases: without this, the 4:x left on the field by the size
        // case would fail the precision case's check for an empty log.
        c.Object->ClearModifications(false);
        c.SameValue();
        EXPECT_EQ(LogText(*c.Object), "") << c.What;
        c.NewValue();
        EXPECT_EQ(LogText(*c.Object), "4:x") << c.What;
    }
    EXPECT_EQ(key->GetReferencedColumns(), (TStringList{"id"}));
    EXPECT_EQ(field->GetSize(), 10);
    EXPECT_TRUE(field->UseDimension);
}

TEST(MetaItemSetters, AssignCopiesTheTypedValues)
{
    TTestDatabase database;
    TMetaTable* table = database.GetTables()->Add();
    table->SetName("t");
    TMetaField* field = table->GetFields()->Add();
    field->SetName("c");
    field->SetSize(20);
    field->SetPrecision(4);
    field->UseDimension = false;
    table->GetIndices()->Add()->SetUnique(true);

    // The copy is added to the same collection and takes over the name as well, so two tables
    // called t exist side by side.
    TMetaTable* copy = database.GetTables()->Add();
    copy->Assign(*table);
    EXPECT_EQ(copy->GetName(), "t");
    ASSERT_EQ(copy->GetFields()->Count(), 1);
    EXPECT_EQ(copy->GetFields()->GetItem(0)->GetSize(), 20);
    EXPECT_EQ(copy->GetFields()->GetItem(0)->GetPrecision(), 4);
    EXPECT_FALSE(copy->GetFields()->GetItem(0)->UseDimension);
    EXPECT_TRUE(copy->GetIndices()->GetItem(0)->GetUnique());
    EXPECT_EQ(copy->GetFieldNames(), "c");
}

TEST(MetaTable, LoadRefreshesColumnsAndIndicesAndChildrenMakeItModified)
{
    class TColumns : public TMetaFields {
    public:
        using TMetaFields::TMetaFields;
        void LoadItems() override
        {
            Clear();
            for (const char* name : {"id", "name"})
                Add()->SetName(name);
        }
    };
    class TTable : public TMetaTable {
    public:
        using TMetaTable::TMetaTable;

    protected:
        // The table obtains its column list through this virtual method. The call has to come
        // after construction, because a virtual call from the base constructor would not reach
        // this override.
        std::unique_ptr<TMetaFields> CreateFields() override
        {
            return std::make_unique<TColumns>(this, TMetaItemClass::Of<TMetaField>());
        }
    };
    TTestDatabase database;
    auto tables = std::make_unique<TMetaTables>(&database, TMetaItemClass::Of<TTable>());
    TMetaTable* table = tables->Add();
    table->SetName("t");
    table->Reload();
    EXPECT_EQ(table->GetFieldNames(), "id, name");
    EXPECT_TRUE(table->GetFields()->GetLoaded());
    EXPECT_TRUE(table->GetIndices()->GetLoaded());
    EXPECT_FALSE(table->GetModified());

    // GetModified also looks at the columns: the size change marks the table while the table's own
    // log stays empty. Clearing with true leaves the column's entry in place, clearing with false
    // removes it as well.
    table->GetFields()->GetItem(1)->SetSize(30);
    EXPECT_TRUE(table->GetModified());
    EXPECT_EQ(LogText(*table), "");
    table->ClearModifications(true);
    EXPECT_TRUE(table->GetModified()) << "keep leaves the columns alone";
    table->ClearModifications(false);
    EXPECT_FALSE(table->GetModified());
}

// ---------------------------------------------------------------------------------------------
// Grants, users, variables

TEST(MetaGrants, ModifiedOnlyOutsideLoadingAndTextJoining)
{
    class TGrant : public TMetaGrant {
    public:
        using TMetaGrant::TMetaGrant;
        std::string GetText() const override { return GetPrivilege(); }
    };
    class TUser : public TMetaUser {
    public:
        using TMetaUser::TMetaUser;

    protected:
        std::unique_ptr<TMetaGrants> CreateGrants() override
        {
            return std::make_unique<TMetaGrants>(this, TMetaGrants::TItemClass::Of<TGrant>());
        }
    };
    TMetaUsers users(nullptr, TMetaUsers::TItemClass::Of<TUser>());
    TMetaUser* user = users.Add();
    TMetaGrants* grants = user->GetGrants();
    EXPECT_EQ(grants->GetUser(), user);

    // A grant changed while its list or its user is loading stays unmodified. The third grant is
    // set to UPDATE during loading and to DELETE afterwards, and only the second change marks it.
    grants->Loading = true;
    TMetaGrant* first = grants->Add();
    first->SetPrivilege("SELECT");
    EXPECT_FALSE(first->GetModified());
    grants->Loading = false;
    user->LoadingBit = true;
    // Its text is empty, so the list's GetText leaves it out: three grants give the two lines
    // SELECT and DELETE, with no blank line between them.
    grants->Add()->SetPrivilege("");
    TMetaGrant* third = grants->Add();
    third->SetPrivilege("UPDATE");
    EXPECT_FALSE(third->GetModified()) << "its user is loading";
    user->LoadingBit = false;
    third->SetPrivilege("DELETE");
    EXPECT_TRUE(third->GetModified());
    EXPECT_EQ(third->GetUser(), user);
    EXPECT_EQ(grants->GetText(), "SELECT\r\nDELETE");

    TMetaUsers copies(nullptr, TMetaUsers::TItemClass::Of<TUser>());
    user->SetName("ann");
    user->Host = "%";
    copies.Assign(users);
    EXPECT_EQ(copies.GetItem(0)->GetName(), "ann");
    EXPECT_EQ(copies.GetItem(0)->GetGrants()->GetText(), "SELECT\r\nDELETE");
    EXPECT_TRUE(copies.GetItem(0)->GetModified());
    EXPECT_THROW(copies.GetItem(1), EMetaListError);

    TVariables variables(nullptr);
    TVariable* v = variables.Add();
    v->SetName("max_connections");
    v->SetValue("100");
    TVariables variableCopy(nullptr);
    variableCopy.AssignItems(variables);
    EXPECT_EQ(variableCopy.GetItem(0)->GetValue(), "100");
}

// ---------------------------------------------------------------------------------------------
// Report files

TEST(MetaReports, PathsAndExtensions)
{
    EXPECT_EQ(GetReportExtension(rfFileFrf), ".frf");
    EXPECT_EQ(GetReportExtension(rfFileFrp), ".frp");
    EXPECT_EQ(GetReportExtension(rfDatabase), "");
    // One slash joins folder and name whether or not the folder ends in one. An empty folder adds
    // no slash, since that would make the path start at the root.
    EXPECT_EQ(BuildReportPath("/r", "Sales", ".frf"), "/r/Sales.frf");
    EXPECT_EQ(BuildReportPath("/r/", "Sales", ".frf"), "/r/Sales.frf");
    EXPECT_EQ(BuildReportPath("", "Sales", ".frp"), "Sales.frp");
}

TEST(MetaReports, NewReportIsSavedIntoAFolderCreatedOnDemand)
{
    TReportFolders folders;
    TReportDatabase db(folders.Reports);
    TMetaReport* report = db.NewReport("Sales", rfFileFrp);
    report->Content() = Bytes("content-1");
    ASSERT_FALSE(fs::exists(folders.Reports));
    report->Save();
    EXPECT_EQ(ReadFile(folders.Reports / "Sales.frp"), "content-1");
    EXPECT_FALSE(report->GetModified());

    // Emptied so that the bytes compared below can only have come from the file.
    report->Content().clear();
    report->Reload();
    EXPECT_EQ(report->Content(), Bytes("content-1"));
}

TEST(MetaReports, RenameMovesTheFileAndNeverOverwritesAnother)
{
    TReportFolders folders;
    TReportDatabase db(folders.Reports);
    WriteFile(folders.Reports / "Old.frf", "old-content");
    WriteFile(folders.Reports / "Taken.frf", "someone else");
    TMetaReport* report = db.NewReport("Old", rfFileFrf);
    // Reading the file ends the report's new state. Only then is the rename below recorded with
    // Old as the earlier name, so that Save can move the file; a new object records no rename.
    report->Reload();
    ASSERT_EQ(report->Content(), Bytes("old-content"));

    report->SetName("New");
    report->Save();
    EXPECT_FALSE(fs::exists(folders.Reports / "Old.frf"));
    EXPECT_EQ(ReadFile(folders.Reports / "New.frf"), "old-content");

    report->SetName("Taken");
    EXPECT_THROW(report->Save(), EFileReport);
    EXPECT_EQ(ReadFile(folders.Reports / "Taken.frf"), "someone else");
    EXPECT_TRUE(report->GetModified()) << "the failed save keeps the pending rename";
}

TEST(MetaReports, NamesThatWouldLeaveTheReportFolderAreRefused)
{
    TReportFolders folders;
    TReportDatabase db(folders.Reports);
    // Lies exactly where reports/../outside.frp leads, so an unchecked name would overwrite it in
    // the Save below or move it to the trash in the drop at the end.
    WriteFile(folders.Root / "outside.frp", "not a report");
    // The names climb out of the folder, reach into a subfolder, or are no file name at all. The
    // last one needs its length of 3: built from the bare literal it would end at the NUL and be
    // just the letter a.
    for (const std::string& name : std::vector<std::string>{"../outside", "sub/inner", "..", "", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        TMetaReport* report = db.NewReport(name, rfFileFrp);
        report->Content() = Bytes("new");
        try {
            report->Save();
            FAIL() << "saved under a path outside the report folder";
        } catch (const EFileReport& e) {
            const std::string text = e.what(); // a NUL in the name ends the C text early
            // rfind with position 0 asks whether the text starts with these words. For the NUL
            // name the message ends after the a, so its later words are checked for the other
            // names only.
            EXPECT_EQ(text.rfind("Report name \"", 0), 0u) << text;
            if (name.find('\0') == std::string::npos) {
                EXPECT_NE(text.find("cannot be used as a file name"), std::string::npos) << text;
            }
        }
        EXPECT_TRUE(report->GetModified());
        EXPECT_THROW(report->Reload(), EFileReport);
    }
    EXPECT_EQ(ReadFile(folders.Root / "outside.frp"), "not a report");
    EXPECT_FALSE(fs::exists(folders.Reports / "sub"));

    // A saved report renamed to such a name keeps its file where it is.
    WriteFile(folders.Reports / "Kept.frf", "kept");
    TMetaReport* kept = db.NewReport("Kept", rfFileFrf);
    kept->Reload();
    kept->SetName("../Kept");
    EXPECT_THROW(kept->Save(), EFileReport);
    EXPECT_EQ(ReadFile(folders.Reports / "Kept.frf"), "kept");
    EXPECT_FALSE(fs::exists(folders.Root / "Kept.frf"));

    // Dropping a report whose name is no file name touches no file.
    TMetaReports* reports = db.Database.GetReports();
    TMetaReport* stray = db.NewReport("../outside", rfFileFrp);
    // An emptied log makes the report look saved, so the delete takes the path that would move a
    // file to the trash.
    stray->ClearModifications(false);
    reports->DeleteItem(reports->IndexOf(stray), true);
    EXPECT_EQ(ReadFile(folders.Root / "outside.frp"), "not a report");
}

TEST(MetaReports, MissingFileAndDisconnectedDatabase)
{
    TReportFolders folders;
    TReportDatabase db(folders.Reports);
    TMetaReport* report = db.NewReport("Ghost", rfFileFrf);
    try {
        report->Reload();
        FAIL() << "missing file not reported";
    } catch (const EFileReport& e) {
        EXPECT_EQ(std::string(e.what()), "Report file \"" + (folders.Reports / "Ghost.frf").string() + "\" doesn't exist.");
    }

    db.Database.Close();
    // Without a connection Save and Reload do not throw. Save writes no file and leaves the report
    // modified; Reload passes over the absent file but still empties the content, from one byte to
    // none.
    TMetaReport* offline = db.NewReport("Offline", rfFileFrf);
    offline->Content() = Bytes("x");
    offline->Save();
    EXPECT_FALSE(fs::exists(folders.Reports / "Offline.frf"));
    EXPECT_TRUE(offline->GetModified());
    offline->Reload();
    EXPECT_TRUE(offline->Content().empty());
}

TEST(MetaReports, DeletedReportGoesToTheTrash)
{
    TReportFolders folders;
    TReportDatabase db(folders.Reports);
    WriteFile(folders.Reports / "Q1 Sales.frf", "first");
    // Occupies the first choice of name, so the deleted report has to become Q1 Sales.2.frf: the
    // number goes before the extension, and the file already there is kept.
    WriteFile(folders.Trash / "files" / "Q1 Sales.frf", "already in the trash");
    TMetaReports* reports = db.Database.GetReports();
    TMetaReport* report = db.NewReport("Q1 Sales", rfFileFrf);
    report->ClearModifications(false);
    reports->DeleteItem(reports->IndexOf(report), true);

    EXPECT_FALSE(fs::exists(folders.Reports / "Q1 Sales.frf"));
    EXPECT_EQ(ReadFile(folders.Trash / "files" / "Q1 Sales.frf"), "already in the trash");
    EXPECT_EQ(ReadFile(folders.Trash / "files" / "Q1 Sales.2.frf"), "first");
    // The info file is named after the file's final name in the trash, number included. Its Path
    // holds the original location with the blank written as %20, while the slashes stay as they
    // are.
    std::string info = ReadFile(folders.Trash / "info" / "Q1 Sales.2.frf.trashinfo");
    std::string encoded = (folders.Reports / "Q1%20Sales.frf").string();
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("Path=" + encoded + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    EXPECT_EQ(reports->Count(), 0);

    EXPECT_THROW(MoveFileToTrash(folders.Reports / "nothing.frf"), Exception);
}

TEST(MetaReports, FindByNameMatchesTheFormat)
{
    TReportFolders folders;
    TReportDatabase db(folders.Reports);
    db.NewReport("Sales", rfFileFrf);
    TMetaReport* frp = db.NewReport("Sales", rfFileFrp);
    db.NewReport("sales", rfDatabase);
    TMetaReports* reports = db.Database.GetReports();
    reports->Refresh(); // nothing to read in the base; marks the list as loaded
    EXPECT_EQ(reports->FindByName("Sales", rfFileFrp), frp);
    EXPECT_EQ(reports->FindByName("Sales", rfDatabase), nullptr) << "names compare exactly here";
    EXPECT_EQ(reports->FindByName("Missing", rfFileFrf), nullptr);
}

TEST(MetaReports, KeptModificationsStayAlteredAndAssignCopiesContent)
{
    TReportFolders folders;
    TReportDatabase db(folders.Reports);
    TMetaReport* report = db.NewReport("R", rfFileFrf);
    report->ClearModifications(false);
    // On a report, clearing with true leaves an alter entry even when the log was empty, so the
    // report still counts as changed.
    report->ClearModifications(true);
    EXPECT_EQ(LogText(*report), "4:R");
    report->Content() = Bytes("abc");
    TMetaReport* copy = db.Database.GetReports()->Add();
    copy->Assign(*report);
    EXPECT_EQ(copy->GetFormat(), rfFileFrf);
    EXPECT_EQ(copy->Content(), Bytes("abc"));
    EXPECT_EQ(copy->GetName(), "R");
}
