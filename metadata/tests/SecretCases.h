#pragma once
// A generated table of connection strings and statements that carry secrets, and a check that a
// text shows none of them in any encoding (clear, Base64 at any byte alignment, hexadecimal).
// Every place that shows or writes such a text runs the table.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::testing {

struct TSecretCase {
    std::string Name;
    std::string Text;
    std::vector<std::string> Secrets;
};

inline std::string Base64Of(std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += digits[(v >> shift) & 63];
    }
    return out; // whole groups only: what any stream holding the bytes at this alignment shows
}

inline std::string HexOf(std::string_view bytes, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// How a secret shows in text ("clear", "base64", "hex"), or empty when it does not.
inline std::string SecretTrace(std::string_view text, const std::vector<std::string>& secrets)
{
    for (const std::string& s : secrets) {
        if (text.find(s) != std::string_view::npos)
            return "\"" + s + "\" in clear";
        for (std::size_t k = 0; k < 3 && k < s.size(); ++k) {
            const std::string b64 = Base64Of(std::string_view(s).substr(k));
            if (b64.size() >= 8 && text.find(b64) != std::string_view::npos)
                return "\"" + s + "\" in Base64";
        }
        for (bool upper : {false, true})
            if (text.find(HexOf(s, upper)) != std::string_view::npos)
                return "\"" + s + "\" in hexadecimal";
    }
    return {};
}

namespace secretcases {

inline std::string Doubled(std::string_view text, char quote)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == quote)
            out += c;
    }
    return out;
}

struct TValueForm {
    const char* Name;
    bool LastOnly; // runs to the end of the string (an unclosed quote)
    std::string (*Make)(const std::string& a, const std::string& b);
};

inline const std::vector<TValueForm>& ValueForms()
{
    static const std::vector<TValueForm> forms{
        {"bare", false, [](const std::string& a, const std::string&) { return a; }},
        {"bare ; as typed", false, [](const std::string& a, const std::string& b) { return a + ";" + b; }},
        {"blanks around", false, [](const std::string& a, const std::string&) { return "  " + a + " "; }},
        {"double quotes", false,
         [](const std::string& a, const std::string& b) { return "\"" + a + ";\"\"=" + b + "\""; }},
        {"single quotes", false, [](const std::string& a, const std::string& b) { return "'" + a + ";''" + b + "'"; }},
        {"braces", false, [](const std::string& a, const std::string& b) { return "{" + a + "}};=" + b + "}"; }},
        {"line break inside", false, [](const std::string& a, const std::string& b) { return a + "\r\n" + b; }},
        {"unclosed quote", true, [](const std::string& a, const std::string& b) { return "\"" + a + ";" + b; }},
        {"text after the closing brace", false,
         [](const std::string& a, const std::string& b) { return "{" + a + "}" + b; }},
    };
    return forms;
}

inline const std::vector<std::string>& PasswordKeys()
{
    static const std::vector<std::string> keys{
        "Password", "PWD", "pwd", " Pwd ", "PASSWORD", "PWD1", "PWD2", "PWD3", "TLSKEYPWD", "sslpassword",
        "Jet OLEDB:Database Password", "Jet OLEDB:New Database Password", "\r\nPassword", "\nPWD",
    };
    return keys;
}

} // namespace secretcases

// Connection strings of the ODBC and OLE DB forms with passwords under every key spelling, in
// every quoting, at depths 1 to 3 (Extended Properties in each quoting, libpq options of the
// PostgreSQL driver separated by blanks or line breaks), with malformed parts (an unclosed
// quote, text after a closer, a ";" typed into a password). Each secret is distinct.
inline std::vector<TSecretCase> ConnectionStringSecretCases()
{
    using namespace secretcases;
    std::vector<TSecretCase> cases;
    int n = 0;
    auto secret = [&](const char* tag) { return std::string("Zq") + tag + std::to_string(n) + "Wv8"; };
    auto add = [&](std::string name, std::string text, std::vector<std::string> secrets) {
        cases.push_back({std::move(name), std::move(text), std::move(secrets)});
        ++n;
    };
    // Depth 1: every key in every form, in an OLE DB string of the ODBC provider and in a
    // DSN-less ODBC string; a value that does not run to the end is followed by one more item.
    for (const std::string& key : PasswordKeys())
        for (const TValueForm& form : ValueForms()) {
            const std::string a = secret("A"), b = secret("B");
            const std::string tail = form.LastOnly ? "" : ";Mode=Read";
            const std::string name = "key '" + key + "', " + form.Name;
            add("OLE DB, " + name, "Provider=MSDASQL;DSN=NoSuchSource;UID=u;" + key + "=" + form.Make(a, b) + tail,
                {a, b});
            const std::string c = secret("C"), d = secret("D");
            add("DSN-less, " + name,
                "DRIVER={MariaDB ODBC 3.1 Driver};SERVER=127.0.0.1;PORT=1;UID=u;" + key + "=" + form.Make(c, d) + tail,
                {c, d});
        }
    // Depth 2 and 3: the same forms inside a value that is itself a connection string.
    for (const TValueForm& form : ValueForms()) {
        const std::string inner1 = secret("E"), inner2 = secret("F");
        const std::string inner = "DSN=NoSuchSource;UID=u;PWD=" + form.Make(inner1, inner2);
        add(std::string("Extended Properties in double quotes, ") + form.Name,
            "Provider=MSDASQL;Extended Properties=\"" + Doubled(inner, '"') + "\"", {inner1, inner2});
        const std::string i3 = secret("G"), i4 = secret("H");
        const std::string inner34 = "DSN=NoSuchSource;Password=" + form.Make(i3, i4);
        add(std::string("Extended Properties in braces, ") + form.Name,
            "Provider=MSDASQL;Extended Properties={" + Doubled(inner34, '}') + "}", {i3, i4});
        const std::string i5 = secret("I"), i6 = secret("J");
        const std::string deep = "Provider=MSDASQL;Extended Properties=\"" +
                                 Doubled("DSN=NoSuchSource;PWD=" + form.Make(i5, i6), '"') + "\"";
        add(std::string("depth 3, ") + form.Name, "Provider=MSDASQL;Extended Properties='" + Doubled(deep, '\'') + "'",
            {i5, i6});
    }
    for (const char* separator : {" ", "\n", "\r\n", "\t"}) {
        const std::string a = secret("K"), b = secret("L");
        add(std::string("libpq options separated by ") + (separator[0] == ' ' ? "blanks" : "white space"),
            "Provider=MSDASQL;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;UID=audit_v;"
            "pqopt={sslmode=disable" + std::string(separator) + "password=" + a + separator + "sslpassword=" + b + "}\"",
            {a, b});
        const std::string c = secret("M");
        add(std::string("DSN-less PostgreSQL, libpq options, ") + (separator[0] == ' ' ? "blanks" : "white space"),
            "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;UID=audit_v;pqopt={password=" + c + "}", {c});
    }
    {
        const std::string a = secret("N"), b = secret("O");
        add("SQL Server provider, password after a line break",
            "Provider=SQLOLEDB;Data Source=127.0.0.1,1;User ID=sa;\r\nPassword=" + a + ";Initial Catalog=x;PWD=" + b,
            {a, b});
        const std::string c = secret("P");
        add("Access provider, database password",
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/a.mdb;Jet OLEDB:Database Password=" + c, {c});
    }
    return cases;
}

// Statements that carry an account's password, a replication or a federated server's password,
// in every form the server takes: comments and versioned comments between the words, character
// set introducers, national and hexadecimal strings, either quote, doubled and escaped quotes,
// and a statement inside a PREPARE text.
inline std::vector<TSecretCase> StatementSecretCases()
{
    std::vector<TSecretCase> cases;
    int n = 0;
    auto secret = [&] { return "Mq" + std::to_string(n) + "Rv7x"; };
    const std::vector<std::pair<std::string, std::string>> forms{
        {"CREATE USER 'u1'@'%' IDENTIFIED BY '", "'"},
        {"CREATE USER 'u1'@'%' IDENTIFIED BY \"", "\""},
        {"ALTER USER u1 IDENTIFIED WITH mysql_native_password BY '", "'"},
        {"CREATE USER u1 IDENTIFIED WITH 'caching_sha2_password' BY '", "' REQUIRE NONE"},
        {"CREATE USER u1 IDENTIFIED VIA ed25519 USING PASSWORD('", "') OR unix_socket"},
        {"GRANT SELECT ON *.* TO u1 IDENTIFIED BY PASSWORD '", "'"},
        {"SET PASSWORD FOR 'u1'@'%' = '", "'"},
        {"SET PASSWORD = PASSWORD('", "')"},
        {"SET PASSWORD FOR u1 = OLD_PASSWORD(\"", "\")"},
        {"CREATE USER u1 IDENTIFIED BY/**/'", "'"},
        {"CREATE USER u1 IDENTIFIED /* note */ BY -- why\n'", "'"},
        {"CREATE USER u1 IDENTIFIED # why\nBY '", "'"},
        {"CREATE USER u1 IDENTIFIED BY _utf8mb4'", "'"},
        {"CREATE USER u1 IDENTIFIED BY _latin1'", "' COLLATE latin1_bin"},
        {"CREATE USER u1 IDENTIFIED BY N'", "'"},
        {"CREATE USER u1 /*!50706 IDENTIFIED BY '", "' */"},
        {"CREATE USER u1 /*M!100100 IDENTIFIED BY '", "' */"},
        {"CREATE USER u1 IDENTIFIED BY 'it''s ", "'"},
        {"CREATE USER u1 IDENTIFIED BY 'back\\' slash ", "'"},
        {"CREATE USER u1 IDENTIFIED BY 'a' 'b", "'"},
        {"CREATE USER u0 IDENTIFIED BY 'x0', u1 IDENTIFIED BY '", "'"},
        {"CREATE SERVER s1 FOREIGN DATA WRAPPER mysql OPTIONS (USER 'u', HOST 'h', PASSWORD '", "', PORT 3306)"},
        {"ALTER SERVER s1 OPTIONS (PASSWORD \"", "\")"},
        {"CHANGE MASTER TO MASTER_HOST='h', MASTER_USER='u', MASTER_PASSWORD='", "'"},
        {"CHANGE MASTER TO MASTER_PASSWORD = _utf8'", "', MASTER_PORT=3306"},
        {"CHANGE REPLICATION SOURCE TO SOURCE_PASSWORD='", "'"},
        {"START SLAVE USER='u' PASSWORD='", "'"},
        {"SELECT PASSWORD('", "')"},
        {"UPDATE mysql.user SET authentication_string = PASSWORD('", "') WHERE User = 'u1'"},
        {"CREATE TABLE f1 (a INT) ENGINE=FEDERATED CONNECTION='mysql://u:", "@h:3306/db/t'"},
        {"PREPARE s1 FROM 'CREATE USER u1 IDENTIFIED BY ''", "'''"},
        {"CREATE USER u1 IDENTIFIED BY 'unclosed ", ""},
        {"create user u1 identified by '", "'"},
    };
    for (const auto& [before, after] : forms) {
        const std::string s = secret();
        cases.push_back({before + "..." + after, before + s + after, {s}});
        ++n;
    }
    // The same password in a hexadecimal string (X'..' and 0x..).
    for (const char* hexForm : {"X'", "0x"}) {
        const std::string s = secret();
        std::string hex = HexOf(s, false);
        cases.push_back({std::string("hexadecimal ") + hexForm,
                         "SET PASSWORD = PASSWORD(" + std::string(hexForm) + hex + (hexForm[0] == 'X' ? "'" : "") + ")",
                         {s}});
        ++n;
    }
    return cases;
}

} // namespace orvex::testing
