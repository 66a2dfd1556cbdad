#pragma once
// A small MySQL client over libmariadb: one connection with its transaction state, forward
// read-only queries and multi-statement scripts. Always TCP, as the original client was: a server
// named "localhost" is reached over the network, not through the local socket.
#include "metadata/DataSet.h"
#include "platform/base/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

struct st_mysql;
struct st_mysql_res;

namespace orvex {

// An error of the client library or the server, with the server's error number.
class EMySQLError : public Exception {
public:
    EMySQLError(const std::string& message, unsigned code) : Exception(message), Code(code) {}
    unsigned Code;
};

class TMyConnection {
public:
    TMyConnection();
    ~TMyConnection();
    TMyConnection(const TMyConnection&) = delete;
    TMyConnection& operator=(const TMyConnection&) = delete;

    std::string Server = "localhost";
    int Port = 3306;
    std::string UserName;
    std::string Password;
    std::string Database;
    std::string Charset;        // empty: the library's default
    bool Compress = false;
    bool Interactive = false;   // kept for the settings; the library has no pooling

    void Open();
    void Close();
    bool Connected() const { return FHandle != nullptr; }

    bool InTransaction() const;
    void StartTransaction();
    void Commit();
    void Rollback();
    // Raises when the server does not answer.
    void Ping();
    std::string ServerVersion() const;
    // The session's sql_mode has NO_BACKSLASH_ESCAPES (the server reports it with every reply).
    bool NoBackslashEscapes() const;
    // A string literal for this session's sql_mode.
    std::string Literal(std::string_view text) const;
    // A SHOW ... LIKE pattern that matches the name only.
    std::string LikeLiteral(std::string_view name) const;

    // One statement; its results are read and dropped.
    void Execute(const std::string& sql);
    // Statements run as one multi-statement batch; every result is read. The first failing
    // statement stops the script: "Statement 2 failed: <server text>" followed by its text.
    void ExecuteScript(const std::string& script);

    st_mysql* Handle() const { return FHandle; }
    // Raises the connection's last error.
    [[noreturn]] void RaiseLastError() const;
    // The same for a failed statement: its secrets masked in the server's message.
    [[noreturn]] void RaiseLastError(const std::string& statement) const;

private:
    void RequireOpen() const;
    st_mysql* FHandle = nullptr;
};

// A forward read-only query whose rows are fetched when it opens, so other statements may run on
// the connection while it stays open. Integers come as 64-bit values, binary texts as bytes,
// everything else as text.
class TMyQuery : public TDataSet {
public:
    explicit TMyQuery(TMyConnection& connection, std::string sql = {});
    ~TMyQuery() override;

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }
    void Open() override;
    void Close() override;
    bool Active() const override { return FActive; }
    void ExecSQL() override;
    bool Eof() const override { return FEof; }
    void Next() override;
    int FieldCount() const override { return static_cast<int>(FFields.size()); }
    const TFieldDef& GetFieldDef(int index) const override;
    TVariant GetValue(int index) override;
    int RecordCount() const { return FRecordCount; }
    // The named (or numbered) column of the current row as text; empty for NULL.
    std::string Text(std::string_view name);
    std::string Text(int index);

    // Names its queries for the logs ("ZMySQL_OpenQuery_<n>").
    std::string Name;

private:
    TMyConnection& FConnection;
    std::string FSql;
    st_mysql_res* FResult = nullptr;
    std::vector<TFieldDef> FFields;
    std::vector<bool> FBinary;
    char** FRow = nullptr;
    unsigned long* FLengths = nullptr;
    int FRecordCount = 0;
    bool FActive = false;
    bool FEof = true;
};

// Splits a script into its statements as the server reads them (quotes, comments and compound
// bodies respected), for messages that name a failing statement.
std::vector<std::string> SplitMySqlScript(const std::string& script);
// For messages: every value a server would take as a secret replaced by ***, read as the server
// reads statements (comments, versioned comments, introducers, either quoting and escaping): the
// values of an IDENTIFIED clause (BY, WITH plugin BY/AS, VIA ... USING), of SET PASSWORD, after
// any PASSWORD or ..._PASSWORD word (PASSWORD('..'), MASTER_PASSWORD=.., OPTIONS (PASSWORD ..)),
// a federated CONNECTION, and a PREPARE or EXECUTE IMMEDIATE text that holds one of these.
std::string MaskPasswordLiterals(const std::string& text);
// A server's message about statement, with the statement's secrets masked where the message
// quotes the statement or repeats a secret.
std::string MaskStatementSecrets(const std::string& message, const std::string& statement);

} // namespace orvex
