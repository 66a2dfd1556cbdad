#include "querybuilder/core/metadata/MetadataFilter.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Masks.h"
#include "querybuilder/core/metadata/Metadata.h"

namespace orvex {

namespace {

bool KindOf(const TtlMetadataObject& object, TtlMetadataFilterApplyFor& kind)
{
    switch (object.Kind()) {
    case TtlMetadataKind::Table:
        return kind = mfTables, true;
    case TtlMetadataKind::View:
        return kind = mfViews, true;
    case TtlMetadataKind::Procedure:
        return kind = mfProcedures, true;
    case TtlMetadataKind::Synonym:
        return kind = mfSynonyms, true;
    default:
        return false;
    }
}

bool MatchesEverything(std::u16string_view mask)
{
    return mask.empty() || mask == u"%";
}

bool MaskHolds(std::u16string_view mask, std::u16string_view text, bool caseSensitive)
{
    return MatchesEverything(mask) || MatchesMask(text, mask, caseSensitive, u'%', u'_');
}

bool ItemMatches(const TtlMetadataFilterItem& item, const TtlMetadataObject& object)
{
    return MaskHolds(item.SchemaMask, object.Schema().Text(), item.SchemaMaskCaseSensitive) &&
           MaskHolds(item.ObjectMask, object.Name().Text(), item.ObjectMaskCaseSensitive);
}

std::u16string LikeLiteral(std::u16string_view pattern)
{
    std::u16string out;
    for (char16_t ch : pattern) {
        out += ch;
        if (ch == u'\'')
            out += u'\'';
    }
    return out;
}

std::u16string MaskPart(std::u16string_view mask, bool caseSensitive, bool exclude, std::u16string_view expression,
                        std::u16string_view upper, std::u16string_view multi, std::u16string_view single)
{
    if (MatchesEverything(mask))
        return {};
    const std::u16string pattern = LikeLiteral(MaskToLikePattern(mask, multi, single));
    const std::u16string_view like = exclude ? u" not like " : u" like ";
    std::u16string out(u"(");
    if (caseSensitive) {
        out.append(expression).append(like).append(u"'").append(pattern).append(u"')");
        return out;
    }
    out.append(upper).append(u"(").append(expression).append(u")").append(like);
    out.append(upper).append(u"('").append(pattern).append(u"'))");
    return out;
}

} // namespace

TtlMetadataFilterItem& TtlMetadataFilter::Add()
{
    FItems.push_back(std::make_unique<TtlMetadataFilterItem>());
    return *FItems.back();
}

bool TtlMetadataFilter::AcceptsObject(const TtlMetadataObject& object) const
{
    TtlMetadataFilterApplyFor kind{};
    if (FItems.empty() || !KindOf(object, kind))
        return true;
    bool considered = false, included = false;
    for (const auto& item : FItems) {
        if (item->Exclude || !item->AppliesTo(kind))
            continue;
        considered = true;
        if (ItemMatches(*item, object)) {
            included = true;
            break;
        }
    }
    if (considered && !included)
        return false;
    for (const auto& item : FItems)
        if (item->Exclude && item->AppliesTo(kind) && ItemMatches(*item, object))
            return false;
    return true;
}

std::u16string TtlMetadataFilter::BuildSQLCondition(TtlBaseSQLContext& context, std::u16string_view schemaExpression,
                                                    std::u16string_view objectExpression,
                                                    TtlMetadataFilterApplyFor kind, std::u16string_view multiWildcard,
                                                    std::u16string_view singleWildcard) const
{
    const std::u16string upper =
        context.SyntaxProvider() != nullptr ? context.SyntaxProvider()->GetUpperFunctionName() : std::u16string(u"upper");
    std::u16string includes, excludes;
    // An include item that matches everything makes the exact test accept every object the
    // other include items would restrict, so the query must not restrict them either.
    bool includeAll = false;
    for (const auto& item : FItems) {
        if (!item->AppliesTo(kind))
            continue;
        const std::u16string schema = MaskPart(item->SchemaMask, item->SchemaMaskCaseSensitive, item->Exclude,
                                               schemaExpression, upper, multiWildcard, singleWildcard);
        const std::u16string object = MaskPart(item->ObjectMask, item->ObjectMaskCaseSensitive, item->Exclude,
                                               objectExpression, upper, multiWildcard, singleWildcard);
        std::u16string condition;
        if (!schema.empty() && !object.empty())
            condition.append(u"(").append(schema).append(u")and(").append(object).append(u")");
        else
            condition = schema.empty() ? object : schema;
        if (condition.empty()) {
            if (!item->Exclude)
                includeAll = true;
            continue;
        }
        std::u16string& target = item->Exclude ? excludes : includes;
        if (!target.empty())
            target += item->Exclude ? u"and" : u"or";
        target += condition;
    }
    if (includeAll)
        includes.clear();
    if (!includes.empty() && !excludes.empty())
        return std::u16string(u"(").append(includes).append(u")and(").append(excludes).append(u")");
    return includes.empty() ? excludes : includes;
}

} // namespace orvex
