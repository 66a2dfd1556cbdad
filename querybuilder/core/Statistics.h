#pragma once
// Which database objects and columns a syntax tree uses: each node holds one list of each,
// filled from the leaves upward when the tree's statistics are counted.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvex {

class TtlBaseSQLContext;
class TSQLQualifiedName;
class TSQLAliasObjectAlias;
class TastIdentifiersList;
class TtlMetadataObject;
class TtlMetadataField;

class TtlStatsObject {
public:
    TtlStatsObject(TtlBaseSQLContext* context, const TSQLQualifiedName* name, TtlMetadataObject* metadataObject);
    ~TtlStatsObject();
    void Assign(const TtlStatsObject& source);

    TtlMetadataObject* MetadataObject = nullptr;
    const TSQLQualifiedName* ObjectName() const { return FObjectName.get(); }
    TastIdentifiersList& Aliases() const { return *FAliases; }

private:
    TtlBaseSQLContext* FContext;
    std::unique_ptr<TSQLQualifiedName> FObjectName;
    std::unique_ptr<TastIdentifiersList> FAliases;
};

class TtlStatsObjects {
public:
    explicit TtlStatsObjects(TtlBaseSQLContext* context) : FContext(context) {}
    int Count() const { return static_cast<int>(FItems.size()); }
    TtlStatsObject* Items(int index) const { return FItems[static_cast<std::size_t>(index)].get(); }
    void Clear() { FItems.clear(); }
    TtlStatsObject* Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name);
    TtlStatsObject* Find(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name) const;
    // Returns whether an object was added; a new non-empty alias is recorded once.
    bool AddUsage(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name, const TSQLAliasObjectAlias* alias);
    int Merge(const TtlStatsObjects& other);
    // Objects with the same references and names, without their aliases.
    void Assign(const TtlStatsObjects& source);

private:
    TtlBaseSQLContext* FContext;
    std::vector<std::unique_ptr<TtlStatsObject>> FItems;
};

class TtlStatsColumn {
public:
    TtlStatsColumn(TtlBaseSQLContext* context, TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                   TtlMetadataField* metadataField, const TSQLQualifiedName* columnName);
    ~TtlStatsColumn();
    void Assign(const TtlStatsColumn& source);

    TtlMetadataField* MetadataField = nullptr;
    TtlMetadataObject* MetadataObject = nullptr;
    const TSQLQualifiedName* ObjectName() const { return FObjectName.get(); }
    const TSQLQualifiedName* ColumnName() const { return FColumnName.get(); }

private:
    TtlBaseSQLContext* FContext;
    std::unique_ptr<TSQLQualifiedName> FObjectName;
    std::unique_ptr<TSQLQualifiedName> FColumnName;
};

class TtlStatsColumns {
public:
    explicit TtlStatsColumns(TtlBaseSQLContext* context) : FContext(context) {}
    int Count() const { return static_cast<int>(FItems.size()); }
    TtlStatsColumn* Items(int index) const { return FItems[static_cast<std::size_t>(index)].get(); }
    void Clear();
    TtlStatsColumn* Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                        TtlMetadataField* metadataField, const TSQLQualifiedName* columnName);
    TtlStatsColumn* FindColumn(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                               TtlMetadataField* metadataField, const TSQLQualifiedName* columnName) const;
    int AddUnique(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                  TtlMetadataField* metadataField, const TSQLQualifiedName* columnName);
    int Merge(const TtlStatsColumns& other);
    void Assign(const TtlStatsColumns& source);

private:
    bool Matches(const TtlStatsColumn& c, TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                 TtlMetadataField* metadataField, const TSQLQualifiedName* columnName) const;

    TtlBaseSQLContext* FContext;
    std::vector<std::unique_ptr<TtlStatsColumn>> FItems;
    // The first column of each key, one table per way FindColumn compares, so a tree's columns
    // are collected in time linear in their number. Columns whose names have a part that is not an
    // identifier are compared one by one.
    std::unordered_map<std::string, int> FByReferences, FByObjectAndName, FByNameAndField, FByNames;
    std::vector<int> FUnkeyed;
};

} // namespace orvex
