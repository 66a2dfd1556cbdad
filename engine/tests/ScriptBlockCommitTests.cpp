// Script mode with commits every N blocks: a block that cannot be written must not leave the
// script with a transaction that is opened twice or never committed (the server would roll back
// every row of the group when the script's session ends).
#include "ImportTestSupport.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#include <gmock/gmock.h>

using namespace orvex;
using namespace orvex::testing;

namespace {

// Counts matches that do not overlap, since each search resumes after the whole of the last match.
// The searched text must not be empty, or the position would never advance.
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// One row makes one block here, so Inserted and Failed add up to the five source rows. BadIds is a
// comma-separated list without spaces, because the ids are looked up with their commas.
struct TCase {
    const char* Name;
    const char* BadIds; // rows whose date SQL Server cannot hold
    int CommitBlockCount;
    int Inserted;
    int Failed;
};

} // namespace

TEST(ScriptBlockCommits, FailedBlockKeepsTransactionsBalanced)
{
    // With two blocks to a group the groups are rows 1-2, 3-4 and 5. Bad row 1 or 3 therefore hits
    // the block that begins a group, 2 the one that ends it, and 5 a group of its own.
    const TCase cases[] = {
        {"first block of a group fails", "1", 2, 4, 1},
        {"block at the commit point fails", "2", 2, 4, 1},
        {"first block of the second group fails", "3", 2, 4, 1},
        {"last block fails", "5", 2, 4, 1},
        {"one group per table, middle block fails", "3", 0, 4, 1},
        {"one group per table, last block fails", "5", 0, 4, 1},
        {"every block fails", "1,2,3,4,5", 2, 0, 5},
    };
    for (const auto& c : cases) {
        std::string sql = "CREATE TABLE D (ID INTEGER, W TIMESTAMP);\n";
        // Commas at both ends let every id be found as a whole item: "2" becomes ",2,".
        const std::string bad = std::string(",") + c.BadIds + ",";
        // The bad rows get the year 1700, before 1753 where SQL Server's datetime begins; the
        // others get 2001.
        for (int id = 1; id <= 5; ++id)
            sql += "INSERT INTO D VALUES (" + std::to_string(id) + ", '" +
                   (bad.find("," + std::to_string(id) + ",") != std::string::npos ? "1700" : "2001") +
                   "-01-01 00:00:00');\n";
        TSqliteSource source("review-script-blocks", sql);
        ASSERT_TRUE(source.Connect());
        TMsProjectInfo project;
        project.ScriptMode = true;
        project.ScriptTarget().FileName = source.Folder + "/out.sql";
        // One record to a block, so a bad date costs its own row and no neighbour.
        project.DataOptions().RecordsInBlock = 1;
        project.DataOptions().CommitBlock = true;
        project.DataOptions().CommitBlockCount = c.CommitBlockCount;
        AddTable(project, "D", "dbo.D", {"ID", "W"});
        TMsImportEngine engine;
        TEngineRecorder events;
        engine.SetSourceDatabase(&source.Database);
        engine.SetProject(&project);
        events.Attach(engine, false);
        engine.Run();
        EXPECT_EQ(engine.ResultState(), irsCompletedWithErrors) << c.Name << ": " << engine.ResultText();
        const std::string script = Utf16FileText(project.ScriptTarget().FileName);
        KeepScriptForGrammarCheck(project.ScriptTarget().FileName);
        // Equal counts alone would also accept two BEGINs followed by two COMMITs; the walk below
        // checks the order.
        EXPECT_EQ(CountOf(script, "BEGIN TRANSACTION"), CountOf(script, "COMMIT")) << c.Name << "\n" << script;
        // Every BEGIN is closed before the next one opens.
        int open = 0;
        for (std::size_t pos = 0; pos < script.size();) {
            const auto begin = script.find("BEGIN TRANSACTION", pos);
            const auto commit = script.find("COMMIT", pos);
            if (begin == std::string::npos && commit == std::string::npos)
                break;
            // npos is the largest value, so a keyword that is no longer found compares as later
            // than the one that is.
            if (begin < commit) {
                EXPECT_EQ(open, 0) << c.Name << ": a transaction opened inside another\n" << script;
                ++open;
                pos = begin + 1;
            } else {
                // A COMMIT with no open transaction takes the count to -1, which the next BEGIN or
                // the check after the loop reports.
                --open;
                pos = commit + 1;
            }
        }
        EXPECT_EQ(open, 0) << c.Name;
        // Each written row has its own INSERT, so a failed block must leave none in the script.
        EXPECT_EQ(CountOf(script, "INSERT INTO"), c.Inserted) << c.Name;
        EXPECT_EQ(events.Last(ipcInserted), c.Inserted) << c.Name;
        EXPECT_EQ(events.Last(ipcFailed), c.Failed) << c.Name;
    }
}

// A table name holding comment marks cannot open or end the block comment that names it.
TEST(ScriptBlockCommits, BlockCommentOfATableNameWithCommentMarks)
{
    TSqliteSource source("review-comment-name", "CREATE TABLE \"a/*b*/c\" (ID INTEGER);\n"
                                                "INSERT INTO \"a/*b*/c\" VALUES (1);\nINSERT INTO \"a/*b*/c\" VALUES (2);\n"
                                                "INSERT INTO \"a/*b*/c\" VALUES (3);\n");
    ASSERT_TRUE(source.Connect());
    TMsProjectInfo project;
    project.ScriptMode = true;
    project.ScriptTarget().FileName = source.Folder + "/out.sql";
    // Three rows in blocks of two give two blocks, rows 1-2 and row 3, and so two block comments.
    project.DataOptions().RecordsInBlock = 2;
    project.DataOptions().CommentBlocks = true;
    AddTable(project, "a/*b*/c", "dbo.a/*b*/c", {"ID"});
    TMsImportEngine engine;
    engine.SetSourceDatabase(&source.Database);
    engine.SetProject(&project);
    engine.Run();
    EXPECT_EQ(engine.ResultState(), irsCompleted) << engine.ResultText();
    const std::string script = Utf16FileText(project.ScriptTarget().FileName);
    KeepScriptForGrammarCheck(project.ScriptTarget().FileName);
    // Outside the bracketed names, every comment opens once and closes once.
    std::string outside;
    // The bracketed name holds comment marks that are plain text to the server, so they are left
    // out of the count.
    bool bracket = false;
    for (char c : script) {
        if (c == '[')
            bracket = true;
        else if (c == ']')
            bracket = false;
        else if (!bracket)
            outside += c;
    }
    // One pair for each block; a table name copied unchanged into the comments would raise both
    // counts to 4.
    EXPECT_EQ(CountOf(outside, "/*"), 2) << script;
    EXPECT_EQ(CountOf(outside, "*/"), 2) << script;
    EXPECT_EQ(CountOf(script, "INSERT INTO [dbo].[a/*b*/c]([ID]) VALUES"), 3) << script;
}
