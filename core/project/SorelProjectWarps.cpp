// The warp chains of SorelProject: the measured pairs they are fitted to, the projector's full mesh
// and triangles, and the mapping data built on the image chain.
#include "SorelProject.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/ModifierStack.h"
#include "core/geometry/ResampleMeshModifier.h"
#include "core/geometry/TransformShape.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"

#include <string>
#include <utility>

using amath::Avec2;
using amath::Avec3;

namespace {

// The array is indexed by the numeric value of Chain, so its order has to follow the enumerators
// and the argument has to be 0, 1 or 2.
const char* chainName(int chain)
{
    static const char* const names[] = { "image", "camera", "ideal" };
    return names[chain];
}

// The first reason wins: a text already present is kept, so the cause found deepest in the calls
// survives. A null pointer means the caller wants no text.
void setReason(QString* reason, const QString& text)
{
    if (reason && reason->isEmpty())
        *reason = text;
}

} // namespace

// Joins the measured points of a projector to the pixels of its grid through their Gray codes, so
// pixels[i] belongs to points[i]. The result is true with two empty lists when there is no
// connection, and false after a read error or when the lists differ in length. In the last case
// the lists stay filled and no longer match, so look at the result before using them.
bool SorelProject::coordPairs(int projector, std::vector<Avec2<int>>& pixels,
    std::vector<Avec3<double>>& points, bool tarvik, bool fallback, QString* reason)
{
    // A memo is in place while rebuildChain runs. Neighbouring projectors ask for the same pairs
    // again, and the memo answers them without another read.
    if (pairsMemo) {
        // The two flags are part of the key because they decide which tables are read: the same
        // projector can give different pairs with and without tarvik.
        const auto key = std::make_tuple(projector, tarvik, fallback);
        auto found = pairsMemo->find(key);
        if (found == pairsMemo->end()) {
            std::map<std::tuple<int, bool, bool>, GatheredPairs>* memo = pairsMemo;
            // The memo is taken away for the inner call, which then goes down the reading path
            // below. With the memo still in place it would miss the key again and recurse without
            // end.
            pairsMemo = nullptr;
            GatheredPairs gathered;
            gathered.ok
                = coordPairs(projector, gathered.pixels, gathered.points, tarvik, fallback, &gathered.reason);
            pairsMemo = memo;
            // A failed result is stored too, with its reason, so a later request in the same
            // rebuild fails in the same way without reading again.
            found = pairsMemo->emplace(key, std::move(gathered)).first;
        }
        pixels = found->second.pixels;
        points = found->second.points;
        if (!found->second.ok)
            setReason(reason, found->second.reason);
        return found->second.ok;
    }

    std::vector<unsigned long> codes;
    points.clear();
    pixels.clear();
    // Without a connection there are no rows.
    if (!database || !database->db)
        return true;
    bool read = true;
    std::vector<std::string> names;
    if (tarvik) {
        std::vector<double> errors;
        read = database->getTarvikCoords(projector, codes, points, errors, true);
        // The fallback is for a successful read that found no rows. A read error does not fall
        // back; it is reported below.
        if (read && fallback && points.empty())
            read = database->getCoords(projector, codes, points, names, true);
    } else {
        read = database->getCoords(projector, codes, points, names, true);
    }

    std::vector<unsigned long> gridCodes;
    std::vector<Avec2<int>> gridPixels;
    // Once a read has failed the grid is not read, and the failure carries on to the check below.
    read = read && database->getGray(projector, gridCodes, gridPixels, tarvik);
    // An empty tarvik grid is replaced by the plain one whatever the fallback flag says; that flag
    // concerns the points alone.
    if (read && tarvik && gridPixels.empty())
        read = database->getGray(projector, gridCodes, gridPixels, false);
    if (!read) {
        // No half-read points are left for the caller; pixels is still empty here. The member flag
        // tells rebuildChain that the failure came from reading and not from the data.
        points.clear();
        pairsReadFailed = true;
        setReason(reason,
            QStringLiteral("the project database %1 could not be read (%2)")
                .arg(database->fileName(), DbSqlite3::lastErrorText()));
        return false;
    }

    // Every grid cell has its Gray code, so a point without one is bad data: the pairs fail.
    pixels = TransformShape::findGray(codes, gridCodes, gridPixels);
    if (points.size() == pixels.size())
        return true;
    // The count is the difference in length: 100 points with 97 pixels found read as "3 of 100
    // measured points".
    setReason(reason,
        QStringLiteral("%1 of %2 measured points of projector %3 have no Gray code")
            .arg(points.size() - pixels.size())
            .arg(points.size())
            .arg(projector));
    return false;
}

bool SorelProject::getCoordPairs(int projector, std::vector<Avec2<int>>& pixels,
    std::vector<Avec3<double>>& points, bool tarvik, bool fallback)
{
    return coordPairs(projector, pixels, points, tarvik, fallback, nullptr);
}

// Turns the pairs into coordinates where 0 to 1 spans this projector's image, then adds pairs of
// touching neighbours, then runs the modifiers. coords and points are extended together so that
// equal indices keep belonging together. If a neighbour fails, false is returned although the
// projector's own pairs are already in the lists.
bool SorelProject::normalizedPairs(int projector, std::vector<Avec2<double>>& coords,
    std::vector<Avec3<double>>& points, bool tarvik, bool fallback, bool withTouches, bool withModifiers,
    QString* reason)
{
    const ProjectorData record = getProjectorDataByNum(projector);
    const ProjectorInfo* info = findProjectorInfo(projector);

    std::vector<Avec2<int>> pixels;
    if (!coordPairs(projector, pixels, points, tarvik, fallback, reason))
        return false;
    coords.clear();
    coords.reserve(pixels.size());
    // Pixel 960 of a projector 1920 wide becomes 0.5. The cast makes this a floating-point
    // division.
    for (const Avec2<int>& p : pixels)
        coords.emplace_back(double(p.x) / record.res_x, double(p.y) / record.res_y);

    // A projector without a record touches nothing.
    if (withTouches && info) {
        // A touch holds the neighbour's number, then its offset in x and in y, measured in images
        // of this projector. Shorter entries are skipped because all three values are read below.
        for (const std::vector<int>& touch : info->touches) {
            if (touch.size() < 3)
                continue;
            const int neighbour = touch[0];
            const ProjectorData other = getProjectorDataByNum(neighbour);
            double ox = touch[1];
            double oy = touch[2];
            // A neighbour on the left or above ends where this projector begins: shift by its own width.
            if (other.res_x != record.res_x || other.res_y != record.res_y) {
                // A neighbour 1280 wide at offset -1 beside a projector 1920 wide gets ox = 1280 /
                // 1920 * -1 = -0.667. Its right edge, pixel 1280, then lands at 0.667 - 0.667 = 0,
                // the left edge of this projector. Positive offsets need no scaling, since the
                // neighbour begins where this projector ends.
                if (touch[1] < 0)
                    ox = double(other.res_x) / record.res_x * touch[1];
                if (touch[2] < 0)
                    oy = double(other.res_y) / record.res_y * touch[2];
            }
            std::vector<Avec2<int>> neighbourPixels;
            std::vector<Avec3<double>> neighbourPoints;
            // The neighbour is read with the fallback switched on, whatever the caller asked for
            // its own projector.
            if (!coordPairs(neighbour, neighbourPixels, neighbourPoints, tarvik, true, reason))
                return false;
            const double low = -touchMargin;
            const double high = 1.0 + touchMargin;
            for (size_t i = 0; i < neighbourPixels.size(); ++i) {
                // The neighbour's pixels are divided by this projector's resolution, not by their
                // own, so that both sets of pairs share one scale.
                const double x = double(neighbourPixels[i].x) / record.res_x + ox;
                const double y = double(neighbourPixels[i].y) / record.res_y + oy;
                // Neighbour pairs inside this image or within touchMargin around it are kept, the
                // bounds themselves excluded. With a margin of 0.1 that is between -0.1 and 1.1 in
                // both directions. They support the fit at the edge.
                if (x > low && x < high && y > low && y < high) {
                    coords.emplace_back(x, y);
                    points.push_back(neighbourPoints[i]);
                }
            }
        }
    }

    // The modifiers come last so that they are handed the neighbours' pairs as well. These pairs
    // form no mesh, so the index list starts empty.
    if (withModifiers) {
        std::vector<long> indices;
        modifierStack->apply(projector, mappingIndexOf(projector), points, coords, indices);
    }
    return true;
}

bool SorelProject::getCoordPairsNormalized(int projector, std::vector<Avec2<double>>& coords,
    std::vector<Avec3<double>>& points, bool tarvik, bool fallback, bool withTouches, bool withModifiers)
{
    return normalizedPairs(projector, coords, points, tarvik, fallback, withTouches, withModifiers, nullptr);
}

bool SorelProject::fullMesh(int projector, int columns, int rows, std::vector<Avec3<double>>& points,
    std::vector<Avec2<double>>& coords, math::InterpolationBuilder* builder, Avec2<double> from,
    Avec2<double> to, QString* reason)
{
    return fullMesh(projector, columns, rows, points, coords, nullptr, builder, from, to, reason);
}

// Resamples the pairs to a regular mesh between from and to. The mesh is built in local lists and
// moved out at the end, so after a failure the caller's points, coords and frames are as they
// were.
bool SorelProject::fullMesh(int projector, int columns, int rows, std::vector<Avec3<double>>& points,
    std::vector<Avec2<double>>& coords, MeshFrames* frames, math::InterpolationBuilder* builder,
    Avec2<double> from, Avec2<double> to, QString* reason)
{
    std::vector<Avec2<double>> measuredCoords;
    std::vector<Avec3<double>> measuredPoints;
    if (!normalizedPairs(projector, measuredCoords, measuredPoints, useTarvik, true, true, true, reason))
        return false;
    // Without pairs the fit is empty and its mesh has no point: that is no mesh, not a flat one.
    std::vector<Avec3<double>> meshPoints, normals, tangents, bitangents;
    std::vector<Avec2<double>> meshCoords;
    // Normals, tangents and bitangents are generated just for callers that pass frames; the other
    // call leaves them out.
    if (frames)
        ResampleMeshModifier::generateFullMesh(columns, rows, measuredPoints, measuredCoords, meshPoints,
            meshCoords, normals, tangents, bitangents, builder, from, to);
    else
        ResampleMeshModifier::generateFullMesh(
            columns, rows, measuredPoints, measuredCoords, meshPoints, meshCoords, builder, from, to);
    if (meshPoints.empty() || meshCoords.empty()) {
        // Having measured nothing is no error, so reason stays empty in that case and rebuildChain
        // logs no warning. A reason is given when there were pairs and still no mesh came out.
        if (!measuredPoints.empty())
            setReason(reason,
                QStringLiteral("no full mesh of %1 x %2 points from %3 measured pairs")
                    .arg(columns)
                    .arg(rows)
                    .arg(measuredPoints.size()));
        return false;
    }
    points = std::move(meshPoints);
    coords = std::move(meshCoords);
    if (frames) {
        frames->normals = std::move(normals);
        frames->tangents = std::move(tangents);
        frames->bitangents = std::move(bitangents);
    }
    return true;
}

bool SorelProject::getFullMesh(int projector, int columns, int rows, std::vector<Avec3<double>>& points,
    std::vector<Avec2<double>>& coords, math::InterpolationBuilder* builder, Avec2<double> from,
    Avec2<double> to)
{
    return fullMesh(projector, columns, rows, points, coords, builder, from, to, nullptr);
}

// Passing frames makes the shared fullMesh take the branch that also generates the normals,
// tangents and bitangents. The null reason means that a failure shows in the result alone.
bool SorelProject::getFullMesh(int projector, int columns, int rows, std::vector<Avec3<double>>& points,
    std::vector<Avec2<double>>& coords, std::vector<Avec3<double>>& normals,
    std::vector<Avec3<double>>& tangents, std::vector<Avec3<double>>& bitangents,
    math::InterpolationBuilder* builder, Avec2<double> from, Avec2<double> to)
{
    MeshFrames frames { normals, tangents, bitangents };
    return fullMesh(projector, columns, rows, points, coords, &frames, builder, from, to, nullptr);
}

// Collects the two lists that a fit is made from: projectorPlane holds positions in the
// projector's image, and otherPlane holds the same points as texture coordinates or as seen by a
// camera. Entry i of one belongs to entry i of the other. False can come with an empty reason,
// which rebuildChain takes as a case not worth a warning.
bool SorelProject::chainLists(Chain chain, const ProjectorData& record,
    std::vector<Avec2<double>>& projectorPlane, std::vector<Avec2<double>>& otherPlane, QString& reason)
{
    const int n = record.num;
    std::vector<Avec3<double>> points;
    if (chain == Chain::Image) {
        const int index = mappingIndexOf(n);
        // The index is used as a subscript below, so both ends are checked first, the negative one
        // before the cast to size_t.
        if (index < 0 || size_t(index) >= mappings.size()) {
            reason = QStringLiteral("mapping index %1 names no mapping").arg(index);
            return false;
        }
        if (!normalizedPairs(n, projectorPlane, points, useTarvik, true, true, true, &reason))
            return false;
        std::vector<Avec3<double>> surfacePoints;
        mappings[size_t(index)]->map(points, otherPlane, surfacePoints, true);
        // The fit pairs the lists by index and projectorPlane is as long as points, so the mapping
        // has to give one texture coordinate for each point. A shorter list would join positions
        // to the wrong coordinates.
        if (otherPlane.size() == points.size())
            return true;
        reason = QStringLiteral("mapping %1 gave %2 texture coordinates for %3 points")
                     .arg(index)
                     .arg(otherPlane.size())
                     .arg(points.size());
        return false;
    }

    // Without an open database the camera and ideal chains become identities without a warning,
    // because reason is left empty.
    if (!database || !database->isOpen)
        return false;
    // With the full mesh switched on, the fit rests on a regular grid of dim_x by dim_y points
    // over the whole image instead of on the scattered measured pairs.
    if (fullMeshEnabled) {
        if (!fullMesh(n, record.dim_x, record.dim_y, points, projectorPlane,
                getInterpolationBuilder(FULL_MESH, true), Avec2<double>(0, 0), Avec2<double>(1, 1), &reason))
            return false;
    } else if (!normalizedPairs(n, projectorPlane, points, useTarvik, true, true, true, &reason)) {
        return false;
    }

    math::CviewCam camera;
    // The camera and ideal chains project the same points and differ in the camera alone: this one
    // takes the projector's view with its adjustments, the other the pose and frustum of the
    // physical device.
    if (chain == Chain::Camera) {
        const ViewData view = getViewData(n);
        // The adjustment is scaled before it is added: an h_adjust of 2 with a factor of 0.5 turns
        // the heading by 1.
        const float headingAdjust = record.h_adjust * record.h_adjust_factor;
        const float pitchAdjust = record.v_adjust * record.v_adjust_factor;
        camera = math::CviewCam::posed(view.left, view.right, view.bottom, view.top,
            Avec3<double>(view.x, view.y, view.z), double(view.heading + headingAdjust),
            double(view.pitch + pitchAdjust), view.roll);
    } else {
        const PhysicalDeviceData device = getPhysicalDeviceData(n, true);
        camera = math::CviewCam::posed(device.left, device.right, device.bottom, device.top,
            Avec3<double>(device.pos_x, device.pos_y, device.pos_z), device.heading, device.pitch,
            device.bank);
    }
    camera.projiPointsToCamera(points, otherPlane);
    return true;
}

// Fits both directions of one chain for the projectors of the project. A projector whose fit fails
// gets identities, so a later lookup misses only for a number that was not in the list.
void SorelProject::rebuildChain(Chain chain)
{
    std::map<int, std::shared_ptr<math::Interpolation>>* toProj = nullptr;
    std::map<int, std::shared_ptr<math::Interpolation>>* fromProj = nullptr;
    switch (chain) {
    case Chain::Image:
        toProj = &transformationsImgToProj;
        fromProj = &transformationsProjToImg;
        break;
    case Chain::Camera:
        toProj = &transformationsCamToProj;
        fromProj = &transformationsProjToCam;
        break;
    case Chain::Ideal:
        toProj = &transformationsIdealToProj;
        fromProj = &transformationsProjToIdeal;
        break;
    }
    // Clearing releases the old fits. A raw pointer returned earlier by one of the getters dangles
    // from here on, unless a shared_ptr elsewhere still holds the fit.
    toProj->clear();
    fromProj->clear();

    // The database does not change during a rebuild; a rebuild inside another one shares its memo.
    std::map<std::tuple<int, bool, bool>, GatheredPairs> memo;
    // Puts the previous memo back on any way out of the function, an exception included. It is
    // declared after memo and so destroyed before it, which keeps pairsMemo from pointing at a map
    // that is gone.
    struct MemoScope
    {
        SorelProject* project;
        std::map<std::tuple<int, bool, bool>, GatheredPairs>* previous;
        ~MemoScope() { project->pairsMemo = previous; }
    } scope { this, pairsMemo };
    if (!pairsMemo)
        pairsMemo = &memo;
    // The flag is cleared so that it speaks for this rebuild alone. The earlier state is joined in
    // again at the end, so a rebuild around this one does not lose a failure it had already seen.
    const bool readFailedBefore = pairsReadFailed;
    pairsReadFailed = false;

    // The loop runs over a copy, so a call inside it that changes the project's list cannot
    // invalidate the iteration.
    const std::vector<ProjectorData> records = projectors;
    for (const ProjectorData& record : records) {
        const int n = record.num;

        math::InterpolationBuilder* builder
            = getInterpolationBuilder(chain == Chain::Image ? IMAGE_2D : CAMERA_3D, true);
        std::vector<Avec2<double>> projectorPlane;
        std::vector<Avec2<double>> otherPlane;
        QString reason;
        if (!builder) {
            reason = QStringLiteral("there is no interpolation builder");
        } else if (chainLists(chain, record, projectorPlane, otherPlane, reason) && !projectorPlane.empty()
            && !otherPlane.empty()) {
            // The two directions are separate fits over the same pairs with source and target
            // swapped; neither is computed by inverting the other. Both have to be valid, or
            // neither is stored.
            std::shared_ptr<math::Interpolation> inverse = builder->getPtr(otherPlane, projectorPlane);
            std::shared_ptr<math::Interpolation> forward = builder->getPtr(projectorPlane, otherPlane);
            // A singular fit maps everything to one point; that is no fit at all.
            if (inverse && forward && inverse->isValid() && forward->isValid()) {
                (*toProj)[n] = std::move(inverse);
                (*fromProj)[n] = std::move(forward);
                continue;
            }
            reason = QStringLiteral("the fit of %1 pairs is not valid").arg(projectorPlane.size());
        }
        // An empty reason means there was nothing to fit, such as a project without measurements,
        // and the identity is used quietly.
        if (!reason.isEmpty())
            qCWarning(lcProject).noquote() << QStringLiteral("%1 chain of projector %2 is the identity: %3")
                                                  .arg(QLatin1String(chainName(int(chain))))
                                                  .arg(n)
                                                  .arg(reason);
        (*toProj)[n] = std::make_shared<math::IdentityInterpolation>();
        (*fromProj)[n] = std::make_shared<math::IdentityInterpolation>();
    }

    // After a read error the chain is built again at the next request instead of keeping identities.
    const bool keep = !pairsReadFailed;
    pairsReadFailed = pairsReadFailed || readFailedBefore;
    // A fit that failed for a reason other than reading still counts as built. Its identity stays
    // until the flag is cleared, so bad data is not fitted again at each request.
    switch (chain) {
    case Chain::Image:
        imageWarpsValid = keep;
        break;
    case Chain::Camera:
        cameraWarpsValid = keep;
        break;
    case Chain::Ideal:
        idealWarpsValid = keep;
        break;
    }
}

// Builds the chain at the first request and answers from the cache afterwards. The cache and the
// flag have to be those that rebuildChain fills for the same chain. The cache keeps ownership, so
// the pointer is good until the next rebuild.
math::Interpolation* SorelProject::chainFunction(std::map<int, std::shared_ptr<math::Interpolation>>& cache,
    bool& valid, Chain chain, int projector, const char* getter)
{
    if (!valid)
        rebuildChain(chain);
    const auto found = cache.find(projector);
    if (found != cache.end())
        return found->second.get();
    // Reached for a projector number that was not in the project when the chain was built. The
    // caller gets null and has to check for it.
    qCCritical(lcProject) << "Out of Range error: "
                          << "map::at:  key not found";
    qCCritical(lcProject) << getter << " key " << projector;
    return nullptr;
}

// One build fills both directions of a chain, so asking for the opposite direction next costs just
// a lookup, unless a read error left the chain marked as not built.
math::Interpolation* SorelProject::getTransformationImgToProj(int projector)
{
    return chainFunction(transformationsImgToProj, imageWarpsValid, Chain::Image, projector,
        "SorelProject::getTransformationImgToProj ");
}

math::Interpolation* SorelProject::getTransformationProjToImg(int projector)
{
    return chainFunction(transformationsProjToImg, imageWarpsValid, Chain::Image, projector,
        "SorelProject::getTransformationProjToImg ");
}

math::Interpolation* SorelProject::getTransformationCamToProj(int projector)
{
    return chainFunction(transformationsCamToProj, cameraWarpsValid, Chain::Camera, projector,
        "SorelProject::getTransformationCamToProj ");
}

math::Interpolation* SorelProject::getTransformationProjToCam(int projector)
{
    return chainFunction(transformationsProjToCam, cameraWarpsValid, Chain::Camera, projector,
        "SorelProject::getTransformationProjToCam ");
}

math::Interpolation* SorelProject::getTransformationProjToIdeal(int projector)
{
    return chainFunction(transformationsProjToIdeal, idealWarpsValid, Chain::Ideal, projector,
        "SorelProject::getTransformationProjToIdeal ");
}

math::Interpolation* SorelProject::getTransformationIdealToProj(int projector)
{
    return chainFunction(transformationsIdealToProj, idealWarpsValid, Chain::Ideal, projector,
        "SorelProject::getTransformationIdealToProj ");
}

MappingData SorelProject::getMappingData(int projector)
{
    // These calls make sure that the chain is built and that both entries exist, so the lookups
    // with at() below do not throw. The shared pointers are taken after both calls because,
    // following a read error, the second call builds the chain anew and replaces the entries.
    if (!getTransformationImgToProj(projector) || !getTransformationProjToImg(projector))
        return MappingData();
    const std::shared_ptr<math::Interpolation> imageToProj = transformationsImgToProj.at(projector);
    const std::shared_ptr<math::Interpolation> projToImage = transformationsProjToImg.at(projector);
    const ProjectorData record = getProjectorDataByNum(projector);

    std::vector<Avec2<double>> positions;
    std::vector<Avec2<double>> images;
    // Samples the projector-to-image fit over the whole image, from (0, 0) to (1, 1). The grid
    // size returned goes into the mapping data beside the requested dimensions.
    const Avec2<int> grid = WarpingGenerator::generateUVWarpingBasic(record.dim_x, record.dim_y, 0,
        projToImage.get(), positions, images, Avec2<double>(0, 0), Avec2<double>(1, 1));
    MappingData data(projector, std::move(positions), std::move(images), projToImage, imageToProj, grid.x,
        grid.y, record.dim_x, record.dim_y, boundingBoxScale, boundingBoxMode);

    // Looked up without creating one: asking for mapping data adds no frame.
    const auto frame = clipFrames.find(projector);
    // A frame that is not generated automatically overrides the bounding rectangle with its own
    // centre position, size and rotation. Otherwise the data stays as its constructor made it.
    if (frame != clipFrames.end() && !frame->second.autoGenerate) {
        const amath::Ctransform2D& transform = frame->second.transform;
        data.setBoundingRect(Avec2<double>(transform.getPos().x, transform.getPos().y),
            Avec2<double>(frame->second.width, frame->second.height), transform.getRot());
    }
    return data;
}

// The result has an entry for each projector of the project, an empty one where no triangles were
// read, so callers can tell a projector without triangles from an unknown number.
std::map<int, std::vector<Avec3<double>>> SorelProject::getTriangles(bool withModifiers)
{
    std::map<int, std::vector<Avec3<double>>> result;
    const std::vector<ProjectorData> records = projectors;
    for (const ProjectorData& record : records) {
        std::vector<Avec3<double>> corners;
        std::vector<unsigned long> indices;
        if (database && database->db)
            database->getTriangles(record.num, corners, indices);
        // The modifiers get the corners with empty lists for texture coordinates and indices, and
        // they run even when no corners were read.
        if (withModifiers) {
            std::vector<Avec2<double>> uvs;
            std::vector<long> meshIndices;
            modifierStack->apply(record.num, mappingIndexOf(record.num), corners, uvs, meshIndices);
        }
        result[record.num] = std::move(corners);
    }
    return result;
}
