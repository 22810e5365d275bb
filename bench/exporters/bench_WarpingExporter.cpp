/*
 * Times the preview exporter from a source picture on disk to an output that records calls, and
 * compares it with an OpenCV remap of the same picture. Both use one fixture, built on first use,
 * which holds the project, the fitted warp and the picture in memory as well as its saved copy.
 * The exporter reads the file inside the timed run, whereas the peer starts from the pixels in
 * memory and tables prepared beforehand.
 */
#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "bench/common/BenchFittedWarp.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "exporters/general/WarpingExporter.h"
#include "tests/output/RecordingProjector.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

namespace {

using amath::Avec2;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// One 1920 x 1080 projector whose output records calls only, with a fitted polynomial warp, and a
// 1920 x 1080 source picture.
struct Fixture
{
    Fixture()
    {
        // Installed before the project and its channel are created, so that an output requested
        // along the way is already the recording one.
        RemoteProjectorFactory::setCreator(
            RemoteProjectorFactory::OutputClass::OscSingle, [](const RemoteProjectorFactory::Resolution& r) {
                return std::make_shared<RecordingProjector>(r.width, r.height);
            });
        const QString parent = benchFolder().path();
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("preview"));
        project.create(QDir(parent).filePath(QStringLiteral("preview")), QStringLiteral("preview"));
        project.autoUniformity = false;
        number = project.addChannel(kWidth, kHeight)->number;
        warp = benchFittedWarp();
        project.transformationsProjToImg[number] = warp;
        project.transformationsImgToProj[number] = benchFittedWarp(true);
        project.imageWarpsValid = true;

        QImage picture(kWidth, kHeight, QImage::Format_ARGB32);
        // Colours are ramps that wrap at 256: x = 37 gives a red of 259 & 255 = 3. PNG is
        // lossless, so the saved file and the copy kept in memory hold the same colours.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, (x + y) & 255));
        sourcePath = QDir(parent).filePath(QStringLiteral("source.png"));
        picture.save(sourcePath);
        source = picture;
    }
    // First: the project's clip scenes need the application object.
    struct Application
    {
        Application() { benchApplication(); }
    } application;
    SorelProject project;
    int number = 0;
    // Kept besides the project's own entry so that the peer can evaluate the very same function.
    std::shared_ptr<math::Interpolation> warp;
    QString sourcePath;
    QImage source;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The whole preview run: load, warp in linear light, (blend,) hand the picture to the output.
// Argument: blending off (0) or on (1).
void BM_WarpingExporterRun(benchmark::State& state)
{
    Fixture& f = fixture();
    // Created outside the loop, so setting up the exporter is not timed and its iterations share
    // one object.
    WarpingExporter exporter(nullptr, &f.project, 1);
    exporter.setSourceImageName(f.sourcePath);
    exporter.setBlending(state.range(0) != 0);
    for (auto _ : state)
        if (!exporter.run(&f.project))
            state.SkipWithError("preview failed");
}
BENCHMARK(BM_WarpingExporterRun)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The peer on the same picture and function: a 256-entry decode to CV_32FC4, cv::remap (bilinear, maps
// computed beforehand), cv::pow 1/2.2 and the conversion to 8 bits.
void BM_PeerRemap(benchmark::State& state)
{
    Fixture& f = fixture();
    const QImage argb = f.source.convertToFormat(QImage::Format_ARGB32);
    // The Mat borrows the pixels of argb, which must therefore stay alive, and takes Qt's line
    // length as its step. The const_cast is needed by the constructor; the pixels are only read.
    const cv::Mat bytes(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
        size_t(argb.bytesPerLine()));
    cv::Mat mapX(kHeight, kWidth, CV_32FC1), mapY(kHeight, kWidth, CV_32FC1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The warp is asked at pixel centres and answers in units of the picture, which are
            // then scaled to the last pixel index: q.x = 0.5 becomes column 959.5, halfway between
            // two pixels.
            const Avec2<double> q
                = f.warp->perform_ptn(Avec2<double>((x + 0.5) / kWidth, (y + 0.5) / kHeight));
            mapX.at<float>(y, x) = float(q.x * (argb.width() - 1));
            mapY.at<float>(y, x) = float(q.y * (argb.height() - 1));
        }
    float table[256];
    // Decodes a byte to linear light: 0 gives 0, 128 about 0.22 and 255 gives 1.
    for (int i = 0; i < 256; ++i)
        table[i] = float(std::pow(i / 255.0, 2.2));
    for (auto _ : state) {
        cv::Mat linear(bytes.rows, bytes.cols, CV_32FC4);
        for (int y = 0; y < bytes.rows; ++y) {
            const uchar* in = bytes.ptr<uchar>(y);
            float* out = linear.ptr<float>(y);
            // Runs over all four bytes of a pixel, so alpha goes through the table too; an opaque
            // 255 stays 1.
            for (int x = 0; x < bytes.cols * 4; ++x)
                out[x] = table[in[x]];
        }
        cv::Mat warped, encoded, result;
        // Points outside the source become opaque black. The border's alpha of 1 is unchanged by
        // the power and ends as 255.
        cv::remap(linear, warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 1));
        cv::pow(warped, 1.0 / 2.2, encoded);
        // The scale brings 0..1 to 0..255, and convertTo rounds and saturates to a byte.
        encoded.convertTo(result, CV_8UC4, 255.0);
        benchmark::DoNotOptimize(result.data);
    }
}
BENCHMARK(BM_PeerRemap)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace
