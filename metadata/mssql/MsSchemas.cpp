/*
 * Reads schemas and synonyms from the catalog views and writes the T-SQL that creates, changes and
 * drops them. The SQL builders select the rows, LoadFromRow copies a row into an item, and the
 * item later turns its recorded changes into scripts. Change mark 0 leads to a description script,
 * mark 1 to a changed synonym target. Descriptions are MS_Description extended properties,
 * addressed through GetExtPropLevels.
 */
#include "metadata/mssql/MsSchemas.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"

#include <fmt/format.h>

namespace orvex {

const char* const MsFixedPrincipalNames[14] = {
    "dbo", "public", "db_owner", "db_accessadmin", "db_securityadmin", "db_ddladmin", "db_backupoperator",
    "db_datareader", "db_datawriter", "db_denydatareader", "db_denydatawriter", "sys", "guest", "INFORMATION_SCHEMA"};

bool IsMsSystemSchemaName(const std::string& name)
{
    // Index 0 is skipped because "dbo" does not count as a system schema; the comparison is exact,
    // so "SYS" is not taken for "sys".
    for (int i = 1; i < 14; ++i)
        if (name == MsFixedPrincipalNames[i])
            return true;
    return false;
}

// An empty name lists the schemas in name order; otherwise the one named is selected. The outer
// joins keep a schema that has no description or whose principal is not found, and the cast turns
// the sql_variant property value into text.
std::string MsSchemasSQL(const std::string& name)
{
    std::string sql = "SELECT s.schema_id AS id, s.name, pr.name AS principal, CAST(p.[value] AS nvarchar(4000)) AS cmt "
                      "FROM sys.schemas s LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = "
                      "s.principal_id LEFT OUTER JOIN sys.extended_properties p ON p.class = 3 AND p.major_id = "
                      "s.schema_id AND p.name = 'MS_Description'";
    return sql + (name.empty() ? " ORDER BY s.name" : " WHERE s.name = " + MsUnicodeLiteral(name));
}

std::string MsSynonymsSQL(int version, const std::string& name, const std::string& owner)
{
    // Empty SQL means that this server version has no synonyms to read.
    if (!MsSupportsSynonyms(version))
        return {};
    std::string sql = "SELECT o.object_id AS id, o.name, u.name AS owner, o.base_object_name, p.[value] AS cmt "
                      "FROM sys.synonyms o INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
                      "LEFT OUTER JOIN sys.extended_properties p ON p.class = 1 AND p.major_id = o.object_id AND "
                      "p.name = 'MS_Description' ";
    if (name.empty())
        return sql + "ORDER BY o.name, u.name";
    return sql + "WHERE o.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
}

// Joins two lists: the schema's own objects and its types. parent_object_id = 0 leaves out objects
// that belong to another one, such as constraints and triggers, and user_type_id <> system_type_id
// leaves out the built-in types. sys.types has no object type code, so its rows are given 'T'.
std::string MsSchemaDependentsSQL(const std::string& schemaName)
{
    const std::string n = MsUnicodeLiteral(schemaName);
    return "SELECT o.name, o.type, s.name AS usrname, '' AS colname, CAST(1 AS bit) AS onobj FROM sys.schemas s "
           "INNER JOIN sys.objects o ON o.schema_id = s.schema_id WHERE s.name = " +
           n +
           " AND o.parent_object_id = 0 UNION ALL SELECT t.name, 'T', s.name AS usrname, '' AS colname, "
           "CAST(1 AS bit) AS onobj FROM sys.schemas s INNER JOIN sys.types t ON t.schema_id = s.schema_id "
           "WHERE t.user_type_id <> t.system_type_id AND s.name = " +
           n;
}

// Null when the database has no schema collection, or one of another type.
TMSSchemas* MsSchemasOf(const TMSDatabase& database)
{
    return dynamic_cast<TMSSchemas*>(database.GetCollection(mckSchemas));
}

// ---- schema ------------------------------------------------------------------------------

std::string TMSSchema::GetCreateSQL()
{
    std::string sql = fmt::format("CREATE SCHEMA {}{}\r\nGO", BracketMsIdent(GetName()),
                                  Principal.empty() ? std::string() : "\r\n  AUTHORIZATION " + BracketMsIdent(Principal));
    // A description made of blank lines only adds nothing. The GO above ends the CREATE SCHEMA
    // batch, so that the description runs as a batch of its own.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSSchema::LoadFromRow(TDataSet& row)
{
    SchemaId = static_cast<int>(MsRowInt(row, "id"));
    if (IsMsSql2000OrLater(MsVersionOf(this)))
        SetComment(MsRowText(row, "cmt"));
    // Judged by the item's name, not by a column of the row, so the name has to be set before this
    // call.
    System = IsMsSystemSchemaName(GetName());
}

std::string TMSSchema::GetDropSQL(const std::string& name)
{
    return "DROP SCHEMA " + BracketMsIdent(name) + "\r\nGO";
}

std::string TMSSchema::GetExtPropLevels(const std::string& name)
{
    return fmt::format("'schema', {}", MsExecText(name));
}

std::string TMSSchema::GetAlterSQL(const std::string& name)
{
    if (MsSupportsDescriptions(MsVersionOf(this)) && HasChanged(0))
        return GetCommentSQL(name, false);
    return {};
}

std::string TMSSchema::GetRenameSQL(const std::string& oldName)
{
    // a schema cannot be renamed on the server: the rename is taken back
    FName = oldName;
    return {};
}

// Adds the dependents found on the server to what the base call gathered; the schema's objects and
// types go into usedBy only.
void TMSSchema::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSBaseItem::GetDependencies(usedBy, uses);
    TMSDatabase* database = GetDatabase();
    if (!HasDependencies() || !database)
        return;
    try {
        database->ForEachRow(MsSchemaDependentsSQL(GetName()), [&](TDataSet& row) {
            auto info = std::make_unique<TMSDependencyInfo>();
            info->Name = MsRowText(row, "name");
            info->Type = MsRowText(row, "type");
            info->UserName = MsRowText(row, "usrname");
            info->ColumnName = MsRowText(row, "colname");
            usedBy.push_back(std::move(info));
        });
    } catch (...) {
        // A query that fails midway would leave a partial list that looks complete, so both lists
        // are emptied, the base call's entries included.
        usedBy.clear();
        uses.clear();
        throw;
    }
}

void TMSSchemas::Assign(const TMetaCollection& source)
{
    TMSBaseObjCollection::Assign(source);
}

std::string TMSSchemas::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    return MsSchemasSQL(name);
}

// ---- synonym -----------------------------------------------------------------------------

void TMSSynonym::SetObjectName(const std::string& value)
{
    SetMarked(FObjectName, value, 1);
}

void TMSSynonym::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSSynonym*>(&source))
        FObjectName = other->FObjectName;
}

// The target is written as it stands, since the catalog already brackets it and bracketing again
// would turn a multi-part name into a single identifier.
std::string TMSSynonym::CreateStatement() const
{
    return fmt::format("CREATE SYNONYM {}{} FOR {}\r\nGO", MsOwnerPrefix(GetOwner()), BracketMsIdent(GetName()),
                       FObjectName);
}

std::string TMSSynonym::GetCreateSQL()
{
    std::string sql = CreateStatement();
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSSynonym::LoadFromRow(TDataSet& row)
{
    ObjectId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    System = false;
    FObjectName = MsRowText(row, "base_object_name");
}

std::string TMSSynonym::GetDropSQL(const std::string& name)
{
    return "DROP SYNONYM " + QuoteMsObjectName(name, GetOwner(), false) + "\r\nGO";
}

std::string TMSSynonym::GetExtPropLevels(const std::string& name)
{
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, 'synonym', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), MsExecText(name));
}

// T-SQL has no ALTER SYNONYM, so a new target means dropping the synonym under the given name and
// creating it under its current one. The drop takes the description with it, which is why that is
// scripted again even if unchanged.
std::string TMSSynonym::GetAlterSQL(const std::string& name)
{
    if (HasChanged(1)) {
        std::string sql = GetDropSQL(name) + "\r\n\r\n" + CreateStatement();
        if (!GetComment().empty()) {
            // the new synonym has no description yet: always the add form
            const bool had = HasServerComment;
            HasServerComment = false;
            sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
            HasServerComment = had;
        }
        return sql;
    }
    // Mark 1 is already handled above, description included. With a rename recorded, no
    // description script comes from here.
    if (HasChanged(0) && !GetModifyList().HasModification(mkRenamed))
        return GetCommentSQL(name, false);
    return {};
}

void TMSSynonyms::Assign(const TMetaCollection& source)
{
    TMSBaseObjCollection::Assign(source);
}

std::string TMSSynonyms::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    const TMSDatabase* database = GetMsDatabase();
    return MsSynonymsSQL(database ? database->GetServerVersion() : 0, name, owner);
}

} // namespace orvex
