#pragma once
// Row-limiting clause nodes (TOP, FIRST/SKIP, LIMIT, OFFSET) and the data types of casts.
#include "querybuilder/core/Expressions.h"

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

} // namespace orvex
