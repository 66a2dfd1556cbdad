#pragma once
// File groups and physical files of a SQL Server database, and the file clauses of its
// CREATE DATABASE statement.
#include "metadata/mssql/MsObject.h"

#include <cstdint>
#include <string>

namespace orvex {

class TMSDatabase;

// Pages of 8 KB as a DDL size: "0", "<n> MB" for whole megabytes, else "<n> KB".
std::string FormatFileSize(std::int64_t pages);

class TMSFileGroup : public TMSItemWOTran {
public:
    using TMSItemWOTran::TMSItemWOTran;

    bool GetIsDefault() const { return FIsDefault; }
    void SetIsDefault(bool value) { SetMarked(FIsDefault, value, 1); }
    bool GetIsReadOnly() const { return FIsReadOnly; }
    void SetIsReadOnly(bool value) { SetMarked(FIsReadOnly, value, 2); }
    int GroupId = 0;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    bool HasDependencies() const override { return false; }
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

private:
    bool FIsDefault = false;
    bool FIsReadOnly = false;
};

class TMSFile : public TMSItemWOTran {
public:
    using TMSItemWOTran::TMSItemWOTran;

    int GetSize() const { return FSize; }
    void SetSize(int value) { SetMarked(FSize, value, 1); }
    int GetMaxSize() const { return FMaxSize; }
    void SetMaxSize(int value) { SetLimited(FMaxSize, value, 2); }
    int GetFileGrowth() const { return FFileGrowth; }
    void SetFileGrowth(int value) { SetLimited(FFileGrowth, value, 3); }
    bool IsInPercent = false;

    int FileId = 0;
    std::string PhysicalName;
    std::string GroupName;   // empty for log files
    std::int64_t StatusWord = 0;
    bool IsLogFile = false;

    // The file's NAME, FILENAME, SIZE, MAXSIZE and FILEGROWTH inside CREATE DATABASE and ADD FILE.
    std::string GetFileSpec() const;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    bool HasDependencies() const override { return false; }
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

private:
    // 0 and below all mean "none": moving between them records nothing.
    void SetLimited(int& field, int value, int flag);
    int FSize = 0;
    int FMaxSize = 0;
    int FFileGrowth = 0;
};

class TMSFiles : public TMSBaseCollection {
public:
    explicit TMSFiles(TMetaPersistent* owner) : TMSBaseCollection(owner, TMetaItemClass::Of<TMSFile>()) {}
    TMSFile* GetItem(int index) const { return static_cast<TMSFile*>(TMSBaseCollection::GetItem(index)); }
    TMSFile* Add() { return static_cast<TMSFile*>(TMSBaseCollection::Add()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    // "  ( NAME = …, FILENAME = … )" of every file of that group (empty: the files without a group), one a line.
    std::string GetFileSpecs(const std::string& groupName) const;
};

class TMSFileGroups : public TMSBaseCollection {
public:
    explicit TMSFileGroups(TMetaPersistent* owner) : TMSBaseCollection(owner, TMetaItemClass::Of<TMSFileGroup>()) {}
    TMSFileGroup* GetItem(int index) const { return static_cast<TMSFileGroup*>(TMSBaseCollection::GetItem(index)); }
    TMSFileGroup* Add() { return static_cast<TMSFileGroup*>(TMSBaseCollection::Add()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    // The ON clauses of the groups with files; groups without files go into extraScript as
    // ADD FILEGROUP statements.
    void GetDataFileClauses(std::string& clauses, std::string& extraScript) const;
    // The files of no group: the LOG ON clause.
    std::string GetLogFileClause() const;
};

std::string MsFileGroupsSQL(const std::string& name);
std::string MsFilesSQL(const std::string& name);
// "ALTER DATABASE [db]\r\n<clause>\r\nGO"
std::string MsAlterDatabaseSQL(const std::string& database, const std::string& clause);

} // namespace orvex
