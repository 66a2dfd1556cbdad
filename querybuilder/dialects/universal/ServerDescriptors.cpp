/*
 * Answers the questions of a catalog server descriptor from one table with a row per server type.
 * A row joins plain answers, such as quote marks and supported features, with pointers to the
 * server's catalog routines. The rows are built once, on the first question asked, and are only
 * read after that. Each descriptor method here looks up the row by FType; the simple ones return a
 * field, the others call the routine if there is one and give a fixed answer if not. Supporting a
 * new server thus means a case in Describe and a place in the row array.
 */
#include "querybuilder/dialects/universal/ServerDescriptors.h"

#include "querybuilder/core/metadata/LoadMetadataHelpers.h"

namespace orvex {

namespace {

using Type = TtlUniversalSyntaxServerType;
using Case = TtlIdentCaseSensitivity;

// The answers of the first table: "base" where a field is left at its default.
struct TAnswers {
    // Has to stay the first member: Describe sets it by position with a{type}, and the members
    // after it then take their defaults.
    Type ServerType;
    Case CaseSens = Case::icsNonSensitive;
    bool BracketJoinGroups = false;
    bool CrossJoin = true;
    bool ConditionsInSelectList = false;
    bool Databases = true;
    bool Schemas = true;
    // Opening and closing marks are kept apart because brackets differ at the two ends. Both must
    // point at text that lasts for the whole program, and never be null, since the getters build
    // strings from them.
    const char16_t* QuoteBegin = u"\"";
    const char16_t* QuoteEnd = u"\"";
};

// The catalog routines of one server; nullptr where the descriptor answers no.
struct TRoutines {
    // The order of these members is a contract with Describe, which mostly fills them by position.
    // A routine inserted in the middle would shift the later ones.
    int (*Detect)(TtlBaseMetadataProvider*) = nullptr;
    std::unique_ptr<TSQLQualifiedName> (*DefaultDatabase)(TtlBaseSQLContext&) = nullptr;
    bool (*DefaultSchemas)(TtlBaseSQLContext&, TSQLIdentifiersCollection&) = nullptr;
    bool (*Databases)(TtlBaseSQLContext&, TSQLQualifiedNamesList&) = nullptr;
    bool (*Objects)(TtlBaseSQLContext&, TtlMetadataContainer&, const TtlMetadataFilter*,
                    const TSQLQualifiedName*) = nullptr;
    bool (*Relations)(TtlBaseSQLContext&, TtlMetadataContainer&, const TtlMetadataFilter*,
                      const TSQLQualifiedName*) = nullptr;
    // The columns routine of the server's own dialect.
    bool (*Fields)(TtlBaseSQLContext&, TtlMetadataObject&) = nullptr;
};

constexpr const char16_t* kBracket = u"[";
constexpr const char16_t* kBracketEnd = u"]";
constexpr const char16_t* kBackquote = u"`";

struct TRow {
    TAnswers A;
    TRoutines R;
};

TRow Describe(TtlUniversalSyntaxServerType type)
{
    TAnswers a{type};
    TRoutines r;
    switch (type) {
    case Type::ustUnknown:
        break;
    case Type::ustMSSQL:
        a.QuoteBegin = kBracket;
        a.QuoteEnd = kBracketEnd;
        r = {&MSSQLIsSupportConnectedServer, &MSSQLGetDefaultDatabaseName, &MSSQLGetDefaultSchemaNames,
             &MSSQLGetDatabasesList, &MSSQLLoadMetadataObjects, &MSSQLLoadMetadataRelations};
        break;
    case Type::ustMSAccess:
        a.BracketJoinGroups = true;
        a.CrossJoin = false;
        a.ConditionsInSelectList = true;
        a.Databases = false;
        a.Schemas = false;
        a.QuoteBegin = kBracket;
        a.QuoteEnd = kBracketEnd;
        // The one routine set for Access, so loading its objects, relations or fields through the
        // descriptor gives false.
        r.Detect = &MSAccessIsSupportConnectedServer;
        break;
    case Type::ustMySQL:
        // As the MySQL dialect: the server keeps names as they were written and folds none, so
        // an unquoted name read in upper case would miss every lower-case table.
        a.ConditionsInSelectList = true;
        a.Schemas = false;
        a.QuoteBegin = kBackquote;
        a.QuoteEnd = kBackquote;
        // The null in third place stands for DefaultSchemas and keeps the later routines in their
        // positions; it agrees with Schemas being false above.
        r = {&MySQLIsSupportConnectedServer, &MySQLGetDefaultDatabaseName, nullptr,
             &MySQLGetDatabasesList, &MySQLLoadMetadataObjects, &MySQLLoadMetadataRelations, &MySQLLoadObjectFields};
        break;
    case Type::ustOracle:
        a.CaseSens = Case::icsSensitiveUpperCase;
        a.Databases = false;
        r = {&OracleIsSupportConnectedServer, nullptr, &OracleGetDefaultSchemaNames,
             nullptr, &OracleLoadMetadataObjects, &OracleLoadMetadataRelations};
        break;
    case Type::ustPostgreSQL:
        // PostgreSQL folds unquoted names to lower case, where Oracle folds them to upper case:
        // Orders becomes orders here and ORDERS there.
        a.CaseSens = Case::icsSensitiveLowerCase;
        a.ConditionsInSelectList = true;
        // The Databases routine is null while the flag a.Databases stays true, so the two are
        // separate answers: false from GetDatabasesList does not mean that the server has no
        // databases. DB2 and Informix are set up alike.
        r = {&PostgreSQLIsSupportConnectedServer, &PostgreSQLGetDefaultDatabaseName, &PostgreSQLGetDefaultSchemaNames,
             nullptr, &PostgreSQLLoadMetadataObjects, &PostgreSQLLoadMetadataRelations, &PostgreSQLLoadObjectFields};
        break;
    case Type::ustInterbase:
        a.CaseSens = Case::icsSensitiveUpperCase;
        a.CrossJoin = false;
        a.Databases = false;
        a.Schemas = false;
        r = {&InterbaseIsSupportConnectedServer, nullptr, nullptr,
             nullptr, &InterbaseLoadMetadataObjects, &InterbaseLoadMetadataRelations};
        break;
    case Type::ustFirebird:
        a.CaseSens = Case::icsSensitiveUpperCase;
        a.CrossJoin = false;
        a.Databases = false;
        a.Schemas = false;
        r = {&FirebirdIsSupportConnectedServer, nullptr, nullptr,
             nullptr, &FirebirdLoadMetadataObjects, &FirebirdLoadMetadataRelations};
        break;
    case Type::ustDB2:
        a.CaseSens = Case::icsSensitiveUpperCase;
        r = {&DB2IsSupportConnectedServer, &DB2GetDefaultDatabaseName, &DB2GetDefaultSchemaNames,
             nullptr, &DB2LoadMetadataObjects, &DB2LoadMetadataRelations};
        break;
    case Type::ustSybase:
        a.QuoteBegin = kBracket;
        a.QuoteEnd = kBracketEnd;
        r = {&SybaseIsSupportConnectedServer, &SybaseGetDefaultDatabaseName, &SybaseGetDefaultSchemaNames,
             &SybaseGetDatabasesList, &SybaseLoadMetadataObjects, &SybaseLoadMetadataRelations};
        break;
    case Type::ustInformix:
        a.CaseSens = Case::icsSensitiveUpperCase;
        r = {&InformixIsSupportConnectedServer, nullptr, nullptr,
             nullptr, &InformixLoadMetadataObjects, &InformixLoadMetadataRelations};
        break;
    case Type::ustSQLite:
        // SQLite compares names without regard to case.
        a.Databases = false;
        a.Schemas = false;
        r.Detect = &SQLiteIsSupportConnectedServer;
        r.Objects = &SQLiteLoadMetadataObjects;
        r.Relations = &SQLiteLoadMetadataRelations;
        r.Fields = &SQLiteLoadObjectFields;
        break;
    }
    return {a, r};
}

const TRow& Row(TtlUniversalSyntaxServerType type)
{
    // The enum value is the index, so these calls must stand in the order of the enumerators,
    // counted from 0; swapping two would give each server the other's answers. The static array is
    // built on the first call, and C++ runs that step once even if several threads arrive
    // together. References to its rows stay valid until the program ends.
    static const TRow rows[] = {
        Describe(Type::ustMSSQL),      Describe(Type::ustMSAccess), Describe(Type::ustMySQL),
        Describe(Type::ustOracle),     Describe(Type::ustPostgreSQL), Describe(Type::ustFirebird),
        Describe(Type::ustInterbase),  Describe(Type::ustDB2),      Describe(Type::ustSybase),
        Describe(Type::ustInformix),   Describe(Type::ustSQLite),   Describe(Type::ustUnknown)};
    return rows[static_cast<int>(type)];
}

} // namespace

TtlIdentCaseSensitivity TtlCatalogServerDescriptor::GetIdentCaseSens() const { return Row(FType).A.CaseSens; }
bool TtlCatalogServerDescriptor::IsBracketJoinGroups() const { return Row(FType).A.BracketJoinGroups; }
bool TtlCatalogServerDescriptor::IsSupportCrossJoin() const { return Row(FType).A.CrossJoin; }
bool TtlCatalogServerDescriptor::IsSupportConditionsInSelectList() const { return Row(FType).A.ConditionsInSelectList; }
bool TtlCatalogServerDescriptor::IsSupportDatabases() const { return Row(FType).A.Databases; }
bool TtlCatalogServerDescriptor::IsSupportSchemas() const { return Row(FType).A.Schemas; }
std::u16string TtlCatalogServerDescriptor::GetIdentQuoteBegin() const { return Row(FType).A.QuoteBegin; }
std::u16string TtlCatalogServerDescriptor::GetIdentQuoteEnd() const { return Row(FType).A.QuoteEnd; }

int TtlCatalogServerDescriptor::IsSupportConnectedServer(TtlBaseMetadataProvider* provider) const
{
    const TRoutines& r = Row(FType).R;
    // Only the row for ustUnknown has no Detect; it answers 3 and the provider is not used.
    return r.Detect != nullptr ? r.Detect(provider) : 3;
}

std::unique_ptr<TSQLQualifiedName> TtlCatalogServerDescriptor::GetDefaultDatabaseName(TtlBaseSQLContext& context) const
{
    const TRoutines& r = Row(FType).R;
    // Servers without the routine, such as Oracle and SQLite, give a null pointer, so callers test
    // the result before use. A name that does come back belongs to the caller.
    return r.DefaultDatabase != nullptr ? r.DefaultDatabase(context) : nullptr;
}

bool TtlCatalogServerDescriptor::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) const
{
    const TRoutines& r = Row(FType).R;
    // The null check ends the expression early, so without a routine the list is left as it was.
    return r.DefaultSchemas != nullptr && r.DefaultSchemas(context, list);
}

bool TtlCatalogServerDescriptor::GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list) const
{
    const TRoutines& r = Row(FType).R;
    return r.Databases != nullptr && r.Databases(context, list);
}

bool TtlCatalogServerDescriptor::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                     const TtlMetadataFilter* filter,
                                                     const TSQLQualifiedName* database) const
{
    const TRoutines& r = Row(FType).R;
    // Access and ustUnknown have no Objects routine, nor a Relations one for the method below; for
    // them the container stays unchanged.
    return r.Objects != nullptr && r.Objects(context, container, filter, database);
}

bool TtlCatalogServerDescriptor::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                       const TtlMetadataFilter* filter,
                                                       const TSQLQualifiedName* database) const
{
    const TRoutines& r = Row(FType).R;
    return r.Relations != nullptr && r.Relations(context, container, filter, database);
}

bool TtlCatalogServerDescriptor::LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) const
{
    const TRoutines& r = Row(FType).R;
    // MySQL, PostgreSQL and SQLite have a columns routine; for the others the object is left
    // unchanged and the answer is false.
    return r.Fields != nullptr && r.Fields(context, object);
}

} // namespace orvex
