// The geometry tools of the window: the camera position guess and the new reference points, of the
// points flagged as new or of those selected in the Reference Points dock.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/PoseGuess.h"
#include "ui/mainwindow/ReferenceTriangulation.h"

#include <QAction>

namespace {

// The question both triangulations of reference points ask first.
bool movingReferencePointsConfirmed(MainWindowKestrel* window, const QString& title)
{
    // Cancel is the default, and any answer other than Ok counts as a refusal.
    return UserPrompt::ask(UserPrompt::Icon::Warning, title,
               MainWindowKestrel::tr("This will permanently change global position of currently selected "
                                     "reference points.\nContinue?"),
               UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel, window)
        == UserPrompt::Ok;
}

} // namespace

// Entries are found by their text among all actions below the window, so the menus must be built
// before this is called. Without a matching entry nothing is connected.
void MainWindowKestrel::connectGeometryTools()
{
    connect(ui->actionCalculate_NewPoints, &QAction::triggered, this, &MainWindowKestrel::calculateNewPoints);
    // The Develop menu exists only in development builds.
    for (QAction* action : findChildren<QAction*>())
        if (action->text() == QLatin1String("Guess Camera Positions...")) {
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, &MainWindowKestrel::guessCameraPositions);
        }
}

void MainWindowKestrel::guessCameraPositions()
{
    qCDebug(lcUi) << "guess...";
    if (!isProjectOpen())
        return;
    const PoseMatches matches = matchReferenceObservations(*project);
    // The guess relates exactly two camera positions to each other, so without a pair there is
    // nothing to solve.
    if (!matches.twoPositions)
        return;
    qCDebug(lcUi) << "Found matches: " << int(matches.secondPoints.size());
    RelativePose pose;
    // Mind the order: the points of the second position go in first, while storeGuessedPoses takes
    // the first position before the second.
    if (!solveRelativePose(matches.secondPoints, matches.firstPoints, pose))
        return;
    qCDebug(lcUi) << "Inliers: " << pose.inliers;
    const amath::Avec3<double>& c = pose.position;
    qCDebug(lcUi) << "Position: " << c.x << " " << c.y << " " << c.z << "\n";
    qCDebug(lcUi) << "Rotation: " << pose.transform.getHeading() << " " << pose.transform.getPitch() << " "
                  << pose.transform.getBank() << "\n";
    // The database is written only here, so each early return above leaves the stored positions as
    // they were. The views are refreshed afterwards to show the new poses.
    storeGuessedPoses(*project->database, matches.first, matches.second, pose, project->tarvikMode);
    updatePositionListView();
    updatePositionSettingsView();
    deferredUpdate3dView();
}

void MainWindowKestrel::calculateNewPoints()
{
    // The project is checked first, so the question does not appear when none is open.
    if (!isProjectOpen() || !movingReferencePointsConfirmed(this, tr("Triangulate Marker")))
        return;
    std::vector<TcontrolPoint> points;
    // The whole list is read, changed in place and written back in one go.
    project->database->getControlPoints(points);
    triangulateNewReferencePoints(*project, points);
    project->database->updateControlPoints(points);
    refreshAfterReferencePointsMoved();
}

// Works like calculateNewPoints, but on the points marked in the dock, and it writes back through
// setControlPoints instead of updateControlPoints. The leading :: is needed: the free function has
// the same name as this method, which would otherwise hide it.
void MainWindowKestrel::triangulateSelectedReferencePoints()
{
    if (!isProjectOpen()
        || !movingReferencePointsConfirmed(this, tr("Triangulate Selected Reference Points")))
        return;
    std::vector<TcontrolPoint> points;
    project->database->getControlPoints(points);
    ::triangulateSelectedReferencePoints(*project, points, markerSelection());
    project->database->setControlPoints(points);
    refreshAfterReferencePointsMoved();
}

// Last step of both triangulations, to be called after the points are written. The lists are
// refreshed at once, while the 3D rebuild is deferred.
void MainWindowKestrel::refreshAfterReferencePointsMoved()
{
    updatePositionListView();
    updatePositionSettingsView();
    deferredUpdate3dView();
    updateMarkerSettings();
}
