// The worker's 3D generation and Tarvik commands.
#include "CSorelKestrelImpl.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/database/SqlTransaction.h"
#include "core/geometry/Ctriang.h"
#include "core/project/CaughtException.h"
#include "core/project/Logging.h"
#include "core/structuredlight/widgets/FormGrayCodeSettings.h"
#include "core/workflow/CcalculateTarvik.h"
#include "core/workflow/SorelProjectKestrel.h"

namespace {

// Builds the 3D data of a project from its stored captures. generate3d has generateProjector3d
// triangulate and store one projector after another, each in its own transaction, and then
// processes the gray images if graycode is in use; calcTarvik does the Tarvik calculation in a
// similar loop. Both stop at the first projector that could not be stored, and only a complete
// pass reaches markResultsCurrent. Early exits go through a helper that logs the message, fills
// the optional error and returns false, so callers can return its result directly.
bool fail(QString* error, const QString& message)
{
    qCWarning(lcWorkflow).noquote() << message;
    if (error)
        *error = message;
    return false;
}

} // namespace

CSorelKestrelImpl::Stored3d CSorelKestrelImpl::generateProjector3d(
    int projectorNumber, const CoordsRefinement& refine)
{
    DbSqlite3* database = project->database;
    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<double> residuals;
    project->generateCoordsBundleTriangulation(projectorNumber, codes, points, residuals);

    // Points and mesh of a projector go in together or not at all.
    std::vector<Triangle> triangles;
    bool stored = false;
    {
        // Lives in its own block so that it has ended before the coordinate cache is rebuilt. Each
        // step below runs only while stored is true, so the first failure skips the rest and the
        // commit.
        SqlTransaction transaction(database->db);
        stored = transaction.active();
        if (!stored)
            DbSqlite3::errorDB(transaction.code());
        stored = stored && database->setCoords(projectorNumber, codes, points, residuals);
        if (stored && refine) {
            // The refinement changes the three lists in place. They are stored a second time for
            // that reason, and the mesh below is built from the refined points.
            refine(codes, points, residuals);
            stored = database->setCoords(projectorNumber, codes, points, residuals);
        }

        // The old mesh goes first, so a projector whose new mesh is empty keeps none.
        stored = stored && database->deleteProjFromTable("triang", projectorNumber);
        std::vector<amath::Svec3<unsigned long>> codeTriples;
        // After a failure the triangle list stays empty, so the loop below has nothing to do.
        if (stored) {
            Ctriang::triangulateProjectorMesh(projectorNumber, codes, points, codeTriples, triangles);
            // Takes the code triples together with the triangles; the corner lists must be built
            // after it, from what the filter left.
            Ctriang::filterMesh(codeTriples, triangles, project->Iteration, project->Thresh);
        }
        std::vector<amath::Avec3<double>> first, second, third;
        first.reserve(triangles.size());
        second.reserve(triangles.size());
        third.reserve(triangles.size());
        for (const Triangle& t : triangles) {
            first.emplace_back(t.p0x, t.p0y, t.p0z);
            second.emplace_back(t.p1x, t.p1y, t.p1z);
            third.emplace_back(t.p2x, t.p2y, t.p2z);
        }
        stored = stored && database->setTriangles(projectorNumber, codeTriples, first, second, third);
        // The rows count as stored only once the commit succeeds; a failed commit is reported like
        // any failed write.
        if (stored && !transaction.commit()) {
            DbSqlite3::errorDB(transaction.code());
            stored = false;
        }
    }
    // The cache reads every projector's rows: rebuilt once, after the last store of this projector.
    database->updateCoordsCache();
    // The point count is taken after the refinement, so it gives the thinned number.
    if (stored)
        return { codes.size(), triangles.size(), QString() };
    return { 0, 0,
        QStringLiteral(
            "the 3D points and mesh of projector %1 were not stored in the project database %2 (%3)")
            .arg(projectorNumber)
            .arg(database->fileName(), DbSqlite3::lastErrorText()) };
}

bool CSorelKestrelImpl::generate3d(QString* error)
{
    if (!project || !project->database)
        return fail(error, QStringLiteral("No project database: 3D generation not run."));
    CalibratedCamera* camera = selectedCamera();
    if (!camera)
        return fail(error, QStringLiteral("No selected camera: 3D generation not run."));

    std::vector<int> numbers;
    // Collects the projectors' own numbers, as they can differ from the index: projectors numbered
    // 1 and 4 at indexes 0 and 1 give the list 1, 4.
    for (size_t i = 0; i < project->projectors.size(); ++i)
        numbers.push_back(project->getProjectorDataAt(int(i)).num);
    for (const int number : numbers) {
        const Stored3d stored = generateProjector3d(number);
        // Projectors stored before this one keep their new points and mesh, but the results are
        // not marked current.
        if (!stored.notStored.isEmpty())
            return fail(error, QStringLiteral("Generate 3D: %1.").arg(stored.notStored));
    }

    if (project->structuredLight.useGraycode)
        for (const int number : numbers)
            FormGrayCodeSettings::processGrayImages(number, project);

    markResultsCurrent();
    return true;
}

bool CSorelKestrelImpl::calcTarvik(QString* error)
{
    if (!project || !project->database)
        return fail(error, QStringLiteral("No project database: Tarvik calculation not run."));
    // Both ends are valid: 0 and 6 pass, while -1 and 7 return before the calculation object is
    // made.
    if (project->Mode < 0 || project->Mode > 6)
        return fail(error, QStringLiteral("Tarvik Mode %1 is not 0 to 6.").arg(project->Mode));

    CcalculateTarvik calculation(project);
    for (const int number : calculation.projectorNumbers) {
        if (!calculation.calc(number))
            return fail(error,
                QStringLiteral(
                    "Generate 3D: the Tarvik coordinates of projector %1 were not stored in the project "
                    "database %2 (%3).")
                    .arg(number)
                    .arg(project->database->fileName(), DbSqlite3::lastErrorText()));
        if (!project->Fill)
            continue;
        // Filling is an extra on top of the stored coordinates: an exception here is logged and
        // the loop goes on to the next projector.
        try {
            calculation.fill(number);
        } catch (...) {
            sorel::warnCaughtException(lcWorkflow, QStringLiteral("Tarvik fill of projector %1").arg(number));
            qCDebug(lcWorkflow) << "can't fill Tarvik";
        }
    }
    markResultsCurrent();
    return true;
}

void CSorelKestrelImpl::markResultsCurrent()
{
    // The counterpart of markResultsOutdated. The flag is set before the signal, so directly
    // connected slots read the new value.
    project->resultsUpToDate = true;
    emit project->settingsChanged();
    project->setModified(true);
}
