#pragma once
// SELECT statements: select items and their aliases, select modes, GROUP BY and ORDER BY, one
// SELECT block, chains of blocks joined by set operators, the statement and its proxy.
#include "querybuilder/core/FromSources.h"

namespace orvex {

// ---- select modes

class TSQLSubQuerySelectMode : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
};

#define ORVEX_SELECT_MODE(Name)                                                           \
    class Name : public TSQLSubQuerySelectMode {                                          \
        AST_CLASS_DECL()                                                                  \
    public:                                                                               \
        using TSQLSubQuerySelectMode::TSQLSubQuerySelectMode;                             \
        void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override; \
    };
ORVEX_SELECT_MODE(TSQLSubQuerySelectModeAll)
ORVEX_SELECT_MODE(TSQLSubQuerySelectModeDistinct)
ORVEX_SELECT_MODE(TSQLSubQuerySelectModeDistinctRow)
ORVEX_SELECT_MODE(TSQLSubQuerySelectModeUnique)
#undef ORVEX_SELECT_MODE

// ---- aliases of select items

class TSQLAliasExpression : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLAliasExpression(TtlBaseSQLContext* context);
    // The alias token: an identifier, or a string where the dialect takes one as an alias.
    TastToken* NameToken() const { return FieldAs<TastToken>(FNameSlot); }
    // The identifier alias; nil for none and for a string alias.
    TastTokenIdentifier* Name() const
    {
        TastToken* token = NameToken();
        return token != nullptr && token->InheritsFrom(TastTokenIdentifier::Class)
                   ? static_cast<TastTokenIdentifier*>(token)
                   : nullptr;
    }
    void SetName(std::unique_ptr<TastToken> name) { SetField(FNameSlot, name.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNameSlot;
};

// alias = expression
class TSQLAliasEqualsExpression : public TSQLAliasExpression {
    AST_CLASS_DECL()
public:
    using TSQLAliasExpression::TSQLAliasExpression;
};

// expression [AS] alias
class TSQLAliasExpressionAlias : public TSQLAliasExpression {
    AST_CLASS_DECL()
public:
    using TSQLAliasExpression::TSQLAliasExpression;
    bool AsKeyword = false;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// ---- select items

class TSQLSelectItem : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;

protected:
    // Read by the block for its result fields and by the builder's statistics.
    bool CollectsStatistics() const override { return true; }
};

class TSQLSelectItemAllColumns : public TSQLSelectItem {
    AST_CLASS_DECL()
public:
    using TSQLSelectItem::TSQLSelectItem;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLSelectItemAllTableColumns : public TSQLSelectItem {
    AST_CLASS_DECL()
public:
    explicit TSQLSelectItemAllTableColumns(TtlBaseSQLContext* context);
    TSQLDatabaseObject* Object() const { return FieldAs<TSQLDatabaseObject>(FObjectSlot); }
    void SetObject(std::unique_ptr<TSQLDatabaseObject> object) { SetField(FObjectSlot, object.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FObjectSlot;
};

class TSQLSelectItemExpression : public TSQLSelectItem {
    AST_CLASS_DECL()
public:
    explicit TSQLSelectItemExpression(TtlBaseSQLContext* context);
    TSQLAliasExpression* Alias() const { return FieldAs<TSQLAliasExpression>(FAliasSlot); }
    void SetAlias(std::unique_ptr<TSQLAliasExpression> alias) { SetField(FAliasSlot, alias.release()); }
    TSQLExpressionItem* Expression() const { return FieldAs<TSQLExpressionItem>(FExpressionSlot); }
    void SetExpression(std::unique_ptr<TSQLExpressionItem> e) { SetField(FExpressionSlot, e.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FAliasSlot;
    int FExpressionSlot;
};

class TSQLSelectItems : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    TSQLSelectItem* Item(int index) const { return static_cast<TSQLSelectItem*>(Items(index)); }
};

class TSQLGroupByList : public TSQLExpressionsList {
    AST_CLASS_DECL()
public:
    using TSQLExpressionsList::TSQLExpressionsList;
    void BuildKeywordSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLOrderByItem : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLOrderByItem(TtlBaseSQLContext* context);
    TastNode* Expression() const { return FieldAs<TastNode>(FExpressionSlot); }
    void SetExpression(std::unique_ptr<TastNode> e) { SetField(FExpressionSlot, e.release()); }
    bool Descending = false;
    std::uint8_t NullsOrder = 0; // 0 not given, 1 FIRST, 2 LAST
    TastNode* Trailing() const { return FieldAs<TastNode>(FTrailingSlot); }
    void SetTrailing(std::unique_ptr<TastNode> node) { SetField(FTrailingSlot, node.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FExpressionSlot;
    int FTrailingSlot;
};

class TSQLOrderByClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    bool Siblings = false;
    TSQLOrderByItem* Item(int index) const { return static_cast<TSQLOrderByItem*>(Items(index)); }
    void BuildKeywordSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    // Without an items format the items are separated by "," and a blank.
    void BuildItemsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, const TSQLBuilderItemsListFormat* itemsFormat);
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// ---- blocks, chains and statements

// One operand of a set operation.
class TSQLSubQueryExpression : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    std::u16string OperatorText = u"Union";
    bool OperatorAll = false;
    void BuildOperatorSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    // The operator as written by the builder ("Union All").
    std::u16string GetSQLText(TSQLBuilder& builder);
    void Assign(const TastNodeBase& source) override;
};

// One SELECT block.
class TSQLSubQuerySelectExpression : public TSQLSubQueryExpression {
    AST_CLASS_DECL()
public:
    explicit TSQLSubQuerySelectExpression(TtlBaseSQLContext* context);
    ~TSQLSubQuerySelectExpression() override;
    // The block's result columns, filled by name binding (not copied by Assign).
    TtlMetadataFieldsList& ResultFields() const { return *FResultFields; }
    // Also hands each select item's statistics to the result field it gives.
    int CountLocalStatistics() override;
    TSQLSubQuerySelectMode* SelectMode() const { return FieldAs<TSQLSubQuerySelectMode>(FSlots[0]); }
    void SetSelectMode(std::unique_ptr<TSQLSubQuerySelectMode> v) { SetField(FSlots[0], v.release()); }
    TSQLSelectItems* SelectList() const { return FieldAs<TSQLSelectItems>(FSlots[1]); }
    void SetSelectList(std::unique_ptr<TSQLSelectItems> v) { SetField(FSlots[1], v.release()); }
    TSQLFromClause* From() const { return FieldAs<TSQLFromClause>(FSlots[2]); }
    void SetFrom(std::unique_ptr<TSQLFromClause> v) { SetField(FSlots[2], v.release()); }
    TSQLExpressionItem* Where() const { return FieldAs<TSQLExpressionItem>(FSlots[3]); }
    void SetWhere(std::unique_ptr<TSQLExpressionItem> v) { SetField(FSlots[3], v.release()); }
    TSQLGroupByList* GroupBy() const { return FieldAs<TSQLGroupByList>(FSlots[4]); }
    void SetGroupBy(std::unique_ptr<TSQLGroupByList> v) { SetField(FSlots[4], v.release()); }
    TSQLExpressionItem* Having() const { return FieldAs<TSQLExpressionItem>(FSlots[5]); }
    void SetHaving(std::unique_ptr<TSQLExpressionItem> v) { SetField(FSlots[5], v.release()); }
    TSQLOrderByClause* OrderBy() const { return FieldAs<TSQLOrderByClause>(FSlots[6]); }
    void SetOrderBy(std::unique_ptr<TSQLOrderByClause> v) { SetField(FSlots[6], v.release()); }

    // Dialect extenders call these one by one and put their own clauses between them.
    void BuildSelectClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildSelectModeSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildSelectListSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildFromClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildWhereClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildGroupByClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildHavingClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildOrderByClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    std::unique_ptr<TtlMetadataFieldsList> FResultFields;
    int FSlots[7];
};

// The first SELECT block of a statement or chain, depth first (nil when it holds none).
TSQLSubQuerySelectExpression* FirstSelectBlock(TastNodeBase* node);

// Operands joined by set operators.
class TSQLSubQueryExpressions : public TSQLSubQueryExpression {
    AST_CLASS_DECL()
public:
    using TSQLSubQueryExpression::TSQLSubQueryExpression;
    ~TSQLSubQueryExpressions() override;
    virtual TSQLSubQueryExpression* Items(int index) const;
    virtual int Count() const;
    virtual int Add(TSQLSubQueryExpression* operand);
    int Add(std::unique_ptr<TSQLSubQueryExpression> operand) { return Add(operand.release()); }
    virtual int Remove(TSQLSubQueryExpression* operand);
    virtual void Delete(int index);
    virtual TSQLSubQueryExpression* Extract(TSQLSubQueryExpression* operand);
    virtual TSQLSubQueryExpression* ExtractAt(int index);
    virtual void Clear();

    void Assign(const TastNodeBase& source) override;
    void GetChildren(std::vector<TastNodeBase*>& list) const override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    std::vector<TSQLSubQueryExpression*> FOperands;
};

class TSQLWithClause;

// A statement usable as a sub-query: WITH, the chain, ORDER BY of the whole chain.
class TSQLSubSelectStatement : public TSQLSubQueryExpressions {
    AST_CLASS_DECL()
public:
    explicit TSQLSubSelectStatement(TtlBaseSQLContext* context);
    TastNode* With() const { return FieldAs<TastNode>(FWithSlot); }
    void SetWith(std::unique_ptr<TastNode> with) { SetField(FWithSlot, with.release()); }
    TSQLOrderByClause* OrderBy() const { return FieldAs<TSQLOrderByClause>(FOrderBySlot); }
    void SetOrderBy(std::unique_ptr<TSQLOrderByClause> v) { SetField(FOrderBySlot, v.release()); }

    void BuildWithClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildChainSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildOrderBySQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

protected:
    // The WITH clause first, once, so references to its items find their statistics.
    void GetStatisticsChildren(std::vector<TastNodeBase*>& list) const override;

private:
    int FWithSlot;
    int FOrderBySlot;
};

class TSQLSelectStatement : public TSQLSubSelectStatement {
    AST_CLASS_DECL()
public:
    using TSQLSubSelectStatement::TSQLSubSelectStatement;
};

// Stands in the tree for a sub-query the query model owns: it has no operands of its own and
// builds a real statement whenever it is written or cloned.
class TSQLSubSelectStatementProxy : public TSQLSubSelectStatement {
    AST_CLASS_DECL()
public:
    using TSQLSubSelectStatement::TSQLSubSelectStatement;
    // A new real statement for the proxy (the caller frees it).
    virtual std::unique_ptr<TSQLSubSelectStatement> CreateStatement(TtlBaseSQLContext* context) const = 0;
    // The statement the proxy replaces; the query model's proxy keeps it, here it is freed.
    virtual void TakeStatement(std::unique_ptr<TSQLSubSelectStatement> /*statement*/, void* /*data*/) {}
    // The factory of ReplaceSubSelects: a new proxy of class T taking the statement over.
    template <class T>
    static TSQLSubSelectStatement* CreateProxy(TtlBaseSQLContext* context, TSQLSubSelectStatement* statement, void* data)
    {
        std::unique_ptr<TSQLSubSelectStatement> owned(statement);
        auto proxy = NewNode<T>(context);
        proxy->TakeStatement(std::move(owned), data);
        return proxy.release();
    }

    TastNodeBase* CreateClone(TtlBaseSQLContext* context) const override;
    void GetChildren(std::vector<TastNodeBase*>& /*list*/) const override {}
    void Assign(const TastNodeBase& source) override;
    TSQLSubQueryExpression* Items(int) const override { return nullptr; }
    int Count() const override { return 0; }
    using TSQLSubQueryExpressions::Add;
    int Add(TSQLSubQueryExpression* operand) override;
    int Remove(TSQLSubQueryExpression*) override { return 0; }
    void Delete(int) override {}
    TSQLSubQueryExpression* Extract(TSQLSubQueryExpression*) override { return nullptr; }
    TSQLSubQueryExpression* ExtractAt(int) override { return nullptr; }
    void Clear() override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

} // namespace orvex
