#pragma once
// The T-SQL script runner: a script, given as lines or read from a stream in pieces, runs
// statement by statement on an ADO connection to SQL Server. Statements are cut at GO separator
// lines (TsqlScanner.h); each is cleaned (its closing GO and leading generated "-- Definition
// for" headers removed) and executed without records. Events before and after each statement
// let the caller skip, watch and count; an error event decides whether a failing statement
// stops the run.
//
// The same unit holds the T-SQL literal routines of dataset values.
#include "metadata/DataSet.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace orvex {

class TADOConnection;

class TZADOBatchSql {
public:
    TZADOBatchSql() = default;
    TZADOBatchSql(const TZADOBatchSql&) = delete;
    TZADOBatchSql& operator=(const TZADOBatchSql&) = delete;

    // Named in the errors of a run without a connection.
    std::string Name;

    TADOConnection* GetConnection() const { return FConnection; }
    void SetConnection(TADOConnection* connection) { FConnection = connection; }

    // The script as lines; its text is the lines, each followed by CR LF.
    const std::vector<std::string>& GetSql() const { return FSql; }
    void SetSql(const std::vector<std::string>& lines);
    // The script as one text (split into lines at CR LF, LF or CR).
    void SetSqlText(const std::string& text);
    std::string GetSqlText() const;

    // When set, the script is read from here instead (from its current position, in pieces of
    // at most PieceSize bytes); not owned. It is left at its end.
    std::istream* SqlStream = nullptr;
    static constexpr std::size_t PieceSize = 10000;

    // The sum of the affected-row counts of the last run.
    std::int32_t RowsAffected() const { return FRowsAffected; }

    std::function<void(TZADOBatchSql&)> OnBeforeExecute;
    std::function<void(TZADOBatchSql&)> OnAfterExecute;
    // Before each statement (trimmed): set skip to pass it over; res is added to the sum.
    std::function<void(TZADOBatchSql&, const std::string& sql, bool& skip, std::int32_t& res)> OnBeforeStatementExec;
    std::function<void(TZADOBatchSql&, const std::string& sql, std::int32_t& res)> OnAfterStatementExec;
    // A failing statement: stop comes in true; leaving it false goes on with the next one.
    std::function<void(TZADOBatchSql&, const std::exception& error, bool& stop)> OnStatementError;

    // Runs the whole script (raises EDatabaseError "Connection component not defined." without
    // a connection, "Unknown OLE DB Provider name." for a provider other than SQLOLEDB or
    // SQLNCLI). A statement error that stops the run propagates; RowsAffected then keeps its
    // previous value and OnAfterExecute is not called.
    void Execute() { ExecuteBatch(); }
    void ExecuteBatch();

    // Run state: the current statement's place in the scanned text (1-based) and its line.
    std::size_t StatementStart() const { return FStart; }
    std::size_t StatementLength() const { return FLength; }
    int StatementLine() const { return FLine; }

private:
    std::int32_t Run();
    std::int32_t RunStatement(const std::string& statement, std::int32_t& sum);

    TADOConnection* FConnection = nullptr;
    std::vector<std::string> FSql;
    std::int32_t FRowsAffected = 0;
    std::size_t FStart = 0;
    std::size_t FLength = 0;
    int FLine = 1;
};

// A statement as the runner executes it: the closing GO (when endsWithGo) and the trailing
// blanks and line breaks before it removed, then the generated headers.
std::string CleanBatchStatement(std::string raw, bool endsWithGo);
// Removes leading "-- Definition for ..." headers (with the empty and "--" lines after them)
// found in the first 500 bytes.
std::string StripGeneratedHeaders(std::string statement);

// "0x" and two upper-case hex digits per byte of the stream from its start.
std::string StreamToHexLiteral(std::istream& stream);
// A field value as a T-SQL literal (NULL, numbers, '...' texts with quotes doubled and N'...'
// when they hold non-ASCII characters, 'yyyymmdd[ hh:nn:ss[.zzz]]' dates, 0x... binaries).
std::string FieldToMsSqlLiteral(TFieldType type, const TVariant& value);
std::string FieldToMsSqlLiteral(TDataSet& dataSet, int field);

} // namespace orvex
