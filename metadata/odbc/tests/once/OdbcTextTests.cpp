// Messages of the ODBC layer and the ODBC dataset come from the language table; what the driver
// says passes through unchanged.
#include "framework/NamedStrings.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

using namespace orvex;

namespace {

const bool kEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

struct LanguageTableScope {
    LanguageTableScope() { ClearLanguageTable(); }
    ~LanguageTableScope() { ClearLanguageTable(); }
};

template <typename E, typename F>
std::string MessageOf(F call)
{
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error raised";
    return {};
}

TEST(OdbcTexts, MessagesAreTranslatedAndDriverTextsPassUnchanged)
{
    ASSERT_TRUE(kEnvironmentSet);
    LanguageTableScope scope;
    auto decimal = [] { return MessageOf<EOdbcQueryError>([] { NormalizeDecimalText("1,5x"); }); };
    auto brace = [] { return MessageOf<Exception>([] { odbc::ParseConnectionString("PWD={x"); }); };
    EXPECT_EQ(decimal(), "Invalid decimal value \"1,5x\"");
    EXPECT_EQ(brace(), "Unclosed brace in the value of connection attribute \"PWD\"");

    SetLanguageText("SOdbcInvalidDecimalValue", "Ungültiger Dezimalwert \"%s\"");
    SetLanguageText("sOdbcUnclosedBrace", "Offene Klammer im Wert von \"{}\"");
    SetLanguageText("sOdbcErrorCode", "Fehlercode: {}");
    SetLanguageText("sOdbcSqlState", "Zustand: {}");
    SetLanguageText("sOdbcStatementClosed", "Die Verbindung der Anweisung ist geschlossen");
    EXPECT_EQ(decimal(), "Ungültiger Dezimalwert \"1,5x\"");
    EXPECT_EQ(brace(), "Offene Klammer im Wert von \"PWD\"");

    TODBCDatabase db;
    db.SetName(orvex::testing::kSqliteDsn);
    ASSERT_TRUE(db.Connect());
    try {
        db.OpenQuery("SELECT * FROM no_such_table", qfForwardOnly);
        FAIL() << "no error";
    } catch (const odbc::EOdbcError& e) {
        ASSERT_EQ(e.Records().size(), 1u);
        const auto& r = e.Records()[0];
        EXPECT_NE(r.message.find("no_such_table"), std::string::npos);
        std::string expected = r.message + "\r\n";
        if (r.nativeError != 0)
            expected += fmt::format("Fehlercode: {:X}\r\n", static_cast<std::uint32_t>(r.nativeError));
        expected += "Zustand: " + r.state + "\r\n";
        EXPECT_EQ(e.what(), expected);
    }
    odbc::Statement st(db.Connection());
    ASSERT_TRUE(db.Disconnect());
    EXPECT_EQ(MessageOf<odbc::EOdbcError>([&] { st.Fetch(); }), "Die Verbindung der Anweisung ist geschlossen");
}

} // namespace
