#pragma once
// The SQL statement log of a run: UTF-16LE, opened by a byte-order mark at its first write, then
// every block sent to the server (numbered), or only the failed ones, each failure followed by
// its error as a comment.
#include "engine/ScriptTarget.h"

#include <string_view>

namespace orvex {

class TSqlStatementLog : public TUtf16TextFile {
public:
    using TUtf16TextFile::TUtf16TextFile;

    // Writes the byte-order mark first when nothing was written yet.
    void WriteText(std::string_view utf8);
};

} // namespace orvex
