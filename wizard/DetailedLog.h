#pragma once
// The detailed log of a transfer run: the product, the project (without passwords), the source's
// metadata as read, the database script, the transfer log and the head of the SQL statement log,
// closed by an MD5 line over every byte before it. Written for later inspection, never read back.
#include "framework/Classes.h"
#include "framework/XMLStorage.h"

#include <string>

namespace orvex {

class TCoreDatabase;
class TProjectInfo;

class TDetailedLog : public TXMLStorage {
    ORVEX_PERSISTENT(TDetailedLog, TXMLStorage)
    TDetailedLog();

    std::string Description;
    std::string ProductName;
    std::string ProductVersion;
    std::string Date;
    TProjectInfo* Project = nullptr;          // not owned
    TCoreDatabase* SourceDatabase = nullptr;  // not owned

    const TStringList* ScriptLines = nullptr;      // none: no "SQL Script" block
    const TStringList* TransferLogLines = nullptr; // none: no "Transfer data log" block
    std::string SQLLogFileName;                    // empty: no "SQL errors log" block

    void SaveToStream(std::ostream& stream) override;

    // How many bytes of the SQL log and characters of a comment block are copied.
    static constexpr std::size_t MaxLogBytes = 10000;
    static constexpr std::size_t MaxBlockChars = 9999;

protected:
    void BeforeSave() override;
};

} // namespace orvex
