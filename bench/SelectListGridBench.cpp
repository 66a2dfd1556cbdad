// The select-list grid: a refresh after a model change (columns rebuilt, the Qt model reset,
// the toolbar laid out) and the same followed by painting the visible rows, for select lists of
// 125 to 500 rows with criteria, without and with the row toolbar. Offscreen.
#include "platform/base/Utf.h"
#include "querybuilder/control/ui/SelectListGrid.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cstdlib>
#include <string>

namespace orvex {
namespace {

struct GridModel {
    TtlSQL92SyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlQueryBuilder Builder{Context};
    std::unique_ptr<TtlQueryBuilderSelectListControl> Grid;

    GridModel(int rows, bool toolbar)
    {
        Context.SetSyntaxProvider(&Provider);
        std::string sql = "select ";
        std::string where;
        for (int i = 0; i < rows; ++i) {
            sql += (i ? ", c" : "c") + std::to_string(i);
            if (i % 5 == 0)
                where += std::string(where.empty() ? "" : " and ") + "c" + std::to_string(i) + " > " + std::to_string(i);
        }
        sql += " from t where " + where + " or c1 = 2 order by c3, c7 desc";
        Builder.SetSQL(Utf8ToUtf16(sql));
        Grid = std::make_unique<TtlQueryBuilderSelectListControl>(Builder.Query().GetFirstUnionSubQuery()->SelectList());
        Builder.SelectListOptions().SetShowToolbarColumn(toolbar);
        Grid->resize(1000, 400);
        Grid->show();
        Grid->Refresh();
        QApplication::processEvents();
    }
};

void BM_GridRefresh(benchmark::State& state)
{
    GridModel m(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        m.Grid->Refresh();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_GridRefresh)->ArgsProduct({{125, 250, 500}, {0, 1}})->ArgNames({"rows", "toolbar"})->Unit(benchmark::kMillisecond);

void BM_GridRefreshAndPaint(benchmark::State& state)
{
    GridModel m(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        m.Grid->Refresh();
        QApplication::processEvents();
        QPixmap shot = m.Grid->grab();
        benchmark::DoNotOptimize(shot);
    }
}
BENCHMARK(BM_GridRefreshAndPaint)->ArgsProduct({{125, 250, 500}, {0, 1}})->ArgNames({"rows", "toolbar"})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvex
