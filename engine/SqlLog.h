#pragma once
// The SQL statement log of a run: UTF-16LE, opened by a byte-order mark at its first write, then
// every block sent to the server (numbered), or only the failed ones, each failure followed by
// its error as a comment.
#include "engine/ScriptTarget.h"

#include <mutex>
#include <string_view>

namespace orvex {

class TSqlStatementLog : public TUtf16TextFile {
public:
    using TUtf16TextFile::TUtf16TextFile;

    // Writes the byte-order mark first when nothing was written yet. Several threads may write;
    // each call's text stays whole.
    void WriteText(std::string_view utf8);
    // From another thread, when the process is about to end while the run is held up: hands what
    // waits to the system. Gives up after a second when a write is held up itself.
    void ForceFlush();

private:
    std::timed_mutex FLock;
};

} // namespace orvex
