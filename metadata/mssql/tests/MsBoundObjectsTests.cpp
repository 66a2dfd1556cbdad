// Defaults, rules and user-defined types without a server: DDL texts, catalog query texts per
// version tier, and row loaders fed with hand-made typed rows.
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDefaultsRules.h"
#include "metadata/mssql/MsDomains.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::TMsTestRows;
using ::testing::HasSubstr;

namespace {

using orvex::testing::Database;

// Loads one hand-made catalog row into a new item of the collection.
template <class Item, class Collection>
Item* LoadRow(Collection& collection, const std::string& name, std::vector<std::pair<std::string, TFieldType>> columns,
              std::vector<TVariant> values)
{
    // The cast is unchecked, so Item must be the type the collection creates. The item stays in
    // its collection, and the tests keep db alive while they use the pointer.
    auto* item = static_cast<Item*>(collection.Add());
    item->SetName(name);
    item->SetOwner("dbo");
    // Columns and values are paired by position, so both lists must have the same order and
    // length. The name is not among the columns the tests pass, which is why it is set above.
    TMsTestRows(std::move(columns), {std::move(values)}).ForEach([&](TDataSet& row) { item->LoadFromRow(row); });
    item->AfterLoad();
    // Comes last so that the setters and the load above leave no recorded change; change scripts
    // then show only what a test alters afterwards.
    item->ClearModifications(false);
    return item;
}

} // namespace

// Checks how the value is cut out of a stored definition and how the script is rebuilt from the
// item's own name and owner instead of the name in the definition.
TEST(MsDefaultsRules, DefinitionsValuesAndScripts)
{
    // The argument picks the version tier: the expected texts for 9 use sys.objects and CREATE
    // TYPE, those for 8 sysobjects and sp_addtype.
    auto db = Database(9);
    struct Case {
        const char* definition;
        const char* value;
        const char* script;
    };
    // The value starts after the AS keyword, which must be told from the "as" inside 'x as y' and
    // from the bracketed name [as]. Blanks and line breaks around the value are dropped. The last
    // case has no AS, so its value is empty and its script is the definition unchanged, without a
    // GO.
    const Case cases[] = {
        {"CREATE DEFAULT d AS 0", "0", "CREATE DEFAULT [dbo].[d] AS 0\r\nGO"},
        {"CREATE DEFAULT d\r\nAS\r\n\r\n  'x as y'  \r\n", "'x as y'", "CREATE DEFAULT [dbo].[d] AS 'x as y'\r\nGO"},
        {"CREATE DEFAULT [as] AS 1", "1", "CREATE DEFAULT [dbo].[d] AS 1\r\nGO"},
        {"CREATE DEFAULT d 0", "", "CREATE DEFAULT d 0"},
    };
    for (const Case& c : cases) {
        TMSDefault* d = LoadRow<TMSDefault>(*MsDefaultsOf(*db), "d", {{"id", ftInteger}, {"text", ftString}},
                                            {std::int64_t{5}, std::string(c.definition)});
        // The definition is streamed into each check, as the loop would otherwise not tell which
        // case failed.
        EXPECT_EQ(d->GetValue(), c.value) << c.definition;
        if (*c.value) {
            EXPECT_SQL(d->GetCreateSQL(), c.script) << c.definition;
        } else { // a definition that cannot be read comes back as the server keeps it
            EXPECT_EQ(d->GetCreateSQL(), c.script) << c.definition;
        }
    }
    // The name holds a closing bracket to test both kinds of quoting: it is doubled inside
    // brackets, [r]]x], but stays single inside a string, N'r]x'.
    TMSRule* r = LoadRow<TMSRule>(*MsRulesOf(*db), "r]x", {{"id", ftInteger}, {"text", ftString}, {"cmt", ftString}},
                                  {std::int64_t{6}, std::string("CREATE RULE r AS @v > 0"), std::string("Positive")});
    // The description is a batch of its own after the rule, since CREATE RULE must be alone in its
    // batch.
    EXPECT_SQL(r->GetCreateSQL(), "CREATE RULE [dbo].[r]]x]\r\nAS\r\n@v > 0\r\nGO\r\n\r\n"
                                 "EXEC sp_addextendedproperty 'MS_Description', N'Positive', 'schema', N'dbo', "
                                 "'rule', N'r]x'\r\nGO");
    EXPECT_SQL(r->GetDropSQL("r]x"), "DROP RULE [dbo].[r]]x]\r\nGO");
    // only the description changed: only its statement
    r->SetComment("Above zero");
    // The row already carried a description, so the script updates the property; an item loaded
    // without one gets sp_addextendedproperty instead, as the BindingChanges test shows.
    EXPECT_SQL(r->GetChangeScript(), "EXEC sp_updateextendedproperty 'MS_Description', N'Above zero', 'schema', "
                                    "N'dbo', 'rule', N'r]x'\r\nGO");
}

TEST(MsDefaultsRules, CatalogAndBindingQueries)
{
    // column DEFAULT constraints (a parent object) never count as defaults
    EXPECT_THAT(MsBoundObjectsCatalogSQL(9, MsDefaultTexts, "", ""),
                HasSubstr(" WHERE o.type = 'D' AND o.parent_object_id = 0 ORDER BY o.name, u.name OPTION (ROBUST PLAN)"));
    // An empty name and owner ask for the whole catalog: the filter is by object type and the rows
    // are ordered. This tier reads descriptions from sysproperties, where smallid 0 stands for the
    // object itself rather than one of its columns.
    EXPECT_SQL(MsBoundObjectsCatalogSQL(8, MsDefaultTexts, "", ""),
              "SELECT o.id, o.name, c.text, u.name AS owner, CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sysobjects "
              "o INNER JOIN syscomments c ON c.id = o.id INNER JOIN sysusers u ON u.uid = o.uid LEFT OUTER JOIN "
              "sysproperties p ON p.id = o.id AND p.smallid = 0 AND p.name = 'MS_Description' WHERE o.type = 'D' AND "
              "o.parent_obj = 0 ORDER BY o.name, u.name OPTION (ROBUST PLAN)");
    // With a name given, the WHERE clause holds just the name and owner, and no ORDER BY follows.
    // The quote in r'1 is doubled because the name is written into a string literal.
    EXPECT_THAT(MsBoundObjectsCatalogSQL(7, MsRuleTexts, "r'1", "dbo"),
                HasSubstr(" WHERE o.name = N'r''1' AND u.name = N'dbo' OPTION (ROBUST PLAN)"));
    // one column branch and one type branch
    EXPECT_SQL(MsBoundObjectsBindingsSQL(9, MsRuleTexts, "r", "dbo"),
              "SELECT do.name, do.type, du.name AS usrname, c.name AS colname, CAST(1 AS bit) AS onobj FROM "
              "syscolumns c INNER JOIN sys.objects o ON o.object_id = c.domain INNER JOIN sys.schemas u ON "
              "u.schema_id = o.schema_id INNER JOIN sys.objects do ON do.object_id = c.id INNER JOIN sys.schemas du "
              "ON du.schema_id = do.schema_id WHERE u.name = N'dbo' AND o.name = N'r' UNION SELECT t.name, CAST('T' "
              "AS char(2)) AS type, tu.name AS usrname, CAST('' AS sysname) AS colname, CAST(1 AS bit) AS onobj FROM "
              "sys.types t INNER JOIN sys.schemas tu ON t.schema_id = tu.schema_id INNER JOIN sys.objects o ON "
              "o.object_id = t.rule_object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id WHERE u.name = "
              "N'dbo' AND o.name = N'r'");
    // Types of this tier have no schema to join, so the owner column is the constant 'dbo'. The
    // empty colname tells a type's row from a column's row.
    EXPECT_THAT(MsBoundObjectsBindingsSQL(8, MsDefaultTexts, "d", "dbo"),
                HasSubstr("CAST('dbo' AS sysname) AS usrname, CAST('' AS sysname) AS colname, CAST(1 AS bit) AS onobj "
                          "FROM systypes t INNER JOIN sysobjects o ON o.id = t.tdefault"));
    // Finds the columns that use a type bound to the default. Columns with a default of their own
    // are left out by cdefault = 0, and type 'U' keeps user tables only.
    EXPECT_SQL(MsTypeBoundColumnsSQL(8, MsDefaultTexts, "d'q", "dbo"),
              "SELECT tb.name, tbu.name AS usrname, c.name AS colname FROM systypes t INNER JOIN sysobjects o ON o.id "
              "= t.tdefault INNER JOIN sysusers u ON u.uid = o.uid INNER JOIN syscolumns c ON t.xusertype = "
              "c.xusertype INNER JOIN sysobjects tb ON tb.id = c.id INNER JOIN sysusers tbu ON tbu.uid = tb.uid "
              "WHERE c.cdefault = 0 AND tb.type = 'U' AND u.name = N'dbo' AND o.name = N'd''q' OPTION (ROBUST PLAN)");
}

// A bound rule cannot be dropped, so a redefinition has to unbind it, drop and create it, then
// bind it again. The quotes in the names check that each sp_ argument is escaped while bracketed
// names keep a single quote.
TEST(MsDefaultsRules, RebindingAfterARedefinitionDoublesQuotes)
{
    auto db = Database(9);
    TMSRule* r = LoadRow<TMSRule>(*MsRulesOf(*db), "r'1", {{"id", ftInteger}, {"text", ftString}},
                                  {std::int64_t{6}, std::string("CREATE RULE r AS @v > 0")});
    // bindings as the binding queries found them (a column, a type, a column through its type)
    r->Bindings = {{"[dbo].[o'rders].[Qty]", 0}, {"[Qty'Type]", 4}, {"[dbo].[Lines].[Qty]", -1}};
    r->LoadTime = NowDateTime();
    // No setter runs in this test, so the change is marked by hand; LoadRow had cleared all marks.
    r->MarkChanged(1);
    // The bindings with 0 and 4 are unbound before the DROP and bound again after the CREATE. The
    // one with -1 appears once, as an unbind at the very end, after its type has been bound again;
    // the order of these statements is part of what is checked.
    EXPECT_SQL(r->GetAlterSQL("r'1"),
              "EXEC sp_unbindrule N'[dbo].[o''rders].[Qty]'\r\nGO\r\n\r\n"
              "EXEC sp_unbindrule N'[Qty''Type]'\r\nGO\r\n\r\n"
              "DROP RULE [dbo].[r'1]\r\nGO\r\n\r\n"
              "CREATE RULE [dbo].[r'1]\r\nAS\r\n@v > 0\r\nGO\r\n\r\n"
              "EXEC sp_bindrule N'r''1', N'[dbo].[o''rders].[Qty]'\r\nGO\r\n\r\n"
              "EXEC sp_bindrule N'r''1', N'[Qty''Type]'\r\nGO\r\n\r\n"
              "EXEC sp_unbindrule N'[dbo].[Lines].[Qty]'\r\nGO");
}

// ---- user types ----------------------------------------------------------------------------

namespace {
// The column order is a contract with the tests below: each passes 15 values in this order. The
// query texts show that down is the owner of the default and rown the owner of the rule.
std::vector<std::pair<std::string, TFieldType>> DomainColumns()
{
    return {{"xusertype", ftInteger}, {"basename", ftString}, {"length", ftSmallint}, {"prec", ftSmallint},
            {"scale", ftSmallint},    {"owner", ftString},    {"allownulls", ftBoolean}, {"defname", ftString},
            {"down", ftString},       {"rulename", ftString}, {"rown", ftString},        {"cmt", ftString},
            {"collation", ftString},  {"assembly", ftString}, {"assembly_class", ftString}};
}
} // namespace

TEST(MsDomains, LoadedTypesAndTheirCreateTexts)
{
    auto db = Database(9);
    TMSDomains& domains = *MsDomainsOf(*db);
    struct Case {
        const char* base;
        int length;
        int prec;
        const char* expected;
    };
    // Lengths are in bytes: nvarchar with 40 gives 20 characters, while binary with 8 stays 8. A
    // length of -1 means max. For decimal the length 9 is ignored, and precision 10 with the scale
    // 2 from the row gives decimal(10, 2).
    const Case cases[] = {
        {"nvarchar", 40, 0, "CREATE TYPE [dbo].[t]\r\nFROM nvarchar(20) NOT NULL\r\nGO"},
        {"varchar", -1, 0, "CREATE TYPE [dbo].[t]\r\nFROM varchar(max) NOT NULL\r\nGO"},
        {"decimal", 9, 10, "CREATE TYPE [dbo].[t]\r\nFROM decimal(10, 2) NOT NULL\r\nGO"},
        {"binary", 8, 0, "CREATE TYPE [dbo].[t]\r\nFROM binary(8) NOT NULL\r\nGO"},
    };
    for (const Case& c : cases) {
        // All cases share the scale 2 and the false for allownulls, so NOT NULL is expected
        // throughout and the scale must show up for decimal alone. Every pass adds another item
        // named t to the same collection.
        TMSDomain* t = LoadRow<TMSDomain>(domains, "t", DomainColumns(),
                                          {std::int64_t{300}, std::string(c.base), std::int64_t{c.length},
                                           std::int64_t{c.prec}, std::int64_t{2}, std::string("dbo"), false, TNull{},
                                           TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}});
        EXPECT_SQL(t->GetCreateSQL(), c.expected) << c.base;
    }
    // The first item is the nvarchar case, whose Precision holds characters, 40 / 2, not bytes.
    EXPECT_EQ(domains.GetItem(0)->Precision, 20);

    // After the Boolean come the default and its owner, the rule and its owner, then the
    // description.
    TMSDomain* bound = LoadRow<TMSDomain>(domains, "Qty", DomainColumns(),
                                          {std::int64_t{301}, std::string("int"), std::int64_t{4}, std::int64_t{10},
                                           std::int64_t{0}, std::string("dbo"), true, std::string("dZero"),
                                           std::string("dbo"), std::string("rPos"), std::string("dbo"),
                                           std::string("Quantity"), TNull{}, TNull{}, TNull{}});
    // The precision 10 in the row must not reach the text, as int takes none. Default, rule and
    // description follow the type in that order, each in its own batch.
    EXPECT_SQL(bound->GetCreateSQL(),
              "CREATE TYPE [dbo].[Qty]\r\nFROM int NULL\r\nGO\r\n\r\n"
              "EXEC sp_bindefault N'dbo.dZero', N'dbo.Qty'\r\nGO\r\n\r\n"
              "EXEC sp_bindrule N'dbo.rPos', N'dbo.Qty'\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'Quantity', 'schema', N'dbo', 'type', N'Qty'\r\nGO");

    // an assembly type: EXTERNAL NAME, no bindings, its description still
    TMSDomain* clr = LoadRow<TMSDomain>(domains, "Point", DomainColumns(),
                                        {std::int64_t{302}, std::string(""), std::int64_t{20}, std::int64_t{0},
                                         std::int64_t{0}, std::string("dbo"), true, std::string("dZero"),
                                         std::string("dbo"), TNull{}, TNull{}, std::string("A point"), TNull{},
                                         std::string("Geo"), std::string("Geo.Point")});
    // The row names the default dZero, yet no sp_bindefault is expected. The class name goes into
    // one pair of brackets with its dot, as it is a single identifier.
    EXPECT_SQL(clr->GetCreateSQL(),
              "CREATE TYPE [dbo].[Point]\r\nEXTERNAL NAME [Geo].[Geo.Point]\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'A point', 'schema', N'dbo', 'type', N'Point'\r\nGO");
    EXPECT_FALSE(clr->IsSystemObject());
    // No row is loaded here: the name alone has to mark the type as a system one.
    TMSDomain* sysname = domains.Add();
    sysname->SetName("sysname");
    EXPECT_TRUE(sysname->IsSystemObject());
}

TEST(MsDomains, TypesOf2000HaveNoOwner)
{
    auto db = Database(8);
    TMSDomain* t = LoadRow<TMSDomain>(*MsDomainsOf(*db), "o'k", DomainColumns(),
                                      {std::int64_t{300}, std::string("varchar"), std::int64_t{10}, std::int64_t{10},
                                       std::int64_t{0}, std::string("dbo"), false, std::string("d"),
                                       std::string("dbo"), TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}});
    // LoadRow always sets the owner "dbo", so it is cleared to get the texts without an owner;
    // CatalogOwner must survive that.
    t->SetOwner("");
    EXPECT_EQ(t->CatalogOwner, "dbo");
    // sp_addtype takes the base type and the nullability as strings. The bound default keeps its
    // owner, dbo.d, while the type is named without one.
    EXPECT_SQL(t->GetCreateSQL(), "EXEC sp_addtype N'o''k', 'varchar(10)', 'NOT NULL'\r\nGO\r\n\r\n"
                                 "EXEC sp_bindefault N'dbo.d', N'o''k'\r\nGO");
    EXPECT_SQL(t->GetDropSQL("o'k"), "EXEC sp_droptype N'o''k'\r\nGO");
    // The argument is the old name and the item's present name the new one. sp_rename parses the
    // old name as an identifier, hence the brackets and the doubled ], but takes the new name
    // literally, so brackets there would become part of it.
    EXPECT_SQL(t->GetRenameSQL("a]b"), "EXEC sp_rename N'[a]]b]', N'o''k', 'USERDATATYPE'\r\nGO");
    // Default and rule are joined with LEFT OUTER JOIN, so types without either still appear.
    EXPECT_SQL(MsDomainsSQL(8, false, "o'k", "dbo"),
              "SELECT t.xusertype, t.name, bt.name AS basename, t.length, t.prec, t.scale, u.name AS owner, "
              "t.allownulls, d.name AS defname, du.name AS down, r.name AS rulename, ru.name AS rown, CAST(p.[value] "
              "AS nvarchar(4000)) AS cmt, t.collation FROM systypes t INNER JOIN systypes bt ON t.xtype = "
              "bt.xusertype LEFT OUTER JOIN sysobjects d ON d.id = t.tdefault LEFT OUTER JOIN sysusers du ON du.uid "
              "= d.uid LEFT OUTER JOIN sysobjects r ON r.id = t.domain LEFT OUTER JOIN sysusers ru ON ru.uid = "
              "r.uid INNER JOIN sysusers u ON u.uid = t.uid LEFT OUTER JOIN sysproperties p ON p.id = 0 AND "
              "p.smallid = t.xusertype AND p.type = 1 AND p.name = 'MS_Description' WHERE t.name = N'o''k' OPTION "
              "(ROBUST PLAN)");
    // With true as the second argument only names and owners are read. The WHERE clause leaves out
    // built-in types whose two ids are equal.
    EXPECT_SQL(MsDomainsSQL(9, true, "", ""),
              "SELECT t.name, u.name AS owner FROM sys.types t INNER JOIN sys.schemas u ON u.schema_id = t.schema_id "
              "WHERE t.user_type_id <> t.system_type_id ORDER BY t.name, u.name OPTION (ROBUST PLAN)");
}

TEST(MsDomains, BindingChanges)
{
    auto db = Database(9);
    // Loaded with a default but no rule and no description, so below the default can be cleared
    // while the other two can only be added.
    TMSDomain* t = LoadRow<TMSDomain>(*MsDomainsOf(*db), "Qty", DomainColumns(),
                                      {std::int64_t{301}, std::string("int"), std::int64_t{4}, std::int64_t{10},
                                       std::int64_t{0}, std::string("dbo"), true, std::string("dZero"),
                                       std::string("dbo"), TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}});
    // the same value records nothing
    t->SetDefObject("dbo.dZero");
    // The loaded default is compared in the form owner.name, so "dbo.dZero" counts as unchanged.
    EXPECT_EQ(t->GetChangeScript(), "");
    // clearing a default for future columns only
    t->DefFutureOnly = true;
    t->SetDefObject("");
    // With 'futureonly' the server leaves existing columns of the type bound to the default.
    EXPECT_SQL(t->GetChangeScript(), "EXEC sp_unbindefault N'Qty', 'futureonly'\r\nGO");
    t->SetRuleObject("dbo.r'1");
    t->SetComment("Q");
    // Asking for the change script did not clear the changes, so the unbind is still here. The
    // order is fixed as description, default, rule, although the rule was set before the comment,
    // and 'futureonly' applies to the default alone.
    EXPECT_SQL(t->GetAlterSQL("Qty"),
              "EXEC sp_addextendedproperty 'MS_Description', N'Q', 'schema', N'dbo', 'type', N'Qty'\r\nGO\r\n\r\n"
              "EXEC sp_unbindefault N'Qty', 'futureonly'\r\nGO\r\n\r\n"
              "EXEC sp_bindrule N'dbo.r''1', N'Qty'\r\nGO");
}
