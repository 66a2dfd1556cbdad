/*
 * Keeps two lists in insertion order, one of objects and one of columns, whose entries are matched
 * by metadata reference where one is given and by qualified name otherwise. Add appends without a
 * search, while AddUsage, AddUnique and Merge search first and append only what they did not find.
 * Up to eight entries a search walks the list; from the ninth on, hash tables map a key to the
 * index of the first entry that has it. Those indexes point into the item vector, so entries are
 * only appended, or cleared together with the tables. Lookup keys travel with an entry copied
 * within one context, which spares Merge from making them again.
 */
#include "querybuilder/core/Statistics.h"

#include "querybuilder/core/SQLContext.h"

#include <cstring>

namespace orvex {

namespace {
TtlStatsName CloneName(TtlBaseSQLContext* context, const TSQLQualifiedName* name)
{
    // A missing name becomes an empty node, so the stored name pointers are set even when the
    // caller passes null.
    if (name == nullptr)
        return NewNode<TSQLQualifiedName>(context);
    return name->Clone(context);
}

// A name made for the same context is shared; one of another context is cloned into this one.
TtlStatsName ShareName(TtlBaseSQLContext* context, TtlBaseSQLContext* from, const TtlStatsName& name)
{
    return context == from ? name : CloneName(context, name.get());
}

// Without a context there are no rules to compare names by, so only the very same node, or two
// nulls, count as equal.
bool NamesEqual(TtlBaseSQLContext* context, const TSQLQualifiedName* a, const TSQLQualifiedName* b)
{
    return context != nullptr ? context->QualifiedNamesEqual(a, b) : a == b;
}

// A name of just an empty link equals no name, though their parts differ: compared one by one.
bool IsEmptyLink(const TSQLQualifiedName* name)
{
    return name->Count() == 0 && name->DatabaseLink() != nullptr && name->DatabaseLink()->Text().empty();
}

// Whether a name has a lookup key that stands for equality by QualifiedNamesEqual.
bool IndexedNameKey(TtlBaseSQLContext* context, const TSQLQualifiedName* name, std::string& key)
{
    // The null test must come before IsEmptyLink, which dereferences the name. A false result
    // means the caller has to compare by NamesEqual, whatever was written to the key.
    return context != nullptr && name != nullptr && context->QualifiedNameKey(name, key) && !IsEmptyLink(name);
}

// Lists this short are searched one by one; the tables are made for longer ones.
constexpr std::size_t kLinear = 8;
} // namespace

TtlStatsObject::TtlStatsObject(TtlBaseSQLContext* context, const TSQLQualifiedName* name,
                               TtlMetadataObject* metadataObject)
    : MetadataObject(metadataObject), FContext(context), FObjectName(CloneName(context, name))
{
}

// Copies the reference and the name but not the aliases; Merge adds those itself afterwards.
TtlStatsObject::TtlStatsObject(TtlBaseSQLContext* context, const TtlStatsObject& source)
    : MetadataObject(source.MetadataObject),
      FContext(context),
      FObjectName(ShareName(context, source.FContext, source.FObjectName))
{
    // A key is made by a context, so it is carried over only when both objects belong to the same
    // one; otherwise Append makes a new key.
    if (context == source.FContext && source.FKeyMade) {
        FKeyMade = true;
        FIndexed = source.FIndexed;
        FKey = source.FKey;
    }
}

// Defined here because the header only forward-declares TastIdentifiersList, and unique_ptr needs
// the complete type to delete it.
TtlStatsObject::~TtlStatsObject() = default;

// Creates the list on first call even though it is const, so code that only wants to know whether
// there are aliases tests FAliases instead.
TastIdentifiersList& TtlStatsObject::Aliases() const
{
    if (!FAliases)
        FAliases = NewNode<TastIdentifiersList>(FContext);
    return *FAliases;
}

void TtlStatsObject::Assign(const TtlStatsObject& source)
{
    if (&source == this)
        return;
    MetadataObject = source.MetadataObject;
    FObjectName = ShareName(FContext, source.FContext, source.FObjectName);
    // The stored key described the previous name. With the flag down, Merge makes a key from the
    // new name instead of reading the old one.
    FKeyMade = false;
    if (source.FAliases)
        Aliases().Assign(*source.FAliases);
    else
        FAliases.reset();
}

// The tables hold indexes into FItems, so both must be emptied together. Pointers handed out
// earlier by Add or Find end here.
void TtlStatsObjects::Clear()
{
    FItems.clear();
    FTables.reset();
}

// Takes ownership and does not look for duplicates. The returned pointer survives later appends,
// because the vector moves only the owning pointers and not the objects.
TtlStatsObject* TtlStatsObjects::Append(std::unique_ptr<TtlStatsObject> object)
{
    // The reference is taken before the move, which leaves the parameter empty.
    TtlStatsObject& added = *object;
    if (!added.FKeyMade || added.FContext != FContext) {
        added.FIndexed = IndexedNameKey(FContext, added.ObjectName(), added.FKey);
        added.FKeyMade = true;
    }
    FItems.push_back(std::move(object));
    if (FItems.size() <= kLinear)
        return &added;
    if (!FTables)
        FTables = std::make_unique<TTables>();
    // The ninth object is the one that makes the tables, so it indexes all nine from 0. With ten
    // objects only index 9 is new, and the loop runs once.
    const std::size_t from = FItems.size() == kLinear + 1 ? 0 : FItems.size() - 1;
    for (std::size_t index = from; index < FItems.size(); ++index) {
        const TtlStatsObject& item = *FItems[index];
        const int i = static_cast<int>(index);
        // Each object goes into exactly one table, since an object with a metadata reference is
        // never matched by name. emplace keeps an existing entry, so a duplicate leaves the first
        // index in place. Unkeyed grows in ascending order, which the early stop in FindKeyed
        // relies on.
        if (item.MetadataObject != nullptr)
            FTables->ByObject.emplace(item.MetadataObject, i);
        else if (item.FIndexed)
            FTables->ByName.emplace(item.FKey, i);
        else
            FTables->Unkeyed.push_back(i);
    }
    return &added;
}

TtlStatsObject* TtlStatsObjects::Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name)
{
    return Append(std::make_unique<TtlStatsObject>(FContext, name, metadataObject));
}

// Returns the earliest match or null. With a metadata reference the name is ignored; without one,
// only objects that also lack a reference are compared. The key is read only when indexed is true
// and the tables exist.
TtlStatsObject* TtlStatsObjects::FindKeyed(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name,
                                           bool indexed, const std::string& key) const
{
    // A name without a usable key cannot be looked up in ByName, so the whole list is walked even
    // when the tables exist.
    if (!FTables || (metadataObject == nullptr && !indexed)) {
        for (const auto& item : FItems) {
            if (metadataObject != nullptr) {
                if (item->MetadataObject == metadataObject)
                    return item.get();
            } else if (item->MetadataObject == nullptr && NamesEqual(FContext, item->ObjectName(), name)) {
                return item.get();
            }
        }
        return nullptr;
    }
    int found = -1;
    if (metadataObject != nullptr) {
        const auto it = FTables->ByObject.find(metadataObject);
        return it != FTables->ByObject.end() ? FItems[static_cast<std::size_t>(it->second)].get() : nullptr;
    }
    const auto it = FTables->ByName.find(key);
    if (it != FTables->ByName.end())
        found = it->second;
    // A name compared one by one may equal this one and come first.
    for (int index : FTables->Unkeyed) {
        // Only an unkeyed object before the table's hit can replace it. With a hit at 5 and
        // Unkeyed holding 2 and 7, index 2 is compared, and 7 ends the loop.
        if (found >= 0 && index > found)
            break;
        if (NamesEqual(FContext, FItems[static_cast<std::size_t>(index)]->ObjectName(), name)) {
            found = index;
            break;
        }
    }
    return found >= 0 ? FItems[static_cast<std::size_t>(found)].get() : nullptr;
}

TtlStatsObject* TtlStatsObjects::Find(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name) const
{
    std::string key;
    // The key is made only when it will be used: a short list has no tables yet, and a search by
    // metadata reference needs no name.
    const bool indexed = metadataObject == nullptr && FItems.size() > kLinear && IndexedNameKey(FContext, name, key);
    return FindKeyed(metadataObject, name, indexed, key);
}

bool TtlStatsObjects::AddUsage(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name,
                               const TSQLAliasObjectAlias* alias)
{
    bool added = false;
    TtlStatsObject* object = Find(metadataObject, name);
    if (object == nullptr) {
        object = Add(metadataObject, name);
        added = true;
    }
    // The alias tests come first so that Aliases() does not create a list for a usage without an
    // alias. The clone is made in this list's context, and release() passes it on to the alias
    // list.
    if (alias != nullptr && alias->Alias() != nullptr && !alias->Alias()->Text().empty() &&
        object->Aliases().IndexOf(*alias->Alias()) < 0)
        object->Aliases().Add(alias->Alias()->Clone(FContext).release());
    return added;
}

// Adds the objects not yet present and unites the aliases of those that are. The result counts new
// objects only, not new aliases.
int TtlStatsObjects::Merge(const TtlStatsObjects& other)
{
    int added = 0;
    std::string key;
    for (const auto& theirs : other.FItems) {
        TtlStatsObject* mine = nullptr;
        // The size is read again for each object because the list may grow during the loop: it can
        // start with plain scans and turn to keys once a ninth object is in. No key is needed in
        // this branch, hence the false.
        if (theirs->MetadataObject != nullptr || FItems.size() <= kLinear) {
            mine = FindKeyed(theirs->MetadataObject, theirs->ObjectName(), false, key);
        } else if (theirs->FKeyMade && theirs->FContext == FContext) {
            // The key an object of the same context carries is the one this list would make.
            mine = FindKeyed(nullptr, theirs->ObjectName(), theirs->FIndexed, theirs->FKey);
        } else {
            // The object comes from another context or has lost its key, so one is made under this
            // list's context.
            const bool indexed = IndexedNameKey(FContext, theirs->ObjectName(), key);
            mine = FindKeyed(nullptr, theirs->ObjectName(), indexed, key);
        }
        if (mine == nullptr) {
            mine = Append(std::make_unique<TtlStatsObject>(FContext, *theirs));
            ++added;
        }
        // Tests the member directly, as Aliases() would create empty lists on both sides.
        if (!theirs->FAliases)
            continue;
        TastIdentifiersList& aliases = *theirs->FAliases;
        for (int i = 0; i < aliases.Count(); ++i)
            if (mine->Aliases().IndexOf(*aliases.Identifier(i)) < 0)
                mine->Aliases().Add(aliases.Identifier(i)->Clone(FContext).release());
    }
    return added;
}

// Appends without searching, so the order and any duplicates of the source are kept.
void TtlStatsObjects::Assign(const TtlStatsObjects& source)
{
    if (&source == this)
        return;
    Clear();
    for (const auto& item : source.FItems)
        Append(std::make_unique<TtlStatsObject>(FContext, *item));
}

TtlStatsColumn::TtlStatsColumn(TtlBaseSQLContext* context, TtlMetadataObject* metadataObject,
                               const TSQLQualifiedName* objectName, TtlMetadataField* metadataField,
                               const TSQLQualifiedName* columnName)
    : MetadataField(metadataField),
      MetadataObject(metadataObject),
      FContext(context),
      FObjectName(CloneName(context, objectName)),
      FColumnName(CloneName(context, columnName))
{
}

TtlStatsColumn::TtlStatsColumn(TtlBaseSQLContext* context, const TtlStatsColumn& source)
    : MetadataField(source.MetadataField),
      MetadataObject(source.MetadataObject),
      FContext(context),
      FObjectName(ShareName(context, source.FContext, source.FObjectName)),
      FColumnName(ShareName(context, source.FContext, source.FColumnName))
{
    // As for objects, the keys hold only within the context that made them; for another context
    // Index makes them from the cloned names.
    if (context == source.FContext && source.FKeysMade) {
        FKeysMade = true;
        FKeyed = source.FKeyed;
        FIndexed = source.FIndexed;
        FObjectKey = source.FObjectKey;
        FColumnKey = source.FColumnKey;
    }
}

TtlStatsColumn::~TtlStatsColumn() = default;

void TtlStatsColumn::Assign(const TtlStatsColumn& source)
{
    if (&source == this)
        return;
    MetadataField = source.MetadataField;
    MetadataObject = source.MetadataObject;
    FObjectName = ShareName(FContext, source.FContext, source.FObjectName);
    FColumnName = ShareName(FContext, source.FContext, source.FColumnName);
    FKeysMade = false;
}

namespace {
// Packs the raw bytes of two pointers into a string of fixed length, 16 bytes where a pointer has
// 8. Zero bytes are kept because the string has an explicit size, and the fixed length lets a name
// key follow without a separator.
std::string PointerKey(const void* a, const void* b)
{
    std::string key(2 * sizeof(void*), '\0');
    std::memcpy(key.data(), &a, sizeof(void*));
    std::memcpy(key.data() + sizeof(void*), &b, sizeof(void*));
    return key;
}

// The length in front keeps different pairs apart: "ab" with "c" gives "2:abc", while "a" with
// "bc" gives "1:abc".
std::string Joined(const std::string& a, const std::string& b)
{
    return std::to_string(a.size()) + ':' + a + b;
}

// Both names must have a key. When it returns false, one output may already have been written, so
// neither should be used.
bool NameKeys(TtlBaseSQLContext* context, const TSQLQualifiedName* objectName, const TSQLQualifiedName* columnName,
              std::string& objectKey, std::string& columnKey)
{
    return context != nullptr && context->QualifiedNameKey(objectName, objectKey) &&
           context->QualifiedNameKey(columnName, columnKey);
}
} // namespace

void TtlStatsColumns::Clear()
{
    FItems.clear();
    FTables.reset();
}

// Expects the column to be the last in FItems already, since the size decides which entries are
// put into the tables.
void TtlStatsColumns::Index(TtlStatsColumn& c)
{
    if (!c.FKeysMade) {
        c.FKeyed = NameKeys(FContext, c.ObjectName(), c.ColumnName(), c.FObjectKey, c.FColumnKey);
        // FKeyed says that both keys exist; FIndexed also requires that neither name is just an
        // empty link, and only such columns go into the name tables.
        c.FIndexed = c.FKeyed && !IsEmptyLink(c.ObjectName()) && !IsEmptyLink(c.ColumnName());
        c.FKeysMade = true;
    }
    // Most nodes of a tree hold a column or two: their lists are searched one by one, and the
    // tables are made only for a list that grows past a few columns.
    if (FItems.size() <= kLinear)
        return;
    if (!FTables)
        FTables = std::make_unique<TTables>();
    TTables& tables = *FTables;
    const std::size_t from = FItems.size() == kLinear + 1 ? 0 : FItems.size() - 1;
    for (std::size_t index = from; index < FItems.size(); ++index) {
        const TtlStatsColumn& item = *FItems[index];
        const int i = static_cast<int>(index);
        // Columns of every kind go in here, including those with null references and those also
        // listed in Unkeyed, because a search by both references looks nowhere else.
        tables.ByReferences.emplace(PointerKey(item.MetadataObject, item.MetadataField), i);
        if (!item.FIndexed) {
            tables.Unkeyed.push_back(i);
            continue;
        }
        // An indexed column enters all three tables whatever references it has, because the search
        // decides which parts count. A column with a field can still be found by its object and
        // column name alone.
        tables.ByObjectAndName.emplace(PointerKey(item.MetadataObject, nullptr) + item.FColumnKey, i);
        tables.ByNameAndField.emplace(Joined(item.FObjectKey, PointerKey(item.MetadataField, nullptr)), i);
        tables.ByNames.emplace(Joined(item.FObjectKey, item.FColumnKey), i);
    }
}

TtlStatsColumn* TtlStatsColumns::Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                                     TtlMetadataField* metadataField, const TSQLQualifiedName* columnName)
{
    FItems.push_back(std::make_unique<TtlStatsColumn>(FContext, metadataObject, objectName, metadataField, columnName));
    Index(*FItems.back());
    return FItems.back().get();
}

// The references given in the search choose the test: a given reference replaces the comparison of
// its name. A reference that only the column has is not looked at.
bool TtlStatsColumns::Matches(const TtlStatsColumn& c, TtlMetadataObject* metadataObject,
                              const TSQLQualifiedName* objectName, TtlMetadataField* metadataField,
                              const TSQLQualifiedName* columnName) const
{
    if (metadataObject != nullptr && metadataField != nullptr)
        return c.MetadataObject == metadataObject && c.MetadataField == metadataField;
    if (metadataObject != nullptr)
        return c.MetadataObject == metadataObject && NamesEqual(FContext, c.ColumnName(), columnName);
    if (metadataField != nullptr)
        return NamesEqual(FContext, c.ObjectName(), objectName) && c.MetadataField == metadataField;
    return NamesEqual(FContext, c.ObjectName(), objectName) && NamesEqual(FContext, c.ColumnName(), columnName);
}

TtlStatsColumn* TtlStatsColumns::FindColumn(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                                            TtlMetadataField* metadataField,
                                            const TSQLQualifiedName* columnName) const
{
    std::string objectKey, columnKey;
    // With both references given the names play no part, so no keys are made.
    const bool keyed = (metadataObject == nullptr || metadataField == nullptr) &&
                       NameKeys(FContext, objectName, columnName, objectKey, columnKey);
    return FindKeyed(metadataObject, objectName, metadataField, columnName, keyed, objectKey, columnKey);
}

TtlStatsColumn* TtlStatsColumns::FindKeyed(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                                           TtlMetadataField* metadataField, const TSQLQualifiedName* columnName,
                                           bool keyed, const std::string& objectKey,
                                           const std::string& columnKey) const
{
    // The columns before the tables are made, in order: the same first match the tables give.
    if (!FTables) {
        for (const auto& c : FItems) {
            bool match = false;
            if (metadataObject != nullptr && metadataField != nullptr)
                match = c->MetadataObject == metadataObject && c->MetadataField == metadataField;
            else if (!keyed || !c->FIndexed)
                match = Matches(*c, metadataObject, objectName, metadataField, columnName);
            else if (metadataObject != nullptr)
                match = c->MetadataObject == metadataObject && c->FColumnKey == columnKey;
            else if (metadataField != nullptr)
                match = c->FObjectKey == objectKey && c->MetadataField == metadataField;
            else
                match = c->FObjectKey == objectKey && c->FColumnKey == columnKey;
            if (match)
                return c.get();
        }
        return nullptr;
    }
    // Gives -1 for an absent key, so that index 0 remains a valid hit.
    auto firstOf = [](const std::unordered_map<std::string, int>& table, const std::string& key) {
        const auto it = table.find(key);
        return it != table.end() ? it->second : -1;
    };
    int found = -1;
    if (metadataObject != nullptr && metadataField != nullptr) {
        found = firstOf(FTables->ByReferences, PointerKey(metadataObject, metadataField));
        return found >= 0 ? FItems[static_cast<std::size_t>(found)].get() : nullptr;
    }
    // A search without keys cannot use the name tables, so every column is compared until the
    // first match.
    if (!keyed) {
        for (const auto& c : FItems)
            if (Matches(*c, metadataObject, objectName, metadataField, columnName))
                return c.get();
        return nullptr;
    }
    if (metadataObject != nullptr)
        found = firstOf(FTables->ByObjectAndName, PointerKey(metadataObject, nullptr) + columnKey);
    else if (metadataField != nullptr)
        found = firstOf(FTables->ByNameAndField, Joined(objectKey, PointerKey(metadataField, nullptr)));
    else
        found = firstOf(FTables->ByNames, Joined(objectKey, columnKey));
    // A column outside the name tables may match and stand earlier than the hit. The indexes
    // ascend, so the loop can stop at the first one past it.
    for (int index : FTables->Unkeyed) {
        if (found >= 0 && index > found)
            break;
        if (Matches(*FItems[static_cast<std::size_t>(index)], metadataObject, objectName, metadataField, columnName)) {
            found = index;
            break;
        }
    }
    return found >= 0 ? FItems[static_cast<std::size_t>(found)].get() : nullptr;
}

// Returns the number of columns added, 0 or 1, in the same terms as Merge.
int TtlStatsColumns::AddUnique(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                               TtlMetadataField* metadataField, const TSQLQualifiedName* columnName)
{
    if (FindColumn(metadataObject, objectName, metadataField, columnName) != nullptr)
        return 0;
    Add(metadataObject, objectName, metadataField, columnName);
    return 1;
}

int TtlStatsColumns::Merge(const TtlStatsColumns& other)
{
    int added = 0;
    std::string objectKey, columnKey;
    for (const auto& c : other.FItems) {
        // The keys a column of the same context carries are the ones this list would make.
        const bool carried = c->FContext == FContext && c->FKeysMade;
        bool keyed = carried && c->FKeyed;
        // Keys are made here only if the column carries none for this context and lacks a
        // reference. If it has both, the strings may still hold an earlier column's keys, but
        // FindKeyed does not read them.
        if (!carried && (c->MetadataObject == nullptr || c->MetadataField == nullptr))
            keyed = NameKeys(FContext, c->ObjectName(), c->ColumnName(), objectKey, columnKey);
        if (FindKeyed(c->MetadataObject, c->ObjectName(), c->MetadataField, c->ColumnName(), keyed,
                      carried ? c->FObjectKey : objectKey, carried ? c->FColumnKey : columnKey) != nullptr)
            continue;
        // Each new column is indexed before the next one is searched for, so a repeat within the
        // other list finds the one just added.
        FItems.push_back(std::make_unique<TtlStatsColumn>(FContext, *c));
        Index(*FItems.back());
        ++added;
    }
    return added;
}

void TtlStatsColumns::Assign(const TtlStatsColumns& source)
{
    if (&source == this)
        return;
    Clear();
    // Copies every column without a search, which keeps order and duplicates; Index builds the
    // tables again as the list passes eight.
    for (const auto& c : source.FItems) {
        FItems.push_back(std::make_unique<TtlStatsColumn>(FContext, *c));
        Index(*FItems.back());
    }
}

} // namespace orvex
