// The visual layer's dialogs over a query model: link and datasource properties, and the
// procedure-parameters dialog, driven offscreen through their named controls.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/DatasourcePropsForm.h"
#include "querybuilder/control/ui/AddObjectForm.h"
#include "querybuilder/control/ui/ProcedureParams.h"
#include "querybuilder/control/ui/QBLocalizerForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsAccessForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsIbForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsMSForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsMYForm.h"
#include "querybuilder/control/ui/dialects/QueryPropsOracleForm.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/mssql/MSSQLSyntaxProvider.h"
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace orvex {
namespace {

using test::OnNextModal;

// Opens the query builder's modal dialogs over a query parsed from SQL, works their controls from
// code and checks the SQL, links and aliases that result. A test hands OnNextModal a handler
// before it calls what opens the dialog, because that call returns only after the handler has
// closed the dialog. QueryOf holds the model for one test, while Find, Type and Click reach
// controls by object name. This environment starts the core before the dialects are registered and
// stops the two in reverse order, once around the whole test run.
class DialogsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        StartQueryBuilderCore();
        RegisterDialects();
    }
    void TearDown() override
    {
        StopDialects();
        StopQueryBuilderCore();
    }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists to make the registration run during static initialization, before the tests start.
[[maybe_unused]] const auto* const GDialogsEnvironment = ::testing::AddGlobalTestEnvironment(new DialogsEnvironment);

// Looks up a child at any depth by object name and type, so a control of another class under that
// name counts as missing. The failed expectation names the control but does not end the function,
// and null is returned.
template <class T = QWidget> T* Find(QDialog& d, const char* name)
{
    T* w = d.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Replaces the whole content through key events, so the edit reacts as it does to a user's typing.
// With empty text only the Delete key is sent, which leaves the field cleared.
void Type(QDialog& d, const char* edit, const QString& text)
{
    QLineEdit* e = Find<QLineEdit>(d, edit);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

void Click(QDialog& d, const char* button)
{
    QAbstractButton* b = Find<QAbstractButton>(d, button);
    // A check box reacts only to clicks on its indicator or label, and the middle of a wide one
    // may be empty space. Eight pixels from the left edge at half height hits the indicator and
    // works for push buttons too.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

// No server here: the container is offline, so sources are not probed for their fields.
template <class TProvider = TtlSQL92SyntaxProvider> struct QueryOf {
    QueryOf()
    {
        Context.SetSyntaxProvider(&Provider);
        // Set before the container is attached, so the context never sees it without the flag.
        Container.SetLoadingFlag(true);
        Context.SetMetadataContainer(&Container);
    }
    // Container is destroyed before Context, so the context must let go of its pointer first.
    ~QueryOf() { Context.SetMetadataContainer(nullptr); }
    void Load(const char* sql) { Builder.SetSQL(Utf8ToUtf16(sql)); }
    std::string SQL() { return Utf16ToUtf8(Builder.GetSQL()); }
    TtlUnionSubQuery& First() { return *Builder.Query().GetFirstUnionSubQuery(); }
    TtlLink& Link() { return *First().Links().at(0); }
    TtlDatasource& Source(std::size_t i) { return *First().Datasources().at(i); }

    // The order of these members matters: Container and Builder are constructed from Context, so
    // it must come before them. Destruction runs the other way, and Context and Provider go last.
    TProvider Provider;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    TtlQueryBuilder Builder{Context};
};
using Query = QueryOf<>;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The four rounds edit the same link, each starting from what the last one wrote. Left alone gives
// "a Left Join b", and the final round shows that clearing both boxes leads back to an inner join.
TEST(LinkPropsForm, OuterBoxesGiveTheJoinKind)
{
    Query q;
    q.Load("SELECT a.x FROM a INNER JOIN b ON a.id = b.id");
    ASSERT_EQ(PropertiesFormClassOf(q.Link()), "TtlLinkPropsForm");
    struct Case {
        bool Left, Right;
        const char* Join;
    } cases[] = {{true, true, "a Full Join b"}, {true, false, "a Left Join b"}, {false, true, "a Right Join b"}, {false, false, "a Inner Join b"}};
    for (const Case& c : cases) {
        OnNextModal([&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Link Properties");
            EXPECT_EQ(Find<QLineEdit>(d, "eLeftObj")->text(), "a");
            EXPECT_EQ(Find<QLineEdit>(d, "eRightObj")->text(), "b");
            EXPECT_EQ(Find<QLineEdit>(d, "eExpression")->text(), "a.id = b.id");
            EXPECT_TRUE(Find<QCheckBox>(d, "cbAllFromLeft")->isEnabled());
            // setChecked states the wanted value outright. A click would toggle whatever the
            // previous round left in the box.
            Find<QCheckBox>(d, "cbAllFromLeft")->setChecked(c.Left);
            Find<QCheckBox>(d, "cbAllFromRight")->setChecked(c.Right);
            Click(d, "bOk");
        });
        EXPECT_TRUE(ShowPropertiesDialog(q.Link()));
        EXPECT_TRUE(Contains(q.SQL(), c.Join)) << q.SQL();
        EXPECT_EQ(q.Link().LeftAllRows, c.Left);
        EXPECT_EQ(q.Link().RightAllRows, c.Right);
    }
}

// A WHERE-style link's boxes follow the dialect's outer-join notation: marks go on any
// comparison, star-equal operators only on "="; on a WHERE-style link one side at a time.
template <class TProvider> void CheckWhereStyleBoxes(const char* op, bool enabled, TtlQBServerVersionMSSQL version = {})
{
    SCOPED_TRACE(std::string(typeid(TProvider).name()) + " " + op);
    QueryOf<TProvider> q;
    // The version matters for the MSSQL provider alone. For other providers this branch is
    // discarded at compile time, so they need no SetServerVersion taking this type.
    if constexpr (std::is_same_v<TProvider, TtlMSSQLSyntaxProvider>)
        q.Provider.SetServerVersion(version);
    q.Load("SELECT a.x FROM a, b WHERE a.id = b.id");
    ASSERT_EQ(q.First().Links().size(), 1u);
    TtlLink& link = q.Link();
    ASSERT_TRUE(link.WhereStyle);
    // The query is loaded with "=" in every case and the operator is swapped on the live link
    // afterwards, so each case starts from the same WHERE-style link.
    link.SetConditionKeepStyle(q.Context.ParseSearchCondition(Utf8ToUtf16(std::string("a.id ") + op + " b.id"), true, false));
    OnNextModal([&](QDialog& d) {
        auto* left = Find<QCheckBox>(d, "cbAllFromLeft");
        auto* right = Find<QCheckBox>(d, "cbAllFromRight");
        EXPECT_EQ(left->isEnabled(), enabled);
        EXPECT_EQ(right->isEnabled(), enabled);
        if (enabled) {
            // Both boxes are clicked in turn, left first. If they were independent, both would end
            // up ticked; here the second click must take the tick off the left one.
            Click(d, "cbAllFromLeft");
            Click(d, "cbAllFromRight");
            EXPECT_FALSE(left->isChecked()) << "ticking one side unticks the other";
            EXPECT_TRUE(right->isChecked());
            Click(d, "bOk");
        } else {
            d.reject();
        }
    });
    // The flag doubles as the expected result, since the handler presses OK when the boxes are
    // enabled and rejects the dialog otherwise.
    EXPECT_EQ(ShowPropertiesDialog(link), enabled);
    EXPECT_FALSE(link.LeftAllRows);
    EXPECT_EQ(link.RightAllRows, enabled) << "a box the dialog offers takes effect";
}

TEST(LinkPropsForm, WhereStyleBoxesFollowTheOuterJoinNotation)
{
    // The two MSSQL calls differ only in the operator, so the change from enabled to disabled
    // comes from ">" and not from the server version.
    CheckWhereStyleBoxes<TtlSQL92SyntaxProvider>("=", false);
    CheckWhereStyleBoxes<TtlMSSQLSyntaxProvider>("=", true, TtlQBServerVersionMSSQL::svMSSQL2000);
    CheckWhereStyleBoxes<TtlMSSQLSyntaxProvider>(">", false, TtlQBServerVersionMSSQL::svMSSQL2000);
    CheckWhereStyleBoxes<TtlOracleSyntaxProvider>(">", true);
}

TEST(LinkPropsForm, BadExpressionKeepsTheDialogOpenAndCancelWritesNothing)
{
    Query q;
    q.Load("SELECT a.x FROM a INNER JOIN b ON a.id = b.id");
    const std::string before = q.SQL();
    OnNextModal([&](QDialog& d) {
        Type(d, "eExpression", "a.id = = b");
        std::string shown;
        // The message box opens inside the click on OK and blocks it, so its handler has to be
        // armed from within the outer one, just before that click.
        OnNextModal([&](QDialog& box) {
            for (QLabel* l : box.findChildren<QLabel*>())
                shown += l->text().toStdString();
            box.reject();
        });
        Click(d, "bOk");
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(Contains(shown, "\"a.id = = b\" is not valid expression")) << shown;
        EXPECT_EQ(Find<QLineEdit>(d, "eExpression")->text(), "a.id = = b");
        EXPECT_EQ(d.focusWidget(), Find<QWidget>(d, "eExpression"));
        // Leaves a changed box next to the bad expression, so the cancel has two pending edits to
        // drop.
        Find<QCheckBox>(d, "cbAllFromLeft")->setChecked(true);
        Click(d, "bCancel");
    });
    EXPECT_FALSE(ShowPropertiesDialog(q.Link()));
    EXPECT_EQ(q.SQL(), before);

    // A new valid condition is bound and written.
    OnNextModal([&](QDialog& d) {
        Type(d, "eExpression", "a.id = b.ref");
        Click(d, "bOk");
    });
    EXPECT_TRUE(ShowPropertiesDialog(q.Link()));
    EXPECT_TRUE(Contains(q.SQL(), "On a.id = b.ref")) << q.SQL();
}

TEST(LinkPropsForm, SidePanelsShareTheWidth)
{
    TtlLinkPropsForm form;
    // Qt holds back resize events for a hidden widget, so the form must be visible before its
    // panels can follow each resize.
    form.show();
    // An even and an odd width: 400 splits into 200 and 200, while 401 gives 200 on the left and
    // 201 on the right, so the right panel takes the spare pixel.
    for (int width : {400, 401}) {
        form.resize(width, form.height());
        QWidget* left = form.findChild<QWidget*>("pLeftObj");
        QWidget* right = form.findChild<QWidget*>("pRightObj");
        EXPECT_EQ(left->width(), width / 2);
        EXPECT_EQ(right->width(), width - width / 2);
        EXPECT_EQ(right->x(), left->width());
    }
}

TEST(DatasourcePropsForm, AliasIsSetClearedOrDefaultedForDerivedTables)
{
    Query q;
    q.Load("SELECT t.x FROM t, (SELECT 1 AS y FROM u) d");
    ASSERT_EQ(PropertiesFormClassOf(q.Source(0)), "TtlDatasourcePropsForm");
    // Runs the dialog once for source i and returns the object name it displayed. The ok argument
    // picks the button and is also the result expected from ShowPropertiesDialog.
    auto alias = [&](std::size_t i, const QString& text, bool ok) {
        QString shownObject;
        OnNextModal([&](QDialog& d) {
            shownObject = Find<QLineEdit>(d, "eObj")->text();
            Type(d, "eAlias", text);
            Click(d, ok ? "bOk" : "bCancel");
        });
        EXPECT_EQ(ShowPropertiesDialog(q.Source(i)), ok);
        return shownObject;
    };
    EXPECT_EQ(alias(0, "tt", true), "t");
    EXPECT_EQ(Utf16ToUtf8(q.Source(0).GetAlias()), "tt");
    alias(0, "", true);
    EXPECT_EQ(Utf16ToUtf8(q.Source(0).GetAlias()), "") << "a table's cleared alias is removed";
    // Source 1 is the derived table, loaded with alias "d". Clearing it yields the generated
    // "Query1", unlike table t above, whose alias becomes empty.
    alias(1, "", true);
    EXPECT_EQ(Utf16ToUtf8(q.Source(1).GetAlias()), "Query1") << "a derived table keeps an alias";
    const std::string before = q.SQL();
    alias(1, "other", false);
    EXPECT_EQ(q.SQL(), before);
}

TEST(ProcedureParams, CallTextIsNameArgumentsAndBracket)
{
    struct Case {
        const char* Typed;
        const char* Call;
    } cases[] = {{"10, 'A'", "dbo.orders_of(10, 'A')"}, {"", "dbo.orders_of()"}};
    for (const Case& c : cases) {
        // A new dialog for each case starts with an empty parameter field. keyClicks adds to
        // existing text, so a reused field could carry over the first case's arguments.
        TtlProcedureParams dialog;
        OnNextModal([&](QDialog& d) {
            EXPECT_EQ(d.focusWidget(), Find<QWidget>(d, "eParams"));
            QTest::keyClicks(Find<QLineEdit>(d, "eParams"), c.Typed);
            Click(d, "bOk");
        });
        EXPECT_EQ(dialog.Execute("dbo.orders_of"), QDialog::Accepted);
        EXPECT_EQ(dialog.GetCallText().toStdString(), c.Call);
        // Name, edit and bracket sit in a row with gaps of 4 pixels, each placed from the right
        // edge of the one before. This is read after Execute, which receives the procedure name.
        EXPECT_EQ(dialog.eParams()->x(), dialog.lProcName()->x() + dialog.lProcName()->width() + 4);
        EXPECT_EQ(dialog.lProcBracket()->x(), dialog.eParams()->x() + dialog.eParams()->width() + 4);
    }
    TtlProcedureParams dialog;
    OnNextModal([&](QDialog& d) { Click(d, "bCancel"); });
    EXPECT_EQ(dialog.Execute("p"), QDialog::Rejected);
}

TEST(ProcedureParams, AddsTheCallOnOkAndNothingOnCancel)
{
    Query q;
    q.Load("SELECT t.x FROM t");
    // Connects the parameters dialog to this builder, so it must precede AddProcedureCall, which
    // then opens the dialog and returns null when it is cancelled.
    UseProcedureParametersDialog(q.Builder);
    OnNextModal([&](QDialog& d) {
        EXPECT_EQ(Find<QLabel>(d, "lProcName")->text(), "dbo.orders_of(");
        QTest::keyClicks(Find<QLineEdit>(d, "eParams"), "10");
        Click(d, "bOk");
    });
    ASSERT_NE(q.First().AddProcedureCall(u"dbo.orders_of", u"orders_of_"), nullptr);
    EXPECT_TRUE(Contains(q.SQL(), "dbo.orders_of(10) orders_of_")) << q.SQL();
    const std::string before = q.SQL();
    OnNextModal([&](QDialog& d) { Click(d, "bCancel"); });
    EXPECT_EQ(q.First().AddProcedureCall(u"p", u"p_"), nullptr);
    EXPECT_EQ(q.SQL(), before);
}

// The English text carries, in each dialog's section, the texts the dialog was designed with.
TEST(LanguageText, EnglishSectionsMatchTheDesignedTexts)
{
    TtlQBLanguageSourceBase& english = *GetQBLanguageManager().Languages().at(0);
    // Declared before the forms so that it outlives them, as the add-object form is built on this
    // builder and its metadata container.
    TtlQueryBuilder builder;
    std::vector<std::unique_ptr<QWidget>> forms;
    forms.push_back(std::make_unique<TtlLinkPropsForm>());
    forms.push_back(std::make_unique<TtlDatasourcePropsForm>());
    forms.push_back(std::make_unique<TtlProcedureParams>());
    forms.push_back(std::make_unique<TtlAddObjectForm>(builder, builder.MetadataContainer()));
    forms.push_back(std::make_unique<TtlQueryPropsMSForm>());
    forms.push_back(std::make_unique<TtlQueryPropsAccessForm>());
    forms.push_back(std::make_unique<TtlQueryPropsMYForm>());
    forms.push_back(std::make_unique<TtlQueryPropsOracleForm>());
    forms.push_back(std::make_unique<TtlQueryPropsIbForm>());
    forms.push_back(std::make_unique<TtlQueryPropsFbForm>());
    for (const auto& form : forms) {
        // Restricted to direct children, so a localizer belonging to a nested widget is not
        // mistaken for the form's own.
        auto* localizer = form->findChild<TtlQBLocalizerForm*>("Localizer", Qt::FindDirectChildrenOnly);
        ASSERT_NE(localizer, nullptr) << form->metaObject()->className();
        const std::string section = localizer->GetSectionName();
        int compared = 0;
        for (const QString& path : localizer->Properties()) {
            const std::u16string designed = localizer->GetDefaultWideString(path.toStdString());
            if (designed.empty())
                continue; // a listed path the dialog does not have
            // Should the lookup hand back its "-" argument, the comparison fails for any designed
            // text other than "-".
            EXPECT_EQ(Utf16ToUtf8(TtlQBLocalizerBase::LocalizeWideStringIn(&english, section, path.toStdString(), u"-")),
                      Utf16ToUtf8(designed))
                << section << " " << path.toStdString();
            ++compared;
        }
        // Paths without a designed text are skipped, so a section could pass with nothing
        // compared. The minimum of three rules that out.
        EXPECT_GE(compared, 3) << section;
    }
}

// Saves pictures and asserts nothing about the dialogs' results. Each handler takes its screenshot
// before clicking Cancel, while the dialog is still open, and the cancel lets the next dialog use
// the same query.
TEST(ScreenshotsQueryBuilderDialogs, LinkDatasourceAndProcedureDialogs)
{
    Query q;
    q.Load("SELECT o.id FROM orders o LEFT OUTER JOIN customers c ON o.customer_id = c.id");
    OnNextModal([&](QDialog& d) {
        test::SaveScreenshot(d, "qb-link-properties");
        Click(d, "bCancel");
    });
    ShowPropertiesDialog(q.Link());
    OnNextModal([&](QDialog& d) {
        test::SaveScreenshot(d, "qb-datasource-properties");
        Click(d, "bCancel");
    });
    ShowPropertiesDialog(q.Source(0));
    TtlProcedureParams dialog;
    OnNextModal([&](QDialog& d) {
        QTest::keyClicks(Find<QLineEdit>(d, "eParams"), "10, 'A'");
        test::SaveScreenshot(d, "qb-procedure-parameters");
        Click(d, "bCancel");
    });
    dialog.Execute("dbo.orders_of");
}

} // namespace
} // namespace orvex
