#pragma once
// The query-builder component, headless half: it owns (or borrows) the SQL context, owns the
// metadata container, the root query of the model, the statement regenerated from the model
// with its statistics and parameters, and the option objects. Text reaches the model only
// through SetSQL and leaves it only through the regenerated statement.
//
// The window half (a widget) attaches through ItlQueryBuilderWindow: it creates and destroys
// the visual controls, applies the layout and serves PostCall, which stands in for the
// messages the component posts to itself (0x401 discards a model edit refused while asleep,
// 0x402 frees released controls). Without a window, posted messages wait in a queue that
// ProcessPostedMessages runs.
#include "framework/Published.h"
#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/Parser.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TtlMetadataContainer;
class TtlMetadataFilter;
class TtlMetadataObject;
class TtlMetadataField;
class TtlMetadataFieldsList;
class TtlBaseMetadataProvider;
class TtlQueryStatistics;
class TtlQBLocalizeHandlerLink;
class TtlParametersList;
class ItlExpressionBuilderParams;

ORVEX_ENUM(TtlUnionNavBarPosition, unbTopRight, unbTopLeft, unbBottomRight, unbBottomLeft);
ORVEX_ENUM(TtlBorderStyle, qbbs3D, qbbsFlat, qbbsUltraFlat, qbbsNone);
ORVEX_ENUM(TtlBkImagePos, bkipTopLeft, bkipTile);
ORVEX_ENUM(TtlBkImageDarkness, bgidWhite, bgidLight, bgidDark);
ORVEX_ENUM(TTabStyle, tsTabs, tsButtons, tsFlatButtons);
ORVEX_ENUM_NAMES(TtlObjectPrefixSkipping, "opsSkipAll", "opsSkipDatabase", "opsSkipNone")
ORVEX_ENUM_NAMES(TtlSkipKeywordMode, "skDontCare", "skSkipIfPossible", "skPrintAlways")

// The messages the component posts to itself.
constexpr std::uint32_t QB_WAKE_REFUSED = 0x401;
constexpr std::uint32_t QB_FREE_RELEASED = 0x402;

// What the window half does for the component.
class ItlQueryBuilderWindow {
public:
    virtual ~ItlQueryBuilderWindow() = default;
    // The visual controls exist (the window has a handle).
    virtual bool HandleAllocated() const = 0;
    // Runs HandleMessage(message) on a later turn of the event loop.
    virtual void PostMessage(std::uint32_t message) = 0;
    virtual void UpdateLayout() {}
    virtual void UpdateStructureTreeSide() {}
    virtual void UpdateMetadataTreeSide() {}
    // The query changed: the structure tree is rebuilt.
    virtual void RefreshStructureTree() {}
    // The metadata tree is refilled (alternate names switched).
    virtual void RebuildMetadataTree() {}
    // The active sub-query's page is shown and the structure tree selects its node.
    virtual void ActiveSubQueryShown(TtlSubQuery* /*subQuery*/) {}
    // The sub-query's active SELECT block changed: its sheet is shown and its button pressed.
    virtual void ActiveUnionSubQueryShown(TtlSubQuery& /*subQuery*/) {}
    // The add-object dialog's current size, when it exists.
    virtual bool AddObjectFormSize(int& /*width*/, int& /*height*/) const { return false; }
};

class TtlQueryBuilder : public TPersistent {
    ORVEX_PERSISTENT(TtlQueryBuilder, TPersistent)
    // Owns its SQL context.
    TtlQueryBuilder();
    // Uses the caller's context (which outlives the builder) and its metadata container.
    explicit TtlQueryBuilder(TtlBaseSQLContext& context);
    ~TtlQueryBuilder() override;
    TtlQueryBuilder(const TtlQueryBuilder&) = delete;
    TtlQueryBuilder& operator=(const TtlQueryBuilder&) = delete;

    TtlBaseSQLContext& SQLContext() { return *FContext; }
    TtlQuery& Query() { return *FQuery; }
    // Nil only for a builder over a caller's context without one.
    TtlMetadataContainer* MetadataContainer() const;
    TtlMetadataFilter& MetadataFilter() { return *FMetadataFilter; }
    TtlQueryStatistics& Statistics() { return *FStatistics; }
    TtlParametersList& Parameters() { return *FParameters; }

    // ---- window half
    void SetWindow(ItlQueryBuilderWindow* window) { FWindow = window; }
    ItlQueryBuilderWindow* Window() const { return FWindow; }
    bool ControlsCreated() const { return FWindow != nullptr && FWindow->HandleAllocated(); }
    bool Destroying() const { return FDestroying; }
    // Fired first thing in the destructor, while the builder is still whole: panes that outlive
    // it (trees placed beside its widget) let go of it there.
    TtlNotificationEvent& DestroyEvent() { return FDestroyEvent; }
    void UpdateLayout();
    void UpdateStructureTreeSide();
    void UpdateMetadataTreeSide();
    bool AddObjectFormSize(int& width, int& height) const;
    // The library's localiser changed language: font character sets and reading order follow it.
    void LanguageChanged();
    bool RightToLeft() const { return FRightToLeft; }

    // ---- deferred work
    // Work for a later turn of the window's event loop; without a window half posted messages
    // queue until ProcessPostedMessages and Post runs the call at once.
    std::function<void(std::function<void()>)> PostCall;
    void Post(std::function<void()> call);
    void PostMessage(std::uint32_t message);
    void HandleMessage(std::uint32_t message);
    // Runs the queued messages (headless hosts); the number run.
    int ProcessPostedMessages();
    int PendingMessages() const { return static_cast<int>(FPosted.size()); }
    // A control leaving the display while its events may still run: freed later by `free`.
    void ReleaseControl(void* control, std::function<void()> free);
    // A released control was freed elsewhere: forget it.
    void ForgetReleased(void* control);
    int ReleasedCount() const { return static_cast<int>(FReleased.size()); }
    void PostFreeReleased();
    void FreeReleased();
    void WakeRefused();

    // ---- SQL in and out
    // Parses the text with the context's dialect and loads it into the model; a text that is not
    // a SELECT puts the builder to sleep (AllowSleepMode); a blank one empties the model.
    void SetSQL(std::u16string_view text);
    // The text last set or regenerated: the sleep text while asleep, else the statement.
    std::u16string GetSQL();
    // The statement regenerated from the model, owned by the builder and valid until the next
    // change; statistics and parameters follow it.
    TSQLSelectStatement* GetSQLStatement();
    bool HasStatement() const { return FStatement != nullptr; }
    void RegenerateStatement();
    void ResetStatement();
    // A clone of the regenerated statement that the caller owns.
    std::unique_ptr<TSQLSelectStatement> CloneStatement();
    // Nil when OnSQLError took the error.
    std::unique_ptr<TSQLSelectStatement> ParseStatement(std::u16string_view text);
    // Whether the text starts (past opening brackets) with SELECT, or with WITH and holds no
    // INSERT or UPDATE.
    bool IsSelectStatement(std::u16string_view text);

    // ---- sleep mode
    bool Sleeping() const { return FSleeping; }
    const std::u16string& SleepSQL() const { return FSleepSQL; }
    void SetSleepMode(bool sleep);
    void EnterSleepMode();
    void LeaveSleepMode();
    void SetSleepSQL(std::u16string_view text);

    // ---- change handling
    void QueryChanged();
    void ClearQuery();
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    // ---- active sub-query
    TtlSubQuery* ActiveSubQuery() const { return FActiveSubQuery; }
    void SetActiveSubQuery(TtlSubQuery* subQuery);
    void ActiveSubQueryChanged();
    void DoActiveSubQueryChanged();
    // A sub-query is going: the root becomes active.
    void SubQueryDestroyed(TtlSubQuery* subQuery);

    // ---- metadata
    bool IsMetadataObjectVisible(TtlMetadataObject& object);
    bool IsTable(const TSQLQualifiedName& name);
    bool IsView(const TSQLQualifiedName& name);
    bool IsProcedure(const TSQLQualifiedName& name);
    void MetadataChanged();
    // The container's XML while it holds stored objects; empty otherwise.
    std::u16string GetMetadataXML();
    void SetMetadataXML(std::u16string_view text);

    // ---- published properties
    bool WorkOffline() const;
    void SetWorkOffline(bool value);
    TtlBaseSyntaxProvider* SyntaxProvider() const { return FContext->SyntaxProvider(); }
    void SetSyntaxProvider(TtlBaseSyntaxProvider* provider);
    // Counts the dialect changes the builder brought its model through.
    std::uint64_t ProviderChanges() const { return FProviderChanges; }
    TtlBaseMetadataProvider* MetadataProvider() const { return FContext->MetadataProvider(); }
    void SetMetadataProvider(TtlBaseMetadataProvider* provider);
    void SetMetadataFilter(const TtlMetadataFilter& filter);
    bool CanReorderDatasources = true;
    void SetCanReorderDatasources(bool value);
    bool SnapToGrid() const { return FSnapToGrid; }
    void SetSnapToGrid(bool value) { FSnapToGrid = value; }
    int GridSize() const { return FGridSize; }
    void SetGridSize(int value);
    TtlUnionNavBarPosition UnionNavBarPos() const { return FUnionNavBarPos; }
    void SetUnionNavBarPos(TtlUnionNavBarPosition value) { SetAndRefresh(FUnionNavBarPos, value); }
    bool ColumnsPaneVisible() const { return FColumnsPaneVisible; }
    void SetColumnsPaneVisible(bool value) { SetAndRefresh(FColumnsPaneVisible, value); }
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value) { SetAndRefresh(FBorderWidth, value); }
    TtlBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TtlBorderStyle value) { SetAndRefresh(FBorderStyle, value); }
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor value) { SetAndRefresh(FBorderColor, value); }
    int SplitterHeight() const { return FSplitterHeight; }
    void SetSplitterHeight(int value) { SetAndRefresh(FSplitterHeight, value); }
    int TreeSplitterWidth() const { return FTreeSplitterWidth; }
    void SetTreeSplitterWidth(int value) { SetAndRefresh(FTreeSplitterWidth, value); }
    // The painter the window half creates for the name; empty means the default style.
    const std::u16string& LinkPainterClassName() const { return FLinkPainterClassName; }
    void SetLinkPainterClassName(const std::u16string& value) { SetAndRefresh(FLinkPainterClassName, value); }
    TColor TableColor() const { return FTableColor; }
    void SetTableColor(TColor value) { SetAndRefresh(FTableColor, value); }
    TtlFont& TableFont() { return *FTableFont; }
    void SetTableFont(const TtlFont& font) { FTableFont->Assign(font); }
    TtlPicture& BkImage() { return *FBkImage; }
    void SetBkImage(const TtlPicture& picture) { FBkImage->Assign(picture); }
    TtlBkImagePos BkImagePos() const { return FBkImagePos; }
    void SetBkImagePos(TtlBkImagePos value) { SetAndRefresh(FBkImagePos, value); }
    TtlBkImageDarkness BkImageDarkness() const { return FBkImageDarkness; }
    void SetBkImageDarkness(TtlBkImageDarkness value) { SetAndRefresh(FBkImageDarkness, value); }
    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor value) { SetAndRefresh(FBkColor, value); }
    bool TabHotTrack() const { return FTabHotTrack; }
    void SetTabHotTrack(bool value) { SetAndRefresh(FTabHotTrack, value); }
    TTabStyle TabStyle() const { return FTabStyle; }
    void SetTabStyle(TTabStyle value) { SetAndRefresh(FTabStyle, value); }
    TColor SubqueriesTabColor() const { return FSubqueriesTabColor; }
    void SetSubqueriesTabColor(TColor value) { SetAndRefresh(FSubqueriesTabColor, value); }
    TtlFont& TreeFont() { return *FTreeFont; }
    void SetTreeFont(const TtlFont& font) { FTreeFont->Assign(font); }
    int DefColumnsPaneHeight() const { return FDefColumnsPaneHeight; }
    void SetDefColumnsPaneHeight(int value);
    TtlFont& GridFont() { return *FGridFont; }
    void SetGridFont(const TtlFont& font) { FGridFont->Assign(font); }
    TColor GridColor() const { return FGridColor; }
    void SetGridColor(TColor value) { SetAndRefresh(FGridColor, value); }
    int ColumnWidthExpression() const;
    void SetColumnWidthExpression(int value);
    bool UseTableIcons() const { return FUseTableIcons; }
    void SetUseTableIcons(bool value) { SetAndRefresh(FUseTableIcons, value); }
    int DefaultTableWidth() const { return FDefaultTableWidth; }
    void SetDefaultTableWidth(int value) { SetAndRefresh(FDefaultTableWidth, value); }
    int MaxTableHeight() const { return FMaxTableHeight; }
    void SetMaxTableHeight(int value) { FMaxTableHeight = value < 0 ? 0 : value; }
    bool UseCustomExpressionBuilder = false;
    bool UseAltNames() const { return FUseAltNames; }
    void SetUseAltNames(bool value);
    bool QuoteAllIdentifiers() const;
    void SetQuoteAllIdentifiers(bool value);
    TtlObjectPrefixSkipping ObjectPrefixSkipping() const;
    void SetObjectPrefixSkipping(TtlObjectPrefixSkipping value);
    TtlSkipKeywordMode OuterKeywordInLinks() const;
    void SetOuterKeywordInLinks(TtlSkipKeywordMode value);
    TtlSkipKeywordMode InnerKeywordInLinks() const;
    void SetInnerKeywordInLinks(TtlSkipKeywordMode value);
    TtlSkipKeywordMode AsKeywordInExpressionAlias() const;
    void SetAsKeywordInExpressionAlias(TtlSkipKeywordMode value);
    TtlSkipKeywordMode AsKeywordInObjectAlias() const;
    void SetAsKeywordInObjectAlias(TtlSkipKeywordMode value);
    bool TableChecksCountInCaption() const { return FTableChecksCountInCaption; }
    void SetTableChecksCountInCaption(bool value) { SetAndRefresh(FTableChecksCountInCaption, value); }
    // Every FROM object must name an object of the metadata container.
    bool ParsingErrorOnUnknownObjects = false;
    // A text that is not a SELECT puts the builder to sleep: the text is kept without a model.
    bool AllowSleepMode = true;
    bool LoadJoinsFromWhereClause = true;
    int Width = 300;
    int Height = 280;

    TtlAddObjectFormOptions& AddObjectFormOptions() { return *FAddObjectFormOptions; }
    void SetAddObjectFormOptions(const TtlAddObjectFormOptions& value) { FAddObjectFormOptions->Assign(value); }
    TtlTreeOptions& TreeOptions() { return *FTreeOptions; }
    void SetTreeOptions(const TtlTreeOptions& value) { FTreeOptions->Assign(value); }
    TtlMetadataTreeOptions& TreeOptionsMetadata() { return *FTreeOptionsMetadata; }
    void SetTreeOptionsMetadata(const TtlMetadataTreeOptions& value) { FTreeOptionsMetadata->Assign(value); }
    TtlSelectListOptions& SelectListOptions() { return *FSelectListOptions; }
    void SetSelectListOptions(const TtlSelectListOptions& value) { FSelectListOptions->Assign(value); }
    TtlFieldsListOptions& FieldsListOptions() { return *FFieldsListOptions; }
    void SetFieldsListOptions(const TtlFieldsListOptions& value);
    TtlLinkOptions& LinkOptions() { return *FLinkOptions; }
    void SetLinkOptions(const TtlLinkOptions& value);
    // An image list of the window half is going: every option forgets it.
    void ImageListDestroyed(TtlImageList* list);

    // ---- events (allow flags start True)
    std::function<void(TtlQueryBuilder&)> OnBeforeCreateControls, OnAfterCreateControls;
    std::function<void(TtlQueryBuilder&)> OnBeforeDestroyControls, OnAfterDestroyControls;
    std::function<void(TtlQueryBuilder&, TtlQueryBuilderControlOwner&, void* control)> OnAfterCreateControl;
    std::function<void(TtlQueryBuilder&, TtlQueryBuilderControlOwner&, void* control)> OnBeforeDestroyControl;
    std::function<void(TtlQueryBuilder&, std::u16string_view sql, std::u16string_view error,
                       std::u16string_view errorToken, TtlPos errorPos)>
        OnSQLError;
    std::function<void(TtlSubQuery&, std::u16string& caption)> OnGetTabHeaderText;
    // A sub-query's active SELECT block changed.
    std::function<void(TtlSubQuery&)> OnActiveUnionSubQueryChanged;
    std::function<void(TtlQueryBuilder&, std::u16string_view objectName, bool& visible)> OnFilterTable, OnFilterView,
        OnFilterProcedure, OnFilterSynonym;
    std::function<void(TtlQueryBuilder&, ItlExpressionBuilderParams& params)> OnCustomExpressionBuilder;
    std::function<void(TtlUnionSubQuery&, bool& allow, TSQLFromSource& node)> OnBeforeAddDatasource;
    std::function<void(TtlUnionSubQuery&, TtlDatasource&)> OnAfterAddDatasource;
    std::function<void(TtlUnionSubQuery&, bool& allow, TtlDatasource&)> OnBeforeDeleteDatasource;
    // The procedure-parameters dialog: True with the call text, False when cancelled.
    std::function<bool(TtlUnionSubQuery&, const TSQLQualifiedName& name, std::u16string& callText)> OnProcedureParameters;
    std::function<void(TtlUnionSubQuery&, std::u16string& caption, TtlDatasource&)> OnCustomizeDatasourceCaption;
    std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField* field, bool& allowDrag)>
        OnBeforeDatasourceFieldDrag;
    std::function<void(TtlQueryBuilder&, TtlQueryBuilderControlOwner&, bool& allow)> OnBeforePropertiesDialog;
    std::function<void(TtlQueryBuilder&, TtlQueryBuilderControlOwner&)> OnAfterPropertiesDialog;
    using TLinkCreatingEvent = std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource& from,
                                                  TtlMetadataField* fromField, TtlDatasource& to,
                                                  TtlMetadataField* toField, void* relation, bool& allow)>;
    TLinkCreatingEvent OnLinkDragOver, OnLinkCreating;
    std::function<void(TtlQueryBuilder&, TtlLink&)> OnLinkCreated;
    std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlLink&, bool& allow)> OnLinkDeleting;
    std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField* field, bool& allow)>
        OnDatasourceFieldAdding, OnDatasourceFieldRemoving;
    std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField* field, TtlSelectItem*)>
        OnDatasourceFieldAdded;
    std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField* field)>
        OnDatasourceFieldRemoved;
    std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlSelectList&, TtlSelectItem*, int col, int row,
                       std::u16string_view oldValue, std::u16string& newValue, bool& allow)>
        OnGridCellChanging;
    std::function<void(TtlQueryBuilder&, TtlUnionSubQuery&, TtlSelectList&, TtlSelectItem*, int col, int row,
                       std::u16string_view oldValue, std::u16string_view newValue)>
        OnGridCellChanged;
    std::function<void(TtlQueryBuilder&)> OnActiveSubQueryChanged;
    std::function<void(TtlQueryBuilder&)> OnSleep, OnWake;
    std::function<void(TtlQueryBuilder&, bool& allow)> OnWakeQuery;
    std::function<void(TtlQueryBuilder&, TtlDatasource&, TtlMetadataFieldsList&)> OnCustomizeDatasourceFieldsList;
    std::function<void(TtlQueryBuilder&)> OnSQLUpdated;

    // Told after OnSQLUpdated; returns a key for RemoveSQLListener.
    int AddSQLListener(std::function<void(TtlQueryBuilder&)> listener);
    void RemoveSQLListener(int key);

    // Event firing for the controls and the model.
    bool DoDatasourceFieldAdding(TtlUnionSubQuery& query, TtlDatasource& datasource, TtlMetadataField* field);
    void DoDatasourceFieldAdded(TtlUnionSubQuery& query, TtlDatasource& datasource, TtlMetadataField* field,
                                TtlSelectItem* item);
    bool DoDatasourceFieldRemoving(TtlUnionSubQuery& query, TtlDatasource& datasource, TtlMetadataField* field);
    void DoDatasourceFieldRemoved(TtlUnionSubQuery& query, TtlDatasource& datasource, TtlMetadataField* field);
    void DoCustomizeDatasourceFieldsList(TtlDatasource& datasource, TtlMetadataFieldsList& fields);
    void DoGetTabHeaderText(TtlSubQuery& subQuery, std::u16string& caption);

private:
    void Construct();
    void ContextChanged(void* sender);
    // The dialect changed: every block of the model is brought up to date inside one update.
    void ProviderChanged(void* sender);
    void MetadataContainerChanged(void* sender);
    // Subscribes to the context's current container (a borrowed context may get one later).
    void FollowContainer();
    void Refresh();
    template <class T>
    void SetAndRefresh(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Refresh();
    }
    void CheckUnknownObjects(TastNodeBase& statement);
    bool AskVisible(const std::function<void(TtlQueryBuilder&, std::u16string_view, bool&)>& event,
                    TtlMetadataObject& object);
    // The builders of the context, in the order plain, quote-all, no quotes, server, server no
    // quotes, captions.
    TSQLBuilderFast& ContextBuilder(int index);
    void SetKeywordMode(void (TSQLBuilder::*setter)(TtlSkipKeywordMode), TtlSkipKeywordMode value);

    std::unique_ptr<TtlBaseSQLContext> FOwnedContext;
    TtlBaseSQLContext* FContext;
    std::unique_ptr<TtlMetadataContainer> FOwnedContainer;
    std::unique_ptr<TtlMetadataFilter> FMetadataFilter;
    std::unique_ptr<TtlAddObjectFormOptions> FAddObjectFormOptions;
    std::unique_ptr<TtlTreeOptions> FTreeOptions;
    std::unique_ptr<TtlMetadataTreeOptions> FTreeOptionsMetadata;
    std::unique_ptr<TtlSelectListOptions> FSelectListOptions;
    std::unique_ptr<TtlFieldsListOptions> FFieldsListOptions;
    std::unique_ptr<TtlLinkOptions> FLinkOptions;
    std::unique_ptr<TtlFont> FTableFont, FGridFont, FTreeFont;
    std::unique_ptr<TtlPicture> FBkImage;
    std::unique_ptr<TtlParametersList> FParameters;
    std::unique_ptr<TtlQueryStatistics> FStatistics;
    std::unique_ptr<TtlQuery> FQuery;
    TtlSubQuery* FActiveSubQuery = nullptr;
    std::unique_ptr<TSQLSelectStatement> FStatement;
    ItlQueryBuilderWindow* FWindow = nullptr;
    std::deque<std::uint32_t> FPosted;
    struct TReleased {
        void* Control;
        std::function<void()> Free;
    };
    std::vector<TReleased> FReleased;
    std::vector<std::pair<int, std::function<void(TtlQueryBuilder&)>>> FListeners;
    int FNextListenerKey = 1;
    int FUpdateCount = 0;
    bool FActiveSubQueryNoticePending = false;
    bool FSleeping = false;
    std::u16string FSleepSQL;
    bool FSleepChange = false;
    bool FDestroying = false;
    TtlNotificationEvent FDestroyEvent;
    int FContextSubscription = -1;
    int FProviderSubscription = -1;
    std::uint64_t FProviderChanges = 1;
    TtlMetadataContainer* FFollowedContainer = nullptr;
    std::unique_ptr<TtlQBLocalizeHandlerLink> FLanguageLink;
    bool FRightToLeft = false;

    bool FSnapToGrid = true;
    int FGridSize = 2;
    TtlUnionNavBarPosition FUnionNavBarPos = unbTopRight;
    bool FColumnsPaneVisible = true;
    int FBorderWidth = 0;
    TtlBorderStyle FBorderStyle = qbbs3D;
    TColor FBorderColor = clNavy;
    int FSplitterHeight = 3;
    int FTreeSplitterWidth = 3;
    std::u16string FLinkPainterClassName;
    TColor FTableColor = clWindow;
    TtlBkImagePos FBkImagePos = bkipTopLeft;
    TtlBkImageDarkness FBkImageDarkness = bgidWhite;
    TColor FBkColor = clWhite;
    bool FTabHotTrack = false;
    TTabStyle FTabStyle = tsTabs;
    TColor FSubqueriesTabColor = clBtnFace;
    int FDefColumnsPaneHeight = 0;
    TColor FGridColor = clWindow;
    bool FUseTableIcons = true;
    int FDefaultTableWidth = 160;
    int FMaxTableHeight = 0;
    bool FUseAltNames = true;
    bool FTableChecksCountInCaption = false;
};

// How AssignObjectList combines a list with a source list (the second list, when given, is
// combined with the first source before the result is combined with the target).
enum class TListAssignOp { laCopy, laAnd, laOr, laXor, laSrcUnique, laDestUnique };

// List assignment with a list operator: copy, keep the common items, add the missing ones,
// keep the items in exactly one list, keep the source's own or the target's own items.
template <class T>
void AssignObjectList(std::vector<T*>& target, const std::vector<T*>& source, TListAssignOp op = TListAssignOp::laCopy)
{
    auto contains = [](const std::vector<T*>& list, T* item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    std::vector<T*> result;
    switch (op) {
    case TListAssignOp::laCopy:
        result = source;
        break;
    case TListAssignOp::laAnd:
        for (T* item : target)
            if (contains(source, item))
                result.push_back(item);
        break;
    case TListAssignOp::laOr:
        result = target;
        for (T* item : source)
            if (!contains(result, item))
                result.push_back(item);
        break;
    case TListAssignOp::laXor:
        for (T* item : target)
            if (!contains(source, item))
                result.push_back(item);
        for (T* item : source)
            if (!contains(target, item))
                result.push_back(item);
        break;
    case TListAssignOp::laSrcUnique:
        for (T* item : source)
            if (!contains(target, item))
                result.push_back(item);
        break;
    case TListAssignOp::laDestUnique:
        for (T* item : target)
            if (!contains(source, item))
                result.push_back(item);
        break;
    }
    target = std::move(result);
}

// A short caption of a statement: "SEL " and " FRM " for the keywords, at most 25 characters
// and " ..." after them.
std::u16string AbbreviateSQL(std::u16string_view text);

} // namespace orvex
