/*
 * Runs catalog queries and scripts over an ADO connection. TMsQuery wraps one recordset;
 * ForEachCatalogRow and ReadFirstRowValues open it, reconnecting once if the link was lost, and
 * close it even on failure. Connect-time helpers choose the provider and read the server version
 * and the login facts that depend on it. ExecuteMsScript runs a script either in a transaction
 * that has to be confirmed or statement by statement, and masks the password literals found by
 * SecretLiterals in its question and errors. The script hook is shared by the process and guarded
 * by gHookMutex.
 */
#include "metadata/mssql/MsScript.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaExceptions.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsSqlText.h"
#include "metadata/mssql/ZADOBatchSql.h"
#include "platform/ado/Ado.h"
#include "platform/base/Blanks.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace orvex {

std::string MsCommitQuestion(const std::string& script)
{
    return GetNamedString("sCommitTransaction", "Commit transaction?") + "\r\n\r\n" + MaskMsScriptSecrets(script);
}

// ---- passwords in scripts ----------------------------------------------------------------

namespace {

// A string literal ('...' or N'...') at pos after blanks, with an optional "@name =" before it.
struct TLiteralAt {
    // Half-open range: Start is at the N or the opening quote, End one past the closing quote, and
    // a "@name =" before it is not included.
    std::size_t Start = 0, End = 0;   // the literal's span in the text
    std::string Value;
};

std::size_t SkipBlanks(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && IsSpaceOrLineBreak(text[pos]))
        ++pos;
    return pos;
}

// Reads one literal and undoubles its quotes: for "@p = N'a''b'" Value is a'b and the span of 7
// characters begins at the N. False means that no closed literal stands there; out may then be
// partly filled, so use it only after a true result.
bool ReadLiteral(std::string_view text, std::size_t pos, TLiteralAt& out)
{
    pos = SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == '@') {
        while (pos < text.size() && !IsSpaceOrLineBreak(text[pos]) && text[pos] != '=')
            ++pos;
        pos = SkipBlanks(text, pos);
        if (pos >= text.size() || text[pos] != '=')
            return false;
        pos = SkipBlanks(text, pos + 1);
    }
    out.Start = pos;
    if (pos < text.size() && (text[pos] == 'N' || text[pos] == 'n'))
        ++pos;
    if (pos >= text.size() || text[pos] != '\'')
        return false;
    out.Value.clear();
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] == '\'') {
            if (pos + 1 < text.size() && text[pos + 1] == '\'') {
                out.Value += '\'';
                ++pos;
                continue;
            }
            out.End = pos + 1;
            return true;
        }
        out.Value += text[pos];
    }
    return false;
}

// The spans of the password literals of a script, in text order.
std::vector<TLiteralAt> SecretLiterals(std::string_view script)
{
    std::vector<TLiteralAt> found;
    TLiteralAt literal;
    auto nameChar = [&](std::size_t i) {
        const unsigned char c = static_cast<unsigned char>(script[i]);
        return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
    };
    // a whole word ("=" may follow it directly), outside strings and comments
    auto findWord = [&](std::string_view word, std::size_t from) {
        // A hit inside a longer name is passed over and the search resumes one byte on: the
        // PASSWORD in OLD_PASSWORD has '_' before it, so only the OLD_PASSWORD pass finds that
        // option.
        for (std::size_t at = FindSqlKeyword(script, word, false, true, from); at != std::string_view::npos;
             at = FindSqlKeyword(script, word, false, true, at + 1))
            if ((at == 0 || !nameChar(at - 1)) && (at + word.size() >= script.size() || !nameChar(at + word.size())))
                return at;
        return std::string_view::npos;
    };
    for (std::string_view word : {"PASSWORD", "OLD_PASSWORD"})
        for (std::size_t at = findWord(word, 0); at != std::string_view::npos; at = findWord(word, at + word.size())) {
            const std::size_t eq = SkipBlanks(script, at + word.size());
            if (eq < script.size() && script[eq] == '=' && ReadLiteral(script, eq + 1, literal))
                found.push_back(literal);
        }
    // procedure, and the 1-based positions of its password arguments
    const struct {
        std::string_view Name;
        int First, Last;
    } procedures[] = {{"sp_addapprole", 2, 2}, {"sp_approlepassword", 2, 2}, {"sp_setapprole", 2, 2},
                      {"sp_addlogin", 2, 2},   {"sp_password", 1, 2}};
    for (const auto& procedure : procedures)
        for (std::size_t at = findWord(procedure.Name, 0); at != std::string_view::npos;
             at = findWord(procedure.Name, at + procedure.Name.size())) {
            std::size_t pos = at + procedure.Name.size();
            // Arguments before First are read only to step over them: in sp_addlogin 'joe', 'pw'
            // the first literal moves pos to the comma and the second is recorded. A missing comma
            // or an argument that is neither a literal nor NULL ends the call, since later
            // positions can no longer be told.
            for (int argument = 1; argument <= procedure.Last; ++argument) {
                if (argument > 1) {
                    pos = SkipBlanks(script, pos);
                    if (pos >= script.size() || script[pos] != ',')
                        break;
                    ++pos;
                }
                if (!ReadLiteral(script, pos, literal)) {
                    // a NULL argument (sp_password NULL, 'new', 'login') holds no secret but the
                    // arguments after it still may
                    const std::size_t word = SkipBlanks(script, pos);
                    if (script.size() - word >= 4 && SameTextAscii(script.substr(word, 4), "NULL") &&
                        (word + 4 == script.size() || !nameChar(word + 4))) {
                        pos = word + 4;
                        continue;
                    }
                    break;
                }
                if (argument >= procedure.First)
                    found.push_back(literal);
                pos = literal.End;
            }
        }
    std::sort(found.begin(), found.end(), [](const TLiteralAt& a, const TLiteralAt& b) { return a.Start < b.Start; });
    return found;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with)
{
    // An empty search text would match everywhere and never end. The loop goes on after the
    // inserted text, so a replacement that contains the searched text is not replaced again.
    if (what.empty())
        return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

std::vector<TMsSecret> MsScriptSecrets(std::string_view script)
{
    std::vector<TMsSecret> secrets;
    // An empty value is left out: masking it would replace each '' in a text.
    for (const TLiteralAt& literal : SecretLiterals(script))
        if (!literal.Value.empty())
            secrets.push_back({literal.Value, std::string(script.substr(literal.Start, literal.End - literal.Start))});
    return secrets;
}

std::string MaskMsSecrets(std::string_view text, const std::vector<TMsSecret>& secrets)
{
    std::string out(text);
    const std::string maskedLiteral = "N'" + std::string(MsPasswordMask) + "'";
    for (const TMsSecret& secret : secrets) {
        const std::string quoted = "'" + DoubleSingleQuotes(secret.Value) + "'";
        // The N forms go first: replacing the plain quoted form first would leave the old N in
        // front of the new one, giving NN'...'.
        ReplaceAll(out, "N" + quoted, maskedLiteral);
        ReplaceAll(out, "n" + quoted, maskedLiteral);
        ReplaceAll(out, quoted, maskedLiteral);
        // A server message may give the value without quotes. Values under four bytes are not
        // replaced bare, since something like "sa" also occurs inside ordinary words.
        if (secret.Value.size() >= 4)
            ReplaceAll(out, secret.Value, MsPasswordMask);
    }
    return out;
}

std::string MaskMsScriptSecrets(std::string_view script)
{
    return MaskMsSecrets(script, MsScriptSecrets(script));
}

// ---- query -------------------------------------------------------------------------------

namespace {
// Groups the ADO types into the field types used by data sets; tinyint widens to smallint, as its
// values up to 255 fit there. A type without a case becomes ftUnknown instead of failing.
TFieldType ToFieldType(TAdoDataType type)
{
    switch (type) {
    case adChar: case adVarChar: case adLongVarChar: return ftString;
    case adWChar: case adVarWChar: return ftWideString;
    case adLongVarWChar: return ftWideMemo;
    case adSmallInt: case adTinyInt: case adUnsignedTinyInt: return ftSmallint;
    case adInteger: return ftInteger;
    case adBigInt: return ftLargeint;
    case adBoolean: return ftBoolean;
    case adSingle: case adDouble: return ftFloat;
    case adCurrency: return ftCurrency;
    case adDecimal: case adNumeric: return ftBCD;
    case adDate: case adDBTimeStamp: return ftDateTime;
    case adDBDate: return ftDate;
    case adDBTime: return ftTime;
    case adGUID: return ftGuid;
    case adBinary: case adVarBinary: return ftBytes;
    case adLongVarBinary: return ftBlob;
    default: return ftUnknown;
    }
}
} // namespace

TMsQuery::TMsQuery(TADOConnection& connection) : FConnection(&connection) {}
TMsQuery::~TMsQuery() = default;

// Closes an earlier result first, so the same query object can be given new SQL and opened again.
// A client cursor is static, which makes RecordCount usable; AllResults keeps the later result
// sets for NextResult.
void TMsQuery::Open()
{
    Close();
    FRecordset = AllResults ? FConnection->OpenRecordsets(FSql, ClientCursor ? ctStatic : ctForwardOnly, TimeoutSeconds)
                            : FConnection->OpenRecordset(FSql, ClientCursor ? ctStatic : ctForwardOnly, TimeoutSeconds);
    ReadDefs();
}

bool TMsQuery::NextResult()
{
    if (!FRecordset)
        return false;
    FDefs.clear();
    if (!FRecordset->NextRecordset())
        return false;
    ReadDefs();
    return true;
}

void TMsQuery::ReadDefs()
{
    FDefs.clear();
    for (int i = 0; i < FRecordset->FieldCount(); ++i) {
        const TAdoFieldDef& ado = FRecordset->FieldDef(i);
        TFieldDef def;
        def.Name = ado.Name;
        def.DataType = ToFieldType(ado.Type);
        def.Size = ado.DefinedSize;
        def.Precision = ado.Precision;
        def.Required = !ado.Nullable;
        FDefs.push_back(def);
    }
}

void TMsQuery::Close()
{
    if (FRecordset)
        FRecordset->Close();
    FRecordset.reset();
    FDefs.clear();
}

bool TMsQuery::Active() const { return FRecordset && FRecordset->Active(); }
bool TMsQuery::Eof() const { return !FRecordset || FRecordset->Eof(); }
void TMsQuery::Next()
{
    if (FRecordset)
        FRecordset->MoveNext();
}
const TFieldDef& TMsQuery::GetFieldDef(int index) const { return FDefs.at(static_cast<std::size_t>(index)); }
// Needs an open recordset, unlike Eof, Next and RecordCount, which test for one.
TVariant TMsQuery::GetValue(int index) { return FRecordset->Value(index); }
std::int64_t TMsQuery::RecordCount() const { return FRecordset ? FRecordset->RecordCount() : -1; }

// ---- reconnecting open -------------------------------------------------------------------

bool IsConnectionLostError(const std::exception& error)
{
    // The SQLSTATE codes of an OLE error are tried first; the message text decides for other
    // exceptions and when no code matches.
    if (const auto* ole = dynamic_cast<const EOleException*>(&error))
        for (const auto& e : ole->Errors())
            if (IsConnectionLostState(e.SqlState))
                return true;
    return IsConnectionLostMessage(error.what());
}

// Opens the query and, if the link turns out to be dead, reconnects and tries once more. The SQL
// may thus be sent twice, so it should be a statement that can be repeated. With connectFirst a
// closed connection is opened beforehand, and a failure then goes straight to the caller without a
// retry.
void OpenQueryReconnecting(TMsQuery& query, bool connectFirst)
{
    TADOConnection& connection = query.Connection();
    if (connectFirst && !connection.Connected()) {
        connection.Open();
        query.Open();
        return;
    }
    try {
        query.Open();
    } catch (const std::exception& first) {
        if (!IsConnectionLostError(first))
            throw;
        // A new connection would lack the transaction's earlier work, so a retry could seem to
        // succeed on half of it; the loss is reported instead.
        if (connection.InTransaction())
            throw EDatabaseError(FormatNamedString("sMsConnectionLostInTransaction",
                                                   "The connection to the server was lost inside a transaction; "
                                                   "the transaction's work is gone and nothing was retried.\r\n%s",
                                                   first.what()));
        const std::string firstMessage = first.what();
        try {
            connection.Close();
            connection.Open();
            query.Open();
        } catch (const std::exception& second) {
            throw EDatabaseError(firstMessage + "\r\n" + second.what());
        }
    }
}

// Hands the rows to the handler one at a time and returns their number. Only the opening is
// retried: an error while fetching, or one thrown by the handler, closes the query and goes on to
// the caller, when some rows may already have been handled.
int ForEachCatalogRow(TMsQuery& query, const std::function<void(TDataSet&)>& handler)
{
    int rows = 0;
    try {
        OpenQueryReconnecting(query, true);
        for (; !query.Eof(); query.Next()) {
            handler(query);
            ++rows;
        }
    } catch (...) {
        query.Close();
        throw;
    }
    query.Close();
    return rows;
}

int ReadFirstRowValues(TMsQuery& query, std::vector<std::string>& values, std::vector<bool>& nulls)
{
    int result = 0;
    try {
        OpenQueryReconnecting(query, true);
        // With no row the result is 0 and both vectors keep what they held.
        if (!query.Eof()) {
            values.assign(static_cast<std::size_t>(query.FieldCount()), std::string());
            nulls.assign(static_cast<std::size_t>(query.FieldCount()), false);
            for (int i = 0; i < query.FieldCount(); ++i) {
                const TVariant v = query.GetValue(i);
                nulls[static_cast<std::size_t>(i)] = IsNull(v);
                values[static_cast<std::size_t>(i)] = MsValueText(v);
            }
            // A forward-only cursor cannot tell the row count, so 1 then means "at least one row";
            // with a client cursor it is the recordset's own count.
            result = query.ClientCursor ? static_cast<int>(query.RecordCount()) : 1;
        }
    } catch (...) {
        query.Close();
        throw;
    }
    query.Close();
    return result;
}

// ---- connect-time reads ------------------------------------------------------------------

bool OpenWithProviderFallback(TADOConnection& connection)
{
    const bool native = SameTextAscii(connection.Provider().substr(0, 7), "SQLNCLI");
    const bool prompt = connection.LoginPrompt;
    try {
        try {
            connection.Open();
        } catch (const std::exception&) {
            // The failure of a native client is dropped only when SQLOLEDB is registered to take
            // over; otherwise it is the one reported.
            if (!(native && GetMsProviderRegistration().SqlOleDb))
                throw;
        }
        if (!connection.Connected()) {
            if (native)
                connection.SetProvider("SQLOLEDB");
            // The second attempt runs without a login prompt; the caller's prompt setting comes
            // back on success and on failure.
            connection.LoginPrompt = false;
            connection.Open();
        }
    } catch (...) {
        connection.LoginPrompt = prompt;
        throw;
    }
    connection.LoginPrompt = prompt;
    return connection.Connected();
}

// Servers before 2005 are reached through SQLOLEDB where it is registered. The provider takes
// effect when a connection is opened, so it is closed and opened again, which loses session state
// such as temporary tables.
void AdjustProviderForVersion(TADOConnection& connection, int version)
{
    if (connection.Provider().rfind("SQLNCLI", 0) == 0 && !IsMsSql2005OrLater(version) &&
        GetMsProviderRegistration().SqlOleDb) {
        connection.Close();
        connection.SetProvider("SQLOLEDB");
        connection.Open();
    }
}

// Tries three sources in turn: xp_msver, then @@VERSION for the full text, then SERVERPROPERTY for
// the product version. A refused xp_msver or SERVERPROPERTY is tolerated, while a failing
// @@VERSION reaches the caller.
void GetMsServerVersionInfo(TMsQuery& query, TMsValueList& list)
{
    list.Clear();
    bool opened = false;
    query.SetSql("EXEC master..xp_msver");
    try {
        query.Open();
        opened = true;
    } catch (const std::exception&) {
        // permissions may refuse the procedure; the other sources follow
    }
    if (opened) {
        TMsRows rows;
        for (int i = 0; i < query.FieldCount(); ++i) {
            rows.Names.push_back(query.FieldName(i));
            const TFieldType t = query.FieldDataType(i);
            rows.IsText.push_back(t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar);
        }
        for (; !query.Eof(); query.Next()) {
            std::vector<TVariant> row;
            for (int i = 0; i < query.FieldCount(); ++i)
                row.push_back(query.GetValue(i));
            rows.Rows.push_back(std::move(row));
        }
        ReadMsVersionRows(rows, list);
        // The procedure's rows suffice only if they gave a product version; otherwise the queries
        // below supply it.
        if (!list.Get("ProductVersion").empty()) {
            query.Close();
            return;
        }
    }
    query.Close();
    query.SetSql("SELECT @@VERSION");
    query.Open();
    const std::string full = query.Eof() || query.FieldCount() == 0 ? std::string() : MsValueText(query.GetValue(0));
    list.Set("FullVersionInfo", full);
    query.Close();
    query.SetSql("SELECT SERVERPROPERTY('ProductVersion')");
    try {
        query.Open();
        list.Set("ProductVersion",
                 query.Eof() || query.FieldCount() == 0 ? std::string() : MsValueText(query.GetValue(0)));
    } catch (const std::exception&) {
        // servers before 2000 lack the function: read the version from the @@VERSION text
        list.Set("ProductVersion", MsProductVersionFromVersionText(full));
    }
    query.Close();
}

std::string MsLoginInfoSQL(int version)
{
    std::string sql = "SELECT USER AS usr, SYSTEM_USER AS lgn";
    if (IsMsSql2000OrLater(version))
        sql += ", SERVERPROPERTY('MachineName') AS host, SERVERPROPERTY('InstanceName') AS instance";
    else
        sql += ", HOST_NAME() AS host";
    return sql;
}

bool GetMsLoginInfo(TMsQuery& query, int version, TMsLoginInfo& info)
{
    query.SetSql(MsLoginInfoSQL(version));
    query.Open();
    if (query.Eof()) {
        query.Close();
        return false;
    }
    auto text = [&](const char* name) {
        const int i = query.FieldIndex(name);
        return i < 0 ? std::string() : MsValueText(query.GetValue(i));
    };
    info.Login = text("lgn");
    info.User = text("usr");
    info.Host = text("host");
    info.Instance = IsMsSql2000OrLater(version) ? text("instance") : std::string();
    query.Close();
    return true;
}

int ReadMsServerVersion(TADOConnection& connection, TMsValueList& info)
{
    TMsQuery query(connection);
    query.ClientCursor = true;
    GetMsServerVersionInfo(query, info);
    const std::string product = info.Get("ProductVersion");
    return product.empty() ? 0 : MsMajorVersion(product);
}

void ReadMsLoginFacts(TADOConnection& connection, int version, std::string_view hostName, TMsLoginInfo& facts)
{
    TMsQuery query(connection);
    GetMsLoginInfo(query, version, facts);
    // Before 2000 the host column is HOST_NAME(), which names the client's machine, so the name
    // used to connect replaces it. For "localhost" and "(local)" client and server are the same
    // machine and the value read already fits.
    if (!IsMsSql2000OrLater(version) && !SameTextAscii(hostName, "localhost") && !SameTextAscii(hostName, "(local)"))
        facts.Host = std::string(hostName);
}

// ---- confirming script runner ------------------------------------------------------------

TMsScriptExecutor MsBatchScriptExecutor(TADOConnection& connection)
{
    // The connection is held by reference and must outlive the executor. Each call makes its own
    // batch, which is gone before the call returns, so before can be captured by reference.
    return [&connection](const std::string& script, const TMsStatementHook& before) {
        TZADOBatchSql batch;
        batch.SetConnection(&connection);
        batch.SetSqlText(script);
        if (before)
            batch.OnBeforeStatementExec = [&before](TZADOBatchSql&, const std::string& sql, bool&, std::int32_t&) {
                before(sql);
            };
        batch.Execute();
    };
}

namespace {
std::mutex gHookMutex;
TMsScriptHook gScriptHook;
} // namespace

void SetMsScriptHook(TMsScriptHook hook)
{
    std::lock_guard lock(gHookMutex);
    gScriptHook = std::move(hook);
}

namespace {
// Rolls back on the way out of a failure: the failure being raised is the one to report, so a
// rollback that fails as well (a dropped connection) must not replace it.
void RollbackKeepingError(TADOConnection& connection) noexcept
{
    try {
        connection.RollbackTrans();
    } catch (const std::exception&) {
        // the server ends the transaction itself when the connection is gone
    }
}
// Raises error again, or a plain error with its text masked when the text holds a password.
[[noreturn]] void RethrowMasked(const std::exception& error, const std::vector<TMsSecret>& secrets)
{
    // Only a changed text costs the error its type: a masked one becomes a plain Exception, an
    // untouched one is rethrown as it is. The bare throw needs an active handler, so call this
    // only from a catch block.
    std::string masked = MaskMsSecrets(error.what(), secrets);
    if (masked != error.what())
        throw Exception(std::move(masked));
    throw;
}
} // namespace

void ExecuteMsScript(TADOConnection& connection, const TMsScriptExecutor& run, const std::string& script,
                     const std::string& prefix, bool inTransaction, const TMsConfirm& confirm)
{
    if (TrimBlankLines(script).empty())
        return;
    TMsScriptHook hook;
    {
        // The hook is copied and called after the lock is released, so a hook that itself calls
        // SetMsScriptHook does not deadlock.
        std::lock_guard lock(gHookMutex);
        hook = gScriptHook;
    }
    // With a hook set, the script goes to it and nothing is run on the connection here.
    if (hook) {
        hook(script, prefix, inTransaction);
        return;
    }
    // a server message may quote a password as well as the statement does
    const std::vector<TMsSecret> secrets = MsScriptSecrets(script);
    if (inTransaction) {
        // Work already pending is committed, not rolled back with the script, so a caller's open
        // transaction ends here whatever the script does.
        if (connection.InTransaction())
            connection.CommitTrans();
        connection.BeginTrans();
        try {
            run(prefix + script, nullptr);
        } catch (const std::exception& e) {
            RollbackKeepingError(connection);
            RethrowMasked(e, secrets);
        } catch (...) {
            RollbackKeepingError(connection);
            throw;
        }
        // Nothing is committed unasked: without a confirm callback the work is undone and reported
        // as an error.
        if (!confirm) {
            connection.RollbackTrans();
            throw Exception(FormatNamedString("sMsNoCommitConfirmation",
                                              "Nobody could confirm \"%s\": the script was rolled back",
                                              GetNamedString("sCommitTransaction", "Commit transaction?")));
        }
        bool yes = false;
        try {
            yes = confirm(MsCommitQuestion(script));
        } catch (...) {
            RollbackKeepingError(connection);
            throw;
        }
        if (yes) {
            connection.CommitTrans();
            return;
        }
        connection.RollbackTrans();
        // The distinct type with no text lets callers tell a declined commit from a failed script.
        throw ETransactionRollback("");
    }
    if (connection.InTransaction())
        connection.CommitTrans();
    // current is the statement about to run, executed those before it. For S1, S2, S3 with S3
    // failing, current is S3 and executed is S1 and S2, parted by a blank line; the error then
    // shows S3, the failure's message and the list that cannot be undone.
    std::string executed, current;
    try {
        run(script, [&](const std::string& statement) {
            if (!executed.empty())
                executed += "\r\n\r\n";
            executed += current;
            current = statement;
        });
    } catch (const std::exception& e) {
        current = MaskMsSecrets(TrimCRLF(current), secrets);
        executed = MaskMsSecrets(TrimCRLF(executed), secrets);
        // The failure came before a statement was announced, so there is none to quote in front of
        // the error.
        if (current.empty())
            RethrowMasked(e, secrets);
        std::string message = current + "\r\n\r\n" + MaskMsSecrets(e.what(), secrets);
        if (!executed.empty())
            message += GetNamedString("sStatementsExecutedNotCanceled",
                                      "\r\n\r\nThe following SQL statements have been executed and cannot be "
                                      "canceled:\r\n\r\n") +
                       executed;
        throw Exception(message);
    }
}

} // namespace orvex
