#pragma once
// Database-level options of a SQL Server database: read at connect, compared with what was read,
// and scripted as sp_dboption calls (before 2005) or one ALTER DATABASE ... SET (2005 on).
#include "metadata/mssql/MsTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

enum TMSDBOption {
    msdboAutoClose, msdboAutoCreateStatistics, msdboAutoUpdateStatistics, msdboAutoShrink,
    msdboDefaultLocalCursor, msdboCursorCloseOnCommit, msdboTornPageDetection,
    msdboAnsiNullDefault, msdboAnsiNulls, msdboAnsiPadding, msdboAnsiWarnings, msdboArithAbort,
    msdboNumericRoundAbort, msdboConcatNullYieldsNull, msdboQuotedIdentifier,
    msdboRecursiveTriggers, msdboOffline, msdboReadOnly, msdboTruncLogOnChkpt,
    msdboSelectIntoBulkCopy, msdboSingleUser, msdboDboUseOnly, msdboSubscribed, msdboPublished,
    msdboMergePublish, msdboEmergency, msdboDbChaining, msdboTrustworthy,
    msdboAutoUpdateStatisticsAsync, msdboPageVerifyChecksum, msdboAllowSnapshotIsolation,
    msdboReadCommittedSnapshot, msdboSupplementalLogging, msdboDateCorrelation,
    msdboParameterizationForced
};
inline constexpr int MsDBOptionCount = 35;
using TMSDBOptionSet = TMsSet<TMSDBOption>;

// The sp_dboption name (empty for 2005-only options) and the 2005 keyword (empty where the
// option is written as a clause of its own).
const char* MsDBOptionSpName(TMSDBOption option);
const char* MsDBOptionKeyword(TMSDBOption option);

// Service Broker state: 0 enabled, 1 disabled, 2 new broker, 3 error broker conversations.
class TMSDBOptions {
public:
    TMSDBOptionSet CurrentOptions;
    TMSDBOptionSet LoadedOptions;
    int BrokerState = 1;
    int LoadedBrokerState = 1;

    void Assign(const TMSDBOptions& source);   // both sets, not the broker states
    void LoadFrom(int version, std::int64_t status, std::int64_t status2, std::int64_t propertyBits,
                  std::int64_t category, std::string_view statusText);
    void AcceptChanges() { LoadedOptions = CurrentOptions; }
    void Revert() { CurrentOptions = LoadedOptions; }
    bool Changed() const { return CurrentOptions != LoadedOptions || BrokerState != LoadedBrokerState; }
    // The script that applies the changes to the named database; empty when nothing changed.
    std::string GetScript(int version, std::string_view databaseName) const;
    std::string GetAlterSetScript(std::string_view databaseName) const;
};

// ---- catalog reads of the options --------------------------------------------------------
// DATABASEPROPERTY(EX) flags as one row (three columns before 2000, six from 2000 on).
std::string MsDatabasePropertiesSQL(int version, std::string_view databaseName);
// The database's sysdatabases row (and sys.databases columns on 2005+); viaMaster reads
// master.dbo.sysdatabases, the retry when the plain name cannot be opened.
std::string MsDatabaseRowSQL(int version, std::string_view databaseName, bool viaMaster);
// Packs the property row: each field shifted in from the right (1 = set, null = 0); fewer than
// six fields are shifted so that IsAutoCreateStatistics is bit 5.
std::int64_t MsPropertyBitsFromFlags(const std::vector<std::int64_t>& flags, const std::vector<bool>& nulls);

struct TMs2005DatabaseFlags {
    bool DbChaining = false;
    bool Trustworthy = false;
    bool AutoUpdateStatsAsync = false;
    int PageVerifyOption = 0;
    int SnapshotIsolationState = 0;
    bool ReadCommittedSnapshot = false;
    bool SupplementalLogging = false;
    bool BrokerEnabled = false;
    bool DateCorrelation = false;
    bool ParameterizationForced = false;
};
std::int64_t MsPropertyBitsFrom2005Flags(const TMs2005DatabaseFlags& flags);

} // namespace orvex

namespace orvex {

class TMSBaseItem;
class TMSArguments;

// Common base of procedure and function arguments.
class TMSArgument {
public:
    explicit TMSArgument(TMSArguments* collection = nullptr) : FCollection(collection) {}
    virtual ~TMSArgument() = default;

    TMSArguments* GetCollection() const { return FCollection; }
    // The owning procedure or function, when there is one.
    TMSBaseItem* GetOwnerItem() const;

    virtual void Assign(const TMSArgument& source);
    virtual std::string GetDeclaration() const = 0;
    virtual std::string GetCommentSQL(const std::string& ownerName, bool always) const = 0;
    virtual std::string GetCreateCommentSQL() const = 0;
    // Blank text becomes empty; a change marks the owner's flag 2 (parameter descriptions).
    virtual void SetComment(const std::string& value);

    // The type with its size, in the server's schema form on 2005 and later.
    std::string GetTypeText(int version) const;

    TMSFieldType GetArgType() const { return FArgType; }
    void SetArgType(TMSFieldType value) { Store(FArgType, value); }
    const std::string& GetDefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const std::string& value) { Store(FDefaultValue, value); }
    const std::string& GetName() const { return FName; }
    void SetName(const std::string& value) { Store(FName, value); }
    std::uint16_t GetPrecision() const { return FPrecision; }
    void SetPrecision(std::uint16_t value) { Store(FPrecision, value); }
    int GetSize() const { return FSize; }
    void SetSize(int value) { Store(FSize, value); }
    const std::string& GetUserType() const { return FUserType; }
    void SetUserType(const std::string& value) { Store(FUserType, value); }
    const std::string& GetComment() const { return FComment; }

    bool Modified = false;
    std::string LoadedComment;
    int Tag = 0;   // set by the owner's loader (the column id)

private:
    template <class T>
    void Store(T& field, const T& value)
    {
        if (field != value) {
            field = value;
            Modified = true;
        }
    }
    TMSArguments* FCollection;
    TMSFieldType FArgType = msftInt;
    std::string FComment, FDefaultValue, FName, FUserType;
    std::uint16_t FPrecision = 0;
    int FSize = 0;
};

// The argument list of a procedure or function; items are made by the owner's class.
class TMSArguments {
public:
    using TFactory = std::function<std::unique_ptr<TMSArgument>(TMSArguments*)>;
    TMSArguments(TMSBaseItem* owner, TFactory factory) : FOwner(owner), FFactory(std::move(factory)) {}
    virtual ~TMSArguments() = default;
    TMSBaseItem* GetOwner() const { return FOwner; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TMSArgument* GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
    TMSArgument* Add();
    void Clear() { FItems.clear(); }
    void Assign(const TMSArguments& source);

private:
    TMSBaseItem* FOwner;
    TFactory FFactory;
    std::vector<std::unique_ptr<TMSArgument>> FItems;
};

} // namespace orvex
