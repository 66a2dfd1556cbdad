/*
 * Ties a syntax provider, metadata and six builders together, and parses and compares names by the
 * dialect's rules. Most parsing goes through RunParse, which makes a scanner and parser for one
 * text, while IsPlainIdentifier reuses a cached pair. Comparisons turn each identifier into a key
 * with its case folded as the dialect asks and then collate the keys. A new syntax provider or new
 * provider settings drop the cached name lists at once, and the cached parser and scanner in
 * DoChanged. Providers are not owned; their destroy events tell the context to forget them.
 */
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/MetadataProvider.h"

#include "querybuilder/core/QBText.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <string_view>

namespace orvex {

// Either collator may stay null when ICU cannot create it; CompareText and QualifiedNameKey then
// work on the plain UTF-16 text.
struct TtlBaseSQLContext::TCollation {
    std::unique_ptr<icu::Collator> CaseSensitive;
    std::unique_ptr<icu::Collator> CaseBlind;

    TCollation()
    {
        UErrorCode status = U_ZERO_ERROR;
        CaseSensitive.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status))
            CaseSensitive.reset();
        // ICU functions do nothing when handed a status that already holds a failure, so the
        // second creation needs a fresh one.
        status = U_ZERO_ERROR;
        // The POSIX locale's collation orders upper and lower case apart at every strength, so a
        // case-blind compare under it takes the root collation instead.
        const icu::Locale& locale = icu::Locale::getDefault();
        const bool posix = std::string_view(locale.getVariant()) == "POSIX";
        CaseBlind.reset(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
        if (U_FAILURE(status))
            CaseBlind.reset();
        // Tertiary strength tells "a" from "A". Secondary strength, set below, treats those two as
        // equal but still tells "a" from "á".
        if (CaseSensitive)
            CaseSensitive->setStrength(icu::Collator::TERTIARY);
        if (CaseBlind)
            CaseBlind->setStrength(icu::Collator::SECONDARY);
    }
};

TtlBaseSQLContext::TtlBaseSQLContext(TtlUpdatablePersistent* owner)
    : TtlUpdatablePersistent(owner), FCollation(std::make_unique<TCollation>())
{
    // Each builder gets this context as owner. Both parenthesis settings are switched off for all
    // six before the individual differences are set.
    for (auto& builder : FBuilders) {
        builder = std::make_unique<TSQLBuilderFast>(this);
        builder->SetParenthesizeANDGroups(false);
        builder->SetParenthesizeSingleCriterion(false);
    }
    SQLBuilderQuoteAll().SetQuoteIdentifiers(TtlIdentQuotation::icAll);
    SQLBuilderNoQuotes().SetQuoteIdentifiers(TtlIdentQuotation::icNone);
    // The two server builders reverse the class defaults of all three settings, so they differ
    // from the other builders in what they expand as well as in quoting.
    for (TSQLBuilderFast* server : {&SQLBuilderServer(), &SQLBuilderServerNoQuotes()}) {
        server->SetUseAltNames(false);
        server->SetExpandVirtualFields(true);
        server->SetExpandVirtualObjects(true);
    }
    SQLBuilderServerNoQuotes().SetQuoteIdentifiers(TtlIdentQuotation::icNone);
    SQLBuilderCaptions().SetQuoteIdentifiers(TtlIdentQuotation::icNone);
}

// Handlers bound to this object must leave the providers' events here, or a provider that outlives
// the context would call into a destroyed object.
TtlBaseSQLContext::~TtlBaseSQLContext()
{
    FCachedNames.clear();
    // The builders have this context as owner, so they are released while it is still whole.
    for (int i = 5; i >= 0; --i)
        FBuilders[i].reset();
    FMetadataContainer = nullptr;
    if (FMetadataProvider != nullptr) {
        FMetadataProvider->DestroyEvent().Remove(-1, MakeMethod<&TtlBaseSQLContext::MetadataProviderDestroyed>(this));
        FMetadataProvider = nullptr;
    }
    if (FSyntaxProvider != nullptr) {
        FSyntaxProvider->DestroyEvent().Remove(-1, MakeMethod<&TtlBaseSQLContext::SyntaxProviderDestroyed>(this));
        FSyntaxProvider->ChangedEvent().Remove(-1, MakeMethod<&TtlBaseSQLContext::SyntaxProviderSettingsChanged>(this));
        FSyntaxProvider = nullptr;
    }
    // The parser was created over the scanner, so it goes first.
    FCachedParser.reset();
    FCachedScanner.reset();
}

// Passing null detaches the context from its provider. Setting the same provider again does
// nothing and keeps the caches.
void TtlBaseSQLContext::SetSyntaxProvider(TtlBaseSyntaxProvider* provider)
{
    if (provider == FSyntaxProvider)
        return;
    TtlUpdateScope scope(*this);
    // The old provider is unhooked before the pointer is replaced; afterwards there would be no
    // way left to reach its events.
    if (FSyntaxProvider != nullptr) {
        FSyntaxProvider->DestroyEvent().Remove(-1, MakeMethod<&TtlBaseSQLContext::SyntaxProviderDestroyed>(this));
        FSyntaxProvider->ChangedEvent().Remove(-1, MakeMethod<&TtlBaseSQLContext::SyntaxProviderSettingsChanged>(this));
    }
    FSyntaxProvider = provider;
    if (FSyntaxProvider != nullptr) {
        FSyntaxProvider->DestroyEvent().Add(MakeMethod<&TtlBaseSQLContext::SyntaxProviderDestroyed>(this));
        FSyntaxProvider->ChangedEvent().Add(MakeMethod<&TtlBaseSQLContext::SyntaxProviderSettingsChanged>(this));
    }
    MarkProviderChanged();
}

// No cache here depends on the metadata provider, so a plain Changed is enough and
// FProviderChanged stays untouched.
void TtlBaseSQLContext::SetMetadataProvider(TtlBaseMetadataProvider* provider)
{
    if (provider == FMetadataProvider)
        return;
    if (FMetadataProvider != nullptr)
        FMetadataProvider->DestroyEvent().Remove(-1, MakeMethod<&TtlBaseSQLContext::MetadataProviderDestroyed>(this));
    FMetadataProvider = provider;
    if (FMetadataProvider != nullptr)
        FMetadataProvider->DestroyEvent().Add(MakeMethod<&TtlBaseSQLContext::MetadataProviderDestroyed>(this));
    Changed();
}

void TtlBaseSQLContext::MetadataProviderDestroyed(void* /*sender*/)
{
    // Using the setter also reports the loss of the provider as a change.
    SetMetadataProvider(nullptr);
}

void TtlBaseSQLContext::SetMetadataContainer(TtlMetadataContainer* container)
{
    SetProp(FMetadataContainer, container);
}

// Copies settings into the context's own builder, so references to it stay valid. The index runs
// from 0 to 5. Passing the context's own builder back is a no-op; otherwise a change is reported
// even when the values were equal.
void TtlBaseSQLContext::SetBuilder(int index, const TSQLBuilder& builder)
{
    if (&builder == FBuilders[index].get())
        return;
    FBuilders[index]->Assign(builder);
    Changed();
}

// Both contexts then share the same provider objects, while builder settings are copied. The
// metadata container of this context stays as it was.
void TtlBaseSQLContext::Assign(const TtlBaseSQLContext& source)
{
    if (&source == this)
        return;
    TtlUpdateScope scope(*this);
    SetSyntaxProvider(source.FSyntaxProvider);
    SetMetadataProvider(source.FMetadataProvider);
    for (int i = 0; i < 6; ++i)
        SetBuilder(i, *source.FBuilders[i]);
}

// Name lists hold the dialect's functions and are dropped right away, so the next lookup fills
// them anew. The flag leaves the parser and scanner for DoChanged to drop.
void TtlBaseSQLContext::MarkProviderChanged()
{
    FCachedNames.clear();
    FProviderChanged = true;
    Changed();
}

void TtlBaseSQLContext::SyntaxProviderSettingsChanged(void*)
{
    TtlUpdateScope scope(*this);
    MarkProviderChanged();
}

void TtlBaseSQLContext::SyntaxProviderDestroyed(void*)
{
    // The provider is going away: forget it without touching its events.
    FSyntaxProvider = nullptr;
    MarkProviderChanged();
}

// An ordinary change keeps the cached parser and scanner; only one marked by MarkProviderChanged
// releases them and fires the provider event.
void TtlBaseSQLContext::DoChanged()
{
    if (FProviderChanged) {
        FCachedParser.reset();
        FCachedScanner.reset();
        // Lowered before the event fires, so a change made by a handler does not fire the event
        // again unless the provider really changed once more.
        FProviderChanged = false;
        FProviderChangedEvent.Fire(this);
    }
    TtlUpdatablePersistent::DoChanged();
}

// ---- parsing

TtlBaseSyntaxProvider& TtlBaseSQLContext::RequireProvider() const
{
    if (FSyntaxProvider == nullptr)
        throw Exception(U8(QBText("tlQBNoSyntaxProvider", u"Syntax provider is not specified")));
    return *FSyntaxProvider;
}

namespace {
// The root way point of a parse, released when the parse ends.
class TRoot {
public:
    TRoot() : FRoot(WayPointsCache().NewWayPoint(nullptr, 0)) { FRoot->AddRef(); }
    ~TRoot() { FRoot->Release(); }
    TRoot(const TRoot&) = delete;
    TRoot& operator=(const TRoot&) = delete;
    TtlWayPoint* Get() const { return FRoot; }

private:
    TtlWayPoint* FRoot;
};
} // namespace

// Works in two passes: Recognise and Expect narrow a list of possible paths, then Build makes the
// tree from the first one left. No path left means the text does not fit the entry, which gives an
// EtlSQLError or null depending on errorIfNone. A missing provider throws in either case.
std::unique_ptr<TastNode> TtlBaseSQLContext::RunParse(TtlParseEntry entry, std::u16string_view text, bool errorIfNone,
                                                      std::u16string_view errorMessage, bool exactToken,
                                                      bool requireLeftOperand, bool leftOperandIsCondition)
{
    TtlBaseSyntaxProvider& provider = RequireProvider();
    // Declared so that they go in the order the protocol wants: the paths, the root, the
    // parser and then the scanner.
    std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
    // Set before SetText, so the scanner has these switches when it receives the text. With both
    // off, blanks and comments around a name are not passed over.
    if (exactToken) {
        scanner->SkipIgnored = false;
        scanner->CommentsEnabled = false;
    }
    scanner->SetText(text);
    std::unique_ptr<TtlBaseParser> parser = provider.CreateParser(scanner.get(), this);
    parser->RequireLeftOperand = requireLeftOperand;
    parser->LeftOperandIsCondition = leftOperandIsCondition;
    TRoot root;
    TtlPooledList paths;
    // Recognition grows from this single starting point, so the list must hold the root before
    // Recognise is called.
    paths->Add(root.Get());
    parser->Recognise(entry, *paths);
    parser->Expect(*paths, 0);
    if (!paths->Empty()) {
        // If several paths survive, the first decides the tree. It is loaded into the parser
        // before the list is cleared, because Build works from the loaded path.
        parser->LoadPath(paths->Items(0));
        paths->Clear();
        parser->NextDecision();
        return parser->Build(entry);
    }
    // The error carries the token at the index the parser reports, so a caller can point to the
    // place in the text.
    if (errorIfNone)
        throw EtlSQLError(errorMessage, &scanner->GetToken(parser->GetErrorTokenIndex()));
    return nullptr;
}

namespace {

// Moves ownership to the wanted node type after checking the runtime class. Null passes through,
// so "not recognised" stays null; a wrong class throws, and the node is freed by its owner.
template <class T>
std::unique_ptr<T> Typed(std::unique_ptr<TastNode> node)
{
    if (node != nullptr && !node->ClassType().InheritsFrom(T::Class))
        throw Exception(std::string("The dialect's parser built a ") + node->ClassType().Name + " where a " +
                        T::Class.Name + " was expected");
    return std::unique_ptr<T>(static_cast<T*>(node.release()));
}

} // namespace

// Text that is not a SELECT statement throws EtlSQLError with a localisable message, so no null
// check is needed for bad text.
std::unique_ptr<TSQLSelectStatement> TtlBaseSQLContext::ParseSelectStatement(std::u16string_view text)
{
    return Typed<TSQLSelectStatement>(RunParse(TtlParseEntry::SelectStatement, text, true,
                                               QBText("tlQBBadSelectStatement", u"Invalid SELECT statement.")));
}

std::unique_ptr<TSQLExpressionItem> TtlBaseSQLContext::ParseExpression(std::u16string_view text)
{
    return Typed<TSQLExpressionItem>(RunParse(TtlParseEntry::Expression, text, true, u"Bad expression"));
}

// Answers null for text that does not fit, unlike ParseExpression, which throws. Without a syntax
// provider both throw.
std::unique_ptr<TSQLSelectItem> TtlBaseSQLContext::ParseSelectItem(std::u16string_view text)
{
    return Typed<TSQLSelectItem>(RunParse(TtlParseEntry::SelectItem, text, false, u""));
}

// Null means the text was not recognised. Both flags are handed to the parser before recognition
// starts.
std::unique_ptr<TSQLExpressionItem> TtlBaseSQLContext::ParseSearchCondition(std::u16string_view text,
                                                                            bool requireLeftOperand,
                                                                            bool leftOperandIsCondition)
{
    return Typed<TSQLExpressionItem>(RunParse(TtlParseEntry::SearchCondition, text, false, u"", false,
                                              requireLeftOperand, leftOperandIsCondition));
}

std::unique_ptr<TSQLFromSource> TtlBaseSQLContext::ParseFromObject(std::u16string_view text)
{
    std::unique_ptr<TastNode> node = RunParse(TtlParseEntry::FromObject, text, true,
                                              QBText("tlQBBadFromObjectExpression", u"Invalid FROM object expression"));
    return std::unique_ptr<TSQLFromSource>(static_cast<TSQLFromSource*>(node.release()));
}

// Reads the text as written and answers null if the dialect does not accept it; ParseQualifiedName
// adds the second try with quotes.
std::unique_ptr<TSQLQualifiedName> TtlBaseSQLContext::TryParseQualifiedName(std::u16string_view text)
{
    // Without a dialect nothing can be split, so the whole text becomes one unquoted part: "a.b"
    // gives a single part "a.b", and an empty text gives an empty part.
    if (FSyntaxProvider == nullptr) {
        auto name = NewNode<TSQLQualifiedName>(this);
        name->AddPart(text, false);
        return name;
    }
    if (text.empty())
        return nullptr;
    std::unique_ptr<TastNode> node = RunParse(TtlParseEntry::ObjectName, text, false, u"");
    return std::unique_ptr<TSQLQualifiedName>(static_cast<TSQLQualifiedName*>(node.release()));
}

// Parses with exactToken on, so the text has to be the identifier itself, with no blanks or
// comments passed over.
std::unique_ptr<TastTokenIdentifier> TtlBaseSQLContext::TryParseIdentifier(std::u16string_view text)
{
    if (FSyntaxProvider == nullptr)
        return TastTokenIdentifier::CreateWith(this, false, text);
    if (text.empty())
        return nullptr;
    std::unique_ptr<TastNode> node = RunParse(TtlParseEntry::Identifier, text, false, u"", true);
    return std::unique_ptr<TastTokenIdentifier>(static_cast<TastTokenIdentifier*>(node.release()));
}

namespace {
// The text between the dialect's quotes; a one-character closing quote inside it is doubled, so
// that a name holding that character reads back as itself.
std::u16string Enclosed(const TtlBaseSyntaxProvider& provider, std::u16string_view text)
{
    const std::u16string closing = provider.GetIdentQuoteEnd();
    std::u16string out = provider.GetIdentQuoteBegin();
    for (char16_t c : text) {
        out += c;
        // With brackets as quotes, a]b becomes [a]]b]. A closing quote of several characters is
        // not doubled.
        if (closing.size() == 1 && c == closing[0])
            out += c;
    }
    return out + closing;
}
} // namespace

// Text that fails as written is tried again as one quoted name. With double quotes as the
// dialect's quotes, order details is retried as "order details" and becomes a single part. Null is
// still possible if that fails too.
std::unique_ptr<TSQLQualifiedName> TtlBaseSQLContext::ParseQualifiedName(std::u16string_view text)
{
    if (text.empty())
        return nullptr;
    std::unique_ptr<TSQLQualifiedName> name = TryParseQualifiedName(text);
    if (!name && FSyntaxProvider != nullptr)
        name = TryParseQualifiedName(Enclosed(*FSyntaxProvider, text));
    return name;
}

// Same two tries as ParseQualifiedName, for a single identifier.
std::unique_ptr<TastTokenIdentifier> TtlBaseSQLContext::ParseIdentifier(std::u16string_view text)
{
    std::unique_ptr<TastTokenIdentifier> identifier = TryParseIdentifier(text);
    if (!identifier && FSyntaxProvider != nullptr)
        identifier = TryParseIdentifier(Enclosed(*FSyntaxProvider, text));
    return identifier;
}

// Tells whether the text can stand as an identifier without quotes. Empty text, a missing provider
// and text that begins with the opening quote all give false.
bool TtlBaseSQLContext::IsPlainIdentifier(std::u16string_view text)
{
    if (text.empty() || FSyntaxProvider == nullptr)
        return false;
    const std::u16string opening = FSyntaxProvider->GetIdentQuoteBegin();
    if (!opening.empty() && text.substr(0, opening.size()) == opening)
        return false;
    // The scanner is kept between calls and given new text each time. The parser is created over
    // this very scanner, so the two have to be dropped together, as DoChanged does.
    if (!FCachedScanner)
        FCachedScanner = FSyntaxProvider->CreateScanner();
    FCachedScanner->SkipIgnored = false;
    FCachedScanner->CommentsEnabled = false;
    FCachedScanner->SetText(text);
    if (!FCachedParser)
        FCachedParser = FSyntaxProvider->CreateParser(FCachedScanner.get(), this);
    // The parser is reused, so the mark left by the previous text has to be reset first.
    FCachedParser->Furthest = -1;
    bool recognised;
    {
        // The block ends the life of the paths and then of the root once recognition is done; only
        // the yes or no is kept.
        TRoot root;
        TtlPooledList paths;
        paths->Add(root.Get());
        FCachedParser->RecogniseIdentifier(*paths);
        FCachedParser->Expect(*paths, 0);
        recognised = !paths->Empty();
    }
    // Fitting the grammar is not enough: the provider has the last word on the text.
    return recognised && FSyntaxProvider->IsAcceptedPlainIdentifier(text);
}

// Builds a FROM entry from copies, so the caller keeps its name and alias. A null name leaves the
// object unnamed, and a null alias leaves the entry without one.
std::unique_ptr<TSQLFromObject> TtlBaseSQLContext::CreateFromObject(const TSQLQualifiedName* name,
                                                                    const TastTokenIdentifier* alias)
{
    auto source = NewNode<TSQLFromObject>(this);
    auto object = NewNode<TSQLDatabaseObject>(this);
    // The class qualifier selects the plain name assignment, so only what TSQLQualifiedName itself
    // copies is taken over.
    if (name != nullptr)
        object->TSQLQualifiedName::Assign(*name);
    object->SetSource(nullptr);
    source->SetName(std::move(object));
    if (alias != nullptr) {
        auto objectAlias = NewNode<TSQLAliasObjectAlias>(this);
        objectAlias->SetAlias(alias->Clone(this));
        source->SetAlias(std::move(objectAlias));
    }
    return source;
}

// ---- name comparison

int TtlBaseSQLContext::CompareText(std::u16string_view a, std::u16string_view b, bool caseSensitive) const
{
    // Answers -1, 0 or 1. The locale's collation decides; a missing collator or a failed compare
    // leads to the code unit comparison at the end, where case-blind means that both sides are
    // upper-cased.
    icu::Collator* collator = caseSensitive ? FCollation->CaseSensitive.get() : FCollation->CaseBlind.get();
    if (collator != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                     static_cast<int32_t>(b.size()), status);
        if (U_SUCCESS(status))
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    const std::u16string x = caseSensitive ? std::u16string(a) : QBUpper(a);
    const std::u16string y = caseSensitive ? std::u16string(b) : QBUpper(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Builds a byte string that can be compared or hashed in place of the name. The answer is false
// when a part is not an identifier, and key is then incomplete and must not be used. A null name
// gives "0", as does a name without identifiers.
bool TtlBaseSQLContext::QualifiedNameKey(const TSQLQualifiedName* name, std::string& key) const
{
    key.clear();
    std::vector<TastToken*> tokens;
    if (name != nullptr)
        name->TSQLQualifiedName::CollectIdentifiers(tokens);
    // The count comes first and each part carries its length, so parts cannot run into each other
    // even if they contain a colon. Two parts of 4 and 6 bytes give "2:4:", the 4 bytes, ":6:" and
    // the 6 bytes.
    key += std::to_string(tokens.size());
    icu::Collator* collator = FCollation->CaseSensitive.get();
    for (const TastToken* token : tokens) {
        if (!token->InheritsFrom(TastTokenIdentifier::Class))
            return false;
        const std::u16string text = GetIdentifierKey(static_cast<const TastTokenIdentifier&>(*token));
        std::string part;
        if (collator != nullptr) {
            // Equal sort keys are what the collator's compare calls equal.
            const int32_t size = collator->getSortKey(text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
            part.resize(static_cast<std::size_t>(size));
            collator->getSortKey(text.data(), static_cast<int32_t>(text.size()),
                                 reinterpret_cast<uint8_t*>(part.data()), size);
        } else {
            // Raw UTF-16 bytes match the fallback in CompareText, where texts are equal only if
            // all code units are.
            part.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
        }
        key += ':';
        key += std::to_string(part.size());
        key += ':';
        key += part;
    }
    return true;
}

// Gives the form in which identifiers are compared. In the icsSensitiveUpperCase case, abc becomes
// ABC and equals a quoted "ABC", while a quoted "Abc" stays Abc and differs. In the
// icsNonSensitive case quotes do not matter and all three become ABC.
std::u16string TtlBaseSQLContext::GetIdentifierKey(const TastTokenIdentifier& identifier) const
{
    // Without a provider the rule is the one used for icsSensitiveUpperCase.
    if (FSyntaxProvider == nullptr)
        return identifier.Quoted() ? identifier.Text() : QBUpper(identifier.Text());
    switch (FSyntaxProvider->GetIdentCaseSens()) {
    case TtlIdentCaseSensitivity::icsNonSensitive:
        return QBUpper(identifier.Text());
    case TtlIdentCaseSensitivity::icsSensitiveUpperCase:
        return identifier.Quoted() ? identifier.Text() : QBUpper(identifier.Text());
    case TtlIdentCaseSensitivity::icsSensitiveLowerCase:
        return identifier.Quoted() ? identifier.Text() : QBLower(identifier.Text());
    }
    return identifier.Text();
}

int TtlBaseSQLContext::CompareIdentifiers(const TastTokenIdentifier& a, const TastTokenIdentifier& b) const
{
    // The keys already have their case folded where the dialect ignores it, so any difference in
    // case that is left counts.
    return CompareText(GetIdentifierKey(a), GetIdentifierKey(b), true);
}

// The dialect's case rules apply only if both tokens are identifiers; otherwise the plain texts
// are compared without regard to case.
int TtlBaseSQLContext::CompareIdentifierTokens(const TastToken& a, const TastToken& b) const
{
    if (a.InheritsFrom(TastTokenIdentifier::Class) && b.InheritsFrom(TastTokenIdentifier::Class))
        return CompareIdentifiers(static_cast<const TastTokenIdentifier&>(a), static_cast<const TastTokenIdentifier&>(b));
    return CompareText(a.Text(), b.Text(), false);
}

bool TtlBaseSQLContext::IdentifiersEqual(const TastTokenIdentifier& a, const TastTokenIdentifier& b) const
{
    return &a == &b || CompareIdentifiers(a, b) == 0;
}

// The number of parts decides first, so any two-part name sorts before any three-part one.
// Otherwise the first difference found settles the order.
int TtlBaseSQLContext::CompareTokenLists(const std::vector<TastToken*>& a, const std::vector<TastToken*>& b) const
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // From the object name outward, the link part last.
    for (std::size_t i = a.size(); i-- > 0;) {
        const int r = CompareIdentifierTokens(*a[i], *b[i]);
        if (r != 0)
            return r;
    }
    return 0;
}

// The qualified calls collect what TSQLQualifiedName itself regards as identifiers, whatever class
// the two names really have.
int TtlBaseSQLContext::CompareQualifiedNames(const TSQLQualifiedName& a, const TSQLQualifiedName& b) const
{
    std::vector<TastToken*> x, y;
    a.TSQLQualifiedName::CollectIdentifiers(x);
    b.TSQLQualifiedName::CollectIdentifiers(y);
    return CompareTokenLists(x, y);
}

bool TtlBaseSQLContext::QualifiedNamesEqual(const TSQLQualifiedName* a, const TSQLQualifiedName* b) const
{
    if (a == b)
        return true;
    // A null name counts as equal to an empty one, so callers need not tell a missing name from a
    // blank one.
    if (a == nullptr || b == nullptr)
        return IsQualifiedNameEmpty(a == nullptr ? b : a);
    return CompareQualifiedNames(*a, *b) == 0;
}

// Here CollectIdentifiers is called without the class qualifier, so an override in a derived name
// class takes part; that is the one difference from CompareQualifiedNames.
int TtlBaseSQLContext::CompareNameParts(const TSQLQualifiedName& a, const TSQLQualifiedName& b) const
{
    std::vector<TastToken*> x, y;
    a.CollectIdentifiers(x);
    b.CollectIdentifiers(y);
    return CompareTokenLists(x, y);
}

// Treats null like QualifiedNamesEqual does, but compares with CompareNameParts.
bool TtlBaseSQLContext::NamePartsEqual(const TSQLQualifiedName* a, const TSQLQualifiedName* b) const
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return IsQualifiedNameEmpty(a == nullptr ? b : a);
    return CompareNameParts(*a, *b) == 0;
}

// Parts count from the object outward, so part 0 is the object: in db.s.t it is t. The caller owns
// the clone, and a name without parts gives null.
std::unique_ptr<TastToken> TtlBaseSQLContext::GetObjectPart(const TSQLQualifiedName& name)
{
    if (name.Count() == 0)
        return nullptr;
    return std::unique_ptr<TastToken>(static_cast<TastToken*>(name.Part(0)->CreateClone(this)));
}

// Part 1 is a schema only if the dialect has schemas; otherwise it already belongs to the database
// part and null is answered.
std::unique_ptr<TastToken> TtlBaseSQLContext::GetSchemaPart(const TSQLQualifiedName& name)
{
    if (FSyntaxProvider == nullptr || !FSyntaxProvider->IsSupportSchemas() || name.Count() < 2)
        return nullptr;
    return std::unique_ptr<TastToken>(static_cast<TastToken*>(name.Part(1)->CreateClone(this)));
}

// Takes whatever lies beyond the object and schema, keeping the order. For db.s.t a dialect with
// schemas gives db; without schemas the same name gives db.s. Null means nothing is left.
std::unique_ptr<TSQLQualifiedName> TtlBaseSQLContext::GetDatabasePart(const TSQLQualifiedName& name)
{
    const int skip = (FSyntaxProvider != nullptr && FSyntaxProvider->IsSupportSchemas()) ? 2 : 1;
    if (name.Count() <= skip)
        return nullptr;
    auto database = NewNode<TSQLQualifiedName>(this);
    for (int i = skip; i < name.Count(); ++i)
        database->AppendPart(static_cast<TastToken*>(name.Part(i)->CreateClone(this)));
    return database;
}

// ---- aggregate and function names

const TSQLQualifiedNamesList& TtlBaseSQLContext::NamesList(
    void (TtlBaseSyntaxProvider::*fill)(TSQLQualifiedNamesList&) const)
{
    TtlBaseSyntaxProvider& provider = RequireProvider();
    // Each list is identified by the provider method that fills it and is filled on first use.
    // Without a provider the call throws before the cache is looked at.
    for (const TCachedNames& cached : FCachedNames)
        if (cached.Fill == fill)
            return *cached.List;
    auto list = std::make_unique<TSQLQualifiedNamesList>(this, true);
    (provider.*fill)(*list);
    // The vector holds pointers to the lists, so a reference returned earlier survives its growth.
    // It ends when MarkProviderChanged clears the cache.
    FCachedNames.push_back({fill, std::move(list)});
    return *FCachedNames.back().List;
}

namespace {

// The collation passes over some characters (NUL, zero-width ones) and does not tell a ligature
// from its letters at the strength names are compared at. A name is a listed one only when its
// letters are the listed ones apart from case: else "upp\u200Ber" would be written as Upper.
bool SameLettersAsListed(const TSQLQualifiedName& listed, const TSQLQualifiedName& name)
{
    std::vector<TastToken*> x, y;
    listed.TSQLQualifiedName::CollectIdentifiers(x);
    name.TSQLQualifiedName::CollectIdentifiers(y);
    if (x.size() != y.size())
        return false;
    // Compares part by part in upper case, outside the collation: Upper and UPPER match, but one
    // extra zero-width character makes the names differ.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (QBUpper(x[i]->Text()) != QBUpper(y[i]->Text()))
            return false;
    return true;
}

} // namespace

// Looks the name up in one of the provider's lists and, if asked, writes the listed spelling to
// normalised. When nothing matches, normalised is left alone.
bool TtlBaseSQLContext::FindInList(void (TtlBaseSyntaxProvider::*fill)(TSQLQualifiedNamesList&) const,
                                   const TSQLQualifiedName& name, TSQLQualifiedName* normalised)
{
    const TSQLQualifiedNamesList& list = NamesList(fill);
    const int index = list.IndexOf(name);
    if (index < 0 || !SameLettersAsListed(*list.Items(index), name))
        return false;
    if (normalised != nullptr) {
        // The caller may pass the same object as name and normalised. That works because name is
        // not read again after this point and the new parts come from the list entry.
        TSQLQualifiedName* entry = list.Items(index);
        normalised->ClearName();
        normalised->InsertNameParts(*entry);
        if (entry->DatabaseLink() != nullptr)
            normalised->SetDatabaseLink(entry->DatabaseLink()->Clone(this));
    }
    return true;
}

// This test and the next three need a syntax provider and throw without one. The null argument
// means that the name is only tested, not rewritten.
bool TtlBaseSQLContext::IsStarAggregate(const TSQLQualifiedName& name)
{
    return FindInList(&TtlBaseSyntaxProvider::GetStarAggregateNames, name, nullptr);
}

bool TtlBaseSQLContext::IsDialectAggregate(const TSQLQualifiedName& name)
{
    return FindInList(&TtlBaseSyntaxProvider::GetDialectAggregateNames, name, nullptr);
}

bool TtlBaseSQLContext::IsStandardAggregate(const TSQLQualifiedName& name)
{
    return FindInList(&TtlBaseSyntaxProvider::GetStandardAggregateNames, name, nullptr);
}

bool TtlBaseSQLContext::IsBuiltinFunction(const TSQLQualifiedName& name)
{
    return FindInList(&TtlBaseSyntaxProvider::GetBuiltinFunctionNames, name, nullptr);
}

// Replaces the name with its listed spelling, so upper becomes Upper if the list has it so. The
// provider's three aggregate lists are tried in turn and the first match ends the search; custom
// aggregates count only after that. An unknown name stays as it is.
void TtlBaseSQLContext::NormalizeAggregateName(TSQLQualifiedName& name)
{
    for (auto fill : {&TtlBaseSyntaxProvider::GetStarAggregateNames, &TtlBaseSyntaxProvider::GetDialectAggregateNames,
                      &TtlBaseSyntaxProvider::GetStandardAggregateNames})
        if (FindInList(fill, name, &name))
            return;
    if (FMetadataContainer == nullptr || FMetadataContainer->CustomAggregateFunctions().Count() == 0)
        return;
    // Every variant is tried; the last one found decides the spelling.
    const TtlMetadataQualifiedNamesList& custom = FMetadataContainer->CustomAggregateFunctions();
    // The variants are clones made before the name is cleared, so the search does not depend on
    // the object being changed.
    std::unique_ptr<TSQLQualifiedNamesList> variants = GetNameVariants(name);
    const TSQLQualifiedName* found = nullptr;
    for (int i = 0; i < variants->Count(); ++i)
        if (const int index = custom.IndexOf(*variants->Items(i)); index >= 0)
            found = custom.Items(index);
    if (found != nullptr) {
        name.ClearName();
        name.Assign(*found);
    }
}

// True as soon as one variant of the name is among the container's custom aggregates. Without a
// container there are none, so a missing syntax provider does no harm here.
bool TtlBaseSQLContext::IsCustomAggregate(const TSQLQualifiedName& name)
{
    if (FMetadataContainer == nullptr)
        return false;
    std::unique_ptr<TSQLQualifiedNamesList> variants = GetNameVariants(name);
    for (int i = 0; i < variants->Count(); ++i)
        if (FMetadataContainer->CustomAggregateFunctions().IndexOf(*variants->Items(i)) >= 0)
            return true;
    return false;
}

// Lists the full names that a short name may stand for. With default database db and default
// schemas s1 and s2, agg gives agg, db.s1.agg and db.s2.agg, while s1.agg gives s1.agg and
// db.s1.agg. That example takes a dialect with schemas.
std::unique_ptr<TSQLQualifiedNamesList> TtlBaseSQLContext::GetNameVariants(const TSQLQualifiedName& name)
{
    auto variants = std::make_unique<TSQLQualifiedNamesList>(this, true);
    // The name as written is the first variant, and the only one if it has no object part.
    variants->Add(name.Clone(this).release());
    std::unique_ptr<TastToken> object = GetObjectPart(name);
    if (!object)
        return variants;
    std::unique_ptr<TSQLQualifiedName> database = GetDatabasePart(name);
    // A database given in the name wins; the container's default only fills the gap.
    if (!database && FMetadataContainer != nullptr)
        database = FMetadataContainer->DefaultDatabase().Clone(this);
    // An empty name stands in for a missing database, so the lambda below can clone it without a
    // check.
    if (!database)
        database = NewNode<TSQLQualifiedName>(this);
    // Each variant starts from a fresh clone of the database. The schema is inserted before the
    // object because the object has to end up as part 0.
    auto add = [&](const TastToken* schema) {
        std::unique_ptr<TSQLQualifiedName> variant = database->Clone(this);
        if (schema != nullptr)
            variant->InsertPart(static_cast<TastToken*>(schema->CreateClone(this)));
        variant->InsertPart(static_cast<TastToken*>(object->CreateClone(this)));
        variants->Add(variant.release());
    };
    if (FSyntaxProvider == nullptr || !FSyntaxProvider->IsSupportSchemas()) {
        add(nullptr);
    } else if (std::unique_ptr<TastToken> schema = GetSchemaPart(name)) {
        add(schema.get());
    } else if (FMetadataContainer != nullptr) {
        // Only a name without a schema is spread over the default schemas. If there are none, or
        // no container, the list keeps just the name as written.
        const TSQLIdentifiersCollection& schemas = FMetadataContainer->DefaultSchemas();
        for (int i = 0; i < schemas.Count(); ++i)
            add(schemas.Identifier(i));
    }
    return variants;
}

// The name is both the one looked up and the one rewritten; if it is not a listed function it
// stays unchanged.
void TtlBaseSQLContext::NormalizeFunctionName(TSQLQualifiedName& name)
{
    FindInList(&TtlBaseSyntaxProvider::GetBuiltinFunctionNames, name, &name);
}

} // namespace orvex
