/*
 * Collects the SQL texts that tests pin and writes them as JSON lines, one file per test, in a
 * folder per test program. PinSql and PinTextLiterals build their records in memory and then
 * append them under one lock; KeepScriptForGrammarCheck copies a whole script beside them under
 * the same lock. A listener registered during static initialisation deletes a test's files as it
 * starts, so that the appends begin with a new file.
 */
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace orvex::testing {

namespace {

namespace fs = std::filesystem;

// <build>/tsql-pinned/<program>/: one file of pinned statements per test, named after it, and the
// scripts it kept beside it.
fs::path ProgramFolder()
{
    return fs::path(ORVEX_PINNED_SQL_DIR) / program_invocation_short_name;
}

std::string CurrentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no test info, and such texts share one name.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-tests";
    // Parameterised names hold slashes, which would read as subfolders: Inst/Suite.Case/0 becomes
    // Inst_Suite.Case_0.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

// A test's earlier files go when it starts: what it no longer pins is not checked.
class TForgetEarlierPins : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // The closing dot keeps Suite.Run from also deleting the files of Suite.RunTwice.
        const std::string prefix = CurrentTestName() + ".";
        std::error_code ec;
        // With the error code, a folder that does not exist yet gives an empty walk and no
        // exception.
        for (const auto& entry : fs::directory_iterator(ProgramFolder(), ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                fs::remove(entry.path(), ec);
    }
};

const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TForgetEarlierPins);
    return true;
}();

std::mutex gLock;

void AppendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    // Unsigned, so that UTF-8 bytes from 0x80 up pass through as they are; as negative values they
    // would fall into the control-character branch.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

fs::path TestFile(const std::string& suffix)
{
    const fs::path folder = ProgramFolder();
    fs::create_directories(folder);
    return folder / (CurrentTestName() + suffix);
}

// One record: the statement, and for a text literal the text it must stand for.
void AppendRecord(std::string& out, const char* file, int line, const std::string& sql, const std::string* text)
{
    out += "{\"at\":";
    AppendJsonString(out, fs::path(file).filename().string() + ":" + std::to_string(line));
    out += ",\"test\":";
    AppendJsonString(out, CurrentTestName());
    out += ",\"sql\":";
    AppendJsonString(out, sql);
    if (text) {
        out += ",\"text\":";
        AppendJsonString(out, *text);
    }
    out += "}\n";
}

void AppendRecords(const std::string& records)
{
    std::lock_guard<std::mutex> guard(gLock);
    // The temporary stream closes at the end of this statement, so the text is written before the
    // lock is released.
    std::ofstream(TestFile(".jsonl"), std::ios::app | std::ios::binary) << records;
}

} // namespace

void PinSql(const std::string& text, const char* file, int line)
{
    (void)kListening;
    std::string record;
    AppendRecord(record, file, line, text, nullptr);
    AppendRecords(record);
}

void PinTextLiterals(const std::vector<std::pair<std::string, std::string>>& literalsAndTexts, const char* file, int line)
{
    (void)kListening;
    std::string records;
    for (const auto& [literal, text] : literalsAndTexts)
        AppendRecord(records, file, line, literal, &text);
    AppendRecords(records);
}

void PinSql(const std::vector<std::string>& texts, const char* file, int line)
{
    for (const auto& text : texts)
        PinSql(text, file, line);
}

void KeepScriptForGrammarCheck(const std::string& path)
{
    std::lock_guard<std::mutex> guard(gLock);
    static std::map<std::string, int> counts;
    const std::string name = CurrentTestName();
    // Counted per test from 1: the second script of Suite.Run becomes Suite.Run.2.script.
    const fs::path target = TestFile("." + std::to_string(++counts[name]) + ".script");
    fs::copy_file(path, target, fs::copy_options::overwrite_existing);
}

} // namespace orvex::testing
