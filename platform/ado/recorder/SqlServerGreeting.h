#pragma once
// The answers a SQL Server gives while a database model connects, for tests that put the
// recording driver in its place: the version (xp_msver), user and host, the database's
// properties and status, its object count and the collations. Tests add their own rules for
// the rest; a rule added before these takes the statement instead (the first match answers).
#include "platform/ado/recorder/Recorder.h"

#include <cstdint>
#include <string>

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

} // namespace orvex::recorder
