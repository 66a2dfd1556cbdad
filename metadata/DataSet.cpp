#include "metadata/DataSet.h"

#include "framework/NamedStrings.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"

#include <array>

namespace orvex {

namespace {
const std::array<const char*, ftWideMemo + 1> FieldTypeNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
    "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
    "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
    "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
    "ftWideMemo",
};
} // namespace

std::string FieldTypeName(TFieldType type)
{
    return static_cast<std::size_t>(type) < FieldTypeNames.size() ? FieldTypeNames[type] : std::string();
}

bool IsBlobFieldType(TFieldType type)
{
    return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob ||
           type == ftWideMemo;
}

bool IsBinaryFieldType(TFieldType type)
{
    switch (type) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftCursor: case ftADT: case ftReference: case ftDataSet: case ftOraBlob:
    case ftInterface: case ftIDispatch:
        return true;
    default:
        return false;
    }
}

void TDataSet::ExecSQL()
{
    Open();
    Close();
}

int TDataSet::FieldIndex(std::string_view name) const
{
    for (int i = 0, n = FieldCount(); i < n; ++i)
        if (SameTextAscii(GetFieldDef(i).Name, name))
            return i;
    return -1;
}

TVariant TDataSet::GetValueByName(std::string_view name)
{
    int index = FieldIndex(name);
    if (index < 0)
        throw Exception(FormatNamedString("sFieldNotFound", "Field '%s' not found", name));
    return GetValue(index);
}

} // namespace orvex
