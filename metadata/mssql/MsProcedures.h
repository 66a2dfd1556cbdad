#pragma once
// Stored procedures of a SQL Server database: numbered groups (name;1, name;2 ...), the stored
// definition read in pieces, parameters with their defaults (from the catalog, or from the
// procedure header where the catalog keeps none), assembly procedures, and the create, alter,
// drop and description scripts. Also the pieces functions share with them.
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsOptions.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvex {

class TMSProcedure;

// ---- shared by procedures and functions --------------------------------------------------
// Fills the catalog facts every routine parameter has: name, column id, description (2000 and
// later), the type from typename, size from prec and scale; on 2005 and later a size of 0
// takes the byte length (half of it for national character types).
void MsLoadArgumentRow(TMSArgument& argument, TDataSet& row, int version);
// The EXECUTE AS kind of an assembly module from execute_as_principal_id (-2 owner, another
// non-zero value a user, 0 or none the caller).
TMSExecContext MsExecContextFromPrincipalId(std::int64_t id);
// The extended-property levels of a routine's parameter.
std::string MsArgumentLevels(const TMSBaseItem& routine, std::string_view routineKind, const std::string& routineName,
                             const std::string& argumentName);
// The description statement of a parameter whose description changed (empty when none is due).
std::string MsArgumentCommentChangeSQL(const TMSArgument& argument, const std::string& levels, bool isNew);
std::string MsArgumentCommentCreateSQL(const TMSArgument& argument, const std::string& levels);
// "text" without trailing white space and without a final "\r\nGO" (any case).
std::string MsCutTrailingGO(std::string_view text);

// ---- parameters --------------------------------------------------------------------------
class TMSSPArgument : public TMSArgument {
public:
    using TMSArgument::TMSArgument;

    void Assign(const TMSArgument& source) override;
    std::string GetDeclaration() const override;
    // The description change of this parameter under procedure procName (2000 and later).
    std::string GetCommentSQL(const std::string& procName, bool isNew) const override;
    std::string GetCreateCommentSQL() const override;
    // Only parameters of a procedure numbered 1 carry descriptions.
    void SetComment(const std::string& value) override;

    bool GetIsOutput() const { return FIsOutput; }
    void SetIsOutput(bool value);
    bool GetIsVarying() const { return FIsVarying; }
    void SetIsVarying(bool value);
    TMSProcedure* GetProcedure() const;

private:
    bool FIsOutput = false;
    bool FIsVarying = false;
};

class TMSSPArguments : public TMSArguments {
public:
    explicit TMSSPArguments(TMSProcedure* procedure);
    TMSSPArgument* GetItem(int index) const { return static_cast<TMSSPArgument*>(TMSArguments::GetItem(index)); }
    TMSSPArgument* Add() { return static_cast<TMSSPArgument*>(TMSArguments::Add()); }
    // "name declaration" of every argument, joined by ",\r\n".
    std::string GetDeclarationText() const;
};

// ---- procedure ---------------------------------------------------------------------------
class TMSProcedure : public TMSItemWDef {
public:
    // What is granted or denied on the object, as statements.
    std::string GetGrantsSQL() const;
    explicit TMSProcedure(TMetaNamedItemCollection* collection);
    ~TMSProcedure() override;

    TMSSPArguments& Arguments() const { return *FArguments; }
    const std::string& GetBody() const { return FBody; }
    void SetBody(const std::string& value);
    bool GetIsEncryption() const { return FIsEncryption; }
    void SetIsEncryption(bool value) { SetMarked(FIsEncryption, value, 1); }
    bool GetIsForReplication() const { return FIsForReplication; }
    void SetIsForReplication(bool value) { SetMarked(FIsForReplication, value, 1); }
    bool GetIsRecompile() const { return FIsRecompile; }
    void SetIsRecompile(bool value) { SetMarked(FIsRecompile, value, 1); }
    std::uint16_t GetNumber() const { return FNumber; }
    void SetNumber(std::uint16_t value) { SetMarked(FNumber, value, 1); }
    // Copies the list unless it is this procedure's own or equals it (names not compared).
    void SetArguments(const TMSSPArguments& value);
    void SetDef(const std::string& value) override;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void Load() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetDependenciesSQL() const override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;
    // Refuses to drop a later group member alone before anything is recorded.
    void BeforeDestruction() override;

    // Def with its GO, or the CREATE PROCEDURE text built from the parts.
    std::string GetCreateText();
    // The default written in the header for a parameter; empty when none.
    std::string GetArgumentDefault(const std::string& argumentName);
    void ParseHeader();
    void BuildAssemblyDef();
    // Loads one parameter row of the catalog.
    void LoadArgumentRow(TDataSet& row);
    // Appends a further piece of the stored definition (not to an encrypted procedure).
    void AppendDefPiece(const std::string& text);

    bool IsAssembly = false;
    std::string AssemblyName, AssemblyClass, AssemblyMethod;
    TMSExecContext ExecAs = msecCaller;
    std::string ExecAsUser;
    int ObjectId = 0;

private:
    // Raises the error of dropping a later member while the group's first one stays.
    void CheckDroppedAlone(const std::string& name) const;

    std::unique_ptr<TMSSPArguments> FArguments;
    std::string FBody;
    bool FIsEncryption = false;
    bool FIsForReplication = false;
    bool FIsRecompile = false;
    std::uint16_t FNumber = 1;
    std::string FHeader, FHeaderLower;
};

class TMSProcedures : public TMSBaseObjCollection {
public:
    explicit TMSProcedures(TMetaPersistent* owner)
        : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSProcedure>()) {}

    TMSProcedure* GetItem(int index) const { return static_cast<TMSProcedure*>(TMSBaseObjCollection::GetItem(index)); }
    TMSProcedure* Add() { return static_cast<TMSProcedure*>(TMSBaseObjCollection::Add()); }
    // "name" or "name;N" (the number after the semicolon); the owner "dbo" when none is given.
    TMetaNamedItem* Find(const std::string& name, const std::string& owner, bool ignoreCase) const override;
    TMSProcedure* FindProcedure(const std::string& name, const std::string& owner = "") const
    {
        return static_cast<TMSProcedure*>(Find(name, owner, true));
    }
    void Assign(const TMetaCollection& source) override;
    void LoadItems() override;
    void LoadRow(TDataSet& row, bool namesOnly) override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;

    TMSProcedure* MergeProcedure(int position, const std::string& name, int number, const std::string& owner);
    TMSProcedure* FindByNameOwnerNumber(const std::string& name, const std::string& owner, int number) const;
    int FindNear(const std::string& name, const std::string& owner, int position, int number) const;
    int Version() const;
};

std::string MsProceduresSQL(int version, const std::string& name, const std::string& owner, int number);
std::string MsProcedureArgumentsSQL(int version, bool allProcedures, const std::string& argName,
                                    const std::string& procName, int number, const std::string& owner);
std::string MsProcedureChunksSQL(int version, bool allProcedures, const std::string& name, const std::string& owner,
                                 int number);
std::string MsBuildProcedureSQL(const std::string& name, const std::string& owner, bool recompile, bool encryption,
                                bool forReplication, int number, const std::string& body,
                                const std::string& parameters);
std::string MsBuildAssemblyProcedureSQL(const std::string& name, const std::string& owner, TMSExecContext execAs,
                                        const std::string& execAsUser, const std::string& method,
                                        const std::string& className, const std::string& assembly,
                                        const std::string& parameters);

TMSProcedures* MsProceduresOf(const TMSDatabase& database);

} // namespace orvex
