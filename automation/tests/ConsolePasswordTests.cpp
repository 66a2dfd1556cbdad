// Passwords and the console core: a stored password that cannot be decoded on this computer
// stops the run before any connection with a message asking to re-enter it, and no password of
// the project reaches the console, the log file or the result message (which the automation
// library hands to its client). The recording ODBC driver stands in for SQL Server.
#include "automation/tests/AutomationTestSupport.h"
#include "automation/ConsoleProgram.h"
#include "engine/ProjectInfo.h"
#include "metadata/PasswordCoding.h"
#include "metadata/tests/SecretCases.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class TCaughtProgram : public TOrvexConsoleProgram {
public:
    std::string Console;

protected:
    void WriteLine(const std::string& text) override { Console += text + "\n"; }
    void Write(const std::string& text) override { Console += text; }
    void WaitForKey() override {}
    void OpenLogFile(const std::string&) override {}
};

// The shop project with its source and destination settings replaced.
std::filesystem::path ProjectWith(const std::filesystem::path& folder, const std::string& sourceXml,
                                  const std::string& destinationPassword)
{
    std::string text = ReadText(WriteShopProject(folder));
    text = std::regex_replace(text, std::regex("<SourceDatabase>.*</SourceDatabase>"),
                              "<SourceDatabase>" + sourceXml + "</SourceDatabase>");
    text = std::regex_replace(text, std::regex("<Password>secret</Password>"),
                              "<Password>" + destinationPassword + "</Password>");
    const auto path = folder / "project.xml";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct TRun {
    int Code = -1;
    std::string Console, Log, Result;
};

TRun RunProject(const std::filesystem::path& project, const std::filesystem::path& log)
{
    TCaughtProgram program;
    program.SetArguments("Orvex_capp", {project.string(), "-log=" + log.string()});
    TRun run;
    run.Code = program.Run();
    run.Console = program.Console;
    run.Log = ReadText(log);
    run.Result = program.ResultMessage();
    return run;
}

} // namespace

TEST(ConsolePasswords, UndecodedPasswordStopsBeforeAnyConnection)
{
    TShopRun shop("review-undecoded-password");
    const auto& folder = shop.Folder;
    auto& rec = shop.Rec;
    const std::string sealedElsewhere = "protected1_" + std::string(64, 'A');
    struct TCase {
        const char* Name;
        std::string Source;
        std::string DestinationPassword;
    } cases[] = {
        {"destination password", "<ConnectionType>ODBC</ConnectionType><DBName>OrvexShop</DBName>", sealedElsewhere},
        {"source password", "<ConnectionType>ODBC</ConnectionType><DBName>OrvexShop</DBName><SpecAuth>True</SpecAuth>"
                            "<AccessUser>u</AccessUser><AccessPwd>" + sealedElsewhere + "</AccessPwd>", "secret"},
        {"password inside the source connection string",
         "<ConnectionType>OLEDB</ConnectionType><DBName>Provider=MSDASQL;DSN=OrvexShop;PWD=" + sealedElsewhere +
             "</DBName>", "secret"},
    };
    for (const auto& c : cases) {
        rec.Log().Clear();
        const auto run = RunProject(ProjectWith(folder, c.Source, c.DestinationPassword), folder / "run.log");
        EXPECT_EQ(run.Code, ceFailure) << c.Name;
        EXPECT_THAT(run.Result, HasSubstr("Re-enter the password")) << c.Name;
        EXPECT_THAT(run.Log, HasSubstr(run.Result)) << c.Name;
        EXPECT_THAT(run.Log, Not(HasSubstr("Connecting to the"))) << c.Name;
        EXPECT_TRUE(rec.Log().Summary().empty()) << c.Name << ": the server was reached";
    }
}

TEST(ConsolePasswords, NoPasswordInTheConsoleTheLogOrTheResult)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("review-password-output");
    UseShopDataSource(folder, BuildShopDatabase(folder, kShopVisitsSql));
    rec.Script().OnConnect().Error("28000", 18456, "Login failed for user 'sa'.");
    rec.Apply();
    const std::string password = "hunter2-Qx7";
    const std::string sealed = ProtectPassword(password);
    struct TCase {
        const char* Name;
        std::string Source;
        std::string DestinationPassword;
    } cases[] = {
        {"refused destination login", "<ConnectionType>ODBC</ConnectionType><DBName>OrvexShop</DBName>", sealed},
        {"missing source data source",
         "<ConnectionType>ODBC</ConnectionType><DBName>NoSuchSource</DBName><SpecAuth>True</SpecAuth>"
         "<AccessUser>u</AccessUser><AccessPwd>" + sealed + "</AccessPwd>", "x"},
        {"source connection string of a missing provider",
         "<ConnectionType>OLEDB</ConnectionType><DBName>Provider=NoSuch.Provider;Data Source=x;Password=" + sealed +
             "</DBName>", "x"},
        {"source connection string through a missing data source",
         "<ConnectionType>OLEDB</ConnectionType><DBName>Provider=MSDASQL;DSN=NoSuchSource;UID=u;PWD=" + sealed +
             "</DBName>", "x"},
    };
    for (const auto& c : cases) {
        const auto run = RunProject(ProjectWith(folder, c.Source, c.DestinationPassword), folder / "run.log");
        EXPECT_EQ(run.Code, ceFailure) << c.Name << "\n" << run.Log;
        EXPECT_FALSE(run.Result.empty()) << c.Name;
        for (const std::string* text : {&run.Console, &run.Log, &run.Result})
            EXPECT_THAT(*text, Not(HasSubstr(password))) << c.Name;
    }
}

// The shop project with the source connection string replaced, saved as the program saves
// projects (passwords sealed).
std::filesystem::path SaveProjectWithSource(const std::filesystem::path& folder, const std::string& connectionString)
{
    TMsProjectInfo project;
    project.LoadFromFile(WriteShopProject(folder).string());
    project.SourceDatabase().ConnectionType = "OLEDB";
    project.SourceDatabase().DBName = connectionString;
    const auto path = folder / "project.xml";
    project.SaveToFile(path.string());
    return path;
}

// The generated table of connection strings through the console run: the project file the
// program writes, the console, the run log and the result message (the automation library's
// ResultMsg) show no password in any form, and the project reads back to the very string.
TEST(ConsolePasswords, GeneratedConnectionStringsShowNoPasswordInARun)
{
    TShopRun shop("review-password-table");
    int runs = 0;
    for (const TSecretCase& c : ConnectionStringSecretCases()) {
        SCOPED_TRACE(c.Name + ": " + c.Text);
        const auto project = SaveProjectWithSource(shop.Folder, c.Text);
        const std::string file = ReadText(project);
        EXPECT_EQ(SecretTrace(file, c.Secrets), "") << file;
        TMsProjectInfo read;
        read.LoadFromFile(project.string());
        EXPECT_EQ(read.SourceDatabase().DBName, c.Text);
        const auto run = RunProject(project, shop.Folder / "run.log");
        ++runs;
        EXPECT_NE(run.Code, ceSuccess);
        for (const std::string* text : {&run.Console, &run.Log, &run.Result})
            EXPECT_EQ(SecretTrace(*text, c.Secrets), "") << *text;
    }
    EXPECT_GT(runs, 250);
}

// A test server's data source as a DSN-less string: its odbc.ini keys, the driver by its library.
std::string ServerConnectionString(const std::string& dsn)
{
    std::string text;
    for (const std::string& line : OdbcTestIniLines("odbc.ini", dsn)) {
        if (line.rfind("Driver=", 0) == 0)
            for (const std::string& driver : OdbcTestIniLines("odbcinst.ini", line.substr(7)))
                if (driver.rfind("Driver=", 0) == 0)
                    text += "DRIVER={" + driver.substr(7) + "};";
        if (line.rfind("Driver=", 0) != 0 && line.find('=') != std::string::npos)
            text += line + ";";
    }
    EXPECT_NE(text.find("Port="), std::string::npos) << dsn << " is not running";
    return text + "UID=" + kTestLogin + ";";
}

// Sealed in the project at depth 1 and 2, passwords holding ";", braces and blanks still open the
// real test servers.
TEST(ConsolePasswords, SealedPasswordsStillConnectToTheServers)
{
    TShopRun shop("review-password-servers");
    const std::string pwd = "{" + std::string("Orvex;Pa}}ss{1") + "}";
    for (const char* dsn : {kMariaDbDsn, kPostgreSqlDsn}) {
        const std::string server = ServerConnectionString(dsn);
        for (const std::string& text :
             {"Provider=MSDASQL;Extended Properties=\"" + server + "PWD=" + pwd + "\"",
              "Provider=MSDASQL;Extended Properties='" + server + "Password=" + pwd + "'",
              server + "PWD=" + pwd}) {
            SCOPED_TRACE(text);
            const auto project = SaveProjectWithSource(shop.Folder, text);
            EXPECT_EQ(ReadText(project).find("Orvex;Pa"), std::string::npos);
            const auto run = RunProject(project, shop.Folder / "run.log");
            EXPECT_NE(run.Console.find("Connecting to the source database...\nOK"), std::string::npos) << run.Console;
            EXPECT_EQ(run.Console.find("Orvex;Pa"), std::string::npos) << run.Console;
        }
    }
}

// A damaged machine key is named with what is wrong with it, before any connection; a key every
// user can read is said on the console and in the log, and the run goes on.
TEST(ConsolePasswords, TheMachineKeyFileAtFaultIsNamed)
{
    TShopRun shop("review-key-faults");
    const auto& folder = shop.Folder;
    auto& rec = shop.Rec;
    const std::string key = (folder / "machine.key").string();
    SetMachineKeySettings(TMachineKeySettings::ForFile(key));
    const std::string sealed = ProtectPassword("secret");
    const std::string goodKey = ReadText(key);
    const auto project = ProjectWith(folder, "<ConnectionType>ODBC</ConnectionType><DBName>OrvexShop</DBName>", sealed);

    std::ofstream(key, std::ios::binary | std::ios::trunc) << goodKey.substr(0, 31);
    SetMachineKeySettings(TMachineKeySettings::ForFile(key)); // the key is read anew
    auto run = RunProject(project, folder / "run.log");
    EXPECT_EQ(run.Code, ceFailure);
    const std::string reason = "The machine key file \"" + key + "\" is damaged: it holds 31 bytes instead of 32";
    EXPECT_THAT(run.Result, HasSubstr(reason));
    EXPECT_THAT(run.Console, HasSubstr(reason));
    EXPECT_THAT(run.Log, HasSubstr(reason));
    EXPECT_TRUE(rec.Log().Summary().empty()) << "the server was reached";

    std::ofstream(key, std::ios::binary | std::ios::trunc) << goodKey;
    ::chmod(key.c_str(), 0644);
    SetMachineKeySettings(TMachineKeySettings::ForFile(key));
    run = RunProject(project, folder / "run.log");
    EXPECT_EQ(run.Code, ceSuccess) << run.Log;
    const std::string warning = "Warning: the machine key file \"" + key + "\" can be read by every user (chmod o-r)";
    EXPECT_THAT(run.Console, HasSubstr(warning));
    EXPECT_THAT(run.Log, HasSubstr(warning));
    SetMachineKeySettings({});
}
