#pragma once
// Options of the migration product, kept in "config.xml" after the shared ones: recent
// connections and servers, the last destination login, the script folder, the SQL-log defaults
// and the automatic saving of detailed logs. Connection strings in the recent list are stored
// with their passwords sealed (metadata/PasswordCoding.h).
#include "products/ProductConsts.h"
#include "framework/BaseOptions.h"

#include <string>

namespace orvex {

class TMigrateOptions : public TBaseOptions {
    ORVEX_PERSISTENT(TMigrateOptions, TBaseOptions)
    // Defaults; with a known documents folder the product's folder there and its "Projects" and
    // "Logs" folders are named and created (failures leave the values as they are).
    TMigrateOptions();

    // After the base load: the recent connection strings decoded; ProjectDirectory and
    // AutoLogDir created when named and missing.
    bool Load() override;
    // AppVersion := the program's file version; recent connection strings are written sealed.
    void Save() override;

    TStringList ConnectionStringMRUList; // recent OLE DB connection strings
    TStringList AccessFileMRUList;       // recent Access files
    TStringList FileDSNMRUList;          // recent file data sources
    TStringList HostMRUList;             // recent servers
    std::string Host;                    // last destination server
    std::string Port;
    std::string Login;
    std::string ScriptDirectory;         // folder of script files
    bool EnableSQLLog = false;           // default of the project's SQL statement log
    bool SQLLogFailedOnly = true;
    std::string SQLLogFileName;
    bool EnableAutoLogSaving = true;     // a detailed log is saved after every run
    std::string AutoLogDir;
    std::string AppVersion;              // written at every save

    void SetConnectionStringMRUList(const TStringList& list) { ConnectionStringMRUList.Assign(list); }
    void SetAccessFileMRUList(const TStringList& list) { AccessFileMRUList.Assign(list); }
    void SetFileDSNMRUList(const TStringList& list) { FileDSNMRUList.Assign(list); }
    void SetHostMRUList(const TStringList& list) { HostMRUList.Assign(list); }

protected:
    // The documents folder the defaults are made under; empty when unknown.
    explicit TMigrateOptions(const std::string& documentsFolder);

private:
    void MakeFolders(const std::string& documentsFolder);
};

class TMsOptions : public TMigrateOptions {
    ORVEX_PERSISTENT(TMsOptions, TMigrateOptions)
    TMsOptions() = default;

protected:
    explicit TMsOptions(const std::string& documentsFolder) : TMigrateOptions(documentsFolder) {}
};

} // namespace orvex
