// Names, types, privilege and literal texts of the MySQL model, the version features and the
// name quoting: none of these needs a server.
#include "metadata/mysql/MyClient.h"
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyTexts.h"
#include "metadata/mysql/tests/MyTestEnv.h"
#include "metadata/tests/SecretCases.h"

#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::testing;

namespace {
// GoogleTest takes ownership of a registered environment and deletes it itself, hence the plain
// new with no matching delete. The initializer runs before main, so SetUp has put the registry and
// the machine key in their temp folder before the first test starts. Nothing reads the pointer; it
// exists only to give the registration call a place at namespace scope.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new orvex::testing::TMyTestEnvironment);
}

// The number is major * 10000 + minor * 100 + patch, so 10.11.19 gives 100000 + 1100 + 19 =
// 101119. A missing part counts as zero (5.1 gives 50100), whatever follows the digits of the
// patch is dropped, and a text without digits gives 0.
TEST(MyTexts, VersionTextsBecomeNumbers)
{
    const std::pair<const char*, int> cases[] = {
        {"5.0.51a-community", 50051}, {"5.1", 50100}, {"no digits", 0}, {"10.11.19-MariaDB-0+deb12u1", 101119},
        {"3.23.6", 32306}, {"", 0}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(VersionTextToNumber(text), number) << text;
}

TEST(MyTexts, VersionFeaturesAndNameFormat)
{
    TMyDatabase db;
    // Support for the engine keyword is not one simple threshold: it is there from 40102, gone
    // again at 50000 and back at 50001. A single comparison with 40102 would fail the third row.
    // Collations hold for all four versions.
    const std::tuple<int, bool, bool> engineKeyword[] = {
        {40101, false, true}, {40102, true, true}, {50000, false, true}, {50001, true, true}};
    for (const auto& [version, engine, collations] : engineKeyword) {
        db.ServerVersionNumber = version;
        EXPECT_EQ(db.SupportsEngineKeyword(), engine) << version;
        EXPECT_EQ(db.SupportsCollations(), collations) << version;
    }
    // This version is below the one where QuoteNameByDb starts to quote, yet the format still has
    // backquotes, because the model is not connected. Only UseQuotes takes them away here.
    db.ServerVersionNumber = 32305;
    EXPECT_EQ(db.GetNameFormat(), "`%s`") << "disconnected with quotes on";
    db.UseQuotes = false;
    EXPECT_EQ(db.GetNameFormat(), "%s");
    // The connection type alone rules transactions out: the version set next is a recent one, and
    // the answer is still no.
    db.DBConnectionType = dbctHTTP;
    db.ServerVersionNumber = 50100;
    EXPECT_FALSE(db.SupportsTransactions());
}

TEST(MyTexts, NewDatabaseDefaults)
{
    TMyDatabase db;
    EXPECT_EQ(db.GetHost(), "localhost");
    EXPECT_EQ(db.GetPort(), "3306");
    EXPECT_EQ(db.GetLogin(), "root");
    EXPECT_TRUE(db.UseQuotes);
    EXPECT_TRUE(db.KeepAlive);
    EXPECT_EQ(db.ServerVersionText, "?");
    EXPECT_EQ(db.PerformanceOptions().LimitRecords, 1000);
    EXPECT_TRUE(db.PerformanceOptions().LoadAllRowsMode);
    // The two setters share the single field DBConnectionType. Switching one kind off falls back
    // to direct only if that kind is the current one, so SetUseHttp(false) must not disturb an SSH
    // connection.
    db.SetUseSSH(true);
    EXPECT_EQ(db.DBConnectionType, dbctSSH);
    db.SetUseHttp(false);
    EXPECT_EQ(db.DBConnectionType, dbctSSH) << "turning HTTP off leaves SSH alone";
    db.SetUseSSH(false);
    EXPECT_EQ(db.DBConnectionType, dbctDirect);
}

TEST(MyTexts, NamesAreQuotedByTheDatabasesRules)
{
    TMyDatabase db;
    db.ServerVersionNumber = 50100;
    // An inner backquote is doubled, a name already in backquotes is left as it is, and an empty
    // name stays empty instead of becoming a pair of backquotes.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "`plain`"}, {"a`b", "`a``b`"}, {"`done`", "`done`"}, {"", ""}};
    for (const auto& [name, quoted] : cases)
        EXPECT_EQ(QuoteNameByDb(name, &db), quoted) << name;
    // Three separate conditions leave a name bare: a server older than 3.23.6, UseQuotes switched
    // off, and no database at all. The version is raised again before UseQuotes is tested, so that
    // each condition is seen alone.
    db.ServerVersionNumber = 32305;
    EXPECT_EQ(QuoteNameByDb("old", &db), "old");
    db.ServerVersionNumber = 50100;
    db.UseQuotes = false;
    EXPECT_EQ(QuoteNameByDb("plain", &db), "plain");
    EXPECT_EQ(QuoteNameByDb("plain", nullptr), "plain");

    // Doubling depends on the version as well as on ServerOS: with the same ServerOS, 50141
    // doubles the backslash and 50104 leaves it single.
    db.ServerOS = 2;
    db.ServerVersionNumber = 50141;
    EXPECT_EQ(DoublePathSeparators("a\\b", &db), "a\\\\b");
    db.ServerVersionNumber = 50104;
    EXPECT_EQ(DoublePathSeparators("a\\b", &db), "a\\b");
}

TEST(MyTexts, LiteralsFollowTheBackslashMode)
{
    struct TCase {
        std::string text;
        bool noBackslash;
        std::string literal;
    };
    // The first two rows hold the same text: a, line feed, b, quote, c, backslash, d. With
    // backslash escapes the line feed becomes \n, the quote \' and the backslash is doubled;
    // without them only the quote changes, by doubling, since a backslash is then an ordinary
    // character. The row with the zero byte gives its length, as a plain C string would end after
    // x.
    const TCase cases[] = {
        {"a\nb'c\\d", false, "'a\\nb\\'c\\\\d'"},
        {"a\nb'c\\d", true, "'a\nb''c\\d'"},
        {std::string("x\0y", 3), false, "'x\\0y'"},
        {"\"q\"", false, "'\\\"q\\\"'"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EscapeMySqlLiteral(c.text, ftString, true, c.noBackslash), c.literal) << c.text;
    // Numeric fields pass through without quotes, even though quoting is asked for.
    EXPECT_EQ(EscapeMySqlLiteral("12", ftInteger, true), "12");

    // Every text is escaped, also one that already looks quoted.
    EXPECT_EQ(QuoteStringLiteral("'a'"), "'''a'''");
    // The trailing backslash has to be doubled, or it would escape the closing quote and leave the
    // literal open. In the mode without backslash escapes, tested next, it must stay single.
    EXPECT_EQ(QuoteStringLiteral("x\\"), "'x\\\\'");
    EXPECT_EQ(QuoteStringLiteral("x\\", true), "'x\\'");
    // An empty text gives an empty result, not a pair of quotes, so a caller that needs an empty
    // SQL string has to write it itself.
    EXPECT_EQ(QuoteStringLiteral(""), "");
    // This one adds no surrounding quotes, and it doubles the quote instead of putting a backslash
    // before it.
    EXPECT_EQ(EscapeQuotesAndBackslashes("a'\\"), "a''\\\\");

    // Each wildcard gets two backslashes because the text is read twice: the string literal turns
    // \\_ into \_, and LIKE then takes \_ as a plain underscore. With one backslash fewer the
    // result would hang on how the literal treats an unknown escape.
    EXPECT_EQ(LikePatternLiteral("a_b%c"), "'a\\\\_b\\\\%c'");
}

TEST(MyTexts, TypeTexts)
{
    // Size and attributes after the type name do not matter, and synonyms are folded: integer is
    // the same type as int, numeric the same as decimal. A name that is not recognized, here real,
    // gives myftUnknown instead of an error.
    const std::pair<const char*, TMyFieldType> fromText[] = {
        {"int(11) unsigned", myftInteger}, {"datetime", myftDateTime}, {"varchar(20)", myftVarChar},
        {"real", myftUnknown}, {"integer", myftInteger}, {"boolean", myftBoolean}, {"numeric(5,2)", myftDecimal}};
    for (const auto& [text, type] : fromText)
        EXPECT_EQ(FieldTypeFromText(text), type) << text;
    EXPECT_EQ(FieldTypeWithSize(nullptr, myftDecimal, 10, "", 2), "DECIMAL(10,2)");
    EXPECT_EQ(FieldTypeWithSize(nullptr, myftVarChar, 20, "", 0), "VARCHAR(20)");
    EXPECT_EQ(FieldTypeWithSize(nullptr, myftEnum, 0, "'a','b'", 0), "ENUM('a','b')");
    // A size of 0 means no parentheses at all, not INTEGER(0).
    EXPECT_EQ(FieldTypeWithSize(nullptr, myftInteger, 0, "", 0), "INTEGER");
    // The database is passed for its version: at 50002 the length of a BIT is dropped, while a
    // null database sets no such limit and keeps it.
    TMyDatabase old;
    old.ServerVersionNumber = 50002;
    EXPECT_EQ(FieldTypeWithSize(&old, myftBit, 5, "", 0), "BIT");
    EXPECT_EQ(FieldTypeWithSize(nullptr, myftBit, 5, "", 0), "BIT(5)");
    // The parentheses stay in this result, whereas FieldTypeWithSize above takes the enum values
    // without them and adds its own.
    EXPECT_EQ(EnumValuesFromType("enum('x','y')"), "('x','y')");
    int size = 0, scale = 0;
    bool parenthesis = false;
    // The results come back through the three references. The blank after the comma must not spoil
    // the scale, and the flag reports that a parenthesis was found.
    ParseSizeAndScale("decimal(10, 2)", size, scale, parenthesis);
    EXPECT_EQ(std::tie(size, scale, parenthesis), std::make_tuple(10, 2, true));

    // Memory is another name of the heap engine. MERGE has no value of its own here and is
    // reported as MyISAM.
    EXPECT_EQ(EngineFromText("Memory"), myttHeap);
    EXPECT_EQ(EngineFromText("MERGE"), myttMyISAM);
    EXPECT_EQ(EngineText(myttInnoDB), "InnoDB");
    EXPECT_EQ(RowFormatFromText("Dynamic"), myrfDynamic);
    // A text that is no trigger timing does not fail; it gives 1.
    EXPECT_EQ(TriggerTimingFromText("WHENEVER"), 1);
    EXPECT_EQ(TriggerEventFromText("delete"), 2);
    EXPECT_EQ(IntervalFromText("minute_second"), 15);
    // Blanks around the action are ignored.
    EXPECT_EQ(FKActionFromText(" set null "), 3);
    EXPECT_EQ(FKActionFromText("RESTRICT"), 0);
    // The code chooses the option to be read. A value ends at the next blank, so code 6 gives 100
    // and not the rest of the text, and the table list of UNION comes back without its
    // parentheses.
    const std::tuple<const char*, int, const char*> options[] = {
        {"max_rows=100 min_rows=10 row_format=DYNAMIC", 6, "100"},
        {"max_rows=100 min_rows=10 row_format=DYNAMIC", 5, "10"},
        {"max_rows=100 min_rows=10 row_format=DYNAMIC", 9, "DYNAMIC"},
        {"UNION=(t1,t2)", 7, "t1,t2"}};
    for (const auto& [text, code, value] : options)
        EXPECT_EQ(TableOptionValue(text, code), value) << code;
    // The first byte is the highest: 1 * 256 + 2 = 258.
    EXPECT_EQ(BitTextToInt64(std::string("\x01\x02", 2)), 258);
}

TEST(MyTexts, PrivilegeLists)
{
    // Each row holds the bits, the server version, the column list and the expected text. Columns
    // are attached to SELECT and INSERT but not to SHOW VIEW, which cannot take them. GrantOption
    // is never part of the text, so alone it reads as USAGE, like no bits at all, and it does not
    // disturb ALL PRIVILEGES. ALTER ROUTINE is left out at version 50002.
    const std::tuple<std::uint32_t, int, const char*, const char*> cases[] = {
        {myPriv::Select | myPriv::Insert, 50141, "a,b", "SELECT (a,b), INSERT (a,b)"},
        {0x7FFFBFF, 50141, "", "ALL PRIVILEGES"},
        {0x7FFFBFF | myPriv::GrantOption, 50141, "", "ALL PRIVILEGES"},
        {0, 50141, "", "USAGE"},
        {myPriv::GrantOption, 50141, "", "USAGE"},
        {myPriv::Execute | myPriv::AlterRoutine, 50141, "", "EXECUTE, ALTER ROUTINE"},
        {myPriv::Execute | myPriv::AlterRoutine, 50002, "", "EXECUTE"},
        {myPriv::Select | myPriv::ShowView, 50141, "c", "SELECT (c), SHOW VIEW"},
        {myPriv::Select | myPriv::Trigger, 50141, "", "SELECT, TRIGGER"},
        {0x7FFFBFF | myPriv::Trigger, 50141, "", "ALL PRIVILEGES"},
    };
    for (const auto& [bits, version, columns, text] : cases)
        EXPECT_EQ(PrivilegeText(bits, version, columns), text) << bits;
}

TEST(MyTexts, ScriptsSplitIntoStatementsAndMessagesHidePasswords)
{
    // Semicolons that must not split stand in a string, in the nested blocks of the procedure
    // body, in a line comment and in a block comment. The IF and CASE blocks each have their own
    // end, which must not be taken for the end of the procedure. The leading comment counts as
    // part of the insert, so three statements remain.
    const std::string script =
        "create table t (a int);\n"
        "create procedure p() begin if 1 then select ';'; end if; case when 1 then select 1; end case; end;\n"
        "-- a comment; with a semicolon\n"
        "insert into t values (1) /* ; */;";
    const std::vector<std::string> statements = SplitMySqlScript(script);
    // An assertion, not an expectation, because the lines below index into the vector.
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[1].substr(0, 23), "create procedure p() be");
    EXPECT_EQ(statements[2].find("insert"), statements[2].find("insert into t"));

    const std::pair<const char*, const char*> masks[] = {
        // Read without backslash escapes, the string ends at \' and the rest is a string never
        // closed: what either reading takes for the password is hidden.
        {"CREATE USER 'u'@'h' IDENTIFIED BY 'se''cr\\'et';", "CREATE USER 'u'@'h' IDENTIFIED BY '***'***"},
        {"set password = PASSWORD(\"x\")", "set password = PASSWORD(\"***\")"},
        {"select 1", "select 1"}};
    for (const auto& [text, masked] : masks)
        EXPECT_EQ(MaskPasswordLiterals(text), masked);
}

// Every form in which a server takes a password, read as the server reads statements, is masked
// in messages; the rest of the statement stays readable, and statements without one pass as
// they are.
TEST(MyTexts, MessagesHideEveryFormOfPasswordTheServerTakes)
{
    for (const TSecretCase& c : StatementSecretCases()) {
        SCOPED_TRACE(c.Name);
        const std::string masked = MaskPasswordLiterals(c.Text);
        EXPECT_EQ(SecretTrace(masked, c.Secrets), "") << masked;
        // The marker must be there as well, so that a result which merely lost the text does not
        // pass.
        EXPECT_NE(masked.find("***"), std::string::npos) << masked;
        // A script of several statements, and a server message quoting one.
        const std::string script = "SELECT 1;\n" + c.Text + ";\nSELECT 2";
        EXPECT_EQ(SecretTrace(MaskPasswordLiterals(script), c.Secrets), "");
        // Servers quote only a piece of the failing statement. This piece starts a third of the
        // way in and has at most 80 characters, so it may begin after the words that announce a
        // password, or inside the password itself. It cannot be masked from its own text alone,
        // which is why MaskStatementSecrets also gets the script.
        const std::string quoted = "You have an error in your SQL syntax; check the manual near '" +
                                   c.Text.substr(c.Text.size() / 3, 80) + "' at line 1";
        EXPECT_EQ(SecretTrace(MaskStatementSecrets(quoted, script), c.Secrets), "") << quoted;
    }
    // What the masking keeps.
    EXPECT_EQ(MaskPasswordLiterals("CREATE USER 'u'@'h' IDENTIFIED WITH mysql_native_password BY 'x' REQUIRE NONE"),
              "CREATE USER 'u'@'h' IDENTIFIED WITH mysql_native_password BY '***' REQUIRE NONE");
    EXPECT_EQ(MaskPasswordLiterals("CHANGE MASTER TO MASTER_USER='u', MASTER_PASSWORD='x', MASTER_PORT=1"),
              "CHANGE MASTER TO MASTER_USER='u', MASTER_PASSWORD='***', MASTER_PORT=1");
    EXPECT_EQ(MaskPasswordLiterals("SET PASSWORD FOR 'u'@'h' = 'x'"), "SET PASSWORD FOR 'u'@'h' = '***'");
    // These mention passwords without containing one: the words stand inside strings, or the
    // clause takes no literal, as with EXPIRE and RANDOM PASSWORD. The last one also has a comment
    // opening inside a string, which must not be read as a comment.
    for (const char* plain : {"SELECT 'password' FROM t", "INSERT INTO t (a, b) VALUES ('x', 2)", "KILL CONNECTION 5",
                              "ALTER USER u PASSWORD EXPIRE INTERVAL 90 DAY", "CREATE USER u IDENTIFIED BY RANDOM PASSWORD",
                              "SELECT '/*M!' AS a, 'IDENTIFIED BY x'"})
        EXPECT_EQ(MaskPasswordLiterals(plain), plain);
    // A secret the server repeats in its own message (a connection text cut at 64 characters).
    const std::string federated = "CREATE TABLE f (a INT) ENGINE=FEDERATED CONNECTION='mysql://u:Zx81secretpw@h/d/t'";
    EXPECT_EQ(MaskStatementSecrets("The data source connection string 'mysql://u:Zx81secretpw@h/d/t' is not in the "
                                   "correct format",
                                   federated)
                  .find("Zx81"),
              std::string::npos);
    // The message is cut inside the password, so a search for the whole secret would find nothing;
    // its beginning, Zx81secr, has to be recognized as well.
    EXPECT_EQ(MaskStatementSecrets("Can't create federated table: 'mysql://u:Zx81secr'", federated).find("Zx81"),
              std::string::npos);
}

TEST(MyTexts, PasswordsAreStoredSealed)
{
    TMyDatabase db;
    db.SetPassword("db secret");
    db.SetSSHPassword("ssh secret");
    for (const char* name : {"Password", "SSHPassword"}) {
        const TPropInfo* prop = TMyDatabase::ClassProperties().Find(name);
        ASSERT_NE(prop, nullptr) << name;
        const std::string stored = prop->GetStr(db);
        // The property gives the stored form, which starts with the marker, while GetPassword
        // gives the plain text. Searching with rfind from position 0 tests for a prefix only.
        EXPECT_EQ(stored.rfind(ProtectedPasswordMarker, 0), 0u) << name;
        EXPECT_EQ(stored.find("secret"), std::string::npos) << name;
        // Writing the stored text into a second model must bring the plain password back, so the
        // property setter undoes what the getter did.
        TMyDatabase copy;
        prop->SetStr(copy, stored);
        EXPECT_EQ(std::string(name) == "Password" ? copy.GetPassword() : copy.GetSSHPassword(),
                  std::string(name) == "Password" ? "db secret" : "ssh secret");
    }
}

// MySQL names in backquotes: a backquote inside a name never ends it early.
TEST(MyTexts, NamesDoubleTheirInnerBackquotes)
{
    struct Case {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"plain", "`plain`"},
        {"a`b", "`a``b`"},
        {"`a`b`", "```a``b```"},      // not a quoted name: its inner backquote is single
        {"`a``b`", "`a``b`"},         // already quoted
        {"x`; DROP TABLE t; --", "`x``; DROP TABLE t; --`"},
        {"`", "````"},
    };
    // A name counts as already quoted only if its inner backquotes come in pairs. A single
    // backquote is not a quoted empty name: it is doubled and enclosed, which makes four.
    for (const auto& c : cases)
        EXPECT_EQ(QuoteMySqlName(c.name, 50000), c.quoted) << c.name;
    EXPECT_EQ(QuoteMySqlName("a`b", 32305), "a`b") << "servers before 3.23.6 know no quoting";
}

TEST(MyTexts, FieldLiteralsAndVersionedNames)
{
    EXPECT_EQ(QuoteMySqlName("a`b", 50000), "`a``b`");
    EXPECT_EQ(QuoteMySqlName("`done`", 50000), "`done`");
    EXPECT_EQ(QuoteMySqlName("plain", 32305), "plain");
    EXPECT_EQ(QuoteMySqlName("", 50000), "");
    // The day before 1899-12-30 stands for the zero date of MySQL.
    EXPECT_EQ(FieldToMySqlLiteral(ftDate, TTimestamp{1899, 12, 29}), "0000-00-00");
    // A date and time at midnight is written as the date alone; the case with 04:05:06 shows the
    // full form.
    EXPECT_EQ(FieldToMySqlLiteral(ftDateTime, TTimestamp{2001, 2, 3}), "2001-02-03");
    EXPECT_EQ(FieldToMySqlLiteral(ftTime, TTimestamp{1899, 12, 30, 4, 5, 6}), "04:05:06");
    EXPECT_EQ(FieldToMySqlLiteral(ftDateTime, TTimestamp{2001, 2, 3, 4, 5, 6}), "2001-02-03 04:05:06");
    EXPECT_EQ(FieldToMySqlLiteral(ftFloat, 3.0), "3");
    EXPECT_EQ(FieldToMySqlLiteral(ftFloat, 2.5), "2.5");
    EXPECT_EQ(FieldToMySqlLiteral(ftBoolean, true), "True");
    // The quote is doubled here, unlike in EscapeMySqlLiteral, which puts a backslash before it;
    // the tab still becomes a backslash escape.
    EXPECT_EQ(FieldToMySqlLiteral(ftString, std::string("it's\t")), "'it''s\\t'");
    // A null value gives the bare word NULL, although the field type is a string.
    EXPECT_EQ(FieldToMySqlLiteral(ftString, TNull()), "NULL");
}
