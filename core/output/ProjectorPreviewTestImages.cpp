/*
 * Draws the test pictures: stripes, masks, brightness uniformity, fades, the warp grid and lines.
 * Each looks up its output, connects it, selects mode 0, clears, draws and ends with a single swap
 * request, all within quietly so that a failing output ends just that picture. The mask and
 * uniformity pictures are laid out directly in projector pixels. The fade and line pictures start
 * from image points, which are tested by a round trip and then mapped, while the warp grid starts
 * from projector positions and shows the round-trip error itself.
 */
#include "ProjectorPreview.h"
#include "ProjectorPreviewDetail.h"

#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

using amath::Avec2;
using previewdetail::pixel;
using previewdetail::quietly;
using previewdetail::roundTrips;

namespace {

// A quad corner: its image-space position before mapping, and the colour that is handed on
// unchanged to the gradient.
struct Corner
{
    Avec2<double> p;
    int r, g, b;
};

Corner white(const Avec2<double>& p)
{
    return { p, 255, 255, 255 };
}

Corner black(const Avec2<double>& p)
{
    return { p, 0, 0, 0 };
}

// Draws the image-space quad through the projector's warp when all four corners map back onto
// themselves; the others fall outside the warp's valid area.
void drawMappedQuad(RemoteProjector& output, const math::Interpolation& toProjector,
    const math::Interpolation& toImage, int resX, int resY, const Corner (&c)[4])
{
    Avec2<double> q[4];
    for (int k = 0; k < 4; ++k) {
        // One failing corner drops the whole quad before anything is sent; it is not clipped.
        // Pictures are therefore built from many small quads, so that the edge of the valid area
        // is lost only in small steps.
        if (!roundTrips(toProjector, toImage, c[k].p))
            return;
        q[k] = toProjector.perform_ptn(c[k].p);
    }
    // Mapped positions are fractions of the projector, scaled by the resolution of its record: 0.5
    // at 1920 pixels gives 960.
    const auto x = [&](int k) { return pixel(q[k].x * resX); };
    const auto y = [&](int k) { return pixel(q[k].y * resY); };
    output.drawGradientRect(x(0), y(0), c[0].r, c[0].g, c[0].b, x(1), y(1), c[1].r, c[1].g, c[1].b, x(2),
        y(2), c[2].r, c[2].g, c[2].b, x(3), y(3), c[3].r, c[3].g, c[3].b);
}

// The angle is in radians here, with 0 towards smaller y: radius 0.5 gives (0.5, 0) at angle 0 and
// (1, 0.5) at a quarter turn.
Avec2<double> polar(double radius, double angle)
{
    return { radius * std::sin(angle) + 0.5, -radius * std::cos(angle) + 0.5 };
}

// Both warp functions of the projector, or false with a warning when one is missing.
bool warpsOf(SorelProject& project, int num, math::Interpolation*& toProjector, math::Interpolation*& toImage,
    const char* picture)
{
    // Both pointers are assigned before the test, so after false either may be null and the caller
    // must not use them.
    toProjector = project.getTransformationImgToProj(num);
    toImage = project.getTransformationProjToImg(num);
    if (toProjector && toImage)
        return true;
    qCWarning(lcOutput).noquote() << QStringLiteral(
        "Projector %1 has no warp function; the %2 shows only its frame")
                                         .arg(num)
                                         .arg(picture);
    return false;
}

} // namespace

void ProjectorPreview::previewStripes(int num, int vertical, int width)
{
    quietly([&] {
        const auto output = outputOf(num);
        if (!output)
            return;
        output->connect();
        output->switchMode(0);
        output->clear(0, 0, 0);
        if (width > 0) {
            // With width 100 on 1920 pixels the period is 200 and n is 9. The last bar runs from
            // 1600 to 1700, and the rest stays black because a tenth period would not fit.
            const int period = 2 * width;
            const int n = (vertical ? output->getWidth() : output->getHeight()) / period;
            for (int k = 0; k < n; ++k) {
                if (vertical)
                    output->drawRectangle(k * period, 0, width, output->getHeight());
                else
                    output->drawRectangle(0, k * period, output->getWidth(), width);
                // Pauses after the first bar and then after every hundredth, so that very thin
                // stripes do not wait once per bar.
                if (k % 100 == 0)
                    sleep(1);
            }
        }
        output->bufferSwapRequest();
    });
}

void ProjectorPreview::previewShading(int num, int mode)
{
    quietly([&] {
        const auto output = outputOf(num);
        if (!output)
            return;
        // The project needs no test, since an output is found only while one is set.
        const ProjectorData record = project->getProjectorDataByNum(num);
        const int dimX = record.dim_x;
        const int dimY = record.dim_y;
        // A grid below 2 x 2 has no cells; rendering its mask would ask for a size of 1 or less (or a
        // negative one), so the projector stays black.
        const bool cells = dimX >= 2 && dimY >= 2;
        QImage mask;
        if (cells) {
            // The mask has one extra sample between neighbouring nodes, so node i lies at pixel 2
            // * i. A grid of 3 columns gives a width of 5, with its nodes at 0, 2 and 4.
            const int width = 2 * dimX - 1;
            const int height = 2 * dimY - 1;
            cv::Mat rendered;
            if (mode == 0)
                rendered
                    = ShadingGeneratorCV::generateBlendingProjector2d(*project, num, width, height, 0xffff);
            else if (mode == 1)
                rendered = ShadingGeneratorCV::generateBlackLevelAdjustProjector(
                    *project, num, true, width, height, true);
            else
                rendered = ShadingGeneratorCV::generateBlendingProjector3d(
                    *project, num, width, height, 0xffff, true);
            mask = ShadingGeneratorCV::convertToQImage(rendered, 0, false);
        }
        // The mask is rendered before this point, so nothing is sent to the output while the
        // computation runs.
        output->connect();
        output->switchMode(0);
        output->clear(0, 0, 0);
        sleep(1);
        // The mask must be at least as large as requested, because the loops read up to pixel 2 *
        // dimX - 2 and 2 * dimY - 2. An empty image has width 0 and leaves the projector black.
        if (cells && mask.width() >= 2 * dimX - 1 && mask.height() >= 2 * dimY - 1) {
            // Multiplying first lets neighbouring cells share the same integer edge and puts the
            // last node exactly on the resolution. The divisors are at least 1 because a grid
            // without cells does not get here.
            const auto X = [&](int i) { return i * record.res_x / (dimX - 1); };
            const auto Y = [&](int j) { return j * record.res_y / (dimY - 1); };
            for (int j = 0; j <= dimY - 2; ++j) {
                for (int i = 0; i <= dimX - 2; ++i) {
                    const QRgb tl = mask.pixel(2 * i, 2 * j);
                    const QRgb tr = mask.pixel(2 * i + 2, 2 * j);
                    const QRgb br = mask.pixel(2 * i + 2, 2 * j + 2);
                    const QRgb bl = mask.pixel(2 * i, 2 * j + 2);
                    output->drawGradientRect(X(i), Y(j), qRed(tl), qGreen(tl), qBlue(tl), X(i + 1), Y(j),
                        qRed(tr), qGreen(tr), qBlue(tr), X(i + 1), Y(j + 1), qRed(br), qGreen(br), qBlue(br),
                        X(i), Y(j + 1), qRed(bl), qGreen(bl), qBlue(bl));
                }
                sleep(1);
            }
        }
        sleep(1);
        output->bufferSwapRequest();
    });
}

void ProjectorPreview::previewUniformity(int num, int r, int g, int b)
{
    quietly([&] {
        const auto output = outputOf(num);
        if (!output)
            return;
        const ProjectorData record = project->getProjectorDataByNum(num);
        // The grid is copied out of the projector info, so the drawing with its waits does not
        // depend on that object.
        const BrightAdjustGrid grid = readProjectorInfo(
            project->findProjectorInfo(num), [](const ProjectorInfo& info) { return info.getGrid(); });
        const double gamma = project->gamma;
        output->connect();
        output->switchMode(0);
        output->clear(0, 0, 0);
        sleep(1);
        // Each colour channel is scaled by the same grid value: 0.25 with gamma 2 gives a factor
        // of 0.5, so a channel of 200 becomes 100.
        drawSampledGrid(*output, record.res_x, record.res_y, grid.columns, grid.rows,
            [&](double s, double t, int rgb[3]) {
                rgb[0] = previewdetail::tweakValue(grid, s, t, gamma, r);
                rgb[1] = previewdetail::tweakValue(grid, s, t, gamma, g);
                rgb[2] = previewdetail::tweakValue(grid, s, t, gamma, b);
            });
        output->bufferSwapRequest();
    });
}

void ProjectorPreview::previewFadeout(int num, bool highlight)
{
    quietly([&] {
        const auto output = outputOf(num);
        if (!output)
            return;
        const ProjectorData record = project->getProjectorDataByNum(num);
        // A negative index or one past the end of the list leaves the pointer null. The null
        // pointer then gives type 0 below, so shading is followed only for types 1 and 2, where it
        // is set.
        const int index = project->mappingIndexOf(num);
        const ShadingInfo* shading = index >= 0 && size_t(index) < project->shadingInfos.size()
            ? project->shadingInfos[size_t(index)]
            : nullptr;
        // A mapping without shading settings has no fade.
        const int type = shading ? shading->type : 0;
        output->connect();
        output->switchMode(0);
        // Type 0 is complete after this white clear. The other types start from black, so whatever
        // lies beyond the ramps, or is dropped by the round-trip test, stays dark.
        output->clear(type == 0 ? 255 : 0, type == 0 ? 255 : 0, type == 0 ? 255 : 0);

        math::Interpolation* toProjector = nullptr;
        math::Interpolation* toImage = nullptr;
        if ((type == 1 || type == 2) && warpsOf(*project, num, toProjector, toImage, "fadeout preview")) {
            const auto quad = [&](const Corner& a, const Corner& b, const Corner& c, const Corner& d) {
                const Corner corners[4] = { a, b, c, d };
                drawMappedQuad(*output, *toProjector, *toImage, record.res_x, record.res_y, corners);
            };
            if (type == 1) {
                const double s = shading->circular.start;
                const double e = shading->circular.stop;
                // The circle is split into 72 steps of 5 degrees, so k = 18 is a quarter turn.
                // Step 72 closes it at the starting direction.
                const auto angle = [](int k) { return static_cast<double>(k) / 72 * 2.0 * math::kPi; };
                // The ramp is one ring of quads, white at the start radius and black at the stop
                // radius; the gradient between the corners makes the fade.
                for (int k = 1; k <= 72; ++k)
                    quad(white(polar(s, angle(k - 1))), white(polar(s, angle(k))), black(polar(e, angle(k))),
                        black(polar(e, angle(k - 1))));
                sleep(1);
                // The white disc inside the start radius is filled by six rings rather than one,
                // so that it follows the warp. For j = 5 the inner radius is s * (1 - 6 / 6) = 0,
                // and those quads shrink to triangles at the centre.
                for (int j = 0; j <= 5; ++j) {
                    const double outer = s * (1.0 - j / 6.0);
                    const double inner = s * (1.0 - (j + 1) / 6.0);
                    for (int k = 1; k <= 72; ++k)
                        quad(white(polar(outer, angle(k - 1))), white(polar(outer, angle(k))),
                            white(polar(inner, angle(k))), white(polar(inner, angle(k - 1))));
                    sleep(1);
                }
            } else {
                const RectangularFadeout& f = shading->rectangular;
                const double ls = f.leftStart, rs = f.rightStart, ts = f.topStart, bs = f.bottomStart;
                const double le = f.leftStop, re = f.rightStop, te = f.topStop, be = f.bottomStop;
                const auto t = [](int k) { return static_cast<double>(k) / 20; };
                // Each quad has two corners on the black stop rectangle and two on the white start
                // rectangle. Both sides are divided into 20 equal parts over their own length, so
                // the band is a trapezoid whose ends meet the vertical bands along the corner
                // diagonals.
                const auto horizontalBand = [&](double stop, double start) {
                    for (int k = 1; k <= 20; ++k)
                        quad(black({ le + (re - le) * t(k - 1), stop }),
                            black({ le + (re - le) * t(k), stop }), white({ ls + (rs - ls) * t(k), start }),
                            white({ ls + (rs - ls) * t(k - 1), start }));
                    sleep(1);
                };
                // The arguments come in the opposite order to the horizontal band: start first,
                // then stop. Swapping them would put white on the outer rectangle and break the
                // fit with the other bands.
                const auto verticalBand = [&](double start, double stop) {
                    for (int k = 1; k <= 20; ++k)
                        quad(white({ start, ts + (bs - ts) * t(k - 1) }),
                            black({ stop, te + (be - te) * t(k - 1) }),
                            black({ stop, te + (be - te) * t(k) }), white({ start, ts + (bs - ts) * t(k) }));
                    sleep(1);
                };
                horizontalBand(te, ts);
                horizontalBand(be, bs);
                verticalBand(ls, le);
                verticalBand(rs, re);
                for (int j = 0; j <= 19; ++j) {
                    // The same expression with j + 1 gives the next edge, so neighbouring rows
                    // share their border. The 20 x 20 quads fill the rectangle between the start
                    // values in plain white.
                    const double y0 = ts + (bs - ts) * j / 20;
                    const double y1 = ts + (bs - ts) * (j + 1) / 20;
                    for (int k = 1; k <= 20; ++k) {
                        const double x0 = ls + (rs - ls) * t(k - 1);
                        const double x1 = ls + (rs - ls) * t(k);
                        quad(white({ x0, y0 }), white({ x1, y0 }), white({ x1, y1 }), white({ x0, y1 }));
                    }
                    sleep(1);
                }
            }
        }
        // The outline is drawn after the fade so that the quads do not cover it, and it appears
        // for every type.
        if (highlight)
            drawOutline(project, *output);
        output->bufferSwapRequest();
    });
}

void ProjectorPreview::previewWarping2d(int num, bool coloured, bool gridLines)
{
    quietly([&] {
        const auto output = outputOf(num);
        if (!output)
            return;
        const ProjectorData record = project->getProjectorDataByNum(num);
        const DistanceMeasureFadeout blanking = readProjectorInfo(
            project->findProjectorInfo(num), [](const ProjectorInfo& info) { return info.getFadeout(); });
        output->connect();
        output->switchMode(0);
        output->clear(32, 32, 32);

        math::Interpolation* toProjector = nullptr;
        math::Interpolation* toImage = nullptr;
        if (warpsOf(*project, num, toProjector, toImage, "warp grid preview")) {
            const MappingData cut = project->getMappingData(num);
            const int dimX = record.dim_x;
            const int dimY = record.dim_y;
            std::vector<Avec2<double>> positions;
            std::vector<Avec2<double>> uvs;
            // The generator is given the cut rectangle as centre, angle and size, and fills the
            // positions and uvs. Of these, only the positions are used below.
            WarpingGenerator::generateVertexWarpingCutted(dimX, dimY, Avec2<double>(cut.centreX, cut.centreY),
                cut.angle, Avec2<double>(cut.width, cut.height), toProjector, positions, uvs,
                Avec2<double>(1, 1));
            // Blue where the two functions invert each other, through the hues to red at an error of
            // 0.01 of the projector's size.
            std::vector<QColor> colours;
            colours.reserve(positions.size());
            for (const Avec2<double>& p : positions) {
                // The positions are projector points, so the trip goes to the image first and then
                // back, the reverse of the order in roundTrips.
                const Avec2<double> back = toProjector->perform_ptn(toImage->perform_ptn(p));
                const double d = std::hypot(p.x - back.x, p.y - back.y);
                // An error of 0.005 gives a hue of 240 * 0.5 = 120, which is green. Larger errors
                // are held at 0, and a NaN also gives 0 because 0.0 is the first argument of
                // std::max, so the hue stays within 0 to 240.
                const int hue = static_cast<int>(std::max(0.0, 240.0 * (1.0 - 100.0 * d)));
                colours.push_back(QColor::fromHsv(hue, 255, 255, 255));
            }
            // Points are stored row by row: with 10 columns, row 2 and column 3 is index 23.
            const auto at = [&](int j, int i) { return size_t(j) * size_t(dimX) + size_t(i); };
            const auto px = [&](size_t k) { return pixel(positions[k].x * record.res_x); };
            const auto py = [&](size_t k) { return pixel(positions[k].y * record.res_y); };
            const QColor plain(255, 255, 255);
            // The indices are valid only if the generator delivered exactly one position per node,
            // so any other count draws no mesh. With fewer than two columns the inner loop has no
            // rounds.
            if (dimY >= 2 && positions.size() == size_t(dimX) * size_t(dimY)) {
                for (int j = 0; j <= dimY - 2; ++j) {
                    for (int i = 0; i <= dimX - 2; ++i) {
                        // The four indices go round the cell from its top left corner, as the
                        // gradient call expects.
                        const size_t a = at(j, i), b = at(j, i + 1), c = at(j + 1, i + 1), d = at(j + 1, i);
                        const QColor& ca = coloured ? colours[a] : plain;
                        const QColor& cb = coloured ? colours[b] : plain;
                        const QColor& cc = coloured ? colours[c] : plain;
                        const QColor& cd = coloured ? colours[d] : plain;
                        output->drawGradientRect(px(a), py(a), ca.red(), ca.green(), ca.blue(), px(b), py(b),
                            cb.red(), cb.green(), cb.blue(), px(c), py(c), cc.red(), cc.green(), cc.blue(),
                            px(d), py(d), cd.red(), cd.green(), cd.blue());
                        // A cell draws its top and left edge after its own fill, which would
                        // otherwise cover them. Row 0 and column 0 are left out here because they
                        // get the red and green border lines below instead.
                        if (gridLines && j > 0)
                            output->drawLineRGB(px(a), py(a), px(b), py(b), 192, 192, 192);
                        if (gridLines && i > 0)
                            output->drawLineRGB(px(a), py(a), px(d), py(d), 192, 192, 192);
                        if (j == 0)
                            output->drawLineRGB(px(a), py(a), px(b), py(b), 255, 0, 0);
                        if (i == 0)
                            output->drawLineRGB(px(a), py(a), px(d), py(d), 0, 255, 0);
                    }
                    sleep(1);
                }
            }
        }

        const int w = output->getWidth();
        const int h = output->getHeight();
        // The blanking values are fractions of the output. Top and left are the thickness of their
        // strip, while bottom and right are the position where it begins: bottom 0.75 at 1080
        // pixels starts at 810 and is 270 high. The strips go over the mesh and under the outline,
        // and are drawn even without warp functions.
        output->drawRectangleRGB(0, 0, w, static_cast<int>(blanking.top * h), 0, 0, 0);
        output->drawRectangleRGB(0, 0, static_cast<int>(blanking.left * w), h, 0, 0, 0);
        output->drawRectangleRGB(0, static_cast<int>(blanking.bottom * h), w,
            static_cast<int>((1.0 - blanking.bottom) * h), 0, 0, 0);
        output->drawRectangleRGB(static_cast<int>(blanking.right * w), 0,
            static_cast<int>((1.0 - blanking.right) * w), h, 0, 0, 0);
        drawOutline(project, *output);
        output->bufferSwapRequest();
    });
}

void ProjectorPreview::previewLines(int num, std::vector<Avec2<double>> points, bool highlight)
{
    quietly([&] {
        const auto output = outputOf(num);
        if (!output)
            return;
        const ProjectorData record = project->getProjectorDataByNum(num);
        output->connect();
        output->switchMode(0);
        // The highlighted picture is finished here with its own swap request; the points are not
        // looked at and no warp function is needed.
        if (highlight) {
            output->clear(64, 64, 64);
            drawOutline(project, *output);
            output->bufferSwapRequest();
            return;
        }
        output->clear(0, 0, 0);
        math::Interpolation* toProjector = nullptr;
        math::Interpolation* toImage = nullptr;
        // With fewer than two points there is no pair to draw, so the warp functions are not
        // looked up and no warning is logged.
        if (points.size() >= 2 && warpsOf(*project, num, toProjector, toImage, "line preview")) {
            for (size_t k = 0; k + 1 < points.size(); k += 2) {
                // Both ends must survive the round trip, or the pair is skipped as a whole. The
                // accepted pair is joined by one straight line between its mapped ends, without
                // the subdivision of drawMappedLine, so it does not follow a bend of the warp
                // between them.
                if (roundTrips(*toProjector, *toImage, points[k])
                    && roundTrips(*toProjector, *toImage, points[k + 1])) {
                    const Avec2<double> q0 = toProjector->perform_ptn(points[k]);
                    const Avec2<double> q1 = toProjector->perform_ptn(points[k + 1]);
                    output->drawLineRGB(pixel(q0.x * record.res_x), pixel(q0.y * record.res_y),
                        pixel(q1.x * record.res_x), pixel(q1.y * record.res_y), 255, 255, 255);
                }
                // k advances by 2, so this waits after the first pair and then after every
                // fiftieth, whether or not the pair was drawn.
                if (k % 100 == 0)
                    sleep(1);
            }
        }
        output->bufferSwapRequest();
    });
}
