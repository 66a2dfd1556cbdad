#include "metadata/mysql/MyClient.h"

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
        RaiseLastError();
    int completed = 0;
    if (!DrainResults(FHandle, completed))
        RaiseLastError();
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
    std::string message = fmt::format("Statement {} failed: {}", failed + 1, mysql_error(FHandle));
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
        FConnection.RaiseLastError();
    FResult = mysql_store_result(handle);
    if (FResult == nullptr && mysql_field_count(handle) != 0)
        FConnection.RaiseLastError();
    // Further results of the text (a trailing statement) are read and dropped.
    while (mysql_more_results(handle)) {
        if (mysql_next_result(handle) > 0) {
            Close();
            FConnection.RaiseLastError();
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

std::string MaskPasswordLiterals(const std::string& text)
{
    const std::string upper = AsciiUpper(text);
    std::string out;
    std::size_t copied = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t a = upper.find("IDENTIFIED BY", at);
        const std::size_t b = upper.find("PASSWORD(", at);
        const std::size_t hit = std::min(a, b);
        if (hit == std::string::npos)
            break;
        std::size_t i = hit + (hit == a ? 13 : 9);
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        at = i;
        if (i >= text.size() || (text[i] != '\'' && text[i] != '"'))
            continue;
        const char quote = text[i];
        std::size_t j = i + 1;
        while (j < text.size()) {
            if (text[j] == '\\') {
                j += 2;
                continue;
            }
            if (text[j] == quote) {
                if (j + 1 < text.size() && text[j + 1] == quote) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        out.append(text, copied, i + 1 - copied);
        out += "***";
        copied = std::min(j, text.size());
        at = copied;
    }
    out.append(text, copied, std::string::npos);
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
