/*
 * Drives the reference mesh commands of the mapping editor and checks what they leave in the
 * Mapping and on disk. Most of the work goes through the real widgets: a button click or editor
 * call opens a dialog, a callback fills it in, and scoped UserPrompt handlers answer file
 * choosers, item lists and message boxes. The outcome is then read from mapping.referenceMesh and
 * from the number of settingsChanged signals, one for a stored change and none for a failure or a
 * cancel. Import, export and face flipping are also called directly where no dialog is needed.
 */
#include "ui/screen/ReferenceMeshTools.h"

#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "tests/channel/BusyDialogCancel.h"
#include "tests/channel/MeshFiles.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/ReferenceMeshImport.h"
#include "ui/screen/widgets/MappingEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QTimer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <tuple>

namespace {

using Point = MeshPoint;

// One triangle, the mesh the tests start from.
math::CMesh aTriangle()
{
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    mesh.indices = { 0, 1, 2 };
    return mesh;
}

// The field of a form dialog by the text of its row's label.
template <typename T> T* field(QDialog& dialog, const QString& label)
{
    // Gives null both when no row has that label and when the widget there is of another type.
    // Labels must match exactly, including the trailing space some of them carry.
    return qobject_cast<T*>(formField(dialog, label));
}

// Clicks a standard button of the dialog's button box. The fatal assertion leaves only this
// helper, not the calling test, so a missing button shows up as a failure here while the caller
// carries on.
void press(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    QPushButton* button = dialog.findChild<QDialogButtonBox*>()->button(which);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Gives each test a fresh temporary folder, a default Mapping and a visible editor working on that
// mapping. Tests change the mapping directly through setMesh or through the editor and look at the
// same object afterwards.
class ReferenceMeshToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        editor = std::make_unique<MappingEditor>(nullptr, &mapping);
        editor->show();
        // The tests send real mouse clicks, so the window has to be exposed first. A fatal failure
        // here makes the framework skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }
    void TearDown() override
    {
        // The editor goes first, while the mapping it points to and the folder still exist.
        editor.reset();
        QDir(folder).removeRecursively();
    }

    // Answers for the settings dialog of both import and export. The initial values equal the
    // defaults the dialog is expected to offer, so a default-constructed object accepts the dialog
    // unchanged.
    struct FileSettings
    {
        QString unit = QStringLiteral("meter");
        QString axis = QStringLiteral("x-right, y-up, z-back");
        bool flipU = false;
        bool flipV = true;
    };

    // Clicks the button, answers the chooser with `path` and the settings dialog as given; whether the
    // settings dialog was offered with its defaults.
    bool throughSettings(QPushButton* button, const QString& title, const QString& path,
        const FileSettings& settings, bool accept = true, QStringList* unitsOffered = nullptr)
    {
        // The handler stays installed until this function returns, so it serves only this click.
        // Each request is appended to the fixture's list for the caller to inspect.
        const UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
            requests.push_back(request);
            return path;
        });
        bool defaults = false;
        // The first callable opens the dialog, the second receives it and has to close it on every
        // path, since a modal dialog left open would block the test.
        withModalDialog([button] { QTest::mouseClick(button, Qt::LeftButton); },
            [&](QDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), title);
                EXPECT_EQ(dialog.parent(), nullptr);
                auto* units = field<QComboBox>(dialog, QStringLiteral("Units "));
                auto* axis = field<QComboBox>(dialog, QStringLiteral("Axis "));
                auto* flipU = field<QCheckBox>(dialog, QStringLiteral("Flip u "));
                auto* flipV = field<QCheckBox>(dialog, QStringLiteral("Flip v "));
                // Rejecting before the return closes the dialog, so a renamed label ends in a
                // failure instead of a hang. The defaults flag stays false in that case.
                if (!units || !axis || !flipU || !flipV) {
                    ADD_FAILURE() << "a field is missing";
                    dialog.reject();
                    return;
                }
                // Has to be read before the widgets are set below, otherwise it would compare the
                // caller's own answers with the defaults.
                defaults = units->currentText() == QStringLiteral("meter")
                    && axis->currentText() == QStringLiteral("x-right, y-up, z-back") && !flipU->isChecked()
                    && flipV->isChecked();
                // Import and export offer different unit lists, so the caller can ask for the
                // entries in their displayed order. Clearing first lets the same list be reused
                // between calls.
                if (unitsOffered) {
                    unitsOffered->clear();
                    for (int i = 0; i < units->count(); ++i)
                        *unitsOffered << units->itemText(i);
                }
                // The entries are chosen by text, not by index, so the order of the list does not
                // matter here. In a combo box that is not editable, a text missing from the list
                // leaves the selection as it was.
                units->setCurrentText(settings.unit);
                axis->setCurrentText(settings.axis);
                flipU->setChecked(settings.flipU);
                flipV->setChecked(settings.flipV);
                press(dialog, accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            });
        return defaults;
    }
    QPushButton* importButton()
    {
        // The button is found by its object name, so renaming it in the editor makes this return
        // null. The export button below depends on its name in the same way.
        return editor->findChild<QPushButton*>(QStringLiteral("pb_importReferenceMesh"));
    }
    QPushButton* exportButton()
    {
        return editor->findChild<QPushButton*>(QStringLiteral("pb_exportReferenceMesh"));
    }

    QString folder;
    // Declared before the editor, which keeps a pointer to it: members are destroyed in reverse
    // order, so the mapping outlives the editor even without TearDown.
    Mapping mapping;
    std::unique_ptr<MappingEditor> editor;
    // Grows with each throughSettings call that reaches the chooser and is never cleared, so a
    // check for exactly one request holds only after a single call.
    std::vector<UserPrompt::FileRequest> requests;
};

// Writes the same four vertices and two triangles as OBJ, binary STL and ASCII PLY and prints, per
// unit and axis entry, where the vertices belong in the screen's frame.
const char* const kWriteModels = R"(
import json, os, struct, sys
folder = sys.argv[1]
v = [(1.5, -2.25, 3.0), (4.0, 0.5, -1.0), (-2.0, 3.75, 0.25), (0.5, 0.5, 2.0)]
f = [(0, 1, 2), (0, 2, 3)]
with open(os.path.join(folder, 'model.obj'), 'w') as out:
    out.writelines('v %r %r %r\n' % p for p in v)
    out.writelines('f %d %d %d\n' % (a + 1, b + 1, c + 1) for a, b, c in f)
with open(os.path.join(folder, 'model.stl'), 'wb') as out:
    out.write(b'binary model'.ljust(80, b' '))
    out.write(struct.pack('<I', len(f)))
    for t in f:
        out.write(struct.pack('<3f', 0, 0, 0))
        for i in t:
            out.write(struct.pack('<3f', *v[i]))
        out.write(struct.pack('<H', 0))
with open(os.path.join(folder, 'model.ply'), 'w') as out:
    out.write('ply\nformat ascii 1.0\nelement vertex %d\nproperty float x\nproperty float y\nproperty float z\n' % len(v))
    out.write('element face %d\nproperty list uchar int vertex_indices\nend_header\n' % len(f))
    out.writelines('%r %r %r\n' % p for p in v)
    out.writelines('3 %d %d %d\n' % t for t in f)
units = [1.0, 10.0, 1000.0, 25.4, 304.8, 914.4]
axes = [lambda x, y, z: (x, y, z), lambda x, y, z: (x, -z, y), lambda x, y, z: (-x, z, y)]
expected = {}
for u, factor in enumerate(units):
    for a, turn in enumerate(axes):
        expected['%d,%d' % (u, a)] = [[c * factor for c in turn(*p)] for p in v]
print(json.dumps({'files': ['model.obj', 'model.stl', 'model.ply'], 'expected': expected}))
)";

} // namespace

TEST_F(ReferenceMeshToolsTest, ObjStlAndPlyLandWhereTheUnitAndAxisTablesPutThem)
{
    // The script writes the models and computes the expected positions itself, which keeps them
    // independent of the importer. It turns the axes and scales by the unit: vertex (1.5, -2.25,
    // 3) with unit 1 and axis 2 becomes (-1.5, 3, -2.25) times 10, or (-15, 30, -22.5).
    int exitCode = 0;
    QString errors;
    const QJsonObject written = QJsonDocument::fromJson(
        runPython(QString::fromUtf8(kWriteModels), { folder }, &exitCode, &errors).toUtf8())
                                    .object();
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    for (const QJsonValue& name : written["files"].toArray()) {
        const QString path = QDir(folder).filePath(name.toString());
        // The loop bounds match the script's tables of six unit factors and three axis turns, and
        // the indices form the keys of its JSON result. An entry added to one side needs its
        // counterpart on the other.
        for (int unit = 0; unit < 6; ++unit) {
            for (int axis = 0; axis < 3; ++axis) {
                SCOPED_TRACE(name.toString().toStdString() + " unit " + std::to_string(unit) + " axis "
                    + std::to_string(axis));
                ReferenceMeshImport::Settings settings;
                settings.unitIndex = unit;
                settings.axisIndex = axis;
                settings.keepLines = true;
                const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(path, settings);
                ASSERT_TRUE(result.ok) << result.error.toStdString();
                // Two triangles of three corners each, whichever format they came from.
                ASSERT_EQ(result.mesh.indices.size(), 6u);
                std::set<Point> expected;
                for (const QJsonValue& p :
                    written["expected"][QStringLiteral("%1,%2").arg(unit).arg(axis)].toArray())
                    expected.insert({ p[0].toDouble(), p[1].toDouble(), p[2].toDouble() });
                // Compared as sets because the formats store vertices differently: STL repeats the
                // corners of each triangle, six for these four points, while OBJ and PLY list each
                // once. Order and exact duplicates drop out.
                const std::set<Point> got = points(result.mesh.coords);
                ASSERT_EQ(got.size(), expected.size());
                // Both sets are sorted, so walking them together pairs equal points. The four x
                // values differ by at least 1 before scaling, far more than any rounding, so a
                // small error cannot change the order and mismatch the pairs.
                auto e = expected.begin();
                for (auto g = got.begin(); g != got.end(); ++g, ++e) {
                    // The tolerance grows with the size of the value: about 1e-9 near zero and
                    // about 3e-6 for 3000. A fixed bound would be too tight for the large units or
                    // too loose for the small ones.
                    EXPECT_NEAR(std::get<0>(*g), std::get<0>(*e), 1e-9 * (1 + std::abs(std::get<0>(*e))));
                    EXPECT_NEAR(std::get<1>(*g), std::get<1>(*e), 1e-9 * (1 + std::abs(std::get<1>(*e))));
                    EXPECT_NEAR(std::get<2>(*g), std::get<2>(*e), 1e-9 * (1 + std::abs(std::get<2>(*e))));
                }
            }
        }
    }
}

TEST_F(ReferenceMeshToolsTest, ImportThroughTheEditorUsesTheChosenSettingsAndKeepsTheType)
{
    const QString path
        = writeFile(folder, "one.obj", "v 1 2 3\nv 2 2 3\nv 1 3 3\nvt 0.25 0.125\nf 1/1 2/1 3/1\n");
    // Created before the import, so that the single signal expected below covers the whole
    // command.
    QSignalSpy changed(&mapping, &Mapping::settingsChanged);
    FileSettings settings;
    settings.unit = QStringLiteral("centimeter");
    settings.flipU = true;
    // Both flips are set opposite to their defaults, so a setting that never reaches the importer
    // changes the resulting coordinates.
    settings.flipV = false;
    QStringList units;
    EXPECT_TRUE(
        throughSettings(importButton(), QStringLiteral("Import Settings"), path, settings, true, &units));
    EXPECT_EQ(units, (QStringList { "millimeter", "centimeter", "meter", "inches", "foot", "yard" }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, QStringLiteral("Load Geometry"));
    EXPECT_EQ(requests[0].mode, UserPrompt::FileMode::Open);
    // All Formats is preselected although it stands near the end of the filter list.
    EXPECT_TRUE(requests[0].selectedFilter.startsWith(QStringLiteral("All Formats (*.obj *.stl")));
    EXPECT_EQ(requests[0].filter,
        QStringLiteral(
            "WaveFront Object (*.obj);;Stereolithography (*.stl);;Stanford Polygon Library (*.ply);;3ds "
            "Max (*.3ds);;AutoCAD DXF (*.dxf );;Autodesk (*.fbx );;glTF (*.gltf *.glb);;Collada "
            "(*.dae);;LightWave (*.lwo *.lws);;Modo (*.lxo);;Blender (*.blend);;All Formats (*.obj "
            "*.stl *.ply *.3ds *.dxf *.fbx *.gltf *.glb *.dae *.lwo *.lws *.lxo *.blend);;All Files "
            "*.*"));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(mapping.referenceMesh.coords.size(), 3u);
    // The file's (1, 2, 3) is read as y-up and z-back, which turns it into (1, -3, 2); centimeters
    // then scale it by 10 to (10, -30, 20).
    EXPECT_EQ(points(mapping.referenceMesh.coords).count(Point { 10, -30, 20 }), 1u);
    // Flipping u gives 1 - 0.25 = 0.75, while v keeps the file's 0.125 because its flip is off.
    // Both values are exact in binary, so plain equality is enough.
    for (const amath::Avec2<double>& uv : mapping.referenceMesh.uvs) {
        EXPECT_EQ(uv.x, 0.75);
        EXPECT_EQ(uv.y, 0.125);
    }
    // The file has no normals, and importing it must not leave any in this list.
    EXPECT_TRUE(mapping.referenceMesh.normals2.empty());
    EXPECT_EQ(mapping.mappingType, Mapping::Orthographic);
}

TEST_F(ReferenceMeshToolsTest, TwoMeshesAndALineJoinWithShiftedIndices)
{
    writeFile(folder, "two.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n");
    const QString path = writeFile(folder, "two.obj",
        "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 5 5 5\nv 6 6 6\nusemtl a\nf 1 2 3\nusemtl "
        "b\nf 1 3 "
        "4\nl 5 6\n");
    FileSettings settings;
    // Millimeters with z up keep the file's coordinates, so the line ends can be looked up below
    // as written, (5, 5, 5) and (6, 6, 6).
    settings.unit = QStringLiteral("millimeter");
    settings.axis = QStringLiteral("x-right, y-front, z-up");
    throughSettings(importButton(), QStringLiteral("Import Settings"), path, settings);
    const math::CMesh& mesh = mapping.referenceMesh;
    ASSERT_TRUE(mesh.isConsistent()) << mesh.consistencyError().toStdString();
    // Two triangles plus the line, which takes up a triangle's three indices as well.
    ASSERT_EQ(mesh.indices.size(), 9u);
    int degenerate = 0;
    std::set<long> firstPart, secondPart;
    for (std::size_t t = 0; t < 3; ++t) {
        const long a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1], c = mesh.indices[3 * t + 2];
        // A line is stored as a triangle whose last two corners coincide, a, b, b. That keeps the
        // index list in groups of three and makes lines recognizable by this test.
        if (b == c) {
            ++degenerate;
            const std::set<Point> ends = points({ mesh.coords[std::size_t(a)], mesh.coords[std::size_t(b)] });
            EXPECT_EQ(ends, (std::set<Point> { { 5, 5, 5 }, { 6, 6, 6 } }));
        } else {
            (firstPart.empty() ? firstPart : secondPart).insert({ a, b, c });
        }
    }
    EXPECT_EQ(degenerate, 1);
    // Each material's triangle has vertices of its own; the second's come after the first's.
    ASSERT_EQ(firstPart.size(), 3u);
    ASSERT_EQ(secondPart.size(), 3u);
    // If the second mesh's indices were not shifted by the first one's vertex count, the ranges
    // would overlap and the largest index of the first would not stay below the smallest of the
    // second.
    EXPECT_LT(*firstPart.rbegin(), *secondPart.begin());
}

TEST_F(ReferenceMeshToolsTest, FilesWithoutAUsableMeshWarnAndKeepTheMesh)
{
    const math::CMesh before = aTriangle();
    // Gives the mapping a known mesh first, so that a failed import which clears or partly
    // overwrites it is noticed.
    mapping.setMesh(before);
    QByteArray junk(4096, '\0');
    // Fills the file with a fixed pattern, so each run sees the same junk. The factor is odd, so
    // the bytes run through all 256 values before repeating, starting with 13 and 252.
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + 13) % 256);
    struct Case
    {
        const char* name;
        QString path;
    };
    // The files are written while this table is built and exist before the first import. The first
    // entry only forms a path and writes nothing. The value 1e999 is beyond the range of a double,
    // which makes that vertex infinite.
    const Case cases[] = {
        { "missing file", QDir(folder).filePath("absent.obj") },
        { "binary junk named .obj", writeFile(folder, "junk.obj", junk) },
        { "points only", writeFile(folder, "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n") },
        { "vertices only", writeFile(folder, "bare.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n") },
        { "nan vertex", writeFile(folder, "nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n") },
        { "infinite vertex", writeFile(folder, "inf.obj", "v 0 0 0\nv 1e999 0 0\nv 0 1 0\nf 1 2 3\n") },
    };
    QStringList shown;
    // Installed once for all cases and answers each box with Ok. Title and text are joined with a
    // bar, so one string comparison covers both.
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        EXPECT_EQ(request.icon, UserPrompt::Icon::Warning);
        return UserPrompt::Ok;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        // A new spy per case counts only that import's signals.
        QSignalSpy changed(&mapping, &Mapping::settingsChanged);
        throughSettings(importButton(), QStringLiteral("Import Settings"), c.path, FileSettings());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Import Mesh|Import failed:\n")))
            << shown[0].toStdString();
        // The fixed heading alone is not enough: some reason has to follow it.
        EXPECT_GT(shown[0].size(), QStringLiteral("Import Mesh|Import failed:\n").size());
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(points(mapping.referenceMesh.coords), points(before.coords));
        EXPECT_EQ(mapping.referenceMesh.indices, before.indices);
    }
}

TEST_F(ReferenceMeshToolsTest, ExportWritesTheChosenFrameAndAssimpReadsItBack)
{
    math::CMesh mesh;
    // The mesh is stored in millimeters with z up, while the dialog's defaults ask for meters with
    // y up, so both the scaling and the axis turn show in the file.
    mesh.coords = { { 1000, 2000, 3000 }, { 2000, 2000, 3000 }, { 1000, 2000, 4000 } };
    mesh.indices = { 0, 1, 2 };
    mapping.setMesh(mesh);
    const QString path = QDir(folder).filePath("out.obj");
    QStringList units;
    EXPECT_TRUE(
        throughSettings(exportButton(), QStringLiteral("OBJ Settings"), path, FileSettings(), true, &units));
    EXPECT_EQ(units, (QStringList { "millimeter", "centimeter", "meter", "inches" }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, UserPrompt::FileMode::Save);
    EXPECT_EQ(requests[0].caption, QStringLiteral("Save obj file"));
    EXPECT_EQ(requests[0].filter, QStringLiteral("Obj Files (*.obj)"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The stored (1000, 2000, 3000) is divided by 1000 and turned the opposite way to an import: z
    // becomes y and y becomes -z, giving 1 3 -2. Whole lines are compared, so the number format
    // counts too.
    EXPECT_TRUE(lines.contains("v 1 3 -2")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("f 1 2 3"));

    // Read back in the file's own frame, and through the same convention into the stored frame.
    ReferenceMeshImport::Settings plain;
    // Default settings neither scale nor turn, so the result shows the numbers as they stand in
    // the file.
    const ReferenceMeshImport::Result raw = ReferenceMeshImport::importFile(path, plain);
    ASSERT_TRUE(raw.ok) << raw.error.toStdString();
    EXPECT_EQ(points(raw.mesh.coords).count(Point { 1, 3, -2 }), 1u);
    ReferenceMeshImport::Settings back;
    // Unit 2 is meters and axis 1 is y up, the convention used for the export. (1, 3, -2) turns
    // into (1, 2, 3) and scales back to (1000, 2000, 3000), so the round trip ends where it began.
    back.unitIndex = 2;
    back.axisIndex = 1;
    const ReferenceMeshImport::Result again = ReferenceMeshImport::importFile(path, back);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(points(again.mesh.coords), points(mesh.coords));
}

TEST(ReferenceMeshToolsExport, FaceFormsFollowWhichListsMatchTheVertices)
{
    // This test runs without the fixture, so it creates its own folder and removes it at the end.
    const QString folder = makeTempDir();
    math::CMesh base;
    base.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    base.indices = { 0, 1, 2 };
    // Three entries each, one per vertex. That match is what lets the lists appear in the face
    // lines.
    const std::vector<amath::Avec2<double>> uvs(3, amath::Avec2<double>(0.25, 0.5));
    const std::vector<amath::Avec3<double>> normals(3, amath::Avec3<double>(0, 0, 1));
    struct Case
    {
        const char* name;
        bool withUvs, withNormals;
        const char* face;
    };
    // OBJ counts from 1, so indices 0, 1, 2 are written as 1, 2, 3, and the same number serves for
    // position, uv and normal. Normals without uvs need the double slash to keep the uv slot
    // empty.
    const Case cases[] = {
        { "both", true, true, "f 1/1/1 2/2/2 3/3/3" },
        { "uvs", true, false, "f 1/1 2/2 3/3" },
        { "normals", false, true, "f 1//1 2//2 3//3" },
        { "neither", false, false, "f 1 2 3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the bare mesh each time, so lists added for one case do not carry over to
        // the next.
        math::CMesh mesh = base;
        if (c.withUvs)
            mesh.uvs = uvs;
        if (c.withNormals)
            mesh.normals = normals;
        const QString path = QDir(folder).filePath(QStringLiteral("%1.obj").arg(QLatin1String(c.name)));
        ASSERT_TRUE(ReferenceMeshTools::exportObj(path, mesh, 0, 0, false, true));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        EXPECT_TRUE(lines.contains(c.face)) << lines.join('|').toStdString();
        EXPECT_EQ(lines.contains("vt 0.25 0.5"), c.withUvs); // flip v: 1 - 0.5
    }
    // The folder in this path does not exist. The export reports that by returning false and does
    // not create it.
    EXPECT_FALSE(
        ReferenceMeshTools::exportObj(QDir(folder).filePath("missing/x.obj"), base, 0, 0, false, false));
    QDir(folder).removeRecursively();
}

TEST_F(ReferenceMeshToolsTest, AFailedExportWarns)
{
    mapping.setMesh(aTriangle());
    QStringList shown;
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title;
        EXPECT_EQ(request.icon, UserPrompt::Icon::Warning);
        return UserPrompt::Ok;
    });
    // The chosen path lies in a folder that does not exist, so the dialog is accepted normally and
    // only the writing fails. Exactly one box is expected.
    throughSettings(exportButton(), QStringLiteral("OBJ Settings"), QDir(folder).filePath("missing/out.obj"),
        FileSettings());
    EXPECT_EQ(shown, QStringList { QStringLiteral("Export Mesh") });
}

TEST(ReferenceMeshToolsFaces, FlipTurnsTrianglesAndNormalsAndTwiceRestores)
{
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
    // One normal has a y part and one entry of normals2 has three different parts, so negating
    // only z or only the first list would be noticed.
    mesh.normals = { { 0, 0, 1 }, { 0, 0.5, 1 }, { 0, 0, 1 }, { 0, 0, 1 } };
    mesh.normals2 = { { 1, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 }, { 1, 2, 3 } };
    mesh.uvs = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    mesh.indices = { 0, 1, 2, 1, 3, 2 };
    math::CMesh flipped = mesh;
    ReferenceMeshTools::flipFaces(flipped);
    // Flipping swaps the second and third corner of each triangle and keeps the first: 1, 3, 2
    // becomes 1, 2, 3. That reverses the winding, and the normals are negated to agree with it.
    EXPECT_EQ(flipped.indices, (std::vector<long> { 0, 2, 1, 1, 2, 3 }));
    EXPECT_EQ(flipped.normals[1].y, -0.5);
    EXPECT_EQ(flipped.normals[1].z, -1.0);
    EXPECT_EQ(flipped.normals2[3].z, -3.0);
    ReferenceMeshTools::flipFaces(flipped);
    EXPECT_EQ(flipped.indices, mesh.indices);
    EXPECT_EQ(points(flipped.normals), points(mesh.normals));
    // The set comparison above loses order and duplicates, three of the four normals being equal,
    // so the values are compared again index by index.
    for (std::size_t i = 0; i < mesh.normals.size(); ++i) {
        EXPECT_EQ(flipped.normals[i].y, mesh.normals[i].y);
        EXPECT_EQ(flipped.normals2[i].z, mesh.normals2[i].z);
    }
}

TEST_F(ReferenceMeshToolsTest, UvsFollowThePreselectedOrChosenPlaneAndAFlatPlaneWarns)
{
    struct Case
    {
        const char* name;
        std::vector<amath::Avec3<double>> coords;
        int preselected; // row of "Front", "Right", "Top"
        QString chosen;
        std::vector<amath::Avec2<double>> uvs; // empty: the plane is flat, nothing is stored
    };
    // The preselected plane is the one a flat mesh lies in: Top for flat z, Right for flat x,
    // Front for flat y, and Front otherwise. Along the plane's axes u is (value - min) / extent
    // and v is 1 minus that. For the box in Front, which uses x and z, (50, 25, 75) gives u = 0.5
    // and v = 1 - 0.75 = 0.25.
    const Case cases[] = {
        { "flat in z", { { 0, 0, 0 }, { 200, 0, 0 }, { 0, 100, 0 } }, 2, "Top",
            { { 0, 1 }, { 1, 1 }, { 0, 0 } } },
        { "flat in x", { { 5, 0, 0 }, { 5, 100, 0 }, { 5, 0, 50 } }, 1, "Right",
            { { 0, 1 }, { 1, 1 }, { 0, 0 } } },
        { "flat in y", { { 0, 7, 0 }, { 100, 7, 0 }, { 0, 7, 40 } }, 0, "Front",
            { { 0, 1 }, { 1, 1 }, { 0, 0 } } },
        { "box", { { 0, 0, 0 }, { 100, 100, 100 }, { 50, 25, 75 } }, 0, "Front",
            { { 0, 1 }, { 1, 0 }, { 0.5, 0.25 } } },
        { "flat in z, Front chosen", { { 0, 0, 0 }, { 200, 0, 0 }, { 0, 100, 0 } }, 2, "Front", {} },
        { "no vertices", {}, 0, "Front", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        math::CMesh mesh;
        mesh.coords = c.coords;
        // Replaces the mesh of the previous case together with its uvs, and comes before the spy
        // so that only generateUVs can add to the count.
        mapping.setMesh(mesh);
        std::vector<UserPrompt::ItemRequest> asked;
        const UserPrompt::ScopedItemHandler items([&](const UserPrompt::ItemRequest& request) {
            asked.push_back(request);
            // Returning a value means the user picked that plane, even if it differs from the
            // preselected one; an empty optional would mean a cancel.
            return std::optional<QString>(c.chosen);
        });
        QStringList warned;
        const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
            warned << request.title;
            return UserPrompt::Ok;
        });
        QSignalSpy changed(&mapping, &Mapping::settingsChanged);
        editor->generateUVs();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Generate UVs"));
        EXPECT_EQ(asked[0].label, QStringLiteral("Plane: "));
        EXPECT_EQ(asked[0].items, (QStringList { "Front", "Right", "Top" }));
        EXPECT_FALSE(asked[0].editable);
        EXPECT_EQ(asked[0].current, c.preselected);
        // Seen from Front, a mesh flat in z has no extent to divide by, and a mesh without
        // vertices has none at all. Both must warn and store nothing, rather than keep infinite or
        // undefined coordinates.
        if (c.uvs.empty()) {
            EXPECT_EQ(warned, QStringList { QStringLiteral("Generate UVs") });
            EXPECT_EQ(changed.count(), 0);
            EXPECT_TRUE(mapping.referenceMesh.uvs.empty());
            continue;
        }
        EXPECT_TRUE(warned.isEmpty());
        EXPECT_EQ(changed.count(), 1);
        ASSERT_EQ(mapping.referenceMesh.uvs.size(), c.uvs.size());
        for (std::size_t i = 0; i < c.uvs.size(); ++i) {
            EXPECT_DOUBLE_EQ(mapping.referenceMesh.uvs[i].x, c.uvs[i].x) << i;
            EXPECT_DOUBLE_EQ(mapping.referenceMesh.uvs[i].y, c.uvs[i].y) << i;
        }
    }
}

TEST_F(ReferenceMeshToolsTest, NormalsAreGeneratedOnACopy)
{
    mapping.setMesh(aTriangle());
    QSignalSpy changed(&mapping, &Mapping::settingsChanged);
    editor->generateNormals();
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(mapping.referenceMesh.normals.size(), 3u);
    // The triangle runs counter-clockwise in the xy plane, so its normal is (1, 0, 0) x (0, 1, 0)
    // = (0, 0, 1).
    EXPECT_EQ(mapping.referenceMesh.normals[2].z, 1.0);
}

TEST_F(ReferenceMeshToolsTest, TorusFromTheDialogWithTheOuterOrCentreRadius)
{
    struct Case
    {
        const char* name;
        UserPrompt::Button answer;
        int segmentsX, segmentsY;
        std::size_t vertices, triangles;
        Point first;
    };
    // Vertices are x times y segments, triangles 2 * (x - 1) * (y - 1): 32 and 16 give 512 and 2 *
    // 31 * 15 = 930, and a single column gives none. With R = 2000 and r = 500, an outer radius
    // puts the tube's centre at 1500 and the first vertex at 1500 - 500 = 1000; a centre radius
    // puts it at 2000 - 500 = 1500.
    const Case cases[] = {
        { "outer radius", UserPrompt::Yes, 32, 16, 512, 930, { 0, -1000, 0 } },
        { "centre radius", UserPrompt::No, 32, 16, 512, 930, { 0, -1500, 0 } },
        { "one column", UserPrompt::Yes, 1, 16, 16, 0, { 0, -1000, 0 } },
        { "one of each", UserPrompt::Yes, 1, 1, 1, 0, { 0, -1000, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UserPrompt::Request> asked;
        // Answers the question about the meaning of R: Yes takes it as the outer radius, No as the
        // radius to the centre of the tube.
        const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
            asked.push_back(request);
            return c.answer;
        });
        QSignalSpy changed(&mapping, &Mapping::settingsChanged);
        const bool ran = withModalDialog([&] { editor->onGenerateTorus(); },
            [&](QDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Torus"));
                // Checked in each case, so the dialog has to start from these defaults again after
                // an earlier run.
                EXPECT_EQ(field<QDoubleSpinBox>(dialog, QStringLiteral("R "))->value(), 2000.0);
                EXPECT_EQ(field<QDoubleSpinBox>(dialog, QStringLiteral("r "))->value(), 500.0);
                EXPECT_EQ(field<QDoubleSpinBox>(dialog, QStringLiteral("Pitch Max "))->value(), 180.0);
                field<QSpinBox>(dialog, QStringLiteral("Segments x"))->setValue(c.segmentsX);
                field<QSpinBox>(dialog, QStringLiteral("Segments y"))->setValue(c.segmentsY);
                press(dialog, QDialogButtonBox::Ok);
            });
        ASSERT_TRUE(ran);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Torus"));
        EXPECT_EQ(asked[0].text, QStringLiteral("R is outer radius."));
        EXPECT_EQ(asked[0].buttons, UserPrompt::Yes | UserPrompt::No);
        EXPECT_EQ(changed.count(), 1);
        const math::CMesh& mesh = mapping.referenceMesh;
        ASSERT_EQ(mesh.coords.size(), c.vertices);
        EXPECT_EQ(mesh.indices.size(), 3 * c.triangles);
        EXPECT_EQ(mesh.normals.size(), c.vertices);
        EXPECT_EQ(mesh.uvs.size(), c.vertices);
        EXPECT_TRUE(mesh.isConsistent());
        EXPECT_NEAR(mesh.coords[0].x, std::get<0>(c.first), 1e-9);
        EXPECT_NEAR(mesh.coords[0].y, std::get<1>(c.first), 1e-9);
        EXPECT_NEAR(mesh.coords[0].z, std::get<2>(c.first), 1e-9);
        // With a single segment, dividing by the segment count minus one would yield infinity or
        // NaN. The one-column and one-of-each cases exist to catch that.
        for (const amath::Avec2<double>& uv : mesh.uvs)
            EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
        for (const amath::Avec3<double>& p : mesh.coords)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    // Generating a torus mesh stores only the mesh; the mapping's own torus parameters keep their
    // default radius.
    EXPECT_EQ(mapping.torus.radius, math::CTorus().radius);
}

TEST_F(ReferenceMeshToolsTest, EveryCancelLeavesTheMappingAlone)
{
    mapping.setMesh(aTriangle());
    const QString good = writeFile(folder, "good.obj", "v 0 0 0\nv 9 0 0\nv 0 9 0\nf 1 2 3\n");
    const QString out = QDir(folder).filePath("out.obj");
    // One spy covers all the cancelled commands below, so a signal from any of them fails the
    // test.
    QSignalSpy changed(&mapping, &Mapping::settingsChanged);
    {
        // An empty path is a cancelled chooser. The clicks are not wrapped in withModalDialog
        // because neither command may go on to its settings dialog.
        const UserPrompt::ScopedFileHandler chooser([](const UserPrompt::FileRequest&) { return QString(); });
        QTest::mouseClick(importButton(), Qt::LeftButton);
        QTest::mouseClick(exportButton(), Qt::LeftButton);
    }
    // Here a file is chosen and the settings dialog is cancelled, the second point at which a
    // command can stop. For the export this also means that no file may be created.
    throughSettings(importButton(), QStringLiteral("Import Settings"), good, FileSettings(), false);
    throughSettings(exportButton(), QStringLiteral("OBJ Settings"), out, FileSettings(), false);
    EXPECT_FALSE(QFile::exists(out));
    {
        const UserPrompt::ScopedItemHandler items(
            [](const UserPrompt::ItemRequest&) { return std::nullopt; });
        editor->generateUVs();
    }
    // No message box handler is installed, because a cancelled dialog has to end the command
    // before the question about R is asked.
    withModalDialog(
        [&] { editor->onGenerateTorus(); }, [](QDialog& dialog) { press(dialog, QDialogButtonBox::Cancel); });
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(mapping.referenceMesh.coords.size(), 3u);
    EXPECT_TRUE(mapping.referenceMesh.uvs.empty());
}

TEST_F(ReferenceMeshToolsTest, CancelledSlowImportKeepsTheMeshAndDropsTheLateResult)
{
    mapping.setMesh(aTriangle());
    // The grid has to be large enough for reading to outlast the appearance of the busy dialog;
    // otherwise there is nothing to cancel and the assertion on busy.seen fails.
    const QString slow = writeFile(folder, "grid.obj", gridObj(500));
    QSignalSpy changed(&mapping, &Mapping::settingsChanged);
    // Set up before the click, since the busy dialog appears while throughSettings is still
    // running and the test cannot act in between.
    BusyDialogCancel busy(editor.get());
    throughSettings(importButton(), QStringLiteral("Import Settings"), slow, FileSettings());
    busy.stop();
    ASSERT_TRUE(busy.seen) << "the read was over before the busy dialog showed";
    EXPECT_EQ(busy.title, QStringLiteral("Import Mesh"));
    EXPECT_EQ(busy.modality, Qt::ApplicationModal);
    // Cancelling does not wait for the worker. The test lets the pool finish, for at most 60
    // seconds, and then handles pending events, so a late result would be delivered now and show
    // up in the signal count or the mesh.
    QThreadPool::globalInstance()->waitForDone(60000);
    QApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(mapping.referenceMesh.coords.size(), 3u);
}
