#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"
#include "querybuilder/dialects/postgresql/PostgreSQLParser.h"
#include "querybuilder/dialects/postgresql/PostgreSQLScanner.h"

#include <unicode/uchar.h>

namespace orvex {

const TtlSyntaxProviderClass PGSQLSyntaxProviderClass{"TtlPGSQLSyntaxProvider",
                                                      &CreateProviderOf<TtlPGSQLSyntaxProvider>};

namespace {

std::u16string Literal(std::u16string_view text)
{
    std::u16string out = u"'";
    for (char16_t c : text) {
        out += c;
        if (c == u'\'')
            out += c;
    }
    return out + u"'";
}

} // namespace

TtlPGSQLSyntaxProvider::TtlPGSQLSyntaxProvider()
    : ComparisonOperators{u"=",  u">",  u"<",   u">=",  u"<=",   u"<>", u"!=", u"~~",
                          u"~~*", u"!~~", u"!~~*", u"~", u"~*", u"!~", u"!~*"}
{
    SetIdentCaseSens(TtlIdentCaseSensitivity::icsSensitiveLowerCase);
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
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    list.push_back(u"Except");
    list.push_back(u"Intersect");
}

std::u16string TtlPGSQLSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList,
                                                         std::u16string_view object) const
{
    return TtlBaseSyntaxProvider::GetFieldsProbeSQL(fieldList, object) + u" limit 1";
}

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
    if (const auto* pg = dynamic_cast<const TtlPGSQLSyntaxProvider*>(&source))
        ComparisonOperators = pg->ComparisonOperators;
}

std::u16string TtlPGSQLSyntaxProvider::CatalogColumnsQuery(std::u16string_view schemaName,
                                                           std::u16string_view objectName)
{
    std::u16string sql =
        u"select c.relname, n.nspname, a.attname, pg_catalog.format_type(a.atttypid, NULL) as typname, "
        u"case when a.atttypmod > 0 then a.atttypmod - 4 else 0 end as size, "
        // The flags as texts: drivers differ in how they hand over Boolean columns.
        u"cast(a.attnotnull as varchar(5)) as attnotnull, "
        u"pg_catalog.pg_get_expr(d.adbin, d.adrelid) as defval, "
        u"cast(exists (select 1 from pg_catalog.pg_constraint f where f.conrelid = c.oid and f.contype = 'f' "
        u"and a.attnum = any (f.conkey)) as varchar(5)) as isfk, "
        u"cast(exists (select 1 from pg_catalog.pg_constraint p where p.conrelid = c.oid and p.contype = 'p' "
        u"and a.attnum = any (p.conkey)) as varchar(5)) as ispk, "
        u"ds.description "
        u"from pg_catalog.pg_attribute a "
        u"join pg_catalog.pg_type t on t.oid = a.atttypid "
        u"join pg_catalog.pg_namespace tn on tn.oid = t.typnamespace "
        u"join pg_catalog.pg_class c on c.oid = a.attrelid "
        u"join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
        u"left join pg_catalog.pg_type et on et.oid = t.typelem "
        u"left join pg_catalog.pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum "
        u"left join pg_catalog.pg_description ds on ds.objoid = a.attrelid and ds.objsubid = a.attnum "
        u"where a.attnum > 0 and not a.attisdropped and c.relname = ";
    sql += Literal(objectName);
    sql += u" and n.nspname = ";
    sql += schemaName.empty() ? std::u16string(u"pg_catalog.current_schema()") : Literal(schemaName);
    sql += u" order by a.attnum";
    return sql;
}

int TtlPGSQLSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = PostgreSQLIsSupportConnectedServer(provider);
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

void TtlPGSQLSyntaxProvider::GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                            const TSQLQualifiedName* database)
{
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
    return name != nullptr ? std::move(name) : TtlBaseSyntaxProvider::GetDefaultDatabaseName(context);
}

void TtlPGSQLSyntaxProvider::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!PostgreSQLGetDefaultSchemaNames(context, list))
        TtlBaseSyntaxProvider::GetDefaultSchemaNames(context, list);
}

void TtlPGSQLSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    for (const char16_t* table : {u"pg_catalog.pg_attribute", u"pg_catalog.pg_type", u"pg_catalog.pg_namespace",
                                  u"pg_catalog.pg_class", u"pg_catalog.pg_attrdef", u"pg_catalog.pg_description"})
        if (!context.IsObjectQueryable(table))
            return;
    // The catalog holds the names as the server keeps them: the identifiers' own texts, unquoted.
    TtlMetadataFieldsFetcherFromQuery fetcher(context);
    fetcher.SQL = CatalogColumnsQuery(object.Schema().Text(), object.Name().Text());
    fetcher.FieldNameColumn = u"attname";
    fetcher.TypeNameColumn = u"typname";
    fetcher.SizeColumn = u"size";
    fetcher.ExtraTextColumn = u"defval"; // the field list keeps no default; the fetcher reads it
    fetcher.NullableColumn = u"attnotnull";
    fetcher.NullableFalseValue = FetcherValue({"true"});
    fetcher.PrimaryKeyColumn = u"ispk";
    fetcher.PrimaryKeyTrueValue = FetcherValue({"true"});
    fetcher.LongDescriptionColumn = u"description";
    fetcher.LoadFields(object.GetFields());
}

} // namespace orvex
