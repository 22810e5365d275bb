/*
 * Brings point clouds and meshes from files into the editor. A typical point import chooses a
 * file, asks for unit and axis where the format needs them, reads into a Read on a worker and
 * passes the points to take(), which appends them to the cloud or replaces the stitching cloud.
 * Formats with bare positions go through addPoints, which estimates normals in a second worker
 * run. Mesh import and the meshing of merged scans replace the mesh along with its two selections.
 * Editor data changes after a worker has delivered, so a cancelled or refused file leaves it
 * untouched.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/widgets/FileConventionDialog.h"
#include "ui/channel/widgets/ReferenceMeshBusyImport.h"
#include "ui/view3d/CloudCleaning.h"
#include "ui/view3d/CloudImport.h"
#include "ui/view3d/widgets/LongWork.h"
#include "ui_DlgPointCloud.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <utility>

namespace {

QString chooseImport(const QString& caption, const QString& filter)
{
    UserPrompt::FileRequest request;
    request.mode = UserPrompt::FileMode::Open;
    request.caption = caption;
    request.filter = filter;
    return UserPrompt::chooseFile(request);
}

void warnImport(QWidget* parent, const QString& file, const QString& problem)
{
    qCWarning(lcUi).noquote() << "Cannot import" << file << ":" << problem;
    UserPrompt::ask(UserPrompt::Icon::Warning, DlgPointCloud::tr("Import Points"),
        DlgPointCloud::tr("%1 could not be imported:\n%2").arg(QDir::toNativeSeparators(file), problem),
        UserPrompt::Ok, UserPrompt::Ok, parent);
}

// What a reader brings back from the worker: it fills either `cloud` or `points`, depending on the
// format. `ok` and `problem` carry a refusal out with them, so that the message box is opened by
// the caller and not by the worker.
struct Read
{
    bool ok = false;
    QString problem;
    PointCloudT cloud;
    std::vector<amath::Avec3<double>> points;
};

// Reads on a worker behind the progress dialog; none when cancelled or when the file was refused, which
// the user is told with the reason.
std::optional<Read> readWhileBusy(
    QWidget* parent, const QString& file, std::function<bool(const QString&, Read&)> reader)
{
    // The reader runs on the worker and therefore must not touch widgets; file name and reader are
    // captured by value so that they outlast a cancelled call.
    std::optional<Read> read = longwork::run<Read>(parent, DlgPointCloud::tr("Import Points"),
        DlgPointCloud::tr("Reading %1...").arg(QFileInfo(file).fileName()),
        [file, reader](longwork::Progress&) {
            Read result;
            result.ok = reader(file, result);
            return result;
        });
    // An empty optional means Cancel and stays silent, whereas a finished read with `ok` false is
    // logged and shown to the user.
    if (!read)
        return std::nullopt;
    if (!read->ok) {
        warnImport(parent, file, read->problem);
        return std::nullopt;
    }
    return read;
}

// Asks the unit and axis of the file (settings form `title` with the first `axes` conventions), then reads
// it as readWhileBusy does; none when cancelled or refused.
std::optional<Read> readInConvention(QWidget* parent, const QString& file, const QString& title, int axes,
    std::function<bool(const QString&, const CloudImport::Convention&, PointCloudT&, QString*)> reader)
{
    CloudImport::Convention convention;
    {
        // The inner block destroys the settings form before the progress dialog opens.
        FileConventionDialog dialog(title, 4, axes, false, parent);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // The indices are cast straight to the enums, so the entries of the form must keep the
        // order of Unit and Axis.
        convention.unit = CloudImport::Unit(dialog.unitIndex());
        convention.axis = CloudImport::Axis(dialog.axisIndex());
    }
    return readWhileBusy(parent, file, [convention, reader](const QString& name, Read& r) {
        return reader(name, convention, r.cloud, &r.problem);
    });
}

// The read points behind the editor's, or with `toStitchCloud` in place of its stitching cloud.
void take(DlgPointCloud& editor, const PointCloudT& cloud, bool toStitchCloud = false)
{
    if (toStitchCloud) {
        // The stitching cloud gets a new object instead of new contents, so whoever still holds
        // the old pointer keeps the old points.
        editor.m_stitchCloud.reset(new PointCloudT(cloud));
        editor.updateGUI();
    } else {
        // A half-open range: the second pointer is one past the last point, and an empty cloud
        // gives an empty range.
        editor.appendCloudPoints(cloud.points.data(), cloud.points.data() + cloud.size());
    }
}

// Normals of the 20 nearest neighbours, between blocks the progress shown and Cancel answered.
void estimateWithProgress(
    PointCloudT& cloud, const amath::Avec3<double>& viewpoint, longwork::Progress& progress)
{
    // The viewpoint comes in double precision but the estimator takes floats, so it is narrowed
    // here.
    const Eigen::Vector3f towards(float(viewpoint.x), float(viewpoint.y), float(viewpoint.z));
    CloudCleaning::estimateNormals(cloud, 20, towards,
        [&progress](std::size_t done, std::size_t total) { return progress.report(done, total); });
}

// A chosen file of positions only; their normals are estimated towards the origin.
void importPositions(DlgPointCloud& editor, const QString& filter,
    std::function<bool(const QString&, std::vector<amath::Avec3<double>>&, QString*)> reader)
{
    const QString file = chooseImport(DlgPointCloud::tr("Select PointCloud"), filter);
    if (file.isEmpty())
        return;
    const std::optional<Read> read = readWhileBusy(
        &editor, file, [reader](const QString& name, Read& r) { return reader(name, r.points, &r.problem); });
    // Reading has finished by now and addPoints opens its own progress dialog. Cancelling that
    // second step drops the points just read as well.
    if (read)
        editor.addPoints(read->points, amath::Avec3<double>(0, 0, 0));
}

} // namespace

void DlgPointCloud::importPointsPCL(bool toStitchCloud)
{
    const QString file = chooseImport(tr("Select PointCloud"), tr("PCL Files (*.pcd)"));
    if (file.isEmpty())
        return;
    const std::optional<Read> read = readWhileBusy(this, file,
        [](const QString& name, Read& r) { return CloudImport::readPCD(name, r.cloud, &r.problem); });
    if (read)
        take(*this, read->cloud, toStitchCloud);
}

bool DlgPointCloud::importPointsPCL(QString fileName, PointCloudT::Ptr cloud)
{
    // Unlike the overload with the chooser, this reads directly on the calling thread into the
    // caller's cloud, which must exist. A failure goes to the debug log and the return value,
    // without a message box.
    QString problem;
    if (CloudImport::readPCD(fileName, *cloud, &problem))
        return true;
    qCDebug(lcUi).noquote() << "Cannot read" << fileName << ":" << problem;
    return false;
}

void DlgPointCloud::importPointsPLY(bool toStitchCloud)
{
    const QString file = chooseImport(tr("Select PointCloud"), tr("PLY Files (*.ply)"));
    if (file.isEmpty())
        return;
    // PLY offers the first two axis conventions; the OBJ imports ask with three.
    const std::optional<Read> read
        = readInConvention(this, file, tr("Import Settings"), 2, CloudImport::readPLY);
    if (read)
        take(*this, read->cloud, toStitchCloud);
}

bool DlgPointCloud::importPointsXYZ()
{
    const QString file = chooseImport(tr("Select PointCloud"), tr("XYZ Files (*.xyz)"));
    if (file.isEmpty())
        return false;
    qCInfo(lcUi).noquote() << "trying to load " + file;
    const std::optional<Read> read = readWhileBusy(this, file,
        [](const QString& name, Read& r) { return CloudImport::readXYZ(name, r.cloud, &r.problem); });
    // False covers a closed chooser, Cancel and a refused file; true means that the points have
    // been handed to the editor.
    if (!read)
        return false;
    qCInfo(lcUi).noquote() << "loading successfull";
    qCInfo(lcUi).noquote() << "cloud size in function: " + QString::number(read->cloud.size());
    take(*this, read->cloud);
    return true;
}

void DlgPointCloud::importPointsPTS()
{
    const QString file = chooseImport(tr("Select PointCloud"), tr("PTS Files (*.pts)"));
    if (file.isEmpty())
        return;
    UserPrompt::NumberRequest request;
    request.kind = UserPrompt::NumberRequest::Kind::Decimal;
    request.title = tr("Scale");
    request.label = tr("Scale: ");
    request.value = 1000;
    request.minimum = 0;
    request.maximum = 2147583647;
    // Thirteen places allow very small factors: 0.0000000000001 can still be entered without being
    // rounded to 0.
    request.decimals = 13;
    request.parent = this;
    // Asked before the reading starts because the factor is an input of readPTS; cancelling here
    // means that the file is not opened.
    const std::optional<double> scale = UserPrompt::askNumber(request);
    if (!scale)
        return;
    const double factor = *scale;
    const std::optional<Read> read = readWhileBusy(this, file, [factor](const QString& name, Read& r) {
        return CloudImport::readPTS(name, factor, r.cloud, &r.problem);
    });
    if (read)
        take(*this, read->cloud);
}

void DlgPointCloud::importPointsTXT()
{
    // The reader delivers bare positions, so this format takes the route through addPoints, with
    // normals turned towards the origin.
    importPositions(*this, tr("Text Files (*.txt)"), CloudImport::readTXT);
}

void DlgPointCloud::importPointsLeicaCSV()
{
    importPositions(*this, tr("Disto 3D Files (*.csv)"), CloudImport::readDistoCSV);
}

void DlgPointCloud::importPointsLeicaScan()
{
    UserPrompt::ask(UserPrompt::Icon::Information, QStringLiteral("Leica Scan"),
        QStringLiteral("Not implemented in this build."), UserPrompt::Ok, UserPrompt::Ok, nullptr);
}

bool DlgPointCloud::importPointsBLKScan(bool)
{
    return true;
}

void DlgPointCloud::importPointsOBJ()
{
    const QString file = chooseImport(tr("Select File"), tr("WaveFront Object (*.obj)"));
    if (file.isEmpty())
        return;
    // Takes the vertices of the file as points and leaves the editor's mesh alone; importMeshOBJ
    // is the way to load the surface.
    const std::optional<Read> read
        = readInConvention(this, file, tr("OBJ Settings"), 3, CloudImport::readOBJVertices);
    if (read)
        take(*this, read->cloud);
}

void DlgPointCloud::importMeshOBJ()
{
    UserPrompt::FileRequest request;
    request.caption = QStringLiteral("Load Geometry");
    request.filter = tr("WaveFront Object (*.obj)");
    const QString file = UserPrompt::chooseFile(request);
    if (file.isEmpty())
        return;
    ReferenceMeshImport::Settings settings;
    {
        FileConventionDialog dialog(tr("OBJ Settings"), 4, 3, true, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        settings = dialog.meshSettings();
    }
    const std::optional<ReferenceMeshImport::Result> read
        = ReferenceMeshImport::importWhileBusy(this, file, settings, Qt::WindowModal);
    // No value means that the import was cancelled and ends here; a failed import does have a
    // value, with `ok` false and the reason in `error`.
    if (!read)
        return;
    if (read->ok) {
        // The mesh Assimp gives is already checked: triangles, consistent lists, finite coordinates.
        m_mesh = read->mesh;
        // Both selections are sized to the new mesh before updateGUI, since updateGLMesh keeps the
        // previous drawing while the vertex counts disagree. A mesh of 8 vertices and 36 indices
        // gets 8 and 12 flags.
        m_verticeSelection.assign(m_mesh.coords.size(), false);
        m_triangleSelection.assign(m_mesh.indices.size() / 3, false);
        updateGUI();
        // The file's coordinates place the mesh, so the transform left by an earlier fit must not
        // move it. The updateGL call below follows this assignment and so works with the new
        // transform.
        m_shapeTransform = amath::Ctransform3D();
        ui->cb_fittingType->setCurrentIndex(3);
    } else {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Import Mesh"),
            tr("Import failed:\n%0").arg(read->error), UserPrompt::Ok, UserPrompt::Ok, this);
    }
    updateGL();
    updateInfo();
}

void DlgPointCloud::addPoints(std::vector<amath::Avec3<double>> points, amath::Avec3<double> viewpoint)
{
    // The points arrive by value and are moved into the lambda, which saves a second copy of a
    // large list. Conversion and estimation both happen on the worker, and Cancel discards the
    // points together with their normals.
    const std::optional<PointCloudT> cloud = longwork::run<PointCloudT>(this, tr("Import Points"),
        tr("Estimating normals..."), [points = std::move(points), viewpoint](longwork::Progress& progress) {
            PointCloudT estimated = CloudImport::toCloud(points);
            estimateWithProgress(estimated, viewpoint, progress);
            return estimated;
        });
    if (!cloud)
        return;
    // The cloud now has its normals and is appended in one piece, behind whatever the editor
    // already holds.
    take(*this, *cloud);
    updateInfo();
}

bool DlgPointCloud::loadMultipleClouds(
    QStringList fileNames, std::vector<amath::Avec3<double>> viewpoints, bool mesh)
{
    // Position i in both lists belongs to fileNames[i], and an empty problem marks a scan that was
    // read.
    struct Loaded
    {
        std::vector<PointCloudT> clouds; // one per file; empty when it was not read
        std::vector<QString> problems;
    };
    const std::optional<Loaded> loaded = longwork::run<Loaded>(this, tr("Import Points"),
        tr("Reading the scans..."), [fileNames, viewpoints](longwork::Progress& progress) {
            Loaded result;
            // Sized up front so that a skipped or refused file still occupies its place and later
            // files keep their index.
            result.clouds.resize(std::size_t(fileNames.size()));
            result.problems.resize(std::size_t(fileNames.size()));
            // Cancel is checked between files here, and within a file through the progress that
            // the normal estimation reports.
            for (std::size_t i = 0; i < result.clouds.size() && !progress.cancelled(); ++i) {
                // A file without a viewpoint has nothing to turn its normals towards.
                if (i >= viewpoints.size()) {
                    // With three files and two viewpoints, the third file (i = 2) ends up here: it
                    // is not read, and the reason is kept for the log.
                    result.problems[i] = QStringLiteral("no viewpoint for it");
                    continue;
                }
                // The normals are estimated straight after reading, with the viewpoint of the same
                // index, before the scans are merged and it is no longer known which point came
                // from which scan. A refused file has its cloud cleared, so no partly read points
                // remain.
                if (CloudImport::readPCD(fileNames[int(i)], result.clouds[i], &result.problems[i]))
                    estimateWithProgress(result.clouds[i], viewpoints[i], progress);
                else
                    result.clouds[i].clear();
            }
            return result;
        });
    // Cancel returns true just like a complete run, so the result does not tell the caller whether
    // scans were added.
    if (!loaded)
        return true;
    // Back from the worker, the scans are appended one after another in the order of the files.
    // One that failed is logged and skipped without holding up the rest.
    for (std::size_t i = 0; i < loaded->clouds.size(); ++i) {
        if (!loaded->problems[i].isEmpty()) {
            qCDebug(lcUi).noquote() << "Missing point cloud data for projector: " + QString::number(i) << "("
                                    << fileNames[int(i)] << ":" << loaded->problems[i] << ")";
            // A scan that is there but refused is damaged, not merely not taken.
            if (i < viewpoints.size() && QFileInfo::exists(fileNames[int(i)]))
                qCWarning(lcUi).noquote()
                    << "Cannot read the scan" << fileNames[int(i)] << ":" << loaded->problems[i];
            continue;
        }
        const PointCloudT& cloud = loaded->clouds[i];
        take(*this, cloud);
    }
    // The surface is built from the whole editor cloud, including points that were there before
    // this call, and it is built even if no new scan could be added.
    if (mesh && !m_pointCloud->empty())
        meshMergedClouds();
    return true;
}

void DlgPointCloud::meshMergedClouds()
{
    struct Meshed
    {
        math::CMesh mesh; // empty when no surface came out
        std::vector<std::string> fields; // of the library's vertex cloud
    };
    // The scans' stray points would grow blobs on the surface; the cloud itself keeps them.
    const std::optional<Meshed> made
        = longwork::run<Meshed>(this, tr("Import Points"), tr("Reconstructing the surface..."),
            [cloud = PointCloudT::ConstPtr(m_pointCloud->makeShared()), depth = m_poissonDepth](
                longwork::Progress&) {
                // The same 50 neighbours and deviation of 2.0 that the outlier button offers as
                // starting values. The result has a flag per point, so the loop below uses one
                // index for both: with flags {false, true, false}, points 0 and 2 are kept.
                const std::vector<bool> outliers = CloudCleaning::statisticalOutliers(*cloud, 50, 2.0);
                PointCloudT filtered;
                for (std::size_t i = 0; i < cloud->size(); ++i)
                    if (!outliers[i])
                        filtered.push_back((*cloud)[i]);
                Meshed result;
                // On failure the mesh is replaced by an empty one, because the empty coordinate
                // list is what the caller tests for. Cancel is told apart by the missing optional.
                if (!CloudCleaning::poissonMesh(filtered, depth, result.mesh, &result.fields))
                    result.mesh = math::CMesh();
                return result;
            });
    if (!made)
        return;
    if (made->mesh.coords.empty()) {
        qCWarning(lcUi).noquote() << "The merged scans gave no surface; the mesh stays as it was.";
        return;
    }
    // The field names go to standard output once a surface exists; they were collected on the
    // worker and are written here after it has ended.
    sorel::writeStandardOutput(QStringLiteral("mesh fields"));
    for (const std::string& field : made->fields)
        sorel::writeStandardOutput(QString::fromStdString(field));
    m_mesh = made->mesh;
    // Resized before updateGLShape, which may pass on to updateGLMesh and its check of the vertex
    // count.
    m_verticeSelection.assign(m_mesh.coords.size(), false);
    m_triangleSelection.assign(m_mesh.indices.size() / 3, false);
    updateGLBoundingBox();
    updateGLPointCloud();
    // Shows the new mesh if the combo box stands at index 3; otherwise the chosen shape is
    // redrawn, as this method leaves the box alone.
    updateGLShape();
    updateInfo();
}
