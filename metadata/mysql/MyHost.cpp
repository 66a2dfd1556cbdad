/*
 * Manages a MySQL or MariaDB server as a whole: its connection, accounts, grants, variables,
 * processes and databases. TMyHost owns the connection, and the loaders and writers borrow it
 * through THostWork, which opens a transaction when none is running and commits it at the end.
 * Rows of the grant tables become privilege bits in ReadRow; ReadAccountDetails must come after
 * that, since it records what the bits lack. The statements shown and those run share the same
 * quoting and account naming. Saving an account creates or renames it first, then applies its
 * grants, and for a new one ends with roles and proxies.
 */
#include "metadata/mysql/MyHost.h"

#include "framework/NamedStrings.h"
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyTexts.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace orvex {

// Blanks around the number are allowed, so " 3306 " gives 3306. Empty text, trailing characters
// such as "33a" and values too large for an int raise an exception that quotes the text as it was
// entered.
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

// Used for the account limits, where 0 stands for no limit: text that is not entirely a number, an
// empty one included, counts as unlimited instead of stopping the load.
int IntOrZero(const std::string& text)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

// Unlike MyPortNumber it does not trim, so a blank before or after the digits is an error too.
int StrictInt(const std::string& text)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw Exception(FormatNamedString("SInvalidInteger", "'%s' is not a valid integer value", text));
    return v;
}

// A null host is reported with an empty name, so the message can be built without touching the
// pointer.
void RequireHost(TMyHost* host)
{
    if (host == nullptr || !host->GetConnected())
        throw Exception(FormatNamedString("SMySQLHostNotOpened", "Host '%s' is not assigned or not opened.",
                                          host ? host->GetHostName() : std::string()));
}

// The host's own transaction around a piece of host work.
struct THostWork {
    // Borrowed, not owned: the host must outlive this object, whose destructor still uses it.
    TMyHost* Host;
    // Remembers whether a transaction was already running, which decides whether the destructor
    // commits.
    TMyQueryHolder Holder;
    // The empty SQL text makes OpenHostQuery open the transaction and no query. If it throws, the
    // object does not come into being and its destructor does not run.
    explicit THostWork(TMyHost* host) : Host(host) { OpenHostQuery(host, {}, Holder); }
    // Commits also while another exception unwinds the stack. An exception leaving a destructor
    // would end the program, so a failed commit is dropped here.
    ~THostWork()
    {
        try {
            CloseHostQuery(Host, Holder);
        } catch (const std::exception&) {
            // the work's own error, if any, is the one that propagates
        }
    }
    // The query lives for this one call, so its result set is gone before the next statement uses
    // the connection. The routine sees one row at a time and must copy what it wants to keep.
    void ForEach(const std::string& sql, const std::function<void(TMyQuery&)>& routine)
    {
        TMyQuery query(Host->Connection(), sql);
        query.Open();
        for (; !query.Eof(); query.Next())
            routine(query);
    }
    void Run(const std::string& sql) { Host->Connection().Execute(sql); }
};

// A column the server's version does not have counts as "N", so privileges can be read without
// checking first that the column exists.
bool IsY(TMyQuery& row, std::string_view column)
{
    const int index = row.FieldIndex(column);
    return index >= 0 && AsciiUpper(row.Text(index)) == "Y";
}

} // namespace

// Returns true when there is a first row to read. After a normal return, with or without a query,
// the caller owes a CloseHostQuery with the same holder; when the query itself fails, this
// function has already ended the transaction it began.
bool OpenHostQuery(TMyHost* host, const std::string& sql, TMyQueryHolder& holder)
{
    holder.Query.reset();
    RequireHost(host);
    // Has to be read before StartTransaction. Read afterwards it would be true even for a
    // transaction begun here, and CloseHostQuery would leave that one open.
    holder.InTransaction = host->Connection().InTransaction();
    if (!holder.InTransaction && host->UseTransactions && host->SupportsTransactions())
        host->Connection().StartTransaction();
    // The transaction stays open without a query, which is what THostWork asks for.
    if (sql.empty())
        return false;
    try {
        holder.Query = std::make_unique<TMyQuery>(host->Connection(), sql);
        holder.Query->Open();
    } catch (...) {
        holder.Query.reset();
        // The caller gets an exception and no open query, so a transaction begun a few lines above
        // is ended here. One that was running before is left to its owner.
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
    // The result set is released before the commit goes over the same connection.
    holder.Query.reset();
    // InTransaction is asked again because MySQL commits implicitly on statements such as CREATE
    // USER or GRANT, so the transaction may be gone by now.
    if (!holder.InTransaction && host->UseTransactions && host->SupportsTransactions() &&
        host->Connection().InTransaction())
        host->Connection().Commit();
}

// ---------------------------------------------------------------------------------------------
// Grants

void TMyGrant::Assign(const TMetaGrant& source)
{
    TMetaGrant::Assign(source);
    // A source of another grant class passes on what the base class copies, and the MySQL fields
    // here keep their values.
    if (const auto* g = dynamic_cast<const TMyGrant*>(&source)) {
        Privileges = g->Privileges;
        ObjectKind = g->ObjectKind;
        ObjectParts = g->ObjectParts;
        ExtraPrivileges = g->ExtraPrivileges;
    }
}

// Without extra privileges the bits alone decide the text. With them, the bits' names come first
// and the extras follow: SELECT in the bits and an extra X give "SELECT, X". Bits that are empty
// or hold just the grant option add no name, as callers write that option in the WITH clause.
std::string TMyGrant::PrivilegeList(std::uint32_t bits, int version, const std::string& column) const
{
    if (ExtraPrivileges.empty())
        return PrivilegeText(bits, version, column);
    // A list with privileges beyond the bits is no ALL PRIVILEGES of the bits.
    std::string text = bits == 0 || bits == myPriv::GrantOption ? std::string() : PrivilegeText(bits, version, column, false);
    for (const std::string& name : ExtraPrivileges)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

namespace {

// The object of a GRANT or REVOKE and its column: every name but "*" quoted, the one rule for
// the statements shown and those run; a column entry's last name is its column.
void GrantObject(const TMyGrant& grant, TMyHost* host, std::string& object, std::string& column)
{
    std::vector<std::string> parts = grant.ObjectParts;
    // The parts are preferred because the joined text cannot tell a dot inside a name from a
    // separator. Splitting the text is the fallback for grants that were given as text.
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
            // The database is taken as the first piece and the column as the last; what lies
            // between is the table. For "db.a.b.c" the pieces db, a, b, c become db, "a.b", c.
            for (std::size_t i = 2; i + 1 < parts.size(); ++i)
                parts[1] += "." + parts[i];
            parts = {parts[0], parts[1], parts.back()};
        }
    }
    const int version = host ? host->ServerVersionNumber() : 0;
    const auto quote = [&](const std::string& name) {
        // A quoted "*" would be an ordinary name and no longer the wildcard. Without a connected
        // host the version is 0, and names are quoted by the rule for 32306.
        return name == "*" ? name : QuoteMySqlName(name, version > 0 ? version : 32306);
    };
    column.clear();
    // The column is taken off before the object is joined: db, t, c gives the object `db`.`t` and
    // the column `c`, which goes into the privilege list.
    if (grant.ObjectKind == myGrantKind::Column && parts.size() >= 3) {
        column = quote(parts.back());
        parts.pop_back();
    }
    object.clear();
    for (const std::string& part : parts)
        object += (object.empty() ? "" : ".") + quote(part);
}

// The keyword before a routine's name in a GRANT; empty for the other kinds.
std::string RoutineKeyword(std::uint8_t kind)
{
    // Server, database, table and column grants get an empty prefix, so callers can put the result
    // in front of any object.
    switch (kind) {
    case myGrantKind::Procedure: return "PROCEDURE ";
    case myGrantKind::Function: return "FUNCTION ";
    case myGrantKind::Package: return "PACKAGE ";
    case myGrantKind::PackageBody: return "PACKAGE BODY ";
    default: return {};
    }
}

// The server reads PACKAGE in a grant under sql_mode ORACLE only.
std::string InRoutineKindMode(std::uint8_t kind, const std::string& statement)
{
    // Statements for the other kinds are returned as they are and run under the session's own
    // sql_mode.
    if (kind != myGrantKind::Package && kind != myGrantKind::PackageBody)
        return statement;
    TMyCreationContext oracle;
    oracle.HasSqlMode = true;
    oracle.SqlMode = "ORACLE";
    return InCreationContext(oracle, statement);
}

// The bit of a privilege, by the server's name of it; 0 for one the bits lack.
std::uint32_t PrivilegeBit(const std::string& name)
{
    // Looks the name up in reverse, by having PrivilegeText name one bit at a time until one
    // matches. The high version number keeps the answer independent of the connected server. The
    // grant option is passed over because it is handled apart from the privilege list.
    for (int n = 0; n < 28; ++n) {
        const std::uint32_t bit = 1u << n;
        if (bit != myPriv::GrantOption && PrivilegeText(bit, 999999, {}, false) == name)
            return bit;
    }
    return 0;
}

using TAccountFinder = std::function<TMyUser*(const std::string& name, const std::string& host)>;

// What the server's catalog holds of the accounts beyond the rows of the grant tables read into
// the privilege bits: each privilege it lists at a level that the bits lack, roles, proxies,
// the authentication, REQUIRE and the account options; what the model cannot write is named in
// the account's Uncarried.
void ReadAccountDetails(THostWork& work, const TAccountFinder& find)
{
    // Both callers run this after ReadRow, since the helper below compares with the bits already
    // set. The accounts come through the finder, so the same code serves one account or the whole
    // list; rows for which it returns null are ignored.
    TMyHost* host = work.Host;
    const auto grantee = [&](const std::string& text) -> TMyUser* {
        // Searching from the end puts the split at the last separator, even if the user name holds
        // the same characters. For 'joe'@'%' it is found at index 4, which gives joe and %.
        const auto at = text.rfind("'@'");
        // Five characters is the shortest form, ''@''. Text of another shape has no account here
        // and its row is skipped.
        if (text.size() < 5 || text.front() != '\'' || text.back() != '\'' || at == std::string::npos)
            return nullptr;
        return find(text.substr(1, at - 1), text.substr(at + 3, text.size() - at - 4));
    };
    // USAGE means no privilege and is not recorded. A privilege already present as a bit is
    // skipped too, and the rest are added once, so a repeated row changes nothing.
    const auto extra = [](TMyGrant* grant, const std::string& privilege) {
        const std::uint32_t bit = PrivilegeBit(privilege);
        if (privilege == "USAGE" || (bit != 0 && (grant->Privileges & bit)))
            return;
        if (std::find(grant->ExtraPrivileges.begin(), grant->ExtraPrivileges.end(), privilege) ==
            grant->ExtraPrivileges.end())
            grant->ExtraPrivileges.push_back(privilege);
    };
    // FindOrAddGrant creates the entry if ReadRow has not, so an account whose privileges show up
    // just in this view still gets one.
    work.ForEach("SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES", [&](TMyQuery& row) {
        if (TMyUser* user = grantee(row.Text(0)))
            extra(user->GetMyGrants()->FindOrAddGrant(std::vector<std::string>{"*", "*"}, myGrantKind::Server),
                  row.Text(1));
    });
    work.ForEach("SELECT GRANTEE, TABLE_SCHEMA, PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES",
                 [&](TMyQuery& row) {
                     if (TMyUser* user = grantee(row.Text(0)))
                         extra(user->GetMyGrants()->FindOrAddGrant(std::vector<std::string>{row.Text(1), "*"},
                                                                   myGrantKind::Database),
                               row.Text(2));
                 });
    work.ForEach("SELECT GRANTEE, TABLE_SCHEMA, TABLE_NAME, PRIVILEGE_TYPE FROM information_schema.TABLE_PRIVILEGES",
                 [&](TMyQuery& row) {
                     if (TMyUser* user = grantee(row.Text(0)))
                         extra(user->GetMyGrants()->FindOrAddGrant(std::vector<std::string>{row.Text(1), row.Text(2)},
                                                                   myGrantKind::Table),
                               row.Text(3));
                 });
    // The account settings read below come from mysql.global_priv, which MariaDB has from 10.4 on.
    // For older servers the roles, proxies and authentication fields stay empty.
    if (host->ServerVersionNumber() < 100400)
        return;
    work.ForEach("SELECT User, Host, Role, Admin_option FROM mysql.roles_mapping ORDER BY Role", [&](TMyQuery& row) {
        if (TMyUser* user = find(row.Text(0), row.Text(1)))
            user->Roles.emplace_back(row.Text(2), row.Text(3) == "Y");
    });
    // The proxied account is stored as a finished literal, which LinkStatements later puts into
    // its statement unchanged.
    work.ForEach("SELECT User, Host, Proxied_user, Proxied_host, With_grant FROM mysql.proxies_priv",
                 [&](TMyQuery& row) {
                     if (TMyUser* user = find(row.Text(0), row.Text(1)))
                         user->Proxies.emplace_back(host->Literal(row.Text(2)) + "@" + host->Literal(row.Text(3)),
                                                    row.Text(4) == "1");
                 });
    // The keys of an account's settings: those carried, and those that hold only their default.
    static const char* const carried[] = {"access",        "version_id",          "plugin",        "authentication_string",
                                          "password_last_changed", "is_role",      "ssl_type",      "ssl_cipher",
                                          "x509_issuer",   "x509_subject",        "max_questions", "max_updates",
                                          "max_connections", "max_user_connections", "default_role"};
    // The order of these entries fixes the order of their columns in the query and the order in
    // which they are read back, so both loops must go over this same table.
    static const std::pair<const char*, const char*> defaults[] = {
        {"max_statement_time", "0"}, {"account_locked", "0"}, {"password_lifetime", "-1"}};
    // JSON booleans are compared as 1 and 0. Other values are compared as numbers, so "0.0" equals
    // the default "0", while text that is not a number is no default.
    const auto isDefault = [](const std::string& text, const std::string& value) {
        if (text == "false" || text == "true")
            return (text == "true" ? "1" : "0") == value;
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        return end != text.c_str() && *end == '\0' && number == std::strtod(value.c_str(), nullptr);
    };
    // Columns are read by index: 0 and 1 are the account, 2 the list of keys, 3 to 10 the settings
    // named here. The three default-only keys follow at 11 to 13 and password_last_changed at 14.
    // A column added in the middle shifts every index after it.
    std::string sql = "SELECT User, Host, JSON_KEYS(Priv), JSON_VALUE(Priv, '$.is_role'), JSON_VALUE(Priv, '$.plugin'), "
                      "JSON_VALUE(Priv, '$.authentication_string'), JSON_VALUE(Priv, '$.ssl_type'), "
                      "JSON_VALUE(Priv, '$.ssl_cipher'), JSON_VALUE(Priv, '$.x509_issuer'), "
                      "JSON_VALUE(Priv, '$.x509_subject'), JSON_VALUE(Priv, '$.default_role')";
    for (const auto& [key, value] : defaults)
        sql += fmt::format(", JSON_VALUE(Priv, '$.{}')", key);
    sql += ", JSON_VALUE(Priv, '$.password_last_changed')";
    work.ForEach(sql + " FROM mysql.global_priv", [&](TMyQuery& row) {
        TMyUser* user = find(row.Text(0), row.Text(1));
        if (user == nullptr)
            return;
        user->IsRole = row.Text(3) == "true" || row.Text(3) == "1";
        user->AuthPlugin = row.Text(4);
        user->AuthString = row.Text(5);
        const std::string ssl = row.Text(6);
        user->RequireSSL = ssl == "1" ? "SSL" : ssl == "2" ? "X509" : "";
        // Type 3 stands for particular certificate demands, which the model has no fields for.
        // They are noted in Uncarried, so that TMyUser::Apply refuses to create a copy without
        // them.
        if (ssl == "3" || !row.Text(7).empty() || !row.Text(8).empty() || !row.Text(9).empty())
            user->Uncarried.push_back("REQUIRE CIPHER, ISSUER or SUBJECT");
        user->DefaultRole = row.Text(10);
        // The first column after the fixed ones; the loop moves it on for each default key and
        // leaves it at password_last_changed.
        int column = 11;
        for (const auto& [key, value] : defaults) {
            // A missing key counts as the default, and one set to its default needs no mention.
            if (!row.IsNullValue(column) && !isDefault(row.Text(column), value))
                user->Uncarried.push_back(fmt::format("{} {}", key, row.Text(column)));
            ++column;
        }
        // A stored change time of 0 is how the server marks an expired password; a missing key
        // does not mean that.
        if (!row.IsNullValue(column) && row.Text(column) == "0")
            user->Uncarried.push_back("PASSWORD EXPIRE");
        // Keys the catalog holds that this reader has no word for (a second authentication, ...).
        const std::string keys = row.Text(2);
        // JSON_KEYS returns text like ["access", "plugin"], so each key is what lies between one
        // pair of quotes.
        for (std::size_t at = keys.find('"'); at != std::string::npos; at = keys.find('"', at)) {
            const auto end = keys.find('"', at + 1);
            if (end == std::string::npos)
                break;
            const std::string key = keys.substr(at + 1, end - at - 1);
            // Moves past the closing quote, so that the next search finds the opening quote of the
            // following key and not this one again.
            at = end + 1;
            const bool known = std::any_of(std::begin(carried), std::end(carried), [&](const char* c) { return key == c; }) ||
                               std::any_of(std::begin(defaults), std::end(defaults), [&](const auto& d) { return key == d.first; });
            // Unknown keys are recorded by name, so a setting this code does not handle blocks
            // creating a copy instead of being lost without notice.
            if (!known)
                user->Uncarried.push_back(key);
        }
    });
}

} // namespace

// Builds the statement for display from the current bits, not from the pending grant and revoke
// masks that ApplyGrants works with. It also works without a collection, naming the account ''@''
// and leaving out the limits.
std::string TMyGrant::GetText() const
{
    auto* grants = static_cast<TMyGrants*>(GetCollection());
    TMyHost* host = grants ? grants->GetHost() : nullptr;
    const int version = host ? host->ServerVersionNumber() : 0;
    std::string object, column;
    GrantObject(*this, host, object, column);
    // The server reads db.name as a table; a routine's grant names its kind.
    object = RoutineKeyword(ObjectKind) + object;
    const std::string privileges = PrivilegeList(Privileges, version, column);
    const std::string limits = grants ? grants->LimitsText() : std::string();
    // WITH may appear once, so the limits follow the grant option in the same clause, as in "WITH
    // GRANT OPTION MAX_QUERIES_PER_HOUR 5".
    std::string with;
    if (Privileges & myPriv::GrantOption)
        with = " WITH GRANT OPTION" + (limits.empty() ? std::string() : " " + limits);
    else if (!limits.empty())
        with = " WITH " + limits;
    return InRoutineKindMode(ObjectKind, fmt::format("GRANT {} ON {} TO {}{};", privileges, object,
                                                     grants ? grants->AccountLiteral() : "''@''", with));
}

void TMyGrants::Assign(const TMetaGrants& source)
{
    TMetaGrants::Assign(source);
    if (const auto* g = dynamic_cast<const TMyGrants*>(&source)) {
        MaxConnectionsPerHour = g->MaxConnectionsPerHour;
        MaxUpdatesPerHour = g->MaxUpdatesPerHour;
        MaxQueriesPerHour = g->MaxQueriesPerHour;
        MaxUserConnections = g->MaxUserConnections;
    }
}

// Limits of 0 are left out, and the rest are joined by single blanks: 100 queries and 5 user
// connections give "MAX_QUERIES_PER_HOUR 100 MAX_USER_CONNECTIONS 5". An empty result tells
// callers to write no WITH clause for limits.
std::string TMyGrants::LimitsText() const
{
    std::string text;
    for (const auto& [name, value] : {std::pair<const char*, int>{"MAX_QUERIES_PER_HOUR", MaxQueriesPerHour},
                                      {"MAX_UPDATES_PER_HOUR", MaxUpdatesPerHour},
                                      {"MAX_CONNECTIONS_PER_HOUR", MaxConnectionsPerHour},
                                      {"MAX_USER_CONNECTIONS", MaxUserConnections}})
        if (value > 0)
            text += fmt::format("{}{} {}", text.empty() ? "" : " ", name, value);
    return text;
}

// Null when the grants belong to no user of this class or that user has no host; callers have to
// test for it.
TMyHost* TMyGrants::GetHost() const
{
    auto* user = dynamic_cast<TMyUser*>(GetUser());
    return user ? user->GetMyHost() : nullptr;
}

// A connected host escapes the two halves through its own Literal. Otherwise they are escaped
// locally, so that a statement can still be shown while offline. A role is quoted as an identifier
// and has no host part.
std::string TMyGrants::AccountLiteral() const
{
    const TMetaUser* user = GetUser();
    TMyHost* host = GetHost();
    const std::string name = user ? user->GetName() : std::string();
    // A role is named alone.
    if (const auto* my = dynamic_cast<const TMyUser*>(user); my != nullptr && my->IsRole)
        return QuoteMySqlName(name, 50100);
    const std::string account = user ? user->Host : std::string();
    if (host && host->GetConnected())
        return host->Literal(name) + "@" + host->Literal(account);
    return "'" + EscapeMySqlLiteral(name, ftString, false) + "'@'" + EscapeMySqlLiteral(account, ftString, false) + "'";
}

// The kind is part of the key, because a table and a routine may both be called db.name and need
// separate entries. Returns -1 when there is no match.
int TMyGrants::FindGrant(const std::string& objectText, std::uint8_t kind) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetPrivilege() == objectText && GetItem(i)->ObjectKind == kind)
            return i;
    return -1;
}

// The entry stays in the collection, so a later Clear invalidates the returned pointer.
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

// The joined text serves as the search key, {"db", "t"} becoming "db.t". The separate parts are
// stored as well, on an existing entry too, so that GrantObject can quote a name containing a dot
// correctly.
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
    // An account without grant statements still gets one, with USAGE. Role, proxy and default role
    // statements come last, because they need the account to exist.
    std::string text = TMetaGrants::GetText();
    if (text.empty())
        text = fmt::format("GRANT USAGE ON *.* TO {};", AccountLiteral());
    if (const auto* user = dynamic_cast<const TMyUser*>(GetUser()))
        for (const std::string& statement : user->LinkStatements())
            text += "\r\n" + statement;
    return text;
}

// Turns one row of a grant table into one entry, which it finds or creates. Bits are added and not
// cleared, so reading into an existing entry extends it; a fresh load has to call Clear first. A
// table name not listed here does nothing.
void TMyGrants::ReadRow(const std::string& table, TMyQuery& row, int version)
{
    struct TColumn {
        const char* name;
        std::uint32_t bit;
        // The lowest server version for which the column is read.
        int from;
    };
    const auto readY = [&](TMyGrant* grant, std::initializer_list<TColumn> columns) {
        for (const TColumn& c : columns)
            if (version >= c.from && IsY(row, c.name))
                grant->Privileges |= c.bit;
    };
    // Reads a SET column, where "Select,Insert,Grant" switches on three bits. Names that are not
    // in the list are passed over.
    const auto readSet = [&](TMyGrant* grant, const std::string& text,
                             std::initializer_list<std::pair<const char*, std::uint32_t>> names) {
        std::size_t start = 0;
        // The test includes the end position so that the last piece is handled too; after it,
        // start is one past the size and the loop ends. Empty text makes one empty piece, which
        // matches no name.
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
        // A row of mysql.user holds the global privileges, and so becomes the entry for *.*.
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
                // A limit column the server does not have reads as 0, which means unlimited.
                return i >= 0 ? IntOrZero(row.Text(i)) : 0;
            };
            MaxQueriesPerHour = limit("max_questions");
            MaxUpdatesPerHour = limit("max_updates");
            MaxConnectionsPerHour = limit("max_connections");
            MaxUserConnections = limit("max_user_connections");
        }
    } else if (table == "db") {
        // Database privileges are kept as the object db.*, in parts, so a dot in the database name
        // stays part of it.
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
        // The column is the third part, which GrantObject later takes off again and writes in the
        // privilege list.
        if (columns)
            object.push_back(row.Text("Column_name"));
        TMyGrant* g = FindOrAddGrant(object, columns ? myGrantKind::Column : myGrantKind::Table);
        readSet(g, row.Text(columns ? "Column_priv" : "Table_priv"),
                {{"Select", myPriv::Select}, {"Insert", myPriv::Insert}, {"Update", myPriv::Update},
                 {"Delete", myPriv::Delete}, {"Create", myPriv::Create}, {"Drop", myPriv::Drop},
                 {"Grant", myPriv::GrantOption}, {"References", myPriv::References}, {"Index", myPriv::Index},
                 {"Alter", myPriv::Alter}, {"Trigger", myPriv::Trigger}, {"Create View", myPriv::CreateView},
                 {"Show view", myPriv::ShowView}});
    } else if (table == "procs_priv") {
        // Routine_type tells a function, a package or its body from a procedure.
        const std::string type = version >= 50006 ? AsciiUpper(row.Text("Routine_type")) : std::string();
        // Servers before 5.0.6 leave the type empty, and their routines are then taken as
        // procedures, as is any type not named here.
        const std::uint8_t kind = type == "FUNCTION"       ? myGrantKind::Function
                                  : type == "PACKAGE"      ? myGrantKind::Package
                                  : type == "PACKAGE BODY" ? myGrantKind::PackageBody
                                                           : myGrantKind::Procedure;
        TMyGrant* g = FindOrAddGrant(std::vector<std::string>{row.Text("Db"), row.Text("Routine_name")}, kind);
        readSet(g, row.Text("Proc_priv"),
                {{"Alter Routine", myPriv::AlterRoutine}, {"Execute", myPriv::Execute}, {"Grant", myPriv::GrantOption}});
    }
}

// Reloads the grants of one account and, with them, its authentication, roles and proxies. Pending
// changes in the old entries are discarded by Clear. Without a connected host nothing changes.
void TMyGrants::LoadGrants()
{
    TMyHost* host = GetHost();
    if (host == nullptr || !host->GetConnected())
        return;
    // Opened before Clear, so the present entries survive if the transaction cannot be started.
    THostWork work(host);
    Clear();
    const int version = host->ServerVersionNumber();
    const TMetaUser* user = GetUser();
    // User and Host are matched together, since the same user name with another host is a
    // different account.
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
    auto* account = dynamic_cast<TMyUser*>(GetUser());
    // ReadAccountDetails appends to Roles, Proxies and Uncarried; without this reset a second load
    // would list them twice. On servers where it returns early, it also keeps old values from
    // staying.
    if (account != nullptr) {
        account->IsRole = false;
        account->AuthPlugin.clear();
        account->AuthString.clear();
        account->RequireSSL.clear();
        account->Roles.clear();
        account->DefaultRole.clear();
        account->Proxies.clear();
        account->Uncarried.clear();
    }
    if (account != nullptr)
        ReadAccountDetails(work, [&](const std::string& name, const std::string& hostName) {
            // The catalog queries return rows for all accounts, and null makes ReadAccountDetails
            // skip those of the others.
            return name == account->GetName() && hostName == account->Host ? account : nullptr;
        });
}

// Sends the pending masks to the server, entry by entry, revoking before granting. Each mask is
// cleared after its statements have run, so when one fails the exception leaves the remaining
// changes pending. MySQL commits each of these statements by itself, so those already run stay in
// force.
void TMyGrants::ApplyGrants()
{
    TMyHost* host = GetHost();
    if (host == nullptr || !host->GetConnected())
        return;
    THostWork work(host);
    const int version = host->ServerVersionNumber();
    const TMetaUser* user = GetUser();
    const auto* myUser = dynamic_cast<const TMyUser*>(user);
    const bool newAccount = myUser != nullptr && myUser->IsNewAccount();
    const std::string account = AccountLiteral();
    const std::string identified = "IDENTIFIED BY " + host->Literal(user->Password);
    // With no entries the USAGE statement is what carries the account and its password to the
    // server.
    if (Count() == 0) {
        work.Run(fmt::format("GRANT USAGE ON *.* TO {}{};", account, user->Password.empty() ? "" : " " + identified));
    }
    for (int i = 0; i < Count(); ++i) {
        TMyGrant* grant = GetItem(i);
        const std::string& text = grant->GetPrivilege();
        std::string object, column;
        if (text == "*.*" || text == "*") {
            object = text;
            // With nothing to grant on *.* the GRANT further down may not run, so a changed
            // password goes out with a USAGE statement.
            if (user->PasswordChanged && grant->GrantMask == 0)
                work.Run(fmt::format("GRANT USAGE ON *.* TO {} {};", account, identified));
        } else {
            GrantObject(*grant, host, object, column);
            if (version >= 50006)
                object = RoutineKeyword(grant->ObjectKind) + object;
        }
        if (grant->RevokeMask != 0) {
            std::string option;
            // The grant option is revoked by a statement of its own, after the one for the other
            // privileges. If it is the one thing to revoke, the first statement is skipped, as it
            // would have an empty list.
            if (grant->RevokeMask & myPriv::GrantOption)
                option = "GRANT OPTION" + (column.empty() ? std::string() : " (" + column + ") ");
            if (grant->RevokeMask != myPriv::GrantOption)
                work.Run(InRoutineKindMode(grant->ObjectKind,
                                           fmt::format("REVOKE {} ON {} FROM {};", PrivilegeText(grant->RevokeMask, version, column),
                                                       object, account)));
            if (!option.empty())
                work.Run(InRoutineKindMode(grant->ObjectKind,
                                           fmt::format("REVOKE {} ON {} FROM {};", option, object, account)));
            // Reached after both statements have succeeded; an error before this keeps the mask
            // for another try.
            grant->RevokeMask = 0;
        }
        // A new account is granted what its entries hold (a copy), with the extra privileges.
        const bool fresh = newAccount && (grant->Privileges != 0 || !grant->ExtraPrivileges.empty());
        // Entries copied from another account hold privileges but may have no mask, so the full
        // set is added to what is to be granted.
        if (fresh)
            grant->GrantMask |= grant->Privileges;
        // Changed limits are enough to send a statement, even for an entry with nothing to grant,
        // because they travel in its WITH clause.
        if (grant->GrantMask != 0 || LimitsModified || fresh) {
            std::string opts;
            if (LimitsModified)
                opts = fmt::format("MAX_QUERIES_PER_HOUR {} MAX_UPDATES_PER_HOUR {} MAX_CONNECTIONS_PER_HOUR {} "
                                   "MAX_USER_CONNECTIONS {}",
                                   MaxQueriesPerHour, MaxUpdatesPerHour, MaxConnectionsPerHour, MaxUserConnections);
            // The options are built from the back: the limits first, then WITH or WITH GRANT
            // OPTION in front of them, and then the password clause, because IDENTIFIED BY must
            // come before WITH.
            if (grant->GrantMask & myPriv::GrantOption)
                opts = "WITH GRANT OPTION" + (opts.empty() ? std::string() : " " + opts);
            else if (!opts.empty())
                opts = "WITH " + opts;
            if (!opts.empty())
                opts = " " + opts;
            if (!user->Password.empty())
                opts = " " + identified + opts;
            const std::string privileges =
                fresh ? grant->PrivilegeList(grant->GrantMask, version, column) : PrivilegeText(grant->GrantMask, version, column);
            work.Run(InRoutineKindMode(grant->ObjectKind,
                                       fmt::format("GRANT {} ON {} TO {}{};", privileges, object, account, opts)));
            grant->GrantMask = 0;
            // The limits belong to the account and not to an object, so the first statement that
            // carries them settles them for the later entries.
            LimitsModified = false;
        }
    }
    // Has the server reread its grant tables, once for the whole set of changes.
    work.Run("FLUSH PRIVILEGES;");
}

// ---------------------------------------------------------------------------------------------
// Accounts

TMyUser::TMyUser(TMetaUsers* users) : TMetaUser(users)
{
    // Accounts added while the list is loading already exist on the server. One made at another
    // time, or without a list, has yet to be created.
    FNewAccount = !(users && users->Loading);
}

TMyHost* TMyUser::GetMyHost() const
{
    auto* users = dynamic_cast<TMyUsers*>(GetCollection());
    return users ? dynamic_cast<TMyHost*>(users->GetHost()) : nullptr;
}

void TMyUser::SetName(const std::string& text)
{
    // The first change alone saves the old name. After a to b to c the saved name is still a,
    // which is what the server knows and what RENAME USER must start from.
    if (text != FName && !IsLoading() && !FNameChanged) {
        FOldName = FName;
        FNameChanged = true;
    }
    TMetaUser::SetName(text);
}

void TMyUser::SetHost(const std::string& host)
{
    if (host != Host && !IsLoading()) {
        // As with the name, the host part known to the server is saved at the first change and
        // kept through later ones.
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
        // The pending rename is copied along, so the copy produces the same RENAME USER as its
        // source.
        FHostChanged = u->FHostChanged;
        FOldHost = u->FOldHost;
        FNameChanged = u->FNameChanged;
        FOldName = u->FOldName;
        // A new account made from another stays new: it is created, not renamed.
        IsRole = u->IsRole;
        AuthPlugin = u->AuthPlugin;
        AuthString = u->AuthString;
        RequireSSL = u->RequireSSL;
        Roles = u->Roles;
        DefaultRole = u->DefaultRole;
        Proxies = u->Proxies;
        Uncarried = u->Uncarried;
    }
}

// Returns the CREATE or RENAME statement the account needs, or empty text when there is nothing to
// run. The new-account case is tested first, because an account the server does not know cannot be
// renamed, whatever names it had meanwhile.
std::string TMyUser::GetAccountSQL() const
{
    TMyHost* host = GetMyHost();
    // A host that is not connected reports version 0 and also ends here. Without any host the
    // statement is still built, with local escaping.
    if (host && host->ServerVersionNumber() <= 50002)
        return {};
    const auto lit = [&](const std::string& text) {
        return host && host->GetConnected() ? host->Literal(text) : "'" + EscapeMySqlLiteral(text, ftString, false) + "'";
    };
    if (FNewAccount && IsRole)
        return "CREATE ROLE " + QuoteMySqlName(FName, 50100) + ";";
    if (FNewAccount) {
        // The password given, else the source's hash as the server keeps it.
        std::string identified = "IDENTIFIED BY " + lit(Password);
        // A password typed in wins over the stored hash. A hash of the native plugin, or with no
        // plugin named, uses IDENTIFIED BY PASSWORD; another plugin, such as ed25519, uses
        // IDENTIFIED VIA ed25519 USING with the hash. A plugin without a hash is named alone.
        if (Password.empty() && !AuthString.empty())
            identified = AuthPlugin.empty() || AuthPlugin == "mysql_native_password"
                             ? "IDENTIFIED BY PASSWORD " + lit(AuthString)
                             : "IDENTIFIED VIA " + AuthPlugin + " USING " + lit(AuthString);
        else if (Password.empty() && !AuthPlugin.empty() && AuthPlugin != "mysql_native_password")
            identified = "IDENTIFIED VIA " + AuthPlugin;
        const auto* grants = GetMyGrants();
        return fmt::format("CREATE USER {}@{} {}{}{};", lit(FName), lit(Host), identified,
                           RequireSSL.empty() ? std::string() : " REQUIRE " + RequireSSL,
                           grants && !grants->LimitsText().empty() ? " WITH " + grants->LimitsText() : std::string());
    }
    // A half that did not change is written with its current value on both sides: renaming a to b
    // at host % gives 'a'@'%' to 'b'@'%'.
    if (FNameChanged || FHostChanged)
        return fmt::format("RENAME USER {}@{} to {}@{};", lit(FNameChanged ? FOldName : FName),
                           lit(FHostChanged ? FOldHost : Host), lit(FName), lit(Host));
    return {};
}

// Runs in a fixed order: the account statement, the grants, then the links. FNewAccount has to
// stay set until the end, since ApplyGrants asks whether the account is new. If a step throws, the
// account still counts as new.
void TMyUser::Apply()
{
    // Checked before any statement runs, so a refused copy leaves nothing half made on the server.
    // Existing accounts are not concerned, as their settings stay where they are.
    if (FNewAccount && !Uncarried.empty()) {
        std::string what;
        for (const std::string& item : Uncarried)
            what += (what.empty() ? "" : "; ") + item;
        throw EMySQLUncarried(FormatNamedString("SMySQLUncarriedAccount",
                                                "Account %s cannot be created as its source stands: %s is not carried.",
                                                FName + (IsRole ? std::string() : "@" + Host), what));
    }
    const std::string sql = GetAccountSQL();
    TMyHost* host = GetMyHost();
    if (!sql.empty() && host)
        host->ExecuteHostSQL(sql);
    const bool created = FNewAccount;
    GetGrants()->Apply();
    // Roles and proxies are sent for a new account alone, after it has been created.
    if (created && host)
        for (const std::string& statement : LinkStatements())
            host->ExecuteHostSQL(statement);
    FNewAccount = false;
}

// The default role comes last, because the server accepts as default a role the account has
// already been granted. The proxied accounts are literals already and are not quoted again.
std::vector<std::string> TMyUser::LinkStatements() const
{
    std::vector<std::string> out;
    const std::string account = GetMyGrants()->AccountLiteral();
    for (const auto& [role, admin] : Roles)
        out.push_back("GRANT " + QuoteMySqlName(role, 50100) + " TO " + account + (admin ? " WITH ADMIN OPTION;" : ";"));
    for (const auto& [proxied, option] : Proxies)
        out.push_back("GRANT PROXY ON " + proxied + " TO " + account + (option ? " WITH GRANT OPTION;" : ";"));
    if (!DefaultRole.empty())
        out.push_back("SET DEFAULT ROLE " + QuoteMySqlName(DefaultRole, 50100) + " FOR " + account + ";");
    return out;
}

// The server tells accounts apart by user and host together, so both must match, and case counts
// in both.
TMyUser* TMyUsers::FindAccount(const std::string& user, const std::string& host) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetName() == user && GetItem(i)->Host == host)
            return GetItem(i);
    return nullptr;
}

// The same account appears in several grant tables; this makes their rows end up in one object.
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
    // Comes after the tables above, so that the privilege bits are complete when the catalog views
    // are compared with them. Only accounts already in the list are filled in.
    ReadAccountDetails(work, [this](const std::string& name, const std::string& hostName) {
        return FindAccount(name, hostName);
    });
}

// ---------------------------------------------------------------------------------------------
// Variables and processes

void TMyVariable::Assign(const TVariable& source)
{
    TVariable::Assign(source);
    if (const auto* v = dynamic_cast<const TMyVariable*>(&source))
        IsStatus = v->IsStatus;
}

// Compares with case and returns the first match. LoadVariables puts server variables before
// status values, so a name found in both gives the variable.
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
    // Two passes fill one list, and IsStatus records which statement an entry came from.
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
    // FULL makes the server return the whole statement text in Info, which the plain form cuts off
    // after 100 characters.
    const char* sql = host->ServerVersionNumber() < 32307 ? "SHOW PROCESSLIST;" : "SHOW FULL PROCESSLIST;";
    work.ForEach(sql, [&](TMyQuery& row) {
        auto* p = static_cast<TMyProcess*>(Add());
        // Id and Time must be whole numbers; other text stops the load with an exception, and the
        // rows read before it stay in the list.
        p->Id = StrictInt(row.Text("Id"));
        p->User = row.Text("User");
        p->Host = row.Text("Host");
        p->Db = row.Text("db");
        p->Command = row.Text("Command");
        p->Time = StrictInt(row.Text("Time"));
        p->State = row.Text("State");
        std::string info = row.Text("Info");
        // Line feeds become blanks, so the statement's lines run together into one; the length
        // does not change.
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
    // The two collections were given a pointer to this host, so they go while the host and its
    // connection are still whole.
    FProcesses.reset();
    FVariables.reset();
    try {
        if (FConnection.Connected() && FConnection.InTransaction())
            FConnection.Commit();
    } catch (const std::exception&) {
        // closing below ends the session whatever the server answered
    }
    FConnection.Close();
    // The tunnel is closed after the connection that runs through it. Disconnect sets the port to
    // 0, so a tunnel it has closed is not closed again here.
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
    // The base class gets the name first, because the call below may log in again at once, and
    // Login reads the server from GetHostName.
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
    // The port is kept as text and is not checked here; Login turns it into a number and rejects a
    // wrong one.
    ChangeConnectionSetting(FPort, text);
}

// A changed setting takes effect at once: a connected host logs in again with it.
void TMyHost::ChangeConnectionSetting(std::string& setting, const std::string& text)
{
    // An unchanged value must not cost a new login, which would end the session and clear the
    // loaded variables and processes.
    if (text == setting)
        return;
    const bool was = GetConnected();
    // The old session is closed before the setting changes. If the new login fails, its exception
    // reaches the caller with the host disconnected and the new value in place.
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

// Opens the connection directly or through an SSH tunnel, after closing one that is still open.
// Returns false when the base class declines the login; failures after that are exceptions, raised
// once the connection and any tunnel opened here are closed again.
bool TMyHost::Login()
{
    if (GetConnected())
        Disconnect();
    if (!THost::Login())
        return false;
    // A port that is no number fails before a tunnel is opened.
    const int port = MyPortNumber(FPort);
    FConnection.Charset = ClientCharset;
    // Set once the tunnel is up, so that the handler does not close one that failed to open.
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
        // This transaction spans the session. Host work started later finds it running and leaves
        // it open, and Disconnect or the destructor commits it.
        if (!FConnection.InTransaction() && UseTransactions && SupportsTransactions())
            FConnection.StartTransaction();
    } catch (...) {
        // The connection goes before the tunnel that carries it.
        FConnection.Close();
        if (tunnel) {
            CloseSSHTunnel(FSSHLocalPort);
            FSSHLocalPort = 0;
        }
        throw;
    }
    return true;
}

// Clears the loaded variables and processes, commits what is open and closes the connection, then
// the tunnel. When the commit fails, the same closing is done before the exception is passed on,
// so the host ends up disconnected either way.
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
        // A port of 0 means there is no tunnel, which keeps the destructor from closing it a
        // second time.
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
    // A connection opened just for this call is closed again on both ways out, so the host is left
    // as it was found.
    const bool opened = !GetConnected();
    if (opened)
        Login();
    try {
        TMyQueryHolder holder;
        OpenHostQuery(this, "SHOW DATABASES;", holder);
        // The query is tested as well as its end, because the holder is empty when no query was
        // opened.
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
    // Without a connection the statement is dropped and no error raised; callers that need it to
    // run must connect first, as CreateDatabase does.
    if (!GetConnected())
        return;
    THostWork work(this);
    work.Run(sql);
}

// Connects for the duration of the call if necessary. The collation is written just together with
// a character set, and both are left out for servers up to 4.1.0.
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
    // The result is 0 while disconnected, so tests for a minimum version fail and the features
    // behind them are left out.
    return FConnection.Connected() ? VersionTextToNumber(FConnection.ServerVersion()) : 0;
}

std::string TMyHost::ServerVersionText() const
{
    return FConnection.Connected() ? FConnection.ServerVersion() : std::string();
}

} // namespace orvex
