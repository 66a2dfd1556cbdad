/*
 * Reads the user-defined types of a database from the catalog and turns them into create, alter,
 * drop and rename scripts. The collection picks the catalog query for the server version, each row
 * fills one type, and the script methods then work from those fields. The default and rule read
 * from the row are kept twice, as current value and as loaded value, and the alter script comes
 * from comparing the two. From 2005 on a type belongs to a schema, while on older servers it is
 * handled by name alone and its owner is kept aside. Scripts for older servers therefore go
 * through system procedures with unqualified names.
 */
#include "metadata/mssql/MsDomains.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"

#include <fmt/format.h>

namespace orvex {

// ---- queries -----------------------------------------------------------------------------

std::string MsDomainsSQL(int version, bool namesOnly, const std::string& name, const std::string& owner)
{
    std::string sql;
    if (IsMsSql2005OrLater(version)) {
        // The short query serves only the full list of names. When a name is given, the detailed
        // query below runs even in names-only mode.
        if (namesOnly && name.empty())
            return "SELECT t.name, u.name AS owner FROM sys.types t INNER JOIN sys.schemas u ON u.schema_id = "
                   "t.schema_id WHERE t.user_type_id <> t.system_type_id ORDER BY t.name, u.name OPTION (ROBUST PLAN)";
        // The second use of sys.types finds the system type behind the alias, because a system
        // type's user_type_id equals its system_type_id. The outer joins keep types that have no
        // assembly, default, rule or description, which inner joins would drop from the list.
        sql = "SELECT t.user_type_id AS xusertype, t.name, bt.name AS basename, t.max_length AS length, "
              "t.precision AS prec, t.scale, u.name AS owner, t.is_nullable AS allownulls, d.name AS defname, "
              "du.name AS down, r.name AS rulename, ru.name AS rown, CAST(p.[value] AS nvarchar(4000)) AS cmt, "
              "t.collation_name AS collation, a.name AS assembly, am.assembly_class, am.is_binary_ordered "
              "FROM sys.types t INNER JOIN sys.schemas u ON u.schema_id = t.schema_id "
              "LEFT OUTER JOIN sys.types bt ON t.system_type_id = bt.user_type_id "
              "LEFT OUTER JOIN sys.assembly_types am ON t.is_assembly_type = 1 AND t.user_type_id = am.user_type_id "
              "LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
              "LEFT OUTER JOIN sys.objects d ON d.object_id = t.default_object_id "
              "LEFT OUTER JOIN sys.schemas du ON du.schema_id = d.schema_id "
              "LEFT OUTER JOIN sys.objects r ON r.object_id = t.rule_object_id "
              "LEFT OUTER JOIN sys.schemas ru ON ru.schema_id = r.schema_id "
              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = t.user_type_id AND p.class = 6 AND "
              "p.name = 'MS_Description'";
        // A lookup by name does not exclude system types. Only the full list does, by requiring
        // that the two type ids differ.
        if (!name.empty())
            sql += " WHERE t.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
        else
            sql += " WHERE t.user_type_id <> t.system_type_id ORDER BY t.name, u.name";
        return sql + " OPTION (ROBUST PLAN)";
    }
    // The column aliases match those of the 2005 query, so LoadFromRow can read both. Assembly
    // columns are absent here, and LoadFromRow must not ask for them.
    sql = "SELECT t.xusertype, t.name, bt.name AS basename, t.length, t.prec, t.scale, u.name AS owner, t.allownulls, "
          "d.name AS defname, du.name AS down, r.name AS rulename, ru.name AS rown";
    if (IsMsSql2000OrLater(version))
        sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt, t.collation";
    sql += " FROM systypes t INNER JOIN systypes bt ON t.xtype = bt.xusertype"
           " LEFT OUTER JOIN sysobjects d ON d.id = t.tdefault LEFT OUTER JOIN sysusers du ON du.uid = d.uid"
           " LEFT OUTER JOIN sysobjects r ON r.id = t.domain LEFT OUTER JOIN sysusers ru ON ru.uid = r.uid"
           " INNER JOIN sysusers u ON u.uid = t.uid";
    // This has to come after the other joins and before WHERE. The cmt column selected above reads
    // alias p, which none of the joins written out here defines.
    sql += MsDescriptionJoin(version, "0", "t.xusertype", mdkUserType);
    // The owner takes no part in the lookup before 2005, so the name alone must identify the type.
    if (!name.empty())
        sql += " WHERE t.name = " + MsUnicodeLiteral(name);
    else
        sql += " WHERE t.xtype <> t.xusertype ORDER BY t.name";
    return sql + " OPTION (ROBUST PLAN)";
}

// Builds one UNION with a branch per kind of relation: the bound default, the bound rule, the
// columns declared with the type and, from 2005 on, the parameters. UNION matches columns by
// position, so every branch must return the same five in the same order. It also drops duplicates:
// a procedure with two parameters of the type gives two equal rows with an empty colname and is
// listed once.
std::string MsDomainDependenciesSQL(int version, const std::string& name, const std::string& owner)
{
    const std::string n = MsUnicodeLiteral(name);
    if (IsMsSql2005OrLater(version)) {
        const std::string types = " FROM sys.types t INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id";
        // Shared by all four branches, so each of them must call the type t and its schema tu.
        const std::string where = " WHERE t.name = " + n + " AND tu.name = " + MsUnicodeLiteral(owner);
        return "SELECT d.name, d.type, du.name AS usrname, CAST(1 AS bit) AS onobj, CAST('' AS sysname) AS colname" +
               types +
               " INNER JOIN sys.objects d ON d.object_id = t.default_object_id"
               " INNER JOIN sys.schemas du ON du.schema_id = d.schema_id" +
               where +
               " UNION SELECT r.name, r.type, ru.name AS usrname, CAST(1 AS bit) AS onobj, CAST('' AS sysname) AS "
               "colname" +
               types +
               " INNER JOIN sys.objects r ON r.object_id = t.rule_object_id"
               " INNER JOIN sys.schemas ru ON ru.schema_id = r.schema_id" +
               where +
               " UNION SELECT o.name, o.type, u.name AS usrname, CAST(0 AS bit) AS onobj, c.name AS colname" + types +
               " INNER JOIN syscolumns c ON c.xusertype = t.user_type_id"
               " INNER JOIN sys.objects o ON o.object_id = c.id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id" +
               where +
               " UNION SELECT o.name, o.type, u.name AS usrname, CAST(1 AS bit) AS onobj, CAST('' AS sysname) AS "
               "colname FROM sys.parameters pr INNER JOIN sys.types t ON t.user_type_id = pr.user_type_id"
               " INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id"
               " INNER JOIN sys.objects o ON o.object_id = pr.object_id"
               " INNER JOIN sys.schemas u ON u.schema_id = o.schema_id" +
               where;
    }
    const std::string where = " WHERE t.name = " + n;
    return "SELECT d.name, d.type, du.name AS usrname, CAST(1 AS bit) AS onobj, CAST('' AS sysname) AS colname"
           " FROM systypes t INNER JOIN sysobjects d ON d.id = t.tdefault INNER JOIN sysusers du ON du.uid = d.uid" +
           where +
           " UNION SELECT r.name, r.type, ru.name AS usrname, CAST(1 AS bit) AS onobj, CAST('' AS sysname) AS colname"
           " FROM systypes t INNER JOIN sysobjects r ON r.id = t.domain INNER JOIN sysusers ru ON ru.uid = r.uid" +
           where +
           " UNION SELECT o.name, o.type, u.name AS usrname, CAST(0 AS bit) AS onobj, c.name AS colname"
           " FROM systypes t INNER JOIN syscolumns c ON t.xusertype = c.xusertype"
           " INNER JOIN sysobjects o ON o.id = c.id INNER JOIN sysusers u ON u.uid = o.uid" +
           where;
}

// Gives null when the database's domain collection is absent or of another class, so callers have
// to test the result.
TMSDomains* MsDomainsOf(const TMSDatabase& database)
{
    return dynamic_cast<TMSDomains*>(database.GetCollection(mckDomains));
}

// ---- type --------------------------------------------------------------------------------

void TMSDomain::Assign(const TMetaPersistent& source)
{
    // The base part is copied for any source, the rest only from another TMSDomain. Fields are
    // written directly rather than through the setters, so copying a default or rule does not go
    // through SetMarked.
    TMSBaseItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSDomain*>(&source)) {
        FDefObject = other->FDefObject;
        FRuleObject = other->FRuleObject;
        DefFutureOnly = other->DefFutureOnly;
        RuleFutureOnly = other->RuleFutureOnly;
        AssemblyName = other->AssemblyName;
        AssemblyClass = other->AssemblyClass;
        BaseType = other->BaseType;
        NotNull = other->NotNull;
        Precision = other->Precision;
        Scale = other->Scale;
        Length = other->Length;
        Collation = other->Collation;
        // The loaded bindings travel with the current ones. Without them a copy would compare its
        // bindings with its own old values, and GetAlterSQL would script changes that do not exist
        // or miss real ones.
        LoadedDefObject = other->LoadedDefObject;
        LoadedRuleObject = other->LoadedRuleObject;
        TypeId = other->TypeId;
        CatalogOwner = other->CatalogOwner;
    }
}

void TMSDomain::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    const bool v2005 = IsMsSql2005OrLater(version);
    TypeId = static_cast<int>(MsRowInt(row, "xusertype"));
    if (IsMsSql2000OrLater(version)) {
        SetComment(MsRowText(row, "cmt"));
        Collation = MsRowText(row, "collation");
    }
    if (v2005) {
        AssemblyName = MsRowText(row, "assembly");
        AssemblyClass = MsRowText(row, "assembly_class");
    } else {
        // The model keeps no owner before 2005, so the one from the catalog is stored aside. An
        // empty owner keeps the scripts on unqualified names.
        CatalogOwner = MsRowText(row, "owner");
        SetOwner("");
    }
    BaseType = StrToMsFieldType(MsRowText(row, "basename"));
    Precision = static_cast<int>(MsRowInt(row, "prec"));
    Scale = static_cast<int>(MsRowInt(row, "scale"));
    Length = static_cast<int>(MsRowInt(row, "length"));
    NotNull = !MsRowBool(row, "allownulls");
    // From 2005 on the catalog gives character and binary types a precision of 0 and a size in
    // bytes, so the declared length is derived here. An nvarchar(20) arrives with length 40 and
    // gets precision 20, while a varchar(20) arrives with 20 and keeps it.
    if (v2005 && Precision == 0 && Length != 0) {
        switch (BaseType) {
        case msftChar: case msftVarChar: case msftBinary: case msftVarBinary:
            Precision = Length;
            break;
        case msftNChar: case msftNVarChar:
            // A max type has length -1, which must stay as it is: halving it in integer arithmetic
            // would give 0 and lose the marker.
            Precision = Length > 0 ? Length / 2 : Length;
            break;
        default:
            break;
        }
    }
    // An unbound default or rule has no name in the row. It stays an empty string, which the
    // script methods read as "no binding".
    auto qualified = [&](const char* nameColumn, const char* ownerColumn) {
        const std::string objectName = MsRowText(row, nameColumn);
        return objectName.empty() ? objectName : QualifyName(objectName, MsRowText(row, ownerColumn), ".");
    };
    FDefObject = qualified("defname", "down");
    FRuleObject = qualified("rulename", "rown");
    // This is the baseline GetAlterSQL compares with, so it must be taken after both bindings are
    // read.
    LoadedDefObject = FDefObject;
    LoadedRuleObject = FRuleObject;
    DefFutureOnly = RuleFutureOnly = false;
}

// The size comes from Precision, not from the byte count in Length, so it relies on the conversion
// done in LoadFromRow.
std::string TMSDomain::GetBaseDeclaration() const
{
    return MsFieldTypeDeclaration(BaseType, "", Precision, Scale, false, false);
}

std::string TMSDomain::GetCreateSQL()
{
    const int version = MsVersionOf(this);
    const bool v2005 = IsMsSql2005OrLater(version);
    const std::string bracketed = MsOwnerPrefix(GetOwner()) + BracketMsIdent(GetName());
    std::string sql;
    // An assembly type takes its definition from the assembly, so this branch writes no base type,
    // nullability or bindings.
    if (v2005 && !AssemblyName.empty()) {
        std::string external = BracketMsIdent(AssemblyName);
        if (!AssemblyClass.empty())
            external += "." + BracketMsIdent(AssemblyClass);
        sql = fmt::format("CREATE TYPE {}\r\nEXTERNAL NAME {}\r\nGO", bracketed, external);
    } else {
        const std::string nullText = NotNull ? "NOT NULL" : "NULL";
        std::string target;
        if (v2005) {
            sql = fmt::format("CREATE TYPE {}\r\nFROM {} {}\r\nGO", bracketed, GetBaseDeclaration(), nullText);
            // The binding procedures below need the type's name in the form the server version
            // knows: with its schema from 2005 on, bare before that.
            target = QualifyName(GetName(), GetOwner(), ".");
        } else {
            // The base declaration is passed in quotes because it can hold parentheses and a
            // comma, as in 'decimal(10, 2)'. The owner is an optional last argument and is left
            // out when empty.
            sql = fmt::format("EXEC sp_addtype {}, '{}', '{}'{}\r\nGO", MsExecText(GetName()),
                              GetBaseDeclaration(), nullText,
                              GetOwner().empty() ? std::string() : ", " + MsExecText(GetOwner()));
            target = GetName();
        }
        // CREATE TYPE and sp_addtype have no clause for a default or rule, so each is bound by its
        // own call once the type exists.
        if (!FDefObject.empty())
            sql += fmt::format("\r\n\r\nEXEC sp_bindefault {}, {}\r\nGO", MsExecText(FDefObject),
                               MsExecText(target));
        if (!FRuleObject.empty())
            sql += fmt::format("\r\n\r\nEXEC sp_bindrule {}, {}\r\nGO", MsExecText(FRuleObject),
                               MsExecText(target));
    }
    // A comment made only of blank lines counts as none and adds no statement.
    if (IsMsSql2000OrLater(version) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

std::string TMSDomain::GetDropSQL(const std::string& name)
{
    return "EXEC sp_droptype " + MsExecText(name) + "\r\nGO";
}

std::string TMSDomain::GetRenameSQL(const std::string& oldName)
{
    // sp_rename parses the old name as an identifier, so brackets protect a dot or space in it.
    // The new name is taken literally, and brackets there would become part of the name.
    return fmt::format("EXEC sp_rename {}, {}, 'USERDATATYPE'\r\nGO", MsExecText(BracketMsIdent(oldName)),
                       MsExecText(GetName()));
}

// Returns the level arguments that locate the type for its description. Before 2005 a type stands
// at the top level; from 2005 on it sits below its schema, so two pairs are needed.
std::string TMSDomain::GetExtPropLevels(const std::string& name)
{
    if (!IsMsSql2005OrLater(MsVersionOf(this)))
        return "'type', " + MsExecText(name);
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, 'type', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsUnicodeLiteral(GetOwner()), MsUnicodeLiteral(name));
}

// Scripts the changed comment first, then the default, then the rule. Each piece ends with a blank
// line, and the result is empty when nothing differs.
std::string TMSDomain::GetAlterSQL(const std::string& name)
{
    std::string sql;
    if (MsSupportsDescriptions(MsVersionOf(this)) && HasChanged(0))
        sql = GetCommentSQL(name, false) + "\r\n\r\n";
    // Compares values instead of change flags, so a binding that was changed and set back scripts
    // nothing. A new value is bound straight over the old one, and only an emptied one is unbound:
    // loaded "dbo.d1" with an empty current default gives a single sp_unbindefault call. The
    // future-only option is written only along with a changed binding.
    auto binding = [&](const std::string& current, const std::string& loaded, bool futureOnly, const char* bind,
                       const char* unbind) {
        if (current == loaded)
            return;
        const std::string future = futureOnly ? ", 'futureonly'" : "";
        if (!current.empty())
            sql += fmt::format("EXEC {} {}, {}{}\r\nGO\r\n\r\n", bind, MsExecText(current),
                               MsExecText(name), future);
        else
            sql += fmt::format("EXEC {} {}{}\r\nGO\r\n\r\n", unbind, MsExecText(name), future);
    };
    binding(FDefObject, LoadedDefObject, DefFutureOnly, "sp_bindefault", "sp_unbindefault");
    binding(FRuleObject, LoadedRuleObject, RuleFutureOnly, "sp_bindrule", "sp_unbindrule");
    // Removes the four characters of the last "\r\n\r\n". The test for empty comes first because
    // subtracting 4 from a size of 0 would wrap around.
    if (!sql.empty())
        sql.resize(sql.size() - 4);
    return sql;
}

void TMSDomain::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSBaseItem::GetDependencies(usedBy, uses);
    TMSDatabase* database = GetDatabase();
    if (!HasDependencies() || !database)
        return;
    // Rows are added one by one, so an error can strike with the lists half filled. Both are
    // emptied, including what the base class added, so that a partial result is not taken for a
    // full one, and the error goes on to the caller.
    try {
        database->ForEachRow(MsDomainDependenciesSQL(database->GetServerVersion(), GetName(), GetOwner()),
                             [&](TDataSet& row) { AddBindingRow(row, usedBy, uses); });
    } catch (...) {
        usedBy.clear();
        uses.clear();
        throw;
    }
}

// ---- collection --------------------------------------------------------------------------

void TMSDomains::Assign(const TMetaCollection& source)
{
    TMSBaseObjCollection::Assign(source);
}

void TMSDomains::LoadRow(TDataSet& row, bool namesOnly)
{
    TMSBaseObjCollection::LoadRow(row, namesOnly);
    const TMSDatabase* database = GetMsDatabase();
    // The owner is cleared after the base class has handled the row, as it is set on the item just
    // loaded. This also covers loads that bring names only.
    if (LastLoadedItem && !IsMsSql2005OrLater(database ? database->GetServerVersion() : 0))
        LastLoadedItem->SetOwner("");
}

std::string TMSDomains::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    const TMSDatabase* database = GetMsDatabase();
    return MsDomainsSQL(database ? database->GetServerVersion() : 0, IsLoadingNames(), name, owner);
}

} // namespace orvex
