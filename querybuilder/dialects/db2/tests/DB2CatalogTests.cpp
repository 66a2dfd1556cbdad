// The DB2 provider's column loading. No DB2 server or driver can run here: the recording ODBC
// driver stands in for it, with hand-made rows.
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using recorder::RecorderSession;

std::string T(const char* s) { return s; }

// Runs the real loading path over three scripted rows: the access probe, the columns query, then
// the mapping of each row to a field.
TEST(DB2Catalog, ColumnsComeFromSyscolumnsWithTheirFlags)
{
    RecorderSession rec;
    // Answers the access probe with a column and no rows; without this entry LoadObjectFields
    // would return before asking for columns.
    rec.Script().OnExact("select 1 as dummy_value from sysibm.syscolumns where 0<>0").Columns({{"dummy_value", "int"}});
    // The expected statement comes from ColumnsSQL itself, so this entry checks that the loader
    // sends that text, not what the text says.
    rec.Script()
        .OnExact(Utf16ToUtf8(TtlDB2SyntaxProvider::ColumnsSQL(u"O'NEIL", u"ORDERS")))
        .Columns({{"COLNO", "int"}, {"NAME", "varchar(128)"}, {"COLTYPE", "varchar(260)"}, {"LENGTH", "int"},
                  {"SCALE", "int"}, {"DEFAULT", "varchar(254)"}, {"NULLS", "varchar(1)"}, {"KEYSEQ", "int"},
                  {"IDENTITY", "varchar(1)"}, {"GENERATED", "varchar(1)"}, {"REMARKS", "varchar(254)"}})
        .Row({T("0"), T("ID"), T("INTEGER"), T("4"), T("0"), TNull{}, T("N"), T("1"), T("Y"), T("A"), T("key")})
        .Row({T("1"), T("PRICE"), T("\"MYSCHEMA\".\"MONEY\""), T("9"), T("2"), TNull{}, T("Y"), TNull{}, T("N"),
              T(" "), TNull{}})
        .Row({T("2"), T("NOTE"), T("VARCHAR"), T("100"), T("0"), T("''"), T("Y"), TNull{}, T("N"), T(" "), TNull{}});
    // A statement not scripted above gets an undefined-name error, so a stray query cannot pass as
    // an empty result.
    rec.Script().OnRegex(".").Error("42704", -204, "SQL0204N  undefined name");
    rec.Apply();

    TtlDB2SyntaxProvider dialect;
    TtlBaseSQLContext context;
    TtlMetadataContainer container{nullptr, &context};
    test::OdbcMetadataProvider provider(rec.OdbcConnectionString());
    context.SetSyntaxProvider(&dialect);
    context.SetMetadataContainer(&container);
    context.SetMetadataProvider(&provider);
    TtlMetadataTable* table = container.AddNew<TtlMetadataTable>();
    table->SetNames(u"", u"O'NEIL", u"ORDERS");
    dialect.LoadObjectFields(context, *table);

    TtlMetadataFieldsList& fields = table->OwnFields();
    ASSERT_EQ(fields.Count(), 3);
    // Row ID has key sequence 1, nulls N and generated A, which give primary key, not nullable and
    // read-only.
    const TtlMetadataField& id = *fields.Items(0);
    EXPECT_EQ(Utf16ToUtf8(id.NameStr()), "ID");
    EXPECT_EQ(Utf16ToUtf8(id.FieldTypeName), "INTEGER");
    EXPECT_TRUE(id.PrimaryKey);
    EXPECT_FALSE(id.Nullable);
    EXPECT_TRUE(id.ReadOnly);
    EXPECT_EQ(Utf16ToUtf8(id.LongDescription), "key");
    // Row PRICE has a null key sequence, nulls Y and a blank generated flag, so each of the three
    // flags turns out the other way.
    const TtlMetadataField& price = *fields.Items(1);
    EXPECT_EQ(Utf16ToUtf8(price.FieldTypeName), "\"MYSCHEMA\".\"MONEY\"");
    EXPECT_EQ(price.Size, 9);
    EXPECT_EQ(price.Scale, 2);
    EXPECT_FALSE(price.PrimaryKey);
    EXPECT_TRUE(price.Nullable);
    EXPECT_FALSE(price.ReadOnly);
    EXPECT_EQ(Utf16ToUtf8(fields.Items(2)->NameStr()), "NOTE");
    // The container and provider are destroyed before the context because they were declared after
    // it, so they are detached first. The dialect was declared earlier and outlives the context.
    context.SetMetadataContainer(nullptr);
    context.SetMetadataProvider(nullptr);
}

} // namespace
} // namespace orvex
