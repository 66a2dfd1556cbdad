/*
 * Loads SQL Server views from the catalog and turns them back into create, alter and drop scripts.
 * A single view that is refreshed fetches everything it needs in LoadFromRow, while a load of the
 * whole collection makes LoadFromRow stop early and lets TMSViews::LoadItems fill columns, indexes
 * and triggers with queries that span the views. The definition text arrives in pieces: the
 * catalog row brings the first two, and a second query brings the rest, which AppendDefPiece adds
 * in ascending order. Scripts are then built from that text plus the scripts of the child
 * collections.
 */
#include "metadata/mssql/MsViews.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"
#include "platform/ado/AdoErrors.h"

#include <fmt/format.h>

#include "metadata/mssql/MsGrants.h"

namespace orvex {

namespace {
// Reading columns view by view stops at this count, so a server that fails on view after view does
// not cost one failing query for each of them.
constexpr int kMaxViewErrors = 15;
} // namespace

// Builds the query whose rows LoadFromRow reads. The inner join takes piece 1 of the text and the
// outer join piece 2, so text2 is NULL exactly when the definition fits in one piece, and
// LoadFromRow uses that as its sign that more text may follow.
std::string MsViewsSQL(int version, const std::string& name, const std::string& owner)
{
    std::string sql;
    if (IsMsSql2005OrLater(version)) {
        sql = "SELECT o.object_id AS id, o.name, c.encrypted, c.text, c2.text AS text2, u.name AS owner, "
              "CAST(p.[value] AS nvarchar(4000)) AS cmt, pr.name AS principal FROM sys.objects o "
              "INNER JOIN syscomments c ON c.id = o.object_id AND c.colid = 1 "
              "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
              "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
              "LEFT OUTER JOIN syscomments c2 ON c2.id = o.object_id AND c2.colid = 2 AND c.number = c2.number "
              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND "
              "p.name = 'MS_Description'";
    } else {
        sql = "SELECT o.id, o.name, o.status, c.encrypted, c.text, c2.text AS text2, u.name AS owner";
        // The cmt column is left out below SQL Server 2000, which has no extended properties.
        // LoadFromRow reads cmt under the same version test, so the two conditions must stay
        // alike.
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt";
        sql += " FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1"
               " LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND c.number = c2.number"
               " INNER JOIN sysusers u ON u.uid = o.uid";
        sql += MsDescriptionJoin(version, "o.id", "0", mdkObjectAny);
    }
    // With a name the query aims at one object by name and owner and does not test the type.
    // Without one it lists the views in name order.
    if (!name.empty())
        sql += " WHERE o.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
    else
        sql += " WHERE o.type = 'V' ORDER BY o.name, u.name";
    // The hint asks the optimizer for a plan that copes with the largest possible row; two text
    // pieces and the comment side by side can make a row very wide.
    return sql + " OPTION (ROBUST PLAN)";
}

// Fetches the pieces from the third on, since MsViewsSQL already delivers the first two. With
// allViews the rows also carry name and owner, which LoadItems needs to find the view a piece
// belongs to. Sorting by colid alone may interleave views, for example A3, B3, A4, but the pieces
// of each view still come in ascending order, which is what appending requires.
std::string MsViewChunksSQL(int version, bool allViews, const std::string& name, const std::string& owner)
{
    std::string sql = "SELECT c.text";
    if (allViews)
        sql += ", o.name, u.name AS owner";
    sql += " FROM syscomments c INNER" + MsObjectJoin(version, "o", "c.id") + " INNER" + MsOwnerJoin(version, "u", "o");
    sql += " WHERE c.colid > 2";
    if (!name.empty())
        sql += " AND o.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
    else
        sql += " AND o.type = 'V'";
    return sql + " ORDER BY c.colid OPTION (ROBUST PLAN)";
}

// Yields null when the database has no views collection or holds one of another type, so callers
// have to test the result.
TMSViews* MsViewsOf(const TMSDatabase& database)
{
    return dynamic_cast<TMSViews*>(database.GetCollection(mckViews));
}

// ---- view --------------------------------------------------------------------------------

TMSView::TMSView(TMetaNamedItemCollection* collection)
    : TMSItemWDef(collection),
      FFields(std::make_unique<TMSFields>(this)),
      FIndices(std::make_unique<TMSIndices>(this)),
      FTriggers(std::make_unique<TMSTriggers>(this))
{
}

// Frees the children in the reverse order of their creation, while the base part of the view they
// were given as parent still exists.
TMSView::~TMSView()
{
    FTriggers.reset();
    FIndices.reset();
    FFields.reset();
}

void TMSView::SetDef(const std::string& value)
{
    // The 1 is the same change number that GetAlterSQL tests with HasChanged(1). Loading writes
    // FDef directly and so bypasses this marking.
    SetMarked(FDef, value, 1);
}

void TMSView::AppendDefPiece(const std::string& text)
{
    // For an encrypted view FDef holds the placeholder text, and stored pieces must not be added
    // behind it.
    if (!Encrypted)
        FDef += text;
}

void TMSView::Assign(const TMetaPersistent& source)
{
    TMSItemWDef::Assign(source);
    // A source of another class passes on its base part alone; definition and children stay as
    // they were.
    if (const auto* other = dynamic_cast<const TMSView*>(&source)) {
        FDef = other->FDef;
        FFields->Assign(*other->FFields);
        FIndices->Assign(*other->FIndices);
        FTriggers->Assign(*other->FTriggers);
    }
}

// A change in a column, index or trigger also counts as a change of the view, even when its own
// text is untouched.
bool TMSView::GetModified() const
{
    return TMSItemWDef::GetModified() || FFields->GetModified() || FIndices->GetModified() ||
           FTriggers->GetModified();
}

TMSBaseCollection* TMSView::GetMsSubCollection(TMsSubCollectionKind kind) const
{
    switch (kind) {
    case msckFields: return FFields.get();
    case msckIndices: return FIndices.get();
    case msckTriggers: return FTriggers.get();
    default: return nullptr;
    }
}

// The class has to match exactly: a type derived from TMSField, TMSIndex or TMSTrigger gets null.
TMSBaseCollection* TMSView::GetSubCollection(std::type_index itemClass) const
{
    if (itemClass == typeid(TMSField))
        return FFields.get();
    if (itemClass == typeid(TMSIndex))
        return FIndices.get();
    if (itemClass == typeid(TMSTrigger))
        return FTriggers.get();
    return nullptr;
}

std::string TMSView::GetDefText() const
{
    return EnsureTrailingGO(FDef);
}

void TMSView::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    ObjectId = static_cast<int>(MsRowInt(row, "id"));
    if (IsMsSql2000OrLater(version))
        SetComment(MsRowText(row, "cmt"));
    Encrypted = MsRowBool(row, "encrypted");
    // A syscomments piece holds at most 4000 characters. A definition of 9000 characters therefore
    // has pieces of 4000, 4000 and 1000: the row supplies the first two as text and text2, and the
    // chunk query supplies the third.
    const bool morePieces = !MsRowIsNull(row, "text2");
    if (Encrypted) {
        FDef = MsEncryptedText;
    } else {
        // pieces are joined as stored: a piece may end with blanks that belong to the text
        FDef = TrimLeadingCRLF(morePieces ? MsRowRawText(row, "text") : MsRowText(row, "text"));
        if (morePieces)
            FDef += MsRowRawText(row, "text2");
    }
    FFields->LoadPosition = FIndices->LoadPosition = FTriggers->LoadPosition = 0;
    // While the collection loads as a whole, LoadItems fills the children and the remaining pieces
    // for the views together. Going on here would run several queries per view and add the later
    // pieces twice.
    if (const TMetaNamedItemCollection* views = GetCollection(); views && views->IsLoading())
        return;
    TMSDatabase* database = GetDatabase();
    // Has to come after FDef received pieces 1 and 2, because the callback can only append.
    if (morePieces && !Encrypted && database)
        database->ForEachRow(MsViewChunksSQL(version, false, GetName(), GetOwner()),
                             [this](TDataSet& piece) { AppendDefPiece(MsRowRawText(piece, "text")); });
    FFields->Refresh();
    // Indexes and triggers on views exist from SQL Server 2000 on.
    if (IsMsSql2000OrLater(version)) {
        FIndices->Refresh();
        FTriggers->Refresh();
    }
}

// Puts the definition first, since comments, triggers and indexes all refer to a view that must
// already exist. The closing GO ends its batch, which matters because CREATE VIEW has to be the
// first statement of a batch.
std::string TMSView::GetCreateSQL()
{
    std::string sql = GetDefText();
    const bool v2000 = MsSupportsDescriptions(MsVersionOf(this));
    if (v2000) {
        if (!TrimBlankLines(GetComment()).empty())
            sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
        for (int i = 0; i < FFields->Count(); ++i)
            if (TMSField* field = FFields->GetItem(i); !TrimBlankLines(field->GetComment()).empty())
                sql += "\r\n\r\n" + field->GetCommentSQL(field->GetName(), true);
        for (int i = 0; i < FTriggers->Count(); ++i)
            sql += "\r\n\r\n" + FTriggers->GetItem(i)->GetCreateSQL();
        for (int i = 0; i < FIndices->Count(); ++i)
            sql += "\r\n\r\n" + FIndices->GetItem(i)->GetCreateSQL();
    }
    return sql;
}

std::string TMSView::GetAlterSQL(const std::string& name)
{
    std::string sql;
    if (HasChanged(1)) {
        sql = CreateToAlter(GetDefText());
        // ALTER VIEW drops the indexes of the view, so they are created again behind it. Triggers
        // survive the statement and are not scripted.
        for (int i = 0; i < FIndices->Count(); ++i)
            sql += "\r\n\r\n" + FIndices->GetItem(i)->GetCreateSQL();
    }
    // Runs even when the definition is unchanged, so the result can be a comment change alone.
    AppendCommentChange(sql, name);
    return sql;
}

std::string TMSView::GetDropSQL(const std::string& name)
{
    // Takes the name from the caller, not from GetName(), so the script can address the view under
    // a different name than the item holds now.
    return "DROP VIEW " + MsTableRef(GetOwner(), name) + "\r\nGO";
}

std::string TMSView::GetExtPropLevels(const std::string& name)
{
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, 'view', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), MsExecText(name));
}

std::string TMSView::GetDependenciesSQL() const
{
    return MsDependenciesSQL(MsVersionOf(this), GetOwner(), GetName(), MsParentDependencyExtras(GetName()));
}

// Extends the base result with the user-defined types of the view's columns, which go into the
// list of things the view uses.
void TMSView::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSItemWDef::GetDependencies(usedBy, uses);
    TMSDatabase* database = GetDatabase();
    if (!HasDependencies() || !database)
        return;
    const int version = database->GetServerVersion();
    const bool v2005 = IsMsSql2005OrLater(version);
    std::string sql = std::string(" SELECT t.name, CAST('T' AS char(2)) AS type, ") +
                      (v2005 ? "tu.name" : "CAST('dbo' AS sysname)") +
                      " AS usrname, c.name AS depcolname, CAST(0 AS bit) AS onobj FROM syscolumns c INNER" +
                      MsObjectJoin(version, "o", "c.id") + " INNER" + MsOwnerJoin(version, "u", "o");
    // Built-in types such as int have equal ids in the two compared columns and drop out, while an
    // alias type has an id of its own and stays. Before SQL Server 2005 the owner of the type is
    // reported as dbo.
    sql += v2005 ? " INNER JOIN sys.types t ON c.xusertype = t.user_type_id AND t.user_type_id <> t.system_type_id"
                   " INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id"
                 : " INNER JOIN systypes t ON c.xusertype = t.xusertype AND t.xtype <> t.xusertype";
    sql += " WHERE u.name = " + MsUnicodeLiteral(GetOwner()) + " AND o.name = " + MsUnicodeLiteral(GetName());
    try {
        database->ForEachRow(sql, [&](TDataSet& row) {
            auto info = std::make_unique<TMSDependencyInfo>();
            info->Name = MsRowText(row, "name");
            info->Type = MsRowText(row, "type");
            info->UserName = MsRowText(row, "usrname");
            info->RefColumnName = MsRowText(row, "depcolname");
            uses.push_back(std::move(info));
        });
    } catch (...) {
        // Both lists are emptied before the error goes on, so a caller that catches it does not
        // take a partial result for a full one.
        usedBy.clear();
        uses.clear();
        throw;
    }
}

// ---- collection --------------------------------------------------------------------------

TMSView* TMSViews::FindByName(const std::string& name) const
{
    return static_cast<TMSView*>(FindMsItemByName(*this, name));
}

void TMSViews::Assign(const TMetaCollection& source)
{
    TMSBaseObjCollection::Assign(source);
}

std::string TMSViews::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    const TMSDatabase* database = GetMsDatabase();
    return MsViewsSQL(database ? database->GetServerVersion() : 0, name, owner);
}

std::string TMSViews::GetTextChunksSQL(const std::string& name, const std::string& owner) const
{
    const TMSDatabase* database = GetMsDatabase();
    // During a collection load the rows need the view's name and owner, so the loading state
    // serves as the allViews argument.
    return MsViewChunksSQL(database ? database->GetServerVersion() : 0, IsLoading(), name, owner);
}

// The base class creates the views first; each later query then spreads its rows over them by name
// and owner. The steps depend on one another: indexes before their key columns, trigger text
// before parsing, and change marks cleared at the end.
void TMSViews::LoadItems()
{
    LastRefreshErrors.clear();
    TMSBaseObjCollection::LoadItems();
    TMSDatabase* database = GetMsDatabase();
    if (Count() == 0 || !database)
        return;
    const int version = database->GetServerVersion();
    // The row handlers below add to these lists, so they must start empty.
    for (int i = 0; i < Count(); ++i) {
        GetItem(i)->Fields().Clear();
        GetItem(i)->Indices().Clear();
        GetItem(i)->Triggers().Clear();
    }
    auto forEachViewRow = [&](const std::string& sql, const std::function<void(TMSView&, TDataSet&)>& handler) {
        ForEachItemRow(sql, "tblname", "uname", [&](int at, TDataSet& row) { handler(*GetItem(at), row); });
    };
    try {
        forEachViewRow(MsColumnsSQL(version, mfpView, true, "", "", ""),
                       [](TMSView& v, TDataSet& row) { v.Fields().LoadRow(row, false); });
    } catch (const EOleException&) {
        // one broken view fails the query of all: read the views one at a time
        struct TGuard {
            bool& Flag;
            ~TGuard() { Flag = false; }
        } guard{RefreshingColumnsSingly};
        // The guard resets the flag on each way out of the block, including an exception that is
        // not a std::exception and so passes the inner handler.
        RefreshingColumnsSingly = true;
        int failures = 0;
        for (int i = 0; i < Count(); ++i) {
            TMSView& view = *GetItem(i);
            try {
                // The failed query may already have delivered some columns of this view.
                view.Fields().Clear();
                view.Fields().Refresh();
            } catch (const std::exception& e) {
                LastRefreshErrors += FormatMetaText(TranslateMetaString("SViewRefreshError", "View '%s'. %s."),
                                                    {view.GetQualifiedName(), e.what()}) +
                                     "\r\n";
                // The failure that reaches the limit is still listed, followed by the note on the
                // interruption. Views behind it are not read one by one.
                if (++failures >= kMaxViewErrors) {
                    LastRefreshErrors += "\r\n" + TranslateMetaString("SRefreshInterrupted",
                                                                      "Refresh is interrupted because of large "
                                                                      "number of errors.");
                    break;
                }
            }
        }
    }
    if (IsMsSql2000OrLater(version)) {
        forEachViewRow(MsIndexesSQL(version, true, "", "", ""),
                       [](TMSView& v, TDataSet& row) { v.Indices().LoadRow(row, false); });
        // Finds the index by name among those loaded just above; a key column whose index was not
        // loaded is skipped.
        forEachViewRow(MsIndexKeyColumnsSQL(version, true, "", "", ""), [](TMSView& v, TDataSet& row) {
            const int at = v.Indices().IndexOfName(MsRowText(row, "indname"));
            if (at >= 0)
                v.Indices().GetItem(at)->AddPartFromRow(row);
        });
        forEachViewRow(MsTriggersSQL(version, true, "", "", ""),
                       [](TMSView& v, TDataSet& row) { v.Triggers().LoadRow(row, false); });
        // Before SQL Server 2005 the text of triggers also comes in chunks, which must be complete
        // before ParseDefinition reads it below.
        if (!IsMsSql2005OrLater(version))
            ForEachItemRow(MsTriggerChunksSQL(version, true, false, "", "", ""), "tbl", "owner",
                           [&](int at, TDataSet& row) { GetItem(at)->Triggers().AppendTextChunkRow(row); });
        for (int i = 0; i < Count(); ++i)
            for (int k = 0; k < GetItem(i)->Triggers().Count(); ++k)
                GetItem(i)->Triggers().GetItem(k)->ParseDefinition();
    }
    ForEachItemRow(MsViewChunksSQL(version, true, "", ""), "name", "owner",
                   [&](int at, TDataSet& row) { GetItem(at)->AppendDefPiece(MsRowRawText(row, "text")); });
    // Finishes the children once the rows of each query are in: lists are marked as loaded, the
    // marks left by adding index parts are cleared, and AfterLoad runs per item.
    for (int i = 0; i < Count(); ++i) {
        TMSView& view = *GetItem(i);
        view.Fields().MarkLoaded();
        view.Indices().MarkLoaded();
        view.Triggers().MarkLoaded();
        for (int k = 0; k < view.Indices().Count(); ++k)
            view.Indices().GetItem(k)->Parts().ClearModified(false);
        for (TMSBaseCollection* collection :
             {static_cast<TMSBaseCollection*>(&view.Fields()), static_cast<TMSBaseCollection*>(&view.Indices()),
              static_cast<TMSBaseCollection*>(&view.Triggers())})
            for (int k = 0; k < collection->Count(); ++k)
                collection->GetMsItem(k)->AfterLoad();
    }
    ClearModifications(false);
    // The callback is optional; the text stays in LastRefreshErrors until the next load clears it.
    if (!LastRefreshErrors.empty() && OnRefreshErrors)
        OnRefreshErrors(LastRefreshErrors);
}

std::string TMSView::GetGrantsSQL() const
{
    std::vector<std::string> columns;
    return MsObjectGrantsSQL(*this, ObjectId, columns);
}

} // namespace orvex
