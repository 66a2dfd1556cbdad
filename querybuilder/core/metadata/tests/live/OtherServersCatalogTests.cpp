// Catalog reading of the servers that cannot run here (Oracle, Sybase, InterBase, Firebird,
// Informix, DB2): the recording ODBC driver stands in for them with hand-made rows. Also the
// filter placeholders of the objects query.
#include "platform/ado/recorder/Recorder.h"
#include "querybuilder/core/metadata/tests/live/CatalogFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvex::test {
namespace {

using recorder::RecorderSession;

// A row cell is either a std::string or TNull{}, so literals pass through here; numbers are
// written as text too, as T("1") in an int column.
std::string T(const char* s) { return s; }

// Scripts a successful answer without rows for the probe of each named object. IsObjectQueryable
// sends this text, and success alone means the object can be read. It has to run before a test
// adds its catch-all error, or the probes would meet that error first.
void Queryable(RecorderSession& rec, std::initializer_list<const char*> objects)
{
    for (const char* object : objects)
        rec.Script()
            .OnExact(std::string("select 1 as dummy_value from ") + object + " where 0<>0")
            .Columns({{"dummy_value", "int"}});
}

// Two foreign keys point at DEPT, but only the one whose columns pair up with its key may become a
// relation.
TEST(OracleCatalog, ForeignKeyWhoseColumnCountDiffersFromItsKeyMakesNoRelation)
{
    RecorderSession rec;
    Queryable(rec, {"all_constraints", "all_cons_columns"});
    // A foreign key names its target by R_OWNER and R_CONSTRAINT_NAME: FK_EMP_DEPT leads to the
    // primary key PK_DEPT, FK_THREE to the unique key UK_PAIR. Keys refer to nothing, so their two
    // columns are null.
    rec.Script()
        .OnPrefix("select owner,constraint_name,constraint_type")
        .Columns({{"OWNER", "varchar(30)"}, {"CONSTRAINT_NAME", "varchar(30)"}, {"CONSTRAINT_TYPE", "varchar(1)"},
                  {"R_OWNER", "varchar(30)"}, {"R_CONSTRAINT_NAME", "varchar(30)"}})
        .Row({T("HR"), T("PK_DEPT"), T("P"), TNull{}, TNull{}})
        .Row({T("HR"), T("FK_EMP_DEPT"), T("R"), T("HR"), T("PK_DEPT")})
        .Row({T("HR"), T("UK_PAIR"), T("U"), TNull{}, TNull{}})
        .Row({T("HR"), T("FK_THREE"), T("R"), T("HR"), T("UK_PAIR")});
    // Columns are paired by constraint and position. FK_EMP_DEPT has one column against one of
    // PK_DEPT, giving DEPT_ID to ID; FK_THREE has three against the two of UK_PAIR, so Z has no
    // partner.
    rec.Script()
        .OnPrefix("select owner,constraint_name,table_name,column_name,position")
        .Columns({{"OWNER", "varchar(30)"}, {"CONSTRAINT_NAME", "varchar(30)"}, {"TABLE_NAME", "varchar(30)"},
                  {"COLUMN_NAME", "varchar(30)"}, {"POSITION", "int"}})
        .Row({T("HR"), T("FK_EMP_DEPT"), T("EMP"), T("DEPT_ID"), T("1")})
        .Row({T("HR"), T("FK_THREE"), T("EMP"), T("X"), T("1")})
        .Row({T("HR"), T("FK_THREE"), T("EMP"), T("Y"), T("2")})
        .Row({T("HR"), T("FK_THREE"), T("EMP"), T("Z"), T("3")})
        .Row({T("HR"), T("PK_DEPT"), T("DEPT"), T("ID"), T("1")})
        .Row({T("HR"), T("UK_PAIR"), T("DEPT"), T("A"), T("1")})
        .Row({T("HR"), T("UK_PAIR"), T("DEPT"), T("B"), T("2")});
    // The catch-all stands last so that the specific answers win; a loader query whose text
    // matches none of them gets an Oracle error.
    rec.Script().OnRegex(".").Error("42000", 942, "ORA-00942: table or view does not exist");
    rec.Apply();
    CatalogFixture<> f(rec.OdbcConnectionString());
    // The relation loader runs here without the object loader, so both tables are put into the
    // container by hand, under the owner and names used in the rows.
    TtlMetadataTable* dept = f.Container.AddNew<TtlMetadataTable>();
    dept->SetNames(u"", u"HR", u"DEPT");
    f.Container.AddNew<TtlMetadataTable>()->SetNames(u"", u"HR", u"EMP");
    EXPECT_TRUE(OracleLoadMetadataRelations(f.Context, f.Container, nullptr, nullptr));
    // The referenced table holds the relation and EMP is its child. FK_THREE also refers to DEPT,
    // so a count of one shows that it was dropped.
    ASSERT_EQ(dept->GetRelations().Count(), 1);
    const TtlMetadataRelation& relation = *dept->GetRelations().Items(0);
    EXPECT_EQ(U8(relation.ChildName().Text()), "EMP");
    EXPECT_EQ(NamesText(relation.KeyFields()), "ID");
    EXPECT_EQ(NamesText(relation.ChildFields()), "DEPT_ID");
}

// A database name of one part is taken as a link: it is appended as @REMOTE to the catalog views
// and kept in the names of the loaded objects.
TEST(OracleCatalog, OneIdentifierNamesADatabaseLink)
{
    RecorderSession rec;
    // The probes are answered under the plain view names, without the link.
    Queryable(rec, {"all_tables", "all_views"});
    // No filter is passed, so the condition is the always-true (0=0). The match is exact: a query
    // without the link would fall through to the error below.
    rec.Script().OnExact("select * from all_tables@REMOTE where (0=0)")
        .Columns({{"OWNER", "varchar(30)"}, {"TABLE_NAME", "varchar(30)"}})
        .Row({T("SCOTT"), T("EMP")})
        .Row({T("SYS"), T("DUAL")});
    rec.Script().OnExact("select * from all_views@REMOTE where (0=0)")
        .Columns({{"OWNER", "varchar(30)"}, {"VIEW_NAME", "varchar(30)"}})
        .Row({T("SCOTT"), T("V_EMP")});
    rec.Script().OnRegex(".").Error("42000", 942, "ORA-00942: table or view does not exist");
    rec.Apply();
    CatalogFixture<> f(rec.OdbcConnectionString());
    EXPECT_TRUE(OracleLoadMetadataObjects(f.Context, f.Container, nullptr, f.Name(u"REMOTE").get()));
    EXPECT_EQ(f.Objects(), (std::set<std::string>{"SCOTT.EMP", "*SYS.DUAL", "SCOTT.V_EMP"}));
    TtlMetadataObject* emp = f.Find(u"SCOTT", u"EMP");
    ASSERT_NE(emp, nullptr);
    // The name must arrive as a link, not as an ordinary database part.
    ASSERT_NE(emp->Database().DatabaseLink(), nullptr);
    EXPECT_EQ(U8(emp->Database().DatabaseLink()->Text()), "REMOTE");
}

TEST(OtherServersCatalog, DetectionAnswersOfTheSharedProbes)
{
    RecorderSession rec;
    // Success of this query is what marks the Firebird and InterBase family; no row is needed.
    rec.Script().OnExact("select * from rdb$relations").Columns({{"RDB$RELATION_NAME", "char(31)"}});
    // The query succeeds but its text names a different server, so Sybase must still answer 0
    // below.
    rec.Script().OnExact("select @@version").Columns({{"v", "varchar(200)"}}).Row({T("Some Other Server 1.0")});
    // Probes of other catalogs fail here, and the detection routines must turn that failure into 0
    // instead of letting the exception out.
    rec.Script().OnRegex(".").Error("42000", 1, "unknown object");
    rec.Apply();
    CatalogFixture<> f(rec.OdbcConnectionString());
    // A server of that family is claimed by both probes; an unknown one by neither.
    EXPECT_EQ(FirebirdIsSupportConnectedServer(f.Provider.get()), 2);
    EXPECT_EQ(InterbaseIsSupportConnectedServer(f.Provider.get()), 2);
    EXPECT_EQ(InformixIsSupportConnectedServer(f.Provider.get()), 0);
    EXPECT_EQ(DB2IsSupportConnectedServer(f.Provider.get()), 0);
    EXPECT_EQ(SybaseIsSupportConnectedServer(f.Provider.get()), 0);
    // With no provider there is nothing to ask, and the answer is 3, distinct from the 2 and 0
    // above.
    EXPECT_EQ(OracleIsSupportConnectedServer(nullptr), 3);
    EXPECT_FALSE(SybaseLoadMetadataRelations(f.Context, f.Container, nullptr, nullptr));
}

TEST(SybaseCatalog, EmptyDatabaseNameRunsTheTableProcedureOfDbo)
{
    RecorderSession rec;
    // The exact text has no database prefix, which is how an empty name must be treated. The
    // sysobjects row has the plain type TABLE, so its system mark cannot come from the type
    // column.
    rec.Script().OnExact("exec dbo.sp_tables")
        .Columns({{"TABLE_QUALIFIER", "varchar(30)"}, {"TABLE_OWNER", "varchar(30)"}, {"TABLE_NAME", "varchar(30)"},
                  {"TABLE_TYPE", "varchar(30)"}})
        .Row({T("db"), T("dbo"), T("titles"), T("TABLE")})
        .Row({T("db"), T("sys"), T("sysobjects"), T("TABLE")})
        .Row({T("db"), T("dbo"), T("v_titles"), T("VIEW")});
    rec.Script().OnRegex(".").Error("42000", 1, "unknown object");
    rec.Apply();
    CatalogFixture<> f(rec.OdbcConnectionString(), TtlIdentCaseSensitivity::icsNonSensitive);
    TSQLQualifiedName empty(&f.Context);
    EXPECT_TRUE(SybaseLoadMetadataObjects(f.Context, f.Container, nullptr, &empty));
    EXPECT_EQ(f.Objects(), (std::set<std::string>{"dbo.titles", "*sys.sysobjects", "dbo.v_titles"}));
}

// Only the SQL text is expanded here and no query is run; the recorder just supplies a connection
// string for the fixture.
TEST(ObjectsFetcher, FilterPlaceholdersBecomeConditionsOrAlwaysTrue)
{
    RecorderSession rec;
    CatalogFixture<> f(rec.OdbcConnectionString());
    TtlMetadataFilter filter;
    TtlMetadataFilterItem& item = filter.Add();
    // ApplyFor is a set of bits, one per object kind. With the tables bit alone, the views
    // placeholders find no condition and become (0=0).
    item.ApplyFor = 1u << mfTables;
    item.ObjectMask = u"ord%";
    TtlMetadataObjectFetcherFromQuery fetcher(f.Context);
    fetcher.SchemaColumn = u"S";
    fetcher.NameColumn = u"N";
    fetcher.Filter = &filter;
    // The views placeholder appears twice to show that each occurrence is replaced, not just the
    // first.
    fetcher.SQL = std::u16string(u"select * from x where ") + kViewsPlaceholder + u" or " + kViewsPlaceholder + u" or " +
                  kTablesPlaceholder;
    const std::u16string sql = fetcher.ExpandedSQL();
    // A search from position 0 that returns 0 means the text starts with this prefix. For tables
    // only the presence of the mask is checked, not the form of the condition.
    EXPECT_EQ(sql.rfind(u"select * from x where (0=0) or (0=0) or ", 0), 0u) << U8(sql);
    EXPECT_NE(sql.find(u"ord%"), std::u16string::npos) << U8(sql);
}

TEST(FieldsFetcher, TypeNamesFlagsAndKeptDescriptions)
{
    RecorderSession rec;
    // The rows cover a type with a size and one of two words, a Boolean text and one that is none,
    // and a row whose name is null.
    rec.Script().OnExact("select columns")
        .Columns({{"NAME", "varchar(30)"}, {"TYPE_NAME", "varchar(30)"}, {"IS_NULLABLE", "varchar(3)"},
                  {"PK", "varchar(5)"}, {"REMARKS", "varchar(30)"}})
        .Row({T("id"), T("int identity"), T("NO"), T("true"), T("row id")})
        .Row({T("name"), T("varchar(50)"), T("YES"), T("maybe"), T("the name")})
        .Row({TNull{}, T("int"), T("NO"), T("1"), TNull{}});
    rec.Apply();
    CatalogFixture<> f(rec.OdbcConnectionString(), TtlIdentCaseSensitivity::icsNonSensitive);
    TtlMetadataFieldsList fields(nullptr, &f.Context);
    // This field exists before the load. The row of the same name must update it in place and keep
    // its description, so it stays at index 0 although the server lists id first.
    fields.AddFieldByText(u"name")->ShortDescription = u"kept";
    TtlMetadataFieldsFetcherFromQuery fetcher(f.Context);
    fetcher.SQL = u"select columns";
    fetcher.FieldNameColumn = u"NAME";
    fetcher.TypeNameColumn = u"TYPE_NAME";
    fetcher.NullableColumn = u"IS_NULLABLE";
    // Only this text makes a field not nullable; the YES of the second row leaves it nullable.
    fetcher.NullableFalseValue = FetcherValue({"NO"});
    fetcher.PrimaryKeyColumn = u"PK";
    fetcher.ShortDescriptionColumn = u"REMARKS";
    fetcher.LoadFields(fields);
    ASSERT_EQ(fields.Count(), 2); // a row without a name adds nothing
    const TtlMetadataField& name = *fields.Items(0);
    EXPECT_EQ(name.ShortDescription, u"kept");
    // The size in parentheses is cut off, varchar(50) giving varchar, while "int identity" below
    // keeps both words.
    EXPECT_EQ(name.FieldTypeName, u"varchar");
    EXPECT_TRUE(name.Nullable);
    EXPECT_FALSE(name.PrimaryKey); // "maybe" is no Boolean
    const TtlMetadataField& id = *fields.Items(1);
    EXPECT_EQ(id.FieldTypeName, u"int identity");
    EXPECT_FALSE(id.Nullable);
    EXPECT_TRUE(id.PrimaryKey);
    EXPECT_EQ(id.ShortDescription, u"row id");
}

} // namespace
} // namespace orvex::test
