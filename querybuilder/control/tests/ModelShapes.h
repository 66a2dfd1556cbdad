#pragma once
// The ways a query grows, as SQL-92 texts of a size, and every model operation on a loaded
// text: shared by the growth test and the query-model benchmark.
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <functional>
#include <string>
#include <vector>

namespace orvex::test {

inline std::u16string N16(int i)
{
    return Utf8ToUtf16(std::to_string(i));
}

// FROM (SELECT ... FROM (...) q) q, depth times.
inline std::u16string NestedDerivedTablesText(int depth)
{
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"select q.a from (";
    text += u"select t.a from t where t.a = 1";
    for (int i = 0; i < depth; ++i)
        text += u") q";
    return text;
}

// One block joining a chain of tables t0 .. t(count - 1), each on the one before it.
inline std::u16string JoinChainText(int count)
{
    std::u16string text = u"select t0.a from t0";
    for (int i = 1; i < count; ++i)
        text += u" inner join t" + N16(i) + u" on t" + N16(i - 1) + u".a = t" + N16(i) + u".a";
    return text;
}

// A sub-query in the select list of a sub-query in the select list, depth times.
inline std::u16string NestedSelectListText(int depth)
{
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"select t.a, (";
    text += u"select t.a from t";
    for (int i = 0; i < depth; ++i)
        text += u") as b from t";
    return text;
}

// IN sub-queries nested in WHERE, depth times.
inline std::u16string NestedWhereText(int depth)
{
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"select t.a from t where t.a in (";
    text += u"select t.a from t";
    text += std::u16string(static_cast<std::size_t>(depth), u')');
    return text;
}

inline std::u16string UnionsText(int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? u" union select t" : u"select t") + N16(i) + u".a from t" + N16(i);
    return text;
}

// A flat select list and a flat IN list.
inline std::u16string FlatListText(int count)
{
    std::u16string text = u"select ";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? u", t.c" : u"t.c") + N16(i);
    text += u" from t where t.a in (";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? u", " : u"") + N16(i);
    return text + u")";
}

struct TModelShape {
    const char* Name;
    std::u16string (*Text)(int);
    // The tables the shape reads, for the metadata container of the bound runs.
    int (*Tables)(int);
};

inline const TModelShape kModelShapes[] = {
    {"nested derived tables", &NestedDerivedTablesText, [](int) { return 1; }},
    {"join chain", &JoinChainText, [](int n) { return n; }},
    {"nested select-list sub-queries", &NestedSelectListText, [](int) { return 1; }},
    {"nested WHERE sub-queries", &NestedWhereText, [](int) { return 1; }},
    {"unions", &UnionsText, [](int n) { return n; }},
    {"flat lists", &FlatListText, [](int) { return 1; }},
};

// A model over SQL-92, with a second provider of the same dialect to switch to, and, when
// bound, a metadata container holding the shape's tables ("t" and t0 ..) with columns a and b.
struct TShapeModel {
    explicit TShapeModel(int tables = 0)
    {
        Context.SetSyntaxProvider(&Provider);
        if (tables > 0) {
            Context.SetMetadataContainer(&Container);
            Container.SetLoadingFlag(true);
            Container.BeginUpdate();
            auto add = [&](const std::u16string& name) {
                auto* table = Container.AddNew<TtlMetadataTable>();
                table->SetNames(u"", u"", name);
                table->OwnFields().AddFieldByText(u"a");
                table->OwnFields().AddFieldByText(u"b");
            };
            add(u"t");
            for (int i = 0; i < tables; ++i)
                add(u"t" + N16(i));
            Container.EndUpdate();
        }
    }
    ~TShapeModel()
    {
        Builder.ClearQuery();
        Context.SetMetadataContainer(nullptr);
    }
    TtlSQL92SyntaxProvider Provider, Other;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    TtlQueryBuilder Builder{Context};
};

// Every block of the model, depth first.
inline void CollectBlocks(TtlSubQuery& query, std::vector<TtlUnionSubQuery*>& list)
{
    for (TtlUnionSubQuery* block : query.UnionSubQueries())
        list.push_back(block);
    for (TtlSubQuery* child : query.ChildSubQueries())
        CollectBlocks(*child, list);
}

struct TModelOperation {
    const char* Name;
    // Whether it runs on a loaded model (prepared before the timed part).
    bool Loaded;
    std::function<void(TShapeModel&, const std::u16string&)> Run;
};

inline const std::vector<TModelOperation>& ModelOperations()
{
    static const std::vector<TModelOperation> operations = {
        {"load", false, [](TShapeModel& m, const std::u16string& sql) { m.Builder.SetSQL(sql); }},
        {"regenerate", true,
         [](TShapeModel& m, const std::u16string&) {
             m.Builder.ResetStatement();
             (void)m.Builder.GetSQL();
         }},
        {"clone", true, [](TShapeModel& m, const std::u16string&) { (void)m.Builder.CloneStatement(); }},
        {"switch dialect", true,
         [](TShapeModel& m, const std::u16string&) {
             m.Builder.SetSyntaxProvider(m.Builder.SyntaxProvider() == &m.Other ? &m.Provider : &m.Other);
             (void)m.Builder.GetSQL();
         }},
        {"detach dialect", true, [](TShapeModel& m, const std::u16string&) { m.Builder.SetSyntaxProvider(nullptr); }},
        {"arrange", true,
         [](TShapeModel& m, const std::u16string&) {
             std::vector<TtlUnionSubQuery*> blocks;
             CollectBlocks(m.Builder.Query(), blocks);
             {
                 TtlModelUpdate update(m.Builder.Query());
                 for (TtlUnionSubQuery* block : blocks)
                     block->RootGroup().MarkRegroup();
             }
             (void)m.Builder.GetSQL();
         }},
        {"delete source", true,
         [](TShapeModel& m, const std::u16string&) {
             TtlUnionSubQuery* first = m.Builder.Query().GetFirstUnionSubQuery();
             const auto sources = first->Datasources();
             if (!sources.empty())
                 first->DeleteDatasource(sources.front());
             (void)m.Builder.GetSQL();
         }},
        {"free", true, [](TShapeModel& m, const std::u16string&) { m.Builder.ClearQuery(); }},
    };
    return operations;
}

} // namespace orvex::test
