#include "metadata/mssql/MsScript.h"

namespace orvex {

std::string MsCommitQuestion(const std::string& script)
{
    return "Commit transaction?\r\n\r\n" + script;
}

} // namespace orvex
