// Catalog rows into metadata: objects, relations, database and schema names, fields.
#include "querybuilder/core/metadata/MetadataFetchers.h"

#include "platform/base/Utf.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/MetadataProvider.h"
#include "querybuilder/core/metadata/MetadataUtils.h"

#include <climits>

namespace orvex {

// ---- common

std::u16string TtlFetcherCommon::TrimValue(std::u16string text) const
{
    // With TrimValues on, every leading or trailing code unit up to 32 goes, so tabs and control
    // characters are cut as well as spaces, while a no-break space (160) stays. For two spaces,
    // "ID" and a tab, begin stops at 2 and end at 4, leaving "ID". An all-blank text ends with
    // begin equal to end and comes back empty, which callers treat as no value.
    if (!TrimValues)
        return text;
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] <= 32)
        ++begin;
    while (end > begin && text[end - 1] <= 32)
        --end;
    return text.substr(begin, end - begin);
}

bool TtlFetcherCommon::QuotedIdentifiers() const
{
    // Names read from the catalog are marked quoted unless the provider reports case-insensitive
    // identifiers. Without a syntax provider they stay unquoted.
    TtlBaseSyntaxProvider* provider = FContext.SyntaxProvider();
    return provider != nullptr && provider->GetIdentCaseSens() != TtlIdentCaseSensitivity::icsNonSensitive;
}

std::unique_ptr<TastTokenIdentifier> TtlFetcherCommon::NewIdentifier() const
{
    return TastTokenIdentifier::CreateWith(&FContext, QuotedIdentifiers(), u"");
}

int TtlFetcherDataset::Column(std::u16string_view name) const
{
    // -1 stands for "no such column", whether the name is not configured, the dataset is not set
    // or the field is not in it. Value() turns that index into null, so optional columns need no
    // check when they are read.
    if (name.empty() || Dataset == nullptr)
        return -1;
    return Dataset->FieldIndex(U8(name));
}

int TtlFetcherDataset::RequiredColumn(std::u16string_view name) const
{
    // An unconfigured name is still accepted here and gives -1. Only a name that was configured
    // but cannot be found throws, and that includes the case where there is no dataset to look in.
    if (name.empty())
        return -1;
    const int index = Column(name);
    if (index < 0)
        throw Exception("Field '" + U8(name) + "' not found");
    return index;
}

TVariant TtlFetcherDataset::Value(int column) const
{
    // A column that Column() could not resolve reads as null instead of reaching the dataset with
    // a negative index.
    if (column < 0 || Dataset == nullptr)
        return TNull{};
    return Dataset->GetValue(column);
}

std::u16string TtlFetcherDataset::Text(int column) const
{
    return VariantText(Value(column));
}

TDataSetPtr OpenFetcherQuery(TtlBaseSQLContext& context, std::u16string_view sql)
{
    // The result owns the dataset. The query fetchers keep it in FOwned and hand FData only a raw
    // pointer, so FOwned has to outlive every read through FData.
    TtlBaseMetadataProvider* provider = context.MetadataProvider();
    if (provider == nullptr || !provider->CanExecuteSQL())
        throw Exception("Executing SQL queries is not supported by this metadata provider.");
    return provider->OpenQuery(sql);
}

namespace {

std::unique_ptr<TtlMetadataObject> CreateObject(TtlMetadataKind kind, TtlMetadataContainer& container,
                                                TtlBaseSQLContext* context)
{
    switch (kind) {
    case TtlMetadataKind::View: return std::make_unique<TtlMetadataView>(&container, context);
    case TtlMetadataKind::Procedure: return std::make_unique<TtlMetadataProcedure>(&container, context);
    case TtlMetadataKind::Synonym: return std::make_unique<TtlMetadataSynonym>(&container, context);
    // Any kind not listed above, Table included, becomes a table object.
    default: return std::make_unique<TtlMetadataTable>(&container, context);
    }
}

bool Matches(const TVariant& value, const TtlFetcherValue& configured)
{
    // An unconfigured value matches nothing, so a kind or flag without a setting cannot claim a
    // row by accident.
    return !configured.empty() && VarMatches(value, configured);
}

void ClearIdentifier(TastTokenIdentifier& identifier)
{
    identifier.Clear();
}

} // namespace

// ---- objects

TtlBaseMetadataObjectsFetcher::TtlBaseMetadataObjectsFetcher(TtlBaseSQLContext& context)
    : TtlFetcherCommon(context), FSystemSchemas(std::make_unique<TSQLIdentifiersCollection>(&context))
{
}

TtlBaseMetadataObjectsFetcher::~TtlBaseMetadataObjectsFetcher() = default;

void TtlBaseMetadataObjectsFetcher::SetSystemSchemas(const TSQLIdentifiersCollection& schemas)
{
    // Passing the fetcher's own collection back in is skipped, so the collection is not assigned
    // to itself.
    if (&schemas != FSystemSchemas.get())
        FSystemSchemas->Assign(schemas);
}

void TtlBaseMetadataObjectsFetcher::AddSystemSchemas(std::initializer_list<const char16_t*> texts)
{
    for (const char16_t* text : texts)
        FSystemSchemas->AddIdentifierText(text);
}

void TtlBaseMetadataObjectsFetcher::GetObjectName(TastTokenIdentifier& schema, TastTokenIdentifier& name)
{
    // The defaults leave the name empty, and LoadObjects drops rows with an empty name. A fetcher
    // has to override this to deliver any object.
    schema.SetText(u"");
    name.SetText(u"");
}

void TtlBaseMetadataObjectsFetcher::GetSynonymTarget(TSQLQualifiedName& database, TastTokenIdentifier& schema,
                                                     TastTokenIdentifier& name)
{
    // An empty target is valid: LoadObjects then gives the synonym its own database as the
    // referenced database and leaves the referenced schema and name empty.
    database.ClearName();
    schema.SetText(u"");
    name.SetText(u"");
}

void TtlBaseMetadataObjectsFetcher::LoadObjects(TtlMetadataContainer& container, const TtlMetadataFilter* filter,
                                                const TSQLQualifiedName* database)
{
    TtlBaseSQLContext& context = Context();
    TtlBaseSyntaxProvider* provider = context.SyntaxProvider();
    // Both members are set before Open(), because the query fetcher reads Filter while it builds
    // its SQL there.
    Filter = filter;
    FContainer = &container;
    // The scope lives until the method returns, so it also spans the field loading for offline
    // containers at the end.
    TtlUpdateScope update(container);
    const bool databases = provider != nullptr && provider->IsSupportDatabases();
    const bool schemas = provider != nullptr && provider->IsSupportSchemas();
    const TSQLQualifiedName* objectDatabase = database;
    // With no database from the caller, objects go to the container's default database. If the
    // container has none yet, the provider is asked for the current one and the answer is stored
    // in the container, so later loads find it there. Without database support the caller's value
    // is passed on unchanged, even if it is null.
    if (databases && IsQualifiedNameEmpty(database)) {
        if (IsQualifiedNameEmpty(&container.DefaultDatabase())) {
            std::unique_ptr<TSQLQualifiedName> current = provider->GetDefaultDatabaseName(context);
            container.SetDefaultDatabase(current.get());
        }
        objectDatabase = &container.DefaultDatabase();
    }
    // Schemas already set on the container are kept; the provider is asked only when there are
    // none.
    if (schemas && container.DefaultSchemas().Count() == 0)
        provider->GetDefaultSchemaNames(context, container.DefaultSchemas());

    Open();
    try {
        First();
        // Fetched once for the whole load. It stays null when there is no syntax provider, and
        // every public schema test below is then skipped.
        std::unique_ptr<TastTokenIdentifier> publicSchema =
            provider != nullptr ? provider->GetPublicSchemaName(context) : nullptr;
        while (!Eof()) {
            const TtlMetadataObjectClass objectClass = GetObjectClass();
            // Rows whose class cannot be determined are left out. Each early continue has to call
            // Next() itself, or the loop would stay on the same row.
            if (!objectClass) {
                Next();
                continue;
            }
            bool system = IsSystemObject();
            std::unique_ptr<TastTokenIdentifier> schema = NewIdentifier(), name = NewIdentifier();
            GetObjectName(*schema, *name);
            if (name->Text().empty()) {
                Next();
                continue;
            }
            std::unique_ptr<TtlMetadataObject> object = CreateObject(*objectClass, container, &context);
            // This check must come before the public schema is cleared below, since it needs the
            // schema name as the catalog gave it. It can only add the system mark, not remove one
            // set by the row.
            if (!system && schemas && !schema->Text().empty() && SystemSchemas().Count() > 0)
                system = SystemSchemas().ContainsIdentifier(*schema);
            // Objects in the public schema are stored without a schema, so they can be referred to
            // by name alone.
            if (publicSchema && !schema->Text().empty() && context.IdentifiersEqual(*schema, *publicSchema))
                ClearIdentifier(*schema);
            object->SetDatabase(objectDatabase);
            object->SetSchema(schema.get());
            object->SetName(name.get());
            object->System = system;
            object->ShortDescription = GetShortDescription();
            object->LongDescription = GetLongDescription();
            // The filter sees the object with its names, system flag and descriptions filled in. A
            // rejected object is still owned by the local pointer and is destroyed at the end of
            // this pass.
            if (filter == nullptr || filter->AcceptsObject(*object)) {
                // The raw pointer is taken before the move, because the unique_ptr is empty once
                // the container owns the object.
                TtlMetadataObject* added = object.get();
                container.Add(std::move(object));
                // The target comes from the same catalog row, so it has to be read before Next().
                if (auto* synonym = dynamic_cast<TtlMetadataSynonym*>(added)) {
                    auto targetDatabase = std::make_unique<TSQLQualifiedName>(&context);
                    std::unique_ptr<TastTokenIdentifier> targetSchema = NewIdentifier(), targetName = NewIdentifier();
                    GetSynonymTarget(*targetDatabase, *targetSchema, *targetName);
                    // A target without a database is taken to be in the synonym's own database.
                    if (IsQualifiedNameEmpty(targetDatabase.get()))
                        targetDatabase = synonym->Database().Clone(&context);
                    if (publicSchema && !targetSchema->Text().empty() &&
                        context.IdentifiersEqual(*targetSchema, *publicSchema))
                        ClearIdentifier(*targetSchema);
                    synonym->SetReferencedDatabase(targetDatabase.get());
                    synonym->SetReferencedSchema(targetSchema.get());
                    synonym->SetReferencedName(targetName.get());
                    synonym->RebuildReferencedNames();
                    // A synonym also counts as a system object when its target lies in a system
                    // schema. A public target schema has been cleared by now and is therefore not
                    // looked up.
                    if (!synonym->System && schemas && !targetSchema->Text().empty() && SystemSchemas().Count() > 0)
                        synonym->System = SystemSchemas().ContainsIdentifier(*targetSchema);
                }
                // Visibility is decided last, after a synonym may have become a system object. If
                // the test throws, the object is shown and the load goes on.
                try {
                    added->Visible = container.IsObjectVisible(*added);
                } catch (const std::exception&) {
                    added->Visible = true;
                }
            }
            Next();
        }
    } catch (...) {
        // A failure while reading rows ends the whole load: the fetcher is closed, the container
        // pointer dropped and the exception passed on. Objects added up to then stay in the
        // container.
        Close();
        FContainer = nullptr;
        throw;
    }
    Close();
    // An offline container gets the fields of its objects now, after the catalog rows are closed.
    // A failure here is ignored, so the objects remain even if their fields could not be loaded.
    if (container.Offline()) {
        try {
            container.LoadAllFields();
        } catch (const std::exception&) {
        }
    }
    FContainer = nullptr;
}

TtlMetadataObjectClass TtlBaseMetadataObjectsFetcherVariants::GetObjectClass()
{
    // The tests run in order and the first match wins, so a value configured for both tables and
    // views gives a table. A null or unknown type falls back to DefaultObjectClass; if that holds
    // no class, LoadObjects skips the row.
    const TVariant type = GetTypeValue();
    if (IsNull(type))
        return DefaultObjectClass;
    if (Matches(type, TableTypeValue) || Matches(type, SystemTableTypeValue))
        return TtlMetadataKind::Table;
    if (Matches(type, ViewTypeValue) || Matches(type, SystemViewTypeValue))
        return TtlMetadataKind::View;
    if (Matches(type, ProcedureTypeValue) || Matches(type, SystemProcedureTypeValue))
        return TtlMetadataKind::Procedure;
    if (Matches(type, SynonymTypeValue) || Matches(type, SystemSynonymTypeValue))
        return TtlMetadataKind::Synonym;
    return DefaultObjectClass;
}

bool TtlBaseMetadataObjectsFetcherVariants::IsSystemObject()
{
    // The three sources are asked in order of precedence: user flag, system flag, type. The first
    // flag that is not null decides alone. The user flag has the opposite sense: with
    // UserTrueValue "Y", a row holding "Y" is not a system object and one holding "N" is, whatever
    // the other columns say.
    const TVariant user = GetUserValue();
    if (!IsNull(user))
        return !Matches(user, UserTrueValue);
    const TVariant system = GetSystemValue();
    if (!IsNull(system))
        return Matches(system, SystemTrueValue);
    const TVariant type = GetTypeValue();
    if (IsNull(type))
        return false;
    return Matches(type, SystemTableTypeValue) || Matches(type, SystemViewTypeValue) ||
           Matches(type, SystemProcedureTypeValue) || Matches(type, SystemSynonymTypeValue);
}

void TtlMetadataObjectFetcherFromDataset::Open()
{
    // Names are resolved to indexes once per load, and unconfigured or missing columns become -1.
    // The dataset must be set before this runs.
    FSchema = FData.Column(SchemaColumn);
    FName = FData.Column(NameColumn);
    FType = FData.Column(TypeColumn);
    FSystem = FData.Column(SystemColumn);
    FUser = FData.Column(UserColumn);
    FShortDescription = FData.Column(ShortDescriptionColumn);
    FLongDescription = FData.Column(LongDescriptionColumn);
    FSynonymReference = FData.Column(SynonymReferenceColumn);
    FSynonymDatabase = FData.Column(SynonymDatabaseColumn);
    FSynonymSchema = FData.Column(SynonymSchemaColumn);
    FSynonymObject = FData.Column(SynonymObjectColumn);
}

void TtlMetadataObjectFetcherFromDataset::GetObjectName(TastTokenIdentifier& schema, TastTokenIdentifier& name)
{
    if (FName >= 0)
        name.SetText(TrimValue(FData.Text(FName)));
    if (FSchema >= 0) {
        // A blank schema cell leaves the identifier as the caller passed it, and LoadObjects
        // passes a fresh, empty one.
        const std::u16string text = TrimValue(FData.Text(FSchema));
        if (!text.empty())
            schema.SetText(text);
    }
}

void TtlMetadataObjectFetcherFromDataset::GetSynonymTarget(TSQLQualifiedName& database, TastTokenIdentifier& schema,
                                                          TastTokenIdentifier& name)
{
    // Separate target columns take precedence over the combined reference column, which is read
    // only when no object column was resolved.
    if (FSynonymObject >= 0) {
        name.SetText(TrimValue(FData.Text(FSynonymObject)));
        if (FSynonymSchema >= 0) {
            const std::u16string text = TrimValue(FData.Text(FSynonymSchema));
            if (!text.empty())
                schema.SetText(text);
        }
        if (FSynonymDatabase >= 0) {
            const std::u16string text = TrimValue(FData.Text(FSynonymDatabase));
            if (!text.empty())
                database.AddPart(text, QuotedIdentifiers());
        }
    } else if (FSynonymReference >= 0) {
        // The reference is taken apart from the object end: part 0 gives the name and is removed,
        // then the new part 0 gives the schema, and what remains is the database. With schema
        // support, three parts become object, schema and database; without it, both parts after
        // the first go to the database.
        std::unique_ptr<TSQLQualifiedName> parsed = Context().ParseQualifiedName(TrimValue(FData.Text(FSynonymReference)));
        if (parsed && parsed->PartCount() > 0) {
            name.Assign(*parsed->Part(0));
            // ExtractObjectPart() hands over ownership of the part it removes, so the result is
            // held here just to be freed.
            std::unique_ptr<TastToken> part(parsed->ExtractObjectPart());
            TtlBaseSyntaxProvider* provider = Context().SyntaxProvider();
            if (provider != nullptr && provider->IsSupportSchemas() && parsed->PartCount() > 0) {
                schema.Assign(*parsed->Part(0));
                std::unique_ptr<TastToken> schemaPart(parsed->ExtractObjectPart());
            }
            database.Assign(*parsed);
        }
    }
}

void TtlMetadataObjectFetcherFromDataset::Next()
{
    if (FData.Dataset != nullptr)
        FData.Dataset->Next();
}

std::u16string TtlMetadataObjectFetcherFromQuery::ExpandedSQL() const
{
    // Each object kind has its own placeholder, so one SQL text can join several catalog queries
    // and have each limited by the filter rules for its kind.
    struct Placeholder {
        const char16_t* Text;
        TtlMetadataFilterApplyFor Kind;
    } placeholders[] = {{kTablesPlaceholder, mfTables},
                        {kViewsPlaceholder, mfViews},
                        {kProceduresPlaceholder, mfProcedures},
                        {kSynonymsPlaceholder, mfSynonyms}};
    std::u16string sql = SQL;
    for (const Placeholder& p : placeholders) {
        if (sql.find(p.Text) == std::u16string::npos)
            continue;
        std::u16string condition;
        // The condition uses the configured result column names, so these must also be valid where
        // the placeholder stands in the SQL. The last two arguments are the SQL LIKE wildcards for
        // any run of characters and for a single character.
        if (Filter != nullptr)
            condition = Filter->BuildSQLCondition(Context(), SchemaColumn, NameColumn, p.Kind, u"%", u"_");
        // An always-true condition keeps the SQL around the placeholder valid when there is no
        // filter or it has nothing to say for this kind. A clause "WHERE x AND" followed by the
        // placeholder would otherwise end in a dangling AND.
        if (condition.empty())
            condition = u"(0=0)";
        sql = WideStringReplaceText(sql, p.Text, condition, rfReplaceAll);
    }
    return sql;
}

void TtlMetadataObjectFetcherFromQuery::Open()
{
    // An active dataset supplied from outside is used as it is, and the SQL is not run. The
    // inherited Open() must follow, because it looks the column names up in the dataset chosen
    // here.
    if (FData.Dataset == nullptr || !FData.Dataset->Active()) {
        FOwned = OpenFetcherQuery(Context(), ExpandedSQL());
        FData.Dataset = FOwned.get();
    }
    TtlMetadataObjectFetcherFromDataset::Open();
}

void TtlMetadataObjectFetcherFromQuery::Close()
{
    // The raw pointer goes first, so it does not outlive the dataset it may point to. A dataset
    // supplied from outside is let go too, though not destroyed, and must be set again before
    // another load.
    FData.Dataset = nullptr;
    FOwned.reset();
}

// ---- relations

void TtlBaseMetadataRelationsFetcher::GetKeyObjectName(TSQLQualifiedName& database, TastTokenIdentifier& schema,
                                                       TastTokenIdentifier& name)
{
    // An empty key name makes LoadRelations skip the relation, so a fetcher has to override this
    // to deliver any.
    database.ClearName();
    schema.SetText(u"");
    name.SetText(u"");
}

void TtlBaseMetadataRelationsFetcher::GetChildObjectName(TSQLQualifiedName& database, TastTokenIdentifier& schema,
                                                         TastTokenIdentifier& name)
{
    // Without an override the child is the key object itself, which describes a table that refers
    // to itself.
    GetKeyObjectName(database, schema, name);
}

void TtlBaseMetadataRelationsFetcher::SkipRelation()
{
    // The null arguments tell the overrides that nothing is to be stored. NextColumn() runs at
    // least once, so in row mode the row of the unwanted relation is left behind before the end
    // test. In list mode the row is left by the NextRelation() call that follows in LoadRelations.
    BeginColumns(nullptr, nullptr);
    do
        NextColumn(nullptr, nullptr);
    while (!IsEndOfColumns(nullptr, nullptr));
    EndColumns(nullptr, nullptr);
}

void TtlBaseMetadataRelationsFetcher::LoadRelations(TtlMetadataContainer& container, const TtlMetadataFilter* filter,
                                                    const TSQLQualifiedName* database)
{
    TtlBaseSQLContext& context = Context();
    TtlBaseSyntaxProvider* provider = context.SyntaxProvider();
    // The filter is only stored here. What limits the result in this method is whether the key
    // object is found in the container.
    FFilter = filter;
    FContainer = &container;
    TtlUpdateScope update(container);
    const bool databases = provider != nullptr && provider->IsSupportDatabases();
    std::unique_ptr<TSQLQualifiedName> fallback;
    if (databases && IsQualifiedNameEmpty(database))
        fallback = container.DefaultDatabase().Clone(&context);
    // Fills in a database the row did not give: first the caller's, then the container's default.
    // Key and child go through the same steps, so both are completed in the same way.
    auto complete = [&](std::unique_ptr<TSQLQualifiedName>& name) {
        if (!databases || !IsQualifiedNameEmpty(name.get()))
            return;
        if (!IsQualifiedNameEmpty(database))
            name = database->Clone(&context);
        else if (!IsQualifiedNameEmpty(fallback.get()))
            name = fallback->Clone(&context);
    };
    TtlMetadataObject* key = nullptr;
    TtlMetadataRelation* relation = nullptr;
    Open();
    try {
        First();
        while (!Eof()) {
            auto keyDatabase = std::make_unique<TSQLQualifiedName>(&context);
            std::unique_ptr<TastTokenIdentifier> keySchema = NewIdentifier(), keyName = NewIdentifier();
            GetKeyObjectName(*keyDatabase, *keySchema, *keyName);
            complete(keyDatabase);
            key = keyName->Text().empty() ? nullptr
                                          : container.FindObjectByParts(keyName.get(), keySchema.get(), keyDatabase.get());
            // Relations are kept on their key object, so one whose key object is not in the
            // container has nowhere to go and its rows are passed over.
            if (key == nullptr) {
                SkipRelation();
                NextRelation();
                continue;
            }
            auto childDatabase = std::make_unique<TSQLQualifiedName>(&context);
            std::unique_ptr<TastTokenIdentifier> childSchema = NewIdentifier(), childName = NewIdentifier();
            GetChildObjectName(*childDatabase, *childSchema, *childName);
            complete(childDatabase);
            if (childName->Text().empty()) {
                key = nullptr;
                SkipRelation();
                NextRelation();
                continue;
            }
            TtlMetadataRelationsList& relations = key->GetRelations();
            // The relation is added to the list before its fields are known, so the search for
            // duplicates has to wait until all columns are read.
            relation = relations.AddNew();
            relation->SetChildSchema(childSchema.get());
            relation->SetChildName(childName.get());
            relation->SetChildDatabase(childDatabase.get());
            // BeginRelation() must come before the column loop, as it resets the ordinal and group
            // that IsEndOfColumns() compares with.
            BeginRelation(key, relation);
            BeginColumns(key, relation);
            while (!IsEndOfColumns(key, relation)) {
                TSQLQualifiedName keyField(&context), childField(&context);
                GetColumnNames(key, relation, childField, keyField);
                relation->KeyFields().Add(keyField);
                relation->ChildFields().Add(childField);
                NextColumn(key, relation);
            }
            EndColumns(key, relation);
            EndRelation(key, relation);
            const int earlier = relations.IndexOfRelation(relation->KeyFields(), &relation->ChildDatabase(),
                                                          &relation->ChildSchema(), &relation->ChildName(),
                                                          relation->ChildFields());
            // A newly read relation replaces an equal one read before. If the new one sits at
            // index 5 and the search returns 2, entry 2 is deleted; if the search returns 5, it
            // found only itself and nothing is removed.
            if (earlier >= 0 && earlier < relations.IndexOf(relation))
                relations.Delete(earlier);
            // Marks the relation as finished, so an exception from NextRelation() or the next row
            // does not end it a second time in the handler below.
            key = nullptr;
            relation = nullptr;
            NextRelation();
        }
    } catch (...) {
        if (key != nullptr) {
            EndColumns(key, relation);
            EndRelation(key, relation);
        }
        Close();
        FContainer = nullptr;
        throw;
    }
    Close();
    FContainer = nullptr;
}

void TtlMetadataRelationsFetcherFromDataset::Open()
{
    FKeyDatabase = FData.Column(KeyDatabaseColumn);
    FKeySchema = FData.Column(KeySchemaColumn);
    // The object and field columns must exist if they are configured, and a missing one throws
    // here before any row is read. Database, schema, ordinal and group columns are optional.
    FKeyObject = FData.RequiredColumn(KeyObjectColumn);
    FChildDatabase = FData.Column(ChildDatabaseColumn);
    FChildSchema = FData.Column(ChildSchemaColumn);
    FChildObject = FData.RequiredColumn(ChildObjectColumn);
    FKeyFields = FData.RequiredColumn(KeyFieldsColumn);
    FChildFields = FData.RequiredColumn(ChildFieldsColumn);
    FOrdinal = FData.Column(OrdinalColumn);
    FGroup = FData.Column(GroupColumn);
}

void TtlMetadataRelationsFetcherFromDataset::First()
{
    // The dataset is not moved, so reading starts at the row it stands on. The high start value
    // matters if the first relation is skipped: with an ordinal column, IsEndOfColumns() is then
    // true after a single row.
    FLastOrdinal = INT_MAX;
}

long long TtlMetadataRelationsFetcherFromDataset::CurrentInteger(int column) const
{
    // Real numbers lose their fraction and text is parsed, so 3.9 gives 3 and "12" gives 12.
    // Empty, unreadable or too large text gives 0 instead of stopping the load.
    const TVariant value = FData.Value(column);
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    if (const auto* real = std::get_if<double>(&value))
        return static_cast<long long>(*real);
    const std::string text = U8(VariantText(value));
    try {
        return text.empty() ? 0 : std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

void TtlMetadataRelationsFetcherFromDataset::ReadName(int databaseColumn, int schemaColumn, int objectColumn,
                                                      TSQLQualifiedName& database, TastTokenIdentifier& schema,
                                                      TastTokenIdentifier& name)
{
    name.SetText(TrimValue(FData.Text(objectColumn)));
    if (schemaColumn >= 0)
        schema.SetText(TrimValue(FData.Text(schemaColumn)));
    if (databaseColumn >= 0)
        database.AddPart(TrimValue(FData.Text(databaseColumn)), QuotedIdentifiers());
}

void TtlMetadataRelationsFetcherFromDataset::GetKeyObjectName(TSQLQualifiedName& database, TastTokenIdentifier& schema,
                                                             TastTokenIdentifier& name)
{
    ReadName(FKeyDatabase, FKeySchema, FKeyObject, database, schema, name);
}

void TtlMetadataRelationsFetcherFromDataset::GetChildObjectName(TSQLQualifiedName& database,
                                                               TastTokenIdentifier& schema, TastTokenIdentifier& name)
{
    ReadName(FChildDatabase, FChildSchema, FChildObject, database, schema, name);
}

void TtlMetadataRelationsFetcherFromDataset::BeginRelation(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/)
{
    // Starts below any usual ordinal, so the first column is accepted whether the catalog counts
    // from 0 or from 1. The group value is taken from the relation's first row, and a later row
    // with a different one ends the relation.
    FLastOrdinal = INT_MIN + 1;
    if (FGroup >= 0)
        FGroupValue = CurrentInteger(FGroup);
}

namespace {

std::vector<std::u16string> SplitFieldList(std::u16string_view text)
{
    std::vector<std::u16string> pieces;
    // Empty text gives no pieces at all, while an empty piece between or after separators is kept:
    // "A; B" gives "A" and "B", and "A;" gives "A" and "". Keeping empty pieces holds the key and
    // child lists in step, since they are paired by position. Pieces are trimmed whatever
    // TrimValues says.
    if (text.empty())
        return pieces;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find(u';', at);
        std::u16string_view piece = text.substr(at, end == std::u16string_view::npos ? text.npos : end - at);
        while (!piece.empty() && piece.front() <= 32)
            piece.remove_prefix(1);
        while (!piece.empty() && piece.back() <= 32)
            piece.remove_suffix(1);
        pieces.emplace_back(piece);
        if (end == std::u16string_view::npos)
            break;
        at = end + 1;
    }
    return pieces;
}

} // namespace

void TtlMetadataRelationsFetcherFromDataset::BeginColumns(TtlMetadataObject* key, TtlMetadataRelation* relation)
{
    // SkipRelation() passes nulls, so the old lists and index stay as they are. They are either
    // used up or still empty, and the end test then succeeds at once.
    if (ListMode() && key != nullptr && relation != nullptr && FKeyFields >= 0 && FChildFields >= 0) {
        FIndex = 0;
        FKeyList = SplitFieldList(FData.Text(FKeyFields));
        FChildList = SplitFieldList(FData.Text(FChildFields));
    }
}

void TtlMetadataRelationsFetcherFromDataset::GetColumnNames(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/,
                                                           TSQLQualifiedName& childField, TSQLQualifiedName& keyField)
{
    // The index is not checked here. LoadRelations calls this only after IsEndOfColumns() has
    // returned false, which guarantees that both lists have an entry at FIndex.
    if (ListMode()) {
        keyField.AddPart(FKeyList[FIndex], QuotedIdentifiers());
        childField.AddPart(FChildList[FIndex], QuotedIdentifiers());
    } else if (FKeyFields >= 0 && FChildFields >= 0) {
        keyField.AddPart(TrimValue(FData.Text(FKeyFields)), QuotedIdentifiers());
        childField.AddPart(TrimValue(FData.Text(FChildFields)), QuotedIdentifiers());
        // Remembered so that IsEndOfColumns() can compare it with the row that NextColumn() moves
        // to.
        if (FOrdinal >= 0)
            FLastOrdinal = CurrentInteger(FOrdinal);
    }
}

bool TtlMetadataRelationsFetcherFromDataset::IsEndOfColumns(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/)
{
    // Must be tested first, because the checks below read the current row.
    if (FData.AtEnd())
        return true;
    // The shorter list decides: three key fields and two child fields give two pairs.
    if (ListMode() && (FIndex >= FKeyList.size() || FIndex >= FChildList.size()))
        return true;
    // Within a relation the ordinals have to rise, and one that does not starts the next relation.
    // Rows with ordinals 1, 2, 1 give a relation of two columns and then a new one, because after
    // the second row 2 >= 1 holds. Two relations of one column each, 1 and 1, are split the same
    // way.
    if (FOrdinal >= 0 && FLastOrdinal >= CurrentInteger(FOrdinal))
        return true;
    if (FGroup >= 0 && CurrentInteger(FGroup) != FGroupValue)
        return true;
    return false;
}

void TtlMetadataRelationsFetcherFromDataset::NextColumn(TtlMetadataObject* /*key*/, TtlMetadataRelation* /*relation*/)
{
    // In row mode every column is a row of its own, so the dataset moves. In list mode all columns
    // come from one row and only the index moves.
    if (!ListMode()) {
        if (!FData.AtEnd())
            FData.Dataset->Next();
    } else if (FIndex < FKeyList.size() && FIndex < FChildList.size()) {
        ++FIndex;
    }
}

void TtlMetadataRelationsFetcherFromDataset::NextRelation()
{
    // Only list mode moves on here. In row mode the column loop already stands on the first row of
    // the next relation, and another step would lose it.
    if (ListMode() && !FData.AtEnd())
        FData.Dataset->Next();
}

void TtlMetadataRelationsFetcherFromQuery::Open()
{
    // Runs the SQL only when no active dataset was supplied. The inherited Open() then resolves
    // the columns and throws if a required one is missing.
    if (FData.Dataset == nullptr || !FData.Dataset->Active()) {
        FOwned = OpenFetcherQuery(Context(), SQL);
        FData.Dataset = FOwned.get();
    }
    TtlMetadataRelationsFetcherFromDataset::Open();
}

void TtlMetadataRelationsFetcherFromQuery::Close()
{
    // Clears the raw pointer before the owned dataset it may refer to is destroyed.
    FData.Dataset = nullptr;
    FOwned.reset();
}

// ---- databases and schemas

void TtlBaseMetadataDatabasesFetcher::LoadDatabases(TSQLQualifiedNamesList& list)
{
    Open();
    try {
        First();
        while (!Eof()) {
            auto name = std::make_unique<TSQLQualifiedName>(&Context());
            GetDatabaseName(*name);
            // Rows without a name are passed over. release() gives the name up to the list, which
            // takes it as a raw pointer.
            if (!IsQualifiedNameEmpty(name.get()))
                list.Add(name.release());
            Next();
        }
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TtlMetadataDatabasesFetcherFromQuery::Open()
{
    // Unlike the object, relation and field queries, this one drops any dataset set before and
    // uses only its own SQL. With empty SQL there is no dataset, so a configured DatabaseColumn
    // makes RequiredColumn() throw.
    FOwned.reset();
    FData.Dataset = nullptr;
    if (!SQL.empty()) {
        FOwned = OpenFetcherQuery(Context(), SQL);
        FData.Dataset = FOwned.get();
    }
    FColumn = FData.RequiredColumn(DatabaseColumn);
}

void TtlMetadataDatabasesFetcherFromQuery::GetDatabaseName(TSQLQualifiedName& name)
{
    name.ClearName();
    // A blank cell adds no part, so the name stays empty and LoadDatabases passes over the row.
    const std::u16string text = TrimValue(FData.Text(FColumn));
    if (!text.empty())
        name.AddPart(text, QuotedIdentifiers());
}

void TtlMetadataDatabasesFetcherFromQuery::Close()
{
    FData.Dataset = nullptr;
    FOwned.reset();
}

void TtlBaseMetadataSchemasFetcher::LoadSchemas(TSQLIdentifiersCollection& list)
{
    Open();
    try {
        First();
        std::unique_ptr<TastTokenIdentifier> working = NewIdentifier();
        while (!Eof()) {
            // One identifier is reused for all rows, so its quoted state is set again before each
            // name is read. The list gets a copy in a new entry, which the next row does not
            // touch.
            working->SetQuoted(QuotedIdentifiers());
            GetSchemaName(*working);
            if (!working->Text().empty())
                list.AddNew()->Assign(*working);
            Next();
        }
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TtlMetadataSchemasFetcherFromQuery::Open()
{
    // Works like the database query: an earlier dataset is dropped, and without SQL a configured
    // column name throws.
    FOwned.reset();
    FData.Dataset = nullptr;
    if (!SQL.empty()) {
        FOwned = OpenFetcherQuery(Context(), SQL);
        FData.Dataset = FOwned.get();
    }
    FColumn = FData.RequiredColumn(SchemaNameColumn);
}

void TtlMetadataSchemasFetcherFromQuery::GetSchemaName(TastTokenIdentifier& name)
{
    name.SetText(TrimValue(FData.Text(FColumn)));
}

void TtlMetadataSchemasFetcherFromQuery::Close()
{
    FData.Dataset = nullptr;
    FOwned.reset();
}

// ---- fields

void TtlBaseMetadataFieldsFetcher::LoadFields(TtlMetadataFieldsList& fields)
{
    Open();
    try {
        // Declared inside the try block, so the update on the list ends before Close() runs, on
        // success as well as on failure.
        TtlUpdateScope update(fields);
        First();
        TSQLQualifiedName name(&Context());
        while (!Eof()) {
            name.ClearName();
            GetFieldName(name);
            if (!IsQualifiedNameEmpty(&name)) {
                // A field already in the list under this name is updated in place, so loading
                // again does not create duplicates and pointers to the field stay usable. Only a
                // new field gets its name set.
                const int index = fields.IndexOf(name);
                TtlMetadataField* field = index >= 0 ? fields.Items(index) : fields.AddNew();
                if (index < 0)
                    field->SetName(&name);
                TtlUpdateScope fieldUpdate(*field);
                // Descriptions already present are kept, and the catalog only fills empty ones.
                // The other properties below are overwritten when their column exists.
                if (field->ShortDescription.empty() && HasShortDescription())
                    field->ShortDescription = GetShortDescription();
                if (field->LongDescription.empty() && HasLongDescription())
                    field->LongDescription = GetLongDescription();
                std::u16string digits; // what a type name carries in brackets ("decimal(10,2)")
                if (HasTypeName()) {
                    std::u16string type = GetTypeName();
                    // For "decimal(10,2)" the digits become "10,2" and the type "decimal".
                    // Everything from the bracket on is cut, so "timestamp(6) with time zone"
                    // becomes "timestamp". Without a closing bracket the type is still cut, but
                    // digits stays empty.
                    const std::size_t bracket = type.find(u'(');
                    if (bracket != std::u16string::npos) {
                        const std::size_t close = type.find(u')', bracket);
                        if (close != std::u16string::npos)
                            digits = type.substr(bracket + 1, close - bracket - 1);
                        type.resize(bracket);
                    }
                    // Trimming is forced for this one value and then restored, since cutting
                    // "decimal (10,2)" at the bracket leaves a space that would spoil the type
                    // name even where catalog values are to be kept as they are.
                    const bool trim = TrimValues;
                    TrimValues = true;
                    field->FieldTypeName = TrimValue(type);
                    TrimValues = trim;
                }
                if (HasSize())
                    field->Size = GetSize();
                if (HasPrecision())
                    field->Precision = GetPrecision();
                if (HasScale())
                    field->Scale = GetScale();
                // An exact number's digits from its type name where no column gives them.
                TtlBaseSyntaxProvider* provider = Context().SyntaxProvider();
                // Limited to decimal types, so the 20 in "varchar(20)" is not taken for a
                // precision. The test needs FieldTypeName without its brackets, so it has to
                // follow the block above.
                if (!digits.empty() && !HasPrecision() && provider != nullptr &&
                    provider->IsDecimalType(field->FieldTypeName)) {
                    const std::size_t comma = digits.find(u',');
                    const auto number = [](std::u16string_view text) {
                        int value = 0;
                        for (char16_t c : text) {
                            if (c == u' ')
                                continue;
                            // Any other character makes the whole number 0, as "max" would. The
                            // limit is tested before the multiplication, so value can reach at
                            // most 1000009 and does not overflow.
                            if (c < u'0' || c > u'9' || value > 100000)
                                return 0;
                            value = value * 10 + (c - u'0');
                        }
                        return value;
                    };
                    // "10,2" gives precision 10 and scale 2, and "10" gives precision 10 and scale
                    // 0. With no comma, substr() receives npos as its length and takes the whole
                    // text. A scale column, if there is one, wins over the scale in the brackets.
                    field->Precision = number(std::u16string_view(digits).substr(0, comma));
                    if (!HasScale())
                        field->Scale = comma == std::u16string::npos ? 0 : number(std::u16string_view(digits).substr(comma + 1));
                }
                if (HasPrimaryKey())
                    field->PrimaryKey = GetPrimaryKey();
                if (HasNullable())
                    field->Nullable = GetNullable();
                if (HasReadOnly())
                    field->ReadOnly = GetReadOnly();
                field->Changed();
            }
            Next();
        }
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

namespace {

bool DecodeBoolean(const TVariant& value, const TtlFetcherValue& trueValue, const TtlFetcherValue& falseValue,
                   bool fallback)
{
    // The order of the tests sets their precedence. Null gives the fallback and a real boolean is
    // taken as it is, before any configured value is looked at.
    if (IsNull(value))
        return fallback;
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag;
    // One configured value is enough to decide. With a true value "Y", everything else is false;
    // the false value counts only when no true value is set, and with "NO" there everything else
    // is true.
    if (!trueValue.empty())
        return VarMatches(value, trueValue);
    if (!falseValue.empty())
        return !VarMatches(value, falseValue);
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number != 0;
    if (const auto* real = std::get_if<double>(&value))
        return *real != 0;
    const std::u16string text = QBUpper(VariantText(value));
    if (text == u"TRUE")
        return true;
    if (text == u"FALSE")
        return false;
    // Reached only when neither value is configured. "0" gives false and "1" or "-1" true. A lone
    // "-" or a number too large for stoll() throws and ends in the fallback, as does any other
    // text.
    if (!text.empty() && text.find_first_not_of(u"-0123456789") == std::u16string::npos) {
        try {
            return std::stoll(U8(text)) != 0;
        } catch (const std::exception&) {
        }
    }
    return fallback;
}

} // namespace

bool TtlBaseMetadataFieldsFetcherVariants::GetPrimaryKey()
{
    // A missing value means not a primary key, and GetReadOnly() likewise falls back to false.
    // GetNullable() falls back to true, so a field is taken as required only when the catalog says
    // so.
    return DecodeBoolean(GetPrimaryKeyValue(), PrimaryKeyTrueValue, PrimaryKeyFalseValue, false);
}

bool TtlBaseMetadataFieldsFetcherVariants::GetNullable()
{
    return DecodeBoolean(GetNullableValue(), NullableTrueValue, NullableFalseValue, true);
}

bool TtlBaseMetadataFieldsFetcherVariants::GetReadOnly()
{
    return DecodeBoolean(GetReadOnlyValue(), ReadOnlyTrueValue, ReadOnlyFalseValue, false);
}

void TtlMetadataFieldsFetcherFromDataset::Open()
{
    // All columns are optional here, the name included. Without a name column every row gives an
    // empty name, so LoadFields adds nothing and does not throw.
    FFieldName = FData.Column(FieldNameColumn);
    FPrimaryKey = FData.Column(PrimaryKeyColumn);
    FNullable = FData.Column(NullableColumn);
    FReadOnly = FData.Column(ReadOnlyColumn);
    FTypeName = FData.Column(TypeNameColumn);
    FSize = FData.Column(SizeColumn);
    FPrecision = FData.Column(PrecisionColumn);
    FScale = FData.Column(ScaleColumn);
    FExtraText = FData.Column(ExtraTextColumn);
    FShortDescription = FData.Column(ShortDescriptionColumn);
    FLongDescription = FData.Column(LongDescriptionColumn);
}

void TtlMetadataFieldsFetcherFromDataset::GetFieldName(TSQLQualifiedName& name)
{
    name.ClearName();
    const std::u16string text = TrimValue(FData.Text(FFieldName));
    if (!text.empty())
        name.AddPart(text, QuotedIdentifiers());
}

int TtlMetadataFieldsFetcherFromDataset::Integer(int column) const
{
    // Null, empty or unreadable text gives 0. Values that are not integers go through their text,
    // where stoi() reads the leading whole number, so "10.0" gives 10.
    const TVariant value = FData.Value(column);
    if (IsNull(value))
        return 0;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return static_cast<int>(*number);
    const std::string text = U8(VariantText(value));
    try {
        return text.empty() ? 0 : std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

void TtlMetadataFieldsFetcherFromQuery::Open()
{
    // A supplied active dataset takes the place of the SQL. The column lookup in the inherited
    // Open() needs the dataset in place first.
    if (FData.Dataset == nullptr || !FData.Dataset->Active()) {
        FOwned = OpenFetcherQuery(Context(), SQL);
        FData.Dataset = FOwned.get();
    }
    TtlMetadataFieldsFetcherFromDataset::Open();
}

void TtlMetadataFieldsFetcherFromQuery::Close()
{
    // The pointer is dropped before the owned dataset, and a supplied dataset has to be set again
    // for the next load.
    FData.Dataset = nullptr;
    FOwned.reset();
}

} // namespace orvex
