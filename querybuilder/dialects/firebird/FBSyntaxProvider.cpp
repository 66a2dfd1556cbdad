/*
 * Joins the Firebird dialect to the rest of the query builder: it supplies the scanner and parser,
 * the extenders, the function names and the metadata queries. The server version is the one piece
 * of state kept here; it is turned into a number and handed to a parser in PrepareParser().
 * Metadata objects and relations are asked of the Firebird loader first and of the base provider
 * when that declines, while fields and type checks come from the InterBase provider.
 */
#include "querybuilder/dialects/firebird/FBSyntaxProvider.h"

#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/dialects/interbase/IBSyntaxProvider.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/dialects/firebird/FBNodes.h"
#include "querybuilder/dialects/firebird/FBParser.h"
#include "querybuilder/dialects/firebird/FBScanner.h"

#include <iterator>

namespace orvex {

const TtlSyntaxProviderClass FirebirdSyntaxProviderClass{"TtlFirebirdSyntaxProvider",
                                                         &CreateProviderOf<TtlFirebirdSyntaxProvider>};

TtlFirebirdSyntaxProvider::TtlFirebirdSyntaxProvider()
{
    // These pairings tie the Firebird extenders to their nodes. The one for SELECT blocks matters
    // for output, since its class overrides BuildPlanSQL().
    RegisterExtender(TSQLSelectStatement::Class, TFirebirdSQLSelectStatementExtender::Class);
    RegisterExtender(TSQLSubQuerySelectExpression::Class, TFirebirdSQLSubQuerySelectExpressionExtender::Class);
}

void TtlFirebirdSyntaxProvider::SetServerVersion(TtlFirebirdVersion value)
{
    if (value == FServerVersion)
        return;
    FServerVersion = value;
    NotifyChanged();
}

int TtlFirebirdSyntaxProvider::ParserVersion() const
{
    switch (FServerVersion) {
    case TtlFirebirdVersion::svFirebird1:
        return 10;
    case TtlFirebirdVersion::svFirebird1_5:
        return 15;
    case TtlFirebirdVersion::svFirebird2:
        return 20;
    case TtlFirebirdVersion::svFirebird2_5:
        return 25;
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer; it
    // answers as for svFirebird2, the version a new provider starts with.
    return 20;
}

void TtlFirebirdSyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    // The pointer form of dynamic_cast gives null for a provider of another dialect, and the
    // version here then stays as it was. Going through SetServerVersion() makes a real change send
    // its notification.
    if (auto* other = dynamic_cast<const TtlFirebirdSyntaxProvider*>(&source))
        SetServerVersion(other->FServerVersion);
}

TtlScannerClass TtlFirebirdSyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<FBScanner>;
}

TtlParserClass TtlFirebirdSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<FBParser>;
}

void TtlFirebirdSyntaxProvider::PrepareParser(TtlBaseParser& parser)
{
    TtlBaseSyntaxProvider::PrepareParser(parser);
    // Set after the base call so that this value is the one that stands. The number is copied, so
    // a later SetServerVersion() does not reach the parser through here until it is prepared
    // again.
    parser.ServerMajorVersion = ParserVersion();
}

void TtlFirebirdSyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    list.AddName(u"Count", false);
}

void TtlFirebirdSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    // There are no names to add, but names left in the list by an earlier call still have to go.
    list.Clear();
}

void TtlFirebirdSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Avg", u"Count", u"Max", u"Min", u"Sum"})
        list.AddName(name, false);
}

void TtlFirebirdSyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    static constexpr const char16_t* kNames[] = {
        u"Abs",       u"ACos",      u"ASCII_Char", u"ASCII_Val", u"ASin",         u"ATan",    u"ATan2",   u"Bin_And",
        u"Bin_Or",    u"Bin_Shl",   u"Bin_Shr",    u"Bin_Xor",   u"Bit_Length",   u"Ceil",    u"Ceiling", u"Char_Length",
        u"Cos",       u"CosH",      u"Cot",        u"DateAdd",   u"DateDiff",     u"Decode",  u"Exp",     u"Floor",
        u"Gen_UUID",  u"Hash",      u"Left",       u"Ln",        u"Log",          u"Log10",   u"Lower",   u"LPad",
        u"MaxValue",  u"MinValue",  u"Mod",        u"Octet_Length", u"Overlay",   u"Pi",      u"Position", u"Power",
        u"Rand",      u"Replace",   u"Reverse",    u"Right",     u"Round",        u"RPad",    u"Sign",    u"Sin",
        u"SinH",      u"SqRt",      u"Tan",        u"TanH",      u"Trim",         u"Trunc"};
    // Adding or removing a name means changing this count too, which catches an entry lost by
    // accident while editing.
    static_assert(std::size(kNames) == 54);
    // Cleared first like every other provider's list, so a second call does not repeat the names.
    list.Clear();
    for (const char16_t* name : kNames)
        list.AddBuiltin(name);
}

void TtlFirebirdSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    list = TtlIBSyntaxProvider::ComparisonOperators();
}

std::u16string TtlFirebirdSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList,
                                                            std::u16string_view object) const
{
    // The condition 0<>0 is never true, so the query describes its columns without returning rows.
    // An empty field list and the object T give: select first 1 * from T a where 0<>0. Both
    // arguments go in as written, so names that need quotes must arrive quoted.
    std::u16string sql = u"select first 1 ";
    sql += fieldList.empty() ? u"*" : fieldList;
    sql += u" from ";
    sql += object;
    return sql + u" a where 0<>0";
}

bool TtlFirebirdSyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    // A plain negation, so a type name the InterBase check does not recognise counts as
    // non-character.
    return !TtlIBSyntaxProvider::IsCharacterTypeName(typeName);
}

int TtlFirebirdSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = FirebirdIsSupportConnectedServer(provider);
    // An answer of 3 passes the question to the base provider; other answers are returned
    // unchanged.
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

void TtlFirebirdSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                    const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // The base loader runs only when the Firebird one returns false, so a true result ends the
    // work here.
    if (!FirebirdLoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlFirebirdSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                      const TtlMetadataFilter* filter,
                                                      const TSQLQualifiedName* database)
{
    if (!FirebirdLoadMetadataRelations(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

void TtlFirebirdSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    // Unlike the two loaders above, this one has no fallback to the base provider.
    TtlIBSyntaxProvider::LoadCatalogColumns(context, object);
}

} // namespace orvex
