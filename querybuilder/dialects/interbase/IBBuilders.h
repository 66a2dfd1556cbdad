/*
 * Builds the syntax tree of a SELECT by recursive descent over what the recogniser supplies: Dec
 * gives the alternative chosen, Option whether an optional part is there, and Tok the next token.
 * These calls advance through the input, so a builder has to make them in exactly the grammar's
 * order, also for parts it drops. Statements call down through query blocks, conditions and values
 * to identifiers, and finished nodes come back up as unique_ptr and are moved into their parents.
 * Common shapes such as lists, operator chains and FROM are left to shared helpers, which call
 * back through lambdas. What the standard nodes have no place for, such as FIRST/SKIP, goes to the
 * extender of the statement or block.
 */
#pragma once
// The builders of the InterBase grammar, which the Firebird grammar includes. The generated
// decision values differ between the two, so the builders are a template over the dialect, which
// provides:
//   using Recognisers                  its generated recognisers;
//   using SelectStatementExtender, SelectExpressionExtender, ForUpdateNode   its node classes;
//   static constexpr TIBDecisions Decisions       ORVEX_IB_DECISIONS(its namespace);
//   static constexpr TqbFromDecisions FromDecisions.
// The parser derived from it builds the PLAN clause and overrides the hooks where its grammar
// goes further.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"
#include "querybuilder/dialects/common/FromClauseBuilder.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/interbase/IBNodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex {

// The decisions the shared builders read, filled from each grammar's D namespace.
struct TIBDecisions {
    // The struct is filled by position from ORVEX_IB_DECISIONS, so a field added or moved here
    // needs the same change at the same place in the macro. All fields are int32_t, so two swapped
    // names would still compile and send the builders down the wrong branch.
    int32_t OrderByItem_Desc, SelectMode_All, SelectMode_Distinct, SelectItem_AllColumns, SelectItem_AllTableColumns,
        AliasName_Identifier;
    int32_t BooleanFactor_Not, Predicate_Operand, Predicate_NoLeft, Predicate_Exists;
    // Not all of these answer the same question: PredicateForm_True,
    // PredicateForm_QuantifiedComparison and PredicateForm_SubSelectStatement are tested inside
    // the Boolean, Comparison and In forms, after the form itself has been read.
    int32_t PredicateForm_Boolean, PredicateForm_True, PredicateForm_Comparison, PredicateForm_QuantifiedComparison,
        PredicateForm_IsNull, PredicateForm_Like, PredicateForm_Between, PredicateForm_In,
        PredicateForm_SubSelectStatement, PredicateForm_Containing;
    int32_t UnaryExpression_Sign, PrimaryExpression_Bracketed, PrimaryExpression_SubQuery, PrimaryExpression_Constant,
        PrimaryExpression_ObjectColumn, PrimaryExpression_FunctionCall, PrimaryExpression_CastExpression,
        PrimaryExpression_Question, PrimaryExpression_Identifier;
    int32_t Constant_Null, Constant_StringLiteral, Constant_User, Constant_RdbDbKey;
    int32_t Identifier_Identifier, Identifier_QuotedIdentifier, FunctionCall_Star, FunctionCall_Distinct;
    int32_t DataType_UserType, DataType_PlainType, DataType_Double, DataType_CharType, DataType_Decimal,
        CharacterType_NChar, CharacterType_Varchar, CharacterType_Char;
};

// Expands to a bare comma-separated list in the field order of TIBDecisions, meant for its braces.
// Each name must exist in the namespace passed as ns, or the dialect does not compile.
#define ORVEX_IB_DECISIONS(ns)                                                                                      \
    ns::OrderByItem_Desc, ns::SelectMode_All, ns::SelectMode_Distinct, ns::SelectItem_AllColumns,                    \
        ns::SelectItem_AllTableColumns, ns::AliasName_Identifier, ns::BooleanFactor_Not, ns::Predicate_Operand,      \
        ns::Predicate_NoLeft, ns::Predicate_Exists, ns::PredicateForm_Boolean, ns::PredicateForm_True,               \
        ns::PredicateForm_Comparison, ns::PredicateForm_QuantifiedComparison, ns::PredicateForm_IsNull,              \
        ns::PredicateForm_Like, ns::PredicateForm_Between, ns::PredicateForm_In, ns::PredicateForm_SubSelectStatement, \
        ns::PredicateForm_Containing, ns::UnaryExpression_Sign, ns::PrimaryExpression_Bracketed,                     \
        ns::PrimaryExpression_SubQuery, ns::PrimaryExpression_Constant, ns::PrimaryExpression_ObjectColumn,          \
        ns::PrimaryExpression_FunctionCall, ns::PrimaryExpression_CastExpression, ns::PrimaryExpression_Question,    \
        ns::PrimaryExpression_Identifier, ns::Constant_Null, ns::Constant_StringLiteral, ns::Constant_User,          \
        ns::Constant_RdbDbKey, ns::Identifier_Identifier, ns::Identifier_QuotedIdentifier, ns::FunctionCall_Star,    \
        ns::FunctionCall_Distinct, ns::DataType_UserType, ns::DataType_PlainType, ns::DataType_Double,               \
        ns::DataType_CharType, ns::DataType_Decimal, ns::CharacterType_NChar, ns::CharacterType_Varchar,             \
        ns::CharacterType_Char

// Overrides the B_ hooks of the dialect's recognisers, and stays abstract until a derived parser
// supplies PlanClause. The base depends on the template argument, so its members are visible here
// only through the using declarations below.
template <class Dialect>
class TIBBuilders : public Dialect::Recognisers {
    using Base = typename Dialect::Recognisers;

public:
    using Base::Base;

protected:
    using Base::Context;
    using Base::Dec;
    using Base::Option;
    using Base::Tok;
    using Item = std::unique_ptr<TSQLExpressionItem>;
    using Build = TqbExpressionBuilders;
    using Clauses = TqbClauseBuilders;

    // Nodes are created in the parser's own context and belong to the caller until they are moved
    // into a parent.
    template <class T>
    std::unique_ptr<T> New()
    {
        return NewNode<T>(Context());
    }

    // The B_ methods only forward to the builders that the larger constructs use as well, so a
    // fragment read alone gets the same nodes as one inside a statement.
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObject() override { return DatabaseObject(); }
    std::unique_ptr<TastNode> B_Expression() override { return Value(); }
    std::unique_ptr<TastNode> B_SearchCondition() override { return SearchCondition(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    std::unique_ptr<TSQLFromSource> B_FromSource() override { return FromSource(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

    // Hooks where a dialect's grammar goes further; the defaults read the InterBase forms.
    virtual void LeadingClauses(TSQLSelectStatement&) {}
    // Runs after the sort key has been built, while the item can still be changed. An override
    // reads here what its grammar puts behind the key.
    virtual void OrderByItemTail(TSQLOrderByItem&) {}
    // Called when the word before the plan has already been taken, so an implementation starts
    // with the plan expression itself.
    virtual std::unique_ptr<TastNode> PlanClause() = 0;
    // Serves constants and quoted aliases alike, so an override changes both. The token's text is
    // passed on as it stands.
    virtual std::unique_ptr<TastTokenString> StringLiteral()
    {
        return TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
    }

    // FROM
    friend class TqbFromClause<TIBBuilders>;
    // The shared FROM template gets this object and calls back into it; it is a friend because the
    // members it needs are protected.
    static constexpr TqbFromDecisions FromDecisions = Dialect::FromDecisions;
    void FromList(TSQLFromGroup& group) { TqbFromClause<TIBBuilders>::FromList(*this, group); }
    std::unique_ptr<TSQLFromSource> FromSource() { return TqbFromClause<TIBBuilders>::FromSource(*this); }
    std::unique_ptr<TSQLExpressionsList> FromFunctionArguments() { return FunctionArguments(); }
    // The shared FROM builder reads a join condition as Expression().
    Item Expression() { return SearchCondition(); }

    // ---- statements

    std::unique_ptr<TastNode> B_SelectStatement() override
    {
        TtlBuildScope scope(*this);
        auto statement = New<TSQLSelectStatement>();
        // Must come before the query body, since a dialect reads here what stands in front of the
        // first SELECT.
        LeadingClauses(*statement);
        QueryExpressionBody(*statement);
        if (Option())
            statement->SetOrderBy(OrderByClause());
        // FOR UPDATE is kept by the dialect's statement extender, which also writes it back behind
        // the statement.
        if (Option())
            RequireExtender<typename Dialect::SelectStatementExtender>(*statement).SetForUpdate(ForUpdateClause());
        // An optional closing token is taken but not stored, so it leaves no trace in the tree.
        if (Option())
            Tok();
        return statement;
    }

    // The nested form of a statement: the same body and optional ORDER BY, but no leading clauses,
    // no FOR UPDATE and no closing token. None of their options may be asked for here, or the
    // decisions that follow would be read out of step.
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement()
    {
        TtlBuildScope scope(*this);
        auto statement = New<TSQLSubSelectStatement>();
        QueryExpressionBody(*statement);
        if (Option())
            statement->SetOrderBy(OrderByClause());
        return statement;
    }

    // Fills the chain in place, so statements and sub-selects share one way of joining their
    // blocks. The lambda builds one SELECT block at a time.
    void QueryExpressionBody(TSQLSubQueryExpressions& chain)
    {
        Clauses::SetOperations(*this, chain, false, [this] { return QuerySpecification(); });
    }

    std::unique_ptr<TSQLOrderByClause> OrderByClause()
    {
        TtlBuildScope scope(*this);
        return Clauses::OrderBy(*this, [this] {
            auto item = Clauses::SortKey(*this, Dc.OrderByItem_Desc, [this] { return Value(); });
            // The tail is read inside the lambda, once for each sort key, before the list goes on
            // to the next one.
            OrderByItemTail(*item);
            return item;
        });
    }

    std::unique_ptr<typename Dialect::ForUpdateNode> ForUpdateClause()
    {
        TtlBuildScope scope(*this);
        // The two tokens are FOR and UPDATE.
        Tok();
        Tok();
        auto clause = New<typename Dialect::ForUpdateNode>();
        // Without OF the clause stays empty, and its node then writes FOR UPDATE alone.
        if (Option()) {
            Tok();
            Build::CommaSeparated(*this, *clause, [this] { return ObjectColumn(); });
        }
        return clause;
    }

    // Reads one SELECT block from its first word to its plan. The optional parts are asked for in
    // a fixed order: transaction, FIRST with SKIP, FROM, the conditions and grouping, then PLAN.
    // The extender's BuildNodeSQL writes them in the same order, so a part moved here has to move
    // there too.
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification()
    {
        TtlBuildScope scope(*this);
        auto block = New<TSQLSubQuerySelectExpression>();
        auto& extender = RequireExtender<typename Dialect::SelectExpressionExtender>(*block);
        Tok();
        if (Option()) {
            Tok();
            extender.SetTransaction(Identifier());
        }
        // SKIP is asked for only inside FIRST, so a clause built here always has a first count.
        // FIRST 10 SKIP 20 gives the counts 10 and 20; FIRST 10 leaves the skip count unset.
        if (Option()) {
            Tok();
            auto clause = New<TSQLSubQueryFirstSkipClause>();
            // A count is a primary expression, so a compound one needs brackets: FIRST (5 + 5)
            // arrives as a single bracketed expression.
            clause->SetFirstCount(TopCountAsWritten(Context(), PrimaryExpression()));
            if (Option()) {
                Tok();
                clause->SetSkipCount(TopCountAsWritten(Context(), PrimaryExpression()));
            }
            extender.SetFirstSkip(std::move(clause));
        }
        // DISTINCT or ALL stands behind the counts, so it can be read only after the optional
        // FIRST part.
        Clauses::SelectMode(*this, *block, Dc.SelectMode_All, Dc.SelectMode_Distinct);
        block->SetSelectList(Clauses::SelectList(*this, [this] { return SelectItem(); }));
        if (Option())
            block->SetFrom(Clauses::From(*this, [this](TSQLFromGroup& from) { FromList(from); }));
        Clauses::WhereGroupByHaving(*this, *block, [this] { return SearchCondition(); },
                                    [this] { return Clauses::GroupBy(*this, [this] { return Value(); }); });
        if (Option()) {
            // Takes the PLAN word, which PlanClause therefore does not see.
            Tok();
            extender.SetPlan(PlanClause());
        }
        return block;
    }

    std::unique_ptr<TSQLSelectItem> SelectItem()
    {
        return Clauses::SelectItem(
            *this, {Dc.SelectItem_AllColumns, Dc.SelectItem_AllTableColumns, -1}, [this] { return DatabaseObject(); },
            [this] { return Value(); },
            [this](TSQLAliasExpression& alias) {
                // An alias may be a plain or quoted identifier or a string literal; one decision
                // tells them apart.
                if (Dec() == Dc.AliasName_Identifier)
                    alias.SetName(Identifier());
                else
                    alias.SetName(StringLiteral());
            });
    }

    // ---- FROM

    std::unique_ptr<TSQLDatabaseObject> DatabaseObject()
    {
        // The name has a single part here, with no owner or database in front. release() gives up
        // the identifier, so from then on it belongs to the name.
        auto name = New<TSQLDatabaseObject>();
        name->InsertPart(Identifier().release());
        return name;
    }

    // Answers null when there are no arguments, not an empty list, so callers have to allow for
    // it. ExpressionList, in contrast, asks no such option and always builds a list.
    std::unique_ptr<TSQLExpressionsList> FunctionArguments()
    {
        TtlBuildScope scope(*this);
        if (!Option())
            return nullptr;
        return Build::List(*this, [this] { return Value(); });
    }

    // ---- conditions

    Item SearchCondition()
    {
        // Precedence comes from the nesting of the calls: OR is outermost, then AND, NOT and the
        // predicate. In a = 1 OR b = 2 AND NOT c = 3 the OR joins a = 1 with the whole AND, whose
        // second part is the NOT.
        return Build::Chain<TSQLExpressionOr>(*this, [this] { return BooleanTerm(); });
    }

    Item BooleanTerm()
    {
        return Build::Chain<TSQLExpressionAnd>(*this, [this] { return BooleanFactor(); });
    }

    Item BooleanFactor()
    {
        // NOT calls back into this same method, so NOT NOT a = 1 gives two nested nodes.
        return Build::NotOr(
            *this, Dc.BooleanFactor_Not, [this] { return BooleanFactor(); }, [this] { return Predicate(); });
    }

    Item Predicate()
    {
        // The left operand is built before the test is known and then moved into the node of that
        // test. The last lambda handles the forms that begin with a word and have no left operand.
        return Build::OperandTest(
            *this, Dc.Predicate_Operand, Dc.Predicate_NoLeft, [this] { return Value(); },
            [this](Item left) { return PredicateForm(std::move(left)); },
            [this](int32_t form) -> Item {
                if (form == Dc.Predicate_Exists)
                    return Build::Exists(*this, [this] { return SubSelectStatement(); });
                // SINGULAR and its opening bracket are taken here, the closing one after the
                // sub-select.
                Tok();
                Tok();
                auto node = New<TSQLExpressionSingular>();
                node->SetSubQuery(SubSelectStatement());
                Tok();
                return node;
            });
    }

    Item PredicateForm(Item left)
    {
        TtlBuildScope scope(*this);
        // The decision is read once and passed as an argument, so an override can handle its own
        // forms and hand the others to this class without reading it again.
        return PredicateFormOf(Dec(), std::move(left));
    }

    // NOT before the predicate's word.
    bool Negated() { return Build::Negated(*this); }

    // Like, or Similar To where the dialect has it.
    Item LikePredicate(Item left, bool similar)
    {
        return Build::Like(
            *this, std::move(left), [this] { return Value(); }, similar ? u"Similar To" : u"Like", similar ? 2 : 1);
    }

    // The predicate of the form already read.
    virtual Item PredicateFormOf(int32_t form, Item left)
    {
        // The labels come from the dialect's constants, so two forms with the same value in one
        // dialect are a compile error.
        switch (form) {
        case Dc.PredicateForm_Boolean:
            return Build::Truth(*this, std::move(left), Dc.PredicateForm_True);
        case Dc.PredicateForm_Comparison: {
            // The operator precedes the decision between a quantified sub-select and a plain
            // value, so it has to be built first for both.
            std::unique_ptr<TSQLOperator> op = Build::ComparisonOperator(*this);
            if (Dec() == Dc.PredicateForm_QuantifiedComparison)
                return Build::Quantified(
                    *this, std::move(left), std::move(op), [this] { return SubSelectStatement(); });
            return Build::Compared(*this, std::move(left), std::move(op), [this] { return Value(); });
        }
        case Dc.PredicateForm_IsNull:
            return Build::IsNull(*this, std::move(left));
        case Dc.PredicateForm_Like:
            return LikePredicate(std::move(left), false);
        case Dc.PredicateForm_Between:
            return Build::Between(*this, std::move(left), [this] { return Value(); });
        case Dc.PredicateForm_In:
            return Build::In(
                *this, std::move(left), Dc.PredicateForm_SubSelectStatement, [this] { return SubSelectStatement(); },
                [this] { return ExpressionList(); });
        case Dc.PredicateForm_Containing: {
            auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionContaining>(Context(), std::move(left));
            // NOT stands before CONTAINING, so it is read ahead of the word: for name NOT
            // CONTAINING 'x' Negated is true and 'x' becomes the second operand.
            node->Negated = Negated();
            Tok();
            node->SetSecond(Value());
            return node;
        }
        // Any form not listed above is read as STARTING. A grammar with further forms must catch
        // them in an override before they get here.
        default: {
            auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionStarting>(Context(), std::move(left));
            node->Negated = Negated();
            Tok();
            if (Option()) {
                Tok();
                // WITH is optional and changes only this flag, which lets the node write the test
                // the way it was typed.
                node->WithKeyword = true;
            }
            node->SetSecond(Value());
            return node;
        }
        }
    }

    std::unique_ptr<TSQLExpressionsList> ExpressionList()
    {
        TtlBuildScope scope(*this);
        return Build::List(*this, [this] { return Value(); });
    }

    // ---- expressions

    Item Value()
    {
        // Sums are built over products, and products over signed values, so in 2 + 3 * 4 the
        // product 3 * 4 is finished first and becomes one operand of the sum.
        return Build::LeftDeep(*this, [this] { return MultiplicativeExpression(); });
    }

    Item MultiplicativeExpression()
    {
        return Build::LeftDeep(*this, [this] { return UnaryExpression(); });
    }

    Item UnaryExpression()
    {
        // A sign applies to another unary expression, so signs can be repeated; without one the
        // primary expression is read directly.
        return Build::Signed(*this, Dc.UnaryExpression_Sign, [this] { return UnaryExpression(); },
                             [this] { return PrimaryExpression(); });
    }

    Item PrimaryExpression()
    {
        TtlBuildScope scope(*this);
        return PrimaryForm(Dec());
    }

    // The primary expression of the form already read.
    virtual Item PrimaryForm(int32_t form)
    {
        switch (form) {
        case Dc.PrimaryExpression_Bracketed: {
            Tok();
            // After the opening bracket a second decision separates a sub-select from an ordinary
            // expression.
            if (Dec() == Dc.PrimaryExpression_SubQuery) {
                auto node = New<TSQLExpressionSelect>();
                node->SetStatement(SubSelectStatement());
                Tok();
                return node;
            }
            // The content is read as a search condition, the widest level, so both (a + 1) and (a
            // = 1 OR b = 2) are accepted. The brackets get a node of their own and are not lost
            // when the tree is written.
            Item inner = SearchCondition();
            Tok();
            return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
        }
        case Dc.PrimaryExpression_Constant:
            return Constant();
        case Dc.PrimaryExpression_ObjectColumn: {
            auto node = New<TSQLExpressionColumn>();
            node->SetColumn(ObjectColumn());
            return node;
        }
        case Dc.PrimaryExpression_FunctionCall:
            return FunctionCall();
        case Dc.PrimaryExpression_CastExpression:
            return CastExpression();
        case Dc.PrimaryExpression_Question: {
            auto node = New<TSQLExpressionParameter>();
            node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), Tok().Text));
            // A number may follow the question mark; without one the parameter has a prefix and no
            // name.
            if (Option())
                node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
            return node;
        }
        default: { // ":" (or "@" where the dialect has it), then a name or number
            auto node = New<TSQLExpressionParameter>();
            node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), Tok().Text));
            if (Dec() == Dc.PrimaryExpression_Identifier)
                node->SetParameterName(Identifier());
            else
                node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
            return node;
        }
        }
    }

    Item Constant()
    {
        auto node = New<TSQLExpressionConstant>();
        // The node exists before its form is handled, so an override of ConstantForm can fill it
        // for its own forms and leave the rest to this class.
        ConstantForm(Dec(), *node);
        return node;
    }

    // The constant of the form already read.
    virtual void ConstantForm(int32_t form, TSQLExpressionConstant& node)
    {
        switch (form) {
        case Dc.Constant_Null:
            // The token only has to be taken: the node stores the fixed spelling, so null and NULL
            // both become Null. User and RDB$DB_Key work the same way.
            Tok();
            node.AddKeyword(u"Null");
            break;
        case Dc.Constant_StringLiteral:
            node.Add(StringLiteral());
            break;
        case Dc.Constant_User:
            Tok();
            node.AddKeyword(u"User");
            break;
        case Dc.Constant_RdbDbKey:
            Tok();
            node.AddKeyword(u"RDB$DB_Key");
            break;
        default: // integer, float, hex-integer
            node.AddNumber(Tok().Text);
            break;
        }
    }

    std::unique_ptr<TSQLObjectColumn> ObjectColumn()
    {
        auto column = New<TSQLObjectColumn>();
        // The option tells whether a table name and its dot come first: T.ID gives the parts T and
        // ID, ID alone gives one part.
        if (Option()) {
            column->InsertPart(Identifier().release());
            Tok();
        }
        column->InsertPart(Identifier().release());
        return column;
    }

    std::unique_ptr<TastTokenIdentifier> Identifier()
    {
        return Build::Identifier(*this, Dc.Identifier_Identifier, {{Dc.Identifier_QuotedIdentifier, u"\"", u"\""}});
    }

    std::unique_ptr<TSQLQualifiedName> QualifiedName()
    {
        auto name = New<TSQLQualifiedName>();
        // Each true option announces one more part with its dot. For a.b.c the options are true,
        // true, false: a and b are added in the loop and c behind it, so a name has at least one
        // part.
        while (Option()) {
            name->InsertPart(Identifier().release());
            Tok();
        }
        name->InsertPart(Identifier().release());
        return name;
    }

    Item FunctionCall()
    {
        TtlBuildScope scope(*this);
        // The name has to be built before Call reads the star, DISTINCT or the arguments, because
        // it comes first in the text.
        std::unique_ptr<TSQLQualifiedName> name = QualifiedName();
        return Build::Call(*this, std::move(name), Dc.FunctionCall_Star, Dc.FunctionCall_Distinct,
                           [this] { return FunctionArguments(); });
    }

    Item CastExpression()
    {
        return Build::Cast(*this, [this] { return Value(); }, [this] { return DataType(); });
    }

    // ---- data types

    std::unique_ptr<TastNode> DataType()
    {
        // A user type keeps its qualified name. Any other type is flattened into a list of
        // keywords and spaces, which TSQLTypeStandard takes over at the end.
        TtlBuildScope scope(*this);
        const int32_t form = Dec();
        if (form == Dc.DataType_UserType) {
            auto type = New<TSQLTypeUser>();
            type->SetTypeName(QualifiedName());
            return type;
        }
        auto tokens = New<TastNodeWithList>();
        TastNodeWithList& t = *tokens;
        // VARYING is asked for after NCHAR and after CHAR or CHARACTER, but not after VARCHAR,
        // whose grammar branch has no such option.
        auto varying = [&] {
            if (Option()) {
                Tok();
                t.AddSpace(2);
                t.AddKeyword(u"Varying");
            }
        };
        switch (form) {
        case Dc.DataType_PlainType: {
            // The decision itself is the index, so the texts must stand in the order of the
            // grammar's plain types, and the value must be from 0 to 7. The dialect's
            // DataType_Double has to be 3, the place of Double here, for PRECISION to follow the
            // right word.
            static constexpr std::u16string_view kTexts[] = {u"SmallInt", u"Integer", u"Float", u"Double", u"Date",
                                                             u"Time",     u"TimeStamp", u"BLOb"};
            const int32_t which = Dec();
            Tok();
            t.AddKeyword(kTexts[which]);
            if (which == Dc.DataType_Double) {
                Tok();
                t.AddSpace(2);
                t.AddKeyword(u"Precision");
            }
            break;
        }
        case Dc.DataType_CharType:
            switch (Dec()) {
            case Dc.CharacterType_NChar:
                Tok();
                t.AddKeyword(u"NChar");
                varying();
                break;
            case Dc.CharacterType_Varchar:
                Tok();
                t.AddKeyword(u"VarChar");
                break;
            default:
                // NATIONAL comes before the decision between CHAR and CHARACTER. NATIONAL
                // CHARACTER VARYING thus gives three keywords with a space between each two.
                if (Option()) {
                    Tok();
                    t.AddKeyword(u"National");
                    t.AddSpace(2);
                }
                t.AddKeyword(Dec() == Dc.CharacterType_Char ? u"Char" : u"Character");
                Tok();
                varying();
                break;
            }
            // The bracketed length is optional and shared by the character types, so it is read
            // once, behind the inner switch.
            if (Option())
                Build::Precision(*this, t, false);
            break;
        default: // DECIMAL, NUMERIC
            // The decision must be read before its token is taken; the argument does that, and Tok
            // follows.
            t.AddKeyword(Dec() == Dc.DataType_Decimal ? u"Decimal" : u"Numeric");
            Tok();
            if (Option())
                Build::Precision(*this, t, true);
            break;
        }
        auto type = New<TSQLTypeStandard>();
        type->SetTypeTokens(std::move(tokens));
        return type;
    }

private:
    // Not D: the derived parser reads its own grammar's D namespace.
    static constexpr TIBDecisions Dc = Dialect::Decisions;
};

} // namespace orvex
