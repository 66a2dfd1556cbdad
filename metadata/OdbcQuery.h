#pragma once
// A light read-only dataset over one ODBC statement: it executes one SQL text, describes the
// result, binds the columns when none is long and fetches row by row, reading long and unbound
// values on demand. Exact numbers come back as TDecimal (fetched as text), timestamps with their
// fraction, character data as wide characters converted to UTF-8.
#include "metadata/DataSet.h"
#include "platform/base/Exception.h"
#include "platform/odbc/Odbc.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

// Errors of the dataset itself (driver errors arrive as odbc::EOdbcError with the driver's text).
ORVEX_EXCEPTION(EOdbcQueryError, Exception);

// Passed to the driver as SQL_ATTR_CURSOR_TYPE (ordinals 0..3).
enum TOdbcCursorType : std::uint8_t { dbctForwardOnly, dbctKeysetDriven, dbctDinamic, dbctStatic };

// The driver family (from SQL_DBMS_NAME) selects column-mapping rules of its own.
enum class TOdbcDriverFamily { None, SqlServer, PostgreSql, Oracle, Db2, Informix, Sqlite };
TOdbcDriverFamily OdbcDriverFamilyFromDbmsName(const std::string& dbmsName);

// One result column as described and mapped.
struct TFieldRec {
    std::string Name;
    short SqlType = 0;
    std::uint64_t ColumnSize = 0;
    short DecimalDigits = 0;
    short Nullable = 0;
    short CType = 0;             // ODBC C type used to read the value
    TFieldType FieldType = ftUnknown;
    std::int64_t BufferLength = 0; // bytes; 0 for long columns
    bool IsLong = false;           // read in pieces, never bound
};

// Maps a described column to its C type, buffer and field type.
TFieldRec MapOdbcColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family);

// Plain decimal text ("-0.5", "12.30") from what a driver gives ("-.5", "1.23E1", " 12.30 ").
std::string NormalizeDecimalText(const std::string& text);

class TOdbcQuickQuery : public TDataSet {
public:
    TOdbcQuickQuery();
    ~TOdbcQuickQuery() override;

    // Component name (for logs); the database names its queries.
    std::string Name;
    TOdbcCursorType CursorType = dbctForwardOnly;
    // Character values that fill their column's whole width lose their trailing spaces.
    bool TrimTrailingSpaces = false;

    // The connection to run on. The dataset may outlive its session or the connection itself:
    // then reading raises and closing or destroying it does nothing more.
    void SetConnection(const odbc::Connection* connection);
    // nullptr once the connection has been destroyed.
    const odbc::Connection* GetConnection() const;

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }

    void Open() override;
    void Close() override;
    bool Active() const override { return FOpen; }
    // Runs the SQL without describing a result; the statement is closed afterwards.
    void ExecSQL() override;
    // Rows touched by the last ExecSQL (-1 when the driver cannot tell).
    std::int64_t RowsAffected() const { return FRowsAffected; }

    bool Eof() const override { return FEof; }
    void Next() override;
    bool IsUniDirectional() const override { return CursorType == dbctForwardOnly; }
    // Going back: a forward-only dataset raises "Forward only cursor!" (or answers false when
    // check is off); the other cursor types answer true and stay where they are.
    bool Prior(bool check = true);

    int FieldCount() const override { return static_cast<int>(FColumns.size()); }
    const TFieldDef& GetFieldDef(int index) const override;
    TVariant GetValue(int index) override;
    // The value as bytes: binary data as it is, text as UTF-8; empty for NULL.
    TBytes GetBlob(int index);

    const std::vector<TFieldRec>& Columns() const { return FColumns; }
    TOdbcDriverFamily DriverFamily() const { return FFamily; }

private:
    struct TCell;
    void CheckOpen() const;
    void CheckIndex(int index) const;
    bool FetchRow();
    void ReadUpTo(int index);
    void ReadColumn(int index);
    TVariant ConvertBound(int index);
    TVariant ConvertPieces(int index);
    std::string TrimIfFull(char16_t* data, std::size_t size, const TFieldRec& rec) const;

    const odbc::Connection* FConnection = nullptr;
    std::weak_ptr<const void> FConnectionLifetime;
    std::string FSql;
    std::unique_ptr<odbc::Statement> FStatement;
    bool FOpen = false;
    bool FEof = true;
    bool FAnyLong = false;
    bool FAnyUnbound = false;      // some columns are read with SQLGetData
    bool FGetDataOnBound = false;  // the driver serves SQLGetData on bound columns too
    bool FGetDataAnyOrder = false; // ... and on columns in any order
    int FNextUnread = 0;           // unbound columns before this one are read for the current row
    std::int64_t FRowsAffected = -1;
    TOdbcDriverFamily FFamily = TOdbcDriverFamily::None;
    std::vector<TFieldRec> FColumns;
    std::vector<TFieldDef> FFieldDefs;
    std::vector<TCell> FCells;
};

} // namespace orvex
