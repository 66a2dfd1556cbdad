/*
 * Reads stored procedures and their parameters from the SQL Server catalog, and writes the scripts
 * that create, alter, drop and describe them. In a bulk load TMSProcedures::LoadItems takes the
 * procedure rows first, then the further text pieces, then the parameters, and matches these rows
 * to items by name, owner and number; a single TMSProcedure::Load follows the same order for one
 * item. The order matters because some parameter defaults are parsed out of the definition text,
 * and the definition of an assembly procedure is built from its loaded parameters. Numbered
 * procedures ("p;2") are separate items of one group, and the first member carries the group's
 * drop, rename and parameter descriptions. Scripts come from the definition text if there is one,
 * otherwise from the separate fields.
 */
#include "metadata/mssql/MsProcedures.h"
#include "metadata/mssql/MsLiteral.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaExceptions.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"
#include "metadata/mssql/MsSqlText.h"
#include "metadata/mssql/MsViews.h"
#include "platform/base/Blanks.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

#include "metadata/mssql/MsGrants.h"

namespace orvex {

namespace {

// Select-list piece shared by the queries below. It needs a join that gives the extended
// properties the alias p, and the loaders read the result as "cmt".
const char* const kCommentColumn = "CAST(p.[value] AS nvarchar(4000)) AS cmt";

// The search goes on behind the inserted text, so a replacement that contains the searched text,
// as ",\r\n" to ",\r\n    " does, is not found again. An empty `from` would make the loop endless.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// ---- shared by procedures and functions --------------------------------------------------

void MsLoadArgumentRow(TMSArgument& argument, TDataSet& row, int version)
{
    argument.SetName(MsRowText(row, "name"));
    argument.Tag = static_cast<int>(MsRowInt(row, "colid"));
    // The comment as the server has it is the baseline that MsArgumentCommentChangeSQL compares
    // with later. Before SQL Server 2000 the query has no cmt column, so the baseline is empty.
    argument.LoadedComment = IsMsSql2000OrLater(version) ? MsRowText(row, "cmt") : std::string();
    // The qualified call goes straight to the base setter, past the procedure number check in
    // TMSSPArgument::SetComment, so comment and baseline start out equal.
    argument.TMSArgument::SetComment(argument.LoadedComment);
    argument.SetUserType(MsRowText(row, "typename"));
    argument.SetArgType(StrToMsFieldType(argument.GetUserType()));
    // The catalog's prec goes into the size and its scale into the precision: decimal(10,2) gives
    // size 10 and precision 2.
    argument.SetSize(static_cast<int>(MsRowInt(row, "prec")));
    argument.SetPrecision(static_cast<std::uint16_t>(MsRowInt(row, "scale")));
    // On 2005 or later character and binary types report a precision of 0, and their size has to
    // come from the length column below. Older servers are done here.
    if (!IsMsSql2005OrLater(version) || argument.GetSize() != 0)
        return;
    const auto length = static_cast<int>(MsRowInt(row, "length"));
    if (length == 0)
        return;
    // The length counts bytes, and national characters take two: nvarchar(50) arrives as 100 and
    // becomes 50, while varchar(50) arrives as 50 and stays.
    switch (argument.GetArgType()) {
    case msftChar: case msftVarChar: case msftBinary: case msftVarBinary:
        argument.SetSize(length);
        break;
    case msftNChar: case msftNVarChar:
        // The length of a max type is -1 and has to pass unchanged, since -1 / 2 would give 0.
        argument.SetSize(length > 0 ? length / 2 : length);
        break;
    default:
        break;
    }
}

TMSExecContext MsExecContextFromPrincipalId(std::int64_t id)
{
    // -2 is the catalog's mark for EXECUTE AS OWNER. An id of 0 gives the caller, and another id,
    // say 5, gives msecUser, for which LoadFromRow then reads the user's name.
    if (id == -2)
        return msecOwner;
    return id != 0 ? msecUser : msecCaller;
}

std::string MsArgumentLevels(const TMSBaseItem& routine, std::string_view routineKind, const std::string& routineName,
                             const std::string& argumentName)
{
    // Builds the level type and level name pairs that the extended property procedures expect,
    // from the outside in: schema, routine, parameter. The names go through MsExecText, but
    // routineKind is put between quotes as it stands, so it has to be a plain keyword such as
    // procedure.
    const TMSDatabase* database = routine.GetDatabase();
    return fmt::format("'{}', {}, '{}', {}, 'parameter', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(routine.GetOwner()), routineKind, MsExecText(routineName),
                       MsExecText(argumentName));
}

std::string MsArgumentCommentChangeSQL(const TMSArgument& argument, const std::string& levels, bool isNew)
{
    const std::string& comment = argument.GetComment();
    // An unchanged comment needs no statement. From here on the baseline decides: "" to "b" adds
    // the property, "a" to "b" updates it, "a" to "" drops it.
    if (comment == argument.LoadedComment)
        return {};
    const std::string value = MsExecText(comment);
    // Adding is right when the server has no property yet, which holds for an empty baseline and
    // for a newly created routine. An update would fail there, because sp_updateextendedproperty
    // needs an existing property.
    if (argument.LoadedComment.empty() || isNew)
        return comment.empty() ? std::string()
                               : fmt::format("EXEC sp_addextendedproperty 'MS_Description', {}, {}\r\nGO", value, levels);
    if (!comment.empty())
        return fmt::format("EXEC sp_updateextendedproperty 'MS_Description', {}, {}\r\nGO", value, levels);
    return fmt::format("EXEC sp_dropextendedproperty 'MS_Description', {}\r\nGO", levels);
}

std::string MsArgumentCommentCreateSQL(const TMSArgument& argument, const std::string& levels)
{
    // A create script starts from an object without descriptions, so the baseline is not looked at
    // here and a non-empty comment is simply added.
    if (argument.GetComment().empty())
        return {};
    return fmt::format("EXEC sp_addextendedproperty 'MS_Description', {}, {}\r\nGO",
                       MsExecText(argument.GetComment()), levels);
}

std::string MsCutTrailingGO(std::string_view text)
{
    // Trailing white space goes first so that the separator stands at the very end. One GO is cut,
    // in either case of letters, and just when a line break precedes it; the size test keeps
    // substr within the text.
    std::string out = TrimTrailingWhiteSpace(text);
    if (out.size() >= 4 && SameTextAscii(std::string_view(out).substr(out.size() - 4), "\r\nGO"))
        out.resize(out.size() - 4);
    return out;
}

// ---- queries -----------------------------------------------------------------------------

namespace {

std::string NameFilter(const char* nameColumn, const char* ownerColumn, const std::string& name,
                       const std::string& owner)
{
    // The column names are inserted as given, while name and owner become Unicode literals, so
    // quotes and national characters in them are left to MsUnicodeLiteral.
    return fmt::format("{} = {} AND {} = {}", nameColumn, MsUnicodeLiteral(name), ownerColumn, MsUnicodeLiteral(owner));
}

} // namespace

std::string MsProceduresSQL(int version, const std::string& name, const std::string& owner, int number)
{
    if (IsMsSql2005OrLater(version)) {
        // The three selects of this branch are joined by UNION ALL, so they must keep the same
        // columns in the same order. This one yields first members with a T-SQL body; their
        // definition is NULL when encrypted, which LoadFromRow relies on.
        const std::string plain =
            std::string("SELECT o.object_id AS id, o.name, o.type, 1 AS number, c.definition AS text, u.name AS owner, ") +
            kCommentColumn +
            ", pr.name AS principal, '' AS assembly, '' AS assembly_class, '' AS assembly_method, "
            "NULL AS execute_as_principal_id, '' AS execas FROM sys.objects o "
            "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
            "INNER JOIN sys.sql_modules c ON c.object_id = o.object_id "
            "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
            "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND "
            "p.name = 'MS_Description' WHERE o.type IN ('P', 'RF') ";
        // Later members of a group come from their own catalog view, with the number taken from
        // there. Their comment is an empty constant, as descriptions belong to the object and so
        // to the first member.
        const std::string numbered =
            "SELECT o.object_id AS id, o.name, o.type, n.procedure_number AS number, n.definition AS text, "
            "u.name AS owner, '' AS cmt, pr.name AS principal, '' AS assembly, '' AS assembly_class, "
            "'' AS assembly_method, NULL AS execute_as_principal_id, '' AS execas FROM sys.objects o "
            "INNER JOIN sys.numbered_procedures n ON n.object_id = o.object_id "
            "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
            "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
            "WHERE o.type IN ('P', 'RF') ";
        // Assembly procedures have no T-SQL text. The empty string, instead of NULL, keeps
        // LoadFromRow from taking them for encrypted ones, and the empty definition lets
        // BuildAssemblyDef fill it in later.
        const std::string assembly =
            std::string("SELECT o.object_id AS id, o.name, o.type, 1 AS number, '' AS text, u.name AS owner, ") +
            kCommentColumn +
            ", pr.name AS principal, a.name AS assembly, am.assembly_class, am.assembly_method, "
            "am.execute_as_principal_id, ep.name AS execas FROM sys.objects o "
            "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
            "INNER JOIN sys.assembly_modules am ON am.object_id = o.object_id "
            "INNER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
            "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
            "LEFT OUTER JOIN sys.database_principals ep ON ep.principal_id = am.execute_as_principal_id "
            "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND "
            "p.name = 'MS_Description' WHERE o.type = 'PC' ";
        if (name.empty())
            return plain + "UNION ALL " + numbered + "UNION ALL " + assembly + "ORDER BY o.name, u.name";
        const std::string filter = "AND " + NameFilter("o.name", "u.name", name, owner) + " ";
        // A first member may have either a T-SQL or an assembly body, so both selects are asked
        // and the one that fits returns the row. Numbers 0 and 1 both mean the first member.
        if (number < 2)
            return plain + filter + "UNION ALL " + assembly + filter;
        return numbered + filter + fmt::format("AND n.procedure_number = {}", number);
    }
    // Before 2005 syscomments holds a long text in several pieces. The first two come with the
    // procedure row as text and text2; those with a colid above 2 are fetched through
    // MsProcedureChunksSQL.
    std::string sql = "SELECT o.id, o.name, o.status, c.number, c.encrypted, c.text, c2.text AS text2, u.name AS owner";
    if (IsMsSql2000OrLater(version))
        sql += std::string(", ") + kCommentColumn;
    sql += " FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1"
           " LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND c.number = c2.number"
           " INNER JOIN sysusers u ON u.uid = o.uid";
    // The added condition becomes part of the description join, not of a WHERE clause: members
    // with a higher number still return a row, but without a comment.
    if (IsMsSql2000OrLater(version))
        sql += MsDescriptionJoin(version, "o.id", "0", mdkObjectAny) + " AND c.number = 1";
    if (!name.empty())
        sql += " WHERE " + NameFilter("o.name", "u.name", name, owner) + fmt::format(" AND c.number = {}", number);
    else
        sql += " WHERE o.type = 'P' ORDER BY o.name, u.name";
    // The hint asks for a plan that can cope with the widest possible row, which matters with two
    // long text columns in it.
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsProcedureArgumentsSQL(int version, bool allProcedures, const std::string& argName,
                                    const std::string& procName, int number, const std::string& owner)
{
    if (IsMsSql2005OrLater(version)) {
        // The procedure's name and owner are needed just when rows of many procedures come back
        // and LoadItems has to match them to its items.
        const std::string names = allProcedures ? ", sp.name AS spname, u.name AS owner" : "";
        // minor_id has other meanings for other classes of objects, such as a column number, so
        // class 2 limits the description join to parameters.
        const std::string plain =
            std::string("SELECT c.name, c.parameter_id AS colid, 1 AS number, t.name AS typename, c.max_length AS length, "
                        "c.precision AS prec, c.scale, c.is_output, c.has_default_value, c.is_cursor_ref, "
                        "c.default_value, ") +
            kCommentColumn + names +
            " FROM sys.parameters c INNER JOIN sys.types t ON c.user_type_id = t.user_type_id "
            "INNER JOIN sys.procedures sp ON c.object_id = sp.object_id "
            "INNER JOIN sys.schemas u ON sp.schema_id = u.schema_id "
            "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = c.object_id AND p.minor_id = c.parameter_id "
            "AND p.class = 2 AND p.name = 'MS_Description'";
        // The view of numbered procedures' parameters is read without default values, so constants
        // fill these columns. LoadArgumentRow takes the defaults of such members from the
        // definition text instead.
        const std::string numbered =
            "SELECT c.name, c.parameter_id AS colid, c.procedure_number AS number, t.name AS typename, "
            "c.max_length AS length, c.precision AS prec, c.scale, c.is_output, 0 AS has_default_value, "
            "c.is_cursor_ref, NULL AS default_value, '' AS cmt" +
            names +
            " FROM sys.numbered_procedure_parameters c INNER JOIN sys.types t ON c.user_type_id = t.user_type_id "
            "INNER JOIN sys.procedures sp ON c.object_id = sp.object_id "
            "INNER JOIN sys.schemas u ON sp.schema_id = u.schema_id";
        // The 3 is the position of the number column in both selects. Sorting by procedure, number
        // and owner keeps the parameters of one procedure together, so FindNear usually has a
        // short way to go.
        if (allProcedures)
            return plain + " UNION ALL " + numbered + " ORDER BY sp.name, 3, u.name, c.parameter_id";
        std::string filter = " WHERE " + NameFilter("sp.name", "u.name", procName, owner) + " ";
        if (!argName.empty())
            filter += "AND c.name = " + MsUnicodeLiteral(argName) + " ";
        // Numbers 0 and 1 both select the first member. The parameter order is kept by
        // parameter_id, since the rows are appended to the list as they arrive.
        if (number < 2)
            return plain + filter + "ORDER BY c.parameter_id";
        return numbered + filter + fmt::format("AND c.procedure_number = {} ORDER BY c.parameter_id", number);
    }
    std::string sql = "SELECT c.name, c.colid, t.name AS typename, c.length, c.prec, c.scale, c.status, c.number";
    if (IsMsSql2000OrLater(version))
        sql += std::string(", ") + kCommentColumn;
    if (allProcedures)
        sql += ", sp.name AS spname, u.name AS owner";
    sql += " FROM syscolumns c INNER JOIN systypes t ON c.xusertype = t.xusertype"
           " INNER JOIN sysobjects sp ON c.id = sp.id INNER JOIN sysusers u ON sp.uid = u.uid";
    // As in MsProceduresSQL, the number condition extends the description join, so parameters of
    // later members are returned with no comment.
    if (IsMsSql2000OrLater(version))
        sql += MsDescriptionJoin(version, "c.id", "c.colid", mdkParameter) + " AND c.number = 1";
    if (allProcedures) {
        sql += " WHERE sp.type = 'P' ORDER BY sp.name, c.number, u.name, c.colid";
    } else {
        sql += " WHERE " + NameFilter("sp.name", "u.name", procName, owner) + fmt::format(" AND c.number = {}", number);
        if (!argName.empty())
            sql += " AND c.name = " + MsUnicodeLiteral(argName);
        else
            sql += " ORDER BY c.colid";
    }
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsProcedureChunksSQL(int version, bool allProcedures, const std::string& name, const std::string& owner,
                                 int number)
{
    // From 2005 on the definition column holds the whole text. LoadItems skips a pass whose query
    // is empty, and LoadFromRow does not ask for pieces there.
    if (IsMsSql2005OrLater(version))
        return {};
    std::string sql = "SELECT c.text";
    if (allProcedures)
        sql += ", o.name, c.number, u.name AS owner";
    // The first two pieces are already in the row from MsProceduresSQL, so reading them again
    // would double the start of the text.
    sql += " FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id INNER JOIN sysusers u ON u.uid = o.uid"
           " WHERE c.colid > 2";
    if (!allProcedures)
        sql += " AND " + NameFilter("o.name", "u.name", name, owner) + fmt::format(" AND c.number = {}", number);
    else
        sql += " AND o.type = 'P'";
    // Sorting by colid alone is enough: pieces of different procedures may alternate, but those of
    // one procedure arrive in the order in which they must be appended.
    return sql + " ORDER BY c.colid OPTION (ROBUST PLAN)";
}

std::string MsBuildProcedureSQL(const std::string& name, const std::string& owner, bool recompile, bool encryption,
                                bool forReplication, int number, const std::string& body,
                                const std::string& parameters)
{
    // The first member is written without a number, a later one with its number behind the name,
    // such as [p] ;2.
    const std::string suffix = number < 2 ? std::string() : fmt::format(" ;{}", number);
    std::string options = recompile ? "RECOMPILE" : "";
    if (encryption)
        options += options.empty() ? "ENCRYPTION" : ", ENCRYPTION";
    // The options are put together step by step: with all three flags set the result is WITH
    // RECOMPILE, ENCRYPTION and, on a line of its own, FOR REPLICATION.
    if (!options.empty())
        options = "WITH " + options;
    if (forReplication)
        options += options.empty() ? "FOR REPLICATION" : "\r\nFOR REPLICATION";
    std::string params;
    if (!TrimBlankLines(parameters).empty()) {
        // With parameters present the options need their own line, otherwise they would run on
        // behind the last parameter. Without parameters they directly follow the line of the name.
        if (!options.empty())
            options = "\r\n" + options;
        // Expects the list as GetDeclarationText joins it, with ",\r\n" between the parameters:
        // "@a int,\r\n@b int" becomes two lines, both indented by four blanks.
        params = "    " + ReplaceAll(parameters, ",\r\n", ",\r\n    ");
    }
    return fmt::format("CREATE PROCEDURE {}{}{}\r\n{}{}\r\nAS\r\n{}\r\nGO", MsOwnerPrefix(owner), BracketMsIdent(name),
                       suffix, params, options, body);
}

std::string MsBuildAssemblyProcedureSQL(const std::string& name, const std::string& owner, TMSExecContext execAs,
                                        const std::string& execAsUser, const std::string& method,
                                        const std::string& className, const std::string& assembly,
                                        const std::string& parameters)
{
    // The execution context stands behind the parameters but before AS, so it is made first and
    // the parameters are then placed in front of it.
    std::string block = "  WITH EXECUTE AS " + MsExecContextText(execAs, execAsUser);
    if (!parameters.empty())
        block = "  " + ReplaceAll(parameters, "\r\n", "\r\n  ") + "\r\n" + block;
    // EXTERNAL NAME wants assembly, class and method in this order, which differs from the order
    // of this function's arguments.
    return fmt::format("CREATE PROCEDURE {}{}\r\n{}\r\nAS\r\n{}\r\nGO", MsOwnerPrefix(owner), BracketMsIdent(name), block,
                       "EXTERNAL NAME " + BracketMsPath(assembly, className, method));
}

TMSProcedures* MsProceduresOf(const TMSDatabase& database)
{
    // The result is null when the database has no such collection or it is of another type.
    return dynamic_cast<TMSProcedures*>(database.GetCollection(mckProcedures));
}

// ---- parameters --------------------------------------------------------------------------

void TMSSPArgument::Assign(const TMSArgument& source)
{
    // The base copies what the argument classes share. Output and varying are taken over just from
    // another procedure argument; from a different kind of source they keep their present values.
    TMSArgument::Assign(source);
    if (const auto* other = dynamic_cast<const TMSSPArgument*>(&source)) {
        FIsOutput = other->FIsOutput;
        FIsVarying = other->FIsVarying;
    }
}

TMSProcedure* TMSSPArgument::GetProcedure() const
{
    // Null when the owner is not a procedure; the callers below test for that before they use it.
    return dynamic_cast<TMSProcedure*>(GetOwnerItem());
}

void TMSSPArgument::SetIsOutput(bool value)
{
    // Setting the same value again leaves Modified alone, so a plain rewrite does not count as a
    // change.
    if (FIsOutput != value) {
        FIsOutput = value;
        Modified = true;
    }
}

void TMSSPArgument::SetIsVarying(bool value)
{
    if (FIsVarying != value) {
        FIsVarying = value;
        Modified = true;
    }
}

std::string TMSSPArgument::GetDeclaration() const
{
    const TMSProcedure* procedure = GetProcedure();
    const bool v2005 = IsMsSql2005OrLater(procedure ? MsVersionOf(procedure) : 0);
    // T-SQL fixes the order of the parts: type, VARYING, default, OUTPUT. An int with default 5
    // that is also an output parameter reads "int = 5 OUTPUT".
    std::string text = MsFieldTypeDeclaration(GetArgType(), GetUserType(), GetSize(), GetPrecision(), v2005, v2005);
    if (FIsVarying)
        text += " VARYING";
    // An empty default means that there is none. A default of NULL is kept as the text NULL and so
    // gets written.
    if (!GetDefaultValue().empty())
        text += " = " + GetDefaultValue();
    if (FIsOutput)
        text += " OUTPUT";
    return text;
}

std::string TMSSPArgument::GetCommentSQL(const std::string& procName, bool isNew) const
{
    const TMSProcedure* procedure = GetProcedure();
    if (!procedure || !MsSupportsDescriptions(MsVersionOf(procedure)))
        return {};
    // The procedure's name comes from the caller, because GetAlterSQL passes on the name its
    // script is to use. The create variant below takes the procedure's own name.
    return MsArgumentCommentChangeSQL(*this, MsArgumentLevels(*procedure, "procedure", procName, GetName()), isNew);
}

std::string TMSSPArgument::GetCreateCommentSQL() const
{
    const TMSProcedure* procedure = GetProcedure();
    if (!procedure || !MsSupportsDescriptions(MsVersionOf(procedure)))
        return {};
    return MsArgumentCommentCreateSQL(*this, MsArgumentLevels(*procedure, "procedure", procedure->GetName(), GetName()));
}

void TMSSPArgument::SetComment(const std::string& value)
{
    // the server keeps descriptions for the parameters of the group's first member only
    if (const TMSProcedure* procedure = GetProcedure(); procedure && procedure->GetNumber() == 1)
        TMSArgument::SetComment(value);
}

// The factory makes the list create TMSSPArgument items, which LoadArgumentRow needs for the
// output and varying flags.
TMSSPArguments::TMSSPArguments(TMSProcedure* procedure)
    : TMSArguments(procedure, [](TMSArguments* list) { return std::make_unique<TMSSPArgument>(list); })
{
}

std::string TMSSPArguments::GetDeclarationText() const
{
    std::string text;
    for (int i = 0; i < Count(); ++i)
        text += GetItem(i)->GetName() + " " + GetItem(i)->GetDeclaration() + ",\r\n";
    // Takes off the last ",\r\n", three characters. An empty list stays empty.
    if (!text.empty())
        text.resize(text.size() - 3);
    return text;
}

// ---- procedure ---------------------------------------------------------------------------

TMSProcedure::TMSProcedure(TMetaNamedItemCollection* collection)
    : TMSItemWDef(collection), FArguments(std::make_unique<TMSSPArguments>(this))
{
}

TMSProcedure::~TMSProcedure() = default;

void TMSProcedure::SetBody(const std::string& value)
{
    // Change group 1 makes GetAlterSQL start from GetCreateText.
    SetMarked(FBody, TrimScriptText(value), 1);
}

void TMSProcedure::SetDef(const std::string& value)
{
    if (value == FDef)
        return;
    FDef = value;
    // The body and the two header texts belong to the former definition. An empty header also
    // tells GetArgumentDefault to parse the new text when it is next asked.
    FBody.clear();
    FHeader.clear();
    FHeaderLower.clear();
    MarkChanged(3);
}

void TMSProcedure::SetArguments(const TMSSPArguments& value)
{
    if (&value == FArguments.get())
        return;
    // The lists are compared by position, so the same parameters in another order count as
    // different. The type name is compared just for user-defined types, as for the others the type
    // itself decides.
    bool same = value.Count() == FArguments->Count();
    for (int i = 0; same && i < value.Count(); ++i) {
        const TMSSPArgument& a = *value.GetItem(i);
        const TMSSPArgument& b = *FArguments->GetItem(i);
        same = a.GetArgType() == b.GetArgType() && a.GetDefaultValue() == b.GetDefaultValue() &&
               a.GetIsOutput() == b.GetIsOutput() && a.GetIsVarying() == b.GetIsVarying() &&
               a.GetPrecision() == b.GetPrecision() && a.GetSize() == b.GetSize() &&
               (a.GetArgType() != msftUserDefined || a.GetUserType() == b.GetUserType());
    }
    if (same)
        return;
    FArguments->Assign(value);
    MarkChanged(1);
}

void TMSProcedure::Assign(const TMetaPersistent& source)
{
    TMSItemWDef::Assign(source);
    if (const auto* other = dynamic_cast<const TMSProcedure*>(&source)) {
        // The arguments are copied into this procedure's own list, so the two procedures do not
        // share argument objects. The fields below are written directly, not through their
        // setters.
        FArguments->Assign(*other->FArguments);
        FDef = other->FDef;
        FIsEncryption = other->FIsEncryption;
        FIsForReplication = other->FIsForReplication;
        FIsRecompile = other->FIsRecompile;
        FNumber = other->FNumber;
        FBody = other->FBody;
        IsAssembly = other->IsAssembly;
        AssemblyName = other->AssemblyName;
        AssemblyClass = other->AssemblyClass;
        AssemblyMethod = other->AssemblyMethod;
        ExecAs = other->ExecAs;
        ExecAsUser = other->ExecAsUser;
        ObjectId = other->ObjectId;
    }
}

std::string TMSProcedure::GetCreateText()
{
    // A definition text, once present, wins over the separate fields. An encrypted procedure has
    // none, so its script is built and shows MsEncryptedText as the body.
    if (!FDef.empty())
        return EnsureTrailingGO(TrimBlankLines(FDef));
    return MsBuildProcedureSQL(GetName(), GetOwner(), FIsRecompile, FIsEncryption, FIsForReplication, FNumber, FBody,
                               FArguments->GetDeclarationText());
}

std::string TMSProcedure::GetCreateSQL()
{
    std::string sql = GetCreateText();
    // GetCreateText ends with GO, so the descriptions follow as batches of their own, after the
    // procedure exists. They are written as new ones, since the script assumes no earlier state.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    // Parameter descriptions exist for the first member of a group only, so later members leave
    // them out.
    if (FNumber < 2)
        for (int i = 0; i < FArguments->Count(); ++i)
            if (const std::string text = FArguments->GetItem(i)->GetCreateCommentSQL(); !text.empty())
                sql += "\r\n\r\n" + text;
    return sql;
}

std::string TMSProcedure::GetAlterSQL(const std::string& name)
{
    std::string sql;
    // Group 1 is asked first because GetCreateText covers both cases: it returns the definition
    // text if there is one and builds the statement otherwise. Group 3 alone means that just the
    // definition was replaced.
    if (HasChanged(1))
        sql = CreateToAlter(GetCreateText());
    else if (HasChanged(3))
        sql = CreateToAlter(FDef);
    if (!MsSupportsDescriptions(MsVersionOf(this)))
        return sql;
    AppendCommentChange(sql, name);
    // The separator goes in front of a statement just when something precedes it, so a script that
    // consists of comment changes alone does not begin with blank lines.
    if (HasChanged(2) && FNumber == 1)
        for (int i = 0; i < FArguments->Count(); ++i)
            if (const std::string text = FArguments->GetItem(i)->GetCommentSQL(name, false); !text.empty())
                sql += (sql.empty() ? "" : "\r\n\r\n") + text;
    return sql;
}

void TMSProcedure::CheckDroppedAlone(const std::string& name) const
{
    if (FNumber < 2)
        return;
    // DROP PROCEDURE takes the whole group; a later member goes with its first one only
    if (const auto* procedures = dynamic_cast<const TMSProcedures*>(GetCollection())) {
        // The lookup ignores case in the name, hence the exact comparison afterwards. With "p;1"
        // still in the collection, dropping "p;2" throws; without it the check passes, as the
        // first member's drop takes the group along.
        const TMSProcedure* first = procedures->FindByNameOwnerNumber(name, GetOwner(), 1);
        if (first && first != this && first->GetName() == name)
            throw Exception(FormatNamedString(
                "sMsDropNumberedProcedure",
                "Procedure '%s;%s' cannot be dropped alone: SQL Server drops the whole group '%s'. "
                "Drop the group's procedure numbered 1 instead.",
                QualifyName(name, GetOwner()), std::to_string(FNumber), QualifyName(name, GetOwner())));
    }
}

void TMSProcedure::BeforeDestruction()
{
    // An item that was not yet saved has nothing on the server to drop, so it may go without the
    // check.
    if (GetDeleting() && !IsNew()) {
        try {
            CheckDroppedAlone(GetName());
        } catch (...) {
            // The item stays in place when the drop is refused, so its deleting mark is taken back
            // before the exception goes on.
            SetDeleting(false);
            throw;
        }
    }
    TMSItemWDef::BeforeDestruction();
}

std::string TMSProcedure::GetDropSQL(const std::string& name)
{
    // Throws while the first member is still there. Without it, a later member returns an empty
    // script, since the first one's DROP PROCEDURE already covers it.
    CheckDroppedAlone(name);
    if (FNumber >= 2)
        return {};
    return "DROP PROCEDURE " + MsTableRef(GetOwner(), name) + "\r\nGO";
}

std::string TMSProcedure::GetRenameSQL(const std::string& oldName)
{
    // the group is renamed once, through its first member
    return FNumber >= 2 ? std::string() : TMSItemWDef::GetRenameSQL(oldName);
}

std::string TMSProcedure::GetExtPropLevels(const std::string& name)
{
    const TMSDatabase* database = GetDatabase();
    // The levels end at the procedure, so the property belongs to the object itself;
    // MsArgumentLevels adds a third pair for a parameter.
    return fmt::format("'{}', {}, 'procedure', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), MsExecText(name));
}

std::string TMSProcedure::GetDependenciesSQL() const
{
    const int version = MsVersionOf(this);
    // Older servers need extra conditions for the member's number; from 2005 on the query is used
    // without them.
    return MsDependenciesSQL(version, GetOwner(), GetName(),
                             IsMsSql2005OrLater(version) ? TMsDependencyExtras{} : MsNumberedDependencyExtras(FNumber));
}

void TMSProcedure::Load()
{
    TMetaObject::Load();
    TMSDatabase* database = GetDatabase();
    if (!database || !GetMsCollection())
        throw NoItemError(GetName());
    // Outside a bulk load LoadFromRow also runs the queries for further text pieces and
    // parameters, so the item is complete when this call returns.
    const int rows = database->ForEachRow(MsProceduresSQL(database->GetServerVersion(), GetName(), GetOwner(), FNumber),
                                          [this](TDataSet& row) { LoadFromRow(row); });
    // No row means that the procedure is not on the server under this name, owner and number, and
    // the caller gets an exception instead of a half-filled item.
    if (rows == 0)
        throw NoItemError(GetName());
    AfterLoad();
}

void TMSProcedure::AppendDefPiece(const std::string& text)
{
    // The definition of an encrypted procedure has to stay empty, because GetCreateText would
    // otherwise return the pieces as its script.
    if (!FIsEncryption)
        FDef += text;
}

void TMSProcedure::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    SetOwner(MsRowText(row, "owner"));
    ObjectId = static_cast<int>(MsRowInt(row, "id"));
    if (IsMsSql2000OrLater(version))
        SetComment(MsRowText(row, "cmt"));
    // The assembly fields are reset first, as the same item can be loaded again and not each
    // branch below fills them.
    ExecAsUser.clear();
    AssemblyName.clear();
    AssemblyClass.clear();
    AssemblyMethod.clear();
    ExecAs = msecCaller;
    bool morePieces = false;
    if (IsMsSql2005OrLater(version)) {
        FDef = TrimLeadingCRLF(MsRowRawText(row, "text"));
        IsAssembly = MsRowText(row, "type") == "PC";
        if (IsAssembly) {
            ExecAs = MsExecContextFromPrincipalId(MsRowInt(row, "execute_as_principal_id"));
            if (ExecAs == msecUser)
                ExecAsUser = MsRowText(row, "execas");
            AssemblyName = MsRowText(row, "assembly");
            AssemblyClass = MsRowText(row, "assembly_class");
            AssemblyMethod = MsRowText(row, "assembly_method");
        }
    } else {
        // A second piece is the sign that there may be more. The pieces are joined unchanged,
        // since one may end in the middle of a word; just the start of the first is trimmed.
        morePieces = !MsRowIsNull(row, "text2");
        FDef = TrimLeadingCRLF(MsRowRawText(row, "text"));
        if (morePieces)
            FDef += MsRowRawText(row, "text2");
        IsAssembly = false;
    }
    // Older servers report encryption in a column of its own. Newer ones return NULL as the
    // definition, while an assembly procedure returns an empty string and so does not count as
    // encrypted.
    FIsEncryption = MsRowHas(row, "encrypted") ? MsRowBool(row, "encrypted") : MsRowIsNull(row, "text");
    if (FIsEncryption) {
        FBody = MsEncryptedText;
        FDef.clear();
    } else {
        FBody.clear();
    }
    // Empty header texts make GetArgumentDefault parse the definition just loaded; old ones would
    // give the defaults of the former text.
    FHeader.clear();
    FHeaderLower.clear();
    FArguments->Clear();
    // In a bulk load LoadItems fetches the pieces and parameters of the whole collection with one
    // query for each kind, so the queries per procedure below are left out.
    if (IsBulkLoading())
        return;
    TMSDatabase* database = GetDatabase();
    if (!database)
        return;
    // The pieces must be complete before the parameters are read, because LoadArgumentRow may look
    // up defaults in the definition text.
    if (morePieces && !FIsEncryption)
        database->ForEachRow(MsProcedureChunksSQL(version, false, GetName(), GetOwner(), FNumber),
                             [this](TDataSet& piece) { AppendDefPiece(MsRowRawText(piece, "text")); });
    database->ForEachRow(MsProcedureArgumentsSQL(version, false, "", GetName(), FNumber, GetOwner()),
                         [this](TDataSet& arg) { LoadArgumentRow(arg); });
    // Comes last because the text it builds contains the parameter declarations.
    BuildAssemblyDef();
}

void TMSProcedure::LoadArgumentRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    TMSSPArgument& argument = *FArguments->Add();
    MsLoadArgumentRow(argument, row, version);
    // A cursor parameter has to be declared VARYING, so the flag follows from the type and is not
    // read from the catalog.
    argument.SetIsVarying(argument.GetArgType() == msftCursor);
    if (!IsMsSql2005OrLater(version)) {
        // Before 2005 bit 0x40 of the status column marks an output parameter, and the default has
        // to be parsed out of the definition text.
        argument.SetIsOutput((MsRowInt(row, "status") & 0x40) != 0);
        argument.SetDefaultValue(GetArgumentDefault(argument.GetName()));
    } else {
        argument.SetIsOutput(MsRowBool(row, "is_output"));
        // For later members the query delivers a constant 0 as has_default_value, so their
        // defaults are parsed from the text as on older servers.
        if (FNumber >= 2) {
            argument.SetDefaultValue(GetArgumentDefault(argument.GetName()));
        } else if (MsRowHas(row, "has_default_value") && MsRowBool(row, "has_default_value")) {
            // A flagged default without a value is the default NULL. Other values are written as
            // Unicode literals, and an empty text leaves the parameter without a default.
            if (MsRowIsNull(row, "default_value"))
                argument.SetDefaultValue("NULL");
            else if (const std::string value = MsRowText(row, "default_value"); !value.empty())
                argument.SetDefaultValue(MsUnicodeLiteral(value));
        }
    }
    // The setters above may have marked the argument, but values that come from the server are not
    // a change.
    argument.Modified = false;
}

void TMSProcedure::ParseHeader()
{
    const std::string lower = AsciiLower(FDef);
    // The header is what stands before AS, which keeps the body's own variables and assignments
    // out of the search for defaults. Without an AS the whole definition is used.
    const std::size_t as = FindSqlKeyword(lower, "as", true, false);
    FHeader = StripSqlComments(as == std::string::npos ? std::string_view(FDef) : std::string_view(FDef).substr(0, as));
    FHeaderLower = AsciiLower(FHeader);
    // WITH or FOR ends the parameter list; left in, the options would become part of the last
    // default. WITH is tried first because FOR REPLICATION comes after it. Lowering ASCII letters
    // keeps the length, so one position cuts both texts.
    std::size_t cut = FindSqlKeyword(FHeaderLower, "with", true, false);
    if (cut == std::string::npos)
        cut = FindSqlKeyword(FHeaderLower, "for", true, false);
    if (cut != std::string::npos) {
        FHeaderLower.resize(cut);
        FHeader.resize(cut);
    }
}

std::string TMSProcedure::GetArgumentDefault(const std::string& argumentName)
{
    // The header is parsed at the first request and then serves the other parameters until a
    // setter or a load clears it.
    if (FHeader.empty())
        ParseHeader();
    const std::string name = AsciiLower(argumentName);
    if (name.empty())
        return {};
    std::size_t at = std::string::npos;
    // Starts at 1 so that a character in front of the match exists. The name must stand alone:
    // looking for "@id" passes over "@id2", because the character behind the match is not a blank
    // or line break.
    for (std::size_t from = 1; (from = FHeaderLower.find(name, from)) != std::string::npos; ++from) {
        const char before = FHeaderLower[from - 1];
        const std::size_t end = from + name.size();
        // "(" too: a parameter list may stand in parentheses
        if ((IsSpaceOrLineBreak(before) || before == ',' || before == '(') && end < FHeaderLower.size() &&
            IsSpaceOrLineBreak(FHeaderLower[end])) {
            at = end;
            break;
        }
    }
    if (at == std::string::npos)
        return {};
    std::string rest = FHeader.substr(at);
    const std::size_t comma = FindSqlKeyword(rest, ",", false, false);
    // The last parameter has no comma behind it, so its text runs to the end of the header and may
    // include the closing parenthesis of the list.
    const bool last = comma == std::string::npos;
    if (!last)
        rest.resize(comma);
    // No "=", or nothing behind it, means no default. For "@a int = 5 output, @b int" the rest is
    // " int = 5 output" and the value " 5 output", which is cut and trimmed to "5".
    const std::size_t eq = FindSqlKeyword(rest, "=", false, false);
    if (eq == std::string::npos || eq + 1 == rest.size())
        return {};
    std::string value = rest.substr(eq + 1);
    const std::string lowerValue = AsciiLower(value);
    // The lowered copy is just for the search, so the default keeps its own letter case. With no
    // OUTPUT a last value of " 5)" is searched as "( 5)": the parenthesis is found at 3, and the
    // cut at 2 leaves " 5".
    const std::size_t output = FindSqlKeyword(lowerValue, "output", false, false, 1);
    if (output != std::string::npos) {
        value.resize(output);
    } else if (last) {
        // the ")" that closes more than the value opened ends a parenthesised parameter list
        if (const std::size_t close = FindClosingParen("(" + value); close != std::string::npos)
            value.resize(close - 1);
    }
    value = TrimBlankLines(value);
    // The default is put on one line. The pair is replaced before the single carriage return, so
    // that a line break becomes one blank.
    value = ReplaceAll(value, "\r\n", " ");
    return ReplaceAll(value, "\r", " ");
}

void TMSProcedure::BuildAssemblyDef()
{
    // A definition that is already there is kept, so a second call changes nothing. The parameters
    // must be loaded before, as they go into the text.
    if (!IsMsSql2005OrLater(MsVersionOf(this)) || !IsAssembly || !FDef.empty())
        return;
    // The closing GO is cut because GetCreateText adds one itself, and the definition is held
    // without a separator.
    FDef = MsCutTrailingGO(MsBuildAssemblyProcedureSQL(GetName(), GetOwner(), ExecAs, ExecAsUser, AssemblyMethod,
                                                       AssemblyClass, AssemblyName,
                                                       FArguments->GetDeclarationText()));
}

// ---- collection --------------------------------------------------------------------------

int TMSProcedures::Version() const
{
    const TMSDatabase* database = GetMsDatabase();
    return database ? database->GetServerVersion() : 0;
}

TMetaNamedItem* TMSProcedures::Find(const std::string& name, const std::string& owner, bool ignoreCase) const
{
    std::string plain = name;
    int number = 0;
    // Splits "p;2" into the name "p" and number 2. A semicolon at the very end does not count as a
    // separator and stays part of the name.
    if (const std::size_t semi = name.find(';'); semi != std::string::npos && semi + 1 < name.size()) {
        const std::string digits = TrimBlankLines(name.substr(semi + 1));
        // Five digits are enough for a 16-bit number and keep stoi from overflowing. With
        // something else behind the semicolon, as in "a;b", the whole text is looked up as a name.
        const bool numeric = !digits.empty() && digits.size() <= 5 &&
                             digits.find_first_not_of("0123456789") == std::string::npos;
        if (!numeric)
            return TMSBaseObjCollection::Find(name, owner, ignoreCase);
        number = std::stoi(digits);
        plain = TrimBlankLines(name.substr(0, semi));
    }
    const std::string wantedOwner = owner.empty() ? "dbo" : owner;
    const bool exact = IsCaseSensitive() && !ignoreCase;
    auto match = [exact](const std::string& a, const std::string& b) { return exact ? a == b : SameTextAscii(a, b); };
    for (int i = 0; i < Count(); ++i) {
        TMSProcedure* item = GetItem(i);
        if (!match(item->GetName(), plain) || !match(item->GetOwner(), wantedOwner))
            continue;
        // Without a number, or with 0, the first member of the group is meant. If no item fits,
        // the base lookup gets the name as it was passed in.
        if (item->GetNumber() == (number == 0 ? 1 : number))
            return item;
    }
    return TMSBaseObjCollection::Find(name, owner, ignoreCase);
}

void TMSProcedures::Assign(const TMetaCollection& source)
{
    TMSBaseObjCollection::Assign(source);
}

std::string TMSProcedures::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    // The number matters just when a name is given, and then selects the first member; with an
    // empty name the query returns the whole list.
    return MsProceduresSQL(Version(), name, owner, 1);
}

TMSProcedure* TMSProcedures::MergeProcedure(int position, const std::string& name, int number,
                                            const std::string& owner)
{
    // When names are reloaded, existing items are reused so that what they hold is not lost. Items
    // between the load position and the match are deleted: with position 2 and a match at 4, two
    // are removed and the match moves to 2.
    if (IsLoadingNames()) {
        for (int f = position; f < Count(); ++f) {
            TMSProcedure* item = GetItem(f);
            if (item->GetName() == name && item->GetOwner() == owner && item->GetNumber() == number) {
                for (int k = f - position; k > 0; --k)
                    DeleteItem(position, false);
                return GetItem(position);
            }
        }
    }
    // No item to reuse, so a new one takes the load position, which keeps the collection in the
    // order of the rows.
    auto* item = static_cast<TMSProcedure*>(position == Count() ? TMSBaseObjCollection::Add() : Insert(position));
    item->SetName(name);
    item->SetOwner(owner);
    item->SetNumber(static_cast<std::uint16_t>(number));
    return item;
}

void TMSProcedures::LoadRow(TDataSet& row, bool namesOnly)
{
    const std::string owner = MsRowText(row, "owner");
    // A row without a number column stands for a first member.
    const int number = MsRowHas(row, "number") ? static_cast<int>(MsRowInt(row, "number", 1)) : 1;
    TMSProcedure* item = MergeProcedure(LoadPosition, MsRowText(row, "Name"), number, owner);
    LastLoadedItem = item;
    // Moves on by one for the next row; MergeProcedure searches from here and would otherwise find
    // or replace the item just loaded.
    ++LoadPosition;
    if (MsRowHas(row, "cmt"))
        item->SetComment(MsRowText(row, "cmt"));
    // On servers whose rows have a status column, its sign bit marks a system object.
    item->System = MsRowHas(row, "status") && MsRowInt(row, "status") < 0;
    if (!namesOnly)
        item->LoadFromRow(row);
    item->Principal = MsRowText(row, "principal");
}

TMSProcedure* TMSProcedures::FindByNameOwnerNumber(const std::string& name, const std::string& owner, int number) const
{
    TMSProcedure* found = nullptr;
    for (int i = 0; i < Count(); ++i) {
        TMSProcedure* item = GetItem(i);
        // An empty owner and the number 0 match everything. Names are compared without regard to
        // case here; the exact case is preferred below.
        if (!SameTextAscii(item->GetName(), name) || (!owner.empty() && item->GetOwner() != owner) ||
            (number != 0 && item->GetNumber() != number))
            continue;
        // A looser match is remembered while the search goes on for a better one: same letter case
        // and, when no owner was asked for, the owner dbo. If none turns up, the last loose match
        // is returned.
        found = item;
        if (item->GetName() == name && (!owner.empty() || item->GetOwner() == "dbo"))
            return item;
    }
    return found;
}

int TMSProcedures::FindNear(const std::string& name, const std::string& owner, int position, int number) const
{
    auto matches = [&](int i) {
        const TMSProcedure* item = GetItem(i);
        return item->GetName() == name && item->GetOwner() == owner && item->GetNumber() == number;
    };
    // The rows come in about the order of the items, so the search begins at the last hit. A
    // position outside the collection goes directly to the full search below.
    if (position >= 0 && position < Count()) {
        if (matches(position))
            return position;
        // An equal name also goes forward, because the later members of a group stand behind the
        // first. The walk takes one direction to the end of the collection.
        const bool forward = GetItem(position)->GetName() <= name;
        for (int i = position + (forward ? 1 : -1); i >= 0 && i < Count(); i += forward ? 1 : -1)
            if (matches(i))
                return i;
    }
    // The full search also covers the other direction and names that differ in letter case. It
    // returns an item, whose index then has to be looked up.
    const TMSProcedure* item = FindByNameOwnerNumber(name, owner, number);
    for (int i = 0; item && i < Count(); ++i)
        if (GetItem(i) == item)
            return i;
    return -1;
}

void TMSProcedures::LoadItems()
{
    // The base call fills the collection with the procedure rows first; the passes below just add
    // to items that already exist.
    TMSBaseObjCollection::LoadItems();
    TMSDatabase* database = GetMsDatabase();
    if (Count() == 0 || !database)
        return;
    const int version = database->GetServerVersion();
    int previous = 0;
    auto forEachProcedureRow = [&](const std::string& sql, const char* nameColumn,
                                   const std::function<void(TMSProcedure&, TDataSet&)>& handler) {
        // A new pass starts at the first item again, as its rows are sorted from the beginning.
        previous = 0;
        if (sql.empty())
            return;
        database->ForEachRow(sql, [&](TDataSet& row) {
            const int number = MsRowHas(row, "number") ? static_cast<int>(MsRowInt(row, "number", 1)) : 1;
            const int at = FindNear(MsRowText(row, nameColumn), MsRowText(row, "owner"), previous, number);
            // A row without a matching item is passed over, and the search position stays where it
            // was.
            if (at < 0)
                return;
            previous = at;
            handler(*GetItem(at), row);
        });
    };
    // The text pieces go first, since parsing a default in the second pass needs the complete
    // definition.
    forEachProcedureRow(MsProcedureChunksSQL(version, true, "", "", 0), "name",
                        [](TMSProcedure& p, TDataSet& row) { p.AppendDefPiece(MsRowRawText(row, "text")); });
    forEachProcedureRow(MsProcedureArgumentsSQL(version, true, "", "", 0, ""), "spname",
                        [](TMSProcedure& p, TDataSet& row) { p.LoadArgumentRow(row); });
    // Runs after both passes, because the definition of an assembly procedure contains its
    // parameters.
    for (int i = 0; i < Count(); ++i) {
        GetItem(i)->BuildAssemblyDef();
        GetItem(i)->AfterLoad();
    }
    // Filling the items went through setters that mark changes, so the marks are cleared once the
    // load is complete.
    ClearModifications(false);
}

std::string TMSProcedure::GetGrantsSQL() const
{
    std::vector<std::string> columns;
    // The column list is empty, as a procedure has no columns to grant on. ObjectId is the id from
    // the last loaded row.
    return MsObjectGrantsSQL(*this, ObjectId, columns);
}

} // namespace orvex
