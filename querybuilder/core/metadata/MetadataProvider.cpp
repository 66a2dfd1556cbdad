// The metadata provider base: opening catalog queries with one error form, the connected state,
// and field loading from the column definitions of probe queries.
#include "querybuilder/core/metadata/MetadataProvider.h"

#include "platform/base/Utf.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"

namespace orvex {

std::u16string QueryErrorText(std::u16string_view sql, std::u16string_view message)
{
    return QBFormat(u"Error executing query:\r%s\rMessage:\r%s", {sql, message});
}

std::u16string VariantText(const TVariant& value)
{
    // Null gives an empty text, so a caller that must tell null from an empty string has to test
    // the value first.
    if (IsNull(value))
        return {};
    if (const auto* text = std::get_if<std::string>(&value))
        return Utf8ToUtf16(*text);
    return Utf8ToUtf16(VariantToText(value));
}

// The destructors of derived classes have already run when the event fires. Handlers therefore
// reach the base versions of virtual methods and must not ask for a data set, as
// CreateQueryDataset is pure here.
TtlBaseMetadataProvider::~TtlBaseMetadataProvider()
{
    FDestroyEvent.Fire(this);
}

void TtlBaseMetadataProvider::Connect()
{
    if (GetConnected())
        return;
    if (OnBeforeConnect)
        OnBeforeConnect(this);
    // If DoConnect throws, OnAfterConnect is not fired and the exception goes to the caller.
    DoConnect();
    if (OnAfterConnect)
        OnAfterConnect(this);
}

// Goes straight to CreateQueryDataset, without the BeforeExecute and Connect calls that
// MakeDataset makes for OpenQuery and PrepareQuery.
void TtlBaseMetadataProvider::ExecSQL(std::u16string_view sql)
{
    TDataSetPtr dataset = CreateQueryDataset(sql);
    dataset->Open();
}

namespace {

TDataSetPtr MakeDataset(TtlBaseMetadataProvider& provider, std::u16string_view sql, bool open)
{
    // BeforeExecute runs ahead of the connection test, so what it does to the connected state is
    // seen by that test. Both calls stand outside the try: their exceptions keep their own type
    // and text, and only creating and opening the data set get the query error form.
    provider.BeforeExecute();
    if (!provider.GetConnected())
        provider.Connect();
    TDataSetPtr dataset;
    try {
        dataset = provider.CreateQueryDataset(sql);
        if (open)
            dataset->Open();
    } catch (const std::exception& e) {
        // Frees a data set that was created but failed to open before the new error is built.
        dataset.reset();
        throw EtlQueryBuilderError(U8(QueryErrorText(sql, Utf8ToUtf16(e.what()))));
    }
    return dataset;
}

// Carries the column name over without quotes, unlike ApplyFieldDef, which sets a quoted one.
// LoadQueryFields uses this form.
TtlFieldDef ToMetadataFieldDef(const TFieldDef& definition)
{
    TtlFieldDef def;
    def.Name = Utf8ToUtf16(definition.Name);
    def.DataType = definition.DataType;
    def.Size = static_cast<int>(definition.Size);
    def.Precision = definition.Precision;
    def.Required = definition.Required;
    def.ReadOnly = definition.ReadOnly;
    return def;
}

// The name between the dialect's identifier quotes, a closing quote inside it doubled.
std::u16string QuotedKey(TtlBaseSQLContext& context, std::u16string_view name)
{
    TtlBaseSyntaxProvider* provider = context.SyntaxProvider();
    // Without a syntax provider the double quote serves on both sides.
    const std::u16string begin = provider != nullptr ? provider->GetIdentQuoteBegin() : u"\"";
    const std::u16string end = provider != nullptr ? provider->GetIdentQuoteEnd() : u"\"";
    std::u16string key = begin;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // With brackets as quotes, a]b becomes [a]]b]. The empty test matters: an empty closing
        // quote would match at every position, the step below would cancel the loop's increment,
        // and the loop would not end.
        if (!end.empty() && name.compare(i, end.size(), end) == 0) {
            key += end;
            key += end;
            // Skips the rest of a quote longer than one character; the loop's own increment covers
            // the last one.
            i += end.size() - 1;
        } else {
            key += name[i];
        }
    }
    return key + end;
}

} // namespace

TDataSetPtr TtlBaseMetadataProvider::OpenQuery(std::u16string_view sql)
{
    return MakeDataset(*this, sql, true);
}

TDataSetPtr TtlBaseMetadataProvider::PrepareQuery(std::u16string_view sql)
{
    return MakeDataset(*this, sql, false);
}

void TtlBaseMetadataProvider::GetDatabasesList(TtlBaseSQLContext& /*context*/, TSQLQualifiedNamesList& list)
{
    // The base has no databases to offer, and clearing keeps entries from an earlier call from
    // passing as its answer. The two methods below do the same for schemas.
    list.Clear();
}

void TtlBaseMetadataProvider::GetSchemasList(TtlBaseSQLContext& /*context*/, TSQLIdentifiersCollection& list,
                                             const TSQLQualifiedName* /*database*/)
{
    list.Clear();
}

void TtlBaseMetadataProvider::GetDefaultSchemaNames(TtlBaseSQLContext& /*context*/, TSQLIdentifiersCollection& list)
{
    list.Clear();
}

// The base version always throws, so a provider that lists objects has to override it.
// LoadMetadataRelations, by contrast, does nothing in the base and may be left alone.
void TtlBaseMetadataProvider::LoadMetadataObjects(TtlBaseSQLContext& /*context*/, TtlMetadataContainer& /*container*/,
                                                  const TtlMetadataFilter* /*filter*/, const TSQLQualifiedName* database)
{
    if (database == nullptr || database->PartCount() == 0)
        throw Exception("Automatic loading of metadata is not supported by this metadata provider");
    throw Exception(U8(QBFormat(u"Automatic loading of metadata is not supported for database %s by this metadata provider",
                                {const_cast<TSQLQualifiedName*>(database)->GetSQLText()})));
}

// The syntax provider comes here only after CanExecuteSQL answered false, and then this version
// does nothing. A provider without SQL overrides it to deliver fields; the query step serves other
// callers. The view and synonym versions work the same way.
void TtlBaseMetadataProvider::LoadTableFields(TtlBaseSQLContext& context, TtlMetadataTable& table)
{
    if (CanExecuteSQL())
        LoadTableFieldsByQuery(context, table);
}

void TtlBaseMetadataProvider::LoadViewFields(TtlBaseSQLContext& context, TtlMetadataView& view)
{
    if (CanExecuteSQL())
        LoadViewFieldsByQuery(context, view);
}

void TtlBaseMetadataProvider::LoadProcedureFields(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure)
{
    if (!CanExecuteSQL())
        return;
    TtlUpdateScope scope(procedure);
    LoadProcedureParameters(context, procedure);
    LoadProcedureFieldsByQuery(context, procedure);
}

void TtlBaseMetadataProvider::LoadSynonymFields(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym)
{
    if (CanExecuteSQL())
        LoadSynonymFieldsByQuery(context, synonym);
}

// Each object kind has its own virtual query step, so a provider can replace one of them; in the
// base all four end in LoadObjectFieldsByFieldDefs.
void TtlBaseMetadataProvider::LoadTableFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataTable& table)
{
    LoadObjectFieldsByFieldDefs(context, table);
}

void TtlBaseMetadataProvider::LoadViewFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataView& view)
{
    LoadObjectFieldsByFieldDefs(context, view);
}

void TtlBaseMetadataProvider::LoadProcedureFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure)
{
    LoadObjectFieldsByFieldDefs(context, procedure);
}

void TtlBaseMetadataProvider::LoadSynonymFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym)
{
    LoadObjectFieldsByFieldDefs(context, synonym);
}

void ApplyFieldDef(TtlBaseSQLContext& context, TtlMetadataField& field, const TFieldDef& definition, bool isNew)
{
    TtlUpdateScope scope(field);
    // The name is quoted just as in the lookup of LoadObjectFieldsByFieldDefs. An existing field
    // keeps the name it was found by.
    if (isNew)
        field.SetNameStr(QuotedKey(context, Utf8ToUtf16(definition.Name)));
    field.FieldType = definition.DataType;
    // Only a zero size is filled in, so a size from the catalog stays, while the type above is
    // always taken from the definition.
    if (field.Size == 0)
        field.Size = static_cast<std::int32_t>(definition.Size);
    // A column definition's precision counts the digits after the point: the field's scale
    // (its precision, all digits, the definition does not give).
    if (field.Scale == 0 && field.Precision == 0 && (definition.DataType == ftBCD || definition.DataType == ftFMTBcd))
        field.Scale = definition.Precision;
    // A field the catalog marked not nullable stays so even if the definition does not say
    // Required, as a definition may know less than the catalog.
    if (isNew || field.Nullable)
        field.Nullable = !definition.Required;
    if (isNew || !field.ReadOnly)
        field.ReadOnly = definition.ReadOnly;
    field.Changed();
}

// Reads column definitions from probe queries that are prepared but not opened. One probe for the
// whole object is tried first and merged into the list by name; if it fails, fields that the
// catalog hook already loaded are refined by a probe each. Query errors are swallowed, so callers
// judge the outcome by Loaded and the field count.
void TtlBaseMetadataProvider::LoadObjectFieldsByFieldDefs(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    TtlMetadataFieldsList& fields = object.GetFields();
    const std::u16string probe = object.GetFieldsProbeSQL(u"");
    bool loaded = false;
    if (!probe.empty()) {
        try {
            // The probe runs on the context's metadata provider, which need not be this object and
            // must be set.
            TDataSetPtr dataset = context.MetadataProvider()->PrepareQuery(probe);
            for (const TFieldDef& definition : dataset->DescribeFields()) {
                // A column the hook already added is found here and updated instead of being added
                // twice.
                const int index = fields.IndexOfName(QuotedKey(context, Utf8ToUtf16(definition.Name)));
                if (index < 0)
                    ApplyFieldDef(context, *fields.AddNew(), definition, true);
                else
                    ApplyFieldDef(context, *fields.Items(index), definition, false);
            }
            // Set only after every column was applied. If the loop throws, the columns done so far
            // remain and Loaded keeps its earlier value.
            fields.Loaded = true;
            loaded = true;
        } catch (const std::exception&) {
        }
    }
    // There is nothing left to do after a successful probe, and nothing to refine unless the
    // catalog hook left a loaded list with fields.
    if (loaded || !fields.Loaded || fields.Count() == 0)
        return;
    // Refine the fields the dialect's catalog gave, one column at a time.
    for (int i = 0; i < fields.Count(); ++i) {
        // The try is inside the loop, so a column whose probe fails keeps its catalog data and the
        // next ones are still refined.
        try {
            TtlMetadataField& field = *fields.Items(i);
            const std::u16string one = object.GetFieldsProbeSQL(field.Name().GetServerSQLText());
            if (one.empty())
                continue;
            TDataSetPtr dataset = context.MetadataProvider()->PrepareQuery(one);
            const std::vector<TFieldDef> definitions = dataset->DescribeFields();
            // The probe asks for one column, so the first definition is taken as its own.
            if (!definitions.empty())
                ApplyFieldDef(context, field, definitions.front(), false);
        } catch (const std::exception&) {
        }
    }
}

// Starts from an empty, unloaded list each time. Loaded becomes true only when the definitions
// were read to the end, which tells a query that failed or was not run from one that was
// described.
void TtlBaseMetadataProvider::LoadQueryFields(TtlBaseSQLContext& /*context*/, std::u16string_view sql,
                                              TtlMetadataFieldsList& fields)
{
    TtlUpdateScope scope(fields);
    fields.Clear();
    fields.Loaded = false;
    if (!CanExecuteSQL() || sql.empty())
        return;
    try {
        TDataSetPtr dataset = PrepareQuery(sql);
        for (const TFieldDef& definition : dataset->DescribeFields())
            fields.AddFieldFromFieldDef(ToMetadataFieldDef(definition));
        fields.Loaded = true;
    } catch (const std::exception&) {
    }
}

} // namespace orvex
