/*
 * Builds a statement tree directly from nodes, without parsing, so that binding, writing and
 * cloning can be timed on a known tree. Each node is owned by a unique_ptr and moved into its
 * parent, until the finished statement owns them all. The functions are inline because several
 * benchmark files include them.
 */
#pragma once
// Statements the query-builder benchmarks share, built in code.
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/Statements.h"

namespace orvex::test {

// Numbered(u"c", 4) gives "c4".
inline std::u16string Numbered(std::u16string_view prefix, long long i)
{
    std::u16string text(prefix);
    text.append(QBIntText(i));
    return text;
}

// Paired by index with the aliases in the function below, so both must keep the same order and
// length.
inline const char16_t* const kTpchTables[] = {u"customer", u"orders", u"lineitem", u"supplier", u"nation", u"region"};

// select c.c0 .. r.c3 from customer c, orders o, lineitem l, supplier s, nation n, region r
// where c.c0 = o.c4 and ... (15 join conditions): a TPC-H-size statement (query 5 with more columns).
inline std::unique_ptr<TSQLSelectStatement> BuildTpchSizeStatement(TtlBaseSQLContext* c)
{
    const auto& tables = kTpchTables;
    // Makes a new alias.cN expression on each call, since a node moved into one parent cannot
    // serve a second.
    auto column = [&](std::u16string_view alias, int field) {
        auto name = NewNode<TSQLObjectColumn>(c);
        name->AddPart(alias, false);
        name->AddPart(Numbered(u"c", field), false);
        auto e = NewNode<TSQLExpressionColumn>(c);
        e->SetColumn(std::move(name));
        return e;
    };
    auto block = NewNode<TSQLSubQuerySelectExpression>(c);
    auto items = NewNode<TSQLSelectItems>(c);
    auto from = NewNode<TSQLFromClause>(c);
    const char16_t* aliases[] = {u"c", u"o", u"l", u"s", u"n", u"r"};
    for (int i = 0; i < 6; ++i) {
        auto object = NewNode<TSQLFromObject>(c);
        auto name = NewNode<TSQLDatabaseObject>(c);
        name->AddPart(tables[i], false);
        object->SetName(std::move(name));
        auto alias = NewNode<TSQLAliasObjectAlias>(c);
        alias->SetAlias(TastTokenIdentifier::CreateWith(c, false, aliases[i]));
        object->SetAlias(std::move(alias));
        from->Add(std::move(object));
        for (int f = 0; f < 4; ++f) {
            auto item = NewNode<TSQLSelectItemExpression>(c);
            item->SetExpression(column(aliases[i], f));
            items->Add(std::move(item));
        }
    }
    auto where = NewNode<TSQLExpressionAnd>(c);
    // Links each table to the next: 5 neighbouring pairs times 3 fields make the 15 conditions,
    // from c.c0 = o.c4 to n.c2 = r.c6. Tables meant to resolve all these names therefore need the
    // fields c0 to c6.
    for (int i = 0; i < 5; ++i)
        for (int f = 0; f < 3; ++f)
            where->Add(TSQLExpressionOperatorBinary::CreateBinary(c, column(aliases[i], f), u"=", column(aliases[i + 1], f + 4)));
    block->SetSelectList(std::move(items));
    block->SetFrom(std::move(from));
    block->SetWhere(std::move(where));
    auto statement = NewNode<TSQLSelectStatement>(c);
    statement->Add(std::move(block));
    return statement;
}

} // namespace orvex::test
