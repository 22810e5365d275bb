/*
 * Checks how measuredResultPoints turns stored dots into points for display. Ordinary dots go from
 * image coordinates back to the camera's pixels, Tarvik points pass through unchanged, and dots
 * whose camera cannot be found come back as stored. The fixture sets up both positions with a real
 * camera and then gives position 4 a camera number that was never added.
 */
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "tests/common/PinholeLens.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/recognition/ResultPoints.h"

#include <gtest/gtest.h>

namespace {

// Projectors 0 and 2; position 1 taken by camera 7031, position 4 by a camera the project lacks.
class ResultPointsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hall.ready());
        camera = hall.addFileCamera("7031", pinholeLens(1000, 960, 540));
        hall.project.setSelectedCamera(QStringLiteral("7031"));
        ASSERT_EQ(hall.project.addPosition(QStringLiteral("7031"), { 0, 2 }, 1), 1);
        ASSERT_EQ(hall.project.addPosition(QStringLiteral("7031"), { 0, 2 }, 4), 4);
        cv::Vec3d t, r, angles;
        std::string id;
        // The record is read first because updateCal takes the vectors and the camera id together;
        // t, r and angles go back with the values read and just the id differs.
        ASSERT_TRUE(hall.project.database->getCal(4, t, r, angles, id, false));
        hall.project.database->updateCal(4, amath::Avec3<double>(t[0], t[1], t[2]),
            amath::Avec3<double>(r[0], r[1], r[2]), amath::Avec3<double>(angles[0], angles[1], angles[2]),
            "9999", false);
    }

    WorkerProject hall { { 0, 2 } };
    CalibratedCamera* camera = nullptr;
};

TEST_F(ResultPointsTest, MeasuredDotsComeInTheCamerasPixels)
{
    const std::vector<QPointF> pixels = { QPointF(12.5, 700), QPointF(1900, 3.25) };
    std::vector<cv::Vec2d> image;
    for (const QPointF& p : pixels) {
        double x = p.x();
        double y = p.y();
        camera->calibration->pixel2Image(x, y);
        image.emplace_back(x, y);
    }
    DbSqlite3& database = *hall.project.database;
    database.setPoints(2, 1, { 3001001, 3001002 }, image);
    // This point and the one at position 4 are decoys: the size check below fails if either slips
    // into the result for projector 2 at position 1.
    database.setPoints(0, 1, { 1001001 }, { cv::Vec2d(5, 5) });
    database.setPoints(2, 4, { 3001001 }, { image[0] });
    // Tarvik points are camera pixels already.
    database.setTarvikPoints(2, 1, { 3001001 }, { cv::Vec2d(321.5, 123.25) });

    // The last argument chooses the source: false for the ordinary points, true for the Tarvik
    // ones.
    const QList<QPointF> shown = measuredResultPoints(hall.project, 2, 1, false);
    ASSERT_EQ(shown.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(shown[i].x(), pixels[size_t(i)].x(), 1e-6);
        EXPECT_NEAR(shown[i].y(), pixels[size_t(i)].y(), 1e-6);
    }
    EXPECT_EQ(measuredResultPoints(hall.project, 2, 1, true), QList<QPointF>({ QPointF(321.5, 123.25) }));
    // Without the position's camera in the project the points stay as stored.
    EXPECT_EQ(measuredResultPoints(hall.project, 2, 4, false),
        QList<QPointF>({ QPointF(image[0][0], image[0][1]) }));
    // Nothing was stored for projector 5, which the project does not have either; the answer is an
    // empty list.
    EXPECT_TRUE(measuredResultPoints(hall.project, 5, 1, false).isEmpty());
}

} // namespace
