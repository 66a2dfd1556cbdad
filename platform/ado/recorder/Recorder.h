#pragma once
// Test-side API of the recording ODBC driver (RecorderDriver.cpp, library orvex_recorder_odbc).
// No SQL Server runs on Linux, so tests of the destination side drive the real ODBC and ADO code
// against that driver: they script its answers, run the code under test, then read back what it
// sent. Link orvex_recorder_client.
//
//   recorder::RecorderSession rec;                       // temp folder, env wired to it
//   rec.Script().OnPrefix("SELECT @@VERSION")
//       .Columns({{"v", "nvarchar(200)"}}).Row({std::string("Microsoft SQL Server 2008")});
//   rec.Script().OnContains("INSERT INTO [bad]").Error("23000", 2627, "Violation of PRIMARY KEY");
//   rec.Script().OnPrefix("UPDATE").RowCount(3);          // several calls = several results
//   rec.Apply();                                          // writes the answer file
//   TADOConnection c; c.SetConnectionString(rec.AdoConnectionString()); ...
//   EXPECT_THAT(rec.Log().Summary(), ElementsAre("CONNECT", "EXEC SELECT ...", "COMMIT"));
//
// Matching: rules are tried in the order they were added; the first that takes the statement
// answers. Exact and prefix compare with the statement trimmed of blanks, ASCII case ignored
// unless CaseSensitive(); contains looks anywhere; regex searches (ECMAScript). Skip(n) lets the
// first n matching statements pass to later rules; Times(n) retires the rule after n answers
// (so "fail the third INSERT" is OnPrefix("INSERT").Skip(2).Times(1).Error(...)). The driver
// re-reads the file after every Apply and restarts the counters.
//
// Results: Columns() starts a result set, Row() adds to it (TNull is NULL; int64, double, bool,
// text, TDecimal, TTimestamp and TBytes are written in the column's text form); RowCount() is
// a result without rows; Error() a failing statement of the batch. The first result comes back
// from the execute call, the others through SQLMoreResults. Unmatched statements answer a row
// count of -1. OnConnect/OnCommit/OnRollback rules take only Error() and make that call fail.
//
// The log (RecorderLog) lists the calls in order; Summary() gives one text each:
//   "CONNECT" | "DISCONNECT" | "EXEC <sql>" | "PREPARE <sql>" | "EXECUTE <sql>" |
//   "AUTOCOMMIT ON|OFF" | "COMMIT" | "ROLLBACK" | "ATTR NAME=value" | "STMTATTR NAME=value"
// The connection string of a CONNECT entry (passwords masked) is in its Text.
//
// RecorderSession sets, for this process and its children: ODBCSYSINI/ODBCINI (the test
// odbcinst.ini of the build tree, which registers the driver as "OrvexRecorder" next to FreeTDS
// and SQLite3), ORVEX_RECORDER_SCRIPT and ORVEX_RECORDER_LOG (files in its temp folder), and
// ORVEX_MSSQL_ODBC_DRIVER=OrvexRecorder so that SQL Server connection strings of the ADO layer
// (Provider=SQLOLEDB...) reach the recorder. The destructor restores the environment and removes
// the folder.
#include "platform/ado/recorder/RecorderFormat.h"
#include "platform/base/Variant.h"
#include "platform/base/tests/TestEnvGuard.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::recorder {

class RecorderRule {
public:
    RecorderRule& Columns(std::vector<TColumnSpec> columns);
    RecorderRule& Row(std::vector<TVariant> values);
    RecorderRule& RowCount(std::int64_t count);
    RecorderRule& Error(std::string sqlState, std::int32_t nativeError, std::string message);
    RecorderRule& Skip(int count);
    RecorderRule& Times(int count);
    RecorderRule& CaseSensitive();

    const TRuleSpec& Definition() const { return spec_; }

private:
    friend class RecorderScript;
    TRuleSpec spec_;
};

class RecorderScript {
public:
    RecorderRule& OnExact(std::string text);
    RecorderRule& OnPrefix(std::string text);
    RecorderRule& OnContains(std::string text);
    RecorderRule& OnRegex(std::string pattern);
    RecorderRule& OnConnect();
    RecorderRule& OnCommit();
    RecorderRule& OnRollback();
    void Clear() { rules_.clear(); }

    std::string Text() const;
    // Written to a temporary file and renamed, so the driver never reads half a script.
    void Save(const std::string& path) const;

private:
    RecorderRule& Add(TMatchKind kind, std::string pattern);
    std::vector<std::unique_ptr<RecorderRule>> rules_;
};

// The text form a value takes in a script row.
std::string CellText(const TVariant& value);

struct RecordedCall {
    std::string Kind;
    long Pid = 0;
    int Connection = 0;
    std::string Text;
};

class RecorderLog {
public:
    explicit RecorderLog(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    std::vector<RecordedCall> Calls() const;
    std::vector<RecordedCall> Calls(std::initializer_list<std::string_view> kinds) const;
    // Texts of EXEC and EXECUTE entries: the statements the server would have run.
    std::vector<std::string> Statements() const;
    // "KIND" or "KIND text" per call, CONNECT without its connection string.
    std::vector<std::string> Summary() const;
    // The same without attribute calls and PREPARE: statements and transaction calls only.
    std::vector<std::string> Activity() const;
    void Clear() const;

private:
    std::string path_;
};

class RecorderSession {
public:
    RecorderSession();
    ~RecorderSession();
    RecorderSession(const RecorderSession&) = delete;
    RecorderSession& operator=(const RecorderSession&) = delete;

    RecorderScript& Script() { return script_; }
    void Apply() const { script_.Save(ScriptPath()); }
    RecorderLog Log() const { return RecorderLog(LogPath()); }

    const std::string& Folder() const { return folder_; }
    std::string ScriptPath() const { return folder_ + "/answers.txt"; }
    std::string LogPath() const { return folder_ + "/calls.log"; }

    // "Driver={OrvexRecorder};Server=recorder;Database=<database>;" plus extra.
    std::string OdbcConnectionString(const std::string& database = "master", const std::string& extra = "") const;
    // "Provider=SQLOLEDB;Data Source=recorder;Initial Catalog=<database>;User ID=sa;Password=secret"
    std::string AdoConnectionString(const std::string& database = "master") const;

    static const char* DriverName() { return "OrvexRecorder"; }
    static std::string DriverPath();
    // The folder of the test odbcinst.ini and odbc.ini.
    static std::string OdbcConfigFolder();

private:
    std::string folder_;
    RecorderScript script_;
    orvex::testing::TEnvGuard env_;
};

} // namespace orvex::recorder
