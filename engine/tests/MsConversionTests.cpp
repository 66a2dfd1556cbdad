// Conversion of a source model into SQL Server tables and the database script made from them.
// The source model is built by hand: the destination server cannot run here, and the script is
// compared as text with a golden file.
#include "engine/MsDBConvertor.h"
#include "ConvertorTestSupport.h"
#include "engine/tests/FileBytes.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/InsertFormatter.h"
#include "metadata/MetaText.h"
#include "metadata/StatementList.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::SelectAll;

namespace {

// A source database that only holds a model.
class TModelDatabase : public TCoreDatabase {
public:
    explicit TModelDatabase(TServerKind kind = skUnknown) { ServerKind = kind; }
    std::string GetName() const override { return "source"; }
    void SetName(const std::string&) override {}
    int GetServerVersion() const override { return 0; }
    bool GetConnected() const override { return false; }
    bool SupportsIsolationLevel(TTransactionIsolationLevel) const override { return true; }
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection&) const override
    {
        return nullptr;
    }
    void StartTransaction() override {}
    void Commit() override {}
    void Rollback() override {}
    bool InTransaction() const override { return false; }
    TDataSet& OpenQuery(const std::string&, int) override { throw Exception("no queries here"); }
    TDataSetPtr CreateQuery(const std::string&, int) override { throw Exception("no queries here"); }
    // Access names every primary key "PrimaryKey": such names are left to the destination server.
    bool IsPrimaryKeyIndexName(const std::string& name) const override
    {
        return ServerKind == skAccess && name == "PrimaryKey";
    }

    TCoreTable* AddTable(const std::string& name)
    {
        TCoreTable* table = Tables().Add();
        table->Name = name;
        return table;
    }
};

TCoreField* AddField(TCoreTable* table, const std::string& name, TSQLFieldType type, std::int64_t size = 0,
                     std::int64_t precision = 0, const std::string& typeName = {})
{
    TCoreField* f = table->Fields().Add();
    f->Name = name;
    f->FieldType = type;
    f->Size = size;
    f->Precision = precision;
    f->TypeName = typeName;
    return f;
}

TCoreIndex* AddIndex(TCoreTable* table, const std::string& name, bool primary, bool unique,
                     std::initializer_list<const char*> columns)
{
    TCoreIndex* index = table->Indexes().Add();
    index->Name = name;
    index->Primary = primary;
    index->Unique = unique;
    for (const char* c : columns)
        index->Parts().Add()->FieldName = c;
    return index;
}

TCoreForeignKey* AddKey(TCoreTable* table, const std::string& name, const std::string& referenced,
                        std::initializer_list<const char*> columns, std::initializer_list<const char*> refColumns,
                        TForeignKeyAction onDelete = fkaNoAction, TForeignKeyAction onUpdate = fkaNoAction)
{
    TCoreForeignKey* key = table->ForeignKeys().Add();
    key->Name = name;
    key->ForeignTableName = referenced;
    for (const char* c : columns)
        key->KeyColumns.Add(c);
    for (const char* c : refColumns)
        key->ForeignKeyColumns.Add(c);
    key->DeleteAction = onDelete;
    key->UpdateAction = onUpdate;
    return key;
}


// The i-th converted table of the destination's model.
TMSTable* TableAt(const TMsSqlDatabase& db, int i) { return db.MsTables().GetItem(i); }

std::vector<std::string> Names(const TMSKeyColumnList& columns)
{
    std::vector<std::string> names;
    for (const auto& column : columns)
        names.push_back(column.Name);
    return names;
}

std::unique_ptr<TMsSqlDatabase> ConvertAll(TCoreDatabase& source, TMsDBConvertor& convertor)
{
    auto destination = MsEngine().NewDestinationDatabase();
    SelectAll(convertor, source);
    convertor.Convert(source, *destination);
    return destination;
}

} // namespace

TEST(MsConversion, ColumnTypesThroughTheDefaultMap)
{
    struct TCase {
        const char* Name;
        TSQLFieldType Type;
        std::int64_t Size, Precision;
        const char* TypeName;
        TMSFieldType Expected;
        const char* TypeText;
    };
    const TCase cases[] = {
        {"integer", sqlftInteger, 10, 0, "INTEGER", msftInt, "int"},
        {"bigint", sqlftBigint, 19, 0, "", msftBigInt, "bigint"},
        {"double", sqlftDouble, 15, 0, "", msftFloat, "float"},
        {"decimal", sqlftDecimal, 10, 2, "", msftDecimal, "decimal(10, 2)"},
        {"decimal(5,10)", sqlftDecimal, 5, 10, "", msftFloat, "float"},
        {"numeric without digits", sqlftNumeric, 0, 0, "NUMERIC", msftNumeric, "numeric(18, 0)"},
        {"numeric beyond 38 digits", sqlftNumeric, 1000, 2, "", msftNumeric, "numeric(38, 0)"},
        {"varchar", sqlftVarchar, 50, 0, "", msftNVarChar, "nvarchar(50)"}, // a Unicode source
        {"varchar(9000)", sqlftVarchar, 9000, 0, "", msftNText, "ntext"},
        {"varchar without length", sqlftVarchar, 0, 0, "", msftNVarChar, "nvarchar(max)"},
        {"nvarchar(5000)", sqlftWVarchar, 5000, 0, "", msftNText, "ntext"},
        {"nchar", sqlftWChar, 10, 0, "", msftNChar, "nchar(10)"},
        {"long varchar", sqlftLongvarchar, 2147483647, 0, "", msftNVarChar, "nvarchar(max)"},
        {"long nvarchar", sqlftWLongvarchar, 0, 0, "", msftNVarChar, "nvarchar(max)"},
        {"varbinary(9000)", sqlftVarbinary, 9000, 0, "", msftImage, "image"},
        {"long varbinary", sqlftLongvarbinary, 0, 0, "", msftImage, "image"},
        {"nvarchar(max) source", sqlftNVarcharMax, 0, 0, "", msftNVarChar, "nvarchar(max)"},
        // Another server's timestamps hold years before 1753 and thousandths: datetime2.
        {"timestamp of another server", sqlftTimestamp, 0, 0, "", msftDatetime2, "datetime2"},
        {"time", sqlftTime, 0, 0, "", msftTime, "time"},
        {"timestamp of microseconds", sqlftTimestamp, 26, 0, "timestamp", msftDatetime2, "datetime2"},
        {"timestamp of milliseconds", sqlftTimestamp, 23, 0, "timestamp", msftDatetime2, "datetime2"},
        {"timestamp with a time zone", sqlftTimestamp, 35, 0, "timestamptz", msftDatetimeOffset, "datetimeoffset"},
        {"smallint unsigned", sqlftSmallint, 5, 0, "SMALLINT UNSIGNED", msftInt, "int"},
        {"mediumint unsigned", sqlftInteger, 8, 0, "MEDIUMINT UNSIGNED", msftInt, "int"},
        {"int unsigned", sqlftInteger, 10, 0, "INT UNSIGNED", msftBigInt, "bigint"},
        {"bigint unsigned", sqlftBigint, 20, 0, "BIGINT UNSIGNED", msftDecimal, "decimal(20, 0)"},
        {"tinyint unsigned", sqlftTinyint, 3, 0, "TINYINT UNSIGNED", msftTinyInt, "tinyint"},
        {"guid", sqlftGUID, 0, 0, "", msUniqueIdentifier, "uniqueidentifier"},
        {"boolean", sqlftBoolean, 0, 0, "", msftBit, "bit"},
        {"unmapped named type", sqlftIntervalDay, 0, 0, "cube", msftUserDefined, "[cube]"},
        {"unmapped nameless type", sqlftUnknown, 0, 0, "", msftBinary, "binary(8000)"},
    };
    TModelDatabase source(skPostgreSql);
    TCoreTable* table = source.AddTable("t");
    for (const auto& c : cases)
        AddField(table, c.Name, c.Type, c.Size, c.Precision, c.TypeName);
    TMsDBConvertor convertor;
    auto destination = ConvertAll(source, convertor);
    ASSERT_EQ(destination->MsTables().Count(), 1);
    TMSTable* converted = TableAt(*destination, 0);
    ASSERT_EQ(converted->Fields().Count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < converted->Fields().Count(); ++i) {
        const TMSField* field = converted->Fields().GetItem(i);
        EXPECT_EQ(field->GetFieldType(), cases[i].Expected) << cases[i].Name;
        EXPECT_EQ(field->GetTypeText(field->GetFieldType() == msftUserDefined), cases[i].TypeText) << cases[i].Name;
        EXPECT_EQ(field->SourceItemId, table->Fields().GetItem(i)->Id());
    }
}

// Only SQL Server's own char and varchar share the destination's code page; the text of every
// other source is Unicode. MariaDB cuts the blanks a CHAR value ends in: no fixed length there;
// its lengths count characters, of a set not known here: twice the UTF-16 units.
TEST(MsConversion, TextKeepsACodePageOnlyFromSqlServer)
{
    const std::pair<TServerKind, std::vector<std::string>> sources[] = {
        {skMsSql, {"varchar(50)", "char(3)", "varchar(max)"}},
        {skMySql, {"nvarchar(100)", "nvarchar(6)", "nvarchar(max)"}},
        {skAccess, {"nvarchar(50)", "nchar(3)", "nvarchar(max)"}},
    };
    for (const auto& [kind, expected] : sources) {
        TModelDatabase source(kind);
        TCoreTable* table = source.AddTable("t");
        AddField(table, "v", sqlftVarchar, 50, 0, "");
        AddField(table, "c", sqlftChar, 3, 0, "");
        AddField(table, "t", sqlftLongvarchar, 0, 0, "");
        TMsDBConvertor convertor;
        auto destination = ConvertAll(source, convertor);
        TMSTable* converted = TableAt(*destination, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(converted->Fields().GetItem(i)->GetTypeText(false), expected[static_cast<std::size_t>(i)])
                << static_cast<int>(kind) << " " << i;
    }
}

// Each type becomes the narrowest SQL Server type of the destination's version that holds every
// value of the source type: lengths counted in characters in UTF-16 units (twice, past 4,000
// max; MariaDB's sets of fewer than four bytes a character as they are), more than 38 digits
// keeping the whole ones, other servers' timestamps and SQLite's offsets in the types of 2008
// where the version has them, PostgreSQL's money and "char" whole, MariaDB's binary floats as
// floats. A map the user set by type name stays as set.
TEST(MsConversion, TypesHoldEverySourceValueOfTheVersion)
{
    struct TCase {
        TServerKind Kind;
        const char* TypeName;
        TSQLFieldType Type;
        std::int64_t Size, Precision, Octets;
        int Version;
        const char* Expected;
    };
    const TCase cases[] = {
        {skPostgreSql, "varchar", sqlftWVarchar, 5, 0, 0, 10, "nvarchar(10)"},
        {skPostgreSql, "bpchar", sqlftWChar, 3, 0, 0, 10, "nvarchar(6)"},
        {skPostgreSql, "varchar", sqlftWVarchar, 2000, 0, 0, 10, "nvarchar(4000)"},
        {skPostgreSql, "varchar", sqlftWVarchar, 2001, 0, 0, 10, "nvarchar(max)"},
        {skPostgreSql, "char", sqlftChar, 1, 0, 0, 10, "nvarchar(4)"},
        {skPostgreSql, "money", sqlftDouble, 0, 0, 0, 10, "decimal(19, 2)"},
        {skPostgreSql, "numeric", sqlftNumeric, 50, 45, 0, 10, "numeric(38, 33)"},
        {skPostgreSql, "numeric", sqlftNumeric, 60, 30, 0, 10, "numeric(38, 8)"},
        {skPostgreSql, "timestamp", sqlftTimestamp, 19, 0, 0, 10, "datetime2"},
        {skPostgreSql, "timestamp", sqlftTimestamp, 23, 3, 0, 9, "datetime"}, // SQL Server 2005
        {skPostgreSql, "timestamptz", sqlftTimestamp, 35, 6, 0, 9, "datetime"},
        {skMySql, "varchar", sqlftWVarchar, 10, 0, 40, 10, "nvarchar(20)"},  // utf8mb4
        {skMySql, "varchar", sqlftWVarchar, 10, 0, 10, 10, "nvarchar(10)"},  // latin1
        {skMySql, "varchar", sqlftWVarchar, 10, 0, 30, 10, "nvarchar(10)"},  // utf8mb3
        {skMySql, "enum", sqlftWChar, 2, 0, 8, 10, "nvarchar(4)"},
        {skMySql, "float", sqlftDecimal, 7, 3, 0, 10, "real"},
        {skMySql, "double", sqlftDecimal, 10, 4, 0, 10, "float"},
        {skMySql, "decimal", sqlftDecimal, 65, 30, 0, 10, "decimal(38, 3)"},
        {skMsSql, "datetime", sqlftDatetime, 23, 3, 0, 10, "datetime"},
        {skAccess, "DATETIME", sqlftDatetime, 19, 0, 0, 10, "datetime"},
    };
    for (const TCase& c : cases) {
        TModelDatabase source(c.Kind);
        TCoreTable* table = source.AddTable("t");
        TCoreField* field = AddField(table, "c", c.Type, c.Size, c.Precision, c.TypeName);
        field->CharOctetLength = c.Octets;
        TMsDBConvertor convertor;
        auto destination = MsEngine().NewDestinationDatabase();
        destination->MsDatabase().ServerVersion = c.Version;
        SelectAll(convertor, source);
        convertor.Convert(source, *destination);
        EXPECT_EQ(TableAt(*destination, 0)->Fields().GetItem(0)->GetTypeText(false), c.Expected)
            << c.TypeName << " " << c.Size << "," << c.Precision << " of server kind " << static_cast<int>(c.Kind)
            << " into version " << c.Version;
    }
    // A map the user set by type name keeps its size.
    TModelDatabase source(skPostgreSql);
    AddField(source.AddTable("t"), "c", sqlftWVarchar, 5, 0, "varchar");
    TMsDBConvertor convertor;
    auto& map = static_cast<TMsFieldMap&>(convertor.Maps().Add());
    map.TypeName = "varchar(5)"; // the source's full type text
    map.FieldType = sqlftWVarchar;
    map.MsFieldType = msftNVarChar;
    map.Size = KeepSourceSize;
    map.Enabled = true;
    EXPECT_EQ(TableAt(*ConvertAll(source, convertor), 0)->Fields().GetItem(0)->GetTypeText(false), "nvarchar(5)");
    // So does a size the user set on the map of the generic type.
    TMsDBConvertor sized;
    for (int i = 0; i < sized.Maps().Count(); ++i)
        if (sized.Maps().Item(i).FieldType == sqlftWVarchar)
            sized.Maps().Item(i).Size = 100;
    EXPECT_EQ(TableAt(*ConvertAll(source, sized), 0)->Fields().GetItem(0)->GetTypeText(false), "nvarchar(100)");
}

// Doubled lengths that would make a key wider than 900 bytes keep the source's count there.
TEST(MsConversion, KeyColumnsKeepTheirCountWhereDoublingWidensTheKeyPastTheLimit)
{
    TModelDatabase source(skMySql);
    TCoreTable* table = source.AddTable("t");
    AddField(table, "k", sqlftWVarchar, 255, 0, "varchar")->CharOctetLength = 1020;
    AddField(table, "s", sqlftWVarchar, 100, 0, "varchar")->CharOctetLength = 400;
    AddField(table, "free", sqlftWVarchar, 255, 0, "varchar")->CharOctetLength = 1020;
    AddIndex(table, "PRIMARY", true, true, {"k"});
    AddIndex(table, "by_s", false, false, {"s"});
    TMsDBConvertor convertor;
    auto db = ConvertAll(source, convertor);
    const TMSTable& converted = *TableAt(*db, 0);
    EXPECT_EQ(converted.Fields().GetItem(0)->GetTypeText(false), "nvarchar(255)");
    EXPECT_EQ(converted.Fields().GetItem(1)->GetTypeText(false), "nvarchar(200)");
    EXPECT_EQ(converted.Fields().GetItem(2)->GetTypeText(false), "nvarchar(510)");
    EXPECT_EQ(converted.Indices().Count(), 2);
}

TEST(MsConversion, MapsMatchTypeNamesFirstAndCanBeEdited)
{
    TMsDBConvertor convertor;
    EXPECT_EQ(convertor.Maps().Count(), 33);
    // A named map wins over the map of the generic type.
    auto& year = static_cast<TMsFieldMap&>(convertor.Maps().Add());
    year.TypeName = "YEAR";
    year.FieldType = sqlftSmallint;
    year.MsFieldType = msftSmallInt;
    EXPECT_EQ(convertor.Maps().FindMap("year", sqlftInteger), 33);
    EXPECT_EQ(convertor.Maps().FindMap("int", sqlftInteger), 2);
    // Disabled items are passed over; a catch-all of sqlftUnknown takes what nothing else does.
    convertor.Maps().Item(2).Enabled = false;
    EXPECT_EQ(convertor.Maps().FindMap("int", sqlftInteger), -1);
    auto& any = static_cast<TMsFieldMap&>(convertor.Maps().Add());
    any.FieldType = sqlftUnknown;
    any.MsFieldType = msftNVarChar;
    any.Size = 100;
    EXPECT_EQ(convertor.Maps().FindMap("int", sqlftInteger), 34);

    TCoreFieldMaps copy(+[]() -> std::unique_ptr<TCoreFieldMap> { return std::make_unique<TMsFieldMap>(); });
    copy.Assign(convertor.Maps());
    ASSERT_EQ(copy.Count(), 35);
    EXPECT_EQ(static_cast<TMsFieldMap&>(copy.Item(33)).MsFieldType, msftSmallInt);
    EXPECT_EQ(copy.Item(33).TypeName, "YEAR");
    convertor.InitDefaultMaps();
    EXPECT_EQ(convertor.Maps().Count(), 33);
}

TEST(MsConversion, RenamingMakesLegalUniqueNames)
{
    TModelDatabase source;
    TCoreTable* sales = source.AddTable("2004 sales");
    AddField(sales, "id", sqlftInteger);
    AddField(sales, "order id", sqlftInteger);
    AddField(sales, "order-id", sqlftInteger);
    AddField(sales, "", sqlftInteger);
    AddIndex(sales, "", true, true, {"id"});
    TCoreTable* sales2 = source.AddTable("2004-sales");
    AddField(sales2, "sale", sqlftInteger);
    AddIndex(sales2, "by sale", false, false, {"sale"});
    AddKey(sales2, "", "2004 sales", {"sale"}, {"order id"});
    TCoreTable* other = source.AddTable("other");
    AddField(other, "x", sqlftInteger);
    AddKey(other, "", "2004 sales", {"x"}, {"id"});

    TMsDBConvertor convertor;
    convertor.GetOptions().RenameObjects = true;
    convertor.GetOptions().Owner = "dbo";
    auto db = ConvertAll(source, convertor);
    ASSERT_EQ(db->MsTables().Count(), 3);
    EXPECT_EQ(TableAt(*db, 0)->GetName(), "table2004_sales");
    EXPECT_EQ(TableAt(*db, 1)->GetName(), "table2004_sales1");
    EXPECT_EQ(TableAt(*db, 2)->GetName(), "other");
    EXPECT_EQ(TableAt(*db, 0)->Fields().GetItem(1)->GetName(), "order_id");
    EXPECT_EQ(TableAt(*db, 0)->Fields().GetItem(2)->GetName(), "order_id1");
    EXPECT_EQ(TableAt(*db, 0)->Fields().GetItem(3)->GetName(), "field1");
    EXPECT_EQ(TableAt(*db, 0)->Indices().GetItem(0)->GetName(), "pk_1");
    EXPECT_EQ(TableAt(*db, 1)->Indices().GetItem(0)->GetName(), "by_sale");
    // Keys follow the renamed table and columns; unnamed keys get names unique in the database.
    const TMSForeignKey* key = TableAt(*db, 1)->ForeignKeys().GetItem(0);
    EXPECT_EQ(key->GetForeignTable(), "table2004_sales");
    EXPECT_EQ(key->GetForeignTableOwner(), "dbo");
    EXPECT_EQ(key->GetForeignTableFields().at(0).Name, "order_id");
    EXPECT_EQ(key->GetName(), "fk_1");
    EXPECT_EQ(TableAt(*db, 2)->ForeignKeys().GetItem(0)->GetForeignTable(), "table2004_sales");
    EXPECT_EQ(TableAt(*db, 2)->ForeignKeys().GetItem(0)->GetName(), "fk_2");
}

// Renamed, many keys of one name take the numbers in turn, skipping those tables hold already
// (letter case aside): the first number not taken, each time.
TEST(MsConversion, ManyKeysOfOneNameTakeTheFreeNumbersInTurn)
{
    TModelDatabase source(skMySql);
    constexpr int kTables = 40;
    for (int i = 0; i < kTables; ++i) {
        TCoreTable* table = source.AddTable(i == 10 ? "PRIMARY2" : i == 20 ? "primary5" : i == 30 ? "fk_self" : "t" + std::to_string(i));
        AddField(table, "id", sqlftInteger);
        AddIndex(table, "PRIMARY", true, true, {"id"});
        AddKey(table, "fk_self", table->Name, {"id"}, {"id"});
    }
    TMsDBConvertor convertor;
    convertor.GetOptions().RenameObjects = true;
    auto db = ConvertAll(source, convertor);
    ASSERT_EQ(db->MsTables().Count(), kTables);
    // The numbers each name may take, in order: none first, then 1, 2, ... less those taken.
    const auto names = [](const std::string& base, const std::set<int>& taken, bool plainTaken) {
        std::vector<std::string> out;
        if (!plainTaken)
            out.push_back(base);
        for (int n = 1; out.size() < kTables; ++n)
            if (!taken.count(n))
                out.push_back(base + std::to_string(n));
        return out;
    };
    const std::vector<std::string> keys = names("PRIMARY", {2, 5}, false);
    const std::vector<std::string> foreign = names("fk_self", {}, true);
    for (int i = 0; i < kTables; ++i) {
        SCOPED_TRACE(i);
        const TMSTable& table = *TableAt(*db, i);
        EXPECT_EQ(table.Indices().GetItem(0)->GetName(), keys[static_cast<std::size_t>(i)]);
        EXPECT_EQ(table.ForeignKeys().GetItem(0)->GetName(), foreign[static_cast<std::size_t>(i)]);
    }
}

// Names are unique letter case aside unless the identifier rules make them case-sensitive: a
// taken name (or a number after it) is tried with the next number, in the database for tables
// and keys, in one table for columns and indexes.
TEST(MsConversion, UniqueNamesTakeTheNextNumberLetterCaseAside)
{
    {
        TMsDBConvertor convertor;
        std::vector<std::string> names;
        for (const char* name : {"Sales", "SALES", "sales1", "Sales", "", ""})
            names.push_back(convertor.MakeUniqueName(name, "table"));
        EXPECT_EQ(names, (std::vector<std::string>{"Sales", "SALES1", "sales11", "Sales2", "table1", "table2"}));
        struct TAsked {
            const char* Name;
            const char* Table;
            bool Clear;
        };
        names.clear();
        for (const TAsked& asked : {TAsked{"Id", "Orders", true}, TAsked{"ID", "orders", false}, TAsked{"id1", "ORDERS", false},
                                    TAsked{"Id", "Other", false}, TAsked{"ID", "orders", false}, TAsked{"", "orders", false},
                                    TAsked{"ID", "orders", true}})
            names.push_back(convertor.MakeUniqueSubName(asked.Name, asked.Table, asked.Clear, "field"));
        EXPECT_EQ(names, (std::vector<std::string>{"Id", "ID1", "id11", "Id", "ID2", "field1", "ID"}));
    }
    for (const std::uint8_t standard : {0, 1}) {
        SCOPED_TRACE(standard);
        TModelDatabase source;
        for (const char* name : {"Sales", "SALES"}) {
            TCoreTable* table = source.AddTable(name);
            AddField(table, "Id", sqlftInteger);
            AddField(table, "ID", sqlftInteger);
        }
        TMsDBConvertor convertor;
        convertor.GetOptions().RenameObjects = true;
        convertor.GetOptions().IdentifierStandard = standard;
        auto db = ConvertAll(source, convertor);
        ASSERT_EQ(db->MsTables().Count(), 2);
        EXPECT_EQ(TableAt(*db, 1)->GetName(), standard == 1 ? "SALES" : "SALES1");
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(TableAt(*db, t)->Fields().GetItem(1)->GetName(), standard == 1 ? "ID" : "ID1");
    }
}

// A name that is its own prefix ("pk_" for a primary key) starts at number 1; the same name
// asked under another prefix (a unique index's, a foreign key's) still takes the bare name
// while no object holds it.
TEST(MsConversion, ANameTakenFirstUnderItsOwnPrefixLeavesTheBareNameToOthers)
{
    struct TCase {
        const char* later; // what is named "pk_" after the primary key of that name
        const char* expected;
    };
    for (const TCase& c : {TCase{"unique index", "pk_"}, TCase{"foreign key", "pk_"}}) {
        SCOPED_TRACE(c.later);
        TModelDatabase source(skMySql);
        TCoreTable* first = source.AddTable("t1");
        AddField(first, "id", sqlftInteger);
        AddIndex(first, "pk_", true, true, {"id"});
        TCoreTable* second = source.AddTable("t2");
        AddField(second, "id", sqlftInteger);
        if (std::string(c.later) == "unique index")
            AddIndex(second, "pk_", false, true, {"id"});
        else
            AddKey(second, "pk_", "t1", {"id"}, {"id"});
        TMsDBConvertor convertor;
        convertor.GetOptions().RenameObjects = true;
        auto db = ConvertAll(source, convertor);
        ASSERT_EQ(db->MsTables().Count(), 2);
        EXPECT_EQ(TableAt(*db, 0)->Indices().GetItem(0)->GetName(), "pk_1");
        const TMSTable& later = *TableAt(*db, 1);
        EXPECT_EQ(std::string(c.later) == "unique index" ? later.Indices().GetItem(0)->GetName()
                                                         : later.ForeignKeys().GetItem(0)->GetName(),
                  c.expected);
    }
}

TEST(MsConversion, ConstraintNamesStayUniqueWithoutRenaming)
{
    TModelDatabase source(skMySql);
    for (const char* name : {"a", "b", "PRIMARY"}) {
        TCoreTable* table = source.AddTable(name);
        AddField(table, "id", sqlftInteger);
        AddIndex(table, "PRIMARY", true, true, {"id"});
        AddIndex(table, "by_id", false, true, {"id"});
        AddKey(table, "fk_self", name, {"id"}, {"id"});
    }
    TMsDBConvertor convertor;
    auto db = ConvertAll(source, convertor);
    // The first key keeps its name; later ones, and one named like a table, are named by the
    // server. Plain indexes are named per table and keep theirs.
    EXPECT_EQ(TableAt(*db, 0)->Indices().GetItem(0)->GetName(), "");
    EXPECT_EQ(TableAt(*db, 1)->Indices().GetItem(0)->GetName(), "");
    EXPECT_EQ(TableAt(*db, 2)->Indices().GetItem(0)->GetName(), "");
    EXPECT_EQ(TableAt(*db, 2)->Indices().GetItem(1)->GetName(), "by_id");
    EXPECT_EQ(TableAt(*db, 0)->ForeignKeys().GetItem(0)->GetName(), "fk_self");
    EXPECT_EQ(TableAt(*db, 1)->ForeignKeys().GetItem(0)->GetName(), "");
    EXPECT_EQ(TableAt(*db, 2)->ForeignKeys().GetItem(0)->GetName(), "");
}

// Without renaming, index and key names the source gives are kept, except those holding a
// line break or another control character: no bracket holds them safely in a script, so they
// are made legal. The script then has no line a loading tool would run as its own command.
TEST(MsConversion, NamesThatBreakLinesAreMadeLegalWithoutRenaming)
{
    TModelDatabase source(skMySql);
    TCoreTable* table = source.AddTable("t");
    AddField(table, "id", sqlftInteger)->NotNull = true;
    AddField(table, "n", sqlftInteger);
    AddIndex(table, "pk\nGO\nDROP TABLE victim", true, true, {"id"});
    AddIndex(table, "i\r\n:r x", false, false, {"n"});
    AddIndex(table, "u\rEXIT\x7f", false, true, {"n", "id"});
    AddIndex(table, "kept name", false, false, {"id", "n"});
    AddKey(table, "f\n!! rm x\tq", "t", {"n"}, {"id"});
    TMsDBConvertor convertor;
    auto db = ConvertAll(source, convertor);
    const TMSTable& converted = *TableAt(*db, 0);
    std::vector<std::string> names;
    for (int i = 0; i < converted.Indices().Count(); ++i)
        names.push_back(converted.Indices().GetItem(i)->GetName());
    names.push_back(converted.ForeignKeys().GetItem(0)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"pk_GO_DROP_TABLE_victim", "i_r_x", "u_EXIT_", "kept name", "f_rm_x_q"}));
    const std::string script = MsEngine().CreateDatabaseScript(*db, false, false, false, true, 0);
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t");
        EXPECT_TRUE(first == std::string::npos || std::string(":!").find(line[first]) == std::string::npos) << line;
        EXPECT_TRUE(first == std::string::npos || line.compare(first, 4, "DROP") != 0) << line;
    }
    EXPECT_NE(script.find("[kept name]"), std::string::npos) << script;
    ::orvex::testing::PinSql(script, __FILE__, __LINE__); // parsed by the grammar check
}

TEST(MsConversion, IdentifierRules)
{
    struct TCase {
        std::uint8_t Standard;
        bool SqlServer;
        std::uint8_t Case;
        const char* Name;
        const char* Expected;
    };
    const TCase cases[] = {
        {0, true, 0, "2004 sales", "table2004_sales"},
        {0, true, 0, "#temp$@x", "#temp$@x"},
        {0, true, 0, "Gr\xC3\xB6\xC3\x9F" "e", "Gr_e"},
        {0, true, 0, "a  --  b", "a_b"},
        {0, true, 0, "", "table"},
        {0, true, 0, "12.5", "table12_5"},
        {0, true, 1, "MixedCase", "mixedcase"},
        {0, true, 2, "MixedCase", "MIXEDCASE"},
        {0, false, 0, "$money", "table_money"},
        {0, false, 0, "_x", "table_x"},
        {0, false, 0, "a_very_long_column_name_indeed", "a_very_long_column"},
        {0, false, 0, "1abcdefghijklmnopqrstuvwxyz", "table1abcdefghijklmnopq"},
        {1, false, 0, "a_very_long_column_name_indeed", "a_very_long_column_name_indeed"},
    };
    for (const auto& c : cases) {
        TMsDBConvertor convertor;
        convertor.GetOptions().IdentifierStandard = c.Standard;
        convertor.GetOptions().SqlServerNames = c.SqlServer;
        convertor.GetOptions().NameCase = c.Case;
        EXPECT_EQ(convertor.MakeValidIdentifier(c.Name, "table", false), c.Expected) << c.Name;
    }
    TMsDBConvertor convertor;
    EXPECT_TRUE(convertor.IsListedWord("select"));
    EXPECT_TRUE(convertor.IsListedWord("getdate"));
    EXPECT_FALSE(convertor.IsListedWord("customers"));
}

TEST(MsConversion, DefaultValues)
{
    struct TCase {
        TServerKind Source;
        const char* Default;
        TSQLFieldType Type;
        const char* Expected;
    };
    const TCase cases[] = {
        {skMsSql, "((0))", sqlftInteger, ""},
        {skMsSql, "(N'abc')", sqlftWVarchar, "N'abc'"},
        {skMsSql, "(getdate())", sqlftDatetime, "getdate()"},
        {skMsSql, "CURRENT_TIMESTAMP", sqlftDatetime, ""},
        {skAccess, "getdate()", sqlftDatetime, "getdate()"},
        {skAccess, "=Now()", sqlftDatetime, "getdate()"},
        {skAccess, "Yes", sqlftBit, "1"},
        {skAccess, "=No", sqlftBit, "0"},
        {skAccess, "-1", sqlftInteger, "-1"},
        {skUnknown, "-1.5", sqlftDouble, "-1.5"},
        {skUnknown, "+2", sqlftInteger, "+2"},
        {skUnknown, "1-2", sqlftInteger, ""},
        {skUnknown, "-x", sqlftInteger, ""},
        {skUnknown, "--1", sqlftInteger, ""},
        {skUnknown, "5", sqlftInteger, "5"},
        {skUnknown, "1.5e3", sqlftDouble, "1.5e3"},
        {skUnknown, "NULL", sqlftVarchar, ""},
        {skUnknown, "CURRENT_TIMESTAMP", sqlftDatetime, "getdate()"},
        {skUnknown, "current_user", sqlftVarchar, "user_name()"},
        {skUnknown, "'abc'", sqlftVarchar, "N'abc'"},
        {skUnknown, "'it''s'", sqlftVarchar, "N'it''s'"},
        {skUnknown, "'a(b)'", sqlftVarchar, "N'a(b)'"},
        {skUnknown, "''", sqlftVarchar, "N''"},
        {skUnknown, "\"quoted\"", sqlftVarchar, "N'quoted'"},
        // unquoted once, quoted once; Boolean words become 1 or 0 only unquoted on bit columns
        {skUnknown, "'n''a'", sqlftWVarchar, "N'n''a'"},
        {skUnknown, "'yes'", sqlftVarchar, "N'yes'"},
        {skUnknown, "'false'", sqlftWVarchar, "N'false'"},
        {skUnknown, "'0'", sqlftVarchar, "N'0'"},
        {skUnknown, "'1'", sqlftWLongvarchar, "N'1'"},
        {skUnknown, "'now()'", sqlftVarchar, "N'now()'"},
        {skUnknown, "yes", sqlftWVarchar, "N'yes'"},
        {skUnknown, "true", sqlftBoolean, "1"},
        {skUnknown, "FALSE", sqlftBit, "0"},
        {skUnknown, "true", sqlftInteger, ""},
        {skPostgreSql, "'abc'::character varying", sqlftVarchar, "N'abc'"},
        {skPostgreSql, "'x'::BPCHAR", sqlftChar, "N'x'"},
        {skPostgreSql, "nextval('seq'::regclass)", sqlftInteger, ""},
        {skMySql, "abc", sqlftVarchar, "N'abc'"},
        {skMySql, "abc", sqlftInteger, ""},
        {skUnknown, "0; drop table t", sqlftInteger, ""},
        {skUnknown, "0; drop table t", sqlftVarchar, "N'0; drop table t'"},
        {skUnknown, "x\r\ny", sqlftVarchar, ""},
        {skUnknown, "create table", sqlftVarchar, ""},
        // One pair of quotes: a text default that holds quotes keeps them.
        {skUnknown, "'\"x\"'", sqlftVarchar, "N'\"x\"'"},
        {skUnknown, "'\"'", sqlftVarchar, "N'\"'"},
        {skUnknown, "\"'x'\"", sqlftVarchar, "N'''x'''"},
        // MySQL and MariaDB write a text default with the server's backslash escapes.
        {skMySql, "'a\\nb'", sqlftVarchar, "N'a\nb'"},
        {skMySql, "'C:\\\\dir\\\\'", sqlftVarchar, "N'C:\\dir\\'"},
        {skMySql, "'tab\\there'", sqlftVarchar, "N'tab\there'"},
        {skMySql, "'it''s \\'q\\''", sqlftVarchar, "N'it''s ''q'''"},
        {skMySql, "'50\\%'", sqlftVarchar, "N'50\\%'"},
        {skMySql, "'nul\\0'", sqlftVarchar, "(N'nul'+NCHAR(0)+N'')"},
    };
    for (const auto& c : cases) {
        TModelDatabase source(c.Source);
        TCoreTable* table = source.AddTable("t");
        AddField(table, "c", c.Type, 10)->DefaultValue = c.Default;
        TMsDBConvertor convertor;
        auto db = ConvertAll(source, convertor);
        EXPECT_EQ(TableAt(*db, 0)->Fields().GetItem(0)->GetDefaultValue(), c.Expected) << c.Default;
    }
    // Translation off: no default at all.
    TModelDatabase source;
    AddField(source.AddTable("t"), "c", sqlftInteger)->DefaultValue = "5";
    TMsDBConvertor convertor;
    convertor.GetOptions().ConvertDefaults = false;
    EXPECT_EQ(TableAt(*ConvertAll(source, convertor), 0)->Fields().GetItem(0)->GetDefaultValue(), "");
}

// A converted table is written by the model's one CREATE TABLE writer: the database script holds
// the whole CREATE text the model writes for the same table. Named defaults and computed columns
// are what the column editor sets on a converted column.
TEST(MsConversion, DatabaseScriptHoldsTheModelsCreateTextOfEachTable)
{
    struct TCase {
        const char* Name;
        TSQLFieldType Type;
        std::int64_t Size, Precision;
        bool NotNull;
        const char* Default;       // source default
        int Identity;              // 0 none, else the source increment (seed 100)
        void (*Edit)(TMSField&);   // what an editor changes afterwards
        const char* Expected;
    };
    const TCase cases[] = {
        {"i", sqlftInteger, 0, 0, false, nullptr, 0, nullptr, "[i] int NULL"},
        {"big", sqlftBigint, 0, 0, true, nullptr, 0, nullptr, "[big] bigint NOT NULL"},
        {"small", sqlftSmallint, 0, 0, false, "5", 0, nullptr, "[small] smallint DEFAULT 5 NULL"},
        {"dec", sqlftDecimal, 10, 2, true, "0", 0, nullptr, "[dec] decimal(10, 2) DEFAULT 0 NOT NULL"},
        {"dbl", sqlftDouble, 0, 0, false, nullptr, 0, nullptr, "[dbl] float NULL"},
        {"cash", sqlftCurrency, 0, 0, false, nullptr, 0, nullptr, "[cash] money NULL"},
        {"flag", sqlftBoolean, 0, 0, true, "true", 0, nullptr, "[flag] bit DEFAULT 1 NOT NULL"},
        {"day", sqlftDatetime, 0, 0, false, "now()", 0, nullptr, "[day] datetime DEFAULT getdate() NULL"},
        {"ch", sqlftChar, 3, 0, false, nullptr, 0, nullptr, "[ch] char(3) COLLATE Latin1_General_CS_AS NULL"},
        {"vc", sqlftVarchar, 50, 0, true, "'x'", 0, nullptr,
         "[vc] varchar(50) COLLATE Latin1_General_CS_AS DEFAULT N'x' NOT NULL"},
        {"nvc", sqlftWLongvarchar, 0, 0, false, nullptr, 0, nullptr,
         "[nvc] nvarchar(max) COLLATE Latin1_General_CS_AS NULL"},
        {"txt", sqlftClob, 0, 0, false, nullptr, 0, nullptr, "[txt] text COLLATE Latin1_General_CS_AS NULL"},
        {"img", sqlftLongvarbinary, 0, 0, false, nullptr, 0, nullptr, "[img] image NULL"},
        {"bin", sqlftVarbinary, 16, 0, false, nullptr, 0, nullptr, "[bin] varbinary(16) NULL"},
        {"guid", sqlftGUID, 0, 0, false, nullptr, 0, nullptr, "[guid] uniqueidentifier NULL"},
        {"doc", sqlftXml, 0, 0, false, nullptr, 0, nullptr, "[doc] xml NULL"},
        {"any", sqlftVariant, 0, 0, false, nullptr, 0, nullptr, "[any] sql_variant NULL"},
        {"stamp", sqlftTimestamp, 0, 0, false, nullptr, 0, nullptr, "[stamp] timestamp NULL"},
        {"up", sqlftInteger, 0, 0, false, "7", 1, nullptr, "[up] int IDENTITY(100, 1) NOT NULL"},
        {"down", sqlftInteger, 0, 0, false, nullptr, -10, nullptr, "[down] int IDENTITY(100, -10) NOT NULL"},
        {"named", sqlftInteger, 0, 0, true, "1", 0, [](TMSField& f) { f.SetDefaultConstrName("DF_t_named"); },
         "[named] int CONSTRAINT [DF_t_named] DEFAULT 1 NOT NULL"},
        {"total", sqlftInteger, 0, 0, false, nullptr, 0, [](TMSField& f) { f.SetFormula("([i]*(2))"); },
         "[total] AS ([i]*(2))"},
    };
    TModelDatabase source(skMsSql);
    TCoreTable* table = source.AddTable("t");
    for (const auto& c : cases) {
        TCoreField* field = AddField(table, c.Name, c.Type, c.Size, c.Precision);
        field->NotNull = c.NotNull;
        if (c.Default)
            field->DefaultValue = c.Default;
        if (c.Identity != 0) {
            field->AutoIncrement = true;
            field->Seed = 100;
            field->Increment = c.Identity;
        }
    }
    TMsDBConvertor convertor;
    convertor.GetOptions().Collation = "Latin1_General_CS_AS";
    auto db = ConvertAll(source, convertor);
    TMSTable* converted = TableAt(*db, 0);
    ASSERT_EQ(converted->Fields().Count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < converted->Fields().Count(); ++i)
        if (cases[i].Edit)
            cases[i].Edit(*converted->Fields().GetItem(i));
    std::string expected = "CREATE TABLE [t] (\r\n";
    for (int i = 0; i < converted->Fields().Count(); ++i) {
        EXPECT_EQ(converted->Fields().GetItem(i)->GetColumnDefinition(false), cases[i].Expected);
        expected += std::string("  ") + cases[i].Expected + (i + 1 < converted->Fields().Count() ? ",\r\n" : "\r\n");
    }
    expected += ")\r\nGO";
    // one writer: the database script holds the table's whole CREATE text as the model writes it
    EXPECT_SQL(MsEngine().CreateDatabaseScript(*db, false, false, false, false, kMsScriptServerVersion),
               expected + "\r\n\r\n");
    EXPECT_SQL(converted->GetCreateSQL(), expected);

    // What the model writes of a table the conversion gives none of (checks, a partition column,
    // the text file group) reaches the database script just the same.
    TMSDatabase model;
    model.ServerVersion = kMsScriptServerVersion;
    TMSTable* built = MsTablesOf(model)->Add();
    built->Assign(*converted);
    built->SetName("t");
    built->FileGroup = "by_year";
    built->PartitionColumn = "small";
    built->TextFileGroup = "blobs";
    TMSCheck* check = built->Checks().Add();
    check->SetName("CK_t_small");
    check->SetCondition("[small] > 0");
    converted->Assign(*built);
    const std::string whole = expected.substr(0, expected.size() - std::string("\r\n)\r\nGO").size()) +
                              ",\r\n  CONSTRAINT [CK_t_small] CHECK ([small] > 0)\r\n)\r\nON [by_year]([small])\r\n"
                              "TEXTIMAGE_ON [blobs]\r\nGO";
    EXPECT_SQL(built->GetCreateSQL(), whole);
    EXPECT_SQL(MsEngine().CreateDatabaseScript(*db, false, false, false, false, kMsScriptServerVersion),
               whole + "\r\n\r\n");
}

// A column renamed in the model (the column editor's rename) is renamed where other objects name
// it: the table's own indexes and keys and the keys of other tables that reference it; a renamed
// table likewise in every key that references it.
TEST(MsConversion, RenamesFollowReferencesOfOtherTables)
{
    TModelDatabase source;
    TCoreTable* customers = source.AddTable("customers");
    AddField(customers, "id", sqlftInteger)->NotNull = true;
    AddField(customers, "parent", sqlftInteger);
    AddIndex(customers, "pk_customers", true, true, {"id"});
    AddKey(customers, "fk_parent", "customers", {"parent"}, {"id"});
    TCoreTable* orders = source.AddTable("orders");
    AddField(orders, "customer", sqlftInteger);
    AddField(orders, "id", sqlftInteger);
    AddKey(orders, "fk_orders", "customers", {"customer"}, {"id"});
    TMsDBConvertor convertor;
    convertor.GetOptions().Owner = "dbo";
    auto db = ConvertAll(source, convertor);
    TMSTable* c = TableAt(*db, 0);
    TMSTable* o = TableAt(*db, 1);

    c->Fields().GetItem(0)->SetName("customer_id");
    TMsDBConvertor::RenameColumnReferences(db->MsDatabase(), "dbo", "customers", "customer_id", "id");
    EXPECT_EQ(c->Indices().GetItem(0)->Parts().GetItem(0)->GetFieldName(), "customer_id");
    EXPECT_EQ(Names(c->ForeignKeys().GetItem(0)->GetTableFields()), std::vector<std::string>{"parent"});
    EXPECT_EQ(Names(c->ForeignKeys().GetItem(0)->GetForeignTableFields()), std::vector<std::string>{"customer_id"});
    EXPECT_EQ(Names(o->ForeignKeys().GetItem(0)->GetForeignTableFields()), std::vector<std::string>{"customer_id"});
    // the other table's own column of the same name is not the renamed one
    EXPECT_EQ(o->Fields().GetItem(1)->GetName(), "id");

    c->SetName("clients");
    c->SetOwner("sales");
    TMsDBConvertor::RenameTableReferences(db->MsDatabase(), "dbo", "customers", "sales", "clients");
    EXPECT_EQ(o->ForeignKeys().GetItem(0)->GetForeignTable(), "clients");
    EXPECT_EQ(o->ForeignKeys().GetItem(0)->GetForeignTableOwner(), "sales");
    const std::string script = MsEngine().CreateDatabaseScript(*db, false, false, false, true, 9);
    EXPECT_NE(script.find("REFERENCES [sales].[clients] ([customer_id])"), std::string::npos) << script;
    // a self reference stays one: no key statement for it
    EXPECT_EQ(script.find("fk_parent"), std::string::npos);
}

TEST(MsConversion, IdentityNotNullSelectionAndKeys)
{
    TModelDatabase source(skMySql);
    TCoreTable* parent = source.AddTable("parent");
    TCoreField* id = AddField(parent, "id", sqlftInteger);
    id->AutoIncrement = true;
    id->Increment = 0;
    id->Seed = 100;
    id->DefaultValue = "0";
    TCoreField* code = AddField(parent, "code", sqlftVarchar, 12);
    code->NotNull = true;
    code->CharOctetLength = 12; // a set of one byte a character: no characters past U+FFFF
    AddField(parent, "hidden", sqlftInteger);
    AddIndex(parent, "PRIMARY", true, true, {"code"});
    AddIndex(parent, "by_hidden", false, false, {"hidden"});
    TCoreTable* child = source.AddTable("child");
    AddField(child, "parent_code", sqlftVarchar, 40);
    AddField(child, "other_code", sqlftVarchar, 40);
    AddKey(child, "fk_a", "parent", {"parent_code"}, {"code"}, fkaCascade, fkaNoAction);
    AddKey(child, "fk_b", "parent", {"other_code"}, {"code"}, fkaRestrict, fkaCascade);

    TMsDBConvertor convertor;
    convertor.GetOptions().Collation = "Latin1_General_CI_AS";
    SelectAll(convertor, source);
    convertor.SetObjectSelected(false, parent->Fields().GetItem(2)->Id()); // "hidden"
    auto db = MsEngine().NewDestinationDatabase();
    convertor.Convert(source, *db);

    TMSTable* p = TableAt(*db, 0);
    ASSERT_EQ(p->Fields().Count(), 2);
    TMSField* pid = p->Fields().GetItem(0);
    EXPECT_TRUE(pid->GetIsIdentity());
    EXPECT_TRUE(pid->GetIsNotNull());
    EXPECT_EQ(pid->GetIdentityInc(), 1);
    EXPECT_EQ(pid->GetIdentitySeed(), 100);
    EXPECT_EQ(pid->GetDefaultValue(), "");
    EXPECT_EQ(pid->GetColumnDefinition(false), "[id] int IDENTITY(100, 1) NOT NULL");
    EXPECT_EQ(p->Fields().GetItem(1)->GetColumnDefinition(false),
              "[code] nvarchar(12) COLLATE Latin1_General_CI_AS NOT NULL");
    // The index on the column left out is left out too.
    ASSERT_EQ(p->Indices().Count(), 1);
    EXPECT_TRUE(p->Indices().GetItem(0)->GetPrimary());
    EXPECT_TRUE(p->Indices().GetItem(0)->GetClustered());
    EXPECT_TRUE(p->Indices().GetItem(0)->GetOptions().Has(msiopRowLock));

    TMSTable* c = TableAt(*db, 1);
    // Key columns take the size of the column they reference.
    EXPECT_EQ(c->Fields().GetItem(0)->GetSize(), 12);
    EXPECT_EQ(c->Fields().GetItem(1)->GetSize(), 12);
    // The second cascading key to the same columns would make a second cascade path.
    EXPECT_EQ(c->ForeignKeys().GetItem(0)->GetDeleteAction(), msfkaCascade);
    EXPECT_EQ(c->ForeignKeys().GetItem(1)->GetDeleteAction(), msfkaNo);
    EXPECT_EQ(c->ForeignKeys().GetItem(1)->GetUpdateAction(), msfkaNo);

    // Found by the id of the source object they were made from, columns before later tables.
    EXPECT_EQ(MsEngine().FindObjectById(*db, id->Id()), pid);
    EXPECT_EQ(MsEngine().FindObjectById(*db, child->Id()), c);
    EXPECT_EQ(MsEngine().FindObjectById(*db, -5), nullptr);
    std::vector<std::string> keys;
    MsEngine().GetKeyColumns(*p, keys);
    EXPECT_EQ(keys, std::vector<std::string>{"code"});
    EXPECT_TRUE(MsEngine().DependsOn(*p, *c));
    EXPECT_FALSE(MsEngine().DependsOn(*c, *p));
}

TEST(MsEngine, FieldKindsAndNames)
{
    struct TCase {
        TMSFieldType Type;
        bool Numeric, Character;
    };
    const TCase cases[] = {
        {msftInt, true, false},     {msftDecimal, true, false}, {msftBit, false, false},
        {msftMoney, false, false},  {msftFloat, false, false},  {msftNVarChar, false, true},
        {msftText, false, true},    {msftImage, false, false},
    };
    for (const auto& c : cases) {
        TMSField field(nullptr);
        field.SetFieldType(c.Type);
        EXPECT_EQ(MsEngine().IsNumericField(field), c.Numeric) << c.Type;
        EXPECT_EQ(MsEngine().IsCharacterField(field), c.Character) << c.Type;
    }
    TMSField stamp(nullptr);
    stamp.SetFieldType(msftTimestamp);
    EXPECT_TRUE(MsEngine().IsTimestampField(stamp));

    struct TNameCase {
        const char* Name;
        const char* Quoted;
    };
    const TNameCase names[] = {
        {"dbo.Orders", "[dbo].[Orders]"},
        {"Orders", "[Orders]"},
        {"a]b", "[a]]b]"},
        {"dbo.a]b", "[dbo].[a]]b]"},
        {"[dbo].[Order Details]", "[dbo].[Order Details]"},
        {"[my.schema].[t]", "[my.schema].[t]"},
        {"\"x\".y", "\"x\".[y]"},
        {"[x]; drop table t; --]", "[[x]]; drop table t; --]]]"},
    };
    for (const auto& n : names)
        EXPECT_EQ(MsEngine().QuoteName(nullptr, n.Name), n.Quoted) << n.Name;
    EXPECT_EQ(MsEngine().CommentText("Statement: 1"), "/* Statement: 1 */");
    EXPECT_EQ(MsEngine().GetServerName(), "SQL Server");
    EXPECT_TRUE(MsEngine().GetCapabilityFlag());

    // The engine's splitter is the T-SQL one: a GO line ends a batch.
    std::unique_ptr<TBaseParser> parser = MsEngine().NewParser();
    parser->SplitText("a\r\nGO\r\nb");
    ASSERT_EQ(parser->GetStatementCount(), 2);
    EXPECT_EQ(TrimBlankLines(parser->GetStatement(0)->GetText()), "a");
    EXPECT_EQ(TrimBlankLines(parser->GetStatement(1)->GetText()), "b");
    EXPECT_NE(dynamic_cast<TMSHost*>(MsEngine().NewHost().get()), nullptr);
}

namespace {

// customers <- orders <- order_items, a self-referencing employees table and a table whose
// name needs quoting; created in reverse order so that the script must sort them.
std::unique_ptr<TMsSqlDatabase> ShopDatabase(bool rename)
{
    TModelDatabase source(skAccess);
    TCoreTable* items = source.AddTable("order items");
    AddField(items, "order_id", sqlftInteger)->NotNull = true;
    AddField(items, "line", sqlftSmallint)->NotNull = true;
    AddField(items, "qty", sqlftInteger)->DefaultValue = "1";
    AddIndex(items, "pk_items", true, true, {"order_id", "line"});
    AddKey(items, "fk_items_orders", "orders", {"order_id"}, {"id"}, fkaCascade, fkaNoAction);

    TCoreTable* orders = source.AddTable("orders");
    TCoreField* oid = AddField(orders, "id", sqlftInteger);
    oid->AutoIncrement = true;
    oid->Seed = 1;
    oid->Increment = 1;
    AddField(orders, "customer_id", sqlftInteger);
    AddField(orders, "total", sqlftDecimal, 10, 2)->DefaultValue = "0";
    AddField(orders, "created", sqlftDatetime)->DefaultValue = "=Now()";
    AddIndex(orders, "PrimaryKey", true, true, {"id"});
    TCoreIndex* byDate = AddIndex(orders, "by created", false, false, {"created"});
    byDate->Parts().GetItem(0)->Desc = true;
    AddKey(orders, "fk_orders_customers", "customers", {"customer_id"}, {"id"}, fkaNoAction, fkaCascade);

    TCoreTable* customers = source.AddTable("customers");
    TCoreField* cid = AddField(customers, "id", sqlftInteger);
    cid->AutoIncrement = true;
    AddField(customers, "name", sqlftVarchar, 50)->DefaultValue = "'n/a'";
    AddField(customers, "note]x", sqlftLongvarchar);
    AddField(customers, "photo", sqlftLongvarbinary);
    AddIndex(customers, "PrimaryKey", true, true, {"id"});
    AddIndex(customers, "uq name", false, true, {"name"});

    TCoreTable* employees = source.AddTable("employees");
    AddField(employees, "id", sqlftInteger)->NotNull = true;
    AddField(employees, "manager_id", sqlftInteger);
    AddIndex(employees, "PrimaryKey", true, true, {"id"});
    AddKey(employees, "fk_manager", "employees", {"manager_id"}, {"id"});

    TCoreTable* odd = source.AddTable("O'Brien]s");
    AddField(odd, "when", sqlftTimestamp);
    AddField(odd, "flag", sqlftBoolean)->DefaultValue = "Yes";

    TMsDBConvertor convertor;
    auto& options = convertor.GetOptions();
    options.Owner = "dbo";
    options.Collation = "Latin1_General_CI_AS";
    options.TextImageFileGroup = "BLOBS";
    options.RenameObjects = rename;
    auto db = ConvertAll(source, convertor);
    db->SetName("Shop]DB");
    return db;
}

using orvex::testing::ReadFileBytes;

} // namespace

TEST(MsEngine, ScriptOfAConvertedDatabaseMatchesTheGoldenFile)
{
    auto db = ShopDatabase(false);
    const std::string script = MsEngine().CreateDatabaseScript(*db, true, true, true, true, 0);
    const std::string golden = std::string(ORVEX_SOURCE_DIR) + "/engine/tests/data/ms-shop-script.sql";
    if (std::getenv("ORVEX_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << script;
    EXPECT_SQL(script, ReadFileBytes(golden));

    // A copy of the converted destination scripts the same, and keeps the links to the source.
    auto copy = MsEngine().NewDestinationDatabase();
    db->AssignMetadataTo(*copy);
    copy->SetName(db->GetName());
    EXPECT_EQ(MsEngine().CreateDatabaseScript(*copy, true, true, true, true, 0), script);
    EXPECT_EQ(TableAt(*copy, 0)->SourceItemId, TableAt(*db, 0)->SourceItemId);
    EXPECT_NE(TableAt(*copy, 0), TableAt(*db, 0));

    TStringList lines;
    MsEngine().CreateDatabaseScript(*db, lines, true, true, true, true, 0);
    EXPECT_SQL(lines[0], "CREATE DATABASE [Shop]]DB]");
    EXPECT_EQ(lines[1], "GO");
    // The lines give the script back: a final line end opens no empty line (the runner's
    // script had one more than the wizard's).
    for (bool keys : {true, false}) {
        TStringList split;
        MsEngine().CreateDatabaseScript(*db, split, true, true, true, keys, 0);
        const std::string text = MsEngine().CreateDatabaseScript(*db, true, true, true, keys, 0);
        EXPECT_EQ(split.Text(), text.ends_with("\r\n") ? text : text + "\r\n") << keys;
    }
}

TEST(MsEngine, ScriptPieces)
{
    auto db = ShopDatabase(false);
    const std::string plain = MsEngine().CreateDatabaseScript(*db, false, false, false, true, 0);
    // Only tables and indexes, then the keys; customers before orders before order items.
    EXPECT_EQ(plain.rfind("CREATE TABLE ", 0), 0u);
    EXPECT_EQ(plain.find("USE "), std::string::npos);
    EXPECT_EQ(plain.find("drop table"), std::string::npos);
    const auto customers = plain.find("CREATE TABLE [dbo].[customers]");
    const auto orders = plain.find("CREATE TABLE [dbo].[orders]");
    const auto items = plain.find("CREATE TABLE [dbo].[order items]");
    EXPECT_LT(customers, orders);
    EXPECT_LT(orders, items);
    // The self reference gets no key statement; the other two do, after every table.
    EXPECT_EQ(plain.find("fk_manager"), std::string::npos);
    const auto firstKey = plain.find("FOREIGN KEY");
    EXPECT_GT(firstKey, plain.rfind("CREATE TABLE"));
    EXPECT_NE(plain.find("CONSTRAINT [fk_items_orders]"), std::string::npos);
    // TEXTIMAGE_ON only where text, ntext or image columns are.
    EXPECT_NE(plain.find("TEXTIMAGE_ON [BLOBS]"), std::string::npos);
    EXPECT_EQ(plain.find("TEXTIMAGE_ON"), plain.rfind("TEXTIMAGE_ON"));
    // Without keys: the tables and two line ends.
    const std::string noKeys = MsEngine().CreateDatabaseScript(*db, false, false, false, false, 0);
    EXPECT_EQ(noKeys.find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(noKeys.substr(noKeys.size() - 6), "GO\r\n\r\n");
    // Drops in reverse creation order.
    const std::string drops = MsEngine().CreateDatabaseScript(*db, false, false, true, false, 0);
    EXPECT_LT(drops.find("drop table [dbo].[order items]"), drops.find("drop table [dbo].[orders]"));
    EXPECT_LT(drops.find("drop table [dbo].[orders]"), drops.find("drop table [dbo].[customers]"));
}

TEST(MsEngine, CollationIsCheckedBeforeItReachesTheScript)
{
    TModelDatabase source;
    TCoreTable* table = source.AddTable("t");
    AddField(table, "c", sqlftVarchar, 10);
    AddField(table, "n", sqlftInteger);
    TMsDBConvertor convertor;
    convertor.GetOptions().Collation = "Latin1_General_CI_AS DEFAULT 1";
    EXPECT_THROW(ConvertAll(source, convertor), Exception);
    // Non-character columns get no COLLATE clause at all.
    convertor.GetOptions().Collation = "Latin1_General_CI_AS";
    auto db = ConvertAll(source, convertor);
    EXPECT_EQ(TableAt(*db, 0)->Fields().GetItem(0)->GetColumnDefinition(false),
              "[c] nvarchar(10) COLLATE Latin1_General_CI_AS NULL");
    EXPECT_EQ(TableAt(*db, 0)->Fields().GetItem(1)->GetColumnDefinition(false), "[n] int NULL");
}

// SQL Server keys an index on at most 900 bytes and never on (max), text, ntext or image columns:
// the key columns without a length of their own share the widest that fits; an index on a column whose
// source states a longer length is left out, with a warning naming it.
TEST(MsConversion, IndexKeysNeverHoldUnindexableColumns)
{
    TModelDatabase source;
    TCoreTable* table = source.AddTable("t");
    AddField(table, "name", sqlftWLongvarchar, 65536)->NotNull = true; // SQLite's TEXT
    AddField(table, "code", sqlftLongvarchar);
    AddField(table, "blob", sqlftLongvarbinary);
    AddField(table, "essay", sqlftVarchar, 10000);
    AddField(table, "free", sqlftWLongvarchar);
    AddIndex(table, "uq_name", false, true, {"name"});
    AddIndex(table, "ix_code_blob", false, false, {"code", "blob"});
    AddIndex(table, "ix_essay", false, false, {"essay"});
    TMsDBConvertor convertor;
    auto db = ConvertAll(source, convertor);
    TMSTable* converted = TableAt(*db, 0);
    EXPECT_EQ(converted->Fields().GetItem(0)->GetColumnDefinition(false), "[name] nvarchar(450) NOT NULL");
    EXPECT_EQ(converted->Fields().GetItem(1)->GetColumnDefinition(false), "[code] nvarchar(225) NULL");
    EXPECT_EQ(converted->Fields().GetItem(2)->GetColumnDefinition(false), "[blob] varbinary(450) NULL");
    EXPECT_EQ(converted->Fields().GetItem(3)->GetColumnDefinition(false), "[essay] ntext NULL");
    EXPECT_EQ(converted->Fields().GetItem(4)->GetColumnDefinition(false), "[free] nvarchar(max) NULL");
    ASSERT_EQ(converted->Indices().Count(), 2);
    EXPECT_EQ(converted->Indices().GetItem(0)->GetName(), "uq_name");
    EXPECT_EQ(converted->Indices().GetItem(1)->GetName(), "ix_code_blob");
    ASSERT_EQ(convertor.Warnings().size(), 1u);
    EXPECT_EQ(convertor.Warnings()[0], "Table t: the index ix_essay is left out: its column essay is too long for an index key");
    for (int i = 0; i < converted->Indices().Count(); ++i)
        EXPECT_SQL(converted->Indices().GetItem(i)->GetCreateSQL(),
                   i == 0 ? "CREATE UNIQUE NONCLUSTERED INDEX [uq_name] ON [t]\r\n    ([name])\r\nWITH (\r\n    IGNORE_DUP_KEY = OFF)\r\nGO"
                          : "CREATE NONCLUSTERED INDEX [ix_code_blob] ON [t]\r\n    ([code], [blob])\r\nGO");
}
