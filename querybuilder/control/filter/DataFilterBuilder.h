#pragma once
// The row-filter designer: a table's row filter (a search condition without the word WHERE)
// edited as criteria ("Design View") or as SQL text ("SQL View"), parsed in the source
// server's dialect by a hidden query model, and checked by counting rows on the source.
#include "framework/ui/BaseForms.h"
#include "querybuilder/control/filter/FilterControl.h"

#include <cstdint>
#include <memory>
#include <string>

class QTabWidget;

namespace orvex {

class TCoreDatabase;
class TCoreNamedItem;
class TSQLEditFrame;
class TastNode;
class TSQLSubQueryExpressions;
class TSQLSubQuerySelectExpression;
class TtlBaseSQLContext;
class TtlBaseSyntaxProvider;
class TtlQueryBuilder;

class TQBHelper {
public:
    // A new syntax provider for the server kind of a source database; kinds whose dialect is
    // not here get SQL-92.
    static std::unique_ptr<TtlBaseSyntaxProvider> CreateFilterSyntaxProvider(std::uint8_t serverKind);
};

// First SELECT block of a statement (depth first), nullptr when none.
TSQLSubQuerySelectExpression* FindFirstSelectExpression(TSQLSubQueryExpressions* expression);

// The control's operator for a comparison operator; false for an operator it has none for.
bool FilterOperatorFromSQL(const std::string& operatorText, bool fieldOnRight, TFilterOperator& op);

class TfmDataFilterBuilder : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmDataFilterBuilder(QWidget* parent = nullptr);
    ~TfmDataFilterBuilder() override;

    // The entry point: true when the user chose OK, and then the filter holds the new condition.
    static bool EditFilter(TCoreDatabase& database, TCoreNamedItem& table, std::string& filter);
    bool Execute(TCoreDatabase& database, TCoreNamedItem& table, std::string& filter);

    // Replaces the criteria by those of a condition; raises with a message when the condition
    // cannot be shown as criteria (nothing is changed then but the criteria being cleared).
    void LoadFilter(const std::string& text);
    std::string GetFilterText() const;
    int IndexOfFilterField(const std::string& fieldName) const;

    // What the dialog's parts do; the tests drive them by these names as a user would.
    void FillFilterFields();
    // Takes the database and table (the editor's dialect follows the server kind), then fills.
    void FillFilterFieldsOf(TCoreDatabase& database, TCoreNamedItem& table);
    void CreateQueryBuilder();
    void FreeQueryBuilder();
    // False when the switch was refused (the error was shown).
    bool SetActivePage(QWidget* page);
    void aCheckFilterExecute();
    void aClearFilterExecute();

    QTabWidget* pcPages;
    QWidget *tsDesignView, *tsSqlView;
    TFilterControl* FilterControl;
    TSQLEditFrame* SQLEditFrame;
    QPushButton *buCheck, *buClear, *buViewData, *bHelp;
    QAction *aCheckFilter, *aClearFilter, *aViewData;

protected:
    void InitializeForm() override;

private:
    bool ParseFilterText(const std::string& text);
    void AddCriteria(TastNode* node, TFilterCriteriaList& list, bool isRoot);
    std::string NodeText(TastNode& node) const;
    std::string WriteIdentifier(const std::string& name) const;
    TConditionShape ReadCondition(const std::string& condition) const;
    std::string EditorText() const;

    TCoreDatabase* FDatabase = nullptr;
    TCoreNamedItem* FTable = nullptr;
    std::unique_ptr<TtlBaseSyntaxProvider> FSyntaxProvider;
    std::unique_ptr<TtlQueryBuilder> FQueryBuilder;
    int FCurrentPage = 0;
    bool FSwitching = false;
    bool FCoreStarted = false;
};

} // namespace orvex
