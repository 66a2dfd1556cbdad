// Messages of the ODBC layer and the ODBC dataset come from the language table; what the driver
// says passes through unchanged.
#include "framework/NamedStrings.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sqlext.h>

using namespace orvex;

namespace {

// Checks the texts users see from the ODBC layer, and the reading of captured 8-bit text. The
// first test raises the same errors before and after filling the language table, then compares a
// real SQLite error with its driver record piece by piece. The second needs no connection and runs
// generated texts through both ways a query can hand out a captured value. The initialiser
// switches to the test environment before either test body runs.
const bool kOdbcTextEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

// Clears at both ends because the table outlives a test: the test starts from the built-in texts,
// and the destructor restores them even when a failed ASSERT returns early.
struct LanguageTableScope {
    LanguageTableScope() { ClearLanguageTable(); }
    ~LanguageTableScope() { ClearLanguageTable(); }
};

// The caller names E and the compiler deduces F. An exception that is not an E passes through and
// fails the test; no exception records a failure and returns an empty text, so the caller's
// comparison fails as well.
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
    ASSERT_TRUE(kOdbcTextEnvironmentSet);
    LanguageTableScope scope;
    // Kept as callables because each error must be raised again after the table changes; a message
    // saved once would show only the first language.
    auto decimal = [] { return MessageOf<EOdbcQueryError>([] { NormalizeDecimalText("1,5x"); }); };
    auto brace = [] { return MessageOf<Exception>([] { odbc::ParseConnectionString("PWD={x"); }); };
    EXPECT_EQ(decimal(), "Invalid decimal value \"1,5x\"");
    EXPECT_EQ(brace(), "Unclosed brace in the value of connection attribute \"PWD\"");

    // A replacement keeps the placeholder style of its own message: %s for this one, {} for the
    // others.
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
        // The expected text is built from the driver's record, so its wording may vary between
        // driver releases.
        const auto& r = e.Records()[0];
        EXPECT_NE(r.message.find("no_such_table"), std::string::npos);
        std::string expected = r.message + "\r\n";
        // A native code of zero gets no line. Others appear as unsigned hexadecimal: 1 as "1", and
        // -1 would be "FFFFFFFF".
        if (r.nativeError != 0)
            expected += fmt::format("Fehlercode: {:X}\r\n", static_cast<std::uint32_t>(r.nativeError));
        expected += "Zustand: " + r.state + "\r\n";
        EXPECT_EQ(e.what(), expected);
    }
    // Created while connected and used after the disconnect, so the fetch must report the closed
    // connection in the translated text.
    odbc::Statement st(db.Connection());
    ASSERT_TRUE(db.Disconnect());
    EXPECT_EQ(MessageOf<odbc::EOdbcError>([&] { st.Fetch(); }), "Die Verbindung der Anweisung ist geschlossen");
}

// A captured 8-bit text is handed out in place exactly when it is well-formed UTF-8 (the
// conversion copies it unchanged then, and mends it into U+FFFD otherwise): every kind of letter
// and fault at every place of texts of every length (the check reads sixteen and eight bytes a
// step, and a text's rest at once).
TEST(OdbcTexts, CapturedTextsAreHandedOutInPlaceExactlyWhenWellFormed)
{
    TOdbcQuickQuery query;
    TFieldRec rec;
    rec.Name = "t";
    rec.CType = SQL_C_CHAR;
    rec.FieldType = ftString;
    // The faults are a lone continuation byte, sequences cut short, an overlong form, a surrogate,
    // a code point above U+10FFFF and a byte UTF-8 never uses.
    const std::pair<std::string, bool> letters[] = {
        {"\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true}, {"\x7F", true},
        {"\x80", false}, {"\xC3", false}, {"\xC3x", false}, {"\xC0\x80", false}, {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xFF", false}, {"\xE2\x82", false}};
    int handed = 0, mended = 0;
    // Forty bytes cover two steps of sixteen and one of eight, with the letter crossing each
    // boundary.
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& [letter, wellFormed] : letters) {
                std::string text(length, 'x');
                // One x gives way to the whole letter, so a text may grow by up to three bytes.
                text.replace(at, 1, letter);
                const TCapturedValue value{static_cast<std::int64_t>(text.size()), 0, text};
                TVariant converted;
                query.ConvertCapturedAs(rec, value, converted);
                ASSERT_TRUE(std::holds_alternative<std::string>(converted));
                std::string_view inPlace;
                const bool answered = query.CapturedTextAs(rec, value, inPlace);
                ASSERT_EQ(answered, wellFormed) << length << " " << at << " " << letter;
                if (wellFormed) {
                    ++handed;
                    ASSERT_EQ(inPlace, text);
                    ASSERT_EQ(std::get<std::string>(converted), text);
                } else {
                    ++mended;
                    ASSERT_NE(std::get<std::string>(converted).find("\xEF\xBF\xBD"), std::string::npos) << length << " " << at;
                }
            }
        }
    }
    // Lengths 1 to 40 give 820 places; four good letters make 3280 texts and eight faults 6560,
    // just above these floors.
    EXPECT_GT(handed, 3000);
    EXPECT_GT(mended, 6000);
}

} // namespace
