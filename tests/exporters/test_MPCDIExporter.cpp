/*
 * Exports a small three-projector project as MPCDI packages and checks what other readers find in
 * them. The MpcdiExport fixture fills the project with known resolutions, frusta, cutting
 * rectangles and warp functions; a test adjusts these, calls runExport and reads the package at
 * the shared path through Python, OpenCV or as raw bytes. Because the warps are simple matrices
 * and the measured points lie on a plane, expected samples can be computed by hand. Mode 8 needs
 * measure() before the export, and tests that change a projector record call setWarps again
 * afterwards. One test outside the fixture checks the conversion of images to map bytes.
 */
#include "exporters/general/MPCDIExporter.h"

#include "core/blending/DitherNoise.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/database/ViewData.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "exporters/general/widgets/MPCDIEditor.h"
#include "platform/mpcdi/Profile.h"
#include "platform/mpcdi/Writer.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/MpcdiReader.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

using amath::Avec2;
using amath::Avec3;

namespace {

struct Projector
{
    // num counts from 0 and need not be contiguous, while region ids use num + 1. Projector 9
    // therefore becomes projector10, which also shows that regions follow project order and not
    // the alphabetical order of their ids.
    int num, w, h, dimX, dimY;
};

// Projectors 0, 1 and 9 (regions "projector1", "projector2", "projector10"): 400 x 300 with a 50 x 20
// mesh, 200 x 100 with 50 x 20 (its 32 x 20 2D grid counts as high resolution) and 300 x 200 with
// 17 x 17.
const Projector kProjectors[] = { { 0, 400, 300, 50, 20 }, { 1, 200, 100, 50, 20 }, { 9, 300, 200, 17, 17 } };

using editorclicks::child;

// Gives one compact line that can be compared with a literal. A missing or non-array value turns
// into an empty array, so it fails the comparison and does not crash.
QString jsonText(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

// A measured point of projector pixel (x, y): a known plane, so every fitted mesh is this map.
Avec3<double> onPlane(double x, double y)
{
    // Pixel (200, 100) maps to (500, 2950, -100). Both y and z depend on the row alone, so z - 50
    // = 3 * (y - 3000) holds for all points, a relation the advanced 3D test relies on.
    return Avec3<double>(2.0 * x + 100.0, 3000.0 - 0.5 * y, 50.0 - 1.5 * y);
}

// Owns the project and the output path for one test. SetUp leaves a state that can be exported in
// modes 1, 2 and 4 as it is; the tests then change just the part they are about.
class MpcdiExport : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // Comes before the project and exporters are created, so they do not pick up settings from
        // the user's account.
        isolateSettings(parent);
        folder = createProject(project);
        project.autoUniformity = false;
        project.autoFrustumPM = false;
        // Differs from the common 2.2 so that its appearance as gammaEmbedded and in the 2.0
        // colour element proves that it came from the project.
        project.gamma = 2.4;
        for (const Projector& p : kProjectors) {
            ProjectorData record;
            record.num = p.num;
            record.name = "p" + std::to_string(p.num);
            record.res_x = p.w;
            record.res_y = p.h;
            record.dim_x = p.dimX;
            record.dim_y = p.dimY;
            // The device and the view get different angles on purpose. Shader Lamp must write the
            // device's frustum (22, -20, 12, -14) and 3D Simulation the view's (21, -20, 15, -16),
            // so using the wrong source fails the test.
            PhysicalDeviceData device;
            device.projector = p.num;
            device.left = 20;
            device.right = 22;
            device.top = 12;
            device.bottom = 14;
            // Varies with the projector, so a coordinate frame written for the wrong region is
            // noticed.
            device.pos_x = 100.5f + p.num;
            device.pos_y = -2000;
            device.pos_z = 300;
            device.heading = 1.5f;
            device.pitch = -3;
            device.bank = 0.5f;
            ViewData view;
            view.projector = p.num;
            view.heading = 10.5f;
            view.pitch = -5;
            view.roll = 2;
            view.left = 20;
            view.right = 21;
            view.top = 15;
            view.bottom = 16;
            project.addProjector(&record, &device, &view);
            // A centred rectangle of size 1 covers the whole content area, which means that 2D
            // Media exports run without asking a question.
            setCutting(p.num, 0.5, 0.5, 0, 1, 1);
        }
        setWarps(std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity()));
        path = QDir(folder).filePath("export/show.mpcdi");
        // The exporter does not create a missing folder; the failure test below depends on that.
        QDir().mkpath(QFileInfo(path).path());
        // A question no case expects fails the test instead of waiting for a click.
        UserPrompt::setHandler([](const UserPrompt::Request& request) {
            ADD_FAILURE() << "unexpected question: " << request.text.toStdString();
            return UserPrompt::Cancel;
        });
    }

    // The handler is static and would outlast this test, so it is removed before the rest of the
    // fixture goes.
    void TearDown() override
    {
        UserPrompt::setHandler(nullptr);
        ProjectTest::TearDown();
    }

    // Installs one function for all projectors as the image, camera and ideal warp, in both
    // directions. The matrix must be invertible. Entries are replaced, so a call also restores
    // warps that a test has erased.
    void setWarps(const std::shared_ptr<MatrixWarp>& f)
    {
        const auto inverse = std::make_shared<MatrixWarp>(f->H.inverse());
        // Marks all three kinds of warp as valid along with filling them.
        project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
        for (const Projector& p : kProjectors) {
            project.transformationsProjToImg[p.num] = f;
            project.transformationsProjToCam[p.num] = f;
            project.transformationsProjToIdeal[p.num] = f;
            project.transformationsImgToProj[p.num] = inverse;
            project.transformationsCamToProj[p.num] = inverse;
            project.transformationsIdealToProj[p.num] = inverse;
        }
    }

    // x and y are the centre of the rectangle and not its corner: a centre of 0.4 with width 0.5
    // starts at 0.4 - 0.25 = 0.15. Any earlier rectangle of the projector is replaced.
    void setCutting(int num, double x, double y, double rotation, double width, double height)
    {
        CuttingData frame;
        frame.transform.setPos(x, y);
        frame.transform.setRot(rotation);
        frame.width = float(width);
        frame.height = float(height);
        frame.autoGenerate = false;
        project.clipFrames[num] = frame;
    }

    // Stores a 13 x 9 lattice of pixel and space point pairs per projector. Mode 8 takes its
    // geometry from these, and without them the export fails with a message about the mesh or the
    // pairs.
    void measure()
    {
        for (const Projector& p : kProjectors)
            storeMeasuredPairs(*project.database, p.num, pixelLattice(p.w, p.h, 13, 9), onPlane);
    }

    // Uses a new exporter for each run, so no setting carries over between cases. level matters
    // for version 1.0 packages, geometry and color for version 2.0; the defaults of 1 suit callers
    // that test 1.0.
    bool runExport(int mode, int version, int level, int geometry = 1, int color = 1)
    {
        MPCDIExporter exporter(nullptr, &project, mode);
        exporter.setExportPath(path);
        exporter.setVersion(version);
        exporter.setLevel(level);
        exporter.setGeometry(geometry);
        exporter.setColor(color);
        return exporter.run(&project);
    }

    SorelProject project;
    QString folder;
    // Target of runExport and source of readPackage. A test may point it elsewhere for a while,
    // but has to put it back before reading the package again.
    QString path;
};

// Answers every question with `answer` and counts them.
struct Answer
{
    // The handler captures this object by address, so an Answer has to stay where it was created
    // and must not be copied or moved.
    explicit Answer(UserPrompt::Button answer)
        : handler([this, answer](const UserPrompt::Request& request) {
            texts << request.title + "|" + request.text;
            return answer;
        })
    {
    }
    // Declared before the handler, so the list is constructed first and destroyed last, and the
    // handler cannot write into a list that is gone.
    QStringList texts;
    UserPrompt::ScopedHandler handler;
};

} // namespace

// Covers the stored form of the settings, the defaults and the change signal. Dynamic warping is
// the one default that depends on the mode: on for mode 8, off for the others.
TEST_F(MpcdiExport, SettingsDefaultsAndPersistence)
{
    for (int mode : { 1, 2, 4, 8 }) {
        MPCDIExporter exporter(nullptr, &project, mode);
        EXPECT_EQ(exporter.getDisplayName(), "MPCDI");
        EXPECT_EQ(exporter.getTypeName(), "MPCDI");
        // The sum of the four modes looped over here, 1 + 2 + 4 + 8.
        EXPECT_EQ(exporter.supportedMappingModes(), 15);
        qtXmlSettings doc;
        setDocument(doc, "<e/>");
        exporter.writeToXML(doc);
        QStringList written;
        for (QDomElement e = doc.current.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            written << e.tagName() + "=" + e.text();
        // The order is compared as well as the values, since the elements are collected in
        // document order.
        EXPECT_EQ(written,
            (QStringList { "export_path=", "bufferResX=1024", "bufferResY=1024", "version=1", "level=4",
                "geometry=1", "color=1", mode == 8 ? "dynamicWarping=1" : "dynamicWarping=0" }))
            << mode;

        // An element without the keys restores the defaults, whatever was set, without a signal.
        exporter.setExportPath("x.mpcdi");
        exporter.setBufferWidth(7);
        exporter.setLevel(2);
        exporter.setVersion(2);
        // Set to the opposite of the mode's default; otherwise the check after reading would pass
        // even if the value were left alone.
        exporter.setDynamicWarpingEnabled(mode != 8);
        // Created after the setters have run, so their signals are not counted and the spy sees
        // only what readFromXML emits.
        QSignalSpy spy(&exporter, &Exporter::settingsChanged);
        setDocument(doc, "<e/>");
        exporter.readFromXML(doc);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(exporter.getExportPath(), "");
        EXPECT_EQ(exporter.getBufferWidth(), 1024);
        EXPECT_EQ(exporter.getLevel(), 4);
        EXPECT_EQ(exporter.getVersion(), 1);
        EXPECT_EQ(exporter.isDynamicWarpingEnabled(), mode == 8);
    }
    MPCDIExporter exporter(nullptr, &project, 1);
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    exporter.setLevel(4);
    exporter.setColor(9);
    exporter.setColor(9);
    // Setting level 4 repeats the default and stays silent, the first setColor(9) changes the
    // value, and the second repeats it.
    EXPECT_EQ(spy.count(), 1) << "one signal per change";
    EXPECT_EQ(exporter.getColor(), 9) << "setters take any value";

    ExporterFactory factory(&project, nullptr, 1, 255);
    std::unique_ptr<Exporter> made(factory.getExporter("MPCDI"));
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<MPCDIExporter*>(made.get()), nullptr);
    EXPECT_EQ(made->mode, 1);
}

// Follows values both ways: from the exporter into the form, and from the form into the exporter
// through updateExporter.
TEST_F(MpcdiExport, EditorShowsAndWritesTheSettings)
{
    MPCDIExporter exporter(nullptr, &project, 2);
    // No parent is involved here, so the test owns the widget. It is declared after the exporter
    // and therefore destroyed before it.
    std::unique_ptr<QWidget> widget(exporter.getControlWidget());
    auto* editor = dynamic_cast<MPCDIEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    // The fields are looked up by object name, so renaming a widget in the form breaks this lookup
    // and not the compilation.
    struct
    {
        QSpinBox *sb_bufferWidth, *sb_bufferHeight;
        QComboBox *cb_level, *cb_version, *cb_color;
        QStackedWidget* stackedWidget;
        QCheckBox* cb_dynamic;
        QLineEdit* le_export;
    } form { child<QSpinBox>(editor, "sb_bufferWidth"), child<QSpinBox>(editor, "sb_bufferHeight"),
        child<QComboBox>(editor, "cb_level"), child<QComboBox>(editor, "cb_version"),
        child<QComboBox>(editor, "cb_color"), child<QStackedWidget>(editor, "stackedWidget"),
        child<QCheckBox>(editor, "cb_dynamic"), child<QLineEdit>(editor, "le_export") };
    auto* ui = &form;
    EXPECT_EQ(ui->sb_bufferWidth->value(), 1024);
    // The two buffer fields have different upper limits, 100000 for the height and 10000 for the
    // width.
    EXPECT_EQ(ui->sb_bufferHeight->maximum(), 100000);
    EXPECT_EQ(ui->sb_bufferWidth->maximum(), 10000);
    EXPECT_EQ(ui->cb_level->currentText(), "4 HighRes warping + rgb alpha + rgb beta");
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 0);
    EXPECT_FALSE(ui->cb_dynamic->isEnabled());
    EXPECT_FALSE(ui->cb_dynamic->isHidden()) << "shown in mode 2";

    // Version 2.0 shows the geometry and colour page; the level stays for a switch back.
    ui->cb_version->setCurrentIndex(1);
    ui->le_export->setText("/tmp/a.mpcdi");
    ui->sb_bufferWidth->setValue(1900);
    ui->cb_color->setCurrentIndex(1);
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    editor->updateExporter();
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);
    EXPECT_EQ(exporter.getVersion(), 2);
    // Each setter emits a signal that refreshes the form. If fields were read one at a time
    // between setters, the first refresh would put old values back into fields not yet read, and
    // those edits would be lost.
    EXPECT_EQ(exporter.getExportPath(), "/tmp/a.mpcdi") << "every field read before the first refresh";
    EXPECT_EQ(exporter.getBufferWidth(), 1900);
    // The combo box index counts from 0 and the stored colour value from 1.
    EXPECT_EQ(exporter.getColor(), 2);
    EXPECT_EQ(exporter.getLevel(), 4);
    // Four settings differ from before: version, path, buffer width and colour. The spy starts
    // after the edits, so this also shows that editing the form alone does not change the
    // exporter.
    EXPECT_EQ(spy.count(), 4);
    // The opposite direction: a change made on the exporter shows in the open editor without a
    // call to it.
    exporter.setVersion(1);
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 0);
    EXPECT_EQ(ui->cb_level->currentIndex(), 3);

    for (int mode : { 1, 4, 8 }) {
        MPCDIExporter other(nullptr, &project, mode);
        std::unique_ptr<QWidget> w(other.getControlWidget());
        EXPECT_TRUE(child<QCheckBox>(w.get(), "cb_dynamic")->isHidden()) << mode;
    }
}

// Every profile and version with its levels or colours: entries, attributes, region ids, rectangles,
// map depths, warp sizes, frustum and coordinate frame as Python reads the package.
TEST_F(MpcdiExport, ProfilesVersionsAndLevels)
{
    // The mode 8 cases need measured points.
    measure();
    // Projector 9 alone gets a smaller rectangle, so that the 2D cases can tell a region with its
    // own cutting from full ones. The other modes must ignore it and write 0, 0, 1, 1.
    setCutting(9, 0.4, 0.5, 0, 0.5, 1.0);
    struct Case
    {
        int mode, version, level, geometry, color;
        const char* profile;
        const char* levelText; // written level (1.0) or "" (2.0)
        // Components per pixel, 1 for grey and 3 for colour. In 1.0, levels 1 and 3 give a grey
        // alpha map alone, levels 2 and 4 a colour alpha and beta map. In 2.0, colour 1 is grey
        // alpha alone, 2 and 3 add a grey beta map, and 4 makes both colour.
        int alphaDepth, betaDepth; // 0: no beta map
        // Full resolution geometry: level 3 or 4 in a 1.0 package, geometry 2 in a 2.0 package.
        bool high;
    };
    const std::vector<Case> cases {
        { 1, 1, 1, 1, 1, "2d", "3", 1, 0, false }, // projector 1's 32 x 20 grid is over its tenth
        { 1, 1, 2, 1, 1, "2d", "4", 3, 3, false },
        { 1, 1, 3, 1, 1, "2d", "3", 1, 0, true },
        { 1, 1, 4, 1, 1, "2d", "4", 3, 3, true },
        { 1, 3, 2, 1, 1, "2d", "4", 3, 3, false }, // version 3 writes 1.0
        { 1, 2, 4, 1, 1, "2d", "", 1, 0, false },
        { 1, 2, 4, 2, 2, "2d", "", 1, 1, true },
        { 1, 2, 4, 1, 4, "2d", "", 3, 3, false },
        { 2, 1, 1, 1, 1, "3d", "1", 1, 0, false },
        { 2, 1, 2, 1, 1, "3d", "2", 3, 3, false },
        { 2, 1, 3, 1, 1, "3d", "3", 1, 0, true },
        { 2, 1, 4, 1, 1, "3d", "4", 3, 3, true },
        { 2, 2, 4, 2, 3, "3d", "", 1, 1, true },
        { 4, 1, 1, 1, 1, "sl", "1", 1, 0, false },
        { 4, 1, 2, 1, 1, "sl", "2", 3, 3, false },
        { 4, 1, 3, 1, 1, "sl", "3", 1, 0, true },
        { 4, 1, 4, 1, 1, "sl", "4", 3, 3, true },
        { 4, 2, 4, 2, 4, "sl", "", 3, 3, true },
        { 8, 1, 1, 1, 1, "a3", "1", 1, 0, false },
        { 8, 1, 4, 1, 1, "a3", "4", 3, 3, true },
        { 8, 2, 4, 1, 2, "a3", "", 1, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 version %2 level %3 geometry %4 colour %5")
                         .arg(c.mode)
                         .arg(c.version)
                         .arg(c.level)
                         .arg(c.geometry)
                         .arg(c.color)
                         .toStdString());
        // Removes the previous case's package, so an export that reports success without writing
        // is caught when the package is read.
        QFile::remove(path);
        ASSERT_TRUE(runExport(c.mode, c.version, c.level, c.geometry, c.color));
        const QJsonObject p = readPackage(path);
        const bool two = c.version == 2;
        // Just Shader Lamp at high resolution carries a distortion map in addition to its
        // geometry.
        const bool distortion = c.mode == 4 && c.high;
        // Entry order is part of the check: the XML first, then for each region alpha, beta,
        // geometry and distortion, with the optional ones left out.
        QStringList names { "mpcdi.xml" };
        for (const char* id : { "projector1", "projector2", "projector10" }) {
            names << QStringLiteral("AlphaMap-%1.png").arg(id);
            if (c.betaDepth)
                names << QStringLiteral("BetaMap-%1.png").arg(id);
            names << QStringLiteral("GeometryWarpFile-%1.pfm").arg(id);
            if (distortion)
                names << QStringLiteral("DistortionMapFile-%1.pfm").arg(id);
        }
        EXPECT_EQ(p["names"].toVariant().toStringList(), names);
        EXPECT_TRUE(p["bad"].isNull());
        const QJsonObject root = p["root"].toObject();
        EXPECT_EQ(root["profile"].toString(), c.profile);
        EXPECT_EQ(root["version"].toString(), two ? "2.0" : "1.0");
        EXPECT_EQ(root["level"].toString(), c.levelText);
        EXPECT_EQ(root["geometry"].toString(), two ? QString::number(c.geometry) : QString());
        EXPECT_EQ(root["color"].toString(), two ? QString::number(c.color) : QString());
        EXPECT_EQ(jsonText(p["buffers"]), R"([{"id":"buffer1","xResolution":"1024","yResolution":"1024"}])");

        const QJsonArray regions = p["regions"].toArray();
        const QJsonArray sets = p["filesets"].toArray();
        ASSERT_EQ(regions.size(), 3);
        ASSERT_EQ(sets.size(), 3);
        for (int r = 0; r < 3; ++r) {
            const Projector& pr = kProjectors[r];
            const QJsonObject region = regions[r].toObject();
            const QString id = QStringLiteral("projector%1").arg(pr.num + 1);
            EXPECT_EQ(region["id"].toString(), id);
            EXPECT_EQ(region["xResolution"].toString(), QString::number(pr.w));
            EXPECT_EQ(region["yResolution"].toString(), QString::number(pr.h));
            // Only 2D Media takes the region from the cutting rectangle. Its left edge is 0.4 -
            // 0.5 / 2 = 0.15; the height of 1 around 0.5 gives a y of 0.
            const bool cut = c.mode == 1 && pr.num == 9;
            EXPECT_EQ(region["x"].toString(), cut ? "0.15" : "0");
            EXPECT_EQ(region["y"].toString(), "0");
            EXPECT_EQ(region["xSize"].toString(), cut ? "0.5" : "1");
            EXPECT_EQ(region["ySize"].toString(), "1");
            if (two)
                EXPECT_EQ(jsonText(region["color"]), R"([["decode","gamma",2.4],["encode","gamma",2.4]])");
            else
                EXPECT_FALSE(region.contains("color"));
            // Left and down angles are stored as positive numbers in the project and written
            // negated, so left 20 becomes -20.
            if (c.mode == 2)
                EXPECT_EQ(jsonText(region["frustum"]),
                    R"([["yaw",10.5],["pitch",-5],["roll",2],["rightAngle",21],)"
                    R"(["leftAngle",-20],["upAngle",15],["downAngle",-16]])");
            else if (c.mode == 4)
                EXPECT_EQ(jsonText(region["frustum"]),
                    R"([["yaw",1.5],["pitch",-3],["roll",0.5],["rightAngle",22],)"
                    R"(["leftAngle",-20],["upAngle",12],["downAngle",-14]])");
            else
                EXPECT_FALSE(region.contains("frustum"));
            // Positions change axes: the package gets (-x, z, y) of the device position. Projector
            // 9 at (109.5, -2000, 300) is written as (-109.5, 300, -2000).
            if (c.mode == 4)
                EXPECT_EQ(jsonText(region["frame"]),
                    QStringLiteral(
                        R"([["posx",%1],["posy",300],["posz",-2000],["yawx",0],["yawy",-1],["yawz",0],)"
                        R"(["pitchx",-1],["pitchy",0],["pitchz",0],["rollx",0],["rolly",0],["rollz",1]])")
                        .arg(-100.5 - pr.num));
            else
                EXPECT_FALSE(region.contains("frame"));

            const QJsonObject set = sets[r].toObject();
            EXPECT_EQ(set["region"].toString(), id);
            // Attribute order and text are compared exactly. Geometry is in millimetres for Shader
            // Lamp and Advanced 3D, which write points in space, and has no unit for the two modes
            // that write normalised coordinates.
            QString expectedItems
                = QStringLiteral(R"([["geometryWarpFile",["path","GeometryWarpFile-%1.pfm"],)"
                                 R"(["geometricUnit","%2"],["interpolation","unknown"]],)"
                                 R"(["alphaMap",["path","AlphaMap-%1.png"],["componentDepth","%3"],)"
                                 R"(["bitDepth","8"],["gammaEmbedded","2.4"]])")
                      .arg(id, c.mode >= 4 ? "mm" : "unknown")
                      .arg(c.alphaDepth);
            if (c.betaDepth)
                expectedItems
                    += QStringLiteral(R"(,["betaMap",["path","BetaMap-%1.png"],["componentDepth","%2"],)"
                                      R"(["bitDepth","8"]])")
                           .arg(id)
                           .arg(c.betaDepth);
            if (distortion)
                expectedItems
                    += QStringLiteral(R"(,["distortionMap",["path","DistortionMapFile-%1.pfm"]])").arg(id);
            EXPECT_EQ(jsonText(set["items"]), expectedItems + "]");

            const QJsonObject maps = p["maps"].toObject();
            const QJsonObject alpha = maps[QStringLiteral("AlphaMap-%1.png").arg(id)].toObject();
            EXPECT_EQ(alpha["mode"].toString(), c.alphaDepth == 3 ? "RGB" : "L");
            EXPECT_EQ(alpha["size"].toArray(), (QJsonArray { pr.w, pr.h }));
            if (c.betaDepth) {
                EXPECT_EQ(maps[QStringLiteral("BetaMap-%1.png").arg(id)].toObject()["mode"].toString(),
                    c.betaDepth == 3 ? "RGB" : "L");
            }
            // Starts from the full resolution, which stays in force for high resolution cases and
            // for Shader Lamp at all levels.
            int gw = pr.w, gh = pr.h;
            // Standard 2D grids are the mesh size limited to 32 each way: 50 x 20 gives 32 x 20,
            // and 17 x 17 stays.
            if (!c.high && c.mode == 1) {
                gw = std::min(pr.dimX, 32);
                gh = std::min(pr.dimY, 32);
            } else if (!c.high && c.mode != 4) {
                gw = std::min(pr.w / 10, pr.dimX);
                gh = std::min(pr.h / 10, pr.dimY);
            }
            const QJsonObject warp = maps[QStringLiteral("GeometryWarpFile-%1.pfm").arg(id)].toObject();
            // PF marks three channels, and the negative scale means little-endian floats. Three
            // floats of 4 bytes make 12 bytes per sample.
            EXPECT_EQ(warp["header"].toString(), QStringLiteral("PF|%1 %2|-1").arg(gw).arg(gh));
            EXPECT_EQ(warp["length"].toInt(), gw * gh * 12);
            if (distortion) {
                EXPECT_EQ(
                    maps[QStringLiteral("DistortionMapFile-%1.pfm").arg(id)].toObject()["size"].toArray(),
                    (QJsonArray { pr.w, pr.h }));
            }
        }
    }
    // Mode values outside the four supported ones make the export return false.
    EXPECT_FALSE(runExport(0, 1, 4));
    EXPECT_FALSE(runExport(16, 1, 4));
}

// Known warps: 2D Media with the identity into a full, unrotated cutting rectangle and 3D Simulation
// with an affine function: each geometry sample is (u, 1 - v, NaN) of the function at the grid's
// normalised position, rows reversed, by a Python struct reader and by OpenCV (which reads PFM rows
// bottom-up and channels reversed).
TEST_F(MpcdiExport, KnownWarpsInTheGeometryFiles)
{
    // Maps the unit square to x from 0.1 to 0.9 and y from 0.1 to 0.85, so no sample leaves the
    // valid range. The unequal off-diagonal terms reveal swapped axes or a transposed matrix.
    const auto affine = std::make_shared<MatrixWarp>(
        (Eigen::Matrix3d() << 0.7, -0.1, 0.2, 0.15, 0.6, 0.1, 0.0, 0.0, 1.0).finished());
    struct Case
    {
        int mode, level;
        bool useAffine;
        int projector; // index into kProjectors
        int columns, rows;
    };
    // Together the cases cover the 2D and 3D standard grids and the full resolution ones, with the
    // identity for one and the affine function for the rest.
    for (const Case& c : std::vector<Case> { { 1, 1, false, 2, 17, 17 }, { 1, 1, true, 0, 32, 20 },
             { 2, 1, true, 0, 40, 20 }, { 2, 3, true, 1, 200, 100 }, { 1, 3, true, 1, 200, 100 } }) {
        SCOPED_TRACE(QStringLiteral("mode %1 level %2").arg(c.mode).arg(c.level).toStdString());
        const MatrixWarp identity(Eigen::Matrix3d::Identity());
        setWarps(c.useAffine ? affine : std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity()));
        const MatrixWarp& f = c.useAffine ? *affine : identity;
        ASSERT_TRUE(runExport(c.mode, 1, c.level));
        const Projector& pr = kProjectors[c.projector];
        const QString name = QStringLiteral("GeometryWarpFile-projector%1.pfm").arg(pr.num + 1);
        const QJsonObject warp = readPackage(path)["maps"].toObject()[name].toObject();
        ASSERT_EQ(warp["size"].toArray(), (QJsonArray { c.columns, c.rows }));
        const QJsonArray values = warp["values"].toArray();
        ASSERT_EQ(values.size(), c.columns * c.rows * 3);

        // The entry as a file of its own, for OpenCV.
        const QString script = QStringLiteral(
            "import sys, zipfile\n"
            "open(sys.argv[3], 'wb').write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n");
        const QString pfm = QDir(folder).filePath("warp.pfm");
        int exit = -1;
        runPython(script, { path, name, pfm }, &exit);
        ASSERT_EQ(exit, 0);
        // Without this flag OpenCV would convert the image to 8 bits and the float samples would
        // be lost.
        const cv::Mat read = cv::imread(pfm.toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(read.type(), CV_32FC3);
        ASSERT_EQ(read.size(), cv::Size(c.columns, c.rows));

        double worst = 0;
        for (int j = 0; j < c.rows; ++j)
            for (int i = 0; i < c.columns; ++i) {
                // Dividing by the count minus 1 puts the first and last samples exactly on the
                // edges 0 and 1. The sizes in the table are all above 1.
                const Avec2<double> t
                    = f.perform_ptn(Avec2<double>(double(i) / (c.columns - 1), double(j) / (c.rows - 1)));
                // The file holds the bottom row first as seen from the projector's row count. For
                // 17 rows, projector row 0 sits in file row 16.
                const int at = ((c.rows - 1 - j) * c.columns + i) * 3;
                worst = std::max(worst, std::abs(values[at].toDouble() - t.x));
                worst = std::max(worst, std::abs(values[at + 1].toDouble() - (1.0 - t.y)));
                // JSON has no NaN, so the reader passes it on as null.
                ASSERT_TRUE(values[at + 2].isNull());
                // OpenCV has already turned the rows round, so j is used directly here. Its
                // channels come in reverse, which puts NaN in channel 0 and the horizontal
                // coordinate in channel 2.
                const cv::Vec3f v = read.at<cv::Vec3f>(j, i);
                ASSERT_TRUE(std::isnan(v[0]));
                worst = std::max(worst, std::abs(v[1] - (1.0 - t.y)));
                worst = std::max(worst, std::abs(v[2] - t.x));
            }
        // The samples are stored in single precision, so they agree with the double result only to
        // about this limit.
        EXPECT_LT(worst, 1e-6);
    }
    // The first column of the first projector row under the identity is (0, 1, NaN), in the last map row.
    setWarps(std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity()));
    ASSERT_TRUE(runExport(1, 1, 1));
    const QJsonArray values = readPackage(path)["maps"]
                                  .toObject()["GeometryWarpFile-projector10.pfm"]
                                  .toObject()["values"]
                                  .toArray();
    // Row 16 of 17 columns, three values each: index 816. The vertical coordinate is flipped,
    // hence 1 for projector row 0.
    const int last = (16 * 17) * 3;
    EXPECT_EQ(values[last].toDouble(), 0.0);
    EXPECT_EQ(values[last + 1].toDouble(), 1.0);
}

// Regions are made and written one at a time; the package holds what the export that held every
// region until one write put in it: the same members in the same order, each the same bytes (SHA-256
// taken from that export with the same seed), mpcdi.xml apart from its date.
TEST_F(MpcdiExport, PackageMembersAsWhenEveryRegionWasHeld)
{
    measure();
    const struct
    {
        int mode, version, level, geometry, color;
        // One line per entry: name, zip compression type and the first 16 digits of the hash. Type
        // 8 is deflate. The distortion maps of mode 4 have the same hashes as the geometry files
        // of mode 2, as both sample the identity at full resolution.
        const char* members;
    } cases[] = {
        { 2, 1, 4, 1, 1,
            "mpcdi.xml 8 24ced25322c7e150\n"
            "AlphaMap-projector1.png 8 f6e84d1fc5ba19cf\n"
            "BetaMap-projector1.png 8 3d9492825369f211\n"
            "GeometryWarpFile-projector1.pfm 8 655652b9adf1ca03\n"
            "AlphaMap-projector2.png 8 b46a03503c99b288\n"
            "BetaMap-projector2.png 8 e1b4b90d6cee73ab\n"
            "GeometryWarpFile-projector2.pfm 8 013e1d64e4f85a76\n"
            "AlphaMap-projector10.png 8 13603e460e5c8c82\n"
            "BetaMap-projector10.png 8 08d987cc1f9a0196\n"
            "GeometryWarpFile-projector10.pfm 8 8147577bbed054e9\n" },
        { 4, 1, 4, 1, 1,
            "mpcdi.xml 8 0168ee31f3ad78fb\n"
            "AlphaMap-projector1.png 8 3dfd19e139584930\n"
            "BetaMap-projector1.png 8 6e84c77f71dd3837\n"
            "GeometryWarpFile-projector1.pfm 8 2e01d1be2e3ed550\n"
            "DistortionMapFile-projector1.pfm 8 655652b9adf1ca03\n"
            "AlphaMap-projector2.png 8 d433e84d3966a171\n"
            "BetaMap-projector2.png 8 4bfc69e9a37f8a04\n"
            "GeometryWarpFile-projector2.pfm 8 042e3d5b38b1d6d6\n"
            "DistortionMapFile-projector2.pfm 8 013e1d64e4f85a76\n"
            "AlphaMap-projector10.png 8 88b1515387e66f86\n"
            "BetaMap-projector10.png 8 69d5e06a80978a4d\n"
            "GeometryWarpFile-projector10.pfm 8 9a84915f4e761095\n"
            "DistortionMapFile-projector10.pfm 8 8147577bbed054e9\n" },
        { 8, 2, 1, 2, 4,
            "mpcdi.xml 8 b652362442296d01\n"
            "AlphaMap-projector1.png 8 3dfd19e139584930\n"
            "BetaMap-projector1.png 8 3d9492825369f211\n"
            "GeometryWarpFile-projector1.pfm 8 82684781909b39aa\n"
            "AlphaMap-projector2.png 8 d433e84d3966a171\n"
            "BetaMap-projector2.png 8 e1b4b90d6cee73ab\n"
            "GeometryWarpFile-projector2.pfm 8 9bb39da6821c094d\n"
            "AlphaMap-projector10.png 8 88b1515387e66f86\n"
            "BetaMap-projector10.png 8 08d987cc1f9a0196\n"
            "GeometryWarpFile-projector10.pfm 8 13e6b0d290c8bf00\n" },
    };
    // The date attribute is cut out before hashing because it changes with each export; the
    // remaining XML is compared byte for byte through its hash.
    const QString script
        = QStringLiteral("import hashlib, re, sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "for i in z.infolist():\n"
                         "    b = z.read(i.filename)\n"
                         "    if i.filename == 'mpcdi.xml':\n"
                         "        b = re.sub(rb'date=\"[^\"]*\"', b'', b)\n"
                         "    print(i.filename, i.compress_type, hashlib.sha256(b).hexdigest()[:16])\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // Seeded again for each case, so the dithered maps do not depend on how many random
        // numbers the earlier exports used.
        DitherNoise::seed(7);
        ASSERT_TRUE(runExport(c.mode, c.version, c.level, c.geometry, c.color));
        int exit = -1;
        const QString members = runPython(script, { path }, &exit);
        ASSERT_EQ(exit, 0);
        EXPECT_EQ(members.toStdString(), std::string(c.members));
    }
}

// The standard grids of 3D Simulation take a tenth of the resolution or the mesh, whichever is smaller.
TEST_F(MpcdiExport, StandardGridSizes)
{
    struct Case
    {
        int w, h, dimX, dimY, columns, rows;
    };
    // In the first case the mesh of 17 is below the tenth, so it decides. In the second the mesh
    // of 300 is larger than 1920 / 10 = 192 and 1080 / 10 = 108.
    for (const Case& c :
        std::vector<Case> { { 1920, 1080, 17, 17, 17, 17 }, { 1920, 1080, 300, 300, 192, 108 } }) {
        // Works on a copy of projector 0 and hands it back through updateProjectorData. The warps
        // are set again after that, before the export.
        ProjectorData record = project.projectors.front();
        record.res_x = c.w;
        record.res_y = c.h;
        record.dim_x = c.dimX;
        record.dim_y = c.dimY;
        project.updateProjectorData(record);
        setWarps(std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity()));
        ASSERT_TRUE(runExport(2, 1, 1));
        EXPECT_EQ(readPackage(path)["maps"]
                      .toObject()["GeometryWarpFile-projector1.pfm"]
                      .toObject()["size"]
                      .toArray(),
            (QJsonArray { c.columns, c.rows }));
    }
}

// Shader Lamp: a projector that sees no screen writes NaN triples and still writes the package; the
// distortion map is the projector-to-ideal function like a 3D warp.
TEST_F(MpcdiExport, ShaderLampWithoutScreen)
{
    // Keeps the pointers, since clear() empties the list without deleting the mappings themselves.
    const std::vector<Mapping*> screens = project.mappings;
    project.mappings.clear();
    const bool written = runExport(4, 1, 3);
    // Put back before the first assertion, because a fatal failure leaves the test at once and the
    // project would otherwise be torn down without its mappings.
    project.mappings = screens;
    ASSERT_TRUE(written);
    const QJsonObject maps = readPackage(path)["maps"].toObject();
    const QJsonArray values = maps["GeometryWarpFile-projector2.pfm"].toObject()["values"].toArray();
    ASSERT_EQ(values.size(), 200 * 100 * 3);
    // All three components of each sample are null, meaning NaN, unlike the other modes'
    // normalised samples, where just the third one is.
    for (const QJsonValue& v : values)
        ASSERT_TRUE(v.isNull());
    const QJsonArray distortion = maps["DistortionMapFile-projector2.pfm"].toObject()["values"].toArray();
    ASSERT_EQ(distortion.size(), 200 * 100 * 3);
    EXPECT_DOUBLE_EQ(distortion[(99 * 200) * 3 + 1].toDouble(), 1.0) << "projector row 0 in the last map row";
    // The last column of the same map row: the horizontal coordinate reaches 1 at the right edge
    // under the identity.
    EXPECT_NEAR(distortion[(99 * 200 + 199) * 3].toDouble(), 1.0, 1e-7);
}

// Advanced 3D from measured points on a known plane: (-x, z, y) of the plane at each grid position.
TEST_F(MpcdiExport, AdvancedThreeDimensionalFromMeasuredPoints)
{
    measure();
    for (int level : { 1, 3 }) {
        ASSERT_TRUE(runExport(8, 1, level));
        const QJsonObject warp
            = readPackage(path)["maps"].toObject()["GeometryWarpFile-projector2.pfm"].toObject();
        // Projector 1 is 200 x 100 with a 50 x 20 mesh, so level 1 uses the tenth, 20 x 10, and
        // level 3 the full resolution.
        const int columns = level == 3 ? 200 : 20, rows = level == 3 ? 100 : 10;
        ASSERT_EQ(warp["size"].toArray(), (QJsonArray { columns, rows }));
        const QJsonArray values = warp["values"].toArray();
        ASSERT_EQ(values.size(), columns * rows * 3);
        // The plane's points at opposite corners, and its orientation: -x falls to the right, z (as y)
        // falls downwards, y (as z) with the rows.
        const int first = ((rows - 1) * columns) * 3, last = (columns - 1) * 3;
        EXPECT_GT(values[first].toDouble(), values[first + (columns - 1) * 3].toDouble());
        EXPECT_GT(values[first + 1].toDouble(), values[last + 1].toDouble());
        for (const int at : { first, last }) {
            // Undoes the axis change of the export, which stores (-x, z, y), to get back to the
            // plane's own coordinates.
            const double x = -values[at].toDouble(), z = values[at + 1].toDouble(),
                         y = values[at + 2].toDouble();
            // Every point lies on the plane of onPlane: y = 3000 - 0.5 py, z = 50 - 1.5 py.
            EXPECT_NEAR(z - 50.0, 3.0 * (y - 3000.0), 1e-2) << level;
            // x is 100 at pixel column 0 and grows to the right, so the bound leaves room for
            // fitting error but still catches a wrong sign.
            EXPECT_GT(x, 90.0);
        }
    }
}

// Map bytes: L or RGB with red the image's third channel; 0, 1, 1.2 and -0.1 give 0, 255, 255, 0;
// after srand(7) the bytes are libc's rand() fed through the rule, read by Pillow.
TEST(MpcdiMaps, PixelConversionReadByPillow)
{
    cv::Mat image(2, 4, CV_32FC3);
    // Includes both limits and a value beyond each, so saturation is tested at either end.
    const float values[] = { 0.0f, 1.0f, 1.2f, -0.1f };
    for (int x = 0; x < 4; ++x) {
        // The three channels of a pixel get different values in row 0 and fractional ones in row
        // 1, where dithering decides between two neighbouring bytes.
        image.at<cv::Vec3f>(0, x) = cv::Vec3f(values[x], values[3 - x], values[(x + 1) % 4]);
        image.at<cv::Vec3f>(1, x) = cv::Vec3f(0.25f * x, 0.5f, 0.1f + 0.2f * x);
    }
    mpcdi::Create2DMediaProfile builder;
    mpcdi::Profile* profile = builder.GetProfile();
    profile->GetDisplay()->NewBuffer("buffer1");
    mpcdi::Buffer* buffer = profile->GetDisplay()->GetBuffer("buffer1");
    buffer->NewRegion("r");
    mpcdi::FileSet* files = buffer->GetRegion("r")->GetFileSet();
    files->SetAlphaMap(4, 2, mpcdi::CD_ONE);
    files->SetBetaMap(4, 2, mpcdi::CD_THREE);
    // Both maps draw from this one sequence, alpha first with 8 numbers and then beta with 24.
    // Swapping the two calls below would change the bytes of both maps.
    std::srand(7);
    MPCDIExporter::fillMap(*files->GetAlphaMap(), image);
    MPCDIExporter::fillMap(*files->GetBetaMap(), image);
    const QString path = QDir(makeTempDir()).filePath("maps.mpcdi");
    mpcdi::WriterIntern writer;
    // The profile was put together by hand with just two maps and no geometry, so the writer's
    // profile validation is turned off.
    writer.SetDoProfileValidation(false);
    ASSERT_EQ(writer.Write(path.toStdString(), *profile), mpcdi::MPCDI_SUCCESS);

    // The expected bytes from the image by the rule, components in stored order, one draw each.
    QStringList floats;
    // Lists the components in the order in which fillMap draws for them: first the red of each
    // pixel for the alpha map, then red, green and blue for beta. Nine digits are enough to
    // restore a float exactly in Python.
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < (pass == 0 ? 1 : 3); ++c)
                    floats << QString::number(double(image.at<cv::Vec3f>(y, x)[2 - c]), 'g', 9);
    // Repeats the rule in single precision: scale by 255, then round up if the fraction in
    // thousandths exceeds a random number below 1000. A value of 0.25 gives 63.75, which becomes
    // 64 when the draw is below 750 and 63 otherwise. A number is drawn even where the result
    // saturates, which keeps both sequences in step.
    const QString script
        = QStringLiteral("import sys, ctypes, struct, math, zipfile, io\n"
                         "from PIL import Image\n"
                         "libc = ctypes.CDLL('libc.so.6')\n"
                         "f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]\n"
                         "libc.srand(7)\n"
                         "def q(a):\n"
                         "    v = f32(f32(a) * 255.0); r = libc.rand() % 1000; w = math.floor(v)\n"
                         "    s = w + 1 if f32((v - w) * 1000.0) > r else w\n"
                         "    return 0 if s <= 0 else 255 if s >= 255 else int(s)\n"
                         "expected = [q(float(a)) for a in sys.argv[2:]]\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "alpha = Image.open(io.BytesIO(z.read('AlphaMap-r.png')))\n"
                         "beta = Image.open(io.BytesIO(z.read('BetaMap-r.png')))\n"
                         "got = list(alpha.getdata()) + [c for p in beta.getdata() for c in p]\n"
                         "print(alpha.mode, beta.mode)\n"
                         "print(' '.join(map(str, got)))\n"
                         "print(' '.join(map(str, expected)))\n");
    int exit = -1;
    QString errors;
    const QStringList lines
        = runPython(script, QStringList { path } + floats, &exit, &errors).trimmed().split('\n');
    ASSERT_EQ(exit, 0) << errors.toStdString();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "L RGB");
    EXPECT_EQ(lines[1], lines[2]);
    // Red of row 0 is values[(x + 1) % 4]: 1, 1.2, -0.1, 0 saturate to 255, 255, 0, 0.
    EXPECT_EQ(lines[1].split(' ').mid(0, 4), (QStringList { "255", "255", "0", "0" }));
}

// The 2D Media question: a 0.5 degree rotation asks (Cancel: no file; Ok: the package with the
// rectangle's values); a corner at 1.00005 passes, one at 1.0002 asks. Version 2.0 asks only for
// rotations, and its sizes are clamped like 1.0's.
TEST_F(MpcdiExport, CuttingQuestions)
{
    // asks tells whether the export has to put a question before writing. Each case runs twice,
    // once refused and once accepted.
    struct Case
    {
        int version;
        double rotation, width;
        bool asks;
    };
    // The rectangle is centred at 0.5, so its right edge is 0.5 + width / 2: a width of 1.0001
    // ends at 1.00005, within tolerance, and 1.0004 ends at 1.0002, which is beyond it.
    for (const Case& c :
        std::vector<Case> { { 1, 0.5, 1.0, true }, { 1, 0.0, 1.0001, false }, { 1, 0.0, 1.0004, true },
            { 2, 0.0, 1.2, false }, { 2, 0.5, 1.0, true }, { 1, 0.0, 1.2, true } }) {
        SCOPED_TRACE(QStringLiteral("version %1 rotation %2 width %3")
                         .arg(c.version)
                         .arg(c.rotation)
                         .arg(c.width)
                         .toStdString());
        setCutting(1, 0.5, 0.5, c.rotation, c.width, 1.0);
        // Needed for the check that a refused export leaves no file, as the previous case has
        // written one.
        QFile::remove(path);
        {
            // Lives in its own block so that its handler is gone before the accepting one is
            // installed.
            Answer cancel(UserPrompt::Cancel);
            MessageCatcher messages;
            // Cancel makes the export return false, but a case without a question is not affected
            // by the handler and succeeds.
            EXPECT_EQ(runExport(1, c.version, 1), !c.asks);
            ASSERT_EQ(cancel.texts.size(), c.asks ? 1 : 0);
            if (c.asks) {
                EXPECT_EQ(cancel.texts[0],
                    c.version == 1
                        ? "MPCDI Exporter|Unrotated cutting, within content area required. Please layout "
                          "cutting rectangles properly.\nDo you want to continue export?"
                        : "MPCDI Exporter|Rotated cutting rectangles are used, which is not supported by "
                          "MPCDI.\nDo you want continue export?");
                EXPECT_FALSE(QFile::exists(path));
                EXPECT_TRUE(messages.contains("sorel.exporters", "not confirmed"));
            }
        }
        Answer ok(UserPrompt::Ok);
        ASSERT_TRUE(runExport(1, c.version, 1));
        const QJsonObject region = readPackage(path)["regions"].toArray()[1].toObject();
        // The written width, limited to 1 despite its name: 1.2 becomes 1.
        const double half = std::min(c.width, 1.0);
        EXPECT_EQ(region["xSize"].toString(), QString::number(half, 'g', 7)) << "clamped";
        // The left edge is limited as well. For a width of 1.2 it would be 0.5 - 0.6 = -0.1 and is
        // written as 0.
        EXPECT_EQ(region["x"].toString(), QString::number(std::max(0.0, 0.5 - c.width / 2)));
    }
}

// No package and a reason naming the projector when its data cannot be made; an unwritable target
// keeps the old package.
TEST_F(MpcdiExport, FailuresWriteNothingAndSayWhy)
{
    // Not a valid package, so finding exactly these bytes afterwards proves that the file was
    // neither replaced nor partly overwritten.
    const QByteArray old("an older package");
    auto keepOld = [&] {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(old);
    };
    struct Case
    {
        const char* name;
        int mode, level;
        // Damages the project for one case. It runs after the records have been copied, so the
        // loop can restore them.
        std::function<void()> spoil;
        const char* message;
    };
    const std::vector<Case> cases {
        { "no 2D warp", 1, 1,
            [&] {
                // The 2D warp is removed in both directions, leaving the image warp maps with
                // nothing for this projector.
                project.transformationsProjToImg.erase(9);
                project.transformationsImgToProj.erase(9);
            },
            "projector 9 has no warp function" },
        { "no 3D warp", 2, 1, [&] { project.transformationsProjToCam.erase(1); },
            "projector 1 has no warp function" },
        { "no ideal warp", 4, 3, [&] { project.transformationsProjToIdeal.erase(0); },
            "projector 0 has no warp function" },
        { "no mesh", 8, 1, [] {}, "projector 0 has no full mesh" },
        { "no pairs", 8, 3, [] {}, "projector 0 has no coordinate pairs" },
        { "a tenth below 2 pixels", 2, 1,
            [&] {
                ProjectorData r = project.projectors.back();
                // 19 / 10 is 1 in integer division, one sample short of the minimum of 2, while
                // the height still gives 17 from the mesh.
                r.res_x = 19;
                project.updateProjectorData(r);
                // Sets the warps after the record has changed, so the export fails over the size
                // and not over a missing warp function.
                setWarps(std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity()));
            },
            "projector 9: a warp grid of 1 x 17 samples is too small" },
        { "a resolution of 1", 1, 3,
            [&] {
                ProjectorData r = project.projectors.back();
                r.res_y = 1;
                project.updateProjectorData(r);
                setWarps(std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity()));
            },
            "projector 9 has a resolution of 300 x 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keepOld();
        // Copied before the damage, because the cases change the project's own records.
        const std::vector<ProjectorData> records = project.projectors;
        c.spoil();
        MessageCatcher messages;
        EXPECT_FALSE(runExport(c.mode, 1, c.level));
        EXPECT_TRUE(messages.contains("sorel.exporters", c.message))
            << messages.messages().join('\n').toStdString();
        EXPECT_EQ(fileBytes(path), old);
        for (const ProjectorData& r : records)
            project.updateProjectorData(r);
        // Brings back warps that a case has erased, so the next one starts from a complete
        // project.
        setWarps(std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity()));
    }

    // The target's folder is gone: false, the library's reason on the log; a temporary a killed export
    // left beside the package goes at the next export.
    const QString kept = path;
    // The folder "gone" is not created, so the package cannot be opened for writing there.
    path = QDir(QFileInfo(kept).path()).filePath(QStringLiteral("gone/show.mpcdi"));
    {
        MessageCatcher messages;
        EXPECT_FALSE(runExport(1, 1, 1));
        EXPECT_TRUE(messages.contains("sorel.exporters", "gone/show.mpcdi"))
            << messages.messages().join('\n').toStdString();
    }
    path = kept;
    EXPECT_EQ(fileBytes(path), old);
    {
        // The block closes the file before the export begins, so the leftover is complete on disk
        // and no longer held open by the test.
        QFile stale(path + ".temp");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("PK half a package");
    }
    ASSERT_TRUE(runExport(1, 1, 1));
    // PK is the signature at the start of a zip file, which tells the new package from the
    // placeholder text.
    EXPECT_TRUE(fileBytes(path).startsWith("PK"));
    EXPECT_FALSE(QFile::exists(path + ".temp"));

    // No projectors: a package with the buffer and no region.
    for (const ProjectorData& r : std::vector<ProjectorData>(project.projectors)) {
        ProjectorData copy = r;
        project.delProjector(&copy);
    }
    ASSERT_TRUE(runExport(2, 1, 4));
    const QJsonObject p = readPackage(path);
    // With no projector left there are no maps to store, and the XML is the single entry.
    EXPECT_EQ(p["names"].toVariant().toStringList(), QStringList { "mpcdi.xml" });
    EXPECT_EQ(p["buffers"].toArray().size(), 1);
    EXPECT_TRUE(p["regions"].toArray().isEmpty());
}
