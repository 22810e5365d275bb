/*
 * Checks an output that paints locally and delivers whole pictures as PNG uploads over HTTP to a
 * local peer. A buffer swap posts the current picture, deactivation posts a black one, and
 * destruction after connect asks for the video signal with a GET request. The tests also cover a
 * call that arrives during an upload, a unit that answers too late and an address that is refused.
 */
#include "core/output/OrvantaTarnProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/common/DeviceTestUtil.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

QImage filled(const QColor& colour, int w = 48, int h = 24)
{
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

// Checks the form around the picture as well as decoding it. ASSERT macros need a void function,
// so an upload without parts returns a null image, which then fails the caller's comparison.
QImage uploadedPicture(const HttpPeer::Request& request)
{
    const auto parts = pythonFormParts(request);
    EXPECT_EQ(parts.size(), 1u);
    if (parts.empty())
        return QImage();
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "pattern.png");
    EXPECT_EQ(parts[0].contentType, "text/xml");
    return decodedPng(parts[0].payload);
}

TEST(OrvantaTarnProjector, BufferSwapUploadsThePictureAsPatternPng)
{
    HttpPeer unit;
    OrvantaTarnProjector output("127.0.0.1", 48, 24, unit.port(), shortWaits());
    EXPECT_FALSE(output.connected());
    MessageCatcher messages;
    output.clear(10, 20, 30);
    output.bufferSwapRequest();
    // Activation sends nothing, so the count below stays at one.
    output.activateProjector();
    const auto requests = unit.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/upload/pattern.png");
    EXPECT_EQ(uploadedPicture(requests[0]), filled(QColor(10, 20, 30)));
    EXPECT_TRUE(messages.contains("Upload start"));
    EXPECT_TRUE(messages.contains("Upload finished"));
}

TEST(OrvantaTarnProjector, DeactivationUploadsBlackAndKeepsThePicture)
{
    HttpPeer unit;
    OrvantaTarnProjector output("127.0.0.1", 48, 24, unit.port(), shortWaits());
    output.clear(200, 0, 0);
    output.deactivateProjector();
    // Deactivation must not paint over the picture: this swap still sends red.
    output.bufferSwapRequest();
    const auto requests = unit.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(uploadedPicture(requests[0]), filled(Qt::black));
    EXPECT_EQ(uploadedPicture(requests[1]), filled(QColor(200, 0, 0)));
}

TEST(OrvantaTarnProjector, BlackDuringAnUploadIsStillShown)
{
    HttpPeer unit(200, 300);
    OrvantaTarnProjector output("127.0.0.1", 48, 24, unit.port(), shortWaits());
    output.clear(0, 0, 255);
    // Fires 50 ms into an upload whose answer takes 300 ms; black must follow blue and not be
    // dropped or overtake it.
    QTimer::singleShot(50, [&] { output.deactivateProjector(); });
    output.bufferSwapRequest();
    const auto requests = unit.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(uploadedPicture(requests[0]), filled(Qt::blue));
    EXPECT_EQ(uploadedPicture(requests[1]), filled(Qt::black));
}

TEST(OrvantaTarnProjector, DestructionSwitchesToVideoOnlyAfterConnect)
{
    HttpPeer unit;
    // Without connect, destruction must not touch the unit.
    std::make_unique<OrvantaTarnProjector>("127.0.0.1", 8, 8, unit.port(), shortWaits()).reset();
    EXPECT_TRUE(unit.requests().empty());
    auto output = std::make_unique<OrvantaTarnProjector>("127.0.0.1", 8, 8, unit.port(), shortWaits());
    output->connect();
    output.reset();
    const auto requests = unit.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/system_interface/?command=SHOW_VIDEO_SIGNAL");
}

TEST(OrvantaTarnProjector, SilentUnitIsAbandonedAfterTheTransferWaitAndWarned)
{
    HttpPeer unit(200, 5000);
    DeviceWaits waits = shortWaits();
    // The answer would take 5000 ms, the upload ends at 300. The request still counts, because the
    // peer had received it.
    waits.transfer = 300;
    OrvantaTarnProjector output("127.0.0.1", 8, 8, unit.port(), waits);
    MessageCatcher messages;
    output.bufferSwapRequest();
    EXPECT_TRUE(messages.contains("sorel.output", "failed"));
    EXPECT_EQ(unit.requests().size(), 1u);
}

TEST(OrvantaTarnProjector, RejectedAddressSendsNothing)
{
    HttpPeer unit;
    OrvantaTarnProjector output("x@127.0.0.1", 8, 8, unit.port(), shortWaits());
    MessageCatcher messages;
    output.bufferSwapRequest();
    // Both the upload and connect are refused, although the part after the @ is the peer's own
    // address.
    output.connect();
    EXPECT_TRUE(messages.contains("sorel.output", "x@127.0.0.1"));
    EXPECT_TRUE(unit.requests().empty());
}

} // namespace
