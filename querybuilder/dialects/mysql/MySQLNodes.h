/*
 * Holds what the MySQL parser collects beyond the core tree until it is written as SQL. Setters
 * take a unique_ptr and release it into a slot of the node, and getters hand out a plain pointer
 * to the child that the caller must not delete. Flags and option bits are ordinary members, so a
 * class that has some overrides Assign to copy them, while a class with slots alone does not. The
 * extenders override BuildNodeSQL, which receives the node they extend, and the INTO nodes
 * override BuildOwnSQL.
 */
#pragma once
// The MySQL clauses the core tree has no place for: the DISTINCTROW mode, INTO OUTFILE and INTO
// DUMPFILE, and three extenders holding what MySQL adds to a SELECT block (options, INTO, LIMIT,
// PROCEDURE, locking), to a GROUP BY list (WITH ROLLUP) and to a string (introducer, COLLATE).
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/Statements.h"

#include <cstdint>

namespace orvex {

class TMYSQLSubQuerySelectModeDistinctRow : public TSQLSubQuerySelectModeDistinctRow {
    AST_CLASS_DECL()
public:
    using TSQLSubQuerySelectModeDistinctRow::TSQLSubQuerySelectModeDistinctRow;
};

// Common base of the two INTO forms, so the SELECT extender can hold either in one slot. It has no
// BuildOwnSQL of its own; the subclasses write the text.
class TMYSQLSelectIntoFile : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TMYSQLSelectIntoFile(TtlBaseSQLContext* context);
    // The file name as written, quotes included.
    TastTokenString* FileName() const { return FieldAs<TastTokenString>(FFileSlot); }
    void SetFileName(std::unique_ptr<TastTokenString> v) { SetField(FFileSlot, v.release()); }

private:
    int FFileSlot;
};

class TMYSQLSelectIntoOutfile : public TMYSQLSelectIntoFile {
    AST_CLASS_DECL()
public:
    // The values index FSlots, whose size of 5 must grow with this list.
    enum TOption { FieldsTerminated, FieldsEnclosed, FieldsEscaped, LinesStarting, LinesTerminated };
    explicit TMYSQLSelectIntoOutfile(TtlBaseSQLContext* context);
    // Qualifies FieldsEnclosed and is written only when that string is set.
    bool OptionallyEnclosed = false;
    TastTokenString* Option(TOption option) const { return FieldAs<TastTokenString>(FSlots[option]); }
    void SetOption(TOption option, std::unique_ptr<TastTokenString> v) { SetField(FSlots[option], v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSlots[5];
};

class TMYSQLSelectIntoDumpFile : public TMYSQLSelectIntoFile {
    AST_CLASS_DECL()
public:
    using TMYSQLSelectIntoFile::TMYSQLSelectIntoFile;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// The eight select options, bit i for option i (also the order they are written in).
enum TMYSQLSelectOption : std::uint8_t {
    // The numbers are used in three places that must agree: the bit in Options, the index into the
    // keyword array in BuildNodeSQL, and the decision value the parser casts to this type.
    soHighPriority,
    soStraightJoin,
    soSmallResult,
    soBigResult,
    soBufferResult,
    soCache,
    soNoCache,
    // Bit 7, the last one that fits the 8-bit Options; one more option needs a wider field and a
    // longer loop in BuildNodeSQL.
    soCalcFoundRows
};

class TMYSQLSubQuerySelectExpressionExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TMYSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context);
    std::uint8_t Options = 0;
    std::uint8_t LockMode = 0; // 0 none, 1 FOR UPDATE, 2 LOCK IN SHARE MODE
    bool HasOption(TMYSQLSelectOption o) const { return (Options >> o) & 1; }
    void SetOption(TMYSQLSelectOption o, bool on)
    {
        // The shift works on unsigned int, so the result is cut back to 8 bits. Setting soNoCache
        // (6) ORs in 64; clearing it ANDs with the complement and leaves the other bits alone.
        // Repeating a call changes nothing.
        Options = static_cast<std::uint8_t>(on ? Options | (1u << o) : Options & ~(1u << o));
    }
    TMYSQLSelectIntoFile* IntoClause() const { return FieldAs<TMYSQLSelectIntoFile>(FIntoSlot); }
    void SetIntoClause(std::unique_ptr<TMYSQLSelectIntoFile> v) { SetField(FIntoSlot, v.release()); }
    TSQLLimit* Limit() const { return FieldAs<TSQLLimit>(FLimitSlot); }
    void SetLimit(std::unique_ptr<TSQLLimit> v) { SetField(FLimitSlot, v.release()); }
    // A plain TastNode, because the parser stores an ordinary function call expression here.
    TastNode* ProcedureCall() const { return FieldAs<TastNode>(FProcedureSlot); }
    void SetProcedureCall(std::unique_ptr<TastNode> v) { SetField(FProcedureSlot, v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FIntoSlot;
    int FLimitSlot;
    int FProcedureSlot;
};

class TMYSQLGroupByListExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    using TastExtender::TastExtender;
    // The parser attaches this extender only when it has read WITH ROLLUP, and then sets the flag.
    bool WithRollup = false;
    void Assign(const TastNodeBase& source) override;
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Has no plain members, so it needs no Assign. Either slot may be empty: the parser attaches the
// extender as soon as a literal has an introducer or a collation.
class TMYSQLastTokenStringExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TMYSQLastTokenStringExtender(TtlBaseSQLContext* context);
    TastTokenIdentifier* CharsetIntroducer() const { return FieldAs<TastTokenIdentifier>(FIntroducerSlot); }
    void SetCharsetIntroducer(std::unique_ptr<TastTokenIdentifier> v) { SetField(FIntroducerSlot, v.release()); }
    TastTokenIdentifier* Collation() const { return FieldAs<TastTokenIdentifier>(FCollationSlot); }
    void SetCollation(std::unique_ptr<TastTokenIdentifier> v) { SetField(FCollationSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FIntroducerSlot;
    int FCollationSlot;
};

} // namespace orvex
