#pragma once
// XML schema collections of a SQL Server 2005 or later database. The schema text is rebuilt from
// the server's catalog of schema components each time the collection is read.
#include "metadata/mssql/MsObject.h"
#include "platform/base/Variant.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

// One catalog row by lower-case column name.
using TMsXmlRow = std::map<std::string, TVariant>;
// Runs a catalog query and answers its rows.
using TMsXmlQuery = std::function<std::vector<TMsXmlRow>(const std::string& sql)>;

// The queries by role: early view names for builds before 1117, else the standard ones.
enum TMsXmlView {
    msxComponentById, msxComponentsOfCollection, msxModelGroup, msxElement, msxAttribute, msxType,
    msxPlacementOf, msxPlacementOfPlaced, msxFacets, msxWildcardNamespaces, msxWildcard, msxNamespace
};
std::string MsXmlViewSQL(TMsXmlView view, bool earlyNames, int id, int namespaceId = 0);
// Early names when the version text from its first "9" on (nine characters) ends in a build below 1117.
bool MsXmlUsesEarlyViewNames(const std::string& versionText);

// The XML Schema text of the collection, or none when the catalog lists no component.
std::optional<std::string> RebuildMsXmlSchema(int collectionId, bool earlyNames, const TMsXmlQuery& query);

class TMSXMLSchemaColl : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;

    int CollectionId = 0;
    TDateTime CreateDate = 0, ModifyDate = 0;
    const std::string& GetSchemaText() const { return FSchemaText; }
    void SetSchemaText(const std::string& text) { SetMarked(FSchemaText, text, 1); }

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;

private:
    std::string FSchemaText;
};

class TMSXMLSchemaColls : public TMSBaseObjCollection {
public:
    explicit TMSXMLSchemaColls(TMetaPersistent* owner)
        : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSXMLSchemaColl>()) {}
    TMSXMLSchemaColl* GetItem(int index) const { return static_cast<TMSXMLSchemaColl*>(TMSBaseObjCollection::GetItem(index)); }
    TMSXMLSchemaColl* Add() { return static_cast<TMSXMLSchemaColl*>(TMSBaseObjCollection::Add()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

std::string MsXmlSchemaCollsSQL(int version, const std::string& name);

} // namespace orvex
