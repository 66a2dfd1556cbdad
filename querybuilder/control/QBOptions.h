/*
 * Holds the query builder's settings as small objects that report their own changes. Most setters
 * hand the field and the new value to SetProp. From there a change can travel to an owner given at
 * construction, as with the columns of a field list, or be handled in a DoChanged override, as in
 * the two trees and the select list. Composite objects keep their parts in unique_ptr members and
 * copy settings into them with Assign, so references and pointers to the parts stay valid while
 * the composite lives. Builder and image list pointers are plain pointers and must stay valid
 * while they are used here.
 */
#pragma once
// The query builder's option objects: each groups the settings of one part of the builder (the
// add-object dialog, the two trees, the select-list grid, the field lists of datasource boxes
// and links). Setters signal a change only for a new value; Assign copies inside one update so
// one notification follows. Their published properties drive storage through the framework's
// reflection. Headless: colours are the platform's colour numbers, pictures are bytes or a
// resource name, and image lists are handles the window half owns.
#include "framework/Published.h"
#include "platform/base/Exception.h"
#include "querybuilder/core/UpdatablePersistent.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// A forward declaration is enough because this header only stores and returns pointers to the
// builder; code that calls into it has to include its full definition.
class TtlQueryBuilder;
// An image list of the window half; the headless options only hold the handle.
class TtlImageList;

// Derives from Exception, so a handler for Exception also catches a failed assignment, while a
// handler for this type can single it out.
ORVEX_EXCEPTION(EtlAssignError, Exception);

// Colours: plain RGB values, or system colours (high byte 0xFF, the low byte names the colour).
using TColor = std::int32_t;
// The high byte is 0x1F, neither the 0x00 of a plain colour nor the 0xFF of a system colour, so
// the value collides with neither form and can stand for no colour being set.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
// The bytes run blue, green, red from high to low: 0x800000 is blue 0x80 with green and red 0,
// which is navy. Read as red first it would be a dark red, so swap the bytes when taking over
// colours written in web order.
constexpr TColor clNavy = 0x800000;
// The literal does not fit a signed 32-bit integer, hence the cast; it wraps to -16777204. System
// colours are therefore negative as TColor, while plain colours and clNone are positive or zero.
constexpr TColor clAppWorkSpace = static_cast<TColor>(0xFF00000C);
constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010);
constexpr TColor clGrayText = static_cast<TColor>(0xFF000011);

// These are combined through TFontStyles, so one font can be bold and italic at once, and an empty
// set means a regular font.
ORVEX_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut);
using TFontStyles = TSet<TFontStyle>;
ORVEX_ENUM(TViewStyle, vsIcon, vsSmallIcon, vsList, vsReport);
ORVEX_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
           poMainFormCenter, poOwnerFormCenter);
ORVEX_ENUM(TtlQBObjectsGroupingType, ogtNone, ogtDatabase, ogtType, ogtDatabaseSchema, ogtDatabaseType,
           ogtTypeDatabase, ogtDatabaseSchemaType, ogtDatabaseTypeSchema, ogtTypeDatabaseSchema);
ORVEX_ENUM(TtlQBObjectsSortingType, ostName, ostTypeName, ostSchemaTypeName, ostNone);
ORVEX_ENUM(TtlFieldTypeCase, ftcCapitalize, ftcLowerCase, ftcUpperCase);
ORVEX_ENUM(TtlFieldsListSortType, flsNone, flsName, flsDescription);
ORVEX_ENUM(TtlLinkManipulations, lmAllow, lmDeny, lmAllowRelationsOnly);
// The ten columns stand in the same order as the ten width settings of TtlSelectListOptions. A
// column added here needs a width property and a default there as well.
ORVEX_ENUM(TtlQueryBuilderSelectListControlColumn, slcSelect, slcExpression, slcAggregate, slcAlias, slcSortType,
           slcSortOrder, slcGrouping, slcGroupingType, slcConditionsType, slcConditions);

// Base of the option objects: the change protocol of the library and the framework's reflection.
class TtlOptionsPersistent : public TtlUpdatablePersistent, public TPersistent {
    // The second macro argument has to be the direct parent: AssignOwnPublished reaches the
    // parent's property list through C::Inherited to find where a class's own properties begin.
    ORVEX_PERSISTENT(TtlOptionsPersistent, TPersistent)
    explicit TtlOptionsPersistent(TtlUpdatablePersistent* owner = nullptr) : TtlUpdatablePersistent(owner) {}
    // Copies the source's settings; a source of another class fails.
    virtual void Assign(const TPersistent& source) { AssignError(source); }

protected:
    // Control never comes back from this call. An override should settle the source's class before
    // it copies the first setting, because nothing here restores settings that were already
    // overwritten.
    [[noreturn]] void AssignError(const TPersistent& source) const;

    // The published list drives Assign: every property C publishes (AssignPublished) or only
    // those it adds to its parent's (AssignOwnPublished) is set from the source through this
    // object's setter, in the list's order; an owned object copies with its own Assign.
    // Properties declared NotCopied stay as they are.
    template <class C>
    void AssignPublished(const C& source)
    {
        // C is deduced from the static type of the argument, not from the object's runtime class.
        // An Assign override receives a TPersistent and must cast it to the intended class first,
        // or the wrong property list would be used.
        CopyPublished(*this, source, C::ClassProperties());
    }
    template <class C>
    void AssignOwnPublished(const C& source)
    {
        // The parent's property count serves as the starting index, which works because a class's
        // list begins with the inherited entries. With 6 properties in the parent and 8 in C,
        // copying starts at index 6 and handles only the last two.
        CopyPublished(*this, source, C::ClassProperties(), C::Inherited::ClassProperties().Count());
    }
};

// A picture: the bytes of an image file, or the name of one of the library's bitmaps.
class TtlPicture : public TtlOptionsPersistent {
    ORVEX_PERSISTENT(TtlPicture, TtlOptionsPersistent)
    explicit TtlPicture(TtlUpdatablePersistent* owner = nullptr, std::string resourceName = {})
        : TtlOptionsPersistent(owner), FResourceName(std::move(resourceName))
    {
    }
    // The string is a container of raw bytes, not text: it may hold zero bytes, so take its length
    // from size() and never treat it as a C string.
    const std::string& Data() const { return FData; }
    void SetData(const std::string& data);
    const std::string& ResourceName() const { return FResourceName; }
    void SetResourceName(const std::string& name);
    // Both sources must be missing. A picture that only names a resource counts as filled although
    // Data() is empty, so test Data() separately before decoding bytes.
    bool Empty() const { return FData.empty() && FResourceName.empty(); }
    void Clear();
    void Assign(const TPersistent& source) override;

private:
    std::string FData;
    std::string FResourceName;
};

// Size limits of a window; 0 means no limit.
class TtlSizeConstraints : public TtlOptionsPersistent {
    // The four limits are independent: each setter touches its own field only, so changing a
    // minimum never moves the matching maximum. A caller that narrows a window has to keep the
    // pair consistent itself.
    ORVEX_PERSISTENT(TtlSizeConstraints, TtlOptionsPersistent)
    using TtlOptionsPersistent::TtlOptionsPersistent;
    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int v) { SetProp(FMinHeight, v); }
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int v) { SetProp(FMinWidth, v); }
    int MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int v) { SetProp(FMaxHeight, v); }
    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int v) { SetProp(FMaxWidth, v); }
    void Assign(const TPersistent& source) override;

protected:
    // Protected so that a derived class can preset its own limits in the constructor directly,
    // without going through the setters and their change signal.
    int FMinHeight = 0, FMinWidth = 0, FMaxHeight = 0, FMaxWidth = 0;
};

// The add-object dialog's own limits: 342 high and 294 wide at least.
class TtlAddObjectSizeConstraints : public TtlSizeConstraints {
    // Adds no fields, only other starting values. The setters are inherited unchanged, so a later
    // SetMinHeight(400) simply replaces the 342.
    ORVEX_PERSISTENT(TtlAddObjectSizeConstraints, TtlSizeConstraints)
    explicit TtlAddObjectSizeConstraints(TtlUpdatablePersistent* owner = nullptr);
};

// Outlives the dialog it describes: the dialog is created and closed while these settings stay,
// which is why the size has both a live reading and a stored copy.
class TtlAddObjectFormOptions : public TtlOptionsPersistent {
    ORVEX_PERSISTENT(TtlAddObjectFormOptions, TtlOptionsPersistent)
    explicit TtlAddObjectFormOptions(TtlQueryBuilder* builder);
    ~TtlAddObjectFormOptions() override;
    TtlQueryBuilder* Builder() const { return FBuilder; }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { SetProp(FEnabled, v); }
    bool ShowAsModal() const { return FShowAsModal; }
    void SetShowAsModal(bool v) { SetProp(FShowAsModal, v); }
    TViewStyle ListViewStyle() const { return FListViewStyle; }
    void SetListViewStyle(TViewStyle v) { SetProp(FListViewStyle, v); }
    TtlImageList* ImageListSmall() const { return FImageListSmall; }
    // The comparison is between pointers, so assigning the same list again signals nothing, even
    // if the images inside it have changed since.
    void SetImageListSmall(TtlImageList* v) { SetProp(FImageListSmall, v); }
    TtlImageList* ImageListLarge() const { return FImageListLarge; }
    void SetImageListLarge(TtlImageList* v) { SetProp(FImageListLarge, v); }
    int ImageIndexTables() const { return FImageIndexTables; }
    void SetImageIndexTables(int v) { SetProp(FImageIndexTables, v); }
    int ImageIndexViews() const { return FImageIndexViews; }
    void SetImageIndexViews(int v) { SetProp(FImageIndexViews, v); }
    int ImageIndexProcs() const { return FImageIndexProcs; }
    void SetImageIndexProcs(int v) { SetProp(FImageIndexProcs, v); }
    int ImageIndexSynonyms() const { return FImageIndexSynonyms; }
    void SetImageIndexSynonyms(int v) { SetProp(FImageIndexSynonyms, v); }
    int ImageIndexQueries() const { return FImageIndexQueries; }
    void SetImageIndexQueries(int v) { SetProp(FImageIndexQueries, v); }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition v) { SetProp(FPosition, v); }
    // Hands out a modifiable reference even from a const object. Limits set through it go through
    // the constraints object's own setters and bypass SetConstraints.
    TtlAddObjectSizeConstraints& Constraints() const { return *FConstraints; }
    // Copies the values into the existing object instead of replacing it, so references obtained
    // from Constraints() remain good. Taking the base type lets the limits of another window serve
    // as the source.
    void SetConstraints(const TtlSizeConstraints& v) { FConstraints->Assign(v); }
    // While the dialog exists these read its current size.
    int Width() const;
    void SetWidth(int v);
    int Height() const;
    void SetHeight(int v);
    // The dialog hands its size back when it hides.
    void StoreFormSize(int width, int height);
    bool TablesVisible() const { return FTablesVisible; }
    void SetTablesVisible(bool v) { SetProp(FTablesVisible, v); }
    bool ViewsVisible() const { return FViewsVisible; }
    void SetViewsVisible(bool v) { SetProp(FViewsVisible, v); }
    bool ProceduresVisible() const { return FProceduresVisible; }
    void SetProceduresVisible(bool v) { SetProp(FProceduresVisible, v); }
    bool SynonymsVisible() const { return FSynonymsVisible; }
    void SetSynonymsVisible(bool v) { SetProp(FSynonymsVisible, v); }

    void Assign(const TPersistent& source) override;

private:
    TtlQueryBuilder* FBuilder;
    bool FEnabled = true;
    bool FShowAsModal = true;
    TViewStyle FListViewStyle = vsList;
    TtlImageList* FImageListSmall = nullptr;
    TtlImageList* FImageListLarge = nullptr;
    // The indexes start at -1, a position that no zero-based image list has, so no image is chosen
    // until the application sets one.
    int FImageIndexTables = -1, FImageIndexViews = -1, FImageIndexProcs = -1, FImageIndexSynonyms = -1,
        FImageIndexQueries = -1;
    TPosition FPosition = poMainFormCenter;
    // Owned here and never handed over; the accessor dereferences it without a check, so the
    // constructor must create it before anyone calls Constraints().
    std::unique_ptr<TtlAddObjectSizeConstraints> FConstraints;
    // The stored size, which counts while no dialog exists to be asked. It starts at the dialog's
    // smallest allowed size, 294 wide and 342 high, so the defaults already satisfy the default
    // constraints.
    int FWidth = 294;
    int FHeight = 342;
    bool FTablesVisible = true, FViewsVisible = true, FProceduresVisible = true, FSynonymsVisible = true;
};

// Settings shared by the two tree options: visibility, width and colour of the tree's panel.
// The width a tree's side starts with.
inline constexpr int kStartTreeWidth = 150;

// The constructor keeps the builder but passes no owner to its base, so changes are not forwarded
// through an owner. Each derived tree overrides DoChanged to react to them instead, and a further
// tree class would have to do the same.
class TtlTreeOptionsBase : public TtlOptionsPersistent {
    ORVEX_PERSISTENT(TtlTreeOptionsBase, TtlOptionsPersistent)
    explicit TtlTreeOptionsBase(TtlQueryBuilder* builder) : FBuilder(builder) {}
    TtlQueryBuilder* Builder() const { return FBuilder; }
    bool TreeVisible() const { return FTreeVisible; }
    void SetTreeVisible(bool v) { SetProp(FTreeVisible, v); }
    int TreeWidth() const { return FTreeWidth; }
    // Negative widths are ignored; 0 collapses the panel.
    void SetTreeWidth(int v);
    // The user dragged the splitter: the width is taken without a change notice.
    void StoreTreeWidth(int v) { FTreeWidth = v; }
    TColor TreeColor() const { return FTreeColor; }
    void SetTreeColor(TColor v) { SetProp(FTreeColor, v); }
    TtlImageList* ImageList() const { return FImageList; }
    void SetImageList(TtlImageList* v) { SetProp(FImageList, v); }

protected:
    // Not owned. It is set once in the constructor and has no setter, so an options object belongs
    // to one builder for its whole life.
    TtlQueryBuilder* FBuilder;
    bool FTreeVisible = true;
    // Written in two ways: SetTreeWidth is for the application, filters negative values and
    // signals, while StoreTreeWidth records what the splitter already shows. Signalling in the
    // second case would make the panel react to its own drag.
    int FTreeWidth = kStartTreeWidth;
    // A system colour, so the panel follows the desktop's window background instead of a fixed
    // white.
    TColor FTreeColor = clWindow;
    TtlImageList* FImageList = nullptr;
};

// Settings of the tree that shows the query's own structure: unions, the field list and the from
// part, each with its node text, image and expand flag.
class TtlTreeOptions : public TtlTreeOptionsBase {
    ORVEX_PERSISTENT(TtlTreeOptions, TtlTreeOptionsBase)
    using TtlTreeOptionsBase::TtlTreeOptionsBase;
    const std::u16string& UnionsNodeText() const { return FUnionsNodeText; }
    void SetUnionsNodeText(const std::u16string& v) { SetProp(FUnionsNodeText, v); }
    bool ShowFields() const { return FShowFields; }
    void SetShowFields(bool v) { SetProp(FShowFields, v); }
    const std::u16string& FieldsNodeText() const { return FFieldsNodeText; }
    void SetFieldsNodeText(const std::u16string& v) { SetProp(FFieldsNodeText, v); }
    bool ShowFrom() const { return FShowFrom; }
    void SetShowFrom(bool v) { SetProp(FShowFrom, v); }
    const std::u16string& FromNodeText() const { return FFromNodeText; }
    void SetFromNodeText(const std::u16string& v) { SetProp(FFromNodeText, v); }
    int QueriesImageIndex() const { return FQueriesImageIndex; }
    void SetQueriesImageIndex(int v) { SetProp(FQueriesImageIndex, v); }
    int FieldsImageIndex() const { return FFieldsImageIndex; }
    void SetFieldsImageIndex(int v) { SetProp(FFieldsImageIndex, v); }
    // Separate from FieldsImageIndex, whose name differs by one letter: this one is for a single
    // field, the other for the node that groups them. Mixing them up compiles without a warning,
    // since both are plain integers.
    int FieldImageIndex() const { return FFieldImageIndex; }
    void SetFieldImageIndex(int v) { SetProp(FFieldImageIndex, v); }
    int FromImageIndex() const { return FFromImageIndex; }
    void SetFromImageIndex(int v) { SetProp(FFromImageIndex, v); }
    int FromObjImageIndex() const { return FFromObjImageIndex; }
    void SetFromObjImageIndex(int v) { SetProp(FFromObjImageIndex, v); }
    bool ExpandQueryNodes() const { return FExpandQueryNodes; }
    void SetExpandQueryNodes(bool v) { SetProp(FExpandQueryNodes, v); }
    bool ExpandUnionsNodes() const { return FExpandUnionsNodes; }
    void SetExpandUnionsNodes(bool v) { SetProp(FExpandUnionsNodes, v); }
    bool ExpandFieldsNodes() const { return FExpandFieldsNodes; }
    void SetExpandFieldsNodes(bool v) { SetProp(FExpandFieldsNodes, v); }
    bool ExpandFromNodes() const { return FExpandFromNodes; }
    void SetExpandFromNodes(bool v) { SetProp(FExpandFromNodes, v); }

    // Everything but TreeWidth, which follows the user.
    void Assign(const TPersistent& source) override;

protected:
    // The hook of the change protocol. An update that alters several settings ends in one call, so
    // an override cannot tell which setting changed and has to treat all of them as possibly new.
    void DoChanged() override;

private:
    // The node texts are ordinary settings with English defaults, so an application can translate
    // them at run time; code should not recognise a node by comparing its caption with these
    // literals.
    std::u16string FUnionsNodeText = u"UNIONS";
    bool FShowFields = true;
    std::u16string FFieldsNodeText = u"FIELDS";
    bool FShowFrom = true;
    std::u16string FFromNodeText = u"FROM";
    int FQueriesImageIndex = -1, FFieldsImageIndex = -1, FFieldImageIndex = -1, FFromImageIndex = -1,
        FFromObjImageIndex = -1;
    bool FExpandQueryNodes = true, FExpandUnionsNodes = true, FExpandFieldsNodes = true, FExpandFromNodes = true;
};

// Settings of the tree that lists database objects. Each kind of object has two visibility flags
// and two images, one for user and one for system objects, besides the caption and image of the
// node that groups the kind.
class TtlMetadataTreeOptions : public TtlTreeOptionsBase {
    ORVEX_PERSISTENT(TtlMetadataTreeOptions, TtlTreeOptionsBase)
    using TtlTreeOptionsBase::TtlTreeOptionsBase;
    bool ShowUserTables() const { return FShowUserTables; }
    void SetShowUserTables(bool v) { SetProp(FShowUserTables, v); }
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool v) { SetProp(FShowSystemTables, v); }
    bool ShowUserViews() const { return FShowUserViews; }
    void SetShowUserViews(bool v) { SetProp(FShowUserViews, v); }
    bool ShowSystemViews() const { return FShowSystemViews; }
    void SetShowSystemViews(bool v) { SetProp(FShowSystemViews, v); }
    bool ShowUserProcedures() const { return FShowUserProcedures; }
    void SetShowUserProcedures(bool v) { SetProp(FShowUserProcedures, v); }
    bool ShowSystemProcedures() const { return FShowSystemProcedures; }
    void SetShowSystemProcedures(bool v) { SetProp(FShowSystemProcedures, v); }
    bool ShowUserSynonyms() const { return FShowUserSynonyms; }
    void SetShowUserSynonyms(bool v) { SetProp(FShowUserSynonyms, v); }
    bool ShowSystemSynonyms() const { return FShowSystemSynonyms; }
    void SetShowSystemSynonyms(bool v) { SetProp(FShowSystemSynonyms, v); }
    const std::u16string& TablesNodeName() const { return FTablesNodeName; }
    void SetTablesNodeName(const std::u16string& v) { SetProp(FTablesNodeName, v); }
    const std::u16string& ViewsNodeName() const { return FViewsNodeName; }
    void SetViewsNodeName(const std::u16string& v) { SetProp(FViewsNodeName, v); }
    const std::u16string& ProceduresNodeName() const { return FProceduresNodeName; }
    void SetProceduresNodeName(const std::u16string& v) { SetProp(FProceduresNodeName, v); }
    const std::u16string& SynonymsNodeName() const { return FSynonymsNodeName; }
    void SetSynonymsNodeName(const std::u16string& v) { SetProp(FSynonymsNodeName, v); }
    // Grouping and sorting are separate choices: the grouping picks the levels of nodes, the
    // sorting the order of objects, and changing one leaves the other as it was.
    TtlQBObjectsGroupingType GroupingType() const { return FGroupingType; }
    void SetGroupingType(TtlQBObjectsGroupingType v) { SetProp(FGroupingType, v); }
    TtlQBObjectsSortingType SortingType() const { return FSortingType; }
    void SetSortingType(TtlQBObjectsSortingType v) { SetProp(FSortingType, v); }
    int DatabaseImageIndex() const { return FDatabaseImageIndex; }
    void SetDatabaseImageIndex(int v) { SetProp(FDatabaseImageIndex, v); }
    int SchemaImageIndex() const { return FSchemaImageIndex; }
    void SetSchemaImageIndex(int v) { SetProp(FSchemaImageIndex, v); }
    int TablesNodeImageIndex() const { return FTablesNodeImageIndex; }
    void SetTablesNodeImageIndex(int v) { SetProp(FTablesNodeImageIndex, v); }
    int ViewsNodeImageIndex() const { return FViewsNodeImageIndex; }
    void SetViewsNodeImageIndex(int v) { SetProp(FViewsNodeImageIndex, v); }
    int ProceduresNodeImageIndex() const { return FProceduresNodeImageIndex; }
    void SetProceduresNodeImageIndex(int v) { SetProp(FProceduresNodeImageIndex, v); }
    int SynonymsNodeImageIndex() const { return FSynonymsNodeImageIndex; }
    void SetSynonymsNodeImageIndex(int v) { SetProp(FSynonymsNodeImageIndex, v); }
    int UserTablesImageIndex() const { return FUserTablesImageIndex; }
    void SetUserTablesImageIndex(int v) { SetProp(FUserTablesImageIndex, v); }
    int SystemTablesImageIndex() const { return FSystemTablesImageIndex; }
    void SetSystemTablesImageIndex(int v) { SetProp(FSystemTablesImageIndex, v); }
    int UserViewsImageIndex() const { return FUserViewsImageIndex; }
    void SetUserViewsImageIndex(int v) { SetProp(FUserViewsImageIndex, v); }
    int SystemViewsImageIndex() const { return FSystemViewsImageIndex; }
    void SetSystemViewsImageIndex(int v) { SetProp(FSystemViewsImageIndex, v); }
    int UserProceduresImageIndex() const { return FUserProceduresImageIndex; }
    void SetUserProceduresImageIndex(int v) { SetProp(FUserProceduresImageIndex, v); }
    int SystemProceduresImageIndex() const { return FSystemProceduresImageIndex; }
    void SetSystemProceduresImageIndex(int v) { SetProp(FSystemProceduresImageIndex, v); }
    int UserSynonymsImageIndex() const { return FUserSynonymsImageIndex; }
    void SetUserSynonymsImageIndex(int v) { SetProp(FUserSynonymsImageIndex, v); }
    int SystemSynonymsImageIndex() const { return FSystemSynonymsImageIndex; }
    void SetSystemSynonymsImageIndex(int v) { SetProp(FSystemSynonymsImageIndex, v); }
    // Since Assign leaves this setting alone, a target at level 2 still has level 2 after copying
    // from a source at -1; set it explicitly where two trees should match.
    int DefaultExpandLevel() const { return FDefaultExpandLevel; }
    void SetDefaultExpandLevel(int v) { SetProp(FDefaultExpandLevel, v); }
    bool HideSingleDatabaseNode() const { return FHideSingleDatabaseNode; }
    void SetHideSingleDatabaseNode(bool v) { SetProp(FHideSingleDatabaseNode, v); }

    // Everything but TreeWidth, DefaultExpandLevel and HideSingleDatabaseNode.
    void Assign(const TPersistent& source) override;

protected:
    // Separate from the override in TtlTreeOptions because the two trees share only the base
    // settings; a change to how one of them refreshes does not carry over to the other.
    void DoChanged() override;

private:
    // User objects of all four kinds start visible and system objects hidden, so a fresh tree is
    // not flooded with the server's own catalogue.
    bool FShowUserTables = true, FShowSystemTables = false, FShowUserViews = true, FShowSystemViews = false,
         FShowUserProcedures = true, FShowSystemProcedures = false, FShowUserSynonyms = true,
         FShowSystemSynonyms = false;
    std::u16string FTablesNodeName = u"Tables", FViewsNodeName = u"Views", FProceduresNodeName = u"Procedures",
                   FSynonymsNodeName = u"Synonyms";
    TtlQBObjectsGroupingType FGroupingType = ogtDatabaseSchema;
    TtlQBObjectsSortingType FSortingType = ostName;
    // One index for each node or object kind, all starting at -1. They refer to positions in the
    // ImageList of the base class, so replacing that list calls for checking these as well.
    int FDatabaseImageIndex = -1, FSchemaImageIndex = -1, FTablesNodeImageIndex = -1, FViewsNodeImageIndex = -1,
        FProceduresNodeImageIndex = -1, FSynonymsNodeImageIndex = -1, FUserTablesImageIndex = -1,
        FSystemTablesImageIndex = -1, FUserViewsImageIndex = -1, FSystemViewsImageIndex = -1,
        FUserProceduresImageIndex = -1, FSystemProceduresImageIndex = -1, FUserSynonymsImageIndex = -1,
        FSystemSynonymsImageIndex = -1;
    int FDefaultExpandLevel = -1;
    bool FHideSingleDatabaseNode = true;
};

// Settings of the select-list grid. As with the trees, only the builder pointer is kept and no
// owner is passed on, so DoChanged is the place where a change takes effect.
class TtlSelectListOptions : public TtlOptionsPersistent {
    ORVEX_PERSISTENT(TtlSelectListOptions, TtlOptionsPersistent)
    explicit TtlSelectListOptions(TtlQueryBuilder* builder) : FBuilder(builder) {}
    TtlQueryBuilder* Builder() const { return FBuilder; }
    bool UseMSStyleGrouping() const { return FUseMSStyleGrouping; }
    void SetUseMSStyleGrouping(bool v) { SetProp(FUseMSStyleGrouping, v); }
    bool AcceptTabs() const { return FAcceptTabs; }
    void SetAcceptTabs(bool v) { SetProp(FAcceptTabs, v); }
    bool ShowToolbarColumn() const { return FShowToolbarColumn; }
    void SetShowToolbarColumn(bool v) { SetProp(FShowToolbarColumn, v); }
    int SelectColumnWidth() const { return FSelectColumnWidth; }
    void SetSelectColumnWidth(int v) { SetProp(FSelectColumnWidth, v); }
    int ExpressionColumnWidth() const { return FExpressionColumnWidth; }
    void SetExpressionColumnWidth(int v) { SetProp(FExpressionColumnWidth, v); }
    int AggregateColumnWidth() const { return FAggregateColumnWidth; }
    void SetAggregateColumnWidth(int v) { SetProp(FAggregateColumnWidth, v); }
    int AliasColumnWidth() const { return FAliasColumnWidth; }
    void SetAliasColumnWidth(int v) { SetProp(FAliasColumnWidth, v); }
    int SortTypeColumnWidth() const { return FSortTypeColumnWidth; }
    void SetSortTypeColumnWidth(int v) { SetProp(FSortTypeColumnWidth, v); }
    int SortOrderColumnWidth() const { return FSortOrderColumnWidth; }
    void SetSortOrderColumnWidth(int v) { SetProp(FSortOrderColumnWidth, v); }
    int GroupingColumnWidth() const { return FGroupingColumnWidth; }
    void SetGroupingColumnWidth(int v) { SetProp(FGroupingColumnWidth, v); }
    int GroupingTypeColumnWidth() const { return FGroupingTypeColumnWidth; }
    void SetGroupingTypeColumnWidth(int v) { SetProp(FGroupingTypeColumnWidth, v); }
    int ConditionsTypeColumnWidth() const { return FConditionsTypeColumnWidth; }
    void SetConditionsTypeColumnWidth(int v) { SetProp(FConditionsTypeColumnWidth, v); }
    int ConditionsColumnWidth() const { return FConditionsColumnWidth; }
    void SetConditionsColumnWidth(int v) { SetProp(FConditionsColumnWidth, v); }
    bool ShowNullOrderingInSortTypeColumn() const { return FShowNullOrderingInSortTypeColumn; }
    void SetShowNullOrderingInSortTypeColumn(bool v) { SetProp(FShowNullOrderingInSortTypeColumn, v); }
    bool CreateColumnAliasesFromAltNames() const { return FCreateColumnAliasesFromAltNames; }
    void SetCreateColumnAliasesFromAltNames(bool v) { SetProp(FCreateColumnAliasesFromAltNames, v); }

    // The grouping flags and the ten widths.
    void Assign(const TPersistent& source) override;

protected:
    void DoChanged() override;

private:
    TtlQueryBuilder* FBuilder;
    bool FUseMSStyleGrouping = false, FAcceptTabs = false, FShowToolbarColumn = false;
    // The defaults add up to 685 for all ten columns: 40 + 100 + 80 + 60 + 60 + 55 + 50 + 80 + 80
    // + 80. The setters accept any integer, so limits have to be applied where the widths are
    // used.
    int FSelectColumnWidth = 40, FExpressionColumnWidth = 100, FAggregateColumnWidth = 80, FAliasColumnWidth = 60,
        FSortTypeColumnWidth = 60, FSortOrderColumnWidth = 55, FGroupingColumnWidth = 50,
        FGroupingTypeColumnWidth = 80, FConditionsTypeColumnWidth = 80, FConditionsColumnWidth = 80;
    bool FShowNullOrderingInSortTypeColumn = false, FCreateColumnAliasesFromAltNames = false;
};

// One column of the field lists in datasource boxes.
class TtlFieldsListBaseColumnOptions : public TtlOptionsPersistent {
    // The constructor has no default owner, unlike that of other options: a column normally lives
    // inside a field list, which must learn of a new DrawOrder to keep its sorted list right.
    ORVEX_PERSISTENT(TtlFieldsListBaseColumnOptions, TtlOptionsPersistent)
    TtlFieldsListBaseColumnOptions(TtlUpdatablePersistent* owner, int drawOrder, int margin, int width, bool visible);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { SetProp(FVisible, v); }
    int DrawOrder() const { return FDrawOrder; }
    void SetDrawOrder(int v) { SetProp(FDrawOrder, v); }
    int Margin() const { return FMargin; }
    void SetMargin(int v) { SetProp(FMargin, v); }
    int Width() const { return FWidth; }
    void SetWidth(int v) { SetProp(FWidth, v); }
    const std::u16string& Prefix() const { return FPrefix; }
    void SetPrefix(const std::u16string& v) { SetProp(FPrefix, v); }
    const std::u16string& Suffix() const { return FSuffix; }
    void SetSuffix(const std::u16string& v) { SetProp(FSuffix, v); }
    // Copies what the source's class and this one have in common; another kind of source fails.
    void Assign(const TPersistent& source) override;

protected:
    // Extension point for the settings a derived column adds. The source arrives as a plain
    // TPersistent and may be a different kind of column, so an override has to check for its own
    // class before reading its extra settings.
    virtual void AssignOwn(const TPersistent& /*source*/) {}
    // These four have no initialisers of their own; the constructor must set every one of them
    // from its arguments. Prefix and suffix start empty, so nothing is added around the text.
    bool FVisible;
    int FDrawOrder, FMargin, FWidth;
    std::u16string FPrefix, FSuffix;
};

// Adds a font style and colour for columns that draw text. The inherited constructor still takes
// all five arguments, while the concrete columns below take only the owner and supply the rest
// themselves.
class TtlFieldsListBaseTextColumnOptions : public TtlFieldsListBaseColumnOptions {
    ORVEX_PERSISTENT(TtlFieldsListBaseTextColumnOptions, TtlFieldsListBaseColumnOptions)
    using TtlFieldsListBaseColumnOptions::TtlFieldsListBaseColumnOptions;
    TFontStyles FontStyle() const { return FFontStyle; }
    void SetFontStyle(TFontStyles v) { SetProp(FFontStyle, v); }
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor v) { SetProp(FFontColor, v); }

protected:
    void AssignOwn(const TPersistent& source) override;
    TFontStyles FFontStyle;
    // clNone is not a drawable colour: it leaves the column without a colour of its own, so
    // drawing code must test for it before using the value.
    TColor FFontColor = clNone;
};

// Derives from the plain column and not from the text column, because it shows an icon and has no
// use for a font style or colour.
class TtlFieldsListMarkColumnOptions : public TtlFieldsListBaseColumnOptions {
    ORVEX_PERSISTENT(TtlFieldsListMarkColumnOptions, TtlFieldsListBaseColumnOptions)
    explicit TtlFieldsListMarkColumnOptions(TtlUpdatablePersistent* owner);
    TtlPicture& PKIcon() const { return *FPKIcon; }
    // Copies into the picture the column already owns, so references from PKIcon() stay valid and
    // the caller keeps its own picture.
    void SetPKIcon(const TtlPicture& v) { FPKIcon->Assign(v); }

protected:
    void AssignOwn(const TPersistent& source) override;

private:
    std::unique_ptr<TtlPicture> FPKIcon;
};

class TtlFieldsListNameColumnOptions : public TtlFieldsListBaseTextColumnOptions {
    ORVEX_PERSISTENT(TtlFieldsListNameColumnOptions, TtlFieldsListBaseTextColumnOptions)
    explicit TtlFieldsListNameColumnOptions(TtlUpdatablePersistent* owner);
    TFontStyles PKFontStyle() const { return FPKFontStyle; }
    void SetPKFontStyle(TFontStyles v) { SetProp(FPKFontStyle, v); }
    TColor PKFontColor() const { return FPKFontColor; }
    void SetPKFontColor(TColor v) { SetProp(FPKFontColor, v); }

protected:
    // Two levels add settings here, the text column and this class, so an override has to call the
    // parent's AssignOwn too, or the ordinary font style and colour would be left out.
    void AssignOwn(const TPersistent& source) override;

private:
    // Braces make a set with the single member fsBold, so PK fields stand out by default, while
    // the ordinary FontStyle starts as an empty set.
    TFontStyles FPKFontStyle{fsBold};
    TColor FPKFontColor = clNone;
};

class TtlFieldsListTypeColumnOptions : public TtlFieldsListBaseTextColumnOptions {
    ORVEX_PERSISTENT(TtlFieldsListTypeColumnOptions, TtlFieldsListBaseTextColumnOptions)
    explicit TtlFieldsListTypeColumnOptions(TtlUpdatablePersistent* owner);
    TtlFieldTypeCase FieldTypeCase() const { return FFieldTypeCase; }
    // The setting is only stored here; the text itself changes when a caller passes it through
    // ApplyCase, which returns a new string and leaves the original type text untouched.
    void SetFieldTypeCase(TtlFieldTypeCase v) { SetProp(FFieldTypeCase, v); }
    // The type text in the chosen case.
    std::u16string ApplyCase(std::u16string_view typeText) const;

protected:
    void AssignOwn(const TPersistent& source) override;

private:
    TtlFieldTypeCase FFieldTypeCase = ftcCapitalize;
};

class TtlFieldsListDescriptionColumnOptions : public TtlFieldsListBaseTextColumnOptions {
    ORVEX_PERSISTENT(TtlFieldsListDescriptionColumnOptions, TtlFieldsListBaseTextColumnOptions)
    explicit TtlFieldsListDescriptionColumnOptions(TtlUpdatablePersistent* owner);
    // Held as a plain flag beside the inherited text settings; no string is stored in this class,
    // so the description itself has to come from the field being drawn.
    bool ShowLongDescription() const { return FShowLongDescription; }
    void SetShowLongDescription(bool v) { SetProp(FShowLongDescription, v); }

private:
    bool FShowLongDescription = false;
};

// Joins the four columns of a field list with the order of its fields. The unique_ptr members make
// it impossible to copy by construction or with the assignment operator, so Assign is the way to
// transfer settings.
class TtlFieldsListOptions : public TtlOptionsPersistent {
    ORVEX_PERSISTENT(TtlFieldsListOptions, TtlOptionsPersistent)
    explicit TtlFieldsListOptions(TtlUpdatablePersistent* owner = nullptr);
    ~TtlFieldsListOptions() override;
    TtlFieldsListMarkColumnOptions& MarkColumnOptions() const { return *FMark; }
    // This and the three setters after it copy into the existing column instead of swapping the
    // object. That matters because DrawOrderList holds raw pointers to the four columns, which
    // would dangle if one were replaced.
    void SetMarkColumnOptions(const TtlFieldsListMarkColumnOptions& v) { FMark->Assign(v); }
    TtlFieldsListNameColumnOptions& NameColumnOptions() const { return *FName; }
    void SetNameColumnOptions(const TtlFieldsListNameColumnOptions& v) { FName->Assign(v); }
    TtlFieldsListTypeColumnOptions& TypeColumnOptions() const { return *FType; }
    void SetTypeColumnOptions(const TtlFieldsListTypeColumnOptions& v) { FType->Assign(v); }
    TtlFieldsListDescriptionColumnOptions& DescriptionColumnOptions() const { return *FDescription; }
    void SetDescriptionColumnOptions(const TtlFieldsListDescriptionColumnOptions& v) { FDescription->Assign(v); }
    TtlFieldsListSortType SortType() const { return FSortType; }
    // Orders the fields within the list; it has nothing to do with DrawOrder, which places the
    // columns from left to right.
    void SetSortType(TtlFieldsListSortType v) { SetProp(FSortType, v); }
    bool KeyFieldsFirst() const { return FKeyFieldsFirst; }
    void SetKeyFieldsFirst(bool v) { SetProp(FKeyFieldsFirst, v); }
    // The four columns by ascending DrawOrder (equal orders keep mark, name, type, description).
    const std::vector<TtlFieldsListBaseColumnOptions*>& DrawOrderList() const { return FDrawOrderList; }

    // The four columns and SortType; KeyFieldsFirst stays.
    void Assign(const TPersistent& source) override;

protected:
    // Column changes can arrive here as well as this object's own, since the columns are built
    // with an owner. This makes it the point where the column order must be brought up to date
    // before anyone reads it.
    void DoChanged() override;

private:
    // Has to run after any change of a DrawOrder, as the getter returns the stored list without
    // sorting. For orders 3, 1, 2, 1 of mark, name, type and description the result is name,
    // description, type, mark: the tie at 1 keeps name ahead.
    void SortColumns();
    std::unique_ptr<TtlFieldsListMarkColumnOptions> FMark;
    std::unique_ptr<TtlFieldsListNameColumnOptions> FName;
    std::unique_ptr<TtlFieldsListTypeColumnOptions> FType;
    std::unique_ptr<TtlFieldsListDescriptionColumnOptions> FDescription;
    TtlFieldsListSortType FSortType = flsNone;
    bool FKeyFieldsFirst = true;
    // Borrowed pointers into the four unique_ptr members above, which must exist before the list
    // is filled. Being declared last, it is also destroyed first, so it never outlives the
    // columns.
    std::vector<TtlFieldsListBaseColumnOptions*> FDrawOrderList;
};

// Settings for drawing links between datasource boxes. An owner is optional, so an instance can
// also stand alone, for example as a source for Assign.
class TtlLinkOptions : public TtlOptionsPersistent {
    ORVEX_PERSISTENT(TtlLinkOptions, TtlOptionsPersistent)
    using TtlOptionsPersistent::TtlOptionsPersistent;
    TtlLinkManipulations LinkManipulations() const { return FLinkManipulations; }
    void SetLinkManipulations(TtlLinkManipulations v) { SetProp(FLinkManipulations, v); }
    bool CreateLinksFromRelations() const { return FCreateLinksFromRelations; }
    void SetCreateLinksFromRelations(bool v) { SetProp(FCreateLinksFromRelations, v); }
    bool LinkCompatibleTypesOnly() const { return FLinkCompatibleTypesOnly; }
    void SetLinkCompatibleTypesOnly(bool v) { SetProp(FLinkCompatibleTypesOnly, v); }
    void Assign(const TPersistent& source) override;

private:
    // The three settings are stored independently, and no setter adjusts another: choosing lmDeny
    // leaves FCreateLinksFromRelations true, so code that creates links has to consult each
    // setting it depends on.
    TtlLinkManipulations FLinkManipulations = lmAllow;
    bool FCreateLinksFromRelations = true;
    bool FLinkCompatibleTypesOnly = false;
};

// A font of the builder's controls: the window half turns it into its own font.
class TtlFont : public TtlOptionsPersistent {
    ORVEX_PERSISTENT(TtlFont, TtlOptionsPersistent)
    using TtlOptionsPersistent::TtlOptionsPersistent;
    // Only the name is kept, with no check that such a font is installed; finding a substitute is
    // left to the code that builds the real font.
    const std::u16string& Name() const { return FName; }
    void SetName(const std::u16string& v) { SetProp(FName, v); }
    int Size() const { return FSize; }
    void SetSize(int v) { SetProp(FSize, v); }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles v) { SetProp(FStyle, v); }
    TColor Color() const { return FColor; }
    void SetColor(TColor v) { SetProp(FColor, v); }
    int Charset() const { return FCharset; }
    void SetCharset(int v) { SetProp(FCharset, v); }
    void Assign(const TPersistent& source) override;

private:
    std::u16string FName = u"Tahoma";
    int FSize = 8;
    // Left without an initialiser because a default-constructed set is empty, which means regular
    // text without bold, italic, underline or strikeout.
    TFontStyles FStyle;
    // A system colour, so text keeps its contrast with the clWindow background when the user
    // changes the desktop colours.
    TColor FColor = clWindowText;
    int FCharset = 1;
};

} // namespace orvex
