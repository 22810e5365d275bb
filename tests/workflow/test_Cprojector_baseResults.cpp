/*
 * Fills dot grids by hand and checks which rows writeResultToDatabase makes of them, without
 * taking or decoding a picture. A test lays out a grid with buildProjektion, sets camera points
 * and flags on its cells, writes the result and reads the tables back with SQL. The code table
 * gets a row for each cell of the grid, while the point table depends on the cell's points, its
 * flags and the two switches of the call.
 */
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <set>

namespace {

// Four projectors are created so that number 3, whose codes begin with 4, can be tested too. The
// camera serves here for its calibration, which converts normal points before they are stored.
class CaptureResults : public HallProjectTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createHall(4));
        camera = std::make_unique<CalibratedCamera>(QStringLiteral("no-such-device"), QStringLiteral("L1"));
        CameraCalibration::TcamParam sensor;
        sensor.xp_max = 2448;
        sensor.yp_max = 2048;
        sensor.dxp = sensor.dyp = 0.00345;
        camera->calibration
            = std::make_shared<calCV>("1", "L1", sensor, pinholeParams(2400.0, 1223.5, 1023.5), "", "", "");
        for (auto& entry : project->baseProjectors)
            entry.second->camera = camera.get();
    }
    // Projector 1's grid of 2 rows and 3 columns, one cell per case:
    // (0,0) no point, (0,1) not unique, (0,2) outlier, (1,0) not confident, (1,1) two points, (1,2) plain.
    Cprojector_base& madeGrid()
    {
        Cprojector_base& p = *project->baseProjectors.at(1);
        // The last argument is columns then rows, whereas the grid is indexed row first: { 3, 2 }
        // gives grid(0..1, 0..2).
        p.graycode.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 3, 2 });
        Matrix<DotCell>& grid = *p.graycode.grid;
        // Each cell gets a point that tells its place: row 1, column 2 holds (120, 210). A point
        // stored under the wrong code would therefore show.
        for (unsigned r = 0; r < 2; ++r)
            for (unsigned c = 0; c < 3; ++c)
                grid(r, c).imagePoints = { cv::Vec2d(100.0 + 10 * c, 200.0 + 10 * r) };
        grid(0, 0).imagePoints.clear();
        grid(0, 1).unique = false;
        grid(0, 2).outlier = true;
        grid(1, 0).valid = false;
        // The second point is far from the first, so taking it, or averaging the two, could not
        // pass unnoticed.
        grid(1, 1).imagePoints.push_back(cv::Vec2d(999.0, 999.0));
        return p;
    }

    std::vector<std::vector<std::string>> rows(const std::string& sql)
    {
        RawDb raw(QDir(folder).filePath(QStringLiteral("db/hall.db")), kTestDatabaseKey, false);
        return raw.rows(sql);
    }

    std::unique_ptr<CalibratedCamera> camera;
};

} // namespace

TEST_F(CaptureResults, CodeTableAndAcceptedPointsPerSwitch)
{
    Cprojector_base& p = madeGrid();
    // The cell without a point (2000000) and the one that is not unique (2000001) appear in none
    // of the sets. The switches decide about the outlier 2000002 and the unconfident 2001000.
    struct Case
    {
        bool excludeOutliers, requireConfident;
        std::set<std::string> codes;
    };
    const std::vector<Case> cases {
        { false, false, { "2000002", "2001000", "2001001", "2001002" } },
        { true, false, { "2001000", "2001001", "2001002" } },
        { false, true, { "2000002", "2001001", "2001002" } },
        { true, true, { "2001001", "2001002" } },
    };
    // All cases write the same projector and position, and the strictest comes last with two
    // points, so rows left over from an earlier case would be found.
    for (bool tarvik : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (tarvik ? "Tarvik" : "normal") << " outliers "
                                            << c.excludeOutliers << " confident " << c.requireConfident);
            p.writeResultToDatabase(1, tarvik, c.excludeOutliers, c.requireConfident);
            const std::string gray = tarvik ? "tarvikgray" : "gray";
            const std::string points = tarvik ? "tarvikPoints" : "points";
            // All six cells are listed whatever the switches say. The dots lie symmetrically in
            // the 1920 by 1080 picture: 22 from the left, 1920 - 22 = 1898 for the last column,
            // and 960 halfway between.
            EXPECT_EQ(rows("select code, projector, x, y from " + gray + " order by code"),
                (std::vector<std::vector<std::string>> { { "2000000", "1", "22", "22" },
                    { "2000001", "1", "960", "22" }, { "2000002", "1", "1898", "22" },
                    { "2001000", "1", "22", "1058" }, { "2001001", "1", "960", "1058" },
                    { "2001002", "1", "1898", "1058" } }));
            std::set<std::string> stored;
            for (const auto& row :
                rows("select code, projector, pos, x, y from " + points + " order by code")) {
                stored.insert(row[0]);
                EXPECT_EQ(row[1], "1");
                EXPECT_EQ(row[2], "1");
                // In 2001002 the last digit is column 2 and the fourth from the end is row 1. This
                // works because both are single digits in this small grid.
                const unsigned c0 = unsigned(row[0].back() - '0');
                const unsigned r0 = unsigned(row[0][row[0].size() - 4] - '0');
                double x = 100.0 + 10 * c0, y = 200.0 + 10 * r0; // the first point, never (999, 999)
                if (!tarvik)
                    camera->calibration->pixel2Image(x, y);
                // The tolerance grows with the value, because the database text holds a limited
                // number of digits; below 1 it stays at 1e-5.
                EXPECT_NEAR(std::stod(row[3]), x, 1e-5 * std::max(1.0, std::abs(x))) << row[0];
                EXPECT_NEAR(std::stod(row[4]), y, 1e-5 * std::max(1.0, std::abs(y))) << row[0];
            }
            EXPECT_EQ(stored, c.codes);
        }
}

TEST_F(CaptureResults, CodesAndPositions)
{
    Cprojector_base& first = *project->baseProjectors.at(0);
    first.graycode.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
    first.writeResultToDatabase(0, false, false, false);
    // 1002005 is projector 0, row 2, column 5.
    EXPECT_EQ(rows("select count(*) from gray where code=1002005 and projector=0"),
        (std::vector<std::vector<std::string>> { { "1" } }));
    Cprojector_base& fourth = *project->baseProjectors.at(3);
    fourth.graycode.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
    fourth.writeResultToDatabase(0, false, false, false);
    // 40012000 reads as 4, 00, 12, 00, 0: projector 3, row 12, column 0. A row of two digits makes
    // the code one digit longer than the one above.
    EXPECT_EQ(rows("select projector from gray where code=40012000"),
        (std::vector<std::vector<std::string>> { { "3" } }));
    EXPECT_EQ(rows("select count(*) from points"), (std::vector<std::vector<std::string>> { { "0" } }))
        << "no camera point, no point row";

    // Position 2 replaces the code table but leaves position 1's points.
    Cprojector_base& p = madeGrid();
    p.writeResultToDatabase(1, false, false, false);
    // The new grid has two columns and one row and starts without camera points, so only the cell
    // filled next can give a point row.
    p.graycode.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 2, 1 });
    (*p.graycode.grid)(0, 1).imagePoints = { cv::Vec2d(5, 5) };
    p.writeResultToDatabase(2, false, false, false);
    EXPECT_EQ(rows("select code from gray where projector=1 order by code"),
        (std::vector<std::vector<std::string>> { { "2000000" }, { "2000001" } }));
    // The four rows are those accepted with both switches off, as in the first case of the test
    // above.
    EXPECT_EQ(rows("select count(*) from points where projector=1 and pos=1"),
        (std::vector<std::vector<std::string>> { { "4" } }));
    EXPECT_EQ(rows("select code from points where projector=1 and pos=2"),
        (std::vector<std::vector<std::string>> { { "2000001" } }));
}
