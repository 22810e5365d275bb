#include "MeshDialogForm.h"
#include "PloverHall.h"

#include "apps/plover/widgets/GenerateMeshDialog.h"
#include "core/geometry/Mapping.h"
#include "core/project/SorelProject2d.h"
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PloverReferenceMesh : public PloverHallTest
{
protected:
    Mapping& screen() { return *window->project.mappings.front(); }

    QAction* entry()
    {
        for (QAction* action : child<QMenu>("menuExtras")->actions())
            if (action->text() == QLatin1String("Generate Reference Mesh..."))
                return action;
        return nullptr;
    }

    // Opens the generator from the menu, builds the wall of two points a metre apart in it and closes it
    // with `button`; false when no generator showed.
    bool generateWall(QDialogButtonBox::StandardButton button)
    {
        QAction* action = entry();
        EXPECT_TRUE(action && action->isEnabled());
        if (!action)
            return false;
        return withModalDialog([action] { action->trigger(); },
            [button](QDialog& dialog) {
                auto* generator = qobject_cast<GenerateMeshDialog*>(&dialog);
                ASSERT_TRUE(generator);
                EXPECT_FALSE(generator->parent());
                MeshDialogForm form(*generator);
                generator->setPoints({ { 0, 0, 0 }, { 1000, 0, 0 } });
                MeshDialogBoxes boxes;
                form.click("pb_generateWall");
                EXPECT_EQ(boxes.asked.size(), 1u);
                ASSERT_EQ(generator->resultMesh.coords.size(), 16u);
                auto* buttons = dialog.findChild<QDialogButtonBox*>();
                ASSERT_TRUE(buttons);
                QTest::mouseClick(buttons->button(button), Qt::LeftButton);
            },
            [](QDialog& dialog) { return qobject_cast<GenerateMeshDialog*>(&dialog) != nullptr; });
    }
};

// The first mapping's reference mesh (not a screen's default mapping) in a saved project, read by
// Python's zlib and xml.etree: "<coords count> <uvs count> <indices count> <first vertex>".
QString savedMeshCounts(const QString& file)
{
    const QString script
        = QStringLiteral("import sys, re, zlib, xml.etree.ElementTree as ET\n"
                         "data = open(sys.argv[1], 'rb').read()\n"
                         "root = ET.fromstring(zlib.decompress(data[4:]))\n"
                         "mesh = next(root.find('mappings').find('mapping').iter('referenceMesh'))\n"
                         "def numbers(tag):\n"
                         "    e = mesh.find(tag)\n"
                         "    return [float(t) for t in re.split('[ ,;]+', (e.text or '').strip()) if t] if "
                         "e is not None else []\n"
                         "c = numbers('coords')\n"
                         "sys.stdout.write('%d %d %d %g %g %g' % (len(c), len(numbers('uvs')), "
                         "len(numbers('indices')), *c[:3]))\n");
    int code = -1;
    QString errors;
    const QString out = runPython(script, { file }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    return out;
}

} // namespace

TEST_F(PloverReferenceMesh, OkGivesTheFirstMappingTheWallAndTheSavedProjectKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(openHall(
        1, [](SorelProjectKestrel& p) { p.mappings.front()->setMappingType(Mapping::Cylindrical); }));
    window->project.setModified(false);
    ASSERT_TRUE(generateWall(QDialogButtonBox::Ok));
    EXPECT_EQ(screen().getMappingType(), Mapping::Cylindrical);
    ASSERT_EQ(screen().referenceMesh.coords.size(), 16u);
    EXPECT_EQ(screen().referenceMesh.indices.size(), 54u);
    EXPECT_EQ(screen().referenceMesh.uvs.size(), 16u);
    EXPECT_NEAR(screen().referenceMesh.coords[0].x, -10, 1e-9);
    EXPECT_NEAR(screen().referenceMesh.coords[0].z, 1100, 1e-9);
    EXPECT_TRUE(window->project.isModified());

    MeshDialogBoxes boxes;
    child<QAction>("actionSaveProject")->trigger();
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_EQ(savedMeshCounts(projectFile), QStringLiteral("48 32 54 -10 0 1100"));
}

TEST_F(PloverReferenceMesh, CancelOrOkWithoutAWallLeavesTheMappingsMeshAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1, [](SorelProjectKestrel& p) {
        math::CMesh mesh;
        mesh.coords = { { 0, 0, 0 }, { 1000, 0, 0 }, { 0, 0, 1000 } };
        mesh.uvs = { { 0, 1 }, { 1, 1 }, { 0, 0 } };
        mesh.indices = { 0, 1, 2 };
        p.mappings.front()->setMesh(mesh);
    }));
    const math::CMesh before = screen().referenceMesh;
    ASSERT_EQ(before.coords.size(), 3u);
    const auto expectUnchanged = [&] {
        ASSERT_EQ(screen().referenceMesh.coords.size(), before.coords.size());
        EXPECT_EQ(screen().referenceMesh.coords[1].x, 1000);
        EXPECT_EQ(screen().referenceMesh.indices, before.indices);
        EXPECT_FALSE(window->project.isModified());
    };
    window->project.setModified(false);
    ASSERT_TRUE(generateWall(QDialogButtonBox::Cancel));
    expectUnchanged();

    // OK with points but no wall: the preview is no result, and an empty mesh must not replace the
    // mapping's.
    EXPECT_TRUE(withModalDialog([this] { entry()->trigger(); },
        [](QDialog& dialog) {
            auto* generator = qobject_cast<GenerateMeshDialog*>(&dialog);
            ASSERT_TRUE(generator);
            generator->setPoints({ { 0, 0, 0 }, { 1000, 0, 0 } });
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            ASSERT_TRUE(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        },
        [](QDialog& dialog) { return qobject_cast<GenerateMeshDialog*>(&dialog) != nullptr; }));
    expectUnchanged();
}
