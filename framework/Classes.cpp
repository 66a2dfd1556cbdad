/*
 * Implements the string list and the owning collection that storages fill and write. Positions are
 * checked by CheckIndex before anything is changed, so a bad index raises and leaves the container
 * as it was. The collection reports its changes through Notify, which stays silent inside a
 * BeginUpdate and EndUpdate bracket; the string list reports nothing.
 */
#include "framework/Classes.h"

#include "platform/base/Exception.h"
#include "platform/base/Utf.h"

namespace orvex {

ORVEX_PUBLISHED(TStringList)
ORVEX_PUBLISHED(TCollectionItem)
ORVEX_PUBLISHED(TCollection)

namespace {
// With count 3, insertion accepts 0 to 3, where 3 appends, and the other operations accept 0 to 2.
void CheckIndex(int index, int count, bool insert)
{
    if (index < 0 || index > count || (!insert && index == count))
        throw Exception::Fmt("List index out of bounds ({})", index);
}
} // namespace

int TStringList::Add(std::string line)
{
    FLines.push_back(std::move(line));
    return Count() - 1;
}

void TStringList::Insert(int index, std::string line)
{
    CheckIndex(index, Count(), true);
    FLines.insert(FLines.begin() + index, std::move(line));
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count(), false);
    FLines.erase(FLines.begin() + index);
}

void TStringList::Move(int from, int to)
{
    if (from == to) return;
    CheckIndex(from, Count(), false);
    CheckIndex(to, Count(), false);
    std::string line = std::move(FLines[static_cast<std::size_t>(from)]);
    FLines.erase(FLines.begin() + from);
    // The target counts in the list after the removal: moving 0 to 2 in a, b, c, d leaves b, c, d
    // and then gives b, c, a, d.
    FLines.insert(FLines.begin() + to, std::move(line));
}

int TStringList::IndexOf(std::string_view line) const
{
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (SameTextAscii(FLines[i], line)) return static_cast<int>(i);
    return -1;
}

std::string TStringList::CommaText() const
{
    // One empty line needs the quotes, as its plain form would be the same empty text that an
    // empty list gives.
    if (FLines.size() == 1 && FLines[0].empty()) return "\"\"";
    std::string result;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const std::string& s = FLines[i];
        bool quote = false;
        for (char c : s)
            if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') { quote = true; break; }
        if (i) result += ',';
        if (!quote) {
            result += s;
            continue;
        }
        result += '"';
        for (char c : s) {
            // Doubles an inner quote, so say "hi" becomes "say ""hi""".
            if (c == '"') result += '"';
            result += c;
        }
        result += '"';
    }
    return result;
}

// Reads back what CommaText writes and is looser about separators: blanks outside quotes also end
// a line, so a b gives two lines. A quoted part with no closing quote runs to the end of the text.
void TStringList::SetCommaText(std::string_view text)
{
    FLines.clear();
    std::size_t p = 0, n = text.size();
    auto blank = [&](std::size_t i) { return i < n && static_cast<unsigned char>(text[i]) <= ' '; };
    while (blank(p)) ++p;
    while (p < n) {
        std::string s;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') { s += '"'; p += 2; continue; }
                    ++p;
                    break;
                }
                s += text[p++];
            }
        } else {
            std::size_t b = p;
            while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') ++p;
            s.assign(text.substr(b, p - b));
        }
        FLines.push_back(std::move(s));
        while (blank(p)) ++p;
        if (p < n && text[p] == ',') {
            // A comma as the last character stands for one more, empty line: a, gives a and an
            // empty one. The loop would end without adding it.
            if (p + 1 == n) FLines.emplace_back();
            do ++p; while (blank(p));
        }
    }
}

std::string TStringList::Text() const
{
    std::string result;
    for (const auto& line : FLines) {
        result += line;
        result += "\r\n";
    }
    return result;
}

int TCollectionItem::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

int TCollection::IndexOf(const TCollectionItem* item) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

TCollectionItem& TCollection::InsertItem(int index)
{
    CheckIndex(index, Count(), true);
    auto item = NewItem();
    // The owner is set before Notify, so a Changed handler already finds the item's collection and
    // index.
    item->FCollection = this;
    // The reference stays good after the move below, because the vector holds pointers and the
    // item itself keeps its address.
    TCollectionItem& ref = *item;
    FItems.insert(FItems.begin() + index, std::move(item));
    Notify();
    return ref;
}

void TCollection::Delete(int index)
{
    CheckIndex(index, Count(), false);
    FItems.erase(FItems.begin() + index);
    Notify();
}

void TCollection::Move(int from, int to)
{
    CheckIndex(from, Count(), false);
    CheckIndex(to, Count(), false);
    if (from == to)
        return;
    auto item = std::move(FItems[static_cast<std::size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
    Notify();
}

void TCollection::Clear()
{
    if (FItems.empty()) return;
    FItems.clear();
    Notify();
}

void TCollection::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored, so the count cannot go below zero. Changed
    // runs when the outermost bracket closes, even if nothing was altered inside it.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

} // namespace orvex
