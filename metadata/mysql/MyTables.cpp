// Tables with their options, columns, keys and foreign keys.
#include "metadata/mysql/MyCatalog.h"

#include "framework/NamedStrings.h"
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyDefinitionText.h"
#include "metadata/mysql/Tokenizer.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <charconv>

namespace orvex {

namespace {

// The number a whole text holds, 0 when it holds none.
template <class T = int>
T ToNumber(std::string_view text)
{
    // What is left after trimming must be a number from its first byte to its last. "12" gives 12,
    // while "12 kB", "+5", an empty text and a value too large for T give 0, so a caller can't
    // tell a real 0 from text that holds no number.
    text = TrimBlanks(text);
    T v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}
int ToInt(std::string_view text) { return ToNumber<int>(text); }
// Sizes, row counts and counters are 64-bit on the server.
std::int64_t ToInt64(std::string_view text) { return ToNumber<std::int64_t>(text); }
// An unsigned target accepts no minus sign, so "-1" gives 0 here rather than wrapping round.
std::uint64_t ToSize(std::string_view text) { return ToNumber<std::uint64_t>(text); }

// Cuts bytes of value 32 and below from both ends, so tabs, line ends and zero bytes go as well as
// blanks. The casts keep UTF-8 bytes from 0x80 up, which may be negative as plain char, from being
// cut.
std::string Trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The column of the row as text; empty when the result has no such column.
std::string Column(TMyQuery& row, std::string_view name)
{
    return row.FieldIndex(name) >= 0 ? row.Text(name) : std::string();
}

// A column the result lacks counts as NULL, so a reader such as TMyField::ReadRow treats an absent
// Default column like a default that is NULL.
bool ColumnIsNull(TMyQuery& row, std::string_view name)
{
    const int index = row.FieldIndex(name);
    return index < 0 || row.IsNullValue(index);
}

// Escapes the text for a place between single quotes; the callers write the quotes themselves.
// Whether a backslash is an escape character depends on the server's mode, so the connection is
// asked, and without a live connection the flag is false.
std::string Literal(const std::string& text, const TMyDatabase* database)
{
    return EscapeMySqlLiteral(text, ftString, false,
                              database != nullptr && database->GetConnected() &&
                                  database->Connection().NoBackslashEscapes());
}

// The search goes on after the inserted text, not inside it. Turning "\n" into "\r\n" would
// otherwise find its own line feed again and never end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Loading guard: the object records no changes while its fields are filled from a row.
class TLoadingGuard {
public:
    // Keeps the whole state as it was. Guards can therefore nest: an inner one on an object that
    // is loading already puts back a state in which osLoading is still set.
    explicit TLoadingGuard(TMetaObject& object) : FObject(object), FWas(object.GetState())
    {
        object.SetState(FWas | osLoading);
    }
    // Runs when the reading throws as well, so a failed read doesn't leave the object deaf to
    // later changes. It writes back the saved state, which undoes a state bit set while the guard
    // was alive.
    ~TLoadingGuard() { FObject.SetState(FWas); }

private:
    TMetaObject& FObject;
    std::uint8_t FWas;
};

// These three tests compare positions in the enumeration, so they hold only as long as the types
// of one group stand together there. IsIntegerType has no lower bound: whatever stands before
// myftBigInt counts as an integer.
bool IsLargeType(TMyFieldType type) { return type >= myftTinyBlob && type <= myftLongText; }
bool IsIntegerType(TMyFieldType type) { return type <= myftBigInt; }
bool IsDateType(TMyFieldType type) { return type >= myftDate && type <= myftYear; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Table options

void TMyTableOptions::Touch(std::uint16_t bit)
{
    // Options without a table record their changes too; with a table, nothing is recorded while
    // the table is being filled from the server.
    if (FTable == nullptr || !FTable->IsLoading())
        Modified |= bit;
}

// Each setter compares first, so setting the value an option already has leaves no mark and
// produces no clause in a later ALTER TABLE.
#define ORVEX_OPTION_SETTER(Name, Type, Field, Bit)                                                         \
    void TMyTableOptions::Set##Name(Type v)                                                                 \
    {                                                                                                       \
        if (v == Field)                                                                                     \
            return;                                                                                         \
        Field = v;                                                                                          \
        Touch(Bit);                                                                                         \
    }
// The last argument is 1 shifted left by the option's code in TableOptionClause: MaxRows has 64,
// which is 1 << 6, and case 6 writes MAX_ROWS. GetChangedOptionsText tests the bits by that code,
// so a new option needs both numbers in step.
ORVEX_OPTION_SETTER(CheckSum, bool, FCheckSum, 1)
ORVEX_OPTION_SETTER(DelayKeyWrite, bool, FDelayKeyWrite, 2)
ORVEX_OPTION_SETTER(PackKeys, bool, FPackKeys, 4)
ORVEX_OPTION_SETTER(AutoIncrement, std::int64_t, FAutoIncrement, 8)
ORVEX_OPTION_SETTER(AvgRowLength, std::int64_t, FAvgRowLength, 16)
ORVEX_OPTION_SETTER(MinRows, std::int64_t, FMinRows, 32)
ORVEX_OPTION_SETTER(MaxRows, std::int64_t, FMaxRows, 64)
ORVEX_OPTION_SETTER(Union, const std::string&, FUnion, 128)
ORVEX_OPTION_SETTER(Password, const std::string&, FPassword, 256)
ORVEX_OPTION_SETTER(RowFormat, TMyRowFormat, FRowFormat, 512)
ORVEX_OPTION_SETTER(Collation, const std::string&, FCollation, 2048)
#undef ORVEX_OPTION_SETTER

void TMyTableOptions::Assign(const TMyTableOptions& source)
{
    FAutoIncrement = source.FAutoIncrement;
    FAvgRowLength = source.FAvgRowLength;
    FCheckSum = source.FCheckSum;
    FDelayKeyWrite = source.FDelayKeyWrite;
    FMaxRows = source.FMaxRows;
    FMinRows = source.FMinRows;
    FPackKeys = source.FPackKeys;
    FPassword = source.FPassword;
    FRowFormat = source.FRowFormat;
    FCollation = source.FCollation;
    FUnion = source.FUnion;
    // The marks are copied as they are: the target then reports the source's pending changes, not
    // the differences between the two. FTable is not copied, so the options stay with their own
    // table.
    Modified = source.Modified;
}

// Writes one option with its present value and doesn't ask whether the server knows it; that test
// is in TableOptionText. Codes without a case, such as 3, 4, 8 and 10, give an empty text, as do
// an empty union and an empty collation.
std::string TableOptionClause(const TMyTableOptions& o, int code)
{
    switch (code) {
    case 0: return fmt::format("CHECKSUM={}", o.CheckSum() ? 1 : 0);
    case 1: return fmt::format("DELAY_KEY_WRITE={}", o.DelayKeyWrite() ? 1 : 0);
    case 2: return fmt::format("PACK_KEYS={}", o.PackKeys() ? 1 : 0);
    case 5: return fmt::format("MIN_ROWS={}", o.MinRows());
    case 6: return fmt::format("MAX_ROWS={}", o.MaxRows());
    case 7: return o.Union().empty() ? std::string() : "UNION=(" + o.Union() + ")";
    case 9: return "ROW_FORMAT=" + RowFormatText(o.RowFormat());
    case 11: {
        if (o.Collation().empty())
            return {};
        // The character set is the part of the collation's name before the first underscore:
        // utf8mb4_general_ci gives utf8mb4. A name without one, such as binary, makes find answer
        // npos, and substr then takes the whole name.
        const auto bar = o.Collation().find('_');
        return "CHARACTER SET '" + o.Collation().substr(0, bar) + "'\r\nCOLLATE '" + o.Collation() + "'";
    }
    default: return {};
    }
}

namespace {

// The option code of a CREATE TABLE option the option model holds, or -1.
int ModelTableOptionCode(const std::string& name)
{
    // The comparison is exact, so the name must come in upper case, as ReadCreateText passes it.
    // The numbers are the codes of TableOptionClause. ReadCreateText passes over a carried option
    // that answers -1 here, such as COMMENT or UNION.
    static const std::pair<const char*, int> codes[] = {{"CHECKSUM", 0}, {"DELAY_KEY_WRITE", 1}, {"PACK_KEYS", 2},
                                                        {"MIN_ROWS", 5}, {"MAX_ROWS", 6},        {"ROW_FORMAT", 9}};
    for (const auto& [option, code] : codes)
        if (name == option)
            return code;
    return -1;
}

// Whether a new table's CREATE text holds the option (a default value is left out).
bool ModelWritesTableOption(const TMyTableOptions& o, int code)
{
    switch (code) {
    case 0: return o.CheckSum();
    case 1: return o.DelayKeyWrite();
    case 2: return o.PackKeys();
    // The two limits go together: a table with MAX_ROWS=1000 and no minimum is written with
    // MIN_ROWS=0 as well.
    case 5:
    case 6: return o.MinRows() != 0 || o.MaxRows() != 0;
    case 9: return o.RowFormat() != myrfDefault;
    default: return false;
    }
}

} // namespace

// Adds two conditions to TableOptionClause: the server must support the option, and a new table
// leaves out defaults. With CHECKSUM off, a new table gets no text, while an existing one gets
// CHECKSUM=0. Union and collation need no such test, as their clause is empty when they have no
// value.
std::string TableOptionText(const TMyTableOptions& o, int code, const TMyDatabase* db)
{
    if (db == nullptr)
        return {};
    const bool creating = o.Table() != nullptr && o.Table()->IsNew();
    bool supported = false, wanted = true;
    switch (code) {
    case 0: supported = db->SupportsChecksumOption(), wanted = ModelWritesTableOption(o, code); break;
    case 1: supported = db->SupportsDelayKeyWrite(), wanted = ModelWritesTableOption(o, code); break;
    case 2: supported = db->SupportsPackKeys(), wanted = ModelWritesTableOption(o, code); break;
    case 5:
    case 6: supported = db->SupportsMinMaxRows(), wanted = ModelWritesTableOption(o, code); break;
    case 7: supported = db->SupportsUnionOption(); break;
    case 9: supported = db->SupportsRowFormat(), wanted = ModelWritesTableOption(o, code); break;
    case 11: supported = db->SupportsCollations(); break;
    default: return {};
    }
    if (!supported || (creating && !wanted))
        return {};
    return TableOptionClause(o, code);
}

// Joins the clauses with blanks in the order of their codes. Without a table or a database the
// answer is empty, and CreateText then falls back on GetChangedOptionsText.
std::string TMyTableOptions::GetFullOptionsText() const
{
    const TMyDatabase* db = FTable ? FTable->GetMyDatabase() : nullptr;
    if (db == nullptr)
        return {};
    std::string out;
    for (int code = 0; code <= 11; ++code) {
        const std::string clause = TableOptionText(*this, code, db);
        if (clause.empty())
            continue;
        if (!out.empty())
            out += " ";
        out += clause;
    }
    return out;
}

// Writes the marked options, defaults among them, since setting an option back to its default is a
// change too. The clauses stand on lines of their own, and callers that need another separator
// replace the line breaks.
std::string TMyTableOptions::GetChangedOptionsText() const
{
    std::string out;
    for (int code = 0; code <= 11; ++code) {
        if (!(Modified & (1u << code)))
            continue;
        const std::string clause = TableOptionClause(*this, code);
        if (!clause.empty())
            out += clause + "\r\n";
    }
    // Each clause was added with a line break behind it; the two bytes of the last one go.
    if (!out.empty())
        out.resize(out.size() - 2);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Columns

void TMyField::SetFlags(TMyFieldFlags flags)
{
    if (flags == FFlags)
        return;
    FFlags = flags;
    // kMyNoDefault is what ReadRow stores for a default of NULL, which a NOT NULL column can't
    // have. It becomes an empty text, which GetCreateSQL also reads as no default.
    if ((flags & FlagOf(myffNotNull)) && FDefaultValue == kMyNoDefault)
        FDefaultValue.clear();
    AddModification(mkAltered);
}

void TMyField::SetFieldType(TMyFieldType type)
{
    if (type == FFieldType)
        return;
    FFieldType = type;
    // The new type decides afresh whether a size in parentheses is written. FSize and FPrecision
    // keep their old values here, so a caller who changes the type of a column has to look at its
    // size too.
    UseDimension = IsIntegerType(type) || HasPrecision(type) || type == myftTimestamp || type == myftChar ||
                   type == myftVarChar || IsEnumOrSet(type);
    AddModification(mkAltered);
}

// As with the table options, an equal value returns early, so writing back what was read records
// no change.
#define ORVEX_FIELD_SETTER(Name, Field)                                                                     \
    void TMyField::Set##Name(const std::string& v)                                                          \
    {                                                                                                       \
        if (v == Field)                                                                                     \
            return;                                                                                         \
        Field = v;                                                                                          \
        AddModification(mkAltered);                                                                         \
    }
ORVEX_FIELD_SETTER(Values, FValues)
ORVEX_FIELD_SETTER(Collation, FCollation)
ORVEX_FIELD_SETTER(Comment, FComment)
ORVEX_FIELD_SETTER(OnUpdate, FOnUpdate)
ORVEX_FIELD_SETTER(Check, FCheck)
#undef ORVEX_FIELD_SETTER

void TMyField::SetDefaultValue(const std::string& value)
{
    // An equal value returns before the expression mark is touched. For a changed value outside
    // loading the mark is reset, so a caller who wants an expression calls SetDefaultIsExpression
    // after this method, not before it.
    if (value == FDefaultValue)
        return;
    FDefaultValue = value;
    // A value given by hand is a literal until it is marked as an expression.
    if (!IsLoading())
        FDefaultIsExpression = false;
    AddModification(mkAltered);
}

void TMyField::SetDefaultIsExpression(bool value)
{
    if (value == FDefaultIsExpression)
        return;
    FDefaultIsExpression = value;
    AddModification(mkAltered);
}

void TMyField::SetGenerated(const std::string& expression, bool stored)
{
    // An empty expression makes an ordinary column of it again: GetCreateSQL takes a column as
    // generated when FGenerated is not empty. The stored flag alone has no effect on the text.
    if (expression == FGenerated && stored == FGeneratedStored)
        return;
    FGenerated = expression;
    FGeneratedStored = stored;
    AddModification(mkAltered);
}

namespace {

// Upper case, because GetTypeWritten compares them with upper-cased text. Plain GEOMETRY is not
// listed and gets its name from FieldTypeText.
const char* const kSpatialTypes[] = {"POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING",
                                     "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

} // namespace

std::string TMyField::GetTypeWritten() const
{
    if (FFieldType == myftGeometry) {
        // The model has one type for the spatial kinds, so the exact kind is taken from the
        // server's type text, cut at the first blank or parenthesis: "point" gives POINT.
        const std::string read = AsciiUpper(FTypeText.substr(0, FTypeText.find_first_of(" (")));
        for (const char* kind : kSpatialTypes)
            if (read == kind)
                return read;
    }
    // A type the model has no name for (INET6, UUID, a plugin's type) is the server's own text.
    if (FFieldType == myftUnknown && !FTypeText.empty())
        return ServerTypeName();
    return AsciiUpper(FieldTypeText(FFieldType));
}

std::string TMyField::ServerTypeName() const
{
    // The type's name with its parenthesised part; the attributes after it are written apart.
    int depth = 0;
    // A blank ends the name only outside parentheses, so "foo(1, 2) bar" gives "FOO(1, 2)". A text
    // without such a blank is taken whole.
    std::size_t end = 0;
    for (; end < FTypeText.size(); ++end) {
        const char c = FTypeText[end];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ' ' && depth == 0)
            break;
    }
    return AsciiUpper(FTypeText.substr(0, end));
}

void TMyField::Assign(const TMetaPersistent& source)
{
    // The members are copied directly and not through the setters, so this block records no
    // changes. A source of another class skips it and still hands over what TMetaField::Assign
    // takes.
    if (auto* f = dynamic_cast<const TMyField*>(&source)) {
        FFlags = f->FFlags;
        FFieldType = f->FFieldType;
        FDefaultValue = f->FDefaultValue;
        FValues = f->FValues;
        FTypeText = f->FTypeText;
        FCollation = f->FCollation;
        FComment = f->FComment;
        FDefaultIsExpression = f->FDefaultIsExpression;
        FOnUpdate = f->FOnUpdate;
        FGenerated = f->FGenerated;
        FGeneratedStored = f->FGeneratedStored;
        FCheck = f->FCheck;
        Invisible = f->Invisible;
    }
    TMetaField::Assign(source);
}

TMetaItem* TMyField::GetParentItem() const
{
    return dynamic_cast<TMetaItem*>(GetParentObject());
}

// Says which attributes fit the type. GetCreateSQL drops a flag that doesn't fit without an error,
// so a flag left from an earlier type does no harm to the statement: BINARY set on an integer
// column is simply not written.
bool TMyField::Allowed(TMyFieldFlag flag) const
{
    const TMyFieldType t = FFieldType;
    const bool keyish = flag == myffNotNull || flag == myffPriKey || flag == myffUnique;
    if (IsIntegerType(t))
        return flag != myffBinary && flag != myffASCII && flag != myffUnicode;
    if (HasPrecision(t)) {
        // Whether a fractional number may be UNSIGNED depends on the server. Without a database,
        // or on a server that doesn't support it, ZEROFILL and the key and NOT NULL flags are what
        // remains.
        const TMyDatabase* db = MyDatabaseOf(this);
        if (db != nullptr && db->SupportsUnsignedFloat())
            return flag != myffBinary && flag != myffASCII && flag != myffUnicode;
        return keyish || flag == myffZeroFill;
    }
    if (IsDateType(t))
        return keyish;
    if (IsCharType(t))
        return keyish || flag == myffBinary;
    return flag == myffNotNull;
}

// The one definition text of a column, used by ADD, CHANGE and MODIFY COLUMN and by both ways of
// writing a table. TMyTable finds and erases " PRIMARY KEY" and " UNIQUE" in it, so the spelling
// of these attributes and the blank before them must stay.
std::string TMyField::GetCreateSQL()
{
    const TMyDatabase* db = MyDatabaseOf(this);
    std::string sql = QuoteNameByDb(GetName(), db) + " " + GetTypeWritten();
    // The first branch is empty on purpose: a type whose size is optional and was not given must
    // not reach the branches below, which would write FSize all the same.
    if (SizeOptional(FFieldType, db) && !UseDimension) {
    } else if ((FFieldType == myftDateTime || FFieldType == myftTime) && UseDimension) {
        sql += fmt::format("({})", FSize);  // fractional seconds
    } else if (HasPrecision(FFieldType)) {
        sql += fmt::format("({},{})", FSize, FPrecision);
    } else if (TakesLength(FFieldType, db)) {
        sql += fmt::format("({})", FSize);
    } else if (IsEnumOrSet(FFieldType)) {
        sql += FValues;
    }
    // Written for text, ENUM and SET columns on servers that keep a collation per column;
    // elsewhere the clause would be a syntax error.
    if ((IsTextType(FFieldType) || IsEnumOrSet(FFieldType)) && !FCollation.empty() && db != nullptr &&
        db->SupportsColumnCollations())
        sql += " COLLATE " + FCollation;
    const auto has = [&](TMyFieldFlag f) { return HasFlag(f) && Allowed(f); };
    if (has(myffBinary) && db != nullptr && db->SupportsBinaryAttribute())
        sql += " BINARY";
    if (has(myffUnsigned))
        sql += " UNSIGNED";
    if (has(myffZeroFill))
        sql += " ZEROFILL";
    // A generated column has neither NOT NULL nor a default.
    if (!FGenerated.empty())
        sql += " GENERATED ALWAYS AS (" + FGenerated + (FGeneratedStored ? ") STORED" : ") VIRTUAL");
    else if (has(myffNotNull))
        sql += " NOT NULL";
    const bool stamp = FFieldType == myftTimestamp || FFieldType == myftDateTime;
    // The first case that fits decides how the default is written. The empty branch keeps a
    // generated column away from the others; an expression goes out unquoted; large types follow,
    // then the literals. A column of unknown type without a type text gets no default at all.
    if (!FGenerated.empty()) {
    } else if (FDefaultIsExpression && !FDefaultValue.empty() && FDefaultValue != kMyNoDefault) {
        sql += " DEFAULT " + FDefaultValue;
    } else if (IsLargeType(FFieldType)) {
        // Text, blob and JSON columns take a default from 10.2 on; one is written when there is one.
        if (!FDefaultValue.empty() && FDefaultValue != kMyNoDefault)
            sql += " DEFAULT '" + Literal(FDefaultValue, db) + "'";
    } else if (FFieldType != myftUnknown || !FTypeText.empty()) {
        const std::string& v = FDefaultValue;
        const std::string upper = AsciiUpper(v);
        // No default is spelled out as DEFAULT NULL on a nullable column. On a NOT NULL column
        // nothing is written, since NULL is no valid default there.
        if (v.empty() || v == kMyNoDefault) {
            if (!HasFlag(myffNotNull))
                sql += " DEFAULT NULL";
        } else if (v == "''" && IsCharType(FFieldType)) {
            // An empty FDefaultValue means no default, so ReadRow stores an empty string default
            // of a character column as two quotes. This turns the pair back into the empty literal
            // instead of quoting the quotes.
            sql += " DEFAULT ''";
        } else if (FFieldType == myftBit ||
                   (stamp && (Contains(upper, "TIMESTAMP") || upper.starts_with("NOW(") || SameTextAscii(v, "NULL") ||
                              v == "0"))) {
            // These values must stay unquoted. In quotes CURRENT_TIMESTAMP would be a string and
            // not the function, and ReadRow has already turned a bit default into a decimal
            // number, so b'101' is written as DEFAULT 5.
            sql += " DEFAULT " + v;
        } else if ((FFieldType == myftBinary || FFieldType == myftVarBinary) &&
                   std::any_of(v.begin(), v.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
                   })) {
            // Bytes that are no text go as a hexadecimal literal: the statement itself is text.
            static const char digits[] = "0123456789ABCDEF";
            // Each byte gives two digits, the high half first: a line feed becomes 0A. The casts
            // keep bytes from 0x80 up positive, as a negative char would index outside the digits.
            sql += " DEFAULT X'";
            for (char c : v)
                sql += std::string{digits[static_cast<unsigned char>(c) >> 4], digits[static_cast<unsigned char>(c) & 15]};
            sql += "'";
        } else {
            sql += " DEFAULT '" + Literal(v, db) + "'";
        }
    }
    if (!FOnUpdate.empty())
        sql += " ON UPDATE " + FOnUpdate;
    if (has(myffAutoIncrement))
        sql += " AUTO_INCREMENT";
    if (has(myffUnique))
        sql += " UNIQUE";
    if (has(myffPriKey))
        sql += " PRIMARY KEY";
    // Unlike Literal, this call asks for the quotes with its third argument, so none are added
    // here.
    if (!FComment.empty() && db != nullptr && db->SupportsColumnComments())
        sql += " COMMENT " + EscapeMySqlLiteral(FComment, ftString, true,
                                                db->GetConnected() && db->Connection().NoBackslashEscapes());
    if (!FCheck.empty())
        sql += " CHECK (" + FCheck + ")";
    if (Invisible)
        sql += " INVISIBLE";
    return sql;
}

// Turns the recorded changes into statements, one after the other in the order they were made.
// With nothing recorded the column is written as it stands with MODIFY COLUMN; without a parent or
// a database there is no script.
std::string TMyField::GetChangeScript()
{
    TMetaItem* parent = GetParentItem();
    TMyDatabase* db = MyDatabaseOf(this);
    if (parent == nullptr || db == nullptr)
        return {};
    const std::string table = QuoteNameByDb(parent->GetName(), db);
    const auto alter = [&](const std::string& clause) { return "ALTER TABLE " + table + " " + clause + ";"; };
    const TModifyList& changes = GetModifyList();
    if (changes.Empty())
        return alter("MODIFY COLUMN " + GetCreateSQL());
    std::string script;
    // CHANGE COLUMN carries the whole new definition, so an alteration recorded after the rename
    // has nothing left to say and writes no statement.
    bool renamed = false;
    for (int i = 0; i < changes.Count(); ++i) {
        const TModifyItem* change = changes.GetItem(i);
        std::string statement;
        switch (change->Kind) {
        case mkCreated: {
            std::string clause = "ADD COLUMN " + GetCreateSQL();
            auto* fields = dynamic_cast<TMyFields*>(GetCollection());
            const int index = GetIndex();
            // ADD COLUMN appends at the end, so a position is written only for a column that
            // stands elsewhere. With columns a, b and c, a new one at index 0 gets FIRST, at index
            // 1 AFTER a, and at index 2 nothing.
            if (fields != nullptr && fields->Count() > 1) {
                if (index == 0)
                    clause += " FIRST";
                else if (index < fields->Count() - 1)
                    clause += " AFTER " + QuoteNameByDb(fields->GetItem(index - 1)->GetName(), db);
            }
            statement = alter(clause);
            break;
        }
        case mkDropped: statement = alter("DROP COLUMN " + QuoteNameByDb(GetName(), db)); break;
        case mkRenamed:
            // The entry's text is the name the server still knows; the new name is the first word
            // of the definition.
            statement = alter("CHANGE COLUMN " + QuoteNameByDb(change->Text, db) + " " + GetCreateSQL());
            renamed = true;
            break;
        case mkAltered:
            if (!renamed)
                statement = alter("MODIFY COLUMN " + GetCreateSQL());
            break;
        case mkChildRemoved: statement = change->Text; break;
        default: break;
        }
        if (statement.empty())
            continue;
        if (!script.empty())
            script += "\r\n";
        script += statement;
    }
    return script;
}

// The script runs first. When the server refuses it, the exception leaves before TMetaField::Save
// is reached.
void TMyField::Save()
{
    RunMyChangeScript(*this, MyDatabaseOf(this));
    TMetaField::Save();
}

// Fills the column from one row of SHOW FULL COLUMNS. The type text comes first, since the type,
// the values, the size and three of the flags are derived from it. Generation expression and CHECK
// are cleared here and set afterwards by TMyTable::ReadCreateText.
void TMyField::ReadRow(TMyQuery& row)
{
    TLoadingGuard guard(*this);
    const TMyDatabase* db = MyDatabaseOf(this);
    FTypeText = Trim(row.Text("Type"));
    FFieldType = FieldTypeFromText(FTypeText);
    FValues = EnumValuesFromType(FTypeText);
    int size = 0, scale = 0;
    bool parenthesis = false;
    ParseSizeAndScale(FTypeText, size, scale, parenthesis);
    FSize = size;
    FPrecision = scale;
    UseDimension = parenthesis;
    const std::string lower = AsciiLower(FTypeText);
    FFlags = 0;
    // The blank in front makes these match attributes behind the type and not the type itself:
    // "binary(16)" has no " binary" in it and doesn't get the flag.
    if (Contains(lower, " unsigned"))
        FFlags |= FlagOf(myffUnsigned);
    if (Contains(lower, " zerofill"))
        FFlags |= FlagOf(myffZeroFill);
    if (Contains(lower, " binary"))
        FFlags |= FlagOf(myffBinary);
    // Whatever is not YES counts as NOT NULL, an empty text among it.
    if (!SameTextAscii(Trim(row.Text("Null")), "YES"))
        FFlags |= FlagOf(myffNotNull);
    const std::string key = Trim(row.Text("Key"));
    // A column that is part of a plain key shows another word here and gets no flag; such keys are
    // read by TMyIndices.
    if (SameTextAscii(key, "PRI"))
        FFlags |= FlagOf(myffPriKey);
    else if (SameTextAscii(key, "UNI"))
        FFlags |= FlagOf(myffUnique);
    const std::string extra = AsciiLower(Column(row, "Extra"));
    if (Contains(extra, "auto_increment"))
        FFlags |= FlagOf(myffAutoIncrement);
    // "on update current_timestamp(6)"; the generation expression and CHECK conditions come
    // from the table's CREATE text.
    FOnUpdate.clear();
    // The ten bytes skipped are "on update " itself. From "default_generated on update
    // current_timestamp(6)" this leaves current_timestamp(6), and whatever follows the next blank
    // is cut.
    if (const auto at = extra.find("on update "); at != std::string::npos) {
        FOnUpdate = extra.substr(at + 10);
        FOnUpdate = FOnUpdate.substr(0, FOnUpdate.find(' '));
    }
    FDefaultIsExpression = false;
    FGenerated.clear();
    FGeneratedStored = false;
    FCheck.clear();
    if (ColumnIsNull(row, "Default")) {
        // NULL is kept apart from the empty string: the marker stands for no default, and an empty
        // string default of a character column gets its own form below.
        FDefaultValue = kMyNoDefault;
    } else {
        std::string value = row.Text("Default");
        if (FFieldType == myftBit) {
            // Newer servers write a bit literal (b'101'), older ones the raw bytes.
            std::int64_t number = 0;
            // The loop starts behind b' and stops at the closing quote. For b'101' the number goes
            // 1, 2, 5, so the default is kept as "5".
            if (value.size() >= 3 && (value[0] == 'b' || value[0] == 'B') && value[1] == '\'') {
                for (std::size_t i = 2; i < value.size() && (value[i] == '0' || value[i] == '1'); ++i)
                    number = number * 2 + (value[i] - '0');
            } else {
                number = BitTextToInt64(value);
            }
            value = std::to_string(number);
        } else if (value.empty() && IsCharType(FFieldType)) {
            value = "''";
        }
        FDefaultValue = value;
    }
    FCollation = db != nullptr && db->SupportsColumnCollations() ? Trim(Column(row, "Collation")) : std::string();
    FComment = db != nullptr && db->SupportsColumnComments() ? Trim(Column(row, "Comment")) : std::string();
}

void TMyField::Load()
{
    TMyDatabase* db = MyDatabaseOf(this);
    TMetaItem* parent = GetParentItem();
    TMetaField::Load();
    if (db == nullptr || !db->GetConnected() || parent == nullptr)
        return;
    const int rows = ForEachRowNamed(db, "SHOW FULL COLUMNS FROM " + QuoteNameByDb(parent->GetName(), db),
                                     GetName(), 0, [this](TMyQuery& row) { ReadRow(row); });
    // A column that was there when the list was read may have been dropped since; that is reported
    // as an error rather than leaving old values in place.
    if (rows == 0)
        RaiseMetaRefreshFail(parent->GetName() + "." + GetName(), db->GetName());
    // ReadRow has just cleared what the CREATE text alone tells, so it has to be read again.
    // ReadCreateText works on the whole table, so the other columns get theirs renewed too. For a
    // view the cast gives null and the step is skipped.
    if (auto* table = dynamic_cast<TMyTable*>(parent); table != nullptr && db->SupportsShowCreateTable())
        table->ReadCreateText(table->ShowCreateTable());
}

// Turns the server's value list into plain text for display: ('a','b') gives a,b, and 'it''s'
// gives it's. An empty list gives an empty text.
std::string TMyField::GetPureValues() const
{
    std::string values = FValues;
    // The outer parentheses go only when the first ")" is also the last byte of the text.
    if (!values.empty() && values[0] == '(' && values.find(')') == values.size() - 1)
        values = values.substr(1, values.size() - 2);
    std::string out;
    std::size_t start = 0;
    while (start <= values.size()) {
        std::size_t comma = values.find(',', start);
        if (comma == std::string::npos)
            comma = values.size();
        std::string piece = values.substr(start, comma - start);
        if (piece.size() >= 2 && piece[0] == '\'') {
            std::string inner;
            for (std::size_t i = 1; i < piece.size(); ++i) {
                // Two quotes in a row stand for one quote inside the value; a single one ends the
                // value, and anything behind it in this piece is ignored.
                if (piece[i] == '\'') {
                    if (i + 1 < piece.size() && piece[i + 1] == '\'') {
                        inner += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                inner += piece[i];
            }
            piece = Trim(inner);
        }
        out += piece + ",";
        start = comma + 1;
    }
    if (!out.empty() && out.back() == ',')
        out.pop_back();
    return out;
}

// Columns belong to tables and to views alike, and SHOW FULL COLUMNS serves both. Any other owner
// leaves the collection as it is.
void TMyFields::Read(bool namesOnly)
{
    TMyDatabase* db = dynamic_cast<TMyDatabase*>(GetDatabase());
    TMetaItem* owner = dynamic_cast<TMetaItem*>(GetOwner());
    if (db == nullptr || owner == nullptr || !(dynamic_cast<TMyTable*>(owner) || dynamic_cast<TMyView*>(owner)))
        return;
    const std::string sql =
        "SHOW FULL COLUMNS FROM " + DoublePathSeparators(QuoteNameByDb(owner->GetName(), db), db) + ";";
    LoadCollection(db, *this, sql, namesOnly, 0, {},
                   [](TMetaItem& item, TMyQuery& row) { static_cast<TMyField&>(item).ReadRow(row); });
    // A table being read takes its CREATE text once, after its columns.
    auto* table = dynamic_cast<TMyTable*>(owner);
    // TMyTable::ReadRow holds the loading state while it refreshes the columns and then calls
    // ReadCreateText itself. Without the IsLoading test the text would be fetched and parsed twice
    // for such a table.
    if (table != nullptr && !namesOnly && !table->IsLoading() && db->SupportsShowCreateTable())
        table->ReadCreateText(table->ShowCreateTable());
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TMyIndexPart::Recording() const
{
    // A part that belongs to no key records nothing, nor does one whose key is being loaded. Parts
    // have no modify list; their changes are bits in Modified, which TMyIndex::GetModified looks
    // at beside its own list.
    TMyIndex* index = FParts ? FParts->GetOwner() : nullptr;
    return index != nullptr && !index->IsLoading();
}

void TMyIndexPart::SetFieldName(const std::string& name)
{
    if (name == FFieldName)
        return;
    FFieldName = name;
    // Each property has its own bit: 1 for the column name, 2 for the cardinality, 4 for the
    // prefix length and 8 for the direction. TMyIndexParts::IsModified asks only whether any is
    // set.
    if (Recording())
        Modified |= 1;
}

void TMyIndexPart::SetCardinality(std::int64_t value)
{
    if (value == FCardinality)
        return;
    FCardinality = value;
    if (Recording())
        Modified |= 2;
}

void TMyIndexPart::SetSubPart(int value)
{
    if (value == FSubPart)
        return;
    FSubPart = value;
    if (Recording())
        Modified |= 4;
}

void TMyIndexPart::SetDescending(bool value)
{
    if (value == FDescending)
        return;
    FDescending = value;
    if (Recording())
        Modified |= 8;
}

// Looks the column up through the database by the table's name. Where a link of that chain is
// absent, or the column isn't found, the answer is false, so TMyIndex::Save refuses a primary key
// over it.
bool TMyIndexPart::GetNotNull() const
{
    TMyIndex* index = FParts ? FParts->GetOwner() : nullptr;
    TMyTable* table = index ? index->GetTable() : nullptr;
    TMyDatabase* db = table ? table->GetMyDatabase() : nullptr;
    if (db == nullptr)
        return false;
    TMyField* field = db->FindTableColumn(table->GetName(), FFieldName);
    return field != nullptr && field->HasFlag(myffNotNull);
}

// Leaves Modified alone. Whoever replaces the parts of a key records the change on the key itself,
// as TMyIndex::SetParts does.
void TMyIndexPart::Assign(const TMyIndexPart& source)
{
    FFieldName = source.FFieldName;
    FCardinality = source.FCardinality;
    FSubPart = source.FSubPart;
    FDescending = source.FDescending;
}

// The collection owns the part. The returned pointer stays good while further parts are added,
// since a growing vector moves the owning pointers and not the parts.
TMyIndexPart* TMyIndexParts::Add()
{
    FItems.push_back(std::make_unique<TMyIndexPart>(this));
    return FItems.back().get();
}

bool TMyIndexParts::IsModified() const
{
    for (const auto& part : FItems)
        if (part->Modified != 0)
            return true;
    return false;
}

void TMyIndexParts::Assign(const TMyIndexParts& source)
{
    // Clear would empty the source before it is copied when both are the same collection.
    if (&source == this)
        return;
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.GetItem(i));
}

void TMyIndex::SetParts(const TMyIndexParts& parts)
{
    // A caller may edit the parts in place and pass the same collection back: nothing is copied
    // then, but the change is still recorded. The method records it without comparing the lists.
    if (&parts != &FParts)
        FParts.Assign(parts);
    AddModification(mkAltered);
}

void TMyIndex::SetFullText(bool value)
{
    if (value == FFullText)
        return;
    FFullText = value;
    AddModification(mkAltered);
}

void TMyIndex::SetSpatial(bool value)
{
    if (value == FSpatial)
        return;
    FSpatial = value;
    AddModification(mkAltered);
}

// The server gives the primary key the fixed name PRIMARY, so the name alone tells it apart; no
// flag is kept.
bool TMyIndex::IsPrimary() const
{
    return SameTextAscii(Trim(GetName()), "PRIMARY");
}

TMyTable* TMyIndex::GetTable() const
{
    return dynamic_cast<TMyTable*>(GetParentObject());
}

void TMyIndex::Assign(const TMetaPersistent& source)
{
    if (auto* index = dynamic_cast<const TMyIndex*>(&source)) {
        FParts.Assign(index->FParts);
        FFullText = index->FFullText;
        FSpatial = index->FSpatial;
        Collation = index->Collation;
    }
    TMetaIndex::Assign(source);
}

// Writes the key as an item of CREATE TABLE. One kind word at most is written, in this order of
// rank, so a primary key is not also marked UNIQUE. A primary key goes without its name.
std::string TMyIndex::GetCreateSQL()
{
    std::string sql;
    if (IsPrimary())
        sql = "PRIMARY ";
    else if (GetUnique())
        sql = "UNIQUE ";
    else if (FFullText)
        sql = "FULLTEXT ";
    else if (FSpatial)
        sql = "SPATIAL ";
    sql += "KEY";
    if (!IsPrimary())
        sql += " " + QuoteNameByDb(GetName(), MyDatabaseOf(this));
    sql += " (" + GetPartsText() + ")";
    // Options such as USING BTREE stand in the table's map under the key's name, PRIMARY for the
    // primary key, where ReadCreateText put them. A key renamed since then finds no entry.
    if (const TMyTable* table = GetTable())
        if (const auto options = table->KeyOptions.find(GetName()); options != table->KeyOptions.end())
            sql += " " + options->second;
    return sql;
}

// The column list between the parentheses, shared by CREATE TABLE and ALTER TABLE. A part whose
// column can't be found even after a refresh is left out, and a key without a table gives an empty
// list.
std::string TMyIndex::GetPartsText() const
{
    TMyTable* table = GetTable();
    if (table == nullptr)
        return {};
    const TMyDatabase* db = table->GetMyDatabase();
    std::string out;
    // The columns are refreshed at most once per call, however many parts can't be found. After
    // the refresh the column has to be looked up again, as the collection has been read anew.
    bool refreshed = false;
    for (int i = 0; i < FParts.Count(); ++i) {
        const TMyIndexPart* part = FParts.GetItem(i);
        TMyField* field = table->Fields()->FindByName(part->GetFieldName());
        if (field == nullptr && !refreshed && db != nullptr && db->GetConnected()) {
            refreshed = true;
            table->Fields()->Refresh();
            field = table->Fields()->FindByName(part->GetFieldName());
        }
        if (field == nullptr)
            continue;
        if (!out.empty())
            out += ", ";
        out += QuoteNameByDb(part->GetFieldName(), db);
        const TMyFieldType type = field->GetFieldType();
        // A prefix length is meaningful for character and large types only. MySQL refuses a key
        // over a text or blob column without one, so a column note without a length is written as
        // `note`(1); a full-text key takes no length.
        if (IsLargeType(type) || IsCharType(type)) {
            if (part->GetSubPart() > 0)
                out += fmt::format("({})", part->GetSubPart());
            else if (IsLargeType(type) && !FFullText)
                out += "(1)";
        }
        if (part->GetDescending())
            out += " DESC";
    }
    return out;
}

// A change to a part sets a bit in the part and adds nothing to the key's list, so both places
// have to be asked.
bool TMyIndex::GetModified() const
{
    return TMetaIndex::GetModified() || FParts.IsModified();
}

// The marks of the parts are cleared together with the list. With keep set they stay, so the parts
// still count as modified.
void TMyIndex::ClearModifications(bool keep)
{
    TMetaIndex::ClearModifications(keep);
    if (!keep)
        for (int i = 0; i < FParts.Count(); ++i)
            FParts.GetItem(i)->Modified = 0;
}

// Tries the kinds in the same order as GetCreateSQL, so that a key gets the same kind by either
// way; change both together.
std::string TMyIndex::GetAddClause() const
{
    const TMyDatabase* db = MyDatabaseOf(this);
    if (IsPrimary())
        return "ADD PRIMARY KEY (" + GetPartsText() + ")";
    const char* kind = GetUnique() ? "ADD UNIQUE" : FFullText ? "ADD FULLTEXT" : FSpatial ? "ADD SPATIAL" : "ADD INDEX";
    return fmt::format("{} {} ({})", kind, QuoteNameByDb(GetName(), db), GetPartsText());
}

// The name comes from the caller, because a renamed key is still known to the server by its old
// name. The primary key has a statement form of its own without a name.
std::string TMyIndex::GetDropClause(const std::string& name) const
{
    if (IsPrimary() || SameTextAscii(Trim(name), "PRIMARY"))
        return "DROP PRIMARY KEY";
    return "DROP INDEX " + QuoteNameByDb(name, MyDatabaseOf(this));
}

// Reads the columns anew when connected, so the server's present state decides and not an older
// copy. A key without parts passes.
bool TMyIndex::AllPartsNotNull()
{
    if (TMyTable* table = GetTable(); table != nullptr && table->GetMyDatabase() != nullptr &&
                                      table->GetMyDatabase()->GetConnected())
        table->Fields()->Refresh();
    for (int i = 0; i < FParts.Count(); ++i)
        if (!FParts.GetItem(i)->GetNotNull())
            return false;
    return true;
}

// A key can't be altered in place, so a change is written as a DROP followed by an ADD of the key
// as it now stands. Without a table or a database there is no script.
std::string TMyIndex::GetChangeScript()
{
    TMyTable* table = GetTable();
    TMyDatabase* db = MyDatabaseOf(this);
    if (table == nullptr || db == nullptr)
        return {};
    const std::string name = QuoteNameByDb(table->GetName(), db);
    const auto alter = [&](const std::string& clause) { return "ALTER TABLE " + name + " " + clause + ";"; };
    const TModifyList& changes = GetModifyList();
    if (changes.Empty()) {
        // With an empty list the marks of the parts decide: if one is set, the old key is dropped
        // first; if none is, the ADD stands alone.
        std::string script;
        if (FParts.IsModified())
            script = alter(GetDropClause(GetName()));
        return script + "\r\n" + alter(GetAddClause());
    }
    std::string script;
    // The ADD already holds the key's final state, so a rename and several alterations together
    // give one DROP and one ADD. A second pair would only build the key again.
    bool replaced = false;
    for (int i = 0; i < changes.Count(); ++i) {
        const TModifyItem* change = changes.GetItem(i);
        std::string statement;
        switch (change->Kind) {
        case mkCreated: statement = alter(GetAddClause()); break;
        case mkDropped: statement = alter(GetDropClause(change->Text)); break;
        case mkRenamed:
        case mkAltered:
            if (!replaced)
                statement = alter(GetDropClause(change->Text)) + "\r\n" + alter(GetAddClause());
            replaced = true;
            break;
        case mkChildRemoved: statement = change->Text; break;
        default: break;
        }
        if (statement.empty())
            continue;
        if (!script.empty())
            script += "\r\n";
        script += statement;
    }
    return script;
}

void TMyIndex::Save()
{
    // MySQL allows no NULL in a primary key. Testing here, before the script runs, gives a
    // readable message and leaves the server untouched.
    if (IsPrimary() && !AllPartsNotNull())
        throw Exception(GetNamedString("SMySQLPrimaryKeyNotNull",
                                       "All parts of a PRIMARY KEY must be NOT NULL; If you need NULL in any key, "
                                       "use UNIQUE instead"));
    RunMyChangeScript(*this, MyDatabaseOf(this));
    TMetaIndex::Save();
}

// SHOW INDEX gives one row per part, not per key. Rows of the same key follow each other, and
// LastKeyName in the collection joins them: the rows (k, a) and (k, b) clear the parts once and
// then add a and b.
void TMyIndex::ReadRow(TMyQuery& row)
{
    TLoadingGuard guard(*this);
    auto* indices = dynamic_cast<TMyIndices*>(GetCollection());
    const TMyDatabase* db = MyDatabaseOf(this);
    FUnique = row.Text("Non_unique") == "0";
    // The kind is looked for in two places: the Comment column, and Index_type where the server
    // has it.
    FFullText = Contains(AsciiLower(Column(row, "Comment")), "fulltext") ||
                (db != nullptr && db->SupportsIndexType() && Contains(AsciiLower(Column(row, "Index_type")), "fulltext"));
    FSpatial = db != nullptr && db->SupportsIndexType() && Contains(AsciiLower(Column(row, "Index_type")), "spatial");
    // Servers that keep descending key parts report D for them.
    const std::string order = Trim(row.Text("Collation"));
    Collation = order == "A" ? icAscending : icNotSorted;
    if (indices == nullptr || GetName() != indices->LastKeyName) {
        FParts.Clear();
        if (indices != nullptr)
            indices->LastKeyName = GetName();
    }
    TMyIndexPart* part = FParts.Add();
    part->SetFieldName(row.Text("Column_name"));
    // Sub_part is NULL for a key over the whole column, which comes out as 0, the value
    // GetPartsText reads as no prefix. The setters leave no marks here, since the guard has put
    // the key in the loading state.
    part->SetSubPart(ToInt(Column(row, "Sub_part")));
    part->SetDescending(order == "D");
    if (row.FieldIndex("Cardinality") >= 0)
        part->SetCardinality(ToInt64(row.Text("Cardinality")));
}

void TMyIndex::Load()
{
    TMetaIndex::Load();
    TMyDatabase* db = MyDatabaseOf(this);
    TMyTable* table = GetTable();
    if (db == nullptr || table == nullptr || !db->GetConnected())
        return;
    // If this key was also the last one read before, its first row would look like a continuation
    // and the parts would be there twice. Clearing the name makes the first matching row start
    // afresh.
    if (auto* indices = dynamic_cast<TMyIndices*>(GetCollection()))
        indices->LastKeyName.clear();
    ForEachRow(db, "SHOW INDEX FROM " + QuoteNameByDb(table->GetName(), db) + ";", [this](TMyQuery& row) {
        if (Trim(row.Text("Key_name")) == GetName())
            ReadRow(row);
    });
}

void TMyIndices::Read(bool namesOnly)
{
    TMyDatabase* db = dynamic_cast<TMyDatabase*>(GetDatabase());
    auto* table = dynamic_cast<TMyTable*>(GetOwner());
    if (db == nullptr || table == nullptr)
        return;
    // Forgets the key at which the last reading ended, so that the first row starts a new list of
    // parts.
    LastKeyName.clear();
    LoadCollection(db, *this, "SHOW INDEX FROM " + QuoteNameByDb(table->GetName(), db) + ";", namesOnly, 2, {},
                   [](TMetaItem& item, TMyQuery& row) { static_cast<TMyIndex&>(item).ReadRow(row); });
}

// ---------------------------------------------------------------------------------------------
// Foreign keys

namespace {

// The caller decides how a name is quoted, so the same loop serves servers with and without quoted
// names.
std::string JoinNames(const TStringList& list, const std::function<std::string(const std::string&)>& quote)
{
    std::string out;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0)
            out += ", ";
        out += quote(list[i]);
    }
    return out;
}

// A referenced table as the database's tables spell it.
std::string ResolveTableName(const TMyDatabase* db, const std::string& name)
{
    TMyTables* tables = db ? db->Tables() : nullptr;
    if (tables == nullptr)
        return name;
    // The exact spelling is looked for in the whole list first. With tables Orders and orders on
    // one server, orders finds itself, while ORDERS takes the first that matches without regard to
    // case. An unknown name comes back unchanged.
    for (int i = 0; i < tables->Count(); ++i)
        if (tables->GetItem(i)->GetName() == name)
            return name;
    for (int i = 0; i < tables->Count(); ++i)
        if (SameTextAscii(tables->GetItem(i)->GetName(), name))
            return tables->GetItem(i)->GetName();
    return name;
}

} // namespace

TMyTable* TMyForeignKey::GetTable() const
{
    return dynamic_cast<TMyTable*>(GetParentObject());
}

// Must run before the property changes: GetCreateSQL still gives the old definition at that
// moment. GetChangeScript uses the recorded text for the statement that brings the old key back.
void TMyForeignKey::RecordDefinition()
{
    AddTextModification(*this, mkDefinition, GetCreateSQL());
}

void TMyForeignKey::SetName(const std::string& name)
{
    if (Trim(name) == GetName())
        return;
    RecordDefinition();
    TMetaForeignKey::SetName(name);
}

void TMyForeignKey::SetKeyColumns(const TStringList& list)
{
    // The lists are compared as text, so their order counts: a,b and b,a differ, as they pair with
    // the referenced columns by position.
    if (list.CommaText() == FKeyColumns.CommaText())
        return;
    RecordDefinition();
    TMetaForeignKey::SetKeyColumns(list);
}

void TMyForeignKey::SetReferencedColumns(const TStringList& list)
{
    if (list.CommaText() == FReferencedColumns.CommaText())
        return;
    RecordDefinition();
    TMetaForeignKey::SetReferencedColumns(list);
}

void TMyForeignKey::SetReferencedTable(const std::string& text)
{
    if (text == FReferencedTable)
        return;
    RecordDefinition();
    TMetaForeignKey::SetReferencedTable(text);
}

void TMyForeignKey::SetReferencedDatabase(const std::string& name)
{
    if (name == FReferencedDatabase)
        return;
    RecordDefinition();
    FReferencedDatabase = name;
}

// The action is tested as a bit in the mask of those the server allows: action 2 is tested with 4.
// The limit of 31 keeps the shift within 32 bits. An action that isn't allowed, or a key without a
// database, leaves the old value and raises no error.
void TMyForeignKey::SetOnDelete(std::uint8_t action)
{
    const TMyDatabase* db = MyDatabaseOf(this);
    if (action == FOnDelete || db == nullptr || action > 31 || !(AllowedFKActions(0, db) & (1u << action)))
        return;
    RecordDefinition();
    FOnDelete = action;
}

void TMyForeignKey::SetOnUpdate(std::uint8_t action)
{
    const TMyDatabase* db = MyDatabaseOf(this);
    if (action == FOnUpdate || db == nullptr || action > 31 || !(AllowedFKActions(1, db) & (1u << action)))
        return;
    RecordDefinition();
    FOnUpdate = action;
}

void TMyForeignKey::Assign(const TMetaPersistent& source)
{
    TMetaForeignKey::Assign(source);
    if (auto* key = dynamic_cast<const TMyForeignKey*>(&source)) {
        FReferencedDatabase = key->FReferencedDatabase;
        FOnDelete = key->FOnDelete;
        FOnUpdate = key->FOnUpdate;
    }
}

// Gives, for instance, CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t`(`id`) with its actions
// behind. An action of 0 is not written, so the server's own default applies. Without a database
// the text is empty.
std::string TMyForeignKey::GetCreateSQL()
{
    const TMyDatabase* db = MyDatabaseOf(this);
    if (db == nullptr)
        return {};
    const auto quote = [db](const std::string& name) { return QuoteNameByDbIfSupported(name, db); };
    std::string actions;
    if (db->SupportsOnDeleteActions() && FOnDelete != 0)
        actions = "ON DELETE " + FKActionText(FOnDelete);
    if (db->SupportsOnUpdateActions() && FOnUpdate != 0)
        actions += (actions.empty() ? "" : " ") + ("ON UPDATE " + FKActionText(FOnUpdate));
    std::string table = quote(FReferencedTable);
    // The referenced table gets its database in front only when that is another one, so a key
    // within one database can be carried to another without pointing back.
    if (!FReferencedDatabase.empty() && FReferencedDatabase != db->GetName())
        table = quote(FReferencedDatabase) + "." + table;
    std::string clause = "FOREIGN KEY (" + JoinNames(FKeyColumns, quote) + ") REFERENCES " + table + "(" +
                         JoinNames(FReferencedColumns, quote) + ")";
    if (!actions.empty())
        clause += " " + actions;
    if (!GetName().empty())
        clause = "CONSTRAINT " + quote(GetName()) + " " + clause;
    return clause;
}

// An empty name means the present one. The change script passes the original name, as the server
// knows the key by that until the script has run.
std::string TMyForeignKey::GetDropSQL(const std::string& name)
{
    TMyTable* table = GetTable();
    const TMyDatabase* db = MyDatabaseOf(this);
    return "ALTER TABLE " + QuoteNameByDb(table ? table->GetName() : std::string(), db) + " DROP FOREIGN KEY " +
           QuoteNameByDb(name.empty() ? GetName() : name, db) + ";";
}

// A drop outweighs the rest, and a creation writes the present state, so definition changes
// recorded beside either add nothing. Otherwise a changed key is dropped under its original name
// and added anew.
std::string TMyForeignKey::GetChangeScript()
{
    TMyTable* table = GetTable();
    TMyDatabase* db = MyDatabaseOf(this);
    if (table == nullptr || db == nullptr)
        return {};
    TModifyList& changes = GetModifyList();
    DeleteUndoEntries(changes);
    const std::string name = QuoteNameByDb(table->GetName(), db);
    if (changes.HasModification(mkDropped))
        return GetDropSQL(GetOriginalName());
    if (changes.HasModification(mkCreated))
        return "ALTER TABLE " + name + " ADD " + GetCreateSQL() + ";";
    const int first = changes.IndexOfModification(mkDefinition);
    if (first < 0)
        return {};
    // Adds the statement that restores the key to the list. It uses the first recorded definition,
    // which is the one on the server; later entries hold states in between that were never sent.
    changes.AddModification(mkScriptLine, "ALTER TABLE " + name + " ADD " + changes.GetItem(first)->Text + ";");
    return GetDropSQL(GetOriginalName()) + "\r\n" + "ALTER TABLE " + name + " ADD " + GetCreateSQL() + ";";
}

void TMyForeignKey::Save()
{
    RunMyChangeScript(*this, MyDatabaseOf(this));
    TMetaForeignKey::Save();
}

// The statements that bring the old key back run on the server first; the base class reverts its
// part after they have succeeded.
void TMyForeignKey::Revert()
{
    RunMyRevertScript(*this, MyDatabaseOf(this), GetRevertScript());
    TMetaForeignKey::Revert();
}

// Servers show foreign keys in one of two places: in the CREATE text, or in the comment of SHOW
// TABLE STATUS. The list is cleared before the tests, so a server without foreign keys leaves it
// empty.
void TMyForeignKeys::Read()
{
    Clear();
    TMyDatabase* db = dynamic_cast<TMyDatabase*>(GetDatabase());
    auto* table = dynamic_cast<TMyTable*>(GetOwner());
    if (db == nullptr || table == nullptr || !db->SupportsTableStatus() || !db->SupportsForeignKeys())
        return;
    TMyQueryHolder holder;
    if (db->SupportsForeignKeysInCreateText()) {
        // A table that is being loaded has its CREATE text already, and taking it from there saves
        // a query for every table of a list.
        ParseCreateText(table->IsLoading() && !table->CreateTableText.empty() ? table->CreateTableText
                                                                                : Trim(table->ShowCreateTable()));
        return;
    }
    std::string comment;
    // TMyTable::ReadRow sets the comment before it refreshes the foreign keys, so a loading table
    // needs no query of its own here.
    if (table->IsLoading()) {
        comment = table->GetComment();
    } else {
        try {
            if (OpenQuery(db, "SHOW TABLE STATUS LIKE " + db->Connection().LikeLiteral(table->GetName()), holder))
                comment = Trim(holder.Query->Text("Comment"));
        } catch (...) {
            // The query is closed on this way out too, and the exception goes on to the caller.
            CloseQuery(db, holder);
            throw;
        }
        CloseQuery(db, holder);
    }
    ParseComment(comment);
}

// Puts the tokens in a list first, so that the loop can look ahead by index and step back from a
// false start. Keys whose text breaks off are removed again; anything that is no foreign key is
// passed over.
void TMyForeignKeys::ParseCreateText(const std::string& text)
{
    const TMyDatabase* db = dynamic_cast<TMyDatabase*>(GetDatabase());
    const std::string current = db ? db->GetName() : std::string();
    TMySQLTokenizer tokenizer(true, false);
    tokenizer.SetText(text);
    std::vector<TToken> tokens;
    for (; !tokenizer.IsEnd(); tokenizer.Next())
        tokens.push_back(tokenizer.Token);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) -> std::string { return k < tokens.size() ? tokens[k].TokenText : std::string(); };
    // A quoted token is never a keyword, so a column named `constraint` or `foreign` is not taken
    // for the start of a key.
    const auto word = [&](std::size_t k, std::string_view w) {
        return k < tokens.size() && !(tokens[k].Kind & kTokQuoted) && SameTextAscii(tokens[k].TokenText, w);
    };
    const auto name = [&](std::size_t k) { return UnquoteIdentifier(at(k)); };
    // Column names in parentheses starting at k (on the "("); answers the index after ")".
    const auto readColumns = [&](std::size_t k, TStringList& into) -> std::size_t {
        if (at(k) != "(")
            return std::string::npos;
        ++k;
        while (k < tokens.size() && at(k) != ")") {
            if (at(k) != ",")
                into.Add(name(k));
            ++k;
        }
        return k < tokens.size() ? k + 1 : std::string::npos;
    };
    for (; i < tokens.size(); ++i) {
        // An item of the table begins behind a comma. The very first item has none before it, but
        // that one is a column and can't be a key that refers to it.
        if (i == 0 || at(i - 1) != ",")
            continue;
        std::size_t k = i;
        std::string keyName;
        bool named = false;
        // The name after CONSTRAINT is optional. In "CONSTRAINT fk FOREIGN" the index moves two
        // tokens to FOREIGN; in "CONSTRAINT FOREIGN" it moves one and the key stays without a
        // name.
        if (word(k, "CONSTRAINT")) {
            if (!word(k + 1, "FOREIGN")) {
                keyName = name(k + 1);
                ++k;
            }
            named = true;
            ++k;
        }
        if (!word(k, "FOREIGN") || !word(k + 1, "KEY"))
            continue;
        k += 2;
        // A word between FOREIGN KEY and the parenthesis is the name of the index. It serves as
        // the key's name only when there was no CONSTRAINT.
        if (at(k) != "(") {
            if (!named)
                keyName = name(k);
            ++k;
        }
        TMyForeignKey* key = Add();
        key->SetName(keyName);
        TStringList columns, referenced;
        k = readColumns(k, columns);
        // The key was added before its columns were read, so a text that doesn't go on as expected
        // has to take it out again.
        if (k == std::string::npos || !word(k, "REFERENCES")) {
            Delete(Count() - 1);
            continue;
        }
        ++k;
        // For `shop`.`orders` the first name turns out to be the database once the dot is seen,
        // and the table is the token behind it.
        std::string database = current, table = name(k);
        if (at(k + 1) == ".") {
            database = name(k);
            table = name(k + 2);
            k += 2;
        }
        ++k;
        k = readColumns(k, referenced);
        if (k == std::string::npos) {
            Delete(Count() - 1);
            continue;
        }
        key->KeyColumnsRef() = columns;
        key->ReferencedColumnsRef() = referenced;
        // The present database is stored as an empty text. Only a table of the present database
        // can be looked up for its spelling; a name in another one is kept as it was written.
        key->SetReferencedDatabase(database == current ? std::string() : database);
        key->SetReferencedTableRaw(database.empty() || database == current ? ResolveTableName(db, table) : table);
        while (word(k, "ON")) {
            const bool onDelete = word(k + 1, "DELETE");
            if (!onDelete && !word(k + 1, "UPDATE"))
                break;
            k += 2;
            std::string action = AsciiUpper(at(k));
            // NO ACTION and SET NULL are two tokens that make one action, while CASCADE and
            // RESTRICT are one. Both ON clauses may come, in either order, hence the loop.
            if ((action == "NO" || action == "SET") && k + 1 < tokens.size()) {
                action += " " + AsciiUpper(at(k + 1));
                ++k;
            }
            ++k;
            const std::uint8_t code = static_cast<std::uint8_t>(FKActionFromText(action));
            if (onDelete)
                key->SetOnDelete(code);
            else
                key->SetOnUpdate(code);
        }
        // k is the first token behind the key. The loop adds one to i, so one is taken off here
        // and the comma at k is still seen as the start of the next item.
        i = k > i ? k - 1 : i;
    }
}

// Reads keys from a table comment in which each has the form "(a) REFER shop/orders(id) ON DELETE
// CASCADE" and a semicolon divides them. Each pass cuts one key from the front of the rest. These
// keys have no name, so theirs is set to empty.
void TMyForeignKeys::ParseComment(const std::string& commentText)
{
    const TMyDatabase* db = dynamic_cast<TMyDatabase*>(GetDatabase());
    const std::string current = db ? db->GetName() : std::string();
    std::string rest = commentText;
    const auto splitList = [](const std::string& text) {
        TStringList list;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t comma = text.find(',', start);
            if (comma == std::string::npos)
                comma = text.size();
            const std::string piece = Trim(text.substr(start, comma - start));
            if (!piece.empty())
                list.Add(piece);
            start = comma + 1;
        }
        return list;
    };
    for (;;) {
        // Upper-casing ASCII letters changes no positions, so the offset found in the copy is good
        // for the original text. The match begins at the ")" that closes the column list, and the
        // search backwards finds its "(".
        const std::size_t refer = AsciiUpper(rest).find(") REFER ");
        if (refer == std::string::npos)
            return;
        const std::size_t open = rest.rfind('(', refer);
        if (open == std::string::npos)
            return;
        const std::string columns = rest.substr(open + 1, refer - open - 1);
        rest = Trim(rest.substr(refer + 8));
        BeginUpdate();
        TMyForeignKey* key = Add();
        EndUpdate();
        key->KeyColumnsRef() = splitList(columns);
        std::string database = current;
        // "shop/orders(id)" gives shop as the database; the rest goes on at the table's name.
        if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
            database = rest.substr(0, slash);
            rest = rest.substr(slash + 1);
        }
        const std::size_t paren = rest.find('(');
        if (paren == std::string::npos) {
            // A text that ends inside a key leaves it half filled: it is removed and the reading
            // stops.
            Delete(Count() - 1);
            return;
        }
        const std::string table = Trim(rest.substr(0, paren));
        rest = rest.substr(paren + 1);
        const std::size_t close = rest.find(')');
        if (close == std::string::npos) {
            Delete(Count() - 1);
            return;
        }
        key->ReferencedColumnsRef() = splitList(rest.substr(0, close));
        rest = rest.substr(close + 1);
        key->SetReferencedDatabase(database);
        key->SetReferencedTableRaw(database.empty() || database == current ? ResolveTableName(db, table) : table);
        std::size_t end = rest.find(';');
        if (end == std::string::npos)
            end = rest.size();
        const std::string clause = rest.substr(0, end);
        const std::string upper = AsciiUpper(clause);
        const std::size_t del = upper.find("ON DELETE "), upd = upper.find("ON UPDATE ");
        // Both clause heads are ten bytes long. In "ON DELETE CASCADE ON UPDATE SET NULL" the
        // second clause starts at 18, so the first action is what lies from 10 to 18, trimmed to
        // CASCADE. A clause that stands last runs to the end.
        const auto actionAt = [&](std::size_t from, std::size_t other) {
            const std::size_t start = from + 10;
            const std::size_t stop = other != std::string::npos && other > from ? other : clause.size();
            return Trim(clause.substr(start, stop - start));
        };
        if (del != std::string::npos)
            key->SetOnDelete(static_cast<std::uint8_t>(FKActionFromText(actionAt(del, upd))));
        if (upd != std::string::npos)
            key->SetOnUpdate(static_cast<std::uint8_t>(FKActionFromText(actionAt(upd, del))));
        // Without a semicolon the rest becomes empty, and the search at the top of the loop then
        // ends the reading.
        rest = end < rest.size() ? rest.substr(end + 1) : std::string();
        key->SetName("");
    }
}

// ---------------------------------------------------------------------------------------------
// Tables

TMyTable::TMyTable(TMetaNamedItemCollection* collection)
    : TMetaTable(collection), FForeignKeys(std::make_unique<TMyForeignKeys>(this)),
      FTriggers(std::make_unique<TMyTriggers>(this)), FOptions(this)
{
}

// The two collections were given this table as their owner, so they go while the table's other
// members still exist.
TMyTable::~TMyTable()
{
    FForeignKeys.reset();
    FTriggers.reset();
}

std::unique_ptr<TMetaFields> TMyTable::CreateFields()
{
    return std::make_unique<TMyFields>(this);
}

std::unique_ptr<TMetaIndices> TMyTable::CreateIndices()
{
    return std::make_unique<TMyIndices>(this);
}

// Handing in the table's own collection copies nothing and still records the change. The same
// holds for the keys, foreign keys, triggers and options below.
void TMyTable::SetFieldsFrom(const TMyFields& fields)
{
    if (&fields != Fields())
        Fields()->Assign(fields);
    AddModification(mkAltered);
}

void TMyTable::SetIndicesFrom(const TMyIndices& indices)
{
    if (&indices != Indices())
        Indices()->Assign(indices);
    AddModification(mkAltered);
}

void TMyTable::SetForeignKeysFrom(const TMyForeignKeys& keys)
{
    if (&keys != FForeignKeys.get())
        FForeignKeys->Assign(keys);
    AddModification(mkAltered);
}

void TMyTable::SetTriggersFrom(const TMyTriggers& triggers)
{
    if (&triggers != FTriggers.get())
        FTriggers->Assign(triggers);
    AddModification(mkAltered);
}

// Assign brings the source's marks along, and these decide which options the next ALTER TABLE
// names.
void TMyTable::SetOptions(const TMyTableOptions& options)
{
    if (&options != &FOptions)
        FOptions.Assign(options);
    AddModification(mkAltered);
}

void TMyTable::SetTableType(TMyTableType type)
{
    if (type == FTableType)
        return;
    FTableType = type;
    AddModification(mkAltered);
}

void TMyTable::SetComment(const std::string& text)
{
    if (text == FComment)
        return;
    FComment = text;
    AddModification(mkAltered);
}

// Names are folded on the way in when the database or the collection says so, so that comparisons
// by exact text find the table on servers that keep lower-case names.
void TMyTable::SetName(const std::string& name)
{
    const TMyDatabase* db = GetMyDatabase();
    auto* tables = dynamic_cast<TMyTables*>(GetCollection());
    if ((db != nullptr && db->LowerCaseTableNames) || (tables != nullptr && tables->LowerCaseNames))
        TMetaTable::SetName(AsciiLower(name));
    else
        TMetaTable::SetName(name);
}

// Copies what ReadCreateText found as well, since a copy can't ask the server for it.
// CreateTableText is not copied: it names the source, and a copy is to be written from its own
// fields.
void TMyTable::Assign(const TMetaPersistent& source)
{
    TMetaTable::Assign(source);
    auto* t = dynamic_cast<const TMyTable*>(&source);
    if (t == nullptr)
        return;
    FOptions.Assign(t->FOptions);
    RowCount = t->RowCount;
    DataLength = t->DataLength;
    MaxDataLength = t->MaxDataLength;
    IndexLength = t->IndexLength;
    DataFree = t->DataFree;
    EngineVersion = t->EngineVersion;
    NextAutoIncrement = t->NextAutoIncrement;
    LiveChecksum = t->LiveChecksum;
    CreateTime = t->CreateTime;
    UpdateTime = t->UpdateTime;
    CheckTime = t->CheckTime;
    FTableType = t->FTableType;
    Temporary = t->Temporary;
    FComment = t->FComment;
    FForeignKeys->Assign(*t->FForeignKeys);
    FTriggers->Assign(*t->FTriggers);
    Checks = t->Checks;
    Uncarried = t->Uncarried;
    ExtraOptions = t->ExtraOptions;
    EngineName = t->EngineName;
    KeyOptions = t->KeyOptions;
    Sequence = t->Sequence;
    SequenceOptions = t->SequenceOptions;
}

namespace {

// Keeps the byte offsets beside the text, so that expressions and options can be cut from the
// statement in their original spelling instead of being put together from tokens.
struct TCreateToken {
    std::string Text;
    std::uint16_t Kind = 0;
    std::size_t Begin = 0;  // byte offsets in the text
    std::size_t End = 0;
};

} // namespace

// Adds to the table what the column list and the status row don't tell: expressions, generated
// columns, checks, key options and engine names. Columns and options must be read before, as they
// are looked up and compared here. What the model can't write goes to Uncarried, which stops Save
// for a new table. An empty text only resets the members.
void TMyTable::ReadCreateText(const std::string& text)
{
    Checks.clear();
    Uncarried.clear();
    ExtraOptions.clear();
    EngineName.clear();
    KeyOptions.clear();
    Sequence = false;
    // What only this text says is read again for every column.
    for (int i = 0; i < Fields()->Count(); ++i) {
        TMyField* field = Fields()->GetItem(i);
        // The setters would record changes on a column that is merely being read.
        TLoadingGuard guard(*field);
        field->SetDefaultIsExpression(false);
        field->SetGenerated({}, false);
        field->SetCheck({});
        field->Invisible = false;
    }
    std::vector<TCreateToken> tokens;
    {
        TMySQLTokenizer tokenizer(false, false);
        tokenizer.SetText(text);
        for (; !tokenizer.IsEnd(); tokenizer.Next()) {
            const TToken& t = tokenizer.Token;
            // TextPos counts from 1 and substr from 0. The end is taken from the length of the
            // token's text, so the tokenizer has to give tokens as they stand in the statement,
            // quotes included.
            const auto begin = static_cast<std::size_t>(t.TextPos - 1);
            tokens.push_back({t.TokenText, t.Kind, begin, begin + t.TokenText.size()});
        }
    }
    const std::size_t count = tokens.size();
    const auto is = [&](std::size_t k, std::string_view word) {
        return k < count && !(tokens[k].Kind & kTokQuoted) && SameTextAscii(tokens[k].Text, word);
    };
    const auto isString = [&](std::size_t k) { return k < count && (tokens[k].Kind & kTokString); };
    // The ")" that closes the "(" at k (count when there is none).
    const auto closing = [&](std::size_t k) {
        // Counts nested parentheses: from the first "(" of "((a) + 1)" it answers the last ")".
        // Callers compare the result with the end of their item, so an unclosed one stops them.
        int depth = 0;
        for (; k < count; ++k)
            if (is(k, "("))
                ++depth;
            else if (is(k, ")") && --depth == 0)
                return k;
        return count;
    };
    // The text from token a to token b, both included; and the text between them.
    const auto span = [&](std::size_t a, std::size_t b) {
        return text.substr(tokens[a].Begin, tokens[b].End - tokens[a].Begin);
    };
    const auto inner = [&](std::size_t open, std::size_t close) {
        return text.substr(tokens[open].End, tokens[close].Begin - tokens[open].End);
    };
    std::size_t open = 0;
    while (open < count && !is(open, "("))
        ++open;
    const std::size_t close = open < count ? closing(open) : count;
    // A text without a complete body, an empty one among them, leaves the members reset and adds
    // nothing.
    if (close >= count)
        return;

    // Walks the attributes of one column, from its name at k up to end, which is the comma or the
    // closing parenthesis behind it. Each branch must move j past what it has understood; the
    // first attribute that fits no branch ends the walk.
    const auto readColumn = [&](std::size_t k, std::size_t end) {
        TMyField* field = Fields()->FindByName(UnquoteIdentifier(tokens[k].Text));
        if (field == nullptr)
            return;
        TLoadingGuard guard(*field);
        // For "`price` decimal(10,2) unsigned" k is the name, k + 1 the type and k + 2 the
        // parenthesis, so j comes to stand on unsigned.
        std::size_t j = k + 2;  // past the name and the type
        if (is(j, "("))
            j = closing(j) + 1;
        while (j < end) {
            // These need no storing here: ReadRow has them from the column list, as it has
            // collation and comment.
            if (is(j, "unsigned") || is(j, "signed") || is(j, "zerofill") || is(j, "NULL") || is(j, "AUTO_INCREMENT")
                || is(j, "KEY")) {
                ++j;
            } else if (is(j, "NOT") && is(j + 1, "NULL")) {
                j += 2;
            } else if (is(j, "INVISIBLE")) {
                field->Invisible = true;
                ++j;
            } else if ((is(j, "PRIMARY") || is(j, "UNIQUE")) ) {
                j += is(j + 1, "KEY") ? 2 : 1;
            } else if (is(j, "CHARACTER") && is(j + 1, "SET")) {
                j += 3;
            } else if (is(j, "CHARSET") || is(j, "COLLATE") || (is(j, "COMMENT") && isString(j + 1))) {
                j += 2;
            } else if (is(j, "DEFAULT") && j + 1 < end) {
                ++j;
                // last is the final token of the default, at first the same as j. When expression
                // stays false the default read from the column list is kept, and the branches only
                // find where the attributes go on.
                std::size_t last = j;
                bool expression = false;
                if (is(j, "(")) {
                    last = closing(j);
                    expression = true;
                } else if (!isString(j) && is(j + 1, "(") && !is(j, "NULL")) {
                    last = closing(j + 1);  // current_timestamp(6), nextval(s)
                    expression = true;
                } else if (!isString(j) && isString(j + 1)) {
                    last = j + 1;  // b'101', x'0A', _utf8mb4'x'
                } else if (isString(j) && IsLargeType(field->GetFieldType())) {
                    // The column list shows a text or blob default as the literal it is.
                    expression = true;
                } else if (isString(j) && (field->GetFieldType() == myftBinary ||
                                           field->GetFieldType() == myftVarBinary)) {
                    // The column list shows bytes as text: the CREATE text has them as they are
                    // (a lone zero byte among them).
                    expression = true;
                } else if (!isString(j) && !is(j, "NULL")) {
                    // A number comes split at its point and sign: 1.50, -2.5e3.
                    const char c = tokens[j].Text.empty() ? ' ' : tokens[j].Text[0];
                    if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
                        // Tokens belong to the number as long as each begins at the byte where the
                        // one before ended. "1.50 COMMENT" therefore stops at the blank.
                        while (last + 1 < end && tokens[last + 1].Begin == tokens[last].End && !is(last + 1, ",")
                               && !is(last + 1, "(") && !is(last + 1, ")"))
                            ++last;
                    } else {
                        expression = true;  // a bare word such as current_timestamp
                    }
                }
                // A default that would run past the column is not taken; the value from the column
                // list stays.
                if (last >= end)
                    break;
                // A text or blob default is the literal the server shows (0x41 is bytes, too).
                expression = expression || (IsLargeType(field->GetFieldType()) && !is(j, "NULL"));
                if (expression) {
                    const TMyDatabase* db = GetMyDatabase();
                    // The text is taken from the statement as written and handed, with the name of
                    // this database, to RemoveQualifiers. The mark is set after the value, the
                    // order that SetDefaultValue asks for.
                    field->SetDefaultValue(db != nullptr ? RemoveQualifiers(span(j, last), db->GetName()) : span(j, last));
                    field->SetDefaultIsExpression(true);
                }
                j = last + 1;
            } else if (is(j, "ON") && is(j + 1, "UPDATE") && j + 2 < end) {
                j += 2;
                j = is(j + 1, "(") ? closing(j + 1) + 1 : j + 1;  // read from the column's Extra
            } else if ((is(j, "GENERATED") && is(j + 1, "ALWAYS") && is(j + 2, "AS") && is(j + 3, "("))
                       || (is(j, "AS") && is(j + 1, "("))) {
                // Both forms bring j to the opening parenthesis: one token past AS, or three past
                // GENERATED.
                j += is(j, "AS") ? 1 : 3;
                const std::size_t last = closing(j);
                if (last >= end)
                    break;
                // PERSISTENT is MariaDB's other word for STORED. A column with neither word is
                // virtual, and the word VIRTUAL itself may be absent.
                const bool stored = is(last + 1, "STORED") || is(last + 1, "PERSISTENT");
                field->SetGenerated(inner(j, last), stored);
                j = last + 1;
                if (stored || is(j, "VIRTUAL"))
                    ++j;
            } else if (is(j, "CHECK") && is(j + 1, "(")) {
                const std::size_t last = closing(j + 1);
                if (last >= end)
                    break;
                // The outer parentheses are left off, since GetCreateSQL writes its own pair.
                field->SetCheck(inner(j + 1, last));
                j = last + 1;
            } else {
                // From the first unknown attribute on, the rest of the column goes as one entry,
                // because without knowing the attribute there is no telling where it ends.
                Uncarried.push_back(fmt::format("column {}: {}", field->GetName(), span(j, end - 1)));
                break;
            }
        }
    };

    const auto readTableItem = [&](std::size_t k, std::size_t end) {
        // The item as written, kept for the cases below in which the model can't hold it.
        const std::string item = span(k, end - 1);
        if (is(k, "CONSTRAINT") || is(k, "CHECK")) {
            std::string name;
            std::size_t j = k;
            if (is(k, "CONSTRAINT")) {
                // The name is optional here as well: "CONSTRAINT c CHECK" moves j two tokens on,
                // "CONSTRAINT CHECK" one.
                if (!is(k + 1, "CHECK") && !is(k + 1, "FOREIGN") && !is(k + 1, "PRIMARY") && !is(k + 1, "UNIQUE")) {
                    name = UnquoteIdentifier(tokens[k + 1].Text);
                    ++j;
                }
                ++j;
            }
            if (is(j, "FOREIGN"))
                return;  // the foreign keys read their own
            // The condition has to end the item. A check with words behind it, such as NOT
            // ENFORCED, fails this test and is kept as uncarried, since TCheck holds a name and a
            // condition and nothing else.
            if (is(j, "CHECK") && is(j + 1, "(") && closing(j + 1) == end - 1) {
                Checks.push_back({name, inner(j + 1, end - 1)});
                return;
            }
            if (!is(j, "PRIMARY") && !is(j, "UNIQUE")) {
                Uncarried.push_back(item);
                return;
            }
            // A named PRIMARY or UNIQUE constraint is a key like any other; the code below goes on
            // from its kind word.
            k = j;
        }
        if (is(k, "PRIMARY") || is(k, "UNIQUE") || is(k, "KEY") || is(k, "INDEX") || is(k, "FULLTEXT")
            || is(k, "SPATIAL")) {
            // Looks for the column list, whose opening parenthesis at j has the key's name
            // directly before it.
            std::size_t j = k;
            while (j < end && !is(j, "("))
                ++j;
            const std::size_t last = j < end ? closing(j) : end;
            if (last >= end) {
                Uncarried.push_back(item);
                return;
            }
            // Nothing stands behind the columns, and the columns themselves are read with SHOW
            // INDEX, so there is nothing to keep.
            if (last == end - 1)
                return;
            // The key's options are written back as they stand, unless they make a key the
            // model cannot write: a unique key over whole text or blob columns (kept as a hash).
            for (std::size_t p = j + 1; is(k, "UNIQUE") && p < last; ++p) {
                // Only a token directly behind "(" or "," can name a column. One that is followed
                // by "(" has a prefix length and makes an ordinary key.
                if (!is(p - 1, "(") && !is(p - 1, ","))
                    continue;
                const TMyField* field = Fields()->FindByName(UnquoteIdentifier(tokens[p].Text));
                if (field != nullptr && IsLargeType(field->GetFieldType()) && !is(p + 1, "(")) {
                    Uncarried.push_back(item);
                    return;
                }
            }
            // For "KEY `k` (`a`) USING BTREE" this stores USING BTREE under k, where
            // TMyIndex::GetCreateSQL looks for it. In PRIMARY KEY the token before the parenthesis
            // is no name, so the fixed one is used.
            const std::string name = is(k, "PRIMARY") ? std::string("PRIMARY") : UnquoteIdentifier(tokens[j - 1].Text);
            KeyOptions[name] = span(last + 1, end - 1);
            return;
        }
        Uncarried.push_back(item);
    };

    // Cuts the body into items at the commas outside parentheses, so the one in decimal(10,2)
    // divides nothing. The last item ends at the closing parenthesis of the body.
    for (std::size_t k = open + 1; k < close;) {
        std::size_t end = k;
        for (int depth = 0; end < close; ++end) {
            if (is(end, "("))
                ++depth;
            else if (is(end, ")"))
                --depth;
            else if (depth == 0 && is(end, ","))
                break;
        }
        if (end > k) {
            static const char* const constraintWords[] = {"PRIMARY", "UNIQUE",  "KEY",   "INDEX", "FULLTEXT",
                                                          "SPATIAL", "CONSTRAINT", "FOREIGN", "CHECK", "PERIOD"};
            // The first word tells a column from a key or constraint, provided it is unquoted: a
            // column named `key` is still a column.
            bool constraint = false;
            if (!(tokens[k].Kind & kTokQuoted))
                for (const char* word : constraintWords)
                    constraint = constraint || is(k, word);
            if (constraint)
                readTableItem(k, end);
            else
                readColumn(k, end);
        }
        k = end + 1;
    }

    // The table options: those the model writes back, and the rest.
    static const char* const carried[] = {"ENGINE",   "TYPE",    "CHARSET",   "COLLATE", "COMMENT", "CHECKSUM",
                                          "DELAY_KEY_WRITE", "PACK_KEYS", "MIN_ROWS", "MAX_ROWS", "ROW_FORMAT",
                                          "UNION",    "AUTO_INCREMENT"};
    for (std::size_t j = close + 1; j < count && !is(j, ";");) {
        // Comments can hold parts of the definition, such as the versioned comment in which MySQL
        // shows partitions, so they are reported instead of dropped.
        if (tokens[j].Kind & kTokComment) {
            Uncarried.push_back(tokens[j].Text);
            ++j;
            continue;
        }
        // The word is optional in front of the character set and the collation and says nothing by
        // itself.
        if (is(j, "DEFAULT")) {
            ++j;
            continue;
        }
        const std::size_t start = j;
        std::string name = AsciiUpper(tokens[j].Text);
        if (is(j, "CHARACTER") && is(j + 1, "SET")) {
            name = "CHARSET";
            ++j;
        }
        ++j;
        if (is(j, "="))
            ++j;
        // In "ENGINE=InnoDB" this is the token InnoDB. A value in parentheses, as in
        // UNION=(t1,t2), is passed as a whole. The equals sign may be absent.
        const std::size_t valueAt = j;
        j = is(j, "(") ? closing(j) + 1 : j + 1;
        bool known = false;
        for (const char* option : carried)
            known = known || name == option;
        // An engine the model has no name for is carried by its name.
        if (known && (name == "ENGINE" || name == "TYPE") && valueAt < count) {
            const std::string engine = tokens[valueAt].Text;
            // A name that maps to MyISAM without being spelled so is one the model has no type
            // for. CreateText then writes EngineName in place of the type's text.
            if (EngineFromText(engine) == myttMyISAM && !SameTextAscii(engine, "MyISAM"))
                EngineName = engine;
        }
        // Partitions and system versioning run to the end of the text; a sequence is no table.
        if (name == "PARTITION" || name == "WITH") {
            Uncarried.push_back(span(start, count - 1));
            break;
        }
        // An option the model holds is carried when the model writes it back as the server shows
        // it; one whose value the model has no word for (PACK_KEYS=0, ROW_FORMAT=PAGE) is written
        // back as it stands.
        if (const int code = ModelTableOptionCode(name); known && code >= 0 && j > start) {
            // With PACK_KEYS=0 the model holds false and would write nothing, so the text goes to
            // ExtraOptions. An option the model does write is compared with its own clause, blanks
            // removed; if they differ, writing it back would change the table, and it counts as
            // uncarried.
            const bool written = ModelWritesTableOption(FOptions, code);
            std::string shown = span(start, j - 1);
            std::erase(shown, ' ');
            if (!written)
                ExtraOptions.push_back(span(start, j - 1));
            else if (!SameTextAscii(shown, TableOptionClause(FOptions, code)))
                Uncarried.push_back(span(start, j - 1));
            continue;
        }
        // Carried options without a code, such as the comment or the engine, are written by
        // CreateText from the model's own fields.
        if (known || j <= start)
            continue;
        // A sequence is written by its own statement.
        if (name == "SEQUENCE" && valueAt < count && tokens[valueAt].Text == "1") {
            Sequence = true;
            continue;
        }
        // Any other option of the form NAME=value is written back as the server shows it.
        if (name != "SEQUENCE" && valueAt > start + 1 && is(valueAt - 1, "=") && j == valueAt + 1)
            ExtraOptions.push_back(span(start, j - 1));
        else
            Uncarried.push_back(span(start, std::min(j, count) - 1));
    }
}

std::string TMyTable::GetFieldList() const
{
    std::string out;
    for (int i = 0; i < Fields()->Count(); ++i) {
        if (i > 0)
            out += ", ";
        out += QuoteNameByDb(Fields()->GetItem(i)->GetName(), GetMyDatabase());
    }
    return out;
}

// Plans the copying of the rows as part of this table's script. The columns named are those of
// this table, on both sides, so the source must have columns of the same names.
void TMyTable::AddCopyRowsFrom(TMetaTable* source)
{
    if (dynamic_cast<TMyTable*>(source) == nullptr)
        return;
    const TMyDatabase* db = GetMyDatabase();
    std::string select = "SELECT " + GetFieldList() + " FROM " + QuoteNameByDb(source->GetName(), db) + ";";
    select.pop_back();
    // GetChangeScript writes the text of an mkChildRemoved entry as it stands, in the order of the
    // list. Recorded after the creation, the INSERT follows the CREATE TABLE.
    GetModifyList().AddModification(
        mkChildRemoved, "INSERT INTO " + QuoteNameByDb(GetName(), db) + " (" + GetFieldList() + ") " + select + ";");
}

// Asks the server on every call and keeps nothing; the callers store the text or parse it at once.
// It stays empty when the query gives no row. The query is closed on both ways out.
std::string TMyTable::ShowCreateTable() const
{
    TMyDatabase* db = GetMyDatabase();
    std::string text;
    TMyQueryHolder holder;
    try {
        if (OpenQuery(db, "SHOW CREATE TABLE " + QuoteNameByDb(GetName(), db) + ";", holder))
            text = holder.Query->Text(1);
    } catch (...) {
        CloseQuery(db, holder);
        throw;
    }
    CloseQuery(db, holder);
    return text;
}

// Called once ReadCreateText has recognised a sequence. The sequence's own statement replaces the
// table text that was read before.
void TMyTable::ReadSequenceText()
{
    TMyDatabase* db = GetMyDatabase();
    SequenceOptions.clear();
    ForEachRow(db, "SHOW CREATE SEQUENCE " + QuoteNameByDb(GetName(), db), [this](TMyQuery& row) {
        CreateTableText = row.Text(1);
    });
    // The head is written with fixed quoting so that it matches the server's spelling. From
    // "CREATE SEQUENCE `s` start with 1" the options "start with 1" are left, and CreateText puts
    // them behind the new name. Any other form can't be written again and is uncarried.
    const std::string head = "CREATE SEQUENCE " + QuoteMySqlName(GetName(), 50100) + " ";
    if (CreateTableText.rfind(head, 0) == 0)
        SequenceOptions = CreateTableText.substr(head.size());
    else
        Uncarried.push_back(CreateTableText);
}

void TMyTable::RefreshCreateText()
{
    CreateTableText.clear();
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr)
        return;
    if (!db->SupportsShowCreateTable()) {
        // Without a CREATE text GetCreateSQL has to build the statement from the model, so the
        // columns and keys it needs are read here.
        RefreshFields();
        RefreshIndices();
        FForeignKeys->Refresh();
        return;
    }
    CreateTableText = ShowCreateTable();
    // The list of merged tables is taken from the statement when there is one, replacing what the
    // status row gave.
    if (!CreateTableText.empty())
        FOptions.SetUnion(TableOptionValue(CreateTableText, 7));
}

// Fills the table and its collections from one row of the table list. The guard keeps the loading
// state on through all the steps, which is also how the columns and foreign keys know that they
// should leave the CREATE text to this method or take it from here.
void TMyTable::ReadRow(TMyQuery& row)
{
    TLoadingGuard guard(*this);
    TMyDatabase* db = GetMyDatabase();
    if (db != nullptr && db->SupportsTableStatus()) {
        RowCount = ToSize(Column(row, "Rows"));
        FTableType = EngineFromText(db->SupportsEngineKeyword() ? Column(row, "Engine") : Column(row, "Type"));
        DataLength = ToSize(Column(row, "Data_length"));
        MaxDataLength = ToSize(Column(row, "Max_data_length"));
        IndexLength = ToSize(Column(row, "Index_length"));
        DataFree = ToSize(Column(row, "Data_free"));
        EngineVersion = Column(row, "Version");
        NextAutoIncrement = ToSize(Column(row, "Auto_increment"));
        LiveChecksum = Column(row, "Checksum");
        FComment = Column(row, "Comment");
        CreateTime = Column(row, "Create_time");
        UpdateTime = Column(row, "Update_time");
        CheckTime = Column(row, "Check_time");
        FOptions.SetAutoIncrement(ToInt64(Column(row, "Auto_increment")));
        FOptions.SetAvgRowLength(ToInt64(Column(row, "Avg_row_length")));
        FOptions.SetCollation(Column(row, "Collation"));
        const std::string options = Column(row, "Create_options");
        // An option counts as set when its value is 1. PACK_KEYS=0 and no PACK_KEYS at all both
        // read as false; ReadCreateText keeps the difference in ExtraOptions.
        FOptions.SetCheckSum(TableOptionValue(options, 0) == "1");
        FOptions.SetMaxRows(ToInt64(TableOptionValue(options, 6)));
        FOptions.SetMinRows(ToInt64(TableOptionValue(options, 5)));
        FOptions.SetPackKeys(TableOptionValue(options, 2) == "1");
        FOptions.SetDelayKeyWrite(TableOptionValue(options, 1) == "1");
        FOptions.SetUnion(TableOptionValue(options, 7));
        const std::string format = TableOptionValue(options, 9);
        FOptions.SetRowFormat(format.empty() ? myrfDefault : RowFormatFromText(format));
    } else if (db != nullptr && !db->SupportsTableTypes()) {
        FTableType = myttISAM;
    }
    // The order matters: the text is fetched first, the columns must exist before ReadCreateText
    // looks them up, and only then is it known whether this is a sequence. The foreign keys come
    // later and use the same text.
    RefreshCreateText();
    RefreshFields();
    ReadCreateText(CreateTableText);
    if (Sequence)
        ReadSequenceText();
    RefreshIndices();
    FForeignKeys->Refresh();
    FTriggers->Refresh();
}

// Reads the table again from its row in the full list, picked out by name. A table that stands in
// no TMyTables collection, such as a free copy, has no row there and is left as it is.
void TMyTable::Load()
{
    TMetaItem::Load();
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || dynamic_cast<TMyTables*>(GetCollection()) == nullptr)
        return;
    ForEachRowNamed(db, db->SupportsTableStatus() ? "SHOW TABLE STATUS" : "SHOW TABLES", GetName(), 0,
                    [this](TMyQuery& row) { ReadRow(row); });
}

// A new table made from a source with something the model can't write is refused before any
// statement runs, since the result would silently differ. An existing table is saved all the same,
// as an ALTER leaves what it doesn't name. The list is copied, so the entries added here don't
// stay in the table.
void TMyTable::Save()
{
    std::vector<std::string> uncarried = Uncarried;
    if (IsNew()) {
        for (int i = 0; i < Fields()->Count(); ++i) {
            TMyField* field = Fields()->GetItem(i);
            if (field->GetFieldType() == myftUnknown && field->GetTypeText().empty())
                uncarried.push_back(fmt::format("column {}: a type without a name", field->GetName()));
        }
    }
    if (IsNew() && !uncarried.empty()) {
        std::string what;
        for (const std::string& item : uncarried)
            what += (what.empty() ? "" : "; ") + item;
        throw EMySQLUncarried(FormatNamedString("SMySQLUncarried",
                                                "Table %s cannot be created as its source stands: %s is not carried.",
                                                GetName(), what));
    }
    RunMyChangeScript(*this, GetMyDatabase());
    TMetaTable::Save();
}

bool TMyTable::GetModified() const
{
    return TMetaTable::GetModified() || FOptions.IsModified() || FForeignKeys->GetModified() ||
           FTriggers->GetModified();
}

// The option marks go only when the changes are not kept; the two collections get the flag passed
// on and decide for themselves.
void TMyTable::ClearModifications(bool keep)
{
    TMetaTable::ClearModifications(keep);
    if (!keep)
        FOptions.Modified = 0;
    FForeignKeys->ClearModifications(keep);
    FTriggers->ClearModifications(keep);
}

namespace {

// Back-quotes outside quoted strings removed.
std::string RemoveBackQuotes(const std::string& text)
{
    // Follows quoted strings byte by byte: `a` DEFAULT 'x`y' loses the quotes around a and keeps
    // the one in the string. A backslash hides the next byte, so \' doesn't end a string. A
    // doubled quote closes and opens again, with the same result.
    std::string out;
    char open = 0;
    bool escaped = false;
    for (char c : text) {
        if (open != 0) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == open)
                open = 0;
        } else if (c == '\'' || c == '"') {
            open = c;
        } else if (c == '`') {
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

// Shows the table as the server has it: its own statement when there is one, else one built from
// the model. The triggers follow as statements of their own. CreateText, not this method, writes
// the statement for a table that is yet to be created.
std::string TMyTable::GetCreateSQL()
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr)
        return {};
    std::string sql;
    if (db->SupportsShowCreateTable() && !CreateTableText.empty()) {
        sql = CreateTableText;
        // Line ends are first all made "\n" and then "\r\n". In one step an existing "\r\n" would
        // become "\r\r\n".
        ReplaceAll(sql, "\r\n", "\n");
        ReplaceAll(sql, "\n", "\r\n");
        sql = TrimStatementEnd(sql) + ";";
    } else {
        std::string body = "\r\n";
        TMyFields* fields = Fields();
        TMyIndices* indices = Indices();
        for (int i = 0; i < fields->Count(); ++i) {
            TMyField* field = fields->GetItem(i);
            std::string definition = field->GetCreateSQL();
            // The keys are written as items of their own below, so the column's attribute would
            // declare the key a second time. The numbers are the lengths of the erased texts, 12
            // and 7.
            if (field->HasFlag(myffPriKey))
                if (const auto at = definition.find(" PRIMARY KEY"); at != std::string::npos)
                    definition.erase(at, 12);
            if (field->HasFlag(myffUnique))
                if (const auto at = definition.find(" UNIQUE"); at != std::string::npos)
                    definition.erase(at, 7);
            body += "  " + definition;
            if (i < fields->Count() - 1 || indices->Count() > 0)
                body += ",\r\n";
        }
        for (int i = 0; i < indices->Count(); ++i) {
            body += "\r\n  " + indices->GetItem(i)->GetCreateSQL();
            if (i < indices->Count() - 1)
                body += ",\r\n";
        }
        body += "\r\n";
        std::string options = (db->SupportsEngineKeyword() ? "ENGINE=" : "TYPE=") + EngineText(FTableType);
        if (db->SupportsTableComments() && !(IsNew() && FComment.empty()))
            options += " COMMENT='" + Literal(FComment, db) + "'";
        options += " " + FOptions.GetFullOptionsText();
        sql = "CREATE TABLE " + QuoteNameByDb(GetName(), db) + "(" + body + ")" + options + ";";
    }
    for (int i = 0; i < FTriggers->Count(); ++i)
        sql += "\r\n\r\n" + FTriggers->GetItem(i)->GetCreateSQL();
    if (!db->UseQuotes)
        sql = RemoveBackQuotes(sql);
    return sql;
}

// Builds the statement for a new or copied table from the model alone, in the order columns, keys,
// foreign keys, checks and options. The caller must have made sure that there is a database.
std::string TMyTable::CreateText()
{
    TMyDatabase* db = GetMyDatabase();
    TMyFields* fields = Fields();
    TMyIndices* indices = Indices();
    std::string body = "\r\n";
    bool hasPrimary = false;
    // Tells whether a real primary key will be written from the key list, in which case the
    // columns must not declare one as well.
    for (int i = 0; i < indices->Count(); ++i)
        hasPrimary = hasPrimary || indices->GetItem(i)->GetName() == "PRIMARY";
    for (int i = 0; i < fields->Count(); ++i) {
        TMyField* field = fields->GetItem(i);
        std::string definition = field->GetCreateSQL();
        bool covered = false;
        for (int k = 0; k < indices->Count(); ++k) {
            // A column is covered when a unique key over it alone is written below. Its UNIQUE
            // attribute then goes; a column marked unique without such a key keeps it, or its
            // uniqueness would be lost.
            TMyIndex* index = indices->GetItem(k);
            covered = covered || (index->GetUnique() && index->Parts().Count() == 1 &&
                                  index->Parts().GetItem(0)->GetFieldName() == field->GetName());
        }
        // The server reports the first unique NOT NULL key of a table without a primary key as
        // the column's PRI: that key is the one written.
        if (field->HasFlag(myffPriKey) && (hasPrimary || covered))
            if (const auto at = definition.find(" PRIMARY KEY"); at != std::string::npos)
                definition.erase(at, 12);
        if (field->HasFlag(myffUnique)) {
            if (covered)
                if (const auto at = definition.find(" UNIQUE"); at != std::string::npos)
                    definition.erase(at, 7);
        }
        if (i > 0)
            body += ",\r\n";
        body += "  " + definition;
    }
    for (int i = 0; i < indices->Count(); ++i)
        body += ",\r\n  " + indices->GetItem(i)->GetCreateSQL();
    if (db->SupportsForeignKeys())
        for (int i = 0; i < FForeignKeys->Count(); ++i)
            body += ",\r\n  " + FForeignKeys->GetItem(i)->GetCreateSQL();
    for (const TCheck& check : Checks)
        body += ",\r\n  " + (check.Name.empty() ? std::string() : "CONSTRAINT " + QuoteNameByDb(check.Name, db) + " ") +
                "CHECK (" + check.Condition + ")";
    std::string options = (db->SupportsEngineKeyword() ? "ENGINE=" : "TYPE=") +
                          (EngineName.empty() ? EngineText(FTableType) : EngineName);
    // A copy goes on counting where its source stands.
    if (FOptions.AutoIncrement() > 1)
        options += fmt::format(" AUTO_INCREMENT={}", FOptions.AutoIncrement());
    // Every option that differs from its default (a copied table carries no modified bits).
    std::string changed = FOptions.GetFullOptionsText();
    if (changed.empty())
        changed = FOptions.GetChangedOptionsText();
    // A collation clause has a line break inside it, so the text is brought onto one line even
    // when it holds a single option.
    ReplaceAll(changed, "\r\n", " ");
    if (!changed.empty())
        options += " " + changed;
    for (const std::string& option : ExtraOptions)
        options += " " + option;
    if (!FComment.empty())
        options += " COMMENT='" + Literal(FComment, db) + "'";
    const std::string name = QuoteNameByDb(GetName(), db);
    // A sequence is written with its own options only; the body, the table options and the
    // triggers play no part.
    if (Sequence)
        return "CREATE SEQUENCE " + name + " " + SequenceOptions + ";";
    std::string sql = Temporary ? "CREATE TEMPORARY TABLE " + name + " (" + body + ")" + options + ";"
                                : "CREATE TABLE " + name + "(" + body + ")" + options + ";";
    if (db->SupportsTriggers())
        for (int i = 0; i < FTriggers->Count(); ++i)
            sql += "\r\n\r\n" + FTriggers->GetItem(i)->GetCreateSQL();
    return sql;
}

// Writes the pending changes of the columns, keys, foreign keys and triggers as separate
// statements, then one ALTER TABLE with the engine, comment and marked options. Columns come
// before the keys that may refer to them. anyChange is false when the table itself has nothing
// recorded.
std::string TMyTable::AlterText(bool anyChange)
{
    TMyDatabase* db = GetMyDatabase();
    std::string body;
    const auto addScripts = [&](TMetaItemsCollection& c) {
        for (int i = 0; i < c.Count(); ++i)
            if (auto* object = dynamic_cast<TMetaObject*>(c.GetItem(i)); object && object->GetModified()) {
                const std::string script = object->GetChangeScript();
                if (!script.empty())
                    body += script + "\r\n";
            }
    };
    addScripts(*Fields());
    addScripts(*Indices());
    addScripts(*FForeignKeys);
    addScripts(*FTriggers);
    if (!body.empty())
        body.resize(body.size() - 2);
    std::string options = (db->SupportsEngineKeyword() ? "ENGINE=" : "TYPE=") + EngineText(FTableType);
    if (db->SupportsTableComments()) {
        // The server can add a note on free space to the comment it reports. "stock; InnoDB free:
        // 3072 kB" is cut to "stock", as writing the note back would make it part of the user's
        // comment.
        std::string comment = FComment;
        if (const auto at = comment.find("; InnoDB free: "); at != std::string::npos) {
            if (anyChange || FTableType == myttInnoDB)
                comment = comment.substr(0, at);
        } else if (anyChange && FTableType != myttInnoDB && Trim(comment).rfind("InnoDB free: ", 0) == 0) {
            comment.clear();
        }
        // The shortened comment is stored in the model, so the clause below and later readings of
        // the table's comment agree.
        SetComment(comment);
        options += ", COMMENT='" + Literal(FComment, db) + "'";
    }
    std::string changed = FOptions.GetChangedOptionsText();
    // ALTER TABLE gets its clauses divided by commas. The break inside a collation clause becomes
    // one too, which gives CHARACTER SET 'utf8mb4', COLLATE 'utf8mb4_bin'.
    ReplaceAll(changed, "\r\n", ", ");
    if (!changed.empty())
        options += ", " + changed;
    if (!body.empty())
        body += "\r\n";
    return body + "ALTER TABLE " + QuoteNameByDb(GetName(), db) + " " + options + ";";
}

// Turns the recorded changes into one script, in the order they were made. With an empty list the
// changes of the columns, keys and options are still written by AlterText. Without a database the
// script is empty.
std::string TMyTable::GetChangeScript()
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr)
        return {};
    const TModifyList& changes = GetModifyList();
    if (changes.Empty())
        return AlterText(false);
    std::string script;
    // These two remember what has been written already. CREATE TABLE holds the table's final state
    // and the first ALTER holds every pending change, so later alterations add no text.
    bool altered = false;
    bool created = false;
    // Entries may be added while the script is built (a trimmed comment records a change).
    const int count = changes.Count();
    for (int i = 0; i < count; ++i) {
        const TModifyItem* change = changes.GetItem(i);
        std::string statement;
        switch (change->Kind) {
        case mkCreated: statement = CreateText(), created = true; break;
        case mkDropped: statement = "DROP TABLE " + QuoteNameByDb(GetName(), db) + ";"; break;
        case mkRenamed:
            // The entry's text is the old name, which the server knows until this statement has
            // run.
            statement = "ALTER TABLE " + QuoteNameByDb(change->Text, db) + " RENAME AS " + QuoteNameByDb(GetName(), db) + ";";
            break;
        case mkAltered:
            // One ALTER carries every pending column, key and option change.
            if (!altered && !created)
                statement = AlterText(true);
            altered = true;
            break;
        // The text is a finished statement, such as the INSERT that AddCopyRowsFrom recorded.
        case mkChildRemoved: statement = change->Text; break;
        default: break;
        }
        if (statement.empty())
            continue;
        if (!script.empty())
            script += "\r\n";
        script += statement;
    }
    // Changes of the columns, keys or options after a rename alone still reach the server.
    const auto anyItem = [](const TMetaItemsCollection& c) {
        for (int i = 0; i < c.Count(); ++i)
            if (auto* object = dynamic_cast<TMetaObject*>(c.GetItem(i)); object && object->GetModified())
                return true;
        return false;
    };
    const bool subChanges = anyItem(*Fields()) || anyItem(*Indices()) || FOptions.IsModified() ||
                            anyItem(*FForeignKeys) || anyItem(*FTriggers);
    // The columns and keys may have changed without an entry in the table's own list. An ALTER or
    // a CREATE has already written such changes, and a dropped table has nothing left to alter, so
    // each of the three rules this out.
    if (!altered && !created && !changes.HasModification(mkDropped) && subChanges) {
        if (!script.empty())
            script += "\r\n";
        script += AlterText(true);
    }
    return script;
}

// Asks the same two flags as TMyTable::SetName, so names are compared without regard to case
// exactly where they are stored in lower case.
bool TMyTables::IsCaseSensitive() const
{
    const auto* db = dynamic_cast<const TMyDatabase*>(GetOwner());
    return !((db != nullptr && db->LowerCaseTableNames) || LowerCaseNames);
}

// Takes the richest list the server and the caller allow: the status of each table, else the names
// with their types, else the names alone. Not being connected leaves the collection as it was.
void TMyTables::Read(bool namesOnly)
{
    TMyDatabase* db = dynamic_cast<TMyDatabase*>(GetDatabase());
    if (db == nullptr || !db->GetConnected())
        return;
    // The filter below reads this member to know which columns its rows have, so it must be set
    // before the rows are loaded.
    NamesMode = namesOnly || !db->SupportsTableStatus();
    const std::string sql = !namesOnly && db->SupportsTableStatus() ? "SHOW TABLE STATUS;"
                            : db->SupportsFullTables()              ? "SHOW FULL TABLES;"
                                                                    : "SHOW TABLES;";
    TMyRowFilter filter;
    if (db->SupportsViews()) {
        filter = [this](TMyDatabase& database, TMyQuery& row) {
            if (NamesMode) {
                // Without a type column (SHOW TABLES) every row counts as a table.
                return !SameTextAscii(Column(row, "Table_type"), "VIEW");
            }
            // In the status list a view has VIEW as its comment and no engine. A real table whose
            // own comment begins with that word does have an engine, and so it is kept.
            if (AsciiUpper(Column(row, "Comment")).rfind("VIEW", 0) == 0)
                return !Column(row, database.SupportsEngineKeyword() ? "Engine" : "Type").empty();
            return true;
        };
    }
    LoadCollection(db, *this, sql, namesOnly, 0, filter,
                   [](TMetaItem& item, TMyQuery& row) { static_cast<TMyTable&>(item).ReadRow(row); });
}

} // namespace orvex
