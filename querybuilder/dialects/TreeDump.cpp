/*
 * Turns a syntax tree into one line of nested brackets, so that two trees can be compared as
 * strings. DumpTree hands an output string to Dump, which walks the tree with an explicit stack.
 * For each node Dump writes the class name, lets Values append the node's own flags and texts,
 * then queues the child fields and the list items. Extenders that hold nothing are dropped on the
 * way, judged by EmptyMSSQLExtender. The walk keeps bare pointers into the tree, so the tree must
 * stay alive and unchanged until the string is returned.
 */
#include "querybuilder/dialects/TreeDump.h"

#include "platform/base/Utf.h"
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/mssql/MSSQLNodes.h"
#include "querybuilder/dialects/mysql/MySQLNodes.h"
#include "querybuilder/dialects/interbase/IBNodes.h"
#include "querybuilder/dialects/oracle/OracleModelNodes.h"
#include "querybuilder/dialects/oracle/OracleNodes.h"
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"

namespace orvex {

namespace {

std::string Quote(std::u16string_view text)
{
    // Escaping byte by byte after the conversion is sound because in UTF-8 a quote or backslash
    // byte never occurs inside a longer sequence. The text a"b comes out as "a\"b". Other
    // characters, line breaks included, pass through as they are.
    std::string out = "\"";
    for (char c : Utf16ToUtf8(text)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

template <class T>
const T* As(const TastNodeBase* node)
{
    // The test accepts derived classes too, so one node can match several of the checks in Values.
    // The node must not be null, as it is dereferenced at once.
    return node->InheritsFrom(T::Class) ? static_cast<const T*>(node) : nullptr;
}

void Values(const TastNodeBase* n, std::string& out)
{
    // Identifiers are tested before plain tokens so that their name goes through the context's key
    // rule. Without a context there is no rule to ask, and the text is used as it stands.
    if (auto* id = As<TastTokenIdentifier>(n)) {
        out += " " + Quote(id->Context() ? id->Context()->GetIdentifierKey(*id) : id->Text());
        if (id->Quoted())
            out += " quoted";
    } else if (auto* t = As<TastToken>(n)) {
        out += " " + Quote(t->Text());
    }
    if (auto* op = As<TSQLOperator>(n))
        out += " " + Quote(op->Text());
    if (auto* s = As<TastNodeSpace>(n))
        out += " " + std::to_string(s->Kind);
    // The predicates share one flag, so the word "not" is written in one place. For a negated LIKE
    // it follows the operator word, giving "LIKE" not.
    bool negated = false;
    if (auto* x = As<TSQLExpressionIn>(n))
        negated = x->IsNot;
    if (auto* x = As<TSQLExpressionIs>(n))
        negated = x->IsNot;
    if (auto* x = As<TSQLExpressionBetween>(n))
        negated = x->IsNot;
    if (auto* x = As<TSQLExpressionLikeTemplate>(n)) {
        negated = x->IsNot;
        out += " " + Quote(x->OperatorWord);
    }
    if (negated)
        out += " not";
    // Quantifier 0 is ALL and 1 is SOME; every other value is written as any.
    if (auto* x = As<TSQLExpressionCompWithSet>(n))
        out += x->Quantifier == 0 ? " all" : x->Quantifier == 1 ? " some" : " any";
    // The "empty" mark tells a call with nothing between its brackets from a star call. Neither
    // has arguments, so without the mark Count() and Count(*) would dump alike.
    if (auto* x = As<TSQLExpressionAggregate>(n)) {
        out += x->DistinctKind == 1 ? " distinct" : x->DistinctKind == 2 ? " unique" : "";
        if (x->EmptyBrackets)
            out += " empty";
    }
    if (auto* x = As<TSQLExpressionFunction>(n); x && x->DistinctKind == 1)
        out += " distinct";
    if (auto* x = As<TSQLAliasExpressionAlias>(n); x && x->AsKeyword)
        out += " as";
    if (auto* x = As<TSQLAliasObjectAlias>(n); x && x->AsKeyword)
        out += " as";
    if (auto* x = As<TSQLJoinKindOuter>(n); x && x->KeywordWritten)
        out += " outer";
    if (auto* x = As<TSQLOrderByItem>(n)) {
        if (x->Descending)
            out += " desc";
        // Zero means that no NULLS order was given and writes nothing, which keeps an unstated
        // order apart from either stated one.
        if (x->NullsOrder != 0)
            out += x->NullsOrder == 1 ? " nulls-first" : " nulls-last";
    }
    if (auto* x = As<TMSSQLGroupByListExtender>(n)) {
        if (x->All)
            out += " all";
        if (x->WithMode != 0)
            out += x->WithMode == 1 ? " cube" : " rollup";
    }
    if (auto* x = As<TPgSQLSelectIntoClause>(n); x && x->Temporary)
        out += " temporary";
    if (auto* x = As<TPGSQLPositionalParam>(n))
        out += " " + std::to_string(x->Number);
    if (auto* x = As<TMYSQLSubQuerySelectExpressionExtender>(n)) {
        // Each of the low eight bits that is set gives its own word, lowest first: Options 5
        // writes option0 option2.
        for (int bit = 0; bit < 8; ++bit)
            if ((x->Options >> bit) & 1)
                out += " option" + std::to_string(bit);
        if (x->LockMode != 0)
            out += " lock" + std::to_string(x->LockMode);
    }
    if (auto* x = As<TMYSQLGroupByListExtender>(n); x && x->WithRollup)
        out += " rollup";
    if (auto* x = As<TMYSQLSelectIntoOutfile>(n); x && x->OptionallyEnclosed)
        out += " optionally";
    if (auto* x = As<TSQLOrderByClause>(n); x && x->Siblings)
        out += " siblings";
    if (auto* x = As<TSQLObjectColumn>(n); x && x->OuterJoinMark)
        out += " outer-join";
    if (auto* x = As<TSQLExpressionIsOfType>(n); x && x->TypeKeyword)
        out += " type";
    if (auto* x = As<ToraSQLForUpdateClause>(n)) {
        if (x->WaitMode == 1)
            out += " nowait";
        // The seconds are written with wait mode 2 alone, so a leftover count under another mode
        // cannot make two dumps differ.
        if (x->WaitMode == 2)
            out += " wait " + std::to_string(x->WaitSeconds);
    }
    if (auto* x = As<ToraSQLSubQueryRestrictionClause>(n))
        out += x->Kind == 0 ? " read-only" : " check-option";
    if (auto* x = As<ToraSQLHierarchicalQueryClause>(n); x && x->NoCycle)
        out += " nocycle";
    if (auto* x = As<ToraSQLPartitionClause>(n); x && x->Kind == 1)
        out += " sub";
    if (auto* x = As<ToraSQLSampleClause>(n)) {
        if (x->Block)
            out += " block";
        // The percentage is written even when empty, while the seed appears only if there is one.
        // Both are quoted as text, so their spelling counts in a comparison.
        out += " " + Quote(x->Percent);
        if (!x->Seed.empty())
            out += " seed " + Quote(x->Seed);
    }
    if (auto* x = As<ToraSQLModelCellReferenceOptions>(n))
        out += " nav" + std::to_string(x->Navigation) + " unique" + std::to_string(x->Uniqueness);
    if (auto* x = As<ToraSQLModelReturnRowsClause>(n))
        out += x->Kind == 0 ? " all" : " updated";
    if (auto* x = As<ToraSQLModelRulesClause>(n))
        out += " mode" + std::to_string(x->UpdateMode) + " order" + std::to_string(x->Order);
    if (auto* x = As<ToraSQLModelRuleItem>(n))
        out += " mode" + std::to_string(x->UpdateMode);
    // Written even when the value is 0, unlike the flags above that stay silent in their default
    // state.
    if (auto* x = As<TIBSQLPlanExpression>(n))
        out += " method" + std::to_string(x->JoinMethod);
    if (auto* x = As<TIBSQLPlanItem>(n))
        out += x->AccessMethod == 0 ? " natural" : x->AccessMethod == 1 ? " index" : " order";
    if (auto* x = As<TSQLExpressionContaining>(n); x && x->Negated)
        out += " not";
    if (auto* x = As<TSQLExpressionStarting>(n)) {
        if (x->Negated)
            out += " not";
        if (x->WithKeyword)
            out += " with";
    }
    if (auto* x = As<TSQLLimit>(n))
        out += " " + std::to_string(x->LimitCount);
    if (auto* x = As<TSQLOffset>(n))
        out += " " + std::to_string(x->OffsetCount);
}

// A SQL Server, Oracle or InterBase extender that holds nothing: every expression, block and source has one,
// so the dump leaves the empty ones out.
bool EmptyMSSQLExtender(const TastNodeBase* n)
{
    // A missing child is not an empty extender: answering false lets Dump go on and write nil for
    // it.
    if (n == nullptr)
        return false;
    // These extenders count as empty when none of their child fields is set. One field that is set
    // keeps the whole node in the dump.
    if (n->InheritsFrom(ToraSQLSelectStatementExtender::Class) || n->InheritsFrom(ToraSQLSubQueryExtender::Class) ||
        n->InheritsFrom(ToraSQLFromObjectExtender::Class) || n->InheritsFrom(ToraSQLFromQueryExtender::Class) ||
        n->InheritsFrom(TIBSQLSelectStatementExtender::Class) ||
        n->InheritsFrom(TIBSQLSubQuerySelectExpressionExtender::Class)) {
        const TastFieldsList& fields = n->FieldsList();
        for (int i = 0; i < fields.Count(); ++i)
            if (fields.FieldAt(i) != nullptr)
                return false;
        return true;
    }
    // This extender is judged by the two values that Values would print for it, so leaving it out
    // loses neither of them.
    if (auto* g = As<TMSSQLGroupByListExtender>(n))
        return !g->All && g->WithMode == 0;
    if (!n->InheritsFrom(TMSSQLExpressionItemExtender::Class) &&
        !n->InheritsFrom(TMSSQLSubQuerySelectExpressionExtender::Class) &&
        !n->InheritsFrom(TMSSQLSelectStatementExtender::Class) && !n->InheritsFrom(TMSSQLFromSourceExtender::Class))
        return false;
    const TastFieldsList& fields = n->FieldsList();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields.FieldAt(i) != nullptr)
            return false;
    return true;
}

// laterOperand: an operand of a set-operation chain after the first (whose operator is written).
// Written from a stack of its own rather than by recursion: an operator chain nests one level per
// operator.
void Dump(const TastNodeBase* root, std::string& out)
{
    struct TStep {
        const TastNodeBase* Node; // nullptr with Text set: write the text
        bool LaterOperand;
        const char* Text;
    };
    // The last entry is handled next, so whatever must be written first has to be pushed last.
    std::vector<TStep> steps{{root, false, nullptr}};
    std::vector<TStep> children;
    while (!steps.empty()) {
        // Copied, not referenced: the pop destroys the entry, and later pushes may move the
        // vector's storage.
        const TStep step = steps.back();
        steps.pop_back();
        if (step.Text != nullptr) {
            out += step.Text;
            continue;
        }
        const TastNodeBase* n = step.Node;
        // Covers an empty typed field and also a null root, for which the whole dump is just nil.
        if (n == nullptr) {
            out += "nil";
            continue;
        }
        out += "(";
        out += n->ClassType().Name;
        Values(n, out);
        // The operator that joins two operands is stored on the right-hand one. It is written
        // here, after the operand's own values, and the first operand of a chain gets none.
        if (auto* q = As<TSQLSubQueryExpression>(n); q && step.LaterOperand) {
            out += " " + Quote(q->OperatorText);
            if (q->OperatorAll)
                out += " all";
        }
        children.clear();
        const TastFieldsList& fields = n->FieldsList();
        // Counts the fields that are set, including empty extenders skipped below. GetChildren is
        // expected to list those same fields first, so this count is the index of the first list
        // item; counting after the skip would write a field twice.
        int present = 0;
        for (int i = 0; i < fields.Count(); ++i) {
            const TastNodeBase* child = fields.FieldAt(i);
            if (child != nullptr)
                ++present;
            else if (fields.ClassAt(i) == &TastNode::Class)
                continue; // no extender
            if (EmptyMSSQLExtender(child))
                continue;
            children.push_back({child, false, nullptr});
        }
        std::vector<TastNodeBase*> items;
        n->GetChildren(items);
        const bool chain = As<TSQLSubQueryExpressions>(n) != nullptr;
        // With two fields set, items 0 and 1 are those fields and the list starts at 2. In a
        // set-operation chain item 2 is then the first operand, and items from 3 on are marked as
        // later ones.
        for (std::size_t i = static_cast<std::size_t>(present); i < items.size(); ++i)
            children.push_back({items[i], chain && i > static_cast<std::size_t>(present), nullptr});
        // The closing bracket goes in first and the children follow in reverse, each with its
        // space on top. For children A and B the stack then yields a space, A, a space, B and the
        // bracket.
        steps.push_back({nullptr, false, ")"});
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            steps.push_back(*it);
            steps.push_back({nullptr, false, " "});
        }
    }
}

} // namespace

std::string DumpTree(const TastNodeBase* node)
{
    std::string out;
    Dump(node, out);
    return out;
}

} // namespace orvex
