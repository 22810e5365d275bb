/*
 * Builds a project whose warps are known in closed form, so tests can compare exported points with
 * numbers they compute themselves. SetUp adds the channels, keeps a matrix warp and its inverse
 * under each channel number and writes the pairs straight into the project's warp caches. Tests
 * then drop warps, fix a cutting frame or take an exporter through the pipeline's XML, and read
 * the results from the export folder.
 */
#include "tests/exporters/ExportFixture.h"

#include "core/project/HvlChannel.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "tests/common/TestUtil.h"

#include <QFile>

#include <gtest/gtest.h>

void ExportTest::SetUp()
{
    ProjectTest::SetUp();
    isolateSettings(parent);
    projectFolder = createProject(project);
    exportDir = QDir(projectFolder).filePath(QStringLiteral("export"));
    QDir().mkpath(exportDir);
    big = project.addChannel(1920, 1200)->number;
    small = project.addChannel(64, 40)->number;
    tiny = project.addChannel(48, 30)->number;
    const Eigen::Matrix3d matrices[] = { homography(), affine(), homography2() };
    const int numbers[] = { big, small, tiny };
    // Index i pairs matrix and channel: big gets homography(), small affine(), tiny homography2().
    // The map keys are the numbers the project gave out, not i.
    for (int i = 0; i < 3; ++i) {
        forwards[numbers[i]] = std::make_shared<MatrixWarp>(matrices[i]);
        inverses[numbers[i]] = std::make_shared<MatrixWarp>(matrices[i].inverse());
    }
    installWarps();
}

Eigen::Matrix3d ExportTest::homography()
{
    Eigen::Matrix3d h;
    // The divisor 0.1x + 0.05y + 1 stays between 1 and 1.15 on the unit square, so it is never
    // zero there. The point (0.5, 0.5) gives (0.5, 0.495) / 1.075, about (0.465, 0.460).
    h << 0.8, 0.1, 0.05, 0.05, 0.9, 0.02, 0.1, 0.05, 1.0;
    return h;
}

Eigen::Matrix3d ExportTest::affine()
{
    Eigen::Matrix3d h;
    h << 0.7, -0.1, 0.2, 0.15, 0.6, 0.1, 0.0, 0.0, 1.0;
    return h;
}

Eigen::Matrix3d ExportTest::homography2()
{
    Eigen::Matrix3d h;
    h << 0.9, 0.0, 0.03, -0.05, 0.85, 0.1, -0.05, 0.1, 1.0;
    return h;
}

const MatrixWarp& ExportTest::forward(int num) const
{
    // An unknown number throws std::out_of_range instead of adding an empty entry.
    return *forwards.at(num);
}

void installWarpChains(SorelProject& project, int num, std::shared_ptr<math::Interpolation> forward,
    std::shared_ptr<math::Interpolation> inverse)
{
    // The flags belong to the whole project, not to num, so they also cover channels that have no
    // entry yet.
    project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
    project.transformationsProjToImg[num] = forward;
    project.transformationsProjToCam[num] = forward;
    project.transformationsProjToIdeal[num] = forward;
    project.transformationsImgToProj[num] = inverse;
    project.transformationsCamToProj[num] = inverse;
    project.transformationsIdealToProj[num] = inverse;
}

void dropWarpChains(SorelProject& project, int num)
{
    // The valid flags stay set, so the caches still count as valid while num has no entry in them.
    for (auto* cache : { &project.transformationsProjToImg, &project.transformationsProjToCam,
             &project.transformationsProjToIdeal, &project.transformationsImgToProj,
             &project.transformationsCamToProj, &project.transformationsIdealToProj })
        cache->erase(num);
}

void ExportTest::installWarps()
{
    project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
    for (const auto& [num, f] : forwards)
        installWarpChains(project, num, f, inverses[num]);
}

void ExportTest::dropWarps(int num)
{
    dropWarpChains(project, num);
}

void ExportTest::setCutting(int num, double x, double y, double rotation, double width, double height)
{
    CuttingData frame;
    frame.transform.setPos(x, y);
    frame.transform.setRot(rotation);
    frame.width = float(width);
    frame.height = float(height);
    frame.autoGenerate = false;
    project.clipFrames[num] = frame;
}

Exporter* ExportTest::pipelineExporter(const QString& typeName, int mode)
{
    // Set before the XML is read, because reading it is what makes the exporter.
    project.exporterFactory->mode = mode;
    qtXmlSettings settings;
    settings.CreateDocument("project", "1");
    QDomElement pipeline = settings.document.createElement("pipeline");
    QDomElement entry = settings.document.createElement("exporter");
    entry.setAttribute("typeName", typeName);
    pipeline.appendChild(entry);
    settings.current.appendChild(pipeline);
    project.readPipelineFromXML(settings);
    EXPECT_EQ(project.pipeline.size(), 1u);
    return project.pipeline.empty() ? nullptr : project.pipeline[0].exporter;
}

Exporter* ExportTest::reloadPipeline()
{
    qtXmlSettings settings;
    settings.CreateDocument("project", "1");
    project.writePipelineToXML(settings);
    project.readPipelineFromXML(settings);
    // One entry is expected again, so reading has to replace the old pipeline and not append to
    // it.
    EXPECT_EQ(project.pipeline.size(), 1u);
    return project.pipeline.empty() ? nullptr : project.pipeline[0].exporter;
}

QStringList ExportTest::files() const
{
    return QDir(exportDir).entryList(QDir::Files, QDir::Name);
}

QByteArray ExportTest::read(const QString& name) const
{
    QFile f(file(name));
    // A failed open is recorded but does not stop the test; the caller then gets an empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(name);
    return f.readAll();
}
