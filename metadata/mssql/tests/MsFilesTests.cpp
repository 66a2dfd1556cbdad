/*
 * Checks the SQL text that database files and filegroups produce, and how both are filled from
 * catalog rows, without a server. The tests on files and filegroups start from a fixture that puts
 * named objects into one database and clears their change flags, so that a later setter call is
 * the only thing an alter statement can report. Sizes go in as counts of 8 KB pages and come out
 * as KB or MB text. The last test covers copying a database: its connection settings first, then
 * its properties and object collections.
 */
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsLiteral.h"
#include "metadata/mssql/MsFiles.h"
#include "metadata/mssql/tests/MsTestRows.h"
#include "platform/ado/Ado.h"

#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::TMsTestRows;

namespace {

// The references point into db's own collections, so db has to stay the first member: members are
// initialised in declaration order, and the initialisers of groups and files already call
// db.GetCollection.
struct TFileDb {
    TMSDatabase db;
    TMSFileGroups& groups;
    TMSFiles& files;
    TFileDb()
        : groups(*dynamic_cast<TMSFileGroups*>(db.GetCollection(mckFileGroups))),
          files(*dynamic_cast<TMSFiles*>(db.GetCollection(mckFiles)))
    {
        // The closing bracket is deliberate: a quoted name must double it, so statements in these
        // tests start with [Sh]]op].
        db.SetName("Sh]op");
    }
    // Sizes are in 8 KB pages. An empty group makes a log file; otherwise the group is stored as a
    // name only and need not have been added, as with "Arch]ive" below.
    TMSFile* AddFile(const std::string& name, const std::string& group, int size, int maxSize, int growth)
    {
        TMSFile* f = files.Add();
        f->SetName(name);
        f->PhysicalName = "/data/" + name + ".mdf";
        f->GroupName = group;
        f->IsLogFile = group.empty();
        f->SetSize(size);
        f->SetMaxSize(maxSize);
        f->SetFileGrowth(growth);
        // Has to come after the setters, or the initial values would count as edits and turn up in
        // the alter text.
        f->ClearModifications(false);
        return f;
    }
    TMSFileGroup* AddGroup(const std::string& name)
    {
        TMSFileGroup* g = groups.Add();
        g->SetName(name);
        g->ClearModifications(false);
        return g;
    }
};

} // namespace

TEST(MsFiles, SizeTexts)
{
    // One page is 8 KB: 1280 pages are 10240 KB, a whole 10 MB, while 100 pages are 800 KB and
    // stay in KB. Zero has no unit. The last case, 2^31 pages, no longer fits a signed 32-bit
    // integer, so the arithmetic has to be 64-bit.
    const std::pair<std::int64_t, const char*> cases[] = {
        {1280, "10 MB"}, {100, "800 KB"}, {0, "0"}, {262144, "2048 MB"}, {128, "1 MB"}, {1, "8 KB"},
        {std::int64_t(1) << 31, "16777216 MB"}};
    for (const auto& [pages, text] : cases)
        EXPECT_EQ(FormatFileSize(pages), text) << pages;
}

TEST(MsFiles, FileDefinitionsAndClauses)
{
    TFileDb t;
    // The quote in the name is doubled inside the N'...' path but left alone inside brackets. A
    // maximum of -1 is written as UNLIMITED because the file can grow.
    TMSFile* data = t.AddFile("d'1", "PRIMARY", 1280, -1, 128);
    EXPECT_EQ(data->GetFileSpec(), "    NAME = [d'1],\r\n    FILENAME = N'/data/d''1.mdf',\r\n    SIZE = 10 MB,\r\n"
                                   "    MAXSIZE = UNLIMITED,\r\n    FILEGROWTH = 1 MB");
    // no growth: no MAXSIZE, and the growth is the size text of 0
    TMSFile* log = t.AddFile("log", "", 100, 2560, 0);
    EXPECT_EQ(log->GetFileSpec(), "    NAME = [log],\r\n    FILENAME = N'/data/log.mdf',\r\n    SIZE = 800 KB,\r\n"
                                  "    FILEGROWTH = 0");
    // The percent flag changes the unit of the growth number: 10 becomes "10 %" instead of 80 KB.
    // With growth no longer 0, the limit appears too: 2560 pages are 20 MB.
    log->IsInPercent = true;
    log->SetFileGrowth(10);
    EXPECT_NE(log->GetFileSpec().find("MAXSIZE = 20 MB,\r\n    FILEGROWTH = 10 %"), std::string::npos);

    // A size of 0 leaves the SIZE clause out altogether.
    TMSFile* extra = t.AddFile("x", "Arch]ive", 0, 0, 0);
    EXPECT_SQL(extra->GetCreateSQL(), "ALTER DATABASE [Sh]]op]\r\nADD FILE (\r\n    NAME = [x],\r\n"
                                     "    FILENAME = N'/data/x.mdf',\r\n    FILEGROWTH = 0 )\r\n  TO FILEGROUP [Arch]]ive]\r\nGO");
    // rfind with position 0 can match only at the start, so this tests the prefix: a log file uses
    // ADD LOG FILE.
    EXPECT_EQ(log->GetCreateSQL().rfind("ALTER DATABASE [Sh]]op]\r\nADD LOG FILE (\r\n", 0), 0u);
    // A path beyond ASCII keeps its characters (N); one that a script tool would cut is refused.
    TMSFile* stock = t.AddFile("склад", "Arch]ive", 0, 0, 0);
    EXPECT_SQL(stock->GetCreateSQL(), "ALTER DATABASE [Sh]]op]\r\nADD FILE (\r\n    NAME = [склад],\r\n"
                                     "    FILENAME = N'/data/склад.mdf',\r\n    FILEGROWTH = 0 )\r\n  TO FILEGROUP [Arch]]ive]\r\nGO");
    // A line holding only GO is a batch separator to script tools, even within a string literal,
    // so quoting cannot protect this path.
    stock->PhysicalName = "/data/a\nGO\n.mdf";
    EXPECT_THROW(stock->GetCreateSQL(), EMsLiteralError);
    // The name to drop comes from the argument, not from the object, which is still called x.
    EXPECT_SQL(extra->GetDropSQL("o'ld]"), "ALTER DATABASE [Sh]]op]\r\nREMOVE FILE [o'ld]]]\r\nGO");

    // A rename takes the old name from the argument and the new one from the object.
    extra->SetName("y");
    EXPECT_SQL(extra->GetRenameSQL("x"), "ALTER DATABASE [Sh]]op]\r\nMODIFY FILE (\r\nNAME = [x], NEWNAME = [y] )\r\nGO");

    // the name alone on the first line, then two items a line
    data->SetSize(2560);
    data->SetMaxSize(12800);
    data->SetFileGrowth(256);
    EXPECT_SQL(data->GetAlterSQL("d'1"), "ALTER DATABASE [Sh]]op]\r\nMODIFY FILE (\r\n    NAME = [d'1], \r\n"
                                        "    SIZE = 20 MB, MAXSIZE = 100 MB, \r\n    FILEGROWTH = 2 MB )\r\nGO");
}

// 0 and -1 both stand for no limit, so going from one to the other must not produce an alter
// statement.
TEST(MsFiles, UnlimitedSizesRecordNoChange)
{
    TFileDb t;
    TMSFile* f = t.AddFile("f", "PRIMARY", 10, -1, 0);
    f->SetMaxSize(0);
    f->SetFileGrowth(-1);
    EXPECT_FALSE(f->GetModified());
    // The new value is stored even though no change was recorded.
    EXPECT_EQ(f->GetMaxSize(), 0);
    // 640 pages (5 MB) are a real limit, so this time the change flag is set.
    f->SetMaxSize(640);
    EXPECT_TRUE(f->HasChanged(2));
}

TEST(MsFiles, FileGroupStatements)
{
    TFileDb t;
    TMSFileGroup* g = t.AddGroup("Arch");
    // The rows run in order on the same group, each starting from the state the row before left.
    // The second turns the default off and read-only on, yet only READONLY is expected.
    struct Case {
        bool isDefault, readOnly;
        const char* alter;
    } cases[] = {
        {true, false, "ALTER DATABASE [Sh]]op]\r\nMODIFY FILEGROUP [Arch] DEFAULT\r\nGO"},
        {false, true, "ALTER DATABASE [Sh]]op]\r\nMODIFY FILEGROUP [Arch] READONLY\r\nGO"},
        // switched off: read-write again; the default moves only by making another group default
        {false, false, "ALTER DATABASE [Sh]]op]\r\nMODIFY FILEGROUP [Arch] READWRITE\r\nGO"},
    };
    for (const auto& c : cases) {
        g->SetIsDefault(c.isDefault);
        g->SetIsReadOnly(c.readOnly);
        EXPECT_SQL(g->GetAlterSQL("Arch"), c.alter);
        g->ClearModifications(false);
    }
    // Loads the default as the starting state, so that switching it off is the only pending change
    // and gives no statement.
    g->SetIsDefault(true);
    g->ClearModifications(false);
    g->SetIsDefault(false);
    EXPECT_EQ(g->GetAlterSQL("Arch"), "");

    // Creating writes ADD FILEGROUP first, then one batch for each setting that is on, since
    // MODIFY needs an existing group.
    g->SetIsDefault(true);
    g->SetIsReadOnly(true);
    EXPECT_SQL(g->GetCreateSQL(), "ALTER DATABASE [Sh]]op]\r\nADD FILEGROUP [Arch]\r\nGO\r\n\r\n"
                                 "ALTER DATABASE [Sh]]op]\r\nMODIFY FILEGROUP [Arch] DEFAULT\r\nGO\r\n\r\n"
                                 "ALTER DATABASE [Sh]]op]\r\nMODIFY FILEGROUP [Arch] READONLY\r\nGO");
    g->SetName("Old");
    EXPECT_SQL(g->GetRenameSQL("Arch"), "ALTER DATABASE [Sh]]op]\r\nMODIFY FILEGROUP [Arch] NAME = [Old]\r\nGO");
    EXPECT_SQL(g->GetDropSQL("Arch"), "ALTER DATABASE [Sh]]op]\r\nREMOVE FILEGROUP [Arch]\r\nGO");
}

TEST(MsFiles, CreateDatabaseClauses)
{
    TFileDb t;
    t.AddGroup("PRIMARY");
    t.AddGroup("Empty");
    t.AddGroup("Arch");
    // The lower-case group name still has to land under PRIMARY: groups are matched without regard
    // to case.
    t.AddFile("d", "primary", 1280, 0, 0);
    t.AddFile("a", "Arch", 0, 0, 0);
    t.AddFile("l", "", 0, 0, 0);
    std::string clauses, extra;
    // Groups with files go into the first string as CREATE DATABASE clauses. A group without files
    // cannot be written there, so Empty goes into the second as a separate ALTER DATABASE.
    t.groups.GetDataFileClauses(clauses, extra);
    EXPECT_EQ(clauses, "PRIMARY\r\n  ( NAME = [d],\r\n    FILENAME = N'/data/d.mdf',\r\n    SIZE = 10 MB,\r\n"
                       "    FILEGROWTH = 0 ),\r\nFILEGROUP [Arch]\r\n  ( NAME = [a],\r\n    FILENAME = N'/data/a.mdf',\r\n"
                       "    FILEGROWTH = 0 )");
    EXPECT_SQL(extra, "ALTER DATABASE [Sh]]op]\r\nADD FILEGROUP [Empty]\r\nGO");
    EXPECT_EQ(t.groups.GetLogFileClause(), "  ( NAME = [l],\r\n    FILENAME = N'/data/l.mdf',\r\n    FILEGROWTH = 0 )");

    // PRIMARY without files exists already: nothing adds it
    TFileDb bare;
    bare.AddGroup("PRIMARY");
    // Both strings still hold the text of the first call, so the empty results also show that the
    // call replaces what it is given.
    bare.groups.GetDataFileClauses(clauses, extra);
    EXPECT_EQ(clauses, "");
    EXPECT_EQ(extra, "");
}

TEST(MsFiles, CatalogRows)
{
    EXPECT_SQL(MsFileGroupsSQL("a'b"), "SELECT g.groupid AS id, g.groupname AS name, g.status FROM sysfilegroups g "
                                      "WHERE g.groupname = N'a''b' OPTION (ROBUST PLAN)");
    // An empty name drops the filter and sorts by name instead. The outer join keeps files that
    // belong to no filegroup, such as logs.
    EXPECT_SQL(MsFilesSQL(""), "SELECT f.fileid AS id, f.name, f.size, f.maxsize, f.growth, f.status, f.filename, "
                              "g.groupname FROM sysfiles f LEFT OUTER JOIN sysfilegroups g ON f.groupid = g.groupid "
                              "ORDER BY f.name OPTION (ROBUST PLAN)");
    TFileDb t;
    // The two status bits must give a log file with percent growth, the blanks after the path must
    // go, and the null groupname must be accepted.
    TMsTestRows rows({{"id", ftInteger}, {"name", ftWideString}, {"size", ftInteger}, {"maxsize", ftInteger},
                      {"growth", ftInteger}, {"status", ftInteger}, {"filename", ftWideString},
                      {"groupname", ftWideString}},
                     {{std::int64_t(2), std::string("log"), std::int64_t(63), std::int64_t(-1), std::int64_t(10),
                       std::int64_t(1048576 | 64), std::string("/data/log.ldf   "), TNull{}}});
    TMSFile* f = t.files.Add();
    rows.ForEach([&](TDataSet& row) { f->LoadFromRow(row); });
    EXPECT_TRUE(f->IsLogFile);
    EXPECT_TRUE(f->IsInPercent);
    EXPECT_EQ(f->PhysicalName, "/data/log.ldf");
    EXPECT_EQ(f->GetFileGrowth(), 10);

    // Here the two status bits must set both the default and the read-only property.
    TMsTestRows groupRows({{"id", ftInteger}, {"name", ftWideString}, {"status", ftInteger}},
                          {{std::int64_t(2), std::string("Arch"), std::int64_t(16 | 8)}});
    TMSFileGroup* g = t.groups.Add();
    groupRows.ForEach([&](TDataSet& row) { g->LoadFromRow(row); });
    EXPECT_TRUE(g->GetIsDefault());
    EXPECT_TRUE(g->GetIsReadOnly());
}

TEST(MsDatabaseCopies, SettingsAndObjectsAreTakenOver)
{
    TFileDb source;
    source.db.SetHost("srv");
    source.db.SetWinAuth(false);
    source.db.ShowSysObjects = true;
    source.db.Collation = "Latin1_General_BIN";
    source.AddGroup("Arch");
    TMSDatabase copy;
    // Takes over the connection settings and the system-object switch; the collation and the
    // collections are checked only after Assign.
    copy.AssignSettings(source.db);
    EXPECT_EQ(copy.GetHost(), "srv");
    EXPECT_FALSE(copy.GetWinAuth());
    EXPECT_TRUE(copy.ShowSysObjects);
    copy.Assign(source.db);
    EXPECT_EQ(copy.Collation, "Latin1_General_BIN");
    auto* groups = dynamic_cast<TMSFileGroups*>(copy.GetCollection(mckFileGroups));
    // ASSERT ends the test here on a wrong count, before GetItem(0) could reach into an empty
    // collection.
    ASSERT_EQ(groups->Count(), 1);
    EXPECT_EQ(groups->GetItem(0)->GetName(), "Arch");
    EXPECT_EQ(copy.Connection().ConnectionString(), source.db.Connection().ConnectionString());
}
