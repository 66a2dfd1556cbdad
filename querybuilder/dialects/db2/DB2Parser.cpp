#include "querybuilder/dialects/db2/DB2Parser.h"

#include "querybuilder/core/AST.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/dialects/db2/DB2Tokens.h"

namespace orvex {

using namespace db2;

bool DB2Parser::IsIdentifierKind(int32_t kind)
{
    if (kind == tkIdentifier || kind == tkQuotedIdentifier)
        return true;
    if (kind < 11 || kind > 508)
        return false;
    switch (kind) {
    case kwDAY: case kwDAYS: case kwHOUR: case kwHOURS: case kwMICROSECOND: case kwMICROSECONDS:
    case kwMINUTE: case kwMINUTES: case kwMONTH: case kwMONTHS: case kwSECOND: case kwSECONDS:
    case kwYEAR: case kwYEARS:
        return false;
    default:
        return true;
    }
}

void DB2Parser::RecogniseIdentifier(TtlWayPointsList& paths)
{
    // Each path reads its next token when that can be a name part; the others die.
    for (int i = paths.Count() - 1; i >= 0; --i) {
        TtlWayPoint* path = paths.Items(i);
        const int32_t index = path->TokenIndex + 1;
        if (IsIdentifierKind(Scanner()->GetToken(index).Kind)) {
            path->Advance();
            if (index > Furthest)
                Furthest = index;
        } else {
            paths.Delete(i);
        }
    }
}

std::unique_ptr<TastTokenIdentifier> DB2Parser::BuildIdentifier()
{
    const TtlToken& token = NextToken();
    if (token.Kind == tkQuotedIdentifier)
        return TastTokenIdentifier::CreateWith(Context(), true, UnquoteIdentifierText(token.Text, u"\"", u"\""));
    return TastTokenIdentifier::CreateWith(Context(), false, token.Text);
}

} // namespace orvex
