#include "exporters/mediaservers/PixeraExporter.h"

#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/widgets/PixeraEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/MpcdiReader.h"

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using amath::Avec2;
using amath::Avec3;

namespace {

// A plane screen 2000 x 1000 mm, 500 mm in front, placed by a translation and a heading of 0 or
// 180 degrees (which turns x and y about, whatever its sign convention), its texture moved by du.
struct Placement
{
    Avec3<double> position;
    bool turned;
    double du;
};

const Placement kPlacements[]
    = { { { 0, 0, 0 }, false, 0.0 }, { { 100, -2500, 300 }, false, 0.0 }, { { 1000, 0, -40 }, true, 0.5 } };

// The plane's corners: local (x, 500, z) and their texture coordinates before the uv move.
const struct
{
    double x, z, u, v;
} kCorners[] = { { -1000, 500, 0, 0 }, { 1000, 500, 1, 0 }, { -1000, -500, 0, 1 }, { 1000, -500, 1, 1 } };

class PixeraTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        project.autoUniformity = false;
        project.autoFrustumPM = false;
        // The big one at full size would only make the MPCDI maps slow.
        for (ProjectorData& record : project.projectors)
            if (record.num == big) {
                record.res_x = 96;
                record.res_y = 60;
            }
        for (Mapping* m : project.mappings)
            delete m;
        project.mappings.clear();
        for (const Placement& p : kPlacements) {
            auto* screen = new Mapping(&project);
            screen->mappingType = Mapping::Orthographic;
            screen->plane.distance = 500;
            screen->plane.width = { -1000, 1000 };
            screen->plane.height = { -500, 500 };
            screen->culling = 0;
            screen->transform.setPos(p.position);
            screen->transform.setHeading(p.turned ? 180.0 : 0.0);
            screen->uvTransform.setPivot(0.0, 0.0);
            screen->uvTransform.setScale(1.0, 1.0);
            screen->uvTransform.setRot(0.0);
            screen->uvTransform.setPos(p.du, 0.0);
            project.mappings.push_back(screen);
        }
        path = file(QStringLiteral("wall.mpcdi"));
        // A question no case expects fails the test instead of waiting for a click.
        UserPrompt::setHandler([](const UserPrompt::Request& request) {
            ADD_FAILURE() << "unexpected question: " << request.text.toStdString();
            return UserPrompt::Cancel;
        });
    }
    void TearDown() override
    {
        UserPrompt::setHandler(nullptr);
        ExportTest::TearDown();
    }

    std::unique_ptr<PixeraExporter> exporter(int mode)
    {
        auto e = std::make_unique<PixeraExporter>(38, nullptr, &project, mode);
        e->setExportPath(path);
        return e;
    }

    QString path;
};

QStringList meshesAnd(const QString& package)
{
    return { "mapping_0.obj", "mapping_1.obj", "mapping_2.obj", package };
}

} // namespace

// Each screen as an OBJ in metres with y up, through its placement; then the MPCDI file at 1.0,
// level 3, in the profile of the mode.
TEST_F(PixeraTest, ProjectionMappingWritesMeshesAndTheShaderLampFile)
{
    auto e = exporter(Exporter::ModeProjectionMapping);
    QSignalSpy changed(e.get(), &Exporter::settingsChanged);
    ASSERT_TRUE(e->run(&project));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(e->getExportPath(), path);
    EXPECT_EQ(files(), meshesAnd("wall.mpcdi"));

    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const Placement& p = kPlacements[j];
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(
            file(QStringLiteral("mapping_%1.obj").arg(j)).toStdString(), aiProcess_JoinIdenticalVertices);
        ASSERT_TRUE(scene) << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u);
        const aiMesh& mesh = *scene->mMeshes[0];
        EXPECT_EQ(mesh.mNumVertices, 231u); // 21 x 11 at 100 mm
        EXPECT_EQ(mesh.mNumFaces, 400u);
        ASSERT_TRUE(mesh.HasTextureCoords(0));
        for (const auto& c : kCorners) {
            const double sign = p.turned ? -1.0 : 1.0;
            const double x = sign * c.x + p.position.x, y = sign * 500.0 + p.position.y,
                         z = c.z + p.position.z;
            const aiVector3D want(float(0.001 * x), float(0.001 * z), float(-0.001 * y));
            const double u = c.u + p.du, v = 1.0 - c.v;
            int found = 0;
            for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
                const aiVector3D d = mesh.mVertices[i] - want;
                if (d.Length() < 1e-5f) {
                    ++found;
                    EXPECT_NEAR(mesh.mTextureCoords[0][i].x, u, 1e-5);
                    EXPECT_NEAR(mesh.mTextureCoords[0][i].y, v, 1e-5);
                }
            }
            EXPECT_EQ(found, 1) << c.x << " " << c.z;
        }
    }

    const QJsonObject root = readPackage(path)["root"].toObject();
    EXPECT_EQ(root["version"].toString(), "1.0");
    EXPECT_EQ(root["level"].toString(), "3");
    EXPECT_EQ(root["profile"].toString(), "sl");
}

TEST_F(PixeraTest, TwoDimensionalModeWritesOnlyTheMpcdiFile)
{
    auto e = exporter(Exporter::Mode2D);
    QSignalSpy changed(e.get(), &Exporter::settingsChanged);
    ASSERT_TRUE(e->run(&project));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(files(), QStringList { "wall.mpcdi" });
    const QJsonObject root = readPackage(path)["root"].toObject();
    EXPECT_EQ(root["version"].toString(), "1.0");
    EXPECT_EQ(root["level"].toString(), "3");
    EXPECT_EQ(root["profile"].toString(), "2d");
}

// A mesh that cannot be written: one warning naming it, false; the rest is still written.
TEST_F(PixeraTest, AnUnwrittenMeshFailsTheRun)
{
    ASSERT_TRUE(QDir(exportDir).mkpath(QStringLiteral("mapping_1.obj")));
    MessageCatcher catcher;
    EXPECT_FALSE(exporter(Exporter::ModeProjectionMapping)->run(&project));
    EXPECT_EQ(catcher.count(QStringLiteral("mapping_1.obj")), 1);
    EXPECT_EQ(catcher.count(QStringLiteral("mapping_0.obj")), 0);
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("mapping_1.obj"))).isDir());
    EXPECT_EQ(files(), (QStringList { "mapping_0.obj", "mapping_2.obj", "wall.mpcdi" }));
}

// Without a path the meshes have no folder: nothing is written anywhere, the working folder included.
TEST_F(PixeraTest, AnEmptyPathInProjectionMappingWritesNothing)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(exportDir));
    auto e = exporter(Exporter::ModeProjectionMapping);
    e->setExportPath(QString());
    MessageCatcher catcher;
    EXPECT_FALSE(e->run(&project));
    QDir::setCurrent(previous);
    EXPECT_TRUE(catcher.contains(QStringLiteral("no export path")));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PixeraTest, WidgetPerMode)
{
    const struct
    {
        int mode;
        bool editor;
    } cases[] = { { Exporter::Mode2D, true }, { Exporter::Mode3D, false },
        { Exporter::ModeProjectionMapping, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto e = exporter(c.mode);
        EXPECT_EQ(e->supportedMappingModes(), 5);
        std::unique_ptr<QWidget> widget(e->getControlWidget());
        if (c.editor) {
            EXPECT_NE(qobject_cast<PixeraEditor*>(widget.get()), nullptr);
        } else {
            auto* label = qobject_cast<QLabel*>(widget.get());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QStringLiteral("3D mode not supported."));
        }
    }
}

TEST_F(PixeraTest, SettingsRoundTrip)
{
    PixeraExporter fresh(38, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 38);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    fresh.setExportPath(QStringLiteral("/x"));
    qtXmlSettings empty;
    setDocument(empty, "<root><exporter/></root>", "exporter");
    QSignalSpy spy(&fresh, &Exporter::settingsChanged);
    fresh.readFromXML(empty);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_EQ(spy.count(), 0);

    PixeraExporter written(38, nullptr, &project, Exporter::Mode2D);
    written.setExportPath(QStringLiteral("/shows/a & b.mpcdi"));
    qtXmlSettings xml;
    setDocument(xml, "<root><exporter/></root>", "exporter");
    written.writeToXML(xml);
    EXPECT_EQ(xml.current.firstChildElement().tagName(), QStringLiteral("exportPath"));
    fresh.readFromXML(xml);
    EXPECT_EQ(fresh.getExportPath(), QStringLiteral("/shows/a & b.mpcdi"));
}

TEST_F(PixeraTest, EditorStoresWhatTheUserFinishes)
{
    auto* e = pipelineExporter<PixeraExporter>(QStringLiteral("Pixera"), Exporter::ModeProjectionMapping);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numericId, 38);
    e->setExportPath(path);
    std::unique_ptr<QWidget> widget(e->getControlWidget());
    auto* editor = qobject_cast<PixeraEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("PixeraEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(editor->size(), QSize(308, 43));
    auto* edit = editor->findChild<QLineEdit*>(QStringLiteral("le_export"));
    auto* choose = editor->findChild<QPushButton*>(QStringLiteral("pb_export"));
    ASSERT_TRUE(edit && choose);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("a folder where all data is exported to"));
    EXPECT_EQ(edit->text(), path);
    editor->show();
    QApplication::setActiveWindow(editor);
    project.setModified(false);
    QSignalSpy changed(e, &Exporter::settingsChanged);

    // Typed without Return: nothing yet.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("/typed.mpcdi"));
    EXPECT_EQ(e->getExportPath(), path);
    EXPECT_EQ(changed.count(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/typed.mpcdi"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());

    ChooserAnswers chooser;
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].mode, UserPrompt::FileMode::Save);
    EXPECT_EQ(chooser.asked[0].caption, QStringLiteral("Save As"));
    EXPECT_EQ(chooser.asked[0].folder, QStringLiteral("/typed.mpcdi"));
    EXPECT_EQ(chooser.asked[0].filter, QStringLiteral("MPCDI (*.mpcdi)"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("/typed.mpcdi"));
    chooser.answer = QStringLiteral("/chosen/show.mpcdi");
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(e->getExportPath(), chooser.answer);
    EXPECT_EQ(changed.count(), 2);

    e->setExportPath(QStringLiteral("/elsewhere.mpcdi"));
    EXPECT_EQ(edit->text(), QStringLiteral("/elsewhere.mpcdi"));

    widget.reset();
    auto* reloaded = reloadPipeline<PixeraExporter>();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getExportPath(), QStringLiteral("/elsewhere.mpcdi"));
}

TEST_F(PixeraTest, DialogOkExportsAndCancelWritesNothing)
{
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        auto e = exporter(Exporter::ModeProjectionMapping);
        e->setExportPath(QString());
        editorclicks::answerExportDialog<QLineEdit>(*e, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "le_export", [&](QLineEdit* edit) {
                edit->setText(path);
                emit edit->editingFinished();
            });
        EXPECT_EQ(e->getExportPath(), path);
        EXPECT_EQ(files(), ok ? meshesAnd("wall.mpcdi") : QStringList());
    }
}
