/*
 * Drives a mapping editor through its child widgets, found by object name, and checks both
 * directions of the binding between the widgets and a Mapping. Towards the mapping, the tests
 * type, tick or choose and then read the record and count settingsChanged with a spy. Towards the
 * widgets, they write plain members of the mapping, which notifies nobody, and then emit
 * settingsChanged or call a setter so that the editor refreshes. Most tests share a fixture
 * holding one mapping and one visible editor; the last one builds its own editors to compare the
 * type lists and hidden parts of two editor classes.
 */
#include "ui/screen/widgets/MappingEditor.h"
#include "ui/screen/widgets/ScreenEditor.h"

#include "core/geometry/Mapping.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Holds the bound pair for a test and the helpers that act on the editor as a user would. Each
// test gets a fresh pair, so nothing carries over between tests, though rows of one table do share
// it.
class MappingEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mapping = std::make_unique<Mapping>();
        // The editor gets a raw pointer; the fixture keeps the ownership.
        editor = std::make_unique<MappingEditor>(nullptr, mapping.get());
        editor->show();
        // The tests depend on focus and key events, which need a window that is really on screen.
        // A fatal failure here makes the test body be skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    // Finds a descendant of the editor by type and object name. A miss is reported but does not
    // stop the test, and null is returned, so a caller that goes straight on to dereference the
    // result relies on the name being right.
    template <typename T> T* child(const char* name)
    {
        T* found = editor->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Replaces what the field shows by the text and ends the edit with Return, as a user does.
    void typeInto(const char* name, const QString& text)
    {
        QDoubleSpinBox* field = child<QDoubleSpinBox>(name);
        // Leaves this helper only; the calling test goes on.
        ASSERT_TRUE(field);
        field->setFocus();
        // Without the selection the typed characters would be inserted into the old number instead
        // of replacing it.
        field->selectAll();
        QTest::keyClicks(field, text);
        // Return makes a spin box emit editingFinished, even when the value did not change.
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Takes a position in the combo box. The fixture's editor lists all seven types in order, so
    // the position equals the mapping type. Choosing the position already shown emits nothing.
    void chooseType(int comboIndex)
    {
        QComboBox* types = child<QComboBox>("cb_screenType");
        types->setCurrentIndex(comboIndex);
    }

    // Declared before the editor so that it is destroyed after it and the editor's pointer stays
    // valid to the end.
    std::unique_ptr<Mapping> mapping;
    std::unique_ptr<MappingEditor> editor;
};

} // namespace

// Walks through the geometry pages one field at a time. Every row must show the right page, change
// the right member, emit a single settingsChanged and leave the typed value in the box. The rows
// work on one mapping, so a later row starts from what the earlier ones stored.
TEST_F(MappingEditorTest, TypedValuesLandInTheRecordOfTheirPageOnePerEdit)
{
    struct Case
    {
        const char* page;
        // Serves both as the combo position to choose and as the mapping type expected from it.
        int type;
        const char* field;
        QString typed;
        // Reads the member that the field should write, which ties the field to its record: the
        // dome page goes with sphere, the sphere page with sphereLongLat.
        std::function<double(const Mapping&)> stored;
        double expected;
    };
    // Type 5, the reference mesh, has no row. The fractions used, such as -90.25 and 120.5, are
    // exact in binary, so the checks can compare with plain equality. In the torus rows the
    // capital R field belongs to radius2 and the small r field to radius.
    const Case cases[] = {
        { "pagePerspective", 0, "ed_mapping_persp_distance", "1500",
            [](const Mapping& m) { return m.planePerspective.distance; }, 1500 },
        { "pagePerspective", 0, "ed_mapping_persp_limitX0", "-700",
            [](const Mapping& m) { return m.planePerspective.width.min; }, -700 },
        { "pagePerspective", 0, "ed_mapping_persp_limitX1", "800",
            [](const Mapping& m) { return m.planePerspective.width.max; }, 800 },
        { "pagePerspective", 0, "ed_mapping_persp_limitY0", "-300",
            [](const Mapping& m) { return m.planePerspective.height.min; }, -300 },
        { "pagePerspective", 0, "ed_mapping_persp_limitY1", "400",
            [](const Mapping& m) { return m.planePerspective.height.max; }, 400 },
        { "pagePlane", 1, "ed_mapping_distance", "2500", [](const Mapping& m) { return m.plane.distance; },
            2500 },
        { "pagePlane", 1, "ed_mapping_limitX0", "-1200", [](const Mapping& m) { return m.plane.width.min; },
            -1200 },
        { "pagePlane", 1, "ed_mapping_limitX1", "1300", [](const Mapping& m) { return m.plane.width.max; },
            1300 },
        { "pagePlane", 1, "ed_mapping_limitY0", "-50", [](const Mapping& m) { return m.plane.height.min; },
            -50 },
        { "pagePlane", 1, "ed_mapping_limitY1", "60", [](const Mapping& m) { return m.plane.height.max; },
            60 },
        { "pageCylinder", 2, "ed_mapping_cyl_radius", "3000",
            [](const Mapping& m) { return m.cylinder.radius; }, 3000 },
        { "pageCylinder", 2, "ed_mapping_cyl_headingMin", "-90.25",
            [](const Mapping& m) { return m.cylinder.headingMin; }, -90.25 },
        { "pageCylinder", 2, "ed_mapping_cyl_headingMax", "120.5",
            [](const Mapping& m) { return m.cylinder.headingMax; }, 120.5 },
        { "pageCylinder", 2, "ed_mapping_cyl_limitY0", "-10",
            [](const Mapping& m) { return m.cylinder.height.min; }, -10 },
        { "pageCylinder", 2, "ed_mapping_cyl_limitY1", "2400",
            [](const Mapping& m) { return m.cylinder.height.max; }, 2400 },
        { "pageDome", 3, "ed_mapping_pol_radius", "4000", [](const Mapping& m) { return m.sphere.radius; },
            4000 },
        { "pageDome", 3, "ed_mapping_pol_pitchMin", "-20.5",
            [](const Mapping& m) { return m.sphere.pitchMin; }, -20.5 },
        { "pageSphere", 4, "ed_mapping_longlat_radius", "5000",
            [](const Mapping& m) { return m.sphereLongLat.radius; }, 5000 },
        { "pageSphere", 4, "ed_mapping_longlat_headingMin", "-100",
            [](const Mapping& m) { return m.sphereLongLat.headingMin; }, -100 },
        { "pageSphere", 4, "ed_mapping_longlat_headingMax", "100",
            [](const Mapping& m) { return m.sphereLongLat.headingMax; }, 100 },
        { "pageSphere", 4, "ed_mapping_longlat_pitchMin", "-30",
            [](const Mapping& m) { return m.sphereLongLat.pitchMin; }, -30 },
        { "pageSphere", 4, "ed_mapping_longlat_pitchMax", "45",
            [](const Mapping& m) { return m.sphereLongLat.pitchMax; }, 45 },
        { "pageTorus", 6, "ed_torus_R", "2600", [](const Mapping& m) { return m.torus.radius2; }, 2600 },
        { "pageTorus", 6, "ed_torus_r", "700", [](const Mapping& m) { return m.torus.radius; }, 700 },
        { "pageTorus", 6, "ed_torus_headingMin", "-45", [](const Mapping& m) { return m.torus.headingMin; },
            -45 },
        { "pageTorus", 6, "ed_torus_headingMax", "135", [](const Mapping& m) { return m.torus.headingMax; },
            135 },
        { "pageTorus", 6, "ed_torus_pitchMin", "-200", [](const Mapping& m) { return m.torus.pitchMin; },
            -200 },
        { "pageTorus", 6, "ed_torus_pitchMax", "210", [](const Mapping& m) { return m.torus.pitchMax; },
            210 },
    };
    QStackedWidget* stack = child<QStackedWidget>("stack_screenGeometry");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        chooseType(c.type);
        // A wrong type or page ends the whole test, since typing into a field of another page
        // would tell nothing.
        ASSERT_EQ(mapping->mappingType, c.type);
        ASSERT_EQ(stack->currentWidget()->objectName(), QLatin1String(c.page));
        // Leaving the field edited before finishes that edit too.
        child<QDoubleSpinBox>(c.field)->setFocus();
        // The spy starts only after the focus has moved, so a signal caused by leaving the
        // previous field is not counted and the expected 1 belongs to this edit alone.
        QSignalSpy changed(mapping.get(), &Mapping::settingsChanged);
        typeInto(c.field, c.typed);
        EXPECT_EQ(c.stored(*mapping), c.expected);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(child<QDoubleSpinBox>(c.field)->value(), c.expected);
    }
    // The dome keeps what its page does not show.
    EXPECT_EQ(mapping->sphere.pitchMax, 90.0);
    EXPECT_EQ(mapping->sphere.headingMin, -180.0);
}

// A box can only hold values inside its range, so the shown number may differ from the stored one.
// The test checks that the difference is display only: a stored heading of 370 is shown as 360 and
// must survive until someone really changes that field.
TEST_F(MappingEditorTest, StoredValuesOutOfRangeAreShownClampedAndKeptUntilTheirFieldIsEdited)
{
    mapping->cylinder.radius = -5;
    mapping->cylinder.headingMin = -400;
    mapping->cylinder.headingMax = 370;
    // These two are not on the cylinder page; they wait for the loop at the end, which visits
    // their pages.
    mapping->sphereLongLat.headingMax = 370;
    mapping->torus.headingMax = 370;
    // The assignments above reach the boxes through this call, which also brings up the cylinder
    // page. From here the boxes must read 0 for -5, -360 for -400 and 360 for 370.
    mapping->setMappingType(Mapping::Cylindrical);
    EXPECT_EQ(child<QDoubleSpinBox>("ed_mapping_cyl_radius")->value(), 0.0);
    EXPECT_EQ(child<QDoubleSpinBox>("ed_mapping_cyl_headingMin")->value(), -360.0);
    EXPECT_EQ(child<QDoubleSpinBox>("ed_mapping_cyl_headingMax")->value(), 360.0);
    // Another field's edit writes the page, but not over what the boxes could not show.
    typeInto("ed_mapping_cyl_limitY1", "2000");
    EXPECT_EQ(mapping->cylinder.height.max, 2000.0);
    EXPECT_EQ(mapping->cylinder.radius, -5.0);
    EXPECT_EQ(mapping->cylinder.headingMin, -400.0);
    EXPECT_EQ(mapping->cylinder.headingMax, 370.0);
    // Finishing the shown field unchanged keeps the stored value too.
    typeInto("ed_mapping_cyl_headingMax", "360");
    // The box already read 360, so typing 360 again is no change, and 370 must not be replaced by
    // the clamped number.
    EXPECT_EQ(mapping->cylinder.headingMax, 370.0);

    // What the user types is clamped, never wrapped: Up at the end stays at the end.
    const struct
    {
        int type;
        const char* field;
        std::function<double(const Mapping&)> stored;
    } headings[] = {
        { 2, "ed_mapping_cyl_headingMax", [](const Mapping& m) { return m.cylinder.headingMax; } },
        { 4, "ed_mapping_longlat_headingMax", [](const Mapping& m) { return m.sphereLongLat.headingMax; } },
        { 6, "ed_torus_headingMax", [](const Mapping& m) { return m.torus.headingMax; } },
    };
    // Each heading goes through three states: shown as 360 with 370 stored, then 359.5 in both
    // places after a real edit, then 360 in both after stepping up against the end.
    for (const auto& h : headings) {
        SCOPED_TRACE(h.field);
        chooseType(h.type);
        QDoubleSpinBox* field = child<QDoubleSpinBox>(h.field);
        EXPECT_EQ(field->value(), 360.0);
        EXPECT_EQ(h.stored(*mapping), 370.0);
        typeInto(h.field, "359.5");
        EXPECT_EQ(h.stored(*mapping), 359.5);
        // The steps have to cover the missing 0.5, which a hundred presses do with any step of
        // 0.005 or more. A box with wrapping on would jump to its minimum after passing the end.
        for (int step = 0; step < 100; ++step)
            QTest::keyClick(field, Qt::Key_Up);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->value(), 360.0);
        EXPECT_EQ(h.stored(*mapping), 360.0);
    }
}

// With the lock ticked, an edit of one radius moves the other so that their sum stays what it was
// in the mapping before the edit, here 2000 + 500 = 2500. Unlocked, the other radius keeps its
// value.
TEST_F(MappingEditorTest, LockSumKeepsRPlusRWhereTheStoredValuesHadIt)
{
    struct Case
    {
        const char* name;
        bool locked;
        const char* field;
        QString typed;
        // Expected radius2 after the edit, and below it the expected radius.
        double R;
        double r;
    };
    // The two directions are limited differently. Typing 3000 for R is cut to the sum, giving 2500
    // and 0, so r does not go negative. Typing 3000 for r is accepted, and R becomes 2500 - 3000 =
    // -500. Within the sum, R = 1800 leaves 2500 - 1800 = 700 for r.
    const Case cases[] = {
        { "R beyond the sum", true, "ed_torus_R", "3000", 2500, 0 },
        { "r beyond the sum", true, "ed_torus_r", "3000", -500, 3000 },
        { "R within the sum", true, "ed_torus_R", "1800", 1800, 700 },
        { "unlocked R", false, "ed_torus_R", "3000", 3000, 500 },
        { "unlocked r", false, "ed_torus_r", "3000", 2000, 3000 },
    };
    chooseType(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both radii are put back for each row, because the sum is taken from the stored values:
        // after the unlocked R row it would be 3000 + 500 = 3500.
        mapping->torus.radius = 500;
        mapping->torus.radius2 = 2000;
        emit mapping->settingsChanged();
        QCheckBox* lock = child<QCheckBox>("cb_torus_lockRadiiSum");
        // The tick stays from row to row and a click toggles it, so it is clicked only when it
        // differs from what the row needs.
        if (lock->isChecked() != c.locked)
            QTest::mouseClick(lock, Qt::LeftButton);
        ASSERT_EQ(lock->isChecked(), c.locked);
        typeInto(c.field, c.typed);
        EXPECT_EQ(mapping->torus.radius2, c.R);
        EXPECT_EQ(mapping->torus.radius, c.r);
        // Both boxes must follow, the one typed into as well: after 3000 was typed under the lock
        // it has to read 2500.
        EXPECT_EQ(child<QDoubleSpinBox>("ed_torus_R")->value(), c.R);
        EXPECT_EQ(child<QDoubleSpinBox>("ed_torus_r")->value(), c.r);
    }
}

// Checks which handlers compare with the stored value first. The trace mode handler emits even
// when given the value already stored; those for culling, wrap u and screen type stay silent then.
TEST_F(MappingEditorTest, ChoicesEmitOnlyWhereTheyShould)
{
    struct Case
    {
        const char* name;
        // Unchanged rows call the handler directly, because a combo box or check box set to its
        // present state emits no signal and the handler would not run at all.
        std::function<void()> act;
        int emitted;
    };
    mapping->traceMode = 2;
    mapping->culling = 1;
    mapping->wrapU = true;
    // Brings the boxes in line with the stored values before any row runs, so that the later
    // setCurrentIndex and setChecked calls are real changes.
    emit mapping->settingsChanged();
    // The rows build on each other and on the values above. The last one relies on a fresh mapping
    // being of type 1, Planar, since nothing here sets the type.
    const Case cases[] = {
        { "trace mode unchanged", [&] { editor->on_cb_traceMode_currentIndexChanged(2); }, 1 },
        { "trace mode changed", [&] { child<QComboBox>("cb_traceMode")->setCurrentIndex(4); }, 1 },
        { "culling unchanged", [&] { editor->on_cb_easy_culling_currentIndexChanged(1); }, 0 },
        { "culling changed", [&] { child<QComboBox>("cb_easy_culling")->setCurrentIndex(2); }, 1 },
        { "wrap u unchanged", [&] { editor->on_cb_wrapU_toggled(true); }, 0 },
        { "wrap u changed", [&] { child<QCheckBox>("cb_wrapU")->setChecked(false); }, 1 },
        { "wrap v changed", [&] { child<QCheckBox>("cb_wrapV")->setChecked(true); }, 1 },
        { "type unchanged", [&] { editor->on_cb_screenType_currentIndexChanged(1); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each row starts the count at zero.
        QSignalSpy changed(mapping.get(), &Mapping::settingsChanged);
        c.act();
        EXPECT_EQ(changed.count(), c.emitted);
    }
    EXPECT_EQ(mapping->traceMode, 4);
    EXPECT_EQ(mapping->culling, 2);
    EXPECT_FALSE(mapping->bvhValid);
    EXPECT_FALSE(mapping->wrapU);
    EXPECT_TRUE(mapping->wrapV);
}

// An edit of one transform field is expected to store the whole group at once. The other fields
// are filled by setValue, which does not finish an edit, so their values wait in the boxes until
// Return is pressed in posX.
TEST_F(MappingEditorTest, OneTransformFieldWritesAllTwelveAndTheUvTransformItsSeven)
{
    mapping->transform.setPos(1, 2, 3);
    emit mapping->settingsChanged();
    // Values the editor was not told about: they reach the mapping with the edit of another field.
    const char* const names[] = { "posX", "posY", "posZ", "heading", "pitch", "bank", "scaleX", "scaleY",
        "scaleZ", "pivotX", "pivotY", "pivotZ" };
    const double values[] = { 10, 20, 30, 40, 5, 6, 1.5, 2.5, 3.5, 7, 8, 9 };
    // Both transform groups have children named posX, posY and so on, so the fields are looked up
    // from their own container and not from the editor.
    QWidget* transform3d = child<QWidget>("transform3d");
    // Starts at 1 because posX, at index 0, is the field typed into later.
    for (int i = 1; i < 12; ++i)
        transform3d->findChild<QDoubleSpinBox*>(QLatin1String(names[i]))->setValue(values[i]);
    QSignalSpy changed(mapping.get(), &Mapping::settingsChanged);
    // A field on a tab that is not in front is hidden and would not take the keyboard focus.
    editor->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    QDoubleSpinBox* posX = transform3d->findChild<QDoubleSpinBox*>(QStringLiteral("posX"));
    posX->setFocus();
    posX->selectAll();
    QTest::keyClicks(posX, QStringLiteral("10"));
    QTest::keyClick(posX, Qt::Key_Return);
    // One signal for all twelve values, not one for each.
    EXPECT_EQ(changed.count(), 1);
    const amath::Ctransform3D& t = mapping->transform;
    EXPECT_EQ(t.getPos().x, 10.0);
    EXPECT_EQ(t.getPos().y, 20.0);
    EXPECT_EQ(t.getPos().z, 30.0);
    EXPECT_EQ(t.getHeading(), 40.0);
    EXPECT_EQ(t.getPitch(), 5.0);
    EXPECT_EQ(t.getBank(), 6.0);
    EXPECT_EQ(t.getScale().x, 1.5);
    EXPECT_EQ(t.getScale().y, 2.5);
    EXPECT_EQ(t.getScale().z, 3.5);
    EXPECT_EQ(t.getPivot().x, 7.0);
    EXPECT_EQ(t.getPivot().y, 8.0);
    EXPECT_EQ(t.getPivot().z, 9.0);
    // The matrix follows the new values.
    const amath::Avec3<double> moved = t.apply(amath::Avec3<double>(7, 8, 9));
    EXPECT_NEAR(moved.x, 10.0, 1e-9);
    EXPECT_NEAR(moved.y, 20.0, 1e-9);
    EXPECT_NEAR(moved.z, 30.0, 1e-9);

    QWidget* transformUV = child<QWidget>("transformUV");
    const char* const uvNames[] = { "posX", "posY", "rotation", "scaleX", "scaleY", "pivotX", "pivotY" };
    const double uvValues[] = { 0.25, 0.5, 30, 2, 3, 0.125, 0.75 };
    editor->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(2);
    QDoubleSpinBox* uvX = transformUV->findChild<QDoubleSpinBox*>(QStringLiteral("posX"));
    uvX->setFocus();
    // Set before the typing, as in the 3D group, so that Return in posX carries these six along.
    for (int i = 1; i < 7; ++i)
        transformUV->findChild<QDoubleSpinBox*>(QLatin1String(uvNames[i]))->setValue(uvValues[i]);
    uvX->selectAll();
    QTest::keyClicks(uvX, QStringLiteral("0.25"));
    QTest::keyClick(uvX, Qt::Key_Return);
    const amath::Ctransform2D& uv = mapping->uvTransform;
    EXPECT_EQ(uv.getPos().x, 0.25);
    EXPECT_EQ(uv.getPos().y, 0.5);
    EXPECT_EQ(uv.getRot(), 30.0);
    EXPECT_EQ(uv.getScale().x, 2.0);
    EXPECT_EQ(uv.getScale().y, 3.0);
    EXPECT_EQ(uv.getPivot().x, 0.125);
    EXPECT_EQ(uv.getPivot().y, 0.75);
}

// Members written straight into the mapping must appear in the boxes of pages that are not in
// front too, once setMesh announces a change. The mesh table counts UVs and normals only if they
// hold something other than zeros.
TEST_F(MappingEditorTest, EditsMadeElsewhereShowAndMeshInfoCountsOnlyRealUvsAndNormals)
{
    mapping->plane.distance = 4321;
    mapping->transform.setHeading(33);
    mapping->mappingType = Mapping::Orthographic;
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
    mesh.uvs.assign(4, amath::Avec2<double>(0, 0));
    mesh.normals.assign(4, amath::Avec3<double>(0, 0, 0));
    // Seven indices make two full triangles; the one left over is not counted.
    mesh.indices = { 0, 1, 2, 1, 3, 2, 0 };
    mapping->setMesh(mesh);
    EXPECT_EQ(child<QDoubleSpinBox>("ed_mapping_distance")->value(), 4321.0);
    EXPECT_EQ(
        child<QWidget>("transform3d")->findChild<QDoubleSpinBox*>(QStringLiteral("heading"))->value(), 33.0);
    QTableWidget* info = child<QTableWidget>("tw_meshInfo");
    // Joins the four rows as label=value, so that one comparison covers the labels, their order
    // and the numbers.
    const auto shown = [info] {
        QStringList cells;
        for (int row = 0; row < 4; ++row)
            cells << info->item(row, 0)->text() + "=" + info->item(row, 1)->text();
        return cells.join(' ').toStdString();
    };
    EXPECT_EQ(shown(), "Vertices=4 Triangles=2 UVs=0 Normals=0");
    // A single entry other than zero makes the whole list count: the table then says 4, not 1.
    mesh.uvs[3] = amath::Avec2<double>(0, 1);
    mesh.normals[2] = amath::Avec3<double>(0, 0, 1);
    mapping->setMesh(mesh);
    EXPECT_EQ(shown(), "Vertices=4 Triangles=2 UVs=4 Normals=4");
    EXPECT_EQ(info->columnCount(), 2);
    EXPECT_EQ(info->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Takes the editor through its bindings in turn: a second mapping, none, and one that is deleted
// while bound.
TEST_F(MappingEditorTest, SetMappingFollowsOnlyTheNewMappingAndForgetsADeletedOne)
{
    QDoubleSpinBox* distance = child<QDoubleSpinBox>("ed_mapping_distance");
    auto other = std::make_unique<Mapping>();
    // Set before the binding and without a signal, so 777 can only get into the box by setMapping
    // refreshing it.
    other->plane.distance = 777;
    editor->setMapping(other.get());
    EXPECT_EQ(editor->getMapping(), other.get());
    EXPECT_EQ(distance->value(), 777.0);
    // The old mapping no longer reaches the editor, and edits go to the new one.
    mapping->plane.distance = 111;
    // If the first mapping were still connected, this would refresh the editor.
    emit mapping->settingsChanged();
    EXPECT_EQ(distance->value(), 777.0);
    typeInto("ed_mapping_distance", "888");
    EXPECT_EQ(other->plane.distance, 888.0);
    EXPECT_EQ(mapping->plane.distance, 111.0);

    editor->setMapping(nullptr);
    EXPECT_EQ(editor->getMapping(), nullptr);
    EXPECT_EQ(distance->value(), 888.0); // the controls keep what they showed
    // An edit without a mapping must go nowhere; the mapping bound before keeps its 888.
    typeInto("ed_mapping_distance", "999");
    EXPECT_EQ(other->plane.distance, 888.0);
    editor->updateUI();
    // Without a mapping the type box still turns the page.
    chooseType(4);
    EXPECT_EQ(child<QStackedWidget>("stack_screenGeometry")->currentIndex(), 4);

    // Bound once more so that the deletion hits the current mapping. The editor has to notice it,
    // as getMapping must then give null.
    editor->setMapping(other.get());
    other.reset();
    EXPECT_EQ(editor->getMapping(), nullptr);
    // These calls have no result to compare; the point is that they return without touching the
    // deleted mapping.
    editor->updateUI();
    typeInto("ed_mapping_distance", "555");
    editor->onTransform3dEdited();
    editor->flipFaces();
    editor->generateNormals();
}

// Runs the same checks on both editor classes to show that a combo position is not a mapping type
// in general: the screen editor leaves out Perspective, so its positions are one lower than the
// types.
TEST(MappingEditorTypes, TypeListsNamesAndTheScreensHiddenParts)
{
    // Shared by both rows and declared before the editors, so it outlives them.
    Mapping perspective;
    perspective.mappingType = Mapping::Perspective;
    struct Case
    {
        const char* name;
        // Builds the editor inside the loop, so the second one is bound only after the mapping has
        // been set back to Perspective.
        std::function<std::unique_ptr<MappingEditor>()> make;
        QStringList items;
        bool cullingShown;
        bool traceShown;
        int tabs;
        int perspectiveIndex;
    };
    const Case cases[] = {
        { "mapping editor", [&] { return std::make_unique<MappingEditor>(nullptr, &perspective); },
            { "Perspective", "Planar", "Cylindrical", "Spherical Polar", "Spherical LongLat (Panorama)",
                "Reference Mesh", "Torus" },
            false, true, 3, 0 },
        { "screen editor", [&] { return std::make_unique<ScreenEditor>(nullptr, &perspective); },
            { "Plane", "Cylinder", "Dome", "Sphere Segment", "Mesh", "Torus" }, true, false, 2, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MappingEditor> editor = c.make();
        editor->show();
        QComboBox* types = editor->findChild<QComboBox*>(QStringLiteral("cb_screenType"));
        QStringList items;
        for (int i = 0; i < types->count(); ++i)
            items << types->itemText(i);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(
            editor->findChild<QWidget*>(QStringLiteral("cb_easy_culling"))->isVisible(), c.cullingShown);
        EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("cb_wrapU"))->isVisible(), false);
        EXPECT_EQ(editor->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->count(), c.tabs);
        // A perspective screen is not offered by the screen editor: no selection, its page still shown.
        EXPECT_EQ(types->currentIndex(), c.perspectiveIndex);
        EXPECT_EQ(
            editor->findChild<QStackedWidget*>(QStringLiteral("stack_screenGeometry"))->currentIndex(), 0);
        auto* stack = editor->findChild<QStackedWidget*>(QStringLiteral("stack_screenGeometry"));
        // A widget on a page that is not in front counts as invisible, so page 5 is turned up
        // before the trace box is judged, and page 0 is put back afterwards.
        stack->setCurrentIndex(5);
        EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("cb_traceMode"))->isVisible(), c.traceShown);
        stack->setCurrentIndex(0);

        types->setCurrentIndex(2);
        // Position 2 is Cylindrical, type 2, in the full list, but Dome, type 3, in the screen
        // editor's list. A perspectiveIndex of 0 identifies the full list.
        EXPECT_EQ(perspective.mappingType, c.perspectiveIndex == 0 ? 2 : 3);
        perspective.mappingType = Mapping::Perspective;
    }
    // Ids outside 0-6 are dropped, an empty list empties the box.
    MappingEditor editor;
    // Leaves 3 and 5 in the order given. The ids are positions in the full list, hence Spherical
    // Polar and Reference Mesh.
    editor.setAvailableTypes({ 7, 3, -1, 5 });
    QComboBox* types = editor.findChild<QComboBox*>(QStringLiteral("cb_screenType"));
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), QStringLiteral("Spherical Polar"));
    EXPECT_EQ(types->itemText(1), QStringLiteral("Reference Mesh"));
    editor.setAvailableTypes({});
    EXPECT_EQ(types->count(), 0);
}
