/*
 * Lets the user edit a row filter on two pages, as a tree of criteria or as SQL text, and turns
 * one form into the other. Text is parsed as the WHERE of a made-up SELECT, whose syntax tree is
 * copied into the filter control; the way back goes through the control, which calls back here to
 * write column names and examine typed conditions. The pages are matched up when the user
 * switches, so the result is read from the page in view. Column names and the query builder must
 * be ready before a filter is loaded, and the builder must outlive the final read.
 */
#include "querybuilder/control/filter/DataFilterBuilder.h"

#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiText.h"
#include "metadata/CoreMeta.h"
#include "metadata/DataSet.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/Scanner.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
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

#include <QApplication>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cctype>

namespace orvex {
namespace {

std::string UnsupportedMessage()
{
    return GetNamedString("sFilterUnsupportedCondition",
                          "Designer can't visualize the filter condition.\r\nPerhaps it's too complex or is incorrect.");
}

// Everything up to and including the space character goes, so tabs and line breaks at the end are
// cut too. LoadFilter compares the end of one node's text with the whole of another's, which works
// because both were trimmed here in the same way.
std::string TrimRight(std::u16string text)
{
    while (!text.empty() && text.back() <= u' ')
        text.pop_back();
    return Utf16ToUtf8(text);
}

// Gives the SQL-wait cursor back also when the query fails.
struct TWaitCursor {
    // Override cursors form a stack in Qt, so each one set here has to be matched by exactly one
    // restore; tying the pair to a scope keeps that count right on every way out.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The caller owns the provider and has to keep it alive while a query builder uses it, since the
// builder is handed a plain pointer.
std::unique_ptr<TtlBaseSyntaxProvider> TQBHelper::CreateFilterSyntaxProvider(std::uint8_t serverKind)
{
    switch (serverKind) {
    case skMsSql: return std::make_unique<TtlMSSQLSyntaxProvider>();
    case skAccess: return std::make_unique<TtlMSAccessSyntaxProvider>();
    case skMySql: return std::make_unique<TtlMYSQLSyntaxProvider>();
    case skPostgreSql: return std::make_unique<TtlPGSQLSyntaxProvider>();
    case skOracle: return std::make_unique<TtlOracleSyntaxProvider>();
    case skDb2: return std::make_unique<TtlDB2SyntaxProvider>();
    case skInterBase: return std::make_unique<TtlIBSyntaxProvider>();
    case skFirebird: return std::make_unique<TtlFirebirdSyntaxProvider>(); // Firebird 2, the default
    default: return std::make_unique<TtlSQL92SyntaxProvider>();
    }
}

// A nested list is searched to its end before the next sibling is looked at: for a list holding
// (SELECT A) followed by SELECT B the result is A. Null items and items of other kinds are passed
// over. The result still belongs to the statement and is gone once that is parsed anew or freed.
TSQLSubQuerySelectExpression* FindFirstSelectExpression(TSQLSubQueryExpressions* expression)
{
    if (expression == nullptr)
        return nullptr;
    for (int i = 0; i < expression->Count(); ++i) {
        TSQLSubQueryExpression* item = expression->Items(i);
        if (item == nullptr)
            continue;
        if (item->InheritsFrom(TSQLSubQuerySelectExpression::Class))
            return static_cast<TSQLSubQuerySelectExpression*>(item);
        if (item->InheritsFrom(TSQLSubQueryExpressions::Class))
            if (auto* found = FindFirstSelectExpression(static_cast<TSQLSubQueryExpressions*>(item)))
                return found;
    }
    return nullptr;
}

// The control shows the column on the left, so a comparison with the column on the right has to be
// mirrored: 5 < Age has the operator "<" and fieldOnRight set, and gives Greater, that is Age > 5.
// The operator text must match a row exactly. When none matches, op is left as it was.
bool FilterOperatorFromSQL(const std::string& operatorText, bool fieldOnRight, TFilterOperator& op)
{
    struct TRow {
        const char* Text;
        TFilterOperator Left, Right;
    };
    // Left is the operator for a column on the left and Right the one for a column on the right;
    // equality and inequality read the same both ways, so their two entries agree.
    static const TRow rows[] = {
        {"=", TFilterOperator::Equal, TFilterOperator::Equal},
        {"<>", TFilterOperator::NotEqual, TFilterOperator::NotEqual},
        {"!=", TFilterOperator::NotEqual, TFilterOperator::NotEqual},
        {">", TFilterOperator::Greater, TFilterOperator::Less},
        {">=", TFilterOperator::GreaterEqual, TFilterOperator::LessEqual},
        {"<", TFilterOperator::Less, TFilterOperator::Greater},
        {"<=", TFilterOperator::LessEqual, TFilterOperator::GreaterEqual},
    };
    for (const TRow& row : rows)
        if (operatorText == row.Text) {
            op = fieldOnRight ? row.Right : row.Left;
            return true;
        }
    return false;
}

// ---- the dialog

TfmDataFilterBuilder::TfmDataFilterBuilder(QWidget* parent) : TfmBaseDialog(parent)
{
    setObjectName("fmDataFilterBuilder");
    setWindowTitle(T("sDataFilterBuilderCaption", "Data Filter Builder"));
    resize(733, 470 + paButtons()->height());
    // The buttons stand in a column at the right.
    paButtons()->hide();
    auto* row = new QHBoxLayout(paDialog());
    row->setContentsMargins(0, 0, 0, 0);
    pcPages = new QTabWidget(paDialog());
    pcPages->setObjectName("pcPages");
    tsDesignView = new QWidget;
    tsDesignView->setObjectName("tsDesignView");
    tsSqlView = new QWidget;
    tsSqlView->setObjectName("tsSqlView");
    pcPages->addTab(tsDesignView, T("sDesignView", "Design View"));
    pcPages->addTab(tsSqlView, T("sSqlView", "SQL View"));
    auto* designLayout = new QVBoxLayout(tsDesignView);
    FilterControl = new TFilterControl(tsDesignView);
    // The control knows nothing of SQL dialects and asks the dialog through these two callbacks.
    // Both look at the query builder's objects at the time of the call, so they can be set before
    // any builder exists.
    FilterControl->WriteIdentifier = [this](const std::string& name) { return WriteIdentifier(name); };
    FilterControl->ReadCondition = [this](const std::string& condition) { return ReadCondition(condition); };
    designLayout->addWidget(FilterControl);
    auto* sqlLayout = new QVBoxLayout(tsSqlView);
    SQLEditFrame = new TSQLEditFrame(tsSqlView);
    SQLEditFrame->setObjectName("SQLEditFrame");
    sqlLayout->addWidget(SQLEditFrame);

    auto* column = new QWidget(paDialog());
    column->setObjectName("paFilterButtons");
    column->setFixedWidth(95);
    auto* buttons = new QVBoxLayout(column);
    buttons->setContentsMargins(10, 8, 10, 10);
    aCheckFilter = new QAction(T("sCheckFilter", "Check Filter"), this);
    aCheckFilter->setObjectName("aCheckFilter");
    aClearFilter = new QAction(T("sClearFilter", "Clear Filter"), this);
    aClearFilter->setObjectName("aClearFilter");
    aViewData = new QAction(T("sViewData", "View Data"), this);
    aViewData->setObjectName("aViewData");
    // Each button just triggers its action, so whatever is connected to the action runs the same
    // way whether the button or the action itself sets it off.
    auto button = [column](QAction* action, const char* name) {
        auto* b = new QPushButton(action->text(), column);
        b->setObjectName(name);
        b->setFixedSize(75, 25);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    buCheck = button(aCheckFilter, "buCheck");
    buClear = button(aClearFilter, "buClear");
    buViewData = button(aViewData, "buViewData");
    buViewData->hide();
    bHelp = button(aShowHelp(), "bHelp");
    buttons->addStretch(1);
    buttons->addWidget(buCheck);
    buttons->addWidget(buClear);
    buttons->addSpacing(20);
    // OK is not the default button: Enter in the editors does not close the dialog.
    bOk()->setDefault(false);
    bOk()->setAutoDefault(false);
    bOk()->setFixedSize(75, 25);
    bCancel()->setFixedSize(75, 25);
    bCancel()->setAutoDefault(false);
    buttons->addWidget(bOk());
    buttons->addWidget(bCancel());
    buttons->addWidget(bHelp);
    row->addWidget(pcPages, 1);
    row->addWidget(column);

    connect(aCheckFilter, &QAction::triggered, this, [this]() { aCheckFilterExecute(); });
    connect(aClearFilter, &QAction::triggered, this, [this]() { aClearFilterExecute(); });
    // Qt reports the change after the tab has already switched, while SetActivePage needs the old
    // page to be current and may refuse. With page 0 in view and tab 1 clicked, index is 1: the
    // tab goes back to 0 with the guard up, then SetActivePage converts the content and moves to
    // 1, or leaves the user on 0.
    connect(pcPages, &QTabWidget::currentChanged, this, [this](int index) {
        if (FSwitching || index == FCurrentPage)
            return;
        // The page is fetched before the index is put back, because afterwards the current widget
        // is the old page again.
        QWidget* page = pcPages->widget(index);
        // Undo the tab bar's switch first: SetActivePage decides.
        FSwitching = true;
        pcPages->setCurrentIndex(FCurrentPage);
        FSwitching = false;
        SetActivePage(page);
    });
    pcPages->setCurrentWidget(tsDesignView);
}

// Execute has normally freed the builder by now; this covers a builder created by calling
// CreateQueryBuilder directly, and does nothing if none is left.
TfmDataFilterBuilder::~TfmDataFilterBuilder() { FreeQueryBuilder(); }

void TfmDataFilterBuilder::InitializeForm()
{
    TfmBaseDialog::InitializeForm();
    SetHelpContext(this, 103);
}

bool TfmDataFilterBuilder::EditFilter(TCoreDatabase& database, TCoreNamedItem& table, std::string& filter)
{
    TfmDataFilterBuilder dialog;
    return dialog.Execute(database, table, filter);
}

// The order matters: the database has to be known before the builder is created, as its server
// kind picks the dialect, and the column names must be listed before the filter is loaded, as
// criteria refer to them by position. The caller's filter is written only after OK.
bool TfmDataFilterBuilder::Execute(TCoreDatabase& database, TCoreNamedItem& table, std::string& filter)
{
    FillFilterFieldsOf(database, table);
    // Frees the builder on each way out, by exception too. It runs after GetFilterText has
    // returned, which matters because the criteria need the builder to write column names in the
    // dialect.
    struct TFree {
        TfmDataFilterBuilder* Self;
        ~TFree() { Self->FreeQueryBuilder(); }
    } freeAtEnd{this};
    CreateQueryBuilder();
    try {
        LoadFilter(filter);
    } catch (const std::exception&) {
        // Shown as typed; the user sees why only when asking for the design.
        FSwitching = true;
        // The guard is up so that the tab handler does not pass this switch on to SetActivePage,
        // which would fill the editor from the criteria that the failed load has just cleared.
        // FCurrentPage then has to be set by hand.
        pcPages->setCurrentWidget(tsSqlView);
        FCurrentPage = pcPages->currentIndex();
        FSwitching = false;
        SQLEditFrame->seSQLEdit()->setText(Q(filter));
    }
    if (ExecModal(*this) != QDialog::Accepted)
        return false;
    // Reached only after OK, and the text is taken as it stands: a condition on the SQL page is
    // not parsed again, so a filter the designer cannot show can still be kept.
    filter = GetFilterText();
    return true;
}

// Keeps plain pointers to the database and the table, so both must outlive the dialog's use of
// them.
void TfmDataFilterBuilder::FillFilterFieldsOf(TCoreDatabase& database, TCoreNamedItem& table)
{
    FDatabase = &database;
    FTable = &table;
    // Indexed by the server kind, so the order of the entries is fixed: kind 3 gives sqlOracle and
    // kind 10 sqlFirebird2. A kind outside 0 to 10 gets sqlStandard; extend the range check below
    // together with the table.
    static const TSQLDialect dialects[] = {sqlStandard, sqlMSSQL2K, sqlMSSQL2K, sqlOracle, sqlInterbase75, sqlMySQL5,
                                           sqlPostgreSQL, sqlStandard, sqlStandard, sqlDB2, sqlFirebird2};
    const int kind = database.ServerKind;
    SQLEditFrame->SetSQLDialect(kind >= 0 && kind <= 10 ? dialects[kind] : sqlStandard);
    FillFilterFields();
}

// Criteria store a column as its position in this list, so refilling it with other columns changes
// what existing criteria refer to. Load the filter after filling, not before.
void TfmDataFilterBuilder::FillFilterFields()
{
    FilterControl->ClearItems();
    SQLEditFrame->AutoCompleteItems.clear();
    // The cast gives null both for no table and for an object that has no fields to offer. The
    // lists then stay empty, and a new condition can be entered as SQL text only.
    auto* source = dynamic_cast<ICoreFieldsSource*>(FTable);
    if (source == nullptr)
        return;
    TCoreFields& fields = source->GetFields();
    // Columns nobody has read yet are read by name; a list already filled is taken as it is.
    if (!fields.Loaded() && !fields.NamesLoaded() && fields.Count() == 0)
        fields.RefreshNames();
    for (TCoreField* field : fields) {
        FilterControl->AddItem(field->Name);
        SQLEditFrame->AutoCompleteItems << Q(field->Name);
    }
}

// Any earlier builder is freed first, so a repeated call keeps the starts and stops of the core in
// balance.
void TfmDataFilterBuilder::CreateQueryBuilder()
{
    FreeQueryBuilder();
    // The parser's core lives while the builder does (starts are counted).
    StartQueryBuilderCore();
    RegisterDialects();
    FCoreStarted = true;
    // Without a database the kind is 0, as the dialog can be used before one is set.
    FSyntaxProvider = TQBHelper::CreateFilterSyntaxProvider(FDatabase != nullptr ? FDatabase->ServerKind : 0);
    FQueryBuilder = std::make_unique<TtlQueryBuilder>();
    FQueryBuilder->SetWorkOffline(true);
    // The builder gets a pointer it does not share ownership of; FSyntaxProvider holds the object,
    // and FreeQueryBuilder detaches it before deleting it.
    FQueryBuilder->SetSyntaxProvider(FSyntaxProvider.get());
}

// Takes things down in a fixed order: the builder lets go of the provider, then the provider and
// the builder are deleted, and the core they rely on is stopped last. Each step checks or resets
// its own state, so a second call changes nothing.
void TfmDataFilterBuilder::FreeQueryBuilder()
{
    if (FQueryBuilder != nullptr)
        FQueryBuilder->SetSyntaxProvider(nullptr);
    FSyntaxProvider.reset();
    FQueryBuilder.reset();
    if (FCoreStarted) {
        FCoreStarted = false;
        StopDialects();
        StopQueryBuilderCore();
    }
}

// Without a builder the name comes back unchanged. The result is used both for writing conditions
// and for recognizing columns in IndexOfFilterField, so the two agree on how a name is quoted.
std::string TfmDataFilterBuilder::WriteIdentifier(const std::string& name) const
{
    if (FQueryBuilder == nullptr || FSyntaxProvider == nullptr)
        return name;
    // The column's name as the catalog gives it, written as the dialect's own SQL writes it.
    TtlBaseSQLContext& context = FQueryBuilder->SQLContext();
    std::unique_ptr<TastTokenIdentifier> identifier = TastTokenIdentifier::CreateWith(&context, true, Utf8ToUtf16(name));
    return Utf16ToUtf8(NodeToSQLText(*identifier, context.SQLBuilderPlain()));
}

// Tells the control two things about a piece of SQL: whether it holds AND or OR as a word, and
// whether text put after it on the same line would be lost. For "Age > 5 -- adults" the probe word
// ends up inside the comment, is not found as a token, and EatsRestOfLine becomes true. Without a
// provider the default shape is returned.
TConditionShape TfmDataFilterBuilder::ReadCondition(const std::string& condition) const
{
    TConditionShape shape;
    if (FSyntaxProvider == nullptr)
        return shape;
    const std::u16string text = Utf8ToUtf16(condition);
    std::unique_ptr<TtlBaseScanner> scanner = FSyntaxProvider->CreateScanner();
    // A word after the condition on the same line that the scanner does not see was taken into
    // a comment (or an unclosed quote).
    static constexpr std::u16string_view kProbe = u"orvex_probe";
    scanner->SetText(text + u' ' + std::u16string(kProbe));
    shape.HasLogicalWord = false;
    bool probeSeen = false;
    for (int i = 0; i < scanner->GetTokenCount(); ++i) {
        const TtlToken& token = scanner->GetToken(i);
        if (token.Kind == 0)
            break;
        const std::u16string word = QBLower(token.Text);
        // The whole token has to be the word, so a column named brand does not count. The AND of
        // BETWEEN 1 AND 2 does count; that merely leads to brackets which leave the meaning alone.
        if (word == u"and" || word == u"or")
            shape.HasLogicalWord = true;
        // Assigned anew for each token, so what remains is the verdict on the last one seen. The
        // probe has to be the last but one token, with just the closing token after it; the same
        // word earlier in the condition is therefore not mistaken for it.
        probeSeen = token.Text == kProbe && i + 2 == scanner->GetTokenCount();
    }
    shape.EatsRestOfLine = !probeSeen;
    return shape;
}

// Exact names are tried on all columns first, so a column really called that wins over one that
// merely is written that way when quoted. Where the dialect uses double quotes, "Order Date" with
// its quotes finds the column Order Date in the second pass. The comparison minds upper and lower
// case; -1 means no such column.
int TfmDataFilterBuilder::IndexOfFilterField(const std::string& fieldName) const
{
    const auto& names = FilterControl->FieldNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == fieldName)
            return static_cast<int>(i);
    // A name the dialect writes quoted is the same column.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (WriteIdentifier(names[i]) != names[i] && WriteIdentifier(names[i]) == fieldName)
            return static_cast<int>(i);
    return -1;
}

// Needs a live builder. The text is written anew from the syntax tree, so its spacing may differ
// from what the user typed.
std::string TfmDataFilterBuilder::NodeText(TastNode& node) const
{
    return TrimRight(NodeToSQLText(node, FQueryBuilder->SQLContext().SQLBuilderPlain()));
}

// False means there was nothing to parse, which the caller treats as a filter without criteria. A
// parser failure is raised again with a message meant for the user.
bool TfmDataFilterBuilder::ParseFilterText(const std::string& text)
{
    if (text.empty())
        return false;
    try {
        // The parser takes whole statements, so the condition is put behind a SELECT with an empty
        // FROM. Text that goes on with further clauses, such as "Age > 1 order by Age", can get
        // through here too, which is why LoadFilter checks the shape of the result.
        FQueryBuilder->SetSQL(Utf8ToUtf16("select * from where " + text));
    } catch (const std::exception& e) {
        throw Exception(FormatNamedString("sFilterParseError",
                                          "Designer can't visualize the filter condition.\r\nParser error: %s",
                                          std::string(e.what())));
    }
    return true;
}

void TfmDataFilterBuilder::LoadFilter(const std::string& text)
{
    // Holds back redrawing while the criteria are replaced. The guard object below ends the update
    // on every exit, by exception too, so the tree is drawn once and shows the final state.
    FilterControl->BeginUpdate();
    struct TEnd {
        TFilterControl* Control;
        ~TEnd() { Control->EndUpdate(); }
    } endAtExit{FilterControl};
    FilterControl->Root().Clear();
    FilterControl->Root().BoolOperator = TFilterBoolOperator::And;
    if (!ParseFilterText(text))
        return;
    TSQLSelectStatement* statement = FQueryBuilder->GetSQLStatement();
    if (statement == nullptr)
        return;
    TSQLSubQuerySelectExpression* block = FindFirstSelectExpression(statement);
    if (block == nullptr)
        return;
    // Only a lone block with a WHERE is a condition: anything more would be lost on OK.
    const bool single = statement->Count() == 1 && statement->Items(0) == block && statement->OrderBy() == nullptr &&
                        statement->With() == nullptr && block->GroupBy() == nullptr && block->Having() == nullptr &&
                        block->OrderBy() == nullptr;
    // Text like "Age > 1 group by Age" parses but has more than a condition in it, and the
    // criteria have no place for the rest.
    if (!single || block->Where() == nullptr)
        throw Exception(UnsupportedMessage());
    const std::string whole = NodeText(*statement);
    const std::string where = NodeText(*block->Where());
    // The statement's text has to end with the condition's text. With Age > 1 LIMIT 5 in a dialect
    // that knows LIMIT, the whole ends in LIMIT 5 and not in Age > 1, so it is refused. The size
    // is compared first because the subtraction would wrap around if the condition were the longer
    // one.
    if (whole.size() < where.size() || whole.compare(whole.size() - where.size(), where.size(), where) != 0)
        throw Exception(UnsupportedMessage()); // a clause of the dialect's own follows the WHERE
    try {
        AddCriteria(block->Where(), FilterControl->Root(), true);
    } catch (...) {
        // AddCriteria may fail after adding some criteria; half a condition must not stay behind,
        // since OK would then return it as the filter.
        FilterControl->Root().Clear();
        throw;
    }
}

// Walks the condition and rebuilds it as groups and criteria. For a = 1 and (b = 2 or c = 3) the
// root becomes AND with the criterion a and an OR group of b and c. isRoot is true just for the
// outermost node, which may set the operator of the given list instead of adding a group to it.
void TfmDataFilterBuilder::AddCriteria(TastNode* node, TFilterCriteriaList& list, bool isRoot)
{
    if (node == nullptr)
        return;
    if (node->InheritsFrom(TSQLExpressionBrackets::Class)) {
        // Brackets are not stored, as the control writes its own around groups. Passing false
        // makes (a = 1 or b = 2) an OR group inside an AND root.
        AddCriteria(static_cast<TSQLExpressionBrackets*>(node)->Operand(), list, false);
        return;
    }
    const bool isOr = node->InheritsFrom(TSQLExpressionOr::Class);
    if (isOr || node->InheritsFrom(TSQLExpressionAnd::Class)) {
        auto* collection = static_cast<TSQLExpressionLogicalCollection*>(node);
        const TFilterBoolOperator op = isOr ? TFilterBoolOperator::Or : TFilterBoolOperator::And;
        // Nested terms get a group of their own, except when there is just one operand: then
        // nothing needs joining and it goes straight into the given list.
        TFilterCriteriaList* target = &list;
        if (isRoot)
            list.BoolOperator = op;
        else if (collection->Count() > 1)
            target = &list.AddList(op);
        for (int i = 0; i < collection->Count(); ++i)
            AddCriteria(collection->Operand(i), *target, false);
        return;
    }
    if (node->InheritsFrom(TSQLExpressionNot::Class)) {
        // A negation becomes a NOT AND group around its operand, so not (a = 1 and b = 2) gives
        // such a group with an AND group inside.
        TFilterCriteriaList& negated = list.AddList(TFilterBoolOperator::NotAnd);
        AddCriteria(static_cast<TSQLExpressionNot*>(node)->Operand(), negated, false);
        return;
    }
    if (node->InheritsFrom(TSQLExpressionOperatorBinary::Class)) {
        auto* binary = static_cast<TSQLExpressionOperatorBinary*>(node);
        const std::string opText = Utf16ToUtf8(binary->OperatorText());
        const std::string left = binary->Operand() != nullptr ? NodeText(*binary->Operand()) : std::string();
        const std::string right = binary->RightOperand() != nullptr ? NodeText(*binary->RightOperand()) : std::string();
        TFilterOperator op{};
        // The left side is tried first, so in A = B with both being columns, A is the column and B
        // the value. For 5 < Age the left side is no column, so Age is taken from the right, 5
        // becomes the value and the operator is mirrored.
        int field = IndexOfFilterField(left);
        std::string value = right;
        bool onRight = false;
        if (field < 0) {
            field = IndexOfFilterField(right);
            value = left;
            onRight = true;
        }
        // A comparison with no listed column on either side, such as upper(Name) = 'X', makes the
        // whole filter one the designer refuses.
        if (field < 0)
            throw Exception(UnsupportedMessage());
        if (FilterOperatorFromSQL(opText, onRight, op)) {
            list.AddCriterion(field, op, value, value);
            return;
        }
        // An operator the control has none for stays a whole condition, as written.
    }
    // LIKE, IN, BETWEEN, IS NULL and the rest stay whole conditions, as written.
    const std::string text = NodeText(*node);
    // Index -1 marks a criterion that is a complete piece of SQL: its value is written out as it
    // is and its operator is ignored.
    list.AddCriterion(-1, TFilterOperator::Equal, text, text);
}

std::string TfmDataFilterBuilder::EditorText() const { return SQLEditFrame->seSQLEdit()->text().toStdString(); }

// Reads the page in view, because the other one may be out of date until the next switch.
std::string TfmDataFilterBuilder::GetFilterText() const
{
    if (pcPages->currentWidget() == tsSqlView)
        return TrimTrailing(EditorText());
    return FilterControl->FilterText();
}

// Converts the content before showing the page. Going to the SQL page just writes the criteria
// out; going to the design page has to parse the text, and when that fails the user stays on the
// SQL page with the text untouched.
bool TfmDataFilterBuilder::SetActivePage(QWidget* page)
{
    if (page == pcPages->currentWidget())
        return true;
    if (page == tsSqlView) {
        SQLEditFrame->seSQLEdit()->setText(Q(FilterControl->FilterText()));
    } else {
        try {
            LoadFilter(EditorText());
        } catch (const std::exception& e) {
            ShowError(e.what());
            return false;
        }
    }
    // setCurrentWidget sends currentChanged at once; the guard keeps the tab handler from undoing
    // this switch.
    FSwitching = true;
    pcPages->setCurrentWidget(page);
    FCurrentPage = pcPages->currentIndex();
    FSwitching = false;
    return true;
}

void TfmDataFilterBuilder::aCheckFilterExecute()
{
    if (FDatabase == nullptr || FTable == nullptr)
        return;
    std::string sql = "select count(*) from " + FTable->GetQualifiedName(true);
    // An empty filter adds no WHERE, so the check then counts all rows of the table.
    const std::string filter = GetFilterText();
    if (!filter.empty())
        sql += " where " + filter;
    std::string message;
    bool found = false;
    std::int64_t count = 0;
    try {
        // Both helper objects live inside the try block, so on failure the data set is closed and
        // the cursor restored before the error box opens.
        TWaitCursor cursor;
        TDataSet& data = FDatabase->OpenQuery(sql, 0);
        struct TClose {
            TDataSet& Data;
            ~TClose() { Data.Close(); }
        } closeAtEnd{data};
        if (!data.Eof()) {
            found = true;
            // Drivers may return a count as an integer, a floating-point number or something else.
            // The last kind goes through text, and text that is no number raises an exception that
            // ends in the error box below.
            const TVariant value = data.GetValue(0);
            if (const auto* i = std::get_if<std::int64_t>(&value))
                count = *i;
            else if (const auto* d = std::get_if<double>(&value))
                count = static_cast<std::int64_t>(*d);
            else
                count = std::stoll(VariantToText(value));
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
        return;
    }
    if (!found) {
        ShowError(GetNamedString("sFilterError", "Unable to check the filter!"));
        return;
    }
    ShowInfo(FormatNamedString("sFilterSuccessfullyApplied",
                               "The filter has been successfully applied: %d records filtered.", count));
}

// Empties both pages, so that the old filter does not come back from the other one on the next
// switch.
void TfmDataFilterBuilder::aClearFilterExecute()
{
    FilterControl->Clear();
    SQLEditFrame->seSQLEdit()->setText(QString());
}

} // namespace orvex
