#pragma once
// Small concrete classes over the object framework for its tests: an item whose change script
// shows its log, a collection fed from an in-memory catalog, a database and a repository.
#include "metadata/MetaDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::test {

// Injected tick count; restores the real clock when it goes.
class TTestClock {
public:
    explicit TTestClock(std::uint32_t start = 100000) : Now(start)
    {
        FPrevious = SetMetaTickSource([this] { return Now; });
    }
    ~TTestClock() { SetMetaTickSource(std::move(FPrevious)); }
    std::uint32_t Now;

private:
    TTickSource FPrevious;
};

// An item whose change script lists its log ("kind:text" lines) and that counts its loads.
class TTestItem : public TMetaItem {
public:
    using TMetaItem::TMetaItem;
    std::string GetChangeScript() override
    {
        std::string out;
        const TModifyList& log = GetModifyList();
        for (int i = 0; i < log.Count(); ++i) {
            if (!out.empty())
                out += ";";
            out += std::to_string(log.GetItem(i)->Kind) + ":" + log.GetItem(i)->Text;
        }
        return out;
    }
    void Load() override
    {
        ++Loads;
        if (FailLoad)
            throw Exception("load failed");
        TMetaItem::Load();
    }
    int Loads = 0;
    bool FailLoad = false;
};

// Catalog rows of a test collection: name and owner.
struct TRow {
    std::string Name;
    std::string Owner;
};

// A collection that reads its items from Rows the way a server loader merges them.
class TTestCollection : public TMetaItemsCollection {
public:
    explicit TTestCollection(TMetaPersistent* owner, TMetaItemClass itemClass = TMetaItemClass::Of<TTestItem>())
        : TMetaItemsCollection(owner, itemClass) {}

    void LoadItems() override
    {
        ++ItemLoads;
        if (Reenter)
            Refresh();
        if (FailLoad)
            throw Exception("catalog read failed");
        Clear();
        Merge();
    }
    void LoadNames() override
    {
        ++NameLoads;
        int n = Merge();
        while (Count() > n)
            Delete(Count() - 1);
    }
    bool IsCaseSensitive() const override { return CaseSensitive; }

    std::vector<TRow> Rows;
    int ItemLoads = 0;
    int NameLoads = 0;
    bool Reenter = false;
    bool FailLoad = false;
    bool CaseSensitive = true;

private:
    int Merge()
    {
        int position = 0;
        for (const auto& row : Rows)
            MergeItem(position++, row.Name, row.Owner);
        return position;
    }
};

class TTestTable : public TMetaTable {
public:
    using TMetaTable::TMetaTable;
    int Loads = 0;
    void Load() override
    {
        ++Loads;
        TMetaTable::Load();
    }

protected:
    std::unique_ptr<TMetaFields> CreateFields() override
    {
        return std::make_unique<TMetaFields>(this, TMetaItemClass::Of<TMetaField>());
    }
};

// A database with switchable owner names, owner tracking, refresh interval and connection.
class TTestDatabase : public TManagerDatabase {
public:
    explicit TTestDatabase(TMetaNamedItemCollection* collection = nullptr) : TManagerDatabase(collection) {}

    bool UsesOwnerNames(const TMetaNamedItemCollection&) const override { return OwnerNames; }
    bool TracksOwnerChanges() const override { return TrackOwners; }
    std::string GetNameFormat() const override { return NameFormat; }
    std::uint32_t GetRefreshInterval() const override { return Interval; }
    bool Connect() override
    {
        ++Connects;
        if (!TManagerDatabase::Connect())
            return false;
        FConnected = true;
        return true;
    }
    bool Disconnect() override
    {
        Log.push_back("disconnect");
        return TManagerDatabase::Disconnect();
    }

    bool OwnerNames = false;
    bool TrackOwners = false;
    std::string NameFormat = "%s";
    std::uint32_t Interval = DefaultRefreshInterval;
    int Connects = 0;
    std::vector<std::string> Log;

protected:
    std::unique_ptr<TMetaTables> CreateTables() override
    {
        return std::make_unique<TMetaTables>(this, TMetaItemClass::Of<TTestTable>());
    }
};

class TTestRepository : public TMetaRepository {
protected:
    std::unique_ptr<TMetaDatabases> CreateDatabases() override
    {
        return std::make_unique<TManagerDatabases>(this, TMetaItemClass::Of<TTestDatabase>());
    }
};

// Kinds of a log as a compact text: "4:T 3:T".
inline std::string LogText(const TMetaObject& object)
{
    std::string out;
    const TModifyList& log = object.GetModifyList();
    for (int i = 0; i < log.Count(); ++i) {
        if (!out.empty())
            out += " ";
        out += std::to_string(log.GetItem(i)->Kind) + ":" + log.GetItem(i)->Text;
    }
    return out;
}

} // namespace orvex::test
