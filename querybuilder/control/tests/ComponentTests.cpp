// The component without a window: parse errors and unknown objects, the cached statement and
// its notifications, refused wakes and released controls through the post hook, the metadata
// as XML, and the settings that empty the query.
#include "platform/base/Utf.h"
#include "querybuilder/control/QBLocalizer.h"
#include "querybuilder/control/QBStatistics.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// Tests the component through a fixture whose builder works offline with the SQL-92 provider and,
// apart from one test, has no window. Tests change the model with SetSQL or by editing its
// objects, then look at the text, the handler counters and the posted messages. Posted work waits
// until a test serves it with ProcessPostedMessages or HandleMessage. Whatever a test body lends
// the builder, such as a handler, listener or window, has to be detached before the builder is
// torn down. The last two tests do without the fixture and create their own builders.
class ComponentTest : public ::testing::Test {
protected:
    ComponentTest()
    {
        Builder.SetWorkOffline(true);
        Builder.SetSyntaxProvider(&Provider);
    }
    ~ComponentTest() override
    {
        // The handlers hold the test body's locals: they go before the provider does.
        Builder.OnSQLUpdated = nullptr;
        Builder.OnActiveSubQueryChanged = nullptr;
        Builder.OnWake = nullptr;
        Builder.OnWakeQuery = nullptr;
        Builder.OnSQLError = nullptr;
        // Members are destroyed after this body, so builder and provider both still exist here.
        // Detaching the provider changes the builder's state and may raise notices, hence the
        // handlers are cleared first.
        Builder.SetSyntaxProvider(nullptr);
    }

    // Puts a table with the given field names into the builder's own metadata container.
    // Statements that are to be checked against known objects need this call first.
    void AddTable(const char16_t* name, std::initializer_list<const char16_t*> fields)
    {
        TtlMetadataTable* table = Builder.MetadataContainer()->AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", name);
        for (const char16_t* field : fields)
            table->OwnFields().AddFieldByText(field);
    }
    // While the builder sleeps this is the sleeping text, not the model's; ModelSQL tells the two
    // apart.
    std::string SQL() { return Utf16ToUtf8(Builder.GetSQL()); }
    // The model's own statement, also while the builder sleeps.
    std::string ModelSQL()
    {
        // The clone is built from the model at this moment, so neither the sleeping text nor
        // GetSQL has a part in the result.
        auto statement = Builder.Query().CloneSQLNode();
        return Utf16ToUtf8(NodeToSQLText(*statement, Builder.SQLContext().SQLBuilderPlain()));
    }

    // Declared before Builder, so it is constructed first and destroyed last; the builder keeps
    // using it in between.
    TtlSQL92SyntaxProvider Provider;
    TtlQueryBuilder Builder;
};

TEST_F(ComponentTest, AParseErrorGoesToTheHandlerAndTheModelStays)
{
    Builder.SetSQL(u"select a from t");
    const std::string before = SQL();
    // With no OnSQLError handler the error leaves SetSQL as an exception. The same text is loaded
    // again below with a handler set, and there SetSQL returns normally.
    EXPECT_THROW(Builder.SetSQL(u"select a from t where"), EtlSQLError);
    EXPECT_EQ(SQL(), before);

    std::u16string sql, error, token;
    // The views are copied into strings, so the checks after SetSQL do not depend on what the
    // views pointed to.
    Builder.OnSQLError = [&](TtlQueryBuilder&, std::u16string_view s, std::u16string_view e, std::u16string_view t,
                             TtlPos) {
        sql = s;
        error = e;
        token = t;
    };
    Builder.SetSQL(u"select a from t where");
    EXPECT_EQ(sql, u"select a from t where");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(SQL(), before);
    EXPECT_EQ(Builder.ParseStatement(u"select from from"), nullptr);
}

TEST_F(ComponentTest, UnknownObjectsAreRefusedOnlyWhenAsked)
{
    AddTable(u"customers", {u"id", u"name"});
    // The flag is still off, so a name missing from the container is accepted.
    Builder.SetSQL(u"select * from nowhere");
    Builder.ParsingErrorOnUnknownObjects = true;
    Builder.SetSQL(u"select c.name from customers c");
    EXPECT_NE(SQL().find("customers"), std::string::npos);
    try {
        // One known and one unknown name: the message has to pick out the unknown one. The try
        // block is there because the text of the exception is examined, not just its type.
        Builder.SetSQL(u"select * from customers, nowhere");
        ADD_FAILURE() << "no error";
    } catch (const EtlSQLError& e) {
        EXPECT_EQ(Utf16ToUtf8(e.WideMessage()), "Unknown object name: \"nowhere\"");
    }
    // The refused text has no alias c, so finding "customers c" proves that the earlier statement
    // is still in the model.
    EXPECT_NE(SQL().find("customers c"), std::string::npos) << SQL();
    // A derived table is no database object.
    Builder.SetSQL(u"select * from customers, (select id from customers) d");
    EXPECT_NE(SQL().find(" d"), std::string::npos);
}

TEST_F(ComponentTest, TheStatementIsCachedUntilTheNextChangeWhichIsAnnounced)
{
    int updates = 0, told = 0;
    Builder.OnSQLUpdated = [&](TtlQueryBuilder&) { ++updates; };
    const int key = Builder.AddSQLListener([&](TtlQueryBuilder&) { ++told; });
    Builder.SetSQL(u"select a from t");
    // One load may announce itself more than once, so only a lower limit is checked. The equality
    // after it is the strict part: listener and handler hear the same number of notices.
    EXPECT_GE(updates, 1);
    EXPECT_EQ(told, updates);
    TSQLSelectStatement* statement = Builder.GetSQLStatement();
    ASSERT_NE(statement, nullptr);
    EXPECT_TRUE(Builder.HasStatement());
    // The same address means that the second call returned the cached statement. The builder owns
    // it and drops it at the next change, so the pointer must not be used after the AddObject
    // below.
    EXPECT_EQ(Builder.GetSQLStatement(), statement);
    EXPECT_TRUE(Builder.Statistics().Ready());

    const int before = updates;
    // Edits the model directly, without SetSQL. That too must drop the cached statement, make the
    // statistics unready and send the notices.
    Builder.Query().GetFirstUnionSubQuery()->AddObject(u"u");
    EXPECT_GT(updates, before);
    EXPECT_FALSE(Builder.HasStatement());
    EXPECT_FALSE(Builder.Statistics().Ready());
    EXPECT_NE(SQL().find("u"), std::string::npos);
    // The listener holds a reference to a local, and the fixture's destructor clears only the
    // handlers, so it has to be removed here. The next load then raises updates but not told.
    Builder.RemoveSQLListener(key);
    Builder.SetSQL(u"select c from t");
    EXPECT_LT(told, updates);
}

TEST_F(ComponentTest, AnEditRefusedWhileAsleepIsDiscardedLaterAndTheTextKept)
{
    int wakes = 0;
    bool allow = false;
    Builder.OnWake = [&](TtlQueryBuilder&) { ++wakes; };
    // Reads allow at the time of each question, so setting it to true further down changes the
    // answer without a new handler.
    Builder.OnWakeQuery = [&](TtlQueryBuilder&, bool& a) { a = allow; };
    Builder.SetSQL(u"insert into t values (1)");
    ASSERT_TRUE(Builder.Sleeping());
    EXPECT_EQ(SQL(), "insert into t values (1)");
    EXPECT_EQ(Builder.PendingMessages(), 0);

    // The edit enters the model before the wake is refused. It is not undone on the spot: a
    // message is posted, and the added object stays in the model until that message is served.
    Builder.Query().GetFirstUnionSubQuery()->AddObject(u"t");
    EXPECT_TRUE(Builder.Sleeping());
    EXPECT_EQ(Builder.PendingMessages(), 1);
    EXPECT_NE(ModelSQL().find("t"), std::string::npos);
    // With no window to serve messages, the test does it by hand. The return value is the number
    // served, and serving this one empties the model while the sleeping text stays.
    EXPECT_EQ(Builder.ProcessPostedMessages(), 1);
    EXPECT_TRUE(Builder.Sleeping());
    EXPECT_EQ(Utf16ToUtf8(Builder.SleepSQL()), "insert into t values (1)");
    EXPECT_TRUE(Builder.Query().GetFirstUnionSubQuery()->Datasources().empty()) << ModelSQL();
    EXPECT_EQ(wakes, 0);

    // The same edit, now allowed, wakes the builder at once, and GetSQL goes back to giving the
    // model's text. OnWake has counted only this wake, not the refused one.
    allow = true;
    Builder.Query().GetFirstUnionSubQuery()->AddObject(u"t");
    EXPECT_FALSE(Builder.Sleeping());
    EXPECT_EQ(wakes, 1);
    EXPECT_NE(SQL().find("t"), std::string::npos);
}

// A window half that records what the component posts.
class TRecordingWindow : public ItlQueryBuilderWindow {
public:
    bool HandleAllocated() const override { return true; }
    // Only records the message. Nothing is served until the test calls HandleMessage, which lets
    // it check the state between posting and serving.
    void PostMessage(std::uint32_t message) override { Posted.push_back(message); }
    void RefreshStructureTree() override { ++Refreshes; }
    void UpdateLayout() override { ++Layouts; }
    std::vector<std::uint32_t> Posted;
    int Refreshes = 0;
    int Layouts = 0;
};

TEST_F(ComponentTest, ReleasedControlsAreFreedByTheMessageTheWindowServes)
{
    TRecordingWindow window;
    Builder.SetWindow(&window);
    int freed = 0;
    // Only the addresses matter, as keys that tell the released controls apart; the test never
    // gives the ints a value.
    int controls[18];
    // Sixteen released controls wait without a message. The seventeenth, released below, is the
    // one that posts, and it posts a single message for the whole batch.
    for (int i = 0; i < 16; ++i)
        Builder.ReleaseControl(&controls[i], [&] { ++freed; });
    EXPECT_TRUE(window.Posted.empty());
    Builder.ReleaseControl(&controls[16], [&] { ++freed; });
    ASSERT_EQ(window.Posted.size(), 1u);
    EXPECT_EQ(window.Posted[0], QB_FREE_RELEASED);
    // A forgotten control leaves the list without its function being called: 17 released less 1
    // forgotten gives the 16 freed.
    Builder.ForgetReleased(&controls[3]);
    Builder.HandleMessage(QB_FREE_RELEASED);
    EXPECT_EQ(freed, 16);
    EXPECT_EQ(Builder.ReleasedCount(), 0);

    // Loading a statement frees what was released meanwhile, later.
    Builder.ReleaseControl(&controls[17], [&] { ++freed; });
    Builder.SetSQL(u"select a from t");
    EXPECT_EQ(window.Posted.back(), QB_FREE_RELEASED);
    EXPECT_GT(window.Refreshes, 0);
    Builder.HandleMessage(QB_FREE_RELEASED);
    EXPECT_EQ(freed, 17);
    Builder.SetBorderColor(clWhite);
    // Exactly one also shows that neither the releases nor the load asked for a layout.
    EXPECT_EQ(window.Layouts, 1);
    // The window is a local and the fixture's builder outlives it, so the builder must let go of
    // it before the body ends.
    Builder.SetWindow(nullptr);
}

TEST_F(ComponentTest, TheMetadataTravelsAsTheContainersXML)
{
    // A container without objects gives empty text, not an XML document with nothing in it.
    EXPECT_TRUE(Builder.GetMetadataXML().empty());
    AddTable(u"customers", {u"id", u"name"});
    const std::u16string xml = Builder.GetMetadataXML();
    EXPECT_NE(Utf16ToUtf8(xml).find("customers"), std::string::npos);

    // This builder has no syntax provider; the XML alone is enough to fill its container.
    TtlQueryBuilder other;
    other.SetMetadataXML(xml);
    ASSERT_EQ(other.MetadataContainer()->Count(), 1);
    EXPECT_EQ(Utf16ToUtf8(other.MetadataContainer()->Items(0)->GetNameText()), "customers");
    EXPECT_EQ(other.MetadataContainer()->Items(0)->GetFields().Count(), 2);
    // The same XML is also reachable by property name, here as a narrow string.
    const TPropInfo* property = other.Properties().Find("Metadata");
    ASSERT_NE(property, nullptr);
    EXPECT_NE(property->GetStr(other).find("customers"), std::string::npos);
}

TEST_F(ComponentTest, SomeSettingsEmptyTheQueryAndOthersKeepIt)
{
    struct TCase {
        const char* What;
        std::function<void(TtlQueryBuilder&)> Change;
        bool Empties;
    };
    const TCase cases[] = {
        {"quote all", [](TtlQueryBuilder& b) { b.SetQuoteAllIdentifiers(true); }, true},
        {"prefix skipping", [](TtlQueryBuilder& b) { b.SetObjectPrefixSkipping(TtlObjectPrefixSkipping::opsSkipNone); }, true},
        {"reordering", [](TtlQueryBuilder& b) { b.SetCanReorderDatasources(false); }, true},
        {"alternate names", [](TtlQueryBuilder& b) { b.SetUseAltNames(false); }, false},
        {"keyword mode", [](TtlQueryBuilder& b) { b.SetAsKeywordInObjectAlias(TtlSkipKeywordMode::skPrintAlways); }, false},
    };
    for (const TCase& c : cases) {
        // A new builder for each case keeps one setting from affecting the next. They all borrow
        // the fixture's provider, so each is detached from it before it goes.
        TtlQueryBuilder builder;
        builder.SetSyntaxProvider(&Provider);
        builder.SetSQL(u"select a from t");
        c.Change(builder);
        // The statement has t as its one datasource, so an empty list means that the setting
        // emptied the query.
        EXPECT_EQ(builder.Query().GetFirstUnionSubQuery()->Datasources().empty(), c.Empties) << c.What;
        builder.SetSyntaxProvider(nullptr);
    }
    // The first case changed this setting on another builder with the same provider; the value
    // belongs to the builder and is not shared.
    EXPECT_TRUE(Builder.QuoteAllIdentifiers() == false);
}

TEST_F(ComponentTest, TheActiveSubQueryFallsBackToTheRootWhenItGoes)
{
    Builder.SetSQL(u"select * from (select a from t) d");
    TtlSubQuery* inner = nullptr;
    // Searches depth first and keeps the first sub-query found. It looks only at children, so the
    // root passed in is never the result. A std::function is used because the lambda has to call
    // itself by name.
    std::function<void(TtlQueryBuilderControlOwner*)> find = [&](TtlQueryBuilderControlOwner* owner) {
        for (TtlQueryBuilderControlOwner* child : owner->Children()) {
            if (auto* sub = dynamic_cast<TtlSubQuery*>(child); sub != nullptr && inner == nullptr)
                inner = sub;
            find(child);
        }
    };
    find(&Builder.Query());
    ASSERT_NE(inner, nullptr);
    int notices = 0;
    Builder.OnActiveSubQueryChanged = [&](TtlQueryBuilder&) { ++notices; };
    Builder.SetActiveSubQuery(inner);
    EXPECT_EQ(Builder.ActiveSubQuery(), inner);
    EXPECT_EQ(notices, 1);
    // Setting the sub-query that is already active raises no second notice.
    Builder.SetActiveSubQuery(inner);
    EXPECT_EQ(notices, 1);
    // Loading replaces the sub-queries, so inner must not be dereferenced from here on. The fall
    // back to the root is announced like any other change.
    Builder.SetSQL(u"select b from u");
    EXPECT_EQ(Builder.ActiveSubQuery(), &Builder.Query());
    EXPECT_GE(notices, 2);
}

TEST(QueryBuilderComponent, FontsFollowTheLocalisersLanguage)
{
    TtlQueryBuilder builder;
    // Both fonts start with values other than the expected 1, so a Localize that did not reach the
    // builder would fail the checks.
    builder.GridFont().SetCharset(204);
    builder.TreeFont().SetCharset(0);
    // The localiser is shared and is not handed the builder here, yet its fonts change.
    GetQBLocalizer().Localize(); // no language active: the default character set
    EXPECT_EQ(builder.GridFont().Charset(), 1);
    EXPECT_EQ(builder.TreeFont().Charset(), 1);
    EXPECT_FALSE(builder.RightToLeft());
}

TEST(QueryBuilderComponent, ObjectFiltersAnswerForTheContainerAlsoOneSetLater)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlQueryBuilder builder(context);
    // Created and set after the builder, so the filters have to take effect on a container that
    // was not there when the builder was constructed.
    TtlMetadataContainer container(nullptr, &context);
    context.SetMetadataContainer(&container);
    std::vector<std::string> asked;
    builder.OnFilterTable = [&](TtlQueryBuilder&, std::u16string_view name, bool& visible) {
        asked.push_back(Utf16ToUtf8(name));
        visible = name != u"hidden";
    };
    TtlMetadataTable* shown = container.AddNew<TtlMetadataTable>();
    shown->SetNames(u"", u"", u"shown");
    TtlMetadataTable* hidden = container.AddNew<TtlMetadataTable>();
    hidden->SetNames(u"", u"", u"hidden");
    // Has the same name as the hidden table: if views were put to OnFilterTable, this one would be
    // invisible too. With no OnFilterView handler set, it stays visible.
    TtlMetadataView* view = container.AddNew<TtlMetadataView>();
    view->SetNames(u"", u"", u"hidden");
    EXPECT_TRUE(container.IsObjectVisible(*shown));
    EXPECT_FALSE(container.IsObjectVisible(*hidden));
    EXPECT_TRUE(container.IsObjectVisible(*view)); // views ask OnFilterView
    // The exact list shows one question per table checked, none while the objects were added and
    // named, and none for the view.
    EXPECT_EQ(asked, (std::vector<std::string>{"shown", "hidden"}));
    // The container was declared after the context and is destroyed before it, so the context must
    // drop its pointer first.
    context.SetMetadataContainer(nullptr);
    context.SetSyntaxProvider(nullptr);
}

} // namespace
} // namespace orvex
