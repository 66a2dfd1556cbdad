/*
 * Supplies the T-SQL steps that TBaseImportEngine calls while rows are copied into SQL Server.
 * OnBeforeRead and OnAfterRead bracket the reading of a table and switch identity insert on and
 * off, with FIdentityInsert carrying the decision from the first to the second. FillTemporaryTable
 * does not move any rows: it looks up the destination table, builds a work table from its columns
 * and composes the statements that create, merge, clear and drop it. Table names given as text are
 * split by the same function wherever they are used, so quoting, catalog lookup and work table
 * agree on owner and name.
 */
#include "engine/MsImportEngine.h"
#include "metadata/mssql/MsLiteral.h"

#include "engine/InsertFormatter.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/TableImport.h"
#include "framework/NamedStrings.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "platform/ado/Ado.h"

#include <chrono>
#include <ctime>

namespace orvex {

namespace {

const char* const kSavepoint = "migrate_tr_savepoint";
// The work table and the destination have columns of the same names, so the merge statements need
// an alias for each side to keep the references unambiguous.
const char* const kTempAlias = "temptable1";
const char* const kDestAlias = "desttable1";

void JoinTo(std::string& list, std::string_view separator, std::string_view item)
{
    // The separator goes in front of every item but the first, so a finished list has none at its
    // end: "[Id]" and then "[Name]" give "[Id],[Name]".
    if (!list.empty())
        list += separator;
    list += item;
}

} // namespace

TMsImportEngine::TMsImportEngine() = default;
TMsImportEngine::~TMsImportEngine() = default;

std::unique_ptr<TBaseInsertFormatter> TMsImportEngine::CreateFormatter()
{
    auto formatter = std::make_unique<TMsInsertFormatter>();
    formatter->CheckDates = true;
    return formatter;
}

// Blocks are left as they are, in line with ScriptBlocksUnchanged answering true.
void TMsImportEngine::PrepareScriptBlock(std::string&) {}

std::int64_t TMsImportEngine::ExecuteOnDestination(const std::string& block)
{
    // An empty block counts as zero rows before the destination is looked at, so it succeeds even
    // when no destination is set.
    if (block.empty())
        return 0;
    TMsSqlDatabase* dest = DestDatabase();
    if (!dest)
        throw EImportEngineError(GetNamedString("sNoDestDatabase", "The destination database is not specified!"));
    TAdoCommand command(dest->MsDatabase().Connection());
    command.CommandText = block;
    return command.Execute();
}

// The same savepoint name is used each time. SQL Server allows that, and a rollback to the name
// goes back to the latest save, leaving the transaction itself open.
void TMsImportEngine::SetSavepoint() { ExecuteText(std::string("save transaction ") + kSavepoint); }

void TMsImportEngine::RollbackToSavepoint() { ExecuteText(std::string("rollback transaction ") + kSavepoint); }

// With XACT_ABORT on, a run-time error would roll back the whole transaction, and there would be
// no savepoint left to return to.
std::string TMsImportEngine::GetPrepareText() { return "SET XACT_ABORT OFF"; }

std::string TMsImportEngine::GetScriptHeader() { return kMsScriptLoadNote; }
std::string TMsImportEngine::GetCompletionText() { return {}; }
std::string TMsImportEngine::GetInsertTail(const TImportTable&, const TTemporaryTable*) { return "\r\n"; }
std::string TMsImportEngine::GetBeginTransactionText() { return "BEGIN TRANSACTION"; }
std::string TMsImportEngine::GetCommitText() { return "COMMIT"; }
std::string TMsImportEngine::GetRollbackText() { return "ROLLBACK"; }
std::string TMsImportEngine::GetBatchSeparator() { return "GO"; }

std::string TMsImportEngine::QuoteDestName(std::string_view name) const
{
    // One reading of the name for every statement, the CREATE part's included.
    std::string owner, object;
    SplitMsQualifiedName(name, owner, object);
    // "dbo.Orders" becomes "[dbo].[Orders]"; a name without an owner becomes just "[Orders]".
    return owner.empty() ? BracketMsIdent(object) : BracketMsIdent(owner) + "." + BracketMsIdent(object);
}

std::string TMsImportEngine::QuoteDestField(std::string_view name) const
{
    return BracketMsIdent(CheckedMsNamePart(name));
}

std::string TMsImportEngine::TemporaryStamp() const
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills this local struct, whereas std::localtime would share one static result
    // between threads.
    localtime_r(&seconds, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // Zero padding keeps the stamp at nine digits: 09:05:07 and 42 ms give "090507042".
    return fmt::format("{:02}{:02}{:02}{:03}", local.tm_hour, local.tm_min, local.tm_sec, ms);
}

bool TMsImportEngine::HasIdentityColumn(const TImportTable& table)
{
    TMsSqlDatabase* dest = DestDatabase();
    if (!dest)
        return false;
    std::string owner, namePart;
    SplitMsQualifiedName(table.DestTable, owner, namePart);
    if (owner.empty())
        return false;
    // In syscolumns, status bit 128 marks an identity column, and type 'U' limits the search to
    // user tables. One row is enough for a yes, so only the end-of-rows test is read from the
    // result.
    const std::string sql =
        "select c.name from syscolumns as c left join sysobjects as o on c.id = o.id left join sysusers as u on "
        "o.uid = u.uid where o.type = 'U' and o.name = " +
        MsUnicodeLiteral(namePart) + " and u.name = " + MsUnicodeLiteral(owner) +
        " and c.status & 128 = 128";
    auto rows = dest->MsDatabase().Connection().OpenRecordset(sql);
    return !rows->Eof();
}

void TMsImportEngine::SwitchIdentityInsert(bool on)
{
    // A session can have IDENTITY_INSERT on for one table at a time, so each ON needs its OFF
    // before the next table is switched. In script mode the statement also gets its own batch
    // through the separator.
    std::string text = "SET IDENTITY_INSERT " + QuoteDestName(CurrentTable()->DestTable) + (on ? " ON" : " OFF");
    if (ScriptMode())
        text += "\r\n" + GetBatchSeparator();
    ExecuteText(text);
}

void TMsImportEngine::OnBeforeRead()
{
    TBaseImportEngine::OnBeforeRead();
    const TImportTable& table = *CurrentTable();
    // A data-only run asks the server, since the table is already there; otherwise the import's
    // own description of the table tells whether it has an identity field.
    FIdentityInsert = DataOnly() ? HasIdentityColumn(table) : !table.IdentityField.empty();
    if (FIdentityInsert)
        SwitchIdentityInsert(true);
}

void TMsImportEngine::OnAfterRead()
{
    if (FIdentityInsert) {
        // The flag is cleared before the statement runs, so a failure in the OFF statement does
        // not make a later call send it again.
        FIdentityInsert = false;
        SwitchIdentityInsert(false);
    }
}

void TMsImportEngine::FillTemporaryTable(const TImportTable& table, TTemporaryTable& temporary)
{
    std::string owner, namePart;
    SplitMsQualifiedName(table.DestTable, owner, namePart);
    const std::string temporaryName = "tmp_" + namePart + "_" + TemporaryStamp();
    temporary.Name = QuoteMsObjectName(temporaryName, owner, false);

    TMsSqlDatabase* dest = DestDatabase();
    TMSTable* destTable = dest ? dest->FindMsTable(namePart, owner) : nullptr;
    if (!destTable)
        // Without the table's columns no statement could merge the rows: fail the table
        // rather than count rows that never arrive.
        throw EImportEngineError(FormatNamedString("sDestTableNotFound",
                                                   "Destination table %s not found!", table.DestTable));
    // Columns are read from the server only when the model holds none and was never loaded; a
    // table whose columns are already in the model keeps them.
    if (!destTable->Fields().GetLoaded() && destTable->Fields().Count() == 0 && dest->GetConnected())
        destTable->Fields().Refresh();
    // The name comes from the table that was found, so when DestTable has no owner the statements
    // still use the owner of the match.
    const std::string destName = QuoteMsObjectName(destTable->GetName(), destTable->GetOwner(), false);

    // The work table is made like the destination's columns, by the model's own writer.
    TMSDatabase scratch;
    // The scratch model takes the destination's version, so its table script is written for the
    // same server.
    scratch.ServerVersion = dest->GetServerVersion();
    TMSTable& model = *MsTablesOf(scratch)->Add();
    model.SetName(temporaryName);
    model.SetOwner(owner);

    std::vector<std::string> keyColumns;
    if (table.UpdateByPrimaryKey)
        MsEngine().GetKeyColumns(*destTable, keyColumns);
    std::string columns, selectList, setList;
    // Builds the parallel column lists. With key Id and a further column Name, columns is
    // "[Id],[Name]", selectList is "temptable1.[Id],temptable1.[Name]" and setList is
    // "[Name]=temptable1.[Name]". Fields without a source or without a matching destination column
    // are left out of all three.
    for (int i = 0; i < table.Fields.Count(); ++i) {
        const TImportField& field = table.Fields.GetItem(i);
        if (field.SourceField.empty())
            continue;
        TMSField* destField = destTable->FindField(field.DestField);
        if (!destField)
            continue;
        TMSField* copy = model.Fields().Add();
        copy->Assign(*destField);
        // The copy keeps the column's type but loses what would hinder loading: an identity or
        // computed column refuses explicit values, and a constraint name copied from the
        // destination would clash with the existing one.
        copy->SetIsIdentity(false);
        copy->SetIsRowGuidCol(false);
        copy->StoreKeyFlags(false, false);
        copy->SetIsNotNull(false);
        copy->SetFormula(std::string());
        copy->SetDefaultValue(std::string());
        copy->SetDefaultConstrName(std::string());
        copy->SetDefaultObject(std::string());
        copy->SetRuleObject(std::string());
        copy->SetComment(std::string());
        const std::string column = BracketMsIdent(destField->GetName());
        JoinTo(columns, ",", column);
        JoinTo(selectList, ",", std::string(kTempAlias) + "." + column);
        bool isKey;
        // The key comes either from the destination's primary key, collected before the loop, or
        // from the KeyField flags, collected here as the fields go by.
        if (table.UpdateByPrimaryKey) {
            isKey = false;
            for (const auto& key : keyColumns)
                if (SameObjectName(key, destField->GetName(), false))
                    isKey = true;
        } else {
            isKey = field.KeyField;
            if (isKey)
                keyColumns.push_back(destField->GetName());
        }
        // Key columns stay out of the SET list because they are what the rows are matched on.
        if (!isKey)
            JoinTo(setList, ",\r\n", column + "=" + kTempAlias + "." + column);
    }
    std::string keyList, keyCondition;
    for (const auto& key : keyColumns) {
        const std::string column = BracketMsIdent(key);
        JoinTo(keyList, ",", column);
        JoinTo(keyCondition, " and ",
               std::string(kDestAlias) + "." + column + "=" + kTempAlias + "." + column);
    }

    std::string create = model.GetCreateTableSQL();
    // "GO" is a separator for client tools and not T-SQL, so the server would reject it in a
    // directly executed command. The four characters cut are the line break and the two letters.
    if (create.size() >= 4 && create.compare(create.size() - 4, 4, "\r\nGO") == 0)
        create.resize(create.size() - 4);
    temporary.CreateText = create;
    temporary.InsertNewText = fmt::format("insert into {}({})\r\nselect {} from {} as {}\r\nwhere not exists (select * "
                                          "from {} as {} where {})",
                                          destName, columns, selectList, temporary.Name, kTempAlias, destName,
                                          kDestAlias, keyCondition);
    temporary.UpdateText = fmt::format("update {} set\r\n{}\r\nfrom {} as {}, {} as {}\r\nwhere {}", destName, setList,
                                       destName, kDestAlias, temporary.Name, kTempAlias, keyCondition);
    temporary.DropText = "drop table " + temporary.Name;
    temporary.ClearText = "delete from " + temporary.Name;
    temporary.Columns = columns;
    // Without a key both merge statements would end in an empty where clause, so the table fails
    // here.
    if (keyList.empty())
        throw EImportEngineError(
            GetNamedString("sKeyFieldsNotDefined", "Unable to update data: Key fields are not defined!"));
}

} // namespace orvex

namespace orvex {

void RegisterMsImportEngine(TMsEngine& engine)
{
    // Each call makes a new engine and keeps no reference to it, so the caller has to take
    // ownership.
    engine.Factories().ImportEngine = []() -> TBaseImportEngine* { return new TMsImportEngine(); };
}

} // namespace orvex
