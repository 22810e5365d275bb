// The projection-mapping blend weights of one 3840 x 2160 projector: a ray per pixel onto the screen
// and one more per partner, two projectors side by side with 15 % overlap on one plane.
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_ProjectionMapping4K(benchmark::State& state)
{
    const int width = 3840, height = 2160;
    Mapping screen;
    screen.setMappingType(Mapping::Orthographic);
    screen.plane.width = { -5000.0, 5000.0 };
    const std::vector<Mapping*> screens { &screen };
    const math::IdentityInterpolation identity;
    math::CviewCam cameras[2];
    std::map<int, math::CviewCam*> cameraMap;
    Blending::WarpMap warps;
    Blending::FadeMap fades;
    // A half angle of atan(0.5), about 26.57 degrees, makes the picture as wide as its distance.
    // The vertical half angle uses 0.5 * 9 / 16 to keep the 16:9 shape.
    const double half = std::atan(0.5) * math::kRadToDeg;
    const double halfHigh = std::atan(0.5 * 9 / 16) * math::kRadToDeg;
    for (int k = 0; k < 2; ++k) {
        cameras[k].frustum = { half, half, halfHigh, halfHigh };
        // The cameras stand 850 apart. At a distance of 1000 each picture is 1000 wide, so
        // neighbours share 150, the 15 %.
        cameras[k].transform.setPos(k * 1000.0 * 0.85, 0.0, 0.0);
        cameraMap[k] = &cameras[k];
        // The map holds non-const pointers, hence the cast. Both projectors share the one identity
        // warp, and the maps point at locals that must outlive the loop.
        warps[k] = const_cast<math::IdentityInterpolation*>(&identity);
        fades[k] = std::make_shared<DistanceMeasureFadeout>();
    }
    for (auto _ : state) {
        const cv::Mat mask = ShadingGeneratorCV::generateBlendingProjectorPM(0, warps, warps, cameraMap,
            fades, screens, width, height, 2.2, {}, 75.0, 1.0, 0.001, true, false);
        benchmark::DoNotOptimize(mask.data);
    }
}

} // namespace

// One mask per repetition; the reported aggregates are taken over the three repetitions.
BENCHMARK(BM_ProjectionMapping4K)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
