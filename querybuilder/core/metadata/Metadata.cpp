/*
 * Keeps a database's metadata in memory: a container of tables, views, procedures and synonyms
 * with their fields and relations, and a hash that finds objects by name or alternative name.
 * Setters change one name part, rebuild the full name and reindex the object when the container
 * holds it, so lookups follow renames. Field lists are filled on demand through
 * EnsureFieldsLoaded, which turns to the context or to the loader for virtual objects. Assign
 * makes deep copies that belong to the target's own context. The comparison functions at the end
 * give the orders for sorting objects.
 */
#include "querybuilder/core/metadata/Metadata.h"

#include "platform/base/Exception.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statistics.h"

#include <algorithm>
#include <typeinfo>
#include <pugixml.hpp>

namespace orvex {

namespace {

std::unique_ptr<TSQLQualifiedName> NewName(TtlBaseSQLContext* context)
{
    return NewNode<TSQLQualifiedName>(context);
}

std::unique_ptr<TastTokenIdentifier> NewIdentifier(TtlBaseSQLContext* context)
{
    return NewNode<TastTokenIdentifier>(context);
}

// A null source means "no name" and empties the target, so setters built on this accept null. The
// target object itself stays, and references to it remain valid.
void CopyName(TSQLQualifiedName& target, const TSQLQualifiedName* source)
{
    if (source == &target)
        return;
    if (source == nullptr)
        target.ClearName();
    else
        target.Assign(*source);
}

// Same contract as CopyName for a single identifier: null leaves an empty text rather than a
// missing identifier. That is why code below tests FSchema or FDatabaseLink for empty text and not
// for null.
void CopyIdentifier(TastTokenIdentifier& target, const TastTokenIdentifier* source)
{
    if (source == &target)
        return;
    if (source == nullptr)
        target.Clear();
    else
        target.Assign(*source);
}

// name, then the schema when not empty, then the database parts (parts are stored rightmost first).
void BuildFullName(TSQLQualifiedName& target, const TSQLQualifiedName& database, const TastTokenIdentifier& schema,
                   const TastTokenIdentifier& name)
{
    // The clones are made in the target's context, since the parts passed in may belong to another
    // one.
    TtlBaseSQLContext* context = target.Context();
    target.ClearName();
    // The name is appended even when it is empty, so part 0 is the object name in each name built
    // here. Name T, schema S and database D give the parts T, S, D; without a schema the database
    // moves up to index 1.
    target.AppendPart(name.Clone(context).release());
    if (!schema.Text().empty())
        target.AppendPart(schema.Clone(context).release());
    for (int i = 0; i < database.PartCount(); ++i)
        target.AppendPart(static_cast<TastToken*>(database.Part(i)->CreateClone(context)));
}

[[noreturn]] void RaiseBadObjectName()
{
    throw Exception(U8(QBText("tlQBBadObjectName", u"Invalid object name")));
}

// Null and an identifier with empty text count as equal, so a caller may pass null for a part that
// is not there. Two real identifiers are compared by the context, which decides about letter case
// and quoting.
bool SameIdentifier(TtlBaseSQLContext* context, const TastTokenIdentifier* a, const TastTokenIdentifier* b)
{
    if (a == b)
        return true;
    const std::u16string empty;
    // At most one of the two is null here, because two nulls were already equal as pointers.
    if (a == nullptr || b == nullptr)
        return (a == nullptr ? b : a)->Text().empty();
    return context->CompareIdentifiers(*a, *b) == 0;
}

} // namespace

// ---- base and collections

pugi::xml_node TtlMetadataBase::WriteToXML(pugi::xml_node parent, const char* tag)
{
    return parent.append_child(tag);
}

TtlMetadataCollectionItemBase::TtlMetadataCollectionItemBase(TtlMetadataCollectionBase* collection,
                                                             TtlBaseSQLContext* context)
    : TtlMetadataBase(collection, context), FCollection(collection)
{
}

TtlMetadataCollectionBase::TtlMetadataCollectionBase(TtlUpdatablePersistent* owner, TItemFactory itemFactory,
                                                     TtlBaseSQLContext* context)
    : TtlMetadataBase(owner, context), FItemFactory(itemFactory)
{
}

TtlMetadataCollectionBase::~TtlMetadataCollectionBase() = default;

// The list owns the new item and the caller gets a plain pointer to it. Growing the list moves the
// owning pointers and not the items, so the result stays valid until the item is deleted or the
// list is cleared.
TtlMetadataCollectionItemBase* TtlMetadataCollectionBase::AddNew()
{
    FItems.push_back(FItemFactory(this, Context()));
    Changed();
    return FItems.back().get();
}

void TtlMetadataCollectionBase::Clear()
{
    FItems.clear();
    Changed();
}

// The index must lie between 0 and Count() - 1. The item is destroyed here, so pointers to it end
// with this call.
void TtlMetadataCollectionBase::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
    Changed();
}

// An item that is not in the list is ignored and no change is signalled. An item that is found is
// destroyed, not handed back.
void TtlMetadataCollectionBase::Remove(TtlMetadataCollectionItemBase* item)
{
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
}

// Compares addresses, not contents: an equal copy of an item is not found. The scan is linear.
int TtlMetadataCollectionBase::IndexOf(const TtlMetadataCollectionItemBase* item) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

// The target index is the place the item has after the move. With A, B, C, D, Move(0, 2) takes A
// out, leaving B, C, D, and inserts it at 2, which gives B, C, A, D. Both indexes must be valid
// positions in the list.
void TtlMetadataCollectionBase::Move(int from, int to)
{
    if (from == to)
        return;
    auto item = std::move(FItems[static_cast<std::size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
    Changed();
}

// The sort is stable, so items that compare as equal keep their order and a second sort by another
// key preserves the first within equal keys. The predicate must be a strict ordering: it has to
// return false for equal items.
void TtlMetadataCollectionBase::Sort(
    const std::function<bool(const TtlMetadataCollectionItemBase*, const TtlMetadataCollectionItemBase*)>& less)
{
    TtlUpdateScope scope(*this);
    std::stable_sort(FItems.begin(), FItems.end(), [&](const auto& a, const auto& b) { return less(a.get(), b.get()); });
    Changed();
}

void TtlMetadataCollectionBase::Assign(const TtlMetadataBase& source)
{
    const auto* list = dynamic_cast<const TtlMetadataCollectionBase*>(&source);
    // A source that is not a collection leaves the list untouched. The test for the list itself is
    // needed because the items are cleared before copying, which would destroy the source.
    if (list == nullptr || list == this)
        return;
    TtlUpdateScope scope(*this);
    FItems.clear();
    FItems.reserve(list->FItems.size());
    // Each clone gets this list as its owner and this list's context, so nothing in the copy
    // points back into the source.
    for (const auto& item : list->FItems)
        FItems.push_back(CloneMetadataItem(*item, this, Context()));
    Changed();
}

// A list without an item tag still writes its own element, just without children.
pugi::xml_node TtlMetadataCollectionBase::WriteToXML(pugi::xml_node parent, const char* tag)
{
    pugi::xml_node element = parent.append_child(tag);
    const char* itemTag = GetItemTagName();
    if (itemTag != nullptr && *itemTag != 0)
        for (const auto& item : FItems)
            item->WriteToXML(element, itemTag);
    return element;
}

// Replaces the content: the old items go even when the list has no item tag or the element has no
// matching children.
void TtlMetadataCollectionBase::ReadItemsFromXML(const pugi::xml_node& element)
{
    TtlUpdateScope scope(*this);
    FItems.clear();
    Changed();
    const char* itemTag = GetItemTagName();
    if (itemTag == nullptr || *itemTag == 0)
        return;
    // The qualified call runs the base AddNew and goes past the versions in the derived lists,
    // which set Loaded. Creating items from XML therefore does not by itself mark a field or
    // parameter list as loaded.
    for (pugi::xml_node child = element.child(itemTag); child; child = child.next_sibling(itemTag))
        TtlMetadataCollectionBase::AddNew()->ReadFromXML(child);
}

// ---- fields

TtlMetadataField::TtlMetadataField(TtlMetadataCollectionBase* collection, TtlBaseSQLContext* context)
    : TtlMetadataCollectionItemBase(collection, context), FName(NewName(context)),
      FStatsObjects(std::make_unique<TtlStatsObjects>(context)), FStatsColumns(std::make_unique<TtlStatsColumns>(context))
{
}

TtlMetadataField::~TtlMetadataField() = default;

// The owner has to be a collection for the new field to know its list; any other owner ends up as
// a null collection through the cast.
std::unique_ptr<TtlMetadataBase> TtlMetadataField::NewInstance(TtlUpdatablePersistent* owner,
                                                               TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataField>(dynamic_cast<TtlMetadataCollectionBase*>(owner), context);
}

// Passing the field's own name object changes nothing and signals nothing. Null empties the name.
void TtlMetadataField::SetName(const TSQLQualifiedName* name)
{
    if (name == FName.get())
        return;
    CopyName(*FName, name);
    Changed();
}

void TtlMetadataField::SetNameIdentifier(const TastTokenIdentifier& identifier)
{
    FName->ClearName();
    FName->AppendPart(identifier.Clone(Context()).release());
    Changed();
}

// An identifier token becomes a one-part name as it stands, while any other token has its text
// parsed as a qualified name. Clearing first also takes away the old name, which SetNameStr would
// otherwise compare the text with.
void TtlMetadataField::SetNameNode(const TastToken* token)
{
    FName->ClearName();
    if (token == nullptr)
        Changed();
    else if (token->InheritsFrom(TastTokenIdentifier::Class))
        SetNameIdentifier(*static_cast<const TastTokenIdentifier*>(token));
    else
        SetNameStr(token->Text());
}

std::u16string TtlMetadataField::NameStr() const
{
    return FName->GetSQLText();
}

std::u16string TtlMetadataField::NameStrNotQuoted() const
{
    return FName->GetUnquotedText();
}

// The comparison is made against the SQL text of the present name, so setting the same text again
// costs no parsing and signals no change. Empty text clears the name instead of raising an error.
void TtlMetadataField::SetNameStr(std::u16string_view text)
{
    if (FName->Count() > 0 && text == NameStr())
        return;
    if (text.empty()) {
        FName->ClearName();
    } else {
        // The text is parsed into a separate name first. If that fails, the exception leaves FName
        // as it was.
        std::unique_ptr<TSQLQualifiedName> parsed = Context()->ParseQualifiedName(text);
        if (!parsed)
            RaiseBadObjectName();
        FName->Assign(*parsed);
    }
    Changed();
}

// Keeps the text and its parsed tree in step: both are replaced together or both are emptied. They
// are stored after the parse and the type test, so a bad expression raises an error and the old
// pair survives.
void TtlMetadataField::SetExpression(std::u16string_view text)
{
    if (text == FExpression)
        return;
    if (text.empty()) {
        FExpression.clear();
        FExpressionAST.reset();
        return;
    }
    std::unique_ptr<TastNode> node = Context()->ParseExpression(text);
    // The parser returns a general node, and the cast below is valid just for nodes derived from
    // TSQLExpressionItem.
    if (!node || !node->InheritsFrom(TSQLExpressionItem::Class))
        throw Exception(U8(QBText("tlQBBadExpression", u"Bad expression")));
    FExpressionAST.reset(static_cast<TSQLExpressionItem*>(node.release()));
    FExpression = text;
}

// Takes a tree that is already parsed and skips the parser. Without a tree the text is dropped as
// well, so "a + b" with a null tree stores an empty expression. The caller answers for text and
// tree belonging together, as nothing compares them here.
void TtlMetadataField::SetExpressionTree(std::u16string_view text, std::unique_ptr<TSQLExpressionItem> tree)
{
    FExpression = tree ? std::u16string(text) : std::u16string();
    FExpressionAST = std::move(tree);
}

// Copies the values of another field but not its place: the field keeps its own collection and
// context. A source of another type is ignored.
void TtlMetadataField::Assign(const TtlMetadataBase& source)
{
    const auto* field = dynamic_cast<const TtlMetadataField*>(&source);
    if (field == nullptr || field == this)
        return;
    TtlUpdateScope scope(*this);
    FStatsObjects->Assign(*field->FStatsObjects);
    FStatsColumns->Assign(*field->FStatsColumns);
    FName->Assign(*field->FName);
    FieldTypeName = field->FieldTypeName;
    FieldType = field->FieldType;
    Size = field->Size;
    Precision = field->Precision;
    Scale = field->Scale;
    PrimaryKey = field->PrimaryKey;
    Nullable = field->Nullable;
    ReadOnly = field->ReadOnly;
    ShortDescription = field->ShortDescription;
    LongDescription = field->LongDescription;
    AltName = field->AltName;
    FExpression = field->FExpression;
    // The tree is cloned into this field's context rather than parsed again from the text. A
    // source without a tree resets this one to null.
    FExpressionAST.reset(field->FExpressionAST
                             ? static_cast<TSQLExpressionItem*>(field->FExpressionAST->CreateClone(Context()))
                             : nullptr);
    Changed();
}

// Takes over just what a field definition carries. FieldTypeName, Scale, PrimaryKey, the
// descriptions and the expression keep their earlier values.
void TtlMetadataField::AssignFieldDef(const TtlFieldDef& definition)
{
    TtlUpdateScope scope(*this);
    TtlBaseSyntaxProvider* provider = Context() != nullptr ? Context()->SyntaxProvider() : nullptr;
    // Every mode other than icsNonSensitive counts as case-sensitive. Without a context or a
    // syntax provider the name is created as not case-sensitive.
    const bool caseSensitive =
        provider != nullptr && provider->GetIdentCaseSens() != TtlIdentCaseSensitivity::icsNonSensitive;
    FName->ClearName();
    FName->AppendPart(TastTokenIdentifier::CreateWith(Context(), caseSensitive, definition.Name).release());
    FieldType = definition.DataType;
    Size = definition.Size;
    Precision = definition.Precision;
    // The definition states the opposite property: a required field is one that is not nullable.
    Nullable = !definition.Required;
    ReadOnly = definition.ReadOnly;
    Changed();
}

TtlMetadataFieldsList::TtlMetadataFieldsList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataCollectionBase(
          owner,
          [](TtlMetadataCollectionBase* list, TtlBaseSQLContext* c) -> std::unique_ptr<TtlMetadataCollectionItemBase> {
              return std::make_unique<TtlMetadataField>(list, c);
          },
          context)
{
}

std::unique_ptr<TtlMetadataBase> TtlMetadataFieldsList::NewInstance(TtlUpdatablePersistent* owner,
                                                                    TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataFieldsList>(owner, context);
}

TtlMetadataField* TtlMetadataFieldsList::AddNew()
{
    // Adding one field by hand is enough to mark the list as loaded, and EnsureFieldsLoaded will
    // then not fetch fields for the object. Code that wants the fields from the database has to
    // load them before adding its own.
    Loaded = true;
    return static_cast<TtlMetadataField*>(TtlMetadataCollectionBase::AddNew());
}

// A null name gives a field with an empty name. Properties without an argument here, such as
// Precision, Scale and PrimaryKey, keep what the constructor gave them.
TtlMetadataField* TtlMetadataFieldsList::AddField(const TSQLQualifiedName* name, TFieldType fieldType, int size,
                                                  bool nullable, bool readOnly, std::u16string_view shortDescription,
                                                  std::u16string_view longDescription, std::u16string_view altName)
{
    TtlUpdateScope scope(*this);
    TtlMetadataField* field = AddNew();
    TtlUpdateScope fieldScope(*field);
    field->SetName(name);
    field->FieldType = fieldType;
    field->Size = size;
    field->Nullable = nullable;
    field->ReadOnly = readOnly;
    field->ShortDescription = shortDescription;
    field->LongDescription = longDescription;
    field->AltName = altName;
    field->Changed();
    return field;
}

// The text is checked before a field is created, so an invalid name raises the error without
// leaving an empty field behind or setting Loaded.
TtlMetadataField* TtlMetadataFieldsList::AddFieldByText(std::u16string_view text)
{
    std::unique_ptr<TSQLQualifiedName> name = text.empty() ? nullptr : Context()->ParseQualifiedName(text);
    if (!name)
        RaiseBadObjectName();
    return AddField(name.get());
}

TtlMetadataField* TtlMetadataFieldsList::AddFieldByIdentifier(const TastToken& token)
{
    if (!token.InheritsFrom(TastTokenIdentifier::Class))
        return AddFieldByText(token.Text());
    auto name = NewName(Context());
    name->AppendPart(static_cast<TastToken*>(token.CreateClone(Context())));
    return AddField(name.get());
}

TtlMetadataField* TtlMetadataFieldsList::AddFieldFromFieldDef(const TtlFieldDef& definition)
{
    TtlUpdateScope scope(*this);
    TtlMetadataField* field = AddNew();
    field->AssignFieldDef(definition);
    return field;
}

// Works in two ways. With a syntax provider the text is parsed and compared under the rules of the
// context; without one, a plain comparison that ignores letter case has to do. The result is the
// first match, or -1.
int TtlMetadataFieldsList::IndexOfName(std::u16string_view text) const
{
    // Nothing to find in no fields: the text is not parsed for it.
    if (Count() == 0)
        return -1;
    TtlBaseSQLContext* context = Context();
    if (context != nullptr && context->SyntaxProvider() != nullptr) {
        std::unique_ptr<TSQLQualifiedName> name = text.empty() ? nullptr : context->ParseQualifiedName(text);
        return name ? IndexOf(*name) : -1;
    }
    // The fallback looks just at names of one part. The text "id" finds a field named ID, while a
    // field with a two-part name is passed over.
    const std::u16string upper = QBUpper(text);
    for (int i = 0; i < Count(); ++i) {
        const TSQLQualifiedName& name = Items(i)->Name();
        if (name.PartCount() == 1 && QBUpper(name.Part(0)->Text()) == upper)
            return i;
    }
    return -1;
}

// Returns the first field whose whole name equals the given one by the context's comparison, which
// means a context must be present if the list has fields.
int TtlMetadataFieldsList::IndexOf(const TSQLQualifiedName& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Context()->QualifiedNamesEqual(&Items(i)->Name(), &name))
            return i;
    return -1;
}

void TtlMetadataFieldsList::Assign(const TtlMetadataBase& source)
{
    TtlUpdateScope scope(*this);
    // The base copies the items without going through AddNew, so it leaves Loaded alone; the flag
    // is taken over separately below. A copy of a list that was not loaded can thus still be
    // loaded later.
    TtlMetadataCollectionBase::Assign(source);
    if (const auto* list = dynamic_cast<const TtlMetadataFieldsList*>(&source)) {
        Loaded = list->Loaded;
        Changed();
    }
}

// ---- parameters

TtlMetadataParameter::TtlMetadataParameter(TtlMetadataCollectionBase* collection, TtlBaseSQLContext* context)
    : TtlMetadataCollectionItemBase(collection, context), FName(NewIdentifier(context))
{
}

TtlMetadataParameter::~TtlMetadataParameter() = default;

std::unique_ptr<TtlMetadataBase> TtlMetadataParameter::NewInstance(TtlUpdatablePersistent* owner,
                                                                   TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataParameter>(dynamic_cast<TtlMetadataCollectionBase*>(owner), context);
}

// Copies the values and leaves the parameter in its own list. The name is assigned into the
// existing identifier, so references to it stay valid.
void TtlMetadataParameter::Assign(const TtlMetadataBase& source)
{
    const auto* parameter = dynamic_cast<const TtlMetadataParameter*>(&source);
    if (parameter == nullptr || parameter == this)
        return;
    TtlUpdateScope scope(*this);
    FName->Assign(*parameter->FName);
    AltName = parameter->AltName;
    FieldType = parameter->FieldType;
    Size = parameter->Size;
    Precision = parameter->Precision;
    Scale = parameter->Scale;
    ParamType = parameter->ParamType;
    ShortDescription = parameter->ShortDescription;
    LongDescription = parameter->LongDescription;
    Changed();
}

TtlMetadataParametersList::TtlMetadataParametersList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataCollectionBase(
          owner,
          [](TtlMetadataCollectionBase* list, TtlBaseSQLContext* c) -> std::unique_ptr<TtlMetadataCollectionItemBase> {
              return std::make_unique<TtlMetadataParameter>(list, c);
          },
          context)
{
}

std::unique_ptr<TtlMetadataBase> TtlMetadataParametersList::NewInstance(TtlUpdatablePersistent* owner,
                                                                        TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataParametersList>(owner, context);
}

TtlMetadataParameter* TtlMetadataParametersList::AddNew()
{
    // The flag also matters to the probe SQL of procedures, which is built just when the parameter
    // list counts as loaded.
    Loaded = true;
    return static_cast<TtlMetadataParameter*>(TtlMetadataCollectionBase::AddNew());
}

// Loaded is what tells a procedure known to have no parameters from one whose parameters were not
// read yet. The item count is 0 in both cases, so the flag has to travel with the copy.
void TtlMetadataParametersList::Assign(const TtlMetadataBase& source)
{
    TtlUpdateScope scope(*this);
    TtlMetadataCollectionBase::Assign(source);
    if (const auto* list = dynamic_cast<const TtlMetadataParametersList*>(&source)) {
        Loaded = list->Loaded;
        Changed();
    }
}

// ---- name lists

TtlMetadataQualifiedNamesList::TtlMetadataQualifiedNamesList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataBase(owner, context), FList(std::make_unique<TSQLQualifiedNamesList>(context, true))
{
}

TtlMetadataQualifiedNamesList::~TtlMetadataQualifiedNamesList() = default;

std::unique_ptr<TtlMetadataBase> TtlMetadataQualifiedNamesList::NewInstance(TtlUpdatablePersistent* owner,
                                                                            TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataQualifiedNamesList>(owner, context);
}

// Stores a clone, so the caller keeps its own name. Duplicates are accepted; code that wants
// unique names asks IndexOf first.
void TtlMetadataQualifiedNamesList::Add(const TSQLQualifiedName& name)
{
    FList->Add(name.Clone(Context()).release());
    Changed();
}

// Wraps the identifier in a name of one part, since the list holds qualified names.
void TtlMetadataQualifiedNamesList::AddIdentifier(const TastTokenIdentifier& identifier)
{
    auto name = NewName(Context());
    name->AppendPart(identifier.Clone(Context()).release());
    FList->Add(name.release());
    Changed();
}

// Returns the first equal name or -1. Equality is decided by the context, so letter case follows
// its rules and not a plain text comparison.
int TtlMetadataQualifiedNamesList::IndexOf(const TSQLQualifiedName& name) const
{
    for (int i = 0; i < FList->Count(); ++i)
        if (Context()->QualifiedNamesEqual(FList->Items(i), &name))
            return i;
    return -1;
}

int TtlMetadataQualifiedNamesList::Count() const
{
    return FList->Count();
}

// The list keeps ownership of the name returned. Changes made through this pointer do not pass
// through Changed here.
TSQLQualifiedName* TtlMetadataQualifiedNamesList::Items(int index) const
{
    return FList->Items(index);
}

void TtlMetadataQualifiedNamesList::Clear()
{
    FList->Clear();
    Changed();
}

void TtlMetadataQualifiedNamesList::Assign(const TtlMetadataBase& source)
{
    const auto* list = dynamic_cast<const TtlMetadataQualifiedNamesList*>(&source);
    // The own list has to be turned away before Clear, or there would be nothing left to copy.
    if (list == nullptr || list == this)
        return;
    FList->Clear();
    for (int i = 0; i < list->Count(); ++i)
        FList->Add(list->Items(i)->Clone(Context()).release());
    Changed();
}

// ---- relations

std::u16string CardinalityToText(TtlCardinality value)
{
    // TextToCardinality reads these texts back: "1" and "*" return to the same values, and the
    // empty text given for anything else reads as cardNone.
    switch (value) {
    case cardOne:
        return u"1";
    case cardMany:
        return u"*";
    default:
        return {};
    }
}

// Accepts surrounding blanks, where a blank is any character up to and including the space, so
// tabs and line ends count too. " * " is cut to "*" and gives cardMany. Text that is neither "1"
// nor "*", for example "2" or an empty text, gives cardNone.
TtlCardinality TextToCardinality(std::u16string_view text)
{
    std::u16string value = QBUpper(text);
    const auto blank = [](char16_t c) { return c <= u' '; };
    while (!value.empty() && blank(value.back()))
        value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && blank(value[start]))
        ++start;
    value.erase(0, start);
    if (value == u"1")
        return cardOne;
    if (value == u"*")
        return cardMany;
    return cardNone;
}

TtlMetadataRelation::TtlMetadataRelation(TtlMetadataCollectionBase* collection, TtlBaseSQLContext* context)
    : TtlMetadataCollectionItemBase(collection, context),
      FKeyFields(std::make_unique<TtlMetadataQualifiedNamesList>(this, context)), FChildDatabase(NewName(context)),
      FChildSchema(NewIdentifier(context)), FChildName(NewIdentifier(context)), FChildQualifiedName(NewName(context)),
      FChildFields(std::make_unique<TtlMetadataQualifiedNamesList>(this, context))
{
}

TtlMetadataRelation::~TtlMetadataRelation() = default;

std::unique_ptr<TtlMetadataBase> TtlMetadataRelation::NewInstance(TtlUpdatablePersistent* owner,
                                                                  TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataRelation>(dynamic_cast<TtlMetadataCollectionBase*>(owner), context);
}

// Null clears the database part. The full child name is a stored result of the three parts, so
// each setter has to rebuild it before signalling the change.
void TtlMetadataRelation::SetChildDatabase(const TSQLQualifiedName* name)
{
    CopyName(*FChildDatabase, name);
    RebuildChildName();
    Changed();
}

void TtlMetadataRelation::SetChildSchema(const TastTokenIdentifier* identifier)
{
    CopyIdentifier(*FChildSchema, identifier);
    RebuildChildName();
    Changed();
}

void TtlMetadataRelation::SetChildName(const TastTokenIdentifier* identifier)
{
    CopyIdentifier(*FChildName, identifier);
    RebuildChildName();
    Changed();
}

// Must run after any change of FChildDatabase, FChildSchema or FChildName; FChildQualifiedName
// does not follow them by itself.
void TtlMetadataRelation::RebuildChildName()
{
    BuildFullName(*FChildQualifiedName, *FChildDatabase, *FChildSchema, *FChildName);
}

void TtlMetadataRelation::Assign(const TtlMetadataBase& source)
{
    const auto* relation = dynamic_cast<const TtlMetadataRelation*>(&source);
    if (relation == nullptr || relation == this)
        return;
    TtlUpdateScope scope(*this);
    IsForeignKey = relation->IsForeignKey;
    FKeyFields->Assign(*relation->FKeyFields);
    SetKeyCardinality(relation->FKeyCardinality);
    // The three parts are assigned directly and the full name is rebuilt once afterwards. Going
    // through the setters would rebuild it three times, twice from a mixture of old and new parts.
    FChildDatabase->Assign(*relation->FChildDatabase);
    FChildSchema->Assign(*relation->FChildSchema);
    FChildName->Assign(*relation->FChildName);
    FChildFields->Assign(*relation->FChildFields);
    SetChildCardinality(relation->FChildCardinality);
    RebuildChildName();
    Changed();
}

TtlMetadataRelationsList::TtlMetadataRelationsList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataCollectionBase(
          owner,
          [](TtlMetadataCollectionBase* list, TtlBaseSQLContext* c) -> std::unique_ptr<TtlMetadataCollectionItemBase> {
              return std::make_unique<TtlMetadataRelation>(list, c);
          },
          context)
{
}

std::unique_ptr<TtlMetadataBase> TtlMetadataRelationsList::NewInstance(TtlUpdatablePersistent* owner,
                                                                       TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataRelationsList>(owner, context);
}

// Looks for a relation with the same child object and the same field lists. Null arguments stand
// for empty name parts. IsForeignKey and the cardinalities are not compared, so relations that
// differ just in those count as the same.
int TtlMetadataRelationsList::IndexOfRelation(const TtlMetadataQualifiedNamesList& keyFields,
                                              const TSQLQualifiedName* childDatabase,
                                              const TastTokenIdentifier* childSchema,
                                              const TastTokenIdentifier* childName,
                                              const TtlMetadataQualifiedNamesList& childFields) const
{
    TtlBaseSQLContext* context = Context();
    // Compares position by position, so key fields (a, b) do not equal (b, a). Both lists must
    // have the same length, which the count test in the loop below ensures.
    auto sameLists = [context](const TtlMetadataQualifiedNamesList& a, const TtlMetadataQualifiedNamesList& b) {
        for (int i = 0; i < a.Count(); ++i)
            if (!context->QualifiedNamesEqual(a.Items(i), b.Items(i)))
                return false;
        return true;
    };
    for (int i = 0; i < Count(); ++i) {
        const TtlMetadataRelation& r = *Items(i);
        if (r.KeyFields().Count() != keyFields.Count() || r.ChildFields().Count() != childFields.Count())
            continue;
        if (!SameIdentifier(context, &r.ChildName(), childName) || !SameIdentifier(context, &r.ChildSchema(), childSchema))
            continue;
        if (!context->QualifiedNamesEqual(&r.ChildDatabase(), childDatabase))
            continue;
        if (sameLists(r.KeyFields(), keyFields) && sameLists(r.ChildFields(), childFields))
            return i;
    }
    return -1;
}

// ---- objects

TtlMetadataObject::TtlMetadataObject(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataBase(owner, context), FContainer(dynamic_cast<TtlMetadataContainer*>(owner)),
      FDatabaseLink(NewIdentifier(context)), FDatabase(NewName(context)), FSchema(NewIdentifier(context)),
      FName(NewIdentifier(context)), FQualifiedName(NewName(context)),
      FFields(std::make_unique<TtlMetadataFieldsList>(this, context)),
      FRelations(std::make_unique<TtlMetadataRelationsList>(this, context))
{
}

TtlMetadataObject::~TtlMetadataObject() = default;

// Null removes the link. As in the other name setters here, the full name and the index are
// brought up to date before Changed, so whoever reacts to the change finds the object under its
// new name.
void TtlMetadataObject::SetDatabaseLink(const TastTokenIdentifier* identifier)
{
    CopyIdentifier(*FDatabaseLink, identifier);
    RebuildNames();
    Changed();
}

void TtlMetadataObject::SetDatabase(const TSQLQualifiedName* name)
{
    CopyName(*FDatabase, name);
    RebuildNames();
    Changed();
}

void TtlMetadataObject::SetSchema(const TastTokenIdentifier* identifier)
{
    CopyIdentifier(*FSchema, identifier);
    RebuildNames();
    Changed();
}

void TtlMetadataObject::SetName(const TastTokenIdentifier* identifier)
{
    CopyIdentifier(*FName, identifier);
    RebuildNames();
    Changed();
}

// Sets the three parts with one rebuild at the end, so the index does not pass through
// half-changed names. The database link is kept.
void TtlMetadataObject::SetNames(std::u16string_view database, std::u16string_view schema, std::u16string_view name)
{
    TtlUpdateScope scope(*this);
    FDatabase->ClearName();
    // An empty database has to leave the name with no parts at all. One empty part would make
    // PartCount() 1, and BuildQualifiedName would treat the object as having a database.
    if (!database.empty())
        FDatabase->AddPart(database, false);
    FSchema->SetText(schema);
    FName->SetText(name);
    RebuildNames();
    Changed();
}

// Derives FQualifiedName from the separate parts and moves the object to the right hash bucket.
// Anything that writes the parts directly has to call this afterwards, or lookups keep using the
// old name.
void TtlMetadataObject::RebuildNames()
{
    BuildFullName(*FQualifiedName, *FDatabase, *FSchema, *FName);
    if (!FDatabaseLink->Text().empty())
        FQualifiedName->SetDatabaseLink(FDatabaseLink->Clone(Context()));
    // FContainer comes from the owner and is set in the constructor, before the object is a
    // member. Membership is therefore tested too, and objects still being built stay out of the
    // index until Add puts them there.
    if (FContainer != nullptr && FContainer->Contains(this))
        FContainer->Hash().ReindexName(*this);
}

void TtlMetadataObject::SetAltName(std::u16string_view text)
{
    if (text == FAltName)
        return;
    // The new text has to be stored before reindexing, because the hash reads it back from the
    // object to choose the bucket.
    FAltName = text;
    if (FContainer != nullptr && FContainer->Contains(this))
        FContainer->Hash().ReindexAltName(*this);
    Changed();
}

void TtlMetadataObject::SetExpression(std::u16string_view text)
{
    if (text == FExpression)
        return;
    if (text.empty()) {
        FExpression.clear();
        FFromSource.reset();
        return;
    }
    // Parsing comes before either member is changed, so an exception from the parser leaves the
    // old text and the old source in place.
    std::unique_ptr<TSQLFromSource> source = Context()->ParseFromObject(text);
    FExpression = text;
    FFromSource = std::move(source);
}

// Builds the name to be written in SQL, leaving out prefixes that the container's defaults already
// imply. Take D.S.T with default database D and default schema S: opsSkipAll gives T, opsSkipNone
// gives D.S.T, and the remaining mode gives S.T. For an object in another database X, opsSkipAll
// still gives X.S.T.
std::unique_ptr<TSQLQualifiedName> TtlMetadataObject::BuildQualifiedName(bool withDatabase, bool withSchema,
                                                                         TtlObjectPrefixSkipping skipping,
                                                                         bool withName) const
{
    TtlBaseSQLContext* context = Context();
    auto result = NewName(context);
    const bool hasLink = !FDatabaseLink->Text().empty();
    // Having no database to write counts as skipped, which lets a default schema be dropped for
    // objects without a database.
    bool databaseSkipped = true;
    if (withDatabase && FDatabase->PartCount() > 0) {
        databaseSkipped = false;
        // An object with a database link keeps its full prefix whatever the skipping mode says;
        // the same test guards the schema below.
        if (!hasLink && skipping != TtlObjectPrefixSkipping::opsSkipNone && FContainer != nullptr &&
            context->QualifiedNamesEqual(FDatabase.get(), &FContainer->DefaultDatabase()))
            databaseSkipped = true;
        if (!databaseSkipped)
            for (int i = 0; i < FDatabase->PartCount(); ++i)
                result->AppendPart(static_cast<TastToken*>(FDatabase->Part(i)->CreateClone(context)));
    }
    if (withSchema && !FSchema->Text().empty()) {
        // The schema may go just when no database is written. Otherwise X.S.T would shrink to X.T,
        // where X stands in the place of the schema.
        const bool skip = !hasLink && skipping == TtlObjectPrefixSkipping::opsSkipAll && databaseSkipped &&
                          FContainer != nullptr && FContainer->DefaultSchemas().ContainsIdentifier(*FSchema);
        // InsertPart puts a part in front of those already there. Adding the database, then the
        // schema, then the name therefore yields the usual rightmost-first order.
        if (!skip)
            result->InsertPart(FSchema->Clone(context).release());
    }
    if (withName)
        result->InsertPart(FName->Clone(context).release());
    if (withDatabase && hasLink)
        result->SetDatabaseLink(FDatabaseLink->Clone(context));
    return result;
}

// The skipping mode comes from the builder, so the same object can be written with or without its
// default prefixes depending on who formats it.
std::u16string TtlMetadataObject::GetQualifiedNameSQL(bool withDatabase, bool withSchema, TSQLBuilder& builder,
                                                      bool withName) const
{
    std::unique_ptr<TSQLQualifiedName> name =
        BuildQualifiedName(withDatabase, withSchema, builder.ObjectPrefixSkipping(), withName);
    return NodeToSQLText(*name, builder);
}

std::u16string TtlMetadataObject::GetNameStr() const
{
    return FQualifiedName->GetSQLText();
}

bool TtlMetadataObject::NameEquals(const TSQLQualifiedName& name) const
{
    return Context()->QualifiedNamesEqual(&name, FQualifiedName.get());
}

// Compares name, schema and database one by one, with null equal to an empty identifier. The
// database link is not among the compared parts.
bool TtlMetadataObject::PartsEqual(const TastTokenIdentifier* name, const TastTokenIdentifier* schema,
                                   const TSQLQualifiedName* database) const
{
    TtlBaseSQLContext* context = Context();
    return SameIdentifier(context, FName.get(), name) && SameIdentifier(context, FSchema.get(), schema) &&
           context->QualifiedNamesEqual(FDatabase.get(), database);
}

// Gives the object's own list without loading it, so the result may be empty with Loaded still
// false. Callers that need the fields run EnsureFieldsLoaded first.
TtlMetadataFieldsList& TtlMetadataObject::GetFields()
{
    return *FFields;
}

void TtlMetadataObject::SetFields(const TtlMetadataFieldsList& list)
{
    if (&list != FFields.get())
        FFields->Assign(list);
}

TtlMetadataRelationsList& TtlMetadataObject::GetRelations()
{
    return *FRelations;
}

void TtlMetadataObject::SetRelations(const TtlMetadataRelationsList& list)
{
    if (&list != FRelations.get())
        FRelations->Assign(list);
}

void LoadVirtualObjectFields(TtlMetadataObject& object);

// Loads the fields once: a list marked as loaded returns at once, before any event. Otherwise the
// loading event fires, the fields are fetched, and the loaded event follows. If a provider is
// missing or the fetch raises an error, the second event does not fire.
void TtlMetadataObject::EnsureFieldsLoaded()
{
    if (GetFields().Loaded)
        return;
    TtlUpdateScope scope(*this);
    if (FContainer != nullptr && FContainer->OnObjectMetadataLoading)
        FContainer->OnObjectMetadataLoading(FContainer, this);
    // Virtual objects take their own path and skip the two provider tests below.
    if (IsVirtual()) {
        LoadVirtualObjectFields(*this);
    } else {
        TtlBaseSQLContext* context = Context();
        if (context == nullptr || context->SyntaxProvider() == nullptr)
            throw Exception(U8(QBText("tlQBNoSyntaxProvider", u"Syntax provider is not specified")));
        if (context->MetadataProvider() == nullptr)
            throw Exception(U8(QBText("tlQBNoMetadataProvider", u"Metadata provider is not specified")));
        LoadFields();
    }
    if (FContainer != nullptr && FContainer->OnObjectMetadataLoaded)
        FContainer->OnObjectMetadataLoaded(FContainer, this);
}

// Returns an empty text when there is no syntax provider, so callers have to be ready for having
// no SQL to run.
std::u16string TtlMetadataObject::GetFieldsProbeSQL(std::u16string_view fields)
{
    TtlBaseSyntaxProvider* provider = Context()->SyntaxProvider();
    return provider != nullptr ? provider->GetFieldsProbeSQL(fields, FQualifiedName->GetServerSQLText()) : std::u16string();
}

void TtlMetadataObject::Assign(const TtlMetadataBase& source)
{
    // The constness is cast away because GetFields and GetRelations are not const methods; here
    // they are used just to read the source.
    auto* object = const_cast<TtlMetadataObject*>(dynamic_cast<const TtlMetadataObject*>(&source));
    if (object == nullptr || object == this)
        return;
    TtlUpdateScope scope(*this);
    FDatabaseLink->Assign(*object->FDatabaseLink);
    FDatabase->Assign(*object->FDatabase);
    FSchema->Assign(*object->FSchema);
    FName->Assign(*object->FName);
    // Runs once after all four parts are in place. If this object is already in a container, it is
    // also reindexed at this point.
    RebuildNames();
    FExpression = object->FExpression;
    FFromSource.reset(object->FFromSource ? static_cast<TSQLFromSource*>(object->FFromSource->CreateClone(Context()))
                                          : nullptr);
    System = object->System;
    Visible = object->Visible;
    SetAltName(object->FAltName);
    ShortDescription = object->ShortDescription;
    LongDescription = object->LongDescription;
    // The lists are read and written through the accessors. For a synonym these lead to the object
    // it stands for, so a copied synonym receives the fields that are visible through it.
    SetFields(object->GetFields());
    SetRelations(object->GetRelations());
    Changed();
}

std::unique_ptr<TtlMetadataBase> TtlMetadataTable::NewInstance(TtlUpdatablePersistent* owner,
                                                               TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataTable>(owner, context);
}

void TtlMetadataTable::LoadFields()
{
    Context()->LoadTableFields(*this);
}

std::u16string TtlMetadataTable::GetFieldsProbeSQL(std::u16string_view fields)
{
    TtlBaseSyntaxProvider* provider = Context()->SyntaxProvider();
    // The server text is taken from a clone, so whatever GetServerSQLText does to the name stays
    // out of the object. Views, procedures and synonyms do the same.
    return provider != nullptr ? provider->GetTableFieldsProbeSQL(fields, QualifiedName().Clone(Context())->GetServerSQLText())
                               : std::u16string();
}

std::unique_ptr<TtlMetadataBase> TtlMetadataView::NewInstance(TtlUpdatablePersistent* owner,
                                                              TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataView>(owner, context);
}

void TtlMetadataView::LoadFields()
{
    Context()->LoadViewFields(*this);
}

std::u16string TtlMetadataView::GetFieldsProbeSQL(std::u16string_view fields)
{
    TtlBaseSyntaxProvider* provider = Context()->SyntaxProvider();
    return provider != nullptr ? provider->GetViewFieldsProbeSQL(fields, QualifiedName().Clone(Context())->GetServerSQLText())
                               : std::u16string();
}

TtlMetadataProcedure::TtlMetadataProcedure(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataObject(owner, context), FParameters(std::make_unique<TtlMetadataParametersList>(this, context))
{
}

TtlMetadataProcedure::~TtlMetadataProcedure() = default;

std::unique_ptr<TtlMetadataBase> TtlMetadataProcedure::NewInstance(TtlUpdatablePersistent* owner,
                                                                   TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataProcedure>(owner, context);
}

void TtlMetadataProcedure::SetParameters(const TtlMetadataParametersList& list)
{
    if (&list != FParameters.get())
        FParameters->Assign(list);
}

void TtlMetadataProcedure::LoadFields()
{
    Context()->LoadProcedureMetadata(*this);
}

// The call needs one argument per parameter, so the parameters must have been loaded; until then
// the result is empty. Each argument is written as null: three parameters give "null,null,null",
// and none gives an empty argument list.
std::u16string TtlMetadataProcedure::GetFieldsProbeSQL(std::u16string_view fields)
{
    TtlBaseSyntaxProvider* provider = Context()->SyntaxProvider();
    if (provider == nullptr || !FParameters->Loaded)
        return {};
    std::u16string arguments;
    for (int i = 0; i < FParameters->Count(); ++i)
        arguments += i == 0 ? u"null" : u",null";
    return provider->GetProcedureFieldsProbeSQL(fields, QualifiedName().Clone(Context())->GetServerSQLText(), arguments);
}

// A source that is another kind of object still passes on the common part, such as names, fields
// and relations; the parameters then stay as they are.
void TtlMetadataProcedure::Assign(const TtlMetadataBase& source)
{
    TtlUpdateScope scope(*this);
    TtlMetadataObject::Assign(source);
    if (const auto* procedure = dynamic_cast<const TtlMetadataProcedure*>(&source))
        SetParameters(*procedure->FParameters);
}

TtlMetadataSynonym::TtlMetadataSynonym(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataObject(owner, context), FReferencedDatabase(NewName(context)), FReferencedSchema(NewIdentifier(context)),
      FReferencedName(NewIdentifier(context)), FReferencedSchemaName(NewName(context)),
      FReferencedFullName(NewName(context))
{
}

TtlMetadataSynonym::~TtlMetadataSynonym() = default;

std::unique_ptr<TtlMetadataBase> TtlMetadataSynonym::NewInstance(TtlUpdatablePersistent* owner,
                                                                 TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataSynonym>(owner, context);
}

// The referenced names are kept apart from the synonym's own name. Changing them does not touch
// the index, which knows the synonym by its own name.
void TtlMetadataSynonym::SetReferencedDatabase(const TSQLQualifiedName* name)
{
    CopyName(*FReferencedDatabase, name);
    RebuildReferencedNames();
    Changed();
}

void TtlMetadataSynonym::SetReferencedSchema(const TastTokenIdentifier* identifier)
{
    CopyIdentifier(*FReferencedSchema, identifier);
    RebuildReferencedNames();
    Changed();
}

void TtlMetadataSynonym::SetReferencedName(const TastTokenIdentifier* identifier)
{
    CopyIdentifier(*FReferencedName, identifier);
    RebuildReferencedNames();
    Changed();
}

// Replaces the whole reference with a single rebuild. An empty database leaves no database parts,
// and an empty name makes the synonym refer to nothing.
void TtlMetadataSynonym::SetReferencedNames(std::u16string_view database, std::u16string_view schema,
                                            std::u16string_view name)
{
    TtlUpdateScope scope(*this);
    FReferencedDatabase->ClearName();
    if (!database.empty())
        FReferencedDatabase->AddPart(database, false);
    FReferencedSchema->SetText(schema);
    FReferencedName->SetText(name);
    RebuildReferencedNames();
    Changed();
}

// Keeps two ready forms of the reference, schema with name and the full one with the database.
// Both have to be rebuilt after any of the three parts changes.
void TtlMetadataSynonym::RebuildReferencedNames()
{
    auto noDatabase = NewName(Context());
    BuildFullName(*FReferencedSchemaName, *noDatabase, *FReferencedSchema, *FReferencedName);
    BuildFullName(*FReferencedFullName, *FReferencedDatabase, *FReferencedSchema, *FReferencedName);
}

// Looks up the exact parts in the container's hash. The default database and schemas are not
// filled in here, unlike in the container's FindByQualifiedName, so the stored parts must match
// the object's own. The result is null for an empty reference, for a synonym outside a container
// and for an object that is not there.
TtlMetadataObject* TtlMetadataSynonym::GetReferencedObject() const
{
    if (FReferencedName->Text().empty() || Container() == nullptr)
        return nullptr;
    return Container()->Hash().FindByParts(FReferencedName.get(), FReferencedSchema.get(), FReferencedDatabase.get(),
                                           TtlMetadataKind::Object);
}

// Follows the chain as far as it goes, with a result that is not null. If A refers to B and B to
// table T, the result for A is T. If B's reference cannot be found, the result is B, still a
// synonym. If B refers back to A, the result is A itself.
TtlMetadataObject* TtlMetadataSynonym::ResolveTarget()
{
    // A file may hold synonyms that name each other in a ring; following them would never end.
    std::vector<const TtlMetadataObject*> passed{this};
    TtlMetadataObject* current = this;
    while (current->Kind() == TtlMetadataKind::Synonym) {
        TtlMetadataObject* next = static_cast<TtlMetadataSynonym*>(current)->GetReferencedObject();
        if (next == nullptr)
            return current;
        if (std::find(passed.begin(), passed.end(), next) != passed.end())
            return this;
        passed.push_back(next);
        current = next;
    }
    return current;
}

TtlMetadataFieldsList& TtlMetadataSynonym::GetFields()
{
    // OwnFields is needed rather than GetFields: the target may be this same synonym, and
    // GetFields would then resolve it again without end.
    return ResolveTarget()->OwnFields();
}

// Writing goes to the resolved object, so setting the fields of a synonym changes the fields of
// the table it stands for.
void TtlMetadataSynonym::SetFields(const TtlMetadataFieldsList& list)
{
    TtlMetadataFieldsList& target = GetFields();
    if (&list != &target)
        target.Assign(list);
}

TtlMetadataRelationsList& TtlMetadataSynonym::GetRelations()
{
    return ResolveTarget()->OwnRelations();
}

void TtlMetadataSynonym::SetRelations(const TtlMetadataRelationsList& list)
{
    TtlMetadataRelationsList& target = GetRelations();
    if (&list != &target)
        target.Assign(list);
}

// Since GetFields reads the target's list, loading the target is enough to give the synonym its
// fields. When nothing could be resolved, the synonym is its own target and the context fetches
// the fields for it directly.
void TtlMetadataSynonym::LoadFields()
{
    TtlMetadataObject* target = ResolveTarget();
    if (target != this)
        target->EnsureFieldsLoaded();
    else
        Context()->LoadSynonymFields(*this);
}

std::u16string TtlMetadataSynonym::GetFieldsProbeSQL(std::u16string_view fields)
{
    TtlBaseSyntaxProvider* provider = Context()->SyntaxProvider();
    return provider != nullptr
               ? provider->GetSynonymFieldsProbeSQL(fields, QualifiedName().Clone(Context())->GetServerSQLText())
               : std::u16string();
}

void TtlMetadataSynonym::Assign(const TtlMetadataBase& source)
{
    TtlUpdateScope scope(*this);
    // The common part goes first, while a newly made synonym still refers to nothing, so fields
    // and relations land in its own lists. With the reference copied before, they would be written
    // into the object it refers to.
    TtlMetadataObject::Assign(source);
    if (const auto* synonym = dynamic_cast<const TtlMetadataSynonym*>(&source)) {
        FReferencedDatabase->Assign(*synonym->FReferencedDatabase);
        FReferencedSchema->Assign(*synonym->FReferencedSchema);
        FReferencedName->Assign(*synonym->FReferencedName);
        RebuildReferencedNames();
        Changed();
    }
}

// ---- the name index

std::uint32_t HashMetadataName(std::u16string_view text)
{
    // Upper-cases the text, then for each character rotates the value left by two bits and mixes
    // the character in. For "ab" the first step gives 0x41; rotated that is 0x104, and with 0x42
    // the result is 0x146, the same as for "AB". Names that differ just in letter case therefore
    // share a bucket.
    std::uint32_t h = 0;
    for (char16_t c : QBUpper(text))
        h = ((h << 2) | (h >> 30)) ^ static_cast<std::uint32_t>(c);
    return h;
}

// The bucket count must be at least 1, because it is used as a divisor and the last bucket serves
// empty names. The slots start out null and are filled by Bucket.
TtlMetadataObjectHash::TtlMetadataObjectHash(TtlMetadataContainer& container, std::uint32_t bucketCount)
    : FContainer(container), FBuckets(bucketCount)
{
}

std::uint32_t TtlMetadataObjectHash::BucketOfText(std::u16string_view text) const
{
    return HashMetadataName(text) % BucketCount();
}

std::uint32_t TtlMetadataObjectHash::HashOfIdentifier(const TastTokenIdentifier& identifier) const
{
    // Empty names go to the last bucket. HashOfQualifiedName has to choose the same one, or a
    // search would look where AddName did not put the object.
    return identifier.Text().empty() ? BucketCount() - 1 : BucketOfText(identifier.Text());
}

std::uint32_t TtlMetadataObjectHash::HashOfQualifiedName(const TSQLQualifiedName& name) const
{
    if (name.PartCount() == 0 || name.Part(0)->Text().empty())
        return BucketCount() - 1;
    return BucketOfText(name.Part(0)->Text());
}

// Creates a bucket the first time it is asked for. Each one is allocated on its own, so the bucket
// pointers kept in the objects stay valid for the life of the hash.
TtlMetadataObjectHashBucket& TtlMetadataObjectHash::Bucket(std::uint32_t index)
{
    std::unique_ptr<TtlMetadataObjectHashBucket>& slot = FBuckets[index];
    if (!slot)
        slot = std::make_unique<TtlMetadataObjectHashBucket>();
    return *slot;
}

// Counts the buckets that exist, not those with content. Searches create buckets too, and Clear
// empties them without freeing them, so the number does not go down.
int TtlMetadataObjectHash::CalcUsedBuckets() const
{
    return static_cast<int>(std::count_if(FBuckets.begin(), FBuckets.end(), [](const auto& b) { return b != nullptr; }));
}

// Objects outside the container are ignored. An entry that is already there is not looked for, so
// the old one has to be removed first or the object would be listed twice. The bucket is
// remembered in the object because after a rename it can no longer be worked out from the name.
void TtlMetadataObjectHash::AddName(TtlMetadataObject& object)
{
    if (!FContainer.Contains(&object))
        return;
    TtlMetadataObjectHashBucket& bucket = Bucket(HashOfIdentifier(object.Name()));
    bucket.Objects.push_back(&object);
    object.FNameBucket = &bucket;
    object.FNameKey = QBUpper(object.Name().Text());
}

// Alternative names share the buckets with the names. An object can therefore be listed in two
// buckets, or twice in one when both texts fall together. An empty alternative name is not
// indexed.
void TtlMetadataObjectHash::AddAltName(TtlMetadataObject& object)
{
    if (object.AltName().empty() || !FContainer.Contains(&object))
        return;
    TtlMetadataObjectHashBucket& bucket = Bucket(BucketOfText(object.AltName()));
    bucket.Objects.push_back(&object);
    object.FAltNameBucket = &bucket;
}

namespace {
void TakeOut(TtlMetadataObjectHashBucket*& bucket, TtlMetadataObject* object)
{
    if (bucket == nullptr)
        return;
    auto& list = bucket->Objects;
    auto it = std::find(list.begin(), list.end(), object);
    // Takes out a single entry. When name and alternative name share a bucket the pointer is
    // listed twice, and the remaining entry keeps the other lookup working.
    if (it != list.end())
        list.erase(it);
    // The parameter is a reference to the object's own bucket pointer, so this marks the object as
    // not indexed and a second removal does nothing.
    bucket = nullptr;
}
} // namespace

void TtlMetadataObjectHash::RemoveName(TtlMetadataObject& object)
{
    TakeOut(object.FNameBucket, &object);
}

void TtlMetadataObjectHash::RemoveAltName(TtlMetadataObject& object)
{
    TakeOut(object.FAltNameBucket, &object);
}

// Resets the bucket pointers inside the listed objects, so it has to run while those objects still
// exist.
void TtlMetadataObjectHash::Clear()
{
    for (auto& bucket : FBuckets)
        if (bucket) {
            for (TtlMetadataObject* object : bucket->Objects)
                object->FNameBucket = object->FAltNameBucket = nullptr;
            bucket->Objects.clear();
        }
}

// Object acts as the wildcard kind and accepts every object; any other kind must match exactly.
bool MetadataKindMatches(const TtlMetadataObject& object, TtlMetadataKind kind)
{
    return kind == TtlMetadataKind::Object || object.Kind() == kind;
}

// A bucket mixes names that collide, and entries made for alternative names. The cheap test of the
// stored upper-case key drops nearly all of these before NameEquals compares the whole name. If
// several objects match, the one listed first in the bucket wins.
TtlMetadataObject* TtlMetadataObjectHash::FindByQualifiedName(const TSQLQualifiedName& name, TtlMetadataKind kind)
{
    const std::u16string key = name.PartCount() > 0 ? QBUpper(name.Part(0)->Text()) : std::u16string();
    for (TtlMetadataObject* object : Bucket(HashOfQualifiedName(name)).Objects)
        if (object->FNameKey == key && MetadataKindMatches(*object, kind) && object->NameEquals(name))
            return object;
    return nullptr;
}

TtlMetadataObject* TtlMetadataObjectHash::FindByParts(const TastTokenIdentifier* name, const TastTokenIdentifier* schema,
                                                      const TSQLQualifiedName* database, TtlMetadataKind kind)
{
    // Stands in for a null name, so that the search goes to the last bucket, where objects with
    // empty names are kept.
    auto empty = NewIdentifier(FContainer.Context());
    const TastTokenIdentifier& key = name != nullptr ? *name : *empty;
    const std::u16string upper = QBUpper(key.Text());
    for (TtlMetadataObject* object : Bucket(HashOfIdentifier(key)).Objects)
        if (object->FNameKey == upper && MetadataKindMatches(*object, kind) && object->PartsEqual(name, schema, database))
            return object;
    return nullptr;
}

TtlMetadataObject* TtlMetadataObjectHash::FindByAltName(std::u16string_view text, TtlMetadataKind kind)
{
    const std::u16string upper = QBUpper(text);
    // The bucket may also hold objects entered under their names, so the alternative name itself
    // is compared again, ignoring letter case.
    for (TtlMetadataObject* object : Bucket(BucketOfText(text)).Objects)
        if (MetadataKindMatches(*object, kind) && QBUpper(object->AltName()) == upper)
            return object;
    return nullptr;
}

// ---- the container

TtlMetadataContainer::TtlMetadataContainer(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
    : TtlMetadataBase(owner, context), FHash(*this), FDefaultDatabase(NewName(context)),
      FDefaultSchemas(NewNode<TSQLIdentifiersCollection>(context)),
      FCustomAggregateFunctions(std::make_unique<TtlMetadataQualifiedNamesList>(this, context))
{
}

// BeginUpdate has no matching end here, which is what keeps the change signal back. Clear is
// called in the body, while the hash and the member set it uses still exist.
TtlMetadataContainer::~TtlMetadataContainer()
{
    // The removed notifications fire; no change is signalled while the container goes away.
    BeginUpdate();
    Clear();
}

std::unique_ptr<TtlMetadataBase> TtlMetadataContainer::NewInstance(TtlUpdatablePersistent* owner,
                                                                   TtlBaseSQLContext* context) const
{
    return std::make_unique<TtlMetadataContainer>(owner, context);
}

// Takes ownership of the object, which must not be null, and returns its index. Existing objects
// with the same name are not looked for, so duplicates are possible and a search returns whichever
// its bucket lists first.
int TtlMetadataContainer::Add(std::unique_ptr<TtlMetadataObject> object)
{
    TtlMetadataObject* raw = object.get();
    raw->FContainer = this;
    // Membership has to be recorded before indexing, because AddName and AddAltName ignore objects
    // that Contains does not know.
    FMembers.insert(raw);
    FObjects.push_back(std::move(object));
    FHasStoredObjects = true;
    FHash.ReindexName(*raw);
    FHash.ReindexAltName(*raw);
    if (OnObjectAdded)
        OnObjectAdded(this, raw);
    FObjectAddedEvent.Fire(this, raw);
    Changed();
    return Count() - 1;
}

void TtlMetadataContainer::Clear()
{
    TtlUpdateScope scope(*this);
    FHasStoredObjects = false;
    FDefaultDatabase->ClearName();
    FDefaultSchemas->Clear();
    // Goes from the last object to the first. Handlers get each object while it is still alive but
    // no longer in the index; the objects are destroyed after all notifications are done.
    for (auto it = FObjects.rbegin(); it != FObjects.rend(); ++it) {
        TtlMetadataObject* object = it->get();
        FHash.RemoveName(*object);
        FHash.RemoveAltName(*object);
        if (OnObjectRemoved)
            OnObjectRemoved(this, object);
        FObjectRemovedEvent.Fire(this, object);
    }
    FMembers.clear();
    FObjects.clear();
    Changed();
}

int TtlMetadataContainer::IndexOf(const TtlMetadataObject* object) const
{
    for (std::size_t i = 0; i < FObjects.size(); ++i)
        if (FObjects[i].get() == object)
            return static_cast<int>(i);
    return -1;
}

// Asks the member set rather than scanning like IndexOf, as this runs on each name change and each
// indexing step.
bool TtlMetadataContainer::Contains(const TtlMetadataObject* object) const
{
    return FMembers.count(object) != 0;
}

// Finds an object by a name that may lack its database or schema. The name is tried as given, then
// completed from the defaults. With default database D and default schemas S1 and S2, the name T
// is tried as T, D.S1.T and D.S2.T, provided the syntax supports both levels.
TtlMetadataObject* TtlMetadataContainer::FindByQualifiedName(const TSQLQualifiedName& name, TtlMetadataKind kind)
{
    if (name.PartCount() == 0 || !name.Part(0)->InheritsFrom(TastTokenIdentifier::Class))
        return nullptr;
    TtlBaseSQLContext* context = Context();
    TtlBaseSyntaxProvider* provider = context->SyntaxProvider();
    const bool schemas = provider != nullptr && provider->IsSupportSchemas();
    const bool databases = provider != nullptr && provider->IsSupportDatabases();

    std::unique_ptr<TSQLQualifiedName> prefix = name.Clone(context);
    // ExtractObjectPart takes the object part out of the clone and hands over ownership. What
    // stays in prefix is the schema and database, and after the next extraction just the database.
    std::unique_ptr<TastToken> objectPart(prefix->ExtractObjectPart());
    std::unique_ptr<TastToken> schemaPart;
    if (schemas && prefix->PartCount() > 0 && prefix->Part(0)->InheritsFrom(TastTokenIdentifier::Class))
        schemaPart.reset(prefix->ExtractObjectPart());
    // A single empty part is the same as no database given; removing it lets the default database
    // step in below.
    if (prefix->PartCount() == 1 && prefix->Part(0)->Text().empty())
        prefix->Delete(0);
    if (IsQualifiedNameEmpty(prefix.get()) && databases && !IsQualifiedNameEmpty(FDefaultDatabase.get()))
        prefix = FDefaultDatabase->Clone(context);

    // The exact name goes first, so an object stored without a prefix is found before any object
    // from the default schemas.
    if (TtlMetadataObject* found = FHash.FindByQualifiedName(name, kind))
        return found;
    auto candidate = [&](const TastToken* schema) -> TtlMetadataObject* {
        std::unique_ptr<TSQLQualifiedName> full = prefix->Clone(context);
        if (schema != nullptr)
            full->InsertPart(static_cast<TastToken*>(schema->CreateClone(context)));
        // The object part is inserted last because each insertion goes to the front, and the hash
        // expects the name as part 0.
        full->InsertPart(static_cast<TastToken*>(objectPart->CreateClone(context)));
        return FHash.FindByQualifiedName(*full, kind);
    };
    if (!schemas)
        return candidate(nullptr);
    if (!schemaPart || schemaPart->Text().empty()) {
        // The order of the default schemas decides: if T exists in both S1 and S2, the schema
        // listed first wins. With no default schemas, nothing beyond the exact name is tried.
        for (int i = 0; i < FDefaultSchemas->Count(); ++i)
            if (TtlMetadataObject* found = candidate(FDefaultSchemas->Identifier(i)))
                return found;
        return nullptr;
    }
    // A schema that was given is not replaced by the defaults; just a missing database has been
    // filled in, so S.T is tried as D.S.T.
    return candidate(schemaPart.get());
}

void TtlMetadataContainer::RebuildHash()
{
    // Emptying comes first because the Add methods do not look for entries that already exist.
    FHash.Clear();
    for (auto& object : FObjects) {
        FHash.AddName(*object);
        FHash.AddAltName(*object);
    }
}

// The answer is yes unless a handler changes the flag, which it receives by reference.
bool TtlMetadataContainer::IsObjectVisible(TtlMetadataObject& object)
{
    bool visible = true;
    if (GetMetadataObjectVisible)
        GetMetadataObjectVisible(this, &object, visible);
    return visible;
}

void TtlMetadataContainer::LoadAllFields()
{
    TtlUpdateScope scope(*this);
    // Loading fires events, and a handler may add objects. Counting by index and reading the size
    // on each pass keeps the loop valid when the list grows, and the new objects are visited too.
    for (std::size_t i = 0; i < FObjects.size(); ++i)
        if (!FObjects[i]->GetFields().Loaded)
            FObjects[i]->EnsureFieldsLoaded();
}

// Null clears the default. No reindexing is needed: the hash holds objects under their own names,
// and defaults are applied at search time.
void TtlMetadataContainer::SetDefaultDatabase(const TSQLQualifiedName* name)
{
    CopyName(*FDefaultDatabase, name);
    Changed();
}

void TtlMetadataContainer::Assign(const TtlMetadataBase& source)
{
    const auto* container = dynamic_cast<const TtlMetadataContainer*>(&source);
    if (container == this)
        return;
    TtlUpdateScope scope(*this);
    if (container != nullptr) {
        Clear();
        SetCapacity(static_cast<int>(container->FObjects.capacity()));
        // The clones go through Add, so each one is indexed and announced by the added events just
        // like an object added singly.
        for (const auto& object : container->FObjects)
            Add(CloneMetadataItem(*object, this, Context()));
    }
    RebuildHash();
    if (container != nullptr) {
        // These values come after the objects because Clear has emptied the defaults and Add has
        // set FHasStoredObjects to true.
        FHasStoredObjects = container->FHasStoredObjects;
        FDefaultDatabase->Assign(*container->FDefaultDatabase);
        FDefaultSchemas->Assign(*container->FDefaultSchemas);
    }
    Changed();
}

} // namespace orvex

namespace orvex {

namespace {
// Compares the upper-cased texts by character code and returns -1, 0 or 1. The order ignores
// letter case and does not depend on a language, so "b" comes after "A".
int CompareTexts(std::u16string_view a, std::u16string_view b)
{
    const std::u16string x = QBUpper(a), y = QBUpper(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}
} // namespace

int CompareIdentifierTexts(const TastTokenIdentifier& a, const TastTokenIdentifier& b)
{
    return CompareTexts(a.Text(), b.Text());
}

// Names without a database link come first, then names are ordered by link, by number of parts,
// and by the parts themselves. A one-part name Z therefore sorts before A.B.
int CompareQualifiedNamesForSort(const TSQLQualifiedName& a, const TSQLQualifiedName& b)
{
    const TastTokenIdentifier* la = a.DatabaseLink();
    const TastTokenIdentifier* lb = b.DatabaseLink();
    const bool hasA = la != nullptr && !la->Text().empty(), hasB = lb != nullptr && !lb->Text().empty();
    if (hasA != hasB)
        return hasA ? 1 : -1;
    if (hasA)
        if (const int c = CompareIdentifierTexts(*la, *lb); c != 0)
            return c;
    if (a.PartCount() != b.PartCount())
        return a.PartCount() < b.PartCount() ? -1 : 1;
    // Parts are stored rightmost first, so counting down compares the outermost prefix before the
    // name: A.Z sorts before B.X.
    for (int i = a.PartCount() - 1; i >= 0; --i)
        if (const int c = CompareTexts(a.Part(i)->Text(), b.Part(i)->Text()); c != 0)
            return c;
    return 0;
}

int MetadataObjectKindOrder(const TtlMetadataObject& object)
{
    switch (object.Kind()) {
    case TtlMetadataKind::Table:
        return 0;
    case TtlMetadataKind::View:
        return 1;
    case TtlMetadataKind::Procedure:
        return 2;
    case TtlMetadataKind::Synonym:
        return 3;
    default:
        // Any other kind gets the largest int and sorts after the four known ones.
        return 2147483647;
    }
}

// Objects of the same class are equal here and leave the decision to the next key. A table against
// a view compares 0 with 1 and gives -1.
int CompareMetadataObjectKinds(const TtlMetadataObject& a, const TtlMetadataObject& b)
{
    if (typeid(a) == typeid(b))
        return 0;
    return MetadataObjectKindOrder(a) < MetadataObjectKindOrder(b) ? -1 : 1;
}

namespace {
// The shared leading keys of the orders below: database link, then database, then the schema if
// asked for. Without the schema, objects from different schemas can compare as equal.
int ComparePrefixes(const TtlMetadataObject& a, const TtlMetadataObject& b, bool withSchema)
{
    if (const int c = CompareIdentifierTexts(a.DatabaseLink(), b.DatabaseLink()); c != 0)
        return c;
    if (const int c = CompareQualifiedNamesForSort(a.Database(), b.Database()); c != 0)
        return c;
    return withSchema ? CompareIdentifierTexts(a.Schema(), b.Schema()) : 0;
}
} // namespace

// Orders by link, database, schema and then name, with letter case ignored. Alternative names play
// no part.
int CompareMetadataObjectsByName(const TtlMetadataObject& a, const TtlMetadataObject& b)
{
    if (const int c = ComparePrefixes(a, b, true); c != 0)
        return c;
    return CompareIdentifierTexts(a.Name(), b.Name());
}

// The kind outranks the prefixes, so all tables come before all views, whatever schema they are
// in.
int CompareMetadataObjectsByKindName(const TtlMetadataObject& a, const TtlMetadataObject& b)
{
    if (const int c = CompareMetadataObjectKinds(a, b); c != 0)
        return c;
    return CompareMetadataObjectsByName(a, b);
}

// Groups by kind inside each schema. Table S1.B, view S1.A and table S2.A stay in this order here,
// whereas CompareMetadataObjectsByKindName puts both tables before the view.
int CompareMetadataObjectsBySchemaKindName(const TtlMetadataObject& a, const TtlMetadataObject& b)
{
    if (const int c = ComparePrefixes(a, b, true); c != 0)
        return c;
    if (const int c = CompareMetadataObjectKinds(a, b); c != 0)
        return c;
    return CompareIdentifierTexts(a.Name(), b.Name());
}

} // namespace orvex
