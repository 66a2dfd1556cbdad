#pragma once
// Row-limiting clause nodes (TOP, FIRST/SKIP, LIMIT, OFFSET), the WITH clause and the data types
// of casts.
#include "querybuilder/core/Expressions.h"

#include <memory>

namespace orvex {

class TSQLSubQueryTopWithTies : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLSubQueryTopPart : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLSubQueryTopPart(TtlBaseSQLContext* context);
    TSQLSubQueryTopWithTies* WithTies() const { return FieldAs<TSQLSubQueryTopWithTies>(FWithTiesSlot); }
    void SetWithTies(std::unique_ptr<TSQLSubQueryTopWithTies> v) { SetField(FWithTiesSlot, v.release()); }

private:
    int FWithTiesSlot;
};

class TSQLSubQueryTopRows : public TSQLSubQueryTopPart {
    AST_CLASS_DECL()
public:
    explicit TSQLSubQueryTopRows(TtlBaseSQLContext* context);
    TSQLExpressionItem* RowCount() const { return FieldAs<TSQLExpressionItem>(FRowCountSlot); }
    void SetRowCount(std::unique_ptr<TSQLExpressionItem> v) { SetField(FRowCountSlot, v.release()); }
    TSQLExpressionItem* StartAt() const { return FieldAs<TSQLExpressionItem>(FStartAtSlot); }
    void SetStartAt(std::unique_ptr<TSQLExpressionItem> v) { SetField(FStartAtSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FRowCountSlot;
    int FStartAtSlot;
};

// A TOP count as a server reads it right after TOP: a number, variable, parameter or bracketed
// expression stands alone; anything else is written in brackets ("Top (10 - a)").
bool IsPlainTopCount(const TSQLExpressionItem* count);
// A count as read after TOP, FIRST or SKIP, in the brackets it is written in when it is not plain,
// so that the text written reads back to the same tree.
std::unique_ptr<TSQLExpressionItem> TopCountAsWritten(TtlBaseSQLContext* context,
                                                      std::unique_ptr<TSQLExpressionItem> count);

class TSQLSubQueryTopPercent : public TSQLSubQueryTopRows {
    AST_CLASS_DECL()
public:
    using TSQLSubQueryTopRows::TSQLSubQueryTopRows;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLSubQueryFirstSkipClause : public TSQLSubQueryTopPart {
    AST_CLASS_DECL()
public:
    explicit TSQLSubQueryFirstSkipClause(TtlBaseSQLContext* context);
    TSQLExpressionItem* FirstCount() const { return FieldAs<TSQLExpressionItem>(FFirstSlot); }
    void SetFirstCount(std::unique_ptr<TSQLExpressionItem> v) { SetField(FFirstSlot, v.release()); }
    TSQLExpressionItem* SkipCount() const { return FieldAs<TSQLExpressionItem>(FSkipSlot); }
    void SetSkipCount(std::unique_ptr<TSQLExpressionItem> v) { SetField(FSkipSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FFirstSlot;
    int FSkipSlot;
};

// LIMIT count
class TSQLLimit : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    std::int32_t LimitCount = 0;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// LIMIT offset, count
class TSQLOffsetLimit : public TSQLLimit {
    AST_CLASS_DECL()
public:
    using TSQLLimit::TSQLLimit;
    std::int32_t OffsetCount = 0;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// LIMIT count OFFSET offset
class TSQLLimitOffset : public TSQLOffsetLimit {
    AST_CLASS_DECL()
public:
    using TSQLOffsetLimit::TSQLOffsetLimit;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLOffset : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    std::int32_t OffsetCount = 0;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TtlMetadataFieldsList;

// One common table expression: name [(columns)] AS (query).
class TSQLWithClauseItem : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLWithClauseItem(TtlBaseSQLContext* context);
    ~TSQLWithClauseItem() override;
    TastTokenIdentifier* QueryName() const { return FieldAs<TastTokenIdentifier>(FNameSlot); }
    void SetQueryName(std::unique_ptr<TastTokenIdentifier> v) { SetField(FNameSlot, v.release()); }
    TastNodeWithList* ColumnList() const { return FieldAs<TastNodeWithList>(FColumnsSlot); }
    void SetColumnList(std::unique_ptr<TastNodeWithList> v) { SetField(FColumnsSlot, v.release()); }
    TastNode* Query() const { return FieldAs<TastNode>(FQuerySlot); }
    void SetQuery(std::unique_ptr<TastNode> v) { SetField(FQuerySlot, v.release()); }
    // The result columns, filled by name binding (not copied by Assign).
    TtlMetadataFieldsList& ResultFields() const { return *FResultFields; }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

protected:
    // Read by the sources that refer to the item.
    bool CollectsStatistics() const override { return true; }

private:
    std::unique_ptr<TtlMetadataFieldsList> FResultFields;
    int FNameSlot;
    int FColumnsSlot;
    int FQuerySlot;
};

class TSQLWithClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    explicit TSQLWithClause(TtlBaseSQLContext* context);
    TastToken* RecursiveKeyword() const { return FieldAs<TastToken>(FRecursiveSlot); }
    void SetRecursiveKeyword(std::unique_ptr<TastToken> v) { SetField(FRecursiveSlot, v.release()); }
    TSQLWithClauseItem* Item(int index) const { return static_cast<TSQLWithClauseItem*>(Items(index)); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FRecursiveSlot;
};

// A FROM source written as an arbitrary list of nodes, with an optional column list.
class TSQLFromNodesList : public TSQLFromSource {
    AST_CLASS_DECL()
public:
    explicit TSQLFromNodesList(TtlBaseSQLContext* context);
    TastNodeWithList* SourceNodes() const { return FieldAs<TastNodeWithList>(FNodesSlot); }
    void SetSourceNodes(std::unique_ptr<TastNodeWithList> v) { SetField(FNodesSlot, v.release()); }
    TastNodeWithList* ColumnList() const { return FieldAs<TastNodeWithList>(FColumnsSlot); }
    void SetColumnList(std::unique_ptr<TastNodeWithList> v) { SetField(FColumnsSlot, v.release()); }
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNodesSlot;
    int FColumnsSlot;
};

// A new FROM object for a metadata object (named by its alternate name when it has one), bound
// to it, with a copy of the alias when one is given; the caller owns it.
std::unique_ptr<TSQLFromObject> CreateFromObjectForMetadataObject(TtlBaseSQLContext* context,
                                                                  TtlMetadataObject& object,
                                                                  const TastTokenIdentifier* alias);

} // namespace orvex
