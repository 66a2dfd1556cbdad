/*
 * Turns the syntax tree of a SELECT statement back into SQL text, and does the tree upkeep around
 * that: copying, ownership of operands, swapping sub-selects for proxies, and statistics. Writing
 * starts at a statement, which writes its WITH part, its chain of operands and its own ORDER BY;
 * each SELECT block in the chain then writes its clauses in SQL order. All writers share one
 * builder, so each indent pushed there has to be popped by the same method. Name binding has to
 * fill a block's result fields before statistics are counted, because the two are matched by
 * position.
 */
#include "querybuilder/core/Statements.h"

#include "platform/base/Exception.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statistics.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <algorithm>

namespace orvex {

// Each line pairs a class with the base it has in the header. The InheritsFrom tests further down
// work on these classes, so the two lists have to agree.
AST_CLASS_DEF(TSQLSubQuerySelectMode, TastNode);
AST_CLASS_DEF(TSQLSubQuerySelectModeAll, TSQLSubQuerySelectMode);
AST_CLASS_DEF(TSQLSubQuerySelectModeDistinct, TSQLSubQuerySelectMode);
AST_CLASS_DEF(TSQLSubQuerySelectModeDistinctRow, TSQLSubQuerySelectMode);
AST_CLASS_DEF(TSQLSubQuerySelectModeUnique, TSQLSubQuerySelectMode);
AST_CLASS_DEF(TSQLAliasExpression, TastNode);
AST_CLASS_DEF(TSQLAliasEqualsExpression, TSQLAliasExpression);
AST_CLASS_DEF(TSQLAliasExpressionAlias, TSQLAliasExpression);
AST_CLASS_DEF(TSQLSelectItem, TastNode);
AST_CLASS_DEF(TSQLSelectItemAllColumns, TSQLSelectItem);
AST_CLASS_DEF(TSQLSelectItemAllTableColumns, TSQLSelectItem);
AST_CLASS_DEF(TSQLSelectItemExpression, TSQLSelectItem);
AST_CLASS_DEF(TSQLSelectItems, TastNodeWithList);
AST_CLASS_DEF(TSQLGroupByList, TSQLExpressionsList);
AST_CLASS_DEF(TSQLOrderByItem, TastNode);
AST_CLASS_DEF(TSQLOrderByClause, TastNodeWithList);
AST_CLASS_DEF(TSQLSubQueryExpression, TastNode);
AST_CLASS_DEF(TSQLSubQuerySelectExpression, TSQLSubQueryExpression);
AST_CLASS_DEF(TSQLSubQueryExpressions, TSQLSubQueryExpression);
AST_CLASS_DEF(TSQLSubSelectStatement, TSQLSubQueryExpressions);
AST_CLASS_DEF(TSQLSelectStatement, TSQLSubSelectStatement);
// Uses the abstract form because CreateStatement is pure virtual, so the proxy class itself can't
// be instantiated.
AST_ABSTRACT_CLASS_DEF(TSQLSubSelectStatementProxy, TSQLSubSelectStatement);

namespace {

// Each call needs a matching PopIndent in the caller once the part is written, or the following
// parts stay indented.
void Push(TSQLBuilder& builder, const TSQLBuilderSelectFormat& format)
{
    builder.PushIndent(format.IndentInPart());
}

// Items separated by "," and a line break or a blank of kind 2.
void BuildSeparated(const TastNodeWithList& list, TSQLBuilder& builder, TSQLBuilderSelectFormat& format, bool newLine)
{
    for (int i = 0; i < list.Count(); ++i) {
        // The separator goes in front of every item but the first, so one item gets no comma and
        // an empty list writes nothing.
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.NewLineOrSpace(newLine, 2);
        }
        list.Items(i)->BuildSQL(builder, format);
    }
}

void BuildCondition(TSQLExpressionItem& condition, TSQLBuilder& builder, TSQLBuilderSelectFormat& format,
                    const TSQLBuilderConditionFormat& conditionFormat)
{
    condition.BuildConditionSQL(builder, format, 0, conditionFormat);
}

} // namespace

// Each select mode differs only in its keyword, so one macro writes all four bodies. The leading
// blank parts the mode from the Select keyword before it.
#define ORVEX_SELECT_MODE_WRITER(Name, Word)                                      \
    void Name::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)        \
    {                                                                             \
        builder.AddSpace(3);                                                      \
        builder.AddKeyword(Word);                                                 \
    }
ORVEX_SELECT_MODE_WRITER(TSQLSubQuerySelectModeAll, u"All")
ORVEX_SELECT_MODE_WRITER(TSQLSubQuerySelectModeDistinct, u"Distinct")
ORVEX_SELECT_MODE_WRITER(TSQLSubQuerySelectModeDistinctRow, u"DistinctRow")
ORVEX_SELECT_MODE_WRITER(TSQLSubQuerySelectModeUnique, u"Unique")
#undef ORVEX_SELECT_MODE_WRITER

// ---- aliases

TSQLAliasExpression::TSQLAliasExpression(TtlBaseSQLContext* context)
    : TastNode(context), FNameSlot(RegisterField(TSQLAliasExpression::Class))
{
}

// Writes the bare alias token, with no "As" and no "=". TSQLAliasEqualsExpression uses this
// version unchanged, and the select item adds the "=" itself.
void TSQLAliasExpression::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(NameToken(), builder, false, format);
}

void TSQLAliasExpressionAlias::Assign(const TastNodeBase& source)
{
    TSQLAliasExpression::Assign(source);
    // A source of another alias class has no AsKeyword to copy, so the flag here keeps its value.
    if (source.InheritsFrom(TSQLAliasExpressionAlias::Class))
        AsKeyword = static_cast<const TSQLAliasExpressionAlias&>(source).AsKeyword;
}

void TSQLAliasExpressionAlias::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TtlBaseSyntaxProvider* provider = Context() != nullptr ? Context()->SyntaxProvider() : nullptr;
    const TtlSkipKeywordMode mode = builder.AsKeywordInExpressionAlias();
    // A dialect that demands the keyword wins over the builder's setting. After that skPrintAlways
    // forces it, and skDontCare repeats what the node recorded. For example, with skDontCare,
    // AsKeyword false and a provider that doesn't require it, only the alias name is written.
    if ((provider != nullptr && provider->IsAsRequiredForExpressionAlias()) || mode == TtlSkipKeywordMode::skPrintAlways ||
        (mode == TtlSkipKeywordMode::skDontCare && AsKeyword)) {
        builder.AddKeyword(u"As");
        builder.AddSpace(3);
    }
    BuildChildSQL(NameToken(), builder, false, format);
}

// ---- select items

void TSQLSelectItemAllColumns::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddSymbol(u"*");
}

TSQLSelectItemAllTableColumns::TSQLSelectItemAllTableColumns(TtlBaseSQLContext* context)
    : TSQLSelectItem(context), FObjectSlot(RegisterField(TSQLSelectItemAllTableColumns::Class))
{
}

void TSQLSelectItemAllTableColumns::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLDatabaseObject* object = Object();
    // Without an object there is nothing to qualify the star with, so the item writes nothing at
    // all, not even the star.
    if (object == nullptr)
        return;
    // An object tied to a FROM source is written the way that source is referred to, so the text
    // follows the source. An object without one is written as it stands.
    TSQLFromSource* source = object->Source();
    if (source != nullptr)
        source->BuildReferenceSQL(builder, format);
    else
        object->BuildSQL(builder, format);
    builder.AddSymbol(u".*");
    // The source's suffix belongs after the star, which is why it is a separate call and not part
    // of the reference written above.
    if (source != nullptr)
        source->BuildSuffixSQL(builder, format);
}

TSQLSelectItemExpression::TSQLSelectItemExpression(TtlBaseSQLContext* context)
    : TSQLSelectItem(context),
      FAliasSlot(RegisterField(TSQLSelectItemExpression::Class)),
      FExpressionSlot(RegisterField(TSQLSelectItemExpression::Class))
{
}

void TSQLSelectItemExpression::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLAliasExpression* alias = Alias();
    // The alias class decides the order of the parts: an equals alias gives "x = a + b", any other
    // alias gives "a + b As x" or "a + b x".
    if (alias != nullptr && alias->InheritsFrom(TSQLAliasEqualsExpression::Class)) {
        alias->BuildSQL(builder, format);
        builder.AddSpace(3);
        builder.AddSymbol(u"=");
        builder.AddSpace(3);
        BuildChildSQL(Expression(), builder, false, format);
        return;
    }
    BuildChildSQL(Expression(), builder, false, format);
    if (alias != nullptr) {
        builder.AddSpace(3);
        alias->BuildSQL(builder, format);
        return;
    }
    // An expanded calculated field keeps the field's name as its column name.
    TastNode* inner = SkipBrackets(Expression());
    // A column name has to be added only when virtual fields are being expanded and the expression
    // is a plain column, with or without brackets around it. An expression such as "a + 1" ends
    // here without a name.
    if (!builder.ExpandVirtualFields() || inner == nullptr || !inner->InheritsFrom(TSQLExpressionColumn::Class))
        return;
    TastNode* column = static_cast<TSQLExpressionColumn*>(inner)->Column();
    if (column == nullptr || !column->InheritsFrom(TSQLObjectColumn::Class))
        return;
    auto* bound = static_cast<TSQLObjectColumn*>(column);
    // The source is tested first, so the metadata field is asked for only on a column that is
    // bound to one.
    const TtlMetadataField* field = bound->Source() != nullptr ? bound->MetadataField() : nullptr;
    if (field == nullptr || !field->IsVirtualCalculatedField())
        return;
    // The alias exists only for this write and is never attached to the select item, so building
    // the SQL leaves the tree as it was.
    auto temporary = NewNode<TSQLAliasExpressionAlias>(Context());
    // Under skDontCare the alias writer goes by this flag, so the added name gets its "As" in that
    // mode too.
    temporary->AsKeyword = true;
    const TSQLQualifiedName& name = field->Name();
    // SetName takes ownership of the token while the original stays with the field's name, so a
    // clone is handed over. When the first part is missing or isn't an identifier, a new token is
    // made from the field's unquoted name.
    if (name.PartCount() > 0 && name.Part(0)->InheritsFrom(TastTokenIdentifier::Class))
        temporary->SetName(static_cast<TastTokenIdentifier*>(name.Part(0))->Clone(Context()));
    else
        temporary->SetName(TastTokenIdentifier::CreateFromText(Context(), field->NameStrNotQuoted()));
    builder.AddSpace(3);
    temporary->BuildSQL(builder, format);
}

// ---- GROUP BY and ORDER BY

void TSQLGroupByList::BuildKeywordSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(u"Group");
    builder.AddSpace(3);
    builder.AddKeyword(u"By");
}

void TSQLGroupByList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Writes the items only. The keywords come from BuildKeywordSQL, because the clause writer has
    // to push the indent between the two.
    BuildSeparated(*this, builder, format, format.GroupByFormat().NewLineAfterItem());
}

TSQLOrderByItem::TSQLOrderByItem(TtlBaseSQLContext* context)
    : TastNode(context),
      FExpressionSlot(RegisterField(TSQLOrderByItem::Class)),
      FTrailingSlot(RegisterField(TSQLOrderByItem::Class))
{
}

void TSQLOrderByItem::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    // A source of another class passes on only what the base Assign copies, and the direction and
    // nulls order stay as they were.
    if (source.InheritsFrom(TSQLOrderByItem::Class)) {
        const auto& item = static_cast<const TSQLOrderByItem&>(source);
        Descending = item.Descending;
        NullsOrder = item.NullsOrder;
    }
}

void TSQLOrderByItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Expression(), builder, false, format);
    if (Descending) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Desc");
    }
    // Any value other than 1 or 2 writes nothing. With Descending set and NullsOrder 2 the item
    // becomes "expression Desc Nulls Last".
    if (NullsOrder == 1 || NullsOrder == 2) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Nulls");
        builder.AddSpace(3);
        builder.AddKeyword(NullsOrder == 1 ? u"First" : u"Last");
    }
    if (Trailing() != nullptr) {
        builder.AddSpace(3);
        Trailing()->BuildSQL(builder, format);
    }
}

void TSQLOrderByClause::BuildKeywordSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(u"Order");
    // With the flag set the result is "Order Siblings By", so the word has to go between the other
    // two.
    if (Siblings) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Siblings");
    }
    builder.AddSpace(3);
    builder.AddKeyword(u"By");
}

void TSQLOrderByClause::BuildItemsSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format,
                                      const TSQLBuilderItemsListFormat* itemsFormat)
{
    // A null format means no line breaks, so the items stay on one line.
    BuildSeparated(*this, builder, format, itemsFormat != nullptr && itemsFormat->NewLineAfterItem());
}

void TSQLOrderByClause::Assign(const TastNodeBase& source)
{
    TastNodeWithList::Assign(source);
    if (source.InheritsFrom(TSQLOrderByClause::Class))
        Siblings = static_cast<const TSQLOrderByClause&>(source).Siblings;
}

void TSQLOrderByClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Reached when the clause is written as a plain node: items only, without "Order By" and
    // without the layout settings. Blocks and statements go through BuildOrderByPart instead.
    BuildItemsSQL(builder, format, nullptr);
}

namespace {
// Shared by a block's own ORDER BY and the one of a whole statement, so both get the same layout.
// The keywords are written before the indent is pushed, which leaves them level with the other
// clauses and moves only the items in.
void BuildOrderByPart(TSQLOrderByClause& orderBy, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
    orderBy.BuildKeywordSQL(builder, format);
    Push(builder, format);
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
    orderBy.BuildItemsSQL(builder, format, &format.OrderByFormat());
    builder.PopIndent();
}
} // namespace

// ---- operands

void TSQLSubQueryExpression::BuildOperatorSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(OperatorText);
    if (OperatorAll) {
        builder.AddSpace(3);
        builder.AddKeyword(u"All");
    }
}

std::u16string TSQLSubQueryExpression::GetSQLText(TSQLBuilder& builder)
{
    builder.BeginBuild();
    // Ends the build on every way out, also when writing the operator throws. The returned string
    // is made before this destructor runs, so the text is read while the build is still open.
    struct TEnd {
        TSQLBuilder& Builder;
        ~TEnd() { Builder.EndBuild(); }
    } end{builder};
    BuildOperatorSQL(builder, builder.MainQueryFormat());
    return builder.Text();
}

void TSQLSubQueryExpression::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(TSQLSubQueryExpression::Class)) {
        const auto& operand = static_cast<const TSQLSubQueryExpression&>(source);
        // The operator is kept on the operand that follows it, so it has to travel with a copy, or
        // a copied chain would fall back to the default operator.
        OperatorText = operand.OperatorText;
        OperatorAll = operand.OperatorAll;
    }
}

TSQLSubQuerySelectExpression::TSQLSubQuerySelectExpression(TtlBaseSQLContext* context)
    : TSQLSubQueryExpression(context), FResultFields(std::make_unique<TtlMetadataFieldsList>(nullptr, context))
{
    // The accessors in the header address these slots by position, from 0 for the select mode to 6
    // for ORDER BY. A new clause needs a larger FSlots and its own index.
    for (int& slot : FSlots)
        slot = RegisterField(TSQLSubQuerySelectExpression::Class);
}

TSQLSubQuerySelectExpression::~TSQLSubQuerySelectExpression() = default;

// The class test on a block comes first, then chains are searched operand by operand. For a chain
// holding (A, B) and then C the result is A. A proxy counts zero operands, so the blocks it stands
// for are not found.
TSQLSubQuerySelectExpression* FirstSelectBlock(TastNodeBase* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->InheritsFrom(TSQLSubQuerySelectExpression::Class))
        return static_cast<TSQLSubQuerySelectExpression*>(node);
    if (node->InheritsFrom(TSQLSubQueryExpressions::Class)) {
        auto* chain = static_cast<TSQLSubQueryExpressions*>(node);
        for (int i = 0; i < chain->Count(); ++i)
            if (TSQLSubQuerySelectExpression* block = FirstSelectBlock(chain->Items(i)))
                return block;
    }
    return nullptr;
}

void TSQLSubQuerySelectExpression::BuildSelectClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Select");
    Push(builder, format);
    BuildSelectModeSQL(builder, format);
    // The gap between the keyword and the list is made in one of two places: a line break here
    // when the format asks for it, or else a blank in BuildSelectListSQL. The two tests have to
    // stay opposite.
    if (format.NewLineAfterPartKeywords())
        builder.NewLine();
    BuildSelectListSQL(builder, format);
    builder.PopIndent();
}

void TSQLSubQuerySelectExpression::BuildSelectModeSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TSQLSubQuerySelectMode* mode = SelectMode()) {
        builder.AddSpace(3);
        mode->BuildSQL(builder, format);
    }
}

void TSQLSubQuerySelectExpression::BuildSelectListSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLSelectItems* list = SelectList();
    // A missing list and an empty one are treated alike, and the blank is skipped with them.
    if (list == nullptr || list->Count() == 0)
        return;
    if (!format.NewLineAfterPartKeywords())
        builder.AddSpace(3);
    BuildSeparated(*list, builder, format, format.SelectListFormat().NewLineAfterItem());
}

// Like the other optional clauses, it writes nothing when its node is absent. The leading break
// belongs to the clause itself, so a skipped clause leaves no gap behind.
void TSQLSubQuerySelectExpression::BuildFromClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLFromClause* from = From();
    if (from == nullptr)
        return;
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 0);
    // The keyword is written before the indent is pushed, so with parts on new lines it lines up
    // with Select while its content moves in.
    builder.AddKeyword(u"From");
    Push(builder, format);
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
    from->BuildSQL(builder, format);
    builder.PopIndent();
}

void TSQLSubQuerySelectExpression::BuildWhereClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionItem* where = Where();
    if (where == nullptr)
        return;
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 0);
    builder.AddKeyword(u"Where");
    Push(builder, format);
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
    // A condition is written through BuildCondition and not BuildSQL, so that the WHERE settings
    // can shape it. HAVING does the same with its own settings.
    BuildCondition(*where, builder, format, format.WhereFormat());
    builder.PopIndent();
}

void TSQLSubQuerySelectExpression::BuildGroupByClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLGroupByList* groupBy = GroupBy();
    if (groupBy == nullptr)
        return;
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
    groupBy->BuildKeywordSQL(builder, format);
    Push(builder, format);
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
    groupBy->BuildSQL(builder, format);
    builder.PopIndent();
}

void TSQLSubQuerySelectExpression::BuildHavingClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionItem* having = Having();
    if (having == nullptr)
        return;
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
    builder.AddKeyword(u"Having");
    Push(builder, format);
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
    BuildCondition(*having, builder, format, format.HavingFormat());
    builder.PopIndent();
}

void TSQLSubQuerySelectExpression::BuildOrderByClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TSQLOrderByClause* orderBy = OrderBy())
        BuildOrderByPart(*orderBy, builder, format);
}

// The order of the calls is the order SQL demands of the clauses. The ORDER BY written here
// belongs to this block alone; one for the whole chain is written by TSQLSubSelectStatement.
void TSQLSubQuerySelectExpression::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildSelectClauseSQL(builder, format);
    BuildFromClauseSQL(builder, format);
    BuildWhereClauseSQL(builder, format);
    BuildGroupByClauseSQL(builder, format);
    BuildHavingClauseSQL(builder, format);
    BuildOrderByClauseSQL(builder, format);
}

// ---- chains

TSQLSubQueryExpressions::~TSQLSubQueryExpressions()
{
    // The qualified name fixes the call to this class's Clear. The proxy's override throws, and
    // that must not happen during destruction.
    TSQLSubQueryExpressions::Clear();
}

TSQLSubQueryExpression* TSQLSubQueryExpressions::Items(int index) const
{
    // The index has to lie between 0 and Count() - 1. The chain keeps ownership of the operand it
    // returns.
    return FOperands[static_cast<std::size_t>(index)];
}

int TSQLSubQueryExpressions::Count() const
{
    return static_cast<int>(FOperands.size());
}

// The chain takes the operand over and deletes it later, so the caller must not free it. It must
// not be null, since the writers use every operand without a test. Returns the index of the new
// last place.
int TSQLSubQueryExpressions::Add(TSQLSubQueryExpression* operand)
{
    FOperands.push_back(operand);
    return Count() - 1;
}

// Looks the operand up by address, destroys it and returns the index it had, or -1 when it isn't
// in this chain. The pointer is no longer usable after a successful call.
int TSQLSubQueryExpressions::Remove(TSQLSubQueryExpression* operand)
{
    auto it = std::find(FOperands.begin(), FOperands.end(), operand);
    if (it == FOperands.end())
        return -1;
    const int index = static_cast<int>(it - FOperands.begin());
    Delete(index);
    return index;
}

void TSQLSubQueryExpressions::Delete(int index)
{
    delete ExtractAt(index);
}

// Takes the operand out without destroying it, so the caller owns it from then on. An operand that
// isn't in the chain gives null, and ownership doesn't change.
TSQLSubQueryExpression* TSQLSubQueryExpressions::Extract(TSQLSubQueryExpression* operand)
{
    auto it = std::find(FOperands.begin(), FOperands.end(), operand);
    if (it == FOperands.end())
        return nullptr;
    FOperands.erase(it);
    return operand;
}

TSQLSubQueryExpression* TSQLSubQueryExpressions::ExtractAt(int index)
{
    TSQLSubQueryExpression* operand = FOperands[static_cast<std::size_t>(index)];
    FOperands.erase(FOperands.begin() + index);
    return operand;
}

void TSQLSubQueryExpressions::Clear()
{
    std::vector<TSQLSubQueryExpression*> operands;
    // The list is emptied before the first delete, so the chain never shows pointers to operands
    // that are already being destroyed.
    operands.swap(FOperands);
    for (TSQLSubQueryExpression* operand : operands)
        delete operand;
}

void TSQLSubQueryExpressions::Assign(const TastNodeBase& source)
{
    // Copying onto itself has to stop here, because Clear below would delete the very operands
    // that are about to be cloned.
    if (&source == this)
        return;
    TSQLSubQueryExpression::Assign(source);
    if (!source.InheritsFrom(TSQLSubQueryExpressions::Class))
        return;
    const auto& chain = static_cast<const TSQLSubQueryExpressions&>(source);
    Clear();
    // CreateClone is virtual, so each operand is copied as its own class. A proxy among them turns
    // up in the copy as the real statement it builds. The clones are made for this chain's
    // context, not the source's.
    for (int i = 0; i < chain.Count(); ++i)
        Add(static_cast<TSQLSubQueryExpression*>(chain.Items(i)->CreateClone(Context())));
}

void TSQLSubQueryExpressions::GetChildren(std::vector<TastNodeBase*>& list) const
{
    // Children reported by the base class come first, then the operands in chain order. Operands
    // live outside the field slots, so without this step a walk over the children would miss them.
    TSQLSubQueryExpression::GetChildren(list);
    list.insert(list.end(), FOperands.begin(), FOperands.end());
}

void TSQLSubQueryExpressions::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (int i = 0; i < Count(); ++i) {
        TSQLSubQueryExpression* operand = Items(i);
        // The operator comes from the right-hand operand, so the one stored on the first operand
        // is never written. Two blocks where the second holds "Except" give "A Except B".
        if (i > 0) {
            builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
            operand->BuildOperatorSQL(builder, format);
            builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        }
        // A nested chain gets brackets so that it stays one operand: A followed by the chain (B,
        // C) is written "A Union (B Union C)". Statements and proxies derive from the chain class
        // and are bracketed as well.
        const bool chain = operand->InheritsFrom(TSQLSubQueryExpressions::Class);
        if (chain)
            builder.AddSymbol(u"(");
        operand->BuildSQL(builder, format);
        if (chain)
            builder.AddSymbol(u")");
    }
}

// ---- statements

TSQLSubSelectStatement::TSQLSubSelectStatement(TtlBaseSQLContext* context)
    : TSQLSubQueryExpressions(context),
      FWithSlot(RegisterField(TSQLSubSelectStatement::Class)),
      FOrderBySlot(RegisterField(TSQLSubSelectStatement::Class))
{
}

void TSQLSubSelectStatement::BuildWithClauseSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TastNode* with = With()) {
        with->BuildSQL(builder, format);
        // The separator is written only after an existing WITH part, so a statement without one
        // begins directly with its chain.
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
    }
}

void TSQLSubSelectStatement::BuildChainSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The qualified call is needed: the virtual BuildOwnSQL of a statement calls this method, and
    // going through it would recurse without end.
    TSQLSubQueryExpressions::BuildOwnSQL(builder, format);
}

void TSQLSubSelectStatement::BuildOrderBySQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TSQLOrderByClause* orderBy = OrderBy())
        BuildOrderByPart(*orderBy, builder, format);
}

void TSQLSubSelectStatement::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // This indent covers the whole statement, and every clause indent is pushed on top of it.
    builder.PushIndent(format.IndentGlobal());
    BuildWithClauseSQL(builder, format);
    BuildChainSQL(builder, format);
    // Comes after the chain so that it orders the combined result and not the last block.
    BuildOrderBySQL(builder, format);
    builder.PopIndent();
}

// ---- proxy

TastNodeBase* TSQLSubSelectStatementProxy::CreateClone(TtlBaseSQLContext* context) const
{
    // A clone of a proxy is a real statement, not another proxy. Ownership passes to the caller
    // through the raw pointer.
    return CreateStatement(context).release();
}

void TSQLSubSelectStatementProxy::Assign(const TastNodeBase&)
{
    // A proxy has no content of its own to overwrite, so copying into one is refused with an
    // error.
    throw Exception(U8(QBText("tlQBProxyAssign", u"Assign can't be called with TSQLSubSelectStatementProxy")));
}

int TSQLSubSelectStatementProxy::Add(TSQLSubQueryExpression* operand)
{
    delete operand; // ownership passed in; nothing keeps it
    throw Exception(U8(QBText("tlQBProxyAdd", u"Add can't be called with TSQLSubSelectStatementProxy")));
}

void TSQLSubSelectStatementProxy::Clear()
{
    // Only explicit calls get here. The base destructor uses its own Clear, so a proxy can still
    // be destroyed.
    throw Exception(U8(QBText("tlQBProxyClear", u"Clear can't be called with TSQLSubSelectStatementProxy")));
}

void TSQLSubSelectStatementProxy::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // A fresh statement is built for each write and freed when this method returns. If none comes
    // back, nothing is written.
    std::unique_ptr<TSQLSubSelectStatement> statement = CreateStatement(Context());
    if (statement != nullptr)
        statement->BuildSQL(builder, format);
}

// ---- sub-select replacement

namespace {
bool IsSubSelectStatement(const TastNodeBase* node)
{
    // Proxies derive from the statement class, so they pass this test too.
    return node != nullptr && node->InheritsFrom(TSQLSubSelectStatement::Class);
}
} // namespace

void TastNodeBase::ReplaceSubSelects(void* data, TtlSubSelectFactory factory)
{
    for (int slot = 0; slot < FFieldsList.Count(); ++slot)
        if (IsSubSelectStatement(FFieldsList.FieldAt(slot))) {
            // The factory takes ownership, as CreateProxy shows by wrapping the pointer in a
            // unique_ptr. The statement therefore has to leave its slot first, or it would have
            // two owners. The result goes into the same slot.
            auto* statement = static_cast<TSQLSubSelectStatement*>(ExtractField(slot));
            SetField(slot, factory(Context(), statement, data));
        }
}

void TastNodeWithList::ReplaceSubSelects(void* data, TtlSubSelectFactory factory)
{
    // Handles the node's fields first, then the list items below.
    TastNode::ReplaceSubSelects(data, factory);
    for (int i = 0; i < Count(); ++i)
        if (IsSubSelectStatement(Items(i))) {
            auto* statement = static_cast<TSQLSubSelectStatement*>(Extract(i));
            // Inserting at the index just emptied keeps the order and the count, so the loop goes
            // on with the next item.
            Insert(i, factory(Context(), statement, data));
        }
}

void TastNodeWithCollection::ReplaceSubSelects(void* data, TtlSubSelectFactory factory)
{
    TastNode::ReplaceSubSelects(data, factory);
    // One test of the item class covers the whole collection, and the cast in the loop relies on
    // it. Other collections are left alone.
    if (FItemClass == nullptr || !FItemClass->InheritsFrom(TSQLSubSelectStatement::Class))
        return;
    for (TastNode*& item : FItems)
        if (item != nullptr)
            item = factory(Context(), static_cast<TSQLSubSelectStatement*>(item), data);
}

// Each visited node swaps the statements it holds, never itself, so a statement passed in as the
// root stays in place.
void ReplaceSubSelectsInTree(TastNodeBase* node, void* data, TtlSubSelectFactory factory)
{
    WalkTree(node, [&](TastNodeBase* n) {
        n->ReplaceSubSelects(data, factory);
        return true;
    });
}

// ---- statistics of blocks and statements

namespace {

// Brackets are looked through, so "(a.x)" counts as a column just like "a.x".
bool NamesAColumn(TSQLSelectItemExpression& item)
{
    TastNode* inner = SkipBrackets(item.Expression());
    return inner != nullptr && inner->InheritsFrom(TSQLExpressionColumn::Class);
}

// Flattens nested FROM groups depth first and keeps their order. The pairing of "*" with the
// result fields depends on that order.
void CollectSources(TSQLFromGroup* group, std::vector<TSQLFromSource*>& sources)
{
    for (int i = 0; i < group->Count(); ++i) {
        TSQLFromSource* source = group->Items(i);
        if (source->InheritsFrom(TSQLFromGroup::Class))
            CollectSources(static_cast<TSQLFromGroup*>(source), sources);
        else
            sources.push_back(source);
    }
}

} // namespace

// Gives each result field the statistics of the select item that yields it, and returns the base
// count plus what every merge added. For "a.*, b.x + 1, b.y" with two ordinary fields in a, the
// star takes result fields 0 and 1, the unnamed sum takes none, and b.y takes 2.
int TSQLSubQuerySelectExpression::CountLocalStatistics()
{
    int added = TSQLSubQueryExpression::CountLocalStatistics();
    TSQLSelectItems* items = SelectList();
    if (items == nullptr)
        return added;
    TtlMetadataFieldsList& result = *FResultFields;
    // Index of the next result field not yet paired. It is shared by all items and only moves
    // forward.
    int k = 0;
    // Result fields are paired in the order name binding made them.
    auto takeSourceFields = [&](TSQLSelectItem* item, TSQLFromSource* source) {
        const TtlMetadataFieldsList& fields = source->Fields();
        // Also stops when the result fields run out, so a source with more fields than were bound
        // can't run past the end.
        for (int i = 0; i < fields.Count() && k < result.Count(); ++i) {
            TtlMetadataField* field = fields.Items(i);
            // Virtual calculated fields are passed over without using up a result field; advancing
            // k here would shift every later pairing.
            if (field->IsVirtualCalculatedField())
                continue;
            TtlMetadataField* target = result.Items(k++);
            added += target->StatsObjects().Merge(field->StatsObjects());
            added += target->StatsColumns().Merge(field->StatsColumns());
            // The star itself collects the same statistics, so the select item as well as the
            // result field shows what it stands for.
            added += item->StatsObjects()->Merge(field->StatsObjects());
            added += item->StatsColumns()->Merge(field->StatsColumns());
        }
    };
    for (int i = 0; i < items->Count(); ++i) {
        TSQLSelectItem* item = items->Item(i);
        // The merges below dereference the item's statistics, so an item that has none is set up
        // first.
        if (item->StatsObjects() == nullptr)
            item->ClearStatistics();
        if (item->InheritsFrom(TSQLSelectItemExpression::Class)) {
            auto* expression = static_cast<TSQLSelectItemExpression*>(item);
            // An expression with neither an alias nor a plain column is skipped without moving k,
            // so the items after it keep their places. The same exit is taken once all result
            // fields are used.
            if ((expression->Alias() == nullptr && !NamesAColumn(*expression)) || k >= result.Count())
                continue;
            TtlMetadataField* target = result.Items(k++);
            added += target->StatsObjects().Merge(*item->StatsObjects());
            added += target->StatsColumns().Merge(*item->StatsColumns());
        } else if (item->InheritsFrom(TSQLSelectItemAllTableColumns::Class)) {
            TSQLDatabaseObject* object = static_cast<TSQLSelectItemAllTableColumns*>(item)->Object();
            // The star can be expanded only through a FROM source. If its object isn't tied to
            // one, no result field is taken for it.
            if (From() != nullptr && object != nullptr && object->Source() != nullptr)
                takeSourceFields(item, object->Source());
        } else if (item->InheritsFrom(TSQLSelectItemAllColumns::Class) && From() != nullptr) {
            // A bare star stands for the fields of all sources, taken source by source in FROM
            // order.
            std::vector<TSQLFromSource*> sources;
            CollectSources(From(), sources);
            for (TSQLFromSource* source : sources)
                takeSourceFields(item, source);
        }
    }
    return added;
}

void TSQLSubSelectStatement::GetStatisticsChildren(std::vector<TastNodeBase*>& list) const
{
    TastNode* with = With();
    if (with != nullptr)
        list.push_back(with);
    std::vector<TastNodeBase*> children;
    GetChildren(children);
    // The WITH node is already at the front of the list, and leaving it out here keeps its
    // statistics from being counted twice.
    for (TastNodeBase* child : children)
        if (child != with)
            list.push_back(child);
}

} // namespace orvex
