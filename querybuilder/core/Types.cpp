/*
 * Implements the data type nodes: each constructor registers one child slot, and BuildOwnSQL
 * writes the type by passing that child to BuildChildSQL.
 */
#include "querybuilder/core/Types.h"

namespace orvex {

AST_CLASS_DEF(TSQLType, TastNode);
AST_CLASS_DEF(TSQLTypeStandard, TSQLType);
AST_CLASS_DEF(TSQLTypeUser, TSQLType);

// The getter and setter reach the token list only through this slot number, so it is registered at
// construction.
TSQLTypeStandard::TSQLTypeStandard(TtlBaseSQLContext* context)
    : TSQLType(context), FTokensSlot(RegisterField(TSQLTypeStandard::Class))
{
}

void TSQLTypeStandard::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(TypeTokens(), builder, false, format);
}

TSQLTypeUser::TSQLTypeUser(TtlBaseSQLContext* context) : TSQLType(context), FNameSlot(RegisterField(TSQLTypeUser::Class))
{
}

void TSQLTypeUser::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(TypeName(), builder, false, format);
}

} // namespace orvex
