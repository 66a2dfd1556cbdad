// Catalog reading for the information schema, SQL Server, MySQL, PostgreSQL and SQLite.
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"

#include "metadata/CoreMeta.h"
#include "metadata/FieldTypes.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/MetadataHelpersCommon.h"
#include "querybuilder/core/metadata/MetadataProvider.h"

namespace orvex {

// Reads catalogs by running queries made for each dialect and mapping their result columns onto
// fetchers, which fill a container, a field list or a name list. A loader checks that the provider
// can run SQL, often probes the catalog tables, then sets the fetcher's SQL and column names and
// mostly hands it to a shared Load helper. That helper turns a failure to open the query into
// false, so a caller can try another one. SQLite fields and relations take another path: they come
// from the schema objects of the provider's source database instead of a query.
std::u16string CatalogStringLiteral(std::u16string_view text)
{
    // Each quote inside the text is doubled, so O'Brien becomes 'O''Brien' and the value cannot
    // end the literal early. A backslash is left as it is, which is why MySQL has a function of
    // its own.
    return u"'" + WideStringReplaceText(text, u"'", u"''", rfReplaceAll) + u"'";
}

std::u16string MySQLStringLiteral(std::u16string_view text)
{
    // By default MySQL reads a backslash in a literal as an escape, so it is doubled as well: a\b'
    // ends up as 'a\\b'''. Without this a backslash at the end of the text would swallow the
    // closing quote.
    std::u16string escaped = WideStringReplaceText(text, u"\\", u"\\\\", rfReplaceAll);
    return CatalogStringLiteral(escaped);
}

namespace catalog {

// Has to stand before Queryable in a condition: that probe throws when the context has no
// provider, while this test just gives false.
bool UsableProvider(TtlBaseSQLContext& context)
{
    return context.MetadataProvider() != nullptr && context.MetadataProvider()->CanExecuteSQL();
}

bool UsableProvider(TtlBaseMetadataProvider* provider)
{
    return provider != nullptr && provider->CanExecuteSQL();
}

bool Queryable(TtlBaseSQLContext& context, std::u16string_view text)
{
    return context.IsObjectQueryable(text);
}

// Reads column 0 of the row the dataset stands on. A closed dataset, an empty result, a result
// without columns and an SQL null all give nullopt, so the caller cannot tell them apart.
std::optional<std::u16string> FirstValue(TDataSet& dataset)
{
    if (!dataset.Active() || dataset.Eof() || dataset.FieldCount() == 0)
        return std::nullopt;
    const TVariant value = dataset.GetValue(0);
    if (IsNull(value))
        return std::nullopt;
    return VariantText(value);
}

// A query that fails looks the same as one without a value. Callers can therefore ask for optional
// facts, such as the current database, without a try block of their own.
std::optional<std::u16string> OneValue(TtlBaseMetadataProvider& provider, std::u16string_view sql)
{
    try {
        TDataSetPtr dataset = provider.OpenQuery(sql);
        return FirstValue(*dataset);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::unique_ptr<TSQLQualifiedName> OnePartName(TtlBaseSQLContext& context, const std::optional<std::u16string>& text,
                                               bool quoted)
{
    // Missing and empty text both give a null pointer, so a caller has one thing to test and never
    // receives a name whose only part is empty.
    if (!text || text->empty())
        return nullptr;
    auto name = std::make_unique<TSQLQualifiedName>(&context);
    name->AddPart(*text, quoted);
    return name;
}

bool SameAsCurrent(TtlBaseSQLContext& context, const TSQLQualifiedName* database, const TSQLQualifiedName* current)
{
    // An empty name on either side is no match: two unknown databases are not taken for the same
    // one.
    return !IsQualifiedNameEmpty(database) && !IsQualifiedNameEmpty(current) &&
           context.QualifiedNamesEqual(database, current);
}

std::u16string ServerText(const TSQLQualifiedName& name)
{
    return const_cast<TSQLQualifiedName&>(name).GetServerSQLText();
}

std::u16string SQLText(const TSQLQualifiedName& name)
{
    return const_cast<TSQLQualifiedName&>(name).GetSQLText();
}

std::u16string UnquotedText(const TSQLQualifiedName& name)
{
    return const_cast<TSQLQualifiedName&>(name).GetUnquotedText();
}

bool IdentifiersCaseSensitive(TtlBaseSQLContext& context)
{
    // False without a syntax provider; any setting other than icsNonSensitive counts as sensitive.
    // The SQL Server default database name uses the answer as its quoted flag.
    return context.SyntaxProvider() != nullptr &&
           context.SyntaxProvider()->GetIdentCaseSens() != TtlIdentCaseSensitivity::icsNonSensitive;
}

// False means the query could not be opened, or lacked the required column, and nothing was put
// into the container, so the caller may try another query. Only the opening is guarded: an
// exception while the rows are being read passes on to the caller.
bool LoadObjects(TtlMetadataObjectFetcherFromQuery& fetcher, TtlMetadataContainer& container,
                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database, std::u16string_view requiredColumn)
{
    // Set before Open so that the fetcher has the filter from the moment the query is opened.
    fetcher.Filter = filter;
    try {
        fetcher.Open();
        // A query can open well and still deliver a result without the column the mapping depends
        // on. Naming that column makes this count as a failure too; an empty name skips the test.
        if (!requiredColumn.empty() && fetcher.Dataset()->FieldIndex(U8(requiredColumn)) < 0) {
            fetcher.Close();
            return false;
        }
    } catch (const std::exception&) {
        fetcher.Close();
        return false;
    }
    fetcher.LoadObjects(container, filter, database);
    return true;
}

// Keeps the same contract as LoadObjects: false when the query does not open, while exceptions
// from the later reading are not caught.
bool LoadRelations(TtlMetadataRelationsFetcherFromQuery& fetcher, TtlMetadataContainer& container,
                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    try {
        fetcher.Open();
    } catch (const std::exception&) {
        fetcher.Close();
        return false;
    }
    fetcher.LoadRelations(container, filter, database);
    return true;
}

// The list is touched only after a successful Open, so after false the caller can go on with its
// next query and the same list.
bool LoadDatabases(TtlMetadataDatabasesFetcherFromQuery& fetcher, TSQLQualifiedNamesList& list)
{
    try {
        fetcher.Open();
    } catch (const std::exception&) {
        fetcher.Close();
        return false;
    }
    fetcher.LoadDatabases(list);
    return true;
}

bool LoadSchemas(TtlMetadataSchemasFetcherFromQuery& fetcher, TSQLIdentifiersCollection& list)
{
    try {
        fetcher.Open();
    } catch (const std::exception&) {
        fetcher.Close();
        return false;
    }
    fetcher.LoadSchemas(list);
    return true;
}

// The three texts name result columns, so they have to agree with the columns or aliases of the
// SQL the fetcher is given.
void SetTypeColumns(TtlMetadataObjectFetcherFromDataset& f, std::u16string schema, std::u16string name,
                    std::u16string type)
{
    f.SchemaColumn = std::move(schema);
    f.NameColumn = std::move(name);
    f.TypeColumn = std::move(type);
}

} // namespace catalog

using namespace catalog;

// ---- information schema

namespace {

// pf is the side of the referenced key and ff the side of the referencing table;
// REFERENTIAL_CONSTRAINTS ties the two together. A key of two columns gives two rows, paired by
// equal ordinal positions, and the sort order keeps the rows of one pair of tables together. Each
// %0:s marks the place of the database prefix and must be replaced before the query runs.
const char16_t kInfoSchemaForeignKeys[] =
    u"select  cast(pf.TABLE_CATALOG as varchar(255)) as PK_TABLE_DATABASE, cast(pf.TABLE_SCHEMA as varchar(255)) as "
    u"PK_SCHEMA_NAME, cast(pf.TABLE_NAME as varchar(255)) as PK_TABLE_NAME, cast(pf.COLUMN_NAME as varchar(255)) as "
    u"PK_FIELD_NAME, cast(ff.TABLE_CATALOG as varchar(255)) as FK_TABLE_DATABASE, cast(ff.TABLE_SCHEMA as "
    u"varchar(255)) as FK_SCHEMA_NAME, cast(ff.TABLE_NAME as varchar(255)) as FK_TABLE_NAME, cast(ff.COLUMN_NAME as "
    u"varchar(255)) as FK_FIELD_NAME, pf.ORDINAL_POSITION as ORDINAL from %0:sINFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS "
    u"rc, %0:sINFORMATION_SCHEMA.KEY_COLUMN_USAGE ff, %0:sINFORMATION_SCHEMA.KEY_COLUMN_USAGE pf where "
    u"(rc.CONSTRAINT_NAME=ff.CONSTRAINT_NAME)and (rc.CONSTRAINT_SCHEMA=ff.CONSTRAINT_SCHEMA)and "
    u"(rc.CONSTRAINT_CATALOG=ff.CONSTRAINT_CATALOG)and (rc.UNIQUE_CONSTRAINT_NAME=pf.CONSTRAINT_NAME)and "
    u"(rc.UNIQUE_CONSTRAINT_SCHEMA=pf.CONSTRAINT_SCHEMA)and (rc.UNIQUE_CONSTRAINT_CATALOG=pf.CONSTRAINT_CATALOG)and "
    u"(ff.ORDINAL_POSITION=pf.ORDINAL_POSITION) order by pf.TABLE_SCHEMA, pf.TABLE_NAME, ff.TABLE_SCHEMA, "
    u"ff.TABLE_NAME, pf.ORDINAL_POSITION";

std::u16string WithPrefix(std::u16string_view text, std::u16string_view prefix)
{
    // The prefix has to bring its own dot: "sales." gives
    // sales.INFORMATION_SCHEMA.KEY_COLUMN_USAGE, and an empty prefix leaves
    // INFORMATION_SCHEMA.KEY_COLUMN_USAGE, which is read in the current database.
    return WideStringReplaceText(text, u"%0:s", prefix, rfReplaceAll);
}

bool LoadForeignKeys(TtlBaseSQLContext& context, TtlMetadataContainer& container, const TtlMetadataFilter* filter,
                     const TSQLQualifiedName* database, std::u16string_view prefix, std::u16string ordinal)
{
    TtlMetadataRelationsFetcherFromQuery f(context);
    f.SQL = WithPrefix(kInfoSchemaForeignKeys, prefix);
    // Here the PK_ aliases come from the referenced table and fill the Key side, and the FK_
    // aliases come from the table that holds the foreign key. The MySQL and PostgreSQL queries
    // further down use the same aliases the other way round, so the assignments cannot be copied
    // between them.
    f.KeyDatabaseColumn = u"PK_TABLE_DATABASE";
    f.KeySchemaColumn = u"PK_SCHEMA_NAME";
    f.KeyObjectColumn = u"PK_TABLE_NAME";
    f.KeyFieldsColumn = u"PK_FIELD_NAME";
    f.ChildDatabaseColumn = u"FK_TABLE_DATABASE";
    f.ChildSchemaColumn = u"FK_SCHEMA_NAME";
    f.ChildObjectColumn = u"FK_TABLE_NAME";
    f.ChildFieldsColumn = u"FK_FIELD_NAME";
    f.OrdinalColumn = std::move(ordinal);
    return LoadRelations(f, container, filter, database);
}

// Prefix (rendered database and ".") and the catalog condition of the information schema.
void InfoSchemaPrefix(TtlBaseSQLContext& context, const TSQLQualifiedName* database, std::u16string& prefix,
                      std::u16string* condition)
{
    // Both outputs stay untouched when no database is given, when the current catalog cannot be
    // read or when the two are the same. Callers pass in empty strings, which then stand for the
    // current catalog. For another database the prefix takes the name as rendered for the server,
    // while the condition takes its unquoted text, because there it is a value to compare and not
    // an identifier.
    std::unique_ptr<TSQLQualifiedName> catalog = InfoSchemaGetCatalogName(context);
    if (IsQualifiedNameEmpty(database) || IsQualifiedNameEmpty(catalog.get()) ||
        context.QualifiedNamesEqual(database, catalog.get()))
        return;
    prefix = ServerText(*database) + u".";
    // The relations loader passes null, since its query already has a where clause and needs the
    // prefix alone.
    if (condition != nullptr) {
        *condition = u" where TABLE_CATALOG=" + CatalogStringLiteral(UnquotedText(*database));
    }
}

} // namespace

// The name comes from the first row of the table list, so a database without visible tables gives
// a null result, just like a server without an information schema.
std::unique_ptr<TSQLQualifiedName> InfoSchemaGetCatalogName(TtlBaseSQLContext& context)
{
    if (!UsableProvider(context) || !Queryable(context, u"information_schema.tables"))
        return nullptr;
    return OnePartName(context,
                       OneValue(*context.MetadataProvider(), u"select distinct cast(table_catalog as varchar(255)) as "
                                                             u"CATALOG_NAME from information_schema.tables"),
                       false);
}

// The tables query decides the result. Views are read by a second query whose failure is ignored,
// so true does not promise that views were loaded.
bool InfoSchemaLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !Queryable(context, u"information_schema.tables"))
        return false;
    std::u16string prefix, condition;
    InfoSchemaPrefix(context, database, prefix, &condition);
    {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.SQL = u"select cast(table_schema as varchar(255)) as TABLE_SCHEMA, cast(table_name as varchar(255)) as "
                u"TABLE_NAME, cast(table_type as varchar(255)) as TABLE_TYPE from " +
                prefix + u"information_schema.tables" + condition;
        SetTypeColumns(f, u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE");
        // Servers differ in the word for an ordinary table, so both spellings are accepted.
        f.TableTypeValue = FetcherValue({"TABLE", "BASE TABLE"});
        f.SystemTableTypeValue = FetcherValue({"SYSTEM TABLE"});
        if (!LoadObjects(f, container, filter, database))
            return false;
    }
    if (Queryable(context, u"information_schema.views")) {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.SQL = u"select cast(table_schema as varchar(255)) as TABLE_SCHEMA, cast(table_name as varchar(255)) as "
                u"TABLE_NAME from " +
                prefix + u"information_schema.views" + condition;
        f.SchemaColumn = u"TABLE_SCHEMA";
        f.NameColumn = u"TABLE_NAME";
        // The views query has no type column, so the kind of its rows comes from this default.
        f.DefaultObjectClass = TtlMetadataKind::View;
        LoadObjects(f, container, filter, database);
    }
    return true;
}

bool InfoSchemaLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                     const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // The query joins both tables, so each is probed; if either cannot be read, the result is
    // false before any SQL is built.
    if (!UsableProvider(context) || !Queryable(context, u"information_schema.referential_constraints") ||
        !Queryable(context, u"information_schema.key_column_usage"))
        return false;
    std::u16string prefix;
    InfoSchemaPrefix(context, database, prefix, nullptr);
    return LoadForeignKeys(context, container, filter, database, prefix, u"Ordinal");
}

// ---- SQL Server

int MSSQLIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    // The result is a scale that the checks for the other servers share: 3 when the provider
    // cannot run SQL, 2 for a match, 1 when the server answers but does not identify itself as
    // expected, and 0 when the query fails. Here 0 also covers a result without the
    // attribute_value column.
    if (!UsableProvider(provider))
        return 3;
    try {
        TDataSetPtr dataset = provider->OpenQuery(u"exec sp_server_info 1");
        const int column = dataset->FieldIndex("attribute_value");
        if (column < 0)
            return 0;
        // No row at all is read as an empty name, which differs from the expected one and so gives
        // 1. The comparison is made in upper case, so the server's own spelling does not matter.
        const std::u16string text = dataset->Eof() ? std::u16string() : VariantText(dataset->GetValue(column));
        return QBUpper(text) == u"MICROSOFT SQL SERVER" ? 2 : 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int MSSQLGetMajorVersion(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 9;
    try {
        // The major version sits in the highest byte: dividing by 0x1000000 moves it down and the
        // mask keeps that byte alone. For example, 0x0A000640 gives 10.
        TDataSetPtr dataset = provider->OpenQuery(u"SELECT (@@microsoftversion / 0x1000000) & 0xff AS [VersionMajor]");
        const std::optional<std::u16string> text = FirstValue(*dataset);
        const int version = text ? std::stoi(U8(*text)) : 0;
        // The result is held between 7 and 10, the range the other functions branch on: 15 becomes
        // 10, and 0, which also stands for a missing value, becomes 7. Text that is no number
        // makes stoi throw and so ends in 9, the same answer as for a provider that cannot run
        // SQL.
        if (version >= 7 && version <= 10)
            return version;
        return version > 10 ? 10 : 7;
    } catch (const std::exception&) {
        return 9;
    }
}

std::unique_ptr<TSQLQualifiedName> MSSQLGetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    if (!UsableProvider(context) || !Queryable(context, u"INFORMATION_SCHEMA.TABLES"))
        return nullptr;
    try {
        TDataSetPtr dataset = context.MetadataProvider()->OpenQuery(
            u"select distinct cast(TABLE_CATALOG as varchar(255)) as CATALOG_NAME from INFORMATION_SCHEMA.TABLES");
        if (!dataset->Active() || dataset->Eof())
            return nullptr;
        std::optional<std::u16string> text;
        // A result with one column is read by position, whatever the column is called. With more
        // columns the alias is looked up by name, and if it is not found the text stays unset and
        // the function returns null.
        if (dataset->FieldCount() == 1) {
            text = FirstValue(*dataset);
        } else if (const int column = dataset->FieldIndex("CATALOG_NAME"); column >= 0) {
            const TVariant value = dataset->GetValue(column);
            if (!IsNull(value))
                text = VariantText(value);
        }
        return OnePartName(context, text, IdentifiersCaseSensitive(context));
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool MSSQLGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!UsableProvider(context))
        return false;
    try {
        TDataSetPtr dataset = context.MetadataProvider()->OpenQuery(u"select cast(USER_NAME() as varchar(255)) as user_name");
        if (dataset->Eof())
            return false;
        // Looks for the first column of a text type. Setting i to the column count is what ends
        // the loop, because break only leaves the switch. A null in that column adds no name but
        // still ends the search.
        for (int i = 0; i < dataset->FieldCount(); ++i) {
            switch (dataset->FieldDataType(i)) {
            case ftString: case ftMemo: case ftFmtMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar:
            case ftWideMemo: {
                const TVariant value = dataset->GetValue(i);
                if (!IsNull(value))
                    list.AddIdentifierText(VariantText(value));
                i = dataset->FieldCount();
                break;
            }
            default:
                break;
            }
        }
        // SQL Server looks in dbo after the user's own schema, so it is added behind it. The test
        // avoids a second entry when the user's name is dbo already.
        if (!list.ContainsText(u"dbo"))
            list.AddIdentifierText(u"dbo");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MSSQLGetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list)
{
    const int version = MSSQLGetMajorVersion(context.MetadataProvider());
    const char16_t* a = u"SELECT dtb.name AS DATABASE_NAME FROM master.sys.databases AS dtb ORDER BY DATABASE_NAME ASC";
    const char16_t* b = u"SELECT dtb.name AS DATABASE_NAME FROM master.dbo.sysdatabases AS dtb ORDER BY DATABASE_NAME ASC";
    const char16_t* c = u"EXEC sp_databases";
    // Tried in order until one opens. Version 9 and later start with the sys.databases view, and
    // versions 7 and 8, which lack it, with the older sysdatabases table; the stored procedure
    // comes last. Each candidate must deliver a DATABASE_NAME column, since the fetcher is set up
    // the same way for all.
    std::vector<const char16_t*> candidates;
    if (version >= 9)
        candidates = {a, b, c};
    else if (version >= 7)
        candidates = {b, c};
    else
        candidates = {c};
    for (const char16_t* sql : candidates) {
        if (!UsableProvider(context))
            continue;
        // A new fetcher for each candidate, so nothing is carried over from an attempt that
        // failed.
        TtlMetadataDatabasesFetcherFromQuery f(context);
        f.SQL = sql;
        f.DatabaseColumn = u"DATABASE_NAME";
        if (LoadDatabases(f, list))
            return true;
    }
    return false;
}

bool MSSQLGetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context))
        return false;
    const std::u16string prefix = IsQualifiedNameEmpty(database) ? std::u16string() : ServerText(*database) + u".";
    TtlMetadataSchemasFetcherFromQuery f(context);
    // Before version 9 an object's owner is a database user, so the list is taken from SYSUSERS
    // with the roles filtered out. From version 9 schemas stand apart from users and have a
    // catalog view of their own.
    f.SQL = MSSQLGetMajorVersion(context.MetadataProvider()) < 9
                ? u"select NAME from " + prefix + u"SYSUSERS where ISSQLROLE=0 and ISAPPROLE=0 order by NAME"
                : u"select NAME from " + prefix + u"SYS.SCHEMAS order by NAME";
    f.SchemaNameColumn = u"NAME";
    return LoadSchemas(f, list);
}

namespace {

// [sys] and [INFORMATION_SCHEMA]: quoted identifiers, made directly rather than read in the
// dialect's quoting.
void AddMSSQLSystemSchemas(TtlBaseMetadataObjectsFetcher& f)
{
    for (const char16_t* text : {u"sys", u"INFORMATION_SCHEMA"})
        f.SystemSchemas().AddNew()->Assign(*TastTokenIdentifier::CreateWith(&f.Context(), true, text));
}

// db and "." unless the name is empty or the current database.
std::u16string MSSQLPrefix(TtlBaseSQLContext& context, const TSQLQualifiedName* database)
{
    if (IsQualifiedNameEmpty(database))
        return {};
    // The current database is asked from the server on every call, which costs a probe and a
    // query. Callers therefore work out the prefix once and reuse it.
    std::unique_ptr<TSQLQualifiedName> current = MSSQLGetDefaultDatabaseName(context);
    if (IsQualifiedNameEmpty(current.get()) || SameAsCurrent(context, database, current.get()))
        return {};
    return ServerText(*database) + u".";
}

void MSSQLTableSettings(TtlMetadataObjectFetcherFromQuery& f, std::u16string schema, std::u16string baseTable)
{
    // The two sources differ only in the schema column and the word for a plain table: sp_tables
    // gives TABLE_OWNER and TABLE, while INFORMATION_SCHEMA.TABLES gives TABLE_SCHEMA and BASE
    // TABLE. The remaining type words are the same for both.
    SetTypeColumns(f, std::move(schema), u"TABLE_NAME", u"TABLE_TYPE");
    f.TableTypeValue = {TVariant(U8(baseTable))};
    f.SystemTableTypeValue = FetcherValue({"SYSTEM TABLE"});
    f.ViewTypeValue = FetcherValue({"VIEW"});
    f.SystemViewTypeValue = FetcherValue({"SYSTEM VIEW"});
    AddMSSQLSystemSchemas(f);
}

} // namespace

bool MSSQLLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                              const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context))
        return false;
    const std::u16string p = MSSQLPrefix(context, database);
    bool loaded = false;
    // The procedure is called with exec first and then by its bare name, which T-SQL allows at the
    // start of a batch. With the prefix "sales." the first text is exec sales.dbo.sp_tables. An
    // attempt counts only if its result has a TABLE_NAME column.
    for (const std::u16string& sql : {u"exec " + p + u"dbo.sp_tables", p + u"dbo.sp_tables"}) {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.SQL = sql;
        MSSQLTableSettings(f, u"TABLE_OWNER", u"TABLE");
        if (LoadObjects(f, container, filter, database, u"TABLE_NAME")) {
            loaded = true;
            break;
        }
    }
    // Reached with nothing loaded only when both procedure calls failed. This branch returns
    // directly, so functions and synonyms are added only after sp_tables has delivered its rows.
    if (!loaded) {
        if (!Queryable(context, p + u"INFORMATION_SCHEMA.TABLES"))
            return false;
        TtlMetadataObjectFetcherFromQuery f(context);
        f.SQL = u"select cast(TABLE_SCHEMA as varchar(255)) as TABLE_SCHEMA,cast(TABLE_NAME as varchar(255)) as "
                u"TABLE_NAME,cast(TABLE_TYPE as varchar(255)) as TABLE_TYPE from " +
                p + u"INFORMATION_SCHEMA.TABLES";
        MSSQLTableSettings(f, u"TABLE_SCHEMA", u"BASE TABLE");
        return LoadObjects(f, container, filter, database);
    }
    const int version = MSSQLGetMajorVersion(context.MetadataProvider());
    std::u16string functions;
    if (version >= 9 && Queryable(context, p + u"sys.all_objects")) {
        // The second condition narrows the list to IF, TF and FT, the functions that return a
        // table and can stand in a FROM clause; the scalar types FN and FS drop out. The CASE
        // yields the two type words that are mapped further down.
        functions = u"SELECT SCHEMA_NAME(udf.schema_id) AS PROCEDURE_SCHEMA, udf.name AS PROCEDURE_NAME, CASE "
                    u"udf.is_ms_shipped WHEN 0 THEN N'PROCEDURE' WHEN 1 THEN N'SYSTEM PROCEDURE' END AS PROCEDURE_TYPE "
                    u"FROM " +
                    p + u"sys.all_objects AS udf" + u" WHERE (udf.type in ('TF', 'FN', 'IF', 'FS', 'FT'))and" +
                    u"  (('IF' = udf.type)or('TF' = udf.type)or('FT' = udf.type))" +
                    u" ORDER BY PROCEDURE_SCHEMA,PROCEDURE_NAME";
    } else if (version == 8 && Queryable(context, p + u"dbo.sysobjects") && Queryable(context, p + u"dbo.sysusers")) {
        // Version 8 has no sys views, so the functions come from sysobjects and the owner's name
        // serves as the schema. The inner CASE gives 1 for scalar, 3 for inline and 2 for table
        // functions, and "in (3,2)" again keeps only those that return a table.
        functions =
            u"SELECT sudf.name AS PROCEDURE_SCHEMA, udf.name AS PROCEDURE_NAME, CASE WHEN (OBJECTPROPERTY(udf.id, "
            u"N'IsMSShipped')=1)or(1=OBJECTPROPERTY(udf.id, N'IsSystemTable')) THEN N'SYSTEM PROCEDURE' ELSE "
            u"N'PROCEDURE' END as PROCEDURE_TYPE FROM " +
            p + u"dbo.sysobjects AS udf INNER JOIN " + p + u"dbo.sysusers AS sudf ON sudf.uid = udf.uid" +
            u" WHERE (udf.xtype in ( 'TF', 'FN', 'IF') and udf.name not like N'#%%')and" +
            u"(((case when 1 = OBJECTPROPERTY(udf.id, N'IsScalarFunction') then 1 when 1 = OBJECTPROPERTY(udf.id, "
            u"N'IsInlineFunction') then 3 when 1 = OBJECTPROPERTY(udf.id, N'IsTableFunction') then 2 else 0 end) in "
            u"(3,2))and" +
            u" CAST(CASE WHEN (OBJECTPROPERTY(udf.id, N'IsMSShipped')=1) THEN 1 WHEN 1 = OBJECTPROPERTY(udf.id, "
            u"N'IsSystemTable') THEN 1 ELSE 0 END AS bit)=0)" +
            u" ORDER BY PROCEDURE_SCHEMA,PROCEDURE_NAME";
    }
    // Empty for version 7, which has no user-defined functions, and for later versions when a
    // probe failed.
    if (!functions.empty()) {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.SQL = functions;
        SetTypeColumns(f, u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PROCEDURE_TYPE");
        f.ProcedureTypeValue = FetcherValue({"PROCEDURE"});
        f.SystemProcedureTypeValue = FetcherValue({"SYSTEM PROCEDURE"});
        AddMSSQLSystemSchemas(f);
        // The result is ignored: the tables are already in the container, so a query that does not
        // open costs only the functions. The synonyms below are treated the same way.
        LoadObjects(f, container, filter, database);
    }
    // Synonyms exist from version 9 on, so there is no branch for older servers.
    if (version >= 9 && Queryable(context, p + u"sys.all_objects")) {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.SQL = u"SELECT SCHEMA_NAME(syn.schema_id) AS SYNONYM_SCHEMA, syn.name AS SYNONYM_NAME, CASE "
                u"syn.is_ms_shipped WHEN 0 THEN N'SYNONYM' WHEN 1 THEN N'SYSTEM SYNONYM' END AS SYNONYM_TYPE,  "
                u"syn.base_object_name as REFERENCED_OBJECT_NAME FROM " +
                p + u"sys.synonyms AS syn" + u" ORDER BY SYNONYM_SCHEMA,SYNONYM_NAME";
        SetTypeColumns(f, u"SYNONYM_SCHEMA", u"SYNONYM_NAME", u"SYNONYM_TYPE");
        f.SynonymTypeValue = FetcherValue({"SYNONYM"});
        f.SystemSynonymTypeValue = FetcherValue({"SYSTEM SYNONYM"});
        // The text of the object the synonym stands for travels with its row, so the synonym can
        // be linked to its target.
        f.SynonymReferenceColumn = u"REFERENCED_OBJECT_NAME";
        AddMSSQLSystemSchemas(f);
        LoadObjects(f, container, filter, database);
    }
    return true;
}

bool MSSQLLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context))
        return false;
    const std::u16string p = MSSQLPrefix(context, database);
    // Probed with the prefix, so the test applies to the same database that the query will read.
    if (!Queryable(context, p + u"INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS") ||
        !Queryable(context, p + u"INFORMATION_SCHEMA.KEY_COLUMN_USAGE"))
        return false;
    return LoadForeignKeys(context, container, filter, database, p, u"ORDINAL");
}

// ---- MySQL

int MySQLIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 3;
    try {
        // The values are not looked at: a server that accepts all three functions counts as a
        // match, and any failure gives 0. The middle answer 1 does not occur here.
        provider->OpenQuery(u"select DATABASE(), VERSION(), SCHEMA()");
        return 2;
    } catch (const std::exception&) {
        return 0;
    }
}

int MySQLParseServerVersion(std::u16string_view text)
{
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::size_t at = 0;
    // Skips whatever stands before the next group of digits, reads the group and returns how many
    // digits it had; 0 means the text ran out. The position is shared between calls, so major,
    // minor and release have to be read in that order.
    auto run = [&](int& value) {
        while (at < text.size() && !isDigit(text[at]))
            ++at;
        const std::size_t start = at;
        long long number = 0;
        while (at < text.size() && isDigit(text[at])) {
            number = number * 10 + (text[at] - u'0');
            if (number > 1000000)
                number = 1000000;
            ++at;
        }
        value = static_cast<int>(number);
        return static_cast<int>(at - start);
    };
    int major = 0, minor = 0, release = 0;
    // Only the major number is required. Text without any digit throws, which
    // MySQLGetServerVersion turns into its fallback value.
    if (run(major) == 0)
        throw Exception(U8(text) + " is invalid version value");
    // The weight depends on the number of digits read: a minor of one digit counts by 1000 and a
    // release of one digit by 10. So 5.7.31 gives 50000 + 7000 + 31 = 57031, 8.0.21 gives 80000 +
    // 0 + 21 = 80021, and 5.0.0 gives 50000, just enough for the test against 49999 in the object
    // loader.
    int number = major * 10000;
    if (const int digits = run(minor); digits > 0)
        number += minor * (digits == 1 ? 1000 : 100);
    if (const int digits = run(release); digits > 0)
        number += release * (digits == 1 ? 10 : 1);
    return number;
}

int MySQLGetServerVersion(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 0;
    TDataSetPtr dataset = provider->OpenQuery(u"select version()");
    const std::optional<std::u16string> text = FirstValue(*dataset);
    // An unknown version is treated as an old server, so that the object loader falls back to show
    // tables instead of relying on the information schema. A provider that cannot run SQL gives 0,
    // which leads to the same choice.
    if (!text || text->empty())
        return 30000;
    try {
        return MySQLParseServerVersion(*text);
    } catch (const std::exception&) {
        return 30000;
    }
}

std::unique_ptr<TSQLQualifiedName> MySQLGetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    if (context.MetadataProvider() == nullptr)
        return nullptr;
    // The server answers null while no database is selected, and the result is then a null
    // pointer.
    return OnePartName(context, OneValue(*context.MetadataProvider(), u"select DATABASE()"), false);
}

bool MySQLGetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list)
{
    if (!UsableProvider(context))
        return false;
    TtlMetadataDatabasesFetcherFromQuery f(context);
    f.SQL = u"show databases";
    f.DatabaseColumn = u"DATABASE";
    return LoadDatabases(f, list);
}

std::u16string MySQLShowColumnsSQL(std::u16string_view database, std::u16string_view object)
{
    const auto quoted = [](std::u16string_view name) {
        // A backtick inside a name is doubled, so a`b is written as `a``b` and cannot end the
        // identifier early.
        return u"`" + WideStringReplaceText(name, u"`", u"``", rfReplaceAll) + u"`";
    };
    std::u16string sql = u"show columns from ";
    // Without a database the object stays unqualified and the server looks for it in the current
    // one.
    if (!database.empty())
        sql += quoted(database) + u".";
    return sql + quoted(object);
}

bool MySQLLoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    if (!UsableProvider(context))
        return false;
    const TSQLQualifiedName& database = object.Database();
    // Only the last part of the database name is used. A name without parts gives an empty text,
    // which leaves the database out of the statement.
    const std::u16string databaseName = database.PartCount() > 0 ? database.Part(database.PartCount() - 1)->Text()
                                                                  : std::u16string();
    TtlMetadataFieldsFetcherFromQuery fetcher(context);
    fetcher.SQL = MySQLShowColumnsSQL(databaseName, object.Name().Text());
    fetcher.FieldNameColumn = u"Field";
    fetcher.TypeNameColumn = u"Type";
    fetcher.NullableColumn = u"Null";
    // The server writes NO for a column that cannot be null and PRI for a primary key column.
    // These words must match its output, since they alone decide the two flags.
    fetcher.NullableFalseValue = FetcherValue({"NO"});
    fetcher.PrimaryKeyColumn = u"Key";
    fetcher.PrimaryKeyTrueValue = FetcherValue({"PRI"});
    fetcher.LoadFields(object.OwnFields());
    return true;
}

void TtlMySQLMetadataObjectFetcherFromQuery::Open()
{
    // The column of show tables is named after the database, for example Tables_in_shop, so it
    // cannot be set up by a fixed name. The name index is therefore put on column 0, and only
    // after the inherited Open, because the dataset does not exist before that. A result without
    // columns gives -1.
    TtlMetadataObjectFetcherFromQuery::Open();
    FName = Dataset() != nullptr && Dataset()->FieldCount() > 0 ? 0 : -1;
}

bool MySQLLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                              const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context))
        return false;
    // Settled first because the rest depends on it: the default database stands in for an empty
    // argument and decides below whether objects are handed over without a database name.
    if (IsQualifiedNameEmpty(&container.DefaultDatabase())) {
        std::unique_ptr<TSQLQualifiedName> current = MySQLGetDefaultDatabaseName(context);
        if (current)
            container.SetDefaultDatabase(current.get());
    }
    // With no database given, the function calls itself with a definite one: the default, or, if
    // there is none, each database on the server in turn. The nested calls then go straight to the
    // queries below.
    if (IsQualifiedNameEmpty(database)) {
        if (IsQualifiedNameEmpty(&container.DefaultDatabase())) {
            TSQLQualifiedNamesList databases(&context, true);
            MySQLGetDatabasesList(context, databases);
            bool any = false;
            // The nested call stands to the left of ||, so it runs for every database; the other
            // way round, loading would stop after the first success. The result is true when at
            // least one database could be read.
            for (int i = 0; i < databases.Count(); ++i)
                any = MySQLLoadMetadataObjects(context, container, filter, databases.Items(i)) || any;
            return any;
        }
        std::unique_ptr<TSQLQualifiedName> current = container.DefaultDatabase().Clone(&context);
        return MySQLLoadMetadataObjects(context, container, filter, current.get());
    }
    // The information schema came with version 5, hence the version test before the probe. Older
    // servers are read with show tables.
    if (MySQLGetServerVersion(context.MetadataProvider()) > 49999 && Queryable(context, u"information_schema.tables")) {
        // Compared for equality: "_" and "%" in a database name are no wildcards here.
        TtlMetadataObjectFetcherFromQuery f(context);
        f.SQL = u"select table_name,table_type from information_schema.tables where table_schema = " +
                MySQLStringLiteral(UnquotedText(*database));
        f.NameColumn = u"table_name";
        f.TypeColumn = u"table_type";
        f.TableTypeValue = FetcherValue({"BASE TABLE"});
        f.SystemTableTypeValue = FetcherValue({"SYSTEM TABLE"});
        f.ViewTypeValue = FetcherValue({"VIEW"});
        f.SystemViewTypeValue = FetcherValue({"SYSTEM VIEW"});
        // Objects of the default database are handed over with an empty database name, those of
        // another database with that database's own.
        const bool isDefault = context.QualifiedNamesEqual(database, &container.DefaultDatabase());
        TSQLQualifiedName none(&context);
        return LoadObjects(f, container, filter, isDefault ? &none : database);
    }
    TtlMySQLMetadataObjectFetcherFromQuery f(context);
    f.SQL = u"show tables from " + SQLText(*database);
    // show tables gives names without a type here, so its rows take this default kind.
    f.DefaultObjectClass = TtlMetadataKind::Table;
    return LoadObjects(f, container, filter, database);
}

bool MySQLLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !Queryable(context, u"information_schema.key_column_usage"))
        return false;
    // The schema compared for equality with an escaped literal; like '%' only when no database
    // is known.
    std::u16string condition = u"like '%'";
    // A database passed by the caller takes precedence over the current one. The name is turned
    // into a literal from its unquoted text, since it is compared with a value in the catalog.
    if (!IsQualifiedNameEmpty(database)) {
        condition = u"= " + MySQLStringLiteral(UnquotedText(*database));
    } else if (std::unique_ptr<TSQLQualifiedName> current = MySQLGetDefaultDatabaseName(context);
               !IsQualifiedNameEmpty(current.get()) && !UnquotedText(*current).empty()) {
        condition = u"= " + MySQLStringLiteral(UnquotedText(*current));
    }
    TtlMetadataRelationsFetcherFromQuery f(context);
    // In MySQL a schema and a database are the same thing, so TABLE_SCHEMA fills the database
    // columns and no schema column is set on either side.
    f.SQL = u"select  cast(kcu.TABLE_SCHEMA as char(255)) as PK_TABLE_DATABASE,  cast(kcu.TABLE_NAME as char(255)) "
            u"as PK_TABLE_NAME,  cast(kcu.COLUMN_NAME as char(255)) as PK_FIELD_NAME,  "
            u"cast(kcu.REFERENCED_TABLE_SCHEMA as char(255)) as FK_TABLE_DATABASE,  cast(kcu.REFERENCED_TABLE_NAME as "
            u"char(255)) as FK_TABLE_NAME,  cast(kcu.REFERENCED_COLUMN_NAME as char(255)) as FK_FIELD_NAME,  "
            u"kcu.ORDINAL_POSITION as ORDINAL from  INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu where  kcu.TABLE_SCHEMA " +
            condition +
            u" order by   PK_TABLE_DATABASE,   PK_TABLE_NAME,   FK_TABLE_DATABASE,   FK_TABLE_NAME,   ORDINAL";
    // Its PK columns name the referencing table and its FK columns the referenced one: the
    // relation belongs to the referenced table, as on every other catalog.
    f.KeyDatabaseColumn = u"FK_TABLE_DATABASE";
    f.KeyObjectColumn = u"FK_TABLE_NAME";
    f.KeyFieldsColumn = u"FK_FIELD_NAME";
    f.ChildDatabaseColumn = u"PK_TABLE_DATABASE";
    f.ChildObjectColumn = u"PK_TABLE_NAME";
    f.ChildFieldsColumn = u"PK_FIELD_NAME";
    f.OrdinalColumn = u"Ordinal";
    return LoadRelations(f, container, filter, database);
}

// ---- PostgreSQL

int PostgreSQLIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 3;
    try {
        TDataSetPtr dataset =
            // One row of pg_class: the bare sub-query fails on every real server, which has many.
            provider->OpenQuery(u"select cast(version() as char(10)), (select 1 from pg_catalog.pg_class limit 1) as t");
        if (dataset->Eof())
            return 1;
        // The version text begins with the word PostgreSQL, which is exactly ten characters long,
        // so the cast to char(10) leaves just that word to compare. A server that accepts the
        // query but gives another text, or no row, yields 1.
        return dataset->FieldCount() > 0 && VariantText(dataset->GetValue(0)) == u"PostgreSQL" ? 2 : 1;
    } catch (const std::exception&) {
        return 0;
    }
}

std::unique_ptr<TSQLQualifiedName> PostgreSQLGetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    if (!UsableProvider(context))
        return nullptr;
    // Marked as quoted because the server gives the name in its exact case, whereas PostgreSQL
    // folds an unquoted identifier to lower case.
    return OnePartName(context,
                       OneValue(*context.MetadataProvider(), u"select cast(current_database() as varchar(255))"), true);
}

bool PostgreSQLGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!UsableProvider(context))
        return false;
    // Passing true also lists the schemas that are searched without being named, such as
    // pg_catalog. They are joined into one text so that a single value carries the whole search
    // path in its order.
    const std::optional<std::u16string> text = OneValue(
        *context.MetadataProvider(), u"select cast(array_to_string(current_schemas(true),';') as varchar(255))");
    if (!text)
        return false;
    std::size_t at = 0;
    // The condition includes the end position so that the last piece is handled like the others.
    // For "pg_catalog;public", 17 characters long, the pieces start at 0 and 11; then the position
    // becomes 18 and the loop ends. Blanks and control characters around a piece are dropped.
    while (at <= text->size()) {
        std::size_t end = text->find(u';', at);
        if (end == std::u16string::npos)
            end = text->size();
        std::u16string piece = text->substr(at, end - at);
        while (!piece.empty() && piece.front() <= 32)
            piece.erase(0, 1);
        while (!piece.empty() && piece.back() <= 32)
            piece.pop_back();
        list.AddIdentifierText(piece);
        at = end + 1;
    }
    return true;
}

bool PostgreSQLGetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                              const TSQLQualifiedName* database)
{
    // A PostgreSQL connection sees only the schemas of its own database, so a call that names a
    // database gives false without running a query.
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database))
        return false;
    TtlMetadataSchemasFetcherFromQuery f(context);
    f.SQL = u"select nspname as name from pg_catalog.pg_namespace order by name";
    f.SchemaNameColumn = u"name";
    return LoadSchemas(f, list);
}

std::u16string PostgreSQLColumnsQuery(std::u16string_view schemaName, std::u16string_view objectName)
{
    // A varchar(50) column has the modifier 54, four more than its length, so the query subtracts
    // 4 to get 50; a type without a modifier has -1 and gives 0. Numeric is left out because its
    // modifier packs two figures together. Columns with a number of 0 or below belong to the
    // system, and dropped columns keep their catalog row, so both are filtered out.
    std::u16string sql =
        // The type with its modifier ("numeric(10,2)"): the fetcher takes an exact number's digits
        // from it; the size is a character type's length.
        u"select c.relname, n.nspname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) as typname, "
        u"case when a.atttypmod > 0 and t.typname <> 'numeric' then a.atttypmod - 4 else 0 end as size, "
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
    // The names are compared with values in the catalog, so they are written as string literals
    // and not as identifiers. With no schema given, the server's current_schema() takes its place,
    // as a call and therefore without quotes.
    sql += CatalogStringLiteral(objectName);
    sql += u" and n.nspname = ";
    sql += schemaName.empty() ? std::u16string(u"pg_catalog.current_schema()") : CatalogStringLiteral(schemaName);
    sql += u" order by a.attnum";
    return sql;
}

bool PostgreSQLLoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    if (!UsableProvider(context))
        return false;
    // Probed one after another, so a server that lacks one of these tables gives false before the
    // field query is built.
    for (const char16_t* table : {u"pg_catalog.pg_attribute", u"pg_catalog.pg_type", u"pg_catalog.pg_namespace",
                                  u"pg_catalog.pg_class", u"pg_catalog.pg_attrdef", u"pg_catalog.pg_description"})
        if (!Queryable(context, table))
            return false;
    // The catalog holds the names as the server keeps them: the identifiers' own texts, unquoted.
    TtlMetadataFieldsFetcherFromQuery fetcher(context);
    fetcher.SQL = PostgreSQLColumnsQuery(object.Schema().Text(), object.Name().Text());
    fetcher.FieldNameColumn = u"attname";
    fetcher.TypeNameColumn = u"typname";
    fetcher.SizeColumn = u"size";
    fetcher.ExtraTextColumn = u"defval"; // the field list keeps no default; the fetcher reads it
    fetcher.NullableColumn = u"attnotnull";
    // The source column says "not null", the opposite of nullable, so the text true is the value
    // that makes a field not nullable.
    fetcher.NullableFalseValue = FetcherValue({"true"});
    fetcher.PrimaryKeyColumn = u"ispk";
    fetcher.PrimaryKeyTrueValue = FetcherValue({"true"});
    fetcher.LongDescriptionColumn = u"description";
    fetcher.LoadFields(object.GetFields());
    return true;
}

bool TtlPgSQLMetadataObjectFetcherFromQuery::IsSystemObject()
{
    // Decided by the start of the name alone, in exact case. A user's own table called
    // pg_something therefore counts as a system object as well.
    return FData.Text(FName).compare(0, 3, u"pg_") == 0;
}

bool PostgreSQLLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database) || !Queryable(context, u"pg_catalog.pg_class"))
        return false;
    TtlPgSQLMetadataObjectFetcherFromQuery f(context);
    // pg_class also holds indexes, sequences and other relations, so only the kinds v and r are
    // selected. Each half has its own placeholder, which lets the condition for views differ from
    // the one for tables.
    f.SQL = std::u16string(u"select ns.nspname as SCHEMANAME, c.relname as TABLENAME, c.relkind as TABLETYPE from "
                           u"pg_catalog.pg_class c   inner join pg_catalog.pg_namespace ns on c.relnamespace=ns.oid "
                           u"where (c.relkind='v' and ") +
            kViewsPlaceholder + u")or" + u"   (c.relkind='r' and " + kTablesPlaceholder + u")";
    SetTypeColumns(f, u"SCHEMANAME", u"TABLENAME", u"TABLETYPE");
    f.ViewTypeValue = FetcherValue({"v"});
    f.TableTypeValue = FetcherValue({"r"});
    f.DefaultObjectClass = TtlMetadataKind::Table;
    f.AddSystemSchemas({u"pg_catalog", u"information_schema"});
    return LoadObjects(f, container, filter, database);
}

bool PostgreSQLLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                     const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    std::unique_ptr<TSQLQualifiedName> current = PostgreSQLGetDefaultDatabaseName(context);
    // The catalog describes only the connected database, so another one gives false. If either
    // name is unknown, the connected database is read.
    if (!IsQualifiedNameEmpty(database) && !IsQualifiedNameEmpty(current.get()) &&
        !context.QualifiedNamesEqual(database, current.get()))
        return false;
    if (!UsableProvider(context) || !Queryable(context, u"INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS") ||
        !Queryable(context, u"INFORMATION_SCHEMA.KEY_COLUMN_USAGE"))
        return false;
    TtlMetadataRelationsFetcherFromQuery f(context);
    // Must be the same character that array_to_string uses in the query. A key of several columns
    // arrives in one row as one text such as a;b, not as one row per column, which is why no
    // ordinal column is set.
    f.FieldListDelimiter = u";";
    f.SQL = u"select   current_database() as PK_TABLE_DATABASE,   kn.nspname as PK_TABLE_SCHEMA,  kt.relname as "
            u"PK_TABLE_NAME,   array_to_string(ARRAY(select attname from pg_catalog.pg_attribute where "
            u"attrelid=kt.oid and ARRAY[attnum] <@ c.conkey),';') as pk_field_name,   current_database() as "
            u"FK_TABLE_DATABASE,   fn.nspname as FK_TABLE_SCHEMA,   ft.relname as FK_TABLE_NAME,   "
            u"array_to_string(ARRAY(select attname from pg_catalog.pg_attribute where attrelid=ft.oid and "
            u"ARRAY[attnum] <@ c.confkey),';') as fk_field_name from pg_catalog.pg_constraint c   inner join "
            u"pg_catalog.pg_class kt on c.conrelid=kt.oid   inner join pg_catalog.pg_namespace kn on "
            u"kt.relnamespace=kn.oid   inner join pg_catalog.pg_class ft on c.confrelid=ft.oid   inner join "
            u"pg_catalog.pg_namespace fn on ft.relnamespace=fn.oid where c.contype='f'";
    // Its PK columns name the constraint's own (referencing) table and its FK columns the
    // referenced one: the relation belongs to the referenced table, as on every other catalog.
    f.KeyDatabaseColumn = u"FK_TABLE_DATABASE";
    f.KeySchemaColumn = u"FK_TABLE_SCHEMA";
    f.KeyObjectColumn = u"FK_TABLE_NAME";
    f.KeyFieldsColumn = u"FK_FIELD_NAME";
    f.ChildDatabaseColumn = u"PK_TABLE_DATABASE";
    f.ChildSchemaColumn = u"PK_TABLE_SCHEMA";
    f.ChildObjectColumn = u"PK_TABLE_NAME";
    f.ChildFieldsColumn = u"PK_FIELD_NAME";
    return LoadRelations(f, container, filter, database);
}

// ---- SQLite

int SQLiteIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 3;
    try {
        // The query works only where sqlite_master exists, and that is taken as the sign of
        // SQLite; the rows themselves are not read.
        provider->OpenQuery(u"select NAME from sqlite_master");
        return 2;
    } catch (const std::exception&) {
        return 0;
    }
}

namespace {
// SQLite keeps its own tables (sqlite_sequence, sqlite_stat1) in the catalog of the user's.
class TtlSQLiteObjectsFetcher : public TtlMetadataObjectFetcherFromQuery {
public:
    using TtlMetadataObjectFetcherFromQuery::TtlMetadataObjectFetcherFromQuery;
    bool IsSystemObject() override
    {
        // The inherited test still applies, and the prefix is an addition to it. The name is
        // lowered first so that SQLITE_ matches too, and rfind with position 0 compares only the
        // start of the text.
        return TtlMetadataObjectFetcherFromQuery::IsSystemObject() || QBLower(FData.Text(FName)).rfind(u"sqlite_", 0) == 0;
    }
};
} // namespace

bool SQLiteLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context))
        return false;
    // SQLite calls its primary database main, and an attached one goes by its own name. Each has
    // its own sqlite_master, so the name is put in front of it: for aux the query reads from
    // aux.sqlite_master.
    std::u16string dbtext = u"main";
    if (!IsQualifiedNameEmpty(database)) {
        dbtext = ServerText(*database);
        if (QBUpper(dbtext) == u"MAIN")
            dbtext = u"main";
    }
    TtlSQLiteObjectsFetcher f(context);
    f.SQL = u"select * from " + dbtext + u".sqlite_master";
    f.NameColumn = u"NAME";
    f.TypeColumn = u"TYPE";
    f.TableTypeValue = FetcherValue({"table"});
    f.ViewTypeValue = FetcherValue({"view"});
    return LoadObjects(f, container, filter, database);
}

namespace {

TCoreDatabase* SourceOf(TtlBaseSQLContext& context)
{
    // Connects the source on demand. The result is null when there is no provider, when the
    // provider has no source database or when the source is still not connected afterwards, so a
    // pointer that is returned belongs to a connected source. Callers only borrow it.
    TtlBaseMetadataProvider* provider = context.MetadataProvider();
    TCoreDatabase* source = provider != nullptr ? provider->SourceDatabase() : nullptr;
    if (source != nullptr && !source->GetConnected())
        source->Connect();
    return source != nullptr && source->GetConnected() ? source : nullptr;
}

// The source's table or view of that name; the lists are read once, on first need.
ICoreFieldsSource* SourceObject(TCoreDatabase& source, const std::string& name, TCoreTable** table)
{
    if (!source.Tables().Loaded())
        source.Tables().Refresh();
    // Tables are searched before views. The output pointer tells the two apart: it is set for a
    // table and null for a view or no match, while the return value covers both kinds.
    if (TCoreTable* found = source.Tables().FindByName(name)) {
        *table = found;
        return found;
    }
    *table = nullptr;
    if (!source.Views().Loaded())
        source.Views().Refresh();
    return source.Views().FindByName(name);
}

// Relations gathered from the source's foreign keys, walked as a relations fetcher.
class TtlSourceRelationsFetcher : public TtlBaseMetadataRelationsFetcher {
public:
    // One row stands for one foreign key. The two field lists are paired by position and must have
    // the same length, because the end test looks only at KeyFields while GetColumnNames reads
    // both at the same index.
    struct TRow {
        std::u16string Key, Child;
        std::vector<std::u16string> KeyFields, ChildFields;
    };
    using TtlBaseMetadataRelationsFetcher::TtlBaseMetadataRelationsFetcher;
    // Has to be filled before LoadRelations starts the walk.
    std::vector<TRow> Rows;

    void First() override { FRow = 0; FColumn = 0; }
    bool Eof() override { return FRow >= Rows.size(); }
    // Only the table name is set; the database and schema stay as they were passed in, because the
    // rows gathered from the source carry neither. The child name below works the same way.
    void GetKeyObjectName(TSQLQualifiedName& /*database*/, TastTokenIdentifier& /*schema*/,
                          TastTokenIdentifier& name) override
    {
        name.SetText(Rows[FRow].Key);
    }
    void GetChildObjectName(TSQLQualifiedName& /*database*/, TastTokenIdentifier& /*schema*/,
                            TastTokenIdentifier& name) override
    {
        name.SetText(Rows[FRow].Child);
    }
    void BeginColumns(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) override { FColumn = 0; }
    bool IsEndOfColumns(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) override
    {
        return FColumn >= Rows[FRow].KeyFields.size();
    }
    void GetColumnNames(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/, TSQLQualifiedName& childField,
                        TSQLQualifiedName& keyField) override
    {
        keyField.AddPart(Rows[FRow].KeyFields[FColumn], QuotedIdentifiers());
        childField.AddPart(Rows[FRow].ChildFields[FColumn], QuotedIdentifiers());
    }
    void NextColumn(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/) override { ++FColumn; }
    void NextRelation() override
    {
        ++FRow;
        // The column position belongs to the current row and restarts with the next one; a
        // leftover value could lie past the end of a shorter key.
        FColumn = 0;
    }

private:
    std::size_t FRow = 0, FColumn = 0;
};

} // namespace

bool SQLiteLoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    TCoreDatabase* source = SourceOf(context);
    if (source == nullptr)
        return false;
    TCoreTable* table = nullptr;
    ICoreFieldsSource* owner = SourceObject(*source, U8(object.Name().Text()), &table);
    if (owner == nullptr)
        return false;
    TCoreFields& columns = owner->GetFields();
    // Read again on every call, unlike the lists of tables and views, so columns changed since the
    // last load are picked up.
    columns.Refresh();
    std::vector<std::string> key;
    // A view leaves the table pointer null, so its key list stays empty and none of its fields is
    // marked as part of a primary key.
    if (table != nullptr) {
        table->Indexes().Refresh();
        for (const TCoreIndex* index : table->Indexes())
            if (index->Primary)
                for (const auto& part : index->Parts())
                    key.push_back(part->FieldName);
    }
    // Names as the server keeps them, as the fetchers take them.
    const TtlFetcherCommon names(context);
    TtlMetadataFieldsList& fields = object.OwnFields();
    TtlUpdateScope update(fields);
    for (const TCoreField* column : columns) {
        TSQLQualifiedName name(&context);
        name.AddPart(Utf8ToUtf16(column->Name), names.QuotedIdentifiers());
        // A field already present under this name is updated in place and only an unknown one is
        // added, so loading twice makes no duplicates.
        const int index = fields.IndexOf(name);
        TtlMetadataField* field = index >= 0 ? fields.Items(index) : fields.AddNew();
        if (index < 0)
            field->SetName(&name);
        TtlUpdateScope fieldUpdate(*field);
        // The type as declared, its size or digits apart, as the other catalogs give them.
        std::string type = column->TypeName;
        // DECIMAL(10,2) is cut to DECIMAL. VARCHAR (20) is cut to "VARCHAR " first, which is why
        // trailing blanks are removed afterwards.
        if (const std::size_t bracket = type.find('('); bracket != std::string::npos)
            type.resize(bracket);
        while (!type.empty() && type.back() == ' ')
            type.pop_back();
        field->FieldTypeName = Utf8ToUtf16(type);
        if (column->FieldType == sqlftDecimal || column->FieldType == sqlftNumeric) {
            // The source column keeps the total digits in Size and the digits after the point in
            // Precision, so the names shift by one here: DECIMAL(10,2) gives a field with
            // precision 10 and scale 2.
            field->Precision = static_cast<std::int32_t>(column->Size);
            field->Scale = static_cast<std::int32_t>(column->Precision);
        } else if (IsStringFieldType(column->FieldType) && column->TypeName.find('(') != std::string::npos) {
            // Only a length written in the declaration is taken over: VARCHAR(20) gives 20, while
            // TEXT has no bracket and leaves Size alone.
            field->Size = static_cast<std::int32_t>(column->Size);
        }
        field->Nullable = !column->NotNull;
        // Each column of a composite key is marked, since the list holds the parts of the whole
        // primary index. Names are compared in exact case.
        field->PrimaryKey = std::find(key.begin(), key.end(), column->Name) != key.end();
        field->Changed();
    }
    // Set only after the loop, so an exception on the way does not mark a half-filled list as
    // loaded.
    fields.Loaded = true;
    return true;
}

bool SQLiteLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    TCoreDatabase* source = SourceOf(context);
    if (source == nullptr)
        return false;
    TtlSourceRelationsFetcher f(context);
    // Works from the objects already in the container, so these must be loaded first; with an
    // empty container no foreign key is found.
    for (int i = 0; i < container.Count(); ++i) {
        TtlMetadataObject* object = container.Items(i);
        if (!MetadataKindMatches(*object, TtlMetadataKind::Table))
            continue;
        TCoreTable* table = nullptr;
        SourceObject(*source, U8(object->Name().Text()), &table);
        // Also skips a container object that the source does not know as a table, such as one that
        // has since been dropped.
        if (table == nullptr)
            continue;
        table->ForeignKeys().Refresh();
        for (const TCoreForeignKey* key : table->ForeignKeys()) {
            // A key naming no referenced columns (REFERENCES t alone) cannot be paired.
            if (key->KeyColumns.Count() == 0 || key->KeyColumns.Count() != key->ForeignKeyColumns.Count())
                continue;
            // The source names things from the referencing side, so the pairs are crossed here. If
            // orders.customer_id references customers.id, Key is customers with the field id, and
            // Child is orders with the field customer_id.
            TtlSourceRelationsFetcher::TRow row{Utf8ToUtf16(key->ForeignTableName), Utf8ToUtf16(table->Name), {}, {}};
            for (int c = 0; c < key->KeyColumns.Count(); ++c) {
                row.KeyFields.push_back(Utf8ToUtf16(key->ForeignKeyColumns[c]));
                row.ChildFields.push_back(Utf8ToUtf16(key->KeyColumns[c]));
            }
            f.Rows.push_back(std::move(row));
        }
    }
    f.LoadRelations(container, filter, database);
    // True even when no foreign key was found: an empty answer is still an answer, and false is
    // kept for a source that cannot be reached.
    return true;
}

} // namespace orvex
