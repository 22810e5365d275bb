#include "core/output/OscSingleProjector.h"
#include "core/output/PictureFrame.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <random>

namespace {

// Reads four bytes from offset at, highest byte first, so 00 00 00 20 gives 32. The caller has to
// make sure that at + 3 lies inside the frame.
quint32 bigEndian(const QByteArray& frame, int at)
{
    // Unsigned bytes matter here: a plain char of 0xFF may be negative and would spread its sign
    // over the higher bits of the result.
    const auto* d = reinterpret_cast<const unsigned char*>(frame.constData() + at);
    return (quint32(d[0]) << 24) | (quint32(d[1]) << 16) | (quint32(d[2]) << 8) | d[3];
}

// The same with the lowest byte first. In these tests only the total length at offset 0 is read
// this way; the other numbers are big-endian.
quint32 littleEndian(const QByteArray& frame, int at)
{
    const auto* d = reinterpret_cast<const unsigned char*>(frame.constData() + at);
    return (quint32(d[3]) << 24) | (quint32(d[2]) << 16) | (quint32(d[1]) << 8) | d[0];
}

QImage noise(int width, int height, unsigned seed)
{
    QImage picture(width, height, QImage::Format_RGB888);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        // QImage pads its rows to a multiple of four bytes, so each row is fetched by itself. At
        // width 7 a row holds 21 colour bytes in 24, and the padding stays unwritten.
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < 3 * width; ++x)
            row[x] = static_cast<uchar>(random());
    }
    return picture;
}

// The PNG as OpenCV reads it, compared pixel by pixel with the picture that was sent.
void expectSamePixels(const QString& pngPath, const QImage& sent)
{
    QFile file(pngPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The matrix only wraps the bytes without copying them, so the byte array has to live until
    // the decoding is done. Data that cannot be decoded gives an empty matrix, which the size
    // checks below then report.
    const cv::Mat decoded = cv::imdecode(
        cv::Mat(1, bytes.size(), CV_8UC1, const_cast<char*>(bytes.constData())), cv::IMREAD_COLOR);
    ASSERT_EQ(decoded.cols, sent.width());
    ASSERT_EQ(decoded.rows, sent.height());
    int differing = 0;
    // OpenCV delivers blue, green, red while the picture holds red, green, blue, hence the swapped
    // indices. The differences are summed so that a wrong picture gives one failure and not one
    // for each pixel.
    for (int y = 0; y < sent.height(); ++y) {
        const uchar* row = sent.constScanLine(y);
        const cv::Vec3b* got = decoded.ptr<cv::Vec3b>(y);
        for (int x = 0; x < sent.width(); ++x)
            differing += got[x] != cv::Vec3b(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    EXPECT_EQ(differing, 0);
}

TEST(PictureFrame, OnePixelFrameLayout)
{
    QImage picture(1, 1, QImage::Format_RGB888);
    picture.fill(Qt::red);
    const QByteArray png = PictureFrame::encodePng(picture);
    ASSERT_FALSE(png.isEmpty());
    const QByteArray frame = PictureFrame::build(png, 2);
    const quint32 n = static_cast<quint32>(png.size());
    // The fixed part is 58 bytes: four 4-byte numbers, 2 bytes at offset 16, the number 32, 32
    // zero bytes and the PNG size once more, or 16 + 2 + 4 + 32 + 4.
    ASSERT_EQ(frame.size(), 58 + png.size());
    EXPECT_EQ(littleEndian(frame, 0), 58 + n);
    EXPECT_EQ(bigEndian(frame, 4), 2u);
    EXPECT_EQ(bigEndian(frame, 8), 1u);
    EXPECT_EQ(bigEndian(frame, 12), n);
    EXPECT_EQ(bigEndian(frame, 18), 32u);
    EXPECT_EQ(frame.mid(22, 32), QByteArray(32, '\0'));
    EXPECT_EQ(bigEndian(frame, 54), n);
    EXPECT_EQ(frame.mid(58), png);

    // Another output's frame of the same picture differs only in the id.
    QByteArray other = frame;
    // The id is overwritten in place. As a 32-bit two's complement number -1 becomes FF FF FF FF,
    // and the bytes on both sides of offsets 4 to 7 have to stay as they were.
    PictureFrame::setOutputId(other, -1);
    EXPECT_EQ(other.left(4), frame.left(4));
    EXPECT_EQ(bigEndian(other, 4), 0xFFFFFFFFu);
    EXPECT_EQ(other.mid(8), frame.mid(8));
}

TEST(PictureFrame, NullPictureIsTheEmptyFrameWithAWarning)
{
    MessageCatcher catcher;
    // A null picture passes through both steps: the encoder gives no bytes and the frame is then
    // built around an empty PNG, so it ends after its 58 fixed bytes.
    const QByteArray frame = PictureFrame::build(PictureFrame::encodePng(QImage()), 5);
    ASSERT_EQ(frame.size(), 58);
    EXPECT_EQ(littleEndian(frame, 0), 58u);
    EXPECT_EQ(bigEndian(frame, 12), 0u);
    EXPECT_EQ(static_cast<unsigned char>(frame[16]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(frame[17]), 0xFF);
    EXPECT_EQ(bigEndian(frame, 54), 0u);
    EXPECT_TRUE(catcher.contains("sorel.output", "A null picture has no PNG; its frame carries no data"));
}

TEST(PictureFrame, RefusedPortReturnsAtOnce)
{
    QTcpServer server;
    // Listening without a port number lets the system pick a free one. Closing the server
    // afterwards leaves a port where nobody listens, so a connection to it is refused.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    MessageCatcher catcher;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(PictureFrame::send("127.0.0.1", port, PictureFrame::build(QByteArray("x"), 1), 1));
    // Far below the 30 s a write may take: the refusal ends the wait.
    EXPECT_LT(clock.elapsed(), PictureFrame::kWriteTimeoutMs / 3);
    EXPECT_TRUE(
        catcher.contains("sorel.output", QStringLiteral("Picture for output 1 to 127.0.0.1:%1").arg(port)));
}

class PictureWire : public ::testing::Test
{
protected:
    RenderClientStandIn standIn;
};

TEST_F(PictureWire, FramesArriveWholeWithTheClientsChecksum)
{
    ASSERT_TRUE(standIn.started());
    const QImage small = noise(7, 5, 1);
    const QImage large = noise(2048, 1536, 2);
    {
        // Unconnected: no "/show", but both frames still go.
        OscSingleProjector output("127.0.0.1", standIn.oscPort, 2, 1920, 1080, false, standIn.binaryPort,
            static_cast<int>(standIn.tcpPort));
        // The projector is gone at the end of this block, before anything is waited for, so the
        // frames must arrive whole without further help from their sender.
        output.sendImage(small);
        output.sendImage(large);
    }
    ASSERT_TRUE(standIn.waitForFiles("tcp", 2));
    const QJsonArray frames = standIn.entries("tcp");
    ASSERT_EQ(frames.size(), 2);
    const QImage* sent[] = { &small, &large };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject frame = frames.at(i).toObject();
        EXPECT_EQ(frame.value("size").toInt(), frame.value("total").toInt());
        EXPECT_EQ(frame.value("id").toInt(), 2);
        EXPECT_EQ(frame.value("one").toInt(), 1);
        EXPECT_EQ(frame.value("n").toInt(), frame.value("png_size").toInt());
        EXPECT_EQ(frame.value("n2").toInt(), frame.value("png_size").toInt());
        EXPECT_EQ(frame.value("zero_len").toInt(), 32);
        EXPECT_TRUE(frame.value("zeros_ok").toBool());
        EXPECT_TRUE(frame.value("crc_ok").toBool());
        // The frames are matched with the pictures by position, so this also checks that they
        // arrive in the order they were sent.
        expectSamePixels(frame.value("png").toString(), *sent[i]);
    }
    // Noise does not compress: the large frame is several megabytes, more than one socket buffer.
    EXPECT_GT(frames.at(1).toObject().value("size").toInt(), 9000000);
    // The fence has to come before the count: a message still on its way would otherwise be missed
    // and the zero would prove nothing.
    ASSERT_TRUE(standIn.fence("osc"));
    EXPECT_EQ(standIn.entries("osc").size(), 0);
}

} // namespace
