#pragma once
// Item bases that server models specialise: columns, indexes, foreign keys, tables, functions,
// reports, and the server-level lists of users, grants, variables and processes.
#include "framework/Classes.h"
#include "metadata/MetaObject.h"
#include "platform/base/Variant.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvex {

// Failures of report files.
ORVEX_EXCEPTION(EFileReport, Exception);

// ---------------------------------------------------------------------------------------------
// Plain owning list of collection items (items know their list).

template <class Item, class List>
class TItemList : public TMetaPersistent {
public:
    using TItemClass = TClassRef<Item, List>;

    explicit TItemList(TItemClass itemClass) : FItemClass(itemClass) {}
    ~TItemList() override = default;

    const TItemClass& ItemClass() const { return FItemClass; }
    int Count() const { return static_cast<int>(FItems.size()); }
    Item* GetItem(int index) const
    {
        if (index < 0 || index >= Count())
            throw EMetaListError(fmt::format("List index out of bounds ({})", index));
        return FItems[static_cast<std::size_t>(index)].get();
    }
    Item* Add() { return Insert(Count()); }
    Item* Insert(int index)
    {
        if (index < 0 || index > Count())
            throw EMetaListError(fmt::format("List index out of bounds ({})", index));
        auto item = FItemClass.Create(static_cast<List*>(this));
        Item* raw = item.get();
        FItems.insert(FItems.begin() + index, std::move(item));
        return raw;
    }
    void Delete(int index)
    {
        GetItem(index);
        FItems.erase(FItems.begin() + index);
    }
    void Clear() { FItems.clear(); }
    int IndexOf(const Item* item) const
    {
        for (int i = 0; i < Count(); ++i)
            if (FItems[static_cast<std::size_t>(i)].get() == item)
                return i;
        return -1;
    }
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { if (FUpdateCount > 0) --FUpdateCount; }

    // Clears, then appends a copy of every source item (Assign of each).
    void AssignItems(const TItemList& source)
    {
        if (&source == this)
            return;
        BeginUpdate();
        try {
            Clear();
            for (int i = 0; i < source.Count(); ++i)
                Add()->Assign(*source.GetItem(i));
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }

private:
    TItemClass FItemClass;
    std::vector<std::unique_ptr<Item>> FItems;
    int FUpdateCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Columns, indexes, foreign keys, tables, functions

class TMetaField : public TMetaItem {
public:
    explicit TMetaField(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}

    virtual std::string GetTypeName() const { return {}; }
    virtual std::string GetTypeText() const { return {}; }
    virtual void SetPrecision(std::int32_t value);
    virtual void SetSize(std::int32_t value);
    virtual bool IsAutoIncrement() const { return false; }
    void Assign(const TMetaPersistent& source) override;

    std::int32_t GetPrecision() const { return FPrecision; }
    std::int32_t GetSize() const { return FSize; }
    // The type is written with its size.
    bool UseDimension = true;

protected:
    std::int32_t FPrecision = 0;
    std::int32_t FSize = 0;
};

class TMetaIndex : public TMetaItem {
public:
    explicit TMetaIndex(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}

    bool GetUnique() const { return FUnique; }
    void SetUnique(bool value);
    virtual std::string GetColumnsText() const { return {}; }
    void Assign(const TMetaPersistent& source) override;

protected:
    bool FUnique = false;
};

class TMetaForeignKey : public TMetaItem {
public:
    explicit TMetaForeignKey(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}

    const TStringList& GetKeyColumns() const { return FKeyColumns; }
    const TStringList& GetReferencedColumns() const { return FReferencedColumns; }
    const std::string& GetReferencedTable() const { return FReferencedTable; }
    // Each copies the given list (unless it is the key's own) and records kind 4.
    virtual void SetKeyColumns(const TStringList& list);
    virtual void SetReferencedColumns(const TStringList& list);
    virtual void SetReferencedTable(const std::string& text);
    void Assign(const TMetaPersistent& source) override;

protected:
    std::string FReferencedTable;
    TStringList FReferencedColumns;
    TStringList FKeyColumns;
};

using TMetaFields = TTypedMetaCollection<TMetaField, TMetaItemsCollection>;
using TMetaIndices = TTypedMetaCollection<TMetaIndex, TMetaItemsCollection>;
using TMetaForeignKeys = TTypedMetaCollection<TMetaForeignKey, TMetaItemsCollection>;

class TMetaTable : public TMetaItem {
public:
    explicit TMetaTable(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}
    ~TMetaTable() override;

    // Columns and indices, made by the factories on first use.
    TMetaFields* GetFields() const;
    TMetaIndices* GetIndices() const;
    // Column names joined with ", ".
    virtual std::string GetFieldNames() const;
    // The columns for TMetaField (or the columns' item class), the indices for TMetaIndex.
    virtual TMetaItemsCollection* GetSubCollection(std::type_index itemClass) const;
    void RefreshFields();
    void RefreshIndices();

    void Load() override;
    bool GetModified() const override;
    void ClearModifications(bool keep) override;
    void Assign(const TMetaPersistent& source) override;

protected:
    virtual std::unique_ptr<TMetaFields> CreateFields();
    virtual std::unique_ptr<TMetaIndices> CreateIndices();

private:
    mutable std::unique_ptr<TMetaFields> FFields;
    mutable std::unique_ptr<TMetaIndices> FIndices;
    mutable bool FFieldsMade = false;
    mutable bool FIndicesMade = false;
};

class TMetaTables : public TTypedMetaCollection<TMetaTable, TMetaItemsCollection> {
public:
    explicit TMetaTables(TMetaPersistent* owner, TMetaItemClass itemClass = TMetaItemClass::Of<TMetaTable>())
        : TTypedMetaCollection(owner, itemClass) {}
};

class TMetaUDF : public TMetaItem {
public:
    explicit TMetaUDF(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}
    const std::string& GetLibName() const { return FLibName; }
    void SetLibName(const std::string& text);
    void Assign(const TMetaPersistent& source) override;

private:
    std::string FLibName;
};

using TMetaUDFs = TTypedMetaCollection<TMetaUDF, TMetaItemsCollection>;

// ---------------------------------------------------------------------------------------------
// Reports

inline constexpr std::uint8_t rfDatabase = 31;   // kept by the derived model
inline constexpr std::uint8_t rfFileFrf = 32;    // a ".frf" file in the report folder
inline constexpr std::uint8_t rfFileFrp = 33;    // a ".frp" file in the report folder

class TMetaReport : public TMetaItem {
public:
    explicit TMetaReport(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}

    std::uint8_t GetFormat() const { return FFormat; }
    void SetFormat(std::uint8_t format) { FFormat = format; }
    TBytes& Content() { return FContent; }
    const TBytes& Content() const { return FContent; }

    // File reports: reads the file, then the object load.
    void Load() override;
    // File reports: deletes, renames or writes the file as the log asks, then the object save.
    void Save() override;
    void ClearModifications(bool keep) override;
    // Moves the report file to the trash.
    virtual void Delete();
    void Assign(const TMetaPersistent& source) override;
    void BeforeDestruction() override;

    bool IsFileReport() const { return FFormat == rfFileFrf || FFormat == rfFileFrp; }
    // The file for a name under the database's report folder (empty without a manager database).
    std::filesystem::path GetFilePath(const std::string& name) const;

private:
    // The database when it is a connected manager database.
    bool FilesAvailable() const;

    std::uint8_t FFormat = rfDatabase;
    TBytes FContent;
};

class TMetaReports : public TTypedMetaCollection<TMetaReport, TMetaItemsCollection> {
public:
    explicit TMetaReports(TMetaPersistent* owner, TMetaItemClass itemClass = TMetaItemClass::Of<TMetaReport>())
        : TTypedMetaCollection(owner, itemClass) {}
    using TTypedMetaCollection::FindByName;
    // Refreshes when needed, then the first report of that format and name.
    TMetaReport* FindByName(const std::string& name, std::uint8_t format);
};

// ".frf" for format 32, ".frp" for 33, else empty.
std::string GetReportExtension(std::uint8_t format);
// The folder (a "/" added when missing; nothing for an empty folder), the name and the extension.
std::string BuildReportPath(const std::string& folder, const std::string& name, const std::string& extension);

// Moves a file to the user's trash (files/ and info/*.trashinfo under the trash folder).
void MoveFileToTrash(const std::filesystem::path& file);
// The trash folder: the one set here, else $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
// An empty path restores the default. Answers the previous setting.
std::filesystem::path SetTrashFolder(std::filesystem::path folder);
std::filesystem::path GetTrashFolder();

// ---------------------------------------------------------------------------------------------
// Server-level lists

class TMetaUser;
class TMetaUsers;
class TMetaGrant;
class TMetaGrants;

class TMetaGrant : public TMetaPersistent {
public:
    explicit TMetaGrant(TMetaGrants* grants) : FGrants(grants) {}
    TMetaGrants* GetCollection() const { return FGrants; }
    TMetaUser* GetUser() const;
    virtual bool GetModified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    virtual std::string GetText() const { return {}; }
    const std::string& GetPrivilege() const { return FPrivilege; }
    // Marks the grant modified unless its collection or its user is loading.
    void SetPrivilege(const std::string& text);
    virtual void Assign(const TMetaGrant& source);

protected:
    std::string FPrivilege;
    bool FModified = false;

private:
    TMetaGrants* FGrants;
};

class TMetaGrants : public TItemList<TMetaGrant, TMetaGrants> {
public:
    TMetaGrants(TMetaUser* user, TItemClass itemClass = TItemClass::Of<TMetaGrant>())
        : TItemList(itemClass), FUser(user) {}
    TMetaUser* GetUser() const { return FUser; }
    bool Loading = false;
    bool Applying = false;
    virtual void ApplyGrants() {}
    virtual void LoadGrants() {}
    // Each grant's text, CR LF after every non-empty one but the last.
    virtual std::string GetText() const;
    void Apply();
    void Refresh();
    virtual void Assign(const TMetaGrants& source) { AssignItems(source); }

private:
    TMetaUser* FUser;
};

class TMetaUser : public TMetaPersistent {
public:
    explicit TMetaUser(TMetaUsers* users) : FUsers(users) {}
    TMetaUsers* GetCollection() const { return FUsers; }
    virtual void Refresh() {}
    const std::string& GetName() const { return FName; }
    // Marks the user modified unless it is loading.
    virtual void SetName(const std::string& text);
    std::string Host;
    std::string Password;
    bool PasswordChanged = false;
    bool LoadingBit = false;
    bool IsLoading() const;
    bool GetModified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    TMetaGrants* GetGrants() const;
    virtual void Assign(const TMetaUser& source);

protected:
    virtual std::unique_ptr<TMetaGrants> CreateGrants() { return std::make_unique<TMetaGrants>(this); }
    std::string FName;
    bool FModified = false;

private:
    TMetaUsers* FUsers;
    mutable std::unique_ptr<TMetaGrants> FGrants;
};

class TMetaUsers : public TItemList<TMetaUser, TMetaUsers> {
public:
    TMetaUsers(THost* host, TItemClass itemClass = TItemClass::Of<TMetaUser>())
        : TItemList(itemClass), FHost(host) {}
    THost* GetHost() const { return FHost; }
    bool Loading = false;
    // Reads the users; THost::RefreshUsers calls it.
    virtual void LoadUsers() {}
    virtual void Assign(const TMetaUsers& source) { AssignItems(source); }

private:
    THost* FHost;
};

class TVariables;
class TVariable : public TMetaPersistent {
public:
    explicit TVariable(TVariables* variables) : FVariables(variables) {}
    TVariables* GetCollection() const { return FVariables; }
    const std::string& GetName() const { return FName; }
    const std::string& GetValue() const { return FValue; }
    void SetName(const std::string& text) { FName = text; }
    void SetValue(const std::string& text) { FValue = text; }
    virtual void Assign(const TVariable& source) { FName = source.FName; FValue = source.FValue; }

private:
    TVariables* FVariables;
    std::string FName;
    std::string FValue;
};

class TVariables : public TItemList<TVariable, TVariables> {
public:
    TVariables(THost* host, TItemClass itemClass = TItemClass::Of<TVariable>())
        : TItemList(itemClass), FHost(host) {}
    THost* GetHost() const { return FHost; }
    virtual void LoadVariables() {}

private:
    THost* FHost;
};

class TProcesses;
class TProcess : public TMetaPersistent {
public:
    explicit TProcess(TProcesses* processes) : FProcesses(processes) {}
    TProcesses* GetCollection() const { return FProcesses; }
    virtual void Assign(const TProcess&) {}

private:
    TProcesses* FProcesses;
};

class TProcesses : public TItemList<TProcess, TProcesses> {
public:
    TProcesses(THost* host, TItemClass itemClass = TItemClass::Of<TProcess>())
        : TItemList(itemClass), FHost(host) {}
    THost* GetHost() const { return FHost; }
    virtual void LoadProcesses() {}

private:
    THost* FHost;
};

} // namespace orvex
