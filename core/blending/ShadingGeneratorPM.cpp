// The projection-mapping masks of ShadingGeneratorCV: every projector is a view camera whose pixels
// are traced onto the nearest screen, and the partners that reach the same surface point share it.
#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/CVImageFadeout.h"
#include "core/blending/CircularFadeout.h"
#include "core/blending/CombinedFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/MaskGrids.h"
#include "core/blending/RectangularFadeout.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"

#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

using amath::Avec2;
using amath::Avec3;

namespace {

// Compared with the squared distance between two hit points, so they may lie sqrt(0.001), about
// 0.032 world units, apart and still count as the same place.
constexpr double kCoverage = 0.001;

double tanDeg(double degrees)
{
    return std::tan(degrees * math::kDegToRad);
}

// Falls from 1 at the middle of the image to 0 at its borders and is 0 outside. At (0.25, 0.5) it
// is 4 * 0.25 * 0.75 * 4 * 0.5 * 0.5 = 0.75. The negated test also sends NaN coordinates to 0.
double bump(const Avec2<double>& p)
{
    if (!(p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0))
        return 0.0;
    return 4.0 * p.x * (1.0 - p.x) * 4.0 * p.y * (1.0 - p.y);
}

// Weight for the angle at which light meets a surface: 1 when head-on, 0 from the largest allowed
// angle on. With cosMax 0.5, a cosine of 0.75 and an exponent of 2 it is ((0.75 - 0.5) / 0.5)^2 =
// 0.25. cosMax has to stay below 1.
double incidence(double cosine, double cosMax, double exponent)
{
    const double t = std::clamp((cosine - cosMax) / (1.0 - cosMax), 0.0, 1.0);
    return std::pow(t, exponent);
}

struct Hit
{
    Avec3<double> point, normal;
    Avec2<double> uv;
    // Index into the traced list of screens, or negative after a miss. screenFades keeps the same
    // order, so the index also selects the screen's global fade.
    int screen = -1;
};

bool nearestHit(const std::vector<Mapping*>& screens, const Avec3<double>& origin,
    const Avec3<double>& direction, Hit& hit)
{
    hit.screen = Mapping::traceNearest(screens, origin, direction, hit.point, hit.normal, hit.uv);
    return hit.screen >= 0;
}

// A camera as the workers read it: its matrices filled beforehand, its frustum tangents at hand.
struct View
{
    // Reads the camera's transform at once to get its world position, which is why prepare runs
    // before a View is made. The camera is borrowed and must outlive the View.
    explicit View(const math::CviewCam* camera_)
        : camera(camera_)
        , tl(tanDeg(camera_->frustum.left))
        , tr(tanDeg(camera_->frustum.right))
        , tb(tanDeg(camera_->frustum.bottom))
        , tt(tanDeg(camera_->frustum.top))
        , position(camera_->transform.apply(Avec3<double>(0.0, 0.0, 0.0)))
    {
    }

    // The normalised image coordinate of a world point and its depth along the viewing axis.
    Avec2<double> project(const Avec3<double>& world, double& depth) const
    {
        // The camera looks along its local y axis, with x to the right and z up. With all four
        // tangents at 1, a point at x / y = 0.5 and z / y = 0.5 lands at (0.75, 0.25), since image
        // y runs downwards. A depth of 0 or less means the point is not in front, and the
        // coordinate is then meaningless.
        const Avec3<double> local = camera->transform.applyInverse(world);
        depth = local.y;
        return Avec2<double>(
            (tl + local.x / local.y) / (tl + tr), 1.0 - (tb + local.z / local.y) / (tb + tt));
    }

    const math::CviewCam* camera;
    double tl, tr, tb, tt;
    Avec3<double> position;
};

// Brings the matrices up to date in one place, before rows are shared out to worker threads that
// read the same cameras and screens. A null screen is skipped; a camera must not be null.
void prepare(const std::map<int, math::CviewCam*>& cameras, const std::vector<Mapping*>& screens)
{
    for (const auto& entry : cameras) {
        entry.second->transform.updateMatrix();
        entry.second->transform.updateInverseMatrix();
    }
    for (Mapping* screen : screens) {
        if (!screen)
            continue;
        screen->transform.updateMatrix();
        screen->transform.updateInverseMatrix();
    }
}

const math::Interpolation* lookup(const Blending::WarpMap& map, int key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

// The weight of one projector at its ideal coordinate, shared by the projector-space rows and the
// ideal-image grid so that both give the same weight at the same point.
class PMKernel
{
public:
    // Looks up the partners' warps and fades once, so weight does no map searches per pixel. The
    // projector must be in cameras, or at() throws. A partner without a fade counts as fade 1, and
    // one with a fade needs its idealToProj warp too.
    PMKernel(int projector, const Blending::WarpMap& idealToProj,
        const std::map<int, math::CviewCam*>& cameras, const Blending::FadeMap& fades,
        const std::vector<Mapping*>& screens, double gamma, const std::vector<Fadeout*>& globalFades,
        double maxIncidence, double exponent_, double threshold_, bool edgeBump_, bool linear_)
        : own(cameras.at(projector))
        , screens(screens)
        , globalFades(globalFades)
        , cosMax(std::cos(maxIncidence * math::kDegToRad))
        , ginv(1.0 / gamma)
        , exponent(exponent_)
        , threshold(threshold_)
        , edgeBump(edgeBump_)
        , linear(linear_)
    {
        for (const auto& entry : cameras) {
            if (entry.first == projector)
                continue;
            const auto fade = fades.find(entry.first);
            partners.push_back(Partner { View(entry.second), lookup(idealToProj, entry.first),
                fade == fades.end() ? nullptr : fade->second.get() });
        }
    }

    // own fade o at the ideal coordinate of one of the projector's pixels.
    double weight(const Avec2<double>& ideal, double o) const
    {
        // Traces the pixel onto its nearest screen, then asks each partner whether it sees the
        // same point. The result is this projector's share of the summed fades there, turned into
        // a signal value by the gamma and dimmed by the screen's global fade. It is 0 where no
        // screen is hit.
        Avec3<double> origin, direction;
        own.camera->generateRay(ideal, origin, direction);
        Hit hit;
        if (!nearestHit(screens, origin, direction, hit))
            return 0.0;
        // The ray runs towards the surface and the normal away from it, hence the minus sign; the
        // partners below use the vector from the surface to their camera and need none.
        o *= incidence(-hit.normal.dot(direction), cosMax, exponent);
        // Written so that NaN also ends here; from this point o is above 0 and so the division by
        // sum is defined.
        if (!(o > 0.0))
            return 0.0;
        double sum = o;
        for (const Partner& q : partners) {
            double depth = 0.0;
            const Avec2<double> uv = q.view.project(hit.point, depth);
            if (!(depth > 0.0))
                continue;
            Avec3<double> qOrigin, qDirection;
            q.view.camera->generateRay(uv, qOrigin, qDirection);
            Hit other;
            // Tracing back from the partner finds what its ray meets first. If a nearer screen
            // stands in between, the hit lies elsewhere and the partner adds nothing to this
            // point.
            if (!nearestHit(screens, qOrigin, qDirection, other)
                || (other.point - hit.point).lengthSquared() > threshold)
                continue;
            double fq = q.fade ? q.fade->fadeAt(q.idealToProj->perform_ptn(uv)) : 1.0;
            if (edgeBump)
                fq = std::min(fq, bump(uv));
            double inc = 0.0;
            if (fq > 0.0)
                inc = incidence(hit.normal.dot((q.view.position - hit.point).normalized()), cosMax, exponent);
            sum += fq * inc;
        }
        // With o = 0.5, a partner adding another 0.5 and gamma 2, w is 0.5^(1/2), about 0.71.
        // Raised to the gamma on display that is half the light, and the partner's half completes
        // it to 1.
        double w = std::pow(o / sum, ginv);
        if (!globalFades.empty()) {
            double g = size_t(hit.screen) < globalFades.size() && globalFades[size_t(hit.screen)]
                ? globalFades[size_t(hit.screen)]->fadeAt(hit.uv)
                : 1.0;
            // A linear fade is meant in light, so it gets the same gamma as the share: at gamma 2
            // a fade of 0.25 becomes a factor of 0.5. Otherwise the fade acts on the signal
            // directly.
            if (linear)
                g = std::pow(g, ginv);
            w *= g;
        }
        return w;
    }

    bool bumpOn() const { return edgeBump; }

private:
    struct Partner
    {
        View view;
        const math::Interpolation* idealToProj;
        const Fadeout* fade;
    };
    View own;
    std::vector<Partner> partners;
    const std::vector<Mapping*>& screens;
    const std::vector<Fadeout*>& globalFades;
    double cosMax, ginv, exponent, threshold;
    bool edgeBump, linear;
};

// The caller owns the result: PMPartners deletes it in its destructor, generateDepthEdgeMask
// through a unique_ptr.
math::CviewCam* deviceCamera(SorelProject& project, int projector)
{
    return new math::CviewCam(project.getDeviceCamera(projector));
}

// What one computation reads of the partners: both ideal warps and a view camera each. Partners
// lacking a warp are left out, with one warning naming them.
struct PMPartners
{
    PMPartners(SorelProject& project, int projector, const std::vector<int>& partners, const char* what)
    {
        QStringList left;
        for (int q : partners) {
            math::Interpolation* to = project.getTransformationProjToIdeal(q);
            math::Interpolation* from = project.getTransformationIdealToProj(q);
            if (!to || !from) {
                if (q == projector)
                    ownMissing = true;
                else
                    left << QString::number(q);
                continue;
            }
            // Storing a repeated number again would overwrite the camera pointer and leak the
            // first camera. The skip also keeps numbers free of duplicates.
            if (cameras.count(q))
                continue;
            projToIdeal[q] = to;
            idealToProj[q] = from;
            cameras[q] = deviceCamera(project, q);
            numbers.push_back(q);
        }
        if (!left.isEmpty())
            qCWarning(lcBlending).noquote()
                << QStringLiteral("%1 of projector %2: projectors %3 have no ideal warp function; left out")
                       .arg(QLatin1String(what))
                       .arg(projector)
                       .arg(left.join(QStringLiteral(", ")));
    }
    ~PMPartners()
    {
        for (auto& entry : cameras)
            delete entry.second;
    }
    // The destructor deletes the cameras, so a copy would delete them a second time.
    PMPartners(const PMPartners&) = delete;
    PMPartners& operator=(const PMPartners&) = delete;

    Blending::WarpMap projToIdeal, idealToProj;
    std::map<int, math::CviewCam*> cameras;
    std::vector<int> numbers;
    bool ownMissing = false;
};

// Per screen: its region's shape (bit 4) and its global clip image (bit 2).
std::vector<std::unique_ptr<CombinedFadeout>> screenFades(SorelProject& project, int flags)
{
    // One entry per mapping, even if it stays without factors, because the kernel picks a fade by
    // the index of the screen that was hit.
    std::vector<std::unique_ptr<CombinedFadeout>> fades;
    for (size_t s = 0; s < project.mappings.size(); ++s) {
        auto combined = std::make_unique<CombinedFadeout>();
        ShadingInfo* region = s < project.shadingInfos.size() ? project.shadingInfos[s] : nullptr;
        if (region && (flags & ShadingGeneratorCV::SHADING_REGION_FADE)) {
            if (region->type == 2)
                combined->factors.push_back(std::make_shared<RectangularFadeout>(region->rectangular));
            else if (region->type == 1)
                combined->factors.push_back(std::make_shared<CircularFadeout>(region->circular));
            else if (region->type == 0)
                combined->factors.push_back(std::make_shared<Fadeout>());
        }
        if (region && (flags & ShadingGeneratorCV::SHADING_GLOBAL_CLIP)) {
            // Only the red channel is used, so the clip acts as grey. Its size need not match the
            // mask, because it is looked up by position on the screen.
            const QImage clip = region->getGlobalClippingCombined().convertToFormat(QImage::Format_ARGB32);
            cv::Mat_<float> red(clip.height(), clip.width());
            for (int y = 0; y < clip.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(clip.constScanLine(y));
                for (int x = 0; x < clip.width(); ++x)
                    red(y, x) = float(qRed(line[x]) / 255.0);
            }
            combined->factors.push_back(std::make_shared<CVImageFadeout>(red));
        }
        fades.push_back(std::move(combined));
    }
    return fades;
}

std::vector<Fadeout*> pointers(const std::vector<std::unique_ptr<CombinedFadeout>>& fades)
{
    std::vector<Fadeout*> list;
    for (const auto& fade : fades)
        list.push_back(fade.get());
    return list;
}

// All screens share one setting, taken from the first region; without a first region the fade is
// not linear.
bool firstLinear(SorelProject& project)
{
    return !project.shadingInfos.empty() && project.shadingInfos.front()
        && project.shadingInfos.front()->linear;
}

cv::Mat ones3(int width, int height)
{
    return cv::Mat(std::max(height, 0), std::max(width, 0), CV_32FC3, cv::Scalar::all(1.0));
}

cv::Mat toColour(const cv::Mat& grey)
{
    if (grey.empty())
        return cv::Mat(grey.rows, grey.cols, CV_32FC3);
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    return colour;
}

void warnAlone(int projector, const char* what)
{
    qCWarning(lcBlending).noquote() << QStringLiteral("%1 of projector %2: no ideal warp function")
                                           .arg(QLatin1String(what))
                                           .arg(projector);
}

} // namespace

// Computes the weights in projector pixels from given warps, cameras and fades. Each pixel goes
// through projToIdeal to the ideal image, where the kernel traces it. The result has one channel,
// and it is all 0 when the projector's own warp or camera is missing, unlike the mask of 1 from
// the overload that takes a project.
cv::Mat ShadingGeneratorCV::generateBlendingProjectorPM(const int projector,
    const Blending::WarpMap& projToIdeal, const Blending::WarpMap& idealToProj,
    const std::map<int, math::CviewCam*>& cameras, const Blending::FadeMap& fades,
    const std::vector<Mapping*>& screens, int width, int height, double gamma,
    const std::vector<Fadeout*>& globalFades, double maxIncidence, double exponent, double threshold,
    bool edgeBump, bool linear)
{
    cv::Mat_<float> mask(std::max(height, 0), std::max(width, 0), 0.0f);
    const math::Interpolation* ownToIdeal = lookup(projToIdeal, projector);
    if (width < 1 || height < 1 || !ownToIdeal || !cameras.count(projector) || !cameras.at(projector))
        return std::move(mask);
    prepare(cameras, screens);
    const PMKernel kernel(projector, idealToProj, cameras, fades, screens, gamma, globalFades, maxIncidence,
        exponent, threshold, edgeBump, linear);
    const auto own = fades.find(projector);
    const Fadeout* ownFade = own == fades.end() ? nullptr : own->second.get();
    math::ParallelFor::run(size_t(height), [&](size_t r) {
        float* row = mask.ptr<float>(int(r));
        const double y = (double(r) + 0.5) / height;
        for (int c = 0; c < width; ++c) {
            const Avec2<double> pt((c + 0.5) / width, y);
            const double f = ownFade ? ownFade->fadeAt(pt) : 1.0;
            const Avec2<double> ideal = ownToIdeal->perform_ptn(pt);
            // The fade is read at the projector pixel but bump at the ideal coordinate, matching
            // what weight does for the partners.
            const double o = kernel.bumpOn() ? std::min(f, bump(ideal)) : f;
            row[c] = float(kernel.weight(ideal, o));
        }
    });
    return std::move(mask);
}

// What both projection-mapping generators prepare: the screens' global fades, the partners and their
// fade set, with the partners' depth-edge masks when withEdges.
struct ShadingGeneratorCV::PMSetup
{
    // If the projector itself cannot be used, ok stays false, fades stays empty and the caller
    // returns a mask of 1. Otherwise the clip masks are built whole, without windows.
    PMSetup(SorelProject& project, int projector, int width, int height, int flags, bool withEdges,
        const char* what)
        : global(screenFades(project, flags))
        , globalFades(pointers(global))
        , partners(project, projector, getBlendPartners(project, projector, flags & SHADING_PARTNERS), what)
    {
        ok = !partners.ownMissing && partners.cameras.count(projector);
        if (!ok) {
            warnAlone(projector, what);
            return;
        }
        fades = partnerFades(project, partners.numbers, width, height, flags);
        if (withEdges)
            for (int q : partners.numbers) {
                cv::Mat edges;
                generateDepthEdgeMask(edges, project, q, width, height);
                // partnerFades stores CombinedFadeout objects, so the cast holds. The edge mask
                // becomes one more factor and pulls a projector to 0 along depth edges, which lets
                // a partner take over there.
                static_cast<CombinedFadeout*>(fades[q].get())
                    ->factors.push_back(std::make_shared<CVImageFadeout>(edges));
            }
    }

    // Must be declared before globalFades, whose pointers are taken from it, because members are
    // constructed in declaration order.
    std::vector<std::unique_ptr<CombinedFadeout>> global;
    std::vector<Fadeout*> globalFades;
    PMPartners partners;
    Blending::FadeMap fades;
    bool ok = false;
};

// Mask in projector pixels. Depth edges are faded only if the project's maskEdges is set, whereas
// the camera variant fades them regardless.
cv::Mat ShadingGeneratorCV::generateBlendingProjectorPM(
    SorelProject& project, int projector, int width, int height, int flags)
{
    const PMSetup s(project, projector, width, height, flags, project.maskEdges, "Blend mask");
    if (!s.ok)
        return ones3(width, height);
    const PMPartners& p = s.partners;
    const cv::Mat weights = generateBlendingProjectorPM(projector, p.projToIdeal, p.idealToProj, p.cameras,
        s.fades, project.mappings, width, height, project.gamma, s.globalFades, project.maxIncidence,
        project.exponent, kCoverage, true, firstLinear(project));
    cv::Mat mask = toColour(weights);
    // The global clip needs no step of its own here, because screenFades has already put it into
    // the weights.
    Blending::applyProjectorGrids(mask, *project.getProjectorInfo(projector), project.gamma, flags,
        [&](int x, int y) { return Avec2<double>((x + 0.5) / width, (y + 0.5) / height); });
    return mask;
}

// Mask over the ideal image: a pixel position is already the ideal coordinate, and the projector's
// own fade is looked up through idealToProj.
cv::Mat ShadingGeneratorCV::generateBlendingCameraPM(
    SorelProject& project, int projector, int width, int height, int flags)
{
    const PMSetup s(project, projector, width, height, flags, true, "Camera blend mask");
    if (!s.ok)
        return ones3(width, height);
    if (width < 1 || height < 1)
        return cv::Mat(std::max(height, 0), std::max(width, 0), CV_32FC3);
    const PMPartners& p = s.partners;
    prepare(p.cameras, project.mappings);
    const PMKernel kernel(projector, p.idealToProj, p.cameras, s.fades, project.mappings, project.gamma,
        s.globalFades, project.maxIncidence, project.exponent, kCoverage, true, firstLinear(project));
    const Fadeout* ownFade = s.fades.at(projector).get();
    const math::Interpolation* ownFromIdeal = p.idealToProj.at(projector);
    cv::Mat_<float> weights(height, width);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const Avec2<double> pt((c + 0.5) / width, (r + 0.5) / height);
            const double o = std::min(ownFade->fadeAt(ownFromIdeal->perform_ptn(pt)), bump(pt));
            weights(r, c) = float(kernel.weight(pt, o));
        }
    cv::Mat mask = toColour(weights);

    // Without grids the camera warp is not needed, so its absence then causes no warning.
    if (!(flags & (SHADING_UNIFORMITY | SHADING_WHITE_TWEAK)))
        return mask;
    const math::Interpolation* camToProj = project.getTransformationCamToProj(projector);
    if (!camToProj) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Camera blend mask of projector %1: no camera warp function; grids not applied")
                   .arg(projector);
        return mask;
    }
    Blending::applyProjectorGrids(
        mask, *project.getProjectorInfo(projector), project.gamma, flags, [&](int x, int y) {
            return camToProj->perform_ptn(Avec2<double>((x + 0.5) / width, (y + 0.5) / height));
        });
    return mask;
}

// Writes a mask that is 0 on jumps in depth as seen from the projector and rises to 1 at 64 pixels
// from them. The depths are traced in parallel, squeezed into bytes, searched for edges and turned
// into distances. Without an ideal warp the plain pixel position is used for the ray.
void ShadingGeneratorCV::generateDepthEdgeMask(
    cv::Mat& out, SorelProject& project, int projector, int width, int height)
{
    out = cv::Mat_<float>(std::max(height, 0), std::max(width, 0), 1.0f);
    if (width < 1 || height < 1)
        return;
    std::unique_ptr<math::CviewCam> camera(deviceCamera(project, projector));
    const math::Interpolation* toIdeal = project.getTransformationProjToIdeal(projector);
    const std::vector<Mapping*>& screens = project.mappings;
    prepare({ { projector, camera.get() } }, screens);
    const View view(camera.get());
    cv::Mat_<float> depth(height, width);
    math::ParallelFor::run(size_t(height), [&](size_t r) {
        for (int c = 0; c < width; ++c) {
            Avec2<double> pt((c + 0.5) / width, (double(r) + 0.5) / height);
            if (toIdeal)
                pt = toIdeal->perform_ptn(pt);
            Avec3<double> origin, direction;
            camera->generateRay(pt, origin, direction);
            Hit hit;
            // Stays NaN if the ray misses the screens, which becomes byte 0 below, so the outline
            // of a screen can count as an edge too.
            double d = std::numeric_limits<double>::quiet_NaN();
            if (nearestHit(screens, origin, direction, hit))
                view.project(hit.point, d);
            depth(int(r), c) = float(d / 10000.0);
        }
    });
    cv::Mat bytes(height, width, CV_8U);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // A depth of 2000 gives 0.2 * 255 = 51, and depths from 10000 up all become 255. One
            // byte step is about 39 units, so smaller jumps can vanish.
            const float v = depth(r, c) * 255.0f;
            bytes.at<uchar>(r, c) = std::isnan(v) ? 0 : cv::saturate_cast<uchar>(v);
        }
    cv::Mat edges;
    // Gradients above 10, measured in byte steps, start an edge, and those above 5 continue one
    // that is connected to it.
    cv::Canny(bytes, edges, 5, 10, 3, false);
    // distanceTransform measures to the nearest zero pixel, so edges have to become 0 and the rest
    // 255.
    edges = 255 - edges;
    cv::Mat distance;
    cv::distanceTransform(edges, distance, cv::DIST_L2, 5, CV_32F);
    distance /= 64.0;
    // Cuts the ramp off: 16 pixels from an edge give 0.25, and 64 or more give 1.
    cv::threshold(distance, distance, 1.0, 1.0, cv::THRESH_TRUNC);
    out = distance;
}

// Counts for every projector pixel how many projectors, itself included, light the surface point
// it hits. A pixel that hits no screen stays 0. A partner counts if its own ray meets the same
// point, its projector coordinate lies within its rectangle, and the angle is within maxIncidence;
// no fades are involved.
cv::Mat ShadingGeneratorCV::generateOverlapMapProjectorPM(int projector, const Blending::WarpMap& projToIdeal,
    const Blending::WarpMap& rectTest, const std::map<int, math::CviewCam*>& cameras,
    const std::vector<Mapping*>& screens, int width, int height, double maxIncidence,
    const std::map<int, Blending::ChipOversizeRect>& rects)
{
    cv::Mat_<float> count(std::max(height, 0), std::max(width, 0), 0.0f);
    const math::Interpolation* ownToIdeal = lookup(projToIdeal, projector);
    const auto ownCamera = cameras.find(projector);
    if (width < 1 || height < 1 || !ownToIdeal || ownCamera == cameras.end() || !ownCamera->second)
        return std::move(count);
    prepare(cameras, screens);
    const double cosMax = std::cos(maxIncidence * math::kDegToRad);
    struct Partner
    {
        View view;
        const math::Interpolation* test;
        Blending::ChipOversizeRect rect;
    };
    std::vector<Partner> partners;
    for (const auto& entry : cameras) {
        if (entry.first == projector)
            continue;
        const auto rect = rects.find(entry.first);
        partners.push_back(Partner { View(entry.second), lookup(rectTest, entry.first),
            rect == rects.end() ? Blending::ChipOversizeRect() : rect->second });
    }
    const math::CviewCam* own = ownCamera->second;
    math::ParallelFor::run(size_t(height), [&](size_t r) {
        float* row = count.ptr<float>(int(r));
        for (int c = 0; c < width; ++c) {
            const Avec2<double> pt((c + 0.5) / width, (double(r) + 0.5) / height);
            Avec3<double> origin, direction;
            own->generateRay(ownToIdeal->perform_ptn(pt), origin, direction);
            Hit hit;
            if (!nearestHit(screens, origin, direction, hit))
                continue;
            int n = -hit.normal.dot(direction) > cosMax ? 1 : 0;
            for (const Partner& q : partners) {
                double depth = 0.0;
                const Avec2<double> uv = q.view.project(hit.point, depth);
                // A generous margin of a quarter image, since the exact limit is the rectangle
                // test in projector coordinates further down. It spares the ray trace for points
                // far outside.
                if (!(depth > 0.0) || !(uv.x >= -0.25 && uv.x <= 1.25 && uv.y >= -0.25 && uv.y <= 1.25))
                    continue;
                Avec3<double> qOrigin, qDirection;
                q.view.camera->generateRay(uv, qOrigin, qDirection);
                Hit other;
                if (!nearestHit(screens, qOrigin, qDirection, other)
                    || (other.point - hit.point).lengthSquared() > kCoverage || !q.test)
                    continue;
                const Avec2<double> pq = q.test->perform_ptn(uv);
                if (!(q.rect.minX <= pq.x && pq.x <= q.rect.maxX && q.rect.minY <= pq.y
                        && pq.y <= q.rect.maxY))
                    continue;
                if (other.normal.dot((q.view.position - hit.point).normalized()) > cosMax)
                    ++n;
            }
            row[c] = float(n);
        }
    });
    return std::move(count);
}

// Computes the lift that makes up for missing overlap: the fewer projectors cover a point,
// compared with maxOverlap, the more black level it gets. Partners are included regardless of any
// flags. A projector without its own ideal warp gets 0 everywhere, which means no lift.
cv::Mat ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM(
    SorelProject& project, int projector, bool shareLift, int width, int height, bool applyTweaks)
{
    const PMPartners p(project, projector, getBlendPartners(project, projector, true), "Black level");
    if (p.ownMissing || !p.cameras.count(projector)) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Black level of projector %1: no ideal warp function; no lift").arg(projector);
        return cv::Mat(std::max(height, 0), std::max(width, 0), CV_32FC3, cv::Scalar::all(0.0));
    }
    const std::map<int, Blending::ChipOversizeRect> all = project.getOversizeRects();
    std::map<int, Blending::ChipOversizeRect> rects;
    for (int q : p.numbers)
        rects[q] = all.count(q) ? all.at(q) : Blending::ChipOversizeRect();
    const std::vector<Mapping*> screens = project.mappings;
    // The count of covering projectors divides the lift too: the rectangle test takes projector
    // coordinates, which only the ideal -> projector functions give.
    const cv::Mat_<float> count = generateOverlapMapProjectorPM(projector, p.projToIdeal, p.idealToProj,
        p.cameras, screens, width, height, project.maxIncidence, rects);
    const int m = int(project.maxOverlap);
    const float ginv = float(1.0 / project.gamma);
    const float blackLevel = float(project.blackLevel);
    cv::Mat_<float> lift(count.rows, count.cols, 0.0f);
    if (m > 1)
        for (int r = 0; r < lift.rows; ++r)
            for (int c = 0; c < lift.cols; ++c) {
                const float n = count(r, c);
                // At or beyond maxOverlap there is nothing to lift, and without coverage nothing to share.
                if (!(n < float(m)) || (shareLift && !(n > 0.0f)))
                    continue;
                // With m = 4 and one covering projector the base is 3 in both modes. With two, the
                // point lacks 2 units, and when shared each of the two supplies 1. At gamma 2 and
                // a blackLevel of 0.1, a base of 3 gives sqrt(3) * 0.1, about 0.17.
                const float base = shareLift ? (float(m) - n) / n : float(m) - n;
                lift(r, c) = std::pow(base, ginv) * blackLevel;
            }
    cv::Mat result = toColour(lift);
    if (!applyTweaks)
        return result;
    readProjectorInfo(project.findProjectorInfo(projector), [&](const ProjectorInfo& info) {
        Blending::applyGrids(result, nullptr, &info.blcTweakB, &info.blcTweakG, &info.blcTweakR,
            project.gamma, [&](int x, int y) {
                // Unlike in the blend masks, the outermost pixels lie exactly on 0 and 1: at width
                // 5 the columns are 0, 0.25, 0.5, 0.75 and 1. A size of 1 would divide by 0, so it
                // uses 0.
                return Avec2<double>(
                    width > 1 ? double(x) / (width - 1) : 0.0, height > 1 ? double(y) / (height - 1) : 0.0);
            });
    });
    return result;
}
