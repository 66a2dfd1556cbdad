/*
 * Checks how database options are decoded from catalog values, how edits become scripts, and which
 * queries fetch them, for server versions 7, 8 and 9. LoadFrom fills both the loaded and the
 * current option set; a test then edits the current set, and GetScript renders the differences for
 * the version it is given. Revert goes back to the loaded state, while AcceptChanges makes the
 * current state the new baseline. The last tests cover the argument list of routines and the
 * contents of a new repository.
 */
#include "metadata/mssql/MsOptions.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#include <gtest/gtest.h>

using namespace orvex;

TEST(MsDBOptions, LoadFromCatalogValues)
{
    TMSDBOptions o;
    // 2000: status carries torn page (16) and offline (512); category 4 = merge published
    o.LoadFrom(8, 1 | 8 | 16 | 512, 16384 | 67108864, 32 | 4, 4, "");
    for (auto opt : {msdboAutoClose, msdboTruncLogOnChkpt, msdboTornPageDetection, msdboOffline,
                     msdboAnsiNullDefault, msdboAnsiNulls, msdboAutoCreateStatistics, msdboAnsiPadding,
                     msdboMergePublish})
        EXPECT_TRUE(o.CurrentOptions.Has(opt)) << opt;
    // Category 4 means merge publishing alone; plain publishing is category 1, as in the second
    // load.
    EXPECT_FALSE(o.CurrentOptions.Has(msdboPublished));
    EXPECT_EQ(o.LoadedOptions, o.CurrentOptions);
    EXPECT_EQ(o.BrokerState, 1);

    // 2005: the same status bits no longer mean torn page or offline; status text and bits do
    o.LoadFrom(9, 16 | 512, 0, 1024 | 16384 | 2048, 1, "emergency");
    EXPECT_FALSE(o.CurrentOptions.Has(msdboTornPageDetection));
    EXPECT_FALSE(o.CurrentOptions.Has(msdboOffline));
    EXPECT_TRUE(o.CurrentOptions.Has(msdboEmergency));
    // The bits 1024, 2048 and 16384 are the ones that PropertyBits below builds from the 2005
    // flags.
    EXPECT_TRUE(o.CurrentOptions.Has(msdboPageVerifyChecksum));
    EXPECT_TRUE(o.CurrentOptions.Has(msdboAllowSnapshotIsolation));
    EXPECT_TRUE(o.CurrentOptions.Has(msdboPublished));
    EXPECT_FALSE(o.CurrentOptions.Has(msdboMergePublish));
    // The broker bit 16384 is set in this load, which gives state 0; the first load lacked it and
    // gave 1.
    EXPECT_EQ(o.BrokerState, 0);
}

TEST(MsDBOptions, ScriptBefore2005)
{
    TMSDBOptions o;
    o.LoadFrom(7, 1, 0, 0, 0, "");
    o.CurrentOptions.Include(msdboAnsiPadding);   // 7.0 has no such switch
    // The version passed to GetScript decides what can be scripted, not the one used for loading:
    // the same edit gives nothing for 7 and one statement for 8.
    EXPECT_EQ(o.GetScript(7, "Shop"), "");
    EXPECT_SQL(o.GetScript(8, "Shop"), "EXEC sp_dboption N'Shop', 'ANSI padding', 'on'\r\nGO");
    // Status bit 1 loaded this option as on, so taking it out is a difference and scripts as off.
    o.CurrentOptions.Exclude(msdboAutoClose);
    o.CurrentOptions.Include(msdboTrustworthy);   // never scripted before 2005
    EXPECT_SQL(o.GetScript(8, "O'Shop"),
              "EXEC sp_dboption N'O''Shop', 'autoclose', 'off'\r\nGO\r\n\r\n"
              "EXEC sp_dboption N'O''Shop', 'ANSI padding', 'on'\r\nGO");
    o.Revert();
    EXPECT_EQ(o.GetScript(8, "Shop"), "");
}

TEST(MsDBOptions, ScriptFrom2005)
{
    TMSDBOptions o;
    o.LoadFrom(9, 0, 0, 0, 0, "ONLINE");   // FULL recovery
    // The old switch for truncating the log has no statement of its own from 2005 on; it is
    // expressed through the recovery model.
    o.CurrentOptions.Include(msdboTruncLogOnChkpt);
    EXPECT_SQL(o.GetScript(9, "Shop"), "ALTER DATABASE [Shop]\r\nSET RECOVERY SIMPLE\r\nGO");

    o.Revert();
    // Include returns the set, so calls can be chained. Snapshot isolation gets a separate ALTER
    // DATABASE, placed ahead of the other options.
    o.CurrentOptions.Include(msdboAutoClose).Include(msdboAllowSnapshotIsolation);
    EXPECT_SQL(o.GetScript(9, "Shop"),
              "ALTER DATABASE [Shop]\r\nSET ALLOW_SNAPSHOT_ISOLATION ON\r\nGO\r\n\r\n"
              "ALTER DATABASE [Shop]\r\nSET AUTO_CLOSE ON\r\nGO");

    o.Revert();
    o.CurrentOptions.Include(msdboDefaultLocalCursor).Include(msdboSingleUser).Include(msdboParameterizationForced);
    // The broker state lives outside the option set and is compared with LoadedBrokerState. State
    // 2 scripts as NEW_BROKER.
    o.BrokerState = 2;
    // Version 0 is scripted in the 2005 form. The options share one statement, separated by
    // commas, and the closing bracket in the name is doubled.
    EXPECT_SQL(o.GetScript(0, "Sh]op"),
              "ALTER DATABASE [Sh]]op]\r\nSET CURSOR_DEFAULT LOCAL,\r\n    SINGLE_USER,\r\n"
              "    PARAMETERIZATION FORCED,\r\n    NEW_BROKER\r\nGO");
    o.AcceptChanges();
    // Puts the request for a new broker back to the loaded value, so that no difference remains to
    // be scripted.
    o.BrokerState = o.LoadedBrokerState;
    EXPECT_EQ(o.GetScript(9, "Shop"), "");
}

TEST(MsDatabaseQueries, OptionsQueriesDoubleQuotes)
{
    EXPECT_SQL(MsDatabasePropertiesSQL(7, "O'Shop"),
              "SELECT DATABASEPROPERTY(N'O''Shop', 'IsAutoCreateStatistics'), DATABASEPROPERTY(N'O''Shop', "
              "'IsAutoUpdateStatistics'), DATABASEPROPERTY(N'O''Shop', 'IsAutoShrink')");
    EXPECT_SQL(MsDatabaseRowSQL(7, "O'Shop", false),
              "SELECT d.status, d.status2, d.category, d.crdate, d.cmptlevel, d.filename FROM dbo.sysdatabases d"
              " WHERE d.name = N'O''Shop'");
    // With true as the last argument the query names master explicitly; the collation column
    // appears from version 8 on.
    EXPECT_SQL(MsDatabaseRowSQL(8, "Shop", true),
              "SELECT d.status, d.status2, d.category, d.crdate, d.cmptlevel, d.filename, "
              "DATABASEPROPERTYEX(N'Shop', 'Collation') as cln FROM master.dbo.sysdatabases d WHERE d.name = N'Shop'");
    const std::string v9 = MsDatabaseRowSQL(9, "Shop", false);
    EXPECT_NE(v9.find(", DATABASEPROPERTYEX(N'Shop', 'Status') as dbstatus, d2.is_trustworthy_on, "), std::string::npos);
    EXPECT_NE(v9.find(" FROM dbo.sysdatabases d INNER JOIN sys.databases d2 ON d.dbid = d2.database_id WHERE"),
              std::string::npos);
}

TEST(MsDatabaseQueries, PropertyBits)
{
    // 7.0: three flags land in bits 5, 4 and 3
    EXPECT_EQ(MsPropertyBitsFromFlags({1, 1, 1}, {false, false, false}), 32 | 16 | 8);
    // Six flags fill bits 5 down to 0, and a true in the second list drops the flag at its
    // position: 32, 8, 4 and 1 would be set, and the third entry removes the 8.
    EXPECT_EQ(MsPropertyBitsFromFlags({1, 0, 1, 1, 0, 1}, {false, false, true, false, false, false}), 32 | 4 | 1);
    TMs2005DatabaseFlags f;
    f.PageVerifyOption = 2;
    f.SnapshotIsolationState = 3;
    f.BrokerEnabled = true;
    EXPECT_EQ(MsPropertyBitsFrom2005Flags(f), 1024 | 2048 | 16384);
    // Other values of the two numeric fields leave their bits unset, so just the broker bit
    // remains.
    f.PageVerifyOption = 3;
    f.SnapshotIsolationState = 2;
    EXPECT_EQ(MsPropertyBitsFrom2005Flags(f), 16384);
}

#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsRepository.h"

namespace {
// Supplies the members that the argument base leaves to its subclasses, so the list can be tested
// without a procedure or function.
class TTestArgument : public TMSArgument {
public:
    using TMSArgument::TMSArgument;
    std::string GetDeclaration() const override { return GetName(); }
    std::string GetCommentSQL(const std::string&, bool) const override { return {}; }
    std::string GetCreateCommentSQL() const override { return {}; }
};
} // namespace

TEST(MsArguments, ChangesAndTypeText)
{
    // The list makes its items through this factory, both in Add and when Assign fills a copy.
    TMSArguments args(nullptr, [](TMSArguments* list) { return std::make_unique<TTestArgument>(list); });
    TMSArgument* a = args.Add();
    a->SetArgType(msftDecimal);
    a->SetSize(10);
    a->SetPrecision(2);
    EXPECT_TRUE(a->Modified);
    EXPECT_EQ(a->GetTypeText(9), "decimal(10, 2)");
    a->SetArgType(msftUserDefined);
    // The owner is stored in parentheses after the type name. Version 9 turns that into
    // sales.Phone, while version 8 shows it as stored.
    a->SetUserType("Phone (sales)");
    EXPECT_EQ(a->GetTypeText(9), "sales.Phone");
    EXPECT_EQ(a->GetTypeText(8), "Phone (sales)");
    // Blanks alone count as no comment, but a comment with text keeps its outer blanks.
    a->SetComment("   ");
    EXPECT_EQ(a->GetComment(), "");
    a->SetComment(" keep ");
    EXPECT_EQ(a->GetComment(), " keep ");
    TMSArguments copy(nullptr, [](TMSArguments* list) { return std::make_unique<TTestArgument>(list); });
    copy.Assign(args);
    EXPECT_EQ(copy.GetItem(0)->GetUserType(), "Phone (sales)");
    // Assign carries the change mark over together with the values.
    EXPECT_TRUE(copy.GetItem(0)->Modified);
}

TEST(MsRepository, ReferenceLists)
{
    TMSRepository repository;
    // These counts agree with the ones checked in MsReservedTests.cpp, so adding a word or
    // function affects both tests.
    EXPECT_EQ(repository.ReservedWords.Count(), 386);
    EXPECT_EQ(repository.Functions.Count(), 232);
    ASSERT_NE(repository.GetMsDatabases(), nullptr);
    TMSDatabase* db = repository.GetMsDatabases()->Add();
    EXPECT_EQ(repository.GetMsDatabases()->Count(), 1);
    EXPECT_EQ(db->GetRefreshInterval(), 900u);
    EXPECT_TRUE(db->GetWinAuth());
}
