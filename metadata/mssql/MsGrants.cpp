/*
 * Reads permissions from the SQL Server catalog and writes the statements that change or recreate
 * them. For user grants, Refresh stores a loaded state in both Current and Baseline, and GetSQL
 * scripts the permissions where the two differ. Login grants keep loaded states in Loaded, while
 * Statements turns the entries of ToApply into SQL with permission names from
 * TMSBuiltinPermissions. MsObjectGrantsSQL keeps nothing and scripts the present permissions of
 * one object. In user and object grants a state is a number: 0 for none, 1 denied, 2 granted, 3
 * granted with grant option.
 */
#include "metadata/mssql/MsGrants.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsLogins.h"
#include "metadata/mssql/MsUsers.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

namespace orvex {

namespace {

// These codes are the program's own and differ from the class numbers of the catalog:
// TMSServerGrants::Refresh turns catalog class 100 into 16, 101 into 9 and 105 into 7.
constexpr int kClassObject = 11, kClassType = 19, kClassXmlSchemaCollection = 21, kClassRole = 13,
              kClassApplicationRole = 1, kClassUser = 20, kClassServer = 16, kClassLogin = 9, kClassEndpoint = 7,
              kClassDatabase = 6;

std::string Bracket(const std::string& name)
{
    return BracketMsIdent(name);
}

// Turns permission indexes into a bit set: indexes 0 and 3 give 1 + 8 = 9. The indexes used here
// run from 0 to 13 and fit; one from 16 on would be lost in the 16-bit result.
std::uint16_t MaskOf(const std::vector<int>& indexes)
{
    std::uint16_t mask = 0;
    for (int i : indexes)
        mask = static_cast<std::uint16_t>(mask | (1u << i));
    return mask;
}

// GRANT (2), GRANT ... WITH GRANT OPTION (3), REVOKE ... CASCADE (0), DENY ... CASCADE (1).
std::string StatementOf(int format, const std::string& permissions, const std::string& securable,
                        const std::string& user, const std::string& appliedAs)
{
    // An empty appliedAs leaves the clause out. Otherwise AS names the principal whose right to
    // grant the statement relies on.
    const std::string as = appliedAs.empty() ? std::string() : " AS " + Bracket(appliedAs);
    switch (format) {
    case 2: return "GRANT " + permissions + "\r\nON " + securable + "\r\nTO " + Bracket(user) + as + "\r\nGO";
    case 3:
        return "GRANT " + permissions + "\r\nON " + securable + "\r\nTO " + Bracket(user) + " WITH GRANT OPTION" + as +
               "\r\nGO";
    // The server refuses to revoke or deny a permission held with grant option unless CASCADE is
    // given. CASCADE also takes the permission from those to whom the user passed it on.
    case 0: return "REVOKE " + permissions + "\r\nON " + securable + "\r\nFROM " + Bracket(user) + " CASCADE" + as + "\r\nGO";
    default: return "DENY " + permissions + "\r\nON " + securable + "\r\nTO " + Bracket(user) + " CASCADE" + as + "\r\nGO";
    }
}

// The statements that bring the permissions now in state `value` there, written in `format`.
std::string StatementsFor(int value, int format, const TMSPermissionStates& current, const TMSPermissionStates& baseline,
                          const TMSAppliedAsArr& appliedAs, const std::string& securable, const std::string& user)
{
    std::vector<std::pair<std::string, int>> list;
    // A permission is listed when it is in the wanted state now and was in a different one at the
    // baseline. The pair carries the AS principal first because the statements are grouped by it.
    for (int i = 0; i < 14; ++i)
        if (current[i] == value && current[i] != baseline[i])
            list.emplace_back(appliedAs[i], i);
    if (list.empty())
        return {};
    // Brings entries with the same AS principal together, which the grouping loop below depends
    // on. The sort is stable, so permissions of one principal stay in index order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return AsciiLower(a.first) < AsciiLower(b.first); });
    const bool allSame = std::all_of(list.begin(), list.end(), [&](const auto& e) { return e.first == list[0].first; });
    // ALL needs every permission to be in the state, not just the changed ones. With 14 granted
    // and 2 of them new the text is GRANT ALL, which restates the other 12; with 1 new, only that
    // permission is named.
    const bool allInState = std::all_of(current.begin(), current.end(), [&](std::uint8_t s) { return s == value; });
    if (allInState && list.size() >= 2 && allSame)
        return StatementOf(format, "ALL", securable, user, list[0].first) + "\r\n\r\n";
    std::string text;
    // Writes one statement for each run of equal AS principals. The comparison is exact, so two
    // spellings that differ in case get separate statements although the sort treats them as
    // equal.
    for (std::size_t from = 0; from < list.size();) {
        std::size_t to = from;
        std::vector<int> indexes;
        while (to < list.size() && list[to].first == list[from].first)
            indexes.push_back(list[to++].second);
        text += StatementOf(format, MsPermissionSetText(MaskOf(indexes)), securable, user, list[from].first) + "\r\n\r\n";
        from = to;
    }
    return text;
}

// Scripts the changes of one securable, either an object or a single column of it. The calls pass
// a state and a statement format separately, because state 3 may need a REVOKE as well as a GRANT.
std::string GroupsFor(const TMSPermissionStates& current, const TMSPermissionStates& baseline,
                      const TMSAppliedAsArr& appliedAs, const std::string& securable, const std::string& user)
{
    std::string text = StatementsFor(2, 2, current, baseline, appliedAs, securable, user);
    bool upgraded = false;
    for (int i = 0; i < 14; ++i)
        if (baseline[i] == 2 && current[i] == 3)
            upgraded = true;
    // a grant option is added by taking the grant back first
    if (upgraded)
        text += StatementsFor(3, 0, current, baseline, appliedAs, securable, user);
    // Must follow the REVOKE above. If one permission goes from 2 to 3 and another from 0 to 3,
    // that REVOKE names both, and this statement gives both back with the option.
    text += StatementsFor(3, 3, current, baseline, appliedAs, securable, user);
    text += StatementsFor(0, 0, current, baseline, appliedAs, securable, user);
    text += StatementsFor(1, 1, current, baseline, appliedAs, securable, user);
    return text;
}

// Removes all line-end pairs at the end of the text, not just one, so callers can add their own
// separators.
std::string WithoutTrailingPairs(std::string text)
{
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

// Column ids named by a sysprotects columns bitmap; `objectLevel` when bit 0 is set.
std::vector<int> BitmapColumns(const TVariant& value, std::int64_t columnCount, bool& objectLevel, bool& any)
{
    objectLevel = false;
    any = false;
    std::vector<int> ids;
    // A null bitmap counts as a permission on the whole object.
    if (std::holds_alternative<TNull>(value)) {
        objectLevel = any = true;
        return ids;
    }
    // A value of another type, or one without bytes, yields no ids and leaves both flags false, so
    // the callers store no state for that row.
    const auto* bytes = std::get_if<TBytes>(&value);
    if (!bytes || bytes->empty())
        return ids;
    // Looks no further than the byte that holds the highest column id, nor past the end of the
    // data. For a highest id of 8 that is 8 / 8 + 1 = 2 bytes, because bit 8 is the first bit of
    // the second byte.
    const std::size_t examined = std::min<std::size_t>(bytes->size(), static_cast<std::size_t>(columnCount / 8 + 1));
    if (((*bytes)[0] & 1u) != 0) {
        objectLevel = any = true;
        return ids;
    }
    // The position of a set bit is the column id: a first byte of 0x0C has bits 2 and 3 set and
    // gives ids 2 and 3. Bit 0 was handled above, so the ids found here start at 1.
    for (std::size_t b = 0; b < examined; ++b)
        for (int i = 0; i < 8; ++i)
            if (((*bytes)[b] >> i) & 1u) {
                ids.push_back(static_cast<int>(8 * b) + i);
                any = true;
            }
    return ids;
}

// Gives a default-constructed value when the row has no such column, instead of asking the row for
// index -1.
TVariant RowValue(TDataSet& row, const char* column)
{
    const int i = row.FieldIndex(column);
    return i < 0 ? TVariant{} : row.GetValue(i);
}

} // namespace

// ---- user grants -------------------------------------------------------------------------

int TMSGrant::AddColumn(const std::string& key)
{
    // Does not look for an existing key, so call IndexOfColumn first, as Refresh does, or the
    // column gets a second entry. The result is the index of the new entry.
    Columns.emplace_back(key, TMSColPermissionInfo{});
    return static_cast<int>(Columns.size()) - 1;
}

int TMSGrant::IndexOfColumn(const std::string& key) const
{
    // An exact match wins over one that differs in case. Without an exact match the last such
    // entry is taken: with keys ID and Id, a search for id gives 1.
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (Columns[i].first == key)
            return static_cast<int>(i);
    int found = -1;
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (SameTextAscii(Columns[i].first, key))
            found = static_cast<int>(i);
    return found;
}

void TMSGrant::ClearModifications()
{
    Baseline = Current;
    // Columns carry their own baselines. Left as they were, their old differences would be
    // scripted again by the next GetSQL.
    for (auto& column : Columns)
        column.second.Baseline = column.second.Current;
    Modified = false;
}

// An object needs no class prefix because ON assumes an object by default. Types and XML schema
// collections get the keyword as well as the schema, and the other classes live outside schemas,
// so the name alone follows their keyword.
std::string TMSGrant::SecurableText() const
{
    const std::string keyword = MsSecurableClassKeyword(ClassCode);
    if (ClassCode == kClassObject)
        return Bracket(Owner) + "." + Bracket(Name);
    if (ClassCode == kClassType || ClassCode == kClassXmlSchemaCollection)
        return keyword + "::" + Bracket(Owner) + "." + Bracket(Name);
    if (!keyword.empty())
        return keyword + "::" + Bracket(Name);
    return Bracket(Name);
}

std::string TMSGrant::GetSQL(const std::string& userName) const
{
    const std::string securable = SecurableText();
    std::string text = GroupsFor(Current, Baseline, AppliedAs, securable, userName);
    // A column follows the same rules as the object, with its name in parentheses after the
    // securable, as in [dbo].[T] ([C]). The object's own statements come first.
    for (const auto& [key, info] : Columns)
        text += GroupsFor(info.Current, info.Baseline, info.AppliedAs, securable + " (" + Bracket(key) + ")", userName);
    return WithoutTrailingPairs(text);
}

// The index must lie between 0 and Count(), where Count() appends. The list owns the grant; the
// returned pointer stays valid while the list grows, but not after Clear.
TMSGrant* TMSGrants::Insert(int index)
{
    auto grant = std::make_unique<TMSGrant>();
    TMSGrant* raw = grant.get();
    FItems.insert(FItems.begin() + index, std::move(grant));
    return raw;
}

TMSGrant* TMSGrants::Append()
{
    return Insert(Count());
}

void TMSGrants::Assign(const TMSGrants& source)
{
    // Without this test, assigning a list to itself would clear it before anything was copied.
    if (&source == this)
        return;
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        *Add() = *source.GetItem(i);
}

std::string MsUserGrantsSQL(int version, int principalId, const std::string& userName)
{
    if (IsMsSql2005OrLater(version)) {
        // Each entry describes one kind of securable: the expressions that fill the name columns,
        // the joins that supply them and the catalog class they belong to. A join text begins with
        // a blank because it is pasted behind the table alias.
        struct Part {
            const char *objname, *objtype, *schid, *schname, *colname, *join;
            int cls;
        } parts[] = {
            {"o.name", "o.type", "o.schema_id", "s.name", "c.name",
             " LEFT JOIN sys.objects AS o ON p.major_id = o.object_id LEFT JOIN sys.schemas AS s ON o.schema_id = "
             "s.schema_id LEFT JOIN sys.columns AS c ON p.minor_id <> 0 AND p.major_id = c.object_id AND p.minor_id = "
             "c.column_id",
             1},
            {"o.name", "NULL", "NULL", "NULL", "NULL", " LEFT JOIN sys.schemas AS o ON p.major_id = o.schema_id", 3},
            {"o.name", "o.type", "NULL", "NULL", "NULL",
             " LEFT JOIN sys.database_principals AS o ON p.major_id = o.principal_id", 4},
            {"o.name", "NULL", "o.schema_id", "s.name", "NULL",
             " LEFT JOIN sys.types AS o ON p.major_id = o.user_type_id LEFT JOIN sys.schemas AS s ON o.schema_id = "
             "s.schema_id",
             6},
            {"o.name", "NULL", "o.schema_id", "s.name", "NULL",
             " LEFT JOIN sys.xml_schema_collections AS o ON p.major_id = o.xml_collection_id LEFT JOIN sys.schemas AS s "
             "ON o.schema_id = s.schema_id",
             10},
        };
        std::string sql;
        for (const Part& p : parts) {
            if (!sql.empty())
                sql += "\r\nUNION\r\n";
            // UNION needs the same number of columns in each part, so a kind without a type,
            // schema or column puts NULL in that place.
            sql += fmt::format("SELECT p.class AS objclass, p.major_id, p.minor_id, p.grantor_principal_id, p.type, "
                               "p.state, {} AS objname, {} AS objtype, {} AS schid, {} AS schname, {} AS colname FROM "
                               "sys.database_permissions AS p {} WHERE p.class = {} AND p.grantee_principal_id = {}",
                               p.objname, p.objtype, p.schid, p.schname, p.colname, p.join, p.cls, principalId);
        }
        // The order keeps the rows of one securable next to each other. Refresh compares a row
        // with the last grant only and would create duplicates without it.
        return sql + "\r\n ORDER BY objclass, major_id, minor_id";
    }
    // MAX(c.colid) gives the highest column id of the object, which BitmapColumns uses to limit
    // how far it reads. The columns bitmap itself stays undecoded until Refresh.
    return "SELECT o.id, o.name, ou.name AS owner, o.type, p.action, p.protecttype, p.columns, p.grantor, MAX(c.colid) "
           "AS colnum FROM sysprotects p INNER" +
           MsObjectJoin(version, "o", "p.id") + " INNER" + MsOwnerJoin(version, "ou", "o") +
           " INNER JOIN sysusers u ON u.uid = p.uid LEFT OUTER JOIN syscolumns c ON c.id = o.id WHERE u.name = " +
           MsUnicodeLiteral(userName) +
           " GROUP BY o.id, o.name, ou.name, o.type, p.action, p.protecttype, p.columns, p.grantor ORDER BY o.name, "
           "ou.name OPTION (ROBUST PLAN)";
}

// Rebuilds the list from the catalog and drops unsaved edits. The list is cleared before the
// database is looked up, so a user without a database ends up with an empty list.
void TMSGrants::Refresh()
{
    Clear();
    TMSDatabase* database = FUser ? FUser->GetDatabase() : nullptr;
    if (!database)
        return;
    const int version = database->GetServerVersion();
    const std::string sql = MsUserGrantsSQL(version, FUser->PrincipalId, FUser->GetName());
    if (IsMsSql2005OrLater(version)) {
        database->ForEachRow(sql, [&](TDataSet& row) {
            const auto index = MsPermissionFromType(MsRowText(row, "type"));
            const auto state = MsPermissionStateFromLetter(MsRowText(row, "state"));
            // Tested before a grant is created, so a row with an unknown permission or state
            // leaves no empty grant behind.
            if (!index || !state)
                return;
            const int catalogClass = static_cast<int>(MsRowInt(row, "objclass"));
            int classCode = MsSecurableClassFromCatalogClass(catalogClass);
            // Catalog class 4 covers all database principals, so the principal type decides
            // between role, application role and user. Windows groups count as roles here.
            if (catalogClass == 4) {
                const TMSUserType kind = MsUserTypeFromPrincipalType(MsRowText(row, "objtype"));
                classCode = kind == msutNTGroup || kind == msutSqlRole ? kClassRole
                            : kind == msutAppRole                      ? kClassApplicationRole
                                                                       : kClassUser;
            }
            const int majorId = static_cast<int>(MsRowInt(row, "major_id"));
            // A new grant starts when the class or the id differs from the last one. Both are
            // compared because ids of different classes are independent and may be equal.
            TMSGrant* grant = Count() > 0 ? GetItem(Count() - 1) : nullptr;
            if (!grant || grant->ClassCode != classCode || grant->CatalogId != majorId) {
                grant = Append();
                grant->Owner = MsRowText(row, "schname");
                grant->CatalogId = majorId;
                grant->ClassCode = static_cast<std::uint8_t>(classCode);
                grant->Name = MsRowText(row, "objname");
            }
            // A nonzero minor_id is a column of the object, and its state goes to the column entry
            // instead of the grant itself.
            if (MsRowInt(row, "minor_id") != 0) {
                const std::string column = MsRowText(row, "colname");
                int at = grant->IndexOfColumn(column);
                if (at < 0)
                    at = grant->AddColumn(column);
                // Setting both states to the same value makes the loaded permission count as
                // unchanged.
                grant->Columns[at].second.Current[*index] = grant->Columns[at].second.Baseline[*index] =
                    static_cast<std::uint8_t>(*state);
            } else {
                grant->Current[*index] = grant->Baseline[*index] = static_cast<std::uint8_t>(*state);
            }
        });
    } else {
        // Index of the grant that the current rows belong to. It moves forward when a row names
        // another object, which works because the query orders by object name and owner.
        int position = 0;
        database->ForEachRow(sql, [&](TDataSet& row) {
            const auto index = MsPermissionFromAction(static_cast<int>(MsRowInt(row, "action")));
            if (!index)
                return;
            const std::string name = MsRowText(row, "name"), owner = MsRowText(row, "owner");
            TMSGrant* grant = position < Count() ? GetItem(position) : nullptr;
            if (!grant || grant->Name != name || grant->ClassCode != kClassObject || grant->Owner != owner) {
                grant = Append();
                grant->Name = name;
                grant->Owner = owner;
                grant->CatalogId = static_cast<int>(MsRowInt(row, "id"));
                grant->ClassCode = kClassObject;
                position = Count() - 1;
            }
            const auto state =
                static_cast<std::uint8_t>(MsPermissionStateFromProtectType(static_cast<int>(MsRowInt(row, "protecttype"))));
            bool objectLevel = false, any = false;
            const std::vector<int> ids = BitmapColumns(RowValue(row, "columns"), MsRowInt(row, "colnum"), objectLevel, any);
            // A permission on the whole object is stored once in the grant, and the columns are
            // not expanded.
            if (objectLevel) {
                grant->Current[*index] = grant->Baseline[*index] = state;
                return;
            }
            for (int id : ids) {
                // The bitmap gives ids and no names, so the id as text serves as a temporary key
                // until the queries below replace it.
                const std::string key = std::to_string(id);
                int at = grant->IndexOfColumn(key);
                if (at < 0)
                    at = grant->AddColumn(key);
                grant->Columns[at].second.Current[*index] = grant->Columns[at].second.Baseline[*index] = state;
            }
        });
        // column ids become names, twenty objects a query
        std::vector<int> withColumns;
        // Stores positions in the list, so the final sort must not run before the names are filled
        // in.
        for (int i = 0; i < Count(); ++i)
            if (!GetItem(i)->Columns.empty())
                withColumns.push_back(i);
        for (std::size_t from = 0; from < withColumns.size(); from += 20) {
            const std::size_t to = std::min(withColumns.size(), from + 20);
            std::string ids;
            for (std::size_t k = from; k < to; ++k)
                ids += (ids.empty() ? "" : ", ") + std::to_string(GetItem(withColumns[k])->CatalogId);
            // One query returns the columns of up to twenty objects, so each row has to be matched
            // to its grant by object id and then to the column entry by its id text.
            database->ForEachRow("SELECT id, colid, name FROM syscolumns WHERE id in (" + ids + ")", [&](TDataSet& row) {
                const int id = static_cast<int>(MsRowInt(row, "id"));
                const std::string colid = MsRowText(row, "colid");
                for (std::size_t k = from; k < to; ++k) {
                    TMSGrant* grant = GetItem(withColumns[k]);
                    if (grant->CatalogId != id)
                        continue;
                    for (auto& column : grant->Columns)
                        if (column.first == colid) {
                            column.first = MsRowText(row, "name");
                            break;
                        }
                }
            });
        }
    }
    // by name, then class, then owner
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
        // The names are compared byte by byte, so upper-case ASCII letters sort before lower-case
        // ones.
        if (a->Name != b->Name)
            return a->Name < b->Name;
        if (a->ClassCode != b->ClassCode)
            return a->ClassCode < b->ClassCode;
        return a->Owner < b->Owner;
    });
}

std::string TMSGrants::GetSQL() const
{
    const std::string user = FUser ? FUser->GetName() : std::string();
    std::string sql;
    // Depends on the Modified flag: a grant whose states differ but whose flag is not set is left
    // out. A flagged grant without real differences gives an empty text and adds nothing.
    for (const auto& grant : FItems)
        if (grant->Modified)
            if (const std::string text = grant->GetSQL(user); !text.empty())
                sql += text + "\r\n\r\n";
    // Cuts the last separator, two line ends of two characters each. The text is that long only if
    // at least one grant was added.
    if (sql.size() >= 4)
        sql.resize(sql.size() - 4);
    return sql;
}

void TMSGrants::ClearModifications()
{
    for (auto& grant : FItems)
        grant->ClearModifications();
}

// ---- object grants -----------------------------------------------------------------------

std::string MsObjectGrantsSQL(const TMSBaseItem& object, int catalogId, const std::vector<std::string>& columnNames)
{
    TMSDatabase* database = object.GetDatabase();
    if (!database)
        return {};
    // One permission of one grantee. The column is a position in columnNames, counted from 0, or
    // -1 for the whole object; ids from the bitmap start at 1, so id - 1 cannot collide with -1.
    struct TRect {
        int permission, state, column;
        std::string grantee;
    };
    std::vector<TRect> rects;
    database->ForEachRow(
        "SELECT p.action, p.protecttype, p.columns, p.grantor, MAX(c.colid) AS colnum, u.name FROM sysprotects p INNER "
        "JOIN sysusers u ON u.uid = p.uid LEFT OUTER JOIN syscolumns c ON c.id = p.id WHERE p.id = " +
            std::to_string(catalogId) + " GROUP BY p.id, p.action, p.protecttype, p.columns, p.grantor, u.name",
        [&](TDataSet& row) {
            const auto index = MsPermissionFromAction(static_cast<int>(MsRowInt(row, "action")));
            if (!index)
                return;
            const std::string grantee = MsRowText(row, "name");
            const int state = MsPermissionStateFromProtectType(static_cast<int>(MsRowInt(row, "protecttype")));
            bool objectLevel = false, any = false;
            // Column id 1 becomes position 0, so columnNames must hold the name of column id n at
            // position n - 1.
            const std::vector<int> ids = BitmapColumns(RowValue(row, "columns"), MsRowInt(row, "colnum"), objectLevel, any);
            if (objectLevel)
                rects.push_back({*index, state, -1, grantee});
            else
                for (int id : ids)
                    rects.push_back({*index, state, id - 1, grantee});
        });
    const std::string securable = QuoteMsObjectName(object.GetName(), object.GetOwner(), false);
    // States other than 1, 2 and 3 give an empty text, so they add nothing to the script.
    auto statement = [&](int state, std::uint16_t permissions, const std::string& grantee, const std::string& on) {
        const std::string list = MsPermissionSetText(permissions);
        switch (state) {
        case 1: return "DENY " + list + "\r\nON " + on + "\r\nTO " + Bracket(grantee) + "\r\nGO\r\n\r\n";
        case 2: return "GRANT " + list + "\r\nON " + on + "\r\nTO " + Bracket(grantee) + "\r\nGO\r\n\r\n";
        case 3: return "GRANT " + list + "\r\nON " + on + "\r\nTO " + Bracket(grantee) + " WITH GRANT OPTION\r\nGO\r\n\r\n";
        default: return std::string();
        }
    };
    std::string text;
    std::vector<TRect> objectLevel, columns;
    for (const TRect& r : rects)
        (r.column < 0 ? objectLevel : columns).push_back(r);
    // Turns a small number into one letter, so that a sort key can be compared as plain text: 1
    // becomes B and 2 becomes C, which puts denials before grants.
    auto letter = [](int v) { return std::string(1, static_cast<char>('A' + v)); };
    std::stable_sort(objectLevel.begin(), objectLevel.end(), [&](const TRect& a, const TRect& b) {
        return letter(a.state) + a.grantee + "      " + letter(a.permission) <
               letter(b.state) + b.grantee + "      " + letter(b.permission);
    });
    // Merges the sorted entries of one state and grantee into a single statement. The grouping
    // relies on the sort to make them neighbours.
    for (std::size_t i = 0; i < objectLevel.size();) {
        std::uint16_t set = 0;
        std::size_t j = i;
        while (j < objectLevel.size() && objectLevel[j].state == objectLevel[i].state &&
               objectLevel[j].grantee == objectLevel[i].grantee) {
            // The same permission given by two grantors comes as two rows. Setting its bit twice
            // changes nothing, so it is named once.
            set = static_cast<std::uint16_t>(set | (1u << objectLevel[j].permission));
            ++j;
        }
        text += statement(objectLevel[i].state, set, objectLevel[i].grantee, securable);
        i = j;
    }
    // State 2, grantee bob, permission 3 and column 4 give the key CbobD followed by the 4 padded
    // to six places. The padding makes column 9 sort before column 10, which plain digits would
    // not.
    std::stable_sort(columns.begin(), columns.end(), [&](const TRect& a, const TRect& b) {
        return letter(a.state) + a.grantee + letter(a.permission) + fmt::format("{:>6}", a.column) <
               letter(b.state) + b.grantee + letter(b.permission) + fmt::format("{:>6}", b.column);
    });
    for (std::size_t i = 0; i < columns.size();) {
        std::string list;
        std::size_t j = i;
        // No real position is -2, so the first column is always accepted.
        int previous = -2;
        while (j < columns.size() && columns[j].state == columns[i].state && columns[j].grantee == columns[i].grantee &&
               columns[j].permission == columns[i].permission) {
            // Equal columns are neighbours after the sort, so comparing with the previous one is
            // enough to skip a repeat that comes from a second grantor.
            if (columns[j].column != previous) {
                const std::size_t at = static_cast<std::size_t>(columns[j].column);
                // bracketed: a column name may hold blanks
                list += (list.empty() ? "" : ", ") + Bracket(at < columnNames.size() ? columnNames[at] : std::string());
            }
            previous = columns[j].column;
            ++j;
        }
        // Each statement holds a single permission, because the column list can differ from one
        // permission to the next.
        text += statement(columns[i].state, static_cast<std::uint16_t>(1u << columns[i].permission), columns[i].grantee,
                          securable + " (" + list + ")");
        i = j;
    }
    return WithoutTrailingPairs(text);
}

// ---- login permissions -------------------------------------------------------------------

void TMSBuiltinPermissions::EnsureLoaded()
{
    // Reads the catalog on first use; later calls cost only this test.
    if (!Loaded)
        Refresh();
}

void TMSBuiltinPermissions::Refresh()
{
    Items.clear();
    // Set before the tests below, so a missing host or a server older than 2005 counts as loaded
    // with an empty list and is not tried again on each lookup.
    Loaded = true;
    if (!FHost || !IsMsSql2005OrLater(FHost->ServerVersion))
        return;
    FHost->ForEachRow("SELECT bp.Class_desc, bp.Permission_name, bp.Type, bp.Covering_permission_name, "
                      "bp.Parent_class_desc, bp.Parent_covering_permission_name FROM sys.fn_builtin_permissions(null) as "
                      "bp order by bp.class_desc",
                      [this](TDataSet& row) {
                          const int classCode = MsSecurableClassFromKeyword(TrimBlankLines(MsValueText(row.GetValue(0))));
                          // A keyword without a class code in this program gives 0, and its
                          // permissions are left out.
                          if (classCode == 0)
                              return;
                          const std::string name = TrimBlankLines(MsValueText(row.GetValue(1)));
                          // Keeps the first entry for a class and name, compared without regard to
                          // case.
                          if (FindByName(classCode, name))
                              return;
                          Items.push_back({static_cast<std::uint8_t>(classCode), name,
                                           TrimBlankLines(MsValueText(row.GetValue(2)))});
                      });
}

// The result points into Items, so it must not be kept across a Refresh, which empties the list.
// Type codes are compared within one class, and null means no match.
const TMSBuiltinPermission* TMSBuiltinPermissions::FindByType(int classCode, const std::string& type) const
{
    for (const auto& p : Items)
        if (p.ClassCode == classCode && SameTextAscii(p.Type, type))
            return &p;
    return nullptr;
}

const TMSBuiltinPermission* TMSBuiltinPermissions::FindByName(int classCode, const std::string& name) const
{
    for (const auto& p : Items)
        if (p.ClassCode == classCode && SameTextAscii(p.Name, name))
            return &p;
    return nullptr;
}

std::string TMSBuiltinPermissions::GetPermissionName(int classCode, const std::string& type) const
{
    const TMSBuiltinPermission* p = FindByType(classCode, type);
    return p ? p->Name : std::string();
}

TMSLogin* TMSBaseGrant::GetLogin() const
{
    return FGrants ? FGrants->GetLogin() : nullptr;
}

void TMSBaseGrant::SetLoaded(const std::string& type, const std::string& state)
{
    // Keeps one entry per type: a later row with the same type replaces the state of the earlier
    // one, so the last row read decides.
    for (auto& pair : Loaded)
        if (pair.first == type) {
            pair.second = state;
            return;
        }
    Loaded.emplace_back(type, state);
}

std::string TMSBaseGrant::Statements(const std::string& suffix) const
{
    TMSLogin* login = GetLogin();
    TMSHost* host = login ? login->GetHost() : nullptr;
    if (!login || !host)
        return {};
    // Collects permission names under the first letter of their state, so one statement can carry
    // the whole list of that letter.
    std::map<char, std::string> lists;
    for (const auto& [type, state] : ToApply) {
        // The cast to unsigned char is needed because toupper is undefined for negative values.
        // States g and G land in the same list, and an empty state becomes a blank, which the next
        // test skips.
        const char letter = state.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(state[0])));
        if (letter != 'G' && letter != 'W' && letter != 'R' && letter != 'D')
            continue;
        host->BuiltinPermissions().EnsureLoaded();
        // The name is looked up by class and type. A type unknown to the server's list has no name
        // to write and is left out of the statement.
        const std::string name = host->BuiltinPermissions().GetPermissionName(ClassCode, type);
        if (name.empty())
            continue;
        lists[letter] += (lists[letter].empty() ? "" : ", ") + name;
    }
    const std::string who = Bracket(login->GetName());
    std::string sql;
    auto put = [&sql](const std::string& s) { sql += (sql.empty() ? "" : "\r\n\r\n") + s; };
    // An absent letter reads as an empty list, so it writes no statement. The suffix has to begin
    // with its own blank, as it directly follows the last name.
    if (!lists['G'].empty())
        put("GRANT " + lists['G'] + suffix + " TO " + who + "\r\nGO");
    if (!lists['W'].empty())
        put("GRANT " + lists['W'] + suffix + " TO " + who + " WITH GRANT OPTION\r\nGO");
    if (!lists['R'].empty())
        put("REVOKE " + lists['R'] + suffix + " FROM " + who + "\r\nGO");
    if (!lists['D'].empty())
        put("DENY " + lists['D'] + suffix + " TO " + who + "\r\nGO");
    return sql;
}

std::string TMSServerGrant::GetSQL() const
{
    // a login securable names its login: without it the statement would grant server-wide
    if (ClassCode == kClassEndpoint)
        return Statements(" ON ENDPOINT::" + Bracket(Name));
    if (ClassCode == kClassLogin)
        return Statements(" ON LOGIN::" + Bracket(Name));
    return Statements("");
}

std::string TMSDatabaseGrant::GetSQL() const
{
    const std::string text = Statements(" ON DATABASE::" + Bracket(Name));
    TMSLogin* login = GetLogin();
    TMSHost* host = login ? login->GetHost() : nullptr;
    if (text.empty() || !host)
        return text;
    // The statement names a database and has to run inside it, so a different current database
    // calls for a USE in front.
    const std::string current = host->GetDatabaseName();
    if (current == Name)
        return text;
    std::string sql = "USE " + Bracket(Name) + "\r\nGO\r\n\r\n" + text;
    // Returns the connection to the database it was in before. Without a known current database
    // there is nothing to return to.
    if (!current.empty())
        sql += "\r\n\r\nUSE " + Bracket(current) + "\r\nGO";
    return sql;
}

TMSBaseGrant* TMSBaseGrants::FindById(int classCode, int majorId) const
{
    for (const auto& g : FItems)
        if (g->ClassCode == classCode && g->MajorId == majorId)
            return g.get();
    return nullptr;
}

// Exact comparison, so names that differ only in case are different grants.
TMSBaseGrant* TMSBaseGrants::FindByName(int classCode, const std::string& name) const
{
    for (const auto& g : FItems)
        if (g->ClassCode == classCode && g->Name == name)
            return g.get();
    return nullptr;
}

std::string TMSBaseGrants::GetSQL() const
{
    std::string sql;
    for (const auto& g : FItems)
        if (const std::string text = g->GetSQL(); !text.empty())
            sql += (sql.empty() ? "" : "\r\n\r\n") + text;
    return sql;
}

TMSBaseGrant* TMSServerGrants::Add()
{
    FItems.push_back(std::make_unique<TMSServerGrant>(this));
    return FItems.back().get();
}

// The joins to logins and endpoints apply only to classes 101 and 105, so prname and endpointname
// are null for the others. The second join to sys.server_principals finds the grantee, and the
// WHERE clause filters by its name.
std::string MsServerGrantsSQL(const std::string& loginName)
{
    return "SELECT sp.class, sp.major_id, sp.type, sp.state, pr.name as prname, pr.type as prtype, pr2.name as "
           "grprname, ep.endpoint_id as endpointid, ep.name as endpointname FROM sys.server_permissions as sp LEFT "
           "JOIN sys.server_principals as pr ON sp.class = 101 and sp.major_id = pr.principal_id LEFT JOIN "
           "sys.server_principals as pr2 ON sp.grantee_principal_id = pr2.principal_id LEFT JOIN sys.endpoints as ep "
           "ON sp.class = 105 and sp.major_id = ep.endpoint_id WHERE pr2.name=" +
           MsUnicodeLiteral(loginName) + " ORDER BY sp.class, sp.major_id, sp.type";
}

void TMSServerGrants::Refresh()
{
    // Drops the server, login and endpoint grants before reading them again and leaves entries of
    // the database class in place. This happens even when no host is found.
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [](const auto& g) { return g->ClassCode != kClassDatabase; }),
                 FItems.end());
    TMSLogin* login = GetLogin();
    TMSHost* host = login ? login->GetHost() : nullptr;
    if (!host)
        return;
    host->ForEachRow(MsServerGrantsSQL(login->GetName()), [this](TDataSet& row) {
        const std::int64_t cls = MsRowInt(row, "class");
        // Classes other than server, login and endpoint become 0 and are skipped.
        const int classCode = cls == 100 ? kClassServer : cls == 101 ? kClassLogin : cls == 105 ? kClassEndpoint : 0;
        if (classCode == 0)
            return;
        const int majorId = static_cast<int>(MsRowInt(row, "major_id"));
        // Rows that share a class and major_id belong to one grant, so its permission types gather
        // in a single entry whatever order the rows come in.
        TMSBaseGrant* grant = FindById(classCode, majorId);
        if (!grant) {
            grant = Add();
            grant->ClassCode = static_cast<std::uint8_t>(classCode);
            grant->MajorId = majorId;
            if (classCode == kClassLogin)
                grant->Name = MsRowText(row, "prname");
            else if (classCode == kClassEndpoint)
                grant->Name = MsRowText(row, "endpointname");
        }
        grant->SetLoaded(MsRowText(row, "type"), MsRowText(row, "state"));
    });
}

std::string TMSServerGrants::GetSQL() const
{
    const std::string text = TMSBaseGrants::GetSQL();
    TMSLogin* login = GetLogin();
    TMSHost* host = login ? login->GetHost() : nullptr;
    if (text.empty() || !host)
        return text;
    const std::string current = host->GetDatabaseName();
    // The server accepts changes to server-level permissions only while master is the current
    // database, so the script switches there unless it is already current.
    if (current == "master")
        return text;
    std::string sql = "USE [master]\r\nGO\r\n\r\n" + text;
    if (!current.empty())
        sql += "\r\n\r\nUSE " + Bracket(current) + "\r\nGO";
    return sql;
}

TMSBaseGrant* TMSDatabaseGrants::Add()
{
    FItems.push_back(std::make_unique<TMSDatabaseGrant>(this));
    return FItems.back().get();
}

std::string MsDatabaseGrantsSQL(const std::vector<std::string>& databases, const std::string& loginName)
{
    std::string sql;
    for (const std::string& db : databases) {
        // A name with a colon is left out of the query; the remaining databases are still read.
        if (db.find(':') != std::string::npos)
            continue;
        if (!sql.empty())
            sql += "\r\nUNION\r\n";
        // Databases may have different collations, and UNION fails on text columns whose
        // collations conflict. COLLATE database_default gives the parts a common one. Class 0
        // limits the rows to permissions on the database itself.
        sql += "SELECT " + MsUnicodeLiteral(db) +
               " AS dbname, dp.grantee_principal_id AS prid, dp.type COLLATE database_default AS permtype, dp.state "
               "COLLATE database_default AS permstate, pr.name COLLATE database_default AS prname FROM " +
               Bracket(db) + ".sys.database_permissions AS dp LEFT JOIN " + Bracket(db) +
               ".sys.database_principals AS pr ON dp.grantee_principal_id = pr.principal_id WHERE dp.class = 0 AND "
               "pr.name = " +
               MsUnicodeLiteral(loginName);
    }
    return sql;
}

void TMSDatabaseGrants::Refresh()
{
    TMSLogin* login = GetLogin();
    TMSHost* host = login ? login->GetHost() : nullptr;
    if (!host)
        return;
    std::vector<std::pair<std::string, int>> list;
    host->ListDatabases(list);
    std::vector<std::string> names;
    for (const auto& entry : list)
        names.push_back(entry.first);
    const std::string sql = MsDatabaseGrantsSQL(names, login->GetName());
    // With no database to ask there is no query to run, and the present entries stay as they are.
    if (sql.empty())
        return;
    host->ForEachRow(sql, [this](TDataSet& row) {
        const std::string db = MsRowText(row, "dbname");
        // Rows are merged into a grant already listed for that database, and a new grant is added
        // only when none has this name. The database name is the key, as major_id is not read
        // here.
        TMSBaseGrant* grant = FindByName(kClassDatabase, db);
        if (!grant) {
            grant = Add();
            grant->ClassCode = kClassDatabase;
            grant->Name = db;
        }
        grant->SetLoaded(MsRowText(row, "permtype"), MsRowText(row, "permstate"));
    });
}

} // namespace orvex
