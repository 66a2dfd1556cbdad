/*
 * Loads check constraints and triggers of SQL Server tables and views from the catalog and writes
 * the SQL that creates, alters and drops them. A collection builds its query from the parent's
 * name and owner, and LoadFromRow turns each row into fields. Trigger text needs a further step:
 * Definition must be complete before ParseDefinition cuts it into Header and body, and before 2005
 * long texts arrive in pieces that are appended first. Setters record changes under mark 1 or 2,
 * and the alter methods use these marks to decide between a full rewrite and a mere enable or
 * disable.
 */
#include "metadata/mssql/MsChecksTriggers.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsSqlText.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsViews.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {

// Relies on the aliases t for the parent and u for its owner, which both the check and the trigger
// query must therefore keep.
std::string TableFilter(const std::string& name, const std::string& owner)
{
    return " WHERE t.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
}

// The constraint name is written when it must be kept: a description hangs on it, it is not
// a server-generated name, or a disabled constraint has to be named by NOCHECK.
bool KeepsName(const TMSBaseItem* item, bool systemNamed, bool disabled)
{
    // A comment counts only where the server version supports descriptions and something is left
    // after trimming.
    const bool described = MsSupportsDescriptions(MsVersionOf(item)) && !TrimBlankLines(item->GetComment()).empty();
    return described || !systemNamed || disabled;
}

} // namespace

// ---- queries -----------------------------------------------------------------------------

std::string MsChecksSQL(int version, bool allTables, const std::string& tableName, const std::string& tableOwner,
                        const std::string& checkName)
{
    // The old sysobjects and syscomments names are used for every version, because newer servers
    // still offer them as compatibility views. Their ids equal the object_id values that
    // MsObjectJoin compares with from 2005 on.
    std::string sql = "SELECT o.id, o.name, c.text, ObjectProperty(o.id, 'CnstIsDisabled') AS dsbl, "
                      "ObjectProperty(o.id, 'CnstIsNotRepl') AS nrepl";
    // Alias p exists only when MsDescriptionJoin returns a join, which is from 2000 on. This
    // condition has to stay the same as the one there, or the query would name an unknown alias.
    if (IsMsSql2000OrLater(version))
        sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt";
    // When all tables are read at once, these columns tell which parent a row belongs to. With a
    // single parent the filter already fixes it.
    if (allTables)
        sql += ", t.name AS tblname, u.name AS uname";
    sql += " FROM sysobjects o INNER JOIN syscomments c ON o.id = c.id";
    sql += " INNER" + MsObjectJoin(version, "t", "o.parent_obj");
    sql += " INNER" + MsOwnerJoin(version, "u", "t");
    sql += MsDescriptionJoin(version, "o.id", "", mdkObjectAny);
    if (allTables) {
        sql += " WHERE o.xtype = 'C' ORDER BY t.name, u.name, o.name";
    } else {
        sql += TableFilter(tableName, tableOwner);
        sql += checkName.empty() ? " AND o.xtype = 'C'" : " AND o.name = " + MsUnicodeLiteral(checkName);
    }
    // ROBUST PLAN asks the optimizer for a plan that copes with the maximum row size, which
    // matters with wide text columns in the row.
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsTriggersSQL(int version, bool allParents, const std::string& parentName, const std::string& parentOwner,
                          const std::string& triggerName)
{
    const bool v2005 = IsMsSql2005OrLater(version);
    std::string sql;
    if (v2005) {
        // One row carries both kinds of trigger: the columns from c and ue are filled for type TR,
        // those from am, a and ue2 for type TA. LoadFromRow picks the set by the type column.
        sql = "SELECT o.object_id AS id, o.name, o.type, o.is_disabled, o.is_not_for_replication, "
              "o.is_instead_of_trigger, c.definition, c.execute_as_principal_id, ue.name AS execas, "
              "ei.is_first AS ins, eu.is_first AS upd, ed.is_first AS dlt, CAST(p.[value] AS nvarchar(4000)) AS cmt, "
              "a.name AS assembly, am.assembly_class, am.assembly_method, am.execute_as_principal_id AS aexecasid, "
              "ue2.name AS aexecas";
        if (allParents)
            sql += ", t.name AS tblname, u.name AS uname";
        // The inner join on parent_id drops database-level triggers, whose parent is not an
        // object. Each event has its own outer join, so a trigger for insert and delete stays a
        // single row with upd null.
        sql += " FROM sys.triggers o "
               "INNER JOIN sys.objects t ON t.object_id = o.parent_id "
               "INNER JOIN sys.schemas u ON t.schema_id = u.schema_id "
               "LEFT OUTER JOIN sys.trigger_events ei ON ei.object_id = o.object_id AND ei.type = 1 "
               "LEFT OUTER JOIN sys.trigger_events eu ON eu.object_id = o.object_id AND eu.type = 2 "
               "LEFT OUTER JOIN sys.trigger_events ed ON ed.object_id = o.object_id AND ed.type = 3 "
               "LEFT OUTER JOIN sys.sql_modules c ON o.type = 'TR' AND o.object_id = c.object_id "
               "LEFT OUTER JOIN sys.database_principals ue ON ue.principal_id = c.execute_as_principal_id "
               "LEFT OUTER JOIN sys.assembly_modules am ON o.type = 'TA' AND o.object_id = am.object_id "
               "LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
               "LEFT OUTER JOIN sys.database_principals ue2 ON ue2.principal_id = am.execute_as_principal_id "
               "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND "
               "p.name = 'MS_Description'";
    } else {
        // syscomments splits a long text into numbered pieces. The first two come with this row as
        // sql and sql2, and MsTriggerChunksSQL fetches those from colid 3 on. Encrypted text is
        // replaced by an empty string.
        sql = "SELECT o.id, o.name, ObjectProperty(o.id, 'ExecIsUpdateTrigger') AS upd, "
              "ObjectProperty(o.id, 'ExecIsDeleteTrigger') AS dlt, ObjectProperty(o.id, 'ExecIsInsertTrigger') AS ins, "
              "ObjectProperty(o.id, 'ExecIsAfterTrigger') AS after, ObjectProperty(o.id, 'ExecIsTriggerDisabled') AS "
              "dsbl, c.encrypted, CASE WHEN (o.status & 4096) <> 0 THEN 1 ELSE 0 END AS nrpl, CASE WHEN c.encrypted = "
              "'1' THEN '' ELSE c.text END AS sql, CASE WHEN c.encrypted = '1' THEN '' ELSE c2.text END AS sql2";
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt, ObjectProperty(o.id, 'ExecIsInsteadOfTrigger') AS instead";
        if (allParents)
            sql += ", t.name AS tblname, u.name AS uname";
        sql += " FROM sysobjects o LEFT OUTER JOIN syscomments c ON o.id = c.id AND c.colid = 1"
               " LEFT OUTER JOIN syscomments c2 ON o.id = c2.id AND c2.colid = 2 AND c.number = c2.number"
               " INNER JOIN sysobjects t ON t.id = o.parent_obj"
               " INNER JOIN sysusers u ON t.uid = u.uid";
        sql += MsDescriptionJoin(version, "o.id", "", mdkObjectAny);
    }
    // sys.triggers holds nothing but triggers, while sysobjects holds objects of many types and
    // needs the xtype condition.
    if (allParents) {
        if (!v2005)
            sql += " WHERE o.xtype = 'TR'";
        sql += " ORDER BY t.name, u.name, o.name";
    } else {
        sql += TableFilter(parentName, parentOwner);
        if (!triggerName.empty())
            sql += " AND o.name = " + MsUnicodeLiteral(triggerName);
        else if (!v2005)
            sql += " AND o.xtype = 'TR'";
    }
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsTriggerChunksSQL(int version, bool allParents, bool collectionRefreshing, const std::string& parentName,
                               const std::string& parentOwner, const std::string& triggerName)
{
    // From 2005 on sys.sql_modules delivers the whole definition in one column, so there are no
    // pieces to fetch and the query is empty.
    if (IsMsSql2005OrLater(version))
        return {};
    std::string sql = "SELECT c.text";
    // The extra columns match the reader's need: name, table and owner when all parents are read,
    // the name alone for one parent's collection, and only the text for a single trigger.
    if (allParents)
        sql += ", o.name, po.name AS tbl, u.name AS owner";
    else if (collectionRefreshing)
        sql += ", o.name";
    sql += " FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id"
           " INNER JOIN sysobjects po ON po.id = o.parent_obj"
           " INNER JOIN sysusers u ON u.uid = po.uid WHERE c.colid > 2";
    if (!allParents)
        sql += " AND po.name = " + MsUnicodeLiteral(parentName) + " AND u.name = " + MsUnicodeLiteral(parentOwner);
    sql += triggerName.empty() ? " AND o.type = 'TR'" : " AND o.name = " + MsUnicodeLiteral(triggerName);
    // Readers append pieces in the order they arrive. Rows of different triggers may alternate,
    // but the pieces of each one come in ascending order, which is all that appending needs.
    return sql + " ORDER BY c.colid OPTION (ROBUST PLAN)";
}

// ---- checks ------------------------------------------------------------------------------

void TMSCheck::SetCondition(const std::string& value)
{
    SetMarked(FCondition, value, 1);
}

void TMSCheck::SetNotForRepl(bool value)
{
    SetMarked(FNotForRepl, value, 1);
}

void TMSCheck::SetDisabled(bool value)
{
    // The disabled state gets mark 2, while the condition and the replication option use mark 1,
    // so switching a check on or off can be told from a change of its text.
    SetMarked(FDisabled, value, 2);
}

void TMSCheck::Assign(const TMetaPersistent& source)
{
    TMSBaseSubItem::Assign(source);
    // A source of another type passes on only what the base class copies. The fields are written
    // directly, so this block does not go through SetMarked.
    if (const auto* other = dynamic_cast<const TMSCheck*>(&source)) {
        FCondition = other->FCondition;
        WithCheck = other->WithCheck;
        FDisabled = other->FDisabled;
        FNotForRepl = other->FNotForRepl;
    }
}

bool TMSCheck::IsSystemNamed() const
{
    return IsMsSystemConstraintName(GetName(), "CK", ParentName());
}

// Writes the check as a clause and leaves out a server-generated name. FCondition is held without
// its outer parentheses, so they are added here: a > 0 becomes "CHECK (a > 0)", or "CHECK NOT FOR
// REPLICATION (a > 0)" when that option is set.
std::string TMSCheck::GetConstraintClause() const
{
    std::string clause;
    if (!GetName().empty() && !IsSystemNamed())
        clause = "CONSTRAINT " + BracketMsIdent(GetName()) + " ";
    return clause + fmt::format("CHECK{} ({})", FNotForRepl ? " NOT FOR REPLICATION" : "", FCondition);
}

std::string TMSCheck::GetCreateSQL()
{
    const std::string name = KeepsName(this, IsSystemNamed(), FDisabled) ? GetName() : std::string();
    std::string sql =
        MsCheckDDL(name, ParentOwner(), ParentName(), FDisabled, WithCheck, FNotForRepl, FCondition);
    // The description is attached by constraint name. KeepsName tests the same condition, so
    // whenever this part is written the name was passed to MsCheckDDL as well.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSCheck::LoadFromRow(TDataSet& row)
{
    // A check has no owner of its own in the row and takes that of its parent. The qualified call
    // runs the base setter directly, past any override.
    if (const TMSBaseObject* parent = MsParentOf(this))
        TMetaNamedItem::SetOwner(parent->GetOwner());
    if (IsMsSql2000OrLater(MsVersionOf(this)))
        SetComment(MsRowText(row, "cmt"));
    const std::string text = MsRowText(row, "text");
    // Exactly one outer pair is removed, so "((a)>(0))" becomes "(a)>(0)". GetConstraintClause
    // puts the pair back. The length test leaves a bare "()" as it is, since nothing would remain.
    if (text.size() >= 3 && text.front() == '(' && text.back() == ')')
        FCondition = text.substr(1, text.size() - 2);
    else
        FCondition = text;
    // Only the value 1 counts as set; any other result leaves the flag false.
    FDisabled = MsRowInt(row, "dsbl") == 1;
    FNotForRepl = MsRowInt(row, "nrepl") == 1;
}

std::string TMSCheck::GetDropSQL(const std::string& name)
{
    return MsAlterTableSQL(ParentOwner(), ParentName(), "DROP CONSTRAINT " + BracketMsIdent(name));
}

std::string TMSCheck::GetExtPropLevels(const std::string& name)
{
    return LevelsUnderParent("table", "constraint", name);
}

std::string TMSCheck::GetAlterSQL(const std::string& name)
{
    return DisablableConstraintAlterSQL(name, FDisabled);
}

std::string TMSCheck::GetPostCreateSQL()
{
    return DisablableConstraintPostCreateSQL(FDisabled);
}

void TMSChecks::SetItems(int index, const TMSCheck& value)
{
    // Assigning an element to itself is skipped.
    TMSCheck* item = GetItem(index);
    if (item != &value)
        item->Assign(value);
}


std::string TMSChecks::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    // The lookup goes through the parent's name and owner, so the owner argument is not used.
    // Without a database the version is 0, which stands for unknown. While the parent's collection
    // is refreshing, the query covers the checks of all tables.
    const TMetaObject* parent = GetParentMsObject();
    const TMSDatabase* database = GetMsDatabase();
    return MsChecksSQL(database ? database->GetServerVersion() : 0, MsParentCollectionRefreshing(this),
                       parent ? parent->GetName() : std::string(), parent ? parent->GetOwner() : std::string(), name);
}

// ---- triggers ----------------------------------------------------------------------------

TMSTrigger::TMSTrigger(TMetaNamedItemCollection* collection) : TMSBaseSubItem(collection)
{
    // The owner is taken from the parent at construction, so a trigger that was never loaded from
    // a row can already be written with an owner.
    if (const TMSBaseObject* parent = MsParentOf(this))
        TMetaNamedItem::SetOwner(parent->GetOwner());
}

bool TMSTrigger::OnView() const
{
    // With no parent the cast yields null, and the trigger is treated as one on a table. The
    // answer selects the enable and disable statement and the level type for descriptions.
    return dynamic_cast<const TMSView*>(MsParentOf(this)) != nullptr;
}

// Only the disabled flag uses mark 2. GetAlterSQL answers mark 1 with a complete ALTER TRIGGER and
// mark 2 alone with a single enable or disable statement.
void TMSTrigger::SetDisabled(bool value) { SetMarked(FDisabled, value, 2); }
void TMSTrigger::SetEvents(TMSTriggerEvents value) { SetMarked(FEvents, value, 1); }
void TMSTrigger::SetExecAs(TMSExecContext value) { SetMarked(FExecAs, value, 1); }
void TMSTrigger::SetExecAsUser(const std::string& value) { SetMarked(FExecAsUser, value, 1); }
void TMSTrigger::SetIsCLR(bool value) { SetMarked(FIsCLR, value, 1); }
void TMSTrigger::SetNotForRepl(bool value) { SetMarked(FNotForRepl, value, 1); }
void TMSTrigger::SetSQL(const std::string& value) { SetMarked(FSQL, value, 1); }
void TMSTrigger::SetTrigType(TMSTriggerType value) { SetMarked(FTrigType, value, 1); }
void TMSTrigger::SetWithEncryption(bool value) { SetMarked(FWithEncryption, value, 1); }

void TMSTrigger::Assign(const TMetaPersistent& source)
{
    TMSBaseSubItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSTrigger*>(&source)) {
        FDisabled = other->FDisabled;
        FEvents = other->FEvents;
        FTrigType = other->FTrigType;
        FNotForRepl = other->FNotForRepl;
        FSQL = other->FSQL;
        WithAppend = other->WithAppend;
        FWithEncryption = other->FWithEncryption;
    }
}

// Collects the fields for MsCreateTriggerDDL. The header is an argument because GetCreateSQL wants
// the stored one in front, while GetAlterTriggerSQL needs a text that begins with CREATE.
TMsTriggerDDLParams TMSTrigger::Params(const std::string& header, bool withAppend) const
{
    TMsTriggerDDLParams p;
    p.TriggerName = GetName();
    p.Owner = GetOwner();
    p.TableName = ParentName();
    p.EventsText = GetEventsText();
    p.Body = FSQL;
    p.ExecAsUser = FExecAsUser;
    p.Header = header;
    // INSTEAD OF is requested only if the server version supports it, whatever FTrigType says.
    p.InsteadOf = MsSupportsInsteadOfTriggers(MsVersionOf(this)) && FTrigType == msttInsteadOf;
    p.WithEncryption = FWithEncryption;
    // a view's trigger is disabled with the statement views accept (EnableSQL)
    p.Disabled = FDisabled && !OnView();
    p.WithAppend = withAppend;
    p.NotForRepl = FNotForRepl;
    p.IsCLR = FIsCLR;
    p.ExecAs = FExecAs;
    return p;
}

// Triggers on tables are switched through ALTER TABLE, with the bare trigger name. Views do not
// accept that statement, so their triggers use the standalone form, which names the trigger with
// its owner and the view after ON.
std::string TMSTrigger::EnableSQL(const std::string& name, bool disable) const
{
    const char* verb = disable ? "DISABLE TRIGGER " : "ENABLE TRIGGER ";
    if (OnView())
        return verb + QuoteMsObjectName(name, GetOwner(), false) + " ON " +
               MsTableRef(ParentOwner(), ParentName()) + "\r\nGO";
    return MsAlterTableSQL(ParentOwner(), ParentName(), verb + BracketMsIdent(name));
}

std::string TMSTrigger::GetCreateSQL()
{
    std::string sql = MsCreateTriggerDDL(MsVersionOf(this), Params(Header, WithAppend));
    // Params reports a disabled trigger on a view as enabled, so the DISABLE statement has to
    // follow here, after the trigger exists.
    if (FDisabled && OnView())
        sql += "\r\n\r\n" + EnableSQL(GetName(), true);
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

std::string TMSTrigger::GetAlterTriggerSQL()
{
    std::string sql = MsCreateTriggerDDL(MsVersionOf(this), Params("", false));
    // The first seven characters, "CREATE ", are exchanged for "ALTER ", so "CREATE TRIGGER t"
    // becomes "ALTER TRIGGER t". This works only because Params was given an empty header; the
    // stored one is put in front afterwards. A text that does not begin with CREATE is left
    // unchanged.
    if (sql.compare(0, 7, "CREATE ") == 0)
        sql = Header + "ALTER " + sql.substr(7);
    if (FDisabled && OnView())
        sql += "\r\n\r\n" + EnableSQL(GetName(), true);
    return sql;
}

std::string TMSTrigger::GetDropSQL(const std::string& name)
{
    return "DROP TRIGGER " + QuoteMsObjectName(name, GetOwner(), false) + "\r\nGO";
}

std::string TMSTrigger::GetExtPropLevels(const std::string& name)
{
    // The level type must name the real kind of parent, since a description is addressed by its
    // path from the parent down.
    return LevelsUnderParent(OnView() ? "view" : "table", "trigger", name);
}

std::string TMSTrigger::GetAlterSQL(const std::string& name)
{
    // Mark 1 takes precedence and returns at once, so the lines below run only when the trigger's
    // text is unchanged.
    if (HasChanged(1))
        return GetAlterTriggerSQL();
    std::string sql;
    if (HasChanged(2))
        sql = EnableSQL(name, FDisabled);
    AppendCommentChange(sql, name);
    return sql;
}

std::string TMSTrigger::GetPostCreateSQL()
{
    return FDisabled ? EnableSQL(GetName(), true) : std::string();
}

// Splits Definition into Header, the text before CREATE, and FSQL, the body after the AS that ends
// the trigger's head. Call it only once all pieces are in Definition, because text appended later
// does not reach FSQL.
void TMSTrigger::ParseDefinition()
{
    // The body of a CLR trigger is the assembly path that LoadFromRow has already put into FSQL,
    // so it must not be cleared.
    if (FIsCLR)
        return;
    FSQL.clear();
    if (FWithEncryption)
        return;
    // Keywords are searched in the upper-case copy, but the offsets found are used to cut
    // Definition. That requires equal lengths, which a change of ASCII letters alone preserves.
    const std::string upper = AsciiUpper(Definition);
    const std::size_t create = FindSqlKeyword(upper, "CREATE", true, false);
    Header = create == std::string::npos ? std::string() : DeleteLeadingBlankLines(Definition.substr(0, create));
    const std::size_t as = FindSqlKeyword(upper, "AS", true, false);
    if (as == std::string::npos)
        return;
    if (MsSupportsExecuteAs(MsVersionOf(this))) {
        // The first AS may belong to EXECUTE AS instead of starting the body, so the word before
        // it is checked. In "CREATE TRIGGER t ON x WITH EXECUTE AS OWNER FOR INSERT AS SELECT 1"
        // it stands at 35, last moves to 34, and the seven characters from 27 are EXECUTE. The
        // search then resumes at 37 and finds the real AS at 55, which leaves "SELECT 1" as the
        // body.
        std::size_t last = as;
        while (last > 0 && static_cast<unsigned char>(upper[last - 1]) <= 32)
            --last;
        // `last` is the count of characters up to the last one above blank before AS
        if (last >= 7 && upper.compare(last - 7, 7, "EXECUTE") == 0) {
            const std::size_t next = FindSqlKeyword(upper, "AS", true, false, as + 2);
            if (next != std::string::npos)
                FSQL = TrimScriptText(Definition.substr(next + 2));
        }
    }
    // Reached with an empty body when there is no EXECUTE AS clause or no second AS was found; the
    // text after the first AS is then taken.
    if (FSQL.empty())
        FSQL = TrimScriptText(Definition.substr(as + 2));
}

void TMSTrigger::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    if (const TMSBaseObject* parent = MsParentOf(this))
        TMetaNamedItem::SetOwner(parent->GetOwner());
    if (IsMsSql2000OrLater(version))
        SetComment(MsRowText(row, "cmt"));
    // Values of an earlier load are cleared first, because the branches below do not all set the
    // same fields. The assembly names, for example, are filled only for a CLR trigger.
    FEvents.Clear();
    FIsCLR = false;
    FExecAsUser.clear();
    AssemblyName.clear();
    AssemblyClass.clear();
    AssemblyMethod.clear();
    FSQL.clear();
    Header.clear();
    HasMorePieces = false;
    if (IsMsSql2005OrLater(version)) {
        FDisabled = MsRowBool(row, "is_disabled");
        // The event columns come from outer joins, so a null means that the trigger does not fire
        // for that event. The is_first value itself does not matter.
        FEvents.Set(msteInsert, !MsRowIsNull(row, "ins"));
        FEvents.Set(msteUpdate, !MsRowIsNull(row, "upd"));
        FEvents.Set(msteDelete, !MsRowIsNull(row, "dlt"));
        FNotForRepl = MsRowBool(row, "is_not_for_replication");
        Definition = TrimLeadingCRLF(MsRowText(row, "definition"));
        FTrigType = MsRowBool(row, "is_instead_of_trigger") ? msttInsteadOf : msttAfter;
        std::int64_t principal = 0;
        if (MsRowText(row, "type") != "TA") {
            // For a trigger written in SQL, a missing definition is read as encryption. CLR
            // triggers have no definition either, which is why the type is tested first.
            FWithEncryption = MsRowIsNull(row, "definition");
            principal = MsRowInt(row, "execute_as_principal_id");
        } else {
            FIsCLR = true;
            AssemblyName = MsRowText(row, "assembly");
            AssemblyClass = MsRowText(row, "assembly_class");
            AssemblyMethod = MsRowText(row, "assembly_method");
            principal = MsRowInt(row, "aexecasid");
            FWithEncryption = false;
            FSQL = BracketMsPath(AssemblyName, AssemblyClass, AssemblyMethod);
        }
        // A principal of -2 means the owner and 0 means the caller. Any other id, such as 5, is a
        // user, whose name comes from aexecas for a CLR trigger and from execas otherwise.
        FExecAs = principal == -2 ? msecOwner : principal != 0 ? msecUser : msecCaller;
        if (FExecAs == msecUser)
            FExecAsUser = MsRowText(row, FIsCLR ? "aexecas" : "execas");
    } else {
        FDisabled = MsRowInt(row, "dsbl") == 1;
        FEvents.Set(msteInsert, MsRowInt(row, "ins") == 1);
        FEvents.Set(msteUpdate, MsRowInt(row, "upd") == 1);
        FEvents.Set(msteDelete, MsRowInt(row, "dlt") == 1);
        FNotForRepl = MsRowInt(row, "nrpl") == 1;
        FWithEncryption = MsRowBool(row, "encrypted");
        // pieces are joined as stored: a piece may end with blanks that belong to the text
        HasMorePieces = !MsRowIsNull(row, "sql2");
        Definition = TrimLeadingCRLF(HasMorePieces ? MsRowRawText(row, "sql") : MsRowText(row, "sql"));
        if (HasMorePieces && !FWithEncryption)
            Definition += MsRowRawText(row, "sql2");
        // The instead column is selected only from 2000 on, so the version test must come first
        // and keep the row from being asked for it.
        FTrigType = IsMsSql2000OrLater(version) && MsRowInt(row, "instead") == 1 ? msttInsteadOf : msttAfter;
        FExecAs = msecCaller;
    }
    WithAppend = false;
    if (FWithEncryption)
        FSQL = MsEncryptedText;
    const auto* triggers = dynamic_cast<const TMSTriggers*>(GetCollection());
    // During a collection refresh the later pieces are not there yet, so neither fetching nor
    // parsing happens here; TMSTriggers::LoadItems does both for its items.
    const bool refreshing = (triggers && triggers->IsLoading()) || MsParentCollectionRefreshing(GetCollection());
    if (!refreshing && !FWithEncryption) {
        TMSDatabase* database = GetDatabase();
        // A trigger refreshed alone fetches its pieces from colid 3 on itself. If sql2 was null
        // the text has ended already, and the extra query is saved.
        if (HasMorePieces && database && triggers)
            database->ForEachRow(triggers->GetTextChunksSQL(GetName(), GetOwner()),
                                 [this](TDataSet& piece) { Definition += MsRowRawText(piece, "text"); });
        ParseDefinition();
    }
}

// ---- trigger collection ------------------------------------------------------------------

TMSTrigger* TMSTriggers::FindByName(const std::string& name) const
{
    // The static_cast checks nothing at run time, so this collection must hold only TMSTrigger
    // items.
    return static_cast<TMSTrigger*>(FindMsItemByName(*this, name));
}


std::string TMSTriggers::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    const TMetaObject* parent = GetParentMsObject();
    const TMSDatabase* database = GetMsDatabase();
    return MsTriggersSQL(database ? database->GetServerVersion() : 0, MsParentCollectionRefreshing(this),
                         parent ? parent->GetName() : std::string(), parent ? parent->GetOwner() : std::string(), name);
}

std::string TMSTriggers::GetTextChunksSQL(const std::string& name, const std::string& owner) const
{
    (void)owner;
    const TMetaObject* parent = GetParentMsObject();
    const TMSDatabase* database = GetMsDatabase();
    // IsLoading() decides whether the name column is selected for a single parent. LoadItems needs
    // that column to match pieces to triggers, while the refresh of one trigger reads only the
    // text.
    return MsTriggerChunksSQL(database ? database->GetServerVersion() : 0, MsParentCollectionRefreshing(this),
                              IsLoading(), parent ? parent->GetName() : std::string(),
                              parent ? parent->GetOwner() : std::string(), name);
}

void TMSTriggers::LoadItems()
{
    if (StampOnly)
        return;
    // The order matters: the items are created first, then the remaining pieces are appended, and
    // parsing comes last.
    TMSTableSubCollection::LoadItems();
    TMSDatabase* database = GetMsDatabase();
    // No query is sent for an empty collection or without a database, nor from 2005 on, where
    // GetTextChunksSQL would return an empty text.
    if (Count() > 0 && database && !IsMsSql2005OrLater(database->GetServerVersion()))
        ForEachItemRow(GetTextChunksSQL("", ""), "name", nullptr, [&](int at, TDataSet& row) {
            TMSTrigger* trigger = GetItem(at);
            if (!trigger->GetWithEncryption())
                trigger->Definition += MsRowRawText(row, "text");
        });
    // This runs for every version, since LoadFromRow puts off parsing while the collection is
    // loading.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->ParseDefinition();
}

// Takes one row of the pieces query and appends it to the trigger of that name; unknown names and
// encrypted triggers are passed over. It does not parse, so ParseDefinition has to follow after
// the last row.
void TMSTriggers::AppendTextChunkRow(TDataSet& row)
{
    const int t = IndexOfName(MsRowText(row, "name"));
    if (t >= 0 && !GetItem(t)->GetWithEncryption())
        GetItem(t)->Definition += MsRowRawText(row, "text");
}

} // namespace orvex
