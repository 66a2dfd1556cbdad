#pragma once
// The import engine for a SQL Server destination: T-SQL literals, "SET XACT_ABORT OFF" before
// the copy, savepoints, identity inserts, "GO" separators in script files, and the temporary
// tables through which data-only runs insert new rows or update existing ones.
#include "engine/ImportEngine.h"

namespace orvex {

class TMsImportEngine : public TBaseImportEngine {
public:
    TMsImportEngine();
    ~TMsImportEngine() override;

    // The destination table has an identity column (asked of the server).
    bool HasIdentityColumn(const TImportTable& table);

protected:
    std::unique_ptr<TBaseInsertFormatter> CreateFormatter() override;
    void PrepareScriptBlock(std::string& block) override;
    bool ScriptBlocksUnchanged() const override { return true; }
    void FillTemporaryTable(const TImportTable& table, TTemporaryTable& temporary) override;
    std::int64_t ExecuteOnDestination(const std::string& block) override;
    void SetSavepoint() override;
    void RollbackToSavepoint() override;
    std::string GetPrepareText() override;
    std::string GetScriptHeader() override;
    std::string GetCompletionText() override;
    std::string GetInsertTail(const TImportTable& table, const TTemporaryTable* temporary) override;
    std::string GetBeginTransactionText() override;
    std::string GetCommitText() override;
    std::string GetRollbackText() override;
    std::string GetBatchSeparator() override;
    void OnBeforeRead() override;
    void OnAfterRead() override;
    std::string QuoteDestName(std::string_view name) const override;
    std::string QuoteDestField(std::string_view name) const override;

    // "hhnnsszzz" of the temporary table's name.
    virtual std::string TemporaryStamp() const;

private:
    void SwitchIdentityInsert(bool on);
};

} // namespace orvex
