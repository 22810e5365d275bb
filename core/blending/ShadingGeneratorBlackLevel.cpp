#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/BlendMasks.h"
#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/OverlapMap.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <cmath>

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
    for (int y = 0; y < result.rows; ++y) {
        auto* row = result.ptr<cv::Vec3f>(y);
        for (int x = 0; x < result.cols; ++x) {
            const Avec2<double> p(cornerPosition(x, result.cols), cornerPosition(y, result.rows));
            row[x][0] = float(row[x][0] * std::pow(info->blcTweakB.fadeAt(p), e));
            row[x][1] = float(row[x][1] * std::pow(info->blcTweakG.fadeAt(p), e));
            row[x][2] = float(row[x][2] * std::pow(info->blcTweakR.fadeAt(p), e));
        }
    }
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

    // Black luminance per partner: its shadow mask where one fits, else its clip mask.
    Blending::MaskMap masks, weights;
    for (int q : partners) {
        const QString path
            = QDir(project.projectFolder).filePath(QStringLiteral("tarvik/mask/shadow_%1.png").arg(q));
        cv::Mat_<float> mask;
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
                mask = scaled;
            }
        }
        if (mask.empty())
            mask = clipMask(project, q, width, height);
        masks[q] = mask;
        weights[q] = mask.clone();
    }

    std::map<int, LuminanceGrid> black, range;
    double minK = 1000000.0;
    double maxK = 0.0;
    for (int q : partners) {
        const double contrast = project.getProjectorInfo(q)->contrast;
        black[q] = getBrightness(project, q, 8, 8, 1.0 / contrast, nullptr);
        range[q] = getBrightness(project, q, 8, 8, 1.0 - 1.0 / contrast, nullptr);
        minK = std::min(minK, black[q].minimum);
        maxK = std::max(maxK, black[q].maximum);
    }
    qCDebug(lcBlending) << "Min BlackLevel: " << minK << "Max BlackLevel: " << maxK
                        << "variation: " << maxK / minK;

    const auto scaleByGrid = [&](cv::Mat_<float>& mask, const BrightAdjustGrid& grid) {
        for (int y = 0; y < mask.rows; ++y)
            for (int x = 0; x < mask.cols; ++x)
                mask(y, x) = float(mask(y, x)
                    * grid.fadeAt(
                        Avec2<double>(cornerPositionF(x, mask.cols), cornerPositionF(y, mask.rows))));
    };
    for (int q : partners)
        scaleByGrid(masks[q], gridOf(black[q]));
    for (int q : partners)
        scaleByGrid(weights[q], gridOf(range[q]));

    const cv::Mat_<float> summed = Blending::generateOverlapMapUnwarped(
        projToImg, imgToProj, masks, 1000, 1000, rects, kThreshold, project.oversizeFade);
    double minU = 0.0, maxU = 0.0;
    cv::minMaxLoc(summed, &minU, &maxU);
    qCDebug(lcBlending) << "MinOverlapped BlackLevel: " << minU << "MaxOverlapped BlackLevel: " << maxU;

    cv::Mat_<float> lift = Blending::generateBlackLevelAdjustProjector(projector, float(maxU), 1.0f, false,
        projToImg, imgToProj, masks, weights, width, height, rects, kThreshold, project.oversizeFade);

    Fadeout* fade = region->type == 2 ? static_cast<Fadeout*>(&region->rectangular)
        : region->type == 1           ? static_cast<Fadeout*>(&region->circular)
                                      : nullptr;
    const auto fades
        = partnerFades(project, partners, width, height, SHADING_EDGE_FADES | SHADING_CLIP_MASKS);
    const cv::Mat_<float> wgt = Blending::generateBlendingProjector(
        projector, projToImg, imgToProj, fades, width, height, 1.0, fade, kThreshold, region->linear);

    const BrightAdjustGrid rn
        = gridOf(getBrightness(project, projector, 8, 8, 1.0 - 1.0 / info->contrast, nullptr));
    if (height < 1 || width < 1)
        return lift;
    const float e = float(1.0 / gamma);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float r
                = float(rn.fadeAt(Avec2<double>(cornerPosition(x, width), cornerPosition(y, height))));
            const float value = std::pow(wgt(y, x) * lift(y, x) / r, e);
            // A luminance range of 0 (contrast 1) has nothing to lift with.
            lift(y, x) = std::isfinite(value) ? value : 0.0f;
        }
    return lift;
}
