// The change side of a database: its own DDL, the change script of all its objects, applying it
// (a new database through another database of the server), reverting and clearing changes.
#include "framework/NamedStrings.h"
#include "metadata/mssql/MsLiteral.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsFiles.h"
#include "metadata/mssql/MsReports.h"
#include "metadata/mssql/MsScript.h"
#include "platform/ado/Ado.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {
// Turns pending changes of a database into T-SQL, applies the script, and reverts, reloads or
// copies the state. The modification list drives it: a mkCreated entry, tested here, sends Save
// through CreateOnServer, makes Revert reset fields without reading the server, and stops
// ClearModifications. For an existing database GetChangeScript joins the database's own changes
// with those of the modified objects, in the order ChangeScriptCollections gives. The bits in
// DbChanged tell GetAlterOptionsSQL which database settings to write, and they are cleared once a
// save succeeds or the settings are read again.
bool IsCreatedEntry(const TMetaObject& object)
{
    return object.GetModifyList().HasModification(mkCreated);
}

// Removes whole CRLF pairs only: "GO\r\n\r\n" becomes "GO", while a lone "\n" at the end stays.
std::string WithoutTrailingCRLFPairs(std::string text)
{
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

// Items that are not TMetaObject are passed over, so the result can be 0 although the collection
// reports itself modified, for instance when only its membership changed.
int ModifiedItemCount(const TRefreshableMetaCollection& collection)
{
    int n = 0;
    for (int i = 0; i < collection.Count(); ++i)
        if (auto* object = dynamic_cast<const TMetaObject*>(collection.GetItem(i)); object && object->GetModified())
            ++n;
    return n;
}
} // namespace

// Finds a database on the same server through which a new one can be created; the first match in
// list order wins, and master is the answer for a null list or no match.
std::string FindConnectDatabase(const TMetaDatabases* databases, const std::string& host, const std::string& login)
{
    if (databases)
        for (int i = 0; i < databases->Count(); ++i) {
            const auto* db = dynamic_cast<const TMSDatabase*>(databases->GetItem(i));
            // Entries without a name cannot be connected to by name. Hosts are compared without
            // regard to ASCII case.
            if (!db || db->GetName().empty() || !SameTextAscii(db->GetHost(), host))
                continue;
            // A Windows login entry matches only an empty login, otherwise the logins must be
            // equal. For login "sa", a Windows entry on the same host is skipped and the next
            // entry with "sa" is taken.
            if (db->GetWinAuth() ? login.empty() : db->GetLogin() == login)
                return db->GetName();
        }
    return "master";
}

std::unique_ptr<TMetaReports> TMSDatabase::CreateReports()
{
    return std::make_unique<TMSReports>(this);
}

// An unchanged value is ignored, so it does not produce an ALTER DATABASE. Flag 1 sets the bit
// with value 2 that GetAlterOptionsSQL tests for the collation.
void TMSDatabase::SetCollation(const std::string& value)
{
    if (value == Collation)
        return;
    Collation = value;
    MarkDbChanged(1);
}

// The flag is a bit number, not a mask: 0, 1 and 2 set the values 1, 2 and 4. A number outside 0
// to 7 does not fit the byte and records only the general mkAltered entry.
void TMSDatabase::MarkDbChanged(int flag)
{
    AddModification(mkAltered);
    if (flag >= 0 && flag <= 7)
        DbChanged = static_cast<std::uint8_t>(DbChanged | (1u << flag));
}

// The order of this list is the order of the script. Assemblies come before aggregates, which are
// built from them, and partition functions before the schemes that use them. The index and trigger
// lists are not part of it. The pointers stay owned by FCollections.
std::vector<TRefreshableMetaCollection*> TMSDatabase::ChangeScriptCollections() const
{
    std::vector<TMsCollectionKind> kinds;
    const bool modern = IsMsSql2005OrLater(ServerVersion);
    if (modern)
        kinds = {mckSchemas, mckAssemblies, mckXMLSchemaColls, mckPartitionFuncs, mckPartitionSchemes, mckAggregates};
    for (TMsCollectionKind kind : {mckFileGroups, mckFiles, mckUsers, mckRules, mckDefaults, mckDomains, mckUDFs,
                                   mckTables, mckViews, mckProcedures})
        kinds.push_back(kind);
    if (modern) {
        kinds.push_back(mckDDLTriggers);
        kinds.push_back(mckSynonyms);
    }
    std::vector<TRefreshableMetaCollection*> out;
    for (TMsCollectionKind kind : kinds)
        if (FCollections[kind])
            out.push_back(FCollections[kind].get());
    return out;
}

// The name comes from the modification entry and not from GetName(), so a database that is also
// renamed can still be addressed by the name recorded with the entry.
std::string TMSDatabase::GetAlterOptionsSQL(const std::string& name)
{
    std::string sql;
    if (DbChanged & 1u) {
        const std::string options = Options.GetScript(ServerVersion, name);
        if (!options.empty())
            sql += options + "\r\n\r\n";
    }
    if ((DbChanged & 2u) && IsMsSql2000OrLater(ServerVersion))
        sql += "ALTER DATABASE " + BracketMsIdent(name) + "\r\nCOLLATE " + Collation + "\r\nGO\r\n\r\n";
    // The procedure takes the database name as a string argument, so it is written as a constant
    // and not in brackets.
    if (DbChanged & 4u)
        sql += fmt::format("EXEC sp_dbcmptlevel {}, {}\r\nGO\r\n\r\n", MsUnicodeConstant(name, "The database name \"" + name + "\""),
                           CompatibilityLevel);
    // Each piece ends with two CRLF pairs, four characters; the last four go because
    // GetChangeScript adds its own separator.
    if (!sql.empty())
        sql.resize(sql.size() - 4);
    return sql;
}

// T-SQL fixes the clause order as ON, LOG ON, COLLATE, FOR. For a database Shop without file
// clauses, with a collation X and CreateMode 2, the lines are CREATE DATABASE [Shop], COLLATE X,
// FOR ATTACH and GO.
std::string TMSDatabase::GetCreateSQL()
{
    std::string dataClauses, extraScript, logClause;
    if (auto* groups = dynamic_cast<TMSFileGroups*>(FCollections[mckFileGroups].get()))
        groups->GetDataFileClauses(dataClauses, extraScript);
    // The specifications obtained for an empty group name make up the log clause; a missing
    // collection simply leaves its clause out.
    if (auto* files = dynamic_cast<TMSFiles*>(FCollections[mckFiles].get()))
        logClause = files->GetFileSpecs("");
    std::string parts;
    if (!dataClauses.empty())
        parts += "\r\nON " + dataClauses;
    if (!logClause.empty())
        parts += "\r\nLOG ON\r\n" + logClause;
    // Without a collation the server applies its default, which CreateOnServer relies on when it
    // clears the field for older servers.
    if (!Collation.empty())
        parts += "\r\nCOLLATE " + Collation;
    if (CreateMode == 1)
        parts += "\r\nFOR LOAD";
    else if (CreateMode == 2)
        parts += "\r\nFOR ATTACH";
    std::string sql = "CREATE DATABASE " + BracketMsIdent(GetName()) + parts + "\r\nGO";
    // The extra script follows the GO, because CREATE DATABASE must be alone in its batch.
    if (!extraScript.empty())
        sql += "\r\n\r\n" + extraScript;
    return sql;
}

std::string TMSDatabase::GetChangeScript()
{
    std::string script;
    const TModifyList& log = GetModifyList();
    for (int i = 0; i < log.Count(); ++i) {
        const TModifyItem* entry = log.GetItem(i);
        switch (entry->Kind) {
        // Creation replaces everything gathered so far and returns before the object collections
        // are reached, so objects inside a new database do not appear in this script.
        case mkCreated: return WithoutTrailingCRLFPairs(GetCreateSQL());
        case mkDropped: script += "DROP DATABASE " + BracketMsIdent(GetName()) + "\r\nGO"; break;
        case mkRenamed:
            // The entry holds the old name and GetName() the new one: renaming Store to Shop gives
            // ALTER DATABASE [Store] with MODIFY NAME = [Shop].
            script += "ALTER DATABASE " + BracketMsIdent(entry->Text) + "\r\nMODIFY NAME = " +
                      BracketMsIdent(GetName()) + "\r\nGO";
            break;
        case mkAltered: script += GetAlterOptionsSQL(entry->Text); break;
        case mkChildRemoved: script += entry->Text; break;
        default: break;
        }
        script += "\r\n\r\n";
    }
    for (TRefreshableMetaCollection* collection : ChangeScriptCollections())
        for (int i = 0; i < collection->Count(); ++i) {
            auto* object = dynamic_cast<TMetaObject*>(collection->GetItem(i));
            if (!object || !object->GetModified())
                continue;
            const std::string text = object->GetChangeScript();
            // Trimming serves only to detect an empty script; the text itself is added unchanged.
            if (!TrimBlankLines(text).empty())
                script += text + "\r\n\r\n";
        }
    return WithoutTrailingCRLFPairs(script);
}

// Creates the database through a connection to another database of the same server, as one that
// does not exist yet cannot be opened. Throws when neither the chosen database nor master can be
// reached.
void TMSDatabase::CreateOnServer()
{
    const std::string script = GetChangeScript();
    const std::string savedCollation = Collation;
    // Whether COLLATE is allowed is known only after connecting, so both forms of the script are
    // prepared now. The field is emptied for the second form and restored on both the normal and
    // the failing path.
    Collation.clear();
    std::string scriptWithoutCollation;
    try {
        scriptWithoutCollation = GetChangeScript();
    } catch (...) {
        Collation = savedCollation;
        throw;
    }
    Collation = savedCollation;

    std::string connectName = ConnectDatabase;
    if (connectName.empty())
        connectName = FindConnectDatabase(dynamic_cast<const TMetaDatabases*>(TMetaNamedItem::GetCollection()), GetHost(), GetLogin());
    auto open = [this](const std::string& name) {
        // Closed first because the connection may still be open on another database when master is
        // tried as the second choice.
        FConnection->Close();
        FConnection->SetConnectionString(BuildMsConnectionString(FWinAuth, GetHost(), name, GetLogin(), GetPassword()));
        FConnection->SetProvider(GetMsProviderName());
        return OpenWithProviderFallback(*FConnection);
    };
    // Declared before the first attempt to open, so the connection is closed on every way out,
    // including the exceptions below, and is not left in the helper database.
    struct TCloseAfter {
        TADOConnection& connection;
        ~TCloseAfter()
        {
            try {
                connection.Close();
            } catch (const std::exception&) {
                // the outcome of the work is already decided
            }
        }
    } closeAfter{*FConnection};

    std::string failure;
    bool opened = false;
    try {
        opened = open(connectName);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The remembered or listed database may be gone or refuse the login, so master gets one try,
    // unless it was the one that failed. The earlier error text is dropped, and the message then
    // names master.
    if (!opened && connectName != "master") {
        connectName = "master";
        failure.clear();
        try {
            opened = open(connectName);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!opened)
        throw Exception(FormatNamedString("sMsCannotConnectToCreate",
                                          "Cannot connect to server '%s' by using database '%s'.", GetHost(),
                                          connectName) +
                        "\r\n" + failure);
    try {
        ReadServerVersion(false);
    } catch (const std::exception&) {
        // the version only decides whether COLLATE may be written
    }
    // If the version could not be read, ServerVersion keeps its earlier value and decides here.
    std::string text = IsMsSql2000OrLater(ServerVersion) ? script : scriptWithoutCollation;
    text = WithoutTrailingCRLFPairs(text);
    // Drops a closing GO in any letter case; what remains ends with a line break, which also ends
    // the loop.
    while (text.size() >= 3 && SameTextAscii(text.substr(text.size() - 2), "GO"))
        text.resize(text.size() - 2);
    // The text may hold several statements (file groups without files): each runs on its own,
    // since CREATE DATABASE cannot share a batch or run inside a transaction.
    ExecuteMsScript(*FConnection, ScriptExecutor, text, "", false, OnConfirmCommit);
}

// A failing script throws before any mark is cleared, so the pending changes survive and can be
// saved again.
void TMSDatabase::Save()
{
    if (!GetConnected() && IsCreatedEntry(*this)) {
        CreateOnServer();
        TManagerDatabase::Save();
        // The database was not connected when the save began, so it is closed again after being
        // opened once under its own name.
        Open();
        Close();
    } else {
        const std::string script = GetChangeScript();
        // Some statements, ALTER DATABASE among them, are refused by SQL Server inside a
        // multi-statement transaction, so the caller can switch it off.
        if (NoTransaction)
            ExecuteMsScript(*FConnection, ScriptExecutor, script, "", false, OnConfirmCommit);
        else
            ExecuteScript(script);
        TManagerDatabase::Save();
        for (TRefreshableMetaCollection* collection : ChangeScriptCollections())
            collection->ClearModifications(false);
        // The options just saved become the state that a later Revert returns to.
        Options.AcceptChanges();
    }
    DbChanged = 0;
}

// Picks the cheapest way back. With no modified item only the names are read again; two changed
// objects among fifty are reverted one by one; from four changed objects on, or when items were
// added or removed, one full refresh replaces the single reads.
void TMSDatabase::RevertCollection(TRefreshableMetaCollection& collection)
{
    const int modified = ModifiedItemCount(collection);
    if (modified == 0) {
        collection.RefreshNames();
        return;
    }
    if (collection.GetCountChanged() || modified > 3) {
        collection.Refresh();
        return;
    }
    for (int i = 0; i < collection.Count(); ++i)
        if (auto* object = dynamic_cast<TMetaObject*>(collection.GetItem(i)); object && object->GetModified())
            object->Revert();
}

void TMSDatabase::Revert()
{
    // A database not yet created has nothing on the server to read back, so its files and
    // collation are emptied and the mkCreated entry stays.
    if (IsCreatedEntry(*this)) {
        if (FCollections[mckFiles])
            FCollections[mckFiles]->Clear();
        Collation.clear();
        return;
    }
    for (TMsCollectionKind kind :
         {mckTables, mckViews, mckProcedures, mckUsers, mckDomains, mckUDFs, mckRules, mckDefaults, mckSchemas,
          mckAssemblies, mckPartitionFuncs, mckPartitionSchemes, mckSynonyms, mckDDLTriggers, mckAggregates, mckFiles,
          mckFileGroups, mckXMLSchemaColls})
        if (TRefreshableMetaCollection* collection = FCollections[kind].get(); collection && collection->GetModified())
            RevertCollection(*collection);
    if (TMetaReports* reports = GetReports(); reports && reports->GetModified())
        RevertCollection(*reports);
    Options.Revert();
    // Brings back the fields that setters overwrite directly, such as Collation, which Options
    // does not hold for the caller here.
    ReadDatabaseOptions();
    DbChanged = 0;
    AddModification(mkReverted);
}

// Refreshes every kind the server version offers, including the index and trigger lists that the
// change script leaves out. The closing ReadDatabaseOptions also resets DbChanged, so pending
// database settings are lost.
void TMSDatabase::Load()
{
    TManagerDatabase::Load();
    const bool modern = IsMsSql2005OrLater(ServerVersion);
    std::vector<TMsCollectionKind> kinds{mckDefaults, mckDomains, mckIndexList, mckRules, mckProcedures, mckTables,
                                         mckTriggerList, mckUDFs, mckUsers, mckViews};
    for (TMsCollectionKind kind : kinds)
        if (FCollections[kind])
            FCollections[kind]->Refresh();
    if (TMetaReports* reports = GetReports())
        reports->Refresh();
    // These object kinds exist in SQL Server only from 2005 on, so older servers are not asked for
    // them.
    if (modern)
        for (TMsCollectionKind kind : {mckSchemas, mckAssemblies, mckPartitionFuncs, mckPartitionSchemes, mckSynonyms,
                                       mckDDLTriggers, mckAggregates, mckXMLSchemaColls})
            if (FCollections[kind])
                FCollections[kind]->Refresh();
    for (TMsCollectionKind kind : {mckFiles, mckFileGroups})
        if (FCollections[kind])
            FCollections[kind]->Refresh();
    ReadDatabaseOptions();
}

void TMSDatabase::ClearModifications(bool keep)
{
    // The creation entry has to survive, since Save would otherwise take the database for an
    // existing one and skip CreateOnServer.
    if (IsCreatedEntry(*this))
        return;
    TManagerDatabase::ClearModifications(keep);
    // With keep set, only the base class acts and the collections retain their marks.
    if (keep)
        return;
    for (const auto& collection : FCollections)
        if (collection)
            collection->ClearModifications(false);
}

bool TMSDatabase::GetModified() const
{
    if (TManagerDatabase::GetModified())
        return true;
    const bool modern = IsMsSql2005OrLater(ServerVersion);
    for (int kind = 0; kind < mckCount; ++kind) {
        const auto k = static_cast<TMsCollectionKind>(kind);
        // Changes in these two lists are not scripted by ChangeScriptCollections, so counting them
        // would report a modification with nothing to write.
        if (k == mckIndexList || k == mckTriggerList)
            continue;
        // Must name the same kinds that ChangeScriptCollections adds for 2005 and later; otherwise
        // the modified state and the script would disagree.
        const bool modernOnly = k == mckSchemas || k == mckAssemblies || k == mckXMLSchemaColls ||
                                k == mckPartitionFuncs || k == mckPartitionSchemes || k == mckSynonyms ||
                                k == mckDDLTriggers || k == mckAggregates;
        if (modernOnly && !modern)
            continue;
        if (FCollections[kind] && FCollections[kind]->GetModified())
            return true;
    }
    return false;
}

void TMSDatabase::Assign(const TMetaPersistent& source)
{
    TManagerDatabase::Assign(source);
    const auto* other = dynamic_cast<const TMSDatabase*>(&source);
    // A source of another type contributes only its base part, and assigning to itself would copy
    // the collections onto themselves.
    if (!other || other == this)
        return;
    // Collections are paired by kind number and copied only where both sides have one.
    for (int kind = 0; kind < mckCount; ++kind) {
        auto* mine = dynamic_cast<TMetaCollection*>(FCollections[kind].get());
        auto* theirs = dynamic_cast<const TMetaCollection*>(other->FCollections[kind].get());
        if (mine && theirs)
            mine->Assign(*theirs);
    }
    Options.Assign(other->Options);
    FWinAuth = other->FWinAuth;
    ShowSysObjects = other->ShowSysObjects;
    AutoCommit = other->AutoCommit;
    Settings().ScriptDir = other->Settings().ScriptDir;
    ServerVersion = other->ServerVersion;
    VersionInfo = other->VersionInfo;
    Status = other->Status;
    Status2 = other->Status2;
    Category = other->Category;
    PropertyBits = other->PropertyBits;
    CreationDate = other->CreationDate;
    CompatibilityLevel = other->CompatibilityLevel;
    FileName = other->FileName;
    StatusText = other->StatusText;
    DbChanged = other->DbChanged;
    CreateMode = other->CreateMode;
    ConnectDatabase = other->ConnectDatabase;
    // Written to the field directly, as SetCollation would record a new change; the pending bits
    // were copied with DbChanged above.
    Collation = other->Collation;
    // Noted before the close, which would otherwise hide whether the connection has to be opened
    // again with the new string.
    const bool wasOpen = FConnection->Connected();
    FConnection->Close();
    FConnection->SetConnectionString(other->FConnection->ConnectionString());
    FConnection->LoginPrompt = other->FConnection->LoginPrompt;
    FConnection->SetProvider(other->FConnection->Provider());
    if (wasOpen)
        OpenWithProviderFallback(*FConnection);
}

void TMSDatabase::AssignSettings(const TMetaDatabase& source)
{
    const auto* other = dynamic_cast<const TMSDatabase*>(&source);
    if (!other || other == this) {
        TManagerDatabase::AssignSettings(source);
        return;
    }
    // Decided before the base class copies the settings, because afterwards both sides would be
    // equal. SRV1 and srv1 count as the same host, while name, login and password must match
    // exactly.
    const bool reconnect = GetConnected() &&
                           (!SameTextAscii(GetHost(), other->GetHost()) || GetName() != other->GetName() ||
                            FWinAuth != other->FWinAuth || GetLogin() != other->GetLogin() ||
                            GetPassword() != other->GetPassword());
    // The close happens under the old settings and the matching Open only after all new ones are
    // in place.
    if (reconnect)
        Close();
    TManagerDatabase::AssignSettings(source);
    SetPort(other->GetPort());
    FWinAuth = other->FWinAuth;
    ShowSysObjects = other->ShowSysObjects;
    if (reconnect)
        Open();
}

} // namespace orvex
