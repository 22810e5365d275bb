/*
 * Writes one correction package per projector, each into a folder named after the projector's
 * number, and then posts the new packages to the projectors' units over HTTP. A run has two
 * phases: every package is built and written first, and uploading starts only afterwards, so a
 * failed write can still stop all transfers. The list of paths written in this run links the
 * phases and keeps older files from being sent. Uploads serve events, which is why a flag refuses
 * a second run and the project is watched while they last. The rest keeps the settings, stores
 * them as XML and fits the unit table to the project's projectors.
 */
#include "exporters/warpunits/NorxeUnifyExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/output/DeviceUpload.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExportFileName.h"
#include "exporters/warpunits/NorxeUnifyPackage.h"
#include "exporters/warpunits/UnitAddress.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/widgets/NorxeUnifyEditor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <memory>

NorxeUnifyExporter::NorxeUnifyExporter(int numericId_, QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
    , numericId(numericId_)
{
    // The default is the folder "export" inside the project folder; without a project the path
    // starts empty.
    exportPath = project ? QDir(project->projectFolder).filePath(QStringLiteral("export")) : QString();
    if (project)
        connect(
            project, &SorelProjectBase::databaseChanged, this, &NorxeUnifyExporter::onProjectorCountChanged);
    // Called once directly, since the signal only reports later changes and the table would
    // otherwise stay empty until then.
    onProjectorCountChanged();
}

NorxeUnifyExporter::~NorxeUnifyExporter() = default;

void NorxeUnifyExporter::setExportPath(const QString& v)
{
    change(exportPath, v);
}
void NorxeUnifyExporter::setBlendingEnabled(bool v)
{
    change(blending, v);
}
void NorxeUnifyExporter::setClippingEnabled(bool v)
{
    change(clipping, v);
}
void NorxeUnifyExporter::setUniformityEnabled(bool v)
{
    change(uniformity, v);
}
void NorxeUnifyExporter::setBLAEnabled(bool v)
{
    change(bla, v);
}
void NorxeUnifyExporter::setLetterboxingEnabled(bool v)
{
    change(letterboxing, v);
}
void NorxeUnifyExporter::setNativeResX(int v)
{
    change(nativeResX, v);
}
void NorxeUnifyExporter::setNativeResY(int v)
{
    change(nativeResY, v);
}
void NorxeUnifyExporter::setUploadName(const QString& v)
{
    change(uploadName, v);
}

// Replaces the whole table and signals even when nothing differs. The size is not fitted to the
// projectors here; run() copes with a table that is shorter or longer than the projector list.
void NorxeUnifyExporter::setWarpUnitInfos(const std::vector<WUInfo>& value)
{
    warpUnitInfos = value;
    emit settingsChanged();
}

// The callback takes the address from the project only for projectors of type "norxe_unify"; for
// others it leaves the entry's address as it is. The signal is sent only when the helper returns
// true.
void NorxeUnifyExporter::onProjectorCountChanged()
{
    if (followProjectorCount(warpUnitInfos, project, [](WUInfo& unit, const ProjectorData& projector) {
            if (projector.type == "norxe_unify")
                unit.ip = QString::fromStdString(projector.ip);
        }))
        emit settingsChanged();
}

// Assigns the members directly instead of using the setters, so that loading does not signal. A
// missing switch counts as on, and any number other than 0 does too. A missing export path becomes
// empty and replaces the default set by the constructor.
void NorxeUnifyExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    blending = settings.getValue(QStringLiteral("blending"), 1) != 0;
    clipping = settings.getValue(QStringLiteral("clipping"), 1) != 0;
    uniformity = settings.getValue(QStringLiteral("uniformity"), 1) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 1) != 0;
    letterboxing = settings.getValue(QStringLiteral("letterboxing"), 1) != 0;
    nativeResX = settings.getValue(QStringLiteral("res_x"), 4096);
    nativeResY = settings.getValue(QStringLiteral("res_y"), 2176);
    uploadName = settings.getValue(QStringLiteral("upload_name"), QString());
    // Without this, reading settings a second time would append the stored units to those already
    // in the table.
    warpUnitInfos.clear();
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
        WUInfo unit;
        unit.ip = e.attribute(QStringLiteral("ip"), QStringLiteral("192.168.0.0"));
        // A unit stored without this attribute is uploaded to.
        unit.upload
            = qtXmlSettings::parseInt(e.attribute(QStringLiteral("upload"), QStringLiteral("1"))) != 0;
        warpUnitInfos.push_back(unit);
    });
    // Fitted to the projector count without a signal: reading never signals.
    const QSignalBlocker quiet(this);
    // The stored table may come from a project with another number of projectors.
    onProjectorCountChanged();
}

// The keys and the row names must match those in readFromXML(), which silently falls back to its
// defaults for a key it does not find.
void NorxeUnifyExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("export_path"), exportPath);
    settings.setValue(QStringLiteral("blending"), int(blending));
    settings.setValue(QStringLiteral("clipping"), int(clipping));
    settings.setValue(QStringLiteral("uniformity"), int(uniformity));
    settings.setValue(QStringLiteral("bla"), int(bla));
    settings.setValue(QStringLiteral("letterboxing"), int(letterboxing));
    settings.setValue(QStringLiteral("res_x"), nativeResX);
    settings.setValue(QStringLiteral("res_y"), nativeResY);
    // Stored as typed: an empty name stays empty, and getUploadName() supplies the fallback at the
    // time of use.
    settings.setValue(QStringLiteral("upload_name"), uploadName);
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& e, const WUInfo& unit) {
            e.setAttribute(QStringLiteral("ip"), unit.ip);
            e.setAttribute(QStringLiteral("upload"), QString::number(unit.upload ? 1 : 0));
        });
}

QWidget* NorxeUnifyExporter::getControlWidget()
{
    // Created without a parent, so the caller has to take over the widget.
    return new NorxeUnifyEditor(this, nullptr);
}

// For projector 3 this is the folder "3" below the export path. Missing parent folders are created
// as well. An empty string reports failure, and run() then leaves out that projector.
QString NorxeUnifyExporter::getExportSubPath(int projectorNumber)
{
    const QString path = QDir(exportPath).absoluteFilePath(QString::number(projectorNumber));
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not create the folder %1.").arg(path);
        return QString();
    }
    return path;
}

// With effective set, an empty setting becomes "correction"; otherwise the setting is returned
// unchanged, possibly empty.
QString NorxeUnifyExporter::getUploadName(bool effective) const
{
    return effective && uploadName.isEmpty() ? QStringLiteral("correction") : uploadName;
}

// Anything but Mode2D takes the 3D path; run() has already turned away modes other than these two.
cv::Mat NorxeUnifyExporter::generateBlending(
    SorelProject* project_, int projectorNumber, int width, int height, int flags)
{
    return mode == Mode2D
        ? ShadingGeneratorCV::generateBlendingProjector2d(*project_, projectorNumber, width, height, flags)
        : ShadingGeneratorCV::generateBlendingProjector3d(
            *project_, projectorNumber, width, height, flags, false);
}

cv::Mat NorxeUnifyExporter::generateBlackLevel(
    SorelProject* project_, int projectorNumber, int width, int height)
{
    return ShadingGeneratorCV::generateBlackLevelAdjustProjector(
        *project_, projectorNumber, true, width, height, true);
}

bool NorxeUnifyExporter::run(SorelProject* project_)
{
    if ((mode != Mode2D && mode != Mode3D) || !project_)
        return false;
    // An upload serves events, so the user can start another export while this one is still inside
    // the loop below. Two runs at once would write and send the same files.
    if (running) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("A Norxe Unify export is still uploading; this run is refused.");
        return false;
    }
    const QString name = getUploadName(true);
    // Checked before the first folder is made, so a name without usable characters leaves nothing
    // behind on disk.
    if (ExportFileName::sanitised(name).isEmpty()) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The upload name \"%1\" gives no file name; nothing exported.").arg(name);
        return false;
    }
    running = true;
    // The pointer owns no memory. It is there for its deleter, which resets the flag on each of
    // the many ways out of the function; a flag left set would refuse all later runs.
    const std::unique_ptr<bool, void (*)(bool*)> finished(&running, [](bool* flag) { *flag = false; });
    // The uploads serve events, during which the project may go away.
    const QPointer<SorelProject> guard(project_);
    NorxeUnifyPackage::Settings package;
    package.mode = mode;
    package.width = nativeResX;
    package.height = nativeResY;
    package.blending = blending;
    package.clipping = clipping;
    package.uniformity = uniformity;
    package.blackLevel = bla;
    package.letterboxing = letterboxing;

    bool ok = true;
    // A copy, so that the count used by the upload loop stays fixed even if the project changes or
    // goes away while events are served.
    const std::vector<ProjectorData> projectors = project_->projectors;
    // One path per projector, in list order. An empty entry means that this run wrote no package
    // for it.
    std::vector<QString> fresh(projectors.size());
    for (size_t i = 0; i < projectors.size(); ++i) {
        const ProjectorData& projector = projectors[i];
        const QString folder = getExportSubPath(projector.num);
        const QString path
            = folder.isEmpty() ? QString() : ExportFileName::pathIn(folder, name, QStringLiteral(".mpcdi"));
        if (path.isEmpty()) {
            ok = false;
            continue;
        }
        QString error;
        // The writer calls back for the two images with the size it needs, so they are generated
        // at that size and only on request. The blend flags come from the same settings as the
        // package itself.
        const NorxeUnifyPackage::Result result = NorxeUnifyPackage::write(
            *project_, package, projector,
            [&](int width, int height) {
                return generateBlending(
                    project_, projector.num, width, height, NorxeUnifyPackage::blendFlags(package));
            },
            [&](int width, int height) { return generateBlackLevel(project_, projector.num, width, height); },
            path, &error);
        // The outcomes differ in reach. Take projectors 1, 2 and 3 with trouble at 2: without a
        // warp function only 2 is left out; a refused package also leaves out 3, while 1 is still
        // uploaded; a failed write ends the run, and not even 1 is uploaded.
        if (result == NorxeUnifyPackage::Result::NoWarpFunction) {
            ok = false;
            continue;
        }
        if (result == NorxeUnifyPackage::Result::Refused) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("The package of projector %1 could not be built; it and the projectors "
                                  "after it are not exported.")
                       .arg(projector.num);
            ok = false;
            break;
        }
        if (result == NorxeUnifyPackage::Result::WriteFailed) {
            sorel::writeStandardOutput(error);
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Could not write %1; nothing uploaded.").arg(path);
            return false;
        }
        // The writer goes through AtomicFile, so an old package is replaced only by a whole one.
        fresh[i] = path;
    }

    // Units and projectors are paired by their position in the two lists, not by projector number;
    // the shorter list ends the loop.
    for (size_t i = 0; i < projectors.size() && i < warpUnitInfos.size(); ++i) {
        // Only a package of this run goes out; an old one would put stale corrections on the screen.
        if (!warpUnitInfos[i].upload || fresh[i].isEmpty())
            continue;
        // A failed upload turns the result false but does not keep the remaining units from
        // getting theirs.
        ok &= uploadPackage(warpUnitInfos[i].ip, fresh[i]);
        // Asked after each upload, because the project can only have gone away while that call was
        // serving events.
        if (!guard) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("The project was closed during the upload; the export stops.");
            return false;
        }
    }
    return ok;
}

// An address that gives no valid URL ends the attempt before the file is touched.
bool NorxeUnifyExporter::uploadPackage(const QString& address, const QString& path)
{
    const QUrl url = UnitAddress::url(address, 80, QStringLiteral("/upload/warp"));
    if (!url.isValid())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcExporters).noquote() << QStringLiteral("Could not open input file for reading");
        return false;
    }
    // Only the name goes into the form, without the local folder.
    const QByteArray fileName = QFileInfo(path).fileName().toLocal8Bit();
    // A form with a single field called "file". The whole package is read into memory, so the file
    // can be closed before the transfer begins.
    const std::vector<DeviceUpload::Part> parts { { QByteArrayLiteral("text/xml"),
        QByteArrayLiteral("form-data; name=\"file\"; filename=\"") + fileName + '"', file.readAll() } };
    file.close();
    return DeviceUpload::postForm(url, parts, waits.reply);
}
