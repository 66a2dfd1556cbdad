// The core lives for the whole test program.
#include "querybuilder/core/SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

class DB2Environment : public ::testing::Environment {
public:
    void SetUp() override { StartQueryBuilderCore(); }
    void TearDown() override { StopQueryBuilderCore(); }
};

[[maybe_unused]] const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new DB2Environment);

} // namespace
} // namespace orvex
