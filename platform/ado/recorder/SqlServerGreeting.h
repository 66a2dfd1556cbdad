#pragma once
// The answers a SQL Server gives while a database model connects, for tests that put the
// recording driver in its place: the version (xp_msver), user and host, the database's
// properties and status, its object count and the collations. Tests add their own rules for
// the rest; a rule added before these takes the statement instead (the first match answers).
#include "platform/ado/recorder/Recorder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex::recorder {

struct TSqlServerGreeting {
    std::string Version = "9.00.1399.06"; // ProductVersion of xp_msver (2005 by default)
    bool ProductName = false;             // xp_msver lists ProductName before the version
    bool Details = false;                 // six database properties; status with collation and state
    std::int64_t Objects = 1;             // SELECT COUNT(*) FROM sysobjects
};

// xp_msver alone, for tests that script the rest by version.
void ScriptXpMsver(RecorderScript& s, const TSqlServerGreeting& greeting = {});
void ScriptSqlServerGreeting(RecorderScript& s, const TSqlServerGreeting& greeting = {});
// The greeting of a 2005 server (ProductName listed, 42 objects) whose database answers its
// properties and status in full, every column the model reads of them (the file, the creation
// date, the 2005 options), and a collation with its description.
void ScriptSqlServerDatabase(RecorderScript& s);

// Filters of the recorder's log (RecorderLog::Activity) for tests that compare what was sent.
// The statements and transaction calls without "AUTOCOMMIT ON", which the driver manager sends
// on its own after each transaction.
std::vector<std::string> ActivityWithoutAutocommitOn(const RecorderLog& log);
// The statements and transaction calls, each statement ("EXEC ...") without the blanks and
// line breaks around its text (the script runners keep those of the script).
std::vector<std::string> ActivityTrimmed(const RecorderLog& log);

} // namespace orvex::recorder
