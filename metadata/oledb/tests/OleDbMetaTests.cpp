/*
 * Tests the reading of OLE DB metadata at three levels. Pure mappings turn type codes and
 * connection strings into enum values. Rowsets built by hand go straight into the ReadOleDb
 * functions, which fill the field, index and key lists of tables in a database that is never
 * connected. Whole connections run from a provider string through Connect and Refresh to queries
 * and transactions, against Access files or a scripted SQL Server. Order counts: the index pass
 * comes before the primary key pass that marks its result, and a table's own lists are refreshed
 * after the table list.
 */
#include "metadata/oledb/OleDbMeta.h"

#include "metadata/access/AccessMeta.h"
#include "metadata/OleDbConnectionString.h"
#include "metadata/access/tests/AccessTestData.h"
#include "metadata/tests/ItemNames.h"
#include "platform/ado/AdoErrors.h"
#include "platform/ado/recorder/Recorder.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvex;
using orvex::testing::AccessFixture;

namespace {

using orvex::test::Names;

// The table stays in the database's list and callers never free it, so the reference must not
// outlive db.
TCoreTable& AddTable(TOleDbDatabase& db, const std::string& name)
{
    TCoreTable* t = db.Tables().Add();
    t->Name = name;
    return *t;
}

// Rowsets given by the test: OLE DB itself cannot run here. Only TABLE_CONSTRAINTS is asked for.
class TGivenConstraints : public TOleDbSchemaSource {
public:
    // Fill this before the source is moved into the database, with the constraint name as a string
    // in the first column, because TableConstraints filters on that cell.
    TSchemaRowset Constraints;
    TSchemaRowset Tables(const std::string&) override { return {}; }
    TSchemaRowset Columns(const std::string&, const std::string&) override { return {}; }
    TSchemaRowset Indexes(const std::string&, const std::string&) override { return {}; }
    TSchemaRowset PrimaryKeys(const std::string&, const std::string&) override { return {}; }
    TSchemaRowset ForeignKeys(const std::string&, const std::string&) override { return {}; }
    TSchemaRowset TableConstraints(const std::string& name, const std::string&, const std::string&, const std::string&) override
    {
        // Copying the whole rowset and then clearing its rows keeps the column names, so the
        // reader can look columns up even when no row matches.
        TSchemaRowset r = Constraints;
        r.Rows.clear();
        // The match is by exact name; schema, table and type are ignored. A first cell that holds
        // no string would make std::get throw.
        for (const auto& row : Constraints.Rows)
            if (std::get<std::string>(row[0]) == name)
                r.Rows.push_back(row);
        return r;
    }
};

// The order is a contract with ColumnRow, which fills its cells by position: 13 names here, 13
// cells there. Adding or moving a name means changing both.
const std::vector<std::string> kColumnsRowset = {"COLUMN_NAME", "ORDINAL_POSITION", "COLUMN_HASDEFAULT", "COLUMN_DEFAULT",
                                                 "IS_NULLABLE", "DATA_TYPE", "COLUMN_FLAGS", "CHARACTER_MAXIMUM_LENGTH",
                                                 "NUMERIC_PRECISION", "NUMERIC_SCALE", "CHARACTER_SET_NAME",
                                                 "COLLATION_NAME", "DESCRIPTION"};

// The ordinal is a variant rather than a number so that a test can pass NULL for a column without
// a position.
std::vector<TVariant> ColumnRow(const std::string& name, TVariant ordinal, int type, std::int64_t flags, bool nullable = true)
{
    // Size, precision, scale, character set, collation and description stay NULL, so these rows
    // exercise name, position, type, flags and nullability alone.
    return {name, ordinal, false, TNull{}, nullable, std::int64_t{type}, flags, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}};
}

} // namespace

TEST(OleDbTypeTest, TypeIndicatorsWithColumnFlags)
{
    // Combined flags pin down the precedence. For strings, long beats fixed length: DBTYPE_STR
    // with both gives sqlftLongvarchar. For bytes, long beats row version, and row version beats
    // fixed length. Codes outside the known set, such as -1 and 999, give sqlftUnknown, while
    // DBTYPE_EMPTY has a value of its own.
    struct Case {
        int type;
        std::uint32_t flags;
        TSQLFieldType expected;
    } cases[] = {
        {DBTYPE_WSTR, DBCOLUMNFLAGS_ISLONG, sqlftWLongvarchar},
        {DBTYPE_WSTR, DBCOLUMNFLAGS_ISFIXEDLENGTH, sqlftWChar},
        {DBTYPE_WSTR, 0, sqlftWVarchar},
        {DBTYPE_STR, DBCOLUMNFLAGS_ISLONG | DBCOLUMNFLAGS_ISFIXEDLENGTH, sqlftLongvarchar},
        {DBTYPE_STR, DBCOLUMNFLAGS_ISFIXEDLENGTH, sqlftChar},
        {DBTYPE_BYTES, DBCOLUMNFLAGS_ISROWVER | DBCOLUMNFLAGS_ISFIXEDLENGTH, sqlftTimestamp},
        {DBTYPE_BYTES, DBCOLUMNFLAGS_ISLONG | DBCOLUMNFLAGS_ISROWVER, sqlftLongvarbinary},
        {DBTYPE_BYTES, DBCOLUMNFLAGS_ISFIXEDLENGTH, sqlftBinary},
        {DBTYPE_BYTES, 0, sqlftVarbinary},
        {DBTYPE_DATE, 0, sqlftDatetime},
        {DBTYPE_DBDATE, 0, sqlftDate},
        {DBTYPE_UI1, 0, sqlftTinyint},
        {DBTYPE_FILETIME, 0, sqlftBigint},
        {DBTYPE_HCHAPTER, 0, sqlftInteger},
        {DBTYPE_VARNUMERIC, 0, sqlftNumeric},
        {DBTYPE_EMPTY, 0, sqlftEmpty},
        {DBTYPE_XML, 0, sqlftXml},
        {-1, 0, sqlftUnknown},
        {999, 0, sqlftUnknown},
    };
    // Comparing names instead of enum values makes a failure print both types readably, followed
    // by the type and flags of the case.
    for (const auto& c : cases)
        EXPECT_EQ(SQLFieldTypeName(MapOleDbType(c.type, c.flags)), SQLFieldTypeName(c.expected)) << c.type << "/" << c.flags;
}

TEST(OleDbTypeTest, ServerKindFromTheProviderAttributeOnly)
{
    // The attribute name matches in any case and with spaces around the equals sign, and a version
    // suffix on the provider does no harm. Text inside a quoted value must not count: the
    // semicolon in the password does not start a new attribute, so the SQLNCLI after it is
    // ignored. With MSDASQL, the driver named in Extended Properties can still decide, as in the
    // skParadox case, but the same words in PWD cannot.
    struct Case {
        const char* text;
        TServerKind kind;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Data Source=srv", skMsSql},
        {"provider = SQLNCLI10;Data Source=srv", skMsSql},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb", skAccess},
        {"Provider=MSDAORA;Data Source=orcl", skOracle},
        {"Provider=MSDASQL;DSN=MySQLOLEDBData", skUnknown},           // a DSN name decides nothing
        {"Provider=MSDASQL;Data Source=x;Password=\"a;SQLNCLI\"", skUnknown},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={Paradox};FIL=Paradox 5.X;\"", skParadox},
        {"Provider=MSDASQL;DSN=x;PWD=FIL=PARADOX", skUnknown},
        {"Data Source=x", skUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OleDbServerKind(c.text), c.kind) << c.text;
}

TEST(OleDbRowsetTest, FieldsFollowOrdinalPositionWhateverTheRowOrder)
{
    TOleDbDatabase db;
    TCoreTable& t = AddTable(db, "T");
    TSchemaRowset r;
    r.Columns = kColumnsRowset;
    // The rows arrive as 3, 1, NULL, 2, so appending them in the order read would give the wrong
    // list.
    r.Rows.push_back(ColumnRow("c3", std::int64_t{3}, DBTYPE_I4, DBCOLUMNFLAGS_ISFIXEDLENGTH));
    r.Rows.push_back(ColumnRow("c1", std::int64_t{1}, DBTYPE_WSTR, DBCOLUMNFLAGS_ISLONG));
    r.Rows.push_back(ColumnRow("nopos", TNull{}, DBTYPE_I2, 0)); // NULL: one past the fields so far
    // The array bit is combined with the base type and has to be split off before the type is
    // mapped: the bytes with a row version flag become sqlftTimestamp, and the bit survives as
    // IsArray.
    r.Rows.push_back(ColumnRow("c2", std::int64_t{2}, DBTYPE_BYTES | DBTYPE_ARRAY, DBCOLUMNFLAGS_ISROWVER, false));
    ReadOleDbColumns(db, t, false, r, t.Fields());
    // The field without a position must end up last, after c3, even though c2 is read after it.
    EXPECT_EQ(Names(t.Fields()), (std::vector<std::string>{"c1", "c2", "c3", "nopos"}));
    TCoreField* c2 = t.Fields().FindByName("c2");
    EXPECT_EQ(c2->FieldType, sqlftTimestamp);
    EXPECT_TRUE(c2->IsArray);
    EXPECT_TRUE(c2->NotNull);
    EXPECT_EQ(t.Fields().FindByName("c1")->FieldType, sqlftWLongvarchar);
    EXPECT_TRUE(t.Fields().FindByName("c1")->IsLongBlob);
    EXPECT_FALSE(t.Fields().FindByName("c1")->NotNull);

    // A rowset without a column the refresh needs fails, naming it.
    TSchemaRowset broken = r;
    // Renaming the first column leaves the cells intact, so the lookup by column name is what
    // fails, not the data.
    broken.Columns[0] = "NAME";
    try {
        ReadOleDbColumns(db, t, false, broken, t.Fields());
        FAIL();
    } catch (const EDatabaseError& e) {
        // The message has to carry the missing column's name. An exception of another type is not
        // caught here and fails the test as well.
        EXPECT_NE(std::string(e.what()).find("COLUMN_NAME"), std::string::npos);
    }
}

// Every provider reports an identity or AutoNumber column as an integer that cannot be written.
TEST(OleDbRowsetTest, IntegerThatCannotBeWrittenIsAutoNumbered)
{
    // The rule must not depend on the server kind, so the same two rows are read under three
    // kinds.
    for (TServerKind kind : {skMsSql, skUnknown, skAccess}) {
        TOleDbDatabase db;
        db.ServerKind = kind;
        TCoreTable& t = AddTable(db, "T");
        TSchemaRowset r;
        r.Columns = kColumnsRowset;
        // This row and the next share type, fixed length and nullability. The write flag is the
        // one that differs, so it alone decides AutoIncrement.
        r.Rows.push_back(ColumnRow("id", std::int64_t{1}, DBTYPE_I4, DBCOLUMNFLAGS_ISFIXEDLENGTH, false));
        r.Rows.push_back(ColumnRow("n", std::int64_t{2}, DBTYPE_I4, DBCOLUMNFLAGS_ISFIXEDLENGTH | DBCOLUMNFLAGS_WRITE, false));
        ReadOleDbColumns(db, t, false, r, t.Fields());
        EXPECT_TRUE(t.Fields().GetItem(0)->AutoIncrement) << kind;
        EXPECT_FALSE(t.Fields().GetItem(1)->AutoIncrement) << kind;
    }
}

TEST(OleDbRowsetTest, IndexPassesAndTheirStops)
{
    TOleDbDatabase db;
    TCoreTable& t = AddTable(db, "T");
    TSchemaRowset ix;
    ix.Columns = {"INDEX_NAME", "PRIMARY_KEY", "UNIQUE", "CLUSTERED", "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "COLLATION",
                  "FILTER_CONDITION"};
    // PRIMARY_KEY is false in each row, so Primary can come only from the second pass. COLLATION
    // gives the direction: 1 leaves "a" bare and 2 turns "b" into "b DESC".
    ix.Rows.push_back({std::string("pk"), false, true, true, std::int64_t{1}, std::int64_t{1}, std::string("a"), std::int64_t{1}, TNull{}});
    ix.Rows.push_back({std::string("pk"), false, true, true, std::int64_t{1}, std::int64_t{2}, std::string("b"), std::int64_t{2}, TNull{}});
    // CLUSTERED is false here and TYPE is 2, which has to read as sqlitHashed.
    ix.Rows.push_back({std::string("ix"), false, false, false, std::int64_t{2}, std::int64_t{1}, std::string("c"), TNull{}, std::string("c > 0")});
    TSchemaRowset pk;
    pk.Columns = {"COLUMN_NAME", "ORDINAL", "PK_NAME"};
    // The column is named x on purpose: the index already holds a and b, so an x in its text would
    // show that the key pass had rebuilt the parts.
    pk.Rows.push_back({std::string("x"), std::int64_t{1}, std::string("pk")});
    // The indexes have to be read first. The key pass looks for an index called "pk" and marks it;
    // without one it would build a new index from its own rows.
    ASSERT_TRUE(ReadOleDbIndexes(db, false, ix, t.Indexes()));
    ReadOleDbPrimaryKeys(db, false, pk, t.Indexes());
    ASSERT_EQ(t.Indexes().Count(), 2);
    TCoreIndex* p = t.Indexes().GetItem(0);
    EXPECT_TRUE(p->Primary); // marked, its parts not rebuilt
    EXPECT_EQ(p->IndexType, sqlitClustered);
    EXPECT_EQ(p->GetColumnsText(), "a, b DESC");
    EXPECT_EQ(t.Indexes().GetItem(1)->IndexType, sqlitHashed);
    EXPECT_EQ(t.Indexes().GetItem(1)->FilterCondition, "c > 0");

    // A part out of order stops the whole refresh; what was read stays.
    TCoreTable& u = AddTable(db, "U");
    // The second part of "pk" now claims position 3 where 2 is due. Reading ends there with a
    // false result: "pk" keeps its first part, and "ix", which comes later in the rowset, is never
    // reached.
    ix.Rows[1][5] = std::int64_t{3};
    EXPECT_FALSE(ReadOleDbIndexes(db, false, ix, u.Indexes()));
    ASSERT_EQ(u.Indexes().Count(), 1);
    EXPECT_EQ(u.Indexes().GetItem(0)->Parts().Count(), 1);

    // A key index of its own: built from the rows; one out of sequence discards it.
    TCoreTable& v = AddTable(db, "V");
    // No index pass has run for V, so there is nothing to mark and the key pass must create the
    // index itself.
    TSchemaRowset keys;
    keys.Columns = {"COLUMN_NAME", "ORDINAL", "PK_NAME"};
    keys.Rows.push_back({std::string("k1"), std::int64_t{1}, std::string("PK_V")});
    keys.Rows.push_back({std::string("k2"), std::int64_t{2}, std::string("PK_V")});
    ReadOleDbPrimaryKeys(db, false, keys, v.Indexes());
    ASSERT_EQ(v.Indexes().Count(), 1);
    EXPECT_EQ(v.Indexes().GetItem(0)->GetColumnsText(), "k1, k2");
    // The key rowset has no uniqueness column; an index built from a primary key is unique by
    // nature.
    EXPECT_TRUE(v.Indexes().GetItem(0)->Unique);
    TCoreTable& w = AddTable(db, "W");
    // Positions now run 1, 5. Unlike the index pass, which keeps what it has read, the key pass
    // drops the unfinished index, so W ends with none.
    keys.Rows[1][1] = std::int64_t{5};
    ReadOleDbPrimaryKeys(db, false, keys, w.Indexes());
    EXPECT_EQ(w.Indexes().Count(), 0);
}

TEST(OleDbRowsetTest, ForeignKeysWithRulesCommentsAndUnnamedKeysKeptApart)
{
    TOleDbDatabase db;
    auto source = std::make_unique<TGivenConstraints>();
    // The foreign key rowset has no description column, so a key's comment has to be fetched from
    // this second rowset by constraint name.
    source->Constraints.Columns = {"CONSTRAINT_NAME", "CONSTRAINT_TYPE", "DESCRIPTION"};
    source->Constraints.Rows.push_back({std::string("FK_A"), std::string("FOREIGN KEY"), std::string("orders of a customer")});
    // The database takes over the source and the local pointer is null afterwards, so the
    // constraint rows had to be added before this line.
    db.SetSchemaSource(std::move(source));
    TCoreTable& t = AddTable(db, "T");
    TSchemaRowset r;
    r.Columns = {"PK_TABLE_CATALOG", "PK_TABLE_SCHEMA", "PK_TABLE_NAME", "PK_COLUMN_NAME", "FK_COLUMN_NAME", "ORDINAL",
                 "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME", "DEFERRABILITY"};
    // The cells follow the order of r.Columns. The catalog is NULL and the schema is "dbo" in each
    // row.
    auto row = [](const char* pkTable, const char* pkCol, const char* fkCol, std::int64_t ord, const char* upd, const char* del,
                  const char* name, std::int64_t deferrability) {
        return std::vector<TVariant>{TNull{}, std::string("dbo"), std::string(pkTable), std::string(pkCol), std::string(fkCol), ord,
                                     std::string(upd), std::string(del), std::string(name), std::string("PK"), deferrability};
    };
    // Two rows with the same name and ordinals 1 and 2 make one key of two columns. The delete
    // rule is in lower case to show that rules are matched in any case.
    r.Rows.push_back(row("P", "a", "x", 1, "CASCADE", "set null", "FK_A", 1));
    r.Rows.push_back(row("P", "b", "y", 2, "CASCADE", "set null", "FK_A", 1));
    // This key and the next have an empty name, so the name cannot separate them. They differ in
    // the table they refer to, and each starts again at ordinal 1. Merging them would give two
    // keys instead of three.
    r.Rows.push_back(row("Q", "id", "q1", 1, "NO ACTION", "SET DEFAULT", "", 3));
    r.Rows.push_back(row("R", "id", "r1", 1, "NO ACTION", "CASCADE", "", 2)); // a second unnamed key
    ReadOleDbForeignKeys(db, t, false, r, t.ForeignKeys());
    ASSERT_EQ(t.ForeignKeys().Count(), 3);
    TCoreForeignKey* a = t.ForeignKeys().GetItem(0);
    // KeyColumns holds this table's own columns, from FK_COLUMN_NAME, and ForeignKeyColumns those
    // of the referenced table, from PK_COLUMN_NAME. Mixing up the two would swap "x,y" and "a,b".
    EXPECT_EQ(a->KeyColumns.CommaText(), "x,y");
    EXPECT_EQ(a->ForeignKeyColumns.CommaText(), "a,b");
    EXPECT_EQ(a->ForeignTableSchema, "dbo");
    EXPECT_EQ(a->ForeignPKName, "PK");
    EXPECT_EQ(a->UpdateAction, fkaCascade);
    EXPECT_EQ(a->DeleteAction, fkaSetNull);
    // The three deferrability codes are each checked once: 1 is deferred, 2 immediate and 3 not
    // deferrable.
    EXPECT_EQ(a->Deferrability, frdDeferred);
    EXPECT_EQ(a->Comment, "orders of a customer");
    EXPECT_EQ(t.ForeignKeys().GetItem(1)->ForeignTableName, "Q");
    EXPECT_EQ(t.ForeignKeys().GetItem(1)->DeleteAction, fkaSetDefault);
    EXPECT_EQ(t.ForeignKeys().GetItem(1)->Deferrability, fkaNotDeferrable);
    EXPECT_EQ(t.ForeignKeys().GetItem(2)->ForeignTableName, "R");
    EXPECT_EQ(t.ForeignKeys().GetItem(2)->KeyColumns.CommaText(), "r1");
    EXPECT_EQ(t.ForeignKeys().GetItem(2)->Deferrability, frdImmediate);

    // reading names only keeps the two unnamed keys apart as well
    TCoreTable& names = AddTable(db, "N");
    ReadOleDbForeignKeys(db, names, true, r, names.ForeignKeys());
    EXPECT_EQ(names.ForeignKeys().Count(), 3);
}

TEST(OleDbDatabaseTest, ProvidersWithoutAnEquivalentFailNamingThem)
{
    // Each string covers its own point: a versioned provider with a password in the string, a
    // quoted provider name that contains a semicolon, and a Jet version with a stray letter.
    for (const char* s : {"Provider=MSDAORA.1;Data Source=orcl;User ID=scott;Password=tiger",
                          "Provider=\"Vendor;Odd\";Data Source=x", "Provider=Microsoft.Jet.OLEDB.3.51x;Data Source=x"}) {
        TOleDbDatabase db;
        db.SetName(s);
        try {
            db.Connect();
            // The Jet string may either throw or return from Connect. What is required of it is
            // the check after the try block, that no connection is open.
            if (std::string(s).find("Jet") == std::string::npos)
                FAIL() << "no error for " << s;
        } catch (const Exception& e) {
            std::string m = e.what();
            if (std::string(s).find("MSDAORA") != std::string::npos) {
                EXPECT_NE(m.find("MSDAORA.1"), std::string::npos) << m;
            }
            if (std::string(s).find("Vendor") != std::string::npos) {
                // The whole quoted name must appear; splitting at the inner semicolon would leave
                // just "Vendor".
                EXPECT_NE(m.find("Vendor;Odd"), std::string::npos) << m;
            }
            // An error may name the provider but must not repeat the password from the connection
            // string.
            EXPECT_EQ(m.find("tiger"), std::string::npos) << m;
        }
        EXPECT_FALSE(db.GetConnected());
    }
    // A database that was never connected must report an error for a query or a refresh, not pass
    // off an empty result as the answer.
    TOleDbDatabase db;
    EXPECT_THROW(db.OpenQuery("select 1", 0), EDatabaseError);
    EXPECT_THROW(db.Tables().Refresh(), EDatabaseError);
}

TEST(OleDbDatabaseTest, JetStringOpensAnAccessFile)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2003.mdb");
    TOleDbDatabase db;
    // The path in quotes, as a path with ";" must be written.
    db.SetName("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + AccessFixture("indexTestV2003.mdb") +
               "\";Persist Security Info=False");
    ASSERT_TRUE(db.Connect());
    EXPECT_TRUE(db.ServedByAccess());
    // The provider is given back as written, version included, although the file is served by the
    // Access classes.
    EXPECT_EQ(db.Provider(), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(db.ServerKind, skAccess);
    db.Tables().Refresh();
    db.Views().Refresh();
    EXPECT_EQ(Names(db.Tables()), (std::vector<std::string>{"Table1", "Table2", "Table3"}));
    EXPECT_EQ(db.Views().Count(), 0);

    TCoreTable* t1 = db.Tables().FindByName("Table1");
    t1->Fields().Refresh();
    EXPECT_EQ(t1->Fields().GetNamesText(), "id, otherfk1, otherfk2, data, otherfk3");
    EXPECT_EQ(t1->Fields().FindByName("id")->FieldType, sqlftInteger);
    EXPECT_EQ(t1->Fields().FindByName("id")->DefaultValue, "0");
    EXPECT_EQ(t1->Fields().FindByName("data")->FieldType, sqlftWVarchar);
    EXPECT_EQ(t1->Fields().FindByName("data")->Size, 50);

    // Access indexes "id" twice; as on the native road, the primary key stands for both.
    t1->Indexes().Refresh();
    EXPECT_EQ(Names(t1->Indexes()), (std::vector<std::string>{"PrimaryKey"}));
    EXPECT_TRUE(t1->Indexes().GetItem(0)->Primary);
    // Names come out in brackets on this connection, while the rowset tests, which have none, get
    // them bare.
    EXPECT_EQ(t1->Indexes().GetItem(0)->GetColumnsText(), "[id]");

    t1->ForeignKeys().Refresh();
    ASSERT_EQ(t1->ForeignKeys().Count(), 2);
    EXPECT_EQ(t1->ForeignKeys().GetItem(0)->ForeignTableName, "Table2");
    EXPECT_EQ(t1->ForeignKeys().GetItem(0)->DeleteAction, fkaCascade);
    EXPECT_EQ(t1->ForeignKeys().GetItem(0)->Deferrability, fkaNotDeferrable);
    EXPECT_EQ(t1->ForeignKeys().GetItem(1)->UpdateAction, fkaCascade);

    TDataSet& q = db.OpenQuery("select count(*) from " + t1->GetQualifiedName(true), 0);
    // The cell is compared as a variant, so it has to hold the 64-bit integer 4; the text "4"
    // would not match.
    EXPECT_EQ(q.GetValue(0), TVariant(std::int64_t{4}));
    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_TRUE(db.Disconnect());
    EXPECT_FALSE(db.GetConnected());
}

TEST(OleDbDatabaseTest, AceStringOpensAnAccessFile)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2010.accdb");
    TOleDbDatabase db;
    db.SetName("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + AccessFixture("testV2010.accdb"));
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(db.ServerKind, skAccess);
    db.Tables().Refresh();
    TCoreTable* t = db.Tables().FindByName("Table1");
    ASSERT_NE(t, nullptr);
    t->Fields().Refresh();
    const TSQLFieldType types[] = {sqlftWVarchar, sqlftWVarchar, sqlftTinyint, sqlftSmallint, sqlftInteger,
                                   sqlftDouble,   sqlftDatetime, sqlftCurrency, sqlftBoolean};
    // The count is asserted first because the loop below reads nine items by index and compares
    // them in column order.
    ASSERT_EQ(t->Fields().Count(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(SQLFieldTypeName(t->Fields().GetItem(i)->FieldType), SQLFieldTypeName(types[i])) << i;
    EXPECT_TRUE(t->Fields().GetItem(8)->NotNull);

    TDataSetPtr q = db.CreateQuery("select * from [Table1] where A = 'abcdefg'", qfForwardOnly);
    // CreateQuery hands back a closed data set, so Open must come before Eof and the values.
    // OpenQuery, used elsewhere, does both steps.
    q->Open();
    ASSERT_FALSE(q->Eof());
    // The currency value keeps its four decimal places, and the date below comes as a timestamp
    // with a zero time.
    EXPECT_EQ(q->GetValueByName("H"), TVariant(TDecimal{"3.5000"}));
    EXPECT_EQ(q->GetValueByName("G"), TVariant(TTimestamp{1974, 9, 21, 0, 0, 0, 0}));
}

// The SQL Server providers reach the FreeTDS driver; here the recording driver stands in for
// SQL Server, which cannot run on this platform.
TEST(OleDbDatabaseTest, SqlServerProviderReachesTheSqlServerDriver)
{
    recorder::RecorderSession rec;
    // The prefix must match the start of the query sent further down, otherwise the scripted row
    // is not the answer to it. The umlaut checks that text passes through the driver unchanged.
    rec.Script().OnPrefix("select name").Columns({{"name", "nvarchar(50)"}, {"n", "int"}}).Row({std::string("Grüße"), std::int64_t{7}});
    // The script has to be in force before the database connects and sends anything.
    rec.Apply();
    TOleDbDatabase db;
    db.SetName(rec.AdoConnectionString("shop"));
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(db.ServerKind, skMsSql);
    EXPECT_EQ(db.Provider(), "SQLOLEDB");
    EXPECT_EQ(db.GetOpenQuote(), '[');
    TDataSet& q = db.OpenQuery("select name, n from [T]", qfForwardOnly);
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetValue(0), TVariant(std::string("Grüße")));
    EXPECT_EQ(q.GetValue(1), TVariant(std::int64_t{7}));
    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    db.Commit();
    db.Disconnect();
    auto activity = rec.Log().Activity();
    // The log is searched, not compared as a whole, so other entries from connecting do not
    // matter. Finding COMMIT shows that the commit reached the driver and did not merely reset
    // InTransaction.
    EXPECT_NE(std::find(activity.begin(), activity.end(), "EXEC select name, n from [T]"), activity.end());
    EXPECT_NE(std::find(activity.begin(), activity.end(), "COMMIT"), activity.end());
}
