#include "core/blending/BlendKernel.h"

#include "core/blending/Fadeout.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"
#include "core/project/Logging.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using amath::Avec2;

namespace Blending {

namespace {

const math::Interpolation* lookup(const WarpMap& map, int key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

const Fadeout* lookup(const FadeMap& map, int key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.get();
}

bool coversPoint(const math::Interpolation* toProj, const math::Interpolation* toImage,
    const Avec2<double>& c, double threshold, Avec2<double>& pq)
{
    pq = toProj->perform_ptn(c);
    const Avec2<double> back = toImage->perform_ptn(pq);
    const double dx = c.x - back.x;
    const double dy = c.y - back.y;
    return dx * dx + dy * dy < threshold;
}

double minimum(double a, double b)
{
    return a < b ? a : b;
}

double finalWeight(double own, double sum, double gamma, const Fadeout* global, bool gammaOnGlobal,
    const Avec2<double>& image)
{
    // Where no neighbour adds light the ratio is exactly 1, whose every power is 1.
    const double ratio = own / sum;
    double w = ratio == 1.0 ? 1.0 : std::pow(ratio, 1.0 / gamma);
    if (global) {
        double g = global->fadeAt(image);
        if (gammaOnGlobal)
            g = std::pow(g, 1.0 / gamma);
        w *= g;
    }
    return w;
}

} // namespace

BlendKernel3d::BlendKernel3d(int projector, int mode_, const WarpMap& projToCam, const WarpMap& camToProj,
    const WarpMap& projToImg, const WarpMap& imgToProj, const FadeMap& fadeouts, double gamma_,
    const Fadeout* globalFadeout_, double threshold_, bool edgeTaper_, bool gammaOnGlobalFade_)
    : mode(mode_)
    , gamma(gamma_)
    , globalFadeout(globalFadeout_)
    , threshold(threshold_)
    , edgeTaper(edgeTaper_)
    , gammaOnGlobalFade(gammaOnGlobalFade_)
{
    ownProjToImg = lookup(projToImg, projector);
    ownFade = lookup(fadeouts, projector);
    if (mode == 1) {
        ownCamToProj = lookup(camToProj, projector);
        valid = ownProjToImg && ownCamToProj && (!edgeTaper || ownFade);
    } else {
        ownCameraBump = edgeTaper && !projToCam.empty();
        ownProjToCam = lookup(projToCam, projector);
        valid = ownProjToImg && ownFade && (!ownCameraBump || ownProjToCam);
    }
    // Neighbours in ascending number: the sum is formed in the order the maps keep.
    for (const auto& entry : imgToProj) {
        if (entry.first == projector)
            continue;
        Neighbour n { lookup(projToCam, entry.first), lookup(projToImg, entry.first), entry.second,
            lookup(fadeouts, entry.first) };
        const bool needsCamera = mode == 1 || edgeTaper;
        const bool needsFade = mode != 1 || edgeTaper;
        if (!n.projToImg || !n.imgToProj || (needsCamera && !n.projToCam) || (needsFade && !n.fade)) {
            dropped.push_back(entry.first);
            continue;
        }
        neighbours.push_back(n);
    }
}

double BlendKernel3d::weight(const Avec2<double>& point) const
{
    double w = 1.0;
    weightRow(&point.x, point.y, 1, &w);
    return w;
}

void BlendKernel3d::weightRow(const double* xs, double y, int n, double* out) const
{
    if (!valid) {
        std::fill(out, out + std::max(n, 0), 1.0);
        return;
    }
    // Runs of at most kRun points keep every buffer on the stack; each point's arithmetic is the same
    // whatever run it falls in.
    constexpr int kRun = 64;
    // Per thread, so a call does not clear them first.
    static thread_local Avec2<double> own[kRun], image[kRun], pq[kRun], back[kRun], gathered[kRun],
        camera[kRun];
    double fp[kRun], sum[kRun], fq[kRun];
    int covered[kRun];
    const bool needsCamera = mode == 1 || edgeTaper;
    const bool needsFade = mode != 1 || edgeTaper;
    for (int start = 0; start < n; start += kRun) {
        const int m = std::min(kRun, n - start);
        const double* x = xs + start;
        if (mode == 1) {
            ownCamToProj->perform_row(x, y, m, own);
            for (int i = 0; i < m; ++i) {
                fp[i] = edgeBump(Avec2<double>(x[i], y));
                if (edgeTaper)
                    fp[i] = minimum(ownFade->fadeAt(own[i]), fp[i]);
            }
            ownProjToImg->perform_points(own, image, m);
        } else {
            for (int i = 0; i < m; ++i)
                own[i] = Avec2<double>(x[i], y);
            ownFade->fadePoints(own, fp, m);
            if (ownCameraBump) {
                ownProjToCam->perform_row(x, y, m, camera);
                for (int i = 0; i < m; ++i)
                    fp[i] = minimum(edgeBump(camera[i]), fp[i]);
            }
            ownProjToImg->perform_row(x, y, m, image);
        }
        for (int i = 0; i < m; ++i)
            sum[i] = fp[i];
        for (const Neighbour& q : neighbours) {
            q.imgToProj->perform_points(image, pq, m);
            q.projToImg->perform_points(pq, back, m);
            int count = 0;
            for (int i = 0; i < m; ++i) {
                const double dx = image[i].x - back[i].x;
                const double dy = image[i].y - back[i].y;
                if (fp[i] > 0.0 && dx * dx + dy * dy < threshold) {
                    gathered[count] = pq[i];
                    covered[count++] = i;
                }
            }
            if (needsCamera)
                q.projToCam->perform_points(gathered, camera, count);
            if (needsFade)
                q.fade->fadePoints(gathered, fq, count);
            else
                std::fill(fq, fq + count, HUGE_VAL);
            for (int k = 0; k < count; ++k) {
                // Both parts limit each other, so their order does not matter.
                const double f = needsCamera ? minimum(edgeBump(camera[k]), fq[k]) : fq[k];
                sum[covered[k]] += f > 0.0 ? f : -0.0;
            }
        }
        for (int i = 0; i < m; ++i)
            out[start + i] = fp[i] > 0.0 ? finish(fp[i], sum[i], image[i]) : 0.0;
    }
}

double BlendKernel3d::finish(double own, double sum, const Avec2<double>& image) const
{
    return finalWeight(own, sum, gamma, globalFadeout, gammaOnGlobalFade, image);
}

BlendKernel2d::BlendKernel2d(int projector, int mode_, const std::map<int, MappingData>& mappings,
    const std::map<int, amath::Ctransform2D>& transforms, const FadeMap& fadeouts, double gamma_,
    const Fadeout* globalFadeout_, double threshold_, bool edgeTaper_, bool gammaOnGlobalFade_)
    : mode(mode_)
    , gamma(gamma_)
    , globalFadeout(globalFadeout_)
    , threshold(threshold_)
    , edgeTaper(edgeTaper_)
    , gammaOnGlobalFade(gammaOnGlobalFade_)
{
    const auto entryOf = [&](const std::pair<const int, MappingData>& record) {
        const auto transform = transforms.find(record.first);
        return Entry { record.second.projToImage.get(), record.second.imageToProj.get(),
            transform == transforms.end() ? nullptr : &transform->second, lookup(fadeouts, record.first) };
    };
    const auto complete = [](const Entry& e) { return e.projToImg && e.imgToProj && e.transform && e.fade; };
    for (const auto& record : mappings) {
        const Entry entry = entryOf(record);
        if (record.first == projector) {
            own = entry;
            valid = complete(entry);
        } else if (complete(entry)) {
            neighbours.push_back(entry);
        } else {
            dropped.push_back(record.first);
        }
    }
}

bool BlendKernel2d::covers(const Entry& entry, const Avec2<double>& image, Avec2<double>& projector) const
{
    return coversPoint(entry.imgToProj, entry.projToImg, image, threshold, projector);
}

double BlendKernel2d::weight(const Avec2<double>& pt) const
{
    if (!valid)
        return 1.0;
    Avec2<double> c;
    double fp = 0.0;
    switch (mode) {
    case 0:
        c = own.projToImg->perform_ptn(pt);
        fp = own.fade->fadeAt(pt);
        if (edgeTaper)
            fp = minimum(edgeBump(own.transform->applyInverse(c)), fp);
        break;
    case 1: {
        c = own.transform->apply(pt);
        Avec2<double> pp;
        if (!covers(own, c, pp))
            return 0.0;
        fp = minimum(edgeBump(pt), own.fade->fadeAt(pp));
        break;
    }
    case 2: {
        c = pt;
        Avec2<double> pp;
        if (!covers(own, c, pp))
            return 0.0;
        fp = minimum(edgeBump(own.transform->applyInverse(c)), own.fade->fadeAt(pp));
        break;
    }
    default:
        return 1.0;
    }
    if (!(fp > 0.0))
        return 0.0;
    double sum = fp;
    Avec2<double> pq;
    for (const Entry& q : neighbours) {
        if (!covers(q, c, pq))
            continue;
        double fq = q.fade->fadeAt(pq);
        if (mode != 0 || edgeTaper)
            fq = minimum(edgeBump(q.transform->applyInverse(c)), fq);
        sum += fq > 0.0 ? fq : -0.0;
    }
    return finalWeight(fp, sum, gamma, globalFadeout, gammaOnGlobalFade, c);
}

void reportDropped(int projector, const std::vector<int>& dropped, bool valid)
{
    if (!valid)
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Blending: projector %1 has no warp function or fade; its mask is left at 1")
                   .arg(projector);
    if (dropped.empty())
        return;
    QStringList numbers;
    for (int number : dropped)
        numbers << QString::number(number);
    qCWarning(lcBlending).noquote() << QStringLiteral(
        "Blending: projectors %1 have no warp function or fade; left out of the blend of projector %2")
                                           .arg(numbers.join(QStringLiteral(", ")))
                                           .arg(projector);
}

double getBlendingProjector(int projector, Avec2<double> point, const WarpMap& projToCam,
    const WarpMap& camToProj, const WarpMap& projToImg, const WarpMap& imgToProj, const FadeMap& fadeouts,
    double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade)
{
    const BlendKernel3d kernel(projector, 0, projToCam, camToProj, projToImg, imgToProj, fadeouts, gamma,
        globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    return kernel.weight(point);
}

} // namespace Blending
