/*
 * Builds the SQL fragments and lookup tables used to read the SQL Server catalog. The join
 * builders choose between the sys.* views and the older sys* tables by server version but keep the
 * aliases the same, so a caller can write one query text around either. The code maps search small
 * arrays, and the position of the match is the result, which makes the order of each array part of
 * its meaning. The functions keep no state between calls.
 */
#include "metadata/mssql/MsCatalog.h"

#include "metadata/mssql/MsConnection.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {

// The hint belongs to the table reference only, so the joins use this text after the table name
// and the bare alias in their ON condition. Alias "t" with hint "WITH (NOLOCK)" gives "t WITH
// (NOLOCK)".
std::string AliasWithHint(std::string_view alias, std::string_view hint)
{
    return hint.empty() ? std::string(alias) : fmt::format("{} {}", alias, hint);
}

} // namespace

std::string MsOwnerJoin(int version, std::string_view alias, std::string_view parentAlias, std::string_view hint)
{
    if (IsMsSql2005OrLater(version))
        return fmt::format(" JOIN sys.schemas {} ON {}.schema_id = {}.schema_id", AliasWithHint(alias, hint),
                           alias, parentAlias);
    return fmt::format(" JOIN sysusers {} ON {}.uid = {}.uid", AliasWithHint(alias, hint), alias, parentAlias);
}

std::string MsObjectJoin(int version, std::string_view alias, std::string_view idExpression, std::string_view hint)
{
    if (IsMsSql2005OrLater(version))
        return fmt::format(" JOIN sys.objects {} ON {}.object_id = {}", AliasWithHint(alias, hint), alias,
                           idExpression);
    return fmt::format(" JOIN sysobjects {} ON {}.id = {}", AliasWithHint(alias, hint), alias, idExpression);
}

std::string MsDescriptionJoin(int version, std::string_view majorExpression, std::string_view minorExpression,
                              TMsDescriptionKind kind)
{
    if (!IsMsSql2000OrLater(version))
        return {};
    // Both arrays are indexed by TMsDescriptionKind, and -1 means that no class or type condition
    // is written. For example, mdkColumn (2) filters on class 1 from 2005 on and on type 4 before
    // that.
    static const int classes[] = {-1, 1, 1, 2, 2, 7, 6, 4};
    static const int types[] = {-1, 0, 4, 5, 5, 6, 1, 2};
    // A kind outside 0..7 falls back to entry 0, which keeps the index inside the eight entries
    // and drops the filter.
    const int k = kind >= 0 && kind <= 7 ? kind : 0;
    std::string out;
    if (IsMsSql2005OrLater(version)) {
        out = fmt::format(" LEFT OUTER JOIN sys.extended_properties p ON p.major_id = {}", majorExpression);
        if (!minorExpression.empty())
            out += fmt::format(" AND p.minor_id = {}", minorExpression);
        if (classes[k] >= 0)
            out += fmt::format(" AND p.class = {}", classes[k]);
    } else {
        out = fmt::format(" LEFT OUTER JOIN sysproperties p ON p.id = {}", majorExpression);
        if (!minorExpression.empty())
            out += fmt::format(" AND p.smallid = {}", minorExpression);
        if (types[k] >= 0)
            out += fmt::format(" AND p.type = {}", types[k]);
    }
    // The name test is part of the ON condition, not of a WHERE clause, so objects without a
    // description still come back, with a null p.value.
    return out + " AND p.name = 'MS_Description'";
}

bool IsConnectionLostState(std::string_view sqlState)
{
    return sqlState == "08S01" || sqlState == "08001";
}

bool IsConnectionLostMessage(std::string_view text)
{
    // The text is lowered once and searched with find, so every needle added below must itself be
    // in lower case.
    const std::string lower = AsciiLower(text);
    for (const char* needle : {"connection failure", "no connection to the server",
                               "server closed the connection unexpectedly", "could not connect to server",
                               "communication link failure"})
        if (lower.find(needle) != std::string::npos)
            return true;
    // The ODBC layer writes the state of each diagnostic record as "SQLSTATE: xxxxx".
    for (const char* state : {"sqlstate: 08s01", "sqlstate: 08001"})
        if (lower.find(state) != std::string::npos)
            return true;
    return false;
}

// Bit positions in MsPermissionSetText and the results of MsPermissionFromAction and
// MsPermissionFromType all refer to this order. Moving an entry means moving it in those tables
// too.
const char* const MsPermissionNames[14] = {
    "SELECT", "INSERT", "DELETE", "REFERENCES", "UPDATE", "EXECUTE", "CONTROL", "TAKE OWNERSHIP",
    "ALTER", "VIEW DEFINITION", "RECEIVE", "IMPERSONATE", "CONNECT", "SEND"};

std::optional<int> MsStatementPermissionFromAction(int action)
{
    static const int codes[] = {203, 233, 178, 222, 236, 198, 207, 228, 235};
    for (int i = 0; i < 9; ++i)
        if (codes[i] == action)
            return i;
    return std::nullopt;
}

std::optional<int> MsPermissionFromAction(int action)
{
    // The positions match the first six entries of MsPermissionNames: 26 is found at index 3,
    // REFERENCES.
    static const int codes[] = {193, 195, 196, 26, 197, 224};
    for (int i = 0; i < 6; ++i)
        if (codes[i] == action)
            return i;
    return std::nullopt;
}

std::optional<int> MsPermissionFromType(std::string_view type)
{
    static const char* const codes[] = {"SL", "IN", "DL", "RF", "UP", "EX", "CL",
                                        "TO", "AL", "VW", "RC", "IM", "CO", "SN"};
    for (int i = 0; i < 14; ++i)
        if (SameTextAscii(type, codes[i]))
            return i;
    return std::nullopt;
}

int MsPermissionStateFromProtectType(int protectType)
{
    switch (protectType) {
    case 204: return 3;
    case 205: return 2;
    case 206: return 1;
    default: return 0;
    }
}

// "R" yields state 0, while an unknown letter yields no value, so callers can tell the two apart.
std::optional<int> MsPermissionStateFromLetter(std::string_view letter)
{
    if (SameTextAscii(letter, "D")) return 1;
    if (SameTextAscii(letter, "G")) return 2;
    if (SameTextAscii(letter, "R")) return 0;
    if (SameTextAscii(letter, "W")) return 3;
    return std::nullopt;
}

TMSUserType MsUserTypeFromPrincipalType(std::string_view type)
{
    // Calling front() on an empty view is undefined, so an empty type is turned into '\0' and ends
    // in the default branch.
    switch (type.empty() ? '\0' : type.front()) {
    case 'A': return msutAppRole;
    case 'C': return msutCertificate;
    case 'G': return msutNTGroup;
    case 'K': return msutAssymKey;
    case 'R': return msutSqlRole;
    case 'U': return msutNTUser;
    default: return msutSSUser;
    }
}

namespace {
// The index is the securable class code. Entries 0 and 22 are empty because those codes have no
// keyword.
const char* const kClassKeywords[23] = {
    "", "APPLICATION ROLE", "ASSEMBLY", "ASYMMETRIC KEY", "CERTIFICATE", "CONTRACT", "DATABASE",
    "ENDPOINT", "FULLTEXT CATALOG", "LOGIN", "MESSAGE TYPE", "OBJECT", "REMOTE SERVICE BINDING",
    "ROLE", "ROUTE", "SCHEMA", "SERVER", "SERVICE", "SYMMETRIC KEY", "TYPE", "USER",
    "XML SCHEMA COLLECTION", ""};
} // namespace

int MsSecurableClassFromKeyword(std::string_view keyword)
{
    // An empty keyword matches entry 0 at once and so gives the same result as an unknown one.
    for (int i = 0; i < 23; ++i)
        if (SameTextAscii(keyword, kClassKeywords[i]))
            return i;
    return 0;
}

std::string MsSecurableClassKeyword(int classCode)
{
    return classCode >= 1 && classCode <= 21 ? kClassKeywords[classCode] : "";
}

// Results are indexes into kClassKeywords, for example 1 becomes 11, OBJECT. Catalog class 4
// becomes 22, for which MsSecurableClassKeyword returns an empty string.
int MsSecurableClassFromCatalogClass(int catalogClass)
{
    switch (catalogClass) {
    case 0: return 6;
    case 1: return 11;
    case 3: return 15;
    case 4: return 22;
    case 5: return 2;
    case 6: return 19;
    case 10: return 21;
    case 15: return 10;
    case 16: return 5;
    case 17: return 17;
    case 18: return 12;
    case 19: return 14;
    case 23: return 8;
    case 24: return 18;
    case 25: return 4;
    case 26: return 3;
    default: return 0;
    }
}

std::string MsPermissionSetText(std::uint16_t permissions)
{
    std::string text;
    // Bits 14 and 15 are ignored. A value of 5 has bits 0 and 2 set and gives "SELECT, DELETE".
    for (int i = 0; i < 14; ++i)
        if (permissions & (1u << i))
            text += std::string(MsPermissionNames[i]) + ", ";
    // Each name is followed by two separator characters. The check keeps size() - 2 from wrapping
    // around when no bit was set.
    if (!text.empty())
        text.resize(text.size() - 2);
    return text;
}

} // namespace orvex
