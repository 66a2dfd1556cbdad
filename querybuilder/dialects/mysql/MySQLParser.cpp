/*
 * Builds the tree of a MySQL SELECT from tokens and grammar decisions. Option and Dec each take
 * the next decision and Tok takes the next token, so the calls must follow the grammar exactly:
 * one too many or too few shifts everything read after it. Statements go down through
 * QueryExpressionBody, QueryPrimary and QuerySpecification, and conditions through one method per
 * precedence level from Expression to PrimaryExpression, which leads back to both. Shared shapes
 * are left to the Build and Clauses helpers, which get the dialect's rules as callbacks. MySQL
 * extras go into extenders on the core nodes.
 */
#include "querybuilder/dialects/mysql/MySQLParser.h"

#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"

#include <climits>

namespace orvex {

using namespace mysql;
using Build = TqbExpressionBuilders;
using Clauses = TqbClauseBuilders;

namespace {

std::unique_ptr<TastTokenKeyword> Keyword(TtlBaseSQLContext* context, std::u16string_view text)
{
    return TastToken::CreateWithText<TastTokenKeyword>(context, text);
}

// The convert function gets INT32_MAX as its second argument and has to return a value that fits
// 32 bits, since the cast would change a larger one.
std::int32_t Int32Of(const TtlToken& token, long long (*convert)(const TtlToken&, long long))
{
    return static_cast<std::int32_t>(convert(token, INT32_MAX));
}

// The character sets the server takes as "_name" introducers.
bool IsCharsetIntroducer(std::u16string_view text)
{
    static constexpr std::u16string_view kCharsets[] = {
        u"armscii8", u"ascii",  u"big5",   u"binary", u"cp1250", u"cp1251",  u"cp1256",   u"cp1257", u"cp850",
        u"cp852",    u"cp866",  u"cp932",  u"dec8",   u"eucjpms", u"euckr",  u"gb18030",  u"gb2312", u"gbk",
        u"geostd8",  u"greek",  u"hebrew", u"hp8",    u"keybcs2", u"koi8r",  u"koi8u",    u"latin1", u"latin2",
        u"latin5",   u"latin7", u"macce",  u"macroman", u"sjis",  u"swe7",   u"tis620",   u"ucs2",   u"ujis",
        u"utf16",    u"utf16le", u"utf32", u"utf8",   u"utf8mb3", u"utf8mb4"};
    // A lone underscore has no name after it, so at least two characters are needed.
    if (text.size() < 2 || text[0] != u'_')
        return false;
    // Works on a copy, so the text keeps its case in the tree. Only A to Z are folded, which is
    // enough for the ASCII names above: "_Latin1" becomes "latin1" and matches, while "_total"
    // matches nothing and stays an ordinary name.
    std::u16string lower(text.substr(1));
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    for (std::u16string_view charset : kCharsets)
        if (lower == charset)
            return true;
    return false;
}

} // namespace

// ---- statements

std::unique_ptr<TastNode> MYSQLParser::B_SelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSelectStatement>();
    QueryExpressionBody(*statement);
    // One token may follow the whole query. It is consumed but leaves no trace in the tree; a
    // sub-select has no such token.
    if (Option())
        Tok();
    return statement;
}

std::unique_ptr<TSQLSubSelectStatement> MYSQLParser::SubSelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    QueryExpressionBody(*statement);
    return statement;
}

void MYSQLParser::QueryExpressionBody(TSQLSubQueryExpressions& chain)
{
    // Each operand comes from QueryPrimary, which calls back here for a nested chain, so set
    // operations can nest to any depth.
    Clauses::SetOperations(*this, chain, false, [this] { return QueryPrimary(); });
}

std::unique_ptr<TSQLSubQueryExpression> MYSQLParser::QueryPrimary()
{
    return Clauses::QueryPrimary(
        *this, D::QueryPrimary_QuerySpecification, [this] { return QuerySpecification(); },
        [this](TSQLSubQueryExpressions& chain) { QueryExpressionBody(chain); });
}

// Reads the clauses in their fixed order, each behind its own Option. Where a clause is read by a
// method such as OrderByClause or LimitClause, that method takes the keywords itself; otherwise
// the Tok calls here skip them.
std::unique_ptr<TSQLSubQuerySelectExpression> MYSQLParser::QuerySpecification()
{
    TtlBuildScope scope(*this);
    auto block = New<TSQLSubQuerySelectExpression>();
    // Attached to every block, even one without MySQL extras, so SelectClause and the later
    // clauses can fill it without a check.
    auto& extender = RequireExtender<TMYSQLSubQuerySelectExpressionExtender>(*block);
    SelectClause(*block, extender);
    if (Option())
        block->SetFrom(Clauses::From(*this, [this](TSQLFromGroup& from) { FromList(from); }));
    if (Option()) {
        Tok();
        block->SetWhere(Expression());
    }
    if (Option()) {
        // Two keywords, GROUP and BY.
        Tok();
        Tok();
        auto list = New<TSQLGroupByList>();
        Build::CommaSeparated(*this, *list, [this] { return Expression(); });
        if (Option()) {
            Tok();
            Tok();
            // The extender belongs to the list, not to the block, and exists only if WITH ROLLUP
            // was written.
            RequireExtender<TMYSQLGroupByListExtender>(*list).WithRollup = true;
        }
        block->SetGroupBy(std::move(list));
    }
    if (Option()) {
        Tok();
        block->SetHaving(Expression());
    }
    if (Option())
        block->SetOrderBy(OrderByClause());
    if (Option())
        extender.SetLimit(LimitClause());
    if (Option()) {
        Tok();
        extender.SetProcedureCall(FunctionCall());
    }
    if (Option()) {
        // FOR UPDATE is two tokens, LOCK IN SHARE MODE four; the whole phrase must be consumed, as
        // only LockMode records it.
        if (Dec() == D::LockingClause_ForUpdate) {
            Tok();
            Tok();
            extender.LockMode = 1;
        } else {
            for (int i = 0; i < 4; ++i)
                Tok();
            extender.LockMode = 2;
        }
    }
    return block;
}

void MYSQLParser::SelectClause(TSQLSubQuerySelectExpression& block, TMYSQLSubQuerySelectExpressionExtender& extender)
{
    Tok();
    switch (Clauses::SelectMode(*this, block, D::SelectClause_All, D::SelectClause_Distinct)) {
    // ALL and DISTINCT are passed to the helper; DISTINCTROW is MySQL's own, so its keyword is
    // consumed and its node made here.
    case D::SelectClause_Distinctrow:
        Tok();
        block.SetSelectMode(New<TMYSQLSubQuerySelectModeDistinctRow>());
        break;
    default:
        break;
    }
    while (Option()) {
        // The decision value is the option's number, so the grammar's alternatives must keep the
        // order of TMYSQLSelectOption. Options may come in any order and repeat: SQL_NO_CACHE
        // HIGH_PRIORITY sets bits 6 and 0 and is written back as High_Priority SQL_No_Cache.
        extender.SetOption(static_cast<TMYSQLSelectOption>(Dec()), true);
        Tok();
    }
    block.SetSelectList(Clauses::SelectList(*this, [this] { return SelectItem(); }));
    if (Option())
        extender.SetIntoClause(IntoClause());
}

std::unique_ptr<TMYSQLSelectIntoFile> MYSQLParser::IntoClause()
{
    TtlBuildScope scope(*this);
    Tok();
    if (Dec() == D::IntoClause_Dumpfile) {
        Tok();
        auto into = New<TMYSQLSelectIntoDumpFile>();
        into->SetFileName(StringLiteral());
        return into;
    }
    Tok();
    auto into = New<TMYSQLSelectIntoOutfile>();
    into->SetFileName(StringLiteral());
    // Skips two tokens, such as TERMINATED BY, and then stores the string. Words in front of them,
    // such as OPTIONALLY, must be consumed before the call.
    auto byString = [&](TMYSQLSelectIntoOutfile::TOption option) {
        Tok();
        Tok();
        into->SetOption(option, StringLiteral());
    };
    if (Option()) {
        Tok();
        if (Option())
            byString(TMYSQLSelectIntoOutfile::FieldsTerminated);
        if (Option()) {
            // The outer decision says that an ENCLOSED BY part is there, this one whether
            // OPTIONALLY precedes it.
            if (Option()) {
                Tok();
                into->OptionallyEnclosed = true;
            }
            byString(TMYSQLSelectIntoOutfile::FieldsEnclosed);
        }
        if (Option())
            byString(TMYSQLSelectIntoOutfile::FieldsEscaped);
    }
    if (Option()) {
        Tok();
        if (Option())
            byString(TMYSQLSelectIntoOutfile::LinesStarting);
        if (Option())
            byString(TMYSQLSelectIntoOutfile::LinesTerminated);
    }
    return into;
}

std::unique_ptr<TSQLOrderByClause> MYSQLParser::OrderByClause()
{
    TtlBuildScope scope(*this);
    return Clauses::OrderBy(
        *this, [this] { return Clauses::SortKey(*this, D::OrderByItem_Desc, [this] { return Expression(); }); });
}

// The two long forms give the numbers in opposite order: LIMIT 10 OFFSET 5 and LIMIT 5, 10 both
// mean LimitCount 10 and OffsetCount 5. Each form has its own node type, so the written form is
// kept. The Tok between the numbers skips OFFSET or the comma.
std::unique_ptr<TSQLLimit> MYSQLParser::LimitClause()
{
    Tok();
    switch (Dec()) {
    case D::LimitClause_LimitOffset: {
        auto limit = New<TSQLLimitOffset>();
        limit->LimitCount = Int32Of(Tok(), &TokenNumber);
        Tok();
        limit->OffsetCount = Int32Of(Tok(), &TokenNumber);
        return limit;
    }
    case D::LimitClause_OffsetLimit: {
        auto limit = New<TSQLOffsetLimit>();
        limit->OffsetCount = Int32Of(Tok(), &TokenNumber);
        Tok();
        limit->LimitCount = Int32Of(Tok(), &TokenNumber);
        return limit;
    }
    default: {
        auto limit = New<TSQLLimit>();
        limit->LimitCount = Int32Of(Tok(), &TokenNumber);
        return limit;
    }
    }
}

std::unique_ptr<TSQLSelectItem> MYSQLParser::SelectItem()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::SelectItem_AllColumns:
        Tok();
        return New<TSQLSelectItemAllColumns>();
    case D::SelectItem_AllTableColumns: {
        auto item = New<TSQLSelectItemAllTableColumns>();
        item->SetObject(DatabaseObject());
        Tok();
        return item;
    }
    default: {
        auto item = New<TSQLSelectItemExpression>();
        Item expression = Expression();
        // Three decisions in a row: whether there is an alias, whether AS precedes it, and whether
        // it is a name or a string.
        if (Option()) {
            auto alias = New<TSQLAliasExpressionAlias>();
            if (Option()) {
                Tok();
                alias->AsKeyword = true;
            }
            if (Dec() == D::AliasName_Identifier) {
                alias->SetName(Identifier());
            } else {
                std::unique_ptr<TastTokenString> literal = StringLiteral();
                // "_latin1'k'" is a string with its character set, as the server reads it, not a
                // column named _latin1 with an alias.
                if (std::unique_ptr<TastTokenIdentifier> charset = alias->AsKeyword ? nullptr : CharsetOf(*expression)) {
                    auto& extender = RequireExtender<TMYSQLastTokenStringExtender>(*literal);
                    // A literal that already has an introducer cannot take a second one, so it
                    // stays an alias. Otherwise the column expression and the alias object are
                    // dropped and the literal, with any collation it has, becomes the item's
                    // constant.
                    if (extender.CharsetIntroducer() == nullptr) {
                        extender.SetCharsetIntroducer(std::move(charset));
                        auto constant = New<TSQLExpressionConstant>();
                        constant->Add(std::move(literal));
                        item->SetExpression(std::move(constant));
                        return item;
                    }
                }
                alias->SetName(std::move(literal));
            }
            item->SetAlias(std::move(alias));
        }
        item->SetExpression(std::move(expression));
        return item;
    }
    }
}

// Returns the name as a new introducer node if the expression is just one unquoted identifier
// naming a character set, else null. Neither t._latin1 nor a quoted `_latin1` qualifies. The
// expression is left untouched, because SelectItem may still need it.
std::unique_ptr<TastTokenIdentifier> MYSQLParser::CharsetOf(const TSQLExpressionItem& expression)
{
    if (!expression.InheritsFrom(TSQLExpressionColumn::Class))
        return nullptr;
    TastNode* column = static_cast<const TSQLExpressionColumn&>(expression).Column();
    if (column == nullptr || !column->InheritsFrom(TSQLObjectColumn::Class))
        return nullptr;
    const auto& name = static_cast<const TSQLObjectColumn&>(*column);
    if (name.PartCount() != 1 || !name.Part(0)->InheritsFrom(TastTokenIdentifier::Class))
        return nullptr;
    const auto& part = static_cast<const TastTokenIdentifier&>(*name.Part(0));
    if (part.Quoted() || !IsCharsetIntroducer(part.Text()))
        return nullptr;
    return TastTokenIdentifier::CreateWith(Context(), false, part.Text());
}

// ---- FROM

std::unique_ptr<TSQLDatabaseObject> MYSQLParser::DatabaseObject()
{
    auto name = New<TSQLDatabaseObject>();
    // Parts are passed from left to right, and release gives their ownership to the name. For db.t
    // the decision is true and the Tok skips the dot; for t alone only the last line runs.
    if (Option()) {
        name->InsertPart(NamePart().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

std::unique_ptr<TastTokenIdentifier> MYSQLParser::NamePart()
{
    if (Dec() == D::NamePart_Identifier)
        return Identifier();
    // The qualifier may be left out before its dot. No token is read then, and an empty unquoted
    // part holds the place, so .t still has two parts.
    return TastTokenIdentifier::CreateWith(Context(), false, u"");
}

std::unique_ptr<TSQLExpressionsList> MYSQLParser::FunctionArguments()
{
    TtlBuildScope scope(*this);
    // Null stands for an empty argument list, as in f().
    if (!Option())
        return nullptr;
    return Build::List(*this, [this] { return Expression(); });
}

// ---- conditions

MYSQLParser::Item MYSQLParser::Expression()
{
    // The loosest level, OR, calls the next tighter one for its operands: in a OR b AND c,
    // BooleanTerm takes b AND c as one operand.
    return Build::Chain<TSQLExpressionOr>(*this, [this] { return BooleanTerm(); });
}

MYSQLParser::Item MYSQLParser::BooleanTerm()
{
    return Build::Chain<TSQLExpressionAnd>(*this, [this] { return BooleanFactor(); });
}

MYSQLParser::Item MYSQLParser::BooleanFactor()
{
    // The first callback is this method again, so NOT can be repeated, as in NOT NOT a.
    return Build::NotOr(
        *this, D::BooleanFactor_Not, [this] { return BooleanFactor(); }, [this] { return Predicate(); });
}

MYSQLParser::Item MYSQLParser::Predicate()
{
    // EXISTS has no left operand and gets its own callback; in the other form the operand is read
    // first and moved into PredicateTail.
    return Build::OperandTest(
        *this, D::Predicate_Operand, D::Predicate_NoLeft, [this] { return AdditiveExpression(); },
        [this](Item left) { return PredicateTail(std::move(left)); },
        [this](int32_t) { return Build::Exists(*this, [this] { return SubSelectStatement(); }); });
}

MYSQLParser::Item MYSQLParser::PredicateTail(Item left)
{
    TtlBuildScope scope(*this);
    // Operands stop at the additive level and so never swallow an AND. In a BETWEEN 1 AND 5 AND b,
    // the first AND belongs to BETWEEN and the second is left for BooleanTerm. Members of an IN
    // list are separated by commas and may be full expressions.
    auto operand = [this] { return AdditiveExpression(); };
    auto subQuery = [this] { return SubSelectStatement(); };
    switch (Dec()) {
    case D::PredicateTail_Boolean:
        return Build::Truth(*this, std::move(left), D::PredicateTail_True);
    case D::PredicateTail_Comparison: {
        // The operator has to be read before the next decision, which tells a quantified
        // sub-select from a plain operand.
        Op op = Build::ComparisonOperator(*this);
        if (Dec() == D::PredicateTail_QuantifiedComparison)
            return Build::Quantified(*this, std::move(left), std::move(op), subQuery);
        return Build::Compared(*this, std::move(left), std::move(op), operand);
    }
    case D::PredicateTail_IsNull:
        return Build::IsNull(*this, std::move(left));
    case D::PredicateTail_Like:
        return Build::Like(*this, std::move(left), operand);
    case D::PredicateTail_Between:
        return Build::Between(*this, std::move(left), operand);
    default:
        return Build::In(*this, std::move(left), D::PredicateTail_SubSelectStatement, subQuery,
                         [this] { return Build::List(*this, [this] { return Expression(); }); });
    }
}

// ---- expressions

MYSQLParser::Item MYSQLParser::AdditiveExpression()
{
    // Operators of equal rank must group from the left: 10 - 4 - 3 is 3, not 9.
    return Build::LeftDeep(*this, [this] { return MultiplicativeExpression(); });
}

MYSQLParser::Item MYSQLParser::MultiplicativeExpression()
{
    return Build::LeftDeep(*this, [this] { return UnaryExpression(); });
}

MYSQLParser::Item MYSQLParser::UnaryExpression()
{
    // Signs may be stacked, hence the recursion, and they bind more tightly than multiplication:
    // in -a * b the sign applies to a alone.
    return Build::Signed(
        *this, D::UnaryExpression_Sign, [this] { return UnaryExpression(); }, [this] { return PrimaryExpression(); });
}

MYSQLParser::Item MYSQLParser::PrimaryExpression()
{
    TtlBuildScope scope(*this);
    const int32_t form = Dec();
    switch (form) {
    case D::PrimaryExpression_Bracketed: {
        Tok();
        // After the opening bracket a second decision separates (expression) from (SELECT ...).
        // Both paths must still consume the closing bracket.
        if (Dec() == D::PrimaryExpression_Brackets) {
            Item inner = Expression();
            Tok();
            return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
        }
        auto node = New<TSQLExpressionSelect>();
        node->SetStatement(SubSelectStatement());
        Tok();
        return node;
    }
    case D::PrimaryExpression_Constant:
        return Constant();
    case D::PrimaryExpression_ObjectColumn: {
        auto node = New<TSQLExpressionColumn>();
        node->SetColumn(ObjectColumn());
        return node;
    }
    case D::PrimaryExpression_FunctionCall:
        return FunctionCall();
    case D::PrimaryExpression_ExtractFunction:
        return ExtractFunction();
    case D::PrimaryExpression_CaseExpression:
        return CaseExpression();
    case D::PrimaryExpression_CastExpression:
        return CastExpression();
    case D::PrimaryExpression_GroupConcatFunction:
        return GroupConcatFunction();
    case D::PrimaryExpression_ConvertFunction:
        return ConvertFunction();
    case D::PrimaryExpression_IntervalValue:
        return IntervalValue();
    default: { // ?name, :name, @name
        // The token holds marker and name together: "@id" is split into prefix "@" and name "id".
        // A bare "?" has length 1 and gets no name.
        const std::u16string text = Tok().Text;
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), text.substr(0, 1)));
        if (text.size() > 1)
            node->SetParameterName(TastToken::CreateWithText<TastTokenSymbol>(Context(), text.substr(1)));
        return node;
    }
    }
}

MYSQLParser::Item MYSQLParser::Constant()
{
    static constexpr std::u16string_view kNiladic[] = {u"Current_Date", u"Current_Time", u"Current_TimeStamp",
                                                       u"Current_User", u"LocalTime",    u"LocalTimeStamp"};
    auto node = New<TSQLExpressionConstant>();
    const int32_t form = Dec();
    switch (form) {
    case D::Constant_Integer:
    case D::Constant_Float:
    case D::Constant_HexInteger:
        // Numbers keep their written text and are not converted, so no precision or hexadecimal
        // form is lost.
        node->AddNumber(Tok().Text);
        break;
    case D::Constant_Null:
        Tok();
        node->AddKeyword(u"Null");
        break;
    case D::Constant_StringLiteral:
        node->Add(StringLiteral());
        break;
    case D::Constant_DatetimeEscape:
        node->AddString(Tok().Text);
        break;
    case D::Constant_SystemFunction:
        // The keyword is taken from the token's text, so this decision is not used, but it must be
        // read or the next Dec or Option would get it.
        Dec();
        node->AddKeyword(Tok().Text);
        break;
    default:
        Tok();
        // The decisions from Constant_CurrentDate on must follow the order of kNiladic: a form two
        // above it gives index 2, Current_TimeStamp. The optional empty brackets are kept if they
        // were written.
        node->AddKeyword(kNiladic[form - D::Constant_CurrentDate]);
        if (Option()) {
            Tok();
            Tok();
            node->AddSymbol(u"(");
            node->AddSymbol(u")");
        }
        break;
    }
    return node;
}

std::unique_ptr<TastTokenString> MYSQLParser::StringLiteral()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TastTokenIdentifier> introducer;
    if (Option())
        introducer = Identifier();
    auto literal = TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
    std::unique_ptr<TastTokenIdentifier> collation;
    if (Option()) {
        Tok();
        collation = Identifier();
    }
    // A plain literal gets no extender. With one of the two present, the other is set as null.
    if (introducer != nullptr || collation != nullptr) {
        auto& extender = RequireExtender<TMYSQLastTokenStringExtender>(*literal);
        extender.SetCharsetIntroducer(std::move(introducer));
        extender.SetCollation(std::move(collation));
    }
    return literal;
}

std::unique_ptr<TSQLObjectColumn> MYSQLParser::ObjectColumn()
{
    auto column = New<TSQLObjectColumn>();
    // The outer decision stands for a table qualifier, the inner one for a database before it. So
    // db.t.c gives true, true and three parts, t.c gives true, false and two, and c gives a single
    // false.
    if (Option()) {
        if (Option()) {
            column->InsertPart(NamePart().release());
            Tok();
        }
        column->InsertPart(Identifier().release());
        Tok();
    }
    column->InsertPart(Identifier().release());
    return column;
}

std::unique_ptr<TastTokenIdentifier> MYSQLParser::Identifier()
{
    // ANSI quotes: the same name, written back with back-quotes.
    return Build::Identifier(*this, D::Identifier_Identifier,
                             {{D::Identifier_QuotedIdentifier, u"`", u"`"},
                              {D::Identifier_DoubleQuoted, u"\"", u"\""}});
}

MYSQLParser::Item MYSQLParser::FunctionCall()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLQualifiedName> name;
    switch (Dec()) {
    case D::FunctionCall_Left:
    case D::FunctionCall_Right: {
        // Both decisions share this branch because the token's kind already tells them apart. The
        // two words are keywords, so they cannot come through QualifiedName.
        const bool left = Tok().Kind == kwLEFT;
        name = New<TSQLQualifiedName>();
        name->AddBuiltin(left ? u"Left" : u"Right");
        break;
    }
    default:
        name = QualifiedName();
        break;
    }
    return Build::Call(
        *this, std::move(name), D::FunctionCall_Star, D::FunctionCall_Distinct, [this] { return FunctionArguments(); },
        true);
}

std::unique_ptr<TSQLQualifiedName> MYSQLParser::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    // A true decision means one more name and dot before the last part, so the number of
    // qualifiers is not limited here.
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

MYSQLParser::Item MYSQLParser::ExtractFunction()
{
    TtlBuildScope scope(*this);
    static constexpr std::u16string_view kFields[] = {u"Year",   u"Month",  u"Day",           u"Hour",
                                                      u"Minute", u"Second", u"TimeZone_Hour", u"TimeZone_Minute"};
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddBuiltin(u"Extract");
    list->AddSymbol(u"(");
    // The decision indexes kFields, whose order must match the grammar: 0 is Year, 7 is
    // TimeZone_Minute. The word is written in the table's spelling, and the field token is then
    // skipped by the Tok that follows.
    list->Add(Keyword(Context(), kFields[Dec()]));
    Tok();
    list->AddSpace(2);
    Tok();
    list->AddKeyword(u"From");
    list->AddSpace(2);
    list->Add(Expression());
    Tok();
    list->AddSymbol(u")");
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

MYSQLParser::Item MYSQLParser::CaseExpression()
{
    // The selector is an option and every WHEN an expression, which holds conditions too.
    auto operand = [this] { return Expression(); };
    return Build::Case(*this, -1, operand, operand);
}

MYSQLParser::Item MYSQLParser::CastExpression()
{
    return Build::Cast(*this, [this] { return Expression(); }, [this] { return DataType(); });
}

std::unique_ptr<TastNode> MYSQLParser::DataType()
{
    TtlBuildScope scope(*this);
    const int32_t form = Dec();
    // A user type is just a name and returns before any token list is made.
    if (form == D::DataType_UserType) {
        auto type = New<TSQLTypeUser>();
        type->SetTypeName(QualifiedName());
        return type;
    }
    auto tokens = New<TastNodeWithList>();
    TastNodeWithList& t = *tokens;
    // Puts a space between words only. Numbers and symbols are added directly, which gives Double
    // Precision(10,2) without a space before the bracket.
    auto word = [&](std::u16string_view text) {
        if (t.Count() > 0)
            t.AddSpace(2);
        t.AddKeyword(text);
    };
    auto number = [&] { t.AddNumber(Tok().Text); };
    switch (form) {
    case D::DataType_PlainType: {
        static constexpr std::u16string_view texts[] = {
            u"Bool",     u"Boolean",    u"Date",       u"DateTime",   u"Time",          u"TinyBLOb",    u"TinyText",
            u"MediumBLOb", u"MediumText", u"LongBLOb", u"LongText",   u"Geometry",      u"Point",       u"LineString",
            u"Polygon",  u"MultiGeometry", u"MultiPoint", u"MultiLineString", u"MultiPolygon"};
        // The second decision picks the word, so the array order must match the grammar's
        // alternatives; the type's own token is consumed after the lookup.
        word(texts[Dec()]);
        Tok();
        break;
    }
    case D::DataType_SizedType: {
        static constexpr std::u16string_view texts[] = {u"Bit",      u"TinyInt", u"SmallInt", u"MediumInt",
                                                        u"Int",      u"Integer", u"BigInt",   u"TimeStamp",
                                                        u"Year",     u"NChar",   u"NVarChar", u"VarChar",
                                                        u"",         u"Binary",  u"VarBinary", u"BLOb",
                                                        u"Text"};
        const int32_t d = Dec();
        // The CHAR family is put together from up to three words, as in National Character
        // Varying, and does not use the table; the other types take their word from it.
        if (d == D::DataType_CharType) {
            if (Option()) {
                Tok();
                word(u"National");
            }
            word(Dec() == D::DataType_Char ? u"Char" : u"Character");
            Tok();
            if (Option()) {
                Tok();
                word(u"Varying");
            }
        } else {
            word(texts[d]);
            Tok();
        }
        if (Option()) {
            Tok();
            t.AddSymbol(u"(");
            number();
            Tok();
            t.AddSymbol(u")");
        }
        break;
    }
    case D::DataType_DecimalType: {
        static constexpr std::u16string_view texts[] = {u"Float", u"Double", u"Decimal", u"Dec", u"Numeric", u"Fixed"};
        const int32_t d = Dec();
        word(texts[d]);
        Tok();
        // The order of the && matters: Option is read for Double alone. Read for another type, it
        // would take the decision meant for the bracket below, so Decimal(10,2) would be misread.
        if (d == D::DataType_Double && Option()) {
            Tok();
            word(u"Precision");
        }
        if (Option()) {
            Tok();
            t.AddSymbol(u"(");
            number();
            if (Option()) {
                Tok();
                t.AddSymbol(u",");
                number();
            }
            Tok();
            t.AddSymbol(u")");
        }
        break;
    }
    default: {
        word(Dec() == D::DataType_Enum ? u"Enum" : u"Set");
        Tok();
        Tok();
        t.AddSymbol(u"(");
        // At least one value is required, so the first is read outside the loop. StringLiteral
        // lets each value carry an introducer or a collation.
        t.Add(StringLiteral());
        while (Option()) {
            Tok();
            t.AddSymbol(u",");
            t.Add(StringLiteral());
        }
        Tok();
        t.AddSymbol(u")");
        break;
    }
    }
    auto type = New<TSQLTypeStandard>();
    type->SetTypeTokens(std::move(tokens));
    return type;
}

MYSQLParser::Item MYSQLParser::GroupConcatFunction()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddKeyword(u"Group_Concat");
    list->AddSymbol(u"(");
    if (Option()) {
        Tok();
        list->AddKeyword(u"Distinct");
        list->AddSpace(2);
    }
    Build::WrittenCommaList(*this, *list, [this] { return Expression(); });
    // The words are added for output without a Tok call, because OrderByClause consumes the ORDER
    // BY tokens itself, as it does for QuerySpecification.
    if (Option()) {
        list->AddSpace(2);
        list->AddKeyword(u"Order");
        list->AddSpace(2);
        list->AddKeyword(u"By");
        list->AddSpace(2);
        list->Add(OrderByClause());
    }
    if (Option()) {
        Tok();
        list->AddSpace(2);
        list->AddKeyword(u"Separator");
        list->AddSpace(2);
        list->Add(StringLiteral());
    }
    Tok();
    list->AddSymbol(u")");
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

MYSQLParser::Item MYSQLParser::ConvertFunction()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddKeyword(u"Convert");
    list->AddSymbol(u"(");
    list->Add(Expression());
    // USING and the comma differ only in how they are written: Convert(a Using utf8) against
    // Convert(a, b). One Tok then skips either separator, and an identifier follows in both forms.
    if (Dec() == D::ConvertFunction_Using) {
        list->AddSpace(2);
        list->AddKeyword(u"Using");
    } else {
        list->AddSymbol(u",");
    }
    Tok();
    list->AddSpace(2);
    list->Add(Identifier());
    Tok();
    list->AddSymbol(u")");
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

MYSQLParser::Item MYSQLParser::IntervalValue()
{
    TtlBuildScope scope(*this);
    static constexpr std::u16string_view kUnits[] = {
        u"Microsecond",      u"Second",      u"Minute",          u"Hour",        u"Day",
        u"Week",             u"Month",       u"Quarter",         u"Year",        u"Second_Microsecond",
        u"Minute_Microsecond", u"Minute_Second", u"Hour_Microsecond", u"Hour_Second", u"Hour_Minute",
        u"Day_Microsecond",  u"Day_Second",  u"Day_Minute",      u"Day_Hour",    u"Year_Month"};
    Tok();
    auto node = New<TSQLExpressionConstant>();
    node->AddKeyword(u"Interval");
    node->AddSpace(2);
    node->Add(Expression());
    node->AddSpace(2);
    // The unit comes after the expression, so its decision can be read only now. It indexes kUnits
    // in grammar order: 4 is Day, which gives Interval 1 Day for the value 1.
    node->AddKeyword(kUnits[Dec()]);
    Tok();
    return node;
}

} // namespace orvex
