#include "DbTestSupport.h"

#include <sqlite3.h>

#include <cmath>

namespace {

using Points3 = std::vector<amath::Avec3<double>>;

struct CoordRead
{
    std::vector<unsigned long> codes;
    Points3 points;
    std::vector<double> errors;
    std::vector<std::string> names;
};

CoordRead readCoords(DbSqlite3& db, int projector, bool useCache)
{
    CoordRead r;
    db.getCoords(projector, r.codes, r.points, r.errors, r.names, useCache);
    return r;
}

CoordRead readTarvik(DbSqlite3& db, int projector, bool useCache)
{
    CoordRead r;
    db.getTarvikCoords(projector, r.codes, r.points, r.errors, useCache);
    return r;
}

// Writes coords rows behind the object's back, so a cached read can be told from a database read.
void rawInsert(RawDb& raw, const char* table, unsigned long code, int projector)
{
    ASSERT_EQ(raw.exec("insert into " + std::string(table) + "(code,projector,x,y,z,err) values ("
                  + std::to_string(code) + "," + std::to_string(projector) + ",9,9,9,0)"),
        SQLITE_OK);
}

} // namespace

using CoordsTest = DatabaseTest;

TEST_F(CoordsTest, WritersStoreTheirNumberForm)
{
    struct Case
    {
        double value;
        double general; // setCoords, setTarvikCoords
        double fixed; // updateCoords
    };
    const Case cases[] = {
        { 1234.5678, 1234.57, 1234.5678 },
        { 0.0000123, 1.23e-05, 0.0000123 },
        { 1000000.0, 1e+06, 1000000.0 },
        { -98765.4321, -98765.4, -98765.4321 },
        { 1.23456789012, 1.23457, 1.2345679 },
        { 0.5, 0.5, 0.5 },
    };
    std::vector<unsigned long> codes;
    Points3 points;
    std::vector<double> errors;
    for (size_t i = 0; i < std::size(cases); ++i) {
        codes.push_back(10000 + i);
        points.emplace_back(cases[i].value, -cases[i].value, cases[i].value);
        errors.push_back(cases[i].value);
    }
    database.setCoords(0, codes, points, errors);
    database.setTarvikCoords(0, codes, points, errors, 1);
    RawDb raw(dbPath, kTestKey, false);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string where = " where code=" + std::to_string(codes[i]);
        EXPECT_EQ(raw.real("select x from coords" + where), cases[i].general) << i;
        EXPECT_EQ(raw.real("select y from coords" + where), -cases[i].general) << i;
        EXPECT_EQ(raw.real("select err from coords" + where), cases[i].general) << i;
        EXPECT_EQ(raw.real("select z from tarvikCoords" + where), cases[i].general) << i;
        EXPECT_EQ(raw.value("select name from coords" + where), "") << i;
    }
    database.updateCoords(codes, points, false);
    database.updateCoords(codes, points, true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string where = " where code=" + std::to_string(codes[i]);
        EXPECT_EQ(raw.real("select x from coords" + where), cases[i].fixed) << i;
        EXPECT_EQ(raw.real("select y from tarvikCoords" + where), -cases[i].fixed) << i;
        EXPECT_EQ(raw.real("select err from coords" + where), cases[i].general) << i; // untouched
    }
}

TEST_F(CoordsTest, ReadBackInRowOrderWithFullCodes)
{
    const std::vector<unsigned long> codes = { 30050007ul, 10000001ul, 9007199254740993ul };
    const Points3 points = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    database.setCoords(2, codes, points, { 0.25, 0.5, 0.75 });
    const CoordRead r = readCoords(database, 2, false);
    EXPECT_EQ(r.codes, codes);
    EXPECT_EQ(r.points, points);
    EXPECT_EQ(r.errors, std::vector<double>({ 0.25, 0.5, 0.75 }));

    std::vector<unsigned long> cvCodes;
    std::vector<cv::Vec3d> cvPoints;
    database.getCoords(2, cvCodes, cvPoints);
    EXPECT_EQ(cvCodes, codes);
    ASSERT_EQ(cvPoints.size(), 3u);
    EXPECT_EQ(cvPoints[2], cv::Vec3d(7, 8, 9));

    std::vector<std::string> names;
    Points3 p;
    database.getCoords(2, cvCodes, p, names, false);
    EXPECT_EQ(names, std::vector<std::string>(3, ""));

    // Empty lists remove the projector's rows.
    database.setCoords(2, {}, {}, {});
    EXPECT_TRUE(readCoords(database, 2, false).codes.empty());
}

TEST_F(CoordsTest, CacheStates)
{
    addProjector(database, 0);
    addProjector(database, 1);
    database.setCoords(0, { 1, 2 }, { { 1, 1, 1 }, { 2, 2, 2 } }, { 0, 0 });
    database.setCoords(5, { 7 }, { { 5, 5, 5 } }, { 0 }); // rows without a projector row
    EXPECT_FALSE(database.coordsCacheValid);
    database.updateCoordsCache();
    EXPECT_TRUE(database.coordsCacheValid);

    RawDb raw(dbPath, kTestKey, false);
    rawInsert(raw, "coords", 3, 0);
    rawInsert(raw, "coords", 4, -1);

    struct Case
    {
        int projector;
        bool useCache;
        size_t expected;
    };
    const Case cases[] = {
        { 0, true, 2 }, // served from the cache, the raw row unseen
        { 0, false, 3 },
        { 5, true, 0 }, // no projector row, no cache entry
        { 5, false, 1 },
        { -1, true, 1 }, // negative numbers always query
        { 1, true, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(readCoords(database, c.projector, c.useCache).codes.size(), c.expected)
            << c.projector << " " << c.useCache;

    // A writer makes the cache stale: cached reads go to the database until the next rebuild.
    database.setCoords(1, { 9 }, { { 9, 9, 9 } }, { 0 });
    EXPECT_FALSE(database.coordsCacheValid);
    EXPECT_EQ(readCoords(database, 1, true).codes.size(), 1u);
    EXPECT_EQ(readCoords(database, 0, true).codes.size(), 3u);
    database.updateCoordsCache();
    EXPECT_TRUE(database.coordsCacheValid);

    struct Invalidation
    {
        const char* what;
        std::function<void()> write;
        bool coordsStale;
        bool tarvikStale;
    };
    const std::vector<Invalidation> writes = {
        { "setCoords",
            [&] {
                database.setCoords(0, { 1 }, { { 0, 0, 0 } }, { 0 });
            },
            true, false },
        { "updateCoords",
            [&] {
                database.updateCoords({ 1 }, { { 0, 0, 0 } }, false);
            },
            true, false },
        { "updateCoords tarvik",
            [&] {
                database.updateCoords({ 1 }, { { 0, 0, 0 } }, true);
            },
            false, true },
        { "setTarvikCoords",
            [&] {
                database.setTarvikCoords(0, { 1 }, { { 0, 0, 0 } }, { 0 }, 7);
            },
            false, true },
        { "deleteAllTarvikCoords", [&] { database.deleteAllTarvikCoords(); }, false, true },
        { "transferTablesToTarvik", [&] { database.transferTablesToTarvik(); }, false, true },
        { "delete coords", [&] { database.deleteProjFromTable("coords", 0); }, true, false },
        { "delete tarvikcoords", [&] { database.deleteProjFromTable("tarvikcoords", 0); }, false, true },
        { "delete tarvikCoords", [&] { database.deleteProjFromTable("tarvikCoords", 0); }, false, true },
        { "delete triang", [&] { database.deleteProjFromTable("triang", 0); }, false, false },
        { "delete gray", [&] { database.deleteProjFromTable("gray", 0); }, false, false },
        { "setPoints", [&] { database.setPoints(0, 0, { 1 }, { cv::Vec2d(1, 1) }); }, false, false },
        { "setTarvikPoints", [&] { database.setTarvikPoints(0, 0, { 1 }, { cv::Vec2d(1, 1) }); }, true,
            false },
    };
    MessageCatcher quiet;
    for (const Invalidation& w : writes) {
        database.updateCoordsCache();
        database.updateTarvikCoordsCache();
        w.write();
        EXPECT_EQ(database.coordsCacheValid, !w.coordsStale) << w.what;
        EXPECT_EQ(database.tarvikCoordsCacheValid, !w.tarvikStale) << w.what;
    }
}

TEST_F(CoordsTest, CachedCoordsAreTheCachedReadsInPlace)
{
    addProjector(database, 0);
    database.setCoords(0, { 1, 2 }, { { 1, 1, 1 }, { 2, 2, 2 } }, { 0.5, 7 });
    database.setTarvikCoords(0, { 3 }, { { 3, 4, 5 } }, { 0.25 }, 3);
    for (const bool tarvik : { false, true }) {
        EXPECT_EQ(database.cachedCoords(0, tarvik).points, nullptr) << tarvik; // stale after the writes
        tarvik ? database.updateTarvikCoordsCache() : database.updateCoordsCache();
        for (const int projector : { 0, 5 }) {
            const CoordRead read
                = tarvik ? readTarvik(database, projector, true) : readCoords(database, projector, true);
            const DbSqlite3::CachedCoords cached = database.cachedCoords(projector, tarvik);
            ASSERT_NE(cached.points, nullptr) << tarvik << " " << projector;
            EXPECT_EQ(*cached.points, read.points) << tarvik << " " << projector;
            EXPECT_EQ(*cached.errors, read.errors) << tarvik << " " << projector;
        }
        EXPECT_EQ(database.cachedCoords(0, tarvik).points->size(), tarvik ? 1u : 2u);
        // Negative numbers always query, so the cache has nothing for them.
        EXPECT_EQ(database.cachedCoords(-1, tarvik).errors, nullptr) << tarvik;
    }
}

TEST_F(CoordsTest, OpenRebuildsBothCachesAndCloseDropsThem)
{
    addProjector(database, 0);
    database.setCoords(0, { 1 }, { { 1, 2, 3 } }, { 0 });
    database.setTarvikCoords(0, { 1, 2 }, { { 1, 2, 3 }, { 4, 5, 6 } }, { 0, 0 }, 3);
    reopen();
    EXPECT_TRUE(database.coordsCacheValid);
    EXPECT_TRUE(database.tarvikCoordsCacheValid);
    RawDb raw(dbPath, kTestKey, false);
    rawInsert(raw, "tarvikCoords", 3, 0);
    EXPECT_EQ(readTarvik(database, 0, true).codes.size(), 2u);
    EXPECT_EQ(readTarvik(database, 0, false).codes.size(), 3u);

    ASSERT_TRUE(database.create(path("other.db")));
    EXPECT_FALSE(database.coordsCacheValid);
    EXPECT_FALSE(database.tarvikCoordsCacheValid);
    EXPECT_TRUE(readCoords(database, 0, true).codes.empty());
}

TEST_F(CoordsTest, TarvikModes)
{
    struct Case
    {
        int mode;
        const char* message;
        std::vector<std::pair<unsigned long, double>> expected; // (code, x) of projector 0, row order
    };
    // Before each case projector 0 holds codes 1 (x 1) and 2 (x 2); the write brings code 2 (x 20)
    // and code 3 (x 30).
    const Case cases[] = {
        { 0, "add tarvikCoords points", { { 1, 1 }, { 2, 2 }, { 3, 30 } } },
        { 1, "delete tarvikCoords table and write points", { { 2, 20 }, { 3, 30 } } },
        { 2, "overwrite tarvikCoords points", { { 1, 1 }, { 2, 20 }, { 3, 30 } } },
        { 3, "write tarvikCoords points", { { 1, 1 }, { 2, 2 }, { 2, 20 }, { 3, 30 } } },
        { 7, nullptr, { { 1, 1 }, { 2, 2 } } },
    };
    for (const Case& c : cases) {
        database.deleteAllTarvikCoords();
        database.setTarvikCoords(0, { 1, 2 }, { { 1, 0, 0 }, { 2, 0, 0 } }, { 0, 0 }, 3);
        database.setTarvikCoords(1, { 2 }, { { 5, 0, 0 } }, { 0 }, 3);
        MessageCatcher messages;
        database.setTarvikCoords(0, { 2, 3 }, { { 20, 0, 0 }, { 30, 0, 0 } }, { 0.5, 0.5 }, c.mode);
        if (c.message)
            EXPECT_EQ(messages.messages(), QStringList({ c.message })) << c.mode;
        else
            EXPECT_TRUE(messages.messages().isEmpty()) << c.mode;
        const CoordRead r = readTarvik(database, 0, false);
        std::vector<std::pair<unsigned long, double>> got;
        for (size_t i = 0; i < r.codes.size(); ++i)
            got.emplace_back(r.codes[i], r.points[i].x);
        EXPECT_EQ(got, c.expected) << "mode " << c.mode;
        EXPECT_EQ(readTarvik(database, 1, false).points.at(0).x, 5) << "other projector, mode " << c.mode;
    }
}

TEST_F(CoordsTest, UpdateCoordsSelectsByCodeAcrossProjectors)
{
    database.setCoords(0, { 42, 1 }, { { 0, 0, 0 }, { 1, 1, 1 } }, { 0, 0 });
    database.setCoords(1, { 42 }, { { 0, 0, 0 } }, { 0 });
    database.updateCoords({ 42, 999 }, { { 7, 8, 9 }, { 1, 1, 1 } }, false);
    EXPECT_EQ(readCoords(database, 0, false).points, Points3({ { 7, 8, 9 }, { 1, 1, 1 } }));
    EXPECT_EQ(readCoords(database, 1, false).points, Points3({ { 7, 8, 9 } }));
}

TEST_F(CoordsTest, TransferCopiesOnceWithIds)
{
    database.setCal(1, { 1, 2, 3 }, { 0, 0, 0 }, { 0, 0, 0 }, "cam", false);
    database.setCoords(0, { 5 }, { { 1, 2, 3 } }, { 0 });
    database.setPoints(0, 1, { 5 }, { cv::Vec2d(10, 20) });
    database.addPosition(1, { true }, { 3 }, false);
    Marker m;
    m.code = 9;
    m.pos = 1;
    m.flag = true;
    m.camera_id = "cam";
    database.updateMarkers({ { 9, m } }, false);

    database.transferTablesToTarvik();
    RawDb raw(dbPath, kTestKey, false);
    // tarvikPoints holds its reals in DECIMAL columns, where 10.0 becomes the integer 10.
    const std::pair<const char*, const char*> pairs[]
        = { { "cal", "tarvikcal" }, { "coords", "tarvikCoords" }, { "marker", "tarvikMarker" },
              { "points", "tarvikPoints" }, { "positions", "tarvikPositions" } };
    for (const auto& pair : pairs) {
        const std::string columns = pair.first == std::string("points")
            ? "id, code, projector, pos, cast(x as real), cast(y as real)"
            : "*";
        EXPECT_EQ(raw.rows("select " + columns + " from " + pair.first),
            raw.rows("select " + columns + " from " + pair.second))
            << pair.second;
    }
    EXPECT_EQ(readTarvik(database, 0, true).codes, std::vector<unsigned long>({ 5 }));

    // A second copy collides with the ids of the first: it stops at the first table and adds nothing.
    const std::string before = tableDump(raw);
    MessageCatcher messages;
    database.transferTablesToTarvik();
    EXPECT_EQ(messages.messages(), QStringList({ "constraint failed" }));
    EXPECT_EQ(tableDump(raw), before);
}

TEST_F(CoordsTest, DeleteAllTarvikCoordsMessages)
{
    MessageCatcher messages;
    database.deleteAllTarvikCoords();
    EXPECT_EQ(messages.messages(), QStringList({ "Delete all tarvikCoords" }));
}

TEST_F(CoordsTest, NonFiniteValuesAreReportedNotStored)
{
    MessageCatcher messages;
    database.setCoords(0, { 1, 2, 3 }, { { 1, 1, 1 }, { NAN, 0, 0 }, { 0, INFINITY, 0 } }, { 0, 0, 0 });
    EXPECT_EQ(readCoords(database, 0, false).codes, std::vector<unsigned long>({ 1 }));
    EXPECT_EQ(messages.messages().size(), 2);
}
