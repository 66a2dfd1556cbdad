/*
 * Supplies what the SQL-92 dialect adds to the base provider: its scanner and parser factories,
 * further function and union names, a test for character types, and catalog loading.
 * UseInformationSchema switches the catalog part. With it on, objects, relations and the default
 * database name are first asked of the information-schema helpers, and the base class takes over
 * when those give no answer. Fields take another path: LoadObjectFields checks that the needed
 * views can be queried, builds one query text and hands it to a fetcher that fills the object's
 * own fields.
 */
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataHelpersCommon.h"
#include "querybuilder/dialects/sql92/SQL92Parser.h"
#include "querybuilder/dialects/sql92/SQL92Scanner.h"

#include <unicode/uchar.h>

namespace orvex {

const TtlSyntaxProviderClass SQL92SyntaxProviderClass{"TtlSQL92SyntaxProvider",
                                                      &CreateProviderOf<TtlSQL92SyntaxProvider>};

TtlSQL92SyntaxProvider::TtlSQL92SyntaxProvider()
{
    SetIdentCaseSens(TtlIdentCaseSensitivity::icsNonSensitive);
}

TtlScannerClass TtlSQL92SyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<SQL92Scanner>;
}

TtlParserClass TtlSQL92SyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<SQL92Parser>;
}

void TtlSQL92SyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    TtlBaseSyntaxProvider::GetBuiltinFunctionNames(list);
    for (const char16_t* name : {u"Position", u"Char_Length", u"Character_Length", u"Octet_Length", u"Bit_Length",
                                 u"Extract", u"SubString", u"Upper", u"Lower", u"Convert", u"Translate", u"Trim",
                                 u"Current_Time", u"Current_Timestamp", u"NullIf", u"Coalesce"})
        list.AddBuiltin(name);
}

void TtlSQL92SyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    list.push_back(u"Except");
    list.push_back(u"Intersect");
}

bool TtlSQL92SyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    // The whole name must match, so "VarChar" is found while "varchar(20)" is not and counts as a
    // non-character type. Binary and varbinary are listed too and answer false like the character
    // types.
    static constexpr std::u16string_view characterTypes[] = {
        u"char", u"character", u"nchar", u"national char", u"national character", u"varchar", u"char varying",
        u"character varying", u"nvarchar", u"national char varying", u"national character varying", u"binary",
        u"varbinary"};
    std::u16string lower(typeName);
    // Each UTF-16 unit is folded alone, so surrogate halves are left as they stand. The listed
    // names are plain ASCII, and a name holding such a pair cannot match them anyway.
    for (char16_t& c : lower)
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(u_tolower(c));
    for (std::u16string_view t : characterTypes)
        if (lower == t)
            return false;
    return true;
}

void TtlSQL92SyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    // A provider of another dialect fails this cast, and UseInformationSchema then keeps its
    // present value.
    if (auto* other = dynamic_cast<const TtlSQL92SyntaxProvider*>(&source)) {
        SetIdentCaseSens(other->GetIdentCaseSens());
        UseInformationSchema = other->UseInformationSchema;
    }
}

namespace {

// Quotes a name for use as an SQL string: O'Neil becomes 'O''Neil', and an empty name becomes ''.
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

// A column is in the primary key when its key column holds any value.
class TInformationSchemaFieldsFetcher : public TtlMetadataFieldsFetcherFromQuery {
public:
    using TtlMetadataFieldsFetcherFromQuery::TtlMetadataFieldsFetcherFromQuery;
    // The left join leaves PRIMARY_KEY null for a column outside the key and puts the column's own
    // name there for one inside it, so the null test is enough.
    bool GetPrimaryKey() override { return !IsNull(GetPrimaryKeyValue()); }
};

} // namespace

void TtlSQL92SyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    if (!UseInformationSchema || context.MetadataProvider() == nullptr)
        return;
    // The database name is needed in two spellings: as SQL text in front of the view names, and
    // unquoted for the literal that TABLE_CATALOG is compared with.
    const bool hasDatabase = object.Database().PartCount() > 0;
    const std::u16string database = hasDatabase ? catalog::ServerText(object.Database()) : std::u16string();
    const std::u16string databaseName = hasDatabase ? catalog::UnquotedText(object.Database()) : std::u16string();
    // All three views must be queryable, because the one query built below joins them all.
    auto queryable = [&](const std::u16string& prefix) {
        for (const char16_t* view : {u"INFORMATION_SCHEMA.COLUMNS", u"INFORMATION_SCHEMA.TABLE_CONSTRAINTS",
                                     u"INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE"})
            if (!context.IsObjectQueryable(prefix + view))
                return false;
        return true;
    };
    // The views under the object's own database are asked first. The unqualified ones are asked
    // only if there is no database or one of the first set cannot be queried. When neither set
    // answers, no field is loaded.
    if (!(!database.empty() && queryable(database + u".")) && !queryable(u""))
        return;
    TInformationSchemaFieldsFetcher fetcher(context);
    fetcher.SQL = InformationSchemaColumnsQuery(database, databaseName, object.Schema().Text(), object.Name().Text());
    // These names must match the column names and the PRIMARY_KEY alias in the select list of
    // InformationSchemaColumnsQuery; a change there needs the same change here.
    fetcher.FieldNameColumn = u"COLUMN_NAME";
    fetcher.TypeNameColumn = u"DATA_TYPE";
    fetcher.SizeColumn = u"CHARACTER_MAXIMUM_LENGTH";
    fetcher.PrecisionColumn = u"NUMERIC_PRECISION";
    fetcher.ExtraTextColumn = u"COLUMN_DEFAULT";
    fetcher.NullableColumn = u"IS_NULLABLE";
    // IS_NULLABLE holds text rather than a flag, so the fetcher has to be told which value means
    // true.
    fetcher.NullableTrueValue = FetcherValue({"YES"});
    fetcher.PrimaryKeyColumn = u"PRIMARY_KEY";
    fetcher.LoadFields(object.OwnFields());
}

void TtlSQL92SyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (UseInformationSchema && InfoSchemaLoadMetadataObjects(context, container, filter, database))
        return;
    TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlSQL92SyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (UseInformationSchema && InfoSchemaLoadMetadataRelations(context, container, filter, database))
        return;
    TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

std::unique_ptr<TSQLQualifiedName> TtlSQL92SyntaxProvider::GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    if (UseInformationSchema) {
        // A null name is not passed on to the caller; the base's answer is taken instead.
        std::unique_ptr<TSQLQualifiedName> name = InfoSchemaGetCatalogName(context);
        if (name != nullptr)
            return name;
    }
    return TtlBaseSyntaxProvider::GetDefaultDatabaseName(context);
}

std::u16string TtlSQL92SyntaxProvider::InformationSchemaColumnsQuery(std::u16string_view databasePrefix,
                                                                     std::u16string_view databaseName,
                                                                     std::u16string_view schemaName,
                                                                     std::u16string_view objectName)
{
    // The dot is added here, so callers pass the bare name: Sales gives
    // Sales.INFORMATION_SCHEMA.COLUMNS, and an empty prefix gives the unqualified view.
    const std::u16string prefix = databasePrefix.empty() ? u"" : std::u16string(databasePrefix) + u".";
    // The bracketed inner join first narrows the constraint columns to those of primary keys, and
    // the left join then keeps every column of the object, in a key or not. With the PRIMARY KEY
    // test in the where clause instead, columns outside the key would vanish; without it, columns
    // of other constraints would be marked as key columns too. Both joins compare catalog and
    // schema as well as names, since the same name can occur in several schemas.
    std::u16string sql =
        u"select c.TABLE_CATALOG, c.TABLE_SCHEMA, c.TABLE_NAME, c.COLUMN_NAME, c.DATA_TYPE, "
        u"c.CHARACTER_MAXIMUM_LENGTH, c.NUMERIC_PRECISION, c.IS_NULLABLE, c.COLUMN_DEFAULT, "
        u"ccu.COLUMN_NAME as PRIMARY_KEY from " +
        prefix + u"INFORMATION_SCHEMA.COLUMNS c left join (" + prefix +
        u"INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc inner join " + prefix +
        u"INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE ccu on ccu.CONSTRAINT_NAME = tc.CONSTRAINT_NAME"
        u" and ccu.CONSTRAINT_SCHEMA = tc.CONSTRAINT_SCHEMA and ccu.CONSTRAINT_CATALOG = tc.CONSTRAINT_CATALOG"
        u" and tc.CONSTRAINT_TYPE = 'PRIMARY KEY') on ccu.TABLE_NAME = c.TABLE_NAME"
        u" and ccu.TABLE_SCHEMA = c.TABLE_SCHEMA and ccu.TABLE_CATALOG = c.TABLE_CATALOG"
        u" and ccu.COLUMN_NAME = c.COLUMN_NAME where c.TABLE_SCHEMA = " +
        Literal(schemaName) + u" and c.TABLE_NAME = " + Literal(objectName);
    // Without a database the catalog is left open, and schema and object name alone pick the rows.
    if (!databasePrefix.empty())
        sql += u" and c.TABLE_CATALOG = " + Literal(databaseName);
    return sql + u" order by c.ORDINAL_POSITION";
}

} // namespace orvex
