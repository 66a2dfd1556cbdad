#pragma once
// The builders of the condition and expression forms whose reads are the same in every grammar
// that has them. Only the rules read for their operands, lists and sub-queries differ between the
// dialects, so those come in as callables over the dialect's own builders, and the decisions as
// the dialect grammar's values. Each opens a build scope exactly where the dialect builders it
// stands for did, so the depth guard counts as before.
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/GeneratedParser.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace orvex {

class TqbExpressionBuilders {
public:
    using Item = std::unique_ptr<TSQLExpressionItem>;

    // next (word next)*: the operand alone, or one Chain node (OR, AND) over all of them.
    template <class Node, class Next>
    static Item Chain(TqbGeneratedParser& p, Next next)
    {
        TtlBuildScope scope(p);
        Item first = next();
        if (!p.Option())
            return first;
        auto chain = NewNode<Node>(p.Context());
        chain->Add(std::move(first));
        do {
            p.Tok();
            chain->Add(next());
        } while (p.Option());
        return chain;
    }

    // NOT self, or next.
    template <class Self, class Next>
    static Item NotOr(TqbGeneratedParser& p, int32_t notDecision, Self self, Next next)
    {
        TtlBuildScope scope(p);
        if (p.Dec() == notDecision) {
            p.Tok();
            return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(p.Context(), self());
        }
        return next();
    }

    // next (operator next)*, grouped to the left; the operator is a decision and its token. The
    // chain is no nesting: every walk over the tree goes down its left operands in a loop.
    template <class Next>
    static Item LeftDeep(TqbGeneratedParser& p, Next next)
    {
        TtlBuildScope scope(p);
        Item tree = next();
        while (p.Option()) {
            p.Dec();
            auto node = NewNode<TSQLExpressionOperatorBinary>(p.Context());
            node->SetOperand(std::move(tree));
            node->SetOperatorNode(TSQLOperator::CreateWithText(p.Context(), p.Tok().Text));
            node->SetRightOperand(next());
            tree = std::move(node);
        }
        return tree;
    }

    // sign self, or next; the sign is a decision and its token.
    template <class Self, class Next>
    static Item Signed(TqbGeneratedParser& p, int32_t signDecision, Self self, Next next)
    {
        TtlBuildScope scope(p);
        if (p.Dec() == signDecision) {
            p.Dec();
            auto node = TSQLExpressionOperator::CreateWithText<TSQLExpressionOperatorPrefix>(p.Context(), p.Tok().Text);
            node->SetOperand(self());
            return node;
        }
        return next();
    }

    // item (, item)* into list
    template <class List, class Read>
    static void CommaSeparated(TqbGeneratedParser& p, List& list, Read read)
    {
        list.Add(read());
        while (p.Option()) {
            p.Tok();
            list.Add(read());
        }
    }

    // item (, item)* into a list of tokens, each comma written back with a space after it
    template <class List, class Read>
    static void WrittenCommaList(TqbGeneratedParser& p, List& list, Read read)
    {
        list.Add(read());
        while (p.Option()) {
            p.Tok();
            list.AddSymbol(u",");
            list.AddSpace(2);
            list.Add(read());
        }
    }

    // operand (, operand)*
    template <class Operand>
    static std::unique_ptr<TSQLExpressionsList> List(TqbGeneratedParser& p, Operand operand)
    {
        auto list = NewNode<TSQLExpressionsList>(p.Context());
        CommaSeparated(p, *list, operand);
        return list;
    }

    // ---- predicates; left is null in criteria mode, where the caller supplies it later

    // operand [test] | test without its left operand (criteria mode); any other form: otherwise(form).
    template <class Operand, class Test, class Otherwise>
    static Item OperandTest(TqbGeneratedParser& p, int32_t operandDecision, int32_t noLeftDecision, Operand operand,
                            Test test, Otherwise otherwise)
    {
        TtlBuildScope scope(p);
        const int32_t form = p.Dec();
        if (form == operandDecision) {
            Item left = operand();
            if (!p.Option())
                return left;
            return test(std::move(left));
        }
        if (form == noLeftDecision)
            return test(nullptr);
        return otherwise(form);
    }

    // NOT before a predicate's word.
    static bool Negated(TqbGeneratedParser& p)
    {
        if (!p.Option())
            return false;
        p.Tok();
        return true;
    }

    // EXISTS ( sub-query )
    template <class SubQuery>
    static Item Exists(TqbGeneratedParser& p, SubQuery subQuery)
    {
        p.Tok();
        p.Tok();
        auto node = NewNode<TSQLExpressionExists>(p.Context());
        node->SetSubQuery(subQuery());
        p.Tok();
        return node;
    }

    // The comparison operator as a decision and its token.
    static std::unique_ptr<TSQLOperator> ComparisonOperator(TqbGeneratedParser& p)
    {
        p.Dec();
        return TSQLOperator::CreateWithText(p.Context(), p.Tok().Text);
    }

    // left op operand
    template <class Operand>
    static Item Compared(TqbGeneratedParser& p, Item left, std::unique_ptr<TSQLOperator> op, Operand operand)
    {
        auto node = NewNode<TSQLExpressionOperatorBinary>(p.Context());
        node->SetOperand(std::move(left));
        node->SetOperatorNode(std::move(op));
        node->SetRightOperand(operand());
        return node;
    }

    // left op ALL|SOME|ANY ( sub-query ); the quantifier's decision is its number.
    template <class SubQuery>
    static Item Quantified(TqbGeneratedParser& p, Item left, std::unique_ptr<TSQLOperator> op, SubQuery subQuery)
    {
        auto node = NewNode<TSQLExpressionCompWithSubQuery>(p.Context());
        node->SetOperand(std::move(left));
        node->SetOperatorNode(std::move(op));
        node->Quantifier = static_cast<std::uint8_t>(p.Dec());
        p.Tok();
        p.Tok();
        node->SetSubQuery(subQuery());
        p.Tok();
        return node;
    }

    // left IS [NOT] TRUE|FALSE, kept as left IS TRUE|FALSE with the operator token as read.
    static Item Truth(TqbGeneratedParser& p, Item left, int32_t trueDecision)
    {
        auto node = NewNode<TSQLExpressionOperatorBinary>(p.Context());
        node->SetOperand(std::move(left));
        node->SetOperatorNode(TSQLOperator::CreateWithText(p.Context(), p.Tok().Text));
        auto constant = NewNode<TSQLExpressionConstant>(p.Context());
        constant->AddKeyword(p.Dec() == trueDecision ? u"True" : u"False");
        p.Tok();
        node->SetRightOperand(std::move(constant));
        return node;
    }

    // IS [NOT] NULL
    static Item IsNull(TqbGeneratedParser& p, Item left)
    {
        p.Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNull>(p.Context(), std::move(left));
        node->IsNot = Negated(p);
        p.Tok();
        return node;
    }

    // [NOT] LIKE pattern [ESCAPE escape]; a word of two tokens (SIMILAR TO) reads both.
    template <class Operand>
    static Item Like(TqbGeneratedParser& p, Item left, Operand operand, std::u16string_view word = u"Like",
                     int wordTokens = 1)
    {
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionLikeTemplate>(p.Context(), std::move(left));
        node->IsNot = Negated(p);
        node->OperatorWord = word;
        for (int i = 0; i < wordTokens; ++i)
            p.Tok();
        node->SetPattern(operand());
        if (p.Option()) {
            p.Tok();
            node->SetEscapeExpression(operand());
        }
        return node;
    }

    // [NOT] BETWEEN low AND high
    template <class Operand>
    static Item Between(TqbGeneratedParser& p, Item left, Operand operand)
    {
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBetween>(p.Context(), std::move(left));
        node->IsNot = Negated(p);
        p.Tok();
        node->SetLowBound(operand());
        p.Tok();
        node->SetHighBound(operand());
        return node;
    }

    // SUBSTRING ( operand FROM|, operand [ FOR|, operand ] )
    template <class Operand>
    static Item Substring(TqbGeneratedParser& p, Operand operand)
    {
        p.Tok();
        p.Tok();
        auto arguments = NewNode<TSQLExpressionsList>(p.Context());
        arguments->Add(operand());
        p.Tok();
        arguments->Add(operand());
        if (p.Option()) {
            p.Tok();
            arguments->Add(operand());
        }
        p.Tok();
        auto node = NewNode<TSQLExpressionFunctionSubString>(p.Context());
        node->SetArguments(std::move(arguments));
        return node;
    }

    // [NOT] IN ( sub-query | list )
    template <class SubQuery, class List>
    static Item In(TqbGeneratedParser& p, Item left, int32_t subQueryDecision, SubQuery subQuery, List list)
    {
        const bool isNot = Negated(p);
        p.Tok();
        p.Tok();
        Item result;
        if (p.Dec() == subQueryDecision) {
            auto node =
                TSQLExpressionExpressionItem::CreateWith<TSQLExpressionInSubQuery>(p.Context(), std::move(left));
            node->IsNot = isNot;
            node->SetSubQuery(subQuery());
            result = std::move(node);
        } else {
            auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionInSet>(p.Context(), std::move(left));
            node->IsNot = isNot;
            node->SetValueList(list());
            result = std::move(node);
        }
        p.Tok();
        return result;
    }
    // ---- names

    // A quoted form of a name: its decision and its quotes.
    struct TQuotedName {
        int32_t Decision;
        std::u16string_view Open, Close;
    };

    // A plain identifier, a quoted one, or a keyword that serves as a name (its own decision first).
    static std::unique_ptr<TastTokenIdentifier> Identifier(TqbGeneratedParser& p, int32_t plainDecision,
                                                           std::initializer_list<TQuotedName> quoted)
    {
        const int32_t form = p.Dec();
        if (form == plainDecision)
            return TastTokenIdentifier::CreateWith(p.Context(), false, p.Tok().Text);
        for (const TQuotedName& q : quoted)
            if (form == q.Decision) {
                const TtlToken& token = p.Tok();
                std::u16string text = UnquoteIdentifierText(token.Text, q.Open, q.Close);
                // No server takes an empty quoted name, and an empty name is written as nothing.
                if (text.empty())
                    throw EtlSQLError(QBText("tlQBEmptyName", u"A quoted name cannot be empty"), &token);
                return TastTokenIdentifier::CreateWith(p.Context(), true, text);
            }
        p.Dec();
        return TastTokenIdentifier::CreateWith(p.Context(), false, p.Tok().Text);
    }

    // ---- calls

    // The rest of a call after its name: ( * ), or ( [ALL|DISTINCT] arguments ) as an aggregate
    // or a function. Some dialects write the name of a ( * ) call as the context spells it.
    template <class Arguments>
    static Item Call(TqbGeneratedParser& p, std::unique_ptr<TSQLQualifiedName> name, int32_t starDecision,
                     int32_t distinctDecision, Arguments arguments, bool normalizeStarName = false)
    {
        p.Tok();
        if (p.Dec() == starDecision) {
            p.Tok();
            p.Tok();
            auto node = NewNode<TSQLExpressionAggregate>(p.Context());
            if (normalizeStarName)
                p.Context()->NormalizeAggregateName(*name);
            node->SetName(std::move(name));
            return node;
        }
        std::uint8_t mode = 0;
        if (p.Option()) {
            mode = p.Dec() == distinctDecision ? 1 : 0;
            p.Tok();
        }
        std::unique_ptr<TSQLExpressionsList> list = arguments();
        p.Tok();
        return AggregateOrFunctionCall(*p.Context(), std::move(name), mode, std::move(list));
    }

    // call OVER ( [PARTITION BY expression, ...] [ORDER BY ...] ), kept as tokens.
    template <class Operand, class OrderBy>
    static Item Over(TqbGeneratedParser& p, Item call, Operand operand, OrderBy orderBy)
    {
        auto list = NewNode<TastNodeWithList>(p.Context());
        list->Add(std::move(call));
        list->AddSpace(2);
        p.Tok();
        list->AddKeyword(u"Over");
        list->AddSpace(2);
        p.Tok();
        list->AddSymbol(u"(");
        const bool partition = p.Option();
        if (partition) {
            p.Tok();
            p.Tok();
            list->AddKeyword(u"Partition");
            list->AddSpace(2);
            list->AddKeyword(u"By");
            list->AddSpace(2);
            WrittenCommaList(p, *list, operand);
        }
        if (p.Option()) {
            if (partition)
                list->AddSpace(2);
            list->AddKeyword(u"Order");
            list->AddSpace(2);
            list->AddKeyword(u"By");
            list->AddSpace(2);
            list->Add(orderBy());
        }
        p.Tok();
        list->AddSymbol(u")");
        auto node = NewNode<TSQLExpressionNodesList>(p.Context());
        node->SetNodeList(std::move(list));
        return node;
    }

    // CASE [selector] WHEN ... THEN ... [ELSE ...] END; the WHENs of a simple CASE are operands,
    // of a searched one conditions. simpleDecision < 0: the grammar reads the selector as an option.
    template <class Operand, class Condition>
    static Item Case(TqbGeneratedParser& p, int32_t simpleDecision, Operand operand, Condition condition)
    {
        TtlBuildScope scope(p);
        p.Tok();
        auto node = NewNode<TSQLExpressionCaseFunction>(p.Context());
        const bool simple = simpleDecision < 0 ? p.Option() : p.Dec() == simpleDecision;
        if (simple)
            node->SetSelector(operand());
        do {
            p.Tok();
            auto item = NewNode<TSQLCaseFunctionItem>(p.Context());
            TSQLCaseFunctionItem* raw = item.get();
            node->Add(std::move(item));
            raw->SetWhen(simple ? operand() : condition());
            p.Tok();
            raw->SetThen(operand());
        } while (p.Option());
        if (p.Option()) {
            p.Tok();
            node->SetElseResult(operand());
        }
        p.Tok();
        return node;
    }

    // ( n ) of a type, or with a scale allowed ( n [, m] ); the option of the brackets is the caller's.
    static void Precision(TqbGeneratedParser& p, TastNodeWithList& list, bool scale)
    {
        p.Tok();
        list.AddSymbol(u"(");
        list.AddNumber(p.Tok().Text);
        if (scale && p.Option()) {
            p.Tok();
            list.AddSymbol(u",");
            list.AddNumber(p.Tok().Text);
        }
        p.Tok();
        list.AddSymbol(u")");
    }

    // CAST ( operand AS type )
    template <class Operand, class Type>
    static Item Cast(TqbGeneratedParser& p, Operand operand, Type type)
    {
        TtlBuildScope scope(p);
        p.Tok();
        p.Tok();
        auto node = NewNode<TSQLExpressionCast>(p.Context());
        node->SetOperand(operand());
        p.Tok();
        node->SetTargetType(type());
        p.Tok();
        return node;
    }
};

} // namespace orvex
