// The metadata container: the name index, partial names, objects, fields, relations and synonyms.
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

namespace orvex::test {
namespace {

// Exercises the metadata container from adding objects through renaming, lookup, copying, clearing
// and sorting. The fixture ties a dialect, a context and a container together, and the tests fill
// the container with Add and then look objects up through parsed names. A name written in part is
// completed with the container's default database and schemas, so these defaults shape many
// results here. Synonyms hand out the fields and relations of the object they lead to, and loading
// is tested by the error raised when a provider is lacking.
struct ContainerFixture {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    // Declared after Context, so it is built with a live context and destroyed before it.
    TtlMetadataContainer Container{nullptr, &Context};
    TtlBaseSQLContext* C = &Context;
    ContainerFixture()
    {
        Context.SetSyntaxProvider(&Provider);
        Context.SetMetadataContainer(&Container);
    }
    // The body runs before the members are destroyed, so the context lets go of the container
    // while both still exist. Without it the context would keep the address of a container that is
    // destroyed first.
    ~ContainerFixture() { Context.SetMetadataContainer(nullptr); }

    // The object enters the container unnamed and gets its names afterwards, so each call also
    // relies on SetNames moving it to the right place in the name index.
    template <class T = TtlMetadataTable>
    T* Add(std::u16string_view database, std::u16string_view schema, std::u16string_view name)
    {
        T* object = Container.AddNew<T>();
        object->SetNames(database, schema, name);
        return object;
    }
    // "a.b.c" as written
    std::unique_ptr<TSQLQualifiedName> Name(std::u16string_view text) { return Context.ParseQualifiedName(text); }
    // Gives the full name of the object found, not the name asked for, so a test can see which
    // object a partial name was completed to. "-" stands for no match.
    std::u16string Found(std::u16string_view text)
    {
        TtlMetadataObject* object = Container.FindObject(*Name(text));
        return object == nullptr ? u"-" : object->QualifiedName().Clone(C)->GetSQLText();
    }
};

TEST(MetadataHash, NameHashesAndBuckets)
{
    // The values fit a hash that shifts the sum so far left by two bits and then xors in the
    // upper-case character. For "ab", 65 becomes 260, and 260 xor 66 is 326. The bucket is the
    // hash modulo 1024: 96843 - 94 * 1024 = 587. "a" and "A" must agree, or lookups that ignore
    // case would search different buckets.
    struct Case {
        std::u16string_view Text;
        std::uint32_t Hash, Bucket;
    } cases[] = {{u"a", 65, 65}, {u"A", 65, 65}, {u"ab", 326, 326}, {u"orders", 96843, 587}};
    ContainerFixture f;
    for (const Case& c : cases) {
        EXPECT_EQ(HashMetadataName(c.Text), c.Hash) << U8(c.Text);
        EXPECT_EQ(f.Container.Hash().BucketOfText(c.Text), c.Bucket) << U8(c.Text);
    }
    // An object without a name is indexed too, in bucket 1023, and it is the only one there.
    TtlMetadataTable* unnamed = f.Add(u"", u"", u"");
    EXPECT_EQ(f.Container.Hash().Bucket(1023).Objects, std::vector<TtlMetadataObject*>{unnamed});
}

TEST(MetadataHash, RenamesMoveObjectsBetweenBuckets)
{
    ContainerFixture f;
    TtlMetadataTable* t = f.Add(u"", u"", u"orders");
    EXPECT_EQ(f.Container.FindObject(*f.Name(u"orders")), t);
    // The test keeps ownership of the identifier and passes only a raw pointer to SetName.
    auto name = TastTokenIdentifier::CreateWith(f.C, false, u"sales");
    t->SetName(name.get());
    EXPECT_EQ(f.Container.FindObject(*f.Name(u"orders")), nullptr);
    EXPECT_EQ(f.Container.FindObject(*f.Name(u"sales")), t);
    // 587 is the bucket of "orders" in the table of the previous test. The rename must take the
    // object out of it, not just add it to the bucket of "sales".
    EXPECT_TRUE(f.Container.Hash().Bucket(587).Objects.empty());

    // The alternative name has a lookup of its own that ignores case. Setting it to an empty text
    // takes the object out of that lookup again.
    t->SetAltName(u"Sales Orders");
    EXPECT_EQ(f.Container.FindObjectByAltName(u"SALES orders"), t);
    t->SetAltName(u"");
    EXPECT_EQ(f.Container.FindObjectByAltName(u"Sales Orders"), nullptr);
    // A lookup creates the bucket it touches, and it stays counted.
    const int used = f.Container.CalcUsedBuckets();
    // The count grows by exactly one only because no earlier name in this test falls into the
    // bucket of "zz".
    f.Container.FindObject(*f.Name(u"zz"));
    EXPECT_EQ(f.Container.CalcUsedBuckets(), used + 1);
}

TEST(MetadataContainer, PartialNamesAreCompletedWithTheDefaults)
{
    // With the defaults sales and dbo, "orders" is completed to sales.dbo.orders, while a database
    // that is written, as in other.dbo.orders, is not replaced. The object dbo.customers has no
    // database: it is found when written that way, but "customers" alone does not reach it.
    // Without defaults "dbo.orders" finds nothing, although sales.dbo.orders is stored.
    struct Case {
        bool Defaults;
        std::u16string_view Written, Found;
    } cases[] = {
        {true, u"orders", u"sales.dbo.orders"},  {true, u"dbo.orders", u"sales.dbo.orders"},
        {true, u"sales.dbo.orders", u"sales.dbo.orders"}, {true, u"other.dbo.orders", u"-"},
        {true, u"customers", u"-"},              {true, u"ORDERS", u"sales.dbo.orders"},
        {true, u"dbo.customers", u"dbo.customers"},
        {false, u"orders", u"orders"},           {false, u"dbo.orders", u"-"},
        {false, u"dbo.customers", u"dbo.customers"},
    };
    for (const Case& c : cases) {
        // A fresh container for each case, because both the stored objects and the defaults depend
        // on the case.
        ContainerFixture f;
        f.Add(u"sales", u"dbo", u"orders");
        f.Add(u"", u"dbo", u"customers");
        // The bare "orders" is stored only when there are no defaults. Otherwise it would compete
        // with sales.dbo.orders for the same written name.
        if (!c.Defaults)
            f.Add(u"", u"", u"orders");
        if (c.Defaults) {
            f.Container.SetDefaultDatabase(f.Name(u"sales").get());
            f.Container.DefaultSchemas().AddIdentifierText(u"dbo");
        }
        EXPECT_EQ(U8(f.Found(c.Written)), U8(c.Found)) << U8(c.Written) << (c.Defaults ? " with defaults" : "");
    }
}

TEST(MetadataContainer, EmptyDatabasePartAndKindsInLookups)
{
    ContainerFixture f;
    // Two objects of different kinds share one full name. The view is added first, which decides
    // what FindObject returns below.
    auto* view = f.Add<TtlMetadataView>(u"", u"dbo", u"t");
    auto* table = f.Add<TtlMetadataTable>(u"", u"dbo", u"t");
    auto name = f.Name(u"dbo.t");
    // The lookups for one kind pass over objects of other kinds with the same name, so the table
    // is found behind the view.
    EXPECT_EQ(f.Container.FindTable(*name), table);
    EXPECT_EQ(f.Container.FindView(*name), view);
    EXPECT_EQ(f.Container.FindObject(*name), view);
    // A name that exists only for other kinds gives null, not an object of the wrong kind.
    EXPECT_EQ(f.Container.FindProcedure(*name), nullptr);
    // A database part that is one empty identifier counts as none.
    name->AppendPart(TastTokenIdentifier::CreateWith(f.C, true, u"").release());
    // Name parts run from the object name outwards, so the part appended third is the database. If
    // the empty one were compared as a real database name, the lookup would no longer match.
    EXPECT_EQ(f.Container.FindTable(*name), table);
}

TEST(MetadataContainer, ClearAnnouncesEveryObjectLastFirst)
{
    ContainerFixture f;
    f.Add(u"", u"", u"a");
    f.Add(u"", u"", u"b");
    f.Container.CustomAggregateFunctions().Add(*f.Name(u"median"));
    std::vector<std::u16string> added, removed;
    // Both ways of being notified write to the same list, the listener with a "!" added, so the
    // list shows their order as well as the order of the objects.
    f.Container.OnObjectRemoved = [&](TtlMetadataContainer*, TtlMetadataObject* o) { removed.push_back(o->GetNameText()); };
    struct Listener {
        std::vector<std::u16string>* Names;
        // The sender passed to the event is the notice that carries the object, not the container,
        // hence the cast.
        void Removed(void* sender) { Names->push_back(static_cast<TtlMetadataObjectNotice*>(sender)->Object->GetNameText() + u"!"); }
    } listener{&removed};
    f.Container.ObjectRemovedEvent().Add(MakeMethod<&Listener::Removed>(&listener));
    EXPECT_TRUE(f.Container.HasStoredObjects());
    f.Container.Clear();
    // Each object is announced to the callback first and then to the event, before the next one is
    // taken. Its name can still be read at that moment, so it must not be destroyed before both
    // have run.
    EXPECT_EQ(removed, (std::vector<std::u16string>{u"b", u"b!", u"a", u"a!"}));
    EXPECT_FALSE(f.Container.HasStoredObjects());
    EXPECT_EQ(f.Container.Count(), 0);
    // Clear removes the stored objects but keeps the custom aggregate functions.
    EXPECT_EQ(f.Container.CustomAggregateFunctions().Count(), 1);
    // The name index has to be emptied along with the objects, or this lookup would return a
    // pointer to a removed one.
    EXPECT_EQ(f.Container.FindObject(*f.Name(u"a")), nullptr);
}

TEST(MetadataContainer, AssignCopiesObjectsAndIndexesThem)
{
    ContainerFixture f;
    auto* t = f.Add(u"", u"dbo", u"orders");
    t->SetAltName(u"Orders");
    t->OwnFields().AddFieldByText(u"id");
    f.Container.DefaultSchemas().AddIdentifierText(u"dbo");
    // The copy shares the context, but the context still refers to the fixture's container as its
    // own.
    TtlMetadataContainer copy(nullptr, f.C);
    copy.Assign(f.Container);
    ASSERT_EQ(copy.Count(), 1);
    // The objects are duplicated, not shared, so the copy holds its own table.
    EXPECT_NE(copy.Items(0), t);
    // The bare name reaches dbo.orders by way of the default schema dbo. Both lookups must give
    // the new object, which shows that the copy's indexes do not point into the source.
    EXPECT_EQ(copy.FindObject(*f.Name(u"orders")), copy.Items(0));
    EXPECT_EQ(copy.FindObjectByAltName(u"orders"), copy.Items(0));
    EXPECT_EQ(copy.Items(0)->GetFields().Count(), 1);
    // The Loaded flag travels with the fields. A copy without it would ask a provider for fields
    // it already has.
    EXPECT_TRUE(copy.Items(0)->GetFields().Loaded);
    // A copied object must name its new container, not the one it was copied from.
    EXPECT_EQ(copy.Items(0)->Container(), &copy);
}

TEST(MetadataFields, AddingAndFindingFields)
{
    ContainerFixture f;
    auto* t = f.Add(u"", u"", u"t");
    TtlMetadataFieldsList& fields = t->OwnFields();
    EXPECT_FALSE(fields.Loaded);
    TtlMetadataField* id = fields.AddFieldByText(u"id");
    // Adding a field by hand marks the list as loaded, which keeps EnsureFieldsLoaded from asking
    // a provider for it.
    EXPECT_TRUE(fields.Loaded);
    EXPECT_EQ(id->FieldType, ftUnknown);
    EXPECT_EQ(id->Size, 0);
    EXPECT_TRUE(id->Nullable);
    EXPECT_FALSE(id->ReadOnly);
    fields.AddFieldByText(u"a.b");
    EXPECT_EQ(fields.IndexOfName(u"ID"), 0);
    EXPECT_EQ(fields.IndexOfName(u"a.b"), 1);
    // An empty text is refused with an exception instead of giving a field without a name.
    EXPECT_THROW(fields.AddFieldByText(u""), Exception);
    // A text with spaces is no plain identifier, so NameStr gives it in quotes and
    // NameStrNotQuoted gives the bare text.
    id->SetNameStr(u"a b c");
    EXPECT_EQ(id->NameStr(), u"\"a b c\"");
    EXPECT_EQ(id->NameStrNotQuoted(), u"a b c");

    TtlFieldDef definition;
    definition.Name = u"Total";
    definition.DataType = ftFloat;
    // Required is the opposite of Nullable, so true here must arrive as Nullable false.
    definition.Required = true;
    TtlMetadataField* total = fields.AddFieldFromFieldDef(definition);
    EXPECT_FALSE(total->Nullable);
    EXPECT_EQ(total->FieldType, ftFloat);
}

TEST(MetadataFields, IndexOfNameWithoutProviderComparesOnePartNames)
{
    // No syntax provider is set, so the searched text cannot be taken apart by a dialect and is
    // compared as one whole name.
    TtlBaseSQLContext context;
    TtlMetadataFieldsList fields(nullptr, &context);
    auto one = NewNode<TSQLQualifiedName>(&context);
    one->AddPart(u"orders", false);
    auto two = NewNode<TSQLQualifiedName>(&context);
    two->AddPart(u"orders", false);
    two->AddPart(u"x", false);
    fields.AddField(two.get());
    fields.AddField(one.get());
    // Index 0 holds a name of two parts whose first part is also "orders". It is passed over, and
    // the one-part name at index 1 is found without regard to case.
    EXPECT_EQ(fields.IndexOfName(u"ORDERS"), 1);
    EXPECT_EQ(fields.IndexOfName(u"other"), -1);
}

TEST(MetadataObjects, FieldLoadingNeedsProvidersUnlessLoaded)
{
    ContainerFixture f;
    auto* t = f.Add(u"", u"", u"t");
    int loaded = 0;
    f.Container.OnObjectMetadataLoaded = [&](TtlMetadataContainer*, TtlMetadataObject*) { ++loaded; };
    try {
        t->EnsureFieldsLoaded();
        // FAIL leaves the test at once, so a missing exception is reported here and the checks
        // after the handler do not run.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Metadata provider is not specified");
    }
    // A failed load must leave the list marked as not loaded and must not fire the loaded
    // callback, so that a later attempt can still be made.
    EXPECT_FALSE(t->GetFields().Loaded);
    EXPECT_EQ(loaded, 0);
    t->OwnFields().AddFieldByText(u"x");
    // There is still no metadata provider. The call succeeds only because the field added above
    // has marked the list as loaded.
    EXPECT_NO_THROW(t->EnsureFieldsLoaded());

    // This context has neither provider. The message shows that the syntax provider is checked
    // before the metadata provider.
    TtlBaseSQLContext bare;
    TtlMetadataContainer container(nullptr, &bare);
    TtlMetadataTable* u = container.AddNew<TtlMetadataTable>();
    try {
        u->EnsureFieldsLoaded();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Syntax provider is not specified");
    }
}

TEST(MetadataObjects, QualifiedNamesSkipDefaultPrefixes)
{
    ContainerFixture f;
    f.Container.SetDefaultDatabase(f.Name(u"sales").get());
    f.Container.DefaultSchemas().AddIdentifierText(u"dbo");
    // A prefix is dropped only when it equals the default and nothing outside it has to be
    // written. So other.dbo.t keeps its schema although dbo is the default, because "other.t"
    // would read as schema and table.
    struct Case {
        std::u16string_view Database, Schema;
        TtlObjectPrefixSkipping Mode;
        std::u16string_view Written;
    } cases[] = {
        {u"sales", u"dbo", TtlObjectPrefixSkipping::opsSkipAll, u"t"},
        {u"sales", u"dbo", TtlObjectPrefixSkipping::opsSkipDatabase, u"dbo.t"},
        {u"sales", u"dbo", TtlObjectPrefixSkipping::opsSkipNone, u"sales.dbo.t"},
        {u"other", u"dbo", TtlObjectPrefixSkipping::opsSkipAll, u"other.dbo.t"},
        {u"sales", u"hr", TtlObjectPrefixSkipping::opsSkipAll, u"hr.t"},
    };
    for (const Case& c : cases) {
        // All five tables go into the same container, and the first three have identical names.
        // That does no harm because the name is built from the returned object, without a lookup.
        auto* t = f.Add(c.Database, c.Schema, u"t");
        auto name = t->BuildQualifiedName(true, true, c.Mode, true);
        EXPECT_EQ(U8(name->GetSQLText()), U8(c.Written));
    }
}

TEST(MetadataSynonyms, FieldsComeFromTheObjectTheChainEndsAt)
{
    ContainerFixture f;
    auto* table = f.Add(u"", u"dbo", u"orders");
    table->OwnFields().AddFieldByText(u"id");
    auto* direct = f.Add<TtlMetadataSynonym>(u"", u"dbo", u"s1");
    direct->SetReferencedNames(u"", u"dbo", u"orders");
    auto* chained = f.Add<TtlMetadataSynonym>(u"", u"dbo", u"s2");
    chained->SetReferencedNames(u"", u"dbo", u"s1");
    auto* dangling = f.Add<TtlMetadataSynonym>(u"", u"dbo", u"s3");
    dangling->SetReferencedNames(u"", u"dbo", u"missing");
    EXPECT_EQ(direct->GetReferencedObject(), table);
    // The addresses are compared: a synonym returns the very list of its target, not a copy of it.
    EXPECT_EQ(&direct->GetFields(), &table->OwnFields());
    // s2 refers to s1 and s1 to orders, so the chain is followed to its end and not just one step.
    EXPECT_EQ(&chained->GetFields(), &table->OwnFields());
    // When the target does not exist, the synonym falls back to its own lists, which are empty
    // here, so callers get a valid reference in any case.
    EXPECT_EQ(&dangling->GetFields(), &dangling->OwnFields());
    EXPECT_EQ(dangling->GetFields().Count(), 0);
    EXPECT_EQ(&dangling->GetRelations(), &dangling->OwnRelations());
}

TEST(MetadataSynonyms, RingsOfSynonymsAreUnresolved)
{
    ContainerFixture f;
    f.Container.SetLoadingFlag(true);
    auto* a = f.Add<TtlMetadataSynonym>(u"", u"dbo", u"a");
    auto* b = f.Add<TtlMetadataSynonym>(u"", u"dbo", u"b");
    auto* self = f.Add<TtlMetadataSynonym>(u"", u"dbo", u"self");
    // Two shapes of ring are built: a and b refer to each other, and self refers to itself.
    // Following references must stop on both.
    a->SetReferencedNames(u"", u"dbo", u"b");
    b->SetReferencedNames(u"", u"dbo", u"a");
    self->SetReferencedNames(u"", u"dbo", u"self");
    EXPECT_EQ(&a->GetFields(), &a->OwnFields());
    EXPECT_EQ(&b->GetRelations(), &b->OwnRelations());
    EXPECT_EQ(&self->GetFields(), &self->OwnFields());
    EXPECT_THROW(a->EnsureFieldsLoaded(), Exception); // asks the server for its own columns
    // Writing a synonym includes the fields of its target, so it follows the same references and
    // must also come to an end on a ring.
    EXPECT_NO_THROW(f.Container.GetXML());
}

TEST(MetadataRelations, CardinalityTextsAndDuplicates)
{
    EXPECT_EQ(CardinalityToText(cardNone), u"");
    EXPECT_EQ(CardinalityToText(cardOne), u"1");
    EXPECT_EQ(CardinalityToText(cardMany), u"*");
    // Blanks around the text are ignored, and a text that is neither "1" nor "*" gives cardNone
    // instead of an error.
    EXPECT_EQ(TextToCardinality(u" 1 "), cardOne);
    EXPECT_EQ(TextToCardinality(u"*"), cardMany);
    EXPECT_EQ(TextToCardinality(u"n"), cardNone);

    ContainerFixture f;
    auto* t = f.Add(u"", u"dbo", u"orders");
    TtlMetadataRelation* r = t->OwnRelations().AddNew();
    // A new relation starts as one to many, so code that wants another cardinality has to set it.
    EXPECT_EQ(r->KeyCardinality(), cardOne);
    EXPECT_EQ(r->ChildCardinality(), cardMany);
    r->KeyFields().Add(*f.Name(u"id"));
    r->ChildFields().Add(*f.Name(u"order_id"));
    auto schema = TastTokenIdentifier::CreateWith(f.C, false, u"dbo");
    auto child = TastTokenIdentifier::CreateWith(f.C, false, u"lines");
    r->SetChildSchema(schema.get());
    r->SetChildName(child.get());
    EXPECT_EQ(r->ChildQualifiedName().Clone(f.C)->GetSQLText(), u"dbo.lines");
    // The key is written "ID" here and "id" in the relation, so the match has to ignore case.
    TtlMetadataQualifiedNamesList keys(nullptr, f.C), children(nullptr, f.C);
    keys.Add(*f.Name(u"ID"));
    children.Add(*f.Name(u"order_id"));
    EXPECT_EQ(t->OwnRelations().IndexOfRelation(keys, nullptr, schema.get(), child.get(), children), 0);
    // The relation has one child field and the list now has two. The field lists must match in
    // full, so a longer list counts as another relation.
    children.Add(*f.Name(u"x"));
    EXPECT_EQ(t->OwnRelations().IndexOfRelation(keys, nullptr, schema.get(), child.get(), children), -1);
}

TEST(MetadataProcedures, ParametersAndProbeQuery)
{
    ContainerFixture f;
    auto* p = f.Add<TtlMetadataProcedure>(u"", u"dbo", u"report");
    // Without parameters there is no probe query, and the empty text tells the caller so.
    EXPECT_EQ(p->GetFieldsProbeSQL(u""), u"");
    TtlMetadataParametersList& parameters = p->Parameters();
    EXPECT_FALSE(parameters.Loaded);
    parameters.AddNew()->Name().SetText(u"from");
    EXPECT_TRUE(parameters.Loaded);
    parameters.AddNew()->Name().SetText(u"to");
    // Each parameter becomes a null argument, two in this case, and the parameter names are not
    // used. The condition 0<>0 is false for every row, so the query yields the columns without any
    // data.
    EXPECT_EQ(p->GetFieldsProbeSQL(u""), u"select * from dbo.report(null,null) a where 0<>0");

    TtlMetadataParametersList copy(nullptr, f.C);
    copy.Assign(parameters);
    EXPECT_TRUE(copy.Loaded);
    ASSERT_EQ(copy.Count(), 2);
    // Assign duplicates the parameters and takes over the Loaded flag.
    EXPECT_NE(copy.Items(0), parameters.Items(0));
    EXPECT_EQ(copy.Items(1)->Name().Text(), u"to");
}

TEST(MetadataSorting, ComparersOrderByKindSchemaAndName)
{
    // "Alpha" and "ALPHA" differ only in case, and "aaa" is the only object with a database, so it
    // comes last by name although it is first in the alphabet.
    ContainerFixture f;
    auto* view = f.Add<TtlMetadataView>(u"", u"a", u"Alpha");
    auto* table = f.Add<TtlMetadataTable>(u"", u"b", u"zeta");
    auto* synonym = f.Add<TtlMetadataSynonym>(u"", u"a", u"beta");
    auto* procedure = f.Add<TtlMetadataProcedure>(u"", u"a", u"ALPHA");
    auto* other = f.Add<TtlMetadataTable>(u"db", u"a", u"aaa");
    std::vector<TtlMetadataObject*> objects{view, table, synonym, procedure, other};
    auto sorted = [&](int (*compare)(const TtlMetadataObject&, const TtlMetadataObject&)) {
        std::vector<TtlMetadataObject*> list = objects;
        // The sort is stable, so objects the comparer calls equal keep the order in which they
        // were added.
        std::stable_sort(list.begin(), list.end(), [&](auto* a, auto* b) { return compare(*a, *b) < 0; });
        std::vector<std::u16string> names;
        for (auto* o : list)
            names.push_back(o->GetNameText());
        return names;
    };
    // Fewer database parts first; names without regard to case.
    EXPECT_EQ(sorted(CompareMetadataObjectsByName), (std::vector<std::u16string>{u"Alpha", u"ALPHA", u"beta", u"zeta", u"aaa"}));
    // Kinds come in the order table, view, procedure, synonym. Between the two tables, zeta
    // precedes aaa because it has no database.
    EXPECT_EQ(sorted(CompareMetadataObjectsByKindName),
              (std::vector<std::u16string>{u"zeta", u"aaa", u"Alpha", u"ALPHA", u"beta"}));
    // The schema is compared before the kind, so the table zeta in schema b follows the view,
    // procedure and synonym of schema a.
    EXPECT_EQ(sorted(CompareMetadataObjectsBySchemaKindName),
              (std::vector<std::u16string>{u"Alpha", u"ALPHA", u"beta", u"zeta", u"aaa"}));
    EXPECT_EQ(CompareMetadataObjectKinds(*table, *other), 0);
    EXPECT_EQ(MetadataObjectKindOrder(*synonym), 3);
}

} // namespace
} // namespace orvex::test
