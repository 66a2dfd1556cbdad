#pragma once
// Views of a SQL Server database: the stored definition (read in pieces), its columns, indexes
// and INSTEAD OF triggers, create, alter and drop scripts.
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsObject.h"

#include <functional>
#include <memory>
#include <string>
#include <typeindex>

namespace orvex {

class TMSDatabase;

// The definition of an encrypted module.
inline constexpr const char* MsEncryptedText = "/* encrypted */";

class TMSView : public TMSItemWDef {
public:
    // What is granted or denied on the object, as statements.
    std::string GetGrantsSQL() const;
    explicit TMSView(TMetaNamedItemCollection* collection);
    ~TMSView() override;

    TMSFields& Fields() const { return *FFields; }
    TMSIndices& Indices() const { return *FIndices; }
    TMSTriggers& Triggers() const { return *FTriggers; }
    bool Encrypted = false;
    int ObjectId = 0;

    void SetDef(const std::string& value) override;
    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    bool GetModified() const override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetDependenciesSQL() const override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    TMSBaseCollection* GetMsSubCollection(TMsSubCollectionKind kind) const override;

    // Def with its closing GO ensured.
    std::string GetDefText() const;
    TMSBaseCollection* GetSubCollection(std::type_index itemClass) const;
    // Appends one further piece of the stored definition (unless encrypted).
    void AppendDefPiece(const std::string& text);

private:
    std::unique_ptr<TMSFields> FFields;
    std::unique_ptr<TMSIndices> FIndices;
    std::unique_ptr<TMSTriggers> FTriggers;
};

class TMSViews : public TMSBaseObjCollection {
public:
    explicit TMSViews(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSView>()) {}

    TMSView* GetItem(int index) const { return static_cast<TMSView*>(TMSBaseObjCollection::GetItem(index)); }
    TMSView* Add() { return static_cast<TMSView*>(TMSBaseObjCollection::Add()); }
    TMSView* Find(const std::string& name, const std::string& owner) const
    {
        return static_cast<TMSView*>(FindByNameAndOwner(name, owner));
    }
    TMSView* FindByName(const std::string& name) const;
    void Assign(const TMetaCollection& source) override;
    void LoadItems() override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    std::string GetTextChunksSQL(const std::string& name, const std::string& owner) const;

    // Set while the views' columns are read one view at a time after the all-views column
    // query failed.
    bool RefreshingColumnsSingly = false;
    // The per-view failures of the last refresh ("View '%s'. %s." lines); empty when none.
    std::string LastRefreshErrors;
    // Told the failures after a refresh (the wizard shows them in a message box).
    std::function<void(const std::string& text)> OnRefreshErrors;
};

std::string MsViewsSQL(int version, const std::string& name, const std::string& owner);
std::string MsViewChunksSQL(int version, bool allViews, const std::string& name, const std::string& owner);

TMSViews* MsViewsOf(const TMSDatabase& database);

} // namespace orvex
