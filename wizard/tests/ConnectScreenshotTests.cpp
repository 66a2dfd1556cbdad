// Renders the connection frames and their dialogs into PNG files to be looked at
// (tools/ui-screenshots.sh).
#include "wizard/ConnectDialogs.h"
#include "wizard/ConnectFrames.h"
#include "wizard/MsConnectFrames.h"

#include "framework/ui/testing/UiTesting.h"
#include "platform/base/tests/TestEnvGuard.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

namespace orvex {
namespace {

// The fixed size makes each picture's dimensions independent of the widget's own size hint.
// EXPECT, unlike ASSERT, lets the test go on to the remaining pictures when one cannot be saved.
void ShootConnect(QWidget& w, const QString& name, int width = 560, int height = 380)
{
    w.resize(width, height);
    EXPECT_TRUE(test::SaveScreenshot(w, "connect-" + name));
    w.hide();
}

TEST(Screenshots, ConnectionFramesAndDialogs)
{
    QTemporaryDir home;
    // The registry location and both ODBC variables are redirected before the first frame is
    // built, so that the pictures show the data sources prepared here and not those of the
    // machine.
    TRegistryLocation::SetDefault(TRegistryLocation::InFolder(home.path().toStdString()));
    const QString userIni = home.filePath("odbc.ini");
    QFile ini(userIni);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[OrvexShop]\nDriver=SQLite3\nDatabase=/home/user/shop.db\n");
    // Closing writes out the buffered text; until then a reader of the ini file could find it
    // empty.
    ini.close();
    testing::TEnvGuard env;
    env.Set("ODBCSYSINI", ORVEX_TEST_ODBC_FOLDER);
    env.Set("ODBCINI", userIni.toStdString());

    TODBCConnectFrame odbc;
    odbc.cbUserODBCDSN()->setCurrentText("OrvexShop");
    odbc.SetSpecAuth(true);
    odbc.SetLogin("shop");
    odbc.SetPassword("secret");
    ShootConnect(odbc, "odbc", 560, 400);

    TOleDBConnectFrame oledb;
    oledb.SetDBName("Provider=MSDASQL;DSN=OrvexShop");
    ShootConnect(oledb, "oledb", 560, 260);

    TAccessConnectFrame access;
    access.SetDBName("/home/user/shop.mdb");
    access.SetLogin("Admin");
    ShootConnect(access, "access", 520, 180);

    TMsConnectFrame ms;
    ShootConnect(ms, "mssql", 460, 260);

    TMsDBConnectFrame msdb;
    msdb.SetSpecAuth(false);
    msdb.SetLogin("sa");
    msdb.SetPassword("secret");
    msdb.SetDBName("Shop");
    ShootConnect(msdb, "mssql-database", 460, 320);

    TfmOdbcDataSource dsn;
    dsn.edName()->setText("OrvexShop");
    dsn.SetAttribute("Database", "/home/user/shop.db");
    dsn.UpdateActions();
    ShootConnect(dsn, "odbc-new-data-source", 480, 340);

    TfmOdbcDataSources manager;
    manager.lbDataSources()->setCurrentRow(0);
    manager.UpdateActions();
    ShootConnect(manager, "odbc-data-sources", 440, 280);

    TfmOleDbConnection editor;
    // The doubled backslash is C++ escaping, so the server name holds a single one. The two
    // adjacent literals join into one connection string.
    editor.SetConnectionString("Provider=SQLOLEDB;Data Source=dbhost\\SQLEXPRESS;Initial Catalog=Shop;User ID=sa;"
                               "Password=secret");
    editor.UpdateActions();
    ShootConnect(editor, "oledb-editor", 520, 380);

    // The default is shared by the whole process and points into the temporary folder, which is
    // removed when this test ends, so it must not stay set for later tests.
    TRegistryLocation::ResetDefault();
}

} // namespace
} // namespace orvex
