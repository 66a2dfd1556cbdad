#pragma once
// Syntax-tree nodes: the node base with its child-field registry, extenders, tree walks, list
// nodes and the token adders the parsers call, tokens and identifiers, collections, qualified
// names and the FROM-object nodes the SQL context needs.
//
// Nodes are made through their class's virtual constructor (TastClass::Create or NewNode<T>),
// never with a bare new: construction finishes by attaching the dialect extender and
// subscribing to the context's provider-change event. A node owns its registered children and
// list items; a child has one parent; copies are made with CreateClone.
#include "querybuilder/core/SQLBuilder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace orvex {

class TtlBaseSQLContext;
class TtlStatsObjects;
class TtlStatsColumns;
class TastNodeBase;
class TastNode;
class TSQLFromSource;
class TtlMetadataObject;
class TtlMetadataFieldsList;
class TSQLWithClauseItem;
class TSQLSubSelectStatement;
class TtlNameScope;

// Makes the stand-in for a sub-select statement (the query model's proxy); the statement passes
// to it.
using TtlSubSelectFactory = TSQLSubSelectStatement* (*)(TtlBaseSQLContext* context, TSQLSubSelectStatement* statement,
                                                        void* data);

// Class reference of a node or extender class: its name, its parent and its virtual constructor
// (nullptr for classes that are never instantiated).
struct TastClass {
    const char* Name;
    const TastClass* Parent;
    TastNodeBase* (*Create)(TtlBaseSQLContext* context);

    bool InheritsFrom(const TastClass& ancestor) const;
    // Parent steps from this class up to the ancestor, -1 when it is not one.
    int DistanceTo(const TastClass& ancestor) const;
};

// Declares the class reference of a node class (in its body) ...
#define AST_CLASS_DECL()                                                         \
public:                                                                          \
    static const TastClass Class;                                                \
    const TastClass& ClassType() const override { return Class; }                \
                                                                                 \
private:

// ... and defines it (in a source file): AST_CLASS_DEF(TastTokenKeyword, TastToken)
#define AST_CLASS_DEF(Name, ParentName)                                          \
    const ::orvex::TastClass Name::Class{#Name, &ParentName::Class,              \
                                         &::orvex::CreateNodeOf<Name>}
#define AST_ABSTRACT_CLASS_DEF(Name, ParentName)                                 \
    const ::orvex::TastClass Name::Class{#Name, &ParentName::Class, nullptr}

// The child-field registry of one node: one slot per registered child field with the class that
// registered it. Capacity starts at 4 and doubles; entries are never removed.
class TastFieldsList {
public:
    TastFieldsList() = default;
    ~TastFieldsList();
    TastFieldsList(const TastFieldsList&) = delete;
    TastFieldsList& operator=(const TastFieldsList&) = delete;

    int Add(const TastClass* registeringClass);
    void Grow() { SetCapacity(FCapacity * 2); }
    void SetCapacity(int capacity);
    TastNodeBase*& FieldAt(int index) { return FFields[index]; }
    TastNodeBase* FieldAt(int index) const { return FFields[index]; }
    const TastClass* ClassAt(int index) const { return FClasses[index]; }
    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }

private:
    static constexpr int kInline = 4;
    TastNodeBase* FInlineFields[kInline] = {};
    const TastClass* FInlineClasses[kInline] = {};
    TastNodeBase** FFields = FInlineFields;
    const TastClass** FClasses = FInlineClasses;
    int FCount = 0;
    int FCapacity = kInline;
};

class TastNodeBase {
public:
    static const TastClass Class;
    virtual const TastClass& ClassType() const { return Class; }

    explicit TastNodeBase(TtlBaseSQLContext* context);
    virtual ~TastNodeBase();
    TastNodeBase(const TastNodeBase&) = delete;
    TastNodeBase& operator=(const TastNodeBase&) = delete;

    // The last step of the virtual constructor.
    virtual void AfterCreate() {}

    // Deep copy through the registry: fields registered by the same class at the same index are
    // cloned, others are freed. Raises for a source of an unrelated kind.
    virtual void Assign(const TastNodeBase& source);
    virtual TastNodeBase* CreateClone(TtlBaseSQLContext* context) const;
    // Assign from a node about to be freed: children in matching fields move instead of being
    // cloned (list items are the caller's to move beforehand).
    void AssignTaking(TastNodeBase& source);
    virtual int CountLocalStatistics();
    virtual void Prepare() {}
    virtual void FixBinding() {}
    virtual void SourceRemoved(TSQLFromSource* /*source*/) {}
    virtual void CollectReferencedSources(std::vector<TSQLFromSource*>& /*list*/) {}
    virtual void CollectColumnReferences(std::vector<TastNodeBase*>& /*list*/) {}
    virtual void GetChildren(std::vector<TastNodeBase*>& list) const;
    // FixBinding on the node (when fixSelf) and on every node below it that FixesBindingOf lets
    // through, without recursion: an operator chain nests one level per operator.
    void FixBindingTree(bool fixSelf);
    // Children first (depth first), then the node's own count; the number of entries added.
    // The node counted from outside and the nodes whose lists are read (CollectsStatistics) keep
    // the lists of their whole subtree; any other node keeps only what it adds itself and hands
    // that on to the nearest collecting node above it, so a deep tree is counted in linear time
    // rather than every level holding a copy of all the levels below it.
    int CountStatistics();
    // Binds the names of this tree to its FROM sources, WITH items and the metadata container;
    // the given WITH items and sources are in scope from the start (the lists are not changed).
    void PrepareAndFixup(const std::vector<TSQLWithClauseItem*>& withItems, const std::vector<TSQLFromSource*>& sources);
    // The same with the names of the scope's levels in scope (none for nil).
    void PrepareAndFixup(TtlNameScope* scope);
    // Every child field holding a sub-select statement gets the factory's product instead.
    virtual void ReplaceSubSelects(void* data, TtlSubSelectFactory factory);

    // Takes a child out of its field without freeing it (nil when it is not a field of this node).
    TastNodeBase* ExtractChild(const TastNodeBase* child);

    void ClearStatistics();
    static void ClearStatisticsTree(TastNodeBase* node);
    static void BuildChildSQL(TastNode* child, TSQLBuilder& builder, bool spaceAfter,
                              TSQLBuilderSelectFormat& format);

    bool InheritsFrom(const TastClass& cls) const { return ClassType().InheritsFrom(cls); }
    TtlBaseSQLContext* Context() const { return FContext; }
    const TastFieldsList& FieldsList() const { return FFieldsList; }
    TtlStatsObjects* StatsObjects() const { return FStatsObjects.get(); }
    TtlStatsColumns* StatsColumns() const { return FStatsColumns.get(); }

    // Back-link from a FROM node to the query model's datasource (not owned).
    void* Datasource = nullptr;

protected:
    // Registers one child field; constructors register their own fields in declaration order
    // after their parent's, so an index means the same field in every instance of a class.
    int RegisterField(const TastClass& registeringClass) { return FFieldsList.Add(&registeringClass); }
    TastNodeBase* Field(int slot) const { return FFieldsList.FieldAt(slot); }
    template <class T>
    T* FieldAs(int slot) const { return static_cast<T*>(FFieldsList.FieldAt(slot)); }
    // Frees the old child and stores the new one (ownership passes to this node).
    void SetField(int slot, TastNodeBase* child);
    TastNodeBase* ExtractField(int slot);
    // The children in the order their statistics are to be gathered.
    virtual void GetStatisticsChildren(std::vector<TastNodeBase*>& list) const { GetChildren(list); }
    // Whether FixBindingTree fixes this child's own binding (its subtree's always).
    virtual bool FixesBindingOf(const TastNodeBase* /*child*/) const { return true; }
    // Whether the node's lists are read after a count and so hold its whole subtree's.
    virtual bool CollectsStatistics() const { return false; }

private:
    TtlBaseSQLContext* FContext;
    TastFieldsList FFieldsList;
    std::unique_ptr<TtlStatsObjects> FStatsObjects;
    std::unique_ptr<TtlStatsColumns> FStatsColumns;
};

// While it lives, Assign from the given source leaves the child in the given slot out: an
// expression copies its chain of operands link by link itself, not by recursion.
class TastAssignWithout {
public:
    TastAssignWithout(const TastNodeBase& source, int slot);
    ~TastAssignWithout();
    TastAssignWithout(const TastAssignWithout&) = delete;
    TastAssignWithout& operator=(const TastAssignWithout&) = delete;
    static bool LeavesOut(const TastNodeBase& source);

private:
    const TastNodeBase* FSavedSource;
    int FSavedSlot;
};

template <class T>
TastNodeBase* CreateNodeOf(TtlBaseSQLContext* context)
{
    std::unique_ptr<T> node(new T(context));
    node->AfterCreate();
    return node.release();
}

// NewNode<TastTokenKeyword>(context): the virtual constructor of a known class.
template <class T>
std::unique_ptr<T> NewNode(TtlBaseSQLContext* context)
{
    return std::unique_ptr<T>(static_cast<T*>(T::Class.Create(context)));
}

std::unique_ptr<TastNodeBase> NewNodeOfClass(const TastClass& cls, TtlBaseSQLContext* context);

class TastExtender : public TastNodeBase {
    AST_CLASS_DECL()
public:
    using TastNodeBase::TastNodeBase;
    virtual bool NodeHasOption(const TastNode& node, int option) const;
    // Prints the node; dialect extenders override it to print the node their own way.
    virtual void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    // True for an extender whose BuildNodeSQL is the node's own SQL followed by BuildAfterNodeSQL:
    // the node may then be written as one link of an operator chain, without recursion.
    virtual bool WritesAfterNodeOnly() const { return false; }
    virtual void BuildAfterNodeSQL(TastNode& /*node*/, TSQLBuilder& /*builder*/, TSQLBuilderSelectFormat& /*format*/) {}
};

class TastNode : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TastNode(TtlBaseSQLContext* context);
    ~TastNode() override;

    void AfterCreate() override;
    virtual bool HasOption(int /*option*/) const { return false; }
    virtual void ProviderChanged(void* sender);
    void UpdateExtender();
    TastExtender* Extender() const { return FieldAs<TastExtender>(FExtenderSlot); }

    // Writes the node, through its extender when it has one.
    void BuildSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    virtual void BuildOwnSQL(TSQLBuilder& /*builder*/, TSQLBuilderSelectFormat& /*format*/) {}

    std::unique_ptr<TastNode> Clone(TtlBaseSQLContext* context) const
    {
        return std::unique_ptr<TastNode>(static_cast<TastNode*>(CreateClone(context)));
    }

private:
    int FExtenderSlot;
    int FProviderSubscription = -1;
};

// Writes the node with the builder's main-query format; EndBuild runs also when writing fails.
std::u16string NodeToSQLText(TastNode& node, TSQLBuilder& builder);

// Tree walks, all without recursion (an operator chain nests one level per operator); the start
// node itself is not passed to Proc of ForEachDescendant.
void CollectDescendants(const TastNodeBase* node, std::vector<TastNodeBase*>& list);
void CollectColumnReferences(TastNodeBase* node, std::vector<TastNodeBase*>& list);
void CollectReferencedSources(TastNodeBase* node, std::vector<TSQLFromSource*>& list);
void PrepareTree(TastNodeBase* node);
void ForEachDescendant(TastNodeBase* node, void (*proc)(void* data, TastNodeBase* child), void* data);
// The node's sub-selects first, then its children as they are after the replacement.
void ReplaceSubSelectsInTree(TastNodeBase* node, void* data, TtlSubSelectFactory factory);

// Visits the node and then, depth first in child order, every node below it; visit answers
// whether to go below the node it was given. A node's children are read when it is left behind,
// so a visit may change the children of the node it visits.
template <class Visit>
void WalkTree(TastNodeBase* root, Visit&& visit)
{
    if (root == nullptr)
        return;
    std::vector<TastNodeBase*> pending{root};
    std::vector<TastNodeBase*> children;
    while (!pending.empty()) {
        TastNodeBase* node = pending.back();
        pending.pop_back();
        if (!visit(node))
            continue;
        children.clear();
        node->GetChildren(children);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

class TastNodeWithList : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    ~TastNodeWithList() override;

    int Add(TastNode* node);
    int Add(std::unique_ptr<TastNode> node) { return Add(node.release()); }
    void Insert(int index, TastNode* node);
    void Delete(int index);
    TastNode* Extract(int index);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    TastNode* Items(int index) const { return FItems[static_cast<std::size_t>(index)]; }

    void Assign(const TastNodeBase& source) override;
    void GetChildren(std::vector<TastNodeBase*>& list) const override;
    void ReplaceSubSelects(void* data, TtlSubSelectFactory factory) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildItemsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, TastNode* separator);

    // Token adders of the parsers: with WithSpace a space node of Kind comes first.
    void AddKeyword(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AppendKeyword(std::u16string_view text, bool withSpace = false, int kind = 2) { AddKeyword(text, withSpace, kind); }
    void AddSymbol(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AppendSymbol(std::u16string_view text, bool withSpace = false, int kind = 2) { AddSymbol(text, withSpace, kind); }
    void AddBuiltin(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AddIdentifier(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AddNumber(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AddToken(TastNode* node, bool withSpace = false, int kind = 2);
    void AddSpace(int kind);
    void AppendSpace(int kind) { AddSpace(kind); }
    void AddNewLine();
    void InsertIdentifier(int index, std::u16string_view text, int kind, bool withSpace);
    void InsertKeyword(int index, std::u16string_view text, int kind, bool withSpace);
    void InsertSpace(int index, int kind);

private:
    std::vector<TastNode*> FItems;
};

class TastNodeSpace : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    static std::unique_ptr<TastNodeSpace> CreateWithKind(TtlBaseSQLContext* context, int kind);
    int Kind = 3;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TastNodeNewLine : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Tokens: the kind of a token is its class.
class TastToken : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    template <class T = TastToken>
    static std::unique_ptr<T> CreateWithText(TtlBaseSQLContext* context, std::u16string_view text)
    {
        auto token = NewNode<T>(context);
        token->SetText(text);
        return token;
    }
    const std::u16string& Text() const { return FText; }
    virtual void SetText(std::u16string_view text) { FText = text; }
    bool IsEmpty() const { return FText.empty(); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    std::u16string FText;
};

class TastTokenSymbol : public TastToken {
    AST_CLASS_DECL()
public:
    using TastToken::TastToken;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TastTokenKeyword : public TastToken {
    AST_CLASS_DECL()
public:
    using TastToken::TastToken;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TastTokenBuiltin : public TastToken {
    AST_CLASS_DECL()
public:
    using TastToken::TastToken;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TastTokenNumber : public TastToken {
    AST_CLASS_DECL()
public:
    using TastToken::TastToken;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TastTokenString : public TastToken {
    AST_CLASS_DECL()
public:
    using TastToken::TastToken;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TastTokenIdentifier : public TastToken {
    AST_CLASS_DECL()
public:
    using TastToken::TastToken;
    static std::unique_ptr<TastTokenIdentifier> CreateWith(TtlBaseSQLContext* context, bool quoted,
                                                           std::u16string_view text);
    // The text read as one identifier of the dialect (quoted when it is not a plain one).
    static std::unique_ptr<TastTokenIdentifier> CreateFromText(TtlBaseSQLContext* context, std::u16string_view text);

    void SetText(std::u16string_view text) override;
    void SetFromText(std::u16string_view text);
    void Clear();
    bool Quoted() const { return FQuoted; }
    void SetQuoted(bool quoted) { FQuoted = quoted; }
    bool IsPlain() const { return FIsPlain; }
    void UpdatePlainFlag();
    bool NeedsQuotes(TtlIdentQuotation mode) const;
    void WriteQuoted(TSQLBuilder& builder, TtlIdentQuotation mode) const;

    void AfterCreate() override;
    void Assign(const TastNodeBase& source) override;
    void ProviderChanged(void* sender) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

    pugi::xml_node SaveToXML(pugi::xml_node parent, const char* elementName) const;
    void LoadFromXML(const pugi::xml_node& element);

    std::unique_ptr<TastTokenIdentifier> Clone(TtlBaseSQLContext* context) const
    {
        return std::unique_ptr<TastTokenIdentifier>(static_cast<TastTokenIdentifier*>(CreateClone(context)));
    }

private:
    bool FQuoted = false;
    bool FIsPlain = false;
};

class TastTokenList : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    TastToken* Token(int index) const { return static_cast<TastToken*>(Items(index)); }
};

class TastIdentifiersList : public TastTokenList {
    AST_CLASS_DECL()
public:
    using TastTokenList::TastTokenList;
    TastTokenIdentifier* Identifier(int index) const { return static_cast<TastTokenIdentifier*>(Items(index)); }
    // First item equal by the context's identifier comparison, -1 when none.
    int IndexOf(const TastTokenIdentifier& identifier) const;
};

class TastAliasExpressionsList : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
};

// Owns a typed collection of items that are not registered child fields; writes nothing.
class TastNodeWithCollection : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    ~TastNodeWithCollection() override;
    static std::unique_ptr<TastNodeWithCollection> CreateWithItemClass(TtlBaseSQLContext* context,
                                                                       const TastClass* itemClass);
    const TastClass* ItemClass() const { return FItemClass; }
    // Every item is replaced by a new item of the new class assigned from it.
    void SetItemClass(const TastClass* itemClass);
    TastNode* AddNew();
    int Count() const { return static_cast<int>(FItems.size()); }
    TastNode* Items(int index) const { return FItems[static_cast<std::size_t>(index)]; }
    void Clear();
    void AddIdentifierText(std::u16string_view text);
    bool ContainsIdentifier(const TastTokenIdentifier& identifier) const;
    bool ContainsText(std::u16string_view text) const;

    void Assign(const TastNodeBase& source) override;
    void GetChildren(std::vector<TastNodeBase*>& list) const override;
    void ReplaceSubSelects(void* data, TtlSubSelectFactory factory) override;

protected:
    const TastClass* FItemClass = nullptr;
    std::vector<TastNode*> FItems;
};

class TSQLIdentifiersCollection : public TastNodeWithCollection {
    AST_CLASS_DECL()
public:
    explicit TSQLIdentifiersCollection(TtlBaseSQLContext* context);
    TastTokenIdentifier* Identifier(int index) const { return static_cast<TastTokenIdentifier*>(Items(index)); }
    pugi::xml_node SaveToXML(pugi::xml_node parent, const char* elementName, const char* itemName) const;
    void LoadFromXML(const pugi::xml_node& element, const char* itemName);
};

// A multi-part name stored rightmost first: part 0 is the object (or column) name, 1 the
// schema, 2 the database; an optional database link is written after "@".
class TSQLQualifiedName : public TastTokenList {
    AST_CLASS_DECL()
public:
    explicit TSQLQualifiedName(TtlBaseSQLContext* context);

    TastTokenIdentifier* DatabaseLink() const { return FieldAs<TastTokenIdentifier>(FLinkSlot); }
    void SetDatabaseLink(std::unique_ptr<TastTokenIdentifier> link) { SetField(FLinkSlot, link.release()); }
    int PartCount() const { return Count(); }
    TastToken* Part(int index) const { return Token(index); }

    virtual void BuildPartsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    virtual void BuildLinkSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    virtual void BuildNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    // The link (when set), then the parts outermost first, the object name last.
    virtual void CollectIdentifiers(std::vector<TastToken*>& list) const;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

    void AddPart(std::u16string_view text, bool quoted);
    void InsertPart(TastToken* part);
    void AppendPart(TastToken* part);
    void AddPartText(std::u16string_view text);
    void InsertNameParts(const TSQLQualifiedName& other);
    TastToken* ExtractObjectPart();
    void DeleteOuterPart();
    void ClearName();
    bool HasPrefix(const TSQLQualifiedName& other) const;

    std::u16string GetSQLText();
    std::u16string GetServerSQLText();
    std::u16string GetUnquotedText();
    std::u16string GetPartsText();

    pugi::xml_node SaveToXML(pugi::xml_node parent, const char* tag, const char* itemTag) const;
    void LoadFromXML(const pugi::xml_node& element, const char* itemTag);

    std::unique_ptr<TSQLQualifiedName> Clone(TtlBaseSQLContext* context) const
    {
        return std::unique_ptr<TSQLQualifiedName>(static_cast<TSQLQualifiedName*>(CreateClone(context)));
    }

private:
    int FLinkSlot;
};

bool IsQualifiedNameEmpty(const TSQLQualifiedName* name);

// Writes an alternate (display) name in place of a name: as it stands when the builder does not
// quote, or when it is a plain identifier and not every identifier is quoted; else between the
// dialect's identifier quotes with each closing quote inside it doubled.
void WriteAlternateName(TtlBaseSQLContext* context, TSQLBuilder& builder, std::u16string_view altName);

// A database-object name that may be bound to a FROM source.
class TSQLDatabaseObject : public TSQLQualifiedName {
    AST_CLASS_DECL()
public:
    using TSQLQualifiedName::TSQLQualifiedName;
    ~TSQLDatabaseObject() override { FSource = nullptr; }
    TSQLFromSource* Source() const { return FSource; }
    void SetSource(TSQLFromSource* source) { FSource = source; }

    // The name without the default database and schema prefixes the builder may skip.
    virtual void BuildShortNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildPartsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void CollectIdentifiers(std::vector<TastToken*>& list) const override;
    void Assign(const TastNodeBase& source) override;
    void FixBinding() override;
    void SourceRemoved(TSQLFromSource* source) override;
    void CollectReferencedSources(std::vector<TSQLFromSource*>& list) override;
    int CountLocalStatistics() override;

private:
    TSQLFromSource* FSource = nullptr;
};

// Adds the object a bound name refers to (with the source's alias) to the statistics.
int AddSourceStatistics(TtlStatsObjects& statistics, TSQLFromSource* source);

// A FROM-source alias: [AS] alias.
class TSQLAliasObjectAlias : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLAliasObjectAlias(TtlBaseSQLContext* context);
    bool AsKeyword = false;
    TastTokenIdentifier* Alias() const { return FieldAs<TastTokenIdentifier>(FAliasSlot); }
    void SetAlias(std::unique_ptr<TastTokenIdentifier> alias) { SetField(FAliasSlot, alias.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);

private:
    int FAliasSlot;
};

// One item of a FROM clause.
class TSQLFromSource : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLFromSource(TtlBaseSQLContext* context);
    ~TSQLFromSource() override;

    TastNode* JoinKind() const { return FieldAs<TastNode>(FJoinKindSlot); }
    void SetJoinKind(std::unique_ptr<TastNode> kind) { SetField(FJoinKindSlot, kind.release()); }
    TastNode* JoinCondition() const { return FieldAs<TastNode>(FJoinConditionSlot); }
    void SetJoinCondition(std::unique_ptr<TastNode> condition) { SetField(FJoinConditionSlot, condition.release()); }
    TSQLAliasObjectAlias* Alias() const { return FieldAs<TSQLAliasObjectAlias>(FAliasSlot); }
    void SetAlias(std::unique_ptr<TSQLAliasObjectAlias> alias) { SetField(FAliasSlot, alias.release()); }
    bool HasAlias() const;

    TtlMetadataObject* MetadataObject() const { return FMetadataObject; }
    void SetMetadataObject(TtlMetadataObject* object) { FMetadataObject = object; }
    // The bound metadata object while the context's container still holds it.
    TtlMetadataObject* GetMetadataObject() const;
    // The source's columns (not a child; filled by LoadFields during name binding).
    TtlMetadataFieldsList& Fields() const { return *FFields; }
    void SetFields(const TtlMetadataFieldsList& list);
    virtual void LoadFields(const std::vector<TSQLWithClauseItem*>& withItems, const std::vector<TSQLFromSource*>& sources);
    // The source alone (no alias, no join) through the builder's main-query format.
    std::u16string GetSourceSQLText(TSQLBuilder& builder);

    virtual bool BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    virtual void BuildSuffixSQL(TSQLBuilder& /*builder*/, TSQLBuilderSelectFormat& /*format*/) {}
    virtual void BuildSourceSQL(TSQLBuilder& /*builder*/, TSQLBuilderSelectFormat& /*format*/) {}
    virtual void BuildAliasSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void Assign(const TastNodeBase& source) override;

protected:
    // The probe query of the source text, unless the container is offline.
    void LoadFieldsByProbe();

private:
    TtlMetadataObject* FMetadataObject = nullptr;
    std::unique_ptr<TtlMetadataFieldsList> FFields;
    int FJoinKindSlot;
    int FJoinConditionSlot;
    int FAliasSlot;
};

// A table, view, synonym or WITH-item reference.
class TSQLFromObject : public TSQLFromSource {
    AST_CLASS_DECL()
public:
    explicit TSQLFromObject(TtlBaseSQLContext* context);

    TSQLDatabaseObject* Name() const { return FieldAs<TSQLDatabaseObject>(FNameSlot); }
    // Stores the name and binds it back to this source.
    void SetName(std::unique_ptr<TSQLDatabaseObject> name);
    TastNode* WithItem = nullptr;

    bool BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildSuffixSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    void Assign(const TastNodeBase& source) override;
    bool FixesBindingOf(const TastNodeBase* child) const override;
    void LoadFields(const std::vector<TSQLWithClauseItem*>& withItems, const std::vector<TSQLFromSource*>& sources) override;
    void BuildAliasSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    // The bound object's alternate name when the builder writes alternate names, else empty.
    std::u16string AltNameInUse(const TSQLBuilder& builder) const;
    // The bound object when it is a virtual one the builder expands, else nil.
    TtlMetadataObject* ExpandedVirtualObject(const TSQLBuilder& builder) const;

private:
    int FNameSlot;
};

// A plain list of qualified names (not a node), owning them or not.
class TSQLQualifiedNamesList {
public:
    TSQLQualifiedNamesList(TtlBaseSQLContext* context, bool ownsObjects);
    ~TSQLQualifiedNamesList();
    TSQLQualifiedNamesList(const TSQLQualifiedNamesList&) = delete;
    TSQLQualifiedNamesList& operator=(const TSQLQualifiedNamesList&) = delete;

    int Add(TSQLQualifiedName* name);
    int AddBuiltin(std::u16string_view text);
    int AddName(std::u16string_view text, bool quoted);
    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLQualifiedName* Items(int index) const { return FItems[static_cast<std::size_t>(index)]; }
    int IndexOf(const TSQLQualifiedName& name) const;
    void Sort();
    void Clear();
    void Assign(const TSQLQualifiedNamesList& other);
    pugi::xml_node SaveToXML(pugi::xml_node parent, const char* elementName, const char* itemName) const;
    void LoadFromXML(const pugi::xml_node& element, const char* itemName);

private:
    TtlBaseSQLContext* FContext;
    bool FOwnsObjects;
    std::vector<TSQLQualifiedName*> FItems;
};

} // namespace orvex
