#pragma once
// The two container kinds that storages recognise by base type: a string list (stored as
// item0, item1, ... values) and a collection of persisted items (item0, item1, ... sections).
#include "framework/Published.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TStringList : public TPersistent {
    ORVEX_PERSISTENT(TStringList, TPersistent)
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines) : FLines(lines) {}

    int Count() const { return static_cast<int>(FLines.size()); }
    const std::string& operator[](int index) const { return FLines.at(static_cast<std::size_t>(index)); }
    std::string& operator[](int index) { return FLines.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& Lines() const { return FLines; }
    auto begin() const { return FLines.begin(); }
    auto end() const { return FLines.end(); }

    int Add(std::string line);
    void Insert(int index, std::string line);
    void Delete(int index);
    void Move(int from, int to);
    void Clear() { FLines.clear(); }
    void Assign(const TStringList& source) { FLines = source.FLines; }
    // Index of a line, comparing ignoring ASCII letter case; -1 when absent.
    int IndexOf(std::string_view line) const;

    // Comma text: lines separated by commas, a line quoted with " (inner quotes doubled) when
    // it holds blanks, control characters, quotes or commas.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    // Lines joined with CR LF (each line ended by one).
    std::string Text() const;

    bool operator==(const TStringList& other) const { return FLines == other.FLines; }

private:
    std::vector<std::string> FLines;
};

class TCollection;

class TCollectionItem : public TPersistent {
    ORVEX_PERSISTENT(TCollectionItem, TPersistent)
    TCollection* Collection() const { return FCollection; }
    int Index() const;

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

// Owns its items; a descendant says which item class to create (NewItem).
class TCollection : public TPersistent {
    ORVEX_PERSISTENT(TCollection, TPersistent)
    TCollection() = default;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem& ItemAt(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    int IndexOf(const TCollectionItem* item) const;

    TCollectionItem& AddItem() { return InsertItem(Count()); }
    TCollectionItem& InsertItem(int index);
    void Delete(int index);
    // The item at `from` takes the place `to`; the items between shift by one.
    void Move(int from, int to);
    void Clear();

    // Bracket bulk changes; Changed runs once at the outermost end.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

protected:
    virtual std::unique_ptr<TCollectionItem> NewItem() = 0;
    virtual void Changed() {}

private:
    void Notify() { if (FUpdateCount == 0) Changed(); }
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
    int FUpdateCount = 0;
};

// A collection of items of class T (T derives from TCollectionItem).
template <class T>
class TCollectionOf : public TCollection {
public:
    T& Add() { return static_cast<T&>(AddItem()); }
    T& Insert(int index) { return static_cast<T&>(InsertItem(index)); }
    T& operator[](int index) const { return static_cast<T&>(ItemAt(index)); }

protected:
    std::unique_ptr<TCollectionItem> NewItem() override { return std::make_unique<T>(); }
};

} // namespace orvex
