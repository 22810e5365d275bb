/*
 * Checks the configuration records for projectors, views, physical devices and OSC outputs on
 * their way into the database and back. A record goes in through an insert method, is read back as
 * a new object with its row id, and is changed or deleted by that id, either through a database
 * method or through a statement the record builds itself. Further tests cover the defaults given
 * for missing rows, the reporting of refused writes and the clearing of other tables when a
 * projector is deleted. The last test needs no database and looks only at how the statements are
 * put together.
 */
#include "DbTestSupport.h"

#include <sqlite3.h>

#include <memory>

namespace {

// Takes over the raw pointers that the list getters return, so the records are freed when the
// result goes out of scope. The caller must not delete them as well, and a temporary result lives
// only to the end of its expression.
template <typename T> std::vector<std::unique_ptr<T>> owned(std::vector<T*> records)
{
    std::vector<std::unique_ptr<T>> result;
    for (T* record : records)
        result.emplace_back(record);
    return result;
}

// The values are picked to expose storage faults: quotes, an apostrophe and non-ASCII characters
// break text that is pasted into SQL, and 1.1f and 1e-7f come back equal only if no digits are
// lost. The id is left at its default of -1.
ProjectorData sampleProjector(int num)
{
    ProjectorData p;
    p.num = num;
    p.name = "Beamer \"links\" l'éclat ✓";
    p.channel = 3;
    p.ip = "192.168.0.'7";
    p.port = 12000;
    p.res_x = 1920;
    p.res_y = 1200;
    p.dim_x = 31;
    p.dim_y = 21;
    p.transpose = 1;
    p.curvature = 2;
    p.ist_x_invert = 1;
    p.ist_y_invert = 0;
    p.soll_x_invert = 1;
    p.soll_y_invert = 1;
    p.v_adjust = 0.125f;
    p.v_adjust_factor = -3.75f;
    p.h_adjust = 1.1f;
    p.h_adjust_factor = 1e-7f;
    p.type = "osc_multi";
    return p;
}

// An authorizer callback, which SQLite calls while it prepares a statement. Despite the name it
// refuses inserts as well as deletes; reads and updates still pass.
int denyDeletes(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_DELETE || action == SQLITE_INSERT ? SQLITE_DENY : SQLITE_OK;
}

} // namespace

using ConfigRowsTest = DatabaseTest;

TEST_F(ConfigRowsTest, ProjectorRoundTripKeepsEveryField)
{
    ProjectorData written = sampleProjector(5);
    ASSERT_TRUE(database.insertProjectorData(&written));
    // The insert does not write the new row id into the record. The id has to be fetched by
    // reading the row back, and is copied over below because projector equality includes it.
    EXPECT_EQ(written.id, -1);
    std::unique_ptr<ProjectorData> read(database.getProjectorByNum(5));
    EXPECT_NE(read->id, -1);
    written.id = read->id;
    EXPECT_TRUE(*read == written);
    EXPECT_EQ(read->name, "Beamer \"links\" l'éclat ✓");
    EXPECT_EQ(read->h_adjust_factor, 1e-7f);

    // The stored update statement carries every change, also in the text fields.
    read->name = "renamed '; drop table projector; --";
    read->v_adjust = 42.5f;
    // Run directly on the open handle. The hostile name must end up as plain text in the row,
    // which the comparison and the projector count below confirm.
    ASSERT_EQ(read->getUpdateQueryString().execute(database.db), SQLITE_OK);
    std::unique_ptr<ProjectorData> again(database.getProjectorByNum(5));
    EXPECT_TRUE(*again == *read);
    EXPECT_EQ(database.getProjectorCount(), 1);
}

TEST_F(ConfigRowsTest, MissingRowsGiveDefaultRecords)
{
    // A lookup that finds nothing still returns a record, filled with defaults, and not a null
    // pointer. Callers recognise the missing row by the id of -1.
    std::unique_ptr<ProjectorData> p(database.getProjectorByNum(9));
    EXPECT_EQ(p->id, -1);
    EXPECT_EQ(p->num, -1);
    EXPECT_EQ(p->name, "");
    EXPECT_EQ(p->ip, "");
    EXPECT_EQ(p->port, 11000);
    EXPECT_EQ(p->res_x, 0);
    EXPECT_EQ(p->dim_y, 0);
    EXPECT_EQ(p->type, "osc_single");

    std::unique_ptr<PhysicalDeviceData> d(database.getPhysicalDeviceByNum(9));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, -1);
    EXPECT_EQ(d->projector, -1);
    EXPECT_EQ(d->left, 0.f);
    EXPECT_EQ(d->heading, 0.f);
    // The box has its own non-zero defaults, so a device without a row does not start with an
    // empty box.
    EXPECT_EQ(d->boxLeft, 100.f);
    EXPECT_EQ(d->boxRight, 100.f);
    EXPECT_EQ(d->boxFront, 0.f);
    EXPECT_EQ(d->boxBack, 200.f);
    EXPECT_EQ(d->boxBottom, 100.f);
    EXPECT_EQ(d->boxTop, 100.f);

    EXPECT_TRUE(database.getViewPoints().empty());
    EXPECT_EQ(database.getProjectorCount(), 0);
}

TEST_F(ConfigRowsTest, ProjectorsSortedByNumberAndUnknownOrderIgnored)
{
    // Inserted out of order, so the sorted result cannot simply be the order of insertion.
    for (int num : { 3, 1, 2 })
        addProjector(database, num);
    auto sorted = owned(database.getProjectorsSorted("num"));
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0]->num, 1);
    EXPECT_EQ(sorted[2]->num, 3);

    // Cuts the length of the unsorted query off the front, which leaves just the added order
    // clause to compare.
    EXPECT_EQ(ProjectorData::getQueryStringAll("num").substr(ProjectorData::getQueryStringAll("").size()),
        " order by num");
    // Anything but a column name stays out of the statement.
    MessageCatcher messages;
    const std::string hostile = "num; drop table projector";
    EXPECT_EQ(ProjectorData::getQueryStringAll(hostile), ProjectorData::getQueryStringAll(""));
    // A refused sort column does not fail the read: all three rows still arrive, only without a
    // requested order.
    EXPECT_EQ(owned(database.getProjectorsSorted(hostile)).size(), 3u);
    EXPECT_EQ(database.getProjectorCount(), 3);
    EXPECT_FALSE(messages.messages().isEmpty());
}

TEST_F(ConfigRowsTest, ProjectorEqualityIncludesIdViewEqualityDoesNot)
{
    ProjectorData a = sampleProjector(1), b = sampleProjector(1);
    EXPECT_TRUE(a == b);
    b.id = 7;
    EXPECT_FALSE(a == b);
    ViewData v, w;
    // Two views that differ only in id count as equal, whereas for projectors the id alone makes
    // the difference. Code that compares views to detect changes therefore cannot use equality to
    // tell rows apart.
    w.id = 12;
    EXPECT_TRUE(v == w);
    w.farPlane = 5001;
    EXPECT_FALSE(v == w);
}

TEST_F(ConfigRowsTest, ViewsByViewpoint)
{
    // Viewpoint 0 appears twice, so the four rows test both the filter, which must return two
    // views for 0, and the list of viewpoints, which must name 0 only once.
    for (int viewpoint : { 0, 1, 0, 2 }) {
        ViewData v;
        v.projector = viewpoint + 10;
        v.viewpoint = viewpoint;
        v.x = 1.25f;
        v.left = -30.5f;
        v.right = 30.5f;
        v.theta = 90;
        v.nearPlane = 10;
        ASSERT_TRUE(database.insertViewData(&v));
    }
    // Without an argument the getter returns the views of viewpoint 0, not those of all
    // viewpoints.
    auto defaults = owned(database.getViews());
    ASSERT_EQ(defaults.size(), 2u);
    for (const auto& v : defaults) {
        EXPECT_EQ(v->viewpoint, 0);
        EXPECT_EQ(v->projector, 10);
        EXPECT_EQ(v->left, -30.5f);
        EXPECT_EQ(v->nearPlane, 10.f);
        // Never set above, so this is the record's default, which the insert stored along with the
        // other fields.
        EXPECT_EQ(v->targetPlane, 3000.f);
    }
    EXPECT_EQ(owned(database.getViews(2)).size(), 1u);
    EXPECT_EQ(database.getViewPoints(), std::vector<int>({ 0, 1, 2 }));

    ViewData changed = *defaults[0];
    changed.pitch = 12.5f;
    ASSERT_EQ(changed.getUpdateQueryString().execute(database.db), SQLITE_OK);
    auto after = owned(database.getViews());
    EXPECT_TRUE(*after[0] == changed);
    // Needs its own check because view equality ignores the id; it shows that the update changed
    // the existing row.
    EXPECT_EQ(after[0]->id, changed.id);

    ASSERT_TRUE(database.deleteViewData(after[0].get()));
    EXPECT_EQ(owned(database.getViews()).size(), 1u);
}

TEST_F(ConfigRowsTest, PhysicalDeviceRoundTrip)
{
    PhysicalDeviceData d;
    // The sixteen fields get the values 1 to 16 in the same order as the array below, so two
    // swapped columns show up as two wrong numbers with their index.
    d.projector = 2;
    d.left = 1;
    d.right = 2;
    d.top = 3;
    d.bottom = 4;
    d.pos_x = 5;
    d.pos_y = 6;
    d.pos_z = 7;
    d.heading = 8;
    d.pitch = 9;
    d.bank = 10;
    d.boxLeft = 11;
    d.boxRight = 12;
    d.boxFront = 13;
    d.boxBack = 14;
    d.boxBottom = 15;
    d.boxTop = 16;
    ASSERT_TRUE(database.insertPhysicalDeviceData(&d));
    std::unique_ptr<PhysicalDeviceData> read(database.getPhysicalDeviceByNum(2));
    ASSERT_NE(read, nullptr);
    const float expected[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    const float got[] = { read->left, read->right, read->top, read->bottom, read->pos_x, read->pos_y,
        read->pos_z, read->heading, read->pitch, read->bank, read->boxLeft, read->boxRight, read->boxFront,
        read->boxBack, read->boxBottom, read->boxTop };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], expected[i]) << i;

    read->boxBack = 250;
    ASSERT_TRUE(database.updatePhysicalDeviceTable(read.get()));
    auto all = owned(database.getPhysicalDevices());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->boxBack, 250.f);
    ASSERT_TRUE(database.deletePhysicalDeviceData(all[0].get()));
    EXPECT_TRUE(database.getPhysicalDevices().empty());
}

TEST_F(ConfigRowsTest, OscTablesAppearOnFirstInsert)
{
    EXPECT_TRUE(database.getOscSingleData(0).empty());
    EXPECT_TRUE(database.getOscMultiData(0).empty());
    RawDb raw(dbPath, kTestKey, false);
    // Reading must not create the tables. The two empty results above come from a database that
    // has no OSC tables yet, and the first insert adds them.
    EXPECT_EQ(raw.value("select count(*) from sqlite_master where name like 'osc%'"), "0");

    auto single = std::make_shared<OscSingleData>();
    single->projector = 4;
    single->ip = "10.1.1.1";
    single->binary_tcp_port = 12001;
    database.insertOscSingleData(single);
    auto singles = database.getOscSingleData(4);
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(singles[0]->ip, "10.1.1.1");
    // The insert stored the defaults of fields that were never set, here 11002 and below it -1,
    // next to the changed TCP port.
    EXPECT_EQ(singles[0]->binary_port, 11002);
    EXPECT_EQ(singles[0]->binary_tcp_port, 12001);
    EXPECT_EQ(singles[0]->res_x, -1);
    singles[0]->port = 9000;
    database.updateOscSingleData(singles);
    EXPECT_EQ(database.getOscSingleData(4)[0]->port, 9000);

    // One projector may own several of these rows. The slices get pos_x 0, 1920 and 3840, which
    // the check on the last row relies on.
    for (int slice = 0; slice < 3; ++slice) {
        auto multi = std::make_shared<OscMultiData>();
        multi->projector = 4;
        multi->channel = slice;
        multi->pos_x = slice * 1920;
        database.insertOscMultiData(multi);
    }
    auto multis = database.getOscMultiData(4);
    ASSERT_EQ(multis.size(), 3u);
    EXPECT_EQ(multis[2]->pos_x, 3840);
    EXPECT_EQ(multis[2]->res_y, 1200);
    // Deletes through the second connection, so the count of two below also shows that the
    // database reads the current file and not a remembered list.
    ASSERT_EQ(multis[1]->getDeleteQueryString().execute(raw.handle), SQLITE_OK);
    EXPECT_EQ(database.getOscMultiData(4).size(), 2u);
    EXPECT_TRUE(database.getOscMultiData(5).empty());
}

TEST_F(ConfigRowsTest, FailedWritesReportFailure)
{
    addProjector(database, 1);
    // Read before the ban starts, so that the delete below is tried on a record with a real row
    // id.
    auto projectors = owned(database.getProjectors());
    sqlite3_set_authorizer(database.db, denyDeletes, nullptr);
    MessageCatcher err;
    ProjectorData p = sampleProjector(2);
    EXPECT_FALSE(database.insertProjectorData(&p));
    EXPECT_FALSE(database.deleteProjectorData(projectors[0].get()));
    ViewData v;
    EXPECT_FALSE(database.insertViewData(&v));
    PhysicalDeviceData d;
    EXPECT_FALSE(database.insertPhysicalDeviceData(&d));
    // A null callback lifts the ban again, so it does not reach into the closing of the database
    // at the end of the test.
    sqlite3_set_authorizer(database.db, nullptr, nullptr);
    ASSERT_FALSE(err.messages().isEmpty());
    // 23 is SQLITE_AUTH, the result SQLite gives when an authorizer denies a statement. The first
    // message belongs to the projector insert, the first write tried.
    EXPECT_TRUE(err.messages()[0].startsWith("insert projector failed\nresult code: 23\n"))
        << err.messages()[0].toStdString();
    EXPECT_TRUE(err.contains("sorel.database", "delete projector failed\nresult code: "));
    EXPECT_TRUE(err.contains("sorel.database", "insert viewpoint failed"));
    EXPECT_TRUE(err.contains("sorel.database", "insert device table failed"));
    // Still the one projector from the start: neither the refused insert nor the refused delete
    // changed the table.
    EXPECT_EQ(database.getProjectorCount(), 1);
}

// Regression: deleting a projector left its rows in the other tables, and the next projector with
// the freed number inherited them.
TEST_F(ConfigRowsTest, DeletingAProjectorRemovesAllItsRows)
{
    // Fills the tables for three projectors and later deletes the middle one, so there are
    // neighbours on both sides whose rows must survive. The codes differ by projector, for example
    // 101 and 201 for number 1.
    for (int num : { 0, 1, 2 }) {
        addProjector(database, num);
        ViewData v;
        v.projector = num;
        database.insertViewData(&v);
        v.viewpoint = 1;
        database.insertViewData(&v);
        PhysicalDeviceData d;
        d.projector = num;
        database.insertPhysicalDeviceData(&d);
        const std::vector<unsigned long> codes = { 100u + num, 200u + num };
        const std::vector<amath::Avec3<double>> points(2, amath::Avec3<double>(1, 2, 3));
        database.setCoords(num, codes, points, { 0, 0 });
        database.setTarvikCoords(num, codes, points, { 0, 0 }, 3);
        database.setGray(num, codes, { cv::Vec2i(1, 2), cv::Vec2i(3, 4) }, false);
        database.setGray(num, codes, { cv::Vec2i(1, 2), cv::Vec2i(3, 4) }, true);
        database.setPoints(num, 0, codes, { cv::Vec2d(1, 2), cv::Vec2d(3, 4) });
        database.setTarvikPoints(num, 0, codes, { cv::Vec2d(1, 2), cv::Vec2d(3, 4) });
        const std::vector<amath::Avec3<double>> corner(1, amath::Avec3<double>(1, 2, 3));
        database.setTriangles(num, { amath::Svec3<unsigned long>(1, 2, 3) }, corner, corner, corner);
        auto single = std::make_shared<OscSingleData>();
        single->projector = num;
        database.insertOscSingleData(single);
        auto multi = std::make_shared<OscMultiData>();
        multi->projector = num;
        database.insertOscMultiData(multi);
    }
    // Each position carries three flags, one for each projector number from 0 to 2.
    database.addPosition(0, { true, true, true }, { 0, 0, 0 }, false);
    database.addPosition(0, { true, true, true }, { 0, 0, 0 }, true);
    // Done before the delete, so the invalid flag checked below reflects the state after a cache
    // update and stale coordinates of projector 1 cannot be served.
    database.updateCoordsCache();

    std::unique_ptr<ProjectorData> one(database.getProjectorByNum(1));
    ASSERT_TRUE(database.deleteProjectorData(one.get()));
    EXPECT_FALSE(database.coordsCacheValid);
    // Takes the freed number again. All reads for projector 1 from here on are what this newcomer
    // would inherit, so they must come back empty or as defaults.
    addProjector(database, 1, "newcomer");

    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<double> errors;
    std::vector<std::string> names;
    database.getCoords(1, codes, points, errors, names, true);
    EXPECT_TRUE(codes.empty());
    database.getTarvikCoords(1, codes, points, errors, false);
    EXPECT_TRUE(codes.empty());
    std::vector<amath::Avec2<int>> grid;
    database.getGray(1, codes, grid, false);
    database.getGray(1, codes, grid, true);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(database.getNumberOfPoints(1, 0, false), 0);
    EXPECT_EQ(database.getNumberOfPoints(1, 0, true), 0);
    std::vector<Triangle> triangles;
    std::vector<amath::Svec3<unsigned long>> corners;
    database.getTriangles(1, corners, triangles);
    EXPECT_TRUE(triangles.empty());
    EXPECT_TRUE(database.getOscSingleData(1).empty());
    EXPECT_TRUE(database.getOscMultiData(1).empty());
    std::unique_ptr<PhysicalDeviceData> device(database.getPhysicalDeviceByNum(1));
    // The device getter returns a default record for a missing row, so the test looks at the id
    // and not for a null pointer.
    EXPECT_EQ(device->id, -1);
    for (int viewpoint : { 0, 1 })
        for (const auto& v : owned(database.getViews(viewpoint)))
            EXPECT_NE(v->projector, 1);
    std::vector<bool> active;
    std::vector<int> dbValues;
    database.getPosition(0, active, dbValues, false);
    // The position keeps its three entries. Only the one at index 1 is switched off, so projectors
    // 0 and 2 stay at their own index.
    EXPECT_EQ(active, std::vector<bool>({ true, false, true }));

    // The neighbours keep theirs.
    database.getCoords(2, codes, points, errors, names, false);
    EXPECT_EQ(codes.size(), 2u);
    EXPECT_EQ(database.getNumberOfPoints(0, 0, true), 2);
    EXPECT_EQ(database.getOscMultiData(2).size(), 1u);
}

// Numbers reach the statements as bound values, never as part of the SQL text.
TEST(RecordStatements, SelectsByNumberAndDeletesByIdBindTheirNumber)
{
    // A long, unusual number is used so that finding its digits in a statement's text could only
    // mean that the value was written into the SQL.
    ProjectorData projector;
    projector.id = 987654;
    ViewData view;
    view.id = 987654;
    PhysicalDeviceData device;
    device.id = 987654;
    OscMultiData multi;
    multi.id = 987654;
    const std::vector<SqlStatement> statements
        = { ProjectorData::getQueryStringByNum(987654), PhysicalDeviceData::getQueryStringByNum(987654),
              OscSingleData::getQueryStringByNum(987654), OscMultiData::getQueryStringByNum(987654),
              ViewData::getQueryStringAll(987654), projector.getDeleteQueryString(),
              view.getDeleteQueryString(), device.getDeleteQueryString(), multi.getDeleteQueryString() };
    for (const SqlStatement& statement : statements) {
        EXPECT_EQ(statement.text.find("987654"), std::string::npos) << statement.text;
        // Each of these statements ends in its placeholder, so the single bound value is the
        // condition on the number or id.
        EXPECT_EQ(statement.text.back(), '?') << statement.text;
        ASSERT_EQ(statement.values.size(), 1u) << statement.text;
        // std::get throws if the variant holds another type, so this also checks that the number
        // is bound as a long long.
        EXPECT_EQ(std::get<long long>(statement.values[0]), 987654) << statement.text;
    }
}
