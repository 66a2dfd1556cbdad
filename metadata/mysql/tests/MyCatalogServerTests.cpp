// The catalog objects against the MariaDB test server: a fixture database holding every kind
// of object is read, scripted into a fresh database and read again; changes are saved and
// reloaded; a rejected routine change is reverted.
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyHost.h"
#include "metadata/mysql/tests/MyTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvex;
using namespace orvex::testing;

namespace {

// One pair of databases per test process (the tests run in parallel).
const std::string kSource = "orvex_cat_src_" + std::to_string(::getpid());
// The tests that copy objects and the revert test create this database themselves; the fixtures
// build only the source.
const std::string kTarget = "orvex_cat_dst_" + std::to_string(::getpid());

// Statement order matters: parent comes before kinds, whose foreign key refers to it, and v_parent
// before v_top. Both events are disabled and dated 2031 and 2032, so neither fires and empties
// log_rows during a test. The tests compare names, defaults, sizes and comments from here
// literally, so an edit here needs the expected strings changed with it. The quotes in x'y,
// O''Brien and it''s put escaping to work in a name, in values and in comments.
const char* const kFixture = R"(
CREATE TABLE parent (
  id INT NOT NULL AUTO_INCREMENT,
  code CHAR(4) NOT NULL,
  PRIMARY KEY (id, code)
) ENGINE=InnoDB COMMENT='parents of O''Brien';
CREATE TABLE kinds (
  k_tiny TINYINT(4) DEFAULT 1,
  k_int INT(11) UNSIGNED ZEROFILL NOT NULL DEFAULT 7,
  k_big BIGINT(20) DEFAULT NULL,
  k_dec DECIMAL(10,2) NOT NULL DEFAULT 1.50,
  k_float FLOAT(7,2) DEFAULT NULL,
  k_double DOUBLE DEFAULT NULL,
  k_bit BIT(3) DEFAULT b'101',
  k_date DATE DEFAULT NULL,
  k_dt DATETIME DEFAULT NULL,
  k_ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  k_time TIME DEFAULT NULL,
  k_year YEAR(4) DEFAULT NULL,
  k_char CHAR(10) COLLATE utf8mb4_unicode_ci DEFAULT 'O''Brien',
  k_vc VARCHAR(200) NOT NULL DEFAULT '' COMMENT 'a ''quoted'' comment',
  k_text TEXT,
  k_blob BLOB,
  k_enum ENUM('a','b','c') DEFAULT 'b',
  k_set SET('x','y') DEFAULT NULL,
  k_bin VARBINARY(16) DEFAULT NULL,
  parent_id INT DEFAULT NULL,
  parent_code CHAR(4) DEFAULT NULL,
  UNIQUE KEY uk_big (k_big),
  KEY ix_comp (k_vc(20), k_char),
  KEY ix_text (k_text(30)),
  FULLTEXT KEY ft_vc (k_vc),
  KEY fk_parent (parent_id, parent_code),
  CONSTRAINT fk_parent FOREIGN KEY (parent_id, parent_code) REFERENCES parent (id, code)
    ON DELETE CASCADE ON UPDATE SET NULL
) ENGINE=InnoDB;
CREATE TABLE log_rows (id INT NOT NULL, note VARCHAR(50), PRIMARY KEY (id)) ENGINE=MyISAM CHECKSUM=1;
CREATE VIEW v_parent AS SELECT id, code FROM parent WHERE id > 0;
CREATE VIEW v_top AS SELECT id FROM v_parent;
CREATE FUNCTION f_twice(x INT) RETURNS INT DETERMINISTIC COMMENT 'doubles' RETURN x * 2;
CREATE PROCEDURE p_fill(IN n INT UNSIGNED, OUT done VARCHAR(10))
BEGIN
  INSERT INTO log_rows (id, note) SELECT f_twice(id), code FROM v_parent LIMIT n;
  SET done = 'ok';
END;
CREATE TRIGGER `x'y` BEFORE INSERT ON log_rows FOR EACH ROW SET NEW.note = CONCAT('[', NEW.note, ']');
CREATE TRIGGER t_call AFTER INSERT ON parent FOR EACH ROW CALL p_fill(1, @d);
CREATE EVENT e_daily ON SCHEDULE EVERY 1 DAY STARTS '2031-01-01 00:00:00' ON COMPLETION PRESERVE DISABLE
  COMMENT 'it''s daily' DO DELETE FROM log_rows;
CREATE EVENT e_once ON SCHEDULE AT '2032-05-01 10:00:00' ON COMPLETION NOT PRESERVE DISABLE DO DELETE FROM log_rows;
)";

// A missing default prints as a marker word and an empty one as nothing between the brackets, so a
// column with DEFAULT '' and one without a default stay apart in comparisons.
std::string FieldText(TMyField& f)
{
    return fmt::format("{} {} {} {} {} flags={} def=[{}] vals={} coll={} cmt={}", f.GetName(), f.GetTypeName(),
                       f.GetSize(), f.GetPrecision(), f.UseDimension, f.GetFlags(),
                       f.GetDefaultValue() == kMyNoDefault ? "<none>" : f.GetDefaultValue(), f.GetValues(),
                       f.GetCollation(), f.GetComment());
}

// A sub-part of 0 stands for the whole column: KEY ix_comp (k_vc(20), k_char) prints k_vc/20
// k_char/0. Each part ends with a blank, so the expected strings do too.
std::string KeyText(TMyIndex& k)
{
    std::string parts;
    for (int i = 0; i < k.Parts().Count(); ++i)
        parts += k.Parts().GetItem(i)->GetFieldName() + "/" + std::to_string(k.Parts().GetItem(i)->GetSubPart()) + " ";
    return fmt::format("{} u={} ft={} {}", k.GetName(), k.GetUnique(), k.GetFullText(), parts);
}

// The last two numbers are the ON DELETE and ON UPDATE actions; in the fixture CASCADE reads as 2
// and SET NULL as 3. The referenced database prints empty when the key stays within its own
// database, which lets source and copy compare equal although their databases are named
// differently.
std::string ForeignKeyText(TMyForeignKey& k)
{
    return fmt::format("{} ({}) -> {}.{}({}) {} {}", k.GetName(), k.GetKeyColumns().CommaText(),
                       k.GetReferencedDatabase(), k.GetReferencedTable(), k.GetReferencedColumns().CommaText(),
                       k.GetOnDelete(), k.GetOnUpdate());
}

// The parsed model of a table, as one text per part.
std::vector<std::string> TableModel(TMyTable& t)
{
    // The vectors are compared element by element, so a column, key or trigger that is lost, added
    // or in another place fails the test as surely as a changed one.
    std::vector<std::string> out{fmt::format("{} {} [{}] cs={}", t.GetName(), EngineText(t.GetTableType()),
                                             t.GetComment(), t.Options().CheckSum())};
    for (int i = 0; i < t.Fields()->Count(); ++i)
        out.push_back(FieldText(*t.Fields()->GetItem(i)));
    for (int i = 0; i < t.Indices()->Count(); ++i)
        out.push_back(KeyText(*t.Indices()->GetItem(i)));
    for (int i = 0; i < t.ForeignKeys()->Count(); ++i)
        out.push_back(ForeignKeyText(*t.ForeignKeys()->GetItem(i)));
    // Triggers belong to the table's model, so comparing two tables also checks that saving a
    // copied table created its triggers.
    for (int i = 0; i < t.Triggers()->Count(); ++i) {
        TMyTrigger* tr = t.Triggers()->GetItem(i);
        out.push_back(fmt::format("trigger {} {} {} {}", tr->GetName(), tr->GetTriggerEvent(), tr->GetTriggerTiming(),
                                  tr->GetActionStatement()));
    }
    return out;
}

std::string RoutineModel(TMyStoredObject& r)
{
    // Only functions have a return type; the cast to TMyFunction is valid just because IsFunction
    // was asked first. A procedure prints an empty ret.
    std::string returns = r.IsFunction() ? static_cast<TMyFunction&>(r).GetReturns() : "";
    std::string params;
    for (int i = 0; i < r.Parameters().Count(); ++i) {
        TMyParameter* p = r.Parameters().GetItem(i);
        // Gives name, direction, type and size: IN n INT UNSIGNED prints n:0:3:0 and OUT done
        // VARCHAR(10) prints done:1:14:10.
        params += fmt::format("{}:{}:{}:{} ", p->Name, static_cast<int>(p->ParamType), static_cast<int>(p->DataType),
                              p->DataSize);
    }
    return fmt::format("{} det={} sec={} ret={} params={} body=[{}] cmt={}", r.GetName(), r.GetDeterministic(),
                       static_cast<int>(r.GetSQLSecurity()), returns, params, r.GetBody(), r.GetComment());
}

std::string EventModel(TMyEvent& e)
{
    // Parts that an event does not have print empty: a recurring event has no execution time, so
    // e_daily shows at= with nothing after it. The starting time keeps its SQL quotes, while the
    // comment is plain text.
    return fmt::format("{} t={} at={} every={} {} starts={} ends={} en={} pre={} cmt={} body={}", e.GetName(),
                       e.GetEventType(), e.GetExecuteAt(), e.GetIntervalValue(), e.GetIntervalField(), e.GetStarts(),
                       e.GetEnds(), e.GetEnabled(), e.GetPreserve(), e.GetComment(), e.GetEventBody());
}

std::vector<std::string> Names(const TMyDepList& list)
{
    std::vector<std::string> names;
    // Writes each entry as type:name, with @table added when it has an owner table, as in
    // 1:t_call@parent. In the expectations below 0 is a table, 1 a trigger, 3 a procedure, 5 a
    // function and 6 a view.
    for (const auto& d : list)
        names.push_back(std::to_string(d->ObjectType) + ":" + d->ObjectName + (d->OwnerTable.empty() ? "" : "@" + d->OwnerTable));
    // Sorting makes the result independent of the order in which dependencies were found, and it
    // has to come first because unique drops only neighbouring duplicates.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A fresh source database built by one script and loaded through the layer.
class MySourceFixture : public ::testing::Test {
protected:
    // Keeps the pointer and does not copy the script, so the text must outlive the fixture; both
    // users pass constants of static storage.
    explicit MySourceFixture(const char* script) : FScript(script) {}
    void SetUp() override
    {
        // The script must run before the layer reads anything. An object created later in a test
        // is not in the collections until they are refreshed again.
        FSource = std::make_unique<TScratchDatabase>(kSource);
        FSourceDb = OpenAdmin(kSource);
        FSourceDb->ExecuteScript(FScript);
        FSourceDb->GetTables()->Refresh();
        FSourceDb->Load();
    }

    const char* FScript;
    // Declared before the connection, so that it is destroyed after it: members go in reverse
    // order, and the connection ends while its scratch database object still exists.
    std::unique_ptr<TScratchDatabase> FSource;
    std::unique_ptr<TMyDatabase> FSourceDb;
};

// GoogleTest builds a new fixture object for each test, so each starts from a newly created source
// database and may change it freely.
class MyCatalogServer : public MySourceFixture {
protected:
    MyCatalogServer() : MySourceFixture(kFixture) {}
};

} // namespace

TEST_F(MyCatalogServer, ReadsEveryKindOfObject)
{
    TMyDatabase& db = *FSourceDb;
    TMyTables& tables = *db.Tables();
    ASSERT_EQ(tables.Count(), 3) << "views are not tables";
    TMyTable* kinds = tables.FindByName("kinds");
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->GetTableType(), myttInnoDB);
    TMyField* k_int = kinds->Fields()->FindByName("k_int");
    // ZEROFILL pads the default to the display width: 7 in an INT(11) comes back as ten zeros and
    // a 7, in the model and in the generated SQL alike.
    EXPECT_EQ(FieldText(*k_int), "k_int INTEGER 11 0 true flags=28 def=[00000000007] vals= coll= cmt=");
    EXPECT_EQ(k_int->GetCreateSQL(), "`k_int` INTEGER(11) UNSIGNED ZEROFILL NOT NULL DEFAULT '00000000007'");
    // The bit literal b'101' is held as its decimal value, 4 + 1 = 5.
    EXPECT_EQ(kinds->Fields()->FindByName("k_bit")->GetDefaultValue(), "5");
    EXPECT_EQ(kinds->Fields()->FindByName("k_dec")->GetCreateSQL(), "`k_dec` DECIMAL(10,2) NOT NULL DEFAULT '1.50'");
    // The call to current_timestamp() must stay without quotes; a quoted default would be a string
    // and not the current time. The number in k_dec above is quoted.
    EXPECT_EQ(kinds->Fields()->FindByName("k_ts")->GetCreateSQL(), "`k_ts` TIMESTAMP NOT NULL DEFAULT current_timestamp()");
    // The fixture doubles the quote, the model holds plain O'Brien, and the generated SQL escapes
    // it with a backslash.
    EXPECT_EQ(kinds->Fields()->FindByName("k_char")->GetCreateSQL(),
              "`k_char` CHAR(10) COLLATE utf8mb4_unicode_ci DEFAULT 'O\\'Brien'");
    EXPECT_EQ(kinds->Fields()->FindByName("k_enum")->GetPureValues(), "a,b,c");
    EXPECT_EQ(KeyText(*kinds->Indices()->FindByName("ix_comp")), "ix_comp u=false ft=false k_vc/20 k_char/0 ");
    EXPECT_EQ(KeyText(*kinds->Indices()->FindByName("ft_vc")), "ft_vc u=false ft=true k_vc/0 ");
    ASSERT_EQ(kinds->ForeignKeys()->Count(), 1);
    EXPECT_EQ(ForeignKeyText(*kinds->ForeignKeys()->GetItem(0)), "fk_parent (parent_id,parent_code) -> .parent(id,code) 2 3");
    EXPECT_EQ(tables.FindByName("parent")->GetComment(), "parents of O'Brien");
    EXPECT_TRUE(tables.FindByName("log_rows")->Options().CheckSum());
    ASSERT_EQ(tables.FindByName("log_rows")->Triggers()->Count(), 1);
    EXPECT_EQ(tables.FindByName("log_rows")->Triggers()->GetItem(0)->GetName(), "x'y");
    ASSERT_EQ(db.GetViews()->Count(), 2);
    EXPECT_EQ(db.GetProcedures()->Count(), 1);
    ASSERT_EQ(db.GetFunctions()->Count(), 1);
    EXPECT_EQ(RoutineModel(*db.GetFunctions()->GetItem(0)),
              "f_twice det=true sec=1 ret=int(11) params=x:0:3:0  body=[RETURN x * 2] cmt=doubles");
    // The first 60 characters end inside the word body, which leaves the procedure's multi-line
    // text out of the comparison. The two blanks before it come from the parameter list and from
    // the format.
    EXPECT_EQ(RoutineModel(*db.GetProcedures()->GetItem(0)).substr(0, 60),
              "p_fill det=false sec=1 ret= params=n:0:3:0 done:1:14:10  bod");
    ASSERT_EQ(db.GetEvents()->Count(), 2);
    EXPECT_EQ(EventModel(*db.GetEvents()->FindByName("e_daily")),
              "e_daily t=2 at= every=1 4 starts='2031-01-01 00:00:00' ends= en=false pre=true cmt=it's daily body=DELETE FROM log_rows");
    EXPECT_EQ(db.GetTriggerList()->Count(), 2);
    // Finds x'y although the case differs, and the result is compared as a pointer: the database's
    // list refers to the very trigger object that the table holds, not to a copy.
    EXPECT_EQ(db.GetTriggerList()->Find("X'Y", "", false), tables.FindByName("log_rows")->Triggers()->GetItem(0));

    // The server's function table exists and is empty.
    EXPECT_TRUE(db.GetUDFs()->GetLoaded());
    EXPECT_EQ(db.GetUDFs()->Count(), 0);
    // A table that is gone leaves its item as it was; a missing view or column is an error.
    TMyTable* gone = db.Tables()->Add();
    gone->SetName("gone");
    gone->SetComment("kept");
    gone->Load();
    EXPECT_EQ(gone->GetComment(), "kept");
    // A missing object on Load.
    TMyView* ghost = static_cast<TMyView*>(db.GetViews()->Add());
    ghost->SetName("ghost");
    try {
        ghost->Load();
        FAIL() << "loaded";
    } catch (const EMySQLMetaRefreshFail& e) {
        EXPECT_STREQ(e.what(), ("Can't find object ghost in the " + kSource + " database.").c_str());
    }
    // Counts on Add putting the new column last, so that it can be fetched back by the highest
    // index.
    TMyField* column = kinds->Fields()->Add() ? kinds->Fields()->GetItem(kinds->Fields()->Count() - 1) : nullptr;
    column->SetName("nope");
    EXPECT_THROW(column->Load(), EMySQLMetaRefreshFail);
}

TEST_F(MyCatalogServer, ScriptedIntoAFreshDatabaseReadsBackEqual)
{
    // Declared before dst, so the connection is destroyed ahead of the scratch database it is open
    // on.
    TScratchDatabase target(kTarget);
    auto dst = OpenAdmin(kTarget);
    // Tables are created in the order of the source's list, so kinds may come before parent, which
    // its foreign key refers to. With the checks on, the server would refuse such a table. The
    // setting lasts for this session only; the connection opened for reading back does not have
    // it.
    dst->ExecuteSQL("SET FOREIGN_KEY_CHECKS=0");
    dst->GetTables()->Refresh();
    TMyDatabase& src = *FSourceDb;
    for (int i = 0; i < src.Tables()->Count(); ++i) {
        TMyTable* copy = dst->Tables()->Add();
        copy->Assign(*src.Tables()->GetItem(i));
        // Assign must not bring over the source's state as an existing object, because Save is
        // meant to create this table.
        ASSERT_TRUE(copy->IsNew());
        copy->Save();
    }
    // Functions and procedures share one base type, so one loop copies both; IsFunctions picks the
    // matching collection in the target.
    for (TMyStoredObjects* from : {static_cast<TMyStoredObjects*>(src.GetFunctions()),
                                   static_cast<TMyStoredObjects*>(src.GetProcedures())}) {
        TMyStoredObjects* to = from->IsFunctions() ? static_cast<TMyStoredObjects*>(dst->GetFunctions())
                                                   : static_cast<TMyStoredObjects*>(dst->GetProcedures());
        for (int i = 0; i < from->Count(); ++i) {
            auto* copy = static_cast<TMyStoredObject*>(to->Add());
            copy->Assign(*from->GetItem(i));
            copy->Save();
        }
    }
    for (int i = 0; i < src.GetViews()->Count(); ++i) {
        // The server resolves the names in a view when it is created, so v_parent has to exist
        // before v_top selects from it. The index only chooses between these two names; another
        // view in the fixture would need its own place here.
        TMyView* view = src.GetViews()->FindByName(i == 0 ? "v_parent" : "v_top");
        auto* copy = static_cast<TMyView*>(dst->GetViews()->Add());
        copy->Assign(*view);
        copy->Save();
    }
    for (int i = 0; i < src.GetEvents()->Count(); ++i) {
        auto* copy = static_cast<TMyEvent*>(dst->GetEvents()->Add());
        copy->Assign(*src.GetEvents()->GetItem(i));
        copy->Save();
    }
    // Closing and opening again makes the comparison use what the server stored. The copies in
    // memory would match the source even if their SQL had lost something.
    dst->Close();
    dst = OpenAdmin(kTarget);
    dst->GetTables()->Refresh();
    dst->Load();
    ASSERT_EQ(dst->Tables()->Count(), src.Tables()->Count());
    for (int i = 0; i < src.Tables()->Count(); ++i) {
        TMyTable* a = src.Tables()->GetItem(i);
        // Looked up by name, so the two databases need not list their tables in the same order.
        TMyTable* b = dst->Tables()->FindByName(a->GetName());
        ASSERT_NE(b, nullptr) << a->GetName();
        EXPECT_EQ(TableModel(*a), TableModel(*b));
    }
    // Pairing by index works because the fixture has one function and one procedure.
    for (int i = 0; i < src.GetFunctions()->Count(); ++i)
        EXPECT_EQ(RoutineModel(*src.GetFunctions()->GetItem(i)), RoutineModel(*dst->GetFunctions()->GetItem(i)));
    for (int i = 0; i < src.GetProcedures()->Count(); ++i)
        EXPECT_EQ(RoutineModel(*src.GetProcedures()->GetItem(i)), RoutineModel(*dst->GetProcedures()->GetItem(i)));
    ASSERT_EQ(dst->GetViews()->Count(), 2);
    for (int i = 0; i < src.GetViews()->Count(); ++i) {
        TMyView* a = src.GetViews()->GetItem(i);
        TMyView* b = dst->GetViews()->FindByName(a->GetName());
        ASSERT_NE(b, nullptr);
        // The two databases have different names, so this holds only while the generated text does
        // not contain the database's name.
        EXPECT_EQ(a->GetCreateSQL(), b->GetCreateSQL());
        EXPECT_EQ(a->Fields()->Count(), b->Fields()->Count());
    }
    ASSERT_EQ(dst->GetEvents()->Count(), 2);
    for (int i = 0; i < src.GetEvents()->Count(); ++i)
        EXPECT_EQ(EventModel(*src.GetEvents()->GetItem(i)), EventModel(*dst->GetEvents()->FindByName(src.GetEvents()->GetItem(i)->GetName())));
}

TEST_F(MyCatalogServer, ChangesSaveAndReloadEqual)
{
    TMyDatabase& db = *FSourceDb;
    TMyTable* kinds = db.Tables()->FindByName("kinds");
    // A column altered and one added after it; a key changed; a foreign key changed.
    kinds->Fields()->FindByName("k_vc")->SetComment("changed");
    // Index 2 lies behind k_tiny and k_int. The position has to reach the server as well: after
    // the reload k_new is expected at 2, not at the end of the table.
    auto* added = static_cast<TMyField*>(kinds->Fields()->Insert(2));
    added->SetName("k_new");
    added->SetFieldType(myftVarChar);
    added->SetSize(12);
    // The quote in the default must be escaped in the ALTER statement and come back plain.
    added->SetDefaultValue("x'y");
    TMyIndex* key = kinds->Indices()->FindByName("ix_text");
    key->Parts().GetItem(0)->SetSubPart(40);
    TMyForeignKey* fk = kinds->ForeignKeys()->GetItem(0);
    // Takes the place of SET NULL, which reads as 3. The column, key and foreign key changes all
    // go out in the single Save below.
    fk->SetOnUpdate(0);
    kinds->Save();
    kinds->ClearModifications(false);
    // The checks that follow are about what the server returns, not about the values set above.
    kinds->Reload();
    EXPECT_EQ(kinds->Fields()->FindByName("k_vc")->GetComment(), "changed");
    EXPECT_EQ(KeyText(*kinds->Indices()->FindByName("ix_text")), "ix_text u=false ft=false k_text/40 ");
    EXPECT_EQ(kinds->Fields()->GetItem(2)->GetName(), "k_new");
    EXPECT_EQ(kinds->Fields()->GetItem(2)->GetDefaultValue(), "x'y");
    EXPECT_EQ(kinds->ForeignKeys()->GetItem(0)->GetOnUpdate(), 0);

    // A trigger named x'y changed.
    TMyTable* log = db.Tables()->FindByName("log_rows");
    // The trigger's own name contains a quote, so the statements that replace it have to quote the
    // name correctly as well as the new body.
    TMyTrigger* trigger = log->Triggers()->GetItem(0);
    trigger->SetActionStatement("SET NEW.note = 'fixed'");
    trigger->Save();
    log->Triggers()->Refresh();
    // Fetched from the collection again instead of through the old pointer, since a refresh may
    // replace the items.
    EXPECT_EQ(log->Triggers()->GetItem(0)->GetActionStatement(), "SET NEW.note = 'fixed'");

    // A routine, a view and an event.
    TMyStoredObject* fn = db.GetFunctions()->GetItem(0);
    fn->SetBody("RETURN x * 3");
    fn->SetComment("triples");
    fn->Save();
    fn->Reload();
    EXPECT_EQ(RoutineModel(*fn), "f_twice det=true sec=1 ret=int(11) params=x:0:3:0  body=[RETURN x * 3] cmt=triples");
    TMyView* view = db.GetViews()->FindByName("v_parent");
    // A view is edited as a whole CREATE statement. v_parent had the columns id and code; the
    // literal adds a third, which the field count shows after the reload.
    view->SetViewText("CREATE VIEW v_parent AS SELECT id, code, 1 AS one FROM parent");
    view->Save();
    view->Reload();
    EXPECT_EQ(view->Fields()->Count(), 3);
    TMyEvent* event = db.GetEvents()->FindByName("e_daily");
    event->SetIntervalValue("2");
    event->SetComment("");
    // The rename travels in the same Save as the other changes, so the statement must address the
    // event by its old name. The interval's unit is not touched: every=1 4 becomes every=2 4.
    event->SetName("e_every_other");
    event->Save();
    db.GetEvents()->Refresh();
    ASSERT_NE(db.GetEvents()->FindByName("e_every_other"), nullptr);
    EXPECT_EQ(EventModel(*db.GetEvents()->FindByName("e_every_other")),
              "e_every_other t=2 at= every=2 4 starts='2031-01-01 00:00:00' ends= en=false pre=true cmt= body=DELETE FROM log_rows");
}

TEST_F(MyCatalogServer, RejectedRoutineChangeIsReverted)
{
    TMyDatabase& db = *FSourceDb;
    TMyStoredObject* proc = db.GetProcedures()->GetItem(0);
    const std::string before = RoutineModel(*proc);
    // The server cannot parse this body, so the failure comes from the server and not from a check
    // in the model.
    proc->SetBody("BEGIN this is not sql; END");
    EXPECT_THROW(proc->Save(), Exception);
    EXPECT_TRUE(proc->GetModified()) << "the pending changes stay";
    // The undo script has to contain a full CREATE with the definer, or a restored routine could
    // end up belonging to the account that ran it.
    EXPECT_NE(proc->GetRevertScript().find("CREATE DEFINER"), std::string::npos);
    proc->Revert();
    EXPECT_EQ(RoutineModel(*proc), before);
    // The line above checked the model only; refreshing asks the server whether the routine itself
    // is still the old one.
    db.GetProcedures()->Refresh();
    EXPECT_EQ(RoutineModel(*db.GetProcedures()->GetItem(0)), before);

    // The undo statements bring back a routine whose final CREATE failed after the drop.
    proc = db.GetProcedures()->GetItem(0);
    proc->SetBody("BEGIN SELECT 1; END");
    // Sets up by hand what a Save broken off halfway leaves behind: the change script is built,
    // the state says that changes were applied, and the procedure is gone from the server. Revert
    // then has to create p_fill again, not merely reset the model.
    proc->GetChangeScript();
    // The flag is added to the current state with OR, so the flags already set are kept.
    proc->SetState(proc->GetState() | osChangeApplied);
    db.ExecuteSQL("DROP PROCEDURE p_fill");
    proc->Revert();
    db.GetProcedures()->Refresh();
    ASSERT_EQ(db.GetProcedures()->Count(), 1);
    EXPECT_EQ(RoutineModel(*db.GetProcedures()->GetItem(0)), before);
}

TEST_F(MyCatalogServer, RoutinesComeFromTheInformationSchemaWhenTheProcTableIsRefused)
{
    TMyHost& host = FSource->Host();
    // A run that stopped early, for example at a failed ASSERT, never reaches the DROP USER at the
    // end, and CREATE USER would then fail on the account left behind.
    host.ExecuteHostSQL("DROP USER IF EXISTS 'orvex_cat'@'127.0.0.1'");
    host.ExecuteHostSQL("CREATE USER 'orvex_cat'@'127.0.0.1' IDENTIFIED BY " + QuoteStringLiteral(kTestPassword));
    // The rights cover the source database and nothing else, so the system table of routines is
    // refused and the layer has to turn to information_schema.
    host.ExecuteHostSQL("GRANT ALL ON `" + kSource + "`.* TO 'orvex_cat'@'127.0.0.1'");
    {
        // The inner block ends this account's connection before the account is dropped.
        TMyDatabase db;
        SetDirect(db, "orvex_cat", kSource);
        ASSERT_TRUE(db.Open());
        db.GetFunctions()->Refresh();
        db.GetProcedures()->Refresh();
        EXPECT_TRUE(db.ProcTableDenied);
        // The count is asserted because the next lines fetch item 0. Name, return type and comment
        // still arrive by this way, while parameters and body stay empty and the item is marked as
        // denied.
        ASSERT_EQ(db.GetFunctions()->Count(), 1);
        // The server withholds the definition from an account that did not define the routine.
        EXPECT_EQ(RoutineModel(*db.GetFunctions()->GetItem(0)), "f_twice det=true sec=1 ret=int(11) params= body=[] cmt=doubles");
        EXPECT_TRUE(db.GetFunctions()->GetItem(0)->IsGetDefinitionAccessDenied());
        ASSERT_EQ(db.GetProcedures()->Count(), 1);
        EXPECT_EQ(db.GetProcedures()->GetItem(0)->GetName(), "p_fill");
        // Reading a single routine again has to work without the system table too, not only the
        // refresh of the whole collection.
        db.GetProcedures()->GetItem(0)->Reload();
        EXPECT_EQ(db.GetProcedures()->GetItem(0)->GetName(), "p_fill");
        db.Close();
    }
    host.ExecuteHostSQL("DROP USER 'orvex_cat'@'127.0.0.1'");
}

TEST_F(MyCatalogServer, UsesAndUsedByLists)
{
    TMyDatabase& db = *FSourceDb;
    TMyDepList usedBy, uses;
    // p_fill selects from v_parent and v_top is built on it, so both use it; v_parent itself reads
    // parent.
    db.GetViews()->FindByName("v_parent")->GetDependencies(&usedBy, &uses, false);
    EXPECT_EQ(Names(uses), (std::vector<std::string>{"0:parent"}));
    EXPECT_EQ(Names(usedBy), (std::vector<std::string>{"0:parent", "3:p_fill", "6:v_top"}));
    // Both lists are emptied before they are used again, so the comparison below sees the second
    // call's entries only.
    usedBy.clear();
    uses.clear();
    // The body of p_fill inserts into log_rows, calls f_twice and selects from v_parent, one entry
    // for each kind of use. Its caller is a trigger, listed together with the table it belongs to.
    db.GetProcedures()->GetItem(0)->GetDependencies(&usedBy, &uses, true);
    EXPECT_EQ(Names(uses), (std::vector<std::string>{"0:log_rows", "5:f_twice", "6:v_parent"}));
    EXPECT_EQ(Names(usedBy), (std::vector<std::string>{"1:t_call@parent"}));
}

TEST_F(MyCatalogServer, DatabaseRevertsCollectionsAndClearsThemOnDisconnect)
{
    TMyDatabase& db = *FSourceDb;
    // Only the view is changed, and the database has to report itself as modified because of it.
    db.GetViews()->FindByName("v_top")->SetViewText("CREATE VIEW v_top AS SELECT 2");
    EXPECT_TRUE(db.GetModified());
    db.Revert();
    EXPECT_FALSE(db.GetModified());
    // The edited view would have a single column for the literal 2; finding id again shows that
    // the old definition and its columns are back.
    EXPECT_EQ(db.GetViews()->FindByName("v_top")->Fields()->GetItem(0)->GetName(), "id");
    db.GetEvents()->GetItem(0)->SetEnabled(true);
    // In contrast to Revert above, the test asks only that the modified mark is gone, not which
    // value the event then holds.
    db.ClearModifications(false);
    EXPECT_FALSE(db.GetModified());
    // Closing must empty the collections and reset their loaded marks, or the next connection
    // would show objects of the old one. The trigger list has to go as well, since it points to
    // triggers held by the tables.
    db.Close();
    EXPECT_EQ(db.GetViews()->Count(), 0);
    EXPECT_EQ(db.GetProcedures()->Count(), 0);
    EXPECT_FALSE(db.GetEvents()->GetNamesLoaded());
    EXPECT_EQ(db.GetTriggerList()->Count(), 0);
}

TEST(MyCatalogRevert, FewChangedTablesAreReloadedManyRefreshTheCollection)
{
    // Makes its own database and does not use the fixture, as it needs many tables and none of the
    // fixture's objects.
    TScratchDatabase scratch(kTarget);
    auto db = OpenAdmin(kTarget);
    std::string script;
    // The number in the name is padded to two digits, so sorting by name keeps the order of
    // creation and item 0 is t00 with the comment c0. Without the padding t10 would sort ahead of
    // t2.
    for (int i = 0; i < 30; ++i)
        script += fmt::format("CREATE TABLE t{:02} (id INT) ENGINE=MyISAM COMMENT 'c{}';\n", i, i);
    db->ExecuteScript(script);
    TMyTables& tables = *db->Tables();
    tables.Refresh();
    ASSERT_EQ(tables.Count(), 30);
    int refreshes = 0;
    // Installed after the first refresh, so that one is not counted. The count goes up when the
    // whole collection is read, and reloading single tables leaves it alone.
    tables.OnItemCount = [&](TRefreshableMetaCollection&, int) { ++refreshes; };
    // Out of 30 tables, 2 changed ones are reloaded one by one with no refresh, while 4 cause
    // exactly one. The test fixes only that the switch lies between these numbers, not where.
    for (int changed : {2, 4}) {
        refreshes = 0;
        for (int i = 0; i < changed; ++i)
            tables.GetItem(i)->SetComment("edited");
        db->Revert();
        EXPECT_EQ(refreshes, changed == 2 ? 0 : 1) << changed << " changed tables";
        EXPECT_EQ(tables.GetItem(0)->GetComment(), "c0");
        EXPECT_EQ(tables.GetItem(1)->GetComment(), "c1");
        EXPECT_FALSE(db->GetModified());
    }
}

namespace {

// A schema with the column kinds of current servers, views over its tables, routines, a
// trigger and an event.
const char* const kCurrentSchema = R"(
CREATE TABLE stamps (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  t3 TIME(3) DEFAULT NULL,
  d2 DATETIME(2) NOT NULL DEFAULT '2020-01-02 03:04:05.67',
  created DATETIME DEFAULT CURRENT_TIMESTAMP,
  changed TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6) ON UPDATE CURRENT_TIMESTAMP(6),
  touched DATETIME(3) NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP(3),
  price DECIMAL(10,2) NOT NULL DEFAULT 0.00,
  qty INT NOT NULL DEFAULT 1,
  total DECIMAL(12,2) AS (price * qty) STORED,
  folder VARCHAR(20) DEFAULT 'C:\\',
  label VARCHAR(40) GENERATED ALWAYS AS (CONCAT('#', code, ')')) VIRTUAL COMMENT 'shown',
  code VARCHAR(10) NOT NULL DEFAULT 'x''y' CHECK (code <> ''),
  due DATE DEFAULT (CURRENT_DATE + INTERVAL 1 DAY),
  PRIMARY KEY (id),
  KEY ix_desc (changed DESC, qty),
  UNIQUE KEY uk_code (code, d2 DESC),
  KEY ix_total (total),
  CONSTRAINT chk_qty CHECK (qty > 0),
  CHECK (price >= 0)
) ENGINE=InnoDB AUTO_INCREMENT=5000000000 COMMENT='fractions, stamps and checks';
CREATE TABLE places (
  id INT NOT NULL,
  pos POINT NOT NULL,
  path LINESTRING DEFAULT NULL,
  area POLYGON DEFAULT NULL,
  pts MULTIPOINT DEFAULT NULL,
  mls MULTILINESTRING DEFAULT NULL,
  polys MULTIPOLYGON DEFAULT NULL,
  coll GEOMETRYCOLLECTION DEFAULT NULL,
  shape GEOMETRY DEFAULT NULL,
  PRIMARY KEY (id),
  SPATIAL KEY sp_pos (pos)
) ENGINE=InnoDB;
CREATE TABLE log (id INT NOT NULL AUTO_INCREMENT, msg VARCHAR(40), PRIMARY KEY (id)) ENGINE=MyISAM MAX_ROWS=4294967296;
CREATE ALGORITHM=MERGE SQL SECURITY INVOKER VIEW v_stamps AS SELECT id, changed, total FROM stamps WHERE qty > 0
  WITH CASCADED CHECK OPTION;
CREATE VIEW v_places AS SELECT id, ST_X(pos) AS x FROM places;
CREATE VIEW v_both AS SELECT s.id, p.x FROM v_stamps s JOIN v_places p ON p.id = s.id;
CREATE FUNCTION f_total(i BIGINT) RETURNS DECIMAL(12,2) READS SQL DATA RETURN (SELECT total FROM stamps WHERE id = i);
CREATE PROCEDURE p_log(IN m VARCHAR(40)) DETERMINISTIC MODIFIES SQL DATA SQL SECURITY INVOKER COMMENT 'logs'
BEGIN
  INSERT INTO log (msg) VALUES (m);
END;
CREATE PROCEDURE p_count()
BEGIN
  FOR i IN 1..3 DO
    INSERT INTO log (msg) VALUES (i);
  END FOR;
END;
SET SESSION sql_mode = 'ORACLE';
CREATE PROCEDURE p_plsql AS
BEGIN
  FOR r IN (SELECT msg FROM log) LOOP
    NULL;
  END LOOP;
END;
SET SESSION sql_mode = DEFAULT;
CREATE TRIGGER t_qty BEFORE INSERT ON stamps FOR EACH ROW SET NEW.qty = GREATEST(NEW.qty, 1);
CREATE EVENT e_clean ON SCHEDULE EVERY 1 HOUR STARTS '2031-01-01 00:00:00' DISABLE DO DELETE FROM log WHERE id > 1000;
)";

// The server's own CREATE text of an object (the column that holds it).
std::string ShowCreate(TMyDatabase& db, const std::string& kind, const std::string& name, int column)
{
    // The column is 0-based and depends on the kind: SHOW CREATE has its text in column 1 for
    // tables and views, in 2 for routines, where sql_mode comes first, and in 3 for events, which
    // also show a time zone.
    std::string text;
    ForEachRow(&db, "SHOW CREATE " + kind + " " + QuoteMySqlName(name, 50100),
               [&](TMyQuery& row) { text = row.Text(column); });
    // Without this check two failed reads would give two empty strings, and the comparison in the
    // caller would pass.
    EXPECT_FALSE(text.empty()) << kind << " " << name;
    return text;
}

std::string ServerValue(TMyDatabase& db, const std::string& sql)
{
    // Stays empty when the query gives no row; with several rows the last one wins, so callers ask
    // for a single value.
    std::string value;
    ForEachRow(&db, sql, [&](TMyQuery& row) { value = row.Text(0); });
    return value;
}

class MyCurrentSchema : public MySourceFixture {
protected:
    MyCurrentSchema() : MySourceFixture(kCurrentSchema) {}
};

} // namespace

TEST_F(MyCurrentSchema, ScriptedIntoAFreshDatabaseTheServerShowsTheSameObjects)
{
    // Compares what the server shows and not the two models. A property that the reader overlooks
    // would be missing from both models and go unnoticed there, but it shows up in the CREATE
    // text.
    TScratchDatabase target(kTarget);
    auto dst = OpenAdmin(kTarget);
    dst->GetTables()->Refresh();
    TMyDatabase& src = *FSourceDb;
    ASSERT_EQ(src.Tables()->Count(), 3);
    for (int i = 0; i < src.Tables()->Count(); ++i) {
        TMyTable* copy = dst->Tables()->Add();
        copy->Assign(*src.Tables()->GetItem(i));
        // Save refuses a table with entries in this list, as the next test shows; checking it
        // first names the clause in the failure message.
        EXPECT_EQ(copy->Uncarried, std::vector<std::string>{}) << copy->GetName();
        copy->Save();
    }
    for (TMyStoredObjects* from : {static_cast<TMyStoredObjects*>(src.GetFunctions()),
                                   static_cast<TMyStoredObjects*>(src.GetProcedures())}) {
        TMyStoredObjects* to = from->IsFunctions() ? static_cast<TMyStoredObjects*>(dst->GetFunctions())
                                                   : static_cast<TMyStoredObjects*>(dst->GetProcedures());
        for (int i = 0; i < from->Count(); ++i) {
            auto* copy = static_cast<TMyStoredObject*>(to->Add());
            copy->Assign(*from->GetItem(i));
            copy->Save();
        }
    }
    // v_both joins the other two views, so it must be created last.
    for (const char* name : {"v_stamps", "v_places", "v_both"}) {
        auto* copy = static_cast<TMyView*>(dst->GetViews()->Add());
        copy->Assign(*src.GetViews()->FindByName(name));
        copy->Save();
    }
    for (int i = 0; i < src.GetEvents()->Count(); ++i) {
        auto* copy = static_cast<TMyEvent*>(dst->GetEvents()->Add());
        copy->Assign(*src.GetEvents()->GetItem(i));
        copy->Save();
    }

    // The server is the reader: its CREATE text of every object is the source's.
    for (const char* table : {"stamps", "places", "log"})
        EXPECT_EQ(ShowCreate(*dst, "TABLE", table, 1), ShowCreate(src, "TABLE", table, 1));
    for (const char* view : {"v_stamps", "v_places", "v_both"})
        EXPECT_EQ(ShowCreate(*dst, "VIEW", view, 1), ShowCreate(src, "VIEW", view, 1));
    EXPECT_EQ(ShowCreate(*dst, "FUNCTION", "f_total", 2), ShowCreate(src, "FUNCTION", "f_total", 2));
    // The body of p_plsql is valid only under the ORACLE mode and the FOR loop of p_count only
    // outside it, so each copy must be created under the mode of its source.
    for (const char* procedure : {"p_log", "p_count", "p_plsql"})
        EXPECT_EQ(ShowCreate(*dst, "PROCEDURE", procedure, 2), ShowCreate(src, "PROCEDURE", procedure, 2));
    // A trigger's statement keeps the layout it was typed in; what the server holds of it is equal.
    const auto trigger = [](TMyDatabase& db) {
        // CONCAT_WS skips NULL values, where CONCAT would turn the whole text into NULL.
        // DATABASE() limits the rows to the connection's own database, so one query serves both
        // sides; the schema name is left out because it differs.
        return ServerValue(db, "SELECT CONCAT_WS('|', TRIGGER_NAME, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, "
                               "ACTION_ORDER, ACTION_STATEMENT, ACTION_TIMING, SQL_MODE, DEFINER, "
                               "CHARACTER_SET_CLIENT, COLLATION_CONNECTION, DATABASE_COLLATION) "
                               "FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()");
    };
    EXPECT_EQ(trigger(*dst), trigger(src));
    // Two empty results would be equal as well, so the source has to show that there is a trigger
    // to compare.
    EXPECT_NE(trigger(src), "");
    EXPECT_EQ(ShowCreate(*dst, "EVENT", "e_clean", 3), ShowCreate(src, "EVENT", "e_clean", 3));
}

TEST_F(MyCurrentSchema, WhatTheModelCannotCarryStopsTheCopyByName)
{
    TMyDatabase& src = *FSourceDb;
    // The period clause is what the message below names; the invisible column, the key comment and
    // the engine option are not mentioned in it.
    src.ExecuteScript("CREATE TABLE odd (id INT NOT NULL, secret INT INVISIBLE, s DATE NOT NULL, e DATE NOT NULL, "
                      "KEY ix (id) COMMENT 'why', PERIOD FOR p (s, e)) ENGINE=Aria PAGE_CHECKSUM=1;");
    // The table was created after the fixture had loaded the database, so the collection does not
    // know it yet.
    src.GetTables()->Refresh();
    TScratchDatabase target(kTarget);
    auto dst = OpenAdmin(kTarget);
    dst->GetTables()->Refresh();
    TMyTable* copy = dst->Tables()->Add();
    // Assign itself does not refuse the table; the error is expected from Save.
    copy->Assign(*src.Tables()->FindByName("odd"));
    try {
        copy->Save();
        FAIL() << "copied";
    } catch (const EMySQLUncarried& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Table odd cannot be created as its source stands: PERIOD FOR `p` (`s`, `e`) is not carried.");
    }
    // Save must stop before it sends anything: the target is still empty, with no table made
    // without its period.
    EXPECT_EQ(ServerValue(*dst, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + kTarget + "'"),
              "0");
}

TEST_F(MyCurrentSchema, SizesAndCountersAreReadAsTheServerHoldsThem)
{
    TMyDatabase& src = *FSourceDb;
    // Asks the server for one value of a table as text, so the model's numbers are compared as
    // strings and no conversion in the test can cut them.
    const auto schemaValue = [&](const std::string& column, const std::string& table) {
        return ServerValue(src, "SELECT " + column + " FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                    kSource + "' AND TABLE_NAME = '" + table + "'");
    };
    TMyTable* stamps = src.Tables()->FindByName("stamps");
    TMyTable* log = src.Tables()->FindByName("log");
    EXPECT_EQ(std::to_string(stamps->NextAutoIncrement), schemaValue("AUTO_INCREMENT", "stamps"));
    // 5000000000 lies above 2^32 = 4294967296; cut to 32 bits it would read 705032704.
    EXPECT_EQ(stamps->Options().AutoIncrement(), 5000000000);
    const std::string maxData = schemaValue("MAX_DATA_LENGTH", "log");
    // Makes the comparison below meaningful: with a limit under 2^31, a signed 32-bit field would
    // pass it too.
    EXPECT_GT(std::stoull(maxData), 1ull << 31);
    EXPECT_EQ(std::to_string(log->MaxDataLength), maxData);
    // The server keeps at most 2^32 - 1 rows as the limit.
    EXPECT_NE(schemaValue("CREATE_OPTIONS", "log").find("max_rows=" + std::to_string(log->Options().MaxRows())),
              std::string::npos);
    // The schema asks for 2^32 rows and the server keeps 4294967295, still more than a signed
    // 32-bit number can hold.
    EXPECT_GT(log->Options().MaxRows(), std::int64_t{1} << 31);
    EXPECT_EQ(std::to_string(log->DataLength), schemaValue("DATA_LENGTH", "log"));
}

TEST_F(MyCurrentSchema, RoutineDependenciesNameTablesCalledLikeFunctionsAndWhatCouldNotBeRead)
{
    TMyDatabase& db = *FSourceDb;
    TMyDepList usedBy, uses;
    // INSERT INTO log (msg) looks like a call of the SQL function LOG; the analysis must take it
    // as the table.
    db.GetProcedures()->FindByName("p_log")->GetDependencies(&usedBy, &uses, false);
    EXPECT_EQ(Names(uses), (std::vector<std::string>{"0:log"})) << (uses.empty() ? "" : uses[0]->Note);
    uses.clear();
    // A caller that wants only one direction may pass null for the other list.
    db.GetProcedures()->FindByName("p_count")->GetDependencies(nullptr, &uses, false);
    EXPECT_EQ(Names(uses), (std::vector<std::string>{"0:log"})) << (uses.empty() ? "" : uses[0]->Note);
    // A body of the server's ORACLE mode is no statement of the grammar: named, not guessed at.
    uses.clear();
    db.GetProcedures()->FindByName("p_plsql")->GetDependencies(nullptr, &uses, false);
    // Must stop the test when nothing was found, since the next lines read the first entry. That
    // entry names the routine itself, with the reason in its note.
    ASSERT_FALSE(uses.empty());
    EXPECT_EQ(uses[0]->ObjectType, kMyObjUnread);
    EXPECT_EQ(uses[0]->ObjectName, "p_plsql");
    // Compares the message only up to the position, so the exact spot where the parser gives up is
    // left open.
    EXPECT_NE(uses[0]->Note.find("The definition of p_plsql could not be analysed (Syntax error at position"),
              std::string::npos)
        << uses[0]->Note;
}
