// The core lives for the whole test program, as it does for the application.
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

namespace orvex::test {
namespace {

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        StartQueryBuilderCore();
        SyntaxProviders().RegisterProvider(MiniSyntaxProviderClass);
    }
    void TearDown() override { StopQueryBuilderCore(); }
};

[[maybe_unused]] const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

} // namespace
} // namespace orvex::test
