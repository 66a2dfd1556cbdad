#pragma once
// Catalog-query building blocks shared by every catalog read of the SQL Server model: the
// version-dependent joins to owners, objects and descriptions, connection-loss recognition and
// the small maps from catalog codes to the model's enumerations. "version" is the server's
// major version (0 = unknown = newest tier).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// " JOIN sys.schemas u ON u.schema_id = t.schema_id" (2005+) / " JOIN sysusers u ON u.uid = t.uid".
// Callers put " INNER" or " LEFT OUTER" in front.
std::string MsOwnerJoin(int version, std::string_view alias, std::string_view parentAlias,
                        std::string_view hint = {});
// " JOIN sys.objects o ON o.object_id = <id>" (2005+) / " JOIN sysobjects o ON o.id = <id>".
std::string MsObjectJoin(int version, std::string_view alias, std::string_view idExpression,
                         std::string_view hint = {});

// What a description (MS_Description) is attached to.
enum TMsDescriptionKind {
    mdkObjectAny = 0,    // tables, views, routines, constraints, triggers, defaults, rules
    mdkObject = 1,
    mdkColumn = 2,
    mdkFunctionColumn = 3,
    mdkParameter = 4,
    mdkIndex = 5,
    mdkUserType = 6,
    mdkUser = 7,
};
// The LEFT OUTER JOIN of the description storage as alias "p"; empty before 2000.
std::string MsDescriptionJoin(int version, std::string_view majorExpression,
                              std::string_view minorExpression, TMsDescriptionKind kind);

// True for the texts and SQLSTATEs of a lost connection (08S01 communication link failure,
// 08001 unable to connect).
bool IsConnectionLostMessage(std::string_view text);
bool IsConnectionLostState(std::string_view sqlState);

// ---- code maps ---------------------------------------------------------------------------
enum TMSUserType {
    msutNTUser, msutNTGroup, msutSSUser, msutAlias, msutSqlRole, msutAppRole, msutCertificate,
    msutAssymKey
};

// The 14 permission names indexed 0..13 ("SELECT" ... "SEND").
extern const char* const MsPermissionNames[14];

// sysprotects.action of a statement permission -> statement permission 0..8.
std::optional<int> MsStatementPermissionFromAction(int action);
// sysprotects.action of an object permission -> permission index.
std::optional<int> MsPermissionFromAction(int action);
// sys.database_permissions.type ("SL", "IN", ...) -> permission index.
std::optional<int> MsPermissionFromType(std::string_view type);
// sysprotects.protecttype -> state 0 none, 1 denied, 2 granted, 3 with grant option.
int MsPermissionStateFromProtectType(int protectType);
// sys.database_permissions.state letter -> state.
std::optional<int> MsPermissionStateFromLetter(std::string_view letter);
TMSUserType MsUserTypeFromPrincipalType(std::string_view type);
// Securable class keyword <-> class code (0 when unknown).
int MsSecurableClassFromKeyword(std::string_view keyword);
std::string MsSecurableClassKeyword(int classCode);
// sys.database_permissions.class -> securable class code.
int MsSecurableClassFromCatalogClass(int catalogClass);
// Names of a permission set (bit = index) joined by ", ".
std::string MsPermissionSetText(std::uint16_t permissions);

} // namespace orvex
