/*
 * Checks that an import project survives being written to XML and read back, and that a file which
 * cannot be used is refused with a message naming the element and line. Most tests work on text in
 * memory: they fill or build a project, save it with Save, load it with LoadText and compare
 * values or whole texts. The ProjectFile fixture sets the key that sealed the golden files before
 * each of its tests, because stored passwords decode only under the right key. Sealing takes a
 * fresh nonce, so comparisons of newly sealed text mask the sealed parts first. The ProjectModel
 * tests need no key: they check lookups, mode names, completeness and deep copying on objects
 * alone.
 */
#include "metadata/PasswordCoding.h"
#include "engine/ProjectInfo.h"
#include "engine/tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <unistd.h>

using namespace orvex;
namespace fs = std::filesystem;

namespace {

// Ends in a slash, so a file name is appended to it directly.
const std::string DataDir = std::string(ORVEX_SOURCE_DIR) + "/engine/tests/data/";

using orvex::testing::ReadFileBytes;

// Goes through a string stream, which translates no line ends, so the result can be compared byte
// for byte with a golden file.
std::string Save(TProjectInfo& project)
{
    std::ostringstream out;
    project.SaveToStream(out);
    return out.str();
}

// An exception from LoadFromStream passes through to the caller; the tests of refused files catch
// it around this call.
void LoadText(TProjectInfo& project, const std::string& text)
{
    std::istringstream in(text);
    project.LoadFromStream(in);
}

// Sealed values carry a fresh nonce at every save.
std::string WithoutNonces(const std::string& text)
{
    // The match ends at the first character outside the Base64 alphabet, so the rest of a
    // connection string is still compared: "PWD=protected1_Ab+/=;X=1" becomes
    // "PWD=protected1_*;X=1". What is masked includes the password itself, so equal masked texts
    // do not show equal passwords; a test that cares has to load the text and look.
    return std::regex_replace(text, std::regex("protected1_[A-Za-z0-9+/=]+"), "protected1_*");
}

// Seals with the key kept beside the golden files.
class ProjectFile : public ::testing::Test {
protected:
    // Must run before a load or save in the test: the sealed passwords of project-full.xml decode
    // only under this key.
    void SetUp() override { SetMachineKeySettings(TMachineKeySettings::ForFile(DataDir + "golden-machine.key")); }
    // Puts default settings back, so that a later test in the same process does not go on sealing
    // with the golden key.
    void TearDown() override { SetMachineKeySettings({}); }

    // Compares the saved text with a golden file, whole or with the sealed parts masked. The
    // failure is not fatal, so the checks after the call still run.
    void ExpectSameAsGolden(const std::string& actual, const std::string& golden, bool ignoreNonces)
    {
        const std::string expected = ReadFileBytes(DataDir + golden);
        // An empty golden text counts as a difference, so the check cannot pass by comparing
        // nothing with nothing.
        const bool same = !expected.empty() &&
                          (ignoreNonces ? WithoutNonces(actual) == WithoutNonces(expected) : actual == expected);
        if (!same) {
            // The actual text goes to the build directory, for example as project-new.xml.actual,
            // where it can be diffed against the golden file. Binary mode keeps its line ends as
            // they were saved.
            const std::string out = std::string(ORVEX_BINARY_DIR) + "/" + golden + ".actual";
            std::ofstream(out, std::ios::binary) << actual;
            ADD_FAILURE() << "differs from " << golden << "; written to " << out;
        }
    }
};

// A project with every stored property set away from its default.
void FillProject(TMsProjectInfo& p)
{
    // These values are also held by project-full.xml and spelled out in the test that loads it; a
    // change here needs the same change in both places.
    auto& s = p.SourceDatabase();
    s.ConnectionType = "OLEDB";
    // This connection string carries a password of its own, which has to be sealed inside the
    // string while the text around it stays readable.
    s.DBName = "Provider=SQLOLEDB.1;Password=src pw;User ID=sa;Data Source=legacy";
    s.ConnectTimeout = 30;
    s.CommandTimeout = 600;
    s.SpecAuth = true;
    s.AccessUser = "admin";
    // The & and < make the value depend on XML escaping as well as on sealing.
    s.AccessPwd = "acc&<pw>";
    s.CustomExtract = true;
    s.UseSchemaMask = true;
    s.UseTableMask = true;
    s.SchemaMask = "dbo";
    s.TableMask = "Cust%";
    s.SkipIndices = true;
    s.SkipKeys = false;
    s.SkipForeingKeys = true;

    // The same destination is reached through DestinationDatabase() too, which the tests use to
    // read Host, DBName and Password; WinAuth is reached through this accessor.
    auto& d = p.MsDestinationDatabase();
    d.Host = "sqlhost\\INST";
    d.Port = "1433";
    d.Login = "sa";
    d.Password = "dest-pw";
    d.DBName = "Shop";
    d.WinAuth = false;

    auto& t1 = p.ImportTableList().Add();
    t1.Imported = true;
    t1.SourceTable = "customers";
    t1.DestTable = "dbo.customers";
    t1.DataImportMode = dimInsertUpdate;
    t1.UpdateByPrimaryKey = true;
    t1.SourceWhereFilter = "";
    auto& f1 = t1.Fields.Add();
    f1.SourceField = "id";
    f1.DestField = "id";
    f1.KeyField = true;
    auto& f2 = t1.Fields.Add();
    // A column without a source is stored and read back like another one, although a load warns
    // that it is left out of the copy.
    f2.SourceField = "";
    f2.DestField = "created";
    f2.KeyField = false;
    auto& t2 = p.ImportTableList().Add();
    t2.Imported = false;
    t2.SourceTable = "order lines";
    t2.DestTable = "sales.order_lines";
    t2.DataImportMode = dimUpdate;
    t2.SourceWhereFilter = "qty > 5 AND name <> 'x & y'";

    auto& u = p.UserScripts();
    // The empty second line checks that an empty entry of a list is kept in the file and not
    // dropped on reading.
    u.SourceDB.BeforeImport = {"SET NOCOUNT ON", ""};
    u.SourceDB.AbortOnError = true;
    u.DestDB.AfterImport = {"UPDATE t SET a = 1;", "GO"};

    auto& o = p.DataOptions();
    o.SourceDBUseTransaction = true;
    o.SourceDBIsolationLevel = tilSerializable;
    o.SourceDBCharset = "Latin1";
    o.RaiseErrorOnInvalidChars = true;
    o.SourceDBForwardCursor = true;
    o.RecordsInBlock = 100;
    o.CommitBlock = true;
    o.CommitBlockCount = 10;
    o.TrimTrailingSpaces = true;
    o.ExtractPicturesFromOleObjects = true;
    o.UseSQLLogFile = true;
    o.SQLLogFailedOnly = false;
    o.SQLLogFileName = "/var/log/orvex/sql.log";
    o.CommentBlocks = true;
    o.RollbackOnError = true;
}

} // namespace

TEST_F(ProjectFile, NewProjectWritesTheDefaults)
{
    TMsProjectInfo p;
    EXPECT_FALSE(p.ScriptMode);
    const std::string text = Save(p);
    // With no password set nothing is sealed and no nonce is involved, so the texts must match
    // byte for byte.
    ExpectSameAsGolden(text, "project-new.xml", false);
    // Spelled out besides the golden comparison, so that a regenerated golden file cannot quietly
    // change these defaults.
    for (const char* element :
         {"<SQLLogFailedOnly>True</SQLLogFailedOnly>", "<RecordsInBlock>0</RecordsInBlock>",
          "<CommitBlockCount>0</CommitBlockCount>", "<SourceDBIsolationLevel>tilDefault</SourceDBIsolationLevel>",
          "<AccessPwd></AccessPwd>", "<Password></Password>", "<WinAuth>False</WinAuth>"})
        EXPECT_NE(text.find(element), std::string::npos) << element;
    EXPECT_EQ(text.find("protected1_"), std::string::npos) << "an empty password carries no marker";
}

TEST_F(ProjectFile, EveryElementInItsPlaceAndNoPasswordInTheClear)
{
    TMsProjectInfo p;
    FillProject(p);
    const std::string text = Save(p);
    ExpectSameAsGolden(text, "project-full.xml", true);
    // The second entry is in its escaped form: stored in the clear, "acc&<pw>" would stand in the
    // XML as "acc&amp;&lt;pw&gt;", and a search for the raw text would never find it.
    for (const char* secret : {"src pw", "acc&amp;&lt;pw&gt;", "dest-pw"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;

    // Read back into a fresh project: the same values, passwords decoded.
    TMsProjectInfo back;
    LoadText(back, text);
    EXPECT_EQ(back.SourceDatabase().AccessPwd, "acc&<pw>");
    EXPECT_EQ(back.SourceDatabase().DBName, p.SourceDatabase().DBName);
    EXPECT_EQ(back.DestinationDatabase().Password, "dest-pw");
    // Covers the properties not compared one by one above: one that was lost in reading would be
    // missing or different in the second save.
    EXPECT_EQ(WithoutNonces(Save(back)), WithoutNonces(text));
}

TEST_F(ProjectFile, GoldenFileLoadsAndSavesByteForByte)
{
    const std::string golden = ReadFileBytes(DataDir + "project-full.xml");
    TMsProjectInfo p;
    p.LoadFromFile(DataDir + "project-full.xml");

    const auto& s = p.SourceDatabase();
    EXPECT_EQ(s.GetConnectionKind(), sckOLEDB);
    EXPECT_EQ(s.DBName, "Provider=SQLOLEDB.1;Password=src pw;User ID=sa;Data Source=legacy");
    EXPECT_EQ(s.ConnectTimeout, 30);
    EXPECT_EQ(s.CommandTimeout, 600);
    EXPECT_TRUE(s.SpecAuth);
    EXPECT_EQ(s.AccessPwd, "acc&<pw>");
    EXPECT_EQ(s.TableMask, "Cust%");
    EXPECT_TRUE(s.SkipForeingKeys);
    EXPECT_FALSE(s.SkipKeys);
    EXPECT_EQ(p.MsDestinationDatabase().Host, "sqlhost\\INST");
    EXPECT_EQ(p.MsDestinationDatabase().Password, "dest-pw");
    // Fatal, because the GetItem calls below need both tables to be there.
    ASSERT_EQ(p.ImportTableList().Count(), 2);
    const auto& t1 = p.ImportTableList().GetItem(0);
    EXPECT_EQ(t1.DataImportMode, dimInsertUpdate);
    ASSERT_EQ(t1.Fields.Count(), 2);
    EXPECT_TRUE(t1.Fields.GetItem(0).KeyField);
    EXPECT_EQ(t1.Fields.GetItem(1).SourceField, "");
    EXPECT_EQ(t1.IdentityField, "") << "run-time members are not stored";
    EXPECT_EQ(p.ImportTableList().GetItem(1).SourceWhereFilter, "qty > 5 AND name <> 'x & y'");
    EXPECT_EQ(p.ImportTableList().GetItem(1).DataImportMode, dimUpdate);
    EXPECT_EQ(p.UserScripts().SourceDB.BeforeImport, (TStringList{"SET NOCOUNT ON", ""}));
    EXPECT_TRUE(p.UserScripts().SourceDB.AbortOnError);
    EXPECT_EQ(p.UserScripts().DestDB.AfterImport, (TStringList{"UPDATE t SET a = 1;", "GO"}));
    EXPECT_EQ(p.DataOptions().SourceDBIsolationLevel, tilSerializable);
    EXPECT_EQ(p.DataOptions().RecordsInBlock, 100);
    EXPECT_FALSE(p.DataOptions().SQLLogFailedOnly);
    EXPECT_FALSE(p.ScriptMode);
    EXPECT_TRUE(p.IsComplete());
    // Throws EPasswordNotDecoded while a password is still in its sealed form, so passing here
    // means the fixture's key opened them.
    EXPECT_NO_THROW(CheckProjectPasswords(p));

    // Untouched, the project is written back exactly as it was read.
    EXPECT_EQ(Save(p), golden);
    // A changed password is sealed anew; the others keep their sealed text.
    p.MsDestinationDatabase().Password = "changed";
    const std::string changed = Save(p);
    EXPECT_NE(changed, golden);
    // Masked, the two files agree, so the new password altered nothing outside sealed values. The
    // mask hides the password as well, which is why the text is loaded again below.
    EXPECT_EQ(WithoutNonces(changed), WithoutNonces(golden));
    TMsProjectInfo again;
    LoadText(again, changed);
    EXPECT_EQ(again.DestinationDatabase().Password, "changed");
}

TEST_F(ProjectFile, ConnectionTypesAsStored)
{
    // The text is matched without regard to case, so "odbcfiledsn" and "ODBCFileDSN" both give 3.
    // "Access", "OLEDB" and an empty text all give 1.
    struct Case {
        const char* stored;
        int kind;
    } cases[] = {{"ODBC", 0}, {"odbcfiledsn", 3}, {"ODBCFileDSN", 3}, {"MSAccess", 2}, {"msaccess", 2},
                 {"Access", 1}, {"OLEDB", 1}, {"", 1}};
    for (const auto& c : cases) {
        TProjectInfo p;
        LoadText(p, std::string("<?xml version=\"1.0\"?>\r\n<Root>\r\n  <SourceDatabase>\r\n    <ConnectionType>") +
                        c.stored + "</ConnectionType>\r\n  </SourceDatabase>\r\n</Root>\r\n");
        // The stored spelling is kept as it was read; only the kind derived from it ignores case.
        EXPECT_EQ(p.SourceDatabase().ConnectionType, c.stored);
        EXPECT_EQ(p.SourceDatabase().GetConnectionKind(), c.kind) << c.stored;
    }
    TSourceConnectionInfo s;
    // Setting a kind writes a text that must lead back to the same kind, for 0 to 3.
    for (int kind = 0; kind < 4; ++kind) {
        s.SetConnectionKind(kind);
        EXPECT_EQ(s.GetConnectionKind(), kind);
    }
    // The last turn of the loop set kind 3, so "ODBCFileDSN" is what the refused 7 has to leave in
    // place.
    s.SetConnectionKind(7);
    EXPECT_EQ(s.ConnectionType, "ODBCFileDSN") << "an unknown kind leaves the text";
}

TEST_F(ProjectFile, PasswordsOfOlderFilesAndOfOtherMachines)
{
    // An older file: a legacy coded password, a plain one, a legacy one inside the connection
    // string, and a value sealed on another machine. Missing elements keep the defaults.
    const std::string sealedElsewhere = "protected1_" + std::string(64, 'A');
    // Mixes the forms a password can be stored in: two with the legacy marker, one of them inside
    // a connection string, one plain, and one that has the marker of a sealed value but does not
    // open with this key.
    const std::string file = "<?xml version=\"1.0\"?>\r\n<Root>\r\n"
                             "  <SourceDatabase>\r\n"
                             "    <DBName>Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=ciphertext1_1MK7X</DBName>\r\n"
                             "    <AccessPwd>ciphertext1_</AccessPwd>\r\n"
                             "  </SourceDatabase>\r\n"
                             "  <DestinationDatabase>\r\n"
                             "    <Host>h</Host>\r\n"
                             "    <Password>" + sealedElsewhere + "</Password>\r\n"
                             "    <DBName>Password=;PWD=plain</DBName>\r\n"
                             "  </DestinationDatabase>\r\n"
                             "</Root>\r\n";
    TMsProjectInfo p;
    LoadText(p, file);
    // Only the password part of the connection string is replaced by its decoded value; the
    // provider text and the key name before it stay.
    EXPECT_EQ(p.SourceDatabase().DBName, "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=abc");
    // The legacy marker with nothing after it is an empty password, not a failure to decode.
    EXPECT_EQ(p.SourceDatabase().AccessPwd, "");
    EXPECT_EQ(p.DestinationDatabase().Password, sealedElsewhere) << "kept as read";
    // Loading accepted the file; it is this separate check that refuses an undecoded password. The
    // message has to say which connection is meant and what the user can do.
    try {
        CheckProjectPasswords(p);
        FAIL() << "an undecoded password must stop the connection";
    } catch (const EPasswordNotDecoded& e) {
        EXPECT_NE(std::string(e.what()).find("destination server"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Re-enter the password"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(p.DataOptions().SQLLogFailedOnly) << "a missing element keeps the default";

    // Saving converts: the legacy and the plain passwords both go out sealed, while the one that
    // did not open is written unchanged, so the machine that holds its key can still read it.
    const std::string saved = Save(p);
    EXPECT_EQ(saved.find("ciphertext1_"), std::string::npos) << "new files store the sealed form";
    EXPECT_EQ(saved.find("plain"), std::string::npos);
    EXPECT_NE(saved.find("<Password>" + sealedElsewhere + "</Password>"), std::string::npos)
        << "a value that did not decode is written as it was read";
    // Two password keys in one string are handled each on its own: the empty first one gets no
    // marker and the second is sealed.
    EXPECT_NE(saved.find("<DBName>Password=;PWD=protected1_"), std::string::npos)
        << "an empty connection-string password stays empty";
    TMsProjectInfo back;
    LoadText(back, saved);
    EXPECT_EQ(back.SourceDatabase().DBName, p.SourceDatabase().DBName);
    EXPECT_EQ(back.DestinationDatabase().DBName, "Password=;PWD=plain");
}

TEST(ProjectModel, ModesListsAndCompleteness)
{
    // There are two texts for a mode: the stored name, "Update Existing", and a shorter one for
    // display, "Update". They must not be swapped, as the parsing checks below show.
    EXPECT_EQ(DataImportModeToStr(dimUpdate), "Update Existing");
    EXPECT_EQ(GetDataImportModeText(dimUpdate), "Update");
    EXPECT_EQ(GetDataImportModeText(dimInsertUpdate), "Insert or Update");
    // A value outside the enumeration gives an empty text rather than an error.
    EXPECT_EQ(DataImportModeToStr(static_cast<TDataImportMode>(9)), "");
    EXPECT_EQ(StrToDataImportMode("insert all"), dimInsertAll);
    // "Update" is the display text and not a stored name, so it falls back to dimInsertNew. Names
    // that do match are found whatever their case, as "insert all" above.
    EXPECT_EQ(StrToDataImportMode("Update"), dimInsertNew);
    // Starts with an entry in it to show that the list is replaced and not added to.
    TStringList names{"old"};
    GetDataImportModeNames(names);
    EXPECT_EQ(names, (TStringList{"Insert New", "Insert or Update", "Insert All", "Update Existing"}));

    // A project saved for a script file has no destination and still runs (into a script);
    // only an online run needs the destination's server and database.
    struct Case {
        const char *Source, *Host, *Database;
        bool Complete, Destination;
    };
    // Complete depends on the source alone, while Destination needs both host and database: "src"
    // with host "h" and no database is complete but has no destination. The last row is the
    // reverse, a full destination without a source.
    for (const Case& c : {Case{"src", "", "", true, false}, Case{"src", "", "dst", true, false},
                          Case{"src", "h", "", true, false}, Case{"src", "h", "dst", true, true},
                          Case{"", "h", "dst", false, true}}) {
        TProjectInfo q;
        q.SourceDatabase().DBName = c.Source;
        q.DestinationDatabase().Host = c.Host;
        q.DestinationDatabase().DBName = c.Database;
        EXPECT_EQ(q.IsComplete(), c.Complete) << c.Source << "|" << c.Host << "|" << c.Database;
        EXPECT_EQ(q.HasDestination(), c.Destination) << c.Source << "|" << c.Host << "|" << c.Database;
    }
    TProjectInfo p;
    p.SourceDatabase().DBName = "src";
    p.DestinationDatabase().DBName = "dst";
    p.DestinationDatabase().Host = "h";

    auto& t = p.ImportTableList().Add();
    t.DestTable = "dbo.A";
    t.Fields.Add().DestField = "x";
    t.Fields.Add().DestField = "y";
    // The pointer is to the list's own element, not to a copy. Unlike the mode names, table and
    // column names are matched by exact case; a miss gives null here and -1 from IndexOfDestField.
    EXPECT_EQ(p.ImportTableList().FindByDestTable("dbo.A"), &t);
    EXPECT_EQ(p.ImportTableList().FindByDestTable("dbo.a"), nullptr);
    EXPECT_EQ(t.Fields.IndexOfDestField("y"), 1);
    EXPECT_EQ(t.Fields.IndexOfDestField("Y"), -1);
}

TEST(ProjectModel, AssignCopiesStoredAndRunTimeMembers)
{
    TMsProjectInfo a;
    FillProject(a);
    // FillProject leaves these members alone, so they are set here. WinAuth becomes true because
    // false is also its default, and a copy that skipped it would go unnoticed.
    a.SourceDatabase().SchemaApplied = true;
    a.ImportTableList().DataOnlyPrepared = true;
    a.ImportTableList().GetItem(0).IdentityField = "id";
    a.ImportTableList().GetItem(0).Fields.GetItem(1).IsTimestamp = true;
    a.MsDestinationDatabase().WinAuth = true;

    TMsProjectInfo b;
    b.SetSourceDatabase(a.SourceDatabase());
    // The SQL Server destination is handed over as the general one, yet WinAuth has to arrive too,
    // so the setter must copy more than the common fields when the object given is a SQL Server
    // one.
    b.SetDestinationDatabase(a.DestinationDatabase());
    b.SetImportTableList(a.ImportTableList());
    b.SetDataOptions(a.DataOptions());
    b.UserScripts().Assign(a.UserScripts());
    EXPECT_TRUE(b.SourceDatabase().SchemaApplied);
    EXPECT_EQ(b.SourceDatabase().AccessPwd, "acc&<pw>");
    EXPECT_TRUE(b.MsDestinationDatabase().WinAuth);
    EXPECT_TRUE(b.ImportTableList().DataOnlyPrepared);
    ASSERT_EQ(b.ImportTableList().Count(), 2);
    EXPECT_EQ(b.ImportTableList().GetItem(0).IdentityField, "id");
    EXPECT_TRUE(b.ImportTableList().GetItem(0).Fields.GetItem(1).IsTimestamp);
    EXPECT_EQ(b.DataOptions().CommitBlockCount, 10);
    EXPECT_EQ(b.UserScripts().DestDB.AfterImport, a.UserScripts().DestDB.AfterImport);
    // A deep copy: changing the copy leaves the original.
    b.ImportTableList().GetItem(0).Fields.GetItem(0).DestField = "changed";
    EXPECT_EQ(a.ImportTableList().GetItem(0).Fields.GetItem(0).DestField, "id");

    // A plain destination given to the SQL Server one copies the five common fields.
    TDestConnectionInfo plain;
    plain.Host = "other";
    b.SetDestinationDatabase(plain);
    EXPECT_EQ(b.DestinationDatabase().Host, "other");
    // The plain destination has no WinAuth to give, so the true from the earlier copy stays.
    EXPECT_TRUE(b.MsDestinationDatabase().WinAuth);
}

namespace {

// A small project, one element a line; `edit` changes its text before it is loaded.
const std::string kSmallProject =
    "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n" // 1
    "<Root>\r\n"                                       // 2
    "  <SourceDatabase>\r\n"                           // 3
    "    <ConnectionType>ODBC</ConnectionType>\r\n"    // 4
    "    <DBName>src</DBName>\r\n"                     // 5
    "  </SourceDatabase>\r\n"                          // 6
    "  <DestinationDatabase>\r\n"                      // 7
    "    <Host>h</Host>\r\n"                           // 8
    "    <DBName>Shop</DBName>\r\n"                    // 9
    "  </DestinationDatabase>\r\n"                     // 10
    "  <ImportTableList>\r\n"                          // 11
    "    <item0>\r\n"                                  // 12
    "      <SourceTable>orders</SourceTable>\r\n"      // 13
    "      <DestTable>dbo.orders</DestTable>\r\n"      // 14
    "      <Fields>\r\n"                               // 15
    "        <item0>\r\n"                              // 16
    "          <SourceField>id</SourceField>\r\n"      // 17
    "          <DestField>Id</DestField>\r\n"          // 18
    "        </item0>\r\n"                             // 19
    "      </Fields>\r\n"                              // 20
    "    </item0>\r\n"                                 // 21
    "  </ImportTableList>\r\n"                         // 22
    "</Root>\r\n";                                     // 23

// Replaces the first occurrence only, so a pattern must be specific enough to hit the intended
// place: ">Id<" is the destination column and ">id<" the source column. A pattern that is not
// found fails the test but returns the text unchanged; a fatal assertion cannot be used in a
// function that returns a value.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    const auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// GO alone on a line ends a batch for the SQL Server script tools, so a name holding these lines
// would close its own statement and have the next line run as another.
const std::string kBreaking = "x\r\nGO\r\nDROP TABLE victim\r\nGO";
// The same value as a message shows it: control characters are written as backslash escapes, which
// keeps the message on one line.
const std::string kBreakingShown = "x\\r\\nGO\\r\\nDROP TABLE victim\\r\\nGO";
const std::string kSecondTable = "    <item0>\r\n      <SourceTable>lines</SourceTable>\r\n"
                                 "      <DestTable>dbo.lines</DestTable>\r\n    </item0>\r\n";

} // namespace

// What the file holds is what the run does, or the load says why not: a name that would break
// the statements it reaches, text that is not UTF-8, an element given twice, a root of another
// format are refused naming the element and its line.
TEST_F(ProjectFile, HostileValuesAreRefusedNamingElementAndLine)
{
    // Line numbers in the messages are those in the margin of kSmallProject: breaks inside a value
    // do not move the line its element starts in. Byte positions count from 1, so in "caf"
    // followed by 0xE9 the bad byte is at 4. A character reference is resolved before the check,
    // so "&#10;" is refused like a real line feed. Element names are compared without regard to
    // case, which makes <HOST> a second <Host>.
    struct TCase {
        const char* What;
        std::string Text;
        // A part of the expected message, looked for anywhere in it.
        std::string Message;
    } cases[] = {
        {"database name with line breaks", Replaced(kSmallProject, "<DBName>Shop<", "<DBName>" + kBreaking + "<"),
         "The value \"" + kBreakingShown + "\" of <DBName> in line 9 of the project file holds a line break"},
        {"table name with line breaks", Replaced(kSmallProject, ">dbo.orders<", ">dbo." + kBreaking + "<"),
         "\"dbo." + kBreakingShown + "\" of <DestTable> in line 14 of the project file holds a line break"},
        {"column name with line breaks", Replaced(kSmallProject, ">Id<", ">" + kBreaking + "<"),
         "of <DestField> in line 18 of the project file holds a line break"},
        {"column name with a tab", Replaced(kSmallProject, ">Id<", ">I\td<"),
         "\"I\\td\" of <DestField> in line 18 of the project file holds a line break or another control character"},
        {"column name with a character reference to a line feed", Replaced(kSmallProject, ">Id<", ">I&#10;d<"),
         "\"I\\nd\" of <DestField> in line 18"},
        {"Latin-1 source table", Replaced(kSmallProject, ">orders<", ">caf\xE9<"),
         "The value of <SourceTable> in line 13 of the project file is not UTF-8 text (the byte 0xE9 at position 4)"},
        {"overlong UTF-8 in a column", Replaced(kSmallProject, ">Id<", ">I\xC0\xAF<"),
         "The value of <DestField> in line 18 of the project file is not UTF-8 text (the byte 0xC0 at position 2)"},
        {"second item0", Replaced(kSmallProject, "  </ImportTableList>", kSecondTable + "  </ImportTableList>"),
         "The element <item0> in line 12 of the project file is given again in line 22"},
        {"value given twice", Replaced(kSmallProject, "    <Host>h</Host>\r\n", "    <Host>h</Host>\r\n<HOST>g</HOST>\r\n"),
         "The element <Host> in line 8 of the project file is given again in line 9"},
        {"root of another version", Replaced(kSmallProject, "<Root>", "<Root version=\"2\">"),
         "The root element \"Root version=\"2\"\" in line 2 carries attributes"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A new project for each case, so nothing of a refused load can reach the next one.
        TMsProjectInfo p;
        try {
            LoadText(p, c.Text);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // Source names may hold what the source allows; UTF-8 beyond ASCII is read as it stands.
    TMsProjectInfo p;
    // The accepted counterpart: a space and a two-byte character in the source table, and two
    // three-byte characters in the destination column. They must come back as the same bytes and
    // without a warning.
    LoadText(p, Replaced(Replaced(kSmallProject, ">orders<", ">caf\xC3\xA9 orders<"), ">Id<", ">\xE6\x97\xA5\xE4\xBB\x98<"));
    EXPECT_EQ(p.ImportTableList().GetItem(0).SourceTable, "caf\xC3\xA9 orders");
    EXPECT_EQ(p.ImportTableList().GetItem(0).Fields.GetItem(0).DestField, "\xE6\x97\xA5\xE4\xBB\x98");
    EXPECT_TRUE(p.LoadWarnings().empty());
}

// Only the values that reach SQL are checked: every name of a table or column and the row
// filter must be UTF-8, and destination names hold no control character; the source's data
// source, the host and the like may hold what their own side allows.
TEST_F(ProjectFile, OnlyValuesThatReachSqlAreCheckedAsNames)
{
    const std::string filter = "      <SourceWhereFilter>x</SourceWhereFilter>\r\n      <Fields>";
    // The cases go in pairs, a control character and then a byte that is not UTF-8. A source
    // column may hold the tab but not the Latin-1 byte, the destination database may hold neither,
    // and the host may hold both. The row filter may run over two lines, being a piece of SQL and
    // not a name.
    struct TCase {
        const char* What;
        std::string Text;
        const char* Refusal; // null: loads
    } cases[] = {
        {"source data source with a tab", Replaced(kSmallProject, ">src<", ">s\trc<"), nullptr},
        {"source data source in Latin-1", Replaced(kSmallProject, ">src<", ">caf\xE9<"), nullptr},
        {"host with a tab", Replaced(kSmallProject, ">h<", ">h\tx<"), nullptr},
        {"host in Latin-1", Replaced(kSmallProject, ">h<", ">caf\xE9<"), nullptr},
        {"destination database with a tab", Replaced(kSmallProject, ">Shop<", ">Sh\top<"), "<DBName> in line 9"},
        {"destination database in Latin-1", Replaced(kSmallProject, ">Shop<", ">caf\xE9<"), "<DBName> in line 9"},
        {"source table with a tab", Replaced(kSmallProject, ">orders<", ">ord\ters<"), nullptr},
        {"destination table in Latin-1", Replaced(kSmallProject, ">dbo.orders<", ">caf\xE9<"), "<DestTable> in line 14"},
        {"row filter over two lines", Replaced(Replaced(kSmallProject, "      <Fields>", filter), ">x<", ">a\r\nb<"), nullptr},
        {"row filter in Latin-1", Replaced(Replaced(kSmallProject, "      <Fields>", filter), ">x<", ">caf\xE9<"),
         "<SourceWhereFilter> in line 15"},
        {"source column with a tab", Replaced(kSmallProject, ">id<", ">i\td<"), nullptr},
        {"source column in Latin-1", Replaced(kSmallProject, ">id<", ">caf\xE9<"), "<SourceField> in line 17"},
        {"connection type in Latin-1", Replaced(kSmallProject, ">ODBC<", ">caf\xE9<"), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMsProjectInfo p;
        try {
            LoadText(p, c.Text);
            // Reached only when the load succeeded, which is right just for the cases without a
            // refusal.
            EXPECT_EQ(c.Refusal, nullptr) << "loaded";
        } catch (const EProjectFileError& e) {
            // Fatal, because the next line searches for this text and must not be given a null
            // pointer.
            ASSERT_NE(c.Refusal, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
        }
    }
}

// What the load leaves out is said with its element and line.
TEST_F(ProjectFile, ElementsLeftOutAreWarnedWithTheirLine)
{
    struct TCase {
        const char* What;
        std::string Text;
        std::string Warning;
    } cases[] = {
        {"item beyond the numbering",
         Replaced(Replaced(kSmallProject, "    <item0>\r\n      <SourceTable>", "    <item99999999999>\r\n      <SourceTable>"),
                  "    </item0>\r\n  </ImportTableList>", "    </item99999999999>\r\n  </ImportTableList>"),
         "Warning: the element <item99999999999> in line 12 of the project file was not read"},
        {"item after a gap", Replaced(kSmallProject, "  </ImportTableList>",
                                      "    <item2><SourceTable>x</SourceTable></item2>\r\n  </ImportTableList>"),
         "Warning: the element <item2> in line 22 of the project file was not read"},
        {"misspelt element", Replaced(kSmallProject, "<Host>h</Host>", "<Hots>h</Hots><Host>h</Host>"),
         "Warning: the element <Hots> in line 8 of the project file was not read"},
        {"empty source column", Replaced(kSmallProject, ">id<", "><"),
         "Warning: the column \"Id\" of dbo.orders in line 16 of the project file has an empty <SourceField>; it "
         "is left out of the copy."},
        {"missing source column", Replaced(kSmallProject, "<SourceField>id</SourceField>", ""),
         "the column \"Id\" of dbo.orders in line 16 of the project file has an empty <SourceField>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMsProjectInfo p;
        LoadText(p, c.Text);
        // Exactly one: the fault must not bring further warnings with it, and the line below needs
        // the first entry to exist.
        ASSERT_EQ(p.LoadWarnings().size(), 1u) << ::testing::PrintToString(p.LoadWarnings());
        EXPECT_NE(p.LoadWarnings()[0].find(c.Warning), std::string::npos) << p.LoadWarnings()[0];
    }
    // A file the program wrote itself loads without a warning, and a second load forgets the first.
    TMsProjectInfo p;
    LoadText(p, Replaced(kSmallProject, ">id<", "><"));
    // Save runs before the load begins, so the project can be reloaded from its own text. One
    // warning rather than two shows that the list starts afresh with each load.
    LoadText(p, Save(p));
    EXPECT_EQ(p.LoadWarnings().size(), 1u) << "the empty source column is still there";
    TMsProjectInfo clean;
    LoadText(clean, kSmallProject);
    LoadText(clean, Save(clean));
    EXPECT_TRUE(clean.LoadWarnings().empty()) << ::testing::PrintToString(clean.LoadWarnings());
}
