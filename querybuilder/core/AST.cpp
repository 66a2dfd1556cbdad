/*
 * Gives a SQL syntax tree its working parts: class descriptors that stand in for RTTI, owned child
 * slots, cloning, tree walks, usage counting and the writing of nodes back to SQL text. Child
 * nodes sit in numbered slots registered by the constructors; list and collection nodes hold
 * further items of their own and add them to GetChildren, so the walks reach both. A copy creates
 * a node from the source's class descriptor and then runs Assign, which clones the children. SQL
 * goes out through BuildSQL, which lets the extender chosen by the current syntax provider step in
 * before BuildOwnSQL. Table references may be bound to a FROM source and then take their text from
 * it, until FixBinding turns the binding into stored name parts.
 */
#include "querybuilder/core/AST.h"

#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statistics.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <pugixml.hpp>

namespace orvex {

// ---- class references

bool TastClass::InheritsFrom(const TastClass& ancestor) const
{
    // A class counts as its own descendant, because its distance to itself is 0.
    return DistanceTo(ancestor) >= 0;
}

// Climbs the Parent links and compares descriptor addresses, not names, so a class must have a
// single descriptor object. From TastTokenKeyword to TastNode the steps are TastToken (1) and
// TastNode (2), giving 2; from TastTokenKeyword to TastTokenSymbol the climb runs off the root and
// gives -1.
int TastClass::DistanceTo(const TastClass& ancestor) const
{
    int distance = 0;
    for (const TastClass* c = this; c != nullptr; c = c->Parent, ++distance)
        if (c == &ancestor)
            return distance;
    return -1;
}

// The root of the descriptor tree: its null parent ends the climb in DistanceTo, and its null
// creator makes NewNodeOfClass refuse it.
const TastClass TastNodeBase::Class{"TastNodeBase", nullptr, nullptr};
AST_ABSTRACT_CLASS_DEF(TastExtender, TastNodeBase);
AST_CLASS_DEF(TastNode, TastExtender);
AST_CLASS_DEF(TastNodeWithList, TastNode);
AST_CLASS_DEF(TastNodeSpace, TastNode);
AST_CLASS_DEF(TastNodeNewLine, TastNode);
AST_CLASS_DEF(TastToken, TastNode);
AST_CLASS_DEF(TastTokenSymbol, TastToken);
AST_CLASS_DEF(TastTokenKeyword, TastToken);
AST_CLASS_DEF(TastTokenBuiltin, TastToken);
AST_CLASS_DEF(TastTokenNumber, TastToken);
AST_CLASS_DEF(TastTokenString, TastToken);
AST_CLASS_DEF(TastTokenIdentifier, TastToken);
AST_CLASS_DEF(TastTokenList, TastNodeWithList);
AST_CLASS_DEF(TastIdentifiersList, TastTokenList);
AST_CLASS_DEF(TastAliasExpressionsList, TastNodeWithList);
AST_CLASS_DEF(TastNodeWithCollection, TastNode);
AST_CLASS_DEF(TSQLIdentifiersCollection, TastNodeWithCollection);
AST_CLASS_DEF(TSQLQualifiedName, TastTokenList);
AST_CLASS_DEF(TSQLDatabaseObject, TSQLQualifiedName);
AST_CLASS_DEF(TSQLAliasObjectAlias, TastNode);
AST_ABSTRACT_CLASS_DEF(TSQLFromSource, TastNode);
AST_CLASS_DEF(TSQLFromObject, TSQLFromSource);

// Throws for an abstract class rather than returning null, so callers use the result without a
// check.
std::unique_ptr<TastNodeBase> NewNodeOfClass(const TastClass& cls, TtlBaseSQLContext* context)
{
    if (cls.Create == nullptr)
        throw Exception(fmt::format("Cannot create an instance of the abstract class {}", cls.Name));
    return std::unique_ptr<TastNodeBase>(cls.Create(context));
}

// ---- registry

TastFieldsList::~TastFieldsList()
{
    // The arrays start out inside the object and must not be deleted then. SetCapacity replaces
    // both together, so testing FFields also answers for FClasses. The child nodes are not freed
    // here; the destructor of the owning node does that.
    if (FFields != FInlineFields) {
        delete[] FFields;
        delete[] FClasses;
    }
}

// Reserves an empty slot and returns its index, which the node's constructor keeps. The
// registering class is stored beside it so that Assign can tell whether the same index means the
// same thing in two nodes.
int TastFieldsList::Add(const TastClass* registeringClass)
{
    if (FCount == FCapacity)
        Grow();
    FFields[FCount] = nullptr;
    FClasses[FCount] = registeringClass;
    return FCount++;
}

// Grows only; a smaller or equal capacity is ignored. Slot indexes stay valid, but a reference
// obtained from FieldAt before the call does not, since the pointers move to new arrays.
void TastFieldsList::SetCapacity(int capacity)
{
    if (capacity <= FCapacity)
        return;
    // The trailing parentheses zero the new arrays, so slots beyond FCount hold null.
    auto* fields = new TastNodeBase*[static_cast<std::size_t>(capacity)]();
    auto* classes = new const TastClass*[static_cast<std::size_t>(capacity)]();
    std::copy(FFields, FFields + FCount, fields);
    std::copy(FClasses, FClasses + FCount, classes);
    if (FFields != FInlineFields) {
        delete[] FFields;
        delete[] FClasses;
    }
    FFields = fields;
    FClasses = classes;
    FCapacity = capacity;
}

// ---- node base

TastNodeBase::TastNodeBase(TtlBaseSQLContext* context) : FContext(context) {}

// The statistics lists go before the children, and the children go in reverse order of
// registration. The slot is nulled after its child is deleted so that no dangling pointer stays
// behind while the remaining ones are destroyed.
TastNodeBase::~TastNodeBase()
{
    FStatsColumns.reset();
    FStatsObjects.reset();
    for (int i = FFieldsList.Count() - 1; i >= 0; --i) {
        TastNodeBase*& child = FFieldsList.FieldAt(i);
        delete child;
        child = nullptr;
    }
}

// Takes ownership of the child and deletes the one it replaces; null just empties the slot.
void TastNodeBase::SetField(int slot, TastNodeBase* child)
{
    TastNodeBase*& field = FFieldsList.FieldAt(slot);
    // Storing the child that is already there must do nothing: otherwise it would be deleted and
    // its dangling pointer stored again.
    if (field == child)
        return;
    delete field;
    field = child;
}

// Empties the slot without deleting; the caller becomes the owner of the returned child, which may
// be null.
TastNodeBase* TastNodeBase::ExtractField(int slot)
{
    TastNodeBase*& field = FFieldsList.FieldAt(slot);
    TastNodeBase* child = field;
    field = nullptr;
    return child;
}

// Searches the slots only. An item that a list or collection node keeps outside its slots is not
// found and gives null.
TastNodeBase* TastNodeBase::ExtractChild(const TastNodeBase* child)
{
    if (child == nullptr)
        return nullptr;
    for (int slot = 0; slot < FFieldsList.Count(); ++slot)
        if (FFieldsList.FieldAt(slot) == child)
            return ExtractField(slot);
    return nullptr;
}

namespace {
// The source node whose child in the given slot Assign leaves out (the chain of operands an
// expression copies link by link itself).
thread_local const TastNodeBase* tAssignWithout = nullptr;
// Kept per thread, so a copy running on one thread does not leave out children in a copy on
// another. The value -1 matches no slot.
thread_local int tAssignWithoutSlot = -1;
} // namespace

// Saves the pair in force before setting its own, so these guards can be nested as long as they
// are destroyed in reverse order, which block scope ensures.
TastAssignWithout::TastAssignWithout(const TastNodeBase& source, int slot)
    : FSavedSource(tAssignWithout), FSavedSlot(tAssignWithoutSlot)
{
    tAssignWithout = &source;
    tAssignWithoutSlot = slot;
}

TastAssignWithout::~TastAssignWithout()
{
    tAssignWithout = FSavedSource;
    tAssignWithoutSlot = FSavedSlot;
}

// Tells whether a copy from this node is under an exclusion at all; the slot number is not looked
// at.
bool TastAssignWithout::LeavesOut(const TastNodeBase& source)
{
    return tAssignWithout == &source;
}

// Copies by cloning into this node's own context. Slots correspond when both index and registering
// class agree: a TSQLFromObject assigned from a plain TastToken shares only the extender slot
// registered by TastNode, and its join, alias and name slots end up empty. Overrides add whatever
// their class keeps outside the slots.
void TastNodeBase::Assign(const TastNodeBase& source)
{
    // Assigning to itself would delete the children before they could be cloned.
    if (&source == this)
        return;
    // Compared by address, so the exclusion touches this source alone; the clones made further
    // down have other sources and are copied whole.
    const int leftOut = tAssignWithout == &source ? tAssignWithoutSlot : -1;
    Datasource = source.Datasource;
    // ClearStatistics is called for its side effect of creating both target lists, which are
    // dereferenced just below. When the source has no lists, those of the target stay as they are.
    if (source.FStatsObjects || source.FStatsColumns) {
        ClearStatistics();
        if (source.FStatsColumns)
            FStatsColumns->Assign(*source.FStatsColumns);
        if (source.FStatsObjects)
            FStatsObjects->Assign(*source.FStatsObjects);
    }
    const TastFieldsList& other = source.FFieldsList;
    for (int i = 0; i < FFieldsList.Count(); ++i) {
        TastNodeBase*& field = FFieldsList.FieldAt(i);
        // The old child goes even if nothing takes its place, so a left-out or unmatched slot is
        // empty afterwards and does not keep a stale child.
        delete field;
        field = nullptr;
        if (i != leftOut && i < other.Count() && other.ClassAt(i) == FFieldsList.ClassAt(i) && other.FieldAt(i) != nullptr)
            field = other.FieldAt(i)->CreateClone(FContext);
    }
}

// Like Assign, but matching slot children move over instead of being cloned, leaving the source
// without them. Items that a list node keeps outside the slots are still cloned by its Assign.
void TastNodeBase::AssignTaking(TastNodeBase& source)
{
    if (&source == this)
        return;
    std::vector<std::pair<int, std::unique_ptr<TastNodeBase>>> taken;
    const TastFieldsList& other = source.FFieldsList;
    // Children are pulled out before Assign runs, so Assign finds these source slots empty and
    // clones nothing for them.
    for (int i = 0; i < FFieldsList.Count() && i < other.Count(); ++i)
        if (other.ClassAt(i) == FFieldsList.ClassAt(i) && other.FieldAt(i) != nullptr)
            taken.emplace_back(i, std::unique_ptr<TastNodeBase>(source.ExtractField(i)));
    Assign(source);
    // This must follow Assign, which empties all the target's slots.
    for (auto& [slot, child] : taken)
        SetField(slot, child.release());
}

// The class comes from the node itself, so a copy through a base pointer keeps the real type. A
// class with data outside the slots has to override Assign, or its clones lose that data. The
// unique_ptr frees the half-made copy if Assign throws; on success the caller owns the result.
TastNodeBase* TastNodeBase::CreateClone(TtlBaseSQLContext* context) const
{
    std::unique_ptr<TastNodeBase> clone = NewNodeOfClass(ClassType(), context);
    clone->Assign(*this);
    return clone.release();
}

// Nodes with nothing to count still need both lists, because CountStatistics merges them into the
// collector above without testing for null. An override must leave them in place too.
int TastNodeBase::CountLocalStatistics()
{
    // The children have handed their lists to the collecting node already.
    if (!FStatsObjects || !FStatsColumns)
        ClearStatistics();
    return 0;
}

// Appends to the list without clearing it. Empty slots are skipped, and the extender, being a slot
// child, is among the results.
void TastNodeBase::GetChildren(std::vector<TastNodeBase*>& list) const
{
    for (int i = 0; i < FFieldsList.Count(); ++i)
        if (TastNodeBase* child = FFieldsList.FieldAt(i))
            list.push_back(child);
}

namespace {
// The node whose lists gather those of the nodes being counted below it.
thread_local TastNodeBase* tStatisticsCollector = nullptr;
} // namespace

// Returns the sum of what CountLocalStatistics and the merges report over the subtree. Existing
// lists are not emptied here, so entries of an earlier count remain unless ClearStatisticsTree was
// run first.
int TastNodeBase::CountStatistics()
{
    // Depth first with a stack of its own rather than by recursion: children first, then the
    // node; a node hands what it counted to the collector above it when it is done.
    struct TFrame {
        TastNodeBase* Node;
        TastNodeBase* Outer;     // the collector above the node
        TastNodeBase* Collector; // the collector of the node's children
        // Sum of the counts of the children finished so far.
        int Total = 0;
        std::vector<TastNodeBase*> Children;
        std::size_t Next = 0;
    };
    // Puts the thread's collector back on every way out, exceptions included, so that a count
    // started while another is under way does not disturb it.
    struct Restore {
        TastNodeBase* Node;
        ~Restore() { tStatisticsCollector = Node; }
    } restore{tStatisticsCollector};
    std::vector<TFrame> stack;
    // A node with no collector above it must collect for itself; otherwise it does so only if it
    // asks to. Its lists are created now, before its children are visited, because the children
    // merge into them first.
    auto enter = [&stack](TastNodeBase* node, TastNodeBase* outer) {
        TFrame frame{node, outer, outer, 0, {}, 0};
        if (outer == nullptr || node->CollectsStatistics()) {
            if (!node->FStatsObjects || !node->FStatsColumns)
                node->ClearStatistics();
            frame.Collector = node;
        }
        node->GetStatisticsChildren(frame.Children);
        stack.push_back(std::move(frame));
    };
    // Starts with the collector already in force, so a nested call merges its results into the
    // count surrounding it.
    enter(this, tStatisticsCollector);
    int total = 0;
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next < frame.Children.size()) {
            // Next is advanced before enter is called: enter pushes onto the stack, which may
            // reallocate and leave the frame reference dangling.
            TastNodeBase* child = frame.Children[frame.Next++];
            enter(child, frame.Collector);
            continue;
        }
        // Copied out because popping destroys the frame.
        TastNodeBase* node = frame.Node;
        TastNodeBase* outer = frame.Outer;
        int count = frame.Total;
        stack.pop_back();
        // While the node counts itself, the collector is the node if it collects, or else the one
        // above.
        tStatisticsCollector = outer == nullptr || node->CollectsStatistics() ? node : outer;
        count += node->CountLocalStatistics();
        // With a root R, its child A and a grandchild B, B merges into R and then A into R when A
        // does not collect. When A does, B merges into A and A then carries both up to R.
        if (outer != nullptr) {
            // Merged in the order the lists of every level used to be: children first, then the node.
            count += outer->FStatsObjects->Merge(*node->FStatsObjects);
            count += outer->FStatsColumns->Merge(*node->FStatsColumns);
        }
        if (stack.empty())
            total = count;
        else
            stack.back().Total += count;
    }
    return total;
}

// Visits parents before children with a stack of its own. With fixSelf false the node itself is
// left alone but its descendants are still handled; in the same way a child refused by
// FixesBindingOf is skipped while its own children are visited.
void TastNodeBase::FixBindingTree(bool fixSelf)
{
    std::vector<std::pair<TastNodeBase*, bool>> pending{{this, fixSelf}};
    std::vector<TastNodeBase*> children;
    while (!pending.empty()) {
        const auto [node, fix] = pending.back();
        pending.pop_back();
        if (fix)
            node->FixBinding();
        // The children are read after FixBinding, which may have added name parts to the node.
        children.clear();
        node->GetChildren(children);
        // Pushed in reverse so that the first child is popped first and the nodes are met in
        // document order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, node->FixesBindingOf(*it));
    }
}

// Also creates missing lists, and callers in this code use it for that as much as for emptying
// them.
void TastNodeBase::ClearStatistics()
{
    if (!FStatsObjects)
        FStatsObjects = std::make_unique<TtlStatsObjects>(FContext);
    if (!FStatsColumns)
        FStatsColumns = std::make_unique<TtlStatsColumns>(FContext);
    FStatsObjects->Clear();
    FStatsColumns->Clear();
}

void TastNodeBase::ClearStatisticsTree(TastNodeBase* node)
{
    WalkTree(node, [](TastNodeBase* n) {
        n->ClearStatistics();
        return true;
    });
}

// An absent child writes nothing at all, not even the space after it, so callers can pass optional
// parts without a test.
void TastNodeBase::BuildChildSQL(TastNode* child, TSQLBuilder& builder, bool spaceAfter, TSQLBuilderSelectFormat& format)
{
    if (child == nullptr)
        return;
    child->BuildSQL(builder, format);
    if (spaceAfter)
        builder.AddSpace(3);
}

// ---- extender and node

bool TastExtender::NodeHasOption(const TastNode& node, int option) const
{
    return node.HasOption(option);
}

void TastExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Calls BuildOwnSQL and not BuildSQL: BuildSQL would find the same extender and come back here
    // without end.
    node.BuildOwnSQL(builder, format);
}

TastNode::TastNode(TtlBaseSQLContext* context) : TastExtender(context), FExtenderSlot(RegisterField(TastNode::Class))
{
}

// The subscription is nonnegative only if AfterCreate registered one. The node calls its context
// here, so the context has to outlive its nodes.
TastNode::~TastNode()
{
    if (FProviderSubscription >= 0 && Context() != nullptr)
        Context()->ProviderChangedEvent().Remove(FProviderSubscription, MakeMethod<&TastNode::ProviderChanged>(this));
}

// Done after construction because the extender is chosen by ClassType, which gives the final class
// only once all constructors have run.
void TastNode::AfterCreate()
{
    UpdateExtender();
    if (Context() != nullptr)
        FProviderSubscription = Context()->ProviderChangedEvent().Add(MakeMethod<&TastNode::ProviderChanged>(this));
}

void TastNode::ProviderChanged(void* /*sender*/)
{
    UpdateExtender();
}

// Brings the extender in line with the current provider. No provider, or none wanted for this
// class, deletes the present extender; one of exactly the wanted class is kept with its state; any
// other is replaced, and what the two classes share is carried over.
void TastNode::UpdateExtender()
{
    const TastClass* wanted = nullptr;
    if (Context() != nullptr && Context()->SyntaxProvider() != nullptr)
        wanted = Context()->SyntaxProvider()->FindExtenderClass(ClassType(), true);
    TastExtender* current = Extender();
    if (wanted == nullptr) {
        SetField(FExtenderSlot, nullptr);
        return;
    }
    // An address comparison, so an extender of a class derived from the wanted one is replaced as
    // well.
    if (current != nullptr && &current->ClassType() == wanted)
        return;
    // Created while the old extender is still in its slot, so an exception here leaves the node as
    // it was.
    std::unique_ptr<TastNodeBase> created = NewNodeOfClass(*wanted, Context());
    if (current != nullptr) {
        TastNodeBase* old = ExtractField(FExtenderSlot);
        // Keeps the old extender alive until its state has been copied, then frees it.
        std::unique_ptr<TastNodeBase> oldOwner(old);
        created->Assign(*old);
    }
    SetField(FExtenderSlot, created.release());
}

// The entry point for writing a node. Parents call this on their children rather than BuildOwnSQL,
// since a direct call would pass over a dialect's extender.
void TastNode::BuildSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TastExtender* extender = Extender())
        extender->BuildNodeSQL(*this, builder, format);
    else
        BuildOwnSQL(builder, format);
}

std::u16string NodeToSQLText(TastNode& node, TSQLBuilder& builder)
{
    builder.BeginBuild();
    // Ends the build even if a node throws, as the builder is shared. On the normal path the
    // returned string is made before this destructor runs, so EndBuild cannot disturb the result.
    struct TEnd {
        TSQLBuilder& Builder;
        ~TEnd() { Builder.EndBuild(); }
    } end{builder};
    node.BuildSQL(builder, builder.MainQueryFormat());
    return builder.Text();
}

// ---- walks

void CollectDescendants(const TastNodeBase* node, std::vector<TastNodeBase*>& list)
{
    // A node's children, then the descendants of each child in turn.
    struct TFrame {
        // A range of indexes into the output list, which doubles as the work queue. Indexes
        // survive the growth of the list, where iterators would not.
        std::size_t First, End;
    };
    // If the node has children A and B, A has A1, A1 has X and B has B1, the list becomes A, B,
    // A1, X, B1: all children of a node together, then what lies below each. The node itself is
    // not included, and entries already in the list stay.
    std::vector<TFrame> stack;
    auto expand = [&](const TastNodeBase* n) {
        const std::size_t first = list.size();
        n->GetChildren(list);
        stack.push_back({first, list.size()});
    };
    expand(node);
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.First == frame.End) {
            stack.pop_back();
            continue;
        }
        // First moves on before expand, because expand pushes a frame and may invalidate the
        // reference.
        const TastNodeBase* child = list[frame.First++];
        expand(child);
    }
}

// The walk only brings the nodes; each one decides through its own CollectColumnReferences what to
// add.
void CollectColumnReferences(TastNodeBase* node, std::vector<TastNodeBase*>& list)
{
    WalkTree(node, [&](TastNodeBase* n) {
        n->CollectColumnReferences(list);
        return true;
    });
}

void CollectReferencedSources(TastNodeBase* node, std::vector<TSQLFromSource*>& list)
{
    WalkTree(node, [&](TastNodeBase* n) {
        n->CollectReferencedSources(list);
        return true;
    });
}

void PrepareTree(TastNodeBase* node)
{
    WalkTree(node, [](TastNodeBase* n) {
        n->Prepare();
        return true;
    });
}

// The walk starts with the node itself, which is filtered out here.
void ForEachDescendant(TastNodeBase* node, void (*proc)(void* data, TastNodeBase* child), void* data)
{
    WalkTree(node, [&](TastNodeBase* n) {
        if (n != node)
            proc(data, n);
        return true;
    });
}

// ---- list node

TastNodeWithList::~TastNodeWithList()
{
    Clear();
}

// The list becomes the owner of the node and returns its index.
int TastNodeWithList::Add(TastNode* node)
{
    FItems.push_back(node);
    return static_cast<int>(FItems.size()) - 1;
}

// The index may run from 0 up to the item count; the latter appends. Ownership passes to the list.
void TastNodeWithList::Insert(int index, TastNode* node)
{
    FItems.insert(FItems.begin() + index, node);
}

// The pointer leaves the list before the node is deleted, so the list holds no dangling entry
// while the destructor runs. The index must be valid, as it is not checked.
void TastNodeWithList::Delete(int index)
{
    TastNode* node = FItems[static_cast<std::size_t>(index)];
    FItems.erase(FItems.begin() + index);
    delete node;
}

// Removes the item without deleting it; the caller becomes its owner.
TastNode* TastNodeWithList::Extract(int index)
{
    TastNode* node = FItems[static_cast<std::size_t>(index)];
    FItems.erase(FItems.begin() + index);
    return node;
}

void TastNodeWithList::Clear()
{
    while (!FItems.empty()) {
        TastNode* node = FItems.back();
        FItems.pop_back();
        delete node;
    }
}

// Slots are copied by the base, items here, each cloned into this node's context. A source that is
// not a list node leaves the present items untouched.
void TastNodeWithList::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TastNode::Assign(source);
    if (!source.InheritsFrom(TastNodeWithList::Class))
        return;
    const auto& list = static_cast<const TastNodeWithList&>(source);
    Clear();
    FItems.reserve(list.FItems.size());
    for (TastNode* item : list.FItems)
        FItems.push_back(item->Clone(Context()).release());
}

// Adds the items after the slot children. Without this override the walks, the binding fix and the
// cleaning of statistics would miss them.
void TastNodeWithList::GetChildren(std::vector<TastNodeBase*>& list) const
{
    TastNode::GetChildren(list);
    list.insert(list.end(), FItems.begin(), FItems.end());
}

// No separators are written, because spaces and new lines are items in their own right.
void TastNodeWithList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (TastNode* item : FItems)
        item->BuildSQL(builder, format);
}

// The separator is one node written repeatedly between items and not after the last, so three
// items use it twice. It may be null and stays the caller's property.
void TastNodeWithList::BuildItemsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, TastNode* separator)
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        FItems[i]->BuildSQL(builder, format);
        if (separator != nullptr && i + 1 < FItems.size())
            separator->BuildSQL(builder, format);
    }
}

namespace {
template <class T>
std::unique_ptr<T> TokenOf(TtlBaseSQLContext* context, std::u16string_view text)
{
    return TastToken::CreateWithText<T>(context, text);
}
} // namespace

void TastNodeWithList::AddKeyword(std::u16string_view text, bool withSpace, int kind)
{
    AddToken(TokenOf<TastTokenKeyword>(Context(), text).release(), withSpace, kind);
}

void TastNodeWithList::AddSymbol(std::u16string_view text, bool withSpace, int kind)
{
    AddToken(TokenOf<TastTokenSymbol>(Context(), text).release(), withSpace, kind);
}

void TastNodeWithList::AddBuiltin(std::u16string_view text, bool withSpace, int kind)
{
    AddToken(TokenOf<TastTokenBuiltin>(Context(), text).release(), withSpace, kind);
}

// Unlike the other token helpers, this one has the text parsed by the context, so text that is no
// valid identifier throws.
void TastNodeWithList::AddIdentifier(std::u16string_view text, bool withSpace, int kind)
{
    AddToken(TastTokenIdentifier::CreateFromText(Context(), text).release(), withSpace, kind);
}

void TastNodeWithList::AddNumber(std::u16string_view text, bool withSpace, int kind)
{
    AddToken(TokenOf<TastTokenNumber>(Context(), text).release(), withSpace, kind);
}

void TastNodeWithList::AddToken(TastNode* node, bool withSpace, int kind)
{
    // Takes ownership at once, so the token is freed if adding the space throws. The space goes
    // before the token.
    std::unique_ptr<TastNode> owned(node);
    if (withSpace)
        AddSpace(kind);
    Add(owned.release());
}

void TastNodeWithList::AddSpace(int kind)
{
    Add(TastNodeSpace::CreateWithKind(Context(), kind).release());
}

void TastNodeWithList::AddNewLine()
{
    Add(NewNode<TastNodeNewLine>(Context()).release());
}

// The space is inserted at the same index after the token, which pushes the token to index + 1.
// Both variants thus put the space in front, and an insertion with a space shifts the later items
// by two.
void TastNodeWithList::InsertIdentifier(int index, std::u16string_view text, int kind, bool withSpace)
{
    Insert(index, TastTokenIdentifier::CreateFromText(Context(), text).release());
    if (withSpace)
        InsertSpace(index, kind);
}

void TastNodeWithList::InsertKeyword(int index, std::u16string_view text, int kind, bool withSpace)
{
    Insert(index, TokenOf<TastTokenKeyword>(Context(), text).release());
    if (withSpace)
        InsertSpace(index, kind);
}

void TastNodeWithList::InsertSpace(int index, int kind)
{
    Insert(index, TastNodeSpace::CreateWithKind(Context(), kind).release());
}

// ---- space, new line, tokens

std::unique_ptr<TastNodeSpace> TastNodeSpace::CreateWithKind(TtlBaseSQLContext* context, int kind)
{
    auto node = NewNode<TastNodeSpace>(context);
    node->Kind = kind;
    return node;
}

// Kind is a plain field outside the slots, so the base copy does not carry it over.
void TastNodeSpace::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(TastNodeSpace::Class))
        Kind = static_cast<const TastNodeSpace&>(source).Kind;
}

void TastNodeSpace::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddSpace(Kind);
}

void TastNodeNewLine::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.NewLine();
}

void TastToken::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    // The qualified call sets the text alone and bypasses the SetText override of derived tokens.
    if (source.InheritsFrom(TastToken::Class))
        TastToken::SetText(static_cast<const TastToken&>(source).Text());
}

// A token of no special kind goes out as identifier text, just as it is held; the derived classes
// pick another builder call.
void TastToken::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddIdentifier(FText);
}

void TastTokenSymbol::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddSymbol(Text());
}

void TastTokenKeyword::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(Text());
}

void TastTokenBuiltin::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddBuiltin(Text());
}

void TastTokenNumber::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddNumber(Text());
}

void TastTokenString::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddString(Text());
}

// ---- identifiers

std::unique_ptr<TastTokenIdentifier> TastTokenIdentifier::CreateWith(TtlBaseSQLContext* context, bool quoted,
                                                                     std::u16string_view text)
{
    auto identifier = NewNode<TastTokenIdentifier>(context);
    identifier->FQuoted = quoted;
    identifier->SetText(text);
    return identifier;
}

std::unique_ptr<TastTokenIdentifier> TastTokenIdentifier::CreateFromText(TtlBaseSQLContext* context,
                                                                         std::u16string_view text)
{
    auto identifier = NewNode<TastTokenIdentifier>(context);
    identifier->SetFromText(text);
    return identifier;
}

void TastTokenIdentifier::AfterCreate()
{
    TastToken::AfterCreate();
    UpdatePlainFlag();
}

// All changes of the text must also refresh the plain flag, on which the quoting decision rests.
void TastTokenIdentifier::SetText(std::u16string_view text)
{
    TastToken::SetText(text);
    UpdatePlainFlag();
}

// Empty text clears the identifier. Without a context there is nothing to parse with, so the text
// is taken as an unquoted name. Otherwise the parser splits quotes from name, and text it rejects
// throws, leaving this identifier unchanged.
void TastTokenIdentifier::SetFromText(std::u16string_view text)
{
    if (text.empty()) {
        Clear();
        return;
    }
    if (Context() == nullptr) {
        FQuoted = false;
        SetText(text);
        return;
    }
    std::unique_ptr<TastTokenIdentifier> parsed = Context()->ParseIdentifier(text);
    if (!parsed)
        throw Exception(fmt::format("\"{}\" is not a valid identifier", U8(text)));
    Assign(*parsed);
}

void TastTokenIdentifier::Clear()
{
    FQuoted = false;
    SetText(u"");
}

// Caches the dialect's answer so that it is not asked again at each writing. An empty name, or one
// without a provider, counts as not plain.
void TastTokenIdentifier::UpdatePlainFlag()
{
    TtlBaseSQLContext* context = Context();
    FIsPlain = context != nullptr && context->SyntaxProvider() != nullptr && !Text().empty() &&
               context->IsPlainIdentifier(Text());
}

// Goes straight to TastNode::Assign and sets the text itself, so the plain flag is worked out at
// most once, at the end.
void TastTokenIdentifier::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TastNode::Assign(source);
    if (!source.InheritsFrom(TastToken::Class))
        return;
    const auto& token = static_cast<const TastToken&>(source);
    TastToken::SetText(token.Text());
    if (source.InheritsFrom(TastTokenIdentifier::Class)) {
        const auto& identifier = static_cast<const TastTokenIdentifier&>(source);
        FQuoted = identifier.FQuoted;
        // Within one context the dialect is the same, so the flag can be copied. For another
        // context it is recomputed below.
        if (identifier.Context() == Context()) {
            FIsPlain = identifier.FIsPlain;
            return;
        }
    } else {
        // Other kinds of token carry no quoting information, so the name counts as unquoted.
        FQuoted = false;
    }
    UpdatePlainFlag();
}

// What is plain in one dialect may be a reserved word or hold a forbidden character in the next,
// so the flag is refreshed after the extender.
void TastTokenIdentifier::ProviderChanged(void* sender)
{
    TastToken::ProviderChanged(sender);
    UpdatePlainFlag();
}

// Decides from the mode, the plain flag and whether the name was quoted originally. In the
// icIfNeed mode, quotes around a plain name are dropped when the dialect would still read the same
// name without them.
bool TastTokenIdentifier::NeedsQuotes(TtlIdentQuotation mode) const
{
    switch (mode) {
    case TtlIdentQuotation::icNone:
        return false;
    case TtlIdentQuotation::icAll:
        return true;
    case TtlIdentQuotation::icIfNeed: {
        if (!FIsPlain)
            return true;
        if (!FQuoted)
            return false;
        TtlBaseSyntaxProvider* provider = Context() != nullptr ? Context()->SyntaxProvider() : nullptr;
        if (provider == nullptr)
            return false;
        // A dialect that folds bare names to upper case turns Name into NAME, so a quoted Name
        // differs from its upper-case form and keeps its quotes, while a quoted NAME can lose
        // them. Lower-case folding mirrors this, and where case does not matter the quotes are
        // dropped.
        switch (provider->GetIdentCaseSens()) {
        case TtlIdentCaseSensitivity::icsSensitiveUpperCase:
            return Text() != QBUpper(Text());
        case TtlIdentCaseSensitivity::icsSensitiveLowerCase:
            return Text() != QBLower(Text());
        case TtlIdentCaseSensitivity::icsNonSensitive:
            return false;
        }
        return false;
    }
    }
    return false;
}

void TastTokenIdentifier::WriteQuoted(TSQLBuilder& builder, TtlIdentQuotation mode) const
{
    TtlBaseSyntaxProvider* provider = Context() != nullptr ? Context()->SyntaxProvider() : nullptr;
    if (provider == nullptr || !NeedsQuotes(mode)) {
        builder.AddIdentifier(Text());
        return;
    }
    std::u16string body;
    const TtlIdentCaseSensitivity sens = provider->GetIdentCaseSens();
    // A name that was not quoted is about to get quotes, which stop the folding of case. It is
    // therefore folded here first: orders becomes ORDERS in an upper-case dialect and still names
    // the same object.
    if (FQuoted || sens == TtlIdentCaseSensitivity::icsNonSensitive)
        body = Text();
    else if (sens == TtlIdentCaseSensitivity::icsSensitiveUpperCase)
        body = QBUpper(Text());
    else
        body = QBLower(Text());
    const std::u16string closing = provider->GetIdentQuoteEnd();
    // Doubles a closing quote inside the name so that it cannot end the identifier: with double
    // quotes, a"b is written as "a""b".
    if (!FIsPlain && closing.size() == 1) {
        std::u16string escaped;
        escaped.reserve(body.size() + 2);
        for (char16_t c : body) {
            escaped += c;
            if (c == closing[0])
                escaped += c;
        }
        body.swap(escaped);
    }
    builder.AddIdentifier(provider->GetIdentQuoteBegin() + body + closing);
}

void TastTokenIdentifier::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    // An empty name is not plain, so without this test it would come out as a pair of quotes with
    // nothing in between.
    if (Text().empty())
        return;
    WriteQuoted(builder, builder.QuoteIdentifiers());
}

pugi::xml_node TastTokenIdentifier::SaveToXML(pugi::xml_node parent, const char* elementName) const
{
    pugi::xml_node element = parent.append_child(elementName);
    element.append_attribute("name").set_value(U8(Text()).c_str());
    // The attribute holds the quoted flag, with -1 for true, a form XmlBool reads back.
    element.append_attribute("case_sens").set_value(FQuoted ? "-1" : "0");
    return element;
}

namespace {
// The Boolean texts the metadata files use: "True", "-1", "1" and "0", "False" in any case.
bool XmlBool(const char* text)
{
    // Text that is none of the three true forms, empty text included, counts as false.
    const std::string value = AsciiLower(TrimBlanks(text));
    return value == "true" || value == "-1" || value == "1";
}
} // namespace

// An attribute that is absent leaves the present value alone. The name is taken as stored, without
// parsing, so characters that would need quotes in SQL are accepted.
void TastTokenIdentifier::LoadFromXML(const pugi::xml_node& element)
{
    if (pugi::xml_attribute name = element.attribute("name"))
        SetText(U16(name.value()));
    if (pugi::xml_attribute caseSens = element.attribute("case_sens"))
        FQuoted = XmlBool(caseSens.value());
}

// ---- identifier lists and collections

int TastIdentifiersList::IndexOf(const TastTokenIdentifier& identifier) const
{
    for (int i = 0; i < Count(); ++i) {
        TastNode* item = Items(i);
        // The same object matches even without a context; other items are compared by the
        // dialect's rules and need one.
        if (item == &identifier)
            return i;
        if (!item->InheritsFrom(TastTokenIdentifier::Class))
            continue;
        if (Context() != nullptr && Context()->CompareIdentifiers(*static_cast<TastTokenIdentifier*>(item), identifier) == 0)
            return i;
    }
    return -1;
}

TastNodeWithCollection::~TastNodeWithCollection()
{
    Clear();
}

std::unique_ptr<TastNodeWithCollection> TastNodeWithCollection::CreateWithItemClass(TtlBaseSQLContext* context,
                                                                                   const TastClass* itemClass)
{
    auto node = NewNode<TastNodeWithCollection>(context);
    node->FItemClass = itemClass;
    return node;
}

// Existing items are rebuilt in the new class, keeping what Assign can carry over. With items
// present, the class must be a concrete one derived from TastNode, given the dereference and the
// cast below.
void TastNodeWithCollection::SetItemClass(const TastClass* itemClass)
{
    if (itemClass == FItemClass)
        return;
    FItemClass = itemClass;
    for (auto& item : FItems) {
        std::unique_ptr<TastNodeBase> created = NewNodeOfClass(*itemClass, Context());
        created->Assign(*item);
        // The old item is deleted only after its replacement has been created and filled.
        delete item;
        item = static_cast<TastNode*>(created.release());
    }
}

// The collection keeps ownership; the returned pointer is for filling the item in.
TastNode* TastNodeWithCollection::AddNew()
{
    if (FItemClass == nullptr)
        throw Exception("The collection has no item class");
    std::unique_ptr<TastNodeBase> item = NewNodeOfClass(*FItemClass, Context());
    FItems.push_back(static_cast<TastNode*>(item.release()));
    return FItems.back();
}

void TastNodeWithCollection::Clear()
{
    while (!FItems.empty()) {
        delete FItems.back();
        FItems.pop_back();
    }
}

void TastNodeWithCollection::AddIdentifierText(std::u16string_view text)
{
    TastNode* item = AddNew();
    if (item->InheritsFrom(TastTokenIdentifier::Class))
        static_cast<TastTokenIdentifier*>(item)->SetFromText(text);
}

bool TastNodeWithCollection::ContainsIdentifier(const TastTokenIdentifier& identifier) const
{
    for (TastNode* item : FItems) {
        if (item == &identifier)
            return true;
        if (item->InheritsFrom(TastTokenIdentifier::Class) && Context() != nullptr &&
            Context()->CompareIdentifiers(*static_cast<TastTokenIdentifier*>(item), identifier) == 0)
            return true;
    }
    return false;
}

// Text that cannot be read as an identifier simply is not contained.
bool TastNodeWithCollection::ContainsText(std::u16string_view text) const
{
    if (Context() == nullptr)
        return false;
    std::unique_ptr<TastTokenIdentifier> parsed = Context()->ParseIdentifier(text);
    return parsed && ContainsIdentifier(*parsed);
}

void TastNodeWithCollection::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TastNode::Assign(source);
    if (!source.InheritsFrom(TastNodeWithCollection::Class))
        return;
    const auto& other = static_cast<const TastNodeWithCollection&>(source);
    Clear();
    for (TastNode* item : other.FItems) {
        // This collection's own item class wins, so copied items are converted to it. Without one,
        // each item keeps the class it has in the source. FItemClass itself is not copied.
        const TastClass& cls = FItemClass != nullptr ? *FItemClass : item->ClassType();
        std::unique_ptr<TastNodeBase> created = NewNodeOfClass(cls, Context());
        created->Assign(*item);
        FItems.push_back(static_cast<TastNode*>(created.release()));
    }
}

void TastNodeWithCollection::GetChildren(std::vector<TastNodeBase*>& list) const
{
    TastNode::GetChildren(list);
    list.insert(list.end(), FItems.begin(), FItems.end());
}

TSQLIdentifiersCollection::TSQLIdentifiersCollection(TtlBaseSQLContext* context) : TastNodeWithCollection(context)
{
    // Set in the constructor because LoadFromXML casts what AddNew returns to an identifier.
    FItemClass = &TastTokenIdentifier::Class;
}

pugi::xml_node TSQLIdentifiersCollection::SaveToXML(pugi::xml_node parent, const char* elementName,
                                                    const char* itemName) const
{
    pugi::xml_node element = parent.append_child(elementName);
    for (int i = 0; i < Count(); ++i)
        Identifier(i)->SaveToXML(element, itemName);
    return element;
}

// Replaces the present items. Only direct child elements with the given name are read; other
// nodes, such as comments, are passed over.
void TSQLIdentifiersCollection::LoadFromXML(const pugi::xml_node& element, const char* itemName)
{
    Clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::string_view(child.name()) != itemName)
            continue;
        static_cast<TastTokenIdentifier*>(AddNew())->LoadFromXML(child);
    }
}

// ---- qualified names

TSQLQualifiedName::TSQLQualifiedName(TtlBaseSQLContext* context)
    : TastTokenList(context), FLinkSlot(RegisterField(TSQLQualifiedName::Class))
{
}

// Parts are stored from the inside out: index 0 is the object and the last index the outermost
// prefix. For db.schema.orders the list is orders, schema, db, and the loop runs backwards to
// write it in SQL order.
void TSQLQualifiedName::BuildPartsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (int i = Count() - 1; i >= 0; --i) {
        Items(i)->BuildSQL(builder, format);
        if (i > 0)
            builder.AddSymbol(u".");
    }
}

// The link follows the whole name, as in orders@remote, and lives in a slot of its own, not among
// the parts.
void TSQLQualifiedName::BuildLinkSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TastTokenIdentifier* link = DatabaseLink()) {
        builder.AddSymbol(u"@");
        link->BuildSQL(builder, format);
    }
}

void TSQLQualifiedName::BuildNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildPartsSQL(builder, format);
    BuildLinkSQL(builder, format);
}

void TSQLQualifiedName::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildNameSQL(builder, format);
}

// The order is the link first, then the parts from outermost to object, which is not the order of
// the SQL text.
void TSQLQualifiedName::CollectIdentifiers(std::vector<TastToken*>& list) const
{
    if (TastTokenIdentifier* link = DatabaseLink())
        list.push_back(link);
    for (int i = Count() - 1; i >= 0; --i)
        list.push_back(Token(i));
}

// Inserting at 0 makes the new part the innermost, so a name is built by adding db, then schema,
// then orders.
void TSQLQualifiedName::AddPart(std::u16string_view text, bool quoted)
{
    Insert(0, TastTokenIdentifier::CreateWith(Context(), quoted, text).release());
}

void TSQLQualifiedName::InsertPart(TastToken* part)
{
    Insert(0, part);
}

// Adds at the outer end, unlike InsertPart, which makes the part the new innermost one. Both take
// ownership.
void TSQLQualifiedName::AppendPart(TastToken* part)
{
    Add(part);
}

void TSQLQualifiedName::AddPartText(std::u16string_view text)
{
    Insert(0, TastTokenIdentifier::CreateFromText(Context(), text).release());
}

// Places the other name inside this one. With this name c and the other s.t, s goes in at 0 and
// then t, giving the list t, s, c and the text c.s.t. The other name's link is not copied.
void TSQLQualifiedName::InsertNameParts(const TSQLQualifiedName& other)
{
    for (int i = other.Count() - 1; i >= 0; --i)
        Insert(0, other.Items(i)->Clone(Context()).release());
}

// Removes the innermost part and hands it to the caller, or gives null for a name with no parts.
TastToken* TSQLQualifiedName::ExtractObjectPart()
{
    return Count() > 0 ? static_cast<TastToken*>(Extract(0)) : nullptr;
}

void TSQLQualifiedName::DeleteOuterPart()
{
    if (Count() > 0)
        Delete(Count() - 1);
}

// The link is held in a slot, so clearing the items alone would leave it behind.
void TSQLQualifiedName::ClearName()
{
    TastNodeWithList::Clear();
    SetField(FLinkSlot, nullptr);
}

// Compares from the outermost part inwards: for db.schema.orders and db.schema, first the two db
// parts and then the two schema parts. An empty name is a prefix of any name that has a context.
// Links play no part.
bool TSQLQualifiedName::HasPrefix(const TSQLQualifiedName& other) const
{
    if (Count() < other.Count() || Context() == nullptr)
        return false;
    for (int k = 0; k < other.Count(); ++k) {
        const TastToken* mine = Token(Count() - 1 - k);
        const TastToken* theirs = other.Token(other.Count() - 1 - k);
        if (Context()->CompareIdentifierTokens(*mine, *theirs) != 0)
            return false;
    }
    return true;
}

// The three text getters differ only in the context's builder they use, and so in its settings.
// All need a context.
std::u16string TSQLQualifiedName::GetSQLText()
{
    return NodeToSQLText(*this, Context()->SQLBuilderPlain());
}

std::u16string TSQLQualifiedName::GetServerSQLText()
{
    return NodeToSQLText(*this, Context()->SQLBuilderServer());
}

std::u16string TSQLQualifiedName::GetUnquotedText()
{
    return NodeToSQLText(*this, Context()->SQLBuilderNoQuotes());
}

std::u16string TSQLQualifiedName::GetPartsText()
{
    TSQLBuilder& builder = Context()->SQLBuilderPlain();
    builder.BeginBuild();
    struct TEnd {
        TSQLBuilder& Builder;
        ~TEnd() { Builder.EndBuild(); }
    } end{builder};
    // The qualified call avoids the override in TSQLDatabaseObject, so a bound name gives its own
    // stored parts and not the alias of its source. The link is left out.
    TSQLQualifiedName::BuildPartsSQL(builder, builder.MainQueryFormat());
    return builder.Text();
}

// Parts are written in storage order, object first, and LoadFromXML appends them in the same
// order. The link is not written.
pugi::xml_node TSQLQualifiedName::SaveToXML(pugi::xml_node parent, const char* tag, const char* itemTag) const
{
    pugi::xml_node element = parent.append_child(tag);
    for (int i = 0; i < Count(); ++i) {
        TastNode* part = Items(i);
        if (part->InheritsFrom(TastTokenIdentifier::Class)) {
            static_cast<TastTokenIdentifier*>(part)->SaveToXML(element, itemTag);
        } else {
            // A part that is not an identifier, such as a builtin token, is stored by its text as
            // unquoted and comes back as an identifier.
            pugi::xml_node item = element.append_child(itemTag);
            item.append_attribute("name").set_value(U8(static_cast<TastToken*>(part)->Text()).c_str());
            item.append_attribute("case_sens").set_value("0");
        }
    }
    return element;
}

void TSQLQualifiedName::LoadFromXML(const pugi::xml_node& element, const char* itemTag)
{
    ClearName();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::string_view(child.name()) != itemTag)
            continue;
        auto part = NewNode<TastTokenIdentifier>(Context());
        part->LoadFromXML(child);
        Add(part.release());
    }
}

// A null pointer, or no parts together with a missing or blank link, counts as empty.
bool IsQualifiedNameEmpty(const TSQLQualifiedName* name)
{
    return name == nullptr ||
           (name->Count() == 0 && (name->DatabaseLink() == nullptr || name->DatabaseLink()->Text().empty()));
}

// ---- database objects, aliases, FROM sources

void TSQLDatabaseObject::BuildShortNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Prefixes are skipped only against the metadata container's default database and schemas;
    // without them every part is written.
    TtlBaseSQLContext* context = Context();
    TtlBaseSyntaxProvider* provider = context != nullptr ? context->SyntaxProvider() : nullptr;
    const int n = Count();
    TtlMetadataContainer* container = context != nullptr ? context->MetadataContainer() : nullptr;
    if (provider == nullptr || container == nullptr) {
        TSQLQualifiedName::BuildPartsSQL(builder, format);
        return;
    }
    const bool schemas = provider->IsSupportSchemas();
    const bool databases = provider->IsSupportDatabases();
    // Says whether the name is long enough to hold a prefix worth dropping: three parts where the
    // dialect has both databases and schemas, two where it has only one of them. Shorter names are
    // written whole.
    const bool skippable = (schemas && databases && n >= 3) || (schemas && !databases && n >= 2) ||
                           (databases && !schemas && n >= 2);
    if (!skippable) {
        TSQLQualifiedName::BuildPartsSQL(builder, format);
        return;
    }
    const TtlObjectPrefixSkipping mode = builder.ObjectPrefixSkipping();
    // Index of the first part belonging to the database prefix: 2 after object and schema, or 1
    // where there are no schemas.
    const int firstPrefix = schemas ? 2 : 1;
    auto writeParts = [&](int from, int to) { // from the outermost index down to "to", each with "."
        for (int i = from; i >= to; --i) {
            Items(i)->BuildSQL(builder, format);
            builder.AddSymbol(u".");
        }
    };
    bool databaseSkipped;
    if (n <= firstPrefix) {
        // Reached by schema.object in a dialect without databases. There is no database to write,
        // which counts as skipped and lets the schema be considered below.
        databaseSkipped = !databases;
    } else if (mode == TtlObjectPrefixSkipping::opsSkipNone) {
        databaseSkipped = false;
        writeParts(n - 1, firstPrefix);
    } else {
        // The database prefix may have several parts, so they are gathered into a temporary name
        // for the comparison. Cloning keeps the ownership of this name's parts intact.
        auto prefix = NewNode<TSQLQualifiedName>(context);
        for (int i = firstPrefix; i < n; ++i)
            prefix->Add(Items(i)->Clone(context).release());
        const TSQLQualifiedName* defaultDatabase = &container->DefaultDatabase();
        // With no default database set nothing is dropped, since the reader could not tell which
        // database was meant.
        databaseSkipped = !IsQualifiedNameEmpty(defaultDatabase) && context->QualifiedNamesEqual(prefix.get(), defaultDatabase);
        if (!databaseSkipped)
            writeParts(n - 1, firstPrefix);
    }
    if (schemas) {
        const TSQLIdentifiersCollection* defaults = &container->DefaultSchemas();
        auto* schema = Items(1);
        // The schema goes only if the database went too: dropping the middle of db.schema.orders
        // would leave db.orders, with db in the schema's place. With both parts at their defaults,
        // opsSkipAll writes orders; if db is not the default, all three parts are written.
        const bool skipSchema = mode == TtlObjectPrefixSkipping::opsSkipAll && databaseSkipped && defaults != nullptr &&
                                defaults->Count() > 0 && schema->InheritsFrom(TastTokenIdentifier::Class) &&
                                defaults->ContainsIdentifier(*static_cast<TastTokenIdentifier*>(schema));
        if (!skipSchema)
            writeParts(1, 1);
    }
    Items(0)->BuildSQL(builder, format);
}

// A bound name has its source write the reference, so a renamed alias shows up wherever the source
// is used.
void TSQLDatabaseObject::BuildPartsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (FSource != nullptr)
        FSource->BuildReferenceSQL(builder, format);
    else
        BuildShortNameSQL(builder, format);
}

// Bound, the text is the source's reference plus its suffix, which for a FROM object may be the
// link. Unbound, all stored parts are written with no prefix skipping.
void TSQLDatabaseObject::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (FSource != nullptr) {
        FSource->BuildReferenceSQL(builder, format);
        FSource->BuildSuffixSQL(builder, format);
    } else {
        TSQLQualifiedName::BuildPartsSQL(builder, format);
        BuildLinkSQL(builder, format);
    }
}

namespace {
// The name that defines the source itself (a FROM object's own Name).
bool IsOwnName(const TSQLDatabaseObject* name, const TSQLFromSource* source)
{
    return source != nullptr && source->InheritsFrom(TSQLFromObject::Class) &&
           static_cast<const TSQLFromObject*>(source)->Name() == name;
}
} // namespace

void TSQLDatabaseObject::CollectIdentifiers(std::vector<TastToken*>& list) const
{
    // The own name of a FROM object is bound to that object, so following the binding would lead
    // back to this very name and recurse without end.
    if (FSource == nullptr || IsOwnName(this, FSource)) {
        TSQLQualifiedName::CollectIdentifiers(list);
        return;
    }
    // References to an aliased source show the alias, so that is the one identifier to report.
    if (FSource->HasAlias()) {
        list.push_back(FSource->Alias()->Alias());
        return;
    }
    if (FSource->InheritsFrom(TSQLFromObject::Class)) {
        if (TSQLDatabaseObject* name = static_cast<TSQLFromObject*>(FSource)->Name())
            name->CollectIdentifiers(list);
    }
}

// The copy is bound to the same source as the original, without owning it. Code that copies the
// source as well has to rebind the names, as TSQLFromObject::Assign does for its own.
void TSQLDatabaseObject::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TSQLQualifiedName::Assign(source);
    if (source.InheritsFrom(TSQLDatabaseObject::Class))
        FSource = static_cast<const TSQLDatabaseObject&>(source).FSource;
}

// Turns the binding into text of its own so that the name can outlive the source, which must still
// exist at this point. The alias is copied if there is one, otherwise the object's name parts and
// link. Parts are appended, which counts on a bound reference holding none itself.
void TSQLDatabaseObject::FixBinding()
{
    if (FSource == nullptr)
        return;
    if (!IsOwnName(this, FSource)) {
        if (FSource->HasAlias()) {
            Add(FSource->Alias()->Alias()->Clone(Context()).release());
        } else if (FSource->InheritsFrom(TSQLFromObject::Class)) {
            if (TSQLDatabaseObject* name = static_cast<TSQLFromObject*>(FSource)->Name()) {
                // Going upwards with Add keeps the inside-out order of the source name.
                for (int i = 0; i < name->Count(); ++i)
                    Add(name->Items(i)->Clone(Context()).release());
                if (name->DatabaseLink() != nullptr)
                    SetDatabaseLink(name->DatabaseLink()->Clone(Context()));
            }
        }
    }
    FSource = nullptr;
}

// Drops the binding when its source goes away, so no dangling pointer is left. Other bindings are
// unaffected.
void TSQLDatabaseObject::SourceRemoved(TSQLFromSource* source)
{
    if (FSource == source)
        FSource = nullptr;
}

// A source is listed once, in the order of first meeting, however many names refer to it.
void TSQLDatabaseObject::CollectReferencedSources(std::vector<TSQLFromSource*>& list)
{
    if (FSource != nullptr && std::find(list.begin(), list.end(), FSource) == list.end())
        list.push_back(FSource);
}

TSQLAliasObjectAlias::TSQLAliasObjectAlias(TtlBaseSQLContext* context)
    : TastNode(context), FAliasSlot(RegisterField(TSQLAliasObjectAlias::Class))
{
}

void TSQLAliasObjectAlias::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(TSQLAliasObjectAlias::Class))
        AsKeyword = static_cast<const TSQLAliasObjectAlias&>(source).AsKeyword;
}

void TSQLAliasObjectAlias::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TtlBaseSyntaxProvider* provider = Context() != nullptr ? Context()->SyntaxProvider() : nullptr;
    const TtlSkipKeywordMode mode = builder.AsKeywordInObjectAlias();
    // As is written if the dialect demands it or the builder asks for it; with skDontCare the
    // node's own AsKeyword decides. Any other mode leaves it out.
    const bool as = (provider != nullptr && provider->IsAsRequiredForObjectAlias()) ||
                    mode == TtlSkipKeywordMode::skPrintAlways ||
                    (mode == TtlSkipKeywordMode::skDontCare && AsKeyword);
    if (as)
        builder.AddKeywordWithSpace(u"As", 3);
    BuildChildSQL(Alias(), builder, false, format);
}

// The bare alias, for places that refer to the source instead of declaring it; As would be wrong
// there.
void TSQLAliasObjectAlias::BuildNameSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Alias(), builder, false, format);
}

TSQLFromSource::TSQLFromSource(TtlBaseSQLContext* context)
    : TastNode(context),
      FJoinKindSlot(RegisterField(TSQLFromSource::Class)),
      FJoinConditionSlot(RegisterField(TSQLFromSource::Class)),
      FAliasSlot(RegisterField(TSQLFromSource::Class))
{
    FFields = std::make_unique<TtlMetadataFieldsList>(nullptr, context);
}

TSQLFromSource::~TSQLFromSource() = default;

// An alias node may exist without a name or with a blank one; neither counts as an alias here.
bool TSQLFromSource::HasAlias() const
{
    return Alias() != nullptr && Alias()->Alias() != nullptr && !Alias()->Alias()->Text().empty();
}

bool TSQLFromSource::BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (Alias() != nullptr)
        Alias()->BuildNameSQL(builder, format);
    else
        BuildSourceSQL(builder, format);
    return true;
}

void TSQLFromSource::BuildAliasSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (Alias() != nullptr) {
        builder.AddSpace(3);
        Alias()->BuildSQL(builder, format);
    }
}

void TSQLFromSource::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildSourceSQL(builder, format);
    BuildAliasSQL(builder, format);
}

// The field list is copied in depth, while the metadata object is shared: both sources refer to
// the same one.
void TSQLFromSource::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TastNode::Assign(source);
    if (source.InheritsFrom(TSQLFromSource::Class)) {
        const auto& from = static_cast<const TSQLFromSource&>(source);
        FFields->Assign(*from.FFields);
        FMetadataObject = from.GetMetadataObject();
    }
}

TSQLFromObject::TSQLFromObject(TtlBaseSQLContext* context)
    : TSQLFromSource(context), FNameSlot(RegisterField(TSQLFromObject::Class))
{
}

void TSQLFromObject::SetName(std::unique_ptr<TSQLDatabaseObject> name)
{
    // Binding the name to this object, together with its place in the slot, is what marks it as
    // the defining name rather than a reference.
    if (name)
        name->SetSource(this);
    SetField(FNameSlot, name.release());
}

// Writes the name bare without a provider or in the icNone mode. In icAll it is quoted in any
// case; otherwise only if it is not a plain identifier.
void WriteAlternateName(TtlBaseSQLContext* context, TSQLBuilder& builder, std::u16string_view altName)
{
    TtlBaseSyntaxProvider* provider = context != nullptr ? context->SyntaxProvider() : nullptr;
    const TtlIdentQuotation quotation = builder.QuoteIdentifiers();
    if (provider == nullptr || quotation == TtlIdentQuotation::icNone ||
        (quotation != TtlIdentQuotation::icAll && context->IsPlainIdentifier(altName))) {
        builder.AddIdentifier(altName);
        return;
    }
    // A display name may hold the closing quote; doubled it cannot end the identifier early.
    const std::u16string close = provider->GetIdentQuoteEnd();
    std::u16string text = provider->GetIdentQuoteBegin();
    for (std::size_t i = 0; i < altName.size();) {
        // Compares by the full length of the closing quote, so quotes of several characters work
        // too. With brackets, a]b becomes [a]]b]. The test for an empty quote keeps the index
        // moving forward.
        if (!close.empty() && altName.substr(i, close.size()) == close) {
            text += close + close;
            i += close.size();
        } else {
            text += altName[i++];
        }
    }
    text += close;
    builder.AddIdentifier(text);
}

// An empty result means that no alternate name applies, either because the builder does not use
// them or because the object has none.
std::u16string TSQLFromObject::AltNameInUse(const TSQLBuilder& builder) const
{
    if (!builder.UseAltNames())
        return {};
    TtlMetadataObject* object = GetMetadataObject();
    return object != nullptr ? object->AltName() : std::u16string();
}

TtlMetadataObject* TSQLFromObject::ExpandedVirtualObject(const TSQLBuilder& builder) const
{
    if (!builder.ExpandVirtualObjects())
        return nullptr;
    TtlMetadataObject* object = GetMetadataObject();
    return object != nullptr && object->IsVirtual() ? object : nullptr;
}

// The alias comes first, then the alternate name, then the object name with default prefixes
// dropped. BuildSuffixSQL and BuildAliasSQL follow the same precedence and have to change along
// with it.
bool TSQLFromObject::BuildReferenceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (Alias() != nullptr)
        Alias()->BuildNameSQL(builder, format);
    else if (const std::u16string alt = AltNameInUse(builder); !alt.empty())
        WriteAlternateName(Context(), builder, alt);
    else if (Name() != nullptr)
        Name()->BuildShortNameSQL(builder, format);
    return true;
}

void TSQLFromObject::BuildSuffixSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The link belongs to the object name, so it is written only when BuildReferenceSQL used that
    // name.
    if (Alias() == nullptr && Name() != nullptr && AltNameInUse(builder).empty())
        Name()->BuildLinkSQL(builder, format);
}

// A virtual object being expanded is replaced by the SQL of the source that defines it. Otherwise
// the alternate name stands alone, and only the real name is followed by its link.
void TSQLFromObject::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TtlMetadataObject* object = ExpandedVirtualObject(builder)) {
        object->FromSource()->BuildSourceSQL(builder, format);
    } else if (const std::u16string alt = AltNameInUse(builder); !alt.empty()) {
        WriteAlternateName(Context(), builder, alt);
    } else if (TSQLDatabaseObject* name = Name()) {
        name->BuildShortNameSQL(builder, format);
        name->BuildLinkSQL(builder, format);
    }
}

void TSQLFromObject::BuildAliasSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // An alias given in the query is enough to name the expanded text, so the object is looked up
    // only without one.
    TtlMetadataObject* object = Alias() == nullptr ? ExpandedVirtualObject(builder) : nullptr;
    if (object == nullptr) {
        TSQLFromSource::BuildAliasSQL(builder, format);
        return;
    }
    // An expanded virtual object is named as the object it stands for.
    builder.AddSpace(3);
    TtlBaseSyntaxProvider* provider = Context()->SyntaxProvider();
    // There is no alias node and hence no AsKeyword to consult, so skDontCare writes no As here.
    if ((provider != nullptr && provider->IsAsRequiredForObjectAlias()) ||
        builder.AsKeywordInObjectAlias() == TtlSkipKeywordMode::skPrintAlways) {
        builder.AddKeyword(u"As");
        builder.AddSpace(3);
    }
    // The same choice of name as in BuildReferenceSQL, so that references elsewhere in the query
    // match this alias.
    const std::u16string alt = AltNameInUse(builder);
    if (!alt.empty())
        WriteAlternateName(Context(), builder, alt);
    else
        object->Name().Clone(Context())->BuildSQL(builder, format);
}

void TSQLFromObject::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TSQLFromSource::Assign(source);
    // The link to a WITH item is not carried over to the copy.
    WithItem = nullptr;
    // The copied name refers to this source, not to the one it was copied from.
    if (TSQLDatabaseObject* name = Name())
        if (source.InheritsFrom(TSQLFromObject::Class) &&
            name->Source() == static_cast<const TSQLFromSource*>(&static_cast<const TSQLFromObject&>(source)))
            name->SetSource(this);
}

// The own name defines the source and already holds its parts, so its binding stays when the tree
// is fixed; the other children are fixed as usual.
bool TSQLFromObject::FixesBindingOf(const TastNodeBase* child) const
{
    return child != Name();
}

// ---- list of qualified names

TSQLQualifiedNamesList::TSQLQualifiedNamesList(TtlBaseSQLContext* context, bool ownsObjects)
    : FContext(context), FOwnsObjects(ownsObjects)
{
}

TSQLQualifiedNamesList::~TSQLQualifiedNamesList()
{
    Clear();
}

int TSQLQualifiedNamesList::Add(TSQLQualifiedName* name)
{
    FItems.push_back(name);
    return Count() - 1;
}

int TSQLQualifiedNamesList::AddBuiltin(std::u16string_view text)
{
    auto name = NewNode<TSQLQualifiedName>(FContext);
    name->InsertPart(TastToken::CreateWithText<TastTokenBuiltin>(FContext, text).release());
    return Add(name.release());
}

int TSQLQualifiedNamesList::AddName(std::u16string_view text, bool quoted)
{
    auto name = NewNode<TSQLQualifiedName>(FContext);
    name->AddPart(text, quoted);
    return Add(name.release());
}

// Gives the first name equal by the context's comparison rules, or -1. The list need not be
// sorted.
int TSQLQualifiedNamesList::IndexOf(const TSQLQualifiedName& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FContext->CompareQualifiedNames(*FItems[static_cast<std::size_t>(i)], name) == 0)
            return i;
    return -1;
}

// Stable, so names that compare equal keep their order.
void TSQLQualifiedNamesList::Sort()
{
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TSQLQualifiedName* a, const TSQLQualifiedName* b) {
        return FContext->CompareQualifiedNames(*a, *b) < 0;
    });
}

// A list that does not own its names merely forgets them.
void TSQLQualifiedNamesList::Clear()
{
    if (FOwnsObjects)
        for (TSQLQualifiedName* name : FItems)
            delete name;
    FItems.clear();
}

void TSQLQualifiedNamesList::Assign(const TSQLQualifiedNamesList& other)
{
    if (&other == this)
        return;
    Clear();
    for (TSQLQualifiedName* name : other.FItems)
        Add(name->Clone(FContext).release());
}

pugi::xml_node TSQLQualifiedNamesList::SaveToXML(pugi::xml_node parent, const char* elementName,
                                                 const char* itemName) const
{
    pugi::xml_node element = parent.append_child(elementName);
    for (TSQLQualifiedName* name : FItems)
        name->SaveToXML(element, itemName, "item");
    return element;
}

void TSQLQualifiedNamesList::LoadFromXML(const pugi::xml_node& element, const char* itemName)
{
    Clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::string_view(child.name()) != itemName)
            continue;
        // Held by a unique_ptr until the end, so a name whose loading throws is freed when the
        // loop moves on.
        auto name = NewNode<TSQLQualifiedName>(FContext);
        try {
            name->LoadFromXML(child, "item");
        } catch (const std::exception&) {
            continue; // a bad name is dropped, the others load
        }
        Add(name.release());
    }
}

} // namespace orvex
