// Every model operation grows with the query as the query grows, on every way a query grows: the
// CPU time at twice the size is at most 2.5 times the time at the size. Times are the least of a
// few runs of this thread's CPU time, so a loaded machine does not make a linear operation look
// slow; a ratio over the bound is measured again before it fails.
#include "querybuilder/control/tests/ModelShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvex::test {
namespace {

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least CPU time of the operation on the shape at the size, over the runs.
double LeastTime(const TModelShape& shape, const TModelOperation& operation, int size, bool bound, int runs)
{
    const std::u16string sql = shape.Text(size);
    TShapeModel model(bound ? shape.Tables(size) : 0);
    double least = 1e9;
    for (int run = 0; run < runs; ++run) {
        model.Builder.SetSyntaxProvider(&model.Provider);
        model.Builder.ClearQuery();
        if (operation.Loaded)
            model.Builder.SetSQL(sql);
        const double start = ThreadSeconds();
        operation.Run(model, sql);
        least = std::min(least, ThreadSeconds() - start);
    }
    return least;
}

// Sizes where every operation takes long enough to time: nested shapes well inside the parser's
// nesting limit, the others larger.
int BaseSize(const TModelShape& shape)
{
    const std::string name = shape.Name;
    if (name.find("nested") != std::string::npos)
        return 300;
    return name == "flat lists" ? 2000 : 500;
}

TEST(ModelGrowth, EveryOperationGrowsLinearlyOnEveryShape)
{
    for (const TModelShape& shape : kModelShapes) {
        const int size = BaseSize(shape);
        for (const bool bound : {false, true}) {
            for (const TModelOperation& operation : ModelOperations()) {
                if (bound && std::string_view(operation.Name) != "load")
                    continue; // binding to the container is what loading does
                // ORVEX_GROWTH_ONLY="shape/operation" measures one pair alone (a profile of it).
                if (const char* only = std::getenv("ORVEX_GROWTH_ONLY");
                    only != nullptr && std::string(shape.Name) + "/" + operation.Name != only)
                    continue;
                SCOPED_TRACE(std::string(shape.Name) + ", " + operation.Name + (bound ? " (bound)" : ""));
                double ratio = 0, small = 0, large = 0;
                for (int attempt = 0; attempt < 3; ++attempt) {
                    small = LeastTime(shape, operation, size, bound, 3 + attempt * 2);
                    large = LeastTime(shape, operation, size * 2, bound, 3 + attempt * 2);
                    // Below a millisecond a ratio says nothing but the clock's grain.
                    ratio = large < 1e-3 ? 1.0 : large / std::max(small, 1e-6);
                    if (ratio <= 2.5)
                        break;
                }
                std::printf("%-32s %-16s%s %6d: %9.2f ms %6d: %9.2f ms  x%.2f\n", shape.Name, operation.Name,
                            bound ? " bound" : "      ", size, small * 1e3, size * 2, large * 1e3, ratio);
                std::fflush(stdout);
                EXPECT_LE(ratio, 2.5) << size << ": " << small * 1e3 << " ms, " << size * 2 << ": " << large * 1e3 << " ms";
            }
        }
    }
}

} // namespace
} // namespace orvex::test
