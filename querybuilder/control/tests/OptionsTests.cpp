// The builder's option objects: defaults, notifications, what Assign copies and refuses, and
// storage through the framework's reflection.
#include "framework/XMLStorage.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvex {
namespace {

// Counts the change notifications of one option object.
struct TNotices {
    // Takes over the object's single OnChanged slot, replacing a handler set before. The handler
    // captures this counter by address, so the counter must stay in place and outlive later
    // changes to the object.
    explicit TNotices(TtlUpdatablePersistent& object)
    {
        object.OnChanged = [this](TtlUpdatablePersistent*) { ++Count; };
    }
    int Count = 0;
};

TEST(QueryBuilderOptions, AFreshBuilderHasTheDocumentedDefaults)
{
    TtlQueryBuilder builder;
    EXPECT_EQ(builder.AddObjectFormOptions().Constraints().MinHeight(), 430);
    EXPECT_EQ(builder.AddObjectFormOptions().Constraints().MinWidth(), 430);
    // Constraints created on their own start at 342 by 294, while those inside a builder's form
    // options start at 430 by 430. A change to one pair of defaults does not carry over to the
    // other.
    TtlAddObjectSizeConstraints alone;
    EXPECT_EQ(alone.MinHeight(), 342);
    EXPECT_EQ(alone.MinWidth(), 294);
    EXPECT_EQ(builder.AddObjectFormOptions().Width(), 294);
    EXPECT_EQ(builder.AddObjectFormOptions().Position(), poMainFormCenter);
    EXPECT_EQ(builder.TreeOptions().TreeWidth(), 150);
    EXPECT_EQ(builder.TreeOptions().UnionsNodeText(), u"UNIONS");
    EXPECT_EQ(builder.TreeOptionsMetadata().GroupingType(), ogtDatabaseSchema);
    EXPECT_EQ(builder.SelectListOptions().SortOrderColumnWidth(), 55);
    // This width belongs to the select list options and is reached here through the builder's own
    // accessor.
    EXPECT_EQ(builder.ColumnWidthExpression(), 100);
    EXPECT_EQ(builder.FieldsListOptions().MarkColumnOptions().Width(), 10);
    EXPECT_EQ(builder.FieldsListOptions().TypeColumnOptions().FontColor(), clGrayText);
    EXPECT_FALSE(builder.FieldsListOptions().DescriptionColumnOptions().Visible());
    EXPECT_EQ(builder.FieldsListOptions().MarkColumnOptions().PKIcon().ResourceName(), "TLQBFIELDMARK_PRIMARYKEY");
    EXPECT_TRUE(builder.FieldsListOptions().NameColumnOptions().PKFontStyle().Contains(fsBold));
    EXPECT_EQ(builder.LinkOptions().LinkManipulations(), lmAllow);
    EXPECT_TRUE(builder.LinkOptions().CreateLinksFromRelations());
}

TEST(QueryBuilderOptions, OnlyRealChangesNotifyAndABatchNotifiesOnce)
{
    TtlTreeOptions options(nullptr);
    TNotices notices(options);
    // A negative width is refused, not clamped: the value stays 150 and no notice is sent.
    options.SetTreeWidth(-5);
    EXPECT_EQ(options.TreeWidth(), 150);
    options.SetTreeWidth(150);
    // Fields are shown by default, so this sets the value already held and must stay silent, like
    // the 150 above it.
    options.SetShowFields(true);
    EXPECT_EQ(notices.Count, 0);
    // Zero is the lowest accepted width and a real change, so it sends the first notice.
    options.SetTreeWidth(0);
    EXPECT_EQ(options.TreeWidth(), 0);
    EXPECT_EQ(notices.Count, 1);
    // Three real changes inside the batch are held back and reported once by EndUpdate, taking the
    // count from 1 to 2.
    options.BeginUpdate();
    options.SetShowFields(false);
    options.SetFromNodeText(u"SOURCES");
    options.SetExpandFromNodes(false);
    options.EndUpdate();
    EXPECT_EQ(notices.Count, 2);
    // The splitter's width is taken without a notice.
    options.StoreTreeWidth(80);
    EXPECT_EQ(options.TreeWidth(), 80);
    EXPECT_EQ(notices.Count, 2);
}

TEST(QueryBuilderOptions, AssignCopiesOnceAndLeavesTheUsersSettings)
{
    TtlTreeOptions tree(nullptr), otherTree(nullptr);
    // The source gets a value that Assign must leave behind, the width, next to two that it must
    // copy.
    otherTree.SetTreeWidth(40);
    otherTree.SetUnionsNodeText(u"SETS");
    otherTree.SetQueriesImageIndex(3);
    // The counter is attached after the setup and to the target only, so it sees nothing but the
    // Assign.
    TNotices treeNotices(tree);
    tree.Assign(otherTree);
    EXPECT_EQ(treeNotices.Count, 1);
    EXPECT_EQ(tree.UnionsNodeText(), u"SETS");
    EXPECT_EQ(tree.QueriesImageIndex(), 3);
    // The source's 40 is not taken, and the target keeps its default of 150.
    EXPECT_EQ(tree.TreeWidth(), 150);

    TtlMetadataTreeOptions metadata(nullptr), otherMetadata(nullptr);
    // The expand level and the single-database setting stay with the target, at -1 and true. The
    // sorting type is copied.
    otherMetadata.SetDefaultExpandLevel(2);
    otherMetadata.SetHideSingleDatabaseNode(false);
    otherMetadata.SetSortingType(ostNone);
    metadata.Assign(otherMetadata);
    EXPECT_EQ(metadata.SortingType(), ostNone);
    EXPECT_EQ(metadata.DefaultExpandLevel(), -1);
    EXPECT_TRUE(metadata.HideSingleDatabaseNode());

    TtlFieldsListOptions fields, otherFields;
    otherFields.SetKeyFieldsFirst(false);
    otherFields.SetSortType(flsName);
    // Assign on the list also goes into its column objects, so the nested values need checking
    // too. Within one column the rule can differ by property: visibility is copied, but the long
    // description setting is not.
    otherFields.TypeColumnOptions().SetFieldTypeCase(ftcUpperCase);
    otherFields.DescriptionColumnOptions().SetShowLongDescription(true);
    otherFields.DescriptionColumnOptions().SetVisible(true);
    fields.Assign(otherFields);
    EXPECT_EQ(fields.SortType(), flsName);
    EXPECT_TRUE(fields.KeyFieldsFirst());
    EXPECT_EQ(fields.TypeColumnOptions().FieldTypeCase(), ftcUpperCase);
    EXPECT_TRUE(fields.DescriptionColumnOptions().Visible());
    EXPECT_FALSE(fields.DescriptionColumnOptions().ShowLongDescription());

    TtlSelectListOptions list(nullptr), otherList(nullptr);
    otherList.SetAliasColumnWidth(99);
    // The alias width is copied, while the choice to create aliases from alternative names stays
    // as the target has it.
    otherList.SetCreateColumnAliasesFromAltNames(true);
    list.Assign(otherList);
    EXPECT_EQ(list.AliasColumnWidth(), 99);
    EXPECT_FALSE(list.CreateColumnAliasesFromAltNames());
}

TEST(QueryBuilderOptions, AssigningAnotherKindFailsAndChangesNothing)
{
    TtlTreeOptions tree(nullptr);
    TtlMetadataTreeOptions metadata(nullptr);
    TtlLinkOptions links;
    TNotices notices(tree);
    // Both are option objects, so the mismatch is only found at run time. It has to be raised
    // before the target is changed or notified, which the zero count confirms.
    EXPECT_THROW(tree.Assign(metadata), EtlAssignError);
    EXPECT_THROW(links.Assign(tree), EtlAssignError);
    EXPECT_EQ(notices.Count, 0);
    // A column takes what it shares with another column class.
    TtlFieldsListOptions fields;
    fields.TypeColumnOptions().SetPrefix(u"<");
    fields.TypeColumnOptions().SetFontColor(clNavy);
    // The two column classes differ but have the prefix and the font colour in common, and those
    // are copied instead of the call being refused. The tree options used below share no column
    // base, so that call throws.
    fields.NameColumnOptions().Assign(fields.TypeColumnOptions());
    EXPECT_EQ(fields.NameColumnOptions().Prefix(), u"<");
    EXPECT_EQ(fields.NameColumnOptions().FontColor(), clNavy);
    EXPECT_THROW(fields.NameColumnOptions().Assign(tree), EtlAssignError);
}

TEST(QueryBuilderOptions, ColumnsAreDrawnByTheirOrderAndAColumnChangeNotifiesTheList)
{
    TtlFieldsListOptions fields;
    TNotices notices(fields);
    // Order 5 puts the mark column behind the other three, so it moves to the last place and the
    // name column becomes first. The change is made on the column, yet the list that owns it sends
    // the notice, exactly once.
    fields.MarkColumnOptions().SetDrawOrder(5);
    EXPECT_EQ(notices.Count, 1);
    const auto& order = fields.DrawOrderList();
    // The size is asserted, not just expected, because the checks after it index up to 3.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], &fields.NameColumnOptions());
    EXPECT_EQ(order[3], &fields.MarkColumnOptions());
    struct TCase {
        TtlFieldTypeCase Case;
        const char16_t* Text;
    };
    // The input "vARCHAR" has the opposite case of a capitalised word, so capitalising has to
    // raise the first letter and also lower the rest.
    for (const TCase& c : {TCase{ftcCapitalize, u"Varchar"}, TCase{ftcLowerCase, u"varchar"}, TCase{ftcUpperCase, u"VARCHAR"}}) {
        fields.TypeColumnOptions().SetFieldTypeCase(c.Case);
        EXPECT_EQ(fields.TypeColumnOptions().ApplyCase(u"vARCHAR"), c.Text);
    }
}

TEST(QueryBuilderOptions, TheBuilderKeepsItsOwnOptionObjectsAndClampsItsSettings)
{
    TtlQueryBuilder builder;
    // The address is taken before the setter runs, so the later check can tell a copy into the
    // same object from a replacement.
    TtlTreeOptions* owned = &builder.TreeOptions();
    TtlTreeOptions given(nullptr);
    given.SetFieldsNodeText(u"COLUMNS");
    // The builder copies the values and does not keep a reference, so the local object may go out
    // of scope before or after the builder.
    builder.SetTreeOptions(given);
    EXPECT_EQ(&builder.TreeOptions(), owned);
    EXPECT_EQ(builder.TreeOptions().FieldsNodeText(), u"COLUMNS");
    // Here the source and the target are the same object, and the call has to get through without
    // throwing.
    builder.SetLinkOptions(builder.LinkOptions());

    struct TCase {
        int Value, Stored;
    };
    // The grid size is clamped to 0 to 100: -5 is stored as 0, 1000 as 100, and 7 as given.
    for (const TCase& c : {TCase{-5, 0}, TCase{1000, 100}, TCase{7, 7}}) {
        builder.SetGridSize(c.Value);
        EXPECT_EQ(builder.GridSize(), c.Stored);
    }
    // Too large a height is cut to 210, but too small a one drops to 0 and is not raised to a
    // minimum: 59 gives 0, while 100 is kept.
    for (const TCase& c : {TCase{59, 0}, TCase{500, 210}, TCase{100, 100}}) {
        builder.SetDefColumnsPaneHeight(c.Value);
        EXPECT_EQ(builder.DefColumnsPaneHeight(), c.Stored);
    }
    builder.SetMaxTableHeight(-1);
    EXPECT_EQ(builder.MaxTableHeight(), 0);
    // The builder passes this setting on to its select list options, so both accessors read one
    // stored value.
    builder.SetColumnWidthExpression(130);
    EXPECT_EQ(builder.SelectListOptions().ExpressionColumnWidth(), 130);
}

TEST(QueryBuilderOptions, TheBuilderAndItsOptionsGoThroughTheXMLStorage)
{
    TtlQueryBuilder source;
    // The values cover the kinds of property that storage has to handle: numbers, enumerations, a
    // set of font styles, a text outside ASCII, and options nested one or two objects deep.
    source.SetGridSize(8);
    source.SetBorderStyle(qbbsUltraFlat);
    source.SetObjectPrefixSkipping(TtlObjectPrefixSkipping::opsSkipNone);
    source.TreeOptions().SetUnionsNodeText(u"Ünions");
    source.TreeOptionsMetadata().SetGroupingType(ogtTypeDatabaseSchema);
    source.FieldsListOptions().NameColumnOptions().SetPKFontStyle({fsItalic, fsUnderline});
    source.AddObjectFormOptions().Constraints().SetMaxWidth(900);
    source.GridFont().SetSize(11);

    std::ostringstream text;
    TXMLStorage out;
    // The reader below is given the same StoreSelf setting, so that both sides agree on the layout
    // of the text.
    out.StoreSelf = false;
    out.StoredObject = &source;
    out.SaveToStream(text);
    // Checks that the nested tree options reached the text at all, which separates a failure in
    // writing from one in reading.
    EXPECT_NE(text.str().find("UnionsNodeText"), std::string::npos);

    // A fresh builder starts from the defaults, so the changed values it shows after loading can
    // only come from the stored text.
    TtlQueryBuilder target;
    std::istringstream in(text.str());
    TXMLStorage reader;
    reader.StoreSelf = false;
    reader.StoredObject = &target;
    reader.LoadFromStream(in);
    // The reader collects values it could not place. An empty list means that nothing written was
    // dropped on the way back, including properties not checked one by one below.
    EXPECT_TRUE(reader.SkippedValues().empty());
    EXPECT_EQ(target.GridSize(), 8);
    EXPECT_EQ(target.BorderStyle(), qbbsUltraFlat);
    EXPECT_EQ(target.ObjectPrefixSkipping(), TtlObjectPrefixSkipping::opsSkipNone);
    EXPECT_EQ(target.TreeOptions().UnionsNodeText(), u"Ünions");
    EXPECT_EQ(target.TreeOptionsMetadata().GroupingType(), ogtTypeDatabaseSchema);
    // The outer parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_TRUE(target.FieldsListOptions().NameColumnOptions().PKFontStyle() == (TFontStyles{fsItalic, fsUnderline}));
    EXPECT_EQ(target.AddObjectFormOptions().Constraints().MaxWidth(), 900);
    EXPECT_EQ(target.GridFont().Size(), 11);
}

} // namespace
} // namespace orvex
