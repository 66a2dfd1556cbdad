// Every model operation grows with the query as the query grows, on every way a query grows: the
// growth per doubling of the size is at most 3 (the time at eight times the size at most 27 times
// the time at the size; a square-law step would be 64). Linear work measures up to 2.8 per doubling
// on a loaded machine, as the smaller size keeps more of its data in the caches. Times are the least of several
// alternating runs of this thread's CPU time, so a loaded machine does not make a linear operation
// look slow; a ratio over the bound is measured again, with more runs, before it fails.
#include "querybuilder/control/tests/ModelShapes.h"
#include "querybuilder/dialects/Dialects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <tuple>
#include <utility>

namespace orvex::test {
namespace {

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least CPU time of the operation on the shape at each of the two sizes, over the runs. The
// runs at the two sizes alternate, so a spell of load on the machine falls on both alike.
std::pair<double, double> LeastTimes(const TModelShape& shape, const TModelOperation& operation, int small, int large,
                                     bool bound, int runs)
{
    const std::u16string smallSql = shape.Text(small), largeSql = shape.Text(large);
    TShapeModel smallModel(bound ? shape.Tables(small) : 0), largeModel(bound ? shape.Tables(large) : 0);
    auto once = [&](TShapeModel& model, const std::u16string& sql) {
        model.Builder.SetSyntaxProvider(&model.Provider);
        model.Builder.ClearQuery();
        if (operation.Loaded)
            model.Builder.SetSQL(sql);
        const double start = ThreadSeconds();
        operation.Run(model, sql);
        return ThreadSeconds() - start;
    };
    std::pair<double, double> least{1e9, 1e9};
    for (int run = 0; run < runs; ++run) {
        least.first = std::min(least.first, once(smallModel, smallSql));
        least.second = std::min(least.second, once(largeModel, largeSql));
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
        return 75 * times;
    return (name == "flat lists" ? 400 : 100) * times;
}

// The two sizes are eight times apart: a linear operation then takes 8 times as long, one with a
// square-law step 64 times, and the bound (27 times) lies well between them, so load that slows
// one size more than the other does not cross it.
constexpr int kDoublings = 3;
constexpr double kBound = 3.0;
constexpr int kStep = 1 << kDoublings;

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
                    std::tie(small, large) = LeastTimes(shape, operation, size, size * kStep, bound, 3 + 2 * attempt);
                    // Below five milliseconds at the larger size a ratio says more of the caches and
                    // of handing memory back than of the work; a square-law step would be far above.
                    ratio = large < 5e-3 ? 1.0 : std::pow(large / std::max(small, 1e-6), 1.0 / kDoublings);
                    if (ratio <= kBound)
                        break;
                }
                std::printf("%-32s %-16s%s %6d: %8.2f ms %6d: %8.2f ms  x%.2f per doubling\n", shape.Name,
                            operation.Name, bound ? " bound" : "      ", size, small * 1e3, size * kStep, large * 1e3, ratio);
                std::fflush(stdout);
                EXPECT_LE(ratio, kBound) << size << ": " << small * 1e3 << " ms, " << size * kStep << ": " << large * 1e3 << " ms";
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
