/*
 * Reads table, view and function columns from the SQL Server catalog and writes the scripts that
 * create, alter, rename and drop them. The query builders give both catalog generations the same
 * column aliases where they can, so that one row loader serves them. Setters record what changed
 * as bits in Aspects; GetAlterSQL turns these bits into statements in an order the server accepts,
 * and loading or saving clears them. The collection loads its rows for one parent or for all
 * parents in a single query, then adds key flags from a second query when it loads one parent
 * alone. Values remembered from the last load, such as the default constraint's name, tell the
 * scripts what has to be removed first.
 */
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsViews.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

// ---- shared helpers ----------------------------------------------------------------------

int MsVersionOf(const TMSBaseObject* object)
{
    // An object outside any database answers 0 instead of failing, so callers can pass the result
    // straight to the version tests.
    const TMSDatabase* database = object ? object->GetDatabase() : nullptr;
    return database ? database->GetServerVersion() : 0;
}

std::string MsTableRef(const std::string& owner, const std::string& name)
{
    // QuoteMsObjectName takes the name first and the owner second, the reverse of this function.
    // Both are strings, so a mix-up would compile without a warning.
    return QuoteMsObjectName(name, owner, false);
}

std::string MsAlterTableSQL(const std::string& owner, const std::string& name, const std::string& body)
{
    // GO ends the batch and has to stand on a line of its own to be recognised. No line break
    // follows it, so callers put their own blank line between statements.
    return "ALTER TABLE " + MsTableRef(owner, name) + "\r\n" + body + "\r\nGO";
}

TMSBaseObject* MsParentOf(const TMetaObject* object)
{
    return object ? dynamic_cast<TMSBaseObject*>(object->GetParentObject()) : nullptr;
}

bool MsParentCollectionRefreshing(const TMetaNamedItemCollection* collection)
{
    // Walks from the collection to the object that owns it and on to the collection holding that
    // object. A missing link at any step answers false, which makes the caller load for its single
    // parent.
    const auto* owned = dynamic_cast<const TMetaCollection*>(collection);
    const auto* parent = owned ? dynamic_cast<const TMetaObject*>(owned->GetOwner()) : nullptr;
    const TMetaNamedItemCollection* parentCollection = parent ? parent->GetCollection() : nullptr;
    return parentCollection && parentCollection->IsLoading();
}

std::string MsRowRawText(TDataSet& row, std::string_view column)
{
    // A string comes back exactly as stored, blanks included, because SetFormulaPart works out
    // positions from the length of each piece. A column missing from the result gives an empty
    // text.
    const int i = row.FieldIndex(column);
    if (i < 0)
        return {};
    const TVariant value = row.GetValue(i);
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return MsValueText(value);
}

void TMSTableSubCollection::LoadItems()
{
    // While MarkLoaded is running no query is sent, and the items already in the collection stay
    // as they are.
    if (!StampOnly)
        TMSBaseSubObjCollection::LoadItems();
}

void TMSTableSubCollection::MarkLoaded()
{
    // The destructor resets the flag even when Refresh throws. Otherwise later calls of LoadItems
    // would go on skipping the catalog.
    struct TGuard {
        bool& Flag;
        ~TGuard() { Flag = false; }
    } guard{StampOnly};
    // The flag has to be set before Refresh, so that a LoadItems reached through it returns at
    // once and only the bookkeeping of a refresh takes place.
    StampOnly = true;
    Refresh();
}

namespace {

bool IsCharacterType(TMSFieldType type)
{
    // A user-defined type falls to the default and counts as no character type, so no COLLATE is
    // written for it even if it is built on one.
    switch (type) {
    case msftChar: case msftVarChar: case msftText: case msftNChar: case msftNVarChar: case msftNText:
    case msftSysName:
        return true;
    default:
        return false;
    }
}

std::string ParentKindWord(const TMSBaseObject* parent)
{
    return dynamic_cast<const TMSTable*>(parent) ? "table" : "view";
}

// The literal of a parent's name in a WHERE clause; an empty owner counts as "dbo".
std::string ParentFilter(const std::string& nameColumn, const std::string& ownerColumn, const std::string& name,
                         const std::string& owner)
{
    return " WHERE " + nameColumn + " = " + MsUnicodeLiteral(name) + " AND " + ownerColumn + " = " +
           MsUnicodeLiteral(owner.empty() ? "dbo" : owner);
}

// The qualified table name inside the identity functions: a name alone would find a table of
// the same name in the caller's default schema.
const char* const kIdentTarget = "QUOTENAME(u.name) + '.' + QUOTENAME(tb.name)";

} // namespace

// ---- catalog queries ---------------------------------------------------------------------

std::string MsColumnsSQL(int version, TMsFieldParentKind kind, bool allObjects, const std::string& parentName,
                         const std::string& parentOwner, const std::string& columnName)
{
    std::string sql;
    std::string sortColumn;
    // The two branches differ in sources but share aliases such as colid, typename, length, prec
    // and defname, which LoadFromRow reads by name. Renaming an alias in one branch means changing
    // the loader and the other branch as well. Only the older branch has offset, status and
    // frorder; the is_ columns exist only in the newer one.
    if (IsMsSql2005OrLater(version)) {
        sortColumn = "column_id";
        sql = "SELECT c.name, c.column_id AS colid, c.object_id AS id, t.name AS typename, st.name AS systpname, "
              "c.max_length AS length, c.precision AS prec, c.scale, d.name AS defname, du.name AS defowner, "
              "cm.definition AS defdef, fr.is_persisted, c.is_ansi_padded, c.is_nullable, c.is_identity, "
              "c.is_xml_document, c.is_computed, ";
        // View columns leave out the identity values, and LoadFromRow sets them to zero for a view
        // without reading them. Fragments in this branch end with a comma, while the optional ones
        // of the older branch begin with one.
        if (kind != mfpView) {
            sql += fmt::format("ident_seed({0}) AS iseed, ident_incr({0}) AS iincr, ", kIdentTarget);
            sql += "ColumnProperty(c.object_id, c.name, 'IsIDNotForRepl') AS nforrep, ";
        }
        // The value of an extended property is a sql_variant, so it is cast to text before it is
        // fetched as the comment.
        sql += "fr.definition AS formula, r.name AS rulename, ru.name AS ruleowner, "
               "c.is_rowguidcol, d.parent_object_id AS parent_obj, tu.name AS typeschema, "
               "CAST(p.[value] AS nvarchar(4000)) AS cmt, c.collation_name AS collation, "
               "xc.name AS xmlcolname, xu.name AS xmlcolsch";
        if (kind == mfpFunction)
            sql += ", pr.default_value, pr.has_default_value";
        if (allObjects)
            sql += ", tb.name AS tblname, u.name AS uname";
        // Here t is the declared type and st the system type below it, so a column of an alias
        // type yields both names. Defaults, formulas, rules, XML schema collections and
        // descriptions are outer joins, since an inner join would lose the columns that have none.
        sql += " FROM sys.columns c "
               "INNER JOIN sys.types t ON c.user_type_id = t.user_type_id "
               "INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id "
               "INNER JOIN sys.types st ON c.system_type_id = st.user_type_id "
               "INNER JOIN sys.objects tb ON tb.object_id = c.object_id "
               "INNER JOIN sys.schemas u ON u.schema_id = tb.schema_id "
               "LEFT OUTER JOIN sys.objects d ON d.object_id = c.default_object_id "
               "LEFT OUTER JOIN sys.schemas du ON du.schema_id = d.schema_id "
               "LEFT OUTER JOIN sys.default_constraints cm ON cm.object_id = d.object_id "
               "LEFT OUTER JOIN sys.computed_columns fr ON fr.object_id = c.object_id AND "
               "fr.column_id = c.column_id "
               "LEFT OUTER JOIN sys.objects r ON r.object_id = c.rule_object_id "
               "LEFT OUTER JOIN sys.schemas ru ON ru.schema_id = r.schema_id "
               "LEFT OUTER JOIN sys.xml_schema_collections xc ON xc.xml_collection_id = c.xml_collection_id "
               "LEFT OUTER JOIN sys.schemas xu ON xu.schema_id = xc.schema_id "
               "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = c.object_id AND "
               "p.minor_id = c.column_id AND p.class = 1 AND p.name = 'MS_Description' ";
        if (kind == mfpFunction)
            sql += " LEFT OUTER JOIN sys.parameters pr ON pr.object_id = c.object_id AND c.column_id = "
                   "pr.parameter_id AND pr.name = c.name";
    } else {
        // The older catalog stores long texts in pieces, one row of syscomments each. A column
        // with a long formula therefore comes back in several rows, and frorder carries the number
        // of the piece for SetFormulaPart.
        sortColumn = "colid";
        sql = "SELECT c.name, c.colid, c.id, t.name AS typename, st.name AS systpname, c.length, c.prec, c.scale, "
              "d.name AS defname, du.name AS defowner, cm.text AS defdef, c.offset, c.status, c.iscomputed";
        if (kind != mfpView) {
            sql += fmt::format(", ident_seed({0}) AS iseed, ident_incr({0}) AS iincr", kIdentTarget);
            sql += ", ColumnProperty(c.id, c.name, 'IsIDNotForRepl') AS nforrep";
        }
        sql += ", fr.text AS formula, r.name AS rulename, ColumnProperty(c.id, c.name, 'IsRowGuidCol')"
               " AS rowguid, ru.name AS ruleowner, fr.colid AS frorder, d.parent_obj";
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt, c.collation";
        if (allObjects)
            sql += ", tb.name AS tblname, u.name AS uname";
        sql += " FROM syscolumns c INNER JOIN systypes t ON c.xusertype = t.xusertype"
               " INNER JOIN systypes st ON c.xtype = st.xusertype";
        // Only the kind of join is written here; the helpers add the rest for the given version.
        // The default and rule joins are outer because a column may have neither, while the parent
        // and its owner must exist.
        sql += " LEFT OUTER" + MsObjectJoin(version, "d", "c.cdefault");
        sql += " LEFT OUTER" + MsOwnerJoin(version, "du", "d");
        sql += " LEFT OUTER JOIN syscomments cm ON c.cdefault = cm.id"
               " LEFT OUTER JOIN syscomments fr ON fr.id = c.id AND fr.number = c.colid";
        sql += " LEFT OUTER" + MsObjectJoin(version, "r", "c.domain");
        sql += " LEFT OUTER" + MsOwnerJoin(version, "ru", "r");
        sql += " INNER" + MsObjectJoin(version, "tb", "c.id");
        sql += " INNER" + MsOwnerJoin(version, "u", "tb");
        sql += MsDescriptionJoin(version, "c.id", "c.colid", kind == mfpFunction ? mdkFunctionColumn : mdkColumn);
    }
    // The form for all parents filters by object type alone and ignores both the parent and the
    // column name. Sorting by parent name, then owner, keeps the rows of one parent together even
    // when two schemas hold tables of the same name.
    if (allObjects) {
        sql += " WHERE tb.type ";
        sql += kind == mfpView ? "= 'V'" : kind == mfpFunction ? "IN ('FN', 'IF', 'TF', 'FT')" : "IN ('S', 'U')";
        sql += " ORDER BY tb.name, u.name, c." + sortColumn;
    } else {
        sql += ParentFilter("tb.name", "u.name", parentName, parentOwner);
        if (!columnName.empty())
            sql += " AND c.name = " + MsUnicodeLiteral(columnName);
        else
            sql += " ORDER BY c." + sortColumn;
    }
    // The older query joins two long text columns into one wide row. The hint asks the optimizer
    // for a plan that can cope with the widest possible row.
    if (!IsMsSql2005OrLater(version))
        sql += " OPTION (ROBUST PLAN)";
    return sql;
}

std::string MsColumnKeysSQL(int version, const std::string& parentName, const std::string& parentOwner, int columnId)
{
    // A column id of 0 or less asks for the keys of every column of the parent, and only then is
    // colid selected, since the caller has to match rows to columns.
    const bool all = columnId <= 0;
    std::string sql = all ? "SELECT i.status, k.colid" : "SELECT i.status";
    // k is the column asked about and k2 stands for the key columns of the same index, so the join
    // yields one row per column in the key. For an index on (A, B), column A gets two rows and
    // HAVING COUNT(*) = 1 drops it. If the only index on A is on A alone, there is one row and it
    // stays. Wider keys thus never mark a single column as primary or unique.
    sql += " FROM sysindexes i"
           " INNER JOIN sysindexkeys k on k.id = i.id AND k.indid = i.indid"
           " INNER JOIN sysindexkeys k2 on k2.id = i.id AND k2.indid = i.indid";
    sql += " INNER" + MsObjectJoin(version, "t", "i.id");
    sql += " INNER" + MsOwnerJoin(version, "u", "t");
    sql += ParentFilter("t.name", "u.name", parentName, parentOwner);
    if (!all)
        sql += fmt::format(" AND k.colid = {}", columnId);
    sql += all ? " GROUP BY i.status, k.colid" : " GROUP BY i.status";
    sql += " HAVING COUNT(*) = 1 OPTION (ROBUST PLAN)";
    return sql;
}

// ---- column ------------------------------------------------------------------------------

TMSField::TMSField(TMetaNamedItemCollection* collection) : TMSBaseSubItem(collection) {}

TMSFields* TMSField::GetFields() const
{
    return dynamic_cast<TMSFields*>(GetCollection());
}

void TMSField::Mark(TMSFieldAspect aspect)
{
    // Values set while loading come from the server and are no edits, so they leave neither a
    // change nor an aspect bit behind.
    if (IsLoading())
        return;
    MarkChanged(1);
    // Each aspect is one bit of a 16-bit mask, so the enumerators have to stay below 16. The cast
    // is needed because the | operator yields an int.
    Aspects = static_cast<std::uint16_t>(Aspects | (1u << aspect));
}

// Setting the value a field already has returns before Mark, so it produces no script. During
// loading the value is still stored; only the marking is left out.
#define ORVEX_FIELD_SETTER(Setter, Type, Field, Aspect) \
    void TMSField::Setter(Type value)                   \
    {                                                   \
        if (Field == value)                             \
            return;                                     \
        Field = value;                                  \
        Mark(Aspect);                                   \
    }

// Type, size, scale, collation, nullability and the XML options share one aspect because a single
// ALTER COLUMN restates them together. Properties that have statements of their own get separate
// aspects, so that changing a default, for example, does not rebuild the column's indexes.
ORVEX_FIELD_SETTER(SetFieldType, TMSFieldType, FFieldType, msfaDefinition)
ORVEX_FIELD_SETTER(SetUserType, const std::string&, FUserType, msfaDefinition)
ORVEX_FIELD_SETTER(SetSize, int, FSize, msfaDefinition)
ORVEX_FIELD_SETTER(SetPrecision, int, FPrecision, msfaDefinition)
ORVEX_FIELD_SETTER(SetCollation, const std::string&, FCollation, msfaDefinition)
ORVEX_FIELD_SETTER(SetIsNotNull, bool, FIsNotNull, msfaDefinition)
ORVEX_FIELD_SETTER(SetIsXMLDocument, bool, FIsXMLDocument, msfaDefinition)
ORVEX_FIELD_SETTER(SetXMLSchemaColl, const std::string&, FXMLSchemaColl, msfaDefinition)
ORVEX_FIELD_SETTER(SetIsRowGuidCol, bool, FIsRowGuidCol, msfaRowGuid)
ORVEX_FIELD_SETTER(SetIsPrimaryKey, bool, FIsPrimaryKey, msfaPrimaryKey)
ORVEX_FIELD_SETTER(SetIsUnique, bool, FIsUnique, msfaUnique)
ORVEX_FIELD_SETTER(SetDefaultValue, const std::string&, FDefaultValue, msfaDefault)
ORVEX_FIELD_SETTER(SetDefaultConstrName, const std::string&, FDefaultConstrName, msfaDefault)
ORVEX_FIELD_SETTER(SetDefaultObject, const std::string&, FDefaultObject, msfaDefaultObject)
ORVEX_FIELD_SETTER(SetFormula, const std::string&, FFormula, msfaFormula)
ORVEX_FIELD_SETTER(SetIsIdentity, bool, FIsIdentity, msfaIdentity)
ORVEX_FIELD_SETTER(SetIdentitySeed, std::int64_t, FIdentitySeed, msfaIdentity)
ORVEX_FIELD_SETTER(SetIdentityInc, std::int64_t, FIdentityInc, msfaIdentity)
ORVEX_FIELD_SETTER(SetNotForRepl, bool, FNotForRepl, msfaIdentity)
ORVEX_FIELD_SETTER(SetRuleObject, const std::string&, FRuleObject, msfaRule)
ORVEX_FIELD_SETTER(SetPersisted, bool, FPersisted, msfaPersisted)

#undef ORVEX_FIELD_SETTER

void TMSField::SetComment(const std::string& text)
{
    // A text made only of blank lines counts as no comment. Any other text is kept as given, with
    // its outer blank lines.
    const std::string value = TrimBlankLines(text).empty() ? std::string() : text;
    if (value == GetComment())
        return;
    // The bit is set directly instead of through Mark, so this method makes no MarkChanged call of
    // its own.
    TMSBaseSubItem::SetComment(value);
    if (!IsLoading())
        Aspects = static_cast<std::uint16_t>(Aspects | (1u << msfaComment));
}

void TMSField::Assign(const TMetaPersistent& source)
{
    // Members are copied directly, not through the setters, so copying marks nothing by itself.
    // Aspects is copied too, which lets the copy of an edited column still script the pending
    // edits. A source of another class skips this block and gets only the base class's copy.
    if (const auto* f = dynamic_cast<const TMSField*>(&source)) {
        ColumnId = f->ColumnId;
        FDefaultValue = f->FDefaultValue;
        FFieldType = f->FFieldType;
        FPrecision = f->FPrecision;
        FSize = f->FSize;
        FIsRowGuidCol = f->FIsRowGuidCol;
        FIsIdentity = f->FIsIdentity;
        FNotForRepl = f->FNotForRepl;
        FDefaultObject = f->FDefaultObject;
        FFormula = f->FFormula;
        FCollation = f->FCollation;
        FIdentityInc = f->FIdentityInc;
        FIdentitySeed = f->FIdentitySeed;
        FUserType = f->FUserType;
        SystemTypeName = f->SystemTypeName;
        SystemType = f->SystemType;
        IsComputed = f->IsComputed;
        IsAnsiPadded = f->IsAnsiPadded;
        Offset = f->Offset;
        ByteLength = f->ByteLength;
        FDefaultWithValues = f->FDefaultWithValues;
        FIsPrimaryKey = f->FIsPrimaryKey;
        FIsNotNull = f->FIsNotNull;
        FIsUnique = f->FIsUnique;
        Aspects = f->Aspects;
        FDefaultConstrName = f->FDefaultConstrName;
        ReadDefaultConstrName = f->ReadDefaultConstrName;
        FRuleObject = f->FRuleObject;
        FPersisted = f->FPersisted;
        FIsXMLDocument = f->FIsXMLDocument;
        FXMLSchemaColl = f->FXMLSchemaColl;
    }
    TMSBaseSubItem::Assign(source);
}

void TMSField::BeforeDestruction()
{
    // A column known only by name lacks the details its drop script needs: the default
    // constraint's name and the bound default and rule. They are fetched now, because the server
    // refuses to drop a column that a constraint still depends on. A new column has nothing on the
    // server to read, and without a connection no reload is possible.
    if (GetDeleting() && !FDetailLoaded && !IsNew() && GetDatabase() && GetDatabase()->GetConnected())
        Reload();
    TMSBaseSubItem::BeforeDestruction();
}

void TMSField::Save()
{
    TMSBaseSubItem::Save();
    // Cleared only after the base class has returned. GetAlterSQL answers nothing once Aspects is
    // 0, and if saving throws, the marks survive for another attempt.
    Aspects = 0;
}

std::string TMSField::GetTypeText(bool brackets) const
{
    const int version = MsVersionOf(this);
    std::string text = MsFieldTypeDeclaration(FFieldType, FUserType, FSize, FPrecision, brackets,
                                              MsSupportsSchemas(version));
    // DOCUMENT is valid only together with a schema collection, so the flag has no effect when the
    // collection's name is blank. With a collection the type ends in (DOCUMENT name) or just
    // (name).
    if (FFieldType == msftXML && !TrimBlankLines(FXMLSchemaColl).empty())
        text += (FIsXMLDocument ? " (DOCUMENT " : " (") + QuoteMsQualifiedName(FXMLSchemaColl, false) + ")";
    return text;
}

bool TMSField::HasSystemDefaultName() const
{
    return IsMsSystemConstraintName(FDefaultConstrName, "DF", ParentName());
}

std::string TMSField::BuildColumnDefinition(bool inCreateTable, bool allowNotNull, bool inlineKeyConstraint)
{
    const std::string name = BracketMsIdent(GetName());
    // A computed column takes its type from the expression, so the method returns before type,
    // collation, default, identity and nullability. PERSISTED is added only where the server
    // version knows it.
    if (!FFormula.empty()) {
        std::string text = name + " AS " + FFormula;
        if (MsSupportsPersistedColumns(MsVersionOf(this)) && FPersisted)
            text += " PERSISTED";
        return text;
    }
    std::string text = name + " " + GetTypeText(FFieldType == msftUserDefined);
    // COLLATE belongs to character columns only: the server refuses it on any other type.
    if (!FCollation.empty() && IsCharacterType(FFieldType))
        text += " COLLATE " + FCollation;
    // The server accepts no default on an identity column, so identity wins when both are set.
    if (!FIsIdentity && HasDefault()) {
        std::string def = " DEFAULT " + FDefaultValue;
        // WITH VALUES fills the rows that already exist and is valid only when a column is added
        // to an existing table, so CREATE TABLE leaves it out.
        if (!inCreateTable && FDefaultWithValues)
            def += " WITH VALUES";
        // A name generated by the server is not written out. The server then makes a new one,
        // which avoids a clash when the script runs for another table.
        if (!FDefaultConstrName.empty() && !HasSystemDefaultName())
            def = " CONSTRAINT " + BracketMsIdent(FDefaultConstrName) + def;
        text += def;
    }
    if (FIsIdentity) {
        // For example, seed 100 and increment -1 give IDENTITY(100, -1), and seed 0 with increment
        // 1 gives IDENTITY(0, 1), because only the increment is tested.
        text += " IDENTITY";
        // A descending identity (negative increment) keeps its seed and step; only an unknown
        // increment of 0 writes the bare keyword.
        if (FIdentityInc != 0)
            text += fmt::format("({}, {})", FIdentitySeed, FIdentityInc);
        if (FNotForRepl)
            text += " NOT FOR REPLICATION";
    }
    if (FIsRowGuidCol)
        text += " ROWGUIDCOL";
    // NULL is spelled out because the meaning of a missing word depends on session and database
    // settings. It is also written for a NOT NULL column when allowNotNull is false, the first
    // half of the two-step add in GetCreateSQL.
    text += FIsNotNull && allowNotNull ? " NOT NULL" : " NULL";
    // At most one key clause is written: a column marked as both primary key and unique gets only
    // PRIMARY KEY.
    if (inlineKeyConstraint)
        text += FIsPrimaryKey ? " PRIMARY KEY" : FIsUnique ? " UNIQUE" : "";
    return text;
}

std::string TMSField::GetColumnDefinition(bool inlineKeyConstraint)
{
    // A new table has no rows, so NOT NULL is allowed here even without a default.
    return BuildColumnDefinition(true, true, inlineKeyConstraint);
}

std::string TMSField::GetAlterColumnSQL(const std::string& name) const
{
    // Only what ALTER COLUMN itself can change is written here. Defaults, keys, bindings and
    // ROWGUIDCOL need statements of their own, which GetAlterSQL puts around this one. The column
    // name is a parameter, so the caller decides which name the statement uses.
    std::string text = GetTypeText(FFieldType == msftUserDefined);
    if (!FCollation.empty() && IsCharacterType(FFieldType))
        text += " COLLATE " + FCollation;
    if (FIsNotNull)
        text += " NOT NULL";
    return MsAlterTableSQL(ParentOwner(), ParentName(), "ALTER COLUMN " + BracketMsIdent(name) + " " + text);
}

std::string TMSField::GetAddKeySQL(const std::string& name, bool primary) const
{
    // The constraint gets no name, which leaves the naming to the server.
    const std::string clause = (primary ? "PRIMARY KEY (" : "UNIQUE (") + BracketMsIdent(name) + ")";
    return MsAlterTableSQL(ParentOwner(), ParentName(), "ADD " + clause);
}

std::string TMSField::GetCreateSQL()
{
    // A NOT NULL column without a default is added as NULL and made NOT NULL afterwards; an
    // identity column fills every row itself and cannot be altered into one later.
    const bool directNotNull = HasDefault() || FIsIdentity;
    // The first argument marks an existing table and so permits WITH VALUES. The last one keeps
    // the key out of the definition, because it is added further down as a separate statement.
    std::string sql = MsAlterTableSQL(ParentOwner(), ParentName(),
                                      "ADD " + BuildColumnDefinition(false, directNotNull, false));
    if (FIsNotNull && !directNotNull)
        sql += "\r\n\r\n" + GetAlterColumnSQL(GetName());
    // This has to follow the change to NOT NULL, since a primary key cannot be put on a nullable
    // column.
    if (FIsPrimaryKey)
        sql += "\r\n\r\n" + GetAddKeySQL(GetName(), true);
    else if (FIsUnique)
        sql += "\r\n\r\n" + GetAddKeySQL(GetName(), false);
    if (const std::string post = GetPostCreateSQL(); !post.empty())
        sql += "\r\n\r\n" + post;
    if (MsSupportsDescriptions(MsVersionOf(this)) && !GetComment().empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

std::string TMSField::GetPostCreateSQL()
{
    std::string text;
    auto bind = [&](const char* procedure, const std::string& object) {
        // Without an owner the target has two parts, table and column, instead of starting with an
        // empty schema. Both arguments of the procedure are passed as string literals, so the
        // bracketed names go through MsExecText.
        const std::string target = ParentOwner().empty()
                                       ? BracketMsIdent(ParentName()) + "." + BracketMsIdent(GetName())
                                       : BracketMsPath(ParentOwner(), ParentName(), GetName());
        if (!text.empty())
            text += "\r\n\r\n";
        text += fmt::format("EXEC {} {}, {}\r\nGO", procedure, MsExecText(QuoteMsQualifiedName(object, false)),
                            MsExecText(target));
    };
    if (!FDefaultObject.empty())
        bind("sp_bindefault", FDefaultObject);
    if (!FRuleObject.empty())
        bind("sp_bindrule", FRuleObject);
    return text;
}

std::string TMSField::GetDropSQL(const std::string& name)
{
    std::string sql;
    const std::string column = MsExecText(BracketMsPath(ParentOwner(), ParentName(), name));
    // The name read from the server is used, not FDefaultConstrName, which may have been edited
    // since. The constraint has to go first because the server refuses to drop a column while its
    // default constraint exists.
    if (!ReadDefaultConstrName.empty())
        sql += MsAlterTableSQL(ParentOwner(), ParentName(), "DROP CONSTRAINT " + BracketMsIdent(ReadDefaultConstrName)) +
               "\r\n\r\n";
    if (!FDefaultObject.empty())
        sql += "EXEC sp_unbindefault " + column + "\r\nGO\r\n\r\n";
    if (!FRuleObject.empty())
        sql += "EXEC sp_unbindrule " + column + "\r\nGO\r\n\r\n";
    return sql + MsAlterTableSQL(ParentOwner(), ParentName(), "DROP COLUMN " + BracketMsIdent(name));
}

std::string TMSField::GetExtPropLevels(const std::string& name)
{
    return LevelsUnderParent(ParentKindWord(MsParentOf(this)), "column", name);
}

std::string TMSField::GetRenameSQL(const std::string& oldName)
{
    // The old name is a full path in brackets so that it is found without doubt. The new name is
    // passed bare, because sp_rename takes it literally and brackets would become part of the
    // name.
    return fmt::format("EXEC sp_rename {}, {}, 'COLUMN'\r\nGO",
                       MsExecText(BracketMsPath(ParentOwner(), ParentName(), oldName)),
                       MsExecText(GetName()));
}

void TMSField::CollectIndexScripts(std::string& drop, std::string& create)
{
    // Only tables have indexes to rebuild here; for other parents both texts stay as they came in.
    // Drops and creates are gathered separately so that GetAlterSQL can place the column change
    // between them.
    auto* table = dynamic_cast<TMSTable*>(MsParentOf(this));
    if (!table)
        return;
    const std::string name = GetName();
    auto add = [&](TMSIndex& index, bool recreate) {
        const std::string dropText = index.GetDropSQL(index.GetName());
        if (!dropText.empty())
            drop += (drop.empty() ? "" : "\r\n\r\n") + dropText;
        if (recreate) {
            const std::string createText = index.GetCreateSQL();
            if (!createText.empty())
                create += (create.empty() ? "" : "\r\n\r\n") + createText;
        }
    };
    const bool definition = HasAspect(msfaDefinition);
    TMSIndices& indices = table->Indices();
    for (int i = 0; i < indices.Count(); ++i) {
        TMSIndex& index = *indices.GetItem(i);
        // The index is matched by the column's present name, and one that does not contain the
        // column is left alone.
        if (index.Parts().IndexOfField(name) < 0)
            continue;
        const bool single = index.Parts().Count() == 1;
        // A primary key on this column alone follows the column's own flag. Clearing the flag only
        // drops the index; changing the type while the flag stays set drops the index and creates
        // it again. With neither change it is not touched.
        if (single && index.GetPrimary()) {
            const bool removing = HasAspect(msfaPrimaryKey) && !FIsPrimaryKey;
            if (definition || removing)
                add(index, !removing);
        } else if (single && index.GetUnique()) {
            const bool removing = HasAspect(msfaUnique) && !FIsUnique;
            if (definition || removing)
                add(index, !removing);
        } else if (definition) {
            // Plain indexes and those over several columns are not governed by the column's flags.
            // They are rebuilt only because the server may refuse to alter a column an index uses.
            add(index, true);
        }
    }
}

std::string TMSField::GetAlterSQL(const std::string& name)
{
    if (Aspects == 0)
        return {};
    std::string sql;
    // Empty texts are skipped, and each statement ends with a blank line that is cut off after the
    // last one.
    auto put = [&sql](const std::string& text) {
        if (!text.empty())
            sql += text + "\r\n\r\n";
    };
    const std::string owner = ParentOwner(), parent = ParentName();
    const bool definition = HasAspect(msfaDefinition);
    // Everything in this block is an ALTER TABLE or belongs to tables; a view column can get only
    // its description from the part below.
    if (dynamic_cast<TMSTable*>(MsParentOf(this))) {
        const std::string column = MsExecText(BracketMsPath(owner, parent, name));
        // The default constraint depends on the column, so it has to go before the type changes. A
        // changed definition therefore drops and adds the default again even when the default
        // itself was not edited.
        if (!ReadDefaultConstrName.empty() && (HasAspect(msfaDefault) || definition))
            put(MsAlterTableSQL(owner, parent, "DROP CONSTRAINT " + BracketMsIdent(ReadDefaultConstrName)));
        std::string drop, create;
        CollectIndexScripts(drop, create);
        // Index drops come before ALTER COLUMN and the matching creates after it, for the same
        // reason of dependency.
        put(drop);
        // This asks what was bound when the column was loaded, not what is bound in the model now.
        // A binding added since then has nothing to undo on the server, while one cleared since
        // then still has.
        if ((HasAspect(msfaDefaultObject) || definition) && HadBoundDefault)
            put("EXEC sp_unbindefault " + column + "\r\nGO");
        if ((HasAspect(msfaRule) || definition) && HadBoundRule)
            put("EXEC sp_unbindrule " + column + "\r\nGO");
        // ALTER COLUMN cannot give a computed column a new type, so the statement is left out for
        // it.
        if (definition && !IsComputed)
            put(GetAlterColumnSQL(name));
        // Runs after the type change, so that the default is attached to the column in its new
        // form.
        if ((HasAspect(msfaDefault) || definition) && HasDefault())
            put(MsAlterTableSQL(owner, parent,
                                fmt::format("ADD {}DEFAULT {} FOR {}{}",
                                            FDefaultConstrName.empty()
                                                ? std::string()
                                                : "CONSTRAINT " + BracketMsIdent(FDefaultConstrName) + " ",
                                            FDefaultValue, BracketMsIdent(name),
                                            FDefaultWithValues ? " WITH VALUES" : "")));
        // Only a newly set flag adds a key. A key that was there before and is kept comes back
        // through the create text instead.
        if (HasAspect(msfaPrimaryKey) && FIsPrimaryKey)
            put(GetAddKeySQL(name, true));
        if (!FIsPrimaryKey && FIsUnique && HasAspect(msfaUnique))
            put(GetAddKeySQL(name, false));
        put(create);
        if ((HasAspect(msfaDefaultObject) || definition) && !FDefaultObject.empty())
            put(fmt::format("EXEC sp_bindefault {}, {}\r\nGO",
                            MsExecText(QuoteMsQualifiedName(FDefaultObject, false)), column));
        if ((HasAspect(msfaRule) || definition) && !FRuleObject.empty())
            put(fmt::format("EXEC sp_bindrule {}, {}\r\nGO",
                            MsExecText(QuoteMsQualifiedName(FRuleObject, false)), column));
        // ROWGUIDCOL is added or dropped by its own form of ALTER COLUMN and cannot be combined
        // with a new type.
        if (HasAspect(msfaRowGuid))
            put(MsAlterTableSQL(owner, parent,
                                "ALTER COLUMN " + BracketMsIdent(name) +
                                    (FIsRowGuidCol ? " ADD ROWGUIDCOL" : " DROP ROWGUIDCOL")));
        if (MsSupportsPersistedColumns(MsVersionOf(this)) && HasAspect(msfaPersisted) && !FFormula.empty())
            put(MsAlterTableSQL(owner, parent,
                                "ALTER COLUMN " + BracketMsIdent(name) +
                                    (FPersisted ? " ADD PERSISTED" : " DROP PERSISTED")));
    }
    if (MsSupportsDescriptions(MsVersionOf(this)) && HasAspect(msfaComment))
        put(GetCommentSQL(name, false));
    // The four characters are the last separator, two line breaks of two characters each. A script
    // that stayed empty is shorter and is left as it is.
    if (sql.size() >= 4)
        sql.resize(sql.size() - 4);
    return sql;
}

void TMSField::SetFormulaPart(const std::string& text, int order)
{
    // Piece numbers start at 1. An empty text or a number below 1, as for a column without a
    // formula, leaves the formula unchanged.
    if (text.empty() || order < 1)
        return;
    // Each piece has a fixed place: piece 1 starts at 0, piece 2 at 4000, piece 3 at 8000. If the
    // text so far is shorter, it is padded with blanks up to that place, so pieces may arrive out
    // of order. If it is longer, a piece of less than 4000 counts as the last one, and what lies
    // from its place on is cut off first.
    const std::size_t position = static_cast<std::size_t>(order - 1) * 4000;
    if (FFormula.size() < position)
        FFormula.append(position - FFormula.size(), ' ');
    else if (FFormula.size() > position && !(text.size() >= 4000 && FFormula.size() >= position + 4001))
        FFormula.resize(position);
    // Example: piece 2 with 100 characters arrives first, giving 4000 blanks plus the text, 4100
    // in all. Piece 1 with 4000 characters then finds more than 4000 present, so nothing is cut
    // and it overwrites just the blanks.
    if (FFormula.size() == position)
        FFormula += text;
    else
        FFormula.replace(position, std::min(text.size(), FFormula.size() - position), text);
}

void TMSField::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    const bool v2005 = IsMsSql2005OrLater(version);
    TMSBaseObject* parent = MsParentOf(this);
    ColumnId = static_cast<int>(MsRowInt(row, "colid"));
    if (parent)
        TMetaNamedItem::SetOwner(parent->GetOwner());
    // The newer catalog delivers the formula whole. The older one delivers it in pieces, so the
    // text is cleared and this row's piece put in place; LoadRow adds the following ones.
    if (v2005) {
        const int i = row.FieldIndex("formula");
        FFormula = i < 0 || row.IsNullValue(i) ? std::string() : MsRowText(row, "formula");
        FPersisted = MsRowBool(row, "is_persisted");
    } else {
        FFormula.clear();
        SetFormulaPart(MsRowRawText(row, "formula"), static_cast<int>(MsRowInt(row, "frorder")));
        FPersisted = false;
    }
    if (IsMsSql2000OrLater(version)) {
        SetComment(MsRowText(row, "cmt"));
        FCollation = MsRowText(row, "collation");
    }
    ByteLength = MsRowInt(row, "length");
    // Only the older query returns offset, so on newer servers the field keeps its value.
    if (MsRowHas(row, "offset"))
        Offset = MsRowInt(row, "offset");
    // The names are shifted: FSize holds the catalog's precision and FPrecision its scale. A
    // decimal(10, 2) column is stored with FSize 10 and FPrecision 2.
    FSize = static_cast<int>(MsRowInt(row, "prec"));
    FPrecision = static_cast<int>(MsRowInt(row, "scale"));
    FUserType = MsRowText(row, "typename");
    if (v2005)
        FUserType = MakeOwnerQualifiedName(FUserType, MsRowText(row, "typeschema"));
    FFieldType = StrToMsFieldType(FUserType);
    SystemTypeName = MsRowText(row, "systpname");
    SystemType = StrToMsFieldType(SystemTypeName);
    // The newer catalog reports precision 0 for character and binary types, so their size comes
    // from the length in bytes. An nvarchar(50) has length 100 and gets 50, a varchar(50) keeps
    // 50. The -1 of a max type is kept as it is and not halved.
    if (v2005 && FSize == 0 && ByteLength != 0) {
        switch (FFieldType) {
        case msftNChar: case msftNVarChar:
            FSize = static_cast<int>(ByteLength > 0 ? ByteLength / 2 : ByteLength);
            break;
        case msftChar: case msftVarChar: case msftBinary: case msftVarBinary:
            FSize = static_cast<int>(ByteLength);
            break;
        default:
            break;
        }
    }
    FDefaultObject.clear();
    FDefaultValue.clear();
    FDefaultConstrName = MsRowText(row, "defname");
    if (!FDefaultConstrName.empty()) {
        // A default with a parent is a constraint of this table, and its expression is kept. One
        // without a parent is a separate default object bound to the column, so only its qualified
        // name is kept and the constraint name is emptied.
        if (MsRowInt(row, "parent_obj") != 0) {
            FDefaultValue = MsRowText(row, "defdef");
            // The server stores the expression in parentheses, and just one outer pair is removed:
            // (getdate()) becomes getdate(), and ((0)) becomes (0).
            if (FDefaultValue.size() >= 2 && FDefaultValue.front() == '(' && FDefaultValue.back() == ')')
                FDefaultValue = FDefaultValue.substr(1, FDefaultValue.size() - 2);
        } else {
            FDefaultObject = MakeOwnerQualifiedName(FDefaultConstrName, MsRowText(row, "defowner"));
            FDefaultConstrName.clear();
        }
    }
    // These snapshots keep the state on the server while the editable fields change, and the alter
    // and drop scripts rely on them.
    ReadDefaultConstrName = FDefaultConstrName;
    HadBoundDefault = !FDefaultObject.empty();
    FDefaultWithValues = false;
    FRuleObject = MakeOwnerQualifiedName(MsRowText(row, "rulename"), MsRowText(row, "ruleowner"));
    HadBoundRule = !FRuleObject.empty();
    FXMLSchemaColl.clear();
    FIsXMLDocument = false;
    if (v2005) {
        FIsRowGuidCol = MsRowBool(row, "is_rowguidcol");
        IsAnsiPadded = MsRowBool(row, "is_ansi_padded");
        IsComputed = MsRowBool(row, "is_computed");
        FIsNotNull = !MsRowBool(row, "is_nullable");
        FIsIdentity = MsRowBool(row, "is_identity");
        if (FFieldType == msftXML) {
            FXMLSchemaColl = MakeOwnerQualifiedName(MsRowText(row, "xmlcolname"), MsRowText(row, "xmlcolsch"));
            FIsXMLDocument = MsRowBool(row, "is_xml_document");
        }
    } else {
        // The older catalog packs several flags into one number. A status of 0x90 means identity
        // (0x80) with ANSI padding (0x10); as 0x08 is clear, the column is NOT NULL.
        const std::int64_t status = MsRowInt(row, "status");
        FIsRowGuidCol = MsRowInt(row, "rowguid") == 1;
        IsAnsiPadded = (status & 0x10) != 0;
        IsComputed = MsRowInt(row, "iscomputed") == 1;
        FIsNotNull = (status & 0x08) == 0;
        FIsIdentity = (status & 0x80) != 0;
    }
    // The query for views has no identity values, so they are zeroed even when the column reports
    // identity from its table.
    if (!FIsIdentity || dynamic_cast<TMSView*>(parent)) {
        FIdentitySeed = FIdentityInc = 0;
        FNotForRepl = false;
    } else {
        // identity values are 64-bit (bigint and decimal identities)
        FIdentitySeed = MsRowInt(row, "iseed");
        FIdentityInc = MsRowInt(row, "iincr");
        FNotForRepl = MsRowInt(row, "nforrep") == 1;
    }
    // (rows that do not come from the connected catalog have no keys to look up)
    if (!IsBulkLoading() && parent)
        if (TMSDatabase* database = GetDatabase(); database && database->GetConnected())
            database->ForEachRow(MsColumnKeysSQL(version, parent->GetName(), parent->GetOwner(), ColumnId),
                                 [this](TDataSet& key) {
                                     const std::int64_t status = MsRowInt(key, "status");
                                     FIsPrimaryKey = (status & 0x800) != 0;
                                     FIsUnique = (status & 0x1000) != 0 || (status & 0x2) != 0;
                                 });
    // Has to come after the assignments above, because SetComment can set a bit when the method
    // runs outside a load. FDetailLoaded then tells BeforeDestruction that no reload is needed.
    Aspects = 0;
    FDetailLoaded = true;
}

// ---- collection --------------------------------------------------------------------------

TMSField* TMSFields::FindByName(const std::string& name) const
{
    return static_cast<TMSField*>(FindMsItemByName(*this, name));
}

TMSField* TMSFields::FindById(int columnId) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->ColumnId == columnId)
            return GetItem(i);
    return nullptr;
}


bool TMSFields::UsesAllObjectsForm() const
{
    // When the parents' collection is refreshing, one query brings the columns of all parents at
    // once. Views can opt out of this and have their columns read view by view.
    if (!MsParentCollectionRefreshing(this))
        return false;
    if (const auto* view = dynamic_cast<const TMSView*>(GetParentMsObject()))
        if (const auto* views = dynamic_cast<const TMSViews*>(view->GetCollection()))
            return !views->RefreshingColumnsSingly;
    return true;
}

std::string TMSFields::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    const TMetaObject* parent = GetParentMsObject();
    // A parent that is neither table nor view is treated as a function, and so is a missing
    // parent.
    const TMsFieldParentKind kind = dynamic_cast<const TMSTable*>(parent)  ? mfpTable
                                    : dynamic_cast<const TMSView*>(parent) ? mfpView
                                                                           : mfpFunction;
    const TMSDatabase* database = GetMsDatabase();
    return MsColumnsSQL(database ? database->GetServerVersion() : 0, kind, UsesAllObjectsForm(),
                        parent ? parent->GetName() : std::string(), parent ? parent->GetOwner() : std::string(), name);
}

void TMSFields::LoadRow(TDataSet& row, bool namesOnly)
{
    const std::string name = MsRowText(row, "Name");
    const TMSDatabase* database = GetMsDatabase();
    // On older servers a further row for the same column only carries the next formula piece. It
    // is added to the last item, and LoadPosition stays put, so that no second column of that name
    // appears.
    if (!IsMsSql2005OrLater(database ? database->GetServerVersion() : 0) && MsRowInt(row, "frorder") > 1 &&
        Count() > 0 && GetItem(Count() - 1)->GetName() == name) {
        GetItem(Count() - 1)->SetFormulaPart(MsRowRawText(row, "formula"), static_cast<int>(MsRowInt(row, "frorder")));
        return;
    }
    // MergeItem gets the position and name of the row, and LoadPosition then moves on for the next
    // column.
    auto* item = static_cast<TMSField*>(MergeItem(LoadPosition, name, ""));
    LastLoadedItem = item;
    ++LoadPosition;
    if (const TMetaObject* parent = GetParentMsObject(); parent && item->GetOwner().empty())
        item->TMetaNamedItem::SetOwner(parent->GetOwner());
    // The comment is taken even when only names are wanted, whereas the other details wait for
    // LoadFromRow.
    if (MsRowHas(row, "cmt"))
        item->SetComment(MsRowText(row, "cmt"));
    if (!namesOnly)
        item->LoadFromRow(row);
}

void TMSFields::LoadItems()
{
    if (StampOnly)
        return;
    TMSTableSubCollection::LoadItems();
    const TMetaObject* parent = GetParentMsObject();
    TMSDatabase* database = GetMsDatabase();
    // The key query needs one named parent, so it is left out while the parent itself or its whole
    // collection is loading.
    if (!parent || !database || parent->IsLoading() || MsParentCollectionRefreshing(this))
        return;
    // A column id of 0 fetches the keys of all columns in one query, instead of one query per
    // column.
    database->ForEachRow(MsColumnKeysSQL(database->GetServerVersion(), parent->GetName(), parent->GetOwner(), 0),
                         [this](TDataSet& row) {
                             // Rows are matched by column id, and a key on a column that is not in
                             // this collection is ignored.
                             TMSField* field = FindById(static_cast<int>(MsRowInt(row, "colid")));
                             if (!field)
                                 return;
                             const std::int64_t status = MsRowInt(row, "status");
                             // A column may come in several rows with different status values, so
                             // flags are only switched on here. Each call passes the other flag's
                             // present value along, which keeps what an earlier row has set.
                             if (status & 0x800)
                                 field->StoreKeyFlags(true, field->GetIsUnique());
                             if ((status & 0x1000) || (status & 0x2))
                                 field->StoreKeyFlags(field->GetIsPrimaryKey(), true);
                         });
}

} // namespace orvex
