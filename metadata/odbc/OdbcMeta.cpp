#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/MariaDbTableCatalog.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/OdbcConnectionPool.h"
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/OdbcKeyPages.h"
#include "metadata/odbc/OdbcRanges.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/SqliteCatalog.h"
#include "metadata/odbc/SqliteHeldKinds.h"
#include "metadata/odbc/SqliteHeldValues.h"
#include "metadata/odbc/SqliteRowidSpan.h"
#include "metadata/odbc/SqliteRows.h"
#include "platform/odbc/OdbcInstaller.h"

#include "framework/NamedStrings.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <langinfo.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <random>

namespace orvex {

TMySqlSessionFacts ReadMySqlSessionFacts(const odbc::Connection& connection, const TOdbcSourceNeeds& needs)
{
    TMySqlSessionFacts facts;
    if (needs.Family != TOdbcDriverFamily::MySql)
        return facts;
    try {
        odbc::Statement st(connection);
        st.ExecDirect("SELECT @@lower_case_table_names, @@character_set_client, @@character_set_results");
        if (st.Fetch()) {
            facts.NamesExact = st.Text(1).value_or("") == "0";
            const std::string client = st.Text(2).value_or(""), results = st.Text(3).value_or("");
            facts.TextWhole = client == "utf8mb4" && results == "utf8mb4";
            facts.TextUtf8mb4 = facts.TextWhole;
        }
    } catch (const odbc::EOdbcError&) {
        // a server that does not say: names compared as before, blind to case; text as it comes
    }
    return facts;
}

bool OdbcDatabaseNamesExact(const odbc::Connection& connection, const TOdbcSourceNeeds& needs)
{
    return ReadMySqlSessionFacts(connection, needs).NamesExact;
}

bool IsConnectedDatabase(std::string_view catalog, std::string_view database, bool exact)
{
    return catalog.empty() || database.empty() || SameObjectName(catalog, database, exact);
}

namespace {

void CheckCatalogConnected(TODBCDatabase& database)
{
    if (!database.GetConnected())
        throw Exception(FormatNamedString("SOdbcDataSourceNotConnected", "The ODBC data source \"%s\" is not connected",
                                          database.GetName()));
}

} // namespace

// A catalog read on a fresh statement, released when the read ends (also when it fails).
odbc::Statement CatalogStatement(TODBCDatabase& database)
{
    CheckCatalogConnected(database);
    return odbc::Statement(database.Connection());
}

namespace {

// A catalog read made for every table (SQLite's), on the connection's kept handle for direct
// execution (LeaseDirectStatement).
TKeptStatementLease CatalogDirectStatement(TODBCDatabase& database)
{
    CheckCatalogConnected(database);
    return LeaseDirectStatement(database.Connection());
}

bool IsIntegerSqlType(int type)
{
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT;
}

std::string Opt(const std::optional<std::string>& text) { return text.value_or(std::string()); }

odbc::OptText NullIfEmpty(const std::string& text) { return text.empty() ? odbc::OptText() : odbc::OptText(text); }

// A table or view the server cannot hold by its name (see MySqlCanName): it has no columns,
// indexes or keys, and no catalog query is asked for it.
bool NamesNothing(const TODBCDatabase& database, const TCoreNamedItem& item)
{
    return database.ServerKind == skMySql && (!MySqlCanName(item.Name) || !MySqlCanName(item.NameSpace));
}

// ---------------------------------------------------------------------------------------------
// Tables and views

void RefreshTableList(TODBCDatabase& database, TCoreNamedItemCollection& collection, const char* typeWord)
{
    odbc::Statement st = CatalogStatement(database);
    // ODBC separates table types with commas.
    std::string types = typeWord;
    if (database.ShowSystemObjects)
        types += ",SYSTEM TABLE";
    // Some drivers (PostgreSQL's) read a NULL schema as the current one: ask for all of them
    // where the driver knows schemas.
    odbc::OptText schemas;
    if (database.DatasourceDef().SchemaUsage != 0)
        schemas = std::string("%");
    st.Tables(std::nullopt, schemas, std::string("%"), types);
    const std::string& databaseName = database.DatasourceDef().DatabaseName;
    while (st.Fetch()) {
        std::string catalog = Opt(st.Text(1));
        std::string schema = Opt(st.Text(2));
        std::string name = Opt(st.Text(3));
        std::string type = Opt(st.Text(4));
        std::string remarks = Opt(st.Text(5));
        const bool system = type == "SYSTEM TABLE" || database.Needs().IsSystemTable(name);
        if ((system || database.IsSystemSchema(schema)) && !database.ShowSystemObjects)
            continue;
        // A catalog pattern of NULL lists every database of some servers: keep the connected one.
        if (!IsConnectedDatabase(catalog, databaseName, database.DatabaseNamesExact()))
            continue;
        TCoreNamedItem* item = collection.Add();
        item->NameSpace = schema;
        item->Name = name;
        item->System = system;
        item->Comment = remarks;
    }
}

const TListRefreshProvider<TODBCDatabase> kTablesProvider([](TODBCDatabase& db, TCoreNamedItemCollection& c) {
    RefreshTableList(db, c, "TABLE");
});
const TListRefreshProvider<TODBCDatabase> kViewsProvider([](TODBCDatabase& db, TCoreNamedItemCollection& c) {
    RefreshTableList(db, c, "VIEW");
});

// ---------------------------------------------------------------------------------------------
// Columns

// "decimal(38,10)" -> 38, 10; false when the text holds no such pair.
bool ParseSizeSuffix(const std::string& typeName, std::int64_t& size, std::int64_t& scale)
{
    auto open = typeName.find('(');
    auto close = typeName.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return false;
    std::string inner = typeName.substr(open + 1, close - open - 1);
    auto comma = inner.find(',');
    try {
        size = TextToInt(inner.substr(0, comma));
        scale = comma == std::string::npos ? 0 : TextToInt(inner.substr(comma + 1));
    } catch (const Exception&) {
        return false;
    }
    return true;
}

bool IsPlainIdentifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    });
}

// The table's name for a statement: quoted with the driver's quote characters, qualified by
// its schema where the driver takes schemas in statements. Empty when the name cannot be
// written safely (no quote character and not a plain identifier).
std::string ProbeTableName(const TODBCDatabase& database, const TCoreNamedItem& table)
{
    const char open = database.GetOpenQuote();
    const char close = database.GetCloseQuote();
    auto quote = [&](const std::string& name) -> std::string {
        if (open != '\0' && close != '\0')
            return EncloseDoubled(name, open, close);
        return IsPlainIdentifier(name) ? name : std::string();
    };
    std::string name = quote(table.Name);
    if (name.empty())
        return {};
    if (!table.NameSpace.empty() && (database.DatasourceDef().SchemaUsage & SQL_SU_DML_STATEMENTS)) {
        std::string schema = quote(table.NameSpace);
        if (schema.empty())
            return {};
        name = schema + "." + name;
    }
    return name;
}

// Where a column's auto-numbering came from: the driver's type list, or the source's own rules
// (DeriveFieldType: SQL Server's "identity" type names, PostgreSQL's nextval() defaults).
struct TAutoSource {
    TCoreField* field = nullptr;
    bool fromTypeList = false;
    bool derived = false;
    // The column's own catalog row's answer (MariaDB's own query; PostgreSQL's driver's
    // AUTO_INCREMENT, whence it describes a result column's SQL_DESC_AUTO_UNIQUE_VALUE).
    std::optional<bool> catalogAutoUnique;
};

// Opens the columns of owner: on MariaDB by the driver's query for the exact name on a kept
// statement (see MariaDbCatalog.h), which also gives each column's own octets and
// auto-numbering; elsewhere, or when that query fails, by the driver's SQLColumns on fresh (made
// then: a statement costs MariaDB's driver an allocation of its own). The statement to read.
odbc::Statement& OpenColumnRows(TODBCDatabase& database, TCoreNamedItem& owner, std::optional<odbc::Statement>& fresh,
                                TKeptStatementLease& kept, bool& own)
{
    own = false;
    CheckCatalogConnected(database);
    if (database.ServerKind == skMySql && owner.NameSpace.empty() && database.Needs().MariaDbCatalogQueries) {
        try {
            kept = OpenMariaDbColumns(database.Connection(), owner.Name, database.MariaDbCatalogTextUtf8());
            own = true;
            return kept.Statement();
        } catch (const odbc::EOdbcError&) {
        }
    }
    // The names are search patterns. PostgreSQL's server finds a pattern whose every character
    // is escaped (its driver's escape: a backslash) at about half the cost of one with "_" in
    // it; the same rows (the pattern's are filtered by the reader). (The driver's identifier
    // mode would use "=", but its wide calls lower-case the names then.)
    fresh.emplace(database.Connection());
    if (database.Needs().Family == TOdbcDriverFamily::PostgreSql && database.OwnCatalogQueries)
        fresh->Columns(std::nullopt, NullIfEmpty(EscapePostgreSqlPattern(owner.NameSpace)),
                       EscapePostgreSqlPattern(owner.Name), std::nullopt);
    else
        fresh->Columns(std::nullopt, NullIfEmpty(owner.NameSpace), owner.Name, std::nullopt);
    return *fresh;
}

// The rows of a catalog statement, or of SQLite's own answer (SqliteCatalog.h).
template <class TRows>
std::vector<TAutoSource> ReadColumnRowsFrom(TODBCDatabase& database, TCoreNamedItem& owner, bool namesOnly,
                                            TCoreFields& fields, TRows& st, bool own)
{
    std::vector<TAutoSource> sources;
    const bool postgreSql = database.Needs().Family == TOdbcDriverFamily::PostgreSql && database.OwnCatalogQueries;
    const bool genesis = database.ServerKind == skGenesis;
    const bool sqlite = database.Needs().Family == TOdbcDriverFamily::Sqlite;
    while (st.Fetch()) {
        std::string schema = Opt(st.Text(2));
        std::string table = Opt(st.Text(3));
        std::string column = Opt(st.Text(4));
        std::int64_t dataType = st.Int(5).value_or(0);
        std::string typeName = Opt(st.Text(6));
        std::int64_t size = st.Int(7).value_or(0);
        std::int64_t digits = st.Int(9).value_or(0);
        std::int64_t nullable = st.Int(11).value_or(SQL_NULLABLE_UNKNOWN);
        std::string remarks = Opt(st.Text(12));
        std::string defaultValue;
        std::int64_t verbose = 0, dateTimeSub = 1, octets = 0;
        if (!genesis) {
            defaultValue = Opt(st.Text(13));
            verbose = st.Int(14).value_or(0);
            dateTimeSub = st.Int(15).value_or(0);
            octets = st.Int(16).value_or(0); // of a character column: its bytes per character
        }
        std::optional<bool> catalogAutoUnique;
        if (own) { // octets in the column's own character set, where it has one
            const std::int64_t ownOctets = st.Int(19).value_or(0);
            if (ownOctets > 0)
                octets = ownOctets;
            const std::int64_t ownAutoUnique = st.Int(20).value_or(-1);
            if (ownAutoUnique >= 0)
                catalogAutoUnique = ownAutoUnique == 1;
        } else if (postgreSql) {
            if (auto autoIncrement = st.Int(21))
                catalogAutoUnique = *autoIncrement != 0;
        }
        // The catalog arguments are search patterns ("_" matches any character).
        if (!schema.empty() && schema != owner.NameSpace)
            continue;
        if (!table.empty() && table != owner.Name)
            continue;
        TCoreField* field = fields.Add();
        field->Name = column;
        if (namesOnly)
            continue;
        field->FieldType = MapOdbcSqlType(static_cast<int>(dataType), static_cast<int>(verbose),
                                          static_cast<int>(dateTimeSub), database.ServerKind);
        field->TypeName = typeName;
        field->Size = size;
        field->Precision = digits;
        field->NotNull = nullable == SQL_NO_NULLS;
        field->Comment = remarks;
        field->DefaultValue = defaultValue;
        field->CharOctetLength = octets;
        // Drivers that know no exact numbers (SQLite's) report DECIMAL(p,s) as text, or as a
        // double: the declared precision and scale are the column's.
        if (IsStringFieldType(field->FieldType) || field->FieldType == sqlftFloat || field->FieldType == sqlftDouble ||
            field->FieldType == sqlftReal) {
            std::string lower = AsciiLower(typeName);
            bool isDecimal = lower.rfind("decimal", 0) == 0, isNumeric = lower.rfind("numeric", 0) == 0;
            std::int64_t p = 0, s = 0;
            if ((isDecimal || isNumeric) && ParseSizeSuffix(lower, p, s)) {
                field->FieldType = isDecimal ? sqlftDecimal : sqlftNumeric;
                field->Size = p;
                field->Precision = s;
            }
        }
        TAutoSource source;
        source.field = field;
        source.catalogAutoUnique = catalogAutoUnique;
        if (!typeName.empty()) {
            if (const TODBCTypeDef* type = database.DatasourceDef().Types.FindByTypeName(typeName)) {
                if (field->FieldType == sqlftUnknown)
                    field->FieldType =
                        MapOdbcSqlType(type->DataType, type->VerboseType, type->DateTimeSub, database.ServerKind);
                field->Unsigned = type->Unsigned;
                source.fromTypeList = type->AutoUnique;
            }
        }
        database.DeriveFieldType(&owner, *field);
        // SQLite keeps every text as Unicode whatever the declared type; its driver still reports
        // CHAR/VARCHAR, which would become code-page columns on SQL Server and lose characters.
        if (sqlite) {
            // Integer spellings the driver does not know ("short integer", "unsigned big int")
            // are integers to SQLite; the driver's widths ignore "unsigned" and "int8".
            const TSqliteInteger integer = SqliteDeclaredInteger(typeName);
            if (integer.Bytes > 0 && (IsStringFieldType(field->FieldType) || IsIntegerFieldType(field->FieldType))) {
                static constexpr TSQLFieldType kByBytes[] = {sqlftUnknown, sqlftTinyint, sqlftSmallint, sqlftInteger,
                                                             sqlftInteger, sqlftInteger, sqlftInteger, sqlftInteger,
                                                             sqlftBigint};
                field->FieldType = kByBytes[integer.Bytes];
                field->Unsigned = field->Unsigned || integer.Unsigned;
            }
            // NUMERIC and DECIMAL of no digits hold 64-bit integers, reals and texts alike (the
            // driver reads NUMERIC as a double): their exact text.
            const std::string declared = AsciiLower(TrimBlanks(typeName));
            if (declared == "numeric" || declared == "decimal") {
                field->FieldType = sqlftWLongvarchar;
                field->Size = field->Precision = 0;
            }
            if (field->FieldType == sqlftChar) field->FieldType = sqlftWChar;
            else if (field->FieldType == sqlftVarchar) field->FieldType = sqlftWVarchar;
            else if (field->FieldType == sqlftLongvarchar) field->FieldType = sqlftWLongvarchar;
        }
        source.derived = field->AutoIncrement;
        field->AutoIncrement = source.fromTypeList || source.derived;
        sources.push_back(source);
        if (!typeName.empty())
            database.DataTypes().AddType(field->TypeName, field->FieldType);
    }
    return sources;
}

std::vector<TAutoSource> ReadColumnRows(TODBCDatabase& database, TCoreNamedItem& owner, bool namesOnly,
                                        TCoreFields& fields, bool& own, std::optional<TSqliteColumnRows>& sqliteRows)
{
    own = false;
    if (sqliteRows) // read as MariaDB's own rows are: the same 19th and 20th cells
        return ReadColumnRowsFrom(database, owner, namesOnly, fields, *sqliteRows, true);
    // PostgreSQL: the driver's rows built by a query of our own (PostgreSqlColumns.h).
    if (database.Needs().Family == TOdbcDriverFamily::PostgreSql && database.OwnCatalogQueries)
        if (std::optional<TPostgreSqlColumnRows> rows =
                database.PostgreSqlCatalog().ColumnList().Columns(owner.NameSpace, owner.Name,
                                                                  database.PostgreSqlTableCatalogTogether))
            return ReadColumnRowsFrom(database, owner, namesOnly, fields, *rows, false);
    // MariaDB: the own query's rows asked with the table's batch.
    if (database.ServerKind == skMySql && owner.NameSpace.empty())
        if (std::optional<TPostgreSqlColumnRows> rows = database.MariaDbTableCatalogs().Columns(owner.Name)) {
            own = true;
            return ReadColumnRowsFrom(database, owner, namesOnly, fields, *rows, own);
        }
    std::optional<odbc::Statement> fresh;
    TKeptStatementLease kept;
    odbc::Statement& st = OpenColumnRows(database, owner, fresh, kept, own);
    if (own) { // MariaDB's own query
        TMariaDbCatalogRows rows(st, database.MariaDbCatalogTextUtf8());
        return ReadColumnRowsFrom(database, owner, namesOnly, fields, rows, own);
    }
    return ReadColumnRowsFrom(database, owner, namesOnly, fields, st, own);
}

// The driver's answer per result column (SQL_DESC_AUTO_UNIQUE_VALUE) for a query over the table
// that is prepared and described, never run for rows; nullopt when the driver gives none.
// Many drivers (SQLite's, MariaDB's) tell an auto-numbered column only this way: SQLite's type
// list marks no type, MariaDB's marks every numeric type as one that can be auto-numbered.
std::optional<std::vector<std::pair<std::string, bool>>> DescribeAutoUniqueColumns(TODBCDatabase& database,
                                                                                   TCoreNamedItem& table)
{
    const std::string name = ProbeTableName(database, table);
    if (name.empty())
        return std::nullopt;
    std::vector<std::pair<std::string, bool>> columns;
    try {
        odbc::Statement st = CatalogStatement(database);
        st.Prepare("SELECT * FROM " + name + " WHERE 1=0");
        int count = st.ColumnCount();
        // A driver that describes a result only once it runs: the statement returns no row.
        if (count == 0) {
            st.Execute();
            count = st.ColumnCount();
        }
        for (int i = 1; i <= count; ++i) {
            auto autoUnique = st.ColumnAttribute(i, SQL_DESC_AUTO_UNIQUE_VALUE);
            if (!autoUnique)
                return std::nullopt; // the driver does not know the attribute
            columns.emplace_back(st.DescribeColumn(i).name, *autoUnique == SQL_TRUE);
        }
    } catch (const odbc::EOdbcError&) {
        // The columns are read; only this detail is missing.
        database.AddWarning(cwAutoIncrementNotRead, table.Name, table.NameSpace, {});
        return std::nullopt;
    }
    if (columns.empty())
        return std::nullopt;
    return columns;
}

// The driver's auto-unique answer of each column where its catalog rows gave one for every column.
std::optional<std::vector<std::pair<std::string, bool>>> CatalogAutoUniqueColumns(const std::vector<TAutoSource>& sources)
{
    std::vector<std::pair<std::string, bool>> columns;
    for (const TAutoSource& source : sources) {
        if (!source.catalogAutoUnique)
            return std::nullopt;
        columns.emplace_back(source.field->Name, *source.catalogAutoUnique);
    }
    if (columns.empty())
        return std::nullopt;
    return columns;
}

// The rows of a SQLite table's own record of its columns (PRAGMA table_info), in column order:
// each column's name and its default as written (nullopt: none). Nothing when the table cannot
// be named for a probe.
struct TSqliteColumnRecord {
    std::string Name;
    std::optional<std::string> Default;
};

std::vector<TSqliteColumnRecord> ReadSqliteColumnRecords(TODBCDatabase& database, TCoreNamedItem& table)
{
    const std::string name = ProbeTableName(database, table);
    if (name.empty())
        return {};
    std::vector<TSqliteColumnRecord> records;
    odbc::Statement st = CatalogStatement(database);
    st.ExecDirect("PRAGMA table_info(" + name + ")");
    // cid, name, type, notnull, dflt_value, pk
    while (st.Fetch()) {
        st.Int(1);
        auto column = st.Text(2);
        st.Text(3);
        st.Int(4);
        auto written = st.Text(5);
        if (column)
            records.push_back({*column, std::move(written)});
    }
    return records;
}

// The SQLite driver strips a default's enclosing quotes but leaves the inner ones doubled
// ('n''a' comes as n''a, 'yes' as yes: a text no longer told from a word) and gives "NULL" for
// no default. The table's own record holds each default as written.
void ReadSqliteDefaults(TODBCDatabase& database, TCoreNamedItem& table, const std::vector<TAutoSource>& sources)
{
    for (const TSqliteColumnRecord& record : ReadSqliteColumnRecords(database, table))
        for (const TAutoSource& source : sources)
            if (source.field->Name == record.Name)
                source.field->DefaultValue = record.Default.value_or(std::string());
}

// PostgreSQL's varchar, bpchar and numeric created without a length or digits (atttypmod -1)
// hold values of any length and any digits; its driver reports its own defaults for them (255,
// and 28 digits with 6 after the point), which no value is held to. Such a text column gets no
// length. Such a numeric column gets the digits its values use, read by one aggregate over the
// table: the most whole digits (of the values that have 38 at most) and the most after the point,
// of the finite values (NaN and the infinities have none); a column without any keeps the
// driver's report.
void ReadPostgreSqlUndeclaredSizes(TODBCDatabase& database, TCoreNamedItem& owner, TCoreFields& fields)
{
    const std::string name = ProbeTableName(database, owner);
    if (name.empty())
        return;
    auto field = [&](const std::string& column) -> TCoreField* {
        for (TCoreField* f : fields)
            if (f->Name == column)
                return f;
        return nullptr;
    };
    // Learnt with the column list where our query gave it (PostgreSqlColumns.h), else asked.
    using TUndeclared = TPostgreSqlColumnList::TUndeclaredSize;
    std::optional<std::vector<TUndeclared>> undeclared =
        database.PostgreSqlCatalog().ColumnList().UndeclaredSizes(owner.NameSpace, owner.Name);
    if (!undeclared) {
        try {
            odbc::Statement* asked = database.PostgreSqlCatalog().UndeclaredSizes(name);
            if (!asked)
                return; // the driver's report stands
            undeclared.emplace();
            TUndeclared row;
            while (asked->Fetch())
                if (asked->GetText(1, row.Column) && asked->GetText(2, row.Type) && asked->GetInt64(3, row.Modifier))
                    undeclared->push_back(row);
        } catch (const odbc::EOdbcError&) {
            return; // the driver's report stands
        }
    }
    std::vector<TCoreField*> numbers;
    for (const TUndeclared& row : *undeclared) {
        TCoreField* f = field(row.Column);
        if (!f)
            continue;
        if (row.Type == "numeric")
            numbers.push_back(f);
        else if (row.Type == "bit" || row.Type == "varbit")
            f->Size = row.Modifier;
        else
            f->Size = 0;
    }
    if (numbers.empty())
        return;
    std::string list;
    for (const TCoreField* f : numbers) {
        const std::string c = database.QuoteName(f->Name);
        const std::string finite = "CASE WHEN " + c + "::text NOT IN ('NaN', 'Infinity', '-Infinity') THEN ";
        // Values of more than 38 whole digits fit no column: they do not take the scale's room.
        list += std::string(list.empty() ? "" : ", ") + "max(" + finite + "CASE WHEN abs(" + c +
                ") >= 1e38 THEN 0 WHEN abs(" + c + ") >= 1 THEN length(trunc(abs(" + c +
                "))::text) ELSE 0 END END), max(" + finite + "scale(" + c + ") END)";
    }
    try {
        odbc::Statement st = CatalogStatement(database);
        st.ExecDirect("SELECT " + list + " FROM " + name);
        if (!st.Fetch())
            return;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            std::int64_t whole = 0, scale = 0;
            if (!st.GetInt64(static_cast<int>(2 * i + 1), whole) || !st.GetInt64(static_cast<int>(2 * i + 2), scale))
                continue;
            numbers[i]->Size = std::max<std::int64_t>(whole + scale, 1);
            numbers[i]->Precision = scale;
        }
    } catch (const odbc::EOdbcError&) {
        // A server before scale() (9.6): the driver's report stands.
    }
}

// SQLite enforces no declared length or type: a text or BLOB column holds values of any length, an
// integer column any integer and reals, an exact number's column any digits. One pass over the
// table measures what the columns hold beyond their declared types, for the conversion to choose
// types that hold it. A column declared with a length gets the length its values need where that
// is more: UTF-16 units of its texts (at most their characters and one for every three UTF-8 bytes
// beyond one a character, as a character past U+FFFF takes four bytes and two units; SQLite counts
// characters only up to a NUL: a text holding one, its bytes; a number's text at most 24), bytes of
// its BLOBs; past what a sized column of the server takes, none (a long type). An integer column
// gets the range of its integers and whether it holds reals (SQLite keeps a whole number of 64
// bits as an integer there); an exact number's column the whole digits of its numbers and the
// fraction digits of the shortest text of each real (39 where that takes more than 17).
// The column that is a SQLite table's row id under a name of its own (the INTEGER PRIMARY KEY of
// a rowid table; SQLite keeps any other primary key in an index of its own), or "".
std::string SqliteRowidAlias(TODBCDatabase& database, const TCoreNamedItem& owner)
{
    try {
        odbc::Statement key = CatalogStatement(database);
        key.Prepare("SELECT name, type, (SELECT count(*) FROM pragma_index_list(?) WHERE origin = 'pk') "
                    "FROM pragma_table_info(?) WHERE pk > 0");
        key.BindParameters({TVariant(owner.Name), TVariant(owner.Name)});
        key.Execute();
        std::string name, type;
        std::int64_t indexes = 1;
        if (!key.Fetch() || !key.GetText(1, name) || !key.GetText(2, type) || !key.GetInt64(3, indexes) ||
            indexes != 0 || AsciiLower(type) != "integer" || key.Fetch())
            return {};
        return name;
    } catch (const odbc::EOdbcError&) {
        return {};
    }
}

void ReadSqliteHeldValues(TODBCDatabase& database, TCoreNamedItem& owner, TCoreFields& fields,
                          const std::optional<std::string>& rowidAlias, bool isTable)
{
    const std::string name = ProbeTableName(database, owner);
    if (name.empty())
        return;
    enum class TMeasure { Length, Integers, Digits };
    std::vector<std::pair<TCoreField*, TMeasure>> measured;
    // The row id holds integers only: its range is found by two seeks.
    const std::string alias = rowidAlias ? *rowidAlias : SqliteRowidAlias(database, owner);
    // The select list; own: integers and texts measured by our aggregate (SqliteHeldValues.h).
    bool scan = false; // some measure needs a pass over the table
    std::vector<TCoreField*> bySpan; // the alias, left out of the pass for the row ids' bounds
    const auto select = [&](bool own, bool skipAlias = false) {
        std::string list;
        measured.clear();
        scan = false;
        const auto add = [&list, &scan](const std::string& item, bool pass = true) {
            list += (list.empty() ? "" : ", ") + item;
            scan = scan || pass;
        };
        for (TCoreField* f : fields) {
            const bool text = f->FieldType == sqlftWChar || f->FieldType == sqlftWVarchar;
            const bool bytes = f->FieldType == sqlftBinary || f->FieldType == sqlftVarbinary;
            const bool integer = (f->FieldType == sqlftTinyint || f->FieldType == sqlftSmallint ||
                                  f->FieldType == sqlftInteger || f->FieldType == sqlftBigint) &&
                                 SqliteDeclaredInteger(f->TypeName).Bytes > 0;
            const bool exact = (f->FieldType == sqlftNumeric || f->FieldType == sqlftDecimal) && f->Size > 0;
            const std::string c = database.QuoteName(f->Name);
            if (integer && !alias.empty() && SameTextAscii(f->Name, alias)) {
                if (skipAlias) {
                    bySpan.push_back(f);
                    continue;
                }
                add("(SELECT min(" + c + ") FROM " + name + "), (SELECT max(" + c + ") FROM " + name + "), 0", false);
                measured.emplace_back(f, TMeasure::Integers);
                continue;
            }
            if (integer) {
                add(SqliteHeldIntegersItems(c, own));
                measured.emplace_back(f, TMeasure::Integers);
                continue;
            }
            if (exact) {
                add(SqliteHeldDigitsItems(c, own));
                measured.emplace_back(f, TMeasure::Digits);
                continue;
            }
            if (f->Size <= 0 || (!text && !bytes))
                continue;
            add(text ? SqliteHeldTextUnitsItems(c, own)
                     : "max(CASE typeof(" + c + ") WHEN 'blob' THEN length(" + c + ") END)");
            measured.emplace_back(f, TMeasure::Length);
        }
        return list;
    };
    const bool own = database.Needs().SqliteHeldAggregate;
    const std::string list = select(own);
    const std::string from = scan ? " FROM " + name : std::string();
    if (measured.empty())
        return;
    // The same pass measures, for a table large enough to be read in ranges, which storage
    // classes its columns hold (SqliteHeldKinds.h): an integer column's aggregate tells them
    // already, the others (but exact numbers of declared digits and reals, which no check reads as
    // stored) by one more call a row. Kept with the pass's moment for the table's read, where they spare it a
    // pass of its own.
    // Columns that may hold long values are measured where a few rows sampled hold none.
    const auto mayBeLong = [](const TCoreField* f) {
        const bool sized = f->FieldType == sqlftWChar || f->FieldType == sqlftWVarchar || f->FieldType == sqlftChar ||
                           f->FieldType == sqlftVarchar || f->FieldType == sqlftBinary || f->FieldType == sqlftVarbinary;
        return f->FieldType == sqlftWLongvarchar || f->FieldType == sqlftLongvarchar ||
               f->FieldType == sqlftLongvarbinary || (sized && f->Size <= 0);
    };
    std::vector<TCoreField*> kindsFields;
    std::optional<TSqliteRowidSpan> span; // the row ids' bounds where they were asked as the alias's
    bool keepKinds = own && scan && isTable && owner.NameSpace.empty() && database.RangeReaderCount() >= 2 &&
                     SqliteHeldKindsMeasurable();
    std::string extras;
    if (keepKinds) {
        std::vector<std::string> columns, longColumns;
        for (TCoreField* f : fields) {
            const bool numbers = f->FieldType == sqlftReal || f->FieldType == sqlftFloat || f->FieldType == sqlftDouble;
            const bool measuredHere = std::any_of(measured.begin(), measured.end(), [f](const auto& m) {
                return m.first == f && m.second != TMeasure::Length;
            });
            if (numbers || measuredHere || columns.size() >= kSqliteHeldKindsValues)
                continue;
            kindsFields.push_back(f);
            columns.push_back(database.QuoteName(f->Name));
            if (mayBeLong(f) && !database.SqliteHeldKindsOfLongValues)
                longColumns.push_back(columns.back());
        }
        // Where the items would ask the sample of long values, their compiling costs a small table
        // more than its pass: two seeks tell first whether the table is one to read in ranges.
        const auto aliasBySpan = [&] {
            std::vector<std::string> names;
            for (const TCoreField* f : fields)
                names.push_back(f->Name);
            return database.SqliteHeldBySpan && SqliteRowidSpanIsAlias(alias, names);
        };
        if (!longColumns.empty() && aliasBySpan()) {
            try {
                const TKeptStatementLease lease = CatalogDirectStatement(database);
                span = ReadSqliteRowidSpan(lease.Statement(), name, database.QuoteName(alias));
            } catch (const odbc::EOdbcError&) {
                span.reset(); // as below: never read in ranges
            }
            keepKinds = span && span->Wide(database.RangeMinRowids);
        } else if (!longColumns.empty()) {
            std::int64_t wide = 0;
            try {
                const TKeptStatementLease lease = CatalogDirectStatement(database);
                odbc::Statement& span = lease.Statement();
                span.ExecDirect("SELECT (SELECT max(rowid) FROM " + name + ") - (SELECT min(rowid) FROM " + name +
                                ") >= " + std::to_string(database.RangeMinRowids));
                if (!span.Fetch() || !span.GetInt64(1, wide))
                    wide = 0;
            } catch (const odbc::EOdbcError&) {
                wide = 0; // no row ids (WITHOUT ROWID): never read in ranges
            }
            keepKinds = wide != 0;
        }
        if (!keepKinds)
            kindsFields.clear();
        else if (!columns.empty())
            extras += ", " + SqliteHeldKindsItems(columns, name, database.RangeMinRowids, longColumns);
        if (keepKinds)
            extras += ", " + SqliteHeldMomentItems(EncloseDoubled(owner.Name, '\'', '\''));
    }
    // Not read in ranges: the alias's bounds are the seeks just read, and the pass leaves it out;
    // an empty table needs no pass.
    std::string measures = list;
    if (span && !keepKinds)
        measures = select(own, true);
    const auto heldBySpan = [&] {
        for (TCoreField* f : bySpan) {
            f->HeldNumbers.Measured = true;
            f->HeldNumbers.Low = span->Low.value_or(0);
            f->HeldNumbers.High = span->Low ? span->High.value_or(0) : 0;
            f->HeldNumbers.Reals = false;
        }
    };
    if (measured.empty()) {
        heldBySpan();
        return;
    }
    if (span && !keepKinds && !span->Low) {
        // No rows: every item of the measure is NULL, read as its reading below reads NULL.
        heldBySpan();
        for (const auto& [f, measure] : measured) {
            if (measure == TMeasure::Length)
                continue;
            TCoreField::THeldNumbers& held = f->HeldNumbers;
            held.Measured = true;
            if (measure == TMeasure::Integers) {
                held.Low = held.High = 0;
                held.Reals = false;
            } else {
                held.Whole = held.Fraction = 0;
            }
        }
        return;
    }
    try {
        const TKeptStatementLease lease = CatalogDirectStatement(database);
        odbc::Statement& st = lease.Statement();
        if (keepKinds) {
            try {
                st.ExecDirect("SELECT " + list + extras + from);
            } catch (const odbc::EOdbcError&) {
                keepKinds = false; // the measures alone, as ever, on the same statement
            }
        }
        if (!keepKinds)
            st.ExecDirect("SELECT " + measures + from);
        if (!st.Fetch())
            return;
        heldBySpan();
        int column = 1;
        TSqliteTableKinds kinds;
        for (const auto& [f, measure] : measured) {
            if (measure == TMeasure::Integers) {
                TCoreField::THeldNumbers& held = f->HeldNumbers;
                // The row id's two seeks are read as the SQL's three columns are.
                const bool rowid = !alias.empty() && SameTextAscii(f->Name, alias);
                const TSqliteHeldIntegers integers = ReadSqliteHeldIntegers(st, column, own && !rowid);
                held.Measured = true;
                held.Low = integers.Low.value_or(0);
                held.High = integers.Low ? integers.High.value_or(0) : 0;
                held.Reals = integers.Reals;
                if (keepKinds && (rowid || integers.Others)) {
                    TSqliteHeldKinds classes;
                    classes.Classes = (integers.Low ? unsigned{kHeldInteger} : 0u) |
                                      (integers.Reals ? unsigned{kHeldReal} : 0u) | integers.Others.value_or(0);
                    classes.Low = held.Low;
                    classes.High = held.High;
                    kinds.Columns.emplace_back(f->Name, classes);
                }
                continue;
            }
            if (measure == TMeasure::Digits) {
                TCoreField::THeldNumbers& held = f->HeldNumbers;
                std::int64_t whole = 0, fraction = 0;
                held.Measured = true;
                st.GetInt64(column, whole);
                st.GetInt64(column + 1, fraction);
                held.Whole = static_cast<int>(std::clamp<std::int64_t>(whole, 0, 39));
                held.Fraction = static_cast<int>(std::clamp<std::int64_t>(fraction, 0, 39));
                column += 2;
                continue;
            }
            std::int64_t held = 0;
            const int at = column++;
            if (!st.GetInt64(at, held) || held <= f->Size)
                continue;
            const bool text = f->FieldType == sqlftWChar || f->FieldType == sqlftWVarchar;
            if (held > (text ? 4000 : 8000)) {
                f->FieldType = text ? sqlftWLongvarchar : sqlftLongvarbinary;
                f->Size = 0;
            } else {
                f->Size = held;
            }
        }
        if (keepKinds) {
            std::optional<std::vector<TSqliteHeldKinds>> classes;
            if (!kindsFields.empty())
                classes = ReadSqliteHeldKinds(st, column, kindsFields.size());
            for (std::size_t i = 0; classes && i < kindsFields.size(); ++i)
                kinds.Columns.emplace_back(kindsFields[i]->Name, (*classes)[i]);
            if (ReadSqliteHeldMoment(st, column, kinds))
                database.SqliteHeldKinds().Keep(owner.Name, std::move(kinds));
        }
    } catch (const odbc::EOdbcError&) {
        // The declared lengths and types stand; values beyond them fail their rows, named.
    }
}

// MariaDB's driver reports a text column's bytes in the connection's character set; the column's
// own set (latin1, utf8mb3, utf8mb4) says whether a character may take two UTF-16 units.
void ReadMySqlCharacterOctets(TODBCDatabase& database, TCoreNamedItem& owner, TCoreFields& fields)
{
    try {
        odbc::Statement st = CatalogStatement(database);
        st.Prepare("SELECT COLUMN_NAME, CHARACTER_OCTET_LENGTH FROM information_schema.COLUMNS "
                   "WHERE TABLE_SCHEMA = COALESCE(?, DATABASE()) AND TABLE_NAME = ? AND CHARACTER_OCTET_LENGTH > 0");
        st.BindParameters({owner.NameSpace.empty() ? TVariant() : TVariant(owner.NameSpace), TVariant(owner.Name)});
        st.Execute();
        std::string column;
        std::int64_t octets = 0;
        while (st.Fetch()) {
            if (!st.GetText(1, column) || !st.GetInt64(2, octets))
                continue;
            for (TCoreField* f : fields)
                if (f->Name == column)
                    f->CharOctetLength = octets;
        }
    } catch (const odbc::EOdbcError&) {
        // The driver's report stands.
    }
}

void RefreshColumnList(TODBCDatabase& database, TCoreNamedItem& owner, bool namesOnly, TCoreFields& fields,
                       bool isTable)
{
    if (NamesNothing(database, owner))
        return;
    bool own = false;
    // SQLite: the driver's rows, the defaults as written and the row id's column in one statement.
    std::optional<TSqliteColumnRows> sqliteRows;
    if (database.Needs().Family == TOdbcDriverFamily::Sqlite && database.OwnCatalogQueries && owner.NameSpace.empty())
        sqliteRows = database.SqliteCatalog().Columns(owner.Name);
    std::vector<TAutoSource> sources = ReadColumnRows(database, owner, namesOnly, fields, own, sqliteRows);
    if (namesOnly || sources.empty())
        return;
    if (isTable && sqliteRows) {
        for (std::size_t i = 0; i < sources.size() && i < sqliteRows->Rows().size(); ++i)
            sources[i].field->DefaultValue = sqliteRows->Rows()[i].WrittenDefault.value_or(std::string());
    } else if (isTable && database.Needs().Family == TOdbcDriverFamily::Sqlite) {
        ReadSqliteDefaults(database, owner, sources);
    }
    if (database.Needs().Family == TOdbcDriverFamily::Sqlite)
        ReadSqliteHeldValues(database, owner, fields,
                             sqliteRows ? std::optional<std::string>(sqliteRows->RowidAlias()) : std::nullopt, isTable);
    if (database.ServerKind == skPostgreSql)
        ReadPostgreSqlUndeclaredSizes(database, owner, fields);
    if (database.ServerKind == skMySql && !own)
        ReadMySqlCharacterOctets(database, owner, fields);
    if (isTable) {
        // Where the catalog rows just read answered for every column, a description would only
        // read them again (PostgreSQL's driver does).
        std::optional<std::vector<std::pair<std::string, bool>>> described = CatalogAutoUniqueColumns(sources);
        if (!described)
            described = DescribeAutoUniqueColumns(database, owner);
        if (described) {
            // The answer per column outweighs the type list's answer per type.
            for (TAutoSource& source : sources) {
                auto it = std::find_if(described->begin(), described->end(),
                                       [&](const auto& c) { return c.first == source.field->Name; });
                if (it != described->end())
                    source.field->AutoIncrement = it->second || source.derived;
            }
        }
    }
    // The engines behind these drivers number from 1 by 1 unless told otherwise.
    for (TAutoSource& source : sources) {
        TCoreField* field = source.field;
        if (field->AutoIncrement && field->Increment == 0) {
            field->Seed = 1;
            field->Increment = 1;
        }
    }
}

const TSubListRefreshProvider<TODBCDatabase, TCoreTable, TCoreFields> kTableFieldsProvider(
    [](TODBCDatabase& db, TCoreTable& table, bool namesOnly, TCoreFields& fields) {
        RefreshColumnList(db, table, namesOnly, fields, true);
    });
const TSubListRefreshProvider<TODBCDatabase, TCoreView, TCoreFields> kViewFieldsProvider(
    [](TODBCDatabase& db, TCoreView& view, bool namesOnly, TCoreFields& fields) {
        RefreshColumnList(db, view, namesOnly, fields, false);
    });

// ---------------------------------------------------------------------------------------------
// Indexes and the primary key

// Inserted before the first part with a greater position; appended when the position is 0.
TCoreIndexPart* PlacePart(TCoreIndex& index, int position)
{
    if (position > 0) {
        for (int i = 0; i < index.Parts().Count(); ++i)
            if (index.Parts().GetItem(i)->Index > position)
                return index.Parts().Insert(i);
    }
    return index.Parts().Add();
}

std::vector<std::string> SortedPartNames(TCoreIndex& index)
{
    std::vector<std::string> names;
    for (const TCoreIndexPart* part : index.Parts())
        names.push_back(part->FieldName);
    std::sort(names.begin(), names.end());
    return names;
}

// The key takes the column order and directions of its own index where that names the same
// columns (some drivers number a key's columns by their place in the table and call every one
// ascending); else it is left.
void TakeKeyParts(TCoreIndex& key, TCoreIndex* own)
{
    if (!own || own == &key || SortedPartNames(key) != SortedPartNames(*own))
        return;
    for (int i = 0; i < key.Parts().Count(); ++i) {
        TCoreIndexPart* part = key.Parts().GetItem(i);
        const TCoreIndexPart* model = own->Parts().GetItem(i);
        part->FieldName = model->FieldName;
        part->Desc = model->Desc;
        part->Index = i + 1;
    }
}

// The one unique index of the key's columns, or nullptr (none, or several).
TCoreIndex* UniqueIndexOfKeyColumns(TCoreIndexes& indexes, TCoreIndex& key)
{
    const std::vector<std::string> wanted = SortedPartNames(key);
    TCoreIndex* found = nullptr;
    for (TCoreIndex* index : indexes) {
        if (index == &key || !index->Unique || SortedPartNames(*index) != wanted)
            continue;
        if (found)
            return nullptr;
        found = index;
    }
    return found;
}

// The index SQLite made for a table's primary key (PRAGMA index_list's origin "pk"), among those
// read; nullptr for a key that is the row id. facts: the same read already (SqliteCatalog.h).
TCoreIndex* SqliteKeyIndex(TODBCDatabase& database, TCoreNamedItem& table, TCoreIndexes& indexes,
                           const TSqliteIndexFacts* facts)
{
    if (facts)
        return facts->KeyIndex ? indexes.FindByName(*facts->KeyIndex) : nullptr;
    const std::string name = ProbeTableName(database, table);
    if (name.empty())
        return nullptr;
    odbc::Statement st = CatalogStatement(database);
    st.ExecDirect("PRAGMA index_list(" + name + ")");
    // seq, name, unique, origin, partial
    std::optional<std::string> keyIndex;
    while (st.Fetch()) {
        st.Int(1);
        auto index = st.Text(2);
        st.Int(3);
        if (Opt(st.Text(4)) == "pk")
            keyIndex = index;
    }
    return keyIndex ? indexes.FindByName(*keyIndex) : nullptr;
}

// The SQLite driver reports every index column as ascending; the index itself knows better.
// facts: the same read already (SqliteCatalog.h).
void ReadSqliteIndexDirections(TODBCDatabase& database, TCoreIndexes& indexes, const TSqliteIndexFacts* facts)
{
    // By the column's place in the index where the part there names it: one column may stand in
    // an index twice, each time in its own direction ((a, a DESC)).
    auto setDirection = [](TCoreIndex& index, const std::string& name, int position, bool desc) {
        for (const auto& part : index.Parts())
            if (part->Index == position && part->FieldName == name) {
                part->Desc = desc;
                return;
            }
        for (const auto& part : index.Parts())
            if (part->FieldName == name)
                part->Desc = desc;
    };
    for (TCoreIndex* index : indexes) {
        if (index->Parts().Count() == 0)
            continue;
        if (facts) {
            auto it = facts->Columns.find(index->Name);
            for (const TSqliteIndexFacts::TColumn& column :
                 it == facts->Columns.end() ? std::vector<TSqliteIndexFacts::TColumn>() : it->second)
                setDirection(*index, column.Name, column.Position, column.Desc);
            continue;
        }
        odbc::Statement st = CatalogStatement(database);
        st.ExecDirect("PRAGMA index_xinfo(" + EncloseDoubled(index->Name, '"', '"') + ")");
        // seqno, cid, name, desc, coll, key
        while (st.Fetch()) {
            const std::int64_t seqno = st.Int(1).value_or(0);
            st.Int(2);
            auto name = st.Text(3);
            std::int64_t desc = st.Int(4).value_or(0);
            st.Text(5);
            std::int64_t key = st.Int(6).value_or(0);
            if (!name || key != 1)
                continue;
            setDirection(*index, *name, static_cast<int>(seqno + 1), desc != 0);
        }
    }
}

TSQLIndexType IndexTypeOf(std::int64_t type)
{
    switch (type) {
    case SQL_INDEX_CLUSTERED: return sqlitClustered;
    case SQL_INDEX_HASHED: return sqlitHashed;
    case 4: return sqlitBTree;
    case 5: return sqlitContent;
    default: return sqlitOther;
    }
}

// On MariaDB the driver's queries of a table's index list and primary key, for the exact name on
// kept statements (see MariaDbCatalog.h); on PostgreSQL the same rows by prepared queries of our
// own (PostgreSqlCatalog.h); the driver's SQLStatistics and SQLPrimaryKeys on fresh elsewhere, or
// when such a query fails (made then). The statement to read.
odbc::Statement& OpenIndexRows(TODBCDatabase& database, TCoreTable& table, bool primaryKey,
                               std::optional<odbc::Statement>& fresh, TKeptStatementLease& kept)
{
    CheckCatalogConnected(database);
    if (database.ServerKind == skMySql && table.NameSpace.empty() && database.Needs().MariaDbCatalogQueries) {
        try {
            const bool utf8 = database.MariaDbCatalogTextUtf8();
            kept = primaryKey ? OpenMariaDbPrimaryKeys(database.Connection(), table.Name, utf8)
                              : OpenMariaDbStatistics(database.Connection(), table.Name, utf8);
            return kept.Statement();
        } catch (const odbc::EOdbcError&) {
        }
    }
    if (database.Needs().Family == TOdbcDriverFamily::PostgreSql && database.OwnCatalogQueries) {
        TPostgreSqlCatalogQueries& catalog = database.PostgreSqlCatalog();
        if (odbc::Statement* own = primaryKey ? catalog.PrimaryKeys(table.NameSpace, table.Name)
                                              : catalog.Statistics(table.NameSpace, table.Name))
            return *own;
    }
    fresh.emplace(database.Connection());
    if (primaryKey)
        fresh->PrimaryKeys(std::nullopt, NullIfEmpty(table.NameSpace), table.Name);
    else
        fresh->Statistics(std::nullopt, NullIfEmpty(table.NameSpace), table.Name, false, true);
    return *fresh;
}

// The index rows of SQLStatistics (or of our own answer) into indexes.
template <class TRows>
void ReadStatisticsRows(TRows& st, bool namesOnly, TCoreIndexes& indexes)
{
    TCoreIndex* current = nullptr;
    while (st.Fetch()) {
        std::int64_t nonUnique = st.Int(4).value_or(1);
        auto indexName = st.Text(6);
        std::int64_t type = st.Int(7).value_or(0);
        std::int64_t position = st.Int(8).value_or(0);
        auto columnName = st.Text(9);
        std::string ascOrDesc = Opt(st.Text(10));
        std::string filter = Opt(st.Text(13));
        if (!indexName || indexName->empty())
            continue; // table statistics
        if (!current || current->Name != *indexName) {
            current = indexes.Add();
            current->Name = *indexName;
            if (!namesOnly) {
                current->FilterCondition = filter;
                current->IndexType = IndexTypeOf(type);
                current->Unique = nonUnique == 0;
            }
        }
        if (!namesOnly && columnName) {
            TCoreIndexPart* part = PlacePart(*current, static_cast<int>(position));
            part->FieldName = *columnName;
            part->Desc = ascOrDesc == "D";
            part->Index = static_cast<int>(position);
        }
    }
}

// The primary key's rows of SQLPrimaryKeys (or of our own answer) into indexes: the key, added
// last; nullptr where there is none.
template <class TRows>
TCoreIndex* ReadPrimaryKeyRows(TRows& st, bool namesOnly, TCoreIndexes& indexes)
{
    TCoreIndex* key = nullptr;
    while (st.Fetch()) {
        auto columnName = st.Text(4);
        std::int64_t keySeq = st.Int(5).value_or(0);
        auto pkName = st.Text(6);
        if (!key) {
            key = indexes.Add();
            key->Primary = true;
        }
        if (pkName)
            key->Name = *pkName;
        if (!namesOnly && columnName) {
            TCoreIndexPart* part = PlacePart(*key, static_cast<int>(keySeq));
            part->FieldName = *columnName;
            part->Index = static_cast<int>(keySeq);
            part->Desc = false;
        }
    }
    return key;
}

void ReadIndexList(TODBCDatabase& database, TCoreTable& table, bool namesOnly, TCoreIndexes& indexes)
{
    const bool sqlite = database.Needs().Family == TOdbcDriverFamily::Sqlite;
    // SQLite: the directions and the key's own index by one statement (SqliteCatalog.h); for a
    // table SQLite keeps no index for, the driver's rows from its key columns.
    std::optional<TSqliteIndexFacts> sqliteFacts;
    if (!namesOnly && sqlite && database.OwnCatalogQueries && table.NameSpace.empty())
        sqliteFacts = database.SqliteCatalog().IndexFacts(table.Name);
    std::optional<TSqliteIndexlessRows> indexless;
    if (sqliteFacts && sqliteFacts->Columns.empty())
        indexless = database.SqliteCatalog().IndexlessRows(table.Name);

    // PostgreSQL: the index list and the key asked with the column list, where they were.
    std::optional<TPostgreSqlColumnRows> keptStatistics, keptPrimaryKeys;
    if (database.Needs().Family == TOdbcDriverFamily::PostgreSql && database.OwnCatalogQueries) {
        TPostgreSqlColumnList& columns = database.PostgreSqlCatalog().ColumnList();
        keptStatistics = columns.TakeStatistics(table.NameSpace, table.Name);
        keptPrimaryKeys = columns.TakePrimaryKeys(table.NameSpace, table.Name);
    }
    // MariaDB: asked with the column list's batch, where it was.
    if (database.ServerKind == skMySql && table.NameSpace.empty()) {
        keptStatistics = database.MariaDbTableCatalogs().TakeStatistics(table.Name);
        keptPrimaryKeys = database.MariaDbTableCatalogs().TakePrimaryKeys(table.Name);
    }

    if (indexless) {
        ReadStatisticsRows(indexless->Statistics, namesOnly, indexes);
    } else if (keptStatistics) {
        ReadStatisticsRows(*keptStatistics, namesOnly, indexes);
    } else {
        std::optional<odbc::Statement> fresh;
        TKeptStatementLease kept;
        odbc::Statement& st = OpenIndexRows(database, table, false, fresh, kept);
        TMariaDbCatalogRows rows(st, !fresh && database.MariaDbCatalogTextUtf8());
        ReadStatisticsRows(rows, namesOnly, indexes);
    }
    const TSqliteIndexFacts* facts = sqliteFacts ? &*sqliteFacts : nullptr;
    if (!namesOnly && sqlite)
        ReadSqliteIndexDirections(database, indexes, facts);

    TCoreIndex* key = nullptr;
    if (indexless) {
        key = ReadPrimaryKeyRows(indexless->PrimaryKeys, namesOnly, indexes);
    } else if (keptPrimaryKeys) {
        key = ReadPrimaryKeyRows(*keptPrimaryKeys, namesOnly, indexes);
    } else {
        std::optional<odbc::Statement> fresh;
        TKeptStatementLease kept;
        odbc::Statement& st = OpenIndexRows(database, table, true, fresh, kept);
        TMariaDbCatalogRows rows(st, !fresh && database.MariaDbCatalogTextUtf8());
        key = ReadPrimaryKeyRows(rows, namesOnly, indexes);
    }
    if (!key)
        return;
    const int keyPos = indexes.Count() - 1;
    const int named = key->Name.empty() ? -1 : indexes.IndexOfName(key->Name);
    if (named >= 0 && named != keyPos) {
        // The statistics entry of the key's own index, whose column order is the key's: MariaDB's
        // driver numbers a key's columns by their place in the table.
        if (!namesOnly)
            TakeKeyParts(*key, indexes.GetItem(named));
        indexes.Delete(named);
        return;
    }
    // SQLite's driver numbers them so too, and its key index goes by a name of its own.
    if (!namesOnly && database.Needs().Family == TOdbcDriverFamily::Sqlite)
        TakeKeyParts(*key, SqliteKeyIndex(database, table, indexes, facts));
    // MariaDB's key of a table without one is its unique index of columns not NULL, by another
    // name: that index's order, where just one unique index has the key's columns.
    if (!namesOnly && database.ServerKind == skMySql)
        TakeKeyParts(*key, UniqueIndexOfKeyColumns(indexes, *key));
    for (int i = 0; i < indexes.Count(); ++i) {
        TCoreIndex* other = indexes.GetItem(i);
        if (other == key || !SameIndexParts(other->Parts(), key->Parts(), true))
            continue;
        if (!key->Name.empty())
            other->Name = key->Name;
        other->Primary = true;
        indexes.Delete(keyPos);
        return;
    }
}

void RefreshIndexList(TODBCDatabase& database, TCoreTable& table, bool namesOnly, TCoreIndexes& indexes)
{
    if (NamesNothing(database, table))
        return;
    ReadIndexList(database, table, namesOnly, indexes);
    if (database.Needs().Family == TOdbcDriverFamily::Sqlite)
        NameSqliteAutoIndexes(table, indexes);
}

const TSubListRefreshProvider<TODBCDatabase, TCoreTable, TCoreIndexes> kTableIndexesProvider(RefreshIndexList);

// ---------------------------------------------------------------------------------------------
// Foreign keys

TForeignKeyAction ActionOf(std::int64_t rule)
{
    switch (rule) {
    case SQL_CASCADE: return fkaCascade;
    case SQL_RESTRICT: return fkaRestrict;
    case SQL_SET_NULL: return fkaSetNull;
    case SQL_SET_DEFAULT: return fkaSetDefault;
    default: return fkaNoAction;
    }
}

TForeignKeyDeferrability DeferrabilityOf(std::int64_t value)
{
    switch (value) {
    case SQL_INITIALLY_DEFERRED: return frdDeferred;
    case SQL_INITIALLY_IMMEDIATE: return frdImmediate;
    case SQL_NOT_DEFERRABLE: return fkaNotDeferrable;
    default: return fkaUnknown;
    }
}

std::string StripBackquotes(std::string text)
{
    if (!text.empty() && text.front() == '`')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '`')
        text.pop_back();
    return text;
}

// The foreign-key rows of SQLForeignKeys (or of our own answer) into keys; readDeferrability:
// the rows have the 14th cell.
template <class TRows>
void ReadForeignKeyRows(TODBCDatabase& database, TRows& rows, bool readDeferrability, bool namesOnly,
                        TCoreForeignKeys& keys)
{
    const bool mySql = database.ServerKind == skMySql;
    TCoreForeignKey* current = nullptr;
    int currentRows = 0;   // rows of the current key, counted also when only names are read
    while (rows.Fetch()) {
        std::string refCatalog = database.UnquoteName(Opt(rows.Text(1)));
        std::string refSchema = database.UnquoteName(Opt(rows.Text(2)));
        std::string refTable = database.UnquoteName(Opt(rows.Text(3)));
        auto pkColumn = rows.Text(4);
        auto fkColumn = rows.Text(8);
        std::int64_t keySeq = rows.Int(9).value_or(0);
        std::int64_t updateRule = rows.Int(10).value_or(SQL_NO_ACTION);
        std::int64_t deleteRule = rows.Int(11).value_or(SQL_NO_ACTION);
        auto fkName = rows.Text(12);
        auto pkName = rows.Text(13);
        std::int64_t deferrability = 0;
        if (readDeferrability) {
            try {
                deferrability = rows.Int(14).value_or(0);
            } catch (const odbc::EOdbcError&) {
                readDeferrability = false; // the driver cannot report it
            }
        }
        if (mySql) {
            refCatalog = StripBackquotes(refCatalog);
            refSchema = StripBackquotes(refSchema);
            refTable = StripBackquotes(refTable);
        }
        // Drivers that know no constraint names (SQLite's) report NULL: an unnamed key.
        std::string keyName = fkName ? database.UnquoteName(*fkName) : std::string();
        if (keyName == "NULL")
            keyName.clear();
        std::string storedCatalog =
            SameObjectName(refCatalog, database.DatasourceDef().DatabaseName, database.DatabaseNamesExact())
                ? std::string()
                : refCatalog;
        bool start = !current || keyName != current->Name;
        if (!start && current->Name.empty()) {
            if (!current->ForeignTableName.empty() && !refTable.empty() &&
                (storedCatalog != current->ForeignTableCatalog || refSchema != current->ForeignTableSchema ||
                 refTable != current->ForeignTableName))
                start = true;
            // Unnamed keys into the same table: the key sequence starts again for each key.
            if (keySeq == 1 && currentRows > 0)
                start = true;
        }
        if (start) {
            currentRows = 0;
            current = keys.Add();
            current->Name = keyName;
            current->ForeignTableCatalog = storedCatalog;
            current->ForeignTableSchema = refSchema;
            current->ForeignTableName = refTable;
        }
        ++currentRows;
        if (namesOnly)
            continue;
        if (fkColumn) {
            std::string name = database.UnquoteName(*fkColumn);
            if (current->KeyColumns.IndexOf(name) < 0)
                current->KeyColumns.Add(name);
        }
        if (pkColumn) {
            std::string name = database.UnquoteName(*pkColumn);
            if (current->ForeignKeyColumns.IndexOf(name) < 0)
                current->ForeignKeyColumns.Add(name);
        }
        if (pkName)
            current->ForeignPKName = database.UnquoteName(*pkName);
        current->UpdateAction = ActionOf(updateRule);
        current->DeleteAction = ActionOf(deleteRule);
        if (readDeferrability)
            current->Deferrability = DeferrabilityOf(deferrability);
    }
}

void RefreshForeignKeyList(TODBCDatabase& database, TCoreTable& table, bool namesOnly, TCoreForeignKeys& keys)
{
    if (NamesNothing(database, table))
        return;
    // OpenSourceForeignKeys's look-up, kept prepared (most tables hold no key), asked once and
    // before a statement is made for the driver's call.
    if (database.ServerKind == skPostgreSql &&
        !database.PostgreSqlCatalog().MayHaveForeignKeys(table.NameSpace, table.Name))
        return;
    // MariaDB: our query's rows asked with the column list's batch, where they were.
    if (database.ServerKind == skMySql && table.NameSpace.empty())
        if (std::optional<TPostgreSqlColumnRows> rows = database.MariaDbTableCatalogs().TakeForeignKeys(table.Name)) {
            ReadForeignKeyRows(database, *rows, true, namesOnly, keys);
            return;
        }
    // SQLite's driver call on the connection's kept handle (it is made for every table).
    const bool sqlite = database.Needs().Family == TOdbcDriverFamily::Sqlite;
    const TKeptStatementLease direct = sqlite ? CatalogDirectStatement(database) : TKeptStatementLease();
    // MariaDB's query is prepared once (kept); elsewhere a statement of the driver's call.
    const bool mySql = database.ServerKind == skMySql;
    std::optional<odbc::Statement> own;
    if (!sqlite) {
        CheckCatalogConnected(database);
        if (!mySql)
            own.emplace(database.Connection());
    }
    TKeptStatementLease kept;
    if (mySql)
        kept = OpenMySqlForeignKeys(database.Connection(), table.Name, database.MariaDbCatalogTextUtf8());
    odbc::Statement& st = mySql ? kept.Statement() : sqlite ? direct.Statement() : *own;
    if (database.ServerKind == skPostgreSql)
        st.ForeignKeys(std::nullopt, std::nullopt, std::nullopt, std::nullopt, NullIfEmpty(table.NameSpace), table.Name);
    else if (!mySql)
        OpenSourceForeignKeys(st, database.ServerKind, table.NameSpace, table.Name);
    TMariaDbCatalogRows rows(st, mySql && database.MariaDbCatalogTextUtf8());
    ReadForeignKeyRows(database, rows, st.ColumnCount() >= 14, namesOnly, keys);
}

const TSubListRefreshProvider<TODBCDatabase, TCoreTable, TCoreForeignKeys> kTableFKProvider(RefreshForeignKeyList);

const TRefreshProviderSet kProviders{.Tables = &kTablesProvider,
                                     .Views = &kViewsProvider,
                                     .TableFields = &kTableFieldsProvider,
                                     .TableIndexes = &kTableIndexesProvider,
                                     .TableForeignKeys = &kTableFKProvider,
                                     .ViewFields = &kViewFieldsProvider};

} // namespace

// ---------------------------------------------------------------------------------------------

TODBCTypeDef& TODBCTypeDefs::Add()
{
    FItems.emplace_back();
    return FItems.back();
}

const TODBCTypeDef* TODBCTypeDefs::FindByTypeName(const std::string& name) const
{
    for (const auto& item : FItems)
        if (SameObjectName(item.Name, name, false))
            return &item;
    return nullptr;
}

void TODBSDatasourceDef::Clear()
{
    DBMSName.clear();
    DatabaseName.clear();
    OpenQuoteChar = CloseQuoteChar = '\0';
    IsolationLevels = 0;
    ForwardOnlyNext = false;
    SchemaUsage = 0;
    Types.Clear();
}

const TRefreshProviderSet& OdbcRefreshProviders() { return kProviders; }

const TRefreshCollectionProvider* TODBCTable::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return kProviders.ForTable(collection);
}

const TRefreshCollectionProvider* TODBCView::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return kProviders.ForView(collection);
}

TSQLFieldType MapOdbcSqlType(int sqlType, int verboseType, int dateTimeSub, TServerKind serverKind)
{
    switch (serverKind) {
    case skMsSql:
        if (sqlType == -152) return sqlftXml;
        break;
    case skOracle:
        if (sqlType == 802) return sqlftXml;
        break;
    case skDb2:
        switch (sqlType) {
        case -370: return sqlftXml;
        case -350: return sqlftDBClob;
        case -99: return sqlftClob;
        case -98: return sqlftBlob;
        case -97: return sqlftDb2LongVarGraphic;
        case -96: return sqlftDb2VarGraphic;
        case -95: return sqlftDb2Graphic;
        default: break;
        }
        break;
    case skInformix:
        if (sqlType == -114) return sqlftBigint;
        break;
    default:
        break;
    }
    switch (sqlType) {
    case 0: return sqlftUnknown;
    case 1: return sqlftChar;
    case 2: return sqlftNumeric;
    case 3: return sqlftDecimal;
    case 4: return sqlftInteger;
    case 5: return sqlftSmallint;
    case 6: return sqlftFloat;
    case 7: return sqlftReal;
    case 8: return sqlftDouble;
    case 12: return sqlftVarchar;
    case 91: return sqlftDate;
    case 92: return sqlftTime;
    case 93: return sqlftTimestamp;
    case 101: return sqlftIntervalYear;
    case 102: return sqlftIntervalMonth;
    case 103: return sqlftIntervalDay;
    case 104: return sqlftIntervalHour;
    case 105: return sqlftIntervalMinute;
    case 106: return sqlftIntervalSecond;
    case 107: return sqlftIntervalYearToMonth;
    case 108: return sqlftIntervalDayToHour;
    case 109: return sqlftIntervalDayToMinute;
    case 110: return sqlftIntervalDayToSecond;
    case 111: return sqlftIntervalHourToMinute;
    case 112: return sqlftIntervalHourToSecond;
    case 113: return sqlftIntervalMinuteToSecond;
    case -152: return sqlftXml;
    case -11: return sqlftGUID;
    case -10: return sqlftWLongvarchar;
    case -9: return sqlftWVarchar;
    case -8: return sqlftWChar;
    case -7: return sqlftBit;
    case -6: return sqlftTinyint;
    case -5: return sqlftBigint;
    case -4: return sqlftLongvarbinary;
    case -3: return sqlftVarbinary;
    case -2: return sqlftBinary;
    case -1: return sqlftLongvarchar;
    default: break;
    }
    if (verboseType == SQL_DATETIME) {
        switch (dateTimeSub) {
        case 1: return sqlftDate;
        case 2: return sqlftTime;
        case 3: return sqlftTimestamp;
        default: return sqlftUnknown;
        }
    }
    if (verboseType == SQL_INTERVAL && dateTimeSub >= 1 && dateTimeSub <= 13)
        return MapOdbcSqlType(100 + dateTimeSub, 0, 0, skUnknown);
    return sqlftUnknown;
}

void GetOdbcDataSourceNames(TStringList& names)
{
    names.Clear();
    for (const auto& ds : odbc::ListDataSources(odbc::DataSourceScope::All))
        names.Add(ds.name);
}

// ---------------------------------------------------------------------------------------------

TODBCDatabase::TODBCDatabase()
    : FConnection(std::make_unique<odbc::Connection>()),
      // A ranged read's readers, its describing query and a row count at once.
      FPool(std::make_shared<TOdbcConnectionPool>(static_cast<std::size_t>(std::max(OdbcRangeReaders(), 1)) + 2))
{
    FQuery = std::make_unique<TOdbcQuickQuery>();
    std::random_device seed;
    std::mt19937 generator(seed());
    FQuery->Name = "OdbcDatabaseQuery" + std::to_string(std::uniform_int_distribution<int>(0, 9999)(generator));
    FQuery->SetConnection(FConnection.get());
}

TODBCDatabase::~TODBCDatabase()
{
    FPostgreSqlCatalog.reset();
    FMariaDbTableCatalogs.reset();
    FSqliteCatalog.reset();
    FSqliteHeldKinds.reset();
    FQuery.reset();
    FPool->Clear();
}

std::unique_ptr<TCoreTables> TODBCDatabase::CreateTables()
{
    return std::make_unique<TCoreTables>(this, [] { return std::make_unique<TODBCTable>(); });
}

std::unique_ptr<TCoreViews> TODBCDatabase::CreateViews()
{
    return std::make_unique<TCoreViews>(this, [] { return std::make_unique<TODBCView>(); });
}

bool TODBCDatabase::GetConnected() const { return FConnection->Connected(); }

TPostgreSqlCatalogQueries& TODBCDatabase::PostgreSqlCatalog()
{
    if (!FPostgreSqlCatalog)
        FPostgreSqlCatalog = std::make_unique<TPostgreSqlCatalogQueries>(*FConnection);
    return *FPostgreSqlCatalog;
}

TMariaDbTableCatalogs& TODBCDatabase::MariaDbTableCatalogs()
{
    if (!FMariaDbTableCatalogs)
        FMariaDbTableCatalogs = std::make_unique<TMariaDbTableCatalogs>(*FConnection);
    return *FMariaDbTableCatalogs;
}

void TODBCDatabase::WillReadTables(const std::vector<const TCoreNamedItem*>& items)
{
    if (ServerKind == skMySql && FMariaDbCatalogTextUtf8 && MariaDbTableCatalogTogether) {
        // Names the server cannot hold are never bound (it would refuse the whole batch).
        std::vector<std::string> names;
        for (const TCoreNamedItem* item : items)
            if (item && item->NameSpace.empty() && !NamesNothing(*this, *item))
                names.push_back(item->Name);
        MariaDbTableCatalogs().ExpectTables(std::move(names));
        return;
    }
    if (FNeeds->Family != TOdbcDriverFamily::PostgreSql || !OwnCatalogQueries ||
        !PostgreSqlTableCatalogTogether)
        return;
    std::vector<std::pair<std::string, std::string>> names;
    for (const TCoreNamedItem* item : items)
        if (item)
            names.emplace_back(item->NameSpace, item->Name);
    PostgreSqlCatalog().ColumnList().ExpectTables(std::move(names));
}

void TODBCDatabase::WillOpenTableRows(const std::vector<const TCoreNamedItem*>& items)
{
    if (FNeeds->Family != TOdbcDriverFamily::PostgreSql || !OwnCatalogQueries || !PostgreSqlResultColumnsTogether ||
        !GetConnected())
        return;
    std::vector<TPostgreSqlResultColumnBatches::TSpellings> spellings;
    for (const TCoreNamedItem* item : items)
        if (item) // as the copy's select may name it: qualified, or by its name alone
            spellings.push_back({QuoteQualifiedName(item->GetQualifiedName(false)), QuoteQualifiedName(item->Name)});
    PostgreSqlCatalog().ExpectResultColumns(spellings, WholeReadMaxBlocks);
}

TSqliteHeldKindsStore& TODBCDatabase::SqliteHeldKinds()
{
    if (!FSqliteHeldKinds)
        FSqliteHeldKinds = std::make_unique<TSqliteHeldKindsStore>(*FConnection);
    return *FSqliteHeldKinds;
}

TSqliteCatalog& TODBCDatabase::SqliteCatalog()
{
    if (!FSqliteCatalog)
        FSqliteCatalog = std::make_unique<TSqliteCatalog>(*FConnection);
    return *FSqliteCatalog;
}

bool TODBCDatabase::DeclaredTypesAreAffinities() const { return FNeeds->DeclaredTypesAreAffinities; }

bool TODBCDatabase::GetCaseSensitiveNames() const
{
    return ServerKind == skMySql ? FDatabaseNamesExact : TCoreDatabase::GetCaseSensitiveNames();
}

bool TODBCDatabase::GetNamesFoldAsciiOnly() const { return FNeeds->Family == TOdbcDriverFamily::Sqlite; }

char TODBCDatabase::GetOpenQuote() const
{
    const char own = FInfo.OpenQuoteChar;
    const bool ownSet = own != '\0' && own != ' ';
    if (ServerKind == skInformix)
        return ownSet ? own : '\0';
    const char base = TCoreDatabase::GetOpenQuote();
    if (base != '\0')
        return base;
    return ownSet ? own : '\0';
}

char TODBCDatabase::GetCloseQuote() const
{
    if (ServerKind == skInformix)
        return GetOpenQuote();
    const char base = TCoreDatabase::GetCloseQuote();
    if (base != '\0')
        return base;
    if (FInfo.CloseQuoteChar != '\0' && FInfo.CloseQuoteChar != ' ')
        return FInfo.CloseQuoteChar;
    if (FInfo.OpenQuoteChar != '\0' && FInfo.OpenQuoteChar != ' ')
        return FInfo.OpenQuoteChar;
    return '\0';
}

bool TODBCDatabase::SupportsForwardOnlyCursor() const
{
    return FInfo.ForwardOnlyNext || TCoreDatabase::SupportsForwardOnlyCursor();
}

bool TODBCDatabase::SupportsIsolationLevel(TTransactionIsolationLevel level) const
{
    return level == tilDefault || FInfo.HasIsolationLevel(level);
}

void TODBCDatabase::AssignConnectionTo(TCoreDatabase* target) const
{
    TCoreDatabase::AssignConnectionTo(target);
    if (auto* odbcTarget = dynamic_cast<TODBCDatabase*>(target))
        odbcTarget->UseFileDSN = UseFileDSN;
}

const TRefreshCollectionProvider* TODBCDatabase::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return kProviders.ForDatabase(collection);
}

std::string TODBCDatabase::BuildConnectionString() const
{
    // Attributes of its own are appended to it (see ConnectForStreaming); a later attribute of a
    // name overrides an earlier one.
    if (!ConnectionString.empty())
        return (ConnectionString.back() == ';' ? ConnectionString : ConnectionString + ";") + FTextAttributes;
    return odbc::BuildConnectionString({{UseFileDSN ? "FileDSN" : "DSN", FName}, {"UID", Login}, {"PWD", Password}}) +
           FTextAttributes;
}

bool TODBCDatabase::DoConnect()
{
    SqliteOwnFunctions(); // before the driver opens its SQLite connection
    SqliteCatalogFunctions();
    FPool->Clear();
    FPostgreSqlCatalog.reset();
    FMariaDbTableCatalogs.reset();
    FSqliteCatalog.reset();
    FLineFeedsAsSent.reset();
    FSqliteHeldKinds.reset();
    FTextAttributes.clear();
    FConnection->SetLoginTimeout(ConnectionTimeout);
    // A MariaDB session in a character set other than utf8mb4 (the data source's CHARSET, or
    // the driver's default) turns each letter the set lacks into "?", in the names the catalog
    // lists and in the names and statements sent alike, so a table lost its columns or read
    // another's; its driver also reads latin1 as ISO Latin-1, where the server's is a Windows
    // code page, and sends the database's name unconverted, which such a session cannot find.
    // The driver refuses SET NAMES: the connection asks for utf8mb4 as the streaming ones do,
    // from the first connect where the driver is known before, else opened again once its
    // session tells.
    ConnectAsking(OdbcWholeTextAttributesFor(odbc::DriverLibrary(BuildConnectionString())));
    ApplyIsolationLevel();
    ReadDatasourceFacts();
    if (!FTextWhole && FTextAttributes.empty() && !FNeeds->WholeTextAttributes.empty()) {
        FConnection->Disconnect();
        ConnectAsking(FNeeds->WholeTextAttributes);
        ApplyIsolationLevel();
        ReadDatasourceFacts();
    }
    PinSessionSettings(*FConnection);
    return true;
}

void TODBCDatabase::ConnectAsking(const std::string& textAttributes)
{
    FTextAttributes = textAttributes;
    try {
        FConnection->Connect(BuildConnectionString());
    } catch (const odbc::EOdbcError& e) {
        // A server without utf8mb4 keeps the session as the data source says; a refused login
        // is not asked twice.
        if (FTextAttributes.empty() || e.SqlState() == "28000")
            throw;
        FTextAttributes.clear();
        FConnection->Connect(BuildConnectionString());
    }
}

void TODBCDatabase::ApplyIsolationLevel()
{
    std::uintptr_t isolation = 0;
    switch (IsolationLevel) {
    case tilReadCommitted: isolation = SQL_TXN_READ_COMMITTED; break;
    case tilRepeatableRead: isolation = SQL_TXN_REPEATABLE_READ; break;
    case tilSerializable: isolation = SQL_TXN_SERIALIZABLE; break;
    default: break;
    }
    if (isolation)
        FConnection->SetAttribute(SQL_ATTR_TXN_ISOLATION, isolation);
}

void TODBCDatabase::PinSessionSettings(odbc::Connection& connection) const
{
    for (const std::string& pin : FNeeds->SessionPins)
        odbc::Statement(connection).ExecDirect(pin);
}

namespace {

// An attribute the driver reads for a connection: the connection string's, else the file data
// source's or the named data source's; empty when none sets it.
std::string ConnectionAttribute(const std::string& connectionString, const std::string& key)
{
    std::string dsn, fileDsn;
    try {
        for (const auto& [name, value] : odbc::ParseConnectionString(connectionString)) {
            if (SameTextAscii(name, key) && !value.empty())
                return value;
            if (SameTextAscii(name, "DSN"))
                dsn = value;
            else if (SameTextAscii(name, "FILEDSN"))
                fileDsn = value;
        }
    } catch (const std::exception&) {
        // a connection string the driver manager took but this reader does not: no attribute
    }
    if (!fileDsn.empty())
        return odbc::FileDataSourceAttribute(fileDsn, key);
    return dsn.empty() ? std::string() : odbc::DataSourceAttribute(dsn, key);
}

} // namespace

std::string SqliteLockWaitText(const std::exception& error, const std::string& connectionString,
                               const std::string& databaseName)
{
    const auto* odbcError = dynamic_cast<const odbc::EOdbcError*>(&error);
    if (!odbcError)
        return {};
    // SQLITE_BUSY and SQLITE_LOCKED: the driver's busy wait ran out.
    bool locked = false;
    for (const odbc::DiagRecord& record : odbcError->Records())
        locked = locked || record.nativeError == 5 || record.nativeError == 6;
    if (!locked)
        return {};
    // The driver waits for a lock as long as its Timeout attribute says, in milliseconds
    // (100000 unless set): the connection string's first, then the file or named data source's.
    std::string timeout = ConnectionAttribute(connectionString, "Timeout");
    std::int64_t milliseconds = 100000;
    if (!timeout.empty()) {
        std::int64_t value = 0;
        const auto r = std::from_chars(timeout.data(), timeout.data() + timeout.size(), value);
        if (r.ec == std::errc() && value >= 0)
            milliseconds = value;
    }
    std::string file = ConnectionAttribute(connectionString, "Database");
    if (file.empty())
        file = databaseName;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(milliseconds) / 1000);
    return FormatNamedString("sSqliteFileLocked",
                             "The SQLite file %s is locked by another connection: the run gave up after waiting %s "
                             "seconds for it (the data source's Timeout setting, %s ms)",
                             file, std::string(seconds), std::to_string(milliseconds));
}

std::string TODBCDatabase::ErrorText(const std::exception& error) const
{
    const std::string text = TCoreDatabase::ErrorText(error);
    if (FNeeds->Family != TOdbcDriverFamily::Sqlite)
        return text;
    const std::string wait = SqliteLockWaitText(error, BuildConnectionString(), FInfo.DatabaseName);
    return wait.empty() ? text : wait + "\r\n" + text;
}

void TODBCDatabase::ReadDatasourceFacts()
{
    // Facts and types of an earlier connection (maybe another driver) must not linger.
    FInfo.Clear();
    FDatabaseNamesExact = false;
    FTextWhole = true;
    FMariaDbCatalogTextUtf8 = false;
    if (auto v = FConnection->InfoText(SQL_DBMS_NAME); v && !v->empty())
        FInfo.DBMSName = *v;
    TOdbcSourceNeeds needs = ReadOdbcSourceNeeds(*FConnection);
    needs.SqliteHeldAggregate = needs.Family == TOdbcDriverFamily::Sqlite && SqliteHasHeldAggregate(*FConnection);
    needs.MariaDbCatalogQueries = needs.ServerKind == skMySql && MariaDbCatalogFitsDriver(*FConnection);
    FNeeds = std::make_shared<const TOdbcSourceNeeds>(std::move(needs));
    // Asked once as the source connects (catalog reads may run on other threads later).
    const TMySqlSessionFacts session = ReadMySqlSessionFacts(*FConnection, *FNeeds);
    FDatabaseNamesExact = session.NamesExact;
    FTextWhole = session.TextWhole;
    FMariaDbCatalogTextUtf8 = FNeeds->MariaDbCatalogQueries && session.TextUtf8mb4;
    ServerKind = FNeeds->ServerKind;
    if (auto v = FConnection->InfoText(SQL_DATABASE_NAME); v && !v->empty())
        FInfo.DatabaseName = *v;
    if (auto v = FConnection->InfoText(SQL_IDENTIFIER_QUOTE_CHAR); v && !v->empty()) {
        FInfo.OpenQuoteChar = (*v)[0];
        if (v->size() > 1)
            FInfo.CloseQuoteChar = (*v)[1];
    }
    if (auto v = FConnection->InfoUInt32(SQL_TXN_ISOLATION_OPTION)) {
        if (*v & SQL_TXN_READ_UNCOMMITTED) FInfo.IsolationLevels |= 1u << tilUncommited;
        if (*v & SQL_TXN_READ_COMMITTED) FInfo.IsolationLevels |= 1u << tilReadCommitted;
        if (*v & SQL_TXN_REPEATABLE_READ) FInfo.IsolationLevels |= 1u << tilRepeatableRead;
        if (*v & SQL_TXN_SERIALIZABLE) FInfo.IsolationLevels |= 1u << tilSerializable;
    }
    if (auto v = FConnection->InfoUInt32(SQL_SCHEMA_USAGE))
        FInfo.SchemaUsage = *v;
    if (auto v = FConnection->InfoUInt32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1))
        FInfo.ForwardOnlyNext = (*v & SQL_CA1_NEXT) != 0;

    // Some drivers (the SQLite one) build this answer in one buffer shared by all their
    // connections: two connections reading it at once would read each other's writes.
    static std::mutex typeInfoLock;
    std::lock_guard typeInfoGuard(typeInfoLock);
    odbc::Statement st(*FConnection);
    st.TypeInfo(SQL_ALL_TYPES);
    while (st.Fetch()) {
        TODBCTypeDef& type = FInfo.Types.Add();
        type.Name = Opt(st.Text(1));
        type.DataType = static_cast<short>(st.Int(2).value_or(0));
        type.ColumnSize = static_cast<std::int32_t>(st.Int(3).value_or(0));
        std::int64_t unsignedAttr = st.Int(10).value_or(0);
        std::int64_t autoUnique = st.Int(12).value_or(0);
        type.VerboseType = static_cast<short>(st.Int(16).value_or(0));
        type.DateTimeSub = static_cast<short>(st.Int(17).value_or(0));
        if (IsIntegerSqlType(type.DataType)) {
            type.Unsigned = unsignedAttr == 1;
            type.AutoUnique = autoUnique == 1;
        }
    }
}

bool TODBCDatabase::DoDisconnect()
{
    FPool->Clear();
    FPostgreSqlCatalog.reset();
    FMariaDbTableCatalogs.reset();
    FSqliteCatalog.reset();
    FLineFeedsAsSent.reset();
    FSqliteHeldKinds.reset();
    if (FQuery)
        FQuery->Close();
    FConnection->Disconnect();
    return true;
}

void TODBCDatabase::StartTransaction()
{
    if (InTransaction())
        return;
    if (!GetConnected())
        Connect();
    FConnection->SetAutoCommit(false);
}

void TODBCDatabase::Commit()
{
    if (!GetConnected())
        Connect();
    FConnection->Commit();
}

void TODBCDatabase::Rollback()
{
    if (!GetConnected())
        Connect();
    FConnection->Rollback();
}

bool TODBCDatabase::InTransaction() const { return GetConnected() && !FConnection->AutoCommit(); }

void TODBCDatabase::PrepareQuery(TOdbcQuickQuery& query, int flags) const
{
    query.SetConnection(FConnection.get(), FNeeds);
    query.CursorType = (flags & qfForwardOnly) ? dbctForwardOnly : dbctKeysetDriven;
    query.TrimTrailingSpaces = (flags & qfTrimTrailingSpaces) != 0;
    query.TextAsUtf8 = TextIsUtf8(*FConnection);
}

std::unique_ptr<odbc::Connection> TODBCDatabase::ConnectForStreaming(const std::string& extra) const
{
    const std::string attributes = StreamingAttributes();
    if (attributes.empty() || !GetConnected())
        return nullptr;
    if (auto idle = FPool->Take(StreamingKey(extra)))
        return idle;
    try {
        auto connection = std::make_unique<odbc::Connection>();
        connection->SetLoginTimeout(ConnectionTimeout);
        connection->Connect(BuildConnectionString() + attributes + extra);
        PinSessionSettings(*connection);
        if (const auto isolation = FConnection->GetAttribute(SQL_ATTR_TXN_ISOLATION);
            IsolationLevel != tilDefault && isolation)
            connection->SetAttribute(SQL_ATTR_TXN_ISOLATION, static_cast<std::uintptr_t>(isolation));
        // Rows read inside a transaction when the source's reads are.
        if (UseTransaction)
            connection->SetAutoCommit(false);
        return connection;
    } catch (const std::exception&) {
        // Reading goes on over the shared connection, only without streaming.
        return nullptr;
    }
}

// On the source's own connection or on one opened for streaming.
bool TODBCDatabase::TextIsUtf8(const odbc::Connection& connection) const
{
    return &connection == FConnection.get() ? FNeeds->TextUtf8 : FNeeds->StreamedTextUtf8;
}

TDataSet& TODBCDatabase::OpenQuery(const std::string& sql, int flags)
{
    if (FQuery->Active())
        FQuery->Close();
    PrepareQuery(*FQuery, flags);
    FQuery->SetSql(sql);
    if (flags & qfExecute)
        FQuery->ExecSQL();
    else
        FQuery->Open();
    return *FQuery;
}

// What a streaming connection is opened with: one of the pool's serves a query made alike.
std::string TODBCDatabase::StreamingKey(const std::string& extra) const
{
    const std::uint64_t isolation = IsolationLevel != tilDefault ? FConnection->GetAttribute(SQL_ATTR_TXN_ISOLATION) : 0;
    return BuildConnectionString() + StreamingAttributes() + extra + "\n" + std::to_string(isolation) + "\n" +
           (UseTransaction ? "1" : "0");
}

TDataSetPtr TODBCDatabase::CreateQuery(const std::string& sql, int flags)
{
    std::unique_ptr<TOdbcQuickQuery> query;
    if (flags & qfStreamRows) {
        if (auto own = ConnectForStreaming())
            query = QueryOn(flags, std::move(own), true);
    }
    if (!query) {
        query = std::make_unique<TOdbcQuickQuery>();
        PrepareQuery(*query, flags);
        query->Name = "ODBCDataSet";
    }
    query->SetSql(sql);
    return query;
}

TDataSetPtr TODBCDatabase::CreateDetachedQuery(const std::string& sql)
{
    auto own = ConnectForStreaming();
    if (!own)
        return nullptr;
    auto query = QueryOn(qfForwardOnly, std::move(own), true); // one pass over its rows
    query->SetSql(sql);
    return query;
}

// A whole SQLite table read in ranges counts its rows in the pass that checks them; a PostgreSQL
// table small enough to be read in one round trip, by its result (CreatePostgreSqlRowQuery); a
// whole MariaDB table read in key pages, where its first page holds every row.
bool TODBCDatabase::RowQueryMayCount(const std::string&, const std::string& filter) const
{
    if (!filter.empty())
        return false;
    switch (FNeeds->Reader) {
    case TOdbcRowReader::PostgreSqlRanges: return WholeReadMaxBlocks >= 0;
    case TOdbcRowReader::SqliteStored: return RangeReaderCount() >= 2;
    case TOdbcRowReader::MariaDbKeyPages: return true;
    case TOdbcRowReader::Plain: break;
    }
    return false;
}

// A query of the source's on a connection of its own.
std::unique_ptr<TOdbcQuickQuery> TODBCDatabase::QueryOn(int flags, std::unique_ptr<odbc::Connection> connection,
                                                        bool giveBack, const std::string& extra) const
{
    auto query = std::make_unique<TOdbcQuickQuery>();
    PrepareQuery(*query, flags);
    query->Name = "ODBCDataSet";
    query->TextAsUtf8 = TextIsUtf8(*connection);
    query->AdoptConnection(std::move(connection), FNeeds, giveBack ? PoolHome(extra) : nullptr);
    return query;
}

TOdbcQuickQuery::TGiveBack TODBCDatabase::PoolHome(const std::string& extra) const
{
    return [pool = std::weak_ptr<TOdbcConnectionPool>(FPool), key = StreamingKey(extra),
            family = FNeeds->Family](std::unique_ptr<odbc::Connection> used, bool described) {
        if (auto kept = pool.lock())
            kept->Give(key, std::move(used), family, described);
    };
}

// "SELECT <columns> FROM <table>", every column when none is named.
std::string TODBCDatabase::SelectFrom(const std::string& table, const std::vector<std::string>& columns) const
{
    std::string list;
    for (const auto& column : columns)
        list += (list.empty() ? "" : ", ") + QuoteName(column);
    return "SELECT " + (list.empty() ? std::string("*") : list) + " FROM " + QuoteQualifiedName(table);
}

TDataSetPtr TODBCDatabase::CreateRowQuery(const std::string& sql, const std::string& table,
                                          const std::vector<std::string>& columns, const std::string& filter, int flags)
{
    switch (FNeeds->Reader) {
    case TOdbcRowReader::SqliteStored:
        return CreateSqliteRowQuery(*this, table, columns, filter, flags,
                                    {RangeReaderCount(), RangeMinRowids, RangeBytes, RangeAheadBytes, RangeMinBytes},
                                    SqliteRangesByHeldKinds ? &SqliteHeldKinds() : nullptr, SqliteSmallTablesWhole);
    case TOdbcRowReader::PostgreSqlRanges: return CreatePostgreSqlRowQuery(sql, table, columns, filter, flags);
    case TOdbcRowReader::MariaDbKeyPages: return CreateMariaDbRowQuery(sql, table, columns, filter, flags);
    case TOdbcRowReader::Plain: break;
    }
    return CreateQuery(sql, flags);
}

// The select list of a table whose dates are read as the server's own text, checked whole like
// every date text; empty when no column is (the plain select serves). PostgreSQL's driver turns
// dates and timestamps it cannot hold into others without a word (infinity into 9999-12-31
// 23:59:59, a BC date into the same day AD, year 12000 into 1200): they are cast to text there.
// MariaDB's driver prints each date, time and timestamp it hands out as text from the binary value,
// a formatting call per value on the reading thread; the server's own text is the same (zero
// dates, times beyond a day and fractions included), so it is cast there. kinds gets the kind of
// each result column read that way (empty when none is). PostgreSQL's driver hands money out as
// a double, which cannot tell its larger values from their neighbours: it is read as numeric, exact.
// PostgreSQL's driver turns the server's hex text of a bytea into bytes at about forty
// instructions a byte: the server's hex digits are read instead (kind ftBlob), the same whatever
// the server's bytea_output says.
std::string TODBCDatabase::DateTimeTextList(const std::string& table, const std::vector<std::string>& columns,
                                            std::vector<TFieldType>& kinds, std::vector<bool>* describedAlike,
                                            std::vector<std::pair<std::string, std::string>>* serverTypes)
{
    if (describedAlike)
        describedAlike->clear();
    if (serverTypes)
        serverTypes->clear();
    const bool postgreSql = FNeeds->Family == TOdbcDriverFamily::PostgreSql;
    kinds.clear();
    std::vector<odbc::ColumnInfo> described;
    std::vector<bool> money, bytea;
    // PostgreSQL's driver reads the table's catalog rows to describe a result of its columns:
    // the columns' types from the catalog instead (PostgreSqlCatalog.cpp).
    std::optional<std::vector<TPostgreSqlCatalogQueries::TResultColumn>> own;
    if (postgreSql && OwnCatalogQueries && GetConnected())
        own = PostgreSqlCatalog().ResultColumns(QuoteQualifiedName(table), columns);
    if (own) {
        using TKind = TPostgreSqlCatalogQueries::TResultColumn::TKind;
        for (const auto& column : *own) {
            odbc::ColumnInfo info;
            info.name = column.Name;
            info.sqlType = column.Kind == TKind::Date        ? SQL_TYPE_DATE
                           : column.Kind == TKind::Timestamp ? SQL_TYPE_TIMESTAMP
                           : column.Kind == TKind::Bytea     ? SQL_VARBINARY
                           : column.Kind == TKind::Money     ? SQL_FLOAT
                                                             : SQL_UNKNOWN_TYPE;
            described.push_back(info);
            money.push_back(column.Kind == TKind::Money);
            bytea.push_back(column.Kind == TKind::Bytea);
            if (describedAlike)
                describedAlike->push_back(column.DescribedAlike);
            if (serverTypes)
                serverTypes->emplace_back(column.Name, column.Type);
        }
    } else {
        // MariaDB's on the connection's kept handle: a statement made and freed costs its driver more.
        const bool keptHandle = ServerKind == skMySql;
        const TKeptStatementLease lease = keptHandle ? CatalogDirectStatement(*this) : TKeptStatementLease();
        std::optional<odbc::Statement> fresh;
        if (!keptHandle) {
            CheckCatalogConnected(*this);
            fresh.emplace(Connection());
        }
        odbc::Statement& statement = keptHandle ? lease.Statement() : *fresh;
        statement.ExecDirect(SelectFrom(table, columns) + (postgreSql ? " WHERE false" : " WHERE 1 = 0"));
        described = statement.DescribeColumns();
        for (std::size_t i = 0; i < described.size(); ++i) {
            const short type = described[i].sqlType;
            money.push_back(postgreSql && (type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_REAL) &&
                            SameTextAscii(statement.ColumnTypeName(static_cast<int>(i) + 1), "money"));
            bytea.push_back(postgreSql && (type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY) &&
                            SameTextAscii(statement.ColumnTypeName(static_cast<int>(i) + 1), "bytea"));
        }
    }
    return DateTimeTextListOf(described, money, bytea, kinds);
}

std::string TODBCDatabase::DateTimeTextListOf(const std::vector<odbc::ColumnInfo>& described,
                                              const std::vector<bool>& money, const std::vector<bool>& bytea,
                                              std::vector<TFieldType>& kinds) const
{
    const bool postgreSql = FNeeds->Family == TOdbcDriverFamily::PostgreSql;
    kinds.clear();
    std::string list;
    bool cast = false;
    for (std::size_t i = 0; i < described.size(); ++i) {
        const odbc::ColumnInfo& column = described[i];
        TFieldType kind = ftUnknown;
        if (column.sqlType == SQL_TYPE_DATE || column.sqlType == SQL_DATETIME)
            kind = ftDate;
        else if (column.sqlType == SQL_TYPE_TIMESTAMP || column.sqlType == SQL_TIMESTAMP)
            kind = ftDateTime;
        else if (!postgreSql && (column.sqlType == SQL_TYPE_TIME || column.sqlType == SQL_TIME))
            kind = ftTime;
        else if (bytea[i])
            kind = ftBlob;
        kinds.push_back(kind);
        list += (list.empty() ? "" : ", ") + DateTimeTextItem(QuoteName(column.name), kind, money[i]);
        cast = cast || kind != ftUnknown || money[i];
    }
    if (!cast) {
        kinds.clear();
        return {};
    }
    return list;
}

std::string TODBCDatabase::DateTimeTextItem(const std::string& name, TFieldType kind, bool exactMoney) const
{
    return exactMoney                                         ? name + "::numeric AS " + name
           : kind == ftUnknown                                ? name
           : kind == ftBlob                                   ? "encode(" + name + ", 'hex') AS " + name
           : FNeeds->Family == TOdbcDriverFamily::PostgreSql ? name + "::text AS " + name
           : MariaDbDateTextByConcat && FNeeds->Reader == TOdbcRowReader::MariaDbKeyPages
               ? "CONCAT(" + name + ") AS " + name
               : "CAST(" + name + " AS CHAR) AS " + name;
}

std::string TODBCDatabase::DateTimeTextSelect(const std::string& table, const std::vector<std::string>& columns,
                                              std::vector<TFieldType>& kinds, std::vector<bool>* describedAlike,
                                              std::vector<std::pair<std::string, std::string>>* serverTypes)
{
    const std::string list = DateTimeTextList(table, columns, kinds, describedAlike, serverTypes);
    return list.empty() ? SelectFrom(table, columns) : "SELECT " + list + " FROM " + QuoteQualifiedName(table);
}

int TODBCDatabase::RangeReaderCount() const
{
    return RangeReaders < 0 ? OdbcRangeReaders() : RangeReaders;
}

} // namespace orvex
