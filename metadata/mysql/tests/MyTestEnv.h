#pragma once
// The MariaDB test server of the ODBC fixtures and the sshd of ssh-test-server.sh, as the tests
// of this folder reach them; the registry and the machine key live in a temp folder.
#include "metadata/PasswordCoding.h"
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyHost.h"
#include "metadata/mysql/MyTexts.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace orvex::testing {

inline const std::string kTestLogin = "orvex";
inline const std::string kAdminLogin = "orvex_admin";
inline const std::string kTestPassword = "Orvex;Pa}ss{1";
inline const std::string kTestDatabase = "orvex_test";

inline std::string ReadStateFile(const char* variable, const std::string& file)
{
    const char* dir = std::getenv(variable);
    if (dir == nullptr)
        return {};
    std::ifstream in(std::filesystem::path(dir) / file);
    std::string text;
    std::getline(in, text);
    return text;
}

inline std::string MariaDbPort() { return ReadStateFile("ORVEX_ODBC_TEST_DIR", "mariadb/port"); }
inline int SshPort() { return std::atoi(ReadStateFile("ORVEX_SSH_TEST_DIR", "port").c_str()); }
inline std::string SshUser() { return ReadStateFile("ORVEX_SSH_TEST_DIR", "user"); }
inline std::string SshKeyFile() { return std::string(std::getenv("ORVEX_SSH_TEST_DIR")) + "/client_key"; }
inline std::string SshHostKey() { return ReadStateFile("ORVEX_SSH_TEST_DIR", "host_key.pub"); }

inline void SetDirect(TMyDatabase& db, const std::string& login = kTestLogin, const std::string& name = kTestDatabase)
{
    db.SetHost("127.0.0.1");
    db.SetPort(MariaDbPort());
    db.SetLogin(login);
    db.SetPassword(kTestPassword);
    db.SetName(name);
}

inline void SetThroughSsh(TMyDatabase& db)
{
    SetDirect(db);
    db.DBConnectionType = dbctSSH;
    db.SetSSHHost("127.0.0.1");
    db.SetSSHPort(SshPort());
    db.SetSSHLogin(SshUser());
    db.SetSSHUseKeyFile(true);
    db.SetSSHKeyFile(SshKeyFile());
}

inline void SetAdminHost(TMyHost& host)
{
    host.SetHostName("127.0.0.1");
    host.SetPort(MariaDbPort());
    host.SetLogin(kAdminLogin);
    host.SetPassword(kTestPassword);
}

// A database of the test server made empty for one test, through the administrative login, and
// dropped again at its end.
class TScratchDatabase {
public:
    explicit TScratchDatabase(std::string name) : FName(std::move(name))
    {
        SetAdminHost(FHost);
        FHost.Login();
        Drop();
        FHost.CreateDatabase(FName, "utf8mb4", "utf8mb4_general_ci");
    }
    ~TScratchDatabase()
    {
        try {
            Drop();
        } catch (const std::exception&) {
        }
    }
    void Drop() { FHost.ExecuteHostSQL("DROP DATABASE IF EXISTS " + QuoteMySqlName(FName, 50100)); }
    TMyHost& Host() { return FHost; }

private:
    std::string FName;
    TMyHost FHost;
};

// A database model opened through the administrative login.
inline std::unique_ptr<TMyDatabase> OpenAdmin(const std::string& name)
{
    auto db = std::make_unique<TMyDatabase>();
    SetDirect(*db, kAdminLogin, name);
    EXPECT_TRUE(db->Open());
    return db;
}

// Registry hives and the machine key of this process in a temp folder.
class TMyTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A new folder of this process's own: one named after the process id may be the leftover
        // of a killed earlier process (of this or another build tree), whose registry keeps
        // the host key of another test gateway under the same address.
        std::string folder = (std::filesystem::temp_directory_path() / "orvex-mysql-tests-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder for the registry and the machine key");
        FFolder = folder;
        TRegistryLocation::SetDefault(TRegistryLocation::InFolder(FFolder));
        SetMachineKeySettings(TMachineKeySettings::ForFile((FFolder / "machine.key").string()));
    }
    void TearDown() override
    {
        TRegistryLocation::ResetDefault();
        SetMachineKeySettings({});
        std::error_code ec;
        std::filesystem::remove_all(FFolder, ec);
    }

private:
    std::filesystem::path FFolder;
};

} // namespace orvex::testing
