// The ADO layer against real drivers: SQLite through the SQLite ODBC driver, FreeTDS for the
// connect failure, and the recording driver standing in for SQL Server (which cannot run here).
#include "platform/ado/Ado.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

using namespace orvex;
using namespace orvex::recorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string Pair(const TAdoTarget& t, const std::string& key)
{
    for (const auto& [k, v] : odbc::ParseConnectionString(t.OdbcConnectionString))
        if (SameTextAscii(k, key))
            return v;
    return "<none>";
}

} // namespace

// ---------------------------------------------------------------- connection strings

// The one reader of "Name=value;" strings: every quoting form of both string kinds, checked
// against the values and raw spans written out by hand.
TEST(AdoConnectionString, ReaderQuotingTable)
{
    // The expected pairs hold decoded values, while raw holds the exact source span with quotes
    // and blanks. In PWD={a;b}}c} the doubled brace stands for one, so the value is a;b}c and the
    // span is still {a;b}}c}. The two flags default to the well-formed case, so only the odd rows
    // spell them out.
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> pairs; // name, value
        std::vector<std::string> raw;                             // the raw value spans
        bool closed = true;                                       // every quote closed
        bool textAfter = false;                                   // text after a closing quote
    } cases[] = {
        {"a=1;b=2", {{"a", "1"}, {"b", "2"}}, {"1", "2"}},
        {" ; a = x y ;;b=;", {{"a", "x y"}, {"b", ""}}, {" x y ", ""}},
        {"PWD={a;b}}c};UID=u", {{"PWD", "a;b}c"}, {"UID", "u"}}, {"{a;b}}c}", "u"}},
        {"Password=\"q;\"\"q\" ;x=1", {{"Password", "q;\"q"}, {"x", "1"}}, {"\"q;\"\"q\" ", "1"}},
        {"password='it''s;here';y=2", {{"password", "it's;here"}, {"y", "2"}}, {"'it''s;here'", "2"}},
        {"k= { sp } tail;z=9", {{"k", " sp "}, {"z", "9"}}, {" { sp } tail", "9"}, true, true},
        {"Password='ab'cd;z=9", {{"Password", "ab"}, {"z", "9"}}, {"'ab'cd", "9"}, true, true},
        {"a={x} \t\r\n;b=\"y\"\n", {{"a", "x"}, {"b", "y"}}, {"{x} \t\r\n", "\"y\"\n"}},
        {"Extended Properties=\"DRIVER={x};DSN=d\"", {{"Extended Properties", "DRIVER={x};DSN=d"}},
         {"\"DRIVER={x};DSN=d\""}},
        {"novalue;a=b=c", {{"a", "b=c"}}, {"b=c"}},
        {"=v;{n}=w", {{"", "v"}, {"{n}", "w"}}, {"v", "w"}},
        {"a=x'y\"z{;b=}", {{"a", "x'y\"z{"}, {"b", "}"}}, {"x'y\"z{", "}"}},
        {"Password=\"open;x=1", {{"Password", "open;x=1"}}, {"\"open;x=1"}, false},
        {"PWD={a}};b", {{"PWD", "a};b"}}, {"{a}};b"}, false},
    };
    for (const Case& c : cases) {
        const auto attributes = ReadConnectionAttributes(c.text);
        // Fatal on purpose: the loop below indexes pairs and raw by the attribute's position, and
        // a different count would read past their ends.
        ASSERT_EQ(attributes.size(), c.pairs.size()) << c.text;
        bool closed = true, textAfter = false;
        for (std::size_t k = 0; k < attributes.size(); ++k) {
            const auto& a = attributes[k];
            EXPECT_EQ(a.Name, c.pairs[k].first) << c.text;
            EXPECT_EQ(a.Value, c.pairs[k].second) << c.text;
            // ValueBegin and ValueEnd are offsets into the original text, the end exclusive. In
            // "a=1;b=2" the first span is 2 to 3, giving "1".
            EXPECT_EQ(std::string_view(c.text).substr(a.ValueBegin, a.ValueEnd - a.ValueBegin), c.raw[k]) << c.text;
            // Flags are folded over the whole string: one unclosed quote makes closed false, and
            // one attribute with text after its quote makes textAfter true.
            closed = closed && a.Closed;
            textAfter = textAfter || a.TextAfterQuote;
        }
        EXPECT_EQ(closed, c.closed) << c.text;
        EXPECT_EQ(textAfter, c.textAfter) << c.text;
        // The reader reports irregular quoting through flags and still returns values, whereas the
        // OLE DB parser must refuse the same strings. Well-formed ones have to give identical
        // pairs from both.
        if (c.closed && !c.textAfter)
            EXPECT_EQ(ParseOleDbConnectionString(c.text), c.pairs) << c.text;
        else
            EXPECT_THROW(ParseOleDbConnectionString(c.text), EDatabaseError) << c.text;
    }
    // A refusal names the attribute; the text after the closer is not dropped unseen.
    for (const char* text : {"User ID=sa;Password='ab'cd", "User ID=sa;Password=\"ab"}) {
        try {
            ParseOleDbConnectionString(text);
            ADD_FAILURE() << text;
        } catch (const EDatabaseError& e) {
            EXPECT_THAT(e.what(), HasSubstr("'Password'")) << text;
        }
    }
}

// Checks how OLE DB attributes map to a FreeTDS string. The driver name is set through a free
// function, not on the target, so it is set before any translation and reset at the end to keep it
// from reaching later tests.
TEST(AdoConnectionString, SqlServerProvidersBecomeFreeTdsStrings)
{
    SetSqlServerOdbcDriver("FreeTDS");
    struct Case {
        std::string input;
        std::string server, port, database, uid, pwd, trusted;
    };
    // "tcp:db1,1444" loses its prefix and splits into server db1 and port 1444. Integrated
    // security gives Trusted_Connection=Yes and drops both user and password even though the input
    // has them. "(local)" and "." both become localhost, and an instance name after the backslash
    // is kept.
    const Case cases[] = {
        {"Provider=SQLOLEDB.1;Data Source=db1;Initial Catalog=shop;User ID=sa;Password=pw", "db1", "<none>", "shop", "sa", "pw", "<none>"},
        {"Provider=SQLNCLI10;Data Source=tcp:db1,1444;Initial Catalog=shop;Integrated Security=SSPI;User ID=x;Password=y", "db1", "1444", "shop", "<none>", "<none>", "Yes"},
        {"Provider=sqlncli;Server=(local)\\SQLEXPRESS;Database=a b", "localhost\\SQLEXPRESS", "<none>", "a b", "<none>", "<none>", "<none>"},
        {"Data Source=.;User ID=sa;Password=\"p;w}d\"", "localhost", "<none>", "<none>", "sa", "p;w}d", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The last case names no provider in its string, so the second argument supplies one; the
        // others pass none and rely on their own Provider attribute.
        TAdoTarget t = TranslateAdoConnectionString(c.input, c.input.find("Provider") == std::string::npos ? "SQLOLEDB" : "");
        EXPECT_TRUE(t.SqlServer);
        EXPECT_EQ(Pair(t, "DRIVER"), "FreeTDS");
        EXPECT_EQ(Pair(t, "SERVER"), c.server);
        EXPECT_EQ(Pair(t, "PORT"), c.port);
        EXPECT_EQ(Pair(t, "DATABASE"), c.database);
        EXPECT_EQ(Pair(t, "UID"), c.uid);
        EXPECT_EQ(Pair(t, "PWD"), c.pwd);
        EXPECT_EQ(Pair(t, "Trusted_Connection"), c.trusted);
        EXPECT_EQ(Pair(t, "TDS_Version"), "7.4");
        EXPECT_EQ(Pair(t, "ClientCharset"), "UTF-8");
    }
    SetSqlServerOdbcDriver("");
}

// The native providers take a native SQL Server driver when one is installed, else FreeTDS;
// SQLOLEDB always takes FreeTDS.
TEST(AdoConnectionString, NativeProvidersPreferTheNativeDriver)
{
    SetSqlServerOdbcDriver("FreeTDS");
    const std::string cs = "Data Source=db1,1444;Initial Catalog=shop;User ID=sa;Password=pw";
    // The expected columns show the two dialects: a native driver keeps "db1,1444" together in
    // SERVER and gets neither PORT nor TDS_Version, while FreeTDS gets db1, 1444 and version 7.4
    // as separate attributes.
    const struct {
        const char* Native;   // the native driver installed ("" for none)
        const char* Provider;
        const char* Driver, *Server, *Port, *Tds;
    } cases[] = {
        {"ODBC Driver 18 for SQL Server", "SQLNCLI10", "ODBC Driver 18 for SQL Server", "db1,1444", "<none>", "<none>"},
        {"ODBC Driver 18 for SQL Server", "MSOLEDBSQL", "ODBC Driver 18 for SQL Server", "db1,1444", "<none>", "<none>"},
        {"ODBC Driver 18 for SQL Server", "SQLOLEDB", "FreeTDS", "db1", "1444", "7.4"},
        {"", "SQLNCLI", "FreeTDS", "db1", "1444", "7.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Provider) + " with '" + c.Native + "'");
        SetSqlServerNativeOdbcDriver(c.Native);
        TAdoTarget t = TranslateAdoConnectionString(cs, c.Provider);
        EXPECT_EQ(Pair(t, "DRIVER"), c.Driver);
        EXPECT_EQ(Pair(t, "SERVER"), c.Server);
        EXPECT_EQ(Pair(t, "PORT"), c.Port);
        EXPECT_EQ(Pair(t, "TDS_Version"), c.Tds);
        EXPECT_EQ(Pair(t, "PWD"), "pw");
        const auto names = AdoProviderNames();
        // SQLNCLI must be listed exactly when a native driver is set, so the provider list has to
        // follow the setting made in this same pass.
        EXPECT_EQ(std::find(names.begin(), names.end(), "SQLNCLI") != names.end(), *c.Native != 0);
    }
    SetSqlServerNativeOdbcDriver("");
    SetSqlServerOdbcDriver("");
    for (const char* name : {"ODBC Driver 17 for SQL Server", "SQL Server Native Client 11.0", "odbc driver 18 FOR SQL SERVER"})
        EXPECT_TRUE(IsNativeSqlServerDriverName(name)) << name;
    // Near misses: "SQL Server" alone and an ODBC driver for another database share words with the
    // native names but must not count as native.
    for (const char* name : {"FreeTDS", "SQL Server", "ODBC Driver for PostgreSQL", "OrvexRecorder"})
        EXPECT_FALSE(IsNativeSqlServerDriverName(name)) << name;
}

// The quoted password contains text that looks like a DRIVER attribute. It must come out as one
// PWD value, so parsing the result again finds a single DRIVER and the password unchanged.
TEST(AdoConnectionString, AValueCannotAddAttributes)
{
    SetSqlServerOdbcDriver("FreeTDS");
    TAdoTarget t = TranslateAdoConnectionString("Provider=SQLOLEDB;Data Source=db;User ID=sa;Password='x;DRIVER=evil;y'");
    auto pairs = odbc::ParseConnectionString(t.OdbcConnectionString);
    int drivers = 0;
    // SameTextAscii yields a truth value that adds 0 or 1, which counts the DRIVER attributes
    // whatever their case.
    for (const auto& [k, v] : pairs)
        drivers += SameTextAscii(k, "DRIVER");
    EXPECT_EQ(drivers, 1);
    EXPECT_EQ(Pair(t, "PWD"), "x;DRIVER=evil;y");
    EXPECT_THAT(MaskConnectionSecrets(t.OdbcConnectionString), Not(HasSubstr("evil")));
    SetSqlServerOdbcDriver("");
}

// Covers a long key that merely ends in Password, a double-quoted value, and a lower-case pwd in
// braces. The last two hold a semicolon inside the quotes.
TEST(AdoConnectionString, MaskingHidesEveryPasswordKeyInBothForms)
{
    const std::string cases[] = {
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb;Jet OLEDB:Database Password=s3cret",
        "Provider=SQLOLEDB;Data Source=db;User ID=sa;Password=\"s3;cret\"",
        "DSN=x;UID=u;pwd={s3;cret}",
    };
    for (const auto& cs : cases) {
        const std::string masked = MaskConnectionSecrets(cs);
        EXPECT_THAT(masked, Not(HasSubstr("s3"))) << cs;
        EXPECT_THAT(masked, HasSubstr("***")) << cs;
    }
    // The OLE DB parser refuses a string with an open quote, but masking must still hide its
    // value, since a rejected string may also be shown or logged.
    EXPECT_THAT(MaskConnectionSecrets("Password=\"open"), Not(HasSubstr("open")));
}

TEST(AdoConnectionString, OtherProviders)
{
    TAdoTarget odbc = TranslateAdoConnectionString("Provider=MSDASQL.1;Persist Security Info=False;Data Source=shop;User ID=u;Password=p");
    EXPECT_EQ(odbc.Kind, TAdoTargetKind::Odbc);
    EXPECT_FALSE(odbc.SqlServer);
    EXPECT_EQ(Pair(odbc, "DSN"), "shop");
    EXPECT_EQ(Pair(odbc, "UID"), "u");
    EXPECT_EQ(Pair(odbc, "Persist Security Info"), "<none>");

    // Extended Properties already holds a full ODBC string, so it has to come through unchanged
    // rather than being rebuilt from attributes.
    TAdoTarget wrapped = TranslateAdoConnectionString("Provider=MSDASQL;Extended Properties=\"DRIVER={SQLite3};Database=/tmp/a.db\"");
    EXPECT_EQ(wrapped.OdbcConnectionString, "DRIVER={SQLite3};Database=/tmp/a.db");

    TAdoTarget access = TranslateAdoConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/a.mdb;Jet OLEDB:Database Password=s");
    EXPECT_EQ(access.Kind, TAdoTargetKind::Access);
    EXPECT_EQ(access.AccessFile, "/data/a.mdb");
    EXPECT_EQ(access.AccessDatabasePassword, "s");

    TAdoTarget timeout = TranslateAdoConnectionString("Provider=SQLOLEDB;Data Source=x;Connect Timeout=7");
    EXPECT_EQ(timeout.ConnectTimeout, 7);

    try {
        TranslateAdoConnectionString("Provider=OraOLEDB.Oracle;Data Source=x");
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Provider 'OraOLEDB.Oracle' is not available"));
    }
    EXPECT_THROW(TranslateAdoConnectionString("Provider=SQLOLEDB;Password=\"open"), EDatabaseError);
    // The part after the comma must be a number; 14x3 is refused instead of being cut to 14.
    EXPECT_THROW(TranslateAdoConnectionString("Provider=SQLOLEDB;Data Source=db,14x3"), EDatabaseError);
}

// ---------------------------------------------------------------- against the recording driver

class AdoRecorded : public ::testing::Test {
protected:
    // Declared before con because C++ destroys members in reverse order: the connection goes
    // first, while the recorder session still exists.
    RecorderSession rec;
    TADOConnection con;
    // Applies the session before connecting. Tests that need answers add their rules to
    // rec.Script() before calling this.
    void Open()
    {
        rec.Apply();
        con.SetConnectionString(rec.AdoConnectionString("shop"));
        con.Open();
    }
};

// The connect call is read back from the recorder's log, where PWD must show as *** and the clear
// password must not appear. The fixed attribute order is part of the check. Closing the connection
// has to leave DISCONNECT as the last entry.
TEST_F(AdoRecorded, SqlServerStringReachesTheDriverWithoutThePassword)
{
    Open();
    EXPECT_TRUE(con.Connected());
    EXPECT_EQ(con.Provider(), "SQLOLEDB");
    auto calls = rec.Log().Calls({"CONNECT"});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0].Text, HasSubstr("DRIVER=OrvexRecorder;SERVER=recorder;DATABASE=shop;UID=sa;PWD=***"));
    EXPECT_THAT(calls[0].Text, HasSubstr("TDS_Version=7.4;ClientCharset=UTF-8"));
    EXPECT_THAT(calls[0].Text, Not(HasSubstr("secret")));
    con.Close();
    EXPECT_FALSE(con.Connected());
    EXPECT_EQ(rec.Log().Summary().back(), "DISCONNECT");
}

TEST_F(AdoRecorded, BatchCountsAreSummedAndEveryErrorIsReported)
{
    // The expected total is 2 + 5 = 7. The result set adds nothing and the closing -1 means no
    // count; adding it blindly would give 6. One prefix rule answers the whole batch, since the
    // batch goes out as a single statement.
    rec.Script().OnPrefix("INSERT INTO good").RowCount(2).RowCount(5).Columns({{"x", "int"}}).Row({std::int64_t(1)}).RowCount(-1);
    // An error is followed by another count and a second error, so the code under test must keep
    // fetching results after the first failure to collect both.
    rec.Script().OnPrefix("INSERT INTO bad").RowCount(1).Error("23000", 2627, "Violation of PRIMARY KEY constraint 'pk'.")
        .RowCount(1).Error("22001", 8152, "String or binary data would be truncated.");
    Open();
    std::vector<std::string> completed;
    // Runs after failures as well as successes. Error is read only when the status is not esOK.
    con.OnExecuteComplete = [&](TExecuteCompleteEvent& e) {
        completed.push_back(e.Status == esOK ? "ok " + std::to_string(e.RecordsAffected) : std::string("errors: ") + e.Error->what());
    };
    EXPECT_EQ(con.Execute("INSERT INTO good VALUES (1); INSERT INTO good VALUES (2)"), 7);
    try {
        con.Execute("INSERT INTO bad ...");
        FAIL() << "a later failure read as success";
    } catch (const EOleException& e) {
        // Fatal, because the checks below index both errors. SqlState() of the exception is that
        // of the first error, and what() joins the descriptions with CRLF in the order they
        // arrived.
        ASSERT_EQ(e.Errors().size(), 2u);
        EXPECT_EQ(e.SqlState(), "23000");
        EXPECT_EQ(e.Errors()[0].NativeError, 2627);
        EXPECT_EQ(e.Errors()[0].Description, "Violation of PRIMARY KEY constraint 'pk'.");
        EXPECT_EQ(e.Errors()[1].SqlState, "22001");
        EXPECT_STREQ(e.what(), "Violation of PRIMARY KEY constraint 'pk'.\r\nString or binary data would be truncated.");
    }
    // One event for each Execute call, not one for each result in the batch.
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0], "ok 7");
    EXPECT_THAT(completed[1], HasSubstr("errors: Violation of PRIMARY KEY"));
}

TEST_F(AdoRecorded, WillExecuteMayRewriteOrCancel)
{
    Open();
    // The handler gets the event by reference, and its changes to Source and Status take effect
    // before anything is sent.
    con.OnWillExecute = [](TWillExecuteEvent& e) {
        if (e.Source == "cancel me")
            e.Status = esCancel;
        else
            e.Source = "SET NOCOUNT ON; " + e.Source;
    };
    con.Execute("DELETE FROM t");
    EXPECT_THROW(con.Execute("cancel me"), EOleException);
    // Non-ASCII text written as UTF-8 bytes, an accented letter and the euro sign, must reach the
    // driver and its log unchanged. The cancelled statement in between must leave no log entry.
    con.Execute("INSERT INTO t VALUES (N'Caf\xC3\xA9 \xE2\x82\xAC')");
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("SET NOCOUNT ON; DELETE FROM t",
                                                    "SET NOCOUNT ON; INSERT INTO t VALUES (N'Caf\xC3\xA9 \xE2\x82\xAC')"));
}

TEST_F(AdoRecorded, TransactionsAndTimeoutsReachTheDriver)
{
    // Times(1) uses the rule up on the first commit, so the later commit finds no rule and
    // succeeds.
    rec.Script().OnCommit().Times(1).Error("40001", 1205, "Transaction was deadlocked.");
    Open();
    EXPECT_FALSE(con.InTransaction());
    EXPECT_EQ(con.BeginTrans(), 1);
    // Transactions do not nest: a second BeginTrans is refused and leaves the first one open.
    EXPECT_THROW(con.BeginTrans(), EOleException);
    con.Execute("UPDATE a SET x = 1");
    // The failed commit leaves the transaction for the caller to roll back.
    EXPECT_THROW(con.CommitTrans(), EOleException);
    EXPECT_TRUE(con.InTransaction());
    con.RollbackTrans();
    // After the rollback no transaction is open, so this commit is refused before it reaches the
    // driver. That is why the log below has no extra COMMIT.
    EXPECT_THROW(con.CommitTrans(), EOleException);
    con.BeginTrans();
    TAdoCommand cmd(con);
    cmd.CommandText = "UPDATE b SET y = 2";
    cmd.CommandTimeout = 5;
    cmd.Execute();
    con.CommitTrans();
    con.BeginTrans();
    con.Close();   // an open transaction is rolled back
    // The first COMMIT is the failed one, and AUTOCOMMIT ON comes only after the ROLLBACK that
    // ends that transaction. The final ROLLBACK comes from Close and is not followed by AUTOCOMMIT
    // ON.
    EXPECT_THAT(rec.Log().Activity(),
                ElementsAre("AUTOCOMMIT OFF", "EXEC UPDATE a SET x = 1", "COMMIT", "ROLLBACK", "AUTOCOMMIT ON",
                            "AUTOCOMMIT OFF", "EXEC UPDATE b SET y = 2", "COMMIT", "AUTOCOMMIT ON", "AUTOCOMMIT OFF",
                            "ROLLBACK"));
    std::vector<std::string> timeouts;
    for (const RecordedCall& c : rec.Log().Calls({"STMTATTR"}))
        timeouts.push_back(c.Text);
    // 30 was used by con.Execute, where no timeout was set, and 5 comes from the command's own
    // CommandTimeout.
    EXPECT_THAT(timeouts, ElementsAre("QUERY_TIMEOUT=30", "QUERY_TIMEOUT=5"));
}

TEST_F(AdoRecorded, ForwardOnlyRecordsetReadsTypedFieldsAndTheRestOfTheBatch)
{
    // The batch answers with a count, then rows, then an error. Opening has to step over the count
    // to reach the rows and keep it as RecordsAffected, while the error must stay unseen until the
    // rows have been read.
    rec.Script().OnPrefix("SELECT name")
        .RowCount(3)
        .Columns({{"name", "sysname"}, {"id", "int"}, {"crdate", "datetime"}, {"size", "decimal(10,2)"}, {"flag", "bit"}})
        .Row({std::string("orders"), std::int64_t(5), TTimestamp{2001, 2, 3, 4, 5, 6, 0}, TDecimal{"1.50"}, true})
        .Row({std::string("lines"), TNull(), TNull(), TNull(), false})
        .Error("42000", 50000, "raised after the rows");
    Open();
    auto rs = con.OpenRecordset("SELECT name, id FROM sys.objects");
    EXPECT_EQ(rs->RecordsAffected(), 3);
    ASSERT_EQ(rs->FieldCount(), 5);
    EXPECT_EQ(rs->FieldDef(0).Type, adVarWChar);
    EXPECT_EQ(rs->FieldDef(2).Type, adDBTimeStamp);
    EXPECT_EQ(rs->FieldDef(3).Type, adNumeric);
    EXPECT_EQ(rs->FieldDef(3).NumericScale, 2);
    // A forward-only recordset cannot know its size in advance, so it reports -1 rather than a
    // count.
    EXPECT_EQ(rs->RecordCount(), -1);
    ASSERT_FALSE(rs->Eof());
    // Field names are found without regard to case: the column is called name.
    EXPECT_EQ(rs->FieldByName("NAME").AsString(), "orders");
    EXPECT_EQ(rs->Field(1).AsInteger(), 5);
    EXPECT_EQ(rs->FieldByName("crdate").AsString(), "2001-02-03 04:05:06");
    EXPECT_EQ(std::get<TDecimal>(rs->FieldByName("size").Value()).text, "1.50");
    EXPECT_TRUE(rs->FieldByName("flag").AsBoolean());
    EXPECT_THROW(rs->FieldByName("missing"), EDatabaseError);
    // Going back is refused in this mode, and the refusal leaves the current row in place, as the
    // MoveNext after it shows.
    EXPECT_THROW(rs->MoveFirst(), EDatabaseError);
    rs->MoveNext();
    EXPECT_TRUE(rs->Field(1).IsNull());
    // NULL converts to 0 here, so only IsNull tells it from a real zero.
    EXPECT_EQ(rs->Field(1).AsInteger(), 0);
    EXPECT_EQ(rs->RecNo(), 2);
    // The statement after the rows fails: reaching the end reports it.
    EXPECT_THROW(rs->MoveNext(), EOleException);
    // Although MoveNext threw, the recordset stands at its end, so a caller that catches the error
    // does not read the last row again.
    EXPECT_TRUE(rs->Eof());
}

TEST_F(AdoRecorded, StaticRecordsetMovesFreely)
{
    rec.Script().OnPrefix("SELECT").Columns({{"n", "int"}}).Row({std::int64_t(1)}).Row({std::int64_t(2)}).Row({std::int64_t(3)});
    Open();
    TAdoCommand cmd(con);
    cmd.CommandText = "SELECT n FROM t";
    // With ctStatic the number of rows is known at once, and moves work in both directions, unlike
    // in the forward-only test above.
    auto rs = cmd.Open(ctStatic);
    EXPECT_EQ(rs->RecordCount(), 3);
    rs->MoveLast();
    EXPECT_EQ(rs->Field(0).AsInteger(), 3);
    rs->MovePrevious();
    EXPECT_EQ(rs->RecNo(), 2);
    // Starts again from the first row after moving about, which shows that earlier moves use up no
    // rows.
    rs->MoveFirst();
    EXPECT_EQ(rs->Field(0).AsInteger(), 1);
    std::vector<std::int64_t> seen;
    for (; !rs->Eof(); rs->MoveNext())
        seen.push_back(rs->Field(0).AsInteger());
    EXPECT_THAT(seen, ElementsAre(1, 2, 3));
    // No rule matches UPDATE, so the answer is a bare count of -1. Opening a recordset on a
    // statement without a result set is an error, not an empty recordset.
    EXPECT_THROW(con.OpenRecordset("UPDATE t SET n = 1"), EDatabaseError);
}

// The recordset is still held by the test when its connection closes. It must turn inactive and
// report its end rather than go on reading from a closed connection, and running a statement
// afterwards must throw.
TEST_F(AdoRecorded, ClosingTheConnectionClosesItsRecordsets)
{
    rec.Script().OnPrefix("SELECT").Columns({{"n", "int"}}).Row({std::int64_t(1)}).Row({std::int64_t(2)});
    Open();
    auto rs = con.OpenRecordset("SELECT n FROM t");
    con.Close();
    EXPECT_FALSE(rs->Active());
    EXPECT_TRUE(rs->Eof());
    EXPECT_THROW(con.Execute("SELECT 1"), EDatabaseError);
}

// ---------------------------------------------------------------- SQLite through its ODBC driver

class AdoSqlite : public ::testing::Test {
protected:
    std::string file;
    TADOConnection con;
    void SetUp() override
    {
        // The process id keeps test processes running at the same time from sharing a database
        // file.
        file = (std::filesystem::temp_directory_path() / ("orvex-ado-" + std::to_string(getpid()) + ".db")).string();
        // Clears a file left by an earlier process with the same id; remove does nothing when the
        // file does not exist.
        std::filesystem::remove(file);
        con.SetConnectionString("Provider=MSDASQL;Extended Properties=\"DRIVER={SQLite3};Database=" + file + "\"");
        con.Open();
    }
    void TearDown() override
    {
        // Closed before the file is removed, so the driver no longer holds it open.
        con.Close();
        std::filesystem::remove(file);
    }
    // Needs a table named items. COUNT(*) without grouping returns exactly one row, so the field
    // can be read without checking Eof.
    std::int64_t Count()
    {
        auto rs = con.OpenRecordset("SELECT COUNT(*) AS n FROM items");
        return rs->FieldByName("n").AsInteger();
    }
};

TEST_F(AdoSqlite, RunsQueriesWithTypedValues)
{
    con.Execute("CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(40), price DOUBLE, note TEXT)");
    EXPECT_EQ(con.Execute("INSERT INTO items VALUES (1, 'pen', 1.5, NULL)"), 1);
    EXPECT_EQ(con.Execute("INSERT INTO items VALUES (2, 'caf\xC3\xA9', 2.25, 'x')"), 1);
    // Two rows match, so the count is 2. The doubled price of the first row, 1.5 * 2 = 3.0, is
    // exact in binary, which allows the plain equality check below.
    EXPECT_EQ(con.Execute("UPDATE items SET price = price * 2"), 2);
    auto rs = con.OpenRecordset("SELECT id, name, price, note FROM items ORDER BY id", ctStatic);
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->FieldByName("price").AsFloat(), 3.0);
    EXPECT_TRUE(rs->FieldByName("note").IsNull());
    rs->MoveNext();
    EXPECT_EQ(rs->FieldByName("name").AsString(), "caf\xC3\xA9");
    EXPECT_EQ(rs->Field(0).AsInteger(), 2);
}

// Runs a rolled-back and a committed insert on one connection. The count goes from 0 to 1, which
// shows that the rollback removed its row and left the connection fit for a second transaction.
TEST_F(AdoSqlite, TransactionsCommitAndRollBack)
{
    con.Execute("CREATE TABLE items (id INTEGER)");
    con.BeginTrans();
    con.Execute("INSERT INTO items VALUES (1)");
    con.RollbackTrans();
    EXPECT_EQ(Count(), 0);
    con.BeginTrans();
    con.Execute("INSERT INTO items VALUES (2)");
    con.CommitTrans();
    EXPECT_EQ(Count(), 1);
}

TEST_F(AdoSqlite, BatchesRunWholeAndALaterFailureIsAnError)
{
    // The SQLite driver runs a batch that starts with DDL as one result.
    con.Execute("CREATE TABLE items (id INTEGER); INSERT INTO items VALUES (1); INSERT INTO items VALUES (2)");
    EXPECT_EQ(Count(), 2);
    // The first two statements are valid and only the last one fails, so code that looked at the
    // first result alone would take the batch for a success.
    try {
        con.Execute("CREATE TABLE other (a INTEGER); INSERT INTO items VALUES (3); INSERT INTO nosuch VALUES (1)");
        FAIL() << "a later failure read as success";
    } catch (const EOleException& e) {
        EXPECT_THAT(e.what(), HasSubstr("no such table: nosuch"));
    }
    EXPECT_THROW(con.Execute("SELECT * FROM nowhere"), EOleException);
}

// ---------------------------------------------------------------- FreeTDS

TEST(AdoFreeTds, ConnectToAClosedPortFailsWithAClearError)
{
    // A port that was free a moment ago: nothing listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the system choose a free one. The socket is bound but
    // never put into listening.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // Writes the address back into a, now with the port that was chosen; len must hold the buffer
    // size on entry.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // The port is stored in network byte order and has to be converted before it is printed into
    // the connection string.
    int port = ntohs(a.sin_port);
    close(s);

    TADOConnection con;
    // Bounds the wait in case the connect attempt gets no quick refusal.
    con.ConnectionTimeout = 5;
    // The connection string below has no Provider attribute, so the provider has to be set on the
    // connection.
    con.SetProvider("SQLOLEDB");
    con.SetConnectionString("Data Source=127.0.0.1," + std::to_string(port) + ";Initial Catalog=master;User ID=sa;Password=x");
    // Position 0 means the string begins with the driver, which confirms that FreeTDS is the
    // driver under test before connecting.
    EXPECT_EQ(con.Target().OdbcConnectionString.find("DRIVER=FreeTDS"), 0u);
    try {
        con.Open();
        FAIL() << "connected to a closed port";
    } catch (const EOleException& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot connect to 127.0.0.1," + std::to_string(port) + ": "));
        EXPECT_THAT(e.what(), HasSubstr("Unable to connect"));
        // SQLSTATE class 08 covers connection failures; comparing only the class leaves the driver
        // free to choose the exact code.
        EXPECT_EQ(e.SqlState().substr(0, 2), "08");
    }
    EXPECT_FALSE(con.Connected());
}
