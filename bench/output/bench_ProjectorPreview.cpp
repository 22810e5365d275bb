#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "bench/output/LoopbackDrain.h"
#include "core/blending/BrightAdjustGrid.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/output/ProjectorPreview.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <memory>

// The preview on an NDI output of 1920 x 1080: the black-level tweak of a 16 x 16 grid (3481
// gradient quads, 60 waits) and a 50 x 50 rectangular grid through an identity mapping (5100 lines,
// 50 waits), each against the same number of bare 1 ms waits. One thread: the preview draws on the
// calling thread and the NDI stand-in copies the frame there too.

namespace {

// Made before the project, whose clip scenes need the application object.
struct Application
{
    Application() { benchApplication(); }
};

struct NdiPreview
{
    NdiPreview()
    {
        const QString parent = benchFolder().path();
        static int made = 0;
        const QString name = QStringLiteral("preview%1").arg(++made);
        SorelProjectBase::createProjectPathStruct(parent, name);
        project.create(QDir(parent).filePath(name), name);
        HvlChannel* channel = project.addChannel(1920, 1080);
        num = channel->number;
        ProjectorData record = project.getProjectorDataByNum(num);
        record.type = "ndi";
        channel->setProjectorData(record);

        BrightAdjustGrid grid;
        grid.setResolution(16, 16, false);
        for (size_t i = 0; i < grid.fadeValues.size(); ++i)
            grid.fadeValues[i] = 0.02 * static_cast<double>(i % 17);
        ProjectorInfo* info = project.getProjectorInfo(num);
        info->setBlcTweakR(grid);
        info->setBlcTweakG(grid);
        info->setBlcTweakB(grid);

        project.imageWarpsValid = true;
        project.transformationsImgToProj[num] = std::make_shared<math::IdentityInterpolation>();
        project.transformationsProjToImg[num] = std::make_shared<math::IdentityInterpolation>();
        preview.setProject(&project);
        channel->getRemoteProjector()->connect();
    }

    Application application;
    SorelProject project;
    ProjectorPreview preview;
    int num = 0;
};

void BM_Preview_BLCTweak16(benchmark::State& state)
{
    NdiPreview setup;
    for (auto _ : state)
        setup.preview.previewBLCTweak(setup.num);
}
BENCHMARK(BM_Preview_BLCTweak16)->Apply(medianOfFive);

void BM_Preview_RectangularGrid50(benchmark::State& state)
{
    NdiPreview setup;
    for (auto _ : state)
        setup.preview.previewRectangularGridSubdivided(setup.num, 50, 50, false, false);
}
BENCHMARK(BM_Preview_RectangularGrid50)->Apply(medianOfFive);

// Argument: the number of waits, 60 for the tweak and 50 for the grid.
void BM_Peer_Sleep(benchmark::State& state)
{
    const int waits = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < waits; ++i)
            _sleep(1);
}
BENCHMARK(BM_Peer_Sleep)->Arg(60)->Arg(50)->Apply(medianOfFive);

} // namespace
