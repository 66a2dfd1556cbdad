// Catalog reading for Oracle, Access, InterBase, Firebird, DB2, Sybase and Informix.
#include "platform/base/Utf.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/MetadataHelpersCommon.h"
#include "querybuilder/core/metadata/MetadataProvider.h"

namespace orvex {

using namespace catalog;

namespace {

// 2 (or the answer given) when the probe opens, 0 when it fails, 3 without a usable provider.
int ProbeOpens(TtlBaseMetadataProvider* provider, std::u16string_view sql, int answer)
{
    // Settled before the try, so that 3 keeps its own meaning: 0 is left for a query that was sent
    // and threw.
    if (!UsableProvider(provider))
        return 3;
    try {
        // The result set is dropped without reading a row: opening it is the whole test, so an
        // empty table passes as well. The answer 1 comes out only if a caller passes it in.
        provider->OpenQuery(sql);
        return answer;
    } catch (const std::exception&) {
        return 0;
    }
}

// A missing first value becomes an empty string, so a caller that searches the text for a word
// simply finds nothing and needs no check of its own.
std::u16string FirstText(TDataSet& dataset)
{
    return FirstValue(dataset).value_or(std::u16string());
}

} // namespace

// ---- Oracle

int OracleIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 3;
    try {
        // RowNum<2 cuts the result to one row, because only the first value is looked at.
        TDataSetPtr dataset = provider->OpenQuery(u"select * from sys.V_$VERSION at where RowNum<2");
        // The && binds tighter than the ?:, so both conditions must hold for 2. The column count
        // is tested first, which keeps FirstText away from a result without columns. The search is
        // case-sensitive: a banner with "Oracle" in it gives 2, one with "ORACLE" gives 1.
        return dataset->FieldCount() > 0 && FirstText(*dataset).find(u"Oracle") != std::u16string::npos ? 2 : 1;
    } catch (const std::exception&) {
        // The reason for the failure is not kept: a user without rights on the view gets the same
        // 0 as a server that has no such view.
        return 0;
    }
}

// Asks the session for its current schema rather than for the login user, since the two differ
// after an "alter session set current_schema". Without a value the list stays as it was and the
// request counts as not handled.
bool OracleGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!UsableProvider(context))
        return false;
    const std::optional<std::u16string> text =
        OneValue(*context.MetadataProvider(), u"select sys_context('userenv','current_schema') from dual");
    if (!text)
        return false;
    list.AddIdentifierText(*text);
    return true;
}

bool OracleGetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list, const TSQLQualifiedName* database)
{
    // ALL_USERS describes the connected server, so a request that names a database is turned down
    // here instead of being answered with the wrong schemas.
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database))
        return false;
    TtlMetadataSchemasFetcherFromQuery f(context);
    // SchemaNameColumn has to name a column of this result. The same holds for the column settings
    // of the other fetchers below: an alias in the SQL and its setting must be changed together.
    f.SQL = u"select USERNAME from ALL_USERS order by USERNAME";
    f.SchemaNameColumn = u"USERNAME";
    return LoadSchemas(f, list);
}

namespace {

// The link argument adds to the first group and does not replace it. The extra names carry their
// quotes inside the text, which keeps the lower-case spelling apart from the plain names above.
void OracleSystemSchemas(TtlBaseMetadataObjectsFetcher& f, bool link)
{
    f.AddSystemSchemas({u"SYS", u"SYSTEM", u"OUTLN", u"WMSYS", u"CTXSYS", u"ORDSYS", u"XDB", u"MDSYS", u"TSMSYS",
                        u"LBACSYS"});
    if (link)
        f.AddSystemSchemas({u"\"sys\"", u"\"system\"", u"\"outln\"", u"\"wmsys\"", u"\"ctxsys\"", u"\"ordsys\"",
                            u"\"xdb\"", u"\"mdsys\"", u"\"tsmsys\"", u"\"lbacsys\"", u"information_schema"});
}

} // namespace

// There are two routes. Without a database the local catalog is read in three passes: tables,
// views, synonyms. With one, the name is taken as a database link and only tables and views are
// read through it. On both routes only a failed table pass, the first one, gives false; later
// failures keep what is already loaded and give true, so the caller does not run its fallback over
// a container that is partly filled.
bool OracleLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // These probes go to the local catalog even when the request is for a link, so a user who
    // cannot read the local views gets false on both routes.
    if (!UsableProvider(context) || !Queryable(context, u"all_tables") || !Queryable(context, u"all_views"))
        return false;
    if (IsQualifiedNameEmpty(database)) {
        {
            TtlMetadataObjectFetcherFromQuery f(context);
            // The (+) marks make an outer join, so a table without a comment row is still listed.
            // The join is wrapped in an outer select because t and c both have owner and
            // table_name; a condition put at the placeholder can then use the plain column names
            // without being ambiguous.
            f.SQL = std::u16string(u"select * from (select t.owner as owner, t.table_name as table_name, c.comments as "
                                   u"comments from all_tables t, all_tab_comments c where "
                                   u"(t.owner=c.owner(+))and(t.table_name=c.table_name(+))) tables where (") +
                    kTablesPlaceholder + u")";
            f.SchemaColumn = u"OWNER";
            f.NameColumn = u"TABLE_NAME";
            f.LongDescriptionColumn = u"COMMENTS";
            f.DefaultObjectClass = TtlMetadataKind::Table;
            OracleSystemSchemas(f, false);
            // Nothing has been loaded at this point, so false lets the fallback start from
            // scratch.
            if (!LoadObjects(f, container, filter, database))
                return false;
        }
        {
            TtlMetadataObjectFetcherFromQuery f(context);
            // Oracle keeps the comments of views in all_tab_comments too, under table_name, which
            // is why view_name is joined to that column.
            f.SQL = std::u16string(u"select * from (select t.owner as owner, t.view_name as view_name, c.comments as "
                                   u"comments from all_views t, all_tab_comments c where "
                                   u"(t.owner=c.owner(+))and(t.view_name=c.table_name(+))) views where (") +
                    kViewsPlaceholder + u")";
            f.SchemaColumn = u"OWNER";
            f.NameColumn = u"VIEW_NAME";
            f.LongDescriptionColumn = u"COMMENTS";
            f.DefaultObjectClass = TtlMetadataKind::View;
            OracleSystemSchemas(f, false);
            // The tables are in the container already, so the request counts as handled. This
            // return also skips the synonym pass.
            if (!LoadObjects(f, container, filter, database))
                return true;
        }
        TtlMetadataObjectFetcherFromQuery f(context);
        // The join to all_objects looks at what the synonym points to and keeps tables, views and
        // other synonyms. A synonym for a sequence or a package drops out here, since it cannot
        // stand in a from clause like a table.
        f.SQL = std::u16string(u"select * from (select s.owner, s.synonym_name, s.table_owner, s.table_name, s.db_link "
                               u"from all_synonyms s, all_objects o where s.table_owner=o.owner and "
                               u"s.table_name=o.object_name and o.object_type in ('TABLE','VIEW','SYNONYM')) where (") +
                kSynonymsPlaceholder + u")";
        f.SchemaColumn = u"OWNER";
        f.NameColumn = u"SYNONYM_NAME";
        f.SynonymDatabaseColumn = u"DB_LINK";
        f.SynonymSchemaColumn = u"TABLE_OWNER";
        f.SynonymObjectColumn = u"TABLE_NAME";
        f.DefaultObjectClass = TtlMetadataKind::Synonym;
        OracleSystemSchemas(f, false);
        // The result is ignored on purpose of the return rule above: missing synonyms do not undo
        // the tables and views.
        LoadObjects(f, container, filter, database);
        return true;
    }
    // Two shapes are accepted: a bare link without name parts, and a single name part without a
    // link. With a link called sales, both "@sales" and "sales" pass; "a.b" and "a@sales" match
    // neither test and give false.
    const bool linkOnly = database->PartCount() == 0 && database->DatabaseLink() != nullptr &&
                          !database->DatabaseLink()->Text().empty();
    const bool onePart = database->PartCount() == 1 && database->DatabaseLink() == nullptr;
    if (!linkOnly && !onePart)
        return false;
    // The name is rewritten below and the caller's one is const, so the work is done on a clone.
    std::unique_ptr<TSQLQualifiedName> name = database->Clone(&context);
    if (onePart) {
        // The part is copied before ClearName runs, because clearing removes the part the link is
        // made from. Afterwards both accepted shapes look alike: no parts, only a link.
        auto link = std::unique_ptr<TastTokenIdentifier>(
            static_cast<TastTokenIdentifier*>(name->Part(0)->CreateClone(&context)));
        name->ClearName();
        name->SetDatabaseLink(std::move(link));
    }
    // A name of one part is built just to get the link's text as the server expects it, ready to
    // be put after the @ in the SQL. The release() hands the cloned identifier over to linkName.
    TSQLQualifiedName linkName(&context);
    linkName.AppendPart(name->DatabaseLink()->Clone(&context).release());
    const std::u16string link = linkName.GetServerSQLText();
    {
        TtlMetadataObjectFetcherFromQuery f(context);
        // The comments are not joined in on this route, so LongDescriptionColumn stays unset for
        // objects read through a link.
        f.SQL = u"select * from all_tables@" + link + u" where " + kTablesPlaceholder;
        f.SchemaColumn = u"OWNER";
        f.NameColumn = u"TABLE_NAME";
        f.DefaultObjectClass = TtlMetadataKind::Table;
        OracleSystemSchemas(f, true);
        // The rewritten name is passed on, not the database argument, so a link given as a plain
        // name part is treated like one given as a link.
        if (!LoadObjects(f, container, filter, name.get()))
            return false;
    }
    TtlMetadataObjectFetcherFromQuery f(context);
    f.SQL = u"select * from all_views@" + link + u" where " + kViewsPlaceholder;
    f.SchemaColumn = u"OWNER";
    f.NameColumn = u"VIEW_NAME";
    f.DefaultObjectClass = TtlMetadataKind::View;
    OracleSystemSchemas(f, true);
    LoadObjects(f, container, filter, name.get());
    return true;
}

// Both name and owner are compared, because two schemas may each have a constraint of the same
// name. The list keeps ownership of the result. The pointer survives growth of the list, since the
// vector moves its unique_ptrs and not the constraints, but it ends with the list.
TtlConstraint* FindConstraint(TtlBaseSQLContext& context, const TtlConstraintsList& list,
                              const TastTokenIdentifier& name, const TastTokenIdentifier& owner)
{
    for (const auto& constraint : list)
        if (context.IdentifiersEqual(*constraint->ConstraintName, name) && context.IdentifiersEqual(*constraint->Owner, owner))
            return constraint.get();
    return nullptr;
}

// Works in three steps: read the constraints, hang the key columns on them, then match each
// foreign key (R) with the primary or unique key (P, U) it refers to. The filter and the database
// are not used, so the whole visible catalog is read, and the lookup of the key table in the
// container decides what is kept.
bool OracleLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                 const TtlMetadataFilter* /*filter*/, const TSQLQualifiedName* /*database*/)
{
    if (!UsableProvider(context) || !Queryable(context, u"all_constraints") || !Queryable(context, u"all_cons_columns"))
        return false;
    // Catalog names are wrapped as identifiers so that FindConstraint can compare them by the
    // context's rules instead of as raw text.
    auto identifier = [&](const std::u16string& text) { return TastTokenIdentifier::CreateWith(&context, true, text); };
    try {
        TtlConstraintsList constraints;
        {
            TDataSetPtr d = context.MetadataProvider()->OpenQuery(
                u"select owner,constraint_name,constraint_type,r_owner,r_constraint_name from all_constraints where "
                u"(constraint_type in ('R','P','U'))");
            TtlFetcherDataset data{d.get()};
            const int owner = data.RequiredColumn(u"Owner"), name = data.RequiredColumn(u"constraint_name"),
                      type = data.RequiredColumn(u"constraint_type"), rOwner = data.RequiredColumn(u"r_owner"),
                      rName = data.RequiredColumn(u"r_constraint_name");
            for (; !d->Eof(); d->Next()) {
                const std::u16string kind = data.Text(type);
                if (kind != u"R" && kind != u"P" && kind != u"U")
                    continue;
                auto c = std::make_unique<TtlConstraint>();
                c->Owner = identifier(data.Text(owner));
                c->ConstraintName = identifier(data.Text(name));
                c->ConstraintType = kind;
                // Set for P and U rows too, where the catalog has no referenced key. The last step
                // can therefore read the text of both identifiers without testing for nil.
                c->ReferencedOwner = identifier(data.Text(rOwner));
                c->ReferencedConstraintName = identifier(data.Text(rName));
                constraints.push_back(std::move(c));
            }
        }
        {
            // The order by is what brings the columns into key order. Nothing sorts them later,
            // and the last step pairs the columns of both keys by index, so position must stay in
            // the sort.
            TDataSetPtr d = context.MetadataProvider()->OpenQuery(
                u"select owner,constraint_name,table_name,column_name,position from all_cons_columns order by "
                u"owner,constraint_name,table_name,position");
            TtlFetcherDataset data{d.get()};
            const int owner = data.RequiredColumn(u"owner"), name = data.RequiredColumn(u"constraint_name"),
                      table = data.RequiredColumn(u"table_name"), column = data.RequiredColumn(u"column_name"),
                      position = data.RequiredColumn(u"position");
            for (; !d->Eof(); d->Next()) {
                // Oracle leaves the position null for columns of check constraints, which are no
                // part of a key. Skipping them also keeps std::stoi below from getting a text
                // without a number.
                if (IsNull(data.Value(position)))
                    continue;
                auto c = std::make_unique<TtlConstraintColumn>();
                c->Owner = identifier(data.Text(owner));
                c->ConstraintName = identifier(data.Text(name));
                // The lookup needs the constraints of the first step to be complete. Columns whose
                // constraint was not read there are dropped.
                TtlConstraint* constraint = FindConstraint(context, constraints, *c->ConstraintName, *c->Owner);
                if (constraint == nullptr)
                    continue;
                c->TableName = identifier(data.Text(table));
                c->ColumnName = identifier(data.Text(column));
                // std::stoi throws on text that is not a number; the catch at the end then turns
                // the whole call into false.
                c->Position = std::stoi(U8(data.Text(position)));
                constraint->Columns.push_back(std::move(c));
            }
        }
        // This cannot be merged into the reading loops: a foreign key may stand in the list before
        // the key it refers to, and the column counts are final only once both queries are done.
        for (const auto& foreign : constraints) {
            // P and U entries start no relation of their own; they serve as targets for the lookup
            // below.
            if (foreign->ConstraintType != u"R" || foreign->ReferencedOwner->Text().empty() ||
                foreign->ReferencedConstraintName->Text().empty())
                continue;
            TtlConstraint* referenced =
                FindConstraint(context, constraints, *foreign->ReferencedConstraintName, *foreign->ReferencedOwner);
            // A foreign key whose column count differs from its key's makes no relation.
            if (referenced == nullptr || foreign->Columns.empty() ||
                foreign->Columns.size() != referenced->Columns.size())
                continue;
            // front() is valid for both lists here: the foreign key has at least one column and
            // the referenced key has the same number.
            const TtlConstraintColumn& keyFirst = *referenced->Columns.front();
            // The relation is stored at the key table, so the objects must be loaded before the
            // relations. A foreign key whose key table is not in the container is passed over.
            TtlMetadataObject* key = container.FindObjectByParts(keyFirst.TableName.get(), keyFirst.Owner.get(), nullptr);
            if (key == nullptr)
                continue;
            TtlMetadataRelationsList& relations = key->GetRelations();
            // The relation is added first and filled in place; whether it was wanted is decided
            // after that. The child table and schema come from the first column, as the columns of
            // one constraint belong to one table.
            TtlMetadataRelation* relation = relations.AddNew();
            relation->SetChildName(foreign->Columns.front()->TableName.get());
            relation->SetChildSchema(foreign->Columns.front()->Owner.get());
            for (std::size_t i = 0; i < foreign->Columns.size(); ++i) {
                // Key and child fields are paired by index. If ORDER_ID, ORDER_LINE refer to ID,
                // LINE, the key fields become ID, LINE and the child fields ORDER_ID, ORDER_LINE,
                // in that order.
                relation->KeyFields().AddIdentifier(*referenced->Columns[i]->ColumnName);
                relation->ChildFields().AddIdentifier(*foreign->Columns[i]->ColumnName);
            }
            // The search can also hit the relation just added, so a hit counts as a duplicate only
            // if it stands earlier in the list. With an equal relation at 0 and the new one at 3,
            // 0 < 3 removes the new one; a hit at 3 is the relation itself and it stays. Loading
            // the same keys again thus adds nothing.
            const int equal = relations.IndexOfRelation(relation->KeyFields(), nullptr, &relation->ChildSchema(),
                                                        &relation->ChildName(), relation->ChildFields());
            if (equal >= 0 && equal < relations.IndexOf(relation))
                relations.Remove(relation);
        }
    } catch (const std::exception&) {
        // A failure in either read leaves the container untouched, since it is changed only in the
        // last loop. If that loop throws, the relations added before stay.
        return false;
    }
    return true;
}

// ---- Access

int MSAccessIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 3;
    try {
        // Dates between # marks are Access syntax. A server that rejects the literal raises an
        // error and ends up at 0.
        TDataSetPtr dataset = provider->OpenQuery(u"select #01/01/01# as AccessDate");
        const int column = dataset->FieldIndex("AccessDate");
        // A result without the requested alias is treated like a failed probe, not like an
        // unconfirmed one.
        if (column < 0)
            return 0;
        // The query ran, but there is no date to prove that the literal was understood. Eof is
        // tested first, so no value is read from an empty result.
        if (dataset->Eof() || IsNull(dataset->GetValue(column)))
            return 1;
        return 2;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- InterBase and Firebird

namespace {

// Shared by the InterBase and Firebird entry points. Tables, views and procedures are loaded in
// this order, each with its own fetcher, and the class comes from the pass rather than from a type
// column.
bool RdbLoadObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container, const TtlMetadataFilter* filter,
                    const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database) || !Queryable(context, u"rdb$relations"))
        return false;
    for (bool views : {false, true}) {
        TtlMetadataObjectFetcherFromQuery f(context);
        // The system tables hold names in fixed-length character columns padded with blanks, so an
        // untrimmed name would not equal the one used in a query.
        f.TrimValues = true;
        // A relation with a stored view definition in rdb$view_blr is a view; one where it is null
        // is a table. The loop value picks the matching half, so the two passes do not overlap.
        f.SQL = std::u16string(u"select rdb$relation_name table_name,rdb$system_flag table_system from rdb$relations "
                               u"where rdb$view_blr is ") +
                (views ? u"not null" : u"null");
        f.NameColumn = u"TABLE_NAME";
        f.SystemColumn = u"TABLE_SYSTEM";
        // Only the flag value 1 is set as the mark of a system object.
        f.SystemTrueValue = {TVariant(std::int64_t{1})};
        f.DefaultObjectClass = views ? TtlMetadataKind::View : TtlMetadataKind::Table;
        // Returning the loop variable covers both cases: when the table pass fails, views is false
        // and so is the answer; when the view pass fails, it is true, because the tables are
        // already loaded. The procedures are skipped in both cases.
        if (!LoadObjects(f, container, filter, database))
            return views;
    }
    // Procedures are an extra: neither a missing table nor a failed load changes the result.
    if (Queryable(context, u"RDB$PROCEDURES")) {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.TrimValues = true;
        f.SQL = u"select RDB$PROCEDURE_NAME as TABLE_NAME from RDB$PROCEDURES";
        f.NameColumn = u"TABLE_NAME";
        f.DefaultObjectClass = TtlMetadataKind::Procedure;
        LoadObjects(f, container, filter, database);
    }
    return true;
}

bool RdbLoadRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container, const TtlMetadataFilter* filter,
                      const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database) || !Queryable(context, u"rdb$indices") ||
        !Queryable(context, u"rdb$index_segments"))
        return false;
    TtlMetadataRelationsFetcherFromQuery f(context);
    f.TrimValues = true;
    // A foreign key is found through its index: RDB$FOREIGN_KEY of the child index (ct) names the
    // index of the referenced key (pt). The segments of both are paired by equal field position,
    // so a key of two columns gives two rows with the same two tables, and ORDINAL tells their
    // order. The query yields no owner, hence no schema columns are set.
    f.SQL = u"select pt.RDB$RELATION_NAME as PK_TABLE_NAME, pc.RDB$FIELD_NAME as PK_FIELD_NAME, ct.RDB$RELATION_NAME "
            u"as FK_TABLE_NAME, cc.RDB$FIELD_NAME as FK_FIELD_NAME, cc.RDB$FIELD_POSITION as ORDINAL from rdb$indices "
            u"pt, rdb$index_segments pc, rdb$indices ct, rdb$index_segments cc where "
            u"pt.RDB$INDEX_NAME=ct.RDB$FOREIGN_KEY and pc.RDB$INDEX_NAME=pt.RDB$INDEX_NAME and "
            u"cc.RDB$INDEX_NAME=ct.RDB$INDEX_NAME and pc.RDB$FIELD_POSITION=cc.RDB$FIELD_POSITION";
    f.KeyObjectColumn = u"PK_TABLE_NAME";
    f.KeyFieldsColumn = u"PK_FIELD_NAME";
    f.ChildObjectColumn = u"FK_TABLE_NAME";
    f.ChildFieldsColumn = u"FK_FIELD_NAME";
    f.OrdinalColumn = u"ORDINAL";
    return LoadRelations(f, container, filter, database);
}

} // namespace

int InterbaseIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    // The system table itself is the test: a server without rdb$relations rejects the query and
    // gets 0.
    return ProbeOpens(provider, u"select * from rdb$relations", 2);
}

// The probe cannot tell Firebird from InterBase: both claim the server, and the order in which
// a caller asks decides.
int FirebirdIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    return ProbeOpens(provider, u"select * from rdb$relations", 2);
}

// This and the three functions below exist so that each server has its own set of entry points.
// The work is in the shared Rdb functions, so a change there reaches both servers.
bool InterbaseLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                  const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    return RdbLoadObjects(context, container, filter, database);
}

bool FirebirdLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    return RdbLoadObjects(context, container, filter, database);
}

bool InterbaseLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                    const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    return RdbLoadRelations(context, container, filter, database);
}

bool FirebirdLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    return RdbLoadRelations(context, container, filter, database);
}

// ---- DB2

int DB2IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    // SYSIBM.SYSDUMMY1 is DB2's one-row table; a server that does not have it fails the query and
    // gets 0.
    return ProbeOpens(provider, u"select USER as USER_NAME from SYSIBM.SYSDUMMY1", 2);
}

std::unique_ptr<TSQLQualifiedName> DB2GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    if (!UsableProvider(context) || !Queryable(context, u"SYSIBM.SYSDUMMY1"))
        return nullptr;
    // CURRENT_SERVER is the name of the connected database. DB2Prefix compares it with the
    // requested one.
    return OnePartName(context,
                       OneValue(*context.MetadataProvider(), u"select CURRENT_SERVER as CATALOG_NAME from SYSIBM.SYSDUMMY1"),
                       false);
}

bool DB2GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!UsableProvider(context) || !Queryable(context, u"SYSIBM.SYSDUMMY1"))
        return false;
    TDataSetPtr dataset =
        context.MetadataProvider()->OpenQuery(u"select CURRENT SCHEMA as DEF_SCHEMA from SYSIBM.SYSDUMMY1");
    if (const std::optional<std::u16string> text = FirstValue(*dataset)) {
        auto* item = static_cast<TastTokenIdentifier*>(list.AddNew());
        item->SetText(*text);
        // Where identifiers are case-sensitive the name is marked as quoted, so that it keeps the
        // exact spelling the server gave.
        item->SetQuoted(IdentifiersCaseSensitive(context));
    }
    // Reached without a value too: the request then counts as handled with nothing added, unlike
    // the Oracle counterpart, which gives false.
    return true;
}

bool DB2GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database))
        return false;
    TtlMetadataSchemasFetcherFromQuery f(context);
    f.SQL = u"select SCHEMANAME as NAME from SYSCAT.SCHEMATA order by NAME";
    f.SchemaNameColumn = u"NAME";
    return LoadSchemas(f, list);
}

namespace {

// Gives the text to put before a catalog table, and only if another database is meant. With SAMPLE
// connected, a request for OTHER gives "OTHER." and so OTHER.sysibm.systables, while a request for
// SAMPLE or for no database gives an empty string.
std::u16string DB2Prefix(TtlBaseSQLContext& context, const TSQLQualifiedName* database)
{
    if (IsQualifiedNameEmpty(database))
        return {};
    std::unique_ptr<TSQLQualifiedName> current = DB2GetDefaultDatabaseName(context);
    // If the current database cannot be found out, the prefix stays empty and the connected
    // catalog is read. This test must come before SameAsCurrent, which gets the same pointer.
    if (IsQualifiedNameEmpty(current.get()) || SameAsCurrent(context, database, current.get()))
        return {};
    return SQLText(*database) + u".";
}

void DB2SystemSchemas(TtlBaseMetadataObjectsFetcher& f)
{
    f.AddSystemSchemas({u"syscat", u"sysfun", u"sysibm", u"sysstat", u"sysproc", u"systools", u"sysibmadm"});
}

} // namespace

bool DB2LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                            const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !Queryable(context, u"sysibm.systables"))
        return false;
    const std::u16string prefix = DB2Prefix(context, database);
    {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.TrimValues = true;
        // The inner select casts the columns and gives them the names that the outer conditions
        // and the settings below use. The three groups of type letters each have their own
        // placeholder, so a condition for views does not touch tables or aliases. "For fetch only"
        // declares the cursor read-only.
        f.SQL = u"select * from   (select     cast(creator as varchar(254)) as TABLE_SCHEMA,     cast(name as "
                u"varchar(254)) as TABLE_NAME,     cast(type as char(1)) as TABLE_TYPE,     cast(base_schema as "
                u"varchar(254)) as REF_TABLE_SCHEMA,     cast(base_name as varchar(254)) as REF_TABLE_NAME    from " +
                prefix + u"sysibm.systables) as q " + u"where (TABLE_TYPE in ('H','L','P','T','U'))and(" +
                kTablesPlaceholder + u") or" + u" (TABLE_TYPE in ('V','W','M','S'))and(" + kViewsPlaceholder +
                u") or" + u" (TABLE_TYPE in ('A','N'))and(" + kSynonymsPlaceholder + u") " + u"for fetch only";
        SetTypeColumns(f, u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE");
        // An alias row carries its target in base_schema and base_name; through these two columns
        // a row of type A becomes a synonym that knows its object.
        f.SynonymSchemaColumn = u"REF_TABLE_SCHEMA";
        f.SynonymObjectColumn = u"REF_TABLE_NAME";
        f.TableTypeValue = FetcherValue({"H", "L", "P", "N", "S", "T", "U"});
        f.ViewTypeValue = FetcherValue({"V", "W", "M"});
        f.SynonymTypeValue = FetcherValue({"A"});
        DB2SystemSchemas(f);
        // A false is possible only here, before anything is loaded; the routines below are an
        // extra and do not change the result.
        if (!LoadObjects(f, container, filter, database))
            return false;
    }
    if (Queryable(context, u"sysibm.sysroutines")) {
        TtlMetadataObjectFetcherFromQuery f(context);
        f.TrimValues = true;
        // Type F with function type T selects functions that return a table, the ones that can
        // stand in a from clause. They enter the container as procedures.
        f.SQL = std::u16string(u"select * from sysibm.sysroutines where routinetype = 'F' and function_type = 'T' and (") +
                kProceduresPlaceholder + u") " + u"FOR FETCH ONLY";
        f.SchemaColumn = u"ROUTINESCHEMA";
        f.NameColumn = u"ROUTINENAME";
        f.DefaultObjectClass = TtlMetadataKind::Procedure;
        DB2SystemSchemas(f);
        LoadObjects(f, container, filter, database);
    }
    return true;
}

bool DB2LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                              const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !Queryable(context, u"sysibm.sqlforeignkeys"))
        return false;
    TtlMetadataRelationsFetcherFromQuery f(context);
    // The condition drops a row only if schema, table and column are the same on both sides, that
    // is, a column referring to itself. A key from EMP.MGR to EMP.ID stays, since the column names
    // differ. The sort puts the rows of one pair of tables together in key_seq order.
    f.SQL = u"select * from " + DB2Prefix(context, database) + u"sysibm.sqlforeignkeys " +
            u"where pktable_schem<>fktable_schem or pktable_name<>fktable_name or pkcolumn_name<>fkcolumn_name " +
            u"order by pktable_schem, pktable_name, fktable_schem, fktable_name, key_seq " + u"for fetch only";
    f.KeySchemaColumn = u"PKTABLE_SCHEM";
    f.KeyObjectColumn = u"PKTABLE_NAME";
    f.KeyFieldsColumn = u"PKCOLUMN_NAME";
    f.ChildSchemaColumn = u"FKTABLE_SCHEM";
    f.ChildObjectColumn = u"FKTABLE_NAME";
    f.ChildFieldsColumn = u"FKCOLUMN_NAME";
    f.OrdinalColumn = u"KEY_SEQ";
    return LoadRelations(f, container, filter, database);
}

// ---- Sybase

namespace {

// False means either that no word was found or that the question could not be put: exceptions are
// swallowed, so callers can try one probe after the other.
bool FirstTextContains(TtlBaseMetadataProvider* provider, std::u16string_view sql,
                       std::initializer_list<std::u16string_view> words)
{
    // Needed because SybaseLoadMetadataRelations asks for the server kind before it checks the
    // provider.
    if (provider == nullptr)
        return false;
    try {
        TDataSetPtr dataset = provider->OpenQuery(sql);
        const std::u16string text = FirstText(*dataset);
        // One matching word is enough, and case matters.
        for (std::u16string_view word : words)
            if (text.find(word) != std::u16string::npos)
                return true;
    } catch (const std::exception&) {
    }
    return false;
}

} // namespace

bool SybaseIsSQLAnywhere(TtlBaseMetadataProvider* provider)
{
    // Either name in the company text is accepted. A server that does not know xp_msver raises an
    // error, which comes back as false.
    return FirstTextContains(provider, u"select xp_msver('CompanyName')", {u"Sybase", u"iAnywhere"});
}

bool SybaseIsASE(TtlBaseMetadataProvider* provider)
{
    return FirstTextContains(provider, u"select @@version", {u"Adaptive Server Enterprise"});
}

int SybaseIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    if (!UsableProvider(provider))
        return 3;
    // The second probe is sent only if the first one fails. The helpers do not tell a failed query
    // from a wrong answer, so both give 0 and there is no 1 here.
    return SybaseIsSQLAnywhere(provider) || SybaseIsASE(provider) ? 2 : 0;
}

std::unique_ptr<TSQLQualifiedName> SybaseGetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    if (!UsableProvider(context))
        return nullptr;
    // DB_ID() without an argument stands for the current database.
    return OnePartName(context, OneValue(*context.MetadataProvider(), u"select cast(DB_NAME(DB_ID()) as varchar(255))"),
                       false);
}

bool SybaseGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (context.MetadataProvider() == nullptr)
        return false;
    // Tells whether the list has grown, which is also the result: false sends the request on to
    // the fallback.
    bool added = false;
    try {
        if (const auto user = OneValue(*context.MetadataProvider(), u"select cast(user_name() as varchar(255))")) {
            list.AddIdentifierText(*user);
            added = true;
        }
        // The user comes first and dbo second. If the user is dbo, the list contains it by now and
        // it is not added twice. An exception in the user query skips this step as well and leaves
        // added at false.
        if (!list.ContainsText(u"dbo")) {
            list.AddIdentifierText(u"dbo");
            added = true;
        }
    } catch (const std::exception&) {
    }
    return added;
}

bool SybaseGetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list)
{
    if (!UsableProvider(context))
        return false;
    try {
        // Connecting happens inside the try, so a failed connection gives false instead of an
        // exception. Once the fetcher has run, the answer is true even if it found no database.
        context.MetadataProvider()->Connect();
        TtlMetadataDatabasesFetcherFromQuery f(context);
        f.SQL = u"exec sp_databases";
        f.DatabaseColumn = u"DATABASE_NAME";
        f.LoadDatabases(list);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SybaseLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context))
        return false;
    TtlMetadataObjectFetcherFromQuery f(context);
    // A stored procedure has no where clause to hold a placeholder, so the filter is only handed
    // to LoadObjects. For another database its own copy is called: a database sales gives "exec
    // sales.dbo.sp_tables".
    f.SQL = IsQualifiedNameEmpty(database) ? std::u16string(u"exec dbo.sp_tables")
                                           : u"exec " + SQLText(*database) + u".dbo.sp_tables";
    SetTypeColumns(f, u"TABLE_OWNER", u"TABLE_NAME", u"TABLE_TYPE");
    // The class is decided by the whole TABLE_TYPE text, so "SYSTEM TABLE" and "TABLE" need
    // separate settings. This is what marks system objects, along with the schemas below.
    f.TableTypeValue = FetcherValue({"TABLE"});
    f.SystemTableTypeValue = FetcherValue({"SYSTEM TABLE"});
    f.ViewTypeValue = FetcherValue({"VIEW"});
    f.SystemViewTypeValue = FetcherValue({"SYSTEM VIEW"});
    f.AddSystemSchemas({u"sys", u"rs_systabgroup"});
    return LoadObjects(f, container, filter, database);
}

bool SybaseLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // The kind of server is needed first, because the two have different catalogs and so different
    // queries. The ASE probe is sent only if the first one says no; if neither matches, there is
    // no query to run.
    const bool anywhere = SybaseIsSQLAnywhere(context.MetadataProvider());
    if (!anywhere && !SybaseIsASE(context.MetadataProvider()))
        return false;
    if (!UsableProvider(context))
        return false;
    std::u16string db;
    if (!IsQualifiedNameEmpty(database)) {
        std::unique_ptr<TSQLQualifiedName> current = SybaseGetDefaultDatabaseName(context);
        // db stays empty when no database is named, when the current one is unknown and when both
        // are the same. Only another database gets named in the SQL.
        if (!IsQualifiedNameEmpty(current.get()) && !SameAsCurrent(context, database, current.get()))
            db = SQLText(*database);
    }
    // The dot belongs to the prefix, so an empty one leaves no stray dot: "SYS.SYSFKCOL" without a
    // database, "sales.SYS.SYSFKCOL" with sales.
    const std::u16string prefix = db.empty() ? db : db + u".";
    TtlMetadataRelationsFetcherFromQuery f(context);
    f.KeySchemaColumn = u"PK_SCHEMA_NAME";
    f.KeyObjectColumn = u"PK_TABLE_NAME";
    f.KeyFieldsColumn = u"PK_FIELD_NAME";
    f.ChildSchemaColumn = u"FK_SCHEMA_NAME";
    f.ChildObjectColumn = u"FK_TABLE_NAME";
    f.ChildFieldsColumn = u"FK_FIELD_NAME";
    // Two foreign keys may link the same two tables; the key's id keeps their columns from being
    // merged into one relation.
    f.GroupColumn = u"FOREIGN_KEY_ID";
    if (anywhere) {
        // Gives one row for each pair of columns. SYSCOLUMN, SYSTABLE and SYSUSERPERM are each
        // joined twice, once for the key side (pk) and once for the child side (fk), to turn ids
        // into names.
        f.SQL = WideStringReplaceText(
            u"select   pktbluser.user_name as PK_SCHEMA_NAME, pktbl.table_name as PK_TABLE_NAME, pkcol.column_name as "
            u"PK_FIELD_NAME,   fktbluser.user_name as FK_SCHEMA_NAME, fktbl.table_name as FK_TABLE_NAME, "
            u"fkcol.column_name as FK_FIELD_NAME,   fkcols.foreign_key_id as FOREIGN_KEY_ID from SYSFOREIGNKEY fk   "
            u"inner join %0:sSYS.SYSFKCOL fkcols on fk.foreign_table_id=fkcols.foreign_table_id and "
            u"fk.foreign_key_id=fkcols.foreign_key_id   inner join %0:sSYS.SYSCOLUMN pkcol on "
            u"fk.primary_table_id=pkcol.table_id and fkcols.primary_column_id=pkcol.column_id   inner join "
            u"%0:sSYS.SYSCOLUMN fkcol on fk.foreign_table_id=fkcol.table_id and fkcols.foreign_column_id "
            u"=fkcol.column_id   inner join %0:sSYS.SYSTABLE pktbl on fk.primary_table_id=pktbl.table_id   inner join "
            u"%0:sSYS.SYSUSERPERM pktbluser on pktbluser.user_id=pktbl.creator   inner join %0:sSYS.SYSTABLE fktbl on "
            u"fk.foreign_table_id=fktbl.table_id   inner join %0:sSYS.SYSUSERPERM fktbluser on "
            u"fktbluser.user_id=fktbl.creator order by fk.foreign_table_id, fk.foreign_key_id",
            u"%0:s", prefix, rfReplaceAll);
    } else {
        // Set for this branch only, as the query above returns no database names. Here a reference
        // records the database of both sides.
        f.KeyDatabaseColumn = u"PK_DATABASE_NAME";
        f.ChildDatabaseColumn = u"FK_DATABASE_NAME";
        // A row of sysreferences holds the column numbers of a key side by side, in refkey1,
        // refkey2 and so on, with the child's in fokey1, fokey2. Each branch of the union turns
        // one such pair into a row and drops it when the child number is 0, so a key of two
        // columns yields rows from the first two branches.
        std::u16string sql = WideStringReplaceText(
            u"select     pk_table_id,     pk_database_name = isnull(db_name(r.pk_database_id), '%1:s'),     "
            u"pk_schema_name = user_name(pko.uid),     pk_table_name = object_name(r.pk_table_id, r.pk_database_id),  "
            u"   pk_field_name = col_name(r.pk_table_id,r.pk_field_id,r.pk_database_id),     fk_table_id,     "
            u"fk_database_name = isnull(db_name(r.fk_database_id), '%1:s'),     fk_schema_name = user_name(fko.uid),  "
            u"   fk_table_name = object_name(r.fk_table_id, r.fk_database_id),     fk_field_name = "
            u"col_name(r.fk_table_id,r.fk_field_id,r.fk_database_id),     foreign_key_id from     (         select "
            u"pk_database_id = pmrydbid,             pk_table_id = reftabid,             pk_field_id=refkey1,          "
            u"   fk_database_id = frgndbid,             fk_table_id = tableid,             fk_field_id=fokey1,       "
            u"      foreign_key_id=constrid         from %0:sdbo.sysreferences         where fokey1!=0         union "
            u"        select pmrydbid, reftabid, refkey2, frgndbid, tableid, fokey2, constrid         from "
            u"%0:sdbo.sysreferences         where fokey2!=0         union         select pmrydbid, reftabid, refkey3, "
            u"frgndbid, tableid, fokey3, constrid         from %0:sdbo.sysreferences         where fokey3!=0         "
            u"union         select pmrydbid, reftabid, refkey4, frgndbid, tableid, fokey4, constrid         from "
            u"%0:sdbo.sysreferences         where fokey4!=0     ) r,     %0:sdbo.sysobjects pko,     "
            u"%0:sdbo.sysobjects fko where (r.pk_table_id=pko.id) and (r.fk_table_id=fko.id) order by pk_table_id, "
            u"fk_table_id, foreign_key_id",
            u"%0:s", prefix, rfReplaceAll);
        // The placeholder is replaced together with its quotes, because CatalogStringLiteral
        // brings its own and doubles those inside the text. With sales, isnull falls back to
        // 'sales' when db_name finds no name; with an empty db it falls back to ''.
        f.SQL = WideStringReplaceText(sql, u"'%1:s'", CatalogStringLiteral(db), rfReplaceAll);
    }
    return LoadRelations(f, container, filter, database);
}

// ---- Informix

// 2 like the other probes: a mere 1 would leave the server unclaimed by detection.
int InformixIsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    return ProbeOpens(provider, u"select * from systables", 2);
}

TtlMetadataObjectClass TtlIfxSQLMetadataObjectFetcherFromQuery::GetObjectClass()
{
    const std::u16string type = VariantText(GetTypeValue());
    if (type == u"T")
        return TtlMetadataKind::Table;
    if (type == u"V" || type == u"S")
        return TtlMetadataKind::View;
    // Other type letters are left to the base class and its settings.
    return TtlMetadataObjectFetcherFromQuery::GetObjectClass();
}

bool InformixLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // systables describes the connected database, so a request that names one is not handled here.
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database) || !Queryable(context, u"systables"))
        return false;
    TtlIfxSQLMetadataObjectFetcherFromQuery f(context);
    f.TrimValues = true;
    f.SQL = u"select tabname as TABLE_NAME, owner as TABLE_OWNER, tabtype as TABLE_TYPE from systables";
    // No table or view type values are set, since GetObjectClass of this fetcher reads the letters
    // T, V and S itself.
    SetTypeColumns(f, u"TABLE_OWNER", u"TABLE_NAME", u"TABLE_TYPE");
    f.AddSystemSchemas({u"INFORMIX"});
    return LoadObjects(f, container, filter, database);
}

bool InformixLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    if (!UsableProvider(context) || !IsQualifiedNameEmpty(database))
        return false;
    // These are the five tables the join below reads. The first one that cannot be queried ends
    // the call with false before the join is tried.
    for (const char16_t* table : {u"syscolumns", u"systables", u"sysconstraints", u"sysreferences", u"sysindexes"})
        if (!Queryable(context, table))
            return false;
    TtlMetadataRelationsFetcherFromQuery f(context);
    f.TrimValues = true;
    // systables and syscolumns are each read twice: t and c are the child side, n and p the key
    // side. The constraint s picks the foreign keys by type R, and r leads from it to the key
    // table through ptabid.
    f.SQL = u"select  n.owner as PK_SCHEMA_NAME,  n.tabname as PK_TABLE_NAME,  p.colname as PK_FIELD_NAME,  t.owner as "
            u"FK_SCHEMA_NAME,  t.tabname as FK_TABLE_NAME,  c.colname as FK_FIELD_NAME,  p.colno as ORDINAL from "
            u"syscolumns c,  systables t,  sysconstraints s,  sysreferences r,  systables n,  sysindexes i,  syscolumns "
            u"p where t.tabid = c.tabid  AND t.tabid = s.tabid  AND s.constrtype = 'R'  AND i.idxname = s.idxname  AND "
            u"i.part1 = c.colno  AND r.constrid = s.constrid  AND p.tabid = r.ptabid  AND p.colno = 1  AND n.tabid = "
            u"r.ptabid ORDER BY t.tabname";
    f.KeySchemaColumn = u"PK_SCHEMA_NAME";
    f.KeyObjectColumn = u"PK_TABLE_NAME";
    f.KeyFieldsColumn = u"PK_FIELD_NAME";
    f.ChildSchemaColumn = u"FK_SCHEMA_NAME";
    f.ChildObjectColumn = u"FK_TABLE_NAME";
    f.ChildFieldsColumn = u"FK_FIELD_NAME";
    f.OrdinalColumn = u"ORDINAL";
    return LoadRelations(f, container, filter, database);
}

} // namespace orvex
