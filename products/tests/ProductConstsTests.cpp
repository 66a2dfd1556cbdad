// The product table: the rows, their order when listed, lookup by product id.
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

using namespace orvex;

// Pins down the product table as other code sees it: which rows are listed, in what order, and
// what each row answers. The first test goes from an empty list through registration to lookups by
// id, so it must run before anything else in the process registers the table; nothing here takes
// rows off again. The second test reaches its rows through AppConstsClass and does not register
// the table itself.
TEST(ProductTable, RowsAreListedOnlyWhenAskedInTheSchedulersOrder)
{
    // Nothing lists itself at start-up.
    EXPECT_EQ(FindProductRow(2), nullptr);
    RegisterProductTable();
    RegisterProductTable(); // a second call adds nothing
    struct TRow {
        std::int32_t Id;
        const char* ShortName;
        const char* Title;
        const char* ProjectType;
        const char* Runner;
        const char* Destination;
        bool InAgent;
    };
    // Order matters: entry i is compared with list[i]. A null Runner marks a row whose class
    // supplies no runner name, so asking for it must throw.
    const TRow rows[] = {
        {4, "Quillex", "Velmora Quillex", "Velmora Quillex", "Quillex_capp.exe", "", true},
        {1, "Pernox", "Velmora Pernox", "Velmora Pernox Suite", "Pernox_capp.exe", "MySQL", true},
        {2, "Orvex", "Velmora Orvex", "Velmora Orvex Suite", "Orvex_capp", "SQL Server", true},
        {3, "Task Scheduler", "Velmora Task Scheduler", "Velmora Task Scheduler", nullptr, "", false},
        {40, "Quillms", "Velmora Quillms", "Velmora Quillex", "Quillms_capp.exe", "SQL Server", false},
        {100, "Quillora", "Velmora Quillora", "Velmora Quillex", "Quillora_capp.exe", "Oracle", false},
        {40, "Quillmy", "Velmora Quillmy", "Velmora Quillex", "Quillmy_capp.exe", "MySQL", false},
    };
    const auto& list = TAppEnumerator::List();
    // ASSERT rather than EXPECT, because the loop below would index past the end of a shorter
    // list.
    ASSERT_EQ(list.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const TBaseAppConsts& row = *list[i];
        EXPECT_EQ(row.ProductId(), rows[i].Id) << i;
        EXPECT_EQ(row.ShortProductName(), rows[i].ShortName);
        EXPECT_EQ(row.ProductTitle(), rows[i].Title);
        EXPECT_EQ(row.ProjectTypeName(), rows[i].ProjectType);
        if (rows[i].Runner)
            EXPECT_EQ(row.ConsoleRunnerFileName(), rows[i].Runner);
        else
            EXPECT_THROW(row.ConsoleRunnerFileName(), EAbstractError);
        EXPECT_EQ(row.DestinationServerName(), rows[i].Destination);
        EXPECT_EQ(row.ShowInAgent(), rows[i].InAgent);
        row.ReleaseDate(); // every row answers one
    }
    // Two rows share id 40: the first listed answers.
    EXPECT_EQ(FindProductRow(40)->ShortProductName(), "Quillms");
    // Compares addresses: the list holds the very object AppConstsClass returns, not a copy.
    EXPECT_EQ(FindProductRow(2), &AppConstsClass<TMsAppConsts>());
    EXPECT_EQ(FindProductRow(7), nullptr);
    EXPECT_EQ(TSchedulerAppConsts::ServiceName(), "VelmoraScheduler");
}

TEST(ProductTable, ConsoleCommandLinesAndClassIds)
{
    // The two classes inherit their overrides from different bases, yet both must give the same
    // text.
    for (const TBaseAppConsts* row : {&AppConstsClass<TMsAppConsts>(), &AppConstsClass<TQuillexAppConsts>()}) {
        EXPECT_EQ(row->BuildConsoleCommandLine("/p/say \"hi\".oxp", true, "/l/log.txt", true),
                  "\"/p/say \"\"hi\"\".oxp\" -log=\"/l/log.txt\" /O");
        // Without a log, the open-log flag and the file name are both ignored, so no /O appears.
        EXPECT_EQ(row->BuildConsoleCommandLine("/p/x.oxp", false, "/l.txt", true), "\"/p/x.oxp\"");
    }
    EXPECT_EQ(ProductComClassId(2), "{E1083864-7092-46F2-B640-C5912A28271C}");
    EXPECT_EQ(ProductComClassId(1), "{751EDC77-6E32-4641-9772-661310C2BB03}");
    EXPECT_EQ(ProductComClassId(4), "{A83BC1A3-7FC9-409C-9BD6-CE674A022764}");
    EXPECT_EQ(ProductComClassId(40), "");
}
