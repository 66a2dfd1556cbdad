#pragma once
// The query model: queries, union groups, SELECT blocks, their datasources and links, and the
// select list with its criteria cells. Every change goes through the update protocol and is
// processed once, when the outermost lock of the update tree goes; each object builds and caches
// the syntax-tree node it stands for, so the statement is regenerated from the model.
// Headless: visual controls are attached later through the control slots.
#include "platform/base/Exception.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/metadata/Binding.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

namespace orvex {

ORVEX_EXCEPTION(EQueryModelError, Exception);

class TtlQueryBuilder;
class TtlQuery;
class TtlSubQuery;
class TtlUnionGroup;
class TtlUnionSubQuery;
class TtlDatasourceBase;
class TtlDatasourceGroup;
class TtlDatasource;
class TtlLink;
class TtlSelectList;
class TtlSelectItem;

struct TtlPoint {
    int X = 0;
    int Y = 0;
};

// Names and keywords typed by the user compare without regard to case.
bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b);

// A keyed user text of the model.
std::string QueryModelText(std::string_view key, std::string_view defaultText);

// Takes an object out of a list of the model that holds it once. Looked for from the end, where
// a list being emptied last to first has it, so emptying a long list costs its length.
template <class T, class U>
void EraseFromModelList(std::vector<T*>& list, const U* item)
{
    for (auto it = list.end(); it != list.begin();)
        if (*--it == item) {
            list.erase(it);
            return;
        }
}

// ---- base object and update protocol

class TtlQueryBuilderControlOwner {
public:
    TtlQueryBuilderControlOwner(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder,
                                TtlQueryBuilderControlOwner* updateParent);
    virtual ~TtlQueryBuilderControlOwner();
    TtlQueryBuilderControlOwner(const TtlQueryBuilderControlOwner&) = delete;
    TtlQueryBuilderControlOwner& operator=(const TtlQueryBuilderControlOwner&) = delete;

    TtlBaseSQLContext* SQLContext() const { return FSQLContext; }
    TtlQueryBuilder* QueryBuilder() const { return FQueryBuilder; }
    TtlQueryBuilderControlOwner* Parent() const { return FParent; }
    const std::vector<TtlQueryBuilderControlOwner*>& Children() const { return FChildren; }
    TtlQueryBuilderControlOwner* UpdateParent() const { return FUpdateParent; }
    const std::vector<TtlQueryBuilderControlOwner*>& UpdateDependants() const { return FUpdateDependants; }
    int HeldLocks() const { return FHeldLocks; }
    bool ChangedFlag() const { return FChangedFlag; }

    void BeginUpdate();
    void EndUpdate();
    void Changed();
    void ChangedWithDependants();
    bool IsUpdating() const { return FHeldLocks > 0; }
    void SetUpdateParent(TtlQueryBuilderControlOwner* newParent);
    // Runs the loading of a new object with no dependants yet as the root of its own update
    // chain, then joins it to its update parent: its many updates while it loads stop at itself
    // instead of climbing every enclosing level (nested sub-queries load in time linear in depth).
    void LoadOutsideUpdateChain(const std::function<void()>& load);

    // The cached node (built on first use); callers that keep a node take a clone.
    TastNode* GetSQLNode();
    std::unique_ptr<TastNode> CloneSQLNode();
    std::u16string GetSQLText(TSQLBuilder& builder);
    void ClearSQLNode() { FCachedNode.reset(); }

    // Every sub-select inside the tree becomes a proxy owning a model sub-query of this object.
    void LoadSubQueries(TastNode* node);

    // Frees the descendants that must go with a datasource being removed; True when this
    // object itself must go.
    bool RemoveDatasourceFromTree(TtlDatasource* datasource);

    // Control slots: a widget library fills these; the headless model has none.
    virtual bool CanCreateControls() const;
    virtual int GetControlCount() const { return 0; }
    bool ControlsCreated() const { return FControlsCreated; }
    void CreateControls();
    void DestroyControls();

    // What expressions of the object may refer to: the nearest block's sources, linked to the
    // levels around it (nil: nothing).
    virtual TtlNameScope* NameScope();

    std::function<void(TtlQueryBuilderControlOwner&)> OnDestroy;

protected:
    virtual std::unique_ptr<TastNode> BuildSQLNode() { return nullptr; }
    virtual void CreateControl(int /*index*/) {}
    virtual void DoUpdate() {}
    virtual void NotifyChanged();
    virtual bool DatasourceRemoved(TtlDatasource* /*datasource*/) { return false; }
    // Objects being destroyed take no part in updates and answer no questions.
    bool Destroying() const { return FDestroying; }
    // Subclasses free what refers to other objects before the base destructor runs.
    void BeginDestroy();
    // Moves the object into another parent's children (union operands between brackets).
    void SetModelParent(TtlQueryBuilderControlOwner* parent);

private:
    void Relay();
    void Unrelay();
    void Lock();
    void Release();
    void MarkChanged();
    void MarkWithDependants();

    TtlBaseSQLContext* FSQLContext;
    TtlQueryBuilderControlOwner* FParent;
    std::vector<TtlQueryBuilderControlOwner*> FChildren;
    TtlQueryBuilder* FQueryBuilder;
    std::unique_ptr<TastNode> FCachedNode;
    bool FControlsCreated = false;
    TtlQueryBuilderControlOwner* FUpdateParent = nullptr;
    int FLocalLocks = 0;
    std::vector<TtlQueryBuilderControlOwner*> FUpdateDependants;
    int FRelayedLocks = 0;
    int FHeldLocksPending = 0;
    int FHeldLocks = 0;
    // Of the root's locks, those taken inside another one outside a release (not passed on).
    int FRootOnlyLocks = 0;
    bool FReleasing = false;
    bool FChangedFlag = false;
    bool FDestroying = false;
    // Marking stops where the chain above is known to be marked already (see MarkChanged).
    bool FInRelease = false;
    std::uint64_t FMarkedIn = 0;
    std::uint64_t FMarkedWithDependantsIn = 0;
};

// An update bracket as a scope.
class TtlModelUpdate {
public:
    explicit TtlModelUpdate(TtlQueryBuilderControlOwner& owner) : FOwner(owner) { FOwner.BeginUpdate(); }
    ~TtlModelUpdate() noexcept(false) { FOwner.EndUpdate(); }
    TtlModelUpdate(const TtlModelUpdate&) = delete;
    TtlModelUpdate& operator=(const TtlModelUpdate&) = delete;

private:
    TtlQueryBuilderControlOwner& FOwner;
};

// ---- sub-selects owned by the model

// Handed to the proxy's constructor: the object whose tree holds the sub-select.
struct TInternalSubqueriesLoader {
    TtlQueryBuilderControlOwner* Owner;
    TtlQueryBuilder* Builder;
};

// Stands in a syntax tree for a sub-select the model owns as a sub-query; writing or cloning it
// gives the statement regenerated from that sub-query.
class TtlSubSelectStatementProxy : public TSQLSubSelectStatementProxy {
    AST_CLASS_DECL()
public:
    using TSQLSubSelectStatementProxy::TSQLSubSelectStatementProxy;
    ~TtlSubSelectStatementProxy() override;
    std::unique_ptr<TSQLSubSelectStatement> CreateStatement(TtlBaseSQLContext* context) const override;
    // While the model builds its own nodes, a clone is a reference to the sub-query rather than
    // a copy of its whole statement, which would copy every level below once per level.
    TastNodeBase* CreateClone(TtlBaseSQLContext* context) const override;
    void TakeStatement(std::unique_ptr<TSQLSubSelectStatement> statement, void* data) override;
    TtlSubQuery* SubQuery() const { return FSubQuery; }
    // The model sub-query is going: the proxy forgets it.
    void Detach() { FSubQuery = nullptr; }

private:
    TtlSubQuery* FSubQuery = nullptr;
};

// A node the model built stands for a sub-query through this: it owns nothing, and written or
// cloned outside the model's building it gives the statement regenerated from the sub-query.
// A sub-query freed meanwhile leaves it an empty statement.
class TtlSubSelectStatementReference : public TSQLSubSelectStatementProxy {
    AST_CLASS_DECL()
public:
    using TSQLSubSelectStatementProxy::TSQLSubSelectStatementProxy;
    std::unique_ptr<TSQLSubSelectStatement> CreateStatement(TtlBaseSQLContext* context) const override;
    TastNodeBase* CreateClone(TtlBaseSQLContext* context) const override;
    TtlSubQuery* Target() const { return FTarget != nullptr ? *FTarget : nullptr; }
    void SetTarget(std::shared_ptr<TtlSubQuery* const> target) { FTarget = std::move(target); }

private:
    std::shared_ptr<TtlSubQuery* const> FTarget;
};

// Whether this thread is inside the building of a model object's node.
bool BuildingModelNode();
// While one lives, this thread builds model nodes: a sub-query cloned is a reference to it.
class TtlBuildingModelNode {
public:
    TtlBuildingModelNode();
    ~TtlBuildingModelNode();
    TtlBuildingModelNode(const TtlBuildingModelNode&) = delete;
    TtlBuildingModelNode& operator=(const TtlBuildingModelNode&) = delete;
};

// The statement regenerated from a sub-query, as a plain sub-select whatever its root class.
std::unique_ptr<TSQLSubSelectStatement> SubQueryStatement(TtlSubQuery* subQuery, TtlBaseSQLContext* context);

// The proxies inside a tree (the node itself included): the sub-queries a cell's expression holds.
std::vector<TtlSubSelectStatementProxy*> GetProxiesOf(TastNode* node);
int CountProxiesOf(TastNode* node);

// ---- queries

class TtlQueryBase : public TtlQueryBuilderControlOwner {
public:
    using TtlQueryBuilderControlOwner::TtlQueryBuilderControlOwner;
    TtlUnionGroup* ParentGroup() const { return FParentGroup; }
    // The operand's own node: a SELECT block or a bracketed chain (carries its set operator).
    TSQLSubQueryExpression* SourceNode() const { return FSourceNode.get(); }
    std::u16string OperatorText() const;
    bool OperatorAll() const;

    // The set operator joining the operand to the one before it: the word ("UNION", ...) and
    // the word with " All" when the ALL flag is set. Setting the text takes the flag from a
    // " ALL" in it, case-blind; an equal text changes nothing.
    std::u16string GetUnionOperatorName() const;
    std::u16string GetUnionOperatorText() const;
    void SetUnionOperatorText(std::u16string_view text);
    void SetUnionOperatorName(std::u16string_view name);
    void SetUnionAll(bool all);
    // The operator word as the dialect spells it (as typed when the dialect has no such word).
    std::u16string DialectUnionOperator(std::u16string_view name) const;
    // Moves the operand into a group (at the index, else at the end).
    void SetParentGroup(TtlUnionGroup* group, int index = -1);
    // The union button's commands: swap with a neighbour, enter the brackets next to it or
    // leave the brackets it is the first (last) operand of.
    bool CanMoveLeft() const;
    bool CanMoveRight() const;
    void MoveLeft();
    void MoveRight();
    // A new bracket group in the operand's place holding the operand.
    TtlUnionGroup* EncloseInBrackets();
    // A hook with an integer argument: nothing here; a union group passes it to its group.
    virtual void GroupNotify(int value);
    // Drag and drop: moved joins target's group next to it; answers its new index.
    static int MoveOperandAfter(TtlQueryBase* target, TtlQueryBase* moved);
    static int MoveOperandBefore(TtlQueryBase* target, TtlQueryBase* moved);

protected:
    friend class TtlUnionGroup;
    TtlUnionGroup* FParentGroup = nullptr;
    std::unique_ptr<TSQLSubQueryExpression> FSourceNode;
};

class TtlUnionGroup : public TtlQueryBase {
public:
    TtlUnionGroup(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder);
    ~TtlUnionGroup() override;
    const std::vector<TtlQueryBase*>& Items() const { return FItems; }
    // Takes the chain: each operand becomes a union sub-query or a nested group.
    void LoadFromNode(std::unique_ptr<TSQLSubQueryExpressions> node);
    TtlUnionSubQuery* AddUnionSubQueryFromNode(std::unique_ptr<TSQLSubQuerySelectExpression> block);
    TtlUnionGroup* AddUnionGroupFromNode(std::unique_ptr<TSQLSubQueryExpressions> node);
    // A new empty SELECT block joined by the operator ("Union", "Union All", ...).
    TtlUnionSubQuery* AddUnionSubQuery(std::u16string_view operatorText = u"Union", bool all = false);
    void Clear();
    TtlUnionSubQuery* GetFirstUnionSubQuery() const;
    // A new empty bracket group at the end; checks the dialect allows brackets there.
    TtlUnionGroup* AddUnionGroup();
    void MoveOperand(int from, int to);
    // Bracket moves: operands next to the group enter it, nearest first, until upto has moved;
    // or the group's first (last) operands leave it to the left (right) up to upto.
    void TakeInFromLeft(TtlQueryBase* upto);
    void TakeInFromRight(TtlQueryBase* upto);
    void MoveOutLeft(TtlQueryBase* upto);
    void MoveOutRight(TtlQueryBase* upto);
    // Moves the operands out to the left and frees the group.
    void RemoveBrackets();
    // Raises when the dialect allows no further set operand here.
    void CheckUnionsAllowed() const;

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override;
    void Append(TtlQueryBase* operand);

private:
    friend class TtlQueryBase;
    friend class TtlUnionSubQuery;
    std::vector<TtlQueryBase*> FItems;
};

class TtlSubQuery : public TtlUnionGroup {
public:
    TtlSubQuery(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder);
    ~TtlSubQuery() override;
    TtlSubSelectStatementProxy* Proxy = nullptr;
    void LoadFromStatement(std::unique_ptr<TSQLSubSelectStatement> statement);
    std::u16string Caption;
    // The tab caption: Caption, else "Main" for the root query, else the abbreviated SQL.
    std::u16string GetCaption();
    void SetCaption(std::u16string_view text);
    // Every SELECT block of the sub-query, depth first in chain order.
    std::vector<TtlUnionSubQuery*> UnionSubQueries() const;
    // The block the sub-query's page shows; a removed block hands the role to its neighbour.
    TtlUnionSubQuery* ActiveUnionSubQuery() const { return FActiveUnionSubQuery; }
    void SetActiveUnionSubQuery(TtlUnionSubQuery* block);
    // The nearest enclosing sub-query (nil for the root) and the sub-queries directly inside.
    TtlSubQuery* ParentSubQuery() const;
    std::vector<TtlSubQuery*> ChildSubQueries() const;
    // What references in the model's nodes hold: the sub-query, nil once it is freed.
    std::shared_ptr<TtlSubQuery* const> Anchor();

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override;
    TtlNameScope* NameScope() override;

private:
    friend class TtlUnionSubQuery;
    TtlUnionSubQuery* FActiveUnionSubQuery = nullptr;
    std::shared_ptr<TtlSubQuery*> FAnchor;
    // Whether the parent is a datasource (a derived table): -1 until first asked.
    signed char FDerivedTable = -1;
};

class TtlQuery : public TtlSubQuery {
public:
    explicit TtlQuery(TtlQueryBuilder* builder);

protected:
    // Tells the builder after each processed change.
    void NotifyChanged() override;
};

class TtlUnionSubQuery : public TtlQueryBase {
public:
    TtlUnionSubQuery(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder);
    ~TtlUnionSubQuery() override;

    TSQLSubQuerySelectExpression* SelectNode() const;
    TtlDatasourceGroup& RootGroup() const { return *FRootGroup; }
    TtlSelectList& SelectList() const { return *FSelectList; }
    TtlSubQuery* OwnerSubQuery() const;
    // Sources are joined with JOIN ... ON rather than in WHERE.
    bool UseJoinSyntax = true;

    void LoadFromSelectExpression(std::unique_ptr<TSQLSubQuerySelectExpression> block);

    // The union button's commands: a new empty block after the others, a copy of this one
    // (its boxes keep their places), both made active; removing needs another block left.
    TtlUnionSubQuery* NewUnionSubQuery();
    TtlUnionSubQuery* CopyToNewUnionSubQuery();
    bool CanRemove() const;
    bool Remove();

    // Adding datasources; each answers the new datasource, or nil when vetoed.
    TtlDatasource* AddObject(std::u16string_view name, std::u16string_view alias = {});
    // An object of the metadata tree dropped at a place of the work area.
    TtlDatasource* AddMetadataObject(TtlMetadataObject& object, TtlPoint position, std::u16string_view alias = {});
    TtlDatasource* AddFromText(std::u16string_view text, std::u16string_view alias = {});
    TtlDatasource* AddSource(std::unique_ptr<TSQLFromSource> node, std::unique_ptr<TastTokenIdentifier> alias = nullptr);
    TtlDatasource* AddDatasource(std::unique_ptr<TSQLFromSource> node);
    // Removes a datasource with everything that uses it; False (and nothing changed) when the
    // builder's handler vetoes.
    bool DeleteDatasource(TtlDatasource* datasource);
    std::u16string MakeUniqueAlias(std::u16string_view text) const;
    // The places of the datasource boxes: an element "UnionSubQuery" appended to the parent,
    // one "DataSource" element per datasource, found again by its SQL text.
    void SaveLayout(pugi::xml_node parent, TSQLBuilder& builder);
    void LoadLayout(const pugi::xml_node& element, TSQLBuilder& builder);
    std::vector<TtlDatasource*> Datasources() const;
    std::vector<TtlLink*> Links() const;
    // The simple link from the left datasource's column to the right datasource's column (names
    // compared without case), searched in the root group first, then in nested groups.
    TtlLink* FindLink(TtlDatasource* leftSource, std::u16string_view leftColumn, std::u16string_view rightColumn,
                      TtlDatasource* rightSource) const;
    // Makes WHERE-style links of the column-to-column comparisons in the top AND chain of the
    // condition and answers what is left of it.
    std::unique_ptr<TSQLExpressionItem> ExtractLinksFromWhere(std::unique_ptr<TSQLExpressionItem> condition, bool& found);
    // A column-to-column comparison of two different datasources of this block.
    bool IsJoinCondition(TastNode* condition) const;

    // A new link "=" between two columns (the user's drag from one box to another): JOIN-style
    // or WHERE-style as the block writes joins.
    TtlLink* CreateLinkBetween(TtlDatasource* leftSource, std::u16string_view leftColumn, std::u16string_view rightColumn,
                               TtlDatasource* rightSource);
    TtlLink* CreateLinkBetween(TtlDatasource* leftSource, const TSQLQualifiedName& leftColumn,
                               const TSQLQualifiedName& rightColumn, TtlDatasource* rightSource);
    // Links of the metadata relations between a datasource just added and every other object
    // datasource; answers one per relation used plus one per link.
    int CreateLinksFromRelations(TtlDatasource* datasource);
    // An empty sub-query in FROM, aliased "Query" (made unique).
    TtlDatasource* AddDerivedTable();
    // The builder's procedure-parameters handler gives the call text; nil when cancelled.
    TtlDatasource* AddProcedureCall(std::u16string_view nameText, std::u16string_view aliasText = {});
    // Where a new box goes: columns from x = 10 stepping tableWidth + 60, in each column the first
    // free place from y = 10 below the boxes placed there or reaching into it (a box may be wider
    // than the step); the highest free place wins.
    TtlPoint FindFreePosition(const TtlDatasource& datasource, int availableWidth = 800, int tableWidth = 150,
                              int gridSize = 0) const;

    // The block's sources (as they are now) linked to the levels around it.
    TtlNameScope* NameScope() override;
    // The levels around the block, without its own sources.
    TtlNameScope* OuterNameScope() { return FScope.OuterScope(); }
    // The blocks inside the object (the object too, when it is a block) look again for the level
    // around them: the object moved.
    static void ForgetScopes(TtlQueryBuilderControlOwner& object, bool includeObject);
    // The block's own datasources came, went or changed: its list is made again when next asked.
    void OwnSourcesChanged();

    // The context's dialect changed: links become WHERE links where JOIN syntax is gone, joins
    // are written as the new dialect does, and the sources are bound again.
    void ProviderChanged(void* sender);
    // The same inside an update the caller holds (the builder's, for all blocks at once).
    void ApplyProviderChange();

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override;

private:
    friend class TtlSubQuery;
    TtlDatasourceGroup* FRootGroup = nullptr;
    // Set by the owner sub-query as it goes: the block then looks for no owner up the tree.
    bool FOwnerGone = false;
    // What the block offers to binding: its own sources, kept once asked, and a link to the level
    // around it, so that a level holds no copy of the levels around it.
    class TScope : public TtlNameScope {
    public:
        explicit TScope(TtlUnionSubQuery& block) : Block(block) {}
        TtlNameScope* OuterScope() override;
        // The model keeps no WITH items: a statement's WITH clause stays in its node.
        const std::vector<TSQLWithClauseItem*>& ScopeWithItems() override
        {
            static const std::vector<TSQLWithClauseItem*> none;
            return none;
        }
        bool AnyWithItems() override { return false; }
        const std::vector<TSQLFromSource*>& ScopeSources() override;
        void Collect();
        TtlUnionSubQuery& Block;
        bool OuterKnown = false;
        TtlNameScope* Outer = nullptr;
        bool SourcesKnown = false;
        std::vector<TSQLFromSource*> Sources;
    };
    TScope FScope{*this};
    TtlSelectList* FSelectList = nullptr;
    int FProviderSubscription = -1;
    // The builder's count of dialect changes when it last brought this block up to date.
    std::uint64_t FProviderChangeDone = 0;
};

// ---- datasources

class TtlDatasourceBase : public TtlQueryBuilderControlOwner {
public:
    TtlDatasourceBase(TtlUnionSubQuery* unionSubQuery, TtlDatasourceGroup* group, TtlQueryBuilder* builder);
    ~TtlDatasourceBase() override;
    TtlDatasourceGroup* Group() const { return FGroup; }
    TtlUnionSubQuery* UnionSubQuery() const { return FUnionSubQuery; }
    TSQLFromSource* SourceNode() const { return FSourceNode.get(); }
    TastNode* PendingOn() const { return FPendingOn.get(); }
    // Takes the node; answers whether it had a join kind.
    virtual bool SetSourceNode(std::unique_ptr<TSQLFromSource> node);
    virtual void LoadLinksFromOn();
    virtual void CollectDatasources(std::vector<TtlDatasource*>& list);
    virtual bool Contains(const TtlDatasourceBase* datasource, bool /*deep*/) const { return datasource == this; }
    // The first leaf in FROM order.
    virtual TtlDatasource* FirstLeaf() { return nullptr; }
    // Moves to another group (model parent stays the root group).
    void SetGroup(TtlDatasourceGroup* group, int index = -1);
    // The join kind of the node: set or removed (nil).
    void SetJoinKindNode(std::unique_ptr<TastNode> kind);
    TastNode* JoinKind() const { return FSourceNode != nullptr ? FSourceNode->JoinKind() : nullptr; }

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override;
    std::unique_ptr<TSQLFromSource> FSourceNode;
    std::unique_ptr<TastNode> FPendingOn;
    TtlDatasourceGroup* FGroup;
    TtlUnionSubQuery* FUnionSubQuery;
    // The place among the group's items while the group loads links from ON conditions.
    std::size_t FLoadPlace = 0;
    friend class TtlDatasourceGroup;
};

class TtlDatasourceGroup : public TtlDatasourceBase {
public:
    TtlDatasourceGroup(TtlUnionSubQuery* unionSubQuery, TtlDatasourceGroup* group, TtlQueryBuilder* builder);
    ~TtlDatasourceGroup() override;
    TtlDatasourceGroup* RootGroup() const { return FRootGroup; }
    const std::vector<TtlDatasourceBase*>& Items() const { return FItems; }
    const std::vector<TtlLink*>& Links() const { return FLinks; }
    bool RegroupPending() const { return FRegroupPending; }

    bool SetSourceNode(std::unique_ptr<TSQLFromSource> node) override;
    void LoadLinksFromOn() override;
    void CollectDatasources(std::vector<TtlDatasource*>& list) override;
    bool Contains(const TtlDatasourceBase* datasource, bool deep) const override;
    // The item of this group that is the datasource or holds it in its groups; nil for none.
    TtlDatasourceBase* ItemHolding(const TtlDatasourceBase* datasource) const;
    TtlDatasource* FirstLeaf() override;
    // A new link (target nil: derived from the condition) held by the target's group.
    TtlLink* AddLink(TtlDatasourceBase* target, std::unique_ptr<TSQLExpressionItem> condition, bool newLink, bool whereStyle);
    void MarkRegroup();
    // Puts the group's operands into join order and gives each its join kind.
    void ArrangeJoins();
    // The conditions of the WHERE-style links (nested groups first) joined with the condition.
    std::unique_ptr<TSQLExpressionItem> MergeWhereLinks(std::unique_ptr<TSQLExpressionItem> condition);
    // Turns JOIN-style links into WHERE-style ones (a dialect without JOIN syntax).
    void SwitchToWhereJoins();
    // Gives the operand a join kind of the class (settings of the old kind kept); the links
    // targeting it take their all-rows flags from it.
    void SetJoinKindClass(TtlDatasourceBase* operand, const TastClass& kindClass);

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override;
    void DoUpdate() override;

private:
    friend class TtlDatasourceBase;
    friend class TtlLink;
    void CollectWhereLinks(std::vector<TtlLink*>& list) const;
    // Moves without marking for regrouping (the arrangement itself moves them).
    void TakeLink(TtlLink* link);
    void TakeItem(TtlDatasourceBase* item, int index = -1);
    void ArrangeWhereJoins();
    // Nests operands in join order for a dialect that brackets join groups; answers the two left.
    std::vector<TtlDatasourceBase*> NestJoined(const std::vector<TtlDatasourceBase*>& joined);
    TtlDatasourceGroup* FRootGroup;
    bool FRegroupPending = false;
    std::vector<TtlDatasourceBase*> FItems;
    std::vector<TtlLink*> FLinks;
};

class TtlDatasource : public TtlDatasourceBase {
public:
    enum : std::uint8_t { dkTable, dkView, dkProcedure, dkFunction, dkDerivedTable, dkOther };
    using TtlDatasourceBase::TtlDatasourceBase;
    // The destruction notice goes out while the datasource is still whole: its box keeps the
    // bounds in it.
    ~TtlDatasource() override { BeginDestroy(); }
    std::uint8_t Kind = dkOther;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool DeleteConfirmed = false;
    std::u16string GetAlias() const;
    void SetAlias(std::u16string_view text);
    // The name the datasource is known by: its alias, else its object's name.
    std::u16string NameForAlias() const;
    virtual std::u16string GetCaption();
    bool SetSourceNode(std::unique_ptr<TSQLFromSource> node) override;
    void CollectDatasources(std::vector<TtlDatasource*>& list) override { list.push_back(this); }
    TtlDatasource* FirstLeaf() override { return this; }
    void Rebind();
    void UpdateKind();
    // Orders the node's columns as the builder's fields-list options say (by name or by
    // description, key fields first), then lets the builder's handler rearrange them.
    void SortFields();
    // The picture of the box: the builder's add-object image for the kind of source.
    int GetImageIndex() const;

    // The columns the box shows checked (output rows of this datasource); a nil entry stands
    // for the all-columns row. Refreshed whenever the select list changes.
    const std::vector<TtlMetadataField*>& CheckedFields() const { return FCheckedFields; }
    void RefreshFields();
    // Every column gets an output row; UncheckAll takes them out again.
    void CheckAll();
    void UncheckAll();
    // The box's check of one column (an empty name: the all-columns row).
    void SetFieldChecked(std::u16string_view column, bool checked);
    // The box's caption: GetCaption, with the count of checked columns in front when asked
    // ("(3)", "(*)" for the all-columns row alone, "(*2)" for it and two columns), then the
    // builder's handler; kept in CaptionText.
    std::u16string UpdateCaption(bool withCheckCount = false);
    std::u16string CaptionText;

private:
    std::vector<TtlMetadataField*> FCheckedFields;
};

// Each kind sends the destruction notice from its own destructor, so whoever hears it still
// sees the whole object (its own captions and overrides).
class TtlDataSourceObject : public TtlDatasource {
public:
    using TtlDatasource::TtlDatasource;
    ~TtlDataSourceObject() override { BeginDestroy(); }
    std::u16string GetCaption() override;
};

class TtlDataSourceQuery : public TtlDatasource {
public:
    using TtlDatasource::TtlDatasource;
    ~TtlDataSourceQuery() override { BeginDestroy(); }

protected:
    // The columns follow the sub-query's select list.
    void NotifyChanged() override;
};

// ---- links

class TtlLink : public TtlQueryBuilderControlOwner {
public:
    TtlLink(TtlDatasourceGroup* group, TtlQueryBuilder* builder);
    ~TtlLink() override;
    TtlDatasourceGroup* Group() const { return FGroup; }
    TSQLExpressionItem* Condition() const { return FCondition.get(); }
    TtlDatasourceBase* JoinTarget() const { return FJoinTarget; }
    // The group's items the condition refers to.
    const std::vector<TtlDatasourceBase*>& Operands() const { return FOperands; }
    bool WhereStyle = false;
    bool NewLink = false;
    // A comparison of one column on each side.
    bool Simple() const { return FLeftColumn != nullptr && FRightColumn != nullptr; }
    TtlDatasource* LeftSource() const { return FLeftSource; }
    TtlDatasource* RightSource() const { return FRightSource; }
    TSQLObjectColumn* LeftColumn() const { return FLeftColumn; }
    TSQLObjectColumn* RightColumn() const { return FRightColumn; }
    bool LeftAllRows = false;
    bool RightAllRows = false;
    // From the metadata relations of the two tables: 0 unknown, 1 one, 2 many.
    std::uint8_t LeftCardinality = 0;
    std::uint8_t RightCardinality = 0;
    void SetCondition(TtlDatasourceBase* target, std::unique_ptr<TSQLExpressionItem> condition);
    // A new condition for the same target and style (the properties dialog).
    void SetConditionKeepStyle(std::unique_ptr<TSQLExpressionItem> condition);
    // Whether the link can be an outer join under the dialect.
    bool CanUseOuterJoin() const;
    // A JOIN-style link sets its target's join kind; a simple WHERE-style link writes the
    // dialect's outer-join marks or "*=" / "=*" into its condition (neither: inner only).
    void SetJoinKind(const TastClass& kindClass);
    void SetLeftAllRows(bool flag);
    void SetRightAllRows(bool flag);
    // The ends of the line drawn for a link that is not simple.
    void SetLeftSource(TtlDatasource* source);
    void SetRightSource(TtlDatasource* source);
    void SetGroup(TtlDatasourceGroup* group);
    std::vector<TtlDatasource*> ReferencedSources() const;
    // Re-reads sides and operands after datasources moved between groups.
    void Refresh();
    bool DatasourceRemoved(TtlDatasource* datasource) override;

private:
    friend class TtlDatasourceGroup;
    void ReadWhereAllRows();
    void ReadCardinality();
    TtlDatasourceGroup* FGroup;
    std::unique_ptr<TSQLExpressionItem> FCondition;
    TtlDatasourceBase* FJoinTarget = nullptr;
    std::vector<TtlDatasourceBase*> FOperands;
    TtlDatasource* FLeftSource = nullptr;
    TtlDatasource* FRightSource = nullptr;
    TSQLObjectColumn* FLeftColumn = nullptr;
    TSQLObjectColumn* FRightColumn = nullptr;
};

// ---- select list

class TtlSelectList : public TtlQueryBuilderControlOwner {
public:
    TtlSelectList(TtlUnionSubQuery* unionSubQuery, TtlQueryBuilder* builder);
    ~TtlSelectList() override;
    TtlUnionSubQuery* UnionSubQuery() const { return FUnionSubQuery; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TtlSelectItem* Items(int index) const { return FItems[static_cast<std::size_t>(index)]; }
    const std::vector<TtlSelectItem*>& SortedItems() const { return FSortedItems; }
    // Set while the grid reloads its rows: the grid's setters then change nothing.
    bool Refreshing = false;
    TtlSelectItem* AddItem();
    // An empty row before the row at the position (the grid's "Insert Empty Item"); at or
    // beyond the closing empty row, that row.
    TtlSelectItem* InsertItem(int position);
    // The text, else text1, text2 ... whichever no row's alias already is (case-blind).
    std::u16string MakeUniqueAlias(std::u16string_view text);
    // Moves a row to another place (the grid's row dragging); indexes out of range do nothing.
    void MoveItem(int from, int to);
    bool AnyGrouping() const;
    int IndexOf(const TtlSelectItem* item) const;
    // Rows of a datasource's column (an empty name: its all-columns row, t.*).
    TtlSelectItem* FindField(TtlDatasource* datasource, std::u16string_view column) const;
    // Into the closing empty row, which the list then follows with a new one.
    TtlSelectItem* AddField(TtlDatasource* datasource, std::u16string_view column);
    TtlSelectItem* InsertField(int position, TtlDatasource* datasource, std::u16string_view column);
    // Every row of the column leaves the output; those without criteria are emptied and go to
    // the end.
    void RemoveField(TtlDatasource* datasource, std::u16string_view column);

    void LoadSelectItems(std::unique_ptr<TSQLSelectItems> items);
    void ClearCriteriaTypes();
    void LoadGroupBy(std::unique_ptr<TSQLGroupByList> list);
    void LoadCriteria(std::unique_ptr<TSQLExpressionItem> condition, std::uint8_t type);
    void LoadOrderBy(TSQLOrderByClause* list, bool bind);
    void FixAfterLoad();

    std::unique_ptr<TSQLExpressionItem> BuildCriteriaCondition(std::uint8_t type);
    std::unique_ptr<TSQLGroupByList> BuildGroupBy();
    // The loaded GROUP BY list without its items: it keeps what a dialect hangs on the clause.
    TSQLGroupByList* GroupByTemplate() const { return FGroupByTemplate.get(); }
    void SetGroupByTemplate(std::unique_ptr<TSQLGroupByList> list) { FGroupByTemplate = std::move(list); }
    std::unique_ptr<TSQLOrderByClause> BuildOrderBy();

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override;
    void NotifyChanged() override;

private:
    friend class TtlSelectItem;
    TtlSelectItem* FindOrAddByExpression(TSQLExpressionItem* expression, std::uint8_t typeMask, std::uint8_t newType, bool bind);
    TtlSelectItem* AddItemForExpression();
    // The same looking from `from` on, where the caller knows no row before it is empty; `from`
    // moves to the row answered (rows placed one after another are found in linear time).
    TtlSelectItem* AddItemForExpression(std::size_t& from);
    TtlUnionSubQuery* FUnionSubQuery;
    std::vector<TtlSelectItem*> FItems;
    std::vector<TtlSelectItem*> FSortedItems;
    std::unique_ptr<TSQLSelectItems> FSelectItemsTemplate;
    std::unique_ptr<TSQLGroupByList> FGroupByTemplate;
};

class TtlSelectItem : public TtlQueryBuilderControlOwner {
public:
    enum : std::uint8_t { ctUndecided = 0, ctForValues = 1, ctForGroups = 2 };
    explicit TtlSelectItem(TtlSelectList* list, TtlQueryBuilder* builder);
    ~TtlSelectItem() override;
    TtlSelectList* SelectList() const { return FSelectList; }
    bool Output() const { return FOutput; }
    // A TSQLExpressionItem or a star item; nil for an empty row.
    TastNode* Expression() const { return FExpression.get(); }
    TSQLExpressionAggregate* Aggregate() const { return FAggregate.get(); }
    TSQLAliasExpression* Alias() const { return FAlias.get(); }
    TSQLFromSource* BoundSource() const { return FBoundSource; }
    // The single column the expression is (nil for t.*, other expressions and aggregated rows).
    TSQLObjectColumn* ColumnName() const { return FColumnName; }
    // NULLS ordering of a sorted row: 0 none, 1 NULLS FIRST, 2 NULLS LAST.
    std::uint8_t NullsOrdering() const;
    void SetNullsOrdering(std::uint8_t value);
    std::uint8_t SortType() const { return FSortType; }
    bool Grouping() const { return FGrouping; }
    std::uint8_t CriteriaType() const { return FCriteriaType; }
    int CriteriaCount() const { return static_cast<int>(FCriteria.size()); }
    TSQLExpressionItem* Criteria(int cell) const;

    std::u16string GetExpressionText();
    std::u16string GetAggregateText();
    std::u16string GetAliasText();
    std::u16string GetCriteriaText(int cell);
    void SetExpressionText(std::u16string_view text);
    void SetCriteriaText(int cell, std::u16string_view text);
    void SetAliasText(std::u16string_view text);
    void SetOutput(bool flag);
    // The grid's check box and the datasource box's check list: no selectability test; a row
    // switched on while others are grouped is grouped too.
    void SetOutputByUser(bool flag);
    // The row becomes the datasource's column (an empty name: all its columns, t.*).
    void SetField(TtlDatasource* datasource, std::u16string_view column);
    void SetSortType(std::uint8_t type);
    void SetGrouping(bool flag);
    void SetCriteriaType(std::uint8_t type);
    void SetAggregate(std::unique_ptr<TSQLExpressionAggregate> aggregate);
    void SetAggregateText(std::u16string_view text);
    std::u16string GetCriteriaForText();
    // The choices of the aggregate cell: an empty entry, then the names the row may take,
    // sorted, standard and custom ones also followed by " Distinct".
    std::vector<std::u16string> GetAggregateNames();
    // The choices of the criteria-for cell.
    std::vector<std::u16string> GetCriteriaForChoices();
    void SetCriteriaForText(std::u16string_view text);
    std::u16string GetSortTypeText() const;
    void SetSortTypeText(std::u16string_view text);
    std::u16string GetSortOrderText() const;
    void SetSortOrderText(std::u16string_view text);
    void SetGroupingRaw(bool flag) { FGrouping = flag; }
    void SetCriteriaTypeRaw(std::uint8_t type) { FCriteriaType = type; }
    void SetExpressionNode(TastNode* node, bool bind);
    void SetCriteria(int cell, std::unique_ptr<TSQLExpressionItem> condition);
    void Clear();

    bool CanBeOutput() const;
    bool CanHaveAlias() const;
    bool CanHaveWhereCriteria() const;
    bool IsAggregated() const;
    std::unique_ptr<TSQLExpressionItem> BuildExpression() const;
    std::unique_ptr<TSQLSelectItem> BuildSelectItem() const;

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override { return BuildSelectItem(); }
    void DoUpdate() override;
    bool DatasourceRemoved(TtlDatasource* datasource) override;

private:
    friend class TtlSelectList;
    bool IsStar() const;
    void BindExpression(TastNode* node);
    void UpdateBinding();
    void TrimCriteria();
    void AddCriterion(int cell, std::unique_ptr<TSQLExpressionItem> condition);
    std::unique_ptr<TSQLExpressionItem> ParseCriteria(std::u16string_view text);
    TtlSelectList* FSelectList;
    bool FOutput = false;
    std::unique_ptr<TastNode> FExpression;
    TSQLFromSource* FBoundSource = nullptr;
    TSQLObjectColumn* FColumnName = nullptr;
    std::unique_ptr<TSQLExpressionAggregate> FAggregate;
    std::unique_ptr<TSQLAliasExpression> FAlias;
    std::uint8_t FSortType = 0;
    std::unique_ptr<TSQLOrderByItem> FOrderByNode;
    bool FGrouping = false;
    std::uint8_t FCriteriaType = 0;
    std::vector<std::unique_ptr<TSQLExpressionItem>> FCriteria;
};

// A reference to the datasource's column, bound to its node and, when the column is among the
// node's fields, to that field.
std::unique_ptr<TSQLExpressionColumn> MakeColumnReference(TtlDatasource& datasource, const TSQLQualifiedName& name);

// What the syntax provider is asked about the object when its properties dialog is wanted.
TtlQBObjectKind PropertiesKindOf(const TtlQueryBuilderControlOwner& object);
// The name of the object's properties dialog under its context's provider; empty for none.
std::string PropertiesFormClassOf(const TtlQueryBuilderControlOwner& object);

} // namespace orvex

// The component over the model.
#include "querybuilder/control/QueryBuilder.h"
