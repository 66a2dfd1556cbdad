// Published properties of the catalog objects, in the order of their stored properties.
#include "metadata/mysql/MyCatalog.h"

namespace orvex {

ORVEX_PUBLISHED(TMyListItem,
    .Prop("TableName", &TMyListItem::TableName)
    .Prop("Comment", &TMyListItem::Comment)
    .Prop("System", [](const TMyListItem& i) { return i.System; }))

ORVEX_PUBLISHED(TMyField,
    .Prop("Flags", [](const TMyField& f) { return TSet<TMyFieldFlag>::FromBits(TSetBits(f.GetFlags())); },
          [](TMyField& f, const TSet<TMyFieldFlag>& v) { f.SetFlags(static_cast<TMyFieldFlags>(v.Bits().to_ulong())); })
    .Prop("FieldType", [](const TMyField& f) { return f.GetFieldType(); },
          [](TMyField& f, TMyFieldType v) { f.SetFieldType(v); })
    .Prop("DefaultValue", [](const TMyField& f) { return f.GetDefaultValue(); },
          [](TMyField& f, const std::string& v) { f.SetDefaultValue(v); })
    .Prop("UseDimension", [](const TMyField& f) { return f.UseDimension; }, [](TMyField& f, bool v) { f.UseDimension = v; })
    .Prop("Values", [](const TMyField& f) { return f.GetValues(); }, [](TMyField& f, const std::string& v) { f.SetValues(v); })
    .Prop("PureValues", [](const TMyField& f) { return f.GetPureValues(); })
    .Prop("Name", [](const TMyField& f) { return f.GetName(); }, [](TMyField& f, const std::string& v) { f.SetName(v); })
    .Prop("Size", [](const TMyField& f) { return f.GetSize(); }, [](TMyField& f, std::int32_t v) { f.SetSize(v); })
    .Prop("Precision", [](const TMyField& f) { return f.GetPrecision(); },
          [](TMyField& f, std::int32_t v) { f.SetPrecision(v); })
    .Prop("Collation", [](const TMyField& f) { return f.GetCollation(); },
          [](TMyField& f, const std::string& v) { f.SetCollation(v); }))

ORVEX_PUBLISHED(TMyIndex,
    .Prop("Collation", &TMyIndex::Collation)
    .Prop("FullText", [](const TMyIndex& i) { return i.GetFullText(); }, [](TMyIndex& i, bool v) { i.SetFullText(v); })
    .Prop("Name", [](const TMyIndex& i) { return i.GetName(); }, [](TMyIndex& i, const std::string& v) { i.SetName(v); })
    .Prop("Unique", [](const TMyIndex& i) { return i.GetUnique(); }, [](TMyIndex& i, bool v) { i.SetUnique(v); }))

ORVEX_PUBLISHED(TMyTableOptions,
    .Prop("AutoIncrement", &TMyTableOptions::AutoIncrement, &TMyTableOptions::SetAutoIncrement)
    .Prop("AvgRowLength", &TMyTableOptions::AvgRowLength, &TMyTableOptions::SetAvgRowLength)
    .Prop("CheckSum", &TMyTableOptions::CheckSum, &TMyTableOptions::SetCheckSum)
    .Prop("DelayKeyWrite", &TMyTableOptions::DelayKeyWrite, &TMyTableOptions::SetDelayKeyWrite)
    .Prop("MaxRows", &TMyTableOptions::MaxRows, &TMyTableOptions::SetMaxRows)
    .Prop("MinRows", &TMyTableOptions::MinRows, &TMyTableOptions::SetMinRows)
    .Prop("PackKeys", &TMyTableOptions::PackKeys, &TMyTableOptions::SetPackKeys)
    .Prop("Password", [](const TMyTableOptions& o) { return o.Password(); },
          [](TMyTableOptions& o, const std::string& v) { o.SetPassword(v); })
    .Prop("RowFormat", &TMyTableOptions::RowFormat, &TMyTableOptions::SetRowFormat)
    .Prop("Collation", [](const TMyTableOptions& o) { return o.Collation(); },
          [](TMyTableOptions& o, const std::string& v) { o.SetCollation(v); })
    .Prop("Union", [](const TMyTableOptions& o) { return o.Union(); },
          [](TMyTableOptions& o, const std::string& v) { o.SetUnion(v); }))

ORVEX_PUBLISHED(TMyTable,
    .Prop("Fields", [](TMyTable& t) { return t.Fields(); })
    .Prop("Indices", [](TMyTable& t) { return t.Indices(); })
    .Prop("ForeignKeys", [](TMyTable& t) { return t.ForeignKeys(); })
    .Prop("Triggers", [](TMyTable& t) { return t.Triggers(); })
    .Prop("Options", [](TMyTable& t) -> TMyTableOptions& { return t.Options(); })
    .Prop("TableType", [](const TMyTable& t) { return t.GetTableType(); },
          [](TMyTable& t, TMyTableType v) { t.SetTableType(v); })
    .Prop("Temporary", &TMyTable::Temporary)
    .Prop("Name", [](const TMyTable& t) { return t.GetName(); }, [](TMyTable& t, const std::string& v) { t.SetName(v); }))

ORVEX_PUBLISHED(TMyUDF,
    .Prop("Aggregate", [](const TMyUDF& u) { return u.GetAggregate(); }, [](TMyUDF& u, bool v) { u.SetAggregate(v); })
    .Prop("Returns", [](const TMyUDF& u) { return u.GetReturns(); }, [](TMyUDF& u, TMyUDFResType v) { u.SetReturns(v); })
    .Prop("RefreshedDDL", &TMyUDF::RefreshedDDL)
    .Prop("Name", [](const TMyUDF& u) { return u.GetName(); }, [](TMyUDF& u, const std::string& v) { u.SetName(v); })
    .Prop("LibName", [](const TMyUDF& u) { return u.GetLibName(); }, [](TMyUDF& u, const std::string& v) { u.SetLib(v); }))

ORVEX_PUBLISHED(TMyParameter,
    .Prop("Name", &TMyParameter::Name)
    .Prop("ParamType", &TMyParameter::ParamType)
    .Prop("DataType", &TMyParameter::DataType)
    .Prop("DataSize", &TMyParameter::DataSize)
    .Prop("DataPrec", &TMyParameter::DataPrec)
    .Prop("DataEnum", &TMyParameter::DataEnum))

ORVEX_PUBLISHED(TMyStoredObject,
    .Prop("Name", [](const TMyStoredObject& r) { return r.GetName(); },
          [](TMyStoredObject& r, const std::string& v) { r.SetName(v); })
    .Prop("Language", [](const TMyStoredObject& r) { return r.GetLanguage(); },
          [](TMyStoredObject& r, TMyProcLanguage v) { r.SetLanguage(v); })
    .Prop("Deterministic", [](const TMyStoredObject& r) { return r.GetDeterministic(); },
          [](TMyStoredObject& r, bool v) { r.SetDeterministic(v); })
    .Prop("SQLSecurity", [](const TMyStoredObject& r) { return r.GetSQLSecurity(); },
          [](TMyStoredObject& r, TMyProcSQLSecurity v) { r.SetSQLSecurity(v); })
    .Prop("Parameters", [](TMyStoredObject& r) { return &r.Parameters(); })
    .Prop("ParametersAsStr", [](const TMyStoredObject& r) { return r.GetParametersAsStr(); },
          [](TMyStoredObject& r, const std::string& v) { r.SetParametersAsStr(v); })
    .Prop("Body", [](const TMyStoredObject& r) { return r.GetBody(); },
          [](TMyStoredObject& r, const std::string& v) { r.SetBody(v); })
    .Prop("CreateDefinition", [](const TMyStoredObject& r) { return r.CreateDefinition; })
    .Prop("IsGetDefinitionAccessDenied", [](const TMyStoredObject& r) { return r.IsGetDefinitionAccessDenied(); }))

ORVEX_PUBLISHED(TMyFunction,
    .Prop("Returns", [](const TMyFunction& f) { return f.GetReturns(); },
          [](TMyFunction& f, const std::string& v) { f.SetReturns(v); }))

} // namespace orvex
