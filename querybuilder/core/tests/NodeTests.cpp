// Syntax-tree nodes: the child-field registry, copies, walks, extenders, token lists,
// identifiers with their quoting rule, collections and their XML form.
#include "platform/base/Utf.h"
#include "querybuilder/core/Statistics.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace orvex::test {
namespace {

// Returns the base node type, so that the result can be moved straight into setters such as
// SetLeft.
std::unique_ptr<TastNode> Ident(TtlBaseSQLContext& c, std::u16string_view text, bool quoted = false)
{
    return TastTokenIdentifier::CreateWith(&c, quoted, text);
}

std::u16string Sql(TastNode& node, TSQLBuilder& builder)
{
    return NodeToSQLText(node, builder);
}

// Add returns the index of the new entry. Capacity starts at four and doubles when full: the fifth
// field makes it 8 and the ninth 16, while exactly eight still fit in 8.
TEST(NodeTest, RegistryCapacityDoublesFromFour)
{
    struct Case {
        int Fields;
        int Capacity;
    };
    for (const Case c : {Case{4, 4}, Case{5, 8}, Case{8, 8}, Case{9, 16}}) {
        TastFieldsList list;
        for (int i = 0; i < c.Fields; ++i)
            EXPECT_EQ(list.Add(&TastNode::Class), i);
        EXPECT_EQ(list.Capacity(), c.Capacity) << c.Fields;
    }
}

// A class's fields follow those of its ancestors, so a slot number from MiniPair stays valid in a
// MiniTriple. The registering class kept with each slot is what lets nodes of related classes be
// matched field by field.
TEST(NodeTest, FieldsAreRegisteredParentsFirstWithTheirRegisteringClass)
{
    TtlBaseSQLContext context;
    auto triple = NewNode<MiniTriple>(&context);
    const TastFieldsList& fields = triple->FieldsList();
    ASSERT_EQ(fields.Count(), 4);
    EXPECT_EQ(fields.ClassAt(0), &TastNode::Class) << "the extender";
    EXPECT_EQ(fields.ClassAt(1), &MiniPair::Class);
    EXPECT_EQ(fields.ClassAt(2), &MiniPair::Class);
    EXPECT_EQ(fields.ClassAt(3), &MiniTriple::Class);
}

TEST(NodeTest, AssignDeepCopiesAndClearsFieldsAnAncestorDoesNotHave)
{
    Dialect d;
    auto source = NewNode<MiniTriple>(&d.Context);
    source->SetLeft(Ident(d.Context, u"a"));
    source->SetRight(Ident(d.Context, u"b"));
    source->SetThird(Ident(d.Context, u"c"));
    auto copy = source->Clone(&d.Context);
    auto* triple = static_cast<MiniTriple*>(copy.get());
    // Different child pointers show that the children were copied too; the change to the copy
    // below must not reach the source.
    ASSERT_NE(triple->Left(), source->Left());
    static_cast<TastTokenIdentifier*>(triple->Left())->SetText(u"changed");
    EXPECT_EQ(static_cast<TastTokenIdentifier*>(source->Left())->Text(), u"a");
    source.reset();
    EXPECT_EQ(static_cast<TastTokenIdentifier*>(triple->Third())->Text(), u"c") << "the copy outlives its source";

    // The assigned pair has only a left child. Right is cleared because it is null in the source,
    // and Third because MiniPair has no such field.
    auto pair = NewNode<MiniPair>(&d.Context);
    pair->SetLeft(Ident(d.Context, u"x"));
    triple->Assign(*pair);
    EXPECT_EQ(static_cast<TastTokenIdentifier*>(triple->Left())->Text(), u"x");
    EXPECT_EQ(triple->Right(), nullptr);
    EXPECT_EQ(triple->Third(), nullptr) << "a field the ancestor does not register is cleared";

    // Asking for a node of this class by its class object throws instead of returning null.
    EXPECT_THROW(NewNodeOfClass(TSQLFromSource::Class, &d.Context), Exception);
}

// The tree is a with children b and C, and b with children D and E. The result is b, C, D, E:
// level by level, not the depth-first b, D, E, C, and without the starting node itself.
TEST(NodeTest, CollectDescendantsListsEachNodesChildrenTogether)
{
    TtlBaseSQLContext context;
    auto a = NewNode<MiniPair>(&context);
    auto b = NewNode<MiniPair>(&context);
    // Kept as a bare pointer because b is moved into the tree before the comparison.
    TastNode* bp = b.get();
    b->SetLeft(Ident(context, u"D"));
    b->SetRight(Ident(context, u"E"));
    a->SetLeft(std::move(b));
    a->SetRight(Ident(context, u"C"));
    std::vector<TastNodeBase*> all;
    CollectDescendants(a.get(), all);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], bp);
    EXPECT_EQ(static_cast<TastToken*>(all[1])->Text(), u"C");
    EXPECT_EQ(static_cast<TastToken*>(all[2])->Text(), u"D");
    EXPECT_EQ(static_cast<TastToken*>(all[3])->Text(), u"E");
    int visited = 0;
    // The callback is a plain function with a data pointer, so the counter is passed through that
    // pointer rather than captured.
    ForEachDescendant(a.get(), [](void* data, TastNodeBase*) { ++*static_cast<int*>(data); }, &visited);
    EXPECT_EQ(visited, 4);
}

TEST(NodeTest, NilChildWritesNothingAndInsertedSpacesPrecedeTheirToken)
{
    TtlBaseSQLContext context;
    TSQLBuilder builder;
    builder.BeginBuild();
    builder.AddSymbol(u"x");
    // The true asks for a space after the child, but a null child suppresses that as well, hence
    // "xy" and not "x y".
    TastNodeBase::BuildChildSQL(nullptr, builder, true, builder.MainQueryFormat());
    builder.AddSymbol(u"y");
    EXPECT_EQ(builder.Text(), u"xy");

    auto list = NewNode<TastTokenList>(&context);
    list->AddKeyword(u"From");
    // Inserting with a space puts two items at the front, the space and then the keyword, which
    // makes three together with From.
    list->InsertKeyword(0, u"Select", 2, true);
    ASSERT_EQ(list->Count(), 3);
    ASSERT_TRUE(list->Items(0)->InheritsFrom(TastNodeSpace::Class));
    EXPECT_EQ(static_cast<TastNodeSpace*>(list->Items(0))->Kind, 2);
    EXPECT_EQ(static_cast<TastToken*>(list->Items(1))->Text(), u"Select");
    list->AddSymbol(u"*", true, 3);
    list->AddNewLine();
    list->AddNumber(u"1");
    // Nothing separates the two keywords, because From was added without a space of its own. The
    // text starts afresh although the builder already holds "xy".
    EXPECT_EQ(Sql(*list, builder), u" SelectFrom *\r\n1");
}

// MiniQuad has no extender of its own. With ancestors allowed, the search meets MiniTriple before
// MiniPair and so returns the note extender.
TEST(NodeTest, ExtenderLookupTakesTheNearestRegisteredAncestor)
{
    MiniSyntaxProvider provider;
    provider.RegisterExtender(MiniPair::Class, MiniPairExtender::Class);
    provider.RegisterExtender(MiniTriple::Class, MiniPairExtenderNote::Class);
    EXPECT_EQ(provider.FindExtenderClass(MiniQuad::Class, true), &MiniPairExtenderNote::Class);
    // With false only an exact match counts, so an inherited registration is not found.
    EXPECT_EQ(provider.FindExtenderClass(MiniQuad::Class, false), nullptr);
    EXPECT_EQ(provider.FindExtenderClass(MiniPair::Class, false), &MiniPairExtender::Class);
    // The search goes up the hierarchy only; extenders registered for subclasses do not apply to
    // their base.
    EXPECT_EQ(provider.FindExtenderClass(TastNode::Class, true), nullptr);
    try {
        provider.RegisterExtender(MiniPair::Class, MiniPairExtenderOther::Class);
        // Reached only if the second registration is accepted without an exception.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Extender for \"MiniPair\" already registered!");
    }
    // The refused registration must leave the first one in place.
    EXPECT_EQ(provider.FindExtenderClass(MiniPair::Class, false), &MiniPairExtender::Class);
}

// The extender belongs to the node but follows the context's provider. Each change of provider
// therefore has to replace it, while the node's own children stay as they are.
TEST(NodeTest, NodesFollowTheDialectsExtendersAndKeepCommonChildren)
{
    TtlBaseSQLContext context;
    auto pair = NewNode<MiniPair>(&context);
    pair->SetLeft(Ident(context, u"a"));
    pair->SetRight(Ident(context, u"b"));
    TSQLBuilderFast& b = context.SQLBuilderNoQuotes();
    EXPECT_EQ(Sql(*pair, b), u"a & b") << "no provider: generic printing";

    MiniSyntaxProvider noted, other;
    noted.RegisterExtender(MiniPair::Class, MiniPairExtenderNote::Class);
    other.RegisterExtender(MiniPair::Class, MiniPairExtenderOther::Class);
    context.SetSyntaxProvider(&noted);
    // Setting the provider is enough to give an existing node its extender; it must be there
    // before the note is set through it.
    ASSERT_NE(pair->Extender(), nullptr);
    static_cast<MiniPairExtenderNote*>(pair->Extender())->SetNote(Ident(context, u"n"));
    EXPECT_EQ(Sql(*pair, b), u"Noted n a & b");
    // The new extender is another object of another class. Its note can be taken over because both
    // classes have the slot registered by MiniPairExtenderNote.
    context.SetSyntaxProvider(&other);
    EXPECT_EQ(&pair->Extender()->ClassType(), &MiniPairExtenderOther::Class);
    EXPECT_EQ(Sql(*pair, b), u"Other n a & b") << "the child registered by the common ancestor carries over";
    // The clone gets an extender of its own, including the note.
    auto copy = pair->Clone(&context);
    EXPECT_EQ(Sql(*copy, b), u"Other n a & b");
    // Without a provider the extender goes away and the plain form returns. The context also stops
    // pointing at the two providers, which are declared after it and so destroyed first.
    context.SetSyntaxProvider(nullptr);
    EXPECT_EQ(pair->Extender(), nullptr);
    EXPECT_EQ(Sql(*pair, b), u"a & b");
}

// An unquoted name is one whose case the dialect folds, so it must be folded before it is put in
// quotes, while a quoted name keeps its spelling.
TEST(NodeTest, IdentifierQuotingFollowsModeCaseRuleAndFlags)
{
    using S = TtlIdentCaseSensitivity;
    using Q = TtlIdentQuotation;
    struct Case {
        S Sens;
        Q Mode;
        const char16_t* Text;
        bool Quoted;
        const char16_t* Written;
    };
    // In the upper-case dialect a quoted MYTABLE can be written bare, since folding leaves it
    // unchanged, but MyTable cannot. An unquoted mytable becomes "MYTABLE" once quotes are forced
    // on it. A blank or a keyword also calls for quotes, icNone leaves them out even then, and the
    // case-insensitive dialect never changes the letters. An empty name writes nothing, not even a
    // pair of quotes.
    const Case cases[] = {
        {S::icsSensitiveUpperCase, Q::icIfNeed, u"MYTABLE", true, u"MYTABLE"},
        {S::icsSensitiveUpperCase, Q::icIfNeed, u"MyTable", true, u"\"MyTable\""},
        {S::icsSensitiveUpperCase, Q::icIfNeed, u"mytable", false, u"mytable"},
        {S::icsSensitiveUpperCase, Q::icAll, u"mytable", false, u"\"MYTABLE\""},
        {S::icsSensitiveUpperCase, Q::icAll, u"MyTable", true, u"\"MyTable\""},
        {S::icsSensitiveUpperCase, Q::icNone, u"my table", true, u"my table"},
        {S::icsSensitiveUpperCase, Q::icIfNeed, u"my table", false, u"\"MY TABLE\""},
        {S::icsSensitiveUpperCase, Q::icIfNeed, u"select", false, u"\"SELECT\""},
        {S::icsSensitiveLowerCase, Q::icIfNeed, u"mytable", true, u"mytable"},
        {S::icsSensitiveLowerCase, Q::icIfNeed, u"MyTable", true, u"\"MyTable\""},
        {S::icsSensitiveLowerCase, Q::icAll, u"MyTable", false, u"\"mytable\""},
        {S::icsSensitiveLowerCase, Q::icIfNeed, u"a\"b", true, u"\"a\"\"b\""},
        {S::icsNonSensitive, Q::icIfNeed, u"MyTable", true, u"MyTable"},
        {S::icsNonSensitive, Q::icAll, u"MyTable", false, u"\"MyTable\""},
        {S::icsNonSensitive, Q::icIfNeed, u"My Table", false, u"\"My Table\""},
        {S::icsNonSensitive, Q::icAll, u"", true, u""},
    };
    for (const Case& c : cases) {
        // The case rule is fixed when the provider is made, so each case needs a dialect of its
        // own.
        Dialect d(c.Sens);
        auto id = TastTokenIdentifier::CreateWith(&d.Context, c.Quoted, c.Text);
        TSQLBuilder builder;
        builder.SetQuoteIdentifiers(c.Mode);
        EXPECT_EQ(Sql(*id, builder), c.Written) << U8(c.Text) << " mode " << static_cast<int>(c.Mode) << " case rule "
                                                << static_cast<int>(c.Sens);
    }
}

// With "]" as the closing quote, a]b>>c is written [a]]b>>c]. With the two-character ">>" the same
// text goes out unchanged between << and >>.
TEST(NodeTest, ClosingQuoteIsDoubledOnlyWhenItIsOneCharacter)
{
    MiniSyntaxProvider brackets(TtlIdentCaseSensitivity::icsNonSensitive, u"[", u"]");
    MiniSyntaxProvider doubled(TtlIdentCaseSensitivity::icsNonSensitive, u"<<", u">>");
    for (auto* provider : {&brackets, &doubled}) {
        TtlBaseSQLContext context;
        context.SetSyntaxProvider(provider);
        auto id = TastTokenIdentifier::CreateWith(&context, true, u"a]b>>c");
        TSQLBuilder builder;
        EXPECT_EQ(Sql(*id, builder), provider == &brackets ? u"[a]]b>>c]" : u"<<a]b>>c>>");
    }
}

// The text is read as a user would type it: outer quotes are stripped and set the quoted flag. A
// blank, a keyword or a quote inside the name sets the flag as well and leaves the text alone.
TEST(NodeTest, IdentifiersFromTextAndTheirPlainFlagFollowTheDialect)
{
    Dialect d;
    struct Case {
        const char16_t* Text;
        bool Quoted;
        const char16_t* Stored;
    };
    for (const Case c : {Case{u"abc", false, u"abc"}, Case{u"a b", true, u"a b"}, Case{u"\"Q\"", true, u"Q"},
                         Case{u"select", true, u"select"}, Case{u"x\"y", true, u"x\"y"}}) {
        auto id = TastTokenIdentifier::CreateFromText(&d.Context, c.Text);
        EXPECT_EQ(id->Quoted(), c.Quoted) << U8(c.Text);
        EXPECT_EQ(id->Text(), c.Stored) << U8(c.Text);
    }
    auto id = TastTokenIdentifier::CreateWith(&d.Context, false, u"abc");
    EXPECT_TRUE(id->IsPlain());
    // The same identifier is asked again without a provider, so an answer remembered from the
    // first call would show up here.
    d.Context.SetSyntaxProvider(nullptr);
    EXPECT_FALSE(id->IsPlain()) << "recomputed when the provider changes";
}

// Quoted and unquoted names are compared by what they mean in the dialect. In the upper-case
// dialect an unquoted MyTab stands for MYTAB, so it misses the quoted MyTab, while abc finds the
// quoted ABC.
TEST(NodeTest, IdentifierListsFindNamesByTheContextsComparison)
{
    using S = TtlIdentCaseSensitivity;
    struct Case {
        S Sens;
        const char16_t* Listed;
        bool ListedQuoted;
        const char16_t* Sought;
        bool SoughtQuoted;
        bool Found;
    };
    const Case cases[] = {
        {S::icsNonSensitive, u"Abc", false, u"aBC", false, true},
        {S::icsSensitiveUpperCase, u"Abc", false, u"aBC", false, true},
        {S::icsSensitiveUpperCase, u"MyTab", true, u"MyTab", false, false},
        {S::icsNonSensitive, u"MyTab", true, u"MyTab", false, true},
        {S::icsSensitiveUpperCase, u"ABC", true, u"abc", false, true},
        {S::icsSensitiveLowerCase, u"ABC", false, u"abc", true, true},
    };
    for (const Case& c : cases) {
        Dialect d(c.Sens);
        auto list = NewNode<TastIdentifiersList>(&d.Context);
        // Puts another name first, so that a hit is index 1 and cannot be confused with a search
        // that just returns the start of the list.
        list->Add(Ident(d.Context, u"other"));
        list->Add(Ident(d.Context, c.Listed, c.ListedQuoted));
        auto sought = TastTokenIdentifier::CreateWith(&d.Context, c.SoughtQuoted, c.Sought);
        EXPECT_EQ(list->IndexOf(*sought), c.Found ? 1 : -1) << U8(c.Listed) << " / " << U8(c.Sought);
    }
}

// The case_sens attribute carries the quoted flag: 0 for dbo, and -1 for My Schema, whose blank
// makes it a quoted name.
TEST(NodeTest, IdentifierCollectionsRoundTripThroughXml)
{
    Dialect d;
    auto schemas = NewNode<TSQLIdentifiersCollection>(&d.Context);
    schemas->AddIdentifierText(u"dbo");
    schemas->AddIdentifierText(u"My Schema");
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("metadata");
    schemas->SaveToXML(root, "default_schemas", "item");
    pugi::xml_node saved = root.child("default_schemas");
    EXPECT_STREQ(saved.first_child().attribute("case_sens").value(), "0");
    EXPECT_STREQ(saved.last_child().attribute("name").value(), "My Schema");
    EXPECT_STREQ(saved.last_child().attribute("case_sens").value(), "-1");
    // Only elements with the requested item name are loaded, so this one must not add to the
    // count.
    saved.append_child("other").append_attribute("name").set_value("skipped");
    saved.append_child("item"); // no attributes: an empty identifier

    auto loaded = NewNode<TSQLIdentifiersCollection>(&d.Context);
    // Loading replaces what the list held; the three entries expected below are the two saved
    // names and the empty one.
    loaded->AddIdentifierText(u"dropped");
    loaded->LoadFromXML(saved, "item");
    ASSERT_EQ(loaded->Count(), 3);
    EXPECT_EQ(loaded->Identifier(0)->Text(), u"dbo");
    EXPECT_FALSE(loaded->Identifier(0)->Quoted());
    EXPECT_TRUE(loaded->Identifier(1)->Quoted());
    EXPECT_EQ(loaded->Identifier(2)->Text(), u"");
    // The comparison follows the dialect: dbo is unquoted, so its case does not matter.
    EXPECT_TRUE(loaded->ContainsText(u"DBO"));
    EXPECT_FALSE(loaded->ContainsText(u"guest"));

    pugi::xml_document other;
    // The flag may also be given as a word, and the capital in True makes no difference.
    ASSERT_TRUE(other.load_string("<n><item name='a' case_sens='True'/><item name='b' case_sens='false'/></n>"));
    loaded->LoadFromXML(other.child("n"), "item");
    EXPECT_TRUE(loaded->Identifier(0)->Quoted());
    EXPECT_FALSE(loaded->Identifier(1)->Quoted());
}

TEST(NodeTest, QualifiedNamesStoreTheirPartsRightmostFirst)
{
    Dialect d(TtlIdentCaseSensitivity::icsNonSensitive);
    auto name = NewNode<TSQLQualifiedName>(&d.Context);
    // Each new part becomes the object name and moves the others outward.
    name->AddPart(u"db", false);
    name->AddPart(u"dbo", false);
    name->AddPart(u"t", false);
    EXPECT_EQ(name->GetSQLText(), u"db.dbo.t");
    // The link is printed after the parts but is not one of them, so GetPartsText leaves it out.
    name->SetDatabaseLink(TastTokenIdentifier::CreateWith(&d.Context, false, u"lnk"));
    EXPECT_EQ(name->GetSQLText(), u"db.dbo.t@lnk");
    EXPECT_EQ(name->GetPartsText(), u"db.dbo.t");
    auto prefix = NewNode<TSQLQualifiedName>(&d.Context);
    prefix->AddPart(u"db", false);
    prefix->AddPart(u"DBO", false);
    // A prefix is matched from the outermost part inwards and without regard to case here, so
    // db.DBO fits db.dbo.t. The name dbo.t, tried below, is only its tail.
    EXPECT_TRUE(name->HasPrefix(*prefix));
    auto notPrefix = NewNode<TSQLQualifiedName>(&d.Context);
    notPrefix->AddPart(u"dbo", false);
    notPrefix->AddPart(u"t", false);
    EXPECT_FALSE(name->HasPrefix(*notPrefix));

    pugi::xml_document doc;
    name->SaveToXML(doc, "name", "item");
    // The XML follows the storage order, so the object's own name is the first child.
    EXPECT_STREQ(doc.child("name").first_child().attribute("name").value(), "t");
    auto loaded = NewNode<TSQLQualifiedName>(&d.Context);
    loaded->LoadFromXML(doc.child("name"), "item");
    EXPECT_EQ(loaded->GetSQLText(), u"db.dbo.t") << "the link is not part of the XML form";

    TSQLQualifiedNamesList names(&d.Context, true);
    names.AddName(u"b", false);
    names.Add(loaded->Clone(&d.Context).release());
    names.AddName(u"A", false);
    names.Sort();
    EXPECT_EQ(names.Items(0)->GetSQLText(), u"A");
    EXPECT_EQ(names.Items(2)->GetSQLText(), u"db.dbo.t");
    // The list holds the copy loaded from XML, which has no link, so only that form is found;
    // after sorting it is the last of the three.
    EXPECT_EQ(names.IndexOf(*name), -1) << "the link makes it a longer name";
    EXPECT_EQ(names.IndexOf(*loaded), 2);
    pugi::xml_document listDoc;
    names.SaveToXML(listDoc, "names", "name");
    TSQLQualifiedNamesList reloaded(&d.Context, true);
    reloaded.LoadFromXML(listDoc.child("names"), "name");
    EXPECT_EQ(reloaded.Count(), 3);
}

// AddUsage returns true only when it adds an object. The second and third calls for t find the
// first entry, and aliasA is not stored twice, which leaves two objects and two aliases on t.
TEST(NodeTest, StatisticsKeepOneObjectPerNameWithEveryAlias)
{
    Dialect d(TtlIdentCaseSensitivity::icsNonSensitive);
    auto t = d.Context.ParseQualifiedName(u"t");
    auto u = d.Context.ParseQualifiedName(u"u");
    auto aliasA = NewNode<TSQLAliasObjectAlias>(&d.Context);
    aliasA->SetAlias(TastTokenIdentifier::CreateWith(&d.Context, false, u"a"));
    auto aliasB = NewNode<TSQLAliasObjectAlias>(&d.Context);
    aliasB->SetAlias(TastTokenIdentifier::CreateWith(&d.Context, false, u"b"));
    TtlStatsObjects objects(&d.Context);
    EXPECT_TRUE(objects.AddUsage(nullptr, t.get(), aliasA.get()));
    EXPECT_FALSE(objects.AddUsage(nullptr, t.get(), aliasB.get()));
    EXPECT_FALSE(objects.AddUsage(nullptr, t.get(), aliasA.get()));
    EXPECT_TRUE(objects.AddUsage(nullptr, u.get(), nullptr));
    ASSERT_EQ(objects.Count(), 2);
    EXPECT_EQ(objects.Items(0)->Aliases().Count(), 2);
    TtlStatsObjects copy(&d.Context);
    copy.Assign(objects);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(0)->Aliases().Count(), 0) << "Assign leaves the aliases out";
    TtlStatsObjects merged(&d.Context);
    // Merge returns how many objects were new, so repeating it gives 0. Unlike Assign, it brings
    // the aliases along.
    EXPECT_EQ(merged.Merge(objects), 2);
    EXPECT_EQ(merged.Merge(objects), 0);
    EXPECT_EQ(merged.Items(0)->Aliases().Count(), 2);

    // A made-up address that serves only as an identity to compare; nothing may read through it.
    auto* table = reinterpret_cast<TtlMetadataObject*>(0x10);
    auto c1 = d.Context.ParseQualifiedName(u"c1");
    TtlStatsColumns columns(&d.Context);
    EXPECT_EQ(columns.AddUnique(table, t.get(), nullptr, c1.get()), 1);
    // Once both sides have the same object reference, the object's name no longer counts, so u in
    // place of t adds nothing.
    EXPECT_EQ(columns.AddUnique(table, u.get(), nullptr, c1.get()), 0) << "same object and column name";
    // Without a reference the search falls back to the names and finds the entry that was stored
    // with one.
    EXPECT_NE(columns.FindColumn(nullptr, t.get(), nullptr, c1.get()), nullptr) << "by object and column name";
    EXPECT_EQ(columns.FindColumn(nullptr, u.get(), nullptr, c1.get()), nullptr);
    // The stored entry is known as t, so the same column under u with no reference is a new one.
    EXPECT_EQ(columns.AddUnique(nullptr, u.get(), nullptr, c1.get()), 1);
}

TEST(NodeTest, StatisticsObjectsFindTheFirstMatchAtEverySize)
{
    // Small lists are searched one by one and large ones through tables: both give the same object.
    Dialect d(TtlIdentCaseSensitivity::icsNonSensitive);
    // These addresses are never read through; they only need to differ from each other.
    auto* table = reinterpret_cast<TtlMetadataObject*>(0x10);
    auto* other = reinterpret_cast<TtlMetadataObject*>(0x30);
    for (const int size : {1, 3, 8, 9, 12, 40}) {
        SCOPED_TRACE(size);
        std::vector<std::unique_ptr<TSQLQualifiedName>> names;
        for (int i = 0; i < size; ++i)
            names.push_back(d.Context.ParseQualifiedName(u"s.t" + Utf8ToUtf16(std::to_string(i))));
        TtlStatsObjects objects(&d.Context);
        for (int i = 0; i < size; ++i)
            EXPECT_TRUE(objects.AddUsage(nullptr, names[static_cast<std::size_t>(i)].get(), nullptr));
        // The name s.t0 is already listed, but without a reference, so this becomes a new entry at
        // index size.
        EXPECT_TRUE(objects.AddUsage(table, names[0].get(), nullptr)) << "by reference, not name";
        // The reference alone identifies the object, even though the name passed along is a
        // different one.
        EXPECT_FALSE(objects.AddUsage(table, names.back().get(), nullptr));
        for (int i = 0; i < size; ++i) {
            auto upper = d.Context.ParseQualifiedName(u"S.T" + Utf8ToUtf16(std::to_string(i)));
            // Every name is sought in another case. For i = 0 two entries are called s.t0, and the
            // earlier one at index 0 has to win over the one at index size.
            EXPECT_EQ(objects.Find(nullptr, upper.get()), objects.Items(i));
        }
        EXPECT_EQ(objects.Find(table, nullptr), objects.Items(size));
        // A reference that is given but unknown is not replaced by a search for the name, although
        // s.t0 is in the list.
        EXPECT_EQ(objects.Find(other, names[0].get()), nullptr);
        auto unqualified = d.Context.ParseQualifiedName(u"t0");
        EXPECT_EQ(objects.Find(nullptr, unqualified.get()), nullptr) << "the schema is part of the name";

        // Merging gives each object once, with every alias once, in the order first met.
        auto alias = NewNode<TSQLAliasObjectAlias>(&d.Context);
        alias->SetAlias(TastTokenIdentifier::CreateWith(&d.Context, false, u"a"));
        TtlStatsObjects later(&d.Context);
        EXPECT_TRUE(later.AddUsage(other, names[0].get(), nullptr));
        EXPECT_TRUE(later.AddUsage(nullptr, names.back().get(), alias.get()));
        // Only the entry for the second address is new. The other one matches an existing name and
        // just adds its alias there.
        EXPECT_EQ(objects.Merge(later), 1);
        EXPECT_EQ(objects.Merge(later), 0);
        // The named objects, the one added by reference and the merged one.
        ASSERT_EQ(objects.Count(), size + 2);
        EXPECT_EQ(objects.Items(size + 1)->MetadataObject, other);
        // Still one alias after two merges.
        EXPECT_EQ(objects.Items(size - 1)->Aliases().Count(), 1);
        TtlStatsObjects copy(&d.Context);
        copy.Assign(objects);
        // Assign leaves out aliases but copies the objects, so the merge finds nothing new to add.
        EXPECT_EQ(copy.Merge(objects), 0);
        EXPECT_EQ(copy.Find(other, nullptr), copy.Items(size + 1));
    }
}

TEST(NodeTest, StatisticsColumnsFindTheFirstMatchAtEverySize)
{
    // Small lists are searched one by one and large ones through tables: both give the same column.
    Dialect d(TtlIdentCaseSensitivity::icsNonSensitive);
    auto t = d.Context.ParseQualifiedName(u"t");
    auto* table = reinterpret_cast<TtlMetadataObject*>(0x10);
    // Like the table above it, an address used for comparison only.
    auto* field = reinterpret_cast<TtlMetadataField*>(0x20);
    for (const int size : {1, 3, 8, 9, 12, 40}) {
        SCOPED_TRACE(size);
        std::vector<std::unique_ptr<TSQLQualifiedName>> names;
        for (int i = 0; i < size; ++i)
            names.push_back(d.Context.ParseQualifiedName(u"c" + Utf8ToUtf16(std::to_string(i))));
        TtlStatsColumns columns(&d.Context);
        for (int i = 0; i < size; ++i)
            EXPECT_EQ(columns.AddUnique(nullptr, t.get(), nullptr, names[static_cast<std::size_t>(i)].get()), 1);
        // Neither the table nor the field reference is in the list yet, so the names t and c0 do
        // not prevent a new entry at index size.
        EXPECT_EQ(columns.AddUnique(table, t.get(), field, names[0].get()), 1) << "by references, not names";
        // The same two references count as the same column, whatever name comes with them.
        EXPECT_EQ(columns.AddUnique(table, t.get(), field, names.back().get()), 0);
        for (int i = 0; i < size; ++i) {
            auto upper = d.Context.ParseQualifiedName(u"C" + Utf8ToUtf16(std::to_string(i)));
            EXPECT_EQ(columns.FindColumn(nullptr, t.get(), nullptr, upper.get()), columns.Items(i));
            // Only the entry at index size has this table, and its column is c0, so just the first
            // name is found and the others give null.
            EXPECT_EQ(columns.FindColumn(table, nullptr, nullptr, upper.get()), i == 0 ? columns.Items(size) : nullptr);
        }
        // The field reference is enough to find the column without a name.
        EXPECT_EQ(columns.FindColumn(nullptr, t.get(), field, nullptr), columns.Items(size));
        auto missing = d.Context.ParseQualifiedName(u"x");
        EXPECT_EQ(columns.FindColumn(nullptr, t.get(), nullptr, missing.get()), nullptr);

        // A merged list keeps its names when the list and the tree it came from are gone, in its
        // own context as in another.
        Dialect other(TtlIdentCaseSensitivity::icsNonSensitive);
        // Two targets for the same merge, since taking names over into another context is a case
        // of its own.
        TtlStatsColumns same(&d.Context), foreign(&other.Context);
        {
            // Lives only to the end of this block, so that the checks after it run without the
            // list that was merged.
            TtlStatsColumns source(&d.Context);
            source.Assign(columns);
            EXPECT_EQ(same.Merge(source), size + 1);
            EXPECT_EQ(same.Merge(source), 0);
            EXPECT_EQ(foreign.Merge(source), size + 1);
        }
        // Destroys the parsed column names as well; the merged lists must have names of their own
        // by now.
        names.clear();
        for (TtlStatsColumns* list : {&same, &foreign}) {
            ASSERT_EQ(list->Count(), size + 1);
            EXPECT_EQ(list->Items(size - 1)->ColumnName()->Part(0)->Text(), u"c" + Utf8ToUtf16(std::to_string(size - 1)));
            EXPECT_EQ(list->Items(0)->ObjectName()->Part(0)->Text(), u"t");
        }
        // The names sought are parsed in the second context, and the capital T shows that its own
        // case rule is applied to the names taken over.
        auto last = other.Context.ParseQualifiedName(u"c" + Utf8ToUtf16(std::to_string(size - 1)));
        auto otherT = other.Context.ParseQualifiedName(u"T");
        EXPECT_EQ(foreign.FindColumn(nullptr, otherT.get(), nullptr, last.get()), foreign.Items(size - 1));
    }
}

} // namespace
} // namespace orvex::test
