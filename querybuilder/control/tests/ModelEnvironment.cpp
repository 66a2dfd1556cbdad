// The core and the dialects live for the whole test program.
#include "querybuilder/dialects/Dialects.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

class ModelEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        StartQueryBuilderCore();
        RegisterDialects();
    }
    void TearDown() override
    {
        StopDialects();
        StopQueryBuilderCore();
    }
};

[[maybe_unused]] const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new ModelEnvironment);

} // namespace
} // namespace orvex
