#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/sql92/SQL92Parser.h"
#include "querybuilder/dialects/sql92/SQL92Scanner.h"

#include <unicode/uchar.h>

namespace orvex {

const TtlSyntaxProviderClass SQL92SyntaxProviderClass{"TtlSQL92SyntaxProvider",
                                                      &CreateProviderOf<TtlSQL92SyntaxProvider>};

TtlSQL92SyntaxProvider::TtlSQL92SyntaxProvider()
{
    SetIdentCaseSens(TtlIdentCaseSensitivity::icsNonSensitive);
}

TtlScannerClass TtlSQL92SyntaxProvider::GetScannerClass() const
{
    return &CreateScannerOf<SQL92Scanner>;
}

TtlParserClass TtlSQL92SyntaxProvider::GetParserClass() const
{
    return &CreateParserOf<SQL92Parser>;
}

void TtlSQL92SyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    TtlBaseSyntaxProvider::GetBuiltinFunctionNames(list);
    for (const char16_t* name : {u"Position", u"Char_Length", u"Character_Length", u"Octet_Length", u"Bit_Length",
                                 u"Extract", u"SubString", u"Upper", u"Lower", u"Convert", u"Translate", u"Trim",
                                 u"Current_Time", u"Current_Timestamp", u"NullIf", u"Coalesce"})
        list.AddBuiltin(name);
}

void TtlSQL92SyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    TtlBaseSyntaxProvider::GetUnionOperators(list);
    list.push_back(u"Except");
    list.push_back(u"Intersect");
}

bool TtlSQL92SyntaxProvider::IsNonCharacterType(std::u16string_view typeName) const
{
    static constexpr std::u16string_view characterTypes[] = {
        u"char", u"character", u"nchar", u"national char", u"national character", u"varchar", u"char varying",
        u"character varying", u"nvarchar", u"national char varying", u"national character varying", u"binary",
        u"varbinary"};
    std::u16string lower(typeName);
    for (char16_t& c : lower)
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(u_tolower(c));
    for (std::u16string_view t : characterTypes)
        if (lower == t)
            return false;
    return true;
}

void TtlSQL92SyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    TtlBaseSyntaxProvider::Assign(source);
    if (auto* other = dynamic_cast<const TtlSQL92SyntaxProvider*>(&source)) {
        SetIdentCaseSens(other->GetIdentCaseSens());
        UseInformationSchema = other->UseInformationSchema;
    }
}

} // namespace orvex
