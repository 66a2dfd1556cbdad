#include "metadata/odbc/SqliteCatalog.h"

#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <sql.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>

namespace orvex {

namespace {

// orvex_autoincrement(table, column): 1 where the column is numbered by AUTOINCREMENT, 0 where
// not, NULL where SQLite knows no such column; SQLite's own column description, which the driver
// answers SQL_DESC_AUTO_UNIQUE_VALUE of a table's column from. The table is found as a statement
// naming it without a database finds it.
void AutoincrementFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const auto* table = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* column = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    int autoincrement = 0;
    if (!table || !column || sqlite3_table_column_metadata(sqlite3_context_db_handle(context), nullptr, table, column,
                                                           nullptr, nullptr, nullptr, nullptr,
                                                           &autoincrement) != SQLITE_OK) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int(context, autoincrement ? 1 : 0);
}

int RegisterCatalogFunctions(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    // Direct only: no view, trigger or schema of a database can call it.
    sqlite3_create_function_v2(db, "orvex_autoincrement", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                               AutoincrementFunction, nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

// The table's own record of its columns (its PRAGMA, like the driver's, names the table without
// a database; in column order: the rows are sorted here, which costs less than SQLite's sorter),
// with the count of the indexes SQLite made for a primary key (a row id's key has none),
// auto-numbering (AUTOINCREMENT is only ever a primary key's), the main database's schema
// version, which tells whether the names below are still its names, and the count of all the
// table's indexes. Both counts come from one run of the index list, in one number (all of them
// times kIndexCountUnit, plus the key's), as a subquery in the select list: SQLite runs it once a
// statement, where a join of it would cost a table of its own at every run.
constexpr std::int64_t kIndexCountUnit = std::int64_t{1} << 32;
constexpr const char* kColumnsSql =
    "SELECT p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk, "
    "(SELECT count(*) * 4294967296 + ifnull(sum(origin = 'pk'), 0) FROM pragma_index_list(?)), "
    "CASE WHEN p.pk = 1 THEN orvex_autoincrement(?, p.name) ELSE 0 END, "
    "(SELECT schema_version FROM pragma_schema_version) "
    "FROM pragma_table_info(?) p";

// The names the driver searches a table's name among: main's tables and views. Read once for
// each version of the schema (a search of every name a table costs more than the rest of the
// table's columns).
constexpr const char* kMainNamesSql =
    "SELECT tbl_name, (SELECT schema_version FROM pragma_schema_version) FROM sqlite_master "
    "WHERE type IN ('table', 'view')";

// Each index of the table with its key columns (a column of an expression has no name), the
// columns in index order.
constexpr const char* kIndexFactsSql =
    "SELECT il.name, il.origin, x.name, x.\"desc\", x.key, x.seqno "
    "FROM pragma_index_list(?) il LEFT JOIN pragma_index_xinfo(il.name) x";

// The table's key columns (none where it has no key).
constexpr const char* kKeyColumnsSql = "SELECT name, type FROM pragma_table_info(?) WHERE pk > 0";

// The cells that follow from the declared type alone: DATA_TYPE, TYPE_NAME, COLUMN_SIZE,
// BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, SQL_DATA_TYPE, SQL_DATETIME_SUB,
// CHAR_OCTET_LENGTH.
constexpr std::array<int, 9> kTypeCells{5, 6, 7, 8, 9, 10, 14, 15, 16};

// The driver's default: "NULL" for none; a text between single or double quotes without them
// (inner quotes left doubled); anything else as written.
std::optional<std::string> DriverDefault(const std::optional<std::string>& written)
{
    if (!written)
        return std::string("NULL");
    const std::string& text = *written;
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

void SqliteCatalogFunctions()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RegisterCatalogFunctions)); });
}

std::optional<std::int64_t> TSqliteColumnRows::Int(int column) const
{
    return CatalogCellInt(FRows[FAt].Cells[column - 1]);
}

std::optional<TSqliteColumnRows> TSqliteCatalog::Columns(const std::string& table)
{
    FRead.reset();
    if (!FFits)
        return std::nullopt;
    TSqliteColumnRows result;
    std::vector<TSqliteColumnRow>& rows = result.FRows;
    bool known = true;
    try {
        TKeptStatementLease lease = LeaseKeptStatement(FConnection, kColumnsSql);
        odbc::Statement& st = lease.Statement();
        st.BindParameters({TVariant(table), TVariant(table), TVariant(table)});
        st.Execute();
        int keyColumns = 0;
        std::string keyType;
        std::int64_t keyIndexes = 0, version = 0, indexes = -1;
        while (st.Fetch()) {
            TSqliteColumnRow row;
            const std::int64_t cid = st.Int(1).value_or(0);
            const std::optional<std::string> name = st.Text(2);
            const std::string type = st.Text(3).value_or(std::string());
            const bool notNull = st.Int(4).value_or(0) != 0;
            row.Position = cid;
            row.WrittenDefault = st.Text(5);
            row.KeyPosition = static_cast<int>(st.Int(6).value_or(0));
            // The counts and the version are the statement's, alike in every row: read from the
            // first (the cells in their order, as a driver may need them).
            const bool first = rows.empty();
            if (first) {
                const std::optional<std::int64_t> counts = st.Int(7);
                keyIndexes = counts ? *counts % kIndexCountUnit : 0;
                indexes = counts ? *counts / kIndexCountUnit : -1;
            }
            const std::optional<std::int64_t> autoincrement = st.Int(8);
            if (first)
                version = st.Int(9).value_or(0);
            auto& c = row.Cells;
            c[0] = std::string();
            c[1] = std::string();
            c[2] = table;
            c[3] = name;
            c[10] = std::string(notNull ? "0" : "1");
            c[12] = DriverDefault(row.WrittenDefault);
            c[16] = std::to_string(cid + 1);
            c[17] = std::string(notNull ? "NO" : "YES");
            if (autoincrement)
                c[19] = std::to_string(*autoincrement);
            row.DeclaredType = type;
            known = known && FTypes.count(type) > 0;
            if (row.KeyPosition > 0) {
                ++keyColumns;
                keyType = type;
                if (name)
                    result.FRowidAlias = *name;
            }
            rows.push_back(std::move(row));
        }
        const auto byPosition = [](const TSqliteColumnRow& x, const TSqliteColumnRow& y) {
            return x.Position < y.Position;
        };
        if (!std::is_sorted(rows.begin(), rows.end(), byPosition)) // SQLite gives them in order
            std::stable_sort(rows.begin(), rows.end(), byPosition);
        lease = TKeptStatementLease();
        // What the index statements would read of the same table (named alike, so found alike),
        // where no index is there to read: the key columns in column order.
        if (!rows.empty() && indexes == 0) {
            FRead.emplace();
            FRead->Table = table;
            for (const TSqliteColumnRow& row : rows)
                if (row.KeyPosition > 0)
                    FRead->Key.emplace_back(row.Cells[3], row.DeclaredType);
        }
        // The driver gives the columns of a name of main's tables and views only.
        if (!rows.empty()) {
            const std::optional<bool> inMain = MainHasName(table, version);
            if (!inMain)
                return std::nullopt;
            if (!*inMain) {
                rows.clear();
                result.FRowidAlias.clear();
                known = true;
            }
        }
        if (keyColumns != 1 || keyIndexes != 0 || AsciiLower(keyType) != "integer")
            result.FRowidAlias.clear();
    } catch (const odbc::EOdbcError&) {
        return std::nullopt;
    }
    if (!known && !Learn(table, rows))
        return std::nullopt;
    for (TSqliteColumnRow& row : rows) {
        const TTypeCells& cells = FTypes.at(row.DeclaredType);
        for (std::size_t i = 0; i < kTypeCells.size(); ++i)
            row.Cells[kTypeCells[i] - 1] = cells[i];
    }
    return result;
}

std::optional<bool> TSqliteCatalog::MainHasName(const std::string& table, std::int64_t version)
{
    if (FNamesVersion != version) {
        FMainNames.clear();
        FNamesVersion.reset();
        TKeptStatementLease lease = LeaseKeptStatement(FConnection, kMainNamesSql);
        odbc::Statement& st = lease.Statement();
        st.Execute();
        std::int64_t read = 0;
        while (st.Fetch()) {
            FMainNames.insert(st.Text(1).value_or(std::string()));
            read = st.Int(2).value_or(0);
        }
        if (FMainNames.empty() || read != version)
            return std::nullopt; // the schema changed meanwhile (or main has no name to tell it by)
        FNamesVersion = version;
    }
    return FMainNames.count(table) > 0;
}

std::vector<std::array<std::optional<std::string>, 18>> TSqliteCatalog::DriverRows(const std::string& table)
{
    std::vector<std::array<std::optional<std::string>, 18>> rows;
    odbc::Statement st(FConnection);
    st.Columns(std::nullopt, std::nullopt, table, std::nullopt);
    const int columns = std::min(st.ColumnCount(), 18);
    while (st.Fetch()) {
        std::array<std::optional<std::string>, 18> row;
        for (int c = 1; c <= columns; ++c)
            row[c - 1] = st.Text(c);
        if (row[2].value_or(std::string()) == table)
            rows.push_back(std::move(row));
    }
    return rows;
}

// The driver answers this table: each cell of ours must be its cell, and each declared type's
// cells are kept for later tables. The rows take the driver's cells either way.
bool TSqliteCatalog::Learn(const std::string& table, const std::vector<TSqliteColumnRow>& own)
{
    std::vector<std::array<std::optional<std::string>, 18>> driver;
    ++FDriverAnswers;
    try {
        driver = DriverRows(table);
    } catch (const odbc::EOdbcError&) {
        return false;
    }
    bool fits = driver.size() == own.size();
    for (std::size_t r = 0; fits && r < own.size(); ++r) {
        const auto& mine = own[r].Cells;
        const auto& theirs = driver[r];
        for (int c = 1; c <= 18 && fits; ++c) { // beyond the driver's 18, ours alone
            const bool typeCell = std::find(kTypeCells.begin(), kTypeCells.end(), c) != kTypeCells.end();
            if (!typeCell)
                fits = mine[c - 1] == theirs[c - 1];
        }
        if (!fits)
            break;
        const std::string& type = own[r].DeclaredType;
        TTypeCells cells;
        for (std::size_t i = 0; i < kTypeCells.size(); ++i)
            cells[i] = theirs[kTypeCells[i] - 1];
        auto [it, added] = FTypes.emplace(type, cells);
        if (!added && it->second != cells)
            fits = false; // the driver's answer for a type is not the type's alone
    }
    if (!fits)
        FFits = false;
    return fits;
}

std::optional<TSqliteIndexFacts> TSqliteCatalog::IndexFacts(const std::string& table)
{
    TSqliteIndexFacts facts;
    if (FRead && FRead->Table == table)
        return facts; // the column read found no index
    FRead.reset();
    try {
        TKeptStatementLease lease = LeaseKeptStatement(FConnection, kIndexFactsSql);
        odbc::Statement& st = lease.Statement();
        st.BindParameters({TVariant(table)});
        st.Execute();
        std::vector<std::pair<std::int64_t, std::pair<std::string, TSqliteIndexFacts::TColumn>>> parts;
        while (st.Fetch()) {
            const std::string index = st.Text(1).value_or(std::string());
            if (st.Text(2).value_or(std::string()) == "pk")
                facts.KeyIndex = index;
            facts.Columns[index]; // an index of expressions alone has none
            const std::optional<std::string> column = st.Text(3);
            const bool desc = st.Int(4).value_or(0) != 0;
            const bool key = st.Int(5).value_or(0) == 1;
            const std::int64_t seqno = st.Int(6).value_or(0);
            if (column && key)
                parts.push_back({seqno, {index, {*column, desc, static_cast<int>(seqno + 1)}}});
        }
        std::stable_sort(parts.begin(), parts.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [seqno, part] : parts)
            facts.Columns[part.first].push_back(part.second);
    } catch (const odbc::EOdbcError&) {
        return std::nullopt;
    }
    return facts;
}

std::optional<TSqliteIndexlessRows> TSqliteCatalog::IndexlessRows(const std::string& table)
{
    std::vector<std::pair<std::string, std::string>> key; // name, declared type
    const std::optional<TIndexlessRead> read = std::exchange(FRead, std::nullopt);
    if (read && read->Table == table) {
        for (const auto& [name, type] : read->Key) {
            if (!name)
                return std::nullopt;
            key.emplace_back(*name, type);
        }
    } else {
        try {
            TKeptStatementLease lease = LeaseKeptStatement(FConnection, kKeyColumnsSql);
            odbc::Statement& st = lease.Statement();
            st.BindParameters({TVariant(table)});
            st.Execute();
            while (st.Fetch()) {
                const std::optional<std::string> name = st.Text(1);
                if (!name)
                    return std::nullopt;
                key.emplace_back(*name, st.Text(2).value_or(std::string()));
            }
        } catch (const odbc::EOdbcError&) {
            return std::nullopt;
        }
    }
    TSqliteIndexlessRows rows;
    if (key.empty())
        return rows;
    if (key.size() != 1 || AsciiLower(key.front().second) != "integer")
        return std::nullopt;
    const std::string& column = key.front().first;
    rows.Statistics.FRows.push_back({std::string(), std::string(), table, std::string("0"), std::nullopt,
                                     std::string("sqlite_autoindex_0"), std::to_string(SQL_INDEX_OTHER),
                                     std::string("1"), column, std::string("A"), std::nullopt, std::nullopt,
                                     std::nullopt});
    rows.PrimaryKeys.FRows.push_back({std::string(), std::string(), table, column, std::string("1"), std::nullopt});
    return rows;
}

} // namespace orvex
