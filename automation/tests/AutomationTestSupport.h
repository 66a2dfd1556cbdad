#pragma once
// Shared pieces of the automation tests: the example's shop run (engine/tests/shop), files
// read whole, and statements run on the test servers.
#include "engine/tests/shop/ShopRun.h"
#include "metadata/DataSet.h"
#include "metadata/mssql/MsTables.h"
#include "platform/ado/recorder/SqlServerGreeting.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvex::testing {

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// How many times a part occurs in a text, counting from after each occurrence.
inline std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A table of an id and one column of each type (c0, c1, ...): the statements making it and the
// number of rows. Row r takes each column's r-th SQL literal, round; the last row is NULL.
struct TRoundTable {
    std::vector<std::string> Statements; // CREATE TABLE, then one INSERT a row
    int Rows = 0;
};

inline TRoundTable RoundValuesTable(const std::string& table,
                                    const std::vector<std::pair<std::string, std::vector<std::string>>>& columns)
{
    std::string create = "CREATE TABLE " + table + " (id INT PRIMARY KEY";
    std::size_t longest = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        create += ", c" + std::to_string(c) + " " + columns[c].first;
        longest = std::max(longest, columns[c].second.size());
    }
    TRoundTable made{{create + ")"}, static_cast<int>(longest) + 1};
    for (int id = 1; id <= made.Rows; ++id) {
        std::string insert = "INSERT INTO " + table + " VALUES (" + std::to_string(id);
        for (const auto& [type, values] : columns)
            insert += id == made.Rows ? ", NULL" : ", " + values[static_cast<std::size_t>(id - 1) % values.size()];
        made.Statements.push_back(insert + ")");
    }
    return made;
}

// Every row of an open query as the query captures it for the row writers.
inline std::vector<TCapturedRow> CaptureEveryRow(TDataSet& query)
{
    std::vector<TCapturedRow> captured;
    for (; !query.Eof(); query.Next()) {
        captured.emplace_back();
        query.CaptureRow(captured.back());
    }
    return captured;
}

// SQL statements run in turn on one new connection of a test server (login: a connection string).
inline void ExecuteOnServer(const std::string& login, const std::vector<std::string>& statements)
{
    odbc::Connection connection;
    connection.Connect(login);
    for (const std::string& statement : statements)
        odbc::Statement(connection).ExecDirect(statement);
}

// What a test made in the test servers' shared database goes when the test ends, passed or
// failed: other test programs list that database's tables. Errors of the drops are ignored.
class TDropAtEnd {
public:
    TDropAtEnd(std::string login, std::vector<std::string> drops) : FLogin(std::move(login)), FDrops(std::move(drops)) {}
    TDropAtEnd(const TDropAtEnd&) = delete;
    TDropAtEnd& operator=(const TDropAtEnd&) = delete;
    ~TDropAtEnd()
    {
        try {
            ExecuteOnServer(FLogin, FDrops);
        } catch (...) {
        }
    }

private:
    std::string FLogin;
    std::vector<std::string> FDrops;
};

} // namespace orvex::testing
