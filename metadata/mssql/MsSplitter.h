#pragma once
// The T-SQL statement splitter: a script cut into batches at GO separator lines (TsqlScanner.h),
// each batch classified by its leading phrase into one of 96 statement kinds, with the object
// class it acts on and the names of the objects it refers to.
#include "metadata/StatementList.h"
#include "platform/base/TextLines.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace orvex {

// The object classes statements act on. The SQL Server model registers its classes for them
// (RegisterMsStatementClasses, called before the first answer); the database kind answers the
// metadata database class.
enum TMsStatementObject : std::uint8_t {
    msoNone, msoDatabase, msoTable, msoView, msoDefault, msoIndex, msoRule, msoUDF, msoProcedure,
    msoTrigger, msoUser, msoDomain, msoSchema, msoAssembly, msoDDLTrigger, msoAggregate, msoSynonym,
    msoPartitionScheme, msoPartitionFunc, msoXMLSchemaColl,
    msoCount
};
void RegisterMsStatementClass(TMsStatementObject object, const std::type_info& metaClass);
const std::type_info* MsStatementClass(TMsStatementObject object);
// The SQL Server model's own registrations, made once (MsCollections.cpp).
void RegisterMsStatementClasses();

// Statement kinds 1 to 96 by their leading phrases ("CREATE DATABASE ", ...); 0 is none.
constexpr int MsStatementKindCount = 96;
std::string_view MsStatementPhrase(int kind);
TMsStatementObject MsStatementObjectOf(int kind);

class TMSStatement : public TBaseStatement {
public:
    explicit TMSStatement(TBaseParser* parser) : TBaseStatement(parser) {}
    bool ReturnsResult() const override { return FKind == 34 || FKind == 65; }
    const std::type_info* GetObjectClass() const override { return MsStatementClass(MsStatementObjectOf(FKind)); }
    int Analyze() override;
    int GetKind() const override { return FKind; }

private:
    std::uint8_t FKind = 0;
};

class TMSParser : public TBaseParser {
public:
    // The text as lines (CR LF, LF or CR end a line), then SplitScript.
    void SplitText(const std::string& text, TSplitCancel* cancel = nullptr) override;
    // The lines joined, each followed by CR LF; positions and lines refer to that text.
    void SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel = nullptr) override;

    TMSStatement* GetMsStatement(int index) const { return static_cast<TMSStatement*>(GetStatement(index)); }
};

} // namespace orvex
