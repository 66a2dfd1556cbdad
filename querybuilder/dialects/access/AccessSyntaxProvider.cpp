/*
 * Defines the Access dialect for the query builder: which scanner and parser read it, which names
 * and operators it offers, and how a SELECT block is written. The provider's constructor registers
 * the extender for SELECT blocks, and the extender holds the TOP and INTO nodes and writes the
 * whole block so that they land in the right places. The server version is shared state: it sets
 * the parser's major version and decides whether derived tables are supported.
 */
#include "querybuilder/dialects/access/AccessSyntaxProvider.h"

#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/dialects/access/AccessParser.h"
#include "querybuilder/dialects/access/AccessScanner.h"

namespace orvex {

AST_CLASS_DEF(TAccessSubQuerySelectExpressionExtender, TastExtender);

const TtlSyntaxProviderClass MSAccessSyntaxProviderClass{"TtlMSAccessSyntaxProvider",
                                                         &CreateProviderOf<TtlMSAccessSyntaxProvider>};

// Each part gets its own field slot, and the getters and setters reach the nodes only through
// these two numbers.
TAccessSubQuerySelectExpressionExtender::TAccessSubQuerySelectExpressionExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FTopSlot(RegisterField(Class)), FIntoSlot(RegisterField(Class))
{
}


void TAccessSubQuerySelectExpressionExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                           TSQLBuilderSelectFormat& format)
{
    // A node that is not a SELECT block has no place for TOP or INTO, so it writes itself.
    auto* block = dynamic_cast<TSQLSubQuerySelectExpression*>(&node);
    if (block == nullptr) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    builder.AddKeyword(u"Select");
    builder.PushIndent(format.IndentInPart());
    block->BuildSelectModeSQL(builder, format);
    if (TSQLSubQueryTopRows* top = TopPart()) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Top");
        builder.AddSpace(3);
        TSQLExpressionItem* count = top->RowCount();
        // A count that is not plain is put in parentheses, so that the end of the expression is
        // clear before PERCENT or the select list.
        const bool plain = IsPlainTopCount(count);
        if (!plain)
            builder.AddSymbol(u"(");
        BuildChildSQL(count, builder, false, format);
        if (!plain)
            builder.AddSymbol(u")");
        if (top->InheritsFrom(TSQLSubQueryTopPercent::Class)) {
            builder.AddSpace(3);
            builder.AddKeyword(u"Percent");
        }
    }
    if (format.NewLineAfterPartKeywords())
        builder.NewLine();
    block->BuildSelectListSQL(builder, format);
    builder.PopIndent();
    // INTO goes between the select list and FROM. It is written after PopIndent, so it lines up
    // with the main clauses and not with the list.
    if (TSQLQualifiedName* into = IntoTarget()) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 0);
        builder.AddKeyword(u"Into");
        builder.AddSpace(3);
        into->BuildSQL(builder, format);
    }
    block->BuildFromClauseSQL(builder, format);
    block->BuildWhereClauseSQL(builder, format);
    block->BuildGroupByClauseSQL(builder, format);
    block->BuildHavingClauseSQL(builder, format);
    block->BuildOrderByClauseSQL(builder, format);
}

TtlMSAccessSyntaxProvider::TtlMSAccessSyntaxProvider()
{
    // AccessQueryProperties requires this extender on the block, so the registration has to be in
    // place before blocks are made.
    RegisterExtender(TSQLSubQuerySelectExpression::Class, TAccessSubQuerySelectExpressionExtender::Class);
}

TtlScannerClass TtlMSAccessSyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<AccessScanner>;
}

TtlParserClass TtlMSAccessSyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<AccessParser>;
}

void TtlMSAccessSyntaxProvider::SetServerVersion(TAccessServerVersion value)
{
    FServerVersion = value;
    // Subscribers are told on each call, even when the value is the same as before.
    NotifyChanged();
}

void TtlMSAccessSyntaxProvider::PrepareParser(TtlBaseParser& parser)
{
    // The base prepares the parser first, so the version set here is the one that stands.
    TtlBaseSyntaxProvider::PrepareParser(parser);
    parser.ServerMajorVersion = FServerVersion == TAccessServerVersion::svMSJET3 ? 3 : 4;
}

void TtlMSAccessSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    // The list is cleared first, so the five names replace what the caller passed in.
    list.Clear();
    for (const char16_t* name : {u"Count", u"Avg", u"Max", u"Min", u"Sum"})
        list.AddName(name, false);
}

void TtlMSAccessSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    // The aggregates are all given as dialect names, which leaves the standard list empty.
    list.Clear();
}

void TtlMSAccessSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    list = {u"=", u"<>", u">", u">=", u"<", u"<="};
}

bool TtlMSAccessSyntaxProvider::IsAcceptedPlainIdentifier(std::u16string_view text) const
{
    // A name without brackets is accepted only if it has no underscore: "Orders" and "[my_table]"
    // pass, "my_table" does not. Empty text passes, since it holds no underscore.
    return (!text.empty() && text[0] == u'[') || text.find(u'_') == std::u16string_view::npos;
}

std::u16string TtlMSAccessSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList,
                                                            std::u16string_view object) const
{
    // The condition 0<>0 is never true, so the query gives the columns but no rows. For an empty
    // field list and the object Orders the text is "select top 1 * from Orders a where 0<>0".
    return u"select top 1 " + std::u16string(fieldList.empty() ? u"*" : fieldList) + u" from " +
           std::u16string(object) + u" a where 0<>0";
}

void TtlMSAccessSyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    // From a provider of another dialect only the base's part is copied. SetServerVersion is used
    // for the version so that subscribers hear of the change.
    if (auto* other = dynamic_cast<const TtlMSAccessSyntaxProvider*>(&source)) {
        SetServerVersion(other->FServerVersion);
        LoadQueriesWithParameters = other->LoadQueriesWithParameters;
        LoadLinkedTables = other->LoadLinkedTables;
    }
}

int TtlMSAccessSyntaxProvider::IsSupportConnectedServer(TtlBaseMetadataProvider* provider)
{
    const int answer = MSAccessIsSupportConnectedServer(provider);
    // The answer 3 passes the question on to the base; other answers are returned as they are.
    return answer == 3 ? TtlBaseSyntaxProvider::IsSupportConnectedServer(provider) : answer;
}

} // namespace orvex
