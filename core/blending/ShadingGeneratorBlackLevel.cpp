#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/BlendMasks.h"
#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/ImageFootprint.h"
#include "core/blending/OverlapMap.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "ui/clipping/ClippingScene.h"

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

using amath::Avec2;

namespace {

constexpr double kThreshold = 0.001;

// Corner-based grid position: the grid's corner nodes fall on the corner pixels; a lone column or
// row samples position 0, as a grid's lone node sits there.
double cornerPosition(int i, int n)
{
    return n > 1 ? double(i) / double(n - 1) : 0.0;
}

float cornerPositionF(int i, int n)
{
    return n > 1 ? float(i) / float(n - 1) : 0.0f;
}

BrightAdjustGrid gridOf(const LuminanceGrid& luminance)
{
    BrightAdjustGrid grid;
    grid.setResolution(
        unsigned(std::max(luminance.columns, 1)), unsigned(std::max(luminance.rows, 1)), false);
    if (luminance.values.size() == grid.fadeValues.size())
        grid.fadeValues = luminance.values;
    return grid;
}

std::map<int, Blending::ChipOversizeRect> partnerRects(
    SorelProject& project, const std::vector<int>& partners)
{
    const std::map<int, Blending::ChipOversizeRect> all = project.getOversizeRects();
    std::map<int, Blending::ChipOversizeRect> rects;
    for (int q : partners) {
        const auto found = all.find(q);
        rects[q] = found == all.end() ? Blending::ChipOversizeRect() : found->second;
    }
    return rects;
}

// Rows of a mask are independent: any thread count gives the same pixels.
void eachRow(int rows, const std::function<void(int)>& body)
{
    math::ParallelFor::run(size_t(std::max(rows, 0)), [&](size_t y) { body(int(y)); });
}

QString shadowPath(const SorelProject& project, int projector)
{
    return QDir(project.projectFolder).filePath(QStringLiteral("tarvik/mask/shadow_%1.png").arg(projector));
}

// A clip scene that draws nothing renders its white background: a mask of 1 everywhere.
bool blankClip(SorelProject& project, int projector)
{
    const ClippingScene* scene = project.getProjectorInfo(projector)->clipData;
    return !scene
        || (scene->items().isEmpty() && scene->backgroundBrush().style() == Qt::NoBrush
            && scene->foregroundBrush().style() == Qt::NoBrush);
}

} // namespace

cv::Mat ShadingGeneratorCV::generateBlackLevelAdjustProjector(
    SorelProject& project, int projector, bool splitByCoverage, int width, int height, bool applyTweak)
{
    const double gamma = project.gamma;
    cv::Mat_<float> lift;
    if (project.advancedBLC) {
        lift = generateBlackLevelAdvanced(project, projector, width, height);
    } else {
        const std::vector<int> partners = getBlendPartners(project, projector, true);
        Blending::WarpMap projToImg, imgToProj;
        for (int q : partners) {
            projToImg[q] = project.getTransformationProjToImg(q);
            imgToProj[q] = project.getTransformationImgToProj(q);
        }
        lift = Blending::generateBlackLevelAdjustProjector(projector, int(project.maxOverlap), float(gamma),
            splitByCoverage, float(project.blackLevel), projToImg, imgToProj, width, height,
            partnerRects(project, partners), kThreshold, project.oversizeFade);
    }
    cv::Mat result = gray2Color_32f(lift);
    if (!applyTweak || result.empty())
        return result;
    const ProjectorInfo* info = project.getProjectorInfo(projector);
    const double e = 1.0 / gamma;
    eachRow(result.rows, [&](int y) {
        auto* row = result.ptr<cv::Vec3f>(y);
        for (int x = 0; x < result.cols; ++x) {
            const Avec2<double> p(cornerPosition(x, result.cols), cornerPosition(y, result.rows));
            row[x][0] = float(row[x][0] * std::pow(info->blcTweakB.fadeAt(p), e));
            row[x][1] = float(row[x][1] * std::pow(info->blcTweakG.fadeAt(p), e));
            row[x][2] = float(row[x][2] * std::pow(info->blcTweakR.fadeAt(p), e));
        }
    });
    return result;
}

cv::Mat_<float> ShadingGeneratorCV::generateBlackLevelAdvanced(
    SorelProject& project, int projector, int width, int height)
{
    const double gamma = project.gamma;
    const std::vector<int> partners = getBlendPartners(project, projector, true);
    const std::map<int, Blending::ChipOversizeRect> rects = partnerRects(project, partners);
    Blending::WarpMap projToImg, imgToProj;
    for (int q : partners) {
        projToImg[q] = project.getTransformationProjToImg(q);
        imgToProj[q] = project.getTransformationImgToProj(q);
    }

    const ProjectorInfo* info = project.getProjectorInfo(projector);
    const int index = info->mappingIndex;
    ShadingInfo* region = index >= 0 && size_t(index) < project.shadingInfos.size()
        ? project.shadingInfos[size_t(index)]
        : nullptr;
    if (!region || !projToImg[projector] || !imgToProj[projector]) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Black level of projector %1: no blend region or warp function; no lift")
                   .arg(projector);
        return cv::Mat_<float>(std::max(height, 0), std::max(width, 0), 0.0f);
    }

    // Black luminance per partner: its shadow mask where one fits, else its clip mask. Full masks only
    // for the partners that meet this projector; the others add to the image-space sum one at a time.
    const std::vector<int> near
        = Blending::overlapPartners(projector, projToImg, imgToProj, rects, kThreshold);
    // Empty for a blank clip without a shadow when blankIsEmpty: 1 everywhere.
    const auto luminanceMask = [&](int q, bool blankIsEmpty) {
        const QString path = shadowPath(project, q);
        if (QFileInfo::exists(path)) {
            const cv::Mat stored = ImagingTools::imRead(path, cv::IMREAD_UNCHANGED);
            if (stored.empty() || stored.rows != height || stored.cols != width) {
                qCWarning(lcBlending).noquote()
                    << QStringLiteral("Shadow mask %1 is unreadable or not %2 x %3; the clip mask is used")
                           .arg(path)
                           .arg(width)
                           .arg(height);
            } else {
                cv::Mat scaled;
                stored.convertTo(scaled, CV_32F, 1.0 / 255.0);
                if (scaled.channels() == 3)
                    cv::cvtColor(scaled, scaled, cv::COLOR_BGR2GRAY);
                else if (scaled.channels() == 4)
                    cv::cvtColor(scaled, scaled, cv::COLOR_BGRA2GRAY);
                else if (scaled.channels() != 1)
                    cv::extractChannel(scaled, scaled, 0);
                return cv::Mat_<float>(scaled);
            }
        }
        if (!blankClip(project, q))
            return clipMask(project, q, width, height);
        return blankIsEmpty ? cv::Mat_<float>() : cv::Mat_<float>(height, width, 1.0f);
    };
    Blending::MaskMap masks;
    Blending::WarpMap nearToImg, nearToProj;
    for (int q : partners) {
        const bool meets = std::binary_search(near.begin(), near.end(), q);
        // A partner without warps stays listed, so the overlap map names it as left out.
        if (meets || !projToImg[q] || !imgToProj[q]) {
            nearToImg[q] = projToImg[q];
            nearToProj[q] = imgToProj[q];
        }
    }

    std::map<int, BrightAdjustGrid> black;
    double minK = 1000000.0;
    double maxK = 0.0;
    for (int q : partners) {
        const LuminanceGrid grid
            = getBrightness(project, q, 8, 8, 1.0 / project.getProjectorInfo(q)->contrast, nullptr);
        black[q] = gridOf(grid);
        minK = std::min(minK, grid.minimum);
        maxK = std::max(maxK, grid.maximum);
    }
    qCDebug(lcBlending) << "Min BlackLevel: " << minK << "Max BlackLevel: " << maxK
                        << "variation: " << maxK / minK;

    const auto scaled = [](float value, const BrightAdjustGrid& grid, int x, int y, int columns, int rows) {
        return float(
            value * grid.fadeAt(Avec2<double>(cornerPositionF(x, columns), cornerPositionF(y, rows))));
    };
    cv::Mat_<float> summed(1000, 1000, 0.0f);
    QStringList dropped;
    std::vector<int> ascending = partners;
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    for (int q : ascending) {
        const bool meets = std::binary_search(near.begin(), near.end(), q);
        if (!projToImg[q] || !imgToProj[q] || (!meets && (width < 1 || height < 1))) {
            dropped << QString::number(q);
            continue;
        }
        const BrightAdjustGrid& grid = black[q];
        if (meets) {
            cv::Mat_<float> mask = luminanceMask(q, false);
            eachRow(mask.rows, [&](int y) {
                for (int x = 0; x < mask.cols; ++x)
                    mask(y, x) = scaled(mask(y, x), grid, x, y, mask.cols, mask.rows);
            });
            masks[q] = mask;
            if (mask.empty()) {
                dropped << QString::number(q);
                continue;
            }
            Blending::addToOverlapMapUnwarped(
                summed, *projToImg[q], *imgToProj[q], [&mask](int y, int x) { return mask(y, x); }, mask.rows,
                mask.cols, rects.at(q), kThreshold, project.oversizeFade);
            continue;
        }
        // Scaled only where the sum samples it.
        const cv::Mat_<float> mask = luminanceMask(q, true);
        Blending::addToOverlapMapUnwarped(
            summed, *projToImg[q], *imgToProj[q],
            [&](int y, int x) { return scaled(mask.empty() ? 1.0f : mask(y, x), grid, x, y, width, height); },
            height, width, rects.at(q), kThreshold, project.oversizeFade);
    }
    if (!dropped.isEmpty())
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Overlap map: projectors %1 lack a warp function or mask and are left out")
                   .arg(dropped.join(QStringLiteral(", ")));
    double minU = 0.0, maxU = 0.0;
    cv::minMaxLoc(summed, &minU, &maxU);
    qCDebug(lcBlending) << "MinOverlapped BlackLevel: " << minU << "MaxOverlapped BlackLevel: " << maxU;

    // Without coverage splitting the weights are not read.
    cv::Mat_<float> lift
        = Blending::generateBlackLevelAdjustProjector(projector, float(maxU), 1.0f, false, nearToImg,
            nearToProj, masks, Blending::MaskMap(), width, height, rects, kThreshold, project.oversizeFade);

    Fadeout* fade = region->type == 2 ? static_cast<Fadeout*>(&region->rectangular)
        : region->type == 1           ? static_cast<Fadeout*>(&region->circular)
                                      : nullptr;
    // A partner's edge fade is 0 outside its rectangle, so one whose faded footprint misses this
    // projector adds nothing to the weights.
    const Blending::ImageFootprint own
        = Blending::imageFootprint(*projToImg[projector], Blending::ChipOversizeRect(), 0.0);
    std::vector<int> fading;
    Blending::WarpMap fadingToImg, fadingToProj;
    for (int q : partners) {
        if (projToImg[q] && imgToProj[q] && q != projector) {
            const DistanceMeasureFadeout& edge = project.getProjectorInfo(q)->fadeout;
            const Blending::ChipOversizeRect faded { edge.top, edge.bottom, edge.left, edge.right };
            if (!Blending::imageFootprint(*projToImg[q], faded, std::sqrt(kThreshold)).meets(own))
                continue;
        }
        fading.push_back(q);
        fadingToImg[q] = projToImg[q];
        fadingToProj[q] = imgToProj[q];
    }
    const auto fades = partnerFades(project, fading, width, height, SHADING_EDGE_FADES | SHADING_CLIP_MASKS);
    const cv::Mat_<float> wgt = Blending::generateBlendingProjector(
        projector, fadingToImg, fadingToProj, fades, width, height, 1.0, fade, kThreshold, region->linear);

    const BrightAdjustGrid rn
        = gridOf(getBrightness(project, projector, 8, 8, 1.0 - 1.0 / info->contrast, nullptr));
    if (height < 1 || width < 1)
        return lift;
    const float e = float(1.0 / gamma);
    eachRow(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            const float r
                = float(rn.fadeAt(Avec2<double>(cornerPosition(x, width), cornerPosition(y, height))));
            const float value = std::pow(wgt(y, x) * lift(y, x) / r, e);
            // A luminance range of 0 (contrast 1) has nothing to lift with.
            lift(y, x) = std::isfinite(value) ? value : 0.0f;
        }
    });
    return lift;
}
