/*
 * Exercises the behaviour that metadata objects and collections share: the change log, dropping
 * and reverting, timed reloads, merging of loads, lookups and name routines. A typical test takes
 * a TFixture, whose saved database owns a list filled from rows, changes the items or the rows,
 * and refreshes. Results are read from LogText, which gives entries such as 4:T (kind and text),
 * and from load counters that tell whether a read took place. Timed tests create their TTestClock
 * before the fixture, because the first load in its constructor is already stamped. Hooks and the
 * language table are global and have to be reset after use.
 */
#include "MetaTestSupport.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaText.h"

using namespace orvex;
using namespace orvex::test;

namespace {

// A database (already saved) owning a test collection filled from rows.
struct TFixture {
    TTestDatabase Database;
    TTestCollection Items{&Database};

    explicit TFixture(std::vector<TRow> rows = {{"T", "dbo"}})
    {
        Database.SetName("db");
        Database.ClearModifications(false);
        Items.Rows = std::move(rows);
        // Items read by Refresh start with an empty log, as objects known to the server, whereas
        // items made by Add start with a create entry.
        Items.Refresh();
    }
    TTestItem* Item(int i) { return static_cast<TTestItem*>(Items.GetItem(i)); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Change kinds and the log

TEST(MetaChangeLog, EachKindOnALoadedObject)
{
    struct TCase {
        const char* What;
        std::function<void(TTestItem&)> Apply;
        const char* Log; // after "4:T" was recorded
    };
    // The log holds 4:T before each case, so a kind either replaces it or is appended. A drop
    // replaces what was there; loaded, saved and reverted empty the log. Altered and definition
    // are held once, the latter even when the second text differs, while script lines pile up in
    // order.
    const std::vector<TCase> cases = {
        {"dropped clears the rest", [](TTestItem& o) { o.AddModification(mkDropped); }, "2:T"},
        {"renamed keeps the old name", [](TTestItem& o) { o.SetName("U"); }, "4:T 3:T"},
        {"altered twice is one entry", [](TTestItem& o) { o.AddModification(mkAltered); }, "4:T"},
        {"child removed keeps its script", [](TTestItem& o) { o.AddRemovedChild("DROP c"); }, "4:T 5:DROP c"},
        {"loaded empties", [](TTestItem& o) { o.AddModification(mkLoaded); }, ""},
        {"saved empties", [](TTestItem& o) { o.AddModification(mkSaved); }, ""},
        {"reverted empties", [](TTestItem& o) { o.AddModification(mkReverted); }, ""},
        {"none is never recorded", [](TTestItem& o) { o.AddModification(mkNone); }, "4:T"},
        {"nine is never recorded", [](TTestItem& o) { o.AddModification(mkNone2); }, "4:T"},
        {"definition once", [](TTestItem& o) { o.AddModification(mkDefinition); o.GetModifyList().AddModification(mkDefinition, "other"); }, "4:T 10:T"},
        {"comment", [](TTestItem& o) { o.AddModification(mkComment); }, "4:T 12:T"},
        {"script lines", [](TTestItem& o) { o.GetModifyList().AddModification(mkScriptLine, "a"); o.GetModifyList().AddModification(mkScriptLine, "b"); }, "4:T 11:a 11:b"},
    };
    for (const auto& c : cases) {
        TFixture f;
        TTestItem& item = *f.Item(0);
        ASSERT_EQ(LogText(item), "") << c.What;
        item.AddModification(mkAltered);
        c.Apply(item);
        EXPECT_EQ(LogText(item), c.Log) << c.What;
        EXPECT_EQ(item.GetModified(), std::string(c.Log) != "") << c.What;
    }
}

TEST(MetaChangeLog, OwnerChangeIsRecordedOnlyWhenTheDatabaseTracksIt)
{
    TFixture f;
    f.Item(0)->SetOwner("sales");
    EXPECT_EQ(LogText(*f.Item(0)), "");
    f.Database.TrackOwners = true;
    f.Item(0)->SetOwner("hr");
    EXPECT_EQ(LogText(*f.Item(0)), "13:T");
    // The owner went from dbo to sales to hr, and the first step was not recorded. The old owner
    // is still dbo, the one the item was loaded with, and not sales.
    EXPECT_EQ(f.Item(0)->PendingOldOwner(), "dbo");
    f.Item(0)->SetOwner("hr");
    EXPECT_EQ(LogText(*f.Item(0)), "13:T");
}

TEST(MetaChangeLog, NewObjectAcceptsOnlyDropChildAndComment)
{
    TFixture f;
    TTestItem* item = static_cast<TTestItem*>(f.Items.Add());
    EXPECT_TRUE(item->IsNew());
    // The create entry has an empty text because Add gives no name. It stands for the whole
    // object, so the rename and the alter that follow add nothing; a comment and a removed child
    // are appended, and a drop replaces the lot under the current name N.
    EXPECT_EQ(LogText(*item), "1:");
    item->SetName("N");
    item->AddModification(mkAltered);
    EXPECT_EQ(LogText(*item), "1:");
    item->AddModification(mkComment);
    item->AddRemovedChild("DROP x");
    EXPECT_EQ(LogText(*item), "1: 12:N 5:DROP x");
    item->AddModification(mkDropped);
    EXPECT_EQ(LogText(*item), "2:N");
    EXPECT_EQ(item->LastModification(), mkDropped);
}

TEST(MetaChangeLog, EmptyTextIsRejectedExceptForCreateAndComment)
{
    TModifyList log;
    // AddModification returns the index of the new entry, or -1 when nothing was added. The second
    // comment gives -1 because one is already there, not because its text is empty.
    EXPECT_EQ(log.AddModification(mkAltered, ""), -1);
    EXPECT_EQ(log.AddModification(mkChildRemoved, ""), -1);
    EXPECT_EQ(log.AddModification(mkComment, ""), 0);
    EXPECT_EQ(log.AddModification(mkComment, ""), -1);
    EXPECT_EQ(log.IndexOfModification(mkComment), 0);
    EXPECT_FALSE(log.HasModification(mkAltered));
}

TEST(MetaChangeLog, RenamesAndOriginalName)
{
    TFixture f;
    TTestItem& item = *f.Item(0);
    item.SetName("T");
    EXPECT_EQ(LogText(item), "");
    item.SetName("  T\t");
    EXPECT_EQ(LogText(item), "") << "surrounding blanks alone are no rename";
    item.SetName(" U ");
    EXPECT_EQ(item.GetName(), "U");
    item.SetName("V");
    // Each rename stores the name it leaves: T to U gives 3:T, U to V gives 3:U. The original name
    // is therefore the text of the first rename entry, and once the log is cleared it falls back
    // to the current name V.
    EXPECT_EQ(LogText(item), "3:T 3:U");
    EXPECT_EQ(item.GetOriginalName(), "T");
    item.ClearModifications(true);
    EXPECT_EQ(LogText(item), "3:T 3:U");
    item.ClearModifications(false);
    EXPECT_EQ(item.GetOriginalName(), "V");
}

TEST(MetaChangeLog, NothingIsRecordedWhileAnythingAboveIsLoading)
{
    TTestRepository repository;
    TMetaDatabase* database = repository.AddDatabase();
    EXPECT_EQ(LogText(*database), "") << "an added database is not new";
    database->SetName("db");
    EXPECT_EQ(LogText(*database), "") << "a rename needs the old name as its text";

    repository.Loading = true;
    database->SetLogin("sa");
    EXPECT_EQ(LogText(*database), "");
    database->AddModification(mkLoaded); // still empties the log
    repository.Loading = false;

    // A table being reloaded: its columns record nothing.
    TMetaTable* table = database->GetTables()->Add();
    table->ClearModifications(false);
    TMetaField* field = table->GetFields()->Add();
    EXPECT_EQ(LogText(*field), "1:");
    field->ClearModifications(false);
    // Values do change while the table loads, only the log stays still. The field is loading
    // because its table is. The next change is recorded under the new name, which was set during
    // the load.
    table->SetState(osLoading);
    field->SetSize(10);
    field->SetName("renamed");
    EXPECT_TRUE(field->IsLoading());
    EXPECT_EQ(LogText(*field), "");
    table->SetState(0);
    field->SetSize(20);
    EXPECT_EQ(LogText(*field), "4:renamed");
}

TEST(MetaChangeLog, SetLoginTwiceRecordsOneChangeAndHostNone)
{
    TTestDatabase database;
    database.SetName("db");
    database.ClearModifications(false);
    database.SetHost("srv");
    EXPECT_EQ(LogText(database), "");
    database.SetLogin("sa");
    database.SetLogin("sa");
    database.SetPassword("pw");
    EXPECT_EQ(LogText(database), "4:db");
}

// ---------------------------------------------------------------------------------------------
// Dropping, reverting, loading

// A list of the database's catalog that names the database as its owner without being an
// object's own collection (as the servers' dependency and catalog lists do).
class TOwnerNamingList : public TRefreshableMetaCollection {
public:
    explicit TOwnerNamingList(TMetaPersistent* owner)
        : TRefreshableMetaCollection(TMetaItemClass::Of<TTestItem>()), FOwner(owner) {}
    // The base class gets no owner, so only this method names the database. The test below expects
    // an item of this list to have no parent, no repository and no share in the database's loading
    // state.
    TMetaPersistent* GetOwner() const override { return FOwner; }
    void LoadNames() override {}

private:
    TMetaPersistent* FOwner;
};

TEST(MetaObjectLife, ParentAndDatabaseAreTheObjectsOwningTheItemsOwnCollection)
{
    TTestRepository repository;
    auto* database = static_cast<TTestDatabase*>(repository.AddDatabase());
    TMetaTable* table = database->GetTables()->Add();
    TMetaField* field = table->GetFields()->Add();
    TTestCollection itemsOfAnItem(field);
    TMetaNamedItem* itemOfAnItem = itemsOfAnItem.Add();
    TTestCollection itemsOfTheRepository(&repository);
    TMetaNamedItem* itemOfTheRepository = itemsOfTheRepository.Add();
    TOwnerNamingList list(database);
    TMetaNamedItem* listed = list.Add();
    TTestItem orphan(nullptr);

    // Loading: whether the item is loading while the database, or the table, is.
    struct TCase {
        const char* Name;
        TMetaNamedItem* Item;
        TMetaObject* Parent;
        TMetaRepository* Repository;
        TMetaDatabase* Database; // the item's database (the database itself: not an item)
        bool LoadsWithTheDatabase;
        bool LoadsWithTheTable;
    };
    // Parents are metadata objects, so the database has none although it has a repository. Loading
    // spreads downwards only: the table's state reaches its field and the item below it, but not
    // the database.
    const TCase cases[] = {
        {"database in the repository", database, nullptr, &repository, nullptr, true, false},
        {"table in the database", table, database, &repository, database, true, true},
        {"field in the table", field, table, &repository, database, true, true},
        {"item of an item", itemOfAnItem, field, &repository, database, true, true},
        {"item of a collection the repository owns", itemOfTheRepository, nullptr, &repository, nullptr, false, false},
        {"item of a list naming the database", listed, nullptr, nullptr, nullptr, false, false},
        {"item outside any collection", &orphan, nullptr, nullptr, nullptr, false, false},
    };
    for (const TCase& c : cases) {
        auto* object = dynamic_cast<TMetaObject*>(c.Item);
        ASSERT_NE(object, nullptr) << c.Name;
        EXPECT_EQ(object->GetParentObject(), c.Parent) << c.Name;
        EXPECT_EQ(object->GetRepository(), c.Repository) << c.Name;
        if (auto* item = dynamic_cast<TMetaItem*>(object)) {
            EXPECT_EQ(item->GetDatabase(), c.Database) << c.Name;
        }
        EXPECT_FALSE(object->IsLoading()) << c.Name;
        // One state at a time is raised and then set back to 0, so that the next case starts with
        // nothing loading.
        database->SetState(osLoading);
        EXPECT_EQ(object->IsLoading(), c.LoadsWithTheDatabase) << c.Name;
        database->SetState(0);
        table->SetState(osLoading);
        EXPECT_EQ(object->IsLoading(), c.LoadsWithTheTable) << c.Name;
        table->SetState(0);
    }
}

TEST(MetaObjectLife, DroppedChildPutsItsScriptInTheParent)
{
    TFixture f;
    TTestCollection children(f.Item(0));
    children.Rows = {{"c1", ""}, {"c2", ""}};
    children.Refresh();
    children.Add()->SetName("fresh");

    // A child that only existed in the model leaves nothing to drop on the server.
    children.DeleteItem(2, true);
    EXPECT_EQ(LogText(*f.Item(0)), "");
    // Deleting without the drop flag records nothing.
    children.DeleteItem(1, false);
    EXPECT_EQ(LogText(*f.Item(0)), "");
    // A child read from the server: the parent's log gets the child's own change script,
    // rendered by the derived class after the drop was recorded.
    children.DeleteItem(0, true);
    // Kind 5 is a removed child and 2:c1 is its text: the child's own log, 2 for dropped, as the
    // test class renders its script.
    EXPECT_EQ(LogText(*f.Item(0)), "5:2:c1");
    EXPECT_EQ(children.Count(), 0);
    EXPECT_TRUE(f.Item(0)->GetModified());
}

TEST(MetaObjectLife, RevertRestoresNameAndOwnerAndReloads)
{
    TFixture f;
    f.Database.TrackOwners = true;
    TTestItem& item = *f.Item(0);
    // With owner tracking on, the log now gets a rename, an owner change and an alter. Revert
    // brings back T and dbo, reads the object once and leaves an empty log.
    item.SetName("U");
    item.SetOwner("sales");
    item.AddModification(mkAltered);
    item.Revert();
    EXPECT_EQ(item.GetName(), "T");
    EXPECT_EQ(item.GetOwner(), "dbo");
    EXPECT_EQ(item.Loads, 1);
    EXPECT_EQ(LogText(item), "");
    EXPECT_TRUE(item.IsLoaded());

    TTestItem* fresh = static_cast<TTestItem*>(f.Items.Add());
    fresh->Revert();
    EXPECT_EQ(fresh->Loads, 0) << "a new object is not read back";
    EXPECT_EQ(LogText(*fresh), "");
}

TEST(MetaObjectLife, FailedReloadKeepsStampAndClearsLoading)
{
    TTestClock clock;
    TFixture f;
    TTestItem& item = *f.Item(0);
    std::uint32_t stamp = item.LoadTimeStamp();
    item.FailLoad = true;
    // Time moves on so that a stamp taken by the failed load would differ from the old one.
    clock.Now += 5000;
    EXPECT_THROW(item.Reload(), Exception);
    EXPECT_FALSE(item.IsLoading());
    EXPECT_EQ(item.LoadTimeStamp(), stamp);
}

// ---------------------------------------------------------------------------------------------
// Freshness with the injected clock

TEST(MetaFreshness, ObjectReloadsOnlyPastItsInterval)
{
    struct TCase {
        std::int64_t Age; // now - stamp
        bool Reloads;
    };
    // Both limits are inclusive. At age 900 the item is still fresh and at 901 it is read again; a
    // clock that ran back is tolerated up to 2000, and at 2001 the item counts as stale.
    const std::vector<TCase> cases = {
        {0, false}, {800, false}, {900, false}, {901, true}, {1000, true},
        {-2000, false}, {-2001, true}, {-3000, true},
    };
    for (const auto& c : cases) {
        TTestClock clock(1000000);
        TFixture f;
        TTestItem& item = *f.Item(0);
        item.Reload();
        ASSERT_EQ(item.Loads, 1);
        // Counted from the item's own stamp, so the age is exact. The sum is made in 64 bits so
        // that a negative age is a plain subtraction, and the start of 1000000 keeps the result
        // above zero.
        clock.Now = static_cast<std::uint32_t>(static_cast<std::int64_t>(item.LoadTimeStamp()) + c.Age);
        item.ReloadIfExpired();
        EXPECT_EQ(item.Loads, c.Reloads ? 2 : 1) << "age " << c.Age;
    }
}

TEST(MetaFreshness, IntervalComesFromTheParentChain)
{
    TTestClock clock(5000);
    TFixture f;
    f.Database.Interval = 4500;
    EXPECT_EQ(f.Item(0)->GetRefreshInterval(), 4500u);
    EXPECT_EQ(f.Items.GetRefreshInterval(), 4500u);
    f.Item(0)->Reload();
    // The item takes 4500 from the database, so after 4000 it is still fresh, although the usual
    // limit of 900 has long passed.
    clock.Now += 4000;
    f.Item(0)->ReloadIfExpired();
    EXPECT_EQ(f.Item(0)->Loads, 1);

    TTestItem orphan(nullptr);
    EXPECT_EQ(orphan.GetRefreshInterval(), DefaultRefreshInterval);
    EXPECT_FALSE(orphan.IsLoaded());
}

TEST(MetaFreshness, StampAcrossTheCounterWrapIsStale)
{
    // 0xFFFFFF00 is 4294967040, 256 below the wrap. At 100 only 356 ticks have really passed, but
    // the plain difference is -4294966940, far beyond the tolerated -2000, so the list is read
    // again. ItemLoads goes from 1 to 2 because the fixture's constructor made the first load.
    TTestClock clock(0xFFFFFF00u);
    TFixture f;
    clock.Now = 100; // the counter wrapped: a huge negative distance
    f.Items.RefreshIfExpired();
    EXPECT_EQ(f.Items.ItemLoads, 2);
}

TEST(MetaFreshness, CollectionRefreshIfExpired)
{
    TTestClock clock(50000);
    TFixture f;
    ASSERT_EQ(f.Items.ItemLoads, 1);
    EXPECT_EQ(f.Item(0)->LoadTimeStamp(), f.Items.ItemsTimeStamp()) << "items share the collection's stamp";
    // Age 800 is within the limit; 200 more make 1000 and cause the second load. RefreshIfNeeded
    // reads only a list that is not loaded: ResetLoaded(true) does not bring that about,
    // ResetLoaded() does.
    clock.Now += 800;
    f.Items.RefreshIfExpired();
    EXPECT_EQ(f.Items.ItemLoads, 1);
    clock.Now += 200;
    f.Items.RefreshIfExpired();
    EXPECT_EQ(f.Items.ItemLoads, 2);
    f.Items.RefreshIfNeeded();
    EXPECT_EQ(f.Items.ItemLoads, 2);
    f.Items.ResetLoaded(true);
    f.Items.RefreshIfNeeded();
    EXPECT_EQ(f.Items.ItemLoads, 2);
    f.Items.ResetLoaded();
    EXPECT_FALSE(f.Items.GetLoaded());
    f.Items.RefreshIfNeeded();
    EXPECT_EQ(f.Items.ItemLoads, 3);
}

// ---------------------------------------------------------------------------------------------
// Refreshing collections

TEST(MetaRefresh, ReentryFailureIncompleteAndNewOwner)
{
    TFixture f;
    // Makes the load call Refresh on its own list. The counter stands at 1 from the fixture and
    // must reach 2; an inner load would make it 3.
    f.Items.Reenter = true;
    f.Items.Refresh();
    EXPECT_EQ(f.Items.ItemLoads, 2) << "the inner Refresh did nothing";
    f.Items.Reenter = false;

    // Without this the earlier successful load would still count, and GetLoaded could not show
    // that the failed one left no stamp.
    f.Items.ResetLoaded();
    f.Items.FailLoad = true;
    EXPECT_THROW(f.Items.Refresh(), Exception);
    EXPECT_FALSE(f.Items.IsLoading());
    EXPECT_FALSE(f.Items.GetLoaded()) << "no stamp after a failed load";
    f.Items.FailLoad = false;
    f.Items.Refresh();
    EXPECT_TRUE(f.Items.GetLoaded());
    f.Items.SetIncomplete(true);
    EXPECT_FALSE(f.Items.GetLoaded());
    EXPECT_FALSE(f.Items.GetNamesLoaded());
    f.Items.RefreshIfNeeded();
    EXPECT_TRUE(f.Items.GetLoaded()) << "a complete load clears the mark";

    // The collections of a new object are not read.
    TTestItem* fresh = static_cast<TTestItem*>(f.Items.Add());
    // The owner is new and so unknown to the server: neither the items nor the names are asked
    // for.
    TTestCollection children(fresh);
    children.RefreshIfNeeded();
    children.RefreshNamesIfNeeded();
    EXPECT_EQ(children.ItemLoads + children.NameLoads, 0);
}

TEST(MetaRefresh, RepositoryHearsFirstAndNamesOnlyLoads)
{
    TTestRepository repository;
    TMetaDatabase* database = repository.AddDatabase();
    TTestCollection items(database);
    items.Rows = {{"a", ""}};
    std::vector<std::string> heard;
    repository.OnRefresh = [&](TRefreshableMetaCollection& c, bool first, bool namesOnly) {
        EXPECT_EQ(&c, &items);
        EXPECT_TRUE(c.IsLoading()) << "told while still loading";
        heard.push_back(std::string(first ? "first" : "again") + (namesOnly ? "/names" : "/items"));
    };
    // Four calls give three messages, because RefreshNamesIfNeeded finds the names loaded. The
    // first load is the one reported as first, even though it brought names and the items came
    // with the next.
    items.RefreshNames();
    items.RefreshNamesIfNeeded();
    items.Refresh();
    items.Refresh();
    EXPECT_EQ(heard, (std::vector<std::string>{"first/names", "again/items", "again/items"}));
    EXPECT_EQ(items.CountAtRefresh(), 1);
    EXPECT_FALSE(items.GetModified());
    items.Add();
    EXPECT_TRUE(items.GetModified());
}

// ---------------------------------------------------------------------------------------------
// Merging loads

TEST(MetaMerge, NamesOnlyReloadKeepsTheSameObjects)
{
    TFixture f({{"a", "dbo"}, {"b", "dbo"}, {"c", "dbo"}});
    TMetaItem* a = f.Items.GetItem(0);
    TMetaItem* c = f.Items.GetItem(2);
    a->SetComment("details kept");
    // The merge walks the rows: a is in place, c is found one further on and b before it is
    // deleted, and d is found nowhere and inserted at 2. Kept items stay the same objects, so
    // pointers to them and details such as the comment survive.
    f.Items.Rows = {{"a", "dbo"}, {"c", "dbo"}, {"d", "dbo"}};
    f.Items.RefreshNames();
    ASSERT_EQ(f.Items.Count(), 3);
    EXPECT_EQ(f.Items.GetItem(0), a);
    EXPECT_EQ(f.Items.GetItem(1), c);
    EXPECT_EQ(f.Items.GetItem(2)->GetName(), "d");
    EXPECT_EQ(a->GetComment(), "details kept");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LogText(*f.Items.GetItem(i)), "") << "no drop or create while loading";
    EXPECT_TRUE(f.Items.GetNamesLoaded());
}

TEST(MetaMerge, WantedItemAheadDeletesTheStaleOnesBetween)
{
    TFixture f({{"a", ""}, {"x", ""}, {"y", ""}, {"b", ""}, {"c", ""}});
    TMetaItem* b = f.Items.GetItem(3);
    // b is wanted at position 1 and found at 3, so x and y at 1 and 2 are deleted and b moves up.
    f.Items.Rows = {{"a", ""}, {"b", ""}, {"c", ""}};
    f.Items.RefreshNames();
    ASSERT_EQ(f.Items.Count(), 3);
    EXPECT_EQ(f.Items.GetItem(1), b);
    EXPECT_EQ(f.Items.GetItem(2)->GetName(), "c");
    EXPECT_EQ(LogText(f.Database), "") << "stale items go without a drop in the parent";
}

TEST(MetaMerge, OrderAndOwnerMatterAndFullLoadsMakeNewObjects)
{
    TFixture f({{"a", "dbo"}, {"a", "hr"}});
    f.Items.GetItem(0)->Tag = 1;
    f.Items.GetItem(1)->Tag = 2;
    f.Items.Rows = {{"a", "hr"}, {"a", "dbo"}};
    f.Items.RefreshNames();
    EXPECT_EQ(f.Items.GetItem(0)->GetOwner(), "hr");
    EXPECT_EQ(f.Items.GetItem(0)->Tag, 2);
    EXPECT_EQ(f.Items.GetItem(1)->GetOwner(), "dbo");
    EXPECT_EQ(f.Items.GetItem(1)->Tag, 0) << "the hr row came first, so the dbo item before it was deleted";

    // Unlike a names-only load, this one replaces the objects, so pointers to items must be
    // fetched again afterwards.
    f.Items.Refresh();
    EXPECT_EQ(f.Items.Count(), 2);
    EXPECT_EQ(f.Items.GetItem(0)->Tag, 0) << "a full load reads every item anew";

    // Outside a names-only load MergeItem inserts at the position.
    f.Items.MergeItem(1, "m", "dbo");
    EXPECT_EQ(f.Items.GetItem(1)->GetName(), "m");
    EXPECT_EQ(f.Items.Count(), 3);
    EXPECT_THROW(f.Items.MergeItem(9, "z", ""), EMetaListError);
}

// ---------------------------------------------------------------------------------------------
// Finding items

TEST(MetaFind, CaseRulesExactSpellingWinsElseTheLastMatch)
{
    TFixture f({{"abc", "dbo"}, {"ABC", "dbo"}, {"Abc", "hr"}});
    f.Items.CaseSensitive = false;
    // Both abc and Abc also match when case is ignored, but the exact spelling at 1 wins over the
    // later match at 2.
    EXPECT_EQ(f.Items.Find("ABC", "", false), f.Items.GetItem(1));
    EXPECT_EQ(f.Items.Find("aBC", "", false), f.Items.GetItem(2)) << "no exact spelling: the last match";
    f.Items.CaseSensitive = true;
    EXPECT_EQ(f.Items.Find("aBC", "", false), nullptr);
    EXPECT_EQ(f.Items.Find("aBC", "", true), f.Items.GetItem(2));
    EXPECT_EQ(f.Items.FindByNameAndOwner("abc", "hr"), f.Items.GetItem(0)) << "owner ignored without owner names";

    f.Database.OwnerNames = true;
    EXPECT_EQ(f.Items.FindByNameAndOwner("Abc", "hr"), f.Items.GetItem(2));
    // abc exists under dbo and Abc under hr; with case and owner both in force, neither fits.
    EXPECT_EQ(f.Items.FindByNameAndOwner("abc", "hr"), nullptr);
    EXPECT_EQ(f.Items.IndexOfNameAndOwner("ABC", "dbo"), 1);
    EXPECT_EQ(f.Items.IndexOfNameAndOwner("zzz", ""), -1);
}

TEST(MetaFind, FindByNameSplitsOwnerQualifiedTexts)
{
    TFixture f({{"orders", "dbo"}, {"orders", "a.b"}, {"f(x.y)", "dbo"}, {"plain.name", ""}});
    f.Database.OwnerNames = true;
    EXPECT_EQ(f.Items.FindByName("dbo.orders"), f.Items.GetItem(0));
    // ExtractNamePart cuts at the first dot and would give b.orders, so the lookup cannot rely on
    // that split alone and has to find the owner a.b as well.
    EXPECT_EQ(f.Items.FindByName("a.b.orders"), f.Items.GetItem(1)) << "an owner holding a dot";
    EXPECT_EQ(f.Items.FindByName("f(x.y)"), f.Items.GetItem(2)) << "a dot after '(' does not split";
    EXPECT_EQ(f.Items.FindByName("orders"), f.Items.GetItem(0));
    EXPECT_EQ(f.Items.IndexOfName("x.orders"), -1);
    f.Database.OwnerNames = false;
    // With owner names off the text is taken whole, so a dot belongs to the name and dbo.orders
    // finds nothing.
    EXPECT_EQ(f.Items.FindByName("plain.name"), f.Items.GetItem(3));
    EXPECT_EQ(f.Items.FindByName("dbo.orders"), nullptr);
}

TEST(MetaFind, LowerCaseNameAndNearIndex)
{
    std::vector<TRow> rows;
    for (int i = 0; i < 80; ++i)
        rows.push_back({"t" + std::to_string(i), "dbo"});
    rows[3].Name = "Orders";
    TFixture f(rows);
    EXPECT_EQ(FindItemByLowerCaseName(f.Items, "orders"), f.Items.GetItem(3));
    // Item names are lowered for the comparison but the searched text is not, so the caller has to
    // pass lower case.
    EXPECT_EQ(FindItemByLowerCaseName(f.Items, "Orders"), nullptr);

    // The last argument is a guess at the index. A near miss is still found, a far one goes to the
    // full lookup, and a guess of -1 is accepted. An empty owner matches the dbo items, while the
    // wrong owner hr gives -1 even with the guess 69 right beside t70.
    EXPECT_EQ(FindItemNearIndex(f.Items, "t10", "dbo", 10), 10);
    EXPECT_EQ(FindItemNearIndex(f.Items, "t10", "dbo", 11), 10) << "one past: backward search";
    EXPECT_EQ(FindItemNearIndex(f.Items, "t70", "", 10), 70) << "60 ahead: the full lookup";
    f.Database.OwnerNames = true;
    EXPECT_EQ(FindItemNearIndex(f.Items, "t70", "hr", 69), -1);
    EXPECT_EQ(FindItemNearIndex(f.Items, "t5", "", -1), 5);
}

TEST(MetaFind, QualifiedNamesUseTheDatabaseFormat)
{
    TFixture f(std::vector<TRow>{{"Ord]ers", "dbo"}});
    // The closing bracket inside the name is doubled, Ord]ers to Ord]]ers, so that it does not end
    // the quoted name early. Owner and name are quoted apart, with the dot between them, and the
    // owner appears only when the database uses owner names.
    f.Database.NameFormat = "[%s]";
    EXPECT_EQ(f.Item(0)->GetQualifiedName(true), "[Ord]]ers]");
    f.Database.OwnerNames = true;
    EXPECT_EQ(f.Item(0)->GetQualifiedName(false), "dbo.Ord]ers");
    EXPECT_EQ(f.Item(0)->GetQualifiedName(true), "[dbo].[Ord]]ers]");
}

TEST(MetaFind, MoveToSortedPosition)
{
    // The list need not be sorted: the target is the place before the first name that sorts after
    // the item. For ab that is b at 0, though a stands further down.
    TFixture f({{"b", ""}, {"c", ""}, {"a", ""}});
    TMetaItem* c = f.Items.GetItem(1);
    EXPECT_EQ(f.Items.MoveToSortedPosition(f.Items.GetItem(0)), f.Items.GetItem(0)) << "already before c";
    EXPECT_EQ(f.Items.MoveToSortedPosition(c), c) << "nothing sorts after c";

    TMetaItem* added = f.Items.Add();
    added->SetName("ab");
    // When the item does move, a copy is inserted and the original is removed, which is why the
    // count stays at 4. Use the returned pointer from here on.
    TMetaNamedItem* moved = f.Items.MoveToSortedPosition(added);
    EXPECT_NE(moved, added);
    EXPECT_EQ(f.Items.IndexOf(moved), 0) << "before b, the first name that sorts after it";
    EXPECT_EQ(moved->GetName(), "ab");
    EXPECT_TRUE(static_cast<TMetaObject*>(moved)->IsNew()) << "the copy is still to be created";
    EXPECT_EQ(f.Items.Count(), 4);
}

// ---------------------------------------------------------------------------------------------
// Name routines

TEST(MetaNames, QuoteDottedName)
{
    struct TCase {
        const char* Name;
        char Open;
        // 0 means that the opening character also closes.
        char Close;
        const char* Quoted;
    };
    // Names are split at dots outside quotes, empty parts are dropped, and closing quote
    // characters inside a part are doubled. A part that is already quoted stays as it is only if
    // its inner quotes are doubled: 'a''b' is kept, while 'a'b' has a single one inside, so its
    // three quotes are doubled and a new pair is put around them.
    const std::vector<TCase> cases = {
        {"dbo.Orders", '\'', 0, "'dbo'.'Orders'"},
        {"O'Brien", '\'', 0, "'O''Brien'"},
        {"", '\'', 0, ""},
        {"a..b.", '\'', 0, "'a'.'b'"},
        {"'dbo'.'Orders'", '\'', 0, "'dbo'.'Orders'"},
        {"'dbo'.Orders", '\'', 0, "'dbo'.'Orders'"},
        {"'a''b'", '\'', 0, "'a''b'"},
        // Beginning with a quote is not enough: the part must be well formed.
        {"'abc", '\'', 0, "'''abc'"},
        {"'a'b'", '\'', 0, "'''a''b'''"},
        {"'x' OR 1=1 --", '\'', 0, "'''x'' OR 1=1 --'"},
        {"'a.b'.c", '\'', 0, "'a.b'.'c'"},
        {"[a]]b].c]d", '[', ']', "[a]]b].[c]]d]"},
        {"''", '\'', 0, "''''''"},       // an empty quoted name is quoted again
        {"[].t", '[', ']', "[[]]].[t]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteDottedName(c.Name, c.Open, c.Close), c.Quoted) << c.Name;
}

TEST(MetaNames, SplitAndQualify)
{
    struct TCase {
        const char* Text;
        const char* Owner;
        const char* Name;
    };
    // The split is at the first dot, so a.b.c gives a and b.c. A trailing dot leaves no name, so
    // dbo. stays whole, and a dot after an opening parenthesis does not split.
    const std::vector<TCase> cases = {
        {"dbo.t", "dbo", "t"}, {"t", "", "t"},     {"dbo.", "", "dbo."},
        {"f(a.b)", "", "f(a.b)"}, {"a.b.c", "a", "b.c"}, {".t", "", "t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractOwnerPart(c.Text), c.Owner) << c.Text;
        EXPECT_EQ(ExtractNamePart(c.Text), c.Name) << c.Text;
    }
    EXPECT_EQ(ExtractNamePart("own::n", "::"), "n");
    EXPECT_EQ(QualifyName("t", "dbo"), "dbo.t");
    EXPECT_EQ(QualifyName("t", ""), "t");
    EXPECT_EQ(QualifyName("", "dbo"), "");
}

TEST(MetaNames, HooksAndTexts)
{
    EXPECT_EQ(TranslateMetaString("k", "default"), "default");
    // The hook answers by writing to its last argument. Once nullptr has removed it, an entry in
    // the language table is used; a key that has neither yields the default.
    SetTranslateMetaStringHook([](const std::string& id, const std::string&, std::string& text) {
        if (id == "k")
            text = "translated";
    });
    EXPECT_EQ(TranslateMetaString("k", "default"), "translated");
    SetTranslateMetaStringHook(nullptr);
    SetLanguageText("k", "from the language table");
    EXPECT_EQ(TranslateMetaString("k", "default"), "from the language table");
    ClearLanguageTable();

    TTestDatabase database;
    EXPECT_EQ(RequestDatabasePassword(database), "");
    SetPasswordRequestHook([](TMetaDatabase&) { return std::string("secret"); });
    EXPECT_EQ(RequestDatabasePassword(database), "secret");
    SetPasswordRequestHook(nullptr);

    EXPECT_EQ(FormatMetaText("Item '%s' is %s%%", {"a", "gone"}), "Item 'a' is gone%");
    // Each %s takes the next argument and %% becomes a single percent sign; when the arguments run
    // out, the remaining %s stays in the text.
    EXPECT_EQ(FormatMetaText("%s and %s", {"one"}), "one and %s");
}

TEST(MetaCollections, ListErrorsAndAssign)
{
    TFixture f({{"a", "dbo"}, {"b", "hr"}});
    EXPECT_THROW(f.Items.GetItem(2), EMetaListError);
    EXPECT_THROW(f.Items.GetItem(-1), EMetaListError);
    EXPECT_THROW(f.Items.DeleteItem(5, true), EMetaListError);
    EXPECT_THROW(f.Database.GetObjectCollection(0), EMetaListError);
    EXPECT_EQ(f.Database.GetObjectCollectionCount(), 0);

    TTestCollection copy(&f.Database);
    f.Item(1)->SetSystemObject(true);
    f.Item(1)->Tag = 7;
    // Assign builds TTestItem objects again, not bare base items, and copies their values, among
    // them the owner, the system mark and Tag.
    copy.Assign(f.Items);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetItem(1)->GetOwner(), "hr");
    EXPECT_TRUE(copy.GetItem(1)->IsSystemObject());
    EXPECT_EQ(copy.GetItem(1)->Tag, 7);
    EXPECT_NE(dynamic_cast<TTestItem*>(copy.GetItem(0)), nullptr);
}
