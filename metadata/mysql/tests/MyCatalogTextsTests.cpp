// DDL texts of the catalog objects, built on databases that are not connected (the server
// version is set by hand), and the definition text routines.
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyDefinitionText.h"

#include <gtest/gtest.h>

using namespace orvex;

namespace {

// Builds an unconnected database whose version number alone decides which syntax the texts use, in
// the form major * 10000 + minor * 100 + patch, so 50500 means 5.5.0. The default name matters in
// the view test, where the qualifier shop is removed because it equals this name. Keep the
// returned pointer in scope while using the raw table and field pointers taken from it.
std::unique_ptr<TMyDatabase> Database(int version, const std::string& name = "shop")
{
    auto db = std::make_unique<TMyDatabase>();
    db->SetName(name);
    db->ServerVersionNumber = version;
    return db;
}

// A table that exists on the server (its creation is no longer pending).
TMyTable* ExistingTable(TMyDatabase& db, const std::string& name)
{
    TMyTable* table = db.Tables()->Add();
    table->SetName(name);
    // Clearing has to follow SetName, so that the name counts as the one the server already has.
    // Without this call the table stays new, and its change script would be a CREATE TABLE instead
    // of an ALTER.
    table->ClearModifications(false);
    return table;
}

// The new column is itself a pending change, even on a table from ExistingTable. A test that wants
// only later changes in the script must call ClearModifications again after adding its columns.
// Flags are left unset, so the column is nullable until the caller says otherwise.
TMyField* AddField(TMyTable& table, const std::string& name, TMyFieldType type, int size = 0)
{
    TMyField* field = static_cast<TMyField*>(table.Fields()->Add());
    field->SetName(name);
    field->SetFieldType(type);
    field->SetSize(size);
    return field;
}

} // namespace

TEST(MyTableTexts, EngineKeywordFollowsTheServerVersion)
{
    // The keyword changes at two separate points, one in each release line: 40101 still gets TYPE=
    // and 40102 gets ENGINE=, then 50000 gets TYPE= again and 50001 ENGINE=. A single threshold at
    // 40102 would therefore give the wrong keyword for 50000.
    const std::pair<int, const char*> cases[] = {{40101, "TYPE="}, {50000, "TYPE="}, {40102, "ENGINE="}, {50001, "ENGINE="}};
    for (const auto& [version, keyword] : cases) {
        auto db = Database(version);
        TMyTable* table = db->Tables()->Add();
        table->SetName("t");
        AddField(*table, "a", myftInteger, 11);
        // The closing parenthesis is part of the searched text, so the keyword must come directly
        // after the column list. Searching instead of comparing leaves the column text open.
        EXPECT_NE(table->GetChangeScript().find(std::string(")") + keyword + "MyISAM;"), std::string::npos) << version;
    }
}

TEST(MyTableTexts, OptionsOfNewAndExistingTables)
{
    auto db = Database(40100);
    TMyTable* created = db->Tables()->Add();
    created->SetName("n");
    // A new table writes just the options that were set, here CHECKSUM=1 alone. An existing table
    // writes the whole set, so options nobody touched appear with their 0 or DEFAULT values.
    created->Options().SetCheckSum(true);
    EXPECT_EQ(created->Options().GetFullOptionsText(), "CHECKSUM=1");
    EXPECT_EQ(TableOptionText(created->Options(), 0, nullptr), "");

    TMyTable* existing = ExistingTable(*db, "e");
    existing->Options().SetCheckSum(true);
    EXPECT_EQ(existing->Options().GetFullOptionsText(),
              "CHECKSUM=1 DELAY_KEY_WRITE=0 PACK_KEYS=0 MIN_ROWS=0 MAX_ROWS=0 ROW_FORMAT=DEFAULT");
    auto old = Database(32299);
    TMyTable* ancient = ExistingTable(*old, "x");
    EXPECT_EQ(TableOptionText(ancient->Options(), 0, old.get()), "");

    // A changed collation is written as its character set and collation in one ALTER.
    auto db5 = Database(50500);
    TMyTable* t = ExistingTable(*db5, "t");
    t->SetTableType(myttInnoDB);
    // Only the collation is set, yet latin1_german2_ci also yields CHARACTER SET 'latin1'. The
    // engine and the empty comment are written along with it, in the same statement.
    t->Options().SetCollation("latin1_german2_ci");
    EXPECT_EQ(t->GetChangeScript(),
              "ALTER TABLE `t` ENGINE=InnoDB, COMMENT='', CHARACTER SET 'latin1', COLLATE 'latin1_german2_ci';");
}

TEST(MyTableTexts, CommentIsCutBeforeTheInnoDbFreeSpaceNote)
{
    auto db = Database(50500);
    TMyTable* table = ExistingTable(*db, "t");
    // The cut takes the separator as well: "My table; InnoDB free: 4096 kB" leaves "My table" with
    // no trailing semicolon. When the note is the entire comment, as in the second case, the
    // result is an empty comment.
    table->SetComment("My table; InnoDB free: 4096 kB");
    EXPECT_EQ(table->GetChangeScript(), "ALTER TABLE `t` ENGINE=MyISAM, COMMENT='My table';");
    table->SetComment("InnoDB free: 4096 kB");
    EXPECT_EQ(table->GetChangeScript(), "ALTER TABLE `t` ENGINE=MyISAM, COMMENT='';");
}

TEST(MyTableTexts, CopyRowsStatementEndsInOneSemicolon)
{
    auto db = Database(50500);
    TMyTable* target = ExistingTable(*db, "t");
    AddField(*target, "a", myftInteger);
    AddField(*target, "b", myftInteger);
    // ExistingTable cleared the table before these columns were added, so they are pending again.
    // Without this second clear the script would hold more than the INSERT expected below.
    target->ClearModifications(false);
    TMyTable* source = ExistingTable(*db, "s");
    // The source table has no columns in the model, so both column lists in the statement come
    // from the target.
    target->AddCopyRowsFrom(source);
    EXPECT_EQ(target->GetChangeScript(), "INSERT INTO `t` (`a`, `b`) SELECT `a`, `b` FROM `s`;");
}

TEST(MyTableTexts, BuiltCreateStatementLayout)
{
    auto db = Database(50500);
    TMyTable* table = ExistingTable(*db, "t");
    // This table has no columns, and the parentheses still enclose an empty line. The existing
    // table spells out its full option list here, unlike the change script of a new table, which
    // can end right after the engine.
    EXPECT_EQ(table->GetCreateSQL(), "CREATE TABLE `t`(\r\n\r\n)ENGINE=MyISAM COMMENT='' CHECKSUM=0 DELAY_KEY_WRITE=0 "
                                     "PACK_KEYS=0 MIN_ROWS=0 MAX_ROWS=0 ROW_FORMAT=DEFAULT;");
    TMyField* id = AddField(*table, "id", myftInteger, 11);
    id->SetFlags(FlagOf(myffNotNull) | FlagOf(myffPriKey));
    TMyIndex* key = static_cast<TMyIndex*>(table->Indices()->Add());
    // The name PRIMARY is what turns this index into a PRIMARY KEY clause; nothing else marks it,
    // and the name itself is not written as an identifier.
    key->SetName("PRIMARY");
    key->Parts().Add()->SetFieldName("id");
    table->SetComment("it's `x`");
    // Switching quotes off affects identifiers only. The backticks inside the comment text are
    // data and stay, and its apostrophe is still escaped with a backslash.
    db->UseQuotes = false;
    EXPECT_EQ(table->GetCreateSQL(), "CREATE TABLE t(\r\n  id INTEGER(11) NOT NULL,\r\n\r\n  PRIMARY KEY (id)\r\n)"
                                     "ENGINE=MyISAM COMMENT='it\\'s `x`' CHECKSUM=0 DELAY_KEY_WRITE=0 PACK_KEYS=0 "
                                     "MIN_ROWS=0 MAX_ROWS=0 ROW_FORMAT=DEFAULT;");
}

TEST(MyColumnTexts, Definitions)
{
    auto db = Database(50500);
    TMyTable* table = ExistingTable(*db, "t");
    TMyField* f = AddField(*table, "n", myftInteger, 11);
    f->SetFlags(FlagOf(myffUnsigned) | FlagOf(myffZeroFill));
    EXPECT_EQ(f->GetCreateSQL(), "`n` INTEGER(11) UNSIGNED ZEROFILL DEFAULT NULL");
    // Without the dimension INTEGER(11) becomes INTEGER. The SetFlags call that follows replaces
    // the whole set, so passing NotNull alone also drops UNSIGNED and ZEROFILL. A nullable column
    // with no default gets DEFAULT NULL, while a NOT NULL one gets no DEFAULT clause.
    f->UseDimension = false;
    f->SetFlags(FlagOf(myffNotNull));
    EXPECT_EQ(f->GetCreateSQL(), "`n` INTEGER NOT NULL");

    TMyField* d = AddField(*table, "d", myftDecimal, 10);
    d->SetPrecision(2);
    d->SetDefaultValue("1.50");
    EXPECT_EQ(d->GetCreateSQL(), "`d` DECIMAL(10,2) DEFAULT '1.50'");

    TMyField* v = AddField(*table, "v", myftVarChar, 20);
    // A VARCHAR keeps its length even with UseDimension off, because the type is not valid SQL
    // without one; the integer column above loses its size under the same setting.
    v->UseDimension = false;
    v->SetDefaultValue("O'Brien");
    EXPECT_EQ(v->GetCreateSQL(), "`v` VARCHAR(20) DEFAULT 'O\\'Brien'");

    TMyField* ts = AddField(*table, "ts", myftTimestamp);
    ts->UseDimension = false;
    ts->SetFlags(FlagOf(myffNotNull));
    // The stamp call is written bare. In quotes, as the DECIMAL and VARCHAR defaults above are
    // written, it would be a string and not a function call.
    ts->SetDefaultValue("current_timestamp()");
    EXPECT_EQ(ts->GetCreateSQL(), "`ts` TIMESTAMP NOT NULL DEFAULT current_timestamp()");

    TMyField* e = AddField(*table, "e", myftEnum);
    // SetValues takes the list with its parentheses and quotes, just as it appears in the column
    // definition. GetPureValues returns the same items without either, joined by commas.
    e->SetValues("('a','b','c')");
    EXPECT_EQ(e->GetCreateSQL(), "`e` ENUM('a','b','c') DEFAULT NULL");
    EXPECT_EQ(e->GetPureValues(), "a,b,c");

    TMyField* b = AddField(*table, "b", myftBit, 3);
    b->UseDimension = true;
    // A BIT default is written as a bare number, in contrast to the quoted '1.50' of the DECIMAL
    // column.
    b->SetDefaultValue("5");
    EXPECT_EQ(b->GetCreateSQL(), "`b` BIT(3) DEFAULT 5");

    // The two versions sit on either side of a change: 40002 is the first of them to write
    // UNSIGNED on a FLOAT. At 40001 the flag is set but left out of the text, while size and
    // precision are written in both.
    for (int version : {40001, 40002}) {
        auto other = Database(version);
        TMyTable* t = ExistingTable(*other, "t");
        TMyField* fl = AddField(*t, "f", myftFloat, 7);
        fl->SetPrecision(2);
        fl->SetFlags(FlagOf(myffUnsigned) | FlagOf(myffNotNull));
        EXPECT_EQ(fl->GetCreateSQL(), version >= 40002 ? "`f` FLOAT(7,2) UNSIGNED NOT NULL" : "`f` FLOAT(7,2) NOT NULL");
    }
}

// Columns built by hand, without the server's CREATE text: a DATETIME stamp default is an
// expression as a TIMESTAMP one is; fractional seconds, ON UPDATE, generated columns, checks,
// spatial kinds and descending key parts are written back.
TEST(MyColumnTexts, CurrentServerKinds)
{
    auto db = Database(101100);
    TMyTable* table = ExistingTable(*db, "t");
    TMyField* dt = AddField(*table, "dt", myftDateTime, 2);
    // For time types the size is the number of fractional digits, so a size of 2 gives
    // DATETIME(2). The default and the ON UPDATE text carry their own (2); they are written as
    // given.
    dt->UseDimension = true;
    dt->SetDefaultValue("current_timestamp(2)");
    dt->SetOnUpdate("current_timestamp(2)");
    EXPECT_EQ(dt->GetCreateSQL(), "`dt` DATETIME(2) DEFAULT current_timestamp(2) ON UPDATE current_timestamp(2)");
    TMyField* t = AddField(*table, "t", myftTime, 3);
    t->UseDimension = true;
    EXPECT_EQ(t->GetCreateSQL(), "`t` TIME(3) DEFAULT NULL");
    TMyField* g = AddField(*table, "g", myftInteger, 11);
    g->SetFlags(FlagOf(myffNotNull));
    // The second argument selects STORED. For a generated column neither the NOT NULL flag set
    // above nor a DEFAULT clause reaches the text, and the check comes after the storage keyword.
    g->SetGenerated("`a` + 1", true);
    g->SetCheck("`g` > 0");
    EXPECT_EQ(g->GetCreateSQL(), "`g` INTEGER(11) GENERATED ALWAYS AS (`a` + 1) STORED CHECK (`g` > 0)");
    TMyField* due = AddField(*table, "due", myftDate);
    due->SetDefaultValue("(curdate() + interval 1 day)");
    // This has to follow SetDefaultValue, because setting a value makes the default a literal
    // again. The second SetDefaultValue shows it: 2031-01-01 comes out in quotes although the
    // expression mark was set before.
    due->SetDefaultIsExpression(true);
    EXPECT_EQ(due->GetCreateSQL(), "`due` DATE DEFAULT (curdate() + interval 1 day)");
    due->SetDefaultValue("2031-01-01");
    EXPECT_EQ(due->GetCreateSQL(), "`due` DATE DEFAULT '2031-01-01'") << "a value given by hand is a literal";
    EXPECT_EQ(FieldTypeFromText("multipolygon"), myftGeometry);

    TMyIndex* key = static_cast<TMyIndex*>(table->Indices()->Add());
    key->SetName("ix");
    key->Parts().Add()->SetFieldName("dt");
    key->Parts().GetItem(0)->SetDescending(true);
    key->Parts().Add()->SetFieldName("t");
    EXPECT_EQ(key->GetCreateSQL(), "KEY `ix` (`dt` DESC, `t`)");
}

TEST(MyColumnTexts, AddedColumnsArePlacedAndRenamesCarryTheirChanges)
{
    auto db = Database(50500);
    TMyTable* table = ExistingTable(*db, "t");
    AddField(*table, "a", myftInteger, 11);
    AddField(*table, "b", myftInteger, 11);
    AddField(*table, "c", myftInteger, 11);
    // The position depends on the neighbours: the first column gets FIRST, a middle one gets AFTER
    // and the name of the column before it, and the last gets no position, since ADD COLUMN
    // appends by default.
    EXPECT_EQ(table->Fields()->GetItem(0)->GetChangeScript(), "ALTER TABLE `t` ADD COLUMN `a` INTEGER(11) DEFAULT NULL FIRST;");
    EXPECT_EQ(table->Fields()->GetItem(1)->GetChangeScript(),
              "ALTER TABLE `t` ADD COLUMN `b` INTEGER(11) DEFAULT NULL AFTER `a`;");
    EXPECT_EQ(table->Fields()->GetItem(2)->GetChangeScript(), "ALTER TABLE `t` ADD COLUMN `c` INTEGER(11) DEFAULT NULL;");

    table->ClearModifications(false);
    TMyField* b = table->Fields()->GetItem(1);
    // Renaming and resizing merge into one CHANGE COLUMN: the name the server knows comes first,
    // then the new name with the complete new definition. The old name b is the one held at the
    // last ClearModifications.
    b->SetName("bb");
    b->SetSize(5);
    EXPECT_EQ(b->GetChangeScript(), "ALTER TABLE `t` CHANGE COLUMN `b` `bb` INTEGER(5) DEFAULT NULL;");
    // The table's ALTER carries the column change.
    EXPECT_EQ(table->GetChangeScript(),
              "ALTER TABLE `t` CHANGE COLUMN `b` `bb` INTEGER(5) DEFAULT NULL;\r\nALTER TABLE `t` ENGINE=MyISAM, COMMENT='';");
    // A dropped column reaches the table's script.
    table->ClearModifications(false);
    table->Fields()->DeleteItem(2, true);
    EXPECT_EQ(table->GetChangeScript(), "ALTER TABLE `t` DROP COLUMN `c`;");
}

TEST(MyKeyTexts, ClausesPrefixesAndReplacement)
{
    auto db = Database(50500);
    TMyTable* table = ExistingTable(*db, "t");
    AddField(*table, "a", myftInteger, 11);
    AddField(*table, "b", myftVarChar, 30);
    AddField(*table, "body", myftText);
    TMyIndex* unique = static_cast<TMyIndex*>(table->Indices()->Add());
    unique->SetName("idx");
    unique->SetUnique(true);
    unique->Parts().Add()->SetFieldName("a");
    unique->Parts().Add()->SetFieldName("b");
    EXPECT_EQ(unique->GetCreateSQL(), "UNIQUE KEY `idx` (`a`, `b`)");

    TMyIndex* text = static_cast<TMyIndex*>(table->Indices()->Add());
    text->SetName("tx");
    text->Parts().Add()->SetFieldName("body");
    // No column of this name exists in the table, so the part is left out of the text. The body
    // part has no prefix length, and MySQL requires one for an ordinary key over a TEXT column,
    // hence (1). A full-text key needs none, but an explicit length such as 10 is still written.
    text->Parts().Add()->SetFieldName("missing");
    EXPECT_EQ(text->GetPartsText(), "`body`(1)");
    text->SetFullText(true);
    EXPECT_EQ(text->GetPartsText(), "`body`");
    text->Parts().GetItem(0)->SetSubPart(10);
    EXPECT_EQ(text->GetPartsText(), "`body`(10)");

    table->ClearModifications(false);
    // The server still holds the index under its old name, so the DROP uses idx while the ADD uses
    // idx2 and the new, non-unique kind. After the next clear idx2 is the old name, and changing a
    // single part is enough to replace the index.
    unique->SetName("idx2");
    unique->SetUnique(false);
    EXPECT_EQ(unique->GetChangeScript(),
              "ALTER TABLE `t` DROP INDEX `idx`;\r\nALTER TABLE `t` ADD INDEX `idx2` (`a`, `b`);");
    table->ClearModifications(false);
    unique->Parts().GetItem(0)->SetFieldName("b");
    EXPECT_EQ(unique->GetChangeScript(),
              "ALTER TABLE `t` DROP INDEX `idx2`;\r\nALTER TABLE `t` ADD INDEX `idx2` (`b`, `b`);");

    // A primary key over a nullable column is refused before anything runs.
    TMyIndex* primary = static_cast<TMyIndex*>(table->Indices()->Add());
    primary->SetName("PRIMARY");
    primary->Parts().Add()->SetFieldName("a");
    try {
        // Column a was added without flags and is therefore nullable. The database is not
        // connected, so the refusal has to come from the model's own check.
        primary->Save();
        FAIL() << "saved";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "All parts of a PRIMARY KEY must be NOT NULL; If you need NULL in any key, use UNIQUE instead");
    }
    EXPECT_TRUE(primary->IsNew()) << "the pending change stays";
    // The name passed in is ignored for a primary key, which MySQL drops without naming it.
    EXPECT_EQ(primary->GetDropClause("x"), "DROP PRIMARY KEY");
}

TEST(MyForeignKeyTexts, ParsedFromTheCreateTextAndWrittenBack)
{
    auto db = Database(50500);
    // The referenced table must be in the database before the text is parsed. That is how t2 in
    // the text resolves to T2, the spelling the database uses.
    ExistingTable(*db, "T2");
    TMyTable* table = ExistingTable(*db, "t1");
    table->ForeignKeys()->ParseCreateText(
        "CREATE TABLE `t1` (\n  `a` int(11) NOT NULL,\n  `b` int(11) DEFAULT NULL,\n  KEY `fk1` (`a`,`b`),\n"
        "  CONSTRAINT `fk1` FOREIGN KEY (`a`, `b`) REFERENCES `t2` (`x`, `y`) ON DELETE CASCADE,\n"
        "  CONSTRAINT `fk2` FOREIGN KEY (`b`) REFERENCES `other`.`t3` (`z`) ON DELETE SET NULL ON UPDATE NO ACTION\n"
        ") ENGINE=InnoDB");
    // The text has three entries with a name, but KEY fk1 is a plain index that shares its name
    // with the constraint. Only the two CONSTRAINT clauses count.
    ASSERT_EQ(table->ForeignKeys()->Count(), 2);
    TMyForeignKey* fk1 = table->ForeignKeys()->GetItem(0);
    EXPECT_EQ(fk1->GetName(), "fk1");
    EXPECT_EQ(fk1->GetKeyColumns().CommaText(), "a,b");
    EXPECT_EQ(fk1->GetReferencedTable(), "T2") << "resolved against the database's tables";
    EXPECT_EQ(fk1->GetReferencedColumns().CommaText(), "x,y");
    EXPECT_EQ(fk1->GetOnDelete(), 2);
    TMyForeignKey* fk2 = table->ForeignKeys()->GetItem(1);
    EXPECT_EQ(fk2->GetReferencedDatabase(), "other");
    EXPECT_EQ(fk2->GetCreateSQL(),
              "CONSTRAINT `fk2` FOREIGN KEY (`b`) REFERENCES `other`.`t3`(`z`) ON DELETE SET NULL ON UPDATE NO ACTION");

    // A changed key is dropped and added again; the undo statement adds the old clause back.
    table->ClearModifications(false);
    fk1->SetOnDelete(4); // SET DEFAULT is never accepted
    EXPECT_FALSE(fk1->GetModified());
    // The action codes seen in this test are 0 for no clause, 1 for NO ACTION and 2 for CASCADE.
    // Setting ON DELETE to 0 removes its clause from the new definition, while the undo statement
    // still carries ON DELETE CASCADE.
    fk1->SetOnDelete(0);
    fk1->SetOnUpdate(1);
    EXPECT_EQ(fk1->GetChangeScript(),
              "ALTER TABLE `t1` DROP FOREIGN KEY `fk1`;\r\nALTER TABLE `t1` ADD CONSTRAINT `fk1` FOREIGN KEY (`a`, `b`) "
              "REFERENCES `T2`(`x`, `y`) ON UPDATE NO ACTION;");
    EXPECT_EQ(fk1->GetRevertScript(), "ALTER TABLE `t1` ADD CONSTRAINT `fk1` FOREIGN KEY (`a`, `b`) REFERENCES "
                                      "`T2`(`x`, `y`) ON DELETE CASCADE;\r\n");
    // Building the change script also records the undo entry, so it is asked for again here to
    // check that the repeat adds nothing.
    fk1->GetChangeScript();
    EXPECT_EQ(fk1->GetModifyList().Count(), 2) << "the first definition and one undo entry";
}

TEST(MyForeignKeyTexts, ParsedFromAnInnoDbComment)
{
    auto db = Database(32349);
    ExistingTable(*db, "T2");
    TMyTable* table = ExistingTable(*db, "t1");
    // The free space note is skipped, and the last entry, which stops after REFER, yields no key,
    // leaving one. This form has no constraint name, so the name stays empty. The reference names
    // db1, not this database, and t2 keeps its spelling although a T2 exists here.
    table->ForeignKeys()->ParseComment("InnoDB free: 3072 kB; (a) REFER db1/t2(b) ON DELETE CASCADE; (c) REFER");
    ASSERT_EQ(table->ForeignKeys()->Count(), 1);
    TMyForeignKey* key = table->ForeignKeys()->GetItem(0);
    EXPECT_EQ(key->GetName(), "");
    EXPECT_EQ(key->GetKeyColumns().CommaText(), "a");
    EXPECT_EQ(key->GetReferencedDatabase(), "db1");
    EXPECT_EQ(key->GetReferencedTable(), "t2");
    EXPECT_EQ(key->GetReferencedColumns().CommaText(), "b");
}

TEST(MyUdfTexts, ReplacementKeepsOneUndoEntry)
{
    auto db = Database(50500);
    TMyUDF* udf = db->GetUDFs()->Add();
    udf->SetName("avgx");
    udf->SetAggregate(true);
    udf->SetReturns(myrtReal);
    udf->SetLib("udf\"x.so");
    EXPECT_EQ(udf->GetChangeScript(), "CREATE AGGREGATE FUNCTION `avgx` RETURNS REAL SONAME \"udf\\\"x.so\";");
    // The definition has to be taken while the first library is still set, since the undo
    // statement must restore that one. Taken after SetLib("other.so"), it would hold the new
    // library.
    udf->RefreshedDDL = udf->GetCreateSQL();
    udf->ClearModifications(false);
    udf->SetLib("other.so");
    EXPECT_EQ(udf->GetChangeScript(),
              "DROP FUNCTION `avgx`;\r\nCREATE AGGREGATE FUNCTION `avgx` RETURNS REAL SONAME \"other.so\";");
    // A second call must not stack another undo entry; the revert script below still holds a
    // single CREATE.
    udf->GetChangeScript();
    EXPECT_EQ(udf->GetRevertScript(), "CREATE AGGREGATE FUNCTION `avgx` RETURNS REAL SONAME \"udf\\\"x.so\";\r\n");
}

TEST(MyRoutineTexts, CreateAndChangeScriptsByServerVersion)
{
    // The suffix goes into temporary names, so a fixed 123 makes p_bak_123 and r_compile123
    // predictable. The hook is static and shared by the whole program, which is why the test
    // resets it at the end.
    TMyStoredObject::RandomSuffix = [] { return 123; };
    auto db = Database(50002);
    TMyProcedure* proc = static_cast<TMyProcedure*>(db->GetProcedures()->Add());
    proc->SetName("p");
    // The direction is left at its default and is written without a keyword, as a INTEGER, whereas
    // b gets OUT in front. A size is written only where one was given.
    auto* a = proc->Parameters().Add();
    a->Name = "a";
    a->DataType = myftInteger;
    auto* b = proc->Parameters().Add();
    b->Name = "b";
    b->ParamType = myptOut;
    b->DataType = myftVarChar;
    b->DataSize = 10;
    proc->SetBody("BEGIN SELECT 1; END");
    proc->SetComment("it's");
    const std::string create = "CREATE PROCEDURE `p`(a INTEGER, OUT b VARCHAR(10))\r\n    NOT DETERMINISTIC\r\n"
                               "    SQL SECURITY DEFINER\r\n    COMMENT 'it\\'s'\r\nBEGIN SELECT 1; END;";
    EXPECT_EQ(proc->GetCreateSQL(), create);
    proc->ClearModifications(false);
    proc->SetName("q");
    EXPECT_EQ(proc->GetChangeScript(), "ALTER PROCEDURE `p`\r\n    NAME `q`;");
    // At 50002 a body change moves the old procedure aside under a backup name and then creates
    // the new one, so the undo is a plain rename back. The pending rename to q is still open,
    // which is why the first statement names p.
    proc->SetBody("BEGIN SELECT 2; END");
    EXPECT_EQ(proc->GetChangeScript().substr(0, 46), "ALTER PROCEDURE `p` NAME `p_bak_123`;\r\nCREATE ");
    EXPECT_EQ(proc->GetRevertScript(), "ALTER PROCEDURE `p_bak_123` NAME `p`;\r\n");

    // From here the scripts no longer use ALTER with NAME. A rename creates the procedure under
    // its new name first and drops the old one last, so a failing CREATE leaves q in place if the
    // script stops there.
    db->ServerVersionNumber = 50003;
    proc->ClearModifications(false);
    proc->SetName("r");
    EXPECT_EQ(proc->GetChangeScript(), "CREATE PROCEDURE `r`(a INTEGER, OUT b VARCHAR(10))\r\n    NOT DETERMINISTIC\r\n"
                                       "    SQL SECURITY DEFINER\r\n    COMMENT 'it\\'s'\r\nBEGIN SELECT 2; END;\r\n"
                                       "DROP PROCEDURE `q`;");
    proc->ClearModifications(false);
    // With the server's own text at hand, the undo restores exactly that, including the DEFINER
    // clause, which the built CREATE does not have.
    proc->CreateDefinition = "CREATE DEFINER=`x`@`%` PROCEDURE `r`() BEGIN SELECT 2; END";
    // The new body is first created under a temporary name. If the server refuses it, the script
    // fails before it reaches the statement that drops r. Only after that do the temporary
    // procedure and the old r go, and r is created anew.
    proc->SetBody("BEGIN SELECT 3; END");
    const std::string script = proc->GetChangeScript();
    EXPECT_EQ(script.substr(0, 33), "CREATE PROCEDURE `r_compile123`(a");
    EXPECT_NE(script.find("DROP PROCEDURE `r_compile123`;\r\nDROP PROCEDURE `r`;\r\nCREATE PROCEDURE `r`("), std::string::npos);
    EXPECT_EQ(proc->GetRevertScript(), "CREATE DEFINER=`x`@`%` PROCEDURE `r`() BEGIN SELECT 2; END;\r\n");
    proc->ClearModifications(false);
    // A change of security alone needs no replacement: a single ALTER is enough, and the comment
    // is written along with it.
    proc->SetSQLSecurity(mypssInvoker);
    EXPECT_EQ(proc->GetChangeScript(), "ALTER PROCEDURE `r`\r\n    SQL SECURITY INVOKER\r\n    COMMENT 'it\\'s';");

    TMyFunction* fn = static_cast<TMyFunction*>(db->GetFunctions()->Add());
    fn->SetName("f");
    fn->SetReturns("int(11)");
    fn->SetDeterministic(true);
    fn->SetParametersAsStr("x INT");
    // The trailing semicolons and blanks are cut from the body, and the script then ends in
    // exactly one semicolon.
    fn->SetBody("RETURN x + 1;\r\n ;");
    EXPECT_EQ(fn->GetCreateSQL(), "CREATE FUNCTION `f`(x INT)\r\n    RETURNS int(11)\r\n    DETERMINISTIC\r\n"
                                  "    SQL SECURITY DEFINER\r\n    COMMENT ''\r\nRETURN x + 1;");
    // Left in place, the fixed suffix would carry over into the tests that run after this one in
    // the same process.
    TMyStoredObject::RandomSuffix = {};
}

TEST(MyViewTexts, ReplaceFormsAndRename)
{
    auto db = Database(50500);
    TMyView* view = db->GetViews()->Add() ? db->GetViews()->GetItem(0) : nullptr;
    view->SetName("v");
    view->ClearModifications(false);
    view->SetViewText("CREATE OR REPLACE VIEW `v` AS select 1;;\r\n");
    EXPECT_EQ(view->GetChangeScript(), "CREATE OR REPLACE VIEW `v` AS select 1;");
    // OR REPLACE goes in directly after the word CREATE, and the blank that stood there stays,
    // hence the two blanks in the result. The next case shows that a leading comment is passed
    // over and the case of the keywords is kept.
    view->SetViewText("CREATE ALGORITHM=UNDEFINED VIEW `v` AS select 1");
    EXPECT_EQ(view->GetChangeScript(), "CREATE OR REPLACE  ALGORITHM=UNDEFINED VIEW `v` AS select 1;");
    view->SetViewText("/* c */ create view v as select 1");
    EXPECT_EQ(view->GetChangeScript(), "/* c */ create OR REPLACE  view v as select 1;");

    view->ClearModifications(false);
    view->SetViewText("CREATE VIEW `v` AS select 1");
    // This makes the view text part of the stored state, so the rename that follows is the only
    // pending change. The name inside the text is rewritten to w before the old view is dropped.
    view->ClearModifications(false);
    view->SetName("w");
    EXPECT_EQ(view->GetChangeScript(), "CREATE VIEW `w` AS select 1;\r\nDROP VIEW `v`;");

    // The server's text: laid out on lines, every qualifier naming its own database removed (a
    // column of a table called like the database keeps its table).
    view->ClearModifications(false);
    view->CreateDefinition = "CREATE VIEW `shop`.`w` AS select `a`, `shop`.`shop`.`b` from `shop`.`t` where `a` "
                             "order by `b`";
    EXPECT_EQ(view->GetCreateSQL(), "CREATE VIEW `w` AS \r\n  select \r\n    `a`, \r\n    `shop`.`b` \r\n  from \r\n    "
                                    "`t` \r\n  where \r\n    `a` \r\n  order by \r\n    `b`;");
    // A text that already has line breaks keeps its own layout; only the line ends become CR LF.
    // The one-line text above is the kind that gets laid out.
    view->CreateDefinition = "CREATE VIEW `w` AS\nselect 1";
    EXPECT_EQ(view->GetCreateSQL(), "CREATE VIEW `w` AS\r\nselect 1;");
}

// A type read from a server is written as the server names it (the schema test); a column
// whose type has neither a name in the model nor the server's text stops its table by name.
TEST(MyColumnTexts, AColumnOfNoKnownTypeStopsItsTableByName)
{
    auto db = Database(101100);
    TMyTable* table = db->Tables()->Add();
    table->SetName("t");
    AddField(*table, "id", myftInteger);
    AddField(*table, "odd", myftUnknown);
    // The refusal belongs to creating the table, so the table must still be new when Save is
    // called.
    ASSERT_TRUE(table->IsNew());
    try {
        table->Save();
        FAIL() << "saved";
    } catch (const EMySQLUncarried& e) {
        EXPECT_STREQ(e.what(), "Table t cannot be created as its source stands: column odd: a type without a name "
                               "is not carried.");
    }
}

TEST(MyTriggerTexts, CreateTextAndReplacement)
{
    auto db = Database(50500);
    TMyTable* table = ExistingTable(*db, "tbl");
    TMyTrigger* trigger = table->Triggers()->Add();
    trigger->SetName("t");
    // The numbers are event, then timing: event 1 is UPDATE and 0 is INSERT, timing 0 is AFTER and
    // 1 is BEFORE. The empty lines in front of the body do not reach the CREATE text.
    trigger->SetFields(1, 0, "\r\n\nSET NEW.a = 1");
    trigger->ClearModifications(false);
    const std::string before = "CREATE TRIGGER `t` AFTER UPDATE ON `tbl`\r\n  FOR EACH ROW\r\nSET NEW.a = 1;";
    EXPECT_EQ(trigger->GetCreateSQL(), before);
    trigger->SetTriggerEvent(0);
    trigger->SetTriggerTiming(1);
    EXPECT_EQ(trigger->GetModifyList().Count(), 1) << "the definition before the first change is kept";
    EXPECT_EQ(trigger->GetChangeScript(),
              "DROP TRIGGER `t`;\r\nCREATE TRIGGER `t` BEFORE INSERT ON `tbl`\r\n  FOR EACH ROW\r\nSET NEW.a = 1;");
    EXPECT_EQ(trigger->GetRevertScript(), before + "\r\n");
}

TEST(MyEventTexts, Schedules)
{
    auto db = Database(50500);
    TMyEvent* event = db->GetEvents()->Add() ? db->GetEvents()->GetItem(0) : nullptr;
    event->SetName("e1");
    // Type 2 is a repeating schedule written with EVERY, and interval field 4 is DAY. The start
    // time is passed with its quotes, and an event with nothing else set comes out as NOT PRESERVE
    // and DISABLE.
    event->SetEventType(2);
    event->SetIntervalValue("1");
    event->SetIntervalField(4);
    event->SetStarts("'2030-01-01 00:00:00'");
    event->SetEventBody("DELETE FROM t");
    EXPECT_EQ(event->GetCreateSQL(), "CREATE EVENT `e1`\r\n  ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00'\r\n"
                                     "  ON COMPLETION NOT PRESERVE\r\n  DISABLE\r\n  COMMENT ''  DO\r\nDELETE FROM t;");
    event->ClearModifications(false);
    event->SetName("e2");
    EXPECT_EQ(event->GetChangeScript(), "ALTER EVENT `e1`\r\n  RENAME TO `e2`;");
    // Type 1 is a single run written with AT, and interval field 5 is HOUR. The interval value 1
    // from the repeating schedule is still set, so it becomes the offset + INTERVAL 1 HOUR.
    event->SetEventType(1);
    event->SetExecuteAt("CURRENT_TIMESTAMP");
    event->SetIntervalField(5);
    EXPECT_EQ(event->GetChangeScript().substr(0, 79),
              "ALTER EVENT `e1`\r\n  ON SCHEDULE AT CURRENT_TIMESTAMP + INTERVAL 1 HOUR\r\n  ON CO");
    // A bare date is put in quotes, while a function call or a value that already has quotes
    // passes through unchanged.
    EXPECT_EQ(EventTimeValue("2010-01-01"), "'2010-01-01'");
    EXPECT_EQ(EventTimeValue("NOW()"), "NOW()");
    EXPECT_EQ(EventTimeValue("'2010-01-01'"), "'2010-01-01'");
}

TEST(MyDefinitionText, ParameterLists)
{
    auto db = Database(50500);
    auto* proc = static_cast<TMyProcedure*>(db->GetProcedures()->Add());
    TMyParameters& p = proc->Parameters();
    // Commas inside parentheses do not separate parameters, so DECIMAL(10,2) and the ENUM list
    // each stay whole and four parameters result. A parameter without a direction, such as c,
    // counts as IN.
    ASSERT_TRUE(ParseParameterList("IN a INT, OUT b VARCHAR(20), c DECIMAL(10,2), d ENUM('x','y')", p, db.get()));
    ASSERT_EQ(p.Count(), 4);
    EXPECT_EQ(p.GetItem(0)->Name, "a");
    EXPECT_EQ(p.GetItem(0)->DataType, myftInteger);
    EXPECT_EQ(p.GetItem(1)->ParamType, myptOut);
    EXPECT_EQ(p.GetItem(1)->DataSize, 20);
    EXPECT_EQ(p.GetItem(2)->ParamType, myptIn);
    EXPECT_EQ(p.GetItem(2)->DataPrec, 2);
    EXPECT_EQ(p.GetItem(3)->DataEnum, "'x','y'");
    // Trailing attributes do not shift the next parameter.
    ASSERT_TRUE(ParseParameterList("a INT UNSIGNED ZEROFILL, b VARCHAR(5) CHARACTER SET utf8 COLLATE utf8_bin, c INT",
                                   p, db.get()));
    // The same list object is parsed into again, and the count of 3 shows that the earlier four
    // entries were replaced, not added to.
    ASSERT_EQ(p.Count(), 3);
    EXPECT_EQ(p.GetItem(1)->Name, "b");
    EXPECT_EQ(p.GetItem(1)->DataSize, 5);
    EXPECT_EQ(p.GetItem(2)->Name, "c");
    // A DATE takes no size, so the parse reports failure, while DATETIME and TIME accept one as
    // their number of fractional digits.
    EXPECT_FALSE(ParseParameterList("a DATE(3)", p, db.get()));
    ASSERT_TRUE(ParseParameterList("a DATETIME(3), b TIME(6), c INT", p, db.get()));
    ASSERT_EQ(p.Count(), 3);
    EXPECT_EQ(p.GetItem(0)->DataSize, 3);
    EXPECT_EQ(p.GetItem(1)->DataSize, 6);
    EXPECT_EQ(p.ParametersText(), "a DATETIME(3), b TIME(6), c INTEGER");

    // The text is put together from tokens with blanks between them, so the original spacing is
    // lost. The parentheses of CHAR(3) are counted, so the first closing one does not end the
    // list. A missing list and one that is not closed both give an empty text.
    EXPECT_EQ(ExtractParameterText("CREATE DEFINER=`x`@`%` PROCEDURE `db`.`p`(a INT, b CHAR(3)) BEGIN END"),
              " a INT , b CHAR ( 3 )");
    EXPECT_EQ(ExtractParameterText("CREATE PROCEDURE p BEGIN END"), "");
    EXPECT_EQ(ExtractParameterText("CREATE PROCEDURE p(a INT"), "");
}

TEST(MyDefinitionText, NamesQuotesLayoutAndEnd)
{
    // Only the qualifier of the object named after the given keyword is replaced; the ones in the
    // select stay. This match ignores case, as SHOP against shop shows next, and a text without
    // the keyword comes back unchanged.
    EXPECT_EQ(ReplaceQualifier("CREATE VIEW `shop`.`v` AS select `shop`.`t`.`a` from `shop`.`t`", "shop", "", "VIEW"),
              "CREATE VIEW `v` AS select `shop`.`t`.`a` from `shop`.`t`");
    EXPECT_EQ(ReplaceQualifier("CREATE VIEW shop.v AS select 1", "SHOP", "`x`", "VIEW"), "CREATE VIEW `x`.v AS select 1");
    EXPECT_EQ(ReplaceQualifier("select 1", "shop", "", "VIEW"), "select 1");
    // Every qualifier naming the database, quoted or not, wherever it stands; not a string, a
    // name of another case, nor a table named like the database after its own qualifier.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {"CREATE VIEW `shop`.`v` AS select `shop`.`t`.`a` from `shop`.`t` join shop.u",
              "CREATE VIEW `v` AS select `t`.`a` from `t` join u"},
             {"SET x = nextval(`shop`.`s`) + 'shop.s'", "SET x = nextval(`s`) + 'shop.s'"},
             {"select `shop`.`shop`.`a`, `Shop`.`t`.`b`", "select `shop`.`a`, `Shop`.`t`.`b`"},
             {"select `sh``op`.t from `sh``op`.t", "select `sh``op`.t from `sh``op`.t"},
             {"select shop . t", "select  t"}})
        EXPECT_EQ(RemoveQualifiers(text, "shop"), expected) << text;
    // The name is passed unquoted, and the doubled backtick in the text is read as one before
    // comparing. That is why this case matches, although the same text was left alone for shop.
    EXPECT_EQ(RemoveQualifiers("select `sh``op`.t", "sh`op"), "select t");
    EXPECT_EQ(ReplaceObjectName("CREATE VIEW `v` AS select 1", "V", "`w`", "VIEW"), "CREATE VIEW `w` AS select 1");
    // A doubled backtick inside a quoted name becomes a single one, and the backtick inside the
    // string literal stays.
    EXPECT_EQ(RemoveIdentifierQuotes("select `a``b`, 'x`' from `t`"), "select a`b, 'x`' from t");
    // The comma between columns starts a new line, but the one inside f(b, c) does not, so calls
    // stay whole.
    EXPECT_EQ(FormatSelectText("SELECT a, f(b, c) FROM t WHERE c ORDER BY d"),
              "\r\n  SELECT \r\n    a, \r\n    f(b, c) \r\n  FROM \r\n    t \r\n  WHERE \r\n    c \r\n  ORDER BY \r\n    d");
    // Only semicolons and blanks at the very end go; the one between the two statements stays.
    EXPECT_EQ(TrimStatementEnd("select 1; select 2 ;\r\n  ;\t"), "select 1; select 2");
    EXPECT_EQ(UnquoteIdentifier("`a``b`"), "a`b");
}

TEST(MyTableTexts, DatabaseScriptAppendsTablesAndFunctionsAndNamesFollowTheCaseRule)
{
    auto db = Database(50500);
    ExistingTable(*db, "kept");
    TMyTable* table = db->Tables()->Add();
    table->SetName("t");
    AddField(*table, "a", myftInteger, 11);
    TMyUDF* udf = db->GetUDFs()->Add();
    udf->SetName("f");
    udf->SetLib("f.so");
    db->GetModifyList().Clear(); // the database itself exists
    // The table kept adds nothing, since it has no pending change. New tables come before
    // functions, and a function with no return type set is written as RETURNS STRING.
    EXPECT_EQ(db->GetChangeScript(), "CREATE TABLE `t`(\r\n  `a` INTEGER(11) DEFAULT NULL)ENGINE=MyISAM;\r\n"
                                     "CREATE FUNCTION `f` RETURNS STRING SONAME \"f.so\";");

    // The rule works when a name is set and again when one is looked up: Orders is stored as
    // orders, and ORDERS then finds it. Switching it off does not restore the old spelling, so the
    // exact search for ORDERS finds nothing.
    db->LowerCaseTableNames = true;
    TMyTable* orders = db->Tables()->Add();
    orders->SetName("Orders");
    EXPECT_EQ(orders->GetName(), "orders");
    EXPECT_EQ(db->Tables()->FindByName("ORDERS"), orders);
    db->LowerCaseTableNames = false;
    EXPECT_EQ(db->Tables()->FindByName("ORDERS"), nullptr);
}

TEST(MyCatalogProperties, PublishedInTheirStoredOrder)
{
    // Each name is followed by a blank, the last one too, so the expected texts below all end in a
    // blank. The comparison covers the order as well as the names, so adding or moving a property
    // means changing these texts.
    const auto names = [](const TPropList& list) {
        std::string out;
        for (const TPropInfo& p : list)
            out += p.Name + std::string(" ");
        return out;
    };
    auto db = Database(50500);
    TMyTable* table = db->Tables()->Add();
    EXPECT_EQ(names(table->Properties()), "Fields Indices ForeignKeys Triggers Options TableType Temporary Name ");
    EXPECT_EQ(names(table->Options().Properties()), "AutoIncrement AvgRowLength CheckSum DelayKeyWrite MaxRows MinRows "
                                                    "PackKeys Password RowFormat Collation Union ");
    EXPECT_EQ(names(static_cast<TMyField*>(table->Fields()->Add())->Properties()),
              "Flags FieldType DefaultValue UseDimension Values PureValues Name Size Precision Collation ");
    EXPECT_EQ(names(static_cast<TMyFunction*>(db->GetFunctions()->Add())->Properties()),
              "Name Language Deterministic SQLSecurity Parameters ParametersAsStr Body CreateDefinition "
              "IsGetDefinitionAccessDenied Returns ");
}
