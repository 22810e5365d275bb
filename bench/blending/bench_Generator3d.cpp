// The whole 3D blend mask of a project, every flag set, with the time of each of its steps (as the
// generator logs them) reported as counters: once with an 8 x 8 uniformity grid, once with a grid of
// 1.0 everywhere, which is skipped.
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/DbSqlite3.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace {

constexpr int kGenWidth = 3840;
constexpr int kGenHeight = 2160;

// Two projectors side by side with 15 % overlap on the default screen, 21 x 21 measured pairs each.
std::unique_ptr<SorelProject> makeProject()
{
    auto project = std::make_unique<SorelProject>();
    const QString name = QStringLiteral("generator3d");
    SorelProjectBase::createProjectPathStruct(benchFolder().path(), name);
    project->create(QDir(benchFolder().path()).filePath(name), name);
    project->autoUniformity = false;
    // With 15 % overlap the pair spans 1.85 projector widths, so one projector covers 1 / 1.85 =
    // 0.5405 of u. Projector 0 takes u from 0 to 0.5405 and projector 1 from 0.85 * 0.5405 =
    // 0.4595 to 1.
    const double share = 1.0 / (2.0 - 0.15);
    for (int n = 0; n < 2; ++n)
        project->addChannel(kGenWidth, kGenHeight);
    for (int n = 0; n < 2; ++n) {
        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<cv::Vec2i> grid;
        for (int r = 0; r <= 20; ++r)
            for (int c = 0; c <= 20; ++c) {
                // The integer division is exact: columns are 192 pixels apart and rows 108. The
                // last pair lies at 3840, 2160, the full size rather than the last pixel.
                const int x = c * kGenWidth / 20;
                const int y = r * kGenHeight / 20;
                const double u = (n * (1.0 - 0.15) + double(x) / kGenWidth) * share;
                const double v = double(y) / kGenHeight;
                // The base of 100000000 per projector keeps the codes distinct. The last point of
                // projector 1 gets 200000000 + 20 * 21 + 20 = 200000440.
                codes.push_back((unsigned long)(n + 1) * 100000000ul + unsigned(r * 21 + c));
                // Maps u and v to -1000 .. 1000, with v = 0 at the top, z = 1000. The sine bends
                // the columns sideways by up to 5 units.
                points.emplace_back(u * 2000 - 1000 + 5 * std::sin(3 * v), 1000, (1 - v) * 2000 - 1000);
                grid.emplace_back(x, y);
            }
        project->database->setCoords(n, codes, points, std::vector<double>(points.size(), 0.0));
        project->database->setGray(n, codes, grid, false);
    }
    project->database->updateCoordsCache();
    project->database->updateTarvikCoordsCache();
    return project;
}

SorelProject& project()
{
    benchApplication();
    // Built on the first call and shared by both grid runs, so whatever a run changes in the
    // project is still there in the next.
    static const std::unique_ptr<SorelProject> p = makeProject();
    return *p;
}

// The step lines of the generator, summed per step name.
std::mutex stepLock;
std::map<std::string, double> stepTotals;

// Messages without the prefix are dropped, so nothing else is logged while this handler is
// installed. Totals add up over the iterations until the benchmark clears them.
void catchSteps(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!message.startsWith(QStringLiteral("Blend mask steps")))
        return;
    // A list "ab 12, cd 7" adds 12 to "ab" and 7 to "cd". The second name is captured with its
    // leading space, hence the trimming before it serves as a key.
    static const QRegularExpression step(QStringLiteral("([a-z ]+) (\\d+)(,|$)"));
    const QString list = message.mid(message.indexOf(QStringLiteral("): ")) + 3);
    std::lock_guard<std::mutex> lock(stepLock);
    for (auto it = step.globalMatch(list); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        stepTotals[m.captured(1).trimmed().toStdString()] += m.captured(2).toDouble();
    }
}

void BM_Generator3dSteps(benchmark::State& state)
{
    SorelProject& p = project();
    ProjectorInfo* info = p.getProjectorInfo(0);
    info->grid.setResolution(8, 8, false);
    if (state.range(0)) {
        // The fixed seed gives the same grid on each run.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> value(0.7, 1.0);
        for (double& v : info->grid.fadeValues)
            v = value(rng);
    }
    QLoggingCategory::setFilterRules(QStringLiteral("sorel.blending.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(catchSteps);
    stepTotals.clear();
    for (auto _ : state) {
        const cv::Mat mask
            = ShadingGeneratorCV::generateBlendingProjector3d(p, 0, kGenWidth, kGenHeight, 0xffff, false);
        benchmark::DoNotOptimize(mask.data);
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // Turns the sums into a mean per mask: steps of 120 and 130 over two iterations are reported
    // as 125.
    for (const auto& step : stepTotals)
        state.counters[step.first + " ms"] = step.second / double(state.iterations());
}

} // namespace

BENCHMARK(BM_Generator3dSteps)->ArgName("grid")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);
