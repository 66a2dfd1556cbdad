/*
 * Holds the setting groups of the query builder as persistent objects and publishes their
 * properties by name in ORVEX_PUBLISHED tables. A setter stores the value and reports the change.
 * The tree and select-list groups answer a change in DoChanged by asking the builder to refresh
 * the part concerned, but only when a builder is set and its controls exist. Copying goes through
 * Assign, which tests the source type, opens an update scope and then copies from the published
 * tables, with values that are not published copied by hand. The field-list group owns four column
 * objects and keeps a separate list of them in drawing order, which has to be rebuilt when a
 * column's DrawOrder changes.
 */
#include "querybuilder/control/QBOptions.h"

#include "framework/NamedStrings.h"
#include "querybuilder/control/QueryBuilder.h"

#include <algorithm>

namespace orvex {

// The shared base publishes no property of its own; the empty list still registers the class so
// that the groups below can build on it.
ORVEX_PUBLISHED(TtlOptionsPersistent, )

void TtlOptionsPersistent::AssignError(const TPersistent& source) const
{
    // Always throws, so an Assign method that calls it after a failed cast never goes on to use
    // the null pointer. The message names the source class first and this class second.
    throw EtlAssignError(fmt::format("Cannot assign a {} to a {}", source.ClassName(), ClassName()));
}

// ---- picture and constraints

ORVEX_PUBLISHED(TtlPicture,
    .Prop("Data", &TtlPicture::Data, [](TtlPicture& p, const std::string& v) { p.SetData(v); })
    .Prop("ResourceName", &TtlPicture::ResourceName, [](TtlPicture& p, const std::string& v) { p.SetResourceName(v); }))

void TtlPicture::SetData(const std::string& data)
{
    // Setting the same text again reports no change and leaves the resource name alone.
    if (data == FData)
        return;
    // The text is stored before the other source is dropped, and Changed comes last, so whoever is
    // told about the change sees both fields in their final state.
    FData = data;
    // A picture set through the setters has one source: new data drops the resource name. Empty
    // data does not, so SetData("") on a picture that uses a resource name leaves that name in
    // force.
    if (!FData.empty())
        FResourceName.clear();
    Changed();
}

// Mirror of SetData: a name that is not empty drops the data, while an empty name only removes the
// name. With data "abc" held, SetResourceName("X") leaves "X" and no data.
void TtlPicture::SetResourceName(const std::string& name)
{
    // An unchanged name ends here, before any data could be cleared.
    if (name == FResourceName)
        return;
    FResourceName = name;
    if (!FResourceName.empty())
        FData.clear();
    Changed();
}

void TtlPicture::Clear()
{
    // Clearing an empty picture is not a change and reports nothing.
    if (Empty())
        return;
    // Both fields are emptied directly and Changed is called once; going through the two setters
    // could report the change separately for each field.
    FData.clear();
    FResourceName.clear();
    Changed();
}

// Copies both sources as a pair, whatever combination the other picture holds.
void TtlPicture::Assign(const TPersistent& source)
{
    // The pointer form of dynamic_cast yields null for a foreign type instead of throwing, which
    // lets AssignError raise the error that names both classes.
    const auto* other = dynamic_cast<const TtlPicture*>(&source);
    if (other == nullptr)
        AssignError(source);
    if (other == this)
        return;
    // The scope lasts until the method returns, so both fields are written within a single update.
    TtlUpdateScope update(*this);
    // Written to the fields and not through SetData and SetResourceName, because those clear each
    // other's field as a side effect.
    SetProp(FData, other->FData);
    SetProp(FResourceName, other->FResourceName);
}

// The four limits are published with a getter and a setter each, and Assign below relies on this
// table instead of naming the fields again. A limit added to the class has to be listed here to be
// copied.
ORVEX_PUBLISHED(TtlSizeConstraints,
    .Prop("MaxHeight", &TtlSizeConstraints::MaxHeight, &TtlSizeConstraints::SetMaxHeight)
    .Prop("MaxWidth", &TtlSizeConstraints::MaxWidth, &TtlSizeConstraints::SetMaxWidth)
    .Prop("MinHeight", &TtlSizeConstraints::MinHeight, &TtlSizeConstraints::SetMinHeight)
    .Prop("MinWidth", &TtlSizeConstraints::MinWidth, &TtlSizeConstraints::SetMinWidth))

void TtlSizeConstraints::Assign(const TPersistent& source)
{
    const auto* other = dynamic_cast<const TtlSizeConstraints*>(&source);
    if (other == nullptr)
        AssignError(source);
    // Opened only after the type test, so a source of the wrong type throws before an update has
    // begun.
    TtlUpdateScope update(*this);
    AssignPublished(*other);
}

// Adds no property to the inherited limits; the class differs from its base only in the minimum
// size it starts with.
ORVEX_PUBLISHED(TtlAddObjectSizeConstraints, )

TtlAddObjectSizeConstraints::TtlAddObjectSizeConstraints(TtlUpdatablePersistent* owner) : TtlSizeConstraints(owner)
{
    // The starting values go straight into the inherited fields, so building the object reports no
    // change.
    FMinHeight = 342;
    FMinWidth = 294;
}

// ---- add-object dialog

ORVEX_PUBLISHED(TtlAddObjectFormOptions,
    .Prop("Enabled", &TtlAddObjectFormOptions::Enabled, &TtlAddObjectFormOptions::SetEnabled)
    .Prop("ShowAsModal", &TtlAddObjectFormOptions::ShowAsModal, &TtlAddObjectFormOptions::SetShowAsModal)
    .Prop("ListViewStyle", &TtlAddObjectFormOptions::ListViewStyle, &TtlAddObjectFormOptions::SetListViewStyle)
    .Prop("ImageIndexTables", &TtlAddObjectFormOptions::ImageIndexTables, &TtlAddObjectFormOptions::SetImageIndexTables)
    .Prop("ImageIndexViews", &TtlAddObjectFormOptions::ImageIndexViews, &TtlAddObjectFormOptions::SetImageIndexViews)
    .Prop("ImageIndexProcs", &TtlAddObjectFormOptions::ImageIndexProcs, &TtlAddObjectFormOptions::SetImageIndexProcs)
    .Prop("ImageIndexSynonyms", &TtlAddObjectFormOptions::ImageIndexSynonyms, &TtlAddObjectFormOptions::SetImageIndexSynonyms)
    .Prop("ImageIndexQueries", &TtlAddObjectFormOptions::ImageIndexQueries, &TtlAddObjectFormOptions::SetImageIndexQueries)
    .Prop("Position", &TtlAddObjectFormOptions::Position, &TtlAddObjectFormOptions::SetPosition)
    .Prop("Constraints", [](TtlAddObjectFormOptions& o) -> TtlAddObjectSizeConstraints& { return o.Constraints(); })
    .Prop("Width", &TtlAddObjectFormOptions::Width, &TtlAddObjectFormOptions::SetWidth)
    .Prop("Height", &TtlAddObjectFormOptions::Height, &TtlAddObjectFormOptions::SetHeight)
    .Prop("TablesVisible", &TtlAddObjectFormOptions::TablesVisible, &TtlAddObjectFormOptions::SetTablesVisible)
    .Prop("ViewsVisible", &TtlAddObjectFormOptions::ViewsVisible, &TtlAddObjectFormOptions::SetViewsVisible)
    .Prop("ProceduresVisible", &TtlAddObjectFormOptions::ProceduresVisible, &TtlAddObjectFormOptions::SetProceduresVisible)
    .Prop("SynonymsVisible", &TtlAddObjectFormOptions::SynonymsVisible, &TtlAddObjectFormOptions::SetSynonymsVisible))

TtlAddObjectFormOptions::TtlAddObjectFormOptions(TtlQueryBuilder* builder)
    : FBuilder(builder), FConstraints(std::make_unique<TtlAddObjectSizeConstraints>())
{
    // The dialog's own minimum replaces the 342 by 294 that the constraints object has just set
    // for itself, so a fresh options object asks for 430 by 430.
    FConstraints->SetMinHeight(430);
    FConstraints->SetMinWidth(430);
}

TtlAddObjectFormOptions::~TtlAddObjectFormOptions() = default;

// Answers the size of the dialog while the builder can report one, and the stored width otherwise.
// With 500 stored and a dialog 640 wide, the answer is 640; the stored 500 is not altered by
// reading.
int TtlAddObjectFormOptions::Width() const
{
    // AddObjectFormSize fills both dimensions at once, so the height is fetched here too although
    // it is not used.
    int width = 0, height = 0;
    if (FBuilder != nullptr && FBuilder->AddObjectFormSize(width, height))
        return width;
    return FWidth;
}

// Same rule as Width: the dialog's height when the builder reports one, otherwise the stored
// height.
int TtlAddObjectFormOptions::Height() const
{
    int width = 0, height = 0;
    if (FBuilder != nullptr && FBuilder->AddObjectFormSize(width, height))
        return height;
    return FHeight;
}

void TtlAddObjectFormOptions::SetWidth(int v)
{
    // The comparison is with the stored width, not with Width(), which may be answering the size
    // of a dialog.
    if (v == FWidth)
        return;
    FWidth = v;
    // Runs while FWidth still holds the requested value. The dialog is asked for its size only
    // afterwards, so the check below sees the size it has once the change has been handled.
    Changed();
    // The dialog is not resized: the value follows what it shows.
    int width = 0, height = 0;
    // Written to the field directly, so this correction does not report a second change. With a
    // dialog 640 wide, SetWidth(700) stores 700, reports the change and then falls back to 640.
    // Without a dialog the 700 stays.
    if (FBuilder != nullptr && FBuilder->AddObjectFormSize(width, height) && width != FWidth)
        FWidth = width;
}

// Works like SetWidth, including the fall back to the height the dialog shows.
void TtlAddObjectFormOptions::SetHeight(int v)
{
    if (v == FHeight)
        return;
    FHeight = v;
    Changed();
    int width = 0, height = 0;
    if (FBuilder != nullptr && FBuilder->AddObjectFormSize(width, height) && height != FHeight)
        FHeight = height;
}

// Takes a finished size as it is: unlike SetWidth and SetHeight it does not ask the builder for
// the dialog's size, and both dimensions are written in one update.
void TtlAddObjectFormOptions::StoreFormSize(int width, int height)
{
    TtlUpdateScope update(*this);
    SetProp(FWidth, width);
    SetProp(FHeight, height);
}

void TtlAddObjectFormOptions::Assign(const TPersistent& source)
{
    // A null result means a foreign type and ends in the exception below.
    const auto* o = dynamic_cast<const TtlAddObjectFormOptions*>(&source);
    if (o == nullptr)
        AssignError(source);
    if (o == this)
        return;
    // Keeps the image lists and the published properties together in one update.
    TtlUpdateScope update(*this);
    // the image lists are handles of the window half, not published
    SetImageListSmall(o->FImageListSmall);
    SetImageListLarge(o->FImageListLarge);
    // Covers the properties in the table above; whatever is missing from that table, like the two
    // image lists, has to be copied by hand before this.
    AssignPublished(*o);
}

// ---- trees

ORVEX_PUBLISHED(TtlTreeOptionsBase,
    .Prop("TreeVisible", &TtlTreeOptionsBase::TreeVisible, &TtlTreeOptionsBase::SetTreeVisible)
    // the width follows the user's splitter
    .Prop("TreeWidth", &TtlTreeOptionsBase::TreeWidth, &TtlTreeOptionsBase::SetTreeWidth).NotCopied()
    .Prop("TreeColor", &TtlTreeOptionsBase::TreeColor, &TtlTreeOptionsBase::SetTreeColor))

void TtlTreeOptionsBase::SetTreeWidth(int v)
{
    // A negative width is ignored and the old one kept; 0 is accepted. With 200 stored,
    // SetTreeWidth(-1) leaves 200.
    if (v < 0)
        return;
    SetProp(FTreeWidth, v);
}

// Lists only what this class adds; visibility, width and colour are published by the base class
// above.
ORVEX_PUBLISHED(TtlTreeOptions,
    .Prop("UnionsNodeText", &TtlTreeOptions::UnionsNodeText, &TtlTreeOptions::SetUnionsNodeText)
    .Prop("ShowFields", &TtlTreeOptions::ShowFields, &TtlTreeOptions::SetShowFields)
    .Prop("FieldsNodeText", &TtlTreeOptions::FieldsNodeText, &TtlTreeOptions::SetFieldsNodeText)
    .Prop("ShowFrom", &TtlTreeOptions::ShowFrom, &TtlTreeOptions::SetShowFrom)
    .Prop("FromNodeText", &TtlTreeOptions::FromNodeText, &TtlTreeOptions::SetFromNodeText)
    .Prop("QueriesImageIndex", &TtlTreeOptions::QueriesImageIndex, &TtlTreeOptions::SetQueriesImageIndex)
    .Prop("FieldsImageIndex", &TtlTreeOptions::FieldsImageIndex, &TtlTreeOptions::SetFieldsImageIndex)
    .Prop("FieldImageIndex", &TtlTreeOptions::FieldImageIndex, &TtlTreeOptions::SetFieldImageIndex)
    .Prop("FromImageIndex", &TtlTreeOptions::FromImageIndex, &TtlTreeOptions::SetFromImageIndex)
    .Prop("FromObjImageIndex", &TtlTreeOptions::FromObjImageIndex, &TtlTreeOptions::SetFromObjImageIndex)
    .Prop("ExpandQueryNodes", &TtlTreeOptions::ExpandQueryNodes, &TtlTreeOptions::SetExpandQueryNodes)
    .Prop("ExpandUnionsNodes", &TtlTreeOptions::ExpandUnionsNodes, &TtlTreeOptions::SetExpandUnionsNodes)
    .Prop("ExpandFieldsNodes", &TtlTreeOptions::ExpandFieldsNodes, &TtlTreeOptions::SetExpandFieldsNodes)
    .Prop("ExpandFromNodes", &TtlTreeOptions::ExpandFromNodes, &TtlTreeOptions::SetExpandFromNodes))

void TtlTreeOptions::Assign(const TPersistent& source)
{
    const auto* o = dynamic_cast<const TtlTreeOptions*>(&source);
    if (o == nullptr)
        AssignError(source);
    if (o == this)
        return;
    // The image list and the published properties change within one update, which limits the
    // refreshing that DoChanged would otherwise do step by step.
    TtlUpdateScope update(*this);
    // Not in the published table, so it needs its own line here.
    SetImageList(o->FImageList);
    AssignPublished(*o);
}

// The inherited handling runs first, then the builder brings its structure tree into line with the
// new options.
void TtlTreeOptions::DoChanged()
{
    TtlOptionsPersistent::DoChanged();
    // Options can be set without a builder or before its controls have been created; there is then
    // nothing on screen to refresh, and the values are simply kept.
    if (FBuilder != nullptr && FBuilder->ControlsCreated())
        FBuilder->UpdateStructureTreeSide();
}

// NotCopied applies to the property just before it, so DefaultExpandLevel and
// HideSingleDatabaseNode keep the target's own values when another options object is assigned. A
// property inserted between such a pair would take over the mark.
ORVEX_PUBLISHED(TtlMetadataTreeOptions,
    .Prop("ShowUserTables", &TtlMetadataTreeOptions::ShowUserTables, &TtlMetadataTreeOptions::SetShowUserTables)
    .Prop("ShowSystemTables", &TtlMetadataTreeOptions::ShowSystemTables, &TtlMetadataTreeOptions::SetShowSystemTables)
    .Prop("ShowUserViews", &TtlMetadataTreeOptions::ShowUserViews, &TtlMetadataTreeOptions::SetShowUserViews)
    .Prop("ShowSystemViews", &TtlMetadataTreeOptions::ShowSystemViews, &TtlMetadataTreeOptions::SetShowSystemViews)
    .Prop("ShowUserProcedures", &TtlMetadataTreeOptions::ShowUserProcedures, &TtlMetadataTreeOptions::SetShowUserProcedures)
    .Prop("ShowSystemProcedures", &TtlMetadataTreeOptions::ShowSystemProcedures, &TtlMetadataTreeOptions::SetShowSystemProcedures)
    .Prop("ShowUserSynonyms", &TtlMetadataTreeOptions::ShowUserSynonyms, &TtlMetadataTreeOptions::SetShowUserSynonyms)
    .Prop("ShowSystemSynonyms", &TtlMetadataTreeOptions::ShowSystemSynonyms, &TtlMetadataTreeOptions::SetShowSystemSynonyms)
    .Prop("TablesNodeName", &TtlMetadataTreeOptions::TablesNodeName, &TtlMetadataTreeOptions::SetTablesNodeName)
    .Prop("ViewsNodeName", &TtlMetadataTreeOptions::ViewsNodeName, &TtlMetadataTreeOptions::SetViewsNodeName)
    .Prop("ProceduresNodeName", &TtlMetadataTreeOptions::ProceduresNodeName, &TtlMetadataTreeOptions::SetProceduresNodeName)
    .Prop("SynonymsNodeName", &TtlMetadataTreeOptions::SynonymsNodeName, &TtlMetadataTreeOptions::SetSynonymsNodeName)
    .Prop("GroupingType", &TtlMetadataTreeOptions::GroupingType, &TtlMetadataTreeOptions::SetGroupingType)
    .Prop("SortingType", &TtlMetadataTreeOptions::SortingType, &TtlMetadataTreeOptions::SetSortingType)
    .Prop("DatabaseImageIndex", &TtlMetadataTreeOptions::DatabaseImageIndex, &TtlMetadataTreeOptions::SetDatabaseImageIndex)
    .Prop("SchemaImageIndex", &TtlMetadataTreeOptions::SchemaImageIndex, &TtlMetadataTreeOptions::SetSchemaImageIndex)
    .Prop("TablesNodeImageIndex", &TtlMetadataTreeOptions::TablesNodeImageIndex, &TtlMetadataTreeOptions::SetTablesNodeImageIndex)
    .Prop("ViewsNodeImageIndex", &TtlMetadataTreeOptions::ViewsNodeImageIndex, &TtlMetadataTreeOptions::SetViewsNodeImageIndex)
    .Prop("ProceduresNodeImageIndex", &TtlMetadataTreeOptions::ProceduresNodeImageIndex, &TtlMetadataTreeOptions::SetProceduresNodeImageIndex)
    .Prop("SynonymsNodeImageIndex", &TtlMetadataTreeOptions::SynonymsNodeImageIndex, &TtlMetadataTreeOptions::SetSynonymsNodeImageIndex)
    .Prop("UserTablesImageIndex", &TtlMetadataTreeOptions::UserTablesImageIndex, &TtlMetadataTreeOptions::SetUserTablesImageIndex)
    .Prop("SystemTablesImageIndex", &TtlMetadataTreeOptions::SystemTablesImageIndex, &TtlMetadataTreeOptions::SetSystemTablesImageIndex)
    .Prop("UserViewsImageIndex", &TtlMetadataTreeOptions::UserViewsImageIndex, &TtlMetadataTreeOptions::SetUserViewsImageIndex)
    .Prop("SystemViewsImageIndex", &TtlMetadataTreeOptions::SystemViewsImageIndex, &TtlMetadataTreeOptions::SetSystemViewsImageIndex)
    .Prop("UserProceduresImageIndex", &TtlMetadataTreeOptions::UserProceduresImageIndex, &TtlMetadataTreeOptions::SetUserProceduresImageIndex)
    .Prop("SystemProceduresImageIndex", &TtlMetadataTreeOptions::SystemProceduresImageIndex, &TtlMetadataTreeOptions::SetSystemProceduresImageIndex)
    .Prop("UserSynonymsImageIndex", &TtlMetadataTreeOptions::UserSynonymsImageIndex, &TtlMetadataTreeOptions::SetUserSynonymsImageIndex)
    .Prop("SystemSynonymsImageIndex", &TtlMetadataTreeOptions::SystemSynonymsImageIndex, &TtlMetadataTreeOptions::SetSystemSynonymsImageIndex)
    .Prop("DefaultExpandLevel", &TtlMetadataTreeOptions::DefaultExpandLevel, &TtlMetadataTreeOptions::SetDefaultExpandLevel)
    .NotCopied()
    .Prop("HideSingleDatabaseNode", &TtlMetadataTreeOptions::HideSingleDatabaseNode, &TtlMetadataTreeOptions::SetHideSingleDatabaseNode)
    .NotCopied())

void TtlMetadataTreeOptions::Assign(const TPersistent& source)
{
    const auto* o = dynamic_cast<const TtlMetadataTreeOptions*>(&source);
    if (o == nullptr)
        AssignError(source);
    if (o == this)
        return;
    TtlUpdateScope update(*this);
    // The image list is not published, so AssignPublished would leave it out.
    SetImageList(o->FImageList);
    AssignPublished(*o);
}

// Same pattern as the structure tree's options, but it refreshes the metadata tree's side.
void TtlMetadataTreeOptions::DoChanged()
{
    TtlOptionsPersistent::DoChanged();
    if (FBuilder != nullptr && FBuilder->ControlsCreated())
        FBuilder->UpdateMetadataTreeSide();
}

// ---- select list

ORVEX_PUBLISHED(TtlSelectListOptions,
    .Prop("UseMSStyleGrouping", &TtlSelectListOptions::UseMSStyleGrouping, &TtlSelectListOptions::SetUseMSStyleGrouping)
    .Prop("AcceptTabs", &TtlSelectListOptions::AcceptTabs, &TtlSelectListOptions::SetAcceptTabs)
    .Prop("ShowToolbarColumn", &TtlSelectListOptions::ShowToolbarColumn, &TtlSelectListOptions::SetShowToolbarColumn)
    .Prop("SelectColumnWidth", &TtlSelectListOptions::SelectColumnWidth, &TtlSelectListOptions::SetSelectColumnWidth)
    .Prop("ExpressionColumnWidth", &TtlSelectListOptions::ExpressionColumnWidth, &TtlSelectListOptions::SetExpressionColumnWidth)
    .Prop("AggregateColumnWidth", &TtlSelectListOptions::AggregateColumnWidth, &TtlSelectListOptions::SetAggregateColumnWidth)
    .Prop("AliasColumnWidth", &TtlSelectListOptions::AliasColumnWidth, &TtlSelectListOptions::SetAliasColumnWidth)
    .Prop("SortTypeColumnWidth", &TtlSelectListOptions::SortTypeColumnWidth, &TtlSelectListOptions::SetSortTypeColumnWidth)
    .Prop("SortOrderColumnWidth", &TtlSelectListOptions::SortOrderColumnWidth, &TtlSelectListOptions::SetSortOrderColumnWidth)
    .Prop("GroupingColumnWidth", &TtlSelectListOptions::GroupingColumnWidth, &TtlSelectListOptions::SetGroupingColumnWidth)
    .Prop("GroupingTypeColumnWidth", &TtlSelectListOptions::GroupingTypeColumnWidth, &TtlSelectListOptions::SetGroupingTypeColumnWidth)
    .Prop("ConditionsTypeColumnWidth", &TtlSelectListOptions::ConditionsTypeColumnWidth, &TtlSelectListOptions::SetConditionsTypeColumnWidth)
    .Prop("ConditionsColumnWidth", &TtlSelectListOptions::ConditionsColumnWidth, &TtlSelectListOptions::SetConditionsColumnWidth)
    .Prop("ShowNullOrderingInSortTypeColumn", &TtlSelectListOptions::ShowNullOrderingInSortTypeColumn,
          &TtlSelectListOptions::SetShowNullOrderingInSortTypeColumn)
    .NotCopied()
    .Prop("CreateColumnAliasesFromAltNames", &TtlSelectListOptions::CreateColumnAliasesFromAltNames,
          &TtlSelectListOptions::SetCreateColumnAliasesFromAltNames)
    .NotCopied())

void TtlSelectListOptions::Assign(const TPersistent& source)
{
    const auto* o = dynamic_cast<const TtlSelectListOptions*>(&source);
    if (o == nullptr)
        AssignError(source);
    if (o == this)
        return;
    TtlUpdateScope update(*this);
    // Leaves ShowNullOrderingInSortTypeColumn and CreateColumnAliasesFromAltNames as they are in
    // the target, because both are marked NotCopied above.
    AssignPublished(*o);
}

// Asks for a new layout rather than the refresh of one tree, and is held back in the same way
// until the controls exist.
void TtlSelectListOptions::DoChanged()
{
    TtlOptionsPersistent::DoChanged();
    if (FBuilder != nullptr && FBuilder->ControlsCreated())
        FBuilder->UpdateLayout();
}

// ---- field-list columns

ORVEX_PUBLISHED(TtlFieldsListBaseColumnOptions,
    .Prop("Visible", &TtlFieldsListBaseColumnOptions::Visible, &TtlFieldsListBaseColumnOptions::SetVisible)
    .Prop("DrawOrder", &TtlFieldsListBaseColumnOptions::DrawOrder, &TtlFieldsListBaseColumnOptions::SetDrawOrder)
    .Prop("Margin", &TtlFieldsListBaseColumnOptions::Margin, &TtlFieldsListBaseColumnOptions::SetMargin)
    .Prop("Width", &TtlFieldsListBaseColumnOptions::Width, &TtlFieldsListBaseColumnOptions::SetWidth)
    .Prop("Prefix", &TtlFieldsListBaseColumnOptions::Prefix, &TtlFieldsListBaseColumnOptions::SetPrefix)
    .Prop("Suffix", &TtlFieldsListBaseColumnOptions::Suffix, &TtlFieldsListBaseColumnOptions::SetSuffix))

TtlFieldsListBaseColumnOptions::TtlFieldsListBaseColumnOptions(TtlUpdatablePersistent* owner, int drawOrder, int margin,
                                                               int width, bool visible)
    : TtlOptionsPersistent(owner), FVisible(visible), FDrawOrder(drawOrder), FMargin(margin), FWidth(width)
{
}

// Works between different kinds of column, since the cast asks only for the common base. The
// shared properties are copied first, then AssignOwn lets the class of the target add what it has
// in common with the source. Assigning a name column to a type column copies the shared and the
// font properties but leaves FieldTypeCase alone.
void TtlFieldsListBaseColumnOptions::Assign(const TPersistent& source)
{
    const auto* o = dynamic_cast<const TtlFieldsListBaseColumnOptions*>(&source);
    if (o == nullptr)
        AssignError(source);
    if (o == this)
        return;
    // Spans both steps, so the shared and the class's own properties belong to one update.
    TtlUpdateScope update(*this);
    AssignPublished(*o);
    AssignOwn(source);
}

// Only the font properties are listed; the common column properties come from the base table.
// AssignOwn copies this level alone, as Assign has already copied the common one.
ORVEX_PUBLISHED(TtlFieldsListBaseTextColumnOptions,
    .Prop("FontStyle", &TtlFieldsListBaseTextColumnOptions::FontStyle, &TtlFieldsListBaseTextColumnOptions::SetFontStyle)
    .Prop("FontColor", &TtlFieldsListBaseTextColumnOptions::FontColor, &TtlFieldsListBaseTextColumnOptions::SetFontColor))

void TtlFieldsListBaseTextColumnOptions::AssignOwn(const TPersistent& source)
{
    // A source without font properties, such as the mark column, is no error here: the cast gives
    // null and the target keeps its fonts.
    if (const auto* o = dynamic_cast<const TtlFieldsListBaseTextColumnOptions*>(&source))
        AssignOwnPublished(*o);
}

// The icon is published through a getter that returns a reference and has no setter, so the column
// keeps its own picture object and only the contents change. The column starts visible, first in
// the drawing order, with margin 0 and width 10.
ORVEX_PUBLISHED(TtlFieldsListMarkColumnOptions,
    .Prop("PKIcon", [](TtlFieldsListMarkColumnOptions& o) -> TtlPicture& { return o.PKIcon(); }))

TtlFieldsListMarkColumnOptions::TtlFieldsListMarkColumnOptions(TtlUpdatablePersistent* owner)
    : TtlFieldsListBaseColumnOptions(owner, 0, 0, 10, true),
      FPKIcon(std::make_unique<TtlPicture>(this, "TLQBFIELDMARK_PRIMARYKEY"))
{
}

void TtlFieldsListMarkColumnOptions::AssignOwn(const TPersistent& source)
{
    // The icon is taken over only from another mark column; other columns have none to give.
    if (const auto* o = dynamic_cast<const TtlFieldsListMarkColumnOptions*>(&source))
        AssignOwnPublished(*o);
}

// Starts visible at drawing position 1 with margin 2 and width 0, and adds a separate font style
// and colour to the inherited ones.
ORVEX_PUBLISHED(TtlFieldsListNameColumnOptions,
    .Prop("PKFontStyle", &TtlFieldsListNameColumnOptions::PKFontStyle, &TtlFieldsListNameColumnOptions::SetPKFontStyle)
    .Prop("PKFontColor", &TtlFieldsListNameColumnOptions::PKFontColor, &TtlFieldsListNameColumnOptions::SetPKFontColor))

TtlFieldsListNameColumnOptions::TtlFieldsListNameColumnOptions(TtlUpdatablePersistent* owner)
    : TtlFieldsListBaseTextColumnOptions(owner, 1, 2, 0, true)
{
}

void TtlFieldsListNameColumnOptions::AssignOwn(const TPersistent& source)
{
    // The inherited step has to be called explicitly, since this override replaces it; without the
    // call the font properties would not be copied.
    TtlFieldsListBaseTextColumnOptions::AssignOwn(source);
    if (const auto* o = dynamic_cast<const TtlFieldsListNameColumnOptions*>(&source))
        AssignOwnPublished(*o);
}

// Starts visible at drawing position 2 with margin 3 and width 0.
ORVEX_PUBLISHED(TtlFieldsListTypeColumnOptions,
    .Prop("FieldTypeCase", &TtlFieldsListTypeColumnOptions::FieldTypeCase, &TtlFieldsListTypeColumnOptions::SetFieldTypeCase))

TtlFieldsListTypeColumnOptions::TtlFieldsListTypeColumnOptions(TtlUpdatablePersistent* owner)
    : TtlFieldsListBaseTextColumnOptions(owner, 2, 3, 0, true)
{
    // The field belongs to a base class, so it cannot be set in the initialiser list; written
    // directly, it reports no change during construction.
    FFontColor = clGrayText;
}

void TtlFieldsListTypeColumnOptions::AssignOwn(const TPersistent& source)
{
    // Fonts first, from any text column; the letter case follows only when the source is a type
    // column too.
    TtlFieldsListBaseTextColumnOptions::AssignOwn(source);
    if (const auto* o = dynamic_cast<const TtlFieldsListTypeColumnOptions*>(&source))
        AssignOwnPublished(*o);
}

// Returns a changed copy and leaves the argument alone. For "VarChar(20)" the result is
// "VARCHAR(20)", "varchar(20)" or "Varchar(20)", depending on the case chosen.
std::u16string TtlFieldsListTypeColumnOptions::ApplyCase(std::u16string_view typeText) const
{
    std::u16string text(typeText);
    // Only the letters A to Z are shifted, independent of the locale: u'D' is 68, and 68 - 65 + 97
    // gives 100, u'd'. Digits, brackets and accented letters pass through unchanged.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    // There is no default branch, so a setting not listed here returns the text as it was given.
    switch (FFieldTypeCase) {
    case ftcUpperCase:
        std::transform(text.begin(), text.end(), text.begin(), upper);
        break;
    case ftcLowerCase:
        std::transform(text.begin(), text.end(), text.begin(), lower);
        break;
    // The whole text is lowered before its first character is raised. Only that one character is
    // raised, not one per word: "DOUBLE PRECISION" becomes "Double precision".
    case ftcCapitalize:
        std::transform(text.begin(), text.end(), text.begin(), lower);
        if (!text.empty())
            text[0] = upper(text[0]);
        break;
    }
    return text;
}

// ShowLongDescription is not copied: the class adds nothing to the text columns' Assign.
ORVEX_PUBLISHED(TtlFieldsListDescriptionColumnOptions,
    .Prop("ShowLongDescription", &TtlFieldsListDescriptionColumnOptions::ShowLongDescription,
          &TtlFieldsListDescriptionColumnOptions::SetShowLongDescription))

TtlFieldsListDescriptionColumnOptions::TtlFieldsListDescriptionColumnOptions(TtlUpdatablePersistent* owner)
    : TtlFieldsListBaseTextColumnOptions(owner, 3, 3, 0, false)
{
    // Same grey text as the type column, but this column starts hidden, at drawing position 3.
    FFontColor = clGrayText;
}

// ---- field lists

ORVEX_PUBLISHED(TtlFieldsListOptions,
    .Prop("MarkColumnOptions", [](TtlFieldsListOptions& o) -> TtlFieldsListMarkColumnOptions& { return o.MarkColumnOptions(); })
    .Prop("NameColumnOptions", [](TtlFieldsListOptions& o) -> TtlFieldsListNameColumnOptions& { return o.NameColumnOptions(); })
    .Prop("TypeColumnOptions", [](TtlFieldsListOptions& o) -> TtlFieldsListTypeColumnOptions& { return o.TypeColumnOptions(); })
    .Prop("DescriptionColumnOptions",
          [](TtlFieldsListOptions& o) -> TtlFieldsListDescriptionColumnOptions& { return o.DescriptionColumnOptions(); })
    .Prop("SortType", &TtlFieldsListOptions::SortType, &TtlFieldsListOptions::SetSortType)
    .Prop("KeyFieldsFirst", &TtlFieldsListOptions::KeyFieldsFirst, &TtlFieldsListOptions::SetKeyFieldsFirst)
    .NotCopied())

TtlFieldsListOptions::TtlFieldsListOptions(TtlUpdatablePersistent* owner)
    : TtlOptionsPersistent(owner),
      FMark(std::make_unique<TtlFieldsListMarkColumnOptions>(this)),
      FName(std::make_unique<TtlFieldsListNameColumnOptions>(this)),
      FType(std::make_unique<TtlFieldsListTypeColumnOptions>(this)),
      FDescription(std::make_unique<TtlFieldsListDescriptionColumnOptions>(this))
{
    // Fills the drawing order once the four columns exist, so the list can be used before any
    // change has been reported.
    SortColumns();
}

TtlFieldsListOptions::~TtlFieldsListOptions() = default;

// Rebuilds the list from scratch. It holds plain pointers to columns owned by the unique_ptr
// members, so it must not free them or outlive this object.
void TtlFieldsListOptions::SortColumns()
{
    FDrawOrderList.clear();
    for (TtlFieldsListBaseColumnOptions* column :
         std::initializer_list<TtlFieldsListBaseColumnOptions*>{FMark.get(), FName.get(), FType.get(), FDescription.get()})
        if (column != nullptr)
            FDrawOrderList.push_back(column);
    // The sort is stable, so columns with equal DrawOrder keep the order mark, name, type,
    // description. The defaults 0, 1, 2, 3 change nothing; with the description moved to 1, the
    // order becomes mark, name, description, type.
    std::stable_sort(FDrawOrderList.begin(), FDrawOrderList.end(),
                     [](const TtlFieldsListBaseColumnOptions* a, const TtlFieldsListBaseColumnOptions* b) {
                         return a->DrawOrder() < b->DrawOrder();
                     });
}

// The columns are created with this object as their owner. Sorting comes before the inherited
// handling, so code that reacts to the change already finds the new order in the list.
void TtlFieldsListOptions::DoChanged()
{
    SortColumns();
    TtlOptionsPersistent::DoChanged();
}

void TtlFieldsListOptions::Assign(const TPersistent& source)
{
    const auto* o = dynamic_cast<const TtlFieldsListOptions*>(&source);
    if (o == nullptr)
        AssignError(source);
    if (o == this)
        return;
    TtlUpdateScope update(*this);
    // The column objects are published by reference without a setter, so the target keeps its own
    // four objects and the pointers in its drawing list stay valid. KeyFieldsFirst is marked
    // NotCopied and keeps the target's value.
    AssignPublished(*o);
}

// ---- links

ORVEX_PUBLISHED(TtlLinkOptions,
    .Prop("LinkManipulations", &TtlLinkOptions::LinkManipulations, &TtlLinkOptions::SetLinkManipulations)
    .Prop("CreateLinksFromRelations", &TtlLinkOptions::CreateLinksFromRelations, &TtlLinkOptions::SetCreateLinksFromRelations)
    .Prop("LinkCompatibleTypesOnly", &TtlLinkOptions::LinkCompatibleTypesOnly, &TtlLinkOptions::SetLinkCompatibleTypesOnly))

void TtlLinkOptions::Assign(const TPersistent& source)
{
    const auto* o = dynamic_cast<const TtlLinkOptions*>(&source);
    if (o == nullptr)
        AssignError(source);
    // Assigning an object to itself changes nothing and ends before an update is opened.
    if (o == this)
        return;
    TtlUpdateScope update(*this);
    AssignPublished(*o);
}

// ---- fonts

ORVEX_PUBLISHED(TtlFont,
    .Prop("Charset", &TtlFont::Charset, &TtlFont::SetCharset)
    .Prop("Color", &TtlFont::Color, &TtlFont::SetColor)
    .Prop("Name", &TtlFont::Name, &TtlFont::SetName)
    .Prop("Size", &TtlFont::Size, &TtlFont::SetSize)
    .Prop("Style", &TtlFont::Style, &TtlFont::SetStyle))

void TtlFont::Assign(const TPersistent& source)
{
    // A font takes its values only from another TtlFont or a class derived from it; any other
    // source raises the assign error.
    const auto* o = dynamic_cast<const TtlFont*>(&source);
    if (o == nullptr)
        AssignError(source);
    if (o == this)
        return;
    TtlUpdateScope update(*this);
    // Charset, colour, name, size and style are copied from the table above within the one update.
    AssignPublished(*o);
}

} // namespace orvex
