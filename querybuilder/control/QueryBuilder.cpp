/*
 * Joins an SQL text and an editable query model, in both directions. SetSQL parses text into a
 * statement tree and loads it into the root query FQuery; a processed change of that query comes
 * back through NotifyChanged to QueryChanged, which drops the cached FStatement, and GetSQL or
 * GetSQLStatement rebuild it on demand. Text that is no select can instead be kept verbatim in
 * sleep mode. Edits are grouped by paired BeginUpdate and EndUpdate calls. The syntax provider,
 * metadata container and SQL builders come from a context that is either owned or handed in, and a
 * window is optional.
 */
#include "querybuilder/control/QueryBuilder.h"

#include "platform/base/Utf.h"
#include "querybuilder/control/QBLocalizer.h"
#include "querybuilder/control/QBStatistics.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/Scanner.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataFilter.h"
#include "querybuilder/core/metadata/MetadataProvider.h"

#include <algorithm>

namespace orvex {

namespace {

// True for empty text as well, since all_of holds on an empty range. Control characters such as
// tab (9) and line feed (10) sort below the space (32) and so count as blank.
bool IsBlank(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= u' '; });
}

// Changes only a to z, for instance q: 113 - 97 + 65 = 81, which is Q. Other characters stay as
// they are and no locale is involved, which is enough for comparing SQL keywords.
std::u16string UpperAscii(std::u16string_view text)
{
    std::u16string upper(text);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

[[noreturn]] void NoSyntaxProvider()
{
    throw EQueryModelError(Utf16ToUtf8(QBText("tlQBNoSyntaxProvider", u"Syntax provider is not specified")));
}

// Any number of locks of the builder and its root query as a scope.
class TBuilderUpdate {
public:
    explicit TBuilderUpdate(TtlQueryBuilder& builder) : FBuilder(builder) { FBuilder.BeginUpdate(); }
    // Ending the update can process pending changes and run listeners, so an exception must be
    // able to leave this destructor, which C++ would otherwise treat as noexcept.
    ~TBuilderUpdate() noexcept(false) { FBuilder.EndUpdate(); }
    // A copy would call EndUpdate a second time for a single BeginUpdate.
    TBuilderUpdate(const TBuilderUpdate&) = delete;
    TBuilderUpdate& operator=(const TBuilderUpdate&) = delete;

private:
    TtlQueryBuilder& FBuilder;
};

} // namespace

// Binds property names to accessors. Entries with one lambda hand out an owned sub-object by
// reference, so its own members are edited in place. ParsingErrorOnUnknownObjects and
// AllowSleepMode are bound as plain fields, so setting them triggers nothing. The setters of
// CanReorderDatasources, QuoteAllIdentifiers and ObjectPrefixSkipping empty the query when the
// value changes, so they belong before the SQL is loaded. Metadata casts const away because
// GetMetadataXML is not a const method.
ORVEX_PUBLISHED(TtlQueryBuilder,
    .Prop("WorkOffline", &TtlQueryBuilder::WorkOffline, &TtlQueryBuilder::SetWorkOffline)
    .Prop("CanReorderDatasources", &TtlQueryBuilder::CanReorderDatasources, &TtlQueryBuilder::SetCanReorderDatasources)
    .Prop("SnapToGrid", &TtlQueryBuilder::SnapToGrid, &TtlQueryBuilder::SetSnapToGrid)
    .Prop("GridSize", &TtlQueryBuilder::GridSize, &TtlQueryBuilder::SetGridSize)
    .Prop("UnionNavBarPos", &TtlQueryBuilder::UnionNavBarPos, &TtlQueryBuilder::SetUnionNavBarPos)
    .Prop("ColumnsPaneVisible", &TtlQueryBuilder::ColumnsPaneVisible, &TtlQueryBuilder::SetColumnsPaneVisible)
    .Prop("BorderWidth", &TtlQueryBuilder::BorderWidth, &TtlQueryBuilder::SetBorderWidth)
    .Prop("BorderStyle", &TtlQueryBuilder::BorderStyle, &TtlQueryBuilder::SetBorderStyle)
    .Prop("BorderColor", &TtlQueryBuilder::BorderColor, &TtlQueryBuilder::SetBorderColor)
    .Prop("SplitterHeight", &TtlQueryBuilder::SplitterHeight, &TtlQueryBuilder::SetSplitterHeight)
    .Prop("TreeSplitterWidth", &TtlQueryBuilder::TreeSplitterWidth, &TtlQueryBuilder::SetTreeSplitterWidth)
    .Prop("LinkPainterClassName", &TtlQueryBuilder::LinkPainterClassName, &TtlQueryBuilder::SetLinkPainterClassName)
    .Prop("TableColor", &TtlQueryBuilder::TableColor, &TtlQueryBuilder::SetTableColor)
    .Prop("TableFont", [](TtlQueryBuilder& b) -> TtlFont& { return b.TableFont(); })
    .Prop("BkImage", [](TtlQueryBuilder& b) -> TtlPicture& { return b.BkImage(); })
    .Prop("BkImagePos", &TtlQueryBuilder::BkImagePos, &TtlQueryBuilder::SetBkImagePos)
    .Prop("BkImageDarkness", &TtlQueryBuilder::BkImageDarkness, &TtlQueryBuilder::SetBkImageDarkness)
    .Prop("BkColor", &TtlQueryBuilder::BkColor, &TtlQueryBuilder::SetBkColor)
    .Prop("TabHotTrack", &TtlQueryBuilder::TabHotTrack, &TtlQueryBuilder::SetTabHotTrack)
    .Prop("TabStyle", &TtlQueryBuilder::TabStyle, &TtlQueryBuilder::SetTabStyle)
    .Prop("SubqueriesTabColor", &TtlQueryBuilder::SubqueriesTabColor, &TtlQueryBuilder::SetSubqueriesTabColor)
    .Prop("TreeFont", [](TtlQueryBuilder& b) -> TtlFont& { return b.TreeFont(); })
    .Prop("DefColumnsPaneHeight", &TtlQueryBuilder::DefColumnsPaneHeight, &TtlQueryBuilder::SetDefColumnsPaneHeight)
    .Prop("GridFont", [](TtlQueryBuilder& b) -> TtlFont& { return b.GridFont(); })
    .Prop("GridColor", &TtlQueryBuilder::GridColor, &TtlQueryBuilder::SetGridColor)
    .Prop("UseTableIcons", &TtlQueryBuilder::UseTableIcons, &TtlQueryBuilder::SetUseTableIcons)
    .Prop("DefaultTableWidth", &TtlQueryBuilder::DefaultTableWidth, &TtlQueryBuilder::SetDefaultTableWidth)
    .Prop("MaxTableHeight", &TtlQueryBuilder::MaxTableHeight, &TtlQueryBuilder::SetMaxTableHeight)
    .Prop("UseCustomExpressionBuilder", &TtlQueryBuilder::UseCustomExpressionBuilder)
    .Prop("UseAltNames", &TtlQueryBuilder::UseAltNames, &TtlQueryBuilder::SetUseAltNames)
    .Prop("QuoteAllIdentifiers", &TtlQueryBuilder::QuoteAllIdentifiers, &TtlQueryBuilder::SetQuoteAllIdentifiers)
    .Prop("ObjectPrefixSkipping", &TtlQueryBuilder::ObjectPrefixSkipping, &TtlQueryBuilder::SetObjectPrefixSkipping)
    .Prop("OuterKeywordInLinks", &TtlQueryBuilder::OuterKeywordInLinks, &TtlQueryBuilder::SetOuterKeywordInLinks)
    .Prop("InnerKeywordInLinks", &TtlQueryBuilder::InnerKeywordInLinks, &TtlQueryBuilder::SetInnerKeywordInLinks)
    .Prop("AsKeywordInExpressionAlias", &TtlQueryBuilder::AsKeywordInExpressionAlias,
          &TtlQueryBuilder::SetAsKeywordInExpressionAlias)
    .Prop("AsKeywordInObjectAlias", &TtlQueryBuilder::AsKeywordInObjectAlias, &TtlQueryBuilder::SetAsKeywordInObjectAlias)
    .Prop("TableChecksCountInCaption", &TtlQueryBuilder::TableChecksCountInCaption,
          &TtlQueryBuilder::SetTableChecksCountInCaption)
    .Prop("ParsingErrorOnUnknownObjects", &TtlQueryBuilder::ParsingErrorOnUnknownObjects)
    .Prop("AllowSleepMode", &TtlQueryBuilder::AllowSleepMode)
    .Prop("LoadJoinsFromWhereClause", &TtlQueryBuilder::LoadJoinsFromWhereClause)
    .Prop("AddObjectFormOptions", [](TtlQueryBuilder& b) -> TtlAddObjectFormOptions& { return b.AddObjectFormOptions(); })
    .Prop("TreeOptions", [](TtlQueryBuilder& b) -> TtlTreeOptions& { return b.TreeOptions(); })
    .Prop("TreeOptionsMetadata", [](TtlQueryBuilder& b) -> TtlMetadataTreeOptions& { return b.TreeOptionsMetadata(); })
    .Prop("SelectListOptions", [](TtlQueryBuilder& b) -> TtlSelectListOptions& { return b.SelectListOptions(); })
    .Prop("FieldsListOptions", [](TtlQueryBuilder& b) -> TtlFieldsListOptions& { return b.FieldsListOptions(); })
    .Prop("LinkOptions", [](TtlQueryBuilder& b) -> TtlLinkOptions& { return b.LinkOptions(); })
    .Prop("Metadata", [](const TtlQueryBuilder& b) { return const_cast<TtlQueryBuilder&>(b).GetMetadataXML(); },
          [](TtlQueryBuilder& b, const std::u16string& text) { b.SetMetadataXML(text); }))

// ---- construction

TtlQueryBuilder::TtlQueryBuilder() : FOwnedContext(std::make_unique<TtlBaseSQLContext>()), FContext(FOwnedContext.get())
{
    // The container takes the context at construction and the context then gets the container, so
    // the two refer to each other. The destructor has to undo this link before it frees the
    // container.
    FOwnedContainer = std::make_unique<TtlMetadataContainer>(nullptr, FContext);
    FContext->SetMetadataContainer(FOwnedContainer.get());
    Construct();
}

// The caller keeps ownership of the context, which must outlive the builder because the destructor
// still unsubscribes from it.
TtlQueryBuilder::TtlQueryBuilder(TtlBaseSQLContext& context) : FContext(&context)
{
    Construct();
}

// Shared tail of both constructors; FContext must be set before it runs. The options, parameters,
// statistics and fonts come before FQuery, because loading the first statement can already lead to
// QueryChanged, which uses some of them.
void TtlQueryBuilder::Construct()
{
    FLanguageLink = std::make_unique<TtlQBLocalizeHandlerLink>(GetQBLocalizer(),
                                                               [this](TtlQBLocalizerBase&) { LanguageChanged(); });
    FMetadataFilter = std::make_unique<TtlMetadataFilter>();
    FAddObjectFormOptions = std::make_unique<TtlAddObjectFormOptions>(this);
    FTreeOptions = std::make_unique<TtlTreeOptions>(this);
    FTreeOptionsMetadata = std::make_unique<TtlMetadataTreeOptions>(this);
    FSelectListOptions = std::make_unique<TtlSelectListOptions>(this);
    FFieldsListOptions = std::make_unique<TtlFieldsListOptions>();
    FLinkOptions = std::make_unique<TtlLinkOptions>();
    FParameters = std::make_unique<TtlParametersList>(this);
    FStatistics = std::make_unique<TtlQueryStatistics>(this, FContext);
    FTableFont = std::make_unique<TtlFont>();
    FGridFont = std::make_unique<TtlFont>();
    FTreeFont = std::make_unique<TtlFont>();
    FBkImage = std::make_unique<TtlPicture>();
    // A change inside a font or the picture passes through no setter of the builder, so each of
    // them gets a callback that brings the layout up to date.
    for (TtlUpdatablePersistent* part :
         std::initializer_list<TtlUpdatablePersistent*>{FTableFont.get(), FGridFont.get(), FTreeFont.get(), FBkImage.get()})
        part->OnChanged = [this](TtlUpdatablePersistent*) { Refresh(); };
    // Before any block of the model subscribes: the builder hears of a change of dialect first.
    FProviderSubscription = FContext->ProviderChangedEvent().Add(MakeMethod<&TtlQueryBuilder::ProviderChanged>(this));
    FQuery = std::make_unique<TtlQuery>(this);
    FActiveSubQuery = FQuery.get();
    {
        // BeginUpdate goes through FQuery, so this scope can open only after the root query
        // exists. It groups the load of an empty statement and the adding of the first union
        // sub-query.
        TBuilderUpdate update(*this);
        FQuery->LoadFromStatement(NewNode<TSQLSelectStatement>(FContext));
        FQuery->AddUnionSubQuery();
    }
    // The context handler is added last, so ContextChanged cannot be called by that subscription
    // while the model is still being built.
    FollowContainer();
    FContextSubscription = FContext->AddChangeHandler(MakeMethod<&TtlQueryBuilder::ContextChanged>(this));
}

// Goes from the outside in: observers are told first while the model is intact, then the
// subscriptions are removed so that no callback reaches a half-destroyed builder, and then the
// model and its derived data are freed.
TtlQueryBuilder::~TtlQueryBuilder()
{
    FDestroyEvent.Fire(this);
    FLanguageLink.reset();
    FContext->RemoveChangeHandler(MakeMethod<&TtlQueryBuilder::ContextChanged>(this));
    FContext->ProviderChangedEvent().Remove(FProviderSubscription, MakeMethod<&TtlQueryBuilder::ProviderChanged>(this));
    if (FFollowedContainer != nullptr) {
        FFollowedContainer->RemoveChangeHandler(MakeMethod<&TtlQueryBuilder::MetadataContainerChanged>(this));
        // The callback captures this, and a container that comes from a shared context can outlive
        // the builder.
        FFollowedContainer->GetMetadataObjectVisible = nullptr;
    }
    FFollowedContainer = nullptr;
    // From here on QueryChanged, HandleMessage and SubQueryDestroyed notify nobody, and ClearQuery
    // leaves the root query without a new union sub-query.
    FDestroying = true;
    FWindow = nullptr;
    // A destructor is noexcept by default, so an exception escaping from the clearing would end
    // the program.
    try {
        ClearQuery();
    } catch (...) {
        // The model goes anyway.
    }
    // Runs after ClearQuery to pick up controls that the clearing has handed to ReleaseControl, as
    // no posted message will free them now.
    FreeReleased();
    FActiveSubQuery = nullptr;
    FQuery.reset();
    FStatement.reset();
    FStatistics.reset();
    FParameters.reset();
    if (FOwnedContext != nullptr) {
        // The owned context lets go of its providers and container while they can still be
        // reached; the container is destroyed just after this, and the context itself only later,
        // with the members.
        FOwnedContext->SetSyntaxProvider(nullptr);
        FOwnedContext->SetMetadataProvider(nullptr);
        FOwnedContext->SetMetadataContainer(nullptr);
    }
    FOwnedContainer.reset();
}

// An owned container takes precedence over the one set in the context. The result can be null with
// a context that was handed in, so callers test it.
TtlMetadataContainer* TtlQueryBuilder::MetadataContainer() const
{
    return FOwnedContainer != nullptr ? FOwnedContainer.get() : FContext->MetadataContainer();
}

// ---- window half

void TtlQueryBuilder::Refresh()
{
    if (ControlsCreated())
        UpdateLayout();
}

void TtlQueryBuilder::UpdateLayout()
{
    if (ControlsCreated())
        FWindow->UpdateLayout();
}

void TtlQueryBuilder::UpdateStructureTreeSide()
{
    if (ControlsCreated())
        FWindow->UpdateStructureTreeSide();
}

void TtlQueryBuilder::UpdateMetadataTreeSide()
{
    if (ControlsCreated())
        FWindow->UpdateMetadataTreeSide();
}

// Applies the active language to the three fonts and the reading direction. Without a manager or
// an active language it falls back to charset 1 and left to right. The final Refresh is needed for
// the direction, which has no change callback of its own.
void TtlQueryBuilder::LanguageChanged()
{
    TtlQBLanguageManager* manager = GetQBLocalizer().LanguageManager();
    TtlQBLanguageSourceBase* language = manager != nullptr ? manager->ActiveLanguage() : nullptr;
    const int charset = language != nullptr ? language->Charset : 1;
    FRightToLeft = language != nullptr && language->RightToLeft;
    for (TtlFont* font : {FTableFont.get(), FGridFont.get(), FTreeFont.get()})
        font->SetCharset(charset);
    Refresh();
}

// Returns false without a window and then leaves width and height as the caller set them.
bool TtlQueryBuilder::AddObjectFormSize(int& width, int& height) const
{
    return FWindow != nullptr && FWindow->AddObjectFormSize(width, height);
}

// ---- deferred work

void TtlQueryBuilder::Post(std::function<void()> call)
{
    if (PostCall)
        PostCall(std::move(call));
    else
        call();
}

// Tries three routes in order: the window's own queue, the PostCall hook, and last FPosted, which
// waits until someone calls ProcessPostedMessages.
void TtlQueryBuilder::PostMessage(std::uint32_t message)
{
    if (FWindow != nullptr)
        FWindow->PostMessage(message);
    else if (PostCall)
        PostCall([this, message] { HandleMessage(message); });
    else
        FPosted.push_back(message);
}

// Common end of the window, hook and queue routes. A message that arrives during destruction is
// dropped, and an unknown one is ignored.
void TtlQueryBuilder::HandleMessage(std::uint32_t message)
{
    if (FDestroying)
        return;
    if (message == QB_FREE_RELEASED)
        FreeReleased();
    else if (message == QB_WAKE_REFUSED)
        WakeRefused();
}

// Returns how many messages were handled. A message queued by a handler is taken in the same call,
// since the loop runs until the queue is empty.
int TtlQueryBuilder::ProcessPostedMessages()
{
    int count = 0;
    while (!FPosted.empty()) {
        const std::uint32_t message = FPosted.front();
        // Removed before it is handled, so a handler that throws does not leave its message to be
        // handled again.
        FPosted.pop_front();
        HandleMessage(message);
        ++count;
    }
    return count;
}

// Takes over a control whose freeing must wait, for example because its own code may still be
// running. The free callback is kept and run later by FreeReleased; a null control is ignored.
void TtlQueryBuilder::ReleaseControl(void* control, std::function<void()> free)
{
    if (control == nullptr)
        return;
    // An earlier entry for the same control is replaced, so one pointer is not freed twice from
    // the list.
    ForgetReleased(control);
    FReleased.push_back({control, std::move(free)});
    // Up to 16 controls are left to wait for another trigger, such as the end of SetSQL. The 17th
    // entry asks for a clean-up, provided the controls of the window exist.
    if (!FDestroying && FReleased.size() > 16 && ControlsCreated())
        PostMessage(QB_FREE_RELEASED);
}

// Drops the entry without calling its free callback, so whoever calls this takes the control out
// of the builder's care.
void TtlQueryBuilder::ForgetReleased(void* control)
{
    FReleased.erase(std::remove_if(FReleased.begin(), FReleased.end(),
                                   [control](const TReleased& r) { return r.Control == control; }),
                    FReleased.end());
}

void TtlQueryBuilder::PostFreeReleased()
{
    if (!FDestroying && !FReleased.empty())
        PostMessage(QB_FREE_RELEASED);
}

void TtlQueryBuilder::FreeReleased()
{
    // A control freed here may release others: take the list first.
    while (!FReleased.empty()) {
        std::vector<TReleased> batch;
        // The swap leaves FReleased empty, so a free callback can call ReleaseControl without
        // disturbing the loop over batch. What it adds is picked up by the next round of the outer
        // loop.
        batch.swap(FReleased);
        for (TReleased& released : batch)
            if (released.Free)
                released.Free();
    }
}

// Runs after OnWakeQuery has refused an edit made in sleep mode. It discards that edit by emptying
// the model, while the sleep mode and its text stay.
void TtlQueryBuilder::WakeRefused()
{
    // While this is set, QueryChanged neither asks OnWakeQuery again nor leaves sleep mode. The
    // reset object is declared before the update scope and so destroyed after it, which keeps the
    // flag set while EndUpdate processes the clearing.
    FSleepChange = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FSleepChange};
    TBuilderUpdate update(*this);
    ClearQuery();
}

// ---- SQL in and out

bool TtlQueryBuilder::IsSelectStatement(std::u16string_view text)
{
    if (FContext->SyntaxProvider() == nullptr)
        NoSyntaxProvider();
    std::unique_ptr<TtlBaseScanner> scanner = FContext->SyntaxProvider()->CreateScanner();
    scanner->SetText(text);
    const int count = scanner->GetTokenCount();
    // Skips leading parentheses, and a token of Kind 0 counts as the end. For ((select 1)) the
    // index stops at 2 and the word there is SELECT, so the result is true; text with nothing but
    // parentheses gives false.
    int at = 0;
    while (at < count && scanner->GetToken(at).Kind != 0 && scanner->GetToken(at).Text == u"(")
        ++at;
    if (at >= count || scanner->GetToken(at).Kind == 0)
        return false;
    const std::u16string first = UpperAscii(scanner->GetToken(at).Text);
    if (first == u"SELECT")
        return true;
    if (first != u"WITH")
        return false;
    // A WITH clause can also introduce a data change, so all tokens are searched: WITH c AS (...)
    // UPDATE t is rejected, while WITH c AS (...) SELECT passes.
    for (int i = 0; i < count; ++i) {
        const std::u16string word = UpperAscii(scanner->GetToken(i).Text);
        if (word == u"INSERT" || word == u"UPDATE")
            return false;
    }
    return true;
}

// Throws for the first FROM object that has a name but no metadata. Objects bound to a WITH item
// are passed over, since they are defined by the statement and not by the database.
void TtlQueryBuilder::CheckUnknownObjects(TastNodeBase& statement)
{
    std::vector<TastNodeBase*> nodes;
    CollectDescendants(&statement, nodes);
    for (TastNodeBase* node : nodes) {
        if (!node->InheritsFrom(TSQLFromObject::Class))
            continue;
        auto* object = static_cast<TSQLFromObject*>(node);
        if (object->WithItem != nullptr || object->Name() == nullptr || IsQualifiedNameEmpty(object->Name()) ||
            object->GetMetadataObject() != nullptr)
            continue;
        const std::u16string name = NodeToSQLText(*object->Name(), FContext->SQLBuilderPlain());
        throw EtlSQLError(QBFormat(QBText("tlQBUnknownObjectName", u"Unknown object name: \"%s\""), {name}), nullptr);
    }
}

// Returns null only after OnSQLError has been told of the error; without that handler the error
// goes on to the caller. The missing provider is checked outside the try block and so is thrown in
// either case.
std::unique_ptr<TSQLSelectStatement> TtlQueryBuilder::ParseStatement(std::u16string_view text)
{
    if (FContext->SyntaxProvider() == nullptr)
        NoSyntaxProvider();
    try {
        std::unique_ptr<TSQLSelectStatement> statement;
        // Blank text gives a select statement with one empty sub-query expression, so the steps
        // below and the loading have a complete tree to work on.
        if (IsBlank(text)) {
            statement = NewNode<TSQLSelectStatement>(FContext);
            statement->Add(NewNode<TSQLSubQuerySelectExpression>(FContext));
        } else {
            statement = FContext->ParseSelectStatement(text);
        }
        PrepareTree(statement.get());
        statement->PrepareAndFixup({}, {});
        // Needs the prepared tree, because the check reads the WITH items and metadata bound to
        // the nodes. Its error is caught below like any syntax error.
        if (ParsingErrorOnUnknownObjects)
            CheckUnknownObjects(*statement);
        return statement;
    } catch (const EtlSQLError& error) {
        if (!OnSQLError)
            throw;
        OnSQLError(*this, text, error.WideMessage(), error.ErrToken, error.ErrTokenPos);
        return nullptr;
    }
}

// With AllowSleepMode, text that is not blank and not a select goes to sleep mode. Other text is
// parsed and replaces the model, and a parse error reported through OnSQLError leaves the model as
// it was.
void TtlQueryBuilder::SetSQL(std::u16string_view text)
{
    if (AllowSleepMode && !IsBlank(text) && !IsSelectStatement(text)) {
        SetSleepMode(true);
        SetSleepSQL(text);
        return;
    }
    // Done before parsing, so the builder is awake and its sleep text is gone even if the new text
    // fails to parse.
    SetSleepMode(false);
    std::unique_ptr<TSQLSelectStatement> statement = ParseStatement(text);
    if (statement == nullptr)
        return;
    // The statement the model already holds is not loaded again.
    TSQLBuilderFast& server = FContext->SQLBuilderServer();
    std::unique_ptr<TastNode> current = FQuery->CloneSQLNode();
    // Both sides are written by the same builder from their trees, so a difference in spacing or
    // line breaks of the incoming text does not count. In that case no change is reported.
    if (current != nullptr && NodeToSQLText(*current, server) == NodeToSQLText(*statement, server))
        return;
    {
        // One scope around both steps, so that the empty state between Clear and the load is not
        // processed as a change of its own.
        TBuilderUpdate update(*this);
        FQuery->Clear();
        FQuery->LoadFromStatement(std::move(statement));
    }
    PostFreeReleased();
}

// In sleep mode the kept text is returned unchanged. Otherwise the text is written from the
// statement, and is empty if the model gives none.
std::u16string TtlQueryBuilder::GetSQL()
{
    if (FSleeping)
        return FSleepSQL;
    TSQLSelectStatement* statement = GetSQLStatement();
    return statement != nullptr ? NodeToSQLText(*statement, FContext->SQLBuilderPlain()) : std::u16string();
}

// Builds the statement on the first request after a change and then reuses it. The builder keeps
// ownership and the next ResetStatement destroys it, so callers that need it longer use
// CloneStatement.
TSQLSelectStatement* TtlQueryBuilder::GetSQLStatement()
{
    if (FStatement == nullptr)
        RegenerateStatement();
    return FStatement.get();
}

// Builds FStatement from a copy of the model's tree, then fills statistics and parameters from it.
// If the model yields no select statement, FStatement stays null and neither is filled.
void TtlQueryBuilder::RegenerateStatement()
{
    FStatement.reset();
    std::unique_ptr<TastNode> node = FQuery->CloneSQLNode();
    if (node == nullptr || !node->InheritsFrom(TSQLSelectStatement::Class))
        return;
    // The type was checked above, so the static cast is valid; release hands the ownership from
    // node to FStatement.
    FStatement.reset(static_cast<TSQLSelectStatement*>(node.release()));
    FStatement->FixBindingTree(true);
    FStatement->PrepareAndFixup({}, {});
    // Counts have to start from nothing, since the loop below adds to them until a pass finds no
    // more.
    TastNodeBase::ClearStatisticsTree(FStatement.get());
    // Counted again until a pass adds nothing: a sub-query's result fields pass the columns of its
    // items on to the columns that read them, which a pass may have counted before the sub-query.
    while (FStatement->CountStatistics() != 0) {
    }
    FStatistics->Fill(FStatement.get());
    FParameters->Fill(FStatement.get());
}

// Discards what was derived from the model: the statement, its statistics and its parameters. The
// next GetSQLStatement builds them again.
void TtlQueryBuilder::ResetStatement()
{
    FStatement.reset();
    if (FStatistics != nullptr)
        FStatistics->Clear();
    if (FParameters != nullptr)
        FParameters->Reset();
}

// The caller owns the result. It is null when the model yields no statement.
std::unique_ptr<TSQLSelectStatement> TtlQueryBuilder::CloneStatement()
{
    TSQLSelectStatement* statement = GetSQLStatement();
    if (statement == nullptr)
        return nullptr;
    return std::unique_ptr<TSQLSelectStatement>(static_cast<TSQLSelectStatement*>(statement->CreateClone(FContext)));
}

// ---- sleep mode

void TtlQueryBuilder::SetSleepMode(bool sleep)
{
    if (sleep == FSleeping)
        return;
    if (sleep)
        EnterSleepMode();
    else
        LeaveSleepMode();
}

void TtlQueryBuilder::EnterSleepMode()
{
    FSleeping = true;
    if (OnSleep)
        OnSleep(*this);
}

// The sleep text is cleared before OnWake, so a handler that asks for the SQL gets the model's
// text and not the old one.
void TtlQueryBuilder::LeaveSleepMode()
{
    FSleeping = false;
    FSleepSQL.clear();
    if (OnWake)
        OnWake(*this);
}

// Keeps text that the model cannot hold. The model is emptied first, and FSleepChange marks this
// as the builder's own change, so QueryChanged does not end the sleep mode that SetSQL has just
// entered.
void TtlQueryBuilder::SetSleepSQL(std::u16string_view text)
{
    if (text == FSleepSQL)
        return;
    FSleepChange = true;
    // Declared before the update scope and so destroyed after it: the flag is still set when
    // EndUpdate processes the cleared model.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FSleepChange};
    TBuilderUpdate update(*this);
    ClearQuery();
    FSleepSQL.assign(text);
    // The kept text lives outside the model, so the builder reports this change itself.
    QueryChanged();
}

// ---- change handling

void TtlQueryBuilder::QueryChanged()
{
    if (FDestroying)
        return;
    bool allow = true;
    if (FSleeping && !FSleepChange && OnWakeQuery)
        OnWakeQuery(*this, allow);
    if (!allow) {
        // The refusal is posted and not handled here, because this method can be running inside
        // the root query's own processing of the change, and WakeRefused clears that query.
        if (FSleeping)
            PostMessage(QB_WAKE_REFUSED);
        return;
    }
    if (!FSleepChange)
        SetSleepMode(false);
    // Comes before the notifications, so a listener that calls GetSQL gets text built from the new
    // model.
    ResetStatement();
    if (ControlsCreated())
        FWindow->RefreshStructureTree();
    if (OnSQLUpdated)
        OnSQLUpdated(*this);
    // A listener may remove itself while being told.
    const auto listeners = FListeners;
    for (const auto& listener : listeners)
        if (listener.second)
            listener.second(*this);
    // Sends a notice held back by ActiveSubQueryChanged during an update. When the root query is
    // the active one, each accepted change is reported as a change of the active sub-query too.
    if (FActiveSubQueryNoticePending || FActiveSubQuery == FQuery.get())
        ActiveSubQueryChanged();
}

// Walks the whole model and lets each union sub-query adapt to the new provider. FQuery can still
// be null here, because Construct subscribes before it creates the root query.
void TtlQueryBuilder::ProviderChanged(void*)
{
    if (FDestroying || FQuery == nullptr)
        return;
    ++FProviderChanges;
    TtlModelUpdate update(*FQuery);
    std::vector<TtlQueryBuilderControlOwner*> pending{FQuery.get()};
    while (!pending.empty()) {
        TtlQueryBuilderControlOwner* object = pending.back();
        pending.pop_back();
        if (auto* block = dynamic_cast<TtlUnionSubQuery*>(object))
            block->ApplyProviderChange();
        // Children are read after the block has applied its change, so the walk follows the
        // updated list. Pushing them in reverse makes the first child come off the stack first:
        // for A, B the stack gets B, A and A is visited next.
        const auto& children = object->Children();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// The context may have received another container as well as other settings, so the container link
// is renewed before the change is announced.
void TtlQueryBuilder::ContextChanged(void*)
{
    if (FDestroying)
        return;
    FollowContainer();
    QueryChanged();
}

// Keeps the change handler and the visibility callback on exactly the current container. The old
// one is released first, and nothing happens if the container is the same.
void TtlQueryBuilder::FollowContainer()
{
    TtlMetadataContainer* container = MetadataContainer();
    if (container == FFollowedContainer)
        return;
    if (FFollowedContainer != nullptr) {
        FFollowedContainer->RemoveChangeHandler(MakeMethod<&TtlQueryBuilder::MetadataContainerChanged>(this));
        FFollowedContainer->GetMetadataObjectVisible = nullptr;
    }
    FFollowedContainer = container;
    if (container == nullptr)
        return;
    // A container has a single visibility callback, which is routed here to the OnFilter events.
    // For a null object the incoming value of visible is left alone.
    container->GetMetadataObjectVisible = [this](TtlMetadataContainer*, TtlMetadataObject* object, bool& visible) {
        if (object != nullptr)
            visible = IsMetadataObjectVisible(*object);
    };
    container->AddChangeHandler(MakeMethod<&TtlQueryBuilder::MetadataContainerChanged>(this));
}

void TtlQueryBuilder::MetadataContainerChanged(void*)
{
    MetadataChanged();
}

// Empties the model and, outside destruction, adds one union sub-query, so the result is the same
// starting state that Construct sets up.
void TtlQueryBuilder::ClearQuery()
{
    TBuilderUpdate update(*this);
    FQuery->Clear();
    if (!FDestroying)
        FQuery->AddUnionSubQuery();
}

void TtlQueryBuilder::BeginUpdate()
{
    ++FUpdateCount;
    FQuery->BeginUpdate();
}

// Must pair with one BeginUpdate; TBuilderUpdate guarantees this even when an exception leaves the
// scope. The last call can run QueryChanged and with it foreign handlers.
void TtlQueryBuilder::EndUpdate()
{
    // The root query processes its pending changes once the builder is no longer updating.
    --FUpdateCount;
    FQuery->EndUpdate();
}

// Returns the key for RemoveSQLListener. Keys count upwards, so the key of a removed listener is
// not handed out to the next one.
int TtlQueryBuilder::AddSQLListener(std::function<void(TtlQueryBuilder&)> listener)
{
    FListeners.emplace_back(FNextListenerKey, std::move(listener));
    return FNextListenerKey++;
}

// A key that is not in the list has no effect.
void TtlQueryBuilder::RemoveSQLListener(int key)
{
    FListeners.erase(std::remove_if(FListeners.begin(), FListeners.end(), [key](const auto& l) { return l.first == key; }),
                     FListeners.end());
}

// ---- active sub-query

void TtlQueryBuilder::SetActiveSubQuery(TtlSubQuery* subQuery)
{
    if (subQuery == nullptr)
        subQuery = FQuery.get();
    if (subQuery == FActiveSubQuery)
        return;
    FActiveSubQuery = subQuery;
    if (ControlsCreated())
        FWindow->ActiveSubQueryShown(subQuery);
    ActiveSubQueryChanged();
}

// During an update the notice is only remembered; QueryChanged comes back to it. Several switches
// in one update therefore end in one notice, about the last sub-query.
void TtlQueryBuilder::ActiveSubQueryChanged()
{
    if (IsUpdating()) {
        FActiveSubQueryNoticePending = true;
        return;
    }
    FActiveSubQueryNoticePending = false;
    DoActiveSubQueryChanged();
}

void TtlQueryBuilder::DoActiveSubQueryChanged()
{
    if (OnActiveSubQueryChanged)
        OnActiveSubQueryChanged(*this);
}

// Called for a sub-query that goes away. If it was the active one, the root query takes its place,
// so that FActiveSubQuery does not keep a dangling pointer.
void TtlQueryBuilder::SubQueryDestroyed(TtlSubQuery* subQuery)
{
    if (subQuery != FActiveSubQuery || subQuery == FQuery.get())
        return;
    FActiveSubQuery = FQuery.get();
    if (!FDestroying)
        ActiveSubQueryChanged();
}

// ---- metadata

bool TtlQueryBuilder::AskVisible(const std::function<void(TtlQueryBuilder&, std::u16string_view, bool&)>& event,
                                 TtlMetadataObject& object)
{
    bool visible = true;
    if (event)
        event(*this, object.GetNameStr(), visible);
    return visible;
}

// Picks the filter event by the object's dynamic type. Types other than these four have no filter
// event and stay visible.
bool TtlQueryBuilder::IsMetadataObjectVisible(TtlMetadataObject& object)
{
    if (dynamic_cast<TtlMetadataTable*>(&object) != nullptr)
        return AskVisible(OnFilterTable, object);
    if (dynamic_cast<TtlMetadataView*>(&object) != nullptr)
        return AskVisible(OnFilterView, object);
    if (dynamic_cast<TtlMetadataProcedure*>(&object) != nullptr)
        return AskVisible(OnFilterProcedure, object);
    if (dynamic_cast<TtlMetadataSynonym*>(&object) != nullptr)
        return AskVisible(OnFilterSynonym, object);
    return true;
}

bool TtlQueryBuilder::IsTable(const TSQLQualifiedName& name)
{
    TtlMetadataContainer* container = MetadataContainer();
    return container != nullptr && container->FindTable(name) != nullptr;
}

bool TtlQueryBuilder::IsView(const TSQLQualifiedName& name)
{
    TtlMetadataContainer* container = MetadataContainer();
    return container != nullptr && container->FindView(name) != nullptr;
}

bool TtlQueryBuilder::IsProcedure(const TSQLQualifiedName& name)
{
    TtlMetadataContainer* container = MetadataContainer();
    return container != nullptr && container->FindProcedure(name) != nullptr;
}

// Only the statistics depend on the container here; the statement and the query model are kept.
void TtlQueryBuilder::MetadataChanged()
{
    if (FStatistics != nullptr)
        FStatistics->Clear();
}

// Returns empty text when there is no container or it holds no stored objects.
std::u16string TtlQueryBuilder::GetMetadataXML()
{
    TtlMetadataContainer* container = MetadataContainer();
    if (container == nullptr || !container->HasStoredObjects())
        return {};
    return container->GetXML();
}

// Blank text is ignored and does not clear the container, so storing the empty result of
// GetMetadataXML and reading it back changes nothing.
void TtlQueryBuilder::SetMetadataXML(std::u16string_view text)
{
    TtlMetadataContainer* container = MetadataContainer();
    if (container == nullptr || IsBlank(text))
        return;
    container->SetXML(text);
}

// ---- properties

bool TtlQueryBuilder::WorkOffline() const
{
    TtlMetadataContainer* container = MetadataContainer();
    return container != nullptr && container->Offline();
}

void TtlQueryBuilder::SetWorkOffline(bool value)
{
    if (TtlMetadataContainer* container = MetadataContainer())
        container->SetLoadingFlag(value);
}

void TtlQueryBuilder::SetSyntaxProvider(TtlBaseSyntaxProvider* provider)
{
    FContext->SetSyntaxProvider(provider);
}

void TtlQueryBuilder::SetMetadataProvider(TtlBaseMetadataProvider* provider)
{
    FContext->SetMetadataProvider(provider);
}

void TtlQueryBuilder::SetMetadataFilter(const TtlMetadataFilter& filter)
{
    // Assigning the filter to itself would lose it, because Clear runs before the items are
    // copied.
    if (&filter == FMetadataFilter.get())
        return;
    FMetadataFilter->Clear();
    for (int i = 0; i < filter.Count(); ++i)
        FMetadataFilter->Add() = filter.Items(i);
}

// A real change of this setting discards the current query.
void TtlQueryBuilder::SetCanReorderDatasources(bool value)
{
    if (value == CanReorderDatasources)
        return;
    CanReorderDatasources = value;
    ClearQuery();
}

void TtlQueryBuilder::SetGridSize(int value)
{
    // Limits the value to 0 to 100: -5 becomes 0 and 250 becomes 100.
    FGridSize = std::clamp(value, 0, 100);
}

// Heights under 60 become 0, and the upper limit is three quarters of the control's height. With
// Height 400 the limit is 400 * 6 / 8 = 300, so 350 gives 300, 60 stays and 59 gives 0.
void TtlQueryBuilder::SetDefColumnsPaneHeight(int value)
{
    if (value < 60)
        value = 0;
    const int most = Height * 6 / 8;
    if (value > most)
        value = most;
    SetAndRefresh(FDefColumnsPaneHeight, value);
}

int TtlQueryBuilder::ColumnWidthExpression() const
{
    return FSelectListOptions->ExpressionColumnWidth();
}

void TtlQueryBuilder::SetColumnWidthExpression(int value)
{
    FSelectListOptions->SetExpressionColumnWidth(value);
}

// Gives the context's six builders numbers, so that setters can loop over them. The lists of
// indexes in those setters depend on this order: 0 plain, 1 quote all, 2 no quotes, 3 server, 4
// server without quotes, 5 captions.
TSQLBuilderFast& TtlQueryBuilder::ContextBuilder(int index)
{
    switch (index) {
    case 0: return FContext->SQLBuilderPlain();
    case 1: return FContext->SQLBuilderQuoteAll();
    case 2: return FContext->SQLBuilderNoQuotes();
    case 3: return FContext->SQLBuilderServer();
    case 4: return FContext->SQLBuilderServerNoQuotes();
    default: return FContext->SQLBuilderCaptions();
    }
}

// Leaves out builders 3 and 4, so SQL written for the server keeps its own setting. The query is
// not cleared; the metadata tree and the layout are brought up to date instead.
void TtlQueryBuilder::SetUseAltNames(bool value)
{
    FUseAltNames = value;
    {
        TtlUpdateScope update(*FContext);
        for (int index : {0, 1, 2, 5})
            ContextBuilder(index).SetUseAltNames(value);
    }
    if (ControlsCreated())
        FWindow->RebuildMetadataTree();
    Refresh();
}

bool TtlQueryBuilder::QuoteAllIdentifiers() const
{
    return FContext->SQLBuilderPlain().QuoteIdentifiers() == TtlIdentQuotation::icAll;
}

void TtlQueryBuilder::SetQuoteAllIdentifiers(bool value)
{
    if (value == QuoteAllIdentifiers())
        return;
    // Only the plain and server builders switch between quoting all and quoting as needed; the
    // others keep their quotation. The getter reads the plain builder, so index 0 must stay in
    // this list.
    const TtlIdentQuotation quotation = value ? TtlIdentQuotation::icAll : TtlIdentQuotation::icIfNeed;
    {
        TtlUpdateScope update(*FContext);
        for (int index : {0, 3})
            ContextBuilder(index).SetQuoteIdentifiers(quotation);
    }
    ClearQuery();
}

TtlObjectPrefixSkipping TtlQueryBuilder::ObjectPrefixSkipping() const
{
    return FContext->SQLBuilderPlain().ObjectPrefixSkipping();
}

// Applies to all six builders, which lets the getter read any one of them. The inner block ends
// the context's update before the query is cleared.
void TtlQueryBuilder::SetObjectPrefixSkipping(TtlObjectPrefixSkipping value)
{
    if (value == ObjectPrefixSkipping())
        return;
    {
        TtlUpdateScope update(*FContext);
        for (int index = 0; index < 6; ++index)
            ContextBuilder(index).SetObjectPrefixSkipping(value);
    }
    ClearQuery();
}

// Shared by the four keyword setters, which pass the member function to call. All six builders get
// the same value in one context update, and the getters read it back from the plain builder.
void TtlQueryBuilder::SetKeywordMode(void (TSQLBuilder::*setter)(TtlSkipKeywordMode), TtlSkipKeywordMode value)
{
    TtlUpdateScope update(*FContext);
    for (int index = 0; index < 6; ++index)
        (ContextBuilder(index).*setter)(value);
}

TtlSkipKeywordMode TtlQueryBuilder::OuterKeywordInLinks() const { return FContext->SQLBuilderPlain().OuterKeywordInLinks(); }
void TtlQueryBuilder::SetOuterKeywordInLinks(TtlSkipKeywordMode v) { SetKeywordMode(&TSQLBuilder::SetOuterKeywordInLinks, v); }
TtlSkipKeywordMode TtlQueryBuilder::InnerKeywordInLinks() const { return FContext->SQLBuilderPlain().InnerKeywordInLinks(); }
void TtlQueryBuilder::SetInnerKeywordInLinks(TtlSkipKeywordMode v) { SetKeywordMode(&TSQLBuilder::SetInnerKeywordInLinks, v); }
TtlSkipKeywordMode TtlQueryBuilder::AsKeywordInExpressionAlias() const
{
    return FContext->SQLBuilderPlain().AsKeywordInExpressionAlias();
}
void TtlQueryBuilder::SetAsKeywordInExpressionAlias(TtlSkipKeywordMode v)
{
    SetKeywordMode(&TSQLBuilder::SetAsKeywordInExpressionAlias, v);
}
TtlSkipKeywordMode TtlQueryBuilder::AsKeywordInObjectAlias() const
{
    return FContext->SQLBuilderPlain().AsKeywordInObjectAlias();
}
void TtlQueryBuilder::SetAsKeywordInObjectAlias(TtlSkipKeywordMode v)
{
    SetKeywordMode(&TSQLBuilder::SetAsKeywordInObjectAlias, v);
}

// Copies the values into the owned options object, so references handed out earlier stay valid.
// Assigning it to itself is skipped.
void TtlQueryBuilder::SetFieldsListOptions(const TtlFieldsListOptions& value)
{
    if (&value != FFieldsListOptions.get())
        FFieldsListOptions->Assign(value);
}

void TtlQueryBuilder::SetLinkOptions(const TtlLinkOptions& value)
{
    if (&value != FLinkOptions.get())
        FLinkOptions->Assign(value);
}

// Clears references to an image list that is going away. One list can serve several places, so
// each of the four is tested on its own.
void TtlQueryBuilder::ImageListDestroyed(TtlImageList* list)
{
    if (list == nullptr)
        return;
    if (FAddObjectFormOptions->ImageListSmall() == list)
        FAddObjectFormOptions->SetImageListSmall(nullptr);
    if (FAddObjectFormOptions->ImageListLarge() == list)
        FAddObjectFormOptions->SetImageListLarge(nullptr);
    if (FTreeOptions->ImageList() == list)
        FTreeOptions->SetImageList(nullptr);
    if (FTreeOptionsMetadata->ImageList() == list)
        FTreeOptionsMetadata->SetImageList(nullptr);
}

// ---- event firing

bool TtlQueryBuilder::DoDatasourceFieldAdding(TtlUnionSubQuery& query, TtlDatasource& datasource, TtlMetadataField* field)
{
    bool allow = true;
    if (OnDatasourceFieldAdding)
        OnDatasourceFieldAdding(*this, query, datasource, field, allow);
    return allow;
}

void TtlQueryBuilder::DoDatasourceFieldAdded(TtlUnionSubQuery& query, TtlDatasource& datasource, TtlMetadataField* field,
                                             TtlSelectItem* item)
{
    if (OnDatasourceFieldAdded)
        OnDatasourceFieldAdded(*this, query, datasource, field, item);
}

bool TtlQueryBuilder::DoDatasourceFieldRemoving(TtlUnionSubQuery& query, TtlDatasource& datasource,
                                                TtlMetadataField* field)
{
    bool allow = true;
    if (OnDatasourceFieldRemoving)
        OnDatasourceFieldRemoving(*this, query, datasource, field, allow);
    return allow;
}

void TtlQueryBuilder::DoDatasourceFieldRemoved(TtlUnionSubQuery& query, TtlDatasource& datasource,
                                               TtlMetadataField* field)
{
    if (OnDatasourceFieldRemoved)
        OnDatasourceFieldRemoved(*this, query, datasource, field);
}

// The handler gets the list by reference and can change it before the caller uses it.
void TtlQueryBuilder::DoCustomizeDatasourceFieldsList(TtlDatasource& datasource, TtlMetadataFieldsList& fields)
{
    if (OnCustomizeDatasourceFieldsList)
        OnCustomizeDatasourceFieldsList(*this, datasource, fields);
}

void TtlQueryBuilder::DoGetTabHeaderText(TtlSubQuery& subQuery, std::u16string& caption)
{
    if (OnGetTabHeaderText)
        OnGetTabHeaderText(subQuery, caption);
}

// ---- the root query tells the builder after each processed change

void TtlQuery::NotifyChanged()
{
    if (QueryBuilder() != nullptr)
        QueryBuilder()->QueryChanged();
}

// Shortens SQL for display: SELECT a FROM t (15 characters) becomes SEL a FRM t (11). Only
// upper-case keywords with these exact spaces are replaced, and the result is no longer valid SQL.
std::u16string AbbreviateSQL(std::u16string_view text)
{
    std::u16string result(text);
    auto replaceAll = [&result](std::u16string_view from, std::u16string_view to) {
        // The search goes on after the inserted text, so a replacement is not scanned again and
        // the loop always moves forward.
        for (std::size_t at = 0; (at = result.find(from, at)) != std::u16string::npos; at += to.size())
            result.replace(at, from.size(), to);
    };
    replaceAll(u"SELECT ", u"SEL ");
    replaceAll(u" FROM ", u" FRM ");
    // Only results over 25 characters are cut, and the four characters of the ending come on top:
    // 40 characters become 25 + 4 = 29.
    if (result.size() > 25)
        result = result.substr(0, 25) + u" ...";
    return result;
}

} // namespace orvex
