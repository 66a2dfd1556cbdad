/*
 * Holds the settings that shape generated SQL together with the builder that applies them while
 * text is written. A builder owns three select formats, each of these owns the formats of its
 * clauses, and each is constructed with its parent as owner. Callers run BeginBuild, then the Add,
 * NewLine and indent calls, then EndBuild, and read the result from Text. The public calls
 * maintain the shared state of blanks, line starts and indents, while the virtual hooks produce
 * the output and can be replaced by a descendant.
 */
#pragma once
// Turns syntax trees into SQL text. Nodes never concatenate SQL: they call the writer operations
// below, and the builder decides letter case, blanks, line breaks and indentation.
#include "querybuilder/core/UpdatablePersistent.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex {

// With akfFirstUpper a keyword is written exactly as the caller passes it; the other two convert
// the whole text.
enum class TtlKeywordFormat { akfFirstUpper, akfUpperCase, akfLowerCase };
enum class TtlIdentQuotation { icNone, icIfNeed, icAll };
enum class TtlObjectPrefixSkipping { opsSkipAll, opsSkipDatabase, opsSkipNone };
enum class TtlSkipKeywordMode { skDontCare, skSkipIfPossible, skPrintAlways };
enum class TSQLBuilderConditionFormatNL { nlNone, nlTopmostOr, nlTopmostLogical, nlAllLogical };

// A select format holds one of these each for its select list, GROUP BY and ORDER BY, so the three
// break their lines independently.
class TSQLBuilderItemsListFormat : public TtlUpdatablePersistent {
public:
    using TtlUpdatablePersistent::TtlUpdatablePersistent;
    bool NewLineAfterItem() const { return FNewLineAfterItem; }
    void SetNewLineAfterItem(bool v) { SetProp(FNewLineAfterItem, v); }
    void Assign(const TSQLBuilderItemsListFormat& source);

private:
    bool FNewLineAfterItem = false;
};

// Serves WHERE, HAVING and the join conditions of the FROM clause, each through an object of its
// own.
class TSQLBuilderConditionFormat : public TtlUpdatablePersistent {
public:
    using TtlUpdatablePersistent::TtlUpdatablePersistent;
    TSQLBuilderConditionFormatNL NewLineAfter() const { return FNewLineAfter; }
    void SetNewLineAfter(TSQLBuilderConditionFormatNL v) { SetProp(FNewLineAfter, v); }
    int IndentNestedConditions() const { return FIndentNestedConditions; }
    void SetIndentNestedConditions(int v) { SetProp(FIndentNestedConditions, v); }
    void Assign(const TSQLBuilderConditionFormat& source);

private:
    TSQLBuilderConditionFormatNL FNewLineAfter = TSQLBuilderConditionFormatNL::nlTopmostOr;
    int FIndentNestedConditions = 2;
};

class TSQLBuilderFromClauseFormat : public TtlUpdatablePersistent {
public:
    explicit TSQLBuilderFromClauseFormat(TtlUpdatablePersistent* owner = nullptr);
    bool NewLineAfterDatasource() const { return FNewLineAfterDatasource; }
    void SetNewLineAfterDatasource(bool v) { SetProp(FNewLineAfterDatasource, v); }
    bool NewLineAfterJoin() const { return FNewLineAfterJoin; }
    void SetNewLineAfterJoin(bool v) { SetProp(FNewLineAfterJoin, v); }
    TSQLBuilderConditionFormat& JoinConditionFormat() { return *FJoinConditionFormat; }
    const TSQLBuilderConditionFormat& JoinConditionFormat() const { return *FJoinConditionFormat; }
    // Copies values into the owned object. Join-condition settings have to be carried over with
    // this call, as Assign leaves them alone.
    void SetJoinConditionFormat(const TSQLBuilderConditionFormat& v) { FJoinConditionFormat->Assign(v); }
    // The join-condition format is not copied.
    void Assign(const TSQLBuilderFromClauseFormat& source);

private:
    bool FNewLineAfterDatasource = false;
    bool FNewLineAfterJoin = true;
    std::unique_ptr<TSQLBuilderConditionFormat> FJoinConditionFormat;
};

// The clause formats are created in the constructor and keep their identity afterwards, so a
// reference from one of the accessors stays valid as long as this object lives.
class TSQLBuilderSelectFormat : public TtlUpdatablePersistent {
public:
    explicit TSQLBuilderSelectFormat(TtlUpdatablePersistent* owner = nullptr);

    int IndentGlobal() const { return FIndentGlobal; }
    void SetIndentGlobal(int v) { SetProp(FIndentGlobal, v); }
    bool MainPartsFromNewLine() const { return FMainPartsFromNewLine; }
    void SetMainPartsFromNewLine(bool v) { SetProp(FMainPartsFromNewLine, v); }
    int IndentInPart() const { return FIndentInPart; }
    void SetIndentInPart(int v) { SetProp(FIndentInPart, v); }
    bool NewLineAfterPartKeywords() const { return FNewLineAfterPartKeywords; }
    void SetNewLineAfterPartKeywords(bool v) { SetProp(FNewLineAfterPartKeywords, v); }

    TSQLBuilderItemsListFormat& SelectListFormat() { return *FSelectListFormat; }
    TSQLBuilderFromClauseFormat& FromClauseFormat() { return *FFromClauseFormat; }
    TSQLBuilderConditionFormat& WhereFormat() { return *FWhereFormat; }
    TSQLBuilderItemsListFormat& GroupByFormat() { return *FGroupByFormat; }
    TSQLBuilderConditionFormat& HavingFormat() { return *FHavingFormat; }
    TSQLBuilderItemsListFormat& OrderByFormat() { return *FOrderByFormat; }
    const TSQLBuilderItemsListFormat& SelectListFormat() const { return *FSelectListFormat; }
    const TSQLBuilderFromClauseFormat& FromClauseFormat() const { return *FFromClauseFormat; }
    const TSQLBuilderConditionFormat& WhereFormat() const { return *FWhereFormat; }
    const TSQLBuilderItemsListFormat& GroupByFormat() const { return *FGroupByFormat; }
    const TSQLBuilderConditionFormat& HavingFormat() const { return *FHavingFormat; }
    const TSQLBuilderItemsListFormat& OrderByFormat() const { return *FOrderByFormat; }

    // Covers all six clause formats, except that the join conditions inside the FROM format keep
    // their present values.
    void Assign(const TSQLBuilderSelectFormat& source);

private:
    int FIndentGlobal = 0;
    bool FMainPartsFromNewLine = true;
    int FIndentInPart = 2;
    bool FNewLineAfterPartKeywords = false;
    std::unique_ptr<TSQLBuilderItemsListFormat> FSelectListFormat;
    std::unique_ptr<TSQLBuilderFromClauseFormat> FFromClauseFormat;
    std::unique_ptr<TSQLBuilderConditionFormat> FWhereFormat;
    std::unique_ptr<TSQLBuilderItemsListFormat> FGroupByFormat;
    std::unique_ptr<TSQLBuilderConditionFormat> FHavingFormat;
    std::unique_ptr<TSQLBuilderItemsListFormat> FOrderByFormat;
};

// Descendants change the output by overriding the hooks; the order of flushing, state change and
// writing stays in the non-virtual Add methods.
class TSQLBuilder : public TtlUpdatablePersistent {
public:
    explicit TSQLBuilder(TtlUpdatablePersistent* owner = nullptr);
    ~TSQLBuilder() override;

    // Published properties, in streaming order.
    int RightMargin() const { return FRightMargin; }
    // Does not use SetProp, because a new margin must also update FMarginWidth before the change
    // is reported.
    void SetRightMargin(int v);
    TtlKeywordFormat KeywordFormat() const { return FKeywordFormat; }
    void SetKeywordFormat(TtlKeywordFormat v) { SetProp(FKeywordFormat, v); }
    TtlIdentQuotation QuoteIdentifiers() const { return FQuoteIdentifiers; }
    void SetQuoteIdentifiers(TtlIdentQuotation v) { SetProp(FQuoteIdentifiers, v); }
    TSQLBuilderSelectFormat& MainQueryFormat() { return *FMainQueryFormat; }
    // The setters for the three query formats copy into the existing object, so references handed
    // out earlier see the new values.
    void SetMainQueryFormat(const TSQLBuilderSelectFormat& v) { FMainQueryFormat->Assign(v); }
    TSQLBuilderSelectFormat& ExpressionsSubQueryFormat() { return *FExpressionsSubQueryFormat; }
    void SetExpressionsSubQueryFormat(const TSQLBuilderSelectFormat& v) { FExpressionsSubQueryFormat->Assign(v); }
    TSQLBuilderSelectFormat& FromSubQueryFormat() { return *FFromSubQueryFormat; }
    void SetFromSubQueryFormat(const TSQLBuilderSelectFormat& v) { FFromSubQueryFormat->Assign(v); }
    TtlObjectPrefixSkipping ObjectPrefixSkipping() const { return FObjectPrefixSkipping; }
    void SetObjectPrefixSkipping(TtlObjectPrefixSkipping v) { SetProp(FObjectPrefixSkipping, v); }
    bool UseAltNames() const { return FUseAltNames; }
    void SetUseAltNames(bool v) { SetProp(FUseAltNames, v); }
    bool ExpandVirtualFields() const { return FExpandVirtualFields; }
    void SetExpandVirtualFields(bool v) { SetProp(FExpandVirtualFields, v); }
    bool ExpandVirtualObjects() const { return FExpandVirtualObjects; }
    void SetExpandVirtualObjects(bool v) { SetProp(FExpandVirtualObjects, v); }
    TtlSkipKeywordMode OuterKeywordInLinks() const { return FOuterKeywordInLinks; }
    void SetOuterKeywordInLinks(TtlSkipKeywordMode v) { SetProp(FOuterKeywordInLinks, v); }
    TtlSkipKeywordMode InnerKeywordInLinks() const { return FInnerKeywordInLinks; }
    void SetInnerKeywordInLinks(TtlSkipKeywordMode v) { SetProp(FInnerKeywordInLinks, v); }
    TtlSkipKeywordMode AsKeywordInExpressionAlias() const { return FAsKeywordInExpressionAlias; }
    void SetAsKeywordInExpressionAlias(TtlSkipKeywordMode v) { SetProp(FAsKeywordInExpressionAlias, v); }
    TtlSkipKeywordMode AsKeywordInObjectAlias() const { return FAsKeywordInObjectAlias; }
    void SetAsKeywordInObjectAlias(TtlSkipKeywordMode v) { SetProp(FAsKeywordInObjectAlias, v); }
    bool ParenthesizeANDGroups() const { return FParenthesizeANDGroups; }
    void SetParenthesizeANDGroups(bool v) { SetProp(FParenthesizeANDGroups, v); }
    bool ParenthesizeSingleCriterion() const { return FParenthesizeSingleCriterion; }
    void SetParenthesizeSingleCriterion(bool v) { SetProp(FParenthesizeSingleCriterion, v); }

    // Copies the settings of another builder; the four keyword modes and the line separator stay.
    void Assign(const TSQLBuilder& source);

    // Writers (every text writer first writes a pending space).
    void BeginBuild();
    // The base hook does nothing, and a pending blank is left unwritten, so the text does not gain
    // a trailing blank here.
    void EndBuild() { DoEndBuild(); }
    void AddKeyword(std::u16string_view text);
    void AddKeywordWithSpace(std::u16string_view text, int kind);
    void AddSymbol(std::u16string_view text);
    void AddIdentifier(std::u16string_view text);
    void AddBuiltin(std::u16string_view text);
    void AddNumber(std::u16string_view text);
    void AddString(std::u16string_view text);
    void AddSpace(int kind);
    // Turns a pending blank into text; without one it does nothing.
    void FlushSpace();
    void NewLine();
    // Picks between a real break and a mere request for a blank, so callers can pass a format
    // setting straight in.
    void NewLineOrSpace(bool newLine, int kind);
    // The width is added to the current indent and uses the units of TextWidth. It affects only
    // lines begun afterwards, and each push needs its own PopIndent.
    void PushIndent(double width) { DoPushIndent(width); }
    void PopIndent() { DoPopIndent(); }
    double CurrentIndent() const;
    void WriteIndent();
    // Goes around the build state: a pending blank stays pending and the line-start flag is not
    // touched. Hooks can use it to append, since FText is private.
    void AppendText(std::u16string_view text) { FText += text; }
    // The reference shows the live buffer, so copy the text if it is needed after the next
    // BeginBuild.
    const std::u16string& Text() const { return FText; }

    // Build state, for descendants and tests.
    bool AtLineStart() const { return FAtLineStart; }
    bool SpacePending() const { return FSpacePending; }
    int PendingSpaceKind() const { return FPendingSpaceKind; }
    double MarginWidth() const { return FMarginWidth; }
    const std::u16string& LineSeparator() const { return FLineSeparator; }

    // Per-category output hooks: a descendant may colour or mark each category.
    virtual double TextWidth(std::u16string_view text);
    // Override this together with DoPopIndent, so that pushes and pops stay balanced. The stack is
    // private, and WriteIndent reads it through CurrentIndent.
    virtual void DoPushIndent(double width);
    virtual void DoPopIndent();
    // BeginBuild calls this. An override has to call the base version to empty FText.
    virtual void ClearText() { FText.clear(); }
    virtual void DoEndBuild() {}
    // By default the kind is ignored and one blank goes through AddSymbol, so it reaches
    // WriteSymbol like other symbols.
    virtual void WriteSpace(int kind);
    virtual void WriteLineBreak();
    virtual void CaseItemDone(int /*kind*/) {}
    virtual void WriteKeyword(std::u16string_view text) { FText += text; }
    virtual void WriteBuiltin(std::u16string_view text) { FText += text; }
    virtual void WriteIdentifier(std::u16string_view text) { FText += text; }
    virtual void WriteSymbol(std::u16string_view text) { FText += text; }
    virtual void WriteNumber(std::u16string_view text) { FText += text; }
    virtual void WriteString(std::u16string_view text) { FText += text; }

protected:
    // The separator is written by the default WriteLineBreak and may be something other than a
    // line end, as in TSQLBuilderFast.
    TSQLBuilder(TtlUpdatablePersistent* owner, std::u16string_view lineSeparator);
    std::u16string FLineSeparator;

private:
    int FRightMargin = 80;
    TtlKeywordFormat FKeywordFormat = TtlKeywordFormat::akfFirstUpper;
    TtlIdentQuotation FQuoteIdentifiers = TtlIdentQuotation::icIfNeed;
    std::unique_ptr<TSQLBuilderSelectFormat> FMainQueryFormat;
    std::unique_ptr<TSQLBuilderSelectFormat> FExpressionsSubQueryFormat;
    std::unique_ptr<TSQLBuilderSelectFormat> FFromSubQueryFormat;
    TtlObjectPrefixSkipping FObjectPrefixSkipping = TtlObjectPrefixSkipping::opsSkipAll;
    bool FUseAltNames = true;
    bool FExpandVirtualFields = false;
    bool FExpandVirtualObjects = false;
    TtlSkipKeywordMode FOuterKeywordInLinks = TtlSkipKeywordMode::skDontCare;
    TtlSkipKeywordMode FInnerKeywordInLinks = TtlSkipKeywordMode::skDontCare;
    TtlSkipKeywordMode FAsKeywordInExpressionAlias = TtlSkipKeywordMode::skDontCare;
    TtlSkipKeywordMode FAsKeywordInObjectAlias = TtlSkipKeywordMode::skDontCare;
    bool FParenthesizeANDGroups = true;
    bool FParenthesizeSingleCriterion = false;

    // True until some text is written on the current line. Even an empty text passed to an Add
    // method clears it; indent blanks do not.
    bool FAtLineStart = true;
    bool FSpacePending = false;
    // Meaningful only while FSpacePending is set; the largest int ranks behind every real kind.
    int FPendingSpaceKind = 2147483647;
    // Running totals up to FIndentTop. Entries above it are leftovers that the next push
    // overwrites, so the vector's size is not the depth.
    std::vector<double> FIndentStack;
    // Index of the current entry; -1 means no indent.
    int FIndentTop = -1;
    std::u16string FText;
    // Derived from FRightMargin and kept in step by SetRightMargin; the two defaults must agree.
    double FMarginWidth = 80;
};

// One-line builder for the context's internal texts: every new line is one blank, no indent.
class TSQLBuilderFast : public TSQLBuilder {
public:
    explicit TSQLBuilderFast(TtlUpdatablePersistent* owner = nullptr);
    // With pushes ignored the current indent stays 0, so WriteIndent adds nothing after the blank
    // that stands for a line break.
    void DoPushIndent(double) override {}
    void DoPopIndent() override {}
};

} // namespace orvex
