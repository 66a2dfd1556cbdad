#pragma once
// Shared pieces of the import engine tests: a real SQLite source database reached through the
// SQLite ODBC driver (built from a SQL file by the sqlite3 shell, registered as a data source in
// a user odbc.ini of its own), a SQL Server destination that is the recording ODBC driver (no
// SQL Server runs here), an engine that records its callbacks, and file helpers.
#include "engine/ImportEngine.h"
#include "engine/MsImportEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/tests/FileBytes.h"
#include "engine/tests/ProjectTestSupport.h"
#include "metadata/odbc/OdbcMeta.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"
#include "platform/base/Utf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>
#include <string>
#include <vector>

namespace orvex::testing {

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// UTF-16LE bytes of a file, as UTF-8 text (the tests compare the text, and the bytes where the
// encoding itself matters).
inline std::string Utf16BytesText(const std::string& bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return Utf16ToUtf8(units);
}

inline std::string Utf16FileText(const std::string& path)
{
    return Utf16BytesText(ReadFileBytes(path));
}

// A folder under the build tree, emptied first.
inline std::string TestFolder(const std::string& name)
{
    const std::string folder = std::string(ORVEX_BINARY_DIR) + "/engine/import-tests/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The driver manager reads the folder of odbcinst.ini once per process, at its first call, so
// the test odbcinst.ini (which registers the SQLite and recording drivers) is named before any
// test runs. The data sources of this process go into one user odbc.ini of its own.
inline std::string ProcessOdbcIni()
{
    static const std::string path = std::filesystem::temp_directory_path().string() + "/orvex-import-odbc-" +
                                    std::to_string(static_cast<long>(getpid())) + ".ini";
    return path;
}

inline void UseDataSourceFile()
{
    setenv("ODBCSYSINI", recorder::RecorderSession::OdbcConfigFolder().c_str(), 1);
    setenv("ODBCINI", ProcessOdbcIni().c_str(), 1);
}

inline const bool kOdbcTestEnvironment = [] {
    UseDataSourceFile();
    WriteFileBytes(ProcessOdbcIni(), "");
    std::atexit([] { std::remove(ProcessOdbcIni().c_str()); });
    return true;
}();

// A SQLite database built from SQL text and registered as the data source `Dsn`.
class TSqliteSource {
public:
    TSqliteSource(const std::string& name, const std::string& sql)
    {
        Folder = TestFolder(name);
        DbPath = Folder + "/source.db";
        static int counter = 0;
        Dsn = "OrvexImport" + std::to_string(++counter); // data source names are short
        WriteFileBytes(Folder + "/source.sql", sql);
        const std::string command = "sqlite3 -bail '" + DbPath + "' < '" + Folder + "/source.sql'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("sqlite3 could not build " + DbPath);
        std::ofstream ini(ProcessOdbcIni(), std::ios::app);
        ini << "[" << Dsn << "]\nDriver=SQLite3\nDatabase=" << DbPath << "\nStepAPI=1\n\n";
        ini.close();
        Database.SetName(Dsn);
    }

    bool Connect()
    {
        UseDataSourceFile();
        return Database.Connect();
    }

    // Tables of 100 row ids or more read by that many range readers (0: in one piece), in ranges
    // of rangeBytes, four of them read ahead.
    void UseRangeReaders(int readers, std::size_t rangeBytes)
    {
        Database.RangeReaders = readers;
        Database.RangeMinRowids = 100;
        Database.RangeThirdReaderMinBlocks = 0; // the readers asked for, on tables of few blocks
        Database.RangeBytes = rangeBytes;
        Database.RangeAheadBytes = 4 * rangeBytes;
    }

    std::string Folder, DbPath, Dsn;
    TODBCDatabase Database;
};

inline std::string ReadSourceFile(const std::string& name)
{
    return ReadFileBytes(std::string(ORVEX_SOURCE_DIR) + "/engine/tests/data/" + name);
}

// A destination database object set up for the recorder.
inline void SetRecorderDestination(TMsSqlDatabase& dest)
{
    dest.Host = "recorder";
    dest.SetName("shop");
    dest.WinAuth = false;
    dest.Login = "sa";
    dest.Password = "secret";
}

// One callback call, as text: "P<code>=<value>" or "P<code>:<text>", "L[flags] text", "E text".
struct TEngineRecorder {
    std::vector<std::string> Events;
    std::vector<std::string> Errors; // messages the error question was asked about
    TImportErrorChoice Answer = iecIgnore;

    void Attach(TBaseImportEngine& engine, bool withErrorQuestion)
    {
        engine.OnProgress = [this](TBaseImportEngine&, int code, std::int64_t value, const std::string& text) {
            Events.push_back(IsImportProgressText(code) ? "P" + std::to_string(code) + ":" + text
                                                        : "P" + std::to_string(code) + "=" + std::to_string(value));
        };
        engine.OnLog = [this](TBaseImportEngine&, const std::string& text, bool para, bool error, bool bold) {
            std::string flags;
            if (para) flags += 'p';
            if (error) flags += 'e';
            if (bold) flags += 'b';
            Events.push_back("L[" + flags + "] " + text);
        };
        if (withErrorQuestion)
            engine.OnError = [this](TBaseImportEngine&, const std::exception& error, TImportErrorChoice& choice) {
                Errors.push_back(error.what());
                choice = Answer;
            };
    }

    bool Has(const std::string& event) const
    {
        for (const auto& e : Events)
            if (e == event)
                return true;
        return false;
    }
    // Last value of a counter code, or -2 when never sent.
    std::int64_t Last(int code) const
    {
        const std::string prefix = "P" + std::to_string(code) + "=";
        std::int64_t value = -2;
        for (const auto& e : Events)
            if (e.rfind(prefix, 0) == 0)
                value = std::stoll(e.substr(prefix.size()));
        return value;
    }
    std::vector<std::string> Logs() const
    {
        std::vector<std::string> out;
        for (const auto& e : Events)
            if (e.rfind("L[", 0) == 0)
                out.push_back(e);
        return out;
    }
};

} // namespace orvex::testing
