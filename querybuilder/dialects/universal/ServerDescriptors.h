/*
 * Gives the syntax provider one object to question per database server. The provider probes
 * descriptors with IsSupportConnectedServer, takes one that answers 2 as the current one, and then
 * sends its catalog requests to it; a nil or false answer sends the request on to the generic
 * operation. The abstract class sets the questions and some default answers, the class below it
 * answers them by server type, and the final classes differ in nothing but the type they pass up.
 * A new server therefore needs an enum value, a final class here and an entry in the provider's
 * list.
 */
#pragma once
// Server descriptors of the universal dialect: what differs between the servers the one
// grammar serves (quotes, case folding, joins, databases and schemas) and which catalog
// routines read each server. They hold no state.
#include "querybuilder/core/SyntaxProvider.h"

#include <memory>

namespace orvex {

class TSQLIdentifiersCollection;

// Identifies a server. The provider finds a descriptor by comparing these values with
// ServerType(), so two descriptors sharing one value would leave the later one out of reach of
// that lookup.
enum class TtlUniversalSyntaxServerType : int {
    ustMSSQL = 0,
    ustMSAccess = 1,
    ustMySQL = 2,
    ustOracle = 3,
    ustPostgreSQL = 4,
    ustFirebird = 5,
    ustInterbase = 6,
    ustDB2 = 7,
    ustSybase = 8,
    ustInformix = 9,
    ustSQLite = 10,
    ustUnknown = 11
};

// The default answers here serve a class that derives directly from this one.
// TtlCatalogServerDescriptor overrides each of them, so changing a default here changes nothing
// for the servers listed below.
class TtlServerDescriptor {
public:
    // The provider owns the final classes through base-class pointers, so deleting one must go
    // through a virtual destructor.
    virtual ~TtlServerDescriptor() = default;

    virtual TtlIdentCaseSensitivity GetIdentCaseSens() const { return TtlIdentCaseSensitivity::icsNonSensitive; }
    virtual bool IsBracketJoinGroups() const { return false; }
    virtual bool IsSupportCrossJoin() const { return true; }
    virtual bool IsSupportConditionsInSelectList() const { return false; }
    virtual bool IsSupportDatabases() const { return true; }
    virtual bool IsSupportSchemas() const { return true; }
    // The opening and closing quotes are asked for separately because they can differ, as in
    // [name].
    virtual std::u16string GetIdentQuoteBegin() const { return u"\""; }
    virtual std::u16string GetIdentQuoteEnd() const { return u"\""; }
    virtual TtlUniversalSyntaxServerType ServerType() const = 0;
    // 0 the probe failed, 1 another server, 2 this server, 3 cannot tell.
    virtual int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) const = 0;
    // Nil or false: not handled, the caller falls back to the generic operation.
    virtual std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) const = 0;
    // After a false answer the provider hands the same list to the generic operation, so names
    // added before answering false would go along with it. The same holds for the list and
    // container of the calls below.
    virtual bool GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) const = 0;
    virtual bool GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list) const = 0;
    virtual bool LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                     const TtlMetadataFilter* filter, const TSQLQualifiedName* database) const = 0;
    virtual bool LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                       const TtlMetadataFilter* filter, const TSQLQualifiedName* database) const = 0;
    // The object's columns as the server's own dialect reads them (types, NOT NULL, keys);
    // false leaves them to the probe of the metadata provider.
    virtual bool LoadObjectFields(TtlBaseSQLContext& /*context*/, TtlMetadataObject& /*object*/) const { return false; }
};

// A descriptor answering from its server's table row and calling its server's catalog
// routines (a routine it lacks answers nil or false).
class TtlCatalogServerDescriptor : public TtlServerDescriptor {
public:
    TtlIdentCaseSensitivity GetIdentCaseSens() const override;
    bool IsBracketJoinGroups() const override;
    bool IsSupportCrossJoin() const override;
    bool IsSupportConditionsInSelectList() const override;
    bool IsSupportDatabases() const override;
    bool IsSupportSchemas() const override;
    std::u16string GetIdentQuoteBegin() const override;
    std::u16string GetIdentQuoteEnd() const override;
    TtlUniversalSyntaxServerType ServerType() const override { return FType; }
    // Detection accepts 2 and nothing else: after 0, 1 or 3 the provider goes on to ask another
    // descriptor.
    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) const override;
    // The caller owns the returned name; nil makes the provider ask its base class instead.
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) const override;
    bool GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) const override;
    bool GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list) const override;
    bool LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) const override;
    bool LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) const override;
    // The provider does not act on this answer, so false starts no generic call there.
    bool LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) const override;

protected:
    // Protected, so that a server type is fixed by a derived class and not by whoever creates the
    // object.
    explicit TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType type) : FType(type) {}

private:
    // Set once at construction with no setter, which lets one descriptor be shared across calls
    // without one request affecting the next.
    TtlUniversalSyntaxServerType FType;
};

// The answer of last resort: detection returns it when no descriptor recognises the connected
// server. The provider keeps it outside its list of servers.
class TtlUnknownServerDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlUnknownServerDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustUnknown) {}
};
// First in the provider's list, which also makes it the preferred and current server until another
// is chosen.
class TtlMSSQLDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlMSSQLDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustMSSQL) {}
};
class TtlMSAccessDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlMSAccessDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustMSAccess) {}
};
class TtlMySQLDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlMySQLDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustMySQL) {}
};
class TtlOracleDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlOracleDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustOracle) {}
};
class TtlPostgreSQLDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlPostgreSQLDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustPostgreSQL) {}
};
class TtlInterbaseDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlInterbaseDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustInterbase) {}
};
// Stands before the Interbase descriptor in the provider's list, so in the general walk it is
// probed first. An Interbase descriptor that is preferred or current is asked before that walk.
class TtlFirebirdDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlFirebirdDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustFirebird) {}
};
class TtlDB2Descriptor final : public TtlCatalogServerDescriptor {
public:
    TtlDB2Descriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustDB2) {}
};
class TtlSybaseDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlSybaseDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustSybase) {}
};
class TtlInformixDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlInformixDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustInformix) {}
};
class TtlSQLiteDescriptor final : public TtlCatalogServerDescriptor {
public:
    TtlSQLiteDescriptor() : TtlCatalogServerDescriptor(TtlUniversalSyntaxServerType::ustSQLite) {}
};

} // namespace orvex
