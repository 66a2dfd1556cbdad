/*
 * Declares entries, owning lists and the holder passed to an expression editor. Entries own cloned
 * names or plain strings, while metadata objects and fields are borrowed. The lists share one
 * protocol: Fill rebuilds the items and raises the ready flag, Clear empties them and lowers it.
 * TtlQueryStatistics groups three such lists and drives them together; the parameter list keeps
 * its own flag, and Reset is what lowers it. The editor holder follows one select item and becomes
 * invalid when that item is destroyed.
 */
#pragma once
// What the regenerated statement uses, as flat lists an application reads without walking
// syntax trees: the database objects with their aliases, the columns, the columns the first
// SELECT block produces, and the statement's parameters. Also the parameters the select-list
// grid hands to an application's own expression editor.
#include "querybuilder/core/AST.h"
#include "querybuilder/core/UpdatablePersistent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TtlQueryBuilder;
class TtlSelectItem;
class TtlQueryBuilderControlOwner;
class TtlMetadataObject;
class TtlMetadataField;
class TSQLExpressionParameter;
class TSQLFromSource;
class TSQLSubQuerySelectExpression;

// Common state of entries and lists. The public Clear handles the flag and leaves the content to
// DoClear, so derived classes override DoClear and not Clear.
class TtlStatisticsBase : public TtlUpdatablePersistent {
public:
    TtlStatisticsBase(TtlQueryBuilder* builder, TtlBaseSQLContext* context) : FBuilder(builder), FContext(context) {}
    TtlQueryBuilder* Builder() const { return FBuilder; }
    TtlBaseSQLContext* Context() const { return FContext; }
    bool Ready() const { return FReady; }
    void Clear();
    void MarkReady() { FReady = true; }

protected:
    virtual void DoClear() {}

private:
    // Both pointers are borrowed and must outlive this object.
    TtlQueryBuilder* FBuilder;
    TtlBaseSQLContext* FContext;
    // Starts true: a new list with no statement yet reads as ready and empty.
    bool FReady = true;
};

// Name parts of one used object. After Fill, Schema is an empty identifier rather than null when
// none was written, and Database may have no parts.
class TtlStatisticsDatabaseObject : public TtlStatisticsBase {
public:
    TtlStatisticsDatabaseObject(TtlQueryBuilder* builder, TtlBaseSQLContext* context);
    ~TtlStatisticsDatabaseObject() override;
    std::unique_ptr<TastTokenIdentifier> Schema;
    std::unique_ptr<TastTokenIdentifier> Name;
    std::unique_ptr<TSQLQualifiedName> Database;
    std::unique_ptr<TSQLQualifiedName> FullName;
    // Null when the statement's object was not resolved to metadata.
    TtlMetadataObject* MetadataObject = nullptr;
    std::unique_ptr<TastIdentifiersList> Aliases;
};

// One column used by the statement, split into the same parts as an object plus its field name,
// which may consist of several parts.
class TtlStatisticsColumn : public TtlStatisticsBase {
public:
    TtlStatisticsColumn(TtlQueryBuilder* builder, TtlBaseSQLContext* context);
    ~TtlStatisticsColumn() override;
    std::unique_ptr<TSQLQualifiedName> FieldName;
    std::unique_ptr<TastTokenIdentifier> Schema;
    std::unique_ptr<TastTokenIdentifier> ObjectName;
    std::unique_ptr<TSQLQualifiedName> Database;
    std::unique_ptr<TSQLQualifiedName> FullName;
    // True when the column occurs in the select list of some block of the statement, sub-queries
    // included; a column used in a WHERE alone has false.
    bool Selected = false;
    TtlMetadataField* MetadataField = nullptr;
    TtlMetadataObject* MetadataObject = nullptr;
};

// One column of the first block's result, held as text. Columns expanded from "*" get one entry
// per field.
class TtlStatisticsOutputColumn : public TtlStatisticsBase {
public:
    using TtlStatisticsBase::TtlStatisticsBase;
    // Alias is the name given to the select item, SourceAlias that of the FROM source. In "o.Id AS
    // Num" they are Num and o.
    std::u16string Expression, Alias, FieldName, SourceAlias, ObjectName;
    TtlMetadataField* MetadataField = nullptr;
    TtlMetadataObject* MetadataObject = nullptr;
};

// Owns its entries through pointers, so an entry keeps its address while others are added.
// References from Items end with Clear or the next Fill.
template <class T>
class TtlStatisticsList : public TtlStatisticsBase {
public:
    using TtlStatisticsBase::TtlStatisticsBase;
    int Count() const { return static_cast<int>(FItems.size()); }
    // The index is not checked: it must lie from 0 to Count() - 1.
    T& Items(int index) const { return *FItems[static_cast<std::size_t>(index)]; }
    // Iteration yields the owning pointers, where Items yields references.
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    void DoClear() override { FItems.clear(); }
    // The result can be filled in after the call, even if more entries follow, because growth of
    // the vector moves just the pointers.
    T& AddEntry()
    {
        FItems.push_back(std::make_unique<T>(Builder(), Context()));
        return *FItems.back();
    }
    std::vector<std::unique_ptr<T>> FItems;
};

class TtlStatisticsDatabaseObjectsList : public TtlStatisticsList<TtlStatisticsDatabaseObject> {
public:
    using TtlStatisticsList::TtlStatisticsList;
    void Fill(TastNodeBase* statement);
};

class TtlStatisticsColumnsList : public TtlStatisticsList<TtlStatisticsColumn> {
public:
    using TtlStatisticsList::TtlStatisticsList;
    void Fill(TastNodeBase* statement);
};

class TtlStatisticsOutputColumnsList : public TtlStatisticsList<TtlStatisticsOutputColumn> {
public:
    using TtlStatisticsList::TtlStatisticsList;
    void Fill(TastNodeBase* statement);

private:
    // Adds one entry per field of the source; Fill calls it for both "table.*" and "*".
    void AddSourceColumns(TSQLFromSource& source);
};

class TtlQueryStatistics : public TtlStatisticsBase {
public:
    TtlQueryStatistics(TtlQueryBuilder* builder, TtlBaseSQLContext* context);
    ~TtlQueryStatistics() override;
    TtlStatisticsDatabaseObjectsList& UsedObjects() const { return *FUsedObjects; }
    TtlStatisticsColumnsList& UsedColumns() const { return *FUsedColumns; }
    TtlStatisticsOutputColumnsList& OutputColumns() const { return *FOutputColumns; }
    // Borrowed from the last Fill; null before the first one and after Clear.
    TastNodeBase* Statement() const { return FStatement; }
    void Fill(TastNodeBase* statement);

protected:
    void DoClear() override;

private:
    std::unique_ptr<TtlStatisticsDatabaseObjectsList> FUsedObjects;
    std::unique_ptr<TtlStatisticsColumnsList> FUsedColumns;
    std::unique_ptr<TtlStatisticsOutputColumnsList> FOutputColumns;
    TastNodeBase* FStatement = nullptr;
};

// One parameter marker of the statement: "?", or a name behind ":" or "@".
class TtlParameter {
public:
    explicit TtlParameter(TSQLExpressionParameter& node);
    std::u16string Prefix;
    std::u16string Name;
    std::uint8_t DataType = 0;
    std::u16string CompareOperator, FieldName, SourceName;
    TtlMetadataObject* MetadataObject = nullptr;
    TtlMetadataField* MetadataField = nullptr;
};

// Not derived from TtlStatisticsBase. Its Clear leaves the ready flag and the nodes alone, and
// Reset drops all three.
class TtlParametersList {
public:
    explicit TtlParametersList(TtlQueryBuilder* builder) : FBuilder(builder) {}
    virtual ~TtlParametersList() = default;
    int Count() const { return static_cast<int>(FItems.size()); }
    TtlParameter& Items(int index) const { return *FItems[static_cast<std::size_t>(index)]; }
    // Points into the statement's tree, so the nodes may be used just while that tree exists.
    const std::vector<TSQLExpressionParameter*>& Nodes() const { return FNodes; }
    bool Ready() const { return FReady; }
    virtual void Clear() { FItems.clear(); }
    void Reset();
    void Fill(TastNodeBase* statement);

private:
    TtlQueryBuilder* FBuilder;
    std::vector<std::unique_ptr<TtlParameter>> FItems;
    std::vector<TSQLExpressionParameter*> FNodes;
    bool FReady = true;
};

// What the select-list grid hands to an application's own expression editor. Every operation
// answers 0 on success and a non-zero error code instead of passing a failure on.
class ItlExpressionBuilderParams {
public:
    virtual ~ItlExpressionBuilderParams() = default;
    virtual int GetLeft(std::int32_t& value) = 0;
    virtual int GetTop(std::int32_t& value) = 0;
    virtual int GetWidth(std::int32_t& value) = 0;
    virtual int GetHeight(std::int32_t& value) = 0;
    virtual int GetExpression(std::u16string& value) = 0;
    virtual int SetExpression(std::u16string_view value) = 0;
    virtual int GetValid(std::int16_t& value) = 0;
    virtual int GetSelectItem(TtlSelectItem*& value) = 0;
};

// The COM code for an unspecified failure. It does not fit a signed int as written; the cast makes
// it -2147467259, so failure is negative and success is 0.
constexpr int QB_E_FAIL = static_cast<int>(0x80004005u);

// Must stay at the address where it was built, since the handler it puts on the select item
// captures this object's pointer.
class TtlExpressionBuilderParams : public ItlExpressionBuilderParams {
public:
    // criteriaIndex -1 stands for the expression cell.
    TtlExpressionBuilderParams(TtlSelectItem* item, int criteriaIndex, int left, int top, int width, int height,
                               std::u16string text);
    ~TtlExpressionBuilderParams() override;
    int GetLeft(std::int32_t& value) override;
    int GetTop(std::int32_t& value) override;
    int GetWidth(std::int32_t& value) override;
    int GetHeight(std::int32_t& value) override;
    int GetExpression(std::u16string& value) override;
    int SetExpression(std::u16string_view value) override;
    int GetValid(std::int16_t& value) override;
    int GetSelectItem(TtlSelectItem*& value) override;
    int CriteriaIndex() const { return FCriteriaIndex; }
    // The select item is going: the parameters become invalid.
    void Detach();
    // The message of the last failure.
    const std::string& LastError() const { return FLastError; }

private:
    void CheckValid() const;
    // Borrowed; turns null when the item is destroyed or after Detach, and GetValid reports
    // exactly that.
    TtlSelectItem* FItem;
    // The handler the item had before this object replaced it; it may be empty.
    std::function<void(TtlQueryBuilderControlOwner&)> FPrevious;
    int FCriteriaIndex;
    int FLeft, FTop, FWidth, FHeight;
    // The text given at construction, then the last one the item accepted. It can still be read
    // after the item is gone.
    std::u16string FText;
    std::string FLastError;
};

} // namespace orvex
