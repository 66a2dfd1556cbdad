/*
 * Converts between column type values and SQL type text, and answers which types a server version
 * accepts and which take a size. One name table, indexed by the enumeration value, serves both
 * directions: MsFieldTypeToStr reads it by position and StrToMsFieldType searches it.
 * MsFieldTypeDeclaration starts from the plain type text and lets the scale, length and max
 * predicates choose the suffix.
 */
#include "metadata/mssql/MsTypes.h"

#include "metadata/mssql/MsDDL.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

// The order must match TMSFieldType exactly, since a position here is cast to the enumeration
// value and back. A new type goes into both at the same place, with MsFieldTypeCount raised.
const char* const MsFieldTypeNames[MsFieldTypeCount] = {
    "bigint", "int", "smallint", "tinyint", "bit", "decimal", "numeric", "money", "smallmoney",
    "float", "real", "datetime", "date", "smalldatetime", "char", "varchar", "text", "nchar",
    "nvarchar", "ntext", "binary", "varbinary", "image", "cursor", "sql_variant", "table",
    "timestamp", "uniqueidentifier", "sysname", "xml", "datetime2", "time", "datetimeoffset", ""};

bool IsMsFieldTypeSupported(TMSFieldType fieldType, int version)
{
    // The types of times, fine date-times and time zones came with SQL Server 2008 (version 10).
    if ((fieldType == msftTime || fieldType == msftDatetimeOffset || fieldType == msftDatetime2) && version > 0 &&
        version < 10)
        return false;
    if (version == 7)
        return fieldType != msftBigInt && fieldType != msftSql_variant && fieldType != msftTable &&
               fieldType != msftXML && fieldType != msftDatetime2;
    if (version == 8)
        return fieldType != msftXML && fieldType != msftDatetime2;
    // Version 0 ends here with every type accepted; version 9 also gets here, but with the three
    // time types already refused above.
    return true;
}

bool MsFieldTypeHasLength(TMSFieldType fieldType)
{
    switch (fieldType) {
    case msftDecimal: case msftNumeric: case msftChar: case msftVarChar: case msftNChar:
    case msftNVarChar: case msftBinary: case msftVarBinary:
        return true;
    default:
        return false;
    }
}

bool MsFieldTypeHasScale(TMSFieldType fieldType)
{
    return fieldType == msftDecimal || fieldType == msftNumeric;
}

bool MsFieldTypeIsMaxCapable(TMSFieldType fieldType)
{
    return fieldType == msftVarChar || fieldType == msftNVarChar || fieldType == msftVarBinary;
}

std::string MsFieldTypeToStr(TMSFieldType fieldType, std::string_view userTypeName, bool brackets,
                             bool schemaForm)
{
    std::string text;
    if (fieldType != msftUserDefined && fieldType >= 0 && fieldType < MsFieldTypeCount) {
        text = MsFieldTypeNames[fieldType];
    } else {
        text = std::string(userTypeName);
        if (schemaForm && !text.empty()) {
            const auto open = text.rfind(" (");
            if (text.back() == ')' && open != std::string::npos) {
                // For "Phone (dbo)" open is 5, so the name is "Phone" and the schema is the 11 - 5
                // - 3 = 3 characters from position 7, "dbo".
                const std::string name = text.substr(0, open);
                const std::string schema = text.substr(open + 2, text.size() - open - 3);
                if (brackets)
                    return BracketMsPath(schema, name, "");
                return schema + "." + name;
            }
            // A dotted name must not reach the last line, which would bracket "dbo.Phone" as one
            // identifier.
            if (brackets && text.find('.') != std::string::npos)
                return QuoteMsQualifiedName(text, true);
        }
    }
    return brackets ? BracketMsIdent(text) : text;
}

std::string MsFieldTypeDeclaration(TMSFieldType fieldType, std::string_view userTypeName, int size,
                                   int scale, bool brackets, bool schemaForm)
{
    std::string text = MsFieldTypeToStr(fieldType, userTypeName, brackets, schemaForm);
    if (MsFieldTypeHasScale(fieldType))
        text += fmt::format("({}, {})", size, scale);
    else if (MsFieldTypeHasLength(fieldType) && size != 0) {
        // Size -1 on nvarchar gives "nvarchar(max)", 50 gives "nvarchar(50)", and 0 has already
        // been left without a suffix.
        if (size < 0 && MsFieldTypeIsMaxCapable(fieldType))
            text += "(max)";
        else
            text += fmt::format("({})", size);
    }
    return text;
}

TMSFieldType StrToMsFieldType(std::string_view typeName)
{
    std::string name = AsciiLower(typeName);
    if (ExtractMsOwner(name) == "sys")
        name = name.substr(4);
    if (name.empty())
        return msftUserDefined;
    // Stops before the last entry, the empty name of msftUserDefined, which is the fallback result
    // anyway.
    for (int i = 0; i < MsFieldTypeCount - 1; ++i)
        if (name == MsFieldTypeNames[i])
            return static_cast<TMSFieldType>(i);
    return msftUserDefined;
}

} // namespace orvex
