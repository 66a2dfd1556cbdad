#pragma once
// Splitters of user scripts that run on a source database before and after the copy: MySQL
// sources get a splitter that knows MySQL quoting, comments and DELIMITER lines, every other
// non-SQL Server source the plain delimiter splitter. A statement that is blank after trimming is
// never produced, so nothing empty reaches a server.
#include "metadata/StatementList.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// One statement of a script. Positions are 1-based byte positions in the script text; End is
// the position of the statement's last character; Line is the 1-based line of its first
// non-blank character.
struct TScriptStatement {
    std::string Text;
    std::size_t Start = 0;
    std::size_t End = 0;
    int Line = 0;
};

// The plain splitter: the delimiter is found anywhere, also inside quotes and comments; the
// statement text is taken unchanged, blanks and line breaks included. A set cancel flag stops
// the split.
std::vector<TScriptStatement> SplitCommonScript(std::string_view text, std::string_view delimiter = ";",
                                                const std::atomic<bool>* cancel = nullptr);

// The MySQL splitter: statements end at the delimiter outside quotes ('...', "...", `...`) and
// comments (-- , #, /* */); a line "DELIMITER x" is a statement of its own and changes the
// delimiter for what follows. Text runs from the first non-blank character to the last one
// before the delimiter. Pieces that hold only blanks and comments are dropped.
std::vector<TScriptStatement> SplitMySqlScript(std::string_view text, const std::atomic<bool>* cancel = nullptr);

// Joins lines with CR LF, the way the script editors hand scripts over.
std::string JoinScriptLines(const std::vector<std::string>& lines);

// Statement kinds of the MySQL analyser (0 when not recognised).
enum TMyStatementKind : std::uint8_t {
    myskUnknown = 0,
    myskCreateDatabase = 1, myskDropDatabase = 2, myskUse = 3, myskCreateTable = 4, myskAlterTable = 5,
    myskDropTable = 6, myskInsert = 7, myskUpdate = 8, myskSelect = 9, myskDelete = 10, myskLoadData = 11,
    myskAnalyzeTable = 12, myskCheckTable = 13, myskOptimizeTable = 14, myskRepairTable = 15,
    myskBackupTable = 16, myskRestoreTable = 17, myskLockTables = 18, myskUnlockTables = 19,
    myskCreateIndex = 20,
    // 21 to 23 come from no leading phrase; the object classes still know them (an index, and a
    // loadable function twice).
    myskOtherIndex = 21, myskLoadableFunction = 22, myskOtherLoadableFunction = 23,
    myskBegin = 24, myskCommit = 25, myskRollback = 26, myskFlushHosts = 27,
    myskFlushLogs = 28, myskFlushPrivileges = 29, myskFlushTables = 30, myskFlushTablesWithReadLock = 31,
    myskFlushStatus = 32, myskShow = 33, myskKill = 34, myskConnect = 35, myskDisconnect = 36,
    myskDescribe = 37, myskExplain = 38, myskSet = 39, myskCreateView = 40, myskCreateOrReplaceView = 41,
    myskDropView = 42, myskCreateProcedure = 43, myskAlterProcedure = 44, myskDropProcedure = 45,
    myskCall = 46, myskCreateFunction = 47, myskAlterFunction = 48, myskDropFunction = 49,
    myskHandler = 50, myskHandlerRead = 51, myskCreateTrigger = 52, myskDropTrigger = 53,
    myskCreateEvent = 54, myskAlterEvent = 55, myskDropEvent = 56, myskPrepare = 57, myskExecute = 58,
    myskDelimiter = 59,
};

struct TMyStatementInfo {
    int Kind = myskUnknown;
    std::vector<std::string> ObjectNames;
};

// Kind and object names of a MySQL statement, by its leading words.
TMyStatementInfo AnalyzeMySqlStatement(std::string_view text);
// Kinds that may return rows: SELECT, the table maintenance statements (ANALYZE to RESTORE),
// SHOW, DESCRIBE, EXPLAIN, CALL, HANDLER ... READ and EXECUTE.
bool MySqlKindReturnsResultSet(int kind);
// The MySQL model class a kind acts on ("TMyTable", ...), empty when none.
std::string_view MySqlKindObjectClass(int kind);

// ---- parsers on the statement-list base ----------------------------------------------------
// StartPos and EndPos are the 1-based positions of the statement's first and last byte.

class TCommonStatement : public TBaseStatement {
public:
    using TBaseStatement::TBaseStatement;
    bool ReturnsResult() const override { return true; }
    const std::type_info* GetObjectClass() const override { return nullptr; }
    int Analyze() override { return 0; }
    int GetKind() const override { return 0; }
};

class TCommonParser : public TBaseParser {
public:
    std::string Delimiter = ";";
    void SplitText(const std::string& text, TSplitCancel* cancel = nullptr) override;
    void SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel = nullptr) override;
};

class TMyStatement : public TBaseStatement {
public:
    using TBaseStatement::TBaseStatement;
    bool ReturnsResult() const override { return MySqlKindReturnsResultSet(FKind); }
    // The MySQL model is not part of this program, so no class is answered; the class name
    // is available from GetObjectClassName.
    const std::type_info* GetObjectClass() const override { return nullptr; }
    std::string_view GetObjectClassName() const { return MySqlKindObjectClass(FKind); }
    int Analyze() override;
    int GetKind() const override { return FKind; }
    // DELIMITER lines only tell the splitter where statements end: never send them to a server.
    bool IsDelimiterStatement() const override { return FKind == myskDelimiter; }

private:
    int FKind = myskUnknown;
};

class TMyParser : public TBaseParser {
public:
    void SplitText(const std::string& text, TSplitCancel* cancel = nullptr) override;
    void SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel = nullptr) override;
};

} // namespace orvex
