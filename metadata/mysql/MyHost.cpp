#include "metadata/mysql/MyHost.h"

#include "framework/NamedStrings.h"
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyTexts.h"
#include "platform/base/Utf.h"

#include <charconv>

namespace orvex {

int MyPortNumber(const std::string& text)
{
    int v = 0;
    const std::string_view t = TrimBlanks(text);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw Exception(FormatNamedString("SInvalidInteger", "'%s' is not a valid integer value", text));
    return v;
}

namespace {

int IntOrZero(const std::string& text)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

int StrictInt(const std::string& text)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw Exception(FormatNamedString("SInvalidInteger", "'%s' is not a valid integer value", text));
    return v;
}

void RequireHost(TMyHost* host)
{
    if (host == nullptr || !host->GetConnected())
        throw Exception(FormatNamedString("SMySQLHostNotOpened", "Host '%s' is not assigned or not opened.",
                                          host ? host->GetHostName() : std::string()));
}

// The host's own transaction around a piece of host work.
struct THostWork {
    TMyHost* Host;
    TMyQueryHolder Holder;
    explicit THostWork(TMyHost* host) : Host(host) { OpenHostQuery(host, {}, Holder); }
    ~THostWork()
    {
        try {
            CloseHostQuery(Host, Holder);
        } catch (const std::exception&) {
            // the work's own error, if any, is the one that propagates
        }
    }
    void ForEach(const std::string& sql, const std::function<void(TMyQuery&)>& routine)
    {
        TMyQuery query(Host->Connection(), sql);
        query.Open();
        for (; !query.Eof(); query.Next())
            routine(query);
    }
    void Run(const std::string& sql) { Host->Connection().Execute(sql); }
};

bool IsY(TMyQuery& row, std::string_view column)
{
    const int index = row.FieldIndex(column);
    return index >= 0 && AsciiUpper(row.Text(index)) == "Y";
}

} // namespace

bool OpenHostQuery(TMyHost* host, const std::string& sql, TMyQueryHolder& holder)
{
    holder.Query.reset();
    RequireHost(host);
    holder.InTransaction = host->Connection().InTransaction();
    if (!holder.InTransaction && host->UseTransactions && host->SupportsTransactions())
        host->Connection().StartTransaction();
    if (sql.empty())
        return false;
    try {
        holder.Query = std::make_unique<TMyQuery>(host->Connection(), sql);
        holder.Query->Open();
    } catch (...) {
        holder.Query.reset();
        if (!holder.InTransaction && host->UseTransactions && host->SupportsTransactions() &&
            host->Connection().InTransaction())
            host->Connection().Commit();
        throw;
    }
    return !holder.Query->Eof();
}

void CloseHostQuery(TMyHost* host, TMyQueryHolder& holder)
{
    RequireHost(host);
    holder.Query.reset();
    if (!holder.InTransaction && host->UseTransactions && host->SupportsTransactions() &&
        host->Connection().InTransaction())
        host->Connection().Commit();
}

// ---------------------------------------------------------------------------------------------
// Grants

void TMyGrant::Assign(const TMetaGrant& source)
{
    TMetaGrant::Assign(source);
    if (const auto* g = dynamic_cast<const TMyGrant*>(&source)) {
        Privileges = g->Privileges;
        ObjectKind = g->ObjectKind;
        ObjectParts = g->ObjectParts;
    }
}

namespace {

// The object of a GRANT or REVOKE and its column: every name but "*" quoted, the one rule for
// the statements shown and those run; a column entry's last name is its column.
void GrantObject(const TMyGrant& grant, TMyHost* host, std::string& object, std::string& column)
{
    std::vector<std::string> parts = grant.ObjectParts;
    if (parts.empty()) {
        const std::string& text = grant.GetPrivilege();
        std::size_t start = 0;
        for (auto dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
            parts.push_back(text.substr(start, dot - start));
            start = dot + 1;
        }
        parts.push_back(text.substr(start));
        // A column entry names database, table and column; dots beyond them belong to the names.
        if (grant.ObjectKind == myGrantKind::Column && parts.size() > 3) {
            for (std::size_t i = 2; i + 1 < parts.size(); ++i)
                parts[1] += "." + parts[i];
            parts = {parts[0], parts[1], parts.back()};
        }
    }
    const int version = host ? host->ServerVersionNumber() : 0;
    const auto quote = [&](const std::string& name) {
        return name == "*" ? name : QuoteMySqlName(name, version > 0 ? version : 32306);
    };
    column.clear();
    if (grant.ObjectKind == myGrantKind::Column && parts.size() >= 3) {
        column = quote(parts.back());
        parts.pop_back();
    }
    object.clear();
    for (const std::string& part : parts)
        object += (object.empty() ? "" : ".") + quote(part);
}

} // namespace

std::string TMyGrant::GetText() const
{
    auto* grants = static_cast<TMyGrants*>(GetCollection());
    TMyHost* host = grants ? grants->GetHost() : nullptr;
    const int version = host ? host->ServerVersionNumber() : 0;
    std::string object, column;
    GrantObject(*this, host, object, column);
    // The server reads db.name as a table; a routine's grant names its kind.
    if (ObjectKind == myGrantKind::Procedure)
        object = "PROCEDURE " + object;
    else if (ObjectKind == myGrantKind::Function)
        object = "FUNCTION " + object;
    const std::string privileges = PrivilegeText(Privileges, version, column);
    std::string limits;
    if (grants) {
        const auto addLimit = [&](const char* name, int value) {
            if (value > 0)
                limits += (limits.empty() ? "" : " ") + fmt::format("{} {}", name, value);
        };
        addLimit("MAX_QUERIES_PER_HOUR", grants->MaxQueriesPerHour);
        addLimit("MAX_UPDATES_PER_HOUR", grants->MaxUpdatesPerHour);
        addLimit("MAX_CONNECTIONS_PER_HOUR", grants->MaxConnectionsPerHour);
    }
    std::string with;
    if (Privileges & myPriv::GrantOption)
        with = " WITH GRANT OPTION" + (limits.empty() ? std::string() : " " + limits);
    else if (!limits.empty())
        with = " WITH " + limits;
    return fmt::format("GRANT {} ON {} TO {}{};", privileges, object, grants ? grants->AccountLiteral() : "''@''", with);
}

TMyHost* TMyGrants::GetHost() const
{
    auto* user = dynamic_cast<TMyUser*>(GetUser());
    return user ? user->GetMyHost() : nullptr;
}

std::string TMyGrants::AccountLiteral() const
{
    const TMetaUser* user = GetUser();
    TMyHost* host = GetHost();
    const std::string name = user ? user->GetName() : std::string();
    const std::string account = user ? user->Host : std::string();
    if (host && host->GetConnected())
        return host->Literal(name) + "@" + host->Literal(account);
    return "'" + EscapeMySqlLiteral(name, ftString, false) + "'@'" + EscapeMySqlLiteral(account, ftString, false) + "'";
}

int TMyGrants::FindGrant(const std::string& objectText, std::uint8_t kind) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetPrivilege() == objectText && GetItem(i)->ObjectKind == kind)
            return i;
    return -1;
}

TMyGrant* TMyGrants::FindOrAddGrant(const std::string& objectText, std::uint8_t kind)
{
    const int index = FindGrant(objectText, kind);
    if (index >= 0)
        return GetItem(index);
    auto* grant = static_cast<TMyGrant*>(Add());
    grant->SetPrivilege(objectText);
    grant->ObjectKind = kind;
    return grant;
}

TMyGrant* TMyGrants::FindOrAddGrant(const std::vector<std::string>& parts, std::uint8_t kind)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ".") + part;
    TMyGrant* grant = FindOrAddGrant(text, kind);
    grant->ObjectParts = parts;
    return grant;
}

std::string TMyGrants::GetText() const
{
    const std::string text = TMetaGrants::GetText();
    if (!text.empty())
        return text;
    return fmt::format("GRANT USAGE ON *.* TO {};", AccountLiteral());
}

void TMyGrants::ReadRow(const std::string& table, TMyQuery& row, int version)
{
    struct TColumn {
        const char* name;
        std::uint32_t bit;
        int from;
    };
    const auto readY = [&](TMyGrant* grant, std::initializer_list<TColumn> columns) {
        for (const TColumn& c : columns)
            if (version >= c.from && IsY(row, c.name))
                grant->Privileges |= c.bit;
    };
    const auto readSet = [&](TMyGrant* grant, const std::string& text,
                             std::initializer_list<std::pair<const char*, std::uint32_t>> names) {
        std::size_t start = 0;
        while (start <= text.size()) {
            auto comma = text.find(',', start);
            if (comma == std::string::npos)
                comma = text.size();
            const std::string_view value = TrimBlanks(std::string_view(text).substr(start, comma - start));
            for (const auto& [name, bit] : names)
                if (value == name)
                    grant->Privileges |= bit;
            start = comma + 1;
        }
    };
    if (table == "user") {
        TMyGrant* g = FindOrAddGrant(std::vector<std::string>{"*", "*"}, myGrantKind::Server);
        readY(g, {{"Select_priv", myPriv::Select, 0}, {"Insert_priv", myPriv::Insert, 0},
                  {"Update_priv", myPriv::Update, 0}, {"Delete_priv", myPriv::Delete, 0},
                  {"Create_priv", myPriv::Create, 0}, {"Drop_priv", myPriv::Drop, 0},
                  {"Reload_priv", myPriv::Reload, 0}, {"Shutdown_priv", myPriv::Shutdown, 0},
                  {"Process_priv", myPriv::Process, 0}, {"File_priv", myPriv::File, 0},
                  {"Grant_priv", myPriv::GrantOption, 0}, {"References_priv", myPriv::References, 0},
                  {"Index_priv", myPriv::Index, 0}, {"Alter_priv", myPriv::Alter, 0},
                  {"Show_db_priv", myPriv::ShowDatabases, 40008}, {"Super_priv", myPriv::Super, 40008},
                  {"Create_tmp_table_priv", myPriv::CreateTempTables, 40008},
                  {"Lock_tables_priv", myPriv::LockTables, 40008}, {"Execute_priv", myPriv::Execute, 40008},
                  {"Repl_slave_priv", myPriv::ReplSlave, 40008}, {"Repl_client_priv", myPriv::ReplClient, 40008},
                  {"Create_view_priv", myPriv::CreateView, 50001}, {"Show_view_priv", myPriv::ShowView, 50001},
                  {"Create_routine_priv", myPriv::CreateRoutine, 50003},
                  {"Alter_routine_priv", myPriv::AlterRoutine, 50003},
                  {"Create_user_priv", myPriv::CreateUser, 50003}, {"Event_priv", myPriv::Event, 50106},
                  {"Trigger_priv", myPriv::Trigger, 50106}});
        if (version >= 40008) {
            const auto limit = [&](const char* column) {
                const int i = row.FieldIndex(column);
                return i >= 0 ? IntOrZero(row.Text(i)) : 0;
            };
            MaxQueriesPerHour = limit("max_questions");
            MaxUpdatesPerHour = limit("max_updates");
            MaxConnectionsPerHour = limit("max_connections");
        }
    } else if (table == "db") {
        TMyGrant* g = FindOrAddGrant(std::vector<std::string>{row.Text("Db"), "*"}, myGrantKind::Database);
        readY(g, {{"Select_priv", myPriv::Select, 0}, {"Insert_priv", myPriv::Insert, 0},
                  {"Update_priv", myPriv::Update, 0}, {"Delete_priv", myPriv::Delete, 0},
                  {"Create_priv", myPriv::Create, 0}, {"Drop_priv", myPriv::Drop, 0},
                  {"Grant_priv", myPriv::GrantOption, 0}, {"References_priv", myPriv::References, 0},
                  {"Index_priv", myPriv::Index, 0}, {"Alter_priv", myPriv::Alter, 0},
                  {"Create_tmp_table_priv", myPriv::CreateTempTables, 40008},
                  {"Lock_tables_priv", myPriv::LockTables, 40008},
                  {"Create_view_priv", myPriv::CreateView, 50001}, {"Show_view_priv", myPriv::ShowView, 50001},
                  {"Create_routine_priv", myPriv::CreateRoutine, 50003},
                  {"Alter_routine_priv", myPriv::AlterRoutine, 50003}, {"Execute_priv", myPriv::Execute, 50003},
                  {"Create_user_priv", myPriv::CreateUser, 50003}, {"Event_priv", myPriv::Event, 50106},
                  {"Trigger_priv", myPriv::Trigger, 50106}});
    } else if (table == "tables_priv" || table == "columns_priv") {
        const bool columns = table == "columns_priv";
        std::vector<std::string> object{row.Text("Db"), row.Text("Table_name")};
        if (columns)
            object.push_back(row.Text("Column_name"));
        TMyGrant* g = FindOrAddGrant(object, columns ? myGrantKind::Column : myGrantKind::Table);
        readSet(g, row.Text(columns ? "Column_priv" : "Table_priv"),
                {{"Select", myPriv::Select}, {"Insert", myPriv::Insert}, {"Update", myPriv::Update},
                 {"Delete", myPriv::Delete}, {"Create", myPriv::Create}, {"Drop", myPriv::Drop},
                 {"Grant", myPriv::GrantOption}, {"References", myPriv::References}, {"Index", myPriv::Index},
                 {"Alter", myPriv::Alter}, {"Trigger", myPriv::Trigger}});
    } else if (table == "procs_priv") {
        // Routine_type tells a function from a procedure.
        const bool function = version >= 50006 && AsciiUpper(row.Text("Routine_type")) == "FUNCTION";
        TMyGrant* g = FindOrAddGrant(std::vector<std::string>{row.Text("Db"), row.Text("Routine_name")},
                                     function ? myGrantKind::Function : myGrantKind::Procedure);
        readSet(g, row.Text("Proc_priv"),
                {{"Alter Routine", myPriv::AlterRoutine}, {"Execute", myPriv::Execute}, {"Grant", myPriv::GrantOption}});
    }
}

void TMyGrants::LoadGrants()
{
    TMyHost* host = GetHost();
    if (host == nullptr || !host->GetConnected())
        return;
    THostWork work(host);
    Clear();
    const int version = host->ServerVersionNumber();
    const TMetaUser* user = GetUser();
    const std::string where =
        fmt::format("User = {} AND Host = {}", host->Literal(user->GetName()), host->Literal(user->Host));
    const auto read = [&](const char* table, const char* alias, const char* order) {
        work.ForEach(fmt::format("SELECT {}.* FROM mysql.{} {} WHERE {}{};", alias, table, alias, where,
                                 *order ? std::string(" ORDER BY ") + order : std::string()),
                     [&](TMyQuery& row) { ReadRow(table, row, version); });
    };
    read("user", "u1", "");
    read("db", "db1", "Db");
    read("tables_priv", "tp1", "Db, Table_name");
    read("columns_priv", "cp1", "Db, Table_name, Column_name");
    if (version >= 50003)
        read("procs_priv", "pp1", "Db, Routine_name");
}

void TMyGrants::ApplyGrants()
{
    TMyHost* host = GetHost();
    if (host == nullptr || !host->GetConnected())
        return;
    THostWork work(host);
    const int version = host->ServerVersionNumber();
    const TMetaUser* user = GetUser();
    const std::string account = AccountLiteral();
    const std::string identified = "IDENTIFIED BY " + host->Literal(user->Password);
    if (Count() == 0) {
        work.Run(fmt::format("GRANT USAGE ON *.* TO {}{};", account, user->Password.empty() ? "" : " " + identified));
    }
    for (int i = 0; i < Count(); ++i) {
        TMyGrant* grant = GetItem(i);
        const std::string& text = grant->GetPrivilege();
        std::string object, column;
        if (text == "*.*" || text == "*") {
            object = text;
            if (user->PasswordChanged && grant->GrantMask == 0)
                work.Run(fmt::format("GRANT USAGE ON *.* TO {} {};", account, identified));
        } else {
            GrantObject(*grant, host, object, column);
            if (version >= 50006 && grant->ObjectKind == myGrantKind::Procedure)
                object = "PROCEDURE " + object;
            else if (version >= 50006 && grant->ObjectKind == myGrantKind::Function)
                object = "FUNCTION " + object;
        }
        if (grant->RevokeMask != 0) {
            std::string option;
            if (grant->RevokeMask & myPriv::GrantOption)
                option = "GRANT OPTION" + (column.empty() ? std::string() : " (" + column + ") ");
            if (grant->RevokeMask != myPriv::GrantOption)
                work.Run(fmt::format("REVOKE {} ON {} FROM {}", PrivilegeText(grant->RevokeMask, version, column),
                                     object, account));
            if (!option.empty())
                work.Run(fmt::format("REVOKE {} ON {} FROM {}", option, object, account));
            grant->RevokeMask = 0;
        }
        if (grant->GrantMask != 0 || LimitsModified) {
            std::string opts;
            if (LimitsModified)
                opts = fmt::format("MAX_QUERIES_PER_HOUR {} MAX_UPDATES_PER_HOUR {} MAX_CONNECTIONS_PER_HOUR {}",
                                   MaxQueriesPerHour, MaxUpdatesPerHour, MaxConnectionsPerHour);
            if (grant->GrantMask & myPriv::GrantOption)
                opts = "WITH GRANT OPTION" + (opts.empty() ? std::string() : " " + opts);
            else if (!opts.empty())
                opts = "WITH " + opts;
            if (!opts.empty())
                opts = " " + opts;
            if (!user->Password.empty())
                opts = " " + identified + opts;
            work.Run(fmt::format("GRANT {} ON {} TO {}{};", PrivilegeText(grant->GrantMask, version, column), object,
                                 account, opts));
            grant->GrantMask = 0;
            LimitsModified = false;
        }
    }
    work.Run("FLUSH PRIVILEGES;");
}

// ---------------------------------------------------------------------------------------------
// Accounts

TMyUser::TMyUser(TMetaUsers* users) : TMetaUser(users)
{
    FNewAccount = !(users && users->Loading);
}

TMyHost* TMyUser::GetMyHost() const
{
    auto* users = dynamic_cast<TMyUsers*>(GetCollection());
    return users ? dynamic_cast<TMyHost*>(users->GetHost()) : nullptr;
}

void TMyUser::SetName(const std::string& text)
{
    if (text != FName && !IsLoading() && !FNameChanged) {
        FOldName = FName;
        FNameChanged = true;
    }
    TMetaUser::SetName(text);
}

void TMyUser::SetHost(const std::string& host)
{
    if (host != Host && !IsLoading()) {
        if (!FHostChanged) {
            FOldHost = Host;
            FHostChanged = true;
        }
        SetModified(true);
    }
    Host = host;
}

void TMyUser::Assign(const TMetaUser& source)
{
    TMetaUser::Assign(source);
    if (const auto* u = dynamic_cast<const TMyUser*>(&source)) {
        FHostChanged = u->FHostChanged;
        FOldHost = u->FOldHost;
        FNameChanged = u->FNameChanged;
        FOldName = u->FOldName;
        FNewAccount = u->FNewAccount;
    }
}

std::string TMyUser::GetAccountSQL() const
{
    TMyHost* host = GetMyHost();
    if (host && host->ServerVersionNumber() <= 50002)
        return {};
    const auto lit = [&](const std::string& text) {
        return host && host->GetConnected() ? host->Literal(text) : "'" + EscapeMySqlLiteral(text, ftString, false) + "'";
    };
    if (FNewAccount)
        return fmt::format("CREATE USER {}@{} IDENTIFIED BY {};", lit(FName), lit(Host), lit(Password));
    if (FNameChanged || FHostChanged)
        return fmt::format("RENAME USER {}@{} to {}@{};", lit(FNameChanged ? FOldName : FName),
                           lit(FHostChanged ? FOldHost : Host), lit(FName), lit(Host));
    return {};
}

void TMyUser::Apply()
{
    const std::string sql = GetAccountSQL();
    TMyHost* host = GetMyHost();
    if (!sql.empty() && host)
        host->ExecuteHostSQL(sql);
    GetGrants()->Apply();
    FNewAccount = false;
}

TMyUser* TMyUsers::FindAccount(const std::string& user, const std::string& host) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetName() == user && GetItem(i)->Host == host)
            return GetItem(i);
    return nullptr;
}

TMyUser* TMyUsers::FindOrAddAccount(const std::string& user, const std::string& host)
{
    if (TMyUser* found = FindAccount(user, host))
        return found;
    auto* account = static_cast<TMyUser*>(Add());
    account->SetName(user);
    account->SetHost(host);
    return account;
}

void TMyUsers::LoadUsers()
{
    auto* host = dynamic_cast<TMyHost*>(GetHost());
    if (host == nullptr || !host->GetConnected())
        return;
    Clear();
    THostWork work(host);
    const int version = host->ServerVersionNumber();
    const auto read = [&](const char* table, const char* order) {
        work.ForEach(fmt::format("SELECT * FROM mysql.{} ORDER BY {};", table, order), [&](TMyQuery& row) {
            TMyUser* account = FindOrAddAccount(row.Text("User"), row.Text("Host"));
            static_cast<TMyGrants*>(account->GetGrants())->ReadRow(table, row, version);
        });
    };
    read("user", "User, Host");
    read("db", "User, Host");
    read("tables_priv", "User, Host, Db, Table_name");
    read("columns_priv", "User, Host, Db, Table_name, Column_name");
    if (version > 50002)
        read("procs_priv", "User, Host, Db, Routine_name");
}

// ---------------------------------------------------------------------------------------------
// Variables and processes

void TMyVariable::Assign(const TVariable& source)
{
    TVariable::Assign(source);
    if (const auto* v = dynamic_cast<const TMyVariable*>(&source))
        IsStatus = v->IsStatus;
}

TMyVariable* TMyVariables::FindVariable(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetName() == name)
            return GetItem(i);
    return nullptr;
}

void TMyVariables::LoadVariables()
{
    auto* host = dynamic_cast<TMyHost*>(GetHost());
    if (host == nullptr || !host->GetConnected())
        return;
    Clear();
    THostWork work(host);
    for (const bool status : {false, true})
        work.ForEach(status ? "SHOW STATUS;" : "SHOW VARIABLES;", [&](TMyQuery& row) {
            auto* v = static_cast<TMyVariable*>(Add());
            v->SetName(row.Text("Variable_name"));
            v->SetValue(row.Text("Value"));
            v->IsStatus = status;
        });
}

void TMyProcess::Assign(const TProcess& source)
{
    TProcess::Assign(source);
    if (const auto* p = dynamic_cast<const TMyProcess*>(&source)) {
        Time = p->Time;
        Id = p->Id;
        Db = p->Db;
        User = p->User;
        Host = p->Host;
        State = p->State;
        Command = p->Command;
        Info = p->Info;
    }
}

void TMyProcesses::LoadProcesses()
{
    auto* host = dynamic_cast<TMyHost*>(GetHost());
    if (host == nullptr || !host->GetConnected())
        return;
    Clear();
    THostWork work(host);
    const char* sql = host->ServerVersionNumber() < 32307 ? "SHOW PROCESSLIST;" : "SHOW FULL PROCESSLIST;";
    work.ForEach(sql, [&](TMyQuery& row) {
        auto* p = static_cast<TMyProcess*>(Add());
        p->Id = StrictInt(row.Text("Id"));
        p->User = row.Text("User");
        p->Host = row.Text("Host");
        p->Db = row.Text("db");
        p->Command = row.Text("Command");
        p->Time = StrictInt(row.Text("Time"));
        p->State = row.Text("State");
        std::string info = row.Text("Info");
        for (char& c : info)
            if (c == '\n')
                c = ' ';
        p->Info = info;
    });
}

// ---------------------------------------------------------------------------------------------
// Host

TMyHost::TMyHost()
{
    FVariables = std::make_unique<TMyVariables>(this);
    FProcesses = std::make_unique<TMyProcesses>(this);
}

TMyHost::~TMyHost()
{
    FProcesses.reset();
    FVariables.reset();
    try {
        if (FConnection.Connected() && FConnection.InTransaction())
            FConnection.Commit();
    } catch (const std::exception&) {
        // closing below ends the session whatever the server answered
    }
    FConnection.Close();
    if (DBConnectionType == dbctSSH && FSSHLocalPort != 0)
        CloseSSHTunnel(FSSHLocalPort);
}

void TMyHost::SetLogin(const std::string& text)
{
    THost::SetLogin(text);
    ChangeConnectionSetting(FConnection.UserName, text);
}

void TMyHost::SetHostName(const std::string& text)
{
    THost::SetHostName(text);
    ChangeConnectionSetting(FConnection.Server, text);
}

void TMyHost::SetPassword(const std::string& text)
{
    THost::SetPassword(text);
    ChangeConnectionSetting(FConnection.Password, text);
}

void TMyHost::SetPort(const std::string& text)
{
    ChangeConnectionSetting(FPort, text);
}

// A changed setting takes effect at once: a connected host logs in again with it.
void TMyHost::ChangeConnectionSetting(std::string& setting, const std::string& text)
{
    if (text == setting)
        return;
    const bool was = GetConnected();
    if (was)
        Disconnect();
    setting = text;
    if (was)
        Login();
}

void TMyHost::SetConnected(bool value)
{
    if (value == GetConnected())
        return;
    if (value)
        Login();
    else
        Disconnect();
}

void TMyHost::SetUseSSH(bool value)
{
    if (value)
        DBConnectionType = dbctSSH;
    else if (DBConnectionType == dbctSSH)
        DBConnectionType = dbctDirect;
}

void TMyHost::SetUseHttp(bool value)
{
    if (value)
        DBConnectionType = dbctHTTP;
    else if (DBConnectionType == dbctHTTP)
        DBConnectionType = dbctDirect;
}

bool TMyHost::Login()
{
    if (GetConnected())
        Disconnect();
    if (!THost::Login())
        return false;
    // A port that is no number fails before a tunnel is opened.
    const int port = MyPortNumber(FPort);
    FConnection.Charset = ClientCharset;
    bool tunnel = false;
    try {
        if (DBConnectionType == dbctSSH) {
            OpenSSHTunnel(*this, GetHostName(), FPort);
            tunnel = true;
            // The tunnel's end by TCP: the library would read "localhost" as its local socket.
            FConnection.Server = "127.0.0.1";
            FConnection.Port = FSSHLocalPort;
        } else {
            FConnection.Server = GetHostName();
            FConnection.Port = port;
        }
        FConnection.Open();
        if (!FConnection.InTransaction() && UseTransactions && SupportsTransactions())
            FConnection.StartTransaction();
    } catch (...) {
        FConnection.Close();
        if (tunnel) {
            CloseSSHTunnel(FSSHLocalPort);
            FSSHLocalPort = 0;
        }
        throw;
    }
    return true;
}

void TMyHost::Disconnect()
{
    THost::Disconnect();
    FVariables->Clear();
    FProcesses->Clear();
    try {
        if (FConnection.Connected() && FConnection.InTransaction())
            FConnection.Commit();
    } catch (...) {
        FConnection.Close();
        if (DBConnectionType == dbctSSH && FSSHLocalPort != 0) {
            CloseSSHTunnel(FSSHLocalPort);
            FSSHLocalPort = 0;
        }
        throw;
    }
    FConnection.Close();
    if (DBConnectionType == dbctSSH && FSSHLocalPort != 0) {
        CloseSSHTunnel(FSSHLocalPort);
        FSSHLocalPort = 0;
    }
}

void TMyHost::RefreshUsers()
{
    THost::RefreshUsers();
    FVariables->LoadVariables();
    FProcesses->LoadProcesses();
}

void TMyHost::GetDatabaseNames(TStringList& list)
{
    list.Clear();
    const bool opened = !GetConnected();
    if (opened)
        Login();
    try {
        TMyQueryHolder holder;
        OpenHostQuery(this, "SHOW DATABASES;", holder);
        for (; holder.Query && !holder.Query->Eof(); holder.Query->Next())
            list.Add(holder.Query->Text(0));
        CloseHostQuery(this, holder);
    } catch (...) {
        if (opened)
            Disconnect();
        throw;
    }
    if (opened)
        Disconnect();
}

void TMyHost::ExecuteHostSQL(const std::string& sql)
{
    if (!GetConnected())
        return;
    THostWork work(this);
    work.Run(sql);
}

void TMyHost::CreateDatabase(const std::string& name, const std::string& charset, const std::string& collation)
{
    const bool opened = !GetConnected();
    if (opened)
        Login();
    try {
        std::string sql = "create database " + QuoteMySqlName(name, ServerVersionNumber());
        if (!charset.empty() && ServerVersionNumber() > 40100) {
            sql += "\r\n    CHARACTER SET " + Literal(charset);
            if (!collation.empty())
                sql += "\r\n    COLLATE " + Literal(collation);
        }
        ExecuteHostSQL(sql);
    } catch (...) {
        if (opened)
            Disconnect();
        throw;
    }
    if (opened)
        Disconnect();
}

int TMyHost::ServerVersionNumber() const
{
    return FConnection.Connected() ? VersionTextToNumber(FConnection.ServerVersion()) : 0;
}

std::string TMyHost::ServerVersionText() const
{
    return FConnection.Connected() ? FConnection.ServerVersion() : std::string();
}

} // namespace orvex
