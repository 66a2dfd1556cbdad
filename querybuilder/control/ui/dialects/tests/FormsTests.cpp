// The dialects' query-properties dialogs, driven offscreen through their named controls over a
// query model loaded from the dialect's own parse.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/QBLocalizerForm.h"
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/access/AccessSyntaxProvider.h"
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"
#include "querybuilder/dialects/firebird/FBSyntaxProvider.h"
#include "querybuilder/dialects/interbase/IBSyntaxProvider.h"
#include "querybuilder/dialects/mssql/MSSQLSyntaxProvider.h"
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

namespace orvex {
namespace {

using test::OnNextModal;

// Googletest calls SetUp before the first test and TearDown after the last, so the core and the
// dialect registrations are shared by the whole run and no test has to start or stop them itself.
class FormsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The core comes up before the dialects register, and TearDown takes the two down in the
        // opposite order.
        StartQueryBuilderCore();
        RegisterDialects();
    }
    void TearDown() override
    {
        StopDialects();
        StopQueryBuilderCore();
    }
};
// Registered during static initialisation, hence before the tests run. Googletest takes ownership
// of the environment, so nothing here deletes it; the variable exists to have something to
// initialise.
[[maybe_unused]] const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new FormsEnvironment);

// The search goes through nested panels and matches both the object name and the type. A miss is
// recorded as a non-fatal failure carrying the name, and null is returned, so callers that
// dereference the result rely on the control existing under that name.
template <class T = QWidget> T* Find(QDialog& d, const char* name)
{
    T* w = d.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Replaces the field's content through key events, so the edit reacts as it does to a user's
// typing, which a plain setText would not reproduce. Deleting the selection first matters: without
// it the new text would be added to the old.
void Type(QDialog& d, const char* edit, const char* text)
{
    QLineEdit* e = Find<QLineEdit>(d, edit);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Near the left edge: a check box or radio button takes clicks on its box and caption only.
void Click(QDialog& d, const char* button)
{
    // Looked up as the common base class, so one helper serves push buttons, radio buttons and
    // check boxes. On a check box a click toggles, so the result depends on the state before it.
    QAbstractButton* b = Find<QAbstractButton>(d, button);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

// One dialect's provider, context and query model.
template <class Provider> class DialectQuery {
public:
    DialectQuery() { Context.SetSyntaxProvider(&TheProvider); }
    // The tests write UTF-8 literals while the model works in UTF-16; SQL() converts back so that
    // failures print readable text.
    void Load(const char* sql) { Builder.SetSQL(Utf8ToUtf16(sql)); }
    // The text is generated from the model and not echoed from the input: "select unique a from t"
    // comes back as "Select Unique a From t". Expected strings must therefore use the generator's
    // casing and clause order.
    std::string SQL() { return Utf16ToUtf8(Builder.GetSQL()); }
    // Looked up on each call and not stored, so a test may call Load again on the same object, as
    // the Access test does.
    TtlUnionSubQuery& First() { return *Builder.Query().GetFirstUnionSubQuery(); }
    // Runs the dialog modally and returns when it is closed: true after OK, false after Cancel or
    // Escape, and false when the dialect offers no dialog. A test that expects a dialog has to
    // register its OnNextModal handler first, or nobody would close it.
    bool Show() { return ShowPropertiesDialog(First()); }

    // Members are built in this order and destroyed in reverse. Context is given the provider's
    // address and Builder is made from Context, so the provider has to come first and go last.
    Provider TheProvider;
    TtlBaseSQLContext Context;
    TtlQueryBuilder Builder{Context};
};

// Each refused value keeps the dialog open with its message in the error box, the text as typed
// and the focus on the field at fault; the dialog then closes with Escape.
struct Refusal {
    const char* Edit;
    const char* Text;
    // Searched for as a part of the box's text, so a fragment such as "FETCH FIRST" is enough.
    const char* Message;
    const char* Fix; // typed afterwards, so the next refusal is the only fault
};

// Types a bad value, presses OK and checks that the dialog refused it. The bad value is left in
// the field; ExpectRefusals replaces it afterwards.
void ExpectRefused(QDialog& d, const Refusal& r)
{
    Type(d, r.Edit, r.Text);
    std::string shown;
    // Registered before the click, because the message box opens inside the handling of OK and the
    // click returns once this handler has closed the box. That is also why the text can be checked
    // right after the click.
    OnNextModal([&](QDialog& box) {
        // The texts of the box's labels are joined, so the check does not depend on which label
        // carries the message.
        for (QLabel* l : box.findChildren<QLabel*>())
            shown += l->text().toStdString();
        box.reject();
    });
    Click(d, "bOk");
    // An accepted value would have closed the dialog, so visibility is the sign of refusal. If no
    // box came up, the collected text stays empty and the message check reports it.
    EXPECT_TRUE(d.isVisible()) << r.Edit << " '" << r.Text << "'";
    EXPECT_NE(shown.find(r.Message), std::string::npos) << shown;
    EXPECT_EQ(Find<QLineEdit>(d, r.Edit)->text().toStdString(), r.Text);
    // Asks the dialog for its own focus child and not the application for the active one, so the
    // check holds even if the window is not the active one.
    EXPECT_EQ(d.focusWidget(), Find<QWidget>(d, r.Edit)) << r.Edit;
}

// Takes the faults one at a time in the order given. After the last one the fields hold their Fix
// texts, and callers build on that: the DB2 test presses OK with "007" still in the count field.
void ExpectRefusals(QDialog& d, std::initializer_list<Refusal> refusals)
{
    for (const Refusal& r : refusals) {
        ExpectRefused(d, r);
        Type(d, r.Edit, r.Fix);
    }
}

TEST(MSSQLQueryPropsForm, LoadsTheStatementAndSavesTheChanges)
{
    DialectQuery<TtlMSSQLSyntaxProvider> q;
    EXPECT_EQ(PropertiesFormClassOf(q.Builder.Query()), "");
    // One statement that sets each option the dialog shows, so a single load covers the controls
    // checked below.
    q.Load("select distinct top 10 percent with ties a into x from t group by all a with cube");
    // Fatal, because without this class name the wrong dialog or none would open and the checks in
    // the handlers would mean nothing.
    ASSERT_EQ(PropertiesFormClassOf(q.First()), "TtlQueryPropsMSForm");
    // Taken from the generator and not from the literal above, so the comparison after Cancel sets
    // model against model and casing plays no part.
    const std::string before = q.SQL();

    int height = 0;
    OnNextModal([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Query Properties");
        EXPECT_TRUE(Find<QRadioButton>(d, "rbDistinct")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbTop")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eTop")->text(), "10");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbTopPercent")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbTopWithTies")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbInto")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eInto")->text(), "x");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbGroupByAll")->isChecked());
        // Index 1 stands for CUBE, as loaded; index 2, chosen in the second dialog, is written as
        // ROLLUP.
        EXPECT_EQ(Find<QComboBox>(d, "cbGroupByWith")->currentIndex(), 1);
        EXPECT_EQ(d.focusWidget(), Find<QWidget>(d, "cbTop"));
        // Read while the dialog is open and compared after it has closed.
        height = d.height();
        // Cancel after edits writes nothing.
        Click(d, "cbTopPercent");
        Type(d, "eInto", "y");
        Click(d, "bCancel");
    });
    EXPECT_FALSE(q.Show());
    EXPECT_EQ(q.SQL(), before);
    // The panels add up to 329 pixels. The next test denies INTO and expects 265, one 64-pixel
    // panel less.
    EXPECT_EQ(height, 101 + 64 + 64 + 66 + 34);

    OnNextModal([&](QDialog& d) {
        // An unfinished expression and a blank name are refused. The first fault is mended with
        // "1" before the second is typed, so the message can be tied to its field.
        ExpectRefusals(d, {{"eTop", "1 +", "Bad expression", "1"}, {"eInto", "  ", "Invalid object name", "x"}});
        Type(d, "eTop", "25");
        Type(d, "eInto", "db.dbo.[New Table]");
        Click(d, "rbAll");
        // The cancelled edits above left the model alone, so these boxes open ticked again and the
        // clicks clear them: PERCENT, WITH TIES and the ALL of GROUP BY are gone from the expected
        // SQL, whose remaining All comes from rbAll.
        Click(d, "cbTopPercent");
        Click(d, "cbTopWithTies");
        Click(d, "cbGroupByAll");
        Find<QComboBox>(d, "cbGroupByWith")->setCurrentIndex(2);
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select All Top 25 a Into db.dbo.[New Table] From t Group By a With Rollup");
}

TEST(MSSQLQueryPropsForm, EnableRulesAndDeniedInto)
{
    DialectQuery<TtlMSSQLSyntaxProvider> q;
    // INTO is present and TOP is not, so the two boxes start in opposite states.
    q.Load("select a into x from t");
    OnNextModal([&](QDialog& d) {
        struct Rule {
            const char* Box;
            std::vector<const char*> Controls;
        };
        for (const Rule& r : {Rule{"cbTop", {"eTop", "cbTopPercent", "cbTopWithTies"}}, Rule{"cbInto", {"eInto"}}}) {
            // Setting a box to the state it already has sends no signal. For cbTop, clear after
            // the load, the first step thus checks the state the dialog opened with; for cbInto,
            // ticked after the load, it is a real change. Both boxes end up clear.
            for (bool ticked : {false, true, false}) {
                Find<QCheckBox>(d, r.Box)->setChecked(ticked);
                for (const char* c : r.Controls)
                    EXPECT_EQ(Find<QWidget>(d, c)->isEnabled(), ticked) << r.Box << " " << c;
            }
        }
        // Without a TOP clause the count field shows 0 and not an empty text.
        EXPECT_EQ(Find<QLineEdit>(d, "eTop")->text(), "0");
        // QDialog treats Escape as reject, so Show returns false and the statement keeps its INTO
        // for the next part.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_FALSE(q.Show());

    // The model still holds INTO x at this point. The dialog opens without the INTO panel, and
    // pressing OK with no edits removes the clause from the statement.
    q.TheProvider.SetDenyIntoClause(true);
    int height = 0;
    // Starts with the value the test does not expect, as the height starts at 0, so a handler that
    // does not run makes the test fail.
    bool intoShown = true;
    OnNextModal([&](QDialog& d) {
        height = d.height();
        intoShown = Find<QWidget>(d, "pInto")->isVisible();
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_FALSE(intoShown);
    EXPECT_EQ(height, 101 + 64 + 66 + 34);
    EXPECT_EQ(q.SQL(), "Select a From t");
}

// Enable rules as a table: ticking each box enables exactly its controls.
struct EnableRule {
    const char* Box;
    std::vector<const char*> Controls;
};

// Going on, off and on again leaves the box ticked, which nested rules need: in the MySQL table
// cbInto must stay ticked for cbFTerminated to enable eFTerm. List an outer box before the boxes
// it governs.
void ExpectEnableRules(QDialog& d, const std::vector<EnableRule>& rules)
{
    for (const EnableRule& r : rules)
        for (bool ticked : {true, false, true}) {
            Find<QAbstractButton>(d, r.Box)->setChecked(ticked);
            for (const char* c : r.Controls)
                EXPECT_EQ(Find<QWidget>(d, c)->isEnabled(), ticked) << r.Box << " " << c;
        }
}

TEST(QueryPropsRegistry, ProvidersNameTheirDialogs)
{
    struct Case {
        std::unique_ptr<TtlBaseSyntaxProvider> Provider;
        const char* Form;
    };
    // A plain array is initialised in place; the initialiser list of a std::vector would have to
    // copy the unique_ptrs, which cannot be copied.
    Case cases[] = {{std::make_unique<TtlSQL92SyntaxProvider>(), ""},
                    {std::make_unique<TtlUniversalSyntaxProvider>(), ""},
                    {std::make_unique<TtlMSSQLSyntaxProvider>(), "TtlQueryPropsMSForm"},
                    {std::make_unique<TtlMSAccessSyntaxProvider>(), "TtlQueryPropsAccessForm"},
                    {std::make_unique<TtlMYSQLSyntaxProvider>(), "TtlQueryPropsMYForm"},
                    {std::make_unique<TtlPGSQLSyntaxProvider>(), "TtlQueryPropsPgForm"},
                    {std::make_unique<TtlOracleSyntaxProvider>(), "TtlQueryPropsOracleForm"},
                    {std::make_unique<TtlDB2SyntaxProvider>(), "TtlQueryPropsDb2Form"},
                    {std::make_unique<TtlIBSyntaxProvider>(), "TtlQueryPropsIbForm"},
                    {std::make_unique<TtlFirebirdSyntaxProvider>(), "TtlQueryPropsFbForm"}};
    for (const Case& c : cases) {
        const TtlBaseSyntaxProvider& p = *c.Provider;
        EXPECT_EQ(p.GetPropertiesFormClass(TtlQBObjectKind::UnionSubQuery), c.Form) << Utf16ToUtf8(p.GetDescription());
        // Links and datasources get the same two dialogs from all ten providers; the dialog for a
        // SELECT is what differs between dialects.
        EXPECT_EQ(p.GetPropertiesFormClass(TtlQBObjectKind::Link), "TtlLinkPropsForm");
        EXPECT_EQ(p.GetPropertiesFormClass(TtlQBObjectKind::Datasource), "TtlDatasourcePropsForm");
        EXPECT_EQ(p.GetPropertiesFormClass(TtlQBObjectKind::Other), "");
        if (*c.Form != 0) {
            // Ties the provider's name to the registry: a name with no matching registration would
            // pass the comparison above and still open nothing.
            EXPECT_NE(CreatePropertiesForm(c.Form), nullptr) << c.Form;
        }
    }
    // A name with no dialog behind it opens nothing; the builder's own dialogs are there unasked.
    EXPECT_EQ(CreatePropertiesForm("TtlNoSuchForm"), nullptr);
    EXPECT_NE(CreatePropertiesForm("TtlLinkPropsForm"), nullptr);
    EXPECT_NE(CreatePropertiesForm("TtlDatasourcePropsForm"), nullptr);
    DialectQuery<TtlSQL92SyntaxProvider> plain;
    plain.Load("select a from t");
    // No handler is registered here, since Show has to return without opening a window.
    EXPECT_FALSE(plain.Show());
}

TEST(AccessQueryPropsForm, LoadsSavesRefusesAndHidesInto)
{
    DialectQuery<TtlMSAccessSyntaxProvider> q;
    q.Load("select distinctrow top 5 percent a into x from t");
    OnNextModal([&](QDialog& d) {
        EXPECT_TRUE(Find<QRadioButton>(d, "rbDistinctRow")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbTop")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eTop")->text(), "5");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbTopPercent")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eInto")->text(), "x");
        EXPECT_EQ(d.focusWidget(), Find<QWidget>(d, "cbTop"));
        // 291 pixels with the INTO panel; the last part of this test denies INTO and expects 227.
        EXPECT_EQ(d.height(), 129 + 64 + 64 + 34);
        // Leaves both boxes ticked, so eTop and eInto are enabled for the typing that follows.
        ExpectEnableRules(d, {{"cbTop", {"eTop", "cbTopPercent"}}, {"cbInto", {"eInto"}}});
        ExpectRefusals(d, {{"eTop", "1 +", "Bad expression", "1"}, {"eInto", "", "Invalid object name", "x"}});
        Type(d, "eTop", "7");
        Type(d, "eInto", "[New Table]");
        // PERCENT was ticked by the load, so this click clears it and the count is written as
        // plain "Top 7".
        Click(d, "cbTopPercent");
        Click(d, "rbDistinct");
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select Distinct Top 7 a Into [New Table] From t");

    // This time the new statement has no INTO, so the missing panel follows from the provider's
    // setting alone and not from the query.
    q.TheProvider.SetDenyIntoClause(true);
    q.Load("select a from t");
    int height = 0;
    OnNextModal([&](QDialog& d) {
        height = d.height();
        Click(d, "bCancel");
    });
    EXPECT_FALSE(q.Show());
    EXPECT_EQ(height, 129 + 64 + 34);
}

TEST(PgQueryPropsForm, LoadsSavesRefusesAndHidesInto)
{
    DialectQuery<TtlPGSQLSyntaxProvider> q;
    // LIMIT is given and OFFSET left out, so one load shows a ticked box with its field enabled
    // and a clear box with its field disabled.
    q.Load("SELECT DISTINCT a INTO TEMPORARY TABLE s.\"T\" FROM x LIMIT 10");
    const std::string before = q.SQL();
    OnNextModal([&](QDialog& d) {
        EXPECT_TRUE(Find<QRadioButton>(d, "rbDistinct")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbLimit")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eLimit")->text(), "10");
        EXPECT_TRUE(Find<QWidget>(d, "eLimit")->isEnabled());
        EXPECT_FALSE(Find<QCheckBox>(d, "cbOffset")->isChecked());
        EXPECT_FALSE(Find<QWidget>(d, "eOffset")->isEnabled());
        EXPECT_TRUE(Find<QCheckBox>(d, "checkIntoClause")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "checkTemporary")->isChecked());
        // The name appears as SQL text, with its schema and the quotes around T.
        EXPECT_EQ(Find<QLineEdit>(d, "editTableName")->text(), "s.\"T\"");
        EXPECT_EQ(d.height(), 101 + 93 + 75 + 34);
        ExpectEnableRules(d, {{"cbLimit", {"eLimit"}},
                              {"cbOffset", {"eOffset"}},
                              {"checkIntoClause", {"checkTemporary", "editTableName", "lblTable"}}});
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_FALSE(q.Show());
    EXPECT_EQ(q.SQL(), before);

    OnNextModal([&](QDialog& d) {
        // The statement has no OFFSET and the first dialog was left with Escape, so the box is
        // clear again; it has to be ticked before eOffset takes typing.
        Click(d, "cbOffset");
        // A count must be a whole number that is not negative: "-1" fails on its sign and "5x" on
        // the trailing letter.
        ExpectRefusals(d, {{"eLimit", "-1", "'-1' is not a valid integer value", "1"},
                           {"eOffset", "5x", "'5x' is not a valid integer value", "1"},
                           {"editTableName", "", "INTO TABLE: Invalid object name", "x"}});
        Type(d, "eLimit", "3");
        Type(d, "eOffset", "5");
        Type(d, "editTableName", "u");
        // Ticked by the load, so the click clears it and the result reads "Into Table u" without
        // Temporary.
        Click(d, "checkTemporary");
        Click(d, "rbAll");
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select All a Into Table u From x Limit 3 Offset 5");

    // With INTO denied the panel is hidden, the dialog 75 pixels lower, and OK drops INTO.
    q.TheProvider.SetDenyIntoClause(true);
    int height = 0;
    OnNextModal([&](QDialog& d) {
        height = d.height();
        // The saved statement was Select All with Limit 3 and Offset 5. Choosing no mode drops
        // All, and the click on the ticked LIMIT box drops the limit, while OFFSET stands on its
        // own.
        Click(d, "rbNone");
        Click(d, "cbLimit");
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(height, 101 + 93 + 34);
    EXPECT_EQ(q.SQL(), "Select a From x Offset 5");
}

TEST(MYQueryPropsForm, LoadsSavesRefusesAndHidesIntoPage)
{
    DialectQuery<TtlMYSQLSyntaxProvider> q;
    // In MySQL's two-number form the offset comes first, so LIMIT 5, 10 must load as limit 10 and
    // offset 5. The line terminator is written with doubled backslashes in C++, so the SQL holds
    // the characters \r\n and not a real line break.
    q.Load("SELECT HIGH_PRIORITY SQL_NO_CACHE a INTO OUTFILE 'it''s.txt' FIELDS ENCLOSED BY '\"' "
           "LINES TERMINATED BY '\\r\\n' FROM t GROUP BY a WITH ROLLUP LIMIT 5, 10 FOR UPDATE");
    const std::string before = q.SQL();
    OnNextModal([&](QDialog& d) {
        auto* pages = Find<QTabWidget>(d, "pcMain");
        // Fatal, because the next line reads the third page.
        ASSERT_EQ(pages->count(), 3);
        // Qt takes a single & in a tab text as the mark of a shortcut key; the doubled one is
        // displayed as one &.
        EXPECT_EQ(pages->tabText(2), "LIMIT && LOCK");
        EXPECT_EQ(pages->currentWidget()->objectName(), "tsOptions");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbHighPriority")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbCacheOp")->isChecked());
        EXPECT_TRUE(Find<QRadioButton>(d, "rbNoCache")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbGroupByWithRollup")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbInto")->isChecked());
        EXPECT_TRUE(Find<QRadioButton>(d, "rbOutFile")->isChecked());
        // The field shows the body of the SQL literal with its quote still doubled. The second
        // dialog refuses a file name with a lone quote, a'b.
        EXPECT_EQ(Find<QLineEdit>(d, "eFileName")->text(), "it''s.txt");
        EXPECT_FALSE(Find<QCheckBox>(d, "cbFTerminated")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eFTerm")->text(), "");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbFEnclosed")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eFEnc")->text(), "\"");
        EXPECT_EQ(Find<QLineEdit>(d, "eRTerm")->text(), "\\r\\n");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbLimit")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eLimit")->text(), "10");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbOffset")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eOffset")->text(), "5");
        EXPECT_TRUE(Find<QCheckBox>(d, "cbLock")->isChecked());
        EXPECT_TRUE(Find<QRadioButton>(d, "rbLockForUpdate")->isChecked());
        // The order matters where boxes are nested: cbInto comes before the FIELDS and LINES
        // boxes, and cbLimit before cbOffset. Since each rule ends ticked, the inner box can
        // enable its field.
        ExpectEnableRules(d, {{"cbCacheOp", {"rbCache", "rbNoCache"}},
                              {"cbInto", {"rbOutFile", "rbDumpFile", "eFileName", "cbFTerminated", "cbRStarting"}},
                              {"cbFTerminated", {"eFTerm"}},
                              {"cbFEnclosed", {"eFEnc", "cbFEnclosedOpt"}},
                              {"cbFEscaped", {"eFEsc"}},
                              {"cbRStarting", {"eRStart"}},
                              {"cbRTerminated", {"eRTerm"}},
                              {"cbLimit", {"eLimit", "cbOffset", "eOffset"}},
                              {"cbOffset", {"eOffset"}},
                              {"cbLock", {"rbLockForUpdate", "rbLockInShareMode"}}});
        // DUMPFILE takes the FIELDS and LINES boxes away.
        Click(d, "rbDumpFile");
        for (const char* c : {"cbFTerminated", "cbFEnclosed", "cbFEscaped", "cbRStarting", "cbRTerminated", "eFEnc"})
            EXPECT_FALSE(Find<QWidget>(d, c)->isEnabled()) << c;
        Click(d, "bCancel");
    });
    EXPECT_FALSE(q.Show());
    EXPECT_EQ(q.SQL(), before);

    OnNextModal([&](QDialog& d) {
        auto* pages = Find<QTabWidget>(d, "pcMain");
        for (const Refusal& r : {Refusal{"eFileName", "a'b", "a'b", "x"}, Refusal{"eLimit", "x1", "x1", "1"},
                                 Refusal{"eOffset", "-2", "-2", "1"}}) {
            // Goes back to the first page before each refusal, so that for a field on another page
            // the switch has to come from the dialog.
            pages->setCurrentIndex(0);
            ExpectRefused(d, r);
            // A field sits two levels below its page, so its grandparent is the page that must now
            // be in front; otherwise the message would concern a field the user cannot see.
            EXPECT_EQ(pages->currentWidget(), Find<QWidget>(d, r.Edit)->parentWidget()->parentWidget()) << r.Edit;
            Type(d, r.Edit, r.Fix);
        }
        Type(d, "eFileName", "out.txt");
        Type(d, "eLimit", "20");
        // The boxes for OFFSET, HIGH_PRIORITY and the cache choice were ticked by the load, so the
        // clicks clear them. The limit is then written as "Limit 20" with no offset, while FIELDS,
        // LINES and ROLLUP, left untouched, come through the save unchanged.
        Click(d, "cbOffset");
        Click(d, "rbLockInShareMode");
        Click(d, "cbHighPriority");
        Click(d, "cbCacheOp");
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select a Into Outfile 'out.txt' Fields Enclosed By '\"' Lines Terminated By '\\r\\n' From t "
                       "Group By a With Rollup Limit 20 Lock In Share Mode");

    q.TheProvider.SetDenyIntoClause(true);
    OnNextModal([&](QDialog& d) {
        // The INTO controls fill a page of their own, so denying INTO takes a page away here,
        // where the other dialogs lose a panel and height.
        EXPECT_EQ(Find<QTabWidget>(d, "pcMain")->count(), 2);
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL().find("Into"), std::string::npos) << q.SQL();
}

TEST(OracleQueryPropsForm, EditsTheSelectMode)
{
    DialectQuery<TtlOracleSyntaxProvider> q;
    q.Load("select unique a from t");
    OnNextModal([&](QDialog& d) {
        EXPECT_TRUE(Find<QRadioButton>(d, "rbUnique")->isChecked());
        EXPECT_EQ(d.height(), 125 + 34);
        Click(d, "rbDistinct");
        Click(d, "bCancel");
    });
    EXPECT_FALSE(q.Show());
    EXPECT_EQ(q.SQL(), "Select Unique a From t");
    // Two dialogs in a row: the first saves ALL, the second opens on that and chooses no mode. The
    // SQL is compared after both, so the final text shows that ALL was removed again.
    for (const char* choice : {"rbAll", "rbNone"}) {
        OnNextModal([&](QDialog& d) {
            Click(d, choice);
            Click(d, "bOk");
        });
        EXPECT_TRUE(q.Show());
    }
    EXPECT_EQ(q.SQL(), "Select a From t");
}

// The DB2 dialect has no grammar of its own yet: the statement is read by the SQL-92 parser and
// then put under the DB2 provider, as the DB2 editor's own tests do.
struct Db2Query : DialectQuery<TtlDB2SyntaxProvider> {
    // Hides the base class's Load, which is not virtual, so it must be called on a Db2Query
    // itself. The SQL-92 reader is active just for the parse; the DB2 provider is back before a
    // dialog is opened or SQL is read.
    void Load(const char* sql)
    {
        Context.SetSyntaxProvider(&Reader);
        DialectQuery::Load(sql);
        Context.SetSyntaxProvider(&TheProvider);
    }
    // Destroyed before the base class's Context. Load has switched the context back to TheProvider
    // by then, so the reader's address is no longer set there.
    TtlSQL92SyntaxProvider Reader;
};

TEST(Db2QueryPropsForm, EditsTheSelectModeAndTheFetchFirstCount)
{
    Db2Query q;
    q.Load("select distinct a from t");
    OnNextModal([&](QDialog& d) {
        EXPECT_TRUE(Find<QRadioButton>(d, "rbDistinct")->isChecked());
        EXPECT_EQ(d.focusWidget(), Find<QWidget>(d, "rbDistinct"));
        EXPECT_FALSE(Find<QCheckBox>(d, "cbFirst")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eFirst")->text(), "0");
        EXPECT_EQ(d.height(), 101 + 64 + 34);
        Click(d, "rbAll");
        Click(d, "cbFirst");
        Type(d, "eFirst", "7");
        // Leaves with edits pending in both the mode and the count; the unchanged SQL below shows
        // that Cancel discards them together.
        Click(d, "bCancel");
    });
    EXPECT_FALSE(q.Show());
    EXPECT_EQ(q.SQL(), "Select Distinct a From t");

    // Each refusal keeps what was typed; the count is stored without leading zeros.
    OnNextModal([&](QDialog& d) {
        Click(d, "rbNone");
        Click(d, "cbFirst");
        // 2147483648 is one above the largest signed 32-bit value, 2147483647. The last fix,
        // "007", stays in the field and is what OK saves, giving "Fetch First 7 Rows Only".
        ExpectRefusals(d, {{"eFirst", "-1", "FETCH FIRST", "1"},
                           {"eFirst", "x", "FETCH FIRST", "1"},
                           {"eFirst", "2147483648", "FETCH FIRST", "007"}});
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select a From t Fetch First 7 Rows Only");

    OnNextModal([&](QDialog& d) {
        EXPECT_TRUE(Find<QRadioButton>(d, "rbNone")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "cbFirst")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eFirst")->text(), "7");
        Click(d, "rbAll");
        // Typed while the field is still enabled, and then the box is cleared. OK succeeds, so the
        // count of a clear box is not validated and the clause is dropped.
        Type(d, "eFirst", "not read");
        Click(d, "cbFirst");
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select All a From t");
}

TEST(Db2QueryPropsForm, TheCountIsEnabledWhileFetchFirstIsTicked)
{
    Db2Query q;
    q.Load("select a from t");
    OnNextModal([&](QDialog& d) {
        // Each pass checks the state first and clicks last, so the click prepares the next pass:
        // clear as loaded, ticked, clear. The final click leaves the box ticked, which does not
        // matter as the dialog is rejected.
        for (bool ticked : {false, true, false}) {
            EXPECT_EQ(Find<QCheckBox>(d, "cbFirst")->isChecked(), ticked);
            EXPECT_EQ(Find<QWidget>(d, "eFirst")->isEnabled(), ticked);
            Click(d, "cbFirst");
        }
        d.reject();
    });
    q.Show();
}

TEST(IbQueryPropsForm, EditsFirstSkipAndTheModeAndKeepsTransactionAndPlan)
{
    DialectQuery<TtlIBSyntaxProvider> q;
    q.Load("select transaction tr first 10 distinct a from t plan (t natural)");
    const std::string loaded = q.SQL();
    OnNextModal([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "tlQueryPropsIbForm");
        EXPECT_EQ(Find<QGroupBox>(d, "gbSelectType")->title(), "SELECT");
        EXPECT_TRUE(Find<QRadioButton>(d, "rbDistinct")->isChecked());
        EXPECT_EQ(d.focusWidget(), Find<QWidget>(d, "rbDistinct"));
        EXPECT_TRUE(Find<QCheckBox>(d, "cbFirst")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "eFirst")->text(), "10");
        EXPECT_FALSE(Find<QCheckBox>(d, "cbSkip")->isChecked());
        // Two conditions stack up here: the SKIP box is enabled because FIRST is ticked, while its
        // count stays disabled because SKIP itself is clear.
        EXPECT_TRUE(Find<QWidget>(d, "cbSkip")->isEnabled());
        EXPECT_FALSE(Find<QWidget>(d, "eSkip")->isEnabled());
        EXPECT_EQ(Find<QLineEdit>(d, "eSkip")->text(), "0");
        EXPECT_EQ(d.height(), 101 + 64 + 34);
        Click(d, "rbAll");
        Type(d, "eFirst", "3");
        Click(d, "bCancel");
    });
    EXPECT_FALSE(q.Show());
    EXPECT_EQ(q.SQL(), loaded);

    // A count that is no number is kept as an expression and written in brackets.
    OnNextModal([&](QDialog& d) {
        Click(d, "rbNone");
        Click(d, "cbSkip");
        // The fixes left behind are "x + 1" and "5", and OK saves them as First (x + 1) Skip 5. A
        // negative number is refused although an expression is accepted.
        ExpectRefusals(d, {{"eFirst", "-1", "zero or more", "x + 1"},
                           {"eSkip", "x +", "", "5"},
                           {"eSkip", "-2", "zero or more", "5"}});
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select Transaction tr First (x + 1) Skip 5 a From t Plan (t Natural)");

    // FIRST cleared removes the whole clause, SKIP included.
    OnNextModal([&](QDialog& d) {
        // The brackets belong to the generated SQL: reading the clause back gives the bare
        // expression.
        EXPECT_EQ(Find<QLineEdit>(d, "eFirst")->text(), "x + 1");
        EXPECT_EQ(Find<QLineEdit>(d, "eSkip")->text(), "5");
        Click(d, "cbFirst");
        EXPECT_FALSE(Find<QWidget>(d, "cbSkip")->isEnabled());
        EXPECT_FALSE(Find<QWidget>(d, "eSkip")->isEnabled());
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    // TRANSACTION and PLAN have no control in the checks here, yet they must come through each
    // save unchanged.
    EXPECT_EQ(q.SQL(), "Select Transaction tr a From t Plan (t Natural)");
}

TEST(FbQueryPropsForm, IsTheInterbaseFormUnderItsOwnNames)
{
    DialectQuery<TtlFirebirdSyntaxProvider> q;
    q.Load("select a from t");
    OnNextModal([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "tlQueryPropsFbForm");
        EXPECT_EQ(Find<QGroupBox>(d, "gbSelectType")->title(), "SELECT Type");
        EXPECT_TRUE(Find<QRadioButton>(d, "rbNone")->isChecked());
        EXPECT_FALSE(Find<QCheckBox>(d, "cbFirst")->isChecked());
        // With FIRST clear the other three controls are disabled, SKIP's own box among them.
        for (const char* c : {"eFirst", "cbSkip", "eSkip"})
            EXPECT_FALSE(Find<QWidget>(d, c)->isEnabled()) << c;
        Click(d, "rbDistinct");
        Click(d, "cbFirst");
        // A parameter is written as it stands, First :n, where the sum in the InterBase test gets
        // brackets.
        Type(d, "eFirst", ":n");
        Click(d, "bOk");
    });
    EXPECT_TRUE(q.Show());
    EXPECT_EQ(q.SQL(), "Select First :n Distinct a From t");
}

// Every dialog records its designed texts under its class's section and reads left to right in
// the default character set; with no language active the texts stay as designed.
TEST(QueryPropsForms, CarryAFormLocalizer)
{
    // MySQL is the one case where no "Default" text is expected under the select-type path.
    const struct {
        const char* Name;
        bool HasDefaultRadio;
    } cases[] = {{"TtlQueryPropsMSForm", true},  {"TtlQueryPropsAccessForm", true}, {"TtlQueryPropsPgForm", true},
                 {"TtlQueryPropsMYForm", false}, {"TtlQueryPropsOracleForm", true}, {"TtlQueryPropsDb2Form", true},
                 {"TtlQueryPropsIbForm", true},  {"TtlQueryPropsFbForm", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The form is created but not shown, so these checks need no modal handler, and the
        // unique_ptr deletes it at the end of each pass.
        std::unique_ptr<TtlQBPropertiesForm> form = CreatePropertiesForm(c.Name);
        ASSERT_NE(form, nullptr);
        // Direct children only, so a localizer buried in some nested control would not satisfy the
        // check.
        auto* localizer = form->findChild<TtlQBLocalizerForm*>("Localizer", Qt::FindDirectChildrenOnly);
        ASSERT_NE(localizer, nullptr);
        EXPECT_EQ(localizer->GetSectionName(), c.Name);
        EXPECT_EQ(localizer->GetDefaultWideString("caption"), u"Query Properties");
        EXPECT_EQ(localizer->GetDefaultWideString("pButtons.bOk.Caption"), u"OK");
        EXPECT_EQ(localizer->GetDefaultWideString("pButtons.bCancel.Caption"), u"Cancel");
        // Keys are control names joined from the outer panel inwards, with the property last, so
        // renaming or re-parenting a control changes its key.
        EXPECT_EQ(localizer->GetDefaultWideString("pSelectType.gbSelectType.rbNone.Caption"),
                  c.HasDefaultRadio ? u"Default" : u"");
        EXPECT_EQ(form->windowTitle(), "Query Properties");
        // findChildren goes down through all levels, so controls inside panels and group boxes are
        // covered too.
        for (QWidget* w : form->findChildren<QWidget*>()) {
            EXPECT_EQ(TtlQBLocalizerForm::CharsetOf(w), 1) << w->objectName().toStdString();
            EXPECT_EQ(w->layoutDirection(), Qt::LeftToRight);
        }
    }
}

// Saves one picture per dialog, and one per page for MySQL. Each handler ends with reject, which
// lets Show return; its result is of no interest here.
TEST(Screenshots, QueryPropertiesDialogs)
{
    DialectQuery<TtlMSSQLSyntaxProvider> q;
    q.Load("select distinct top 10 percent with ties a into x from t group by all a with cube");
    OnNextModal([](QDialog& d) {
        EXPECT_TRUE(test::SaveScreenshot(d, "query-props-mssql"));
        d.reject();
    });
    q.Show();

    DialectQuery<TtlMSAccessSyntaxProvider> access;
    access.Load("select distinctrow top 5 percent a into x from t");
    OnNextModal([](QDialog& d) {
        EXPECT_TRUE(test::SaveScreenshot(d, "query-props-access"));
        d.reject();
    });
    access.Show();

    DialectQuery<TtlPGSQLSyntaxProvider> pg;
    pg.Load("SELECT DISTINCT a INTO TEMPORARY TABLE s.\"T\" FROM x LIMIT 10");
    OnNextModal([](QDialog& d) {
        EXPECT_TRUE(test::SaveScreenshot(d, "query-props-postgresql"));
        d.reject();
    });
    pg.Show();

    DialectQuery<TtlMYSQLSyntaxProvider> my;
    my.Load("SELECT HIGH_PRIORITY SQL_NO_CACHE a INTO OUTFILE 'out.txt' FIELDS TERMINATED BY ',' FROM t "
            "GROUP BY a WITH ROLLUP LIMIT 5, 10 FOR UPDATE");
    OnNextModal([](QDialog& d) {
        auto* pages = d.findChild<QTabWidget*>("pcMain");
        // The page number in the file name starts at 1, so three pages give query-props-mysql-1 to
        // query-props-mysql-3.
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            EXPECT_TRUE(test::SaveScreenshot(d, QString("query-props-mysql-%1").arg(i + 1)));
        }
        d.reject();
    });
    my.Show();

    DialectQuery<TtlOracleSyntaxProvider> oracle;
    oracle.Load("select unique a from t");
    OnNextModal([](QDialog& d) {
        EXPECT_TRUE(test::SaveScreenshot(d, "query-props-oracle"));
        d.reject();
    });
    oracle.Show();

    Db2Query db2;
    db2.Load("select distinct a from t");
    OnNextModal([](QDialog& d) {
        // The statement has no FETCH FIRST, so the box is ticked to picture the count field
        // enabled.
        Click(d, "cbFirst");
        EXPECT_TRUE(test::SaveScreenshot(d, "query-props-db2"));
        d.reject();
    });
    db2.Show();

    DialectQuery<TtlIBSyntaxProvider> ib;
    ib.Load("select first 10 skip 5 distinct a from t");
    OnNextModal([](QDialog& d) {
        EXPECT_TRUE(test::SaveScreenshot(d, "query-props-interbase"));
        d.reject();
    });
    ib.Show();

    DialectQuery<TtlFirebirdSyntaxProvider> fb;
    fb.Load("select first 1 a from t");
    OnNextModal([](QDialog& d) {
        EXPECT_TRUE(test::SaveScreenshot(d, "query-props-firebird"));
        d.reject();
    });
    fb.Show();
}

} // namespace
} // namespace orvex
