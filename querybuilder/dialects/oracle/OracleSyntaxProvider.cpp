/*
 * Supplies the query builder with what is particular to Oracle: scanner and parser factories, name
 * and operator lists, and metadata read from the server. The server version is the shared state,
 * steering the parser's version number and the aggregate list. Catalog requests go first to the
 * Oracle routines and fall back to the base provider when those decline. Fields of an object take
 * another path: ColumnsSQL builds one query and LoadObjectFields maps its result columns to field
 * properties.
 */
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"

#include "querybuilder/core/Parser.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataFetchers.h"
#include "querybuilder/dialects/oracle/OracleNodes.h"
#include "querybuilder/dialects/oracle/OracleParser.h"
#include "querybuilder/dialects/oracle/OracleScanner.h"

#include <iterator>

namespace orvex {

// Pairs the provider's name with the function that creates it. The extern declaration in the
// header gives this const object external linkage; without it the object would be private to this
// source.
const TtlSyntaxProviderClass OracleSyntaxProviderClass{"TtlOracleSyntaxProvider",
                                                       &CreateProviderOf<TtlOracleSyntaxProvider>};

namespace {

// Wraps text as an SQL string literal and doubles inner quotes: O'Neil becomes 'O''Neil'. Empty
// text gives ''.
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

// Pairs four core node classes with their Oracle extenders, where Oracle's own clauses are kept.
// The registration belongs to each provider instance, so it is done in the constructor.
TtlOracleSyntaxProvider::TtlOracleSyntaxProvider()
{
    RegisterExtender(TSQLFromQuery::Class, ToraSQLFromQueryExtender::Class);
    RegisterExtender(TSQLFromObject::Class, ToraSQLFromObjectExtender::Class);
    RegisterExtender(TSQLSubQuerySelectExpression::Class, ToraSQLSubQueryExtender::Class);
    RegisterExtender(TSQLSelectStatement::Class, ToraSQLSelectStatementExtender::Class);
}

// Setting the current version again returns early, so listeners are not told of a change that did
// not happen.
void TtlOracleSyntaxProvider::SetServerVersion(TtlQBServerVersionOracle value)
{
    if (value == FServerVersion)
        return;
    FServerVersion = value;
    NotifyChanged();
}

// The default covers svOracle10 and svOracle11, which both give 10. A new enum value would also
// land there unless it gets its own case.
int TtlOracleSyntaxProvider::ParserVersion() const
{
    switch (FServerVersion) {
    case TtlQBServerVersionOracle::svOracle7: return 7;
    case TtlQBServerVersionOracle::svOracle8: return 8;
    case TtlQBServerVersionOracle::svOracle9: return 9;
    default: return 10;
    }
}

// Returns the address of a factory function; no scanner is created here. GetParserClass works the
// same way.
TtlScannerClass TtlOracleSyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<ORACLEScanner>;
}

TtlParserClass TtlOracleSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<ORACLEParser>;
}

// The base prepares the parser first, so the Oracle version number is the one that remains in
// ServerMajorVersion when parsing starts.
void TtlOracleSyntaxProvider::PrepareParser(TtlBaseParser& parser)
{
    TtlBaseSyntaxProvider::PrepareParser(parser);
    parser.ServerMajorVersion = ParserVersion();
}

// Count is the one aggregate listed as accepting a star argument, as in Count(*). The list is
// cleared first, so names already in it do not survive.
void TtlOracleSyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    list.AddName(u"Count", false);
}

// Leaves the list empty: the Oracle aggregates are all reported by GetStandardAggregateNames.
void TtlOracleSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
}

// Lists the aggregates known to the chosen server. Versions 7 and 8 get 16 names, version 9 gets
// 26, and versions 10 and 11 get all 37.
void TtlOracleSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    using V = TtlQBServerVersionOracle;
    // From is the first version that offers the name. The comparison below relies on the enum
    // being declared from oldest to newest.
    struct TEntry {
        const char16_t* Name;
        V From;
    };
    // "Regr_" and "Stats_T_Test_" are whole names, compared like the others.
    static constexpr TEntry kNames[] = {
        {u"Avg", V::svOracle7},
        {u"Collect", V::svOracle10},
        {u"Corr", V::svOracle7},
        {u"Count", V::svOracle7},
        {u"Covar_Pop", V::svOracle7},
        {u"Covar_Samp", V::svOracle7},
        {u"Cume_Dist", V::svOracle9},
        {u"Dense_Rank", V::svOracle9},
        {u"First", V::svOracle9},
        {u"Group_Id", V::svOracle9},
        {u"Grouping", V::svOracle7},
        {u"Grouping_Id", V::svOracle9},
        {u"Last", V::svOracle9},
        {u"Max", V::svOracle7},
        {u"Median", V::svOracle10},
        {u"Min", V::svOracle7},
        {u"Percentile_Cont", V::svOracle9},
        {u"Percentile_Disc", V::svOracle9},
        {u"Percent_Rank", V::svOracle9},
        {u"Rank", V::svOracle9},
        {u"Regr_", V::svOracle7},
        {u"Stats_Binomial_Test", V::svOracle10},
        {u"Stats_CrossTab", V::svOracle10},
        {u"Stats_F_Test", V::svOracle10},
        {u"Stats_KS_Test", V::svOracle10},
        {u"Stats_Mode", V::svOracle10},
        {u"Stats_MW_Test", V::svOracle10},
        {u"Stats_One_Way_Anova", V::svOracle10},
        {u"Stats_T_Test_", V::svOracle10},
        {u"Stats_WSR_Test", V::svOracle10},
        {u"StdDev", V::svOracle7},
        {u"StdDev_Pop", V::svOracle7},
        {u"StdDev_Samp", V::svOracle7},
        {u"Sum", V::svOracle7},
        {u"Var_Pop", V::svOracle7},
        {u"Var_Samp", V::svOracle7},
        {u"Variance", V::svOracle7},
    };
    // Adding or removing a name means changing this number as well, or the build stops. The
    // built-in function list has the same guard.
    static_assert(std::size(kNames) == 37);
    list.Clear();
    for (const TEntry& e : kNames)
        if (FServerVersion >= e.From)
            list.AddName(e.Name, false);
}

// Unlike the aggregates, these names are not filtered by version: each server version gets all
// 171. A name may appear in both lists, as Collect does.
void TtlOracleSyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    static constexpr const char16_t* kNames[] = {
        u"Abs", u"ACos", u"ASin", u"ATan", u"ATan2", u"BitAnd", u"Ceil", u"Cos", u"CosH", u"Exp", u"Floor", u"Ln",
        u"Log", u"Mod", u"NanVl", u"Power", u"Remainder", u"Round", u"Sign", u"Sin", u"SinH", u"SqRt", u"Tan",
        u"TanH", u"Trunc", u"Width_Bucket", u"Chr", u"Concat", u"InitCap", u"Lower", u"LPad", u"LTrim",
        u"NLS_InitCap", u"NLS_Lower", u"NLSSort", u"NLS_Upper", u"RegExp_Replace", u"RegExp_SubStr", u"Replace",
        u"RPad", u"RTrim", u"SoundEx", u"SubStr", u"Translate", u"Treat", u"Trim", u"Upper", u"NLS_Charset_Decl_Len",
        u"NLS_Charset_Id", u"NLS_Charset_Name", u"ASCII", u"Instr", u"Length", u"RegExp_Instr", u"Add_Months",
        u"Current_Timestamp", u"DbTimeZone", u"Extract", u"From_TZ", u"Last_Day", u"LocalTimestamp",
        u"Months_Between", u"New_Time", u"Next_Day", u"NumToDSInterval", u"NumToYMInterval", u"SessionTimeZone",
        u"Sys_Extract_UTC", u"SysDate", u"SysTimestamp", u"To_Char", u"To_Timestamp", u"To_Timestamp_TZ",
        u"To_DSInterval", u"To_YMInterval", u"TZ_Offset", u"Greatest", u"Least", u"ASCIIStr", u"Bin_To_Num", u"Cast",
        u"CharToRowId", u"Compose", u"Convert", u"Decompose", u"HexToRaw", u"RawToHex", u"RawToNHex", u"RowIdToChar",
        u"RowIdToNChar", u"SCN_To_Timestamp", u"Timestamp_To_SCN", u"To_Binary_Double", u"To_Binary_Float",
        u"To_CLOB", u"To_Date", u"To_LOB", u"To_Multi_Byte", u"To_NChar", u"To_NCLOB", u"To_Number",
        u"To_Single_Byte", u"UniStr", u"BFileName", u"Empty_BLOB", u"Empty_CLOB", u"Cardinality", u"Collect",
        u"PowerMultiSet", u"PowerMultiSet_By_Cardinality", u"SET", u"Sys_Connect_By_Path", u"Cluster_Id",
        u"Cluster_Probability", u"Cluster_Set", u"Feature_Id", u"Feature_Set", u"Feature_Value", u"Prediction",
        u"Prediction_Bounds", u"Prediction_Cost", u"Prediction_Details", u"Prediction_Probability",
        u"Prediction_Set", u"AppendChildXML", u"DeleteXML", u"Depth", u"ExistsNode", u"ExtractValue",
        u"InsertChildXML", u"InsertXMLBefore", u"Path", u"Sys_DbURIGen", u"Sys_XMLAgg", u"Sys_XMLGen", u"UpdateXML",
        u"XMLAgg", u"XMLCast", u"XMLCData", u"XMLColAttVal", u"XMLComment", u"XMLConcat", u"XMLDiff", u"XMLElement",
        u"XMLExists", u"XMLForest", u"XMLParse", u"XMLPatch", u"XMLPi", u"XMLQuery", u"XMLRoot", u"XMLSequence",
        u"XMLSerialize", u"XMLTable", u"XMLTransform", u"Decode", u"Dump", u"Ora_Hash", u"VSize", u"Coalesce",
        u"LnNVL", u"NullIf", u"NVL", u"NVL2", u"Sys_Context", u"Sys_GUID", u"Sys_TypeId", u"UId", u"User",
        u"UserEnv", u"Value"};
    static_assert(std::size(kNames) == 171);
    list.Clear();
    for (const char16_t* name : kNames)
        list.AddBuiltin(name);
}

// Assignment replaces whatever the list held. These nine spellings are the comparison operators
// that ORACLEScanner reads as tokens, so an operator added here needs a token there too.
void TtlOracleSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    list = {u"=", u"<", u"<=", u">", u">=", u"<>", u"!=", u"!>", u"!<"};
}

// Oracle's word for set difference is Minus, where the SQL standard has Except.
void TtlOracleSyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    list = {u"Union", u"Union All", u"Intersect", u"Minus"};
}

// Builds a query that returns no rows but still describes its columns. An empty field list with
// object HR.EMP gives "select * from HR.EMP a where rownum<0 and 0<>0". Both arguments are
// inserted unchanged, so they must already be valid SQL, with any quoting done by the caller.
std::u16string TtlOracleSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList,
                                                          std::u16string_view object) const
{
    std::u16string sql = u"select ";
    sql += fieldList.empty() ? u"*" : fieldList;
    sql += u" from ";
    sql += object;
    // Both conditions are false for every row. The leading space separates the alias "a" from the
    // object name.
    sql += u" a where rownum<0 and 0<>0";
    return sql;
}

// Answers false for the character types and for raw, and true for all others, unknown or empty
// names included. The whole name must match: "VARCHAR2" gives false, but "varchar2(10)" gives
// true, so a length has to be removed beforehand.
bool TtlOracleSyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    std::u16string lower(typeName);
    // Folds ASCII capitals only, which is enough because the names compared are plain ASCII: "A"
    // is 65 and becomes 97, "a".
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    for (std::u16string_view name : {u"char", u"nchar", u"varchar", u"nvarchar", u"varchar2", u"nvarchar2", u"raw"})
        if (lower == name)
            return false;
    return true;
}

// An answer of 3 from the Oracle routine passes the question to the base provider; any other
// answer is returned as it is.
int TtlOracleSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = OracleIsSupportConnectedServer(provider);
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

// The Oracle routine returns false when it has not handled the request, and only then does the
// base run. The loaders for objects, relations and default schema names follow the same pattern,
// so a routine that returns true must have done the whole job.
void TtlOracleSyntaxProvider::GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                             const TSQLQualifiedName* database)
{
    if (!OracleGetSchemasList(context, list, database))
        TtlBaseSyntaxProvider::GetSchemasList(context, list, database);
}

void TtlOracleSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                  const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!OracleLoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlOracleSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                    const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!OracleLoadMetadataRelations(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

void TtlOracleSyntaxProvider::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!OracleGetDefaultSchemaNames(context, list))
        TtlBaseSyntaxProvider::GetDefaultSchemaNames(context, list);
}

// Makes a new identifier on each call, owned by the caller. LoadObjectFields uses its text when an
// object has no schema.
std::unique_ptr<TastTokenIdentifier> TtlOracleSyntaxProvider::GetPublicSchemaName(TtlBaseSQLContext& context)
{
    return TastTokenIdentifier::CreateWith(&context, false, u"PUBLIC");
}

// Builds one row per column of the object. The outer joins keep columns that have no key position
// or no comment. Ascending order in Oracle puts nulls last, which is what moves non-key columns
// behind the key: with a key on (B, A) and table order A, B, C the result is B, A, C.
std::u16string TtlOracleSyntaxProvider::ColumnsSQL(std::u16string_view owner, std::u16string_view object)
{
    // Owner and table name are each used twice, in the key subquery and in the outer filter. They
    // are compared as strings, so their case must match the catalog's.
    const std::u16string o = Literal(owner), t = Literal(object);
    // Key columns first, in key order; then the others in table order.
    return u"select c.COLUMN_NAME, c.DATA_TYPE, c.CHAR_LENGTH, c.DATA_PRECISION, c.DATA_SCALE, c.NULLABLE, "
           u"c.DATA_DEFAULT, k.COLUMN_POSITION PK, m.COMMENTS "
           u"from ALL_TAB_COLUMNS c "
           u"left outer join (select i.COLUMN_NAME, i.COLUMN_POSITION from ALL_CONSTRAINTS p, ALL_IND_COLUMNS i "
           u"where p.OWNER = " + o + u" and p.TABLE_NAME = " + t + u" and p.CONSTRAINT_TYPE = 'P' "
           u"and i.INDEX_OWNER = p.INDEX_OWNER and i.INDEX_NAME = p.INDEX_NAME) k on k.COLUMN_NAME = c.COLUMN_NAME "
           u"left outer join ALL_COL_COMMENTS m on m.OWNER = c.OWNER and m.TABLE_NAME = c.TABLE_NAME "
           u"and m.COLUMN_NAME = c.COLUMN_NAME "
           u"where c.OWNER = " + o + u" and c.TABLE_NAME = " + t + u" "
           u"order by k.COLUMN_POSITION, c.COLUMN_ID";
}

// Finds the owner, checks that the catalog views can be read, then lets the fetcher run ColumnsSQL
// and fill the object's field list.
void TtlOracleSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    std::u16string owner = object.Schema().Text();
    if (owner.empty())
        owner = GetPublicSchemaName(context)->Text();
    // If one of these views cannot be queried, the method returns before running the query, and
    // the object's fields stay as they were.
    for (const char16_t* view : {u"ALL_TAB_COLUMNS", u"ALL_IND_COLUMNS", u"ALL_CONSTRAINTS"})
        if (!context.IsObjectQueryable(view))
            return;
    TtlMetadataFieldsFetcherFromQuery fetcher(context);
    fetcher.SQL = ColumnsSQL(owner, object.Name().Text());
    // The names assigned from here on must match the column names and aliases in ColumnsSQL;
    // renaming one there means renaming it here.
    fetcher.FieldNameColumn = u"COLUMN_NAME";
    fetcher.TypeNameColumn = u"DATA_TYPE";
    fetcher.SizeColumn = u"CHAR_LENGTH";
    fetcher.PrecisionColumn = u"DATA_PRECISION";
    fetcher.ScaleColumn = u"DATA_SCALE";
    fetcher.NullableColumn = u"NULLABLE";
    // The catalog marks a nullable column with "Y" and the others with "N".
    fetcher.NullableTrueValue = FetcherValue({"Y"});
    // PK is the alias of COLUMN_POSITION: it holds a number for key columns, for example 1 for the
    // first, and null for the rest.
    fetcher.PrimaryKeyColumn = u"PK";
    fetcher.LongDescriptionColumn = u"COMMENTS";
    fetcher.LoadFields(object.GetFields());
}

// A source of another dialect fails the cast, so this provider keeps its own server version and
// takes only what the base copies. From an Oracle source the version goes through the setter,
// which gives notice if it differs.
void TtlOracleSyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    if (const auto* oracle = dynamic_cast<const TtlOracleSyntaxProvider*>(&source))
        SetServerVersion(oracle->ServerVersion());
}

} // namespace orvex
