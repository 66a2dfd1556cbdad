/*
 * Loads database and server DDL triggers and CLR aggregates from the catalog views and writes
 * their scripts. The query builders name the result columns and LoadFromRow reads them by those
 * names, so both sides must change together. A trigger is complete only after its row, its events
 * and the parsing of its definition. A single load does all three in LoadFromRow, while a bulk
 * load leaves the last two to TMSDDLTriggers::LoadItems. LoadedOnServer keeps the scope found at
 * load time, and GetAlterSQL compares it with the current one to choose between altering and
 * recreating.
 */
#include "metadata/mssql/MsDDLTriggers.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"
#include "metadata/mssql/MsSqlText.h"
#include "platform/base/Utf.h"

#include <cctype>
#include <fmt/format.h>

namespace orvex {

namespace {
// Gives text columns of the database and server halves one collation, which UNION ALL needs when
// the two differ. The closing space belongs to the text WithoutCollate searches for, so a query
// must write the clause with a space behind it.
constexpr const char* kCollate = "COLLATE database_default ";
// Stands in FSQL for a body the server does not hand out.
constexpr const char* kEncrypted = "/* encrypted */";

// Takes the collation clauses out of a finished query. The search runs on a lower-case copy, which
// is made anew after each erase so that its positions still fit sql. Each round shortens the text,
// so the loop ends.
std::string WithoutCollate(std::string sql)
{
    const std::string needle = AsciiLower(kCollate);
    for (std::size_t at = AsciiLower(sql).find(needle); at != std::string::npos; at = AsciiLower(sql).find(needle))
        sql.erase(at, needle.size());
    return sql;
}

std::string RightTrimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Removes whole blank lines only, so the indent of the first real line survives: a CR LF followed
// by "  SELECT 1" gives "  SELECT 1". Text without a line feed comes back unchanged, even if it is
// all blanks.
std::string WithoutLeadingBlankLines(std::string text)
{
    for (;;) {
        const std::size_t eol = text.find('\n');
        if (eol == std::string::npos)
            return text;
        bool blank = true;
        for (std::size_t i = 0; i < eol; ++i)
            if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                blank = false;
        if (!blank)
            return text;
        text.erase(0, eol + 1);
    }
}

// Both halves of the UNION ALL need the same columns in the same order. The server half therefore
// fills is_not_for_replication and cmt with constants, and onserver tells LoadFromRow which half a
// row came from.
std::string TriggerColumns(bool server)
{
    const std::string c = kCollate;
    return "SELECT o.object_id AS id, o.name " + c + "AS name, o.type " + c + "AS type, o.is_disabled, " +
           (server ? "CAST(0 AS bit) AS is_not_for_replication, CAST(1 AS bit) AS onserver, "
                   : "o.is_not_for_replication, CAST(0 AS bit) AS onserver, ") +
           "c.definition " + c + "AS definition, c.execute_as_principal_id, ue.name " + c + "AS execas, " +
           (server ? "'' AS cmt, " : "CAST(p.[value] AS nvarchar(4000)) " + c + "AS cmt, ") + "a.name " + c +
           "AS assembly, am.assembly_class " + c + "AS assembly_class, am.assembly_method " + c +
           "AS assembly_method, am.execute_as_principal_id AS aexecasid, ue2.name " + c + "AS aexecas ";
}

bool IsCharacterOrBinary(TMSFieldType t)
{
    return t == msftChar || t == msftVarChar || t == msftNChar || t == msftNVarChar || t == msftBinary ||
           t == msftVarBinary;
}

// Turns catalog numbers into a declared size. Numeric types have a precision, so decimal(10,2)
// gives 10. Character and binary types have precision 0 and a length in bytes: nvarchar(50) is
// stored as 100 and gives 50, varchar(50) gives 50. The -1 of a max type is passed on without
// halving.
int ParameterSize(TMSFieldType type, std::int64_t precision, std::int64_t maxLength)
{
    if (precision == 0 && maxLength != 0 && IsCharacterOrBinary(type)) {
        if ((type == msftNChar || type == msftNVarChar) && maxLength > 0)
            return static_cast<int>(maxLength / 2);
        return static_cast<int>(maxLength);
    }
    return static_cast<int>(precision);
}
} // namespace

std::string MsDDLTriggersSQL(const std::string& name, bool withCollate)
{
    // T-SQL triggers (TR) get their text and principal from the module views, CLR triggers (TA)
    // from the assembly views. The outer joins keep a row for each kind, with NULL in the columns
    // of the other.
    std::string sql =
        TriggerColumns(false) +
        "FROM sys.triggers o LEFT OUTER JOIN sys.sql_modules c ON c.object_id = o.object_id AND o.type = 'TR' "
        "LEFT OUTER JOIN sys.database_principals ue ON ue.principal_id = c.execute_as_principal_id "
        "LEFT OUTER JOIN sys.assembly_modules am ON am.object_id = o.object_id AND o.type = 'TA' "
        "LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
        "LEFT OUTER JOIN sys.database_principals ue2 ON ue2.principal_id = am.execute_as_principal_id "
        "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.name = 'MS_Description' ";
    // Parent class 0 leaves only triggers on the database itself, not those on tables. A given
    // name is filtered in this half and in the server half, so a trigger is found in either scope.
    sql += name.empty() ? "WHERE o.parent_class = 0 UNION ALL "
                        : "WHERE o.parent_class = 0 AND o.name = " + MsUnicodeLiteral(name) + " UNION ALL ";
    sql += TriggerColumns(true) +
           "FROM sys.server_triggers o LEFT OUTER JOIN sys.server_sql_modules c ON c.object_id = o.object_id AND "
           "o.type = 'TR' LEFT OUTER JOIN sys.server_principals ue ON ue.principal_id = c.execute_as_principal_id "
           "LEFT OUTER JOIN sys.server_assembly_modules am ON am.object_id = o.object_id AND o.type = 'TA' "
           "LEFT OUTER JOIN master.sys.assemblies a ON a.assembly_id = am.assembly_id "
           "LEFT OUTER JOIN sys.server_principals ue2 ON ue2.principal_id = am.execute_as_principal_id ";
    // Sorts the whole union by its second column, the name, so TriggerColumns must keep name in
    // that place. The server half has no WHERE of its own, so the name filter can open one.
    sql += name.empty() ? " ORDER BY 2" : "WHERE o.name = " + MsUnicodeLiteral(name);
    return withCollate ? sql : WithoutCollate(sql);
}

// A negative onServer asks for the events of all triggers in both scopes and ignores the name;
// this is the bulk form. Otherwise one scope and one name are read: above 0 the server, 0 the
// database.
std::string MsDDLTriggerEventsSQL(const std::string& name, int onServer, bool withCollate)
{
    const std::string db = "SELECT e.type, e.type_desc, t.name COLLATE database_default AS name FROM sys.events e "
                           "INNER JOIN sys.triggers t ON t.object_id = e.object_id WHERE t.parent_class = 0";
    const std::string server = "SELECT e.type, e.type_desc, t.name COLLATE database_default AS name FROM "
                               "sys.server_events e INNER JOIN sys.server_triggers t ON t.object_id = e.object_id";
    std::string sql;
    if (onServer < 0)
        sql = db + " UNION ALL " + server + " ORDER BY 3";
    else if (onServer > 0)
        sql = server + " WHERE t.name = " + MsUnicodeLiteral(name);
    else
        sql = db + " AND t.name = " + MsUnicodeLiteral(name);
    return withCollate ? sql : WithoutCollate(sql);
}

std::string MsAggregatesSQL(const std::string& name, const std::string& owner)
{
    // sys.parameters is joined twice: p is the input parameter and r, marked as output, the return
    // value. An aggregate with one input thus gives one row. Types are joined by user_type_id so
    // that user-defined types keep their own name and schema.
    std::string sql =
        "SELECT o.object_id AS id, o.name, u.name AS owner, CAST(c.[value] AS nvarchar(4000)) AS cmt, a.name AS "
        "assembly, am.assembly_class, p.name AS param, pt.name AS ptype, ps.name AS ptypesch, p.max_length AS "
        "plength, p.precision AS pprec, p.scale AS pscale, rt.name AS rtype, rs.name AS rtypesch, r.max_length AS "
        "rlength, r.precision AS rprec, r.scale AS rscale FROM sys.objects o INNER JOIN sys.schemas u ON u.schema_id "
        "= o.schema_id INNER JOIN sys.parameters p ON p.object_id = o.object_id AND p.is_output = 0 INNER JOIN "
        "sys.types pt ON p.user_type_id = pt.user_type_id INNER JOIN sys.schemas ps ON ps.schema_id = pt.schema_id "
        "INNER JOIN sys.parameters r ON r.object_id = o.object_id AND r.is_output = 1 INNER JOIN sys.types rt ON "
        "r.user_type_id = rt.user_type_id INNER JOIN sys.schemas rs ON rs.schema_id = rt.schema_id INNER JOIN "
        "sys.assembly_modules am ON am.object_id = o.object_id INNER JOIN sys.assemblies a ON a.assembly_id = "
        "am.assembly_id LEFT OUTER JOIN sys.extended_properties c ON c.major_id = o.object_id AND c.class = 1 AND "
        "c.minor_id = 0 AND c.name = 'MS_Description' WHERE o.type = 'AF' ";
    // Without a name the owner is not looked at and all aggregates come back.
    if (name.empty())
        return sql + "ORDER BY o.name, u.name";
    return sql + "AND o.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
}

// ---- DDL trigger -------------------------------------------------------------------------

void TMSDDLTrigger::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    // A source of another class passes on only what the base class copies. LoadedOnServer and
    // Preamble are not assigned here, so taking over a definition with the other scope leads
    // GetAlterSQL to drop and create.
    if (const auto* o = dynamic_cast<const TMSDDLTrigger*>(&source)) {
        FDisabled = o->FDisabled;
        FNotForRepl = o->FNotForRepl;
        FWithEncryption = o->FWithEncryption;
        FIsCLR = o->FIsCLR;
        FIsOnServer = o->FIsOnServer;
        FSQL = o->FSQL;
        FExecAs = o->FExecAs;
        FExecAsUser = o->FExecAsUser;
        FEvents = o->FEvents;
        AssemblyName = o->AssemblyName;
        AssemblyClass = o->AssemblyClass;
        AssemblyMethod = o->AssemblyMethod;
        Definition = o->Definition;
        TriggerId = o->TriggerId;
    }
}

std::string TMSDDLTrigger::CreateStatement(bool alter) const
{
    std::string events;
    for (const std::string& e : FEvents)
        events += (events.empty() ? "" : ", ") + e;
    // EXECUTE AS is written in every case, so WITH always has at least one option and encryption
    // only needs a comma behind it.
    const std::string options = ScopeText() + "\r\n" + (FWithEncryption ? "WITH ENCRYPTION, " : "WITH ") +
                                "EXECUTE AS " + MsExecContextText(FExecAs, FExecAsUser) + "\r\nFOR " + events;
    // For a CLR trigger FSQL holds the path to the method, not statements.
    const std::string body = FIsCLR ? "EXTERNAL NAME " + FSQL : FSQL;
    // Preamble is the text that stood before CREATE, such as comments. It goes in front again so
    // that a rewritten trigger keeps it.
    std::string sql = Preamble + (alter ? "ALTER" : "CREATE") + " TRIGGER " + BracketMsIdent(GetName()) + " ON " +
                      options + "\r\nAS\r\n" + body + "\r\nGO";
    // A new trigger starts enabled, so the disabled state needs its own batch after the CREATE.
    if (!alter && FDisabled)
        sql += "\r\n\r\nDISABLE TRIGGER " + BracketMsIdent(GetName()) + " ON " + ScopeText() + "\r\nGO";
    return sql;
}

std::string TMSDDLTrigger::GetCreateSQL()
{
    std::string sql = CreateStatement(false);
    // Descriptions are extended properties stored in a database, so a trigger on the server gets
    // none.
    if (!FIsOnServer && MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSDDLTrigger::LoadFromRow(TDataSet& row)
{
    TriggerId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    System = false;
    FDisabled = MsRowBool(row, "is_disabled");
    FNotForRepl = MsRowBool(row, "is_not_for_replication");
    Definition = MsRowText(row, "definition");
    while (Definition.rfind("\r\n", 0) == 0)
        Definition.erase(0, 2);
    // Both are set from the same value, which makes the loaded scope the baseline for GetAlterSQL.
    FIsOnServer = LoadedOnServer = MsRowBool(row, "onserver");
    // ParseDefinition does not run for CLR or encrypted triggers, so an old preamble would
    // otherwise stay after a reload.
    Preamble.clear();
    std::int64_t execAsId = 0;
    if (MsRowText(row, "type") != "TA") {
        FIsCLR = false;
        AssemblyName.clear();
        AssemblyClass.clear();
        AssemblyMethod.clear();
        execAsId = MsRowInt(row, "execute_as_principal_id");
        // The server gives NULL for the text of an encrypted module. FSQL stays empty for a
        // readable one until ParseDefinition fills it.
        FWithEncryption = MsRowIsNull(row, "definition");
        FSQL = FWithEncryption ? kEncrypted : "";
    } else {
        FIsCLR = true;
        AssemblyName = MsRowText(row, "assembly");
        AssemblyClass = MsRowText(row, "assembly_class");
        AssemblyMethod = MsRowText(row, "assembly_method");
        execAsId = MsRowInt(row, "aexecasid");
        FWithEncryption = false;
        // Gives "[assembly].[class].[method]", the form CreateStatement puts behind EXTERNAL NAME.
        FSQL = BracketMsPath(AssemblyName, AssemblyClass, AssemblyMethod);
    }
    FExecAsUser.clear();
    // The catalog marks OWNER with -2, and 0 is taken as CALLER. Anything else is the id of a
    // principal, whose name comes from the join that fits the trigger kind. SELF is never set
    // here, because the server stores it as the id of the user it stood for.
    FExecAs = execAsId == -2 ? msecOwner : execAsId != 0 ? msecUser : msecCaller;
    if (FExecAs == msecUser)
        FExecAsUser = MsRowText(row, FIsCLR ? "aexecas" : "execas");
    FEvents.clear();
    // In a bulk load this would cost one query per trigger, so LoadItems reads the events of all
    // triggers at once. In a single load without a connected database the events stay empty.
    if (!IsBulkLoading()) {
        if (TMSDatabase* database = GetDatabase(); database && database->GetConnected())
            database->ForEachRow(MsDDLTriggerEventsSQL(GetName(), FIsOnServer ? 1 : 0,
                                                       database->GetCompatibilityLevelIndex() <= 1),
                                 [this](TDataSet& r) { AddEventRow(r); });
        if (!FIsCLR && !FWithEncryption)
            ParseDefinition();
    }
}

// Appends only; LoadFromRow has emptied the list before, so rows must not be added twice for one
// load.
void TMSDDLTrigger::AddEventRow(TDataSet& row)
{
    FEvents.push_back(MsRowText(row, "type_desc"));
}

// Splits the stored text into Preamble, the part before CREATE, and FSQL, the part behind the AS
// that opens the body. Scope, options and events in between are dropped, since they come from the
// catalog columns. Without such an AS, FSQL stays empty.
void TMSDDLTrigger::ParseDefinition()
{
    FSQL.clear();
    // Only ASCII letters change, so the length stays the same and positions found here can be used
    // on Definition.
    const std::string upper = AsciiUpper(Definition);
    const std::size_t create = FindSqlKeyword(upper, "CREATE", true, false);
    Preamble = create == std::string::npos ? std::string() : WithoutLeadingBlankLines(Definition.substr(0, create));
    // Starts at CREATE so that an AS in the preamble is not taken for the one before the body.
    std::size_t as = FindSqlKeyword(upper, "AS", true, false, create == std::string::npos ? 0 : create);
    if (as == std::string::npos)
        return;
    std::size_t last = as;
    while (last > 0 && std::isspace(static_cast<unsigned char>(upper[last - 1])))
        --last;
    // The first AS may belong to EXECUTE AS. In "WITH EXECUTE AS 'u' FOR DROP_TABLE AS PRINT 1"
    // the seven characters before it, blanks skipped, are EXECUTE, so the search goes on two
    // characters later and finds the AS before PRINT.
    if (last >= 7 && upper.compare(last - 7, 7, "EXECUTE") == 0) {
        as = FindSqlKeyword(upper, "AS", true, false, as + 2);
        if (as == std::string::npos)
            return;
    }
    // The line break after AS goes away with the blank lines, while the indent of the first body
    // line stays.
    FSQL = WithoutLeadingBlankLines(RightTrimmed(Definition.substr(as + 2)));
}

// The scope comes from FIsOnServer at the time of the call, not from LoadedOnServer. GetAlterSQL
// relies on this when it drops a trigger from its old scope.
std::string TMSDDLTrigger::GetDropSQL(const std::string& name)
{
    return "DROP TRIGGER " + BracketMsIdent(name) + (FIsOnServer ? " ON ALL SERVER\r\nGO" : " ON DATABASE\r\nGO");
}

void TMSDDLTrigger::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    // Emptied before the test, so the early return leaves no entries from an earlier call.
    usedBy.clear();
    uses.clear();
    if (!HasDependencies())
        return;
    // Each outer join is tied to its own dependency class: 0 and 1 objects, 2 types, 3 XML schema
    // collections, 4 partition functions. At most one of them matches a row, so ISNULL picks the
    // name from the one that did.
    const std::string sql =
        "SELECT ISNULL(ro.name, ISNULL(t.name, ISNULL(x.name, f.name))) AS name, ISNULL(ros.name, ISNULL(ts.name, '')) "
        "AS usrname, CASE d.class WHEN 2 THEN 'T' WHEN 3 THEN 'XC' WHEN 4 THEN 'PF' ELSE ro.type END AS type, "
        "pod.name AS parname, pod.type AS partype, '' AS colname, CAST(0 AS bit) AS onobj FROM sys.sql_dependencies d "
        "INNER JOIN sys.triggers o ON o.object_id = d.object_id AND o.parent_class = 0 AND o.name = " +
        MsUnicodeLiteral(GetName()) +
        " LEFT OUTER JOIN sys.objects ro ON d.class IN (0, 1) AND ro.object_id = d.referenced_major_id "
        "LEFT OUTER JOIN sys.schemas ros ON ros.schema_id = ro.schema_id "
        "LEFT OUTER JOIN sys.types t ON d.class = 2 AND t.user_type_id = d.referenced_major_id "
        "LEFT OUTER JOIN sys.schemas ts ON ts.schema_id = t.schema_id "
        "LEFT OUTER JOIN sys.xml_schema_collections x ON d.class = 3 AND x.xml_collection_id = d.referenced_major_id "
        "LEFT OUTER JOIN sys.partition_functions f ON d.class = 4 AND f.function_id = d.referenced_major_id "
        "LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id";
    AppendMsRelatedObjects(*this, sql, msrUses, usedBy, uses);
}

std::string TMSDDLTrigger::GetExtPropLevels(const std::string& name)
{
    // There is no schema level in front, as a DDL trigger belongs to the database and not to a
    // schema.
    return "'trigger', " + MsExecText(name);
}

std::string TMSDDLTrigger::GetAlterSQL(const std::string& name)
{
    if (GetModifyList().HasModification(mkRenamed))
        return {};   // the rename writes the trigger again
    std::string sql;
    if (FIsOnServer == LoadedOnServer) {
        if (HasChanged(1)) {
            const std::string current = FName;
            // CreateStatement takes the name from the object, so the requested one is put in for
            // the call and the current one restored right after it.
            FName = name;
            sql = CreateStatement(true);
            FName = current;
        }
        AppendCommentChange(sql, name);
        return sql;
    }
    const bool target = FIsOnServer;
    // ALTER TRIGGER cannot move a trigger between database and server, so it is dropped where it
    // was loaded and created where it is now. GetDropSQL reads FIsOnServer, hence the switch to
    // the old scope; the new one is restored on an exception as well, since the object must not
    // keep the borrowed value.
    FIsOnServer = LoadedOnServer;
    try {
        sql = GetDropSQL(name);
    } catch (...) {
        FIsOnServer = target;
        throw;
    }
    FIsOnServer = target;
    return sql + "\r\n\r\n" + CreateStatement(false);
}

std::string TMSDDLTrigger::GetRenameSQL(const std::string& oldName)
{
    // Only the drop uses the old name; the create takes the current one from the object.
    return GetDropSQL(oldName) + "\r\n\r\n" + CreateStatement(false);
}

std::string TMSDDLTriggers::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    const TMSDatabase* database = GetMsDatabase();
    // The collation clauses stay when no database is known. The event queries in LoadFromRow and
    // LoadItems use the same limit, so a change here belongs there too.
    return MsDDLTriggersSQL(name, !database || database->GetCompatibilityLevelIndex() <= 1);
}

// The order matters: the items must exist before event rows can be matched to them by name. The
// modifications are cleared last, so that filling the items does not count as an edit.
void TMSDDLTriggers::LoadItems()
{
    TMSBaseObjCollection::LoadItems();
    const TMSDatabase* database = GetMsDatabase();
    if (Count() > 0)
        ForEachItemRow(MsDDLTriggerEventsSQL("", -1, !database || database->GetCompatibilityLevelIndex() <= 1), "name",
                       nullptr, [this](int at, TDataSet& row) { GetItem(at)->AddEventRow(row); });
    for (int i = 0; i < Count(); ++i)
        if (!GetItem(i)->GetIsCLR() && !GetItem(i)->GetWithEncryption())
            GetItem(i)->ParseDefinition();
    ClearModifications(false);
}

// ---- aggregate ---------------------------------------------------------------------------

void TMSAggregate::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSAggregate*>(&source)) {
        ParamName = o->ParamName;
        ParamType = o->ParamType;
        ReturnType = o->ReturnType;
        ParamUserType = o->ParamUserType;
        ReturnUserType = o->ReturnUserType;
        ParamSize = o->ParamSize;
        ReturnSize = o->ReturnSize;
        ParamPrecision = o->ParamPrecision;
        ReturnPrecision = o->ReturnPrecision;
        AssemblyName = o->AssemblyName;
        AssemblyClass = o->AssemblyClass;
        AggregateId = o->AggregateId;
    }
}

std::string TMSAggregate::GetCreateSQL()
{
    std::string cls = AssemblyClass;
    // The class may be stored with brackets, and BracketMsIdent would bracket them again:
    // "[Ns.Sum]" would become "[[Ns.Sum]]]". With the outer pair removed it comes out as
    // "[Ns.Sum]", one part with its namespace dot inside.
    if (cls.size() >= 2 && cls.front() == '[' && cls.back() == ']')
        cls = cls.substr(1, cls.size() - 2);
    const std::string sql = "CREATE AGGREGATE " + MsOwnerPrefix(GetOwner()) + BracketMsIdent(GetName()) + " (" +
                            ParamName + " " +
                            MsFieldTypeDeclaration(ParamType, ParamUserType, ParamSize, ParamPrecision, true, true) +
                            ")\r\nRETURNS " +
                            MsFieldTypeDeclaration(ReturnType, ReturnUserType, ReturnSize, ReturnPrecision, true, true) +
                            "\r\nEXTERNAL NAME " + BracketMsIdent(AssemblyName) + "." + BracketMsIdent(cls) + "\r\nGO";
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        return sql + "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSAggregate::LoadFromRow(TDataSet& row)
{
    AggregateId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    System = false;
    AssemblyName = MsRowText(row, "assembly");
    AssemblyClass = MsRowText(row, "assembly_class");
    ParamName = MsRowText(row, "param");
    // The schema is kept with the type name, so a user-defined type can be declared in full when
    // ParamType alone does not name it.
    ParamUserType = MsRowText(row, "ptypesch") + "." + MsRowText(row, "ptype");
    ParamType = StrToMsFieldType(ParamUserType);
    // The size field takes the catalog's precision or length and the precision field its scale:
    // decimal(10,2) is held as size 10 and precision 2. The return type below follows the same
    // rule.
    ParamSize = ParameterSize(ParamType, MsRowInt(row, "pprec"), MsRowInt(row, "plength"));
    ParamPrecision = static_cast<std::uint16_t>(MsRowInt(row, "pscale"));
    ReturnUserType = MsRowText(row, "rtypesch") + "." + MsRowText(row, "rtype");
    ReturnType = StrToMsFieldType(ReturnUserType);
    ReturnSize = ParameterSize(ReturnType, MsRowInt(row, "rprec"), MsRowInt(row, "rlength"));
    ReturnPrecision = static_cast<std::uint16_t>(MsRowInt(row, "rscale"));
}

// The owner is always written, so it must be set before this is called.
std::string TMSAggregate::GetDropSQL(const std::string& name)
{
    return "DROP AGGREGATE " + BracketMsIdent(GetOwner()) + "." + BracketMsIdent(name) + "\r\nGO";
}

void TMSAggregate::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSBaseItem::GetDependencies(usedBy, uses);
    if (!HasDependencies())
        return;
    // Built-in types such as int have equal system and user type ids, so the comparison leaves
    // only types defined on top of them. The join does not look at is_output, so the return type
    // counts as well as the input.
    AppendMsRelatedObjects(
        *this,
        "SELECT pt.name, CAST('T' AS char(2)) AS type, pts.name AS usrname, '' AS depcolname, CAST(0 AS bit) AS "
        "onobj, '' AS parname, '' AS colname FROM sys.types pt INNER JOIN sys.schemas pts ON pt.schema_id = "
        "pts.schema_id INNER JOIN sys.parameters p ON p.user_type_id = pt.user_type_id INNER JOIN sys.objects o ON "
        "p.object_id = o.object_id INNER JOIN sys.schemas u ON o.schema_id = u.schema_id WHERE o.type = 'AF' AND "
        "p.system_type_id <> p.user_type_id AND u.name = " +
            MsUnicodeLiteral(GetOwner()) + " AND o.name = " + MsUnicodeLiteral(GetName()),
        msrUses, usedBy, uses);
}

std::string TMSAggregate::GetExtPropLevels(const std::string& name)
{
    const TMSDatabase* database = GetDatabase();
    // Without a database the level name falls back to "schema".
    return fmt::format("'{}', {}, 'aggregate', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), MsExecText(name));
}

std::string TMSAggregate::GetAlterSQL(const std::string& name)
{
    // T-SQL has no ALTER AGGREGATE, so a changed definition means drop and create, and
    // GetCreateSQL brings the description back. If only the comment changed, the aggregate itself
    // is left alone.
    if (HasChanged(1))
        return GetDropSQL(name) + "\r\n\r\n" + GetCreateSQL();
    std::string sql;
    AppendCommentChange(sql, name);
    return sql;
}

std::string TMSAggregates::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    return MsAggregatesSQL(name, owner);
}

} // namespace orvex
