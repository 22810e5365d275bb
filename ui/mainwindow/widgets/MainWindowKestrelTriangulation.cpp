// The triangulation commands: 3D coordinates, outlier rejection, meshes and scans of every projector.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/structuredlight/widgets/FormGrayCodeSettings.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/OutlierRejection.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QStatusBar>
#include <QStringListModel>
#include <QTimer>

#include <ctime>
#include <utility>
#include <vector>

namespace {

// What Generate 3D stored for each projector, or why it made no mesh.
QString generate3dSummary(
    const std::vector<std::pair<int, CSorelKestrelImpl::Stored3d>>& stored, bool cancelled)
{
    // An uncancelled run with no entries can only mean an empty projector list, since generate3d
    // returns before this call when there is no camera.
    if (stored.empty() && !cancelled)
        return MainWindowKestrel::tr("Generate 3D computed nothing: the project has no projectors.");
    QStringList parts;
    bool meshes = false;
    for (const auto& [number, result] : stored) {
        // One projector with triangles is enough for the head to say "done"; the others still
        // report their own result in the parts.
        meshes = meshes || result.triangles > 0;
        // The tests run from best to worst result: 500 points with 200 triangles list both
        // numbers, 2 points without triangles are "too few", and 500 points without triangles fall
        // through to "no mesh".
        if (result.triangles > 0)
            parts << MainWindowKestrel::tr("projector %1: %2 points, %3 triangles")
                         .arg(number)
                         .arg(result.points)
                         .arg(result.triangles);
        else if (result.points < 3)
            parts << MainWindowKestrel::tr("projector %1: %2 points, too few for a mesh (3 needed)")
                         .arg(number)
                         .arg(result.points);
        else
            parts << MainWindowKestrel::tr("projector %1: %2 points, no mesh").arg(number).arg(result.points);
    }
    // Cancelling outranks the meshes, so a run stopped after two good projectors reads "cancelled"
    // and still lists those two.
    const QString head = cancelled ? MainWindowKestrel::tr("Generate 3D cancelled")
        : meshes                   ? MainWindowKestrel::tr("Generate 3D done")
                                   : MainWindowKestrel::tr("Generate 3D made no mesh");
    // The list is empty here only when the run was cancelled before the first projector, which
    // leaves the bare head with a full stop.
    return parts.isEmpty() ? head + QLatin1Char('.')
                           : head + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
}

} // namespace

void MainWindowKestrel::connectTriangulation()
{
    ui->actionGenerate3d->setEnabled(true);
    connect(ui->actionGenerate3d, &QAction::triggered, this, &MainWindowKestrel::generate3d);
}

// Runs two passes over the same projector numbers: the first triangulates through captureWorker
// and collects the results for the status line, the second processes the Gray code scans. Both use
// the same dialog, so the bar starts again from 0 for the second pass.
void MainWindowKestrel::generate3d()
{
    if (!isProjectOpen())
        return;
    const int count = int(project->projectors.size());
    QProgressDialog progress(QStringLiteral("Save Coords..."), QStringLiteral("Abort"), 0, count, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);

    CalibratedCamera* camera = currentProjectCamera();
    if (!camera) {
        statusBar()->showMessage(tr("Generate 3D computed nothing: the project has no selected camera."));
        return;
    }
    // The live state is noted before the stop, so the end of the run restarts the camera only if
    // it was switched on.
    const bool live = ui->actionToggleCamera->isChecked();
    camera->stop();

    // Read once: the records' numbers address everything of a projector, also when rows change.
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i)
        numbers.push_back(project->getProjectorDataAt(i).num);

    bool cancelled = false;
    std::vector<std::pair<int, CSorelKestrelImpl::Stored3d>> stored;
    for (int i = 0; i < count; ++i) {
        const int number = numbers[size_t(i)];
        progress.setLabelText(tr("Triangulating Projector %1").arg(number));
        progress.setValue(i);
        // Read after setValue, which lets a modal dialog handle pending events, so a click made
        // while the previous projector was computed is seen before the next one starts.
        cancelled = progress.wasCanceled();
        if (cancelled)
            break;
        QCoreApplication::processEvents();
        // Stays empty unless RANSAC is on. The lambda receives the three vectors by mutable
        // reference, so the rejection can change them in place, and it holds the projector number
        // by value.
        CSorelKestrelImpl::CoordsRefinement refine;
        if (project->RANSAC)
            refine = [this, number](std::vector<unsigned long>& codes,
                         std::vector<amath::Avec3<double>>& points, std::vector<double>& residuals) {
                // Seeded once per projector.
                rejectProjectorOutliers(
                    *project, number, codes, points, residuals, unsigned(std::time(nullptr)));
            };
        // Kept also when a later projector is cancelled, because the summary lists whatever was
        // finished.
        stored.emplace_back(number, captureWorker->generateProjector3d(number, refine));
        QCoreApplication::processEvents();
    }

    // The scan stage goes over the projector list, whose rows are the records in order.
    const int listed = projectorListModel->rowCount();
    // The events handled in the first pass can change the list, while numbers keeps its count
    // entries; both bounds are therefore needed. With 4 rows and 3 numbers the loop ends after k =
    // 2.
    if (project->structuredLight.useGraycode && listed > 0)
        for (int k = 0; k < listed && k < count; ++k) {
            const int number = numbers[size_t(k)];
            progress.setLabelText(tr("Process Scan Projector %1").arg(number));
            progress.setValue(k);
            // The dialog keeps its cancel flag until it is reset, so a cancel seen in the first
            // pass also ends this pass at k = 0, and the value assigned here stays true.
            cancelled = progress.wasCanceled();
            if (cancelled)
                break;
            QCoreApplication::processEvents();
            FormGrayCodeSettings::processGrayImages(number, project);
            QCoreApplication::processEvents();
        }

    // Reaching the maximum resets the dialog, and with it its cancel flag: read before.
    progress.setValue(count);
    if (cancelled) {
        // Projectors that were skipped keep their old data, so the results stay flagged as outdated.
        emit project->settingsChanged();
        project->setModified(true);
    } else {
        // Reached only when neither pass saw a cancel; marking the results earlier would pass off
        // old data of skipped projectors as new.
        captureWorker->markResultsCurrent();
    }
    if (live)
        camera->start();
    statusBar()->showMessage(generate3dSummary(stored, cancelled));
}

// Recomputes and stores the coordinates of every projector without the dialog, the outlier
// rejection or the scan stage of generate3d.
void MainWindowKestrel::updateCoords()
{
    if (!isProjectOpen())
        return;
    for (size_t i = 0; i < project->projectors.size(); ++i) {
        const int number = project->getProjectorDataAt(int(i)).num;
        // Declared inside the loop so that no codes, points or residuals of one projector carry
        // over to the next.
        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<double> residuals;
        project->generateCoordsBundleTriangulation(number, codes, points, residuals);
        project->database->setCoords(number, codes, points, residuals);
    }
    // setCoords drops the cache, so reads in between go to the tables; one rebuild serves them all.
    project->database->updateCoordsCache();
    // The view is refreshed through the timer rather than directly, so it follows the rebuilt
    // cache; starting a running timer begins its wait again.
    view3dTimer->start();
}
