// The main of the query builder's window benchmarks: an offscreen application with the
// dialects registered around the benchmark run.
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/dialects/Dialects.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    orvex::StartQueryBuilderCore();
    orvex::RegisterDialects();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orvex::StopDialects();
    orvex::StopQueryBuilderCore();
    return 0;
}
