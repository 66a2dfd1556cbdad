/*
 * Builds the catalog queries for defaults and rules, and the T-SQL that creates, drops and alters
 * them. Both kinds run through the same code, steered by a table of text fragments that each
 * collection holds by reference and hands to the free query functions together with the server
 * version. A catalog row enters through LoadFromRow, which keeps the stored definition and cuts
 * the value out of it; the create script is later put together from those two. A changed object
 * goes through the rebind script of the base class, because the server refuses to drop a default
 * or rule that is still bound.
 */
#include "metadata/mssql/MsDefaultsRules.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsSqlText.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

// The entries are positional and must keep the field order of TMsBoundKindTexts. Type 'D' also
// covers DEFAULT constraints, which carry the id of their table in the parent column, so the
// filter asks for a parent of 0 to leave only stand-alone defaults.
const TMsBoundKindTexts MsDefaultTexts{
    "default",
    "CREATE DEFAULT {0}{1} AS {2}\r\nGO",
    "EXEC sp_bindefault {0}, {1}\r\nGO",
    "EXEC sp_unbindefault {0}\r\nGO",
    " WHERE o.type = 'D' AND o.{0} = 0",
    "c.cdefault",
    "t.tdefault",
    "t.default_object_id",
    " WHERE c.cdefault = 0 AND tb.type = 'U' AND u.name = ",
};

// Type 'R' needs no parent test, so its filter has no {0}; fmt ignores the surplus argument when
// the catalog query formats it.
const TMsBoundKindTexts MsRuleTexts{
    "rule",
    "CREATE RULE {0}{1}\r\nAS\r\n{2}\r\nGO",
    "EXEC sp_bindrule {0}, {1}\r\nGO",
    "EXEC sp_unbindrule {0}\r\nGO",
    " WHERE o.type = 'R'",
    "c.domain",
    "t.domain",
    "t.rule_object_id",
    " WHERE c.domain = 0 AND tb.type = 'U' AND u.name = ",
};

// ---- queries -----------------------------------------------------------------------------

std::string MsBoundObjectsCatalogSQL(int version, const TMsBoundKindTexts& texts, const std::string& name,
                                     const std::string& owner)
{
    std::string sql;
    std::string parentColumn;
    // Both branches return id, name, text and owner under the same aliases, so LoadFromRow can
    // read either. The cmt column is missing before SQL Server 2000.
    if (IsMsSql2005OrLater(version)) {
        sql = "SELECT o.object_id AS id, o.name, c.definition AS text, u.name AS owner, pr.name AS principal, "
              "CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sys.objects o "
              "INNER JOIN sys.sql_modules c ON c.object_id = o.object_id "
              "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
              "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.name = 'MS_Description'";
        // The parent column has another name in each catalog and is put into TypeFilter below;
        // before 2005 the default filter becomes " WHERE o.type = 'D' AND o.parent_obj = 0".
        parentColumn = "parent_object_id";
    } else {
        sql = "SELECT o.id, o.name, c.text, u.name AS owner";
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt";
        sql += " FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id INNER JOIN sysusers u ON u.uid = o.uid";
        sql += MsDescriptionJoin(version, "o.id", "0", mdkObjectAny);
        parentColumn = "parent_obj";
    }
    // A given name selects by name and owner and leaves the type filter out; an empty name lists
    // all objects of the kind in name order.
    if (!name.empty())
        sql += " WHERE o.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
    else
        sql += fmt::format(fmt::runtime(texts.TypeFilter), parentColumn) + " ORDER BY o.name, u.name";
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsBoundObjectsBindingsSQL(int version, const TMsBoundKindTexts& texts, const std::string& name,
                                      const std::string& owner)
{
    const bool v2005 = IsMsSql2005OrLater(version);
    const std::string where = " WHERE u.name = " + MsUnicodeLiteral(owner) + " AND o.name = " + MsUnicodeLiteral(name);
    // The first half finds the columns whose link names the object. Here o is the default or rule
    // and do is the table that holds the column; both halves set onobj to 1, so AddBindingRow puts
    // their rows into its first list.
    std::string sql = "SELECT do.name, do.type, du.name AS usrname, c.name AS colname, CAST(1 AS bit) AS onobj "
                      "FROM syscolumns c INNER" +
                      MsObjectJoin(version, "o", texts.ColumnLink) + " INNER" + MsOwnerJoin(version, "u", "o") +
                      " INNER" + MsObjectJoin(version, "do", "c.id") + " INNER" + MsOwnerJoin(version, "du", "do") +
                      where;
    // The second half adds user types under the made-up type 'T', which LoadBindings tests for.
    // UNION needs the same five columns in the same order, hence the empty column name and the
    // casts; before 2005 types are reported under dbo.
    sql += std::string(" UNION SELECT t.name, CAST('T' AS char(2)) AS type, ") +
           (v2005 ? "tu.name" : "CAST('dbo' AS sysname)") +
           " AS usrname, CAST('' AS sysname) AS colname, CAST(1 AS bit) AS onobj FROM " +
           (v2005 ? "sys.types t INNER JOIN sys.schemas tu ON t.schema_id = tu.schema_id" : "systypes t") + " INNER" +
           MsObjectJoin(version, "o", v2005 ? texts.TypeLink2005 : texts.TypeLink2000) + " INNER" +
           MsOwnerJoin(version, "u", "o") + where;
    return sql;
}

std::string MsTypeBoundColumnsSQL(int version, const TMsBoundKindTexts& texts, const std::string& name,
                                  const std::string& owner)
{
    // Finds columns of a bound user type that have no binding of their own (their link is 0).
    // Binding the type again would pass the default or rule on to them, so GetRebindSQL unbinds
    // them afterwards. TypeBoundFilter ends in "u.name = ", so the owner literal has to follow it
    // directly.
    return "SELECT tb.name, tbu.name AS usrname, c.name AS colname FROM systypes t INNER" +
           MsObjectJoin(version, "o", texts.TypeLink2000) + " INNER" + MsOwnerJoin(version, "u", "o") +
           " INNER JOIN syscolumns c ON t.xusertype = c.xusertype INNER" + MsObjectJoin(version, "tb", "c.id") +
           " INNER" + MsOwnerJoin(version, "tbu", "tb") + texts.TypeBoundFilter + MsUnicodeLiteral(owner) +
           " AND o.name = " + MsUnicodeLiteral(name) + " OPTION (ROBUST PLAN)";
}

TMSDefaults* MsDefaultsOf(const TMSDatabase& database)
{
    // The result is null when the collection is absent or of another class, so callers have to
    // test it.
    return dynamic_cast<TMSDefaults*>(database.GetCollection(mckDefaults));
}

TMSRules* MsRulesOf(const TMSDatabase& database)
{
    return dynamic_cast<TMSRules*>(database.GetCollection(mckRules));
}

// ---- objects -----------------------------------------------------------------------------

void TMSBoundObject::LoadDefinition(const std::string& definition)
{
    FDefinition = TrimTrailingWhiteSpace(definition);
    while (!FDefinition.empty() && (FDefinition.back() == ' ' || FDefinition.back() == '\t'))
        FDefinition.pop_back();
    // The keyword is searched in an upper-cased copy, and its position is then used in
    // FDefinition, which keeps the original case of the value.
    const std::string upper = AsciiUpper(FDefinition);
    const std::size_t as = FindSqlKeyword(upper, "AS", true, false);
    // Adding 2 steps over the keyword. In "CREATE DEFAULT d AS 0" it stands at 17, so the text
    // from 19 on, " 0", goes to the trimming. Without an AS the value stays empty, which sends
    // GetCreateSQL to the stored definition.
    FValue = as == std::string::npos ? std::string() : TrimBlankLines(TrimScriptText(FDefinition.substr(as + 2)));
}

void TMSBoundObject::Assign(const TMetaPersistent& source)
{
    TMSItemWithBinds::Assign(source);
    // A source of another class gets only the base-class copy.
    if (const auto* other = dynamic_cast<const TMSBoundObject*>(&source)) {
        FDefinition = other->FDefinition;
        FValue = other->FValue;
        ObjectId = other->ObjectId;
    }
}

void TMSBoundObject::LoadFromRow(TDataSet& row)
{
    ObjectId = static_cast<int>(MsRowInt(row, "id"));
    // The version test has to match the one in MsBoundObjectsCatalogSQL, which adds cmt under the
    // same condition.
    if (IsMsSql2000OrLater(MsVersionOf(this)))
        SetComment(MsRowText(row, "cmt"));
    LoadDefinition(MsRowRawText(row, "text"));
}

std::string TMSBoundObject::GetCreateSQL()
{
    // With a value the statement is rebuilt from the current owner and name, so a rename shows in
    // it. Without one the stored text is returned as it is, including the name written there.
    std::string sql = FValue.empty() ? FDefinition
                                     : fmt::format(fmt::runtime(Texts().CreateFormat), MsOwnerPrefix(GetOwner()),
                                                   BracketMsIdent(GetName()), FValue);
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

std::string TMSBoundObject::GetDropSQL(const std::string& name)
{
    // The name is a parameter because GetRebindSQL drops the object under its old name while
    // GetName() already gives the new one.
    return "DROP " + AsciiUpper(Texts().Word) + " " + MsTableRef(GetOwner(), name) + "\r\nGO";
}

std::string TMSBoundObject::GetExtPropLevels(const std::string& name)
{
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, '{}', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), Texts().Word, MsExecText(name));
}

std::string TMSBoundObject::GetAlterSQL(const std::string& name)
{
    // T-SQL has no ALTER for defaults and rules, so the object is dropped and created again. That
    // script contains GetCreateSQL, which already writes the description, so the comment change is
    // scripted on its own only in the other case.
    if (HasChanged(1))
        return GetRebindSQL(name, Texts().BindFormat, Texts().UnbindFormat);
    std::string sql;
    AppendCommentChange(sql, name);
    return sql;
}

void TMSBoundObject::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    // This call comes first because TMSBaseDpndObject::GetDependencies clears both lists; binding
    // rows added earlier would be lost.
    TMSItemWithBinds::GetDependencies(usedBy, uses);
    auto* collection = dynamic_cast<TMSItemsWithBindsCollection*>(GetCollection());
    TMSDatabase* database = GetDatabase();
    if (!HasDependencies() || !collection || !database)
        return;
    try {
        database->ForEachRow(collection->GetBoundObjectsSQL(GetName(), GetOwner()),
                             [&](TDataSet& row) { AddBindingRow(row, usedBy, uses); });
    } catch (...) {
        // Entries from the base call are dropped too, so a failed query leaves no partial result.
        usedBy.clear();
        uses.clear();
        throw;
    }
}

// ---- collections -------------------------------------------------------------------------

int TMSBoundObjects::Version() const
{
    const TMSDatabase* database = GetMsDatabase();
    // Without a database the version is 0, so the query builders can still be called.
    return database ? database->GetServerVersion() : 0;
}

std::string TMSBoundObjects::BuildCreateSQL(const std::string& name, const std::string& owner,
                                            const std::string& value) const
{
    // Uses the same format and quoting as TMSBoundObject::GetCreateSQL but takes the parts as
    // arguments, so a script can be made before an item exists.
    return fmt::format(fmt::runtime(FTexts.CreateFormat), MsOwnerPrefix(owner), BracketMsIdent(name), value);
}

std::string TMSBoundObjects::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    return MsBoundObjectsCatalogSQL(Version(), FTexts, name, owner);
}

std::string TMSBoundObjects::GetBoundObjectsSQL(const std::string& name, const std::string& owner)
{
    return MsBoundObjectsBindingsSQL(Version(), FTexts, name, owner);
}

std::string TMSBoundObjects::GetTypeBoundColumnsSQL(const std::string& name, const std::string& owner)
{
    return MsTypeBoundColumnsSQL(Version(), FTexts, name, owner);
}

} // namespace orvex
