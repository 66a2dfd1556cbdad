#pragma once
// Catalog flows through the real ADO and ODBC layers without a SQL Server: the recording ODBC
// driver stands in for the server (none can run here) and answers from hand-made scripted rows;
// every statement it received is compared with the expected list, so an unexpected statement
// fails the test. Create scripts are compared with golden files under tests/data
// (ORVEX_UPDATE_GOLDEN=1 rewrites them).
#include "metadata/mssql/MsDatabase.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvex::testing {

// Hand-made rows of one scripted result: every column not given in a row is NULL.
class TFlowRows {
public:
    explicit TFlowRows(std::vector<recorder::TColumnSpec> columns) : columns_(std::move(columns)) {}
    TFlowRows& Row(const std::map<std::string, TVariant>& values)
    {
        std::vector<TVariant> row;
        for (const auto& c : columns_) {
            auto it = values.find(c.Name);
            row.push_back(it == values.end() ? TVariant{TNull{}} : it->second);
        }
        rows_.push_back(std::move(row));
        return *this;
    }
    void AnswerTo(recorder::RecorderScript& script, const std::string& sql) const
    {
        recorder::RecorderRule& rule = script.OnExact(sql).CaseSensitive().Columns(columns_);
        for (const auto& row : rows_)
            rule.Row(row);
    }

private:
    std::vector<recorder::TColumnSpec> columns_;
    std::vector<std::vector<TVariant>> rows_;
};

inline std::vector<recorder::TColumnSpec> FlowColumns(
    std::initializer_list<std::pair<const char*, const char*>> list)
{
    std::vector<recorder::TColumnSpec> out;
    for (const auto& [name, type] : list)
        out.push_back({name, type});
    return out;
}

inline TVariant FlowText(const char* text) { return std::string(text); }
inline TVariant FlowInt(std::int64_t n) { return n; }
// Their short forms, for tables of rows.
inline TVariant S(const char* text) { return FlowText(text); }
inline TVariant I(std::int64_t n) { return FlowInt(n); }

// What a 2005 server answers while a database connects.
inline void ScriptFlowConnect(recorder::RecorderScript& s)
{
    recorder::ScriptSqlServerGreeting(s, {.ProductName = true, .Details = true, .Objects = 42});
}

inline std::unique_ptr<TMSDatabase> FlowConnect(recorder::RecorderSession& rec)
{
    auto db = std::make_unique<TMSDatabase>();
    db->SetHost("recorder");
    db->SetName("Shop");
    db->SetWinAuth(false);
    db->SetLogin("sa");
    db->SetPassword("secret");
    db->Clock = [] { return 0u; };
    if (!db->Connect())
        throw Exception("the recorder did not connect");
    rec.Log().Clear();
    return db;
}

// Compares with the golden file byte for byte (line breaks included).
inline void ExpectFlowGolden(const std::string& name, const std::string& actual)
{
    const std::string path = std::string(ORVEX_SOURCE_DIR) + "/metadata/mssql/tests/data/" + name;
    if (const char* update = std::getenv("ORVEX_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "differs from " << path;
}

} // namespace orvex::testing
