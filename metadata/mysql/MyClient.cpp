#include "metadata/mysql/MyClient.h"

#include "metadata/mysql/MyLexer.h"
#include "metadata/mysql/MyTexts.h"
#include "platform/base/Utf.h"

#include <mysql.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orvex {

namespace {

unsigned ServerStatus(MYSQL* handle)
{
    unsigned status = 0;
    if (handle != nullptr)
        mariadb_get_infov(handle, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return status;
}

// Reads and drops every remaining result of a statement batch; answers the number of
// statements that completed, and leaves the error of a failing one on the handle.
bool DrainResults(MYSQL* handle, int& completed)
{
    for (;;) {
        if (MYSQL_RES* r = mysql_store_result(handle))
            mysql_free_result(r);
        else if (mysql_field_count(handle) != 0)
            return false;
        ++completed;
        const int next = mysql_next_result(handle);
        if (next == -1)
            return true;
        if (next > 0)
            return false;
    }
}

} // namespace

TMyConnection::TMyConnection() = default;

TMyConnection::~TMyConnection() { Close(); }

void TMyConnection::RaiseLastError() const
{
    if (FHandle == nullptr)
        throw EMySQLError("MySQL connection is not open.", 0);
    throw EMySQLError(mysql_error(FHandle), mysql_errno(FHandle));
}

void TMyConnection::RaiseLastError(const std::string& statement) const
{
    if (FHandle == nullptr)
        throw EMySQLError("MySQL connection is not open.", 0);
    throw EMySQLError(MaskStatementSecrets(mysql_error(FHandle), statement), mysql_errno(FHandle));
}

void TMyConnection::RequireOpen() const
{
    if (FHandle == nullptr)
        throw EMySQLError("MySQL connection is not open.", 0);
}

void TMyConnection::Open()
{
    if (FHandle != nullptr)
        return;
    MYSQL* handle = mysql_init(nullptr);
    if (handle == nullptr)
        throw EMySQLError("Out of memory for a MySQL connection.", 0);
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    if (!Charset.empty())
        mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, Charset.c_str());
    if (Compress)
        mysql_optionsv(handle, MYSQL_OPT_COMPRESS, nullptr);
    const unsigned long flags = CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS | (Interactive ? CLIENT_INTERACTIVE : 0);
    if (mysql_real_connect(handle, Server.c_str(), UserName.c_str(), Password.c_str(),
                           Database.empty() ? nullptr : Database.c_str(), static_cast<unsigned>(Port), nullptr,
                           flags) == nullptr) {
        EMySQLError error(mysql_error(handle), mysql_errno(handle));
        mysql_close(handle);
        throw error;
    }
    FHandle = handle;
}

void TMyConnection::Close()
{
    if (FHandle != nullptr) {
        mysql_close(FHandle);
        FHandle = nullptr;
    }
}

bool TMyConnection::InTransaction() const { return (ServerStatus(FHandle) & SERVER_STATUS_IN_TRANS) != 0; }

void TMyConnection::StartTransaction() { Execute("START TRANSACTION"); }

void TMyConnection::Commit()
{
    RequireOpen();
    if (mysql_commit(FHandle) != 0)
        RaiseLastError();
}

void TMyConnection::Rollback()
{
    RequireOpen();
    if (mysql_rollback(FHandle) != 0)
        RaiseLastError();
}

void TMyConnection::Ping()
{
    RequireOpen();
    if (mysql_ping(FHandle) != 0)
        RaiseLastError();
}

std::string TMyConnection::ServerVersion() const
{
    RequireOpen();
    const char* v = mysql_get_server_info(FHandle);
    return v ? v : "";
}

bool TMyConnection::NoBackslashEscapes() const
{
    return (ServerStatus(FHandle) & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

std::string TMyConnection::Literal(std::string_view text) const
{
    return EscapeMySqlLiteral(text, ftString, true, NoBackslashEscapes());
}

std::string TMyConnection::LikeLiteral(std::string_view name) const
{
    return LikePatternLiteral(name, NoBackslashEscapes());
}

void TMyConnection::Execute(const std::string& sql)
{
    RequireOpen();
    if (mysql_real_query(FHandle, sql.data(), sql.size()) != 0)
        RaiseLastError(sql);
    int completed = 0;
    if (!DrainResults(FHandle, completed))
        RaiseLastError(sql);
}

void TMyConnection::ExecuteScript(const std::string& script)
{
    RequireOpen();
    int completed = 0;
    const bool ok = mysql_real_query(FHandle, script.data(), script.size()) == 0 && DrainResults(FHandle, completed);
    if (ok)
        return;
    const std::vector<std::string> statements = SplitMySqlScript(script);
    const std::size_t failed = static_cast<std::size_t>(completed);
    std::string message =
        fmt::format("Statement {} failed: {}", failed + 1, MaskStatementSecrets(mysql_error(FHandle), script));
    if (failed < statements.size())
        message += "\n" + MaskPasswordLiterals(statements[failed]);
    throw EMySQLError(message, mysql_errno(FHandle));
}

// ---------------------------------------------------------------------------------------------

TMyQuery::TMyQuery(TMyConnection& connection, std::string sql) : FConnection(connection), FSql(std::move(sql)) {}

TMyQuery::~TMyQuery() { Close(); }

void TMyQuery::Open()
{
    Close();
    MYSQL* handle = FConnection.Handle();
    if (handle == nullptr)
        throw EMySQLError("MySQL connection is not open.", 0);
    if (mysql_real_query(handle, FSql.data(), FSql.size()) != 0)
        FConnection.RaiseLastError(FSql);
    FResult = mysql_store_result(handle);
    if (FResult == nullptr && mysql_field_count(handle) != 0)
        FConnection.RaiseLastError(FSql);
    // Further results of the text (a trailing statement) are read and dropped.
    while (mysql_more_results(handle)) {
        if (mysql_next_result(handle) > 0) {
            Close();
            FConnection.RaiseLastError(FSql);
        }
        if (MYSQL_RES* extra = mysql_store_result(handle))
            mysql_free_result(extra);
    }
    FActive = true;
    if (FResult == nullptr) {
        FEof = true;
        return;
    }
    FRecordCount = static_cast<int>(mysql_num_rows(FResult));
    const unsigned count = mysql_num_fields(FResult);
    MYSQL_FIELD* fields = mysql_fetch_fields(FResult);
    for (unsigned i = 0; i < count; ++i) {
        TFieldDef def;
        def.Name = fields[i].name;
        const bool binary = fields[i].charsetnr == 63;
        switch (fields[i].type) {
        case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
            def.DataType = ftLargeint;
            break;
        case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE:
            def.DataType = ftFloat;
            break;
        case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR: case MYSQL_TYPE_GEOMETRY:
            def.DataType = binary ? ftBlob : ftString;
            break;
        default:
            def.DataType = ftString;
            break;
        }
        def.Size = static_cast<std::int64_t>(fields[i].length);
        FFields.push_back(def);
        FBinary.push_back(def.DataType == ftBlob);
    }
    Next();
}

void TMyQuery::Close()
{
    if (FResult != nullptr)
        mysql_free_result(FResult);
    FResult = nullptr;
    FFields.clear();
    FBinary.clear();
    FRow = nullptr;
    FLengths = nullptr;
    FRecordCount = 0;
    FActive = false;
    FEof = true;
}

void TMyQuery::ExecSQL()
{
    Close();
    FConnection.Execute(FSql);
}

void TMyQuery::Next()
{
    if (FResult == nullptr) {
        FEof = true;
        return;
    }
    FRow = mysql_fetch_row(FResult);
    FLengths = FRow ? mysql_fetch_lengths(FResult) : nullptr;
    FEof = FRow == nullptr;
}

const TFieldDef& TMyQuery::GetFieldDef(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw Exception(fmt::format("Field index out of range ({})", index));
    return FFields[static_cast<std::size_t>(index)];
}

TVariant TMyQuery::GetValue(int index)
{
    const TFieldDef& def = GetFieldDef(index);
    if (FRow == nullptr || FRow[index] == nullptr)
        return TVariant();
    const std::string_view raw(FRow[index], FLengths[index]);
    if (def.DataType == ftLargeint) {
        std::int64_t v = 0;
        if (std::from_chars(raw.data(), raw.data() + raw.size(), v).ec == std::errc())
            return TVariant(v);
        return TVariant(std::string(raw));
    }
    if (def.DataType == ftFloat) {
        double v = 0;
        if (std::from_chars(raw.data(), raw.data() + raw.size(), v).ec == std::errc())
            return TVariant(v);
        return TVariant(std::string(raw));
    }
    if (FBinary[static_cast<std::size_t>(index)])
        return TVariant(TBytes(raw.begin(), raw.end()));
    return TVariant(std::string(raw));
}

std::string TMyQuery::Text(int index)
{
    GetFieldDef(index);
    if (FRow == nullptr || FRow[index] == nullptr)
        return {};
    return std::string(FRow[index], FLengths[index]);
}

std::string TMyQuery::Text(std::string_view name)
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw Exception(fmt::format("Field '{}' not found", name));
    return Text(index);
}

// ---------------------------------------------------------------------------------------------

namespace {

using TRanges = std::vector<std::pair<std::size_t, std::size_t>>;

struct TSqlToken {
    std::int32_t Code;
    std::size_t Begin, End; // 0-based, End one past
    std::string Upper;
};

bool IsNumberToken(std::int32_t code)
{
    return code == kMyTokNum || code == kMyTokLongNum || code == kMyTokULongLong || code == kMyTokDecimal ||
           code == kMyTokFloat;
}

// A value a server may take: a string in any form (national, hexadecimal, a double-quoted one
// read as a name under ANSI_QUOTES, one never closed), or a number.
bool IsValueToken(const TSqlToken& t)
{
    return t.Code == kMyTokText || t.Code == kMyTokNationalString || t.Code == kMyTokHex || t.Code == kMyTokError ||
           (t.Code == kMyTokIdentQuoted && !t.Upper.empty() && t.Upper.front() == '"') || IsNumberToken(t.Code);
}

bool IsStringToken(const TSqlToken& t) { return IsValueToken(t) && !IsNumberToken(t.Code); }

// A character-set introducer ("_utf8mb4", also for sets the lexer's list does not hold).
bool IsIntroducer(const TSqlToken& t)
{
    return t.Code == kMyTokCharsetIntroducer || (t.Code == kMyTokIdent && t.Upper.size() > 1 && t.Upper[0] == '_');
}

bool IsStatementEnd(const TSqlToken& t) { return t.Code == ';' || t.Code == kMyTokEndOfInput; }

// The part of a value token that is the secret: between its quotes, or the whole token.
std::pair<std::size_t, std::size_t> SecretPart(const std::string& text, const TSqlToken& t)
{
    std::size_t b = t.Begin, e = t.End;
    const std::size_t quote = text.find_first_of("'\"", b);
    if (quote != std::string::npos && quote < e && quote - b <= 1) {
        b = quote + 1;
        if (t.Code != kMyTokError && e > b && text[e - 1] == text[quote])
            --e;
    }
    return {b, e};
}

std::string UnquoteMySqlText(std::string_view token, bool backslashEscapes)
{
    std::string out;
    if (token.size() < 2)
        return out;
    const char quote = token.front();
    for (std::size_t i = 1; i + 1 < token.size(); ++i) {
        if (backslashEscapes && token[i] == '\\' && i + 2 < token.size()) {
            out += token[++i];
            continue;
        }
        if (token[i] == quote && token[i + 1] == quote)
            ++i;
        out += token[i];
    }
    return out;
}

std::vector<TSqlToken> ScanStatement(const std::string& text, std::string_view modes)
{
    TMyLexer lexer;
    lexer.SetSqlMode(modes);
    // Every versioned comment is read as the statement it holds, the server's own ("/*M!") too.
    lexer.ServerVersion = UINT32_MAX;
    std::string scanned = text;
    for (std::size_t at = scanned.find("/*M!"); at != std::string::npos; at = scanned.find("/*M!", at + 4))
        scanned.replace(at, 4, " /*!");
    lexer.SetText(scanned);
    std::vector<TSqlToken> tokens;
    for (;;) {
        const std::int32_t code = lexer.NextToken();
        if (code == kMyTokEnd)
            break;
        const std::size_t b = lexer.TokenStart - 1;
        const std::size_t e = std::max<std::size_t>(b, (lexer.TokenEnd ? lexer.TokenEnd : lexer.Position) - 1);
        tokens.push_back({code, b, std::min(e, text.size()), AsciiUpper(lexer.TokenText())});
        if (code == kMyTokEndOfInput)
            break;
    }
    return tokens;
}

bool IsPasswordWord(const TSqlToken& t)
{
    if (t.Code == kMyTokIdentQuoted || t.Code == kMyTokText || t.Upper.empty())
        return false;
    constexpr std::string_view word = "PASSWORD";
    return t.Upper == word || (t.Upper.size() > word.size() + 1 && t.Upper.ends_with(word) &&
                               t.Upper[t.Upper.size() - word.size() - 1] == '_');
}

void SecretsOfTokens(const std::string& text, const std::vector<TSqlToken>& tokens, bool backslashEscapes,
                     TRanges& secrets)
{
    auto mark = [&](const TSqlToken& t) {
        const auto part = SecretPart(text, t);
        if (part.second > part.first)
            secrets.push_back(part);
    };
    // The values that follow tokens[i]: a run of values (with introducers between), or, after
    // "(", every value up to its ")".
    auto markValuesAfter = [&](std::size_t i, bool stringsOnly) {
        std::size_t j = i + 1;
        while (j < tokens.size() && (tokens[j].Code == kMyTokEq || tokens[j].Code == kMyTokSetVar))
            ++j;
        if (j < tokens.size() && tokens[j].Code == '(') {
            for (int depth = 0; j < tokens.size() && !IsStatementEnd(tokens[j]); ++j) {
                depth += tokens[j].Code == '(' ? 1 : tokens[j].Code == ')' ? -1 : 0;
                if (IsValueToken(tokens[j]))
                    mark(tokens[j]);
                if (depth == 0)
                    break;
            }
            return;
        }
        for (; j < tokens.size(); ++j) {
            if (IsIntroducer(tokens[j]))
                continue;
            if (!(stringsOnly ? IsStringToken(tokens[j]) : IsValueToken(tokens[j])))
                break;
            mark(tokens[j]);
        }
    };
    bool identified = false; // inside an IDENTIFIED clause: every value of it is secret or a plugin's
    bool setPassword = false, prepare = false;
    int depth = 0;
    std::string previous;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TSqlToken& t = tokens[i];
        if (IsStatementEnd(t)) {
            identified = setPassword = prepare = false;
            depth = 0;
            previous.clear();
            continue;
        }
        prepare = prepare || t.Upper == "PREPARE";
        depth += t.Code == '(' ? 1 : t.Code == ')' ? -1 : 0;
        if (t.Code == ',' && depth <= 0)
            identified = false;
        if (t.Upper == "IDENTIFIED" && t.Code != kMyTokIdentQuoted) {
            identified = true;
        } else if ((identified || setPassword) && IsValueToken(t)) {
            mark(t);
        } else if (IsPasswordWord(t)) {
            // "SET PASSWORD [FOR account] = value": everything after the "=".
            if (previous == "SET") {
                std::size_t j = i + 1;
                while (j < tokens.size() && !IsStatementEnd(tokens[j]) && tokens[j].Code != kMyTokEq &&
                       tokens[j].Code != kMyTokSetVar)
                    ++j;
                if (j < tokens.size() && !IsStatementEnd(tokens[j])) {
                    setPassword = true;
                    i = j;
                }
            } else {
                markValuesAfter(i, false);
            }
        } else if (t.Upper == "CONNECTION" && t.Code != kMyTokIdentQuoted) {
            markValuesAfter(i, true); // a federated table's "mysql://user:password@host/..."
        } else if (t.Code == kMyTokText && (previous == "IMMEDIATE" || (previous == "FROM" && prepare))) {
            // A statement in a string, run by the server as such.
            const std::string inner = UnquoteMySqlText(std::string_view(text).substr(t.Begin, t.End - t.Begin),
                                                       backslashEscapes);
            if (MaskPasswordLiterals(inner) != inner)
                mark(t);
        }
        previous = t.Upper;
    }
}

// Where the secrets of a statement stand, however the session reads quotes and backslashes.
TRanges SecretRanges(const std::string& text)
{
    TRanges secrets;
    for (const std::string_view modes :
         {"", "ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES"})
        SecretsOfTokens(text, ScanStatement(text, modes), modes.find("NO_BACKSLASH") == std::string_view::npos,
                        secrets);
    std::sort(secrets.begin(), secrets.end());
    TRanges merged;
    for (const auto& r : secrets) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

std::string MaskRanges(const std::string& text, const TRanges& ranges, std::size_t offset = 0)
{
    std::string out;
    std::size_t copied = 0;
    for (const auto& [b0, e0] : ranges) {
        if (e0 <= offset || b0 >= offset + text.size())
            continue;
        const std::size_t b = std::max(b0, offset) - offset, e = std::min(e0 - offset, text.size());
        if (b < copied)
            continue;
        out.append(text, copied, b - copied);
        out += "***";
        copied = e;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

// Shorter secrets are masked where the message quotes the statement only: replaced anywhere,
// they would blot out the message's own words.
constexpr std::size_t kShortestRepeatedSecret = 4;

void ReplaceAll(std::string& text, const std::string& what)
{
    if (what.size() < kShortestRepeatedSecret)
        return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
        text.replace(at, what.size(), "***");
}

} // namespace

std::string MaskPasswordLiterals(const std::string& text)
{
    return MaskRanges(text, SecretRanges(text));
}

std::string MaskStatementSecrets(const std::string& message, const std::string& statement)
{
    const TRanges secrets = SecretRanges(statement);
    if (secrets.empty())
        return message;
    std::string out = message;
    // The server quotes the statement from where it stopped reading ("... near '<rest>' at line 1"),
    // cut to a length of its own.
    constexpr std::string_view near = "near '";
    if (const std::size_t at = out.find(near); at != std::string::npos) {
        const std::size_t b = at + near.size();
        std::size_t e = out.rfind("' at line");
        if (e == std::string::npos || e < b)
            e = out.size();
        const std::string excerpt = out.substr(b, e - b);
        const std::size_t from = excerpt.empty() ? std::string::npos : statement.find(excerpt);
        out.replace(b, e - b, from != std::string::npos ? MaskRanges(excerpt, secrets, from)
                                                        : MaskPasswordLiterals(excerpt));
    }
    // A secret the server repeats (a connection text in its message), whole or cut at a quote.
    for (const auto& [b, e] : secrets) {
        const std::string secret = statement.substr(b, e - b);
        ReplaceAll(out, secret);
        ReplaceAll(out, UnquoteMySqlText("'" + secret + "'", true));
        for (std::size_t k = secret.size() - 1; k >= kShortestRepeatedSecret && k < secret.size(); --k) {
            const std::string head = secret.substr(0, k);
            for (std::size_t q = out.find(head); q != std::string::npos; q = out.find(head, q + 1)) {
                const std::size_t after = q + k;
                if (after == out.size() || out[after] == '\'' || out[after] == '"')
                    out.replace(q, k, "***");
            }
        }
    }
    return out;
}

std::vector<std::string> SplitMySqlScript(const std::string& script)
{
    std::vector<std::string> statements;
    std::size_t start = 0;
    int depth = 0;          // open BEGIN / CASE blocks of compound statements
    std::string previous;   // last word, upper-cased
    std::string pendingEnd; // "END" waiting for the word that may follow it
    const std::size_t n = script.size();
    auto finish = [&](std::size_t end) {
        std::string_view part = std::string_view(script).substr(start, end - start);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front())))
            part.remove_prefix(1);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back())))
            part.remove_suffix(1);
        std::string s(part);
        if (!s.empty())
            statements.push_back(std::move(s));
    };
    auto word = [&](const std::string& w) {
        if (!pendingEnd.empty()) {
            pendingEnd.clear();
            if (w == "IF" || w == "LOOP" || w == "WHILE" || w == "REPEAT") {
                ++depth; // END IF and the like close no BEGIN
                previous = w;
                return;
            }
            if (w == "CASE") { // END CASE closed the CASE already
                previous = w;
                return;
            }
        }
        if (w == "BEGIN" || w == "CASE")
            ++depth;
        else if (w == "END" && depth > 0) {
            --depth;
            pendingEnd = w;
        }
        previous = w;
    };
    for (std::size_t i = 0; i < n;) {
        const char c = script[i];
        if (c == '\'' || c == '"' || c == '`') {
            ++i;
            while (i < n && script[i] != c) {
                if (script[i] == '\\' && c != '`')
                    ++i;
                ++i;
            }
            if (i < n && i + 1 < n && script[i + 1] == c) {
                ++i; // doubled quote: the text goes on
                continue;
            }
            ++i;
        } else if (c == '#' || (c == '-' && i + 2 < n && script[i + 1] == '-' && (script[i + 2] == ' ' || script[i + 2] == '\t'))) {
            while (i < n && script[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            const auto close = script.find("*/", i + 2);
            i = close == std::string::npos ? n : close + 2;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(script[j])) || script[j] == '_' || script[j] == '$'))
                ++j;
            word(AsciiUpper(std::string_view(script).substr(i, j - i)));
            i = j;
        } else if (c == ';') {
            // "BEGIN;" starts a transaction, not a block.
            if (previous == "BEGIN" && depth > 0)
                --depth;
            if (!pendingEnd.empty())
                pendingEnd.clear();
            previous.clear();
            if (depth == 0) {
                finish(i);
                start = i + 1;
            }
            ++i;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c)))
                previous.clear();
            ++i;
        }
    }
    finish(n);
    return statements;
}

} // namespace orvex
