/*
 * Checks the by-name field helpers and ExecSQL of TDataSet on top of an in-memory row source that
 * supplies only the virtual cursor methods. A test fills Defs and Rows directly, calls Open to put
 * the cursor on the first row, then reads the current row and steps with Next until Eof. The
 * second test needs no data set: it covers the free functions over field types and the combined
 * query flags.
 */
#include "metadata/DataSet.h"
#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvex;

namespace {

// Rows in memory: enough to exercise the base's by-name helpers and its ExecSQL.
class TRowsDataSet : public TDataSet {
public:
    std::vector<TFieldDef> Defs;
    std::vector<std::vector<TVariant>> Rows;
    int Opens = 0, Closes = 0;

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }
    void Open() override { ++Opens; FActive = true; FRow = 0; }
    void Close() override { ++Closes; FActive = false; }
    bool Active() const override { return FActive; }
    // With no rows this is true right after Open, since 0 is not below 0. Next has no upper stop,
    // so GetValue relies on at() to throw past the end.
    bool Eof() const override { return FRow >= Rows.size(); }
    void Next() override { ++FRow; }
    int FieldCount() const override { return static_cast<int>(Defs.size()); }
    const TFieldDef& GetFieldDef(int index) const override { return Defs.at(static_cast<std::size_t>(index)); }
    TVariant GetValue(int index) override { return Rows.at(FRow).at(static_cast<std::size_t>(index)); }

private:
    std::string FSql;
    bool FActive = false;
    std::size_t FRow = 0;
};

} // namespace

TEST(DataSet, FieldsByNameAndBaseExecute)
{
    TRowsDataSet ds;
    ds.Defs = {{"ID", ftInteger, 0, 0, true}, {"Name", ftString, 20, 0, false}};
    ds.Rows = {{std::int64_t(1), std::string("a")}, {std::int64_t(2), TNull{}}};
    ds.Open();
    EXPECT_EQ(ds.FieldIndex("id"), 0);
    EXPECT_EQ(ds.FieldIndex("NAME"), 1);
    EXPECT_EQ(ds.FieldIndex("missing"), -1);
    EXPECT_EQ(ds.FieldName(1), "Name");
    EXPECT_EQ(ds.FieldDataType(1), ftString);
    EXPECT_EQ(std::get<std::string>(ds.GetValueByName("name")), "a");
    ds.Next();
    EXPECT_TRUE(ds.IsNullValue(1));
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    try {
        // FRow is 2 here, past both rows, so an error that names the field has to come from the
        // name lookup and not from reading a row.
        ds.GetValueByName("Price");
        FAIL() << "no such field";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Price"), std::string::npos);
    }

    TRowsDataSet exec;
    exec.ExecSQL(); // base: open and close again
    EXPECT_EQ(exec.Opens, 1);
    EXPECT_EQ(exec.Closes, 1);
    EXPECT_FALSE(exec.Active());
}

TEST(DataSet, FieldTypeNamesAndBlobKinds)
{
    EXPECT_EQ(FieldTypeName(ftUnknown), "ftUnknown");
    EXPECT_EQ(FieldTypeName(ftWideMemo), "ftWideMemo");
    EXPECT_EQ(FieldTypeName(ftFixedChar), "ftFixedChar");
    for (TFieldType t : {ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftTypedBinary, ftOraBlob, ftOraClob, ftWideMemo})
        EXPECT_TRUE(IsBlobFieldType(t)) << FieldTypeName(t);
    for (TFieldType t : {ftString, ftBytes, ftVarBytes, ftFixedChar, ftWideString, ftGuid, ftCursor})
        EXPECT_FALSE(IsBlobFieldType(t)) << FieldTypeName(t);
    // The five flags combine to 61; bit 1, worth 2, is not among them.
    EXPECT_EQ(qfForwardOnly | qfParseParams | qfAutoCalcFields | qfExecute | qfTrimTrailingSpaces, 1 + 4 + 8 + 16 + 32);
}
