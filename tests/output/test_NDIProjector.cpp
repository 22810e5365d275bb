/*
 * Runs NDIProjector against the ndistandin library, which records the senders created and the
 * frames they were given. The tests draw, trigger a send, then fetch the one sender and look at
 * its last frames: description, straight RGBA bytes, the blending of layer L1 and the black frame
 * on deactivation. The record is shared by all tests, so the fixture resets it before and after
 * each one.
 */
#include "core/output/NDIProjector.h"
#include "tests/output/PictureUtil.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>

namespace {

class NDIProjectorTest : public ::testing::Test
{
protected:
    void SetUp() override { ndistandin::reset(); }
    void TearDown() override { ndistandin::reset(); }

    // Null unless exactly one sender was recorded, so the null check in a test also proves that no
    // second one was created.
    static const ndistandin::Sender* onlySender()
    {
        const auto all = ndistandin::senders();
        return all.size() == 1 ? all.front() : nullptr;
    }
    // The RGBA bytes of one pixel of a frame.
    static cv::Vec4b pixel(const ndistandin::Frame& frame, int x, int y)
    {
        // Rows are lineStride bytes apart and a pixel takes four bytes, so (39, 29) at stride 160
        // starts at byte 4796.
        const uint8_t* p = frame.pixels.data() + static_cast<size_t>(y) * frame.lineStride + 4 * x;
        return cv::Vec4b(p[0], p[1], p[2], p[3]);
    }
    // The frame as the picture it shows, for whole-picture comparisons.
    static QImage asImage(const ndistandin::Frame& frame)
    {
        // This QImage only wraps the frame's memory; the conversion to another format gives the
        // result pixels of its own.
        return QImage(frame.pixels.data(), frame.xres, frame.yres, frame.lineStride, QImage::Format_RGBA8888)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
};

TEST_F(NDIProjectorTest, SenderIsNamedAfterTheRecordAndCreatedOnFirstUse)
{
    NDIProjector output(QString::fromUtf8("B\xc3\xbchne links"), 32, 16);
    EXPECT_FALSE(output.connected());
    EXPECT_TRUE(output.isLiveOutput());
    EXPECT_EQ(output.getOutputCode(), 1);
    EXPECT_TRUE(ndistandin::senders().empty());

    EXPECT_TRUE(output.connect());
    EXPECT_TRUE(output.connected());
    // Connecting again succeeds and keeps the existing sender, as onlySender() confirms.
    EXPECT_TRUE(output.connect());
    const ndistandin::Sender* sender = onlySender();
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->name, "B\xc3\xbchne links");
    EXPECT_FALSE(sender->groupsGiven);
    EXPECT_TRUE(sender->clockVideo);
    EXPECT_TRUE(sender->clockAudio);
    EXPECT_EQ(sender->frameCount, 0);
}

TEST_F(NDIProjectorTest, FrameDescriptionOfTheFirstFrame)
{
    NDIProjector output("hall", 40, 30);
    output.clear(10, 20, 30);
    // No connect() before: the swap itself creates the sender.
    output.bufferSwapRequest();
    const ndistandin::Sender* sender = onlySender();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->frameCount, 1);
    const ndistandin::Frame& frame = sender->lastFrames.back();
    EXPECT_EQ(frame.fourCC, ndiFourCC('R', 'G', 'B', 'A'));
    EXPECT_EQ(frame.xres, 40);
    EXPECT_EQ(frame.yres, 30);
    EXPECT_EQ(frame.lineStride, 160);
    // 30000 / 1001 is about 29.97 frames per second.
    EXPECT_EQ(frame.frameRateN, 30000);
    EXPECT_EQ(frame.frameRateD, 1001);
    EXPECT_EQ(frame.pictureAspectRatio, 0.0f);
    EXPECT_EQ(frame.frameFormatType, 1);
    EXPECT_EQ(frame.timecode, INT64_MAX);
    EXPECT_FALSE(frame.hasMetadata);
    EXPECT_EQ(frame.timestamp, 0);
    ASSERT_EQ(frame.pixels.size(), 30u * 160u);
    EXPECT_EQ(pixel(frame, 0, 0), cv::Vec4b(10, 20, 30, 255));
    EXPECT_EQ(pixel(frame, 39, 29), cv::Vec4b(10, 20, 30, 255));
}

TEST_F(NDIProjectorTest, PremultipliedColourArrivesStraight)
{
    NDIProjector output("hall", 2, 1);
    QImage half(2, 1, QImage::Format_ARGB32_Premultiplied);
    half.setPixel(0, 0, 0x80800000u); // red 255 at alpha 128, premultiplied
    half.setPixel(1, 0, 0xff00ff00u);
    output.sendImage(half);
    const ndistandin::Sender* sender = onlySender();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->frameCount, 1);
    // Red is stored as 128 at alpha 128, and 128 * 255 / 128 gives back 255. Opaque pixels pass
    // unchanged.
    EXPECT_EQ(pixel(sender->lastFrames.back(), 0, 0), cv::Vec4b(255, 0, 0, 128));
    EXPECT_EQ(pixel(sender->lastFrames.back(), 1, 0), cv::Vec4b(0, 255, 0, 255));
}

TEST_F(NDIProjectorTest, LayerL1OnEveryBufferSwapUntilCleared)
{
    NDIProjector output("hall", 60, 40);
    output.clear(0, 0, 80);
    output.drawLineRGBL1(5, 20, 50, 20, 255, 300, 0);
    const QImage drawn = output.getPicture();
    const QImage layer = output.getPictureL1();

    // Four frames result: this swap, the swap of L1, the activation and the last swap. clearL1()
    // sends none.
    output.bufferSwapRequest();
    output.bufferSwapRequestL1();
    output.activateProjector();
    output.clearL1();
    output.bufferSwapRequest();

    const ndistandin::Sender* sender = onlySender();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->frameCount, 4);
    for (int i : { 0, 1 }) {
        SCOPED_TRACE(i);
        const ndistandin::Frame& frame = sender->lastFrames[static_cast<size_t>(i)];
        // Two pixels wide, saturated to yellow, over the blue picture.
        int lineRows = 0;
        // Counts the line's rows in one column; ten rows around y = 20 leave room for either
        // placement of a line two pixels wide.
        for (int y = 15; y < 25; ++y)
            if (pixel(frame, 30, y) == cv::Vec4b(255, 255, 0, 255))
                ++lineRows;
        EXPECT_EQ(lineRows, 2);
        EXPECT_EQ(pixel(frame, 30, 5), cv::Vec4b(0, 0, 80, 255));
    }
    // The activation frame shows the picture without L1, although the layer was not yet cleared at
    // that point.
    EXPECT_EQ(asImage(sender->lastFrames[2]), drawn);
    EXPECT_EQ(asImage(sender->lastFrames[3]), drawn);
    // Sending composed nothing into either picture.
    EXPECT_EQ(output.getPicture(), drawn);
    // The copy taken before clearL1() still holds the line, so it must differ from the emptied
    // layer.
    EXPECT_NE(layer, output.getPictureL1());
    EXPECT_EQ(cv::countNonZero(litMask(output.getPictureL1())), 0);
}

TEST_F(NDIProjectorTest, DeactivationSendsBlackAndKeepsBothPictures)
{
    NDIProjector output("hall", 20, 10);
    output.clear(200, 100, 50);
    output.drawLineRGBL1(0, 0, 19, 9, 255, 0, 0);
    const QImage drawn = output.getPicture();
    const QImage layer = output.getPictureL1();
    // Deactivation works without an earlier connect(): it creates the sender and sends one opaque
    // black frame of full size.
    output.deactivateProjector();
    const ndistandin::Sender* sender = onlySender();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->frameCount, 1);
    const ndistandin::Frame& frame = sender->lastFrames.back();
    EXPECT_EQ(frame.xres, 20);
    EXPECT_EQ(frame.yres, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(pixel(frame, x, y), cv::Vec4b(0, 0, 0, 255)) << x << " " << y;
    EXPECT_EQ(output.getPicture(), drawn);
    EXPECT_EQ(output.getPictureL1(), layer);
}

TEST_F(NDIProjectorTest, FailedCreationDropsTheFrameAndIsRetried)
{
    NDIProjector output("hall", 8, 8);
    ndistandin::setCreationFails(true);
    EXPECT_FALSE(output.connect());
    // With no sender this frame is dropped, not queued: the single frame counted below carries the
    // colour set afterwards.
    output.bufferSwapRequest();
    EXPECT_FALSE(output.connected());
    EXPECT_TRUE(ndistandin::senders().empty());

    ndistandin::setCreationFails(false);
    output.clear(1, 2, 3);
    output.bufferSwapRequest();
    EXPECT_TRUE(output.connected());
    const ndistandin::Sender* sender = onlySender();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->frameCount, 1);
    EXPECT_EQ(pixel(sender->lastFrames.back(), 7, 7), cv::Vec4b(1, 2, 3, 255));
}

TEST_F(NDIProjectorTest, DestructionDestroysTheSenderOnce)
{
    const ndistandin::Sender* sender = nullptr;
    {
        // The inner scope ends the projector's life while the record of its sender can still be
        // read.
        NDIProjector output("hall", 4, 4);
        output.connect();
        sender = onlySender();
        ASSERT_NE(sender, nullptr);
        EXPECT_FALSE(sender->destroyed);
    }
    EXPECT_TRUE(sender->destroyed);
    {
        // Never connected, so it adds no sender. The one still counted below is the destroyed one,
        // which stays in the record.
        NDIProjector unused("never", 4, 4);
    }
    EXPECT_EQ(ndistandin::senders().size(), 1u);
}

} // namespace
