#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/ParallelFor.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "exporters/imagegenerators/OpticalBlends.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>
#include <QThread>
#include <QThreadPool>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// The A4 print raster at 300 dpi with the default fiducial distances (269 × 170 mm).
constexpr int kPrintW = 3177;
constexpr int kPrintH = 2007;
const double kPpm = 300.0 / 25.4;

// (x, y) → (a x + b, c y + d): the print → projector map and the constant ellipse functions.
class Affine : public math::Interpolation
{
public:
    Affine(double a, double b, double c, double d)
        : a(a)
        , b(b)
        , c(c)
        , d(d)
    {
    }
    using math::Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        return amath::Avec2<double>(a * p.x + b, c * p.y + d);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }

private:
    double a, b, c, d;
};

// 0: every core; otherwise that many threads for the pool and OpenCV.
int pinThreads(benchmark::State& state)
{
    const int threads = state.range(0) > 0 ? int(state.range(0)) : math::usableCores();
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    cv::setNumThreads(threads == 1 ? 0 : threads);
    state.counters["threads"] = threads;
    return threads;
}

// A smooth blend with lit, dark and graded parts on the print raster.
cv::Mat_<float> printMask()
{
    cv::Mat_<float> mask(kPrintH, kPrintW);
    for (int r = 0; r < kPrintH; ++r)
        for (int c = 0; c < kPrintW; ++c)
            mask(r, c)
                = float(std::min(1.0, std::max(0.0, 1.6 - 2.2 * c / kPrintW + 0.1 * std::sin(r / 80.0))));
    return mask;
}

// Mask growth of one 1920 × 1200 projector onto the A4 raster, ellipses of 1.5 mm.
void BM_OpticalMaskGrowth(benchmark::State& state)
{
    pinThreads(state);
    const cv::Size blendSize(1920, 1200);
    cv::Mat_<float> blend(blendSize);
    for (int r = 0; r < blendSize.height; ++r)
        for (int c = 0; c < blendSize.width; ++c)
            blend(r, c) = float(std::min(1.0, std::max(0.0, 1.7 - 2.0 * c / blendSize.width)));
    // the print covers the projector's middle part
    const Affine toProjector(0.9, 0.05, 0.9, 0.05);
    cv::Mat mapX(kPrintH, kPrintW, CV_32F), mapY(kPrintH, kPrintW, CV_32F);
    for (int r = 0; r < kPrintH; ++r)
        for (int c = 0; c < kPrintW; ++c) {
            const auto q
                = toProjector.perform_ptn(amath::Avec2<double>((c + 0.5) / kPrintW, (r + 0.5) / kPrintH));
            mapX.at<float>(r, c) = float(q.x * blendSize.width);
            mapY.at<float>(r, c) = float(q.y * blendSize.height);
        }
    Affine size(0.0, 1.5, 0.0, 1.2), angle(0.0, 20.0, 0.0, 0.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            OpticalBlends::generateBlendMaskFromBlendFile2(blend, &size, &angle, mapX, mapY, kPpm).data);
}
BENCHMARK(BM_OpticalMaskGrowth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Semi-axis in mm for a tile kernel of about k pixels.
double semiAxisForKernel(int k)
{
    return ((k - 1) / 2 - 0.5) / kPpm;
}

// Arguments: threads, kernel size. The lens blur with one kernel per tile...
void BM_OpticalBlurTiles(benchmark::State& state)
{
    pinThreads(state);
    const cv::Mat_<float> mask = printMask();
    const double semi = semiAxisForKernel(int(state.range(1)));
    Affine size(0.0, semi, 0.0, 0.6 * semi), angle(0.0, 30.0, 0.0, 0.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(OpticalBlends::detail::blurMaskByEllipses(mask, &size, &angle, kPpm).data);
    state.counters["k"] = double(state.range(1));
}
BENCHMARK(BM_OpticalBlurTiles)
    ->ArgsProduct({ { 1, 0 }, { 61, 121, 241, 397 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// ...against its peer: one whole-image filtering with the same kernel.
void BM_OpticalBlurWholeImagePeer(benchmark::State& state)
{
    pinThreads(state);
    const cv::Mat_<float> mask = printMask();
    const int k = int(state.range(1));
    const double semi = semiAxisForKernel(k) * kPpm;
    cv::Mat_<float> kernel = cv::Mat_<float>::zeros(k, k);
    cv::ellipse(kernel, cv::Point(k / 2, k / 2), cv::Size(int(semi), int(0.6 * semi)), 30, 0, 360,
        cv::Scalar(1), cv::FILLED, cv::LINE_8, 0);
    kernel /= cv::sum(kernel)[0];
    cv::Mat_<float> out;
    for (auto _ : state) {
        cv::filter2D(mask, out, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["k"] = double(k);
}
BENCHMARK(BM_OpticalBlurWholeImagePeer)
    ->ArgsProduct({ { 1, 0 }, { 61, 121, 241, 397 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The A4 halftone painted into an SVG in memory, 1.47 lines per mm (8-pixel cells), with jitter.
void BM_OpticalHalftoneSvg(benchmark::State& state)
{
    benchApplication();
    const cv::Mat_<float> mask = printMask();
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(kPrintW, kPrintH));
        generator.setViewBox(QRect(0, 0, kPrintW, kPrintH));
        generator.setResolution(300);
        {
            QPainter painter(&generator);
            double lines = 1.47;
            OpticalBlends::applyHalfetoning(mask, painter, kPpm, kPpm, lines, 0.3f);
        }
        bytes = buffer.size();
    }
    state.counters["svg_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_OpticalHalftoneSvg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The mutual correction of 1 or 3 projectors (the second argument) on the A4 raster with a 1920 × 1080
// screen: warps fitted as splines on 300 samples (as the export fits them), so the per-pixel grids
// dominate besides the blurs. The projectors share one blend and one set of warps; the work per
// projector is the same as for distinct ones.
void BM_OpticalCorrection(benchmark::State& state)
{
    pinThreads(state);
    const QString blendPath = benchFolder().filePath("optical_blend_0.png");
    cv::Mat blend8(1200, 1920, CV_8U);
    for (int c = 0; c < blend8.cols; ++c)
        blend8.col(c).setTo(
            cv::Scalar(std::min(255.0, std::max(0.0, 255.0 * (1.7 - 2.0 * c / blend8.cols)))));
    cv::imwrite(blendPath.toStdString(), blend8);

    std::vector<amath::Avec2<double>> projector, print, screen;
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 20; ++i) {
            const amath::Avec2<double> p(i / 19.0, j / 14.0);
            projector.push_back(p);
            print.emplace_back((p.x - 0.05) / 0.9 + 0.01 * std::sin(3 * p.y), (p.y - 0.05) / 0.9);
            screen.emplace_back(0.1 + 0.8 * p.x + 0.02 * p.y * p.y, 0.1 + 0.8 * p.y);
        }
    math::SplineInterpolationBuilder builder(0.0);
    const std::unique_ptr<math::Interpolation> toPrint(builder.get(projector, print));
    const std::unique_ptr<math::Interpolation> fromPrint(builder.get(print, projector));
    const std::unique_ptr<math::Interpolation> toScreen(builder.get(projector, screen));
    const std::unique_ptr<math::Interpolation> fromScreen(builder.get(screen, projector));
    Affine size(0.0, 1.5, 0.0, 1.2), angle(0.0, 20.0, 0.0, 0.0);
    const int projectors = int(state.range(1));
    state.counters["projectors"] = projectors;
    const std::vector<cv::Mat_<float>> masks(size_t(projectors), printMask());
    std::map<int, QString> blendFiles;
    std::map<int, math::Interpolation*> screenToProjector, projectorToScreen, projectorToPrint, printToProjector,
        ellipseSize, ellipseAngle;
    for (int i = 0; i < projectors; ++i) {
        blendFiles[i] = blendPath;
        screenToProjector[i] = fromScreen.get();
        projectorToScreen[i] = toScreen.get();
        projectorToPrint[i] = toPrint.get();
        printToProjector[i] = fromPrint.get();
        ellipseSize[i] = &size;
        ellipseAngle[i] = &angle;
    }
    for (auto _ : state) {
        cv::Mat_<float> maskSum = cv::Mat_<float>::zeros(1080, 1920);
        cv::Mat_<float> blendSum = cv::Mat_<float>::zeros(1080, 1920);
        benchmark::DoNotOptimize(OpticalBlends::correctMutualMaskErrors(blendFiles, masks, screenToProjector,
            projectorToScreen, projectorToPrint, printToProjector, ellipseSize, ellipseAngle, kPpm,
            cv::Mat_<float>(), maskSum, blendSum));
    }
}
BENCHMARK(BM_OpticalCorrection)
    ->Args({ 1, 1 })
    ->Args({ 2, 1 })
    ->Args({ 0, 1 })
    ->Args({ 1, 3 })
    ->Args({ 0, 3 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
