// Tables and their sub-objects without a server: DDL texts, catalog query texts per version
// tier, and row loaders fed with hand-made typed rows.
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsSchemas.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsUsers.h"
#include "metadata/mssql/MsViews.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using orvex::testing::TMsTestRows;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A database that is never connected: the version decides the tier of every text.
using orvex::testing::Database;

// The table belongs to the collection of db, so the pointer must not be used after the caller's
// database is gone, and nobody deletes it here. An empty owner is allowed and makes the scripts
// leave the owner part out. The setters may leave change marks, so tests about changes reset those
// first.
TMSTable* NewTable(TMSDatabase& db, const std::string& name, const std::string& owner = "dbo")
{
    TMSTable* table = MsTablesOf(db)->Add();
    table->SetName(name);
    table->SetOwner(owner);
    return table;
}

// The size counts characters, not bytes, and -1 stands for max; 0 suits types without a length.
// Without notNull the column is written as NULL. The field is owned by the table.
TMSField* AddField(TMSTable& table, const std::string& name, TMSFieldType type, int size = 0, bool notNull = false)
{
    TMSField* field = table.Fields().Add();
    field->SetName(name);
    field->SetFieldType(type);
    field->SetSize(size);
    field->SetIsNotNull(notNull);
    return field;
}

} // namespace

// ---- columns -------------------------------------------------------------------------------

TEST(MsColumns, DefinitionsOfIdentityKeyAndMaxTextColumns)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Customers");
    TMSField* id = AddField(*t, "ID", msftInt, 0, true);
    id->SetIsIdentity(true);
    id->SetIdentitySeed(1);
    id->SetIdentityInc(1);
    id->SetIsPrimaryKey(true);
    // The argument decides whether the key is written inline. Table scripts need it off when a
    // CONSTRAINT line carries the same key, or the key would be declared twice.
    EXPECT_EQ(id->GetColumnDefinition(true), "[ID] int IDENTITY(1, 1) NOT NULL PRIMARY KEY");
    EXPECT_EQ(id->GetColumnDefinition(false), "[ID] int IDENTITY(1, 1) NOT NULL");

    TMSField* notes = AddField(*t, "Notes", msftNVarChar, -1);
    notes->SetCollation("Latin1_General_CI_AS");
    EXPECT_EQ(notes->GetColumnDefinition(true), "[Notes] nvarchar(max) COLLATE Latin1_General_CI_AS NULL");

    // an identity never writes a default; increment 0 writes the bare keyword; 64-bit seeds
    id->SetDefaultValue("(0)");
    id->SetIdentityInc(0);
    EXPECT_EQ(id->GetColumnDefinition(false), "[ID] int IDENTITY NOT NULL");
    // 5000000000 is above 4294967295, so a seed cut to 32 bits would show here as a different
    // number.
    id->SetIdentitySeed(5000000000LL);
    id->SetIdentityInc(10);
    EXPECT_EQ(id->GetColumnDefinition(false), "[ID] int IDENTITY(5000000000, 10) NOT NULL");

    // a computed column is its name, AS and the expression (PERSISTED on 2005)
    TMSField* total = AddField(*t, "Total", msftMoney);
    total->SetFormula("([Qty]*[Price])");
    total->SetPersisted(true);
    // Setting NOT NULL on a computed column must leave no trace in its definition, and its money
    // type is not written either, since the expression decides the type.
    total->SetIsNotNull(true);
    EXPECT_EQ(total->GetColumnDefinition(true), "[Total] AS ([Qty]*[Price]) PERSISTED");

    // system-named defaults are written without their name, others with it; ] is doubled
    TMSField* flag = AddField(*t, "Fl]ag", msftBit, 0, true);
    flag->SetDefaultValue("(1)");
    // The name follows the server's own pattern: DF, table, column and eight hex digits. Writing
    // it out would fix a name that the server is meant to choose anew, so the clause shrinks to
    // DEFAULT (1). DF_Flag does not fit the pattern and is kept.
    flag->SetDefaultConstrName("DF__Customers__Flag__12AB34CD");
    EXPECT_EQ(flag->GetColumnDefinition(false), "[Fl]]ag] bit DEFAULT (1) NOT NULL");
    flag->SetDefaultConstrName("DF_Flag");
    EXPECT_EQ(flag->GetColumnDefinition(false), "[Fl]]ag] bit CONSTRAINT [DF_Flag] DEFAULT (1) NOT NULL");
    flag->SetDefaultValue(MsNoDefault);
    // With the marker the constraint name goes too, although DF_Flag is still set on the field: a
    // CONSTRAINT name without a DEFAULT behind it would not parse.
    EXPECT_EQ(flag->GetColumnDefinition(false), "[Fl]]ag] bit NOT NULL");

    // a descending identity keeps its seed and step
    TMSField* down = AddField(*t, "Down", msftBigInt, 0, true);
    down->SetIsIdentity(true);
    down->SetIdentitySeed(1000);
    down->SetIdentityInc(-1);
    EXPECT_EQ(down->GetColumnDefinition(false), "[Down] bigint IDENTITY(1000, -1) NOT NULL");
    down->SetIdentityInc(0);
    // A zero step drops the seed as well, so the 1000 set above does not appear.
    EXPECT_EQ(down->GetColumnDefinition(false), "[Down] bigint IDENTITY NOT NULL");
}

// A table that already holds rows cannot take a NOT NULL column unless something fills it. The
// cases follow from that: a plain column needs two steps, while a default or an identity supplies
// the values and needs one. Each step is its own batch, closed with GO, so that later batches see
// the new column.
TEST(MsColumns, AddingColumnsToAnExistingTable)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Orders", "sales");
    TMSField* qty = AddField(*t, "Qty", msftInt, 0, true);
    // NOT NULL without a default: added as NULL, then made NOT NULL
    EXPECT_SQL(qty->GetCreateSQL(),
              "ALTER TABLE [sales].[Orders]\r\nADD [Qty] int NULL\r\nGO\r\n\r\n"
              "ALTER TABLE [sales].[Orders]\r\nALTER COLUMN [Qty] int NOT NULL\r\nGO");
    // with a default it goes in NOT NULL at once, WITH VALUES for a new column
    qty->SetDefaultValue("(1)");
    // WITH VALUES makes the server put the default into existing rows.
    EXPECT_SQL(qty->GetCreateSQL(), "ALTER TABLE [sales].[Orders]\r\nADD [Qty] int DEFAULT (1) WITH VALUES NOT NULL\r\nGO");
    // a unique column gets its key after the ADD; a bound rule follows
    TMSField* code = AddField(*t, "Code", msftVarChar, 10);
    code->SetIsUnique(true);
    // The dotted name is split and each part gets its own brackets, giving [dbo].[rCode] inside
    // the literal. The binding comes last because the procedure needs the column to exist.
    code->SetRuleObject("dbo.rCode");
    EXPECT_SQL(code->GetCreateSQL(),
              "ALTER TABLE [sales].[Orders]\r\nADD [Code] varchar(10) NULL\r\nGO\r\n\r\n"
              "ALTER TABLE [sales].[Orders]\r\nADD UNIQUE ([Code])\r\nGO\r\n\r\n"
              "EXEC sp_bindrule N'[dbo].[rCode]', N'[sales].[Orders].[Code]'\r\nGO");

    // the no-default marker is no default: added as NULL and made NOT NULL afterwards
    qty->SetDefaultValue(MsNoDefault);
    // The marker is a value in the default field, so a test for an empty default would not be
    // enough here. It has to lead to the same two steps as no default at all.
    EXPECT_SQL(qty->GetCreateSQL(),
              "ALTER TABLE [sales].[Orders]\r\nADD [Qty] int NULL\r\nGO\r\n\r\n"
              "ALTER TABLE [sales].[Orders]\r\nALTER COLUMN [Qty] int NOT NULL\r\nGO");
    // an identity column fills every row itself and goes in NOT NULL at once (the server refuses
    // to alter a column into an identity later)
    TMSField* id = AddField(*t, "ID", msftInt, 0, true);
    id->SetIsIdentity(true);
    id->SetIdentitySeed(1);
    id->SetIdentityInc(-1);
    EXPECT_SQL(id->GetCreateSQL(), "ALTER TABLE [sales].[Orders]\r\nADD [ID] int IDENTITY(1, -1) NOT NULL\r\nGO");
}

// Each of the four rows stands for one branch of the loader: an identity with a large seed, a max
// text column, a column with a default constraint and a rule, and a column of a user-defined type
// with a bound default.
TEST(MsColumns, RowLoaderReadsTypesDefaultsAndIdentity)
{
    auto db = Database(9);
    // The column list leaves out several columns that the 2005 query returns, such as is_computed
    // and is_persisted, so the loader must cope with columns that are absent from a row set. The
    // values in each row have to follow the order of this list.
    TMSTable* t = NewTable(*db, "Orders");
    // hand-made rows, typed as the 2005 catalog sends them
    TMsTestRows rows({{"name", ftString}, {"colid", ftInteger}, {"typename", ftString}, {"typeschema", ftString},
                      {"systpname", ftString}, {"length", ftSmallint}, {"prec", ftSmallint}, {"scale", ftSmallint},
                      {"defname", ftString}, {"defowner", ftString}, {"defdef", ftString}, {"parent_obj", ftInteger},
                      {"is_nullable", ftBoolean}, {"is_identity", ftBoolean}, {"iseed", ftFMTBcd},
                      {"iincr", ftFMTBcd}, {"nforrep", ftInteger}, {"collation", ftString}, {"cmt", ftString},
                      {"rulename", ftString}, {"ruleowner", ftString}, {"formula", ftString}},
                     {
                         {std::string("ID"), std::int64_t(1), std::string("bigint"), std::string("sys"),
                          std::string("bigint"), std::int64_t(8), std::int64_t(19), std::int64_t(0), TNull{}, TNull{},
                          TNull{}, TNull{}, false, true, TDecimal{"5000000000"}, TDecimal{"10"}, std::int64_t(1),
                          TNull{}, TNull{}, TNull{}, TNull{}, TNull{}},
                         {std::string("Note"), std::int64_t(2), std::string("nvarchar"), std::string("sys"),
                          std::string("nvarchar"), std::int64_t(-1), std::int64_t(0), std::int64_t(0), TNull{},
                          TNull{}, TNull{}, TNull{}, true, false, TNull{}, TNull{}, TNull{},
                          std::string("Latin1_General_CI_AS"), std::string("Free text  "), TNull{}, TNull{}, TNull{}},
                         {std::string("Code"), std::int64_t(3), std::string("nchar"), std::string("sys"),
                          std::string("nchar"), std::int64_t(20), std::int64_t(0), std::int64_t(0),
                          std::string("DF_Code"), std::string("dbo"), std::string("(N'x')"), std::int64_t(77), false,
                          false, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, std::string("rCode"),
                          std::string("dbo"), TNull{}},
                         {std::string("Money"), std::int64_t(4), std::string("Price"), std::string("dbo"),
                          std::string("money"), std::int64_t(8), std::int64_t(19), std::int64_t(4),
                          std::string("dMoney"), std::string("dbo"), TNull{}, std::int64_t(0), true, false, TNull{},
                          TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}},
                     });
    rows.ForEach([&](TDataSet& row) { t->Fields().LoadRow(row, false); });
    ASSERT_EQ(t->Fields().Count(), 4);
    const TMSField& id = *t->Fields().GetItem(0);
    EXPECT_EQ(id.GetFieldType(), msftBigInt);
    // Built-in types are kept with their schema as well, so the type name alone does not tell
    // whether a type is user-defined.
    EXPECT_EQ(id.GetUserType(), "sys.bigint");
    EXPECT_TRUE(id.GetIsIdentity());
    EXPECT_EQ(id.GetIdentitySeed(), 5000000000LL);   // beyond 32 bits
    EXPECT_EQ(id.GetIdentityInc(), 10);
    EXPECT_TRUE(id.GetNotForRepl());
    EXPECT_TRUE(id.GetIsNotNull());
    const TMSField& note = *t->Fields().GetItem(1);
    // A length of -1 means max and must escape the halving that other Unicode lengths get.
    EXPECT_EQ(note.GetSize(), -1);
    // Trailing blanks of a description are cut on loading; the row holds two of them.
    EXPECT_EQ(note.GetComment(), "Free text");
    EXPECT_EQ(note.GetTypeText(false), "nvarchar(max)");
    const TMSField& code = *t->Fields().GetItem(2);
    // The catalog gives bytes and nchar uses two for each character, so 20 becomes 10.
    EXPECT_EQ(code.GetSize(), 10);   // 20 bytes of nchar
    // The catalog wraps a default in brackets, and one outer pair is removed: (N'x') becomes N'x'.
    EXPECT_EQ(code.GetDefaultValue(), "N'x'");
    // parent_obj is 77, so the default is a constraint that belongs to a table and its name
    // matters. In the Money row it is 0, which marks a standalone default object bound to the
    // column; that one goes to GetDefaultObject and leaves the constraint name empty.
    EXPECT_EQ(code.ReadDefaultConstrName, "DF_Code");
    EXPECT_EQ(code.GetRuleObject(), "dbo.rCode");
    // A loaded column does not ask for WITH VALUES, whereas the new Qty column in the test above
    // does.
    EXPECT_FALSE(code.GetDefaultWithValues());
    const TMSField& money = *t->Fields().GetItem(3);
    // The row names the type Price but its system type money. That difference makes it
    // user-defined, and the type to write is dbo.Price.
    EXPECT_EQ(money.GetFieldType(), msftUserDefined);
    EXPECT_EQ(money.GetUserType(), "dbo.Price");
    EXPECT_EQ(money.GetDefaultObject(), "dbo.dMoney");   // a bound default, not a constraint
    EXPECT_EQ(money.GetDefaultConstrName(), "");
    // Loading must leave no change mark behind, or a column nobody edited would yield an ALTER
    // script.
    EXPECT_EQ(money.Aspects, 0);
}

TEST(MsColumns, AlterScriptsOfChangedColumns)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "T");
    TMsTestRows rows({{"name", ftString}, {"colid", ftInteger}, {"typename", ftString}, {"typeschema", ftString},
                      {"is_nullable", ftBoolean}},
                     {{std::string("A"), std::int64_t(1), std::string("int"), std::string("sys"), true},
                      {std::string("B"), std::int64_t(2), std::string("int"), std::string("sys"), true}});
    rows.ForEach([&](TDataSet& row) { t->Fields().LoadRow(row, false); });
    // The columns are finished with AfterLoad once all rows are in, so the edits below count as
    // changes to a loaded column and not as part of a new one.
    for (int i = 0; i < t->Fields().Count(); ++i)
        t->Fields().GetItem(i)->AfterLoad();
    TMSIndex* index = t->Indices().Add();
    index->SetName("IX_T_AB");
    index->Parts().Add()->SetFieldName("A");
    index->Parts().Add()->SetFieldName("B");

    TMSField* a = t->Fields().GetItem(0);
    a->SetComment("first");
    // A new description alone must not touch the column: the script holds the property call and no
    // ALTER TABLE.
    EXPECT_SQL(a->GetAlterSQL("A"),
              "EXEC sp_addextendedproperty 'MS_Description', N'first', 'schema', N'dbo', 'table', N'T', 'column', N'A'\r\nGO");
    // Clearing the marks drops the pending description, so the next script shows the type change
    // by itself.
    a->Aspects = 0;
    // a type change drops the two-column index before ALTER COLUMN and re-creates it after
    a->SetFieldType(msftBigInt);
    const std::string alter = a->GetAlterSQL("A");
    // A result of 0 means that the script opens with the DROP. The server refuses to change the
    // type of a column while an index uses it, which makes the order of the three parts essential.
    EXPECT_EQ(alter.find("DROP INDEX [IX_T_AB] ON [dbo].[T]"), 0u) << alter;
    const auto alterAt = alter.find("ALTER TABLE [dbo].[T]\r\nALTER COLUMN [A] bigint\r\nGO");
    const auto createAt = alter.find("CREATE NONCLUSTERED INDEX [IX_T_AB] ON [dbo].[T]");
    EXPECT_NE(alterAt, std::string::npos) << alter;
    EXPECT_LT(alterAt, createAt);
    // rename
    EXPECT_SQL(a->GetRenameSQL("Old'A"), "EXEC sp_rename N'[dbo].[T].[Old''A]', N'A', 'COLUMN'\r\nGO");
}

// The arguments after the parent kind are the all-objects flag, the parent's name, its owner and a
// column name. An empty owner becomes dbo, as the first query shows. Reading all tables adds
// tblname and uname and sorts by them, so the rows of one table stay together. In the key query k
// finds the indexes holding column 3 and k2 joins every key column of those indexes; HAVING
// COUNT(*) = 1 then keeps the ones with a single key column.
TEST(MsColumns, CatalogQueriesPerTier)
{
    // 2005, one table, all its columns
    EXPECT_SQL(MsColumnsSQL(9, mfpTable, false, "Or'ders", "", ""),
              "SELECT c.name, c.column_id AS colid, c.object_id AS id, t.name AS typename, st.name AS systpname, "
              "c.max_length AS length, c.precision AS prec, c.scale, d.name AS defname, du.name AS defowner, "
              "cm.definition AS defdef, fr.is_persisted, c.is_ansi_padded, c.is_nullable, c.is_identity, "
              "c.is_xml_document, c.is_computed, ident_seed(QUOTENAME(u.name) + '.' + QUOTENAME(tb.name)) AS iseed, "
              "ident_incr(QUOTENAME(u.name) + '.' + QUOTENAME(tb.name)) AS iincr, "
              "ColumnProperty(c.object_id, c.name, 'IsIDNotForRepl') AS nforrep, fr.definition AS formula, "
              "r.name AS rulename, ru.name AS ruleowner, c.is_rowguidcol, d.parent_object_id AS parent_obj, "
              "tu.name AS typeschema, CAST(p.[value] AS nvarchar(4000)) AS cmt, c.collation_name AS collation, "
              "xc.name AS xmlcolname, xu.name AS xmlcolsch FROM sys.columns c "
              "INNER JOIN sys.types t ON c.user_type_id = t.user_type_id "
              "INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id "
              "INNER JOIN sys.types st ON c.system_type_id = st.user_type_id "
              "INNER JOIN sys.objects tb ON tb.object_id = c.object_id "
              "INNER JOIN sys.schemas u ON u.schema_id = tb.schema_id "
              "LEFT OUTER JOIN sys.objects d ON d.object_id = c.default_object_id "
              "LEFT OUTER JOIN sys.schemas du ON du.schema_id = d.schema_id "
              "LEFT OUTER JOIN sys.default_constraints cm ON cm.object_id = d.object_id "
              "LEFT OUTER JOIN sys.computed_columns fr ON fr.object_id = c.object_id AND fr.column_id = c.column_id "
              "LEFT OUTER JOIN sys.objects r ON r.object_id = c.rule_object_id "
              "LEFT OUTER JOIN sys.schemas ru ON ru.schema_id = r.schema_id "
              "LEFT OUTER JOIN sys.xml_schema_collections xc ON xc.xml_collection_id = c.xml_collection_id "
              "LEFT OUTER JOIN sys.schemas xu ON xu.schema_id = xc.schema_id "
              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = c.object_id AND "
              "p.minor_id = c.column_id AND p.class = 1 AND p.name = 'MS_Description'  "
              "WHERE tb.name = N'Or''ders' AND u.name = N'dbo' ORDER BY c.column_id");
    // 2000, all tables
    EXPECT_SQL(MsColumnsSQL(8, mfpTable, true, "", "", ""),
              "SELECT c.name, c.colid, c.id, t.name AS typename, st.name AS systpname, c.length, c.prec, c.scale, "
              "d.name AS defname, du.name AS defowner, cm.text AS defdef, c.offset, c.status, c.iscomputed, "
              "ident_seed(QUOTENAME(u.name) + '.' + QUOTENAME(tb.name)) AS iseed, "
              "ident_incr(QUOTENAME(u.name) + '.' + QUOTENAME(tb.name)) AS iincr, "
              "ColumnProperty(c.id, c.name, 'IsIDNotForRepl') AS nforrep, fr.text AS formula, r.name AS rulename, "
              "ColumnProperty(c.id, c.name, 'IsRowGuidCol') AS rowguid, ru.name AS ruleowner, fr.colid AS frorder, "
              "d.parent_obj, CAST(p.[value] AS nvarchar(4000)) AS cmt, c.collation, tb.name AS tblname, "
              "u.name AS uname FROM syscolumns c INNER JOIN systypes t ON c.xusertype = t.xusertype "
              "INNER JOIN systypes st ON c.xtype = st.xusertype LEFT OUTER JOIN sysobjects d ON d.id = c.cdefault "
              "LEFT OUTER JOIN sysusers du ON du.uid = d.uid LEFT OUTER JOIN syscomments cm ON c.cdefault = cm.id "
              "LEFT OUTER JOIN syscomments fr ON fr.id = c.id AND fr.number = c.colid "
              "LEFT OUTER JOIN sysobjects r ON r.id = c.domain LEFT OUTER JOIN sysusers ru ON ru.uid = r.uid "
              "INNER JOIN sysobjects tb ON tb.id = c.id INNER JOIN sysusers u ON u.uid = tb.uid "
              "LEFT OUTER JOIN sysproperties p ON p.id = c.id AND p.smallid = c.colid AND p.type = 4 AND "
              "p.name = 'MS_Description' WHERE tb.type IN ('S', 'U') ORDER BY tb.name, u.name, c.colid "
              "OPTION (ROBUST PLAN)");
    // 7.0, one view: no identity parts, no descriptions
    const std::string view = MsColumnsSQL(7, mfpView, false, "v", "sales", "Col");
    // The 7.0 text must leave these parts out altogether rather than select nulls.
    EXPECT_THAT(view, Not(HasSubstr("ident_seed")));
    EXPECT_THAT(view, Not(HasSubstr("sysproperties")));
    // A column name narrows the query to one row, so no ORDER BY is written.
    EXPECT_THAT(view, HasSubstr(" WHERE tb.name = N'v' AND u.name = N'sales' AND c.name = N'Col' OPTION (ROBUST PLAN)"));
    // the key query is the same on every tier but for the joins
    EXPECT_SQL(MsColumnKeysSQL(8, "T", "dbo", 3),
              "SELECT i.status FROM sysindexes i INNER JOIN sysindexkeys k on k.id = i.id AND k.indid = i.indid "
              "INNER JOIN sysindexkeys k2 on k2.id = i.id AND k2.indid = i.indid INNER JOIN sysobjects t ON "
              "t.id = i.id INNER JOIN sysusers u ON u.uid = t.uid WHERE t.name = N'T' AND u.name = N'dbo' AND "
              "k.colid = 3 GROUP BY i.status HAVING COUNT(*) = 1 OPTION (ROBUST PLAN)");
}

// The 2000 catalog keeps a long formula in several rows, and the query gives each piece's number
// as frorder. The number decides the place: piece n starts at (n - 1) * 4000, counted from zero,
// so piece 2 starts at 4000.
TEST(MsColumns, FormulaPiecesOfOlderCatalogs)
{
    auto db = Database(8);
    TMSTable* t = NewTable(*db, "T");
    TMSField* f = AddField(*t, "F", msftInt);
    const std::string first(4000, 'a');
    f->SetFormulaPart(first, 1);
    f->SetFormulaPart("tail", 2);
    EXPECT_EQ(f->GetFormula(), first + "tail");
    f->SetFormulaPart("", 3);   // nothing
    f->SetFormulaPart("x", 0);  // nothing
    // 4000 characters and the four of "tail"; the empty piece and the one numbered 0 changed
    // nothing.
    EXPECT_EQ(f->GetFormula().size(), 4004u);
    TMSField* g = AddField(*t, "G", msftInt);
    g->SetFormulaPart("late", 2);   // padded up to the piece's place
    // A second piece without a first one still lands at 4000, with blanks filling the gap. A first
    // piece that comes later can therefore take its own place.
    EXPECT_EQ(g->GetFormula(), std::string(4000, ' ') + "late");
}

// ---- indexes -------------------------------------------------------------------------------

TEST(MsIndexes, PartsAndColumnLists)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "T");
    TMSIndex* ix = t->Indices().Add();
    ix->SetName("IX_T");
    TMSIndexPart* a = ix->Parts().Add();
    a->SetFieldName("A");
    TMSIndexPart* b = ix->Parts().Add();
    b->SetFieldName("B");
    b->SetOrder(msioDescending);
    TMSIndexPart* c = ix->Parts().Add();
    c->SetFieldName("C");
    // An included column leaves the key list and shows up in the included list alone, so the two
    // lists never name the same part twice.
    c->SetIsIncluded(true);
    EXPECT_EQ(ix->GetColumnList(true), "[A], [B] DESC");
    EXPECT_EQ(ix->GetIncludedColumnList(true), "[C]");
    // The lookup treats "a" and "A" as different columns. The column lists of foreign keys behave
    // otherwise: there a change of case is no change.
    EXPECT_EQ(ix->Parts().IndexOfField("a"), -1);   // case-sensitive
    EXPECT_TRUE(ix->Parts().IsModified());
    // Clearing with true leaves the list modified and clearing with false, further down, resets
    // it. Using the wrong value would either lose a pending change or keep one that is done.
    ix->Parts().ClearModified(true);
    EXPECT_TRUE(ix->Parts().IsModified());
    // A list without an index behind it can be filled by Assign, and the copy counts as modified.
    TMSIndexParts copy(nullptr);
    copy.Assign(ix->Parts());
    EXPECT_TRUE(copy.IsModified());
    ix->Parts().ClearModified(false);
    // Parts start out ascending, so this writes the value that is already there.
    a->SetOrder(msioAscending);   // same value: not modified
    EXPECT_FALSE(ix->Parts().IsModified());

    // a primary key becomes clustered unless Clustered was written first
    TMSIndex* pk = t->Indices().Add();
    pk->SetPrimary(true);
    EXPECT_TRUE(pk->GetClustered());
    TMSIndex* pk2 = t->Indices().Add();
    // An index is nonclustered from the start, so this call does not alter the value. It still
    // matters: the explicit choice is remembered and keeps SetPrimary from switching the key to
    // clustered.
    pk2->SetClustered(false);
    pk2->SetPrimary(true);
    EXPECT_FALSE(pk2->GetClustered());
}

TEST(MsIndexes, ServerNamedConstraintsAndStatistics)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Orders");
    TMSIndex* pk = t->Indices().Add();
    // The PK, table and eight hex digits pattern marks a name made by the server. The clause then
    // leaves the name out and lets the server choose one.
    pk->SetName("PK__Orders__1A2B3C4D");
    pk->SetPrimary(true);
    pk->SetIsConstraint(true);
    pk->Parts().Add()->SetFieldName("ID");
    EXPECT_TRUE(pk->HasSystemName());
    EXPECT_EQ(pk->GetConstraintClause(), "PRIMARY KEY CLUSTERED ([ID])");
    EXPECT_SQL(pk->GetCreateSQL(), "ALTER TABLE [dbo].[Orders]\r\n    ADD PRIMARY KEY CLUSTERED ([ID])\r\nGO");
    pk->SetComment("key");
    // The description is attached to the constraint by name. With a description set the name has
    // to be written, even a server-made one, or the property call after it would look for a
    // constraint that got another name.
    EXPECT_THAT(pk->GetCreateSQL(), HasSubstr("ADD CONSTRAINT [PK__Orders__1A2B3C4D]"));

    TMSIndex* stats = t->Indices().Add();
    stats->SetName("st");
    // Statistics share the index class, and this flag switches the create and drop texts to the
    // STATISTICS forms.
    stats->Statistics = true;
    stats->Parts().Add()->SetFieldName("Qty");
    EXPECT_SQL(stats->GetCreateSQL(), "CREATE STATISTICS [st] ON [dbo].[Orders]\r\n  ([Qty])\r\nGO");
    EXPECT_SQL(stats->GetDropSQL("st"), "DROP STATISTICS [st] ON [dbo].[Orders]\r\nGO");
    auto old = Database(8);
    TMSTable* t8 = NewTable(*old, "Orders");
    TMSIndex* ix8 = t8->Indices().Add();
    ix8->SetName("IX");
    // Version 2000 names the index through its table, owner.table.index, where 2005 writes ON
    // followed by the table.
    EXPECT_SQL(ix8->GetDropSQL("IX"), "DROP INDEX [dbo].[Orders].[IX]\r\nGO");
}

// cmt comes from the index and cmt2 from the constraint object behind it, which is why that object
// is joined at all. The join is an outer one because a plain index has none. The range of indid
// leaves out the heap row, 0, and the row for text storage, 255. LEFT takes eight characters, the
// length of _WA_Sys_, so automatic statistics are not listed.
TEST(MsIndexes, ConstraintObjectJoinedByTableAndName)
{
    // A constraint of the same name on another table must not add index rows: the constraint
    // object is matched by its table too.
    EXPECT_SQL(MsIndexesSQL(8, false, "T", "dbo", ""),
              "SELECT i.name, i.status, i.OrigFillFactor, g.groupname, i.indid, CAST(p.[value] AS nvarchar(4000)) AS "
              "cmt, CAST(p2.[value] AS nvarchar(4000)) AS cmt2 FROM sysindexes i INNER JOIN sysfilegroups g ON "
              "i.groupid = g.groupid LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.type = 'K' AND "
              "c.parent_obj = i.id INNER JOIN sysobjects t ON t.id = i.id INNER JOIN sysusers u ON t.uid = u.uid "
              "LEFT OUTER JOIN sysproperties p ON p.id = i.id AND p.smallid = i.indid AND p.type = 6 AND "
              "p.name = 'MS_Description' LEFT OUTER JOIN sysproperties p2 ON c.id = p2.id AND "
              "p2.name = 'MS_Description' WHERE i.indid < 255 AND i.indid > 0 AND LEFT(i.name, 8) <> '_WA_Sys_' "
              "AND t.name = N'T' AND u.name = N'dbo' ORDER BY i.name OPTION (ROBUST PLAN)");
    // The 2005 text needs the same table condition, written with that catalog's object_id.
    EXPECT_THAT(MsIndexesSQL(9, true, "", "", ""),
                HasSubstr("LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.type = 'K' AND "
                          "c.parent_obj = i.object_id "));
    // The order by keyno is part of the contract: the rows give just names, so their sequence is
    // the sole record of the position of each column in the key.
    EXPECT_SQL(MsIndexKeyColumnsSQL(7, false, "T", "dbo", "IX"),
              "SELECT c.name FROM sysindexkeys k INNER JOIN sysindexes i ON k.id = i.id and k.indid = i.indid "
              "INNER JOIN syscolumns c ON k.id = c.id AND k.colid = c.colid INNER JOIN sysobjects t ON k.id = t.id "
              "INNER JOIN sysusers u ON u.uid = t.uid AND t.name = N'T' AND u.name = N'dbo' AND i.name = N'IX' "
              "ORDER BY k.keyno OPTION (ROBUST PLAN)");
}

// The older catalog packs most properties into status. The first row has 2048 + 2: a primary key
// that is also unique. The second has 2 + 1: unique, and ignoring duplicate keys. Bit 0 thus
// becomes an option and not a property of its own.
TEST(MsIndexes, RowLoaderOlderStatusBits)
{
    auto db = Database(8);
    TMSTable* t = NewTable(*db, "T");
    // hand-made sysindexes rows: a primary key constraint (bit 11) and a unique index (bit 1)
    TMsTestRows rows({{"name", ftString}, {"status", ftInteger}, {"OrigFillFactor", ftSmallint},
                      {"groupname", ftString}, {"indid", ftSmallint}, {"cmt", ftString}, {"cmt2", ftString}},
                     {{std::string("PK_T"), std::int64_t(2048 | 2), std::int64_t(90), std::string("PRIMARY"),
                       std::int64_t(1), TNull{}, std::string("the key")},
                      {std::string("UX_T"), std::int64_t(2 | 1), std::int64_t(0), std::string("PRIMARY"),
                       std::int64_t(2), TNull{}, TNull{}}});
    rows.ForEach([&](TDataSet& row) { t->Indices().LoadRow(row, false); });
    const TMSIndex& pk = *t->Indices().GetItem(0);
    EXPECT_TRUE(pk.GetPrimary());
    EXPECT_TRUE(pk.GetIsConstraint());
    // sysindexes reserves indid 1 for the clustered index, and the first row has it.
    EXPECT_TRUE(pk.GetClustered());
    EXPECT_EQ(pk.GetFillFactor(), 90);
    // The row has no description on the index itself but one in cmt2, so the loader has to fall
    // back to the second column.
    EXPECT_EQ(pk.GetComment(), "the key");   // the constraint object's description
    const TMSIndex& ux = *t->Indices().GetItem(1);
    EXPECT_TRUE(ux.GetUnique());
    // A unique index is not a unique constraint: no constraint bit is set in its status, so it
    // must be scripted with CREATE INDEX and not as a table constraint.
    EXPECT_FALSE(ux.GetIsConstraint());
    EXPECT_TRUE(ux.GetOptions().Has(msiopIgnoreDupKey));
}

// ---- tables --------------------------------------------------------------------------------

TEST(MsTables, CreateScriptWithKeyColumnWithoutIndex)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Customers");
    TMSField* id = AddField(*t, "ID", msftInt, 0, true);
    // The flag on the column is enough for a key when the table has no index object for it; the
    // script then writes PRIMARY KEY in the column's line.
    id->SetIsPrimaryKey(true);
    AddField(*t, "Name", msftNVarChar, 50, true);
    EXPECT_SQL(t->GetCreateSQL(),
              "CREATE TABLE [dbo].[Customers] (\r\n  [ID] int NOT NULL PRIMARY KEY,\r\n  [Name] nvarchar(50) NOT NULL"
              "\r\n)\r\nGO");

    // with a single-column primary index flagged as constraint: the CONSTRAINT line instead, and
    // a nullable key column is written NOT NULL
    id->SetIsNotNull(false);
    TMSIndex* pk = t->Indices().Add();
    pk->SetName("PK_Customers");
    pk->SetPrimary(true);
    // A key that is an index and a constraint moves into a CONSTRAINT line, which keeps its name.
    // The column's line must then drop PRIMARY KEY, because a table can have just one.
    pk->SetIsConstraint(true);
    pk->Parts().Add()->SetFieldName("ID");
    EXPECT_SQL(t->GetCreateSQL(),
              "CREATE TABLE [dbo].[Customers] (\r\n  [ID] int NOT NULL,\r\n  [Name] nvarchar(50) NOT NULL,\r\n"
              "  CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ([ID])\r\n)\r\nGO");
    // Building the script changes the column itself and not only the text. A caller that asks for
    // the script of a table with a nullable key column finds that column NOT NULL afterwards.
    EXPECT_TRUE(id->GetIsNotNull());
}

TEST(MsTables, StorageOwnerAndSkippedIndexes)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Docs", "");
    AddField(*t, "Body", msftNText);
    t->FileGroup = "psDocs";
    // With a partition column the FileGroup value is written as a partition scheme with the column
    // in brackets, ON [psDocs]([Body]). Text storage is a separate clause behind it.
    t->PartitionColumn = "Body";
    t->TextFileGroup = "BLOBS";
    TMSIndex* auto_ = t->Indices().Add();
    // The prefix marks statistics that the server makes by itself, so a script must not create
    // them; the check on _WA_Sys_ below relies on this entry.
    auto_->SetName("_WA_Sys_Body_1");
    auto_->Parts().Add()->SetFieldName("Body");
    TMSIndex* secondary = t->Indices().Add();
    secondary->SetName("SX");
    secondary->SetIsXML(true);
    // Naming a primary XML index makes this one secondary. It is added before PX on purpose, so
    // the script cannot get the order right by following the list.
    secondary->SetPrimaryXMLIndex("PX");
    secondary->Parts().Add()->SetFieldName("Body");
    TMSIndex* primary = t->Indices().Add();
    primary->SetName("PX");
    primary->SetIsXML(true);
    primary->Parts().Add()->SetFieldName("Body");
    const std::string sql = t->GetCreateSQL();
    // rfind with position 0 tests for a prefix: it compares at the start alone and returns 0 or
    // npos.
    EXPECT_EQ(sql.rfind("CREATE TABLE [Docs] (\r\n  [Body] ntext NULL\r\n)\r\nON [psDocs]([Body])\r\nTEXTIMAGE_ON [BLOBS]\r\nGO", 0),
              0u)
        << sql;
    EXPECT_THAT(sql, Not(HasSubstr("_WA_Sys_")));
    // The server builds a secondary XML index on top of the primary one, which has to exist first.
    EXPECT_LT(sql.find("CREATE PRIMARY XML INDEX [PX]"), sql.find("CREATE XML INDEX [SX]"));
}

TEST(MsTables, CreateTableStatementAloneCarriesNoBatches)
{
    // Work tables are made from the CREATE TABLE statement alone: descriptions, bindings and
    // their GO lines would break a single command.
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Orders");
    t->SetComment("Orders");
    TMSField* qty = AddField(*t, "Qty", msftInt, 0, true);
    qty->SetComment("how many");
    // A bound default object is no DEFAULT clause. It takes a procedure call after the table
    // exists, so the column's own line does not mention it.
    qty->SetDefaultObject("dbo.dZero");
    TMSIndex* ix = t->Indices().Add();
    ix->SetName("IX_Qty");
    ix->Parts().Add()->SetFieldName("Qty");
    // The full script is built first to show that the description and the binding are really
    // there. The same table then gives the short text without them and without IX_Qty.
    const std::string full = t->GetCreateSQL();
    EXPECT_THAT(full, HasSubstr("EXEC sp_addextendedproperty"));
    EXPECT_THAT(full, HasSubstr("EXEC sp_bindefault N'[dbo].[dZero]', N'[dbo].[Orders].[Qty]'"));
    EXPECT_SQL(t->GetCreateTableSQL(), "CREATE TABLE [dbo].[Orders] (\r\n  [Qty] int NOT NULL\r\n)\r\nGO");
}

TEST(MsTables, CatalogQueriesPerTier)
{
    // The join with indid < 2 reaches either the heap row, 0, or the clustered index, 1. A table
    // has one of the two, so the join does not multiply rows. The row with indid 255 gives the
    // group for text data and is often absent, hence the outer join. This tier has no
    // descriptions, so no cmt is selected.
    EXPECT_SQL(MsTablesSQL(7, "", ""),
              "SELECT o.id, o.name, g.groupname, tg.groupname AS textgroup, u.name AS owner, o.type FROM sysobjects o "
              "LEFT OUTER JOIN sysindexes i ON o.id = i.id AND i.indid < 2 LEFT OUTER JOIN sysfilegroups g ON "
              "g.groupid = i.groupid LEFT OUTER JOIN sysindexes ti ON o.id = ti.id AND ti.indid = 255 LEFT OUTER "
              "JOIN sysfilegroups tg ON tg.groupid = ti.groupid INNER JOIN sysusers u ON u.uid = o.uid WHERE "
              "o.type in ('U', 'S') ORDER BY o.name, u.name OPTION (ROBUST PLAN)");
    // The quote in the name is doubled inside the literal. With a name given, the sort is dropped.
    EXPECT_THAT(MsTablesSQL(8, "O'Brien", "dbo"),
                HasSubstr(" LEFT OUTER JOIN sysproperties p ON p.id = o.id AND p.smallid = 0 AND p.name = "
                          "'MS_Description' WHERE o.name = N'O''Brien' AND u.name = N'dbo' OPTION (ROBUST PLAN)"));
    EXPECT_SQL(MsChecksSQL(8, false, "T", "dbo", ""),
              "SELECT o.id, o.name, c.text, ObjectProperty(o.id, 'CnstIsDisabled') AS dsbl, ObjectProperty(o.id, "
              "'CnstIsNotRepl') AS nrepl, CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sysobjects o INNER JOIN "
              "syscomments c ON o.id = c.id INNER JOIN sysobjects t ON t.id = o.parent_obj INNER JOIN sysusers u ON "
              "u.uid = t.uid LEFT OUTER JOIN sysproperties p ON p.id = o.id AND p.name = 'MS_Description' WHERE "
              "t.name = N'T' AND u.name = N'dbo' AND o.xtype = 'C' OPTION (ROBUST PLAN)");
    // sysreferences stores the column pairs in sixteen numbered fields on each side, and keycnt
    // tells how many of them are in use. The fields hold column numbers, not names.
    EXPECT_SQL(MsForeignKeysSQL(7, false, "T", "dbo", "FK"),
              "SELECT o.id, o.name, rt.name as ftname, ru.name AS rtown, r.keycnt, r.fkey1, r.fkey2, r.fkey3, "
              "r.fkey4, r.fkey5, r.fkey6, r.fkey7, r.fkey8, r.fkey9, r.fkey10, r.fkey11, r.fkey12, r.fkey13, r.fkey14, "
              "r.fkey15, r.fkey16, r.rkey1, r.rkey2, r.rkey3, r.rkey4, r.rkey5, r.rkey6, r.rkey7, r.rkey8, r.rkey9, "
              "r.rkey10, r.rkey11, r.rkey12, r.rkey13, r.rkey14, r.rkey15, r.rkey16, ObjectProperty(o.id, "
              "'CnstIsDisabled') AS dsbl, ObjectProperty(o.id, 'CnstIsNotRepl') AS nrepl FROM sysobjects o INNER "
              "JOIN sysreferences r ON o.id = r.constid INNER JOIN sysobjects rt ON rt.id = r.rkeyid INNER JOIN "
              "sysusers ru ON rt.uid = ru.uid INNER JOIN sysobjects t ON t.id = o.parent_obj INNER JOIN sysusers u "
              "ON t.uid = u.uid WHERE t.name = N'T' AND u.name = N'dbo' AND o.name = N'FK' OPTION (ROBUST PLAN)");
    // Long trigger texts are spread over several syscomments rows. This query fetches the pieces
    // after the second one, and the order by colid lets them be appended as they arrive.
    EXPECT_SQL(MsTriggerChunksSQL(8, false, true, "T", "dbo", ""),
              "SELECT c.text, o.name FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id INNER JOIN sysobjects "
              "po ON po.id = o.parent_obj INNER JOIN sysusers u ON u.uid = po.uid WHERE c.colid > 2 AND po.name = "
              "N'T' AND u.name = N'dbo' AND o.type = 'TR' ORDER BY c.colid OPTION (ROBUST PLAN)");
    // The 2005 tier needs no further pieces, so the text is empty and a caller must not send it.
    EXPECT_EQ(MsTriggerChunksSQL(9, true, false, "", "", ""), "");
}

// ---- foreign keys --------------------------------------------------------------------------

TEST(MsForeignKeys, AddFormsWithCascadingDelete)
{
    for (int version : {9, 7}) {
        auto db = Database(version);
        TMSTable* orders = NewTable(*db, "Orders");
        TMSForeignKey* fk = orders->ForeignKeys().Add();
        fk->SetName("FK_Orders_Customers");
        fk->SetTableFields(std::vector<std::string>{"CustomerID"});
        fk->SetForeignTable("Customers");
        fk->SetForeignTableOwner("dbo");
        fk->SetForeignTableFields(std::vector<std::string>{"ID"});
        fk->SetDeleteAction(msfkaCascade);
        // On 2005 both actions are written out, even the update action nobody set, which appears
        // as NO ACTION. On 7.0 the cascade stays set on the object but is left out of the script,
        // as the server would reject the clause.
        if (version == 9)
            EXPECT_SQL(fk->GetCreateSQL(),
                      "ALTER TABLE [dbo].[Orders]\r\n    ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ([CustomerID]) "
                      "\r\n    REFERENCES [dbo].[Customers] ([ID]) \r\n    ON UPDATE NO ACTION\r\n    ON DELETE CASCADE\r\nGO");
        else   // 7.0 knows no referential actions
            EXPECT_SQL(fk->GetCreateSQL(),
                      "ALTER TABLE [dbo].[Orders]\r\n    ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ([CustomerID]) "
                      "\r\n    REFERENCES [dbo].[Customers] ([ID]) \r\nGO");
    }
}

TEST(MsForeignKeys, NamesChecksAndChanges)
{
    auto db = Database(9);
    TMSTable* orders = NewTable(*db, "Orders");
    TMSForeignKey* fk = orders->ForeignKeys().Add();
    fk->SetName("FK__Orders__Custo__1A2B3C4D");
    fk->SetTableFields(std::vector<std::string>{"CustomerID"});
    fk->SetForeignTable("Customers");
    fk->SetForeignTableFields(std::vector<std::string>{"ID"});
    // The name looks like one made by the server, so the clause starts directly with FOREIGN KEY.
    EXPECT_THAT(fk->GetConstraintClause(), Not(HasSubstr("CONSTRAINT")));
    fk->SetDisabled(true);
    // This adds WITH NOCHECK, so existing rows are not tested when the key is created. Disabling
    // is separate and needs a second statement that names the key. For that the server-made name
    // is written out in the ADD, though the clause above left it out. No owner was set for
    // Customers, so the reference has none.
    fk->WithCheck = false;
    EXPECT_SQL(fk->GetCreateSQL(),
              "ALTER TABLE [dbo].[Orders]\r\n    WITH NOCHECK ADD CONSTRAINT [FK__Orders__Custo__1A2B3C4D] FOREIGN KEY "
              "([CustomerID]) \r\n    REFERENCES [Customers] ([ID]) \r\n    ON UPDATE NO ACTION\r\n    ON DELETE NO "
              "ACTION\r\nGO\r\n\r\nALTER TABLE [dbo].[Orders]\r\nNOCHECK CONSTRAINT [FK__Orders__Custo__1A2B3C4D]\r\nGO");
    // A key without a table can serve as a copy. WithCheck describes how to run one script and is
    // no property of the key, so the copy starts with its default, true.
    TMSForeignKey copy(nullptr);
    copy.Assign(*fk);
    EXPECT_TRUE(copy.WithCheck);   // not copied
    EXPECT_EQ(copy.GetForeignTableFieldsText(false), "ID");

    // a loaded key whose enabled state alone changes gives only CHECK CONSTRAINT
    fk->ChangedProps = 0;
    // Column names are compared without regard to case here, so customerid equals the stored
    // CustomerID and no mark is set.
    fk->SetTableFields(std::vector<std::string>{"customerid"});   // case only: no change
    EXPECT_EQ(fk->ChangedProps, 0);
    // The state can be switched on the existing key. Any other change would mean dropping and
    // adding it, which this script must avoid.
    fk->SetDisabled(false);
    EXPECT_SQL(fk->GetAlterSQL(fk->GetName()),
              "ALTER TABLE [dbo].[Orders]\r\nCHECK CONSTRAINT [FK__Orders__Custo__1A2B3C4D]\r\nGO");
}

// The plain setters mark their change flag only for a different value.
TEST(MsSetters, MarkOnlyADifferentValue)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Orders");
    TMSTrigger* tr = t->Triggers().Add();
    TMSIndex* ix = t->Indices().Add();
    TMSCheck* ck = t->Checks().Add();
    // Each case holds the item, the setter to run and the exact marks expected after it. In these
    // cases bit 0 is the description, bit 1 stands for the trigger body or the file group, and bit
    // 2 is the disabled state.
    const struct {
        TMSBaseItem* Item;
        std::function<void()> Set;
        TMSChangedProps Flags;
    } cases[] = {
        {tr, [&] { tr->SetDisabled(false); }, 0},
        {tr, [&] { tr->SetDisabled(true); }, 1u << 2},
        {tr, [&] { tr->SetSQL("SELECT 1"); }, 1u << 1},
        {ix, [&] { ix->SetFillFactor(0); }, 0},
        {ix, [&] { ix->SetFileGroup("PRIMARY"); }, 1u << 1},
        {ck, [&] { ck->SetCondition(""); }, 0},
        {ck, [&] { ck->SetDisabled(true); }, 1u << 2},
        {ck, [&] { ck->SetComment("why"); }, 1u << 0},
    };
    for (const auto& c : cases) {
        // The items are shared between cases, so marks of the case before have to go. Their values
        // stay, which makes the order matter: the trigger is set to enabled while it still is, and
        // disabled afterwards.
        c.Item->ChangedProps = 0;
        c.Set();
        // The difference of the pointers is the number of the failing case, since a stored
        // function has nothing readable to print.
        EXPECT_EQ(c.Item->ChangedProps, c.Flags) << &c - cases;
    }
    // a new primary key becomes clustered unless that was set before
    ix->SetPrimary(true);
    EXPECT_TRUE(ix->GetClustered());
    TMSIndex* other = t->Indices().Add();
    other->SetClustered(false);
    other->SetPrimary(true);
    EXPECT_FALSE(other->GetClustered());
}

// Extended-property levels of the items inside tables and views: schema, parent, item.
TEST(MsSubItems, PropertyLevelsNameTheirParent)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Or'ders", "sa'les");
    TMSView* v = MsViewsOf(*db)->Add();
    v->SetName("vOrders");
    v->SetOwner("dbo");
    TMSIndex* key = t->Indices().Add();
    // The level depends on this flag: an index that backs a constraint is addressed as
    // 'constraint', while the view's plain index below is addressed as 'index'.
    key->SetIsConstraint(true);
    // The items are added while this table is built and, apart from the column, get no name. The
    // expected texts hold 'x', the argument of GetExtPropLevels, which even replaces the column's
    // own name A. That allows a script to address an item by its old or new name.
    const struct {
        TMSBaseItem* Item;
        const char* Levels;
    } cases[] = {
        {AddField(*t, "A", msftInt), "'schema', N'sa''les', 'table', N'Or''ders', 'column', N'x'"},
        {v->Fields().Add(), "'schema', N'dbo', 'view', N'vOrders', 'column', N'x'"},
        {t->Checks().Add(), "'schema', N'sa''les', 'table', N'Or''ders', 'constraint', N'x'"},
        {t->ForeignKeys().Add(), "'schema', N'sa''les', 'table', N'Or''ders', 'constraint', N'x'"},
        {key, "'schema', N'sa''les', 'table', N'Or''ders', 'constraint', N'x'"},
        {v->Indices().Add(), "'schema', N'dbo', 'view', N'vOrders', 'index', N'x'"},
        {t->Triggers().Add(), "'schema', N'sa''les', 'table', N'Or''ders', 'trigger', N'x'"},
        {v->Triggers().Add(), "'schema', N'dbo', 'view', N'vOrders', 'trigger', N'x'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Item->GetExtPropLevels("x"), c.Levels) << c.Levels;
}

// Names outside any single-byte code page reach the system procedures as N'...' literals, and
// descriptions are read as nvarchar, so nothing turns into "?" on the way.
TEST(MsUnicodeNames, CyrillicNamesTravelAsUnicodeLiterals)
{
    // Owner, table, column, index and description are all Cyrillic, so a literal without its N
    // prefix in any of the scripts would show up as a difference.
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Заказы", "продажи");
    TMSField* sum = AddField(*t, "Сумма", msftMoney);
    sum->SetDefaultObject("продажи.Ноль");
    sum->SetRuleObject("продажи.Плюс");
    sum->SetComment("Итог заказа");
    TMSIndex* index = t->Indices().Add();
    index->SetName("ИК_Сумма");
    // The texts are built when the table is filled, and the expected side spells out the whole
    // script. Renames show the old name in the path and the new one as the second argument; the
    // last case shows the default bound before the rule.
    const struct {
        std::string Actual;
        const char* Expected;
    } cases[] = {
        {t->GetRenameSQL("Старые"), "EXEC sp_rename N'[продажи].[Старые]', N'Заказы', 'OBJECT'\r\nGO"},
        {sum->GetRenameSQL("Итог"), "EXEC sp_rename N'[продажи].[Заказы].[Итог]', N'Сумма', 'COLUMN'\r\nGO"},
        {index->GetRenameSQL("ИК"), "EXEC sp_rename N'[продажи].[Заказы].[ИК]', N'ИК_Сумма', 'INDEX'\r\nGO"},
        {sum->GetCommentSQL("Сумма", true),
         "EXEC sp_addextendedproperty 'MS_Description', N'Итог заказа', 'schema', N'продажи', 'table', N'Заказы', "
         "'column', N'Сумма'\r\nGO"},
        {sum->GetPostCreateSQL(),
         "EXEC sp_bindefault N'[продажи].[Ноль]', N'[продажи].[Заказы].[Сумма]'\r\nGO\r\n\r\n"
         "EXEC sp_bindrule N'[продажи].[Плюс]', N'[продажи].[Заказы].[Сумма]'\r\nGO"},
    };
    for (const auto& c : cases)
        EXPECT_SQL(c.Actual, c.Expected);
    // Version 7.0 is left out because its queries select no descriptions.
    for (int version : {8, 9})
        for (const std::string& sql :
             {MsTablesSQL(version, "Заказы", "продажи"), MsColumnsSQL(version, mfpTable, false, "Заказы", "продажи", ""),
              MsIndexesSQL(version, false, "Заказы", "продажи", ""), MsUsersSQL(version, "")}) {
            EXPECT_THAT(sql, HasSubstr("CAST(p.[value] AS nvarchar(4000)) AS cmt"));
            EXPECT_THAT(sql, Not(HasSubstr("varchar(8000)")));
        }
}

// Column and index scripts of a table without an owner get no "[]" owner part (the server reads
// it as an empty schema name).
TEST(MsSubItems, ScriptsOfATableWithoutOwnerLeaveTheOwnerOut)
{
    auto db = Database(8);
    // The second owner holds a closing bracket, which must be doubled inside a bracketed name. It
    // goes into the table's name too, so one pass checks both parts.
    for (const char* owner : {"", "o]w"}) {
        SCOPED_TRACE(owner);
        TMSTable* t = MsTablesOf(*db)->Add();
        t->SetName(std::string("T") + owner);
        t->SetOwner(owner);
        TMSField* f = t->Fields().Add();
        // A quote in the column's name must be doubled wherever the name stands inside a literal,
        // as the rename text below shows.
        f->SetName("c'1");
        f->SetFieldType(msftInt);
        f->SetDefaultObject("dbo.d");
        f->HadBoundDefault = true;
        TMSIndex* ix = t->Indices().Add();
        ix->SetName("ix");
        // For the owner o]w the table is To]w, and the expected path becomes [o]]w].[To]]w].
        // Without an owner there is no leading part and no dot either.
        const std::string table = std::string(owner).empty() ? "[T]" : "[o]]w].[To]]w]";
        const std::string scripts[] = {f->GetRenameSQL("old"), f->GetDropSQL("c'1"), f->GetPostCreateSQL(),
                                       ix->GetRenameSQL("old")};
        for (const std::string& s : scripts) {
            EXPECT_THAT(s, Not(HasSubstr("[]"))) << s;
            // This guards against a script that avoids the empty brackets by losing the table as
            // well.
            EXPECT_THAT(s, HasSubstr(table)) << s;
        }
        EXPECT_SQL(f->GetRenameSQL("old"),
                  "EXEC sp_rename N'" + table + ".[old]', N'c''1', 'COLUMN'\r\nGO");
        EXPECT_SQL(ix->GetRenameSQL("old"), "EXEC sp_rename N'" + table + ".[old]', N'ix', 'INDEX'\r\nGO");
    }
}

// A changed state and a changed description of a loaded item make one ALTER script.
TEST(MsSubItems, StateAndDescriptionChangesJoin)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Orders");
    TMSCheck* ck = t->Checks().Add();
    ck->SetName("CK_Qty");
    TMSTrigger* tr = t->Triggers().Add();
    tr->SetName("trAudit");
    // The casts give the list one element type, as the two pointers differ. Zero marks make the
    // new items look like loaded ones, so the scripts below contain just what is set afterwards.
    for (TMSBaseItem* item : {static_cast<TMSBaseItem*>(ck), static_cast<TMSBaseItem*>(tr)})
        item->ChangedProps = 0;
    ck->SetDisabled(true);
    ck->SetComment("why");
    // The state comes first and the description second, each closed with its own GO. Neither
    // change may cause the constraint to be dropped and created again.
    EXPECT_SQL(ck->GetAlterSQL("CK_Qty"),
              "ALTER TABLE [dbo].[Orders]\r\nNOCHECK CONSTRAINT [CK_Qty]\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'why', 'schema', N'dbo', 'table', N'Orders', "
              "'constraint', N'CK_Qty'\r\nGO");
    tr->SetComment("audit");
    // A description alone must not bring in ALTER TRIGGER, which would send the whole body again.
    EXPECT_SQL(tr->GetAlterSQL("trAudit"), "EXEC sp_addextendedproperty 'MS_Description', N'audit', 'schema', N'dbo', "
                                          "'table', N'Orders', 'trigger', N'trAudit'\r\nGO");
}

// ---- checks and triggers -------------------------------------------------------------------

TEST(MsChecks, LoadAndScript)
{
    auto db = Database(8);
    TMSTable* t = NewTable(*db, "Orders");
    TMsTestRows rows({{"name", ftString}, {"text", ftString}, {"dsbl", ftInteger}, {"nrepl", ftInteger}},
                     {{std::string("CK__Orders__Qty__0123ABCD"), std::string("([Qty]>(0))"), std::int64_t(0),
                       std::int64_t(1)},
                      {std::string("CK_Short"), std::string("()"), std::int64_t(1), std::int64_t(0)}});
    rows.ForEach([&](TDataSet& row) { t->Checks().LoadRow(row, false); });
    const TMSCheck& ck = *t->Checks().GetItem(0);
    // Just the outer pair of brackets is removed, so the inner one around 0 survives. The script
    // puts the outer pair back, and leaving it in place would add another pair with each load and
    // save.
    EXPECT_EQ(ck.GetCondition(), "[Qty]>(0)");
    // The name has the server's pattern and is left out; nrepl = 1 in the row gives NOT FOR
    // REPLICATION.
    EXPECT_EQ(ck.GetConstraintClause(), "CHECK NOT FOR REPLICATION ([Qty]>(0))");
    EXPECT_SQL(t->Checks().GetItem(0)->GetCreateSQL(),
              "ALTER TABLE [dbo].[Orders]\r\nADD CHECK NOT FOR REPLICATION ([Qty]>(0))\r\nGO");
    TMSCheck& shortCheck = *t->Checks().GetItem(1);
    EXPECT_EQ(shortCheck.GetCondition(), "()");   // shorter than three characters: kept whole
    // The second row has dsbl = 1. A constraint cannot be created disabled, so this statement has
    // to follow the one that adds it.
    EXPECT_SQL(shortCheck.GetPostCreateSQL(), "ALTER TABLE [dbo].[Orders]\r\nNOCHECK CONSTRAINT [CK_Short]\r\nGO");
}

TEST(MsTriggers, ParsingHeadersAndExecuteAs)
{
    auto db = Database(9);
    TMSTable* t = NewTable(*db, "Orders");
    TMSTrigger* tr = t->Triggers().Add();
    tr->SetName("trAudit");
    // The text holds two uses of AS. The first belongs to EXECUTE AS OWNER and must be passed
    // over, or the body would start with OWNER FOR INSERT.
    tr->Definition = "\r\n\r\n-- audit\r\nCREATE TRIGGER trAudit ON Orders WITH EXECUTE AS OWNER FOR INSERT AS\r\n"
                     "  INSERT INTO log VALUES (1)\r\n";
    tr->ParseDefinition();
    // Everything before CREATE is kept as the header, without the empty lines at its start, so a
    // comment above the trigger survives when the script is rebuilt.
    EXPECT_EQ(tr->Header, "-- audit\r\n");
    // The line break after AS and the one at the end are cut, but the indentation of the body
    // stays.
    EXPECT_SQL(tr->GetSQL(), "  INSERT INTO log VALUES (1)");
    // Events and the execution context are set by hand here, so the script below does not depend
    // on ParseDefinition finding them.
    tr->SetEvents({msteInsert});
    tr->SetExecAs(msecOwner);
    EXPECT_SQL(tr->GetCreateSQL(),
               "-- audit\r\nCREATE TRIGGER [dbo].[trAudit] ON [dbo].[Orders]\r\nWITH EXECUTE AS OWNER\r\nFOR INSERT\r\n"
               "AS\r\n  INSERT INTO log VALUES (1)\r\nGO");
    // The same header stands before ALTER, so a changed trigger keeps its leading comment.
    EXPECT_EQ(tr->GetAlterTriggerSQL().rfind("-- audit\r\nALTER TRIGGER [dbo].[trAudit]", 0), 0u);

    // CREATE and AS are found as whole words outside names, strings and comments
    const struct {
        const char* Definition;
        const char* Header;
        const char* Sql;
    } cases[] = {
        {"CREATE TRIGGER [AS] ON t FOR INSERT AS\r\nSELECT 1", "", "SELECT 1"},
        {"/* CREATE AS */ CREATE TRIGGER tAS ON t FOR INSERT\tAS\tSELECT 1", "/* CREATE AS */ ", "\tSELECT 1"},
        {"CREATE TRIGGER t ON t FOR INSERT -- AS x\nAS SELECT 'AS'", "", " SELECT 'AS'"},
        {"CREATE TRIGGER t ON t WITH EXECUTE AS 'me' FOR INSERT AS\r\nSELECT 2", "", "SELECT 2"},
        {"CREATE TRIGGER t ON t FOR INSERT/**/AS(SELECT 3)", "", "(SELECT 3)"},
        {"RECREATE TRIGGER t ON t FOR INSERT ASAP", "", ""},
    };
    for (const auto& c : cases) {
        TMSTrigger* parsed = t->Triggers().Add();
        parsed->Definition = c.Definition;
        parsed->ParseDefinition();
        EXPECT_EQ(parsed->Header, c.Header) << c.Definition;
        EXPECT_EQ(parsed->GetSQL(), c.Sql) << c.Definition;
    }

    // 7.0 writes FOR whatever the type
    auto old = Database(7);
    TMSTable* t7 = NewTable(*old, "Orders");
    TMSTrigger* tr7 = t7->Triggers().Add();
    tr7->SetName("tr");
    // INSTEAD OF is set on purpose, to show that the type is kept out of the 7.0 script and FOR is
    // written anyway.
    tr7->SetTrigType(msttInsteadOf);
    tr7->SetEvents({msteDelete});
    EXPECT_THAT(tr7->GetCreateSQL(), HasSubstr("\r\nFOR DELETE\r\n"));
}

TEST(MsTriggers, DisablingOnViewsUsesTheViewForm)
{
    auto db = Database(9);
    TMSViews* views = MsViewsOf(*db);
    TMSView* v = views->Add();
    v->SetName("vOrders");
    v->SetOwner("dbo");
    TMSTrigger* tr = v->Triggers().Add();
    tr->SetName("trInstead");
    tr->SetTrigType(msttInsteadOf);
    tr->SetEvents({msteDelete});
    tr->SetSQL("RETURN");
    tr->SetDisabled(true);
    const std::string sql = tr->GetCreateSQL();
    EXPECT_THAT(sql, Not(HasSubstr("ALTER TABLE")));
    // The full script ends with the disabling statement as a batch of its own, since CREATE
    // TRIGGER takes everything up to GO as its body.
    EXPECT_THAT(sql, HasSubstr("\r\n\r\nDISABLE TRIGGER [dbo].[trInstead] ON [dbo].[vOrders]\r\nGO"));
    EXPECT_SQL(tr->GetPostCreateSQL(), "DISABLE TRIGGER [dbo].[trInstead] ON [dbo].[vOrders]\r\nGO");
    // With the marks cleared, the state is the one change left, so the alter text is a single
    // statement and does not repeat the trigger's body.
    tr->ChangedProps = 0;
    tr->SetDisabled(false);
    EXPECT_SQL(tr->GetAlterSQL("trInstead"), "ENABLE TRIGGER [dbo].[trInstead] ON [dbo].[vOrders]\r\nGO");
    // on a table the ALTER TABLE form stays
    TMSTable* t = NewTable(*db, "Orders");
    TMSTrigger* tt = t->Triggers().Add();
    tt->SetName("trT");
    tt->SetDisabled(true);
    // In the ALTER TABLE form the trigger is named without an owner, because the table already
    // determines it.
    EXPECT_SQL(tt->GetPostCreateSQL(), "ALTER TABLE [dbo].[Orders]\r\nDISABLE TRIGGER [trT]\r\nGO");
}

// ---- views, schemas, synonyms, users -------------------------------------------------------

TEST(MsViews, ScriptsAndQueries)
{
    auto db = Database(9);
    TMSView* v = MsViewsOf(*db)->Add();
    v->SetName("vA");
    v->SetOwner("dbo");
    // The trailing line break is cut from the stored text, but a final go line is left as part of
    // it.
    v->SetDef("CREATE VIEW vA AS SELECT 1 AS x\r\ngo\r\n");
    EXPECT_SQL(v->GetDefText(), "CREATE VIEW vA AS SELECT 1 AS x\r\ngo");
    EXPECT_SQL(v->GetDropSQL("vA"), "DROP VIEW [dbo].[vA]\r\nGO");
    // This is the counterpart of the view query below: that one already delivers the pieces 1 and
    // 2 in the row of the view, so only colid > 2 is left to fetch, in order.
    EXPECT_SQL(MsViewChunksSQL(8, false, "v'A", "dbo"),
              "SELECT c.text FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id INNER JOIN sysusers u ON "
              "u.uid = o.uid WHERE c.colid > 2 AND o.name = N'v''A' AND u.name = N'dbo' ORDER BY c.colid "
              "OPTION (ROBUST PLAN)");
    // Piece 1 is joined as required and piece 2 as optional. A short view therefore still gives
    // its row, with text2 null.
    EXPECT_SQL(MsViewsSQL(7, "", ""),
              "SELECT o.id, o.name, o.status, c.encrypted, c.text, c2.text AS text2, u.name AS owner FROM sysobjects o "
              "INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1 LEFT OUTER JOIN syscomments c2 ON c2.id = o.id "
              "AND c2.colid = 2 AND c.number = c2.number INNER JOIN sysusers u ON u.uid = o.uid WHERE o.type = 'V' "
              "ORDER BY o.name, u.name OPTION (ROBUST PLAN)");
}

TEST(MsSchemas, SchemasAndSynonyms)
{
    auto db = Database(9);
    TMSSchemas* schemas = MsSchemasOf(*db);
    TMSSchema* s = schemas->Add();
    s->SetName("sales");
    EXPECT_SQL(s->GetCreateSQL(), "CREATE SCHEMA [sales]\r\nGO");
    s->Principal = "boss";
    // The owner clause appears only with a principal set; without one the server decides who owns
    // the schema.
    EXPECT_SQL(s->GetCreateSQL(), "CREATE SCHEMA [sales]\r\n  AUTHORIZATION [boss]\r\nGO");
    EXPECT_FALSE(IsMsSystemSchemaName("dbo"));
    EXPECT_TRUE(IsMsSystemSchemaName("guest"));
    // The comparison respects case, so this spelling counts as an ordinary name. dbo is not
    // treated as a system schema, but guest is.
    EXPECT_FALSE(IsMsSystemSchemaName("Sys"));
    EXPECT_SQL(MsSchemasSQL("O'Neil"),
              "SELECT s.schema_id AS id, s.name, pr.name AS principal, CAST(p.[value] AS nvarchar(4000)) AS cmt FROM "
              "sys.schemas s LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = s.principal_id LEFT "
              "OUTER JOIN sys.extended_properties p ON p.class = 3 AND p.major_id = s.schema_id AND p.name = "
              "'MS_Description' WHERE s.name = N'O''Neil'");
    // Synonyms came with 2005, so an older tier has no query for them and gets an empty text.
    EXPECT_EQ(MsSynonymsSQL(8, "", ""), "");

    TMSSynonym* syn = MsTablesOf(*db) ? static_cast<TMSSynonyms*>(db->GetCollection(mckSynonyms))->Add() : nullptr;
    // The cast pointer is used right below, so a missing collection has to end the test here.
    ASSERT_NE(syn, nullptr);
    syn->SetName("Cust");
    syn->SetOwner("dbo");
    // The base object is given as finished SQL, brackets included, and is written unchanged.
    // Quoting it again would turn the three parts into one name.
    syn->SetObjectName("[Other].[dbo].[Customers]");
    EXPECT_SQL(syn->GetCreateSQL(), "CREATE SYNONYM [dbo].[Cust] FOR [Other].[dbo].[Customers]\r\nGO");
}

TEST(MsUsers, CreateAndAlterTexts)
{
    auto db = Database(9);
    TMSUsers* users = MsUsersOf(*db);
    TMSUser* u = users->Add();
    u->SetName("app");
    u->SetUserKind(msutCertificate);
    // What the login field means depends on the user's kind: for a certificate user it holds the
    // certificate's name, and the script writes FOR CERTIFICATE in place of a login.
    u->SetLogin("cert1");
    u->SetDefaultSchema("sales");
    EXPECT_SQL(u->GetCreateSQL(), "CREATE USER [app]\r\n  FOR CERTIFICATE [cert1]\r\n  WITH DEFAULT_SCHEMA = [sales]\r\nGO");
    // 0x1FF has the nine lowest bits set, the full set of statement permissions, and is shortened
    // to ALL. 0x21 is 32 + 1, so bits 0 and 5 give two separate names.
    EXPECT_EQ(MsStatementPermissionList(0x1FF), "ALL");
    EXPECT_EQ(MsStatementPermissionList(0x21), "CREATE DATABASE, CREATE TABLE");

    TMSUser* role = users->Add();
    role->SetName("readers");
    role->SetUserKind(msutSqlRole);
    // One member is on the server and the other is still waiting to be added. The drop script must
    // remove just the first: the server refuses to drop a role with members, and removing one it
    // does not know would fail.
    role->Members = {{"ann", msmtLoaded}, {"bob", msmtAdd}};
    EXPECT_SQL(role->GetDropSQL("readers"),
              "EXEC sp_droprolemember N'readers', N'ann'\r\nGO\r\n\r\nEXEC sp_droprole N'readers'\r\nGO");
    // An empty text says that no rename is available, here for a role and below for a user of the
    // 2000 tier.
    EXPECT_EQ(role->GetRenameSQL("old"), "");
    auto old = Database(8);
    TMSUser* u8 = MsUsersOf(*old)->Add();
    u8->SetName("x");
    EXPECT_EQ(u8->GetRenameSQL("y"), "");

    // changed object grants are the grants' statements (none modified: none)
    u->MarkChanged(4);
    EXPECT_NO_THROW(u->GetAlterSQL("app"));
}

// The older catalog has no kind column but a set of flags, and the one that is set decides the
// kind. The rows cover an SQL user, a role and a Windows user.
TEST(MsUsers, OlderRowsGiveKindsLoginsAndSystemFlags)
{
    auto db = Database(8);
    TMSUsers* users = MsUsersOf(*db);
    // hand-made sysusers rows of a 2000 catalog
    TMsTestRows rows({{"id", ftSmallint}, {"name", ftString}, {"hasdbaccess", ftInteger}, {"isntgroup", ftInteger},
                      {"isntuser", ftInteger}, {"issqluser", ftInteger}, {"isaliased", ftInteger},
                      {"issqlrole", ftInteger}, {"isapprole", ftInteger}, {"loginname", ftString}, {"cmt", ftString}},
                     {{std::int64_t(1), std::string("dbo"), std::int64_t(1), std::int64_t(0), std::int64_t(0),
                       std::int64_t(1), std::int64_t(0), std::int64_t(0), std::int64_t(0), std::string("sa"), TNull{}},
                      {std::int64_t(16384), std::string("db_owner"), std::int64_t(0), std::int64_t(0),
                       std::int64_t(0), std::int64_t(0), std::int64_t(0), std::int64_t(1), std::int64_t(0),
                       std::string("ignored"), TNull{}},
                      {std::int64_t(7), std::string("DOMAIN\\ann"), std::int64_t(1), std::int64_t(0),
                       std::int64_t(1), std::int64_t(0), std::int64_t(0), std::int64_t(0), std::int64_t(0),
                       std::string("DOMAIN\\ann"), std::string("Ann's account")}});
    rows.ForEach([&](TDataSet& row) { users->LoadRow(row, false); });
    ASSERT_EQ(users->Count(), 3);
    EXPECT_TRUE(users->GetItem(0)->System);
    EXPECT_EQ(users->GetItem(0)->GetUserKind(), msutSSUser);
    EXPECT_EQ(users->GetItem(1)->GetUserKind(), msutSqlRole);
    // The row does carry a loginname, and the loader must ignore it for a role.
    EXPECT_EQ(users->GetItem(1)->GetLogin(), "");   // a role has no login
    TMSUser* ann = users->GetItem(2);
    EXPECT_EQ(ann->GetUserKind(), msutNTUser);
    EXPECT_EQ(ann->GetLogin(), "DOMAIN\\ann");
    ann->AfterLoad();
    // The login comes first and the user's name second. The backslash needs no escape in T-SQL,
    // while the quote in the description is doubled.
    EXPECT_SQL(ann->GetCreateSQL(),
              "EXEC sp_grantdbaccess N'DOMAIN\\ann', N'DOMAIN\\ann'\r\nGO\r\n\r\nEXEC sp_addextendedproperty "
              "'MS_Description', N'Ann''s account', 'user', N'DOMAIN\\ann'\r\nGO");
    // All nine permission bits lead to a single GRANT ALL. The unchanged description from the row
    // must not be sent again.
    ann->GrantMask = 0x1FF;
    ann->MarkChanged(3);
    EXPECT_SQL(ann->GetAlterSQL(ann->GetName()), "GRANT ALL TO [DOMAIN\\ann]\r\nGO");
    // The name is matched on both sides of the membership, so one query finds the roles of a user
    // and the members of a role.
    EXPECT_SQL(MsMembershipSQL("r'x", true),
              "SELECT u.name AS member, r.name AS role FROM sysmembers m INNER JOIN sysusers u ON u.uid = m.memberuid "
              "INNER JOIN sysusers r ON r.uid = m.groupuid WHERE u.name = N'r''x' OR r.name = N'r''x' OPTION (ROBUST "
              "PLAN)");
}

TEST(MsSchemas, RenamesStayLocalAndSynonymsAreRecreated)
{
    auto db = Database(9);
    TMSSchemas* schemas = MsSchemasOf(*db);
    TMsTestRows rows({{"id", ftInteger}, {"name", ftString}, {"principal", ftString}, {"cmt", ftString}},
                     {{std::int64_t(5), std::string("sales"), std::string("boss"), TNull{}}});
    rows.ForEach([&](TDataSet& row) { schemas->LoadRow(row, false); });
    TMSSchema* s = schemas->GetItem(0);
    s->AfterLoad();
    // The marks are cleared after AfterLoad, so the new name set next is the one pending change.
    s->ClearModifications(false);
    s->SetName("trade");
    EXPECT_EQ(s->GetChangeScript(), "");
    // A schema cannot be renamed on the server, so no script is given and the name is back to the
    // loaded one once the script has been asked for.
    EXPECT_EQ(s->GetName(), "sales");

    auto* synonyms = static_cast<TMSSynonyms*>(db->GetCollection(mckSynonyms));
    TMsTestRows synRows({{"id", ftInteger}, {"name", ftString}, {"owner", ftString}, {"base_object_name", ftString},
                         {"cmt", ftString}},
                        {{std::int64_t(9), std::string("Cust"), std::string("dbo"), std::string("[dbo].[Customers]"),
                          std::string("shortcut")}});
    synRows.ForEach([&](TDataSet& row) { synonyms->LoadRow(row, false); });
    TMSSynonym* syn = synonyms->GetItem(0);
    syn->AfterLoad();
    syn->ClearModifications(false);
    // There is no statement to alter a synonym, so a new base object means DROP and CREATE.
    // Dropping also removes the description, which is why the script adds it again although it did
    // not change.
    syn->SetObjectName("[Other].[dbo].[Customers]");
    EXPECT_SQL(syn->GetChangeScript(),
              "DROP SYNONYM [dbo].[Cust]\r\nGO\r\n\r\nCREATE SYNONYM [dbo].[Cust] FOR [Other].[dbo].[Customers]\r\nGO"
              "\r\n\r\nEXEC sp_addextendedproperty 'MS_Description', N'shortcut', 'schema', N'dbo', 'synonym', "
              "N'Cust'\r\nGO");
    // with a pending rename a comment change alone gives no alter text
    syn->ClearModifications(false);
    // This clears the mark that the new base object left, so the edits below are the rename and
    // the description alone.
    syn->ChangedProps = 0;
    syn->SetName("Cust2");
    syn->SetComment("other");
    EXPECT_EQ(syn->GetAlterSQL("Cust2"), "");
}
