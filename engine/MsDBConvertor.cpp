#include "engine/MsDBConvertor.h"

#include "engine/MsSqlDatabase.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsReserved.h"
#include "platform/base/Exception.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

#include <algorithm>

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
    FDatabaseNames.clear();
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
    int counter = 0;
    std::string suffix;
    if (legal == prefix) {
        counter = 1;
        suffix = "1";
    }
    while (FDatabaseNames.count(ListKey(legal + suffix)))
        suffix = std::to_string(++counter);
    FDatabaseNames.insert(ListKey(legal + suffix));
    return legal + suffix;
}

std::string TCoreDBConvertor::MakeUniqueSubName(std::string_view name, std::string_view tableName, bool clear,
                                                std::string_view prefix)
{
    if (clear)
        FTableNames.clear();
    const std::string legal = MakeValidIdentifier(name, prefix, true);
    const std::string scope = std::string(tableName) + "<<X?X>>";
    int counter = 0;
    std::string suffix;
    if (legal == prefix) {
        counter = 1;
        suffix = "1";
    }
    while (FTableNames.count(ListKey(scope + legal + suffix)))
        suffix = std::to_string(++counter);
    FTableNames.insert(ListKey(scope + legal + suffix));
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
    wasQuoted = Unquote(text, '\'');
    wasQuoted = Unquote(text, '"') || wasQuoted;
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
    const bool sourceIsMsSql = FSource && FSource->ServerKind == skMsSql;
    int code = 0;
    if (sourceIsMsSql && IsOneOf(text, {"CURRENT_TIMESTAMP", "current timestamp"}))
        code = 5;
    else if (IsOneOf(text, {"1", "true", "yes", "=yes"}))
        code = 1;
    else if (IsOneOf(text, {"0", "false", "no", "=no"}))
        code = 2;
    else if (IsOneOf(text, {"now()", "CURRENT_TIMESTAMP", "getdate()", "current_date", "current date", "sysdate",
                            "=now()", "=date()"}))
        code = 4;
    else if (IsOneOf(text, {"user_name()", "CURRENT_USER"}))
        code = 6;
    if (code != 0)
        return GetDefaultExpression(code);
    // A quoted source default is a string constant: written as one, whatever it holds.
    if (wasQuoted)
        return MsUnicodeLiteral(text);
    if (text.find_first_of("+-\\*()\r\n") != std::string::npos || AsciiLower(text).find("create ") != std::string::npos)
        return {};
    // What is left goes into CREATE TABLE only as a number, NULL or a string constant; any other
    // bare word would break the statement (or change it).
    if (SameTextAscii(text, "NULL"))
        return {}; // the same as no default
    if (text.empty() || IsNumberText(text) || IsStringLiteral(text))
        return text;
    if (IsStringFieldType(field.FieldType))
        return MsUnicodeLiteral(text);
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
    {sqlftTime, msftDatetime, 0, 0, false},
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

TForeignKeyAction ToDestinationAction(TForeignKeyAction action)
{
    switch (action) {
    case fkaCascade: case fkaSetNull: case fkaSetDefault: return action;
    default: return fkaNoAction; // restrict is what NO ACTION does
    }
}

std::string JoinLines(const TStringList& list)
{
    std::string out;
    for (const auto& line : list) {
        out += line;
        out += '\n';
    }
    return out;
}

void RenameInList(TStringList& list, const std::string& oldName, const std::string& newName)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list[i] == oldName)
            list[i] = newName;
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
    for (TCoreTable* sourceTable : source.Tables()) {
        if (!IsObjectSelected(sourceTable->Id()))
            continue;
        auto* table = static_cast<TMsSqlTable*>(dest->Tables().Add());
        table->Name = sourceTable->Name;
        table->NameSpace = options.Owner;
        table->SourceItemId = sourceTable->Id();
        table->FileGroup = options.FileGroup;
        table->TextFileGroup = options.TextImageFileGroup;
        for (TCoreField* field : sourceTable->Fields())
            if (IsObjectSelected(field->Id()))
                ConvertField(*field, *table);
        for (TCoreIndex* index : sourceTable->Indexes())
            if (IsObjectSelected(index->Id()))
                ConvertIndex(*index, *table);
        for (TCoreForeignKey* key : sourceTable->ForeignKeys())
            if (IsObjectSelected(key->Id()))
                ConvertForeignKey(*key, *table);
    }
    if (options.RenameObjects)
        RenameObjects(*dest);
    else
        DropDuplicateConstraintNames(*dest);
    AdjustForeignKeys(*dest);
}

void TMsDBConvertor::DropDuplicateConstraintNames(TMsSqlDatabase& destination)
{
    // Key constraints share one name space with the tables of the database; sources name every
    // primary key alike ("PRIMARY", "PrimaryKey", ...). A name already taken is left to the server.
    std::set<std::string> taken;
    for (TCoreTable* table : destination.Tables())
        taken.insert(AsciiLower(table->NameSpace + "." + table->Name));
    auto keep = [&](const TCoreTable& table, const std::string& name) {
        return name.empty() || taken.insert(AsciiLower(table.NameSpace + "." + name)).second;
    };
    for (TCoreTable* table : destination.Tables()) {
        for (TCoreIndex* index : table->Indexes())
            if ((index->Primary || static_cast<TMsSqlIndex*>(index)->IsConstraint) && !keep(*table, index->Name))
                index->Name.clear();
        for (TCoreForeignKey* key : table->ForeignKeys())
            if (!keep(*table, key->Name))
                key->Name.clear();
    }
}

void TMsDBConvertor::ConvertField(const TCoreField& source, TMsSqlTable& table)
{
    const auto& options = GetOptions();
    auto* field = static_cast<TMsSqlField*>(table.Fields().Add());
    field->Name = source.Name;
    field->SourceItemId = source.Id();
    const int mapIndex = Maps().FindMap(source.GetTypeText(), source.FieldType);
    if (mapIndex < 0) {
        // No map: the source type name is written as it is (the user can map it); a column
        // without any type name keeps its bytes.
        field->UserType = source.TypeName;
        field->Size = source.Size;
        field->Precision = source.Precision;
        if (field->UserType.empty()) {
            field->SetMsFieldType(msftBinary);
            field->Size = 8000;
        } else {
            field->SetMsFieldType(msftUserDefined);
        }
    } else {
        const TMsFieldMap& map = MapAt(mapIndex);
        field->SetMsFieldType(map.MsFieldType);
        field->UserType = map.UserType;
        if (map.Size == KeepSourceSize)
            field->Size = source.Size;
        else if (map.Max && MsFieldTypeIsMaxCapable(map.MsFieldType))
            field->Size = -1;
        else
            field->Size = map.Size;
        field->Precision = map.Precision == KeepSourceSize ? source.Precision : map.Precision;
    }
    field->Collation = options.Collation;
    if (source.AutoIncrement) {
        field->AutoIncrement = true;
        field->NotNull = true;
        field->Increment = source.Increment != 0 ? source.Increment : 1;
        field->Seed = source.Seed;
    }
    if (options.ConvertNotNull && source.NotNull)
        field->NotNull = true;
    if (options.ConvertDefaults && !source.DefaultValue.empty() && !field->AutoIncrement)
        field->DefaultValue = ConvertDefaultValue(source);
    switch (source.FieldType) {
    case sqlftNVarcharMax: field->SetMsFieldType(msftNVarChar); field->Size = -1; break;
    case sqlftVarcharMax: field->SetMsFieldType(msftVarChar); field->Size = -1; break;
    case sqlftVarbinaryMax: field->SetMsFieldType(msftVarBinary); field->Size = -1; break;
    default: break;
    }
    switch (field->MsFieldType) {
    case msftDecimal:
    case msftNumeric:
        // SQL Server takes 1 to 38 digits with no more after the point than in all.
        if (field->Size < field->Precision || field->Size > 38)
            field->SetMsFieldType(msftFloat);
        else if (field->Size == 0)
            field->Size = 18;
        break;
    case msftChar:
    case msftVarChar:
        if (field->Size > 8000)
            field->SetMsFieldType(msftText);
        else if (field->Size == 0 && field->MsFieldType == msftVarChar)
            field->Size = -1; // no length known: (max) rather than one character
        break;
    case msftNChar:
    case msftNVarChar:
        if (field->Size > 4000)
            field->SetMsFieldType(msftNText);
        else if (field->Size == 0 && field->MsFieldType == msftNVarChar)
            field->Size = -1;
        break;
    case msftBinary:
    case msftVarBinary:
        if (field->Size > 8000)
            field->SetMsFieldType(msftImage);
        else if (field->Size == 0 && field->MsFieldType == msftVarBinary)
            field->Size = -1;
        break;
    case msftTimestamp:
        if (source.FieldType == sqlftTimestamp && SourceDatabase() && !SourceDatabase()->IsMsSqlServer())
            field->SetMsFieldType(msftDatetime);
        break;
    default:
        break;
    }
}

void TMsDBConvertor::ConvertIndex(const TCoreIndex& source, TMsSqlTable& table)
{
    // An index on a column that is not converted could not be created.
    for (const auto* part : source.Parts())
        if (!table.FindField(part->FieldName))
            return;
    auto* index = static_cast<TMsSqlIndex*>(table.Indexes().Add());
    if (!(SourceDatabase() && SourceDatabase()->IsPrimaryKeyIndexName(source.Name)))
        index->Name = source.Name;
    index->SourceItemId = source.Id();
    index->Unique = source.Unique;
    index->SetPrimary(source.Primary);
    index->FileGroup = GetOptions().FileGroup;
    index->Options.Include(msiopRowLock).Include(msiopPageLock);
    for (const auto* part : source.Parts()) {
        auto* p = index->Parts().Add();
        p->FieldName = part->FieldName;
        p->Desc = part->Desc;
        if (source.Primary)
            table.FindField(part->FieldName)->NotNull = true;
    }
}

void TMsDBConvertor::ConvertForeignKey(const TCoreForeignKey& source, TMsSqlTable& table)
{
    for (const auto& column : source.KeyColumns)
        if (!table.FindField(column))
            return;
    auto* key = static_cast<TMsSqlForeignKey*>(table.ForeignKeys().Add());
    key->Name = source.Name;
    key->SourceItemId = source.Id();
    key->ForeignTableName = source.ForeignTableName;
    key->ForeignTableSchema = GetOptions().Owner;
    key->KeyColumns.Assign(source.KeyColumns);
    key->ForeignKeyColumns.Assign(source.ForeignKeyColumns);
    key->DeleteAction = ToDestinationAction(source.DeleteAction);
    key->UpdateAction = ToDestinationAction(source.UpdateAction);
}

void TMsDBConvertor::AdjustForeignKeys(TMsSqlDatabase& destination)
{
    for (TCoreTable* t : destination.Tables()) {
        auto* table = static_cast<TMsSqlTable*>(t);
        for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
            TMsSqlForeignKey* key = table->ForeignKeyAt(k);
            TMsSqlTable* referenced = nullptr;
            for (TCoreTable* candidate : destination.Tables())
                if (candidate->Name == key->ForeignTableName && candidate->NameSpace == key->ForeignTableSchema)
                    referenced = static_cast<TMsSqlTable*>(candidate);
            if (referenced && key->KeyColumns.Count() == key->ForeignKeyColumns.Count()) {
                for (int i = 0; i < key->KeyColumns.Count(); ++i) {
                    TMsSqlField* column = table->FindField(key->KeyColumns[i]);
                    TMsSqlField* target = referenced->FindField(key->ForeignKeyColumns[i]);
                    if (column && target) {
                        column->Size = target->Size;
                        column->Precision = target->Precision;
                    }
                }
            }
            // Two cascading paths from one table to the same key are refused by the server.
            for (int e = 0; e < k; ++e) {
                const TMsSqlForeignKey* earlier = table->ForeignKeyAt(e);
                if (earlier->ForeignTableName == key->ForeignTableName &&
                    earlier->ForeignTableSchema == key->ForeignTableSchema &&
                    JoinLines(earlier->ForeignKeyColumns) == JoinLines(key->ForeignKeyColumns) &&
                    (earlier->DeleteAction != fkaNoAction || earlier->UpdateAction != fkaNoAction)) {
                    key->DeleteAction = fkaNoAction;
                    key->UpdateAction = fkaNoAction;
                    break;
                }
            }
        }
    }
}

void TMsDBConvertor::RenameObjects(TMsSqlDatabase& destination)
{
    auto& tables = destination.Tables();
    // 1. tables, and the keys that reference them
    for (TCoreTable* table : tables) {
        const std::string newName = MakeUniqueName(table->Name, "table");
        if (newName == table->Name)
            continue;
        const std::string oldName = table->Name;
        table->Name = newName;
        for (TCoreTable* other : tables)
            for (TCoreForeignKey* key : other->ForeignKeys())
                if (key->ForeignTableName == oldName && key->ForeignTableSchema == table->NameSpace)
                    key->ForeignTableName = newName;
    }
    // 2. columns, and the index parts and key columns that name them
    for (TCoreTable* table : tables) {
        bool first = true;
        for (TCoreField* field : table->Fields()) {
            const std::string newName = MakeUniqueSubName(field->Name, table->Name, first, "field");
            first = false;
            if (newName == field->Name)
                continue;
            const std::string oldName = field->Name;
            field->Name = newName;
            for (TCoreIndex* index : table->Indexes())
                for (TCoreIndexPart* part : index->Parts())
                    if (part->FieldName == oldName)
                        part->FieldName = newName;
            for (TCoreForeignKey* key : table->ForeignKeys())
                RenameInList(key->KeyColumns, oldName, newName);
            for (TCoreTable* other : tables)
                for (TCoreForeignKey* key : other->ForeignKeys())
                    if (key->ForeignTableName == table->Name)
                        RenameInList(key->ForeignKeyColumns, oldName, newName);
        }
    }
    // 3. indexes: key constraints are objects of the database, other indexes of their table
    for (TCoreTable* table : tables) {
        for (TCoreIndex* index : table->Indexes()) {
            std::string base = index->Name;
            if (index->Primary)
                base = MakeUniqueName(index->Name, "pk_");
            else if (index->Unique)
                base = MakeUniqueName(index->Name, "uq_");
            const std::string newName = MakeUniqueSubName(base, table->Name, false, "idx_");
            if (newName != index->Name)
                index->Name = newName;
        }
    }
    // 4. foreign keys: constraints too, so unique in the database as well as in the table
    for (TCoreTable* table : tables) {
        for (TCoreForeignKey* key : table->ForeignKeys()) {
            const std::string newName =
                MakeUniqueSubName(MakeUniqueName(key->Name, "fk_"), table->Name, false, "fk_");
            if (newName != key->Name)
                key->Name = newName;
        }
    }
}

} // namespace orvex
