// The image chain's rebuild (pairs from the database, touching neighbours, one modifier step, the
// surface mapping and two fits per projector) against the bare builder fits on the same lists,
// gathered beforehand, in the same run. Both run on one thread.
#include "core/database/DbSqlite3.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/ModifierStack.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace {

// Resolution given to every projector; the pair grid below spreads over it by integer steps.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kColumns = 40; // 40 x 25 = 1000 pairs per projector
constexpr int kRows = 25;

// A row of projectors side by side on the default screen, each touching both neighbours, with one
// modifier step that moves every point.
std::unique_ptr<SorelProject> makeProject(int projectors)
{
    // All channels are added before the loop that fills them, because the touches set there
    // already name other projectors: projector 0 names the last one.
    auto project = std::make_unique<SorelProject>();
    const QString name = QStringLiteral("bench%1").arg(projectors);
    SorelProjectBase::createProjectPathStruct(benchFolder().path(), name);
    project->create(QDir(benchFolder().path()).filePath(name), name);
    project->autoUniformity = false;
    for (int n = 0; n < projectors; ++n)
        project->addChannel(kWidth, kHeight);
    for (int n = 0; n < projectors; ++n) {
        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<cv::Vec2i> grid;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                // Dividing by one less than the count makes the grid span the full picture: column
                // 1 lands on 49 and column 39 on 1920, while rows step by 45 up to 1080.
                const int x = c * kWidth / (kColumns - 1);
                const int y = r * kHeight / (kRows - 1);
                // The leading part of a code is the projector number from 1, the rest the grid
                // index, so codes never repeat within a project. Projector 0 ends at 100000999;
                // with 64 projectors the largest is 6400000999, beyond 32 bits.
                codes.push_back((unsigned long)(n + 1) * 100000000ul + unsigned(r * kColumns + c));
                // Together the projectors span 2000 units along x whatever their number. With 16,
                // each covers 125, so projector 1 starts at -875, where projector 0 ends. The
                // small terms in y and x shear the grid slightly.
                points.emplace_back(-1000 + (n * kWidth + x) * 2000.0 / (projectors * kWidth) + 0.01 * y,
                    1000, 800 - y * 1.5 + 0.02 * x);
                grid.emplace_back(x, y);
            }
        project->database->setCoords(n, codes, points, std::vector<double>(points.size(), 0.0));
        project->database->setGray(n, codes, grid, false);
        // The modulo closes the row into a ring: with 16 projectors, projector 0 touches 15 and 1,
        // so every projector has two neighbours.
        project->getProjectorInfo(n)->setTouches(
            { { (n + projectors - 1) % projectors, -1, 0 }, { (n + 1) % projectors, 1, 0 } });
    }
    // As after opening the project: the coordinate caches are filled.
    project->database->updateCoordsCache();
    project->database->updateTarvikCoordsCache();
    qtXmlSettings settings;
    settings.document.setContent(
        QStringLiteral("<project><modifierStack><modifier typeName=\"Transform3D\" "
                       "enabled=\"1\" maskType=\"0\"><inverse>0</inverse><transform>"
                       "<posX>10</posX></transform></modifier></modifierStack></project>"));
    settings.root = settings.document.documentElement();
    settings.toRoot();
    // Bound to a name so that it lives past the read on the next line; an unnamed result would be
    // destroyed before it.
    const auto stack = settings.enter(QStringLiteral("modifierStack"));
    project->modifierStack->readFromXML(settings);
    return project;
}

// Builds a project on the first request for a size and hands out the same one afterwards, so
// repetitions and both benchmarks work on identical data and setup stays out of the timed loops.
SorelProject& projectOf(int projectors)
{
    benchApplication();
    static std::map<int, std::unique_ptr<SorelProject>> projects;
    std::unique_ptr<SorelProject>& slot = projects[projectors];
    // Looking up a new size inserts a null pointer, which marks the project as not built yet.
    if (!slot)
        slot = makeProject(projectors);
    return *slot;
}

void BM_ImageChainRebuild(benchmark::State& state)
{
    SorelProject& project = projectOf(int(state.range(0)));
    for (auto _ : state) {
        // Without this the second iteration could be answered from warps that are still marked
        // valid.
        project.imageWarpsValid = false;
        benchmark::DoNotOptimize(project.getTransformationProjToImg(0));
    }
    state.counters["projectors"] = double(state.range(0));
}

// Collects each projector's pairs before the timed loop, so that only the builder's fits are
// measured: two per projector, or 32 per iteration with 16 projectors.
void BM_BareBuilderFits(benchmark::State& state)
{
    SorelProject& project = projectOf(int(state.range(0)));
    std::vector<std::vector<amath::Avec2<double>>> projectorLists, imageLists;
    for (const ProjectorData& record : project.projectors) {
        // Declared inside the loop so that each projector starts with empty lists.
        std::vector<amath::Avec2<double>> coords, uvs;
        std::vector<amath::Avec3<double>> points, surface;
        project.getCoordPairsNormalized(record.num, coords, points, project.useTarvik, true, true, true);
        // Turns the 3D points into image coordinates, the other side of each pair; the surface
        // points are not used further.
        project.mappings[0]->map(points, uvs, surface, true);
        projectorLists.push_back(coords);
        imageLists.push_back(uvs);
    }
    math::InterpolationBuilder* builder = project.getInterpolationBuilder(SorelProject::IMAGE_2D, true);
    for (auto _ : state)
        for (size_t i = 0; i < projectorLists.size(); ++i) {
            // One fit for each direction: image to projector, then projector to image.
            benchmark::DoNotOptimize(builder->getPtr(imageLists[i], projectorLists[i]));
            benchmark::DoNotOptimize(builder->getPtr(projectorLists[i], imageLists[i]));
        }
    state.counters["projectors"] = double(state.range(0));
    state.counters["pairs"] = double(projectorLists.front().size());
}

} // namespace

BENCHMARK(BM_ImageChainRebuild)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareBuilderFits)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
