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
#include <cmath>
#include <functional>

using amath::Avec2;

namespace {

constexpr double kMaskThreshold = 0.001;

ShadingInfo* blendRegion(SorelProject& project, const ProjectorInfo& info)
{
    const int index = info.mappingIndex;
    if (index < 0 || size_t(index) >= project.shadingInfos.size())
        return nullptr;
    return project.shadingInfos[size_t(index)];
}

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

void applyClip(cv::Mat& mask, const QImage& clip)
{
    if (mask.empty() || clip.width() != mask.cols || clip.height() != mask.rows)
        return;
    for (int y = 0; y < mask.rows; ++y) {
        auto* row = mask.ptr<cv::Vec3f>(y);
        const auto* line = reinterpret_cast<const QRgb*>(clip.constScanLine(y));
        for (int x = 0; x < mask.cols; ++x) {
            row[x][0] = float(row[x][0] * (qBlue(line[x]) / 255.0));
            row[x][1] = float(row[x][1] * (qGreen(line[x]) / 255.0));
            row[x][2] = float(row[x][2] * (qRed(line[x]) / 255.0));
        }
    }
}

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
    if (flags & ShadingGeneratorCV::SHADING_GLOBAL_CLIP)
        applyClip(
            mask, Blending::warpImage(projToImg, region.getGlobalClippingCombined(), width, height, 1, 3));
    clock.mark("global clip");
    return mask;
}

} // namespace

cv::Mat_<float> ShadingGeneratorCV::clipMaskFromImage(const QImage& image)
{
    cv::Mat_<float> mask(image.height(), image.width());
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            mask(y, x) = float(QColor(line[x]).redF());
    }
    return mask;
}

cv::Mat_<float> ShadingGeneratorCV::clipMask(SorelProject& project, int projector, int width, int height)
{
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
    image.fill(0xFFFFFFFFu);
    ClippingScene* scene = project.getProjectorInfo(projector)->clipData;
    if (scene && width > 0 && height > 0)
        scene->renderToImage(&image);
    return clipMaskFromImage(image);
}

std::map<int, std::shared_ptr<Fadeout>> ShadingGeneratorCV::partnerFades(
    SorelProject& project, const std::vector<int>& partners, int width, int height, int flags)
{
    std::map<int, std::shared_ptr<Fadeout>> fades;
    for (int q : partners) {
        auto combined = std::make_shared<CombinedFadeout>();
        auto edge = std::make_shared<DistanceMeasureFadeout>();
        if (flags & SHADING_EDGE_FADES)
            *edge = project.getProjectorInfo(q)->fadeout;
        combined->factors.push_back(edge);
        if (flags & SHADING_CLIP_MASKS)
            combined->factors.push_back(
                std::make_shared<CVImageFadeout>(clipMask(project, q, width, height)));
        fades[q] = combined;
    }
    return fades;
}

std::vector<int> ShadingGeneratorCV::getBlendPartners(SorelProject& project, int projector, bool withPartners)
{
    if (!withPartners)
        return { projector };
    const ProjectorInfo* info = project.getProjectorInfo(projector);
    if (info->activate) {
        std::vector<int> partners { projector };
        partners.insert(partners.end(), info->overlaps.begin(), info->overlaps.end());
        return partners;
    }
    const int mappingIndex = info->mappingIndex;
    const int group = info->blendGroup;
    const ProjectorInfo::Touches touches = info->touches;
    std::vector<int> partners;
    const std::vector<ProjectorData> records = project.projectors;
    for (const ProjectorData& record : records) {
        const int q = record.num;
        const ProjectorInfo* other = project.getProjectorInfo(q);
        if (other->mappingIndex != mappingIndex || other->blendGroup != group)
            continue;
        const bool touched = std::any_of(touches.begin(), touches.end(),
            [q](const std::vector<int>& touch) { return !touch.empty() && touch.front() == q; });
        if (!touched)
            partners.push_back(q);
    }
    return partners;
}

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
    const auto own = mappings.find(projector);
    if (own == mappings.end() || !own->second.projToImage || !own->second.imageToProj)
        return alone(projector, width, height, "no warp function");
    const std::shared_ptr<const math::Interpolation> ownProjToImg = own->second.projToImage;
    const auto fades = partnerFades(project, partners, width, height, flags);

    const cv::Mat_<float> weights = Blending::generateBlendingProjector(projector, mappings, fades, width,
        height, gamma, (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr, kMaskThreshold, true,
        region->linear);
    StepClock clock;
    return projectorSpaceMask(
        gray2Color_32f(weights), *info, *region, ownProjToImg.get(), gamma, flags, width, height, clock);
}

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
    clock.mark("partners");
    const auto fades = partnerFades(project, partners, width, height, flags);
    clock.mark("fades");
    Fadeout* global = (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr;

    const cv::Mat_<float> weights = cullByOutline
        ? Blending::generateBlendingProjector2(projector, mappings, w.projToCam, w.camToProj, w.projToImg,
            w.imgToProj, fades, width, height, gamma, global, kMaskThreshold, true, region->linear)
        : Blending::generateBlendingProjector4(projector, mappings, w.projToCam, w.camToProj, w.projToImg,
            w.imgToProj, fades, width, height, gamma, global, kMaskThreshold, true, region->linear);
    clock.mark("weights");
    cv::Mat colour = gray2Color_32f(weights);
    clock.mark("colour");
    cv::Mat mask = projectorSpaceMask(
        std::move(colour), *info, *region, ownProjToImg, gamma, flags, width, height, clock);
    clock.report(projector);
    return mask;
}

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
    const auto fades = partnerFades(project, partners, width, height, flags);

    const cv::Mat_<float> weights = Blending::generateBlendingCut(projector, mappings, fades, width, height,
        gamma, (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr, kMaskThreshold, region->linear);
    cv::Mat mask = gray2Color_32f(weights);
    if (width < 1 || height < 1)
        return mask;
    amath::Ctransform2D window;
    window.setPos(record.centreX, record.centreY);
    window.setPivot(0.5, 0.5);
    window.setScale(record.width, record.height);
    window.setRot(record.angle);
    Blending::applyProjectorGrids(mask, *info, gamma, flags, [&](int x, int y) {
        return record.imageToProj->perform_ptn(window.apply(pixelCentre(x, y, width, height)));
    });
    if (flags & SHADING_GLOBAL_CLIP)
        applyClip(mask,
            Blending::cutImage(region->getGlobalClippingCombined(), record.centreX, record.centreY,
                record.angle, record.width, record.height, width, height, 1, 3));
    return mask;
}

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
    const auto fades = partnerFades(project, partners, width, height, flags);

    const cv::Mat_<float> weights = Blending::generateBlendingCamera(projector, w.projToCam, w.camToProj,
        w.projToImg, w.imgToProj, fades, width, height, gamma,
        (flags & SHADING_REGION_FADE) ? regionFade(region) : nullptr, kMaskThreshold, true, region->linear);
    cv::Mat mask = gray2Color_32f(weights);
    if (width < 1 || height < 1)
        return mask;
    Blending::applyProjectorGrids(mask, *info, gamma, flags,
        [&](int x, int y) { return ownCamToProj->perform_ptn(pixelCentre(x, y, width, height)); });
    if (flags & SHADING_GLOBAL_CLIP) {
        const QImage projectorClip
            = Blending::warpImage(ownProjToImg, region->getGlobalClippingCombined(), width, height, 1, 3);
        applyClip(mask, Blending::warpImage(ownCamToProj, projectorClip, width, height, 1, 3));
    }
    return mask;
}
