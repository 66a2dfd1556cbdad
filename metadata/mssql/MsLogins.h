#pragma once
// Logins of a SQL Server instance: read from master..syslogins, changed through the login system
// procedures.
#include "metadata/DataSet.h"
#include "metadata/MetaItems.h"
#include "metadata/mssql/MsGrants.h"

#include <cstdint>
#include <string>

namespace orvex {

class TMSHost;

// Fixed server roles by bit: sysadmin ... bulkadmin.
extern const char* const MsServerRoleNames[8];

class TMSLogin : public TMetaUser {
public:
    explicit TMSLogin(TMetaUsers* users) : TMetaUser(users), ServerGrants(this), DatabaseGrants(this) {}

    bool DenyLogin = false;
    bool IsNTName = false;   // a Windows login
    bool IsNTUser = false;
    std::string DefaultDatabase;
    std::string DefaultLanguage;   // the language's alias
    std::string LanguageName;
    std::string LoginName;
    TDateTime CreateDate = 0, UpdateDate = 0;
    std::uint8_t Roles = 0, LoadedRoles = 0;
    // bit 1 deny or grant access, bit 2 default database, bit 3 default language
    std::uint8_t ChangeFlags = 0;
    bool NewLogin = true;
    TMSServerGrants ServerGrants;
    TMSDatabaseGrants DatabaseGrants;

    // One character of code 0 stands for no password.
    bool HasPassword() const { return !Password.empty() && Password != std::string(1, '\0'); }
    TMSHost* GetHost() const;
    void LoadFromRow(TDataSet& row, int version);
    std::string GetCreateSQL() const;
    std::string GetChangeScript() const;
    // The login's own statements, without its permissions.
    std::string ChangeStatements() const;
    // Runs the change script on the server, then forgets the change.
    void Apply();
    void Refresh() override;
    void Assign(const TMetaUser& source) override;
};

class TMSLogins : public TMetaUsers {
public:
    explicit TMSLogins(THost* host) : TMetaUsers(host, TItemClass::Of<TMSLogin>()) {}
    TMSLogin* GetItem(int index) const { return static_cast<TMSLogin*>(TMetaUsers::GetItem(index)); }
    TMSLogin* Add() { return static_cast<TMSLogin*>(TMetaUsers::Add()); }
    TMSLogin* FindByName(const std::string& name) const;
    void LoadUsers() override { Refresh(); }
    void Refresh();
};

std::string MsLoginsSQL(int version, const std::string& name);

} // namespace orvex
