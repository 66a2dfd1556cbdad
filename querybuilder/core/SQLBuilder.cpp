/*
 * Collects SQL text in one string while tracking a pending blank, the line start and a stack of
 * indents. A text writer first flushes the pending blank, then marks the line as started, then
 * hands its text to a virtual Write hook that appends it. BeginBuild has to come before the first
 * writer call of a build, since it empties the text and resets that state. The Assign methods copy
 * settings through the setters, level by level, from the builder down to its clause formats.
 */
#include "querybuilder/core/SQLBuilder.h"

#include "querybuilder/core/QBText.h"

#include <cmath>

namespace orvex {

void TSQLBuilderItemsListFormat::Assign(const TSQLBuilderItemsListFormat& source)
{
    SetNewLineAfterItem(source.NewLineAfterItem());
}

void TSQLBuilderConditionFormat::Assign(const TSQLBuilderConditionFormat& source)
{
    TtlUpdateScope scope(*this);
    SetNewLineAfter(source.NewLineAfter());
    SetIndentNestedConditions(source.IndentNestedConditions());
}

TSQLBuilderFromClauseFormat::TSQLBuilderFromClauseFormat(TtlUpdatablePersistent* owner)
    : TtlUpdatablePersistent(owner), FJoinConditionFormat(std::make_unique<TSQLBuilderConditionFormat>(this))
{
}

void TSQLBuilderFromClauseFormat::Assign(const TSQLBuilderFromClauseFormat& source)
{
    TtlUpdateScope scope(*this);
    SetNewLineAfterDatasource(source.NewLineAfterDatasource());
    SetNewLineAfterJoin(source.NewLineAfterJoin());
}

TSQLBuilderSelectFormat::TSQLBuilderSelectFormat(TtlUpdatablePersistent* owner)
    : TtlUpdatablePersistent(owner),
      FSelectListFormat(std::make_unique<TSQLBuilderItemsListFormat>(this)),
      FFromClauseFormat(std::make_unique<TSQLBuilderFromClauseFormat>(this)),
      FWhereFormat(std::make_unique<TSQLBuilderConditionFormat>(this)),
      FGroupByFormat(std::make_unique<TSQLBuilderItemsListFormat>(this)),
      FHavingFormat(std::make_unique<TSQLBuilderConditionFormat>(this)),
      FOrderByFormat(std::make_unique<TSQLBuilderItemsListFormat>(this))
{
}

void TSQLBuilderSelectFormat::Assign(const TSQLBuilderSelectFormat& source)
{
    TtlUpdateScope scope(*this);
    SetIndentGlobal(source.IndentGlobal());
    SetMainPartsFromNewLine(source.MainPartsFromNewLine());
    SetIndentInPart(source.IndentInPart());
    SetNewLineAfterPartKeywords(source.NewLineAfterPartKeywords());
    FSelectListFormat->Assign(source.SelectListFormat());
    FFromClauseFormat->Assign(source.FromClauseFormat());
    FWhereFormat->Assign(source.WhereFormat());
    FGroupByFormat->Assign(source.GroupByFormat());
    FHavingFormat->Assign(source.HavingFormat());
    FOrderByFormat->Assign(source.OrderByFormat());
}

// A plain builder breaks lines with CR LF; a descendant picks another separator through the
// protected constructor.
TSQLBuilder::TSQLBuilder(TtlUpdatablePersistent* owner) : TSQLBuilder(owner, u"\r\n") {}

TSQLBuilder::TSQLBuilder(TtlUpdatablePersistent* owner, std::u16string_view lineSeparator)
    : TtlUpdatablePersistent(owner),
      FLineSeparator(lineSeparator),
      FMainQueryFormat(std::make_unique<TSQLBuilderSelectFormat>(this)),
      FExpressionsSubQueryFormat(std::make_unique<TSQLBuilderSelectFormat>(this)),
      FFromSubQueryFormat(std::make_unique<TSQLBuilderSelectFormat>(this))
{
    // Subqueries in expressions start out more compact: the other two formats keep the class
    // default of true for both of these settings.
    FExpressionsSubQueryFormat->SetMainPartsFromNewLine(false);
    FExpressionsSubQueryFormat->FromClauseFormat().SetNewLineAfterJoin(false);
}

// The formats were given this builder as their owner, so they are released first, while the
// builder's other members still exist.
TSQLBuilder::~TSQLBuilder()
{
    FFromSubQueryFormat.reset();
    FExpressionsSubQueryFormat.reset();
    FMainQueryFormat.reset();
}

void TSQLBuilder::SetRightMargin(int v)
{
    if (v == FRightMargin)
        return;
    FRightMargin = v;
    // A margin of 100 gives a width of 100.0, while 0 or -5 gives 2147483647.0, in effect no
    // limit. FRightMargin keeps the value as passed, so RightMargin still answers -5.
    FMarginWidth = v <= 0 ? 2147483647.0 : static_cast<double>(v);
    Changed();
}

void TSQLBuilder::Assign(const TSQLBuilder& source)
{
    TtlUpdateScope scope(*this);
    SetRightMargin(source.FRightMargin);
    SetKeywordFormat(source.FKeywordFormat);
    SetQuoteIdentifiers(source.FQuoteIdentifiers);
    FMainQueryFormat->Assign(*source.FMainQueryFormat);
    FExpressionsSubQueryFormat->Assign(*source.FExpressionsSubQueryFormat);
    FFromSubQueryFormat->Assign(*source.FFromSubQueryFormat);
    SetObjectPrefixSkipping(source.FObjectPrefixSkipping);
    SetUseAltNames(source.FUseAltNames);
    SetExpandVirtualFields(source.FExpandVirtualFields);
    SetExpandVirtualObjects(source.FExpandVirtualObjects);
    SetParenthesizeANDGroups(source.FParenthesizeANDGroups);
    SetParenthesizeSingleCriterion(source.FParenthesizeSingleCriterion);
}

// The indent stack is emptied before WriteIndent runs; otherwise an indent left pushed by the
// previous build would open the new text.
void TSQLBuilder::BeginBuild()
{
    ClearText();
    FIndentTop = -1;
    WriteIndent();
    FAtLineStart = true;
    FSpacePending = false;
    FPendingSpaceKind = 2147483647;
}

void TSQLBuilder::AddKeyword(std::u16string_view text)
{
    FlushSpace();
    FAtLineStart = false;
    // Case is settled here, so a WriteKeyword override receives the text in its final form.
    switch (FKeywordFormat) {
    case TtlKeywordFormat::akfUpperCase:
        WriteKeyword(QBUpper(text));
        break;
    case TtlKeywordFormat::akfLowerCase:
        WriteKeyword(QBLower(text));
        break;
    case TtlKeywordFormat::akfFirstUpper:
        WriteKeyword(text);
        break;
    }
}

void TSQLBuilder::AddKeywordWithSpace(std::u16string_view text, int kind)
{
    AddKeyword(text);
    AddSpace(kind);
}

void TSQLBuilder::AddSymbol(std::u16string_view text)
{
    FlushSpace();
    FAtLineStart = false;
    WriteSymbol(text);
}

void TSQLBuilder::AddIdentifier(std::u16string_view text)
{
    FlushSpace();
    FAtLineStart = false;
    WriteIdentifier(text);
}

void TSQLBuilder::AddBuiltin(std::u16string_view text)
{
    FlushSpace();
    FAtLineStart = false;
    WriteBuiltin(text);
}

void TSQLBuilder::AddNumber(std::u16string_view text)
{
    FlushSpace();
    FAtLineStart = false;
    WriteNumber(text);
}

void TSQLBuilder::AddString(std::u16string_view text)
{
    FlushSpace();
    FAtLineStart = false;
    WriteString(text);
}

// Only notes the request. Several requests before the next text merge into one blank of the lowest
// kind: 5, then 2, then 7 leaves 2 pending.
void TSQLBuilder::AddSpace(int kind)
{
    if (!FSpacePending) {
        FSpacePending = true;
        FPendingSpaceKind = kind;
    } else if (kind < FPendingSpaceKind) {
        FPendingSpaceKind = kind;
    }
}

void TSQLBuilder::FlushSpace()
{
    if (!FSpacePending)
        return;
    // The flag has to go down before WriteSpace, because the default WriteSpace calls AddSymbol,
    // which flushes again and would recurse without end.
    FSpacePending = false;
    WriteSpace(FPendingSpaceKind);
}

// Repeated calls give one break, because nothing is written while the line is still empty. A blank
// requested at the line start is dropped.
void TSQLBuilder::NewLine()
{
    if (!FAtLineStart) {
        WriteLineBreak();
        WriteIndent();
    }
    // Set after the break is written, since WriteLineBreak goes through AddSymbol and that clears
    // the flag.
    FAtLineStart = true;
    FSpacePending = false;
}

void TSQLBuilder::NewLineOrSpace(bool newLine, int kind)
{
    if (newLine)
        NewLine();
    else
        AddSpace(kind);
}

double TSQLBuilder::CurrentIndent() const
{
    return FIndentTop < 0 ? 0.0 : FIndentStack[static_cast<std::size_t>(FIndentTop)];
}

void TSQLBuilder::WriteIndent()
{
    const double indent = CurrentIndent();
    if (indent > 0) {
        const double blank = TextWidth(u" ");
        // Rounds up, so the blanks cover at least the indent: an indent of 5 with blanks 2 wide
        // gives 3 blanks. A blank width of zero or less counts as 1 to avoid a bad division.
        const auto n = static_cast<std::size_t>(std::ceil(indent / (blank > 0 ? blank : 1.0)));
        FText.append(n, u' ');
    }
}

double TSQLBuilder::TextWidth(std::u16string_view text)
{
    return static_cast<double>(text.size());
}

// Each entry holds the running total, so pushing 2 and then 4 stores 2 and 6 and CurrentIndent
// reads only the top.
void TSQLBuilder::DoPushIndent(double width)
{
    ++FIndentTop;
    if (static_cast<int>(FIndentStack.size()) < FIndentTop + 1)
        FIndentStack.resize(static_cast<std::size_t>(FIndentTop + 10));
    const auto top = static_cast<std::size_t>(FIndentTop);
    FIndentStack[top] = FIndentTop == 0 ? width : FIndentStack[top - 1] + width;
}

void TSQLBuilder::DoPopIndent()
{
    // A pop on an empty stack does nothing, so the top never falls below -1.
    if (FIndentTop >= 0)
        --FIndentTop;
}

void TSQLBuilder::WriteSpace(int /*kind*/)
{
    AddSymbol(u" ");
}

void TSQLBuilder::WriteLineBreak()
{
    AddSymbol(FLineSeparator);
}

TSQLBuilderFast::TSQLBuilderFast(TtlUpdatablePersistent* owner) : TSQLBuilder(owner, u" ") {}

} // namespace orvex
