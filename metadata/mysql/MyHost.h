#pragma once
// A MySQL server as a whole: its databases, accounts with their privileges, variables and
// process list, reached directly or through an SSH tunnel.
#include "metadata/MetaDatabase.h"
#include "metadata/MetaItems.h"
#include "metadata/mysql/MyClient.h"
#include "metadata/mysql/SshTunnel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvex {

class TMyHost;
class TMyUser;

// Object kinds of a grant entry.
namespace myGrantKind {
inline constexpr std::uint8_t Server = 0, Database = 1, Table = 2, Procedure = 3, Function = 4, Package = 5,
                             PackageBody = 6, Column = 9;
}

class TMyGrant : public TMetaGrant {
public:
    explicit TMyGrant(TMetaGrants* grants) : TMetaGrant(grants) {}
    std::uint32_t Privileges = 0;  // what the server grants now
    std::uint32_t GrantMask = 0;   // to grant at the next apply
    std::uint32_t RevokeMask = 0;  // to revoke at the next apply
    std::uint8_t ObjectKind = myGrantKind::Server;
    // The names of the object as the server holds them ("*" for every one); when empty, the
    // object text split at its dots.
    std::vector<std::string> ObjectParts;
    // Privileges the server's catalog lists for the entry that the bits do not hold (DELETE
    // HISTORY, SLAVE MONITOR, ...), as the server names them: granted with the bits.
    std::vector<std::string> ExtraPrivileges;
    // The privilege list of a GRANT of the bits with the extra privileges.
    std::string PrivilegeList(std::uint32_t bits, int version, const std::string& column) const;
    bool GetModified() const override { return TMetaGrant::GetModified() || FMyModified; }
    void SetMyModified(bool value) { FMyModified = value; }
    // The GRANT statement of the current privileges.
    std::string GetText() const override;
    void Assign(const TMetaGrant& source) override;

private:
    bool FMyModified = false;
};

class TMyGrants : public TMetaGrants {
public:
    explicit TMyGrants(TMetaUser* user) : TMetaGrants(user, TItemClass::Of<TMyGrant>()) {}
    TMyGrant* GetItem(int index) const { return static_cast<TMyGrant*>(TMetaGrants::GetItem(index)); }
    std::int32_t MaxConnectionsPerHour = 0;
    std::int32_t MaxUpdatesPerHour = 0;
    std::int32_t MaxQueriesPerHour = 0;
    std::int32_t MaxUserConnections = 0;
    bool LimitsModified = false;
    void Assign(const TMetaGrants& source) override;
    // "MAX_... n" of the limits that are set, blank-separated; empty for none.
    std::string LimitsText() const;

    int FindGrant(const std::string& objectText, std::uint8_t kind) const;
    TMyGrant* FindOrAddGrant(const std::string& objectText, std::uint8_t kind);
    // The same for an object given by its names, which may hold dots of their own.
    TMyGrant* FindOrAddGrant(const std::vector<std::string>& parts, std::uint8_t kind);
    std::string GetText() const override;
    void LoadGrants() override;
    void ApplyGrants() override;
    // Reads one row of a grant table at its level ("user", "db", "tables_priv", "columns_priv",
    // "procs_priv").
    void ReadRow(const std::string& table, TMyQuery& row, int version);
    // The host when the user stands in the accounts of a TMyHost.
    TMyHost* GetHost() const;
    // 'name'@'host' as string literals.
    std::string AccountLiteral() const;
};

class TMyUser : public TMetaUser {
public:
    explicit TMyUser(TMetaUsers* users);
    void SetName(const std::string& text) override;
    const std::string& GetHost() const { return Host; }
    void SetHost(const std::string& host);
    TMyGrants* GetMyGrants() const { return static_cast<TMyGrants*>(GetGrants()); }
    // CREATE USER for a new account, RENAME USER after a rename, else empty.
    std::string GetAccountSQL() const;
    // The account statement, then the grants, then the roles, proxies and default role.
    void Apply();
    // GRANT role, GRANT PROXY and SET DEFAULT ROLE of the account, each ending in ";".
    std::vector<std::string> LinkStatements() const;
    void Refresh() override { GetGrants()->Refresh(); }
    bool IsNewAccount() const { return FNewAccount; }
    TMyHost* GetMyHost() const;
    void Assign(const TMetaUser& source) override;

    // What the server holds of the account beyond its privilege entries, carried to a new one.
    bool IsRole = false;
    std::string AuthPlugin;      // the authentication plugin
    std::string AuthString;      // the password hash as the server keeps it
    std::string RequireSSL;      // "SSL" or "X509"; empty for none
    std::vector<std::pair<std::string, bool>> Roles;    // granted roles, with ADMIN OPTION
    std::string DefaultRole;
    std::vector<std::pair<std::string, bool>> Proxies;  // 'user'@'host' proxied, with GRANT OPTION
    // What the server holds of the account that this model cannot write: a new account made from
    // it is refused by name while it is not empty.
    std::vector<std::string> Uncarried;

protected:
    std::unique_ptr<TMetaGrants> CreateGrants() override { return std::make_unique<TMyGrants>(this); }

private:
    bool FHostChanged = false;
    std::string FOldHost;
    bool FNameChanged = false;
    std::string FOldName;
    bool FNewAccount = true;
};

class TMyUsers : public TMetaUsers {
public:
    explicit TMyUsers(THost* host) : TMetaUsers(host, TItemClass::Of<TMyUser>()) {}
    TMyUser* GetItem(int index) const { return static_cast<TMyUser*>(TMetaUsers::GetItem(index)); }
    TMyUser* FindAccount(const std::string& user, const std::string& host) const;
    TMyUser* FindOrAddAccount(const std::string& user, const std::string& host);
    void LoadUsers() override;
};

class TMyVariable : public TVariable {
public:
    explicit TMyVariable(TVariables* variables) : TVariable(variables) {}
    bool IsStatus = false;
    void Assign(const TVariable& source) override;
};

class TMyVariables : public TVariables {
public:
    explicit TMyVariables(THost* host) : TVariables(host, TItemClass::Of<TMyVariable>()) {}
    TMyVariable* GetItem(int index) const { return static_cast<TMyVariable*>(TVariables::GetItem(index)); }
    // Exact, case-sensitive name.
    TMyVariable* FindVariable(const std::string& name) const;
    void LoadVariables() override;
};

class TMyProcess : public TProcess {
public:
    explicit TMyProcess(TProcesses* processes) : TProcess(processes) {}
    std::int32_t Time = 0;
    std::int32_t Id = 0;
    std::string Db, User, Host, State, Command, Info;
    void Assign(const TProcess& source) override;
};

class TMyProcesses : public TProcesses {
public:
    explicit TMyProcesses(THost* host) : TProcesses(host, TItemClass::Of<TMyProcess>()) {}
    TMyProcess* GetItem(int index) const { return static_cast<TMyProcess*>(TProcesses::GetItem(index)); }
    void LoadProcesses() override;
};

class TMyHost : public THost, public ISSHTunnelSettings, public IHttpTunnelSettings {
public:
    TMyHost();
    ~TMyHost() override;

    std::string GetLogin() const override { return FConnection.UserName; }
    std::string GetPassword() const override { return FConnection.Password; }
    void SetLogin(const std::string& text) override;
    void SetHostName(const std::string& text) override;
    void SetPassword(const std::string& text) override;
    bool GetConnected() const override { return FConnection.Connected(); }
    void SetConnected(bool value) override;
    void SetDatabaseName(const std::string&) override {}
    std::string GetDatabaseName() const override { return {}; }
    bool Login() override;
    void Disconnect() override;
    void GetDatabaseNames(TStringList& list) override;
    // Accounts, then variables and processes.
    void RefreshUsers();

    const std::string& GetPort() const { return FPort; }
    void SetPort(const std::string& text);
    std::string ClientCharset;
    TDBConnectionType DBConnectionType = dbctDirect;

    // Runs a statement when connected; does nothing otherwise.
    void ExecuteHostSQL(const std::string& sql);
    void CreateDatabase(const std::string& name, const std::string& charset, const std::string& collation);
    int ServerVersionNumber() const;
    std::string ServerVersionText() const;
    bool SupportsTransactions() const { return DBConnectionType != dbctHTTP && ServerVersionNumber() >= 32315; }
    std::string Literal(std::string_view text) const { return FConnection.Literal(text); }

    TMyConnection& Connection() { return FConnection; }
    TMyUsers* GetMyUsers() const { return static_cast<TMyUsers*>(GetUsers()); }
    TMyVariables* GetVariables() const { return FVariables.get(); }
    TMyProcesses* GetProcesses() const { return FProcesses.get(); }

    // ISSHTunnelSettings
    std::string GetSSHLogin() const override { return FSSHLogin; }
    void SetSSHLogin(const std::string& value) override { FSSHLogin = value; }
    std::string GetSSHPassword() const override { return FSSHPassword; }
    void SetSSHPassword(const std::string& value) override { FSSHPassword = value; }
    std::string GetSSHHost() const override { return FSSHHost; }
    void SetSSHHost(const std::string& value) override { FSSHHost = value; }
    int GetSSHPort() const override { return FSSHPort; }
    void SetSSHPort(int value) override { FSSHPort = value; }
    std::string GetSSHKeyFile() const override { return FSSHKeyFile; }
    void SetSSHKeyFile(const std::string& value) override { FSSHKeyFile = value; }
    std::string GetSSHKeyPassphrase() const override { return FSSHKeyPassphrase; }
    void SetSSHKeyPassphrase(const std::string& value) override { FSSHKeyPassphrase = value; }
    int GetSSHLocalPort() const override { return FSSHLocalPort; }
    void SetSSHLocalPort(int value) override { FSSHLocalPort = value; }
    bool GetUseSSH() const override { return DBConnectionType == dbctSSH; }
    void SetUseSSH(bool value) override;
    bool GetSSHUseKeyFile() const override { return FSSHUseKeyFile; }
    void SetSSHUseKeyFile(bool value) override { FSSHUseKeyFile = value; }
    std::string GetHttpProxy() const override { return FHttpProxy; }
    void SetHttpProxy(const std::string& value) override { FHttpProxy = value; }
    bool GetUseHttp() const override { return DBConnectionType == dbctHTTP; }
    void SetUseHttp(bool value) override;

protected:
    std::unique_ptr<TMetaUsers> CreateUsers() override { return std::make_unique<TMyUsers>(this); }

private:
    void ChangeConnectionSetting(std::string& setting, const std::string& text);

    TMyConnection FConnection;
    std::string FPort = "3306";
    std::string FHttpProxy;
    std::string FSSHLogin;
    std::string FSSHPassword;
    std::string FSSHHost;
    int FSSHPort = 22;
    std::string FSSHKeyFile;
    std::string FSSHKeyPassphrase;
    bool FSSHUseKeyFile = false;
    int FSSHLocalPort = 0;
    std::unique_ptr<TMyVariables> FVariables;
    std::unique_ptr<TMyProcesses> FProcesses;
};

// A port text as a number; "'%s' is not a valid integer value" otherwise.
int MyPortNumber(const std::string& text);

} // namespace orvex
