// Column and index scripts: a table without an owner gets no "[]" owner part (the server reads
// it as an empty schema name), and a descending identity keeps its step.
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvex;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ReviewEmptyOwner, MemberScriptsOmitTheMissingOwner)
{
    auto db = std::make_unique<TMSDatabase>();
    db->ServerVersion = 8;
    for (const char* owner : {"", "o]w"}) {
        SCOPED_TRACE(owner);
        TMSTable* t = MsTablesOf(*db)->Add();
        t->SetName(std::string("T") + owner);
        t->SetOwner(owner);
        TMSField* f = t->Fields().Add();
        f->SetName("c'1");
        f->SetFieldType(msftInt);
        f->SetDefaultObject("dbo.d");
        f->HadBoundDefault = true;
        TMSIndex* ix = t->Indices().Add();
        ix->SetName("ix");
        const std::string table = std::string(owner).empty() ? "[T]" : "[o]]w].[To]]w]";
        const std::string scripts[] = {f->GetRenameSQL("old"), f->GetDropSQL("c'1"), f->GetPostCreateSQL(),
                                       ix->GetRenameSQL("old")};
        for (const std::string& s : scripts) {
            EXPECT_THAT(s, Not(HasSubstr("[]"))) << s;
            EXPECT_THAT(s, HasSubstr(table)) << s;
        }
        EXPECT_EQ(f->GetRenameSQL("old"),
                  "EXEC sp_rename N'" + table + ".[old]', N'c''1', 'COLUMN'\r\nGO");
        EXPECT_EQ(ix->GetRenameSQL("old"), "EXEC sp_rename N'" + table + ".[old]', N'ix', 'INDEX'\r\nGO");
    }
}

// A descending identity keeps its seed and step in the column definition.
TEST(ReviewIdentity, NegativeIncrementIsWritten)
{
    auto db = std::make_unique<TMSDatabase>();
    db->ServerVersion = 9;
    TMSTable* t = MsTablesOf(*db)->Add();
    t->SetName("T");
    t->SetOwner("dbo");
    TMSField* f = t->Fields().Add();
    f->SetName("ID");
    f->SetFieldType(msftBigInt);
    f->SetIsNotNull(true);
    f->SetIsIdentity(true);
    f->SetIdentitySeed(1000);
    f->SetIdentityInc(-1);
    EXPECT_EQ(f->GetColumnDefinition(false), "[ID] bigint IDENTITY(1000, -1) NOT NULL");
    f->SetIdentityInc(0);
    EXPECT_EQ(f->GetColumnDefinition(false), "[ID] bigint IDENTITY NOT NULL");
}
