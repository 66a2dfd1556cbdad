/*
 * Pins the exact text that the SQL Server DDL builders return, by calling free functions with
 * fixed input and comparing strings; no server or connection takes part. The index, trigger and
 * foreign key tests fill a parameter struct, render it, then change some fields and render the
 * same struct again, so an expectation depends on the assignments above it. The number passed
 * first to the index and trigger builders is the server's major version, which decides the option
 * syntax and which options appear. The tests at the end cover helpers that scan or reshape SQL
 * text, where strings, quoted names and comments must not be mistaken for code.
 */
#include "metadata/mssql/MsDDL.h"

#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;

TEST(MsNames, Quoting)
{
    // The flag asks for the bare object name: with true the owner part is dropped, with false both
    // parts are bracketed separately.
    EXPECT_EQ(QuoteMsQualifiedName("dbo.Cargo", true), "[Cargo]");
    EXPECT_EQ(QuoteMsQualifiedName("dbo.Cargo", false), "[dbo].[Cargo]");
    EXPECT_EQ(QuoteMsQualifiedName("[sales].[Cargo]", false), "[sales].[Cargo]");
    EXPECT_EQ(QuoteMsQualifiedName("Cargo", false), "[Cargo]");
    // A closing bracket inside a name is doubled before the name is wrapped, so "a]b" becomes
    // "[a]]b]" and the dot still separates owner from object.
    EXPECT_EQ(QuoteMsQualifiedName("a]b.c]d", false), "[a]]b].[c]]d]");
    EXPECT_EQ(QuoteMsObjectName("Cargo", "DBO", true), "[Cargo]");
    EXPECT_EQ(QuoteMsObjectName("Cargo", "DBO", false), "[DBO].[Cargo]");
    // An empty owner leaves no leading dot and no empty brackets behind.
    EXPECT_EQ(QuoteMsObjectName("Cargo", "", false), "[Cargo]");
    EXPECT_EQ(QuoteMsObjectName("x]y", "o]w", false), "[o]]w].[x]]y]");
    // An empty name stays empty, which lets callers test for "no name" after quoting as well as
    // before.
    EXPECT_EQ(BracketMsName(""), "");
    EXPECT_EQ(BracketMsName("\"Q\""), "\"Q\"");
    // Only a fully enclosed name with its closing characters doubled passes as already quoted.
    EXPECT_EQ(BracketMsName("[a]]b]"), "[a]]b]");
    // The inner text "a]b" has a single closing bracket, so the input counts as a raw name: both
    // closing brackets are doubled and the whole is wrapped, giving "[[a]]b]]]".
    EXPECT_EQ(BracketMsName("[a]b]"), "[[a]]b]]]");
    EXPECT_EQ(BracketMsName("[x\""), "[[x\"]");
    // Brackets around nothing are not a quoted name. The two characters are taken literally, the
    // closing one is doubled, and the result is "[[]]]".
    EXPECT_EQ(BracketMsName("[]"), "[[]]]");
    // Starting and ending with brackets is not enough to pass as quoted. The lone bracket after
    // "o" makes the whole owner a raw name, so the statement text stays inside one identifier.
    EXPECT_EQ(QuoteMsObjectName("T", "[o]; DROP TABLE x --]", false), "[[o]]; DROP TABLE x --]]].[T]");
    // An empty middle part ends the path: "m" is dropped as well, not joined directly to the
    // assembly.
    EXPECT_EQ(BracketMsPath("asm", "", "m"), "[asm]");
    EXPECT_EQ(BracketMsPath("asm", "cls", "m"), "[asm].[cls].[m]");
    EXPECT_EQ(MakeOwnerQualifiedName("T", ""), "T");
    // An owner without an object name gives an empty result, not "o." with nothing after the dot.
    EXPECT_EQ(MakeOwnerQualifiedName("", "o"), "");
    // Dots inside parentheses do not separate an owner. In "f(a.b)" the only dot belongs to the
    // argument, while "s.f(a.b)" splits at its first dot and keeps the argument in the name part.
    EXPECT_EQ(ExtractMsOwner("f(a.b)"), "");
    EXPECT_EQ(ExtractMsOwner("s.f(a.b)"), "s");
    EXPECT_EQ(ExtractMsNamePart("s.f(a.b)"), "f(a.b)");
}

namespace {
// Base case shared by several tests. Clustered and Options keep their defaults, so the rendered
// index is NONCLUSTERED and starts with no option set; each test changes its own copy.
TMsIndexDDLParams UniqueIndex()
{
    TMsIndexDDLParams p;
    p.IndexName = "IX_Cargo";
    p.TableOwner = "dbo";
    p.TableName = "Cargo";
    p.Columns = "[Code], [Port] DESC";
    p.Unique = true;
    return p;
}
} // namespace

TEST(MsNames, SystemConstraintNames)
{
    // The name must consist of the given prefix, two underscores, the full table name, two
    // underscores and at least one more character. "DF__Order__x" therefore fails for table
    // "Orders", since the table part is shorter than the name.
    EXPECT_TRUE(IsMsSystemConstraintName("PK__Orders__3214EC27", "PK", "Orders"));
    EXPECT_FALSE(IsMsSystemConstraintName("PK__Orders__", "PK", "Orders"));   // nothing after the prefix
    EXPECT_FALSE(IsMsSystemConstraintName("PK__Orders__1", "UQ", "Orders"));
    EXPECT_FALSE(IsMsSystemConstraintName("DF__Order__x", "DF", "Orders"));
    EXPECT_FALSE(IsMsSystemConstraintName("pk__Orders__1", "PK", "Orders"));   // case counts
}

TEST(MsIndexDDL, UniqueNonclusteredOn2005)
{
    auto p = UniqueIndex();
    // With an empty option set both lock settings are written as OFF. Once they are in the set, as
    // in the next case, their lines vanish, while IGNORE_DUP_KEY is still written for this unique
    // index even when it is OFF.
    EXPECT_SQL(MsIndexDDL(9, p),
              "CREATE UNIQUE NONCLUSTERED INDEX [IX_Cargo] ON [dbo].[Cargo]\r\n    ([Code], [Port] DESC)"
              "\r\nWITH (\r\n    IGNORE_DUP_KEY = OFF,\r\n    ALLOW_ROW_LOCKS = OFF,\r\n    ALLOW_PAGE_LOCKS = OFF)\r\nGO");
    p.Options = {msiopRowLock, msiopPageLock};
    EXPECT_SQL(MsIndexDDL(9, p),
              "CREATE UNIQUE NONCLUSTERED INDEX [IX_Cargo] ON [dbo].[Cargo]\r\n    ([Code], [Port] DESC)"
              "\r\nWITH (\r\n    IGNORE_DUP_KEY = OFF)\r\nGO");
    // Include adds to the set assigned above, so the two lock options remain and the next text
    // still has no lock lines.
    p.Options.Include(msiopIgnoreDupKey).Include(msiopOnline);
    p.IncludedColumns = "[Weight]";
    p.FileGroup = "FG1";
    p.PartitionColumn = "Port";
    p.MaxDOP = 2;
    // Version 0 renders in the 2005 form, with INCLUDE, ONLINE and a parenthesised WITH list. The
    // partition column follows the file group in its own parentheses.
    EXPECT_SQL(MsIndexDDL(0, p),
              "CREATE UNIQUE NONCLUSTERED INDEX [IX_Cargo] ON [dbo].[Cargo]\r\n    ([Code], [Port] DESC)"
              "\r\n    INCLUDE ([Weight])"
              "\r\nWITH (\r\n    IGNORE_DUP_KEY = ON,\r\n    ONLINE = ON,\r\n    MAXDOP = 2)"
              "\r\n    ON [FG1]([Port])\r\nGO");
}

TEST(MsIndexDDL, UniqueNonclusteredOn2000)
{
    auto p = UniqueIndex();
    p.IncludedColumns = "[Weight]";  // not known before 2005
    EXPECT_SQL(MsIndexDDL(8, p),
              "CREATE UNIQUE NONCLUSTERED INDEX [IX_Cargo] ON [dbo].[Cargo]\r\n    ([Code], [Port] DESC)\r\nGO");
    p.FillFactor = 80;
    // ONLINE is in the set but must not show up for version 8. The older syntax also lists its
    // flags by bare name, without "= ON" and without parentheses.
    p.Options = {msiopIgnoreDupKey, msiopSortInTempDB, msiopOnline};
    EXPECT_SQL(MsIndexDDL(8, p),
              "CREATE UNIQUE NONCLUSTERED INDEX [IX_Cargo] ON [dbo].[Cargo]\r\n    ([Code], [Port] DESC)"
              "\r\nWITH\r\n    FILLFACTOR = 80,\r\n    IGNORE_DUP_KEY,\r\n    SORT_IN_TEMPDB\r\nGO");
    // SORT_IN_TEMPDB is a 2000 option
    EXPECT_SQL(MsIndexDDL(7, p),
              "CREATE UNIQUE NONCLUSTERED INDEX [IX_Cargo] ON [dbo].[Cargo]\r\n    ([Code], [Port] DESC)"
              "\r\nWITH\r\n    FILLFACTOR = 80,\r\n    IGNORE_DUP_KEY\r\nGO");
}

TEST(MsIndexDDL, ConstraintForms)
{
    TMsIndexDDLParams p;
    p.TableOwner = "dbo";
    p.TableName = "Cargo";
    p.Columns = "[Id]";
    p.Primary = true;
    p.Clustered = true;
    // Without an index name the key is added with no CONSTRAINT clause, which leaves the naming to
    // the server.
    EXPECT_SQL(MsIndexDDL(8, p), "ALTER TABLE [dbo].[Cargo]\r\n    ADD PRIMARY KEY CLUSTERED ([Id])\r\nGO");
    p.IndexName = "PK_Cargo";
    p.FillFactor = 90;
    EXPECT_SQL(MsIndexDDL(8, p),
              "ALTER TABLE [dbo].[Cargo]\r\n    ADD CONSTRAINT [PK_Cargo] \r\n    PRIMARY KEY CLUSTERED ([Id])"
              "\r\n    WITH FILLFACTOR = 90\r\nGO");
    p.Options = {msiopRowLock, msiopPageLock};
    // The same key on version 9 moves the fill factor into a parenthesised WITH list. No
    // IGNORE_DUP_KEY line appears here, unlike for the unique index on the same version.
    EXPECT_SQL(MsIndexDDL(9, p),
              "ALTER TABLE [dbo].[Cargo]\r\n    ADD CONSTRAINT [PK_Cargo] \r\n    PRIMARY KEY CLUSTERED ([Id])"
              "\r\nWITH (\r\n    FILLFACTOR = 90)\r\nGO");
    // a unique index flagged as constraint keeps the constraint form despite its name
    auto u = UniqueIndex();
    u.IsConstraint = true;
    u.TableOwner = "";
    EXPECT_SQL(MsIndexDDL(8, u),
              "ALTER TABLE [Cargo]\r\n    ADD CONSTRAINT [IX_Cargo] \r\n    UNIQUE NONCLUSTERED ([Code], [Port] DESC)\r\nGO");
}

TEST(MsIndexDDL, XmlForms)
{
    TMsIndexDDLParams p;
    p.IndexName = "PXML_Doc";
    p.TableOwner = "dbo";
    p.TableName = "Docs";
    p.Columns = "[Body]";
    p.IsXML = true;
    // Both lock options are set so that no WITH clause is written and the expected text shows the
    // XML syntax alone.
    p.Options = {msiopRowLock, msiopPageLock};
    EXPECT_SQL(MsIndexDDL(9, p), "CREATE PRIMARY XML INDEX [PXML_Doc] ON [dbo].[Docs]\r\n    ([Body])\r\nGO");
    p.IndexName = "SXML_Doc";
    // Naming a primary XML index turns the statement into a secondary one: PRIMARY disappears and
    // a USING clause with the FOR type follows the columns.
    p.PrimaryXMLIndex = "PXML_Doc";
    p.SecondaryXMLType = sxtPath;
    EXPECT_SQL(MsIndexDDL(9, p),
              "CREATE XML INDEX [SXML_Doc] ON [dbo].[Docs]\r\n    ([Body])\r\nUSING XML INDEX [PXML_Doc] FOR PATH\r\nGO");
}

TEST(MsTriggerDDL, TextsPerVersion)
{
    TMSTriggerEvents all{msteDelete, msteInsert, msteUpdate};
    // The order is fixed by the function, not by the set: the events are listed above starting
    // with delete, yet INSERT comes first.
    EXPECT_EQ(MsTriggerEventsText(all), "INSERT, UPDATE, DELETE");
    EXPECT_EQ(MsTriggerEventsText({}), "");
    EXPECT_EQ(MsExecContextText(msecUser, "o'k"), "N'o''k'");

    TMsTriggerDDLParams p;
    p.TriggerName = "trg";
    p.Owner = "dbo";
    p.TableName = "Cargo";
    p.EventsText = "INSERT";
    p.Body = "SET NOCOUNT ON";
    p.Header = "-- kept\r\n";
    EXPECT_EQ(MsCreateTriggerDDL(8, p),
              "-- kept\r\nCREATE TRIGGER [dbo].[trg] ON [dbo].[Cargo]\r\nFOR INSERT\r\nAS\r\nSET NOCOUNT ON\r\nGO");
    p.WithEncryption = true;
    p.InsteadOf = true;
    p.Disabled = true;
    p.NotForRepl = true;
    p.Owner = "";
    // Version 9 adds EXECUTE AS CALLER, which the version 8 text lacks, after ENCRYPTION in the
    // same WITH clause. The disabled state cannot be part of CREATE TRIGGER, so it follows as a
    // separate batch.
    EXPECT_EQ(MsCreateTriggerDDL(9, p),
              "-- kept\r\nCREATE TRIGGER [trg] ON [Cargo]\r\nWITH ENCRYPTION, EXECUTE AS CALLER\r\nINSTEAD OF INSERT"
              "\r\nNOT FOR REPLICATION\r\nAS\r\nSET NOCOUNT ON\r\nGO"
              "\r\n\r\nALTER TABLE [Cargo]\r\nDISABLE TRIGGER [trg]\r\nGO");
    p.IsCLR = true;
    p.WithEncryption = p.Disabled = p.NotForRepl = false;
    p.Header.clear();
    // For a CLR trigger the body holds the quoted assembly path, and the builder puts EXTERNAL
    // NAME in front of it.
    p.Body = "[asm].[cls].[m]";
    EXPECT_SQL(MsCreateTriggerDDL(9, p),
              "CREATE TRIGGER [trg] ON [Cargo]\r\nWITH EXECUTE AS CALLER\r\nINSTEAD OF INSERT\r\nAS\r\n"
              "EXTERNAL NAME [asm].[cls].[m]\r\nGO");
}

TEST(MsConstraintDDL, CheckAndForeignKey)
{
    // The three flags are all flipped between this call and the next. This one gives NOCHECK, NOT
    // FOR REPLICATION and a second batch that disables the constraint; the next gives none of
    // them, and its empty name drops the CONSTRAINT clause.
    EXPECT_SQL(MsCheckDDL("CK_W", "dbo", "Cargo", true, false, true, "[Weight] > 0"),
              "ALTER TABLE [dbo].[Cargo]\r\nWITH NOCHECK ADD CONSTRAINT [CK_W] CHECK NOT FOR REPLICATION ([Weight] > 0)"
              "\r\nGO\r\n\r\nALTER TABLE [dbo].[Cargo]\r\nNOCHECK CONSTRAINT [CK_W]\r\nGO");
    EXPECT_SQL(MsCheckDDL("", "", "Cargo", false, true, false, "x = 1"),
              "ALTER TABLE [Cargo]\r\nADD CHECK (x = 1)\r\nGO");

    TMsForeignKeyParams fk;
    fk.Name = "FK_Cargo_Port";
    fk.TableOwner = "dbo";
    fk.TableName = "Cargo";
    fk.Columns = "[PortId]";
    fk.RefTable = "Port";
    fk.RefOwner = "dbo";
    fk.RefColumns = "[Id]";
    EXPECT_EQ(MsForeignKeyClause(fk),
              "CONSTRAINT [FK_Cargo_Port] FOREIGN KEY ([PortId]) \r\n    REFERENCES [dbo].[Port] ([Id]) ");
    fk.WithActions = true;
    // Only the delete action is assigned. The update action keeps its default and is still written
    // out, as ON UPDATE NO ACTION.
    fk.DeleteAction = msfkaCascade;
    fk.NotForRepl = true;
    fk.WithCheck = false;
    fk.Disabled = true;
    EXPECT_SQL(MsAddForeignKeyDDL(fk),
              "ALTER TABLE [dbo].[Cargo]\r\n    WITH NOCHECK ADD CONSTRAINT [FK_Cargo_Port] FOREIGN KEY ([PortId]) "
              "\r\n    REFERENCES [dbo].[Port] ([Id]) \r\n    ON UPDATE NO ACTION\r\n    ON DELETE CASCADE"
              "\r\n    NOT FOR REPLICATION\r\nGO\r\n\r\nALTER TABLE [dbo].[Cargo]\r\nNOCHECK CONSTRAINT [FK_Cargo_Port]\r\nGO");
    EXPECT_EQ(MsFKActionToStr(msfkaSetNull), "SET NULL");
    // A value outside the listed actions falls through to SET DEFAULT instead of giving an empty
    // text.
    EXPECT_EQ(MsFKActionToStr(static_cast<TMSFKAction>(7)), "SET DEFAULT");
    EXPECT_EQ(MsAssemblyPermissionText(msapExternalAccess), "EXTERNAL_ACCESS");
}

TEST(MsSqlText, EnsureTrailingGO)
{
    // Blanks after GO and the blank lines behind it are cut, so the text ends exactly with its
    // batch separator and no second one is added.
    EXPECT_SQL(EnsureTrailingGO("SELECT 1\r\nGO  \r\n\r\n"), "SELECT 1\r\nGO");
    EXPECT_SQL(EnsureTrailingGO("SELECT 1\r\ngo"), "SELECT 1\r\ngo");
    EXPECT_SQL(EnsureTrailingGO("SELECT 1;"), "SELECT 1;\r\nGO");
    // a statement ending in a word that ends in "go" is not a batch end
    EXPECT_SQL(EnsureTrailingGO("SELECT * FROM dbo.Cargo"), "SELECT * FROM dbo.Cargo\r\nGO");
    // GO counts only when it stands alone on the last line. Here it is a column alias, so a real
    // separator is still appended.
    EXPECT_SQL(EnsureTrailingGO("SELECT 1 AS GO"), "SELECT 1 AS GO\r\nGO");
}

TEST(MsSqlText, CreateToAlterUsesTheKeywordScanner)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        // CREATE in a string, a quoted name and comments stays; the keyword is found in any case
        {"/* create */ SELECT 'CREATE', \"CREATE\" -- CREATE\nCreate VIEW v AS SELECT 1",
         "/* create */ SELECT 'CREATE', \"CREATE\" -- CREATE\nALTER VIEW v AS SELECT 1\r\nGO"},
        // a word that merely contains the letters is not the keyword
        {"RECREATE(x) CREATE(y)", "RECREATE(x) ALTER y)\r\nGO"},
        // without CREATE the text comes back trimmed with its GO ensured
        {"  SELECT 1\r\n", "SELECT 1\r\nGO"},
        {"CREATE", "ALTER\r\nGO"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CreateToAlter(c.text), c.expected) << c.text;
}

TEST(MsSqlText, KeywordSearchFromAPosition)
{
    const std::string text = "CREATE TRIGGER t ON x AS /* AS */ SELECT 'AS' AS y";
    const std::size_t first = FindSqlKeyword(text, "AS", true, false);
    EXPECT_EQ(first, text.find(" AS ") + 1);
    // Searching from two characters past the first hit skips that word. The AS in the comment and
    // the one in the string are passed over, leaving the last one in the text.
    EXPECT_EQ(FindSqlKeyword(text, "AS", true, false, first + 2), text.rfind("AS"));
    EXPECT_EQ(FindSqlKeyword(text, "AS", true, false, text.size()), std::string::npos);
}

TEST(MsSqlText, WordSearchAndParens)
{
    const std::string def = "/* view v1 */\r\nCREATE VIEW v1 AS SELECT 'v1' AS x -- v1\r\n FROM v1x, dbo.v1";
    // The comment holds "view v1" in lower case, so the case-sensitive find lands on the real
    // statement; adding 5 steps over "VIEW " to the name itself.
    EXPECT_EQ(FindSqlWordOutsideStrings(def, "v1"), def.find("VIEW v1") + 5);
    EXPECT_EQ(FindSqlWordOutsideStrings("SELECT dbo.v1", "v1"), 11u);
    EXPECT_EQ(FindSqlWordOutsideStrings("'v1' -- v1", "v1"), std::string::npos);
    EXPECT_EQ(FindSqlWordOutsideStrings("v1", "v1"), 0u);
    // The parentheses inside the string and the bracketed name are ignored, and "(b)" opens and
    // closes one level, so the match for the first parenthesis is at index 19.
    EXPECT_EQ(FindClosingParen("f(a, ')', [x)], (b)) tail"), 19u);
    EXPECT_EQ(FindClosingParen("(a /* ) */"), std::string::npos);
    std::string ws = "  a\r\n\tb   c ";
    CollapseWhitespace(ws);
    EXPECT_EQ(ws, "a b c");
    std::string list;
    int counter = 0;
    // The counter is carried from call to call. With a width of 2 the break comes after "a" and
    // again after "c", so the first line holds one item and the next one two.
    for (const char* item : {"a", "b", "c", "d"})
        AppendWrappedListItem(list, item, counter, 2, "  ", ", ");
    EXPECT_EQ(list, "  a, \r\n  b, c, \r\n  d");
    // The lists compare without regard to case, but a different number of entries makes them
    // unequal.
    EXPECT_TRUE(SameTextLists({"A", "b"}, {"a", "B"}));
    EXPECT_FALSE(SameTextLists({"A"}, {"a", "B"}));
    EXPECT_EQ(MsUnicodeLiteral("O'Neil"), "N'O''Neil'");
}
