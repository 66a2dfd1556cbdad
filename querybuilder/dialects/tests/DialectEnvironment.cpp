// The core and the dialects live for the whole test program; every builder is checked against
// the replay of its recogniser.
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/common/GeneratedParser.h"

#include <gtest/gtest.h>

namespace orvex::dialect_environment {
namespace {

class DialectEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        StartQueryBuilderCore();
        RegisterDialects();
        TqbGeneratedParser::SetCheckBuilders(true);
    }
    void TearDown() override
    {
        StopDialects();
        StopQueryBuilderCore();
    }
};

[[maybe_unused]] const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new DialectEnvironment);

} // namespace
} // namespace orvex::dialect_environment
