// Statements as deep as the parser takes: the model loads and regenerates them, and one level
// deeper fails as a parse error with the model unchanged.
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

namespace orvex {
namespace {

// A parser nesting limit low enough that its deepest text loads quickly.
class ShallowProvider : public TtlSQL92SyntaxProvider {
public:
    void PrepareParser(TtlBaseParser& parser) override
    {
        TtlSQL92SyntaxProvider::PrepareParser(parser);
        parser.MaxDepth = 300;
    }
};

// Runs the work in a thread with a small stack: whatever the model does per nesting level must
// fit where the parser's own recursion did.
void RunWithStack(std::size_t size, const std::function<void()>& work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Derived tables nested depth times, each a model sub-query of the one around it.
std::u16string NestedDerivedTables(int depth)
{
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"select q.a from (";
    text += u"select a from T where a = 1";
    for (int i = 0; i < depth; ++i)
        text += u") q";
    return text;
}

std::u16string Upper(std::u16string text)
{
    for (char16_t& c : text)
        c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    return text;
}

TEST(ModelDepth, StatementsAtTheParsersLimitLoadAndRegenerate)
{
    int deepest = 0;
    std::u16string regenerated;
    std::string failure;
    bool keptModel = false;
    RunWithStack(512 * 1024, [&] {
        ShallowProvider provider;
        TtlBaseSQLContext context;
        context.SetSyntaxProvider(&provider);
        auto parses = [&](int depth) {
            try {
                return context.ParseSelectStatement(NestedDerivedTables(depth)) != nullptr;
            } catch (const std::exception&) {
                return false;
            }
        };
        int good = 1, bad = 2;
        while (parses(bad)) {
            good = bad;
            bad *= 2;
        }
        while (bad - good > 1) {
            const int middle = (good + bad) / 2;
            (parses(middle) ? good : bad) = middle;
        }
        deepest = good;
        try {
            TtlQueryBuilder builder(context);
            builder.SetSQL(NestedDerivedTables(deepest));
            regenerated = builder.GetSQL();
            try {
                builder.SetSQL(NestedDerivedTables(deepest + 1));
            } catch (const std::exception& e) {
                failure = e.what();
            }
            keptModel = builder.GetSQL() == regenerated;
        } catch (const std::exception& e) {
            regenerated = Utf8ToUtf16(e.what());
        }
    });
    EXPECT_GT(deepest, 10);
    EXPECT_EQ(Utf16ToUtf8(Upper(regenerated)), Utf16ToUtf8(Upper(NestedDerivedTables(deepest)))) << "written back whole";
    EXPECT_NE(failure.find("nested too deeply"), std::string::npos) << failure;
    EXPECT_TRUE(keptModel);
}

// On a thread with a small stack, however small, a statement deeper than the stack holds is
// refused as too deep (the model keeps what it had), and what the stack holds loads and is
// written back whole.
TEST(ModelDepth, SmallThreadStacksRefuseWhatTheyCannotHold)
{
    for (const std::size_t stack : {std::size_t{256} * 1024, std::size_t{1024} * 1024}) {
        SCOPED_TRACE(stack);
        std::vector<std::string> failures;
        std::u16string kept, shallow;
        RunWithStack(stack, [&] {
            TtlSQL92SyntaxProvider provider;
            TtlBaseSQLContext context;
            context.SetSyntaxProvider(&provider);
            TtlQueryBuilder builder(context);
            builder.SetSQL(NestedDerivedTables(3));
            kept = builder.GetSQL();
            std::u16string brackets = u"select a from T where ";
            brackets += std::u16string(20000, u'(') + u"a = 1" + std::u16string(20000, u')');
            for (const std::u16string& deep : {NestedDerivedTables(5000), brackets}) {
                try {
                    builder.SetSQL(deep);
                    failures.push_back("loaded");
                } catch (const std::exception& e) {
                    failures.push_back(e.what());
                }
                if (builder.GetSQL() != kept)
                    failures.push_back("model changed");
            }
            builder.SetSQL(NestedDerivedTables(10));
            shallow = builder.GetSQL();
        });
        ASSERT_EQ(failures.size(), 2u);
        for (const std::string& failure : failures)
            EXPECT_NE(failure.find("nested too deeply"), std::string::npos) << failure;
        EXPECT_EQ(Utf16ToUtf8(Upper(shallow)), Utf16ToUtf8(Upper(NestedDerivedTables(10))));
    }
}

// IN conditions nested depth times, each sub-select a model sub-query of the one around it; the
// first levels' sub-selects end where the text says.
std::u16string NestedInSubQueries(int depth, int closedAt = -1)
{
    std::u16string text;
    const int levels = closedAt >= 0 ? closedAt : depth;
    for (int i = 0; i < levels; ++i)
        text += u"select t.a from t where t.a in (";
    text += u"select t.a from t";
    return text + std::u16string(static_cast<std::size_t>(levels), u')');
}

// A thousand levels load and are written back whole, and an edit deep down shows in the text of
// the whole statement: the levels above it hold no copy of what was below.
TEST(ModelDepth, AThousandNestedInSubQueriesLoadAndAreWrittenBackWhole)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlQueryBuilder builder(context);
    const std::u16string text = NestedInSubQueries(1000);
    builder.SetSQL(text);
    ASSERT_EQ(Utf16ToUtf8(Upper(builder.GetSQL())), Utf16ToUtf8(Upper(text)));

    TtlSubQuery* level = &builder.Query();
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(level->ChildSubQueries().size(), 1u) << "level " << i;
        level = level->ChildSubQueries()[0];
    }
    TtlSelectList& list = level->ActiveUnionSubQuery()->SelectList();
    TtlSelectItem* condition = nullptr;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->CriteriaCount() > 0 && list.Items(i)->Criteria(0) != nullptr)
            condition = list.Items(i);
    ASSERT_NE(condition, nullptr);
    condition->SetCriteriaText(0, u"");
    EXPECT_EQ(Utf16ToUtf8(Upper(builder.GetSQL())), Utf16ToUtf8(Upper(NestedInSubQueries(1000, 500))));
}

// A change of dialect, a detached dialect and an edit deep down after them: every level is
// brought up to date once, and what is written is the statement the model holds.
TEST(ModelDepth, AThousandNestedLevelsChangeAndDetachTheirDialectAndStayCurrent)
{
    TtlSQL92SyntaxProvider provider, other;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlQueryBuilder builder(context);
    const std::u16string text = NestedInSubQueries(1000);
    builder.SetSQL(text);
    std::vector<std::u16string> seen;
    builder.OnSQLUpdated = [&](TtlQueryBuilder& b) { seen.push_back(b.GetSQL()); };

    builder.SetSyntaxProvider(&other);
    EXPECT_EQ(Utf16ToUtf8(Upper(builder.GetSQL())), Utf16ToUtf8(Upper(text)));
    builder.SetSyntaxProvider(nullptr);
    builder.SetSyntaxProvider(&provider);
    EXPECT_EQ(Utf16ToUtf8(Upper(builder.GetSQL())), Utf16ToUtf8(Upper(text)));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Utf16ToUtf8(Upper(seen.back())), Utf16ToUtf8(Upper(text)));

    TtlSubQuery* level = &builder.Query();
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(level->ChildSubQueries().size(), 1u) << "level " << i;
        level = level->ChildSubQueries()[0];
    }
    TtlSelectList& list = level->ActiveUnionSubQuery()->SelectList();
    TtlSelectItem* condition = nullptr;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->CriteriaCount() > 0 && list.Items(i)->Criteria(0) != nullptr)
            condition = list.Items(i);
    ASSERT_NE(condition, nullptr);
    condition->SetCriteriaText(0, u"");
    EXPECT_EQ(Utf16ToUtf8(Upper(builder.GetSQL())), Utf16ToUtf8(Upper(NestedInSubQueries(1000, 500))));
    EXPECT_EQ(Utf16ToUtf8(Upper(seen.back())), Utf16ToUtf8(Upper(NestedInSubQueries(1000, 500))));
}

// Each level of nested derived tables binds itself alone, against the columns the level below
// found: the top level's derived table has the table's columns with their types, after loading,
// after a change of dialect, and a column the bottom level no longer selects loses its type at the
// top.
TEST(ModelDepth, NestedDerivedTablesTakeTheirColumnsFromTheLevelBelow)
{
    TtlSQL92SyntaxProvider provider, other;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlMetadataContainer container(nullptr, &context);
    context.SetMetadataContainer(&container);
    container.SetLoadingFlag(true);
    auto* table = container.AddNew<TtlMetadataTable>();
    table->SetNames(u"", u"", u"T");
    auto name = NewNode<TSQLQualifiedName>(&context);
    name->AddPart(u"a", false);
    table->OwnFields().AddField(name.get(), ftInteger);
    name->ClearName();
    name->AddPart(u"b", false);
    table->OwnFields().AddField(name.get(), ftString, 20);
    {
        TtlQueryBuilder builder(context);
        std::u16string text;
        for (int i = 0; i < 50; ++i)
            text += u"select q.a, q.b from (";
        text += u"select T.a, T.b from T";
        for (int i = 0; i < 50; ++i)
            text += u") q";
        auto topFields = [&] {
            std::vector<std::string> fields;
            TtlDatasource* top = builder.Query().GetFirstUnionSubQuery()->Datasources().at(0);
            const TtlMetadataFieldsList& list = top->SourceNode()->Fields();
            for (int i = 0; i < list.Count(); ++i)
                fields.push_back(Utf16ToUtf8(list.Items(i)->NameStr()) + ":" + std::to_string(list.Items(i)->FieldType));
            return fields;
        };
        const std::vector<std::string> both = {"a:" + std::to_string(ftInteger), "b:" + std::to_string(ftString)};
        builder.SetSQL(text);
        EXPECT_EQ(topFields(), both);
        builder.SetSyntaxProvider(&other);
        EXPECT_EQ(topFields(), both);
        builder.SetSyntaxProvider(&provider);
        EXPECT_EQ(topFields(), both);

        TtlSubQuery* level = &builder.Query();
        while (!level->ChildSubQueries().empty())
            level = level->ChildSubQueries()[0];
        TtlSelectList& list = level->ActiveUnionSubQuery()->SelectList();
        for (int i = 0; i < list.Count(); ++i)
            if (Utf16ToUtf8(list.Items(i)->GetExpressionText()) == "T.b") {
                list.Items(i)->SetOutput(false);
                break;
            }
        // The levels above still select q.b, now a column of no known type.
        EXPECT_EQ(topFields(), (std::vector<std::string>{both[0], "b:" + std::to_string(ftUnknown)}));
    }
    context.SetMetadataContainer(nullptr);
}

} // namespace
} // namespace orvex
