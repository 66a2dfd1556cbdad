/*
 * Keeps a database's metadata as a tree: the database owns lists of tables and views, a table owns
 * fields, indexes and foreign keys, a view owns fields. Lists are made on first access, and a
 * refresh clears a list and hands it to the provider found for its class. Items reach the database
 * upwards through their collection, because ServerKind decides how names are compared, split and
 * quoted. From a filled tree the code writes DDL, copies metadata to another database, drops
 * duplicate indexes and finds items by name or id. Without a database, names stay unquoted and are
 * compared exactly.
 */
#include "metadata/CoreMeta.h"

#include "framework/NamedStrings.h"
#include "metadata/PasswordCoding.h"
#include "platform/base/Exception.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <optional>

namespace orvex {

namespace {

// One counter serves all collections, so new items get different ids even across databases and
// threads. The first id handed out is 1.
std::atomic<std::int64_t> ItemIdCounter{1};

// Simple lower-case mapping of the letters met in object names: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic capitals.
char32_t FoldChar(char32_t c)
{
    // ASCII capitals lie 32 below their small letters: 'A' (65) gives 'a' (97).
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // 0xD7 is the multiplication sign, which has no case, so it is left out of the Latin-1
    // capitals.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    // In these ranges capital and small letter are neighbours with the capital on the even code:
    // 0x100 gives 0x101, and 0x101 stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c % 2 == 0) ? c + 1 : c;
    // Here the parity is the other way round, with the capital on the odd code: 0x139 gives 0x13A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c % 2 == 1) ? c + 1 : c;
    // The small letter of this capital lies in Latin-1, so no offset rule of the extended block
    // covers it.
    if (c == 0x178)
        return 0xFF;
    // 0x3A2 is an unassigned code inside the Greek capitals. 0x391 gives 0x3B1.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    // These Cyrillic capitals stand before the main block but their small letters after it, hence
    // the larger step: 0x400 gives 0x450.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    // Small letters and letters of other scripts come back unchanged, so capitals outside the
    // ranges above match only themselves.
    return c;
}

// Next code point of UTF-8 text; malformed bytes come back one by one as themselves. Lenient, so
// names compare as they always have (overlong and surrogate forms included).
char32_t NextCodePoint(std::string_view s, std::size_t& i)
{
    char32_t c;
    // The loop in Folded has no step of its own: it ends because i is moved past what was read
    // here.
    DecodeUtf8(s, i, c, TUtf8Check::Lenient);
    return c;
}

// Gives one folded code point for each one read, so that names are compared by letters and not by
// bytes. The byte count is an upper bound for the code points, which makes the reserve sufficient.
std::u32string Folded(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        out.push_back(FoldChar(NextCodePoint(s, i)));
    return out;
}

// Callers pass plain numbers and not enumerators, so the answers hang on the numeric values of
// TServerKind. Renumbering that enum would change them without a compile error.
bool IsOneOf(TServerKind kind, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), static_cast<int>(kind)) != kinds.end();
}

bool Contains(std::string_view text, std::string_view sub) { return text.find(sub) != std::string_view::npos; }
// substr cuts at the end of the text, so a text shorter than sub compares unequal and does not
// throw. An empty sub counts as a match here, unlike in StartsWithStr.
bool BeginsWith(std::string_view text, std::string_view sub) { return text.substr(0, sub.size()) == sub; }

// Does not return, so the GetItem methods reach ItemAt only with an index in range.
[[noreturn]] void ListIndexError(int index)
{
    throw Exception(FormatNamedString("sListIndexError", "List index out of bounds (%d)", index));
}

} // namespace

// fetch_add gives the value from before the increment, so two callers at the same moment still get
// different ids.
std::int64_t NextCoreItemId() { return ItemIdCounter.fetch_add(1); }

// ---------------------------------------------------------------------------------------------
// Unit routines

bool SameObjectName(std::string_view a, std::string_view b, bool caseSensitive)
{
    // Equal bytes are alike under either rule, which settles the common case without folding
    // anything.
    if (caseSensitive || a == b)
        return a == b;
    // ASCII folds to ASCII and nothing else does: over an ASCII start the names are compared
    // letter by letter (a lookup among thousands of tables compares as many names), the rest
    // from the first other byte on.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // All bytes before i were ASCII in both names, so i is the start of a character in both
        // and the rests can be folded on their own. For "TABÉ" and "tabé" three letters are
        // compared here and only "É" and "é" go through Folded.
        if (x >= 0x80 || y >= 0x80)
            return Folded(a.substr(i)) == Folded(b.substr(i));
        if (FoldChar(x) != FoldChar(y))
            return false;
    }
    // Reached when the shorter name matches the start of the longer one: "Orders" and "orders_old"
    // agree over six letters but differ in length.
    return a.size() == b.size();
}

bool SameObjectName(std::string_view a, std::string_view b, TNameCase rule)
{
    // Exact and Blind are the two cases the overload above knows; AsciiBlind is the one handled
    // below.
    if (rule != TNameCase::AsciiBlind)
        return SameObjectName(a, b, rule == TNameCase::Exact);
    // Folding ASCII letters keeps the number of bytes, so names of different length cannot be
    // alike under this rule.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // A byte beyond ASCII has to be identical on both sides: "A" matches "a", but "É" does not
        // match "é".
        if (x >= 0x80 || y >= 0x80 ? x != y : FoldChar(x) != FoldChar(y))
            return false;
    }
    return true;
}

bool StartsWithStr(std::string_view sub, std::string_view s, bool caseSensitive)
{
    // An empty prefix is taken as no match, although every text formally starts with it.
    if (sub.empty())
        return false;
    if (caseSensitive)
        return BeginsWith(s, sub);
    // Both sides are folded to code points first, so that the prefix length is counted in letters
    // and not in bytes.
    std::u32string fs = Folded(s), fsub = Folded(sub);
    // compare cuts its range at the end of fs, so a text shorter than the prefix gives false and
    // raises no error.
    return fs.compare(0, fsub.size(), fsub) == 0 && fs.size() >= fsub.size();
}

TServerKind GetServerKindByProvider(std::string_view connectionString)
{
    // The marks below are written in capitals, so "sqloledb.1" and "SQLOLEDB.1" are both
    // recognised.
    std::string s = AsciiUpper(connectionString);
    // The first mark found wins. A string that holds both MICROSOFT.JET and FIL=PARADOX therefore
    // counts as skAccess.
    if (Contains(s, "MICROSOFT.JET"))
        return skAccess;
    if (Contains(s, "SQLOLEDB") || Contains(s, "SQLNCLI"))
        return skMsSql;
    if (Contains(s, "FIL=PARADOX"))
        return skParadox;
    if (Contains(s, "MSDAORA") || Contains(s, "ORAOLEDB"))
        return skOracle;
    if (Contains(s, "IBOLE"))
        return skInterBase;
    // A connection string with none of the marks is no error; the caller gets skUnknown and has to
    // deal with it.
    return skUnknown;
}

std::string QuoteNameList(const TCoreDatabase& database, const TStringList& names)
{
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out += ", ";
        // The quotes follow the database: the names id and name give [id], [name] with square
        // brackets, and id, name where the kind has no quotes.
        out += database.QuoteName(name);
    }
    return out;
}

// Quoting a second time changes nothing: a name already in complete quotes, such as [a], is
// returned as it is, so callers may pass either form. The size test keeps [] out of that rule,
// since there is no name between its quotes.
std::string QuoteIdentifier(std::string_view name, char open, char close)
{
    // A zero character stands for a kind of database without quotes, as GetOpenQuote and
    // GetCloseQuote return it. An empty name stays empty and does not become a pair of quotes.
    if (open == '\0' || close == '\0' || name.empty())
        return std::string(name);
    // Already quoted only when fully enclosed around a non-empty name whose closing quotes are
    // doubled: a name such as "x]" or "[a]b]" must not pass through and break the statement.
    if (name.size() > 2 && IsEnclosedDoubled(name, open, close))
        return std::string(name);
    return EncloseDoubled(name, open, close);
}

std::string UnquoteName(std::string_view name, char open, char close)
{
    // Without a closing character of its own, the opening one is expected at both ends.
    char endQuote = close ? close : open;
    // A name that lacks either quote is returned whole. The size test also keeps a single quote
    // character from counting as both ends at once.
    if (name.size() < 2 || name.front() != open || name.back() != endQuote)
        return std::string(name);
    // With two different characters exactly one is taken off each end: (getdate()) gives
    // getdate(), which DeriveFieldType relies on for default values.
    if (close && close != open)
        return std::string(name.substr(1, name.size() - 2));
    // Quoted-string rule: up to the next single quote, doubled quotes read as one.
    std::string out;
    // Reading starts behind the opening quote, which was checked above.
    std::size_t pos = 1;
    ReadEnclosedDoubled(name, pos, open, out);
    return out;
}

// The second argument is a set of characters and not a prefix: with "\r\n " line breaks and blanks
// go in any mixture. A text made up of such characters alone gives an empty string.
std::string TrimLeadingChars(std::string_view text, std::string_view chars)
{
    std::size_t b = 0;
    while (b < text.size() && chars.find(text[b]) != std::string_view::npos)
        ++b;
    return std::string(text.substr(b));
}

std::string TrimTrailingChars(std::string_view text, std::string_view chars)
{
    std::size_t e = text.size();
    // e is one past the last character kept, so the test on e > 0 must come before text[e - 1] is
    // read.
    while (e > 0 && chars.find(text[e - 1]) != std::string_view::npos)
        --e;
    return std::string(text.substr(0, e));
}

namespace {
// Position of the schema separator, or npos when the name does not split.
std::size_t SchemaDot(std::string_view name)
{
    // The first dot separates, so "a.b.c" has the schema "a" and the object "b.c".
    std::size_t dot = name.find('.');
    // A dot at the very end leaves no object name behind it, so "name." is not split.
    if (dot == std::string_view::npos || dot + 1 >= name.size())
        return std::string_view::npos;
    // A dot after an opening parenthesis belongs to the arguments: "f(a.b)" stays whole, while
    // "s.f(a.b)" is split at its first dot.
    std::size_t paren = name.find('(');
    if (paren != std::string_view::npos && paren < dot)
        return std::string_view::npos;
    return dot;
}
} // namespace

// Gives the whole name where there is no schema. It uses the same split position as
// ExtractSchemaPart, so the two results fit together: "dbo.Orders" gives "Orders" here and "dbo"
// there.
std::string ExtractObjectPart(std::string_view name)
{
    std::size_t dot = SchemaDot(name);
    return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string ExtractSchemaPart(std::string_view name)
{
    std::size_t dot = SchemaDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
}

// Works through the interface alone, so source and target may be databases of different classes.
// The password and the key passphrase are copied as well.
void SSHCoreAssign(const ISSHCore& source, ISSHCore& target)
{
    target.SetSSHMode(source.GetSSHMode());
    target.SetSSHHost(source.GetSSHHost());
    target.SetSSHPort(source.GetSSHPort());
    target.SetSSHUser(source.GetSSHUser());
    target.SetSSHPassword(source.GetSSHPassword());
    target.SetSSHKeyFile(source.GetSSHKeyFile());
    target.SetSSHKeyPassphrase(source.GetSSHKeyPassphrase());
}

// ---------------------------------------------------------------------------------------------
// Items

void TCoreNamedItem::AssignNamedItem(const TCoreNamedItem& source)
{
    Name = source.Name;
    NameSpace = source.NameSpace;
    System = source.System;
    Comment = source.Comment;
    Catalog = source.Catalog;
    // The id is copied too and replaces the one NewItem gave. A copied item can thus be found in
    // the target by the id of its source, but ids are not unique across a source and its copy.
    FId = source.FId;
}

// The Assign methods of the derived items take this same base type and cast it. A source of
// another kind therefore passes on just these common properties and raises no error.
void TCoreNamedItem::Assign(const TCoreNamedItem& source) { AssignNamedItem(source); }

TCoreNamedItemCollection* TCoreNamedItem::Collection() const
{
    // The result is null for an item in no collection, and also when the collection is of some
    // other class, so callers have to check it.
    return dynamic_cast<TCoreNamedItemCollection*>(TCollectionItem::Collection());
}

TCoreDatabase* TCoreNamedItem::GetDatabase() const
{
    TCoreNamedItemCollection* c = Collection();
    return c ? c->GetDatabase() : nullptr;
}

// By default an item knows no way to read a list, and RefreshCollection turns this null into an
// exception.
const TRefreshCollectionProvider* TCoreNamedItem::GetRefreshProviderClass(const TCoreNamedItemCollection&) const
{
    return nullptr;
}

// The class of the list picks the provider. Null means the list cannot be read, which is reported
// by RefreshCollection and not here.
const TRefreshCollectionProvider* TRefreshProviderSet::ForDatabase(const TCoreNamedItemCollection& collection) const
{
    if (dynamic_cast<const TCoreTables*>(&collection))
        return Tables;
    if (dynamic_cast<const TCoreViews*>(&collection))
        return Views;
    return nullptr;
}

const TRefreshCollectionProvider* TRefreshProviderSet::ForTable(const TCoreNamedItemCollection& collection) const
{
    if (dynamic_cast<const TCoreFields*>(&collection))
        return TableFields;
    if (dynamic_cast<const TCoreIndexes*>(&collection))
        return TableIndexes;
    if (dynamic_cast<const TCoreForeignKeys*>(&collection))
        return TableForeignKeys;
    return nullptr;
}

const TRefreshCollectionProvider* TRefreshProviderSet::ForView(const TCoreNamedItemCollection& collection) const
{
    if (dynamic_cast<const TCoreFields*>(&collection))
        return ViewFields;
    return nullptr;
}

// The quoted form is used in DDL. Without a database neither the quotes nor the use of schemas is
// known, so the plain name is returned even when quote is set.
std::string TCoreNamedItem::GetQualifiedName(bool quote) const
{
    TCoreDatabase* db = GetDatabase();
    return db ? db->BuildQualifiedName(Name, NameSpace, quote) : Name;
}

void TCoreNamedItem::RefreshCollection(TCoreNamedItemCollection& collection, bool namesOnly)
{
    // Cleared before anything can fail, so that a failed refresh leaves an empty list and not old
    // items that look current.
    collection.Clear();
    const TRefreshCollectionProvider* provider = GetRefreshProviderClass(collection);
    if (!provider)
        throw Exception(FormatNamedString("sNoRefreshProvider", "No way to read this list of '%s'", Name));
    TCoreDatabase* db = GetDatabase();
    if (!db)
        throw Exception(FormatNamedString("sItemWithoutDatabase", "'%s' belongs to no database", Name));
    // The item passes itself as the owner, so the provider knows whose list it reads. For its own
    // lists the database passes null in this place.
    provider->Refresh(*db, this, namesOnly, collection);
}

TCoreNamedItem* TCoreSubItem::GetOwnerItem() const { return Collection() ? Collection()->OwnerItem() : nullptr; }

// Climbs from the sub-item to its list, to the table or view that owns it and on to the database.
// Null at any step gives null here.
TCoreDatabase* TCoreSubItem::GetDatabase() const
{
    TCoreNamedItem* owner = GetOwnerItem();
    return owner ? owner->GetDatabase() : nullptr;
}

void TCoreField::Assign(const TCoreNamedItem& source)
{
    // The field's own properties need a field as the source; the common ones are copied below in
    // either case.
    if (auto* f = dynamic_cast<const TCoreField*>(&source)) {
        Size = f->Size;
        Precision = f->Precision;
        NotNull = f->NotNull;
        DefaultValue = f->DefaultValue;
        TypeName = f->TypeName;
        AutoIncrement = f->AutoIncrement;
        Unsigned = f->Unsigned;
        FieldType = f->FieldType;
        Charset = f->Charset;
        Collation = f->Collation;
        Domain = f->Domain;
        CharOctetLength = f->CharOctetLength;
        Increment = f->Increment;
        IsArray = f->IsArray;
        IsByteRef = f->IsByteRef;
        IsVector = f->IsVector;
        IsLongBlob = f->IsLongBlob;
        Seed = f->Seed;
        // Not among the published properties at the end, so code that copies by those would miss
        // it.
        HeldNumbers = f->HeldNumbers;
    }
    AssignNamedItem(source);
}

std::string TCoreField::GetTypeText() const
{
    // The name given by the server wins over the general name of the field type.
    std::string text = TypeName.empty() ? SQLFieldTypeToStr(FieldType) : TypeName;
    // A size is added only where the name carries no parenthesis: "varchar(20)" stays as it is,
    // while a plain "varchar" gets its suffix from Size and Precision.
    if (!text.empty() && text.find('(') == std::string::npos)
        text += GetFieldTypeSizeSuffix(FieldType, Size, Precision);
    return text;
}

std::string TCoreField::GetDDL() const
{
    TCoreDatabase* db = GetDatabase();
    std::string out = (db ? db->QuoteName(Name) : Name) + " " + GetTypeText();
    if (NotNull)
        out += " NOT NULL";
    if (!Charset.empty())
        out += " CHARACTER SET " + Charset;
    if (!Collation.empty())
        out += " COLLATE " + Collation;
    // The default value is written as it stands, so it must already be an SQL expression, with
    // quotes around a text value.
    if (!DefaultValue.empty())
        out += " DEFAULT " + DefaultValue;
    return out;
}

void TCoreIndexPart::Assign(const TCoreIndexPart& source)
{
    FieldName = source.FieldName;
    Cardinality = source.Cardinality;
    Desc = source.Desc;
    Index = source.Index;
}

TCoreIndexPart* TCoreIndexParts::Add() { return static_cast<TCoreIndexPart*>(&AddItem()); }

TCoreIndexPart* TCoreIndexParts::Insert(int index) { return static_cast<TCoreIndexPart*>(&InsertItem(index)); }

TCoreIndexPart* TCoreIndexParts::GetItem(int index) const
{
    // The range is checked here so that a bad index ends in an exception that names it.
    if (index < 0 || index >= Count())
        ListIndexError(index);
    return static_cast<TCoreIndexPart*>(&ItemAt(index));
}

void TCoreIndexParts::Assign(const TCoreIndexParts& source)
{
    // Without this test Clear would delete the parts that are about to be copied.
    if (&source == this)
        return;
    Clear();
    for (const TCoreIndexPart* part : source)
        Add()->Assign(*part);
}

// The order of the columns counts: (a, b) and (b, a) are different indexes. Field names are
// compared with case, and Cardinality and Index are ignored. Two empty lists are the same, so
// RemoveDuplicateIndexes has to look at the expression as well.
bool SameIndexParts(const TCoreIndexParts& a, const TCoreIndexParts& b, bool compareDesc)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i) {
        const TCoreIndexPart* pa = a.GetItem(i);
        const TCoreIndexPart* pb = b.GetItem(i);
        if (pa->FieldName != pb->FieldName || (compareDesc && pa->Desc != pb->Desc))
            return false;
    }
    return true;
}

void TCoreIndex::Assign(const TCoreNamedItem& source)
{
    if (auto* ix = dynamic_cast<const TCoreIndex*>(&source)) {
        Unique = ix->Unique;
        Primary = ix->Primary;
        IndexType = ix->IndexType;
        FilterCondition = ix->FilterCondition;
        FParts.Assign(ix->FParts);
    }
    AssignNamedItem(source);
}

// Ascending order is the default in SQL and not spelled out, so a part list reads like [a], [b]
// DESC. TCoreTable::GetDDL uses the same text for the primary key.
std::string TCoreIndex::GetColumnsText() const
{
    TCoreDatabase* db = GetDatabase();
    std::string out;
    for (const auto& part : FParts) {
        if (!out.empty())
            out += ", ";
        out += db ? db->QuoteName(part->FieldName) : part->FieldName;
        if (part->Desc)
            out += " DESC";
    }
    return out;
}

std::string TCoreIndex::GetDDL() const
{
    TCoreDatabase* db = GetDatabase();
    TCoreNamedItem* owner = GetOwnerItem();
    // An index without parts is one on an expression, and FilterCondition then holds that
    // expression: "lower(name)" ends up between the parentheses in place of columns. Where parts
    // exist, they are used.
    std::string columns = (!FilterCondition.empty() && FParts.Count() == 0) ? FilterCondition : GetColumnsText();
    return fmt::format("CREATE {}{}INDEX {} ON {}\r\n    ({});", Unique ? "UNIQUE " : "",
                       IndexType == sqlitClustered ? "CLUSTERED " : "", db ? db->QuoteName(Name) : Name,
                       owner ? owner->GetQualifiedName(true) : std::string(), columns);
}

void TCoreForeignKey::Assign(const TCoreNamedItem& source)
{
    if (auto* fk = dynamic_cast<const TCoreForeignKey*>(&source)) {
        KeyColumns.Assign(fk->KeyColumns);
        ForeignTableCatalog = fk->ForeignTableCatalog;
        ForeignTableName = fk->ForeignTableName;
        ForeignTableSchema = fk->ForeignTableSchema;
        ForeignKeyColumns.Assign(fk->ForeignKeyColumns);
        DeleteAction = fk->DeleteAction;
        UpdateAction = fk->UpdateAction;
        Deferrability = fk->Deferrability;
        ForeignPKName = fk->ForeignPKName;
    }
    AssignNamedItem(source);
}

// Gives the clause alone. ALTER TABLE and the constraint name are put around it by
// TCoreTable::GetDDL.
std::string TCoreForeignKey::GetDDL() const
{
    TCoreDatabase* db = GetDatabase();
    auto quote = [&](const std::string& n) { return db ? db->QuoteName(n) : n; };
    auto list = [&](const TStringList& names) {
        std::string out;
        for (const std::string& n : names)
            out += (out.empty() ? "" : ", ") + quote(n);
        return out;
    };
    std::string table;
    // The catalog is left out when it is the database the key itself belongs to. In a database
    // "sales" a reference to the catalog "sales" starts with the schema or the table, a reference
    // to "stock" with stock and a dot.
    if (!ForeignTableCatalog.empty() && (!db || ForeignTableCatalog != db->GetName()))
        table += quote(ForeignTableCatalog) + ".";
    if (!ForeignTableSchema.empty())
        table += quote(ForeignTableSchema) + ".";
    table += quote(ForeignTableName);
    // A reference without a column list means the primary key of the other table in SQL, so the
    // parentheses have to go as well.
    std::string refColumns = ForeignKeyColumns.Count() == 0 ? std::string() : "(" + list(ForeignKeyColumns) + ")";
    return fmt::format("FOREIGN KEY ({}) REFERENCES {}{}{}", list(KeyColumns), table, refColumns,
                       "\r\n    ON UPDATE " + ForeignKeyActionToStr(UpdateAction) + " ON DELETE " +
                           ForeignKeyActionToStr(DeleteAction));
}

// ---------------------------------------------------------------------------------------------
// Collections

TCoreNamedItemCollection::TCoreNamedItemCollection(TCoreDatabase* ownerDatabase, TCoreNamedItem* ownerItem,
                                                   ItemFactory factory)
    : FOwnerDatabase(ownerDatabase), FOwnerItem(ownerItem), FFactory(std::move(factory))
{
}

std::unique_ptr<TCollectionItem> TCoreNamedItemCollection::NewItem()
{
    // An item handed over by Add waits in FPending and goes in first; otherwise the factory makes
    // one of the class that belongs to this list.
    std::unique_ptr<TCoreNamedItem> item = FPending ? std::move(FPending) : FFactory();
    if (!item)
        throw Exception(GetNamedString("sNoCollectionItem", "A collection item could not be created"));
    // An item handed over also gets a new id here, so an id it had before is lost.
    item->FId = NextCoreItemId();
    return item;
}

TCoreNamedItem* TCoreNamedItemCollection::Add() { return static_cast<TCoreNamedItem*>(&AddItem()); }

TCoreNamedItem* TCoreNamedItemCollection::Insert(int index)
{
    return static_cast<TCoreNamedItem*>(&InsertItem(index));
}

// The list takes ownership of the item. It is passed through FPending because AddItem has no
// parameter for it and gets its item from NewItem.
TCoreNamedItem* TCoreNamedItemCollection::Add(std::unique_ptr<TCoreNamedItem> item)
{
    // A null must be stopped here: NewItem would find FPending empty and quietly add a fresh item
    // from the factory.
    if (!item)
        throw Exception(GetNamedString("sNoCollectionItem", "A collection item could not be created"));
    FPending = std::move(item);
    try {
        return static_cast<TCoreNamedItem*>(&AddItem());
    } catch (...) {
        // If AddItem failed before NewItem took the item, it would still be waiting and the next
        // plain Add would insert it.
        FPending.reset();
        throw;
    }
}

TCoreNamedItem* TCoreNamedItemCollection::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        ListIndexError(index);
    return static_cast<TCoreNamedItem*>(&ItemAt(index));
}

// Searches from the start and returns the first match, or -1. With schemas in use an empty
// nameSpace matches just the items without a schema, so "Orders" does not find dbo.Orders;
// FindSourceObject is there for that.
int TCoreNamedItemCollection::IndexOfName(const std::string& name, const std::string& nameSpace) const
{
    TCoreDatabase* db = GetDatabase();
    const TNameCase rule = NameCase();
    // Where no database is known, the schema counts, so that items of two schemas are not mixed
    // up.
    bool usesSchemas = db ? db->GetUsesSchemas() : true;
    for (int i = 0; i < Count(); ++i) {
        const TCoreNamedItem& item = *GetItem(i);
        if (SameObjectName(item.Name, name, rule) && (!usesSchemas || SameObjectName(item.NameSpace, nameSpace, rule)))
            return i;
    }
    return -1;
}

TCoreNamedItem* TCoreNamedItemCollection::FindByName(const std::string& name, const std::string& nameSpace) const
{
    int i = IndexOfName(name, nameSpace);
    return i < 0 ? nullptr : GetItem(i);
}

namespace {

// The one item of that name in any schema; none where several are.
TCoreNamedItem* UniqueObjectNamed(const TCoreNamedItemCollection& items, const std::string& object, TNameCase rule)
{
    TCoreNamedItem* found = nullptr;
    for (TCoreNamedItem* item : items)
        if (SameObjectName(item->Name, object, rule)) {
            // A second hit makes the name ambiguous, and guessing one of them could read the wrong
            // table.
            if (found)
                return nullptr;
            found = item;
        }
    return found;
}

} // namespace

// Notes the position of each name once, so that many lookups need no walk through the whole list.
// The index holds positions and not the items themselves, so it is valid only while the list keeps
// its items, their order and their names.
TNameIndex::TNameIndex(const TCoreNamedItemCollection& items) : FItems(items), FCount(items.Count())
{
    const TCoreDatabase* db = items.GetDatabase();
    FRule = items.NameCase();
    FUsesSchemas = db ? db->GetUsesSchemas() : true;
    for (int i = 0; i < items.Count(); ++i) {
        TCoreNamedItem* item = items.GetItem(i);
        if (!IsAsciiText(item->Name) || !IsAsciiText(item->NameSpace)) {
            FOthers.push_back(i); // compared one by one: such a name may read as an ASCII one
            continue;
        }
        FFirst.emplace(Key(item->Name, item->NameSpace), i); // the first of alike names
        // The same name without its schema. dbo.Orders and hr.Orders share this key, so the second
        // one turns the position into -1, which FindSourceObject reads as several.
        auto [it, added] = FByObject.emplace(Key(item->Name, {}), i);
        if (!added)
            it->second = -1;
    }
}

// ASCII names are alike as SameObjectName compares them: letter for letter, A-Z as a-z unless
// case counts.
std::string TNameIndex::Key(std::string_view name, std::string_view nameSpace) const
{
    // The length in front keeps name and schema apart: "ab" in schema "c" gives "2:abc" and "a" in
    // schema "bc" gives "1:abc". Without it both would be the same key.
    std::string key = std::to_string(name.size()) + ":";
    // The schema stays out of the key where the database does not use schemas, just as IndexOfName
    // ignores it then.
    for (std::string_view part : {name, FUsesSchemas ? nameSpace : std::string_view()})
        for (char c : part)
            key += FRule == TNameCase::Exact ? c : static_cast<char>(FoldChar(static_cast<unsigned char>(c)));
    return key;
}

TCoreNamedItem* TNameIndex::FindByName(const std::string& name, const std::string& nameSpace) const
{
    // The keys cover ASCII alone, so any other name takes the slow way through the list.
    if (!IsAsciiText(name) || !IsAsciiText(nameSpace))
        return FItems.FindByName(name, nameSpace);
    const auto it = FFirst.find(Key(name, nameSpace));
    // FCount stands for not found. It lies beyond every position, so the loop below then looks at
    // all the names outside the keys.
    const int first = it == FFirst.end() ? FCount : it->second;
    // An item beyond ASCII before it may be the first of the name.
    for (const int i : FOthers) {
        // The constructor filled FOthers in list order, so its positions rise and the loop can
        // stop at the first match already known. The result is thereby the same item as a search
        // from the start would give.
        if (i >= first)
            break;
        TCoreNamedItem* item = FItems.GetItem(i);
        if (SameObjectName(item->Name, name, FRule) && (!FUsesSchemas || SameObjectName(item->NameSpace, nameSpace, FRule)))
            return item;
    }
    return first < FCount ? FItems.GetItem(first) : nullptr;
}

TCoreNamedItem* TNameIndex::FindByQualifiedName(const std::string& text) const
{
    // Names of fields, indexes and keys are not split at a dot, as in
    // TCoreSubItemCollection::FindByQualifiedName. Lists of both sorts can be indexed, hence the
    // test on the class.
    if (dynamic_cast<const TCoreSubItemCollection*>(&FItems))
        return FindByName(text, {});
    TCoreDatabase* db = FItems.GetDatabase();
    // With schemas "dbo.Orders" is looked up as Orders in dbo; without them the dot is a part of
    // the name.
    if (db && db->GetUsesSchemas())
        return FindByName(ExtractObjectPart(text), ExtractSchemaPart(text));
    return FindByName(text, {});
}

// Takes the qualified name first and then, if the text has no schema, the one object of that name
// in any schema. "Orders" thus finds dbo.Orders as long as no other schema has an Orders.
TCoreNamedItem* TNameIndex::FindSourceObject(const std::string& name) const
{
    if (TCoreNamedItem* item = FindByQualifiedName(name))
        return item;
    TCoreDatabase* db = FItems.GetDatabase();
    // A schema that was written down is binding: if "hr.Orders" is missing, dbo.Orders must not be
    // taken in its place.
    if (!db || !db->GetUsesSchemas() || !ExtractSchemaPart(name).empty())
        return nullptr;
    const std::string object = ExtractObjectPart(name);
    if (!IsAsciiText(object))
        return UniqueObjectNamed(FItems, object, FRule);
    const auto it = FByObject.find(Key(object, {}));
    TCoreNamedItem* found = nullptr;
    if (it != FByObject.end()) {
        if (it->second < 0)
            return nullptr; // several
        found = FItems.GetItem(it->second);
    }
    // These names are missing from FByObject, so one of them may be the only match or a second one
    // that makes the name ambiguous.
    for (const int i : FOthers) {
        TCoreNamedItem* item = FItems.GetItem(i);
        if (SameObjectName(item->Name, object, FRule)) {
            if (found)
                return nullptr;
            found = item;
        }
    }
    return found;
}

// Looks through this list alone and not into the lists of its items; TCoreDatabase::FindItemByID
// does that.
TCoreNamedItem* TCoreNamedItemCollection::FindByID(std::int64_t id) const
{
    for (TCoreNamedItem* item : *this)
        if (item->Id() == id)
            return item;
    return nullptr;
}

TCoreNamedItem* TCoreNamedItemCollection::FindByQualifiedName(const std::string& text) const
{
    TCoreDatabase* db = GetDatabase();
    if (db && db->GetUsesSchemas())
        return FindByName(ExtractObjectPart(text), ExtractSchemaPart(text));
    return FindByName(text, {});
}

TCoreDatabase* TCoreNamedItemCollection::GetDatabase() const { return FOwnerDatabase; }

bool TCoreNamedItemCollection::NamesCaseSensitive() const
{
    const TCoreDatabase* db = GetDatabase();
    // A list without a database compares names exactly, so that two names differing in case are
    // not taken for one.
    return db ? db->GetCaseSensitiveNames() : true;
}

// Builds on NamesCaseSensitive, which sub-item lists answer differently, so the columns of a table
// may follow another rule than the tables.
TNameCase TCoreNamedItemCollection::NameCase() const
{
    if (NamesCaseSensitive())
        return TNameCase::Exact;
    const TCoreDatabase* db = GetDatabase();
    return db && db->GetNamesFoldAsciiOnly() ? TNameCase::AsciiBlind : TNameCase::Blind;
}

// Goes through the same steps as TNameIndex::FindSourceObject, but walks the list instead of using
// an index. A change to the rule belongs in both, or the same name could find different objects.
TCoreNamedItem* FindSourceObject(const TCoreNamedItemCollection& items, const std::string& name)
{
    if (TCoreNamedItem* item = items.FindByQualifiedName(name))
        return item;
    TCoreDatabase* db = items.GetDatabase();
    if (!db || !db->GetUsesSchemas() || !ExtractSchemaPart(name).empty())
        return nullptr;
    return UniqueObjectNamed(items, ExtractObjectPart(name), items.NameCase());
}

// Reads the items in full, through the database if it owns the list and otherwise through the
// owning item. A list with neither cannot be read.
void TCoreNamedItemCollection::Refresh()
{
    if (FOwnerDatabase)
        FOwnerDatabase->RefreshCollection(*this, false);
    else if (FOwnerItem)
        FOwnerItem->RefreshCollection(*this, false);
    else
        throw Exception(GetNamedString("sListWithoutOwner", "A list without owner cannot be read"));
    // Set after the refresh has returned, so an exception does not mark a half-read list as
    // loaded.
    FLoaded = true;
}

void TCoreNamedItemCollection::RefreshNames()
{
    if (FOwnerDatabase)
        FOwnerDatabase->RefreshCollection(*this, true);
    else if (FOwnerItem)
        FOwnerItem->RefreshCollection(*this, true);
    else
        throw Exception(GetNamedString("sListWithoutOwner", "A list without owner cannot be read"));
    // A flag separate from FLoaded: with the names alone, the details of the items are still to be
    // read.
    FNamesLoaded = true;
}

void TCoreNamedItemCollection::Assign(const TCoreNamedItemCollection& source)
{
    // Assigning a list to itself would otherwise clear the items before they are copied.
    if (&source == this)
        return;
    Clear();
    // The new items come from this list's own factory and then take over the values. Source and
    // target may thus belong to different kinds of database, and each item copies what fits its
    // class.
    for (const TCoreNamedItem* item : source)
        Add()->Assign(*item);
}

TCoreNamedItem* TCoreSubItemCollection::FindByQualifiedName(const std::string& text) const
{
    // A dot in a column name is part of the name and does not separate a schema.
    return FindByName(text, {});
}

TCoreDatabase* TCoreSubItemCollection::GetDatabase() const
{
    // The list knows its owner item only, so the database is asked for anew on each call and
    // follows the owner.
    return OwnerItem() ? OwnerItem()->GetDatabase() : nullptr;
}

bool TCoreSubItemCollection::NamesCaseSensitive() const
{
    const TCoreDatabase* db = GetDatabase();
    return db ? db->GetCaseSensitiveSubItemNames() : true;
}

std::string TCoreFields::GetNamesText() const
{
    std::string out;
    for (TCoreField* f : *this) {
        if (!out.empty())
            out += ", ";
        // The names are joined without quotes, so the text is not fit for a statement where names
        // need them; QuoteNameList is there for that.
        out += f->Name;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Tables and views

TCoreTable::TCoreTable() = default;
TCoreTable::~TCoreTable() = default;

std::unique_ptr<TCoreFields> TCoreTable::CreateFields() { return std::make_unique<TCoreFields>(this); }
std::unique_ptr<TCoreIndexes> TCoreTable::CreateIndexes() { return std::make_unique<TCoreIndexes>(this); }
std::unique_ptr<TCoreForeignKeys> TCoreTable::CreateForeignKeys() { return std::make_unique<TCoreForeignKeys>(this); }

// The list is created on first use, even through a const table. That first call changes the table,
// which matters where threads share it. The reference stays good as long as FFields is not
// replaced.
TCoreFields& TCoreTable::Fields() const
{
    if (!FFields)
        FFields = const_cast<TCoreTable*>(this)->CreateFields();
    return *FFields;
}

TCoreIndexes& TCoreTable::Indexes() const
{
    if (!FIndexes)
        FIndexes = const_cast<TCoreTable*>(this)->CreateIndexes();
    return *FIndexes;
}

TCoreForeignKeys& TCoreTable::ForeignKeys() const
{
    if (!FForeignKeys)
        FForeignKeys = const_cast<TCoreTable*>(this)->CreateForeignKeys();
    return *FForeignKeys;
}

void TCoreTable::Assign(const TCoreNamedItem& source)
{
    if (auto* t = dynamic_cast<const TCoreTable*>(&source)) {
        // Both sides go through the getters, so a list not yet used is created empty and a missing
        // source list empties the target.
        Fields().Assign(t->Fields());
        Indexes().Assign(t->Indexes());
        ForeignKeys().Assign(t->ForeignKeys());
    }
    AssignNamedItem(source);
}

// Puts the statements in an order that can be run from top to bottom: the table, its primary key,
// the other indexes and last the foreign keys. A key that refers to its own table thus finds the
// primary key in place.
std::string TCoreTable::GetDDL() const
{
    const std::string table = GetQualifiedName(true);
    auto quotedName = [&](const TCoreNamedItem& item) { return item.GetQualifiedName(true); };
    auto alterTable = [&](const TCoreNamedItem& item, const std::string& clause) {
        // Without a name the CONSTRAINT part is left out, and the server picks a name itself.
        if (item.Name.empty())
            return fmt::format("ALTER TABLE {}\r\n    ADD {};", table, clause);
        return fmt::format("ALTER TABLE {}\r\n    ADD CONSTRAINT {}\r\n    {};", table, quotedName(item), clause);
    };

    std::string columns;
    for (TCoreField* f : Fields()) {
        if (!columns.empty())
            columns += ",\r\n";
        columns += "    " + f->GetDDL();
    }
    std::string out = fmt::format("CREATE TABLE {}(\r\n{}\r\n);", table, columns);

    std::string indexes;
    const TCoreIndex* primary = nullptr;
    for (TCoreIndex* ix : Indexes()) {
        // The primary key is not written as CREATE INDEX but as a constraint, so it is set aside
        // here.
        if (ix->Primary) {
            primary = ix;
            continue;
        }
        if (!indexes.empty())
            indexes += "\r\n\r\n";
        indexes += ix->GetDDL();
    }

    std::string keys;
    for (TCoreForeignKey* fk : ForeignKeys()) {
        if (!keys.empty())
            keys += "\r\n\r\n";
        // The key gives just its FOREIGN KEY clause, which alterTable completes to a statement.
        keys += alterTable(*fk, fk->GetDDL());
    }

    if (primary)
        out += "\r\n\r\n" + alterTable(*primary, fmt::format("PRIMARY KEY ({})", primary->GetColumnsText()));
    if (!indexes.empty())
        out += "\r\n\r\n" + indexes;
    if (!keys.empty())
        out += "\r\n\r\n" + keys;
    return out;
}

// Compares each index with those behind it and keeps one of every group with the same columns in
// the same order; direction is ignored. A primary key wins over a unique index and a unique index
// over a plain one, and between equals the earlier stays.
void TCoreTable::RemoveDuplicateIndexes()
{
    TCoreIndexes& list = Indexes();
    // A keeper without a name takes that of the index it replaces. It must run before Delete,
    // which destroys the dropped index.
    auto takeName = [](TCoreIndex* keeper, const TCoreIndex* dropped) {
        if (keeper->Name.empty())
            keeper->Name = dropped->Name;
    };
    int i = 0;
    while (i < list.Count()) {
        bool restart = false;
        int j = i + 1;
        while (j < list.Count()) {
            TCoreIndex* a = list.GetItem(i);
            TCoreIndex* b = list.GetItem(j);
            // Indexes on expressions have no parts: only the same expression makes them alike.
            bool same = SameIndexParts(a->Parts(), b->Parts(), false) &&
                        (a->Parts().Count() > 0 || a->FilterCondition == b->FilterCondition);
            if (!same) {
                // j moves on only past an index that stays. After a deletion the next one has slid
                // into place j.
                ++j;
                continue;
            }
            bool keepFirst;
            if (a->Primary)
                keepFirst = true;
            else if (b->Primary)
                keepFirst = false;
            else if (a->Unique)
                keepFirst = true;
            else if (b->Unique)
                keepFirst = false;
            else {
                list.Delete(j); // plain duplicates: the first stays, no name carried
                continue;
            }
            if (keepFirst) {
                takeName(a, b);
                list.Delete(j);
            } else {
                takeName(b, a);
                // The better index stands further back, so the one at i goes and all later ones
                // move up. The position i then holds an index not yet compared and is gone through
                // again. With plain, primary and unique on the same column, the plain one falls
                // first, then the primary at position 0 removes the unique one.
                list.Delete(i);
                restart = true;
                break;
            }
        }
        if (!restart)
            ++i;
    }
}

TCoreView::TCoreView() = default;
TCoreView::~TCoreView() = default;

std::unique_ptr<TCoreFields> TCoreView::CreateFields() { return std::make_unique<TCoreFields>(this); }

TCoreFields& TCoreView::Fields() const
{
    if (!FFields)
        FFields = const_cast<TCoreView*>(this)->CreateFields();
    return *FFields;
}

void TCoreView::Assign(const TCoreNamedItem& source)
{
    AssignNamedItem(source);
    // Fields are the one list a view owns, so nothing else has to be copied here.
    if (auto* v = dynamic_cast<const TCoreView*>(&source))
        Fields().Assign(v->Fields());
}

// ---------------------------------------------------------------------------------------------
// Data types

void TDataTypeInfo::Assign(const TDataTypeInfo& source)
{
    TypeName = source.TypeName;
    SQLFieldType = source.SQLFieldType;
}

TDataTypeInfo* TDataTypeInfoCollection::Add() { return static_cast<TDataTypeInfo*>(&AddItem()); }

TDataTypeInfo* TDataTypeInfoCollection::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        ListIndexError(index);
    return static_cast<TDataTypeInfo*>(&ItemAt(index));
}

TDataTypeInfo* TDataTypeInfoCollection::FindByName(const std::string& name) const
{
    // Type names are compared without case whatever the kind of database, so "NUMBER" and "number"
    // are one type.
    for (TDataTypeInfo* item : *this)
        if (SameObjectName(item->TypeName, name, false))
            return item;
    return nullptr;
}

// Adds a type once. A second call for the same name changes nothing, except that it fills in a
// field type still unknown: after "money" with sqlftUnknown, a call for "MONEY" with a known type
// sets that type and leaves the spelling "money".
void TDataTypeInfoCollection::AddType(const std::string& name, TSQLFieldType fieldType)
{
    if (TDataTypeInfo* known = FindByName(name)) {
        if (known->SQLFieldType == sqlftUnknown)
            known->SQLFieldType = fieldType;
        return;
    }
    TDataTypeInfo* info = Add();
    info->TypeName = name;
    info->SQLFieldType = fieldType;
}

// ---------------------------------------------------------------------------------------------
// The database

TCoreDatabase::TCoreDatabase() = default;

TCoreDatabase::~TCoreDatabase()
{
    // Items first: their destructors may still ask their collection's owner.
    FTables.reset();
    FViews.reset();
}

std::unique_ptr<TCoreTables> TCoreDatabase::CreateTables() { return std::make_unique<TCoreTables>(this); }
std::unique_ptr<TCoreViews> TCoreDatabase::CreateViews() { return std::make_unique<TCoreViews>(this); }

TCoreTables& TCoreDatabase::Tables() const
{
    if (!FTables)
        FTables = const_cast<TCoreDatabase*>(this)->CreateTables();
    return *FTables;
}

TCoreViews& TCoreDatabase::Views() const
{
    if (!FViews)
        FViews = const_cast<TCoreDatabase*>(this)->CreateViews();
    return *FViews;
}

bool TCoreDatabase::Disconnect()
{
    bool result = DoDisconnect();
    // The metadata goes even if DoDisconnect returned false, while an exception from it leaves the
    // metadata in place.
    ClearMetadata();
    return result;
}

// The numbers are values of TServerKind, compared in IsOneOf.
bool TCoreDatabase::GetCaseSensitiveNames() const { return IsOneOf(ServerKind, {1, 3, 4, 6, 9, 10}); }
bool TCoreDatabase::GetUsesSchemas() const { return IsOneOf(ServerKind, {1, 3, 6, 9}); }

// A zero character means that names of this kind are not quoted at all; QuoteName and UnquoteName
// then return them unchanged.
char TCoreDatabase::GetOpenQuote() const
{
    switch (ServerKind) {
    case skMsSql:
    case skAccess: return '[';
    case skMySql: return '`';
    case skOracle: return '"';
    default: return '\0';
    }
}

// Has to cover the same kinds as GetOpenQuote, because a zero on either side switches quoting off.
char TCoreDatabase::GetCloseQuote() const
{
    switch (ServerKind) {
    case skMsSql:
    case skAccess: return ']';
    case skMySql: return '`';
    case skOracle: return '"';
    default: return '\0';
    }
}

bool TCoreDatabase::GetCapabilityFlag() const { return !IsOneOf(ServerKind, {2, 7, 8}); }
bool TCoreDatabase::SupportsForwardOnlyCursor() const { return IsOneOf(ServerKind, {1, 3, 4, 9, 10}); }

std::string TCoreDatabase::ErrorText(const std::exception& error) const
{
    const char* what = error.what();
    // An exception may carry an empty text, and the user would then see an empty message.
    return what && *what ? std::string(what) : std::string("Unknown error");
}
bool TCoreDatabase::SupportsForeignKeys() const { return ServerKind != skGenesis; }

bool TCoreDatabase::IsPrimaryKeyIndexName(const std::string& name) const
{
    // MySQL names every primary key index "PRIMARY"; taking that name over would make the
    // destination's constraint names collide, so it counts as well as "primarykey".
    if (ServerKind == skMySql || ServerKind == skAccess)
        return SameTextAscii(name, "primary") || SameTextAscii(name, "primarykey");
    return false;
}

bool TCoreDatabase::IsSystemSchema(const std::string& schema) const
{
    // The schema is compared with case, so "SYS" is not taken for the system schema.
    return ServerKind == skMsSql && (schema == "INFORMATION_SCHEMA" || schema == "sys");
}

std::string TCoreDatabase::QuoteName(const std::string& name) const
{
    return QuoteIdentifier(name, GetOpenQuote(), GetCloseQuote());
}

std::string TCoreDatabase::UnquoteName(const std::string& name) const
{
    char open = GetOpenQuote(), close = GetCloseQuote();
    // Checked here because the function below reads a zero closing character as the same as the
    // opening one and not as no quotes.
    if (open == '\0' || close == '\0')
        return name;
    // The namespace has to be written out, since the plain name would find this method, which
    // takes one argument.
    return orvex::UnquoteName(name, open, close);
}

// Schema and name are quoted apart: dbo and Orders give [dbo].[Orders], while quoting the joined
// text would make it a single name with a dot in it. The schema is dropped where the database does
// not use schemas.
std::string TCoreDatabase::BuildQualifiedName(const std::string& name, const std::string& schema, bool quote) const
{
    std::string out;
    if (GetUsesSchemas() && !schema.empty())
        out = (quote ? QuoteName(schema) : schema) + ".";
    return out + (quote ? QuoteName(name) : name);
}

std::string TCoreDatabase::QuoteQualifiedName(const std::string& name) const
{
    // Without schemas a dot belongs to the name and has to end up inside the quotes.
    if (GetUsesSchemas())
        return BuildQualifiedName(ExtractObjectPart(name), ExtractSchemaPart(name), true);
    return QuoteName(name);
}

// Copies what is needed to connect, credentials included, but no metadata; AssignMetadataTo does
// that. A null target is ignored.
void TCoreDatabase::AssignConnectionTo(TCoreDatabase* target) const
{
    if (!target)
        return;
    target->SetName(GetName());
    target->Login = Login;
    target->Password = Password;
    target->ShowSystemObjects = ShowSystemObjects;
    target->ConnectionTimeout = ConnectionTimeout;
    target->CommandTimeout = CommandTimeout;
    target->IsolationLevel = IsolationLevel;
    target->UseTransaction = UseTransaction;
    target->ServerKind = ServerKind;
    auto* from = dynamic_cast<const ISSHCore*>(this);
    auto* to = dynamic_cast<ISSHCore*>(target);
    // SSH settings are copied when both databases have them; otherwise the target keeps its own.
    if (from && to)
        SSHCoreAssign(*from, *to);
}

// Replaces both lists of the target. The names of used schemas, the data types and the warnings
// are not passed on.
void TCoreDatabase::AssignMetadataTo(TCoreDatabase& target) const
{
    target.Tables().Assign(Tables());
    target.Views().Assign(Views());
}

void TCoreDatabase::RefreshCollection(TCoreNamedItemCollection& collection, bool namesOnly)
{
    collection.Clear();
    const TRefreshCollectionProvider* provider = GetRefreshProviderClass(collection);
    if (!provider)
        throw Exception(FormatNamedString("sNoRefreshProvider", "No way to read this list of '%s'",
                                          MaskConnectionStringPasswords(GetName()))); // a source's name may be a connection string
    // The null says that the list belongs to the database itself and to no item.
    provider->Refresh(*this, nullptr, namesOnly, collection);
    // Notes the schemas met, each once, also when only names are read. Tables and views add to the
    // same list, which grows until ClearMetadata empties it.
    for (TCoreNamedItem* item : collection)
        if (!item->NameSpace.empty() &&
            std::find(FUsedSchemaNames.begin(), FUsedSchemaNames.end(), item->NameSpace) == FUsedSchemaNames.end())
            FUsedSchemaNames.Add(item->NameSpace);
    // With names alone no fields were asked for, so an empty field list says nothing and must not
    // raise a warning.
    if (namesOnly)
        return;
    // After a full read, an item that can have fields but shows none gets a warning, and the
    // refresh goes on.
    for (TCoreNamedItem* item : collection)
        if (auto* source = dynamic_cast<ICoreFieldsSource*>(item); source && source->GetFields().Count() == 0)
            AddWarning(cwNoFields, item->Name, item->NameSpace, {});
}

// Empties the lists but keeps the list objects, so references from Tables() and Views() stay good
// while pointers to single items do not. Lists not yet created are not made just to be cleared.
void TCoreDatabase::ClearMetadata()
{
    if (FTables)
        FTables->Clear();
    if (FViews)
        FViews->Clear();
    FUsedSchemaNames.Clear();
    FDataTypes.Clear();
    FWarnings.clear();
}

// Looks at views, then tables, then the fields, indexes and foreign keys of each table. It
// searches what is already in memory and reads nothing from the server.
TCoreNamedItem* TCoreDatabase::FindItemByID(std::int64_t id) const
{
    if (TCoreNamedItem* v = Views().FindByID(id))
        return v;
    if (TCoreNamedItem* t = Tables().FindByID(id))
        return t;
    for (TCoreTable* t : Tables()) {
        if (TCoreNamedItem* f = t->Fields().FindByID(id))
            return f;
        if (TCoreNamedItem* ix = t->Indexes().FindByID(id))
            return ix;
        if (TCoreNamedItem* fk = t->ForeignKeys().FindByID(id))
            return fk;
    }
    return nullptr;
}

void TCoreDatabase::RemoveDuplicateIndexes()
{
    for (TCoreTable* t : Tables())
        t->RemoveDuplicateIndexes();
}

// Turns the type name of a column into a field type and then tidies up size, default value and
// auto-increment by the kind of server. The order counts: the later steps look at the type set by
// the earlier ones, and the check of the sizes needs the final type.
void TCoreDatabase::DeriveFieldType(TCoreNamedItem* owner, TCoreField& field)
{
    const std::string t = AsciiLower(field.TypeName);
    auto begins = [&](std::string_view s) { return BeginsWith(t, s); };
    auto has = [&](std::string_view s) { return Contains(t, s); };

    // Stays empty when no name below matches, which leaves the field type the caller had set.
    std::optional<TSQLFieldType> type;
    // Prefix tests also take names with a length, such as varchar(20), while short names such as
    // time are compared whole. The first match wins. For the intervals the word after the first
    // unit decides: "interval day to second" has neither hour nor minute in it and so becomes
    // sqlftIntervalDayToSecond.
    if (begins("nchar"))
        type = sqlftWChar;
    else if (begins("char") || begins("bpchar"))
        type = sqlftChar;
    else if (begins("varchar"))
        type = sqlftVarchar;
    else if (begins("nvarchar"))
        type = sqlftWVarchar;
    else if (begins("timestamp"))
        type = sqlftTimestamp;
    else if (begins("text"))
        type = sqlftLongvarchar;
    else if (begins("ntext"))
        type = sqlftWLongvarchar;
    else if (begins("sysname"))
        type = sqlftVarchar;
    else if (begins("uniqueidentifier"))
        type = sqlftGUID;
    else if (begins("sql_variant") && ServerKind == skMsSql) {
        // On other kinds of server the name matches nothing, and type and size stay as they were.
        type = sqlftBinary;
        field.Size = 8000;
    } else if (t == "blob" || begins("blob ") || begins("bytea"))
        type = sqlftLongvarbinary;
    else if (t == "xmltype" || t == "sys.xmltype" || t == "xml")
        type = sqlftXml;
    else if (begins("datetime") || begins("smalldatetime"))
        type = sqlftDatetime;
    else if (t == "date")
        type = sqlftDate;
    else if (t == "time")
        type = sqlftTime;
    else if (t == "bigint")
        type = sqlftBigint;
    else if (begins("interval month"))
        type = sqlftIntervalMonth;
    else if (begins("interval year"))
        type = has("month") ? sqlftIntervalYearToMonth : sqlftIntervalYear;
    else if (begins("interval day"))
        type = has("hour")     ? sqlftIntervalDayToHour
               : has("minute") ? sqlftIntervalDayToMinute
               : has("second") ? sqlftIntervalDayToSecond
                               : sqlftIntervalDay;
    else if (begins("interval hour"))
        type = has("minute") ? sqlftIntervalHourToMinute : has("second") ? sqlftIntervalHourToSecond : sqlftIntervalHour;
    else if (begins("interval minute"))
        type = has("second") ? sqlftIntervalMinuteToSecond : sqlftIntervalMinute;
    else if (begins("interval second"))
        type = sqlftIntervalSecond;
    else if (begins("varbinary(max)"))
        type = sqlftVarbinaryMax;
    if (type)
        field.FieldType = *type;

    if (ServerKind == skMsSql) {
        // The server adds the word to the type name, as in "int identity"; the blank in front
        // keeps it from matching inside another word.
        if (has(" identity"))
            field.AutoIncrement = true;
        if (field.FieldType == sqlftTimestamp && field.Size == 0)
            field.FieldType = sqlftDatetime;
        if (!field.DefaultValue.empty()) {
            // Trimming has to come first, or UnquoteName would not find the parentheses at the
            // ends. One pair is taken off: " ((0)) " becomes "((0))" and then "(0)".
            std::string d = TrimTrailingChars(TrimLeadingChars(field.DefaultValue, "\r\n "), "\r\n ");
            d = orvex::UnquoteName(d, '(', ')');
            std::string lower = AsciiLower(d);
            // Lower-casing ASCII letters keeps the length, so a position in lower also holds in d.
            // A default object comes as its whole statement: in "create default zero as 0" the
            // word is found at 19, and from 23 on "0" is left.
            std::size_t as = lower.find(" as ");
            if (Contains(lower, "create default ") && as != std::string::npos)
                d = d.substr(as + 4);
            field.DefaultValue = d;
        }
        // With skMsSql a variable-length type without a size is taken as the max type. It goes by
        // the field type and not by the name, so a sysname column of size 0 becomes
        // sqlftVarcharMax too.
        if (field.FieldType == sqlftWVarchar && field.Size == 0)
            field.FieldType = sqlftNVarcharMax;
        else if (field.FieldType == sqlftVarchar && field.Size == 0)
            field.FieldType = sqlftVarcharMax;
        else if (field.FieldType == sqlftVarbinary && field.Size == 0)
            field.FieldType = sqlftVarbinaryMax;
    }

    // PostgreSQL fills a serial column from a sequence, which shows as a default value starting
    // with nextval.
    if (ServerKind == skPostgreSql && StartsWithStr("nextval", field.DefaultValue, false))
        field.AutoIncrement = true;

    // A column that takes no nulls cannot have NULL as its default, and GetDDL would write NOT
    // NULL together with DEFAULT NULL.
    if (field.NotNull && SameTextAscii(field.DefaultValue, "NULL"))
        field.DefaultValue.clear();

    if (field.FieldType != sqlftUnknown) {
        // Drops a size the type does not take, so that GetTypeText does not work with it. Integer
        // types and GUIDs may keep theirs.
        if (field.Size != 0 && !IsSizedFieldType(field.FieldType) && !IsIntegerFieldType(field.FieldType) &&
            field.FieldType != sqlftGUID)
            field.Size = 0;
        if (field.Precision != 0 && !IsScaledFieldType(field.FieldType))
            field.Precision = 0;
    } else {
        // Size and precision are left alone, since nobody knows whether the type takes them. The
        // warning names the field and its owner, or empty texts where there is no owner.
        AddWarning(cwUnknownFieldType, owner ? owner->Name : std::string(), owner ? owner->NameSpace : std::string(),
                   field.Name);
    }
}

void TCoreDatabase::AddWarning(int code, const std::string& objectName, const std::string& schema,
                               const std::string& fieldName)
{
    auto w = std::make_unique<TCoreWarningMessage>();
    w->Code = code;
    w->ObjectName = objectName;
    w->SchemaName = schema;
    w->FieldName = fieldName;
    // The message lives on the heap, so a pointer from GetWarning stays good when the vector
    // grows. ClearMetadata ends its life.
    FWarnings.push_back(std::move(w));
}

const TCoreWarningMessage* TCoreDatabase::GetWarning(int index) const
{
    // Unlike the GetItem methods, an index out of range gives null here and no exception.
    if (index < 0 || index >= WarningCount())
        return nullptr;
    return FWarnings[static_cast<std::size_t>(index)].get();
}

// The default for kinds that cannot list their databases: the caller gets an empty list and not
// its old content.
void TCoreDatabase::GetDatabaseNames(TStringList& list) { list.Clear(); }

// Throws unless a derived class knows how to create a database.
void TCoreDatabase::CreateDatabase()
{
    throw Exception(FormatNamedString("sCreateDatabaseNotSupported",
                                      "Creating the database '%s' is not supported by this kind of database", GetName()));
}

} // namespace orvex

// ---------------------------------------------------------------------------------------------
// Published properties

namespace orvex {

// Properties made available under a text name. Lists inside an item go through a lambda and its
// getter, which creates them if needed. The database's name uses its getter and setter, and
// ServerVersion has a getter alone. Ids are not among the properties.
ORVEX_PUBLISHED(TCoreNamedItem,
    .Prop("Name", &TCoreNamedItem::Name)
    .Prop("NameSpace", &TCoreNamedItem::NameSpace)
    .Prop("System", &TCoreNamedItem::System)
    .Prop("Comment", &TCoreNamedItem::Comment)
    .Prop("Catalog", &TCoreNamedItem::Catalog))

ORVEX_PUBLISHED(TCoreSubItem, )

ORVEX_PUBLISHED(TCoreField,
    .Prop("Size", &TCoreField::Size)
    .Prop("Precision", &TCoreField::Precision)
    .Prop("NotNull", &TCoreField::NotNull)
    .Prop("DefaultValue", &TCoreField::DefaultValue)
    .Prop("TypeName", &TCoreField::TypeName)
    .Prop("AutoIncrement", &TCoreField::AutoIncrement)
    .Prop("Unsigned", &TCoreField::Unsigned)
    .Prop("FieldType", &TCoreField::FieldType)
    .Prop("Charset", &TCoreField::Charset)
    .Prop("Collation", &TCoreField::Collation)
    .Prop("Domain", &TCoreField::Domain)
    .Prop("CharOctetLength", &TCoreField::CharOctetLength)
    .Prop("Increment", &TCoreField::Increment)
    .Prop("IsArray", &TCoreField::IsArray)
    .Prop("IsByteRef", &TCoreField::IsByteRef)
    .Prop("IsVector", &TCoreField::IsVector)
    .Prop("IsLongBlob", &TCoreField::IsLongBlob)
    .Prop("Seed", &TCoreField::Seed))

ORVEX_PUBLISHED(TCoreIndexPart,
    .Prop("FieldName", &TCoreIndexPart::FieldName)
    .Prop("Cardinality", &TCoreIndexPart::Cardinality)
    .Prop("Desc", &TCoreIndexPart::Desc)
    .Prop("Index", &TCoreIndexPart::Index))

ORVEX_PUBLISHED(TCoreIndexParts, )

ORVEX_PUBLISHED(TCoreIndex,
    .Prop("Unique", &TCoreIndex::Unique)
    .Prop("Primary", &TCoreIndex::Primary)
    .Prop("IndexType", &TCoreIndex::IndexType)
    .Prop("FilterCondition", &TCoreIndex::FilterCondition)
    .Prop("Parts", [](TCoreIndex& i) -> TCoreIndexParts& { return i.Parts(); }))

ORVEX_PUBLISHED(TCoreForeignKey,
    .Prop("KeyColumns", &TCoreForeignKey::KeyColumns)
    .Prop("ForeignTableCatalog", &TCoreForeignKey::ForeignTableCatalog)
    .Prop("ForeignTableName", &TCoreForeignKey::ForeignTableName)
    .Prop("ForeignTableSchema", &TCoreForeignKey::ForeignTableSchema)
    .Prop("ForeignKeyColumns", &TCoreForeignKey::ForeignKeyColumns)
    .Prop("DeleteAction", &TCoreForeignKey::DeleteAction)
    .Prop("UpdateAction", &TCoreForeignKey::UpdateAction)
    .Prop("Deferrability", &TCoreForeignKey::Deferrability)
    .Prop("ForeignPKName", &TCoreForeignKey::ForeignPKName))

ORVEX_PUBLISHED(TCoreNamedItemCollection, )

ORVEX_PUBLISHED(TCoreTable,
    .Prop("Fields", [](TCoreTable& t) -> TCoreFields& { return t.Fields(); })
    .Prop("Indexes", [](TCoreTable& t) -> TCoreIndexes& { return t.Indexes(); })
    .Prop("ForeignKeys", [](TCoreTable& t) -> TCoreForeignKeys& { return t.ForeignKeys(); }))

ORVEX_PUBLISHED(TCoreView,
    .Prop("Fields", [](TCoreView& v) -> TCoreFields& { return v.Fields(); }))

ORVEX_PUBLISHED(TDataTypeInfo,
    .Prop("TypeName", &TDataTypeInfo::TypeName)
    .Prop("SQLFieldType", &TDataTypeInfo::SQLFieldType))

ORVEX_PUBLISHED(TDataTypeInfoCollection, )

ORVEX_PUBLISHED(TCoreDatabase,
    .Prop("Name", [](const TCoreDatabase& d) { return d.GetName(); },
          [](TCoreDatabase& d, const std::string& v) { d.SetName(v); })
    .Prop("Login", &TCoreDatabase::Login)
    .Prop("Password", &TCoreDatabase::Password)
    .Prop("ShowSystemObjects", &TCoreDatabase::ShowSystemObjects)
    .Prop("ConnectionTimeout", &TCoreDatabase::ConnectionTimeout)
    .Prop("CommandTimeout", &TCoreDatabase::CommandTimeout)
    .Prop("IsolationLevel", &TCoreDatabase::IsolationLevel)
    .Prop("UseTransaction", &TCoreDatabase::UseTransaction)
    .Prop("ServerVersion", [](const TCoreDatabase& d) { return d.GetServerVersion(); })
    .Prop("Tables", [](TCoreDatabase& d) -> TCoreTables& { return d.Tables(); })
    .Prop("Views", [](TCoreDatabase& d) -> TCoreViews& { return d.Views(); })
    .Prop("UsedSchemaNames", [](TCoreDatabase& d) -> TStringList& { return d.UsedSchemaNames(); })
    .Prop("DataTypes", [](TCoreDatabase& d) -> TDataTypeInfoCollection& { return d.DataTypes(); }))

TDataSetPtr TCoreDatabase::CreateRowQuery(const std::string& sql, const std::string&, const std::vector<std::string>&,
                                          const std::string&, int flags)
{
    // The base ignores the unnamed arguments and runs the statement as an ordinary query.
    return CreateQuery(sql, flags);
}

TDataSetPtr TCoreDatabase::CreateDetachedQuery(const std::string&)
{
    // Null says that there is no detached query, so callers have to check the result before using
    // it.
    return nullptr;
}

bool TCoreDatabase::RowQueryMayCount(const std::string&, const std::string&) const
{
    // Counting is refused until a derived class allows it.
    return false;
}

} // namespace orvex
