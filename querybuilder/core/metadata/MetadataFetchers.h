#pragma once
// Fetchers turn the rows of a catalog query into metadata: objects into a container, relations
// onto its objects, database and schema names into lists, fields into a fields list. Each family
// has a base whose cursor answers "nothing" and whose loading routine does the work, a data-set
// layer reading configured columns, and a query layer that opens its own SQL text through the
// metadata provider.
#include "metadata/DataSet.h"
#include "querybuilder/core/AST.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataFilter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

// The class of object a row makes (nullopt: the row is skipped).
using TtlMetadataObjectClass = std::optional<TtlMetadataKind>;

// The four filter placeholders an objects query may hold where a condition stands.
inline constexpr char16_t kTablesPlaceholder[] = u"{6F4CC171-3FE8-40B5-AF45-D9B86FB8B19E}";
inline constexpr char16_t kViewsPlaceholder[] = u"{C3E7F037-AD5E-4B55-977B-EBE3051F946F}";
inline constexpr char16_t kProceduresPlaceholder[] = u"{C0C88263-A00D-4F6B-B701-9A45A170D08E}";
inline constexpr char16_t kSynonymsPlaceholder[] = u"{5A3E01F4-6AC7-4FD4-AB44-1E6772F2894C}";

// A configured catalog value: none, one value or several (a row value matches any of them).
using TtlFetcherValue = std::vector<TVariant>;
inline TtlFetcherValue FetcherValue(std::initializer_list<const char*> texts)
{
    TtlFetcherValue values;
    for (const char* text : texts)
        values.emplace_back(std::string(text));
    return values;
}

// Base of every fetcher: the context and the trimming rule.
class TtlFetcherCommon {
public:
    explicit TtlFetcherCommon(TtlBaseSQLContext& context) : FContext(context) {}
    virtual ~TtlFetcherCommon() = default;
    TtlFetcherCommon(const TtlFetcherCommon&) = delete;
    TtlFetcherCommon& operator=(const TtlFetcherCommon&) = delete;

    TtlBaseSQLContext& Context() const { return FContext; }
    bool TrimValues = false;
    // Trimmed of characters up to the blank when TrimValues is set.
    std::u16string TrimValue(std::u16string text) const;
    // Identifiers made from rows are quoted unless the dialect ignores case.
    bool QuotedIdentifiers() const;
    std::unique_ptr<TastTokenIdentifier> NewIdentifier() const;

private:
    TtlBaseSQLContext& FContext;
};

// Reads the columns of a data set by name; the query layer opens the data set itself.
class TtlFetcherDataset {
public:
    TDataSet* Dataset = nullptr;
    int Column(std::u16string_view name) const; // -1 when missing or no name
    int RequiredColumn(std::u16string_view name) const; // raises when missing
    TVariant Value(int column) const;
    std::u16string Text(int column) const;
    bool AtEnd() const { return Dataset == nullptr || !Dataset->Active() || Dataset->Eof(); }
};

// Opens SQL through the context's metadata provider, raising when it cannot run SQL.
TDataSetPtr OpenFetcherQuery(TtlBaseSQLContext& context, std::u16string_view sql);

// ---- objects

class TtlBaseMetadataObjectsFetcher : public TtlFetcherCommon {
public:
    explicit TtlBaseMetadataObjectsFetcher(TtlBaseSQLContext& context);
    ~TtlBaseMetadataObjectsFetcher() override;

    const TtlMetadataFilter* Filter = nullptr;
    TtlMetadataObjectClass DefaultObjectClass;
    TSQLIdentifiersCollection& SystemSchemas() const { return *FSystemSchemas; }
    void SetSystemSchemas(const TSQLIdentifiersCollection& schemas);
    void AddSystemSchemas(std::initializer_list<const char16_t*> texts);

    virtual void Open() {}
    virtual void First() {}
    virtual bool Eof() { return true; }
    virtual TtlMetadataObjectClass GetObjectClass() { return DefaultObjectClass; }
    virtual bool IsSystemObject() { return false; }
    virtual void GetObjectName(TastTokenIdentifier& schema, TastTokenIdentifier& name);
    virtual void GetSynonymTarget(TSQLQualifiedName& database, TastTokenIdentifier& schema, TastTokenIdentifier& name);
    virtual std::u16string GetShortDescription() { return {}; }
    virtual std::u16string GetLongDescription() { return {}; }
    virtual void Next() {}
    virtual void Close() {}
    virtual TVariant GetTypeValue() { return TNull{}; }
    virtual TVariant GetSystemValue() { return TNull{}; }
    virtual TVariant GetUserValue() { return TNull{}; }

    void LoadObjects(TtlMetadataContainer& container, const TtlMetadataFilter* filter, const TSQLQualifiedName* database);

protected:
    TtlMetadataContainer* FContainer = nullptr;

private:
    std::unique_ptr<TSQLIdentifiersCollection> FSystemSchemas;
};

class TtlBaseMetadataObjectsFetcherVariants : public TtlBaseMetadataObjectsFetcher {
public:
    using TtlBaseMetadataObjectsFetcher::TtlBaseMetadataObjectsFetcher;
    TtlFetcherValue TableTypeValue, SystemTableTypeValue, ViewTypeValue, SystemViewTypeValue, ProcedureTypeValue,
        SystemProcedureTypeValue, SynonymTypeValue, SystemSynonymTypeValue, SystemTrueValue, UserTrueValue;
    TtlMetadataObjectClass GetObjectClass() override;
    bool IsSystemObject() override;
};

class TtlMetadataObjectFetcherFromDataset : public TtlBaseMetadataObjectsFetcherVariants {
public:
    using TtlBaseMetadataObjectsFetcherVariants::TtlBaseMetadataObjectsFetcherVariants;
    std::u16string SchemaColumn, NameColumn, TypeColumn, SystemColumn, UserColumn, ShortDescriptionColumn,
        LongDescriptionColumn, SynonymReferenceColumn, SynonymDatabaseColumn, SynonymSchemaColumn,
        SynonymObjectColumn;
    TDataSet* Dataset() const { return FData.Dataset; }
    void SetDataset(TDataSet* dataset) { FData.Dataset = dataset; }

    void Open() override;
    void First() override {}
    bool Eof() override { return FData.AtEnd(); }
    void GetObjectName(TastTokenIdentifier& schema, TastTokenIdentifier& name) override;
    void GetSynonymTarget(TSQLQualifiedName& database, TastTokenIdentifier& schema, TastTokenIdentifier& name) override;
    std::u16string GetShortDescription() override { return FData.Text(FShortDescription); }
    std::u16string GetLongDescription() override { return FData.Text(FLongDescription); }
    void Next() override;
    TVariant GetTypeValue() override { return FData.Value(FType); }
    TVariant GetSystemValue() override { return FData.Value(FSystem); }
    TVariant GetUserValue() override { return FData.Value(FUser); }

protected:
    TtlFetcherDataset FData;
    int FSchema = -1, FName = -1, FType = -1, FSystem = -1, FUser = -1, FShortDescription = -1, FLongDescription = -1,
        FSynonymReference = -1, FSynonymDatabase = -1, FSynonymSchema = -1, FSynonymObject = -1;
};

class TtlMetadataObjectFetcherFromQuery : public TtlMetadataObjectFetcherFromDataset {
public:
    using TtlMetadataObjectFetcherFromDataset::TtlMetadataObjectFetcherFromDataset;
    std::u16string SQL;
    // SQL with each filter placeholder replaced by the filter's condition ("(0=0)" for none).
    std::u16string ExpandedSQL() const;
    void Open() override;
    void Close() override;

private:
    TDataSetPtr FOwned;
};

// ---- relations

class TtlBaseMetadataRelationsFetcher : public TtlFetcherCommon {
public:
    using TtlFetcherCommon::TtlFetcherCommon;
    virtual void Open() {}
    virtual void First() {}
    virtual void GetKeyObjectName(TSQLQualifiedName& database, TastTokenIdentifier& schema, TastTokenIdentifier& name);
    virtual void GetChildObjectName(TSQLQualifiedName& database, TastTokenIdentifier& schema, TastTokenIdentifier& name);
    virtual void BeginRelation(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) {}
    virtual void BeginColumns(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) {}
    virtual void GetColumnNames(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/,
                                TSQLQualifiedName& /*childField*/, TSQLQualifiedName& /*keyField*/)
    {
    }
    virtual bool IsEndOfColumns(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) { return true; }
    virtual void NextColumn(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) {}
    virtual void EndColumns(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) {}
    virtual void EndRelation(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) {}
    virtual void NextRelation() {}
    virtual bool Eof() { return true; }
    virtual void Close() {}

    void LoadRelations(TtlMetadataContainer& container, const TtlMetadataFilter* filter, const TSQLQualifiedName* database);
    void SkipRelation();

protected:
    const TtlMetadataFilter* FFilter = nullptr;
    TtlMetadataContainer* FContainer = nullptr;
};

class TtlMetadataRelationsFetcherFromDataset : public TtlBaseMetadataRelationsFetcher {
public:
    using TtlBaseMetadataRelationsFetcher::TtlBaseMetadataRelationsFetcher;
    std::u16string FieldListDelimiter, KeyDatabaseColumn, KeySchemaColumn, KeyObjectColumn, ChildDatabaseColumn,
        ChildSchemaColumn, ChildObjectColumn, KeyFieldsColumn, ChildFieldsColumn, OrdinalColumn, GroupColumn;
    void SetDataset(TDataSet* dataset) { FData.Dataset = dataset; }

    void Open() override;
    void First() override;
    void GetKeyObjectName(TSQLQualifiedName& database, TastTokenIdentifier& schema, TastTokenIdentifier& name) override;
    void GetChildObjectName(TSQLQualifiedName& database, TastTokenIdentifier& schema, TastTokenIdentifier& name) override;
    void BeginRelation(TtlMetadataObject* key, TtlMetadataRelation* relation) override;
    void BeginColumns(TtlMetadataObject* key, TtlMetadataRelation* relation) override;
    void GetColumnNames(TtlMetadataObject* key, TtlMetadataRelation* relation, TSQLQualifiedName& childField,
                        TSQLQualifiedName& keyField) override;
    bool IsEndOfColumns(TtlMetadataObject* key, TtlMetadataRelation* relation) override;
    void NextColumn(TtlMetadataObject* key, TtlMetadataRelation* relation) override;
    void NextRelation() override;
    bool Eof() override { return FData.AtEnd(); }

protected:
    TtlFetcherDataset FData;

private:
    bool ListMode() const { return !FieldListDelimiter.empty(); }
    void ReadName(int databaseColumn, int schemaColumn, int objectColumn, TSQLQualifiedName& database,
                  TastTokenIdentifier& schema, TastTokenIdentifier& name);
    long long CurrentInteger(int column) const;
    int FKeyDatabase = -1, FKeySchema = -1, FKeyObject = -1, FChildDatabase = -1, FChildSchema = -1,
        FChildObject = -1, FKeyFields = -1, FChildFields = -1, FOrdinal = -1, FGroup = -1;
    long long FLastOrdinal = 0;
    long long FGroupValue = 0;
    std::vector<std::u16string> FKeyList, FChildList;
    std::size_t FIndex = 0;
};

class TtlMetadataRelationsFetcherFromQuery : public TtlMetadataRelationsFetcherFromDataset {
public:
    using TtlMetadataRelationsFetcherFromDataset::TtlMetadataRelationsFetcherFromDataset;
    std::u16string SQL;
    void Open() override;
    void Close() override;

private:
    TDataSetPtr FOwned;
};

// ---- databases and schemas

class TtlBaseMetadataDatabasesFetcher : public TtlFetcherCommon {
public:
    using TtlFetcherCommon::TtlFetcherCommon;
    virtual void Open() {}
    virtual void First() {}
    virtual bool Eof() { return true; }
    virtual void GetDatabaseName(TSQLQualifiedName& name) { name.ClearName(); }
    virtual void Next() {}
    virtual void Close() {}
    void LoadDatabases(TSQLQualifiedNamesList& list);
};

class TtlMetadataDatabasesFetcherFromQuery : public TtlBaseMetadataDatabasesFetcher {
public:
    using TtlBaseMetadataDatabasesFetcher::TtlBaseMetadataDatabasesFetcher;
    std::u16string SQL, DatabaseColumn;
    void Open() override;
    bool Eof() override { return FData.AtEnd(); }
    void GetDatabaseName(TSQLQualifiedName& name) override;
    void Next() override { FData.Dataset->Next(); }
    void Close() override;

private:
    TtlFetcherDataset FData;
    TDataSetPtr FOwned;
    int FColumn = -1;
};

class TtlBaseMetadataSchemasFetcher : public TtlFetcherCommon {
public:
    using TtlFetcherCommon::TtlFetcherCommon;
    virtual void Open() {}
    virtual void First() {}
    virtual bool Eof() { return true; }
    virtual void GetSchemaName(TastTokenIdentifier& name) { name.SetText(u""); }
    virtual void Next() {}
    virtual void Close() {}
    void LoadSchemas(TSQLIdentifiersCollection& list);
};

class TtlMetadataSchemasFetcherFromQuery : public TtlBaseMetadataSchemasFetcher {
public:
    using TtlBaseMetadataSchemasFetcher::TtlBaseMetadataSchemasFetcher;
    std::u16string SQL, SchemaNameColumn;
    void Open() override;
    bool Eof() override { return FData.AtEnd(); }
    void GetSchemaName(TastTokenIdentifier& name) override;
    void Next() override { FData.Dataset->Next(); }
    void Close() override;

private:
    TtlFetcherDataset FData;
    TDataSetPtr FOwned;
    int FColumn = -1;
};

// ---- fields

class TtlBaseMetadataFieldsFetcher : public TtlFetcherCommon {
public:
    using TtlFetcherCommon::TtlFetcherCommon;
    virtual void Open() {}
    virtual void First() {}
    virtual bool Eof() { return true; }
    virtual void GetFieldName(TSQLQualifiedName& name) { name.ClearName(); }
    virtual bool HasPrimaryKey() { return false; }
    virtual bool GetPrimaryKey() { return false; }
    virtual bool HasNullable() { return false; }
    virtual bool GetNullable() { return true; }
    virtual bool HasReadOnly() { return false; }
    virtual bool GetReadOnly() { return false; }
    virtual bool HasTypeName() { return false; }
    virtual std::u16string GetTypeName() { return {}; }
    virtual bool HasSize() { return false; }
    virtual int GetSize() { return 0; }
    virtual bool HasPrecision() { return false; }
    virtual int GetPrecision() { return 0; }
    virtual bool HasScale() { return false; }
    virtual int GetScale() { return 0; }
    virtual bool HasExtraText() { return false; }
    virtual std::u16string GetExtraText() { return {}; }
    virtual bool HasShortDescription() { return false; }
    virtual std::u16string GetShortDescription() { return {}; }
    virtual bool HasLongDescription() { return false; }
    virtual std::u16string GetLongDescription() { return {}; }
    virtual void Next() {}
    virtual void Close() {}
    void LoadFields(TtlMetadataFieldsList& fields);
};

class TtlBaseMetadataFieldsFetcherVariants : public TtlBaseMetadataFieldsFetcher {
public:
    using TtlBaseMetadataFieldsFetcher::TtlBaseMetadataFieldsFetcher;
    TtlFetcherValue PrimaryKeyTrueValue, PrimaryKeyFalseValue, NullableTrueValue, NullableFalseValue,
        ReadOnlyTrueValue, ReadOnlyFalseValue;
    virtual TVariant GetPrimaryKeyValue() { return TNull{}; }
    virtual TVariant GetNullableValue() { return TNull{}; }
    virtual TVariant GetReadOnlyValue() { return TNull{}; }
    bool GetPrimaryKey() override;
    bool GetNullable() override;
    bool GetReadOnly() override;
};

class TtlMetadataFieldsFetcherFromDataset : public TtlBaseMetadataFieldsFetcherVariants {
public:
    using TtlBaseMetadataFieldsFetcherVariants::TtlBaseMetadataFieldsFetcherVariants;
    std::u16string FieldNameColumn, PrimaryKeyColumn, NullableColumn, ReadOnlyColumn, TypeNameColumn, SizeColumn,
        PrecisionColumn, ScaleColumn, ExtraTextColumn, ShortDescriptionColumn, LongDescriptionColumn;
    void SetDataset(TDataSet* dataset) { FData.Dataset = dataset; }

    void Open() override;
    bool Eof() override { return FData.AtEnd(); }
    void GetFieldName(TSQLQualifiedName& name) override;
    bool HasPrimaryKey() override { return FPrimaryKey >= 0; }
    bool HasNullable() override { return FNullable >= 0; }
    bool HasReadOnly() override { return FReadOnly >= 0; }
    bool HasTypeName() override { return FTypeName >= 0; }
    std::u16string GetTypeName() override { return TrimValue(FData.Text(FTypeName)); }
    bool HasSize() override { return FSize >= 0; }
    int GetSize() override { return Integer(FSize); }
    bool HasPrecision() override { return FPrecision >= 0; }
    int GetPrecision() override { return Integer(FPrecision); }
    bool HasScale() override { return FScale >= 0; }
    int GetScale() override { return Integer(FScale); }
    bool HasExtraText() override { return FExtraText >= 0; }
    std::u16string GetExtraText() override { return TrimValue(FData.Text(FExtraText)); }
    bool HasShortDescription() override { return FShortDescription >= 0; }
    std::u16string GetShortDescription() override { return FData.Text(FShortDescription); }
    bool HasLongDescription() override { return FLongDescription >= 0; }
    std::u16string GetLongDescription() override { return FData.Text(FLongDescription); }
    TVariant GetPrimaryKeyValue() override { return FData.Value(FPrimaryKey); }
    TVariant GetNullableValue() override { return FData.Value(FNullable); }
    TVariant GetReadOnlyValue() override { return FData.Value(FReadOnly); }
    void Next() override { FData.Dataset->Next(); }

protected:
    TtlFetcherDataset FData;

private:
    int Integer(int column) const;
    int FFieldName = -1, FPrimaryKey = -1, FNullable = -1, FReadOnly = -1, FTypeName = -1, FSize = -1,
        FPrecision = -1, FScale = -1, FExtraText = -1, FShortDescription = -1, FLongDescription = -1;
};

class TtlMetadataFieldsFetcherFromQuery : public TtlMetadataFieldsFetcherFromDataset {
public:
    using TtlMetadataFieldsFetcherFromDataset::TtlMetadataFieldsFetcherFromDataset;
    std::u16string SQL;
    void Open() override;
    void Close() override;

private:
    TDataSetPtr FOwned;
};

} // namespace orvex
