// A world move of a hall of 24 projectors with 48 x 48 coordinates and Tarvik coordinates each
// (55,296 rows per table) and 106,032 triangles, against one UPDATE per table that applies the same
// matrix inside SQLite through a raw connection.
#include "core/database/DbSqlite3.h"
#include "core/geometry/MathConstants.h"
#include "core/project/SorelProject.h"
#include "tests/common/RawDb.h"
#include "ui/screen/WorldTransform.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <cmath>
#include <memory>
#include <string>

namespace {

// At 15 degrees each, the 24 projectors go once round the full circle.
constexpr int kProjectors = 24;
constexpr int kGrid = 48;

// The path is kept beside the project so that the peer can open its own connection to the same
// file.
struct Hall
{
    std::unique_ptr<SorelProject> project;
    QString database;
};

// Built once on first use and shared by both benchmarks, so each starts from the coordinates the
// other left in the database.
Hall& hall()
{
    static Hall h = [] {
        benchApplication();
        const QString parent = benchFolder().path();
        Hall made;
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall"));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        made.project = std::make_unique<SorelProject>();
        SorelProject& project = *made.project;
        project.create(folder, QStringLiteral("hall"));
        for (int k = 0; k < kProjectors; ++k)
            project.addChannel(1920, 1080);
        DbSqlite3& db = *project.database;
        for (int k = 0; k < kProjectors; ++k) {
            std::vector<unsigned long> codes;
            std::vector<amath::Avec3<double>> points;
            std::vector<double> errors;
            // Each projector lights a patch of a 5 m dome, 15 degrees apart.
            for (int row = 0; row < kGrid; ++row)
                for (int column = 0; column < kGrid; ++column) {
                    // Projector, row and column each have their own digits: projector 0, row 2,
                    // column 5 gives 100002005. This stays unique while the grid has at most 1000
                    // columns.
                    codes.push_back(100000000ul * unsigned(k + 1) + unsigned(row * 1000 + column));
                    // Columns are 0.3 degrees apart, so a patch is 14.1 degrees wide and ends just
                    // before the next one starts. Projector 1, column 10 lies at 18 degrees.
                    const double azimuth = math::degToRadPiFirst(k * 15.0 + column * 0.3);
                    const double elevation = math::degToRadPiFirst(row * 0.9);
                    // Azimuth 0 points along +y and grows towards +x; elevation rises from the
                    // horizon to 42.3 degrees.
                    points.emplace_back(5000 * std::cos(elevation) * std::sin(azimuth),
                        5000 * std::cos(elevation) * std::cos(azimuth), 5000 * std::sin(elevation));
                    errors.push_back(0.5);
                }
            db.setCoords(k, codes, points, errors);
            db.setTarvikCoords(k, codes, points, errors, 3);
            std::vector<amath::Svec3<unsigned long>> corners;
            std::vector<amath::Avec3<double>> p0, p1, p2;
            for (int row = 0; row + 1 < kGrid; ++row)
                for (int column = 0; column + 1 < kGrid; ++column) {
                    const int i = row * kGrid + column;
                    // Each grid cell is split along one diagonal into two triangles: cell 0 gives
                    // corners 0, 1, 48 and 1, 49, 48.
                    for (const auto& t : { std::array<int, 3> { i, i + 1, i + kGrid },
                             std::array<int, 3> { i + 1, i + kGrid + 1, i + kGrid } }) {
                        // A triangle carries its corners' positions as well as their codes, which
                        // is why a world move has to rewrite the triangle table too.
                        corners.emplace_back(codes[t[0]], codes[t[1]], codes[t[2]]);
                        p0.push_back(points[t[0]]);
                        p1.push_back(points[t[1]]);
                        p2.push_back(points[t[2]]);
                    }
                }
            db.setTriangles(k, corners, p0, p1, p2);
        }
        made.database = project.databasePath();
        return made;
    }();
    return h;
}

// Shifts along all three axes and turns by all three angles, so neither side is timed on a special
// case such as a pure shift.
amath::Ctransform3D move()
{
    amath::Ctransform3D t;
    t.setPos(1200, -350, 80);
    t.setHeading(33);
    t.setPitch(-12);
    t.setBank(7);
    return t;
}

// Forward and back in turn, so the coordinates stay where they started.
void BM_TransformWorld(benchmark::State& state)
{
    SorelProject& project = *hall().project;
    // Each run starts with the forward move, so the iteration count must stay even: after an odd
    // count the next repetition would move the hall further away.
    bool inverse = false;
    for (auto _ : state) {
        world::transformWorld(&project, move(), inverse, true, true, true, true);
        inverse = !inverse;
    }
    state.counters["coords"] = kProjectors * kGrid * kGrid;
    state.counters["triangles"] = kProjectors * (kGrid - 1) * (kGrid - 1) * 2;
}
BENCHMARK(BM_TransformWorld)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Seventeen significant digits are enough for a double to be read back unchanged, so the SQL
// applies the same matrix as the program. The longest such text has 24 characters and fits the
// buffer.
std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// x, y, z of one point as W applies them, columns named with the prefix.
std::string assignments(
    const Eigen::Matrix4d& w, const std::string& x, const std::string& y, const std::string& z)
{
    std::string sql;
    const std::string names[3] = { x, y, z };
    // The first row gives "x = w00 * x + w01 * y + w02 * z + w03". SQL evaluates every right side
    // on the old row, so y and z still see the unmoved x. The matrix's last row is left out, which
    // is right for affine moves only.
    for (int r = 0; r < 3; ++r) {
        if (r)
            sql += ", ";
        sql += names[r] + " = " + num(w(r, 0)) + " * " + x + " + " + num(w(r, 1)) + " * " + y + " + "
            + num(w(r, 2)) + " * " + z + " + " + num(w(r, 3));
    }
    return sql;
}

// The peer: the whole move as three statements, one per table, in one transaction.
void BM_PeerOneUpdatePerTable(benchmark::State& state)
{
    Hall& h = hall();
    RawDb raw(h.database, DbSqlite3::databaseKey().toStdString(), false);
    const amath::Ctransform3D t = move();
    // Both matrices are computed once, outside the timed loop; the statement texts are built
    // inside it.
    const Eigen::Matrix4d forward = t.getMatrix();
    const Eigen::Matrix4d back = t.getInverseMatrix();
    bool inverse = false;
    for (auto _ : state) {
        const Eigen::Matrix4d& w = inverse ? back : forward;
        // The explicit transaction makes SQLite commit once instead of after each statement.
        raw.exec("begin");
        raw.exec("update coords set " + assignments(w, "x", "y", "z"));
        raw.exec("update tarvikCoords set " + assignments(w, "x", "y", "z"));
        // All nine corner columns change in one statement, so each triangle row is rewritten once.
        raw.exec("update triang set " + assignments(w, "p0x", "p0y", "p0z") + ", "
            + assignments(w, "p1x", "p1y", "p1z") + ", " + assignments(w, "p2x", "p2y", "p2z"));
        raw.exec("commit");
        inverse = !inverse;
    }
}
// An even count, for the same reason as above: every forward move is undone.
BENCHMARK(BM_PeerOneUpdatePerTable)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
