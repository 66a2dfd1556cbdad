// The universal provider and its server descriptors: defaults, the descriptors' answers, the
// preferred server, and detection of the connected server. PostgreSQL, MariaDB and SQLite are
// the real servers the ODBC fixtures start on loopback; InterBase and Firebird cannot run here,
// so the recording ODBC driver stands in for them with hand-made answers. Also deep texts.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvex::universal_tests {
namespace {

using Type = TtlUniversalSyntaxServerType;
using Case = TtlIdentCaseSensitivity;

// Narrows UTF-16 answers so they compare with plain literals and print readably when an
// expectation fails.
std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Asks a fresh provider with no metadata provider behind it, so the answers come from its initial
// state: SQL Server's brackets and case rule before any server has been looked at.
TEST(UniversalProvider, AnswersItsDefaultsAndLists)
{
    TtlUniversalSyntaxProvider provider;
    EXPECT_EQ(provider.PreferredServer(), Type::ustMSSQL);
    EXPECT_TRUE(provider.AutoDetectServer);
    EXPECT_EQ(Utf8(provider.GetIdentQuoteBegin()), "[");
    EXPECT_EQ(Utf8(provider.GetIdentQuoteEnd()), "]");
    EXPECT_EQ(provider.GetIdentCaseSens(), Case::icsNonSensitive);
    EXPECT_EQ(Utf8(provider.GetDescription()), "Universal Syntax");
    EXPECT_TRUE(provider.IsAsRequiredForExpressionAlias());
    EXPECT_TRUE(provider.IsOuterKeywordRequired());

    // The context is given the address of the provider, so the provider is declared first and is
    // destroyed after it.
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLQualifiedNamesList builtins(&context, true);
    // A leftover entry put in on purpose. The list must come back with exactly 16 names, starting
    // at Position, so GetBuiltinFunctionNames has to empty it before filling; appending would give
    // 17.
    builtins.AddBuiltin(u"Stale");
    provider.GetBuiltinFunctionNames(builtins);
    ASSERT_EQ(builtins.Count(), 16);
    EXPECT_EQ(Utf8(builtins.Items(0)->GetPartsText()), "Position");
    EXPECT_EQ(Utf8(builtins.Items(15)->GetPartsText()), "Coalesce");
    EXPECT_TRUE(builtins.Items(6)->Part(0)->InheritsFrom(TastTokenBuiltin::Class));
    // The names are read from this member at each call, not cached: once it is cleared, the same
    // list goes from 16 entries to none.
    provider.BuiltinFunctionNames.clear();
    provider.GetBuiltinFunctionNames(builtins);
    EXPECT_EQ(builtins.Count(), 0);

    // Seeded for the same reason as the builtins. The comparison below covers the whole vector, so
    // a surviving Minus or another order of the four operators fails.
    std::vector<std::u16string> unions = {u"Minus"};
    provider.GetUnionOperators(unions);
    EXPECT_EQ(unions, (std::vector<std::u16string>{u"Union", u"Union All", u"Except", u"Intersect"}));
    // The type name is matched without regard to case and by more than the bare word: both a
    // two-word character type and an upper-case binary one count as character types here, and
    // integer does not.
    EXPECT_FALSE(provider.IsNonCharacterType(u"character varying"));
    EXPECT_FALSE(provider.IsNonCharacterType(u"VARBINARY"));
    EXPECT_TRUE(provider.IsNonCharacterType(u"integer"));
}

// SetPreferredServer has to look the descriptor up before it stores anything, because a refused
// value must leave the earlier choice in force.
TEST(UniversalProvider, APreferredServerOutsideTheEnumerationIsRefusedAndTheOldOneKept)
{
    TtlUniversalSyntaxProvider provider;
    provider.SetPreferredServer(Type::ustOracle);
    try {
        // The cast makes a value that none of the twelve server types tested below has, so the
        // lookup by type finds no descriptor and throws.
        provider.SetPreferredServer(static_cast<Type>(12));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "TtlUniversalSyntaxProvider.FindServerDescriptorByServerType: unknown server type");
    }
    // Oracle was set before the failed call. Seeing it here, and not the SQL Server default, shows
    // that the failure neither changed nor reset the choice.
    EXPECT_EQ(provider.PreferredServer(), Type::ustOracle);
    provider.SetPreferredServer(Type::ustUnknown);
    EXPECT_EQ(provider.PreferredServer(), Type::ustUnknown);
    // Without a metadata provider the preferred descriptor is chosen.
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    EXPECT_EQ(provider.DetectServerDescriptor(context).ServerType(), Type::ustUnknown);
}

// Checks the fixed answers of each descriptor, fetched directly by type, so no detection and no
// connection takes part. A change to what a descriptor supports needs its row changed here too.
TEST(UniversalDescriptors, AnswerAsTheirServers)
{
    struct Row {
        Type Server;
        Case CaseSens;
        bool BracketJoinGroups, CrossJoin, ConditionsInSelectList, Databases, Schemas;
        const char* Quotes;
    };
    // Quotes holds the opening and the closing quote joined: "[]" means names open with [ and
    // close with ], while two double quotes mean the same character on both sides.
    const Row rows[] = {
        {Type::ustUnknown, Case::icsNonSensitive, false, true, false, true, true, "\"\""},
        {Type::ustMSSQL, Case::icsNonSensitive, false, true, false, true, true, "[]"},
        {Type::ustMSAccess, Case::icsNonSensitive, true, false, true, false, false, "[]"},
        {Type::ustMySQL, Case::icsNonSensitive, false, true, true, true, false, "``"},
        {Type::ustOracle, Case::icsSensitiveUpperCase, false, true, false, false, true, "\"\""},
        {Type::ustPostgreSQL, Case::icsSensitiveLowerCase, false, true, true, true, true, "\"\""},
        {Type::ustInterbase, Case::icsSensitiveUpperCase, false, false, false, false, false, "\"\""},
        {Type::ustFirebird, Case::icsSensitiveUpperCase, false, false, false, false, false, "\"\""},
        {Type::ustDB2, Case::icsSensitiveUpperCase, false, true, false, true, true, "\"\""},
        {Type::ustSybase, Case::icsNonSensitive, false, true, false, true, true, "[]"},
        {Type::ustInformix, Case::icsSensitiveUpperCase, false, true, false, true, true, "\"\""},
        {Type::ustSQLite, Case::icsNonSensitive, false, true, false, false, false, "\"\""},
    };
    TtlUniversalSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (const Row& r : rows) {
        // The descriptor is only looked up, not made current, so one provider serves all twelve
        // rows and no row affects the next.
        const TtlServerDescriptor& d = provider.FindServerDescriptorByServerType(r.Server);
        SCOPED_TRACE(static_cast<int>(r.Server));
        EXPECT_EQ(d.ServerType(), r.Server);
        EXPECT_EQ(d.GetIdentCaseSens(), r.CaseSens);
        EXPECT_EQ(d.IsBracketJoinGroups(), r.BracketJoinGroups);
        EXPECT_EQ(d.IsSupportCrossJoin(), r.CrossJoin);
        EXPECT_EQ(d.IsSupportConditionsInSelectList(), r.ConditionsInSelectList);
        EXPECT_EQ(d.IsSupportDatabases(), r.Databases);
        EXPECT_EQ(d.IsSupportSchemas(), r.Schemas);
        EXPECT_EQ(Utf8(d.GetIdentQuoteBegin() + d.GetIdentQuoteEnd()), r.Quotes);
        // Without a metadata provider no descriptor can tell, and none handles a request.
        EXPECT_EQ(d.IsSupportConnectedServer(nullptr), 3);
        EXPECT_EQ(d.GetDefaultDatabaseName(context), nullptr);
    }
}

// A context over the universal provider and a metadata provider on one ODBC connection.
struct Connected {
    // The order of these members matters. Container is built with the address of Context, so it
    // must come after it, and destruction runs in reverse: Provider, Container, Context, Dialect.
    TtlUniversalSyntaxProvider Dialect;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    test::OdbcMetadataProvider Provider;

    explicit Connected(std::string connectionString) : Provider(std::move(connectionString))
    {
        Context.SetSyntaxProvider(&Dialect);
        Context.SetMetadataContainer(&Container);
        Context.SetMetadataProvider(&Provider);
        // Connecting comes last, when the context already knows its dialect, container and
        // provider. Detection does not happen here; each test triggers it with its first catalog
        // request or with SelectCurrentDescriptor.
        Provider.Connect();
    }
    ~Connected()
    {
        // Container and Provider are destroyed before Context, so they are taken out of it first;
        // otherwise it would hold pointers to dead objects while it is destroyed itself. Dialect
        // outlives Context and can stay set.
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
    // Looks only at what the container already holds and sends nothing to the server. The
    // comparison is exact, case included, so the name must be given as the catalog spells it.
    bool Loaded(std::u16string_view name)
    {
        for (int i = 0; i < Container.Count(); ++i)
            if (Container.Items(i)->Name().Text() == name)
                return true;
        return false;
    }
};

std::string ServerConnection(const char* dsn)
{
    orvex::testing::UseOdbcTestEnvironment();
    return odbc::BuildConnectionString(
        {{"DSN", dsn}, {"UID", orvex::testing::kTestLogin}, {"PWD", orvex::testing::kTestPassword}});
}

// Gives a connection to an empty database file. The file name is fixed, so a second call deletes
// the file an earlier connection was made for; a test should call this once and finish with it.
std::string SqliteConnection()
{
    // Must run before ODBCINI is read below: the path is built straight from getenv, which returns
    // null for a variable that is not set.
    orvex::testing::UseOdbcTestEnvironment();
    const std::string path =
        (std::filesystem::path(std::getenv("ODBCINI")).parent_path() / "universal-detection.db").string();
    // A file left by an earlier test or run would make "create table" fail on an existing table.
    // If there is no file, remove just returns false.
    std::filesystem::remove(path);
    return odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}});
}

// Runs the whole detection against real servers. The preferred server is left at SQL Server, which
// is none of the three, so each one is found only after at least one probe has failed.
TEST(UniversalDetection, TheConnectedServerIsFoundAfterTheOtherProbesFailedOnTheSameConnection)
{
    // The servers' own test tables show that the catalog still loads after the failed probes;
    // the tests that list those databases see nothing new.
    struct Server {
        const char* Name;
        std::string ConnectionString;
        Type Expected;
        const char* Quotes;
        Case CaseSens;
        bool ConditionsAsValues;
    };
    const Server servers[] = {
        {"PostgreSQL", ServerConnection(orvex::testing::kPostgreSqlDsn), Type::ustPostgreSQL, "\"\"",
         Case::icsSensitiveLowerCase, true},
        {"MariaDB", ServerConnection(orvex::testing::kMariaDbDsn), Type::ustMySQL, "``", Case::icsNonSensitive,
         true},
        {"SQLite", SqliteConnection(), Type::ustSQLite, "\"\"", Case::icsNonSensitive, false},
    };
    for (const Server& s : servers) {
        SCOPED_TRACE(s.Name);
        Connected c(s.ConnectionString);
        // The SQLite file starts without tables, so the one that is looked up at the end has to
        // exist before the catalog is read. The other two servers bring theirs with them.
        if (s.Expected == Type::ustSQLite)
            c.Provider.Run("create table customer (id integer primary key)"); // a file of this test alone
        // This request is what starts detection; the descriptor, quotes and case rule checked next
        // would still be those of the default server before it.
        c.Dialect.LoadMetadataObjects(c.Context, c.Container, nullptr, nullptr);
        EXPECT_EQ(c.Dialect.CurrentDescriptor().ServerType(), s.Expected);
        EXPECT_EQ(Utf8(c.Dialect.GetIdentQuoteBegin() + c.Dialect.GetIdentQuoteEnd()), s.Quotes);
        EXPECT_EQ(c.Dialect.GetIdentCaseSens(), s.CaseSens);
        // Both questions go to the same descriptor property, which is true for PostgreSQL and
        // MySQL and false for SQLite in the descriptor table above.
        EXPECT_EQ(c.Dialect.IsConditionSelectable(), s.ConditionsAsValues);
        EXPECT_EQ(c.Dialect.IsSupportConditionsAsValues(), s.ConditionsAsValues);
        // The SQL Server probe ran first and failed; the connection still reads the catalog.
        EXPECT_TRUE(c.Provider.Sent(u"exec sp_server_info 1"));
        EXPECT_TRUE(c.Loaded(u"customer"));
    }
}

// Setting the preferred server and switching to it are two steps. The quotes and the database
// support are read before and after a catalog request to show that the request makes the switch.
TEST(UniversalDetection, WithoutAutoDetectionTheNextCatalogRequestSwitchesToThePreferredServer)
{
    Connected c(SqliteConnection());
    c.Dialect.AutoDetectServer = false;
    c.Dialect.SetPreferredServer(Type::ustOracle);
    // Still SQL Server's answers, although Oracle is already preferred: SetPreferredServer leaves
    // the current descriptor alone.
    EXPECT_EQ(Utf8(c.Dialect.GetIdentQuoteBegin()), "[");
    EXPECT_TRUE(c.Dialect.IsSupportDatabases());
    try {
        c.Dialect.LoadMetadataObjects(c.Context, c.Container, nullptr, nullptr);
    } catch (const std::exception&) {
        // The Oracle catalog is not there; only the switch matters here.
    }
    // Oracle's answers now, even though the connection is to SQLite. The switch must therefore
    // come before the catalog queries, so that it holds when they throw.
    EXPECT_EQ(Utf8(c.Dialect.GetIdentQuoteBegin()), "\"");
    EXPECT_FALSE(c.Dialect.IsSupportDatabases());
    EXPECT_FALSE(c.Provider.Sent(u"exec sp_server_info 1")) << "no detection probe";
}

// SQLite compares names without regard to case, quoted or not, and so does the builder: a bare
// lower-case name and a quoted upper-case one find the catalog's object as the server finds the
// table. The objects also carry the database name they were loaded for, which a FROM name then has
// to write.
TEST(UniversalBinding, SqliteFromNamesFindTheObjectsOfTheDatabaseTheyWereLoadedFor)
{
    // Inside this test the name Case means this struct and hides the alias for the case
    // sensitivity enumeration.
    struct Case {
        const char16_t* Database;
        const char16_t* Sql;
        bool Bound;
    };
    // Database is the name the objects are loaded for, or null for none. With MAIN, a bare
    // "customers" stays unbound and main."customers" binds, although the two spellings of the
    // database differ in case.
    const Case cases[] = {
        {nullptr, u"select c.name from \"customers\" c", true},
        {nullptr, u"select name from customers", true},
        {nullptr, u"select name from \"CUSTOMERS\"", true},
        {u"MAIN", u"select name from \"customers\"", false},
        {u"MAIN", u"select name from main.\"customers\"", true},
    };
    Connected c(SqliteConnection());
    c.Provider.Run("create table customers (customer_id integer primary key, name varchar(40) not null)");
    c.Dialect.LoadMetadataObjects(c.Context, c.Container, nullptr, nullptr); // detects the server
    ASSERT_EQ(c.Dialect.CurrentDescriptor().ServerType(), Type::ustSQLite);
    for (const Case& k : cases) {
        SCOPED_TRACE(Utf8(std::u16string(k.Database ? k.Database : u"-") + u": " + k.Sql));
        // Each case loads the table again, perhaps under another database name. Without the
        // clearing, objects of earlier cases would add up and could be bound in place of the new
        // one.
        c.Container.Clear();
        // SQLite's loader is called directly, so the database name can be chosen per case. The
        // parsed name is a temporary that lives until the end of this expression, which is long
        // enough for the call.
        ASSERT_TRUE(SQLiteLoadMetadataObjects(c.Context, c.Container, nullptr,
                                              k.Database ? c.Context.ParseQualifiedName(k.Database).get() : nullptr));
        ASSERT_EQ(c.Container.Count(), 1);
        auto statement = c.Context.ParseSelectStatement(k.Sql);
        statement->PrepareAndFixup({}, {});
        // The cast is not checked at run time. It relies on each text above being a single plain
        // select, so that the first item is a select expression with one FROM source.
        TSQLFromSource* source = static_cast<TSQLSubQuerySelectExpression*>(statement->Items(0))->From()->Items(0);
        // This is the check that tells the cases apart, since the field count is 2 whether the
        // name was bound or not.
        EXPECT_EQ(source->GetMetadataObject(), k.Bound ? c.Container.Items(0) : nullptr);
        EXPECT_EQ(source->Fields().Count(), 2); // from the catalog object, or else from a probe
    }
}

// Firebird and InterBase both accept the same probe, so the order of asking decides: first the
// preferred server, then the current one, then the list, where Firebird comes ahead of InterBase.
TEST(UniversalDetection, AServerOfTheInterBaseFamilyIsFirebirdUnlessInterBaseIsPreferredOrCurrent)
{
    recorder::RecorderSession rec;
    // Just this query succeeds, and with a column but no rows: that it runs at all is enough to
    // recognise the family. Any other text gets the error below.
    rec.Script().OnExact("select * from rdb$relations").Columns({{"RDB$RELATION_NAME", "char(31)"}});
    rec.Script().OnRegex(".").Error("42000", 1, "unknown object");
    rec.Apply();
    Connected c(rec.OdbcConnectionString());
    c.Dialect.SelectCurrentDescriptor(c.Context);
    EXPECT_EQ(c.Dialect.CurrentDescriptor().ServerType(), Type::ustFirebird);

    // Firebird is current at this point, yet InterBase wins, so the preferred server is asked
    // before the current one.
    c.Dialect.SetPreferredServer(Type::ustInterbase);
    c.Dialect.SelectCurrentDescriptor(c.Context);
    EXPECT_EQ(c.Dialect.CurrentDescriptor().ServerType(), Type::ustInterbase);
    // InterBase, now current, is asked before the list.
    c.Dialect.SetPreferredServer(Type::ustMSSQL);
    // The preferred SQL Server is asked first and fails on the scripted error. Going on to the
    // list at once would give Firebird again.
    c.Dialect.SelectCurrentDescriptor(c.Context);
    EXPECT_EQ(c.Dialect.CurrentDescriptor().ServerType(), Type::ustInterbase);
}

// The Informix catalog table is the only thing that answers, so the probes tried before it, the
// preferred SQL Server's among them, must fail without ending the search.
TEST(UniversalDetection, AServerWithTheInformixCatalogIsInformix)
{
    recorder::RecorderSession rec;
    rec.Script().OnExact("select * from systables").Columns({{"tabname", "varchar(128)"}});
    rec.Script().OnRegex(".").Error("42000", 1, "unknown object");
    rec.Apply();
    Connected c(rec.OdbcConnectionString());
    c.Dialect.SelectCurrentDescriptor(c.Context);
    EXPECT_EQ(c.Dialect.CurrentDescriptor().ServerType(), Type::ustInformix);
}

// When there is a connection but each probe fails, the preferred server is not used as a fallback.
// That differs from having no metadata provider, where the preferred descriptor is taken without
// asking.
TEST(UniversalDetection, NoServerRecognisedGivesTheUnknownDescriptor)
{
    recorder::RecorderSession rec;
    rec.Script().OnRegex(".").Error("42000", 1, "unknown object");
    rec.Apply();
    Connected c(rec.OdbcConnectionString());
    c.Dialect.SelectCurrentDescriptor(c.Context);
    EXPECT_EQ(c.Dialect.CurrentDescriptor().ServerType(), Type::ustUnknown);
    // The opening quote has changed from the initial [ to the double quote of the unknown server,
    // so the descriptor really became current.
    EXPECT_EQ(Utf8(c.Dialect.GetIdentQuoteBegin()), "\"");
}

TEST(UniversalDescriptors, CallTheCatalogRoutinesOfTheirServerAndNoOthers)
{
    // Every query fails, so each routine answers "not handled"; what shows which routine a
    // descriptor calls is whether it asked the server anything.
    recorder::RecorderSession rec;
    rec.Script().OnRegex(".").Error("42000", 1, "unknown object");
    rec.Apply();
    Connected c(rec.OdbcConnectionString());
    struct Row {
        Type Server;
        bool Detect, DefaultDatabase, DefaultSchemas, Databases, Objects, Relations;
    };
    // Each flag says whether that routine sends at least one query. Access, for example, asks only
    // during detection, and SQLite asks for objects but not for relations.
    const Row rows[] = {
        {Type::ustUnknown, false, false, false, false, false, false},
        {Type::ustMSSQL, true, true, true, true, true, true},
        {Type::ustMSAccess, true, false, false, false, false, false},
        {Type::ustMySQL, true, true, false, true, true, true},
        {Type::ustOracle, true, false, true, false, true, true},
        {Type::ustPostgreSQL, true, true, true, false, true, true},
        {Type::ustInterbase, true, false, false, false, true, true},
        {Type::ustFirebird, true, false, false, false, true, true},
        {Type::ustDB2, true, true, true, false, true, true},
        {Type::ustSybase, true, true, true, true, true, true},
        {Type::ustInformix, true, false, false, false, true, true},
        {Type::ustSQLite, true, false, false, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.Server));
        const TtlServerDescriptor& d = c.Dialect.FindServerDescriptorByServerType(r.Server);
        // Empties the record of sent texts, makes the call and reports whether anything was sent.
        // Clearing first keeps one routine's queries from counting for the next; exceptions are
        // dropped because a failed query still counts as asked.
        auto asked = [&](auto&& call) {
            c.Provider.Texts.clear();
            try {
                call();
            } catch (const std::exception&) {
            }
            return !c.Provider.Texts.empty();
        };
        // The expectation inside the lambda is checked for each row, also for the unknown server,
        // which sends nothing.
        EXPECT_EQ(asked([&] { EXPECT_NE(d.IsSupportConnectedServer(&c.Provider), 2); }), r.Detect);
        EXPECT_EQ(asked([&] { EXPECT_EQ(d.GetDefaultDatabaseName(c.Context), nullptr); }), r.DefaultDatabase);
        TSQLIdentifiersCollection schemas(&c.Context);
        EXPECT_EQ(asked([&] { d.GetDefaultSchemaNames(c.Context, schemas); }), r.DefaultSchemas);
        TSQLQualifiedNamesList databases(&c.Context, true);
        EXPECT_EQ(asked([&] { d.GetDatabasesList(c.Context, databases); }), r.Databases);
        EXPECT_EQ(asked([&] { d.LoadMetadataObjects(c.Context, c.Container, nullptr, nullptr); }), r.Objects);
        EXPECT_EQ(asked([&] { d.LoadMetadataRelations(c.Context, c.Container, nullptr, nullptr); }), r.Relations);
    }
}

// ---- deep texts

std::u16string Repeat(std::u16string_view part, int times)
{
    std::u16string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Brackets(2) gives "x = ((1))": nesting inside a value.
std::u16string Brackets(int depth)
{
    return u"x = " + Repeat(u"(", depth) + u"1" + Repeat(u")", depth);
}
// Calls(2) gives "x = f(f(1))": each level is the argument of the call around it.
std::u16string Calls(int depth)
{
    return u"x = " + Repeat(u"f(", depth) + u"1" + Repeat(u")", depth);
}
// Conditions(2) gives "((a = 1))". Here the brackets enclose a whole comparison, not an operand of
// one.
std::u16string Conditions(int depth)
{
    return Repeat(u"(", depth) + u"a = 1" + Repeat(u")", depth);
}
// Queries(2) gives "x in (select a from t where x in (select a from t where x in (1)))": two
// subqueries, and a last list that ends the nesting.
std::u16string Queries(int depth)
{
    return u"x in " + Repeat(u"(select a from t where x in ", depth) + u"(1)" + Repeat(u")", depth);
}

TEST(UniversalParsing, DeepTextsParseOrFailWithTheDepthErrorAndThePoolsStayWhole)
{
    // Taken before the first parse and compared at the very end, so objects already alive for
    // other reasons do not disturb the result.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "universal";
    // The four builders make bare conditions without a select around them, so parsing has to start
    // at the search condition.
    request.Entry = TtlParseEntry::SearchCondition;
    for (auto* make : {&Brackets, &Calls, &Conditions, &Queries}) {
        // Depths 10 and 1000 must parse and 10000 must be refused, so the nesting limit has to lie
        // between 1000 and 10000 for each of the four forms.
        for (int depth : {10, 1000}) {
            const TqbParseResult r = ParseText(request, make(depth));
            EXPECT_TRUE(r.Ok) << depth << ": " << r.Error;
        }
        const TqbParseResult deep = ParseText(request, make(10000));
        ASSERT_FALSE(deep.Ok);
        EXPECT_NE(deep.Error.find("nested too deeply"), std::string::npos) << deep.Error;
    }
    request.Entry = TtlParseEntry::SelectStatement;
    // Complete statements that fail for reasons other than depth, such as an unclosed bracket or
    // quoted name, or a condition as a function argument. They make the parser give up at other
    // points, where paths and lists must be returned as well.
    for (const char16_t* bad : {u"select * from t where a = (1", u"select f(1, a > 2)", u"select [a", u"select x'0A'"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

int PeakLivePaths(std::u16string_view text)
{
    return test::PeakLivePaths<TtlUniversalSyntaxProvider>(text);
}

// The number of paths alive at once must not depend on depth; if each level kept even one more,
// deep texts would cost more and more memory. Conditions is not measured here, so this holds for
// the other three forms only.
TEST(UniversalParsing, LivePathsDoNotGrowWithNesting)
{
    for (auto* make : {&Brackets, &Calls, &Queries}) {
        const int peak = PeakLivePaths(make(10));
        // Depth 10 sets the measure for the deeper texts. The check against zero keeps the
        // equalities below from passing when nothing was counted.
        EXPECT_GT(peak, 0);
        EXPECT_EQ(PeakLivePaths(make(100)), peak);
        EXPECT_EQ(PeakLivePaths(make(1000)), peak);
    }
}

} // namespace
} // namespace orvex::universal_tests
