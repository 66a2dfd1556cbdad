#pragma once
// Hand-made catalog rows for row-loader tests: a dataset over columns and rows typed as the
// server would send them (NULLs as TNull).
#include "metadata/DataSet.h"
#include "metadata/mssql/MsDatabase.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvex::testing {

class TMsTestRows : public TDataSet {
public:
    TMsTestRows(std::vector<std::pair<std::string, TFieldType>> columns, std::vector<std::vector<TVariant>> rows)
        : rows_(std::move(rows))
    {
        for (auto& [name, type] : columns) {
            TFieldDef def;
            def.Name = name;
            def.DataType = type;
            defs_.push_back(def);
        }
    }
    void SetSql(const std::string& sql) override { sql_ = sql; }
    const std::string& GetSql() const override { return sql_; }
    void Open() override { active_ = true; row_ = 0; }
    void Close() override { active_ = false; }
    bool Active() const override { return active_; }
    bool Eof() const override { return row_ >= rows_.size(); }
    void Next() override { ++row_; }
    int FieldCount() const override { return static_cast<int>(defs_.size()); }
    const TFieldDef& GetFieldDef(int index) const override { return defs_.at(index); }
    TVariant GetValue(int index) override { return rows_.at(row_).at(index); }
    // Calls f for every row, standing on it.
    template <class F>
    void ForEach(F f)
    {
        for (Open(); !Eof(); Next())
            f(*this);
    }

private:
    std::vector<TFieldDef> defs_;
    std::vector<std::vector<TVariant>> rows_;
    std::size_t row_ = 0;
    bool active_ = false;
    std::string sql_;
};

// A database of the given server version, not connected: the row loaders read it.
inline std::unique_ptr<TMSDatabase> Database(int version)
{
    auto db = std::make_unique<TMSDatabase>();
    db->ServerVersion = version;
    return db;
}

} // namespace orvex::testing
