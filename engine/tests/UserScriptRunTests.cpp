// User scripts of a data-only run: a statement that is blank after trimming never reaches a
// server, whichever splitter cut the script. The destination is the recording ODBC driver (no
// SQL Server runs here); the source is a real SQLite database.
#include "ImportTestSupport.h"

#include <gmock/gmock.h>

using namespace orvex;
using namespace orvex::testing;
using namespace orvex::recorder;
using ::testing::ElementsAre;

TEST(UserScriptRuns, BlankStatementsAreNeverSent)
{
    TSqliteSource source("review-user-scripts", "CREATE TABLE T (ID INTEGER);\n");
    RecorderSession recorder;
    ScriptSqlServerDatabase(recorder.Script());
    UseDataSourceFile();
    ASSERT_TRUE(source.Connect());
    TMsSqlDatabase dest;
    SetRecorderDestination(dest);
    recorder.Apply();
    ASSERT_TRUE(dest.Connect());
    recorder.Log().Clear();

    TMsProjectInfo project;
    TMsImportEngine engine;
    TEngineRecorder events;
    engine.SetSourceDatabase(&source.Database);
    engine.SetDestDatabase(&dest);
    engine.SetProject(&project);
    engine.SetDataOnly(true);
    events.Attach(engine, false);

    TUserScripts& scripts = project.UserScripts();
    scripts.DestDB.BeforeImport = {"EXEC first_proc", "GO", "   ", "\t", "GO", "", "GO", "EXEC second_proc", "GO",
                                   "  ", "GO", "GO"};
    scripts.SourceDB.BeforeImport = {"CREATE TABLE marker (x INTEGER);", "  ;\t;", ";", "INSERT INTO marker VALUES (1);",
                                     "   "};
    engine.Run();
    EXPECT_EQ(engine.ResultState(), irsCompleted) << engine.ResultText();
    std::vector<std::string> sent;
    for (const auto& line : ActivityTrimmed(recorder.Log())) // statements keep the line breaks around them
        if (line.rfind("EXEC ", 0) == 0)
            sent.push_back(line.substr(5));
    EXPECT_THAT(sent, ElementsAre("SET XACT_ABORT OFF", "EXEC first_proc", "EXEC second_proc"));
    EXPECT_FALSE(events.Has("L[] Execution completed with error(s)."));
    TDataSet& marker = source.Database.OpenQuery("SELECT COUNT(*) FROM marker", 0);
    EXPECT_EQ(std::get<std::int64_t>(marker.GetValue(0)), 1);
    marker.Close();
}
