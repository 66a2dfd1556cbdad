// The ODBC layer against the real driver manager and the SQLite driver (fixture odbc_sqlite).
#include "platform/odbc/Odbc.h"
#include "platform/odbc/OdbcInstaller.h"
#include "platform/odbc/TrimBlanks.h"
#include "platform/base/Utf.h"

#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace orvex;
using namespace orvex::odbc;

namespace {

const bool kEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OdbcTrim, TrailingSpacesOnlyBecomeZeros)
{
    char a[] = "ab  ";
    TrimTrailingBlanksA(a, 4);
    EXPECT_EQ(std::string(a, 4), std::string("ab\0\0", 4));
    char tab[] = "ab\t ";
    TrimTrailingBlanksA(tab, 4);
    EXPECT_EQ(std::string(tab, 4), std::string("ab\t\0", 4));
    char all[] = "   ";
    TrimTrailingBlanksA(all, 3);
    EXPECT_EQ(std::string(all, 3), std::string(3, '\0'));
    char untouched[] = "a ";
    TrimTrailingBlanksA(untouched, 0);
    TrimTrailingBlanksA(untouched, -1);
    EXPECT_STREQ(untouched, "a ");
    char16_t w[] = u"ä  ";
    TrimTrailingBlanksW(w, 3);
    EXPECT_EQ(std::u16string(w, 3), std::u16string(u"ä\0\0", 3));
}

// The ODBC form: the one quoter braces what would end or open an attribute, and the reader
// (the driver manager's way) reads the written string back.
TEST(OdbcConnectionString, ValuesCannotAddAttributes)
{
    struct Case {
        std::string value, quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"pa;ss", "{pa;ss}"},
        {"a}b", "{a}}b}"},
        {"x;DSN=Other", "{x;DSN=Other}"},
        {"{braced}", "{{braced}}}"},
        {" padded ", "{ padded }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteConnectionValue(c.value), c.quoted) << c.value;
        // Parsing the built string gives back exactly one attribute with the value.
        auto parsed = ParseConnectionString(BuildConnectionString({{"PWD", c.value}}));
        ASSERT_EQ(parsed.size(), 1u) << c.value;
        EXPECT_EQ(parsed[0].second, c.value);
    }
    EXPECT_EQ(BuildConnectionString({{"DSN", "a"}, {"UID", ""}, {"PWD", "b"}}), "DSN=a;PWD=b;");
    EXPECT_THROW(BuildConnectionString({{"DS;N", "a"}}), Exception);
    EXPECT_THROW(ParseConnectionString("PWD={open"), Exception);
}

TEST(OdbcErrors, CodesWithoutRecordsHaveTheirNames)
{
    EXPECT_EQ(ErrorText(2, HandleType::Stmt, nullptr), "SQL_STILL_EXECUTING");
    EXPECT_EQ(ErrorText(99, HandleType::Stmt, nullptr), "SQL_NEED_DATA");
    EXPECT_EQ(ErrorText(100, HandleType::Stmt, nullptr), "SQL_NO_DATA");
    EXPECT_EQ(ErrorText(-2, HandleType::Stmt, nullptr), "SQL_INVALID_HANDLE");
    EXPECT_EQ(ErrorText(-3, HandleType::Stmt, nullptr), "Unknown ODBC error. SQL return code: FFFFFFFD.");
    EXPECT_EQ(ErrorText(0, HandleType::Stmt, nullptr), "");
    // An error without records still raises.
    EXPECT_THROW(Check(-1, HandleType::Stmt, nullptr), EOdbcError);
}

class OdbcSqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEnvironmentSet);
        connection.Connect(std::string("DSN=") + orvex::testing::kSqliteDsn + ";");
    }
    Connection connection;
};

TEST_F(OdbcSqlite, DriverErrorTextHasTheDiagnosticRecords)
{
    Statement st(connection);
    try {
        st.ExecDirect("SELECT * FROM no_such_table");
        FAIL() << "no error";
    } catch (const EOdbcError& e) {
        const std::string text = e.what();
        ASSERT_EQ(e.Records().size(), 1u);
        const auto& r = e.Records()[0];
        std::string expected = r.message + "\r\n";
        if (r.nativeError != 0)
            expected += fmt::format("Error code: {:X}\r\n", r.nativeError);
        expected += "SQLSTATE: " + r.state + "\r\n";
        EXPECT_EQ(text, expected);
        EXPECT_NE(text.find("no_such_table"), std::string::npos);
        EXPECT_EQ(e.ReturnCode(), -1);
    }
}

TEST_F(OdbcSqlite, NarrowDriverGetsUtf8TextWhole)
{
    // The SQLite driver has no wide entry points; the driver manager would turn "€" into "?".
    EXPECT_FALSE(connection.WideCalls());
    Statement st(connection);
    st.ExecDirect("SELECT 'Grüße € 😀' AS \"Größe\"");
    EXPECT_EQ(st.DescribeColumn(1).name, "Größe");
    ASSERT_TRUE(st.Fetch());
    EXPECT_EQ(st.Text(1), std::optional<std::string>("Grüße € 😀"));
}

TEST_F(OdbcSqlite, CharDataArrivesWholeAcrossPieces)
{
    // Lengths around the first pieces (1023, 2047 bytes of text each), with three-byte
    // characters that a piece boundary cuts in two; NULL and empty values.
    Statement st(connection);
    st.ExecDirect("SELECT replace(hex(zeroblob(1000)), '00', '€'), 'x' || replace(hex(zeroblob(1022)), '00', 'a'), "
                  "NULL, ''");
    ASSERT_TRUE(st.Fetch());
    std::string value;
    ASSERT_TRUE(st.GetCharData(1, value));
    std::string euros;
    for (int i = 0; i < 1000; ++i)
        euros += "€";
    EXPECT_EQ(value, euros);
    ASSERT_TRUE(st.GetCharData(2, value));
    EXPECT_EQ(value, "x" + std::string(1022, 'a'));
    EXPECT_FALSE(st.GetCharData(3, value));
    EXPECT_TRUE(value.empty());
    ASSERT_TRUE(st.GetCharData(4, value));
    EXPECT_TRUE(value.empty());
}

// Values read in pieces through buffers kept per thread and never zeroed: each length around
// a piece's size (32,768 wide units, 65,536 bytes, the growing narrow pieces) arrives whole,
// read in turn so that a longer value's bytes lie in the buffers before a shorter one is read.
// The texts are built here; the bytes are checked against SQLite's own hex() of the same value.
TEST_F(OdbcSqlite, PiecesOfEveryLengthAroundTheBufferArriveWhole)
{
    const std::vector<int> lengths = {0,     1,     1023,  1024,  1025, 2047,   2048,   32767, 32768,
                                      32769, 65535, 65536, 65537, 3,    131073, 70000,  2,     40000};
    for (const int n : lengths) {
        const std::string count = std::to_string(n);
        Statement st(connection);
        // A text of n characters whose last one is beyond U+FFFF (two wide units), random bytes
        // with SQLite's hex of them, and a narrow text of two-byte characters.
        st.ExecDirect("WITH v(b) AS MATERIALIZED (SELECT randomblob(" + count + ")) SELECT substr(replace(hex(zeroblob(" +
                      count + ")), '00', 'ab'), 1, " + std::to_string(n > 0 ? n - 1 : 0) + ") || " +
                      (n > 0 ? "'😀'" : "''") + ", b, hex(b), 'x' || substr(replace(hex(zeroblob(" + count +
                      ")), '00', 'é'), 1, " + count + ") FROM v");
        ASSERT_TRUE(st.Fetch()) << n;
        std::string expectedText;
        for (int i = 0; i + 1 < n; ++i)
            expectedText += i % 2 == 0 ? 'a' : 'b';
        if (n > 0)
            expectedText += "😀";
        std::u16string wide;
        ASSERT_TRUE(st.GetWideText(1, wide)) << n;
        EXPECT_EQ(Utf16ToUtf8(wide), expectedText) << n;
        std::string bytes;
        ASSERT_TRUE(st.GetBytes(2, bytes)) << n;
        std::string hex;
        for (const unsigned char c : bytes)
            hex += fmt::format("{:02X}", c);
        std::string sqliteHex;
        ASSERT_TRUE(st.GetCharData(3, sqliteHex)) << n;
        EXPECT_EQ(hex, sqliteHex) << n;
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(std::max(n, 1))) << n; // randomblob(0) is one byte
        std::string narrow;
        ASSERT_TRUE(st.GetCharData(4, narrow)) << n;
        std::string expectedNarrow = "x";
        for (int i = 0; i < n; ++i)
            expectedNarrow += "é";
        EXPECT_EQ(narrow, expectedNarrow) << n;
    }
}

// The driver libraries odbcinst.ini names, read through the driver manager's list of sections
// (a buffer it fills, read only as far as it wrote): every section's Driver, Driver64, Setup and
// Setup64 in file order, the ODBC section left out, against the file read line by line here.
TEST(OdbcInstaller, DriverLibrariesAreEveryLibraryTheFileNames)
{
    ASSERT_TRUE(kEnvironmentSet);
    std::vector<std::string> expected;
    std::ifstream in(orvex::testing::OdbcTestDir() + "/odbcinst.ini");
    std::string section;
    std::vector<std::pair<std::string, std::string>> keys;
    const auto flush = [&] {
        if (section.empty() || section == "ODBC")
            return;
        for (const char* key : {"Driver", "Driver64", "Setup", "Setup64"})
            for (const auto& [name, value] : keys)
                if (name == key && !value.empty()) {
                    expected.push_back(value);
                    break;
                }
    };
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            flush();
            section = line.substr(1, line.find(']') - 1);
            keys.clear();
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
            keys.emplace_back(std::string(TrimBlanks(line.substr(0, eq))), std::string(TrimBlanks(line.substr(eq + 1))));
        }
    }
    flush();
    ASSERT_GE(expected.size(), 3u); // the fixtures register several drivers
    EXPECT_EQ(OdbcDriverLibraries(), expected);
}

TEST_F(OdbcSqlite, ExecutesBatchesWithParametersAndTransactions)
{
    Statement st(connection);
    st.ExecDirect("CREATE TEMP TABLE t (id INTEGER, name TEXT, data BLOB, amount TEXT, at TEXT)");
    st.Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?)");
    st.BindParameters({std::int64_t{1}, std::string("Grüße 😀"), TBytes{0, 1, 255}, TDecimal{"-12.50"}, TNull{}});
    EXPECT_TRUE(st.Execute());
    EXPECT_EQ(st.RowCount(), 1);
    st.BindParameters({std::int64_t{2}, std::string(70000, 'x'), TBytes{}, TNull{}, TNull{}});
    st.Execute();
    st.ResetParameters();

    connection.SetAutoCommit(false);
    EXPECT_FALSE(connection.AutoCommit());
    st.ExecDirect("DELETE FROM t");
    EXPECT_EQ(st.RowCount(), 2);
    connection.Rollback();
    connection.SetAutoCommit(true);

    st.ExecDirect("SELECT id, name, data, amount, at FROM t ORDER BY id");
    auto columns = st.DescribeColumns();
    ASSERT_EQ(columns.size(), 5u);
    ASSERT_TRUE(st.Fetch());
    EXPECT_EQ(st.Int(1), std::optional<std::int64_t>(1));
    EXPECT_EQ(st.Text(2), std::optional<std::string>("Grüße 😀"));
    TBytes data;
    ASSERT_TRUE(st.GetBytes(3, data));
    EXPECT_EQ(data, (TBytes{0, 1, 255}));
    EXPECT_EQ(st.Text(4), std::optional<std::string>("-12.50"));
    EXPECT_EQ(st.Text(5), std::nullopt);
    ASSERT_TRUE(st.Fetch());
    st.Int(1);
    // Read in pieces: longer than one SQLGetData chunk.
    EXPECT_EQ(st.Text(2), std::optional<std::string>(std::string(70000, 'x')));
    EXPECT_FALSE(st.Fetch());
    st.CloseCursor();
    EXPECT_FALSE(st.MoreResults());
}

TEST_F(OdbcSqlite, EmptyTextsAndBytesAreBoundAsEmptyNotAsOneZero)
{
    // SQLite itself says what arrived: its stored type, length in bytes and hex.
    struct Case {
        const char* what;
        TVariant value;
        bool utf8;
        const char* type;
        std::int64_t bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"empty text, wide", std::string(), false, "text", 0, ""},
        {"empty text, UTF-8", std::string(), true, "text", 0, ""},
        {"empty bytes", TBytes{}, false, "blob", 0, ""},
        {"one letter, wide", std::string("a"), false, "text", 1, "61"},
        {"one letter, UTF-8", std::string("a"), true, "text", 1, "61"},
        {"one zero byte", TBytes{0}, false, "blob", 1, "00"},
        {"whole number", std::int64_t{7}, false, "integer", 1, "37"},
    };
    Statement st(connection);
    st.ExecDirect("CREATE TEMP TABLE bound (v)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        st.ExecDirect("DELETE FROM bound");
        st.Prepare("INSERT INTO bound VALUES (?)");
        st.BindParameters({c.value}, SQL_VARCHAR, c.utf8);
        st.Execute();
        st.ResetParameters();
        st.ExecDirect("SELECT typeof(v), length(CAST(v AS BLOB)), hex(v) FROM bound");
        ASSERT_TRUE(st.Fetch());
        EXPECT_EQ(st.Text(1), std::optional<std::string>(c.type));
        EXPECT_EQ(st.Int(2), std::optional<std::int64_t>(c.bytes));
        EXPECT_EQ(st.Text(3), std::optional<std::string>(c.hex));
        st.CloseCursor();
    }
}

TEST_F(OdbcSqlite, CatalogFunctionsAndDriverLists)
{
    Statement st(connection);
    st.Tables(std::nullopt, std::nullopt, std::string("Ums%"), std::string("TABLE"));
    ASSERT_TRUE(st.Fetch());
    st.Text(1);
    st.Text(2);
    EXPECT_EQ(st.Text(3), std::optional<std::string>("Umsätze"));
    EXPECT_FALSE(st.Fetch());
    st.CloseCursor();
    st.Columns(std::nullopt, std::nullopt, std::string("Umsätze"), std::nullopt);
    int columns = 0;
    while (st.Fetch())
        ++columns;
    EXPECT_EQ(columns, 2);
    st.CloseCursor();
    st.TypeInfo();
    EXPECT_TRUE(st.Fetch());
    st.CloseCursor();

    auto sources = ListDataSources(DataSourceScope::System);
    EXPECT_NE(std::find_if(sources.begin(), sources.end(),
                           [](const auto& s) { return s.name == orvex::testing::kSqliteDsn; }),
              sources.end());
    auto drivers = ListDrivers();
    auto sqlite = std::find_if(drivers.begin(), drivers.end(),
                               [](const auto& d) { return d.name == orvex::testing::kSqliteDriver; });
    ASSERT_NE(sqlite, drivers.end());
    EXPECT_NE(std::find_if(sqlite->attributes.begin(), sqlite->attributes.end(),
                           [](const auto& a) { return a.first == "Driver"; }),
              sqlite->attributes.end());
    EXPECT_TRUE(DriverHasWideCalls(std::string("DRIVER={") + orvex::testing::kPostgreSqlDriver + "};"));
    EXPECT_FALSE(DriverHasWideCalls(std::string("DRIVER={") + orvex::testing::kSqliteDriver + "};"));
}

// Puts the statement in the "needs data" state: a parameter given at execution time, never
// sent. The driver manager refuses to disconnect while a statement waits so.
void WaitForParameterData(Statement& st, SQLLEN& indicator)
{
    indicator = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(st.Handle(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st.Handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT ?")), SQL_NTS),
              SQL_NEED_DATA);
}

TEST_F(OdbcSqlite, RefusedDisconnectKeepsTheConnectionAndItsStatements)
{
    Statement st(connection);
    SQLLEN indicator = 0;
    WaitForParameterData(st, indicator);
    EXPECT_THROW(connection.Disconnect(), EOdbcError);
    EXPECT_TRUE(connection.Connected());
    ASSERT_TRUE(st.Valid());
    ASSERT_EQ(SQLCancel(st.Handle()), SQL_SUCCESS);
    st.ResetParameters();
    st.ExecDirect("SELECT 7");
    ASSERT_TRUE(st.Fetch());
    EXPECT_EQ(st.Int(1), std::optional<std::int64_t>(7));
    connection.Disconnect();
    EXPECT_FALSE(connection.Connected());
}

TEST_F(OdbcSqlite, DestroyingAConnectionThatRefusesToDisconnectIsSafe)
{
    // Statements, the open transaction and the connection go in a legal order (run under
    // valgrind or ASan: no invalid access, no handle lost).
    auto other = std::make_unique<Connection>();
    other->Connect(std::string("DSN=") + orvex::testing::kSqliteDsn + ";");
    other->SetAutoCommit(false);
    Statement st(*other);
    st.ExecDirect("CREATE TEMP TABLE pending (id INTEGER)");
    st.ExecDirect("INSERT INTO pending VALUES (1)");
    SQLLEN indicator = 0;
    WaitForParameterData(st, indicator);
    other.reset();
    EXPECT_FALSE(st.Valid());
    st.CloseCursor();
}

TEST_F(OdbcSqlite, StatementsOutlivingTheirConnectionRaiseOrDoNothing)
{
    auto st = std::make_unique<Statement>(connection);
    Statement open(connection);
    open.ExecDirect("SELECT 1 UNION ALL SELECT 2");
    ASSERT_TRUE(open.Fetch());
    connection.Disconnect();
    for (Statement* s : {st.get(), &open}) {
        EXPECT_FALSE(s->Valid());
        try {
            s->ExecDirect("SELECT 1");
            FAIL() << "no error";
        } catch (const EOdbcError& e) {
            EXPECT_EQ(e.SqlState(), "08003");
            EXPECT_NE(std::string(e.what()).find("connection has been closed"), std::string::npos);
        }
        EXPECT_THROW(s->Fetch(), EOdbcError);
        EXPECT_THROW(s->Handle(), EOdbcError);
        s->CloseCursor();
        s->Unbind();
        s->ResetParameters();
    }
    st.reset();
    // A new session of the same connection has nothing to do with the old statements.
    connection.Connect(std::string("DSN=") + orvex::testing::kSqliteDsn + ";");
    Statement fresh(connection);
    fresh.ExecDirect("SELECT 3");
    ASSERT_TRUE(fresh.Fetch());
    EXPECT_FALSE(open.Valid());
    {
        // Destroying the connection itself also lets go of its statements.
        auto gone = std::make_unique<Connection>();
        gone->Connect(std::string("DSN=") + orvex::testing::kSqliteDsn + ";");
        Statement left(*gone);
        left.ExecDirect("SELECT 1");
        gone.reset();
        EXPECT_THROW(left.Fetch(), EOdbcError);
    }
}

TEST(OdbcInstaller, UserDataSourceIsWrittenAndRemoved)
{
    ASSERT_TRUE(kEnvironmentSet);
    const std::string name = "OrvexInstallerTest" + std::to_string(::getpid());
    ConfigDataSource(DsnRequest::Add, orvex::testing::kSqliteDriver,
                     {{"DSN", name}, {"Database", orvex::testing::OdbcTestDir() + "/sqlite/orvex_test.db"}});
    auto users = ListDataSources(DataSourceScope::User);
    EXPECT_NE(std::find_if(users.begin(), users.end(), [&](const auto& s) { return s.name == name; }), users.end());
    // The entry is in this process's own user file; the shared system file is never written.
    EXPECT_NE(ReadFile(orvex::testing::UserOdbcIni()).find("[" + name + "]"), std::string::npos);
    EXPECT_EQ(ReadFile(orvex::testing::OdbcTestDir() + "/odbc.ini").find(name), std::string::npos);
    {
        Connection c;
        c.Connect("DSN=" + name + ";");
        EXPECT_TRUE(c.Connected());
    }
    ConfigDataSource(DsnRequest::Remove, orvex::testing::kSqliteDriver, {{"DSN", name}});
    users = ListDataSources(DataSourceScope::User);
    EXPECT_EQ(std::find_if(users.begin(), users.end(), [&](const auto& s) { return s.name == name; }), users.end());

    EXPECT_FALSE(IsValidDataSourceName("a[b]"));
    EXPECT_FALSE(IsValidDataSourceName(""));
    EXPECT_TRUE(IsValidDataSourceName("Orvex Test"));
    EXPECT_THROW(ConfigDataSource(DsnRequest::Add, orvex::testing::kSqliteDriver,
                                  {{"DSN", name}, {"Database", "x\r\nDriver=/tmp/evil.so"}}),
                 EOdbcInstallerError);
}

} // namespace
