#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"

#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/db2/DB2Nodes.h"
#include "querybuilder/dialects/db2/DB2Parser.h"
#include "querybuilder/dialects/db2/DB2Scanner.h"

namespace orvex {

const TtlSyntaxProviderClass DB2SyntaxProviderClass{"TtlDB2SyntaxProvider", &CreateProviderOf<TtlDB2SyntaxProvider>};

TtlDB2SyntaxProvider::TtlDB2SyntaxProvider()
{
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
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    for (const char16_t* op : {u"Except", u"Except All", u"Intersect", u"Intersect All"})
        list.emplace_back(op);
}

std::u16string TtlDB2SyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const
{
    std::u16string sql = u"select ";
    sql += fieldList.empty() ? u"*" : fieldList;
    sql += u" from ";
    sql += object;
    sql += u" a where 0<>0 fetch first row only";
    return sql;
}

std::u16string TtlDB2SyntaxProvider::WrapTableFunction(std::u16string_view text) const
{
    return u"TABLE(" + std::u16string(text) + u")";
}

bool TtlDB2SyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    std::u16string lower(typeName);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return lower != u"char" && lower != u"character" && lower != u"varchar" && lower != u"graphic" &&
           lower != u"vargraphic";
}

} // namespace orvex
