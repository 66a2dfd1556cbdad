/*
 * Tests the metadata model against a database whose tables and views come from a vector in memory.
 * The fake database hands a provider to each collection it can fill; the provider reads the
 * vector, adds items, and for a full refresh passes every column through DeriveFieldType before
 * its type is registered. Tests of quoting, name lookup, type derivation, DDL text and duplicate
 * indexes build their items by hand instead, with AddTable, AddField and AddIndex. The later tests
 * cover refreshing, copying between databases, and storing a model as XML and reading it back.
 * Each test makes its own databases, so the state shared between them is the constant providers
 * and the item id counter.
 */
#include "framework/XMLStorage.h"
#include "metadata/CoreMeta.h"
#include "platform/base/Utf.h"
#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace orvex;

namespace {

// A small in-memory catalog behind the abstract database: it exercises the base's refresh,
// lookup, derivation and DDL rules without a driver (the adapters have their own tests).
struct FakeColumn {
    // The column as a driver would report it, before derivation: type, size, precision and def are
    // raw input that DeriveFieldType may rewrite once they are copied to a TCoreField.
    std::string name, typeName;
    TSQLFieldType type = sqlftInteger;
    std::int64_t size = 0, precision = 0;
    bool notNull = false;
    std::string def;
};
// Takes no precision, so columns built here keep 0; a test that needs one has to set the member
// itself.
FakeColumn Col(std::string name, std::string typeName, TSQLFieldType type, std::int64_t size = 0,
               bool notNull = false, std::string def = {})
{
    FakeColumn c;
    c.name = std::move(name);
    c.typeName = std::move(typeName);
    c.type = type;
    c.size = size;
    c.notNull = notNull;
    c.def = std::move(def);
    return c;
}

// One catalog entry, a table or a view depending on the flag. Name and schema together are the key
// Find uses, so two entries that share both would leave the second one's columns unreachable.
struct FakeObject {
    std::string name, schema;
    bool view = false;
    std::vector<FakeColumn> columns;
};

class TTestCoreDatabase;

// Fills one table's or view's column list. It holds no state, and its Refresh is const, so a
// single instance serves every owner; what to load is worked out from the owner passed in.
class TColumnsProvider : public TRefreshCollectionProvider {
public:
    void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override;
};
// Shared by tables and views. Its address is handed out by GetRefreshProviderClass, so it has to
// outlive every database that may refresh, which namespace scope guarantees.
const TColumnsProvider ColumnsProvider;

// Fills the list of tables or the list of views, which differ just in the flag that picks catalog
// entries. Two constant instances exist, one for each value.
class TObjectsProvider : public TRefreshCollectionProvider {
public:
    explicit TObjectsProvider(bool views) : Views(views) {}
    void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override;
    // Compared with FakeObject::view, so false selects tables and true selects views.
    bool Views;
};
const TObjectsProvider TablesProvider(false);
const TObjectsProvider ViewsProvider(true);

// A table whose columns can be refreshed. The collection asking is recognised by its address, not
// its type, so a field list belonging to another table gets no provider here.
class TTestCoreTable : public TCoreTable {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& c) const override
    {
        // Indexes and foreign keys get null, and a refresh of such a collection throws;
        // ProvidersFillCollectionsAndRecordWarnings relies on that for Indexes().
        return &c == &Fields() ? &ColumnsProvider : nullptr;
    }
};

// The view counterpart of TTestCoreTable. It answers with the same column provider, since Find
// looks up tables and views alike.
class TTestCoreView : public TCoreView {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& c) const override
    {
        return &c == &Fields() ? &ColumnsProvider : nullptr;
    }
};

// The database under test: it answers the base's abstract calls from plain members and supplies
// table and view classes that know their column provider. Both providers cast to this class, so
// they can be used with it or a class derived from it, and with no other database.
class TTestCoreDatabase : public TCoreDatabase {
public:
    // The kind is assigned in the body because ServerKind belongs to the base and cannot stand in
    // this class's initialiser list. It selects the dialect rules, so most tests differ first of
    // all in this argument.
    explicit TTestCoreDatabase(TServerKind kind = skUnknown) { ServerKind = kind; }

    // What the "server" contains. Changing it does not touch Tables() or Views() until they are
    // refreshed, and its order becomes the order of the items.
    std::vector<FakeObject> Catalog;
    std::string FName = "shop";
    bool Open = false;

    std::string GetName() const override { return FName; }
    void SetName(const std::string& name) override { FName = name; }
    int GetServerVersion() const override { return 0; }
    bool GetConnected() const override { return Open; }
    bool SupportsIsolationLevel(TTransactionIsolationLevel) const override { return true; }
    void StartTransaction() override {}
    void Commit() override {}
    void Rollback() override {}
    bool InTransaction() const override { return false; }
    // Throwing makes a test fail loudly if the base ever tries to run SQL, where an empty result
    // could pass unnoticed.
    TDataSet& OpenQuery(const std::string&, int) override { throw Exception("no queries here"); }
    TDataSetPtr CreateQuery(const std::string&, int) override { throw Exception("no queries here"); }
    // Matches by address as the tables do. Anything other than the two top-level lists gets null,
    // the answer for "cannot be refreshed".
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& c) const override
    {
        if (&c == &Tables())
            return &TablesProvider;
        if (&c == &Views())
            return &ViewsProvider;
        return nullptr;
    }

    // Exact, case-sensitive match on both parts whatever the server kind; returns the first match
    // or null. The pointer goes into Catalog, so it is valid until that vector is changed.
    const FakeObject* Find(const std::string& name, const std::string& schema) const
    {
        for (const auto& o : Catalog)
            if (o.name == name && o.schema == schema)
                return &o;
        return nullptr;
    }

protected:
    // The collection makes its items through this factory. With plain TCoreTable items the
    // provider override would be missing, and refreshing a table's columns would find nothing to
    // load them.
    std::unique_ptr<TCoreTables> CreateTables() override
    {
        return std::make_unique<TCoreTables>(this, [] { return std::make_unique<TTestCoreTable>(); });
    }
    std::unique_ptr<TCoreViews> CreateViews() override
    {
        return std::make_unique<TCoreViews>(this, [] { return std::make_unique<TTestCoreView>(); });
    }
    // The assignment is the return value: Open becomes true and true is reported, so connecting
    // cannot fail here. GetConnected reads the same flag.
    bool DoConnect() override { return Open = true; }
    bool DoDisconnect() override
    {
        Open = false;
        return true;
    }
};

// Looks up the owner in the catalog by name and schema, then adds one field per column in catalog
// order. The owner must already carry its Name and NameSpace, which is why TObjectsProvider sets
// both before it refreshes the fields.
void TColumnsProvider::Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                               TCoreNamedItemCollection& collection) const
{
    auto& db = static_cast<TTestCoreDatabase&>(database);
    const FakeObject* obj = db.Find(owner->Name, owner->NameSpace);
    // An owner the catalog does not know, such as a table added by hand, is left with no columns
    // rather than raising an error.
    if (!obj)
        return;
    auto& fields = static_cast<TCoreFields&>(collection);
    for (const auto& c : obj->columns) {
        TCoreField* f = fields.Add();
        f->Name = c.name;
        // A names-only refresh stops here for each column, so no type is derived, no data type is
        // registered and no warning can come from derivation.
        if (namesOnly)
            continue;
        f->TypeName = c.typeName;
        f->FieldType = c.type;
        f->Size = c.size;
        f->Precision = c.precision;
        f->NotNull = c.notNull;
        f->DefaultValue = c.def;
        // Derivation has to follow the raw values, since it reads type name, size and default
        // together, and come before AddType, which should record the derived type. On SQL Server a
        // "varchar" of size 0 becomes sqlftVarcharMax, and that is what gets registered.
        database.DeriveFieldType(owner, *f);
        database.DataTypes().AddType(c.typeName, f->FieldType);
    }
}

// Adds an item for every catalog entry of the wanted sort and, on a full refresh, loads its
// columns straight away. The owner argument is unnamed because top-level lists need none.
void TObjectsProvider::Refresh(TCoreDatabase& database, TCoreNamedItem*, bool namesOnly,
                               TCoreNamedItemCollection& collection) const
{
    auto& db = static_cast<TTestCoreDatabase&>(database);
    for (const auto& o : db.Catalog) {
        if (o.view != Views)
            continue;
        TCoreNamedItem* item = collection.Add();
        item->Name = o.name;
        // Must be set before the fields are refreshed below: the column provider finds the entry
        // by this pair, and a missing schema would make the lookup fail and leave the item without
        // columns.
        item->NameSpace = o.schema;
        // The item is known here just as a named item, while the fields belong to a separate
        // interface shared by tables and views, hence the dynamic_cast. It needs item classes that
        // implement ICoreFieldsSource, as both test classes do.
        if (!namesOnly)
            dynamic_cast<ICoreFieldsSource*>(item)->GetFields().Refresh();
    }
}

// Adds to the collection directly, without the catalog, so nothing is derived. The returned
// pointer belongs to the collection and goes stale when that is cleared, for instance by a refresh
// or a disconnect.
TCoreTable* AddTable(TCoreDatabase& db, const std::string& name, const std::string& schema = {})
{
    TCoreTable* t = db.Tables().Add();
    t->Name = name;
    t->NameSpace = schema;
    return t;
}

// Stores the values as given and does not call DeriveFieldType, so a test sees exactly the type
// and sizes it passed. Returning the field lets callers set the remaining members in the same
// statement.
TCoreField* AddField(TCoreTable* t, const std::string& name, const std::string& typeName, TSQLFieldType type,
                     std::int64_t size = 0, std::int64_t precision = 0)
{
    TCoreField* f = t->Fields().Add();
    f->Name = name;
    f->TypeName = typeName;
    f->FieldType = type;
    f->Size = size;
    f->Precision = precision;
    return f;
}

// Each pair in parts is a column name and whether it sorts descending. An empty list is allowed
// and gives an index without parts, which the expression index tests use together with
// FilterCondition.
TCoreIndex* AddIndex(TCoreTable* t, const std::string& name, std::vector<std::pair<std::string, bool>> parts,
                     bool primary = false, bool unique = false)
{
    TCoreIndex* ix = t->Indexes().Add();
    ix->Name = name;
    ix->Primary = primary;
    ix->Unique = unique;
    for (auto& [field, desc] : parts) {
        TCoreIndexPart* p = ix->Parts().Add();
        p->FieldName = field;
        p->Desc = desc;
    }
    return ix;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(CoreMetaQuoting, PerServerKind)
{
    struct Case { TServerKind kind; std::string name, quoted; };
    // Text counts as quoted if it is enclosed, not empty inside, and every inner closing quote is
    // doubled; then it is left alone. Otherwise closing quotes are doubled and a pair is put
    // around. So "[a]b]" fails on its bare bracket: its two closing brackets double to "[a]]b]]",
    // and the outer pair gives "[[a]]b]]]".
    const Case cases[] = {
        {skMsSql, "Orders", "[Orders]"},
        {skMsSql, "a]b", "[a]]b]"},
        {skMsSql, "x]", "[x]]]"},           // ends with the closing quote only
        {skMsSql, "[abc", "[[abc]"},        // begins with the opening quote only
        {skMsSql, "[abc]", "[abc]"},        // already quoted
        {skMsSql, "[a]]b]", "[a]]b]"},      // already quoted, inner bracket doubled
        {skMsSql, "[a]b]", "[[a]]b]]]"},    // enclosed but the inner bracket is bare
        {skMsSql, "x]; DROP TABLE t; --", "[x]]; DROP TABLE t; --]"},
        {skMsSql, "", ""},
        {skMsSql, "[]", "[[]]]"},           // an empty name is never taken as quoted
        {skAccess, "Order Details", "[Order Details]"},
        {skMySql, "a`b", "`a``b`"},
        {skMySql, "`abc", "```abc`"},
        {skMySql, "'abc", "`'abc`"},
        {skMySql, "`a``b`", "`a``b`"},
        {skMySql, "`a`b`", "```a``b```"},
        {skOracle, "a\"b", "\"a\"\"b\""},
        {skUnknown, "x]", "x]"},
        {skUnknown, "a b", "a b"},
        {skPostgreSql, "Mixed Case", "Mixed Case"}, // no quote characters for this kind here
    };
    // The kind is fixed at construction, so every row gets its own database. It is printed as a
    // number, along with the name, to identify a failing row.
    for (const auto& c : cases) {
        TTestCoreDatabase db(c.kind);
        EXPECT_EQ(db.QuoteName(c.name), c.quoted) << int(c.kind) << " " << c.name;
    }
}

TEST(CoreMetaQuoting, UnquoteAndRoundTrip)
{
    // With one character for both ends the outer pair goes and inner doubles collapse, so the five
    // characters between the outer quotes, a, two quotes and b, come back as a"b.
    EXPECT_EQ(UnquoteName("\"a\"\"b\"", '"'), "a\"b");
    EXPECT_EQ(UnquoteName("((0))", '(', ')'), "(0)");
    // A single character cannot be both the opening and the closing quote, so it stays. The next
    // line checks the same where the two characters are equal and a test of first and last alone
    // would match.
    EXPECT_EQ(UnquoteName("(", '(', ')'), "(");
    EXPECT_EQ(UnquoteName("\"", '"'), "\"");
    EXPECT_EQ(UnquoteName("[a]]b]", '[', ']'), "a]]b"); // nothing undoubled with different characters
    EXPECT_EQ(UnquoteName("abc", '[', ']'), "abc");

    TTestCoreDatabase my(skMySql);
    // Quoting followed by unquoting must give the name back, even if it consists of quotes. Two
    // backticks are not taken as a quoted empty name: they double to four, the pair makes six, and
    // unquoting strips two and halves the rest to two again.
    for (std::string n : {"plain", "a`b", "`x", "x`", "``"})
        EXPECT_EQ(my.UnquoteName(my.QuoteName(n)), n) << n;
    // With no quote characters there is nothing to strip, so brackets are ordinary parts of the
    // name.
    TTestCoreDatabase none(skUnknown);
    EXPECT_EQ(none.UnquoteName("[a]"), "[a]");
}

TEST(CoreMetaQuoting, QualifiedNames)
{
    TTestCoreDatabase ms(skMsSql);
    // The last argument asks for quoting. Each part is quoted by itself and the dot stays outside,
    // since "[dbo.T]" would be one name containing a dot.
    EXPECT_EQ(ms.BuildQualifiedName("T", "dbo", true), "[dbo].[T]");
    EXPECT_EQ(ms.BuildQualifiedName("T", "dbo", false), "dbo.T");
    EXPECT_EQ(ms.BuildQualifiedName("T", "", true), "[T]");
    // Splits at the dot first and then quotes both halves; without a dot there is no schema and a
    // single quoted name comes out.
    EXPECT_EQ(ms.QuoteQualifiedName("sales.Orders"), "[sales].[Orders]");
    EXPECT_EQ(ms.QuoteQualifiedName("Orders"), "[Orders]");

    TTestCoreDatabase acc(skAccess); // no schemas: the schema is dropped
    EXPECT_EQ(acc.BuildQualifiedName("T", "dbo", true), "[T]");
    // A kind without schemas does not split, so the dot is kept inside the quotes as part of the
    // name.
    EXPECT_EQ(acc.QuoteQualifiedName("a.b"), "[a.b]");

    TStringList names = {"a", "b]"};
    // Quoting is applied per name before joining: "b]" turns into "[b]]]" and the separator is
    // added after it. An empty list gives empty text.
    EXPECT_EQ(QuoteNameList(ms, names), "[a], [b]]]");
    EXPECT_EQ(QuoteNameList(ms, {}), "");
}

TEST(CoreMetaRoutines, NameParts)
{
    struct Case { std::string name, object, schema; };
    // The split is at the first dot, if it comes before any parenthesis and something follows it.
    // In "s.f(a.b)" the dot after s qualifies, leaving "f(a.b)" whole; "a.b.c" gives schema "a"
    // and object "b.c".
    const Case cases[] = {
        {"dbo.Orders", "Orders", "dbo"},
        {"Orders", "Orders", ""},
        {"dbo.", "dbo.", ""},                 // nothing follows the dot
        {"f(a.b)", "f(a.b)", ""},             // parenthesis before the dot
        {"s.f(a.b)", "f(a.b)", "s"},
        {"a.b.c", "b.c", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractObjectPart(c.name), c.object) << c.name;
        EXPECT_EQ(ExtractSchemaPart(c.name), c.schema) << c.name;
    }
    // The second argument is a set of characters, not a substring: any mix of CR, LF and space is
    // removed from the one end, and the other end is untouched.
    EXPECT_EQ(TrimLeadingChars("\r\n  x \r\n", "\r\n "), "x \r\n");
    EXPECT_EQ(TrimTrailingChars("\r\n  x \r\n", "\r\n "), "\r\n  x");
    // The prefix comes first and the text second; the flag asks for case sensitivity. An empty
    // prefix matches nothing, contrary to the usual convention.
    EXPECT_TRUE(StartsWithStr("Nextval", "nextval('s')", false));
    EXPECT_FALSE(StartsWithStr("Nextval", "nextval('s')", true));
    EXPECT_FALSE(StartsWithStr("", "abc", false));
    // The bool form means "case sensitive". Folding reaches beyond ASCII, so Ä and ä are the same
    // letter when it is false.
    EXPECT_TRUE(SameObjectName("ÄRGER", "ärger", false));
    EXPECT_FALSE(SameObjectName("ÄRGER", "ärger", true));
    // Names alike letter for letter, ignoring case, whatever the mix of ASCII and other letters.
    const std::tuple<const char*, const char*, bool> names[] = {
        {"Orders", "ORDERS", true},   {"Orders", "Order", false},     {"Order", "Orders", false},
        {"t_Ärger", "T_ärger", true}, {"t_Ärger", "t_Ärgers", false}, {"t_Ä", "t_a", false},
        {"ΣΟΦΙΑ", "σοφια", true},     {"Жук", "жУК", true},           {"ab", "aBä", false},
        {"", "", true},               {"", "a", false},               {"a_1", "A-1", false},
    };
    // Every pair is asked in both orders because comparison has to be symmetric; a shortcut on the
    // length or the first non-ASCII byte of one side could break that. The bool form must also
    // agree with TNameCase::Blind.
    for (const auto& [a, b, same] : names) {
        EXPECT_EQ(SameObjectName(a, b, false), same) << a << " / " << b;
        EXPECT_EQ(SameObjectName(b, a, false), same) << b << " / " << a;
        EXPECT_EQ(SameObjectName(a, b, TNameCase::Blind), same) << a << " / " << b;
        // Wrapping one side in a string_view compares the characters; two const char pointers
        // would compare addresses. Exact must equal this plain byte comparison.
        EXPECT_EQ(SameObjectName(a, b, TNameCase::Exact), std::string_view(a) == b) << a << " / " << b;
    }
    // A-Z alone folding (as SQLite's names): every other byte as it is.
    const std::tuple<const char*, const char*, bool> asciiBlind[] = {
        {"Orders", "ORDERS", true},    {"Orders", "Order", false},  {"t_Ärger", "T_ärger", false},
        {"t_Ärger", "T_Ärger", true},  {"ΣΟΦΙΑ", "σοφια", false},   {"Éa", "éa", false},
        {"Éa", "ÉA", true},            {"ab", "aBä", false},        {"", "", true},
        {"a_1", "A-1", false},         {"[x]", "{X}", false},       {"@^", "`~", false},
    };
    // The punctuation rows guard the range check. '[' and '{', '@' and the backtick, and '^' and
    // '~' each differ by 0x20, like a letter and its other case, so folding by that bit without
    // testing for A-Z would call them equal.
    for (const auto& [a, b, same] : asciiBlind) {
        EXPECT_EQ(SameObjectName(a, b, TNameCase::AsciiBlind), same) << a << " / " << b;
        EXPECT_EQ(SameObjectName(b, a, TNameCase::AsciiBlind), same) << b << " / " << a;
    }
}

TEST(CoreMetaRoutines, ServerKindByProvider)
{
    struct Case { std::string cs; TServerKind kind; };
    // The match ignores case, as the lower-case "sqloledb" row shows, and accepts version suffixes
    // such as ".1". The Jet provider means Access, while the ACE provider and an empty string both
    // give skUnknown.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb", skAccess},
        {"Provider=SQLNCLI10;Server=x", skMsSql},
        {"provider=sqloledb.1;server=x", skMsSql},
        {"Provider=MSDASQL;Driver={Microsoft Paradox Driver};FIL=Paradox 5.X", skParadox},
        {"Provider=OraOLEDB.Oracle", skOracle},
        {"Provider=MSDAORA", skOracle},
        {"Provider=IBOLE.Provider", skInterBase},
        {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=a.accdb", skUnknown},
        {"", skUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetServerKindByProvider(c.cs), c.kind) << c.cs;
}

TEST(CoreMetaRoutines, DialectAnswersPerKind)
{
    struct Case { TServerKind kind; bool caseSens, schemas, fwd, fks, capability; char open; };
    // One row per kind with the answers the base gives without any override in the test class. A
    // changed cell alters DDL, lookup or cursor use for that kind; '\0' in the last column means
    // names are not quoted. The index tests below choose their kinds by the case and schema
    // columns.
    const Case cases[] = {
        {skUnknown, false, false, false, true, true, '\0'},
        {skMsSql, true, true, true, true, true, '['},
        {skAccess, false, false, false, true, false, '['},
        {skOracle, true, true, true, true, true, '"'},
        {skMySql, false, false, false, true, true, '`'},
        {skPostgreSql, true, true, false, true, true, '\0'},
        {skParadox, false, false, false, true, false, '\0'},
        {skDb2, true, true, true, true, true, '\0'},
        {skFirebird, true, false, true, true, true, '\0'},
        {skGenesis, false, false, false, false, true, '\0'},
        {static_cast<TServerKind>(7), false, false, false, true, false, '\0'},
    };
    for (const auto& c : cases) {
        TTestCoreDatabase db(c.kind);
        // Adds the kind to the message of any check that fails in this pass, as the checks
        // themselves do not name it.
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(db.GetCaseSensitiveNames(), c.caseSens);
        EXPECT_EQ(db.GetUsesSchemas(), c.schemas);
        EXPECT_EQ(db.SupportsForwardOnlyCursor(), c.fwd);
        EXPECT_EQ(db.SupportsForeignKeys(), c.fks);
        EXPECT_EQ(db.GetCapabilityFlag(), c.capability);
        EXPECT_EQ(db.GetOpenQuote(), c.open);
    }
    // System schemas depend on the kind and are compared with case here: "sys" counts on SQL
    // Server, but "SYS" does not, nor does "sys" on PostgreSQL. The names of primary key indexes
    // are matched without regard to case, for Access and MySQL and not for SQL Server.
    TTestCoreDatabase ms(skMsSql), acc(skAccess), my(skMySql), pg(skPostgreSql);
    EXPECT_TRUE(ms.IsSystemSchema("sys"));
    EXPECT_TRUE(ms.IsSystemSchema("INFORMATION_SCHEMA"));
    EXPECT_FALSE(ms.IsSystemSchema("SYS"));
    EXPECT_FALSE(pg.IsSystemSchema("sys"));
    EXPECT_TRUE(acc.IsPrimaryKeyIndexName("PrimaryKey"));
    EXPECT_TRUE(acc.IsPrimaryKeyIndexName("primary"));
    EXPECT_TRUE(my.IsPrimaryKeyIndexName("PRIMARY"));
    EXPECT_TRUE(my.IsPrimaryKeyIndexName("primarykey"));
    EXPECT_FALSE(ms.IsPrimaryKeyIndexName("PrimaryKey"));
    EXPECT_FALSE(acc.IsPrimaryKeyIndexName("pk_orders"));
}

// ---------------------------------------------------------------------------------------------

struct DeriveCase {
    // A row lists the raw values first, in the order AddField and the two assignments take them,
    // then the values expected afterwards. Rows are positional, so a member inserted here shifts
    // every row of the table.
    TServerKind kind;
    std::string typeName;
    TSQLFieldType type;
    std::int64_t size, precision;
    bool notNull;
    std::string def;
    // expected
    TSQLFieldType outType;
    std::int64_t outSize, outPrecision;
    bool autoInc;
    std::string outDef;
};

TEST(CoreMetaDerive, FieldTypesFromTypeNames)
{
    // The rows fix how name, size and default work together. On SQL Server "varchar" with size 0
    // is the max type, with 50 an ordinary one. A default is trimmed and loses one pair of
    // parentheses, so "((0))" with a line break before it ends as "(0)". A NULL default on a NOT
    // NULL column is dropped but stays "NULL" on a nullable one. On PostgreSQL a nextval default
    // in any case marks auto-increment and is kept.
    const DeriveCase cases[] = {
        // SQL Server
        {skMsSql, "int identity", sqlftInteger, 10, 0, true, "", sqlftInteger, 10, 0, true, ""},
        {skMsSql, "bigint identity", sqlftBigint, 19, 0, true, "", sqlftBigint, 19, 0, true, ""},
        {skMsSql, "varchar", sqlftVarchar, 0, 0, false, "", sqlftVarcharMax, 0, 0, false, ""},
        {skMsSql, "varchar", sqlftVarchar, 50, 0, false, "", sqlftVarchar, 50, 0, false, ""},
        {skMsSql, "varchar(max)", sqlftLongvarchar, 0, 0, false, "", sqlftVarcharMax, 0, 0, false, ""},
        {skMsSql, "nvarchar", sqlftWVarchar, 0, 0, false, "", sqlftNVarcharMax, 0, 0, false, ""},
        {skMsSql, "nvarchar", sqlftWVarchar, 40, 0, false, "", sqlftWVarchar, 40, 0, false, ""},
        {skMsSql, "varbinary", sqlftVarbinary, 0, 0, false, "", sqlftVarbinaryMax, 0, 0, false, ""},
        {skMsSql, "varbinary(max)", sqlftLongvarbinary, 2147483647, 0, false, "", sqlftVarbinaryMax, 0, 0, false, ""},
        {skMsSql, "timestamp", sqlftBinary, 8, 0, true, "", sqlftTimestamp, 8, 0, false, ""},
        {skMsSql, "timestamp", sqlftBinary, 0, 0, true, "", sqlftDatetime, 0, 0, false, ""},
        {skMsSql, "sql_variant", sqlftUnknown, 0, 0, false, "", sqlftBinary, 8000, 0, false, ""},
        {skMsSql, "uniqueidentifier", sqlftChar, 36, 0, false, "(newid())", sqlftGUID, 36, 0, false, "newid()"},
        {skMsSql, "datetime", sqlftTimestamp, 23, 3, false, "(getdate())", sqlftDatetime, 23, 0, false, "getdate()"},
        {skMsSql, "smalldatetime", sqlftTimestamp, 16, 0, false, "", sqlftDatetime, 16, 0, false, ""},
        {skMsSql, "money", sqlftDecimal, 19, 4, false, "", sqlftDecimal, 19, 4, false, ""},
        {skMsSql, "ntext", sqlftWLongvarchar, 1073741823, 0, false, "", sqlftWLongvarchar, 0, 0, false, ""},
        {skMsSql, "xml", sqlftWLongvarchar, 0, 0, false, "", sqlftXml, 0, 0, false, ""},
        {skMsSql, "sysname", sqlftWVarchar, 128, 0, true, "", sqlftVarchar, 128, 0, false, ""},
        {skMsSql, "int", sqlftInteger, 10, 0, false, "\r\n((0)) ", sqlftInteger, 10, 0, false, "(0)"},
        {skMsSql, "int", sqlftInteger, 10, 0, false, "create default d_zero as 0", sqlftInteger, 10, 0, false, "0"},
        {skMsSql, "int", sqlftInteger, 10, 0, true, "(NULL)", sqlftInteger, 10, 0, false, ""},
        {skMsSql, "int", sqlftInteger, 10, 0, false, "(NULL)", sqlftInteger, 10, 0, false, "NULL"},
        // PostgreSQL
        {skPostgreSql, "int4", sqlftInteger, 10, 0, true, "nextval('orders_id_seq'::regclass)", sqlftInteger, 10, 0, true, "nextval('orders_id_seq'::regclass)"},
        {skPostgreSql, "int8", sqlftBigint, 19, 0, true, "NEXTVAL('s')", sqlftBigint, 19, 0, true, "NEXTVAL('s')"},
        {skPostgreSql, "bpchar", sqlftWChar, 10, 0, false, "", sqlftChar, 10, 0, false, ""},
        {skPostgreSql, "varchar", sqlftWVarchar, 0, 0, false, "", sqlftVarchar, 0, 0, false, ""},
        {skPostgreSql, "text", sqlftWLongvarchar, 8190, 0, false, "", sqlftLongvarchar, 0, 0, false, ""},
        {skPostgreSql, "bytea", sqlftVarbinary, 255, 0, false, "", sqlftLongvarbinary, 0, 0, false, ""},
        {skPostgreSql, "timestamp without time zone", sqlftTimestamp, 0, 6, false, "", sqlftTimestamp, 0, 0, false, ""},
        {skPostgreSql, "interval day to second", sqlftVarchar, 0, 6, false, "", sqlftIntervalDayToSecond, 0, 6, false, ""},
        {skPostgreSql, "interval year to month", sqlftVarchar, 0, 0, false, "", sqlftIntervalYearToMonth, 0, 0, false, ""},
        {skPostgreSql, "numeric", sqlftNumeric, 10, 2, false, "0.0", sqlftNumeric, 10, 2, false, "0.0"},
        {skPostgreSql, "sql_variant", sqlftVarchar, 30, 0, false, "", sqlftVarchar, 30, 0, false, ""},
        {skPostgreSql, "bool", sqlftBit, 1, 0, false, "", sqlftBit, 1, 0, false, ""},
        {skPostgreSql, "float8", sqlftDouble, 15, 0, false, "", sqlftDouble, 0, 0, false, ""},
        {skPostgreSql, "date", sqlftDate, 10, 0, false, "", sqlftDate, 0, 0, false, ""},
        {skPostgreSql, "xml", sqlftLongvarchar, 0, 0, false, "", sqlftXml, 0, 0, false, ""},
        // Access
        {skAccess, "COUNTER", sqlftInteger, 10, 0, true, "", sqlftInteger, 10, 0, false, ""},
        {skAccess, "VARCHAR", sqlftWVarchar, 50, 0, false, "", sqlftVarchar, 50, 0, false, ""},
        {skAccess, "VARCHAR", sqlftVarchar, 0, 0, false, "", sqlftVarchar, 0, 0, false, ""},
        {skAccess, "LONGCHAR", sqlftWLongvarchar, 1073741823, 0, false, "", sqlftWLongvarchar, 0, 0, false, ""},
        {skAccess, "DATETIME", sqlftTimestamp, 19, 0, false, "Now()", sqlftDatetime, 19, 0, false, "Now()"},
        {skAccess, "CURRENCY", sqlftCurrency, 19, 4, false, "0", sqlftCurrency, 0, 0, false, "0"},
        {skAccess, "GUID", sqlftGUID, 36, 0, false, "", sqlftGUID, 36, 0, false, ""},
        {skAccess, "TEXT", sqlftWVarchar, 255, 0, true, "null", sqlftLongvarchar, 0, 0, false, ""},
        {skAccess, "DECIMAL", sqlftDecimal, 18, 2, false, "", sqlftDecimal, 18, 2, false, ""},
    };
    for (const auto& c : cases) {
        TTestCoreDatabase db(c.kind);
        // The field is attached to a table because derivation takes the owner too; a warning would
        // carry the owner's name.
        TCoreTable* t = AddTable(db, "T");
        TCoreField* f = AddField(t, "c", c.typeName, c.type, c.size, c.precision);
        f->NotNull = c.notNull;
        f->DefaultValue = c.def;
        db.DeriveFieldType(t, *f);
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.typeName + " size " + std::to_string(c.size) + " def " + c.def);
        // Comparing names rather than enum values makes a failure print the type's identifier
        // instead of a number.
        EXPECT_EQ(SQLFieldTypeName(f->FieldType), SQLFieldTypeName(c.outType));
        EXPECT_EQ(f->Size, c.outSize);
        EXPECT_EQ(f->Precision, c.outPrecision);
        EXPECT_EQ(f->AutoIncrement, c.autoInc);
        EXPECT_EQ(f->DefaultValue, c.outDef);
        // Every row ends in a known type, so none may warn. That includes "sql_variant", which
        // comes in as sqlftUnknown on SQL Server and is settled by its name as binary of size
        // 8000.
        EXPECT_EQ(db.WarningCount(), 0);
    }
}

// A type name the dialect does not know leaves the field as it was and records one warning with
// code 100, holding schema, object and field so that a user can find the column.
TEST(CoreMetaDerive, UnclassifiedTypeWarnsOnceAndKeepsSizes)
{
    TTestCoreDatabase db(skPostgreSql);
    TCoreTable* t = AddTable(db, "Items", "public");
    TCoreField* f = AddField(t, "shape", "geometry", sqlftUnknown, 12, 3);
    db.DeriveFieldType(t, *f);
    EXPECT_EQ(f->FieldType, sqlftUnknown);
    EXPECT_EQ(f->Size, 12);
    EXPECT_EQ(f->Precision, 3);
    ASSERT_EQ(db.WarningCount(), 1);
    const TCoreWarningMessage* w = db.GetWarning(0);
    EXPECT_EQ(w->Code, 100);
    EXPECT_EQ(w->ObjectName, "Items");
    EXPECT_EQ(w->SchemaName, "public");
    EXPECT_EQ(w->FieldName, "shape");
    // An index outside the list gives null here, unlike GetItem on the collections, which throws.
    EXPECT_EQ(db.GetWarning(1), nullptr);
    EXPECT_EQ(db.GetWarning(-1), nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST(CoreMetaDDL, TableScriptWithKeysAndIndexes)
{
    TTestCoreDatabase db(skMsSql);
    db.FName = "shop";
    TCoreTable* t = AddTable(db, "Orders", "dbo");
    // The size 10 does not reach the script: "int" is printed bare, whereas nvarchar below gets
    // its length appended.
    AddField(t, "Id", "int", sqlftInteger, 10)->NotNull = true;
    TCoreField* name = AddField(t, "Name", "nvarchar", sqlftWVarchar, 50);
    name->Collation = "Latin1_General_CI_AS";
    // With no type name the text is made from the field type, and a decimal takes both numbers,
    // hence "DECIMAL(10, 2)".
    AddField(t, "Amount", "", sqlftDecimal, 10, 2)->DefaultValue = "(0)";
    AddField(t, "CustomerId", "int", sqlftInteger, 10);
    AddField(t, "Notes", "varchar(max)", sqlftVarcharMax, 0);

    // Added ahead of the primary key on purpose: the expected script puts the key first and the
    // other indexes after it in the order they were added.
    AddIndex(t, "IX_Name", {{"Name", true}}, false, true);
    AddIndex(t, "PK_Orders", {{"Id", false}}, true, true);
    TCoreIndex* cl = AddIndex(t, "IX_Cust", {{"CustomerId", false}, {"Id", false}});
    cl->IndexType = sqlitClustered;

    TCoreForeignKey* fk = t->ForeignKeys().Add();
    fk->Name = "FK_Orders_Customers";
    fk->KeyColumns = {"CustomerId"};
    fk->ForeignTableCatalog = "shop"; // the database's own catalog is left out
    fk->ForeignTableSchema = "sales";
    fk->ForeignTableName = "Customers";
    fk->ForeignKeyColumns = {"Id"};
    fk->DeleteAction = fkaCascade;

    // Leaves out everything optional. Without a name there is no CONSTRAINT clause, without
    // foreign columns no list follows the table, without a schema the catalog stands directly
    // before the name, and the actions print as NO ACTION.
    TCoreForeignKey* anon = t->ForeignKeys().Add();
    anon->KeyColumns = {"CustomerId"};
    anon->ForeignTableCatalog = "crm";
    anon->ForeignTableName = "People";

    // The whole text is compared, so line breaks (CR LF), four-space indents and the blank line
    // between statements all count. The order is table, primary key, other indexes, foreign keys,
    // and no line break follows the last statement.
    const std::string expected =
        "CREATE TABLE [dbo].[Orders](\r\n"
        "    [Id] int NOT NULL,\r\n"
        "    [Name] nvarchar(50) COLLATE Latin1_General_CI_AS,\r\n"
        "    [Amount] DECIMAL(10, 2) DEFAULT (0),\r\n"
        "    [CustomerId] int,\r\n"
        "    [Notes] varchar(max)\r\n"
        ");\r\n"
        "\r\n"
        "ALTER TABLE [dbo].[Orders]\r\n"
        "    ADD CONSTRAINT [PK_Orders]\r\n"
        "    PRIMARY KEY ([Id]);\r\n"
        "\r\n"
        "CREATE UNIQUE INDEX [IX_Name] ON [dbo].[Orders]\r\n"
        "    ([Name] DESC);\r\n"
        "\r\n"
        "CREATE CLUSTERED INDEX [IX_Cust] ON [dbo].[Orders]\r\n"
        "    ([CustomerId], [Id]);\r\n"
        "\r\n"
        "ALTER TABLE [dbo].[Orders]\r\n"
        "    ADD CONSTRAINT [FK_Orders_Customers]\r\n"
        "    FOREIGN KEY ([CustomerId]) REFERENCES [sales].[Customers]([Id])\r\n"
        "    ON UPDATE NO ACTION ON DELETE CASCADE;\r\n"
        "\r\n"
        "ALTER TABLE [dbo].[Orders]\r\n"
        "    ADD FOREIGN KEY ([CustomerId]) REFERENCES [crm].[People]\r\n"
        "    ON UPDATE NO ACTION ON DELETE NO ACTION;";
    EXPECT_EQ(t->GetDDL(), expected);
}

TEST(CoreMetaDDL, SmallTablesAndPieces)
{
    TTestCoreDatabase db(skMsSql);
    TCoreTable* t = AddTable(db, "T");
    AddField(t, "a", "", sqlftChar, 3)->NotNull = true;
    EXPECT_EQ(t->GetDDL(), "CREATE TABLE [T](\r\n    [a] CHAR(3) NOT NULL\r\n);"); // no trailing blank lines

    // A nameless key drops the CONSTRAINT clause instead of printing an empty name. The blank line
    // now appears because there is a second statement to separate.
    AddIndex(t, "", {{"a", false}}, true);
    EXPECT_EQ(t->GetDDL(), "CREATE TABLE [T](\r\n    [a] CHAR(3) NOT NULL\r\n);\r\n\r\n"
                           "ALTER TABLE [T]\r\n    ADD PRIMARY KEY ([a]);");

    TCoreIndex* filtered = AddIndex(t, "IX_F", {});
    // With no parts the condition takes the place of the column list. Its own parentheses are kept
    // inside those of the statement, which is where the double pair comes from.
    filtered->FilterCondition = "(lower(a))";
    EXPECT_EQ(filtered->GetDDL(), "CREATE INDEX [IX_F] ON [T]\r\n    ((lower(a)));");

    TCoreField* f = AddField(t, "m", "", sqlftVarchar, 20);
    f->Charset = "utf8";
    f->DefaultValue = "'x'";
    // The clause order matters for the SQL: character set directly after the type, default after
    // that.
    EXPECT_EQ(f->GetDDL(), "[m] VARCHAR(20) CHARACTER SET utf8 DEFAULT 'x'");
    EXPECT_EQ(AddField(t, "u", "", sqlftUnknown, 5)->GetTypeText(), ""); // no name, no suffix
    // A type name that already contains its parentheses is printed as it is; adding the suffix
    // would give "numeric(8,2)(8, 2)".
    EXPECT_EQ(AddField(t, "n", "numeric(8,2)", sqlftNumeric, 8, 2)->GetTypeText(), "numeric(8,2)");
    // Includes "u" and "n", which the two checks above added as a side effect; moving or removing
    // either of those lines changes this list.
    EXPECT_EQ(t->Fields().GetNamesText(), "a, m, u, n");

    TTestCoreDatabase plain(skUnknown);
    TCoreTable* p = AddTable(plain, "t x");
    // INTEGER takes no length, so the size 4 is not printed.
    AddField(p, "c", "INTEGER", sqlftInteger, 4);
    EXPECT_EQ(p->GetDDL(), "CREATE TABLE t x(\r\n    c INTEGER\r\n);"); // kind 0 quotes nothing
}

// ---------------------------------------------------------------------------------------------

TEST(CoreMetaIndexes, DuplicateRemoval)
{
    TTestCoreDatabase db(skMsSql);
    {
        // The key and the unique index cover the same columns in the same order, so one is
        // redundant. The key outranks the unique index and survives.
        TCoreTable* t = AddTable(db, "A");
        AddIndex(t, "", {{"a", false}, {"b", false}}, true);
        AddIndex(t, "UQ_ab", {{"a", false}, {"b", false}}, false, true);
        t->RemoveDuplicateIndexes();
        ASSERT_EQ(t->Indexes().Count(), 1);
        EXPECT_TRUE(t->Indexes().GetItem(0)->Primary);
        EXPECT_EQ(t->Indexes().GetItem(0)->Name, "UQ_ab"); // the nameless key takes the name
    }
    {
        // The key wins although it was added second, and being named it keeps "PK". Three indexes
        // on "a" shrink to one, and the one on "b" is untouched, which leaves two.
        TCoreTable* t = AddTable(db, "B");
        AddIndex(t, "UQ", {{"a", false}}, false, true);
        AddIndex(t, "PK", {{"a", false}}, true);
        AddIndex(t, "IX", {{"a", true}}); // DESC is not compared
        AddIndex(t, "IX_b", {{"b", false}});
        t->RemoveDuplicateIndexes();
        ASSERT_EQ(t->Indexes().Count(), 2);
        EXPECT_EQ(t->Indexes().GetItem(0)->Name, "PK");
        EXPECT_EQ(t->Indexes().GetItem(1)->Name, "IX_b");
    }
    {
        // Here rank decides again: a unique index beats plain ones even when it comes last. Of the
        // three on "a" one remains, and "A" counts as another column, so two are left in all.
        TCoreTable* t = AddTable(db, "C");
        AddIndex(t, "IX1", {{"a", false}});
        AddIndex(t, "IX2", {{"a", false}});
        AddIndex(t, "", {{"a", false}}, false, true);
        AddIndex(t, "IX3", {{"A", false}}); // names compare exactly
        t->RemoveDuplicateIndexes();
        ASSERT_EQ(t->Indexes().Count(), 2);
        EXPECT_TRUE(t->Indexes().GetItem(0)->Unique);
        EXPECT_EQ(t->Indexes().GetItem(0)->Name, "IX1"); // the unique index took the first plain name
        EXPECT_EQ(t->Indexes().GetItem(1)->Name, "IX3");
    }
    {
        // A shared leading column is not enough; the part lists must have the same length. The
        // call goes through the database this time rather than through one table.
        TCoreTable* t = AddTable(db, "D");
        AddIndex(t, "X", {{"a", false}, {"b", false}});
        AddIndex(t, "Y", {{"a", false}});
        db.RemoveDuplicateIndexes();
        EXPECT_EQ(t->Indexes().Count(), 2);
    }
    {
        // Expression indexes (no parts) are duplicates only with the same expression.
        TCoreTable* t = AddTable(db, "E");
        // Comparing parts alone would find three empty lists equal and delete indexes on different
        // expressions. The expression has to match too, so just the third, a repeat of the first,
        // goes.
        AddIndex(t, "IX_lower", {})->FilterCondition = "(lower(a))";
        AddIndex(t, "IX_upper", {})->FilterCondition = "(upper(b))";
        AddIndex(t, "IX_lower2", {})->FilterCondition = "(lower(a))";
        t->RemoveDuplicateIndexes();
        ASSERT_EQ(t->Indexes().Count(), 2);
        EXPECT_EQ(t->Indexes().GetItem(0)->Name, "IX_lower");
        EXPECT_EQ(t->Indexes().GetItem(1)->Name, "IX_upper");
    }
    // Part lists can stand alone, without an index or a database behind them.
    TCoreIndexParts p1, p2;
    p1.Add()->FieldName = "a";
    p2.Add()->FieldName = "a";
    p2.GetItem(0)->Desc = true;
    // The last argument says whether the sort direction counts. Duplicate removal behaves like
    // false; with true, "a" ascending and "a" descending differ.
    EXPECT_TRUE(SameIndexParts(p1, p2, false));
    EXPECT_FALSE(SameIndexParts(p1, p2, true));
    EXPECT_THROW(p1.GetItem(1), Exception);
}

// ---------------------------------------------------------------------------------------------

// The index answers as FindByName, FindByQualifiedName and FindSourceObject do, for every name
// of a collection and its case variants, with and without schemas and case rules, ASCII names
// or not.
TEST(CoreMetaCollections, NameIndexFindsWhatFindByNameFinds)
{
    // Chosen to collide: the same name in several cases and schemas, an empty name, and the pairs
    // "a"/"bc" and "ab"/"c", which would become one key if name and schema were joined without a
    // separator.
    std::vector<std::pair<std::string, std::string>> ascii = {
        {"Orders", "public"}, {"orders", "public"}, {"ORDERS", ""}, {"Orders", "sales"}, {"order", "public"},
        {"t_1", ""},          {"T_1", "x"},         {"a", "bc"},    {"ab", "c"},         {"", ""},
        {"kind", "public"},   {"solo", "x"},
    };
    std::vector<std::pair<std::string, std::string>> withOthers = ascii;
    withOthers.push_back({"Ärger", "public"});
    withOthers.push_back({"ärger", "public"});
    // Names beyond ASCII before and among the ASCII ones: overlong forms of "kind" and "ab" (read
    // as those), and an ASCII name in a schema beyond ASCII.
    std::vector<std::pair<std::string, std::string>> othersFirst = {{"\xC1\xABind", "public"}, {"Ärger", "public"}};
    // Order is part of the test, since where several items match, the index must give the one
    // FindByName gives. The first six plain names go in here, and the rest follow after the odd
    // ones, so that the overlong "ab" in schema "c", for example, precedes the plain one. Bytes C1
    // A2 decode to 0x40 + 0x22 = 0x62, the letter b.
    othersFirst.insert(othersFirst.end(), ascii.begin(), ascii.begin() + 6);
    othersFirst.push_back({"a\xC1\xA2", "c"});
    othersFirst.push_back({"solo", "s\xC3\xA9"});
    // C1 B3 reads as 0x73, the letter s, so this is "solo2" in schema "x", ahead of the plain
    // "solo2" in "y". In these literals the letter after an escape must not be a hex digit, or the
    // compiler would take it into the escape.
    othersFirst.push_back({"\xC1\xB3olo2", "x"});
    othersFirst.insert(othersFirst.end(), ascii.begin() + 6, ascii.end());
    othersFirst.push_back({"solo2", "y"});
    // The kinds cover both rules: case-blind without schemas (unknown, MySQL, Access) and
    // case-sensitive with schemas (PostgreSQL, SQL Server). They also differ in quote characters,
    // which matters for the quoted texts below.
    for (TServerKind kind : {skUnknown, skMySql, skPostgreSql, skMsSql, skAccess}) {
        // Pointers are listed because an initializer list of vectors would copy all three.
        for (const std::vector<std::pair<std::string, std::string>>* names : {&ascii, &withOthers, &othersFirst}) {
            TTestCoreDatabase db(kind);
            for (const auto& [name, schema] : *names)
                AddTable(db, name, schema);
            const TNameIndex index(db.Tables());
            // The same questions go to every collection, including names it does not contain, so
            // misses are compared as well as hits.
            std::vector<std::pair<std::string, std::string>> asked = withOthers;
            asked.insert(asked.end(), othersFirst.begin(), othersFirst.end());
            asked.push_back({"solo2", ""});
            asked.push_back({"ab", ""});
            // Adds case variants of name and schema, and each name with an "x" appended, a near
            // miss that must not match by its beginning.
            for (const auto& [name, schema] : withOthers) {
                asked.push_back({AsciiUpper(name), schema});
                asked.push_back({AsciiLower(name), AsciiUpper(schema)});
                asked.push_back({name + "x", schema});
            }
            asked.push_back({"nowhere", ""});
            // An overlong form of an ASCII letter reads as that letter.
            asked.push_back({"\xC1\xABind", ""});
            asked.push_back({"\xC1\xABind", "public"});
            asked.push_back({"KIN\xC1\x84", "public"});
            for (const auto& [name, schema] : asked) {
                // Compares pointers, so the two must agree on the very item, not merely on one
                // with an equal name; null must match null.
                EXPECT_EQ(index.FindByName(name, schema), db.Tables().FindByName(name, schema))
                    << int(kind) << " " << schema << "." << name << " of " << names->size();
                // A project's text: bare, qualified, quoted.
                for (const std::string& text : {name, schema + "." + name, "\"" + schema + "\".\"" + name + "\"",
                                                "[" + name + "]"}) {
                    // An empty schema is not skipped when the texts are built, so "t_1" is also
                    // asked as ".t_1" and as an empty quoted schema before a quoted name. Whatever
                    // the collection makes of such text, the index must make the same.
                    EXPECT_EQ(index.FindByQualifiedName(text), db.Tables().FindByQualifiedName(text))
                        << int(kind) << " " << text << " of " << names->size();
                    EXPECT_EQ(index.FindSourceObject(text), FindSourceObject(db.Tables(), text))
                        << int(kind) << " " << text << " of " << names->size();
                }
            }
        }
    }
    // A table's columns: the whole text is the name.
    TTestCoreDatabase db(skPostgreSql);
    // This kind has schemas, so a table name would be split at the dot; columns have to be exempt
    // from that.
    TCoreTable* t = AddTable(db, "T", "public");
    for (const char* name : {"a.b", "A", "a", "Ärger"})
        AddField(t, name, "int", sqlftInteger);
    const TNameIndex columns(t->Fields());
    // "b" and "x.A" are the telling ones: if texts were split at the dot, "a.b" would be looked up
    // as "b" and "x.A" would hit column "A".
    for (const char* text : {"a.b", "b", "A", "a", "Ärger", "ärger", "x.A"}) {
        EXPECT_EQ(columns.FindByQualifiedName(text), t->Fields().FindByQualifiedName(text)) << text;
        EXPECT_EQ(columns.FindSourceObject(text), FindSourceObject(t->Fields(), text)) << text;
    }
}

TEST(CoreMetaCollections, FindByNameFollowsCaseAndSchemaRules)
{
    TTestCoreDatabase ci(skMySql); // case-insensitive, no schemas
    AddTable(ci, "Orders", "x");
    EXPECT_NE(ci.Tables().FindByName("ORDERS"), nullptr);
    EXPECT_NE(ci.Tables().FindByName("orders", "other"), nullptr); // namespace ignored
    EXPECT_EQ(ci.Tables().FindByQualifiedName("x.Orders"), nullptr); // whole text is the name

    TTestCoreDatabase cs(skPostgreSql); // case-sensitive, schemas
    AddTable(cs, "Orders", "public");
    AddTable(cs, "Orders");
    AddTable(cs, "f(a.b)");
    EXPECT_EQ(cs.Tables().FindByName("ORDERS", "public"), nullptr);
    // The same name exists twice, with and without a schema, and the two must not be mixed up:
    // positions 0 and 1 follow the order of adding.
    EXPECT_EQ(cs.Tables().IndexOfName("Orders", "public"), 0);
    EXPECT_EQ(cs.Tables().IndexOfName("Orders", ""), 1); // empty namespace only with empty argument
    EXPECT_EQ(cs.Tables().FindItemByQualifiedName("public.Orders"), cs.Tables().GetItem(0));
    // The dot lies inside the parentheses, so no schema is split off and the full text is looked
    // up.
    EXPECT_EQ(cs.Tables().FindItemByQualifiedName("f(a.b)"), cs.Tables().GetItem(2));
    EXPECT_EQ(cs.Tables().IndexOfName("Nope"), -1);

    TCoreTable* t = cs.Tables().GetItem(0);
    AddField(t, "a.b", "int", sqlftInteger);
    EXPECT_NE(t->Fields().FindItemByQualifiedName("a.b"), nullptr); // sub-items: whole text
    // Sub-items reach both their table and, through it, the database; naming and quoting rules
    // depend on that chain.
    EXPECT_EQ(t->Fields().GetItem(0)->GetOwnerItem(), t);
    EXPECT_EQ(t->Fields().GetItem(0)->GetDatabase(), &cs);
    // Three tables were added, so 3 is one past the end and throws.
    EXPECT_THROW(cs.Tables().GetItem(3), Exception);
}

TEST(CoreMetaCollections, IdsAndFindItemByID)
{
    TTestCoreDatabase db(skMsSql);
    TCoreTable* t = AddTable(db, "T");
    TCoreField* f = AddField(t, "a", "int", sqlftInteger);
    TCoreIndex* ix = AddIndex(t, "IX", {{"a", false}});
    TCoreForeignKey* fk = t->ForeignKeys().Add();
    TCoreView* v = db.Views().Add();
    v->Name = "V";
    TCoreField* vf = v->Fields().Add();

    // Ids are positive and grow in order of creation across all item types, so a field made after
    // its table has the larger one.
    EXPECT_GT(t->Id(), 0);
    EXPECT_GT(f->Id(), t->Id());
    EXPECT_GT(vf->Id(), v->Id());
    // Calling this uses up a number; the table added two lines below therefore gets a greater id,
    // not the same one.
    std::int64_t next = NextCoreItemId();
    EXPECT_GT(next, vf->Id());
    EXPECT_GT(db.Tables().Add()->Id(), next); // never reused

    // The search goes down from the database through tables to their fields, indexes and foreign
    // keys, and also covers the views themselves.
    EXPECT_EQ(db.FindItemByID(t->Id()), t);
    EXPECT_EQ(db.FindItemByID(f->Id()), f);
    EXPECT_EQ(db.FindItemByID(ix->Id()), ix);
    EXPECT_EQ(db.FindItemByID(fk->Id()), fk);
    EXPECT_EQ(db.FindItemByID(v->Id()), v);
    EXPECT_EQ(db.FindItemByID(vf->Id()), nullptr); // view columns are not searched
    EXPECT_EQ(db.FindItemByID(-5), nullptr);
}

TEST(CoreMetaCollections, DataTypes)
{
    TDataTypeInfoCollection types;
    types.AddType("int4", sqlftInteger);
    types.AddType("INT4", sqlftBigint); // known, classified: kept
    types.AddType("geometry", sqlftUnknown);
    types.AddType("Geometry", sqlftBlob); // known, unknown: takes the new type
    // Four calls give two entries, because the names are compared without regard to case.
    ASSERT_EQ(types.Count(), 2);
    EXPECT_EQ(types.FindByName("Int4")->SQLFieldType, sqlftInteger);
    EXPECT_EQ(types.FindByName("geometry")->SQLFieldType, sqlftBlob);
    EXPECT_EQ(types.FindByName("none"), nullptr);
    EXPECT_THROW(types.GetItem(2), Exception);
}

// ---------------------------------------------------------------------------------------------

TEST(CoreMetaRefresh, ProvidersFillCollectionsAndRecordWarnings)
{
    TTestCoreDatabase db(skPostgreSql);
    // Each entry has a purpose: a nextval default for auto-increment, two objects without columns
    // for warning 101, and an unknown type for warning 100. The schemas are spread over tables and
    // views to show where the list of used schemas comes from.
    db.Catalog = {
        {"customers", "sales", false, {Col("id", "int4", sqlftInteger, 10, true, "nextval('s')"), Col("name", "varchar", sqlftVarchar, 40)}},
        {"empty", "sales", false, {}},
        {"log", "audit", false, {Col("shape", "geometry", sqlftUnknown)}},
        {"v_customers", "sales", true, {Col("id", "int4", sqlftInteger, 10)}},
        {"v_none", "reports", true, {}},
    };
    ASSERT_TRUE(db.Connect());

    // Loads names alone: three tables with no columns, since the two views are filtered out. An
    // empty column list means "not loaded" here, so it must not cause the warning about objects
    // without columns.
    db.Tables().RefreshNames();
    EXPECT_TRUE(db.Tables().NamesLoaded());
    EXPECT_FALSE(db.Tables().Loaded());
    EXPECT_EQ(db.Tables().Count(), 3);
    EXPECT_EQ(db.WarningCount(), 0);
    EXPECT_EQ(db.Tables().GetItem(0)->Fields().Count(), 0);

    db.Tables().Refresh();
    db.Views().Refresh();
    EXPECT_TRUE(db.Tables().Loaded());
    EXPECT_EQ(db.Tables().Count(), 3); // cleared before filling again
    // Each schema appears once, in the order first met: the tables bring sales and audit, and the
    // refresh of the views adds reports to them.
    EXPECT_EQ(db.UsedSchemaNames(), (TStringList{"sales", "audit", "reports"}));

    // Fetched after the full refresh, because refreshing cleared the items the names-only pass had
    // made.
    TCoreTable* customers = db.Tables().FindByName("customers", "sales");
    ASSERT_NE(customers, nullptr);
    ASSERT_EQ(customers->Fields().Count(), 2);
    // Shows that derivation ran inside the provider: the catalog has no auto-increment flag, and
    // this one comes from the nextval default.
    EXPECT_TRUE(customers->Fields().GetItem(0)->AutoIncrement);
    EXPECT_EQ(db.DataTypes().FindByName("geometry")->SQLFieldType, sqlftUnknown);

    // Grouped by code so that the checks do not depend on how the two kinds of warning interleave.
    // Within one code the order recorded is still compared, with the table's warning before the
    // view's.
    std::map<int, std::vector<std::string>> byCode;
    for (int i = 0; i < db.WarningCount(); ++i)
        byCode[db.GetWarning(i)->Code].push_back(db.GetWarning(i)->SchemaName + "." + db.GetWarning(i)->ObjectName);
    EXPECT_EQ(byCode[101], (std::vector<std::string>{"sales.empty", "reports.v_none"}));
    EXPECT_EQ(byCode[100], (std::vector<std::string>{"audit.log"}));

    // A table's columns refresh on their own.
    customers->Fields().RefreshNames();
    // Still 2 rather than 4, as the old columns are cleared before the names are added again.
    EXPECT_EQ(customers->Fields().Count(), 2);
    EXPECT_TRUE(customers->Fields().NamesLoaded());

    // Without a provider the refresh says so instead of leaving a silent empty list.
    EXPECT_THROW(customers->Indexes().Refresh(), Exception);

    db.ClearWarnings();
    EXPECT_EQ(db.WarningCount(), 0);
    // Disconnecting empties tables, views, used schemas and data types. The customers pointer
    // refers to an item of a cleared collection from here on and must not be used.
    EXPECT_TRUE(db.Disconnect());
    EXPECT_FALSE(db.GetConnected());
    EXPECT_EQ(db.Tables().Count(), 0);
    EXPECT_EQ(db.Views().Count(), 0);
    EXPECT_EQ(db.UsedSchemaNames().Count(), 0);
    EXPECT_EQ(db.DataTypes().Count(), 0);
}

namespace {
// Adds the SSH settings interface to the fake database with plain members behind it.
// TTestCoreDatabase lacks that interface, so the pair lets the test below copy a connection to a
// target with SSH settings and to one without.
class TSshDatabase : public TTestCoreDatabase, public ISSHCore {
public:
    int mode = 0, port = 0;
    std::string host, user, pass, key, phrase;
    int GetSSHMode() const override { return mode; }
    std::string GetSSHHost() const override { return host; }
    int GetSSHPort() const override { return port; }
    std::string GetSSHUser() const override { return user; }
    std::string GetSSHPassword() const override { return pass; }
    std::string GetSSHKeyFile() const override { return key; }
    std::string GetSSHKeyPassphrase() const override { return phrase; }
    void SetSSHMode(int v) override { mode = v; }
    void SetSSHHost(const std::string& v) override { host = v; }
    void SetSSHPort(int v) override { port = v; }
    void SetSSHUser(const std::string& v) override { user = v; }
    void SetSSHPassword(const std::string& v) override { pass = v; }
    void SetSSHKeyFile(const std::string& v) override { key = v; }
    void SetSSHKeyPassphrase(const std::string& v) override { phrase = v; }
};
} // namespace

TEST(CoreMetaAssign, ConnectionAndMetadataCopies)
{
    TSshDatabase src;
    // The values are picked so that they can be told apart from what a fresh target holds; a
    // setting that is not copied should then show up in the checks.
    src.ServerKind = skMySql;
    src.FName = "inventory";
    src.Login = "reader";
    src.Password = "pw";
    src.ShowSystemObjects = true;
    src.ConnectionTimeout = 15;
    src.CommandTimeout = 60;
    src.IsolationLevel = tilSerializable;
    src.UseTransaction = true;
    src.mode = 1;
    src.host = "127.0.0.1";
    src.port = 22;
    src.key = "/k";

    TSshDatabase dst;
    // Copies the connection settings and the server kind. Metadata is a separate step,
    // AssignMetadataTo, further down.
    src.AssignConnectionTo(&dst);
    EXPECT_EQ(dst.FName, "inventory");
    EXPECT_EQ(dst.Login, "reader");
    EXPECT_EQ(dst.Password, "pw");
    EXPECT_TRUE(dst.ShowSystemObjects);
    EXPECT_EQ(dst.ConnectionTimeout, 15);
    EXPECT_EQ(dst.CommandTimeout, 60);
    EXPECT_EQ(dst.IsolationLevel, tilSerializable);
    EXPECT_TRUE(dst.UseTransaction);
    EXPECT_EQ(dst.ServerKind, skMySql);
    EXPECT_EQ(dst.host, "127.0.0.1");
    EXPECT_EQ(dst.port, 22);
    EXPECT_EQ(dst.key, "/k");

    TTestCoreDatabase plain;
    src.AssignConnectionTo(&plain); // no SSH side: the rest still copies
    EXPECT_EQ(plain.FName, "inventory");
    // A null target is accepted and does nothing; the check is that the call returns.
    src.AssignConnectionTo(nullptr);

    TCoreTable* t = AddTable(src, "T", "s");
    // One item of each sort, each with a value other than the usual one (not null, descending, SET
    // NULL), so that a member left out of the copy is noticed.
    AddField(t, "a", "int", sqlftInteger, 10)->NotNull = true;
    TCoreIndex* ix = AddIndex(t, "PK", {{"a", true}}, true);
    TCoreForeignKey* fk = t->ForeignKeys().Add();
    fk->KeyColumns = {"a"};
    fk->ForeignTableName = "U";
    fk->UpdateAction = fkaSetNull;
    src.Views().Add()->Name = "V";

    TTestCoreDatabase copy;
    src.AssignMetadataTo(copy);
    ASSERT_EQ(copy.Tables().Count(), 1);
    TCoreTable* ct = copy.Tables().GetItem(0);
    EXPECT_NE(dynamic_cast<TTestCoreTable*>(ct), nullptr); // the target's own item class
    // Ids are copied instead of newly issued, so a reference saved by id finds its counterpart in
    // the copy. An id is therefore unique within a database, not across a source and its copy.
    EXPECT_EQ(ct->Id(), t->Id());
    EXPECT_EQ(ct->NameSpace, "s");
    EXPECT_EQ(ct->Fields().GetItem(0)->Id(), t->Fields().GetItem(0)->Id());
    EXPECT_TRUE(ct->Fields().GetItem(0)->NotNull);
    EXPECT_EQ(ct->Indexes().GetItem(0)->Id(), ix->Id());
    EXPECT_TRUE(ct->Indexes().GetItem(0)->Parts().GetItem(0)->Desc);
    EXPECT_EQ(ct->ForeignKeys().GetItem(0)->UpdateAction, fkaSetNull);
    EXPECT_EQ(ct->ForeignKeys().GetItem(0)->KeyColumns, TStringList{"a"});
    // The id came from the source's index, but the item found must be the copy's own.
    EXPECT_EQ(copy.FindItemByID(ix->Id()), ct->Indexes().GetItem(0));
    EXPECT_EQ(copy.Views().GetItem(0)->Name, "V");
    // Copied items must belong to the target; a link still pointing to the source would apply the
    // wrong rules and dangle once the source is gone.
    EXPECT_EQ(ct->Fields().GetItem(0)->GetDatabase(), &copy);
}

TEST(CoreMetaDatabase, BaseDefaults)
{
    TTestCoreDatabase db;
    // Starts with an entry to show that the call empties the list instead of leaving it as it was.
    TStringList names = {"x"};
    db.GetDatabaseNames(names);
    EXPECT_EQ(names.Count(), 0);
    EXPECT_THROW(db.CreateDatabase(), Exception);
    EXPECT_EQ(db.GetDefaultSchema(), "");
    EXPECT_FALSE(db.IsMsSqlServer());
    // The kind can change on a live object, and the answer follows at once because it is not
    // cached.
    db.ServerKind = skMsSql;
    EXPECT_TRUE(db.IsMsSqlServer());
}

TEST(CoreMetaPublished, PropertiesAndIdentifiers)
{
    std::vector<std::string> names;
    for (const TPropInfo& p : TCoreDatabase::ClassProperties())
        names.push_back(p.Name);
    // The order is compared too, not just the set of names, so a property added to the class has
    // to be added here in its place.
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Login", "Password", "ShowSystemObjects", "ConnectionTimeout",
                                               "CommandTimeout", "IsolationLevel", "UseTransaction", "ServerVersion",
                                               "Tables", "Views", "UsedSchemaNames", "DataTypes"}));
    names.clear();
    for (const TPropInfo& p : TCoreField::ClassProperties())
        names.push_back(p.Name);
    // Inherited properties come before the class's own, so index 5 is the first that TCoreField
    // itself declares.
    ASSERT_EQ(names.size(), 5u + 18u); // the named-item part first
    EXPECT_EQ(names[0], "Name");
    EXPECT_EQ(names[5], "Size");
    EXPECT_EQ(names.back(), "Seed");

    const TEnumInfo& types = EnumInfoOf<TSQLFieldType>();
    // Ties the table of enum names to the enum's own count, so a field type added to one but not
    // the other is caught.
    EXPECT_EQ(types.Count(), SQLFieldTypeCount);
    EXPECT_EQ(types.Name(sqlftNVarcharMax), "sqlftNVarcharMax");
    EXPECT_EQ(types.Ordinal("sqlftDb2VarGraphic"), sqlftDb2VarGraphic);
    EXPECT_EQ(EnumName(tilRepeatableRead), "tilRepeatableRead");

    // A stored value reads back through the property descriptors.
    TTestCoreDatabase db(skMsSql);
    const TPropInfo* name = TCoreDatabase::ClassProperties().Find("Name");
    ASSERT_NE(name, nullptr);
    // The value passes through the property descriptor to the virtual SetName, which the fake
    // database stores in FName.
    name->SetStr(db, "warehouse");
    EXPECT_EQ(db.GetName(), "warehouse");
    // ServerVersion can be read but not set, so a loader has to skip it.
    EXPECT_FALSE(TCoreDatabase::ClassProperties().Find("ServerVersion")->Writable());
    TCoreTable* t = AddTable(db, "T");
    TCoreField* f = AddField(t, "a", "int", sqlftInteger);
    TCoreField::ClassProperties().Find("FieldType")->SetOrd(*f, sqlftBigint);
    EXPECT_EQ(f->FieldType, sqlftBigint);
    // An object property gives the live collection, not a copy, so a loader that fills it fills
    // the table itself.
    TPersistent* fields = TCoreTable::ClassProperties().Find("Fields")->GetObject(*t);
    EXPECT_EQ(fields, &t->Fields());

    // Items made the way a storage makes them (the collection's AddItem) get ids too.
    TCollection& asCollection = t->Fields();
    // Goes through the base class to take the path a loader takes. The cast holds because the
    // collection creates fields whichever way it is asked.
    auto& added = static_cast<TCoreField&>(asCollection.AddItem());
    EXPECT_GT(added.Id(), f->Id());
    EXPECT_EQ(added.GetDatabase(), &db);
}

TEST(CoreMetaPublished, SourceModelRoundTripsThroughXmlStorage)
{
    TTestCoreDatabase src(skPostgreSql);
    src.FName = "inventory";
    src.Login = "reader";
    src.IsolationLevel = tilReadCommitted;
    // Besides the table, the refresh registers two data types and one schema, and these must
    // survive the round trip as well.
    src.Catalog = {{"items", "public", false, {Col("id", "int4", sqlftInteger, 10, true), Col("tag", "geometry", sqlftUnknown)}}};
    src.Tables().Refresh();
    TCoreTable* t = src.Tables().GetItem(0);
    // Index and foreign key are added by hand after the refresh, as the test table has no provider
    // for them.
    TCoreIndex* pk = AddIndex(t, "items_pkey", {{"id", true}}, true, true);
    pk->IndexType = sqlitBTree;
    TCoreForeignKey* fk = t->ForeignKeys().Add();
    fk->Name = "fk_owner";
    fk->KeyColumns = {"owner_id", "owner_kind"};
    fk->ForeignKeyColumns = {"id", "kind"};
    fk->DeleteAction = fkaSetDefault;

    std::stringstream xml;
    {
        TXMLStorage storage;
        storage.StoreSelf = false;
        storage.StoredObject = &src;
        storage.SaveToStream(xml);
    }
    // Enum values are written by name, so a stored file does not depend on the order in which the
    // enum lists them.
    EXPECT_NE(xml.str().find("sqlftInteger"), std::string::npos);
    EXPECT_NE(xml.str().find("fkaSetDefault"), std::string::npos);

    // Its Catalog is empty and it is never refreshed, so everything checked below can have come
    // from the XML alone. The kind matches the source's.
    TTestCoreDatabase dst(skPostgreSql);
    {
        TXMLStorage storage;
        storage.StoreSelf = false;
        storage.StoredObject = &dst;
        // Reads from a copy of the text, which leaves the state of the writing stream out of the
        // test.
        std::istringstream in(xml.str());
        storage.LoadFromStream(in);
    }
    EXPECT_EQ(dst.FName, "inventory");
    EXPECT_EQ(dst.Login, "reader");
    EXPECT_EQ(dst.IsolationLevel, tilReadCommitted);
    EXPECT_EQ(dst.UsedSchemaNames(), TStringList{"public"});
    ASSERT_EQ(dst.Tables().Count(), 1);
    TCoreTable* lt = dst.Tables().GetItem(0);
    // The loader created the table through the target's factory, so it is the test class and could
    // refresh its columns.
    EXPECT_NE(dynamic_cast<TTestCoreTable*>(lt), nullptr);
    EXPECT_GT(lt->Id(), 0);
    EXPECT_EQ(lt->NameSpace, "public");
    ASSERT_EQ(lt->Fields().Count(), 2);
    EXPECT_EQ(lt->Fields().GetItem(0)->FieldType, sqlftInteger);
    EXPECT_TRUE(lt->Fields().GetItem(0)->NotNull);
    // The unknown type comes back as itself and is not derived anew.
    EXPECT_EQ(lt->Fields().GetItem(1)->FieldType, sqlftUnknown);
    ASSERT_EQ(lt->Indexes().Count(), 1);
    EXPECT_EQ(lt->Indexes().GetItem(0)->IndexType, sqlitBTree);
    EXPECT_TRUE(lt->Indexes().GetItem(0)->Primary);
    // The part sits three collections deep, below table and index, and its descending flag shows
    // that nested items are restored along with their values.
    ASSERT_EQ(lt->Indexes().GetItem(0)->Parts().Count(), 1);
    EXPECT_TRUE(lt->Indexes().GetItem(0)->Parts().GetItem(0)->Desc);
    ASSERT_EQ(lt->ForeignKeys().Count(), 1);
    EXPECT_EQ(lt->ForeignKeys().GetItem(0)->KeyColumns, (TStringList{"owner_id", "owner_kind"}));
    EXPECT_EQ(lt->ForeignKeys().GetItem(0)->DeleteAction, fkaSetDefault);
    // The two entries are int4 and geometry, recorded when the source was refreshed.
    ASSERT_EQ(dst.DataTypes().Count(), 2);
    EXPECT_EQ(dst.DataTypes().FindByName("geometry")->SQLFieldType, sqlftUnknown);
}
