#pragma once
// Principals of a SQL Server database: users, aliases, roles and application roles, with role
// membership and statement permissions.
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsGrants.h"
#include "metadata/mssql/MsObject.h"

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

class TMSDatabase;

// Statement permissions (bit, text): 0 CREATE DATABASE ... 8 BACKUP LOG.
extern const char* const MsStatementPermissionNames[9];
// The texts of the set bits in table order joined by ", "; "ALL" for all nine.
std::string MsStatementPermissionList(std::uint16_t mask);

// Edit state of a membership entry.
enum TMSMemberTag { msmtLoaded = 0, msmtAdd = 1, msmtRemove = 2 };
struct TMSMemberEntry {
    std::string Name;
    TMSMemberTag Tag = msmtLoaded;
};

class TMSUser : public TMSItemWOTran {
public:
    using TMSItemWOTran::TMSItemWOTran;

    const std::string& GetLogin() const { return FLogin; }
    void SetLogin(const std::string& value);
    TMSUserType GetUserKind() const { return FUserKind; }
    void SetUserKind(TMSUserType value);
    const std::string& GetDefaultSchema() const { return FDefaultSchema; }
    void SetDefaultSchema(const std::string& value);
    // The application role's password (never logged or shown).
    const std::string& GetPassword() const { return FPassword; }
    void SetPassword(const std::string& value);

    // The kind as read: stored without recording a change.
    void StoreUserKind(TMSUserType value) { FUserKind = value; }
    bool IsRole() const { return FUserKind == msutSqlRole || FUserKind == msutAppRole; }

    int PrincipalId = 0;
    TDateTime CreateDate = 0, UpdateDate = 0;
    bool HasDbAccess = false;
    std::vector<TMSMemberEntry> Members;   // members of this role
    std::vector<TMSMemberEntry> Roles;     // roles this principal belongs to
    std::uint16_t GrantMask = 0, RevokeMask = 0, DenyMask = 0;
    std::array<int, 9> StatementStates{};  // 0 none, 1 denied, 2 granted, 3 with grant option
    // Permissions on securables; their changes are scripted with flag 4.
    std::unique_ptr<TMSGrants> Grants = std::make_unique<TMSGrants>(this);

    std::string GetDefaultSchemaName() const override { return FDefaultSchema; }
    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void Save() override;
    void Revert() override;
    void LoadFromRow(TDataSet& row) override;
    bool UsesTransaction() const override;
    std::string GetDropSQL(const std::string& name) override;
    bool HasDependencies() const override { return false; }
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

    // Feeds one membership row (member, role) and one statement-permission row.
    void AddMembershipRow(TDataSet& row);
    void AddPermissionRow(TDataSet& row);
    // The statements of the changed permissions on securables.
    virtual std::string GetObjectGrantsSQL();

private:
    void ReadDetails();

    std::string FLogin;
    TMSUserType FUserKind = msutNTUser;
    std::string FDefaultSchema;
    std::string FPassword;
};

class TMSUsers : public TMSBaseCollection {
public:
    explicit TMSUsers(TMetaPersistent* owner) : TMSBaseCollection(owner, TMetaItemClass::Of<TMSUser>()) {}
    TMSUser* GetItem(int index) const { return static_cast<TMSUser*>(TMSBaseCollection::GetItem(index)); }
    TMSUser* Add() { return static_cast<TMSUser*>(TMSBaseCollection::Add()); }
    TMSUser* FindByName(const std::string& name) const;
    void Assign(const TMetaCollection& source) override;
    void LoadItems() override;
    void LoadRow(TDataSet& row, bool namesOnly) override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

bool IsMsSystemPrincipalName(const std::string& name);
TMSUserType MsUserKindFromRow(TDataSet& row, int version);
std::string MsUsersSQL(int version, const std::string& name);
// One principal (name; role also matches as role) or all (empty name).
std::string MsMembershipSQL(const std::string& name, bool role);
// One principal (id >= 0) or all users (id < 0).
std::string MsStatementPermissionsSQL(int principalId);

TMSUsers* MsUsersOf(const TMSDatabase& database);

} // namespace orvex
