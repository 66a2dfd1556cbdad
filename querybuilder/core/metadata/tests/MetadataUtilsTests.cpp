// Library routines, masks and the metadata filter.
#include "querybuilder/core/metadata/Masks.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataFilter.h"
#include "querybuilder/core/metadata/MetadataUtils.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvex::test {
namespace {

// Checks the helpers that work on plain values: quoting and replacing texts, comparing variants,
// mapping type names and codes to field types, and matching names against masks. The later tests
// build on the earlier ones, since a metadata filter applies masks to stored objects and also
// turns them into an SQL condition. The mask tests compare the matcher with a table of cases and
// with regular expressions, and check its limit on wildcards.
TEST(MetadataUtils, QuotedAndDequotedTexts)
{
    // A quote inside the text is doubled and the whole is put in quotes, so a single quote becomes
    // four characters.
    EXPECT_EQ(WideQuotedStr(u"'"), u"''''");
    EXPECT_EQ(WideQuotedStr(u""), u"''");
    EXPECT_EQ(WideQuotedStr(u"it's"), u"'it''s'");
    // Only a text with both an opening and a closing quote is changed. A lone quote and "'abc"
    // come back as they are, while "'ab''" loses its outer quotes and keeps the inner one as ab'.
    struct Case {
        std::u16string_view In, Out;
    } cases[] = {
        {u"''", u""}, {u"'", u"'"}, {u"'abc", u"'abc"}, {u"'it''s'", u"it's"}, {u"'ab''", u"ab'"}, {u"x", u"x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WideDequotedStr(c.In), c.Out) << U8(c.In);
}

TEST(MetadataUtils, PrefixAndReplaceIgnoreCase)
{
    // The prefix is the first argument. An empty prefix fits any text, and a prefix longer than
    // the text never does.
    EXPECT_TRUE(WideStartsText(u"", u"abc"));
    EXPECT_TRUE(WideStartsText(u"AB", u"abc"));
    EXPECT_FALSE(WideStartsText(u"abcd", u"abc"));
    // The three calls differ only in their flags. Without rfIgnoreCase the "X" stays, and without
    // rfReplaceAll only the first match is replaced.
    EXPECT_EQ(WideStringReplaceText(u"aXbxc", u"x", u"-", rfReplaceAll | rfIgnoreCase), u"a-b-c");
    EXPECT_EQ(WideStringReplaceText(u"aXbxc", u"x", u"-", rfReplaceAll), u"aXb-c");
    EXPECT_EQ(WideStringReplaceText(u"axbxc", u"x", u"-", 0), u"a-bxc");
}

TEST(MetadataUtils, VarMatchesValueOrAnyOfSet)
{
    // An empty variant does not match another empty one, as with NULL in SQL.
    EXPECT_FALSE(VarMatches(TVariant{}, TVariant{}));
    // Values of different types are compared by value: the integer 3 matches 3.0, and the text "3"
    // matches the integer 3.
    EXPECT_TRUE(VarMatches(TVariant{std::int64_t{3}}, TVariant{3.0}));
    EXPECT_TRUE(VarMatches(TVariant{std::string("3")}, TVariant{std::int64_t{3}}));
    EXPECT_FALSE(VarMatches(TVariant{std::string("U")}, TVariant{std::string("V")}));
    // Given a list, one matching entry is enough.
    const std::vector<TVariant> set{std::string("U"), std::string("V")};
    EXPECT_TRUE(VarMatches(TVariant{std::string("V")}, set));
    EXPECT_FALSE(VarMatches(TVariant{std::string("P")}, set));
}

TEST(MetadataUtils, TypeTablesHaveEveryEntry)
{
    // The sizes are fixed here so that an entry lost or added in an edit of these tables shows up
    // as a failure.
    EXPECT_EQ(std::size(kPlatformTypeNames), 17u);
    EXPECT_EQ(std::size(kTypeCodes), 27u);
    EXPECT_EQ(std::size(kFieldTypeDisplayNames), 42u);
    EXPECT_EQ(FieldTypeFromPlatformTypeName(u"int32"), ftInteger);
    EXPECT_EQ(FieldTypeFromPlatformTypeName(u"String"), ftWideString);
    // Names and codes that are not in the tables give ftUnknown instead of an error.
    EXPECT_EQ(FieldTypeFromPlatformTypeName(u"nonsense"), ftUnknown);
    EXPECT_EQ(FieldTypeFromTypeCode(12), ftString);
    EXPECT_EQ(FieldTypeFromTypeCode(-9), ftWideString);
    EXPECT_EQ(FieldTypeFromTypeCode(2011), ftOraClob);
    EXPECT_EQ(FieldTypeFromTypeCode(1111), ftUnknown);
    EXPECT_EQ(FieldTypeDisplayName(ftUnknown), u"");
    EXPECT_EQ(FieldTypeDisplayName(ftADT), u"ATD");
    EXPECT_EQ(FieldTypeDisplayName(ftOraBlob), u"Blob");
    EXPECT_EQ(FieldTypeDisplayName(ftFMTBcd), u"FmtBcd");
    EXPECT_EQ(FieldTypeDisplayName(ftWideMemo), u"");
}

TEST(Masks, MatchTable)
{
    // "%" takes any run of characters, also an empty one, and "_" takes exactly one. Brackets and
    // double quotes make a wildcard an ordinary character, so "p[_]r" takes "p_r" but not "pqr".
    // "%_" accepts the empty text because a "_" straight after "%" adds no demand of its own. The
    // whole text has to fit: "p_r" rejects "pqrr".
    struct Case {
        std::u16string_view Mask, Text;
        bool CaseSensitive, Matches;
    } cases[] = {
        {u"p_r", u"pqr", true, true},   {u"p_r", u"pr", true, false},    {u"p_r", u"pqrr", true, false},
        {u"%r", u"pqrpqr", true, true}, {u"p%", u"p", true, true},       {u"p_", u"p", true, false},
        {u"%_", u"", true, true},       {u"p[_]r", u"p_r", true, true},  {u"p[_]r", u"pqr", true, false},
        {u"\"%\"x", u"%x", true, true}, {u"ORD%", u"orders", true, false}, {u"ORD%", u"orders", false, true},
        {u"", u"", true, true},         {u"", u"a", true, false},        {u"%a%b%c", u"xaybzc", true, true},
        {u"%a%b%c", u"xaybz", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(c.Text, c.Mask, c.CaseSensitive), c.Matches) << U8(c.Mask) << " / " << U8(c.Text);
}

TEST(Masks, MoreThanThirtyStarGroupsAreInvalid)
{
    // Each "%x" is one group. Thirty groups are the most a mask may hold, and the next one is
    // refused.
    std::u16string thirty, thirtyOne;
    for (int i = 0; i < 30; ++i)
        thirty += u"%x";
    thirtyOne = thirty + u"%x";
    EXPECT_NO_THROW(TMask(thirty, u'%', u'_'));
    // Thirty "x" satisfy thirty groups with each "%" taking nothing, so a mask at the limit still
    // matches correctly.
    EXPECT_TRUE(MatchesMask(std::u16string(30, u'x'), thirty, true));
    try {
        // The mask is checked when it is built, so a bad one is reported before any name is
        // compared.
        TMask mask(thirtyOne, u'%', u'_');
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Mask");
    }
}

// A filter read from a foreign metadata file may hold the most wildcards allowed; a name that
// almost matches must not make the matcher try every way through them.
TEST(Masks, ManyWildcardsAgainstANearMissAreAnsweredAtOnce)
{
    std::u16string mask;
    for (int i = 0; i < TMask::kMaxStars; ++i)
        mask += u"%a";
    const TMask many(mask);
    // The mask ends in the letter "a" and the text in "b", so there is no match. The spare "a"
    // characters could be spread over the wildcards in many ways, and trying each of them would be
    // slow.
    EXPECT_FALSE(many.Matches(std::u16string(33, u'a') + u"b", true));
    EXPECT_TRUE(many.Matches(std::u16string(34, u'a'), true));
    // Every group needs an "a" of its own, so 29 of them are too few.
    EXPECT_FALSE(many.Matches(std::u16string(29, u'a'), true));
    // Removing the first "%a" and adding a "%" at the end keeps the number of wildcards at the
    // limit. The last "%" now takes the "b", so the long text matches.
    EXPECT_TRUE(TMask(mask.substr(2) + u"%").Matches(std::u16string(200, u'a') + u"b", true));
}

// Every small mask over a two-letter alphabet against every short name agrees with the standard
// library's regular expressions.
TEST(Masks, SmallMasksAgreeWithRegularExpressions)
{
    const std::u16string letters = u"ab%_";
    std::vector<std::u16string> masks{u""}, names{u""};
    // The limit n is read before the loop adds to the list, and the size check extends only
    // entries of the previous length, so each mask appears once. Lengths 0 to 4 over four
    // characters give 1 + 4 + 16 + 64 + 256 = 341 masks.
    for (int length = 1; length <= 4; ++length)
        for (std::size_t i = 0, n = masks.size(); i < n; ++i)
            for (char16_t c : letters)
                if (masks[i].size() + 1 == static_cast<std::size_t>(length))
                    masks.push_back(masks[i] + c);
    // Built in the same way: lengths 0 to 5 over two letters give 63 names, so 341 * 63 = 21483
    // pairs are compared.
    for (int length = 1; length <= 5; ++length)
        for (std::size_t i = 0, n = names.size(); i < n; ++i)
            for (char16_t c : {u'a', u'b'})
                if (names[i].size() + 1 == static_cast<std::size_t>(length))
                    names.push_back(names[i] + c);
    for (const std::u16string& mask : masks) {
        std::string pattern;
        bool afterWildcard = false; // "%_" is "%", however many "_" follow
        for (char16_t c : mask) {
            if (c == u'%') {
                pattern += ".*";
                afterWildcard = true;
            } else if (c == u'_') {
                // The flag stays set after a "_", so "a%__b" becomes "a.*b". In "_%" the "_" comes
                // first and still asks for one character, which gives "..*".
                pattern += afterWildcard ? "" : ".";
            } else {
                pattern += static_cast<char>(c);
                afterWildcard = false;
            }
        }
        // The letters "a" and "b" have no special meaning in a regular expression, so the pattern
        // needs no escaping. regex_match asks for the whole name to fit, as masks do.
        const std::regex re(pattern);
        const TMask compiled(mask);
        for (const std::u16string& name : names)
            EXPECT_EQ(compiled.Matches(name, true), std::regex_match(U8(name), re)) << U8(mask) << " / " << U8(name);
    }
}

TEST(Masks, LikePattern)
{
    // The last two arguments are the wildcards of the target. Only real wildcards are exchanged
    // for them.
    EXPECT_EQ(MaskToLikePattern(u"a%b_c", u"*", u"?"), u"a*b?c");
    // Brackets and quotes are dropped, and the characters they protected are copied as they are.
    // They are no wildcards in the target, which uses "*" and "?".
    EXPECT_EQ(MaskToLikePattern(u"p[_]r\"%\"", u"*", u"?"), u"p_r%");
    // A bracket that is never closed is dropped, and the rest of the text is kept.
    EXPECT_EQ(MaskToLikePattern(u"[ab", u"%", u"_"), u"ab");
}

// Holds a filter next to a container that serves only to create named objects. The context is
// never told about the container, so nothing has to be undone at the end.
struct FilterFixture {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    TtlMetadataFilter Filter;
    FilterFixture() { Context.SetSyntaxProvider(&Provider); }
    template <class T>
    T* Object(std::u16string_view schema, std::u16string_view name)
    {
        T* object = Container.AddNew<T>();
        object->SetNames(u"", schema, name);
        return object;
    }
};

TEST(MetadataFilter, AcceptsByKindsMasksAndExclusions)
{
    FilterFixture f;
    auto* orders = f.Object<TtlMetadataTable>(u"dbo", u"ORDERS");
    auto* customers = f.Object<TtlMetadataTable>(u"dbo", u"CUSTOMERS");
    auto* customersView = f.Object<TtlMetadataView>(u"dbo", u"CUSTOMERS");
    auto* sysusers = f.Object<TtlMetadataTable>(u"dbo", u"SYSUSERS");
    // A filter without items accepts every object.
    EXPECT_TRUE(f.Filter.AcceptsObject(*customers));

    TtlMetadataFilterItem& include = f.Filter.Add();
    // ApplyFor is a set of bits, one for each kind, and mfTables is the position of the bit.
    include.ApplyFor = 1u << mfTables;
    include.ObjectMask = u"ORD%";
    EXPECT_TRUE(f.Filter.AcceptsObject(*orders));
    EXPECT_FALSE(f.Filter.AcceptsObject(*customers));
    // The only include item applies to tables. No include item concerns views, so the view passes
    // although its name does not fit "ORD%".
    EXPECT_TRUE(f.Filter.AcceptsObject(*customersView));

    include.ObjectMask = u"ord%";
    // Object masks respect case unless told otherwise, so "ord%" rejects ORDERS until the flag
    // below is cleared.
    EXPECT_FALSE(f.Filter.AcceptsObject(*orders));
    include.ObjectMaskCaseSensitive = false;
    EXPECT_TRUE(f.Filter.AcceptsObject(*orders));

    // The include item now takes every table, so a rejection below can only come from the exclude
    // item.
    include.ObjectMask = u"%";
    TtlMetadataFilterItem& exclude = f.Filter.Add();
    exclude.Exclude = true;
    exclude.ObjectMask = u"SYS%";
    // SYSUSERS fits both items, and the exclusion wins.
    EXPECT_FALSE(f.Filter.AcceptsObject(*sysusers));
    EXPECT_TRUE(f.Filter.AcceptsObject(*orders));
}

TEST(MetadataFilter, SQLConditions)
{
    struct ItemMasks {
        std::u16string_view Schema, Object;
        bool CaseSensitive, Exclude;
    };
    // A mask that is empty or "%" adds no condition. Schema and object of one item are joined with
    // "and", include items with "or", and an exclude item is added with "and" and "not like".
    // Without regard to case, both sides are wrapped in upper(). The quote in "it's" is doubled so
    // that it does not end the SQL text early. The texts are compared exactly, parentheses
    // included.
    struct Case {
        std::vector<ItemMasks> Items;
        std::u16string_view Condition;
    } cases[] = {
        {{{u"%", u"%", true, false}}, u""},
        {{{u"dbo", u"ORD%", false, false}}, u"((upper(s) like upper('dbo')))and((upper(o) like upper('ORD%')))"},
        {{{u"", u"A%", true, false}, {u"", u"AB%", true, true}}, u"((o like 'A%'))and((o not like 'AB%'))"},
        {{{u"", u"A%", true, false}, {u"", u"B%", true, false}}, u"(o like 'A%')or(o like 'B%')"},
        {{{u"", u"it's", true, false}}, u"(o like 'it''s')"},
        // An include item that takes everything leaves the include part out.
        {{{u"", u"A%", true, false}, {u"%", u"", true, false}, {u"", u"AB%", true, true}}, u"(o not like 'AB%')"},
    };
    for (const Case& c : cases) {
        FilterFixture f;
        for (const ItemMasks& masks : c.Items) {
            TtlMetadataFilterItem& item = f.Filter.Add();
            item.SchemaMask = masks.Schema;
            item.ObjectMask = masks.Object;
            item.SchemaMaskCaseSensitive = item.ObjectMaskCaseSensitive = masks.CaseSensitive;
            item.Exclude = masks.Exclude;
        }
        EXPECT_EQ(U8(f.Filter.BuildSQLCondition(f.Context, u"s", u"o", mfTables)), U8(c.Condition));
    }
}

} // namespace
} // namespace orvex::test
