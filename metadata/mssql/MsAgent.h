/*
 * Declares the model of the instance-level objects, with no implementation beyond short inline
 * bodies. A collection knows its host and supplies the catalog query, the drop statement and the
 * name of a row. An item knows its collection, loads its fields from a row and turns a pending
 * change into a script. Operators and alerts each hold a list of notifications by value, and the
 * two lists describe the same operator and alert pairs from opposite sides. Items and lists refer
 * upwards through plain pointers, so an owner has to outlive what it contains.
 */
#pragma once
// Server-level objects of a SQL Server instance: the item and collection bases, and the agent's
// categories, operators, alerts with their notifications, and the backup devices. Each item
// writes its change as calls of the msdb or master system procedures.
#include "metadata/DataSet.h"
#include "metadata/MetaItems.h"

#include <array>
#include <cstdint>
#include <string>

namespace orvex {

class TMSHost;
class TMSBaseHostCol;

// Agent date yyyymmdd and time hhmmss numbers as one date-time, and back.
TDateTime MsAgentDateTime(std::int64_t date, std::int64_t time);
// The numbers hold decimal digit groups, not a count of days or seconds: 5 March 2024, 09:05:00 is
// 20240305 and 90500. A morning time loses its leading zero, so the digits must be split by
// division and not by text position.
std::int64_t MsAgentDateNumber(TDateTime value);
std::int64_t MsAgentTimeNumber(TDateTime value);

// An item carries two names at once, the one the server knows and the one a rename will give it,
// so that a script can address the object by the first and write the second.
class TMSBaseHostItem : public TMetaPersistent {
public:
    // The collection is stored as given and is not owned. It cannot be exchanged later, since no
    // setter exists.
    explicit TMSBaseHostItem(TMSBaseHostCol* collection) : FCollection(collection) {}
    ~TMSBaseHostItem() override = default;

    TMSBaseHostCol* GetCollection() const { return FCollection; }
    // The item has no host field of its own; the host is kept by the collection.
    TMSHost* GetHost() const;

    // The statements of the pending change; usesTransaction says how they run.
    virtual std::string GetChangeScript(bool& usesTransaction) = 0;
    virtual void LoadFromRow(TDataSet& row);
    // The pending new name when one is set.
    virtual std::string GetName() const { return FNewName.empty() ? FName : FNewName; }
    virtual void SetName(const std::string& name);
    virtual bool GetModified() const { return FModified; }
    // Sets the flag and nothing else: no script is built or run here.
    virtual void SetModified(bool value) { FModified = value; }
    // Reads the item again under its current name; ENoItem when the server has no such item.
    virtual void Refresh();
    virtual void Apply();
    // The overrides below take this base type too, so each has to establish the real class of the
    // source before it reads fields of its own.
    virtual void Assign(const TMSBaseHostItem& source);

    // With FName "Nightly" and FNewName "Weekly", GetName returns "Weekly" while this still
    // returns "Nightly". Use this one to find the object on the server while a rename is pending.
    const std::string& CurrentName() const { return FName; }
    // Empty means that no rename is pending, so an empty text can never be requested as a new
    // name.
    const std::string& PendingNewName() const { return FNewName; }
    bool IsNew() const { return FNew; }
    bool Seen = false;

protected:
    std::string FName, FNewName;
    // An item starts out as new and must have this cleared once it stands for an object on the
    // server.
    bool FNew = true;
    bool FModified = false;

private:
    TMSBaseHostCol* FCollection;
};

// Common base of the host-level lists. The pure virtual methods hold what differs between the
// catalogs, and the virtual flags let a list change how its rows are read and its statements run.
class TMSBaseHostCol : public TItemList<TMSBaseHostItem, TMSBaseHostCol> {
public:
    // The item class decides what the list creates. Each derived collection passes its own item
    // type, and the unchecked static_cast in its GetItem and Add is valid only because of that.
    TMSBaseHostCol(TItemClass itemClass, TMSHost* host) : TItemList(itemClass), FHost(host) {}
    TMSHost* GetHost() const { return FHost; }

    virtual std::string GetCatalogSQL(const std::string& name) = 0;
    // The index gives an override the whole item, so the statement can use other fields besides
    // the name.
    virtual std::string GetDropSQL(int index) = 0;
    // Lets the code that merges rows learn the name without knowing the columns of each catalog.
    virtual std::string GetRowName(TDataSet& row) = 0;
    virtual void LoadRow(TDataSet& row);
    virtual TMSBaseHostItem* MergeItem(int position, const std::string& name);
    virtual bool UseClientCursor() const { return false; }
    // Backup devices answer false; the other collections here keep this default.
    virtual bool UsesTransaction() const { return true; }
    virtual void Refresh();

    TMSBaseHostItem* FindByName(const std::string& name) const;
    using TItemList::Delete;
    // With drop, the item's drop statement runs on the server first.
    void Delete(int index, bool drop);
    void Assign(const TMSBaseHostCol& source) { AssignItems(source); }

    int LoadPosition = 0;

private:
    TMSHost* FHost;
};

// Collections kept sorted by name (ordinal): rows reuse the item of an equal name, others are
// inserted in order, and a refresh frees what the server no longer lists.
class TMSSortedHostCol : public TMSBaseHostCol {
public:
    using TMSBaseHostCol::TMSBaseHostCol;
    // The place has to come from the name and not from the order of the rows: ordinal order puts
    // "Zeta" before "alpha", because Z is 90 and a is 97, while a server that ignores case sorts
    // them the other way round.
    TMSBaseHostItem* MergeItem(int position, const std::string& name) override;
    bool UseClientCursor() const override { return true; }
    void Refresh() override;
};

// ---- categories --------------------------------------------------------------------------

// 0 job (local), 1 job (multi-server), 2 alert, 3 operator.
class TMSCategory : public TMSBaseHostItem {
public:
    using TMSBaseHostItem::TMSBaseHostItem;
    int CategoryId = 0;
    // One number stands for a class and a type together. Kinds 0 and 1 share the job class and
    // differ in type only, which is why two separate words are derived from it.
    int Kind = 0;
    std::string ClassWord() const;
    std::string TypeWord() const;
    std::string GetChangeScript(bool& usesTransaction) override;
    void LoadFromRow(TDataSet& row) override;
    void Assign(const TMSBaseHostItem& source) override;
};

class TMSCategories : public TMSBaseHostCol {
public:
    // Built on the plain base and not on the sorted one, so the name order kept for operators does
    // not hold for categories.
    explicit TMSCategories(TMSHost* host) : TMSBaseHostCol(TItemClass::Of<TMSCategory>(), host) {}
    TMSCategory* GetItem(int index) const { return static_cast<TMSCategory*>(TMSBaseHostCol::GetItem(index)); }
    TMSCategory* Add() { return static_cast<TMSCategory*>(TMSBaseHostCol::Add()); }
    std::string GetCatalogSQL(const std::string& name) override;
    std::string GetDropSQL(int index) override;
    std::string GetRowName(TDataSet& row) override;
};

// ---- notifications -----------------------------------------------------------------------

class TMSNotifications;

// One operator and alert pair, seen from the object that owns the list. Name holds the far side
// and OwnerName the near side; the two subclasses decide which is the operator and which the
// alert, so code that needs the pair can ask for it without knowing the side.
class TMSNotification : public TMetaPersistent {
public:
    explicit TMSNotification(TMSNotifications* list) : FList(list) {}
    TMSNotifications* GetCollection() const { return FList; }
    virtual std::string GetOperatorName() const = 0;
    virtual std::string GetAlertName() const = 0;
    virtual void Assign(const TMSNotification& source);
    void LoadFromRow(TDataSet& row);
    // Only a modified entry has a statement.
    std::string GetScript() const;

    int Id = 0;
    std::string Name;   // the other side
    bool UseEmail = false, UsePager = false, UseNetSend = false;
    int EmailCount = 0, PagerCount = 0, NetSendCount = 0;
    bool Exists = false;
    // A freshly created entry is unmodified and therefore yields no statement until this is set.
    bool Modified = false;
    bool Seen = false;

protected:
    // The near side of the pair, reached through the list and its owner and not stored in the
    // entry.
    std::string OwnerName() const;

private:
    TMSNotifications* FList;
};

// Entry of an operator's list. For operator "DBA" and an entry with Name "Disk full", the operator
// name is "DBA" and the alert name "Disk full".
class TMSOperatorNotification : public TMSNotification {
public:
    using TMSNotification::TMSNotification;
    std::string GetOperatorName() const override { return OwnerName(); }
    std::string GetAlertName() const override { return Name; }
};

// The mirror image: in the list of alert "Disk full" the entry's Name is "DBA", and the resulting
// pair is the same.
class TMSAlertNotification : public TMSNotification {
public:
    using TMSNotification::TMSNotification;
    std::string GetOperatorName() const override { return Name; }
    std::string GetAlertName() const override { return OwnerName(); }
};

// The list sits inside its owner as a member, so the owner pointer stays valid for as long as the
// list exists.
class TMSNotifications : public TItemList<TMSNotification, TMSNotifications> {
public:
    TMSNotifications(TItemClass itemClass, TMSBaseHostItem* owner) : TItemList(itemClass), FOwner(owner) {}
    TMSBaseHostItem* GetOwner() const { return FOwner; }
    virtual std::string GetObjectType() const = 0;
    void Refresh();
    std::string GetScript() const;
    void Assign(const TMSNotifications& source) { AssignItems(source); }

private:
    TMSBaseHostItem* FOwner;
};

class TMSOperatorNotifications : public TMSNotifications {
public:
    explicit TMSOperatorNotifications(TMSBaseHostItem* owner)
        : TMSNotifications(TItemClass::Of<TMSOperatorNotification>(), owner) {}
    // The word names what is listed and not who owns the list: an operator's list contains alerts.
    std::string GetObjectType() const override { return "ALERTS"; }
};

class TMSAlertNotifications : public TMSNotifications {
public:
    explicit TMSAlertNotifications(TMSBaseHostItem* owner)
        : TMSNotifications(TItemClass::Of<TMSAlertNotification>(), owner) {}
    std::string GetObjectType() const override { return "OPERATORS"; }
};

// ---- operators ---------------------------------------------------------------------------

class TMSOperator : public TMSBaseHostItem {
public:
    // The list receives this while the operator is still being constructed and only stores the
    // pointer. A memberwise copy would leave the new list pointing at the old operator, so
    // contents are to be transferred with Assign.
    explicit TMSOperator(TMSBaseHostCol* collection)
        : TMSBaseHostItem(collection), Notifications(this) {}
    int OperatorId = 0;
    std::string CategoryName;
    bool Enabled = true;
    std::string EmailAddress, PagerAddress, NetSendAddress;
    // hhmmss numbers: weekdays, Saturdays, Sundays, each from and to
    std::int64_t WeekdayStart = 0, WeekdayEnd = 0, SaturdayStart = 0, SaturdayEnd = 0, SundayStart = 0, SundayEnd = 0;
    TDateTime LastEmail = 0, LastPage = 0, LastNetSend = 0;
    // Monday to Friday sets bits 1 to 5, which is 2+4+8+16+32 = 62; the whole week is 127.
    std::uint8_t PagerDays = 0;   // bit 0 Sunday ... bit 6 Saturday
    TMSOperatorNotifications Notifications;

    std::string GetChangeScript(bool& usesTransaction) override;
    void LoadFromRow(TDataSet& row) override;
    void Refresh() override;
    void Assign(const TMSBaseHostItem& source) override;
};

class TMSOperators : public TMSSortedHostCol {
public:
    explicit TMSOperators(TMSHost* host) : TMSSortedHostCol(TItemClass::Of<TMSOperator>(), host) {}
    TMSOperator* GetItem(int index) const { return static_cast<TMSOperator*>(TMSBaseHostCol::GetItem(index)); }
    TMSOperator* Add() { return static_cast<TMSOperator*>(TMSBaseHostCol::Add()); }
    std::string GetCatalogSQL(const std::string& name) override;
    std::string GetDropSQL(int index) override;
    std::string GetRowName(TDataSet& row) override;
};

// ---- alerts ------------------------------------------------------------------------------

class TMSAlert : public TMSBaseHostItem {
public:
    explicit TMSAlert(TMSBaseHostCol* collection) : TMSBaseHostItem(collection), Notifications(this) {}
    int AlertId = 0;
    std::string EventSource, CategoryName;
    bool Enabled = true;
    // SQL Server fires an event alert on either a message number or a severity, so when one of the
    // two is set the other stays 0.
    int MessageId = 0, Severity = 0, DelayBetweenResponses = 0;
    std::string NotificationMessage;
    // The values add up: 5 means e-mail and net send, 7 all three, 0 none.
    int IncludeEventDescription = 0;   // 1 e-mail, 2 pager, 4 net send
    std::string DatabaseName, EventDescriptionKeyword, JobName, PerformanceCondition;
    TDateTime LastOccurrence = 0, LastResponse = 0, CountReset = 0;
    int OccurrenceCount = 0;
    int HasNotification = 0;
    TMSAlertNotifications Notifications;

    // No separate field records the kind of alert. The condition text alone decides, so emptying
    // it turns a performance alert into an event alert.
    bool IsPerformanceAlert() const { return !PerformanceCondition.empty(); }
    std::string GetChangeScript(bool& usesTransaction) override;
    void LoadFromRow(TDataSet& row) override;
    void Refresh() override;
    void Assign(const TMSBaseHostItem& source) override;
};

class TMSAlerts : public TMSBaseHostCol {
public:
    explicit TMSAlerts(TMSHost* host) : TMSBaseHostCol(TItemClass::Of<TMSAlert>(), host) {}
    TMSAlert* GetItem(int index) const { return static_cast<TMSAlert*>(TMSBaseHostCol::GetItem(index)); }
    TMSAlert* Add() { return static_cast<TMSAlert*>(TMSBaseHostCol::Add()); }
    std::string GetCatalogSQL(const std::string& name) override;
    std::string GetDropSQL(int index) override;
    std::string GetRowName(TDataSet& row) override;
    bool UseClientCursor() const override { return true; }
};

// ---- backup devices ----------------------------------------------------------------------

class TMSBackupDevice : public TMSBaseHostItem {
public:
    using TMSBaseHostItem::TMSBaseHostItem;
    std::string PhysicalName;
    int DeviceType = 0;   // 0 disk, 1 tape, 2 pipe
    std::string TypeWord() const;
    std::string GetChangeScript(bool& usesTransaction) override;
    void LoadFromRow(TDataSet& row) override;
    void Assign(const TMSBaseHostItem& source) override;
};

class TMSBackupDevices : public TMSBaseHostCol {
public:
    explicit TMSBackupDevices(TMSHost* host) : TMSBaseHostCol(TItemClass::Of<TMSBackupDevice>(), host) {}
    TMSBackupDevice* GetItem(int index) const { return static_cast<TMSBackupDevice*>(TMSBaseHostCol::GetItem(index)); }
    TMSBackupDevice* Add() { return static_cast<TMSBackupDevice*>(TMSBaseHostCol::Add()); }
    std::string GetCatalogSQL(const std::string& name) override;
    std::string GetDropSQL(int index) override;
    std::string GetRowName(TDataSet& row) override;
    // SQL Server refuses to run sp_addumpdevice inside a transaction, so these statements must not
    // be wrapped in one.
    bool UsesTransaction() const override { return false; }
};

} // namespace orvex
