/*
 * Builds the project that world-move tests start from and reads its numbers back for comparison.
 * SetUp creates the project, fills its database through raw SQL and adds two transformed screens;
 * stored() then collects the numbers over the same raw connection, so a snapshot taken before a
 * move can be compared with one taken after it. The two matrix functions compute expected frames
 * directly with Eigen. The raw connection is opened on first use and released before the base
 * fixture's teardown.
 */
#include "WorldProject.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"

#include "tests/common/TestUtil.h"

#include <Eigen/Geometry>

namespace {

// The statements need the tables that createProject sets up. The triang rows name no id, so their
// keys in stored() come from the ids the database assigns.
const char* const kRows = R"(
INSERT INTO coords(code,projector,x,y,z) VALUES (1, -1, 10, 20, 30);
INSERT INTO coords(code,projector,x,y,z) VALUES (2, 0, -400, 2500, 1200.5);
INSERT INTO coords(code,projector,x,y,z) VALUES (3, 3, 700, 3100, -15);
INSERT INTO coords(code,projector,x,y,z) VALUES (4, 7, 1, 2, 3);
INSERT INTO tarvikCoords(code,projector,x,y,z) VALUES (11, -1, 5, 6, 7);
INSERT INTO tarvikCoords(code,projector,x,y,z) VALUES (12, 0, -300, 2400, 1100);
INSERT INTO tarvikCoords(code,projector,x,y,z) VALUES (13, 3, 650, 3000, 40);
INSERT INTO tarvikCoords(code,projector,x,y,z) VALUES (14, 7, 9, 8, 7);
INSERT INTO triang(projector,code0,code1,code2,p0x,p0y,p0z,p1x,p1y,p1z,p2x,p2y,p2z)
  VALUES (0, 2, 3, 4, 0, 3000, 0, 100, 3000, 0, 0, 3000, 100);
INSERT INTO triang(projector,code0,code1,code2,p0x,p0y,p0z,p1x,p1y,p1z,p2x,p2y,p2z)
  VALUES (9, 5, 6, 7, -50, 2000, 10, -40, 2010, 20, -30, 1990, 30);
INSERT INTO referenceCoords(code,x,y,z,newPoint,name) VALUES (100, 250, 4000, 800, 0, 'pillar');
INSERT INTO referenceCoords(code,x,y,z,newPoint,name) VALUES (101, 1, 2, 3, 1, 'new');
INSERT INTO cal(pos,tx,ty,tz,rx,ry,rz,yaw,pitch,roll,camera_id) VALUES (0, 0, -2000, 1500, 0, 0, 0, 15, -10, 2, 'c1');
INSERT INTO cal(pos,tx,ty,tz,rx,ry,rz,yaw,pitch,roll,camera_id) VALUES (1, 800, -1800, 1400, 0, 0, 0, -30, 5, 0, 'c2');
INSERT INTO tarvikcal(pos,tx,ty,tz,rx,ry,rz,yaw,pitch,roll,camera_id) VALUES (5, -600, -1900, 1300, 0, 0, 0, 40, 0, -3, 'c1');
)";

} // namespace

void WorldProjectTest::SetUp()
{
    ProjectTest::SetUp();
    isolateSettings(parent);
    createProject(project, QStringLiteral("hall"));
    addRow(project, 0);
    addRow(project, 3);
    // The first raw() call opens the connection here, once createProject has given the project its
    // database. A result other than 0 ends SetUp before any screen is added.
    ASSERT_EQ(raw().exec(kRows), 0);

    // This screen combines a pivot with heading and pitch, the second one a scale with bank. An
    // expected matrix that dropped one of these terms would be wrong for at least one of them.
    Mapping* first = project.addScreen(Mapping::Cylindrical);
    first->transform.setPos(100, 3000, -200);
    first->transform.setPivot(0, 0, 500);
    first->transform.setHeading(20);
    first->transform.setPitch(3);
    Mapping* second = project.addScreen(Mapping::Orthographic);
    second->transform.setPos(-900, 2500, 300);
    second->transform.setScale(2, 2, 2);
    second->transform.setBank(-7);
    // Clearing the flag last means that a modified project seen later comes from the test's own
    // action.
    project.setModified(false);
}

void WorldProjectTest::TearDown()
{
    connection.reset();
    ProjectTest::TearDown();
}

RawDb& WorldProjectTest::raw()
{
    // The handle is kept, so later calls share one connection and the returned reference stays
    // valid until TearDown.
    if (!connection)
        connection = std::make_unique<RawDb>(project.databasePath(), kTestDatabaseKey, false);
    return *connection;
}

std::map<std::string, std::vector<double>> WorldProjectTest::stored()
{
    std::map<std::string, std::vector<double>> values;
    // The first column becomes the key and the rest are parsed as numbers: the cal row at position
    // 1 gives "cal/1" with 800, -1800, 1400, 0, 0, 0, -30, 5, 0. Two rows with the same key would
    // append to one vector, so a duplicate shows as a longer entry. std::stod throws on text that
    // is no number.
    const auto collect = [&](const std::string& table, const std::string& key, const std::string& columns) {
        for (const auto& row : raw().rows("select " + key + ", " + columns + " from " + table)) {
            std::vector<double>& entry = values[table + "/" + row[0]];
            for (size_t i = 1; i < row.size(); ++i)
                entry.push_back(std::stod(row[i]));
        }
    };
    collect("coords", "code", "x, y, z");
    collect("tarvikCoords", "code", "x, y, z");
    collect("triang", "id", "p0x, p0y, p0z, p1x, p1y, p1z, p2x, p2y, p2z");
    collect("referenceCoords", "code", "x, y, z");
    // The cast keeps the key a whole number; a position held as a real would otherwise read "1.0".
    collect("cal", "cast(pos as integer)", "tx, ty, tz, rx, ry, rz, yaw, pitch, roll");
    collect("tarvikcal", "cast(pos as integer)", "tx, ty, tz, rx, ry, rz, yaw, pitch, roll");
    return values;
}

Eigen::Matrix3d headingPitchBank(double heading, double pitch, double bank)
{
    using Eigen::AngleAxisd;
    using Eigen::Vector3d;
    // The rightmost factor acts first: bank, then pitch, then heading. The minus sign makes a
    // positive heading turn clockwise seen from above, so 90 degrees takes +y to +x.
    return (AngleAxisd(-heading * math::kDegToRad, Vector3d::UnitZ())
        * AngleAxisd(pitch * math::kDegToRad, Vector3d::UnitX())
        * AngleAxisd(bank * math::kDegToRad, Vector3d::UnitY()))
        .toRotationMatrix();
}

Eigen::Matrix4d frameMatrix(const amath::Avec3<double>& position, const amath::Avec3<double>& pivot,
    const amath::Avec3<double>& scale, double heading, double pitch, double bank)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // The scale stands on the right, so it stretches along the local axes before the rotation.
    m.topLeftCorner<3, 3>()
        = headingPitchBank(heading, pitch, bank) * Eigen::Vector3d(scale.x, scale.y, scale.z).asDiagonal();
    const Eigen::Vector3d p(position.x, position.y, position.z);
    // The translation is chosen so that the pivot lands on the position. Without rotation or
    // scale, position (100, 3000, -200) and pivot (0, 0, 500) give (100, 3000, -700).
    m.topRightCorner<3, 1>() = p - m.topLeftCorner<3, 3>() * Eigen::Vector3d(pivot.x, pivot.y, pivot.z);
    return m;
}
