/*
 * Verifies the conversions between QImage and cv::Mat, the gray, average and mask helpers, and
 * image file reading and writing. Expected pixels come from hand-worked colours or from OpenCV's
 * own functions applied to the same seeded random data. Channel order is the recurring theme:
 * matrices hold blue first, while Qt colours are given red first. The file tests work in temporary
 * folders and also check the logged messages and what happens when the disk refuses data.
 */
#include "core/project/ImagingTools.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace ImagingTools;

namespace {

// Resets OpenCV's default generator on each call, so a given seed, size and type yield the same
// pixels whatever ran before. The upper bound of randu is exclusive, hence 256 to reach byte value
// 255.
cv::Mat randomImage(int rows, int cols, int type, int seed)
{
    cv::Mat m(rows, cols, type);
    cv::theRNG().state = uint64(seed);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
}

// Size and type are compared first because OpenCV cannot compare matrices of different shape
// element by element. reshape(1) spreads the channels out as columns, since countNonZero accepts a
// single channel only.
bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type()
        && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

// A file that cannot be opened gives the same empty result as a file of zero length.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ImagingTools, MatToQImageByType)
{
    cv::Mat gray = randomImage(5, 7, CV_8UC1, 1);
    const QImage g = MatToQImage(gray);
    EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(g.constBits(), gray.data); // shares the pixels
    // Qt addresses a pixel as (x, y) and OpenCV as (row, column), so the two index pairs are
    // swapped.
    EXPECT_EQ(qGray(g.pixel(3, 2)), gray.at<uchar>(2, 3));

    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
    const QImage c = MatToQImage(bgr);
    EXPECT_EQ(c.format(), QImage::Format_RGB888);
    // Three channels have to be reordered for RGB888, so this image needs its own buffer; its
    // first byte is red, 30, where the matrix starts with blue, 10.
    EXPECT_NE(c.constBits(), bgr.data);
    EXPECT_EQ(c.pixel(1, 1), qRgb(30, 20, 10));
    EXPECT_EQ(c.constScanLine(0)[0], 30);

    cv::Mat bgra(2, 3, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    const QImage a = MatToQImage(bgra);
    EXPECT_EQ(a.format(), QImage::Format_ARGB32);
    // On a little-endian machine ARGB32 lies in memory as blue, green, red, alpha, the same as the
    // matrix, so no copy is needed. The matrix must therefore outlive the image.
    EXPECT_EQ(a.constBits(), bgra.data);
    EXPECT_EQ(a.pixel(2, 1), qRgba(30, 20, 10, 40));

    // The code is OpenCV's type number, depth plus 8 for each channel beyond the first: 16-bit
    // unsigned is 2 + 0 = 2, two 8-bit channels are 0 + 8 = 8, three float channels are 5 + 16 =
    // 21.
    const struct
    {
        int type;
        const char* code;
    } unsupported[] = { { CV_16UC1, "2" }, { CV_8UC2, "8" }, { CV_32FC3, "21" } };
    for (const auto& u : unsupported) {
        // A new catcher for each type keeps the count of one message per conversion.
        MessageCatcher catcher;
        EXPECT_TRUE(MatToQImage(cv::Mat(2, 2, u.type, cv::Scalar::all(0))).isNull());
        ASSERT_EQ(catcher.caught().size(), 1u);
        EXPECT_EQ(catcher.caught()[0].type, QtWarningMsg);
        EXPECT_EQ(catcher.caught()[0].category, QStringLiteral("sorel.project"));
        EXPECT_EQ(catcher.messages().first(),
            QStringLiteral("Qev::cvMatToQImage() - cv::Mat image type not handled in switch: ")
                + QLatin1String(u.code));
    }
}

TEST(ImagingTools, QImageToMatCopiesInBgrOrder)
{
    EXPECT_TRUE(QImageToMat(QImage()).empty());

    QImage rgb32(4, 3, QImage::Format_RGB32);
    rgb32.fill(qRgb(30, 20, 10));
    const cv::Mat m32 = QImageToMat(rgb32);
    ASSERT_EQ(m32.type(), CV_8UC4);
    // qRgb sets alpha to 255, which turns up as the fourth channel.
    EXPECT_EQ(m32.at<cv::Vec4b>(2, 3), cv::Vec4b(10, 20, 30, 255));
    EXPECT_NE(m32.data, rgb32.constBits());

    // RGB888 against OpenCV's own conversion of the same bytes.
    const cv::Mat rgbPixels = randomImage(3, 5, CV_8UC3, 2);
    QImage rgb888(rgbPixels.cols, rgbPixels.rows, QImage::Format_RGB888);
    // Copied row by row because QImage pads its lines to multiples of four bytes: five pixels take
    // 15 bytes, but a line occupies 16.
    for (int y = 0; y < rgbPixels.rows; ++y)
        memcpy(rgb888.scanLine(y), rgbPixels.ptr(y), size_t(rgbPixels.cols) * 3);
    cv::Mat expected;
    cv::cvtColor(rgbPixels, expected, cv::COLOR_RGB2BGR);
    EXPECT_TRUE(sameMat(QImageToMat(rgb888), expected));

    QImage grayImage(3, 2, QImage::Format_Grayscale8);
    grayImage.fill(77);
    const cv::Mat mg = QImageToMat(grayImage);
    // Gray input is widened to four channels too, with the gray value repeated and full alpha.
    ASSERT_EQ(mg.type(), CV_8UC4);
    EXPECT_EQ(mg.at<cv::Vec4b>(1, 2), cv::Vec4b(77, 77, 77, 255));

    // Round trip through MatToQImage for three channels.
    const cv::Mat bgr = randomImage(6, 9, CV_8UC3, 3);
    EXPECT_TRUE(sameMat(QImageToMat(MatToQImage(bgr)), bgr));
}

TEST(ImagingTools, GrayConversionsWeighBlueFirst)
{
    EXPECT_TRUE(QImageToGrayMat(QImage()).empty());

    // Pure blue and pure red must not swap their weights (0.114 blue, 0.299 red).
    const cv::Mat blue(1, 1, CV_8UC3, cv::Scalar(255, 0, 0));
    const cv::Mat red(1, 1, CV_8UC3, cv::Scalar(0, 0, 255));
    const cv::Mat gBlue = QImageToGrayMat(MatToQImage(blue));
    const cv::Mat gRed = QImageToGrayMat(MatToQImage(red));
    ASSERT_EQ(gBlue.type(), CV_8UC1);
    // 0.114 * 255 = 29.07 gives 29 and 0.299 * 255 = 76.2 gives 76; with red and blue mixed up the
    // two results would trade places.
    EXPECT_EQ(gBlue.at<uchar>(0, 0), 29);
    EXPECT_EQ(gRed.at<uchar>(0, 0), 76);

    const cv::Mat bgr = randomImage(8, 11, CV_8UC3, 4);
    cv::Mat reference;
    cv::cvtColor(bgr, reference, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(sameMat(QImageToGrayMat(MatToQImage(bgr)), reference));

    EXPECT_EQ(calcAverageImage(blue, blue).at<uchar>(0, 0), 29);
    EXPECT_EQ(calcAverageImage(red, red).at<uchar>(0, 0), 76);

    const cv::Mat a = randomImage(8, 11, CV_8UC3, 5);
    // Mixes three and four channels, so each input has to be turned to gray according to its own
    // channel count.
    const cv::Mat b4 = randomImage(8, 11, CV_8UC4, 6);
    cv::Mat ga;
    cv::Mat gb;
    cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
    cv::cvtColor(b4, gb, cv::COLOR_BGRA2GRAY);
    cv::Mat sum;
    // Adds in 16 bits because two bytes can reach 510, which an 8-bit sum would clip to 255.
    cv::add(ga, gb, sum, cv::noArray(), CV_16U);
    cv::Mat expected;
    // Serves only to give the matrix its size and type; the loop below overwrites each value. The
    // halving is done there with integers, since convertTo with a factor of 0.5 would round
    // instead of truncate.
    sum.convertTo(expected, CV_8U, 1.0, 0.0);
    for (int y = 0; y < sum.rows; ++y)
        for (int x = 0; x < sum.cols; ++x)
            expected.at<uchar>(y, x) = uchar(sum.at<ushort>(y, x) / 2);
    EXPECT_TRUE(sameMat(calcAverageImage(a, b4), expected));

    const cv::Mat p255(2, 2, CV_8UC1, cv::Scalar(255));
    const cv::Mat p254(2, 2, CV_8UC1, cv::Scalar(254));
    // 255 + 254 = 509, and half of that truncates to 254.
    EXPECT_EQ(calcAverageImage(p255, p254).at<uchar>(1, 1), 254);
    EXPECT_TRUE(calcAverageImage(p255, cv::Mat(3, 2, CV_8UC1)).empty());
}

TEST(ImagingTools, MasksAndCombination)
{
    const cv::Mat image = randomImage(6, 6, CV_8UC3, 7);
    cv::Mat mask = cv::Mat::zeros(6, 6, CV_8UC1);
    // Covers columns 1 to 3 of rows 2 and 3. The value 200 instead of 255 shows that a mask works
    // by being nonzero and does not scale the pixels.
    mask(cv::Rect(1, 2, 3, 2)).setTo(200);
    const cv::Mat masked = maskIplImage(image, mask);
    ASSERT_EQ(masked.type(), image.type());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(masked.at<cv::Vec3b>(y, x),
                mask.at<uchar>(y, x) ? image.at<cv::Vec3b>(y, x) : cv::Vec3b(0, 0, 0));

    EXPECT_TRUE(combineMask(cv::Mat(), cv::Mat()).empty());
    // With one mask empty the other comes back sharing its pixels, so writing into the result
    // would alter the input.
    EXPECT_EQ(combineMask(cv::Mat(), mask).data, mask.data);
    EXPECT_EQ(combineMask(mask, cv::Mat()).data, mask.data);
    const cv::Mat other = randomImage(6, 6, CV_8UC1, 8);
    cv::Mat expected;
    // The masks are combined bit by bit, not as yes or no: 200 and 100 give 64.
    cv::bitwise_and(mask, other, expected);
    const cv::Mat combined = combineMask(mask, other);
    EXPECT_TRUE(sameMat(combined, expected));
    EXPECT_NE(combined.data, mask.data);
}

TEST(ImagingTools, WriteAndReadFilesThroughOpenCV)
{
    const QString folder = makeTempDir();
    const cv::Mat bgr = randomImage(17, 23, CV_8UC3, 9);
    for (const char* name : { "/a.png", "/b.bmp", "/c.tiff" }) {
        const QString path = folder + QLatin1String(name);
        ASSERT_TRUE(imWrite(path, bgr)) << name;
        const QByteArray bytes = readAll(path);
        const std::vector<uchar> buffer(bytes.begin(), bytes.end());
        // Decoding the bytes with OpenCV directly checks the writer on its own, so a mistake
        // shared by imWrite and imRead cannot cancel out. The three formats are lossless here,
        // which allows an exact comparison.
        EXPECT_TRUE(sameMat(cv::imdecode(buffer, cv::IMREAD_UNCHANGED), bgr)) << name;
        EXPECT_TRUE(sameMat(imRead(path, cv::IMREAD_UNCHANGED), bgr)) << name;
        cv::Mat gray;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        // Allows a difference of 1, because a decoder may do its own gray conversion and round
        // differently from cvtColor.
        EXPECT_LE(cv::norm(imRead(path, cv::IMREAD_GRAYSCALE), gray, cv::NORM_INF), 1.0) << name;
    }
    // A file written by OpenCV itself reads back alike.
    ASSERT_TRUE(cv::imwrite((folder + QStringLiteral("/cv.png")).toStdString(), bgr));
    EXPECT_TRUE(sameMat(imRead(folder + QStringLiteral("/cv.png"), cv::IMREAD_UNCHANGED), bgr));

    MessageCatcher catcher;
    EXPECT_FALSE(imWrite(folder + QStringLiteral("/noextension"), bgr));
    EXPECT_TRUE(catcher.contains("sorel.project", QStringLiteral("file extension missing")));
    EXPECT_EQ(catcher.caught().at(0).type, QtDebugMsg);
    catcher.clear();
    QDir().mkpath(folder + QStringLiteral("/dir.d"));
    // The only dot is in the folder name, so it must not lead to a file being written. This case
    // and the unknown format both fail without a message, unlike the name without a dot above.
    EXPECT_FALSE(imWrite(folder + QStringLiteral("/dir.d/file"), bgr));
    EXPECT_FALSE(imWrite(folder + QStringLiteral("/x.unknownformat"), bgr));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/dir.d/file")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/x.unknownformat")));
    EXPECT_TRUE(catcher.messages().isEmpty());

    EXPECT_FALSE(imWrite(folder + QStringLiteral("/missing/x.png"), bgr));
    ASSERT_EQ(catcher.messages().size(), 1);
    // The quotes and the doubled spaces are part of the compared text.
    EXPECT_EQ(catcher.messages().first(),
        QStringLiteral("Could not open file  \"%1\"  for writing.")
            .arg(folder + QStringLiteral("/missing/x.png")));
    EXPECT_TRUE(catcher.contains("sorel.project", QStringLiteral("Could not open file ")));
    catcher.clear();

    EXPECT_TRUE(imRead(folder + QStringLiteral("/missing.png"), cv::IMREAD_UNCHANGED).empty());
    ASSERT_EQ(catcher.messages().size(), 1);
    EXPECT_EQ(catcher.messages().first(),
        QStringLiteral("Could not open file  \"%1\"  for reading.")
            .arg(folder + QStringLiteral("/missing.png")));
    EXPECT_TRUE(catcher.contains("sorel.project", QStringLiteral("Could not open file ")));
    EXPECT_EQ(catcher.caught().at(0).type, QtDebugMsg);

    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement with nothing in it.
    QFile(folder + QStringLiteral("/zero.png")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(imRead(folder + QStringLiteral("/zero.png"), cv::IMREAD_UNCHANGED).empty());
    QFile junk(folder + QStringLiteral("/junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("definitely not an image");
    junk.close();
    // Both this file and the zero-length one open normally, so here it is the decoding that has to
    // end in an empty matrix.
    EXPECT_TRUE(imRead(folder + QStringLiteral("/junk.png"), cv::IMREAD_UNCHANGED).empty());
    QDir(folder).removeRecursively();
}

// A full disk: a big write fails in fwrite, a small buffered one only in fclose.
TEST(ImagingTools, WriteReportsShortWriteAsFailure)
{
    const QString folder = makeTempDir();
    const cv::Mat small(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat big = randomImage(300, 300, CV_8UC3, 10);
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        const QString full = folder + QStringLiteral("/full.png");
        // The link supplies the .png ending that the device's own name lacks. Opening it succeeds,
        // but data sent to the device is refused with a disk-full error.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
        EXPECT_FALSE(imWrite(full, small));
        EXPECT_FALSE(imWrite(full, big));
    }

    // Growing a file past the size limit raises SIGXFSZ, which ends the process by default. Once
    // ignored, the write simply returns an error that imWrite can report.
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The big
    // picture has 300 * 300 * 3 = 270000 random bytes, which cannot be compressed below 4096,
    // while the small one has just 48.
    limited.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool bigWritten = imWrite(folder + QStringLiteral("/big.png"), big);
    const bool smallWritten = imWrite(folder + QStringLiteral("/small.png"), small);
    // Limit and handler are restored before the results are checked, because the limit applies to
    // the whole process and would also hit a test report being written to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(bigWritten);
    EXPECT_TRUE(smallWritten);
    QDir(folder).removeRecursively();
}
