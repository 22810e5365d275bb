#pragma once

#include "core/blending/BlendWeight.h"
#include "core/blending/ChipOversizeRect.h"
#include "core/blending/LuminanceGrid.h"

#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Fadeout;
class Mapping;
class MappingData;
class QImage;
class SorelProject;

namespace math {
class CviewCam;
class Interpolation;
} // namespace math

// The blend and black-level masks of one projector, brightness estimates and the mask images the
// exporters write. Masks are CV_32FC3 (blue, green, red), height rows x width columns, element (r, c)
// at the pixel centre ((c + 0.5) / width, (r + 0.5) / height) of the sampled space, 1 full light.
// All members read the project only; several may run at once for different projectors.
class ShadingGeneratorCV
{
public:
    // Bits of the generators' flags; other bits are ignored.
    enum Flags {
        SHADING_PARTNERS = 1, // blend with the partners of getBlendPartners
        SHADING_GLOBAL_CLIP = 2, // times the blend region's global clip image
        SHADING_REGION_FADE = 4, // the blend region's fade as global fade
        SHADING_CLIP_MASKS = 8, // each partner's clip mask in its fade
        SHADING_EDGE_FADES = 16, // each partner's own edge fade instead of the whole projector
        SHADING_UNIFORMITY = 32, // times the brightness-uniformity grid^(1/gamma)
        SHADING_WHITE_TWEAK = 64, // each channel times its colour grid^(1/gamma)
    };

    // The mask in projector space, 2D mapping mode.
    static cv::Mat generateBlendingProjector2d(
        SorelProject& project, int projector, int width, int height, int flags);
    // The mask in projector space from the 3D warp functions; cullByOutline culls by stored outlines,
    // otherwise by tiles.
    static cv::Mat generateBlendingProjector3d(
        SorelProject& project, int projector, int width, int height, int flags, bool cullByOutline);
    // The mask over the projector's cut window (its bounding rectangle in image space), 2D mode.
    static cv::Mat generateBlendingCut2d(
        SorelProject& project, int projector, int width, int height, int flags);
    // The mask sampled in camera space.
    static cv::Mat generateBlendingCamera3d(
        SorelProject& project, int projector, int width, int height, int flags);
    // The projectors that blend with projector, itself among them: itself alone without withPartners,
    // its activated "overlaps" list after itself, else every projector of its mapping and blend group
    // that it does not touch, in project order.
    static std::vector<int> getBlendPartners(SorelProject& project, int projector, bool withPartners);

    // Projection mapping: every projector a view camera tracing its pixels onto the nearest screen.
    // Partners lacking a warp function to or from their ideal image are left out, and a projector
    // lacking one gets a mask of 1 (a lift of 0), each with one warning per call.
    static cv::Mat generateBlendingProjectorPM(
        SorelProject& project, int projector, int width, int height, int flags);
    // The one-channel weights from prepared inputs, rows in parallel. Every map needs an entry for
    // projector; the other cameras are the partners. Camera matrices and screen transforms are brought
    // up to date here, so nothing shared is written while the rows run.
    static cv::Mat generateBlendingProjectorPM(int projector, const Blending::WarpMap& projToIdeal,
        const Blending::WarpMap& idealToProj, const std::map<int, math::CviewCam*>& cameras,
        const Blending::FadeMap& fades, const std::vector<Mapping*>& screens, int width, int height,
        double gamma, const std::vector<Fadeout*>& globalFades, double maxIncidence, double exponent,
        double threshold, bool edgeBump, bool linear);
    // The same weights sampled over the projector's ideal image, on the calling thread; every
    // partner's fade includes its depth-edge mask.
    static cv::Mat generateBlendingCameraPM(
        SorelProject& project, int projector, int width, int height, int flags);
    // 0 on depth discontinuities of the projector's view, rising to 1 at 64 pixels from them.
    static void generateDepthEdgeMask(
        cv::Mat& out, SorelProject& project, int projector, int width, int height);
    // The projection-mapping black-level lift: (maxOverlap - count)^(1/gamma) x blackLevel, the base
    // divided by the count with shareLift; 0 where the count reaches maxOverlap, and where it is 0 with
    // shareLift.
    static cv::Mat generateBlackLevelAdjustProjectorPM(
        SorelProject& project, int projector, bool shareLift, int width, int height, bool applyTweaks);
    // How many projectors reach the surface point of each pixel within maxIncidence degrees, a
    // partner only where rectTest maps its ideal coordinate into its chip rectangle.
    static cv::Mat generateOverlapMapProjectorPM(int projector, const Blending::WarpMap& projToIdeal,
        const Blending::WarpMap& rectTest, const std::map<int, math::CviewCam*>& cameras,
        const std::vector<Mapping*>& screens, int width, int height, double maxIncidence,
        const std::map<int, Blending::ChipOversizeRect>& rects);

    // The 2D mask over the source image (its pixel centres, 0 ... 1 across it).
    static cv::Mat generateBlendingSource2d(
        SorelProject& project, int projector, int width, int height, int flags);

    // The black-level lift of the projector's pixels, optionally times its black-level tweak grids.
    static cv::Mat generateBlackLevelAdjustProjector(
        SorelProject& project, int projector, bool splitByCoverage, int width, int height, bool applyTweak);

    // The luminance (cd/m² for a "brightness" in lumens and the screen gain) of columns x rows cells
    // centred on the grid nodes of the projector image, from the light output spread over the cells
    // and the area each cell covers on the projector's full mesh (millimetres). Without a mesh: every
    // value, minimum and maximum 1 and *ok false. Reads the project only; ok may be null.
    static LuminanceGrid getBrightness(
        SorelProject& project, int projector, int columns, int rows, double gain, bool* ok);

    // One 8-bit value of v in 0 ... 1: floor(v x 255), plus 1 when the fraction x 1000 exceeds
    // DitherNoise::next() % 1000, the C library's generator (one draw per call, float arithmetic);
    // saturated, so values past 1 stay 255, below 0 stay 0, and NaN is 0. Not seeded here.
    static uchar ditherTo8Bit(float value);
    // CV_32FC1 unchanged (shared), CV_32FC3 weighted to grey; other types give a zero mask.
    static cv::Mat color2Gray_32f(const cv::Mat& mask);
    // mode 0 RGB888 colour, 1 Indexed8 grey without colour table, others a null image. 8-bit values
    // saturate; dithering rounds up with the probability of the fraction.
    static QImage convertToQImage(const cv::Mat& mask, int mode, bool dither);
    // Writes directory/name plus the kind's suffix: 0 (and any kind but 1 to 5) ".bmp" colour, 1 ".png"
    // colour with opaque alpha, 2 ".png" grey, 3 ".png" black with alpha 1 - mask, 4 ".xpm" grey,
    // 5 ".png" 16-bit grey. The 8-bit forms are dithered. False, with a warning, when the file could not
    // be written.
    static bool saveBlendImage(const cv::Mat& mask, const QString& directory, const QString& name, int kind);
    // Writes folder/(namePattern with %1 the number) plus the type's suffix: 0 (and any type but 1 to 4)
    // ".bmp", 1 ".png" in the image's own pixel format, 2 ".png" 8-bit grey, 3 ".png" black with alpha
    // 255 - red, 4 ".xpm". The caller's image stays as it is. False, with a warning, when the file could
    // not be written.
    static bool saveBlendImage(
        QImage image, int number, const QString& folder, const QString& namePattern, int fileType);

    // For every projector record in list order: its mask at res_x x res_y with flags, saved as
    // saveBlendImage(mask, folder, namePattern with %1 the projector number, kind). A file that cannot
    // be written does not stop the loop; false when any could not.
    static bool exportBlendingProjector2d(
        SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern);
    static bool exportBlendingProjector3d(
        SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern);
    static bool exportBlendingCut2d(
        SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern);
    static bool exportBlendingCamera3d(
        SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern);

    // Per partner but projector the pixels of its width x height clip mask that the weights of the
    // projector's pixels may read: the bounding rectangle, in the partner's space, of the points of a
    // lattice over the projector's sampled space whose image point (toImage of the normalised pixel
    // centre) the partner covers within threshold inside its own unit square, widened by the
    // lattice's spacing there; empty for a partner covering none.
    using ConstWarpMap = std::map<int, const math::Interpolation*>;
    static std::map<int, cv::Rect> clipWindows(int projector, const std::vector<int>& partners,
        const std::function<amath::Avec2<double>(const amath::Avec2<double>&)>& toImage,
        const ConstWarpMap& imgToProj, const ConstWarpMap& projToImg, double threshold, int width,
        int height);

private:
    struct PMSetup;

    // The red fraction of every pixel of rect (the whole image when empty): 1 where nothing is
    // clipped, 0 under black clip shapes.
    static cv::Mat_<float> clipMaskFromImage(const QImage& image, cv::Rect rect = cv::Rect());
    static cv::Mat_<float> generateBlackLevelAdvanced(
        SorelProject& project, int projector, int width, int height);
    // One channel to three equal ones; more channels unchanged.
    static cv::Mat gray2Color_32f(const cv::Mat& mask);
    // Per partner the product of its edge fade (its own with SHADING_EDGE_FADES, else the whole
    // projector) and, with SHADING_CLIP_MASKS, its clip mask at width x height (none where it is 1
    // everywhere).
    static std::map<int, std::shared_ptr<Fadeout>> partnerFades(
        SorelProject& project, const std::vector<int>& partners, int width, int height, int flags);
    // The same, a partner of windows holding its clip mask over its window only (none for an empty
    // one); a read outside a window is remembered by its fade, and a partner that clips nothing has no
    // clip factor.
    static std::map<int, std::shared_ptr<Fadeout>> partnerFades(SorelProject& project,
        const std::vector<int>& partners, int width, int height, int flags,
        const std::map<int, cv::Rect>& windows);
    // The 2D records' warps image -> projector, or projector -> image with toImage; borrowed.
    static ConstWarpMap recordWarps(const std::map<int, MappingData>& mappings, bool toImage);
    // The weights compute gives with the partners' clip masks held over their windows only; computed
    // again with whole clip masks when a window proved too small, so the result never depends on the
    // windows.
    static cv::Mat_<float> weightsOverClipWindows(SorelProject& project, const std::vector<int>& partners,
        int width, int height, int flags, const std::map<int, cv::Rect>& windows,
        const std::function<cv::Mat_<float>(const Blending::FadeMap&)>& compute);
    // The projector's clip shapes rendered into an opaque white width x height image, as a clip mask.
    static cv::Mat_<float> clipMask(SorelProject& project, int projector, int width, int height);
};
