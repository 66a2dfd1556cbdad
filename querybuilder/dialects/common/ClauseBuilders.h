#pragma once
// The builders of the query-block clauses whose reads are the same in every grammar that has them:
// set operations, ORDER BY, GROUP BY, select items and the parts of a join. As with the expression
// builders, the dialect passes its own rules as callables and its grammar's decision values, and
// a build scope is opened only where the dialect builders it stands for opened one.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"
#include "querybuilder/dialects/common/GeneratedParser.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvex {

class TqbClauseBuilders {
public:
    // operand (op [ALL] operand)*; op is a token, after a decision where the grammar has one.
    template <class Operand>
    static void SetOperations(TqbGeneratedParser& p, TSQLSubQueryExpressions& chain, bool opDecision, Operand operand)
    {
        TtlBuildScope scope(p);
        chain.Add(operand());
        while (p.Option()) {
            if (opDecision)
                p.Dec();
            // The operator as written; the writer gives it the keyword format.
            const std::u16string op = p.Tok().Text;
            bool all = false;
            if (p.Option()) {
                p.Tok();
                all = true;
            }
            auto next = operand();
            next->OperatorText = op;
            next->OperatorAll = all;
            chain.Add(std::move(next));
        }
    }

    // block | ( body ): a query block, or a bracketed chain of them.
    template <class Block, class Body>
    static std::unique_ptr<TSQLSubQueryExpression> QueryPrimary(TqbGeneratedParser& p, int32_t blockDecision,
                                                                Block block, Body body)
    {
        TtlBuildScope scope(p);
        if (p.Dec() == blockDecision)
            return block();
        p.Tok();
        auto chain = NewNode<TSQLSubQueryExpressions>(p.Context());
        body(*chain);
        p.Tok();
        return chain;
    }

    // ALL or DISTINCT into the block; answers the decision, for the modes only the dialect has.
    static int32_t SelectMode(TqbGeneratedParser& p, TSQLSubQuerySelectExpression& block, int32_t all,
                              int32_t distinct)
    {
        const int32_t mode = p.Dec();
        if (mode == all) {
            p.Tok();
            block.SetSelectMode(NewNode<TSQLSubQuerySelectModeAll>(p.Context()));
        } else if (mode == distinct) {
            p.Tok();
            block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(p.Context()));
        }
        return mode;
    }

    // FROM [sources]; the option of the clause is the caller's.
    template <class Sources>
    static std::unique_ptr<TSQLFromClause> From(TqbGeneratedParser& p, Sources sources)
    {
        p.Tok();
        auto from = NewNode<TSQLFromClause>(p.Context());
        if (p.Option())
            sources(*from);
        return from;
    }

    // [WHERE condition] [GROUP BY ...] [HAVING condition]
    template <class Condition, class GroupBy>
    static void WhereGroupByHaving(TqbGeneratedParser& p, TSQLSubQuerySelectExpression& block, Condition condition,
                                   GroupBy groupBy)
    {
        if (p.Option()) {
            p.Tok();
            block.SetWhere(condition());
        }
        if (p.Option())
            block.SetGroupBy(groupBy());
        if (p.Option()) {
            p.Tok();
            block.SetHaving(condition());
        }
    }

    // [item (, item)*]
    template <class Item>
    static std::unique_ptr<TSQLSelectItems> SelectList(TqbGeneratedParser& p, Item item)
    {
        auto list = NewNode<TSQLSelectItems>(p.Context());
        if (p.Option())
            TqbExpressionBuilders::CommaSeparated(p, *list, item);
        return list;
    }

    // WORD BY item (, item)*: ORDER BY, GROUP BY.
    template <class Node, class Read>
    static std::unique_ptr<Node> ByList(TqbGeneratedParser& p, Read read)
    {
        p.Tok();
        p.Tok();
        auto list = NewNode<Node>(p.Context());
        TqbExpressionBuilders::CommaSeparated(p, *list, read);
        return list;
    }

    template <class SortKey>
    static std::unique_ptr<TSQLOrderByClause> OrderBy(TqbGeneratedParser& p, SortKey sortKey)
    {
        return ByList<TSQLOrderByClause>(p, sortKey);
    }

    // operand [ASC|DESC] [NULLS FIRST|LAST]; nullsFirst < 0: the grammar has no NULLS.
    template <class Operand>
    static std::unique_ptr<TSQLOrderByItem> SortKey(TqbGeneratedParser& p, int32_t descDecision, Operand operand,
                                                    int32_t nullsFirst = -1)
    {
        auto item = NewNode<TSQLOrderByItem>(p.Context());
        item->SetExpression(operand());
        if (p.Option()) {
            item->Descending = p.Dec() == descDecision;
            p.Tok();
        }
        if (nullsFirst >= 0 && p.Option()) {
            p.Tok();
            item->NullsOrder = p.Dec() == nullsFirst ? 1 : 2;
            p.Tok();
        }
        return item;
    }

    template <class Operand>
    static std::unique_ptr<TSQLGroupByList> GroupBy(TqbGeneratedParser& p, Operand operand)
    {
        return ByList<TSQLGroupByList>(p, operand);
    }

    // The forms of a select item; AliasEquals < 0: the grammar has no "alias = expression".
    struct TSelectItemForms {
        int32_t AllColumns, AllTableColumns, AliasEquals;
    };

    // * | object.* | alias = operand | operand [[AS] alias]; aliasName(alias) reads the alias's name.
    template <class Object, class Operand, class AliasName>
    static std::unique_ptr<TSQLSelectItem> SelectItem(TqbGeneratedParser& p, TSelectItemForms forms, Object object,
                                                      Operand operand, AliasName aliasName)
    {
        TtlBuildScope scope(p);
        const int32_t form = p.Dec();
        if (form == forms.AllColumns) {
            p.Tok();
            return NewNode<TSQLSelectItemAllColumns>(p.Context());
        }
        if (form == forms.AliasEquals) {
            auto alias = NewNode<TSQLAliasEqualsExpression>(p.Context());
            aliasName(*alias);
            p.Tok();
            auto item = NewNode<TSQLSelectItemExpression>(p.Context());
            item->SetExpression(operand());
            item->SetAlias(std::move(alias));
            return item;
        }
        if (form == forms.AllTableColumns) {
            auto item = NewNode<TSQLSelectItemAllTableColumns>(p.Context());
            item->SetObject(object());
            p.Tok();
            return item;
        }
        auto item = NewNode<TSQLSelectItemExpression>(p.Context());
        item->SetExpression(operand());
        if (p.Option()) {
            auto alias = NewNode<TSQLAliasExpressionAlias>(p.Context());
            if (p.Option()) {
                p.Tok();
                alias->AsKeyword = true;
            } else if (const TtlBaseSyntaxProvider* provider = p.Context()->SyntaxProvider();
                       provider != nullptr && provider->IsAsRequiredForExpressionAlias()) {
                // Such a dialect always writes AS: the tree holds it, so the text written reads
                // back to the same tree.
                alias->AsKeyword = true;
            }
            aliasName(*alias);
            item->SetAlias(std::move(alias));
        }
        return item;
    }

    // ---- joins

    // CROSS JOIN source
    template <class Source>
    static std::unique_ptr<TSQLFromSource> CrossJoin(TqbGeneratedParser& p, Source source)
    {
        p.Tok();
        p.Tok();
        std::unique_ptr<TSQLFromSource> joined = source();
        joined->SetJoinKind(NewNode<TSQLJoinKindCross>(p.Context()));
        return joined;
    }

    // LEFT|RIGHT|FULL [OUTER]
    static std::unique_ptr<TSQLJoinKindOuter> OuterJoinKind(TqbGeneratedParser& p, int32_t left, int32_t right)
    {
        std::unique_ptr<TSQLJoinKindOuter> outer;
        const int32_t side = p.Dec();
        if (side == left)
            outer = NewNode<TSQLJoinKindLeft>(p.Context());
        else if (side == right)
            outer = NewNode<TSQLJoinKindRight>(p.Context());
        else
            outer = NewNode<TSQLJoinKindFull>(p.Context());
        p.Tok();
        if (p.Option()) {
            p.Tok();
            outer->KeywordWritten = true;
        }
        return outer;
    }

    // The join kinds as one choice.
    struct TJoinKinds {
        int32_t Inner, Outer, Left, Right;
        bool BareJoinWritten; // a bare JOIN: written back as INNER JOIN, or as JOIN
    };

    // INNER | outer kind | nothing (a bare JOIN)
    static std::unique_ptr<TastNode> JoinKind(TqbGeneratedParser& p, TJoinKinds kinds)
    {
        const int32_t kind = p.Dec();
        if (kind == kinds.Inner) {
            p.Tok();
            return NewNode<TSQLJoinKindInner>(p.Context());
        }
        if (kind == kinds.Outer)
            return OuterJoinKind(p, kinds.Left, kinds.Right);
        auto inner = NewNode<TSQLJoinKindInner>(p.Context());
        if (!kinds.BareJoinWritten)
            inner->KeywordWritten = false;
        return inner;
    }

    // JOIN source [joins] ON condition, the kind already read; a source followed by its own joins
    // becomes a group.
    template <class Source, class Join, class Condition>
    static std::unique_ptr<TSQLFromSource> JoinTail(TqbGeneratedParser& p, std::unique_ptr<TastNode> kind,
                                                    Source source, Join join, Condition condition)
    {
        p.Tok();
        std::unique_ptr<TSQLFromSource> joined = source();
        if (p.Option()) {
            auto group = NewNode<TSQLFromGroup>(p.Context());
            group->Add(std::move(joined));
            group->Add(join());
            while (p.Option())
                group->Add(join());
            joined = std::move(group);
        }
        p.Tok();
        joined->SetJoinKind(std::move(kind));
        joined->SetJoinCondition(condition());
        return joined;
    }
};

} // namespace orvex
