/*
 * Models a function as one object that owns its parameters, returned columns and returned
 * constraints, and hands out script text built from them. Property setters go through SetMarked,
 * while the row loaders take one catalog row a call: a parameter, a constraint or a constraint
 * column. A constraint reaches its function through the collection that holds it. The free
 * functions at the end take the server version and give the query text that reads functions and
 * their parts.
 */
#pragma once
// User-defined functions of a SQL Server database: scalar, inline and multi-statement table
// functions (and assembly functions from 2005 on), their parameters, return type, the columns
// and constraints of a returned table, and the create, alter, drop and description scripts.
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsProcedures.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TMSUDF;

// Inherits the constructors of TMSArgument, so it is built the same way, and replaces the
// declaration and comment texts with ones for a function.
class TMSUDFArgument : public TMSArgument {
public:
    using TMSArgument::TMSArgument;
    std::string GetDeclaration() const override;
    std::string GetCommentSQL(const std::string& functionName, bool isNew) const override;
    std::string GetCreateCommentSQL() const override;
    TMSUDF* GetFunction() const;
};

class TMSUDFArguments : public TMSArguments {
public:
    explicit TMSUDFArguments(TMSUDF* function);
    // The cast is unchecked, so the collection must hold nothing but TMSUDFArgument objects. Using
    // a plain TMSArgument through the result would be undefined behaviour.
    TMSUDFArgument* GetItem(int index) const { return static_cast<TMSUDFArgument*>(TMSArguments::GetItem(index)); }
    TMSUDFArgument* Add() { return static_cast<TMSUDFArgument*>(TMSArguments::Add()); }
    std::string GetDeclarationText() const;
};

// Kinds of a constraint of a returned table.
enum TMSUDFConstraintKind { mucOther = 0, mucPrimaryKey = 1, mucUnique = 2, mucCheck = 3 };

class TMSUDFConstraints;

class TMSUDFConstraint {
public:
    explicit TMSUDFConstraint(TMSUDFConstraints* collection) : FCollection(collection) {}
    void Assign(const TMSUDFConstraint& source);
    TMSUDF* GetFunction() const;
    const std::string& GetDef() const { return FDef; }
    // Stores a different text, derives the kind from its first words and marks the function.
    void SetDef(const std::string& value);
    // Stores the text as the catalog gives it (no change recorded).
    void LoadDef(const std::string& value, TMSUDFConstraintKind kind);

    std::string Name;
    // A direct write to Kind bypasses SetDef, after which the kind and the text can disagree.
    TMSUDFConstraintKind Kind = mucOther;
    int Id = 0;

private:
    // Not owned, and must outlive the constraint. The implicit copy operations would take this
    // pointer over too, which links the copy to the function of the source.
    TMSUDFConstraints* FCollection;
    std::string FDef;
};

class TMSUDFConstraints {
public:
    explicit TMSUDFConstraints(TMSUDF* function) : FFunction(function) {}
    TMSUDF* GetOwner() const { return FFunction; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // A negative index becomes a huge unsigned value, so at() throws std::out_of_range for it just
    // as for an index past the end. The collection keeps ownership of the result.
    TMSUDFConstraint* GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
    TMSUDFConstraint* Add();
    // Destroys the constraints, so pointers taken earlier from GetItem or Add dangle afterwards.
    void Clear() { FItems.clear(); }
    void Assign(const TMSUDFConstraints& source);
    // Exact comparison; -1 when absent.
    int IndexOfName(const std::string& name) const;

private:
    TMSUDF* FFunction;
    // Each constraint has its own allocation, so its address stays the same while the vector
    // grows. The unique pointers also make the collection non-copyable; contents are transferred
    // with Assign.
    std::vector<std::unique_ptr<TMSUDFConstraint>> FItems;
};

// Kinds of a function.
enum TMSUDFKind { mufScalar = 0, mufInline = 1, mufTable = 2 };

class TMSUDF : public TMSItemWDef {
public:
    // What is granted or denied on the object, as statements.
    std::string GetGrantsSQL() const;
    explicit TMSUDF(TMetaNamedItemCollection* collection);
    ~TMSUDF() override;

    // Const covers the function object and not the collection behind it: a caller holding a const
    // function can still change the parameters through this reference.
    TMSUDFArguments& Arguments() const { return *FArguments; }
    TMSFields& RetFields() const { return *FRetFields; }
    TMSUDFConstraints& RetConstraints() const { return *FRetConstraints; }

    const std::string& GetBody() const { return FBody; }
    void SetBody(const std::string& value);
    bool GetIsEncryption() const { return FIsEncryption; }
    void SetIsEncryption(bool value) { SetMarked(FIsEncryption, value, 1); }
    bool GetIsSchemaBinding() const { return FIsSchemaBinding; }
    void SetIsSchemaBinding(bool value) { SetMarked(FIsSchemaBinding, value, 1); }
    TMSFieldType GetRetType() const { return FRetType; }
    void SetRetType(TMSFieldType value) { SetMarked(FRetType, value, 1); }
    const std::string& GetRetUserType() const { return FRetUserType; }
    void SetRetUserType(const std::string& value) { SetMarked(FRetUserType, value, 1); }
    int GetRetSize() const { return FRetSize; }
    void SetRetSize(int value) { SetMarked(FRetSize, value, 1); }
    std::uint16_t GetRetPrecision() const { return FRetPrecision; }
    void SetRetPrecision(std::uint16_t value) { SetMarked(FRetPrecision, value, 1); }
    const std::string& GetRetTableName() const { return FRetTableName; }
    void SetRetTableName(const std::string& value) { SetMarked(FRetTableName, value, 1); }
    // Takes the contents of another collection. The collection object owned by this function is
    // reached through a reference by callers, so it should stay in place.
    void SetArguments(const TMSUDFArguments& value);
    void SetRetFields(const TMSFields& value);
    void SetRetConstraints(const TMSUDFConstraints& value);
    void SetDef(const std::string& value) override;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    bool GetModified() const override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    TMSBaseCollection* GetMsSubCollection(TMsSubCollectionKind kind) const override;

    // The definition part of the create script (no descriptions).
    std::string GetDefinitionText();
    // Column and constraint texts of a returned table.
    void GetReturnTableParts(std::string& columns, std::string& constraints) const;
    std::string ReturnTableText() const;
    std::string GetArgumentDefault(const std::string& argumentName);
    void BuildAssemblyDef();
    // One row of the parameter or column queries: a parameter, the return value or a column.
    void LoadParameterRow(TDataSet& row);
    void LoadConstraintRow(TDataSet& row);
    void LoadConstraintColumnRow(TDataSet& row);
    void AppendDefPiece(const std::string& text);

    // These fields are plain and public, so a write to them does not pass through SetMarked as the
    // properties above do.
    TMSUDFKind Kind = mufScalar;
    bool IsAssembly = false;
    bool NullOnNullInput = false;
    std::string AssemblyName, AssemblyClass, AssemblyMethod;
    TMSExecContext ExecAs = msecCaller;
    std::string ExecAsUser;
    int ObjectId = 0;

private:
    // The three accessors dereference these pointers without a check, so the constructor must fill
    // them before an accessor is used.
    std::unique_ptr<TMSUDFArguments> FArguments;
    std::unique_ptr<TMSFields> FRetFields;
    std::unique_ptr<TMSUDFConstraints> FRetConstraints;
    std::string FBody;
    bool FIsEncryption = false;
    bool FIsSchemaBinding = false;
    TMSFieldType FRetType = msftInt;
    std::string FRetUserType;
    int FRetSize = 0;
    std::uint16_t FRetPrecision = 0;
    std::string FRetTableName;
    std::string FHeader;
};

class TMSUDFs : public TMSBaseObjCollection {
public:
    // The item class given here is what makes the static casts below valid: the collection has to
    // create and hold TMSUDF objects.
    explicit TMSUDFs(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSUDF>()) {}

    TMSUDF* GetItem(int index) const { return static_cast<TMSUDF*>(TMSBaseObjCollection::GetItem(index)); }
    TMSUDF* Add() { return static_cast<TMSUDF*>(TMSBaseObjCollection::Add()); }
    // A null from the search stays null through the cast, so test the result before using it.
    TMSUDF* Find(const std::string& name, const std::string& owner) const
    {
        return static_cast<TMSUDF*>(FindByNameAndOwner(name, owner));
    }
    void Assign(const TMetaCollection& source) override;
    void LoadItems() override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

TMSUDFKind MsFunctionKindFromType(std::string_view type);
std::string MsFunctionsSQL(int version, const std::string& name, const std::string& owner);
std::string MsFunctionParametersSQL(int version, bool allFunctions, const std::string& name, const std::string& owner);
std::string MsFunctionConstraintsSQL(int version, bool allFunctions, const std::string& name,
                                     const std::string& owner);
std::string MsFunctionConstraintColumnsSQL(int version, bool allFunctions, const std::string& name,
                                           const std::string& owner);
std::string MsFunctionChunksSQL(int version, bool allFunctions, const std::string& name, const std::string& owner);

TMSUDFs* MsFunctionsOf(const TMSDatabase& database);

} // namespace orvex
