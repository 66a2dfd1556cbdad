/*
 * Reads SQL Server user-defined functions from the catalog and writes their CREATE, ALTER and DROP
 * scripts. A function carries its whole text in FDef or separate parts (arguments, return type or
 * table, body), and GetDefinitionText prefers the text. LoadFromRow completes a single function by
 * itself, while TMSUDFs::LoadItems loads the heads first and then runs one query per kind of
 * detail over all functions; both feed the same row handlers. Order matters: before 2005 the text
 * must be whole before arguments are read, and constraints must exist before their columns.
 */
#include "metadata/mssql/MsFunctions.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsSqlText.h"
#include "metadata/mssql/MsViews.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

#include "metadata/mssql/MsGrants.h"

namespace orvex {

namespace {

// Every select that uses this has to bring a join with the alias p.
const char* const kCommentColumn = "CAST(p.[value] AS nvarchar(4000)) AS cmt";

// The search resumes after the inserted text, so the replacement may contain the pattern, as when
// a comma and line break gain four blanks behind them. The pattern must not be empty, or the loop
// would never end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The column names go in as they stand, so callers pass constants; only the two values are turned
// into literals.
std::string NameFilter(const char* nameColumn, const char* ownerColumn, const std::string& name,
                       const std::string& owner)
{
    return fmt::format("{} = {} AND {} = {}", nameColumn, MsUnicodeLiteral(name), ownerColumn, MsUnicodeLiteral(owner));
}

// "status" bit of a schema-bound module before 2005.
constexpr std::int64_t kSchemaBindingBit = std::int64_t{1} << 26;

} // namespace

// Assembly table functions (FT) share a kind with TF, while FN, FS and unknown codes all fall
// through to mufScalar. The kind alone therefore does not tell an assembly function, which is why
// IsAssembly exists beside it.
TMSUDFKind MsFunctionKindFromType(std::string_view type)
{
    const std::string t = TrimBlankLines(type);
    if (t == "IF")
        return mufInline;
    if (t == "TF" || t == "FT")
        return mufTable;
    return mufScalar;
}

// ---- queries -----------------------------------------------------------------------------

std::string MsFunctionsSQL(int version, const std::string& name, const std::string& owner)
{
    std::string sql;
    if (IsMsSql2005OrLater(version)) {
        // From 2005 the text comes whole from sys.sql_modules. The module and assembly joins are
        // outer because a SQL function has no assembly row and an assembly function has no module
        // text.
        sql = std::string("SELECT o.object_id AS id, o.name, o.type, c.definition AS text, u.name AS owner, ") +
              kCommentColumn +
              ", pr.name AS principal, a.name AS assembly, am.assembly_class, am.assembly_method, "
              "am.null_on_null_input, am.execute_as_principal_id, ep.name AS execas FROM sys.objects o "
              "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
              "LEFT OUTER JOIN sys.sql_modules c ON c.object_id = o.object_id "
              "LEFT OUTER JOIN sys.assembly_modules am ON am.object_id = o.object_id "
              "LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
              "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
              "LEFT OUTER JOIN sys.database_principals ep ON ep.principal_id = am.execute_as_principal_id "
              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND "
              "p.name = 'MS_Description'";
    } else {
        // Older servers split the text over numbered syscomments rows. The first two come with the
        // head row, so a short function needs no further query; a null text2 says that there is no
        // second piece.
        sql = "SELECT o.id, o.name, c.encrypted, CAST(c.text AS text) AS text, CAST(c2.text AS text) AS text2, "
              "u.name AS owner, o.status, o.type";
        if (IsMsSql2000OrLater(version))
            sql += std::string(", ") + kCommentColumn;
        sql += " FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1"
               " LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND c.number = c2.number"
               " INNER JOIN sysusers u ON u.uid = o.uid";
        sql += MsDescriptionJoin(version, "o.id", "0", mdkObjectAny);
    }
    // With a name, the name and owner alone pick the object and no type is tested. Without one,
    // all function types the version knows are listed.
    if (!name.empty())
        sql += " WHERE " + NameFilter("o.name", "u.name", name, owner);
    else
        sql += std::string(" WHERE o.type IN ('FN', 'IF', 'TF'") + (IsMsSql2005OrLater(version) ? ", 'FS', 'FT'" : "") +
               ") ORDER BY o.name, u.name";
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsFunctionParametersSQL(int version, bool allFunctions, const std::string& name, const std::string& owner)
{
    (void)version;
    // Here t is the declared type, which may be user-defined, and st the system type beneath it.
    // The return value of a scalar function is a row here too, with an empty name, and
    // LoadParameterRow recognises it by that.
    std::string sql = std::string("SELECT pr.name, pr.parameter_id AS colid, pr.object_id AS id, t.name AS typename, "
                                  "st.name AS systpname, pr.max_length AS length, pr.precision AS prec, pr.scale, "
                                  "pr.is_xml_document, pr.is_output, pr.is_cursor_ref, tu.name AS typeschema, ") +
                      kCommentColumn +
                      ", xc.name AS xmlcolname, xu.name AS xmlcolsch, pr.default_value, pr.has_default_value, "
                      "pr.default_value";
    if (allFunctions)
        sql += ", o.name as tblname, u.name AS uname";
    // The class test keeps out descriptions that share the object id and minor number but belong
    // to something else, such as a column of the returned table.
    sql += " FROM sys.parameters pr "
           "INNER JOIN sys.types t ON pr.user_type_id = t.user_type_id "
           "INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id "
           "INNER JOIN sys.types st ON pr.system_type_id = st.user_type_id "
           "INNER JOIN sys.objects o ON o.object_id = pr.object_id "
           "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
           "LEFT OUTER JOIN sys.xml_schema_collections xc ON xc.xml_collection_id = pr.xml_collection_id "
           "LEFT OUTER JOIN sys.schemas xu ON xu.schema_id = xc.schema_id "
           "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = pr.object_id AND "
           "p.minor_id = pr.parameter_id AND p.class = 2 AND p.name = 'MS_Description' ";
    // assembly functions ('FS', 'FT') have parameters too
    if (allFunctions)
        sql += "WHERE o.type in ('FN', 'IF', 'TF', 'FS', 'FT') ORDER BY o.name, u.name, pr.parameter_id";
    else
        sql += "WHERE " + NameFilter("o.name", "u.name", name, owner) + " ORDER BY pr.parameter_id";
    return sql;
}

namespace {
// The alias f is the function, found as the parent object of the constraint, and u is its owner.
// Both callers filter and sort by these two.
std::string ConstraintJoins(int version)
{
    return " FROM sysobjects o INNER" + MsObjectJoin(version, "f", "o.parent_obj") + " INNER" +
           MsOwnerJoin(version, "u", "f");
}
} // namespace

std::string MsFunctionConstraintsSQL(int version, bool allFunctions, const std::string& name, const std::string& owner)
{
    std::string sql = "SELECT o.id, o.name, o.xtype, cm.text";
    if (IsMsSql2000OrLater(version))
        sql += std::string(", ") + kCommentColumn;
    if (allFunctions)
        sql += ", f.name AS fnname, u.name AS uname";
    // The text join is outer so that key constraints, which have no text there, are still listed.
    sql += ConstraintJoins(version) + " LEFT OUTER JOIN syscomments cm ON o.id = cm.id";
    sql += MsDescriptionJoin(version, "o.id", "", mdkObjectAny);
    if (allFunctions)
        sql += " WHERE f.type = 'TF' ORDER BY f.name, u.name, o.name";
    else
        sql += " WHERE " + NameFilter("f.name", "u.name", name, owner) + " ORDER BY o.name";
    return sql + " OPTION (ROBUST PLAN)";
}

// Gives one row per constraint and key column, in key order. A check constraint has no index, so
// the outer joins leave it one row without a column name, which LoadConstraintColumnRow skips.
std::string MsFunctionConstraintColumnsSQL(int version, bool allFunctions, const std::string& name,
                                           const std::string& owner)
{
    std::string sql = "SELECT o.name, c.name AS colname";
    if (allFunctions)
        sql += ", f.name AS fnname, u.name AS uname";
    // the index of a key constraint is found by its name within the returned table only: an
    // index of the same name elsewhere must not lend its columns
    sql += ConstraintJoins(version) +
           " LEFT OUTER JOIN sysindexes i ON o.name = i.name AND i.id = o.parent_obj"
           " LEFT OUTER JOIN sysindexkeys k ON i.id = k.id AND i.indid = k.indid"
           " LEFT OUTER JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid AND LEFT(c.name, 1) <> '@'";
    if (allFunctions)
        sql += " WHERE f.type = 'TF' ORDER BY f.name, u.name, o.name, k.keyno";
    else
        sql += " WHERE " + NameFilter("f.name", "u.name", name, owner) + " ORDER BY o.name, k.keyno";
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsFunctionChunksSQL(int version, bool allFunctions, const std::string& name, const std::string& owner)
{
    // From 2005 the text is not split, so there is nothing to fetch. The callers here ask for
    // pieces only on older servers.
    if (IsMsSql2005OrLater(version))
        return {};
    std::string sql = "SELECT c.text";
    if (allFunctions)
        sql += ", o.name, u.name AS owner";
    // Pieces 1 and 2 already came with the head row from MsFunctionsSQL, so the rest starts at 3.
    sql += " FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id INNER JOIN sysusers u ON u.uid = o.uid"
           " WHERE c.colid > 2";
    if (allFunctions)
        sql += " AND o.type in ('FN', 'IF', 'TF')";
    else
        sql += " AND " + NameFilter("o.name", "u.name", name, owner);
    // Sorting by colid alone mixes the functions but keeps the pieces of each one in order, which
    // is all that appending needs.
    return sql + " ORDER BY c.colid OPTION (ROBUST PLAN)";
}

TMSUDFs* MsFunctionsOf(const TMSDatabase& database)
{
    return dynamic_cast<TMSUDFs*>(database.GetCollection(mckUDFs));
}

// ---- parameters --------------------------------------------------------------------------

TMSUDF* TMSUDFArgument::GetFunction() const
{
    return dynamic_cast<TMSUDF*>(GetOwnerItem());
}

// Without an owning function the version counts as 0. A default follows the type, as in "int = 5".
std::string TMSUDFArgument::GetDeclaration() const
{
    const TMSUDF* function = GetFunction();
    const bool v2005 = IsMsSql2005OrLater(function ? MsVersionOf(function) : 0);
    std::string text = MsFieldTypeDeclaration(GetArgType(), GetUserType(), GetSize(), GetPrecision(), v2005, v2005);
    if (!GetDefaultValue().empty())
        text += " = " + GetDefaultValue();
    return text;
}

// The function name is a parameter so that the statement can address a name other than the current
// one; GetCreateCommentSQL uses the current name. Both give an empty string without a function or
// where the server has no descriptions.
std::string TMSUDFArgument::GetCommentSQL(const std::string& functionName, bool isNew) const
{
    const TMSUDF* function = GetFunction();
    if (!function || !MsSupportsDescriptions(MsVersionOf(function)))
        return {};
    return MsArgumentCommentChangeSQL(*this, MsArgumentLevels(*function, "function", functionName, GetName()), isNew);
}

std::string TMSUDFArgument::GetCreateCommentSQL() const
{
    const TMSUDF* function = GetFunction();
    if (!function || !MsSupportsDescriptions(MsVersionOf(function)))
        return {};
    return MsArgumentCommentCreateSQL(*this, MsArgumentLevels(*function, "function", function->GetName(), GetName()));
}

TMSUDFArguments::TMSUDFArguments(TMSUDF* function)
    : TMSArguments(function, [](TMSArguments* list) { return std::make_unique<TMSUDFArgument>(list); })
{
}

// Each entry ends in a comma and a two-character line break, so three characters are cut from the
// end. An empty list gives an empty string.
std::string TMSUDFArguments::GetDeclarationText() const
{
    std::string text;
    for (int i = 0; i < Count(); ++i)
        text += GetItem(i)->GetName() + " " + GetItem(i)->GetDeclaration() + ",\r\n";
    if (!text.empty())
        text.resize(text.size() - 3);
    return text;
}

// ---- constraints of a returned table -----------------------------------------------------

void TMSUDFConstraint::Assign(const TMSUDFConstraint& source)
{
    // FCollection is left alone, so the copy stays in its own list. FDef is copied without SetDef,
    // which would work out the kind again and mark the function as changed.
    Name = source.Name;
    FDef = source.FDef;
    Id = source.Id;
    Kind = source.Kind;
}

TMSUDF* TMSUDFConstraint::GetFunction() const
{
    return FCollection ? FCollection->GetOwner() : nullptr;
}

// Used while loading: text and kind are taken as given and the function is not marked as changed,
// unlike in SetDef.
void TMSUDFConstraint::LoadDef(const std::string& value, TMSUDFConstraintKind kind)
{
    FDef = value;
    Kind = kind;
}

// The kind is worked out from the leading keywords of a normalised copy, while FDef keeps the text
// as given. For example, "unique(Id)" becomes "UNIQUE (ID) " and gives mucUnique.
void TMSUDFConstraint::SetDef(const std::string& value)
{
    if (value == FDef)
        return;
    FDef = value;
    std::string text = ReplaceAll(value, "\r\n", " ");
    // Only the first parenthesis needs the blank, as it is the one that may touch the keyword.
    if (const std::size_t paren = text.find('('); paren != std::string::npos)
        text.replace(paren, 1, " (");
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    CollapseWhitespace(text);
    // The blank at the end lets a bare keyword match. The tests include that blank so that a
    // longer word with the same beginning does not.
    text = AsciiUpper(TrimBlankLines(text)) + " ";
    if (text.rfind("PRIMARY KEY ", 0) == 0)
        Kind = mucPrimaryKey;
    else if (text.rfind("UNIQUE ", 0) == 0)
        Kind = mucUnique;
    else if (text.rfind("CHECK ", 0) == 0)
        Kind = mucCheck;
    else
        Kind = mucOther;
    if (TMSUDF* function = GetFunction())
        function->MarkChanged(1);
}

// The list owns the constraint. The returned pointer stays good while more are added, since only
// the owning pointers move.
TMSUDFConstraint* TMSUDFConstraints::Add()
{
    FItems.push_back(std::make_unique<TMSUDFConstraint>(this));
    return FItems.back().get();
}

void TMSUDFConstraints::Assign(const TMSUDFConstraints& source)
{
    // If both were the same list, Clear would empty the source before it is copied.
    if (&source == this)
        return;
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.GetItem(i));
}

// Compares exactly, letter case included, and returns the first match or -1.
int TMSUDFConstraints::IndexOfName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Name == name)
            return i;
    return -1;
}

// ---- function ----------------------------------------------------------------------------

TMSUDF::TMSUDF(TMetaNamedItemCollection* collection)
    : TMSItemWDef(collection),
      FArguments(std::make_unique<TMSUDFArguments>(this)),
      FRetFields(std::make_unique<TMSFields>(this)),
      FRetConstraints(std::make_unique<TMSUDFConstraints>(this))
{
}

// The lists were built with a pointer to this function, so they are released while it is still
// whole.
TMSUDF::~TMSUDF()
{
    FRetConstraints.reset();
    FRetFields.reset();
    FArguments.reset();
}

void TMSUDF::SetBody(const std::string& value)
{
    SetMarked(FBody, TrimScriptText(value), 1);
}

// The cached FHeader was cut from the old text and has to go with it. Change 3 stands for an
// edited text, while the setters of the parts record 1; GetAlterSQL tells the two apart.
void TMSUDF::SetDef(const std::string& value)
{
    if (value == FDef)
        return;
    FDef = value;
    FHeader.clear();
    MarkChanged(3);
}

void TMSUDF::SetArguments(const TMSUDFArguments& value)
{
    // Handing back the function's own list is no change, and the list is not assigned to itself.
    if (&value == FArguments.get())
        return;
    FArguments->Assign(value);
    MarkChanged(1);
}

void TMSUDF::SetRetFields(const TMSFields& value)
{
    if (&value == FRetFields.get())
        return;
    FRetFields->Assign(value);
    MarkChanged(1);
}

void TMSUDF::SetRetConstraints(const TMSUDFConstraints& value)
{
    if (&value == FRetConstraints.get())
        return;
    FRetConstraints->Assign(value);
    MarkChanged(1);
}

void TMSUDF::Assign(const TMetaPersistent& source)
{
    TMSItemWDef::Assign(source);
    // A source of another type gives only the base part. ObjectId is copied as well, so
    // GetGrantsSQL of the copy asks about the same database object as the source.
    if (const auto* other = dynamic_cast<const TMSUDF*>(&source)) {
        FArguments->Assign(*other->FArguments);
        FDef = other->FDef;
        FIsEncryption = other->FIsEncryption;
        FIsSchemaBinding = other->FIsSchemaBinding;
        Kind = other->Kind;
        FBody = other->FBody;
        FRetType = other->FRetType;
        FRetUserType = other->FRetUserType;
        FRetTableName = other->FRetTableName;
        FRetFields->Assign(*other->FRetFields);
        FRetConstraints->Assign(*other->FRetConstraints);
        FRetSize = other->FRetSize;
        FRetPrecision = other->FRetPrecision;
        IsAssembly = other->IsAssembly;
        NullOnNullInput = other->NullOnNullInput;
        AssemblyName = other->AssemblyName;
        AssemblyClass = other->AssemblyClass;
        AssemblyMethod = other->AssemblyMethod;
        ExecAs = other->ExecAs;
        ExecAsUser = other->ExecAsUser;
        ObjectId = other->ObjectId;
    }
}

bool TMSUDF::GetModified() const
{
    // The returned fields are asked as well, so an edit to one of them makes the function count as
    // modified.
    return TMSItemWDef::GetModified() || FRetFields->GetModified();
}

TMSBaseCollection* TMSUDF::GetMsSubCollection(TMsSubCollectionKind kind) const
{
    return kind == msckFields ? FRetFields.get() : nullptr;
}

// Both outputs are emptied first, so a kind other than mufTable returns two empty strings whatever
// they held before.
void TMSUDF::GetReturnTableParts(std::string& columns, std::string& constraints) const
{
    columns.clear();
    constraints.clear();
    if (Kind != mufTable)
        return;
    for (int i = 0; i < FRetFields->Count(); ++i)
        columns += "  " + FRetFields->GetItem(i)->GetColumnDefinition(false) + ",\r\n";
    // Drops the comma and line break after the last column; ReturnTableText puts them back when
    // constraints follow.
    if (!columns.empty())
        columns.resize(columns.size() - 3);
    for (int i = 0; i < FRetConstraints->Count(); ++i)
        constraints += "  " + FRetConstraints->GetItem(i)->GetDef() + ",\r\n";
    if (!constraints.empty())
        constraints.resize(constraints.size() - 3);
}

// "@r TABLE (...)": the columns, then the table's constraints, inside its parentheses.
std::string TMSUDF::ReturnTableText() const
{
    std::string columns, constraints;
    GetReturnTableParts(columns, constraints);
    // The separator is written only when there are constraints, as a comma before the closing
    // parenthesis would break the statement.
    return fmt::format("{} TABLE (\r\n{}{}\r\n)", FRetTableName, columns,
                       constraints.empty() ? std::string() : ",\r\n" + constraints);
}

namespace {
// The options must be empty or end in a line break, because AS follows them directly.
std::string FunctionSQL(const std::string& owner, const std::string& name, const std::string& parameters,
                        const std::string& returns, const std::string& options, const std::string& body)
{
    return fmt::format("CREATE FUNCTION {}{}\r\n  ( {} )\r\nRETURNS {}\r\n{}AS\r\n{}\r\nGO", MsOwnerPrefix(owner),
                       BracketMsIdent(name), parameters, returns, options, body);
}
} // namespace

std::string TMSUDF::GetDefinitionText()
{
    // A stored text wins over the parts. They are assembled only when FDef is empty, as it is
    // after an encrypted SQL function has been loaded.
    if (!FDef.empty())
        return EnsureTrailingGO(TrimBlankLines(FDef));
    const bool v2005 = IsMsSql2005OrLater(MsVersionOf(this));
    std::string returns;
    if (Kind == mufScalar) {
        returns = MsFieldTypeDeclaration(FRetType, FRetUserType, FRetSize, FRetPrecision, v2005, v2005);
    } else if (Kind == mufInline) {
        returns = "TABLE";
    } else {
        returns = ReturnTableText();
    }
    std::string options = FIsEncryption ? "ENCRYPTION" : "";
    // With both flags set the clause reads "WITH ENCRYPTION, SCHEMABINDING", and it ends in the
    // line break that FunctionSQL expects.
    if (FIsSchemaBinding)
        options += options.empty() ? "SCHEMABINDING" : ", SCHEMABINDING";
    if (!options.empty())
        options = "WITH " + options + "\r\n";
    // Four blanks line up the further arguments with the first one, which stands behind "  ( ".
    return FunctionSQL(GetOwner(), GetName(), ReplaceAll(FArguments->GetDeclarationText(), ",\r\n", ",\r\n    "),
                       returns, options, FBody);
}

std::string TMSUDF::GetCreateSQL()
{
    std::string sql = GetDefinitionText();
    // Descriptions attach to an existing function, so their statements follow the definition.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    for (int i = 0; i < FArguments->Count(); ++i)
        if (const std::string text = FArguments->GetItem(i)->GetCreateCommentSQL(); !text.empty())
            sql += "\r\n\r\n" + text;
    return sql;
}

std::string TMSUDF::GetAlterSQL(const std::string& name)
{
    std::string sql;
    // Change 1 is tested first and also covers an edited text, because GetDefinitionText returns
    // FDef whenever there is one. If only descriptions changed, the script starts out empty.
    if (HasChanged(1))
        sql = CreateToAlter(GetDefinitionText());
    else if (HasChanged(3))
        sql = CreateToAlter(FDef);
    if (!MsSupportsDescriptions(MsVersionOf(this)))
        return sql;
    AppendCommentChange(sql, name);
    // The blank line goes in only after earlier text, so a script made of a single description
    // statement does not begin with it.
    if (HasChanged(2))
        for (int i = 0; i < FArguments->Count(); ++i)
            if (const std::string text = FArguments->GetItem(i)->GetCommentSQL(name, false); !text.empty())
                sql += (sql.empty() ? "" : "\r\n\r\n") + text;
    return sql;
}

std::string TMSUDF::GetDropSQL(const std::string& name)
{
    // The owner is the current one, but the name is the caller's and may differ from GetName.
    return "DROP FUNCTION " + MsTableRef(GetOwner(), name) + "\r\nGO";
}

std::string TMSUDF::GetExtPropLevels(const std::string& name)
{
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, 'function', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), MsExecText(name));
}

void TMSUDF::AppendDefPiece(const std::string& text)
{
    // An encrypted function keeps FDef empty, so further pieces are dropped.
    if (!FIsEncryption)
        FDef += text;
}

// Loads the head of the function and, outside a bulk load, its details too. Texts, flags and lists
// from an earlier load are reset on the way, so a refresh leaves nothing stale behind.
void TMSUDF::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    const bool v2005 = IsMsSql2005OrLater(version);
    SetOwner(MsRowText(row, "owner"));
    ObjectId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    AssemblyName.clear();
    AssemblyClass.clear();
    AssemblyMethod.clear();
    ExecAsUser.clear();
    FDef.clear();
    ExecAs = msecCaller;
    const std::string type = MsRowText(row, "type");
    // Kind has to be known before any detail row arrives, because LoadParameterRow branches on it.
    Kind = MsFunctionKindFromType(type);
    bool morePieces = false;
    if (v2005) {
        IsAssembly = type == "FS" || type == "FT";
        NullOnNullInput = MsRowBool(row, "null_on_null_input");
        if (IsAssembly) {
            ExecAs = MsExecContextFromPrincipalId(MsRowInt(row, "execute_as_principal_id"));
            if (ExecAs == msecUser)
                ExecAsUser = MsRowText(row, "execas");
            AssemblyName = MsRowText(row, "assembly");
            AssemblyClass = MsRowText(row, "assembly_class");
            AssemblyMethod = MsRowText(row, "assembly_method");
        } else {
            FDef = TrimLeadingCRLF(MsRowRawText(row, "text"));
        }
        // A SQL function without text is taken as encrypted. An assembly function has no text by
        // nature, so it is excepted.
        FIsEncryption = !IsAssembly && MsRowIsNull(row, "text");
    } else {
        IsAssembly = false;
        NullOnNullInput = false;
        morePieces = !MsRowIsNull(row, "text2");
        // Only the first piece loses its leading line breaks. The split can fall anywhere, so a
        // break at the start of the second piece belongs to the text.
        FDef = TrimLeadingCRLF(MsRowRawText(row, "text"));
        if (morePieces)
            FDef += MsRowRawText(row, "text2");
        FIsEncryption = MsRowBool(row, "encrypted");
    }
    FHeader.clear();
    // The status column is selected only before 2005; on a row without it the flag comes out
    // false.
    FIsSchemaBinding = MsRowHas(row, "status") && (MsRowInt(row, "status") & kSchemaBindingBit) != 0;
    FArguments->Clear();
    FRetFields->Clear();
    FRetConstraints->Clear();
    // The marker takes the place of the body, and with FDef empty GetDefinitionText works from the
    // parts.
    if (FIsEncryption) {
        FBody = MsEncryptedText;
        FDef.clear();
    } else {
        FBody.clear();
    }
    // In a bulk load TMSUDFs::LoadItems fetches the details with one query for all functions,
    // instead of several for each.
    if (IsBulkLoading())
        return;
    TMSDatabase* database = GetDatabase();
    if (!database)
        return;
    // This has to run before the parameters are read, since their defaults are cut out of FDef on
    // these servers.
    if (morePieces && !FIsEncryption)
        database->ForEachRow(MsFunctionChunksSQL(version, false, GetName(), GetOwner()),
                             [this](TDataSet& piece) { AppendDefPiece(MsRowRawText(piece, "text")); });
    auto reader = [this](TDataSet& r) { LoadParameterRow(r); };
    const std::string columns = MsColumnsSQL(version, mfpFunction, false, GetName(), GetOwner(), "");
    // Before 2005 the columns query brings arguments and returned columns together. From 2005 the
    // arguments have a query of their own, and the columns query follows for table functions only.
    database->ForEachRow(v2005 ? MsFunctionParametersSQL(version, false, GetName(), GetOwner()) : columns, reader);
    if (Kind == mufTable) {
        if (v2005)
            database->ForEachRow(columns, reader);
        // Constraints come first, because the column rows look them up by name.
        database->ForEachRow(MsFunctionConstraintsSQL(version, false, GetName(), GetOwner()),
                             [this](TDataSet& r) { LoadConstraintRow(r); });
        database->ForEachRow(MsFunctionConstraintColumnsSQL(version, false, GetName(), GetOwner()),
                             [this](TDataSet& r) { LoadConstraintColumnRow(r); });
    }
    FRetFields->MarkLoaded();
    // Comes last because the text is put together from the arguments and the return type or fields
    // loaded above.
    BuildAssemblyDef();
}

// Sorts one row into a returned column, the return value or an argument, by Kind and the leading @
// of the name. Rows that fit none of these, such as the columns of an inline function, are
// ignored.
void TMSUDF::LoadParameterRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    const bool v2005 = IsMsSql2005OrLater(version);
    const std::string name = MsRowText(row, "name");
    const bool parameter = !name.empty() && name.front() == '@';
    if (Kind == mufTable && !parameter) {
        TMSField* field = FRetFields->Add();
        field->SetName(name);
        field->LoadFromRow(row);
    } else if (Kind == mufScalar && name.empty()) {
        FRetUserType = MsRowText(row, "typename");
        FRetType = StrToMsFieldType(FRetUserType);
        FRetSize = static_cast<int>(MsRowInt(row, "prec"));
        FRetPrecision = static_cast<std::uint16_t>(MsRowInt(row, "scale"));
        // the return value takes its length as the parameters do: nvarchar(20) is not nvarchar
        if (v2005 && FRetSize == 0) {
            // The length counts bytes, so nvarchar(20) arrives as 40 and is halved to 20, while
            // varchar(20) keeps its 20. The -1 of a max type is not halved and stays -1.
            const auto length = static_cast<int>(MsRowInt(row, "length"));
            if (FRetType == msftChar || FRetType == msftVarChar || FRetType == msftBinary || FRetType == msftVarBinary)
                FRetSize = length;
            else if (FRetType == msftNChar || FRetType == msftNVarChar)
                FRetSize = length > 0 ? length / 2 : length;
        }
    } else if (parameter) {
        TMSUDFArgument& argument = *FArguments->Add();
        MsLoadArgumentRow(argument, row, version);
        if (v2005) {
            if (MsRowBool(row, "has_default_value")) {
                // A set flag with a null value means that the default is NULL itself, which
                // differs from having no default.
                if (MsRowIsNull(row, "default_value"))
                    argument.SetDefaultValue("NULL");
                else
                    argument.SetDefaultValue(MsUnicodeLiteral(MsRowText(row, "default_value")));
            }
        } else {
            // Older servers are not asked for defaults; this one is parsed from the text, so FDef
            // must already reach the end of the parameter list.
            argument.SetDefaultValue(GetArgumentDefault(argument.GetName()));
        }
        // A value just read from the server is not an edit, so the argument starts out unmodified.
        argument.Modified = false;
    }
}

void TMSUDF::LoadConstraintRow(TDataSet& row)
{
    const std::string type = MsRowText(row, "xtype");
    // D is a column default, which is no constraint of the table as a whole and gets no entry.
    if (type == "D")
        return;
    TMSUDFConstraint& constraint = *FRetConstraints->Add();
    constraint.Id = static_cast<int>(MsRowInt(row, "id"));
    constraint.Name = MsRowText(row, "name");
    // Key constraints start with empty parentheses, which LoadConstraintColumnRow fills one column
    // at a time.
    if (type == "PK")
        constraint.LoadDef("PRIMARY KEY ()", mucPrimaryKey);
    else if (type == "UQ")
        constraint.LoadDef("UNIQUE ()", mucUnique);
    else if (type == "C")
        constraint.LoadDef(MsRowText(row, "text"), mucCheck);
}

void TMSUDF::LoadConstraintColumnRow(TDataSet& row)
{
    const int at = FRetConstraints->IndexOfName(MsRowText(row, "name"));
    const std::string column = MsRowText(row, "colname");
    if (at < 0 || column.empty())
        return;
    TMSUDFConstraint& constraint = *FRetConstraints->GetItem(at);
    std::string def = constraint.GetDef();
    if (def.empty())
        return;
    // The empty pair marks the first column, and each name goes in before the last character. For
    // columns a and b, "PRIMARY KEY ()" becomes "PRIMARY KEY (a)" and then "PRIMARY KEY (a, b)".
    const bool first = def.find("()") != std::string::npos;
    def.insert(def.size() - 1, (first ? "" : ", ") + column);
    constraint.LoadDef(def, constraint.Kind);
}

std::string TMSUDF::GetArgumentDefault(const std::string& argumentName)
{
    // The header is the text up to the end of the parameter list, without comments. It is cut once
    // and kept for the other arguments; SetDef and LoadFromRow clear it when the text is replaced.
    if (FHeader.empty()) {
        const std::size_t open = FindSqlKeyword(FDef, "(", false, false);
        if (open != std::string::npos) {
            const std::size_t close = FindClosingParen(std::string_view(FDef).substr(open));
            if (close != std::string::npos)
                FHeader = StripSqlComments(std::string_view(FDef).substr(0, open + close + 1));
        }
    }
    const std::string name = AsciiLower(argumentName);
    if (FHeader.empty() || name.empty())
        return {};
    const std::string lower = AsciiLower(FHeader);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = std::string::npos;
    // Starts at 1 so that there is always a character in front to look at.
    for (std::size_t from = 1; (from = lower.find(name, from)) != std::string::npos; ++from) {
        const char before = lower[from - 1];
        const std::size_t end = from + name.size();
        // Only a whole name counts: looking for @a must not stop at @ab, so a separator is needed
        // in front and a blank behind.
        if ((blank(before) || before == '(' || before == ',') && end < lower.size() && blank(lower[end])) {
            at = end;
            break;
        }
    }
    if (at == std::string::npos)
        return {};
    const std::string rest = FHeader.substr(at);
    std::size_t stop = FindSqlKeyword(rest, ",", false, false);
    const bool last = stop == std::string::npos;
    if (last)
        stop = rest.size();
    const std::size_t eq = FindSqlKeyword(rest, "=", false, false);
    // An equals sign behind the comma belongs to a later argument: in "(@a int, @b int = 2)" the
    // argument @a has no default.
    if (eq == std::string::npos || eq >= stop)
        return {};
    // For @b in "(@a int, @b int = 2)" the rest is " int = 2)", with the equals sign at 5 and no
    // comma. The value " 2)" then loses its parenthesis and is trimmed to "2".
    std::string value = rest.substr(eq + 1, stop - eq - 1);
    if (last && !value.empty())
        value.pop_back();   // the ")" that closes the parameter list
    return TrimBlankLines(value);
}

void TMSUDF::BuildAssemblyDef()
{
    // Builds a text only where there is none, so a second call changes nothing. Functions that are
    // not assembly functions keep what the server gave.
    if (!IsMsSql2005OrLater(MsVersionOf(this)) || !IsAssembly || !FDef.empty())
        return;
    const bool v2005 = true;
    std::string returns;
    if (Kind == mufTable) {
        returns = ReturnTableText();
    } else {
        returns = MsFieldTypeDeclaration(FRetType, FRetUserType, FRetSize, FRetPrecision, v2005, v2005);
    }
    const std::string options = "  WITH EXECUTE AS " + MsExecContextText(ExecAs, ExecAsUser) + ", " +
                                (NullOnNullInput ? "RETURNS NULL ON NULL INPUT" : "CALLED ON NULL INPUT") + "\r\n";
    // Stored without the closing GO, which GetDefinitionText adds when it scripts the text.
    FDef = MsCutTrailingGO(FunctionSQL(GetOwner(), GetName(),
                                       ReplaceAll(FArguments->GetDeclarationText(), "\r\n", "\r\n  "), returns, options,
                                       "EXTERNAL NAME " + BracketMsPath(AssemblyName, AssemblyClass, AssemblyMethod)));
}

// ---- collection --------------------------------------------------------------------------

void TMSUDFs::Assign(const TMetaCollection& source)
{
    TMSBaseObjCollection::Assign(source);
}

std::string TMSUDFs::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    const TMSDatabase* database = GetMsDatabase();
    return MsFunctionsSQL(database ? database->GetServerVersion() : 0, name, owner);
}

// The base call loads the heads, and each query after it brings one kind of detail for all
// functions. The selects add the function and owner names, by which ForEachItemRow finds the item
// for a row.
void TMSUDFs::LoadItems()
{
    TMSBaseObjCollection::LoadItems();
    TMSDatabase* database = GetMsDatabase();
    if (Count() == 0 || !database)
        return;
    const int version = database->GetServerVersion();
    const bool v2005 = IsMsSql2005OrLater(version);
    if (v2005)
        ForEachItemRow(MsFunctionParametersSQL(version, true, "", ""), "tblname", "uname",
                       [&](int at, TDataSet& row) { GetItem(at)->LoadParameterRow(row); });
    else
        ForEachItemRow(MsFunctionChunksSQL(version, true, "", ""), "name", "owner",
                       [&](int at, TDataSet& row) { GetItem(at)->AppendDefPiece(MsRowRawText(row, "text")); });
    // From 2005 this adds only the returned columns, as the arguments came from the query above;
    // on older servers it brings both.
    ForEachItemRow(MsColumnsSQL(version, mfpFunction, true, "", "", ""), "tblname", "uname",
                   [&](int at, TDataSet& row) { GetItem(at)->LoadParameterRow(row); });
    ForEachItemRow(MsFunctionConstraintsSQL(version, true, "", ""), "fnname", "uname",
                   [&](int at, TDataSet& row) { GetItem(at)->LoadConstraintRow(row); });
    ForEachItemRow(MsFunctionConstraintColumnsSQL(version, true, "", ""), "fnname", "uname",
                   [&](int at, TDataSet& row) { GetItem(at)->LoadConstraintColumnRow(row); });
    // Runs after all detail queries, because BuildAssemblyDef needs the arguments and returned
    // fields of the function to be complete.
    for (int i = 0; i < Count(); ++i) {
        TMSUDF& function = *GetItem(i);
        if (v2005)
            function.BuildAssemblyDef();
        function.RetFields().MarkLoaded();
        function.AfterLoad();
    }
    // Loading went partly through setters, so the change marks are cleared once everything is in
    // place.
    ClearModifications(false);
}

std::string TMSUDF::GetGrantsSQL() const
{
    // No column names are handed over, so the list stays empty. ObjectId comes from the last load
    // or from Assign.
    std::vector<std::string> columns;
    return MsObjectGrantsSQL(*this, ObjectId, columns);
}

} // namespace orvex
