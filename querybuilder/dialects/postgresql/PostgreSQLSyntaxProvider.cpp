/*
 * Ties the PostgreSQL dialect together for the rest of the query builder. It names the scanner and
 * parser to create, gives new parsers the comparison operators, and lists the aggregates and set
 * operators. Most catalog requests go to a PostgreSQL helper function first and reach the base
 * class only when the helper reports that it has no answer. The constructor must have run before
 * nodes are created, because it registers the extenders that hold LIMIT, OFFSET and INTO.
 */
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"
#include "querybuilder/dialects/postgresql/PostgreSQLParser.h"
#include "querybuilder/dialects/postgresql/PostgreSQLScanner.h"

#include <unicode/uchar.h>

namespace orvex {

// Pairs the provider's name with the function that creates it, so a provider can be made from this
// value without naming the C++ class.
const TtlSyntaxProviderClass PGSQLSyntaxProviderClass{"TtlPGSQLSyntaxProvider",
                                                      &CreateProviderOf<TtlPGSQLSyntaxProvider>};

TtlPGSQLSyntaxProvider::TtlPGSQLSyntaxProvider()
    : ComparisonOperators{u"=",  u">",  u"<",   u">=",  u"<=",   u"<>", u"!=", u"~~",
                          u"~~*", u"!~~", u"!~~*", u"~", u"~*", u"!~", u"!~*"}
{
    SetIdentCaseSens(TtlIdentCaseSensitivity::icsSensitiveLowerCase);
    // TPgSQLQueryProperties requires both extenders on the nodes it edits. The first carries LIMIT
    // and OFFSET for the statement, the second INTO for a single SELECT block.
    RegisterExtender(TSQLSubSelectStatement::Class, TPgSQLSubSelectStatementExtender::Class);
    RegisterExtender(TSQLSubQuerySelectExpression::Class, TPgSQLSubQuerySelectExpressionExtender::Class);
}

TtlScannerClass TtlPGSQLSyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<PostgreSQLScanner>;
}

TtlParserClass TtlPGSQLSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<PostgreSQLParser>;
}

void TtlPGSQLSyntaxProvider::PrepareParser(TtlBaseParser& parser)
{
    TtlBaseSyntaxProvider::PrepareParser(parser);
    // The operators are copied, so a later change to the provider's list does not reach a parser
    // that is already prepared. A parser that is not a TqbGeneratedParser gets the base
    // preparation alone.
    if (auto* generated = dynamic_cast<TqbGeneratedParser*>(&parser))
        generated->ComparisonOperators = ComparisonOperators;
}

void TtlPGSQLSyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    list.AddName(u"Count", false);
}

void TtlPGSQLSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    // Leaves the list empty: Bit_And, Bool_Or and the like are reported as standard aggregates
    // instead.
    list.Clear();
}

void TtlPGSQLSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Avg", u"Bit_And", u"Bit_Or", u"Bool_And", u"Bool_Or", u"Count", u"Every", u"Max",
                                 u"Min", u"StdDev", u"Sum", u"Variance"})
        list.AddName(name, false);
}

void TtlPGSQLSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    list = ComparisonOperators;
}

void TtlPGSQLSyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    // The base fills the list first and the two operators are added behind its entries, unlike
    // GetComparisonOperators, which replaces what the caller passed.
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    list.push_back(u"Except");
    list.push_back(u"Intersect");
}

std::u16string TtlPGSQLSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList,
                                                         std::u16string_view object) const
{
    // The limit goes at the very end, so the text built by the base has to be one that can still
    // take a trailing clause.
    return TtlBaseSyntaxProvider::GetFieldsProbeSQL(fieldList, object) + u" limit 1";
}

// Compares the whole name without regard to case, so "VarChar" gives false. Whatever is not in the
// list, an empty name included, gives true.
bool TtlPGSQLSyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    static constexpr std::u16string_view characterTypes[] = {
        u"char", u"character", u"varchar", u"character varying", u"bit", u"varbit", u"bit varying"};
    std::u16string lower(typeName);
    for (char16_t& c : lower)
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(u_tolower(c));
    for (std::u16string_view t : characterTypes)
        if (lower == t)
            return false;
    return true;
}

void TtlPGSQLSyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    // A source of another dialect has no such list, and this provider then keeps its own
    // operators.
    if (const auto* pg = dynamic_cast<const TtlPGSQLSyntaxProvider*>(&source))
        ComparisonOperators = pg->ComparisonOperators;
}

int TtlPGSQLSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = PostgreSQLIsSupportConnectedServer(provider);
    // 3 is the one answer that passes the question on to the base; any other is returned
    // unchanged.
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

void TtlPGSQLSyntaxProvider::GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                            const TSQLQualifiedName* database)
{
    // False from the helper means the base has to answer with the same arguments; after true the
    // base is not asked. The two metadata loaders below and GetDefaultSchemaNames follow the same
    // rule.
    if (!PostgreSQLGetSchemasList(context, list, database))
        TtlBaseSyntaxProvider::GetSchemasList(context, list, database);
}

void TtlPGSQLSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!PostgreSQLLoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlPGSQLSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!PostgreSQLLoadMetadataRelations(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

std::unique_ptr<TSQLQualifiedName> TtlPGSQLSyntaxProvider::GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    std::unique_ptr<TSQLQualifiedName> name = PostgreSQLGetDefaultDatabaseName(context);
    // A null name stands for no answer here. The move is needed because a unique_ptr named inside
    // a conditional expression is not moved implicitly.
    return name != nullptr ? std::move(name) : TtlBaseSyntaxProvider::GetDefaultDatabaseName(context);
}

void TtlPGSQLSyntaxProvider::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!PostgreSQLGetDefaultSchemaNames(context, list))
        TtlBaseSyntaxProvider::GetDefaultSchemaNames(context, list);
}

void TtlPGSQLSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    // There is no fallback to the base here, unlike in the other catalog requests: what the helper
    // does not load stays unloaded.
    PostgreSQLLoadObjectFields(context, object);
}

} // namespace orvex
