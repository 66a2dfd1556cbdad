// The query builder's drawing surface offscreen: one frame of a work area with 50 datasource
// boxes and 100 link lines (target: under 16 ms), and moving one box (its lines follow).
#include "platform/base/Utf.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace orvex {
namespace {

// 50 tables t0..t49 of eight columns; each joined to the next by a and to the seventh next by b.
struct BigSurface {
    // Declared before the builder, which is given its address, so it is destroyed after it.
    TtlSQL92SyntaxProvider Dialect;
    TtlQueryBuilderWidget Builder;
    BigSurface()
    {
        Builder.SetSyntaxProvider(&Dialect);
        Builder.SetWorkOffline(true);
        for (int t = 0; t < 50; ++t) {
            auto* table = Builder.MetadataContainer().AddNew<TtlMetadataTable>();
            table->SetNames(u"", u"", u"t" + Utf8ToUtf16(std::to_string(t)));
            for (const char16_t* field : {u"id", u"a", u"b", u"c", u"d", u"name", u"note", u"created"})
                table->OwnFields().AddFieldByText(field);
        }
        std::u16string from, where;
        for (int t = 0; t < 50; ++t) {
            // For t0 this gives t0.a = t1.a and t0.b = t7.b; the remainder wraps the end round, so
            // t49 joins t0 and t6. No two tables are paired twice, which makes 100 separate links,
            // four at each box.
            const std::u16string n = u"t" + Utf8ToUtf16(std::to_string(t));
            const std::u16string next = u"t" + Utf8ToUtf16(std::to_string((t + 1) % 50));
            const std::u16string far = u"t" + Utf8ToUtf16(std::to_string((t + 7) % 50));
            from += (t ? u", " : u"") + n;
            where += (t ? u" and " : u"") + n + u".a = " + next + u".a and " + n + u".b = " + far + u".b";
        }
        Builder.resize(1920, 1080);
        Builder.SetSQL(u"select * from " + from + u" where " + where);
        TtlQueryBuilderWorkArea& area = Area();
        int i = 0;
        for (TtlQueryBuilderDataSourceControl* box : area.Boxes()) {
            // A grid of ten columns and five rows: box 23 goes to column 3, row 2, at x 575 and y
            // 420. Rows are 200 apart and boxes 170 high, so 30 stay free between them.
            box->MoveBoxTo(20 + (i % 10) * 185, 20 + (i / 10) * 200);
            box->resize(box->width(), 170);
            ++i;
        }
        Builder.show();
    }
    // The builder lets go of the dialect while both still exist.
    ~BigSurface() { Builder.SetSyntaxProvider(nullptr); }
    // Takes the first sheet, so there must be one.
    TtlQueryBuilderWorkArea& Area() { return *Builder.Sheets().at(0)->WorkArea(); }
};

void BM_PaintWorkArea50Boxes100Links(benchmark::State& state)
{
    BigSurface s;
    TtlQueryBuilderWorkArea& area = s.Area();
    // A surface with other counts would give times that mean something else. After SkipWithError
    // the loop below does not run, and the report shows the error.
    if (area.Boxes().size() != 50 || area.LinkControls().size() != 100)
        state.SkipWithError("surface not built");
    // Made once at the size of the work area, so allocating the image is not part of the frame
    // time.
    QImage frame(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        area.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["boxes"] = static_cast<double>(area.Boxes().size());
    state.counters["links"] = static_cast<double>(area.LinkControls().size());
}
BENCHMARK(BM_PaintWorkArea50Boxes100Links)->Unit(benchmark::kMillisecond);

void BM_MoveOneBoxWithItsLines(benchmark::State& state)
{
    BigSurface s;
    TtlQueryBuilderDataSourceControl* box = s.Area().Boxes().front();
    int step = 0;
    for (auto _ : state) {
        // The x position cycles from 20 to 59, so successive iterations ask for different places
        // and the box stays near its corner.
        box->MoveBoxTo(20 + (step % 40), 20);
        ++step;
    }
}
BENCHMARK(BM_MoveOneBoxWithItsLines)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvex
