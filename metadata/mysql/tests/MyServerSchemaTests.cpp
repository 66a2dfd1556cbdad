// A schema holding every column type, default kind, key kind, table option and stored-object
// clause the MariaDB test server offers, copied through the layer into a fresh database: the
// server's own SHOW CREATE of each object, with the sql_mode and character set it was made
// under, is the same in both, or the copy stopped naming the object. The types come from the
// server's own help tables, each spelling tried on the server; what it accepts is a column.
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyHost.h"
#include "metadata/mysql/MyStatementAnalyser.h"
#include "metadata/mysql/tests/MyTestEnv.h"
#include "platform/base/Utf.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

using namespace orvex;
using namespace orvex::testing;

namespace {

// Checks, against a live MariaDB server, that objects read through the metadata layer can be
// written back without change. Each test builds its objects with plain SQL, lets the layer read
// them, makes copies with Assign followed by Save or Apply, or by running the text the layer
// shows, and then asks the server itself to describe both sides. The last test instead compares
// the dependencies read out of stored objects with expected lists. The small query helpers come
// first because every test leans on them, and most database and account names end in or contain
// this process id, so that runs at the same time keep apart.
const std::string kPid = std::to_string(::getpid());

// Fetches a whole result into memory as text, one vector for each row, by collecting the rows
// ForEachRow hands to the callback. The result no longer depends on the query, so callers may run
// further statements on the same connection while they walk through it.
std::vector<std::vector<std::string>> Rows(TMyDatabase& db, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    ForEachRow(&db, sql, [&](TMyQuery& row) {
        std::vector<std::string> values;
        // A NULL becomes the text <null>, which keeps it apart from an empty string when two
        // results are compared. A column whose real text is <null> would look the same as a NULL.
        for (int i = 0; i < row.FieldCount(); ++i)
            values.push_back(row.IsNullValue(i) ? "<null>" : row.Text(i));
        rows.push_back(std::move(values));
    });
    return rows;
}

// Gives the first column of the first row, for queries that answer with one value. No row at all
// and an empty text both come back as an empty string, so a caller who must tell them apart should
// use Rows; a NULL comes back as <null>.
std::string Value(TMyDatabase& db, const std::string& sql)
{
    const auto rows = Rows(db, sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

// Uses the server as a yes-or-no judge of a statement. The error text is dropped, so this suits
// probes where a refusal is a normal answer; a statement that must succeed is better sent
// directly, where its exception is seen. A statement that runs keeps its effect.
bool Runs(TMyDatabase& db, const std::string& sql)
{
    try {
        db.ExecuteSQL(sql);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Runs of blanks and line breaks as one blank: a trigger's text keeps the layout it was typed in.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Each blank, tab or line break counts as blank, and one is kept only after a character
        // that is not blank. So a, CR, LF, two spaces, b turns into "a b": the CR is written as a
        // space and the next three are skipped. Blanks inside quoted literals shrink in the same
        // way, so the result is for comparing and not for running.
        const bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    // The loop can leave one blank at the end, since a blank is written before it is known whether
    // more text follows. Text made of blanks alone is already empty here, because leading blanks
    // are not written at all.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// What the server shows of an object: its SHOW CREATE row without the object's name, the
// trigger's typed text on one line.
std::string ShowCreate(TMyDatabase& db, const std::string& kind, const std::string& name)
{
    // The name is quoted as an identifier, so names with dots, blanks or back-quotes work, while
    // kind is pasted in as it stands and has to be the words SHOW CREATE expects, such as TABLE or
    // PACKAGE BODY.
    const auto rows = Rows(db, "SHOW CREATE " + kind + " " + QuoteMySqlName(name, 50100));
    if (rows.empty())
        return "<missing>";
    std::vector<std::string> row = rows[0];
    // SHOW CREATE TRIGGER returns the name, the sql_mode, the statement, three character set and
    // collation columns and then the creation time. Keeping six columns cuts the time, which would
    // differ between source and copy, and index 2 is the statement.
    if (kind == "TRIGGER") {
        row.resize(6);  // without the creation time
        row[2] = OneLine(row[2]);
    }
    std::string out;
    // Column 0 is the object's name and is skipped; the name still occurs inside the CREATE text.
    // The other columns, one to a line, hold that text and, for stored objects, the sql_mode and
    // character set, so a copy made under a different mode is reported as a difference even when
    // its text agrees.
    for (std::size_t i = 1; i < row.size(); ++i)
        out += row[i] + "\n";
    return out;
}

// The column types the server documents in its help tables, each spelling as the server accepts
// it as a column (bare, with a length, or with a value list), under the given sql_mode; the
// spellings accepted under the default mode are left out of another mode's list.
std::vector<std::string> ServerTypeSpellings(TMyDatabase& db, const std::string& mode,
                                             const std::set<std::string>& skip = {})
{
    // Works in two passes: first it collects the type names from the help topics, then it probes
    // each name with a temporary table under the requested mode. The mode is pasted between single
    // quotes, so it has to be a plain mode list without quotes of its own.
    std::vector<std::string> names;
    for (const auto& row : Rows(db, "SELECT t.name FROM mysql.help_topic t JOIN mysql.help_category c "
                                    "ON c.help_category_id = t.help_category_id WHERE c.name = 'Data Types' "
                                    "ORDER BY t.name")) {
        std::string name = row[0];
        // Cuts a title down to the type name: a topic called "INET6 Data Type" would give "INET6".
        // A title without that phrase stays whole.
        if (const auto at = name.find(" Data Type"); at != std::string::npos)
            name.erase(at);
        // Keeps titles made of capitals, digits and blanks, the look of a type name. Titles with
        // small letters or punctuation are articles or notes and would make no column definition.
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
        });
        if (plain && !name.empty())
            names.push_back(name);
    }
    // Guards against help tables that are empty or not filled in. Without it the list would come
    // out short and the tests built on it would pass while covering almost nothing.
    EXPECT_GT(names.size(), 40u) << "the help tables list the data types";
    std::vector<std::string> spellings;
    db.ExecuteSQL("SET SESSION sql_mode = '" + mode + "'");
    for (const std::string& name : names) {
        // Tries the bare name first, then a length, then a value list, and stops at the first form
        // the server takes, so a name gives at most one spelling. VARCHAR is refused bare and
        // becomes VARCHAR(10); ENUM is refused bare and with a length and becomes ENUM('a','b').
        for (const char* suffix : {"", "(10)", "('a','b')"}) {
            const std::string spelling = name + suffix;
            // OR REPLACE lets one probe follow another without a DROP in between, and a temporary
            // table stays private to this session.
            if (Runs(db, "CREATE OR REPLACE TEMPORARY TABLE type_probe (c " + spelling + ")")) {
                // A skipped spelling still ends the search for its name. Otherwise a type already
                // known in its bare form would be tried again with a length and come back as if it
                // were new.
                if (!skip.count(spelling))
                    spellings.push_back(spelling);
                break;
            }
        }
    }
    // IF EXISTS covers the case where no probe succeeded and there is no table to drop.
    db.ExecuteSQL("DROP TEMPORARY TABLE IF EXISTS type_probe");
    // The mode belongs to the session, which the caller goes on using to build its schema, so it
    // has to return to the default here.
    db.ExecuteSQL("SET SESSION sql_mode = DEFAULT");
    return spellings;
}

// Columns, keys, table options, views, routines, triggers and events; partly made under other
// sql_modes and another time zone.
const char* const kSchema = R"(
CREATE TABLE defaults_kinds (
  id INT(8) UNSIGNED ZEROFILL NOT NULL AUTO_INCREMENT,
  i_neg INT DEFAULT -5,
  d_num DECIMAL(8,3) NOT NULL DEFAULT 12.500,
  f_dbl DOUBLE DEFAULT 1.5e3,
  f_float FLOAT(7,2) UNSIGNED DEFAULT 2.25,
  s_lit VARCHAR(30) CHARACTER SET latin1 COLLATE latin1_german1_ci DEFAULT 'it''s a \\ path',
  s_empty CHAR(5) NOT NULL DEFAULT '',
  s_bin VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT 'Bin',
  e_val ENUM('x','y''z') CHARACTER SET ascii COLLATE ascii_bin DEFAULT 'y''z',
  set_val SET('a','b','c') DEFAULT 'a,c',
  b_bits BIT(5) DEFAULT b'10101',
  bin_hex VARBINARY(4) DEFAULT x'00ff',
  t_text TEXT DEFAULT 'text''s default',
  t_tiny TINYTEXT DEFAULT NULL,
  t_medium MEDIUMTEXT CHARACTER SET latin1 DEFAULT '',
  b_blob BLOB DEFAULT 'blob default',
  j_json JSON DEFAULT '{"a": 1}',
  ip4 INET4 DEFAULT '10.0.0.1',
  ip6 INET6 NOT NULL DEFAULT '::1',
  uid UUID DEFAULT '00000000-0000-0000-0000-000000000042',
  e_expr INT DEFAULT (1 + 1),
  e_func VARCHAR(36) DEFAULT (uuid()),
  dt_now DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3),
  ts_null TIMESTAMP NULL DEFAULT NULL,
  ts_zero TIMESTAMP NOT NULL DEFAULT '2001-02-03 04:05:06',
  d_date DATE DEFAULT '2024-02-29',
  y_year YEAR DEFAULT 2024,
  tm TIME(2) DEFAULT '-01:02:03.40',
  g_virtual INT AS (i_neg * 2) VIRTUAL,
  g_stored VARCHAR(40) AS (CONCAT(s_bin, '!')) PERSISTENT COMMENT 'generated',
  chk INT DEFAULT 1 CHECK (chk > 0),
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='every default kind';
CREATE TABLE key_kinds (
  id INT NOT NULL,
  code VARCHAR(20) NOT NULL,
  body TEXT,
  doc VARCHAR(200),
  pos POINT NOT NULL,
  ref_id INT,
  ref_code VARCHAR(20),
  PRIMARY KEY pk_named (id, code),
  UNIQUE KEY uk_code (code),
  UNIQUE INDEX uk_pair (ref_code, id),
  KEY ix_prefix (doc(10), code DESC),
  INDEX ix_body (body(12)),
  FULLTEXT KEY ft_doc (doc, body),
  SPATIAL KEY sp_pos (pos),
  KEY ix_ref (ref_id, ref_code),
  CONSTRAINT fk_self FOREIGN KEY (ref_id, ref_code) REFERENCES key_kinds (id, code) ON DELETE SET NULL ON UPDATE CASCADE,
  CONSTRAINT chk_code CHECK (code <> '')
) ENGINE=InnoDB;
CREATE TABLE fk_actions (
  id INT NOT NULL PRIMARY KEY,
  k_id INT, k_code VARCHAR(20),
  d_id INT(8) UNSIGNED,
  CONSTRAINT fk_restrict FOREIGN KEY (k_id, k_code) REFERENCES key_kinds (id, code) ON DELETE RESTRICT ON UPDATE NO ACTION,
  FOREIGN KEY (d_id) REFERENCES defaults_kinds (id) ON DELETE CASCADE
) ENGINE=InnoDB;
CREATE TABLE opt_myisam (id INT NOT NULL, v CHAR(10), PRIMARY KEY (id)) ENGINE=MyISAM AVG_ROW_LENGTH=100
  CHECKSUM=1 DELAY_KEY_WRITE=1 PACK_KEYS=1 MAX_ROWS=1000 MIN_ROWS=10 ROW_FORMAT=FIXED COMMENT='myisam options';
CREATE TABLE opt_dynamic (id INT) ENGINE=InnoDB ROW_FORMAT=DYNAMIC;
CREATE TABLE opt_redundant (id INT) ENGINE=InnoDB ROW_FORMAT=REDUNDANT AUTO_INCREMENT=77;
CREATE TABLE opt_compact (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB ROW_FORMAT=COMPACT AUTO_INCREMENT=77;
CREATE TABLE opt_compressed (id INT) ENGINE=InnoDB ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=8;
CREATE TABLE opt_stats (id INT) ENGINE=InnoDB STATS_PERSISTENT=1 STATS_AUTO_RECALC=0 STATS_SAMPLE_PAGES=5;
CREATE TABLE opt_memory (id INT, KEY (id)) ENGINE=MEMORY;
CREATE TABLE opt_csv (id INT NOT NULL, v VARCHAR(10) NOT NULL) ENGINE=CSV;
CREATE TABLE opt_aria (id INT) ENGINE=Aria PAGE_CHECKSUM=1 TRANSACTIONAL=1;
CREATE TABLE m1 (id INT) ENGINE=MyISAM;
CREATE TABLE m2 (id INT) ENGINE=MyISAM;
CREATE TABLE opt_merge (id INT) ENGINE=MRG_MyISAM UNION=(m1,m2);
CREATE TABLE opt_merge_insert (id INT) ENGINE=MRG_MyISAM UNION=(m1,m2) INSERT_METHOD=LAST;
CREATE SEQUENCE seq1 START WITH 10 INCREMENT BY 5;
CREATE TABLE versioned (id INT) WITH SYSTEM VERSIONING;
CREATE TABLE parts (id INT NOT NULL) PARTITION BY HASH (id) PARTITIONS 2;
CREATE TABLE invisible_col (id INT, secret INT NOT NULL DEFAULT 3 INVISIBLE, hidden VARCHAR(5) INVISIBLE);
CREATE TABLE compressed_col (id INT, note TEXT COMPRESSED);
CREATE TABLE long_unique (t TEXT, UNIQUE KEY uk (t));
CREATE TABLE hash_key (id INT, KEY ix (id) USING HASH) ENGINE=MEMORY;
CREATE TABLE key_comment (id INT NOT NULL, v VARCHAR(10), PRIMARY KEY (id) USING BTREE COMMENT 'the key',
  KEY ix (id) COMMENT 'why', UNIQUE KEY uk USING BTREE (v) KEY_BLOCK_SIZE=4);
CREATE TABLE ignored_key (id INT, KEY ix (id) IGNORED);
CREATE TABLE periods (id INT, s DATE NOT NULL, e DATE NOT NULL, PERIOD FOR p(s, e));

CREATE ALGORITHM=MERGE SQL SECURITY INVOKER VIEW v_merge AS SELECT id, code FROM key_kinds WHERE id > 0
  WITH LOCAL CHECK OPTION;
CREATE ALGORITHM=TEMPTABLE VIEW v_temptable (k, n) AS SELECT code, COUNT(*) FROM key_kinds GROUP BY code;
CREATE VIEW v_cte AS WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r;
CREATE VIEW v_on_view AS SELECT k FROM v_temptable;
CREATE VIEW v_cascaded AS SELECT id FROM v_merge WHERE id < 100 WITH CASCADED CHECK OPTION;
SET SESSION sql_mode = 'PIPES_AS_CONCAT,ANSI_QUOTES';
CREATE VIEW "v_ansi" AS SELECT "code" || '!' AS c FROM key_kinds;
SET SESSION sql_mode = DEFAULT;

CREATE FUNCTION f_every(a TINYINT UNSIGNED, b VARCHAR(10) CHARSET latin1, c DECIMAL(6,2), d ENUM('p','q'), e DATETIME(3))
  RETURNS VARCHAR(60) CHARSET utf8mb4 COLLATE utf8mb4_bin DETERMINISTIC NO SQL SQL SECURITY INVOKER
  COMMENT 'every clause' RETURN CONCAT_WS('/', a, b, c, d, e);
CREATE PROCEDURE p_every(IN a INT, OUT b VARCHAR(40), INOUT c BIGINT) LANGUAGE SQL NOT DETERMINISTIC
  MODIFIES SQL DATA SQL SECURITY DEFINER COMMENT 'in, out, inout'
BEGIN
  DECLARE EXIT HANDLER FOR SQLEXCEPTION RESIGNAL;
  WITH w AS (SELECT id FROM key_kinds) SELECT COUNT(*) + c INTO c FROM w;
  SET b = NOW(6);
  INSERT INTO opt_myisam (id, v) VALUES (a, 'x');
END;
CREATE FUNCTION f_reads() RETURNS INT READS SQL DATA RETURN (SELECT COUNT(*) FROM defaults_kinds);
CREATE FUNCTION f_contains() RETURNS INT CONTAINS SQL RETURN 1;
CREATE AGGREGATE FUNCTION f_sum(x INT) RETURNS INT
BEGIN
  DECLARE s INT DEFAULT 0;
  DECLARE CONTINUE HANDLER FOR NOT FOUND RETURN s;
  LOOP
    FETCH GROUP NEXT ROW;
    SET s = s + x;
  END LOOP;
END;
SET SESSION sql_mode = '';
CREATE PROCEDURE p_loose(OUT r VARCHAR(10))
BEGIN
  DECLARE v VARCHAR(3);
  SET v = 'abcdef';
  SET r = v;
END;
SET SESSION sql_mode = 'ORACLE';
CREATE PROCEDURE p_oracle(a IN INT, b OUT VARCHAR) AS
BEGIN
  b := 'o' || a;
END;
SET SESSION sql_mode = 'ANSI_QUOTES,PIPES_AS_CONCAT';
CREATE FUNCTION "f_ansi"(s VARCHAR(10)) RETURNS VARCHAR(20) DETERMINISTIC RETURN s || '!';
SET SESSION sql_mode = DEFAULT;

CREATE TRIGGER `t_bi_1` BEFORE INSERT ON `opt_myisam` FOR EACH ROW SET NEW.v = CONCAT('1', NEW.v);
CREATE TRIGGER `t_bi_2` BEFORE INSERT ON `opt_myisam` FOR EACH ROW SET NEW.v = CONCAT('2', NEW.v);
CREATE TRIGGER `t_au` AFTER UPDATE ON `defaults_kinds` FOR EACH ROW BEGIN
  INSERT INTO opt_csv VALUES (NEW.i_neg, 'u');
END;
CREATE TRIGGER `t_bd` BEFORE DELETE ON `key_kinds` FOR EACH ROW SET @deleted = OLD.id;
CREATE TRIGGER `t_bu` BEFORE UPDATE ON `opt_memory` FOR EACH ROW SET NEW.id = OLD.id + 1;
SET SESSION sql_mode = '';
CREATE TRIGGER `t_ai_loose` AFTER INSERT ON `opt_memory` FOR EACH ROW SET @x = NEW.id;
SET SESSION sql_mode = DEFAULT;

CREATE EVENT e_every ON SCHEDULE EVERY 2 HOUR STARTS '2031-01-01 00:00:00' ENDS '2032-01-01 00:00:00'
  ON COMPLETION PRESERVE ENABLE COMMENT 'every' DO DELETE FROM opt_myisam;
CREATE EVENT e_at ON SCHEDULE AT '2033-05-01 10:00:00' ON COMPLETION NOT PRESERVE DISABLE DO DELETE FROM opt_myisam;
CREATE EVENT e_slave ON SCHEDULE EVERY '1:30' HOUR_MINUTE STARTS '2031-01-01 00:00:00' DISABLE ON SLAVE
  DO BEGIN DELETE FROM opt_myisam; END;
SET SESSION time_zone = '+05:00';
SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES';
CREATE EVENT e_zone ON SCHEDULE AT '2034-01-01 00:00:00' DISABLE DO SET @p = 'a\b';
SET SESSION sql_mode = DEFAULT;
SET SESSION time_zone = DEFAULT;
)";

// The objects the layer cannot hold, each stopped by name.
const std::set<std::string> kStoppedTables = {"compressed_col", "long_unique", "parts", "periods", "versioned"};

// The order follows the dependencies, because CREATE VIEW needs the views and tables it reads to
// exist: v_on_view reads v_temptable and v_cascaded reads v_merge. A new view belongs after
// whatever it selects from.
const char* const kViewsInOrder[] = {"v_merge", "v_temptable", "v_cte", "v_on_view", "v_cascaded", "v_ansi"};

} // namespace

// Runs in stages that build on each other: make the source schema, load it, copy it object by
// object, compare the server's descriptions, call the routines on both sides, make one save fail,
// and run the shown texts in a third database. Most checks are EXPECT, so one bad object does not
// hide the rest.
TEST(MyServerSchema, EveryObjectComesBackAsTheServerHoldsItOrStopsByName)
{
    const std::string srcName = "orvex_every_src_" + kPid, dstName = "orvex_every_dst_" + kPid,
                      shownName = "orvex_every_shown_" + kPid;
    TScratchDatabase srcScratch(srcName), dstScratch(dstName), shownScratch(shownName);
    auto src = OpenAdmin(srcName);

    // Every type the server documents and accepts, as columns; under the default mode and under
    // ORACLE (where more spellings are types).
    const std::vector<std::string> types = ServerTypeSpellings(*src, "STRICT_TRANS_TABLES");
    // The spellings already accepted under STRICT_TRANS_TABLES are passed as the skip set, so this
    // list holds just what ORACLE mode adds. The two lists share no spelling.
    const std::vector<std::string> oracleTypes =
        ServerTypeSpellings(*src, "ORACLE", std::set<std::string>(types.begin(), types.end()));
    // An empty list would build a table without columns below and fail with a syntax error that
    // hides the cause.
    ASSERT_FALSE(oracleTypes.empty());
    std::string script = "CREATE TABLE every_type (";
    // Numbers the columns so that types never have to serve as names. With BIGINT first and BIT
    // second the text runs "c00 BIGINT, c01 BIT"; the comma is written before every column but the
    // first.
    for (std::size_t i = 0; i < types.size(); ++i)
        script += fmt::format("{}c{:02} {}", i ? ", " : "", i, types[i]);
    // The second table has to be made in the mode its types were accepted in. ORACLE mode also
    // includes ANSI_QUOTES, which is why the double-quoted table name is an identifier here and
    // not a string.
    script += ") ENGINE=InnoDB;\nSET SESSION sql_mode = 'ORACLE';\nCREATE TABLE \"oracle_types\" (";
    for (std::size_t i = 0; i < oracleTypes.size(); ++i)
        script += fmt::format("{}o{:02} {}", i ? ", " : "", i, oracleTypes[i]);
    // kSchema is appended right after this text and starts with objects meant for the default
    // mode, so the mode is reset first.
    script += ");\nSET SESSION sql_mode = DEFAULT;\n";
    // Everything runs as one script on one session, because kSchema switches sql_mode and
    // time_zone between statements and each stored object keeps the mode it was made under.
    // Running the pieces on separate connections would lose those settings.
    src->ExecuteScript(script + kSchema);
    // The types the server's plugins add are among the documented ones.
    std::set<std::string> dataTypes;
    for (const auto& row : Rows(*src, "SELECT DISTINCT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                                          srcName + "' AND TABLE_NAME IN ('every_type', 'oracle_types')"))
        dataTypes.insert(row[0]);
    // Compares the active data type plugins with the types that really became columns. The names
    // are lowered because DATA_TYPE is written in small letters and the set lookup is exact. A
    // plugin type without a help topic of its own is reported by name here.
    for (const auto& row : Rows(*src, "SELECT LOWER(PLUGIN_NAME) FROM information_schema.PLUGINS "
                                      "WHERE PLUGIN_TYPE = 'DATA TYPE' AND PLUGIN_STATUS = 'ACTIVE'"))
        EXPECT_TRUE(dataTypes.count(row[0])) << row[0];
    // A floor on the number of distinct types, in case both the help topics and the plugin list
    // come back thin. Synonyms share one DATA_TYPE, so this count can be well below the number of
    // columns.
    EXPECT_GE(dataTypes.size(), 25u);

    // The schema was made by a script, outside the layer's objects, so the table list is refreshed
    // and the details are loaded before anything is read from Tables.
    src->GetTables()->Refresh();
    src->Load();
    TMyTables& tables = *src->Tables();

    // The copy.
    auto dst = OpenAdmin(dstName);
    // Tables are saved in the order of the source collection, which need not follow the foreign
    // keys: fk_actions refers to key_kinds and may come before it. With the checks on, the server
    // would refuse the earlier table.
    dst->ExecuteSQL("SET SESSION foreign_key_checks = 0");
    dst->GetTables()->Refresh();
    std::map<std::string, std::string> stopped;
    for (int i = 0; i < tables.Count(); ++i) {
        TMyTable* copy = dst->Tables()->Add();
        // The copy is a new item owned by the target's collection, filled from the source item,
        // and Save then writes it to the target database. The source item stays as it was and is
        // read again in the comparisons below.
        copy->Assign(*tables.GetItem(i));
        try {
            copy->Save();
        } catch (const EMySQLUncarried& e) {
            // Refusals are kept by table name and judged later against kStoppedTables. Any other
            // exception is a failure at once, and in both cases the loop goes on to the next
            // table.
            stopped[copy->GetName()] = e.what();
        } catch (const Exception& e) {
            ADD_FAILURE() << copy->GetName() << ": " << e.what();
        }
    }
    // Copies the named items in the order given, which the caller uses to put views after what
    // they read. Unlike the table loop it expects no refusals, so an object that the layer cannot
    // carry counts as a failure here.
    const auto copyItems = [&](TMyMetaItemsCollection& from, TMyMetaItemsCollection& to,
                               const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            TMyMetaItem* source = from.FindByName(name);
            // ASSERT leaves just this lambda, not the whole test: the names after an absent one
            // are not copied, but the calls and comparisons that follow still run.
            ASSERT_NE(source, nullptr) << name;
            auto* copy = static_cast<TMyMetaItem*>(to.Add());
            copy->Assign(*source);
            try {
                copy->Save();
            } catch (const Exception& e) {
                ADD_FAILURE() << name << ": " << e.what();
            }
        }
    };
    // Returns the names by value, so a caller can go through them while items are added, looked up
    // or loaded, without holding on to the collection.
    const auto names = [](TMyMetaItemsCollection& c) {
        std::vector<std::string> out;
        for (int i = 0; i < c.Count(); ++i)
            out.push_back(c.GetItem(i)->GetName());
        return out;
    };
    // Stored objects come after the tables because CREATE VIEW checks what it selects from. Views
    // take the fixed dependency order, while the other kinds can go in collection order, since
    // their bodies are not resolved when they are made.
    copyItems(*src->GetFunctions(), *dst->GetFunctions(), names(*src->GetFunctions()));
    copyItems(*src->GetProcedures(), *dst->GetProcedures(), names(*src->GetProcedures()));
    copyItems(*src->GetViews(), *dst->GetViews(), std::vector<std::string>(std::begin(kViewsInOrder), std::end(kViewsInOrder)));
    copyItems(*src->GetEvents(), *dst->GetEvents(), names(*src->GetEvents()));

    // The server is the reader: each object's SHOW CREATE, sql_mode and character set.
    std::set<std::string> stoppedNames;
    // A refusal counts as proper under three conditions: the table is one of those expected, the
    // message names it in the agreed wording, and nothing of it exists in the target. The last one
    // catches a table that was created and then reported as refused.
    for (const auto& [name, message] : stopped) {
        stoppedNames.insert(name);
        EXPECT_TRUE(kStoppedTables.count(name)) << message;
        EXPECT_NE(message.find("Table " + name + " cannot be created"), std::string::npos) << message;
        EXPECT_EQ(Value(*dst, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                              "AND TABLE_NAME = '" + name + "'"), "0") << name;
    }
    // The loop above finds refusals that were not expected. This equality also finds the opposite,
    // a table listed in kStoppedTables that was copied after all, so the list has to be changed
    // whenever the layer learns to carry one of them.
    EXPECT_EQ(stoppedNames, kStoppedTables);
    for (int i = 0; i < tables.Count(); ++i) {
        TMyTable* table = tables.GetItem(i);
        if (stoppedNames.count(table->GetName()))
            continue;
        // Both sides are read back from the server and not from the layer's objects, so a property
        // the layer fails to read as well as to write still shows up as a difference.
        EXPECT_EQ(ShowCreate(*dst, "TABLE", table->GetName()), ShowCreate(*src, "TABLE", table->GetName()));
        // Triggers have no copy step of their own: they hang on the table item, and saving the
        // table has to have made them. Walking the source's triggers finds each one that did not
        // arrive.
        for (int t = 0; t < table->Triggers()->Count(); ++t) {
            const std::string trigger = table->Triggers()->GetItem(t)->GetName();
            EXPECT_EQ(ShowCreate(*dst, "TRIGGER", trigger), ShowCreate(*src, "TRIGGER", trigger));
        }
    }
    // SHOW CREATE TRIGGER does not tell the order of triggers that fire on the same event, so the
    // catalog is asked for it. t_bi_1 and t_bi_2 should read t_bi_1:1 and t_bi_2:2. The order
    // matters to the data: inserting x gives 21x, and 12x if the two change places.
    const std::string triggerOrder = "SELECT GROUP_CONCAT(TRIGGER_NAME, ':', ACTION_ORDER ORDER BY TRIGGER_NAME) "
                                     "FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()";
    EXPECT_EQ(Value(*dst, triggerOrder), Value(*src, triggerOrder));
    // Pins the number of triggers kSchema makes. Without it two empty trigger lists would compare
    // as equal above.
    EXPECT_EQ(Value(*src, "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()"), "6");
    for (const std::string& name : names(*src->GetFunctions()))
        EXPECT_EQ(ShowCreate(*dst, "FUNCTION", name), ShowCreate(*src, "FUNCTION", name));
    for (const std::string& name : names(*src->GetProcedures()))
        EXPECT_EQ(ShowCreate(*dst, "PROCEDURE", name), ShowCreate(*src, "PROCEDURE", name));
    for (const char* name : kViewsInOrder)
        EXPECT_EQ(ShowCreate(*dst, "VIEW", name), ShowCreate(*src, "VIEW", name));
    // Pins the number of events in the same way: the loop below goes over the names the layer
    // found, so with an empty collection it would check nothing.
    EXPECT_EQ(src->GetEvents()->Count(), 4);
    for (const std::string& name : names(*src->GetEvents()))
        EXPECT_EQ(ShowCreate(*dst, "EVENT", name), ShowCreate(*src, "EVENT", name));

    // Routines behave in the copy as in the source, each under its own mode.
    for (TMyDatabase* db : {src.get(), dst.get()}) {
        // p_loose was made with an empty sql_mode, where putting abcdef into a VARCHAR(3) cuts it
        // to abc. If the copy had been made under a strict mode, the same call would raise an
        // error.
        db->ExecuteSQL("CALL p_loose(@r)");
        EXPECT_EQ(Value(*db, "SELECT @r"), "abc");
        // In the ORACLE mode of p_oracle the || operator joins strings, so 7 gives o7. Under the
        // default mode || means OR, and the copy would return something else or not compile at
        // all.
        db->ExecuteSQL("CALL p_oracle(7, @o)");
        EXPECT_EQ(Value(*db, "SELECT @o"), "o7");
        EXPECT_EQ(Value(*db, "SELECT f_ansi('x')"), "x!");
        // Feeds the rows 1 to 4 from the server's sequence engine to the aggregate: 1 + 2 + 3 + 4
        // = 10. The total is returned by the NOT FOUND handler once FETCH GROUP NEXT ROW runs out
        // of rows.
        EXPECT_EQ(Value(*db, "SELECT f_sum(seq) FROM seq_1_to_4"), "10");
        // The values show that the parameter types survived: 2.5 comes back as 2.50 because of
        // DECIMAL(6,2), and the fraction .678 stays because of DATETIME(3).
        EXPECT_EQ(Value(*db, "SELECT f_every(1, 'b', 2.5, 'q', '2020-01-02 03:04:05.678')"),
                  "1/b/2.50/q/2020-01-02 03:04:05.678");
        // Copies of objects made under several modes were saved on the target's session. A mode
        // left behind would quietly change the meaning of every later statement on it, so the
        // session value is compared with the global one.
        EXPECT_EQ(Value(*db, "SELECT @@SESSION.sql_mode"), Value(*db, "SELECT @@GLOBAL.sql_mode"))
            << "the session's own mode is back";
    }

    // A copy the server refuses leaves the session under its own settings.
    auto* broken = static_cast<TMyStoredObject*>(dst->GetProcedures()->Add());
    // Starts from p_oracle because its mode differs from the session's, so a setting left behind
    // by the failed save can be seen in the check below.
    broken->Assign(*src->GetProcedures()->FindByName("p_oracle"));
    broken->SetName("p_broken");
    // A body the server cannot parse, so that the failure comes from the server in the middle of
    // Save.
    broken->SetBody("AS BEGIN this is not sql; END");
    EXPECT_THROW(broken->Save(), Exception);
    // The mode was already known to equal the global one before this save, so a difference here
    // can come only from the save that threw.
    EXPECT_EQ(Value(*dst, "SELECT @@SESSION.sql_mode"), Value(*dst, "SELECT @@GLOBAL.sql_mode"));

    // Every definition text the layer shows runs on the server.
    auto shown = OpenAdmin(shownName);
    // The same reason as for the copy: the shown table texts run in collection order, and a table
    // may refer to one that comes later.
    shown->ExecuteSQL("SET SESSION foreign_key_checks = 0");
    // Runs an object's shown text as a script in the third database. The text is printed along
    // with the error, since a text that does not run is hard to judge from the server's message
    // alone.
    const auto runShown = [&](TMetaObject& object) {
        try {
            shown->ExecuteScript(object.GetCreateSQL());
        } catch (const Exception& e) {
            ADD_FAILURE() << object.GetName() << ": " << e.what() << "\n" << object.GetCreateSQL();
        }
    };
    // This covers every source table, those the copy refused included: a table that the layer will
    // not copy must still be shown with a definition that runs.
    for (int i = 0; i < tables.Count(); ++i)
        runShown(*tables.GetItem(i));
    // The casts give the list one element type, since the three getters return different
    // collection classes.
    for (TMyMetaItemsCollection* c : {static_cast<TMyMetaItemsCollection*>(src->GetFunctions()),
                                      static_cast<TMyMetaItemsCollection*>(src->GetProcedures()),
                                      static_cast<TMyMetaItemsCollection*>(src->GetEvents())})
        for (int i = 0; i < c->Count(); ++i)
            runShown(*c->GetItem(i));
    // Views come last and in dependency order, as their tables and the views beneath them have to
    // be there already.
    for (const char* name : kViewsInOrder)
        runShown(*src->GetViews()->FindByName(name));

    // Routines with NOW(6), a WITH query and RESIGNAL are read for their dependencies.
    TMyDepList usedBy, uses;
    // The body is parsed to fill the two lists: objects that use p_every and objects it uses. Only
    // the second one is checked.
    src->GetProcedures()->FindByName("p_every")->GetDependencies(&usedBy, &uses, false);
    std::set<std::string> used;
    // Builds keys such as 0:key_kinds from the type number and the name. The note is added at the
    // end, so an entry that carries any remark no longer matches the expected key and shows its
    // text in the failure.
    for (const auto& d : uses)
        used.insert(std::to_string(d->ObjectType) + ":" + d->ObjectName + d->Note);
    // The WITH name w is not expected, as it exists only inside its query, but key_kinds, which it
    // reads, is. opt_myisam comes from the INSERT.
    EXPECT_EQ(used, (std::set<std::string>{"0:key_kinds", "0:opt_myisam"}));
}

// Compares three accounts: one granted by hand, one given the shown texts with the account name
// exchanged, and one filled entry by entry through the model and applied. At the end the server's
// SHOW GRANTS has to be the same for all three.
TEST(MyServerSchema, ShownGrantTextsRunAndGrantWhatTheServerHolds)
{
    const std::string dbName = "orvex_grant_" + kPid;
    TScratchDatabase scratch(dbName);
    TMyHost& host = scratch.Host();
    const std::string db = QuoteMySqlName(dbName, 50100);
    const char* const accounts[] = {"orvex_shown", "orvex_shown_copy", "orvex_shown_applied"};
    for (const char* account : accounts) {
        // Removes what a run that ended early may have left, because the drop at the bottom is not
        // reached when an ASSERT fails.
        host.ExecuteHostSQL(fmt::format("DROP USER IF EXISTS '{}'@'127.0.0.1'", account));
        host.ExecuteHostSQL(fmt::format("CREATE USER '{}'@'127.0.0.1'", account));
    }
    // Names that need quoting: blanks and quotes, a reserved word, dots inside names.
    host.ExecuteHostSQL("CREATE TABLE " + db + ".`v quoted 'name'` (`from` INT, `a.b` INT, plain INT)");
    host.ExecuteHostSQL("CREATE TABLE " + db + ".`t.dot` (id INT)");
    host.ExecuteHostSQL("CREATE PROCEDURE " + db + ".`p-1`() SELECT 1");
    host.ExecuteHostSQL("CREATE FUNCTION " + db + ".`select`() RETURNS INT RETURN 1");
    // Six grants, one for each kind of target: columns, a table, a procedure, a function, a
    // database and the whole server. The names come from the tables and routines just made, so
    // these grants must follow them.
    for (const char* grant :
         {"GRANT SELECT (`from`), INSERT (`a.b`), UPDATE (plain) ON {db}.`v quoted 'name'` TO {who}",
          "GRANT SELECT, DELETE, TRIGGER ON {db}.`t.dot` TO {who} WITH GRANT OPTION",
          "GRANT EXECUTE, ALTER ROUTINE ON PROCEDURE {db}.`p-1` TO {who}",
          "GRANT EXECUTE ON FUNCTION {db}.`select` TO {who}",
          "GRANT SELECT, CREATE VIEW, SHOW VIEW, EVENT, TRIGGER ON {db}.* TO {who}",
          "GRANT PROCESS ON *.* TO {who}"})
        host.ExecuteHostSQL(fmt::format(fmt::runtime(grant), fmt::arg("db", db),
                                        fmt::arg("who", "'orvex_shown'@'127.0.0.1'")));
    // The accounts and their grants were made with SQL behind the model's back, so it has to read
    // the users again before FindAccount can see them.
    host.RefreshUsers();
    TMyUser* user = host.GetMyUsers()->FindAccount("orvex_shown", "127.0.0.1");
    ASSERT_NE(user, nullptr);
    TMyGrants* grants = user->GetMyGrants();
    ASSERT_GE(grants->Count(), 6);

    // Each shown text runs as it stands, and given to another account grants the same.
    const auto forAccount = [](std::string text, const std::string& from, const std::string& to) {
        // Goes on searching behind the inserted text and not inside it, so a replacement that
        // contains the searched text still ends: a by aa turns ab into aab. The searched text must
        // not be empty, as it would then match at every step.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    TMyUsers* users = host.GetMyUsers();
    auto* applied = static_cast<TMyUser*>(users->FindAccount("orvex_shown_applied", "127.0.0.1"));
    ASSERT_NE(applied, nullptr);
    for (int i = 0; i < grants->Count(); ++i) {
        TMyGrant* grant = grants->GetItem(i);
        const std::string text = grant->GetText();
        // Repeats a grant the account already holds, which the server accepts without a change, so
        // this tests whether the text can be run and leaves the account as it was.
        EXPECT_NO_THROW(host.ExecuteHostSQL(text)) << text;
        // The searched text includes the quotes and the @ sign, so it matches the whole account
        // name and not a longer name or an object that begins in the same way.
        EXPECT_NO_THROW(host.ExecuteHostSQL(forAccount(text, "'orvex_shown'@", "'orvex_shown_copy'@"))) << text;
        // The statements applied for the same entries.
        TMyGrant* same = applied->GetMyGrants()->FindOrAddGrant(grant->ObjectParts, grant->ObjectKind);
        // Finds or creates the entry for the same object on the third account and sets the
        // privileges wanted there to those the source entry holds. The masks are gathered over the
        // whole loop and sent together by Apply below.
        same->GrantMask = grant->Privileges;
    }
    applied->Apply();
    // Turns the account name into x, so that the lists of different accounts can be compared line
    // by line, and sorts them because the order of SHOW GRANTS says nothing about rights. The
    // server writes account names in back-quotes here, unlike the single quotes of the shown
    // texts.
    const auto showGrants = [&](const std::string& account) {
        std::vector<std::string> lines;
        TMyQueryHolder holder;
        OpenHostQuery(&host, "SHOW GRANTS FOR '" + account + "'@'127.0.0.1'", holder);
        for (; holder.Query && !holder.Query->Eof(); holder.Query->Next())
            lines.push_back(forAccount(holder.Query->Text(0), "`" + account + "`@", "`x`@"));
        CloseHostQuery(&host, holder);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const auto original = showGrants("orvex_shown");
    // One line for each grant made above. This also keeps the two equalities below from holding
    // merely because nothing was returned.
    EXPECT_EQ(original.size(), 6u);
    EXPECT_EQ(showGrants("orvex_shown_copy"), original);
    EXPECT_EQ(showGrants("orvex_shown_applied"), original);
    for (const char* account : accounts)
        host.ExecuteHostSQL(fmt::format("DROP USER '{}'@'127.0.0.1'", account));
}

namespace {

// Objects another login makes: under the default mode, under NO_BACKSLASH_ESCAPES and ORACLE.
const char* const kOtherLoginSchema = R"(
CREATE TABLE t_plain (id INT NOT NULL PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;
CREATE TABLE t_hex (id INT, b BLOB DEFAULT x'CAFE', t TINYBLOB DEFAULT X'00', m MEDIUMBLOB DEFAULT 0x41,
  c BINARY(1) DEFAULT X'00', v VARBINARY(4) DEFAULT x'00ff');
CREATE TABLE `r``tick` (id INT, `c``q` INT) COMMENT 'back-quotes';
CREATE TRIGGER `tr``tick` BEFORE INSERT ON `r``tick` FOR EACH ROW SET NEW.id = 1;
CREATE TABLE t_ft (id INT, doc TEXT, FULLTEXT KEY ft_doc (doc) COMMENT 'words') ENGINE=InnoDB;
CREATE TRIGGER tr_ft BEFORE INSERT ON t_ft FOR EACH ROW SET NEW.id = 1;
CREATE VIEW v_ft AS SELECT doc FROM t_ft;
CREATE SEQUENCE s_opts START WITH 100 INCREMENT BY 7 MINVALUE 1 MAXVALUE 1000 CACHE 5 CYCLE;
CREATE TABLE t_nextval (id INT DEFAULT nextval(s_opts), v INT);
CREATE VIEW v_join AS SELECT a.id, b.doc FROM t_plain a JOIN t_ft b ON a.id = b.id WHERE a.id IN (SELECT id FROM t_hex);
CREATE TABLE t_pack (id INT, KEY (id)) ENGINE=MyISAM PACK_KEYS=0;
CREATE TABLE t_page (id INT) ENGINE=Aria ROW_FORMAT=PAGE;
CREATE PROCEDURE p_definer() SQL SECURITY DEFINER COMMENT 'owner' SELECT COUNT(*) FROM t_plain;
CREATE FUNCTION f_definer() RETURNS INT READS SQL DATA RETURN (SELECT COUNT(*) FROM t_plain);
CREATE TRIGGER tr_definer AFTER INSERT ON t_plain FOR EACH ROW SET @last = NEW.id;
CREATE EVENT e_definer ON SCHEDULE EVERY 1 DAY STARTS '2031-01-01 00:00:00' DISABLE DO DELETE FROM t_plain;
CREATE VIEW v_definer AS SELECT id FROM t_plain;
SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES';
CREATE PROCEDURE p_nbe() COMMENT 'a\b' SELECT 'a\b';
CREATE FUNCTION f_nbe() RETURNS VARCHAR(5) DETERMINISTIC COMMENT 'it''s' RETURN 'x\y';
CREATE EVENT e_nbe ON SCHEDULE AT '2033-01-01 00:00:00' DISABLE COMMENT 'a\b it''s' DO SET @p = 'a\b';
CREATE TRIGGER tr_nbe BEFORE UPDATE ON t_plain FOR EACH ROW SET NEW.v = 'a\b';
CREATE TABLE t_nbe (id INT COMMENT 'it''s a\b') COMMENT 'a\b';
SET SESSION sql_mode = 'ORACLE';
CREATE PACKAGE pk AS FUNCTION f1 RETURN INT; END;
CREATE PACKAGE BODY pk AS FUNCTION f1 RETURN INT AS BEGIN RETURN 1; END; END;
SET SESSION sql_mode = DEFAULT;
)";

// The same login over a latin1 connection ("\xE9" is the latin1 byte of e acute).
const std::string kLatin1Schema = "CREATE VIEW v_latin1 AS SELECT 'caf\xE9' AS c;\n"
                                  "CREATE TRIGGER tr_latin1 BEFORE INSERT ON t_hex FOR EACH ROW SET @l = 'caf\xE9';\n"
                                  "CREATE EVENT e_latin1 ON SCHEDULE AT '2033-01-01 00:00:00' DISABLE COMMENT 'caf\xE9' "
                                  "DO SET @l = 'caf\xE9';\n"
                                  "CREATE PROCEDURE p_latin1(OUT r VARCHAR(10)) COMMENT 'caf\xE9' SET r = 'caf\xE9';\n";

// What the server holds of every object of the database, by kind and name, read from its own
// catalog (tables, views and sequences; every routine type; triggers; events).
std::map<std::pair<std::string, std::string>, std::string> EveryObject(TMyDatabase& db)
{
    // The catalog and not the layer supplies the names, so an object the layer overlooks is still
    // in the map and will be found absent from the copy.
    std::map<std::pair<std::string, std::string>, std::string> out;
    const std::string schema = "'" + db.GetName() + "'";
    const auto add = [&](const std::string& kind, const std::string& name) {
        // The catalog calls tables BASE TABLE or SYSTEM VERSIONED, but SHOW CREATE knows both as
        // TABLE; the other kinds are already the words it takes. The key keeps the catalog's kind,
        // so a versioned table that came back as an ordinary one counts as absent, and a package
        // and its body of the same name stay apart.
        const std::string show = kind == "BASE TABLE" || kind == "SYSTEM VERSIONED" ? "TABLE" : kind;
        out[{kind, name}] = ShowCreate(db, show, name);
    };
    for (const auto& row : Rows(db, "SELECT TABLE_TYPE, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + schema))
        add(row[0], row[1]);
    for (const auto& row : Rows(db, "SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + schema))
        add(row[0], row[1]);
    for (const auto& row : Rows(db, "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " + schema))
        add("TRIGGER", row[0]);
    for (const auto& row : Rows(db, "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + schema))
        add("EVENT", row[0]);
    return out;
}

// Replaces every occurrence and continues after the inserted text, so a replacement containing the
// searched text does not loop. Callers pass names with their quotes, which keeps a name from
// matching the start of a longer one. The searched text must not be empty.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Has one login create the objects and another copy them, so definers, modes and client character
// sets all differ from those of the copying session. Every object must come back equal or be
// refused by name, and a last part tries the copy with a login that lacks the right to set a
// foreign definer.
TEST(MyServerSchema, ObjectsOfOtherLoginsModesAndClientsComeBackAsTheServerHoldsThemOrStopByName)
{
    const std::string srcName = "orvex_other_src_" + kPid, dstName = "orvex_other_dst_" + kPid,
                      shownName = "orvex_other_shown_" + kPid;
    // The first login owns the source objects and becomes their definer. The second may create
    // anything in its own target but holds no privilege at server level, which is what naming
    // another account as definer takes.
    const std::string rep = "orvex_rep_" + kPid, narrow = "orvex_narrow_" + kPid;
    TScratchDatabase srcScratch(srcName), dstScratch(dstName);
    TMyHost& host = srcScratch.Host();
    const std::string password = host.Literal(kTestPassword);
    for (const std::string& login : {rep, narrow}) {
        host.ExecuteHostSQL("DROP USER IF EXISTS '" + login + "'@'127.0.0.1'");
        host.ExecuteHostSQL("CREATE USER '" + login + "'@'127.0.0.1' IDENTIFIED BY " + password);
    }
    // The definer has its rights on the copy too, as a copied account would.
    for (const std::string& db : {srcName, dstName, shownName})
        host.ExecuteHostSQL("GRANT ALL ON `" + db + "`.* TO '" + rep + "'@'127.0.0.1'");
    host.ExecuteHostSQL("GRANT ALL ON `" + dstName + "`.* TO '" + narrow + "'@'127.0.0.1'");
    // Enough to read the source definitions, with no right to change them.
    host.ExecuteHostSQL("GRANT SELECT, SHOW VIEW, EVENT, TRIGGER ON `" + srcName + "`.* TO '" + narrow + "'@'127.0.0.1'");

    // The objects, made by another login than the copying one.
    {
        // The block limits the life of both connections: the objects are complete and their
        // makers' sessions are gone before the administrative login starts reading.
        TMyDatabase made;
        SetDirect(made, rep, srcName);
        ASSERT_TRUE(made.Open());
        made.ExecuteScript(kOtherLoginSchema);
        TMyDatabase latin1;
        SetDirect(latin1, rep, srcName);
        // Set before Open, so the session starts out as latin1. The script holds the single byte
        // E9, which is e acute there but would be a broken sequence in UTF-8, and the server
        // records the client character set with the view, trigger, event and procedure.
        latin1.ClientCharset = "latin1";
        ASSERT_TRUE(latin1.Open());
        latin1.ExecuteScript(kLatin1Schema);
    }
    // Every routine type the catalog lists is among them.
    auto src = OpenAdmin(srcName);
    const std::string routineTypes = Value(*src, "SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                                                 "TABLE_SCHEMA = 'mysql' AND TABLE_NAME = 'proc' AND COLUMN_NAME = 'type'");
    // The type column of mysql.proc is an enum whose text lists its values separated by commas, so
    // commas plus one is the number of routine types: with functions, procedures, packages and
    // package bodies that is 3 + 1 = 4. A server that adds a type fails here and asks for a new
    // object in the schema.
    EXPECT_EQ(Value(*src, "SELECT COUNT(DISTINCT ROUTINE_TYPE) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" +
                              srcName + "'"),
              std::to_string(std::count(routineTypes.begin(), routineTypes.end(), ',') + 1))
        << routineTypes;
    // Taken before any copying, as the measure for the target. It comes straight from the server,
    // while the copies are made from what the layer loads next.
    const auto before = EveryObject(*src);

    // The copy, by the administrative login; then by a login that may not name other definers.
    src->GetTables()->Refresh();
    src->Load();
    std::map<std::string, std::string> stopped;
    // Copies whole collections into a target and collects refusals from two sides: those thrown
    // while saving, and those the source had already noted while it was being read.
    const auto copyAll = [&](TMyDatabase& dst, std::map<std::string, std::string>& stops) {
        dst.ExecuteSQL("SET SESSION foreign_key_checks = 0");
        dst.GetTables()->Refresh();
        // A refusal is stored under the object's name for the tally below. Any other exception
        // fails the test at once, and the copying goes on.
        const auto save = [&](TMetaObject& copy) {
            try {
                copy.Save();
            } catch (const EMySQLUncarried& e) {
                stops[copy.GetName()] = e.what();
            } catch (const Exception& e) {
                ADD_FAILURE() << copy.GetName() << ": " << e.what();
            }
        };
        for (int i = 0; i < src->Tables()->Count(); ++i) {
            TMyTable* copy = dst.Tables()->Add();
            copy->Assign(*src->Tables()->GetItem(i));
            save(*copy);
        }
        // The order matters: tables are already there for the views to select from, and packages
        // come before package bodies, since the server accepts a body only for an existing
        // package.
        for (TMyMetaItemsCollection* from : {static_cast<TMyMetaItemsCollection*>(src->GetFunctions()),
                                             static_cast<TMyMetaItemsCollection*>(src->GetProcedures()),
                                             static_cast<TMyMetaItemsCollection*>(src->GetViews()),
                                             static_cast<TMyMetaItemsCollection*>(src->GetEvents()),
                                             static_cast<TMyMetaItemsCollection*>(src->GetPackages()),
                                             static_cast<TMyMetaItemsCollection*>(src->GetPackageBodies())}) {
            // Picks the target collection that matches the source one by comparing pointers,
            // because each kind has a getter of its own. The final branch takes whatever is left,
            // so a kind added to the list above needs its own comparison here, or its items would
            // land among the package bodies.
            TMyMetaItemsCollection* to = from == src->GetFunctions()    ? static_cast<TMyMetaItemsCollection*>(dst.GetFunctions())
                                         : from == src->GetProcedures() ? static_cast<TMyMetaItemsCollection*>(dst.GetProcedures())
                                         : from == src->GetViews()      ? static_cast<TMyMetaItemsCollection*>(dst.GetViews())
                                         : from == src->GetEvents()     ? static_cast<TMyMetaItemsCollection*>(dst.GetEvents())
                                         : from == src->GetPackages()   ? static_cast<TMyMetaItemsCollection*>(dst.GetPackages())
                                                                        : static_cast<TMyMetaItemsCollection*>(dst.GetPackageBodies());
            for (int i = 0; i < from->Count(); ++i) {
                auto* copy = static_cast<TMyMetaItem*>(to->Add());
                copy->Assign(*from->GetItem(i));
                save(*copy);
            }
        }
        // Adds the objects the source could not represent when it was read. They have no item to
        // save, so without this step they would be absent from the copy with no message to account
        // for them.
        for (const auto& [name, message] : src->UncarriedObjects())
            stops[name] = message;
    };
    auto dst = OpenAdmin(dstName);
    copyAll(*dst, stopped);
    const auto after = EveryObject(*dst);

    int identical = 0, differing = 0, stoppedCount = 0;
    // Sorts each source object into one of three results. The walk goes over the source map, so
    // every object the server holds is accounted for, including those the layer never offered for
    // copying.
    for (const auto& [key, text] : before) {
        const auto copied = after.find(key);
        // The server can write the database name into the text, as it does for some views, so the
        // source's name is exchanged for the target's before comparing. The back-quotes belong to
        // the searched text.
        const std::string expected = Replaced(text, "`" + srcName + "`", "`" + dstName + "`");
        const auto stop = stopped.find(key.second);
        // Being refused takes three things together: the object is absent from the target, a
        // message was recorded, and the message contains its name. An object that exists but
        // differs counts as differing even when a message was recorded for it.
        if (copied != after.end() && copied->second == expected) {
            ++identical;
        } else if (copied == after.end() && stop != stopped.end() && stop->second.find(key.second) != std::string::npos) {
            ++stoppedCount;
        } else {
            ++differing;
            ADD_FAILURE() << key.first << " " << key.second << "\n--- source\n" << expected << "--- copy\n"
                          << (copied == after.end() ? std::string("<missing>") : copied->second);
        }
    }
    // Printed on success as well, because the check below passes whether an object was copied or
    // refused, and only this summary shows how many went each way.
    std::cout << "objects: " << before.size() << " identical " << identical << ", stopped by name " << stoppedCount
              << ", differing " << differing << "\n";
    for (const auto& [name, message] : stopped)
        std::cout << "  stopped " << name << ": " << message << "\n";
    EXPECT_EQ(differing, 0);

    // The copies behave alike: latin1 texts read back as typed, the definer's rights are its own.
    EXPECT_EQ(Value(*dst, "SELECT c FROM v_latin1"), "caf\xC3\xA9");
    // The text was typed as the latin1 byte E9 and is expected here as the bytes C3 A9, the UTF-8
    // form of the same letter. A copy that stored the bytes without their character set would give
    // back something else.
    dst->ExecuteSQL("CALL p_latin1(@r)");
    EXPECT_EQ(Value(*dst, "SELECT @r"), "caf\xC3\xA9");
    EXPECT_EQ(Value(*dst, "SELECT SECURITY_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME = 'p_definer'"), "DEFINER");
    // The shown texts of the latin1 objects, run as they stand, read back as typed too.
    TScratchDatabase shownScratch(shownName);
    // This connection is opened without asking for latin1, so the shown text has to carry the
    // letter correctly by itself and cannot rely on the session it runs in.
    auto shown = OpenAdmin(shownName);
    shown->ExecuteScript(src->GetViews()->FindByName("v_latin1")->GetCreateSQL());
    shown->ExecuteScript(src->GetProcedures()->FindByName("p_latin1")->GetCreateSQL());
    EXPECT_EQ(Value(*shown, "SELECT c FROM v_latin1"), "caf\xC3\xA9");
    shown->ExecuteSQL("CALL p_latin1(@r)");
    EXPECT_EQ(Value(*shown, "SELECT @r"), "caf\xC3\xA9");

    // A login that may not name another definer stops each such object by its name.
    const std::string narrowDst = "orvex_other_narrow_" + kPid;
    TScratchDatabase narrowScratch(narrowDst);
    // Full rights on this database, so a refusal below is about the definer and not about creating
    // routines.
    host.ExecuteHostSQL("GRANT ALL ON `" + narrowDst + "`.* TO '" + narrow + "'@'127.0.0.1'");
    TMyDatabase narrowDb;
    SetDirect(narrowDb, narrow, narrowDst);
    ASSERT_TRUE(narrowDb.Open());
    auto* routine = static_cast<TMyStoredObject*>(narrowDb.GetProcedures()->Add());
    // p_definer was made by the other login and carries that account as its definer, which is what
    // the narrow login may not set.
    routine->Assign(*src->GetProcedures()->FindByName("p_definer"));
    // Save has to throw the refusal. Reaching the line after it is a failure, since the routine
    // would then exist with a definer that was silently changed or wrongly accepted.
    try {
        routine->Save();
        ADD_FAILURE() << "a definer the login may not set was set";
    } catch (const EMySQLUncarried& e) {
        EXPECT_NE(std::string(e.what()).find("p_definer"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("definer"), std::string::npos) << e.what();
    }
    // Nothing may be left behind by the refused save: no routine under the login's own name, and
    // no session mode that differs from the global one.
    EXPECT_EQ(Value(narrowDb, "SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()"), "0");
    EXPECT_EQ(Value(narrowDb, "SELECT @@SESSION.sql_mode"), Value(narrowDb, "SELECT @@GLOBAL.sql_mode"));
    // Closed while its account still exists; the logins are dropped right after.
    narrowDb.Close();

    for (const std::string& login : {rep, narrow})
        host.ExecuteHostSQL("DROP USER '" + login + "'@'127.0.0.1'");
}

namespace {

// Accounts dropped at the end of a test, whatever happens in it.
class TScratchAccounts {
public:
    // Keeps a reference, so the host must outlive this object. In the test below the scratch
    // database that gives the host is declared first and therefore destroyed last.
    explicit TScratchAccounts(TMyHost& host) : FHost(host) {}
    // The try block sits inside the loop, so one account that cannot be dropped does not keep the
    // others. No exception may leave the destructor either: thrown while another is in flight, it
    // would end the program.
    ~TScratchAccounts()
    {
        for (const std::string& account : FAccounts)
            try {
                FHost.ExecuteHostSQL(Drop(account));
            } catch (const std::exception&) {
            }
    }
    // Clears a leftover of the same name, records the account and hands its text back; creating it
    // is up to the caller. The account is recorded before it exists, so it is cleaned up even when
    // a later step fails. The text goes into SQL as it stands and must come with its quotes.
    std::string Add(const std::string& account)
    {
        FHost.ExecuteHostSQL(Drop(account));
        FAccounts.push_back(account);
        return account;
    }

private:
    // A role is named without a host.
    static std::string Drop(const std::string& account)
    {
        return (account.find('@') == std::string::npos ? "DROP ROLE IF EXISTS " : "DROP USER IF EXISTS ") + account;
    }
    TMyHost& FHost;
    std::vector<std::string> FAccounts;
};

} // namespace

// Grants each privilege the server lists at the levels it names, adds roles, a proxy right and
// account clauses, copies each account through the model under a new name, and compares SHOW
// GRANTS of the two. Accounts with a clause the model cannot write have to be refused.
TEST(MyServerSchema, EveryPrivilegeAndClauseOfAnAccountComesBackOrStopsTheAccountByName)
{
    const std::string dbName = "orvex_acct_src_" + kPid;
    TScratchDatabase scratch(dbName);
    TMyHost& host = scratch.Host();
    const std::string db = QuoteMySqlName(dbName, 50100);
    host.ExecuteHostSQL("CREATE TABLE " + db + ".t (id INT, v INT)");
    host.ExecuteHostSQL("CREATE PROCEDURE " + db + ".p() SELECT 1");
    host.ExecuteHostSQL("CREATE FUNCTION " + db + ".f() RETURNS INT RETURN 1");
    // The CREATE PACKAGE statements that follow use the syntax of ORACLE mode. The host session is
    // shared by the rest of the test, so the default mode is put back right after them.
    host.ExecuteHostSQL("SET SESSION sql_mode = 'ORACLE'");
    host.ExecuteHostSQL("CREATE PACKAGE " + db + ".pk AS FUNCTION f1 RETURN INT; END");
    host.ExecuteHostSQL("CREATE PACKAGE BODY " + db + ".pk AS FUNCTION f1 RETURN INT AS BEGIN RETURN 1; END; END");
    host.ExecuteHostSQL("SET SESSION sql_mode = DEFAULT");

    // Accounts holding every privilege the server lists, at each level it lists it for, and the
    // account clauses and links of its account tables.
    TScratchAccounts scratchAccounts(host);
    const std::string p = "orvex_p" + kPid + "_";
    const auto user = [&](const std::string& name) { return scratchAccounts.Add("'" + p + name + "'@'127.0.0.1'"); };
    const std::string tables = user("tables"), server = user("server"), databases = user("dbs"), all = user("all"),
                      routines = user("routines"), linked = user("linked"), subject = user("subject"),
                      timed = user("timed");
    // A role has no host part. Leaving out the @ sign is also what makes the cleanup use DROP
    // ROLE.
    const std::string role = scratchAccounts.Add(QuoteMySqlName(p + "role", 50100));
    for (const std::string& account : {tables, server, databases, all, routines, subject, timed})
        host.ExecuteHostSQL("CREATE USER " + account);
    // Created apart from the others because its password, SSL demand and limits are part of what
    // the copy has to carry.
    host.ExecuteHostSQL("CREATE USER " + linked + " IDENTIFIED BY 'Linked-1' REQUIRE SSL WITH MAX_USER_CONNECTIONS 3 "
                        "MAX_QUERIES_PER_HOUR 50");
    host.ExecuteHostSQL("CREATE ROLE " + role);
    int levels = 0;
    TMyQueryHolder holder;
    // All rows are read and the query is closed before the first GRANT goes out on the same host.
    // The names are put in capitals so they can be compared with the exceptions below.
    std::vector<std::pair<std::string, std::string>> privileges;
    OpenHostQuery(&host, "SHOW PRIVILEGES", holder);
    for (; holder.Query && !holder.Query->Eof(); holder.Query->Next())
        privileges.emplace_back(AsciiUpper(holder.Query->Text(0)), holder.Query->Text(1));
    CloseHostQuery(&host, holder);
    ASSERT_GT(privileges.size(), 30u);
    for (const auto& [name, context] : privileges) {
        // These three cannot be granted like the rest: USAGE stands for no privilege at all, GRANT
        // OPTION is given through WITH GRANT OPTION, and PROXY names an account instead of an
        // object. The last two are covered by the grants further down.
        if (name == "USAGE" || name == "GRANT OPTION" || name == "PROXY")
            continue;
        // The context is a list such as "Databases,Tables,Indexes", so these tests do not exclude
        // each other: with that context the privilege goes to both the tables and the dbs account.
        // The counter follows the grant after a comma and so counts only grants that did not
        // throw.
        if (context.find("Tables") != std::string::npos)
            host.ExecuteHostSQL("GRANT " + name + " ON " + db + ".t TO " + tables), ++levels;
        // The search minds capitals. The FILE privilege is described as file access on server,
        // with a small s, so it would be passed over without the second test.
        if (context.find("Server") != std::string::npos || context.find("File") != std::string::npos)
            host.ExecuteHostSQL("GRANT " + name + " ON *.* TO " + server), ++levels;
        if (context.find("Databases") != std::string::npos)
            host.ExecuteHostSQL("GRANT " + name + " ON " + db + ".* TO " + databases), ++levels;
    }
    // Makes sure the context words still match what the server prints. If its wording changed, no
    // grant would be made and the comparison of almost empty accounts would succeed.
    EXPECT_GT(levels, 30);
    host.ExecuteHostSQL("GRANT ALL PRIVILEGES ON " + db + ".* TO " + all + " WITH GRANT OPTION");
    // Every routine type of the routine grant table.
    host.ExecuteHostSQL("GRANT EXECUTE, ALTER ROUTINE ON PROCEDURE " + db + ".p TO " + routines);
    host.ExecuteHostSQL("GRANT EXECUTE ON FUNCTION " + db + ".f TO " + routines + " WITH GRANT OPTION");
    host.ExecuteHostSQL("SET SESSION sql_mode = 'ORACLE'");
    host.ExecuteHostSQL("GRANT EXECUTE ON PACKAGE " + db + ".pk TO " + routines);
    host.ExecuteHostSQL("GRANT EXECUTE ON PACKAGE BODY " + db + ".pk TO " + routines);
    host.ExecuteHostSQL("SET SESSION sql_mode = DEFAULT");
    // Roles, default roles, ADMIN OPTION, PROXY.
    host.ExecuteHostSQL("GRANT SELECT ON " + db + ".* TO " + role);
    host.ExecuteHostSQL("GRANT " + role + " TO " + linked + " WITH ADMIN OPTION");
    // Must follow the GRANT of the role, because the server accepts as default only a role the
    // account already has.
    host.ExecuteHostSQL("SET DEFAULT ROLE " + role + " FOR " + linked);
    // The administrative login may grant PROXY while the test runs (as the server's own root may).
    host.ExecuteHostSQL("INSERT IGNORE INTO mysql.proxies_priv (Host, User, Proxied_host, Proxied_user, With_grant) "
                        "VALUES ('127.0.0.1', '" + kAdminLogin + "', '', '', 1)");
    // The row was written straight into the privilege table, and the server goes on using its copy
    // in memory until it is told to read the tables again.
    host.ExecuteHostSQL("FLUSH PRIVILEGES");
    // Takes the administrative login's proxy row away however the test ends, an early return from
    // an ASSERT included. It is declared after the scratch accounts and so runs before they are
    // dropped.
    struct TProxyRight {
        TMyHost& Host;
        ~TProxyRight()
        {
            // A destructor must not let an exception out, least of all while the stack is already
            // unwinding from another one.
            try {
                Host.ExecuteHostSQL("DELETE FROM mysql.proxies_priv WHERE Host = '127.0.0.1' AND User = '" + kAdminLogin +
                                    "' AND Proxied_user = ''");
                Host.ExecuteHostSQL("FLUSH PRIVILEGES");
            } catch (const std::exception&) {
            }
        }
    } proxyRight{host};
    // Needs the proxy right added above: without it the server would refuse this grant to the
    // administrative login.
    host.ExecuteHostSQL("GRANT PROXY ON " + tables + " TO " + linked + " WITH GRANT OPTION");
    host.ExecuteHostSQL("GRANT UPDATE (v) ON " + db + ".t TO " + linked);
    // Clauses this model does not write.
    host.ExecuteHostSQL("ALTER USER " + subject + " REQUIRE SUBJECT '/CN=orvex'");
    // Together with the REQUIRE SUBJECT account this makes the two accounts that Apply has to
    // refuse; the last check of the test counts on exactly these.
    host.ExecuteHostSQL("ALTER USER " + timed + " WITH MAX_STATEMENT_TIME 5");

    // The accounts, grants and clauses were all made by SQL, so the model reads them once
    // everything is in place.
    host.RefreshUsers();
    // Writes the account's own name as x on both sides and sorts the lines. The line with the
    // account's global rights also carries the password hash, the SSL demand and the limits, so
    // these clauses are compared along with the privileges.
    const auto showGrants = [&](const std::string& account, const std::string& from, const std::string& to) {
        std::vector<std::string> lines;
        TMyQueryHolder grants;
        OpenHostQuery(&host, "SHOW GRANTS FOR " + account, grants);
        for (; grants.Query && !grants.Query->Eof(); grants.Query->Next())
            lines.push_back(Replaced(grants.Query->Text(0), from, to));
        CloseHostQuery(&host, grants);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    int identical = 0, stopped = 0, differing = 0;
    for (const std::string name : {"tables", "server", "dbs", "all", "routines", "linked", "subject", "timed", "role"}) {
        const bool isRole = std::string(name) == "role";
        // Roles are stored with an empty host, so that is how the model has to look them up.
        TMyUser* source = host.GetMyUsers()->FindAccount(p + name, isRole ? "" : "127.0.0.1");
        ASSERT_NE(source, nullptr) << name;
        const std::string copyName = p + name + "_c";
        const std::string copyAccount =
            scratchAccounts.Add(isRole ? QuoteMySqlName(copyName, 50100) : "'" + copyName + "'@'127.0.0.1'");
        auto* copy = static_cast<TMyUser*>(host.GetMyUsers()->Add());
        copy->Assign(*source);
        // The new name is set after Assign, because Assign takes over the source's values. From
        // then on Apply concerns the new account, and the source is only read.
        copy->SetName(copyName);
        try {
            copy->Apply();
        } catch (const EMySQLUncarried& e) {
            // The copy's name is the source's name with _c added, so a message that names either
            // of them passes.
            EXPECT_NE(std::string(e.what()).find(p + name), std::string::npos) << e.what();
            ++stopped;
            // A refused account has no copy to describe, so the comparison is skipped and it is
            // counted as stopped only.
            continue;
        } catch (const Exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
        const std::string sourceAccount = isRole ? QuoteMySqlName(p + name, 50100) : "'" + p + name + "'@'127.0.0.1'";
        // The copying login, made admin of a role it creates, is left out of the comparison.
        const auto original = showGrants(sourceAccount, "`" + p + name + "`", "`x`");
        auto copied = showGrants(copyAccount, "`" + copyName + "`", "`x`");
        if (copied == original) {
            ++identical;
        } else {
            ++differing;
            std::string a, b;
            for (const auto& line : original)
                a += line + "\n";
            for (const auto& line : copied)
                b += line + "\n";
            ADD_FAILURE() << name << "\n--- source\n" << a << "--- copy\n" << b;
        }
    }
    std::cout << "accounts: identical " << identical << ", stopped by name " << stopped << ", differing " << differing
              << "\n";
    EXPECT_EQ(differing, 0);
    // The subject and timed accounts. A higher number means an ordinary account was refused, and a
    // lower one that a clause was dropped without a word, as long as the comparison did not report
    // it.
    EXPECT_EQ(stopped, 2);
}

namespace {

// The objects the stored objects below use; {other} is a second database.
const char* const kUsedObjects = R"(
CREATE TABLE t1 (a INT, b INT, j JSON);
CREATE TABLE t2 (a INT, c INT);
CREATE TABLE t3 (a INT, b INT);
CREATE TABLE t4 (id INT PRIMARY KEY, v INT);
CREATE TABLE tv (a INT) WITH SYSTEM VERSIONING;
CREATE TABLE tp (a INT, s DATE, e DATE, PERIOD FOR p (s, e));
CREATE TABLE tpart (a INT) PARTITION BY HASH (a) PARTITIONS 2;
CREATE SEQUENCE s1;
CREATE VIEW v1 AS SELECT a FROM t1;
CREATE FUNCTION f1(x INT) RETURNS INT RETURN x;
CREATE FUNCTION f2(x INT) RETURNS INT RETURN x + 1;
CREATE PROCEDURE p1(x INT) SELECT x;
CREATE TABLE {other}.far (a INT) WITH SYSTEM VERSIONING;
CREATE SEQUENCE {other}.far_seq;
)";

// One stored object and the objects it must be found to use. In the expected keys 0 is a table or
// sequence of the database, 5 a function, 6 a view, and 8 a table or sequence of the second
// database. An empty set means that nothing may be reported, and a trigger is expected to name its
// own table too.
struct TSyntaxCase {
    const char* Kind;  // PROCEDURE, FUNCTION, TRIGGER (on t4), EVENT or VIEW
    // Has to equal the name in Text, since the object is created from the text and then looked up
    // under this name.
    const char* Name;
    // Written without a closing semicolon, which the test adds when it runs the text as a script.
    const char* Text;  // {db} is the database, {other} a second one
    std::set<std::string> Uses;  // "kind:name", "kind:other.name" for the second database
};

// Statements of the server's current syntax in stored objects: window functions, RETURNING,
// INTERSECT and EXCEPT, JSON_TABLE, system-versioned and period tables, sequences, VALUES.
const std::vector<TSyntaxCase> kSyntaxCases = {
    {"PROCEDURE", "r_window", R"(CREATE PROCEDURE r_window() BEGIN
  SELECT a, ROW_NUMBER() OVER (PARTITION BY b ORDER BY a) AS rn, SUM(b) OVER w AS s,
         LAG(a, 1) OVER (ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW),
         AVG(a) OVER (w ROWS BETWEEN 1 PRECEDING AND 2 FOLLOWING), COUNT(*) OVER (),
         PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY a) OVER (PARTITION BY b),
         f1(a) FROM t1 WINDOW w AS (PARTITION BY b ORDER BY a RANGE UNBOUNDED PRECEDING);
END)",
        {"5:f1", "0:t1"}},
    {"PROCEDURE", "r_returning", R"(CREATE PROCEDURE r_returning() BEGIN
  INSERT INTO t1 (a, b) VALUES (1, 2) RETURNING a, (SELECT MAX(c) FROM t2) AS m;
  REPLACE INTO t4 (id, v) SELECT a, b FROM t3 RETURNING id, f2(v);
  DELETE FROM v1 WHERE a = 0 RETURNING a;
  INSERT INTO t4 SELECT a, b FROM t3 ON DUPLICATE KEY UPDATE v = VALUES(v) RETURNING *;
END)",
        {"0:t1", "0:t2", "0:t3", "0:t4", "5:f2", "6:v1"}},
    {"PROCEDURE", "r_setops", R"(CREATE PROCEDURE r_setops() BEGIN
  SELECT a FROM t1 INTERSECT SELECT a FROM t2 EXCEPT ALL SELECT a FROM t3 INTERSECT DISTINCT SELECT a FROM v1;
  (SELECT a FROM t1) EXCEPT DISTINCT (SELECT a FROM t4) ORDER BY 1;
END)",
        {"0:t1", "0:t2", "0:t3", "0:t4", "6:v1"}},
    {"PROCEDURE", "r_json", R"(CREATE PROCEDURE r_json() BEGIN
  SELECT jt.* FROM t1, JSON_TABLE(t1.j, '$[*]' COLUMNS (n FOR ORDINALITY,
     x INT PATH '$.x' DEFAULT '0' ON EMPTY NULL ON ERROR, y VARCHAR(10) PATH '$.y' ERROR ON ERROR,
     e INT EXISTS PATH '$.z', NESTED PATH '$.k[*]' COLUMNS (k INT PATH '$'))) AS jt
  WHERE jt.x IN (SELECT a FROM t2);
END)",
        {"0:t1", "0:t2"}},
    {"PROCEDURE", "r_history", R"(CREATE PROCEDURE r_history() BEGIN
  SELECT * FROM tv FOR SYSTEM_TIME AS OF TIMESTAMP NOW() - INTERVAL 1 DAY;
  SELECT * FROM {other}.far FOR SYSTEM_TIME ALL AS x;
  SELECT * FROM tv FOR SYSTEM_TIME BETWEEN TIMESTAMP '2020-01-01 00:00:00' AND TIMESTAMP NOW();
  SELECT * FROM tv FOR SYSTEM_TIME FROM '2020-01-01' TO NOW() x JOIN t2 ON t2.a = x.a;
  SELECT * FROM tv FOR SYSTEM_TIME AS OF TRANSACTION 5;
  DELETE HISTORY FROM tv BEFORE SYSTEM_TIME TIMESTAMP NOW();
  UPDATE tp FOR PORTION OF p FROM '2000-01-01' TO '2001-01-01' SET a = f1(a);
  DELETE FROM tp FOR PORTION OF p FROM '2000-01-01' TO '2001-01-01' WHERE a = 1;
END)",
        {"0:t2", "0:tp", "0:tv", "5:f1", "8:other.far"}},
    {"PROCEDURE", "r_sequence", R"(CREATE PROCEDURE r_sequence() BEGIN
  DECLARE n BIGINT DEFAULT NEXT VALUE FOR s1;
  SELECT PREVIOUS VALUE FOR s1, NEXTVAL(s1), LASTVAL({other}.far_seq), SETVAL(s1, 100, 0);
  INSERT INTO t1 (a) VALUES (NEXT VALUE FOR s1);
  SELECT nextval, next FROM (SELECT 1 AS nextval, 2 AS next) d, t3;
END)",
        {"0:s1", "0:t1", "0:t3", "8:other.far_seq"}},
    {"PROCEDURE", "r_values", R"(CREATE PROCEDURE r_values() BEGIN
  VALUES (1, 2), (3, f1(4));
  SELECT * FROM (VALUES (1), (2)) AS d UNION VALUES (3);
  WITH RECURSIVE c (n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM c WHERE n < 3) SELECT n FROM c JOIN t2 ON
    t2.a = c.n;
  SELECT a FROM t1 UNION VALUES (5) ORDER BY 1 LIMIT 2;
  INSERT INTO t3 VALUES (1, 2), (3, 4);
END)",
        {"0:t1", "0:t2", "0:t3", "5:f1"}},
    {"PROCEDURE", "r_ddl", R"(CREATE PROCEDURE r_ddl() BEGIN
  CREATE SEQUENCE IF NOT EXISTS s2 START WITH 10 INCREMENT BY 5 MINVALUE 1 MAXVALUE 1000 CACHE 10 CYCLE;
  ALTER SEQUENCE s1 RESTART WITH 7;
  DROP SEQUENCE IF EXISTS s2;
END)",
        {"0:s1"}},
    {"PROCEDURE", "r_locks", R"(CREATE PROCEDURE r_locks() BEGIN
  SELECT a FROM t1 WHERE a = 1 FOR UPDATE SKIP LOCKED;
  SELECT a FROM tpart PARTITION (p0, p1) WHERE a > 0;
  INSERT INTO tpart PARTITION (p0) VALUES (2);
END)",
        {"0:t1", "0:tpart"}},
    {"PROCEDURE", "r_declare", R"(CREATE PROCEDURE r_declare() BEGIN NOT ATOMIC
  DECLARE x TYPE OF t1.a DEFAULT f1(1);
  DECLARE r ROW TYPE OF t3;
  DECLARE q ROW (m INT, n VARCHAR(10));
  DECLARE c CURSOR (p INT) FOR SELECT a FROM t2 WHERE a = p;
  OPEN c(1);
  CLOSE c;
  GET DIAGNOSTICS @n = NUMBER;
  GET CURRENT DIAGNOSTICS CONDITION 1 @m = MESSAGE_TEXT, @e = MYSQL_ERRNO;
END)",
        {"0:t1", "0:t2", "0:t3", "5:f1"}},
    {"PROCEDURE", "r_dynamic", R"(CREATE PROCEDURE r_dynamic() BEGIN
  EXECUTE IMMEDIATE CONCAT('SELECT ', @x) USING 2;
  PREPARE s FROM @q;
  EXECUTE s USING 1, @a;
  SET STATEMENT max_statement_time = 10 FOR SELECT a FROM t3;
  START TRANSACTION READ ONLY;
  COMMIT;
END)",
        {"0:t3"}},
    {"PROCEDURE", "r_limits", R"(CREATE PROCEDURE r_limits() BEGIN
  SELECT a FROM t1 ORDER BY a OFFSET 1 ROWS FETCH FIRST 2 ROWS ONLY;
  SELECT a FROM t2 ORDER BY a FETCH NEXT 2 ROWS WITH TIES;
  SELECT a FROM t1 LIMIT 1 ROWS EXAMINED 10;
  SELECT CAST(a AS INTEGER), CAST(a AS DOUBLE), CAST(b AS CHAR(3) CHARACTER SET utf8mb4), CAST(a AS TIME(3)),
         CAST(a AS DATETIME(6)), CAST(a AS UNSIGNED INTEGER), CAST('::1' AS INET6), COLUMN_GET(j, 'a' AS INT),
         JSON_ARRAYAGG(a ORDER BY a LIMIT 2), GROUP_CONCAT(b ORDER BY b SEPARATOR ',' LIMIT 3) FROM t4, t1;
END)",
        {"0:t1", "0:t2", "0:t4"}},
    {"FUNCTION", "r_aggregate", R"(CREATE AGGREGATE FUNCTION r_aggregate(x INT) RETURNS INT BEGIN
  DECLARE s INT DEFAULT (SELECT COUNT(*) FROM t4);
  DECLARE CONTINUE HANDLER FOR NOT FOUND RETURN s;
  LOOP
    FETCH GROUP NEXT ROW;
    SET s = s + x;
  END LOOP;
END)",
        {"0:t4"}},
    {"PROCEDURE", "r_literals", R"(CREATE PROCEDURE r_literals() BEGIN
  SELECT a FROM t1 WHERE b = b'101' OR j = _utf8mb4'x' COLLATE utf8mb4_bin OR b = _latin1'y' OR b = X'1F';
END)",
        {"0:t1"}},
    {"PROCEDURE", "r_for", R"(CREATE PROCEDURE r_for() BEGIN
  DECLARE c CURSOR FOR SELECT a FROM t1;
  lbl: FOR i IN REVERSE 1 .. f1(2) DO ITERATE lbl; END FOR lbl;
  FOR r IN c DO SELECT r.a; END FOR;
  FOR r IN (SELECT a FROM t2 UNION SELECT a FROM t3) DO INSERT INTO t4 VALUES (r.a, 1); END FOR;
  FOR i IN 1..(SELECT MAX(a) FROM v1) DO SELECT 1; END FOR;
END)",
        {"0:t1", "0:t2", "0:t3", "0:t4", "5:f1", "6:v1"}},
    {"PROCEDURE", "r_admin", R"(CREATE PROCEDURE r_admin() BEGIN
  CREATE OR REPLACE TABLE t9 (a INT DEFAULT (1 + 1), b INT INVISIBLE, c INT AS (a + 1) VIRTUAL,
    d INT GENERATED ALWAYS AS (a * 2) STORED, e INT AS (a) PERSISTENT, f TEXT COMPRESSED, g INT CHECK (g > 0),
    h INET6, i UUID, j JSON, CONSTRAINT ck CHECK (a > 0), FOREIGN KEY (a) REFERENCES t4 (id)) ENGINE=InnoDB;
  CREATE TABLE t8 (a INT, s TIMESTAMP(6) GENERATED ALWAYS AS ROW START, e TIMESTAMP(6) GENERATED ALWAYS AS ROW END,
    PERIOD FOR SYSTEM_TIME (s, e)) WITH SYSTEM VERSIONING;
  CREATE TABLE t7 (a INT, s DATE, e DATE, PERIOD FOR p (s, e), UNIQUE KEY (a, p WITHOUT OVERLAPS));
  CREATE TEMPORARY TABLE IF NOT EXISTS t6 AS SELECT * FROM v1;
  ALTER TABLE t1 ADD COLUMN IF NOT EXISTS z INT, DROP COLUMN IF EXISTS y, RENAME COLUMN b TO bb,
    ALGORITHM=INPLACE, LOCK=NONE;
  ALTER TABLE t2 ADD CONSTRAINT c1 CHECK (a > 0), DROP CONSTRAINT c1, ADD INDEX IF NOT EXISTS i3 (a),
    DROP INDEX IF EXISTS i4, FORCE;
  CREATE OR REPLACE INDEX i5 ON t3 (a);
  DROP INDEX IF EXISTS i5 ON t3;
  ANALYZE TABLE t4 PERSISTENT FOR ALL;
  RENAME TABLE IF EXISTS t9 TO t10;
  CREATE ROLE IF NOT EXISTS r2 WITH ADMIN CURRENT_USER;
  GRANT r2 TO CURRENT_USER WITH ADMIN OPTION;
  SET ROLE NONE;
  SET DEFAULT ROLE NONE FOR CURRENT_USER;
  REVOKE r2 FROM CURRENT_USER;
  DROP ROLE IF EXISTS r2;
  INSERT INTO t3 VALUES (DEFAULT, IGNORE);
  KILL HARD QUERY 0;
END)",
        {"0:t1", "0:t2", "0:t3", "0:t4", "6:v1"}},
    {"PROCEDURE", "r_misc", R"(CREATE PROCEDURE r_misc() BEGIN
  SELECT a FROM t1 WHERE a = DATE '2020-01-01' OR b = TIME '10:00:00' OR a = TIMESTAMP '2020-01-01 00:00:00';
  EXPLAIN FORMAT=JSON SELECT a FROM t2;
  ANALYZE FORMAT=JSON UPDATE t3 SET a = 1;
  EXPLAIN EXTENDED DELETE FROM v1;
  SET SESSION TRANSACTION READ ONLY;
  FLUSH TABLES t4 WITH READ LOCK;
  RESET QUERY CACHE;
  SELECT a FROM tpart WHERE a IN (VALUES (1), (2));
  SHOW CREATE SEQUENCE s1;
  SELECT a FROM tv FOR UPDATE INTO @a;
END)",
        {"0:s1", "0:t1", "0:t2", "0:t3", "0:t4", "0:tpart", "0:tv", "6:v1"}},
    {"FUNCTION", "r_func", R"(CREATE FUNCTION r_func() RETURNS INT BEGIN
  RETURN (SELECT COUNT(*) OVER () FROM t1 LIMIT 1) + (SELECT NEXT VALUE FOR s1) + f2(1);
END)",
        {"0:s1", "0:t1", "5:f2"}},
    {"TRIGGER", "r_trigger", R"(CREATE TRIGGER r_trigger BEFORE INSERT ON t4 FOR EACH ROW BEGIN
  SET NEW.v = (SELECT MAX(a) FROM t1 INTERSECT SELECT a FROM t2);
  SET NEW.id = NEXTVAL(s1);
END)",
        {"0:s1", "0:t1", "0:t2", "0:t4"}},
    {"TRIGGER", "r_trigger2", R"(CREATE TRIGGER r_trigger2 BEFORE INSERT ON t4 FOR EACH ROW FOLLOWS r_trigger
  SET NEW.v = (SELECT COUNT(*) FROM t3))",
        {"0:t3", "0:t4"}},
    {"PROCEDURE", "r_params", R"(CREATE PROCEDURE r_params(IN a TYPE OF t1.a, OUT r ROW TYPE OF t2) BEGIN
  SELECT a;
END)",
        {"0:t1", "0:t2"}},
    {"FUNCTION", "r_fparams", "CREATE FUNCTION r_fparams(x TYPE OF t3.b) RETURNS INT RETURN x", {"0:t3"}},
    {"EVENT", "r_event", R"(CREATE EVENT r_event ON SCHEDULE EVERY 1 DAY DISABLE DO
  DELETE FROM t3 WHERE a IN (SELECT a FROM tv FOR SYSTEM_TIME ALL) RETURNING a)",
        {"0:t3", "0:tv"}},
    {"VIEW", "r_view", R"(CREATE VIEW r_view AS SELECT a, RANK() OVER (ORDER BY a) AS r FROM t1
  EXCEPT SELECT a, 1 FROM t2)",
        {"0:t1", "0:t2"}},
    {"VIEW", "r_view2",
        R"(CREATE VIEW r_view2 AS SELECT jt.x FROM JSON_TABLE('[1]', '$[*]' COLUMNS (x INT PATH '$')) jt,
  tv FOR SYSTEM_TIME ALL)",
        {"0:tv"}},
    {"VIEW", "r_view3", "CREATE VIEW r_view3 AS VALUES (1), (2)", {}},
    // Views: what the layer reads of them is the server's own text of each.
    {"VIEW", "w1", R"(CREATE VIEW w1 AS SELECT a,
    SUM(b) OVER (PARTITION BY a ORDER BY b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) s,
    LAG(a) OVER w l FROM t1 WINDOW w AS (ORDER BY a))",
        {"0:t1"}},
    {"VIEW", "w2", R"(CREATE VIEW w2 AS SELECT CAST(a AS CHAR CHARACTER SET utf8mb4) c,
    CONVERT(b USING latin1) d, _utf8mb4'é' COLLATE utf8mb4_bin e, X'41' f, b'101' g, DATE '2020-01-01' h,
    a + INTERVAL 1 DAY i FROM t1)",
        {"0:t1"}},
    {"VIEW", "w3", R"(CREATE VIEW w3 AS SELECT NEXT VALUE FOR s1 n, PREVIOUS VALUE FOR s1 p, LASTVAL(s1) l)",
        {"0:s1"}},
    {"VIEW", "w4", R"(CREATE VIEW w4 AS SELECT t1.a FROM t1 LEFT JOIN t2 ON t1.a = t2.a WHERE t1.a IN (SELECT
    a FROM t3) AND EXISTS (SELECT 1 FROM v1))",
        {"0:t1", "0:t2", "0:t3", "6:v1"}},
    {"VIEW", "w5", R"(CREATE VIEW w5 AS SELECT a FROM tv FOR SYSTEM_TIME AS OF
    TIMESTAMP '2020-01-01 00:00:00' UNION SELECT a FROM tp INTERSECT ALL SELECT a FROM t2)",
        {"0:t2", "0:tp", "0:tv"}},
    {"VIEW", "w6", R"(CREATE VIEW w6 AS WITH RECURSIVE c AS (SELECT 1 n UNION ALL SELECT n + 1 FROM c WHERE n
    < 5) SELECT n, JSON_ARRAYAGG(n) j, GROUP_CONCAT(n ORDER BY n SEPARATOR ';' LIMIT 2) g FROM c GROUP BY n)",
        {}},
    {"VIEW", "w7", R"(CREATE VIEW w7 AS SELECT a, CASE WHEN a > 1 THEN 'x' ELSE 'y' END c, IF(a, 1, 2) i,
    COALESCE(a, b) co, a DIV 2 d, a MOD 2 m, a REGEXP 'x' r, a NOT LIKE 'x%' ESCAPE '!' l,
    a BETWEEN 1 AND 2 bt FROM t1)",
        {"0:t1"}},
    {"VIEW", "w8", R"(CREATE VIEW w8 AS SELECT f1(a) f, {db}.f2(b) g, JSON_VALUE(j, '$.a') v,
    TRIM(LEADING 'x' FROM b) t, SUBSTRING(b, 1, 2) s, EXTRACT(YEAR FROM NOW()) y, POSITION('a' IN b) p FROM t1)",
        {"0:t1", "5:f1", "5:f2"}},
    {"VIEW", "w9", R"(CREATE VIEW w9 AS SELECT * FROM (VALUES (1, 2), (3, 4)) AS d)",
        {}},
    {"VIEW", "w10", R"(CREATE VIEW w10 AS SELECT a FROM t1 ORDER BY a LIMIT 2 OFFSET 1)",
        {"0:t1"}},
    {"VIEW", "w11", R"(CREATE VIEW w11 AS SELECT a FROM t1 ORDER BY a OFFSET 1 ROWS FETCH FIRST 2 ROWS WITH TIES)",
        {"0:t1"}},
    {"VIEW", "w12", R"(CREATE VIEW w12 AS SELECT PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY a) OVER
    (PARTITION BY b) p, MEDIAN(a) OVER () m, NTILE(2) OVER (ORDER BY a) nt FROM t1)",
        {"0:t1"}},
    {"VIEW", "w13", R"(CREATE VIEW w13 AS SELECT a FROM t1 GROUP BY a WITH ROLLUP HAVING a > 1)",
        {"0:t1"}},
    {"VIEW", "w14", R"(CREATE VIEW w14 AS SELECT COUNT(DISTINCT a, b) c,
    MAX(a) OVER (ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) m FROM t1)",
        {"0:t1"}},
    {"VIEW", "w15", R"(CREATE VIEW w15 AS SELECT a FROM tpart PARTITION (p0))",
        {"0:tpart"}},
    {"VIEW", "w16", R"(CREATE VIEW w16 AS SELECT a FROM t1 WHERE (a, b) = (1,
    2) AND a IS NOT NULL AND b <=> NULL AND a IS TRUE)",
        {"0:t1"}},
    {"VIEW", "w17", R"(CREATE VIEW w17 AS SELECT jt.* FROM JSON_TABLE('[{"a":1}]',
    '$[*]' COLUMNS (id FOR ORDINALITY, a INT PATH '$.a' DEFAULT '1' ON EMPTY,
    NESTED PATH '$.b[*]' COLUMNS (b VARCHAR(5) PATH '$'))) jt)",
        {}},
    {"VIEW", "w18", R"(CREATE VIEW w18 AS SELECT a FROM t1 EXCEPT SELECT a FROM t2 ORDER BY a LIMIT 3)",
        {"0:t1", "0:t2"}},
    {"VIEW", "w19", R"(CREATE VIEW w19 AS SELECT a FROM t1 WHERE a > ALL (SELECT a FROM t2) AND b = ANY
    (SELECT a FROM t3))",
        {"0:t1", "0:t2", "0:t3"}},
    {"VIEW", "w20", R"(CREATE VIEW w20 AS SELECT CURRENT_USER() u, CURRENT_ROLE() r, USER() us, DATABASE() d,
    NOW(6) n, CURDATE() cd, SYSDATE() sd, UTC_TIMESTAMP(3) ut)",
        {}},
};

std::string WithNames(std::string text, const std::string& db, const std::string& other)
{
    // Searches from the start after each replacement, so the names put in must not contain a
    // placeholder themselves, or the loop would not end. The lengths 7 and 4 are those of {other}
    // and {db}. Other braces stay as they are, which the JSON text '[{"a":1}]' in one of the cases
    // needs; a format function would read them as fields.
    for (std::size_t at; (at = text.find("{other}")) != std::string::npos;)
        text.replace(at, 7, other);
    for (std::size_t at; (at = text.find("{db}")) != std::string::npos;)
        text.replace(at, 4, db);
    return text;
}

} // namespace

// First the server has to accept each text, which shows the syntax is real; then the layer reads
// the objects back and its dependency list is compared with the expected one. Two further parts
// try words that double as keywords and the character set prefixes of strings.
TEST(MyServerSchema, StoredObjectsOfCurrentSyntaxNameEveryObjectTheyUse)
{
    const std::string dbName = "orvex_syntax_" + kPid, otherName = "orvex_syntax_other_" + kPid;
    TScratchDatabase scratch(dbName), otherScratch(otherName);
    auto db = OpenAdmin(dbName);
    // The tables, views, functions and sequences have to exist before the cases run: CREATE VIEW
    // checks them at once, and the expected keys name objects by their kind.
    db->ExecuteScript(WithNames(kUsedObjects, dbName, otherName));
    // The server is the judge of each text.
    for (const TSyntaxCase& c : kSyntaxCases) {
        try {
            // The cases run in the order of the table, which matters for r_trigger2: it says
            // FOLLOWS r_trigger and needs that trigger to be there already.
            db->ExecuteScript(WithNames(c.Text, dbName, otherName) + ";\n");
        } catch (const Exception& e) {
            ADD_FAILURE() << c.Name << ": " << e.what();
        }
    }
    // Loading comes after all cases have been created, so one pass reads them all and the lookups
    // by name below can find them.
    db->GetTables()->Refresh();
    db->Load();
    for (const TSyntaxCase& c : kSyntaxCases) {
        const std::string kind = c.Kind;
        TMyDepList uses;
        // Each kind lives in a collection of its own, so the lookup branches on it. The ASSERT
        // that follows a lookup ends the whole test, since an object that was not read has no
        // dependencies to compare.
        if (kind == "PROCEDURE") {
            TMyMetaItem* item = db->GetProcedures()->FindByName(c.Name);
            ASSERT_NE(item, nullptr) << c.Name;
            item->GetDependencies(nullptr, &uses, false);
        } else if (kind == "FUNCTION") {
            TMyMetaItem* item = db->GetFunctions()->FindByName(c.Name);
            ASSERT_NE(item, nullptr) << c.Name;
            item->GetDependencies(nullptr, &uses, false);
        } else if (kind == "VIEW") {
            TMyMetaItem* item = db->GetViews()->FindByName(c.Name);
            ASSERT_NE(item, nullptr) << c.Name;
            item->GetDependencies(nullptr, &uses, false);
        } else if (kind == "TRIGGER") {
            // Triggers belong to their table, and all trigger cases are on t4, so they are looked
            // up there. A case on another table would need its own lookup.
            TMyMetaItem* item = db->Tables()->FindByName("t4")->Triggers()->FindByName(c.Name);
            ASSERT_NE(item, nullptr) << c.Name;
            item->GetDependencies(nullptr, &uses, false);
        } else {
            TMyMetaItem* item = db->GetEvents()->FindByName(c.Name);
            ASSERT_NE(item, nullptr) << c.Name;
            // For events the dependencies are gathered through this free function and not through
            // the item's own method; the result lands in the same list and is checked in the same
            // way.
            CollectDependencies(&uses, *item, *db, kMyObjNone);
        }
        // A set, so an object used in several places counts once and the order in which the text
        // names things does not matter.
        std::set<std::string> found;
        for (const auto& dep : uses) {
            // An entry of this kind marks something that could not be read, and its note is
            // printed. Without this check such a failure would show up only as a puzzling key in
            // the comparison below.
            EXPECT_NE(dep->ObjectType, kMyObjUnread) << c.Name << ": " << dep->Note;
            // Names of the tested database stand alone, those of the second one get the prefix
            // other., and any further database shows its real name. A table far in the second
            // database gives 8:other.far, while t1 in the tested one gives 0:t1. An entry without
            // a database name would begin with a dot and fail the comparison.
            found.insert(std::to_string(dep->ObjectType) + ":" +
                         (dep->DatabaseName == otherName ? "other." : dep->DatabaseName == dbName ? "" : dep->DatabaseName + ".") +
                         dep->ObjectName);
        }
        EXPECT_EQ(found, c.Uses) << c.Name;
    }
    // The words the analyser reads as keywords only where the grammar has a use for them stay
    // names everywhere else: as variables, columns, aliases and qualifiers.
    const char* const contextWords[] = {"window", "unbounded", "preceding", "following", "current", "json_table",
        "ordinality", "nested", "path", "empty", "error", "history", "system_time", "nextval", "lastval", "setval",
        "sequence", "increment", "minvalue", "nominvalue", "nomaxvalue", "nocache", "cycle", "nocycle", "restart",
        "of", "within", "atomic", "get", "diagnostics", "stacked", "immediate", "statement", "only", "ties",
        "examined", "json_arrayagg", "invisible", "generated", "always", "virtual", "persistent", "stored", "system",
        "versioning", "period", "without", "overlaps", "role", "admin", "hard", "soft", "follows", "precedes",
        "format", "export", "reverse"};
    std::vector<std::string> named;
    // Puts the word in every place a name can stand: variable, column alias, table alias,
    // qualifier and insert column. For path the query part reads SELECT path, path.path FROM
    // (SELECT a AS path FROM t1) AS path. The procedures are created but not called, so it does no
    // harm that t2 and t3 have no such columns.
    for (const std::string w : contextWords) {
        const std::string name = "n_" + w;
        const std::string body = "CREATE PROCEDURE " + name + "() BEGIN\n  DECLARE " + w + " INT DEFAULT 1;\n  SET " +
                                 w + " = " + w + " + 1;\n  SELECT " + w + ", " + w + "." + w + " FROM (SELECT a AS " + w +
                                 " FROM t1) AS " + w + " WHERE " + w + " = 1 ORDER BY " + w + ";\n  UPDATE t2 AS " + w +
                                 " SET " + w + ".c = " + w + ".a WHERE " + w + ".a > " + w + ";\n  INSERT INTO t3 (" + w +
                                 ") VALUES (" + w + ");\nEND";
        // Asks the server whether the word may serve as a name in these places. If it refuses, the
        // word is left out, as no stored object could contain it in that form.
        if (Runs(*db, body))
            named.push_back(w);  // else a word the server keeps for itself here
    }
    // Keeps the check from shrinking unnoticed: if the generated body had a mistake, every word
    // would be refused and the loop below would have nothing to do.
    EXPECT_GE(named.size(), 50u);
    // The procedures were created after the earlier Load, so their collection has to be read
    // again.
    db->GetProcedures()->Refresh();
    for (const std::string& w : named) {
        TMyMetaItem* item = db->GetProcedures()->FindByName("n_" + w);
        ASSERT_NE(item, nullptr) << w;
        TMyDepList uses;
        item->GetDependencies(nullptr, &uses, false);
        std::set<std::string> found;
        for (const auto& dep : uses)
            found.insert(std::to_string(dep->ObjectType) + ":" + dep->ObjectName + dep->Note);
        // The body touches these three tables whatever the word is. A word taken for a keyword
        // would lose a table, add an object that does not exist, or leave a note, and each of
        // these changes the set.
        EXPECT_EQ(found, (std::set<std::string>{"0:t1", "0:t2", "0:t3"})) << w;
    }

    // Every character set of the server introduces a string.
    const auto charsets = Rows(*db, "SELECT CHARACTER_SET_NAME FROM information_schema.CHARACTER_SETS");
    EXPECT_GE(charsets.size(), 40u);
    for (const auto& row : charsets) {
        // Builds a prefix such as _latin1'x' from the server's own list. The statement goes to the
        // analyser alone and is not run, and an empty error text means that it was read to the
        // end.
        const std::string text = "SELECT a FROM t1 WHERE b = _" + row[0] + "'x'";
        EXPECT_EQ(AnalyseStatement(text, false)->ErrorText, "") << text;
    }
}
