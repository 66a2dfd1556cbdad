#pragma once
// Conversion of the selected objects of a source database into SQL Server tables: column types
// through an editable data-type map, sizes, identity, NOT NULL and defaults carried over,
// defaults translated, names optionally made legal and unique, foreign keys adjusted.
#include "metadata/CoreMeta.h"
#include "metadata/mssql/MsTypes.h"

#include <cstdint>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvex {

class TMSDatabase;
class TMSTable;
class TMSField;
class TMsSqlDatabase;

class TCoreDBConvertorOptions {
public:
    virtual ~TCoreDBConvertorOptions() = default;

    std::uint8_t IdentifierStandard = 0; // 0 ANSI SQL92 rules, 1 ANSI SQL99 rules
    std::uint8_t NameCase = 0;           // 0 as is, 1 lower case, 2 upper case
    bool SqlServerNames = true;          // SQL Server identifier rules instead of the standard's
    bool ConvertDefaults = true;
    bool ConvertNotNull = true;
    bool RenameObjects = false;          // legalise and de-duplicate every name

    virtual void Assign(const TCoreDBConvertorOptions& source);
};

class TMsDBConvertorOptions : public TCoreDBConvertorOptions {
public:
    std::string Collation;          // of every character column
    std::string FileGroup;          // of tables and indexes
    std::string TextImageFileGroup; // of tables
    std::string Owner;              // schema of every table and every referenced table

    void Assign(const TCoreDBConvertorOptions& source) override;
};

// Size and Precision: -2 keeps the source's value.
inline constexpr int KeepSourceSize = -2;

class TCoreFieldMap {
public:
    virtual ~TCoreFieldMap() = default;

    std::string TypeName; // source type text to match (whole text, case ignored); empty: by FieldType
    TSQLFieldType FieldType = sqlftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Enabled = true;
    bool Max = false;     // the destination is a (max) type

    virtual void Assign(const TCoreFieldMap& source);
};

class TMsFieldMap : public TCoreFieldMap {
public:
    TMSFieldType MsFieldType = msftInt;
    std::string UserType;

    void Assign(const TCoreFieldMap& source) override;
};

class TCoreFieldMaps {
public:
    using ItemFactory = std::unique_ptr<TCoreFieldMap> (*)();
    explicit TCoreFieldMaps(ItemFactory factory) : FFactory(factory) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    TCoreFieldMap& Item(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    TCoreFieldMap& Add();
    void Delete(int index);
    void Clear() { FItems.clear(); }
    // Replaces the items with copies of the source's.
    void Assign(const TCoreFieldMaps& source);
    // The first enabled item whose TypeName equals typeText (case ignored), else the first
    // enabled item of fieldType, else the first enabled item of sqlftUnknown; -1 when none.
    int FindMap(std::string_view typeText, TSQLFieldType fieldType) const;

private:
    ItemFactory FFactory;
    std::vector<std::unique_ptr<TCoreFieldMap>> FItems;
};

class TCoreDBConvertor {
public:
    virtual ~TCoreDBConvertor();
    TCoreDBConvertor(const TCoreDBConvertor&) = delete;
    TCoreDBConvertor& operator=(const TCoreDBConvertor&) = delete;

    TCoreDBConvertorOptions& Options() const { return *FOptions; }
    TCoreFieldMaps& Maps() const { return *FMaps; }

    // Converts the selected objects of source into destination (which it adds to). Both name
    // lists start empty.
    void Convert(TCoreDatabase& source, TCoreDatabase& destination);

    // What the last Convert left out or changed that a user must hear of (an index it could not
    // create), one line each.
    const std::vector<std::string>& Warnings() const { return FWarnings; }

    void SetObjectSelected(bool selected, std::int64_t id);
    bool IsObjectSelected(std::int64_t id) const { return FSelected.count(id) != 0; }
    void ClearSelectedObjects() { FSelected.clear(); }

    // Names (Algorithms of the conversion): legal identifier, unique in the database, unique in
    // one table.
    std::string MakeValidIdentifier(std::string_view name, std::string_view prefix, bool subName) const;
    std::string MakeUniqueName(std::string_view name, std::string_view prefix);
    std::string MakeUniqueSubName(std::string_view name, std::string_view tableName, bool clear, std::string_view prefix);

    // Defaults: the source text without type casts, quotes and (for SQL Server) one pair of
    // parentheses; and the default to write for the destination (empty: none).
    std::string CleanDefaultText(const TCoreField& field) const;
    std::string ConvertDefaultValue(const TCoreField& field) const;

    virtual std::string GetDefaultExpression(int code) const = 0;
    virtual TServerKind DestinationServerKind() const = 0;
    virtual bool NamesCaseSensitive() const { return FOptions->IdentifierStandard == 1; }
    virtual bool IsValidNameChar(char c) const;
    virtual int MaxNameLength() const { return FOptions->IdentifierStandard == 0 ? 18 : 128; }
    virtual bool IsValidSubNameChar(char c) const { return IsValidNameChar(c); }
    virtual int MaxSubNameLength() const { return MaxNameLength(); }
    virtual bool IsValidFirstChar(char c) const;
    virtual bool IsListedWord(std::string_view name) const { (void)name; return false; }

protected:
    TCoreDBConvertor(std::unique_ptr<TCoreDBConvertorOptions> options, std::unique_ptr<TCoreFieldMaps> maps);

    virtual void ConvertDatabase(TCoreDatabase& source, TCoreDatabase& destination) = 0;

    TCoreDatabase* SourceDatabase() const { return FSource; }
    void AddWarning(std::string text) { FWarnings.push_back(std::move(text)); }

private:
    std::string ListKey(std::string_view name) const;
    // CleanDefaultText, also telling whether quotes were removed.
    std::string CleanDefault(const TCoreField& field, bool& wasQuoted) const;

    std::unique_ptr<TCoreDBConvertorOptions> FOptions;
    std::unique_ptr<TCoreFieldMaps> FMaps;
    std::set<std::int64_t> FSelected;
    std::unordered_set<std::string> FDatabaseNames;
    std::map<std::string, int> FNumbersTaken; // by name: the numbers below are taken (MakeUniqueName)
    std::unordered_set<std::string> FTableNames;
    bool FCaseSensitive = false;
    TCoreDatabase* FSource = nullptr;
    TCoreDatabase* FDestination = nullptr;
    std::vector<std::string> FWarnings;
};

class TMsDBConvertor : public TCoreDBConvertor {
public:
    TMsDBConvertor();

    TMsDBConvertorOptions& GetOptions() const { return static_cast<TMsDBConvertorOptions&>(Options()); }
    TMsFieldMap& MapAt(int index) const { return static_cast<TMsFieldMap&>(Maps().Item(index)); }
    void AddDefaultMap(TSQLFieldType source, TMSFieldType type, int size, int precision, bool max);
    // Replaces the maps with the default data-type map.
    void InitDefaultMaps();

    std::string GetDefaultExpression(int code) const override;
    TServerKind DestinationServerKind() const override { return skMsSql; }
    bool IsValidNameChar(char c) const override;
    int MaxNameLength() const override;
    bool IsValidSubNameChar(char c) const override { return IsValidNameChar(c); }
    int MaxSubNameLength() const override { return MaxNameLength(); }
    bool IsValidFirstChar(char c) const override;
    // The upper-cased name is a T-SQL reserved word or built-in function name.
    bool IsListedWord(std::string_view name) const override;

    // A table renamed from oldOwner.oldName: every foreign key of the destination that
    // references it (names compared exactly) references the new name.
    static void RenameTableReferences(TMSDatabase& destination, const std::string& oldOwner,
                                      const std::string& oldName, const std::string& newOwner,
                                      const std::string& newName);
    // A column of owner.tableName renamed from oldName: the table's index parts and key columns
    // and the referenced columns of every foreign key to that table follow.
    static void RenameColumnReferences(TMSDatabase& destination, const std::string& owner,
                                       const std::string& tableName, const std::string& newName,
                                       const std::string& oldName);

protected:
    // Fills the SQL Server model of the destination (a TMsSqlDatabase) with the converted tables.
    void ConvertDatabase(TCoreDatabase& source, TCoreDatabase& destination) override;

private:
    void ConvertField(const TCoreField& source, TMSTable& table);
    void AdjustForRange(const TCoreField& source, TMSFieldType& type, int& size, int& precision) const;
    void AdjustForDomain(const TCoreField& source, bool mappedByName, bool sizeFromSource, TMSFieldType& type,
                         int& size, int& precision) const;
    static void AdjustForHeldNumbers(const TCoreField& source, bool sizeFromSource, TMSFieldType& type, int& size,
                                     int& precision);
    int FServerVersion = 0; // of the destination, during ConvertDatabase
    // Columns whose source length counts characters, doubled into UTF-16 units (during ConvertDatabase).
    std::set<const TMSField*> FDoubledLengths;
    void ConvertIndex(const TCoreIndex& source, TMSTable& table);
    void FitIndexKeyColumns(const TCoreTable& source, TMSTable& table);
    void ConvertForeignKey(const TCoreForeignKey& source, TMSTable& table);
    void RenameObjects(TMSDatabase& destination);
    void LegaliseNamesThatBreakLines(TMSDatabase& destination);
    void DropDuplicateConstraintNames(TMSDatabase& destination);
    void AdjustForeignKeys(TMSDatabase& destination);
};

} // namespace orvex
