// The add-object dialog over a metadata container built in code: schema choices and filter,
// captions, which objects are listed, adding in list order, and the Add button's state.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/AddObjectForm.h"
#include "querybuilder/control/ui/ImageList.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

namespace orvex {
namespace {

// No server here: the container is offline, so added objects are not probed for fields.
struct Catalog {
    Catalog()
    {
        // The provider has to be set before SetSQL below, which parses by its rules.
        Builder.SQLContext().SetSyntaxProvider(&Provider);
        Builder.MetadataContainer()->SetLoadingFlag(true);
        // Gives the query a first block for Block() to return. With no FROM clause the block
        // starts without datasources, so the counts in the tests are the number of objects the
        // dialog added.
        Builder.SetSQL(u"SELECT 1");
    }
    // Makes the object inside the container and hands back a pointer, so a test can go on to set
    // System, Visible or an alternative name on it.
    template <class T> T* Add(std::u16string_view db, std::u16string_view schema, std::u16string_view name)
    {
        T* object = Builder.MetadataContainer()->AddNew<T>();
        object->SetNames(db, schema, name);
        return object;
    }
    TtlUnionSubQuery& Block() { return *Builder.Query().GetFirstUnionSubQuery(); }
    std::string SQL() { return Utf16ToUtf8(Builder.GetSQL()); }

    // Declared before Builder so that it outlives it; the builder's context is given this
    // provider's address.
    TtlSQL92SyntaxProvider Provider;
    TtlQueryBuilder Builder;
};

// Collects the texts in displayed order, so comparing with a QStringList checks content and
// sorting together. The overload below does the same for list widgets.
QStringList Items(QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QStringList Items(QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

TEST(AddObjectForm, SchemaChoicesAndFilter)
{
    Catalog c;
    // Added in reverse alphabetical order, so the expected choices also show the sorting: the
    // general entry, then the database, then its schemas, dbo before hr.
    c.Add<TtlMetadataTable>(u"sales", u"hr", u"t2");
    c.Add<TtlMetadataTable>(u"sales", u"dbo", u"t1");
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    form.ShowModeless();
    EXPECT_EQ(Items(form.cbSchemas()), (QStringList{"(All objects)", "sales", "sales.dbo", "sales.hr"}));
    EXPECT_TRUE(form.cbSchemas()->isEnabled());
    EXPECT_EQ(Items(form.lTables()).size(), 2);
    // Index 2 is "sales.dbo", which leaves t1 and filters out t2 of schema hr.
    form.cbSchemas()->setCurrentIndex(2);
    EXPECT_EQ(Items(form.lTables()), QStringList{"t1"});

    // Shown again: the choice survives while its schema exists, else "(All objects)".
    form.hide();
    form.ShowModeless();
    EXPECT_EQ(form.cbSchemas()->currentText(), "sales.dbo");
    // Removes the chosen schema from the container. The form is not hidden this time, so
    // ShowModeless has to rebuild the choices of a visible dialog too; the lost choice falls back
    // to index 0.
    c.Builder.MetadataContainer()->Clear();
    c.Add<TtlMetadataTable>(u"sales", u"hr", u"t2");
    form.ShowModeless();
    EXPECT_EQ(form.cbSchemas()->currentIndex(), 0);
    EXPECT_EQ(Items(form.cbSchemas()), (QStringList{"(All objects)", "sales", "sales.hr"}));
}

TEST(AddObjectForm, ObjectsWithoutDatabaseOrSchemaGiveADisabledChoice)
{
    Catalog c;
    c.Add<TtlMetadataTable>(u"", u"", u"plain");
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    form.ShowModeless();
    EXPECT_EQ(Items(form.cbSchemas()), QStringList{"(All objects)"});
    // With a single entry there is nothing to choose between.
    EXPECT_FALSE(form.cbSchemas()->isEnabled());
}

TEST(AddObjectForm, ListsVisibleObjectsOfEachKindUnderTheirCaptions)
{
    Catalog c;
    c.Add<TtlMetadataTable>(u"", u"", u"orders");
    // Of the four tables two should appear: sysobjects is a system table, with those switched off
    // below, and the next one is marked invisible. The fourth is listed under its alternative
    // name, which also decides its place: Customers before orders.
    c.Add<TtlMetadataTable>(u"", u"", u"sysobjects")->System = true;
    c.Add<TtlMetadataTable>(u"", u"", u"hidden")->Visible = false;
    c.Add<TtlMetadataTable>(u"", u"", u"cust")->SetAltName(u"Customers");
    c.Add<TtlMetadataView>(u"", u"", u"v_orders");
    c.Add<TtlMetadataProcedure>(u"", u"", u"orders_of");
    c.Add<TtlMetadataSynonym>(u"", u"", u"o");
    c.Builder.TreeOptionsMetadata().SetShowSystemTables(false);
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    form.ShowModeless();
    EXPECT_EQ(Items(form.lTables()), (QStringList{"Customers", "orders"}));
    EXPECT_EQ(Items(form.lViews()), QStringList{"v_orders"});
    EXPECT_EQ(Items(form.lProcedures()), QStringList{"orders_of"});
    EXPECT_EQ(Items(form.lSynonyms()), QStringList{"o"});
    c.Builder.TreeOptionsMetadata().SetShowSystemTables(true);
    // The lists are refreshed explicitly after the option changes. Three tables are then expected,
    // since sysobjects joins the two and the invisible one stays out.
    form.RefreshObjectLists();
    EXPECT_EQ(Items(form.lTables()).size(), 3);
}

TEST(AddObjectForm, AddsTheSelectedObjectsInListOrder)
{
    Catalog c;
    // Added b before a, while the list sorts them, so item 0 is a_table. The datasources must
    // follow the list and not the order of creation.
    c.Add<TtlMetadataTable>(u"", u"", u"b_table");
    c.Add<TtlMetadataTable>(u"", u"", u"a_table");
    c.Add<TtlMetadataProcedure>(u"", u"", u"proc");
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    // A callback and not a fixed block, so the target is looked up when the dialog asks for it.
    form.TargetUnionSubQuery = [&] { return &c.Block(); };
    form.ShowModeless();

    EXPECT_FALSE(form.bAdd()->isEnabled());
    form.lTables()->item(0)->setSelected(true);
    form.lTables()->item(1)->setSelected(true);
    EXPECT_TRUE(form.bAdd()->isEnabled());
    // The views page is empty, so Add is disabled there although two tables remain selected. Going
    // back to page 0 finds that selection intact, and Add works without selecting again.
    form.pcObjects()->setCurrentIndex(1);
    EXPECT_FALSE(form.bAdd()->isEnabled()) << "a tab without selection";
    form.pcObjects()->setCurrentIndex(0);
    form.bAdd()->click();
    ASSERT_EQ(c.Block().Datasources().size(), 2u);
    EXPECT_EQ(Utf16ToUtf8(c.Block().Datasources()[0]->GetCaption()), "a_table");
    EXPECT_EQ(Utf16ToUtf8(c.Block().Datasources()[1]->GetCaption()), "b_table");
    EXPECT_TRUE(form.isVisible()) << "the dialog stays open";

    // A procedure's alias is its caption and "_"; cancelling its parameters adds nothing.
    bool answer = false;
    // Stands in for the parameter dialog: it writes the call text and returns whether to go on.
    // Capturing answer by reference lets the second click succeed with the same handler, taking
    // the count from 2 to 3.
    c.Builder.OnProcedureParameters = [&](TtlUnionSubQuery&, const TSQLQualifiedName&, std::u16string& call) {
        call = u"proc(1)";
        return answer;
    };
    form.pcObjects()->setCurrentIndex(2);
    form.lProcedures()->item(0)->setSelected(true);
    form.bAdd()->click();
    EXPECT_EQ(c.Block().Datasources().size(), 2u);
    answer = true;
    form.bAdd()->click();
    ASSERT_EQ(c.Block().Datasources().size(), 3u);
    EXPECT_NE(c.SQL().find("proc(1) proc_"), std::string::npos) << c.SQL();
}

TEST(AddObjectForm, AFailedAddIsShownAndWhatWasAddedStays)
{
    Catalog c;
    c.Add<TtlMetadataTable>(u"", u"", u"t");
    c.Add<TtlMetadataProcedure>(u"", u"", u"proc");
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    form.TargetUnionSubQuery = [&] { return &c.Block(); };
    form.ShowModeless();
    form.lTables()->item(0)->setSelected(true);
    form.bAdd()->click();
    // The table is already in the block when the procedure's handler throws, so the test can tell
    // a failed add from one that also undoes earlier work.
    c.Builder.OnProcedureParameters = [](TtlUnionSubQuery&, const TSQLQualifiedName&, std::u16string&) -> bool {
        throw Exception("the procedure is gone");
    };
    form.pcObjects()->setCurrentIndex(2);
    form.lProcedures()->item(0)->setSelected(true);
    std::string shown;
    // Set up before the click, since the error box is modal and must be closed for the click to
    // return.
    test::OnNextModal([&](QDialog& box) {
        for (QLabel* l : box.findChildren<QLabel*>())
            shown += l->text().toStdString();
        box.reject();
    });
    form.bAdd()->click();
    EXPECT_NE(shown.find("the procedure is gone"), std::string::npos) << shown;
    EXPECT_EQ(c.Block().Datasources().size(), 1u);
    EXPECT_TRUE(form.isVisible());
}

// The dialog is placed, when shown, where the options' position asks; the list style sets how
// the items flow.
TEST(AddObjectForm, PositionAndListStyleComeFromTheOptions)
{
    Catalog c;
    QMainWindow main;
    // The two windows are placed so that their centres lie far apart, at about (390, 280) and
    // (600, 375); a mix-up between them cannot pass the tolerance of 8 pixels.
    main.setGeometry(40, 30, 700, 500);
    main.show();
    QWidget owner;
    owner.setGeometry(500, 300, 200, 150);
    owner.show();
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    const struct {
        TPosition Position;
        QPoint Centre;
    } cases[] = {{poMainFormCenter, main.frameGeometry().center()},
                 {poOwnerFormCenter, owner.frameGeometry().center()},
                 {poScreenCenter, screen},
                 {poDesktopCenter, screen}};
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.Position));
        c.Builder.AddObjectFormOptions().SetPosition(k.Position);
        // A new form for each case, because the position is applied when the form is shown.
        TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer(), &owner);
        form.ShowModeless();
        // Placed before the window system adds its frame: a few pixels of frame are allowed.
        EXPECT_LE((form.frameGeometry().center() - k.Centre).manhattanLength(), 8)
            << form.frameGeometry().center().x() << "," << form.frameGeometry().center().y();
    }

    // This form is not shown at all, so a changed style must reach the four lists straight from
    // the options.
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    const struct {
        TViewStyle Style;
        QListView::ViewMode Mode;
        QListView::Flow Flow;
        bool Wrapping;
    } styles[] = {{vsIcon, QListView::IconMode, QListView::LeftToRight, true},
                  {vsSmallIcon, QListView::ListMode, QListView::LeftToRight, true},
                  {vsList, QListView::ListMode, QListView::TopToBottom, true},
                  {vsReport, QListView::ListMode, QListView::TopToBottom, false}};
    for (const auto& k : styles) {
        c.Builder.AddObjectFormOptions().SetListViewStyle(k.Style);
        for (QListWidget* list : {form.lTables(), form.lViews(), form.lProcedures(), form.lSynonyms()}) {
            EXPECT_EQ(list->viewMode(), k.Mode);
            EXPECT_EQ(list->flow(), k.Flow);
            EXPECT_EQ(list->isWrapping(), k.Wrapping);
        }
    }
}

// Tabs take their pictures from the small list, items from the small list or, as icons, from
// the large one; an index of -1 (or outside the list) draws nothing.
TEST(AddObjectForm, ImagesOfTabsAndItemsComeFromTheOptions)
{
    Catalog c;
    c.Add<TtlMetadataTable>(u"", u"", u"t");
    c.Add<TtlMetadataProcedure>(u"", u"", u"p");
    TtlImageList small(QSize(16, 16)), large(QSize(32, 32));
    // Four pictures in each list, at indexes 0 to 3 and in different colours. Index 9, used for
    // synonyms below, is therefore outside the list.
    for (TtlImageList* images : {&small, &large})
        for (int i = 0; i < 4; ++i) {
            QPixmap pixmap(images->Width(), images->Height());
            pixmap.fill(QColor::fromHsv(i * 60, 200, 200));
            images->Add(pixmap);
        }
    TtlAddObjectFormOptions& options = c.Builder.AddObjectFormOptions();
    options.SetImageListSmall(&small);
    options.SetImageIndexTables(0);
    options.SetImageIndexViews(1);
    options.SetImageIndexProcs(-1);
    options.SetImageIndexSynonyms(9);
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    form.ShowModeless();
    const bool tabIcons[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(!form.pcObjects()->tabIcon(i).isNull(), tabIcons[i]) << i;
    EXPECT_FALSE(form.lTables()->item(0)->icon().isNull());
    EXPECT_TRUE(form.lProcedures()->item(0)->icon().isNull());
    EXPECT_EQ(form.lTables()->iconSize(), QSize(16, 16));

    options.SetListViewStyle(vsIcon);
    // Icon style switches the items to the large list, which is not set yet, so the picture
    // disappears until the list is supplied.
    EXPECT_TRUE(form.lTables()->item(0)->icon().isNull()) << "icons draw from the large list, which is none";
    options.SetImageListLarge(&large);
    EXPECT_FALSE(form.lTables()->item(0)->icon().isNull()) << "the options apply at once";
    EXPECT_EQ(form.lTables()->iconSize(), QSize(32, 32));
    options.SetImageIndexProcs(2);
    EXPECT_FALSE(form.lProcedures()->item(0)->icon().isNull());
    // The image lists are declared after the catalog and so are destroyed before it; the options
    // let go of them first and keep no pointer to a dead list.
    options.SetImageListSmall(nullptr);
    options.SetImageListLarge(nullptr);
}

TEST(AddObjectForm, ServiceMakesTheDialogOnceAndShowsItModalWhenAsked)
{
    Catalog c;
    c.Add<TtlMetadataTable>(u"", u"", u"t");
    TtlAddObjectService service(c.Builder);
    int width = 0, height = 0;
    EXPECT_FALSE(service.AddObjectFormSize(width, height)) << "no dialog yet";
    // Kept as a pointer to compare with the second call, which must hand back the same form, and
    // to check that form after it has been shown and closed.
    TtlAddObjectForm* first = &service.CreateAddObjectForm();
    EXPECT_EQ(&service.CreateAddObjectForm(), first);
    first->resize(500, 460);
    ASSERT_TRUE(service.AddObjectFormSize(width, height));
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 460);
    c.Builder.AddObjectFormOptions().SetShowAsModal(true);
    // Starts at a value no list can have, so a handler that does not run is noticed.
    int listed = -1;
    test::OnNextModal([&](QDialog& d) {
        listed = d.findChild<QListWidget*>("lTables")->count();
        d.resize(500, 460);
        d.reject();
    });
    // With the modal option set this returns after the handler has rejected the dialog, so the
    // count and the size handed back can be checked at once.
    service.ShowAddObjectForm();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(c.Builder.AddObjectFormOptions().Width(), 500) << "hiding hands the size the user gave back to the options";
    EXPECT_EQ(c.Builder.AddObjectFormOptions().Height(), 460);
    c.Builder.AddObjectFormOptions().SetTablesVisible(false);
    EXPECT_FALSE(first->pcObjects()->isTabVisible(0)) << "options apply at once";
}

TEST(ScreenshotsQueryBuilderDialogs, AddObject)
{
    Catalog c;
    for (const char16_t* name : {u"customers", u"orders", u"order_items", u"products"})
        c.Add<TtlMetadataTable>(u"shop", u"dbo", name);
    c.Add<TtlMetadataTable>(u"shop", u"sales", u"invoices");
    // Done before the form is made, so the pictures show tabs and items with their images.
    UseDefaultImages(c.Builder);
    TtlAddObjectForm form(c.Builder, c.Builder.MetadataContainer());
    form.ShowModeless();
    form.lTables()->item(1)->setSelected(true);
    test::SaveScreenshot(form, "qb-add-object");
    // The form stays open and is pictured again, relying on the style change taking effect at
    // once.
    c.Builder.AddObjectFormOptions().SetListViewStyle(vsIcon);
    test::SaveScreenshot(form, "qb-add-object-icons");
}

} // namespace
} // namespace orvex
