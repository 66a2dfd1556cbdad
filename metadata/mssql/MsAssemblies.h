#pragma once
// CLR assemblies of a SQL Server 2005 or later database.
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsObject.h"

#include <string>
#include <vector>

namespace orvex {

struct TMSAssemblyFile {
    std::string Name;   // file name or path
    int FileId = 0;     // catalog file_id of a loaded file, 0 for a file added here
    bool operator==(const TMSAssemblyFile&) const = default;
};

class TMSAssembly : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;

    const std::vector<TMSAssemblyFile>& GetFiles() const { return FFiles; }
    // Every change of the file list is a change of the assembly's files.
    void SetFiles(const std::vector<TMSAssemblyFile>& files);
    void AddFile(const std::string& name);
    TMSAssemblyPermission GetPermission() const { return FPermission; }
    void SetPermission(TMSAssemblyPermission value) { SetMarked(FPermission, value, 2); }
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool value) { SetMarked(FVisible, value, 3); }
    // Only adds UNCHECKED DATA to an ALTER written for other reasons.
    bool UnCheckData = false;

    int AssemblyId = 0;
    TDateTime CreateDate = 0;
    std::string ClrName;
    // The file names as last read from the catalog: the file clauses are the difference.
    std::vector<std::string> LoadedFiles;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    // Changes applied with the database's script: the files are the server's now.
    void ClearModifications(bool keep) override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    // No rename reaches the server: the assembly takes back the recorded name.
    std::string GetRenameSQL(const std::string& oldName) override;

    void AddFileRow(TDataSet& row);
    void KeepLoadedFiles();

private:
    std::vector<TMSAssemblyFile> FFiles;
    TMSAssemblyPermission FPermission = msapSafe;
    bool FVisible = true;
};

class TMSAssemblies : public TMSBaseObjCollection {
public:
    explicit TMSAssemblies(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSAssembly>()) {}
    TMSAssembly* GetItem(int index) const { return static_cast<TMSAssembly*>(TMSBaseObjCollection::GetItem(index)); }
    TMSAssembly* Add() { return static_cast<TMSAssembly*>(TMSBaseObjCollection::Add()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    void LoadItems() override;
};

std::string MsAssembliesSQL(const std::string& name);
// The files of one assembly (empty name: of all, ordered by assembly).
std::string MsAssemblyFilesSQL(const std::string& name);
std::string MsAssemblyDependentsSQL(const std::string& name);

} // namespace orvex
