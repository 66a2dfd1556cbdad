// Test support for catalog reads checked on the live servers: a driver catalog function's rows,
// shown in a failure message, a throwaway MariaDB database and two throwaway PostgreSQL schemas.
#pragma once

#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvex::testing {

using TCatalogRow = std::array<std::optional<std::string>, 14>;

inline std::vector<TCatalogRow> ReadCatalogRows(odbc::Statement& st)
{
    std::vector<TCatalogRow> rows;
    const int columns = st.ColumnCount();
    while (st.Fetch()) {
        TCatalogRow row;
        for (int c = 0; c < 14 && c < columns; ++c)
            row[c] = st.Text(c + 1);
        rows.push_back(row);
    }
    return rows;
}

// Rows of any width: every column, or the first `columns`.
using TWideCatalogRow = std::vector<std::optional<std::string>>;

// Every row of a statement's result (or of a reader over one with Fetch and Text), the first
// `columns` cells of each as their texts.
template <class Rows>
std::vector<TWideCatalogRow> ReadTextRows(Rows& from, int columns)
{
    std::vector<TWideCatalogRow> rows;
    while (from.Fetch()) {
        TWideCatalogRow row;
        for (int c = 1; c <= columns; ++c)
            row.push_back(from.Text(c));
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<TWideCatalogRow> ReadWideCatalogRows(odbc::Statement& st, int columns = -1)
{
    return ReadTextRows(st, columns < 0 ? st.ColumnCount() : columns);
}

// The same rows as the MariaDB source reads its own catalog queries' texts where its session's
// results are utf8mb4 (TMariaDbCatalogRows): every cell as the driver's SQL_C_CHAR text.
inline std::vector<TWideCatalogRow> ReadUtf8CatalogRows(odbc::Statement& st, int columns = -1)
{
    if (columns < 0)
        columns = st.ColumnCount();
    TMariaDbCatalogRows utf8(st, true);
    return ReadTextRows(utf8, columns);
}

template <class Row>
std::string DescribeCatalogRows(const std::vector<Row>& rows)
{
    std::string text;
    for (const Row& row : rows) {
        for (const auto& cell : row)
            text += (cell ? *cell : "<null>") + " | ";
        text += "\n";
    }
    return text;
}

// A read's result columns as the reader maps them, one line each, for a failure message: every
// field but whether the driver says the column may hold NULL, which reading does not use (the
// driver asks the catalog for it only where it knows the column's table).
inline std::string DescribeReadColumns(const std::vector<TFieldRec>& columns)
{
    std::string out;
    for (const TFieldRec& c : columns)
        out += c.Name + " sql " + std::to_string(c.SqlType) + " size " + std::to_string(c.ColumnSize) + " digits " +
               std::to_string(c.DecimalDigits) + " c " + std::to_string(c.CType) + " field " +
               std::to_string(static_cast<int>(c.FieldType)) + " buffer " + std::to_string(c.BufferLength) +
               (c.IsLong ? " long" : "") + (c.HexText ? " hex" : "") + (c.HexDigitsOnly ? " digits" : "") + "\n";
    return out;
}

// Every value of an open query's rows, row after row; the query closed at its end.
inline std::vector<TVariant> ReadEveryValue(TDataSet& query)
{
    std::vector<TVariant> values;
    TVariant value;
    for (; !query.Eof(); query.Next())
        for (int i = 0; i < query.FieldCount(); ++i) {
            query.ReadValue(i, value);
            values.push_back(value);
        }
    query.Close();
    return values;
}

// The server's type names: its help tables' data types (a topic may name several, "DEC, NUMERIC,
// FIXED", or be "JSON Data Type") and the types its own catalog holds columns of. Words that are
// no type are left to the server to refuse.
inline std::set<std::string> MariaDbServerTypeNames(odbc::Connection& connection)
{
    std::set<std::string> names;
    auto add = [&](std::string name) {
        name = AsciiUpper(TrimBlanks(name));
        const std::string suffix = " DATA TYPE";
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.erase(name.size() - suffix.size());
        if (!name.empty() && name.find_first_of("\\'`\"();") == std::string::npos)
            names.insert(name);
    };
    {
        odbc::Statement st(connection);
        st.ExecDirect("SELECT t.name FROM mysql.help_topic t JOIN mysql.help_category c "
                      "ON c.help_category_id = t.help_category_id WHERE c.name IN ('Data Types', 'Geographic Features')");
        while (st.Fetch()) {
            const std::string topic = st.Text(1).value_or("");
            std::size_t start = 0;
            for (std::size_t comma; (comma = topic.find(',', start)) != std::string::npos; start = comma + 1)
                add(topic.substr(start, comma - start));
            add(topic.substr(start));
        }
    }
    odbc::Statement st(connection);
    st.ExecDirect("SELECT DISTINCT DATA_TYPE FROM information_schema.COLUMNS");
    while (st.Fetch())
        add(st.Text(1).value_or(""));
    return names;
}

// A model's columns and indexes, a line each, every attribute the catalog reads sets.
inline std::string DescribeFields(const TCoreFields& fields)
{
    std::string text;
    for (const TCoreField* f : fields)
        text += f->Name + " | " + std::to_string(static_cast<int>(f->FieldType)) + " | " + f->TypeName + " | " +
                std::to_string(f->Size) + "," + std::to_string(f->Precision) + " | " + (f->NotNull ? "not null" : "null") +
                " | " + f->DefaultValue + " | auto " + std::to_string(f->AutoIncrement) + " " + std::to_string(f->Seed) +
                " " + std::to_string(f->Increment) + " | octets " + std::to_string(f->CharOctetLength) + " | unsigned " +
                std::to_string(f->Unsigned) + " | " + f->Comment + "\n";
    return text;
}

inline std::string DescribeIndexes(const TCoreIndexes& indexes)
{
    std::string text;
    for (const TCoreIndex* index : indexes) {
        text += index->Name + " | primary " + std::to_string(index->Primary) + " | unique " +
                std::to_string(index->Unique) + " | type " + std::to_string(static_cast<int>(index->IndexType)) + " | " +
                index->FilterCondition + " |";
        for (const auto& part : index->Parts())
            text += " " + part->FieldName + (part->Desc ? " desc" : "") + " @" + std::to_string(part->Index);
        text += "\n";
    }
    return text;
}

inline std::string QuoteMySqlName(const std::string& name) { return EncloseDoubled(name, '`', '`'); }

// A statement run on a connection; false where the server refuses it.
inline bool TryExecOn(odbc::Connection& connection, const std::string& sql)
{
    try {
        odbc::Statement(connection).ExecDirect(sql);
        return true;
    } catch (const odbc::EOdbcError&) {
        return false;
    }
}

// A test on a server of the driver parameter, with its connection and statements run on it.
class TProbeConnection : public ::testing::TestWithParam<std::string> {
protected:
    void Exec(const std::string& sql)
    {
        odbc::Statement st(db.Connection());
        st.ExecDirect(sql);
    }

    // False where the server refuses the statement.
    bool TryExec(const std::string& sql) { return TryExecOn(db.Connection(), sql); }

    TODBCDatabase db;
};

// A database of its own on the test MariaDB (utf8mb4, binary names), made on the administrative
// login and dropped afterwards; its name starts with `prefix` (quotes and letters beyond ASCII
// in it try the catalog queries' binding) and ends with the process id. Skipped elsewhere.
class TMariaDbProbeDatabase : public TProbeConnection {
protected:
    explicit TMariaDbProbeDatabase(std::string prefix) : FPrefix(std::move(prefix)) {}

    void SetUp() override
    {
        if (GetParam() != "mariadb")
            GTEST_SKIP() << "MariaDB only";
        UseOdbcTestEnvironment();
        db.SetName(kMariaDbDsn);
        db.Login = std::string(kTestLogin) + "_admin";
        db.Password = kTestPassword;
        ASSERT_TRUE(db.Connect());
        database = FPrefix + std::to_string(::getpid());
        Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database));
        Exec("CREATE DATABASE " + QuoteMySqlName(database) + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
        Exec("USE " + QuoteMySqlName(database));
    }

    void TearDown() override
    {
        if (!database.empty())
            Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database));
    }

    // Each type name in each form the server takes, as a temporary table with `before` ahead of
    // the column tries it; acceptedNames: the names taken in some form.
    std::vector<std::string> AcceptedTypes(const std::set<std::string>& typeNames, const std::vector<std::string>& forms,
                                           const std::string& before, std::set<std::string>& acceptedNames)
    {
        std::vector<std::string> accepted;
        for (const std::string& name : typeNames)
            for (const std::string& form : forms) {
                const std::string type = name + form;
                if (!TryExec("CREATE TEMPORARY TABLE type_try (" + before + "c " + type + ")"))
                    continue;
                Exec("DROP TEMPORARY TABLE type_try");
                accepted.push_back(type);
                acceptedNames.insert(name);
            }
        return accepted;
    }

    // A source of its own on the probe database, on the same login.
    bool ConnectToProbeDatabase(TODBCDatabase& source)
    {
        source.ConnectionString = odbc::BuildConnectionString(
            {{"DSN", kMariaDbDsn}, {"UID", db.Login}, {"PWD", db.Password}, {"DATABASE", database}});
        return source.Connect();
    }

    std::string database;

private:
    std::string FPrefix;
};

// Two schemas of their own on the test PostgreSQL, made on the test login and dropped afterwards;
// their names are the given ones followed by the process id. Skipped elsewhere.
class TPostgreSqlProbeSchemas : public TProbeConnection {
protected:
    TPostgreSqlProbeSchemas(std::string first, std::string second) : FPrefixes{std::move(first), std::move(second)} {}

    static std::string Q(const std::string& name) { return EncloseDoubled(name, '"', '"'); }

    void SetUp() override
    {
        if (GetParam() != "postgresql")
            GTEST_SKIP() << "PostgreSQL only";
        UseOdbcTestEnvironment();
        db.SetName(kPostgreSqlDsn);
        db.Login = kTestLogin;
        db.Password = kTestPassword;
        ASSERT_TRUE(db.Connect());
        const std::string pid = std::to_string(::getpid());
        for (const std::string& prefix : FPrefixes)
            schemas.push_back(prefix + pid);
        for (const std::string& s : schemas) {
            Exec("DROP SCHEMA IF EXISTS " + Q(s) + " CASCADE");
            Exec("CREATE SCHEMA " + Q(s));
        }
    }

    void TearDown() override
    {
        for (const std::string& s : schemas)
            Exec("DROP SCHEMA IF EXISTS " + Q(s) + " CASCADE");
    }

    std::vector<std::string> schemas;

private:
    std::array<std::string, 2> FPrefixes;
};

} // namespace orvex::testing
