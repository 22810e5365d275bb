// The point-cloud editor's imports as the operator reaches them: the menu entries, the choosers, the
// settings form and the warnings, and the main window's multi-scan load.
#include "core/project/UserPrompt.h"
#include "tests/common/PcdBytes.h"
#include "tests/common/TestUtil.h"
#include "tests/view3d/CloudPoints.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A null box gives an empty list, so a form without that row is recorded as having no items and
// does not crash.
QStringList itemsOf(QComboBox* box)
{
    QStringList items;
    for (int i = 0; box && i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A flat scan of n x n points 10 mm apart at z = 0.
pcl::PointCloud<pcl::PointXYZI> flatPatch(int n)
{
    // The last point is at 10 * (n - 1) in x and y. The points carry no normals, so the ones the
    // tests look at must come from the import.
    pcl::PointCloud<pcl::PointXYZI> patch;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            pcl::PointXYZI p;
            p.x = float(10 * i);
            p.y = float(10 * j);
            p.z = 0;
            p.intensity = 1;
            patch.push_back(p);
        }
    return patch;
}

// What the settings form showed and how it is answered.
struct SettingsAnswer
{
    // With these defaults a file's (1, 2, 3) arrives as (1000, -3000, 2000): metres become
    // millimetres, and y up with z back turns (x, y, z) into (x, -z, y).
    QString unit = QStringLiteral("meter");
    QString axis = QStringLiteral("x-right, y-up, z-back");
    // Used just when the form has both flip boxes.
    bool flipU = false, flipV = true;
    // False presses Cancel, after the values have been filled in.
    bool accept = true;
};
struct SettingsSeen
{
    QString title;
    QStringList units, axes;
    // Whether the form has both flip boxes at all, not whether they are ticked.
    bool flips = false;
    // The values the form opened with, read before the answer is put in.
    QString unit, axis;
};

// Each test works on an editor that already holds a point, so appending, replacing and leaving
// alone can be told apart.
class EditorImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        fresh();
    }
    // An editor holding one selected point, nothing asked yet.
    void fresh()
    {
        // Replaces the editor and clears the records but keeps the folder, so files written
        // earlier in the test stay there.
        dialog = std::make_unique<DlgPointCloud>();
        // Negative coordinates that none of the imported files contain, so this point can be
        // recognised after an import. It keeps index 0, and appended points start at 1.
        dialog->m_pointCloud->push_back(point(-1, -2, -3));
        dialog->m_pointSelection = { true };
        requests.clear();
        boxes.clear();
        numbers.clear();
        seen.clear();
    }
    void TearDown() override
    {
        dialog.reset();
        QDir(folder).removeRecursively();
    }

    // Writes the bytes as they are, over an older file of that name, and returns the full path.
    // The file is closed when the function returns, so an import sees all of it.
    QString withBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile out(QDir(folder).filePath(name));
        // EXPECT, as ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }

    // Gives null when the menu has no such entry, after recording the failure; run() then leaves
    // without triggering anything.
    QAction* entry(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }

    // Triggers the entry with the chooser answering `file`; a settings form, when one opens, is answered.
    void run(QMenu* menu, const QString& text, const QString& file,
        const std::optional<SettingsAnswer>& settings = {}, std::optional<double> scale = {})
    {
        // The three handlers answer the chooser, the message boxes and the number prompt until
        // run() returns. An empty file name stands for a cancelled chooser, and a missing scale
        // for a cancelled number prompt.
        const UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
            requests.push_back(request);
            return file;
        });
        const UserPrompt::ScopedHandler box([&](const UserPrompt::Request& request) {
            boxes.push_back(request);
            return UserPrompt::Ok;
        });
        const UserPrompt::ScopedNumberHandler number([&](const UserPrompt::NumberRequest& request) {
            numbers.push_back(request);
            return scale;
        });
        QAction* action = entry(menu, text);
        if (!action)
            return;
        // An import that opens a form has to be run with settings; this branch triggers the entry
        // and answers none.
        if (!settings) {
            action->trigger();
            return;
        }
        // The form is modal and holds the trigger up, so the second function reads and answers it
        // while the first is still running. The result tells whether a form came up.
        const bool answered = withModalDialog([action] { action->trigger(); },
            [&](QDialog& form) {
                SettingsSeen s;
                s.title = form.windowTitle();
                // Fields are found by their row label, trailing blank included. A row the form
                // does not have gives null, which is why each use below is guarded; the points
                // forms, for example, have no flip rows.
                auto* units = qobject_cast<QComboBox*>(formField(form, QStringLiteral("Units ")));
                auto* axis = qobject_cast<QComboBox*>(formField(form, QStringLiteral("Axis ")));
                auto* flipU = qobject_cast<QCheckBox*>(formField(form, QStringLiteral("Flip u ")));
                auto* flipV = qobject_cast<QCheckBox*>(formField(form, QStringLiteral("Flip v ")));
                s.units = itemsOf(units);
                s.axes = itemsOf(axis);
                s.flips = flipU && flipV;
                s.unit = units ? units->currentText() : QString();
                s.axis = axis ? axis->currentText() : QString();
                // Recorded before anything is changed, so the tests see the form as it opened.
                seen.push_back(s);
                // The text must be one of the items; on a box that cannot be edited an unknown one
                // would leave the choice as it was.
                if (units)
                    units->setCurrentText(settings->unit);
                if (axis)
                    axis->setCurrentText(settings->axis);
                if (flipU && flipV) {
                    flipU->setChecked(settings->flipU);
                    flipV->setChecked(settings->flipV);
                }
                auto* buttons = form.findChild<QDialogButtonBox*>();
                // Pressing the real button lets the form's own accept or cancel path run.
                QTest::mouseClick(
                    buttons->button(settings->accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                    Qt::LeftButton);
            });
        EXPECT_TRUE(answered) << "no settings form for " << text.toStdString();
    }

    std::size_t points() const { return dialog->m_pointCloud->size(); }
    // Needs a cloud that is not empty; fresh() puts one point in.
    const PointNT& last() const { return dialog->m_pointCloud->back(); }

    // Holds the files a test writes, from SetUp to TearDown.
    QString folder;
    std::unique_ptr<DlgPointCloud> dialog;
    std::vector<UserPrompt::FileRequest> requests;
    std::vector<UserPrompt::Request> boxes;
    // Requests for a number, which the PTS import makes for its scale.
    std::vector<UserPrompt::NumberRequest> numbers;
    std::vector<SettingsSeen> seen;
};

// One import: the entry, the file to offer it, what the chooser should be asked, and what should
// arrive.
struct EntryCase
{
    const char* entry;
    const char* fileName;
    QByteArray bytes;
    const char* caption;
    const char* filter;
    bool settings; // a unit and axis form opens
    // Counted without the point the editor already holds.
    std::size_t added;
    // The last point after units and axes are applied, in the editor's millimetres with z up.
    PointNT lastPoint;
};

} // namespace

// Gives each entry of the add menu a small file of its format. The checks are the same for all:
// one chooser, no box, the old point and its selection kept in front, the new points behind it and
// not selected.
TEST_F(EditorImport, EachAddEntryAppendsTheFilesPointsBehindTheOldOnes)
{
    // Five points with x from 0 to 4, so the last one is (4, 2, 3).
    pcl::PointCloud<pcl::PointXYZI> scan;
    for (int i = 0; i < 5; ++i) {
        pcl::PointXYZI p;
        p.x = float(i);
        p.y = 2;
        p.z = 3;
        p.intensity = 0.5f;
        scan.push_back(p);
    }
    // Two vertices, so that the last, (1, 2, 3), shows the unit and axis change as (1000, -3000,
    // 2000).
    const QByteArray ply = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                           "property float z\nend_header\n0 0 0\n1 2 3\n";
    // 36 rows, from 0 to 50 in steps of 10 both ways at z = -100. The row added below repeats the
    // last position, which makes 37 points: duplicates are kept.
    QByteArray grid;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            grid += QByteArray::number(i * 10) + ' ' + QByteArray::number(j * 10) + " -100\n";
    // A blank at the end adds no field.
    grid += "50 50 -100 ";
    // Rows of 19 fields parted by semicolons, with the coordinates in the third to fifth. Row 29
    // has x = 29 % 6 = 5 and y = 29 / 6 = 4, and its metres arrive as (5000, 4000, 0).
    QByteArray disto;
    for (int i = 0; i < 30; ++i)
        disto += "Pt;P" + QByteArray::number(i) + ";" + QByteArray::number(i % 6) + ";"
            + QByteArray::number(i / 6) + ";0" + QByteArray(";e").repeated(14) + "\n";
    const EntryCase cases[] = {
        { "Import Points PCL...", "a.pcd", pcdBytes(scan, Pcd::Binary), "Select PointCloud",
            "PCL Files (*.pcd)", false, 5, point(4, 2, 3) },
        { "Import Points PLY...", "a.ply", ply, "Select PointCloud", "PLY Files (*.ply)", true, 2,
            point(1000, -3000, 2000) },
        { "Import Points XYZ...", "a.xyz", "1 2 3 4\n5 6 7\n", "Select PointCloud", "XYZ Files (*.xyz)",
            false, 2, point(5, 6, 7) },
        { "Import Points TXT...", "a.txt", grid, "Select PointCloud", "Text Files (*.txt)", false, 37,
            point(50, 50, -100) },
        { "Import Points Leica Disto3D...", "a.csv", disto, "Select PointCloud", "Disto 3D Files (*.csv)",
            false, 30, point(5000, 4000, 0) },
    };
    for (const EntryCase& c : cases) {
        // A new editor for each entry, so the counts do not add up over the table.
        fresh();
        const QString file = withBytes(QString::fromLatin1(c.fileName), c.bytes);
        run(dialog->m_addMenu, QString::fromLatin1(c.entry), file,
            c.settings ? std::optional<SettingsAnswer>(SettingsAnswer()) : std::nullopt);
        ASSERT_EQ(requests.size(), 1u) << c.entry;
        EXPECT_EQ(requests[0].caption, QString::fromLatin1(c.caption)) << c.entry;
        EXPECT_EQ(requests[0].filter, QString::fromLatin1(c.filter)) << c.entry;
        EXPECT_TRUE(boxes.empty()) << c.entry << ": " << (boxes.empty() ? "" : boxes[0].text.toStdString());
        // Stops here when the count is wrong, since the checks below compare against this number
        // of points.
        ASSERT_EQ(points(), 1 + c.added) << c.entry;
        EXPECT_EQ(dialog->m_pointCloud->front().x, -1.0f) << c.entry;
        // The old point keeps its flag, and each new point gets one that is not set, so the
        // selection stays as long as the cloud.
        std::vector<bool> bits(1 + c.added, false);
        bits[0] = true;
        EXPECT_EQ(dialog->m_pointSelection, bits) << c.entry;
        EXPECT_NEAR(last().x, c.lastPoint.x, 1e-3) << c.entry;
        EXPECT_NEAR(last().y, c.lastPoint.y, 1e-3) << c.entry;
        EXPECT_NEAR(last().z, c.lastPoint.z, 1e-3) << c.entry;
        // The info table must be refreshed by the import and show the total, the old point
        // included.
        EXPECT_EQ(
            formChild<QTableWidget>(*dialog, "tw_info")->item(0, 1)->text(), QString::number(1 + c.added))
            << c.entry;
        // The text import turns the normals towards the origin, above its grid.
        if (QByteArray(c.fileName) == "a.txt") {
            // The grid lies at z = -100 and the origin above it, so a normal turned towards the
            // origin points to +z.
            EXPECT_NEAR(last().normal_z, 1.0, 1e-3);
        }
    }
}

// Three imports with different questions: the PLY form with two axis choices, the OBJ form with
// three, and the PTS import with a number prompt in place of a form.
TEST_F(EditorImport, SettingsFormsShowTheRowsOfTheirImportAndItsChoiceIsApplied)
{
    // The normal (0, 1, 0) points up in the file's y-up axes, so it has to arrive as (0, 0, 1):
    // the axis choice applies to normals too, and the unit must not scale them.
    const QString ply = withBytes(QStringLiteral("a.ply"),
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
        "property float nx\nproperty float ny\nproperty float nz\nend_header\n1 2 3 0 1 0\n");
    SettingsAnswer meter;
    run(dialog->m_addMenu, QStringLiteral("Import Points PLY..."), ply, meter);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Import Settings"));
    EXPECT_EQ(seen[0].units, (QStringList { "millimeter", "centimeter", "meter", "inches" }));
    EXPECT_EQ(seen[0].axes, (QStringList { "x-right, y-front, z-up", "x-right, y-up, z-back" }));
    // Points have no texture coordinates to flip, so the form leaves these rows out.
    EXPECT_FALSE(seen[0].flips);
    // These are the form's own starting values, as they were noted before the answer was set.
    EXPECT_EQ(seen[0].unit, QStringLiteral("meter"));
    EXPECT_EQ(seen[0].axis, QStringLiteral("x-right, y-up, z-back"));
    ASSERT_EQ(points(), 2u);
    EXPECT_NEAR(last().x, 1000, 1e-3);
    EXPECT_NEAR(last().y, -3000, 1e-3);
    EXPECT_NEAR(last().z, 2000, 1e-3);
    EXPECT_NEAR(last().normal_z, 1, 1e-6);

    fresh();
    // Two v rows at the same place, the second with three more numbers, and a normal between them.
    // One point is added to the editor's own.
    const QString obj = withBytes(QStringLiteral("a.obj"), "v 1 2 3\nvn 0 0 1\nv 1 2 3 1 1 1\n");
    SettingsAnswer inches;
    inches.unit = QStringLiteral("inches");
    inches.axis = QStringLiteral("x-left, y-up, z-front");
    run(dialog->m_developMenu, QStringLiteral("Import Points OBJ..."), obj, inches);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(requests[0].caption, QStringLiteral("Select File"));
    EXPECT_EQ(requests[0].filter, QStringLiteral("WaveFront Object (*.obj)"));
    EXPECT_EQ(seen[0].title, QStringLiteral("OBJ Settings"));
    EXPECT_EQ(seen[0].axes.size(), 3);
    EXPECT_FALSE(seen[0].flips);
    ASSERT_EQ(points(), 2u);
    // x left, y up and z front turn (1, 2, 3) into (-1, 3, 2), and 25.4 mm to the inch gives
    // (-25.4, 76.2, 50.8).
    EXPECT_NEAR(last().x, -25.4, 1e-4);
    EXPECT_NEAR(last().y, 76.2, 1e-4);
    EXPECT_NEAR(last().z, 50.8, 1e-4);

    fresh();
    // A first row with the count, then position, one value and the colour.
    const QString pts = withBytes(QStringLiteral("a.pts"), "1\n1 2 3 0 255 128 0\n");
    run(dialog->m_addMenu, QStringLiteral("Import Points PTS..."), pts, std::nullopt, 10.0);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].title, QStringLiteral("Scale"));
    EXPECT_EQ(numbers[0].label, QStringLiteral("Scale: "));
    // The value the prompt proposes. The answer is 10 instead, so an import that ignored it would
    // put x at 1000.
    EXPECT_EQ(numbers[0].value, 1000.0);
    EXPECT_EQ(numbers[0].maximum, 2147583647.0);
    EXPECT_EQ(numbers[0].decimals, 13);
    ASSERT_EQ(points(), 2u);
    EXPECT_EQ(last().x, 10.0f);
    // The scale applies to the position and leaves the colour as it is.
    EXPECT_EQ(last().r, 255);
    EXPECT_EQ(last().g, 128);
}

// All five cancels run on one editor and are checked together at the end, so a change by any of
// them shows. They stop at different steps: the settings form, the scale prompt and the chooser
// itself.
TEST_F(EditorImport, CancelAnywhereChangesNothing)
{
    const QString ply = withBytes(QStringLiteral("a.ply"),
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
        "end_header\n1 2 3\n");
    const QString pts = withBytes(QStringLiteral("a.pts"), "1 2 3 0 255 128 0\n");
    SettingsAnswer cancel;
    cancel.accept = false;
    run(dialog->m_addMenu, QStringLiteral("Import Points PLY..."), ply, cancel);
    // The chooser gives a readable file, and the missing scale is what cancels.
    run(dialog->m_addMenu, QStringLiteral("Import Points PTS..."), pts, std::nullopt, std::nullopt);
    run(dialog->m_addMenu, QStringLiteral("Import Points PCL..."), QString());
    run(dialog->m_addMenu, QStringLiteral("Import Points TXT..."), QString());
    run(dialog->m_addMenu, QStringLiteral("Import Mesh..."), withBytes(QStringLiteral("a.obj"), "v 0 0 0\n"),
        cancel);
    EXPECT_EQ(points(), 1u);
    EXPECT_EQ(dialog->m_pointSelection, std::vector<bool>(1, true));
    EXPECT_TRUE(dialog->m_mesh.coords.empty());
    EXPECT_TRUE(boxes.empty());
}

struct HostileEntry
{
    const char* entry;
    const char* fileName;
    QByteArray bytes;
    bool settings;
    // A part of the warning that tells why the file was refused.
    const char* reason;
};

// Each file fails in its own way, and each time there must be one warning with the path and the
// reason, while the cloud and its selection stay as they were.
TEST_F(EditorImport, ADamagedFileIsRefusedWithAWarningNamingItAndNothingChanges)
{
    pcl::PointCloud<pcl::PointXYZ> xyz(4, 1);
    const QByteArray binary = pcdBytes(xyz, Pcd::Binary);
    // The two huge files promise far more than they hold: 400000000 points of 12 bytes would be
    // 4.8 GB, but ten bytes follow the header. The reader has to compare the promise with the size
    // of the data and refuse. The NUL case passes its length of 8, since the literal would
    // otherwise end at the first NUL.
    const HostileEntry cases[] = {
        { "Import Points PCL...", "cut.pcd", binary.left(binary.size() - 4), false,
            "data shorter than POINTS" },
        { "Import Points PCL...", "huge.pcd",
            "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 400000000\n"
            "HEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 400000000\nDATA binary\n0123456789",
            false, "data shorter than POINTS" },
        { "Import Points PLY...", "huge.ply",
            "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\n"
            "property float y\nproperty float z\nend_header\n01234567890123456789",
            true, "data shorter than the elements" },
        { "Import Points XYZ...", "nul.xyz", QByteArray("1 2 3\n\0\0", 8), false, "NUL bytes" },
        { "Import Points TXT...", "words.txt", "one two\n", false, "no points" },
    };
    for (const HostileEntry& c : cases) {
        fresh();
        const QString file = withBytes(QString::fromLatin1(c.fileName), c.bytes);
        // The PLY form is still expected and accepted here, so the refusal comes on top of a
        // confirmed form.
        run(dialog->m_addMenu, QString::fromLatin1(c.entry), file,
            c.settings ? std::optional<SettingsAnswer>(SettingsAnswer()) : std::nullopt);
        ASSERT_EQ(boxes.size(), 1u) << c.fileName;
        EXPECT_EQ(boxes[0].icon, UserPrompt::Icon::Warning) << c.fileName;
        // The warning shows the path with the separators of the platform, so the expected one is
        // converted as well.
        EXPECT_TRUE(boxes[0].text.contains(QDir::toNativeSeparators(file))) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QString::fromLatin1(c.reason))) << boxes[0].text.toStdString();
        EXPECT_EQ(points(), 1u) << c.fileName;
        EXPECT_EQ(dialog->m_pointSelection, std::vector<bool>(1, true)) << c.fileName;
    }
}

// The second cloud starts with a point of its own: two points afterwards mean it was replaced,
// where appending would give three.
TEST_F(EditorImport, StitchingImportReplacesTheSecondCloudOnly)
{
    pcl::PointCloud<pcl::PointXYZ> xyz;
    xyz.push_back(pcl::PointXYZ(7, 8, 9));
    xyz.push_back(pcl::PointXYZ(1, 1, 1));
    dialog->m_stitchCloud->push_back(point(5, 5, 5));
    run(dialog->m_developMenu, QStringLiteral("Import Points for stitching PCL..."),
        withBytes(QStringLiteral("s.pcd"), pcdBytes(xyz, Pcd::Ascii)));
    ASSERT_EQ(dialog->m_stitchCloud->size(), 2u);
    EXPECT_EQ(dialog->m_stitchCloud->front().x, 7.0f);
    // The editor's main cloud still has just its first point.
    EXPECT_EQ(points(), 1u);
}

// Loads a good mesh first and then three bad files into the same editor, which must go on holding
// the good one.
TEST_F(EditorImport, MeshImportTakesTrianglesAndQuadsAndKeepsTheMeshOnAFailedRead)
{
    // Six vertices and two quads that share an edge. All corners use the same texture coordinate
    // and normal, so checking the first of each is enough.
    const QString quads = withBytes(QStringLiteral("quads.obj"),
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nvt 0.25 0.1\nvn 0 1 0\n"
        "f 1/1/1 2/1/1 3/1/1 4/1/1\nf 2/1/1 5/1/1 6/1/1 3/1/1\n");
    // Moved away from the origin, so that the reset by the import can be seen.
    dialog->m_shapeTransform.setPos(1, 2, 3);
    SettingsAnswer defaults;
    run(dialog->m_addMenu, QStringLiteral("Import Mesh..."), quads, defaults);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(requests[0].caption, QStringLiteral("Load Geometry"));
    EXPECT_EQ(seen[0].title, QStringLiteral("OBJ Settings"));
    EXPECT_TRUE(seen[0].flips);
    EXPECT_EQ(seen[0].axes.size(), 3);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
    // Two quads arrive as four triangles.
    EXPECT_EQ(dialog->m_mesh.indices.size(), 12u);
    EXPECT_EQ(dialog->m_triangleSelection.size(), 4u);
    // One flag per vertex, compared with the mesh and not with a fixed number, so the test does
    // not depend on how many vertices the reader makes of the shared corners.
    EXPECT_EQ(dialog->m_verticeSelection.size(), dialog->m_mesh.coords.size());
    ASSERT_FALSE(dialog->m_mesh.uvs.empty());
    // The default answer flips v: 1 - 0.1 = 0.9.
    EXPECT_NEAR(dialog->m_mesh.uvs[0].y, 0.9, 1e-6);
    // The file's (0, 1, 0) is up in its axes and becomes the editor's +z.
    EXPECT_NEAR(dialog->m_mesh.normals[0].z, 1.0, 1e-6);
    // The import also switches the fitting type, so the new mesh is the chosen shape.
    EXPECT_EQ(formChild<QComboBox>(*dialog, "cb_fittingType")->currentText(), QStringLiteral("Mesh"));
    EXPECT_EQ(dialog->m_shapeTransform.getPos().z, 0.0);
    // A copy to compare with, as the editor's own mesh is what a failed read could damage.
    const math::CMesh kept = dialog->m_mesh;

    // A file that is no model, one with a coordinate that is not a number, and one with 1e999,
    // which is beyond the range of a double.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } failures[] = {
        { "junk.obj", "\x01\x02 this is no model\n" },
        { "nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n" },
        { "huge.obj", "v 1e999 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n" },
    };
    for (const auto& f : failures) {
        // Clears the boxes but does not call fresh(), which would throw away the mesh that has to
        // survive.
        boxes.clear();
        run(dialog->m_addMenu, QStringLiteral("Import Mesh..."),
            withBytes(QString::fromLatin1(f.name), f.bytes), defaults);
        ASSERT_EQ(boxes.size(), 1u) << f.name;
        EXPECT_EQ(boxes[0].title, QStringLiteral("Import Mesh"));
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Import failed:\n"))) << f.name;
        EXPECT_EQ(dialog->m_mesh.coords.size(), kept.coords.size()) << f.name;
        EXPECT_EQ(dialog->m_mesh.indices, kept.indices) << f.name;
    }
}

// Files and viewpoints are paired by position. Scans 0 and 3 load, 1 does not exist, 2 is cut
// short and 4 has no viewpoint, so two scans of 100 points join the one already there: 201.
TEST_F(EditorImport, ScansLoadWithNormalsTowardsTheirViewpointsSkippingMissingOnes)
{
    const pcl::PointCloud<pcl::PointXYZI> patch = flatPatch(10);
    const QString first = withBytes(QStringLiteral("scan3d_0.pcd"), pcdBytes(patch, Pcd::Binary));
    const QByteArray whole = pcdBytes(patch, Pcd::Binary);
    // Ten bytes short of what its header announces.
    const QString truncated = withBytes(QStringLiteral("scan3d_2.pcd"), whole.left(whole.size() - 10));
    const QString third = withBytes(QStringLiteral("scan3d_3.pcd"), pcdBytes(patch, Pcd::Compressed));
    const QString fourth = withBytes(QStringLiteral("scan3d_4.pcd"), pcdBytes(patch, Pcd::Ascii));
    const QString missing = QDir(folder).filePath("scan3d_1.pcd");
    MessageCatcher messages;
    EXPECT_TRUE(dialog->loadMultipleClouds({ first, missing, truncated, third, fourth },
        { { 0, 0, 1000 }, { 0, 0, 1000 }, { 0, 0, 1000 }, { 0, 0, -1000 } }, false));
    ASSERT_EQ(points(), 201u);
    // Index 1 is the first point of scan 0, seen from z = 1000, so its normal points up. The last
    // point belongs to scan 3, seen from z = -1000, and points down although the surface is the
    // same.
    EXPECT_NEAR((*dialog->m_pointCloud)[1].normal_z, 1.0, 1e-3);
    EXPECT_NEAR(last().normal_z, -1.0, 1e-3);
    EXPECT_EQ(dialog->m_pointSelection.size(), 201u);
    // All three are named by their number in the list, whatever the reason they were left out.
    for (const char* skipped : { "1", "2", "4" })
        EXPECT_TRUE(messages.contains(QStringLiteral("Missing point cloud data for projector: ") + skipped))
            << skipped;
    EXPECT_FALSE(messages.contains(QStringLiteral("Missing point cloud data for projector: 0")));
    // Only the scan that is there but damaged is worth a warning, with its reason.
    std::vector<QString> warnings;
    for (const CaughtMessage& m : messages.caught())
        if (m.type == QtWarningMsg)
            warnings.push_back(m.text);
    // The absent file and the one without a viewpoint are reported at a lower level than a
    // warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(truncated)) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("data shorter than POINTS")))
        << warnings[0].toStdString();
    EXPECT_TRUE(boxes.empty());

    // The main window's own reader of single scans.
    auto cloud = std::make_shared<PointCloudT>();
    EXPECT_TRUE(dialog->importPointsPCL(first, cloud));
    EXPECT_EQ(cloud->size(), 100u);
    // The cloud still holds 100 points from the read before; a failed read must empty it and not
    // leave them looking like its result.
    EXPECT_FALSE(dialog->importPointsPCL(QDir(folder).filePath("scan3d_1.pcd"), cloud));
    EXPECT_TRUE(cloud->empty());
}

// The entry answers with a box before any file is asked for.
TEST_F(EditorImport, TheLeicaScanEntrySaysItIsNotBuilt)
{
    run(dialog->m_addMenu, QStringLiteral("Import Scan Leica Nova..."), QString());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Leica Scan"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Not implemented in this build."));
    EXPECT_EQ(boxes[0].parent, nullptr);
    EXPECT_TRUE(requests.empty());
    // The call returns true although nothing is imported.
    EXPECT_TRUE(dialog->importPointsBLKScan());
}

// With meshing asked for, the merged scans become the mesh, their stray points left out of it and
// kept in the cloud; nothing is asked.
TEST_F(EditorImport, ScansThatGiveNoSurfaceKeepTheMesh)
{
    // Depth 1 reconstructs no polygon: the mesh the editor held stays, with a warning.
    const pcl::PointCloud<pcl::PointXYZI> patch = flatPatch(20);
    const QString scan = withBytes(QStringLiteral("scan3d_0.pcd"), pcdBytes(patch, Pcd::Binary));
    // A mesh of one triangle that can be recognised afterwards by its second vertex.
    math::CMesh kept;
    kept.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    kept.indices = { 0, 1, 2 };
    dialog->m_mesh = kept;
    dialog->m_poissonDepth = 1;
    MessageCatcher catcher;
    // True even so: the scan itself was loaded, and the lack of a surface is told by the message
    // alone.
    EXPECT_TRUE(dialog->loadMultipleClouds({ scan }, { { 0, 0, 0 } }, true));
    EXPECT_EQ(catcher.count(QStringLiteral("gave no surface")), 1);
    ASSERT_EQ(dialog->m_mesh.coords.size(), kept.coords.size());
    EXPECT_EQ(dialog->m_mesh.indices, kept.indices);
    EXPECT_EQ(dialog->m_mesh.coords[1].x, 1.0);
}

// A dome with one point far outside it. The mesh must be built from the dome, while the cloud
// keeps the stray point too.
TEST_F(EditorImport, MeshedScansReplaceTheMeshAndKeepEveryPoint)
{
    pcl::PointCloud<pcl::PointXYZI> dome;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 20; ++j) {
            // 40 headings around and 20 pitches from 0 up to 85.5 degrees, 800 points at 500 mm
            // from the origin, where the viewpoint also lies.
            const double heading = 2 * M_PI * i / 40.0, pitch = M_PI / 2 * j / 20.0;
            pcl::PointXYZI p;
            p.x = float(500 * std::cos(pitch) * std::cos(heading));
            p.y = float(500 * std::cos(pitch) * std::sin(heading));
            p.z = float(500 * std::sin(pitch));
            p.intensity = 1;
            dome.push_back(p);
        }
    pcl::PointXYZI stray;
    // Ten times the radius away and without neighbours, so it stands apart from the dome.
    stray.x = 5000;
    stray.y = stray.z = 0;
    stray.intensity = 1;
    dome.push_back(stray);
    const QString scan = withBytes(QStringLiteral("scan3d_0.pcd"), pcdBytes(dome, Pcd::Binary));
    // Starts from an empty mesh, so whatever is there afterwards was made by this load.
    dialog->m_mesh = math::CMesh();
    const std::size_t before = points();
    // Stdout is captured just around the load and must be taken back before the checks, so that
    // their own output is shown.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(dialog->loadMultipleClouds({ scan }, { { 0, 0, 0 } }, true));
    const std::string console = testing::internal::GetCapturedStdout();
    // The library's vertex cloud is listed field by field: positions as 32-bit floats.
    EXPECT_NE(
        console.find("mesh fields\nx 0  FLOAT32 1\ny 4  FLOAT32 1\nz 8  FLOAT32 1\n"), std::string::npos)
        << console;
    // All 801 points, the stray one included.
    EXPECT_EQ(points(), before + dome.size());
    ASSERT_FALSE(dialog->m_mesh.coords.empty());
    EXPECT_EQ(dialog->m_verticeSelection.size(), dialog->m_mesh.coords.size());
    // One flag per triangle, and three indices make a triangle.
    EXPECT_EQ(dialog->m_triangleSelection.size(), dialog->m_mesh.indices.size() / 3);
    double farthest = 0;
    for (const auto& v : dialog->m_mesh.coords)
        farthest = std::max(farthest, std::abs(v.x));
    // The limit lies between the dome's 500 and the stray point's 5000, which leaves the surface
    // room to bulge but not to reach the stray.
    EXPECT_LT(farthest, 2000) << "the stray point was meshed";
    EXPECT_TRUE(boxes.empty());
}
