// The destination table a copy writes its rows for, found by the index kept while the tables
// are copied: the same table the scan finds, for every name asked, over generated tables whose
// names differ in letter case, owners and columns (with names alike, and names beyond ASCII,
// one of which reads as an ASCII name).
#include "engine/DestTableIndex.h"
#include "engine/MsSqlDatabase.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsTables.h"

#include <gtest/gtest.h>

using namespace orvex;

namespace {

TEST(DestTableIndex, FindsWhatTheScanFinds)
{
    const std::vector<std::string> asciiNames{"t", "T", "tab", "TAB", "Tab", "a_b", "A_B", "t1", "T1 ", "x y"};
    // Latin-1 capitals and small letters, and overlong forms of "a" and "z", which read as the
    // ASCII names "tab" (also there after it) and "zz" (there alone).
    const std::vector<std::string> otherNames{"\xC3\x84" "b", "\xC3\xA4" "B", "t\xC1\xA1" "b", "z\xC1\xBA"};
    const std::vector<std::string> owners{"", "dbo", "DBO", "sales"};
    const std::vector<std::string> askedOwners{"", "dbo", "Dbo", "sales", "other"};
    for (const bool beyondAscii : {false, true}) {
        SCOPED_TRACE(beyondAscii ? "names beyond ASCII" : "ASCII names");
        TMsSqlDatabase dest;
        TMSTables& tables = dest.MsTables();
        std::vector<std::string> names = asciiNames;
        if (beyondAscii)
            names.insert(names.begin(), otherNames.begin(), otherNames.end());
        // Every name under every owner, in turns with and without columns, so that the first
        // table of a name is now one without columns, now one of another owner.
        int n = 0;
        for (const std::string& owner : owners)
            for (const std::string& name : names) {
                TMSTable* table = tables.Add();
                table->SetName(name);
                table->SetOwner(owner);
                if (n++ % 3 != 0)
                    table->Fields().Add()->SetName("c");
            }
        const TDestTableIndex index(tables);
        EXPECT_TRUE(index.Fits(tables));
        std::vector<std::string> asked = names;
        for (const std::string& name : otherNames)
            asked.push_back(name);
        for (const char* more : {"TAb", "tAB", "zz", "ZZ", "missing", "", "ta", "tabs", "\xC3\xA4" "b", "T\xC1\xA1" "B"})
            asked.push_back(more);
        int found = 0;
        for (const std::string& owner : askedOwners)
            for (const std::string& name : asked) {
                SCOPED_TRACE("owner \"" + owner + "\", name \"" + name + "\"");
                TMSTable* expected = FindDestTableByScan(tables, owner, name);
                EXPECT_EQ(index.Find(owner, name), expected);
                found += expected != nullptr;
            }
        EXPECT_GT(found, 50); // most names are there
        // A table added: the index no longer fits (it is made again).
        tables.Add()->SetName("late");
        EXPECT_FALSE(index.Fits(tables));
    }
}

} // namespace
