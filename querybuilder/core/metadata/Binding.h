#pragma once
// Name binding: a visitor walks a statement once, children before they are left, keeping the
// WITH items and FROM sources whose names are visible, and binds FROM objects, columns, object
// names and parameters; SELECT blocks and WITH items get their result columns.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Statements.h"

#include <memory>
#include <vector>

namespace orvex {

// A level around the tree being bound: its own WITH items and sources and the level around it.
// Levels link outward instead of each holding a copy of every level around it; a name is looked
// for in a level's own lists from the end, then in the levels around, nearest first.
class TtlNameScope {
public:
    virtual ~TtlNameScope() = default;
    virtual TtlNameScope* OuterScope() = 0;
    virtual const std::vector<TSQLWithClauseItem*>& ScopeWithItems() = 0;
    virtual const std::vector<TSQLFromSource*>& ScopeSources() = 0;
    // Whether this level or one around it holds WITH items: a FROM name then looks no further.
    virtual bool AnyWithItems() = 0;
};

// The scope of one node: shares its parent's lists of visible names unless it opens its own.
class TtlPrepareAndFixupParam {
public:
    TtlPrepareAndFixupParam(TtlPrepareAndFixupParam* parent, TastNodeBase* node);
    ~TtlPrepareAndFixupParam();
    TtlPrepareAndFixupParam(const TtlPrepareAndFixupParam&) = delete;
    TtlPrepareAndFixupParam& operator=(const TtlPrepareAndFixupParam&) = delete;

    // New empty lists of its own: nothing outside is visible.
    void NewScope();
    // What is entered from now on disappears when this object is freed.
    void MarkCounts();
    void RestoreCounts();
    void AddWithItem(TSQLWithClauseItem* item) { WithItems->push_back(item); }
    void AddWithItems(const std::vector<TSQLWithClauseItem*>& items);
    void AddSource(TSQLFromSource* source) { Sources->push_back(source); }
    void AddSources(const std::vector<TSQLFromSource*>& sources);

    TtlPrepareAndFixupParam* Parent;
    TastNodeBase* Node;
    std::vector<TSQLWithClauseItem*>* WithItems = nullptr;
    std::vector<TSQLFromSource*>* Sources = nullptr;
    // The levels around, searched after the lists above.
    TtlNameScope* Outer = nullptr;

private:
    bool FMarked = false;
    std::size_t FMarkedWithItems = 0;
    std::size_t FMarkedSources = 0;
    std::unique_ptr<std::vector<TSQLWithClauseItem*>> FOwnWithItems;
    std::unique_ptr<std::vector<TSQLFromSource*>> FOwnSources;
};

class TastNodeVisitor {
public:
    virtual ~TastNodeVisitor() = default;
    void Execute(TastNodeBase* node, TtlPrepareAndFixupParam* param) { Visit(node, nullptr, param); }
    void Visit(TastNodeBase* node, TastNodeBase* parent, TtlPrepareAndFixupParam* parentParam);

protected:
    virtual void GetChildren(TastNodeBase* node, TtlPrepareAndFixupParam* param, TtlPrepareAndFixupParam* parentParam,
                             TastNodeBase* parent, std::vector<TastNodeBase*>& children);
    virtual std::unique_ptr<TtlPrepareAndFixupParam> CreateParam(TastNodeBase* node, TastNodeBase* parent,
                                                                 TtlPrepareAndFixupParam* parentParam) = 0;
    virtual void Leave(TastNodeBase* /*node*/, TtlPrepareAndFixupParam* /*param*/,
                       TtlPrepareAndFixupParam* /*parentParam*/, TastNodeBase* /*parent*/)
    {
    }
};

class TtlPrepareAndFixupVisitor : public TastNodeVisitor {
public:
    void Run(TastNodeBase* node, const std::vector<TSQLWithClauseItem*>& withItems,
             const std::vector<TSQLFromSource*>& sources);
    // The levels of the scope are in scope from the start.
    void Run(TastNodeBase* node, TtlNameScope* scope);
    // Off: sub-selects below the node are left as they are (the caller binds them on its own).
    bool IntoSubSelects = true;

protected:
    void GetChildren(TastNodeBase* node, TtlPrepareAndFixupParam* param, TtlPrepareAndFixupParam* parentParam,
                     TastNodeBase* parent, std::vector<TastNodeBase*>& children) override;
    std::unique_ptr<TtlPrepareAndFixupParam> CreateParam(TastNodeBase* node, TastNodeBase* parent,
                                                         TtlPrepareAndFixupParam* parentParam) override;
    void Leave(TastNodeBase* node, TtlPrepareAndFixupParam* param, TtlPrepareAndFixupParam* parentParam,
               TastNodeBase* parent) override;

private:
    void CollectChildren(TastNodeBase* node, TtlPrepareAndFixupParam* param, TtlPrepareAndFixupParam* parentParam,
                         TastNodeBase* parent, std::vector<TastNodeBase*>& children);
    void BindFromObject(TSQLFromObject& object, TtlPrepareAndFixupParam& param);
    void FillSourceFields(TSQLFromSource& source, TtlPrepareAndFixupParam& param);
    void BindColumn(TSQLObjectColumn& column, TtlPrepareAndFixupParam& param);
    void BindDatabaseObject(TSQLDatabaseObject& name, TtlPrepareAndFixupParam& param);
    void BuildSelectFields(TSQLSubQuerySelectExpression& block);
    void BuildWithItemFields(TSQLWithClauseItem& item);
    void DescribeParameter(TSQLExpressionParameter& parameter, std::u16string_view operatorText,
                           TSQLObjectColumn& column);
    void DescribeComparisonParameter(TSQLExpressionOperatorBinary& operation);
    void DescribeBetweenParameters(TSQLExpressionBetween& between);
    void DescribeLikeParameter(TSQLExpressionLikeTemplate& like);
    void DescribeInListParameters(TSQLExpressionInSet& in);
};

// The column reference an expression stands for, looking through brackets (nil when none).
TSQLObjectColumn* ColumnOfExpression(TastNode* expression);

} // namespace orvex
