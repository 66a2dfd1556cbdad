#pragma once
// The query builder's localiser: a language manager holds the languages that can be chosen and
// the active one (none in this system, so every lookup answers its default text); localizers look
// texts up by key in their section of the active language. The standalone localizer, section
// "Trellis Query Builder", answers the core's keyed texts (QBText).
#include "querybuilder/control/QBLanguage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TtlQBLocalizerBase;

class TtlQBLanguageManager {
public:
    TtlQBLanguageManager() = default;
    // Frees the languages; localizers that still exist are forgotten, not freed.
    ~TtlQBLanguageManager();
    TtlQBLanguageManager(const TtlQBLanguageManager&) = delete;
    TtlQBLanguageManager& operator=(const TtlQBLanguageManager&) = delete;

    const std::vector<std::unique_ptr<TtlQBLanguageSourceBase>>& Languages() const { return FLanguages; }
    TtlQBLanguageSourceBase* ActiveLanguage() const { return FActiveLanguage; }
    const std::vector<TtlQBLocalizerBase*>& Localizers() const { return FLocalizers; }

    void RegisterLocalizer(TtlQBLocalizerBase* localizer);
    void UnregisterLocalizer(TtlQBLocalizerBase* localizer);
    void AddLanguage(std::unique_ptr<TtlQBLanguageSourceBase> language);
    // Raises ETlQBResourceNotFound when the program has no such text.
    void AddResourceLanguage(std::string displayName, std::string_view resourceName,
                             std::string_view resourceType = "LANGUAGE");
    // The built-in languages whose texts the program carries, in their order; a language
    // without its text is left out and start-up goes on.
    void RegisterBuiltInLanguages();

private:
    std::vector<std::unique_ptr<TtlQBLanguageSourceBase>> FLanguages;
    TtlQBLanguageSourceBase* FActiveLanguage = nullptr;
    std::vector<TtlQBLocalizerBase*> FLocalizers;
};

// The one manager, with the built-in languages registered on first use.
TtlQBLanguageManager& GetQBLanguageManager();

class TtlQBLocalizerBase {
public:
    using THandler = std::function<void(TtlQBLocalizerBase&)>;

    // Registers with the manager (the global one when none is given).
    explicit TtlQBLocalizerBase(TtlQBLanguageManager* manager = nullptr);
    virtual ~TtlQBLocalizerBase();
    TtlQBLocalizerBase(const TtlQBLocalizerBase&) = delete;
    TtlQBLocalizerBase& operator=(const TtlQBLocalizerBase&) = delete;

    TtlQBLanguageManager* LanguageManager() const { return FManager; }
    virtual std::string GetSectionName() const = 0;
    virtual void CollectDefaults() {}
    // Calls the handlers in the order added, then OnLocalize.
    virtual void Localize();
    // After the owner has been built: collect the defaults and localize once.
    void Loaded();

    // Lookups in the active language; its default without one.
    std::u16string LocalizeWideString(std::string_view key, std::u16string_view def) const;
    std::string LocalizeString(std::string_view key, std::string_view def) const;
    void LocalizeStrings(std::string_view key, std::vector<std::u16string>& target,
                         const std::vector<std::u16string>* def) const;
    // The same in a given language (and section).
    std::u16string LocalizeWideStringFrom(TtlQBLanguageSourceBase* source, std::string_view key,
                                          std::u16string_view def) const;
    std::string LocalizeStringFrom(TtlQBLanguageSourceBase* source, std::string_view key, std::string_view def) const;
    void LocalizeStringsFrom(TtlQBLanguageSourceBase* source, std::string_view key, std::vector<std::u16string>& target,
                             const std::vector<std::u16string>* def) const;
    static std::u16string LocalizeWideStringIn(TtlQBLanguageSourceBase* source, std::string_view section,
                                                std::string_view key, std::u16string_view def);
    static std::string LocalizeStringIn(TtlQBLanguageSourceBase* source, std::string_view section,
                                        std::string_view key, std::string_view def);
    static void LocalizeStringsIn(TtlQBLanguageSourceBase* source, std::string_view section, std::string_view key,
                                  std::vector<std::u16string>& target, const std::vector<std::u16string>* def);

    // Recorded defaults; keys match in any case.
    void SetDefaultString(std::string_view key, std::string_view text);
    void SetDefaultWideString(std::string_view key, std::u16string_view text);
    void SetDefaultStrings(std::string_view key, const std::vector<std::u16string>& lines);
    std::string GetDefaultString(std::string_view key) const;
    std::u16string GetDefaultWideString(std::string_view key) const;
    const std::vector<std::u16string>* GetDefaultStrings(std::string_view key) const;
    int IndexOfDefaultString(std::string_view key) const;
    int IndexOfDefaultWideString(std::string_view key) const;

    // Handlers are removed by the id they were given; a component that adds one removes it
    // when it is freed.
    int AddLocalizeHandler(THandler handler);
    void RemoveLocalizeHandler(int id);
    std::size_t LocalizeHandlerCount() const { return FHandlers.size(); }
    THandler OnLocalize;

private:
    TtlQBLanguageManager* FManager;
    std::vector<std::string> FDefaultKeys;
    std::vector<std::string> FDefaultTexts;
    std::vector<std::string> FDefaultWideKeys;
    std::vector<std::u16string> FDefaultWideTexts;
    std::map<std::string, std::vector<std::u16string>> FDefaultLists; // upper-cased key
    std::vector<std::pair<int, THandler>> FHandlers;
    int FNextHandler = 1;
};

class TtlQBLocalizerStandalone : public TtlQBLocalizerBase {
public:
    using TtlQBLocalizerBase::TtlQBLocalizerBase;
    std::string SectionName;
    std::string GetSectionName() const override { return SectionName; }
};

// The library's localizer (section "Trellis Query Builder"); created on first use, when it also
// becomes the lookup behind QBText.
TtlQBLocalizerStandalone& GetQBLocalizer();

// A localize handler held for the life of its owner.
class TtlQBLocalizeHandlerLink {
public:
    TtlQBLocalizeHandlerLink(TtlQBLocalizerBase& localizer, TtlQBLocalizerBase::THandler handler)
        : FLocalizer(localizer), FId(localizer.AddLocalizeHandler(std::move(handler)))
    {
    }
    ~TtlQBLocalizeHandlerLink() { FLocalizer.RemoveLocalizeHandler(FId); }
    TtlQBLocalizeHandlerLink(const TtlQBLocalizeHandlerLink&) = delete;
    TtlQBLocalizeHandlerLink& operator=(const TtlQBLocalizeHandlerLink&) = delete;

private:
    TtlQBLocalizerBase& FLocalizer;
    int FId;
};

} // namespace orvex
