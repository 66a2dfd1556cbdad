// How FROM sources learn their columns: from a WITH item, a metadata object, a derived table's
// first SELECT block or a probe query.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Statistics.h"
#include "querybuilder/core/metadata/Metadata.h"

namespace orvex {

namespace {

// Fills the column lists of FROM sources and counts the database objects and columns that bound
// names use. A source copies its columns from a definition already at hand where it can, and
// otherwise sends a probe query through the context; an offline container rules out both fetching
// and probing. Loading a FROM object also marks each column with its origin, and
// CountLocalStatistics later merges those marks into the statistics of the names that refer to it.
// Fields therefore have to be loaded before statistics are counted, or a column is recorded by
// name only.
bool ContainerOffline(TtlBaseSQLContext* context)
{
    // A missing context or container counts as online, so only a container that says so itself
    // blocks fetching.
    TtlMetadataContainer* container = context != nullptr ? context->MetadataContainer() : nullptr;
    return container != nullptr && container->Offline();
}

} // namespace

// The remembered pointer is handed out only while the context's container still contains the
// object; after its removal callers get null and go on as for an unknown object.
TtlMetadataObject* TSQLFromSource::GetMetadataObject() const
{
    TtlMetadataContainer* container = Context() != nullptr ? Context()->MetadataContainer() : nullptr;
    return FMetadataObject != nullptr && container != nullptr && container->Contains(FMetadataObject) ? FMetadataObject
                                                                                                       : nullptr;
}

void TSQLFromSource::SetFields(const TtlMetadataFieldsList& list)
{
    // Guards against assigning the list to itself.
    if (&list != FFields.get())
        FFields->Assign(list);
}

std::u16string TSQLFromSource::GetSourceSQLText(TSQLBuilder& builder)
{
    builder.BeginBuild();
    // Ends the build on every way out, exceptions included. The returned text is built before this
    // destructor runs, so it is taken while the build is still open.
    struct TEnd {
        TSQLBuilder& Builder;
        ~TEnd() { Builder.EndBuild(); }
    } end{builder};
    BuildSourceSQL(builder, builder.MainQueryFormat());
    return builder.Text();
}

void TSQLFromSource::LoadFieldsByProbe()
{
    // Cleared first, so each early return below leaves an empty list and not the columns of an
    // earlier load.
    FFields->Clear();
    TtlBaseSQLContext* context = Context();
    if (ContainerOffline(context))
        return;
    const std::u16string source = GetSourceSQLText(context->SQLBuilderServer());
    if (source.empty() || context->SyntaxProvider() == nullptr)
        return;
    context->LoadFieldsOfQuery(context->SyntaxProvider()->GetFieldsProbeSQL(u"", source), *FFields);
}

// The default for sources without a rule of their own. The WITH items and outer sources passed in
// are not used.
void TSQLFromSource::LoadFields(const std::vector<TSQLWithClauseItem*>&, const std::vector<TSQLFromSource*>&)
{
    LoadFieldsByProbe();
}

void TSQLFromObject::LoadFields(const std::vector<TSQLWithClauseItem*>&, const std::vector<TSQLFromSource*>&)
{
    // Field loading of a FROM object never fails its caller: what cannot be loaded stays empty.
    try {
        Fields().Clear();
        // A WITH item is tried before the metadata object, so its result columns are used even if
        // a metadata object is bound as well.
        if (WithItem != nullptr) {
            SetFields(static_cast<TSQLWithClauseItem*>(WithItem)->ResultFields());
            return;
        }
        if (TtlMetadataObject* object = GetMetadataObject()) {
            // Offline, an object that has not been loaded is used as it stands, with whatever
            // columns it holds.
            if (!object->GetFields().Loaded && !ContainerOffline(Context()))
                object->EnsureFieldsLoaded();
            SetFields(object->GetFields());
            for (int i = 0; i < Fields().Count(); ++i) {
                TtlMetadataField* field = Fields().Items(i);
                // Marks each copied column with the object it came from. The object's own field is
                // looked up by the same index, which relies on the copy keeping the order of the
                // list.
                field->StatsObjects().AddUsage(object, &object->QualifiedName(), nullptr);
                field->StatsColumns().AddUnique(object, &object->QualifiedName(), object->GetFields().Items(i),
                                                &field->Name());
            }
            return;
        }
        // No definition is known, so the server is asked. The columns are then marked with the
        // name as written in the query and no metadata object.
        LoadFieldsByProbe();
        for (int i = 0; i < Fields().Count(); ++i) {
            TtlMetadataField* field = Fields().Items(i);
            field->StatsObjects().AddUsage(nullptr, Name(), nullptr);
            field->StatsColumns().AddUnique(nullptr, Name(), field, &field->Name());
        }
    } catch (const std::exception&) {
        // Drops columns that were loaded before the failure, so the list is not left half filled.
        Fields().Clear();
    }
}

void TSQLFromQuery::LoadFields(const std::vector<TSQLWithClauseItem*>&, const std::vector<TSQLFromSource*>&)
{
    // A statement the query model stands in for has no blocks to read: the columns the model
    // gave the source stay.
    if (Statement() != nullptr && Statement()->InheritsFrom(TSQLSubSelectStatementProxy::Class))
        return;
    Fields().Clear();
    // The first SELECT block gives the derived table its columns; without a block the list stays
    // empty.
    if (TSQLSubQuerySelectExpression* block = FirstSelectBlock(Statement()))
        SetFields(block->ResultFields());
}

void TSQLFromGroup::LoadFields(const std::vector<TSQLWithClauseItem*>&, const std::vector<TSQLFromSource*>&)
{
    // A group offers no columns of its own.
    Fields().Clear();
}

// Gives the name without arguments; LoadFields adds its own argument list for the probe.
std::u16string TSQLFromFunction::GetNameSQLText(TSQLBuilder& builder)
{
    builder.BeginBuild();
    struct TEnd {
        TSQLBuilder& Builder;
        ~TEnd() { Builder.EndBuild(); }
    } end{builder};
    BuildNameSQL(builder, builder.MainQueryFormat());
    return builder.Text();
}

void TSQLFromFunction::LoadFields(const std::vector<TSQLWithClauseItem*>&, const std::vector<TSQLFromSource*>&)
{
    TtlBaseSQLContext* context = Context();
    TtlMetadataObject* object = GetMetadataObject();
    const bool offline = ContainerOffline(context);
    // The object serves if its columns are loaded or can still be loaded online. An unloaded
    // object in an offline container ends with an empty list below. Unlike the FROM object, this
    // method catches nothing, so a failed fetch reaches the caller.
    if (object != nullptr && (object->GetFields().Loaded || !offline)) {
        object->EnsureFieldsLoaded();
        SetFields(object->GetFields());
        return;
    }
    Fields().Clear();
    // Offline, nothing is fetched from the server.
    if (offline || context->SyntaxProvider() == nullptr)
        return;
    // The probe needs the right number of arguments but not their values: three arguments give
    // "null,null,null", and none gives an empty pair of parentheses.
    std::u16string arguments;
    const int count = Arguments() != nullptr ? Arguments()->Count() : 0;
    for (int i = 0; i < count; ++i)
        arguments += i == 0 ? u"null" : u",null";
    const std::u16string name = GetNameSQLText(context->SQLBuilderServer());
    context->LoadFieldsOfQuery(context->SyntaxProvider()->GetFieldsProbeSQL(u"", name + u"(" + arguments + u")"), Fields());
    if (object != nullptr) {
        object->SetFields(Fields());
        if (object->Kind() == TtlMetadataKind::Procedure && count > 0) {
            TtlMetadataParametersList& parameters = static_cast<TtlMetadataProcedure*>(object)->Parameters();
            TtlUpdateScope scope(parameters);
            parameters.Clear();
            for (int i = 0; i < count; ++i)
                parameters.AddNew();
        }
    }
}

std::unique_ptr<TSQLFromObject> CreateFromObjectForMetadataObject(TtlBaseSQLContext* context,
                                                                  TtlMetadataObject& object,
                                                                  const TastTokenIdentifier* alias)
{
    auto source = NewNode<TSQLFromObject>(context);
    auto name = NewNode<TSQLDatabaseObject>(context);
    // An alternative name stands for the whole qualified name, so neither the name parts nor the
    // database link are added beside it.
    if (!object.AltName().empty()) {
        name->AddPart(object.AltName(), false);
    } else {
        name->InsertNameParts(object.QualifiedName());
        // Cloned so that the new source has its own link node and the metadata object keeps its
        // own. The alias below is cloned for the same reason.
        if (object.QualifiedName().DatabaseLink() != nullptr)
            name->SetDatabaseLink(object.QualifiedName().DatabaseLink()->Clone(context));
    }
    source->SetName(std::move(name));
    // Passes a plain pointer: the source refers to the object but does not take it over from the
    // container.
    source->SetMetadataObject(&object);
    if (alias != nullptr) {
        auto a = NewNode<TSQLAliasObjectAlias>(context);
        a->SetAlias(alias->Clone(context));
        source->SetAlias(std::move(a));
    }
    return source;
}

// ---- statistics of bound names

namespace {
// Objects and functions have a name to report; other sources, and a null source, give null.
TSQLDatabaseObject* SourceName(TSQLFromSource* source)
{
    if (source != nullptr && source->InheritsFrom(TSQLFromObject::Class))
        return static_cast<TSQLFromObject*>(source)->Name();
    if (source != nullptr && source->InheritsFrom(TSQLFromFunction::Class))
        return static_cast<TSQLFromFunction*>(source)->Name();
    return nullptr;
}
} // namespace

// Returns how many entries were added, so callers can sum the results. Derived tables, groups and
// a null source add nothing here.
int AddSourceStatistics(TtlStatsObjects& statistics, TSQLFromSource* source)
{
    if (source == nullptr)
        return 0;
    if (source->InheritsFrom(TSQLFromObject::Class)) {
        auto* object = static_cast<TSQLFromObject*>(source);
        if (object->WithItem != nullptr) {
            // The item's own statistics are merged in, so the objects behind the WITH query are
            // counted and not the item's name.
            TtlStatsObjects* item = object->WithItem->StatsObjects();
            return item != nullptr ? statistics.Merge(*item) : 0;
        }
        if (TtlMetadataObject* metadata = object->GetMetadataObject())
            return statistics.AddUsage(metadata, &metadata->QualifiedName(), object->Alias()) ? 1 : 0;
        return statistics.AddUsage(nullptr, object->Name(), object->Alias()) ? 1 : 0;
    }
    if (source->InheritsFrom(TSQLFromFunction::Class))
        return statistics.AddUsage(nullptr, SourceName(source), source->Alias()) ? 1 : 0;
    return 0;
}

int TSQLDatabaseObject::CountLocalStatistics()
{
    // The base count comes first; an unbound name has a null source, which adds 0.
    const int added = TSQLQualifiedName::CountLocalStatistics();
    return added + AddSourceStatistics(*StatsObjects(), FSource);
}

int TSQLObjectColumn::CountLocalStatistics()
{
    int added = TSQLQualifiedName::CountLocalStatistics();
    if (FSource == nullptr)
        return added;
    added += AddSourceStatistics(*StatsObjects(), FSource);
    // Looks this column up among the source's fields; a negative index means the source does not
    // list it.
    const int index = FSource->Fields().IndexOf(*this);
    if (index >= 0) {
        TtlMetadataField* field = FSource->Fields().Items(index);
        // Brings in the origin marks LoadFields put on the field, so a column read through a
        // derived table can be traced to the object below it.
        added += StatsObjects()->Merge(field->StatsObjects());
        added += StatsColumns()->Merge(field->StatsColumns());
    } else {
        // The column is still recorded, under the source's name where it has one, but without a
        // metadata object or field.
        added += StatsColumns()->AddUnique(nullptr, SourceName(FSource), nullptr, this);
    }
    return added;
}

} // namespace orvex
