// The reads behind a refresh of the positions table (50 positions x 24 projectors, every cell with a
// result of 375 dots, 200 per-position dot masks) against one grouped count through a raw connection
// plus the same file probes; and in halls of 1,000 and 10,000 positions x 24 projectors, one cell's dots
// (against the same query on a raw connection) and one whole table fill.
#include "core/database/DbSchema.h"
#include "core/database/DbSqlite3.h"
#include "core/project/ImagingTools.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "ui/mainwindow/MaskFiles.h"
#include "ui/mainwindow/PositionTable.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>

namespace {

constexpr int kPositions = 50;
constexpr int kProjectors = 24;
constexpr int kDots = 375; // the 25 x 15 grid
// Every sixth cell gets a mask: 50 x 24 = 1200 cells, and 1200 / 6 = 200, so the small hall
// reaches this count exactly in its last position.
constexpr int kPositionMasks = 200;

struct Hall
{
    std::unique_ptr<SorelProjectKestrel> project;
    QString database;
};

// Built on the first call and kept for the rest of the process, so the table benchmark and its
// peer read the same files and neither times the building.
Hall& hall()
{
    static Hall h = [] {
        benchApplication();
        const QString parent = benchFolder().path();
        Hall made;
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall"));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        made.project = std::make_unique<SorelProjectKestrel>();
        SorelProjectKestrel& project = *made.project;
        // The qualified name calls the base class's create, whatever the derived class declares
        // under that name.
        project.SorelProjectBase::create(folder, QStringLiteral("hall"));
        for (int k = 0; k < kProjectors; ++k)
            project.addChannel(1920, 1080);
        std::vector<int> all;
        for (int k = 0; k < kProjectors; ++k)
            all.push_back(k);
        const MaskFiles files(project.getPath(), false);
        std::vector<unsigned long> codes;
        std::vector<cv::Vec2d> points;
        for (int i = 0; i < kDots; ++i) {
            // The codes run from 100000000 to 100000374: distinct within a cell, repeated in every
            // other cell.
            codes.push_back(100000000ul + unsigned(i));
            points.emplace_back(i, i);
        }
        // One mask pixel per dot, 15 rows of 25 = 375, all zero.
        const cv::Mat mask(15, 25, CV_8UC1, cv::Scalar(0));
        int masks = 0;
        for (int p = 0; p < kPositions; ++p) {
            project.addPosition(QStringLiteral("7031"), all, p);
            for (int k = 0; k < kProjectors; ++k) {
                project.database->setPoints(k, p, codes, points);
                const QDir capture(files.resultFolder(k, p));
                QDir().mkpath(capture.path());
                QFile result(capture.filePath(QStringLiteral("ImageAllPoints.tif")));
                // Opening for writing creates an empty file, which is enough for a probe that asks
                // only whether it exists.
                result.open(QIODevice::WriteOnly);
                // p * kProjectors + k numbers the cells position by position, so cells 0, 6, 12
                // and 18 of each position get a mask.
                if (masks < kPositionMasks && (p * kProjectors + k) % 6 == 0) {
                    ImagingTools::imWrite(files.positionDotMask(k, p), mask);
                    ++masks;
                }
            }
        }
        made.database = QDir(folder).filePath(QStringLiteral("db/hall.db"));
        return made;
    }();
    return h;
}

void BM_PositionTable(benchmark::State& state)
{
    // Fetched before the loop, so that the first call's building of the hall stays out of the
    // time.
    SorelProjectKestrel& project = *hall().project;
    for (auto _ : state) {
        const std::vector<PositionRow> rows = readPositionTable(project, false);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["cells"] = kPositions * kProjectors;
}
BENCHMARK(BM_PositionTable)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The peer: one grouped count and, per cell, the files the table probes.
void BM_GroupedCountAndProbes(benchmark::State& state)
{
    Hall& h = hall();
    const MaskFiles files(h.project->getPath(), false);
    // The second connection opens the same file with the same key while the project keeps its own;
    // opening it is not timed.
    RawDb raw(h.database, QSettings().value(QStringLiteral("databaseKey")).toString().toStdString(), false);
    for (auto _ : state) {
        std::map<std::pair<int, int>, int> counts;
        // The grouping gives one row per projector and position, so no entry of the map is written
        // twice. The columns arrive as text and are converted here.
        for (const auto& row :
            raw.rows("select projector, pos, count(id) from points group by projector, pos"))
            counts[{ std::stoi(row[0]), std::stoi(row[1]) }] = std::stoi(row[2]);
        int found = 0;
        // One probe per position and four per cell: 50 + 1200 x 4 = 4850 file checks in each pass.
        for (int p = 0; p < kPositions; ++p) {
            found += QFileInfo::exists(files.positionMaskImage(p));
            for (int k = 0; k < kProjectors; ++k) {
                const QDir capture(files.resultFolder(k, p));
                found += QFileInfo::exists(capture.filePath(QStringLiteral("ImageAllPoints.tif")));
                found += QFileInfo::exists(files.imageMaskImage(k, p));
                found += QFileInfo::exists(files.recognitionOverride(k, p));
                found += QFileInfo::exists(files.positionDotMask(k, p));
            }
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(counts.size());
    }
}
BENCHMARK(BM_GroupedCountAndProbes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Large halls of P positions x 24 projectors, every cell with a result of 375 dots. The rows go in as
// raw inserts into a file of the layout before the cell indexes and kept counts, which the project's
// own open then adds as it does for any older file (a per-row count trigger over 90 M dots takes
// longer than twenty minutes). The dots sit on whole pixels so the file stays small (a few GB at
// 10,000 positions); one hall at a time.
struct LargeHall
{
    // The size of the hall now held, 0 before the first; largeHall compares it to decide whether
    // to build.
    int positions = 0;
    // How long the project's open took to bring the raw-filled file up to the current layout.
    double migrationSeconds = 0;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<SorelProjectKestrel> project;
    QString database;

    ~LargeHall() { release(); }
    // The order matters: the database is closed first, then the project goes, and only then does
    // the temporary folder delete the files they used. With nothing built the pointers are null
    // and the call does nothing, which is how largeHall first uses it.
    void release()
    {
        if (project && project->database)
            project->database->closeWithoutCompaction(); // no VACUUM of gigabytes at exit
        project.reset();
        folder.reset();
    }
};

// Prepares the statement once and lends it to the callback, which binds and steps it for each row.
// It is finalized here, so the callback must not keep it.
void insertRows(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& rows)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &insert, nullptr);
    rows(insert);
    sqlite3_finalize(insert);
}

// An insert finishes in a single step; the reset makes the statement ready for the next row. Bound
// values survive the reset, so a caller need only bind what changes.
void step(sqlite3_stmt* insert)
{
    sqlite3_step(insert);
    sqlite3_reset(insert);
}

// Returns the hall of this size, building it only if another size is held. The project first
// creates an ordinary file and closes it, a raw connection strips and fills it, and the project
// then opens it again. The reference stays good for a benchmark's whole run, since asking for the
// same size changes nothing.
LargeHall& largeHall(int positions)
{
    static LargeHall h;
    if (h.positions == positions)
        return h;
    // The old hall goes before the new one is built, so the disk never has to hold both.
    h.release();
    h.positions = positions;
    benchApplication();
    h.folder = std::make_unique<QTemporaryDir>(benchFolder().filePath(QStringLiteral("large-XXXXXX")));
    SorelProjectBase::createProjectPathStruct(h.folder->path(), QStringLiteral("hall"));
    const QString folder = QDir(h.folder->path()).filePath(QStringLiteral("hall"));
    h.project = std::make_unique<SorelProjectKestrel>();
    SorelProjectKestrel& project = *h.project;
    project.SorelProjectBase::create(folder, QStringLiteral("hall"));
    for (int k = 0; k < kProjectors; ++k)
        project.addChannel(1920, 1080);
    h.database = QDir(folder).filePath(QStringLiteral("db/hall.db"));
    const MaskFiles files(project.getPath(), false);
    // The project lets go of the file before the raw connection changes its tables; it opens it
    // again below.
    project.database->closeWithoutCompaction();
    const std::string key = QSettings().value(QStringLiteral("databaseKey")).toString().toStdString();
    {
        // The raw connection lives only in this block, so it is gone before the project opens the
        // file.
        RawDb raw(h.database, key, false);
        // A negative size counts in KiB: 262144 KiB is a page cache of 256 MiB.
        raw.exec("PRAGMA cache_size=-262144");
        for (const char* older : { "DROP TRIGGER points_counted", "DROP TRIGGER points_uncounted",
                 "DROP TRIGGER points_recounted", "DROP TABLE pointCounts", "DROP INDEX points_cell",
                 "DROP INDEX points_prj", "DROP INDEX positions_position", "DROP INDEX cal_pos" })
            raw.exec(older);
        // One transaction around all the inserts. Without it each row would commit on its own, and
        // 1,000 positions already have 1000 x 24 x 375 = 9,000,000 dots.
        raw.exec("BEGIN");
        // Only the position number is bound; the other values are the same literals in each row.
        insertRows(raw.handle,
            "insert into cal(pos,tx,ty,tz,rx,ry,rz,yaw,pitch,roll,camera_id) values "
            "(?,1,2,3,0,0,0,0,0,0,'7031')",
            [&](sqlite3_stmt* insert) {
                for (int p = 0; p < positions; ++p) {
                    sqlite3_bind_int(insert, 1, p);
                    step(insert);
                }
            });
        insertRows(raw.handle, "insert into positions(position,projector,database,active) values (?,?,0,1)",
            [&](sqlite3_stmt* insert) {
                for (int p = 0; p < positions; ++p)
                    for (int k = 0; k < kProjectors; ++k) {
                        sqlite3_bind_int(insert, 1, p);
                        sqlite3_bind_int(insert, 2, k);
                        step(insert);
                    }
            });
        // The dots of one cell go in one after another, so they lie together in the table, cell
        // after cell and position after position.
        insertRows(raw.handle, "insert into points(code,projector,pos,x,y) values (?,?,?,?,?)",
            [&](sqlite3_stmt* insert) {
                for (int p = 0; p < positions; ++p)
                    for (int k = 0; k < kProjectors; ++k)
                        for (int i = 0; i < kDots; ++i) {
                            sqlite3_bind_int64(insert, 1, 100000000 + i);
                            sqlite3_bind_int(insert, 2, k);
                            sqlite3_bind_int(insert, 3, p);
                            // A grid of 25 columns 70 pixels apart and 15 rows 65 apart, inside
                            // the 1920 x 1080 channel. Dot 26 is at (170, 115) and the last, 374,
                            // at (1780, 960).
                            sqlite3_bind_double(insert, 4, 100 + i % 25 * 70);
                            sqlite3_bind_double(insert, 5, 50 + i / 25 * 65);
                            step(insert);
                        }
            });
        raw.exec("COMMIT");
        raw.exec(DbSchema::sql("points_prj")); // sorted once instead of grown row by row
    }
    QElapsedTimer migration;
    // The clock covers the project's open alone, not the raw filling before it or the result files
    // after it.
    migration.start();
    if (!project.database->open(h.database))
        return h;
    h.migrationSeconds = double(migration.nsecsElapsed()) * 1e-9;
    const cv::Mat mask(15, 25, CV_8UC1, cv::Scalar(0));
    for (int p = 0; p < positions; ++p)
        for (int k = 0; k < kProjectors; ++k) {
            const QDir capture(files.resultFolder(k, p));
            QDir().mkpath(capture.path());
            QFile(capture.filePath(QStringLiteral("ImageAllPoints.tif"))).open(QIODevice::WriteOnly);
            // The limit is cell 1200, so the masks lie in positions 0 to 49 as in the small hall,
            // and there are 200 of them at either size.
            if (p * kProjectors + k < kPositionMasks * 6 && (p * kProjectors + k) % 6 == 0)
                ImagingTools::imWrite(files.positionDotMask(k, p), mask);
        }
    return h;
}

// One cell's dots, cells taken in a stride across the hall so no read finds the last one's pages.
void readCells(benchmark::State& state,
    const std::function<bool(int, int, std::vector<unsigned long>&, std::vector<amath::Avec2<double>>&)>&
        read)
{
    const int positions = int(state.range(0));
    // Makes sure the hall stands before the timed loop; the callers have already asked for this
    // size, so it normally returns at once.
    largeHall(positions);
    long long cell = 0;
    std::vector<unsigned long> codes;
    std::vector<amath::Avec2<double>> points;
    for (auto _ : state) {
        // Both lists are emptied for each cell because the raw read appends; without this the
        // count check below would fail on the second cell.
        codes.clear();
        points.clear();
        // 7919 is prime and divides neither 24,000 nor 240,000, so every cell comes up once before
        // any repeats. The first is cell 7919: projector 23, position 329.
        cell = (cell + 7919) % (positions * kProjectors);
        // A failed read or a wrong number of dots marks the run as an error instead of reporting a
        // time for it.
        if (!read(int(cell % kProjectors), int(cell / kProjectors), codes, points) || codes.size() != kDots)
            state.SkipWithError("a cell without its dots");
    }
}

void BM_CellDots(benchmark::State& state)
{
    DbSqlite3& database = *largeHall(int(state.range(0))).project->database;
    readCells(state,
        [&](int k, int p, auto& codes, auto& points) { return database.getPoints(k, p, codes, points); });
}
// The peer: the same query prepared once on a raw connection; its first cell equals ours.
void BM_CellDotsRaw(benchmark::State& state)
{
    LargeHall& h = largeHall(int(state.range(0)));
    RawDb raw(h.database, QSettings().value(QStringLiteral("databaseKey")).toString().toStdString(), false);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(
        raw.handle, "select code,x,y from points where projector=? and pos=?", -1, &query, nullptr);
    const auto read
        = [&](int k, int p, std::vector<unsigned long>& codes, std::vector<amath::Avec2<double>>& points) {
              sqlite3_bind_int(query, 1, k);
              sqlite3_bind_int(query, 2, p);
              while (sqlite3_step(query) == SQLITE_ROW) {
                  codes.push_back(static_cast<unsigned long>(sqlite3_column_int64(query, 0)));
                  points.emplace_back(sqlite3_column_double(query, 1), sqlite3_column_double(query, 2));
              }
              // The reset returns the error of the last step, if there was one, so a read that
              // broke off gives false. It also frees the statement for the next cell's bindings.
              return sqlite3_reset(query) == SQLITE_OK;
          };
    std::vector<unsigned long> ours, theirs;
    std::vector<amath::Avec2<double>> ourPoints, theirPoints;
    // Projector 5 at position 7 is read both ways before any timing. Codes and coordinates must
    // agree exactly and in the same order, or the peer is not timed at all.
    h.project->database->getPoints(5, 7, ours, ourPoints);
    read(5, 7, theirs, theirPoints);
    bool same = ours == theirs && ourPoints.size() == theirPoints.size();
    for (size_t i = 0; same && i < ourPoints.size(); ++i)
        same = ourPoints[i].x == theirPoints[i].x && ourPoints[i].y == theirPoints[i].y;
    if (!same)
        state.SkipWithError("the raw read differs");
    else
        readCells(state, read);
    // Finalized while the connection is still open, since SQLite does not fully close a connection
    // that has statements left.
    sqlite3_finalize(query);
}
void BM_PositionTableLarge(benchmark::State& state)
{
    LargeHall& h = largeHall(int(state.range(0)));
    SorelProjectKestrel& project = *h.project;
    for (auto _ : state) {
        const std::vector<PositionRow> rows = readPositionTable(project, false);
        // Checks the number of rows and the very last cell, a cheap sign that the fill reached the
        // end of the hall.
        if (rows.size() != size_t(state.range(0)) || rows.back().cells.back().detected != kDots)
            state.SkipWithError("a table without every position's dots");
    }
    state.counters["cells"] = double(state.range(0) * kProjectors);
    state.counters["migration_s"] = h.migrationSeconds; // the open that indexed and counted the hall
}
// Hall by hall, so each is built once.
const bool largeHallsRegistered = [] {
    // Runs during static initialization, before main; the constant exists only to call it.
    // Grouping by benchmark instead would alternate between the sizes and build six halls, not
    // two.
    for (const int positions : { 1000, 10000 }) {
        benchmark::RegisterBenchmark("BM_CellDots", BM_CellDots)
            ->Arg(positions)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_CellDotsRaw", BM_CellDotsRaw)
            ->Arg(positions)
            ->Unit(benchmark::kMillisecond);
        // A single fill is timed per run, however long it takes.
        benchmark::RegisterBenchmark("BM_PositionTableLarge", BM_PositionTableLarge)
            ->Arg(positions)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

} // namespace
