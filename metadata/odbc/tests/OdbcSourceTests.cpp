// The ODBC source against real drivers: SQLite (a file), PostgreSQL and MariaDB (servers started
// by the odbc_* CTest fixtures). Every database holds the same fixture (tests/fixtures/odbc-*.sql).
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <malloc.h>
#include <regex>

using namespace orvex;

namespace {

const bool kOdbcSourceEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

struct Source {
    const char* dsn;
    bool credentials;
    const char* schema; // where the shared tables live ("" without schemas)
    TServerKind kind;
    const char* missingTableState;
    const char* bigDecimal; // the DECIMAL(38,10) value of the fixture
};

// SQLite keeps DECIMAL values as REAL, so its fixture holds a value a REAL keeps exactly.
const Source kSqlite{orvex::testing::kSqliteDsn, false, "", skUnknown, "HY000", "12345.1234567891"};
const Source kPostgreSql{orvex::testing::kPostgreSqlDsn, true, "shop", skPostgreSql, "42P01",
                         "12345678901234567890123456.1234567890"};
const Source kMariaDb{orvex::testing::kMariaDbDsn, true, "", skMySql, "42S02", "12345678901234567890123456.1234567890"};

std::string ExpectedNote()
{
    std::string note;
    for (int i = 0; i < 25000; ++i)
        note += "aä€😀";
    return note;
}

TBytes ExpectedBlob()
{
    TBytes blob;
    for (int r = 0; r < 4; ++r)
        for (int b = 0; b < 256; ++b)
            blob.push_back(static_cast<std::uint8_t>(b));
    return blob;
}

void PrintTo(const Source& source, std::ostream* os) { *os << source.dsn; }

class OdbcSource : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOdbcSourceEnvironmentSet);
        db.SetName(GetParam().dsn);
        if (GetParam().credentials) {
            db.Login = orvex::testing::kTestLogin;
            db.Password = orvex::testing::kTestPassword; // holds ";", "}" and "{"
        }
        ASSERT_TRUE(db.Connect());
    }

    std::string Table(const std::string& name) const { return db.BuildQualifiedName(name, GetParam().schema, true); }

    TCoreTable& RefreshedTable(const std::string& name)
    {
        db.Tables().Refresh();
        TCoreTable* table = db.Tables().FindByName(name, GetParam().schema);
        if (!table)
            throw Exception::Fmt("table {} not found", name);
        return *table;
    }

    static std::vector<std::string> Names(const TCoreNamedItemCollection& items)
    {
        std::vector<std::string> names;
        for (const auto& item : items)
            names.push_back(item->NameSpace.empty() ? item->Name : item->NameSpace + "." + item->Name);
        return names;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }

    // The user tables the server's own catalog lists now, named as the source names them.
    std::set<std::string> CatalogTables()
    {
        const char* sql =
            GetParam().kind == skPostgreSql ? "SELECT table_schema || '.' || table_name FROM information_schema.tables "
                                              "WHERE table_type = 'BASE TABLE' AND table_schema NOT IN ('pg_catalog', 'information_schema') "
                                              // the source lists materialized views as tables too
                                              "UNION SELECT schemaname || '.' || matviewname FROM pg_catalog.pg_matviews"
            : GetParam().kind == skMySql    ? "SELECT table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE' "
                                              "AND table_schema = DATABASE()"
                                            : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite^_%' ESCAPE '^'";
        std::set<std::string> names;
        TDataSet& q = db.OpenQuery(sql, qfForwardOnly);
        for (; !q.Eof(); q.Next())
            names.insert(VariantToText(q.GetValue(0)));
        return names;
    }

    TODBCDatabase db;
};

TEST_P(OdbcSource, ConnectsAndReadsTheDriverFacts)
{
    EXPECT_EQ(db.ServerKind, GetParam().kind);
    EXPECT_FALSE(db.DatasourceDef().DBMSName.empty());
    EXPECT_GT(db.DatasourceDef().Types.Count(), 5);
    // The type list is read again, not appended to, on each connect.
    const int types = db.DatasourceDef().Types.Count();
    db.Disconnect();
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(db.DatasourceDef().Types.Count(), types);
    EXPECT_NE(db.GetOpenQuote(), '\0');
}

TEST_P(OdbcSource, ReadsTablesAndViews)
{
    // Other tests of the build make and drop tables of their own in the same database meanwhile:
    // a name beyond the fixture's is right only where the server's catalog lists it as a user
    // table just before or just after, and one listed both times must be there.
    const std::set<std::string> before = CatalogTables();
    db.Tables().Refresh();
    db.Views().Refresh();
    const std::set<std::string> after = CatalogTables();
    const std::string s = GetParam().schema[0] ? std::string(GetParam().schema) + "." : std::string();
    std::vector<std::string> expected = {s + "customer", s + "doc",          s + "order1item", s + "order_item",
                                         s + "orders",   s + "shipment_line", s + "ticket",    s + "tx_probe",
                                         s + "Umsätze"};
    if (GetParam().kind == skPostgreSql) {
        expected.push_back("archive.customer");
        expected.push_back("archive.locked");
    }
    // SQLite's own AUTOINCREMENT counters (sqlite_sequence) are a system table, not the user's.
    const std::vector<std::string> listed = Names(db.Tables());
    std::vector<std::string> fixture;
    for (const std::string& name : listed) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end())
            fixture.push_back(name);
        else
            EXPECT_TRUE(before.count(name) || after.count(name)) << name << " is no user table of the server's catalog";
    }
    EXPECT_EQ(Sorted(fixture), Sorted(expected));
    for (const std::string& name : before)
        if (after.count(name)) {
            EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " is missing";
        }
    // On PostgreSQL other tests' views come and go in schemas of their own.
    std::vector<std::string> views;
    for (const std::string& name : Names(db.Views()))
        if (GetParam().kind != skPostgreSql || name.starts_with("shop.") || name.starts_with("archive."))
            views.push_back(name);
    EXPECT_EQ(views, std::vector<std::string>{s + "v_customer_orders"});
    if (GetParam().kind == skPostgreSql) {
        // The fixture's schemas, and another only where the catalog holds other tests' tables.
        std::set<std::string> schemas{"archive", "shop"}, others;
        for (const std::string& name : before)
            others.insert(name.substr(0, name.find('.')));
        for (const std::string& name : after)
            others.insert(name.substr(0, name.find('.')));
        for (const std::string& schema : db.UsedSchemaNames().Lines())
            if (!schemas.erase(schema)) {
                EXPECT_TRUE(others.count(schema)) << schema;
            }
        EXPECT_TRUE(schemas.empty()) << *schemas.begin() << " is missing";
    }
    if (GetParam().kind == skUnknown) {
        db.ShowSystemObjects = true;
        db.Tables().RefreshNames();
        const TCoreTable* counters = db.Tables().FindByName("sqlite_sequence", "");
        ASSERT_NE(counters, nullptr);
        EXPECT_TRUE(counters->System);
        EXPECT_FALSE(db.Tables().FindByName("customer", "")->System);
        db.ShowSystemObjects = false;
    }
}

TEST_P(OdbcSource, ReadsFieldsWithoutThoseOfPatternMatches)
{
    TCoreTable& items = RefreshedTable("order_item");
    items.Fields().Refresh();
    // "order1item" matches the pattern "order_item" and must contribute nothing.
    EXPECT_EQ(Names(items.Fields()), (std::vector<std::string>{"order_id", "line_no", "qty", "price"}));
    TCoreField* orderId = items.Fields().FindByName("order_id");
    TCoreField* price = items.Fields().FindByName("price");
    EXPECT_TRUE(orderId->NotNull);
    EXPECT_EQ(orderId->FieldType, sqlftInteger);
    EXPECT_FALSE(price->NotNull);
    EXPECT_TRUE(price->FieldType == sqlftDecimal || price->FieldType == sqlftNumeric) << SQLFieldTypeName(price->FieldType);
    EXPECT_EQ(price->Size, 38);
    EXPECT_EQ(price->Precision, 10);
    EXPECT_NE(db.DataTypes().FindByName(price->TypeName), nullptr);

    TCoreTable& doc = RefreshedTable("doc");
    doc.Fields().Refresh();
    EXPECT_EQ(Names(doc.Fields()), (std::vector<std::string>{"id", "note", "data", "amount", "stamp", "fixed", "label"}));
    const TSQLFieldType note = doc.Fields().FindByName("note")->FieldType;
    EXPECT_TRUE(note == sqlftLongvarchar || note == sqlftWLongvarchar) << SQLFieldTypeName(note);
    EXPECT_TRUE(doc.Fields().FindByName("data")->FieldType == sqlftLongvarbinary ||
                doc.Fields().FindByName("data")->FieldType == sqlftBinary)
        << SQLFieldTypeName(doc.Fields().FindByName("data")->FieldType);
    EXPECT_TRUE(doc.Fields().FindByName("stamp")->FieldType == sqlftTimestamp ||
                doc.Fields().FindByName("stamp")->FieldType == sqlftDatetime);
    EXPECT_EQ(doc.Fields().FindByName("label")->Size, 40);

    TCoreTable& sales = RefreshedTable("Umsätze");
    sales.Fields().Refresh();
    EXPECT_EQ(Names(sales.Fields()), (std::vector<std::string>{"Größe", "Beschreibung"}));

    // By name: tests running beside this one may add views of their own to the database.
    db.Views().Refresh();
    TCoreView* view = db.Views().FindByName("v_customer_orders", GetParam().schema);
    ASSERT_NE(view, nullptr);
    view->Fields().Refresh();
    EXPECT_EQ(Names(view->Fields()), (std::vector<std::string>{"customer_name", "order_id"}));
    for (int i = 0; i < db.WarningCount(); ++i)
        EXPECT_NE(db.GetWarning(i)->Code, cwUnknownFieldType) << db.GetWarning(i)->ObjectName << "." << db.GetWarning(i)->FieldName;
}

TEST_P(OdbcSource, FindsAutoNumberedColumns)
{
    auto warnings = [&] {
        int n = 0;
        for (int i = 0; i < db.WarningCount(); ++i)
            n += db.GetWarning(i)->Code == cwAutoIncrementNotRead;
        return n;
    };
    // SQLite: AUTOINCREMENT; MariaDB: AUTO_INCREMENT; PostgreSQL: an identity column.
    TCoreTable& ticket = RefreshedTable("ticket");
    ticket.Fields().Refresh();
    TCoreField* id = ticket.Fields().FindByName("id");
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->AutoIncrement);
    EXPECT_EQ(id->Seed, 1);
    EXPECT_EQ(id->Increment, 1);
    EXPECT_FALSE(ticket.Fields().FindByName("code")->AutoIncrement);

    // A names-only load asks nothing more.
    ticket.Fields().RefreshNames();
    EXPECT_FALSE(ticket.Fields().FindByName("id")->AutoIncrement);

    // A plain key; on SQLite a rowid alias, which its driver does not report as auto-numbered.
    TCoreTable& customer = *db.Tables().FindByName("customer", GetParam().schema);
    customer.Fields().Refresh();
    for (TCoreField* field : customer.Fields())
        EXPECT_FALSE(field->AutoIncrement) << field->Name;
    EXPECT_EQ(warnings(), 0);

    if (GetParam().kind == skPostgreSql) {
        // A table the login may not read: its columns still come, and their auto-numbering from
        // the driver's catalog rows (a probe of the table would fail, with a warning).
        TCoreTable& locked = *db.Tables().FindByName("locked", "archive");
        locked.Fields().Refresh();
        EXPECT_EQ(Names(locked.Fields()), std::vector<std::string>{"id"});
        EXPECT_FALSE(locked.Fields().FindByName("id")->AutoIncrement);
        EXPECT_EQ(warnings(), 0);
        // The connection goes on working after the failed probe.
        TDataSet& q = db.OpenQuery("SELECT COUNT(*) FROM " + Table("ticket"), qfForwardOnly);
        EXPECT_EQ(VariantToText(q.GetValue(0)), "0");
    }
}

// A query described but never run (the field list of a view or of a user's query) keeps nothing
// of the driver's: the PostgreSQL driver holds a described statement's result until its cursor
// is closed, even when the handle is freed. Measured as heap in use across many such queries;
// under AddressSanitizer the leak check at exit sees the same.
TEST_P(OdbcSource, QueriesDescribedButNeverRunKeepNoMemory)
{
    const std::string sql = "SELECT * FROM " + Table("customer") + " WHERE 1=0";
    auto describe = [&] { return db.CreateQuery(sql, qfForwardOnly)->DescribeFields().size(); };
    for (int i = 0; i < 20; ++i)
        ASSERT_GT(describe(), 0u);
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 300; ++i)
        describe();
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 64 * 1024) << "heap grew by " << after - before << " bytes";
}

TEST_P(OdbcSource, ReadsIndexesPrimaryKeysAndDirections)
{
    TCoreTable& customer = RefreshedTable("customer");
    customer.Indexes().Refresh();
    ASSERT_EQ(customer.Indexes().Count(), 2) << ::testing::PrintToString(Names(customer.Indexes()));
    TCoreIndex* byName = customer.Indexes().FindByName("ix_customer_name_desc");
    ASSERT_NE(byName, nullptr);
    EXPECT_FALSE(byName->Unique);
    EXPECT_FALSE(byName->Primary);
    ASSERT_EQ(byName->Parts().Count(), 2);
    EXPECT_EQ(byName->Parts().GetItem(0)->FieldName, "name");
    EXPECT_TRUE(byName->Parts().GetItem(0)->Desc);
    EXPECT_EQ(byName->Parts().GetItem(1)->FieldName, "id");
    EXPECT_FALSE(byName->Parts().GetItem(1)->Desc);
    int primaries = 0;
    for (TCoreIndex* index : customer.Indexes())
        primaries += index->Primary;
    EXPECT_EQ(primaries, 1);

    TCoreTable& items = RefreshedTable("order_item");
    items.Indexes().Refresh();
    TCoreIndex* key = nullptr;
    for (TCoreIndex* index : items.Indexes())
        if (index->Primary)
            key = index;
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->Parts().Count(), 2);
    EXPECT_EQ(key->Parts().GetItem(0)->FieldName, "order_id");
    EXPECT_EQ(key->Parts().GetItem(1)->FieldName, "line_no");
    if (GetParam().kind == skPostgreSql) {
        EXPECT_EQ(key->Name, "pk_order_item");
    }

    // Keys and unique indexes in their own column order, not the table's.
    TCoreTable& swapped = RefreshedTable("swapped_key");
    swapped.Indexes().Refresh();
    std::map<std::string, std::vector<std::string>> parts; // "primary", or the unique index's name
    for (TCoreIndex* index : swapped.Indexes()) {
        std::vector<std::string>& columns = parts[index->Primary ? std::string("primary") : AsciiLower(index->Name)];
        for (int i = 0; i < index->Parts().Count(); ++i)
            columns.push_back(index->Parts().GetItem(i)->FieldName);
    }
    EXPECT_EQ(parts["primary"], (std::vector<std::string>{"c", "a"}));
    std::vector<std::string> uniqueParts;
    for (const auto& [name, columns] : parts)
        if (name != "primary")
            uniqueParts = columns;
    EXPECT_EQ(parts.size(), 2u) << ::testing::PrintToString(Names(swapped.Indexes()));
    EXPECT_EQ(uniqueParts, (std::vector<std::string>{"b", "c"}));

    // A descending key column (PostgreSQL's keys have none): one index, the key, its directions kept.
    if (GetParam().kind != skPostgreSql) {
        TCoreTable& descending = RefreshedTable("desc_key");
        descending.Indexes().Refresh();
        ASSERT_EQ(descending.Indexes().Count(), 1) << ::testing::PrintToString(Names(descending.Indexes()));
        TCoreIndex* descKey = descending.Indexes().GetItem(0);
        EXPECT_TRUE(descKey->Primary);
        std::vector<std::string> columns;
        for (const TCoreIndexPart* part : descKey->Parts())
            columns.push_back(part->FieldName + (part->Desc ? " desc" : ""));
        EXPECT_EQ(columns, (std::vector<std::string>{"c desc", "a"}));
    }

    TCoreTable& orders = RefreshedTable("orders");
    orders.Indexes().Refresh();
    TCoreIndex* unique = orders.Indexes().FindByName("ux_orders_customer");
    ASSERT_NE(unique, nullptr);
    EXPECT_TRUE(unique->Unique);
}

TEST_P(OdbcSource, ReadsCompositeForeignKeys)
{
    TCoreTable& lines = RefreshedTable("shipment_line");
    lines.ForeignKeys().Refresh();
    ASSERT_EQ(lines.ForeignKeys().Count(), 1);
    TCoreForeignKey* fk = lines.ForeignKeys().GetItem(0);
    EXPECT_EQ(fk->KeyColumns.Lines(), (std::vector<std::string>{"order_id", "line_no"}));
    EXPECT_EQ(fk->ForeignKeyColumns.Lines(), (std::vector<std::string>{"order_id", "line_no"}));
    EXPECT_EQ(fk->ForeignTableName, "order_item");
    EXPECT_EQ(fk->ForeignTableSchema, GetParam().schema);
    EXPECT_EQ(fk->ForeignTableCatalog, "");
    EXPECT_EQ(fk->DeleteAction, fkaCascade);
    if (GetParam().kind != skUnknown) {
        EXPECT_EQ(fk->Name, "fk_shipment_item");
    }

    TCoreTable& orders = RefreshedTable("orders");
    orders.ForeignKeys().Refresh();
    ASSERT_EQ(orders.ForeignKeys().Count(), 1);
    EXPECT_EQ(orders.ForeignKeys().GetItem(0)->ForeignTableName, "customer");
    EXPECT_EQ(orders.ForeignKeys().GetItem(0)->KeyColumns.Lines(), std::vector<std::string>{"customer_id"});
}

TEST_P(OdbcSource, RowsComeBackExact)
{
    TDataSet& q = db.OpenQuery("SELECT id, note, data, amount, stamp, fixed, label FROM " + Table("doc") + " ORDER BY id",
                               qfForwardOnly | qfTrimTrailingSpaces);
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetValue(0), TVariant(std::int64_t{1}));
    EXPECT_EQ(q.GetValueByName("note"), TVariant(ExpectedNote()));
    EXPECT_EQ(q.GetValueByName("data"), TVariant(ExpectedBlob()));
    EXPECT_EQ(q.GetValueByName("amount"), TVariant(TDecimal{GetParam().bigDecimal}));
    EXPECT_EQ(q.GetValueByName("stamp"), TVariant(TTimestamp{2024, 2, 29, 13, 45, 12, 345000000}));
    EXPECT_EQ(q.GetValueByName("fixed"), TVariant(std::string("ab")));
    EXPECT_EQ(q.GetValueByName("label"), TVariant(std::string("Grüße 😀 日本")));
    q.Next();
    ASSERT_FALSE(q.Eof());
    for (int i = 1; i < q.FieldCount(); ++i)
        EXPECT_TRUE(IsNull(q.GetValue(i))) << q.FieldName(i);
    q.Next();
    EXPECT_TRUE(q.Eof());

    // Bound columns (no long ones) and an exact decimal below one.
    TDataSet& items = db.OpenQuery("SELECT order_id, line_no, qty, price FROM " + Table("order_item") +
                                       " ORDER BY order_id, line_no",
                                   qfForwardOnly);
    std::vector<TVariant> prices, qty;
    for (; !items.Eof(); items.Next()) {
        prices.push_back(items.GetValue(3));
        qty.push_back(items.GetValue(2));
    }
    EXPECT_EQ(prices, (std::vector<TVariant>{TDecimal{GetParam().bigDecimal},
                                             TDecimal{"-0.0000000001"}, TNull{}}));
    EXPECT_EQ(qty, (std::vector<TVariant>{std::int64_t{2}, std::int64_t{1}, TNull{}}));

    TDataSet& sales = db.OpenQuery("SELECT * FROM " + Table("Umsätze"), qfForwardOnly);
    ASSERT_FALSE(sales.Eof());
    EXPECT_EQ(sales.FieldName(0), "Größe");
    EXPECT_EQ(sales.GetValueByName("Beschreibung"), TVariant(std::string("Grüße 😀 日本")));
}

// Rows read in two steps (copied as delivered, then converted after the query moved on, as the
// import does across two threads) are the values read in one, long and NULL ones included.
TEST_P(OdbcSource, CapturedRowsConvertToTheValuesReadDirectly)
{
    auto compare = [](TDataSet& direct, TDataSet& captured, const std::string& what) {
        ASSERT_TRUE(captured.CanCapture()) << what;
        TCapturedRow row;
        TVariant value;
        int rows = 0;
        for (; !direct.Eof(); direct.Next(), ++rows) {
            ASSERT_FALSE(captured.Eof()) << what;
            captured.CaptureRow(row);
            captured.Next();
            ASSERT_EQ(row.size(), static_cast<std::size_t>(direct.FieldCount())) << what;
            for (int i = 0; i < direct.FieldCount(); ++i) {
                captured.ConvertCaptured(i, row[static_cast<std::size_t>(i)], value);
                EXPECT_EQ(value, direct.GetValue(i)) << what << ", row " << rows << ", " << direct.FieldName(i);
            }
        }
        EXPECT_TRUE(captured.Eof()) << what;
        EXPECT_GT(rows, 0) << what;
    };
    for (const std::string table : {"doc", "order_item", "Umsätze"}) {
        const std::string sql = "SELECT * FROM " + Table(table) + " ORDER BY 1";
        auto direct = db.CreateQuery(sql, qfForwardOnly | qfTrimTrailingSpaces);
        auto captured = db.CreateQuery(sql, qfForwardOnly | qfTrimTrailingSpaces);
        direct->Open();
        captured->Open();
        compare(*direct, *captured, table);
    }
    if (GetParam().kind == skUnknown) { // SQLite's values as stored, read from tagged texts
        const std::vector<std::string> columns{"id", "note", "data", "amount", "stamp", "fixed", "label"};
        auto direct = db.CreateRowQuery("", "doc", columns, "", qfForwardOnly | qfStreamRows);
        auto captured = db.CreateRowQuery("", "doc", columns, "", qfForwardOnly | qfStreamRows);
        direct->Open();
        captured->Open();
        compare(*direct, *captured, "doc, values as stored");
    }
}

TEST_P(OdbcSource, LongColumnsReadInAnyOrder)
{
    // Without the forward-only flag: the driver gets a keyset cursor (or its nearest).
    auto q = db.CreateQuery("SELECT id, note, label FROM " + Table("doc") + " WHERE id = 1", 0);
    q->Open();
    EXPECT_FALSE(q->IsUniDirectional());
    ASSERT_FALSE(q->Eof());
    // Asked backwards: the earlier columns are read on the way.
    EXPECT_EQ(q->GetValue(2), TVariant(std::string("Grüße 😀 日本")));
    EXPECT_EQ(q->GetValue(1), TVariant(ExpectedNote()));
    EXPECT_EQ(q->GetValue(0), TVariant(std::int64_t{1}));
    auto* quick = dynamic_cast<TOdbcQuickQuery*>(q.get());
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->GetBlob(2).size(), std::string("Grüße 😀 日本").size());
    EXPECT_TRUE(quick->Prior()); // stays where it is
    q->Next();
    EXPECT_TRUE(q->Eof());
}

TEST_P(OdbcSource, ValuesLongerThanTheDescribedSizeArriveWhole)
{
    // PostgreSQL describes a varchar without length as 255 characters wide.
    const std::string sql = GetParam().kind == skPostgreSql ? "SELECT repeat('xä', 500)::varchar AS v, 1 AS i"
                            : GetParam().kind == skMySql    ? "SELECT REPEAT('xä', 500) AS v, 1 AS i"
                                                            : "SELECT replace(hex(zeroblob(500)), '00', 'xä') AS v, 1 AS i";
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "xä";
    TDataSet& q = db.OpenQuery(sql, qfForwardOnly);
    EXPECT_EQ(q.GetValue(0), TVariant(expected));
    EXPECT_EQ(q.GetValue(1), TVariant(std::int64_t{1}));

    // Beside long columns (read in pieces) the short ones are bound where the driver allows:
    // every value comes whole whatever order they are asked in, and again when asked twice.
    const std::string mixed = sql + ", note, stamp, amount, id, fixed FROM " + Table("doc") + " ORDER BY id";
    TDataSet& m = db.OpenQuery(mixed, qfForwardOnly | qfTrimTrailingSpaces);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(m.GetValue(6), TVariant(std::string("ab")));
        EXPECT_EQ(m.GetValue(5), TVariant(std::int64_t{1}));
        EXPECT_EQ(m.GetValue(4), TVariant(TDecimal{GetParam().bigDecimal}));
        EXPECT_EQ(m.GetValue(3), TVariant(TTimestamp{2024, 2, 29, 13, 45, 12, 345000000}));
        EXPECT_EQ(m.GetValue(2), TVariant(ExpectedNote()));
        EXPECT_EQ(m.GetValue(0), TVariant(expected));
        EXPECT_EQ(m.GetValue(1), TVariant(std::int64_t{1}));
    }
    m.Next();
    ASSERT_FALSE(m.Eof());
    EXPECT_EQ(m.GetValue(0), TVariant(expected));
    for (int i = 2; i <= 4; ++i)
        EXPECT_TRUE(IsNull(m.GetValue(i))) << i;
    EXPECT_TRUE(IsNull(m.GetValue(6)));
    EXPECT_EQ(m.GetValue(5), TVariant(std::int64_t{2}));
    m.Next();
    EXPECT_TRUE(m.Eof());
}

TEST_P(OdbcSource, IllFormedSqliteTextBecomesReplacementCharacters)
{
    if (GetParam().kind != skUnknown)
        GTEST_SKIP() << "only SQLite stores text without checking its encoding";
    // Read as the driver's UTF-8 bytes: what is not UTF-8 must not travel on.
    TDataSet& q = db.OpenQuery("SELECT CAST(X'61FF62' AS TEXT) AS t, CAST(X'C3A4' AS TEXT) AS u", qfForwardOnly);
    EXPECT_EQ(q.GetValue(0), TVariant(std::string("a\xEF\xBF\xBD" "b")));
    EXPECT_EQ(q.GetValue(1), TVariant(std::string("ä")));
    // Long texts: ill-formed bytes after and between runs of ASCII, a surrogate's form, and a
    // well-formed text of every length of letter that must come back unchanged.
    const std::string texts[] = {
        std::string(40, 'a') + "\xC3\xBC" + std::string(20, 'b') + "\xFF" + std::string(30, 'c'),
        std::string(17, 'a') + "\xED\xA0\x80" + std::string(16, 'd'),
        std::string(33, 'a') + "\xE2\x82" + std::string(15, 'e') + "\xC3",
        std::string(18, 'a') + "\xE0\x80\x80\xC0\xAF\xC3\xBC\xEF\xBF\xBF" + std::string(3, 'f'), // overlong forms
        std::string(20, 'a') + "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xBC" + std::string(16, 'x') + "\xE2\x82\xAC",
    };
    for (const std::string& text : texts) {
        std::string hex;
        for (unsigned char c : text)
            hex += fmt::format("{:02X}", c);
        TDataSet& t = db.OpenQuery("SELECT CAST(X'" + hex + "' AS TEXT) AS t", qfForwardOnly);
        EXPECT_EQ(t.GetValue(0), TVariant(Utf16ToUtf8(Utf8ToUtf16(text)))) << hex;
    }
}

TEST_P(OdbcSource, TrimsFixedWidthTextOnlyWhenAsked)
{
    const std::string sql = "SELECT fixed FROM " + Table("doc") + " WHERE id = 1";
    TDataSet& trimmed = db.OpenQuery(sql, qfForwardOnly | qfTrimTrailingSpaces);
    EXPECT_EQ(trimmed.GetValue(0), TVariant(std::string("ab")));
    TDataSet& raw = db.OpenQuery(sql, qfForwardOnly);
    // CHAR(10) comes padded from PostgreSQL; MariaDB and SQLite store it without the padding.
    EXPECT_EQ(raw.GetValue(0), TVariant(std::string(GetParam().kind == skPostgreSql ? "ab        " : "ab")));
}

TEST_P(OdbcSource, ForwardOnlyCursorRefusesToGoBack)
{
    auto q = db.CreateQuery("SELECT id FROM " + Table("customer"), qfForwardOnly);
    auto& quick = dynamic_cast<TOdbcQuickQuery&>(*q);
    quick.Open();
    EXPECT_TRUE(quick.IsUniDirectional());
    try {
        quick.Prior();
        FAIL() << "no error";
    } catch (const EOdbcQueryError& e) {
        EXPECT_STREQ(e.what(), "Forward only cursor!");
    }
    EXPECT_FALSE(quick.Prior(false));
    EXPECT_TRUE(quick.Active());
}

TEST_P(OdbcSource, DriverErrorsCarryTheirDiagnostics)
{
    try {
        db.OpenQuery("SELECT * FROM no_such_table", qfForwardOnly);
        FAIL() << "no error";
    } catch (const odbc::EOdbcError& e) {
        const std::string text = e.what();
        EXPECT_TRUE(std::regex_match(text, std::regex("[^]+\r\n(Error code: [0-9A-F]+\r\n)?SQLSTATE: [0-9A-Z]{5}\r\n")))
            << text;
        EXPECT_EQ(e.SqlState(), GetParam().missingTableState);
        EXPECT_NE(text.find("SQLSTATE: " + e.SqlState() + "\r\n"), std::string::npos);
    }
}

TEST_P(OdbcSource, TransactionsEndWithRollbackAndCommit)
{
    const std::string probe = Table("tx_probe");
    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    db.OpenQuery("INSERT INTO " + probe + " (id) VALUES (42)", qfExecute);
    db.Rollback();
    TDataSet& q = db.OpenQuery("SELECT COUNT(*) FROM " + probe + " WHERE id = 42", qfForwardOnly);
    EXPECT_EQ(VariantToText(q.GetValue(0)), "0");
    q.Close();
    db.OpenQuery("DELETE FROM " + probe + " WHERE id = 43", qfExecute);
    db.Commit();
    EXPECT_TRUE(db.InTransaction()); // autocommit stays off until the connection ends
}

TEST_P(OdbcSource, QueriesOutlivingTheirConnectionRaiseOrDoNothing)
{
    // The driver manager frees every statement of a connection when it disconnects: queries
    // still holding one must not touch it again (run under valgrind or ASan to see it).
    auto open = db.CreateQuery("SELECT id FROM " + Table("doc") + " ORDER BY id", qfForwardOnly);
    open->Open();
    ASSERT_FALSE(open->Eof());
    auto unread = db.CreateQuery("SELECT id, note, label FROM " + Table("doc") + " ORDER BY id", 0);
    unread->Open();
    auto idle = db.CreateQuery("SELECT 1", qfForwardOnly);
    db.OpenQuery("SELECT id FROM " + Table("doc"), qfForwardOnly);
    ASSERT_TRUE(db.Disconnect());

    EXPECT_THROW(open->Next(), odbc::EOdbcError);
    EXPECT_THROW(unread->GetValue(1), odbc::EOdbcError); // a long value read from the driver
    EXPECT_THROW(idle->Open(), EOdbcQueryError);
    open->Close();
    EXPECT_FALSE(open->Active());
    open.reset();
    unread.reset();

    // The same database connects again; an old query opens on the new session.
    ASSERT_TRUE(db.Connect());
    idle->Open();
    EXPECT_EQ(VariantToText(idle->GetValue(0)), "1");

    // A query may also outlive its database.
    auto other = std::make_unique<TODBCDatabase>();
    other->SetName(db.GetName());
    other->Login = db.Login;
    other->Password = db.Password;
    ASSERT_TRUE(other->Connect());
    auto orphan = other->CreateQuery("SELECT id FROM " + Table("doc") + " ORDER BY id", qfForwardOnly);
    orphan->Open();
    other.reset();
    EXPECT_THROW(orphan->Next(), odbc::EOdbcError);
    orphan->Close();
    EXPECT_THROW(orphan->Open(), EOdbcQueryError);
}

std::vector<Source> SourceOfThisRun()
{
    const std::string kind = orvex::testing::OdbcTestKind();
    return {kind == "postgresql" ? kPostgreSql : kind == "mariadb" ? kMariaDb : kSqlite};
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcSource, ::testing::ValuesIn(SourceOfThisRun()),
                         [](const auto& info) {
                             return std::string(info.param.dsn).substr(5); // "SQLite", "PostgreSQL", "MariaDB"
                         });

} // namespace
