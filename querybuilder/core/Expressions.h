/*
 * Declares the node classes an SQL expression tree is built from. A node owns its children and
 * keeps them in slots of the base node or, where their number varies, in a list. BuildOwnSQL
 * writes a node, while BuildConditionSQL also carries a nesting level and a layout through AND, OR
 * and brackets. RemoveOperand, FillEmptyOperand and SplitCriterion are virtual because the operand
 * sits in a different place in each kind of node. The rewriting functions that take a tree by
 * unique_ptr return the one to keep, so raw pointers into the old tree must not be used after the
 * call.
 */
#pragma once
// Expression nodes: every value expression and search condition of a statement, how each writes
// itself through the builder, the condition layout of AND/OR trees and the criterion operations
// the query model uses to split a condition into a column and a criterion and join them again.
#include "querybuilder/core/AST.h"

#include <cstdint>

namespace orvex {

// Only a pointer to this type is stored below, so the declaration is enough and the full
// definition is not needed here.
class TtlMetadataField;

// The operator node of an operator expression: its text, written as a symbol.
class TSQLOperator : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    static std::unique_ptr<TSQLOperator> CreateWithText(TtlBaseSQLContext* context, std::u16string_view text);
    // The reference points into the node: it dies with the node and shows later SetText calls, so
    // copy the string before changing or freeing the operator.
    const std::u16string& Text() const { return FText; }
    void SetText(std::u16string_view text) { FText = text; }
    // FText is a plain member and not a child slot, so copying the children alone would lose it.
    // The same holds for the flags and strings of the classes below: a new plain member has to be
    // copied in the Assign of its class.
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    std::u16string FText;
};

// A list of expressions written as "a, b, c" (the IN list, set lists, arguments, type lists).
class TSQLExpressionsList : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// The base of whatever can stand as a value or a condition. The two operand hooks do nothing here,
// so a leaf such as a column or a parameter can be called through them without a type test first.
class TSQLExpressionItem : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    // Frees an operand that writes the same as the expression (the column of a criterion cell).
    virtual void RemoveOperand(const TSQLExpressionItem* /*expression*/) {}
    // Puts a copy of the expression where an operand is missing.
    virtual void FillEmptyOperand(const TSQLExpressionItem* /*expression*/) {}
    // Constantly true for the logical operations, NOT, AND/OR and the EXISTS kind. Brackets answer
    // for their content, and a binary operator decides for itself.
    virtual bool IsCondition() const { return false; }
    // Returns the criterion (owned by the caller) and gives out the column expression inside it.
    // The receiver becomes part of the result or is freed (a NOT of a bare expression).
    virtual TSQLExpressionItem* SplitCriterion(TSQLExpressionItem*& column);
    // The entry for conditions that are laid out over nesting levels. Only brackets, AND and OR
    // override it here; the other classes use this version.
    virtual void BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                                   const TSQLBuilderConditionFormat& conditionFormat);
};

// Both nil, or both written to the same text by the context's server builder.
bool SameNodeSQL(TastNode* a, TastNode* b);

// The base of nodes with one main operand. The operand may be nil: that is the state RemoveOperand
// can leave behind and FillEmptyOperand looks for, so code that walks the tree has to test
// Operand() before using it.
class TSQLExpressionExpressionItem : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionExpressionItem(TtlBaseSQLContext* context);
    // Operands nest one level per operator of a chain (1 + 2 + 3 ...): freed and copied link by
    // link, not by recursion.
    ~TSQLExpressionExpressionItem() override;
    // Recursion would cost a stack frame per link: a sum of 10,001 terms has 10,000 operators, so
    // a recursive copy would go 10,000 calls deep.
    void Assign(const TastNodeBase& source) override;
    // Name T to get the derived type back without a cast: CreateWith<TSQLExpressionNot>(context,
    // std::move(e)) returns a unique_ptr to the NOT. T has to offer SetOperand, so it should
    // derive from this class.
    template <class T = TSQLExpressionExpressionItem>
    static std::unique_ptr<T> CreateWith(TtlBaseSQLContext* context, std::unique_ptr<TSQLExpressionItem> operand)
    {
        auto node = NewNode<T>(context);
        node->SetOperand(std::move(operand));
        return node;
    }
    TSQLExpressionItem* Operand() const { return FieldAs<TSQLExpressionItem>(FOperandSlot); }
    // The release() hands the raw pointer to the slot, so the node owns the operand from here on.
    // An empty unique_ptr stores nil.
    void SetOperand(std::unique_ptr<TSQLExpressionItem> operand) { SetField(FOperandSlot, operand.release()); }
    // The static_cast is not checked. It holds because SetOperand accepts nothing but a
    // TSQLExpressionItem for this slot.
    TSQLExpressionItem* ExtractOperand() { return static_cast<TSQLExpressionItem*>(ExtractField(FOperandSlot)); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    // The number under which the base node keeps the child, not a pointer to it. A derived class
    // with further children has numbers of its own to set up, which is why those classes declare a
    // constructor while the others inherit one.
    int FOperandSlot;
};

// Adds the criterion behaviour to a node with one operand. NOT, brackets and field selection
// derive from the parent class instead: the first two define their own versions, and a field
// selection keeps the RemoveOperand and FillEmptyOperand that do nothing.
class TSQLExpressionOperation : public TSQLExpressionExpressionItem {
    AST_CLASS_DECL()
public:
    using TSQLExpressionExpressionItem::TSQLExpressionExpressionItem;
    void RemoveOperand(const TSQLExpressionItem* expression) override;
    // The expression is const and gets copied, so one column can fill the gaps of many criteria
    // and stays with the caller.
    void FillEmptyOperand(const TSQLExpressionItem* expression) override;
    // The receiver may be freed during the call. Release it from its unique_ptr or detach it from
    // its parent first, and afterwards go on only with the returned node and the column.
    TSQLExpressionItem* SplitCriterion(TSQLExpressionItem*& column) override;
};

// The operator is a child node and not a string member, so its text can be changed in place
// through OperatorNode()->SetText() and it needs no Assign here.
class TSQLExpressionOperator : public TSQLExpressionOperation {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionOperator(TtlBaseSQLContext* context);
    // T must derive from TSQLExpressionOperator, since the body calls SetOperatorNode. The operand
    // is not set here, so the expression is incomplete until SetOperand is called.
    template <class T>
    static std::unique_ptr<T> CreateWithText(TtlBaseSQLContext* context, std::u16string_view text)
    {
        auto node = NewNode<T>(context);
        node->SetOperatorNode(TSQLOperator::CreateWithText(context, text));
        return node;
    }
    // With a binary T this fills only the left side, and the right one stays unset until
    // SetRightOperand. CreateBinary takes both sides at once.
    template <class T>
    static std::unique_ptr<T> CreateWithTextAndOperand(TtlBaseSQLContext* context, std::u16string_view text,
                                                       std::unique_ptr<TSQLExpressionItem> operand)
    {
        auto node = CreateWithText<T>(context, text);
        node->SetOperand(std::move(operand));
        return node;
    }
    TSQLOperator* OperatorNode() const { return FieldAs<TSQLOperator>(FOperatorSlot); }
    void SetOperatorNode(std::unique_ptr<TSQLOperator> op) { SetField(FOperatorSlot, op.release()); }
    // Gives a copy, and an empty string when there is no operator node, so callers can compare the
    // text without a nil test. An operator whose text is empty looks the same as a missing one.
    std::u16string OperatorText() const { return OperatorNode() != nullptr ? OperatorNode()->Text() : std::u16string(); }

private:
    int FOperatorSlot;
};

// The left side is the inherited Operand(); only the right side has a slot here. For 1 + 2 + 3 the
// outer node has RightOperand() 3 and as its Operand() the node for 1 + 2, which holds 1 and 2.
// Chains therefore grow to the left, the direction in which the base class frees and copies
// without recursion.
class TSQLExpressionOperatorBinary : public TSQLExpressionOperator {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionOperatorBinary(TtlBaseSQLContext* context);
    static std::unique_ptr<TSQLExpressionOperatorBinary> CreateBinary(TtlBaseSQLContext* context,
                                                                      std::unique_ptr<TSQLExpressionItem> left,
                                                                      std::u16string_view op,
                                                                      std::unique_ptr<TSQLExpressionItem> right);
    TSQLExpressionItem* RightOperand() const { return FieldAs<TSQLExpressionItem>(FRightSlot); }
    void SetRightOperand(std::unique_ptr<TSQLExpressionItem> right) { SetField(FRightSlot, right.release()); }
    // One class serves both a = 1 and a + 1, so the answer cannot be a constant as it is in the
    // logical classes.
    bool IsCondition() const override;
    // The inherited version belongs to a class with a single operand slot. Here either side can be
    // the missing one, so the right slot has to be considered too.
    void FillEmptyOperand(const TSQLExpressionItem* expression) override;
    // A chain of operators (1 + 2 + 3 ...) is written link by link down its left operands.
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FRightSlot;
};

// Holds the same children as the postfix class and adds no state. The class of the node alone
// tells on which side of the operand the operator stands, so changing the operator text never
// turns one form into the other.
class TSQLExpressionOperatorPrefix : public TSQLExpressionOperator {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperator::TSQLExpressionOperator;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLExpressionOperatorPostfix : public TSQLExpressionOperator {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperator::TSQLExpressionOperator;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// x op ALL|SOME|ANY (...)
class TSQLExpressionCompWithSet : public TSQLExpressionOperator {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperator::TSQLExpressionOperator;
    std::uint8_t Quantifier = 0; // 0 All, 1 Some, 2 Any
    // Copies Quantifier, which is no child. The three subclasses below add only slots, so they
    // have no Assign of their own.
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// In x > ALL (SELECT ...) x is the inherited Operand(), > is the operator node, Quantifier is 0
// and the SELECT goes into the slot declared here.
class TSQLExpressionCompWithSubQuery : public TSQLExpressionCompWithSet {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionCompWithSubQuery(TtlBaseSQLContext* context);
    // Typed as the base node, so this header needs no statement class. A caller that wants members
    // of the statement itself has to cast.
    TastNode* SubQuery() const { return FieldAs<TastNode>(FSubQuerySlot); }
    void SetSubQuery(std::unique_ptr<TastNode> query) { SetField(FSubQuerySlot, query.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSubQuerySlot;
};

// For a single expression that yields the whole set, such as an array in x = ANY (arr). Values
// written out one by one go into the list of the next class instead.
class TSQLExpressionCompWithSetExpression : public TSQLExpressionCompWithSet {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionCompWithSetExpression(TtlBaseSQLContext* context);
    TSQLExpressionItem* SetExpression() const { return FieldAs<TSQLExpressionItem>(FSetSlot); }
    void SetSetExpression(std::unique_ptr<TSQLExpressionItem> e) { SetField(FSetSlot, e.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSetSlot;
};

class TSQLExpressionCompWithSetSetOfExpressions : public TSQLExpressionCompWithSet {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionCompWithSetSetOfExpressions(TtlBaseSQLContext* context);
    TSQLExpressionsList* ExpressionList() const { return FieldAs<TSQLExpressionsList>(FListSlot); }
    void SetExpressionList(std::unique_ptr<TSQLExpressionsList> list) { SetField(FListSlot, list.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FListSlot;
};

// Deriving from here and not from TSQLExpressionOperation is what marks a test as a condition. The
// operand handling for criteria is inherited unchanged.
class TSQLExpressionLogicalOperation : public TSQLExpressionOperation {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperation::TSQLExpressionOperation;
    bool IsCondition() const override { return true; }
};

// IsNot is part of the test and no NOT node round it: x NOT IN (1, 2) is one node with IsNot true,
// whereas NOT (x IN (1, 2)) is a TSQLExpressionNot over brackets over a node with IsNot false.
// Code that looks for negation has to look at both.
class TSQLExpressionIn : public TSQLExpressionLogicalOperation {
    AST_CLASS_DECL()
public:
    using TSQLExpressionLogicalOperation::TSQLExpressionLogicalOperation;
    bool IsNot = false;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// In x IN (1, 2) x is the inherited Operand() and ValueList() holds 1 and 2. The list is a slot,
// so the Assign that copies IsNot is inherited as it is.
class TSQLExpressionInSet : public TSQLExpressionIn {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionInSet(TtlBaseSQLContext* context);
    TSQLExpressionsList* ValueList() const { return FieldAs<TSQLExpressionsList>(FListSlot); }
    void SetValueList(std::unique_ptr<TSQLExpressionsList> list) { SetField(FListSlot, list.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FListSlot;
};

class TSQLExpressionInSubQuery : public TSQLExpressionIn {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionInSubQuery(TtlBaseSQLContext* context);
    TastNode* SubQuery() const { return FieldAs<TastNode>(FSubQuerySlot); }
    void SetSubQuery(std::unique_ptr<TastNode> query) { SetField(FSubQuerySlot, query.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSubQuerySlot;
};

class TSQLExpressionIs : public TSQLExpressionLogicalOperation {
    AST_CLASS_DECL()
public:
    using TSQLExpressionLogicalOperation::TSQLExpressionLogicalOperation;
    bool IsNot = false;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Each class made by this macro differs from the others only in its name and its BuildOwnSQL.
// IsNot, its copying and the constructor come from TSQLExpressionIs, so the macro suits only tests
// without state of their own.
#define ORVEX_IS_CLASS(Name)                                                         \
    class Name : public TSQLExpressionIs {                                           \
        AST_CLASS_DECL()                                                             \
    public:                                                                          \
        using TSQLExpressionIs::TSQLExpressionIs;                                    \
        void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override; \
    };
// The negated form has no class of its own: x IS NOT NULL is a TSQLExpressionIsNull with IsNot
// true.
ORVEX_IS_CLASS(TSQLExpressionIsNull)
ORVEX_IS_CLASS(TSQLExpressionIsTrue)
ORVEX_IS_CLASS(TSQLExpressionIsFalse)
ORVEX_IS_CLASS(TSQLExpressionIsUnknown)
ORVEX_IS_CLASS(TSQLExpressionIsNaN)
ORVEX_IS_CLASS(TSQLExpressionIsEmpty)
#undef ORVEX_IS_CLASS

class TSQLExpressionIsOfType : public TSQLExpressionIs {
    AST_CLASS_DECL()
public:
    // Written out by hand because it needs a slot and a flag, which the macro above does not
    // provide.
    explicit TSQLExpressionIsOfType(TtlBaseSQLContext* context);
    bool TypeKeyword = false;
    TSQLExpressionsList* TypeList() const { return FieldAs<TSQLExpressionsList>(FListSlot); }
    void SetTypeList(std::unique_ptr<TSQLExpressionsList> list) { SetField(FListSlot, list.release()); }
    // IsNot belongs to the parent class and TypeKeyword to this one, so a full copy needs both
    // levels of Assign. Without the inherited part the copy would lose its negation.
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FListSlot;
};

// Not derived from TSQLExpressionIs, so it has its own IsNot and a cast to the IS base does not
// find it. The test must not be rewritten as <>: in SQL, NULL IS DISTINCT FROM NULL is false,
// while NULL <> NULL is unknown.
class TSQLExpressionIsDistinctFrom : public TSQLExpressionLogicalOperation {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionIsDistinctFrom(TtlBaseSQLContext* context);
    bool IsNot = false;
    TSQLExpressionItem* RightOperand() const { return FieldAs<TSQLExpressionItem>(FRightSlot); }
    void SetRightOperand(std::unique_ptr<TSQLExpressionItem> e) { SetField(FRightSlot, e.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FRightSlot;
};

// In x BETWEEN 1 AND 5 x is the inherited Operand(), 1 the low and 5 the high bound. The bounds
// must not be swapped: x BETWEEN 5 AND 1 means x >= 5 AND x <= 1, which no value meets.
class TSQLExpressionBetween : public TSQLExpressionLogicalOperation {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionBetween(TtlBaseSQLContext* context);
    bool IsNot = false;
    TSQLExpressionItem* LowBound() const { return FieldAs<TSQLExpressionItem>(FLowSlot); }
    void SetLowBound(std::unique_ptr<TSQLExpressionItem> e) { SetField(FLowSlot, e.release()); }
    TSQLExpressionItem* HighBound() const { return FieldAs<TSQLExpressionItem>(FHighSlot); }
    void SetHighBound(std::unique_ptr<TSQLExpressionItem> e) { SetField(FHighSlot, e.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FLowSlot;
    int FHighSlot;
};

// Keeps (a, b) OVERLAPS (c, d) as bounds 0 to 3 in the order a, b, c, d. These four children are
// separate from the inherited Operand().
class TSQLExpressionOverlaps : public TSQLExpressionLogicalOperation {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionOverlaps(TtlBaseSQLContext* context);
    // The index goes into FSlots without a check, so i must be from 0 to 3.
    TSQLExpressionItem* Bound(int i) const { return FieldAs<TSQLExpressionItem>(FSlots[i]); }
    // 0 LeftStart, 1 LeftEnd, 2 RightStart, 3 RightEnd
    void SetBound(int i, std::unique_ptr<TSQLExpressionItem> e) { SetField(FSlots[i], e.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSlots[4];
};

class TSQLExpressionLikeTemplate : public TSQLExpressionLogicalOperation {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionLikeTemplate(TtlBaseSQLContext* context);
    // Kept as text, so pattern tests that differ only in their word can share this class. Negation
    // is carried by IsNot and should stay out of the word.
    std::u16string OperatorWord;
    bool IsNot = false;
    TSQLExpressionItem* Pattern() const { return FieldAs<TSQLExpressionItem>(FPatternSlot); }
    void SetPattern(std::unique_ptr<TSQLExpressionItem> e) { SetField(FPatternSlot, e.release()); }
    // Nil when no ESCAPE part is given. It changes what the pattern means: with x LIKE '10!%'
    // ESCAPE '!' only the text 10% matches, while without the escape the pattern asks for text
    // that starts with 10!.
    TSQLExpressionItem* EscapeExpression() const { return FieldAs<TSQLExpressionItem>(FEscapeSlot); }
    void SetEscapeExpression(std::unique_ptr<TSQLExpressionItem> e) { SetField(FEscapeSlot, e.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FPatternSlot;
    int FEscapeSlot;
};

// Holds what the cast forms have in common: the value in the inherited Operand() and the type in a
// slot. It has no BuildOwnSQL of its own, since each form below writes the two in its own way.
class TSQLExpressionTypeCast : public TSQLExpressionOperation {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionTypeCast(TtlBaseSQLContext* context);
    TastNode* TargetType() const { return FieldAs<TastNode>(FTypeSlot); }
    void SetTargetType(std::unique_ptr<TastNode> type) { SetField(FTypeSlot, type.release()); }

private:
    int FTypeSlot;
};

class TSQLExpressionCast : public TSQLExpressionTypeCast {
    AST_CLASS_DECL()
public:
    using TSQLExpressionTypeCast::TSQLExpressionTypeCast;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Carries the same data as TSQLExpressionCast. Only the class of the node keeps the two written
// forms apart, so replacing one by the other changes the text of the statement.
class TSQLExpressionCastOperator : public TSQLExpressionTypeCast {
    AST_CLASS_DECL()
public:
    using TSQLExpressionTypeCast::TSQLExpressionTypeCast;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLExpressionConvert : public TSQLExpressionTypeCast {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionConvert(TtlBaseSQLContext* context);
    // A token and no expression, so code that walks expressions does not meet it as one. In
    // CONVERT(varchar(10), d, 120) it is the 120.
    TastToken* Style() const { return FieldAs<TastToken>(FStyleSlot); }
    void SetStyle(std::unique_ptr<TastToken> style) { SetField(FStyleSlot, style.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FStyleSlot;
};

class TSQLExpressionIsNullOp : public TSQLExpressionOperation {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperation::TSQLExpressionOperation;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLExpressionNotNull : public TSQLExpressionOperation {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperation::TSQLExpressionOperation;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Kept for the class tree; nothing creates it, its second child is copied but never written.
class TSQLExpressionOperationExpression : public TSQLExpressionOperation {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionOperationExpression(TtlBaseSQLContext* context);
    TastNode* Second() const { return FieldAs<TastNode>(FSecondSlot); }
    void SetSecond(std::unique_ptr<TastNode> node) { SetField(FSecondSlot, node.release()); }

private:
    int FSecondSlot;
};

class TSQLExpressionNot : public TSQLExpressionExpressionItem {
    AST_CLASS_DECL()
public:
    using TSQLExpressionExpressionItem::TSQLExpressionExpressionItem;
    // True without a look at the operand, so a NOT whose operand was removed still counts as a
    // condition, unlike empty brackets.
    bool IsCondition() const override { return true; }
    void RemoveOperand(const TSQLExpressionItem* expression) override;
    void FillEmptyOperand(const TSQLExpressionItem* expression) override;
    TSQLExpressionItem* SplitCriterion(TSQLExpressionItem*& column) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLExpressionBrackets : public TSQLExpressionExpressionItem {
    AST_CLASS_DECL()
public:
    using TSQLExpressionExpressionItem::TSQLExpressionExpressionItem;
    // Brackets take the nature of their content: (a = 1) is a condition and (a + 1) is not. The
    // nil test has to come first, because the operand may have been removed; empty brackets then
    // answer false instead of calling through nil. Nested brackets pass the question inward one
    // pair at a time.
    bool IsCondition() const override { return Operand() != nullptr && Operand()->IsCondition(); }
    void RemoveOperand(const TSQLExpressionItem* expression) override;
    void FillEmptyOperand(const TSQLExpressionItem* expression) override;
    TSQLExpressionItem* SplitCriterion(TSQLExpressionItem*& column) override;
    // Brackets take part in the condition layout because a nested AND or OR sits inside them, and
    // level and conditionFormat have to get past the brackets to reach it.
    void BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                           const TSQLBuilderConditionFormat& conditionFormat) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TSQLExpressionFieldSelection : public TSQLExpressionExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionFieldSelection(TtlBaseSQLContext* context);
    TastNode* SelectedField() const { return FieldAs<TastNode>(FFieldSlot); }
    void SetSelectedField(std::unique_ptr<TastNode> field) { SetField(FFieldSlot, field.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FFieldSlot;
};

// An expression owning an ordered list of child nodes.
class TSQLExpressionItemWithList : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    using TSQLExpressionItem::TSQLExpressionItem;
    // FItems holds raw pointers that this node owns, and a vector of raw pointers does not free
    // what they point to.
    ~TSQLExpressionItemWithList() override;

    // Takes ownership of the raw pointer, as the overload below shows by passing release(). Do not
    // add a node that another parent still holds, or both would free it.
    int Add(TastNode* node);
    int Add(std::unique_ptr<TastNode> node) { return Add(node.release()); }
    void Insert(int index, TastNode* node);
    int Count() const { return static_cast<int>(FItems.size()); }
    // The node stays owned by the list. The index is not checked and must be from 0 to Count() -
    // 1; a negative one turns into a huge unsigned number.
    TastNode* Items(int index) const { return FItems[static_cast<std::size_t>(index)]; }
    void SetItem(int index, TastNode* node);
    // Taking items from the front one at a time closes the gap each time: for 1,000 items that
    // shifts 999 + 998 + ... + 1 = 499,500 pointers. Use TakeItems to empty a list.
    TastNode* Extract(int index);
    void Clear();
    // Hands over every item at once (the list is left empty) and takes a whole list back:
    // rewriting passes use them to stay linear in the number of items.
    std::vector<TastNode*> TakeItems();
    // Takes ownership of the pointers. Between TakeItems and this call they have no owner, so a
    // pass has to hand back or free each one, also when it leaves early. The vector comes by
    // value, so move it in to avoid a copy.
    void SetItems(std::vector<TastNode*> items);

    void Assign(const TastNodeBase& source) override;
    // The items lie outside the slots, so the base node does not know of them. Without this
    // override a walk over the children would miss them.
    void GetChildren(std::vector<TastNodeBase*>& list) const override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    std::vector<TastNode*> FItems;
};

class TSQLExpressionItemWithExpressionList : public TSQLExpressionItemWithList {
    AST_CLASS_DECL()
public:
    using TSQLExpressionItemWithList::TSQLExpressionItemWithList;
};

// AND and OR keep their operands in one flat list and not as pairs, so a AND b AND c is a single
// node with three items. AbsorbOperands serves the flattening: absorbing the OR of a AND NOT (b OR
// c) into the AND with negate set gives the items a, NOT b and NOT c. The emptied source is left
// over and still has to be freed by its owner.
class TSQLExpressionLogicalCollection : public TSQLExpressionItemWithExpressionList {
    AST_CLASS_DECL()
public:
    using TSQLExpressionItemWithExpressionList::TSQLExpressionItemWithExpressionList;
    // Add accepts any TastNode and this cast is not checked, so only TSQLExpressionItem nodes may
    // be put into an AND or OR.
    TSQLExpressionItem* Operand(int index) const { return static_cast<TSQLExpressionItem*>(Items(index)); }
    TSQLExpressionItem* ExtractOperand(int index) { return static_cast<TSQLExpressionItem*>(Extract(index)); }
    // Moves every operand of the source here (wrapped in NOT when negate); the source ends empty.
    void AbsorbOperands(TSQLExpressionLogicalCollection& source, bool negate);
    bool IsCondition() const override { return true; }
    // There is no operand slot to work on here. The column of a criterion sits inside the items,
    // twice in x > 1 And x < 9, so this hook and the next two need versions that deal with the
    // list.
    void RemoveOperand(const TSQLExpressionItem* expression) override;
    void FillEmptyOperand(const TSQLExpressionItem* expression) override;
    TSQLExpressionItem* SplitCriterion(TSQLExpressionItem*& column) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

protected:
    // Both overrides return string literals, which live as long as the program. An override must
    // not return a view of a temporary string. Being pure, the two hooks also keep this class
    // abstract, so a collection is created as an AND or an OR.
    virtual std::u16string_view Keyword() const = 0;
    virtual int KeywordSpace() const = 0;
};

class TSQLExpressionAnd : public TSQLExpressionLogicalCollection {
    AST_CLASS_DECL()
public:
    using TSQLExpressionLogicalCollection::TSQLExpressionLogicalCollection;
    // AND and OR each have their own layout method but share the BuildOwnSQL of the collection, so
    // a change in how conditions are written may be needed in both places.
    void BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                           const TSQLBuilderConditionFormat& conditionFormat) override;

protected:
    std::u16string_view Keyword() const override { return u"And"; }
    int KeywordSpace() const override { return 1; }
};

class TSQLExpressionOr : public TSQLExpressionLogicalCollection {
    AST_CLASS_DECL()
public:
    using TSQLExpressionLogicalCollection::TSQLExpressionLogicalCollection;
    void BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                           const TSQLBuilderConditionFormat& conditionFormat) override;

protected:
    std::u16string_view Keyword() const override { return u"Or"; }
    int KeywordSpace() const override { return 0; }
};

// Tokens and spaces written in order.
class TSQLExpressionConstant : public TSQLExpressionItemWithList {
    AST_CLASS_DECL()
public:
    using TSQLExpressionItemWithList::TSQLExpressionItemWithList;
    // Token adders of the parsers: with WithSpace a space node of Kind comes first.
    void AddKeyword(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AddSymbol(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AddBuiltin(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AddNumber(std::u16string_view text, bool withSpace = false, int kind = 2);
    void AddString(std::u16string_view text, bool withSpace = false, int kind = 2);
    // Here the caller has to name the kind, while the adders above fall back to 2.
    void AddSpace(int kind);
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// One WHEN ... THEN ... branch.
class TSQLCaseFunctionItem : public TastNode {
    AST_CLASS_DECL()
public:
    // Derives from TastNode, so a branch cannot be used as an expression by itself. The item list
    // of the CASE node can hold it because its elements are plain TastNode pointers.
    explicit TSQLCaseFunctionItem(TtlBaseSQLContext* context);
    TSQLExpressionItem* When() const { return FieldAs<TSQLExpressionItem>(FWhenSlot); }
    void SetWhen(std::unique_ptr<TSQLExpressionItem> e) { SetField(FWhenSlot, e.release()); }
    TSQLExpressionItem* Then() const { return FieldAs<TSQLExpressionItem>(FThenSlot); }
    void SetThen(std::unique_ptr<TSQLExpressionItem> e) { SetField(FThenSlot, e.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FWhenSlot;
    int FThenSlot;
};

// Uses both stores for its children: the branches go into the inherited list, the selector and the
// ELSE result into slots. CASE x WHEN 1 THEN 'a' ELSE 'b' END has Selector() x, one item with
// When() 1 and Then() 'a', and ElseResult() 'b'. SQL allows both the selector and the ELSE part to
// be left out, so test the two for nil.
class TSQLExpressionCaseFunction : public TSQLExpressionItemWithList {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionCaseFunction(TtlBaseSQLContext* context);
    TSQLExpressionItem* Selector() const { return FieldAs<TSQLExpressionItem>(FSelectorSlot); }
    void SetSelector(std::unique_ptr<TSQLExpressionItem> e) { SetField(FSelectorSlot, e.release()); }
    TSQLExpressionItem* ElseResult() const { return FieldAs<TSQLExpressionItem>(FElseSlot); }
    void SetElseResult(std::unique_ptr<TSQLExpressionItem> e) { SetField(FElseSlot, e.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSelectorSlot;
    int FElseSlot;
};

// The query is the only child and there is no Operand(), so the operand hooks of
// TSQLExpressionItem apply, which do nothing.
class TSQLExpressionSubQueryOperation : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionSubQueryOperation(TtlBaseSQLContext* context);
    TastNode* SubQuery() const { return FieldAs<TastNode>(FSubQuerySlot); }
    void SetSubQuery(std::unique_ptr<TastNode> query) { SetField(FSubQuerySlot, query.release()); }
    bool IsCondition() const override { return true; }

protected:
    void BuildWithKeyword(std::u16string_view keyword, TSQLBuilder& builder);

private:
    int FSubQuerySlot;
};

class TSQLExpressionExists : public TSQLExpressionSubQueryOperation {
    AST_CLASS_DECL()
public:
    using TSQLExpressionSubQueryOperation::TSQLExpressionSubQueryOperation;
    // The format parameter has no name because BuildWithKeyword does not take it; the caller's
    // format has no effect on this node.
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&) override { BuildWithKeyword(u"Exists", builder); }
};

class TSQLExpressionSingular : public TSQLExpressionSubQueryOperation {
    AST_CLASS_DECL()
public:
    using TSQLExpressionSubQueryOperation::TSQLExpressionSubQueryOperation;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&) override { BuildWithKeyword(u"Singular", builder); }
};

// Lets a node list stand where a TSQLExpressionItem is required, since TastNodeWithList itself is
// no expression.
class TSQLExpressionExpressionsList : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionExpressionsList(TtlBaseSQLContext* context);
    TastNodeWithList* NodeList() const { return FieldAs<TastNodeWithList>(FListSlot); }
    void SetNodeList(std::unique_ptr<TastNodeWithList> list) { SetField(FListSlot, list.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FListSlot;
};

// Has the same members as TSQLExpressionExpressionsList, but neither derives from the other. Code
// that picks nodes by type has to name both to cover them.
class TSQLExpressionNodesList : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionNodesList(TtlBaseSQLContext* context);
    TastNodeWithList* NodeList() const { return FieldAs<TastNodeWithList>(FListSlot); }
    void SetNodeList(std::unique_ptr<TastNodeWithList> list) { SetField(FListSlot, list.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FListSlot;
};

class TSQLExpressionParameter : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionParameter(TtlBaseSQLContext* context);
    std::uint8_t DataType = 0;
    std::u16string CompareOperator;
    std::u16string FieldName;
    std::u16string SourceName;
    // Plain pointers outside the slots: they are not children of this node, and the class declares
    // no destructor to free them. The objects have to live as long as anything still reads them
    // through the node.
    TtlMetadataObject* MetadataObject = nullptr;
    TtlMetadataField* MetadataField = nullptr;
    TastToken* Prefix() const { return FieldAs<TastToken>(FPrefixSlot); }
    void SetPrefix(std::unique_ptr<TastToken> t) { SetField(FPrefixSlot, t.release()); }
    TastToken* ParameterName() const { return FieldAs<TastToken>(FNameSlot); }
    void SetParameterName(std::unique_ptr<TastToken> t) { SetField(FNameSlot, t.release()); }
    // Only the prefix and name tokens are slots. The type, the strings and the two metadata
    // pointers are plain members and have to be copied here one by one.
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FPrefixSlot;
    int FNameSlot;
};

class TSQLExpressionFunction : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionFunction(TtlBaseSQLContext* context);
    // DISTINCT written in the call of a function that is no aggregate: kept, so that it is
    // written back (0 none, 1 Distinct).
    std::uint8_t DistinctKind = 0;
    void Assign(const TastNodeBase& source) override;
    TastNode* Name() const { return FieldAs<TastNode>(FNameSlot); }
    void SetName(std::unique_ptr<TastNode> name) { SetField(FNameSlot, name.release()); }
    TSQLExpressionsList* Arguments() const { return FieldAs<TSQLExpressionsList>(FArgsSlot); }
    void SetArguments(std::unique_ptr<TSQLExpressionsList> list) { SetField(FArgsSlot, list.release()); }
    TastNode* Argument(int index) const;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNameSlot;
    int FArgsSlot;
};

// Name and arguments stay in the inherited slots and only the writing is replaced, so code that
// handles TSQLExpressionFunction also works on this node.
class TSQLExpressionFunctionSubString : public TSQLExpressionFunction {
    AST_CLASS_DECL()
public:
    using TSQLExpressionFunction::TSQLExpressionFunction;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Wraps a column node, which is held as a plain TastNode, so that it can be used as an operand. To
// reach the name, code has to go through Column() first.
class TSQLExpressionColumn : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionColumn(TtlBaseSQLContext* context);
    TastNode* Column() const { return FieldAs<TastNode>(FColumnSlot); }
    void SetColumn(std::unique_ptr<TastNode> column) { SetField(FColumnSlot, column.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FColumnSlot;
};

// Makes a whole statement usable as a value inside an expression. It does not report itself as a
// condition, unlike the EXISTS kind, which also holds a query.
class TSQLExpressionSelect : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionSelect(TtlBaseSQLContext* context);
    TastNode* Statement() const { return FieldAs<TastNode>(FStatementSlot); }
    void SetStatement(std::unique_ptr<TastNode> statement) { SetField(FStatementSlot, statement.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FStatementSlot;
};

// Not a subclass of TSQLExpressionFunction, so a test for that class does not find aggregates;
// code that wants all calls has to check for both.
class TSQLExpressionAggregate : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionAggregate(TtlBaseSQLContext* context);
    std::uint8_t DistinctKind = 0; // 0 none, 1 Distinct, 2 Unique
    // No argument and empty brackets were written: "count()" stays "Count()", not "Count(*)".
    bool EmptyBrackets = false;
    TastNode* Name() const { return FieldAs<TastNode>(FNameSlot); }
    void SetName(std::unique_ptr<TastNode> name) { SetField(FNameSlot, name.release()); }
    // One expression, or a TSQLExpressionsList of several; nil stands for "*".
    TastNode* Argument() const { return FieldAs<TastNode>(FArgSlot); }
    // Shares its slot with SetArguments, so a node has either one expression or a list and never
    // both. Argument() returns the common base type for this reason, and the caller has to find
    // out which of the two it got.
    void SetArgument(std::unique_ptr<TSQLExpressionItem> e) { SetField(FArgSlot, e.release()); }
    void SetArguments(std::unique_ptr<TSQLExpressionsList> list) { SetField(FArgSlot, list.release()); }
    // Has to copy DistinctKind and EmptyBrackets besides the children. If EmptyBrackets were lost,
    // the copy of a Count() would be written as Count(*).
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNameSlot;
    int FArgSlot;
};

// ---- condition rewriting

// The innermost node of a chain of brackets (the node itself when it is none; nil for nil).
TastNode* SkipBrackets(TastNode* node);
// The innermost node detached from the last bracket of the chain; the caller frees the chain
// when the result differs from the node.
TastNode* ExtractFromBrackets(TastNode* node);
TSQLExpressionOperatorBinary* GetBinaryOperation(TastNode* node);

// Each takes the tree it is given and returns the tree to keep (maybe nil); dropped nodes are freed.
// Double NOTs go, a NOT of AND/OR becomes OR/AND of NOTs, nested collections of one kind are
// flattened and brackets that carry nothing are removed (those round an OR inside an AND stay).
std::unique_ptr<TSQLExpressionItem> NormalizeCondition(std::unique_ptr<TSQLExpressionItem> condition);
// As NormalizeCondition after removing brackets round the whole condition.
std::unique_ptr<TSQLExpressionItem> NormalizeConditionTree(std::unique_ptr<TSQLExpressionItem> condition);
// cond = TRUE becomes cond, cond = FALSE becomes NOT cond.
std::unique_ptr<TSQLExpressionItem> SimplifyBooleanComparisons(std::unique_ptr<TSQLExpressionItem> expression);

// The text inside the quotes with doubled closing quotes taken once; text that does not start
// with the open quote is returned unchanged.
std::u16string UnquoteIdentifierText(std::u16string_view text, std::u16string_view openQuote,
                                     std::u16string_view closeQuote);

} // namespace orvex
