/*
 * Serves the universal dialect by passing server-dependent questions to a descriptor and falling
 * back to the base provider where that descriptor has no answer. FPreferred is the configured
 * server and FCurrent the one in use. Listing databases and loading objects or relations choose
 * FCurrent afresh; default names, object fields and the test for plain identifiers use whatever
 * was chosen last. Their answers can therefore change after a load from another server.
 */
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/MetadataProvider.h"
#include "querybuilder/dialects/universal/ReservedWords.h"
#include "querybuilder/dialects/universal/UniversalParser.h"
#include "querybuilder/dialects/universal/UniversalScanner.h"

#include <unicode/uchar.h>

namespace orvex {

const TtlSyntaxProviderClass UniversalSyntaxProviderClass{"TtlUniversalSyntaxProvider",
                                                          &CreateProviderOf<TtlUniversalSyntaxProvider>};

TtlUniversalSyntaxProvider::TtlUniversalSyntaxProvider()
    : BuiltinFunctionNames{u"Position", u"Char_Length", u"Character_Length", u"Octet_Length", u"Bit_Length",
                           u"Extract", u"SubString", u"Upper", u"Lower", u"Convert", u"Translate", u"Trim",
                           u"Current_Time", u"Current_Timestamp", u"NullIf", u"Coalesce"}
{
    // The order of this list is the order in which detection probes the servers.
    FDescriptors.push_back(std::make_unique<TtlMSSQLDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlMSAccessDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlMySQLDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlOracleDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlPostgreSQLDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlFirebirdDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlInterbaseDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlDB2Descriptor>());
    FDescriptors.push_back(std::make_unique<TtlSybaseDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlInformixDescriptor>());
    FDescriptors.push_back(std::make_unique<TtlSQLiteDescriptor>());
    // Kept out of the list, so the general walk of detection does not probe it.
    FUnknown = std::make_unique<TtlUnknownServerDescriptor>();
    // Plain pointers to objects the list owns. They stay valid if the list grows, since its
    // elements are pointers too, but removing a descriptor would leave them dangling.
    FPreferred = FDescriptors.front().get();
    FCurrent = FPreferred;
}

// The unknown type is tested first because its descriptor is not in the list. A value that matches
// nothing throws, so the returned reference is valid.
TtlServerDescriptor& TtlUniversalSyntaxProvider::FindServerDescriptorByServerType(
    TtlUniversalSyntaxServerType type) const
{
    if (type == FUnknown->ServerType())
        return *FUnknown;
    for (const auto& d : FDescriptors)
        if (d->ServerType() == type)
            return *d;
    throw Exception("TtlUniversalSyntaxProvider.FindServerDescriptorByServerType: unknown server type");
}

// Changes FPreferred alone; FCurrent follows at the next choice of a descriptor. An unknown value
// throws before the assignment, leaving the old preference in place.
void TtlUniversalSyntaxProvider::SetPreferredServer(TtlUniversalSyntaxServerType type)
{
    if (type != PreferredServer())
        FPreferred = &FindServerDescriptorByServerType(type);
}

// Returns its choice without storing it. With MSSQL both preferred and current and a PostgreSQL
// connection, it asks MSSQL, then MSAccess, MySQL and Oracle, and stops at PostgreSQL, the first
// to answer 2.
TtlServerDescriptor& TtlUniversalSyntaxProvider::DetectServerDescriptor(TtlBaseSQLContext& context) const
{
    TtlBaseMetadataProvider* provider = context.MetadataProvider();
    if (provider == nullptr)
        return *FPreferred;
    // A provider that can run SQL connects now: its first catalog query would connect it anyway,
    // and the preferred server's catalog and quotes must not be tried on another server.
    if (!provider->GetConnected() && provider->CanExecuteSQL())
        provider->Connect();
    // Still not connected, as with a provider that cannot run SQL: there is nothing to probe, so
    // the preference decides.
    if (!provider->GetConnected())
        return *FPreferred;
    if (FPreferred->IsSupportConnectedServer(provider) == 2)
        return *FPreferred;
    // The descriptor in use is asked second, which spares the walk through the list when the
    // server has not changed.
    if (FCurrent != FPreferred && FCurrent->IsSupportConnectedServer(provider) == 2)
        return *FCurrent;
    for (const auto& d : FDescriptors) {
        // These two have been asked already.
        if (d.get() == FPreferred || d.get() == FCurrent)
            continue;
        if (d->IsSupportConnectedServer(provider) == 2)
            return *d;
    }
    // Reached when nobody answered 2, which includes probes that failed or could not tell.
    return *FUnknown;
}

// With detection off no server is probed, and a descriptor found earlier gives way to the
// preferred one.
void TtlUniversalSyntaxProvider::ChooseCurrentDescriptor(TtlBaseSQLContext& context)
{
    if (AutoDetectServer)
        SelectCurrentDescriptor(context);
    else
        FCurrent = FPreferred;
}

TtlScannerClass TtlUniversalSyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<UNIVERSALScanner>;
}

TtlParserClass TtlUniversalSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<UNIVERSALParser>;
}

// The dialect's names are added to those of the base provider, so the base call must stay.
void TtlUniversalSyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    TtlBaseSyntaxProvider::GetBuiltinFunctionNames(list);
    for (const std::u16string& name : BuiltinFunctionNames)
        list.AddBuiltin(name);
}

void TtlUniversalSyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    list.push_back(u"Except");
    list.push_back(u"Intersect");
}

// Compares the whole name without regard to case: "VarChar" gives false, while "varchar(10)"
// matches no entry and gives true, so the length must be left off. The binary types count as
// character types here, and an empty name as a non-character one.
bool TtlUniversalSyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    static constexpr std::u16string_view characterTypes[] = {
        u"char", u"character", u"nchar", u"national char", u"national character", u"varchar", u"char varying",
        u"character varying", u"nvarchar", u"national char varying", u"national character varying", u"binary",
        u"varbinary"};
    std::u16string lower(typeName);
    // Surrogates are skipped because half of a pair is no character to fold; the comparison needs
    // just the ASCII letters.
    for (char16_t& c : lower)
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(u_tolower(c));
    for (std::u16string_view t : characterTypes)
        if (lower == t)
            return false;
    return true;
}

void TtlUniversalSyntaxProvider::GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list)
{
    // Must precede the use of FCurrent, or the list could be read with the catalog routines of a
    // previous connection's server.
    ChooseCurrentDescriptor(context);
    if (!FCurrent->GetDatabasesList(context, list))
        TtlBaseSyntaxProvider::GetDatabasesList(context, list);
}

void TtlUniversalSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                     const TtlMetadataFilter* filter,
                                                     const TSQLQualifiedName* database)
{
    ChooseCurrentDescriptor(context);
    // On false the base provider loads into the same container, with the same filter and database.
    if (!FCurrent->LoadMetadataObjects(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataObjects(context, container, filter, database);
}

void TtlUniversalSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                       const TtlMetadataFilter* filter,
                                                       const TSQLQualifiedName* database)
{
    // The objects may have been read under another descriptor or not at all.
    ChooseCurrentDescriptor(context);
    if (!FCurrent->LoadMetadataRelations(context, container, filter, database))
        TtlBaseSyntaxProvider::LoadMetadataRelations(context, container, filter, database);
}

// Does not choose a descriptor again, so the answer comes from the server chosen last, or from the
// initial one before any choice.
std::unique_ptr<TSQLQualifiedName> TtlUniversalSyntaxProvider::GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    std::unique_ptr<TSQLQualifiedName> name = FCurrent->GetDefaultDatabaseName(context);
    return name != nullptr ? std::move(name) : TtlBaseSyntaxProvider::GetDefaultDatabaseName(context);
}

void TtlUniversalSyntaxProvider::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!FCurrent->GetDefaultSchemaNames(context, list))
        TtlBaseSyntaxProvider::GetDefaultSchemaNames(context, list);
}

void TtlUniversalSyntaxProvider::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object)
{
    // The result is dropped on purpose: after false the columns are left to the metadata
    // provider's probe, and no base call is needed.
    FCurrent->LoadObjectFields(context, object);
}

// Tells whether a name can be written without quotes. The answer depends on the current server,
// since a word reserved on one may be an ordinary name on another.
bool TtlUniversalSyntaxProvider::IsAcceptedPlainIdentifier(std::u16string_view text) const
{
    // The scanner reads all three quotes whatever the server, so a name that starts with any of
    // them reads back as a quoted one: "``" written bare would be the empty name.
    if (!text.empty() && (text[0] == u'"' || text[0] == u'`' || text[0] == u'['))
        return false;
    return !IsReservedOnServer(FCurrent->ServerType(), text);
}

} // namespace orvex
