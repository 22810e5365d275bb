// Import Reference Grid on files written by Python: the mesh the first mapping gets, and files that
// must leave the mesh as it was.
#include "PloverWindowFixture.h"

#include "apps/plover/ReferenceGrid.h"
#include "core/geometry/Mapping.h"
#include "core/project/ShadingInfo.h"
#include "tests/common/TestUtil.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using amath::Avec2;
using amath::Avec3;

namespace {

// Writes a grid of `count` records: point (c, r) at (86.9375 c + 0.25 r, 86.5 r + 0.125 c), point
// (8, 6) at the picture's centre (695.5, 519.5) and point (2, 0) at 173.9000001 (not a float);
// "line" puts every record on one line, "records" one a line. `bad` replaces the tokens of record 100.
const char* kWriter = R"(
import sys
path, layout, count, bad = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
records = []
for i in range(count):
    r, c = divmod(i, 17)
    x, y = repr(86.9375 * c + 0.25 * r), repr(86.5 * r + 0.125 * c)
    if (c, r) == (8, 6):
        x, y = "695.5", "519.5"
    if (c, r) == (2, 0):
        x = "173.9000001"
    fields = [str(i + 1000), x, y]
    if i == 100 and bad:
        fields[1] = bad
    records.append(fields)
if layout == "scientific":
    # As numeric tools write a table: every field, the ids too, in exponent form; one field padded long.
    records = [["%.18e" % float(v) for v in r] for r in records]
    records[5][1] = "0" * 300 + records[5][1]
with open(path, "w", newline="") as f:
    if layout in ("line", "scientific"):
        f.write(" ".join(" ".join(r) for r in records))
    else:
        f.write("".join("\t".join(r) + "\r\n" for r in records))
)";

// Mirrors the x formula in kWriter, so a change to one has to be made in the other. The cases for
// single points come first because they replace the formula's value.
double pixelX(int c, int r)
{
    // The formula would give 697 here; 695.5 puts the point on the picture's centre, where the
    // mesh coordinate has to be 0.
    if (c == 8 && r == 6)
        return 695.5;
    // Rounding to float moves this value by about 6.2e-6, or 2.9e-5 in the mesh, far above the
    // 1e-9 tolerance. An import that kept double precision would therefore fail at this point.
    if (c == 2 && r == 0)
        return double(float(173.9000001));
    return 86.9375 * c + 0.25 * r;
}
// The y counterpart of pixelX. At (8, 6) the formula would give 520, so the centre is again a case
// of its own.
double pixelY(int c, int r)
{
    return c == 8 && r == 6 ? 519.5 : 86.5 * r + 0.125 * c;
}

// A mesh no import makes: one triangle.
math::CMesh marker()
{
    math::CMesh mesh;
    mesh.coords = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    mesh.uvs = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    mesh.indices = { 0, 1, 2 };
    return mesh;
}

// Compares exactly, without a tolerance, so two layouts match only if they yield identical
// numbers. Normals are left out.
bool sameMesh(const math::CMesh& a, const math::CMesh& b)
{
    return a.coords == b.coords && a.uvs == b.uvs && a.indices == b.indices;
}

} // namespace

// Gives each test a loaded project with two mappings, both holding the marker mesh, so that a
// missing import and an import into the wrong mapping can both be seen. writeGrid makes the input
// file, import runs the menu entry on it and returns the notices, and firstMesh shows the result.
class PloverReferenceGrid : public PloverWindowTest
{
protected:
    void SetUp() override
    {
        PloverWindowTest::SetUp();
        // The callback adds a second mapping, with a shading info to go with it, before the
        // project is loaded into the window.
        const QString file = writeProject(QStringLiteral("grid"), 1, [](SorelProjectKestrel& p) {
            p.mappings.push_back(new Mapping(&p));
            p.shadingInfos.push_back(new ShadingInfo(&p));
        });
        ASSERT_TRUE(makeWindow().loadProject(file));
        ASSERT_EQ(window->project.mappings.size(), 2u);
        // Set after the load, which brings in the project's own meshes.
        window->project.mappings[0]->setMesh(marker());
        window->project.mappings[1]->setMesh(marker());
    }

    // The default count is 17 columns times 13 rows, 221 points. `bad` has an effect only with
    // more than 100 records, as it replaces the x of the record with index 100. A failed Python
    // run is reported, but the path is returned all the same.
    QString writeGrid(
        const QString& name, const QString& layout, int count = 221, const QString& bad = QString())
    {
        const QString path = QDir(parent).filePath(name);
        // Starts as a failure, so that a run which never sets it is not taken for a success.
        int exitCode = -1;
        QString errors;
        runPython(
            QString::fromLatin1(kWriter), { path, layout, QString::number(count), bad }, &exitCode, &errors);
        EXPECT_EQ(exitCode, 0) << errors.toStdString();
        return path;
    }

    // Finds the action by its visible text; nullptr if the menu has no such entry.
    QAction* entry()
    {
        for (QAction* action : child<QMenu>("menuExtras")->actions())
            if (action->text() == QStringLiteral("Import Reference Grid..."))
                return action;
        return nullptr;
    }

    // Runs the entry with the file chooser answering `file`; the boxes it showed.
    std::vector<UserPrompt::Request> import(const QString& file)
    {
        std::vector<UserPrompt::Request> boxes;
        // Answers each box with Ok and keeps it, so that trigger() returns without a user. Both
        // this handler and the file chooser's answers have to live until trigger() is done.
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
            boxes.push_back(request);
            return UserPrompt::Ok;
        });
        FileChooserAnswers answers(file);
        QAction* action = entry();
        EXPECT_NE(action, nullptr);
        // ASSERT macros need a function returning void, so the missing entry is handled by hand
        // before the pointer is used.
        if (!action)
            return boxes;
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_EQ(answers.requests.size(), 1u);
        // The count check above does not stop the function, so the index needs its own guard.
        if (!answers.requests.empty()) {
            EXPECT_EQ(answers.requests[0].mode, UserPrompt::FileMode::Open);
            EXPECT_EQ(answers.requests[0].caption, QStringLiteral("Load Grid"));
            EXPECT_EQ(answers.requests[0].folder, window->project.projectFolder);
            EXPECT_EQ(answers.requests[0].filter, QStringLiteral("Reference Grid (*.txt)"));
        }
        return boxes;
    }

    // Returns a reference to the live mesh: it changes with the next import, so a result needed
    // later has to be copied.
    const math::CMesh& firstMesh() { return window->project.mappings[0]->referenceMesh; }
};

TEST_F(PloverReferenceGrid, OneLineAndARecordALineGiveTheSameMesh)
{
    // The second mapping shown: only the first one changes.
    child<QComboBox>("cb_mappings")->setCurrentIndex(1);
    const QString oneLine = writeGrid(QStringLiteral("line.txt"), QStringLiteral("line"));
    // No box means no failure notice.
    EXPECT_TRUE(import(oneLine).empty());
    // A copy, as the later imports in this test are compared with it.
    const math::CMesh mesh = firstMesh();
    EXPECT_TRUE(sameMesh(window->project.mappings[1]->referenceMesh, marker()));

    ASSERT_EQ(mesh.coords.size(), 221u);
    ASSERT_EQ(mesh.uvs.size(), 221u);
    // 16 x 12 cells, two triangles each, three indices a triangle: 16 * 12 * 2 * 3 = 1152.
    ASSERT_EQ(mesh.indices.size(), 1152u);
    EXPECT_TRUE(mesh.normals.empty());
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 17; ++c) {
            // Points lie row by row, 17 to a row, so the centre (8, 6) is at 6 * 17 + 8 = 110.
            const size_t i = size_t(r * 17 + c);
            const double x = double(float(pixelX(c, r))), y = double(float(pixelY(c, r)));
            // The offset is the centre times the scale, 695.5 * 0.00465 = 3.234075, so the centre
            // lands on 0. The z line does the same with 519.5, but with the sign turned: a larger
            // pixel y gives a lower z.
            EXPECT_NEAR(mesh.coords[i].x, 1000 * (x * 0.00465 - 3.234075), 1e-9) << c << "," << r;
            EXPECT_EQ(mesh.coords[i].y, 6000.0);
            EXPECT_NEAR(mesh.coords[i].z, 1000 * (y * -0.00465 + 2.415675), 1e-9) << c << "," << r;
            EXPECT_NEAR(mesh.uvs[i].x, c / 16.0, 1e-12);
            EXPECT_NEAR(mesh.uvs[i].y, r / 12.0, 1e-12);
        }
    // The picture's centre, its corner pixel and the lattice's corners.
    EXPECT_NEAR(mesh.coords[6 * 17 + 8].x, 0, 1e-9);
    EXPECT_NEAR(mesh.coords[6 * 17 + 8].z, 0, 1e-9);
    EXPECT_NEAR(mesh.coords[0].x, -3234.075, 1e-9);
    EXPECT_NEAR(mesh.coords[0].z, 2415.675, 1e-9);
    EXPECT_EQ(mesh.uvs[12 * 17 + 16], Avec2<double>(1, 1));
    EXPECT_EQ(mesh.uvs[6 * 17 + 8], Avec2<double>(0.5, 0.5));
    const std::vector<long> firstTwo(mesh.indices.begin(), mesh.indices.begin() + 6);
    // The cell whose first point is i gives the triangles i, i+1, i+17 and i+1, i+18, i+17.
    EXPECT_EQ(firstTwo, (std::vector<long> { 0, 1, 17, 1, 18, 17 }));
    const std::vector<long> lastTwo(mesh.indices.end() - 6, mesh.indices.end());
    // The last cell starts at column 15 of row 11: 11 * 17 + 15 = 202.
    EXPECT_EQ(lastTwo, (std::vector<long> { 202, 203, 219, 203, 220, 219 }));
    EXPECT_TRUE(mesh.isConsistent(true));

    // Back to the marker, or an import that silently did nothing would pass with the mesh of the
    // previous one.
    window->project.mappings[0]->setMesh(marker());
    const QString lines = writeGrid(QStringLiteral("lines.txt"), QStringLiteral("records"));
    EXPECT_TRUE(import(lines).empty());
    EXPECT_TRUE(sameMesh(firstMesh(), mesh));

    window->project.mappings[0]->setMesh(marker());
    // The padded field is 300 zeros plus 24 characters, 324 in all, and so still under the limit
    // of 512 that the failure cases run into. Eighteen decimals are enough to give back the same
    // double.
    const QString scientific = writeGrid(QStringLiteral("scientific.txt"), QStringLiteral("scientific"));
    EXPECT_TRUE(import(scientific).empty());
    EXPECT_TRUE(sameMesh(firstMesh(), mesh));
}

TEST_F(PloverReferenceGrid, ShortOrNonNumericFilesLeaveTheMeshAndSayWhere)
{
    struct Case
    {
        const char* name;
        QString file;
        QString where; // the notice's second line after the file's name
    };
    const QString binary = QDir(parent).filePath(QStringLiteral("binary.txt"));
    // NUL is not a separator here, so the whole file counts as one overlong id.
    ASSERT_TRUE(writeBytes(binary, QByteArray(4096, '\0')));
    const QString huge = QDir(parent).filePath(QStringLiteral("huge.txt"));
    // Digits only, so it is the length and not the content that has to be refused.
    ASSERT_TRUE(writeBytes(huge, QByteArray(50 * 1024 * 1024, '7')));
    const std::vector<Case> cases = {
        { "220 records", writeGrid(QStringLiteral("short.txt"), QStringLiteral("records"), 220),
            QStringLiteral(", line 221, point 221: the file ends after 220 of 221 points.") },
        { "abc", writeGrid(QStringLiteral("abc.txt"), QStringLiteral("line"), 221, QStringLiteral("abc")),
            QStringLiteral(", line 1, point 101: the x \"abc\" is not a number.") },
        { "nan", writeGrid(QStringLiteral("nan.txt"), QStringLiteral("records"), 221, QStringLiteral("nan")),
            QStringLiteral(", line 101, point 101: the x \"nan\" is not a number.") },
        { "a comma",
            writeGrid(QStringLiteral("comma.txt"), QStringLiteral("records"), 221, QStringLiteral("12,5")),
            QStringLiteral(", line 101, point 101: the x \"12,5\" is not a number.") },
        { "beyond single precision",
            writeGrid(QStringLiteral("big.txt"), QStringLiteral("line"), 221, QStringLiteral("1e39")),
            QStringLiteral(", line 1, point 101: the x \"1e39\" is not a number.") },
        { "NUL bytes", binary, QStringLiteral(", line 1, point 1: the id is longer than 512 characters.") },
        { "one 50 MB token", huge,
            QStringLiteral(", line 1, point 1: the id is longer than 512 characters.") },
        { "missing", QDir(parent).filePath(QStringLiteral("none.txt")),
            QStringLiteral(" could not be opened: No such file or directory.") },
    };
    for (const Case& c : cases) {
        const std::vector<UserPrompt::Request> boxes = import(c.file);
        // Stops the test unless there is exactly one box, as the checks below read boxes[0].
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].icon, UserPrompt::Icon::Warning) << c.name;
        EXPECT_EQ(boxes[0].title, QStringLiteral("Import Failed!")) << c.name;
        EXPECT_EQ(boxes[0].text, QStringLiteral("Mesh import Failed")) << c.name;
        EXPECT_EQ(boxes[0].informativeText, QDir::toNativeSeparators(c.file) + c.where) << c.name;
        // No reset is needed between cases: each must leave the marker in place for the next.
        EXPECT_TRUE(sameMesh(firstMesh(), marker())) << c.name;
    }
    // Tokens after the 221st record do not count.
    const QString longer = writeGrid(QStringLiteral("longer.txt"), QStringLiteral("records"), 240);
    EXPECT_TRUE(import(longer).empty());
    // The marker has 3 points, so 221 shows both that the import ran and that the 19 surplus
    // records were dropped.
    EXPECT_EQ(firstMesh().coords.size(), 221u);
}

TEST_F(PloverReferenceGrid, CancelChangesNothing)
{
    window->project.setModified(false);
    // The empty name stands for a cancelled chooser. import still checks that the chooser was
    // opened once, and no notice may follow.
    EXPECT_TRUE(import(QString()).empty());
    EXPECT_TRUE(sameMesh(firstMesh(), marker()));
}
