#pragma once
// A context with a syntax provider of the test dialect, a metadata container and a provider.
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <memory>
#include <set>
#include <string>

namespace orvex::test {

// The test dialect answering as a PostgreSQL dialect does: public is its public schema, the
// current database and schemas come from the server's catalog.
class PublicSchemaProvider : public MiniSyntaxProvider {
public:
    using MiniSyntaxProvider::MiniSyntaxProvider;
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) override
    {
        return PostgreSQLGetDefaultDatabaseName(context);
    }
    void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) override
    {
        PostgreSQLGetDefaultSchemaNames(context, list);
    }
    std::unique_ptr<TastTokenIdentifier> GetPublicSchemaName(TtlBaseSQLContext& context) override
    {
        return TastTokenIdentifier::CreateWith(&context, true, u"public");
    }
};

template <class Syntax = MiniSyntaxProvider>
struct CatalogFixture {
    Syntax Dialect;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    std::unique_ptr<OdbcMetadataProvider> Provider;

    template <class... Args>
    CatalogFixture(const std::string& connectionString, Args&&... dialectArguments)
        : Dialect(std::forward<Args>(dialectArguments)...),
          Provider(std::make_unique<OdbcMetadataProvider>(connectionString))
    {
        Context.SetSyntaxProvider(&Dialect);
        Context.SetMetadataContainer(&Container);
        Context.SetMetadataProvider(Provider.get());
    }
    ~CatalogFixture()
    {
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
    std::unique_ptr<TSQLQualifiedName> Name(std::u16string_view text) { return Context.ParseQualifiedName(text); }
    // "schema.name" of every object of the kind (schema left out when empty), "*" marking system ones.
    std::set<std::string> Objects(TtlMetadataKind kind = TtlMetadataKind::Object)
    {
        std::set<std::string> names;
        for (int i = 0; i < Container.Count(); ++i) {
            TtlMetadataObject* o = Container.Items(i);
            if (!MetadataKindMatches(*o, kind))
                continue;
            std::string text = o->Schema().Text().empty() ? "" : U8(o->Schema().Text()) + ".";
            names.insert((o->System ? "*" : "") + text + U8(o->Name().Text()));
        }
        return names;
    }
    TtlMetadataObject* Find(std::u16string_view schema, std::u16string_view name)
    {
        for (int i = 0; i < Container.Count(); ++i) {
            TtlMetadataObject* o = Container.Items(i);
            if (o->Schema().Text() == schema && o->Name().Text() == name)
                return o;
        }
        return nullptr;
    }
};

// "a,b" of a list of names.
inline std::string NamesText(const TtlMetadataQualifiedNamesList& list)
{
    std::string text;
    for (int i = 0; i < list.Count(); ++i)
        text += (i ? "," : "") + U8(list.Items(i)->Clone(list.Context())->GetUnquotedText());
    return text;
}

} // namespace orvex::test
