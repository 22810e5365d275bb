// The 2D blend mask of ShadingGeneratorCV sampled over the source image instead of the projector.
#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/BlendMasks.h"
#include "core/blending/MaskGrids.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"

using amath::Avec2;

// Builds the mask in two stages: blend weights come first, from the warps of this projector and
// its blend partners, and the projector's own grids are applied on top. Without a blend region or
// either warp direction it returns a mask of ones.
cv::Mat ShadingGeneratorCV::generateBlendingSource2d(
    SorelProject& project, int projector, int width, int height, int flags)
{
    const double gamma = project.gamma;
    const ProjectorInfo& info = *project.getProjectorInfo(projector);
    const int index = info.mappingIndex;
    ShadingInfo* region = index >= 0 && size_t(index) < project.shadingInfos.size()
        ? project.shadingInfos[size_t(index)]
        : nullptr;
    const std::vector<int> partners = getBlendPartners(project, projector, flags & SHADING_PARTNERS);
    std::map<int, MappingData> mappings;
    for (int q : partners)
        mappings[q] = project.getMappingData(q);
    // The projector's own mapping is found only if getBlendPartners lists the projector itself;
    // otherwise the fallback below is taken.
    const auto own = mappings.find(projector);
    if (!region || own == mappings.end() || !own->second.projToImage || !own->second.imageToProj) {
        qCWarning(lcBlending).noquote() << QStringLiteral(
            "Source blend mask of projector %1: no blend region or warp function; the mask is 1")
                                               .arg(projector);
        return cv::Mat(std::max(height, 0), std::max(width, 0), CV_32FC3, cv::Scalar::all(1.0));
    }
    const std::shared_ptr<const math::Interpolation> imageToProj = own->second.imageToProj;
    // Points into the region rather than copying it; it stays null without SHADING_REGION_FADE or
    // for a type other than 1 or 2.
    Fadeout* global = nullptr;
    if (flags & SHADING_REGION_FADE) {
        if (region->type == 1)
            global = &region->circular;
        else if (region->type == 2)
            global = &region->rectangular;
    }
    constexpr double threshold = 0.001;
    // The position function is the identity because the pixels already lie in source image
    // coordinates.
    const std::map<int, cv::Rect> windows = clipWindows(
        projector, partners, [](const Avec2<double>& p) { return p; }, recordWarps(mappings, false),
        recordWarps(mappings, true), threshold, width, height);
    const cv::Mat_<float> weights = weightsOverClipWindows(
        project, partners, width, height, flags, windows, [&](const Blending::FadeMap& fades) {
            return Blending::generateBlendingUnwarped(
                projector, mappings, fades, width, height, gamma, global, threshold, region->linear);
        });
    cv::Mat mask = gray2Color_32f(weights);
    // An empty mask has no pixels to correct, and the lambda below divides by both sizes.
    if (width < 1 || height < 1)
        return mask;
    Blending::applyProjectorGrids(mask, info, gamma, flags, [&](int x, int y) {
        // The grids belong to the projector, so each pixel centre is mapped there first. With
        // width 4, x = 0 gives 0.125 and x = 3 gives 0.875.
        return imageToProj->perform_ptn(Avec2<double>((x + 0.5) / width, (y + 0.5) / height));
    });
    return mask;
}
