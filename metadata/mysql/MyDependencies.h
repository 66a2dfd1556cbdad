#pragma once
// What a stored object's definition uses, found by analysing its creation text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

// Object kinds of a dependency record.
enum : std::uint8_t {
    kMyObjTable = 0,
    kMyObjTrigger = 1,
    kMyObjProcedure = 3,
    kMyObjFunction = 5,
    kMyObjView = 6,
    kMyObjUnplaced = 8,  // not found in the catalog
    kMyObjNone = 9,      // as the excluded kind: exclude nothing
    kMyObjUnread = 10,   // the item itself, whose definition the analyser could not read
};

class TMyDepInfo {
public:
    std::uint8_t ObjectType = kMyObjUnplaced;
    std::string ObjectName;
    std::string DatabaseName;
    std::string OwnerTable;  // a trigger's table; the collector leaves it empty
    std::string Note;        // for kMyObjUnread: why the list may be incomplete
};

// The database as the collector reads it.
class IMyDependencyDatabase {
public:
    virtual ~IMyDependencyDatabase() = default;
    virtual std::string Name() const = 0;
    virtual bool IsWindowsServer() const = 0;
    virtual bool LowerCaseTableNames() const = 0;
    // Routines are looked up by their lower-cased names (the name given is lower case).
    virtual bool HasProcedureLowerCase(const std::string& name) const = 0;
    virtual bool HasFunctionLowerCase(const std::string& name) const = 0;
    // Views and tables by name; lowerCase asks for the lower-cased comparison.
    virtual bool HasView(const std::string& name, bool lowerCase) const = 0;
    virtual bool HasTable(const std::string& name, bool lowerCase) const = 0;
};

// The catalog item whose dependencies are collected.
class IMyDependentItem {
public:
    virtual ~IMyDependentItem() = default;
    virtual std::string Name() const = 0;
    virtual std::string GetCreateSQL() = 0;
};

using TMyDepList = std::vector<std::unique_ptr<TMyDepInfo>>;

// Appends the item's references to target (nothing when target is null); records of the
// excluded kind are left out (kMyObjNone excludes nothing), and so is the item itself. A
// definition the analyser cannot read adds one kMyObjUnread record naming the item and the
// failure, before the references found up to it.
void CollectMyDependencies(TMyDepList* target, IMyDependentItem& item, const IMyDependencyDatabase& database,
    std::uint8_t excludedType);

} // namespace orvex
