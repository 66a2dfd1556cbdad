// The SQL context: provider wiring, parse entries without a provider, identifier and name
// comparison, aggregate names; and the provider base's own answers.
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace orvex::test {
namespace {

// Checks how a TtlBaseSQLContext follows its syntax provider and how it parses, compares and takes
// apart names. Tests that need a working dialect use Dialect, whose Context parses and whose
// constructor can take the identifier case rule; the others start from a bare context, to attach
// providers step by step or to see the answers given without one. The last tests question the
// provider itself and the global registry, which is filled before any test runs.
TEST(SQLContextTest, ProviderChangesFireOncePerUpdate)
{
    TtlBaseSQLContext context;
    int fired = 0;
    struct Counter {
        int* Fired;
        void Handle(void*) { ++*Fired; }
    } counter{&fired};
    // The handler is bound to the address of counter, so counter has to stay in place while the
    // context can still fire.
    context.ProviderChangedEvent().Add(MakeMethod<&Counter::Handle>(&counter));
    MiniSyntaxProvider a, b;
    context.SetSyntaxProvider(&a);
    EXPECT_EQ(fired, 1);
    context.SetSyntaxProvider(&a);
    EXPECT_EQ(fired, 1) << "the same provider again";
    context.BeginUpdate();
    context.SetSyntaxProvider(&b);
    // Two changes fall inside this update, the switch to b and a new setting on b. Neither fires
    // until EndUpdate, which reports them as one: 1 becomes 2.
    b.SetIdentCaseSens(TtlIdentCaseSensitivity::icsNonSensitive);
    EXPECT_EQ(fired, 1);
    context.EndUpdate();
    EXPECT_EQ(fired, 2);
    b.SetIdentCaseSens(TtlIdentCaseSensitivity::icsNonSensitive);
    EXPECT_EQ(fired, 2) << "an unchanged setting fires nothing";
    // A real change in a setting of the attached provider reaches the context's subscribers, even
    // though the context still has the same provider.
    b.SetIdentCaseSens(TtlIdentCaseSensitivity::icsSensitiveLowerCase);
    EXPECT_EQ(fired, 3);
    {
        // The inner block ends the provider's life before the check below; the context must let go
        // of the pointer by itself.
        MiniSyntaxProvider gone;
        context.SetSyntaxProvider(&gone);
    }
    EXPECT_EQ(context.SyntaxProvider(), nullptr) << "a destroyed provider is dropped";
}

TEST(SQLContextTest, WithoutAProviderNamesAreTakenAsTheyStandAndParsesRaise)
{
    TtlBaseSQLContext context;
    auto name = context.TryParseQualifiedName(u"a b.c");
    ASSERT_TRUE(name);
    // Without a provider the dot is no separator: "a b.c" becomes one part, not two.
    EXPECT_EQ(name->Count(), 1);
    auto id = context.TryParseIdentifier(u"x y");
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->Quoted());
    EXPECT_EQ(id->Text(), u"x y");
    try {
        context.ParseSelectStatement(u"select a");
        FAIL();
    } catch (const EtlSQLError&) {
        FAIL() << "a plain error is expected";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Syntax provider is not specified");
    }
    EXPECT_THROW(context.ParseFromObject(u"t"), Exception);
    EXPECT_FALSE(context.IsPlainIdentifier(u"abc"));
}

TEST(SQLContextTest, PlainIdentifiersAndParsedNames)
{
    Dialect d;
    struct Case {
        const char16_t* Text;
        bool Plain;
    };
    // Plain means one unquoted identifier and nothing around it. Blanks on either side, a keyword,
    // a dot or a trailing comment each rule the text out, and so does an empty string.
    for (const Case c : {Case{u"abc", true}, Case{u"", false}, Case{u"\"abc\"", false}, Case{u" abc", false},
                         Case{u"abc ", false}, Case{u"select", false}, Case{u"a.b", false}, Case{u"a/*x*/", false}})
        EXPECT_EQ(d.Context.IsPlainIdentifier(c.Text), c.Plain) << U8(c.Text);

    // Empty text gives null from all three entries; even ParseQualifiedName does not raise for it.
    EXPECT_EQ(d.Context.TryParseIdentifier(u""), nullptr);
    EXPECT_EQ(d.Context.TryParseQualifiedName(u""), nullptr);
    EXPECT_EQ(d.Context.ParseQualifiedName(u""), nullptr);
    auto name = d.Context.ParseQualifiedName(u"db.\"My Schema\".t");
    ASSERT_TRUE(name);
    ASSERT_EQ(name->Count(), 3);
    // The part's text comes without its quotes, and GetSQLText on the next line puts them back.
    EXPECT_EQ(static_cast<TastTokenIdentifier*>(name->Part(1))->Text(), u"My Schema");
    EXPECT_EQ(name->GetSQLText(), u"db.\"My Schema\".t");
    auto spaced = d.Context.ParseQualifiedName(u"a b");
    ASSERT_TRUE(spaced);
    // "a b" does not parse as a name, so the whole text becomes one quoted identifier instead of
    // an error.
    EXPECT_EQ(spaced->Count(), 1) << "retried inside the quotes";

    auto source = d.Context.ParseFromObject(u"db.t as x");
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->InheritsFrom(TSQLFromObject::Class));
    auto* object = static_cast<TSQLFromObject*>(source.get());
    EXPECT_EQ(object->Name()->Source(), object);
    EXPECT_EQ(NodeToSQLText(*source, d.Context.SQLBuilderPlain()), u"db.t As x");
    std::vector<TastToken*> parts;
    object->Name()->CollectIdentifiers(parts);
    // The name's Source() is the object that holds it, and it still lists db and t. A column bound
    // to a source behaves differently: it lists the source's parts.
    EXPECT_EQ(parts.size(), 2u) << "the source's own name keeps its parts";
    try {
        d.Context.ParseFromObject(u"db.");
        FAIL();
    } catch (const EtlSQLError& e) {
        // "db." has three characters, so the missing part is reported at position 4, just past the
        // end. The context puts its own line in front of the parser's message.
        EXPECT_EQ(e.WideMessage(), u"Invalid FROM object expression\r\n Unexpected token \"EOF\" at line 1, pos 4");
    }
}

TEST(SQLContextTest, IdentifierComparisonFollowsTheCaseRule)
{
    using S = TtlIdentCaseSensitivity;
    struct Case {
        S Sens;
        const char16_t* A;
        bool AQuoted;
        const char16_t* B;
        bool BQuoted;
        bool Equal;
    };
    // Under the upper-case rule an unquoted abc counts as ABC, so it matches a quoted "ABC" but
    // not a quoted "abc"; the lower-case rule mirrors this. The non-sensitive rule ignores case
    // even for quoted names. Letters are matched one to one: é equals É, but ß does not equal SS.
    const Case cases[] = {
        {S::icsNonSensitive, u"abc", true, u"ABC", false, true},
        {S::icsSensitiveUpperCase, u"abc", true, u"abc", false, false},
        {S::icsSensitiveUpperCase, u"abc", false, u"ABC", true, true},
        {S::icsSensitiveLowerCase, u"ABC", false, u"abc", true, true},
        {S::icsSensitiveLowerCase, u"ABC", true, u"abc", false, false},
        {S::icsNonSensitive, u"straße", false, u"STRASSE", false, false},
        {S::icsNonSensitive, u"größe", false, u"GRÖSSE", false, false},
        {S::icsNonSensitive, u"émile", false, u"ÉMILE", false, true},
    };
    for (const Case& c : cases) {
        Dialect d(c.Sens);
        auto a = TastTokenIdentifier::CreateWith(&d.Context, c.AQuoted, c.A);
        auto b = TastTokenIdentifier::CreateWith(&d.Context, c.BQuoted, c.B);
        EXPECT_EQ(d.Context.IdentifiersEqual(*a, *b), c.Equal) << U8(c.A) << " / " << U8(c.B);
    }
}

// Under the POSIX locale (a plain C environment) a case-blind compare still ignores case only.
TEST(SQLContextTest, CaseBlindTextCompareIgnoresCaseUnderEveryLocale)
{
    // The ICU default locale belongs to the whole process, so it is put back at the end; otherwise
    // later tests would run under de_DE.
    const icu::Locale before = icu::Locale::getDefault();
    for (const char* name : {"en_US_POSIX", "en_US", "de_DE"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        // Created after the switch, so that whatever the context takes from the default locale
        // comes from the one being tested.
        TtlBaseSQLContext context;
        EXPECT_EQ(context.CompareText(u"Sum", u"SUM", false), 0) << name;
        // Ignoring case must not ignore accents as well: u and ü stay different.
        EXPECT_NE(context.CompareText(u"Sum", u"S\u00fcm", false), 0) << name;
        EXPECT_NE(context.CompareText(u"Sum", u"SUM", true), 0) << name;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

TEST(SQLContextTest, QualifiedNamesCompareByPartCountFirst)
{
    Dialect d(TtlIdentCaseSensitivity::icsNonSensitive);
    auto one = d.Context.ParseQualifiedName(u"zzz");
    auto two = d.Context.ParseQualifiedName(u"a.a");
    auto twoUpper = d.Context.ParseQualifiedName(u"A.A");
    // By letters zzz would sort after a.a, but one part comes before two.
    EXPECT_LT(d.Context.CompareQualifiedNames(*one, *two), 0);
    EXPECT_GT(d.Context.CompareQualifiedNames(*two, *one), 0);
    EXPECT_EQ(d.Context.CompareQualifiedNames(*two, *twoUpper), 0);
    auto empty = NewNode<TSQLQualifiedName>(&d.Context);
    // A null name and a name without parts count as equal.
    EXPECT_TRUE(d.Context.QualifiedNamesEqual(nullptr, empty.get()));
    EXPECT_TRUE(d.Context.QualifiedNamesEqual(nullptr, nullptr));
    EXPECT_FALSE(d.Context.QualifiedNamesEqual(nullptr, one.get()));

    auto three = d.Context.ParseQualifiedName(u"db.s.t");
    // Parts are counted from the right: t is the object, s the schema, db the database. A level
    // the name does not reach gives null, as the two-part and one-part names below show.
    EXPECT_EQ(d.Context.GetObjectPart(*three)->Text(), u"t");
    EXPECT_EQ(d.Context.GetSchemaPart(*three)->Text(), u"s");
    EXPECT_EQ(d.Context.GetDatabasePart(*three)->GetSQLText(), u"db");
    EXPECT_EQ(d.Context.GetDatabasePart(*two), nullptr);
    EXPECT_EQ(d.Context.GetSchemaPart(*one), nullptr);

    auto from = d.Context.CreateFromObject(two.get(), nullptr);
    auto column = NewNode<TSQLDatabaseObject>(&d.Context);
    column->AddPart(u"c", false);
    column->SetSource(from.get());
    std::vector<TastToken*> parts;
    column->CollectIdentifiers(parts);
    // The column's own part is c, yet the two parts listed are those of a.a, which is why it
    // equals two on the next line.
    EXPECT_EQ(parts.size(), 2u) << "a name bound to a source shows the source's name";
    EXPECT_TRUE(d.Context.NamePartsEqual(column.get(), two.get()));
}

TEST(SQLContextTest, AggregateNamesAreNormalisedToTheProvidersSpelling)
{
    Dialect d;
    struct Case {
        const char16_t* Written;
        const char16_t* Normalised;
        bool Standard;
    };
    for (const Case c : {Case{u"COUNT", u"Count", true}, Case{u"sum", u"Sum", true}, Case{u"MAX", u"Max", true},
                         Case{u"median", u"median", false}}) {
        auto name = d.Context.ParseQualifiedName(c.Written);
        EXPECT_EQ(d.Context.IsStandardAggregate(*name), c.Standard);
        d.Context.NormalizeAggregateName(*name);
        // The known aggregates take the provider's spelling, so COUNT becomes Count; median is not
        // among them and keeps its own.
        EXPECT_EQ(name->GetSQLText(), c.Normalised);
    }
    auto count = d.Context.ParseQualifiedName(u"count");
    EXPECT_TRUE(d.Context.IsStarAggregate(*count));
    EXPECT_FALSE(d.Context.IsBuiltinFunction(*count));
}

TEST(SyntaxProviderTest, BaseAnswers)
{
    struct Case {
        const char16_t* Text;
        const char* Picture;
    };
    // Case is ignored but spacing is not: "UNION  ALL" with two blanks finds no picture. MINUS
    // shares the picture of EXCEPT.
    for (const Case c : {Case{u"union all", "TLQB_UNIONALL"}, Case{u"UNION  ALL", nullptr}, Case{u"minus", "TLQB_EXCEPT"},
                         Case{u"Intersect All", "TLQB_INTERSECTALL"}, Case{u"union", "TLQB_UNION"}, Case{u"join", nullptr}}) {
        const char* picture = TtlBaseSyntaxProvider::GetUnionOperatorBitmap(c.Text);
        // A missing picture is a null pointer, which std::string cannot be built from, so both
        // sides map it to "none" first.
        EXPECT_EQ(picture == nullptr ? std::string("none") : std::string(picture),
                  c.Picture == nullptr ? std::string("none") : std::string(c.Picture))
            << U8(c.Text);
    }
    MiniSyntaxProvider p;
    // The condition 0<>0 never holds, so the probe brings back the columns without any rows. An
    // empty field list becomes a star.
    EXPECT_EQ(p.GetFieldsProbeSQL(u"", u"dbo.t"), u"select * from dbo.t a where 0<>0");
    EXPECT_EQ(p.GetProcedureFieldsProbeSQL(u"a, b", u"f", u"null,null"), u"select a, b from f(null,null) a where 0<>0");
    EXPECT_TRUE(p.IsDecimalType(u"Numeric"));
    EXPECT_FALSE(p.IsDecimalType(u"float"));
    std::vector<std::u16string> ops;
    p.GetComparisonOperators(ops);
    EXPECT_EQ(ops, (std::vector<std::u16string>{u"=", u">", u">=", u"<", u"<=", u"<>"}));
    MiniSyntaxProvider copy;
    p.SetDenyIntoClause(true);
    p.SetIdentCaseSens(TtlIdentCaseSensitivity::icsNonSensitive);
    copy.Assign(p);
    EXPECT_TRUE(copy.DenyIntoClause());
    EXPECT_EQ(copy.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsNonSensitive);
}

TEST(SyntaxProviderTest, RegistryHoldsTheProvidersRegisteredAtStartUp)
{
    ASSERT_TRUE(QueryBuilderCoreStarted());
    // The test environment registers exactly one provider; registering another anywhere in this
    // program changes this count.
    ASSERT_EQ(SyntaxProviders().Count(), 1);
    EXPECT_STREQ(SyntaxProviders().Items(0).Name, "MiniSyntaxProvider");
    auto provider = SyntaxProviders().Items(0).Create();
    EXPECT_EQ(provider->GetIdentCaseSens(), TtlIdentCaseSensitivity::icsSensitiveUpperCase);
    EXPECT_EQ(MetadataProviders().Count(), 0);
}

} // namespace
} // namespace orvex::test
