#pragma once
// The FROM-clause builders of the dialects whose grammars share the plain FROM rules: a list of
// sources joined by commas, CROSS JOIN or qualified joins; a source being a bracketed group or
// sub-select, a table function or a named object, each with an optional alias.
// The parser P befriends TqbFromClause<P> and provides:
//   static constexpr TqbFromDecisions FromDecisions  its grammar's decision values;
//   FromFunctionArguments()                          the argument list of a table function;
//   SubSelectStatement(), DatabaseObject(), Identifier(), Expression(), New<T>().
#include "querybuilder/core/AST.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/dialects/common/ClauseBuilders.h"

#include <cstdint>
#include <memory>

namespace orvex {

struct TqbFromDecisions {
    int32_t Brackets; // FromSource: "(" ...
    int32_t Group;    // inside the bracket: a group of sources, not a sub-select; -1: only groups, no choice
    int32_t Function;
    int32_t Comma; // join
    int32_t Cross;
    int32_t Inner;
    int32_t Outer;
    int32_t Left; // outer join
    int32_t Right;
};

template <class P>
class TqbFromClause {
public:
    static void FromList(P& p, TSQLFromGroup& group)
    {
        TtlBuildScope scope(p);
        group.Add(FromSource(p));
        while (p.Option())
            group.Add(Join(p));
    }

    static std::unique_ptr<TSQLFromSource> FromSource(P& p)
    {
        TtlBuildScope scope(p);
        switch (p.Dec()) {
        case D.Brackets: {
            p.Tok();
            if (D.Group < 0 || p.Dec() == D.Group) {
                auto group = p.template New<TSQLFromGroup>();
                FromList(p, *group);
                p.Tok();
                return group;
            }
            auto query = p.template New<TSQLFromQuery>();
            query->SetStatement(p.SubSelectStatement());
            p.Tok();
            query->SetAlias(ObjectAlias(p));
            return query;
        }
        case D.Function: {
            auto function = p.template New<TSQLFromFunction>();
            function->SetName(p.DatabaseObject());
            p.Tok();
            function->SetArguments(p.FromFunctionArguments());
            p.Tok();
            if (p.Option())
                function->SetAlias(ObjectAlias(p));
            return function;
        }
        default: {
            auto object = p.template New<TSQLFromObject>();
            object->SetName(p.DatabaseObject());
            if (p.Option())
                object->SetAlias(ObjectAlias(p));
            return object;
        }
        }
    }

    static std::unique_ptr<TSQLFromSource> Join(P& p)
    {
        TtlBuildScope scope(p);
        switch (p.Dec()) {
        case D.Comma:
            p.Tok();
            return FromSource(p);
        case D.Cross:
            return TqbClauseBuilders::CrossJoin(p, [&p] { return FromSource(p); });
        default:
            break;
        }
        std::unique_ptr<TastNode> kind = TqbClauseBuilders::JoinKind(p, {D.Inner, D.Outer, D.Left, D.Right, false});
        return TqbClauseBuilders::JoinTail(
            p, std::move(kind), [&p] { return FromSource(p); }, [&p] { return Join(p); },
            [&p] { return p.Expression(); });
    }

    static std::unique_ptr<TSQLAliasObjectAlias> ObjectAlias(P& p)
    {
        auto alias = p.template New<TSQLAliasObjectAlias>();
        if (p.Option()) {
            p.Tok();
            alias->AsKeyword = true;
        }
        alias->SetAlias(p.Identifier());
        return alias;
    }

private:
    static constexpr TqbFromDecisions D = P::FromDecisions;
};

} // namespace orvex
