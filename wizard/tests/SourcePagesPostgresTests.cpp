// The schema filter of the source pages on the two-schema PostgreSQL test database.
#include "wizard/MsWizard.h"
#include "wizard/ConnectFrames.h"
#include "wizard/SourceObjectsFrame.h"

#include "framework/BaseAppConsts.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/CoreMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <filesystem>

namespace orvex {
namespace {

TEST(SourcePagesOnPostgreSQL, SchemaFilterBlocksNextUntilChosenAndListsOnlyItsTables)
{
    testing::UseOdbcTestEnvironment();
    QTemporaryDir home;
    // The common data folder and the registry are both moved into the temporary folder before the
    // wizard is built, so that it starts without earlier settings and leaves none behind.
    qputenv("ORVEX_COMMON_DATA_DIR", home.filePath("common").toUtf8());
    SetAppConsts(AppConstsClass<TMsAppConsts>());
    TRegistryLocation::SetDefault(TRegistryLocation::InFolder(std::filesystem::path(home.path().toStdString()) / "registry"));
    {
        // The wizard lives in a block of its own, so it is destroyed while the registry location
        // it was started with is still in force.
        TfmMsWizard wizard;
        wizard.SetProgramArguments({});
        wizard.show();
        wizard.NextButton()->click();
        wizard.NextButton()->click();
        TODBCConnectFrame& frame = *wizard.ODBCConnectFrame;
        frame.cbUserODBCDSN()->setCurrentText(testing::kPostgreSqlDsn);
        frame.SetSpecAuth(true);
        frame.SetLogin(testing::kTestLogin);
        frame.SetPassword(testing::kTestPassword);
        wizard.NextButton()->click();
        ASSERT_EQ(wizard.ActivePage(), wizard.tsSourceObjectsToExtract);
        // The first entry is only a prompt, so a count above one means that at least one real
        // schema was read from the server.
        ASSERT_GT(wizard.cbSchema->count(), 1);
        EXPECT_EQ(wizard.cbSchema->itemText(0), "(Select the schema)");

        wizard.rbExtractSelected->setChecked(true);
        wizard.cbOnlyTablesFromSchema->setChecked(true);
        EXPECT_TRUE(wizard.cbSchema->isEnabled());
        // The prompt is still selected and does not count as a schema; Next becomes available only
        // with a real choice.
        EXPECT_FALSE(wizard.NextButton()->isEnabled()) << "no schema chosen";
        wizard.cbSchema->setCurrentText("shop");
        EXPECT_TRUE(wizard.NextButton()->isEnabled());
        wizard.NextButton()->click();
        ASSERT_EQ(wizard.ActivePage(), wizard.tsMigrationType);
        const TCoreTables& tables = wizard.SourceDatabase()->Tables();
        // Without this check an empty table list would let the loop below pass without comparing
        // anything.
        ASSERT_GT(tables.Count(), 0);
        for (TCoreTable* table : tables)
            EXPECT_EQ(table->NameSpace, "shop") << table->Name;
        // The tree groups the tables under their one schema node.
        QTreeWidget* tree = wizard.SelectSourceObjectsFrame->tlSourceDB();
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* schema = tree->topLevelItem(0);
        EXPECT_EQ(schema->text(0), "shop");
        // A schema whose check is undetermined is set with its tables; their fields stay.
        QTreeWidgetItem* first = schema->child(0);
        // Below a table node come its groups and below those the objects: the first group holds
        // the fields, so this is the table's first field.
        QTreeWidgetItem* firstField = first->child(0)->child(0);
        // The field is cleared first and its table after it, which leaves the schema undetermined.
        // The click on the schema then reaches one level down: the table is set again, while the
        // field keeps the state it was given here.
        wizard.SelectSourceObjectsFrame->ImportClicked(firstField);
        wizard.SelectSourceObjectsFrame->ImportClicked(first);
        EXPECT_EQ(schema->checkState(TSelectSourceObjectsFrame::tlSourceDBCheck), Qt::PartiallyChecked);
        wizard.SelectSourceObjectsFrame->ImportClicked(schema);
        EXPECT_EQ(schema->checkState(TSelectSourceObjectsFrame::tlSourceDBCheck), Qt::Checked);
        EXPECT_EQ(first->checkState(TSelectSourceObjectsFrame::tlSourceDBCheck), Qt::Checked);
        EXPECT_EQ(firstField->checkState(TSelectSourceObjectsFrame::tlSourceDBCheck), Qt::Unchecked)
            << "grandchildren keep their checks";
        // A schema node shows no details.
        tree->setCurrentItem(schema);
        EXPECT_TRUE(wizard.SelectSourceObjectsFrame->laSourceDetailsHint()->text().isEmpty());
    }
    TRegistryLocation::ResetDefault();
    // Drops modal answers that were queued but not used, so that they cannot reply to a dialog of
    // a later test.
    test::ModalSteps().clear();
}

} // namespace
} // namespace orvex
