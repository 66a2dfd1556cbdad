/*
 * Loads the principals of a database with their role memberships and statement permissions, and
 * scripts their creation, change and removal. A full load reads all principals first and then
 * hands membership and permission rows to the items found by name, while a single reload lets the
 * principal query its own details. Setters record a change under a flag number, and GetAlterSQL
 * tests the same numbers to decide which statements to write. Pending membership edits live as
 * tags on the entries until Save turns them into the loaded state.
 */
#include "metadata/mssql/MsUsers.h"
#include "metadata/mssql/MsLiteral.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsSchemas.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

// The position is the bit number in the grant, deny and revoke masks, so reordering the texts
// would change what existing masks mean.
const char* const MsStatementPermissionNames[9] = {"CREATE DATABASE", "CREATE DEFAULT", "CREATE FUNCTION",
                                                   "CREATE PROCEDURE", "CREATE RULE",    "CREATE TABLE",
                                                   "CREATE VIEW",     "BACKUP DATABASE", "BACKUP LOG"};

std::string MsStatementPermissionList(std::uint16_t mask)
{
    // 0x1FF is the nine low bits, one for each name. A partial mask such as 0x21 has bits 0 and 5
    // set and gives "CREATE DATABASE, CREATE TABLE"; an empty mask gives an empty string, which is
    // why GetAlterSQL tests each mask first.
    if ((mask & 0x1FF) == 0x1FF)
        return "ALL";
    std::string list;
    for (int i = 0; i < 9; ++i)
        if (mask & (1u << i))
            list += (list.empty() ? "" : ", ") + std::string(MsStatementPermissionNames[i]);
    return list;
}

// The comparison is exact, including case, against the list of fixed names.
bool IsMsSystemPrincipalName(const std::string& name)
{
    for (const char* fixed : MsFixedPrincipalNames)
        if (name == fixed)
            return true;
    return false;
}

TMSUserType MsUserKindFromRow(TDataSet& row, int version)
{
    if (IsMsSql2005OrLater(version))
        return MsUserTypeFromPrincipalType(MsRowText(row, "type"));
    // Older servers describe the kind with separate flag columns. The first one set wins, so the
    // order of the tests decides when a row has several; a row with none counts as a SQL Server
    // user.
    if (MsRowInt(row, "issqlrole") == 1) return msutSqlRole;
    if (MsRowInt(row, "isapprole") == 1) return msutAppRole;
    if (MsRowInt(row, "isntgroup") == 1) return msutNTGroup;
    if (MsRowInt(row, "isntuser") == 1) return msutNTUser;
    if (MsRowInt(row, "issqluser") == 1) return msutSSUser;
    if (MsRowInt(row, "isaliased") == 1) return msutAlias;
    return msutSSUser;
}

std::string MsUsersSQL(int version, const std::string& name)
{
    if (IsMsSql2005OrLater(version)) {
        // The column aliases id, createdate, updatedate, loginname and cmt match those of the
        // older query below, so LoadFromRow can read either result by the same names. The outer
        // joins keep principals that have no login or no description.
        std::string sql = "SELECT u.principal_id AS id, u.name, u.create_date AS createdate, u.modify_date AS "
                          "updatedate, u.type, u.default_schema_name, lo.name AS loginname, CAST(p.[value] AS "
                          "nvarchar(4000)) AS cmt FROM sys.database_principals u LEFT OUTER JOIN sys.server_principals "
                          "lo ON u.sid = lo.sid LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
                          "u.principal_id AND p.class = 4 AND p.name = 'MS_Description' ";
        return sql + (name.empty() ? "ORDER BY u.name" : "WHERE u.name = " + MsUnicodeLiteral(name));
    }
    std::string sql = "SELECT u.uid AS id, u.name, u.createdate, u.updatedate, u.hasdbaccess, u.isntgroup, "
                      "u.isntuser, u.issqluser, u.isaliased, u.issqlrole, u.isapprole,  lo.loginname";
    // The cmt column and the join that supplies it depend on the same version test; adding one
    // without the other would break the query. LoadFromRow reads cmt under that test too.
    if (IsMsSql2000OrLater(version))
        sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt";
    sql += " FROM sysusers u LEFT OUTER JOIN master..syslogins lo ON u.sid = lo.sid";
    if (IsMsSql2000OrLater(version))
        sql += MsDescriptionJoin(version, "0", "u.uid", mdkUser);
    // This WHERE is written in both cases, so the name filter below continues it with AND.
    sql += " WHERE (u.islogin = 0 or u.hasdbaccess = 1)";
    sql += name.empty() ? " ORDER BY u.name" : " AND u.name = " + MsUnicodeLiteral(name);
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsMembershipSQL(const std::string& name, bool role)
{
    // sysusers is joined twice, once to name the member and once to name the role, because
    // sysmembers holds only the two ids.
    std::string sql = "SELECT u.name AS member, r.name AS role FROM sysmembers m INNER JOIN sysusers u ON u.uid = "
                      "m.memberuid INNER JOIN sysusers r ON r.uid = m.groupuid";
    if (name.empty())
        sql += " ORDER BY u.name";
    else {
        sql += " WHERE u.name = " + MsUnicodeLiteral(name);
        // A role can be on either side of a membership: the first condition finds the roles it
        // belongs to, this one finds its own members.
        if (role)
            sql += " OR r.name = " + MsUnicodeLiteral(name);
    }
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsStatementPermissionsSQL(int principalId)
{
    // The query for all principals also returns the user name, by which LoadItems matches rows to
    // items; the query for one principal needs no name, as its caller is the target.
    const bool all = principalId < 0;
    std::string sql = all ? "SELECT p.action, p.protecttype, u.name FROM sysprotects p INNER JOIN sysusers u ON "
                            "u.uid = p.uid WHERE p.id = 0 ORDER BY u.name"
                          : fmt::format("SELECT p.action, p.protecttype FROM sysprotects p WHERE p.id = 0 AND "
                                        "p.uid = {}",
                                        principalId);
    return sql + " OPTION (ROBUST PLAN)";
}

TMSUsers* MsUsersOf(const TMSDatabase& database)
{
    return dynamic_cast<TMSUsers*>(database.GetCollection(mckUsers));
}

// ---- principal ---------------------------------------------------------------------------

void TMSUser::SetLogin(const std::string& value)
{
    // Login, password and kind share flag 1. GetAlterSQL then uses the kind to tell whether the
    // login or the application role password is to be written.
    SetMarked(FLogin, value, 1);
}

void TMSUser::SetPassword(const std::string& value)
{
    SetMarked(FPassword, value, 1);
}

void TMSUser::SetUserKind(TMSUserType value)
{
    SetMarked(FUserKind, value, 1);
}

void TMSUser::SetDefaultSchema(const std::string& value)
{
    SetMarked(FDefaultSchema, value, 5);
}

void TMSUser::Assign(const TMetaPersistent& source)
{
    TMSItemWOTran::Assign(source);
    // Fields are copied directly rather than through the setters, so no change flags are set here.
    // A source of another class contributes only what the base class copies.
    if (const auto* other = dynamic_cast<const TMSUser*>(&source)) {
        // Copies the contents into this principal's own grants object, which was constructed with
        // this principal as its owner; the pointer itself must not be shared.
        Grants->Assign(*other->Grants);
        FLogin = other->FLogin;
        FUserKind = other->FUserKind;
        FDefaultSchema = other->FDefaultSchema;
        FPassword = other->FPassword;
        PrincipalId = other->PrincipalId;
        CreateDate = other->CreateDate;
        UpdateDate = other->UpdateDate;
        HasDbAccess = other->HasDbAccess;
        Members = other->Members;
        Roles = other->Roles;
        GrantMask = other->GrantMask;
        RevokeMask = other->RevokeMask;
        DenyMask = other->DenyMask;
        StatementStates = other->StatementStates;
    }
}

void TMSUser::AddMembershipRow(TDataSet& row)
{
    const std::string member = MsRowText(row, "member");
    // The same row serves both ends of a membership. For member "ann" and role "sales", the item
    // ann adds "sales" to Roles, while the item sales adds "ann" to Members. The entries are
    // appended, so the lists must be empty before a reload.
    if (SameTextAscii(member, GetName()))
        Roles.push_back({MsRowText(row, "role"), msmtLoaded});
    else
        Members.push_back({member, msmtLoaded});
}

void TMSUser::AddPermissionRow(TDataSet& row)
{
    // Action codes that map to no statement permission are skipped; the others give the index into
    // StatementStates.
    if (const auto permission = MsStatementPermissionFromAction(static_cast<int>(MsRowInt(row, "action"))))
        StatementStates[static_cast<std::size_t>(*permission)] =
            MsPermissionStateFromProtectType(static_cast<int>(MsRowInt(row, "protecttype")));
}

void TMSUser::ReadDetails()
{
    TMSDatabase* database = GetDatabase();
    if (!database || !database->GetConnected())
        return;
    // Needs the kind and PrincipalId already read from the principal's row: the kind decides
    // whether members are fetched as well, and the id selects the permission rows.
    database->ForEachRow(MsMembershipSQL(GetName(), FUserKind == msutSqlRole),
                         [this](TDataSet& row) { AddMembershipRow(row); });
    database->ForEachRow(MsStatementPermissionsSQL(PrincipalId), [this](TDataSet& row) { AddPermissionRow(row); });
}

void TMSUser::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    PrincipalId = static_cast<int>(MsRowInt(row, "id"));
    if (IsMsSql2000OrLater(version))
        SetComment(MsRowText(row, "cmt"));
    System = IsMsSystemPrincipalName(GetName());
    // Gives 0 when the column is absent from the result or does not hold a timestamp, null
    // included.
    auto dateOf = [&row](const char* column) {
        const int i = row.FieldIndex(column);
        const TVariant value = i < 0 ? TVariant{} : row.GetValue(i);
        const auto* ts = std::get_if<TTimestamp>(&value);
        return ts ? ts->ToDateTime() : TDateTime(0);
    };
    CreateDate = dateOf("createdate");
    UpdateDate = dateOf("updatedate");
    FUserKind = MsUserKindFromRow(row, version);
    // The query for 2005 and later returns no hasdbaccess column, and the older one no default
    // schema, so each branch fills in the value its server does not report.
    if (IsMsSql2005OrLater(version)) {
        HasDbAccess = true;
        FDefaultSchema = MsRowText(row, "default_schema_name");
    } else {
        HasDbAccess = MsRowInt(row, "hasdbaccess") == 1;
        FDefaultSchema.clear();
    }
    // IsRole depends on FUserKind, so the kind must be set before this line.
    FLogin = IsRole() ? std::string() : MsRowText(row, "loginname");
    GrantMask = RevokeMask = DenyMask = 0;
    StatementStates.fill(0);
    // Without this a second load would double the entries, since AddMembershipRow only appends.
    Members.clear();
    Roles.clear();
    // During a load of the whole collection the details are left to TMSUsers::LoadItems, which
    // gets them with one query each for all principals instead of two queries per principal.
    if (const auto* users = GetCollection(); !(users && users->IsLoading()))
        ReadDetails();
}

std::string TMSUser::GetCreateSQL()
{
    const int version = MsVersionOf(this);
    std::string sql;
    const std::string name = GetName();
    if (!IsRole()) {
        // Aliases are tested before the version, so they are scripted with sp_addalias on every
        // server.
        if (FUserKind == msutAlias) {
            sql = fmt::format("EXEC sp_addalias {}, {}\r\nGO", MsExecText(FLogin), MsExecText(name));
        } else if (IsMsSql2005OrLater(version)) {
            std::string options;
            if (!FLogin.empty()) {
                // For a certificate or asymmetric key user FLogin is written as the name of that
                // object; other kinds name a login. With an empty FLogin the FOR clause is left
                // out.
                const char* word = FUserKind == msutCertificate ? "CERTIFICATE"
                                   : FUserKind == msutAssymKey  ? "ASYMMETRIC KEY"
                                                                : "LOGIN";
                options += fmt::format("\r\n  FOR {} {}", word, BracketMsIdent(FLogin));
            }
            if (!FDefaultSchema.empty())
                options += "\r\n  WITH DEFAULT_SCHEMA = " + BracketMsIdent(FDefaultSchema);
            sql = fmt::format("CREATE USER {}{}\r\nGO", BracketMsIdent(name), options);
        } else {
            sql = fmt::format("EXEC sp_grantdbaccess {}, {}\r\nGO", MsExecText(FLogin),
                              MsExecText(name));
        }
        if (MsSupportsDescriptions(version) && !GetComment().empty())
            sql += "\r\n\r\n" + GetCommentSQL(name, true);
        return sql;
    }
    if (FUserKind == msutSqlRole)
        sql = IsMsSql2005OrLater(version) ? fmt::format("CREATE ROLE {}\r\nGO", BracketMsIdent(name))
                                          : fmt::format("EXEC sp_addrole {}\r\nGO", MsExecText(name));
    else
        sql = fmt::format("EXEC sp_addapprole {}, {}\r\nGO", MsExecText(name), MsExecText(FPassword));
    // The members follow the role's own batch because sp_addrolemember needs the role to exist.
    for (const auto& member : Members)
        sql += fmt::format("\r\n\r\nEXEC sp_addrolemember {}, {}\r\nGO", MsExecText(name),
                           MsExecText(member.Name));
    return sql;
}

std::string TMSUser::GetDropSQL(const std::string& name)
{
    const std::string n = MsExecText(name);
    switch (FUserKind) {
    case msutAlias:
        // An alias is dropped by its login, not by the name passed in.
        return fmt::format("EXEC sp_dropalias {}\r\nGO", MsExecText(FLogin));
    case msutSqlRole: {
        std::string sql;
        // SQL Server refuses to drop a role that still has members, so they are removed first.
        // Entries tagged msmtAdd are not on the server yet and are skipped; those tagged
        // msmtRemove still are, and are included.
        for (const auto& member : Members)
            if (member.Tag != msmtAdd)
                sql += fmt::format("EXEC sp_droprolemember {}, {}\r\nGO\r\n\r\n", n, MsExecText(member.Name));
        return sql + fmt::format("EXEC sp_droprole {}\r\nGO", n);
    }
    case msutAppRole:
        return fmt::format("EXEC sp_dropapprole {}\r\nGO", n);
    default:
        if (IsMsSql2005OrLater(MsVersionOf(this)))
            return "DROP USER " + BracketMsIdent(name) + "\r\nGO";
        return fmt::format("EXEC sp_revokedbaccess {}\r\nGO", n);
    }
}

std::string TMSUser::GetRenameSQL(const std::string& oldName)
{
    // An empty result means there is no rename statement for roles or for servers before 2005.
    if (IsRole() || !IsMsSql2005OrLater(MsVersionOf(this)))
        return {};
    return fmt::format("ALTER USER {}\r\n  WITH NAME = {}\r\nGO", BracketMsIdent(oldName), BracketMsIdent(GetName()));
}

std::string TMSUser::GetAlterSQL(const std::string& name)
{
    std::string sql;
    // Separates statements with a blank line and ignores empty ones, so each step below may
    // contribute nothing.
    auto put = [&sql](const std::string& text) {
        if (text.empty())
            return;
        if (!sql.empty())
            sql += "\r\n\r\n";
        sql += text;
    };
    const std::string n = MsExecText(name);
    // A plain SQL role matches neither branch, as it has no login and no password.
    if (HasChanged(1)) {
        if (!IsRole())
            put(fmt::format("EXEC sp_change_users_login 'Update_One', {}, {}\r\nGO", n, MsExecText(FLogin)));
        else if (FUserKind == msutAppRole)
            put(fmt::format("EXEC sp_approlepassword {}, {}\r\nGO", n, MsExecText(FPassword)));
    }
    if (HasChanged(5) && !IsRole() && !FDefaultSchema.empty())
        put(fmt::format("ALTER USER {}\r\n  WITH DEFAULT_SCHEMA = {}\r\nGO", BracketMsIdent(name),
                        BracketMsIdent(FDefaultSchema)));
    if (HasChanged(0) && MsSupportsDescriptions(MsVersionOf(this)) && !IsRole())
        put(GetCommentSQL(name, false));
    // Both procedures take the role first and the member second. This principal is therefore the
    // first argument for its Members and the second for its Roles. Entries tagged msmtLoaded are
    // already on the server and produce no statement.
    if (HasChanged(2)) {
        for (const auto& member : Members)
            if (member.Tag != msmtLoaded)
                put(fmt::format("EXEC {} {}, {}\r\nGO", member.Tag == msmtAdd ? "sp_addrolemember" : "sp_droprolemember",
                                n, MsExecText(member.Name)));
        for (const auto& role : Roles)
            if (role.Tag != msmtLoaded)
                put(fmt::format("EXEC {} {}, {}\r\nGO", role.Tag == msmtAdd ? "sp_addrolemember" : "sp_droprolemember",
                                MsExecText(role.Name), n));
    }
    if (HasChanged(3)) {
        // These are T-SQL statements that take an identifier, so the name is bracketed here
        // instead of being passed as procedure text.
        const std::string who = BracketMsIdent(name);
        if (GrantMask)
            put(fmt::format("GRANT {} TO {}\r\nGO", MsStatementPermissionList(GrantMask), who));
        if (DenyMask)
            put(fmt::format("DENY {} TO {}\r\nGO", MsStatementPermissionList(DenyMask), who));
        if (RevokeMask)
            put(fmt::format("REVOKE {} FROM {}\r\nGO", MsStatementPermissionList(RevokeMask), who));
    }
    if (HasChanged(4))
        put(GetObjectGrantsSQL());
    return sql;
}

std::string TMSUser::GetObjectGrantsSQL()
{
    return Grants->GetSQL();
}

bool TMSUser::UsesTransaction() const
{
    const TModifyList& log = GetModifyList();
    // Creating, dropping or removing a child rules out a transaction whatever else changed. An
    // alteration rules it out only through flags 1 and 2, the login or password and the
    // memberships, which GetAlterSQL writes as stored procedure calls.
    if (log.HasModification(mkCreated) || log.HasModification(mkDropped) || log.HasModification(mkChildRemoved))
        return false;
    if (log.HasModification(mkAltered))
        return !(HasChanged(1) || HasChanged(2));
    return true;
}

std::string TMSUser::GetExtPropLevels(const std::string& name)
{
    // Roles get no levels, in line with GetCreateSQL and GetAlterSQL, which write descriptions
    // only for principals that are not roles.
    if (IsRole())
        return {};
    return fmt::format("'user', {}", MsExecText(name));
}

void TMSUser::Save()
{
    TMSItemWOTran::Save();
    for (auto* list : {&Members, &Roles}) {
        // Removed entries must go before the loop resets the tags; otherwise they would come back
        // as loaded members.
        std::erase_if(*list, [](const TMSMemberEntry& e) { return e.Tag == msmtRemove; });
        for (auto& entry : *list)
            entry.Tag = msmtLoaded;
    }
    // The masks hold only pending statements, so they are emptied to keep the next alter script
    // from repeating them.
    GrantMask = RevokeMask = DenyMask = 0;
    Grants->ClearModifications();
}

void TMSUser::Revert()
{
    TMSItemWOTran::Revert();
    // Permissions on securables are read again from the server; without a connection they are left
    // as they are here.
    if (TMSDatabase* database = GetDatabase(); database && database->GetConnected())
        Grants->Refresh();
}

// ---- collection --------------------------------------------------------------------------

TMSUser* TMSUsers::FindByName(const std::string& name) const
{
    return static_cast<TMSUser*>(TMSBaseCollection::FindByName(name));
}

void TMSUsers::Assign(const TMetaCollection& source)
{
    TMSBaseCollection::Assign(source);
}

std::string TMSUsers::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    const TMSDatabase* database = GetMsDatabase();
    return MsUsersSQL(database ? database->GetServerVersion() : 0, name);
}

void TMSUsers::LoadRow(TDataSet& row, bool namesOnly)
{
    TMSBaseCollection::LoadRow(row, namesOnly);
    auto* user = dynamic_cast<TMSUser*>(LastLoadedItem);
    if (!user)
        return;
    const TMSDatabase* database = GetMsDatabase();
    const int version = database ? database->GetServerVersion() : 0;
    user->System = IsMsSystemPrincipalName(user->GetName());
    // Stored without recording a change, because the value comes from the server and must not mark
    // the item as edited.
    user->StoreUserKind(MsUserKindFromRow(row, version));
    if (IsMsSql2005OrLater(version))
        user->PrincipalId = static_cast<int>(MsRowInt(row, "id"));
}

void TMSUsers::LoadItems()
{
    TMSBaseCollection::LoadItems();
    TMSDatabase* database = GetMsDatabase();
    if (Count() == 0 || !database)
        return;
    int hint = 0;
    // Each row is offered to two items, the one named in member and the one named in role, and
    // AddMembershipRow works out which side it is on. A name that is not in the collection is
    // passed over.
    database->ForEachRow(MsMembershipSQL("", false), [&](TDataSet& row) {
        for (const char* column : {"member", "role"}) {
            const int at = FindItemNearIndex(*this, MsRowText(row, column), "", hint);
            if (at < 0)
                continue;
            // The last position found is where the next search starts; the rows come sorted by
            // member, so the next one is often close by.
            hint = at;
            GetItem(at)->AddMembershipRow(row);
        }
    });
    ForEachItemRow(MsStatementPermissionsSQL(-1), "name", nullptr,
                   [&](int at, TDataSet& row) { GetItem(at)->AddPermissionRow(row); });
    // Comes last so that nothing done while loading is left looking like an edit by the user.
    ClearModifications(false);
}

} // namespace orvex
