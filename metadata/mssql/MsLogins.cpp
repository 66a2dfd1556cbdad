/*
 * Loads SQL Server logins from master..syslogins into objects and turns edits of them back into
 * T-SQL scripts. The list's refresh and a single login's refresh share one query builder and one
 * row reader, which also sets the baseline (LoadedRoles, cleared ChangeFlags) that later edits are
 * measured against. The change script is either a full creation or only the differences, followed
 * by the grants; applying it makes the current state the new baseline. Login names pass through
 * MsExecText, so a name that needs the joined literal form raises EMsLiteralError and no script is
 * produced.
 */
#include "metadata/mssql/MsLogins.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsObject.h"

#include <fmt/format.h>

namespace orvex {

// The position of a name is its bit in Roles and LoadedRoles: sysadmin is bit 0, dbcreator bit 6,
// so a login with both has Roles 1 + 64 = 65. bulkadmin must stay last, since loading from servers
// before 2000 stops after seven names.
const char* const MsServerRoleNames[8] = {"sysadmin",     "securityadmin", "serveradmin", "setupadmin",
                                          "processadmin", "diskadmin",     "dbcreator",   "bulkadmin"};

namespace {
} // namespace

std::string MsLoginsSQL(int version, const std::string& name)
{
    std::string sql = "SELECT l.name, l.createdate, l.updatedate, l.dbname, l.denylogin, l.isntname, l.isntuser, "
                      "l.sysadmin, l.securityadmin, l.serveradmin, l.setupadmin, l.processadmin, l.diskadmin, "
                      "l.dbcreator, l.loginname, g.alias, g.name AS lang, g2.alias AS alias2, g2.name AS lang2";
    if (IsMsSql2000OrLater(version))
        sql += ", l.bulkadmin";
    // syslogins.language may match a language by name or by alias, so syslanguages is joined once
    // for each; outer joins keep logins that match neither.
    sql += " FROM master..syslogins l LEFT OUTER JOIN master..syslanguages g ON l.language = g.name LEFT OUTER JOIN "
           "master..syslanguages g2 ON l.language = g2.alias";
    // An empty name asks for all logins in name order, any other for that login alone.
    sql += name.empty() ? " ORDER BY l.name" : " WHERE l.name = " + MsUnicodeLiteral(name);
    return sql + " OPTION (ROBUST PLAN)";
}

TMSHost* TMSLogin::GetHost() const
{
    // Null while the login is in no collection, or when the collection's host is not a TMSHost.
    return GetCollection() ? dynamic_cast<TMSHost*>(GetCollection()->GetHost()) : nullptr;
}

void TMSLogin::LoadFromRow(TDataSet& row, int version)
{
    ChangeFlags = 0;
    NewLogin = false;
    DenyLogin = MsRowInt(row, "denylogin") == 1;
    IsNTName = MsRowInt(row, "isntname") == 1;
    IsNTUser = MsRowInt(row, "isntuser") == 1;
    DefaultDatabase = MsRowText(row, "dbname");
    // A null alias means the join by name found nothing, so the columns of the join by alias are
    // used.
    if (MsRowIsNull(row, "alias")) {
        DefaultLanguage = MsRowText(row, "alias2");
        LanguageName = MsRowText(row, "lang2");
    } else {
        DefaultLanguage = MsRowText(row, "alias");
        LanguageName = MsRowText(row, "lang");
    }
    if (LanguageName == "???")
        LanguageName = DefaultLanguage;
    LoginName = MsRowText(row, "loginname");
    // A missing column or a value that is not a timestamp becomes TDateTime(0).
    auto dateOf = [&row](const char* column) {
        const int i = row.FieldIndex(column);
        const TVariant value = i < 0 ? TVariant{} : row.GetValue(i);
        const auto* ts = std::get_if<TTimestamp>(&value);
        return ts ? ts->ToDateTime() : TDateTime(0);
    };
    CreateDate = dateOf("createdate");
    UpdateDate = dateOf("updatedate");
    Roles = 0;
    const int roles = IsMsSql2000OrLater(version) ? 8 : 7;
    for (int bit = 0; bit < roles; ++bit)
        if (MsRowInt(row, MsServerRoleNames[bit]) == 1)
            Roles = static_cast<std::uint8_t>(Roles | (1u << bit));
    // ChangeStatements compares Roles with this copy to find which memberships to add or drop.
    LoadedRoles = Roles;
    SetModified(false);
}

std::string TMSLogin::GetCreateSQL() const
{
    std::vector<std::string> statements;
    const std::string name = MsExecText(FName);
    if (IsNTName) {
        // The login must exist before the statements below can name it, so this one comes first;
        // each ends with GO and runs as its own batch.
        statements.push_back("EXEC sp_grantlogin " + name + "\r\nGO");
        if (DenyLogin)
            statements.push_back("EXEC sp_denylogin " + name + "\r\nGO");
        if (!DefaultDatabase.empty())
            statements.push_back("EXEC sp_defaultdb " + name + ", " + MsExecText(DefaultDatabase) + "\r\nGO");
        if (!DefaultLanguage.empty())
            statements.push_back("EXEC sp_defaultlanguage " + name + ", " + MsExecText(DefaultLanguage) + "\r\nGO");
    } else {
        std::string options;
        if (HasPassword())
            options += ", @passwd = " + MsExecText(Password);
        if (!DefaultDatabase.empty())
            options += ", @defdb = " + MsUnicodeLiteral(DefaultDatabase);
        if (!DefaultLanguage.empty())
            options += ", @deflanguage = " + MsUnicodeLiteral(DefaultLanguage);
        statements.push_back("EXEC sp_addlogin " + name + options + "\r\nGO");
    }
    for (int bit = 0; bit < 8; ++bit)
        if (Roles & (1u << bit))
            statements.push_back("EXEC sp_addsrvrolemember " + name + ", " + MsExecText(MsServerRoleNames[bit]) + "\r\nGO");
    std::string sql;
    for (const std::string& s : statements)
        sql += (sql.empty() ? "" : "\r\n\r\n") + s;
    return sql;
}

std::string TMSLogin::GetChangeScript() const
{
    std::string sql = ChangeStatements();
    for (const std::string& grants : {ServerGrants.GetSQL(), DatabaseGrants.GetSQL()})
        if (!grants.empty())
            sql += (sql.empty() ? "" : "\r\n\r\n") + grants;
    return sql;
}

std::string TMSLogin::ChangeStatements() const
{
    // A new login has no server state to compare with, so it is written in full.
    if (NewLogin)
        return GetCreateSQL();
    const std::string name = MsExecText(FName);
    std::string sql;
    if (!IsNTName && PasswordChanged)
        sql += "EXEC sp_password NULL, " + (HasPassword() ? MsExecText(Password) : std::string("NULL")) + ", " + name +
               "\r\nGO\r\n\r\n";
    if (ChangeFlags & 4u)
        sql += "EXEC sp_defaultdb " + name + ", " + MsExecTextOrNull(DefaultDatabase) + "\r\nGO\r\n\r\n";
    if (ChangeFlags & 8u)
        sql += "EXEC sp_defaultlanguage " + name + ", " + MsExecTextOrNull(DefaultLanguage) + "\r\nGO\r\n\r\n";
    // Only bits that differ give a statement: LoadedRoles 1 and Roles 65 differ in bit 6, which
    // adds dbcreator and leaves sysadmin alone.
    if (Roles != LoadedRoles)
        for (int bit = 0; bit < 8; ++bit) {
            const bool now = Roles & (1u << bit), before = LoadedRoles & (1u << bit);
            if (now != before)
                sql += fmt::format("EXEC {} {}, {}\r\nGO\r\n\r\n", now ? "sp_addsrvrolemember" : "sp_dropsrvrolemember",
                                   name, MsExecText(MsServerRoleNames[bit]));
        }
    if (IsNTName && (ChangeFlags & 2u))
        sql += (DenyLogin ? "EXEC sp_denylogin " : "EXEC sp_grantlogin ") + name + "\r\nGO\r\n\r\n";
    // Every statement above ends with GO and two CR LF pairs; the last four characters go, so the
    // text ends at GO and GetChangeScript can put its own separator before the grants.
    if (!sql.empty())
        sql.resize(sql.size() - 4);
    return sql;
}

void TMSLogin::Apply()
{
    if (TMSHost* host = GetHost())
        // the login procedures refuse to run inside a user transaction
        host->ExecuteScript(GetChangeScript(), false);
    // Reached only when ExecuteScript did not throw, so after a failure the pending changes are
    // still marked.
    SetModified(false);
    NewLogin = false;
    PasswordChanged = false;
    ChangeFlags = 0;
    LoadedRoles = Roles;
}

void TMSLogin::Refresh()
{
    TMetaUser::Refresh();
    TMSHost* host = GetHost();
    const int rows = host ? host->ForEachRow(MsLoginsSQL(host->ServerVersion, FName),
                                             [&](TDataSet& row) { LoadFromRow(row, host->ServerVersion); })
                          : 0;
    // No host counts as zero rows too, and raises the same error as a login the server no longer
    // lists.
    if (rows == 0)
        throw NoItemError(FName);
}

void TMSLogin::Assign(const TMetaUser& source)
{
    TMetaUser::Assign(source);
    // A source of another user type gives only the base part. LoadedRoles and ChangeFlags come
    // along so that the copy measures its role and flag changes from the same baseline.
    if (const auto* o = dynamic_cast<const TMSLogin*>(&source)) {
        DenyLogin = o->DenyLogin;
        IsNTName = o->IsNTName;
        IsNTUser = o->IsNTUser;
        DefaultDatabase = o->DefaultDatabase;
        DefaultLanguage = o->DefaultLanguage;
        LanguageName = o->LanguageName;
        LoginName = o->LoginName;
        CreateDate = o->CreateDate;
        UpdateDate = o->UpdateDate;
        Roles = o->Roles;
        LoadedRoles = o->LoadedRoles;
        ChangeFlags = o->ChangeFlags;
        NewLogin = o->NewLogin;
    }
}

TMSLogin* TMSLogins::FindByName(const std::string& name) const
{
    // Exact, case-sensitive comparison; the first match wins.
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetName() == name)
            return GetItem(i);
    return nullptr;
}

void TMSLogins::Refresh()
{
    auto* host = dynamic_cast<TMSHost*>(GetHost());
    if (!host)
        return;
    const int version = host->ServerVersion;
    BeginUpdate();
    Loading = true;
    // Loading and the update bracket must be undone on failure as well, hence the catch that
    // rethrows. The old items are already cleared by then, so the list keeps just the rows added
    // before the error.
    try {
        Clear();
        host->ForEachRow(MsLoginsSQL(version, ""), [&](TDataSet& row) {
            TMSLogin* login = Add();
            // Set before the name and fields are filled and cleared after them, so the whole fill
            // happens with the item marked as loading.
            login->LoadingBit = true;
            login->SetName(MsRowText(row, IsMsSql2000OrLater(version) ? "Name" : "LoginName"));
            login->LoadFromRow(row, version);
            login->LoadingBit = false;
        });
    } catch (...) {
        Loading = false;
        EndUpdate();
        throw;
    }
    Loading = false;
    EndUpdate();
}

} // namespace orvex
