#include "querybuilder/core/Types.h"

namespace orvex {

AST_CLASS_DEF(TSQLTypeStandard, TastNode);
AST_CLASS_DEF(TSQLTypeUser, TastNode);

TSQLTypeStandard::TSQLTypeStandard(TtlBaseSQLContext* context)
    : TastNode(context), FTokensSlot(RegisterField(TSQLTypeStandard::Class))
{
}

void TSQLTypeStandard::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(TypeTokens(), builder, false, format);
}

TSQLTypeUser::TSQLTypeUser(TtlBaseSQLContext* context) : TastNode(context), FNameSlot(RegisterField(TSQLTypeUser::Class))
{
}

void TSQLTypeUser::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(TypeName(), builder, false, format);
}

} // namespace orvex
