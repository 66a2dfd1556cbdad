/*
 * Builds an owning tree: a container holds objects, an object holds a field list and a relation
 * list, and the lists hold their items, with the SQL context handed down as a plain pointer.
 * Copying goes through NewInstance followed by Assign, while WriteToXML and ReadFromXML store and
 * restore the same tree. A lookup passes from the container to its hash, which works on non-owning
 * pointers in buckets, so the container's vector must keep the objects alive. Names are therefore
 * changed through the object's setters, which move it to the bucket of its new name. Fields are
 * reached through virtual getters, so a synonym can answer with the lists of another object.
 */
#pragma once
// The metadata container: the database objects a query may use (tables, views, procedures and
// synonyms) with their fields and relations, found by partial names through a fixed 1024-bucket
// name index, loading their fields on first use unless the container is offline.
#include "querybuilder/core/AST.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/UpdatablePersistent.h"
#include "querybuilder/core/metadata/MetadataUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace pugi {
// A declaration by name is enough here, because a function may be declared with an incomplete
// class as its parameter or result. Code that calls the XML methods must include the pugixml
// header itself.
class xml_node;
}

namespace orvex {

class TtlMetadataContainer;
class TtlMetadataObject;
class TSQLExpressionItem;
class TtlStatsObjects;
class TtlStatsColumns;

// The base of every metadata class: the SQL context all names are made and compared in.
class TtlMetadataBase : public TtlUpdatablePersistent {
public:
    // The context is kept as given and there is no setter for it, so an object stays with one
    // context for life. To bring it under another context, clone it with that context.
    TtlMetadataBase(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
        : TtlUpdatablePersistent(owner), FContext(context)
    {
    }
    TtlBaseSQLContext* Context() const { return FContext; }
    // The element of this object appended to parent; an empty node leaves it out.
    virtual pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag);
    // The virtual constructor: a new empty object of this object's own class.
    virtual std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner,
                                                         TtlBaseSQLContext* context) const = 0;
    // Copies nothing by default. A class that adds state has to override this, or its clones come
    // out with that state empty.
    virtual void Assign(const TtlMetadataBase& /*source*/) {}

private:
    TtlBaseSQLContext* FContext;
};

// A new object of the item's own class assigned from it.
template <class T>
std::unique_ptr<T> CloneMetadataItem(const T& item, TtlUpdatablePersistent* owner, TtlBaseSQLContext* context)
{
    // The copy is made under the owner and context passed in, not those of the item, so a tree can
    // be cloned into another container. If Assign throws, this unique_ptr frees the half-filled
    // copy.
    std::unique_ptr<TtlMetadataBase> copy = item.NewInstance(owner, context);
    copy->Assign(item);
    // The unchecked cast holds because NewInstance returns the item's own dynamic class, which is
    // T or derived from it. A class that inherits NewInstance without overriding it would break
    // this when cloned through its own type.
    return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

class TtlMetadataCollectionBase;

class TtlMetadataCollectionItemBase : public TtlMetadataBase {
public:
    TtlMetadataCollectionItemBase(TtlMetadataCollectionBase* collection, TtlBaseSQLContext* context);
    TtlMetadataCollectionBase* Collection() const { return FCollection; }
    // Reading starts at this level: TtlMetadataBase declares a writer but no reader, so metadata
    // objects and the container declare their own ReadFromXML.
    virtual void ReadFromXML(const pugi::xml_node& /*element*/) {}

private:
    // A plain back pointer. The collection owns the item, so an owning pointer here would form a
    // cycle.
    TtlMetadataCollectionBase* FCollection;
};

// An owning list of items of one class.
class TtlMetadataCollectionBase : public TtlMetadataBase {
public:
    using TItemFactory = std::unique_ptr<TtlMetadataCollectionItemBase> (*)(TtlMetadataCollectionBase*, TtlBaseSQLContext*);
    // The factory is a bare function pointer and cannot carry state. What it needs to make an item
    // must come from the collection and context passed to it.
    TtlMetadataCollectionBase(TtlUpdatablePersistent* owner, TItemFactory itemFactory, TtlBaseSQLContext* context);
    ~TtlMetadataCollectionBase() override;

    // The returned item stays owned by the list. This method is not virtual: the field list has an
    // AddNew of its own that also marks the list loaded, and a call through a pointer to this base
    // class skips that step.
    TtlMetadataCollectionItemBase* AddNew();
    void Clear();
    void Delete(int index);
    void Remove(TtlMetadataCollectionItemBase* item);
    int Count() const { return static_cast<int>(FItems.size()); }
    // The index is not checked and must lie in 0 to Count() - 1. The cast turns -1 into the
    // largest std::size_t, far outside the vector.
    TtlMetadataCollectionItemBase* ItemAt(int index) const { return FItems[static_cast<std::size_t>(index)].get(); }
    int IndexOf(const TtlMetadataCollectionItemBase* item) const;
    // Only reserves room, so Count() stays the same. A negative count becomes a huge size after
    // the cast, and the vector then throws std::length_error.
    void SetCapacity(int count) { FItems.reserve(static_cast<std::size_t>(count)); }
    void Move(int from, int to);
    void Sort(const std::function<bool(const TtlMetadataCollectionItemBase*, const TtlMetadataCollectionItemBase*)>& less);
    void Assign(const TtlMetadataBase& source) override;

    // List classes override this to name their item elements, such as "field" or "relation".
    // Changing a returned text changes the stored format.
    virtual const char* GetItemTagName() const { return "item"; }
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag) override;
    void ReadItemsFromXML(const pugi::xml_node& element);

private:
    TItemFactory FItemFactory;
    // Holding pointers rather than items keeps an item's address the same when the vector grows or
    // is reordered, so a pointer from AddNew or ItemAt lasts until the item itself is deleted.
    std::vector<std::unique_ptr<TtlMetadataCollectionItemBase>> FItems;
};

// What a field definition of a data set gives a metadata field.
struct TtlFieldDef {
    std::u16string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
    bool ReadOnly = false;
};

class TtlMetadataField : public TtlMetadataCollectionItemBase {
public:
    TtlMetadataField(TtlMetadataCollectionBase* collection, TtlBaseSQLContext* context);
    // Declared without a body because the unique_ptr members point to classes that may be
    // incomplete here. The destructor has to be defined where those classes are complete.
    ~TtlMetadataField() override;
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;

    // The field is const but the name it returns is not, so callers can edit it in place. That is
    // workable for a field because its list keeps no name index, whereas a metadata object hands
    // out const names.
    TSQLQualifiedName& Name() const { return *FName; }
    void SetName(const TSQLQualifiedName* name);
    void SetNameIdentifier(const TastTokenIdentifier& identifier);
    void SetNameNode(const TastToken* token);
    // The name through the context's quote-when-needed builder, and never quoted.
    std::u16string NameStr() const;
    std::u16string NameStrNotQuoted() const;
    // Raises "Invalid object name" for a text that is no name.
    void SetNameStr(std::u16string_view text);

    const std::u16string& Expression() const { return FExpression; }
    // Parses the text (its error propagates and leaves the field as it was).
    void SetExpression(std::u16string_view text);
    // The tree stays owned by the field, so the pointer must not be kept across a call that
    // replaces the expression.
    TSQLExpressionItem* ExpressionAST() const { return FExpressionAST.get(); }
    // For callers that hold the tree already: the text and its tree, taken as they are.
    void SetExpressionTree(std::u16string_view text, std::unique_ptr<TSQLExpressionItem> tree);
    // Decided by the tree, not by the text: a field given a text with a null tree through
    // SetExpressionTree does not count as calculated.
    bool IsVirtualCalculatedField() const { return FExpressionAST != nullptr; }

    TtlStatsObjects& StatsObjects() const { return *FStatsObjects; }
    TtlStatsColumns& StatsColumns() const { return *FStatsColumns; }

    std::u16string AltName, ShortDescription, LongDescription, FieldTypeName;
    // Holds a TFieldType value in one byte, so the enum's values have to stay within 0 to 255, and
    // reading it back as the enum takes a cast.
    std::uint8_t FieldType = ftUnknown;
    std::int32_t Size = 0, Precision = 0, Scale = 0;
    bool PrimaryKey = false, Nullable = true, ReadOnly = false;

    void Assign(const TtlMetadataBase& source) override;
    void AssignFieldDef(const TtlFieldDef& definition);
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag) override;
    void ReadFromXML(const pugi::xml_node& element) override;

private:
    std::unique_ptr<TSQLQualifiedName> FName;
    std::u16string FExpression;
    std::unique_ptr<TSQLExpressionItem> FExpressionAST;
    std::unique_ptr<TtlStatsObjects> FStatsObjects;
    std::unique_ptr<TtlStatsColumns> FStatsColumns;
};

class TtlMetadataFieldsList : public TtlMetadataCollectionBase {
public:
    TtlMetadataFieldsList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;
    const char* GetItemTagName() const override { return "field"; }

    // Tells a list that was loaded and has no fields from one that was not loaded yet, which
    // Count() == 0 cannot do. Filling a list through AddNew sets it, so fields given in code stand
    // as the loaded ones.
    bool Loaded = false;
    TtlMetadataField* Items(int index) const { return static_cast<TtlMetadataField*>(ItemAt(index)); }
    // Marks the list loaded, then appends.
    TtlMetadataField* AddNew();
    // With a name alone the defaults match those of a new TtlMetadataField: unknown type, size 0,
    // nullable, not read-only and empty texts. Keep the two sets of defaults in step.
    TtlMetadataField* AddField(const TSQLQualifiedName* name, TFieldType fieldType = ftUnknown, int size = 0,
                               bool nullable = true, bool readOnly = false, std::u16string_view shortDescription = {},
                               std::u16string_view longDescription = {}, std::u16string_view altName = {});
    TtlMetadataField* AddFieldByText(std::u16string_view text);
    TtlMetadataField* AddFieldByIdentifier(const TastToken& token);
    TtlMetadataField* AddFieldFromFieldDef(const TtlFieldDef& definition);
    int IndexOfName(std::u16string_view text) const;
    // Hides the base IndexOf that takes an item pointer. To search a field list by address, call
    // TtlMetadataCollectionBase::IndexOf with its class name in front.
    int IndexOf(const TSQLQualifiedName& name) const;
    // Overridden because Loaded is declared in this class, where the collection's own Assign
    // cannot see it.
    void Assign(const TtlMetadataBase& source) override;
};

class TtlMetadataParameter : public TtlMetadataCollectionItemBase {
public:
    TtlMetadataParameter(TtlMetadataCollectionBase* collection, TtlBaseSQLContext* context);
    ~TtlMetadataParameter() override;
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;

    // A parameter is named by one identifier, not by a qualified name as a field is. The reference
    // is writable, so the name can be changed in place.
    TastTokenIdentifier& Name() const { return *FName; }
    std::u16string AltName, ShortDescription, LongDescription;
    std::uint8_t FieldType = ftUnknown;
    std::int32_t Size = 0, Precision = 0, Scale = 0;
    // Kept as one byte in the same way as FieldType, starting at ptUnknown.
    std::uint8_t ParamType = ptUnknown;

    void Assign(const TtlMetadataBase& source) override;
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag) override;
    void ReadFromXML(const pugi::xml_node& element) override;

private:
    std::unique_ptr<TastTokenIdentifier> FName;
};

class TtlMetadataParametersList : public TtlMetadataCollectionBase {
public:
    TtlMetadataParametersList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;
    // Stored as it always was: each item element is named "parameters".
    const char* GetItemTagName() const override { return "parameters"; }

    // Has the same meaning as in the field list: a procedure without parameters can be marked as
    // loaded although the list is empty.
    bool Loaded = false;
    TtlMetadataParameter* Items(int index) const { return static_cast<TtlMetadataParameter*>(ItemAt(index)); }
    TtlMetadataParameter* AddNew();
    void Assign(const TtlMetadataBase& source) override;
};

// A list of qualified names (key columns of a relation, custom aggregate functions).
class TtlMetadataQualifiedNamesList : public TtlMetadataBase {
public:
    // Derives from the base directly and not from the collection, because its entries are
    // qualified names rather than metadata items. It therefore has no item factory and no item tag
    // of its own.
    TtlMetadataQualifiedNamesList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    ~TtlMetadataQualifiedNamesList() override;
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;

    void Add(const TSQLQualifiedName& name);
    void AddIdentifier(const TastTokenIdentifier& identifier);
    int IndexOf(const TSQLQualifiedName& name) const;
    int Count() const;
    TSQLQualifiedName* Items(int index) const;
    void Clear();
    void Assign(const TtlMetadataBase& source) override;
    // The caller gives the item tag because the same class serves key fields, child fields and
    // aggregate function names. This three-argument form does not override the virtual one but
    // hides it: a two-argument call through a TtlMetadataBase reference still reaches the base
    // version.
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag, const char* itemTag) const;
    // Pass the item tag that was used for writing, since the list does not remember it.
    void ReadFromXML(const pugi::xml_node& element, const char* itemTag);
    const TSQLQualifiedNamesList& List() const { return *FList; }

private:
    std::unique_ptr<TSQLQualifiedNamesList> FList;
};

// The values are 0, 1 and 2 in one byte. The two functions below convert them to and from text.
enum TtlCardinality : std::uint8_t { cardNone, cardOne, cardMany };
std::u16string CardinalityToText(TtlCardinality value);
TtlCardinality TextToCardinality(std::u16string_view text);

// Belongs to the object on the key side and refers to the child by name instead of by pointer. A
// relation can thus be stored or loaded while the child is not in the container, and removing the
// child leaves no dangling pointer behind.
class TtlMetadataRelation : public TtlMetadataCollectionItemBase {
public:
    TtlMetadataRelation(TtlMetadataCollectionBase* collection, TtlBaseSQLContext* context);
    ~TtlMetadataRelation() override;
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;

    bool IsForeignKey = false;
    TtlMetadataQualifiedNamesList& KeyFields() const { return *FKeyFields; }
    TtlMetadataQualifiedNamesList& ChildFields() const { return *FChildFields; }
    TtlCardinality KeyCardinality() const { return FKeyCardinality; }
    // Goes through the inherited SetProp rather than assigning the member, as the child
    // cardinality does too. A new property that must behave like these two should take the same
    // route.
    void SetKeyCardinality(TtlCardinality value) { SetProp(FKeyCardinality, value); }
    TtlCardinality ChildCardinality() const { return FChildCardinality; }
    void SetChildCardinality(TtlCardinality value) { SetProp(FChildCardinality, value); }
    // The parts of the child name are returned as const because a combined name is stored beside
    // them. Writing to a part directly would leave ChildQualifiedName() with the old text, so
    // changes go through the setters below.
    const TSQLQualifiedName& ChildDatabase() const { return *FChildDatabase; }
    const TastTokenIdentifier& ChildSchema() const { return *FChildSchema; }
    const TastTokenIdentifier& ChildName() const { return *FChildName; }
    const TSQLQualifiedName& ChildQualifiedName() const { return *FChildQualifiedName; }
    void SetChildDatabase(const TSQLQualifiedName* name);
    void SetChildSchema(const TastTokenIdentifier* identifier);
    void SetChildName(const TastTokenIdentifier* identifier);
    void RebuildChildName();

    void Assign(const TtlMetadataBase& source) override;
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag) override;
    void ReadFromXML(const pugi::xml_node& element) override;

private:
    std::unique_ptr<TtlMetadataQualifiedNamesList> FKeyFields;
    // With cardMany as the child default, a new relation is one-to-many: one key row may have many
    // child rows.
    TtlCardinality FKeyCardinality = cardOne;
    std::unique_ptr<TSQLQualifiedName> FChildDatabase;
    std::unique_ptr<TastTokenIdentifier> FChildSchema;
    std::unique_ptr<TastTokenIdentifier> FChildName;
    std::unique_ptr<TSQLQualifiedName> FChildQualifiedName;
    std::unique_ptr<TtlMetadataQualifiedNamesList> FChildFields;
    TtlCardinality FChildCardinality = cardMany;
};

class TtlMetadataRelationsList : public TtlMetadataCollectionBase {
public:
    TtlMetadataRelationsList(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;
    const char* GetItemTagName() const override { return "relation"; }
    TtlMetadataRelation* Items(int index) const { return static_cast<TtlMetadataRelation*>(ItemAt(index)); }
    // Only casts the item to its class. Relation lists carry no Loaded flag, so there is nothing
    // to mark here, unlike in the field list.
    TtlMetadataRelation* AddNew() { return static_cast<TtlMetadataRelation*>(TtlMetadataCollectionBase::AddNew()); }
    // The search key is the key fields, the child's name parts and the child fields. Cardinalities
    // and IsForeignKey are not part of it, so relations that differ only in those cannot be told
    // apart by this search.
    int IndexOfRelation(const TtlMetadataQualifiedNamesList& keyFields, const TSQLQualifiedName* childDatabase,
                        const TastTokenIdentifier* childSchema, const TastTokenIdentifier* childName,
                        const TtlMetadataQualifiedNamesList& childFields) const;
};

class TtlMetadataObjectHashBucket;
class TSQLFromSource;

// Object has two uses: it is the answer of the base Kind(), and in a search it stands for every
// kind.
enum class TtlMetadataKind { Object, Table, View, Procedure, Synonym };

// Abstract, since LoadFields and NewInstance are left to the concrete kinds. The container holds
// its objects through this class and tells them apart by Kind().
class TtlMetadataObject : public TtlMetadataBase {
public:
    TtlMetadataObject(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    ~TtlMetadataObject() override;

    virtual TtlMetadataKind Kind() const { return TtlMetadataKind::Object; }
    virtual const char* GetXMLTagName() const { return "object"; }
    TtlMetadataContainer* Container() const { return FContainer; }

    // These accessors return const references because the name also decides the hash bucket. A
    // name altered behind the setters would leave the object filed under its old text, where a
    // search for the new one does not look.
    const TastTokenIdentifier& DatabaseLink() const { return *FDatabaseLink; }
    const TSQLQualifiedName& Database() const { return *FDatabase; }
    const TastTokenIdentifier& Schema() const { return *FSchema; }
    const TastTokenIdentifier& Name() const { return *FName; }
    const TSQLQualifiedName& QualifiedName() const { return *FQualifiedName; }
    // Each copies the value (nil clears it) and re-indexes the name.
    void SetDatabaseLink(const TastTokenIdentifier* identifier);
    void SetDatabase(const TSQLQualifiedName* name);
    void SetSchema(const TastTokenIdentifier* identifier);
    void SetName(const TastTokenIdentifier* identifier);
    // Plain-text forms for building objects in code.
    void SetNames(std::u16string_view database, std::u16string_view schema, std::u16string_view name);
    void RebuildNames();

    const std::u16string& AltName() const { return FAltName; }
    // The alternative name has its own index entry, separate from that of the object name, so
    // changing one does not require moving the other.
    void SetAltName(std::u16string_view text);
    const std::u16string& Expression() const { return FExpression; }
    // A virtual object: the text is parsed as a FROM source (its error leaves the object as it was).
    void SetExpression(std::u16string_view text);
    TSQLFromSource* FromSource() const { return FFromSource.get(); }
    // Follows the parsed source, not the expression text, in the way a calculated field follows
    // its tree.
    bool IsVirtual() const { return FFromSource != nullptr; }

    bool System = false;
    bool Visible = true;
    std::u16string ShortDescription, LongDescription;

    // Returns a new name owned by the caller, while QualifiedName() returns the stored one. The
    // flags choose the parts: false, true and true for database, schema and name give a name
    // without its database.
    std::unique_ptr<TSQLQualifiedName> BuildQualifiedName(bool withDatabase, bool withSchema,
                                                          TtlObjectPrefixSkipping skipping, bool withName) const;
    std::u16string GetQualifiedNameSQL(bool withDatabase, bool withSchema, TSQLBuilder& builder, bool withName) const;
    std::u16string GetNameStr() const;
    // Only the last part of the name, without database or schema, so objects in different schemas
    // can give the same text.
    std::u16string GetNameText() const { return Name().Text(); }
    bool NameEquals(const TSQLQualifiedName& name) const;
    // The parts run from the innermost outward: name, schema, database, as in FindByParts.
    // SetNames takes them the other way round, and as its three arguments share one type, a
    // swapped order there still compiles.
    bool PartsEqual(const TastTokenIdentifier* name, const TastTokenIdentifier* schema,
                    const TSQLQualifiedName* database) const;

    // Virtual so that a synonym can return the list of the object it stands for. The reference is
    // writable, and a change made through it may therefore land in another object.
    virtual TtlMetadataFieldsList& GetFields();
    virtual void SetFields(const TtlMetadataFieldsList& list);
    virtual TtlMetadataRelationsList& GetRelations();
    virtual void SetRelations(const TtlMetadataRelationsList& list);
    // Bypasses the virtual getters and gives the lists stored in this very object. For a synonym
    // that can be a different list from the one GetFields returns.
    TtlMetadataFieldsList& OwnFields() { return *FFields; }
    TtlMetadataRelationsList& OwnRelations() { return *FRelations; }

    // Loads the fields once, unless they are loaded already.
    void EnsureFieldsLoaded();
    // The loading step of each concrete kind. Callers that want the fields loaded once should use
    // EnsureFieldsLoaded, which checks first.
    virtual void LoadFields() = 0;
    virtual std::u16string GetFieldsProbeSQL(std::u16string_view fields);

    void Assign(const TtlMetadataBase& source) override;
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag) override;
    virtual void ReadFromXML(const pugi::xml_node& element);

protected:
    // Taking the node by value is enough: a pugixml node is a small handle, so children appended
    // to the copy appear in the same element.
    void WriteObjectChildren(pugi::xml_node element);

private:
    friend class TtlMetadataContainer;
    friend class TtlMetadataObjectHash;
    // Null for an object that has not been added to a container, so code working on free-standing
    // objects has to check it.
    TtlMetadataContainer* FContainer = nullptr;
    // Remembers where the object is filed. When a setter has changed the name, the old bucket can
    // no longer be worked out from it, so removal relies on this pointer. Null means that the name
    // is not indexed.
    TtlMetadataObjectHashBucket* FNameBucket = nullptr;
    TtlMetadataObjectHashBucket* FAltNameBucket = nullptr;
    // The upper-cased indexed name. The bucket is chosen from these code units, so only names
    // whose upper-cased texts are the same can be found in it: a bucket scan passes over the
    // others without the (collating) name comparison.
    std::u16string FNameKey;
    std::unique_ptr<TastTokenIdentifier> FDatabaseLink;
    std::unique_ptr<TSQLQualifiedName> FDatabase;
    std::unique_ptr<TastTokenIdentifier> FSchema;
    std::unique_ptr<TastTokenIdentifier> FName;
    // A stored combination of the separate name parts, kept so that QualifiedName() can return a
    // reference. It must be rebuilt whenever a part changes.
    std::unique_ptr<TSQLQualifiedName> FQualifiedName;
    std::u16string FExpression;
    std::unique_ptr<TSQLFromSource> FFromSource;
    std::u16string FAltName;
    std::unique_ptr<TtlMetadataFieldsList> FFields;
    std::unique_ptr<TtlMetadataRelationsList> FRelations;
};

// Adds no data of its own, so the inherited Assign and XML methods cover it. Only the kind, the
// tag, the cloning and the way fields are fetched differ.
class TtlMetadataTable : public TtlMetadataObject {
public:
    using TtlMetadataObject::TtlMetadataObject;
    TtlMetadataKind Kind() const override { return TtlMetadataKind::Table; }
    const char* GetXMLTagName() const override { return "table"; }
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;
    void LoadFields() override;
    std::u16string GetFieldsProbeSQL(std::u16string_view fields) override;
};

class TtlMetadataView : public TtlMetadataObject {
public:
    using TtlMetadataObject::TtlMetadataObject;
    TtlMetadataKind Kind() const override { return TtlMetadataKind::View; }
    const char* GetXMLTagName() const override { return "view"; }
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;
    void LoadFields() override;
    std::u16string GetFieldsProbeSQL(std::u16string_view fields) override;
};

// The one kind that owns a parameter list besides its fields and relations.
class TtlMetadataProcedure : public TtlMetadataObject {
public:
    TtlMetadataProcedure(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    ~TtlMetadataProcedure() override;
    TtlMetadataKind Kind() const override { return TtlMetadataKind::Procedure; }
    const char* GetXMLTagName() const override { return "procedure"; }
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;
    TtlMetadataParametersList& Parameters() const { return *FParameters; }
    void SetParameters(const TtlMetadataParametersList& list);
    void LoadFields() override;
    std::u16string GetFieldsProbeSQL(std::u16string_view fields) override;
    // Extends copying to FParameters, which the Assign of the base object does not know.
    void Assign(const TtlMetadataBase& source) override;

private:
    std::unique_ptr<TtlMetadataParametersList> FParameters;
};

// Keeps the name of another object, not a pointer to it, and looks it up in the container when
// needed. The target may thus be added, replaced or removed without touching the synonym.
class TtlMetadataSynonym : public TtlMetadataObject {
public:
    TtlMetadataSynonym(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    ~TtlMetadataSynonym() override;
    TtlMetadataKind Kind() const override { return TtlMetadataKind::Synonym; }
    const char* GetXMLTagName() const override { return "synonym"; }
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;

    // The parts of the referenced name are const for the same reason as in a relation: two
    // combined names are stored beside them and have to be rebuilt after a change.
    const TSQLQualifiedName& ReferencedDatabase() const { return *FReferencedDatabase; }
    const TastTokenIdentifier& ReferencedSchema() const { return *FReferencedSchema; }
    const TastTokenIdentifier& ReferencedName() const { return *FReferencedName; }
    const TSQLQualifiedName& ReferencedSchemaName() const { return *FReferencedSchemaName; }
    const TSQLQualifiedName& ReferencedFullName() const { return *FReferencedFullName; }
    void SetReferencedDatabase(const TSQLQualifiedName* name);
    void SetReferencedSchema(const TastTokenIdentifier* identifier);
    void SetReferencedName(const TastTokenIdentifier* identifier);
    void SetReferencedNames(std::u16string_view database, std::u16string_view schema, std::u16string_view name);
    void RebuildReferencedNames();

    // The object the synonym names directly (nil when the container does not hold it).
    TtlMetadataObject* GetReferencedObject() const;
    // The object whose lists the synonym stands for: the end of its chain of synonyms, or the
    // synonym itself when the chain is broken or comes back to a synonym already passed.
    TtlMetadataObject* ResolveTarget();

    // Example: synonym A names synonym B, and B names table T, so A stands for the fields of T,
    // while GetReferencedObject on A gives B. If T is not in the container, A falls back on its
    // own list.
    TtlMetadataFieldsList& GetFields() override;
    void SetFields(const TtlMetadataFieldsList& list) override;
    TtlMetadataRelationsList& GetRelations() override;
    void SetRelations(const TtlMetadataRelationsList& list) override;
    void LoadFields() override;
    std::u16string GetFieldsProbeSQL(std::u16string_view fields) override;
    void Assign(const TtlMetadataBase& source) override;
    // The XML methods are overridden because the referenced name is state that the base object
    // does not have.
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag) override;
    void ReadFromXML(const pugi::xml_node& element) override;

private:
    std::unique_ptr<TSQLQualifiedName> FReferencedDatabase;
    std::unique_ptr<TastTokenIdentifier> FReferencedSchema;
    std::unique_ptr<TastTokenIdentifier> FReferencedName;
    std::unique_ptr<TSQLQualifiedName> FReferencedSchemaName;
    std::unique_ptr<TSQLQualifiedName> FReferencedFullName;
};

// h := rotl(h, 2) xor c over the upper-cased UTF-16 code units.
std::uint32_t HashMetadataName(std::u16string_view text);

// Does not own its objects. Different names can fall into one bucket, so being in it proves
// nothing: a search still has to compare names, using FNameKey to pass over most mismatches
// cheaply.
class TtlMetadataObjectHashBucket {
public:
    std::vector<TtlMetadataObject*> Objects;
};

class TtlMetadataObjectHash {
public:
    explicit TtlMetadataObjectHash(TtlMetadataContainer& container, std::uint32_t bucketCount = 1024);
    std::uint32_t BucketCount() const { return static_cast<std::uint32_t>(FBuckets.size()); }
    // Case does not matter, as the hash runs over upper-cased text, but order does. Starting from
    // h = 0, "ab" gives 65, then 260 xor 66 = 326, while "ba" gives 66, then 264 xor 65 = 329.
    // Longer names exceed the bucket count, so the hash has to be brought into its range.
    std::uint32_t BucketOfText(std::u16string_view text) const;
    std::uint32_t HashOfIdentifier(const TastTokenIdentifier& identifier) const;
    std::uint32_t HashOfQualifiedName(const TSQLQualifiedName& name) const;
    // Created on first touch, then kept.
    TtlMetadataObjectHashBucket& Bucket(std::uint32_t index);
    int CalcUsedBuckets() const;

    void AddName(TtlMetadataObject& object);
    void AddAltName(TtlMetadataObject& object);
    // Must run before an object is freed, because the bucket holds a plain pointer that would
    // otherwise dangle.
    void RemoveName(TtlMetadataObject& object);
    void RemoveAltName(TtlMetadataObject& object);
    // Removal comes first because it needs the remembered bucket. Adding first would overwrite
    // that pointer and strand the entry in the old bucket. The comma operator guarantees this
    // left-to-right order.
    void ReindexName(TtlMetadataObject& object) { RemoveName(object), AddName(object); }
    void ReindexAltName(TtlMetadataObject& object) { RemoveAltName(object), AddAltName(object); }
    void Clear();

    TtlMetadataObject* FindByQualifiedName(const TSQLQualifiedName& name, TtlMetadataKind kind);
    TtlMetadataObject* FindByParts(const TastTokenIdentifier* name, const TastTokenIdentifier* schema,
                                   const TSQLQualifiedName* database, TtlMetadataKind kind);
    TtlMetadataObject* FindByAltName(std::u16string_view text, TtlMetadataKind kind);

private:
    TtlMetadataContainer& FContainer;
    // A slot stays null until Bucket() first touches it, so code walking this vector must skip
    // nulls. Names and alternative names share these buckets, which means that one object can be
    // listed twice, even in the same bucket.
    std::vector<std::unique_ptr<TtlMetadataObjectHashBucket>> FBuckets;
};

// Whether an object is of the kind asked for (Object accepts every kind).
bool MetadataKindMatches(const TtlMetadataObject& object, TtlMetadataKind kind);

using TtlMetadataObjectNotification = std::function<void(TtlMetadataContainer*, TtlMetadataObject*)>;

// What the added and removed events pass their subscribers as sender.
struct TtlMetadataObjectNotice {
    TtlMetadataContainer* Container;
    TtlMetadataObject* Object;
};

// Multicast event of (container, object): subscribers get a TtlMetadataObjectNotice as sender.
class TtlMetadataObjectNotificationEvent : public TtlNotificationEvent {
public:
    void Fire(TtlMetadataContainer* container, TtlMetadataObject* object)
    {
        // The notice lives on the stack and is gone when Fire returns. A subscriber may copy the
        // two pointers out but must not keep the address of the notice.
        TtlMetadataObjectNotice notice{container, object};
        // The class name in front is required: the two-argument Fire hides the inherited one, and
        // an unqualified call with one argument would not compile.
        TtlNotificationEvent::Fire(&notice);
    }
};

class TtlMetadataContainer : public TtlMetadataBase {
public:
    explicit TtlMetadataContainer(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context);
    ~TtlMetadataContainer() override;
    std::unique_ptr<TtlMetadataBase> NewInstance(TtlUpdatablePersistent* owner, TtlBaseSQLContext* context) const override;

    // Takes ownership; indexes and announces the object.
    int Add(std::unique_ptr<TtlMetadataObject> object);
    template <class T>
    T* AddNew()
    {
        // The object is added before the caller can name it, so it is indexed and announced while
        // still nameless. Handlers of the added event cannot rely on its name here, and the
        // setters re-index it afterwards.
        auto object = std::make_unique<T>(this, Context());
        // Taken before the move, which leaves the unique_ptr empty. The returned pointer is for
        // use only, as the container owns the object.
        T* raw = object.get();
        Add(std::move(object));
        return raw;
    }
    void Clear();
    int Count() const { return static_cast<int>(FObjects.size()); }
    TtlMetadataObject* Items(int index) const { return FObjects[static_cast<std::size_t>(index)].get(); }
    int IndexOf(const TtlMetadataObject* object) const;
    // Answers from the address alone, so it accepts a pointer that IndexOf's callers would need to
    // know is alive before using it.
    bool Contains(const TtlMetadataObject* object) const;
    void SetCapacity(int count) { FObjects.reserve(static_cast<std::size_t>(count)); }

    TtlMetadataObject* FindByQualifiedName(const TSQLQualifiedName& name, TtlMetadataKind kind);
    TtlMetadataObject* FindObject(const TSQLQualifiedName& name) { return FindByQualifiedName(name, TtlMetadataKind::Object); }
    // The kind is that of the object itself. A synonym that stands for a table has the kind
    // Synonym and is not found here, though FindObject can find it.
    TtlMetadataObject* FindTable(const TSQLQualifiedName& name) { return FindByQualifiedName(name, TtlMetadataKind::Table); }
    TtlMetadataObject* FindView(const TSQLQualifiedName& name) { return FindByQualifiedName(name, TtlMetadataKind::View); }
    TtlMetadataObject* FindProcedure(const TSQLQualifiedName& name)
    {
        return FindByQualifiedName(name, TtlMetadataKind::Procedure);
    }
    TtlMetadataObject* FindObjectByAltName(std::u16string_view text) { return FHash.FindByAltName(text, TtlMetadataKind::Object); }
    TtlMetadataObject* FindObjectByParts(const TastTokenIdentifier* name, const TastTokenIdentifier* schema,
                                         const TSQLQualifiedName* database)
    {
        return FHash.FindByParts(name, schema, database, TtlMetadataKind::Object);
    }
    TtlMetadataObjectHash& Hash() { return FHash; }
    int CalcUsedBuckets() const { return FHash.CalcUsedBuckets(); }
    void RebuildHash();

    bool Offline() const { return FOffline; }
    // Sets the very flag that Offline() returns: passing true keeps objects from loading their
    // fields on first use.
    void SetLoadingFlag(bool value) { FOffline = value; }
    bool HasStoredObjects() const { return FHasStoredObjects; }
    bool IsObjectVisible(TtlMetadataObject& object);
    void LoadAllFields();

    TSQLQualifiedName& DefaultDatabase() const { return *FDefaultDatabase; }
    void SetDefaultDatabase(const TSQLQualifiedName* name);
    TSQLIdentifiersCollection& DefaultSchemas() const { return *FDefaultSchemas; }
    TtlMetadataQualifiedNamesList& CustomAggregateFunctions() const { return *FCustomAggregateFunctions; }

    // Receives the answer by reference and may change it. Like the other std::function members it
    // holds a single handler, and calling it while unset throws, so it has to be tested first.
    std::function<void(TtlMetadataContainer*, TtlMetadataObject*, bool& visible)> GetMetadataObjectVisible;
    TtlMetadataObjectNotification OnObjectAdded, OnObjectRemoved;
    // Loading and loaded have these single-handler slots only, whereas added and removed also have
    // multicast events for several subscribers.
    TtlMetadataObjectNotification OnObjectMetadataLoading, OnObjectMetadataLoaded;
    TtlMetadataObjectNotificationEvent& ObjectAddedEvent() { return FObjectAddedEvent; }
    TtlMetadataObjectNotificationEvent& ObjectRemovedEvent() { return FObjectRemovedEvent; }

    void Assign(const TtlMetadataBase& source) override;

    // The metadata XML text (root element "metadata").
    std::u16string GetXML();
    void SetXML(std::u16string_view text);
    pugi::xml_node WriteToXML(pugi::xml_node parent, const char* tag) override;
    void LoadXMLDocument(std::u16string_view text);
    void ReadFromXML(const pugi::xml_node& element);

private:
    // Owns the objects and gives them their order. FMembers and FHash refer to the same objects,
    // so adding or removing one has to update all three together.
    std::vector<std::unique_ptr<TtlMetadataObject>> FObjects;
    // Membership by address: answered in constant time and without touching the object, so a
    // binding to an object freed meanwhile can be tested safely.
    std::unordered_set<const TtlMetadataObject*> FMembers;
    TtlMetadataObjectHash FHash;
    bool FOffline = false;
    bool FHasStoredObjects = false;
    std::unique_ptr<TSQLQualifiedName> FDefaultDatabase;
    std::unique_ptr<TSQLIdentifiersCollection> FDefaultSchemas;
    std::unique_ptr<TtlMetadataQualifiedNamesList> FCustomAggregateFunctions;
    TtlMetadataObjectNotificationEvent FObjectAddedEvent, FObjectRemovedEvent;
};

} // namespace orvex

namespace orvex {

// Sort comparers of metadata objects (negative, 0 or positive) for the add-object dialog and the
// metadata tree.
int CompareIdentifierTexts(const TastTokenIdentifier& a, const TastTokenIdentifier& b);
// Links first (none before one), then fewer parts first, then the parts from the outermost inward.
int CompareQualifiedNamesForSort(const TSQLQualifiedName& a, const TSQLQualifiedName& b);
// table 0, view 1, procedure 2, synonym 3, any other kind last.
int MetadataObjectKindOrder(const TtlMetadataObject& object);
// Compares the order numbers above: a table (0) against a procedure (2) gives a negative result.
// Like the comparers below it returns a sign, not a bool, so a sort predicate must test for a
// result below 0, because a positive one would also convert to true.
int CompareMetadataObjectKinds(const TtlMetadataObject& a, const TtlMetadataObject& b);
int CompareMetadataObjectsByName(const TtlMetadataObject& a, const TtlMetadataObject& b);
int CompareMetadataObjectsByKindName(const TtlMetadataObject& a, const TtlMetadataObject& b);
int CompareMetadataObjectsBySchemaKindName(const TtlMetadataObject& a, const TtlMetadataObject& b);

} // namespace orvex
