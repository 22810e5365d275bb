// Batch writers of the project database against raw prepared inserts of the same rows on the same
// cipher, and open/close of a large project database.
#include "core/database/DbSqlite3.h"

#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kProjectors = 4;
constexpr int kPositions = 5;
constexpr int kPointsPerBatch = 10000; // 4 x 5 x 10,000 = 200,000 points
constexpr int kCoordsPerProjector = 12500; // 4 x 12,500 = 50,000 coordinates
// 200,000 points plus 50,000 coordinates make 250,000 rows, the figure that turns iterations into
// rows per second.
constexpr int kRowsPerIteration
    = kProjectors * kPositions * kPointsPerBatch + kProjectors * kCoordsPerProjector;

// Parallel columns: codes pairs with points, while coordCodes pairs with coords and errors. One
// index picks one row, so the vectors of a group must keep equal lengths.
struct Rows
{
    std::vector<unsigned long> codes;
    std::vector<unsigned long> coordCodes;
    std::vector<cv::Vec2d> points;
    std::vector<amath::Avec3<double>> coords;
    std::vector<double> errors;
};

// Built once and then shared read-only, so both writers insert identical values.
const Rows& rows()
{
    static const Rows r = [] {
        Rows rows;
        for (int i = 0; i < kPointsPerBatch; ++i) {
            rows.codes.push_back(100000000ul + unsigned(i));
            // Row 100, for example, has code 100000100 and the point (137, 1979).
            rows.points.emplace_back(100.0 + i * 0.37, 2000.0 - i * 0.21);
        }
        for (int i = 0; i < kCoordsPerProjector; ++i) {
            rows.coordCodes.push_back(200000000ul + unsigned(i));
            rows.coords.emplace_back(i * 1.5, -i * 0.25, std::sin(i) * 1000.0);
            // The errors repeat every 100 rows, running from 0 to 0.099.
            rows.errors.push_back(0.001 * (i % 100));
        }
        return rows;
    }();
    return r;
}

// The counter is shared by all names and never goes back, so each call yields a different path
// within the process. Removing the file first makes sure that a database is created from nothing.
QString freshPath(const char* name)
{
    static int counter = 0;
    const QString path = benchFolder().filePath(QString("%1-%2.db").arg(name).arg(++counter));
    QFile::remove(path);
    return path;
}

// Makes 20 calls of 10,000 points and then 4 calls of 12,500 coordinates. The same codes are used
// in every batch, so only projector and position tell the rows of different batches apart.
void writeThroughApi(DbSqlite3& db)
{
    const Rows& r = rows();
    for (int projector = 0; projector < kProjectors; ++projector)
        for (int pos = 0; pos < kPositions; ++pos)
            db.setPoints(projector, pos, r.codes, r.points);
    for (int projector = 0; projector < kProjectors; ++projector)
        db.setCoords(projector, r.coordCodes, r.coords, r.errors);
}

// Follows the batches of writeThroughApi in the same order, with one transaction for each batch.
// The statement is prepared once per table and reused for all its rows.
void writeRaw(sqlite3* db)
{
    const Rows& r = rows();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db, "insert into points(code,projector,pos,x,y) values (?,?,?,?,?)", -1, &insert, nullptr);
    for (int projector = 0; projector < kProjectors; ++projector)
        for (int pos = 0; pos < kPositions; ++pos) {
            // Without an open transaction SQLite would commit each insert on its own; this way
            // there is one commit per 10,000 rows.
            sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
            for (int i = 0; i < kPointsPerBatch; ++i) {
                // Parameter numbers start at 1 and follow the column list of the statement.
                sqlite3_bind_int64(insert, 1, sqlite3_int64(r.codes[size_t(i)]));
                sqlite3_bind_int(insert, 2, projector);
                sqlite3_bind_int(insert, 3, pos);
                sqlite3_bind_double(insert, 4, r.points[size_t(i)][0]);
                sqlite3_bind_double(insert, 5, r.points[size_t(i)][1]);
                sqlite3_step(insert);
                // A statement that has been stepped must be reset before new values can be bound
                // to it.
                sqlite3_reset(insert);
            }
            sqlite3_exec(db, "END;", nullptr, nullptr, nullptr);
        }
    // Finalized before the pointer is reused for the second table. A statement left open would
    // also make sqlite3_close refuse to close the connection.
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(
        db, "insert into coords(code,projector,x,y,z,err) values (?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int projector = 0; projector < kProjectors; ++projector) {
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        for (int i = 0; i < kCoordsPerProjector; ++i) {
            const auto& p = r.coords[size_t(i)];
            sqlite3_bind_int64(insert, 1, sqlite3_int64(r.coordCodes[size_t(i)]));
            sqlite3_bind_int(insert, 2, projector);
            sqlite3_bind_double(insert, 3, p.x);
            sqlite3_bind_double(insert, 4, p.y);
            sqlite3_bind_double(insert, 5, p.z);
            sqlite3_bind_double(insert, 6, r.errors[size_t(i)]);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "END;", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
}

void BM_PublicApiPointsAndCoords(benchmark::State& state)
{
    for (auto _ : state) {
        // Creating the empty database stays outside the timing, so only the writes count.
        state.PauseTiming();
        auto db = std::make_unique<DbSqlite3>();
        db->create(freshPath("api"));
        state.ResumeTiming();
        writeThroughApi(*db);
        state.PauseTiming();
        // The object is destroyed while the clock is stopped, because closing does work of its own
        // that BM_CloseLargeDatabase measures.
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerIteration);
}

void BM_RawPreparedPointsAndCoords(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshPath("raw");
        {
            // The inner scope destroys this object before the raw connection opens the same file.
            DbSqlite3 schema; // same schema, same cipher and key
            schema.create(path);
        }
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // The cipher has to be chosen before sqlite3_key, which sets up the encryption with
        // whatever cipher is configured at that moment. Cipher and key must both match those the
        // schema was created with, or the file can't be read.
        const int cipher = sqlite3mc_cipher_index("aes128cbc");
        sqlite3mc_config(db, "default:cipher", cipher);
        sqlite3mc_config(db, "cipher", cipher);
        const QByteArray key = DbSqlite3::databaseKey();
        sqlite3_key(db, key.constData(), key.size());
        state.ResumeTiming();
        writeRaw(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerIteration);
}

// About 100 MB: 1.7 million measured points and 430,000 coordinates of 8 projectors.
const QString& largeDatabase()
{
    // Built on the first call and kept for the whole process, so the open and close benchmarks
    // work on the same file.
    static const QString path = [] {
        const QString p = benchFolder().filePath("large.db");
        DbSqlite3 db;
        db.create(p);
        ProjectorData projector;
        for (int num = 0; num < 8; ++num) {
            projector.num = num;
            projector.name = "Projector " + std::to_string(num);
            db.insertProjectorData(&projector);
        }
        std::vector<unsigned long> codes(54000);
        std::vector<cv::Vec2d> points(54000);
        std::vector<amath::Avec3<double>> coords(54000);
        std::vector<double> errors(54000, 0.01);
        for (size_t i = 0; i < codes.size(); ++i) {
            // Every projector and position reuses these 54,000 codes. That gives 8 x 4 x 54,000 =
            // 1,728,000 points and 8 x 54,000 = 432,000 coordinates.
            codes[i] = 1000000000ul + i;
            points[i] = cv::Vec2d(1000.0 * std::sin(double(i)), 1000.0 * std::cos(double(i)));
            coords[i] = amath::Avec3<double>(i * 0.123456, i * 0.654321, std::sqrt(double(i)));
        }
        for (int num = 0; num < 8; ++num) {
            for (int pos = 0; pos < 4; ++pos)
                db.setPoints(num, pos, codes, points);
            db.setCoords(num, codes, coords, errors);
        }
        // The local database object is destroyed on return, so callers get the path of a closed
        // file.
        return p;
    }();
    return path;
}

void BM_OpenLargeDatabase(benchmark::State& state)
{
    const QString& path = largeDatabase();
    // Taken before the loop, in units of a million bytes, and reported beside the times.
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
    for (auto _ : state) {
        auto db = std::make_unique<DbSqlite3>();
        if (!db->open(path))
            state.SkipWithError("open failed");
        // Closing is left out here; it is the part BM_CloseLargeDatabase times.
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}

void BM_CloseLargeDatabase(benchmark::State& state)
{
    const QString& path = largeDatabase();
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
    for (auto _ : state) {
        // The reverse of BM_OpenLargeDatabase: opening happens with the clock stopped and only the
        // destruction is timed.
        state.PauseTiming();
        auto db = std::make_unique<DbSqlite3>();
        if (!db->open(path))
            state.SkipWithError("open failed");
        state.ResumeTiming();
        db.reset(); // VACUUM rewrites the whole file
    }
}

// A fixed count stops the library from searching for one by running time. Paused set-up doesn't
// count towards that time, so a search could create far more databases than the timed part
// suggests.
BENCHMARK(BM_PublicApiPointsAndCoords)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawPreparedPointsAndCoords)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenLargeDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CloseLargeDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
