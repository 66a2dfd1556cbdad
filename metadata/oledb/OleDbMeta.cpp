/*
 * Connects to the source an OLE DB connection string names and fills the schema model with its
 * tables, views, fields, indexes and foreign keys. DoConnect takes one of three roads: an Access
 * file read directly, a nested ODBC database, or an ADO connection to SQL Server. On the first and
 * last road a refresh provider asks the current schema source for a rowset, and a ReadOleDb
 * function turns its rows into model items; on the nested road the ODBC adapter's own providers do
 * the reading. Both schema sources fill the same rowset shapes, so the readers need not know where
 * rows came from. The source borrows the connection or file, so it is created after the connect
 * and dropped before the connection goes.
 */
#include "metadata/oledb/OleDbMeta.h"
#include "metadata/odbc/SqliteRows.h"

#include "framework/NamedStrings.h"
#include "metadata/access/AccessMeta.h"
#include "metadata/access/MdbReader.h"
#include "metadata/OleDbConnectionString.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "platform/ado/Ado.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <limits>
#include <set>
#include <optional>

namespace orvex {

namespace {

// ---------------------------------------------------------------------------------------------
// Rowset values

TVariant Opt(const std::optional<std::string>& v) { return v ? TVariant(*v) : TVariant(TNull{}); }
TVariant Opt(const std::optional<std::int64_t>& v) { return v ? TVariant(*v) : TVariant(TNull{}); }

// A column of -1, which ColumnIndex returns for a missing column, reads as empty text, and so does
// NULL. Callers therefore cannot tell a missing column, a NULL and an empty string apart.
std::string TextAt(const std::vector<TVariant>& row, int column)
{
    if (column < 0)
        return {};
    // The index is not checked against the row's length, so it must come from the Columns of the
    // rowset the row belongs to.
    const TVariant& v = row[static_cast<std::size_t>(column)];
    if (IsNull(v))
        return {};
    if (auto* s = std::get_if<std::string>(&v))
        return *s;
    return VariantToText(v);
}

// Providers type their number columns differently, so several kinds of value are accepted: True
// gives 1, a double loses its fraction (2.9 gives 2) and text is parsed. A missing column, NULL or
// unreadable text gives nullopt, and the caller picks the default.
std::optional<std::int64_t> IntAt(const std::vector<TVariant>& row, int column)
{
    if (column < 0)
        return std::nullopt;
    const TVariant& v = row[static_cast<std::size_t>(column)];
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&v)) {
        // Text that is no number is treated like NULL: the exception ends here and control falls
        // through to the nullopt below.
        try {
            return TextToInt(*s);
        } catch (const Exception&) {
        }
    }
    return std::nullopt;
}

// True only for a Boolean holding True (as the rowsets type their flag columns).
bool BoolTrue(const std::vector<TVariant>& row, int column)
{
    if (column < 0)
        return false;
    auto* b = std::get_if<bool>(&row[static_cast<std::size_t>(column)]);
    return b && *b;
}

// Not the opposite of BoolTrue: for NULL, a missing column or a value that is no Boolean both
// return false. ReadOleDbColumns relies on this to mark a field NOT NULL just when the source says
// so outright.
bool BoolFalse(const std::vector<TVariant>& row, int column)
{
    if (column < 0)
        return false;
    auto* b = std::get_if<bool>(&row[static_cast<std::size_t>(column)]);
    return b && !*b;
}

// A rowset row (built value by value: an initializer list would copy every variant).
template <class... A>
std::vector<TVariant> Row(A&&... values)
{
    // The values are matched to column names by position alone, so a caller must pass them in the
    // order of the NewXxxRowset function that made the rowset.
    std::vector<TVariant> row;
    // Room for all values is taken at once, so adding them does not move the variants already
    // stored.
    row.reserve(sizeof...(A));
    (row.emplace_back(std::forward<A>(values)), ...);
    return row;
}

// For the ODBC catalog functions a NULL schema means no restriction, while an empty string asks
// for objects that have no schema. An unnamed schema must therefore go out as NULL.
odbc::OptText NullIfEmpty(const std::string& text) { return text.empty() ? odbc::OptText() : odbc::OptText(text); }

// The schema rowsets, empty, with their columns as the providers give them: both sources fill
// the same shapes.
TSchemaRowset NewTablesRowset()
{
    return {{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"}, {}};
}

// Fifteen columns. The rows for them are built in three places, the ODBC Columns method, AddColumn
// and the counting column of an Access query, and all three must change together with this list.
TSchemaRowset NewColumnsRowset()
{
    return {{"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "ORDINAL_POSITION", "COLUMN_HASDEFAULT", "COLUMN_DEFAULT",
            "COLUMN_FLAGS", "IS_NULLABLE", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION",
            "NUMERIC_SCALE", "CHARACTER_SET_NAME", "COLLATION_NAME", "DESCRIPTION"}, {}};
}

// An index over several columns takes one row for each of them, with the values of the index
// itself repeated. ReadOleDbIndexes takes those from the first row and the column parts from every
// row.
TSchemaRowset NewIndexesRowset()
{
    return {{"INDEX_NAME", "PRIMARY_KEY", "UNIQUE", "CLUSTERED", "TYPE", "ORDINAL_POSITION", "COLUMN_NAME",
            "COLLATION", "FILTER_CONDITION"}, {}};
}

// PK_NAME is the one column ReadOleDbPrimaryKeys can do without.
TSchemaRowset NewPrimaryKeysRowset()
{
    return {{"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "ORDINAL", "PK_NAME"}, {}};
}

// One row stands for one pair of columns, so a key over two columns gives two rows with ORDINAL 1
// and 2. The referencing table is not among the columns because the caller has asked for the keys
// of that one table.
TSchemaRowset NewForeignKeysRowset()
{
    return {{"PK_TABLE_CATALOG", "PK_TABLE_SCHEMA", "PK_TABLE_NAME", "PK_COLUMN_NAME", "FK_COLUMN_NAME", "ORDINAL",
            "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME", "DEFERRABILITY"}, {}};
}

// Read for the comment of a foreign key. Both sources here return it without rows, which leaves
// that comment unset.
TSchemaRowset NewTableConstraintsRowset()
{
    return {{"CONSTRAINT_NAME", "CONSTRAINT_TYPE", "DESCRIPTION"}, {}};
}

// ---------------------------------------------------------------------------------------------
// Rowsets from the ODBC catalog functions, in the shapes the OLE DB provider for ODBC gives

struct TOdbcTypeInfo {
    // A DBTYPE code, or -1 for a type without one. The -1 passes through the rowset into
    // ReadOleDbColumns, where MapOleDbType turns it into sqlftUnknown.
    int DbType;
    // Holds the fixed-length and long bits alone; the nullable and write bits depend on the column
    // and are added in Columns.
    std::uint32_t Flags;
    // Says that the driver's size belongs in CHARACTER_MAXIMUM_LENGTH. It is set for the binary
    // types too, whose byte length is reported in that column.
    bool Character;
    // Says that size and digits are reported as precision and scale. Integers and floats leave it
    // false, so the size a driver gives for them is dropped.
    bool Numeric;
};

// The fixed and long flags carry what the DBTYPE alone cannot: SQL_CHAR, SQL_VARCHAR and
// SQL_LONGVARCHAR all become DBTYPE_STR, and MapOleDbType needs the flags to tell them apart
// again.
TOdbcTypeInfo OleDbTypeOfSqlType(int sqlType)
{
    const std::uint32_t fixed = DBCOLUMNFLAGS_ISFIXEDLENGTH, isLong = DBCOLUMNFLAGS_ISLONG;
    switch (sqlType) {
    case SQL_CHAR: return {DBTYPE_STR, fixed, true, false};
    case SQL_VARCHAR: return {DBTYPE_STR, 0, true, false};
    case SQL_LONGVARCHAR: return {DBTYPE_STR, isLong, true, false};
    case SQL_WCHAR: return {DBTYPE_WSTR, fixed, true, false};
    case SQL_WVARCHAR: return {DBTYPE_WSTR, 0, true, false};
    case SQL_WLONGVARCHAR: return {DBTYPE_WSTR, isLong, true, false};
    case SQL_BINARY: return {DBTYPE_BYTES, fixed, true, false};
    case SQL_VARBINARY: return {DBTYPE_BYTES, 0, true, false};
    case SQL_LONGVARBINARY: return {DBTYPE_BYTES, isLong, true, false};
    case SQL_DECIMAL:
    case SQL_NUMERIC: return {DBTYPE_NUMERIC, fixed, false, true};
    case SQL_INTEGER: return {DBTYPE_I4, fixed, false, false};
    case SQL_SMALLINT: return {DBTYPE_I2, fixed, false, false};
    case SQL_TINYINT: return {DBTYPE_I1, fixed, false, false};
    case SQL_BIGINT: return {DBTYPE_I8, fixed, false, false};
    case SQL_REAL: return {DBTYPE_R4, fixed, false, false};
    case SQL_FLOAT:
    case SQL_DOUBLE: return {DBTYPE_R8, fixed, false, false};
    case SQL_BIT: return {DBTYPE_BOOL, fixed, false, false};
    // Drivers may answer with the ODBC 2 code or the ODBC 3 code for dates and times, so both are
    // listed for each kind.
    case SQL_DATE:
    case SQL_TYPE_DATE: return {DBTYPE_DBDATE, fixed, false, false};
    case SQL_TIME:
    case SQL_TYPE_TIME: return {DBTYPE_DBTIME, fixed, false, false};
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return {DBTYPE_DBTIMESTAMP, fixed, false, false};
    case SQL_GUID: return {DBTYPE_GUID, fixed, false, false};
    case -152: return {DBTYPE_XML, isLong, false, false}; // SQL Server's xml
    default: return {-1, 0, false, false};                // no OLE DB type: unknown to the model
    }
}

// A missing rule and SQL_RESTRICT both come out as NO ACTION. RuleAction reads these same words
// back, so the spellings must stay in step.
std::string RuleText(std::optional<std::int64_t> rule)
{
    switch (rule.value_or(SQL_NO_ACTION)) {
    case SQL_CASCADE: return "CASCADE";
    case SQL_SET_NULL: return "SET NULL";
    case SQL_SET_DEFAULT: return "SET DEFAULT";
    default: return "NO ACTION";
    }
}

// Reads the schema through the ODBC catalog functions. It borrows the connection and must be
// destroyed before it; each method opens a statement of its own, which closes when the method
// returns.
class TOdbcSchemaSource : public TOleDbSchemaSource {
public:
    TOdbcSchemaSource(const odbc::Connection& connection, TOdbcSourceNeeds needs)
        : FConnection(connection), FNeeds(std::move(needs))
    {
        // SQL_SCHEMA_USAGE is a bit mask of the places where a schema name may be used. Zero, or
        // no answer, means the server has no schemas, and then neither the list pattern nor the
        // query in AutoUniqueColumns names one.
        FSchemas = connection.InfoUInt32(SQL_SCHEMA_USAGE).value_or(0) != 0;
    }

    // Runs one catalog query for the given type and filters its rows here, because the driver may
    // return tables of other databases and does not set SQLite's own tables apart.
    TSchemaRowset Tables(const std::string& tableType) override
    {
        TSchemaRowset r = NewTablesRowset();
        // Asked before the list: the server's answer takes a statement of its own on the connection.
        const std::string& databaseName = DatabaseName();
        // Fetched before the statement opens, like the name above, since the first call may have
        // to ask the server.
        const bool exactNames = DatabaseNamesExact();
        odbc::Statement st(FConnection);
        // Some drivers read a NULL schema as the current one only: ask for all where there are schemas.
        st.Tables(std::nullopt, FSchemas ? odbc::OptText("%") : std::nullopt, std::string("%"), tableType);
        while (st.Fetch()) {
            // Each declarator is completed before the next begins, so the columns are read from
            // left to right. Putting these calls into one argument list would leave their order
            // open.
            auto catalog = st.Text(1), schema = st.Text(2), name = st.Text(3), type = st.Text(4), remarks = st.Text(5);
            // A catalog pattern of NULL lists other databases of some servers: keep the connected one.
            if (!IsConnectedDatabase(catalog.value_or(""), databaseName, exactNames))
                continue;
            // SQLite's own tables are system tables here as on the ODBC road.
            if (FNeeds.IsSystemTable(name.value_or(""))) {
                // Listing plain tables drops such a table; listing system tables keeps it and
                // corrects its type.
                if (tableType != "SYSTEM TABLE")
                    continue;
                type = std::string("SYSTEM TABLE");
            }
            r.Rows.push_back(Row(Opt(catalog), Opt(schema), Opt(name), Opt(type), Opt(remarks)));
        }
        return r;
    }

    // Takes each catalog row through the same steps: read it in order, drop rows of other tables,
    // translate the SQL type, correct it for SQLite, then build the flags that ReadOleDbColumns
    // later decodes.
    TSchemaRowset Columns(const std::string& schema, const std::string& table) override
    {
        TSchemaRowset r = NewColumnsRowset();
        // Collected first, so that the statement used for it is closed before the catalog
        // statement opens on the same connection.
        const std::set<std::string> autoNumbered = AutoUniqueColumns(schema, table);
        const bool sqlite = FNeeds.Family == TOdbcDriverFamily::Sqlite;
        odbc::Statement st(FConnection);
        st.Columns(std::nullopt, NullIfEmpty(schema), table, std::nullopt);
        // ORDINAL_POSITION is column 17 of the ODBC 3 result. A driver that returns fewer columns
        // gives a NULL ordinal, and ReadOleDbColumns then numbers the fields in the order they
        // arrive.
        const bool hasOrdinal = st.ColumnCount() >= 17;
        while (st.Fetch()) {
            // Read in column order: some drivers allow nothing else.
            auto rowSchema = st.Text(2), rowTable = st.Text(3), name = st.Text(4);
            auto dataType = st.Int(5);
            auto typeName = st.Text(6);
            auto size = st.Int(7);
            // The value is not used; it is read so that no column is skipped on the way to the
            // next one. The other discarded reads serve the same end.
            st.Int(8);
            auto digits = st.Int(9);
            st.Int(10);
            auto nullable = st.Int(11);
            auto remarks = st.Text(12);
            auto def = st.Text(13);
            std::optional<std::int64_t> ordinal;
            if (hasOrdinal) {
                st.Int(14), st.Int(15), st.Int(16);
                ordinal = st.Int(17);
            }
            // The catalog arguments are patterns ("_" matches any character).
            if (rowSchema && !rowSchema->empty() && !schema.empty() && *rowSchema != schema)
                continue;
            // Compared exactly because the argument worked as a pattern: asking for ORDER_1 may
            // also bring the columns of ORDERS1. A row without a table name is kept.
            if (rowTable && !rowTable->empty() && *rowTable != table)
                continue;
            // A missing type code becomes 0, which matches no case and is reported as the unknown
            // type -1.
            TOdbcTypeInfo t = OleDbTypeOfSqlType(static_cast<int>(dataType.value_or(0)));
            if (sqlite) {
                // SQLite keeps every text as Unicode, and reports DECIMAL(p,s) as text or a
                // double: the column's declared type says what it is, as on the ODBC road.
                if (t.DbType == DBTYPE_STR)
                    t.DbType = DBTYPE_WSTR;
                std::int64_t p = 0, sc = 0;
                // For a declared DECIMAL(10,2) this yields p = 10 and sc = 2. The type becomes
                // numeric with precision 10 and scale 2, and the length column is left NULL
                // because the Character mark is off.
                if (DeclaredDecimal(typeName.value_or(""), p, sc)) {
                    t = {DBTYPE_NUMERIC, DBCOLUMNFLAGS_ISFIXEDLENGTH, false, true};
                    size = p;
                    digits = sc;
                }
            }
            // A driver that cannot tell whether NULL is allowed counts as allowing it, so a field
            // is not marked NOT NULL without evidence.
            const bool isNullable = nullable.value_or(SQL_NULLABLE_UNKNOWN) != SQL_NO_NULLS;
            // The write bit tells ReadOleDbColumns about numbering: an integer column with neither
            // DBCOLUMNFLAGS_WRITE nor DBCOLUMNFLAGS_WRITEUNKNOWN is taken as an identity. Every
            // column that is not one must therefore get DBCOLUMNFLAGS_WRITEUNKNOWN below.
            std::uint32_t flags = t.Flags;
            if (isNullable)
                flags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
            // An identity column cannot be written; the SQL Server drivers name it in the type,
            // others (SQLite's) tell it for the columns of a described query.
            if (AsciiLower(typeName.value_or("")).find(" identity") == std::string::npos &&
                !autoNumbered.count(name.value_or("")))
                flags |= DBCOLUMNFLAGS_WRITEUNKNOWN;
            // The driver gives one size for every type; it goes into either the length or the
            // precision, and is left out where neither applies.
            TVariant length = t.Character && size ? TVariant(*size) : TVariant(TNull{});
            TVariant precision = t.Numeric && size ? TVariant(*size) : TVariant(TNull{});
            TVariant scale = t.Numeric && digits ? TVariant(*digits) : TVariant(TNull{});
            // COLUMN_HASDEFAULT follows from the default itself: a NULL COLUMN_DEF means there is
            // none.
            r.Rows.push_back(Row(Opt(rowSchema), Opt(rowTable), Opt(name), Opt(ordinal), TVariant(def.has_value()), Opt(def),
                              TVariant(static_cast<std::int64_t>(flags)), TVariant(isNullable),
                              TVariant(static_cast<std::int64_t>(t.DbType)), length, precision, scale, TNull{}, TNull{},
                              Opt(remarks)));
        }
        return r;
    }

    // One result row describes one column of an index. The rows are passed on in the driver's
    // order, which ReadOleDbIndexes depends on to group them.
    TSchemaRowset Indexes(const std::string& schema, const std::string& table) override
    {
        TSchemaRowset r = NewIndexesRowset();
        odbc::Statement st(FConnection);
        st.Statistics(std::nullopt, NullIfEmpty(schema), table, false, true);
        while (st.Fetch()) {
            auto nonUnique = st.Int(4);
            st.Text(5);
            auto name = st.Text(6);
            auto type = st.Int(7);
            auto ordinal = st.Int(8);
            auto column = st.Text(9);
            auto ascOrDesc = st.Text(10);
            st.Int(11), st.Int(12);
            auto filter = st.Text(13);
            // Statistics about the table itself come mixed in with the indexes and have no index
            // name. SQL_TABLE_STAT is 0, so a row without a type is dropped as well.
            if (!name || name->empty() || type.value_or(0) == SQL_TABLE_STAT)
                continue;
            const std::int64_t t = type.value_or(SQL_INDEX_OTHER);
            // These are the codes ReadOleDbIndexes decodes: 2 hashed, 4 other, 1 B-tree. A
            // clustered index also gets 1, but the reader looks at the CLUSTERED column first.
            const std::int64_t oleType = t == SQL_INDEX_HASHED ? 2 : t == SQL_INDEX_OTHER ? 4 : 1;
            // "D" gives 2, which the reader takes as descending; any other text gives 1. A driver
            // that reports no direction leaves NULL, read as ascending.
            TVariant collation = ascOrDesc ? TVariant(std::int64_t{*ascOrDesc == "D" ? 2 : 1}) : TVariant(TNull{});
            // SQLStatistics does not say which index is the primary key, so PRIMARY_KEY is false
            // here and ReadOleDbPrimaryKeys marks the index afterwards. An index whose uniqueness
            // is not reported counts as not unique.
            r.Rows.push_back(Row(Opt(name), TVariant(false), TVariant(nonUnique.value_or(1) == 0), TVariant(t == SQL_INDEX_CLUSTERED),
                              TVariant(oleType), Opt(ordinal), Opt(column), collation, Opt(filter)));
        }
        return r;
    }

    // Sequence numbers are passed on unchanged; ReadOleDbPrimaryKeys checks that they run without
    // a gap.
    TSchemaRowset PrimaryKeys(const std::string& schema, const std::string& table) override
    {
        TSchemaRowset r = NewPrimaryKeysRowset();
        odbc::Statement st(FConnection);
        st.PrimaryKeys(std::nullopt, NullIfEmpty(schema), table);
        while (st.Fetch()) {
            auto rowSchema = st.Text(2), rowTable = st.Text(3), column = st.Text(4);
            auto seq = st.Int(5);
            auto name = st.Text(6);
            r.Rows.push_back(Row(Opt(rowSchema), Opt(rowTable), Opt(column), Opt(seq), Opt(name)));
        }
        return r;
    }

    TSchemaRowset ForeignKeys(const std::string& fkSchema, const std::string& fkTable) override
    {
        TSchemaRowset r = NewForeignKeysRowset();
        odbc::Statement st(FConnection);
        // How the keys are asked for depends on the kind of server, but the result is read below
        // by the column positions of SQLForeignKeys, so each way of asking must keep that layout.
        OpenSourceForeignKeys(st, FNeeds.ServerKind, fkSchema, fkTable);
        // DEFERRABILITY is column 14 of the result. Without it the value stays NULL, and the
        // reader sets the key's deferrability to unknown.
        const bool hasDeferrability = st.ColumnCount() >= 14;
        while (st.Fetch()) {
            auto pkCatalog = st.Text(1), pkSchema = st.Text(2), pkTable = st.Text(3), pkColumn = st.Text(4);
            // The referencing catalog, schema and table are known to the caller and are read just
            // to reach column 8 in order.
            st.Text(5), st.Text(6), st.Text(7);
            auto fkColumn = st.Text(8);
            auto seq = st.Int(9), update = st.Int(10), remove = st.Int(11);
            auto fkName = st.Text(12), pkName = st.Text(13);
            TVariant deferrability = TNull{};
            if (hasDeferrability) {
                auto d = st.Int(14);
                // Initially deferred gives 1, initially immediate 2 and anything else 3, the codes
                // ReadOleDbForeignKeys expects.
                if (d)
                    deferrability = std::int64_t{*d == SQL_INITIALLY_DEFERRED ? 1 : *d == SQL_INITIALLY_IMMEDIATE ? 2 : 3};
            }
            r.Rows.push_back(Row(Opt(pkCatalog), Opt(pkSchema), Opt(pkTable), Opt(pkColumn), Opt(fkColumn), Opt(seq),
                              TVariant(RuleText(update)), TVariant(RuleText(remove)), Opt(fkName), Opt(pkName),
                              deferrability));
        }
        return r;
    }

    TSchemaRowset TableConstraints(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        // ODBC has no such catalog call: no constraint descriptions.
        return NewTableConstraintsRowset();
    }

private:
    // "decimal(10,2)" / "numeric(10, 2)": precision and scale.
    static bool DeclaredDecimal(const std::string& typeName, std::int64_t& precision, std::int64_t& scale)
    {
        const std::string lower = AsciiLower(typeName);
        // The declared type must begin with one of the two words, in any letter case.
        if (lower.rfind("decimal", 0) != 0 && lower.rfind("numeric", 0) != 0)
            return false;
        const auto open = lower.find('('), comma = lower.find(','), close = lower.find(')');
        // Both parentheses and the comma are needed: "decimal(10)" is refused, and the column
        // keeps the type the driver gave.
        if (open == std::string::npos || comma == std::string::npos || close == std::string::npos || comma > close)
            return false;
        // std::stoll skips leading blanks, so "numeric(10, 2)" is read too. It throws when there
        // is no digit or the number is too large; the outputs may then be half set, and the caller
        // uses them just on true.
        try {
            precision = std::stoll(lower.substr(open + 1, comma - open - 1));
            scale = std::stoll(lower.substr(comma + 1, close - comma - 1));
        } catch (const std::exception&) {
            return false;
        }
        // Refuses combinations no decimal can have: decimal(10,2) passes, while decimal(2,5) and
        // decimal(0,0) do not.
        return precision > 0 && scale >= 0 && scale <= precision;
    }

    // The columns the driver marks auto-numbered in a query over the table that is described,
    // never run for rows; empty when the driver does not say.
    std::set<std::string> AutoUniqueColumns(const std::string& schema, const std::string& table) const
    {
        std::set<std::string> names;
        const std::string quote = FConnection.InfoText(SQL_IDENTIFIER_QUOTE_CHAR).value_or("");
        // ODBC drivers answer with a blank when they cannot quote identifiers. Without one usable
        // quote character the query is not built, and the result stays empty.
        if (quote.size() != 1 || quote == " ")
            return names;
        auto quoted = [&](const std::string& name) { return EncloseDoubled(name, quote[0], quote[0]); };
        try {
            odbc::Statement st(FConnection);
            // The schema is written just when one is given and the server has schemas; the always
            // false condition means that even an executed statement returns no rows.
            st.Prepare("SELECT * FROM " + (schema.empty() || !FSchemas ? "" : quoted(schema) + ".") + quoted(table) +
                       " WHERE 1=0");
            int count = st.ColumnCount();
            // Some drivers describe the columns once the statement is prepared; for one that
            // reports none, the statement is executed and asked again.
            if (count == 0) {
                st.Execute();
                count = st.ColumnCount();
            }
            // ODBC numbers result columns from 1. A driver that does not answer for a column
            // leaves it out of the set.
            for (int i = 1; i <= count; ++i)
                if (st.ColumnAttribute(i, SQL_DESC_AUTO_UNIQUE_VALUE).value_or(SQL_FALSE) == SQL_TRUE)
                    names.insert(st.DescribeColumn(i).name);
        } catch (const odbc::EOdbcError&) {
            // Only this detail is missing: the columns are read without it.
        }
        // After an error part of the way through, the names found until then are still returned.
        return names;
    }

    // Asks the driver once and keeps the answer, empty if there was none. The returned reference
    // stays valid because the value is not set again while this source lives.
    const std::string& DatabaseName()
    {
        if (!FDatabaseName)
            FDatabaseName = FConnection.InfoText(SQL_DATABASE_NAME).value_or("");
        return *FDatabaseName;
    }

    // Kept after the first call like the database name; the optional tells "not asked yet" apart
    // from an answer of false.
    bool DatabaseNamesExact()
    {
        if (!FDatabaseNamesExact)
            FDatabaseNamesExact = OdbcDatabaseNamesExact(FConnection, FNeeds);
        return *FDatabaseNamesExact;
    }

    // Borrowed, not owned. TOleDbDatabase resets its schema source before it closes or releases
    // the connection.
    const odbc::Connection& FConnection;
    const TOdbcSourceNeeds FNeeds;
    // Whether the server uses schemas at all, settled once in the constructor.
    bool FSchemas = false;
    std::optional<std::string> FDatabaseName;
    std::optional<bool> FDatabaseNamesExact;
};

// ---------------------------------------------------------------------------------------------
// Rowsets from an Access file, in the shapes the Jet provider gives

class TAccessSchemaSource : public TOleDbSchemaSource {
public:
    // The file must already be open, because its pointer is copied here once. A later change of
    // the connection's File would not reach this source.
    TAccessSchemaSource(TOleDbDatabase& db, std::shared_ptr<TAccessConnection> connection)
        : FDb(db), FConnection(std::move(connection)), FFile(FConnection->File)
    {
    }

    // Answers for "TABLE" and "VIEW" in any letter case; another type gives an empty rowset.
    // Access has no catalogs or schemas, so those columns are NULL.
    TSchemaRowset Tables(const std::string& tableType) override
    {
        TSchemaRowset r = NewTablesRowset();
        if (SameTextAscii(tableType, "VIEW")) {
            // The saved SELECT queries, as the provider lists them.
            for (const mdb::TMdbQuery& q : FFile->Queries())
                if (!q.System && q.Type == mdb::mqtSelect)
                    r.Rows.push_back(Row(TNull{}, TNull{}, q.Name, std::string("VIEW"), TNull{}));
            return r;
        }
        if (!SameTextAscii(tableType, "TABLE"))
            return r;
        for (const mdb::TMdbObject& o : FFile->Objects()) {
            if (!o.UserTable())
                continue;
            // The object list is used for the name alone; the description comes from the table's
            // definition, so listing the tables loads each user table's definition.
            const mdb::TMdbTable& t = Table(o.Name);
            r.Rows.push_back(Row(TNull{}, TNull{}, o.Name, std::string("TABLE"),
                              t.Description.empty() ? TVariant(TNull{}) : TVariant(t.Description)));
        }
        return r;
    }

    TSchemaRowset Columns(const std::string&, const std::string& table) override
    {
        TSchemaRowset r = NewColumnsRowset();
        // The name is first looked up as a table, then as a saved query, because fields of tables
        // and of views are both read through this method.
        if (Exists(table)) {
            const mdb::TMdbTable& t = Table(table);
            // The position in the file's column list, counted from 1, serves as the ordinal.
            for (std::size_t i = 0; i < t.Columns.size(); ++i)
                AddColumn(r, t, i, t.Name, t.Columns[i].Name, static_cast<std::int64_t>(i + 1), false);
            return r;
        }
        // A saved SELECT query: the columns its rows give, described as their table columns (a
        // query whose rows cannot be read here raises the error naming it).
        const mdb::TMdbQuery* query = FFile->FindQuery(table);
        // An unknown name, a system query or one that is not a SELECT gives a rowset without rows,
        // not an error.
        if (!query || query->System || query->Type != mdb::mqtSelect)
            return r;
        // The query is opened with a condition that is false for every row: its field list is
        // wanted, not its data.
        TAccessQuery q(FConnection);
        q.SetSql("select * from [" + query->Name + "] where 1=2");
        q.Open();
        // The source column numbers below are indexes into this one table, which is why the
        // description of a query's fields can be shared with AddColumn.
        const mdb::TMdbTable& t = Table(q.SourceTable());
        for (int i = 0; i < q.FieldCount(); ++i) {
            const int column = q.SourceColumn(i);
            if (column < 0) // COUNT(*)
                r.Rows.push_back(Row(TNull{}, query->Name, q.FieldName(i), std::int64_t{i + 1}, TVariant(false), TNull{},
                                  static_cast<std::int64_t>(DBCOLUMNFLAGS_ISFIXEDLENGTH), TVariant(false),
                                  static_cast<std::int64_t>(DBTYPE_I4), TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}));
            else
                AddColumn(r, t, static_cast<std::size_t>(column), query->Name, q.FieldName(i), std::int64_t{i + 1}, true);
        }
        return r;
    }

    // The row of a table's column; a view's column shows it under its own name, without the
    // table's default or numbering.
    void AddColumn(TSchemaRowset& r, const mdb::TMdbTable& t, std::size_t index, const std::string& owner,
                   const std::string& name, std::int64_t ordinal, bool view)
    {
        // The index must lie within the table's columns; it is not checked here.
        const mdb::TMdbColumn& c = t.Columns[index];
        // The switch settles type, length, precision and scale by column kind; what follows it
        // adds the flags and the default that do not depend on the kind.
        int dbType = DBTYPE_EMPTY;
        std::uint32_t flags = 0;
        TVariant length = TNull{}, precision = TNull{}, scale = TNull{};
        switch (c.Type) {
        case mdb::mctText: dbType = DBTYPE_WSTR, length = std::int64_t{c.Length}; break;
        case mdb::mctMemo: dbType = DBTYPE_WSTR, flags |= DBCOLUMNFLAGS_ISLONG, length = std::int64_t{536870910}; break;
        case mdb::mctBinary:
            dbType = DBTYPE_BYTES, length = std::int64_t{c.Length};
            // Binary columns may be of fixed or varying size, so they set the flag themselves and
            // are left out of the general rule after the switch.
            if (c.Fixed)
                flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
            break;
        case mdb::mctOle: dbType = DBTYPE_BYTES, flags |= DBCOLUMNFLAGS_ISLONG, length = std::int64_t{1073741823}; break;
        // The scale has an effect beyond display: ReadOleDbColumns turns a timestamp into
        // sqlftDatetime2 when its scale is above 3.
        case mdb::mctExtDateTime:
            // Reported as providers report datetime2(7): a timestamp with seven fraction digits.
            dbType = DBTYPE_DBTIMESTAMP, scale = std::int64_t{7};
            break;
        case mdb::mctDateTime: {
            // Dates before datetime's first year need datetime2, as on the native road.
            const std::vector<bool> early = FConnection->EarlyDateColumns(t.Name);
            // The list holds one mark per column and may be shorter than the table, so the index
            // is checked first; a column beyond its end is treated as an ordinary date.
            if (index < early.size() && early[index])
                dbType = DBTYPE_DBTIMESTAMP, scale = std::int64_t{7};
            else
                dbType = AdoTypeOfAccessColumn(c.Type, c.Fixed);
            break;
        }
        case mdb::mctDecimal:
            // A column that stores no precision reports its length instead.
            dbType = DBTYPE_NUMERIC, precision = std::int64_t{c.Precision > 0 ? c.Precision : c.Length},
            scale = std::int64_t{c.Scale};
            // A calculated Decimal has no precision of its own: that of its values, as on the
            // native road.
            if (c.Calculated) {
                // Overwrites the two values just set, so it has to come after them.
                const auto [p, s] = FConnection->CalculatedDecimalType(t.Name, index);
                precision = std::int64_t{p}, scale = std::int64_t{s};
            }
            break;
        default: {
            // The fixed-size kinds carry the same numbers as the ADO types.
            int ado = AdoTypeOfAccessColumn(c.Type, c.Fixed);
            // Zero means that no ADO type fits, but as a DBTYPE code 0 is DBTYPE_EMPTY. It is
            // changed to -1 so that the field comes out as unknown instead of empty.
            dbType = ado == 0 ? -1 : ado;
            break;
        }
        }
        // Text, memo and OLE data vary in length, and binary has been decided above; the remaining
        // kinds have a fixed size.
        if (c.Type != mdb::mctText && c.Type != mdb::mctMemo && c.Type != mdb::mctOle && c.Type != mdb::mctBinary)
            flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
        const bool notNull = c.NeverNull();
        if (!notNull)
            flags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
        // Leaving the write bit off is how an AutoNumber is announced to ReadOleDbColumns. A
        // view's column gets the bit in any case, so it is not shown as numbering itself.
        if (!c.AutoNumber || view)
            flags |= DBCOLUMNFLAGS_WRITE;
        const bool hasDefault = c.HasDefault && !view;
        // The owner is the table or the query that is being described, and the name is the one the
        // field has there, which may differ from the column's name in the table.
        r.Rows.push_back(Row(TNull{}, owner, name, ordinal, TVariant(hasDefault),
                          hasDefault ? TVariant(c.DefaultValue) : TVariant(TNull{}), static_cast<std::int64_t>(flags),
                          TVariant(!notNull), static_cast<std::int64_t>(dbType), length, precision, scale, TNull{},
                          TNull{}, c.Description.empty() ? TVariant(TNull{}) : TVariant(c.Description)));
    }

    // An unknown table gives no rows. Indexes are reported as type 1, B-tree, and not clustered.
    TSchemaRowset Indexes(const std::string& schema, const std::string& table) override
    {
        TSchemaRowset r = NewIndexesRowset();
        if (!Exists(table))
            return r;
        for (const mdb::TMdbIndex* ix : ListedAccessIndexes(FDb, Table(table), table, schema)) {
            // Restarts for every index, because ReadOleDbIndexes demands ordinals 1, 2, 3 and so
            // on within each one.
            std::int64_t ordinal = 0;
            for (const mdb::TMdbIndexColumn& c : ix->Columns)
                r.Rows.push_back(Row(ix->Name, TVariant(ix->Kind == mdb::TMdbIndexKind::Primary), TVariant(ix->Unique),
                                  TVariant(false), std::int64_t{1}, ++ordinal, c.Name, std::int64_t{c.Descending ? 2 : 1},
                                  TNull{}));
        }
        return r;
    }

    TSchemaRowset PrimaryKeys(const std::string&, const std::string& table) override
    {
        TSchemaRowset r = NewPrimaryKeysRowset();
        if (!Exists(table))
            return r;
        const mdb::TMdbTable& t = Table(table);
        for (const mdb::TMdbIndex& ix : t.Indexes) {
            // An index with a noted problem is passed over, so the search goes on to a later
            // primary index if there is one.
            if (ix.Kind != mdb::TMdbIndexKind::Primary || !ix.Problem.empty())
                continue;
            std::int64_t ordinal = 0;
            for (const mdb::TMdbIndexColumn& c : ix.Columns)
                r.Rows.push_back(Row(TNull{}, t.Name, c.Name, ++ordinal, ix.Name));
            // A table has one primary key, so the first usable one ends the search.
            break;
        }
        return r;
    }

    // The file lists relationships for all its tables; those whose referencing table has exactly
    // this name are picked out.
    TSchemaRowset ForeignKeys(const std::string&, const std::string& fkTable) override
    {
        TSchemaRowset r = NewForeignKeysRowset();
        for (const mdb::TMdbRelationship& rel : FFile->ReadRelationships()) {
            // A relationship without enforced integrity is no constraint.
            if (rel.Table != fkTable || !rel.Enforced())
                continue;
            const std::string update = rel.CascadeUpdates() ? "CASCADE" : "NO ACTION";
            // Cascading deletes win over setting NULL if a relationship carries both marks.
            const std::string remove = rel.CascadeDeletes() ? "CASCADE" : rel.CascadeNull() ? "SET NULL" : "NO ACTION";
            // The two column lists are paired by position. If the referenced list is shorter, the
            // name is NULL but the row is still written, so the ordinals keep running. The final 3
            // in the row stands for not deferrable.
            for (std::size_t i = 0; i < rel.Columns.size(); ++i)
                r.Rows.push_back(Row(TNull{}, TNull{}, rel.ReferencedTable,
                                  i < rel.ReferencedColumns.size() ? TVariant(rel.ReferencedColumns[i]) : TVariant(TNull{}),
                                  rel.Columns[i], static_cast<std::int64_t>(i + 1), update, remove, rel.Name, TNull{},
                                  std::int64_t{3}));
        }
        return r;
    }

    TSchemaRowset TableConstraints(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return NewTableConstraintsRowset();
    }

    // Returns 0 for a name that is no table, such as a saved query; RefreshOleDbColumns then
    // leaves the seeds as they are.
    std::int64_t NextAutoNumber(const std::string&, const std::string& table) override
    {
        return Exists(table) ? Table(table).NextAutoNumber : 0;
    }

private:
    // Checked before Table in the methods that may be given a name that is not a table.
    bool Exists(const std::string& table) const { return FFile->FindTableExact(table) != nullptr; }
    const mdb::TMdbTable& Table(const std::string& name) { return FTables.Get(*FFile, name); }

    // The database that owns this source; passed on when the indexes to list are chosen.
    TOleDbDatabase& FDb;
    // Must stay declared before FFile: members are initialized in this order, and FFile is taken
    // from this member after the constructor's argument has been moved into it.
    std::shared_ptr<TAccessConnection> FConnection;
    // Shares ownership of the open file, so the file lives at least as long as this source even if
    // the connection lets go of it.
    std::shared_ptr<mdb::TMdbFile> FFile;
    mdb::TMdbTableCache FTables;
};

// ---------------------------------------------------------------------------------------------
// Providers

const TListRefreshProvider<TOleDbDatabase> kTablesProvider([](TOleDbDatabase& db, TCoreNamedItemCollection& c) {
    // Schema() throws when there is no connection, so a refresh without one ends in an error and
    // not in an empty list.
    ReadOleDbTables(db, db.Schema().Tables("TABLE"), c);
});
// Views have the same rowset shape as tables and go through the same reader; the requested type is
// the whole difference.
const TListRefreshProvider<TOleDbDatabase> kViewsProvider([](TOleDbDatabase& db, TCoreNamedItemCollection& c) {
    ReadOleDbTables(db, db.Schema().Tables("VIEW"), c);
});
// One body for tables and views, which need just a name and a namespace here. The seed is
// corrected after the fields have been read, because ReadOleDbColumns decides which of them number
// themselves.
template <class Owner>
void RefreshOleDbColumns(TOleDbDatabase& db, Owner& owner, bool namesOnly, TCoreFields& fields)
{
    ReadOleDbColumns(db, owner, namesOnly, db.Schema().Columns(owner.NameSpace, owner.Name), fields);
    if (namesOnly)
        return;
    // An Access table numbers on from where its last AutoNumber stopped.
    const std::int64_t next = db.Schema().NextAutoNumber(owner.NameSpace, owner.Name);
    // If the next number is 57, the seed of 1 set by the reader becomes 57. A result of 0 or less
    // means that the source knows no next number, and the seed stays.
    for (TCoreField* field : fields)
        if (field->AutoIncrement && next > 0)
            field->Seed = next;
}
const TSubListRefreshProvider<TOleDbDatabase, TCoreTable, TCoreFields> kTableFieldsProvider(RefreshOleDbColumns<TCoreTable>);
const TSubListRefreshProvider<TOleDbDatabase, TCoreView, TCoreFields> kViewFieldsProvider(RefreshOleDbColumns<TCoreView>);
const TSubListRefreshProvider<TOleDbDatabase, TCoreTable, TCoreIndexes> kTableIndexesProvider(
    [](TOleDbDatabase& db, TCoreTable& table, bool namesOnly, TCoreIndexes& indexes) {
        // The indexes must be read first: ReadOleDbPrimaryKeys marks an index of the same name as
        // primary and adds a new one just when it finds none. If the index rows were out of order,
        // the key step is skipped.
        if (ReadOleDbIndexes(db, namesOnly, db.Schema().Indexes(table.NameSpace, table.Name), indexes))
            ReadOleDbPrimaryKeys(db, namesOnly, db.Schema().PrimaryKeys(table.NameSpace, table.Name), indexes);
        // One index per set of columns, the primary key kept (with the name of the unique index
        // a driver lists for it), as on the native roads.
        if (!namesOnly) {
            // The primary key takes the place of the first index over its columns.
            for (int k = 0; k < indexes.Count(); ++k) {
                // Looks for the first primary index; the loop ends once that one has been dealt
                // with.
                if (!indexes.GetItem(k)->Primary)
                    continue;
                // With indexes U(a), X(b) and the key P(a), k is 2 and the match is at i = 0, so
                // the order becomes P, U, X.
                for (int i = 0; i < k; ++i)
                    if (SameIndexParts(indexes.GetItem(i)->Parts(), indexes.GetItem(k)->Parts(), false)) {
                        indexes.Move(k, i);
                        break;
                    }
                break;
            }
            // Has to follow the move above, so that the key stands ahead of the index it
            // duplicates when the duplicates are removed.
            table.RemoveDuplicateIndexes();
            if (db.ServedBySqlite())
                NameSqliteAutoIndexes(table, indexes);
        }
    });
const TSubListRefreshProvider<TOleDbDatabase, TCoreTable, TCoreForeignKeys> kTableFKProvider(
    [](TOleDbDatabase& db, TCoreTable& table, bool namesOnly, TCoreForeignKeys& keys) {
        ReadOleDbForeignKeys(db, table, namesOnly, db.Schema().ForeignKeys(table.NameSpace, table.Name), keys);
    });

// The set for databases without a nested ODBC source: Access files and the direct SQL Server
// connection.
const TRefreshProviderSet kProviders{.Tables = &kTablesProvider,
                                     .Views = &kViewsProvider,
                                     .TableFields = &kTableFieldsProvider,
                                     .TableIndexes = &kTableIndexesProvider,
                                     .TableForeignKeys = &kTableFKProvider,
                                     .ViewFields = &kViewFieldsProvider};

// A string of the ODBC provider: the ODBC adapter's provider of the same list runs on the ODBC
// source the string reaches, and what it noted on that source (schemas, types, warnings) is
// noted here.
class TOdbcRoadProvider final : public TRefreshCollectionProvider {
public:
    // The member pointer names a slot of TRefreshProviderSet. The ODBC adapter's provider is
    // looked up through it at each refresh, so this one class serves all six lists.
    explicit TOdbcRoadProvider(const TRefreshCollectionProvider* TRefreshProviderSet::*list) : FList(list) {}
    void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override
    {
        auto* db = dynamic_cast<TOleDbDatabase*>(&database);
        TODBCDatabase* odbc = db ? db->OdbcSource() : nullptr;
        // With another kind of database, or with no ODBC source, the collection is left as it
        // came.
        if (!odbc)
            return;
        // Copied at every refresh because the setting can be changed on the outer database after
        // the connect.
        odbc->ShowSystemObjects = db->ShowSystemObjects;
        (OdbcRefreshProviders().*FList)->Refresh(*odbc, owner, namesOnly, collection);
        // The items go straight into the caller's collection, but types and warnings were recorded
        // on the inner database, where a user of the outer one would not see them.
        for (const TDataTypeInfo* type : odbc->DataTypes())
            db->DataTypes().AddType(type->TypeName, type->SQLFieldType);
        for (int i = 0; i < odbc->WarningCount(); ++i) {
            const TCoreWarningMessage* w = odbc->GetWarning(i);
            db->AddWarning(w->Code, w->ObjectName, w->SchemaName, w->FieldName);
        }
        // Without this the next refresh would copy the same warnings again.
        odbc->ClearWarnings();
    }

private:
    const TRefreshCollectionProvider* TRefreshProviderSet::*FList;
};

const TOdbcRoadProvider kOdbcTables(&TRefreshProviderSet::Tables), kOdbcViews(&TRefreshProviderSet::Views),
    kOdbcTableFields(&TRefreshProviderSet::TableFields), kOdbcTableIndexes(&TRefreshProviderSet::TableIndexes),
    kOdbcTableForeignKeys(&TRefreshProviderSet::TableForeignKeys), kOdbcViewFields(&TRefreshProviderSet::ViewFields);
const TRefreshProviderSet kOdbcRoadProviders{.Tables = &kOdbcTables,
                                             .Views = &kOdbcViews,
                                             .TableFields = &kOdbcTableFields,
                                             .TableIndexes = &kOdbcTableIndexes,
                                             .TableForeignKeys = &kOdbcTableForeignKeys,
                                             .ViewFields = &kOdbcViewFields};

// Decides at each call, because the road is known just after connecting and can change with the
// next connection string. A null database, or one of another type, gets kProviders.
const TRefreshProviderSet& ProvidersOf(const TCoreDatabase* database)
{
    const auto* db = dynamic_cast<const TOleDbDatabase*>(database);
    return db && db->OdbcSource() ? kOdbcRoadProviders : kProviders;
}

// Words are compared without regard to letter case. Anything else, including an empty rule or
// RESTRICT, counts as no action.
TForeignKeyAction RuleAction(const std::string& rule)
{
    if (SameTextAscii(rule, "CASCADE"))
        return fkaCascade;
    if (SameTextAscii(rule, "SET NULL"))
        return fkaSetNull;
    if (SameTextAscii(rule, "SET DEFAULT"))
        return fkaSetDefault;
    return fkaNoAction;
}

// Builds the exception for the caller to throw. The name is the connection string itself and may
// hold a password, so it is masked before it reaches the message.
EDatabaseError NotConnected(const std::string& name)
{
    return EDatabaseError(FormatNamedString("sOleDbNotConnected", "The OLE DB source is not connected: %s",
                                            MaskConnectionSecrets(name)));
}

} // namespace

// ---------------------------------------------------------------------------------------------

TSQLFieldType MapOleDbType(int dataType, std::uint32_t flags)
{
    // The flags matter for byte and text types alone. The array, by-reference and vector bits must
    // be removed from the type beforehand, or no case matches and the result is sqlftUnknown.
    const bool isLong = flags & DBCOLUMNFLAGS_ISLONG, fixed = flags & DBCOLUMNFLAGS_ISFIXEDLENGTH;
    switch (dataType) {
    case DBTYPE_EMPTY: return sqlftEmpty;
    case DBTYPE_NULL: return sqlftNull;
    // Unsigned types share the field type of the signed type with the same width, so the sign is
    // not kept in the model.
    case DBTYPE_I2:
    case DBTYPE_UI2: return sqlftSmallint;
    case DBTYPE_I4:
    case DBTYPE_ERROR:
    case DBTYPE_UI4:
    case DBTYPE_HCHAPTER: return sqlftInteger;
    case DBTYPE_R4: return sqlftReal;
    case DBTYPE_R8: return sqlftDouble;
    case DBTYPE_CY: return sqlftCurrency;
    case DBTYPE_DATE: return sqlftDatetime;
    case DBTYPE_BSTR: return sqlftBSTR;
    case DBTYPE_IDISPATCH: return sqlftIDispatch;
    case DBTYPE_BOOL: return sqlftBoolean;
    case DBTYPE_VARIANT: return sqlftVariant;
    case DBTYPE_IUNKNOWN: return sqlftIUnknown;
    case DBTYPE_DECIMAL: return sqlftDecimal;
    case DBTYPE_I1:
    case DBTYPE_UI1: return sqlftTinyint;
    case DBTYPE_I8:
    case DBTYPE_UI8:
    // A FILETIME is a 64-bit count, hence the big integer.
    case DBTYPE_FILETIME: return sqlftBigint;
    case DBTYPE_GUID: return sqlftGUID;
    case DBTYPE_BYTES:
        // The order of the tests counts: long data comes first, then a row version, and the fixed
        // length last. An eight-byte row version is usually fixed as well and would otherwise end
        // as sqlftBinary.
        if (isLong)
            return sqlftLongvarbinary;
        if (flags & DBCOLUMNFLAGS_ISROWVER)
            return sqlftTimestamp;
        return fixed ? sqlftBinary : sqlftVarbinary;
    // Undoes the folding of text types: DBTYPE_STR with the fixed flag is a char, with the long
    // flag a longvarchar, and with neither a varchar.
    case DBTYPE_STR: return isLong ? sqlftLongvarchar : fixed ? sqlftChar : sqlftVarchar;
    case DBTYPE_WSTR: return isLong ? sqlftWLongvarchar : fixed ? sqlftWChar : sqlftWVarchar;
    case DBTYPE_NUMERIC:
    case DBTYPE_VARNUMERIC: return sqlftNumeric;
    case DBTYPE_UDT: return sqlftUDT;
    case DBTYPE_DBDATE: return sqlftDate;
    case DBTYPE_DBTIME: return sqlftTime;
    case DBTYPE_DBTIMESTAMP: return sqlftTimestamp;
    case DBTYPE_PROPVARIANT: return sqlftPropVariant;
    case DBTYPE_XML: return sqlftXml;
    default: return sqlftUnknown;
    }
}

// Column names are compared without regard to letter case, since providers differ in spelling. The
// -1 for a missing column can be passed straight to TextAt and IntAt, which then report no value.
int TSchemaRowset::ColumnIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (SameTextAscii(Columns[i], name))
            return static_cast<int>(i);
    return -1;
}

// For columns a reader cannot do without. The error names both rowset and column, so a provider
// with an unexpected shape is noticed before any item is added.
int TSchemaRowset::RequireColumn(std::string_view name, std::string_view rowset) const
{
    int i = ColumnIndex(name);
    if (i < 0)
        throw EDatabaseError(FormatNamedString("sOleDbRowsetColumn", "The schema rowset %s has no column %s", rowset, name));
    return i;
}

// Fills tables and views alike, in the order of the rows. TABLE_TYPE is not looked at, so the
// caller must have asked for the right type.
void ReadOleDbTables(TOleDbDatabase&, const TSchemaRowset& r, TCoreNamedItemCollection& collection)
{
    const int schema = r.RequireColumn("TABLE_SCHEMA", "TABLES"), name = r.RequireColumn("TABLE_NAME", "TABLES"),
              description = r.RequireColumn("DESCRIPTION", "TABLES");
    for (const auto& row : r.Rows) {
        TCoreNamedItem* item = collection.Add();
        item->Name = TextAt(row, name);
        item->NameSpace = TextAt(row, schema);
        item->Comment = TextAt(row, description);
    }
}

// Expects an empty field list, because insert positions are computed from the rows of this call
// alone. With namesOnly just the name and ordinal columns are required, and the fields get a name
// and nothing else.
void ReadOleDbColumns(TOleDbDatabase& db, TCoreNamedItem& owner, bool namesOnly, const TSchemaRowset& r, TCoreFields& fields)
{
    const char* rs = "COLUMNS";
    const int cName = r.RequireColumn("COLUMN_NAME", rs), cOrdinal = r.RequireColumn("ORDINAL_POSITION", rs);
    int cHasDefault = -1, cDefault = -1, cNullable = -1, cType = -1, cFlags = -1, cLength = -1, cPrecision = -1, cScale = -1,
        cCharset = -1, cCollation = -1, cDescription = -1;
    if (!namesOnly) {
        cHasDefault = r.RequireColumn("COLUMN_HASDEFAULT", rs), cDefault = r.RequireColumn("COLUMN_DEFAULT", rs);
        cNullable = r.RequireColumn("IS_NULLABLE", rs), cType = r.RequireColumn("DATA_TYPE", rs);
        cFlags = r.RequireColumn("COLUMN_FLAGS", rs), cLength = r.RequireColumn("CHARACTER_MAXIMUM_LENGTH", rs);
        cPrecision = r.RequireColumn("NUMERIC_PRECISION", rs), cScale = r.RequireColumn("NUMERIC_SCALE", rs);
        cCharset = r.RequireColumn("CHARACTER_SET_NAME", rs), cCollation = r.RequireColumn("COLLATION_NAME", rs);
        cDescription = r.RequireColumn("DESCRIPTION", rs);
    }
    // Fields end up in ORDINAL_POSITION order whatever order the rows come in.
    std::vector<std::int64_t> positions;
    for (const auto& row : r.Rows) {
        // A row without an ordinal is placed after as many fields as there are so far.
        std::int64_t position = IntAt(row, cOrdinal).value_or(static_cast<std::int64_t>(fields.Count()) + 1);
        std::size_t at = positions.size();
        // Finds the first field with a greater position, so equal positions keep their order of
        // arrival. Rows arriving as 3, 1, 2 give the lists 3, then 1 3, then 1 2 3.
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (positions[i] > position) {
                at = i;
                break;
            }
        TCoreField* field = at == positions.size() ? fields.Add() : fields.Insert(static_cast<int>(at));
        // Kept parallel to the field list: entry i is the position of field i, so both must get
        // the same insert.
        positions.insert(positions.begin() + static_cast<std::ptrdiff_t>(at), position);
        field->Name = TextAt(row, cName);
        if (namesOnly)
            continue;
        if (BoolTrue(row, cHasDefault))
            field->DefaultValue = TextAt(row, cDefault);
        // NULL in IS_NULLABLE leaves the field nullable.
        field->NotNull = BoolFalse(row, cNullable);
        std::int64_t type = IntAt(row, cType).value_or(DBTYPE_EMPTY);
        // The unknown type -1 has every bit set; without this test it would be read as an array, a
        // reference and a vector at once.
        if (type >= 0) {
            field->IsArray = type & DBTYPE_ARRAY;
            field->IsByteRef = type & DBTYPE_BYREF;
            field->IsVector = type & DBTYPE_VECTOR;
            // What remains is the element type: 8195 is DBTYPE_ARRAY (8192) plus DBTYPE_I4 (3), so
            // IsArray is set and the field becomes an integer.
            type &= ~std::int64_t{DBTYPE_ARRAY | DBTYPE_BYREF | DBTYPE_VECTOR};
        }
        const auto flags = static_cast<std::uint32_t>(IntAt(row, cFlags).value_or(0));
        field->FieldType = MapOleDbType(static_cast<int>(type), flags);
        // NULL leaves Size untouched. A length that is present but cannot be read as a number is
        // taken as unlimited.
        if (!IsNull(row[static_cast<std::size_t>(cLength)]))
            field->Size = IntAt(row, cLength).value_or(std::numeric_limits<std::int64_t>::max());
        // For decimals the model keeps the precision in Size and the scale in Precision:
        // decimal(10,2) gives Size 10 and Precision 2. This replaces any size set from the length
        // above.
        if (type == DBTYPE_DECIMAL || type == DBTYPE_NUMERIC || type == DBTYPE_VARNUMERIC) {
            field->Size = IntAt(row, cPrecision).value_or(0);
            field->Precision = IntAt(row, cScale).value_or(0);
        }
        // A timestamp finer than milliseconds is a datetime2.
        if (type == DBTYPE_DBTIMESTAMP && IntAt(row, cScale).value_or(0) > 3)
            field->FieldType = sqlftDatetime2;
        field->Charset = TextAt(row, cCharset);
        field->Collation = TextAt(row, cCollation);
        field->Comment = TextAt(row, cDescription);
        field->IsLongBlob = (flags & DBCOLUMNFLAGS_ISLONG) != 0;
        // How the providers report an identity or AutoNumber: an integer that cannot be written.
        const bool integer = type == DBTYPE_I1 || type == DBTYPE_I2 || type == DBTYPE_I4 || type == DBTYPE_I8 ||
                             type == DBTYPE_UI1 || type == DBTYPE_UI2 || type == DBTYPE_UI4 || type == DBTYPE_UI8;
        // Either write bit rules numbering out. The schema sources here set one of them on table
        // columns that are not auto-numbered, so a new source has to do the same.
        field->AutoIncrement = integer && (flags & (DBCOLUMNFLAGS_WRITE | DBCOLUMNFLAGS_WRITEUNKNOWN)) == 0;
        // The engines behind these providers number from 1 by 1 unless told otherwise.
        if (field->AutoIncrement && field->Increment == 0) {
            field->Seed = 1;
            field->Increment = 1;
        }
        // Comes last because it is handed the field with type, size and flags already filled in.
        db.DeriveFieldType(&owner, *field);
    }
}

// Starts a new index whenever the name changes from one row to the next, so the rows of an index
// must stand together. Returns false when the parts are out of sequence, which tells the caller to
// leave out the primary keys.
bool ReadOleDbIndexes(TOleDbDatabase&, bool namesOnly, const TSchemaRowset& r, TCoreIndexes& indexes)
{
    const char* rs = "INDEXES";
    const int cName = r.RequireColumn("INDEX_NAME", rs);
    int cUnique = -1, cPrimary = -1, cClustered = -1, cType = -1, cFilter = -1, cOrdinal = -1, cColumn = -1, cCollation = -1;
    if (!namesOnly) {
        cUnique = r.RequireColumn("UNIQUE", rs), cPrimary = r.RequireColumn("PRIMARY_KEY", rs);
        cClustered = r.RequireColumn("CLUSTERED", rs), cType = r.RequireColumn("TYPE", rs);
        cFilter = r.RequireColumn("FILTER_CONDITION", rs), cOrdinal = r.RequireColumn("ORDINAL_POSITION", rs);
        cColumn = r.RequireColumn("COLUMN_NAME", rs), cCollation = r.RequireColumn("COLLATION", rs);
    }
    TCoreIndex* current = nullptr;
    for (const auto& row : r.Rows) {
        std::string name = TextAt(row, cName);
        // Compared with the previous index alone: a name that comes back after another one would
        // start a second index.
        if (!current || current->Name != name) {
            current = indexes.Add();
            current->Name = name;
            if (!namesOnly) {
                current->Unique = BoolTrue(row, cUnique);
                current->Primary = BoolTrue(row, cPrimary);
                // The clustered mark outranks the type code, because the source reports clustered
                // indexes with the B-tree code.
                if (BoolTrue(row, cClustered)) {
                    current->IndexType = sqlitClustered;
                } else {
                    switch (IntAt(row, cType).value_or(0)) {
                    case 1: current->IndexType = sqlitBTree; break;
                    case 2: current->IndexType = sqlitHashed; break;
                    case 3: current->IndexType = sqlitContent; break;
                    default: current->IndexType = sqlitOther; break;
                    }
                }
                current->FilterCondition = TextAt(row, cFilter);
            }
        }
        if (namesOnly)
            continue;
        // Parts come in order; a row out of order ends the whole refresh.
        if (IntAt(row, cOrdinal) != std::optional<std::int64_t>(current->Parts().Count() + 1))
            return false;
        TCoreIndexPart* part = current->Parts().Add();
        part->FieldName = TextAt(row, cColumn);
        // 2 means descending; 1 and NULL both leave the part ascending.
        part->Desc = IntAt(row, cCollation) == std::optional<std::int64_t>(2);
    }
    return true;
}

// Joins the key with the indexes already in the list. A key whose name matches an index marks that
// index as primary and unique; another key is added as a new index, with its parts taken from
// these rows.
void ReadOleDbPrimaryKeys(TOleDbDatabase& db, bool namesOnly, const TSchemaRowset& r, TCoreIndexes& indexes)
{
    const char* rs = "PRIMARY_KEYS";
    const int cName = r.ColumnIndex("PK_NAME"); // a provider without it gives unnamed keys
    int cOrdinal = -1, cColumn = -1;
    if (!namesOnly)
        cOrdinal = r.RequireColumn("ORDINAL", rs), cColumn = r.RequireColumn("COLUMN_NAME", rs);
    TCoreIndex* key = nullptr;
    bool keyIsNew = false;
    for (const auto& row : r.Rows) {
        std::string name = TextAt(row, cName);
        if (!key || key->Name != name) {
            // Done once per run of equal names. For a key made here the lookup is not repeated, so
            // keyIsNew stays true for its remaining rows.
            key = indexes.FindByName(name);
            keyIsNew = key == nullptr;
            if (keyIsNew) {
                key = indexes.Add();
                key->Name = name;
            }
        }
        key->Primary = true;
        key->Unique = true;
        // An index found by name already has its columns from ReadOleDbIndexes; adding them again
        // would double its parts.
        if (!keyIsNew || namesOnly)
            continue;
        // ORDINAL counts from 1 (Oracle's provider from 2): it must follow the parts so far.
        std::int64_t ordinal = IntAt(row, cOrdinal).value_or(0);
        // Oracle's ordinals 2, 3 become 1, 2 and then pass the same check as any other.
        if (db.ServerKind == skOracle)
            --ordinal;
        // A gap makes the key unreliable, so the half-built index is removed and reading stops. An
        // index that was merely marked cannot get here, because its rows were skipped above.
        if (ordinal != key->Parts().Count() + 1) {
            indexes.Delete(indexes.IndexOfName(key->Name));
            return;
        }
        key->Parts().Add()->FieldName = TextAt(row, cColumn);
    }
}

// Groups consecutive rows into keys and collects one column pair from each row. When reading in
// full it also asks the schema source for a description of each key.
void ReadOleDbForeignKeys(TOleDbDatabase& db, TCoreTable& table, bool namesOnly, const TSchemaRowset& r, TCoreForeignKeys& keys)
{
    const char* rs = "FOREIGN_KEYS";
    const int cName = r.RequireColumn("FK_NAME", rs);
    // Optional, unlike the other columns: it is used just to separate keys that have no name.
    const int cOrdinal = r.ColumnIndex("ORDINAL");
    int cPkCatalog = -1, cPkSchema = -1, cPkTable = -1, cPkName = -1, cDelete = -1, cUpdate = -1, cDeferrability = -1,
        cFkColumn = -1, cPkColumn = -1;
    if (!namesOnly) {
        cPkCatalog = r.RequireColumn("PK_TABLE_CATALOG", rs), cPkSchema = r.RequireColumn("PK_TABLE_SCHEMA", rs);
        cPkTable = r.RequireColumn("PK_TABLE_NAME", rs), cPkName = r.RequireColumn("PK_NAME", rs);
        cDelete = r.RequireColumn("DELETE_RULE", rs), cUpdate = r.RequireColumn("UPDATE_RULE", rs);
        cDeferrability = r.RequireColumn("DEFERRABILITY", rs);
        cFkColumn = r.RequireColumn("FK_COLUMN_NAME", rs), cPkColumn = r.RequireColumn("PK_COLUMN_NAME", rs);
    }
    TCoreForeignKey* current = nullptr;
    int currentRows = 0;   // rows of the current key, counted also when only names are read
    for (const auto& row : r.Rows) {
        std::string name = TextAt(row, cName);
        // Unnamed keys (drivers that know no constraint names) are told apart by their column
        // sequence starting again, so two of them are never merged into one.
        bool start = !current || current->Name != name ||
                     (name.empty() && IntAt(row, cOrdinal) == std::optional<std::int64_t>(1) && currentRows > 0);
        // Unnamed rows with ordinals 1, 2, 1 give two keys, the first with two columns and the
        // second with one.
        if (start) {
            currentRows = 0;
            current = keys.Add();
            current->Name = name;
            if (!namesOnly) {
                current->ForeignTableCatalog = TextAt(row, cPkCatalog);
                current->ForeignTableSchema = TextAt(row, cPkSchema);
                current->ForeignTableName = TextAt(row, cPkTable);
                current->ForeignPKName = TextAt(row, cPkName);
                current->DeleteAction = RuleAction(TextAt(row, cDelete));
                current->UpdateAction = RuleAction(TextAt(row, cUpdate));
                // NULL or an unexpected code ends as unknown, which is kept apart from not
                // deferrable.
                switch (IntAt(row, cDeferrability).value_or(0)) {
                case 1: current->Deferrability = frdDeferred; break;
                case 2: current->Deferrability = frdImmediate; break;
                case 3: current->Deferrability = fkaNotDeferrable; break;
                default: current->Deferrability = fkaUnknown; break;
                }
                // Asked once for each key and not once for the table, so a source that answers
                // this with a query would run one query per key.
                TSchemaRowset c = db.Schema().TableConstraints(name, table.NameSpace, table.Name, "FOREIGN KEY");
                if (!c.Rows.empty())
                    current->Comment = TextAt(c.Rows.front(), c.ColumnIndex("DESCRIPTION"));
            }
        }
        ++currentRows;
        if (namesOnly)
            continue;
        // The two lists correspond by index. A NULL name is added as empty text, so they stay the
        // same length.
        current->KeyColumns.Add(TextAt(row, cFkColumn));
        current->ForeignKeyColumns.Add(TextAt(row, cPkColumn));
    }
}

// The choice is left to ProvidersOf at each call, so a table follows the road its database is on
// at that moment.
const TRefreshCollectionProvider* TOleDbTable::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return ProvidersOf(GetDatabase()).ForTable(collection);
}

const TRefreshCollectionProvider* TOleDbView::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return ProvidersOf(GetDatabase()).ForView(collection);
}

// ---------------------------------------------------------------------------------------------

TOleDbDatabase::TOleDbDatabase()
    : FAccess(std::make_shared<TAccessConnection>()), FOdbcQuery(std::make_unique<TOdbcQuickQuery>()),
      FAccessQuery(std::make_unique<TAccessQuery>(FAccess))
{
    // Both shared datasets carry the same name, so it does not depend on which one serves a query.
    FOdbcQuery->Name = "OleDbQuery";
    FAccessQuery->Name = "OleDbQuery";
}

TOleDbDatabase::~TOleDbDatabase()
{
    // The datasets go before the connection they read from.
    FOdbcQuery.reset();
    FAccessQuery.reset();
    // The schema source may hold a reference into the connection, so it has to go first.
    FSchema.reset();
    FConnection.reset();
}

// The factory makes TOleDbTable items, whose GetRefreshProviderClass leads back to the providers
// here; plain tables would not find them.
std::unique_ptr<TCoreTables> TOleDbDatabase::CreateTables()
{
    return std::make_unique<TCoreTables>(this, [] { return std::make_unique<TOleDbTable>(); });
}

std::unique_ptr<TCoreViews> TOleDbDatabase::CreateViews()
{
    return std::make_unique<TCoreViews>(this, [] { return std::make_unique<TOleDbView>(); });
}

bool TOleDbDatabase::GetConnected() const
{
    if (FOdbc)
        return FOdbc->GetConnected();
    // FAccessFile keeps its value after a disconnect, so the open file is what counts, not the
    // flag.
    return FAccessFile ? FAccess->File != nullptr : (FConnection && FConnection->Connected());
}

// This and the following answers come from the nested ODBC database when there is one, since it
// knows the real server; otherwise a default applies.
std::string TOleDbDatabase::GetDefaultSchema() const { return FOdbc ? FOdbc->GetDefaultSchema() : std::string(); }
char TOleDbDatabase::GetOpenQuote() const { return FOdbc ? FOdbc->GetOpenQuote() : TCoreDatabase::GetOpenQuote(); }
char TOleDbDatabase::GetCloseQuote() const { return FOdbc ? FOdbc->GetCloseQuote() : TCoreDatabase::GetCloseQuote(); }
bool TOleDbDatabase::GetCapabilityFlag() const { return FOdbc ? FOdbc->GetCapabilityFlag() : TCoreDatabase::GetCapabilityFlag(); }

bool TOleDbDatabase::SupportsForwardOnlyCursor() const
{
    return FOdbc ? FOdbc->SupportsForwardOnlyCursor() : TCoreDatabase::SupportsForwardOnlyCursor();
}

bool TOleDbDatabase::SupportsIsolationLevel(TTransactionIsolationLevel level) const
{
    // Without a nested source every level is reported as supported.
    return FOdbc ? FOdbc->SupportsIsolationLevel(level) : true;
}

bool TOleDbDatabase::DeclaredTypesAreAffinities() const
{
    return FOdbc ? FOdbc->DeclaredTypesAreAffinities() : ServedBySqlite();
}

const TRefreshCollectionProvider* TOleDbDatabase::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return ProvidersOf(this).ForDatabase(collection);
}

// The reference is good until the next connect or disconnect, either of which destroys the source.
TOleDbSchemaSource& TOleDbDatabase::Schema() const
{
    if (!FSchema)
        throw NotConnected(FName);
    return *FSchema;
}

// Picks the road from the translated connection string and builds connection, schema source and
// server kind in that order. A new object is stored in its member after it has been opened, so a
// failed attempt leaves the database disconnected.
bool TOleDbDatabase::DoConnect()
{
    DoDisconnect();
    // Belongs to the previous connection. DoDisconnect leaves it in place, and just the SQL Server
    // road below sets it again.
    FNeeds.reset();
    // Raises for a provider that has no equivalent here, naming it.
    TAdoTarget target = TranslateAdoConnectionString(FName);
    FProvider = target.Provider;
    if (target.Kind == TAdoTargetKind::Access) {
        if (target.AccessFile.empty())
            throw EDatabaseError(GetNamedString("sAccessNoDataSource", "The connection string names no Access database file (Data Source)"));
        FAccessFile = true;
        // Must precede the schema source, which copies the pointer to the open file.
        FAccess->File = mdb::TMdbFile::Open(target.AccessFile);
        FSchema = std::make_unique<TAccessSchemaSource>(*this, FAccess);
        ServerKind = skAccess; // the ACE provider names an Access file as the Jet one does
        return GetConnected();
    }
    FAccessFile = false;
    // Any ODBC driver other than SQL Server's is handed to a complete TODBCDatabase, and most
    // methods of this class then forward to it.
    if (!target.SqlServer) {
        auto odbc = std::make_unique<TODBCDatabase>();
        // Passes this database's connection settings to the inner one; the name, the connection
        // string and a timeout given in the string are set after it.
        TCoreDatabase::AssignConnectionTo(odbc.get());
        odbc->SetName(target.ServerText);
        odbc->ConnectionString = target.OdbcConnectionString;
        // A negative timeout means that the string gave none, and the setting already on the inner
        // database stands.
        if (target.ConnectTimeout >= 0)
            odbc->ConnectionTimeout = target.ConnectTimeout;
        try {
            odbc->Connect();
        } catch (const odbc::EOdbcError& e) {
            throw ConnectError(target, e); // names the source, as the provider does
        }
        // Stored before the schema source is made, because that source refers to the connection
        // inside this object.
        FOdbc = std::move(odbc);
        FSchema = std::make_unique<TOdbcSchemaSource>(FOdbc->Connection(), FOdbc->Needs());
        ServerKind = FOdbc->ServerKind;
        return GetConnected();
    }
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(FName);
    connection->Open();
    // Open() throws on failure, so FConnection is not set to a connection that never opened.
    FConnection = std::move(connection);
    // Held by shared pointer because the query datasets get it too, here and in CreateQuery.
    FNeeds = std::make_shared<const TOdbcSourceNeeds>(ReadOdbcSourceNeeds(FConnection->Odbc()));
    FSchema = std::make_unique<TOdbcSchemaSource>(FConnection->Odbc(), *FNeeds);
    ServerKind = OleDbServerKind(FName);
    return GetConnected();
}

// Takes things down in the reverse order of use: datasets, then the schema source, then the
// connections. It can be called when nothing is open, and DoConnect does so each time.
bool TOleDbDatabase::DoDisconnect()
{
    FOdbcQuery->Close();
    FAccessQuery->Close();
    FSchema.reset();
    if (FOdbc)
        FOdbc->Disconnect();
    FOdbc.reset();
    if (FConnection)
        FConnection->Close();
    FConnection.reset();
    // Lets go of the file but keeps the TAccessConnection itself, which FAccessQuery holds and the
    // next connect fills again.
    FAccess->File.reset();
    FAccessTransaction = false;
    return true;
}

// For an Access file a flag is all there is, so that InTransaction answers as the caller expects.
// The other roads pass the call to their connection.
void TOleDbDatabase::StartTransaction()
{
    if (FAccessFile) {
        FAccessTransaction = true; // the file is only read
        return;
    }
    if (FOdbc)
        return FOdbc->StartTransaction();
    if (!FConnection)
        throw NotConnected(FName);
    FConnection->BeginTrans();
}

void TOleDbDatabase::Commit() { EndTransaction(true); }

void TOleDbDatabase::Rollback() { EndTransaction(false); }

// Shared by Commit and Rollback. Checks the roads in the same order as StartTransaction, so a
// transaction ends where it began.
void TOleDbDatabase::EndTransaction(bool commit)
{
    if (FAccessFile) {
        FAccessTransaction = false;
        return;
    }
    if (FOdbc) {
        commit ? FOdbc->Commit() : FOdbc->Rollback();
        FOdbc->Connection().SetAutoCommit(true); // a transaction ends as ADO ends it
        return;
    }
    if (!FConnection)
        throw NotConnected(FName);
    if (commit)
        FConnection->CommitTrans();
    else
        FConnection->RollbackTrans();
}

bool TOleDbDatabase::InTransaction() const
{
    if (FAccessFile)
        return FAccessTransaction;
    if (FOdbc)
        return FOdbc->InTransaction();
    return FConnection && FConnection->InTransaction();
}

// Prepares the one dataset that successive OpenQuery calls reuse. It serves the Access and SQL
// Server roads alone; FConnection is null with a nested ODBC source, so such a call must be
// forwarded before it gets here.
TDataSet& TOleDbDatabase::SharedQuery(int flags)
{
    if (!GetConnected())
        throw NotConnected(FName);
    if (FAccessFile)
        return *FAccessQuery;
    // Set at every call, because a reconnect replaces the connection and the needs.
    FOdbcQuery->SetConnection(&FConnection->Odbc(), FNeeds);
    // Server-side forward-only with bit 0, else a client-side (static) cursor; trimming has
    // no effect on this source.
    FOdbcQuery->CursorType = (flags & qfForwardOnly) ? dbctForwardOnly : dbctStatic;
    FOdbcQuery->TrimTrailingSpaces = false;
    return *FOdbcQuery;
}

// The returned dataset belongs to this database and is used again by the next call on these roads,
// which closes it. A caller that needs two results at once should use CreateQuery.
TDataSet& TOleDbDatabase::OpenQuery(const std::string& sql, int flags)
{
    if (FOdbc)
        return FOdbc->OpenQuery(sql, flags);
    TDataSet& q = SharedQuery(flags);
    if (q.Active())
        q.Close();
    q.SetSql(sql);
    // A statement without a result set is executed; anything else is opened and can be read at
    // once.
    if (flags & qfExecute)
        q.ExecSQL();
    else
        q.Open();
    return q;
}

// Gives the caller a dataset of its own with the SQL set but not yet opened. The flags choose the
// cursor on the SQL Server road and have no effect for an Access file.
TDataSetPtr TOleDbDatabase::CreateQuery(const std::string& sql, int flags)
{
    if (!GetConnected())
        throw NotConnected(FName);
    if (FOdbc)
        return FOdbc->CreateQuery(sql, flags);
    if (FAccessFile) {
        // Shares the open file with this database instead of opening it again.
        auto q = std::make_unique<TAccessQuery>(FAccess);
        q->SetSql(sql);
        return q;
    }
    auto q = std::make_unique<TOdbcQuickQuery>();
    q->SetConnection(&FConnection->Odbc(), FNeeds);
    q->CursorType = (flags & qfForwardOnly) ? dbctForwardOnly : dbctStatic;
    q->SetSql(sql);
    return q;
}

// FNeeds outlives a disconnect, so the connection is checked before the driver family is trusted.
bool TOleDbDatabase::ServedBySqlite() const
{
    if (FOdbc)
        return FOdbc->GetConnected() && FOdbc->Needs().Family == TOdbcDriverFamily::Sqlite;
    return GetConnected() && !FAccessFile && FNeeds && FNeeds->Family == TOdbcDriverFamily::Sqlite;
}

// Puts SqliteLockWaitText's explanation, when it has one, on a line before the driver's message;
// for other sources the message stands by itself.
std::string TOleDbDatabase::ErrorText(const std::exception& error) const
{
    if (FOdbc)
        return FOdbc->ErrorText(error);
    const std::string text = TCoreDatabase::ErrorText(error);
    if (!ServedBySqlite())
        return text;
    std::string wait;
    // Translating the string and asking the driver can both fail. Such a failure must not replace
    // the error being reported, so it is swallowed.
    try {
        wait = SqliteLockWaitText(error, TranslateAdoConnectionString(FName).OdbcConnectionString,
                                  FConnection->Odbc().InfoText(SQL_DATABASE_NAME).value_or(""));
    } catch (const std::exception&) {
        // the driver's own words stand alone
    }
    return wait.empty() ? text : wait + "\r\n" + text;
}

TDataSetPtr TOleDbDatabase::CreateRowQuery(const std::string& sql, const std::string& table,
                                           const std::vector<std::string>& columns, const std::string& filter, int flags)
{
    if (FOdbc)
        return FOdbc->CreateRowQuery(sql, table, columns, filter, flags);
    // Without a nested source the SQL is run as given; table, columns and filter are not used.
    return CreateQuery(sql, flags);
}

// The nested database makes the query when there is one; otherwise the base class decides, as it
// does for RowQueryMayCount.
TDataSetPtr TOleDbDatabase::CreateDetachedQuery(const std::string& sql)
{
    return FOdbc ? FOdbc->CreateDetachedQuery(sql) : TCoreDatabase::CreateDetachedQuery(sql);
}

bool TOleDbDatabase::RowQueryMayCount(const std::string& table, const std::string& filter) const
{
    return FOdbc ? FOdbc->RowQueryMayCount(table, filter) : TCoreDatabase::RowQueryMayCount(table, filter);
}

} // namespace orvex
