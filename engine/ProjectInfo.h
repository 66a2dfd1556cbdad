#pragma once
// A migration project: source and destination connections, the tables to copy with their
// column mappings and copy modes, the user scripts around the copy and the data-copy options.
// Every published property is one element of the project file, in the order published here;
// passwords are coded on their way to and from the file (metadata/PasswordCoding.h).
#include "framework/Classes.h"
#include "framework/XMLStorage.h"
#include "metadata/FieldTypes.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(EProjectAssignError, Exception);
// A project file that cannot be read as written: a name that would break the statements it
// reaches, text that is not UTF-8, an element given twice. Names the element and its line.
ORVEX_EXCEPTION(EProjectFileError, Exception);

ORVEX_ENUM(TDataImportMode, dimInsertNew, dimInsertUpdate, dimInsertAll, dimUpdate);

// "Insert New", "Insert or Update", "Insert All", "Update Existing"; other values an empty text.
std::string DataImportModeToStr(TDataImportMode mode);
// The summary texts: as above but "Update" for dimUpdate.
std::string GetDataImportModeText(TDataImportMode mode);
// Case-insensitive inverse of DataImportModeToStr; any other text gives dimInsertNew.
TDataImportMode StrToDataImportMode(std::string_view text);
// The four DataImportModeToStr texts in mode order (the list is replaced).
void GetDataImportModeNames(TStringList& names);

// Source connection kinds of TSourceConnectionInfo.
enum TSourceConnectionKind : int { sckODBC = 0, sckOLEDB = 1, sckMSAccess = 2, sckODBCFileDSN = 3 };

class TSourceConnectionInfo : public TPersistent {
    ORVEX_PERSISTENT(TSourceConnectionInfo, TPersistent)
    std::string ConnectionType;  // "ODBC", "OLEDB", "MSAccess" or "ODBCFileDSN"
    std::string DBName;          // data source, file data source, OLE DB string or Access file
    int ConnectTimeout = 0;      // seconds
    int CommandTimeout = 0;      // seconds
    bool SpecAuth = false;       // the source frame's authentication switch
    std::string AccessUser;
    std::string AccessPwd;
    bool CustomExtract = false;  // only the objects chosen by the masks are read
    bool UseSchemaMask = false;
    bool UseTableMask = false;
    std::string SchemaMask;
    std::string TableMask;
    bool SkipIndices = false;
    bool SkipKeys = false;
    bool SkipForeingKeys = false; // the stored name is spelled so

    // Run time: the wizard has applied the loaded schema mask and isolation level.
    bool SchemaApplied = false;

    // "ODBC" 0, "ODBCFileDSN" 3, "MSAccess" 2 (letter case ignored), anything else 1.
    int GetConnectionKind() const;
    // Writes the text of a kind 0..3; other kinds leave it unchanged.
    void SetConnectionKind(int kind);
    void Assign(const TSourceConnectionInfo& source);
};

class TDestConnectionInfo : public TPersistent {
    ORVEX_PERSISTENT(TDestConnectionInfo, TPersistent)
    std::string Host;
    std::string Port;
    std::string Login;
    std::string Password;
    std::string DBName; // destination database

    virtual void Assign(const TDestConnectionInfo& source);
};

class TMsDestConnectionInfo : public TDestConnectionInfo {
    ORVEX_PERSISTENT(TMsDestConnectionInfo, TDestConnectionInfo)
    bool WinAuth = false; // integrated authentication instead of login and password

    void Assign(const TDestConnectionInfo& source) override;
};

// Target of script mode; never stored.
class TDestSQLScriptInfo {
public:
    std::string FileName;
    bool AddCreateDatabase = false;
    bool AddUseDatabase = false;
    std::string DatabaseName;

    void Assign(const TDestSQLScriptInfo& source) { *this = source; }
};

class TImportField : public TCollectionItem {
    ORVEX_PERSISTENT(TImportField, TCollectionItem)
    std::string SourceField; // empty: the destination column is left out of the copy
    std::string DestField;
    bool KeyField = false;   // the column belongs to the update key

    // Run time: a SQL Server timestamp column, which cannot be written.
    bool IsTimestamp = false;

    void Assign(const TImportField& source);
};

class TImportFieldList : public TCollectionOf<TImportField> {
    ORVEX_PERSISTENT(TImportFieldList, TCollectionOf<TImportField>)
    TImportField& GetItem(int index) const { return (*this)[index]; }
    // First index whose DestField equals the name (case-sensitive); -1 when none.
    int IndexOfDestField(const std::string& name) const;
    void Assign(const TImportFieldList& source);
};

class TImportTable : public TCollectionItem {
    ORVEX_PERSISTENT(TImportTable, TCollectionItem)
    bool Imported = false;               // selected for copying
    std::string SourceTable;             // as the source database names it
    std::string DestTable;               // owner.table
    TDataImportMode DataImportMode = dimInsertNew;
    bool UpdateByPrimaryKey = false;     // key columns from the destination's primary key
    std::string SourceWhereFilter;       // appended to the source query after " WHERE "
    TImportFieldList Fields;

    // Run time: the destination identity column (set by the tables page; empty after loading).
    std::string IdentityField;
    // Run time: why the server would refuse to create the destination table (a limit it
    // breaks); the table is not created and its copy fails with this text.
    std::string DestRefusal;

    void Assign(const TImportTable& source);
};

class TImportTableList : public TCollectionOf<TImportTable> {
    ORVEX_PERSISTENT(TImportTableList, TCollectionOf<TImportTable>)
    // Run time: the wizard's tables page has applied the list to its rows.
    bool DataOnlyPrepared = false;

    TImportTable& GetItem(int index) const { return (*this)[index]; }
    // First item whose DestTable equals the name (case-sensitive); null when none.
    TImportTable* FindByDestTable(const std::string& name) const;
    void Assign(const TImportTableList& source);
    // The tables a run copies, in list order: those with Imported set (a table the user left
    // unselected stays in the project but is not copied, counted or given a task).
    std::vector<TImportTable*> CopiedTables() const;
};

class TUserDBScripts : public TPersistent {
    ORVEX_PERSISTENT(TUserDBScripts, TPersistent)
    TStringList BeforeImport;
    bool AbortOnError = false;
    TStringList AfterImport;

    void Assign(const TUserDBScripts& source);
};

class TUserScripts : public TPersistent {
    ORVEX_PERSISTENT(TUserScripts, TPersistent)
    TUserDBScripts SourceDB;
    TUserDBScripts DestDB;

    void Assign(const TUserScripts& source);
};

class TImportDataOptions : public TPersistent {
    ORVEX_PERSISTENT(TImportDataOptions, TPersistent)
    bool SourceDBUseTransaction = false;
    TTransactionIsolationLevel SourceDBIsolationLevel = tilDefault;
    std::string SourceDBCharset;          // encoding name of the source text
    bool RaiseErrorOnInvalidChars = false;
    bool SourceDBForwardCursor = false;
    int RecordsInBlock = 0;               // 0: one row per block
    bool CommitBlock = false;
    int CommitBlockCount = 0;             // 0: commit only at the end of each table
    bool TrimTrailingSpaces = false;
    bool ExtractPicturesFromOleObjects = false;
    bool UseSQLLogFile = false;
    bool SQLLogFailedOnly = true;
    std::string SQLLogFileName;
    bool CommentBlocks = false;           // script mode: a comment before each block
    bool RollbackOnError = false;         // one destination transaction, a savepoint per block

    virtual void Assign(const TImportDataOptions& source);
};

class TMsImportDataOptions : public TImportDataOptions {
    ORVEX_PERSISTENT(TMsImportDataOptions, TImportDataOptions)
};

class TProjectInfo : public TXMLStorage {
    ORVEX_PERSISTENT(TProjectInfo, TXMLStorage)
    TProjectInfo();
    ~TProjectInfo() override;

    TSourceConnectionInfo& SourceDatabase() const { return *FSourceDatabase; }
    TDestConnectionInfo& DestinationDatabase() const { return *FDestinationDatabase; }
    TImportTableList& ImportTableList() const { return *FImportTableList; }
    TUserScripts& UserScripts() const { return *FUserScripts; }
    TImportDataOptions& DataOptions() const { return *FDataOptions; }

    // Assigning copies into the owned objects.
    void SetSourceDatabase(const TSourceConnectionInfo& value) { FSourceDatabase->Assign(value); }
    void SetDestinationDatabase(const TDestConnectionInfo& value) { FDestinationDatabase->Assign(value); }
    void SetImportTableList(const TImportTableList& value) { FImportTableList->Assign(value); }
    void SetDataOptions(const TImportDataOptions& value) { FDataOptions->Assign(value); }

    // Run time, never stored: the database script the wizard generated (the head of the script
    // file in script mode), whether the run writes a script file, and its target.
    TStringList PreparedScript;
    // Run time, never stored: statements a script runs after every table's rows (foreign keys
    // that the rows of their own or a later table would break while they are copied).
    TStringList CompletionScript;
    bool ScriptMode = false;
    TDestSQLScriptInfo& ScriptTarget() const { return *FScriptTarget; }

    // The source DBName is set: the project can run. A project saved for a script file has no
    // destination (the script road never asks for one), so the destination is not part of it.
    virtual bool IsComplete() const;
    // The destination Host and DBName are both set: an online run can connect.
    bool HasDestination() const;

    // What the last load read differently from what the file says, one ready text per finding
    // with its element and line: elements it did not read, columns left out of the copy for
    // want of a source column. Values that did not convert are in SkippedDetails.
    const std::vector<std::string>& LoadWarnings() const { return FLoadWarnings; }

protected:
    // The parts a project class makes: the SQL Server project gives its own variants.
    struct TParts {
        std::unique_ptr<TDestConnectionInfo> DestinationDatabase;
        std::unique_ptr<TImportDataOptions> DataOptions;
        std::unique_ptr<TDestSQLScriptInfo> ScriptTarget;
    };
    explicit TProjectInfo(TParts parts);

    void BeforeLoad() override;
    void AfterLoad(TXMLReader& reader) override;

private:
    void InstallValueHooks();
    void CheckReadName(const TPersistent& instance, const std::string& name, const std::string& value) const;

    std::unique_ptr<TSourceConnectionInfo> FSourceDatabase;
    std::unique_ptr<TDestConnectionInfo> FDestinationDatabase;
    std::unique_ptr<TDestSQLScriptInfo> FScriptTarget;
    std::unique_ptr<TImportTableList> FImportTableList;
    std::unique_ptr<TUserScripts> FUserScripts;
    std::unique_ptr<TImportDataOptions> FDataOptions;

    // Sealed values as read, by object and property: an unchanged password is written back
    // in the same sealed form, so saving an untouched project reproduces its file.
    std::map<std::pair<const TPersistent*, std::string>, std::pair<std::string, std::string>> FSealedAsRead;
    std::vector<std::string> FLoadWarnings;
};

// Raises EPasswordNotDecoded, naming the connection, when a password of the project (source
// password, destination password, or one inside a connection string) could not be decoded on
// this computer: the user has to enter it again. Call before connecting.
void CheckProjectPasswords(const TProjectInfo& project);

class TMsProjectInfo : public TProjectInfo {
    ORVEX_PERSISTENT(TMsProjectInfo, TProjectInfo)
    TMsProjectInfo();

    TMsDestConnectionInfo& MsDestinationDatabase() const
    {
        return static_cast<TMsDestConnectionInfo&>(DestinationDatabase());
    }
};

} // namespace orvex
