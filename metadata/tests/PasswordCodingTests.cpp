#include "metadata/PasswordCoding.h"
#include "metadata/tests/SecretCases.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvex;
namespace fs = std::filesystem;

namespace {

// The stored form with each sealed value's digits left out: a short secret ("two") turns up by
// chance among a sealed value's random Base64 digits now and then.
std::string OutsideSealedDigits(const std::string& stored)
{
    static const std::regex sealed("protected1_[A-Za-z0-9+/=]*");
    return std::regex_replace(stored, sealed, "protected1_");
}

// Every test seals with a key of its own in a temporary folder.
class PasswordCoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / fmt::format("orvex-key-{}-{}", ::getpid(), counter++);
        fs::remove_all(dir);
        keyFile = (dir / "keys" / "machine.key").string();
        SetMachineKeySettings(TMachineKeySettings::ForFile(keyFile));
    }
    void TearDown() override
    {
        SetMachineKeySettings({});
        fs::remove_all(dir);
    }
    static inline int counter = 0;
    fs::path dir;
    std::string keyFile;
};

} // namespace

TEST(XXText, KnownValuesAndRoundTrip)
{
    EXPECT_EQ(XXEncode("abc"), "1MK7X");
    EXPECT_EQ(EncodePassword("abc"), "ciphertext1_1MK7X");
    EXPECT_EQ(EncodePassword(""), "");
    // Longer than one 45-byte line, with every byte value.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    std::string back;
    ASSERT_TRUE(XXDecode(XXEncode(all), back));
    EXPECT_EQ(back, all);
    // Line breaks between the lines of the layout are accepted.
    std::string enc = XXEncode(all);
    enc.insert(61, "\r\n"); // after the first line: length character and 60 characters
    ASSERT_TRUE(XXDecode(enc, back));
    EXPECT_EQ(back, all);
}

TEST(XXText, LegacyDecodeCases)
{
    struct Case {
        const char* stored;
        const char* plain;
    } cases[] = {
        {"ciphertext1_1MK7X", "abc"},       // legacy value of an existing file
        {"ciphertext1_", ""},               // marker alone: empty password
        {"plain-secret", "plain-secret"},   // no marker: plain text
        {"ciphertext1_1MK7", "ciphertext1_1MK7"},   // truncated: kept as read
        {"ciphertext1_1M*7X", "ciphertext1_1M*7X"}, // not XX text: kept as read
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodePassword(c.stored), c.plain) << c.stored;
        EXPECT_EQ(UnprotectPassword(c.stored), c.plain) << c.stored;
    }
}

TEST_F(PasswordCoding, ProtectedFormRoundTripsAndKeyFileIsPrivate)
{
    EXPECT_EQ(ProtectPassword(""), "");
    const std::string sealed = ProtectPassword("s3cr\xC3\xA9t;{x}");
    ASSERT_EQ(sealed.rfind("protected1_", 0), 0u);
    EXPECT_EQ(sealed.find("s3cr"), std::string::npos);
    EXPECT_EQ(UnprotectPassword(sealed), "s3cr\xC3\xA9t;{x}");
    // A fresh nonce every time.
    EXPECT_NE(ProtectPassword("same"), ProtectPassword("same"));

    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "the key must not be readable by others";
    EXPECT_EQ(GetMachineKeyFile(), keyFile);
}

TEST_F(PasswordCoding, ValueSealedWithAnotherKeyStaysAsReadAndIsReported)
{
    const std::string sealed = ProtectPassword("secret");
    // Another machine: another key file.
    SetMachineKeySettings(TMachineKeySettings::ForFile((dir / "other.key").string()));
    ProtectPassword("creates the other key");
    EXPECT_EQ(UnprotectPassword(sealed), sealed);
    EXPECT_TRUE(IsUndecodedPassword(sealed));
    try {
        CheckPasswordUsable(sealed, "source database");
        FAIL() << "an undecoded password must be refused";
    } catch (const EPasswordNotDecoded& e) {
        EXPECT_NE(std::string(e.what()).find("Re-enter the password"), std::string::npos);
    }
    EXPECT_NO_THROW(CheckPasswordUsable("secret", "source database"));
    // Writing it again keeps it, instead of sealing the sealed text.
    EXPECT_EQ(ProtectPassword(sealed), sealed);
    // Damaged Base64 or a too short blob also stay as read.
    EXPECT_EQ(UnprotectPassword("protected1_!!!"), "protected1_!!!");
    EXPECT_EQ(UnprotectPassword("protected1_AAAA"), "protected1_AAAA");
}

TEST_F(PasswordCoding, DamagedKeyFileIsAClearError)
{
    fs::create_directories(fs::path(keyFile).parent_path());
    std::ofstream(keyFile) << "short";
    try {
        ProtectPassword("x");
        FAIL();
    } catch (const EMachineKeyError& e) {
        EXPECT_NE(std::string(e.what()).find(keyFile), std::string::npos);
    }
}

// A key file that others may replace, that is not a regular file or not of the right size is
// refused, naming it, without waiting (a FIFO in its place has no writer).
TEST_F(PasswordCoding, KeyFileThatIsNotPrivateOrNotAFileIsRefused)
{
    struct TCase {
        std::string Name;
        std::function<void(const std::string&)> Make;
        std::string Reason;
    } cases[] = {
        {"writable by all", [](const std::string& f) { std::ofstream(f) << std::string(32, 'k'); ::chmod(f.c_str(), 0602); },
         "can be written by every user"},
        {"a FIFO", [](const std::string& f) { ::mkfifo(f.c_str(), 0600); }, "is a pipe or socket, not a file"},
        {"a folder", [](const std::string& f) { fs::create_directories(f); }, "is a folder, not a file"},
        {"too long", [](const std::string& f) { std::ofstream(f) << std::string(33, 'k'); ::chmod(f.c_str(), 0600); },
         "is damaged"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(dir);
        fs::create_directories(fs::path(keyFile).parent_path());
        c.Make(keyFile);
        SetMachineKeySettings(TMachineKeySettings::ForFile(keyFile)); // no key kept from before
        try {
            ProtectPassword("x");
            ADD_FAILURE() << "accepted";
        } catch (const EMachineKeyError& e) {
            EXPECT_NE(std::string(e.what()).find(keyFile), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
    }
}

// A sealed password that cannot be read says which key file is at fault and what is wrong with
// it, so the user mends the file instead of re-entering every password.
TEST_F(PasswordCoding, AnUnreadablePasswordNamesTheKeyFileAndItsFault)
{
    const std::string sealed = ProtectPassword("secret");
    TakeMachineKeyWarnings();
    std::string goodKey;
    {
        std::ifstream in(keyFile, std::ios::binary);
        goodKey.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(goodKey.size(), 32u);
    const auto write = [](const std::string& f, const std::string& bytes, mode_t mode) {
        std::ofstream(f, std::ios::binary) << bytes;
        ::chmod(f.c_str(), mode);
    };
    struct TCase {
        std::string Name;
        std::function<void(const std::string&)> Make;
        std::string File; // the key file in use; empty: keyFile
        std::string Reason;
    } cases[] = {
        {"empty", [&](const std::string& f) { write(f, "", 0600); }, "", "is damaged: it holds 0 bytes instead of 32"},
        {"31 bytes", [&](const std::string& f) { write(f, goodKey.substr(1), 0600); }, "",
         "is damaged: it holds 31 bytes instead of 32"},
        {"33 bytes", [&](const std::string& f) { write(f, goodKey + "k", 0600); }, "",
         "is damaged: it holds 33 bytes instead of 32"},
        {"a folder", [](const std::string& f) { fs::create_directories(f); }, "", "is a folder, not a file"},
        {"a FIFO", [](const std::string& f) { ::mkfifo(f.c_str(), 0600); }, "", "is a pipe or socket, not a file"},
        {"a device", [](const std::string&) {}, "/dev/zero", "is a device, not a file"},
        {"writable by all", [&](const std::string& f) { write(f, goodKey, 0666); }, "",
         "can be written by every user; allow only its owner (chmod o-w)"},
        {"missing", [](const std::string&) {}, "", "does not exist"},
        {"another key", [&](const std::string& f) { write(f, std::string(32, 'k'), 0600); }, "",
         "The password was sealed with another key than the one in \""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(fs::path(keyFile).parent_path());
        fs::create_directories(fs::path(keyFile).parent_path());
        c.Make(keyFile);
        const std::string file = c.File.empty() ? keyFile : c.File;
        SetMachineKeySettings(TMachineKeySettings::ForFile(file)); // no key kept from before
        EXPECT_EQ(UnprotectPassword(sealed), sealed);
        try {
            CheckPasswordUsable(sealed, "destination server");
            ADD_FAILURE() << "accepted";
        } catch (const EPasswordNotDecoded& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("The stored password of the destination server cannot be read on this computer. ", 0),
                      0u)
                << message;
            EXPECT_NE(message.find("\"" + file + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
            EXPECT_NE(message.find("Re-enter the password"), std::string::npos) << message;
        }
    }
    // Back in place, the key opens the value again.
    fs::remove_all(fs::path(keyFile).parent_path());
    fs::create_directories(fs::path(keyFile).parent_path());
    write(keyFile, goodKey, 0600);
    SetMachineKeySettings(TMachineKeySettings::ForFile(keyFile));
    EXPECT_EQ(UnprotectPassword(sealed), "secret");
    EXPECT_TRUE(TakeMachineKeyWarnings().empty());
}

// A key every user can read works, and the user is told, once.
TEST_F(PasswordCoding, AKeyReadableByAllIsWarnedAboutOnce)
{
    const std::string sealed = ProtectPassword("secret");
    TakeMachineKeyWarnings();
    ::chmod(keyFile.c_str(), 0644);
    SetMachineKeySettings(TMachineKeySettings::ForFile(keyFile));
    EXPECT_EQ(UnprotectPassword(sealed), "secret");
    EXPECT_EQ(UnprotectPassword(sealed), "secret");
    EXPECT_EQ(TakeMachineKeyWarnings(),
              std::vector<std::string>{"Warning: the machine key file \"" + keyFile +
                                       "\" can be read by every user (chmod o-r)"});
    EXPECT_TRUE(TakeMachineKeyWarnings().empty());
}

TEST_F(PasswordCoding, ConnectionStringPasswordsUnderEveryKey)
{
    struct Case {
        const char* text;
        std::vector<std::string> secrets; // values that must not appear in the stored form
    } cases[] = {
        {"Provider=SQLOLEDB;Data Source=srv;User ID=sa;Password=topsecret;", {"topsecret"}},
        {"DRIVER={PostgreSQL};SERVER=h;UID=u;PWD=hunter2", {"hunter2"}},
        {"driver=x; pwd = {a;b}}c} ;uid=u", {"a;b"}},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\db.mdb;Jet OLEDB:Database Password=jetpw", {"jetpw"}},
        {"Provider=x;password='it''s;here';Jet OLEDB:Database Password=two", {"it''s", "two"}},
        {"Provider=x;PASSWORD=\"q;q\"", {"q;q"}},
    };
    for (const auto& c : cases) {
        const std::string stored = EncodeStoredValue("DBName", c.text);
        for (const auto& s : c.secrets)
            EXPECT_EQ(OutsideSealedDigits(stored).find(s), std::string::npos) << stored;
        EXPECT_NE(stored.find("protected1_"), std::string::npos) << stored;
        EXPECT_EQ(DecodeStoredValue("DBName", stored), c.text);
        const std::string masked = MaskConnectionStringPasswords(c.text);
        for (const auto& s : c.secrets)
            EXPECT_EQ(masked.find(s), std::string::npos) << masked;
        const std::string removed = RemoveConnectionStringPasswords(c.text);
        for (const auto& s : c.secrets)
            EXPECT_EQ(removed.find(s), std::string::npos) << removed;
    }
    // Keys that merely end in a password key name are other attributes.
    const char* other = "Provider=x;Old Password=keep;NotPWD=keep2";
    EXPECT_EQ(EncodeStoredValue("DBName", other), other);
    // An empty value stays empty.
    const char* empty = "Provider=x;Password=;User ID=sa";
    EXPECT_EQ(EncodeStoredValue("DBName", empty), empty);
    // Plain DSN names and file paths pass unchanged.
    EXPECT_EQ(EncodeStoredValue("DBName", "/data/shop.mdb"), "/data/shop.mdb");
    // Legacy coded values inside connection strings of existing files are read.
    EXPECT_EQ(DecodeStoredValue("DBName", "Provider=x;Password=ciphertext1_1MK7X"), "Provider=x;Password=abc");
    EXPECT_EQ(MaskConnectionStringPasswords("a=1;PWD=s;b=2"), "a=1;PWD=***;b=2");
    EXPECT_EQ(RemoveConnectionStringPasswords("a=1;pWd=s;b=2;Password=\"x;y\""), "a=1;pWd=;b=2;Password=");
    EXPECT_THROW(CheckConnectionStringUsable("a=1;PWD=protected1_AAAA", "source"), EPasswordNotDecoded);
}

// Every password key the drivers and providers here accept, at every depth: a value that is
// itself a connection string (OLE DB's Extended Properties, in double, single or braced quotes,
// its own quotes doubled; three levels deep; libpq options of the PostgreSQL driver separated by
// blanks) has its passwords sealed, masked and removed like those of the outer string, and the
// stored form reads back to the very text.
TEST_F(PasswordCoding, PasswordsAtEveryNestingDepthUnderEveryKey)
{
    struct Case {
        std::string text;
        std::vector<std::string> secrets; // pieces that must not appear in any written form
    } cases[] = {
        {"Provider=MSDASQL;Extended Properties=\"DSN=shop;UID=u;PWD=nest1\"", {"nest1"}},
        {"Provider=MSDASQL;Extended Properties=\"DSN=shop;PWD=\"\"p;w\"\"\"\"d\"\";UID=u\"", {"p;w", "w\"", "\"d"}},
        {"Provider=MSDASQL;Extended Properties={DSN=shop;PWD={br}}}}ace}}}", {"br}", "ace"}},
        {"Provider=MSDASQL;Extended Properties='DSN=x;Password=sq1';User ID=u", {"sq1"}},
        {"Provider=MSDASQL;Extended Properties=\"Provider=MSDASQL;Extended Properties=\"\"DSN=x;PWD=deep3\"\"\"",
         {"deep3"}},
        {" extended properties = \" dsn=x ; pwd = sp1 \" ;Provider=MSDASQL", {"sp1"}},
        {"Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=open1", {"open1"}},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:New Database Password=newpw1;"
         "Jet OLEDB:Database Password=oldpw1",
         {"newpw1", "oldpw1"}},
        {"DRIVER={MariaDB ODBC 3.1 Driver};SERVER=h;UID=u;PWD1=factor1;PWD2=factor2;PWD3=factor3;TLSKEYPWD=tlskey1",
         {"factor1", "factor2", "factor3", "tlskey1"}},
        {"DRIVER={PostgreSQL Unicode};SERVER=h;pqopt={sslmode=require password=pq1 sslpassword=pq2};UID=u",
         {"pq1", "pq2"}},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={MariaDB};PWD1={f;1};SERVER=h\";Password=outer1",
         {"f;1", "outer1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string stored = EncodeStoredValue("DBName", c.text);
        const std::string masked = MaskConnectionStringPasswords(c.text);
        const std::string removed = RemoveConnectionStringPasswords(c.text);
        for (const auto& s : c.secrets) {
            EXPECT_EQ(OutsideSealedDigits(stored).find(s), std::string::npos) << stored;
            EXPECT_EQ(masked.find(s), std::string::npos) << masked;
            EXPECT_EQ(removed.find(s), std::string::npos) << removed;
        }
        EXPECT_NE(masked.find("***"), std::string::npos) << masked;
        EXPECT_TRUE(IsSealedStoredValue("DBName", stored)) << stored;
        EXPECT_FALSE(IsSealedStoredValue("DBName", c.text));
        EXPECT_EQ(DecodeStoredValue("DBName", stored), c.text);
        EXPECT_EQ(ReplaceConnectionPasswords(c.text, [](std::string_view raw) { return std::string(raw); }), c.text);
    }
    // What a nested value keeps around its passwords stays as it was.
    EXPECT_EQ(RemoveConnectionStringPasswords("Provider=MSDASQL;Extended Properties=\"DSN=a b;PWD=x;UID=u\";Mode=Read"),
              "Provider=MSDASQL;Extended Properties=\"DSN=a b;PWD=;UID=u\";Mode=Read");
    EXPECT_EQ(MaskConnectionStringPasswords("Extended Properties={DSN=s;PWD={x}}y}};UID=u}"),
              "Extended Properties={DSN=s;PWD=***;UID=u}");
    // A nested value without passwords is not rewritten.
    const char* excel = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.xls;Extended Properties=\"Excel 8.0;HDR=Yes\"";
    EXPECT_EQ(EncodeStoredValue("DBName", excel), excel);
    // A sealed password that cannot be read is found at any depth.
    EXPECT_THROW(CheckConnectionStringUsable("Extended Properties=\"DSN=x;PWD=protected1_AAAA\"", "source"),
                 EPasswordNotDecoded);
}

// The generated table: every password is sealed in the stored form (which reads back to the very
// text), masked and removed, with no trace in clear, Base64 or hex; a password typed with a bare
// ";" is one password to its end, and a key after a line break is a key. The readers' errors
// about a malformed string name where it is, never what follows.
TEST_F(PasswordCoding, GeneratedConnectionStringsKeepNoPasswordInAnyForm)
{
    const auto cases = orvex::testing::ConnectionStringSecretCases();
    ASSERT_GT(cases.size(), 250u);
    for (const orvex::testing::TSecretCase& c : cases) {
        SCOPED_TRACE(c.Name + ": " + c.Text);
        const std::string stored = EncodeStoredValue("DBName", c.Text);
        EXPECT_EQ(orvex::testing::SecretTrace(stored, c.Secrets), "") << stored;
        EXPECT_TRUE(IsSealedStoredValue("DBName", stored)) << stored;
        EXPECT_EQ(DecodeStoredValue("DBName", stored), c.Text);
        const std::string masked = MaskConnectionStringPasswords(c.Text);
        EXPECT_EQ(orvex::testing::SecretTrace(masked, c.Secrets), "") << masked;
        const std::string removed = RemoveConnectionStringPasswords(c.Text);
        EXPECT_EQ(orvex::testing::SecretTrace(removed, c.Secrets), "") << removed;
        for (const auto& reader : std::vector<std::function<void()>>{
                 [&] { ParseOleDbConnectionString(c.Text); }, [&] { odbc::ParseConnectionString(c.Text); },
                 [&] { TranslateAdoConnectionString(c.Text); }}) {
            try {
                reader();
            } catch (const std::exception& e) {
                EXPECT_EQ(orvex::testing::SecretTrace(e.what(), c.Secrets), "") << e.what();
            }
        }
    }
    EXPECT_EQ(MaskConnectionStringPasswords("DSN=x;PWD=Sy1pw;Sy2pw;UID=u"), "DSN=x;PWD=***;UID=u");
    EXPECT_EQ(MaskConnectionStringPasswords("DSN=x;\r\nPassword=y;UID=u"), "DSN=x;\r\nPassword=***;UID=u");
    EXPECT_EQ(MaskConnectionStringPasswords("DSN=x;PWD=;y;;UID=u"), "DSN=x;PWD=***;;UID=u");
    try {
        odbc::ParseConnectionString("DSN=x;PWD=Sy1pw;Sy2pw");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Connection string attribute without \"=\" at position 17 (after \"PWD\")");
    }
}

TEST_F(PasswordCoding, StoredValueHooksByPropertyName)
{
    for (const char* name : {"AccessPwd", "Password", "SSHPassword"}) {
        const std::string stored = EncodeStoredValue(name, "pw");
        EXPECT_EQ(stored.rfind("protected1_", 0), 0u) << name;
        EXPECT_EQ(DecodeStoredValue(name, stored), "pw");
    }
    EXPECT_EQ(EncodeStoredValue("AccessPwd", ""), "");
    EXPECT_EQ(EncodeStoredValue("password", "pw"), "pw") << "names match case-sensitively";
    EXPECT_EQ(EncodeStoredValue("Login", "sa"), "sa");
    EXPECT_EQ(DecodeStoredValue("Password", "ciphertext1_1MK7X"), "abc");
    EXPECT_EQ(DecodeStoredValue("Password", "plain"), "plain");
}

TEST_F(PasswordCoding, AccountThatCannotCreateTheMachineKeyUsesItsOwn)
{
    // No key named explicitly: the environment's choice is set aside for this test.
    const char* env = std::getenv("ORVEX_MACHINE_KEY_FILE");
    const std::string saved = env ? env : "";
    ::unsetenv("ORVEX_MACHINE_KEY_FILE");
    TMachineKeySettings s;
    s.SystemKeyFile = "/dev/null/orvex/machine.key"; // cannot be created, not even by root
    s.UserKeyFile = (dir / "user" / "machine.key").string();
    SetMachineKeySettings(s);
    const std::string sealed = ProtectPassword("mine");
    EXPECT_EQ(UnprotectPassword(sealed), "mine");
    EXPECT_EQ(GetMachineKeyFile(), s.UserKeyFile);
    struct stat st {};
    ASSERT_EQ(::stat(s.UserKeyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "a personal key is readable by its owner only";
    if (!saved.empty())
        ::setenv("ORVEX_MACHINE_KEY_FILE", saved.c_str(), 1);
}
