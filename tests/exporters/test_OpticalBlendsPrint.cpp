/*
 * Checks how the printed masks are painted: halftone cells, punching marks and the projector name.
 * Measurements take one of two routes. Output of print geometry goes through an SVG at 300 dpi,
 * which a Python script then either parses element by element or measures as pixels once librsvg
 * has rasterised it. Simpler questions, such as whether anything was painted, are answered by
 * painting straight onto a QImage and reading pixels. The halftone tests pass the ruling by
 * reference and look at what the call leaves in it, so each call needs a variable set beforehand.
 */
#include "exporters/imagegenerators/OpticalBlends.h"

#include "tests/common/TestUtil.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <functional>

namespace {

// Pixels per millimetre at 300 dpi, about 11.81. A ruling of 1.47 lines per mm therefore gives
// 11.81 / 1.47 = 8.03 pixels per line, which becomes the 8 pixel cell most tests here rely on.
const double kPrintPpm = 300.0 / 25.4;

// Paints into an SVG of w × h pixels at 300 dpi, as the print is made.
void paintSvg(const QString& path, int w, int h, const std::function<void(QPainter&)>& paint)
{
    // The generator is declared before the painter, so the painter is destroyed first and ends its
    // drawing while the device still exists. The SVG is complete once the function returns.
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(QSize(w, h));
    // With a view box equal to the size, one painter unit is one SVG user unit, so the scripts can
    // compare cx, cy and r with pixel coordinates directly.
    generator.setViewBox(QRect(0, 0, w, h));
    generator.setResolution(300);
    QPainter painter(&generator);
    paint(painter);
}

// The SVG rasterised by librsvg at one pixel per painter unit.
bool rasterise(const QString& svg, const QString& png, int w, int h)
{
    QProcess process;
    process.start("rsvg-convert", { "-w", QString::number(w), "-h", QString::number(h), "-o", png, svg });
    // The order matters: a missing converter or a run over 60 seconds makes the wait return false,
    // and the exit code has meaning only after a normal exit.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The mask as it comes back from its 8-bit file, like the print reads it.
cv::Mat_<float> eightBitMask(const cv::Mat_<float>& mask, const QString& path)
{
    cv::Mat grey;
    // The conversion rounds to whole grey levels and saturates, so 0.25 becomes 63.75, is stored
    // as 64 and comes back as 0.251. PNG is lossless, so this rounding is the whole difference
    // between the mask passed in and the one returned.
    mask.convertTo(grey, CV_8U, 255.0);
    cv::imwrite(path.toStdString(), grey);
    cv::Mat_<float> back;
    cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE).convertTo(back, CV_32F, 1.0 / 255.0);
    return back;
}

void expectPython(const QString& script, const QStringList& args)
{
    // Starts as a failure, so a run that never sets the code is not taken for a success. The
    // scripts report through assert, which ends Python with a non-zero code, and their output is
    // attached to the failed expectation.
    int exitCode = -1;
    QString errors;
    const QString out = runPython(script, args, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << out.toStdString() << errors.toStdString();
}

// Every cell of the halftone lets through the share of light that the mask gives it on average.
TEST(OpticalPrint, HalftoneCellsTransmitTheMaskMean)
{
    QTemporaryDir dir;
    const int w = 400, h = 160;
    cv::Mat_<float> ramp(h, w);
    // The ramp is clamped at both ends: column 0 is 0 in all rows and column 399 is 1, while the
    // sine shifts the values between them by up to 0.1 from row to row. The cells thus run from
    // fully black through mixed means to fully white.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            ramp(r, c) = float(std::min(1.0, std::max(0.0, (c - 40.0) / 300.0 + 0.1 * std::sin(r / 9.0))));
    const cv::Mat_<float> mask = eightBitMask(ramp, dir.filePath("mask.png"));
    double lines = 1.47;
    paintSvg(dir.filePath("print.svg"), w, h,
        [&](QPainter& p) { OpticalBlends::applyHalfetoning(mask, p, kPrintPpm, kPrintPpm, lines, 0.0f); });
    EXPECT_EQ(lines, kPrintPpm / 8);
    // Fatal, because the script below would otherwise fail on a missing picture and hide the real
    // cause.
    ASSERT_TRUE(rasterise(dir.filePath("print.svg"), dir.filePath("print.png"), w, h));
    // Compares 20 × 50 cells of 8 × 8 pixels. The mean of the mask must match the mean brightness
    // of the print within 0.03, and an alpha below 255 would mean that the ground does not cover
    // the cell.
    expectPython(R"(
import sys
from PIL import Image
mask = Image.open(sys.argv[1]).convert('L')
prt = Image.open(sys.argv[2]).convert('RGBA')
assert prt.size == mask.size, prt.size
W, H = mask.size
m, p = mask.load(), prt.load()
worst = 0
for i in range(H // 8):
    for j in range(W // 8):
        mean = white = 0.0
        for y in range(i * 8, i * 8 + 8):
            for x in range(j * 8, j * 8 + 8):
                mean += m[x, y] / 255.0
                r, g, b, a = p[x, y]
                assert a == 255, (x, y, a)
                white += (r + g + b) / (3 * 255.0)
        worst = max(worst, abs(mean - white) / 64.0)
assert worst <= 0.03, worst
print(worst)
)",
        { dir.filePath("mask.png"), dir.filePath("print.png") });
}

// Rulings are cut to whole mask pixels per cell; ones finer than a pixel get cells of one pixel.
TEST(OpticalPrint, RulingIsWrittenBackAsUsed)
{
    const cv::Mat_<float> mask(40, 48, 0.3f);
    struct Case
    {
        double requested, used;
    };
    // With 11.81 pixels per mm, 1.47 gives 8.03 pixels and so 8; 80 gives 0.15 and 23.7 gives
    // 0.498, both raised to 1; 0.51 gives 23.16 and so 23. The ruling written back is 11.81
    // divided by that whole number.
    for (const Case& t : { Case { 1.47, 1.4763779527559056 }, Case { 80.0, kPrintPpm },
             Case { 23.7, kPrintPpm }, Case { 0.51, kPrintPpm / 23 } }) {
        QImage image(48, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        double lines = t.requested;
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&image);
            OpticalBlends::applyHalfetoning(mask, p, kPrintPpm, kPrintPpm, lines, 0.5f);
        }
        EXPECT_DOUBLE_EQ(lines, t.used) << t.requested;
        EXPECT_NE(image.pixel(3, 3), QColor(Qt::red).rgb()) << t.requested;
    }
}

// At 0.5 lines per mm or less nothing is painted, not even the black ground.
TEST(OpticalPrint, CoarseRulingPaintsNothing)
{
    const cv::Mat_<float> mask(40, 48, 0.3f);
    for (double requested : { 0.5, 0.2, 0.0, -3.0, std::nan("") }) {
        QImage image(48, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        double lines = requested;
        // Created anew for each value, so the message has to come from this call and not from an
        // earlier round.
        MessageCatcher log;
        {
            QPainter p(&image);
            OpticalBlends::applyHalfetoning(mask, p, kPrintPpm, kPrintPpm, lines, 0.0f);
        }
        // NaN compares unequal to itself, so an unchanged NaN needs its own test.
        EXPECT_TRUE(lines == requested || (std::isnan(lines) && std::isnan(requested)));
        EXPECT_TRUE(log.contains("Value for lines per mm is smaller than 0.5."));
        QImage untouched(48, 40, QImage::Format_RGB32);
        untouched.fill(Qt::red);
        EXPECT_EQ(image, untouched);
    }
}

TEST(OpticalPrint, EmptyMaskPaintsNothing)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    double lines = 1.47;
    {
        QPainter p(&image);
        OpticalBlends::applyHalfetoning(cv::Mat_<float>(), p, kPrintPpm, kPrintPpm, lines, 0.5f);
    }
    // The ruling is still adjusted to whole pixels although there are no cells to paint.
    EXPECT_EQ(lines, kPrintPpm / 8);
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::red).rgb());
}

// 1001 × 1001 pixels in cells of 8: 125 × 125 cells with one dot each; the last pixel strip stays black.
TEST(OpticalPrint, CellsCoverWholeCellsOnly)
{
    QTemporaryDir dir;
    const cv::Mat_<float> mask(1001, 1001, 0.3f);
    double lines = 1.47;
    paintSvg(dir.filePath("cells.svg"), 1001, 1001,
        [&](QPainter& p) { OpticalBlends::applyHalfetoning(mask, p, kPrintPpm, kPrintPpm, lines, 0.0f); });
    QImage image(1001, 1001, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
        QPainter p(&image);
        // Reuses the ruling written back by the first call, so it also shows that an adjusted
        // value leads to 8 pixel cells again. A mask of 1 turns whole cells white: 125 × 8 = 1000,
        // so pixel 999 is the last one inside a cell and 1000 lies in the strip left over.
        OpticalBlends::applyHalfetoning(
            cv::Mat_<float>(1001, 1001, 1.0f), p, kPrintPpm, kPrintPpm, lines, 0.0f);
    }
    EXPECT_EQ(image.pixel(999, 999), QColor(Qt::white).rgb());
    EXPECT_EQ(image.pixel(1000, 500), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixel(500, 1000), QColor(Qt::black).rgb());
    // Dots are expected row by row, so index k splits into row k / 125 and column k % 125. The
    // dot's area is the cell's area times the mask value: 64 × 0.3 = 19.2, a radius of 2.47. The
    // long decimal is 0.3f written out as a double.
    expectPython(R"(
import sys, math, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
dots = [e for e in root.iter() if e.tag.split('}')[-1] in ('circle', 'ellipse')]
radius = lambda e: float(e.get('r') or e.get('rx'))
assert len(dots) == 125 * 125, len(dots)
w = 8.0
rho = math.sqrt(w * w * 0.30000001192092896 / math.pi)
for k, e in enumerate(dots):
    i, j = divmod(k, 125)
    assert abs(float(e.get('cx')) - (j * w + w / 2)) < 0.01, (k, e.attrib)
    assert abs(float(e.get('cy')) - (i * w + w / 2)) < 0.01, (k, e.attrib)
    assert abs(radius(e) - rho) < 0.01, (k, e.attrib)
)",
        { dir.filePath("cells.svg") });
}

// The jitter follows the minimal-standard generator seeded with 1 on every call: four outputs per cell.
TEST(OpticalPrint, JitteredDotsFollowTheSeededGenerator)
{
    QTemporaryDir dir;
    cv::Mat_<float> mask(32, 48, 0.3f);
    mask(cv::Rect(24, 8, 16, 16)).setTo(0.85f); // black dots on white cells
    mask(cv::Rect(0, 0, 8, 8)).setTo(0.0f); // no dot, but still a draw from the generator
    // Two equal files show that no generator state is carried from one call to the next.
    for (int round = 0; round < 2; ++round) {
        double lines = 1.47;
        paintSvg(dir.filePath(QString("jitter%1.svg").arg(round)), 48, 32, [&](QPainter& p) {
            OpticalBlends::applyHalfetoning(mask, p, kPrintPpm, kPrintPpm, lines, 0.8f);
        });
    }
    EXPECT_EQ(fileBytes(dir.filePath("jitter0.svg")), fileBytes(dir.filePath("jitter1.svg")));
    // Recomputes the dots independently. Up to a mean of 0.6 a cell gets a white dot of area a,
    // above it a black dot of the remaining area, so 0.85 gives a radius of 1.75. The shift is at
    // most 0.8 of the gap between dot and cell edge, 1.80 there, which keeps the dot inside its
    // cell. Each shift joins two generator outputs, x before y. The zero cell uses up its four
    // without a dot, leaving 23 of 24; skipping them would displace all later dots.
    expectPython(R"(
import sys, math, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
dots = [e for e in root.iter() if e.tag.split('}')[-1] in ('circle', 'ellipse')]
radius = lambda e: float(e.get('r') or e.get('rx'))
state = 1
def nxt():
    global state
    state = (48271 * state) % 2147483647
    return state
def uniform():
    x1 = nxt(); x2 = nxt()
    return ((x1 - 1) + (x2 - 1) * 2147483646) / 2147483646.0 ** 2
u = 300 / 25.4
w = u / (u / 8)
values = {}
expected = []
for i in range(4):
    for j in range(6):
        v = 0.30000001192092896
        if 3 <= j <= 4 and 1 <= i <= 2: v = 0.8500000238418579
        if i == 0 and j == 0: v = 0.0
        a = w * w * v
        rho = math.sqrt(a / math.pi) if a <= 0.6 * w * w else math.sqrt((w * w - a) / math.pi)
        amp = (w - 2 * rho) * 0.5 * 0.8
        dx = amp * (2 * uniform() - 1)
        dy = amp * (2 * uniform() - 1)
        if rho > 0:
            expected.append((j * w + w / 2 + dx, i * w + w / 2 + dy, rho))
assert len(dots) == len(expected) == 23, (len(dots), len(expected))
for e, (x, y, r) in zip(dots, expected):
    assert abs(float(e.get('cx')) - x) < 0.01, (e.attrib, x, y)
    assert abs(float(e.get('cy')) - y) < 0.01, (e.attrib, x, y)
    assert abs(radius(e) - r) < 0.01, (e.attrib, r)
)",
        { dir.filePath("jitter0.svg") });
}

// Eight marks at the corners and edge midpoints around the centre (an odd width puts the side marks at
// ± (width − 1) / 2), measured on the rasterised print.
TEST(OpticalPrint, PunchingMarksSitOnTheRectangle)
{
    QTemporaryDir dir;
    const int w = 420, h = 300;
    const float radius = float(1.5 * kPrintPpm);
    paintSvg(dir.filePath("marks.svg"), w, h, [&](QPainter& p) {
        // The marks are measured as brightness, so they need a black ground.
        p.fillRect(QRect(0, 0, w, h), Qt::black);
        OpticalBlends::drawPunchingMarks(p, QPoint(210, 150), 301, 200, radius);
    });
    ASSERT_TRUE(rasterise(dir.filePath("marks.svg"), dir.filePath("marks.png"), w, h));
    // Each mark is summed in a window of 51 × 51 pixels, wide enough for a radius of 17.72. The
    // weighted mean gives the centre, with 0.5 added because a pixel's middle lies half a unit in,
    // and the sum is the area, from which the radius follows. The total over the picture must
    // equal the eight sums, so nothing may be painted elsewhere.
    expectPython(R"(
import sys, math
from PIL import Image
img = Image.open(sys.argv[1]).convert('L')
px = img.load()
W, H = img.size
centres = [(210 + dx, 150 + dy) for dy in (-100, 0, 100) for dx in (-150, 0, 150) if (dx, dy) != (0, 0)]
total = sum(px[x, y] for y in range(H) for x in range(W)) / 255.0
found = 0.0
for cx, cy in centres:
    s = sx = sy = 0.0
    for y in range(cy - 25, cy + 26):
        for x in range(cx - 25, cx + 26):
            v = px[x, y] / 255.0
            s += v; sx += v * (x + 0.5); sy += v * (y + 0.5)
    found += s
    assert abs(sx / s - cx) < 0.1 and abs(sy / s - cy) < 0.1, (cx, cy, sx / s, sy / s)
    r = math.sqrt(s / math.pi)
    assert abs(r - 17.72) < 0.3, (cx, cy, r)
assert abs(total - found) < 1e-6, (total, found)
)",
        { dir.filePath("marks.png") });
}

// The name once readable in its box and once mirrored into the box that mirrors it about the centre line.
TEST(OpticalPrint, ProjectorNameFrontAndMirroredBack)
{
    QImage image(400, 320, QImage::Format_RGB32);
    image.fill(Qt::black);
    QTransform before;
    {
        QPainter p(&image);
        before = p.transform();
        OpticalBlends::drawProjectorName(p, image.size(), 30.7, 40.2, "Projector_3");
        // The mirroring must not leak into later drawing, whereas the font and the white pen do
        // stay set on the painter after the call.
        EXPECT_EQ(p.transform(), before);
        EXPECT_EQ(p.font().pixelSize(), 6); // trunc(trunc(320 · 0.125) · 0.15)
        EXPECT_EQ(p.pen().color(), QColor(Qt::white));
    }
    // front box (30, 40, 100, 40), back box mirrored: (270, 40, 100, 40)
    int front = 0, back = 0, elsewhere = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Antialiased edges darker than mid grey are not counted. The back box starts at 400 −
            // 30 − 100 = 270, and the fractions of 30.7 and 40.2 are dropped.
            if (qGray(image.pixel(x, y)) < 128)
                continue;
            if (QRect(30, 40, 100, 40).contains(x, y))
                ++front;
            else if (QRect(270, 40, 100, 40).contains(x, y))
                ++back;
            else
                ++elsewhere;
        }
    EXPECT_GT(front, 20);
    EXPECT_GT(back, 20);
    EXPECT_EQ(elsewhere, 0);
}

} // namespace
