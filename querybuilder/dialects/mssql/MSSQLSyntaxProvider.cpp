/*
 * Describes SQL Server to the query builder: which scanner and parser to create, which functions
 * and operators exist, and how to read databases, schemas, objects and columns from the server.
 * FServerVersion steers the parser's version number, the union operators and the catalog queries,
 * and a change to it is announced through NotifyChanged. An Auto version is resolved when
 * LoadMetadataObjects runs. Several metadata methods try a SQL Server helper first and fall back
 * to the base class; column and aggregate loading build their own SQL.
 */
#include "querybuilder/dialects/mssql/MSSQLSyntaxProvider.h"

#include "framework/TraceLog.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataProvider.h"
#include "querybuilder/dialects/mssql/MSSQLNodes.h"
#include "querybuilder/dialects/mssql/MSSQLParser.h"
#include "querybuilder/dialects/mssql/MSSQLScanner.h"

#include <fmt/format.h>

namespace orvex {

const TtlSyntaxProviderClass MSSQLSyntaxProviderClass{"TtlMSSQLSyntaxProvider",
                                                      &CreateProviderOf<TtlMSSQLSyntaxProvider>};

namespace {

using V = TtlQBServerVersionMSSQL;

// N'text' with every apostrophe doubled: a name can never end the literal.
std::u16string National(std::u16string_view text)
{
    return u"N" + CatalogStringLiteral(text);
}

bool From2005(V version)
{
    // Relies on the enum listing its versions in rising order.
    return version >= V::svMSSQL2005;
}

} // namespace

TtlMSSQLSyntaxProvider::TtlMSSQLSyntaxProvider()
{
    // Each pair attaches an extender class to a node class. TMSSQLQueryProperties asks for the
    // extenders of the SELECT block and the GROUP BY list with RequireExtender, so it depends on
    // these registrations.
    RegisterExtender(TSQLExpressionItem::Class, TMSSQLExpressionItemExtender::Class);
    RegisterExtender(TSQLSubQuerySelectExpression::Class, TMSSQLSubQuerySelectExpressionExtender::Class);
    RegisterExtender(TSQLGroupByList::Class, TMSSQLGroupByListExtender::Class);
    RegisterExtender(TSQLSelectStatement::Class, TMSSQLSelectStatementExtender::Class);
    RegisterExtender(TSQLFromSource::Class, TMSSQLFromSourceExtender::Class);
    SetIdentCaseSens(TtlIdentCaseSensitivity::icsNonSensitive);
}

void TtlMSSQLSyntaxProvider::SetServerVersion(TtlQBServerVersionMSSQL value)
{
    if (value == FServerVersion)
        return;
    FServerVersion = value;
    // Comes after the assignment, so that a listener asking for the version gets the new one.
    NotifyChanged();
}

int TtlMSSQLSyntaxProvider::ParserVersion() const
{
    // Translates product names to major version numbers, for example 2000 to 8. 2005 and Auto
    // share the default, 9.
    switch (FServerVersion) {
    case V::svMSSQL7: return 7;
    case V::svMSSQL2000: return 8;
    case V::svMSSQL2008: return 10;
    default: return 9;
    }
}

TtlScannerClass TtlMSSQLSyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<MSSQLScanner>;
}

TtlParserClass TtlMSSQLSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<MSSQLParser>;
}

void TtlMSSQLSyntaxProvider::PrepareParser(TtlBaseParser& parser)
{
    TtlBaseSyntaxProvider::PrepareParser(parser);
    // The number is copied, so a parser prepared earlier keeps its old one after SetServerVersion
    // until it is prepared again.
    parser.ServerMajorVersion = ParserVersion();
}

void TtlMSSQLSyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    list.AddName(u"Count", false);
    list.AddName(u"Count_Big", false);
}

void TtlMSSQLSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    // T-SQL aggregates are given as standard ones, so the dialect list is left empty; entries the
    // caller brought along go too.
    list.Clear();
}

void TtlMSSQLSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Avg", u"Count", u"Count_Big", u"Checksum_Agg", u"Max", u"Min", u"Sum", u"StDev",
                                 u"StDevP", u"Var", u"VarP"})
        list.AddName(name, false);
}

void TtlMSSQLSyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    static constexpr std::u16string_view names[] = {
        u"Rank", u"Dense_Rank", u"NTile", u"Row_Number", u"DateAdd", u"DateDiff", u"DateName", u"DatePart", u"Day",
        u"GetDate", u"GetUTCDate", u"Month", u"Year", u"Abs", u"Degrees", u"Rand", u"ACos", u"Exp", u"Round", u"ASin",
        u"Floor", u"Sign", u"ATan", u"Log", u"Sin", u"ATn2", u"Log10", u"SqRt", u"Ceiling", u"Pi", u"Square", u"Cos",
        u"Power", u"Tan", u"Cot", u"Radians", u"Col_Length", u"FullTextCatalogProperty", u"Col_Name",
        u"FullTextServiceProperty", u"ColumnProperty", u"Index_Col", u"DatabaseProperty", u"IndexKey_Property",
        u"DatabasePropertyEx", u"IndexProperty", u"Db_Id", u"Object_Id", u"Db_Name", u"Object_Name", u"File_Id",
        u"ObjectProperty", u"File_IdEx", u"ObjectPropertyEx", u"File_Name", u"SQL_Variant_Property", u"FileGroup_Id",
        u"Type_Id", u"FileGroup_Name", u"Type_Name", u"FileGroupProperty", u"TypeProperty", u"FileProperty",
        u"Has_Perms_By_Name", u"Is_Member", u"Is_SrvRoleMember", u"Permissions", u"Schema_Id", u"Schema_Name",
        u"SUser_Id", u"SUser_SId", u"SUser_SName", u"SUser_Name", u"User_Id", u"User_Name", u"ASCII", u"NChar",
        u"SoundEx", u"Char", u"PatIndex", u"Space", u"CharIndex", u"QuoteName", u"Str", u"Difference", u"Replace",
        u"Stuff", u"Left", u"Replicate", u"SubString", u"Len", u"Reverse", u"Unicode", u"Lower", u"Right", u"Upper",
        u"LTrim", u"RTrim", u"App_Name", u"Cast", u"Convert", u"Coalesce", u"CollationProperty", u"Columns_Updated",
        u"DataLength", u"Error_Line", u"Error_Message", u"Error_Number", u"Error_Procedure", u"Error_Severity",
        u"Error_State", u"FormatMessage", u"GetANSINull", u"Host_Id", u"Host_Name", u"Ident_Current", u"Ident_Incr",
        u"Ident_Seed", u"Identity", u"IsDate", u"IsNull", u"IsNumeric", u"NewId", u"NullIf", u"ParseName",
        u"RowCount_Big", u"Scope_Identity", u"ServerProperty", u"sessionProperty", u"Stats_Date", u"Update",
        u"XAct_State", u"TextValid", u"TextPtr"};
    // The base class goes first and the T-SQL names are added to what it leaves in the list.
    TtlBaseSyntaxProvider::GetBuiltinFunctionNames(list);
    for (std::u16string_view name : names)
        list.AddBuiltin(name);
}

void TtlMSSQLSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    // Each operator has its own token kind in MSSQLScanner, so an addition here needs one there as
    // well.
    list = {u"=", u"<", u"<=", u">", u">=", u"<>", u"!=", u"!>", u"!<"};
}

void TtlMSSQLSyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    // Except and Intersect came with SQL Server 2005, so for older versions only the operators of
    // the base class are offered.
    if (From2005(FServerVersion)) {
        list.push_back(u"Except");
        list.push_back(u"Intersect");
    }
}

bool TtlMSSQLSyntaxProvider::IsSupportStarEqualJoins() const
{
    // Auto parses as 2005, whose parser refuses "*=": the builder must not write such joins.
    return FServerVersion == V::svMSSQL7 || FServerVersion == V::svMSSQL2000;
}

std::u16string TtlMSSQLSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList,
                                                         std::u16string_view object) const
{
    // Gives the columns but no rows. With no field list and the object dbo.Orders it reads: select
    // top 0 * from dbo.Orders a where 0<>0. The alias also allows a bracketed subquery as the
    // object, which T-SQL accepts only with a name.
    return u"select top 0 " + std::u16string(fieldList.empty() ? u"*" : fieldList) + u" from " +
           std::u16string(object) + u" a where 0<>0";
}

// Compares the bare type name without regard to ASCII case: VarChar is lowered to varchar, matches
// and gives false. A name with a length, such as varchar(20), matches nothing and gives true, so
// the caller has to leave the length off.
bool TtlMSSQLSyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    static constexpr std::u16string_view characterTypes[] = {u"char",  u"varchar", u"nchar",
                                                             u"nvarchar", u"binary", u"varbinary"};
    std::u16string lower(typeName);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    for (std::u16string_view t : characterTypes)
        if (lower == t)
            return false;
    return true;
}

int TtlMSSQLSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    return MSSQLIsSupportConnectedServer(provider);
}

void TtlMSSQLSyntaxProvider::GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list)
{
    // A false result means the helper gave no answer, and the base class takes over; several
    // metadata methods below use the same pattern.
    if (!MSSQLGetDatabasesList(context, list))
        TtlBaseSyntaxProvider::GetDatabasesList(context, list);
}

void TtlMSSQLSyntaxProvider::GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                            const TSQLQualifiedName* database)
{
    if (!MSSQLGetSchemasList(context, list, database))
        TtlBaseSyntaxProvider::GetSchemasList(context, list, database);
}

void TtlMSSQLSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // Auto is settled here: the resolved version replaces it in FServerVersion, so later loads
    // skip this step, and the change is announced before the objects are loaded. Server major 8
    // gives svMSSQL2000; a number with no case, such as 11, gives svMSSQL2008, as does a context
    // with no metadata provider.
    if (FServerVersion == V::svMSSQLAuto) {
        V resolved = V::svMSSQL2008;
        if (context.MetadataProvider() != nullptr) {
            switch (MSSQLGetMajorVersion(context.MetadataProvider())) {
            case 7: resolved = V::svMSSQL7; break;
            case 8: resolved = V::svMSSQL2000; break;
            case 9: resolved = V::svMSSQL2005; break;
            default: resolved = V::svMSSQL2008; break;
            }
        }
        SetServerVersion(resolved);
    }
    if (!MSSQLLoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlMSSQLSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!MSSQLLoadMetadataRelations(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

std::unique_ptr<TSQLQualifiedName> TtlMSSQLSyntaxProvider::GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    if (std::unique_ptr<TSQLQualifiedName> name = MSSQLGetDefaultDatabaseName(context))
        return name;
    return TtlBaseSyntaxProvider::GetDefaultDatabaseName(context);
}

void TtlMSSQLSyntaxProvider::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!MSSQLGetDefaultSchemaNames(context, list))
        TtlBaseSyntaxProvider::GetDefaultSchemaNames(context, list);
    // dbo is offered whichever source filled the list, and the check keeps it from appearing
    // twice.
    const std::unique_ptr<TastTokenIdentifier> dbo = TastTokenIdentifier::CreateWith(&context, false, u"dbo");
    if (!list.ContainsIdentifier(*dbo))
        list.AddIdentifierText(u"dbo");
}

// Builds the column query for one object in the old or the new catalog. Both forms return the same
// column names, because LoadObjectFields reads the result by name: a rename has to be made in both
// and there. The prefix must bring its own final dot, as it is put directly before the catalog
// table names.
std::u16string TtlMSSQLSyntaxProvider::CatalogColumnsQuery(bool from2005, std::u16string_view prefix,
                                                           std::u16string_view schemaName,
                                                           std::u16string_view objectName)
{
    const std::u16string p(prefix);
    if (!from2005) {
        // The 0x0800 status test narrows the index join to the primary key; without it each column
        // would come back once per index row. In T-SQL "&" binds tighter than "<>", so no brackets
        // are needed. For the character types prec holds the length in characters: nvarchar(50)
        // gives 50, where length would give 100 bytes.
        return u"SELECT clmns.name AS [Name], CAST(CASE WHEN cik.colid IS NULL THEN 0 ELSE 1 END AS bit) AS "
               u"[InPrimaryKey], CAST(CASE WHEN EXISTS (SELECT 1 FROM dbo.sysforeignkeys AS fk WHERE fk.fkeyid = "
               u"clmns.id AND fk.fkey = clmns.colid) THEN 1 ELSE 0 END AS bit) AS [IsForeignKey], usrt.name AS "
               u"[DataType], ISNULL(baset.name, N'') AS [SystemType], CAST(CASE WHEN baset.name IN (N'char', "
               u"N'varchar', N'binary', N'varbinary', N'nchar', N'nvarchar') THEN clmns.prec ELSE clmns.length END "
               u"AS int) AS [Length], CAST(clmns.xprec AS int) AS [NumericPrecision], CAST(clmns.xscale AS int) AS "
               u"[NumericScale], CAST(clmns.isnullable AS bit) AS [Nullable], CAST(clmns.iscomputed AS bit) AS "
               u"[Computed], NULL AS [Description] FROM " +
               p + u"dbo.sysobjects AS tbl INNER JOIN " + p + u"dbo.sysusers AS stbl ON stbl.uid = tbl.uid INNER JOIN " +
               p + u"dbo.syscolumns AS clmns ON clmns.id = tbl.id LEFT OUTER JOIN " + p +
               u"dbo.sysindexes AS ik ON ik.id = clmns.id AND 0 <> ik.status & 0x0800 LEFT OUTER JOIN " + p +
               u"dbo.sysindexkeys AS cik ON cik.indid = ik.indid AND cik.colid = clmns.colid AND cik.id = clmns.id "
               u"LEFT OUTER JOIN " +
               p + u"dbo.systypes AS usrt ON usrt.xusertype = clmns.xusertype LEFT OUTER JOIN " + p +
               u"dbo.systypes AS baset ON baset.xusertype = clmns.xtype AND baset.xusertype = baset.xtype WHERE "
               u"(tbl.type = 'U' OR tbl.type = 'S') AND tbl.name = " +
               National(objectName) + u" AND stbl.name = " + National(schemaName) + u" ORDER BY clmns.colid ASC";
    }
    // max_length counts bytes, so the two Unicode types are halved: nvarchar(50) is held as 100
    // and gives 50. The -1 of nvarchar(max) is left alone, because integer division would turn it
    // into 0. SystemType comes from the type row whose user and system ids are equal, so an alias
    // type reports the built-in type beneath it, or an empty string when there is no such row. A
    // column outside the primary key finds no cik row and gets 0.
    return u"SELECT clmns.name AS [Name], CAST(CASE WHEN cik.column_id IS NULL THEN 0 ELSE 1 END AS bit) AS "
           u"[InPrimaryKey], CAST(CASE WHEN EXISTS (SELECT 1 FROM " +
           p + u"sys.foreign_key_columns AS fk WHERE fk.parent_object_id = clmns.object_id AND fk.parent_column_id = "
               u"clmns.column_id) THEN 1 ELSE 0 END AS bit) AS [IsForeignKey], usrt.name AS [DataType], "
               u"ISNULL(baset.name, N'') AS [SystemType], CAST(CASE WHEN baset.name IN (N'nchar', N'nvarchar') AND "
               u"clmns.max_length <> -1 THEN clmns.max_length / 2 ELSE clmns.max_length END AS int) AS [Length], "
               u"CAST(clmns.precision AS int) AS [NumericPrecision], CAST(clmns.scale AS int) AS [NumericScale], "
               u"clmns.is_nullable AS [Nullable], clmns.is_computed AS [Computed], CAST(xp.value AS nvarchar(4000)) "
               u"AS [Description] FROM " +
           p + u"sys.objects AS tbl INNER JOIN " + p +
           u"sys.all_columns AS clmns ON clmns.object_id = tbl.object_id LEFT OUTER JOIN " + p +
           u"sys.indexes AS ik ON ik.object_id = clmns.object_id AND 1 = ik.is_primary_key LEFT OUTER JOIN " + p +
           u"sys.index_columns AS cik ON cik.index_id = ik.index_id AND cik.column_id = clmns.column_id AND "
           u"cik.object_id = clmns.object_id AND 0 = cik.is_included_column LEFT OUTER JOIN " +
           p + u"sys.types AS usrt ON usrt.user_type_id = clmns.user_type_id LEFT OUTER JOIN " + p +
           u"sys.types AS baset ON baset.user_type_id = clmns.system_type_id AND baset.user_type_id = "
           u"baset.system_type_id LEFT OUTER JOIN " +
           p + u"sys.extended_properties AS xp ON xp.major_id = clmns.object_id AND xp.minor_id = clmns.column_id "
               u"WHERE tbl.name = " +
           National(objectName) + u" AND SCHEMA_NAME(tbl.schema_id) = " + National(schemaName) +
           u" ORDER BY clmns.column_id ASC";
}

void TtlMSSQLSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    // Plain text, because both names end up inside string literals; the database is an identifier
    // in the query and so needs its server SQL form.
    const std::u16string objectName = object.Name().Text();
    const std::u16string schemaName = object.Schema().Text();
    std::u16string database;
    if (object.Database().Count() > 0)
        database = const_cast<TSQLQualifiedName&>(object.Database()).GetServerSQLText();
    const std::u16string prefix = database + u".";
    const bool from2005 = From2005(FServerVersion);
    bool catalog2005 = from2005;
    if (from2005) {
        for (const char16_t* table : {u"sys.tables", u"sys.indexes", u"sys.index_columns", u"sys.types"}) {
            if (!context.IsObjectQueryable(prefix + table)) {
                catalog2005 = false;
                break;
            }
        }
    }
    if (!catalog2005) {
        for (const char16_t* table :
             {u"dbo.sysobjects", u"dbo.syscolumns", u"dbo.sysindexes", u"dbo.sysindexkeys", u"dbo.systypes"})
            if (!context.IsObjectQueryable(prefix + table))
                return;
    }
    TtlMetadataFieldsFetcherFromQuery fetcher(context);
    fetcher.SQL = CatalogColumnsQuery(from2005, prefix, schemaName, objectName);
    fetcher.FieldNameColumn = u"Name";
    // SystemType instead of DataType, so a column of an alias type is listed under its base type.
    fetcher.TypeNameColumn = u"SystemType";
    fetcher.SizeColumn = u"Length";
    fetcher.PrecisionColumn = u"NumericPrecision";
    fetcher.NullableColumn = u"Nullable";
    fetcher.PrimaryKeyColumn = u"InPrimaryKey";
    fetcher.ReadOnlyColumn = u"Computed";
    fetcher.LongDescriptionColumn = u"Description";
    // The flag columns are bit values, so 1 stands for true in all three; read-only follows from
    // Computed.
    const TtlFetcherValue one{TVariant(int64_t{1})};
    fetcher.NullableTrueValue = one;
    fetcher.PrimaryKeyTrueValue = one;
    fetcher.ReadOnlyTrueValue = one;
    fetcher.LoadFields(object.OwnFields());
}

// 'AF' is the catalog's type code for CLR aggregates. Their result is the output parameter, so the
// is_output test keeps one row per aggregate instead of one per parameter.
std::u16string TtlMSSQLSyntaxProvider::ClrAggregatesQuery(std::u16string_view prefix)
{
    const std::u16string p(prefix);
    return u"SELECT u.name AS SCHEMA_NAME, o.name AS OBJECT_NAME, rs.name AS RETURN_TYPE_SCHEMA, rt.name AS "
           u"RETURN_TYPE, r.max_length AS RETURN_TYPE_LENGTH, r.precision AS RETURN_TYPE_PRECISION, r.scale AS "
           u"RETURN_TYPE_SCALE FROM " +
           p + u"sys.objects o INNER JOIN " + p + u"sys.schemas u ON u.schema_id = o.schema_id INNER JOIN " + p +
           u"sys.parameters r ON (r.object_id = o.object_id) AND (r.is_output = 1) INNER JOIN " + p +
           u"sys.types rt ON r.user_type_id = rt.user_type_id INNER JOIN " + p +
           u"sys.schemas rs ON rs.schema_id = rt.schema_id WHERE o.type = 'AF' ";
}

void TtlMSSQLSyntaxProvider::LoadCustomAggregateFunctions(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                          const TSQLQualifiedName* database)
{
    TtlBaseMetadataProvider* provider = context.MetadataProvider();
    // Without an open connection the container is left as it is and no warning is given.
    if (provider == nullptr || !provider->GetConnected())
        return;
    // A failure keeps what was added so far; it is reported, not raised: the aggregates only
    // refine how calls are sorted.
    try {
        std::u16string databaseText;
        // No database, or an empty name, means the default one. If that is null too, databaseText
        // stays empty and the names below get only schema and object.
        if (database == nullptr || database->Count() == 0) {
            if (std::unique_ptr<TSQLQualifiedName> current = GetDefaultDatabaseName(context))
                databaseText = current->GetServerSQLText();
        } else {
            databaseText = const_cast<TSQLQualifiedName*>(database)->GetServerSQLText();
        }
        TDataSetPtr data = provider->OpenQuery(ClrAggregatesQuery(databaseText + u"."));
        for (; !data->Eof(); data->Next()) {
            // The parts as identifiers (quoted where they need it): a name holding "]", "'" or
            // "." is still one part.
            std::unique_ptr<TSQLQualifiedName> name =
                databaseText.empty() ? NewNode<TSQLQualifiedName>(&context) : context.TryParseQualifiedName(databaseText);
            // Each row starts from a fresh database name, because the loop below adds parts to it.
            // The text is the same for each row, so one that cannot be parsed would fail for the
            // rest too, and the load stops.
            if (name == nullptr)
                return;
            for (const char* column : {"SCHEMA_NAME", "OBJECT_NAME"}) {
                const std::u16string part = Utf8ToUtf16(VariantToText(data->GetValueByName(column)));
                // release gives the identifier up, so the name has to take ownership of it.
                name->InsertPart(TastTokenIdentifier::CreateFromText(&context, part).release());
            }
            // Keeps a second load of the same database from adding its aggregates twice.
            if (container.CustomAggregateFunctions().IndexOf(*name) < 0)
                container.CustomAggregateFunctions().Add(*name);
        }
    } catch (const std::exception& e) {
        Warn(fmt::format("Custom aggregate functions could not be read: {}", e.what()));
    }
}

void TtlMSSQLSyntaxProvider::Warn(const std::string& text) const
{
    // The handler replaces the log rather than adding to it: with OnWarning set, nothing is
    // written to TLog here.
    if (OnWarning)
        OnWarning(text);
    else
        TLog::Write(text);
}

void TtlMSSQLSyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    // A provider of another dialect has no SQL Server version to give, so only the base settings
    // are copied from it.
    if (auto* other = dynamic_cast<const TtlMSSQLSyntaxProvider*>(&source)) {
        SetServerVersion(other->FServerVersion);
        DefaultSchema = other->DefaultSchema;
    }
}

} // namespace orvex
