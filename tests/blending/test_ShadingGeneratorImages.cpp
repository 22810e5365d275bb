/*
 * Checks how blend masks become 8-bit images and image files: truncation, rounding, dithering,
 * saturation, channel order and the file type behind each kind number. Files are written to a
 * temporary folder and read back by Python, mostly through Pillow, so that the reader is
 * independent of the writer. Dithering draws from the C library's random generator, so most tests
 * accept both neighbouring bytes, and one seeds the generator and compares every byte with a
 * second implementation. The remaining tests cover folders that cannot be written to.
 */
#include "core/blending/ShadingGeneratorCV.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// A 4 x 2 mask with distinct channels: blue 0, green 0.5, red 1 in the top row, the bottom row dark.
cv::Mat colourMask()
{
    cv::Mat mask(2, 4, CV_32FC3, cv::Scalar(0.0, 0.5, 1.0));
    // row() is a view onto the same pixels, so this darkens the mask itself.
    mask.row(1).setTo(cv::Scalar(0.0, 0.0, 0.0));
    return mask;
}

// Pillow's view of a file: mode, size and the pixels of row 0, as text.
QString pillow(const QString& path)
{
    const QString script
        = QStringLiteral("import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1])\n"
                         "print(im.format, im.mode, im.size[0], im.size[1])\n"
                         "print(' '.join(str(im.getpixel((x, 0))) for x in range(im.size[0])))\n");
    // Starting at -1 keeps a script that never ran from looking like a success.
    int exit = -1;
    QString errors;
    const QString out = runPython(script, { path }, &exit, &errors);
    // ASSERT would need a void function, so a failure is only recorded here and the caller goes on
    // to compare whatever text came back.
    EXPECT_EQ(exit, 0) << errors.toStdString();
    return out.trimmed();
}

} // namespace

TEST(MaskImages, DitherRoundsWithTheFractionAndSaturates)
{
    cv::Mat_<float> mask(1, 4000);
    // Assigning a float fills all 4000 pixels, so each call gives 4000 independent draws for the
    // same value.
    const auto bytes = [&](float value) {
        mask = value;
        return ShadingGeneratorCV::convertToQImage(mask, 1, true);
    };
    struct Case
    {
        float value;
        int low, high;
    };
    // 0.3 * 255 = 76.5 may become 76 or 77. Whole values such as 0 and 255 leave no fraction to
    // round up, and values outside 0 to 1 must end at the nearer limit whatever the draw.
    for (const Case& c :
        std::vector<Case> { { 0.0f, 0, 0 }, { 1.0f, 255, 255 }, { 0.3f, 76, 77 }, { 1.2f, 255, 255 },
            { -0.5f, 0, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0, 0 }, { 7.0f, 255, 255 } }) {
        const QImage image = bytes(c.value);
        for (int x = 0; x < image.width(); ++x) {
            const int b = image.constScanLine(0)[x];
            ASSERT_TRUE(b == c.low || b == c.high) << c.value << " gave " << b;
        }
    }
    const QImage half = bytes(0.5f);
    int up = 0;
    for (int x = 0; x < half.width(); ++x)
        up += half.constScanLine(0)[x] == 128;
    // 0.5 * 255 = 127.5 goes up in about 2000 of 4000 draws with a standard deviation near 32, so
    // a margin of 200 practically never fails by chance.
    EXPECT_NEAR(up, 2000, 200) << "0.5 rounds up about half the time";
}

TEST(MaskImages, ConvertToQImage)
{
    cv::Mat_<float> grey(1, 2);
    // 0.999 * 255 = 254.7, which tells truncation (254) from rounding (255).
    grey(0, 0) = 0.999f;
    // 1.5 * 255 = 382 would wrap to 126 in a byte.
    grey(0, 1) = 1.5f;
    const QImage colour = ShadingGeneratorCV::convertToQImage(grey, 0, false);
    ASSERT_EQ(colour.format(), QImage::Format_RGB888);
    EXPECT_EQ(colour.pixel(0, 0), qRgb(254, 254, 254)) << "truncated, equal channels";
    EXPECT_EQ(colour.pixel(1, 0), qRgb(255, 255, 255)) << "saturated, not wrapped";
    const QImage indexed = ShadingGeneratorCV::convertToQImage(grey, 1, false);
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.constScanLine(0)[0], 255) << "rounded";
    const QImage bgr = ShadingGeneratorCV::convertToQImage(colourMask(), 0, false);
    EXPECT_EQ(bgr.pixel(0, 0), qRgb(255, 127, 0)) << "red from channel 2, blue from channel 0";
    EXPECT_NEAR(ShadingGeneratorCV::convertToQImage(colourMask(), 1, false).constScanLine(0)[0],
        (0.299 * 1.0 + 0.587 * 0.5) * 255, 1.0)
        << "weighted by the BGR-to-grey conversion";
    // convertToQImage knows the types 0 and 1 used above; 2 is a kind for files only and gives a
    // null image.
    EXPECT_TRUE(ShadingGeneratorCV::convertToQImage(grey, 2, false).isNull());
}

TEST(MaskImages, EveryKindReadsBackWithPillow)
{
    const QString dir = makeTempDir();
    const cv::Mat mask = colourMask();
    struct Case
    {
        int kind;
        const char* file;
        const char* expected;
    };
    // Kinds 7 and -1 are outside the known range and must fall back to BMP like kind 0. An entry
    // with a line break also states the pixels of row 0; the others state only format, mode and
    // size.
    const std::vector<Case> cases = {
        { 0, "k0.bmp", "BMP RGB 4 2\n(255, 127, 0) (255, 127, 0) (255, 127, 0) (255, 127, 0)" },
        { 7, "k7.bmp", "BMP RGB 4 2" },
        { -1, "k-1.bmp", "BMP RGB 4 2" },
        { 1, "k1.png",
            "PNG RGBA 4 2\n(255, 127, 0, 255) (255, 127, 0, 255) (255, 127, 0, 255) (255, 127, 0, 255)" },
        { 2, "k2.png", "PNG L 4 2" },
        { 3, "k3.png", "PNG RGBA 4 2" },
        { 5, "k5.png", "PNG I 4 2" },
    };
    for (const Case& c : cases) {
        // Only the base name is passed in; the extension has to come from the kind.
        const QString base = QString::fromLatin1(c.file).section(QLatin1Char('.'), 0, 0);
        ASSERT_TRUE(ShadingGeneratorCV::saveBlendImage(mask, dir, base, c.kind)) << c.kind;
        const QString path = QDir(dir).filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFile::exists(path)) << c.file;
        const QString seen = pillow(path);
        // Dithered values may round either way: compare exactly where the value is whole.
        const QString expected = QString::fromLatin1(c.expected);
        if (expected.contains(QLatin1Char('\n'))) {
            const QStringList lines = seen.split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 2) << seen.toStdString();
            EXPECT_EQ(lines[0], expected.section(QLatin1Char('\n'), 0, 0));
            // 0.5 * 255 = 127.5 dithers to 127 or 128.
            QString row = lines[1];
            // Replacing is harmless to the other numbers, because the row otherwise holds only
            // 255, 127 and 0.
            row.replace(QStringLiteral("128"), QStringLiteral("127"));
            EXPECT_EQ(row, expected.section(QLatin1Char('\n'), 1, 1)) << c.kind;
        } else {
            EXPECT_EQ(seen.section(QLatin1Char('\n'), 0, 0), expected) << c.kind;
        }
    }
    // Grey of the top row: 0.299 + 0.587 * 0.5 = 0.5925, 151.1 dithered.
    const int grey = pillow(QDir(dir).filePath(QStringLiteral("k2.png")))
                         .section(QLatin1Char('\n'), 1, 1)
                         .section(QLatin1Char(' '), 0, 0)
                         .toInt();
    EXPECT_TRUE(grey == 151 || grey == 152) << grey;
    // Kind 3: black whose opacity is 1 - mask; a dark pixel is opaque black.
    cv::Mat_<float> ends(1, 2);
    ends(0, 0) = 1.0f;
    ends(0, 1) = 0.0f;
    ASSERT_TRUE(ShadingGeneratorCV::saveBlendImage(ends, dir, QStringLiteral("alpha"), 3));
    // Mask 1 gives alpha 0 and mask 0 gives alpha 255, with black as the colour in both.
    EXPECT_EQ(pillow(QDir(dir).filePath(QStringLiteral("alpha.png"))),
        QStringLiteral("PNG RGBA 2 1\n(0, 0, 0, 0) (0, 0, 0, 255)"));
    // Kind 5: 16 bits, not dithered.
    cv::Mat_<float> words(1, 3);
    words(0, 0) = 0.5f;
    words(0, 1) = 1.0f;
    words(0, 2) = 1.7f;
    // 0.5 * 65535 = 32767.5 rounds to 32768, and 1.7 stops at 65535 instead of wrapping. Pillow
    // reports such 16-bit grey files as mode I.
    ASSERT_TRUE(ShadingGeneratorCV::saveBlendImage(words, dir, QStringLiteral("deep"), 5));
    EXPECT_EQ(pillow(QDir(dir).filePath(QStringLiteral("deep.png"))),
        QStringLiteral("PNG I 3 1\n32768 65535 65535"));
    QDir(dir).removeRecursively();
}

TEST(MaskImages, XpmHoldsTheGreyLevels)
{
    const QString dir = makeTempDir();
    // One pixel for each of the 256 grey levels, so the palette needs more entries than single
    // characters can serve.
    cv::Mat_<float> ramp(1, 256);
    for (int x = 0; x < 256; ++x)
        ramp(0, x) = x / 255.0f;
    ASSERT_TRUE(ShadingGeneratorCV::saveBlendImage(ramp, dir, QStringLiteral("ramp"), 4));
    // More than 64 levels: two characters a pixel, which Pillow refuses; parse the text directly.
    const QString script = QStringLiteral(
        "import sys, re\n"
        "text = open(sys.argv[1]).read()\n"
        "strings = re.findall(r'\"([^\"]*)\"', text)\n"
        "w, h, n, cpp = map(int, strings[0].split()[:4])\n"
        "colours = {}\n"
        "for s in strings[1:1 + n]:\n"
        "    key, rest = s[:cpp], s[cpp:].split()\n"
        "    value = rest[rest.index('c') + 1]\n"
        "    colours[key] = int(value[1:3], 16) if value.startswith('#') else -1\n"
        "row = strings[1 + n]\n"
        "print(w, h, ' '.join(str(colours[row[i:i + cpp]]) for i in range(0, w * cpp, cpp)))\n");
    int exit = -1;
    QString errors;
    // The script prints width, height and then one level per pixel, which makes 2 + 256 = 258
    // fields and puts pixel x at index x + 2. It reads only the red byte of a colour, which is
    // enough for grey, and gives -1 for a colour that is not in # notation.
    const QStringList seen
        = runPython(script, { QDir(dir).filePath(QStringLiteral("ramp.xpm")) }, &exit, &errors)
              .trimmed()
              .split(QLatin1Char(' '));
    ASSERT_EQ(exit, 0) << errors.toStdString();
    ASSERT_EQ(seen.size(), 258);
    EXPECT_EQ(seen[0], QStringLiteral("256"));
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(seen[x + 2].toInt(), x) << "level " << x;
    QDir(dir).removeRecursively();
}

TEST(MaskImages, AFileThatCannotBeWrittenIsReported)
{
    MessageCatcher catcher;
    EXPECT_FALSE(ShadingGeneratorCV::saveBlendImage(
        colourMask(), QStringLiteral("/nonexistent/folder"), QStringLiteral("m"), 1));
    EXPECT_TRUE(catcher.contains(QStringLiteral("Could not write blend image /nonexistent/folder/m.png")));
    // Kind 4 is tried as well, so the XPM output is held to the same result.
    EXPECT_FALSE(ShadingGeneratorCV::saveBlendImage(
        colourMask(), QStringLiteral("/nonexistent/folder"), QStringLiteral("m"), 4));
}

// The dither is the libc generator's: seeded alike, an independent reading of the rule (float32
// arithmetic, libc's rand() through ctypes) gives the same bytes, saturated at both ends.
TEST(MaskImages, DitherFollowsLibcRandAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> table { 0.0f, 1.0f, 1.2f, -0.1f, 0.5f, 0.3f, 0.999f, 1.001f, -0.001f, nan,
        0.0039f, 0.9961f, 255.0f, -3.0f };
    std::vector<float> values;
    // After the table the values run over -0.1 to 1.1 in steps of 0.001. 1201 is prime, so
    // multiplying by 7919 visits all of its remainders before any repeats, and 3000 values reach
    // each of them at least twice.
    for (int i = 0; i < 3000; ++i)
        values.push_back(i < int(table.size()) ? table[i] : float((i * 7919) % 1201) / 1000.0f - 0.1f);
    // Both sides must start from the same seed and draw once per value in the same order. Any
    // other call of rand() between here and the end of the loop would shift every later byte.
    std::srand(7);
    QStringList ours;
    for (float v : values)
        ours << QString::number(ShadingGeneratorCV::ditherTo8Bit(v));

    QStringList args;
    // Nine significant digits are enough to restore any 32-bit float exactly.
    for (float v : values)
        args << (std::isnan(v) ? QStringLiteral("nan") : QString::number(double(v), 'g', 9));
    // The rule: scale by 255 in float32, then round up if the fraction times 1000 exceeds rand() %
    // 1000. 0.9961 gives 254.0055, hence 5.5, and rounds up only for draws 0 to 5. The draw comes
    // before the NaN test, because a NaN uses up a number too.
    const QString script = QStringLiteral("import sys, ctypes, struct, math\n"
                                          "libc = ctypes.CDLL('libc.so.6')\n"
                                          "f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]\n"
                                          "libc.srand(7)\n"
                                          "out = []\n"
                                          "for a in sys.argv[1:]:\n"
                                          "    v = f32(f32(float(a)) * 255.0)\n"
                                          "    r = libc.rand() % 1000\n"
                                          "    if math.isnan(v):\n"
                                          "        out.append(0); continue\n"
                                          "    w = math.floor(v)\n"
                                          "    s = w + 1 if f32((v - w) * 1000.0) > r else w\n"
                                          "    out.append(0 if s <= 0 else 255 if s >= 255 else int(s))\n"
                                          "print(' '.join(map(str, out)))\n");
    int exit = -1;
    QString errors;
    const QStringList theirs = runPython(script, args, &exit, &errors).trimmed().split(' ');
    ASSERT_EQ(exit, 0) << errors.toStdString();
    ASSERT_EQ(theirs.size(), ours.size());
    for (int i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], theirs[i]) << "value " << values[i] << " at " << i;
    // The saturated ends, whatever the draw: 1 and above 255, 0 and below 0, NaN 0.
    EXPECT_EQ(ours.mid(0, 4), (QStringList { "0", "255", "255", "0" }));
    // 1.001 * 255 = 255.255 may go up to 256 and -0.001 * 255 = -0.255 down to -1, so these two
    // entries test the limits from just outside.
    EXPECT_EQ(ours[7], "255");
    EXPECT_EQ(ours[8], "0");
    EXPECT_EQ(ours[9], "0");
}

TEST(MaskImages, QImagesAreSavedUnderTheNumberedNameInEveryType)
{
    const QString dir = makeTempDir();
    QImage image(3, 1, QImage::Format_RGB888);
    image.setPixel(0, 0, qRgb(255, 10, 20));
    image.setPixel(1, 0, qRgb(128, 128, 128));
    image.setPixel(2, 0, qRgb(0, 0, 0));
    // A deep copy, used at the end to show that saving leaves the caller's image untouched.
    const QImage before = image.copy();
    struct Case
    {
        int type;
        const char* file;
        const char* expected;
    };
    // Type 9 falls back to BMP like type 0. For type 3 the first pixel has alpha 0 although its
    // grey is well below 255, so the opacity does not come from a grey conversion; 128 gives 255 -
    // 128 = 127.
    const std::vector<Case> cases = {
        { 0, "blendmap_7.bmp", "BMP RGB 3 1\n(255, 10, 20) (128, 128, 128) (0, 0, 0)" },
        { 9, "blendmap_7.bmp", "BMP RGB 3 1\n(255, 10, 20) (128, 128, 128) (0, 0, 0)" },
        { 1, "blendmap_7.png", "PNG RGB 3 1\n(255, 10, 20) (128, 128, 128) (0, 0, 0)" },
        { 2, "blendmap_7.png", "PNG L 3 1\n" },
        { 3, "blendmap_7.png", "PNG RGBA 3 1\n(0, 0, 0, 0) (0, 0, 0, 127) (0, 0, 0, 255)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QString path = QDir(dir).filePath(QString::fromLatin1(c.file));
        // Several types share a file name, so a file left by the previous case could otherwise
        // pass for this one.
        QFile::remove(path);
        ASSERT_TRUE(ShadingGeneratorCV::saveBlendImage(image, 7, dir, QStringLiteral("blendmap_%1"), c.type));
        const QString expected = QString::fromLatin1(c.expected);
        if (c.type == 2) // Qt's grey weights: an independent check only of the ends
            EXPECT_TRUE(pillow(path).startsWith(QStringLiteral("PNG L 3 1\n"))) << pillow(path).toStdString();
        else
            EXPECT_EQ(pillow(path), expected);
    }
    ShadingGeneratorCV::saveBlendImage(image, 7, dir, QStringLiteral("grey_%1"), 2);
    const QStringList grey = pillow(QDir(dir).filePath(QStringLiteral("grey_7.png")))
                                 .section(QLatin1Char('\n'), 1, 1)
                                 .split(QLatin1Char(' '));
    ASSERT_EQ(grey.size(), 3);
    // Equal channels keep their value under any weights that add up to 1, so 128 and 0 can be
    // stated exactly.
    EXPECT_EQ(grey[1], QStringLiteral("128"));
    EXPECT_EQ(grey[2], QStringLiteral("0"));
    EXPECT_EQ(image, before);
    ASSERT_TRUE(ShadingGeneratorCV::saveBlendImage(image, 12, dir, QStringLiteral("x%1"), 4));
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("x12.xpm"))));
    QDir(dir).removeRecursively();
}

TEST(MaskImages, AQImageThatCannotBeWrittenIsReported)
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(Qt::white);
    for (int type : { 0, 1, 2, 3, 4 }) {
        // A fresh catcher per type keeps the message of an earlier type from satisfying the check.
        // The expected text stops after the dot because the extension differs between types.
        MessageCatcher catcher;
        EXPECT_FALSE(ShadingGeneratorCV::saveBlendImage(
            image, 3, QStringLiteral("/nonexistent/folder"), QStringLiteral("m%1"), type))
            << type;
        EXPECT_TRUE(catcher.contains(QStringLiteral("Could not write blend image /nonexistent/folder/m3.")))
            << type;
    }
}
