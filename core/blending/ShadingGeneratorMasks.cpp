/*
 * Builds three-channel float blend masks for four pixel spaces: projector pixels from 2D records,
 * projector pixels with camera warps, a rotated cut of the image, and camera pixels. A generator
 * finds its blend region and partners and gathers their warps, and it settles for a mask of 1 if
 * the region or its own warp is missing. clipWindows then estimates which part of a partner's clip
 * image can matter, and weightsOverClipWindows builds the fades from those parts and runs the
 * weight computation. The grids and the global clip are applied last, in the mask's own pixel
 * space.
 */
#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/BlendMasks.h"
#include "core/blending/CVImageFadeout.h"
#include "core/blending/CombinedFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/ImageWarp.h"
#include "core/blending/MaskGrids.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "ui/clipping/ClippingScene.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using amath::Avec2;

namespace {

// Compared with squared distances in image coordinates, so in clipWindows a round trip may miss by
// sqrt(0.001), about 0.032, and still count as covered.
constexpr double kMaskThreshold = 0.001;

ShadingInfo* blendRegion(SorelProject& project, const ProjectorInfo& info)
{
    const int index = info.mappingIndex;
    if (index < 0 || size_t(index) >= project.shadingInfos.size())
        return nullptr;
    return project.shadingInfos[size_t(index)];
}

// The result points into the region and must not outlive it. Types other than 1 and 2 give null,
// which the generators pass on just as they do when the region fade is switched off.
Fadeout* regionFade(ShadingInfo* region)
{
    if (!region)
        return nullptr;
    if (region->type == 2)
        return &region->rectangular;
    if (region->type == 1)
        return &region->circular;
    return nullptr;
}

cv::Mat ones(int width, int height)
{
    return cv::Mat(std::max(height, 0), std::max(width, 0), CV_32FC3, cv::Scalar::all(1.0));
}

cv::Mat alone(int projector, int width, int height, const char* what)
{
    qCWarning(lcBlending).noquote() << QStringLiteral("Blend mask of projector %1: %2; the mask is 1")
                                           .arg(projector)
                                           .arg(QLatin1String(what));
    return ones(width, height);
}

// Multiplies the clip into the mask in place. Lines are read as 32-bit pixels, so the clip must be
// in such a format. A clip byte of 128 turns a mask value of 0.8 into 0.8 * 128 / 255, about 0.40.
void applyClip(cv::Mat& mask, const QImage& clip)
{
    // A clip of another size leaves the mask as it is; this also covers a null image, whose size
    // is 0 by 0.
    if (mask.empty() || clip.width() != mask.cols || clip.height() != mask.rows)
        return;
    for (int y = 0; y < mask.rows; ++y) {
        auto* row = mask.ptr<cv::Vec3f>(y);
        const auto* line = reinterpret_cast<const QRgb*>(clip.constScanLine(y));
        for (int x = 0; x < mask.cols; ++x) {
            // The mask keeps OpenCV's blue, green, red order, so channel 0 takes the blue byte and
            // channel 2 the red one.
            row[x][0] = float(row[x][0] * (qBlue(line[x]) / 255.0));
            row[x][1] = float(row[x][1] * (qGreen(line[x]) / 255.0));
            row[x][2] = float(row[x][2] * (qRed(line[x]) / 255.0));
        }
    }
}

// With a width of 4 the columns map to 0.125, 0.375, 0.625 and 0.875; 0 and 1 are the outer
// borders of the image and no pixel centre lies on them.
Avec2<double> pixelCentre(int x, int y, int width, int height)
{
    return Avec2<double>((x + 0.5) / width, (y + 0.5) / height);
}

// Every partner's mapping record, keyed by projector number, as the 2D workers read them.
std::map<int, MappingData> partnerMappings(SorelProject& project, const std::vector<int>& partners)
{
    std::map<int, MappingData> mappings;
    for (int q : partners)
        mappings[q] = project.getMappingData(q);
    return mappings;
}

// The four warps of every partner, as the 3D and camera workers read them.
struct PartnerWarps
{
    Blending::WarpMap projToCam, camToProj, projToImg, imgToProj;
};

PartnerWarps partnerWarps(SorelProject& project, const std::vector<int>& partners)
{
    PartnerWarps warps;
    for (int q : partners) {
        warps.projToCam[q] = project.getTransformationProjToCam(q);
        warps.camToProj[q] = project.getTransformationCamToProj(q);
        warps.projToImg[q] = project.getTransformationProjToImg(q);
        warps.imgToProj[q] = project.getTransformationImgToProj(q);
    }
    return warps;
}

// Milliseconds spent in each step of one mask, logged at debug level once the mask is done.
class StepClock
{
public:
    StepClock() { timer.start(); }
    void mark(const char* step)
    {
        const qint64 now = timer.elapsed();
        steps << QStringLiteral("%1 %2").arg(QLatin1String(step)).arg(now - last);
        last = now;
    }
    void report(int projector) const
    {
        qCDebug(lcBlending).noquote() << QStringLiteral("Blend mask steps of projector %1 (ms): %2")
                                             .arg(projector)
                                             .arg(steps.join(QStringLiteral(", ")));
    }

private:
    QElapsedTimer timer;
    qint64 last = 0;
    QStringList steps;
};

// A mask whose pixels lie in projector space: grids at the pixel centres, the global clip warped
// from the image into the projector.
cv::Mat projectorSpaceMask(cv::Mat mask, const ProjectorInfo& info, ShadingInfo& region,
    const math::Interpolation* projToImg, double gamma, int flags, int width, int height, StepClock& clock)
{
    if (width < 1 || height < 1)
        return mask;
    Blending::applyProjectorGrids(
        mask, info, gamma, flags, [&](int x, int y) { return pixelCentre(x, y, width, height); });
    clock.mark("grids");
    // The clip is warped to exactly the mask's size, because applyClip ignores any other size.
    if (flags & ShadingGeneratorCV::SHADING_GLOBAL_CLIP)
        applyClip(
            mask, Blending::warpImage(projToImg, region.getGlobalClippingCombined(), width, height, 1, 3));
    clock.mark("global clip");
    return mask;
}

} // namespace

// Cuts rect out of the image and returns its red channel as fractions from 0 to 1. An empty rect
// means the whole image, so a caller that wants nothing must not call this. Any other rect has to
// lie inside the image, because the line reads do not check it.
cv::Mat_<float> ShadingGeneratorCV::clipMaskFromImage(const QImage& image, cv::Rect rect)
{
    // The colour object's own fraction of every byte value, so the bytes are read without one per pixel.
    static const std::array<float, 256> fraction = [] {
        std::array<float, 256> values {};
        for (int v = 0; v < 256; ++v)
            values[size_t(v)] = float(QColor(qRgb(v, 0, 0)).redF());
        return values;
    }();
    if (rect.empty())
        rect = cv::Rect(0, 0, image.width(), image.height());
    cv::Mat_<float> mask(rect.height, rect.width);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rect.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(rect.y + y)) + rect.x;
        float* row = mask.ptr<float>(y);
        for (int x = 0; x < rect.width; ++x)
            row[x] = fraction[size_t(qRed(line[x]))];
    }
    return mask;
}

namespace {

// A scene that paints nothing but white over the white image leaves every clip value at 1.
bool clipsNothing(const ClippingScene* scene)
{
    // Errs towards rendering: a foreground brush, or a background other than plain solid white,
    // counts as clipping even if its paint would turn out white. That costs time only, whereas a
    // wrong yes would drop real clipping.
    return !scene
        || (scene->items().isEmpty() && scene->foregroundBrush().style() == Qt::NoBrush
            && (scene->backgroundBrush().style() == Qt::NoBrush
                || scene->backgroundBrush() == QBrush(Qt::white, Qt::SolidPattern)));
}

QImage renderedClip(ClippingScene* scene, int width, int height)
{
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
    // White is the neutral value: without a scene, or where the scene paints nothing, the clip
    // factor is 1.
    image.fill(0xFFFFFFFFu);
    if (scene && width > 0 && height > 0)
        scene->renderToImage(&image);
    return image;
}

} // namespace

cv::Mat_<float> ShadingGeneratorCV::clipMask(SorelProject& project, int projector, int width, int height)
{
    return readProjectorInfo(project.findProjectorInfo(projector), [&](const ProjectorInfo& info) {
        return clipMaskFromImage(renderedClip(info.clipData, width, height));
    });
}

std::map<int, std::shared_ptr<Fadeout>> ShadingGeneratorCV::partnerFades(
    SorelProject& project, const std::vector<int>& partners, int width, int height, int flags)
{
    // With no window listed, a partner that clips gets its whole clip mask, which
    // weightsOverClipWindows relies on for its second attempt.
    return partnerFades(project, partners, width, height, flags, std::map<int, cv::Rect>());
}

// Builds one combined fade per partner: its edge fade first, then its clip mask if it has
// something to clip. The windows entry decides how the clip is held: no entry means the whole
// mask, an empty rect means no clip values at all, and any other rect means a cropped mask.
std::map<int, std::shared_ptr<Fadeout>> ShadingGeneratorCV::partnerFades(SorelProject& project,
    const std::vector<int>& partners, int width, int height, int flags,
    const std::map<int, cv::Rect>& windows)
{
    std::map<int, std::shared_ptr<Fadeout>> fades;
    for (int q : partners) {
        auto combined = std::make_shared<CombinedFadeout>();
        auto edge = std::make_shared<DistanceMeasureFadeout>();
        // A partner without a record reads as a new one: the whole edge fade and a blank clip scene.
        const ProjectorInfo* info = project.findProjectorInfo(q);
        if ((flags & SHADING_EDGE_FADES) && info)
            *edge = info->fadeout;
        combined->factors.push_back(edge);
        // A factor of 1 everywhere changes no product, so a partner that clips nothing has none.
        if ((flags & SHADING_CLIP_MASKS) && info && !clipsNothing(info->clipData)) {
            const auto window = windows.find(q);
            if (window == windows.end()) {
                combined->factors.push_back(
                    std::make_shared<CVImageFadeout>(clipMask(project, q, width, height)));
            } else {
                // The edge fade is exactly 0 outside its rectangle, where clip values change nothing.
                const cv::Rect rect = window->second;
                // An empty rect must not reach clipMaskFromImage, which would take it as the whole
                // image. The scene is rendered at full size and cropped afterwards, so a cropped
                // value equals the one at the same pixel of the whole mask.
                combined->factors.push_back(std::make_shared<WindowedImageFadeout>(rect.empty()
                        ? cv::Mat_<float>()
                        : clipMaskFromImage(renderedClip(info->clipData, width, height), rect),
                    rect, width, height, cv::Vec4d(edge->left, edge->top, edge->right, edge->bottom)));
            }
        }
        // weightsOverClipWindows and PMSetup cast these entries back to CombinedFadeout without a
        // check, so no other type may be stored here.
        fades[q] = combined;
    }
    return fades;
}

// The pointers are borrowed from the records' smart pointers, so the mappings have to outlive the
// result. A missing warp stays in the map as null, which clipWindows tests for.
ShadingGeneratorCV::ConstWarpMap ShadingGeneratorCV::recordWarps(
    const std::map<int, MappingData>& mappings, bool toImage)
{
    ConstWarpMap warps;
    for (const auto& record : mappings)
        warps[record.first] = toImage ? record.second.projToImage.get() : record.second.imageToProj.get();
    return warps;
}

// Estimates which pixels of the other partners' clip masks this projector's weights can read. A
// lattice of mask pixels is taken to the image by toImage, then into the partner and back; the
// points that return to their start give a box in partner coordinates, which is widened and turned
// into pixels. The projector itself gets no entry and so keeps its whole mask.
std::map<int, cv::Rect> ShadingGeneratorCV::clipWindows(int projector, const std::vector<int>& partners,
    const std::function<Avec2<double>(const Avec2<double>&)>& toImage, const ConstWarpMap& imgToProj,
    const ConstWarpMap& projToImg, double threshold, int width, int height)
{
    std::map<int, cv::Rect> windows;
    if (width < 1 || height < 1)
        return windows;
    // Pixel centres of the first and last pixels included, so the lattice spans every pixel.
    const int columns = std::min(width, 49);
    const int rows = std::min(height, 49);
    std::vector<Avec2<double>> images;
    images.reserve(size_t(columns * rows));
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // Spreads the points evenly and hits both ends: at width 1920 the columns are 0, 40,
            // 80 and so on up to 1919. A single column would otherwise divide by 0, so it sits at
            // pixel 0.
            const int x = columns > 1 ? int(std::lround(double(i) * (width - 1) / (columns - 1))) : 0;
            const int y = rows > 1 ? int(std::lround(double(j) * (height - 1) / (rows - 1))) : 0;
            images.push_back(toImage(pixelCentre(x, y, width, height)));
        }
    std::vector<Avec2<double>> pq(images.size()), back(images.size());
    std::vector<char> covered(images.size());
    for (int q : partners) {
        if (q == projector || windows.count(q))
            continue;
        const auto to = imgToProj.find(q);
        const auto from = projToImg.find(q);
        // Without both warps no box can be found. Leaving out the entry makes partnerFades use the
        // whole mask, whereas an empty rect would drop the clip.
        if (to == imgToProj.end() || from == projToImg.end() || !to->second || !from->second)
            continue;
        to->second->perform_points(images.data(), pq.data(), int(images.size()));
        from->second->perform_points(pq.data(), back.data(), int(images.size()));
        for (size_t k = 0; k < images.size(); ++k) {
            // A point that the partner reaches comes back to where it started. A NaN from a warp
            // makes the test below false, so that point counts as not covered.
            const double dx = images[k].x - back[k].x;
            const double dy = images[k].y - back[k].y;
            // Only where the partner's own area is reached can its clip values matter (with the
            // default edge fade; a wider one is caught by the fade's check).
            covered[k] = dx * dx + dy * dy < threshold && pq[k].x >= 0.0 && pq[k].x <= 1.0 && pq[k].y >= 0.0
                && pq[k].y <= 1.0;
        }
        double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL, spacing = 0.0;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const size_t k = size_t(j * columns + i);
                // A covered point's cell neighbours bound how far the covered area reaches between points.
                const auto reach = [&](size_t m) {
                    if (covered[k] || covered[m])
                        spacing = std::max(
                            spacing, std::max(std::abs(pq[k].x - pq[m].x), std::abs(pq[k].y - pq[m].y)));
                };
                if (i + 1 < columns)
                    reach(k + 1);
                if (j + 1 < rows)
                    reach(k + size_t(columns));
                if (!covered[k])
                    continue;
                x0 = std::min(x0, pq[k].x);
                x1 = std::max(x1, pq[k].x);
                y0 = std::min(y0, pq[k].y);
                y1 = std::max(y1, pq[k].y);
            }
        // The box starts inside out, so without a covered point x0 is still above x1 and the
        // window is empty. If the spacing is infinite the reach is unknown and the whole mask is
        // used.
        if (!(x0 <= x1 && y0 <= y1) || !std::isfinite(spacing)) {
            windows[q] = !(x0 <= x1 && y0 <= y1) ? cv::Rect() : cv::Rect(0, 0, width, height);
            continue;
        }
        const auto index = CVImageFadeout::pixelIndex;
        // Between lattice points the covered area can reach further than the points show, so the
        // box grows by two of the largest steps. Covered points from 0.40 to 0.60 with a spacing
        // of 0.02 give 0.36 to 0.64.
        const double margin = 2.0 * spacing;
        const int left = std::max(0, index(x0 - margin, width) - 1);
        // The right and bottom ends are exclusive, so + 2 adds one spare pixel just as - 1 does at
        // the left and top.
        const int right = std::min(width, index(x1 + margin, width) + 2);
        const int top = std::max(0, index(y0 - margin, height) - 1);
        const int bottom = std::min(height, index(y1 + margin, height) + 2);
        windows[q] = cv::Rect(left, top, right - left, bottom - top);
    }
    return windows;
}

// Runs compute with the cropped clip masks and keeps the result unless a windowed fade reports a
// miss; then it runs compute again with whole masks. compute can therefore be called twice and
// must not build on what an earlier call left behind.
cv::Mat_<float> ShadingGeneratorCV::weightsOverClipWindows(SorelProject& project,
    const std::vector<int>& partners, int width, int height, int flags,
    const std::map<int, cv::Rect>& windows,
    const std::function<cv::Mat_<float>(const Blending::FadeMap&)>& compute)
{
    const Blending::FadeMap fades = partnerFades(project, partners, width, height, flags, windows);
    cv::Mat_<float> weights = compute(fades);
    for (const auto& fade : fades)
        for (const auto& factor : static_cast<const CombinedFadeout&>(*fade.second).factors) {
            const auto* windowed = dynamic_cast<const WindowedImageFadeout*>(factor.get());
            if (windowed && windowed->missed()) {
                qCDebug(lcBlending, "Clip window of projector %d too small; whole clip masks", fade.first);
                return compute(partnerFades(project, partners, width, height, flags));
            }
        }
    return weights;
}

// Chooses whose fades are weighed against this projector. An activated record lists its overlaps
// outright, after the projector itself. Otherwise the partners are the projectors of the same
// mapping and blend group, in project order and including this one, minus those named in touches.
std::vector<int> ShadingGeneratorCV::getBlendPartners(SorelProject& project, int projector, bool withPartners)
{
    if (!withPartners)
        return { projector };
    return readProjectorInfo(project.findProjectorInfo(projector), [&](const ProjectorInfo& info) {
        if (info.activate) {
            std::vector<int> partners { projector };
            partners.insert(partners.end(), info.overlaps.begin(), info.overlaps.end());
            return partners;
        }
        const int mappingIndex = info.mappingIndex;
        const int group = info.blendGroup;
        const ProjectorInfo::Touches touches = info.touches;
        std::vector<int> partners;
        const std::vector<ProjectorData> records = project.projectors;
        for (const ProjectorData& record : records) {
            const int q = record.num;
            const bool sameGroup
                = readProjectorInfo(project.findProjectorInfo(q), [&](const ProjectorInfo& other) {
                      return other.mappingIndex == mappingIndex && other.blendGroup == group;
                  });
            if (!sameGroup)
                continue;
            // Only the first number of a touch list names a projector to leave out, and empty
            // lists are skipped before front() is read. Touches of {3, 7} and {} drop projector 3
            // but keep 7.
            const bool touched = std::any_of(touches.begin(), touches.end(),
                [q](const std::vector<int>& touch) { return !touch.empty() && touch.front() == q; });
            if (!touched)
                partners.push_back(q);
        }
        return partners;
    });
}

// Mask in projector pixels, computed from the 2D mapping records. A pixel reaches the image
// through the projector's own projToImage, and the same warp later brings the global clip into
// projector space.
cv::Mat ShadingGeneratorCV::generateBlendingProjector2d(
    SorelProject& project, int projector, int width, int height, int flags)
{
    const double gamma = project.gamma;
    ProjectorInfo* info = project.getProjectorInfo(projector);
    ShadingInfo* region = blendRegion(project, *info);
    if (!region)
        return alone(projector, width, height, "no blend region");
    const std::vector<int> partners = getBlendPartners(project, projector, flags & SHADING_PARTNERS);
    std::map<int, MappingData> mappings = partnerMappings(project, partners);
    // The partner list can lack the projector itself, for instance when its own touches name it,
    // so its record is searched for and not assumed.
    const auto own = mappings.find(projector);
    if (own == mappings.end() || !own->second.projToImage || !own->second.imageToProj)
        return alone(projector, width, height, "no warp function");
    const std::shared_ptr<const math::Interpolation> ownProjToImg = own->second.projToImage;
    const std::map<int, cv::Rect> windows = clipWindows(
        projector, partners, [&](const Avec2<double>& p) { return ownProjToImg->perform_ptn(p); },
        recordWarps(mappings, false), recordWarps(mappings, true), kMaskThreshold, width, height);

    const cv::Mat_<float> weights = weightsOverClipWindows(
        project, partners, width, height, flags, windows, [&](const Blending::FadeMap& fades) {
            return Blending::generateBlendingProjector(projector, mappings, fades, width, height, gamma,
                (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr, kMaskThreshold, true,
                region->linear);
        });
    StepClock clock;
    return projectorSpaceMask(
        gray2Color_32f(weights), *info, *region, ownProjToImg.get(), gamma, flags, width, height, clock);
}

// Like the 2D variant, but the weights also use the warps between projectors and camera.
// cullByOutline chooses between two workers that get the same arguments. The stage times are
// logged once the mask is complete; the early exits log a warning instead.
cv::Mat ShadingGeneratorCV::generateBlendingProjector3d(
    SorelProject& project, int projector, int width, int height, int flags, bool cullByOutline)
{
    StepClock clock;
    const double gamma = project.gamma;
    ProjectorInfo* info = project.getProjectorInfo(projector);
    ShadingInfo* region = blendRegion(project, *info);
    if (!region)
        return alone(projector, width, height, "no blend region");
    const std::vector<int> partners = getBlendPartners(project, projector, flags & SHADING_PARTNERS);
    std::map<int, MappingData> mappings = partnerMappings(project, partners);
    PartnerWarps w = partnerWarps(project, partners);
    const auto own = w.projToImg.find(projector);
    if (own == w.projToImg.end() || !own->second)
        return alone(projector, width, height, "no warp function");
    const math::Interpolation* ownProjToImg = own->second;
    const std::map<int, cv::Rect> windows = clipWindows(
        projector, partners, [&](const Avec2<double>& p) { return ownProjToImg->perform_ptn(p); },
        ConstWarpMap(w.imgToProj.begin(), w.imgToProj.end()),
        ConstWarpMap(w.projToImg.begin(), w.projToImg.end()), kMaskThreshold, width, height);
    clock.mark("partners");
    Fadeout* global = (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr;

    const cv::Mat_<float> weights = weightsOverClipWindows(
        project, partners, width, height, flags, windows, [&](const Blending::FadeMap& fades) {
            // Marked inside the callback because the fades are built just before each call. If the
            // windows prove too small, a second fades entry appears, and it then includes the
            // first weight computation.
            clock.mark("fades");
            return cullByOutline ? Blending::generateBlendingProjector2(projector, mappings, w.projToCam,
                       w.camToProj, w.projToImg, w.imgToProj, fades, width, height, gamma, global,
                       kMaskThreshold, true, region->linear)
                                 : Blending::generateBlendingProjector4(projector, mappings, w.projToCam,
                                     w.camToProj, w.projToImg, w.imgToProj, fades, width, height, gamma,
                                     global, kMaskThreshold, true, region->linear);
        });
    clock.mark("weights");
    cv::Mat colour = gray2Color_32f(weights);
    clock.mark("colour");
    cv::Mat mask = projectorSpaceMask(
        std::move(colour), *info, *region, ownProjToImg, gamma, flags, width, height, clock);
    clock.report(projector);
    return mask;
}

// Mask for a rotated rectangle cut out of the image, not for projector pixels. Pixel positions go
// through the window transform to the image, and from there through imageToProj where the grids
// need projector coordinates.
cv::Mat ShadingGeneratorCV::generateBlendingCut2d(
    SorelProject& project, int projector, int width, int height, int flags)
{
    const double gamma = project.gamma;
    ProjectorInfo* info = project.getProjectorInfo(projector);
    ShadingInfo* region = blendRegion(project, *info);
    if (!region)
        return alone(projector, width, height, "no blend region");
    const std::vector<int> partners = getBlendPartners(project, projector, flags & SHADING_PARTNERS);
    std::map<int, MappingData> mappings = partnerMappings(project, partners);
    const auto own = mappings.find(projector);
    if (own == mappings.end())
        return alone(projector, width, height, "not among its own partners");
    if (!own->second.projToImage || !own->second.imageToProj)
        return alone(projector, width, height, "no warp function");
    const MappingData record = own->second;
    amath::Ctransform2D window;
    // Centre, size and angle are the values that cutImage gets below, so the weights and the
    // global clip describe the same rectangle.
    window.setPos(record.centreX, record.centreY);
    window.setPivot(0.5, 0.5);
    window.setScale(record.width, record.height);
    window.setRot(record.angle);
    const std::map<int, cv::Rect> windows = clipWindows(
        projector, partners, [&](const Avec2<double>& p) { return window.apply(p); },
        recordWarps(mappings, false), recordWarps(mappings, true), kMaskThreshold, width, height);

    const cv::Mat_<float> weights = weightsOverClipWindows(
        project, partners, width, height, flags, windows, [&](const Blending::FadeMap& fades) {
            return Blending::generateBlendingCut(projector, mappings, fades, width, height, gamma,
                (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr, kMaskThreshold, region->linear);
        });
    cv::Mat mask = gray2Color_32f(weights);
    if (width < 1 || height < 1)
        return mask;
    Blending::applyProjectorGrids(mask, *info, gamma, flags, [&](int x, int y) {
        return record.imageToProj->perform_ptn(window.apply(pixelCentre(x, y, width, height)));
    });
    if (flags & SHADING_GLOBAL_CLIP)
        applyClip(mask,
            Blending::cutImage(region->getGlobalClippingCombined(), record.centreX, record.centreY,
                record.angle, record.width, record.height, width, height, 1, 3));
    return mask;
}

// Mask in camera pixels. A pixel goes through camToProj into the projector and then through
// projToImg into the image, so the projector needs both of these warps.
cv::Mat ShadingGeneratorCV::generateBlendingCamera3d(
    SorelProject& project, int projector, int width, int height, int flags)
{
    const double gamma = project.gamma;
    ProjectorInfo* info = project.getProjectorInfo(projector);
    ShadingInfo* region = blendRegion(project, *info);
    if (!region)
        return alone(projector, width, height, "no blend region");
    const std::vector<int> partners = getBlendPartners(project, projector, flags & SHADING_PARTNERS);
    PartnerWarps w = partnerWarps(project, partners);
    const math::Interpolation* ownProjToImg = w.projToImg.count(projector) ? w.projToImg[projector] : nullptr;
    const math::Interpolation* ownCamToProj = w.camToProj.count(projector) ? w.camToProj[projector] : nullptr;
    if (!ownProjToImg || !ownCamToProj)
        return alone(projector, width, height, "no warp function");
    const std::map<int, cv::Rect> windows = clipWindows(
        projector, partners,
        [&](const Avec2<double>& p) { return ownProjToImg->perform_ptn(ownCamToProj->perform_ptn(p)); },
        ConstWarpMap(w.imgToProj.begin(), w.imgToProj.end()),
        ConstWarpMap(w.projToImg.begin(), w.projToImg.end()), kMaskThreshold, width, height);

    const cv::Mat_<float> weights = weightsOverClipWindows(
        project, partners, width, height, flags, windows, [&](const Blending::FadeMap& fades) {
            return Blending::generateBlendingCamera(projector, w.projToCam, w.camToProj, w.projToImg,
                w.imgToProj, fades, width, height, gamma,
                (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr, kMaskThreshold, true,
                region->linear);
        });
    cv::Mat mask = gray2Color_32f(weights);
    if (width < 1 || height < 1)
        return mask;
    Blending::applyProjectorGrids(mask, *info, gamma, flags,
        [&](int x, int y) { return ownCamToProj->perform_ptn(pixelCentre(x, y, width, height)); });
    // None of the gathered warps leads straight from the image to the camera, so the clip is
    // warped twice: first into projector space, then from there into camera space.
    if (flags & SHADING_GLOBAL_CLIP) {
        const QImage projectorClip
            = Blending::warpImage(ownProjToImg, region->getGlobalClippingCombined(), width, height, 1, 3);
        applyClip(mask, Blending::warpImage(ownCamToProj, projectorClip, width, height, 1, 3));
    }
    return mask;
}
