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
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>

namespace orvex {
namespace {

using test::OnNextModal;

// Finds the button by object name at any depth. A failed ASSERT leaves only this helper, so the
// caller carries on with its next step and the test is marked as failed.
void ClickNamed(QDialog& d, const char* name)
{
    auto* b = d.findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    // Aims 8 pixels from the left edge at half height, where a check box or radio button has its
    // indicator. The centre of a wide one may lie beyond its text and not react.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

// Clears the field and then types key by key, so the edit's validation and change signals run as
// they do for a user, and the text replaces a preset value instead of adding to it.
void TypeNamed(QDialog& d, const char* name, const char* text)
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
    // A factory, not an object: the table is filled before main starts, while the provider is
    // wanted only once the test runs, a new one each time.
    std::function<std::unique_ptr<TtlBaseSyntaxProvider>()> Dialect;
    const char* Database;          // whose catalog is read; nil for the connection's own
    std::function<void(QDialog&)> Change; // what the user changes on the dialog
    const char* Expected;          // the builder's SQL after OK
};

const LiveServer kServers[] = {
    {"PostgreSQL", orvex::testing::kPostgreSqlDsn, [] { return std::make_unique<TtlPGSQLSyntaxProvider>(); }, nullptr,
     [](QDialog& d) {
         // These three steps account for "Distinct" and "Limit 5" in the expected SQL.
         ClickNamed(d, "rbDistinct");
         ClickNamed(d, "cbLimit");
         TypeNamed(d, "eLimit", "5");
     },
     "Select Distinct i.item_id, i.title From qbprops_items i Limit 5"},
    {"MariaDB", orvex::testing::kMariaDbDsn, [] { return std::make_unique<TtlMYSQLSyntaxProvider>(); },
     orvex::testing::kTestDatabase,
     [](QDialog& d) {
         // The MySQL dialog has no select mode (DISTINCT is the grid's): an option stands for it.
         ClickNamed(d, "cbHighPriority");
         auto* pages = d.findChild<QTabWidget*>("pcMain");
         ASSERT_NE(pages, nullptr);
         // The limit controls are on the last page. findChild would find them on a hidden page
         // too, but a user's click can reach them only once the page is shown.
         pages->setCurrentIndex(pages->count() - 1);
         ClickNamed(d, "cbLimit");
         TypeNamed(d, "eLimit", "5");
     },
     "Select High_Priority i.item_id, i.title From qbprops_items i Limit 5"},
};

// Googletest finds this by the argument's namespace and prints the server's name; without it the
// parameter would be dumped as raw bytes.
void PrintTo(const LiveServer& server, std::ostream* out) { *out << server.Name; }

class QueryPropertiesOverLiveServer : public ::testing::TestWithParam<LiveServer> {};

TEST_P(QueryPropertiesOverLiveServer, DialogChangesShowInTheBuildersSQL)
{
    const LiveServer& server = GetParam();
    // Comes before the first connection is made, so that the driver manager sees the test
    // settings.
    orvex::testing::UseOdbcTestEnvironment();
    std::vector<std::pair<std::string, std::string>> login{
        {"DSN", server.Dsn}, {"UID", orvex::testing::kTestLogin}, {"PWD", orvex::testing::kTestPassword}};
    if (server.Database != nullptr)
        login.emplace_back("DATABASE", server.Database);
    test::OdbcMetadataProvider provider(odbc::BuildConnectionString(login));
    // Clears what a run that stopped early may have left: a failed ASSERT below returns before the
    // final DROP.
    provider.Run("DROP TABLE IF EXISTS qbprops_items");
    provider.Run("CREATE TABLE qbprops_items (item_id INT PRIMARY KEY, title VARCHAR(40))");
    // Declared outside the inner block, like the metadata provider, because the builder holds only
    // plain pointers to both and has to go first.
    std::unique_ptr<TtlBaseSyntaxProvider> dialect = server.Dialect();
    {
        TtlQueryBuilderWidget builder;
        builder.SetSyntaxProvider(dialect.get());
        builder.SQLContext().SetMetadataProvider(&provider);
        // Stays null where the row names no database, and is then passed on as null.
        std::unique_ptr<TSQLQualifiedName> database;
        if (server.Database != nullptr)
            database = builder.SQLContext().ParseQualifiedName(Utf8ToUtf16(server.Database));
        dialect->LoadMetadataObjects(builder.SQLContext(), builder.MetadataContainer(), nullptr, database.get());
        bool found = false;
        for (int i = 0; i < builder.MetadataContainer().Count(); ++i)
            found = found || builder.MetadataContainer().Items(i)->Name().Text() == u"qbprops_items";
        // Not fatal, so that the dialog part and the clean-up still run.
        EXPECT_TRUE(found) << "the catalog read through the driver lacks the table";

        builder.SetSQL(u"select i.item_id, i.title from qbprops_items i");
        builder.resize(800, 500);
        builder.show();
        QApplication::processEvents();
        for (QTreeWidgetItem* node : builder.MetadataTree()->AllNodes())
            node->setExpanded(true);
        QApplication::processEvents();
        EXPECT_TRUE(test::SaveScreenshot(builder, QString("qb-live-") + server.Name));
        // The builder's own wording is the baseline, not the text handed to SetSQL, since the
        // builder writes its keywords and layout in its own way.
        const std::string before = Utf16ToUtf8(builder.GetSQL());
        TtlUnionSubQueryTabSheet* sheet = builder.SheetOf(builder.Query().GetFirstUnionSubQuery());
        ASSERT_NE(sheet, nullptr);
        QWidget* background = sheet->WorkArea()->viewport();
        // Ten pixels in from the bottom right corner, away from the query's single box, so the
        // double click lands on bare background.
        const QPoint empty = background->rect().bottomRight() - QPoint(10, 10);

        bool opened = false;
        // Must be set before the double click, which does not return until the modal dialog has
        // closed.
        OnNextModal([&](QDialog& d) {
            opened = true;
            server.Change(d);
            // The changes are really made before Cancel is pressed, so the unchanged SQL shows
            // that they were dropped and not merely never entered.
            ClickNamed(d, "bCancel");
        });
        QTest::mouseDClick(background, Qt::LeftButton, {}, empty);
        EXPECT_TRUE(opened);
        EXPECT_EQ(Utf16ToUtf8(builder.GetSQL()), before);

        // Without the reset, the true left by the first dialog would hide a second one that never
        // opened.
        opened = false;
        OnNextModal([&](QDialog& d) {
            opened = true;
            // The same clicks again. They toggle check boxes, so a limit that had survived Cancel
            // would now be switched off, and the expected SQL would not come out.
            server.Change(d);
            ClickNamed(d, "bOk");
        });
        QTest::mouseDClick(background, Qt::LeftButton, {}, empty);
        EXPECT_TRUE(opened);
        EXPECT_EQ(Utf16ToUtf8(builder.GetSQL()), server.Expected);

        // Both were lent as plain pointers and are taken back while the builder and the lent
        // objects still exist.
        builder.SQLContext().SetMetadataProvider(nullptr);
        builder.SetSyntaxProvider(nullptr);
    }
    // Runs once the builder is gone, over the connection that created the table.
    provider.Run("DROP TABLE qbprops_items");
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Servers, QueryPropertiesOverLiveServer, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<LiveServer>& info) { return std::string(info.param.Name); });


// A live catalog as the builder shows it, on each server and under its own dialect and the
// universal one: the relation's one end at the referenced table and its many end at the
// referencing one, the primary key marked, NOT NULL read, types named as the server names them.
// The builder's provider is not connected before the first catalog request.
struct LiveCatalog {
    // Also goes into the table names and the screenshot's name, so two rows must not share one.
    const char* Name;
    // A function, because working out the login also sets up the ODBC environment, which should
    // not happen while the static table is being filled.
    std::function<std::string()> Connection;
    std::function<std::unique_ptr<TtlBaseSyntaxProvider>()> Dialect;
    const char* IdType;    // the key columns' type as the server names it
    const char* TitleType; // a VARCHAR(40)
    const char* PriceType; // a DECIMAL(10,2)
};

std::string ServerLogin(const char* dsn, const char* database)
{
    orvex::testing::UseOdbcTestEnvironment();
    std::vector<std::pair<std::string, std::string>> login{
        {"DSN", dsn}, {"UID", orvex::testing::kTestLogin}, {"PWD", orvex::testing::kTestPassword}};
    if (database != nullptr)
        login.emplace_back("DATABASE", database);
    return odbc::BuildConnectionString(login);
}

// Names the driver and a file directly instead of a data source. The file lies beside the ODBC
// settings: with ODBCINI at /tmp/t/odbc.ini it is /tmp/t/qbcatalog-live.db.
std::string SqliteFile()
{
    // Has to come first: the path below is built from ODBCINI, and a null from getenv could not be
    // turned into a path.
    orvex::testing::UseOdbcTestEnvironment();
    const std::string path =
        (std::filesystem::path(std::getenv("ODBCINI")).parent_path() / "qbcatalog-live.db").string();
    return odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}});
}

std::unique_ptr<TtlBaseSyntaxProvider> Universal() { return std::make_unique<TtlUniversalSyntaxProvider>(); }

// Each server appears under the universal dialect with the type names expected from its own one.
// SQLite stands alone: its names come back as the CREATE TABLE below spells them, in capitals and
// without the length.
const LiveCatalog kCatalogs[] = {
    {"PostgreSQL", [] { return ServerLogin(orvex::testing::kPostgreSqlDsn, nullptr); },
     [] { return std::make_unique<TtlPGSQLSyntaxProvider>(); }, "integer", "character varying", "numeric"},
    {"PostgreSQLUniversal", [] { return ServerLogin(orvex::testing::kPostgreSqlDsn, nullptr); }, Universal, "integer",
     "character varying", "numeric"},
    {"MariaDB", [] { return ServerLogin(orvex::testing::kMariaDbDsn, orvex::testing::kTestDatabase); },
     [] { return std::make_unique<TtlMYSQLSyntaxProvider>(); }, "int", "varchar", "decimal"},
    {"MariaDBUniversal", [] { return ServerLogin(orvex::testing::kMariaDbDsn, orvex::testing::kTestDatabase); },
     Universal, "int", "varchar", "decimal"},
    {"SQLiteUniversal", SqliteFile, Universal, "INT", "VARCHAR", "DECIMAL"},
};

void PrintTo(const LiveCatalog& catalog, std::ostream* out) { *out << catalog.Name; }

class LiveCatalogInTheBuilder : public ::testing::TestWithParam<LiveCatalog> {};

TEST_P(LiveCatalogInTheBuilder, RelationEndsKeysNotNullAndTypesAsTheServerHasThem)
{
    const LiveCatalog& server = GetParam();
    const std::string connection = server.Connection();
    // Tables of the case's own: the cases run at once on one server.
    std::string parent = "qbcat_", child;
    // Gives, for example, "qbcat_mariadb". Lower case matters because PostgreSQL folds unquoted
    // names to it, and the names must match later. The cast is needed since tolower is undefined
    // for negative values.
    for (const char* c = server.Name; *c != 0; ++c)
        parent += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // Taken before the parent's name gets its own ending; the other way round the child would be
    // called "..._parent_child".
    child = parent + "_child";
    parent += "_parent";
    // A connection apart from the builder's, so that preparing the tables does not open the one
    // under test.
    test::OdbcMetadataProvider setup(connection);
    // The child goes first, as its foreign key refers to the parent and would block the drop.
    setup.Run("DROP TABLE IF EXISTS " + child);
    setup.Run("DROP TABLE IF EXISTS " + parent);
    // NOT NULL is written out beside PRIMARY KEY because SQLite lets a key declared as INT hold
    // nulls otherwise.
    setup.Run("CREATE TABLE " + parent + " (parent_id INT NOT NULL PRIMARY KEY, title VARCHAR(40) NOT NULL, "
              "price DECIMAL(10,2))");
    setup.Run("CREATE TABLE " + child + " (child_id INT NOT NULL PRIMARY KEY, parent_id INT NOT NULL, "
              "note VARCHAR(40), FOREIGN KEY (parent_id) REFERENCES " + parent + " (parent_id))");
    std::unique_ptr<TtlBaseSyntaxProvider> dialect = server.Dialect();
    {
        test::OdbcMetadataProvider provider(connection);
        TtlQueryBuilderWidget builder;
        builder.SetSyntaxProvider(dialect.get());
        builder.SQLContext().SetMetadataProvider(&provider);
        // Makes sure that the catalog request below is what opens the connection; an open one
        // would leave that path untested.
        ASSERT_FALSE(provider.GetConnected());
        dialect->LoadMetadataObjects(builder.SQLContext(), builder.MetadataContainer(), nullptr, nullptr);
        // Follows the objects, since a relation ties together tables that are already in the
        // container.
        dialect->LoadMetadataRelations(builder.SQLContext(), builder.MetadataContainer(), nullptr, nullptr);
        // Set only after the relations are loaded, so that the new link can take its cardinalities
        // from the foreign key.
        builder.SetSQL(Utf8ToUtf16("select p.title, c.note from " + parent + " p inner join " + child +
                                   " c on p.parent_id = c.parent_id"));
        builder.show(); // at its own size
        QApplication::processEvents();

        TtlUnionSubQuery& query = *builder.Query().GetFirstUnionSubQuery();
        ASSERT_EQ(query.Links().size(), 1u);
        const TtlLink& link = *query.Links()[0];
        // Settles which end is the parent; the two cardinality checks below mean nothing unless
        // the left one is p.
        EXPECT_EQ(Utf16ToUtf8(link.LeftSource()->NameForAlias()), "p");
        EXPECT_EQ(link.LeftCardinality, cardOne) << "the referenced table's end";
        EXPECT_EQ(link.RightCardinality, cardMany) << "the referencing table's end";

        // name: primary key, nullable, type as the server names it
        struct Column {
            const char* Name;
            bool Key, Nullable;
            const char* Type;
        };
        // Compares columns by name, so their order in the catalog does not matter. Its ASSERTs
        // leave only this lambda, and the test goes on with the next table.
        const auto check = [&](TtlDatasource& source, std::initializer_list<Column> columns) {
            TtlMetadataObject* object = source.SourceNode()->GetMetadataObject();
            ASSERT_NE(object, nullptr);
            TtlMetadataFieldsList& fields = object->GetFields();
            for (const Column& c : columns) {
                // Adds the column's name to any failure in this pass; the checks themselves would
                // show only the differing values.
                SCOPED_TRACE(c.Name);
                const int at = fields.IndexOfName(Utf8ToUtf16(c.Name));
                ASSERT_GE(at, 0);
                const TtlMetadataField& field = *fields.Items(at);
                EXPECT_EQ(field.PrimaryKey, c.Key);
                EXPECT_EQ(field.Nullable, c.Nullable);
                EXPECT_EQ(Utf16ToUtf8(field.FieldTypeName), c.Type);
            }
        };
        const std::vector<TtlDatasource*> sources = query.Datasources();
        ASSERT_EQ(sources.size(), 2u);
        check(*sources[0], {{"parent_id", true, false, server.IdType},
                            {"title", false, false, server.TitleType},
                            {"price", false, true, server.PriceType}});
        // DECIMAL(10,2): all its digits and those after the point, as the box writes them.
        TtlMetadataFieldsList& parentFields = sources[0]->SourceNode()->GetMetadataObject()->GetFields();
        const TtlMetadataField& price = *parentFields.Items(parentFields.IndexOfName(u"price"));
        // Ten digits in all with two after the point, so the largest value is 99999999.99. The two
        // numbers must not be swapped or counted apart.
        EXPECT_EQ(price.Precision, 10);
        EXPECT_EQ(price.Scale, 2);
        check(*sources[1], {{"child_id", true, false, server.IdType},
                            {"parent_id", false, false, server.IdType},
                            {"note", false, true, server.TitleType}});
        EXPECT_TRUE(test::SaveScreenshot(builder, QString("qb-live-catalog-") + server.Name));
        // Needed before the block ends: builder and provider are both destroyed there, and the
        // builder should hold no pointer to either lent object by then.
        builder.SQLContext().SetMetadataProvider(nullptr);
        builder.SetSyntaxProvider(nullptr);
    }
    // Again the referencing table first, for the sake of its foreign key.
    setup.Run("DROP TABLE " + child);
    setup.Run("DROP TABLE " + parent);
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveCatalogInTheBuilder, ::testing::ValuesIn(kCatalogs),
                         [](const ::testing::TestParamInfo<LiveCatalog>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace orvex
