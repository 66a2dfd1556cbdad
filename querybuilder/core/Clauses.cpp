/*
 * Prints the row-limiting, WITH and node-list FROM parts of a query tree as SQL text. A node
 * registers its child slots in its constructor; later BuildOwnSQL writes keywords, symbols and
 * children to the shared builder in reading order, with spacing and indentation steered by the
 * format passed down. Indentation is state held by the builder, so a push here has to be matched
 * by a pop before the method returns. The limit and offset nodes hold plain integers instead of
 * child nodes, which is why they carry their own Assign.
 */
#include "querybuilder/core/Clauses.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <string>

namespace orvex {

// The second argument repeats the C++ base class. The two have to agree, since the Assign methods
// below test InheritsFrom and then static_cast on the strength of it.
AST_CLASS_DEF(TSQLSubQueryTopWithTies, TastNode);
AST_CLASS_DEF(TSQLSubQueryTopPart, TastNode);
AST_CLASS_DEF(TSQLSubQueryTopRows, TSQLSubQueryTopPart);
AST_CLASS_DEF(TSQLSubQueryTopPercent, TSQLSubQueryTopRows);
AST_CLASS_DEF(TSQLSubQueryFirstSkipClause, TSQLSubQueryTopPart);
AST_CLASS_DEF(TSQLLimit, TastNode);
AST_CLASS_DEF(TSQLOffsetLimit, TSQLLimit);
AST_CLASS_DEF(TSQLLimitOffset, TSQLOffsetLimit);
AST_CLASS_DEF(TSQLOffset, TastNode);
AST_CLASS_DEF(TSQLWithClauseItem, TastNode);
AST_CLASS_DEF(TSQLWithClause, TastNodeWithList);
AST_CLASS_DEF(TSQLFromNodesList, TSQLFromSource);

namespace {

void Number(TSQLBuilder& builder, std::int32_t value)
{
    const std::string digits = std::to_string(value);
    // Widening char by char is enough because to_string yields only ASCII digits and a possible
    // leading minus sign.
    builder.AddNumber(std::u16string(digits.begin(), digits.end()));
}

// Line or space, the keyword, then the body indented.
void StartPart(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, std::u16string_view keyword)
{
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
    builder.AddKeyword(keyword);
    builder.AddSpace(3);
    // The indent is left open on return so that the caller can write the body inside it; each
    // caller has to finish with PopIndent.
    builder.PushIndent(format.IndentInPart());
}

} // namespace

void TSQLSubQueryTopWithTies::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(u"With");
    builder.AddSpace(3);
    builder.AddKeyword(u"Ties");
}

TSQLSubQueryTopPart::TSQLSubQueryTopPart(TtlBaseSQLContext* context)
    : TastNode(context), FWithTiesSlot(RegisterField(TSQLSubQueryTopPart::Class))
{
}

// The base constructor runs first, so the ties field is registered ahead of the two fields here.
// Those two are initialised in the order the class declares them, whatever the order of this list.
TSQLSubQueryTopRows::TSQLSubQueryTopRows(TtlBaseSQLContext* context)
    : TSQLSubQueryTopPart(context),
      FRowCountSlot(RegisterField(TSQLSubQueryTopRows::Class)),
      FStartAtSlot(RegisterField(TSQLSubQueryTopRows::Class))
{
}

// Decides whether a count can stand without brackets. A null count is plain, so that no empty pair
// is printed around nothing; parameters and already bracketed expressions are plain too. A
// constant qualifies only if its single item is a number token: 10 stays bare, while x + 1 needs
// brackets.
bool IsPlainTopCount(const TSQLExpressionItem* count)
{
    if (count == nullptr || count->InheritsFrom(TSQLExpressionParameter::Class) ||
        count->InheritsFrom(TSQLExpressionBrackets::Class))
        return true;
    auto* constant = dynamic_cast<const TSQLExpressionConstant*>(count);
    return constant != nullptr && constant->Count() == 1 && constant->Items(0)->InheritsFrom(TastTokenNumber::Class);
}

// Puts into the tree the brackets that BuildTopCount would otherwise add only in the text. Takes
// ownership of the count and returns either the same object or a new node built around it. A count
// that already has brackets comes back unchanged, so no second pair appears.
std::unique_ptr<TSQLExpressionItem> TopCountAsWritten(TtlBaseSQLContext* context,
                                                      std::unique_ptr<TSQLExpressionItem> count)
{
    if (IsPlainTopCount(count.get()))
        return count;
    return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(context, std::move(count));
}

namespace {

void BuildTopCount(TSQLExpressionItem* count, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Decided once, so the opening and closing brackets cannot disagree. The tree is not changed:
    // x + 1 prints as (x + 1) but stays an unbracketed node.
    const bool plain = IsPlainTopCount(count);
    if (!plain)
        builder.AddSymbol(u"(");
    TastNodeBase::BuildChildSQL(count, builder, false, format);
    if (!plain)
        builder.AddSymbol(u")");
}

} // namespace

void TSQLSubQueryTopRows::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Top");
    builder.AddSpace(3);
    BuildTopCount(RowCount(), builder, format);
    // The optional parts have a fixed order, start position before ties, and each writes its own
    // leading space, so an absent part leaves no stray gap.
    if (StartAt() != nullptr) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Starting");
        builder.AddSpace(3);
        builder.AddKeyword(u"At");
        builder.AddSpace(3);
        StartAt()->BuildSQL(builder, format);
    }
    if (WithTies() != nullptr) {
        builder.AddSpace(3);
        WithTies()->BuildSQL(builder, format);
    }
}

// Replaces the inherited text entirely: Percent follows the count directly, and a start position
// is not printed in this form.
void TSQLSubQueryTopPercent::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Top");
    builder.AddSpace(3);
    BuildTopCount(RowCount(), builder, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"Percent");
    if (WithTies() != nullptr) {
        builder.AddSpace(3);
        WithTies()->BuildSQL(builder, format);
    }
}

TSQLSubQueryFirstSkipClause::TSQLSubQueryFirstSkipClause(TtlBaseSQLContext* context)
    : TSQLSubQueryTopPart(context),
      FFirstSlot(RegisterField(TSQLSubQueryFirstSkipClause::Class)),
      FSkipSlot(RegisterField(TSQLSubQueryFirstSkipClause::Class))
{
}

void TSQLSubQueryFirstSkipClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The server reads each count as a primary: "First x + 1" would read back as FIRST x.
    builder.AddKeyword(u"First");
    // With no first count the output ends at the keyword, and the skip count is not consulted.
    if (FirstCount() == nullptr)
        return;
    builder.AddSpace(3);
    BuildTopCount(FirstCount(), builder, format);
    if (SkipCount() != nullptr) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Skip");
        builder.AddSpace(3);
        BuildTopCount(SkipCount(), builder, format);
    }
}

void TSQLLimit::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    // The check guards the static_cast. A source of another class goes through the base Assign
    // only, and LimitCount keeps its earlier value.
    if (source.InheritsFrom(TSQLLimit::Class))
        LimitCount = static_cast<const TSQLLimit&>(source).LimitCount;
}

void TSQLLimit::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    StartPart(builder, format, u"Limit");
    Number(builder, LimitCount);
    builder.PopIndent();
}

// Each level copies its own field. Assigning from a plain TSQLLimit therefore brings over
// LimitCount but leaves OffsetCount as it was.
void TSQLOffsetLimit::Assign(const TastNodeBase& source)
{
    TSQLLimit::Assign(source);
    if (source.InheritsFrom(TSQLOffsetLimit::Class))
        OffsetCount = static_cast<const TSQLOffsetLimit&>(source).OffsetCount;
}

void TSQLOffsetLimit::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    StartPart(builder, format, u"Limit");
    // In the comma form the offset comes first: OffsetCount 5 and LimitCount 10 print as Limit 5,
    // 10.
    Number(builder, OffsetCount);
    builder.AddSymbol(u",");
    builder.AddSpace(3);
    Number(builder, LimitCount);
    builder.PopIndent();
}

// Same two counts as the parent with the order reversed: OffsetCount 5 and LimitCount 10 print as
// Limit 10 Offset 5. Only the text differs, so the inherited Assign serves this class as well.
void TSQLLimitOffset::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    StartPart(builder, format, u"Limit");
    Number(builder, LimitCount);
    builder.AddSpace(3);
    builder.AddKeyword(u"Offset");
    builder.AddSpace(3);
    Number(builder, OffsetCount);
    builder.PopIndent();
}

// This class does not descend from TSQLLimit, so its OffsetCount is a separate field that is never
// exchanged with the one in TSQLOffsetLimit.
void TSQLOffset::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(TSQLOffset::Class))
        OffsetCount = static_cast<const TSQLOffset&>(source).OffsetCount;
}

void TSQLOffset::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    StartPart(builder, format, u"Offset");
    Number(builder, OffsetCount);
    builder.PopIndent();
}

// ---- WITH

TSQLWithClauseItem::TSQLWithClauseItem(TtlBaseSQLContext* context)
    : TastNode(context), FResultFields(std::make_unique<TtlMetadataFieldsList>(nullptr, context)),
      FNameSlot(RegisterField(TSQLWithClauseItem::Class)), FColumnsSlot(RegisterField(TSQLWithClauseItem::Class)),
      FQuerySlot(RegisterField(TSQLWithClauseItem::Class))
{
}

// Defaulted here rather than inline because destroying the unique_ptr FResultFields needs the
// complete metadata list type, which this file includes.
TSQLWithClauseItem::~TSQLWithClauseItem() = default;

void TSQLWithClauseItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(QueryName(), builder, false, format);
    // A null list means no column names were given, and the brackets are left out with it.
    // Otherwise the result reads name(a, b) As (query).
    if (TastNodeWithList* columns = ColumnList()) {
        builder.AddSymbol(u"(");
        builder.PushIndent(format.IndentInPart());
        for (int i = 0; i < columns->Count(); ++i) {
            if (i > 0) {
                builder.AddSymbol(u",");
                builder.AddSpace(2);
            }
            columns->Items(i)->BuildSQL(builder, format);
        }
        builder.PopIndent();
        builder.AddSymbol(u")");
    }
    builder.AddSpace(3);
    builder.AddKeyword(u"As");
    builder.AddSpace(3);
    builder.AddSymbol(u"(");
    builder.PushIndent(format.IndentInPart());
    // Pops the indent when the scope is left, also when building the query throws. Because it runs
    // at the end of the method, the closing bracket is still written inside the indent, unlike the
    // one after the column list.
    struct TPop {
        TSQLBuilder& Builder;
        ~TPop() { Builder.PopIndent(); }
    } pop{builder};
    // The inner query takes the builder's sub-query format, not the format of the surrounding WITH
    // part.
    BuildChildSQL(Query(), builder, false, builder.FromSubQueryFormat());
    builder.AddSymbol(u")");
}

TSQLWithClause::TSQLWithClause(TtlBaseSQLContext* context)
    : TastNodeWithList(context), FRecursiveSlot(RegisterField(TSQLWithClause::Class))
{
}

void TSQLWithClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"With");
    // The keyword is a stored token printed through its own BuildSQL; its presence alone decides
    // whether it appears.
    if (TastToken* recursive = RecursiveKeyword()) {
        builder.AddSpace(3);
        recursive->BuildSQL(builder, format);
    }
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
    builder.PushIndent(format.IndentInPart());
    struct TPop {
        TSQLBuilder& Builder;
        ~TPop() { Builder.PopIndent(); }
    } pop{builder};
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            // Items are parted by an unconditional line break, whatever the format says; the comma
            // stays at the end of the preceding item.
            builder.NewLine();
        }
        Items(i)->BuildSQL(builder, format);
    }
}

// ---- FROM source of a node list

TSQLFromNodesList::TSQLFromNodesList(TtlBaseSQLContext* context)
    : TSQLFromSource(context), FNodesSlot(RegisterField(TSQLFromNodesList::Class)),
      FColumnsSlot(RegisterField(TSQLFromNodesList::Class))
{
}

// Writes the nodes alone, without alias or columns, so that BuildOwnSQL can place those after it.
void TSQLFromNodesList::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(SourceNodes(), builder, false, format);
}

void TSQLFromNodesList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildSourceSQL(builder, format);
    // The alias has to come between the source and the column list, because the bracketed names
    // belong to it: source alias(a, b).
    BuildAliasSQL(builder, format);
    TastNodeWithList* columns = ColumnList();
    if (columns == nullptr)
        return;
    builder.AddSymbol(u"(");
    builder.PushIndent(format.IndentInPart());
    for (int i = 0; i < columns->Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.AddSpace(2);
        }
        columns->Items(i)->BuildSQL(builder, format);
    }
    // Popped before the closing bracket, so that the bracket falls back to the outer indent level.
    builder.PopIndent();
    builder.AddSymbol(u")");
}

} // namespace orvex
