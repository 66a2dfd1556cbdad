// The Oracle provider (versions, lists, flags, catalog answers), the node writers and extenders,
// the properties editor and deep texts. No Oracle server runs here: the column query goes through
// the recording ODBC driver with hand-made rows.
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/oracle/OracleNodes.h"
#include "querybuilder/dialects/oracle/OracleQueryProperties.h"
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"
#include "querybuilder/dialects/oracle/generated/OracleGrammar.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex::oracle_tests {
namespace {

using V = TtlQBServerVersionOracle;

// Takes Oracle SQL text through the provider's scanner and parser and compares the result with
// literal token numbers, written SQL or error tokens. The fixture parses into a tree it owns; the
// tests write that tree back, clone it or let the properties editor change it. The catalog tests
// take another route: they script the driver's answers first, then connect, load fields into a
// metadata table and check both the fields and the SQL that was sent. The nesting tests compare
// live counts of the way point pools before and after, so parses that fail must also give their
// paths back.
std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// One string comparison covers clause order, spacing and keyword case together, because the
// builder spells the keywords itself: "select a from t" comes back as "Select a From t".
std::string Fast(TastNode& node)
{
    TSQLBuilderFast fast;
    return Utf8(NodeToSQLText(node, fast));
}

// Keeps only the first part of each name, which is enough for the one-word names compared here.
// List order is kept, so comparing the result with a vector also checks the order.
std::vector<std::string> Names(const TSQLQualifiedNamesList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(Utf8(list.Items(i)->Part(0)->Text()));
    return out;
}

// Member order matters. The context holds a pointer to the provider and the tree is parsed in the
// context, so destruction in reverse order releases the tree first and the provider last.
struct OracleContext : ::testing::Test {
    TtlOracleSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    std::unique_ptr<TastNode> Tree;
    OracleContext() { Context.SetSyntaxProvider(&Provider); }
    // The reference points into Tree, which the next call replaces and frees. Use a block only
    // until Block is called again.
    TSQLSubQuerySelectExpression& Block(std::u16string_view text)
    {
        Tree = Context.ParseSelectStatement(text);
        return *FirstSelectBlock(Tree.get());
    }
};

// The kinds are the fixed numbers the grammar and the stored texts use, not just names.
TEST(OracleScanner, TokensCarryTheFixedKindNumbers)
{
    TtlOracleSyntaxProvider provider;
    // Rows with empty Texts check kinds only. Each row ends with kind 0, the end token, so even
    // empty text yields one token. Text that cannot be read is cut at a fixed place: "_x" gives an
    // invalid "_" and then the identifier "x", while "1e+" stays one invalid token. In the
    // fourth-last row ".*" and "||" are single tokens, and in the last one "<>" and "!=" have
    // different numbers, 270 and 271.
    struct {
        const char16_t* Text;
        std::vector<int32_t> Kinds;
        std::vector<std::string> Texts;
    } const cases[] = {
        {u"Sequential", {144, 0}, {"Sequential", "EOF"}},
        {u"_x", {278, 4, 0}, {"_", "x", "EOF"}},
        {u"0xg", {278, 4, 0}, {"0x", "g", "EOF"}},
        {u"1e+", {278, 0}, {"1e+", "EOF"}},
        {u"", {0}, {"EOF"}},
        {u"N'abc' x@link t.* a||b", {8, 4, 234, 4, 4, 214, 4, 171, 4, 0}, {}},
        {u"avg with xmldata rownum", {12, 128, 269, 233, 0}, {}},
        {u"; / , ( ) = [ ] + - * . <> != <= !> < >= !< >", {129, 130, 131, 132, 133, 147, 148, 149, 169, 170, 172, 232, 270,
                                                          271, 272, 273, 274, 275, 276, 277, 0}, {}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
        scanner->SetText(c.Text);
        std::vector<int32_t> kinds;
        std::vector<std::string> texts;
        for (int i = 0; i < scanner->GetTokenCount(); ++i) {
            kinds.push_back(scanner->GetToken(i).Kind);
            texts.push_back(Utf8(scanner->GetToken(i).Text));
        }
        EXPECT_EQ(kinds, c.Kinds) << Utf8(c.Text);
        if (!c.Texts.empty()) {
            EXPECT_EQ(texts, c.Texts) << Utf8(c.Text);
        }
    }
    // The rows above use bare numbers. These two lines tie the generated constants to them, so a
    // grammar generated with a different numbering fails here under the constant's name.
    EXPECT_EQ(oracle::kwSEQUENTIAL, 144);
    EXPECT_EQ(oracle::tkInvalid, 278);
}

TEST(OracleProvider, VersionsGiveParserNumbersListsAndJoinFlags)
{
    // One provider and one context serve all versions in turn, so a list or flag remembered from
    // the previous version would show up as a wrong value in the next pass.
    TtlOracleSyntaxProvider provider;
    EXPECT_EQ(provider.ServerVersion(), V::svOracle11);
    // Server version and parser number are not the same thing: svOracle11 is parsed with number
    // 10, and so shares the 37 aggregates of svOracle10. Join syntax starts with version 9.
    struct {
        V Version;
        int Parser;
        std::size_t Aggregates;
        bool Joins;
    } const cases[] = {
        {V::svOracle7, 7, 16, false}, {V::svOracle8, 8, 16, false}, {V::svOracle9, 9, 26, true},
        {V::svOracle10, 10, 37, true}, {V::svOracle11, 10, 37, true},
    };
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (const auto& c : cases) {
        provider.SetServerVersion(c.Version);
        EXPECT_EQ(provider.ParserVersion(), c.Parser);
        // The parser is given a raw pointer to this scanner. Being declared first, the scanner is
        // destroyed after the parser in each pass.
        std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
        scanner->SetText(u"select 1 from dual");
        std::unique_ptr<TtlBaseParser> parser = provider.CreateParser(scanner.get(), &context);
        EXPECT_EQ(parser->ServerMajorVersion, c.Parser);
        TSQLQualifiedNamesList aggregates(&context, true);
        provider.GetStandardAggregateNames(aggregates);
        EXPECT_EQ(Names(aggregates).size(), c.Aggregates) << c.Parser;
        // The context's lookups follow the version the provider has now.
        EXPECT_EQ(context.IsStandardAggregate(*context.ParseQualifiedName(u"collect")), c.Aggregates == 37) << c.Parser;
        EXPECT_EQ(provider.IsSupportJoinSyntax(), c.Joins);
        EXPECT_EQ(provider.IsSupportCrossJoin(), c.Joins);
    }
    // The loop compares only list sizes. Here one list is compared name by name, including its
    // order, after going back from version 11 to 8.
    provider.SetServerVersion(V::svOracle8);
    TSQLQualifiedNamesList aggregates(&context, true);
    provider.GetStandardAggregateNames(aggregates);
    EXPECT_EQ(Names(aggregates), (std::vector<std::string>{"Avg", "Corr", "Count", "Covar_Pop", "Covar_Samp",
                                                           "Grouping", "Max", "Min", "Regr_", "StdDev", "StdDev_Pop",
                                                           "StdDev_Samp", "Sum", "Var_Pop", "Var_Samp", "Variance"}));

    // A change notifies once; the same value again does not.
    int notices = 0;
    // The lambda captures nothing, so it can serve as a plain function pointer; the counter's
    // address travels as the object pointer and is cast back inside.
    const TtlMethod counter{&notices, [](void* count, void*) { ++*static_cast<int*>(count); }};
    const int hint = provider.ChangedEvent().Add(counter);
    // The provider stands at version 8 here, so the first call is a real change and the second is
    // not, which leaves the count at 1.
    provider.SetServerVersion(V::svOracle10);
    provider.SetServerVersion(V::svOracle10);
    EXPECT_EQ(notices, 1);
    // The provider outlives the local counter, so the handler is taken off before its pointer goes
    // stale. Removal needs both the hint and the same method value.
    provider.ChangedEvent().Remove(hint, counter);

    // A new provider starts at version 11, as checked at the top, so finding 10 here shows that
    // Assign copied the version.
    TtlOracleSyntaxProvider copy;
    copy.Assign(provider);
    EXPECT_EQ(copy.ServerVersion(), V::svOracle10);
}

TEST(OracleProvider, AnswersItsListsProbeTypesAndPublicSchema)
{
    TtlOracleSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    // This list is passed to three calls without being cleared in between. The counts go from 171
    // names to one and then to none, which shows that each call replaces the contents instead of
    // adding to them.
    TSQLQualifiedNamesList list(&context, true);
    provider.GetBuiltinFunctionNames(list);
    EXPECT_EQ(list.Count(), 171);
    provider.GetStarAggregateNames(list);
    EXPECT_EQ(Names(list), std::vector<std::string>{"Count"});
    provider.GetDialectAggregateNames(list);
    EXPECT_EQ(list.Count(), 0);
    std::vector<std::u16string> ops;
    provider.GetComparisonOperators(ops);
    EXPECT_EQ(ops, (std::vector<std::u16string>{u"=", u"<", u"<=", u">", u">=", u"<>", u"!=", u"!>", u"!<"}));
    provider.GetUnionOperators(ops);
    EXPECT_EQ(ops, (std::vector<std::u16string>{u"Union", u"Union All", u"Intersect", u"Minus"}));
    // An empty field list turns into "*". The condition 0<>0 is false for every row, so the probe
    // yields the columns of the object without any data.
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"", u"T")), "select * from T a where rownum<0 and 0<>0");
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"a, b", u"s.T")), "select a, b from s.T a where rownum<0 and 0<>0");
    // The mixed spellings show that letter case does not matter when type names are compared.
    for (const char16_t* type : {u"VARCHAR2", u"Raw", u"char", u"NVarChar2", u"nchar", u"varchar", u"nvarchar"})
        EXPECT_FALSE(provider.IsNonCharacterType(type)) << Utf8(type);
    // The near miss "nvarchar3" shows that the whole name has to match, not its beginning. An
    // empty type name counts as non-character too.
    for (const char16_t* type : {u"number", u"clob", u"nvarchar3", u""})
        EXPECT_TRUE(provider.IsNonCharacterType(type)) << Utf8(type);
    EXPECT_TRUE(provider.IsSupportOuterJoinMarks());
    EXPECT_TRUE(provider.IsSupportNullsOrdering());
    EXPECT_FALSE(provider.IsSupportDatabases());
    EXPECT_TRUE(provider.IsSupportSchemas());
    EXPECT_EQ(Utf8(provider.GetDescription()), "Oracle");
    std::unique_ptr<TastTokenIdentifier> pub = provider.GetPublicSchemaName(context);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(Utf8(pub->Text()), "PUBLIC");
    EXPECT_FALSE(pub->Quoted());
    // Oracle reports no support for databases above, so asking for a default one raises an
    // exception instead of returning null.
    EXPECT_THROW(provider.GetDefaultDatabaseName(context), Exception);
}

// ---- the column query through the recording driver (hand-made rows)

struct CatalogContext {
    // Declared first and therefore destroyed last, after the metadata provider whose connection
    // runs through the recorder.
    recorder::RecorderSession Recorder;
    TtlOracleSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    std::unique_ptr<test::OdbcMetadataProvider> Metadata;

    // Only wires the context. Connecting is a separate step, so that a test can fill the
    // recorder's script in between.
    CatalogContext()
    {
        Context.SetSyntaxProvider(&Provider);
        Context.SetMetadataContainer(&Container);
    }
    // Call this after the script is complete. The recorder is applied before the connection string
    // is taken from it and the connection is opened.
    void Connect()
    {
        Recorder.Apply();
        Metadata = std::make_unique<test::OdbcMetadataProvider>(Recorder.OdbcConnectionString("orcl"));
        Context.SetMetadataProvider(Metadata.get());
        Metadata->Connect();
    }
    // The members are still alive while this body runs, so the context lets go of both pointers
    // before Metadata and Container are destroyed, which happens ahead of the context itself.
    ~CatalogContext()
    {
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
};

TEST(OracleCatalog, ColumnsComeFromTheCatalogViewsWithQuotesDoubledAndPublicForNoSchema)
{
    // Each name contains a quote or is empty. SC'OTT has to appear in the query as 'SC''OTT', and
    // a table without a schema is looked up under the owner 'PUBLIC'.
    struct {
        const char16_t* Schema;
        const char* Owner;
    } const cases[] = {{u"SC'OTT", "'SC''OTT'"}, {u"", "'PUBLIC'"}};
    for (const auto& c : cases) {
        // A new session for each case keeps the queries of the first case out of the sent list
        // checked in the second.
        CatalogContext x;
        // The short prefix answers the probes of all the ALL_ views at once. The answer has a
        // column but no rows: a view counts as readable when the probe succeeds, whatever it
        // returns.
        x.Recorder.Script().OnPrefix("select 1 as dummy_value from ALL_").Columns({{"dummy_value", "int"}});
        // The two rows differ in each property checked below: PK 1 against null, NULLABLE N
        // against Y, and a CHAR_LENGTH of 40 that must arrive as the field's size.
        x.Recorder.Script()
            .OnPrefix("select c.COLUMN_NAME")
            .Columns({{"COLUMN_NAME", "varchar(30)"}, {"DATA_TYPE", "varchar(30)"}, {"CHAR_LENGTH", "int"},
                      {"DATA_PRECISION", "int"}, {"DATA_SCALE", "int"}, {"NULLABLE", "varchar(1)"},
                      {"DATA_DEFAULT", "varchar(30)"}, {"PK", "int"}, {"COMMENTS", "varchar(100)"}})
            .Row({std::string("ID"), std::string("NUMBER"), int64_t{0}, int64_t{10}, int64_t{0}, std::string("N"),
                  TNull{}, int64_t{1}, TNull{}})
            .Row({std::string("NA'ME"), std::string("VARCHAR2"), int64_t{40}, TNull{}, TNull{}, std::string("Y"),
                  TNull{}, TNull{}, std::string("the name")});
        x.Connect();
        TtlMetadataTable& object = *x.Container.AddNew<TtlMetadataTable>();
        object.SetNames(u"", c.Schema, u"EM'P");
        x.Provider.LoadObjectFields(x.Context, object);
        ASSERT_EQ(object.OwnFields().Count(), 2);
        const TtlMetadataField& id = *object.OwnFields().Items(0);
        EXPECT_TRUE(id.PrimaryKey);
        EXPECT_FALSE(id.Nullable);
        EXPECT_EQ(Utf8(id.FieldTypeName), "NUMBER");
        const TtlMetadataField& name = *object.OwnFields().Items(1);
        EXPECT_EQ(Utf8(name.Name().Part(0)->Text()), "NA'ME");
        EXPECT_FALSE(name.PrimaryKey);
        EXPECT_TRUE(name.Nullable);
        EXPECT_EQ(name.Size, 40);
        const std::u16string owner = Utf8ToUtf16(c.Owner);
        // Expected SQL comes from the provider's own ColumnsSQL, so a match proves only that this
        // query was sent. The search for a literal condition further down is what proves the
        // doubled quotes.
        const std::u16string expected = TtlOracleSyntaxProvider::ColumnsSQL(
            std::u16string(c.Schema).empty() ? u"PUBLIC" : c.Schema, u"EM'P");
        EXPECT_TRUE(x.Metadata->Sent(expected)) << Utf8(expected);
        EXPECT_NE(expected.find(u"c.OWNER = " + owner + u" and c.TABLE_NAME = 'EM''P'"), std::u16string::npos)
            << Utf8(expected);
    }
}

TEST(OracleCatalog, NothingLoadsWhenACatalogViewCannotBeRead)
{
    CatalogContext x;
    // The longer prefixes separate the probes: the ALL_TAB views answer, while the ALL_IND ones
    // fail with an error. One unreadable view is enough to stop the load.
    x.Recorder.Script().OnPrefix("select 1 as dummy_value from ALL_TAB").Columns({{"dummy_value", "int"}});
    x.Recorder.Script().OnPrefix("select 1 as dummy_value from ALL_IND").Error("42000", 942, "table or view does not exist");
    x.Connect();
    TtlMetadataTable& object = *x.Container.AddNew<TtlMetadataTable>();
    object.SetNames(u"", u"S", u"T");
    x.Provider.LoadObjectFields(x.Context, object);
    EXPECT_EQ(object.OwnFields().Count(), 0);
    // An empty field list could also come from a query that returned no rows. This shows that the
    // column query was not sent at all.
    EXPECT_FALSE(x.Metadata->Sent(TtlOracleSyntaxProvider::ColumnsSQL(u"S", u"T")));
}

// ---- writers

TEST_F(OracleContext, WritersOfTheOracleClausesKeepTheirOrderAndSurviveCloning)
{
    // The written text is not always the input with new capitals. Start With is written before
    // Connect By even though the source has them the other way round, and "only (s.t)" loses its
    // space while "sample (5)" keeps it.
    struct {
        const char16_t* Text;
        const char* Written;
    } const cases[] = {
        {u"select a, b from t for update of a, b wait 5", "Select a, b From t For Update Of a, b Wait 5"},
        {u"select a from t for update", "Select a From t For Update"},
        {u"select a from t order by a for update of x nowait with read only",
         "Select a From t Order By a For Update Of x NoWait With Read Only"},
        {u"select * from t sample block (10) seed (3) x", "Select * From t Sample Block (10) Seed (3) x"},
        {u"select * from only (s.t) partition (p1) sample (5) x", "Select * From Only(s.t) Partition(p1) Sample (5) x"},
        {u"select * from t subpartition (sp), table(f(1)) c", "Select * From t SubPartition(sp), Table(f(1)) c"},
        {u"select * from (select a from t with check option constraint c) v",
         "Select * From (Select a From t With Check Option Constraint c) v"},
        {u"select a from t where x = 1 connect by nocycle prior a = b start with c = 1 group by a",
         "Select a From t Where x = 1 Start With c = 1 Connect By NoCycle Prior a = b Group By a"},
        {u"select a from t order siblings by a desc nulls first", "Select a From t Order Siblings By a Desc Nulls First"},
        {u"select * from emp@remote e where e.d(+) = 1", "Select * From emp@remote e Where e.d(+) = 1"},
        {u"select s from t group by a having count(*) > 1 model reference r on (select k, v from u) dimension by (k) "
         u"measures (v) keep nav dimension by (d) measures (s) rules upsert all sequential order (s[1] = 0, s[2] = 1)",
         "Select s From t Group By a Having count(*) > 1 Model Reference r On (Select k, v From u) Dimension By (k) "
         "Measures (v) Keep Nav Dimension By (d) Measures (s) Rules Upsert All Sequential Order (s[1] = 0, s[2] = 1)"},
    };
    for (const auto& c : cases) {
        Block(c.Text);
        EXPECT_EQ(Fast(*Tree), c.Written) << Utf8(c.Text);
        std::unique_ptr<TastNode> clone = Tree->Clone(&Context);
        EXPECT_EQ(Fast(*clone), c.Written);
        // Two different trees can write the same text, so the clone is also compared node by node
        // through the dump.
        EXPECT_EQ(DumpTree(clone.get()), DumpTree(Tree.get()));
    }
    // Made under another provider the tree has no place for them.
    TtlSQL92SyntaxProvider other;
    TtlBaseSQLContext otherContext;
    otherContext.SetSyntaxProvider(&other);
    std::unique_ptr<TastNode> plain = otherContext.ParseSelectStatement(u"SELECT a FROM x");
    EXPECT_THROW(RequireExtender<ToraSQLSubQueryExtender>(*FirstSelectBlock(plain.get())), Exception);
}

TEST_F(OracleContext, AWaitBeyondThirtyTwoBitsFailsAtTheNumber)
{
    // The limit is that of a signed 32-bit number: 2147483647 is accepted further down, and one
    // more is refused with the number itself as the error token.
    try {
        Context.ParseSelectStatement(u"select a from t for update wait 2147483648");
        // Reached only when the parse succeeds. Without it the test would pass silently if no
        // exception came.
        ADD_FAILURE() << "accepted";
    } catch (const EtlSQLError& e) {
        EXPECT_NE(Utf8(e.WideMessage()).find("Number out of range"), std::string::npos) << Utf8(e.WideMessage());
        EXPECT_EQ(Utf8(e.ErrToken), "2147483648");
    }
    EXPECT_NE(Context.ParseSelectStatement(u"select a from t for update wait 2147483647"), nullptr);
    // The context follows the provider's new version at once. Version 8 has no join syntax, so the
    // error names JOIN, the first word that cannot be read.
    Provider.SetServerVersion(V::svOracle8);
    try {
        Context.ParseSelectStatement(u"SELECT * FROM a JOIN b ON x = 1");
        ADD_FAILURE() << "accepted";
    } catch (const EtlSQLError& e) {
        EXPECT_NE(Utf8(e.WideMessage()).find("Invalid SELECT statement."), std::string::npos) << Utf8(e.WideMessage());
        EXPECT_EQ(Utf8(e.ErrToken), "JOIN");
    }
}

// ---- the properties editor

TEST_F(OracleContext, TheEditorLoadsAndSavesTheSelectMode)
{
    using M = TOracleQueryProperties;
    struct {
        const char16_t* Text;
        M::TMode Loaded;
    } const loads[] = {{u"select a from t", M::smDefault},
                       {u"select distinct a from t", M::smDistinct},
                       {u"select all a from t", M::smAll},
                       {u"select unique a from t", M::smUnique}};
    for (const auto& l : loads) {
        TOracleQueryProperties p;
        p.Load(Block(l.Text));
        EXPECT_EQ(p.Mode, l.Loaded) << Utf8(l.Text);
    }
    struct {
        M::TMode Chosen;
        const char* Written;
    } const saves[] = {{M::smUnique, "Select Unique a From t"},
                       {M::smDistinct, "Select Distinct a From t"},
                       {M::smAll, "Select All a From t"},
                       {M::smDefault, "Select a From t"}};
    // Each pass starts again from a Distinct query, so smDefault has to remove a word, smDistinct
    // has to keep it, and the other two have to replace it.
    for (const auto& s : saves) {
        TSQLSubQuerySelectExpression& block = Block(u"select distinct a from t");
        TOracleQueryProperties p;
        p.Load(block);
        p.Mode = s.Chosen;
        p.Save(block);
        EXPECT_EQ(Fast(*Tree), s.Written);
    }
    // Cancel: the choice changed, nothing saved.
    TSQLSubQuerySelectExpression& block = Block(u"select unique a from t");
    TOracleQueryProperties p;
    p.Load(block);
    p.Mode = M::smDefault;
    EXPECT_EQ(Fast(*Tree), "Select Unique a From t");
}

// ---- deep texts

using test::Repeated;

int PeakLivePaths(std::u16string_view text)
{
    return test::PeakLivePaths<TtlOracleSyntaxProvider>(text);
}

// Nests brackets around a value: depth 2 gives "x = ((1))".
std::u16string Brackets(int depth)
{
    return u"x = " + Repeated(u"(", depth) + u"1" + Repeated(u")", depth);
}

// Nests brackets around a whole condition instead of a value: depth 2 gives "((a = 1))".
std::u16string Conditions(int depth)
{
    return Repeated(u"(", depth) + u"a = 1" + Repeated(u")", depth);
}

// Nests complete queries: depth 1 gives "x in (select a from t where a in (1))", and each further
// level puts another select inside the innermost list.
std::u16string SubQueries(int depth)
{
    return u"x in " + Repeated(u"(select a from t where a in ", depth) + u"(1)" + Repeated(u")", depth);
}

TEST(OracleParsing, DeepTextsParseWithoutGrowingLivePathsOrFailWithTheDepthError)
{
    // The pools are shared with other code in the process, so the end of the test compares with
    // these starting counts and not with zero.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "oracle";
    request.Entry = TtlParseEntry::SearchCondition;
    for (int depth : {10, 1000}) {
        EXPECT_TRUE(ParseText(request, Brackets(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, Conditions(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, SubQueries(depth)).Ok) << depth;
    }
    // Ten times the depth accepted above must end in an ordinary parse error, not in an exhausted
    // stack.
    for (const std::u16string& deep : {Brackets(10000), SubQueries(10000)}) {
        const TqbParseResult r = ParseText(request, deep);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("nested too deeply"), std::string::npos) << r.Error;
    }
    const int peak = PeakLivePaths(Brackets(10));
    // Equal peaks would prove nothing if the measurement returned zero, so it is first shown to
    // count something.
    EXPECT_GT(peak, 0);
    // A peak that stays the same from 10 to 1000 levels means nesting adds no parallel readings.
    // If each bracket kept one more path alive, the peak would grow with the depth.
    EXPECT_EQ(PeakLivePaths(Brackets(100)), peak);
    EXPECT_EQ(PeakLivePaths(Brackets(1000)), peak);
    EXPECT_EQ(PeakLivePaths(Conditions(1000)), PeakLivePaths(Conditions(10)));
    EXPECT_EQ(PeakLivePaths(SubQueries(100)), PeakLivePaths(SubQueries(10)));

    request.Entry = TtlParseEntry::SelectStatement;
    // Each text fails in its own way: an unclosed bracket, a number out of range, an open string
    // and an open comment. They run before the pool counts are checked, so paths dropped on
    // failure are counted as well.
    for (const char16_t* bad : {u"select * from t where a = (1", u"select a from t for update wait 99999999999",
                                u"select 'abc", u"select a from t /* open"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

} // namespace
} // namespace orvex::oracle_tests
