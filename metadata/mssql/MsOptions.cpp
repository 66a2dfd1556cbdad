/*
 * Keeps the options of a SQL Server database as two sets, current and loaded, and writes the T-SQL
 * that turns the loaded state into the current one. Catalog queries deliver a status row and
 * property flags; the packing functions fold the flags into one bit mask, LoadFrom decodes mask
 * and status words into both sets, and GetScript scripts the options whose membership differs. The
 * bit positions are a contract between the packing functions and LoadFrom, so they must change
 * together. The last part is the base for routine arguments, whose lists create items through a
 * factory and whose comment changes are reported to the owner.
 */
#include "metadata/mssql/MsOptions.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {

struct OptionNames {
    const char* sp;
    const char* keyword;
};

// Rows are found by enum value alone, so they must stand in the order of TMSDBOption. An empty
// text means the option has no plain name in that dialect: GetScript skips such an option, and
// GetAlterSetScript gives it a case of its own. A row missing at the end would hold null pointers,
// which GetScript would dereference.
const OptionNames kOptions[MsDBOptionCount] = {
    {"autoclose", "AUTO_CLOSE"},
    {"auto create statistics", "AUTO_CREATE_STATISTICS"},
    {"auto update statistics", "AUTO_UPDATE_STATISTICS"},
    {"autoshrink", "AUTO_SHRINK"},
    {"default to local cursor", ""},
    {"cursor close on commit", "CURSOR_CLOSE_ON_COMMIT"},
    {"torn page detection", ""},
    {"ANSI null default", "ANSI_NULL_DEFAULT"},
    {"ANSI nulls", "ANSI_NULLS"},
    {"ANSI padding", "ANSI_PADDING"},
    {"ANSI warnings", "ANSI_WARNINGS"},
    {"arithabort", "ARITHABORT"},
    {"numeric roundabort", "NUMERIC_ROUNDABORT"},
    {"concat null yields null", "CONCAT_NULL_YIELDS_NULL"},
    {"quoted identifier", "QUOTED_IDENTIFIER"},
    {"recursive triggers", "RECURSIVE_TRIGGERS"},
    {"offline", ""},
    {"read only", ""},
    {"trunc. log on chkpt.", ""},
    {"select into/bulkcopy", ""},
    {"single user", ""},
    {"dbo use only", ""},
    {"subscribed", ""},
    {"published", ""},
    {"merge publish", ""},
    {"", ""},
    {"", "DB_CHAINING"},
    {"", "TRUSTWORTHY"},
    {"", "AUTO_UPDATE_STATISTICS_ASYNC"},
    {"", ""},
    {"", "ALLOW_SNAPSHOT_ISOLATION"},
    {"", "READ_COMMITTED_SNAPSHOT"},
    {"", "SUPPLEMENTAL_LOGGING"},
    {"", "DATE_CORRELATION_OPTIMIZATION"},
    {"", ""},
};

TMSDBOption Opt(int i) { return static_cast<TMSDBOption>(i); }

} // namespace

// A value outside the enum range yields an empty text instead of reading past the table, so
// callers can test the first character without a null check.
const char* MsDBOptionSpName(TMSDBOption option)
{
    return option >= 0 && option < MsDBOptionCount ? kOptions[option].sp : "";
}

const char* MsDBOptionKeyword(TMSDBOption option)
{
    return option >= 0 && option < MsDBOptionCount ? kOptions[option].keyword : "";
}

void TMSDBOptions::Assign(const TMSDBOptions& source)
{
    CurrentOptions = source.CurrentOptions;
    LoadedOptions = source.LoadedOptions;
}

void TMSDBOptions::LoadFrom(int version, std::int64_t status, std::int64_t status2, std::int64_t propertyBits,
                            std::int64_t category, std::string_view statusText)
{
    // The helper below only adds members, so without clearing first, options from an earlier load
    // would survive a second one.
    CurrentOptions.Clear();
    LoadedOptions.Clear();
    auto& o = CurrentOptions;
    // Each word can carry several options: a status of 1025 is 1024 + 1 and gives both
    // msdboReadOnly and msdboAutoClose.
    auto from = [&o](std::int64_t value, std::int64_t bit, TMSDBOption option) {
        if (value & bit)
            o.Include(option);
    };
    from(status, 1, msdboAutoClose);
    from(status, 4, msdboSelectIntoBulkCopy);
    from(status, 8, msdboTruncLogOnChkpt);
    from(status, 1024, msdboReadOnly);
    from(status, 2048, msdboDboUseOnly);
    from(status, 4096, msdboSingleUser);
    // Page verification and the offline state come from status bits before 2005. From 2005 on they
    // come from the property bits and the status text, so bits 16 and 512 of status are not looked
    // at there.
    if (!IsMsSql2005OrLater(version)) {
        from(status, 16, msdboTornPageDetection);
        from(status, 512, msdboOffline);
    } else {
        if (SameTextAscii(statusText, "EMERGENCY"))
            o.Include(msdboEmergency);
        else if (SameTextAscii(statusText, "OFFLINE"))
            o.Include(msdboOffline);
        // At most one of the two page-verify members is included, with bit 512 taking precedence.
        // MsPropertyBitsFrom2005Flags sets the bits as 512 times the option number, so 1 arrives
        // here as 512 and 2 as 1024.
        if (propertyBits & 512)
            o.Include(msdboTornPageDetection);
        else if (propertyBits & 1024)
            o.Include(msdboPageVerifyChecksum);
    }
    from(status2, 16384, msdboAnsiNullDefault);
    from(status2, 65536, msdboConcatNullYieldsNull);
    from(status2, 131072, msdboRecursiveTriggers);
    from(status2, 1048576, msdboDefaultLocalCursor);
    from(status2, 8388608, msdboQuotedIdentifier);
    from(status2, 33554432, msdboCursorCloseOnCommit);
    from(status2, 67108864, msdboAnsiNulls);
    from(status2, 268435456, msdboAnsiWarnings);
    // Bits 64 and up are those set by MsPropertyBitsFrom2005Flags, bits 1 to 32 those packed by
    // MsPropertyBitsFromFlags. Moving a bit here means moving it there too.
    from(propertyBits, 65536, msdboParameterizationForced);
    from(propertyBits, 32768, msdboDateCorrelation);
    from(propertyBits, 8192, msdboSupplementalLogging);
    from(propertyBits, 4096, msdboReadCommittedSnapshot);
    from(propertyBits, 2048, msdboAllowSnapshotIsolation);
    from(propertyBits, 256, msdboAutoUpdateStatisticsAsync);
    from(propertyBits, 128, msdboTrustworthy);
    from(propertyBits, 64, msdboDbChaining);
    from(propertyBits, 32, msdboAutoCreateStatistics);
    from(propertyBits, 16, msdboAutoUpdateStatistics);
    from(propertyBits, 8, msdboAutoShrink);
    from(propertyBits, 4, msdboAnsiPadding);
    from(propertyBits, 2, msdboArithAbort);
    from(propertyBits, 1, msdboNumericRoundAbort);
    // The sense is inverted: a set bit means the broker is enabled, which is state 0. A mask
    // without the bit gives 1, disabled.
    BrokerState = (propertyBits & 16384) ? 0 : 1;
    from(category, 1, msdboPublished);
    from(category, 2, msdboSubscribed);
    from(category, 4, msdboMergePublish);
    // Both sides end up equal, so Changed() is false and GetScript returns nothing until an option
    // is edited.
    LoadedOptions = CurrentOptions;
    LoadedBrokerState = BrokerState;
}

// Walks the options in enum order and collects the differing ones as clauses of a single ALTER
// DATABASE ... SET. The snapshot options go straight into the result as statements of their own,
// so they precede the combined one. Each statement ends with GO and a blank line, which GetScript
// trims at the very end.
std::string TMSDBOptions::GetAlterSetScript(std::string_view databaseName) const
{
    const auto& now = CurrentOptions;
    const std::string db = BracketMsIdent(databaseName);
    std::string result, items;
    // Each clause ends in a comma and a line break, three characters that are cut from the last
    // clause once the list is complete.
    auto item = [&items](const std::string& text) { items += "    " + text + ",\r\n"; };
    // Some clauses are expressed by two set members. Going from torn page detection to checksum
    // changes both members, and without these flags PAGE_VERIFY would appear twice in one
    // statement.
    bool pageVerifyDone = false, stateDone = false, recoveryDone = false, accessDone = false;
    for (int i = 0; i < MsDBOptionCount; ++i) {
        const TMSDBOption option = Opt(i);
        if (now.Has(option) == LoadedOptions.Has(option))
            continue;
        switch (option) {
        case msdboDefaultLocalCursor:
            item(now.Has(option) ? "CURSOR_DEFAULT LOCAL" : "CURSOR_DEFAULT GLOBAL");
            break;
        case msdboTornPageDetection:
        case msdboPageVerifyChecksum:
            if (!pageVerifyDone)
                item(now.Has(msdboPageVerifyChecksum)  ? "PAGE_VERIFY CHECKSUM"
                     : now.Has(msdboTornPageDetection) ? "PAGE_VERIFY TORN_PAGE_DETECTION"
                                                       : "PAGE_VERIFY NONE");
            pageVerifyDone = true;
            break;
        // The clause is derived from the resulting state, not from the member that changed:
        // offline wins over emergency, and with neither set the database goes ONLINE.
        case msdboOffline:
        case msdboEmergency:
            if (!stateDone)
                item(now.Has(msdboOffline) ? "OFFLINE" : now.Has(msdboEmergency) ? "EMERGENCY" : "ONLINE");
            stateDone = true;
            break;
        case msdboReadOnly:
            item(now.Has(option) ? "READ_ONLY" : "READ_WRITE");
            break;
        // The old option pair stands for the recovery model. With both members set the result is
        // SIMPLE, with only msdboSelectIntoBulkCopy it is BULK_LOGGED, and with neither it is
        // FULL.
        case msdboTruncLogOnChkpt:
        case msdboSelectIntoBulkCopy:
            if (!recoveryDone)
                item(now.Has(msdboTruncLogOnChkpt)      ? "RECOVERY SIMPLE"
                     : now.Has(msdboSelectIntoBulkCopy) ? "RECOVERY BULK_LOGGED"
                                                        : "RECOVERY FULL");
            recoveryDone = true;
            break;
        case msdboSingleUser:
        case msdboDboUseOnly:
            if (!accessDone)
                item(now.Has(msdboSingleUser) ? "SINGLE_USER" : now.Has(msdboDboUseOnly) ? "RESTRICTED_USER"
                                                                                          : "MULTI_USER");
            accessDone = true;
            break;
        case msdboAllowSnapshotIsolation:
        case msdboReadCommittedSnapshot:
            result += fmt::format("ALTER DATABASE {}\r\nSET {} {}\r\nGO\r\n\r\n", db, MsDBOptionKeyword(option),
                                  now.Has(option) ? "ON" : "OFF");
            break;
        case msdboParameterizationForced:
            item(now.Has(option) ? "PARAMETERIZATION FORCED" : "PARAMETERIZATION SIMPLE");
            break;
        // These have no SET clause and an empty keyword, so the default branch would write a bare
        // " ON" or " OFF" for them.
        case msdboSubscribed:
        case msdboPublished:
        case msdboMergePublish:
            break;
        default:
            item(fmt::format("{} {}", MsDBOptionKeyword(option), now.Has(option) ? "ON" : "OFF"));
            break;
        }
    }
    // LoadFrom yields only 0 or 1. States 2 and 3 are requests for an action, so after a load they
    // count as a change.
    if (BrokerState != LoadedBrokerState) {
        static const char* const broker[] = {"ENABLE_BROKER", "DISABLE_BROKER", "NEW_BROKER",
                                             "ERROR_BROKER_CONVERSATIONS"};
        if (BrokerState >= 0 && BrokerState <= 3)
            item(broker[BrokerState]);
    }
    // For auto close on and read only on, the list is "    AUTO_CLOSE ON,\r\n    READ_ONLY,\r\n".
    // Dropping the last three characters and the leading blanks leaves AUTO_CLOSE ON right behind
    // SET and READ_ONLY indented on the next line.
    if (!items.empty()) {
        items.resize(items.size() - 3);
        items.erase(0, items.find_first_not_of(' '));
        result += fmt::format("ALTER DATABASE {}\r\nSET {}\r\nGO\r\n\r\n", db, items);
    }
    return result;
}

// The version picks the dialect. In the sp_dboption branch each changed option becomes a call of
// its own, and the broker state is not scripted.
std::string TMSDBOptions::GetScript(int version, std::string_view databaseName) const
{
    std::string result;
    if (IsMsSql2005OrLater(version)) {
        result = GetAlterSetScript(databaseName);
    } else {
        const std::string db = MsExecText(databaseName);
        std::string on, off;
        for (int i = 0; i < MsDBOptionCount; ++i) {
            const TMSDBOption option = Opt(i);
            // 2005-only options have no sp_dboption name; 7.0 lacks three of the ANSI switches
            if (*MsDBOptionSpName(option) == '\0')
                continue;
            if (version == 7 && (option == msdboAnsiPadding || option == msdboArithAbort ||
                                 option == msdboNumericRoundAbort))
                continue;
            const bool now = CurrentOptions.Has(option), before = LoadedOptions.Has(option);
            if (now == before)
                continue;
            (now ? on : off) += fmt::format("EXEC sp_dboption {}, '{}', '{}'\r\nGO\r\n\r\n", db,
                                            MsDBOptionSpName(option), now ? "on" : "off");
        }
        // Options being switched off come first, so when one option replaces another the old one
        // is gone before the new one is set.
        result = off + on;
    }
    // Cuts the two line breaks after the last GO; an empty script stays empty.
    if (result.size() >= 4)
        result.resize(result.size() - 4);
    return result;
}

// ---- catalog reads -----------------------------------------------------------------------

std::string MsDatabasePropertiesSQL(int version, std::string_view databaseName)
{
    const std::string n = MsUnicodeLiteral(databaseName);
    // The column order matters: MsPropertyBitsFromFlags assigns bits purely by position, and the
    // columns appended below continue the sequence down to bit 0.
    std::string sql = fmt::format("SELECT DATABASEPROPERTY({0}, 'IsAutoCreateStatistics'),"
                                  " DATABASEPROPERTY({0}, 'IsAutoUpdateStatistics'),"
                                  " DATABASEPROPERTY({0}, 'IsAutoShrink')",
                                  n);
    if (IsMsSql2000OrLater(version))
        sql += fmt::format(", DATABASEPROPERTYEX({0}, 'IsAnsiPaddingEnabled'),"
                           " DATABASEPROPERTYEX({0}, 'IsArithmeticAbortEnabled'),"
                           " DATABASEPROPERTYEX({0}, 'IsNumericRoundAbortEnabled')",
                           n);
    return sql;
}

std::string MsDatabaseRowSQL(int version, std::string_view databaseName, bool viaMaster)
{
    const std::string n = MsUnicodeLiteral(databaseName);
    std::string sql = "SELECT d.status, d.status2, d.category, d.crdate, d.cmptlevel, d.filename";
    // Columns are appended by version, so the shape of the row depends on the server; columns read
    // from d2 need the join added further down under the same version test.
    if (IsMsSql2000OrLater(version))
        sql += fmt::format(", DATABASEPROPERTYEX({}, 'Collation') as cln", n);
    if (IsMsSql2005OrLater(version))
        sql += fmt::format(", DATABASEPROPERTYEX({}, 'Status') as dbstatus, d2.is_trustworthy_on, "
                           "d2.is_db_chaining_on, d2.is_auto_update_stats_async_on, d2.page_verify_option, "
                           "d2.snapshot_isolation_state, d2.is_read_committed_snapshot_on, "
                           "d2.is_supplemental_logging_enabled, d2.is_broker_enabled, "
                           "d2.is_date_correlation_on, d2.is_parameterization_forced",
                           n);
    sql += viaMaster ? " FROM master.dbo.sysdatabases d" : " FROM dbo.sysdatabases d";
    if (IsMsSql2005OrLater(version))
        sql += " INNER JOIN sys.databases d2 ON d.dbid = d2.database_id";
    sql += " WHERE d.name = " + n;
    return sql;
}

std::int64_t MsPropertyBitsFromFlags(const std::vector<std::int64_t>& flags, const std::vector<bool>& nulls)
{
    std::int64_t bits = 0;
    // Shifting before adding puts the first field in the highest bit. The six flags 1, 0, 0, 1, 0,
    // 0 give 100100 in binary, which is 36: auto create statistics (32) and ANSI padding (4).
    for (std::size_t i = 0; i < flags.size(); ++i) {
        bits <<= 1;
        if (!(i < nulls.size() && nulls[i]) && flags[i] == 1)
            bits += 1;
    }
    // Three flags 1, 0, 1 give 5, and the shift by three makes it 40 = 32 + 8, the same bits that
    // a six-column row would use for these options.
    if (flags.size() < 6)
        bits <<= (6 - flags.size());
    return bits;
}

// Uses bits from 64 upwards only, so the result can be combined with the six low bits of
// MsPropertyBitsFromFlags without overlap.
std::int64_t MsPropertyBitsFrom2005Flags(const TMs2005DatabaseFlags& f)
{
    std::int64_t bits = 0;
    if (f.DbChaining) bits += 64;
    if (f.Trustworthy) bits += 128;
    if (f.AutoUpdateStatsAsync) bits += 256;
    if (f.PageVerifyOption == 1 || f.PageVerifyOption == 2) bits += 512 * f.PageVerifyOption;
    // State 1 is on and 3 is the transition to on; both count as switched on.
    if (f.SnapshotIsolationState == 1 || f.SnapshotIsolationState == 3) bits += 2048;
    if (f.ReadCommittedSnapshot) bits += 4096;
    if (f.SupplementalLogging) bits += 8192;
    if (f.BrokerEnabled) bits += 16384;
    if (f.DateCorrelation) bits += 32768;
    if (f.ParameterizationForced) bits += 65536;
    return bits;
}

} // namespace orvex

#include "metadata/mssql/MsObject.h"

namespace orvex {

TMSBaseItem* TMSArgument::GetOwnerItem() const
{
    return FCollection ? FCollection->GetOwner() : nullptr;
}

// The collection pointer is not copied, so the target stays in its own list and keeps reporting to
// its own owner. Fields are set directly, which means that copying does not mark the owner as
// changed.
void TMSArgument::Assign(const TMSArgument& source)
{
    FArgType = source.FArgType;
    FComment = source.FComment;
    FDefaultValue = source.FDefaultValue;
    FName = source.FName;
    FPrecision = source.FPrecision;
    FSize = source.FSize;
    FUserType = source.FUserType;
    Modified = source.Modified;
    LoadedComment = source.LoadedComment;
    Tag = source.Tag;
}

// Text with any visible character is stored untrimmed. The comparison comes after blank text is
// reduced to empty, so replacing an empty comment with spaces is no change.
void TMSArgument::SetComment(const std::string& value)
{
    const bool blank = value.find_first_not_of(" \t\r\n") == std::string::npos;
    const std::string text = blank ? std::string() : value;
    if (text == FComment)
        return;
    FComment = text;
    if (TMSBaseItem* owner = GetOwnerItem())
        owner->MarkChanged(2);
}

std::string TMSArgument::GetTypeText(int version) const
{
    return MsFieldTypeDeclaration(FArgType, FUserType, FSize, FPrecision, false, IsMsSql2005OrLater(version));
}

// The factory receives this list so that the new item can refer back to it. The list owns the
// item; the returned pointer survives further Add calls, since only the unique_ptr moves, but not
// Clear or Assign.
TMSArgument* TMSArguments::Add()
{
    FItems.push_back(FFactory(this));
    return FItems.back().get();
}

void TMSArguments::Assign(const TMSArguments& source)
{
    // Assigning a list to itself would otherwise clear the very items about to be copied.
    if (&source == this)
        return;
    // Items are made anew by this list's own factory, so they belong to this owner, and pointers
    // to the former items become invalid. The factory must not return null, because the result is
    // dereferenced at once.
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.GetItem(i));
}

} // namespace orvex
