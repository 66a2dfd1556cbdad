#pragma once
// T-SQL fragments shared by every SQL Server object class and the migration: name quoting and
// the statement texts of indexes, keys, checks, foreign keys and triggers. Every statement ends
// with "\r\nGO". "version" is the server's major version (0 = unknown = newest tier).
#include "metadata/mssql/MsSqlText.h"
#include "metadata/mssql/MsTypes.h"
#include "platform/base/Exception.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// ---- names -------------------------------------------------------------------------------
// Owner part and name part of "owner.name"; a "." after a "(" does not split, and a trailing
// "." with nothing after it does not split either.
std::string ExtractMsOwner(std::string_view name);
std::string ExtractMsNamePart(std::string_view name);
std::string MakeOwnerQualifiedName(std::string_view name, std::string_view owner);
// A name the server made up for a constraint of `kind` ("PK", "UQ", "CK", "FK", "DF") on the
// table: "<kind>__<table>__" and something after it.
bool IsMsSystemConstraintName(std::string_view name, std::string_view kind, std::string_view table);
// True for "[x]" and "\"x\"" forms (first and last character a bracket or double quote).
bool IsQuotedMsName(std::string_view name);
// "[" + name with "]" doubled + "]", always.
std::string BracketMsIdent(std::string_view name);
// Empty stays empty, an already quoted name is kept, else BracketMsIdent.
std::string BracketMsName(std::string_view name);
std::string QuoteMsQualifiedName(std::string_view name, bool dropDbo);
// The one form for addressing an object in a script: "[owner].[name]", or "[name]" when the
// owner is empty (or "dbo" and dropDbo).
std::string QuoteMsObjectName(std::string_view name, std::string_view owner, bool dropDbo);
std::string MsOwnerPrefix(std::string_view owner);
// "[a].[b].[c]", each part bracketed; stops at the first empty part after a; an empty a (no
// owner) is left out.
std::string BracketMsPath(std::string_view a, std::string_view b, std::string_view c);

// A destination name as a project writes it, checked once for every statement that uses it.
ORVEX_EXCEPTION(EMsNameError, Exception);
// "name" or "owner.name", each part plain or quoted ("[a]]b]", "\"a\"\"b\""); a plain name part
// takes the rest whole (dots included). Answers the parts unquoted. Raises EMsNameError naming
// the name for an empty part, unbalanced quoting, a part over 128 characters or a line break.
void SplitMsQualifiedName(std::string_view name, std::string& owner, std::string& object);
// One part (a column name), plain or quoted, unquoted and checked the same way.
std::string CheckedMsNamePart(std::string_view name);

// ---- indexes -----------------------------------------------------------------------------
enum TMSIndexOption {
    msiopPadIndex, msiopIgnoreDupKey, msiopDropExisting, msiopStatisticsNoRecompute,
    msiopSortInTempDB, msiopRowLock, msiopPageLock, msiopOnline
};
using TMSIndexOptions = TMsSet<TMSIndexOption>;
enum TMSSecondaryXMLIndexType { sxtValue, sxtPath, sxtProperty };

struct TMsIndexDDLParams {
    std::string IndexName;
    std::string TableOwner;
    std::string TableName;
    std::string Columns;          // ready bracketed list, DESC included
    std::string IncludedColumns;  // ready bracketed list
    std::string FileGroup;
    std::string PartitionColumn;
    std::string PrimaryXMLIndex;  // empty for a primary XML index
    TMSIndexOptions Options;
    int FillFactor = 0;           // 0 = not given
    int MaxDOP = -1;              // below 0 = not given
    bool IsConstraint = false;
    bool Clustered = false;
    bool Primary = false;
    bool Unique = false;
    bool IsXML = false;
    TMSSecondaryXMLIndexType SecondaryXMLType = sxtValue;
};

std::string MsIndexOptionsText(int version, const TMsIndexDDLParams& p);
std::string MsIndexDDL(int version, const TMsIndexDDLParams& p);

// ---- triggers ----------------------------------------------------------------------------
enum TMSExecContext { msecCaller, msecSelf, msecOwner, msecUser };
enum TMSTriggerEvent { msteInsert, msteUpdate, msteDelete };
using TMSTriggerEvents = TMsSet<TMSTriggerEvent>;

std::string MsExecContextText(TMSExecContext execAs, std::string_view userName);
std::string MsTriggerEventsText(TMSTriggerEvents events);

struct TMsTriggerDDLParams {
    std::string TriggerName;
    std::string Owner;
    std::string TableName;
    std::string EventsText;
    std::string Body;
    std::string ExecAsUser;
    std::string Header;  // text kept before CREATE (comments of a stored definition)
    bool InsteadOf = false;
    bool WithEncryption = false;
    bool Disabled = false;
    bool WithAppend = false;
    bool NotForRepl = false;
    bool IsCLR = false;
    TMSExecContext ExecAs = msecCaller;
};
std::string MsCreateTriggerDDL(int version, const TMsTriggerDDLParams& p);

// ---- constraints -------------------------------------------------------------------------
std::string MsCheckDDL(std::string_view name, std::string_view tableOwner, std::string_view tableName,
                       bool disabled, bool withCheck, bool notForRepl, std::string_view condition);

enum TMSFKAction { msfkaNo = 0, msfkaCascade = 1, msfkaSetNull = 2, msfkaSetDefault = 3 };
std::string MsFKActionToStr(TMSFKAction action);

struct TMsForeignKeyParams {
    std::string Name;
    std::string TableOwner;  // used by MsAddForeignKeyDDL
    std::string TableName;   // used by MsAddForeignKeyDDL
    std::string Columns;     // ready bracketed list
    std::string RefTable;
    std::string RefOwner;
    std::string RefColumns;  // ready bracketed list
    TMSFKAction UpdateAction = msfkaNo;
    TMSFKAction DeleteAction = msfkaNo;
    bool WithActions = false;  // callers set it on 2000 and later
    bool NotForRepl = false;
    bool Disabled = false;
    bool WithCheck = true;
};
std::string MsForeignKeyClause(const TMsForeignKeyParams& p);
std::string MsAddForeignKeyDDL(const TMsForeignKeyParams& p);

enum TMSAssemblyPermission { msapSafe, msapExternalAccess, msapUnsafe };
std::string MsAssemblyPermissionText(TMSAssemblyPermission permission);

// ---- SQL text ----------------------------------------------------------------------------
std::string DoubleSingleQuotes(std::string_view text);
// The literal of a text by the one literal rule (MsLiteral.h): N'text' with quotes doubled, or
// NCHAR joins where a script tool would read a line of it as its own. The one way texts enter
// catalog queries and scripts; where only a constant may stand, MsUnicodeConstant.
std::string MsUnicodeLiteral(std::string_view text);
// NULL for an empty text, else its Unicode literal.
std::string MsUnicodeLiteralOrNull(std::string_view text);
void CollapseWhitespace(std::string& text);
void AppendWrappedListItem(std::string& list, std::string_view item, int& counter, int perLine,
                           std::string_view indent, std::string_view separator);
// Trims trailing blanks and line breaks; appends "\r\nGO" unless the last line is GO.
std::string EnsureTrailingGO(std::string_view text);
// The text trimmed, its first CREATE keyword (outside strings, brackets and comments) turned
// into ALTER, with its closing GO ensured.
std::string CreateToAlter(std::string_view text);
bool SameTextLists(const std::vector<std::string>& a, const std::vector<std::string>& b);

} // namespace orvex
