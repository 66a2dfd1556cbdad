/*
 * Plugs DB2 into the query builder core. The constructor pairs core node classes with the DB2
 * extenders that carry extra clauses, and two getters hand out creators for the scanner and
 * parser. Server questions (schemas, objects, relations, default names) go to the DB2 loaders
 * first and fall back to the base class when those give no answer. Column loading stands apart: it
 * checks that the catalogue table can be queried, builds one SQL text and maps its result columns
 * to field properties.
 */
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"

#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataFetchers.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/db2/DB2Nodes.h"
#include "querybuilder/dialects/db2/DB2Parser.h"
#include "querybuilder/dialects/db2/DB2Scanner.h"

namespace orvex {

const TtlSyntaxProviderClass DB2SyntaxProviderClass{"TtlDB2SyntaxProvider", &CreateProviderOf<TtlDB2SyntaxProvider>};

TtlDB2SyntaxProvider::TtlDB2SyntaxProvider()
{
    // A tree gets these extenders through the provider set on its context, so a clause whose pair
    // is missing here has nowhere to be stored or written from.
    RegisterExtender(TSQLSubQuerySelectExpression::Class, TDB2SubQuerySelectExpressionExtender::Class);
    RegisterExtender(TSQLSelectStatement::Class, TDB2SQLSelectStatementExtender::Class);
    RegisterExtender(TSQLFromObject::Class, TDB2SQLFromObjectExtender::Class);
    RegisterExtender(TSQLFromQuery::Class, TDB2SQLFromQueryExtender::Class);
    RegisterExtender(TSQLFromFunction::Class, TDB2SQLFromFunctionExtender::Class);
}

TtlScannerClass TtlDB2SyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<DB2Scanner>;
}

TtlParserClass TtlDB2SyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<DB2Parser>;
}

void TtlDB2SyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Count", u"Count_Big"})
        list.AddName(name, false);
}

void TtlDB2SyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    // DB2 adds no names of its own, but the list is still cleared so that a reused one does not
    // keep another dialect's entries.
    list.Clear();
}

void TtlDB2SyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name :
         {u"Avg", u"Count", u"Count_Big", u"Grouping", u"Max", u"Min", u"StdDev", u"Sum", u"Var", u"Variance"})
        list.AddName(name, false);
}

void TtlDB2SyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    // The base call supplies Union and Union All, so it has to come first to keep them at the head
    // of the list.
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    for (const char16_t* op : {u"Except", u"Except All", u"Intersect", u"Intersect All"})
        list.emplace_back(op);
}

std::u16string TtlDB2SyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const
{
    std::u16string sql = u"select ";
    // An empty field list asks for every column.
    sql += fieldList.empty() ? u"*" : fieldList;
    sql += u" from ";
    sql += object;
    // The condition is false for each row, so the statement yields column descriptions without
    // data. The alias a is added here, so the object text must not bring its own.
    sql += u" a where 0<>0 fetch first row only";
    return sql;
}

std::u16string TtlDB2SyntaxProvider::WrapTableFunction(std::u16string_view text) const
{
    return u"TABLE(" + std::u16string(text) + u")";
}

bool TtlDB2SyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    // Folds ASCII letters only: V is 86 and becomes 118, v. The comparison is then exact, so clob
    // counts as non-character, and so would varchar(10) with its length attached.
    std::u16string lower(typeName);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return lower != u"char" && lower != u"character" && lower != u"varchar" && lower != u"graphic" &&
           lower != u"vargraphic";
}

int TtlDB2SyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = DB2IsSupportConnectedServer(provider);
    // An answer of 3 is dropped in favour of the base check; any other value is returned
    // unchanged.
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

void TtlDB2SyntaxProvider::GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                          const TSQLQualifiedName* database)
{
    // False from the DB2 loader means the base class does the work; true ends the call. The
    // object, relation and default-schema methods follow the same pattern.
    if (!DB2GetSchemasList(context, list, database))
        TtlBaseSyntaxProvider::GetSchemasList(context, list, database);
}

void TtlDB2SyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!DB2LoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlDB2SyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!DB2LoadMetadataRelations(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

std::unique_ptr<TSQLQualifiedName> TtlDB2SyntaxProvider::GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    std::unique_ptr<TSQLQualifiedName> name = DB2GetDefaultDatabaseName(context);
    // The explicit move is needed because a unique_ptr cannot be copied out of a conditional
    // expression.
    return name != nullptr ? std::move(name) : TtlBaseSyntaxProvider::GetDefaultDatabaseName(context);
}

void TtlDB2SyntaxProvider::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!DB2GetDefaultSchemaNames(context, list))
        TtlBaseSyntaxProvider::GetDefaultSchemaNames(context, list);
}

namespace {

// Doubles each quote, so O'NEIL becomes 'O''NEIL'; empty text becomes a pair of quotes.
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

std::u16string TtlDB2SyntaxProvider::ColumnsSQL(std::u16string_view schema, std::u16string_view name)
{
    // Both halves of the union share this filter, and each appends its own condition on the type's
    // schema.
    const std::u16string where = u" from sysibm.syscolumns where tbcreator = " + Literal(schema) +
                                 u" and tbname = " + Literal(name) + u" and hidden <> 'S'";
    // A union matches columns by position, so sharing this list keeps the two halves aligned.
    const std::u16string rest = u", length, scale, default, nulls, keyseq, identity, generated, remarks";
    return u"select colno, name, '\"' || rtrim(ltrim(typeschema)) || '\".\"' || typename || '\"' as coltype" + rest +
           where + u" and rtrim(ltrim(typeschema)) <> 'SYSIBM'" + u" union select colno, name, typename as coltype" +
           rest + where + u" and typeschema = 'SYSIBM'" + u" order by colno for fetch only";
}

void TtlDB2SyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    // Without access to the catalogue table the object's fields stay as they are and no error is
    // raised here.
    if (!context.IsObjectQueryable(u"sysibm.syscolumns"))
        return;
    TtlMetadataFieldsFetcherFromQuery fetcher(context);
    fetcher.SQL = ColumnsSQL(object.Schema().Text(), object.Name().Text());
    // The SQL spells its columns in lower case without quotes, and DB2 reports such names in upper
    // case, hence the capitals here.
    fetcher.FieldNameColumn = u"NAME";
    fetcher.TypeNameColumn = u"COLTYPE";
    fetcher.SizeColumn = u"LENGTH";
    fetcher.ScaleColumn = u"SCALE";
    fetcher.NullableColumn = u"NULLS";
    fetcher.NullableTrueValue = FetcherValue({"Y"});
    // A key sequence number marks a primary-key column; other columns have none.
    fetcher.PrimaryKeyColumn = u"KEYSEQ";
    // A value of A makes the field read-only; a blank, for example, leaves it writable.
    fetcher.ReadOnlyColumn = u"GENERATED";
    fetcher.ReadOnlyTrueValue = FetcherValue({"A"});
    fetcher.LongDescriptionColumn = u"REMARKS";
    fetcher.LoadFields(object.OwnFields());
}

} // namespace orvex
