#pragma once
// The DB2 parser. Only the identifier entry is built yet (one regular or double-quoted
// identifier, or a keyword DB2 does not reserve): it answers the core's plain-identifier test.
// The other entries recognise nothing, so a parse ends with the core's error at the first
// token instead of a wrong tree; the provider is therefore not offered at start-up.
#include "querybuilder/core/Parser.h"

namespace orvex {

class DB2Parser : public TtlBaseParser {
public:
    using TtlBaseParser::TtlBaseParser;
    void RecogniseSelectStatement(TtlWayPointsList& paths) override { paths.Clear(); }
    std::unique_ptr<TastNode> BuildSelectStatement() override { return nullptr; }
    void RecogniseObjectName(TtlWayPointsList& paths) override { paths.Clear(); }
    std::unique_ptr<TSQLQualifiedName> BuildObjectName() override { return nullptr; }
    void RecogniseExpression(TtlWayPointsList& paths) override { paths.Clear(); }
    std::unique_ptr<TastNode> BuildExpression() override { return nullptr; }
    void RecogniseSelectItem(TtlWayPointsList& paths) override { paths.Clear(); }
    std::unique_ptr<TastNode> BuildSelectItem() override { return nullptr; }
    void RecogniseSearchCondition(TtlWayPointsList& paths) override { paths.Clear(); }
    std::unique_ptr<TastNode> BuildSearchCondition() override { return nullptr; }
    void RecogniseFromObject(TtlWayPointsList& paths) override { paths.Clear(); }
    std::unique_ptr<TSQLFromSource> BuildFromObject() override { return nullptr; }
    void RecogniseIdentifier(TtlWayPointsList& paths) override;
    std::unique_ptr<TastTokenIdentifier> BuildIdentifier() override;

    // Whether a token of this kind can be one name part: a regular or quoted identifier, or a
    // keyword other than the time units and the words from kind 509 up.
    static bool IsIdentifierKind(int32_t kind);
};

} // namespace orvex
