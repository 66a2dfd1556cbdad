/*
 * Loading runs in two passes: the script text is cut into a flat list of tokens, then a cursor
 * walks that list and hands statements to parsers that apply them as they read. The parsers share
 * the cursor, so one that returns must leave it just past what it consumed. The map of tables
 * gathers columns, keys and rows in script order, which is why a table must be created before
 * another statement names it. An INSERT checks its literals against the column types, fills
 * omitted columns, tests the keys, and only then stores the row. Problems with the data go to a
 * public list and loading goes on, while a failed expectation about the script's form throws and
 * ends the load.
 */
#pragma once
// A stand-in for a live SQL Server (none runs here) when a generated T-SQL script is loaded: it
// reads the script's tables, keys and indexes, then applies the server's row rules to every
// INSERT as the server would with XACT_ABORT off (a refused row is refused alone): NOT NULL,
// lengths, numeric and date ranges, values that the column's type would change (a fraction in an
// integer column), primary and unique keys, foreign keys at insert time (and when a key is added
// after the rows), IDENTITY_INSERT, and index keys SQL Server cannot index. A value the server
// would store changed without an error (a text padded or cut, a datetime rounded to its 1/300 s,
// a number rounded to money's four places, bytes padded) counts as refused too: the checker's list
// names every value that would not load as written. Written from the server's documented
// rules, not from the engine's code. Test-only; it reads only what the engine writes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace orvex::testing {

// A test calls Load and then reads Refused and Tables. Stored rows hold normalised numbers, not
// the literals of the script, so a value written 1.50 is found in Rows as 1.5.
class TScriptChecker {
public:
    // The kind takes part in both comparisons, so the text '1' and the number 1 are different
    // values. A default-built value is NULL, which Insert relies on when it fills a column that
    // got no value.
    struct TValue {
        enum Kind { Null, Number, Text, Binary } kind = Null;
        std::string text; // digits, UTF-8 text, or upper-case hex without 0x
        // Two NULLs compare equal here, so a unique key on one nullable column takes a single NULL
        // row, as a SQL Server unique constraint does.
        bool operator==(const TValue&) const = default;
        // HasDuplicate keeps key values in a std::set, which needs this order. It must look at the
        // same members as the equality above, or the two duplicate checks would disagree.
        bool operator<(const TValue& o) const { return std::tie(kind, text) < std::tie(o.kind, o.text); }
    };
    // Type has to be in lower case, because KeyBytes and Fits compare it with lower-case names.
    // CreateTable sees to that; a caller that builds a column by hand for Takes must do the same,
    // or a type spelled INT would match none of the rules.
    struct TColumn {
        std::string Name, Type;
        // Empty when the script gives no length. Fits and KeyBytes then count a length of 1, and
        // Fits reads a bare decimal as (18,0).
        std::vector<int> Args; // (n), (p,s); -1 for max
        bool NotNull = false, Identity = false, HasDefault = false;
    };
    // Columns and RefColumns pair up by position, so for a foreign key both lists need the same
    // length. Unique keys leave RefTable and RefColumns empty.
    struct TKey {
        std::vector<std::string> Columns;
        std::string RefTable;
        std::vector<std::string> RefColumns;
    };
    struct TTable {
        std::vector<TColumn> Columns;
        std::vector<TKey> Unique; // primary key and unique constraints or indexes
        std::vector<TKey> Foreign;
        // Keyed by lower-case column name. A stored row has an entry for every column of the
        // table, NULL included, which lets the key checks use at() without asking first.
        std::vector<std::map<std::string, TValue>> Rows;
        bool IdentityInsert = false;
        // The number the next generated identity gets. It starts at the seed and moves up with
        // generated values and with explicit ones that reach or pass it.
        std::int64_t NextIdentity = 1;
    };

    std::map<std::string, TTable> Tables;   // by lower-case table name (owner dropped)
    std::vector<std::string> Refused;       // "table: reason" for every refused row or statement

    // The script as UTF-8 text.
    void Load(const std::string& script)
    {
        Tokenize(script);
        FPos = 0;
        // This ends only because Statement moves the cursor on each call; its last branch steps
        // over a token it does not know. A new branch there has to advance as well.
        while (FPos < FTokens.size())
            Statement();
    }

    // Throws std::out_of_range for a table the script did not create or has dropped, unlike Find,
    // which reports the token position while parsing.
    TTable& Table(const std::string& name) { return Tables.at(Lower(name)); }

    // Empty when a column of this type takes the value (as an INSERT's literal) unchanged; else why not.
    std::string Takes(const TColumn& column, const TValue& value) const { return Fits(column, value); }

private:
    struct TToken {
        enum Kind { Word, Quoted, String, Number, Hex, Punct } kind;
        std::string text;
        bool wide = false;
    };
    std::vector<TToken> FTokens;
    std::size_t FPos = 0;

    // Changes ASCII letters only, so the bytes of UTF-8 characters pass through untouched and the
    // result does not depend on the locale.
    static std::string Lower(std::string s)
    {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return s;
    }

    // The order of the branches matters. Comments are tried before numbers, so --5 is a comment
    // and not a sign; N' is tried before words, since N alone is a letter; 0x is tried before
    // numbers, since 0 is a digit.
    void Tokenize(const std::string& s)
    {
        std::size_t i = 0;
        // Reads past the end give a NUL, so looking one or two characters ahead needs no bounds
        // check.
        auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
        while (i < s.size()) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
            } else if (c == '-' && at(i + 1) == '-') {
                while (i < s.size() && s[i] != '\n')
                    ++i;
            } else if (c == '/' && at(i + 1) == '*') {
                int depth = 0;
                do {
                    if (s[i] == '/' && at(i + 1) == '*')
                        ++depth, i += 2;
                    else if (s[i] == '*' && at(i + 1) == '/')
                        --depth, i += 2;
                    else
                        ++i;
                } while (depth > 0 && i < s.size());
            } else if (c == '[') {
                std::string t;
                for (++i; i < s.size(); ++i) {
                    if (s[i] == ']') {
                        // A doubled bracket stands for one bracket inside the name: [a]]b] gives
                        // a]b. A single one ends the name.
                        if (at(i + 1) == ']') {
                            t += ']';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    t += s[i];
                }
                FTokens.push_back({TToken::Quoted, t});
            } else if (c == '\'' || ((c == 'N' || c == 'n') && at(i + 1) == '\'')) {
                const bool wide = c != '\'';
                // Steps over the opening quote, and over the N before it when there is one.
                i += wide ? 2 : 1;
                std::string t;
                for (; i < s.size(); ++i) {
                    if (s[i] == '\'') {
                        // A doubled quote is one quote of the text, so 'it''s' gives it's.
                        if (at(i + 1) == '\'') {
                            t += '\'';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // The server drops a backslash that ends a line of a string constant, and
                    // the line break with it.
                    if (s[i] == '\\' && (at(i + 1) == '\n' || (at(i + 1) == '\r' && at(i + 2) == '\n'))) {
                        // Moves to the line feed, and the loop's own increment then steps over it:
                        // one step for a backslash and LF, two when a CR stands between them.
                        i += at(i + 1) == '\r' ? 2 : 1;
                        continue;
                    }
                    t += s[i];
                }
                FTokens.push_back({TToken::String, t, wide});
            } else if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
                std::string t;
                // The digits are stored in upper case so that 0xab and 0xAB become the same value
                // when keys are compared as text.
                for (i += 2; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i)
                    t += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
                FTokens.push_back({TToken::Hex, t});
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       ((c == '-' || c == '.') && std::isdigit(static_cast<unsigned char>(at(i + 1))))) {
                // A minus directly before a digit joins the number, so -5 is one token. Later
                // signs are taken only right after an exponent letter: 1e-5 stays whole, while 1+2
                // breaks at the plus.
                std::string t(1, c);
                for (++i; i < s.size(); ++i) {
                    const char d = s[i];
                    if (std::isdigit(static_cast<unsigned char>(d)) || d == '.' || d == 'e' || d == 'E' ||
                        ((d == '+' || d == '-') && (t.back() == 'e' || t.back() == 'E')))
                        t += d;
                    else
                        break;
                }
                FTokens.push_back({TToken::Number, t});
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#') {
                std::string t;
                while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '@' ||
                                        s[i] == '#' || s[i] == '$'))
                    t += s[i++];
                FTokens.push_back({TToken::Word, t});
            } else {
                // Anything left becomes a token of one character; the parsers test for brackets,
                // commas, dots and plus signs this way.
                FTokens.push_back({TToken::Punct, std::string(1, c)});
                ++i;
            }
        }
    }

    const TToken& Peek(std::size_t ahead = 0) const
    {
        // Past the last token an empty punctuation token is returned. It matches no word and no
        // punctuation the parsers ask for, so lookahead at the end of the script simply fails its
        // test.
        static const TToken end{TToken::Punct, ""};
        return FPos + ahead < FTokens.size() ? FTokens[FPos + ahead] : end;
    }
    bool IsWord(const char* w, std::size_t ahead = 0) const
    {
        // Bracketed names have the kind Quoted and so do not match here. That is how a column
        // named [primary] or [index] is kept apart from the keyword.
        return Peek(ahead).kind == TToken::Word && Lower(Peek(ahead).text) == w;
    }
    bool IsPunct(const char* p, std::size_t ahead = 0) const
    {
        return Peek(ahead).kind == TToken::Punct && Peek(ahead).text == p;
    }
    // For scripts whose form the parsers cannot follow. Refused is for data the server would turn
    // down; this throws instead, with the position and text of the token at the cursor.
    void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            throw std::runtime_error("script checker: expected " + what + " at token " + std::to_string(FPos) + " '" +
                                     Peek().text + "'");
    }
    // A (possibly owner-qualified) name; answers its last part.
    std::string Name()
    {
        Expect(Peek().kind == TToken::Word || Peek().kind == TToken::Quoted, "a name");
        std::string name = FTokens[FPos++].text;
        while (IsPunct(".")) {
            // Each dot replaces what was read before it, so dbo.[Orders] gives Orders. Tables are
            // therefore told apart by their last name part alone.
            ++FPos;
            name = FTokens[FPos++].text;
        }
        return name;
    }
    // Skips a parenthesised group (the current token is "(").
    void SkipGroup()
    {
        // Counts nested brackets and stops after the one that closes the first, so ((0)) is passed
        // as one group. The body runs before the test because the depth is still 0 on entry.
        int depth = 0;
        do {
            if (IsPunct("("))
                ++depth;
            else if (IsPunct(")"))
                --depth;
            ++FPos;
        } while (depth > 0 && FPos < FTokens.size());
    }
    std::vector<std::string> NameList()
    {
        std::vector<std::string> names;
        Expect(IsPunct("("), "(");
        ++FPos;
        while (!IsPunct(")")) {
            names.push_back(Name());
            // Sort directions are dropped, since neither uniqueness nor key size depends on them.
            while (IsWord("asc") || IsWord("desc"))
                ++FPos;
            if (IsPunct(","))
                ++FPos;
        }
        ++FPos;
        return names;
    }
    TTable& Find(const std::string& name)
    {
        // Throws when the table is missing, so a statement or foreign key that comes before its
        // CREATE TABLE ends the load rather than adding to Refused.
        auto it = Tables.find(Lower(name));
        Expect(it != Tables.end(), "a created table named " + name);
        return it->second;
    }
    // Answers null when there is no such column, and the callers turn that into a refusal or an
    // error. The pointer refers into the table's column vector and is good only until a column is
    // added.
    const TColumn* Column(const TTable& t, const std::string& name) const
    {
        for (const TColumn& c : t.Columns)
            if (Lower(c.Name) == Lower(name))
                return &c;
        return nullptr;
    }

    // Picks a parser from the first one or two words. CREATE TABLE has to be tested before the
    // plain CREATE branch, which takes whatever else starts with that word for an index.
    void Statement()
    {
        if (IsWord("create") && IsWord("table", 1)) {
            FPos += 2;
            CreateTable();
        } else if (IsWord("create")) {
            CreateIndex();
        } else if (IsWord("alter") && IsWord("table", 1)) {
            FPos += 2;
            AlterTable();
        } else if (IsWord("set") && IsWord("identity_insert", 1)) {
            FPos += 2;
            TTable& t = Find(Name());
            // Any word but ON switches the flag off. Insert reads it to decide whether an explicit
            // identity value is allowed.
            t.IdentityInsert = IsWord("on");
            ++FPos;
        } else if (IsWord("insert")) {
            ++FPos;
            Insert();
        } else if (IsWord("if")) {
            // "if exists (...) drop table x"
            ++FPos;
            // The condition is not evaluated: everything up to DROP is skipped and the table is
            // erased, which does nothing if it is not there. The outcome is the same as testing
            // first.
            while (FPos < FTokens.size() && !IsWord("drop"))
                ++FPos;
            FPos += 2;
            Tables.erase(Lower(Name()));
        } else {
            ++FPos; // USE, GO, SET XACT_ABORT, BEGIN TRANSACTION, COMMIT and their words
        }
    }

    void CreateTable()
    {
        const std::string name = Name();
        TTable& t = Tables[Lower(name)];
        // Creating a name again starts from an empty table, so no columns, keys or rows of an
        // earlier one remain.
        t = TTable{};
        Expect(IsPunct("("), "(");
        ++FPos;
        while (!IsPunct(")")) {
            if (IsWord("constraint") || IsWord("primary") || IsWord("unique") || IsWord("foreign")) {
                TableConstraint(t);
            } else {
                TColumn c;
                c.Name = Name();
                c.Type = Lower(Name());
                if (IsPunct("(")) {
                    ++FPos;
                    // Collects the type's numbers in order and passes over the commas:
                    // decimal(10,2) gives 10 and 2, and nvarchar(max) gives -1.
                    while (!IsPunct(")")) {
                        if (IsWord("max"))
                            c.Args.push_back(-1);
                        else if (Peek().kind == TToken::Number)
                            c.Args.push_back(std::stoi(Peek().text));
                        ++FPos;
                    }
                    ++FPos;
                }
                // Reads the column's options up to the comma or bracket that ends it. Branches
                // that meet a bracketed group must consume it whole, or its closing bracket would
                // be taken for the end of the table.
                while (!IsPunct(",") && !IsPunct(")")) {
                    if (IsWord("identity")) {
                        c.Identity = true;
                        ++FPos;
                        if (IsPunct("(")) {
                            ++FPos;
                            // The first number is the seed, so IDENTITY(100,1) makes 100 the first
                            // generated value. The rest of the group is skipped.
                            t.NextIdentity = std::stoll(Peek().text);
                            while (!IsPunct(")"))
                                ++FPos;
                            ++FPos;
                        }
                    } else if (IsWord("not") && IsWord("null", 1)) {
                        c.NotNull = true;
                        FPos += 2;
                    } else if (IsWord("default")) {
                        c.HasDefault = true;
                        ++FPos;
                        // The default's value is not kept, only the fact that there is one. A
                        // bracketed default such as ((0)) is skipped as a group, a bare one as a
                        // single token.
                        if (IsPunct("("))
                            SkipGroup();
                        else
                            ++FPos;
                        if (IsPunct("("))
                            SkipGroup(); // getdate()
                    } else if (IsWord("primary") || IsWord("unique")) {
                        const bool primary = IsWord("primary");
                        // PRIMARY KEY is two words and UNIQUE is one.
                        FPos += primary ? 2 : 1;
                        t.Unique.push_back({{c.Name}, {}, {}});
                        if (primary)
                            c.NotNull = true;
                    } else if (IsPunct("(")) {
                        // Other bracketed text, such as the condition of a CHECK, is passed over
                        // whole so that commas inside it do not split the column.
                        SkipGroup();
                    } else {
                        ++FPos;
                    }
                }
                t.Columns.push_back(c);
            }
            if (IsPunct(","))
                ++FPos;
        }
        ++FPos;
    }

    // [CONSTRAINT x] PRIMARY KEY ... (cols) | UNIQUE ... (cols) | FOREIGN KEY (cols) REFERENCES t (cols) ...
    void TableConstraint(TTable& t, bool checkExisting = false)
    {
        if (IsWord("constraint")) {
            ++FPos;
            Name();
        }
        if (IsWord("primary") || IsWord("unique")) {
            const bool primary = IsWord("primary");
            FPos += primary ? 2 : 1;
            // Passes over CLUSTERED or NONCLUSTERED, which have no effect on the row rules.
            while (!IsPunct("("))
                ++FPos;
            TKey key{NameList(), {}, {}};
            if (primary)
                for (const std::string& c : key.Columns)
                    for (TColumn& col : t.Columns)
                        if (Lower(col.Name) == Lower(c))
                            col.NotNull = true;
            // Tested before the key is recorded, and reported once however many rows collide; a
            // foreign key below reports each offending row.
            if (checkExisting && HasDuplicate(t, key))
                Refused.push_back("key: duplicate rows for a key added after the data");
            t.Unique.push_back(key);
            if (IsWord("with"))
                ++FPos, SkipGroup();
        } else if (IsWord("foreign")) {
            FPos += 2;
            TKey key;
            key.Columns = NameList();
            Expect(IsWord("references"), "REFERENCES");
            ++FPos;
            key.RefTable = Name();
            key.RefColumns = NameList();
            // Referential actions and NOT FOR REPLICATION are read and dropped: no statement
            // handled here updates or deletes single rows, so they have nothing to act on.
            while (IsWord("on") || IsWord("delete") || IsWord("update") || IsWord("cascade") || IsWord("no") ||
                   IsWord("action") || IsWord("set") || IsWord("null") || IsWord("default") || IsWord("not") ||
                   IsWord("for") || IsWord("replication"))
                ++FPos;
            if (checkExisting)
                for (const auto& row : t.Rows)
                    if (!ParentExists(key, row))
                        Refused.push_back("key: a row breaks the foreign key to " + key.RefTable + " added after the data");
            t.Foreign.push_back(key);
        }
    }

    void AlterTable()
    {
        TTable& t = Find(Name());
        bool check = true;
        if (IsWord("with")) {
            // WITH NOCHECK asks the server to leave existing rows untested when a foreign key is
            // added. Without a WITH clause a new constraint is checked, hence the starting value
            // of true.
            check = !IsWord("nocheck", 1);
            FPos += 2;
        }
        if (IsWord("nocheck") || IsWord("check")) {
            // Switching an existing constraint on or off is read past, name included, and leaves
            // the table's recorded keys as they are.
            FPos += 2;
            Name();
            return;
        }
        Expect(IsWord("add"), "ADD");
        ++FPos;
        TableConstraint(t, check);
    }

    void CreateIndex()
    {
        ++FPos;
        bool unique = false;
        // Takes the words between CREATE and INDEX in whatever order they come and remembers only
        // whether UNIQUE was one of them.
        while (!IsWord("index")) {
            unique = unique || IsWord("unique");
            ++FPos;
        }
        ++FPos;
        Name();
        Expect(IsWord("on"), "ON");
        ++FPos;
        const std::string table = Name();
        TTable& t = Find(table);
        TKey key{NameList(), {}, {}};
        int bytes = 0;
        for (const std::string& c : key.Columns) {
            const TColumn* col = Column(t, c);
            Expect(col != nullptr, "an indexed column");
            // Negative marks a type that cannot be an index key. It gets its own refusal and then
            // counts as 0, so it does not lower the sum of the other columns.
            const int size = KeyBytes(*col);
            if (size < 0)
                Refused.push_back(table + ": column " + c + " of type " + col->Type + " cannot be in an index");
            bytes += std::max(size, 0);
        }
        // Sizes are the declared ones, not those of the stored values. One nvarchar(450) column
        // comes to exactly 900 and passes; nvarchar(451) comes to 902 and is refused.
        if (bytes > 900)
            Refused.push_back(table + ": index key of " + std::to_string(bytes) + " bytes is over 900");
        if (unique)
            t.Unique.push_back(key);
        if (IsWord("with"))
            ++FPos, SkipGroup();
    }

    // The most bytes a column of this type can add to an index key, or -1 when it cannot be part
    // of one. decimal and numeric count at the size of their highest precision, whatever the
    // declared one.
    static int KeyBytes(const TColumn& c)
    {
        static const std::map<std::string, int> fixed = {
            {"bit", 1}, {"tinyint", 1}, {"smallint", 2}, {"int", 4}, {"bigint", 8}, {"real", 4}, {"float", 8},
            {"money", 8}, {"smallmoney", 4}, {"datetime", 8}, {"smalldatetime", 4}, {"date", 3}, {"datetime2", 8},
            {"time", 5}, {"uniqueidentifier", 16}, {"decimal", 17}, {"numeric", 17}};
        if (auto it = fixed.find(c.Type); it != fixed.end())
            return it->second;
        if (c.Type == "text" || c.Type == "ntext" || c.Type == "image" || c.Type == "xml" || c.Type == "sql_variant")
            return -1;
        // The remaining types are sized by their length: no length means 1, and max, stored as -1,
        // cannot be indexed.
        const int n = c.Args.empty() ? 1 : c.Args[0];
        if (n < 0)
            return -1;
        // National character types take two bytes for each declared unit, so nvarchar(50) is 100
        // and varchar(50) is 50.
        return (c.Type == "nchar" || c.Type == "nvarchar") ? 2 * n : n;
    }

    // One value expression: literals joined with +, NCHAR(n), NULL, a number or a hex constant.
    TValue Value()
    {
        // The first part fixes the kind and later parts only add their text, so N'a' + NCHAR(0) +
        // N'b' becomes one text of three bytes with a NUL in the middle.
        TValue v;
        bool first = true;
        for (;;) {
            TValue part;
            if (IsWord("null")) {
                part.kind = TValue::Null;
                ++FPos;
            } else if (Peek().kind == TToken::String) {
                part = {TValue::Text, Peek().text};
                ++FPos;
            } else if (Peek().kind == TToken::Number) {
                part = {TValue::Number, Peek().text};
                ++FPos;
            } else if (Peek().kind == TToken::Hex) {
                part = {TValue::Binary, Peek().text};
                ++FPos;
            } else if (IsWord("nchar") || IsWord("char")) {
                // Steps over the function name and its opening bracket to reach the code; the
                // second step passes the code and the closing bracket.
                FPos += 2;
                const long code = std::stol(Peek().text);
                FPos += 2;
                part = {TValue::Text, code == 0 ? std::string(1, '\0') : std::string(1, static_cast<char>(code))};
            } else {
                Expect(false, "a value");
            }
            if (first)
                v = part;
            else
                v.text += part.text;
            first = false;
            // Without a plus the expression is over, and the cursor stays on the comma or bracket
            // that follows for Insert to read.
            if (!IsPunct("+"))
                return v;
            ++FPos;
        }
    }

    // Reads the whole statement before judging it, so a refusal can return early and the cursor
    // already stands at the next statement. The first failed check refuses the row and the later
    // ones are not run, so a row adds at most one entry to Refused.
    void Insert()
    {
        Expect(IsWord("into"), "INTO");
        ++FPos;
        const std::string name = Name();
        TTable& t = Find(name);
        std::vector<std::string> columns;
        // Without a column list the values go to the table's columns in order, leaving out the
        // identity column, as the server does.
        if (IsPunct("("))
            columns = NameList();
        else
            for (const TColumn& c : t.Columns)
                if (!c.Identity)
                    columns.push_back(c.Name);
        Expect(IsWord("values"), "VALUES");
        ++FPos;
        Expect(IsPunct("("), "(");
        ++FPos;
        std::vector<TValue> values;
        while (!IsPunct(")")) {
            values.push_back(Value());
            if (IsPunct(","))
                ++FPos;
        }
        ++FPos;
        if (values.size() != columns.size()) {
            Refused.push_back(name + ": " + std::to_string(values.size()) + " values for " +
                              std::to_string(columns.size()) + " columns");
            return;
        }
        // The row is built apart from the table and stored only at the end, so a refused one
        // leaves Rows untouched.
        std::map<std::string, TValue> row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const TColumn* c = Column(t, columns[i]);
            if (!c) {
                Refused.push_back(name + ": no column " + columns[i]);
                return;
            }
            if (c->Identity && !t.IdentityInsert) {
                Refused.push_back(name + ": explicit value for identity column " + c->Name +
                                  " while IDENTITY_INSERT is OFF");
                return;
            }
            // The check has to see the literal as written, before Normal strips zeros from it.
            std::string why = Fits(*c, values[i]);
            if (!why.empty()) {
                Refused.push_back(name + ": column " + c->Name + ": " + why);
                return;
            }
            // From here on numbers are compared as text, so 1.50 and 1.5 must be stored alike for
            // the key checks to see them as equal.
            row[Lower(c->Name)] = Normal(*c, values[i]);
        }
        for (const TColumn& c : t.Columns) {
            if (row.count(Lower(c.Name)))
                continue;
            if (c.Identity) {
                // The number is used up even if a later check refuses the row, so a refused insert
                // leaves a gap in the identities, as on the server.
                row[Lower(c.Name)] = {TValue::Number, std::to_string(t.NextIdentity++)};
            } else if (c.NotNull && !c.HasDefault) {
                // A NOT NULL column may be left out only if it has a default. An explicit NULL has
                // already been refused by Fits, default or not.
                Refused.push_back(name + ": NOT NULL column " + c.Name + " receives no value");
                return;
            } else {
                // Columns left to their default are recorded as NULL too, because the default's
                // value is not known here.
                row[Lower(c.Name)] = {};
            }
        }
        for (const TColumn& c : t.Columns) {
            if (c.Identity && t.IdentityInsert) {
                // An explicit identity moves the counter past itself but not back: with the
                // counter at 5, inserting 9 makes the next one 10, and inserting 3 leaves it at 5.
                const TValue& v = row[Lower(c.Name)];
                if (v.kind == TValue::Number)
                    t.NextIdentity = std::max<std::int64_t>(t.NextIdentity, std::stoll(v.text) + 1);
            }
        }
        for (const TKey& key : t.Unique) {
            for (const auto& other : t.Rows) {
                // Starts true and is cleared by the first column that differs, so a key of several
                // columns clashes only when all of them match.
                bool same = true;
                for (const std::string& c : key.Columns)
                    same = same && other.at(Lower(c)) == row.at(Lower(c));
                if (same) {
                    Refused.push_back(name + ": duplicate key (" + key.Columns.front() + "...)");
                    return;
                }
            }
        }
        for (const TKey& key : t.Foreign) {
            if (!ParentExists(key, row)) {
                Refused.push_back(name + ": no row in " + key.RefTable + " for its foreign key");
                return;
            }
        }
        // Reached only when every check has passed. Rows stored here are what later inserts and
        // foreign keys are compared with, so the order of inserts in the script decides which of
        // two duplicates is refused.
        t.Rows.push_back(std::move(row));
    }

    bool HasDuplicate(const TTable& t, const TKey& key) const
    {
        // Used when a key arrives after the rows. A failed insertion into the set means the same
        // combination of values was seen in an earlier row.
        std::set<std::vector<TValue>> seen;
        for (const auto& row : t.Rows) {
            std::vector<TValue> k;
            for (const std::string& c : key.Columns)
                k.push_back(row.at(Lower(c)));
            if (!seen.insert(k).second)
                return true;
        }
        return false;
    }

    bool ParentExists(const TKey& key, const std::map<std::string, TValue>& row)
    {
        // Gathers the child's values in the order of the key's columns. The parent is looked up
        // only after that, so a row with a NULL in the key passes without the parent table being
        // needed.
        std::vector<TValue> wanted;
        for (const std::string& c : key.Columns) {
            const TValue& v = row.at(Lower(c));
            if (v.kind == TValue::Null)
                return true; // a NULL in the key checks nothing
            wanted.push_back(v);
        }
        const TTable& parent = Find(key.RefTable);
        for (const auto& other : parent.Rows) {
            bool same = true;
            // Values are matched by position, the first referenced column with the first of the
            // key, and so on. Kind and text must both agree, which works because both rows went
            // through Normal.
            for (std::size_t i = 0; i < key.RefColumns.size(); ++i)
                same = same && other.at(Lower(key.RefColumns[i])) == wanted[i];
            if (same)
                return true;
        }
        return false;
    }

    // The bytes of a UTF-8 text in code page 1252 (the default collation's), one a character;
    // npos when a character is not in it.
    static std::size_t Cp1252Bytes(const std::string& s)
    {
        // The characters of bytes 0x80-0x9F; the other bytes stand for the code point of their value.
        static const char32_t kHigh[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                         0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                         0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
        // Counted in the loop header, so the continue below still adds one for the character. The
        // index moves by whole characters inside the body.
        std::size_t n = 0;
        for (std::size_t i = 0; i < s.size(); ++n) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // The lead byte tells the length: below 0x80 one byte, from 0xF0 four, from 0xE0
            // three, otherwise two.
            const int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
            // four. For C3 A9 that leaves 3, and the next byte makes it 3 * 64 + 0x29 = 0xE9, the
            // letter é, which is one byte in the code page.
            char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
            for (int k = 1; k < length && i + k < s.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            i += static_cast<std::size_t>(length);
            if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
                continue;
            if (std::find(std::begin(kHigh), std::end(kHigh), cp) == std::end(kHigh))
                return std::string::npos;
        }
        return n;
    }

    static std::size_t Utf16Units(const std::string& s)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // Continuation bytes belong to a character already counted at its lead byte.
            if ((c & 0xC0) == 0x80)
                continue;
            // Characters of four UTF-8 bytes lie beyond U+FFFF and need a surrogate pair, so an
            // emoji counts as two of an nvarchar's units.
            n += c >= 0xF0 ? 2 : 1;
        }
        return n;
    }

    // Plain decimal: sign, whole digits (no leading zeros), fraction digits (no trailing zeros).
    static bool Decimal(const std::string& text, bool& negative, std::string& whole, std::string& fraction)
    {
        // Exponent notation is turned down rather than expanded, so callers that need an exact
        // number refuse such a literal.
        if (text.find_first_of("eE") != std::string::npos)
            return false;
        std::size_t i = 0;
        negative = !text.empty() && text[0] == '-';
        if (negative)
            ++i;
        const auto point = text.find('.', i);
        whole = text.substr(i, point == std::string::npos ? std::string::npos : point - i);
        fraction = point == std::string::npos ? "" : text.substr(point + 1);
        // When the part is all zeros or empty the search gives npos, and the minimum cuts that to
        // the full length. So -00.50 gives negative, an empty whole part and the fraction 5.
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        return true;
    }

    static bool IsDate(const std::string& text, int lowYear)
    {
        // yyyymmdd[ hh:mm:ss[.fff]] (the engine's form) or an ISO date.
        std::string digits;
        // Ten characters cover both forms: 2024-02-29 and 20240229 each yield the digits 20240229.
        // In the compact form an hour digit may slip in, but only the first eight are used.
        for (char c : text.substr(0, 10))
            if (std::isdigit(static_cast<unsigned char>(c)))
                digits += c;
        if (digits.size() < 8)
            return false;
        const int y = std::stoi(digits.substr(0, 4)), m = std::stoi(digits.substr(4, 2)), d = std::stoi(digits.substr(6, 2));
        static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The table allows 29 days for February, and the second condition takes that day back
        // outside leap years: 2000 and 2024 keep it, 1900 and 2023 do not. The month is tested
        // first, so the table is not read out of its bounds.
        if (m < 1 || m > 12 || d < 1 || d > days[m - 1] ||
            (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)))
            return false;
        return y >= lowYear && y <= 9999;
    }

    // Empty when the server takes the value unchanged; else why not.
    std::string Fits(const TColumn& c, const TValue& v) const
    {
        // NULL is settled here, so the type rules below deal only with real values.
        if (v.kind == TValue::Null)
            return c.NotNull ? "NULL into a NOT NULL column" : "";
        // A constant of more digits than a numeric holds is refused before any column sees it.
        if (v.kind == TValue::Number && v.text.find_first_of("eE") == std::string::npos) {
            // Literals with an exponent are exempt because T-SQL reads them as float constants,
            // which this limit does not concern.
            std::size_t digits = 0;
            for (char ch : v.text)
                digits += std::isdigit(static_cast<unsigned char>(ch)) ? 1 : 0;
            if (digits > 38)
                return v.text + " is a numeric constant of more than 38 digits";
        }
        const std::string& type = c.Type;
        const int n = c.Args.empty() ? 1 : c.Args[0];
        static const std::map<std::string, std::pair<long double, long double>> ranges = {
            {"tinyint", {0, 255}}, {"smallint", {-32768, 32767}}, {"int", {-2147483648.0L, 2147483647}},
            {"bigint", {-9223372036854775808.0L, 9223372036854775807.0L}}, {"bit", {0, 1}}};
        if (type == "bit" && v.kind == TValue::Text) {
            // 'TRUE' and 'FALSE' are the texts a bit converts; any other fails.
            return Lower(v.text) == "true" || Lower(v.text) == "false" ? "" : "'" + v.text + "' is no bit value";
        }
        // Integer types share one rule and differ only in their range. For bit the range is 0 to
        // 1, since the server would store any other number as 1 and so change it.
        if (auto r = ranges.find(type); r != ranges.end()) {
            bool negative;
            std::string whole, fraction;
            if (v.kind != TValue::Number || !Decimal(v.text, negative, whole, fraction))
                return "'" + v.text + "' is no integer";
            // Trailing zeros are already gone, so 5.0 passes as an integer while 5.5 does not.
            if (!fraction.empty())
                return v.text + " has a fraction the integer column drops";
            const long double x = std::stold(v.text);
            if (x < r->second.first || x > r->second.second || whole.size() > 19)
                return v.text + " is out of range";
            return "";
        }
        if (type == "decimal" || type == "numeric") {
            // The whole part may have p - s digits. In decimal(5,2) 123.45 fits, 1234.5 overflows
            // with four whole digits against three, and 1.234 would be rounded to two places.
            const int p = c.Args.empty() ? 18 : c.Args[0], s = c.Args.size() > 1 ? c.Args[1] : 0;
            bool negative;
            std::string whole, fraction;
            if (v.kind != TValue::Number || !Decimal(v.text, negative, whole, fraction))
                return "'" + v.text + "' is no exact number";
            if (static_cast<int>(fraction.size()) > s)
                return v.text + " would be rounded to scale " + std::to_string(s);
            if (static_cast<int>(whole.size()) > p - s)
                return v.text + " overflows decimal(" + std::to_string(p) + "," + std::to_string(s) + ")";
            return "";
        }
        if (type == "float" || type == "real") {
            if (v.kind != TValue::Number)
                return "'" + v.text + "' is no number";
            const double d = std::strtod(v.text.c_str(), nullptr);
            // A literal becomes the nearest value of the type; whether that is the source's
            // value only a comparison with the source tells.
            if (!std::isfinite(d) || (type == "real" && !std::isfinite(static_cast<float>(d))))
                return v.text + " is out of the " + type + " range";
            return "";
        }
        if (type == "money" || type == "smallmoney") {
            bool negative;
            std::string whole, fraction;
            if (v.kind != TValue::Number || !Decimal(v.text, negative, whole, fraction))
                return "'" + v.text + "' is no exact number";
            // Besides being a rule of its own, this keeps the padding below from subtracting more
            // than 4.
            if (fraction.size() > 4)
                return v.text + " would be rounded to 4 places";
            const std::string limit = type == "money" ? "922337203685477" : "214748";
            std::string f4 = fraction + std::string(4 - fraction.size(), '0');
            const std::string top = type == "money" ? (negative ? "5808" : "5807") : (negative ? "3648" : "3647");
            // Compared as text, which orders numbers correctly only at equal length, so the length
            // is tested first. For money 922337203685477.5807 is the highest value; the same
            // digits ending in 5808 fit only with a minus, as the negative side reaches one step
            // further.
            if (whole.size() > limit.size() || (whole.size() == limit.size() && (whole > limit || (whole == limit && f4 > top))))
                return v.text + " is out of the " + type + " range";
            return "";
        }
        if (type == "datetime" || type == "smalldatetime" || type == "date" || type == "datetime2" ||
            type == "datetimeoffset") {
            if (v.kind != TValue::Text || !IsDate(v.text, type == "datetime" ? 1753 : type == "smalldatetime" ? 1900 : 1))
                return "'" + v.text + "' is no " + type + " value";
            // Digits after the second's point beyond what the type keeps would be rounded away.
            const auto point = v.text.find('.');
            std::size_t digits = 0;
            while (point != std::string::npos && point + 1 + digits < v.text.size() &&
                   std::isdigit(static_cast<unsigned char>(v.text[point + 1 + digits])))
                ++digits;
            const std::size_t kept = type == "datetime" ? 3 : type == "smalldatetime" || type == "date" ? 0 : 7;
            // Zeros beyond the kept places lose nothing, so a datetime ending in .1230000 passes
            // this test and one ending in .1234 does not.
            for (std::size_t i = kept; i < digits; ++i)
                if (v.text[point + 1 + i] != '0')
                    return "'" + v.text + "' has a fraction " + type + " rounds";
            if (type == "datetime" && digits > 0) {
                // datetime counts 1/300 s: it keeps .000, .003 and .007 of every hundredth.
                std::string ms = v.text.substr(point + 1, std::min<std::size_t>(digits, 3));
                // A short fraction is filled to milliseconds: .5 is read as 500 and .12 as 120.
                // The last digit then decides, so .123 is kept and .125 is refused.
                ms.resize(3, '0');
                const int last = ms[2] - '0';
                if (last != 0 && last != 3 && last != 7)
                    return "'" + v.text + "' has milliseconds datetime rounds";
                if (v.text.compare(0, 10, "9999-12-31") == 0 || v.text.compare(0, 8, "99991231") == 0)
                    if (v.text.find("23:59:59.99") != std::string::npos && ms > "997")
                        return "'" + v.text + "' is past the last datetime";
            }
            if (type == "smalldatetime" && v.text.find(':') != std::string::npos) {
                const auto colon = v.text.find(':');
                // The first colon follows the hour, so the seconds begin four places on: past the
                // colon, two digits of minutes and the next colon. With no seconds in the text
                // they count as 00.
                const std::string seconds = v.text.size() > colon + 4 ? v.text.substr(colon + 4, 2) : "00";
                if (seconds != "00" || digits > 0)
                    return "'" + v.text + "' has seconds smalldatetime rounds";
            }
            return "";
        }
        if (type == "time") {
            // hh:mm:ss[.fffffff], a time of day
            const std::string& t = v.text;
            // The length is tested before the fixed positions are read. Eight characters are
            // hh:mm:ss; a point and up to seven digits bring it to 16 at most.
            const bool shape = v.kind == TValue::Text && t.size() >= 8 && t[2] == ':' && t[5] == ':' &&
                               std::isdigit(static_cast<unsigned char>(t[0])) && std::isdigit(static_cast<unsigned char>(t[1])) &&
                               (t.size() == 8 || (t[8] == '.' && t.size() <= 16));
            if (!shape || std::stoi(t.substr(0, 2)) > 23 || std::stoi(t.substr(3, 2)) > 59 || std::stoi(t.substr(6, 2)) > 59)
                return "'" + v.text + "' is no time value";
            return "";
        }
        if (type == "nvarchar" || type == "nchar" || type == "ntext") {
            if (v.kind == TValue::Binary)
                return "bytes in a text column";
            // A declared length counts UTF-16 units, not characters or UTF-8 bytes. For
            // nvarchar(max) n is -1 and the length test is skipped.
            if (n >= 0 && type != "ntext" && Utf16Units(v.text) > static_cast<std::size_t>(n))
                return "text of " + std::to_string(Utf16Units(v.text)) + " characters is over " + std::to_string(n);
            if (type == "nchar" && Utf16Units(v.text) < static_cast<std::size_t>(n))
                return "text of " + std::to_string(Utf16Units(v.text)) + " characters would be padded to " + std::to_string(n);
            return "";
        }
        if (type == "varchar" || type == "char" || type == "text") {
            if (v.kind == TValue::Binary)
                return "bytes in a text column";
            // Counted in code page bytes, so é takes one of a varchar's places although it has two
            // bytes in the script's UTF-8.
            const std::size_t bytes = Cp1252Bytes(v.text);
            if (bytes == std::string::npos)
                return "a character outside the code page in a varchar column";
            if (n >= 0 && type != "text" && bytes > static_cast<std::size_t>(n))
                return "text over " + std::to_string(n);
            if (type == "char" && bytes < static_cast<std::size_t>(n))
                return "text would be padded to " + std::to_string(n);
            return "";
        }
        if (type == "varbinary" || type == "binary" || type == "image") {
            if (v.kind != TValue::Binary)
                return "'" + v.text + "' is no binary value";
            // The text holds two hex digits for each byte, so 0xABCD is four characters and two
            // bytes.
            if (n >= 0 && type != "image" && v.text.size() / 2 > static_cast<std::size_t>(n))
                return "binary over " + std::to_string(n);
            if (type == "binary" && v.text.size() / 2 < static_cast<std::size_t>(n))
                return "bytes would be padded with zeros to " + std::to_string(n);
            return "";
        }
        if (type == "uniqueidentifier")
            return v.kind == TValue::Text && v.text.size() >= 36 ? "" : "'" + v.text + "' is no GUID";
        // Types without a rule above accept any value that is not NULL. A new column type needs
        // its own branch before this line to be checked.
        return "";
    }

    // Values compared as the server compares them: numbers by their value's decimal form.
    static TValue Normal(const TColumn&, const TValue& v)
    {
        if (v.kind != TValue::Number)
            return v;
        bool negative;
        std::string whole, fraction;
        // Exponent literals are kept as written, so two spellings such as 1e2 and 1E2 stay
        // different as key values.
        if (!Decimal(v.text, negative, whole, fraction))
            return v;
        // Puts the parts together in one spelling for each value: 007.10 becomes 7.1 and -.50
        // becomes -0.5.
        std::string text = (negative ? "-" : "") + (whole.empty() ? std::string("0") : whole);
        if (!fraction.empty())
            text += "." + fraction;
        // Minus zero and zero are one value to the server, so -0.00 has to give the same key text
        // as 0.
        if (text == "-0")
            text = "0";
        return {TValue::Number, text};
    }
};

} // namespace orvex::testing
