#include "core/blending/BlendMasks.h"

#include "core/blending/BlendKernel.h"
#include "core/blending/BlendingThread2d.h"
#include "core/blending/BlendingThread3d.h"
#include "core/blending/BlendingThread3dSubRect.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/Logging.h"
#include "platform/cutec2/CuteC2.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <vector>

using amath::Avec2;

namespace Blending {

namespace {

// Blocks of n rows, one row per worker, each block waited for before the next starts.
template <class Worker>
void runRows(std::vector<std::unique_ptr<Worker>>& workers, int projector, int mode, cv::Mat_<float>& result)
{
    const int width = result.cols;
    const int height = result.rows;
    const int n = int(workers.size());
    for (int b = 0; b < height; b += n) {
        for (int j = 0; j < n && b + j < height; ++j) {
            Worker& worker = *workers[size_t(j)];
            worker.projector = projector;
            worker.mode = mode;
            worker.points.clear();
            const double y = (b + j + 0.5) / height;
            for (int k = 0; k < width; ++k)
                worker.points.emplace_back((k + 0.5) / width, y);
            worker.start(QThread::LowPriority);
        }
        for (int j = 0; j < n && b + j < height; ++j) {
            Worker& worker = *workers[size_t(j)];
            worker.wait();
            if (width <= 0)
                continue;
            float* row = result.ptr<float>(b + j);
            for (int k = 0; k < width && k < int(worker.weights.size()); ++k)
                row[k] = float(worker.weights[size_t(k)]);
        }
    }
}

int usedThreads()
{
    const int n = math::usableCores();
    qCDebug(lcBlending, "Used Threads: %d", n);
    return n;
}

// A mask of 1 when the kernel cannot blend, else the rows dealt to usedThreads() workers.
template <class Worker, class Make>
cv::Mat_<float> workerRows(int projector, int mode, int width, int height, bool valid, const Make& make)
{
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0), 1.0f);
    if (!valid)
        return result;
    const int n = usedThreads();
    std::vector<std::unique_ptr<Worker>> workers;
    for (int j = 0; j < n; ++j)
        workers.push_back(make());
    runRows(workers, projector, mode, result);
    return result;
}

template <class Compute> cv::Mat_<float> timed(const Compute& compute)
{
    QElapsedTimer timer;
    timer.start();
    cv::Mat_<float> result = compute();
    qCDebug(lcBlending, "Time elapsed: %d ms", int(timer.elapsed()));
    return result;
}

cv::Mat_<float> rows3d(int projector, int mode, const WarpMap& projToCam, const WarpMap& camToProj,
    const WarpMap& projToImg, const WarpMap& imgToProj, const FadeMap& fadeouts, int width, int height,
    double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade)
{
    const BlendKernel3d check(projector, mode, projToCam, camToProj, projToImg, imgToProj, fadeouts, gamma,
        globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    reportDropped(projector, check.dropped, check.valid);
    return workerRows<BlendingThread3d>(projector, mode, width, height, check.valid, [&] {
        return std::make_unique<BlendingThread3d>(projToCam, camToProj, projToImg, imgToProj, fadeouts, gamma,
            globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    });
}

std::map<int, amath::Ctransform2D> cutTransforms(const std::map<int, MappingData>& mappings)
{
    std::map<int, amath::Ctransform2D> transforms;
    for (const auto& record : mappings) {
        amath::Ctransform2D t;
        t.setPos(record.second.centreX, record.second.centreY);
        t.setPivot(0.5, 0.5);
        t.setScale(record.second.width, record.second.height);
        t.setRot(record.second.angle);
        transforms[record.first] = t;
    }
    return transforms;
}

cv::Mat_<float> rows2d(int projector, int mode, std::map<int, MappingData>& mappings, const FadeMap& fadeouts,
    int width, int height, double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper,
    bool gammaOnGlobalFade)
{
    std::map<int, amath::Ctransform2D> transforms = cutTransforms(mappings);
    bool valid = false;
    {
        const BlendKernel2d check(projector, mode, mappings, transforms, fadeouts, gamma, globalFadeout,
            threshold, edgeTaper, gammaOnGlobalFade);
        reportDropped(projector, check.dropped, check.valid);
        valid = check.valid;
    }
    return workerRows<BlendingThread2d>(projector, mode, width, height, valid, [&] {
        return std::make_unique<BlendingThread2d>(
            mappings, transforms, fadeouts, gamma, globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    });
}

std::shared_ptr<c2Poly> storedOutline(const MappingData& record)
{
    std::vector<double> xs, ys;
    for (const Avec2<double>& corner : record.corners) {
        xs.push_back(corner.x);
        ys.push_back(corner.y);
    }
    return outlinePolygon(xs, ys);
}

// A tile extent: 128 for long sides, half of short ones, never 0 so that the tiling advances.
int tileExtent(int size)
{
    return size > 255 ? 128 : std::max(1, size / 2);
}

} // namespace

cv::Mat_<float> generateBlendingProjector(int projector, WarpMap projToImg, WarpMap imgToProj,
    const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout, double threshold,
    bool gammaOnGlobalFade)
{
    return generateBlendingProjector(projector, WarpMap(), WarpMap(), std::move(projToImg),
        std::move(imgToProj), fadeouts, width, height, gamma, globalFadeout, threshold, false,
        gammaOnGlobalFade);
}

cv::Mat_<float> generateBlendingProjector(int projector, WarpMap projToCam, WarpMap camToProj,
    WarpMap projToImg, WarpMap imgToProj, const FadeMap& fadeouts, int width, int height, double gamma,
    Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade)
{
    return timed([&] {
        return rows3d(projector, 0, projToCam, camToProj, projToImg, imgToProj, fadeouts, width, height,
            gamma, globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    });
}

cv::Mat_<float> generateBlendingProjector2(int projector, std::map<int, MappingData> mappings,
    WarpMap projToCam, WarpMap camToProj, WarpMap projToImg, WarpMap imgToProj, const FadeMap& fadeouts,
    int width, int height, double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper,
    bool gammaOnGlobalFade)
{
    FadeMap fades = fadeouts;
    const auto own = mappings.find(projector);
    // Without its own outline nothing can be compared, so no neighbour is culled.
    const std::shared_ptr<c2Poly> ownOutline = own == mappings.end() ? nullptr : storedOutline(own->second);
    if (ownOutline) {
        std::vector<int> apart;
        for (const auto& record : mappings) {
            const std::shared_ptr<c2Poly> outline = storedOutline(record.second);
            if (outline && !outlinesMeet(*ownOutline, *outline))
                apart.push_back(record.first);
        }
        for (int q : apart) {
            projToCam.erase(q);
            camToProj.erase(q);
            projToImg.erase(q);
            imgToProj.erase(q);
            fades.erase(q);
            mappings.erase(q);
        }
    }
    return timed([&] {
        return rows3d(projector, 0, projToCam, camToProj, projToImg, imgToProj, fades, width, height, gamma,
            globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    });
}

cv::Mat_<float> generateBlendingProjector4(int projector, std::map<int, MappingData> mappings,
    WarpMap projToCam, WarpMap camToProj, WarpMap projToImg, WarpMap imgToProj, const FadeMap& fadeouts,
    int width, int height, double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper,
    bool gammaOnGlobalFade)
{
    OutlineMap outlines;
    for (const auto& record : mappings) {
        if (record.second.images.empty())
            continue;
        std::vector<double> xs, ys;
        double angle = 0.0;
        Avec2<double> centre, size;
        MappingData::minBoundRect_AspectRatio(record.second.images, xs, ys, angle, centre, size, 1.1, 1.3);
        if (std::shared_ptr<c2Poly> outline = outlinePolygon(xs, ys))
            outlines[record.first] = std::move(outline);
    }

    // Left unset: the tiles cover it, each writing its pixels once.
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0));
    if (width < 1 || height < 1)
        return result;
    const BlendKernel3d check(projector, 0, projToCam, camToProj, projToImg, imgToProj, fadeouts, gamma,
        globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    reportDropped(projector, check.dropped, check.valid);
    if (!check.valid) {
        result = 1.0f;
        return result;
    }

    const int tileHeight = tileExtent(height);
    const int tileWidth = tileExtent(width);
    std::vector<std::unique_ptr<BlendingThread3dSubRect>> tiles;
    for (int rowStart = 0; rowStart < height; rowStart += tileHeight)
        for (int colStart = 0; colStart < width; colStart += tileWidth)
            tiles.push_back(std::make_unique<BlendingThread3dSubRect>(projToCam, camToProj, projToImg,
                imgToProj, fadeouts, outlines, result, colStart, std::min(colStart + tileWidth, width),
                rowStart, std::min(rowStart + tileHeight, height), width, height, projector, gamma,
                globalFadeout, threshold, edgeTaper, gammaOnGlobalFade));
    // Bounded per call rather than through the pool's maximum, which another mask may be using.
    math::ParallelFor::run(tiles.size(), size_t(math::usableCores()),
        [&](size_t i) { BlendingThread3dSubRect::calculate(tiles[i].get()); });
    return result;
}

cv::Mat_<float> generateBlendingCamera(int projector, WarpMap projToCam, WarpMap camToProj, WarpMap projToImg,
    WarpMap imgToProj, const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout,
    double threshold, bool edgeTaper, bool gammaOnGlobalFade)
{
    return rows3d(projector, 1, projToCam, camToProj, projToImg, imgToProj, fadeouts, width, height, gamma,
        globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
}

cv::Mat_<float> generateBlendingProjector(int projector, std::map<int, MappingData>& mappings,
    const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout, double threshold,
    bool edgeTaper, bool gammaOnGlobalFade)
{
    return timed([&] {
        return rows2d(projector, 0, mappings, fadeouts, width, height, gamma, globalFadeout, threshold,
            edgeTaper, gammaOnGlobalFade);
    });
}

cv::Mat_<float> generateBlendingCut(int projector, std::map<int, MappingData>& mappings,
    const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout, double threshold,
    bool gammaOnGlobalFade)
{
    return rows2d(projector, 1, mappings, fadeouts, width, height, gamma, globalFadeout, threshold, true,
        gammaOnGlobalFade);
}

cv::Mat_<float> generateBlendingUnwarped(int projector, std::map<int, MappingData>& mappingData,
    const FadeMap& fades, int width, int height, double gamma, Fadeout* globalFade, double threshold,
    bool linear)
{
    return rows2d(
        projector, 2, mappingData, fades, width, height, gamma, globalFade, threshold, true, linear);
}

} // namespace Blending
