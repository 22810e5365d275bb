/*
 * Shows a multi-projector setup on its render clients and asks the user whether the result is
 * good. A run resolves each projector record to a target that says how it is reached, writes warp
 * maps, blend masks and black-level images into the target directory, and has the clients download
 * them from the server URL before activating them. The scene with its texture and meshes follows,
 * then the switch of the outputs to their final mode. Because the clients fetch by name, the
 * target directory has to be the one the server URL serves, and each file must be written before
 * its upload is requested.
 */
#include "exporters/general/Preview3dExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/OscEndpoint.h"
#include "core/output/OscMultiProjector.h"
#include "core/output/OscSingleProjector.h"
#include "core/output/ProjectorPreview.h"
#include "core/output/RemoteProjector.h"
#include "core/project/AtomicFile.h"
#include "core/project/CredentialStore.h"
#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/PavrinScene.h"
#include "exporters/general/ServerUrl.h"
#include "exporters/general/widgets/Preview3dEditor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

using amath::Avec2;
using amath::Avec3;

namespace {

const char* const kNoOutputWarning = "Preview: projector %1 has no render-client output, skipped";

} // namespace

Preview3dExporter::Preview3dExporter(QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , sleep(_sleep)
{
}

Preview3dExporter::~Preview3dExporter() = default;

QString Preview3dExporter::getDisplayName() const
{
    return QStringLiteral("3d preview");
}

QString Preview3dExporter::getTypeName() const
{
    return QStringLiteral("Preview3d");
}

int Preview3dExporter::supportedMappingModes() const
{
    // 2D is left out here, and getControlWidget() and run() refuse it as well; a change to the
    // supported modes has to touch all three.
    return Mode3D | ModeProjectionMapping;
}

void Preview3dExporter::setSourceImageName(QString newValue)
{
    change(sourceImageName, newValue);
}

QString Preview3dExporter::getTargetDirectoryName(bool fillDefault) const
{
    // The member stays empty while the default is in use, and writeToXML() stores the member
    // itself, so a saved project does not freeze one machine's default path.
    if (targetDirectoryName.isEmpty() && fillDefault)
        return getTargetDiretoryDefault();
    return targetDirectoryName;
}

void Preview3dExporter::setTargetDirectoryName(QString newValue)
{
    change(targetDirectoryName, newValue);
}

QString Preview3dExporter::getTargetDiretoryDefault() const
{
    // Resolved against the working directory at the time of the call, so the result moves if the
    // process changes directory.
    return QDir::current().absoluteFilePath(QStringLiteral("etc/docroot"));
}

QString Preview3dExporter::getServerUrl(bool fillDefault) const
{
    if (serverUrl.isEmpty() && fillDefault)
        return getServerUrlDefault();
    return serverUrl;
}

void Preview3dExporter::setServerUrl(QString newValue)
{
    change(serverUrl, newValue);
}

QString Preview3dExporter::getServerUrlDefault() const
{
    // Worked out from the local address on each call; with fillDefault false the caller can still
    // tell that no URL was set.
    return QStringLiteral("http://") + QString::fromStdString(getLocalIP()) + QStringLiteral(":8080");
}

void Preview3dExporter::setBlending(bool value)
{
    change(blending, value);
}

void Preview3dExporter::setExportBLC(bool value)
{
    change(exportBLC, value);
}

void Preview3dExporter::setClipping(bool value)
{
    change(clipping, value);
}

void Preview3dExporter::setRampsEnabled(bool value)
{
    change(ramps, value);
}

void Preview3dExporter::setTweakWhiteEnabled(bool value)
{
    change(tweakWhite, value);
}

void Preview3dExporter::setQuality(int value)
{
    change(quality, value);
}

// Assigns the members directly and not through the setters, so change() does not run for restored
// values. A project without these tags gets blending, clipping, ramps and tweakWhite on, black
// level correction off and quality 0, which is full resolution.
void Preview3dExporter::readFromXML(qtXmlSettings& settings)
{
    sourceImageName = settings.getValue(QStringLiteral("source_image_name"), QString());
    targetDirectoryName = settings.getValue(QStringLiteral("target_directory_name"), QString());
    blending = settings.getValue(QStringLiteral("blending"), 1) != 0;
    exportBLC = settings.getValue(QStringLiteral("blackLevelCorrection"), 0) != 0;
    clipping = settings.getValue(QStringLiteral("clipping"), 1) != 0;
    ramps = settings.getValue(QStringLiteral("ramps"), 1) != 0;
    tweakWhite = settings.getValue(QStringLiteral("tweakWhite"), 1) != 0;
    // Reading and writing must build the credential key the same way, from the project and the
    // class name; if one side changes, or the class is renamed, what was stored under the old key
    // is no longer looked up.
    serverUrl = ServerUrl::restored(settings.getValue(QStringLiteral("server_url"), QString()),
        ServerUrl::credentialKey(project, metaObject()->className()));
    quality = settings.getValue(QStringLiteral("quality"), 0);
}

void Preview3dExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("source_image_name"), sourceImageName);
    settings.writeTag(QStringLiteral("target_directory_name"), targetDirectoryName);
    settings.setValue(QStringLiteral("blending"), blending);
    settings.setValue(QStringLiteral("blackLevelCorrection"), exportBLC);
    settings.setValue(QStringLiteral("clipping"), clipping);
    settings.setValue(QStringLiteral("ramps"), ramps);
    settings.setValue(QStringLiteral("tweakWhite"), tweakWhite);
    settings.writeTag(QStringLiteral("server_url"),
        ServerUrl::stored(serverUrl, ServerUrl::credentialKey(project, metaObject()->className())));
    settings.writeTag(QStringLiteral("quality"), QString::number(quality));
}

QWidget* Preview3dExporter::getControlWidget()
{
    if (mode == Mode2D)
        return refusalLabel(tr("2D mode not supported."));
    return new Preview3dEditor(this, nullptr);
}

// The pauses in this file go through here, so an empty `sleep` removes them all at once; run()
// hands the same callable to the ProjectorPreview.
void Preview3dExporter::wait(int milliseconds)
{
    if (sleep)
        sleep(milliseconds);
}

// Gives one entry per projector record, in record order. A record without a channel keeps its
// entry but has no output, which is why later loops test `output` before they use it.
std::vector<Preview3dExporter::Target> Preview3dExporter::targets(SorelProject* project_) const
{
    std::vector<Target> result;
    for (const ProjectorData& record : project_->projectors) {
        Target t;
        t.record = record;
        HvlChannel* channel = nullptr;
        for (HvlChannel* c : project_->channels)
            if (c && c->getNumber() == record.num) {
                channel = c;
                break;
            }
        if (!channel) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Preview: projector %1 has no channel, skipped").arg(record.num);
            result.push_back(t);
            continue;
        }
        t.output = channel->getRemoteProjector();
        if (record.type == "osc_single" || record.type == "osc_multi") {
            // The output's class decides: a multi-window record without window rows has a
            // single-window output.
            t.multi = dynamic_cast<OscMultiProjector*>(t.output.get());
            // `single` and `multi` point into the object that `output` holds, so they are valid
            // only as long as that output is. At most one of them is set, and `way` tells which
            // one may be used.
            t.single = t.multi ? nullptr : dynamic_cast<OscSingleProjector*>(t.output.get());
            t.way = t.multi ? Way::Multi : t.single ? Way::Single : Way::Skip;
            if (record.type == "osc_multi" && t.single)
                qCWarning(lcExporters).noquote()
                    << QStringLiteral("Preview: projector %1 is \"osc_multi\" without output rows; "
                                      "previewed as a single window")
                           .arg(record.num);
            if (t.way == Way::Skip)
                qCWarning(lcExporters).noquote() << QString::fromLatin1(kNoOutputWarning).arg(record.num);
        } else {
            // Any other record type is addressed by its own ip, port and channel. Its output may
            // still be null, since sendDirect() does not need one.
            t.way = Way::Direct;
        }
        result.push_back(t);
    }
    return result;
}

// Sends one layer straight to the record's address: download the file, wait, then activate it by
// the same name. It does its own waiting, so sendLayer() returns right after it.
void Preview3dExporter::sendDirect(
    const Target& target, Layer layer, const std::string& urlBase, const std::string& name, float gamma)
{
    const ProjectorData& r = target.record;
    OscEndpoint endpoint;
    endpoint.open(r.ip, r.port, r.channel);
    if (layer == Layer::Warp)
        wait(100);
    const std::string url = urlBase + name;
    // The server URL can carry credentials, so only the masked form goes to the log while the
    // client receives the full one.
    qCInfo(lcExporters).noquote() << ServerUrl::masked(QString::fromStdString(url));
    endpoint.send(
        "/downloadFile", -1, [&](osc::OutboundPacketStream& s) { s << url.c_str() << name.c_str(); });
    // The commands below refer to a file that must have arrived by then. No reply is read here, so
    // this fixed pause is all that gives the download its time.
    wait(2000);
    switch (layer) {
    case Layer::Warp:
        endpoint.sendString("/loadCSVData", r.channel, name);
        wait(100);
        break;
    case Layer::Blend:
        endpoint.sendString("/drawAlphaImage", r.channel, name);
        wait(200);
        endpoint.sendInts("/alpha", r.channel, { 1 });
        wait(100);
        break;
    case Layer::BlackLevel:
        endpoint.sendString("/drawBetaImage", r.channel, name);
        wait(200);
        endpoint.sendInts("/beta", r.channel, { 1 });
        wait(100);
        endpoint.sendFloats("/setBetaGamma", r.channel, {}, { gamma });
        wait(100);
        break;
    // Uses the alpha image like Blend, but also switches beta off, so that a black-level image
    // activated by an earlier run does not add to the picture being tweaked.
    case Layer::TweakBlend:
        endpoint.sendString("/drawAlphaImage", r.channel, name);
        wait(200);
        endpoint.sendInts("/alpha", r.channel, { 1 });
        endpoint.sendInts("/beta", r.channel, { 0 });
        wait(100);
        break;
    }
    endpoint.close();
}

// Uploads the files of one layer and activates them. `names` holds one file, or for a multi-window
// output one per window in window order; an empty list means the images could not be made, and
// nothing is sent. `gamma` matters only for the black-level layer, so other callers may pass 0.
void Preview3dExporter::sendLayer(const Target& target, Layer layer, const std::string& urlBase,
    const std::vector<std::string>& names, float gamma)
{
    if (names.empty())
        return;
    switch (target.way) {
    case Way::Skip:
        return;
    case Way::Direct:
        sendDirect(target, layer, urlBase, names.front(), gamma);
        return;
    case Way::Single:
        target.single->uploadFile(urlBase, names.front());
        break;
    case Way::Multi:
        target.multi->uploadFiles(urlBase, names);
        break;
    }
    // Activation names files the client has just been told to fetch, so the upload has to come
    // first and be given time.
    wait(2000);
    const bool multi = target.way == Way::Multi;
    switch (layer) {
    case Layer::Warp:
        multi ? target.multi->activateWarpFiles(names) : target.single->activateWarpFile(names.front());
        break;
    case Layer::Blend:
    case Layer::TweakBlend:
        multi ? target.multi->activateBlendFiles(names) : target.single->activateBlendFile(names.front());
        target.output->setAlpha(true);
        if (layer == Layer::TweakBlend)
            target.output->setBeta(false);
        break;
    case Layer::BlackLevel:
        multi ? target.multi->activateBlacklevelFiles(names)
              : target.single->activateBlacklevelFile(names.front());
        target.output->setBeta(true);
        wait(100);
        target.output->setBetaGamma(gamma);
        break;
    }
}

// Saves the mask and returns the file names, relative to the target directory, in the form
// sendLayer() expects. For a multi-window output the whole image is written first and then cut
// into one file per window. `scale` must be the factor the mask was generated with, since the
// window rectangles are given in full projector pixels.
std::vector<std::string> Preview3dExporter::writeLayerImages(
    const Target& target, const cv::Mat& mask, const QString& name, int kind, float scale)
{
    const QString folder = getTargetDirectoryName(true);
    ShadingGeneratorCV::saveBlendImage(mask, folder, name, kind);
    const QString file = name + QStringLiteral(".png");
    if (target.way != Way::Multi)
        return { file.toStdString() };

    // Read back from disk so that the pieces carry whatever saveBlendImage() did to the mask;
    // IMREAD_UNCHANGED keeps bit depth and channels as they were stored.
    const cv::Mat whole = ImagingTools::imRead(QDir(folder).filePath(file), cv::IMREAD_UNCHANGED);
    const cv::Rect image(0, 0, whole.cols, whole.rows);
    std::vector<std::string> names;
    const std::vector<OscMultiProjector::Config>& windows = target.multi->outputs();
    for (size_t k = 0; k < windows.size(); ++k) {
        const OscMultiProjector::Config& w = windows[k];
        // Window pixels become mask pixels, with fractions cut off. At scale 0.5 a window at x
        // 1920 with size 1920 x 1080 becomes x 960 with size 960 x 540, the right half of a 1920 x
        // 540 mask.
        const cv::Rect wanted(int(scale * float(w.pos_x)), int(scale * float(w.pos_y)),
            int(scale * float(w.res_x)), int(scale * float(w.res_y)));
        // The intersection keeps whole(part) inside the image, as OpenCV raises an error for a
        // rectangle that reaches beyond it. An image without pixels also ends up as an empty part.
        const cv::Rect part = wanted & image;
        if (part.empty()) {
            // Every window needs its file, or the client is sent none of them.
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Preview: window %1 of projector %2 lies outside its %3 x %4 image; "
                                  "%5 not sent")
                       .arg(k)
                       .arg(target.record.num)
                       .arg(whole.cols)
                       .arg(whole.rows)
                       .arg(name);
            return {};
        }
        // A cut piece is smaller than its window: x 960 to 1920 in an image 1800 wide leaves 840
        // columns.
        if (part != wanted)
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Preview: window %1 of projector %2 reaches outside its image; cut to it")
                       .arg(k)
                       .arg(target.record.num);
        const QString partName = QStringLiteral("%1_%2.png").arg(name).arg(k);
        ImagingTools::imWrite(QDir(folder).filePath(partName), whole(part));
        names.push_back(partName.toStdString());
    }
    return names;
}

// Writes the projector's warp grid as CSV, one file or one per window, and sends it. Projection
// mapping takes the function from projector to ideal coordinates, the 3D mode the one from
// projector to camera. Without that function the projector is logged and left without a new warp
// map, while the others go on.
void Preview3dExporter::writeWarpMaps(
    SorelProject* project_, const Target& target, bool projectionMapping, const std::string& urlBase)
{
    const ProjectorData& r = target.record;
    if (target.way == Way::Skip)
        return;
    const math::Interpolation* f = projectionMapping ? project_->getTransformationProjToIdeal(r.num)
                                                     : project_->getTransformationProjToCam(r.num);
    if (!f) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Preview: projector %1 has no warp function; its warp map is not sent")
                   .arg(r.num);
        return;
    }
    std::vector<Avec2<double>> positions, values;
    WarpingGenerator::generateUVWarpingBasic(
        r.dim_x, r.dim_y, 0, f, positions, values, Avec2<double>(0, 0), Avec2<double>(1, 1));
    const QDir folder(getTargetDirectoryName(true));
    std::vector<std::string> names;
    if (target.way == Way::Multi) {
        // Doubles on purpose: w.pos_x / W below must give a fraction, which an integer division
        // would cut to 0.
        const double W = r.res_x, H = r.res_y;
        const std::vector<OscMultiProjector::Config>& windows = target.multi->outputs();
        for (size_t k = 0; k < windows.size(); ++k) {
            const OscMultiProjector::Config& w = windows[k];
            // Turns a fraction of the whole projector image into a fraction of this window. With W
            // 3840 and a window at pos_x 1920 of width 1920, x 0.75 becomes (0.75 - 0.5) * 3840 /
            // 1920 = 0.5, the window's middle, while x 0.25 becomes -0.5, left of it.
            auto into = [&](const Avec2<double>& p) {
                return Avec2<double>((p.x - w.pos_x / W) * W / w.res_x, (p.y - w.pos_y / H) * H / w.res_y);
            };
            std::vector<Avec2<double>> p2, v2;
            p2.reserve(positions.size());
            v2.reserve(values.size());
            std::transform(positions.begin(), positions.end(), std::back_inserter(p2), into);
            std::transform(values.begin(), values.end(), std::back_inserter(v2), into);
            const QString name = QStringLiteral("warpmap_%1_%2.csv").arg(r.num).arg(k);
            // Each window's file keeps the full grid of dim_x by dim_y points, so points that
            // belong to other windows stay in it with coordinates outside 0 to 1.
            GenericExporter::writeWarpingCSV(folder.filePath(name), p2, v2, r.dim_x, r.dim_y);
            names.push_back(name.toStdString());
        }
    } else {
        const QString name = QStringLiteral("warpmap_%1.csv").arg(r.num);
        GenericExporter::writeWarpingCSV(folder.filePath(name), positions, values, r.dim_x, r.dim_y);
        names.push_back(name.toStdString());
    }
    sendLayer(target, Layer::Warp, urlBase, names, 0.0f);
}

// Copies the source image into the target directory under a fixed base name and returns that name;
// photo.jpg becomes texture.jpg. An empty result means there is no source file or it cannot be
// read, and the callers then go on without a user texture.
QString Preview3dExporter::copyTexture()
{
    const QFileInfo source(sourceImageName);
    if (sourceImageName.isEmpty() || !source.isFile())
        return QString();
    const QString name = QStringLiteral("texture.") + source.suffix();
    const QString target = QDir(getTargetDirectoryName(true)).filePath(name);
    QFile in(source.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Preview: cannot read %1").arg(sourceImageName);
        return QString();
    }
    // The source is read completely before the target is removed, because both can be the same
    // file, for instance when the user picked texture.png in the target directory itself.
    const QByteArray bytes = in.readAll();
    QFile::remove(target);
    if (!AtomicFile::write(target, [&](QIODevice& out) { return out.write(bytes) == bytes.size(); }))
        qCWarning(lcExporters).noquote() << QStringLiteral("Preview: cannot write %1").arg(target);
    return name;
}

// Fills the clients' scene. In 3D mode this is one textured sphere, or nothing but cleared meshes
// when there is no texture. For projection mapping it is one mesh per mapping, with the mapping's
// index as mesh id and texture 0 shared by all.
void Preview3dExporter::sendScene(SorelProject* project_, const std::vector<Target>& all,
    bool projectionMapping, const std::string& urlBase)
{
    PavrinScene scene(project_);
    // Uploads go to every target that has an output, whereas scene commands go once per client. An
    // upload must come before the loadTexture() or loadMesh() that names the file.
    auto uploadEverywhere = [&](const std::string& name) {
        for (const Target& t : all)
            if (t.output)
                t.output->uploadFile(urlBase, name);
    };
    if (!projectionMapping) {
        scene.clearMeshes();
        const QString texture = copyTexture();
        if (texture.isEmpty())
            return;
        uploadEverywhere(texture.toStdString());
        scene.loadTexture(0, texture.toStdString());
        scene.generateSphere(0, 11.0f, 72);
        scene.setMeshTexture(0, 0);
        return;
    }

    // This path is not uploaded, so it has to exist in the client's installation. It fills texture
    // 0 first, so the meshes have a pattern when the user gave no image; a user image is loaded
    // into the same slot afterwards.
    scene.loadTexture(0, "atp/checkerboard_5deg.png");
    scene.clearMeshes();
    const QString texture = copyTexture();
    if (!texture.isEmpty()) {
        uploadEverywhere(texture.toStdString());
        scene.loadTexture(0, texture.toStdString());
    }
    const QDir folder(getTargetDirectoryName(true));
    for (size_t i = 0; i < project_->mappings.size(); ++i) {
        Mapping* mapping = project_->mappings[i];
        math::CMesh mesh = mapping->getAsMesh(1.0, 100.0, 511, false);
        // all_of is also true for an empty list, so a mesh without any texture coordinates takes
        // the generated ones too; that is why uvs is resized below.
        const bool allZero = std::all_of(mesh.uvs.begin(), mesh.uvs.end(),
            [](const Avec2<double>& uv) { return uv.x == 0.0 && uv.y == 0.0; });
        if (allZero) {
            // Start values for the bounding box, chosen so that the first point replaces them;
            // this holds for coordinates between -1000000 and 1000000.
            Avec3<double> lo(1000000, 1000000, 1000000), hi(-1000000, -1000000, -1000000);
            for (const Avec3<double>& p : mesh.coords) {
                lo = Avec3<double>(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = Avec3<double>(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            }
            const double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
            mesh.uvs.resize(mesh.coords.size());
            for (size_t v = 0; v < mesh.coords.size(); ++v) {
                const Avec3<double>& p = mesh.coords[v];
                // Flat projection along the thinnest axis, scaled to 0 to 1 by the box. With
                // extents 4 x 3 x 0.1 the z axis is dropped, and a point 1 from the low x edge
                // gets u = 1 / 4 = 0.25. The comparisons are strict, so a tie for the smallest
                // extent, as in a cube, ends in the last branch with x and z.
                if (dx < dy && dx < dz)
                    mesh.uvs[v] = Avec2<double>((p.y - lo.y) / dy, (p.z - lo.z) / dz);
                else if (dz < dx && dz < dy)
                    mesh.uvs[v] = Avec2<double>((p.x - lo.x) / dx, (p.y - lo.y) / dy);
                else
                    mesh.uvs[v] = Avec2<double>((p.x - lo.x) / dx, (p.z - lo.z) / dz);
            }
        } else {
            // Only coordinates that came with the mesh get the mapping's uv transform and the flip
            // of v; generated ones are used as they are. With an identity matrix (0.25, 0.25)
            // becomes (0.25, 0.75).
            const Eigen::Matrix4d m = mapping->uvTransform.getMatrix();
            for (Avec2<double>& uv : mesh.uvs) {
                const Eigen::Vector4d q = m * Eigen::Vector4d(uv.x, uv.y, 0.0, 1.0);
                uv = Avec2<double>(q.x(), 1.0 - q.y());
            }
        }
        GenericAdvanced3dExporter::writeShapeOBJ(folder.filePath(QStringLiteral("mapping_%1.obj").arg(i)),
            mesh.coords, mesh.uvs, mesh.indices, Avec3<double>(1, 0, 0), Avec3<double>(0, 1, 0),
            Avec3<double>(0, 0, 1), 1.0, false, false);
    }
    for (size_t i = 0; i < project_->mappings.size(); ++i) {
        // The placement is sent as separate position, orientation and scale commands after the
        // mesh is loaded under its id.
        const amath::Ctransform3D& t = project_->mappings[i]->transform;
        const int id = int(i);
        // Must match the name under which the loop above wrote the OBJ file.
        const std::string name = QStringLiteral("mapping_%1.obj").arg(i).toStdString();
        uploadEverywhere(name);
        scene.loadMesh(id, name);
        scene.setPositionMesh(id, float(t.getPos().x), float(t.getPos().y), float(t.getPos().z));
        scene.setOrientationMesh(id, float(t.getHeading()), float(t.getPitch()), float(t.getBank()));
        scene.setScaleMesh(id, float(t.getScale().x), float(t.getScale().y), float(t.getScale().z));
        scene.setMeshTexture(id, 0);
    }
}

// Returns true only if the user accepts the result; a 2D mode or a null project gives false
// without anything being sent. The layers go out in the order warp, blend, black level, then the
// scene.
bool Preview3dExporter::run(SorelProject* project_)
{
    if (mode == Mode2D || !project_)
        return false;
    const bool pm = mode == ModeProjectionMapping;
    // The slash is added here because the senders join base and file name directly.
    const std::string urlBase = (getServerUrl(true) + QStringLiteral("/")).toLocal8Bit().toStdString();
    std::vector<Target> all = targets(project_);
    const QString folder = getTargetDirectoryName(true);
    QDir().mkpath(folder);

    // Held in a member for the duration of the run and parented to this exporter; it is deleted
    // and reset before the question is asked.
    preview = new ProjectorPreview(this);
    preview->sleep = sleep;
    preview->setProject(project_);

    for (const Target& t : all) {
        // Only targets with no way and no output are passed over. A skipped target that does have
        // an output is still switched to mode 0 and cleared to white.
        if (t.way == Way::Skip && !t.output)
            continue;
        if (pm)
            preview->previewPM(t.record.num, false, 15, 10);
        else
            preview->preview3d(t.record.num, false, false, 15, 10);
        if (t.output)
            t.output->switchMode(0);
        wait(100);
        if (t.output)
            t.output->clear(255, 255, 255);
        wait(100);
    }

    for (const Target& t : all)
        writeWarpMaps(project_, t, pm, urlBase);

    // Each quality step halves the image size: 0 gives factor 1, 1 gives 0.5 and 2 gives 0.25, so
    // a 3840 x 2160 projector gets a 960 x 540 mask at quality 2. The same factor goes to
    // writeLayerImages() for cutting the windows.
    const float s = std::pow(2.0f, -float(quality));
    const float gamma = float(project_->gamma);
    if (blending) {
        // Starts with all 16 bits set, and each option that is off clears its own bit. With
        // clipping and ramps off and tweakWhite on, 0xFFFF becomes 0xFFDD.
        int flags = 0xFFFF;
        if (!clipping)
            flags &= ~0x2;
        if (!ramps)
            flags &= ~0x20;
        if (!tweakWhite)
            flags &= ~0x40;
        for (const Target& t : all) {
            if (t.way == Way::Skip)
                continue;
            const int w = int(s * float(t.record.res_x)), h = int(s * float(t.record.res_y));
            const cv::Mat mask = pm
                ? ShadingGeneratorCV::generateBlendingProjectorPM(*project_, t.record.num, w, h, flags)
                : ShadingGeneratorCV::generateBlendingProjector3d(
                    *project_, t.record.num, w, h, flags, false);
            const auto names
                = writeLayerImages(t, mask, QStringLiteral("blending_%1").arg(t.record.num), 3, s);
            sendLayer(t, Layer::Blend, urlBase, names, gamma);
        }
    }
    // Separate from blending: either layer can be sent without the other. This is the layer that
    // uses the project's gamma.
    if (exportBLC) {
        for (const Target& t : all) {
            if (t.way == Way::Skip)
                continue;
            const int w = int(s * float(t.record.res_x)), h = int(s * float(t.record.res_y));
            const cv::Mat mask = pm ? ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM(
                                     *project_, t.record.num, true, w, h, true)
                                    : ShadingGeneratorCV::generateBlackLevelAdjustProjector(
                                        *project_, t.record.num, true, w, h, true);
            const auto names
                = writeLayerImages(t, mask, QStringLiteral("blackLevelAdjust_%1").arg(t.record.num), 1, s);
            sendLayer(t, Layer::BlackLevel, urlBase, names, gamma);
        }
    }

    sendScene(project_, all, pm, urlBase);

    // Comes after the scene, so that textures and meshes have been sent before the outputs change
    // to mode 3.
    for (const Target& t : all) {
        if (!t.output)
            continue;
        t.output->switchMode(3);
        wait(100);
    }
    // The preview object and the targets' hold on their outputs are released before the question,
    // which waits for the user for as long as it takes.
    delete preview;
    preview = nullptr;
    all.clear();

    return UserPrompt::ask(UserPrompt::Icon::Question, tr("Preview Result"), tr("Is the preview result ok?"),
               UserPrompt::Yes | UserPrompt::No, UserPrompt::Yes)
        == UserPrompt::Yes;
}

// Shows the black-level mask as the alpha image, with beta switched off, so that its effect can be
// judged while tweaking. Neither warp maps nor a scene are sent, and the user is not asked.
// Without a project there is nothing to show and the result is still true.
bool Preview3dExporter::previewTweakableBLC(SorelProject* project_)
{
    if (!project_)
        return true;
    const std::string urlBase = (getServerUrl(true) + QStringLiteral("/")).toLocal8Bit().toStdString();
    QDir().mkpath(getTargetDirectoryName(true));
    std::vector<Target> all = targets(project_);
    const float s = std::pow(2.0f, -float(quality));
    for (const Target& t : all) {
        if (t.way == Way::Skip)
            continue;
        const int w = int(s * float(t.record.res_x)), h = int(s * float(t.record.res_y));
        const cv::Mat mask = ShadingGeneratorCV::generateBlackLevelAdjustProjector(
            *project_, t.record.num, true, w, h, false);
        // These are the same file names that run() uses for its blend masks, so this call
        // overwrites them in the target directory; the next run with blending on writes them anew.
        const auto names = writeLayerImages(t, mask, QStringLiteral("blending_%1").arg(t.record.num), 3, s);
        sendLayer(t, Layer::TweakBlend, urlBase, names, 0.0f);
    }
    for (const Target& t : all) {
        if (!t.output)
            continue;
        t.output->switchMode(3);
        wait(100);
    }
    return true;
}
