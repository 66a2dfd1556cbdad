// The dialogs' form localizer: designed texts stay, every widget reads left to right with the
// default character set, and only listed paths are looked up.
#include "querybuilder/control/ui/QBLocalizerForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvex {
namespace {

// A small dialog built in code serves as the form under test, and the tests run a form localizer
// over it. The constructor gives each widget an object name, because the localizer's property
// paths are chains of those names, and sets right-to-left on purpose so that a later left-to-right
// reading proves a change. The first test registers a handler, calls Loaded and then checks the
// recorded defaults and the widgets; the second covers refused owners and Assign.
class TtlSampleForm : public QDialog {
public:
    TtlSampleForm()
    {
        setWindowTitle("Sample Properties");
        setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(this);
        auto* panel = new QWidget(this);
        panel->setObjectName("pButtons");
        layout->addWidget(panel);
        bOk = new QPushButton("OK", panel);
        bOk->setObjectName("bOk");
        bOk->setLayoutDirection(Qt::RightToLeft);
        unlisted = new QLabel("Unlisted", panel);
        unlisted->setObjectName("lUnlisted");
        kinds = new QComboBox(this);
        kinds->setObjectName("cbKind");
        kinds->addItems({"Inner", "Left"});
        // Not the initial index 0, so a refill of the items that lost the selection would show up.
        kinds->setCurrentIndex(1);
        layout->addWidget(kinds);
        tabs = new QTabWidget(this);
        tabs->setObjectName("pcObjects");
        // Created without a parent; addTab takes ownership of the page.
        auto* page = new QWidget;
        page->setObjectName("tsTables");
        tabs->addTab(page, "Tables");
        layout->addWidget(tabs);
    }
    QPushButton* bOk;
    QLabel* unlisted;
    QComboBox* kinds;
    QTabWidget* tabs;
};

TEST(FormLocalizer, KeepsDesignedTextsAndSetsReadingOrderAndCharset)
{
    TtlQBLanguageManager manager;
    TtlSampleForm form;
    // The last path is listed but names no widget in the form, so it must be skipped without
    // failing the others.
    auto* localizer = new TtlQBLocalizerForm(
        &form, {"Caption", "pButtons.bOk.Caption", "cbKind.Items", "pcObjects.tsTables.Caption", "pNowhere.bX.Caption"},
        &manager);
    int handled = 0;
    // Added before Loaded, since that call is what runs the handler.
    localizer->AddLocalizeHandler([&](TtlQBLocalizerBase&) { ++handled; });
    localizer->Loaded();

    EXPECT_EQ(handled, 1);
    // The sample class has no Q_OBJECT macro, so its Qt meta-object still reports QDialog.
    EXPECT_EQ(localizer->GetSectionName(), "QDialog") << "the section is the form's class name";
    // Lookups ignore case: "caption" finds the entry listed as "Caption".
    EXPECT_EQ(localizer->GetDefaultWideString("caption"), u"Sample Properties");
    EXPECT_EQ(localizer->GetDefaultWideString("PBUTTONS.BOK.CAPTION"), u"OK");
    EXPECT_EQ(localizer->GetDefaultWideString("pcObjects.tsTables.Caption"), u"Tables");
    // This label exists but is not listed, while the next path is listed but has no widget; both
    // give -1.
    EXPECT_EQ(localizer->IndexOfDefaultWideString("pButtons.lUnlisted.Caption"), -1);
    EXPECT_EQ(localizer->IndexOfDefaultWideString("pNowhere.bX.Caption"), -1);
    ASSERT_NE(localizer->GetDefaultStrings("cbKind.Items"), nullptr);

    EXPECT_EQ(form.windowTitle(), "Sample Properties");
    EXPECT_EQ(form.bOk->text(), "OK");
    EXPECT_EQ(form.tabs->tabText(0), "Tables");
    EXPECT_EQ(form.kinds->count(), 2);
    EXPECT_EQ(form.kinds->currentIndex(), 1);
    // The unlisted label is included because direction and charset do not depend on the path list.
    for (QWidget* w : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.bOk),
                       static_cast<QWidget*>(form.unlisted), static_cast<QWidget*>(form.tabs)}) {
        EXPECT_EQ(w->layoutDirection(), Qt::LeftToRight) << w->objectName().toStdString();
        EXPECT_EQ(TtlQBLocalizerForm::CharsetOf(w), 1) << w->objectName().toStdString();
    }
    EXPECT_EQ(manager.Localizers().size(), 1u);
    // Deleted by hand while the manager is still alive, so that its unregistering can be observed.
    delete localizer;
    EXPECT_TRUE(manager.Localizers().empty());
}

TEST(FormLocalizer, RefusesAnOwnerThatIsNoFormAndAssignsOnlyFromFormLocalizers)
{
    TtlQBLanguageManager manager;
    QDialog form;
    auto* child = new QWidget(&form);
    QObject plain;
    // Being a widget inside a dialog is not enough to be an owner.
    EXPECT_THROW(TtlQBLocalizerForm(child, {}, &manager), ETlQBInvalidCast);
    EXPECT_THROW(TtlQBLocalizerForm(&plain, {}, &manager), ETlQBInvalidCast);

    TtlQBLocalizerForm a(&form, {"Caption"}, &manager);
    QDialog other;
    // Starts with no paths, so the "Caption" found after Assign can only come from a.
    TtlQBLocalizerForm b(&other, {}, &manager);
    b.Assign(a);
    EXPECT_EQ(b.Properties(), QStringList{"Caption"});
    TtlQBLocalizerStandalone standalone(&manager);
    EXPECT_THROW(b.Assign(standalone), ETlQBAssignError);
}

} // namespace
} // namespace orvex
