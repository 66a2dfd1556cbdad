#pragma once
// The data types that casts name.
#include "querybuilder/core/AST.h"

namespace orvex {

// The common base of the data types casts name.
class TSQLType : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
};

// A standard data type: its keyword, symbol, number and space nodes, written in order.
class TSQLTypeStandard : public TSQLType {
    AST_CLASS_DECL()
public:
    explicit TSQLTypeStandard(TtlBaseSQLContext* context);
    TastNodeWithList* TypeTokens() const { return FieldAs<TastNodeWithList>(FTokensSlot); }
    void SetTypeTokens(std::unique_ptr<TastNodeWithList> list) { SetField(FTokensSlot, list.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FTokensSlot;
};

// A user-defined data type named by a qualified name.
class TSQLTypeUser : public TSQLType {
    AST_CLASS_DECL()
public:
    explicit TSQLTypeUser(TtlBaseSQLContext* context);
    TSQLQualifiedName* TypeName() const { return FieldAs<TSQLQualifiedName>(FNameSlot); }
    void SetTypeName(std::unique_ptr<TSQLQualifiedName> name) { SetField(FNameSlot, name.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNameSlot;
};

} // namespace orvex
