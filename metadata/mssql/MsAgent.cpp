/*
 * Reads SQL Server Agent categories, operators and alerts, plus backup devices, from the server
 * and turns edits to them into T-SQL scripts. A collection's Refresh runs its catalog query on the
 * host, finds or inserts an item for each row through MergeItem and hands it the row in
 * LoadFromRow; entries that got no row are then removed. Edits stay in memory until Apply asks the
 * item for its change script and runs it. Scripts address an existing object by FName, so a rename
 * waits in FNewName. Operators and alerts also carry a notification list, loaded by the item's own
 * Refresh and scripted after its owner.
 */
#include "metadata/mssql/MsAgent.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaExceptions.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsObject.h"

#include <fmt/format.h>

namespace orvex {

namespace {
std::string RowText(TDataSet& row, const char* column)
{
    return MsRowText(row, column);
}

int RowInt(TDataSet& row, const char* column)
{
    return static_cast<int>(MsRowInt(row, column));
}

// Exactly 1 counts as true; another nonzero number reads as false.
bool RowIsOne(TDataSet& row, const char* column)
{
    return MsRowInt(row, column) == 1;
}

TDateTime RowAgentDateTime(TDataSet& row, const char* date, const char* time)
{
    return MsAgentDateTime(MsRowInt(row, date), MsRowInt(row, time));
}

// The fragment brings its own leading comma, so it can be set straight after the @name value;
// without a pending rename it is empty and the parameter list stays valid. A new item needs no
// such part because SetName writes its name directly to FName.
std::string WithNewNamePart(const TMSBaseHostItem& item)
{
    if (!item.IsNew() && !item.PendingNewName().empty() && item.PendingNewName() != item.CurrentName())
        return ",\r\n  @new_name = " + MsExecText(item.PendingNewName());
    return {};
}

// A blank category becomes the bare keyword NULL, not a quoted text, so the procedure gets no
// category rather than one with an empty name.
std::string CategoryOrNull(const std::string& category)
{
    return TrimBlankLines(category).empty() ? std::string("NULL") : MsExecText(category);
}
} // namespace

// Splits the decimal digits of Agent's two integers: date 20240315 and time 93005 give 2024-03-15
// 09:30:05. The hour has no leading zero in the number, so the split works from the right. A date
// of zero or less means "no date" and gives 0, whatever the time says.
TDateTime MsAgentDateTime(std::int64_t date, std::int64_t time)
{
    if (date <= 0)
        return 0;
    TTimestamp ts;
    ts.year = static_cast<int>(date / 10000);
    ts.month = static_cast<int>(date / 100 % 100);
    ts.day = static_cast<int>(date % 100);
    ts.hour = static_cast<int>(time / 10000);
    ts.minute = static_cast<int>(time / 100 % 100);
    ts.second = static_cast<int>(time % 100);
    return ts.ToDateTime();
}

// Reverse of the date half of MsAgentDateTime: 2024-03-15 becomes 2024 * 10000 + 3 * 100 + 15 =
// 20240315. Zero stays zero, so "no date" survives the round trip.
std::int64_t MsAgentDateNumber(TDateTime value)
{
    if (value == 0)
        return 0;
    const TTimestamp ts = TTimestamp::FromDateTime(value);
    return ts.year * 10000 + ts.month * 100 + ts.day;
}

// Packs the time of day as HHMMSS: 09:30:05 becomes 93005 and midnight becomes 0. The date part is
// ignored.
std::int64_t MsAgentTimeNumber(TDateTime value)
{
    const TTimestamp ts = TTimestamp::FromDateTime(value);
    return ts.hour * 10000 + ts.minute * 100 + ts.second;
}

// ---- bases -------------------------------------------------------------------------------

TMSHost* TMSBaseHostItem::GetHost() const
{
    // An item outside a collection has no host. Refresh treats that as an error, while Apply then
    // runs nothing.
    return FCollection ? FCollection->GetHost() : nullptr;
}

// The base part only marks the item as existing on the server and unchanged; overrides call it
// first and then read their own columns. It leaves the name alone, which MergeItem has already
// set.
void TMSBaseHostItem::LoadFromRow(TDataSet& row)
{
    (void)row;
    FNew = false;
    FModified = false;
}

void TMSBaseHostItem::SetName(const std::string& name)
{
    // A new item has no server name to preserve, so the name is replaced at once and no rename is
    // recorded.
    if (FNew) {
        FName = name;
        return;
    }
    // Going back to the server's name cancels the pending rename. FModified stays as it is, since
    // other fields may have been edited too.
    if (name == FName) {
        FNewName.clear();
        return;
    }
    // The old name remains in FName because the update script needs it to find the object; the new
    // one travels separately as @new_name or its equivalent.
    if (name != GetName()) {
        FNewName = name;
        FModified = true;
    }
}

// Reloads this one item by asking the catalog query for FName only. Throws NoItemError when there
// is no host or when the server returns no row, which means the object is gone.
void TMSBaseHostItem::Refresh()
{
    TMSHost* host = GetHost();
    if (!host)
        throw NoItemError(GetName());
    // FCollection can be used unchecked here: GetHost gives a host only when the collection is
    // set. Rows go directly to LoadFromRow, so neither the item's place in the list nor its
    // siblings change.
    const int rows = host->ForEachRow(FCollection->GetCatalogSQL(FName), [this](TDataSet& row) { LoadFromRow(row); },
                                      FCollection->UseClientCursor());
    if (rows == 0)
        throw NoItemError(GetName());
}

void TMSBaseHostItem::Apply()
{
    // Only a default: GetChangeScript sets the flag to say whether its statements may run in a
    // transaction. Backup devices set it to false.
    bool inTransaction = true;
    const std::string script = GetChangeScript(inTransaction);
    if (TMSHost* host = GetHost())
        host->ExecuteScript(script, inTransaction);
    // Reached only if ExecuteScript did not throw, so a failed script leaves the item marked as
    // modified.
    FModified = false;
}

// Copies names and state but not FCollection, so the target stays in its own list. MergeItem moves
// items by means of Assign, so a field that an override forgets to copy is lost when the order on
// the server changes.
void TMSBaseHostItem::Assign(const TMSBaseHostItem& source)
{
    FName = source.FName;
    FNewName = source.FNewName;
    FNew = source.FNew;
    FModified = source.FModified;
}

void TMSBaseHostCol::LoadRow(TDataSet& row)
{
    // LoadPosition is both the target index of this row and, once the loop is over, the number of
    // rows read; Refresh relies on that count to cut off the rest.
    TMSBaseHostItem* item = MergeItem(LoadPosition, GetRowName(row));
    ++LoadPosition;
    item->LoadFromRow(row);
}

// Makes the list follow the row order of the result. An item already at its place is reused, so
// pointers to it stay valid; one found elsewhere is moved by copying, and the caller gets the
// copy, not the object that was found.
TMSBaseHostItem* TMSBaseHostCol::MergeItem(int position, const std::string& name)
{
    TMSBaseHostItem* found = FindByName(name);
    if (found) {
        const int at = IndexOf(found);
        if (at == position)
            return found;
        TMSBaseHostItem* copy = Insert(position);
        copy->Assign(*found);
        // The index is looked up again because the insert may have shifted the old entry: with
        // position 0 and the item at 2, it now sits at 3.
        TItemList::Delete(IndexOf(found));
        return copy;
    }
    TMSBaseHostItem* item = Insert(position);
    // A new entry gets its name here since LoadFromRow does not read it; LoadRow then passes the
    // row on, which clears the new mark.
    item->SetName(name);
    return item;
}

// Loads all rows in server order, then trims what is left over. Without a host it does nothing and
// keeps the present entries.
void TMSBaseHostCol::Refresh()
{
    if (!FHost)
        return;
    LoadPosition = 0;
    BeginUpdate();
    try {
        FHost->ForEachRow(GetCatalogSQL(""), [this](TDataSet& row) { LoadRow(row); }, UseClientCursor());
    } catch (...) {
        // Keeps BeginUpdate and EndUpdate paired on failure. The rethrow also skips the trimming,
        // so a broken read does not remove entries that merely were not reached.
        EndUpdate();
        throw;
    }
    EndUpdate();
    // Matched entries have been moved to the front, so everything from LoadPosition on had no row:
    // with 5 entries and 3 rows, indexes 4 and 3 go. The qualified call removes the entry from the
    // list only; the class's own Delete can also drop the object on the server.
    for (int i = Count() - 1; i >= LoadPosition; --i)
        TItemList::Delete(i);
}

// Compares the exact text, including case, with the current name and not with a pending one. Gives
// the first match, or null.
TMSBaseHostItem* TMSBaseHostCol::FindByName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->CurrentName() == name)
            return GetItem(i);
    return nullptr;
}

void TMSBaseHostCol::Delete(int index, bool drop)
{
    // The drop runs first, while the index still leads to the item whose name the script needs. If
    // it throws, the entry stays in the list.
    if (drop && FHost)
        FHost->ExecuteScript(GetDropSQL(index), UsesTransaction());
    TItemList::Delete(index);
}

// Ignores the row's position and keeps the list ordered by std::string comparison, which need not
// agree with the server's collation.
TMSBaseHostItem* TMSSortedHostCol::MergeItem(int position, const std::string& name)
{
    (void)position;
    int at = 0;
    // Stops at the first name not below the wanted one. With A and C in the list, B stops at 1,
    // does not match C and is inserted there; a name above all others ends at Count and is
    // appended.
    while (at < Count() && GetItem(at)->CurrentName() < name)
        ++at;
    TMSBaseHostItem* item = nullptr;
    if (at < Count() && GetItem(at)->CurrentName() == name) {
        item = GetItem(at);
    } else {
        item = Insert(at);
        item->SetName(name);
    }
    item->Seen = true;
    return item;
}

// Positions say nothing about which entries had a row in a sorted list, so each entry is unmarked
// first, MergeItem marks those it meets, and the unmarked ones are removed at the end.
void TMSSortedHostCol::Refresh()
{
    if (!GetHost())
        return;
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Seen = false;
    LoadPosition = 0;
    BeginUpdate();
    try {
        GetHost()->ForEachRow(GetCatalogSQL(""), [this](TDataSet& row) { LoadRow(row); }, UseClientCursor());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    // Runs only after a complete read, and backwards so that a removal does not shift indexes
    // still to be visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (!GetItem(i)->Seen)
            TItemList::Delete(i);
}

// ---- categories --------------------------------------------------------------------------

std::string TMSCategory::ClassWord() const
{
    // Kinds 0 and 1 are both job categories; TypeWord tells them apart.
    return Kind == 2 ? "ALERT" : Kind == 3 ? "OPERATOR" : "JOB";
}

std::string TMSCategory::TypeWord() const
{
    switch (Kind) {
    case 0: return "LOCAL";
    case 1: return "MULTI-SERVER";
    default: return "NONE";
    }
}

std::string TMSCategory::GetChangeScript(bool& usesTransaction)
{
    usesTransaction = true;
    // Tested before GetModified, because a new category must be added even if it was edited as
    // well.
    if (IsNew())
        return fmt::format("EXEC msdb..sp_add_category {}, {}, {}\r\nGO", MsExecText(ClassWord()), MsExecText(TypeWord()),
                           MsExecText(GetName()));
    // Without a pending rename the same name is passed as old and new.
    if (GetModified())
        return fmt::format("EXEC msdb..sp_update_category {}, {}, {}\r\nGO", MsExecText(ClassWord()), MsExecText(FName),
                           MsExecText(FNewName.empty() ? FName : FNewName));
    return {};
}

void TMSCategory::LoadFromRow(TDataSet& row)
{
    TMSBaseHostItem::LoadFromRow(row);
    FNewName.clear();
    CategoryId = RowInt(row, "category_id");
    // Folds two columns into Kind. Class 2 or 3 is taken over as it is; for other classes the type
    // decides, so class 1 with type 2 gives 1 (MULTI-SERVER) and class 1 with type 1 gives 0
    // (LOCAL).
    const int categoryClass = RowInt(row, "category_class");
    if (categoryClass == 2 || categoryClass == 3)
        Kind = categoryClass;
    else
        Kind = RowInt(row, "category_type") == 2 ? 1 : 0;
}

void TMSCategory::Assign(const TMSBaseHostItem& source)
{
    TMSBaseHostItem::Assign(source);
    // A source of another class contributes only the base fields.
    if (const auto* o = dynamic_cast<const TMSCategory*>(&source)) {
        CategoryId = o->CategoryId;
        Kind = o->Kind;
    }
}

std::string TMSCategories::GetCatalogSQL(const std::string& name)
{
    // msdb keeps the categories in syscategories, whose name column is "name"
    std::string sql = "SELECT * FROM (SELECT category_id, category_class, category_type, name AS category_name "
                      "FROM msdb.dbo.syscategories) c";
    // The inner SELECT is there for this filter: a column alias cannot be used in the WHERE of the
    // SELECT that defines it. An empty name asks for the whole list.
    return sql + (name.empty() ? " ORDER BY category_name" : " WHERE category_name = " + MsUnicodeLiteral(name));
}

std::string TMSCategories::GetDropSQL(int index)
{
    const TMSCategory* c = GetItem(index);
    return fmt::format("EXEC msdb..sp_delete_category {}, {}\r\nGO", MsExecText(c->ClassWord()), MsExecText(c->CurrentName()));
}

std::string TMSCategories::GetRowName(TDataSet& row)
{
    return RowText(row, "category_name");
}

// ---- notifications -----------------------------------------------------------------------

std::string TMSNotification::OwnerName() const
{
    return FList && FList->GetOwner() ? FList->GetOwner()->GetName() : std::string();
}

// FList is not copied, so the entry keeps answering for the owner of its own list.
void TMSNotification::Assign(const TMSNotification& source)
{
    Id = source.Id;
    Name = source.Name;
    UseEmail = source.UseEmail;
    UsePager = source.UsePager;
    UseNetSend = source.UseNetSend;
    EmailCount = source.EmailCount;
    PagerCount = source.PagerCount;
    NetSendCount = source.NetSendCount;
    Exists = source.Exists;
    Modified = source.Modified;
    Seen = source.Seen;
}

void TMSNotification::LoadFromRow(TDataSet& row)
{
    // The id and name are read by position, so the code does not depend on what the result calls
    // these two columns.
    Id = row.FieldCount() > 0 ? static_cast<int>(TextToInt(MsValueText(row.GetValue(0)))) : 0;
    Name = row.FieldCount() > 1 ? TrimBlankLines(MsValueText(row.GetValue(1))) : std::string();
    UseEmail = RowIsOne(row, "use_email");
    UsePager = RowIsOne(row, "use_pager");
    UseNetSend = RowIsOne(row, "use_netsend");
    EmailCount = RowInt(row, "has_email");
    PagerCount = RowInt(row, "has_pager");
    NetSendCount = RowInt(row, "has_netsend");
    // Records what the server holds at load time. GetScript later compares it with the edited Use
    // flags to choose between add, update and delete.
    Exists = UseEmail || UsePager || UseNetSend;
    Modified = false;
    Seen = true;
}

std::string TMSNotification::GetScript() const
{
    if (!Modified)
        return {};
    // Each channel is one bit, so e-mail with net send gives 1 + 4 = 5. A nonzero sum updates an
    // existing notification or adds a missing one; zero deletes an existing one, and if there was
    // none, nothing is scripted.
    const int method = (UseEmail ? 1 : 0) + (UsePager ? 2 : 0) + (UseNetSend ? 4 : 0);
    const std::string alert = MsExecText(GetAlertName()), op = MsExecText(GetOperatorName());
    if (method != 0)
        return fmt::format("EXEC msdb..{} @alert_name = {},\r\n  @operator_name = {},\r\n  @notification_method = "
                           "{}\r\nGO",
                           Exists ? "sp_update_notification" : "sp_add_notification", alert, op, method);
    if (Exists)
        return fmt::format("EXEC msdb..sp_delete_notification @alert_name = {},\r\n  @operator_name = {}\r\nGO", alert,
                           op);
    return {};
}

// Asks for the notifications of the owner by its name and merges them into a name-sorted list,
// with the same mark and sweep as the sorted collections. Without an owner or host the list is
// left alone. The method value 7 is 1 + 2 + 4, all three channels.
void TMSNotifications::Refresh()
{
    TMSHost* host = FOwner ? FOwner->GetHost() : nullptr;
    if (!host)
        return;
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Seen = false;
    BeginUpdate();
    try {
        host->ForEachRow(
            fmt::format("EXEC msdb..sp_help_notification @object_type = {}, @name = {}, @enum_type = 'ALL', "
                        "@notification_method = 7",
                        MsExecText(GetObjectType()), MsExecText(FOwner->GetName())),
            [this](TDataSet& row) {
                // Must be trimmed just as LoadFromRow trims Name; otherwise the search would miss
                // the stored entry and insert a second one.
                const std::string name = row.FieldCount() > 1 ? TrimBlankLines(MsValueText(row.GetValue(1))) : "";
                int at = 0;
                while (at < Count() && GetItem(at)->Name < name)
                    ++at;
                TMSNotification* entry = at < Count() && GetItem(at)->Name == name ? GetItem(at) : Insert(at);
                // Also sets Seen, which saves the entry from the removal below.
                entry->LoadFromRow(row);
            },
            true);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    for (int i = Count() - 1; i >= 0; --i)
        if (!GetItem(i)->Seen)
            Delete(i);
}

std::string TMSNotifications::GetScript() const
{
    std::string script;
    for (int i = 0; i < Count(); ++i)
        if (const std::string text = GetItem(i)->GetScript(); !text.empty())
            script += text + "\r\n";
    // Takes off the last line break, so the text ends in GO and stays empty when no entry had a
    // change. The owners test for that.
    if (!script.empty())
        script.resize(script.size() - 2);
    return script;
}

// ---- operators ---------------------------------------------------------------------------

std::string TMSOperator::GetChangeScript(bool& usesTransaction)
{
    usesTransaction = true;
    const std::string notifications = Notifications.GetScript();
    // The operator itself may be unchanged while its notifications are not, so their script is
    // still returned.
    if (!IsNew() && !GetModified())
        return notifications;
    std::string params;
    // The pager schedule is sent only together with a pager address. Without one the address is
    // set to an empty text and the times and days are left out of the call.
    if (!TrimBlankLines(PagerAddress).empty())
        params = fmt::format(
            "@name = {}{},\r\n  @enabled = {},\r\n  @email_address = {},\r\n  @pager_address = {},\r\n"
            "  @weekday_pager_start_time = {},\r\n  @weekday_pager_end_time = {},\r\n"
            "  @saturday_pager_start_time = {},\r\n  @saturday_pager_end_time = {},\r\n"
            "  @sunday_pager_start_time = {},\r\n  @sunday_pager_end_time = {},\r\n  @pager_days = {},\r\n"
            "  @netsend_address = {},\r\n  @category_name = {}",
            MsExecText(FName), WithNewNamePart(*this), Enabled ? 1 : 0, MsExecText(EmailAddress), MsExecText(PagerAddress),
            WeekdayStart, WeekdayEnd, SaturdayStart, SaturdayEnd, SundayStart, SundayEnd, int(PagerDays),
            MsExecText(NetSendAddress), CategoryOrNull(CategoryName));
    else
        params = fmt::format("@name = {}{},\r\n  @enabled = {},\r\n  @email_address = {},\r\n  @pager_address = N'',\r\n"
                             "  @netsend_address = {},\r\n  @category_name = {}",
                             MsExecText(FName), WithNewNamePart(*this), Enabled ? 1 : 0, MsExecText(EmailAddress),
                             MsExecText(NetSendAddress), CategoryOrNull(CategoryName));
    std::string script = fmt::format("EXEC msdb..{} {}\r\nGO", IsNew() ? "sp_add_operator" : "sp_update_operator", params);
    // The notifications come last because they refer to the operator by name: a new operator has
    // to exist before they can be added.
    if (!notifications.empty())
        script += "\r\n\r\n" + notifications;
    return script;
}

void TMSOperator::LoadFromRow(TDataSet& row)
{
    TMSBaseHostItem::LoadFromRow(row);
    OperatorId = RowInt(row, "id");
    CategoryName = RowText(row, "category_name");
    Enabled = RowIsOne(row, "enabled");
    EmailAddress = RowText(row, "email_address");
    PagerAddress = RowText(row, "pager_address");
    NetSendAddress = RowText(row, "netsend_address");
    // The pager times stay in the server's integer form and GetChangeScript sends them back as
    // they are; only the "last" stamps below are converted.
    WeekdayStart = MsRowInt(row, "weekday_pager_start_time");
    WeekdayEnd = MsRowInt(row, "weekday_pager_end_time");
    SaturdayStart = MsRowInt(row, "saturday_pager_start_time");
    SaturdayEnd = MsRowInt(row, "saturday_pager_end_time");
    SundayStart = MsRowInt(row, "sunday_pager_start_time");
    SundayEnd = MsRowInt(row, "sunday_pager_end_time");
    LastEmail = RowAgentDateTime(row, "last_email_date", "last_email_time");
    LastPage = RowAgentDateTime(row, "last_pager_date", "last_pager_time");
    LastNetSend = RowAgentDateTime(row, "last_netsend_date", "last_netsend_time");
    // Keeps the low seven bits, room for one per weekday, so the value fits the byte.
    PagerDays = static_cast<std::uint8_t>(MsRowInt(row, "pager_days") & 0x7F);
}

void TMSOperator::Refresh()
{
    // Goes first because it throws when the operator is gone, and then no notifications are
    // requested. The collection's Refresh does not load them; only this call does.
    TMSBaseHostItem::Refresh();
    Notifications.Refresh();
}

void TMSOperator::Assign(const TMSBaseHostItem& source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSOperator*>(&source)) {
        OperatorId = o->OperatorId;
        CategoryName = o->CategoryName;
        Enabled = o->Enabled;
        EmailAddress = o->EmailAddress;
        PagerAddress = o->PagerAddress;
        NetSendAddress = o->NetSendAddress;
        WeekdayStart = o->WeekdayStart;
        WeekdayEnd = o->WeekdayEnd;
        SaturdayStart = o->SaturdayStart;
        SaturdayEnd = o->SaturdayEnd;
        SundayStart = o->SundayStart;
        SundayEnd = o->SundayEnd;
        LastEmail = o->LastEmail;
        LastPage = o->LastPage;
        LastNetSend = o->LastNetSend;
        PagerDays = o->PagerDays;
        Notifications.Assign(o->Notifications);
    }
}

std::string TMSOperators::GetCatalogSQL(const std::string& name)
{
    return name.empty() ? "EXEC msdb..sp_help_operator" : "EXEC msdb..sp_help_operator @operator_name = " + MsExecText(name);
}

std::string TMSOperators::GetDropSQL(int index)
{
    return "EXEC msdb..sp_delete_operator @name = " + MsExecText(GetItem(index)->CurrentName()) + "\r\nGO";
}

std::string TMSOperators::GetRowName(TDataSet& row)
{
    return RowText(row, "name");
}

// ---- alerts ------------------------------------------------------------------------------

std::string TMSAlert::GetChangeScript(bool& usesTransaction)
{
    usesTransaction = true;
    const std::string notifications = Notifications.GetScript();
    // As with operators, changed notifications are scripted even when the alert's own fields are
    // not.
    if (!IsNew() && !GetModified())
        return notifications;
    std::string params;
    // An alert reacts either to a performance condition or to an event. Each branch sends zeros or
    // empty texts for the other kind's parameters, so switching an existing alert leaves no old
    // condition behind.
    if (IsPerformanceAlert())
        params = fmt::format(
            "@name = {}{},\r\n  @message_id = 0,\r\n  @severity = 0,\r\n  @enabled = {},\r\n"
            "  @delay_between_responses = {},\r\n  @notification_message = {},\r\n"
            "  @include_event_description_in = {},\r\n  @database_name = N'',\r\n  @event_description_keyword = N'',\r\n"
            "  @job_name = {},\r\n  @performance_condition = {},\r\n  @category_name = {}",
            MsExecText(FName), WithNewNamePart(*this), Enabled ? 1 : 0, DelayBetweenResponses, MsExecText(NotificationMessage),
            IncludeEventDescription, MsExecText(JobName), MsExecText(PerformanceCondition), CategoryOrNull(CategoryName));
    else
        params = fmt::format(
            "@name = {}{},\r\n  @message_id = {},\r\n  @severity = {},\r\n  @enabled = {},\r\n"
            "  @delay_between_responses = {},\r\n  @notification_message = {},\r\n"
            "  @include_event_description_in = {},\r\n  @database_name = {},\r\n  @event_description_keyword = {},\r\n"
            "  @job_name = {},\r\n  @performance_condition = N'',\r\n  @category_name = {}",
            MsExecText(FName), WithNewNamePart(*this), MessageId, Severity, Enabled ? 1 : 0, DelayBetweenResponses,
            MsExecText(NotificationMessage), IncludeEventDescription, MsExecText(DatabaseName), MsExecText(EventDescriptionKeyword),
            MsExecText(JobName), CategoryOrNull(CategoryName));
    std::string script = fmt::format("EXEC msdb..{} {}\r\nGO", IsNew() ? "sp_add_alert" : "sp_update_alert", params);
    // A new alert must exist before notifications can name it, hence this order.
    if (!notifications.empty())
        script += "\r\n\r\n" + notifications;
    return script;
}

void TMSAlert::LoadFromRow(TDataSet& row)
{
    TMSBaseHostItem::LoadFromRow(row);
    AlertId = RowInt(row, "id");
    EventSource = RowText(row, "event_source");
    CategoryName = RowText(row, "category_name");
    Enabled = RowIsOne(row, "enabled");
    MessageId = RowInt(row, "message_id");
    Severity = RowInt(row, "severity");
    DelayBetweenResponses = RowInt(row, "delay_between_responses");
    NotificationMessage = RowText(row, "notification_message");
    // Keeps three bits, so the value lies between 0 and 7; HasNotification below is masked the
    // same way.
    IncludeEventDescription = RowInt(row, "include_event_description") & 7;
    DatabaseName = RowText(row, "database_name");
    EventDescriptionKeyword = RowText(row, "event_description_keyword");
    JobName = RowText(row, "job_name");
    PerformanceCondition = RowText(row, "performance_condition");
    LastOccurrence = RowAgentDateTime(row, "last_occurrence_date", "last_occurrence_time");
    LastResponse = RowAgentDateTime(row, "last_response_date", "last_response_time");
    CountReset = RowAgentDateTime(row, "count_reset_date", "count_reset_time");
    OccurrenceCount = RowInt(row, "occurrence_count");
    HasNotification = RowInt(row, "has_notification") & 7;
}

void TMSAlert::Refresh()
{
    // Throws if the alert no longer exists, before its notifications are asked for.
    TMSBaseHostItem::Refresh();
    Notifications.Refresh();
}

void TMSAlert::Assign(const TMSBaseHostItem& source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSAlert*>(&source)) {
        AlertId = o->AlertId;
        EventSource = o->EventSource;
        CategoryName = o->CategoryName;
        Enabled = o->Enabled;
        MessageId = o->MessageId;
        Severity = o->Severity;
        DelayBetweenResponses = o->DelayBetweenResponses;
        NotificationMessage = o->NotificationMessage;
        IncludeEventDescription = o->IncludeEventDescription;
        DatabaseName = o->DatabaseName;
        EventDescriptionKeyword = o->EventDescriptionKeyword;
        JobName = o->JobName;
        PerformanceCondition = o->PerformanceCondition;
        LastOccurrence = o->LastOccurrence;
        LastResponse = o->LastResponse;
        CountReset = o->CountReset;
        OccurrenceCount = o->OccurrenceCount;
        HasNotification = o->HasNotification;
        Notifications.Assign(o->Notifications);
    }
}

std::string TMSAlerts::GetCatalogSQL(const std::string& name)
{
    return name.empty() ? "EXEC msdb..sp_help_alert" : "EXEC msdb..sp_help_alert @alert_name = " + MsExecText(name);
}

std::string TMSAlerts::GetDropSQL(int index)
{
    return "EXEC msdb..sp_delete_alert @name = " + MsExecText(GetItem(index)->CurrentName()) + "\r\nGO";
}

std::string TMSAlerts::GetRowName(TDataSet& row)
{
    return RowText(row, "name");
}

// ---- backup devices ----------------------------------------------------------------------

std::string TMSBackupDevice::TypeWord() const
{
    return DeviceType == 1 ? "tape" : DeviceType == 2 ? "pipe" : "disk";
}

std::string TMSBackupDevice::GetChangeScript(bool& usesTransaction)
{
    // sp_addumpdevice cannot run inside a transaction, so a rename is not atomic: if the add
    // fails, the drop before it has already taken effect.
    usesTransaction = false;
    const bool renamed = !FNewName.empty() && FNewName != FName;
    std::string script;
    // There is no rename procedure in use here: an existing device is dropped under its old name
    // and added again under the new one. A new device skips the drop.
    if (!IsNew() && renamed) {
        auto* devices = dynamic_cast<TMSBackupDevices*>(GetCollection());
        const int at = devices ? devices->IndexOf(this) : -1;
        // A device outside a TMSBackupDevices list has no index to pass on, so the same drop
        // statement is built directly from FName.
        script = (at >= 0 ? devices->GetDropSQL(at) : "EXEC master..sp_dropdevice " + MsExecText(FName) + "\r\nGO") +
                 "\r\n\r\n";
    }
    if (renamed || IsNew())
        script += fmt::format("EXEC master..sp_addumpdevice @devtype = {},\r\n  @logicalname = {},\r\n  @physicalname = {}",
                              MsExecText(TypeWord()), MsExecText(GetName()), MsExecText(PhysicalName));
    return script;
}

void TMSBackupDevice::LoadFromRow(TDataSet& row)
{
    TMSBaseHostItem::LoadFromRow(row);
    PhysicalName = RowText(row, "phyname");
    const int type = RowInt(row, "cntrltype");
    // Maps the server's code to the numbers TypeWord expects: 5 becomes 1 (tape), 6 becomes 2
    // (pipe) and the rest become 0 (disk).
    DeviceType = type == 5 ? 1 : type == 6 ? 2 : 0;
}

void TMSBackupDevice::Assign(const TMSBaseHostItem& source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSBackupDevice*>(&source)) {
        PhysicalName = o->PhysicalName;
        DeviceType = o->DeviceType;
    }
}

std::string TMSBackupDevices::GetCatalogSQL(const std::string& name)
{
    std::string sql = "SELECT name, cntrltype, phyname FROM master..sysdevices WHERE cntrltype > 0";
    // The query already has a WHERE, so the name filter is joined with AND, unlike the one for
    // categories.
    return sql + (name.empty() ? " ORDER BY name" : " AND name = " + MsUnicodeLiteral(name));
}

std::string TMSBackupDevices::GetDropSQL(int index)
{
    return "EXEC master..sp_dropdevice " + MsExecText(GetItem(index)->CurrentName()) + "\r\nGO";
}

std::string TMSBackupDevices::GetRowName(TDataSet& row)
{
    return RowText(row, "name");
}

} // namespace orvex
