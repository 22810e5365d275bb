/*
 * Turns preview requests into drawing commands for the output of a projector's channel. A typical
 * request finds its output by number, connects it, selects mode 0, clears, draws and ends with a
 * swap request. The grid previews share one frame that calls back per row or ring; the callbacks
 * test points by a round trip through both warp functions and draw edges as short mapped segments.
 * Project changes lead to the same methods through a timer, with upToDate telling whether a redraw
 * is due. A failing output ends its own picture, while the loop over the projectors goes on.
 */
#include "ProjectorPreview.h"
#include "ProjectorPreviewDetail.h"

#include "core/blending/BrightAdjustGrid.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/database/ViewData.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

using amath::Avec2;
using previewdetail::quietly;
using previewdetail::roundTrips;
using previewdetail::tweakValue;

namespace {

// Pixel positions as whole numbers, truncated; a mapped point that is no number or runs off to
// infinity counts as 0, so the segment count stays defined.
long long wholePixels(double value)
{
    // The bound of 1e15 lies well inside the range of long long, so neither the conversion nor the
    // later difference of two such values can overflow.
    return std::isfinite(value) && std::abs(value) < 1e15 ? static_cast<long long>(value) : 0;
}

// Mapped chords shorter than 40 pixels stay one segment, longer ones get 20 to 40 pixels each.
int segmentCount(const math::Interpolation& toProjector, RemoteProjector& output, const Avec2<double>& p0,
    const Avec2<double>& p1)
{
    // The ends are mapped before measuring because the length that counts is the one in output
    // pixels; the same image distance can be long in one part of a warp and short in another.
    const Avec2<double> q0 = toProjector.perform_ptn(p0);
    const Avec2<double> q1 = toProjector.perform_ptn(p1);
    const double w = output.getWidth();
    const double h = output.getHeight();
    const long long dx = wholePixels(q0.x * w) - wholePixels(q1.x * w);
    const long long dy = wholePixels(q0.y * h) - wholePixels(q1.y * h);
    // The products are formed in double, since a difference near 2e15 would overflow long long
    // when squared.
    const double chord = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    // A chord beyond any picture is drawn as one segment rather than millions.
    const long long n = chord < 1e6 ? static_cast<long long>(chord) / 20 : 1;
    // A chord of 39 pixels gives 39 / 20 = 1 and stays whole, 59 pixels gives 2 segments of about
    // 30, and 60 pixels gives 3 of 20. The result is at least 1, so callers can divide by it.
    return n < 2 ? 1 : static_cast<int>(n);
}

// Draws n segments through the points pointAt(k / n); each point is mapped once, as the end of one
// segment and the start of the next.
template <typename PointAt>
void drawMappedPath(const math::Interpolation& toProjector, RemoteProjector& output, int n, PointAt pointAt,
    int r, int g, int b)
{
    const double w = output.getWidth();
    const double h = output.getHeight();
    Avec2<double> from = toProjector.perform_ptn(pointAt(0.0));
    for (int k = 0; k < n; ++k) {
        // In the last round (k + 1) / n is exactly 1, so the path ends on the mapped end point
        // itself and neighbouring lines meet there.
        const Avec2<double> to = toProjector.perform_ptn(pointAt(static_cast<double>(k + 1) / n));
        output.drawLineRGBFloat(static_cast<float>(from.x * w), static_cast<float>(from.y * h),
            static_cast<float>(to.x * w), static_cast<float>(to.y * h), r, g, b);
        from = to;
    }
}

// With centre (0.5, 0.5) and radius 0.5, 0 degrees gives (0.5, 0) and 90 degrees gives (1, 0.5).
Avec2<double> arcPoint(const Avec2<double>& centre, double radius, double degrees)
{
    const double angle = math::degToRadPiFirst(degrees);
    return { centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle) };
}

// The weighted form returns p0 exactly at f = 0 and p1 exactly at f = 1; p0 + (p1 - p0) * f could
// miss p1 by a rounding error.
Avec2<double> lerp(const Avec2<double>& p0, const Avec2<double>& p1, double f)
{
    return { p0.x * (1.0 - f) + p1.x * f, p0.y * (1.0 - f) + p1.y * f };
}

// A null project gives null silently, while a project without the function also logs a warning.
// The lookup runs once per mapped line or arc, so the grid previews test for the function in
// startGrid first and avoid a warning for each edge.
math::Interpolation* imageToProjector(SorelProject* project, int num)
{
    math::Interpolation* function = project ? project->getTransformationImgToProj(num) : nullptr;
    if (project && !function)
        qCWarning(lcOutput).noquote() << QStringLiteral(
            "Projector %1 has no image-to-projector warp function; nothing is drawn through it")
                                             .arg(num);
    return function;
}

// Index 0 marks the border, red on top and green on the left. Other lines are graded so they can
// be counted: 25 gives 255, 10 gives 128, 7 gives 64. The test for 25 has to come before the one
// for 5, which multiples of 25 also pass.
void edgeColour(int index, bool top, int& r, int& g, int& b)
{
    if (index == 0) {
        r = top ? 255 : 0;
        g = top ? 0 : 255;
        b = 0;
    } else {
        const int grey = index % 25 == 0 ? 255 : index % 5 == 0 ? 128 : 64;
        r = g = b = grey;
    }
}

// Rings 0, 9 and 18 give 255, rings 3 and 6 give 128, and rings 1 and 2 give 64.
int ringGrey(int ring)
{
    return ring % 9 == 0 ? 255 : ring % 3 == 0 ? 128 : 64;
}

// Sectors 18 and 36 are multiples of 9 and would come out white from ringGrey, so they are picked
// out first. Sector numbers start at 0, so red needs at least 19 sectors and green at least 37.
void sectorColour(int sector, int& r, int& g, int& b)
{
    if (sector == 36) {
        r = 0, g = 255, b = 0;
    } else if (sector == 18) {
        r = 255, g = 0, b = 0;
    } else {
        r = g = b = ringGrey(sector);
    }
}

// Starts the grid previews' picture: clear, optional outline; the warp functions, or false with a
// warning when the projector has none, after which only the frame is shown.
bool startGrid(SorelProject* project, int num, RemoteProjector& output, bool outline,
    math::Interpolation*& toProjector, math::Interpolation*& toImage)
{
    // The project is used below without a null test. That holds because previewGrid comes here
    // only with an output, and outputOf returns one only while a project is set.
    output.connect();
    output.switchMode(0);
    if (outline) {
        output.clear(32, 32, 32);
        drawOutline(project, output);
    } else {
        output.clear(0, 0, 0);
    }
    // Both pointers are written even when false is returned, so the caller may use them only after
    // true.
    toProjector = project->getTransformationImgToProj(num);
    toImage = project->getTransformationProjToImg(num);
    if (!toProjector || !toImage) {
        qCWarning(lcOutput).noquote()
            << QStringLiteral("Projector %1 has no warp function; the grid preview shows only its frame")
                   .arg(num);
        return false;
    }
    return true;
}

} // namespace

ProjectorPreview::ProjectorPreview(QObject* parent)
    : QObject(parent)
    , sleep(_sleep)
    , timer(new QTimer(this))
{
    // Starting a running QTimer restarts it, so a burst of changes leads to one redraw 100 ms
    // after the last of them instead of one redraw per change.
    timer->setSingleShot(true);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &ProjectorPreview::updatePreview);
}

void ProjectorPreview::setProject(SorelProject* newProject)
{
    // Setting the same project again skips the disconnect, and the unique connection below then
    // keeps the slot from being connected twice. Switching projects neither starts the timer nor
    // clears upToDate, so a preview already marked as drawn stays so until a change signal under
    // autoUpdate or a caller resets the flag.
    if (project && project != newProject)
        disconnect(project, &SorelProjectBase::settingsChanged, this, &ProjectorPreview::onProjectChanged);
    project = newProject;
    if (project)
        connect(project, &SorelProjectBase::settingsChanged, this, &ProjectorPreview::onProjectChanged,
            Qt::UniqueConnection);
}

SorelProject* ProjectorPreview::getProject() const
{
    return project;
}

// A non-null result also proves that a project is set, which lets the previews use the project
// afterwards without testing it. The shared pointer keeps the output alive while a picture is
// being drawn.
std::shared_ptr<RemoteProjector> ProjectorPreview::outputOf(int num) const
{
    if (!project)
        return nullptr;
    for (HvlChannel* channel : project->channels)
        if (channel && channel->getNumber() == num)
            return channel->getRemoteProjector();
    return nullptr;
}

// Sends just the alpha setting: the mode is not switched, nothing is cleared and no swap is
// requested.
void ProjectorPreview::setAlphaMode(int num, bool alpha)
{
    quietly([&] {
        if (const auto output = outputOf(num)) {
            output->connect();
            output->setAlpha(alpha);
        }
    });
}

void ProjectorPreview::previewColor(int num, int r, int g, int b)
{
    quietly([&] {
        if (const auto output = outputOf(num)) {
            output->connect();
            output->switchMode(0);
            output->clear(r, g, b);
            output->bufferSwapRequest();
        }
    });
}

void ProjectorPreview::previewRectangle(int num, int x, int y, int width, int height, int r, int g, int b,
    int backgroundR, int backgroundG, int backgroundB)
{
    quietly([&] {
        if (const auto output = outputOf(num)) {
            output->connect();
            output->switchMode(0);
            output->clear(backgroundR, backgroundG, backgroundB);
            output->drawRectangleRGB(x, y, width, height, r, g, b);
            output->bufferSwapRequest();
        }
    });
}

void ProjectorPreview::previewBLCTweak(int num)
{
    previewTweak(num, true);
}

void ProjectorPreview::previewWhitePointTweak(int num)
{
    previewTweak(num, false);
}

void ProjectorPreview::previewTweak(int num, bool blackLevel)
{
    // The record and gamma are read before the output is looked up, so the project has to be
    // tested here and not through outputOf.
    if (!project)
        return;
    quietly([&] {
        const ProjectorData record = project->getProjectorDataByNum(num);
        const double gamma = project->gamma;
        const auto output = outputOf(num);
        if (!output)
            return;
        output->connect();
        output->switchMode(0);
        output->clear(0, 0, 0);
        sleep(1);

        using Tweaks = std::array<BrightAdjustGrid, 3>;
        // The lambda returns the three grids by value, so the drawing below works on copies and
        // does not depend on the projector info while it waits between bands.
        const Tweaks tweaks
            = readProjectorInfo(project->findProjectorInfo(num), [blackLevel](const ProjectorInfo& info) {
                  return blackLevel
                      ? Tweaks { info.getBlcTweakR(), info.getBlcTweakG(), info.getBlcTweakB() }
                      : Tweaks { info.getWhiteTweakR(), info.getWhiteTweakG(), info.getWhiteTweakB() };
              });
        const BrightAdjustGrid& red = tweaks[0];
        const BrightAdjustGrid& green = tweaks[1];
        const BrightAdjustGrid& blue = tweaks[2];
        // The red grid decides the sampling.
        drawSampledGrid(
            *output, record.res_x, record.res_y, red.columns, red.rows, [&](double s, double t, int rgb[3]) {
                // The three grids are read at the same normalised position, so green and blue may
                // have other node counts than red; their nodes may then fall between two samples.
                rgb[0] = tweakValue(red, s, t, gamma, 255);
                rgb[1] = tweakValue(green, s, t, gamma, 255);
                rgb[2] = tweakValue(blue, s, t, gamma, 255);
            });
        output->bufferSwapRequest();
    });
}

bool previewdetail::roundTrips(
    const math::Interpolation& toProjector, const math::Interpolation& toImage, const Avec2<double>& p)
{
    // The limit applies to the squared distance: an error of 0.03 gives 0.0009 and passes, 0.04
    // gives 0.0016 and fails. If a warp function returns NaN, the comparison is false and the
    // point counts as outside.
    const Avec2<double> back = toImage.perform_ptn(toProjector.perform_ptn(p));
    const double dx = back.x - p.x;
    const double dy = back.y - p.y;
    return dx * dx + dy * dy < 0.001;
}

int previewdetail::tweakValue(const BrightAdjustGrid& grid, double s, double t, double gamma, int full)
{
    // With 0.0 as the first argument, std::max returns 0.0 for a NaN as well, so the conversion to
    // int below never sees one from the grid.
    const double fade = std::max(0.0, grid.fadeAt(Avec2<double>(s, t)));
    // A grid value of 0.5 with gamma 2.2 and full 255 gives 0.73 * 255, truncated to 186.
    return static_cast<int>(std::pow(fade, 1.0 / gamma) * full);
}

void ProjectorPreview::drawSampledGrid(
    RemoteProjector& output, int resX, int resY, int columns, int rows, const CornerColour& colourAt)
{
    // Three extra sample lines between neighbouring nodes, at most 60.
    const int sampleRows = std::min(4 * rows - 3, 60);
    // Two nodes give 4 * 2 - 3 = 5 samples and thus 4 cells, with samples falling on the nodes.
    // From 16 nodes on the cap of 60 applies, and the samples no longer coincide with the inner
    // nodes.
    const int sampleColumns = std::min(4 * columns - 3, 60);
    // Fewer than two sample rows give no band, and the divisions by sampleRows - 1 below need at
    // least two.
    if (sampleRows < 2)
        return;
    for (int band = 0; band <= sampleRows - 2; ++band) {
        const double t0 = static_cast<double>(band) / (sampleRows - 1);
        const double t1 = static_cast<double>(band + 1) / (sampleRows - 1);
        // Multiplying before the integer division makes the lower edge of one band equal the upper
        // edge of the next, so rounding leaves no gaps, and the last edge is exactly resY. With
        // resY 1080 and 5 samples the edges are 0, 270, 540, 810 and 1080.
        const int yT = band * resY / (sampleRows - 1);
        const int yB = (band + 1) * resY / (sampleRows - 1);
        for (int c = 0; sampleColumns >= 2 && c <= sampleColumns - 2; ++c) {
            const double s0 = static_cast<double>(c) / (sampleColumns - 1);
            const double s1 = static_cast<double>(c + 1) / (sampleColumns - 1);
            const int xL = c * resX / (sampleColumns - 1);
            const int xR = (c + 1) * resX / (sampleColumns - 1);
            // Corners go round the cell from top left through top right and bottom right to bottom
            // left; colours and positions must keep that same order in the call.
            int tl[3], tr[3], br[3], bl[3];
            colourAt(s0, t0, tl);
            colourAt(s1, t0, tr);
            colourAt(s1, t1, br);
            colourAt(s0, t1, bl);
            output.drawGradientRect(xL, yT, tl[0], tl[1], tl[2], xR, yT, tr[0], tr[1], tr[2], xR, yB, br[0],
                br[1], br[2], xL, yB, bl[0], bl[1], bl[2]);
        }
        sleep(1);
    }
}

void ProjectorPreview::previewGrid(int num, bool outline, int lines, int perLine, const GridLine& drawLine)
{
    quietly([&] {
        const auto output = outputOf(num);
        if (!output)
            return;
        math::Interpolation* toProjector = nullptr;
        math::Interpolation* toImage = nullptr;
        // The swap request after this block is sent in either case, so a projector without warp
        // functions still shows its cleared frame. The callbacks divide by the line count, which
        // is at least 1 whenever one of them runs.
        if (startGrid(project, num, *output, outline, toProjector, toImage)) {
            for (int line = 0; line < lines; ++line) {
                if (perLine >= 1)
                    drawLine(*output, *toProjector, *toImage, line);
                sleep(1);
            }
        }
        output->bufferSwapRequest();
    });
}

void ProjectorPreview::previewRectangularGridSubdivided(
    int num, int columns, int rows, bool outline, bool allWhite)
{
    // Rows are the outer lines and columns the cells within one. The callback's c is therefore the
    // row, counted from 0, while i below is the column, counted from 1.
    previewGrid(num, outline, rows, columns,
        [&](RemoteProjector& output, const math::Interpolation& toProjector,
            const math::Interpolation& toImage, int c) {
            const auto line = [&](const Avec2<double>& a, const Avec2<double>& b, int r, int g, int bl) {
                drawMappedLine(project, num, output, a, b, r, g, bl);
            };
            for (int i = 1; i <= columns; ++i) {
                const Avec2<double> p00(static_cast<double>(i - 1) / columns, static_cast<double>(c) / rows);
                const Avec2<double> p10(static_cast<double>(i) / columns, static_cast<double>(c) / rows);
                const Avec2<double> p11(static_cast<double>(i) / columns, static_cast<double>(c + 1) / rows);
                const Avec2<double> p01(
                    static_cast<double>(i - 1) / columns, static_cast<double>(c + 1) / rows);
                const bool v00 = roundTrips(toProjector, toImage, p00);
                const bool v10 = roundTrips(toProjector, toImage, p10);
                const bool v11 = roundTrips(toProjector, toImage, p11);
                const bool v01 = roundTrips(toProjector, toImage, p01);
                // White mode draws all four edges of the cell and does not consult the round
                // trips, so inner edges are sent twice, once from each neighbour.
                if (allWhite) {
                    line(p00, p10, 255, 255, 255);
                    line(p00, p01, 255, 255, 255);
                    line(p10, p11, 255, 255, 255);
                    line(p01, p11, 255, 255, 255);
                    continue;
                }
                int r, g, b;
                // A coloured cell draws just its top and left edges, because its neighbours supply
                // the other two. An edge needs both of its ends to survive the round trip.
                if (v00 && v10) {
                    edgeColour(c, true, r, g, b);
                    line(p00, p10, r, g, b);
                }
                if (v00 && v01) {
                    // Since i starts at 1, i - 1 is the number of the left edge, and the first
                    // column gets index 0 with the green border colour.
                    edgeColour(i - 1, false, r, g, b);
                    line(p00, p01, r, g, b);
                }
                // The last column and the last row have no neighbour to draw their outer edges, so
                // they close the grid here, in white and not in the graded colours.
                if (i == columns && v10 && v11)
                    line(p10, p11, 255, 255, 255);
                if (c == rows - 1 && v01 && v11)
                    line(p01, p11, 255, 255, 255);
            }
        });
}

void ProjectorPreview::previewPolarGridSubdivided(
    int num, int sectors, int rings, bool outline, bool allWhite)
{
    previewGrid(num, outline, rings, sectors,
        [&](RemoteProjector& output, const math::Interpolation& toProjector,
            const math::Interpolation& toImage, int ring) {
            const Avec2<double> centre(0.5, 0.5);
            // Rings run from the outside in: with 5 rings, ring 0 spans radius 0.5 to 0.4 and ring
            // 4 ends in the centre. The leading 0.5 makes the whole expression double, so ring /
            // rings is not cut to an integer.
            const double radius = 0.5 - 0.5 * ring / rings;
            const double inner = 0.5 - 0.5 * (ring + 1) / rings;
            for (int i = 0; i < sectors; ++i) {
                const double theta = 2.0 * math::kPi * i / sectors;
                const double thetaNext = 2.0 * math::kPi * (i + 1) / sectors;
                const Avec2<double> a(0.5 + radius * std::sin(theta), 0.5 - radius * std::cos(theta));
                const Avec2<double> b(0.5 + radius * std::sin(thetaNext), 0.5 - radius * std::cos(thetaNext));
                const Avec2<double> c(0.5 + inner * std::sin(theta), 0.5 - inner * std::cos(theta));
                const bool va = roundTrips(toProjector, toImage, a);
                const bool vb = roundTrips(toProjector, toImage, b);
                const bool vc = roundTrips(toProjector, toImage, c);
                const auto arc = [&](int r, int g, int bl) {
                    // The arc function takes degrees while the corner points above are computed in
                    // radians, so both angles are converted here.
                    drawMappedArc(project, num, output, centre, static_cast<float>(radius),
                        static_cast<float>(math::radToDeg(theta)),
                        static_cast<float>(math::radToDeg(thetaNext)), r, g, bl);
                };
                if (allWhite) {
                    arc(255, 255, 255);
                    drawMappedLine(project, num, output, a, c, 255, 255, 255);
                    continue;
                }
                // A ring cell draws its outer arc and its starting spoke; the next ring and the
                // next sector supply the other sides. Only the two ends of the arc are tested, not
                // the points between them.
                if (va && vb) {
                    const int grey = ringGrey(ring);
                    arc(grey, grey, grey);
                }
                if (va && vc) {
                    int r, g, bl;
                    sectorColour(i, r, g, bl);
                    drawMappedLine(project, num, output, a, c, r, g, bl);
                }
            }
        });
}

void ProjectorPreview::preview3d(int num, bool warp, bool withPosition, int columns, int rows)
{
    previewCamera(num, warp, false, withPosition, columns, rows);
}

void ProjectorPreview::previewPM(int num, bool warp, int columns, int rows)
{
    // The lens-model view always includes the device position; the view camera leaves that choice
    // to its caller.
    previewCamera(num, warp, true, true, columns, rows);
}

void ProjectorPreview::previewCamera(
    int num, bool warp, bool physical, bool withPosition, int columns, int rows)
{
    if (!project)
        return;
    quietly([&] {
        // Position, orientation and frustum edges in the output's order, left and bottom negated.
        float camera[10];
        // Both records are brought into one array so that the camera calls below need not know the
        // source. Bank of the device record and roll of the view record share the sixth place.
        if (physical) {
            const PhysicalDeviceData d = project->getPhysicalDeviceData(num, true);
            const float values[10] = { d.pos_x, d.pos_y, d.pos_z, d.heading, d.pitch, d.bank, -d.left,
                d.right, -d.bottom, d.top };
            std::copy(std::begin(values), std::end(values), camera);
        } else {
            // Without position the first three values are zero, and the shorter setCamera call
            // further down is used.
            const ViewData v = project->getViewData(num);
            const float values[10] = { withPosition ? v.x : 0.0f, withPosition ? v.y : 0.0f,
                withPosition ? v.z : 0.0f, v.heading, v.pitch, v.roll, -v.left, v.right, -v.bottom, v.top };
            std::copy(std::begin(values), std::end(values), camera);
        }
        const auto output = outputOf(num);
        if (!output)
            return;
        output->connect();
        output->switchMode(0);
        sleep(100);
        output->clear(0, 0, 0);
        if (withPosition)
            output->setCamera(camera[0], camera[1], camera[2], camera[3], camera[4], camera[5], camera[6],
                camera[7], camera[8], camera[9], 1.0f, 100000.0f);
        else
            output->setCamera(camera[0], camera[1], camera[2], camera[3], camera[4], camera[5], camera[6],
                camera[7], camera[8], camera[9]);

        // Mode 2 shows the view without a warp grid. Mode 3 is chosen only after a grid has been
        // sent, so a missing warp function falls back to 2.
        int mode = 2;
        if (warp) {
            // The product is formed in long long so that large counts cannot overflow. 180 x 90 is
            // 16200 and becomes 90 x 90, while 300 x 20 is 6000 and stays as it is.
            if (static_cast<long long>(columns) * rows > 8100) {
                columns = std::min(columns, 90);
                rows = std::min(rows, 90);
            }
            const math::Interpolation* function = physical ? project->getTransformationProjToIdeal(num)
                                                           : project->getTransformationProjToCam(num);
            if (function) {
                std::vector<Avec2<double>> uv;
                std::vector<Avec2<double>> xy;
                WarpingGenerator::generateUVWarpingBasic(
                    columns, rows, 0, function, uv, xy, Avec2<double>(0, 0), Avec2<double>(1, 1));
                // The reduced counts must be the ones used both for generating and for sending, or
                // the point lists would not match the announced size.
                output->send2dWarping(uv, xy, columns, rows);
                sleep(100);
                mode = 3;
            } else {
                qCWarning(lcOutput).noquote()
                    << QStringLiteral("Projector %1 has no %2 warp function; the preview sends no warp grid")
                           .arg(num)
                           .arg(physical ? QStringLiteral("projector-to-lens")
                                         : QStringLiteral("projector-to-camera"));
            }
        }
        output->switchMode(mode);
        output->bufferSwapRequest();
    });
}

void ProjectorPreview::onProjectChanged()
{
    // With autoUpdate off a change is dropped entirely: upToDate keeps its value and no redraw is
    // scheduled. The flag has to be cleared before the timer fires, since updatePreview returns at
    // once while it is set.
    if (project && autoUpdate) {
        upToDate = false;
        timer->start();
    }
}

void ProjectorPreview::updatePreview()
{
    if (upToDate)
        return;
    if (!project)
        return;
    // The project is tested again in each round because the QPointer becomes null if the project
    // is destroyed, and its projector count is read anew.
    for (int i = 0; project && i < static_cast<int>(project->projectors.size()); ++i) {
        const int num = project->getProjectorDataAt(i).num;
        switch (mode) {
        case 0:
            previewRectangularGridSubdivided(num, columns, rows, false, false);
            break;
        case 1:
            // In the polar grid, columns serve as the number of sectors and rows as the number of
            // rings.
            previewPolarGridSubdivided(num, columns, rows, false, false);
            break;
        case 2:
            // The 15 and 10 have no effect here, because previewCamera uses the grid size only
            // with warp on.
            preview3d(num, false, false, 15, 10);
            break;
        case 3:
            preview3d(num, true, false, columns, rows);
            break;
        case 4:
            previewPM(num, false, 15, 10);
            break;
        case 5:
            previewPM(num, true, columns, rows);
            break;
        default:
            break;
        }
    }
    // The flag is set even if an output failed or the mode shows nothing, so neither case is
    // retried before the next change.
    upToDate = true;
}

void drawOutline(SorelProject* project, RemoteProjector& output)
{
    // The project serves only for this test; the frame itself depends on the output's size alone.
    if (!project)
        return;
    output.drawRectangleRGB(0, 0, output.getWidth(), 1, 255, 0, 0);
    output.drawRectangleRGB(0, 0, 1, output.getHeight(), 0, 255, 0);
    output.drawRectangleRGB(0, output.getHeight() - 1, output.getWidth(), 1, 128, 128, 255);
    output.drawRectangleRGB(output.getWidth() - 1, 0, 1, output.getHeight(), 128, 128, 255);
}

void drawMappedLine(SorelProject* project, int num, RemoteProjector& output, Avec2<double> p0,
    Avec2<double> p1, int r, int g, int b)
{
    const math::Interpolation* toProjector = imageToProjector(project, num);
    if (!toProjector)
        return;
    const int n = segmentCount(*toProjector, output, p0, p1);
    // Points are interpolated in image space and mapped one by one, so a straight image line
    // follows the bend of the warp instead of joining its two mapped ends directly.
    drawMappedPath(
        *toProjector, output, n, [&](double f) { return lerp(p0, p1, f); }, r, g, b);
}

void drawMappedArc(SorelProject* project, int num, RemoteProjector& output, Avec2<double> centre,
    float radius, float startAngle, float endAngle, int r, int g, int b)
{
    const math::Interpolation* toProjector = imageToProjector(project, num);
    if (!toProjector)
        return;
    // The count depends on the distance between the two mapped ends, so arcs should be short: a
    // full circle has a chord of about 0 and would become a single segment. The polar grid
    // therefore asks for one arc per sector.
    const int n = segmentCount(
        *toProjector, output, arcPoint(centre, radius, startAngle), arcPoint(centre, radius, endAngle));
    drawMappedPath(
        *toProjector, output, n,
        [&](double f) { return arcPoint(centre, radius, startAngle * (1.0 - f) + endAngle * f); }, r, g, b);
}
