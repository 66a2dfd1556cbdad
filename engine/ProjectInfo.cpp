/*
 * Publishes the project's properties under their file names, copies connections, tables and
 * options between objects, and checks, decodes and tidies a project as it is loaded. The published
 * tables drive both storage and most Assign methods, so run-time fields outside them need their
 * own copy lines. On a load, BeforeLoad clears the state of the last one, the read hook checks and
 * decodes string values, and AfterLoad then trims destination names and gathers warnings. The
 * write hook relies on what the read hook remembered to write unchanged sealed values back as they
 * were.
 */
#include "engine/ProjectInfo.h"

#include "metadata/PasswordCoding.h"
#include "framework/NamedStrings.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"

namespace orvex {

namespace {

// The isolation level is stored by its identifier ("tilDefault", ...); this stand-in type
// carries the identifier table for the stored property.
enum class TStoredIsolationLevel : int {};
// Values are converted to and from TTransactionIsolationLevel by number, so the names must stay in
// the order of that enum. The spelling is the stored text, "tilUncommited" included: a corrected
// name would no longer match files that hold the old one.
ORVEX_ENUM_NAMES(TStoredIsolationLevel, "tilDefault", "tilUncommited", "tilReadCommitted", "tilRepeatableRead",
                 "tilSerializable")

struct TModeText {
    // The text StrToDataImportMode matches, so it has to differ from row to row.
    const char* Grid;
    const char* Summary;
};
// Indexed by the numeric value of TDataImportMode, so the rows must keep the enum's order. The
// functions below test against a literal 4: a new mode needs a row here and a new bound in each of
// them.
constexpr TModeText ModeTexts[] = {
    {"Insert New", "Insert New"},
    {"Insert or Update", "Insert or Update"},
    {"Insert All", "Insert All"},
    {"Update Existing", "Update"},
};

} // namespace

// The quoted names are more than file element names: ReachesSql picks the values to check by them,
// and the password coding receives them too. Renaming "DBName" or "DestTable" here alone would
// take that value out of the checks made on reading.
ORVEX_PUBLISHED(TSourceConnectionInfo,
    .Prop("ConnectionType", &TSourceConnectionInfo::ConnectionType)
    .Prop("DBName", &TSourceConnectionInfo::DBName)
    .Prop("ConnectTimeout", &TSourceConnectionInfo::ConnectTimeout)
    .Prop("CommandTimeout", &TSourceConnectionInfo::CommandTimeout)
    .Prop("SpecAuth", &TSourceConnectionInfo::SpecAuth)
    .Prop("AccessUser", &TSourceConnectionInfo::AccessUser)
    .Prop("AccessPwd", &TSourceConnectionInfo::AccessPwd)
    .Prop("CustomExtract", &TSourceConnectionInfo::CustomExtract)
    .Prop("UseSchemaMask", &TSourceConnectionInfo::UseSchemaMask)
    .Prop("UseTableMask", &TSourceConnectionInfo::UseTableMask)
    .Prop("SchemaMask", &TSourceConnectionInfo::SchemaMask)
    .Prop("TableMask", &TSourceConnectionInfo::TableMask)
    .Prop("SkipIndices", &TSourceConnectionInfo::SkipIndices)
    .Prop("SkipKeys", &TSourceConnectionInfo::SkipKeys)
    .Prop("SkipForeingKeys", &TSourceConnectionInfo::SkipForeingKeys))

ORVEX_PUBLISHED(TDestConnectionInfo,
    .Prop("Host", &TDestConnectionInfo::Host)
    .Prop("Port", &TDestConnectionInfo::Port)
    .Prop("Login", &TDestConnectionInfo::Login)
    .Prop("Password", &TDestConnectionInfo::Password)
    .Prop("DBName", &TDestConnectionInfo::DBName))

ORVEX_PUBLISHED(TMsDestConnectionInfo,
    .Prop("WinAuth", &TMsDestConnectionInfo::WinAuth))

ORVEX_PUBLISHED(TImportField,
    .Prop("SourceField", &TImportField::SourceField)
    .Prop("DestField", &TImportField::DestField)
    .Prop("KeyField", &TImportField::KeyField))

ORVEX_PUBLISHED(TImportFieldList)

ORVEX_PUBLISHED(TImportTable,
    .Prop("Imported", &TImportTable::Imported)
    .Prop("SourceTable", &TImportTable::SourceTable)
    .Prop("DestTable", &TImportTable::DestTable)
    .Prop("DataImportMode", &TImportTable::DataImportMode)
    .Prop("UpdateByPrimaryKey", &TImportTable::UpdateByPrimaryKey)
    .Prop("SourceWhereFilter", &TImportTable::SourceWhereFilter)
    .Prop("Fields", &TImportTable::Fields))

ORVEX_PUBLISHED(TImportTableList)

ORVEX_PUBLISHED(TUserDBScripts,
    .Prop("BeforeImport", &TUserDBScripts::BeforeImport)
    .Prop("AbortOnError", &TUserDBScripts::AbortOnError)
    .Prop("AfterImport", &TUserDBScripts::AfterImport))

ORVEX_PUBLISHED(TUserScripts,
    .Prop("SourceDB", &TUserScripts::SourceDB)
    .Prop("DestDB", &TUserScripts::DestDB))

ORVEX_PUBLISHED(TImportDataOptions,
    .Prop("SourceDBUseTransaction", &TImportDataOptions::SourceDBUseTransaction)
    .Prop("SourceDBIsolationLevel",
          [](const TImportDataOptions& o) { return static_cast<TStoredIsolationLevel>(o.SourceDBIsolationLevel); },
          [](TImportDataOptions& o, TStoredIsolationLevel v) {
              o.SourceDBIsolationLevel = static_cast<TTransactionIsolationLevel>(v);
          })
    .Prop("SourceDBCharset", &TImportDataOptions::SourceDBCharset)
    .Prop("RaiseErrorOnInvalidChars", &TImportDataOptions::RaiseErrorOnInvalidChars)
    .Prop("SourceDBForwardCursor", &TImportDataOptions::SourceDBForwardCursor)
    .Prop("RecordsInBlock", &TImportDataOptions::RecordsInBlock)
    .Prop("CommitBlock", &TImportDataOptions::CommitBlock)
    .Prop("CommitBlockCount", &TImportDataOptions::CommitBlockCount)
    .Prop("TrimTrailingSpaces", &TImportDataOptions::TrimTrailingSpaces)
    .Prop("ExtractPicturesFromOleObjects", &TImportDataOptions::ExtractPicturesFromOleObjects)
    .Prop("UseSQLLogFile", &TImportDataOptions::UseSQLLogFile)
    .Prop("SQLLogFailedOnly", &TImportDataOptions::SQLLogFailedOnly)
    .Prop("SQLLogFileName", &TImportDataOptions::SQLLogFileName)
    .Prop("CommentBlocks", &TImportDataOptions::CommentBlocks)
    .Prop("RollbackOnError", &TImportDataOptions::RollbackOnError))

ORVEX_PUBLISHED(TMsImportDataOptions)

ORVEX_PUBLISHED(TProjectInfo,
    .Prop("SourceDatabase", &TProjectInfo::SourceDatabase)
    .Prop("DestinationDatabase", &TProjectInfo::DestinationDatabase)
    .Prop("ImportTableList", &TProjectInfo::ImportTableList)
    .Prop("UserScripts", &TProjectInfo::UserScripts)
    .Prop("DataOptions", &TProjectInfo::DataOptions))

ORVEX_PUBLISHED(TMsProjectInfo)

// ---- data import modes --------------------------------------------------------------------

std::string DataImportModeToStr(TDataImportMode mode)
{
    // The range test keeps a value cast from an unknown number from indexing past the table.
    const int i = static_cast<int>(mode);
    return i >= 0 && i < 4 ? std::string(ModeTexts[i].Grid) : std::string();
}

std::string GetDataImportModeText(TDataImportMode mode)
{
    const int i = static_cast<int>(mode);
    // dimUpdate is 3 and gives "Update" here, but "Update Existing" from DataImportModeToStr.
    // These texts are for display: StrToDataImportMode would not find "Update" and would return
    // dimInsertNew.
    return i >= 0 && i < 4 ? std::string(ModeTexts[i].Summary) : std::string();
}

TDataImportMode StrToDataImportMode(std::string_view text)
{
    for (int i = 0; i < 4; ++i) {
        // The row number is the mode: "insert all" matches row 2 and gives dimInsertAll.
        if (SameTextAscii(ModeTexts[i].Grid, text))
            return static_cast<TDataImportMode>(i);
    }
    return dimInsertNew;
}

void GetDataImportModeNames(TStringList& names)
{
    names.Clear();
    for (const auto& t : ModeTexts)
        names.Add(t.Grid);
}

// ---- connection infos ---------------------------------------------------------------------

int TSourceConnectionInfo::GetConnectionKind() const
{
    // Matching is by whole text, so "ODBC" does not catch "ODBCFileDSN" and the order of the tests
    // is free. An empty or unknown text falls through to sckOLEDB, while ConnectionType itself
    // keeps what was read.
    if (SameTextAscii(ConnectionType, "ODBC"))
        return sckODBC;
    if (SameTextAscii(ConnectionType, "ODBCFileDSN"))
        return sckODBCFileDSN;
    if (SameTextAscii(ConnectionType, "MSAccess"))
        return sckMSAccess;
    return sckOLEDB;
}

void TSourceConnectionInfo::SetConnectionKind(int kind)
{
    switch (kind) {
    case sckODBC: ConnectionType = "ODBC"; break;
    case sckOLEDB: ConnectionType = "OLEDB"; break;
    case sckMSAccess: ConnectionType = "MSAccess"; break;
    case sckODBCFileDSN: ConnectionType = "ODBCFileDSN"; break;
    default: break;
    }
}

void TSourceConnectionInfo::Assign(const TSourceConnectionInfo& source)
{
    // A whole-object assignment, unlike the CopyPublished calls below: it also carries over the
    // unpublished SchemaApplied.
    if (&source != this)
        *this = source;
}

void TDestConnectionInfo::Assign(const TDestConnectionInfo& source)
{
    // The class is named so that just the properties of the plain connection are copied;
    // TMsDestConnectionInfo::Assign builds on this and adds its own.
    CopyPublished(*this, source, TDestConnectionInfo::ClassProperties());
}

void TMsDestConnectionInfo::Assign(const TDestConnectionInfo& source)
{
    // The base part is copied first, whatever the source's type. WinAuth follows if the source is
    // an SQL Server connection too; from a plain connection it keeps its present value. The start
    // index, the count of inherited properties, skips what the base call has already copied.
    TDestConnectionInfo::Assign(source);
    if (const auto* ms = dynamic_cast<const TMsDestConnectionInfo*>(&source))
        CopyPublished(*this, *ms, ClassProperties(), Inherited::ClassProperties().Count());
}

// ---- tables and fields --------------------------------------------------------------------

void TImportField::Assign(const TImportField& source)
{
    CopyPublished(*this, source, ClassProperties());
    // Not published, so CopyPublished passes over it; without this line a copied field would lose
    // its timestamp mark.
    IsTimestamp = source.IsTimestamp;
}

int TImportFieldList::IndexOfDestField(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if ((*this)[i].DestField == name)
            return i;
    }
    return -1;
}

void TImportFieldList::Assign(const TImportFieldList& source)
{
    // Needed for more than speed: with the same list on both sides, Clear would delete the items
    // before they could be copied.
    if (&source == this)
        return;
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add().Assign(source[i]);
    EndUpdate();
}

void TImportTable::Assign(const TImportTable& source)
{
    if (&source == this)
        return;
    CopyPublished(*this, source, ClassProperties());
    IdentityField = source.IdentityField;
}

// The pointers lead to the list's own items, not to copies. Assign clears and rebuilds those
// items, so fetch the pointers again after it.
std::vector<TImportTable*> TImportTableList::CopiedTables() const
{
    std::vector<TImportTable*> tables;
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i).Imported)
            tables.push_back(&GetItem(i));
    return tables;
}

TImportTable* TImportTableList::FindByDestTable(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if ((*this)[i].DestTable == name)
            return &(*this)[i];
    }
    return nullptr;
}

void TImportTableList::Assign(const TImportTableList& source)
{
    if (&source == this)
        return;
    // A run-time flag of the list itself, held by none of the items, so the loop below would not
    // bring it along.
    DataOnlyPrepared = source.DataOnlyPrepared;
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add().Assign(source[i]);
    EndUpdate();
}

// ---- scripts and options ------------------------------------------------------------------

void TUserDBScripts::Assign(const TUserDBScripts& source)
{
    CopyPublished(*this, source, ClassProperties());
}

void TUserScripts::Assign(const TUserScripts& source)
{
    CopyPublished(*this, source, ClassProperties());
}

void TImportDataOptions::Assign(const TImportDataOptions& source)
{
    CopyPublished(*this, source, TImportDataOptions::ClassProperties());
}

// ---- the project --------------------------------------------------------------------------

TProjectInfo::TProjectInfo()
    : TProjectInfo(TParts{std::make_unique<TDestConnectionInfo>(), std::make_unique<TImportDataOptions>(),
                          std::make_unique<TDestSQLScriptInfo>()})
{
}

// ScriptTarget may be null and is then replaced by an empty target. DestinationDatabase and
// DataOptions must not be null: they are taken as given, and the accessors dereference them
// unchecked.
TProjectInfo::TProjectInfo(TParts parts)
    : FSourceDatabase(std::make_unique<TSourceConnectionInfo>()),
      FDestinationDatabase(std::move(parts.DestinationDatabase)),
      FScriptTarget(parts.ScriptTarget ? std::move(parts.ScriptTarget) : std::make_unique<TDestSQLScriptInfo>()),
      FImportTableList(std::make_unique<TImportTableList>()),
      FUserScripts(std::make_unique<TUserScripts>()),
      FDataOptions(std::move(parts.DataOptions))
{
    // Both public constructors delegate to this one, so the hooks are in place before a project
    // can be loaded or saved.
    InstallValueHooks();
}

TProjectInfo::~TProjectInfo() = default;

bool TProjectInfo::IsComplete() const { return !FSourceDatabase->DBName.empty(); }

bool TProjectInfo::HasDestination() const
{
    return !FDestinationDatabase->DBName.empty() && !FDestinationDatabase->Host.empty();
}

void TProjectInfo::BeforeLoad()
{
    // The keys hold object addresses. Entries left from an earlier load could match a new object
    // that happens to get the address of a deleted one.
    FSealedAsRead.clear();
    FLoadWarnings.clear();
}

namespace {

// The values that reach SQL text: names of database objects and the row filter. `destination`
// tells a destination name.
bool ReachesSql(const TPersistent& instance, const std::string& name, bool& destination)
{
    // The name first, then the one class that publishes it: most values reach no SQL, and a
    // failed type check costs more than the name compares.
    if (name == "DBName") {
        // The source connection publishes a DBName as well, but there it is a data source, file or
        // connection string, so it is left unchecked. The flag and the result are therefore the
        // same.
        destination = dynamic_cast<const TDestConnectionInfo*>(&instance) != nullptr;
        return destination;
    }
    if (name == "DestTable" || name == "SourceTable" || name == "SourceWhereFilter") {
        // Set before the type is known, so the flag means something only when the function returns
        // true.
        destination = name == "DestTable";
        return dynamic_cast<const TImportTable*>(&instance) != nullptr;
    }
    if (name == "DestField" || name == "SourceField") {
        destination = name == "DestField";
        return dynamic_cast<const TImportField*>(&instance) != nullptr;
    }
    return false;
}

} // namespace

// A name that is not UTF-8 would reach the servers with replacement characters, and a
// destination name with a line break would let a batch-splitting client run the rest of it as
// statements of their own: both are refused as the file is read, before anything is written.
void TProjectInfo::CheckReadName(const TPersistent& instance, const std::string& name, const std::string& value) const
{
    bool destination = false;
    if (value.empty() || !ReachesSql(instance, name, destination))
        return;
    // Applies to source and destination names and to the row filter. The reported position counts
    // bytes from 1: a bad byte at index 2 is shown as position 3. The cast to unsigned char keeps
    // a byte such as 0xFF from being widened as a negative number.
    if (const std::size_t bad = FindInvalidUtf8(value); bad != std::string::npos)
        throw EProjectFileError(FormatNamedString(
            "sProjectValueNotUtf8",
            "The value of <%s> in line %d of the project file is not UTF-8 text (the byte 0x%02X at position %d); "
            "save the file as UTF-8.",
            name, ValueLine(name), static_cast<unsigned char>(value[bad]), static_cast<int>(bad) + 1));
    // Source names and SourceWhereFilter are exempt, so a filter may span several lines.
    if (destination && FindControlChar(value) != std::string::npos)
        throw EProjectFileError(FormatNamedString(
            "sProjectNameControlChar",
            "The value \"%s\" of <%s> in line %d of the project file holds a line break or another control "
            "character, which a name cannot hold.",
            ShowControlChars(value), name, ValueLine(name)));
}

namespace {

// A name as typed, without the blanks around it and, outside quotes, around its dots: the
// server would keep them as part of the name.
std::string TrimTypedName(std::string_view name)
{
    name = TrimBlanks(name);
    // A bracket or quote anywhere turns off the splitting at dots, as a dot or blank inside quotes
    // belongs to the name. Such a name loses just its outer blanks.
    if (name.find_first_of("[\"") != std::string_view::npos)
        return std::string(name);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        // Copies the name piece by piece: "dbo . Orders" has its dot at 4, which gives "dbo", then
        // ".", then "Orders" from index 5, together "dbo.Orders". A name without a dot is one
        // piece; after a trailing dot the last piece is empty and the dot stays.
        const std::size_t dot = name.find('.', start);
        out += TrimBlanks(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return out;
        out += '.';
        start = dot + 1;
    }
}

} // namespace

// Runs on the values already read and decoded. Names are trimmed first, so the warnings further
// down show them as the project now holds them; a repeated element ends the load with an exception
// before a warning is added.
void TProjectInfo::AfterLoad(TXMLReader& reader)
{
    for (int t = 0; t < FImportTableList->Count(); ++t) {
        TImportTable& table = FImportTableList->GetItem(t);
        table.DestTable = TrimTypedName(table.DestTable);
        // Column names are trimmed at the ends only, since a dot in them separates nothing.
        for (int f = 0; f < table.Fields.Count(); ++f)
            table.Fields.GetItem(f).DestField = std::string(TrimBlanks(table.Fields.GetItem(f).DestField));
    }

    // An element given twice: a lookup reads the last, so the first (a whole table, perhaps)
    // would be dropped without a word.
    for (const TUnreadElement& element : UnreadElements())
        if (element.RepeatedLine != 0)
            throw EProjectFileError(FormatNamedString(
                "sProjectElementTwice",
                "The element <%s> in line %d of the project file is given again in line %d; only one of them can be "
                "read. Remove or renumber one of them.",
                ShowControlChars(element.Name), element.Line, element.RepeatedLine));
    // Reached only when no element was repeated, so what remains here was skipped for its name or
    // numbering.
    for (const TUnreadElement& element : UnreadElements())
        FLoadWarnings.push_back(FormatNamedString(
            "sProjectElementNotRead",
            "Warning: the element <%s> in line %d of the project file was not read (its name is not known, or it is "
            "an item outside the numbered order item0, item1, ...); it was ignored.",
            ShowControlChars(element.Name), element.Line));

    // A column without a source column is left out of the copy: said with its line.
    const TXMLNode* list = reader.Root().FindChild("ImportTableList");
    for (int t = 0; t < FImportTableList->Count(); ++t) {
        const TImportTable& table = FImportTableList->GetItem(t);
        const TXMLNode* tableNode = list ? list->FindChild("item" + std::to_string(t)) : nullptr;
        const TXMLNode* fieldsNode = tableNode ? tableNode->FindChild("Fields") : nullptr;
        for (int f = 0; f < table.Fields.Count(); ++f) {
            const TImportField& field = table.Fields.GetItem(f);
            if (!field.SourceField.empty())
                continue;
            const TXMLNode* fieldNode = fieldsNode ? fieldsNode->FindChild("item" + std::to_string(f)) : nullptr;
            FLoadWarnings.push_back(FormatNamedString(
                "sProjectFieldWithoutSource",
                "Warning: the column \"%s\" of %s in line %d of the project file has an empty <SourceField>; it is "
                "left out of the copy.",
                ShowControlChars(field.DestField), ShowControlChars(table.DestTable), fieldNode ? fieldNode->Line() : 0));
        }
    }
}

// Both hooks share FSealedAsRead, which maps an object and property to the decoded text and the
// stored text it came from. They capture this, so they work on the map of the project they were
// installed in.
void TProjectInfo::InstallValueHooks()
{
    OnWriteString = [this](TPersistent& instance, const std::string& name, std::string& value) {
        auto it = FSealedAsRead.find({&instance, name});
        // The stored form is reused only while the decoded text is unchanged. If stored text S was
        // decoded to "abc", saving "abc" writes S again, while "abd" is encoded anew. An empty
        // value goes to EncodeStoredValue even if it was empty when read.
        if (it != FSealedAsRead.end() && it->second.first == value && !value.empty()) {
            value = it->second.second;
            return;
        }
        value = EncodeStoredValue(name, value);
    };
    OnReadString = [this](TPersistent& instance, const std::string& name, std::string& value) {
        // Checks the text as it stands in the file, before decoding; an exception here leaves the
        // map untouched.
        CheckReadName(instance, name, value);
        std::string stored = value;
        value = DecodeStoredValue(name, value);
        // Remembered only if decoding changed the text and the stored form was sealed. In other
        // cases an older entry for the same property is removed, so that a later save cannot bring
        // back an outdated stored text.
        if (value != stored && IsSealedStoredValue(name, stored))
            FSealedAsRead[{&instance, name}] = {value, std::move(stored)};
        else
            FSealedAsRead.erase({&instance, name});
    };
}

// The source is checked before the destination, so if both have unusable passwords the error names
// the source. Each DBName is checked too, because it may be a connection string with a password
// inside.
void CheckProjectPasswords(const TProjectInfo& project)
{
    const std::string source = GetNamedString("SSourceDatabaseName", "source database");
    const std::string destination = GetNamedString("SDestinationServerName", "destination server");
    CheckPasswordUsable(project.SourceDatabase().AccessPwd, source);
    CheckConnectionStringUsable(project.SourceDatabase().DBName, source);
    CheckPasswordUsable(project.DestinationDatabase().Password, destination);
    CheckConnectionStringUsable(project.DestinationDatabase().DBName, destination);
}

// MsDestinationDatabase casts the destination to TMsDestConnectionInfo without a check and depends
// on the part passed here being of that type.
TMsProjectInfo::TMsProjectInfo()
    : TProjectInfo(TParts{std::make_unique<TMsDestConnectionInfo>(), std::make_unique<TMsImportDataOptions>(),
                          std::make_unique<TDestSQLScriptInfo>()})
{
}

} // namespace orvex
