/*
 * Finds the text to show for a key: the active language's if it has one, else the default the
 * caller passes. Localizers enter themselves with a manager when built and leave it when
 * destroyed, so the manager must outlive them. Each read asks the manager for its active language
 * anew, and a null language means the defaults apply. Defaults are kept per localizer under
 * upper-cased keys. The library's own localizer also answers the text lookup of QBText.
 */
#include "querybuilder/control/QBLocalizer.h"

#include "querybuilder/core/QBText.h"

#include <algorithm>
#include <cctype>

namespace orvex {

namespace {

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The stored keys must already be in upper case, as only the key searched for is converted here.
// Returns -1 when there is no match.
int IndexIn(const std::vector<std::string>& keys, std::string_view key)
{
    const std::string upper = Upper(key);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == upper)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// ---- manager

TtlQBLanguageManager::~TtlQBLanguageManager() = default;

void TtlQBLanguageManager::RegisterLocalizer(TtlQBLocalizerBase* localizer)
{
    if (std::find(FLocalizers.begin(), FLocalizers.end(), localizer) == FLocalizers.end())
        FLocalizers.push_back(localizer);
}

void TtlQBLanguageManager::UnregisterLocalizer(TtlQBLocalizerBase* localizer)
{
    std::erase(FLocalizers, localizer);
}

void TtlQBLanguageManager::AddLanguage(std::unique_ptr<TtlQBLanguageSourceBase> language)
{
    FLanguages.push_back(std::move(language));
}

void TtlQBLanguageManager::AddResourceLanguage(std::string displayName, std::string_view resourceName,
                                               std::string_view resourceType)
{
    // The source is built before it is added, so a missing resource raises its exception and
    // leaves the language list as it was.
    AddLanguage(std::make_unique<TtlQBLanguageSourceResource>(std::move(displayName), resourceName, resourceType));
}

void TtlQBLanguageManager::RegisterBuiltInLanguages()
{
    // Names without a text are skipped, which avoids the exception of the resource source. With
    // nothing registered beforehand, only English is added.
    for (const TtlQBBuiltInLanguage& language : BuiltInLanguages())
        if (FindLanguageResource(language.ResourceName, "LANGUAGE"))
            AddResourceLanguage(language.DisplayName, language.ResourceName, "LANGUAGE");
}

TtlQBLanguageManager& GetQBLanguageManager()
{
    // A localizer built without a manager calls this function from its constructor, so the manager
    // is complete before that localizer is. Static objects are destroyed in reverse order, so a
    // static localizer can still unregister at exit.
    static TtlQBLanguageManager manager;
    // The second static makes the registration run once, on the first call. Texts registered later
    // must be added with AddResourceLanguage.
    static const bool registered = (manager.RegisterBuiltInLanguages(), true);
    (void)registered;
    return manager;
}

// ---- localizers

TtlQBLocalizerBase::TtlQBLocalizerBase(TtlQBLanguageManager* manager)
    : FManager(manager != nullptr ? manager : &GetQBLanguageManager())
{
    FManager->RegisterLocalizer(this);
}

TtlQBLocalizerBase::~TtlQBLocalizerBase()
{
    FManager->UnregisterLocalizer(this);
}

void TtlQBLocalizerBase::Localize()
{
    // A handler may remove itself while it runs.
    const auto handlers = FHandlers;
    // The loop walks the copy: a handler added during the run waits for the next one, and a
    // handler removed by another is still called this time. OnLocalize comes last.
    for (const auto& [id, handler] : handlers)
        if (handler)
            handler(*this);
    if (OnLocalize)
        OnLocalize(*this);
}

void TtlQBLocalizerBase::Loaded()
{
    // Runs first, so that whatever it records is in place before the handlers called by Localize
    // ask for it.
    CollectDefaults();
    Localize();
}

// The lookups come in three layers: this one takes the active language, the From form any given
// source with the localizer's own section, and the In form a section as well.
std::u16string TtlQBLocalizerBase::LocalizeWideString(std::string_view key, std::u16string_view def) const
{
    return LocalizeWideStringFrom(FManager->ActiveLanguage(), key, def);
}

std::string TtlQBLocalizerBase::LocalizeString(std::string_view key, std::string_view def) const
{
    return LocalizeStringFrom(FManager->ActiveLanguage(), key, def);
}

void TtlQBLocalizerBase::LocalizeStrings(std::string_view key, std::vector<std::u16string>& target,
                                         const std::vector<std::u16string>* def) const
{
    LocalizeStringsFrom(FManager->ActiveLanguage(), key, target, def);
}

std::u16string TtlQBLocalizerBase::LocalizeWideStringFrom(TtlQBLanguageSourceBase* source, std::string_view key,
                                                          std::u16string_view def) const
{
    return LocalizeWideStringIn(source, GetSectionName(), key, def);
}

std::string TtlQBLocalizerBase::LocalizeStringFrom(TtlQBLanguageSourceBase* source, std::string_view key,
                                                   std::string_view def) const
{
    return LocalizeStringIn(source, GetSectionName(), key, def);
}

void TtlQBLocalizerBase::LocalizeStringsFrom(TtlQBLanguageSourceBase* source, std::string_view key,
                                             std::vector<std::u16string>& target,
                                             const std::vector<std::u16string>* def) const
{
    LocalizeStringsIn(source, GetSectionName(), key, target, def);
}

std::u16string TtlQBLocalizerBase::LocalizeWideStringIn(TtlQBLanguageSourceBase* source, std::string_view section,
                                                        std::string_view key, std::u16string_view def)
{
    return source != nullptr ? source->ReadWideString(section, key, def) : std::u16string(def);
}

std::string TtlQBLocalizerBase::LocalizeStringIn(TtlQBLanguageSourceBase* source, std::string_view section,
                                                 std::string_view key, std::string_view def)
{
    return source != nullptr ? source->ReadString(section, key, def) : std::string(def);
}

void TtlQBLocalizerBase::LocalizeStringsIn(TtlQBLanguageSourceBase* source, std::string_view section,
                                           std::string_view key, std::vector<std::u16string>& target,
                                           const std::vector<std::u16string>* def)
{
    // Both ways give the same number of lines: as many as the default list has, or none without
    // one.
    if (source != nullptr)
        source->ReadWideStrings(section, key, def, target);
    else if (def != nullptr)
        target = *def;
    else
        target.clear();
}

// Keys and texts are two parallel vectors joined by position, so an entry must always be added to
// both. Setting a known key again, in any case, replaces its text in place.
void TtlQBLocalizerBase::SetDefaultString(std::string_view key, std::string_view text)
{
    const int i = IndexOfDefaultString(key);
    if (i >= 0) {
        FDefaultTexts[static_cast<std::size_t>(i)] = std::string(text);
        return;
    }
    FDefaultKeys.push_back(Upper(key));
    FDefaultTexts.emplace_back(text);
}

void TtlQBLocalizerBase::SetDefaultWideString(std::string_view key, std::u16string_view text)
{
    const int i = IndexOfDefaultWideString(key);
    if (i >= 0) {
        FDefaultWideTexts[static_cast<std::size_t>(i)] = std::u16string(text);
        return;
    }
    FDefaultWideKeys.push_back(Upper(key));
    FDefaultWideTexts.emplace_back(text);
}

void TtlQBLocalizerBase::SetDefaultStrings(std::string_view key, const std::vector<std::u16string>& lines)
{
    FDefaultLists[Upper(key)] = lines;
}

std::string TtlQBLocalizerBase::GetDefaultString(std::string_view key) const
{
    // A missing key and an empty default both give an empty text; IndexOfDefaultString tells them
    // apart.
    const int i = IndexOfDefaultString(key);
    return i >= 0 ? FDefaultTexts[static_cast<std::size_t>(i)] : std::string();
}

std::u16string TtlQBLocalizerBase::GetDefaultWideString(std::string_view key) const
{
    const int i = IndexOfDefaultWideString(key);
    return i >= 0 ? FDefaultWideTexts[static_cast<std::size_t>(i)] : std::u16string();
}

// The pointer leads into the localizer's own map, so a later SetDefaultStrings for the same key
// changes the list behind it.
const std::vector<std::u16string>* TtlQBLocalizerBase::GetDefaultStrings(std::string_view key) const
{
    auto it = FDefaultLists.find(Upper(key));
    return it != FDefaultLists.end() ? &it->second : nullptr;
}

int TtlQBLocalizerBase::IndexOfDefaultString(std::string_view key) const
{
    return IndexIn(FDefaultKeys, key);
}

int TtlQBLocalizerBase::IndexOfDefaultWideString(std::string_view key) const
{
    return IndexIn(FDefaultWideKeys, key);
}

int TtlQBLocalizerBase::AddLocalizeHandler(THandler handler)
{
    // Numbers only count up, so the number of a removed handler is not given to a new one.
    const int id = FNextHandler++;
    FHandlers.emplace_back(id, std::move(handler));
    return id;
}

void TtlQBLocalizerBase::RemoveLocalizeHandler(int id)
{
    std::erase_if(FHandlers, [id](const auto& entry) { return entry.first == id; });
}

// ---- the library's localizer

namespace {
class TLibraryLocalizer : public TtlQBLocalizerStandalone {
public:
    TLibraryLocalizer()
    {
        SectionName = "Trellis Query Builder";
        SetQBTextLookup([this](std::string_view key, std::u16string& text) {
            TtlQBLanguageSourceBase* source = LanguageManager()->ActiveLanguage();
            if (source == nullptr)
                return false;
            // FindWideString is used because it reports a missing key. The lookup then returns
            // false and leaves the text untouched.
            std::optional<std::u16string> found = source->FindWideString(SectionName, key);
            if (!found)
                return false;
            text = std::move(*found);
            return true;
        });
    }
    // The lookup holds a pointer to this object, so it must be taken out before the object is
    // gone.
    ~TLibraryLocalizer() override { SetQBTextLookup({}); }
};
} // namespace

TtlQBLocalizerStandalone& GetQBLocalizer()
{
    // The lookup is installed when this object is built, that is on the first call.
    static TLibraryLocalizer localizer;
    return localizer;
}

} // namespace orvex
