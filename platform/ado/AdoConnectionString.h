#pragma once
// OLE DB connection strings and what they become here. There is no OLE DB on Linux: a provider
// is served only where an equivalent exists.
//   SQLOLEDB, SQLNCLI, MSOLEDBSQL (any version suffix)  -> the FreeTDS ODBC driver
//   MSDASQL (also the default when no provider is named) -> the ODBC string it wraps
//   Microsoft.Jet.OLEDB, Microsoft.ACE.OLEDB             -> the Access source (not an ODBC target)
//   anything else                                        -> "provider not available"
// Values that reach an ODBC string are quoted (odbc::QuoteConnectionValue), so no value can add
// attributes of its own.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

using TConnectionPairs = std::vector<std::pair<std::string, std::string>>;

// One "Name=value" attribute of a connection string as it stands in the text.
struct TConnectionAttribute {
    std::string Name;      // blanks around it trimmed
    std::string Value;     // quotes removed, a doubled closer read as one; trimmed unless quoted
    std::size_t ValueBegin = 0; // the raw value, quoting and blanks included: just after "="
    std::size_t ValueEnd = 0;   // ... up to the ";" that ends the attribute, or the end
    bool Closed = true;    // false when a quoted value runs to the end without its closer
    bool TextAfterQuote = false; // text other than blanks between the closer and the ";"
    char Quote = 0;        // the opening '"', '\'' or '{'; 0 for a value without quotes
    // The value's text between its quotes as it stands (closers still doubled); for a value
    // without quotes from its first non-blank character to ValueEnd.
    std::size_t InnerBegin = 0;
    std::size_t InnerEnd = 0;
};

// The one reader of "Name=value;..." strings of the OLE DB form: the ADO connection's, the SQL
// Server model's, the Access and OLE DB sources'. Values optionally in "..." or '...' (the quote
// doubled inside) or {...} ("}}" inside), where a ";" does not end the value; an item without
// "=" is skipped. Never raises: an unclosed quote runs to the end and is marked, text after the
// closer up to the next ";" is passed over and marked. Password masking reads ODBC strings with
// it too (taking a quote for quoting there can only hide more); the ODBC layer reads the strings
// it hands the driver manager as drivers do, braces only (odbc::ParseConnectionString).
std::vector<TConnectionAttribute> ReadConnectionAttributes(std::string_view text);
// The same as name/value pairs. Raises EDatabaseError naming the attribute for an unterminated
// quote and for text after a closing quote (which a reader would otherwise drop unseen).
TConnectionPairs ParseOleDbConnectionString(std::string_view text);
// The value of the first pair whose name is one of names (ASCII case ignored); empty if none.
std::string FindConnectionValue(const TConnectionPairs& pairs, std::initializer_list<std::string_view> names);

// The OLE DB form's quoter: double quotes ('"' doubled) around a value holding ";", beginning
// with a quote or brace, or beginning or ending with a blank: what OLE DB providers and the
// reader above read. Written for projects, the Access source, the OLE DB dialog and the SQL
// Server model; strings once written braced by the model still read. No value can add
// attributes of its own, and the reader reads it back unchanged. The ODBC form has its reader,
// quoter and writer in the ODBC layer (odbc::ParseConnectionString, odbc::QuoteConnectionValue,
// odbc::BuildConnectionString), where the strings handed to the driver manager are made.
std::string QuoteOleDbConnectionValue(std::string_view value);
// The OLE DB form: "Name=value" joined with ";", values quoted as needed.
std::string BuildOleDbConnectionString(const TConnectionPairs& pairs);

enum class TAdoTargetKind { Odbc, Access };

struct TAdoTarget {
    TAdoTargetKind Kind = TAdoTargetKind::Odbc;
    std::string Provider;              // as named ("SQLOLEDB.1"), "MSDASQL" when none was
    bool SqlServer = false;            // a SQL Server provider
    std::string OdbcConnectionString;  // Odbc: what the driver manager gets (holds the password)
    std::string ServerText;            // for messages: the data source or DSN
    int ConnectTimeout = -1;           // "Connect Timeout" of the string; -1 when not given
    // Access: the database file and the credentials of the string.
    std::string AccessFile, AccessUser, AccessPassword, AccessDatabasePassword;
};

// Raises EDatabaseError naming the provider when it is not available here.
TAdoTarget TranslateAdoConnectionString(const std::string& connectionString, const std::string& provider = {});

bool IsSqlServerProvider(std::string_view provider);

// The ODBC driver that serves the SQL Server providers: the environment variable
// ORVEX_MSSQL_ODBC_DRIVER when set (tests point it at the recording driver), else the name given
// to SetSqlServerOdbcDriver, else "FreeTDS" when the driver manager knows that name, else the
// FreeTDS library by path when it is installed, else "FreeTDS".
inline constexpr const char* SqlServerDriverVariable = "ORVEX_MSSQL_ODBC_DRIVER";
std::string SqlServerOdbcDriver();
void SetSqlServerOdbcDriver(std::string driver);

// The native SQL Server ODBC driver that serves "SQLNCLI" (and "MSOLEDBSQL"): the environment
// variable ORVEX_MSSQL_NATIVE_ODBC_DRIVER when set, else the name given to
// SetSqlServerNativeOdbcDriver, else the first driver the driver manager lists as a SQL Server
// native client or "ODBC Driver ... for SQL Server"; empty when none is installed, and then
// those providers are served by the general driver above. "SQLOLEDB" always takes the general one.
inline constexpr const char* SqlServerNativeDriverVariable = "ORVEX_MSSQL_NATIVE_ODBC_DRIVER";
std::string SqlServerNativeOdbcDriver();
void SetSqlServerNativeOdbcDriver(std::string driver);
// A driver name of the native kind (ASCII case ignored).
bool IsNativeSqlServerDriverName(std::string_view driverName);

// The providers a connection string may name here: "MSDASQL", "SQLOLEDB" when the general SQL
// Server driver is installed, and "SQLNCLI" when a native driver is.
std::vector<std::string> AdoProviderNames();

// The attribute names that carry a password, ASCII case ignored: "Password" and "PWD" (every
// provider and driver), "PWD1" to "PWD3" (the factors of a multi-factor MariaDB login),
// "TLSKEYPWD" (MariaDB's TLS key), "sslpassword" (PostgreSQL's client key, in the libpq options
// of its driver), "Jet OLEDB:Database Password" and "Jet OLEDB:New Database Password" (Access).
bool IsConnectionPasswordKey(std::string_view key);

// The one rule for passwords inside connection strings. Every non-empty password attribute has
// its raw value (quoting included) replaced by what `replace` makes of it, at every depth: a
// value that is itself a connection string (OLE DB's Extended Properties="DSN=..;PWD=..", a
// driver's braced option list) is read the same way and written back in its own quoting, its
// closing quote doubled. Inside a nested value, items may also be separated by blanks (libpq
// options): an item whose name ends in a password key word counts. A value nested deeper than
// the reader follows is replaced whole. Names, other attributes and separators stay as they are.
std::string ReplaceConnectionPasswords(std::string_view connectionString,
                                       const std::function<std::string(std::string_view)>& replace);

// An ODBC or OLE DB connection string with every password value replaced by "***" (for logs and
// messages); a value whose quote is never closed is hidden to the end of the string.
std::string MaskConnectionSecrets(std::string_view connectionString);

} // namespace orvex
