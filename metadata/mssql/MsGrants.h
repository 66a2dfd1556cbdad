#pragma once
// Permissions of the SQL Server model: a database user's permissions on securables, the
// permissions granted on one table, view, procedure or function, and a login's server and
// database permissions with the server's built-in permission list.
#include "metadata/mssql/MsObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvex {

class TMSUser;
class TMSHost;
class TMSLogin;

using TMSPermissionStates = std::array<std::uint8_t, 14>;   // 0 none, 1 denied, 2 granted, 3 with grant option
using TMSAppliedAsArr = std::array<std::string, 14>;

struct TMSColPermissionInfo {
    TMSPermissionStates Current{}, Baseline{};
    TMSAppliedAsArr AppliedAs;
};

// One securable of one user.
class TMSGrant {
public:
    TMSPermissionStates Current{}, Baseline{};
    TMSAppliedAsArr AppliedAs;
    // column key (a column id in decimal while read from a 2000 server) -> its states
    std::vector<std::pair<std::string, TMSColPermissionInfo>> Columns;
    bool Modified = false;
    std::string Name;
    std::uint8_t ClassCode = 11;
    int CatalogId = 0;
    std::string Owner;

    int AddColumn(const std::string& key);
    // Exact key first, else the last key equal ignoring case; -1 when none.
    int IndexOfColumn(const std::string& key) const;
    void ClearModifications();
    // The securable as written after ON.
    std::string SecurableText() const;
    std::string GetSQL(const std::string& userName) const;
};

class TMSGrants {
public:
    explicit TMSGrants(TMSUser* user) : FUser(user) {}
    TMSUser* GetUser() const { return FUser; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TMSGrant* GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
    // A new grant at the front.
    TMSGrant* Add() { return Insert(0); }
    TMSGrant* Insert(int index);
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    // Copies are added at the front, so the copy lists the grants in reverse order.
    void Assign(const TMSGrants& source);
    void Refresh();
    std::string GetSQL() const;
    void ClearModifications();

private:
    TMSGrant* Append();
    TMSUser* FUser;
    std::vector<std::unique_ptr<TMSGrant>> FItems;
};

// The statements of everything granted or denied on one object (read from sysprotects);
// columnNames name the object's columns by zero-based index.
std::string MsObjectGrantsSQL(const TMSBaseItem& object, int catalogId, const std::vector<std::string>& columnNames);

// ---- login permissions (2005 and later) ---------------------------------------------------

struct TMSBuiltinPermission {
    std::uint8_t ClassCode = 0;
    std::string Name;
    std::string Type;
};

class TMSBuiltinPermissions {
public:
    explicit TMSBuiltinPermissions(TMSHost* host) : FHost(host) {}
    std::vector<TMSBuiltinPermission> Items;
    bool Loaded = false;
    void Refresh();
    // Reads the list once, when it is first needed.
    void EnsureLoaded();
    const TMSBuiltinPermission* FindByType(int classCode, const std::string& type) const;
    const TMSBuiltinPermission* FindByName(int classCode, const std::string& name) const;
    std::string GetPermissionName(int classCode, const std::string& type) const;

private:
    TMSHost* FHost;
};

class TMSBaseGrants;

// One securable of one login: permissions as "TYPE=state letter" pairs.
class TMSBaseGrant {
public:
    explicit TMSBaseGrant(TMSBaseGrants* grants) : FGrants(grants) {}
    virtual ~TMSBaseGrant() = default;
    TMSLogin* GetLogin() const;
    virtual std::string GetSQL() const { return {}; }
    int MajorId = -1;
    std::string Name;
    std::uint8_t ClassCode = 0;
    std::vector<std::pair<std::string, std::string>> Loaded, ToApply;
    void SetLoaded(const std::string& type, const std::string& state);

protected:
    // The four statements (grant, with grant option, revoke, deny) of ToApply with that suffix.
    std::string Statements(const std::string& suffix) const;

private:
    TMSBaseGrants* FGrants;
};

class TMSServerGrant : public TMSBaseGrant {
public:
    using TMSBaseGrant::TMSBaseGrant;
    std::string GetSQL() const override;
};

class TMSDatabaseGrant : public TMSBaseGrant {
public:
    using TMSBaseGrant::TMSBaseGrant;
    std::string GetSQL() const override;
};

class TMSBaseGrants {
public:
    explicit TMSBaseGrants(TMSLogin* login) : FLogin(login) {}
    virtual ~TMSBaseGrants() = default;
    TMSLogin* GetLogin() const { return FLogin; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TMSBaseGrant* GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
    virtual TMSBaseGrant* Add() = 0;
    TMSBaseGrant* FindById(int classCode, int majorId) const;
    TMSBaseGrant* FindByName(int classCode, const std::string& name) const;
    virtual std::string GetSQL() const;
    virtual void Refresh() {}

protected:
    std::vector<std::unique_ptr<TMSBaseGrant>> FItems;

private:
    TMSLogin* FLogin;
};

class TMSServerGrants : public TMSBaseGrants {
public:
    using TMSBaseGrants::TMSBaseGrants;
    TMSBaseGrant* Add() override;
    std::string GetSQL() const override;
    void Refresh() override;
};

class TMSDatabaseGrants : public TMSBaseGrants {
public:
    using TMSBaseGrants::TMSBaseGrants;
    TMSBaseGrant* Add() override;
    void Refresh() override;
};

std::string MsUserGrantsSQL(int version, int principalId, const std::string& userName);
std::string MsServerGrantsSQL(const std::string& loginName);
// Empty when no database remains (names holding ":" are skipped).
std::string MsDatabaseGrantsSQL(const std::vector<std::string>& databases, const std::string& loginName);

} // namespace orvex
