#include "engine/MsDBConvertor.h"
#include "metadata/mssql/MsLiteral.h"

#include "engine/MsSqlDatabase.h"
#include "framework/NamedStrings.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsReserved.h"
#include "platform/base/Exception.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

namespace orvex {

// ---- options and maps ----------------------------------------------------------------------

void TCoreDBConvertorOptions::Assign(const TCoreDBConvertorOptions& source)
{
    IdentifierStandard = source.IdentifierStandard;
    NameCase = source.NameCase;
    SqlServerNames = source.SqlServerNames;
    ConvertDefaults = source.ConvertDefaults;
    ConvertNotNull = source.ConvertNotNull;
    RenameObjects = source.RenameObjects;
}

void TMsDBConvertorOptions::Assign(const TCoreDBConvertorOptions& source)
{
    if (auto* s = dynamic_cast<const TMsDBConvertorOptions*>(&source)) {
        Collation = s->Collation;
        FileGroup = s->FileGroup;
        TextImageFileGroup = s->TextImageFileGroup;
        Owner = s->Owner;
    }
    TCoreDBConvertorOptions::Assign(source);
}

void TCoreFieldMap::Assign(const TCoreFieldMap& source)
{
    TypeName = source.TypeName;
    FieldType = source.FieldType;
    Size = source.Size;
    Precision = source.Precision;
    Enabled = source.Enabled;
    Max = source.Max;
}

void TMsFieldMap::Assign(const TCoreFieldMap& source)
{
    if (auto* s = dynamic_cast<const TMsFieldMap*>(&source)) {
        MsFieldType = s->MsFieldType;
        UserType = s->UserType;
    }
    TCoreFieldMap::Assign(source);
}

TCoreFieldMap& TCoreFieldMaps::Add()
{
    FItems.push_back(FFactory());
    return *FItems.back();
}

void TCoreFieldMaps::Delete(int index)
{
    if (index >= 0 && index < Count())
        FItems.erase(FItems.begin() + index);
}

void TCoreFieldMaps::Assign(const TCoreFieldMaps& source)
{
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& item : source.FItems)
        Add().Assign(*item);
}

int TCoreFieldMaps::FindMap(std::string_view typeText, TSQLFieldType fieldType) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i]->Enabled && !FItems[i]->TypeName.empty() && SameTextAscii(FItems[i]->TypeName, typeText))
            return i;
    for (int i = 0; i < Count(); ++i)
        if (FItems[i]->Enabled && FItems[i]->FieldType == fieldType)
            return i;
    for (int i = 0; i < Count(); ++i)
        if (FItems[i]->Enabled && FItems[i]->FieldType == sqlftUnknown)
            return i;
    return -1;
}

// ---- the convertor base --------------------------------------------------------------------

TCoreDBConvertor::TCoreDBConvertor(std::unique_ptr<TCoreDBConvertorOptions> options, std::unique_ptr<TCoreFieldMaps> maps)
    : FOptions(std::move(options)), FMaps(std::move(maps))
{
}

TCoreDBConvertor::~TCoreDBConvertor() = default;

void TCoreDBConvertor::SetObjectSelected(bool selected, std::int64_t id)
{
    if (selected)
        FSelected.insert(id);
    else
        FSelected.erase(id);
}

void TCoreDBConvertor::Convert(TCoreDatabase& source, TCoreDatabase& destination)
{
    struct TForget {
        TCoreDBConvertor* self;
        ~TForget() { self->FSource = self->FDestination = nullptr; }
    } forget{this};
    FSource = &source;
    FDestination = &destination;
    FCaseSensitive = NamesCaseSensitive();
    FWarnings.clear();
    FDatabaseNames.clear();
    FNumbersTaken.clear();
    FTableNames.clear();
    ConvertDatabase(source, destination);
}

bool TCoreDBConvertor::IsValidNameChar(char c) const
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool TCoreDBConvertor::IsValidFirstChar(char c) const
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string TCoreDBConvertor::MakeValidIdentifier(std::string_view name, std::string_view prefix, bool subName) const
{
    const std::size_t maxLength = static_cast<std::size_t>(subName ? MaxSubNameLength() : MaxNameLength());
    std::string result;
    bool inInvalidRun = false;
    for (char c : name) {
        if (result.size() >= maxLength)
            break;
        if (subName ? IsValidSubNameChar(c) : IsValidNameChar(c)) {
            result += c;
            inInvalidRun = false;
        } else if (!inInvalidRun) {
            result += '_';
            inInvalidRun = true;
        }
    }
    if (result.empty()) {
        result = prefix;
    } else {
        const bool numberLike = result.find_first_not_of("0123456789,.") == std::string::npos;
        if (numberLike || !IsValidFirstChar(result[0]))
            result = std::string(prefix) + result;
    }
    if (FOptions->NameCase == 1)
        result = AsciiLower(result);
    else if (FOptions->NameCase == 2)
        result = AsciiUpper(result);
    return result;
}

std::string TCoreDBConvertor::ListKey(std::string_view name) const
{
    return FCaseSensitive ? std::string(name) : AsciiLower(name);
}

std::string TCoreDBConvertor::MakeUniqueName(std::string_view name, std::string_view prefix)
{
    const std::string legal = MakeValidIdentifier(name, prefix, false);
    // Names are only added: the numbers this name was given or found taken stay taken, so the
    // next try starts after them (each of a thousand tables' keys named PRIMARY tried every
    // number before its own).
    // A name that is its prefix starts at 1, the bare name unasked: its numbers are kept apart.
    int& taken = FNumbersTaken[legal == prefix ? legal + '\n' : legal];
    int counter = std::max(taken, legal == prefix ? 1 : 0);
    std::string suffix = counter == 0 ? std::string() : std::to_string(counter);
    // The key of each try is the name's, made once, and the number's digits.
    std::string key = ListKey(legal);
    const std::size_t stem = key.size();
    key += suffix;
    while (FDatabaseNames.count(key)) {
        suffix = std::to_string(++counter);
        key.resize(stem);
        key += suffix;
    }
    FDatabaseNames.insert(std::move(key));
    taken = counter + 1;
    return legal + suffix;
}

std::string TCoreDBConvertor::MakeUniqueSubName(std::string_view name, std::string_view tableName, bool clear,
                                                std::string_view prefix)
{
    if (clear)
        FTableNames.clear();
    const std::string legal = MakeValidIdentifier(name, prefix, true);
    int counter = 0;
    std::string suffix;
    if (legal == prefix) {
        counter = 1;
        suffix = "1";
    }
    // The key of each try is the table's and the name's, made once, and the number's digits.
    std::string key = ListKey(std::string(tableName) + "<<X?X>>" + legal);
    const std::size_t stem = key.size();
    key += suffix;
    while (FTableNames.count(key)) {
        suffix = std::to_string(++counter);
        key.resize(stem);
        key += suffix;
    }
    FTableNames.insert(std::move(key));
    return legal + suffix;
}

// ---- defaults ------------------------------------------------------------------------------

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && SameTextAscii(text.substr(text.size() - tail.size()), tail);
}

// Strips one pair of enclosing quote characters and undoubles the inner ones.
bool Unquote(std::string& text, char quote)
{
    if (text.size() < 2 || text.front() != quote || text.back() != quote)
        return false;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        if (text[i] == quote && i + 2 < text.size() && text[i + 1] == quote)
            ++i;
    }
    text = std::move(out);
    return true;
}

// As Unquote, for a string constant as MySQL and MariaDB write it in their catalogs: a quote
// doubled or escaped, and the backslash escapes of the server (\n a line feed, \\ a backslash,
// \0 a NUL, ...; \% and \_ keep their backslash, any other escaped character stands for itself).
bool UnquoteMySql(std::string& text)
{
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'')
        return false;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' && i + 2 < text.size() && text[i + 1] == '\'') {
            out += c;
            ++i;
        } else if (c == '\\' && i + 2 < text.size()) {
            const char e = text[++i];
            switch (e) {
            case '0': out += '\0'; break;
            case 'b': out += '\b'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'Z': out += '\x1A'; break;
            case '%': case '_': out += '\\'; out += e; break;
            default: out += e; break;
            }
        } else {
            out += c;
        }
    }
    text = std::move(out);
    return true;
}

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words)
{
    for (auto w : words)
        if (SameTextAscii(text, w))
            return true;
    return false;
}

// A plain number: digits with at most one point, an optional exponent.
bool IsNumberText(std::string_view text)
{
    std::size_t i = 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == start)
            return false;
    }
    return i == text.size();
}

// 'text' or N'text' with every inner quote doubled.
bool IsStringLiteral(std::string_view text)
{
    if (!text.empty() && text.front() == 'N')
        text.remove_prefix(1);
    return IsEnclosedDoubled(text, '\'', '\'');
}

// A text default's literal; a joined one (a line of it reads as GO, ...) in parentheses, as the
// server itself keeps an expression default.
std::string DefaultLiteral(std::string_view text)
{
    const std::string literal = MsUnicodeLiteral(text);
    return MsLiteralNeedsJoin(text) ? "(" + literal + ")" : literal;
}

} // namespace

std::string TCoreDBConvertor::CleanDefault(const TCoreField& field, bool& wasQuoted) const
{
    std::string text = field.DefaultValue;
    const TServerKind sourceKind = FSource ? FSource->ServerKind : skUnknown;
    if (sourceKind == skPostgreSql) {
        for (std::string_view cast : {"::character varying", "::bpchar", "::text"})
            if (EndsWithNoCase(text, cast))
                text.resize(text.size() - cast.size());
    }
    // One pair of quotes: a text default that itself holds quotes ('"x"') keeps them.
    wasQuoted = sourceKind == skMySql ? UnquoteMySql(text) : Unquote(text, '\'');
    if (!wasQuoted)
        wasQuoted = Unquote(text, '"');
    if (sourceKind == skMsSql && text.size() >= 3 && text.front() == '(' && text.back() == ')')
        text = text.substr(1, text.size() - 2);
    if (DestinationServerKind() != skMsSql && text.rfind("N'", 0) == 0)
        text.erase(0, 2);
    return text;
}

std::string TCoreDBConvertor::CleanDefaultText(const TCoreField& field) const
{
    bool wasQuoted = false;
    return CleanDefault(field, wasQuoted);
}

std::string TCoreDBConvertor::ConvertDefaultValue(const TCoreField& field) const
{
    bool wasQuoted = false;
    const std::string text = CleanDefault(field, wasQuoted);
    // A quoted source default is a string constant: unquoted once, written as one, whatever it
    // holds ('yes' on a text column stays the text yes).
    if (wasQuoted)
        return DefaultLiteral(text);
    const bool sourceIsMsSql = FSource && FSource->ServerKind == skMsSql;
    const bool boolean = field.FieldType == sqlftBit || field.FieldType == sqlftBoolean;
    int code = 0;
    if (sourceIsMsSql && IsOneOf(text, {"CURRENT_TIMESTAMP", "current timestamp"}))
        code = 5;
    else if (boolean && IsOneOf(text, {"1", "true", "yes", "=yes"}))
        code = 1;
    else if (boolean && IsOneOf(text, {"0", "false", "no", "=no"}))
        code = 2;
    else if (IsOneOf(text, {"now()", "CURRENT_TIMESTAMP", "getdate()", "current_date", "current date", "sysdate",
                            "=now()", "=date()"}))
        code = 4;
    else if (IsOneOf(text, {"user_name()", "CURRENT_USER"}))
        code = 6;
    if (code != 0)
        return GetDefaultExpression(code);
    // A signed number is a constant, not an expression: DEFAULT -1.5 keeps its default.
    if (text.size() > 1 && (text.front() == '-' || text.front() == '+') && IsNumberText(text.substr(1)))
        return text;
    if (text.find_first_of("+-\\*()\r\n") != std::string::npos || AsciiLower(text).find("create ") != std::string::npos)
        return {};
    // What is left goes into CREATE TABLE only as a number, NULL or a string constant; any other
    // bare word would break the statement (or change it).
    if (SameTextAscii(text, "NULL"))
        return {}; // the same as no default
    if (text.empty() || IsNumberText(text) || IsStringLiteral(text))
        return text;
    if (IsStringFieldType(field.FieldType))
        return DefaultLiteral(text);
    return {};
}

// ---- SQL Server ----------------------------------------------------------------------------

namespace {

struct TDefaultMapRow {
    TSQLFieldType Source;
    TMSFieldType Type;
    int Size;
    int Precision;
    bool Max;
};

constexpr TDefaultMapRow kDefaultMap[] = {
    {sqlftTinyint, msftTinyInt, 0, 0, false},
    {sqlftSmallint, msftSmallInt, 0, 0, false},
    {sqlftInteger, msftInt, 0, 0, false},
    {sqlftBigint, msftBigInt, 0, 0, false},
    {sqlftReal, msftReal, KeepSourceSize, 0, false},
    {sqlftFloat, msftFloat, KeepSourceSize, 0, false},
    {sqlftDouble, msftFloat, 53, 0, false},
    {sqlftNumeric, msftNumeric, KeepSourceSize, KeepSourceSize, false},
    {sqlftDecimal, msftDecimal, KeepSourceSize, KeepSourceSize, false},
    {sqlftBit, msftBit, 0, 0, false},
    {sqlftDate, msftDate, 0, 0, false},
    {sqlftTime, msftTime, 0, 0, false},
    {sqlftDatetime, msftDatetime, 0, 0, false},
    {sqlftTimestamp, msftTimestamp, 0, 0, false},
    {sqlftChar, msftChar, KeepSourceSize, 0, false},
    {sqlftWChar, msftNChar, KeepSourceSize, 0, false},
    {sqlftDb2Graphic, msftChar, KeepSourceSize, 0, false},
    {sqlftVarchar, msftVarChar, KeepSourceSize, 0, false},
    {sqlftWVarchar, msftNVarChar, KeepSourceSize, 0, false},
    {sqlftDb2VarGraphic, msftVarChar, KeepSourceSize, 0, false},
    {sqlftBinary, msftBinary, KeepSourceSize, 0, false},
    {sqlftVarbinary, msftVarBinary, KeepSourceSize, 0, false},
    {sqlftLongvarchar, msftVarChar, 0, 0, true},
    {sqlftWLongvarchar, msftNVarChar, 0, 0, true},
    {sqlftLongvarbinary, msftImage, 0, 0, false},
    {sqlftDb2LongVarGraphic, msftText, 0, 0, false},
    {sqlftDBClob, msftNText, 0, 0, false},
    {sqlftClob, msftText, 0, 0, false},
    {sqlftGUID, msUniqueIdentifier, 0, 0, false},
    {sqlftCurrency, msftMoney, 0, 0, false},
    {sqlftBoolean, msftBit, 0, 0, false},
    {sqlftVariant, msftSql_variant, 0, 0, false},
    {sqlftXml, msftXML, 0, 0, false},
};

std::unique_ptr<TCoreFieldMap> NewMsFieldMap() { return std::make_unique<TMsFieldMap>(); }

TMSFKAction ToMsAction(TForeignKeyAction action)
{
    switch (action) {
    case fkaCascade: return msfkaCascade;
    case fkaSetNull: return msfkaSetNull;
    case fkaSetDefault: return msfkaSetDefault;
    default: return msfkaNo; // restrict is what NO ACTION does
    }
}

std::vector<std::string> ListNames(const TStringList& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

std::vector<std::string> RenamedColumns(const TMSKeyColumnList& columns, const std::string& oldName,
                                        const std::string& newName)
{
    std::vector<std::string> names;
    for (const auto& column : columns)
        names.push_back(column.Name == oldName ? newName : column.Name);
    return names;
}

// Collation names are plain words; anything else would become part of the script.
void CheckCollationName(const std::string& collation)
{
    for (char c : collation)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            throw Exception(FormatNamedString("sInvalidCollation", "'%s' is not a valid collation name", collation));
}

} // namespace

TMsDBConvertor::TMsDBConvertor()
    : TCoreDBConvertor(std::make_unique<TMsDBConvertorOptions>(), std::make_unique<TCoreFieldMaps>(&NewMsFieldMap))
{
    InitDefaultMaps();
}

void TMsDBConvertor::AddDefaultMap(TSQLFieldType source, TMSFieldType type, int size, int precision, bool max)
{
    auto& map = static_cast<TMsFieldMap&>(Maps().Add());
    map.FieldType = source;
    map.MsFieldType = type;
    map.Size = size;
    map.Precision = precision;
    map.Max = max;
    map.Enabled = true;
}

void TMsDBConvertor::InitDefaultMaps()
{
    Maps().Clear();
    for (const auto& row : kDefaultMap)
        AddDefaultMap(row.Source, row.Type, row.Size, row.Precision, row.Max);
}

std::string TMsDBConvertor::GetDefaultExpression(int code) const
{
    switch (code) {
    case 1: return "1";
    case 2: return "0";
    case 3: return "NULL";
    case 4: return "getdate()";
    case 6: return "user_name()";
    default: return {};
    }
}

bool TMsDBConvertor::IsValidNameChar(char c) const
{
    if (GetOptions().SqlServerNames)
        return c == '#' || c == '$' || c == '@' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
               (c >= 'a' && c <= 'z');
    return TCoreDBConvertor::IsValidNameChar(c);
}

int TMsDBConvertor::MaxNameLength() const
{
    return GetOptions().SqlServerNames ? 128 : TCoreDBConvertor::MaxNameLength();
}

bool TMsDBConvertor::IsValidFirstChar(char c) const
{
    if (GetOptions().SqlServerNames)
        return c == '#' || c == '@' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return TCoreDBConvertor::IsValidFirstChar(c);
}

bool TMsDBConvertor::IsListedWord(std::string_view name) const
{
    const std::string upper = AsciiUpper(name);
    if (IsMsReservedWord(upper))
        return true;
    for (const auto& entry : MsFunctions())
        if (MsFunctionKey(entry) == upper)
            return true;
    return false;
}

void TMsDBConvertor::ConvertDatabase(TCoreDatabase& source, TCoreDatabase& destination)
{
    auto* dest = dynamic_cast<TMsSqlDatabase*>(&destination);
    if (!dest)
        throw Exception("The SQL Server convertor needs a SQL Server destination database");
    const auto& options = GetOptions();
    CheckCollationName(options.Collation);
    TMSDatabase& model = dest->MsDatabase();
    FServerVersion = dest->GetServerVersion();
    FDoubledLengths.clear();
    TMSTables& tables = *MsTablesOf(model);
    // A table of the selected columns of a source table or view.
    auto addTable = [&](const TCoreNamedItem& sourceItem, const TCoreFields& fields) {
        TMSTable* table = tables.Add();
        table->SetName(sourceItem.Name);
        table->SetOwner(options.Owner);
        table->SourceItemId = sourceItem.Id();
        table->FileGroup = options.FileGroup;
        table->TextFileGroup = options.TextImageFileGroup;
        for (TCoreField* field : fields)
            if (IsObjectSelected(field->Id()))
                ConvertField(*field, *table);
        return table;
    };
    for (TCoreTable* sourceTable : source.Tables()) {
        if (!IsObjectSelected(sourceTable->Id()))
            continue;
        TMSTable* table = addTable(*sourceTable, sourceTable->Fields());
        for (TCoreIndex* index : sourceTable->Indexes())
            if (IsObjectSelected(index->Id()))
                ConvertIndex(*index, *table);
        FitIndexKeyColumns(*sourceTable, *table);
        for (TCoreForeignKey* key : sourceTable->ForeignKeys())
            if (IsObjectSelected(key->Id()))
                ConvertForeignKey(*key, *table);
    }
    // A selected view becomes a table of its columns (its rows are copied like a table's).
    for (TCoreView* sourceView : source.Views())
        if (IsObjectSelected(sourceView->Id()))
            addTable(*sourceView, sourceView->Fields());
    if (options.RenameObjects)
        RenameObjects(model);
    else
        DropDuplicateConstraintNames(model);
    AdjustForeignKeys(model);
}

void TMsDBConvertor::LegaliseNamesThatBreakLines(TMSDatabase& destination)
{
    // A name kept as the source gives it reaches the script between brackets, where a line break
    // would start a line the loading tool may read as its own command (GO, :r, !!); no bracket
    // can hold it safely. Index and key names are the source's own: such a name is made legal.
    const auto breaks = [](const std::string& name) {
        return std::any_of(name.begin(), name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    };
    TMSTables& tables = *MsTablesOf(destination);
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        for (int i = 0; i < table.Indices().Count(); ++i) {
            TMSIndex& index = *table.Indices().GetItem(i);
            if (breaks(index.GetName()))
                index.SetName(MakeValidIdentifier(index.GetName(), "idx_", true));
        }
        for (int k = 0; k < table.ForeignKeys().Count(); ++k) {
            TMSForeignKey& key = *table.ForeignKeys().GetItem(k);
            if (breaks(key.GetName()))
                key.SetName(MakeValidIdentifier(key.GetName(), "fk_", true));
        }
    }
}

void TMsDBConvertor::DropDuplicateConstraintNames(TMSDatabase& destination)
{
    // Names kept as the source gives them: first each one a script can hold.
    LegaliseNamesThatBreakLines(destination);
    // Key constraints share one name space with the tables of the database; sources name every
    // primary key alike ("PRIMARY", "PrimaryKey", ...). A name already taken is left to the server.
    TMSTables& tables = *MsTablesOf(destination);
    std::set<std::string> taken;
    for (int t = 0; t < tables.Count(); ++t)
        taken.insert(AsciiLower(tables.GetItem(t)->GetOwner() + "." + tables.GetItem(t)->GetName()));
    auto keep = [&](const TMSTable& table, const std::string& name) {
        return name.empty() || taken.insert(AsciiLower(table.GetOwner() + "." + name)).second;
    };
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        for (int i = 0; i < table.Indices().Count(); ++i) {
            TMSIndex* index = table.Indices().GetItem(i);
            if ((index->GetPrimary() || index->GetIsConstraint()) && !keep(table, index->GetName()))
                index->SetName(std::string());
        }
        for (int k = 0; k < table.ForeignKeys().Count(); ++k) {
            TMSForeignKey* key = table.ForeignKeys().GetItem(k);
            if (!keep(table, key->GetName()))
                key->SetName(std::string());
        }
    }
}

namespace {

bool TypeNameHas(const TCoreField& field, std::string_view part)
{
    return AsciiLower(field.TypeName).find(part) != std::string::npos;
}

// A text column whose length counts characters of a set beyond U+FFFF.
bool CountsCodePoints(const TCoreField& field, TServerKind kind)
{
    if (kind == skPostgreSql) {
        const std::string name = AsciiLower(field.TypeName);
        return name == "varchar" || name == "bpchar" || name == "char" || name == "character" ||
               name == "character varying" || name == "text";
    }
    if (kind == skMySql)
        return field.CharOctetLength <= 0 || field.Size <= 0 || field.CharOctetLength / field.Size >= 4;
    return false;
}

} // namespace

// A type that holds every value of the source's: unsigned integers one size up, times and time
// zones in the types made for them, fractions finer than datetime's in datetime2; where the
// server version lacks the type, the older one (whose values out of its range fail their rows).
void TMsDBConvertor::AdjustForRange(const TCoreField& source, TMSFieldType& type, int& size, int& precision) const
{
    const bool isUnsigned = source.Unsigned || TypeNameHas(source, "unsigned");
    const bool mediumint = TypeNameHas(source, "mediumint");
    switch (type) {
    case msftTinyInt:
        // SQL Server's tinyint has no sign: a signed one of another server needs smallint.
        if (!isUnsigned && SourceDatabase() && SourceDatabase()->ServerKind == skMySql)
            type = msftSmallInt;
        break;
    case msftSmallInt:
        if (isUnsigned)
            type = msftInt;
        break;
    case msftInt:
        if (isUnsigned && !mediumint)
            type = msftBigInt;
        break;
    case msftBigInt:
        if (isUnsigned) {
            type = msftDecimal;
            size = 20;
            precision = 0;
        }
        break;
    case msftTime:
        if (!IsMsFieldTypeSupported(msftTime, FServerVersion))
            type = msftDatetime;
        break;
    case msftDatetime:
    case msftTimestamp: {
        if (source.FieldType != sqlftDatetime && source.FieldType != sqlftTimestamp)
            break;
        const bool zone = TypeNameHas(source, "timestamptz") || TypeNameHas(source, "with time zone") ||
                          TypeNameHas(source, "datetimeoffset");
        // "yyyy-mm-dd hh:mm:ss.fff" is 23 characters: a longer column holds finer fractions.
        // MariaDB reports no fraction digits for its DATETIME(n): its values may have six. Other
        // servers' timestamps of any fraction hold years before 1753 and thousandths datetime
        // rounds: only SQL Server's own and Access's (which holds no fraction of a second, and
        // becomes datetime2 by what it holds) fit datetime.
        const TServerKind kind = SourceDatabase() ? SourceDatabase()->ServerKind : skUnknown;
        const bool fine = source.Size > 23 || (kind != skMsSql && kind != skAccess);
        if (zone && IsMsFieldTypeSupported(msftDatetimeOffset, FServerVersion)) {
            type = msftDatetimeOffset;
            size = 0;
        } else if (fine && type == msftDatetime && IsMsFieldTypeSupported(msftDatetime2, FServerVersion)) {
            type = msftDatetime2;
            size = 0;
        }
        break;
    }
    default:
        break;
    }
}

// The type the source's own values need where the driver's nearest type says too little: text
// of a Unicode source in a type of Unicode characters, fixed lengths only where the source pads,
// the types a server's type names stand for (PostgreSQL's bool, money, interval and oid; MariaDB's
// BIT(n), SET, ENUM, INET4, INET6 and UUID), and SQLite's date-times of any fraction. A map the
// user set by type name stays as set.
void TMsDBConvertor::AdjustForDomain(const TCoreField& source, bool mappedByName, bool sizeFromSource,
                                     TMSFieldType& type, int& size, int& precision) const
{
    const TCoreDatabase* database = SourceDatabase();
    if (!database || mappedByName)
        return;
    const TServerKind kind = database->ServerKind;
    const std::string name = AsciiLower(source.TypeName);
    const bool affinities = database->DeclaredTypesAreAffinities();
    const bool character = type == msftChar || type == msftVarChar || type == msftText || type == msftNChar ||
                           type == msftNVarChar || type == msftNText;
    if (kind == skPostgreSql) {
        if (name == "bool") {
            type = msftBit;
            size = precision = 0;
            return;
        }
        if (name == "money") {
            // Cents in 64 bits: ±92233720368547758.07, past SQL Server's money.
            type = msftDecimal;
            size = 19;
            precision = 2;
            return;
        }
        if (name == "refcursor") {
            // A text of any length, though the driver gives it a name's 63.
            type = msftNVarChar;
            size = -1;
            return;
        }
        if (name == "char" && source.Size <= 1) {
            // One byte: its text is the character, or \ooo for a byte above 127.
            type = msftNVarChar;
            size = 4;
            return;
        }
        if (name == "oid" || name == "xid" || name == "cid") {
            type = msftBigInt; // unsigned 32 bits
            size = precision = 0;
            return;
        }
        if (name == "interval") {
            // "-178000000 years -11 mons -2147483648 days -2562047788:00:54.775807" and the like.
            type = msftNVarChar;
            size = 100;
            return;
        }
        // Types the driver describes as text of a length it does not know (255): JSON, arrays,
        // geometry, ranges, full-text vectors, bit strings of any length.
        if (character && source.Size == 255 && name != "varchar" && name != "bpchar" && name != "char" &&
            name != "text" && name != "name") {
            type = msftNVarChar;
            size = -1;
            return;
        }
    }
    if (kind == skMySql) {
        if (name == "bit" && source.Size > 1) {
            // BIT(n) of more than one bit arrives as its bytes, however few its value needs.
            type = msftVarBinary;
            size = static_cast<int>(std::max<std::int64_t>(source.Size, 1));
            return;
        }
        if (name == "set" || name == "enum") {
            // The longest value in characters; in UTF-16 units up to twice as many.
            type = msftNVarChar;
            size = static_cast<int>(std::max<std::int64_t>(source.Size, 1));
            if (CountsCodePoints(source, kind))
                size = size > 2000 ? -1 : 2 * size; // the longest value's characters, each up to two units
            return;
        }
        // The catalog lists addresses and UUIDs as bytes of no length; a read hands out their
        // text ("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" at the longest).
        if (name == "inet4" || name == "inet6") {
            type = msftNVarChar;
            size = name == "inet4" ? 15 : 39;
            precision = 0;
            return;
        }
        if (name == "uuid") {
            type = msUniqueIdentifier;
            size = precision = 0;
            return;
        }
        // FLOAT(p,s) and DOUBLE(p,s) keep binary floats (9999.999 as 9999.9990234375), which
        // the driver describes as decimals of the digits shown.
        if ((type == msftDecimal || type == msftNumeric) &&
            (name == "float" || name == "double" || name == "real" || name == "double precision")) {
            type = name == "float" ? msftReal : msftFloat;
            size = name == "float" ? 0 : 53;
            precision = 0;
            return;
        }
    }
    if (character) {
        // Only SQL Server's own char and varchar share the destination's code page; every other
        // source's text arrives as Unicode.
        if (kind != skMsSql) {
            if (type == msftChar) type = msftNChar;
            else if (type == msftVarChar) type = msftNVarChar;
            else if (type == msftText) type = msftNText;
        }
        // PostgreSQL and MariaDB count a length in characters, SQL Server's nchar and nvarchar
        // in UTF-16 units, two for a character past U+FFFF: such a length holds twice the units
        // (max past 4000), unless MariaDB's bytes per character say its character set has none
        // (latin1, utf8mb3). Padding blanks would then be added: the length is no longer fixed.
        // A size the map sets is the user's.
        if ((type == msftNChar || type == msftNVarChar) && size > 0 && sizeFromSource &&
            CountsCodePoints(source, kind)) {
            type = msftNVarChar;
            size = size > 2000 ? -1 : 2 * size;
        }
        // MariaDB cuts the blanks a CHAR value ends in and SQLite pads nothing: fixed lengths
        // would add blanks the source does not hold. Nor does a fixed type of no declared length
        // (PostgreSQL's bpchar) pad: its values are of any length.
        if ((kind == skMySql || affinities || size == 0) && (type == msftChar || type == msftNChar))
            type = type == msftChar ? msftVarChar : msftNVarChar;
    }
    if (affinities && (source.FieldType == sqlftDatetime || source.FieldType == sqlftTimestamp) &&
        (type == msftDatetime || type == msftTimestamp) && IsMsFieldTypeSupported(msftDatetime2, FServerVersion)) {
        // SQLite keeps a date and time as text: any fraction, which datetime would round, and
        // under a type that names an offset, offsets.
        const bool zone = TypeNameHas(source, "offset") || TypeNameHas(source, "zone") || TypeNameHas(source, "tz");
        type = zone && IsMsFieldTypeSupported(msftDatetimeOffset, FServerVersion) ? msftDatetimeOffset : msftDatetime2;
        size = 0;
    }
}

// A source that enforces no declared type (SQLite) may hold numbers beyond the type chosen from
// its declared one: the narrowest wider type of their kind that holds them with the rest. Integers
// past the range: the next integer type that holds them; reals in an integer column (binary
// doubles): float, where it holds every integer of the column too (else the reals fail their rows,
// named); more whole or fraction digits than an exact type's: those digits, at most 38 (past that,
// the declared scale, then whole digits first). A size the map sets is the user's.
void TMsDBConvertor::AdjustForHeldNumbers(const TCoreField& source, bool sizeFromSource, TMSFieldType& type,
                                          int& size, int& precision)
{
    const TCoreField::THeldNumbers& held = source.HeldNumbers;
    if (!held.Measured)
        return;
    struct TIntegerType {
        TMSFieldType Type;
        std::int64_t Low, High;
    };
    static constexpr TIntegerType kIntegers[] = {
        {msftTinyInt, 0, 255},
        {msftSmallInt, -32768, 32767},
        {msftInt, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
        {msftBigInt, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
    };
    switch (type) {
    case msftTinyInt: case msftSmallInt: case msftInt: case msftBigInt: {
        if (held.Reals) {
            constexpr std::int64_t kDoubleExact = std::int64_t{1} << 53;
            if (held.Low >= -kDoubleExact && held.High <= kDoubleExact) {
                type = msftFloat;
                size = 53;
                precision = 0;
            }
            return;
        }
        // The types nest: the first from the chosen one on that holds the integers.
        bool from = false;
        for (const TIntegerType& integer : kIntegers) {
            from = from || integer.Type == type;
            if (from && held.Low >= integer.Low && held.High <= integer.High) {
                type = integer.Type;
                return;
            }
        }
        return;
    }
    case msftDecimal: case msftNumeric: {
        if (!sizeFromSource || size <= 0 || size > 38 || precision < 0 || precision > size)
            return;
        int whole = std::max(size - precision, held.Whole);
        int scale = std::max(precision, held.Fraction);
        if (whole + scale > 38) {
            // The declared scale stays; of the rest, whole digits first.
            whole = std::min(whole, 38 - precision);
            scale = 38 - whole;
        }
        if (whole + scale != size || scale != precision) {
            size = whole + scale;
            precision = scale;
        }
        return;
    }
    default:
        return;
    }
}

void TMsDBConvertor::ConvertField(const TCoreField& source, TMSTable& table)
{
    const auto& options = GetOptions();
    TMSField* field = table.Fields().Add();
    field->SetName(source.Name);
    field->SourceItemId = source.Id();
    TMSFieldType type = msftBinary;
    int size = 0;
    int precision = 0;
    const int mapIndex = Maps().FindMap(source.GetTypeText(), source.FieldType);
    bool mappedByName = false;
    bool sizeFromSource = false;
    const TServerKind kind = SourceDatabase() ? SourceDatabase()->ServerKind : skUnknown;
    if (mapIndex < 0) {
        // No map: the source type name is written as it is (the user can map it); a column
        // without any type name keeps its bytes.
        field->SetUserType(source.TypeName);
        size = static_cast<int>(source.Size);
        precision = static_cast<int>(source.Precision);
        if (source.TypeName.empty()) {
            type = msftBinary;
            size = 8000;
        } else {
            type = msftUserDefined;
        }
    } else {
        const TMsFieldMap& map = MapAt(mapIndex);
        mappedByName = !map.TypeName.empty();
        type = map.MsFieldType;
        field->SetUserType(map.UserType);
        sizeFromSource = map.Size == KeepSourceSize;
        if (map.Size == KeepSourceSize)
            size = static_cast<int>(source.Size);
        else if (map.Max && MsFieldTypeIsMaxCapable(map.MsFieldType))
            size = -1;
        else
            size = map.Size;
        precision = map.Precision == KeepSourceSize ? static_cast<int>(source.Precision) : map.Precision;
    }
    field->SetCollation(options.Collation);
    if (source.AutoIncrement) {
        field->SetIsIdentity(true);
        field->SetIsNotNull(true);
        field->SetIdentityInc(source.Increment != 0 ? source.Increment : 1);
        field->SetIdentitySeed(source.Seed);
    }
    if (options.ConvertNotNull && source.NotNull)
        field->SetIsNotNull(true);
    if (options.ConvertDefaults && !source.DefaultValue.empty() && !field->GetIsIdentity())
        field->SetDefaultValue(ConvertDefaultValue(source));
    switch (source.FieldType) {
    case sqlftNVarcharMax: type = msftNVarChar; size = -1; break;
    case sqlftVarcharMax: type = msftVarChar; size = -1; break;
    case sqlftVarbinaryMax: type = msftVarBinary; size = -1; break;
    case sqlftDatetime2: // no map type holds its range; a server before datetime2 keeps datetime
        type = IsMsFieldTypeSupported(msftDatetime2, FServerVersion) ? msftDatetime2 : msftDatetime;
        size = 0;
        break;
    default: break;
    }
    const TMSFieldType mapped = type;
    const int mappedSize = size;
    AdjustForDomain(source, mappedByName, sizeFromSource, type, size, precision);
    const bool mappedText =
        mapped == msftNChar || mapped == msftNVarChar || mapped == msftChar || mapped == msftVarChar;
    if (type == msftNVarChar && mappedText && mappedSize > 0 && size != mappedSize && sizeFromSource &&
        CountsCodePoints(source, kind))
        FDoubledLengths.insert(field);
    AdjustForRange(source, type, size, precision);
    if (!mappedByName)
        AdjustForHeldNumbers(source, sizeFromSource, type, size, precision);
    switch (type) {
    case msftDecimal:
    case msftNumeric:
        // SQL Server takes 1 to 38 digits with no more after the point than in all: a wider
        // source keeps its whole digits (up to 38) and what is left of its scale; values that
        // need more fail their rows, named.
        if (size < precision)
            type = msftFloat;
        else if (size > 38) {
            const int whole = std::min(size - precision, 38);
            size = 38;
            precision = std::min(precision, 38 - whole);
        } else if (size == 0)
            size = 18;
        break;
    case msftChar:
    case msftVarChar:
        if (size > 8000)
            type = msftText;
        else if (size == 0 && type == msftVarChar)
            size = -1; // no length known: (max) rather than one character
        break;
    case msftNChar:
    case msftNVarChar:
        if (size > 4000)
            type = msftNText;
        else if (size == 0 && type == msftNVarChar)
            size = -1;
        break;
    case msftBinary:
    case msftVarBinary:
        if (size > 8000)
            type = msftImage;
        else if (size == 0 && type == msftVarBinary)
            size = -1;
        break;
    case msftTimestamp:
        if (source.FieldType == sqlftTimestamp && SourceDatabase() && !SourceDatabase()->IsMsSqlServer()) {
            type = msftDatetime;
            TMSFieldType finer = type;
            AdjustForRange(source, finer, size, precision);
            type = finer;
        }
        break;
    default:
        break;
    }
    field->SetFieldType(type);
    field->SetSize(size);
    field->SetPrecision(precision);
}

void TMsDBConvertor::ConvertIndex(const TCoreIndex& source, TMSTable& table)
{
    // An index on a column that is not converted could not be created.
    for (const auto* part : source.Parts())
        if (!table.FindField(part->FieldName))
            return;
    TMSIndex* index = table.Indices().Add();
    if (!(SourceDatabase() && SourceDatabase()->IsPrimaryKeyIndexName(source.Name)))
        index->SetName(source.Name);
    index->SourceItemId = source.Id();
    index->SetUnique(source.Unique);
    index->SetPrimary(source.Primary);
    index->SetFileGroup(GetOptions().FileGroup);
    index->SetOptions(index->GetOptions().Include(msiopRowLock).Include(msiopPageLock));
    for (const auto* part : source.Parts()) {
        TMSIndexPart* p = index->Parts().Add();
        p->SetFieldName(part->FieldName);
        p->SetOrder(part->Desc ? msioDescending : msioAscending);
        if (source.Primary)
            table.FindField(part->FieldName)->SetIsNotNull(true);
    }
}

namespace {

// A column SQL Server cannot use as an index key: (max), text, ntext, image.
bool IsUnindexable(const TMSField& field)
{
    switch (field.GetFieldType()) {
    case msftText: case msftNText: case msftImage: return true;
    case msftVarChar: case msftNVarChar: case msftVarBinary: return field.GetSize() < 0;
    default: return false;
    }
}

// The length a type name declares: 40 of "VARCHAR(40)"; 0 when it declares none.
int DeclaredLength(std::string_view typeName)
{
    const std::size_t open = typeName.find('(');
    if (open == std::string_view::npos)
        return 0;
    std::size_t at = open + 1;
    while (at < typeName.size() && typeName[at] == ' ')
        ++at;
    int length = 0;
    const auto [end, ec] = std::from_chars(typeName.data() + at, typeName.data() + typeName.size(), length);
    (void)end;
    return ec == std::errc() && length > 0 && length <= 8000 ? length : 0;
}

// A source column of a long type states no length of its own (SQLite's TEXT, a memo).
bool DeclaresNoLength(const TCoreField& field)
{
    switch (field.FieldType) {
    case sqlftLongvarchar: case sqlftWLongvarchar: case sqlftLongvarbinary: case sqlftClob: case sqlftDBClob:
    case sqlftDb2LongVarGraphic:
        return true;
    default:
        return field.Size <= 0;
    }
}

} // namespace

void TMsDBConvertor::FitIndexKeyColumns(const TCoreTable& source, TMSTable& table)
{
    // An index key holds at most 900 bytes: the key columns without a length of their own share
    // what the others leave, a column in several keys the smallest share; an index on a column
    // whose source states a longer one is left out.
    std::map<TMSField*, int> shares; // bytes
    // A length counted in characters was doubled into UTF-16 units, or a SQLite column's declared
    // length widened to what its values need; where that makes a key wider than a key may be, the
    // key's columns keep the source's count (longer values fail their rows, named), as before.
    const bool affinities = SourceDatabase() && SourceDatabase()->DeclaredTypesAreAffinities();
    for (int i = 0; i < table.Indices().Count(); ++i) {
        TMSIndex* index = table.Indices().GetItem(i);
        int bytes = 0;
        std::vector<std::pair<TMSField*, int>> doubled;
        for (int p = 0; p < index->Parts().Count(); ++p) {
            TMSField* field = table.FindField(index->Parts().GetItem(p)->GetFieldName());
            if (!field)
                continue;
            const TCoreField* from = source.Fields().FindByName(field->GetName());
            const bool wide = field->GetFieldType() == msftNVarChar || field->GetFieldType() == msftNChar;
            if (from && from->Size > 0 && from->Size <= 4000 && FDoubledLengths.count(field))
                doubled.emplace_back(field, static_cast<int>(from->Size));
            else if (const int declared = affinities && from ? DeclaredLength(from->TypeName) : 0;
                     declared > 0 && (field->GetSize() < 0 || field->GetSize() > declared))
                doubled.emplace_back(field, declared);
            bytes += wide ? 2 * std::max(field->GetSize() < 0 ? 4000 : field->GetSize(), 1) : 8;
        }
        if (bytes > 900)
            for (auto [field, characters] : doubled)
                field->SetSize(characters);
    }
    for (int i = table.Indices().Count() - 1; i >= 0; --i) {
        TMSIndex* index = table.Indices().GetItem(i);
        std::string tooLong;
        std::vector<TMSField*> open;
        int used = 0;
        for (int p = 0; p < index->Parts().Count(); ++p) {
            TMSField* field = table.FindField(index->Parts().GetItem(p)->GetFieldName());
            if (!field)
                continue;
            if (!IsUnindexable(*field)) {
                const int size = std::max(field->GetSize(), 1);
                switch (field->GetFieldType()) {
                case msftNChar: case msftNVarChar: used += 2 * size; break;
                case msftChar: case msftVarChar: case msftBinary: case msftVarBinary: used += size; break;
                default: used += 8; break;
                }
                continue;
            }
            const TCoreField* from = source.Fields().FindByName(field->GetName());
            if (from && !DeclaresNoLength(*from)) {
                tooLong = field->GetName();
                break;
            }
            open.push_back(field);
        }
        const int share = open.empty() ? 0 : std::max(900 - used, 0) / static_cast<int>(open.size());
        if (tooLong.empty() && !open.empty() && share < 2)
            tooLong = open.front()->GetName();
        if (tooLong.empty()) {
            for (TMSField* field : open) {
                auto [at, added] = shares.emplace(field, share);
                if (!added)
                    at->second = std::min(at->second, share);
            }
            continue;
        }
        AddWarning(FormatNamedString("sIndexOnLongColumnLeftOut",
                                     "Table %s: the index %s is left out: its column %s is too long for an index key",
                                     table.GetName(), index->GetName().empty() ? "(primary key)" : index->GetName(),
                                     tooLong));
        table.Indices().Delete(i);
    }
    for (auto [field, share] : shares) {
        switch (field->GetFieldType()) {
        case msftText: case msftVarChar: field->SetFieldType(msftVarChar); field->SetSize(share); break;
        case msftNText: case msftNVarChar: field->SetFieldType(msftNVarChar); field->SetSize(share / 2); break;
        default: field->SetFieldType(msftVarBinary); field->SetSize(share); break;
        }
    }
}

void TMsDBConvertor::ConvertForeignKey(const TCoreForeignKey& source, TMSTable& table)
{
    for (const auto& column : source.KeyColumns)
        if (!table.FindField(column))
            return;
    TMSForeignKey* key = table.ForeignKeys().Add();
    key->SetName(source.Name);
    key->SourceItemId = source.Id();
    key->SetForeignTable(source.ForeignTableName);
    key->SetForeignTableOwner(GetOptions().Owner);
    key->SetTableFields(ListNames(source.KeyColumns));
    key->SetForeignTableFields(ListNames(source.ForeignKeyColumns));
    key->SetDeleteAction(ToMsAction(source.DeleteAction));
    key->SetUpdateAction(ToMsAction(source.UpdateAction));
}

void TMsDBConvertor::AdjustForeignKeys(TMSDatabase& destination)
{
    TMSTables& tables = *MsTablesOf(destination);
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        for (int k = 0; k < table.ForeignKeys().Count(); ++k) {
            TMSForeignKey* key = table.ForeignKeys().GetItem(k);
            TMSTable* referenced = nullptr;
            for (int c = 0; c < tables.Count(); ++c)
                if (tables.GetItem(c)->GetName() == key->GetForeignTable() &&
                    tables.GetItem(c)->GetOwner() == key->GetForeignTableOwner())
                    referenced = tables.GetItem(c);
            const TMSKeyColumnList& columns = key->GetTableFields();
            const TMSKeyColumnList& refColumns = key->GetForeignTableFields();
            if (referenced && columns.size() == refColumns.size()) {
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    TMSField* column = table.FindField(columns[i].Name);
                    TMSField* target = referenced->FindField(refColumns[i].Name);
                    if (column && target) {
                        column->SetSize(target->GetSize());
                        column->SetPrecision(target->GetPrecision());
                    }
                }
            }
            // Two cascading paths from one table to the same key are refused by the server.
            for (int e = 0; e < k; ++e) {
                const TMSForeignKey* earlier = table.ForeignKeys().GetItem(e);
                if (earlier->GetForeignTable() == key->GetForeignTable() &&
                    earlier->GetForeignTableOwner() == key->GetForeignTableOwner() &&
                    earlier->GetForeignTableFieldsText(false) == key->GetForeignTableFieldsText(false) &&
                    (earlier->GetDeleteAction() != msfkaNo || earlier->GetUpdateAction() != msfkaNo)) {
                    key->SetDeleteAction(msfkaNo);
                    key->SetUpdateAction(msfkaNo);
                    break;
                }
            }
        }
    }
}

void TMsDBConvertor::RenameTableReferences(TMSDatabase& destination, const std::string& oldOwner,
                                           const std::string& oldName, const std::string& newOwner,
                                           const std::string& newName)
{
    TMSTables& tables = *MsTablesOf(destination);
    for (int t = 0; t < tables.Count(); ++t) {
        TMSForeignKeys& keys = tables.GetItem(t)->ForeignKeys();
        for (int k = 0; k < keys.Count(); ++k) {
            TMSForeignKey* key = keys.GetItem(k);
            if (key->GetForeignTable() == oldName && key->GetForeignTableOwner() == oldOwner) {
                key->SetForeignTable(newName);
                key->SetForeignTableOwner(newOwner);
            }
        }
    }
}

void TMsDBConvertor::RenameColumnReferences(TMSDatabase& destination, const std::string& owner,
                                            const std::string& tableName, const std::string& newName,
                                            const std::string& oldName)
{
    TMSTables& tables = *MsTablesOf(destination);
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        const bool own = table.GetName() == tableName && table.GetOwner() == owner;
        if (own) {
            for (int i = 0; i < table.Indices().Count(); ++i) {
                TMSIndexParts& parts = table.Indices().GetItem(i)->Parts();
                for (int p = 0; p < parts.Count(); ++p)
                    if (parts.GetItem(p)->GetFieldName() == oldName)
                        parts.GetItem(p)->SetFieldName(newName);
            }
        }
        for (int k = 0; k < table.ForeignKeys().Count(); ++k) {
            TMSForeignKey* key = table.ForeignKeys().GetItem(k);
            if (own)
                key->SetTableFields(RenamedColumns(key->GetTableFields(), oldName, newName));
            if (key->GetForeignTable() == tableName && key->GetForeignTableOwner() == owner)
                key->SetForeignTableFields(RenamedColumns(key->GetForeignTableFields(), oldName, newName));
        }
    }
}

void TMsDBConvertor::RenameObjects(TMSDatabase& destination)
{
    TMSTables& tables = *MsTablesOf(destination);
    // 1. tables, and the keys that reference them
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        const std::string oldName = table.GetName();
        const std::string newName = MakeUniqueName(oldName, "table");
        if (newName == oldName)
            continue;
        table.SetName(newName);
        RenameTableReferences(destination, table.GetOwner(), oldName, table.GetOwner(), newName);
    }
    // 2. columns, and the index parts and key columns that name them
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        for (int f = 0; f < table.Fields().Count(); ++f) {
            TMSField& field = *table.Fields().GetItem(f);
            const std::string oldName = field.GetName();
            const std::string newName = MakeUniqueSubName(oldName, table.GetName(), f == 0, "field");
            if (newName == oldName)
                continue;
            field.SetName(newName);
            RenameColumnReferences(destination, table.GetOwner(), table.GetName(), newName, oldName);
        }
    }
    // 3. indexes: key constraints are objects of the database, other indexes of their table
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        for (int i = 0; i < table.Indices().Count(); ++i) {
            TMSIndex& index = *table.Indices().GetItem(i);
            std::string base = index.GetName();
            if (index.GetPrimary())
                base = MakeUniqueName(index.GetName(), "pk_");
            else if (index.GetUnique())
                base = MakeUniqueName(index.GetName(), "uq_");
            const std::string newName = MakeUniqueSubName(base, table.GetName(), false, "idx_");
            if (newName != index.GetName())
                index.SetName(newName);
        }
    }
    // 4. foreign keys: constraints too, so unique in the database as well as in the table
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable& table = *tables.GetItem(t);
        for (int k = 0; k < table.ForeignKeys().Count(); ++k) {
            TMSForeignKey& key = *table.ForeignKeys().GetItem(k);
            const std::string newName =
                MakeUniqueSubName(MakeUniqueName(key.GetName(), "fk_"), table.GetName(), false, "fk_");
            if (newName != key.GetName())
                key.SetName(newName);
        }
    }
}

} // namespace orvex
