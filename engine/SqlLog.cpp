#include "engine/SqlLog.h"

namespace orvex {

void TSqlStatementLog::WriteText(std::string_view utf8)
{
    if (utf8.empty())
        return;
    if (BytesWritten() == 0)
        WriteBytes("\xFF\xFE", 2);
    Write(utf8);
}

} // namespace orvex
