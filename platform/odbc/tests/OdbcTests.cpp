#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

TEST(OdbcConnectionString, Placeholder) { EXPECT_EQ(orvex::odbc::QuoteConnectionValue("a"), "a"); }
