/*
 * Describes the InterBase dialect to the core: which scanner, parser and extenders to use, which
 * aggregates and operators exist, and how to read metadata. Objects and relations are first asked
 * of the shared Interbase routines, with the base provider as the fallback. Columns take another
 * path: LoadObjectFields goes to LoadCatalogColumns, which checks that the catalog tables can be
 * queried, builds one query over them and lets a fetcher fill the field list by column alias.
 */
#include "querybuilder/dialects/interbase/IBSyntaxProvider.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataFetchers.h"
#include "querybuilder/dialects/interbase/IBNodes.h"
#include "querybuilder/dialects/interbase/IBParser.h"
#include "querybuilder/dialects/interbase/IBScanner.h"

namespace orvex {

const TtlSyntaxProviderClass IBSyntaxProviderClass{"TtlIBSyntaxProvider", &CreateProviderOf<TtlIBSyntaxProvider>};

namespace {

// The catalog keeps a Null not-null flag for a nullable column and a key position (0 counts)
// for a primary-key member: any value but Null means "set".
class TRdbFieldsFetcher : public TtlMetadataFieldsFetcherFromQuery {
public:
    using TtlMetadataFieldsFetcherFromQuery::TtlMetadataFieldsFetcherFromQuery;
    // A column outside the primary key comes back with Null here, because the query reaches the
    // key position through left joins.
    bool GetPrimaryKey() override { return !IsNull(GetPrimaryKeyValue()); }
    // The value read is the not-null flag, so the test is the reverse of what the name suggests:
    // Null means nullable.
    bool GetNullable() override { return IsNull(GetNullableValue()); }
};

} // namespace

// Ties the extenders to the core's statement and SELECT block. They are the same two classes that
// TIBDialect names for the parser, so the pairs have to be changed together.
TtlIBSyntaxProvider::TtlIBSyntaxProvider()
{
    RegisterExtender(TSQLSelectStatement::Class, TIBSQLSelectStatementExtender::Class);
    RegisterExtender(TSQLSubQuerySelectExpression::Class, TIBSQLSubQuerySelectExpressionExtender::Class);
}

TtlScannerClass TtlIBSyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<IBScanner>;
}

TtlParserClass TtlIBSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<IBParser>;
}

// Count is the one aggregate listed as taking a star, as in Count(*). The list is cleared first,
// so whatever the caller had in it is lost.
void TtlIBSyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    list.AddName(u"Count", false);
}

// Clearing is the whole answer: the dialect adds no aggregates to the standard five.
void TtlIBSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
}

void TtlIBSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Avg", u"Count", u"Max", u"Min", u"Sum"})
        list.AddName(name, false);
}

const std::vector<std::u16string>& TtlIBSyntaxProvider::ComparisonOperators()
{
    // Built once and kept for the life of the program, so the returned reference stays valid. The
    // scanner has a token for each of these operators.
    static const std::vector<std::u16string> operators{u"=", u"<", u">", u"<=", u">=", u"!<", u"!>", u"<>", u"!="};
    return operators;
}

void TtlIBSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    list = ComparisonOperators();
}

// Compares the whole name after folding ASCII capitals, so "VarChar" matches but "varchar(10)"
// does not. Adding 32 turns 'A' (65) into 'a' (97); other characters stay as they are.
bool TtlIBSyntaxProvider::IsCharacterTypeName(std::u16string_view typeName)
{
    std::u16string lower(typeName);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    for (const char16_t* name : {u"char", u"character", u"nchar", u"national char", u"national character",
                                 u"varchar", u"char varying", u"character varying"})
        if (lower == name)
            return true;
    return false;
}

bool TtlIBSyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    return !IsCharacterTypeName(typeName);
}

int TtlIBSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = InterbaseIsSupportConnectedServer(provider);
    // An answer of 3 hands the question on to the base provider; any other value is returned as it
    // is.
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

void TtlIBSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                              const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // False from the routine means the base provider does the loading instead.
    if (!InterbaseLoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlIBSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!InterbaseLoadMetadataRelations(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

// Gives one row per column in table order. The left joins keep columns of tables without a primary
// key and columns outside the key, both with a Null field_pk. The inner join to RDB$TYPES turns
// the numeric type code into its name, so a column whose code has no entry there is not returned.
// The aliases are what LoadCatalogColumns looks for.
std::u16string TtlIBSyntaxProvider::CatalogColumnsQuery(std::u16string_view objectName)
{
    std::u16string sql =
        u"Select r.RDB$FIELD_NAME As field_name, tn.RDB$TYPE_NAME As field_type, f.RDB$FIELD_LENGTH As field_length, "
        u"f.RDB$FIELD_PRECISION As field_precision, f.RDB$FIELD_SCALE As field_scale, "
        u"r.RDB$NULL_FLAG As field_not_null_constraint, r.RDB$DEFAULT_VALUE As field_default_value, "
        u"iseg.RDB$FIELD_POSITION As field_pk, r.RDB$DESCRIPTION As field_description "
        u"From RDB$RELATION_FIELDS r Left Join RDB$FIELDS f On r.RDB$FIELD_SOURCE = f.RDB$FIELD_NAME "
        u"Left Join RDB$RELATION_CONSTRAINTS c On r.RDB$RELATION_NAME = c.RDB$RELATION_NAME "
        u"And c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' Left Join RDB$INDICES i On i.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
        u"Left Join RDB$INDEX_SEGMENTS iseg On iseg.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
        u"And r.RDB$FIELD_NAME = iseg.RDB$FIELD_NAME Inner Join RDB$TYPES tn On tn.RDB$TYPE = f.RDB$FIELD_TYPE "
        u"And tn.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' Where r.RDB$RELATION_NAME = '";
    // Doubling each quote keeps the name inside its literal: O'Neil becomes O''Neil.
    for (char16_t c : objectName) {
        sql += c;
        if (c == u'\'')
            sql += c;
    }
    return sql + u"' Order By r.RDB$FIELD_POSITION";
}

void TtlIBSyntaxProvider::LoadCatalogColumns(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    // The query joins all six tables, so a single one that cannot be queried ends the load before
    // any SQL is set and leaves the object's fields untouched.
    for (const char16_t* table : {u"RDB$RELATION_FIELDS", u"RDB$FIELDS", u"RDB$RELATION_CONSTRAINTS", u"RDB$INDICES",
                                  u"RDB$INDEX_SEGMENTS", u"RDB$TYPES"})
        if (!context.IsObjectQueryable(table))
            return;
    // The catalog holds the name as the server keeps it: the identifier's own text, unquoted.
    TRdbFieldsFetcher fetcher(context);
    fetcher.SQL = CatalogColumnsQuery(object.Name().Text());
    fetcher.TrimValues = true; // the catalog pads its CHAR columns
    // These names have to match the aliases in CatalogColumnsQuery; renaming one there means
    // renaming it here.
    fetcher.FieldNameColumn = u"field_name";
    fetcher.TypeNameColumn = u"field_type";
    fetcher.SizeColumn = u"field_length";
    fetcher.PrecisionColumn = u"field_precision";
    fetcher.ExtraTextColumn = u"field_default_value";
    // Holds the not-null flag, which TRdbFieldsFetcher turns round in GetNullable.
    fetcher.NullableColumn = u"field_not_null_constraint";
    fetcher.PrimaryKeyColumn = u"field_pk";
    fetcher.LongDescriptionColumn = u"field_description";
    fetcher.LoadFields(object.GetFields());
}

void TtlIBSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    LoadCatalogColumns(context, object);
}

} // namespace orvex
