/*
 * Checks the polar picture that Blending makes of six cube faces, both whole (transformImage) and
 * as a rotated rectangular piece (cutCubePolar). Some tests compare every pixel with a second
 * implementation, a Python script: the fixture writes the faces as raw files, runs the script and
 * reads its picture back. These tests are skipped without Python; the others work out single
 * pixels, directions or regions by hand and need no script. The remaining tests cover threads,
 * progress, cancelling and sizes that cannot be made. The faces travel as an array whose positions
 * follow the script's order: front, right, back, left, top, bottom.
 */
#include "apps/plover/CubeMaps.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QThreadPool>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

using Blending::CubeFace;

namespace {

// Both sizes are odd, so the middle pixel's centre lies exactly on the picture's centre: (48 +
// 0.5) / 97 = 0.5 and (30 + 0.5) / 61 = 0.5. They also differ, so swapped axes would show.
constexpr int kWidth = 97;
constexpr int kHeight = 61;
// The elevation at the rim in radians, -45 degrees. The script's cut mode turns it into the factor
// rim - pi/2 = -2.356, the constant its transform mode uses, so that cuts and whole pictures share
// one geometry.
constexpr double kRim = -0.7853981633974483;
// Opaque white, the value of a pixel that no face covers.
constexpr QRgb kWhite = 0xffffffffu;

// The polar picture of cube faces from the formulas alone, with nothing but Python's standard library.
// Pictures travel as raw files: width and height as two little-endian 32-bit words, then one
// little-endian 32-bit ARGB word per pixel, row after row; an empty file is a missing face.
const char* const kReference = R"PY(
import math, struct, sys

def read(path):
    data = open(path, 'rb').read()
    if not data:
        return None
    w, h = struct.unpack_from('<II', data, 0)
    return (w, h, struct.unpack_from('<%dI' % (w * h), data, 8))

def write(path, w, h, pixels):
    with open(path, 'wb') as out:
        out.write(struct.pack('<II', w, h))
        out.write(struct.pack('<%dI' % len(pixels), *pixels))

def direction(a, b, factor):
    r = math.sqrt(a * a + b * b)
    if r > 0.5:
        return None
    phi = math.atan2(b, a)
    if phi < 0:
        phi += 2 * math.pi
    e = math.pi / 2 + 2 * r * factor
    return (math.cos(phi) * math.cos(e), math.sin(phi) * math.cos(e), math.sin(e))

FRONT, RIGHT, BACK, LEFT, TOP, BOTTOM = range(6)

def lookup(faces, f, s, h):
    af, as_, ah = abs(f), abs(s), abs(h)
    if af >= ah and af >= as_ and f > 0 and faces[FRONT]:
        return FRONT, 0.5 + 0.5 * s / f, 0.5 - 0.5 * h / f
    if af <= as_ and ah <= as_ and s > 0 and faces[RIGHT]:
        return RIGHT, 0.5 - 0.5 * f / s, 0.5 - 0.5 * h / s
    if af >= ah and af >= as_ and f < 0 and faces[BACK]:
        return BACK, 0.5 + 0.5 * s / f, 0.5 + 0.5 * h / f
    if af <= as_ and ah <= as_ and s < 0 and faces[LEFT]:
        return LEFT, 0.5 - 0.5 * f / s, 0.5 + 0.5 * h / s
    if ah < as_:
        return None
    if af <= ah and h > 0 and faces[TOP]:
        return TOP, 0.5 + 0.5 * s / h, 0.5 + 0.5 * f / h
    if af <= ah and h < 0 and faces[BOTTOM]:
        return BOTTOM, 0.5 - 0.5 * s / h, 0.5 + 0.5 * f / h
    return None

def nearest(face, u, v):
    w, h, px = face
    return px[int(v * (h - 1)) * w + int(u * (w - 1))]

def bilinear(face, u, v):
    w, h, px = face
    x = u * (w - 1)
    y = v * (h - 1)
    x0 = math.floor(x)
    y0 = math.floor(y)
    fx = x - x0
    fy = y - y0
    def at(c, r):
        # A neighbour past the edge weighs nothing.
        if c >= w or r >= h:
            return 0
        return px[r * w + c]
    p00, p01, p10, p11 = at(x0, y0), at(x0, y0 + 1), at(x0 + 1, y0), at(x0 + 1, y0 + 1)
    out = 0
    for shift in (0, 8, 16, 24):
        ch = lambda p: float((p >> shift) & 255)
        left = int(ch(p00) * (1 - fy) + ch(p01) * fy) & 255
        right = int(ch(p10) * (1 - fy) + ch(p11) * fy) & 255
        out |= (int(left * (1 - fx) + right * fx) & 255) << shift
    return out

args = sys.argv[1:]
mode, w, h, out = args[0], int(args[1]), int(args[2]), args[3]
faces = [read(p) for p in args[4:10]]
rest = args[10:]
pixels = [0xffffffff] * (w * h)
if mode == 'transform':
    factor = -2.356194490192345
    sample = nearest
else:
    px_, py_, rot, ex, ey, rim = (float(v) for v in rest[:6])
    sample = bilinear if int(rest[6]) else nearest
    factor = rim - math.pi / 2
    # The cutting rectangle's transform as the 2D transform composes it: R (scale 1), then pos - R pivot.
    rad = rot / 180.0 * math.pi
    c, s = math.cos(rad), math.sin(rad)
    a00, a01, a10, a11 = c * 1.0, -s * 1.0, s * 1.0, c * 1.0
    t0 = px_ - (a00 * (ex / 2) + a01 * (ey / 2))
    t1 = py_ - (a10 * (ex / 2) + a11 * (ey / 2))
for i in range(h):
    for j in range(w):
        if mode == 'transform':
            a = (i + 0.5) / h - 0.5
            b = (j + 0.5) / w - 0.5
        else:
            qx = (j + 0.5) / w * ex
            qy = (i + 0.5) / h * ey
            b = a00 * qx + a01 * qy + t0 - 0.5
            a = a10 * qx + a11 * qy + t1 - 0.5
        d = direction(a, b, factor)
        if d is None:
            continue
        hit = lookup(faces, *d)
        if hit is None:
            continue
        pixels[i * w + j] = sample(faces[hit[0]], hit[1], hit[2])
write(out, w, h, pixels)
)PY";

// Packs an image in the script's raw format. A null image becomes an empty array, which the script
// reads as a missing face.
QByteArray rawOf(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Two header words and one word per pixel: a 41 x 37 face takes 8 + 4 * 1517 = 6076 bytes. The
    // array starts uninitialised because the writes below fill every byte.
    QByteArray bytes(8 + 4 * argb.width() * argb.height(), Qt::Uninitialized);
    uchar* out = reinterpret_cast<uchar*>(bytes.data());
    qToLittleEndian<quint32>(quint32(argb.width()), out);
    qToLittleEndian<quint32>(quint32(argb.height()), out + 4);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            qToLittleEndian<quint32>(argb.pixel(x, y), out + 8 + 4 * (y * argb.width() + x));
    return bytes;
}

// The inverse of rawOf for the script's answer. Input without a full header, or whose length does
// not match its header, gives a null image, which expectSamePixels reports as a failure.
QImage imageOfRaw(const QByteArray& bytes)
{
    if (bytes.size() < 8)
        return QImage();
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    const int w = int(qFromLittleEndian<quint32>(in));
    const int h = int(qFromLittleEndian<quint32>(in + 4));
    // A 97 x 61 picture has to be exactly 8 + 4 * 5917 = 23676 bytes; a file cut short is refused
    // before its pixels are read.
    if (bytes.size() != 8 + 4 * w * h)
        return QImage();
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qFromLittleEndian<quint32>(in + 8 + 4 * (y * w + x)));
    return image;
}

QImage solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Every pixel its own colour and alpha, so a pixel off by one in any direction or channel shows.
QImage gradient(int w, int h)
{
    // Width and height must be at least 2, as the colour steps divide by w - 1 and h - 1. Alpha
    // runs from 96 to 255, so no pixel is fully transparent.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                qRgba((x * 255) / (w - 1), (y * 255) / (h - 1), (x * 37 + y * 91) % 256,
                    96 + (x + 3 * y) % 160));
    return image;
}

// Six faces of different sizes and colours, face `graded` a gradient; faces in `missing` are null.
std::array<QImage, 6> faceSet(int graded, std::vector<CubeFace> missing = {})
{
    const QRgb colours[6] = { qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(200, 200, 30),
        qRgb(30, 200, 200), qRgb(200, 30, 200) };
    // No number occurs twice, so exchanging two faces, or the width and height of one, changes
    // which pixels are read. All are odd, which gives each face a true centre pixel.
    const int sizes[6][2] = { { 41, 37 }, { 23, 29 }, { 17, 19 }, { 31, 13 }, { 53, 47 }, { 11, 43 } };
    std::array<QImage, 6> faces;
    for (int k = 0; k < 6; ++k)
        faces[k]
            = k == graded ? gradient(sizes[k][0], sizes[k][1]) : solid(sizes[k][0], sizes[k][1], colours[k]);
    // Faces are removed last, so one that is both graded and missing ends up null.
    for (CubeFace face : missing)
        faces[int(face)] = QImage();
    return faces;
}

QImage transformOf(
    const std::array<QImage, 6>& f, int w = kWidth, int h = kHeight, const Blending::CubeMapRun& run = {})
{
    return Blending::transformImage(0, 0, w, h, f[0], f[1], f[2], f[3], f[4], f[5], run);
}

// One piece to cut from the polar picture, in units where the whole picture is 1 x 1. The point
// (x, y) is where the rectangle's centre lands and rotation is in degrees about it: the script
// maps a point q of the rectangle to R * (q - extent / 2) + (x, y).
struct Cut
{
    double x, y, rotation, extentX, extentY;
    // Zero takes the nearest pixel, anything else blends four; the value also goes to the script
    // as a number.
    int bilinear;
};

// The rim is fixed at kRim, so a cut can be compared with transformOf as well as with the script.
QImage cutOf(const std::array<QImage, 6>& f, const Cut& c, int w = kWidth, int h = kHeight,
    const Blending::CubeMapRun& run = {})
{
    return Blending::cutCubePolar(f[0], f[1], f[2], f[3], f[4], f[5], c.x, c.y, c.rotation, c.extentX,
        c.extentY, kRim, w, h, c.bilinear, run);
}

// Gives each test its own folder, because the files exchanged with the script have fixed names. A
// second call of reference() in the same test overwrites those of the first.
class CubeMapTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }

    // The reference's picture for the faces; null on any failure (reported).
    QImage reference(const std::array<QImage, 6>& faces, const QStringList& modeArgs)
    {
        // The script reads its arguments by position: mode, width, height, output path, six face
        // paths, then the values of the mode. The size is always kWidth x kHeight, so a picture
        // compared with the result must be made at that size.
        QStringList args { modeArgs[0], QString::number(kWidth), QString::number(kHeight),
            QDir(folder).filePath(QStringLiteral("out.raw")) };
        for (int k = 0; k < 6; ++k) {
            const QString path = QDir(folder).filePath(QStringLiteral("face%1.raw").arg(k));
            // The file object lives for one pass of the loop; its destructor flushes and closes
            // the file, so the faces are complete on disk before the script starts.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(rawOf(faces[k]));
            args << path;
        }
        args << modeArgs.mid(1);
        // Starts at a value other than success, so a run that never sets it fails the check below.
        int exitCode = -1;
        QString errors;
        runPython(QString::fromUtf8(kReference), args, &exitCode, &errors);
        EXPECT_EQ(exitCode, 0) << errors.toStdString();
        QFile out(args[3]);
        if (!out.open(QIODevice::ReadOnly))
            return QImage();
        return imageOfRaw(out.readAll());
    }

    static QStringList cutArgs(const Cut& c)
    {
        // Seventeen significant digits bring a double back unchanged, so the script computes with
        // the same values as the C++ code. Fewer could move a sample to a neighbouring pixel.
        const auto text = [](double v) { return QString::number(v, 'g', 17); };
        return { QStringLiteral("cut"), text(c.x), text(c.y), text(c.rotation), text(c.extentX),
            text(c.extentY), text(kRim), QString::number(c.bilinear) };
    }

    static void expectSamePixels(const QImage& ours, const QImage& theirs, const std::string& what)
    {
        // Null pictures and unequal sizes end the comparison here, before pixels are read at
        // positions that may not exist. The assertions leave this helper only; the calling test
        // goes on to its next case.
        ASSERT_FALSE(ours.isNull()) << what;
        ASSERT_FALSE(theirs.isNull()) << what;
        ASSERT_EQ(ours.size(), theirs.size()) << what;
        EXPECT_EQ(ours.format(), QImage::Format_ARGB32) << what;
        // Counts every differing pixel but prints just the first three, so a wholly wrong picture
        // does not flood the log.
        int differing = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                if (ours.pixel(x, y) != theirs.pixel(x, y) && differing++ < 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") " << std::hex
                                  << ours.pixel(x, y) << " instead of " << theirs.pixel(x, y);
        EXPECT_EQ(differing, 0) << what;
    }

    // How many pixels have the colour.
    static int countOf(const QImage& image, QRgb colour)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour ? 1 : 0;
        return n;
    }

    QString folder;
};

} // namespace

TEST_F(CubeMapTest, TransformImageEqualsTheReferenceWithEachFaceGraded)
{
    if (pythonProgram().isEmpty())
        GTEST_SKIP() << "no python3";
    // A solid face only proves that the right face was chosen. The gradient moves through all six,
    // so each one also has its sampled position and its channels compared.
    for (int graded = 0; graded < 6; ++graded) {
        const std::array<QImage, 6> faces = faceSet(graded);
        const QImage ours = transformOf(faces);
        expectSamePixels(
            ours, reference(faces, { QStringLiteral("transform") }), "graded face " + std::to_string(graded));
        // Every face shows somewhere, and the corners stay white.
        EXPECT_EQ(ours.pixel(0, 0), kWhite);
        // Here a = 60.5 / 61 - 0.5 = 0.492 and b = 96.5 / 97 - 0.5 = 0.495, so r is about 0.70,
        // past the 0.5 at which the picture ends.
        EXPECT_EQ(ours.pixel(kWidth - 1, kHeight - 1), kWhite);
    }
}

TEST_F(CubeMapTest, MissingFacesPassTheLookupOnToTheNextFaceOrLeaveWhite)
{
    if (pythonProgram().isEmpty())
        GTEST_SKIP() << "no python3";
    // In the script a face is tried only where its axis is the largest. A missing face can
    // therefore hand a direction on only where two axes tie; elsewhere the pixel stays white.
    const std::vector<std::vector<CubeFace>> cases {
        { CubeFace::Right, CubeFace::Bottom },
        { CubeFace::Front, CubeFace::Top },
        { CubeFace::Back, CubeFace::Left, CubeFace::Top, CubeFace::Bottom },
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::array<QImage, 6> faces = faceSet(int(c) + 1, cases[c]);
        const QImage ours = transformOf(faces);
        expectSamePixels(
            ours, reference(faces, { QStringLiteral("transform") }), "case " + std::to_string(c));
        // The same set with all six faces loaded is white only where the picture ends, so a higher
        // count shows that the gaps were left white.
        EXPECT_GT(countOf(ours, kWhite), countOf(transformOf(faceSet(int(c) + 1)), kWhite)) << c;
    }
}

TEST_F(CubeMapTest, CutPiecesEqualTheReferenceNearestAndBilinear)
{
    if (pythonProgram().isEmpty())
        GTEST_SKIP() << "no python3";
    // The first two cuts take the whole picture, the next two one turned piece, each with both
    // samplings. The last two add a negative angle and one beyond 180 degrees.
    const std::vector<Cut> cuts {
        { 0.5, 0.5, 0, 1, 1, 0 },
        { 0.5, 0.5, 0, 1, 1, 1 },
        { 0.45, 0.58, 30, 0.6, 0.4, 0 },
        { 0.45, 0.58, 30, 0.6, 0.4, 1 },
        { 0.3, 0.35, -115.5, 0.25, 0.5, 1 },
        { 0.62, 0.71, 200, 0.33, 0.21, 1 },
    };
    // Each pair of face set and cut starts the script once, 18 runs in all; three graded faces
    // keep that number down.
    for (int graded : { 0, 4, 5 }) {
        const std::array<QImage, 6> faces = faceSet(graded);
        for (const Cut& cut : cuts) {
            const std::string what = "graded " + std::to_string(graded) + ", cut at (" + std::to_string(cut.x)
                + ", " + std::to_string(cut.y) + ") rotated " + std::to_string(cut.rotation) + ", bilinear "
                + std::to_string(cut.bilinear);
            expectSamePixels(cutOf(faces, cut), reference(faces, cutArgs(cut)), what);
        }
    }
}

TEST_F(CubeMapTest, BilinearOnACentreIsThatPixelAndBetweenTwoIsTheirTruncatedMean)
{
    // A 2 x 1 bottom face seen from straight below: u = 0.5 falls midway between its two pixels.
    std::array<QImage, 6> faces;
    // With only this face loaded, the centre can take its colour from nowhere else. For 3 x 3
    // pixels u = 0.5 gives 0.5 * 2 = 1, exactly the middle column, and v the middle row.
    faces[int(CubeFace::Top)] = QImage(3, 3, QImage::Format_ARGB32);
    faces[int(CubeFace::Top)].fill(qRgba(10, 20, 30, 40));
    faces[int(CubeFace::Top)].setPixel(1, 1, qRgba(11, 100, 201, 255));
    // The centre pixel of an odd picture looks straight up at u = v = 0.5: the top face's centre.
    const QImage nearest = cutOf(faces, { 0.5, 0.5, 0, 1, 1, 0 }, 5, 5);
    EXPECT_EQ(nearest.pixel(2, 2), qRgba(11, 100, 201, 255));
    // Both fractions are zero here, so the neighbours weigh nothing and blending must return the
    // pixel unchanged, alpha included.
    const QImage blended = cutOf(faces, { 0.5, 0.5, 0, 1, 1, 1 }, 5, 5);
    EXPECT_EQ(blended.pixel(2, 2), qRgba(11, 100, 201, 255));

    // Now 0.5 * 1 = 0.5 falls between the pixels in both directions. The two rows are alike, so
    // only the columns mix: 255 becomes 127.5 and is cut to 127, 101 becomes 50 and 3 becomes 1.
    faces[int(CubeFace::Top)] = QImage(2, 2, QImage::Format_ARGB32);
    faces[int(CubeFace::Top)].setPixel(0, 0, qRgba(0, 0, 0, 0));
    faces[int(CubeFace::Top)].setPixel(1, 0, qRgba(255, 101, 3, 255));
    faces[int(CubeFace::Top)].setPixel(0, 1, qRgba(0, 0, 0, 0));
    faces[int(CubeFace::Top)].setPixel(1, 1, qRgba(255, 101, 3, 255));
    // x = 0.5 between the columns: each channel half of the right one, truncated.
    EXPECT_EQ(cutOf(faces, { 0.5, 0.5, 0, 1, 1, 1 }, 5, 5).pixel(2, 2), qRgba(127, 50, 1, 127));
}

TEST_F(CubeMapTest, TheCentreLooksStraightUpAndStaysWhiteWithoutATopFace)
{
    std::array<QImage, 6> faces = faceSet(int(CubeFace::Top));
    // This refers to the array's element, not to a copy, so it must be read before that face is
    // cleared below.
    const QImage& top = faces[int(CubeFace::Top)];
    const QImage picture = transformOf(faces);
    // At the centre r = 0, the elevation is 90 degrees and u = v = 0.5. A face 53 pixels wide is
    // then read at column 0.5 * 52 = 26, which is (53 - 1) / 2.
    EXPECT_EQ(
        picture.pixel(kWidth / 2, kHeight / 2), top.pixel((top.width() - 1) / 2, (top.height() - 1) / 2));
    faces[int(CubeFace::Top)] = QImage();
    EXPECT_EQ(transformOf(faces).pixel(kWidth / 2, kHeight / 2), kWhite);
}

TEST_F(CubeMapTest, OutsideTheInscribedEllipseEveryPixelStaysOpaqueWhite)
{
    const QImage picture = transformOf(faceSet(0));
    int outside = 0;
    for (int i = 0; i < kHeight; ++i)
        for (int j = 0; j < kWidth; ++j) {
            const double a = (i + 0.5) / kHeight - 0.5;
            const double b = (j + 0.5) / kWidth - 0.5;
            // Pixels within 1e-9 of the rim are left unchecked, since rounding may put them on
            // either side. The distance is measured in picture fractions, which makes the circle
            // an ellipse in pixels.
            if (std::sqrt(a * a + b * b) > 0.5 + 1e-9) {
                ++outside;
                ASSERT_EQ(picture.pixel(j, i), kWhite) << j << ", " << i;
            } else if (std::sqrt(a * a + b * b) < 0.5 - 1e-9) {
                // Six loaded faces leave nothing white inside.
                ASSERT_NE(picture.pixel(j, i), kWhite) << j << ", " << i;
            }
        }
    // Guards against a loop that checked next to nothing: the area outside is 1 - pi/4, about 21.5
    // percent or 1270 of 5917 pixels, and the limit is 1183.
    EXPECT_GT(outside, kWidth * kHeight / 5);
}

TEST_F(CubeMapTest, OnTheRimAzimuthZeroMeetsTheFrontsLowerEdgeAndFortyFiveDegreesTheBottom)
{
    // One bit per face, all six set, so no lookup is passed on because a face is missing.
    const Blending::CubeFaceSet all = 0x3f;
    const double e = kRim;
    // The direction is (0.707, 0, -0.707): forward and down tie, and the front face is to win. Its
    // v = 0.5 - 0.5 * (-0.707 / 0.707) = 1 is the lower edge.
    Blending::CubeFaceHit hit = Blending::lookupCubeFace(all, std::cos(0.0) * std::cos(e), 0.0, std::sin(e));
    EXPECT_EQ(hit.face, CubeFace::Front);
    EXPECT_NEAR(hit.v, 1.0, 1e-12);
    EXPECT_NEAR(hit.u, 0.5, 1e-12);
    // At 45 degrees of azimuth the forward and sideways parts shrink to 0.707 * 0.707 = 0.5 each
    // while the height stays -0.707, so down is the largest axis.
    const double phi = 0.7853981633974483;
    hit = Blending::lookupCubeFace(
        all, std::cos(phi) * std::cos(e), std::sin(phi) * std::cos(e), std::sin(e));
    EXPECT_EQ(hit.face, CubeFace::Bottom);
}

TEST_F(CubeMapTest, OnlyAFrontFaceFillsTheWedgeBelowTheCentre)
{
    std::array<QImage, 6> faces;
    faces[int(CubeFace::Front)] = solid(8, 8, qRgb(1, 2, 3));
    // A square picture keeps the ellipse a circle, so angles and distances can be checked
    // directly.
    const QImage picture = transformOf(faces, 121, 121);
    int coloured = 0;
    for (int i = 0; i < 121; ++i)
        for (int j = 0; j < 121; ++j) {
            const double a = (i + 0.5) / 121 - 0.5;
            const double b = (j + 0.5) / 121 - 0.5;
            const double r = std::sqrt(a * a + b * b);
            const bool shown = picture.pixel(j, i) != kWhite;
            coloured += shown ? 1 : 0;
            if (shown) {
                // Below the centre, within 45 degrees of straight down, at an elevation of 45 degrees or
                // less.
                EXPECT_GT(a, 0) << j << ", " << i;
                EXPECT_LE(std::abs(b), a + 1e-12) << j << ", " << i;
                // The elevation is 90 - 270 * r degrees and reaches 45 at r = 1/6. Closer to the
                // centre the upward part is larger than the forward one, and those directions
                // belong to the missing top face.
                EXPECT_GE(r, 1.0 / 6 - 1e-12) << j << ", " << i;
                EXPECT_EQ(picture.pixel(j, i), qRgb(1, 2, 3));
            }
            // Well inside the wedge: straight below the centre, toward the rim.
            if (std::abs(b) < 0.2 * a && r > 0.3 && r < 0.49) {
                // At r = 0.49 the elevation is 90 - 132.3 = -42.3 degrees. The forward part, at
                // least 0.98 * 0.74 = 0.725, still exceeds the downward 0.673, so the front face
                // must show.
                EXPECT_TRUE(shown) << j << ", " << i;
            }
        }
    // The checks for shown pixels would all pass on an empty picture; this one would not.
    EXPECT_GT(coloured, 500);
}

TEST_F(CubeMapTest, AWholeCutAtTheCentreIsTheWholePolarPicture)
{
    const std::array<QImage, 6> faces = faceSet(int(CubeFace::Bottom));
    // Centred, unturned and of extent 1, the cut maps each pixel to itself, and kRim gives the
    // same factor. Sampling is nearest because that is what the whole picture uses.
    expectSamePixels(cutOf(faces, { 0.5, 0.5, 0, 1, 1, 0 }, 64, 48), transformOf(faces, 64, 48), "whole cut");
}

TEST_F(CubeMapTest, TheResultDoesNotDependOnTheThreadCount)
{
    const std::array<QImage, 6> faces = faceSet(0);
    Blending::CubeMapRun one;
    // One picture is limited to a single thread and the other uses the default run; both must
    // agree in every pixel.
    one.maxThreads = 1;
    const QImage single = transformOf(faces, 301, 203, one);
    expectSamePixels(transformOf(faces, 301, 203), single, "transform");
    const Cut cut { 0.4, 0.6, 17, 0.5, 0.3, 1 };
    expectSamePixels(cutOf(faces, cut, 301, 203), cutOf(faces, cut, 301, 203, one), "cut");
}

TEST_F(CubeMapTest, ProgressCountsEveryRowOnceAndCancelGivesNoPicture)
{
    const std::array<QImage, 6> faces = faceSet(0);
    // The callback may run on several worker threads at once, so the list is guarded.
    std::mutex lock;
    std::vector<std::size_t> reports;
    Blending::CubeMapRun run;
    run.progress = [&](std::size_t done, std::size_t total) {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(total, 203u);
        reports.push_back(done);
    };
    ASSERT_FALSE(transformOf(faces, 301, 203, run).isNull());
    ASSERT_FALSE(reports.empty());
    // Reports from different threads may arrive out of order. Sorted, they must end at the 203
    // rows of the picture and hold no count twice.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports.back(), 203u);
    EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end()) << "a count came twice";

    // Cancelled after the first band: the rest is skipped and no picture comes back.
    std::atomic<int> asked { 0 };
    std::atomic<std::size_t> rows { 0 };
    Blending::CubeMapRun cancelled;
    cancelled.maxThreads = 1;
    // The first question gets 0 > 0, false, so work begins; each later one gets true.
    cancelled.cancelled = [&] { return asked++ > 0; };
    cancelled.progress = [&](std::size_t done, std::size_t) { rows = done; };
    EXPECT_TRUE(transformOf(faces, 301, 203, cancelled).isNull());
    // Stays 0 if nothing was reported; reaching 203 would mean that the cancel was ignored.
    EXPECT_LT(rows.load(), 203u);
    // Both runs share this counter. Without the reset the cut would be cancelled at its first
    // question.
    asked = 0;
    EXPECT_TRUE(cutOf(faces, { 0.5, 0.5, 0, 1, 1, 1 }, 301, 203, cancelled).isNull());
}

TEST_F(CubeMapTest, APictureTooLargeToAllocateIsNullAndSaysSo)
{
    const std::array<QImage, 6> faces = faceSet(0);
    // Must exist before the call whose message it is to catch.
    MessageCatcher messages;
    // A million squared is 10^12 pixels, about 4 TB at four bytes each, and also more than an int
    // can count.
    EXPECT_TRUE(transformOf(faces, 1000000, 1000000).isNull());
    EXPECT_TRUE(messages.contains("sorel.blending", QStringLiteral("1000000 x 1000000")));
    EXPECT_TRUE(cutOf(faces, { 0.5, 0.5, 0, 1, 1, 1 }, 1000000, 1000000).isNull());
    // A width of zero leaves nothing to draw and gives a null picture too.
    EXPECT_TRUE(cutOf(faces, { 0.5, 0.5, 0, 1, 1, 1 }, 0, 10).isNull());
}
