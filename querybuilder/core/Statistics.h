#pragma once
// Which database objects and columns a syntax tree uses: each node holds one list of each,
// filled from the leaves upward when the tree's statistics are counted. A name is cloned once
// from the tree; the lists it is merged or assigned into share that clone, as they never change it.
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

using TtlStatsName = std::shared_ptr<const TSQLQualifiedName>;

class TtlStatsObject {
public:
    TtlStatsObject(TtlBaseSQLContext* context, const TSQLQualifiedName* name, TtlMetadataObject* metadataObject);
    TtlStatsObject(TtlBaseSQLContext* context, const TtlStatsObject& source);
    ~TtlStatsObject();
    void Assign(const TtlStatsObject& source);

    TtlMetadataObject* MetadataObject = nullptr;
    const TSQLQualifiedName* ObjectName() const { return FObjectName.get(); }
    TastIdentifiersList& Aliases() const;

private:
    friend class TtlStatsObjects;

    TtlBaseSQLContext* FContext;
    TtlStatsName FObjectName;
    // Made when first asked for: most objects are used without an alias.
    mutable std::unique_ptr<TastIdentifiersList> FAliases;
    // The name's lookup key, made once for the context the object was made in (as for columns).
    bool FKeyMade = false;
    bool FIndexed = false;
    std::string FKey;
};

class TtlStatsObjects {
public:
    explicit TtlStatsObjects(TtlBaseSQLContext* context) : FContext(context) {}
    int Count() const { return static_cast<int>(FItems.size()); }
    TtlStatsObject* Items(int index) const { return FItems[static_cast<std::size_t>(index)].get(); }
    void Clear();
    TtlStatsObject* Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name);
    TtlStatsObject* Find(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name) const;
    // Returns whether an object was added; a new non-empty alias is recorded once.
    bool AddUsage(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name, const TSQLAliasObjectAlias* alias);
    int Merge(const TtlStatsObjects& other);
    // Objects with the same references and names, without their aliases.
    void Assign(const TtlStatsObjects& source);

private:
    TtlStatsObject* Append(std::unique_ptr<TtlStatsObject> object);
    TtlStatsObject* FindKeyed(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name, bool indexed,
                              const std::string& key) const;

    TtlBaseSQLContext* FContext;
    std::vector<std::unique_ptr<TtlStatsObject>> FItems;
    // The first object of each metadata object and of each name without one, made once the list
    // grows past a few objects (a tree has a pair of lists on every node), so merging a tree's
    // lists takes time linear in their size. Names with a part that is not an identifier are
    // compared one by one.
    struct TTables {
        std::unordered_map<const TtlMetadataObject*, int> ByObject;
        std::unordered_map<std::string, int> ByName;
        std::vector<int> Unkeyed;
    };
    std::unique_ptr<TTables> FTables;
};

class TtlStatsColumn {
public:
    TtlStatsColumn(TtlBaseSQLContext* context, TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                   TtlMetadataField* metadataField, const TSQLQualifiedName* columnName);
    TtlStatsColumn(TtlBaseSQLContext* context, const TtlStatsColumn& source);
    ~TtlStatsColumn();
    void Assign(const TtlStatsColumn& source);

    TtlMetadataField* MetadataField = nullptr;
    TtlMetadataObject* MetadataObject = nullptr;
    const TSQLQualifiedName* ObjectName() const { return FObjectName.get(); }
    const TSQLQualifiedName* ColumnName() const { return FColumnName.get(); }

private:
    friend class TtlStatsColumns;

    TtlBaseSQLContext* FContext;
    TtlStatsName FObjectName;
    TtlStatsName FColumnName;
    // The names' lookup keys, made once for the context the column was made in. A column whose
    // names are not keyed, or that has a name of just an empty link, is compared one by one.
    bool FKeysMade = false;
    bool FKeyed = false;
    bool FIndexed = false;
    std::string FObjectKey, FColumnKey;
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
    void Index(TtlStatsColumn& c);
    TtlStatsColumn* FindKeyed(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                              TtlMetadataField* metadataField, const TSQLQualifiedName* columnName, bool keyed,
                              const std::string& objectKey, const std::string& columnKey) const;
    bool Matches(const TtlStatsColumn& c, TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                 TtlMetadataField* metadataField, const TSQLQualifiedName* columnName) const;

    TtlBaseSQLContext* FContext;
    std::vector<std::unique_ptr<TtlStatsColumn>> FItems;
    // The first column of each key, one table per way FindColumn compares, made once the list
    // grows past a few columns (a tree has a pair of lists on every node), so a tree's columns are
    // collected in time linear in their number. Columns whose names have a part that is not an
    // identifier are compared one by one.
    struct TTables {
        std::unordered_map<std::string, int> ByReferences, ByObjectAndName, ByNameAndField, ByNames;
        std::vector<int> Unkeyed;
    };
    std::unique_ptr<TTables> FTables;
};

} // namespace orvex
