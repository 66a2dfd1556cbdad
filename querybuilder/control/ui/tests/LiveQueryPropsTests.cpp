// The query-properties dialog as a user reaches it in the builder over the PostgreSQL and MariaDB
// servers the ODBC fixtures start on loopback: the catalog is read through the real driver, the
// dialog is opened by a double-click on the work area's background, and the builder's SQL shows
// what OK saved; Cancel leaves it as it was.
#include "framework/ui/testing/UiTesting.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/control/QueryBuilder.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

namespace orvex {
namespace {

using test::OnNextModal;

void Click(QDialog& d, const char* name)
{
    auto* b = d.findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

void Type(QDialog& d, const char* name, const char* text)
{
    auto* e = d.findChild<QLineEdit*>(name);
    ASSERT_NE(e, nullptr) << name;
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

struct LiveServer {
    const char* Name;
    const char* Dsn;
    std::function<std::unique_ptr<TtlBaseSyntaxProvider>()> Dialect;
    const char* Database;          // whose catalog is read; nil for the connection's own
    std::function<void(QDialog&)> Change; // what the user changes on the dialog
    const char* Expected;          // the builder's SQL after OK
};

const LiveServer kServers[] = {
    {"PostgreSQL", orvex::testing::kPostgreSqlDsn, [] { return std::make_unique<TtlPGSQLSyntaxProvider>(); }, nullptr,
     [](QDialog& d) {
         Click(d, "rbDistinct");
         Click(d, "cbLimit");
         Type(d, "eLimit", "5");
     },
     "Select Distinct i.item_id, i.title From qbprops_items i Limit 5"},
    {"MariaDB", orvex::testing::kMariaDbDsn, [] { return std::make_unique<TtlMYSQLSyntaxProvider>(); },
     orvex::testing::kTestDatabase,
     [](QDialog& d) {
         // The MySQL dialog has no select mode (DISTINCT is the grid's): an option stands for it.
         Click(d, "cbHighPriority");
         auto* pages = d.findChild<QTabWidget*>("pcMain");
         ASSERT_NE(pages, nullptr);
         pages->setCurrentIndex(pages->count() - 1);
         Click(d, "cbLimit");
         Type(d, "eLimit", "5");
     },
     "Select High_Priority i.item_id, i.title From qbprops_items i Limit 5"},
};

void PrintTo(const LiveServer& server, std::ostream* out) { *out << server.Name; }

class QueryPropertiesOverLiveServer : public ::testing::TestWithParam<LiveServer> {};

TEST_P(QueryPropertiesOverLiveServer, DialogChangesShowInTheBuildersSQL)
{
    const LiveServer& server = GetParam();
    orvex::testing::UseOdbcTestEnvironment();
    std::vector<std::pair<std::string, std::string>> login{
        {"DSN", server.Dsn}, {"UID", orvex::testing::kTestLogin}, {"PWD", orvex::testing::kTestPassword}};
    if (server.Database != nullptr)
        login.emplace_back("DATABASE", server.Database);
    test::OdbcMetadataProvider provider(odbc::BuildConnectionString(login));
    provider.Run("DROP TABLE IF EXISTS qbprops_items");
    provider.Run("CREATE TABLE qbprops_items (item_id INT PRIMARY KEY, title VARCHAR(40))");
    std::unique_ptr<TtlBaseSyntaxProvider> dialect = server.Dialect();
    {
        TtlQueryBuilderWidget builder;
        builder.SetSyntaxProvider(dialect.get());
        builder.SQLContext().SetMetadataProvider(&provider);
        std::unique_ptr<TSQLQualifiedName> database;
        if (server.Database != nullptr)
            database = builder.SQLContext().ParseQualifiedName(Utf8ToUtf16(server.Database));
        dialect->LoadMetadataObjects(builder.SQLContext(), builder.MetadataContainer(), nullptr, database.get());
        bool found = false;
        for (int i = 0; i < builder.MetadataContainer().Count(); ++i)
            found = found || builder.MetadataContainer().Items(i)->Name().Text() == u"qbprops_items";
        EXPECT_TRUE(found) << "the catalog read through the driver lacks the table";

        builder.SetSQL(u"select i.item_id, i.title from qbprops_items i");
        builder.resize(800, 500);
        builder.show();
        QApplication::processEvents();
        for (QTreeWidgetItem* node : builder.MetadataTree()->AllNodes())
            node->setExpanded(true);
        QApplication::processEvents();
        EXPECT_TRUE(test::SaveScreenshot(builder, QString("qb-live-") + server.Name));
        const std::string before = Utf16ToUtf8(builder.GetSQL());
        TtlUnionSubQueryTabSheet* sheet = builder.SheetOf(builder.Query().GetFirstUnionSubQuery());
        ASSERT_NE(sheet, nullptr);
        QWidget* background = sheet->WorkArea()->viewport();
        const QPoint empty = background->rect().bottomRight() - QPoint(10, 10);

        bool opened = false;
        OnNextModal([&](QDialog& d) {
            opened = true;
            server.Change(d);
            Click(d, "bCancel");
        });
        QTest::mouseDClick(background, Qt::LeftButton, {}, empty);
        EXPECT_TRUE(opened);
        EXPECT_EQ(Utf16ToUtf8(builder.GetSQL()), before);

        opened = false;
        OnNextModal([&](QDialog& d) {
            opened = true;
            server.Change(d);
            Click(d, "bOk");
        });
        QTest::mouseDClick(background, Qt::LeftButton, {}, empty);
        EXPECT_TRUE(opened);
        EXPECT_EQ(Utf16ToUtf8(builder.GetSQL()), server.Expected);

        builder.SQLContext().SetMetadataProvider(nullptr);
        builder.SetSyntaxProvider(nullptr);
    }
    provider.Run("DROP TABLE qbprops_items");
}

INSTANTIATE_TEST_SUITE_P(Servers, QueryPropertiesOverLiveServer, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<LiveServer>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace orvex
