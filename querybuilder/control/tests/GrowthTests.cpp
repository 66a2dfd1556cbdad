// Every model operation grows with the query as the query grows, on every way a query grows: the
// growth per doubling of the size is at most 2.5 (the time at four times the size at most 6.25
// times the time at the size; a square-law step would be 16). Times are the least of a few runs
// of this thread's CPU time, so a loaded machine does not make a linear operation look slow; a
// ratio over the bound is measured again before it fails.
#include "querybuilder/control/tests/ModelShapes.h"
#include "querybuilder/dialects/Dialects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>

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
// ORVEX_GROWTH_SCALE multiplies them (a run by hand at larger sizes).
int BaseSize(const TModelShape& shape)
{
    const char* scale = std::getenv("ORVEX_GROWTH_SCALE");
    const int times = scale != nullptr ? std::max(1, std::atoi(scale)) : 1;
    const std::string name = shape.Name;
    if (name.find("nested") != std::string::npos)
        return 150 * times;
    return (name == "flat lists" ? 800 : 200) * times;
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
                    small = LeastTime(shape, operation, size, bound, 2 + attempt);
                    large = LeastTime(shape, operation, size * 4, bound, 2 + attempt);
                    // Below two milliseconds a ratio says more of the caches than of the work.
                    ratio = large < 2e-3 ? 1.0 : std::sqrt(large / std::max(small, 1e-6));
                    if (ratio <= 2.5)
                        break;
                }
                std::printf("%-32s %-16s%s %6d: %8.2f ms %6d: %8.2f ms  x%.2f per doubling\n", shape.Name,
                            operation.Name, bound ? " bound" : "      ", size, small * 1e3, size * 4, large * 1e3, ratio);
                std::fflush(stdout);
                EXPECT_LE(ratio, 2.5) << size << ": " << small * 1e3 << " ms, " << size * 4 << ": " << large * 1e3 << " ms";
            }
        }
    }
}

// What a loaded model holds grows with the query too: the heap a nested shape takes per level at
// 1,000 levels is no more than one and a half times what it takes per level at 250.
TEST(ModelGrowth, MemoryPerLevelStaysTheSameAsNestedShapesDeepen)
{
    for (const TModelShape& shape : kModelShapes) {
        if (std::string_view(shape.Name).find("nested") == std::string_view::npos)
            continue;
        auto perLevel = [&](int levels) {
            const std::u16string sql = shape.Text(levels);
            TShapeModel model;
            const double before = static_cast<double>(mallinfo2().uordblks);
            model.Builder.SetSQL(sql);
            (void)model.Builder.GetSQL();
            return (static_cast<double>(mallinfo2().uordblks) - before) / levels;
        };
        const double shallow = perLevel(250), deep = perLevel(1000);
        std::printf("%-32s %8.0f bytes per level at 250, %8.0f at 1,000\n", shape.Name, shallow, deep);
        EXPECT_LE(deep, shallow * 1.5) << shape.Name;
    }
}

// The round-trip check the fuzz targets and the parse tool make, on AND pairs joined by OR (each
// pair an AND group the writers bracket): as linear as the parse it checks.
TEST(ModelGrowth, TheRoundTripCheckGrowsLinearlyOnAndGroups)
{
    auto text = [](int pairs) {
        std::u16string sql = u"select a from t where ";
        for (int i = 0; i < pairs; ++i)
            sql += (i > 0 ? u" or a = " : u"a = ") + N16(i) + u" and b = " + N16(i);
        return sql;
    };
    TqbParseRequest request;
    auto least = [&](int pairs, int runs) {
        const std::u16string sql = text(pairs);
        double best = 1e9;
        for (int run = 0; run < runs; ++run) {
            const double start = ThreadSeconds();
            EXPECT_EQ(RoundTripFault(request, sql), "");
            best = std::min(best, ThreadSeconds() - start);
        }
        return best;
    };
    double ratio = 0;
    for (int attempt = 0; attempt < 3 && !(ratio > 0 && ratio <= 2.5); ++attempt)
        ratio = std::sqrt(least(4000, 2) / std::max(least(1000, 2), 1e-6));
    EXPECT_LE(ratio, 2.5);
}

} // namespace
} // namespace orvex::test
