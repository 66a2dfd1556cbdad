// MariaDB's key ranges read with the short text-like columns of each row packed into one text on
// the server, the rest bound beside it as the plain read binds it. The driver sets up and
// finishes every bound column of every row (about 410 of its 614 instructions a value on a wide
// table), whatever the column's C type: fewer result columns are the one lever on its work.
// Packing every column costs the server more than the driver saves (reals and binary data
// printed as text); a packed table's integers cost it less than the driver saves (wide40: the
// client 13 % less CPU, the server 20 ms more). Texts go in as the server's QUOTE of them, dates,
// decimals and integers as they are, joined by commas: one call a value. A length beside each
// value took three and cost the server more than the driver saved; a date's text made by the
// concatenation costs it less than the plain select's cast.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/OdbcQueryCells.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <map>

namespace orvex {

namespace {

// Each column's type, character set, length in characters and collation, the table filtered by
// constants (the server then opens that one table's definition).
constexpr const char* kPackedColumnsSql =
    "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_SET_NAME, CHARACTER_MAXIMUM_LENGTH, COLLATION_NAME "
    "FROM information_schema.COLUMNS "
    "WHERE TABLE_SCHEMA = COALESCE(?, DATABASE()) AND TABLE_NAME = ?";

// A value's bytes at most packed: a text's characters at four bytes each, a date's, a decimal's
// or an integer's longest text (DATETIME(6) 26 characters, DECIMAL(65) 67, a BIGINT 20).
constexpr std::int64_t kMaxPackedTextBytes = 1024;
constexpr std::int64_t kDateTextBytes = 32;
constexpr std::int64_t kDecimalTextBytes = 68;
constexpr std::int64_t kIntegerTextBytes = 21;

// The server's integer types, which the driver hands out as 64-bit integers or (BIGINT) as
// their text: the same digits as the concatenation's (a ZEROFILL column's leading zeros aside,
// which the reading of the number drops).
bool IntegerType(const std::string& type)
{
    return type == "tinyint" || type == "smallint" || type == "mediumint" || type == "int" || type == "bigint";
}

struct TServerColumn {
    std::string Type;
    std::string Charset; // empty: none (not a text)
    std::int64_t Characters = -1;
    std::string Collation;
};

} // namespace

std::string TODBCDatabase::MariaDbPackedSelect(const std::string& table, const std::vector<TFieldRec>& columns,
                                               const std::vector<TFieldType>& kinds, const odbc::Connection& reader,
                                               std::vector<bool>& beside, std::int64_t& rowBytes)
{
    beside.assign(columns.size(), false);
    rowBytes = 0;
    // Only texts the driver hands out as such can be packed: told before the catalog is asked.
    const auto texts = std::count_if(columns.begin(), columns.end(),
                                     [](const TFieldRec& r) { return DriverCType(r) == SQL_C_CHAR && !r.IsLong; });
    if (!MariaDbLeanPacking || static_cast<std::size_t>(texts) < MariaDbPackedMinColumns)
        return {};
    try {
        // The session's character set of results: a text of another character set is packed as
        // the server converts it for sending (the packed text is sent as it is made).
        std::string results;
        std::int64_t packetBytes = 0;
        {
            odbc::Statement facts(reader);
            facts.ExecDirect("SELECT @@character_set_results, @@max_allowed_packet");
            if (!facts.Fetch() || !facts.GetText(1, results) || !facts.GetInt64(2, packetBytes))
                return {};
        }
        results = AsciiLower(results);
        if (results != "utf8mb4" && results != "utf8mb3" && results != "utf8")
            return {};
        std::map<std::string, TServerColumn> server;
        {
            if (!GetConnected())
                return {};
            const bool utf8 = MariaDbCatalogTextUtf8();
            const TKeptStatementLease lease = LeaseKeptStatement(Connection(), kPackedColumnsSql);
            odbc::Statement& st = lease.Statement();
            const std::string schema = GetUsesSchemas() ? ExtractSchemaPart(table) : std::string();
            st.BindParameters({schema.empty() ? TVariant(TNull{}) : TVariant(schema),
                               TVariant(GetUsesSchemas() ? ExtractObjectPart(table) : table)},
                              SQL_VARCHAR, utf8);
            st.Execute();
            TMariaDbCatalogRows rows(st, utf8);
            std::string name;
            while (rows.Fetch()) {
                TServerColumn column;
                rows.GetText(1, name);
                rows.GetText(2, column.Type);
                column.Type = AsciiLower(column.Type);
                rows.GetText(3, column.Charset);
                column.Charset = AsciiLower(column.Charset);
                column.Characters = rows.Int(4).value_or(-1);
                rows.GetText(5, column.Collation);
                server[AsciiLower(name)] = std::move(column);
            }
        }
        // Texts of one collation are packed as they are; of several, as bytes (the server would
        // otherwise settle the concatenation's collation among them).
        std::vector<std::size_t> texts;
        std::vector<std::string> values(columns.size());
        std::vector<std::int64_t> bytes(columns.size(), 0);
        std::vector<bool> integers(columns.size(), false);
        std::string collation;
        bool oneCollation = true;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const TFieldRec& r = columns[i];
            const std::string name = QuoteName(r.Name);
            const TFieldType kind = i < kinds.size() ? kinds[i] : ftUnknown;
            const auto found = server.find(AsciiLower(r.Name));
            if (found == server.end() || r.IsLong)
                continue;
            const TServerColumn& c = found->second;
            const short cType = DriverCType(r);
            if (MariaDbPackedIntegers && kind == ftUnknown && IntegerType(c.Type) &&
                (cType == SQL_C_SBIGINT || cType == SQL_C_CHAR)) {
                values[i] = name;
                bytes[i] = kIntegerTextBytes;
                integers[i] = true;
                continue;
            }
            if (cType != SQL_C_CHAR)
                continue;
            const bool text =
                c.Type == "char" || c.Type == "varchar" || c.Type == "tinytext" || c.Type == "enum" || c.Type == "set";
            if (kind == ftDate || kind == ftDateTime || kind == ftTime) {
                // The server's own text of the value, as the plain select's cast gives it (made
                // by the concatenation, which costs the server less than the cast).
                values[i] = name;
                bytes[i] = kDateTextBytes;
            } else if (kind == ftUnknown && c.Type == "decimal") {
                values[i] = name;
                bytes[i] = kDecimalTextBytes;
            } else if (kind == ftUnknown && text && !c.Charset.empty() && c.Charset != "binary" && c.Characters >= 0 &&
                       c.Characters * 4 <= kMaxPackedTextBytes) {
                // A text of another character set as the server converts it for sending.
                values[i] = c.Charset == results ? name : "CONVERT(" + name + " USING " + results + ")";
                bytes[i] = c.Characters * 4;
                const std::string& own = c.Charset == results ? c.Collation : results;
                oneCollation = oneCollation && (collation.empty() || own == collation);
                if (collation.empty())
                    collation = own;
                texts.push_back(i);
            }
        }
        if (!oneCollation)
            for (const std::size_t i : texts)
                values[i] = "CAST(" + values[i] + " AS BINARY)";
        std::vector<std::string> packed;
        std::size_t others = 0; // packed columns not integers: they choose the table
        std::string besideList;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string name = QuoteName(columns[i].Name);
            const TFieldType kind = i < kinds.size() ? kinds[i] : ftUnknown;
            if (values[i].empty()) {
                beside[i] = true;
                besideList += ", " + DateTimeTextItem(name, kind); // as the plain read's list has it
                continue;
            }
            // Texts quoted; dates, decimals and integers, whose texts hold no comma, quote or
            // letter, bare.
            const bool quoted = std::find(texts.begin(), texts.end(), i) != texts.end();
            others += !integers[i];
            packed.push_back(quoted ? "QUOTE(" + values[i] + ")" : "IFNULL(" + values[i] + ", 'NULL')");
            rowBytes += quoted ? 2 * bytes[i] + 3 : bytes[i] + 1; // escapes at most, quotes, a comma
        }
        if (others < MariaDbPackedMinColumns || rowBytes >= packetBytes) {
            beside.assign(columns.size(), false);
            rowBytes = 0;
            return {};
        }
        std::string list;
        for (const std::string& value : packed)
            list += " " + value + (&value == &packed.back() ? "" : ",");
        return "SELECT CONCAT_WS(','," + list + ")" + besideList + " FROM " + QuoteQualifiedName(table);
    } catch (const std::exception&) {
        beside.assign(columns.size(), false);
        rowBytes = 0;
        return {};
    }
}

} // namespace orvex
