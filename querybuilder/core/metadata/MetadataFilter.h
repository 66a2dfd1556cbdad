#pragma once
// Which database objects a metadata provider takes into the container: items naming object
// kinds, a schema mask and an object mask (LIKE wildcards), including or excluding. The filter
// gives the provider an SQL condition for its catalog query and tests every object exactly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TtlBaseSQLContext;
class TtlMetadataObject;

enum TtlMetadataFilterApplyFor : std::uint8_t { mfTables, mfViews, mfProcedures, mfSynonyms };
using TtlMetadataFilterApplyForSet = std::uint8_t; // bit (1 << TtlMetadataFilterApplyFor)
constexpr TtlMetadataFilterApplyForSet kApplyForAll = 0x0F;

struct TtlMetadataFilterItem {
    TtlMetadataFilterApplyForSet ApplyFor = kApplyForAll;
    std::u16string SchemaMask = u"%";
    bool SchemaMaskCaseSensitive = true;
    std::u16string ObjectMask = u"%";
    bool ObjectMaskCaseSensitive = true;
    bool Exclude = false;

    bool AppliesTo(TtlMetadataFilterApplyFor kind) const { return (ApplyFor & (1u << kind)) != 0; }
};

class TtlMetadataFilter {
public:
    TtlMetadataFilterItem& Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TtlMetadataFilterItem& Items(int index) const { return *FItems[static_cast<std::size_t>(index)]; }
    void Clear() { FItems.clear(); }

    bool AcceptsObject(const TtlMetadataObject& object) const;
    // The condition for a catalog query over objects of one kind; empty when nothing restricts.
    std::u16string BuildSQLCondition(TtlBaseSQLContext& context, std::u16string_view schemaExpression,
                                     std::u16string_view objectExpression, TtlMetadataFilterApplyFor kind,
                                     std::u16string_view multiWildcard = u"%",
                                     std::u16string_view singleWildcard = u"_") const;

private:
    std::vector<std::unique_ptr<TtlMetadataFilterItem>> FItems;
};

} // namespace orvex
