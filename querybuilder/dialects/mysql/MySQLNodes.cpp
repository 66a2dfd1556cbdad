/*
 * Writes the MySQL clauses back as SQL text. For a SELECT block the extender's BuildNodeSQL calls
 * the block's own part builders in turn and slips the MySQL parts in between; the GROUP BY and
 * string extenders put their text around the node's BuildOwnSQL instead. Child nodes sit in slots
 * registered by the constructors, while plain flags are members that Assign has to copy by hand.
 * PushIndent and PopIndent are paired within one method.
 */
#include "querybuilder/dialects/mysql/MySQLNodes.h"

#include "querybuilder/core/SQLBuilder.h"

namespace orvex {

// The second name is the direct C++ base of the class and has to stay in step with the header,
// because the static_casts in the Assign methods rest on InheritsFrom(Class).
AST_CLASS_DEF(TMYSQLSubQuerySelectModeDistinctRow, TSQLSubQuerySelectModeDistinctRow);
AST_CLASS_DEF(TMYSQLSelectIntoFile, TastNode);
AST_CLASS_DEF(TMYSQLSelectIntoOutfile, TMYSQLSelectIntoFile);
AST_CLASS_DEF(TMYSQLSelectIntoDumpFile, TMYSQLSelectIntoFile);
AST_CLASS_DEF(TMYSQLSubQuerySelectExpressionExtender, TastExtender);
AST_CLASS_DEF(TMYSQLGroupByListExtender, TastExtender);
AST_CLASS_DEF(TMYSQLastTokenStringExtender, TastExtender);

namespace {

// Puts a space before every word, the first one included, so it can only continue a clause.
// Callers write the opening keyword with AddKeyword first: "Into", then Words({"Outfile"}), gives
// "Into Outfile".
void Words(TSQLBuilder& builder, std::initializer_list<std::u16string_view> words)
{
    for (std::u16string_view w : words) {
        builder.AddSpace(3);
        builder.AddKeyword(w);
    }
}

// A null child writes nothing, so a slot can be passed without a check.
void PrintChild(TastNode* child, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (child != nullptr)
        child->BuildSQL(builder, format);
}

} // namespace

TMYSQLSelectIntoFile::TMYSQLSelectIntoFile(TtlBaseSQLContext* context)
    : TastNode(context), FFileSlot(RegisterField(TMYSQLSelectIntoFile::Class))
{
}

TMYSQLSelectIntoOutfile::TMYSQLSelectIntoOutfile(TtlBaseSQLContext* context) : TMYSQLSelectIntoFile(context)
{
    // Registration follows the order of TOption, so FSlots[option] is the slot of that option; the
    // base constructor has already registered the file name before these five.
    for (int& slot : FSlots)
        slot = RegisterField(TMYSQLSelectIntoOutfile::Class);
}

void TMYSQLSelectIntoOutfile::Assign(const TastNodeBase& source)
{
    TMYSQLSelectIntoFile::Assign(source);
    // Only the flag is copied here. The strings are children in slots, outside this override, and
    // a source of another class leaves the flag as it is.
    if (source.InheritsFrom(TMYSQLSelectIntoOutfile::Class))
        OptionallyEnclosed = static_cast<const TMYSQLSelectIntoOutfile&>(source).OptionallyEnclosed;
}

void TMYSQLSelectIntoOutfile::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Into");
    Words(builder, {u"Outfile"});
    builder.AddSpace(3);
    builder.PushIndent(format.IndentInPart());
    PrintChild(FileName(), builder, format);
    // The group keyword is written once, and only if one of its options is there. With
    // FieldsTerminated ',' and LinesTerminated ';' the result is Into Outfile 'f' Fields
    // Terminated By ',' Lines Terminated By ';'.
    if (Option(FieldsTerminated) || Option(FieldsEnclosed) || Option(FieldsEscaped)) {
        Words(builder, {u"Fields"});
        if (Option(FieldsTerminated)) {
            Words(builder, {u"Terminated", u"By"});
            builder.AddSpace(3);
            PrintChild(Option(FieldsTerminated), builder, format);
        }
        if (Option(FieldsEnclosed)) {
            // The flag has no effect without an enclosing string, since the word belongs to
            // ENCLOSED BY.
            if (OptionallyEnclosed)
                Words(builder, {u"Optionally"});
            Words(builder, {u"Enclosed", u"By"});
            builder.AddSpace(3);
            PrintChild(Option(FieldsEnclosed), builder, format);
        }
        if (Option(FieldsEscaped)) {
            Words(builder, {u"Escaped", u"By"});
            builder.AddSpace(3);
            PrintChild(Option(FieldsEscaped), builder, format);
        }
    }
    if (Option(LinesStarting) || Option(LinesTerminated)) {
        Words(builder, {u"Lines"});
        if (Option(LinesStarting)) {
            Words(builder, {u"Starting", u"By"});
            builder.AddSpace(3);
            PrintChild(Option(LinesStarting), builder, format);
        }
        if (Option(LinesTerminated)) {
            Words(builder, {u"Terminated", u"By"});
            builder.AddSpace(3);
            PrintChild(Option(LinesTerminated), builder, format);
        }
    }
    builder.PopIndent();
}

void TMYSQLSelectIntoDumpFile::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Into");
    Words(builder, {u"Dumpfile"});
    builder.AddSpace(3);
    builder.PushIndent(format.IndentInPart());
    PrintChild(FileName(), builder, format);
    builder.PopIndent();
}

TMYSQLSubQuerySelectExpressionExtender::TMYSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FIntoSlot(RegisterField(TMYSQLSubQuerySelectExpressionExtender::Class)),
      FLimitSlot(RegisterField(TMYSQLSubQuerySelectExpressionExtender::Class)),
      FProcedureSlot(RegisterField(TMYSQLSubQuerySelectExpressionExtender::Class))
{
}

void TMYSQLSubQuerySelectExpressionExtender::Assign(const TastNodeBase& source)
{
    TastExtender::Assign(source);
    if (source.InheritsFrom(TMYSQLSubQuerySelectExpressionExtender::Class)) {
        const auto& s = static_cast<const TMYSQLSubQuerySelectExpressionExtender&>(source);
        Options = s.Options;
        LockMode = s.LockMode;
    }
}

void TMYSQLSubQuerySelectExpressionExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                          TSQLBuilderSelectFormat& format)
{
    // The parts below exist only in a SELECT block; the check also guards the static_cast. Another
    // node is written as if it had no extender.
    if (!node.InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    static constexpr std::u16string_view kOptions[] = {u"High_Priority",     u"Straight_Join", u"SQL_Small_Result",
                                                       u"SQL_Big_Result",    u"SQL_Buffer_Result",
                                                       u"SQL_Cache",         u"SQL_No_Cache",
                                                       u"SQL_Calc_Found_Rows"};
    auto& block = static_cast<TSQLSubQuerySelectExpression&>(node);
    builder.AddKeyword(u"Select");
    builder.PushIndent(format.IndentInPart());
    block.BuildSelectModeSQL(builder, format);
    // Bit i selects kOptions[i], so the array must keep the order of TMYSQLSelectOption. Options =
    // 0x81 has bits 0 and 7 set and writes High_Priority, then SQL_Calc_Found_Rows, whatever order
    // they were set in.
    for (int bit = 0; bit < 8; ++bit) {
        if ((Options >> bit) & 1) {
            builder.AddSpace(3);
            builder.AddKeyword(kOptions[bit]);
        }
    }
    if (format.NewLineAfterPartKeywords())
        builder.NewLine();
    block.BuildSelectListSQL(builder, format);
    builder.PopIndent();
    // INTO stands between the select list and FROM, the place where the parser's SelectClause
    // reads it, so written text can be parsed again.
    if (IntoClause() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        IntoClause()->BuildSQL(builder, format);
    }
    block.BuildFromClauseSQL(builder, format);
    block.BuildWhereClauseSQL(builder, format);
    block.BuildGroupByClauseSQL(builder, format);
    block.BuildHavingClauseSQL(builder, format);
    block.BuildOrderByClauseSQL(builder, format);
    // The LIMIT nodes start their own part.
    if (Limit() != nullptr)
        Limit()->BuildSQL(builder, format);
    if (ProcedureCall() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        builder.AddKeyword(u"Procedure");
        builder.AddSpace(3);
        builder.PushIndent(format.IndentInPart());
        ProcedureCall()->BuildSQL(builder, format);
        builder.PopIndent();
    }
    // Locking comes last, after LIMIT and PROCEDURE, matching the order in which
    // QuerySpecification reads them.
    if (LockMode != 0) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        builder.PushIndent(format.IndentInPart());
        if (LockMode == 1) {
            builder.AddKeyword(u"For");
            Words(builder, {u"Update"});
        } else if (LockMode == 2) {
            builder.AddKeyword(u"Lock");
            Words(builder, {u"In", u"Share", u"Mode"});
        }
        builder.PopIndent();
    }
}

void TMYSQLGroupByListExtender::Assign(const TastNodeBase& source)
{
    TastExtender::Assign(source);
    if (source.InheritsFrom(TMYSQLGroupByListExtender::Class))
        WithRollup = static_cast<const TMYSQLGroupByListExtender&>(source).WithRollup;
}

void TMYSQLGroupByListExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The list goes first because WITH ROLLUP follows the last grouping expression: a, b With
    // Rollup.
    node.BuildOwnSQL(builder, format);
    if (WithRollup)
        Words(builder, {u"With", u"Rollup"});
}

TMYSQLastTokenStringExtender::TMYSQLastTokenStringExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FIntroducerSlot(RegisterField(TMYSQLastTokenStringExtender::Class)),
      FCollationSlot(RegisterField(TMYSQLastTokenStringExtender::Class))
{
}

void TMYSQLastTokenStringExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The introducer stands directly against the literal: _latin1'a'. A literal with a prefix
    // (N'a', X'41', B'01') would run into the introducer's name, and a name that is not "_name"
    // (X, N, B) would become the literal's own prefix: a space parts them.
    PrintChild(CharsetIntroducer(), builder, format);
    // A node that is not a TastToken is judged by the introducer alone. _latin1 before 'a' gets no
    // space, as the literal starts with a quote; _utf8 before X'41' gets one, because X is not a
    // quote.
    if (const TastTokenIdentifier* introducer = CharsetIntroducer(); introducer != nullptr)
        if (const auto* token = dynamic_cast<const TastToken*>(&node);
            introducer->Text().empty() || introducer->Text()[0] != u'_' ||
            (token != nullptr && !token->Text().empty() && token->Text()[0] != u'\'' && token->Text()[0] != u'"'))
            builder.AddSpace(3);
    node.BuildOwnSQL(builder, format);
    // COLLATE applies to the finished literal, so it follows the node's own text, with or without
    // an introducer: _latin1'a' Collate latin1_bin.
    if (Collation() != nullptr) {
        Words(builder, {u"Collate"});
        builder.AddSpace(3);
        Collation()->BuildSQL(builder, format);
    }
}

} // namespace orvex
