// The editor's "Export" menu as the operator uses it: the chooser each entry asks, what lands in the file,
// cancelled choosers, failed writes.
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <pcl/PCLPointCloud2.h>
#include <pcl/io/pcd_io.h>

#include <functional>
#include <memory>

namespace {

// Sets the position and the z normal alone; the rows expected from the PTS export, such as "1 2 3
// -2048 0 0 0 0 0 1", count on the colour and the other two normal parts staying 0.
PointNT upPoint(float x, float y, float z)
{
    PointNT p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.normal_z = 1;
    return p;
}

// Finds the entry by its exact text, dots included, among the actions of this menu itself, and
// triggers the first match. A missing entry is a failure that does not stop the test, so the
// caller's own checks still run.
void trigger(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text) {
            action->trigger();
            return;
        }
    ADD_FAILURE() << "no entry " << text.toStdString();
}

// A file that cannot be opened gives an empty array, the same as an empty file; a comparison with
// expected text fails for both.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ExportMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
        dialog = std::make_unique<DlgPointCloud>();
        // The selection runs parallel to the cloud, one flag per point at the same index. The
        // flags below mark the middle point, so each "Selected" entry must write 4 5 6 and nothing
        // else.
        for (const PointNT& p : { upPoint(1, 2, 3), upPoint(4, 5, 6), upPoint(7, 8, 9) })
            dialog->m_pointCloud->push_back(p);
        dialog->m_pointSelection = { false, true, false };
    }
    void TearDown() override
    {
        // The editor goes first, while the folder it was set up with still exists.
        dialog.reset();
        QDir(folder).removeRecursively();
    }
    // Builds the path and creates nothing; a test that needs something there makes it itself.
    QString file(const QString& name) const { return QDir(folder).filePath(name); }

    // Triggers the entry with the chooser answering `answer`, and hands a settings dialog it opens to
    // `settings`; the requests and boxes it raised are kept.
    void run(const QString& entry, const QString& answer, const std::function<void(QDialog&)>& settings = {})
    {
        // Both handlers last until run() returns, so each call brings its own answer, and
        // capturing the parameters by reference is enough.
        UserPrompt::ScopedFileHandler files([&](const UserPrompt::FileRequest& request) {
            // Appended, not replaced: a test that runs several entries clears the records in
            // between, or the count from the earlier run adds up.
            requests.push_back(request);
            return answer;
        });
        // The handler object has the same name as the member that keeps the requests, hence the
        // "this->" in its body.
        UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
            this->boxes.push_back(request);
            return UserPrompt::Ok;
        });
        // An empty function means that no settings dialog is expected. Otherwise the trigger has
        // to be handed over as a callable, because a modal dialog holds it up until the dialog is
        // closed, and the answer must be given from within that wait.
        if (settings)
            EXPECT_TRUE(withModalDialog([&] { trigger(dialog->m_exportMenu, entry); }, settings))
                << "no settings";
        else
            trigger(dialog->m_exportMenu, entry);
    }

    QString folder;
    std::unique_ptr<DlgPointCloud> dialog;
    // What the choosers were asked, in order, over all runs since the last clear().
    std::vector<UserPrompt::FileRequest> requests;
    std::vector<UserPrompt::Request> boxes;
};

} // namespace

// Runs the text formats first and compares whole files byte by byte, then reads the PCD files back
// through PCL and compares the points. Neither round may raise a box or touch the cloud and its
// selection.
TEST_F(ExportMenu, EachEntryAsksItsFileAndWritesItsPoints)
{
    const struct
    {
        const char* entry;
        const char* caption;
        const char* filter;
        // The whole file, header and last line break included. The TXT rows are numbered by their
        // place in the export and not in the cloud: the selected point has index 1 in the cloud,
        // but its row starts with 0.
        QByteArray expected;
    } cases[] = {
        { "Export Points PTS...", "Save pts file", "PTS Files (*.pts)",
            "// X Y Z Scalar_field R G B Nx Ny Nz\n1 2 3 -2048 0 0 0 0 0 1\n4 5 6 -2048 0 0 0 0 0 1\n"
            "7 8 9 -2048 0 0 0 0 0 1\n" },
        { "Export Selected Points PTS...", "Save pts file", "PTS Files (*.pts)",
            "// X Y Z Scalar_field R G B Nx Ny Nz\n4 5 6 -2048 0 0 0 0 0 1\n" },
        { "Export Points TXT...", "Save as", "Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)",
            "0;1.0000;2.0000;3.0000\n1;4.0000;5.0000;6.0000\n2;7.0000;8.0000;9.0000\n" },
        { "Export Selected Points TXT...", "Save as",
            "Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)", "0;4.0000;5.0000;6.0000\n" },
        { "Export Points XYZ...", "Save xyz file", "XYZ Files (*.xyz)",
            "1 2 3 0 0 0 1\n4 5 6 0 0 0 1\n7 8 9 0 0 0 1\n" },
        { "Export Selected Points XYZ...", "Save xyz file", "XYZ Files (*.xyz)", "4 5 6 0 0 0 1\n" },
    };
    for (const auto& c : cases) {
        requests.clear();
        // All six cases write to the same path, so a shorter export after a longer one also shows
        // that the old content is gone. The name has no suffix and is read back as it is, so an
        // export that appended one would fail.
        const QString path = file(QStringLiteral("out"));
        run(QLatin1String(c.entry), path);
        // Stops here when no chooser was asked, as the lines below read the first request.
        ASSERT_EQ(requests.size(), 1u) << c.entry;
        EXPECT_EQ(requests[0].mode, UserPrompt::FileMode::Save);
        EXPECT_EQ(requests[0].caption, QLatin1String(c.caption));
        EXPECT_EQ(requests[0].filter, QLatin1String(c.filter));
        EXPECT_EQ(readAll(path), c.expected) << c.entry;
    }
    EXPECT_TRUE(boxes.empty());

    const struct
    {
        const char* entry;
        // The x values are enough to tell the three points apart, and their order shows that the
        // export keeps the order of the cloud.
        std::vector<float> xs;
    } pcds[] = { { "Export Points PCL...", { 1, 4, 7 } }, { "Export Selected Points PCL...", { 4 } } };
    for (const auto& c : pcds) {
        requests.clear();
        const QString path = file(QStringLiteral("out.pcd"));
        run(QLatin1String(c.entry), path);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].caption, QLatin1String("Save .pcd file"));
        EXPECT_EQ(requests[0].filter, QLatin1String("PCD Files (*.pcd)"));
        pcl::PointCloud<pcl::PointXYZ> read;
        // loadPCDFile gives 0 on success and a negative number on failure. Read as PointXYZ, the
        // cloud takes the coordinates and leaves out other fields the file may hold.
        ASSERT_EQ(pcl::io::loadPCDFile(path.toStdString(), read), 0) << c.entry;
        std::vector<float> xs;
        for (const auto& p : read)
            xs.push_back(p.x);
        EXPECT_EQ(xs, c.xs) << c.entry;
    }
    // Exports change nothing in the editor.
    EXPECT_EQ(dialog->m_pointCloud->size(), 3u);
    EXPECT_EQ(dialog->m_pointSelection, std::vector<bool>({ false, true, false }));
}

// An empty name is what the chooser gives back when it is cancelled. No entry may then leave a
// file or raise a box.
TEST_F(ExportMenu, CancelledChooserWritesNothing)
{
    const char* const entries[] = { "Export Points PCL...", "Export Points PTS...", "Export Points TXT...",
        "Export Points XYZ...", "Export Selected Points XYZ..." };
    for (const char* entry : entries) {
        // A new catcher for each entry, so that the count starts at zero and the message of one
        // export is not charged to the next.
        MessageCatcher messages;
        run(QLatin1String(entry), QString());
        // The XYZ export opens the empty name and says so, as the others do not.
        const bool xyz = QLatin1String(entry).contains(QLatin1String("XYZ"));
        EXPECT_EQ(messages.count(QStringLiteral("Failed to open file for writing.")), xyz ? 1 : 0) << entry;
    }
    EXPECT_TRUE(boxes.empty());
    // Looks at files directly in the folder; a subfolder would not count.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// Each entry meets two kinds of failure. On Linux /dev/full can be opened but every write to it
// fails for lack of space, while a folder cannot be opened for writing at all. An export that
// checks just the opening would pass the second and miss the first.
TEST_F(ExportMenu, FailedWriteWarnsNamingTheFile)
{
    const char* const entries[] = { "Export Points PCL...", "Export Selected Points PTS...",
        "Export Points TXT...", "Export Points XYZ..." };
    // The name is taken by a folder, so no file can be opened under it.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("taken")));
    for (const char* entry : entries) {
        for (const QString& path : { QStringLiteral("/dev/full"), file(QStringLiteral("taken")) }) {
            // Cleared for each path, so the count below means exactly one warning per failed
            // export, not one per entry.
            boxes.clear();
            run(QLatin1String(entry), path);
            ASSERT_EQ(boxes.size(), 1u) << entry;
            EXPECT_EQ(boxes[0].icon, UserPrompt::Icon::Warning);
            EXPECT_EQ(boxes[0].title, QLatin1String("Export"));
            // The path appears just as the chooser gave it, for example "/dev/full could not be
            // written."
            EXPECT_EQ(boxes[0].text, QStringLiteral("Export failed:\n%1 could not be written.").arg(path));
            // The box belongs to the editor's window.
            EXPECT_EQ(boxes[0].parent, dialog.get());
        }
    }
    // The failed exports must leave the folder in the way as it was.
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("taken"))).isDir());
}

// Exports one triangle under three settings and checks it twice: as lines of text, which fixes the
// number format, and through assimp, which shows that another reader gets the same position.
// Cancelling and a failed write follow.
TEST_F(ExportMenu, MeshGoesToObjInTheChosenUnitAndAxes)
{
    // The editor's mesh is in millimetres with z up. In metres with y up and z back, (x, y, z)
    // becomes (x, z, -y) / 1000, so the first vertex gives 1 2 3. The second is 25.4 mm long,
    // which is 1 in inches.
    dialog->m_mesh.coords = { { 1000, -3000, 2000 }, { 25.4, 0, 0 }, { 0, 0, 0 } };
    dialog->m_mesh.normals = { { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } };
    // A flip replaces a value by one minus it: v 0.9 becomes 0.1 in the first two cases, and u
    // 0.25 becomes 0.75 in the third.
    dialog->m_mesh.uvs = { { 0.25, 0.9 }, { 1, 0 }, { 0, 0 } };
    dialog->m_mesh.indices = { 0, 1, 2 };
    const struct
    {
        const char* units;
        const char* axis;
        bool flipU, flipV;
        QStringList lines; // the first vertex, the second, the first texture coordinate, the first normal
        aiVector3D first; // as assimp reads the first vertex
    } cases[] = {
        { "meter", "x-right, y-up, z-back", false, true,
            { "v 1 2 3", "v 0.0254 0 0", "vt 0.25 0.1", "vn 0 1 0" }, { 1, 2, 3 } },
        { "inches", "x-right, y-front, z-up", false, true,
            { "v 39.3701 -118.11 78.7402", "v 1 0 0", "vt 0.25 0.1", "vn 0 0 1" },
            { 39.3701f, -118.11f, 78.7402f } },
        { "millimeter", "x-left, y-up, z-front", true, false,
            { "v -1000 2000 -3000", "v -25.4 0 0", "vt 0.75 0.9", "vn 0 1 0" }, { -1000, 2000, -3000 } },
    };
    for (const auto& c : cases) {
        const QString path = file(QStringLiteral("mesh.obj"));
        // Without this, an export that wrote nothing would be checked against the file of the case
        // before.
        QFile::remove(path);
        requests.clear();
        QString title;
        run(QStringLiteral("Export Mesh OBJ..."), path, [&](QDialog& settings) {
            title = settings.windowTitle();
            auto* units = settings.findChild<QComboBox*>(QStringLiteral("cb_units"));
            auto* axis = settings.findChild<QComboBox*>(QStringLiteral("cb_axis"));
            auto* flipU = settings.findChild<QCheckBox*>(QStringLiteral("cb_flipU"));
            auto* flipV = settings.findChild<QCheckBox*>(QStringLiteral("cb_flipV"));
            ASSERT_TRUE(units && axis && flipU && flipV);
            EXPECT_EQ(units->count(), 4);
            // On a box that cannot be edited, setCurrentText selects the item with this exact text
            // and does nothing when there is none, so the names in the table must match the
            // form's.
            units->setCurrentText(QLatin1String(c.units));
            axis->setCurrentText(QLatin1String(c.axis));
            // Space toggles the box, so it is pressed just when the state differs from the wanted
            // one. The case then holds whatever state the form opens with.
            if (flipU->isChecked() != c.flipU)
                QTest::keyClick(flipU, Qt::Key_Space);
            if (flipV->isChecked() != c.flipV)
                QTest::keyClick(flipV, Qt::Key_Space);
            QTest::mouseClick(
                settings.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        EXPECT_EQ(title, QLatin1String("OBJ Settings"));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].mode, UserPrompt::FileMode::Save);
        EXPECT_EQ(requests[0].caption, QLatin1String("Save obj file"));
        EXPECT_EQ(requests[0].filter, QLatin1String("Obj Files (*.obj)"));

        const QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
        // One leading line, three vertices from index 1, three texture coordinates from 4, three
        // normals from 7, the face at 10 and the rest after its line break: 12 pieces.
        ASSERT_EQ(lines.size(), 12) << c.units;
        EXPECT_EQ(lines[1].toStdString(), c.lines[0].toStdString()) << c.units;
        EXPECT_EQ(lines[2].toStdString(), c.lines[1].toStdString()) << c.units;
        EXPECT_EQ(lines[4].toStdString(), c.lines[2].toStdString()) << c.units;
        EXPECT_EQ(lines[7].toStdString(), c.lines[3].toStdString()) << c.units;
        // OBJ counts from 1, so the indices 0, 1, 2 become 1, 2, 3, and each corner uses the same
        // number for position, texture coordinate and normal.
        EXPECT_EQ(lines[10], QLatin1String("f 1/1/1 2/2/2 3/3/3")) << c.units;

        Assimp::Importer importer;
        // The importer owns the scene, so it has to outlive the checks below. Flags of 0 ask for
        // no post-processing, which leaves the vertices as they were read.
        const aiScene* scene = importer.ReadFile(path.toStdString(), 0);
        ASSERT_TRUE(scene && scene->mNumMeshes == 1) << importer.GetErrorString();
        const aiMesh* mesh = scene->mMeshes[0];
        ASSERT_EQ(mesh->mNumVertices, 3u);
        // The file holds about six significant digits, such as 39.3701 for 1000 / 25.4, so the
        // comparison needs a tolerance.
        EXPECT_NEAR(mesh->mVertices[0].x, c.first.x, 1e-3) << c.units;
        EXPECT_NEAR(mesh->mVertices[0].y, c.first.y, 1e-3) << c.units;
        EXPECT_NEAR(mesh->mVertices[0].z, c.first.z, 1e-3) << c.units;
    }
    EXPECT_TRUE(boxes.empty());

    // Cancel in the settings writes nothing; a file that cannot be written is named in a warning.
    const QString cancelled = file(QStringLiteral("cancelled.obj"));
    run(QStringLiteral("Export Mesh OBJ..."), cancelled, [](QDialog& settings) { settings.reject(); });
    EXPECT_FALSE(QFile::exists(cancelled));
    EXPECT_TRUE(boxes.empty());
    run(QStringLiteral("Export Mesh OBJ..."), QStringLiteral("/dev/full"),
        [](QDialog& settings) { settings.accept(); });
    // No box was up before this run, so the one counted here comes from the failed write.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Export failed:\n/dev/full could not be written."));
}
